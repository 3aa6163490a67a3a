/*
 * Holds a catalog of messages, each pairing a native text with its translation, and moves it
 * between component streams, text files and other catalogs. A message is a component owned by its
 * catalog, and the catalog keeps its messages ordered by native text, because lookups are binary
 * searches over that order. An added message is placed when the owner is notified of it, while
 * bulk reading skips this and sorts once at the end. Adding or removing messages renews the
 * version text, which exported files carry so that their numbered items can be matched to the same
 * catalog later. Merging and importing look a message up by its text or index, then change it
 * through setters that keep the attribute rules.
 */
#include "uq7msg.h"

#include "ulanguage.h"
#include "ustrhlp.h"
#include "utranslate.h"

#include "datetime.h"
#include "encoding.h"
#include "format.h"
#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr const char* MsgAttributeIdents[] = {"maDone",      "maImported", "maMarked",
                                              "maDeleted",   "maSpellError", "maLocked",
                                              "maItem",      "maToConfirm", "maNotTranslatable"};

// Numbers the catalogs of the process, for their component names.
std::atomic<int> GlbCatalogSerial{0};

// A text shorter than the five-character mark just compares unequal, and the comparison is
// case-sensitive.
bool IsRtfText(std::string_view Text)
{
    return Text.substr(0, 5) == "{\\rtf";
}

// Only the catalog classes may be created from a catalog file, whatever else
// the class registry knows.
class TCatalogClassGuard
{
public:
    // Names are compared without regard to case. Any other name throws, which stops the reading;
    // ReadFrom then decides what to remove.
    void FindClass(TReader*, const std::string& ClassName, TClass& ComponentClass)
    {
        for (TClass C : {&TQ7Msgs::ClassInfo, &TQ7Msg::ClassInfo, &TSourcesOfMessages::ClassInfo})
            if (SameText(ClassName, C->ClassName)) {
                ComponentClass = C;
                return;
            }
        throw EClassNotFound("Class " + ClassName + " not found");
    }
};

enum class TCatalogFileKind { None, Text, Resource, Lines };

// The mark is looked for anywhere in the upper-cased name, not just at its end, and the first test
// that matches wins: "a.dub.dut" is Text, not Resource.
TCatalogFileKind CatalogFileKind(std::string_view FileName)
{
    std::string Upper = UpperCase(FileName);
    if (Upper.find(".DUT") != std::string::npos || Upper.find(".DUD") != std::string::npos)
        return TCatalogFileKind::Text;
    if (Upper.find(".DUB") != std::string::npos)
        return TCatalogFileKind::Resource;
    if (Upper.find(".DUK") != std::string::npos)
        return TCatalogFileKind::Lines;
    return TCatalogFileKind::None;
}

// The text of a catalog file as UTF-8: files written by the stored-form
// writer are ASCII, but one edited by hand in the 8-bit code page is
// still read as its author saw it.
std::string CatalogText(std::string Bytes)
{
    // Plain ASCII is valid UTF-8, so it takes this path unchanged. A leading byte order mark is
    // left in the returned text.
    if (Bytes.substr(0, 3) == "\xEF\xBB\xBF" || IsValidUtf8(Bytes))
        return Bytes;
    return AnsiToUtf8(Bytes);
}

// Text after its first Count characters.
std::string DropChars(std::string_view Line, std::size_t Count)
{
    // Counts code points and not bytes, so an accented letter stored in two bytes is dropped as
    // one character. A line shorter than Count gives an empty string.
    std::size_t Pos = 0;
    for (std::size_t I = 0; I < Count && Pos < Line.size(); ++I)
        NextCodePoint(Line, Pos);
    return std::string(Line.substr(Pos));
}

// A null list sets no condition, whereas a list without entries accepts nothing.
bool InList(const TStrings* List, const std::string& Value)
{
    return !List || List->IndexOf(Value) >= 0;
}

} // namespace

constinit const TTypeInfo TypeInfoMsgAttribute = MakeEnumType("TMsgAttribute", MsgAttributeIdents);
constinit const TTypeInfo TypeInfoMsgAttributes = MakeSetType("TMsgAttributes", TypeInfoMsgAttribute);

// ---------------------------------------------------------------- sources

void TSourceOfMessage::SetProject(std::string_view Value)
{
    // All three parts are kept in upper case, so comparing them directly ignores the case in which
    // they were given.
    FProject = UpperCase(Value);
}

void TSourceOfMessage::SetSource(std::string_view Value)
{
    FSource = UpperCase(Value);
}

void TSourceOfMessage::SetSourceType(std::string_view Value)
{
    FSourceType = UpperCase(Value);
}

// Both semicolons are written even around empty parts, so SetAsString finds each part in its place
// again: project "app" alone gives "APP;;".
std::string TSourceOfMessage::AsString() const
{
    return FProject + ";" + FSource + ";" + FSourceType;
}

// Splits at the first two semicolons; further ones stay in the source type. "app;main;form;x"
// gives APP, MAIN and FORM;X, and "app" alone gives only a project.
void TSourceOfMessage::SetAsString(std::string_view Value)
{
    // The same object is reused for line after line, so parts missing from this value must not
    // keep those of the previous one.
    FProject.clear();
    FSource.clear();
    FSourceType.clear();
    auto First = Value.find(';');
    if (First == std::string_view::npos) {
        SetProject(Value);
        return;
    }
    SetProject(Value.substr(0, First));
    std::string_view Rest = Value.substr(First + 1);
    auto Second = Rest.find(';');
    if (Second == std::string_view::npos) {
        SetSource(Rest);
        return;
    }
    SetSource(Rest.substr(0, Second));
    SetSourceType(Rest.substr(Second + 1));
}

namespace {

constexpr TClassInfo MakeSourcesClassInfo()
{
    TClassInfo C = MakeClassInfo<TSourcesOfMessages>("TSourcesOfMessages", &TStringList::ClassInfo);
    // The list is a plain object, neither a component nor a collection item, so only the plain
    // object factory is filled in.
    C.NewComponent = nullptr;
    C.NewItem = nullptr;
    C.NewObject = &typinfo_detail::NewObject<TSourcesOfMessages>;
    return C;
}

} // namespace

constinit const TClassInfo TSourcesOfMessages::ClassInfo = MakeSourcesClassInfo();

TSourcesOfMessages::TSourcesOfMessages() : FASource(std::make_unique<TSourceOfMessage>()) {}

TSourcesOfMessages::~TSourcesOfMessages() = default;

// Returns the index of the source, whether it was already listed or has just been added, so
// repeated calls do not create duplicates.
int TSourcesOfMessages::AddSource(std::string_view Project, std::string_view Source, std::string_view SourceType)
{
    int Index = IndexOfSource(Project, Source, SourceType);
    if (Index >= 0)
        return Index;
    TSourceOfMessage S;
    S.SetProject(Project);
    S.SetSource(Source);
    S.SetSourceType(SourceType);
    return Add(S.AsString());
}

// Every stored line is parsed again and compared part by part, so a line written as "app;main"
// still matches the project APP and source MAIN with an empty type. Returns -1 when there is none.
int TSourcesOfMessages::IndexOfSource(std::string_view Project, std::string_view Source,
                                      std::string_view SourceType) const
{
    TSourceOfMessage Wanted;
    Wanted.SetProject(Project);
    Wanted.SetSource(Source);
    Wanted.SetSourceType(SourceType);
    TSourceOfMessage Line;
    for (int I = 0; I < Count(); ++I) {
        Line.SetAsString(Strings(I));
        if (Line.Project() == Wanted.Project() && Line.Source() == Wanted.Source() &&
            Line.SourceType() == Wanted.SourceType())
            return I;
    }
    return -1;
}

// Each call refills the one object owned by this list. The pointer from an earlier call therefore
// shows the newest line, and changing the object does not change the stored line.
TSourceOfMessage* TSourcesOfMessages::GetSources(int Index)
{
    FASource->SetAsString(Strings(Index));
    return FASource.get();
}

// ---------------------------------------------------------------- TMsgComponent

namespace {

constexpr TPropInfo MsgComponentProps[] = {
    Property<&TMsgComponent::Locked, &TMsgComponent::SetLocked>("Locked", TypeInfoBoolean).WithDefault(0),
};

} // namespace

constinit const TClassInfo TMsgComponent::ClassInfo =
    MakeClassInfo<TMsgComponent>("TMsgComponent", &TComponent::ClassInfo, MsgComponentProps);

TMsgComponent::TMsgComponent(TComponent* AOwner) : TComponent(AOwner) {}

TMsgComponent::~TMsgComponent() = default;

void TMsgComponent::SetLocked(bool Value)
{
    FLocked = Value;
}

// Empty here. RestoreFromStream calls it while the old children still exist and before the stream
// is rewound.
void TMsgComponent::BeforeRestore(TStream&) {}

// Goes down through nested TMsgComponent children; for a child of another class only its own tag
// is reset.
void TMsgComponent::ClearTags()
{
    SetTag(0);
    for (int I = 0; I < ComponentCount(); ++I) {
        TComponent* C = Components(I);
        if (auto* M = dynamic_cast<TMsgComponent*>(C))
            M->ClearTags();
        else
            C->SetTag(0);
    }
}

// The old children are destroyed before reading starts, so the new content replaces them instead
// of being added. Reading begins at the start of the stream, whatever its position was.
void TMsgComponent::RestoreFromStream(TStream& Stream)
{
    BeforeRestore(Stream);
    DestroyComponents();
    Stream.SetPosition(0);
    ReadFrom(Stream, /*Text=*/false);
}

// Turns an exception into false. Writing goes directly to the stream, so bytes written before a
// failure may remain there, unlike in TQ7Msgs::SaveToStreamEx, which builds the data in memory
// first.
bool TMsgComponent::SaveToStream(TStream& Stream)
{
    try {
        WriteComponent(Stream, this);
        return true;
    }
    catch (const std::exception&) {
        return false;
    }
}

// Looks at the component's own lock and at those of its direct children; locks further down are
// not examined.
bool TMsgComponent::CanDelete() const
{
    if (FLocked)
        return false;
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* M = dynamic_cast<TMsgComponent*>(Components(I)); M && M->Locked())
            return false;
    return true;
}

void TMsgComponent::GetChildren(const TGetChildProc& Proc, TComponent*)
{
    for (int I = 0; I < ComponentCount(); ++I)
        Proc(Components(I));
}

void TMsgComponent::ReadFrom(TStream& Stream, bool Text)
{
    // A catalog may already hold messages when more are read into it. This list of what was there
    // before lets RemoveRead take away only what the reading added.
    auto* Catalog = dynamic_cast<TQ7Msgs*>(this);
    std::vector<TComponent*> Before;
    if (Catalog)
        for (int I = 0; I < ComponentCount(); ++I)
            Before.push_back(Components(I));
    TMemoryStream Binary;
    TStream* Source = &Stream;
    if (Text) {
        // The reader understands only the binary form, so text is first brought to UTF-8 and then
        // converted in memory.
        std::string Converted = ObjectTextToBinary(CatalogText(ReadToEnd(Stream)));
        Binary.WriteBuffer(Converted.data(), Converted.size());
        // Writing left the position at the end, where the reader would find nothing.
        Binary.SetPosition(0);
        Source = &Binary;
    }
    // The reader's handler points at this object, so it is declared before the reader and outlives
    // it.
    TCatalogClassGuard Guard;
    TReader Reader(*Source);
    Reader.OnFindComponentClass = MakeMethod(&Guard, &TCatalogClassGuard::FindClass);
    try {
        Reader.ReadRootComponent(this);
    } catch (...) {
        // A reading that stops half way may have left another object among
        // the messages: it goes, with what this reading added.
        if (Catalog && !Catalog->OnlyMessages())
            Catalog->RemoveRead(Before);
        throw;
    }
    // A reading can succeed and still be refused: the class guard lets the catalog class through,
    // so a catalog nested among the messages is only caught here.
    if (Catalog && !Catalog->OnlyMessages()) {
        Catalog->RemoveRead(Before);
        throw EReadError(
            TranslateString("Un catalogue ne contient que des messages : le flux contient un autre objet."));
    }
}

// ---------------------------------------------------------------- TQ7Msg

namespace {

constexpr TTypeInfo SourcesType = MakeClassType("TSourcesOfMessages", &TSourcesOfMessages::ClassInfo);

// Sources and FullMessage are written only when their StoredWhen test agrees, and SelStart and
// SelLen only when they are not 0.
constexpr TPropInfo MsgProps[] = {
    Property<&TQ7Msg::Native, &TQ7Msg::SetNative>("Native", TypeInfoString),
    Property<&TQ7Msg::Translate, &TQ7Msg::SetTranslate>("Translate", TypeInfoString),
    Property<&TQ7Msg::Attributes, &TQ7Msg::SetAttributes>("Attributes", TypeInfoMsgAttributes),
    Property<&TQ7Msg::SelStart, &TQ7Msg::SetSelStart>("SelStart", TypeInfoInteger).WithDefault(0),
    Property<&TQ7Msg::SelLen, &TQ7Msg::SetSelLen>("SelLen", TypeInfoInteger).WithDefault(0),
    Property<&TQ7Msg::Sources, &TQ7Msg::SetSources>("Sources", SourcesType).StoredWhen<&TQ7Msg::SourcesStored>(),
    Property<&TQ7Msg::FullMessage, &TQ7Msg::SetFullMessage>("FullMessage", TypeInfoString)
        .StoredWhen<&TQ7Msg::FullMessageStored>(),
};

} // namespace

constinit const TClassInfo TQ7Msg::ClassInfo = MakeClassInfo<TQ7Msg>("TQ7Msg", &TMsgComponent::ClassInfo, MsgProps);

// The base class gets no owner because during its constructor the object is not yet a TQ7Msg: the
// dynamic_cast in TQ7Msgs::Notification would give null and the message would not be handled as
// one.
TQ7Msg::TQ7Msg(TComponent* AOwner) : TMsgComponent(nullptr), FSources(std::make_unique<TSourcesOfMessages>())
{
    // Inserted once whole, so that the catalog sees a complete message.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TQ7Msg* TQ7Msg::CreateMsg(TComponent* AOwner, std::string_view Native, TMsgAttributes Atts)
{
    // Created without an owner so that the native text is set before insertion, since the catalog
    // chooses the place from that text. The unique_ptr frees the message if anything throws before
    // release.
    auto Msg = std::make_unique<TQ7Msg>(nullptr);
    Msg->SetNative(Native);
    // The translation starts as a copy of the native text, so a new message has something to show;
    // maDone tells whether it has really been translated.
    Msg->SetTranslate(Msg->FNative);
    Msg->SetAttributes(Atts);
    Msg->FModified = true;
    if (AOwner)
        AOwner->InsertComponent(Msg.get());
    return Msg.release();
}

// Copies texts, attributes, full message and sources, but not SelStart and SelLen. Attributes()
// reports the lock as maLocked, so the copy of a locked message is locked too.
TQ7Msg* TQ7Msg::CreateFromMsg(TComponent* AOwner, const TQ7Msg& Source)
{
    auto Msg = std::make_unique<TQ7Msg>(nullptr);
    Msg->SetNative(Source.FNative);
    Msg->SetTranslate(Source.FTranslate);
    Msg->SetAttributes(Source.Attributes());
    Msg->SetFullMessage(Source.FFullMessage);
    Msg->FModified = true;
    if (AOwner)
        AOwner->InsertComponent(Msg.get());
    TQ7Msg* Result = Msg.release();
    Result->FSources->Assign(*Source.FSources);
    return Result;
}

TQ7Msg::~TQ7Msg() = default;

// Null when the message has no owner or its owner is not a catalog; callers must test for it.
TQ7Msgs* TQ7Msg::Catalog() const
{
    return dynamic_cast<TQ7Msgs*>(Owner());
}

// Only setting the flag is passed on to the catalog; clearing it on one message says nothing about
// the others. While the catalog is being read its own flag is left alone, because filling it is
// not an edit.
void TQ7Msg::SetModified(bool Value)
{
    FModified = Value;
    if (!Value)
        return;
    if (TQ7Msgs* Msgs = Catalog(); Msgs && !Msgs->HasState(csReading) && !Msgs->HasState(csLoading))
        Msgs->SetModified(true);
}

// Neither moves the message nor marks it modified. The catalog is ordered by this text, so it has
// to be set before the message is inserted.
void TQ7Msg::SetNative(std::string_view Value)
{
    FNative = Trim(Value);
}

// Compares after trimming, so a value that differs only in surrounding blanks changes nothing and
// marks nothing modified. An empty translation is accepted.
void TQ7Msg::SetTranslate(std::string_view Value)
{
    std::string Trimmed = Trim(Value);
    if (Trimmed == FTranslate)
        return;
    FTranslate = std::move(Trimmed);
    if (!Reading())
        SetModified(true);
}

// The lock is kept by the Locked property, and the maLocked bit in FAtts is overridden by it on
// every call. Read attributes through here unless the lock does not matter.
TMsgAttributes TQ7Msg::Attributes() const
{
    TMsgAttributes Result = FAtts;
    if (Locked())
        Result.Include(maLocked);
    else
        Result.Exclude(maLocked);
    // Marks are hidden while the message is being written, so they do not reach the stream.
    if (HasState(csWriting))
        Result.Exclude(maMarked);
    return Result;
}

// The lock bit is passed on to SetLocked. Two rules are then applied: maItem, once set, stays, and
// maToConfirm needs maDone. Setting an empty set on a message with maItem and maDone leaves
// maItem; setting maToConfirm alone on a plain message leaves nothing.
void TQ7Msg::SetAttributes(TMsgAttributes Value)
{
    SetLocked(Value.Contains(maLocked));
    bool WasItem = FAtts.Contains(maItem);
    FAtts = Value;
    if (WasItem)
        FAtts.Include(maItem);
    if (FAtts.Contains(maToConfirm) && !FAtts.Contains(maDone))
        FAtts.Exclude(maToConfirm);
    if (!Reading())
        SetModified(true);
}

// Copies the lines, so the list passed in stays the caller's. Null empties the sources.
void TQ7Msg::SetSources(TStrings* Value)
{
    if (Value)
        FSources->Assign(*Value);
    else
        FSources->Clear();
    if (!Reading())
        SetModified(true);
}

// An empty value is ignored, so this cannot clear the full message; TranslateItems clears the
// field directly for that reason. Any new value also makes the message an item.
void TQ7Msg::SetFullMessage(std::string_view Value)
{
    if (Value.empty() || Value == FFullMessage)
        return;
    FFullMessage = Value;
    FAtts.Include(maItem);
    if (!Reading())
        SetModified(true);
}

// Lists the names of the set attributes in enumeration order, separated by commas without blanks;
// no attributes give an empty string.
std::string TQ7Msg::Hint() const
{
    std::string Result;
    TMsgAttributes Atts = Attributes();
    for (int I = 0; I < MsgAttributeCount; ++I) {
        if (!Atts.Contains(static_cast<TMsgAttribute>(I)))
            continue;
        if (!Result.empty())
            Result += ",";
        Result += MsgAttributeNames[static_cast<std::size_t>(I)];
    }
    return Result;
}

bool TQ7Msg::IsRTF() const
{
    return IsRtfText(FNative);
}

// True for a message that has nothing useful to give as a translation; TQ7Msgs::Translate treats
// it as not found.
bool TQ7Msg::Filtered() const
{
    return FTranslate.empty() || IsFilteredMessage(FNative);
}

bool TQ7Msg::isTranslatable() const
{
    return IsTranslatable(FNative);
}

// A message outside a catalog stores its sources; within one the catalog's setting decides.
bool TQ7Msg::SourcesStored() const
{
    TQ7Msgs* Msgs = Catalog();
    return !Msgs || Msgs->StoreSources();
}

// Makes line breaks visible as "<cr>": a CR LF or LF CR pair and a lone CR each give one mark, a
// lone LF is kept. "a\r\nb\rc" becomes "a<cr>b<cr>c". RTF is returned untouched, since a mark
// would become part of its content.
std::string TQ7Msg::Text2EditableText(std::string_view Text)
{
    if (IsRtfText(Text))
        return std::string(Text);
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char C = Text[I];
        char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
        if ((C == '\r' && Next == '\n') || (C == '\n' && Next == '\r')) {
            Result += "<cr>";
            // Skips the second character of the pair, which would otherwise be treated as a break
            // or character of its own.
            ++I;
            continue;
        }
        if (C == '\r') {
            Result += "<cr>";
            continue;
        }
        Result += C;
    }
    return Result;
}

std::string TQ7Msg::EditableText2Text(std::string_view Text)
{
    if (IsRtfText(Text))
        return std::string(Text);
    // Real line breaks are removed first, because only the marks stand for breaks in the editable
    // form; done afterwards, the filter would remove the breaks just inserted. Each mark becomes
    // CR LF, so a text that held a lone CR comes back with CR LF.
    return StringReplace(FilterCR(Text), "<cr>", "\r\n", TReplaceFlags{rfReplaceAll});
}

std::string TQ7Msg::FilterCR(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (char C : Text)
        if (C != '\r' && C != '\n')
            Result += C;
    return Result;
}

// Without any list every message matches, even one without sources. Otherwise a single source line
// must satisfy all the given lists together; a project from one line and a source from another do
// not add up.
bool TQ7Msg::MatchSource(const TStrings* Projects, const TStrings* SourceList, const TStrings* SourceTypes) const
{
    if (!Projects && !SourceList && !SourceTypes)
        return true;
    TSourceOfMessage Line;
    for (int I = 0; I < FSources->Count(); ++I) {
        Line.SetAsString(FSources->Strings(I));
        if (InList(Projects, Line.Project()) && InList(SourceList, Line.Source()) &&
            InList(SourceTypes, Line.SourceType()))
            return true;
    }
    return false;
}

int TQ7Msg::WordCount() const
{
    // A line break separates words just as a blank does, so it is turned into one before counting.
    std::u16string Text = Utf8ToUtf16(StringReplace(FNative, "\r\n", " ", TReplaceFlags{rfReplaceAll}));
    std::size_t Length = Text.size();
    // Positions are 1-based as in the counting rule: a leading blank counts
    // as a word and a one-character text counts none.
    std::size_t Position = 1;
    int Count = 0;
    while (Position < Length) {
        std::size_t Blank = Text.find(u' ', Position - 1);
        if (Blank == std::u16string::npos) {
            ++Count;
            break;
        }
        ++Count;
        // Blank counts from 0 and Position from 1, so the character after the blank is at Blank +
        // 2. The loop then skips further blanks: in "one  two" with two blanks, Blank is 3,
        // Position goes to 5 and then 6, and the count ends at 2.
        Position = Blank + 2;
        while (Position <= Length && Text[Position - 1] == u' ')
            ++Position;
    }
    return Count;
}

// Counts UTF-16 units, with a line break as one: "a\r\nb" gives 3.
int TQ7Msg::CharCount() const
{
    return static_cast<int>(Utf16Length(StringReplace(FNative, "\r\n", " ", TReplaceFlags{rfReplaceAll})));
}

// The result still passes through SetAttributes and its rules: switching maItem off has no effect,
// and switching maDone off takes maToConfirm with it. A number outside the range flips nothing.
void TQ7Msg::ReverseAttribute(int Attribute)
{
    TMsgAttributes Atts = Attributes();
    if (Attribute >= 0 && Attribute < 16) {
        auto A = static_cast<TMsgAttribute>(Attribute);
        if (Atts.Contains(A))
            Atts.Exclude(A);
        else
            Atts.Include(A);
    }
    SetAttributes(Atts);
}

// Puts the native text back as translation. Removing maDone also removes maToConfirm, through
// SetAttributes.
void TQ7Msg::ResetTranslation()
{
    SetTranslate(FNative);
    SetAttributes(Attributes().Exclude(maDone));
}

// ---------------------------------------------------------------- TQ7Msgs

namespace {

// SpellID and LType have a setter but no getter: a file that holds them can be read, but there is
// no value to write back.
constexpr TPropInfo MsgsProps[] = {
    Property<nullptr, &TQ7Msgs::SetSpellID>("SpellID", TypeInfoInteger),
    Property<nullptr, &TQ7Msgs::SetLType>("LType", TypeInfoInteger),
    Property<&TQ7Msgs::Application, &TQ7Msgs::SetApplication>("Application", TypeInfoString),
    Property<&TQ7Msgs::Version, &TQ7Msgs::SetVersion>("Version", TypeInfoString),
    Property<&TQ7Msgs::LangID, &TQ7Msgs::SetLangID>("LangID", TypeInfoInteger),
};

} // namespace

constinit const TClassInfo TQ7Msgs::ClassInfo =
    MakeClassInfo<TQ7Msgs>("TQ7Msgs", &TMsgComponent::ClassInfo, MsgsProps);

// The increment is atomic, so catalogs created in different threads get different numbers, the
// first one being 1.
TQ7Msgs::TQ7Msgs(TComponent* AOwner) : TMsgComponent(AOwner), FSerial(++GlbCatalogSerial) {}

TQ7Msgs* TQ7Msgs::CreateAndInit(TComponent* AOwner, std::string_view Application, std::int32_t LCID)
{
    auto* Msgs = new TQ7Msgs(AOwner);
    Msgs->SetApplication(Application);
    Msgs->SetLangID(LCID);
    return Msgs;
}

TQ7Msgs::~TQ7Msgs()
{
    // Messages go first, while this catalog is still a catalog for them.
    DestroyComponents();
}

std::string TQ7Msgs::sLanguage() const
{
    return LanguageId2Name(FLangID);
}

// The version is the current time down to the millisecond. Exported items are numbered by their
// index in the catalog, and adding or removing a message shifts indexes, so the version has to
// change for ImportTranslations to recognise an older export.
void TQ7Msgs::StampVersion()
{
    FVersion = FormatDateTime("yymmddhhnnsszzz", Now());
}

// Binary search among the first Count components, which must be ordered by CompareStr; Count must
// be at least 1. Returns the first message not below Text, or the last one when all are below, so
// the caller must still compare. With "a", "c", "e", both "d" and "z" give 2. Returns -1 on
// meeting a component that is not a message.
int TQ7Msgs::SearchPosition(std::string_view Text, int Count) const
{
    int Low = 0;
    int High = Count - 1;
    while (Low < High) {
        int Middle = (Low + High) / 2;
        const auto* Msg = dynamic_cast<const TQ7Msg*>(Components(Middle));
        if (!Msg)
            return -1;
        // On equality the upper bound moves down, so among equal texts the search ends at the
        // first.
        if (CompareStr(Text, Msg->Native()) > 0)
            Low = Middle + 1;
        else
            High = Middle;
    }
    return dynamic_cast<const TQ7Msg*>(Components(Low)) ? Low : -1;
}

void TQ7Msgs::Notification(TComponent* AComponent, TOperation Operation)
{
    auto* Msg = dynamic_cast<TQ7Msg*>(AComponent);
    // Only messages owned by this catalog get the special treatment; anything else takes the
    // normal path of the base class.
    if (!Msg || AComponent->Owner() != this) {
        TMsgComponent::Notification(AComponent, Operation);
        return;
    }
    // Messages need no news of their siblings: telling each of them would
    // make reading a catalog quadratic.
    if (Operation == opRemove) {
        RemoveFreeNotification(AComponent);
        // No new version while the catalog is being destroyed, nor while SortMessages takes
        // messages out only to put them back.
        if (!HasState(csDestroying) && !FDeferOrder)
            StampVersion();
        return;
    }
    // In these states the order is established once at the end, by Loaded or by whoever set
    // FDeferOrder, instead of at each insertion.
    if (HasState(csReading) || HasState(csLoading) || FDeferOrder)
        return;
    // The new message was appended last; the others are in order.
    int Others = ComponentCount() - 1;
    if (Others > 0) {
        int Low = SearchPosition(Msg->Native(), Others);
        if (Low >= 0) {
            // The search never answers past the last of the others, so a text greater than all of
            // them needs one step more: adding "d" to "a", "c" gives 1, then 2. A text equal to
            // existing ones goes in front of them.
            if (CompareStr(Msg->Native(), GetMessage(Low)->Native()) > 0)
                ++Low;
            Msg->SetComponentIndex(Low);
        }
    }
    StampVersion();
}

void TQ7Msgs::Loaded()
{
    // Lookups need the order; a file listing its messages otherwise (edited
    // by hand, or written in another order) is put in order, equal texts
    // keeping theirs.
    SortMessages(/*LaterFirst=*/false);
    TMsgComponent::Loaded();
}

// Messages of equal text keep their present order, or take the opposite one with LaterFirst. Does
// nothing when the components are not all messages.
void TQ7Msgs::SortMessages(bool LaterFirst)
{
    std::vector<TQ7Msg*> Msgs;
    Msgs.reserve(static_cast<std::size_t>(ComponentCount()));
    for (int I = 0; I < ComponentCount(); ++I) {
        auto* M = dynamic_cast<TQ7Msg*>(Components(I));
        if (!M)
            return; // not a catalog of messages: refused once read
        Msgs.push_back(M);
    }
    std::vector<TQ7Msg*> Sorted = Msgs;
    // The stable sort keeps equal texts as it finds them, so reversing beforehand puts the later
    // of two equal messages first.
    if (LaterFirst)
        std::reverse(Sorted.begin(), Sorted.end());
    std::stable_sort(Sorted.begin(), Sorted.end(),
                     [](const TQ7Msg* A, const TQ7Msg* B) { return CompareStr(A->Native(), B->Native()) < 0; });
    // Compares the pointers in sequence; a catalog already in order is left untouched.
    if (Sorted == Msgs)
        return;
    // Taken out and put back in their order: moving each to its place would
    // shift the others, as many times as there are messages.
    const bool WasDeferring = std::exchange(FDeferOrder, true);
    std::size_t Back = 0;
    try {
        for (TQ7Msg* M : Msgs)
            RemoveComponent(M);
        // Back counts the messages already put back, so the handler can go on from there. Its test
        // on Owner leaves out messages that had not been taken out when the error came.
        for (; Back < Sorted.size(); ++Back)
            InsertComponent(Sorted[Back]);
    } catch (...) {
        // Every message stays the catalog's, if not in order.
        for (; Back < Sorted.size(); ++Back)
            if (Sorted[Back]->Owner() != this)
                InsertComponent(Sorted[Back]);
        FDeferOrder = WasDeferring;
        throw;
    }
    FDeferOrder = WasDeferring;
}

// An empty catalog also counts as holding only messages.
bool TQ7Msgs::OnlyMessages() const
{
    for (int I = 0; I < ComponentCount(); ++I)
        if (!dynamic_cast<TQ7Msg*>(Components(I)))
            return false;
    return true;
}

// Deletes the components that are not in Before, comparing addresses only. With nothing there
// before, everything goes.
void TQ7Msgs::RemoveRead(const std::vector<TComponent*>& Before)
{
    if (Before.empty()) {
        DestroyComponents();
        return;
    }
    // Sorted by address for the binary search, in a copy because the list itself is in component
    // order.
    std::vector<TComponent*> Kept = Before;
    std::sort(Kept.begin(), Kept.end());
    // Goes backwards, because deleting a component moves those after it down by one.
    for (int I = ComponentCount() - 1; I >= 0; --I) {
        TComponent* C = Components(I);
        if (!std::binary_search(Kept.begin(), Kept.end(), C))
            delete C;
    }
}

// Throws when the component at Index is not a message, so callers never receive null.
TQ7Msg* TQ7Msgs::GetMessage(int Index) const
{
    auto* Msg = dynamic_cast<TQ7Msg*>(Components(Index));
    if (!Msg)
        throw EInvalidCast("Invalid class typecast");
    return Msg;
}

// Deleting a component also takes it out of its owner's list, which is what ends the loop. Taking
// the last one each time avoids shifting the rest.
void TQ7Msgs::Clear()
{
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
}

// Goes backwards so that a deletion does not move a message that is still to be examined.
void TQ7Msgs::ClearDeleted()
{
    for (int I = ComponentCount() - 1; I >= 0; --I) {
        auto* Msg = dynamic_cast<TQ7Msg*>(Components(I));
        if (Msg && Msg->Attributes().Contains(maDeleted))
            delete Msg;
    }
}

// The search only gives a candidate, so its text is compared before it is returned. Native texts
// are stored trimmed and Text is not trimmed here, so callers trim it themselves where it may have
// outer blanks.
TQ7Msg* TQ7Msgs::FindMsg(std::string_view Text, bool SameTextFlag) const
{
    if (ComponentCount() == 0)
        return nullptr;
    const int Position = SearchPosition(Text, ComponentCount());
    if (Position < 0)
        return nullptr;
    TQ7Msg* Msg = GetMessage(Position);
    if (SameTextFlag ? SameText(Msg->Native(), Text) : Msg->Native() == Text)
        return Msg;
    return nullptr;
}

// On success Text is replaced by the translation. On failure it is still changed if it had
// surrounding blanks, because the trimming comes first.
bool TQ7Msgs::Translate(std::string& Text) const
{
    Text = Trim(Text);
    if (ComponentCount() == 0)
        return false;
    // A search that meets anything but a message finds nothing: a lookup
    // never fails.
    const int Position = SearchPosition(Text, ComponentCount());
    if (Position < 0)
        return false;
    TQ7Msg* Msg = GetMessage(Position);
    // A message whose translation is empty or whose native text is filtered is treated like an
    // unknown one, leaving the caller with the native text.
    if (Msg->Native() != Text || Msg->Filtered())
        return false;
    Text = Msg->Translate();
    return true;
}

// Finds the next message from Search.Position on and stores its index there; when nothing matches,
// the position stays as it was. If both modes are set, smm_Exact takes precedence over
// smm_Begining; with neither, the text may occur anywhere in the field.
TQ7Msg* TQ7Msgs::SearchMsg(TSearchMsgs& Search) const
{
    bool CaseSensitive = Search.Mode.Contains(smm_CaseSensitive);
    std::string Wanted = CaseSensitive ? Search.SearchText : UpperCase(Search.SearchText);
    auto Passes = [&](const TQ7Msg* Msg) {
        const std::string& Field = Search.Mode.Contains(smm_Translated) ? Msg->Translate() : Msg->Native();
        std::string Text = CaseSensitive ? Field : UpperCase(Field);
        if (Search.Mode.Contains(smm_Exact))
            return Text == Wanted;
        // Every text starts with an empty string, so an empty search is refused here explicitly.
        if (Search.Mode.Contains(smm_Begining))
            return !Wanted.empty() && Text.starts_with(Wanted);
        return Pos(Wanted, Text) != std::string::npos;
    };
    if (Search.Mode.Contains(smm_Back)) {
        // Backwards the message at Position is not examined, so a search can be repeated as it
        // stands: after a hit at 5 it goes on at 4. A position beyond the end is brought back to
        // the last message.
        for (int I = std::min(Search.Position, Count()) - 1; I >= 0; --I)
            if (Passes(GetMessage(I))) {
                Search.Position = I;
                return GetMessage(I);
            }
        return nullptr;
    }
    // Forwards the message at Position is included, so to go on after a hit the caller must add 1
    // first or the same message is found again.
    for (int I = std::max(Search.Position, 0); I < Count(); ++I)
        if (Passes(GetMessage(I))) {
            Search.Position = I;
            return GetMessage(I);
        }
    return nullptr;
}

namespace {

// All of Included must be set and none of Excluded; two empty sets select every message.
bool Selected(const TMsgAttributes& Atts, const TMsgAttributes& Included, const TMsgAttributes& Excluded)
{
    return Included.SubsetOf(Atts) && (Excluded * Atts).Empty();
}

} // namespace

// The count is read again at each step, so the callback may remove messages. Removing the current
// one moves the next to its index, where the loop passes over it.
void TQ7Msgs::EnumMessages(TMsgAttributes Included, TMsgAttributes Excluded, const TEnumMessageEvent& Callback)
{
    for (int I = 0; I < Count(); ++I) {
        TQ7Msg* Msg = GetMessage(I);
        if (Selected(Msg->Attributes(), Included, Excluded))
            Callback(this, I, Msg);
    }
}

int TQ7Msgs::GetStatistics(TMsgAttributes Included, TMsgAttributes Excluded) const
{
    int Result = 0;
    for (int I = 0; I < Count(); ++I)
        if (Selected(GetMessage(I)->Attributes(), Included, Excluded))
            ++Result;
    return Result;
}

// Goes through SetAttributes, so its rules hold for each message: adding maToConfirm has an effect
// only where maDone is set as well.
void TQ7Msgs::IncludeForAll(TMsgAttributes Atts)
{
    for (int I = 0; I < Count(); ++I)
        GetMessage(I)->SetAttributes(GetMessage(I)->Attributes() + Atts);
}

// maItem cannot be taken away like this, because SetAttributes keeps it.
void TQ7Msgs::ExcludeForAll(TMsgAttributes Atts)
{
    for (int I = 0; I < Count(); ++I)
        GetMessage(I)->SetAttributes(GetMessage(I)->Attributes() - Atts);
}

bool TQ7Msgs::LoadFromFile(std::string_view AFileName)
{
    // The old content goes before the name is examined, so a name of no known kind returns false
    // with an empty catalog.
    Clear();
    TCatalogFileKind Kind = CatalogFileKind(AFileName);
    if (Kind == TCatalogFileKind::None)
        return false;
    try {
        switch (Kind) {
        case TCatalogFileKind::Text: {
            TFileStreamRetry Stream(AFileName, fmOpenRead | fmShareDenyWrite);
            ReadFrom(Stream, /*Text=*/true);
            break;
        }
        case TCatalogFileKind::Resource: {
            TFileStreamRetry Stream(AFileName, fmOpenRead | fmShareDenyWrite);
            // Reading has to start behind the resource header, which this call consumes.
            ReadResHeader(Stream);
            ReadFrom(Stream, /*Text=*/false);
            break;
        }
        case TCatalogFileKind::Lines:
            LoadLines(AFileName);
            break;
        case TCatalogFileKind::None:
            break;
        }
    }
    catch (const std::exception&) {
        return false;
    }
    // Set after reading, so it replaces a name that came from the file. The serial number gives
    // each catalog of the process its own name.
    SetName("Msgs" + std::to_string(FSerial));
    FFileName = AFileName;
    FModified = true;
    return true;
}

// The file has four lines per message: native text, translation, and two lines not used here. The
// first eight characters of the two used lines are dropped.
void TQ7Msgs::LoadLines(std::string_view AFileName)
{
    TStringList Lines;
    {
        TFileStreamRetry Stream(AFileName, fmOpenRead | fmShareDenyWrite);
        Lines.LoadFromStream(Stream);
    }
    // Lines beyond the end read as empty, so a last group that is cut short still gives a message.
    auto Line = [&Lines](int I) { return I < Lines.Count() ? Lines.Strings(I) : std::string(); };
    // Each message is added where it stands and all are put in order once,
    // each newer before the older ones of the same text, as adding them at
    // their places one by one would have (in time growing with the square
    // of their number).
    const bool WasDeferring = std::exchange(FDeferOrder, true);
    try {
        // Rounds up to count an incomplete last group: 9 lines make 3 messages.
        ReserveComponents(ComponentCount() + (Lines.Count() + 3) / 4);
        for (int I = 0; I < Lines.Count(); I += 4) {
            std::string Native = DropChars(Line(I), 8);
            std::string Translation = DropChars(Line(I + 1), 8);
            TQ7Msg* Msg = TQ7Msg::CreateMsg(this, Native, {});
            Msg->SetTranslate(Translation);
            // A translation that is empty or the same as the native text does not count as done.
            if (!Msg->Translate().empty() && Msg->Translate() != Msg->Native())
                Msg->SetAttributes(Msg->Attributes().Include(maDone));
        }
        SortMessages(/*LaterFirst=*/true);
    } catch (...) {
        FDeferOrder = WasDeferring;
        throw;
    }
    FDeferOrder = WasDeferring;
    // Notification did not stamp the additions while ordering was deferred, so the version is
    // renewed once for all of them.
    if (Lines.Count() > 0)
        StampVersion();
}

bool TQ7Msgs::SaveToFile(std::string_view AFileName)
{
    TCatalogFileKind Kind = CatalogFileKind(AFileName);
    // Opened outside the try blocks: a file that cannot be created throws, while a failure in
    // writing the content returns false. An existing file is emptied at this point already.
    TFileStreamRetry Stream(AFileName, fmCreate);
    bool Done = false;
    if (Kind == TCatalogFileKind::Resource) {
        try {
            WriteComponentRes(Stream, ClassName(), this);
            Done = true;
        }
        catch (const std::exception&) {
            Done = false;
        }
    }
    else
        Done = SaveToStreamEx(Stream, Kind == TCatalogFileKind::Text);
    if (Done)
        FModified = false;
    return Done;
}

// Does not clear the catalog first; what is read is added to the messages already there. The
// modified flag is cleared only after a successful reading.
bool TQ7Msgs::LoadFromStreamEx(TStream& Stream, bool Text)
{
    try {
        ReadFrom(Stream, Text);
    }
    catch (const std::exception&) {
        return false;
    }
    FModified = false;
    return true;
}

bool TQ7Msgs::SaveToStreamEx(TStream& Stream, bool Text)
{
    try {
        // The component is built in memory first, so an error while writing it leaves the target
        // stream as it was.
        TMemoryStream Binary;
        WriteComponent(Binary, this);
        if (Text) {
            Binary.SetPosition(0);
            ObjectBinaryToText(Binary, Stream);
        }
        else
            Stream.WriteBuffer(Binary.Memory(), static_cast<std::size_t>(Binary.Size()));
    }
    catch (const std::exception&) {
        return false;
    }
    FModified = false;
    return true;
}

// Reads the text form into a temporary catalog and writes it back with the new language.
void TQ7Msgs::ChangeLangID(TStream& Stream, std::int32_t NewLangID)
{
    TQ7Msgs Msgs(nullptr);
    Stream.SetPosition(0);
    Msgs.ReadFrom(Stream, /*Text=*/true);
    Msgs.SetLangID(NewLangID);
    // Emptied only after the reading has succeeded, so a stream that cannot be read keeps its
    // content. The new text may be shorter, and no old text may remain behind it.
    Stream.SetSize(0);
    TMemoryStream Binary;
    WriteComponent(Binary, &Msgs);
    Binary.SetPosition(0);
    ObjectBinaryToText(Binary, Stream);
}

void RegisterCatalogClasses()
{
    RegisterClasses({&TQ7Msgs::ClassInfo, &TQ7Msg::ClassInfo, &TSourcesOfMessages::ClassInfo});
}

void UnRegisterCatalogClasses()
{
    UnRegisterClass(&TQ7Msgs::ClassInfo);
    UnRegisterClass(&TQ7Msg::ClassInfo);
    UnRegisterClass(&TSourcesOfMessages::ClassInfo);
}

// ---------------------------------------------------------------- exchange files

namespace {

constexpr std::string_view ItemEnd = "\r\n.\r\n";
constexpr std::string_view VersionMark = "#DICVERSION=";
constexpr std::string_view CountMark = "#DICCOUNT=";

// The first byte at the stream's position, the stream left where it was;
// -1 at the end.
int PeekByte(TStream& Stream)
{
    // Unsigned, so that a byte 0xFF comes back as 255 and not as the -1 that stands for the end.
    unsigned char Byte = 0;
    if (Stream.Read(&Byte, 1) != 1)
        return -1;
    Stream.Seek(-1, soFromCurrent);
    return Byte;
}

// The rest of the line, LF consumed and CR dropped, in the 8-bit code page.
std::string ReadHeaderLine(TStream& Stream)
{
    std::string Bytes;
    char Byte = 0;
    // Reads byte by byte so that the stream stops right behind the LF, where the next mark or the
    // items start. A last line without LF is returned as far as it goes.
    while (Stream.Read(&Byte, 1) == 1 && Byte != '\n')
        if (Byte != '\r')
            Bytes += Byte;
    return AnsiToUtf8(Bytes);
}

// The numbered items from the stream's position to its end.
class TItemReader
{
public:
    // Takes the whole rest of the stream into memory, so the stream is at its end after
    // construction.
    explicit TItemReader(TStream& Stream) : FData(ReadToEnd(Stream)) {}

    bool AtEnd() const { return FPos >= FData.size(); }

    // The index: the digits before the first blank. The text: everything up
    // to CR LF "." CR LF, a zero byte or the end, read in the same 8-bit code
    // page the exports write.
    void Read(int& Index, std::string& Text)
    {
        std::string Digits;
        while (!AtEnd()) {
            // Characters other than digits are skipped, which removes the dot that WriteItem puts
            // after the number: "12. Open" gives index 12 and the text "Open".
            const char C = FData[FPos++];
            if (C == ' ')
                break;
            if (C >= '0' && C <= '9')
                Digits += C;
        }
        Index = StrToInt(Digits);

        const std::size_t Start = FPos;
        std::size_t End = FData.size();
        const std::size_t Zero = FData.find('\0', Start);
        const std::size_t Mark = FData.find(ItemEnd, Start);
        // When nothing is found the position is npos, the largest value, so it never replaces End.
        if (Mark < End)
            End = Mark;
        if (Zero < End)
            End = Zero;
        Text = AnsiToUtf8(std::string_view(FData).substr(Start, End - Start));
        // Moves past the whole end mark, or past a single zero byte. At the end of the data this
        // goes one beyond it, which AtEnd accepts. For "0. Hi" and its mark the text starts at 3,
        // the mark is at 5, and the position becomes 10, the end.
        FPos = End == Mark ? End + ItemEnd.size() : End + 1;
    }

private:
    std::string FData;
    std::size_t FPos = 0;
};

void WriteItem(TStream& Stream, int Index, std::string_view Text)
{
    WriteStringToStream(Stream, IntToStr(Index) + ". ");
    WriteStringToStream(Stream, Text);
    WriteStringToStream(Stream, ItemEnd);
}

// An export file: created, or when that fails opened and written over.
template <class F>
void WriteExportFile(std::string_view FileName, F&& Write)
{
    std::unique_ptr<TFileStream> Stream;
    try {
        Stream = std::make_unique<TFileStreamRetry>(FileName, fmCreate);
    }
    catch (const EFCreateError&) {
        Stream = std::make_unique<TFileStreamRetry>(FileName, fmOpenWrite);
        // What the export does not cover must not survive from the old file.
        Stream->SetSize(0);
    }
    Write(*Stream);
}

std::string CsvField(std::string_view Text)
{
    // Quotes are doubled, and CR LF inside a field becomes CR, because CR LF ends the record. The
    // text say "hi" becomes "say ""hi""".
    return "\"" + StringReplace(StringReplace(Text, "\"", "\"\"", {rfReplaceAll}), "\r\n", "\r", {rfReplaceAll}) + "\"";
}

} // namespace

void TQ7Msgs::WriteTextHeader(TStream& Stream) const
{
    WriteStringToStream(Stream, Format("#DICVERSION=%s\r\n#DICCOUNT=%d\r\n", {FVersion, Count()}));
}

// Compares the stream with the header this catalog would write, so both version and count must
// agree to the byte. On success the stream stands at the first item. A stream shorter than the
// header gives false.
bool TQ7Msgs::ReadTextHeader(TStream& Stream) const
{
    TMemoryStream Own;
    WriteTextHeader(Own);
    std::string Bytes(static_cast<std::size_t>(Own.Size()), '\0');
    Bytes.resize(Stream.Read(Bytes.data(), Bytes.size()));
    return Bytes == std::string_view(Own.Memory(), static_cast<std::size_t>(Own.Size()));
}

// True does not mean that a header was found: when a mark differs, the outputs keep what the
// caller put in them, so callers fill in defaults beforehand. False means that the stream ended
// within a mark or that the count is not a number; the version may already be set by then.
bool TQ7Msgs::ParseTextHeader(TStream& Stream, std::string& AVersion, int& ACount)
{
    std::string Mark = ReadStringFromStream(Stream, static_cast<std::int64_t>(VersionMark.size()));
    if (CodePointCount(Mark) < VersionMark.size())
        return false;
    if (Mark != VersionMark)
        return true;
    AVersion = Trim(ReadHeaderLine(Stream));
    Mark = ReadStringFromStream(Stream, static_cast<std::int64_t>(CountMark.size()));
    if (CodePointCount(Mark) < CountMark.size())
        return false;
    if (Mark != CountMark)
        return true;
    int Value = 0;
    if (!TryStrToInt(Trim(ReadHeaderLine(Stream)), Value))
        return false;
    ACount = Value;
    return true;
}

// Items keep their index in the catalog, so a filter leaves gaps in the numbers instead of
// renumbering. The count in the header is that of the whole catalog.
void TQ7Msgs::ExportNative(TStream& Stream, const TFilterMessageMethod& Filter) const
{
    WriteTextHeader(Stream);
    for (int I = 0; I < Count(); ++I) {
        TQ7Msg* Msg = GetMessage(I);
        bool Accept = true;
        if (Filter)
            Filter(Msg, Accept);
        if (Accept)
            WriteItem(Stream, I, Msg->Native());
    }
}

void TQ7Msgs::ExportNative(std::string_view AFileName, const TFilterMessageMethod& Filter) const
{
    WriteExportFile(AFileName, [&](TStream& Stream) { ExportNative(Stream, Filter); });
}

// Writes every message under its catalog index, the same number ExportNative uses, so the two
// files can be paired item by item.
void TQ7Msgs::ExportTranslations(TStream& Stream) const
{
    WriteTextHeader(Stream);
    for (int I = 0; I < Count(); ++I)
        WriteItem(Stream, I, GetMessage(I)->Translate());
}

void TQ7Msgs::ExportTranslations(std::string_view AFileName) const
{
    WriteExportFile(AFileName, [&](TStream& Stream) { ExportTranslations(Stream); });
}

// One record per message, without a heading line: native text, translation, index and the two
// widths, separated by semicolons.
void TQ7Msgs::ExportCSV(TStream& Stream) const
{
    for (int I = 0; I < Count(); ++I) {
        const TQ7Msg* Msg = GetMessage(I);
        WriteStringToStream(Stream, CsvField(Msg->Native()) + ";" + CsvField(Msg->Translate()) + ";" +
                                        IntToStr(I) + ";" + IntToStr(Msg->NativeWidth()) + ";" +
                                        IntToStr(Msg->TranslateWidth()) + "\r\n");
    }
}

void TQ7Msgs::ExportCSV(std::string_view AFileName) const
{
    WriteExportFile(AFileName, [&](TStream& Stream) { ExportCSV(Stream); });
}

void TQ7Msgs::ImportNative(TStream& Stream)
{
    if (PeekByte(Stream) == '#') {
        std::string FileVersion = FVersion;
        int FileCount = 0;
        if (ParseTextHeader(Stream, FileVersion, FileCount))
            FVersion = FileVersion;
    }
    TItemReader Items(Stream);
    int Index = 0;
    std::string Text;
    while (!Items.AtEnd()) {
        Items.Read(Index, Text);
        // The text alone identifies a message here; the index read from the file is not used. A
        // known message keeps its translation and attributes.
        if (FindMsg(Text, false))
            continue;
        TQ7Msg::CreateMsg(this, Text, {})->SetTranslate(Text);
    }
}

void TQ7Msgs::ImportNative(std::string_view AFileName)
{
    TFileStreamRetry Stream(AFileName, fmOpenRead);
    ImportNative(Stream);
}

// Items are assigned by index, which is meaningful only while the catalog has the same order and
// size as at the export. The header must therefore match exactly unless Force is given.
void TQ7Msgs::ImportTranslations(TStream& Stream, bool Force)
{
    if (Force) {
        // The header of another version may be longer or shorter than ours:
        // skip its lines rather than our header's length.
        if (PeekByte(Stream) == '#') {
            std::string FileVersion;
            int FileCount = 0;
            // Called only to move past the header lines; the values read and the result are not
            // used.
            ParseTextHeader(Stream, FileVersion, FileCount);
        }
    }
    else if (!ReadTextHeader(Stream)) {
        throw Exception(Format("La version des translations n'est pas compatible avec ce dictionnaire(%s)", {FVersion}));
    }
    TItemReader Items(Stream);
    int Index = 0;
    std::string Text;
    while (!Items.AtEnd()) {
        Items.Read(Index, Text);
        TQ7Msg* Msg = GetMessage(Index);
        // The item has already been read, so skipping a locked message does not disturb the ones
        // that follow.
        if (Msg->Locked())
            continue;
        Msg->SetTranslate(Text);
        Msg->SetAttributes(Msg->Attributes() + TMsgAttributes{maDone, maImported, maMarked} -
                           TMsgAttributes{maDeleted, maSpellError});
    }
}

void TQ7Msgs::ImportTranslations(std::string_view AFileName, bool Force)
{
    TFileStreamRetry Stream(AFileName, fmOpenRead);
    ImportTranslations(Stream, Force);
}

// Collects the native texts, attaches the translations by index, and only then merges the pairs
// into the catalog by text. The indexes thus need to agree between the two files, not with this
// catalog.
void TQ7Msgs::ImportFromTextFiles(std::string_view NativeFile, std::string_view TranslationFile, bool MayAdd)
{
    TMessagesDataList Entries;
    int Index = 0;
    std::string Text;
    {
        TFileStreamRetry Stream(NativeFile, fmOpenRead | fmShareDenyWrite);
        if (PeekByte(Stream) == '#') {
            std::string FileVersion = FVersion;
            int FileCount = 0;
            if (ParseTextHeader(Stream, FileVersion, FileCount))
                FVersion = FileVersion;
        }
        TItemReader Items(Stream);
        while (!Items.AtEnd()) {
            Items.Read(Index, Text);
            // The list is not searched for the index, which keeps the reading linear; every item
            // that is not empty gets an entry.
            Entries.AddNative(Index, Trim(Text), false);
        }
    }
    {
        TFileStreamRetry Stream(TranslationFile, fmOpenRead | fmShareDenyWrite);
        if (PeekByte(Stream) == '#') {
            // Starts from the expected values, so a file whose marks are not found passes the
            // comparison below. The expected count is the number of native items that were not
            // empty.
            std::string FileVersion = FVersion;
            int FileCount = Entries.Count();
            if (ParseTextHeader(Stream, FileVersion, FileCount) &&
                (FileVersion != FVersion || FileCount != Entries.Count()))
                throw Exception("Dics do not match");
        }
        TItemReader Items(Stream);
        while (!Items.AtEnd()) {
            Items.Read(Index, Text);
            Entries.ChangeTranslate(Index, Trim(Text));
        }
    }
    Entries.ExportToMsgs(*this, MayAdd);
}

// Writes one line per message, and an empty one for an excluded message, so that the line number
// stays equal to the index DoImport relies on.
void TQ7Msgs::DoExport(std::string_view AFileName, TMsgAttributes Excluded) const
{
    std::string Lines;
    for (int I = 0; I < Count(); ++I) {
        const TQ7Msg* Msg = GetMessage(I);
        if ((Msg->Attributes() * Excluded).Empty())
            Lines += Msg->Translate();
        Lines += "\r\n";
    }
    TFileStreamRetry Stream(AFileName, fmCreate);
    WriteStringToStream(Stream, Lines);
}

void TQ7Msgs::DoImport(std::string_view AFileName, TMsgAttributes Added)
{
    TStringList Lines;
    {
        TFileStreamRetry Stream(AFileName, fmOpenRead);
        Lines.LoadFromStream(Stream);
    }
    // Checked before anything changes, so a file that does not fit leaves the catalog as it was.
    if (Lines.Count() != Count())
        throw Exception("(doImport) Line count mismatch !, Import aborted");
    for (int I = 0; I < Count(); ++I) {
        const std::string Line = Lines.Strings(I);
        // Empty lines stand for excluded messages, whose translation and attributes are kept.
        if (Line.empty())
            continue;
        TQ7Msg* Msg = GetMessage(I);
        Msg->SetTranslate(Line);
        Msg->SetAttributes(Msg->Attributes() + Added);
    }
}

// ---------------------------------------------------------------- merging

TQ7Msg* TQ7Msgs::AddMessageFrom(const TQ7Msg& Msg, bool OnlyTranslation, bool NoNew)
{
    // Merges one message and returns the one now in the catalog, or null when it is unknown and
    // NoNew forbids adding it. maMarked and maDeleted belong to a catalog's own state and are not
    // taken over from the source into a known message.
    const TMsgAttributes MarkedOrDeleted{maMarked, maDeleted};
    TQ7Msg* Found = FindMsg(Trim(Msg.Native()), false);
    if (!Found) {
        if (NoNew)
            return nullptr;
        TQ7Msg* Copy = TQ7Msg::CreateFromMsg(this, Msg);
        // Known only from a translation source: not in the program's texts.
        if (OnlyTranslation)
            Copy->SetAttributes(Msg.Attributes() + TMsgAttributes{maDeleted} - TMsgAttributes{maMarked});
        return Copy;
    }
    // A finished translation gives way only to another finished one. Ours done and theirs not
    // keeps ours; both done takes theirs.
    if (!Found->Attributes().Contains(maDone) || Msg.Attributes().Contains(maDone)) {
        Found->SetTranslate(Msg.Translate());
        Found->SetAttributes(Msg.Attributes() - MarkedOrDeleted);
        Found->SetFullMessage(Msg.FullMessage());
    }
    // Also done when the translation was kept: meeting the message again is enough to take it off
    // the deleted and marked ones.
    if (!(Found->Attributes() * MarkedOrDeleted).Empty())
        Found->SetAttributes(Found->Attributes() - MarkedOrDeleted);
    if (OnlyTranslation)
        return Found;
    // Adds the sources not yet listed, comparing whole lines without regard to case.
    TSourcesOfMessages* Sources = Found->Sources();
    for (int I = 0; I < Msg.Sources()->Count(); ++I) {
        const std::string Line = Msg.Sources()->Strings(I);
        bool Known = false;
        for (int J = 0; J < Sources->Count() && !Known; ++J)
            Known = SameText(Sources->Strings(J), Line);
        if (!Known)
            Sources->Add(Line);
    }
    return Found;
}

// Takes the messages that have all the attributes in Selected; an empty set takes them all.
void TQ7Msgs::AddMessagesFrom(const TQ7Msgs& Msgs, TMsgAttributes Selected, bool OnlyTranslation, bool NoNew)
{
    for (int I = 0; I < Msgs.Count(); ++I) {
        const TQ7Msg* Msg = Msgs.GetMessage(I);
        if (Selected.SubsetOf(Msg->Attributes()))
            AddMessageFrom(*Msg, OnlyTranslation, NoNew);
    }
}

void TQ7Msgs::AddMessagesFromDic(TStream& Stream, TMsgAttributes Selected, bool OnlyTranslation, bool NoNew)
{
    // Read completely into a catalog of its own, so a dictionary that fails to load changes
    // nothing here.
    TQ7Msgs Other(nullptr);
    if (!Other.LoadFromStream(Stream))
        throw Exception("Impossible de charger le dictionnaire");
    AddMessagesFrom(Other, Selected, OnlyTranslation, NoNew);
}

void TQ7Msgs::AddMessagesFromDic(std::string_view AFileName, TMsgAttributes Selected, bool OnlyTranslation,
                                 bool NoNew)
{
    TFileStreamRetry Stream(AFileName, fmOpenRead | fmShareDenyWrite);
    AddMessagesFromDic(Stream, Selected, OnlyTranslation, NoNew);
}

// Differs from AddMessagesFrom for known messages: the attributes are taken whole, including
// maMarked and maDeleted, and the sources are not merged. Replace overrides the protection of a
// finished translation.
void TQ7Msgs::AddMessages(const TQ7Msgs& Msgs, bool Replace)
{
    for (int I = 0; I < Msgs.Count(); ++I) {
        const TQ7Msg* Msg = Msgs.GetMessage(I);
        TQ7Msg* Found = FindMsg(Msg->Native(), false);
        if (!Found) {
            AddMessageFrom(*Msg, false, false);
            continue;
        }
        if (Replace || !Found->Attributes().Contains(maDone) || Msg->Attributes().Contains(maDone)) {
            Found->SetTranslate(Msg->Translate());
            Found->SetAttributes(Msg->Attributes());
            Found->SetFullMessage(Msg->FullMessage());
        }
    }
}

namespace {

// Whether Msg's translation should replace Found's.
bool BetterTranslation(const TQ7Msg& Msg, const TQ7Msg& Found)
{
    // Callers have already made sure that Msg is done. It wins over an unfinished translation, or
    // over one still to be confirmed when it is itself confirmed; if both are to be confirmed,
    // ours stays.
    const TMsgAttributes Theirs = Msg.Attributes();
    const TMsgAttributes Ours = Found.Attributes();
    return !Ours.Contains(maDone) || (Ours.Contains(maToConfirm) && !Theirs.Contains(maToConfirm));
}

} // namespace

// Returns the number of messages added or overwritten. Messages of the other catalog that are not
// done are passed over, so they are not added either.
int TQ7Msgs::MergeTranslations(const TQ7Msgs& Msgs)
{
    int Changed = 0;
    for (int I = 0; I < Msgs.Count(); ++I) {
        const TQ7Msg* Msg = Msgs.GetMessage(I);
        if (!Msg->Attributes().Contains(maDone))
            continue;
        TQ7Msg* Found = FindMsg(Trim(Msg->Native()), false);
        if (!Found) {
            TQ7Msg::CreateFromMsg(this, *Msg);
            ++Changed;
            continue;
        }
        if (!BetterTranslation(*Msg, *Found))
            continue;
        Found->SetTranslate(Msg->Translate());
        Found->SetAttributes(Msg->Attributes());
        ++Changed;
    }
    return Changed;
}

// Works like MergeTranslations but never adds a message, so the set of native texts stays the
// same.
int TQ7Msgs::UpdateTranslations(const TQ7Msgs& Msgs)
{
    int Changed = 0;
    for (int I = 0; I < Msgs.Count(); ++I) {
        const TQ7Msg* Msg = Msgs.GetMessage(I);
        if (!Msg->Attributes().Contains(maDone))
            continue;
        TQ7Msg* Found = FindMsg(Trim(Msg->Native()), false);
        if (!Found || !BetterTranslation(*Msg, *Found))
            continue;
        Found->SetTranslate(Msg->Translate());
        Found->SetAttributes(Msg->Attributes());
        ++Changed;
    }
    return Changed;
}

// Overwrites without asking which translation is better, even with one that is not done. Of the
// other's attributes only maDone and maToConfirm are taken, and the target loses its own except
// maItem, its lock included.
void TQ7Msgs::GetTranslationsFrom(const TQ7Msgs& Msgs)
{
    for (int I = 0; I < Msgs.Count(); ++I) {
        const TQ7Msg* Msg = Msgs.GetMessage(I);
        TQ7Msg* Found = FindMsg(Trim(Msg->Native()), false);
        if (!Found)
            continue;
        Found->SetTranslate(Msg->Translate());
        Found->SetAttributes(Msg->Attributes() * TMsgAttributes{maDone, maToConfirm});
    }
}

// Delta receives the messages missing from Compare and those translated differently there.
// Messages found only in Compare, and differences in attributes alone, are not reported.
void TQ7Msgs::GenerateDelta(const TQ7Msgs& Compare, TQ7Msgs& Delta) const
{
    for (int I = 0; I < Count(); ++I) {
        const TQ7Msg* Msg = GetMessage(I);
        const TQ7Msg* Other = Compare.FindMsg(Msg->Native(), false);
        if (!Other || Other->Translate() != Msg->Translate())
            Delta.AddMessageFrom(*Msg, false, false);
    }
}

void TQ7Msgs::TranslateItems()
{
    for (int I = 0; I < Count(); ++I) {
        TQ7Msg* Msg = GetMessage(I);
        if (!Msg->FAtts.Contains(maItem) || Msg->FAtts.Contains(maDone))
            continue;
        TStringList Lines;
        Lines.SetText(Msg->FullMessage());
        const int Line = Lines.IndexOf(Msg->Native());
        if (Line < 0)
            continue;
        // The whole text must itself be a finished message of this catalog; otherwise the item
        // waits for a later call.
        const TQ7Msg* Full = FindMsg(Msg->FullMessage(), false);
        if (!Full || !Full->Attributes().Contains(maDone))
            continue;
        TStringList Translated;
        Translated.SetText(Full->Translate());
        // The translation may have fewer lines than the original, and then there is no counterpart
        // to take.
        if (Line >= Translated.Count())
            continue;
        Msg->SetTranslate(Translated.Strings(Line));
        // The fields are written directly because the setters would refuse: SetFullMessage ignores
        // an empty value and SetAttributes keeps maItem.
        Msg->FFullMessage.clear();
        Msg->FAtts = Msg->FAtts - TMsgAttributes{maItem} + TMsgAttributes{maDone};
    }
}

void TQ7Msgs::PurgeMessagesWithoutSource()
{
    for (int I = Count() - 1; I >= 0; --I) {
        TQ7Msg* Msg = GetMessage(I);
        if (Msg->Sources()->Count() == 0)
            delete Msg;
    }
}

void TQ7Msgs::ResetTranslations()
{
    for (int I = 0; I < Count(); ++I)
        GetMessage(I)->ResetTranslation();
}

// Registers one occurrence of a text. A known message keeps its translation and just gains the
// source, if it is new; a given full message replaces the old one, an empty one leaves it.
TQ7Msg* TQ7Msgs::AddNativeMessage(std::string_view Native, std::string_view Project, std::string_view Source,
                                  std::string_view SourceType, std::string_view AFullMessage)
{
    TQ7Msg* Msg = FindMsg(Trim(Native), false);
    if (!Msg)
        Msg = TQ7Msg::CreateMsg(this, Native, {});
    Msg->Sources()->AddSource(Project, Source, SourceType);
    Msg->SetFullMessage(AFullMessage);
    return Msg;
}

// ---------------------------------------------------------------- TMessagesDataList

void TMessagesDataList::AddNative(std::int32_t Index, std::string_view Native, bool Search)
{
    // An empty text gets no entry, so a translation with the same index is later ignored by
    // ChangeTranslate.
    if (Native.empty())
        return;
    TMessageData* Entry = Search ? FindByIndex(Index) : nullptr;
    if (!Entry) {
        // Entries are allocated one by one, so pointers to them stay valid when the vector grows.
        FItems.push_back(std::make_unique<TMessageData>());
        Entry = FItems.back().get();
    }
    Entry->Index = Index;
    Entry->Native = Native;
}

void TMessagesDataList::ChangeTranslate(std::int32_t Index, std::string_view Translate)
{
    if (TMessageData* Entry = FindByIndex(Index))
        Entry->Translate = Translate;
}

// Searches from the front, so of several entries with the same index the first is found.
TMessageData* TMessagesDataList::FindByIndex(std::int32_t Index) const
{
    for (const auto& Entry : FItems)
        if (Entry->Index == Index)
            return Entry.get();
    return nullptr;
}

void TMessagesDataList::ExportToMsgs(TQ7Msgs& Msgs, bool MayAdd) const
{
    // One message without an owner serves for all entries, since AddMessageFrom copies what it
    // needs. Its maDone makes the imported translation replace an existing one, finished or not.
    TQ7Msg Scratch(nullptr);
    Scratch.SetAttributes({maDone, maImported});
    for (const auto& Entry : FItems) {
        // Only complete pairs are merged; a native text whose translation never arrived leaves the
        // catalog as it is.
        if (Trim(Entry->Native).empty() || Trim(Entry->Translate).empty())
            continue;
        Scratch.SetNative(Entry->Native);
        Scratch.SetTranslate(Entry->Translate);
        Msgs.AddMessageFrom(Scratch, false, !MayAdd);
    }
}
