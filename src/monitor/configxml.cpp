#include "configxml.h"
#include "utranslate.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"

#include "appfolder.h"

#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

TXmlConfig* GlbXmlConfig = nullptr;

namespace {

// Whether Path is Within or lies below it (names compared as keys are).
bool PathWithin(const std::vector<std::string>& Path, const std::vector<std::string>& Within)
{
    if (Path.size() < Within.size())
        return false;
    for (std::size_t I = 0; I < Within.size(); ++I)
        if (!SameText(Path[I], Within[I]))
            return false;
    return true;
}

// The largest settings file read again with its names escaped; the file
// holds addresses and a few profiles.
constexpr std::size_t MaxSettingsFileSize = 16 * 1024 * 1024;

bool IsAsciiText(std::string_view Text)
{
    for (char C : Text)
        if (static_cast<unsigned char>(C) >= 0x80)
            return false;
    return true;
}

// Element names. A key part with a character other than ASCII letters,
// digits, "_", "-" and "." (a profile named in another script) is stored
// with that character as "_x" + its code in hexadecimal + "_", so that the
// file reads the same in whatever encoding it declares; an "_" that would
// read as such an escape is escaped itself. Names made of those ASCII
// characters stay as they are.

bool IsNameStartChar(char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
}

bool IsNameChar(char C)
{
    return IsNameStartChar(C) || (C >= '0' && C <= '9') || C == '-' || C == '.';
}

bool IsHexDigit(char C)
{
    return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
}

// The length of the escape at Name[At], 0 when none starts there.
std::size_t EscapeLength(std::string_view Name, std::size_t At)
{
    if (Name.substr(At, 2) != "_x")
        return 0;
    std::size_t End = At + 2;
    while (End < Name.size() && End - At - 2 < 6 && IsHexDigit(Name[End]))
        ++End;
    return End > At + 2 && End < Name.size() && Name[End] == '_' ? End + 1 - At : 0;
}

void AppendEscape(std::string& Name, char32_t Code)
{
    Name += Format("_x%.4X_", {static_cast<int>(Code)});
}

// The element name of a key part. With AsciiKept, every ASCII character
// stays as it is (a name read from a file, which the parser took apart
// the same way).
std::string ElementName(std::string_view Part, bool AsciiKept = false)
{
    std::string Name;
    for (std::size_t At = 0; At < Part.size();) {
        const char C = Part[At];
        const bool Kept = C == '_' ? EscapeLength(Part, At) == 0
                                   : static_cast<unsigned char>(C) < 0x80 &&
                                         (AsciiKept || (At == 0 ? IsNameStartChar(C) : IsNameChar(C)));
        if (Kept) {
            Name += C;
            ++At;
            continue;
        }
        AppendEscape(Name, NextCodePoint(Part, At));
    }
    return Name;
}

// The key part an element name stands for.
std::string PartName(std::string_view Name)
{
    std::string Part;
    for (std::size_t At = 0; At < Name.size();) {
        const std::size_t Length = EscapeLength(Name, At);
        if (Length == 0) {
            Part += Name[At++];
            continue;
        }
        AppendCodePoint(Part, static_cast<char32_t>(std::stoul(std::string(Name.substr(At + 2, Length - 3)), nullptr, 16)));
        At += Length;
    }
    return Part;
}

// The text of a file whose element names hold characters beyond ASCII,
// with those names escaped: a file that an earlier version wrote with such
// names raw is found by the escaped names keys look for. Comments, sections and instructions are
// copied as they are. Empty when Bytes is not such a file.
std::string EscapedNamesText(const std::string& Bytes)
{
    const std::size_t Head = Bytes.find("?>");
    const std::string_view Declaration = std::string_view(Bytes).substr(0, Head == std::string::npos ? 0 : Head);
    const std::size_t Named = Declaration.find("encoding=");
    std::string Encoding;
    if (Named != std::string_view::npos && Named + 10 < Declaration.size()) {
        const char Quote = Declaration[Named + 9];
        const std::size_t End = Declaration.find(Quote, Named + 10);
        if (End != std::string_view::npos)
            Encoding = Declaration.substr(Named + 10, End - Named - 10);
    }
    std::string Text;
    if (IsLatin1EncodingName(Encoding))
        Text = TEncoding::Latin1().GetString(Bytes);
    else if (IsEightBitEncodingName(Encoding))
        Text = TEncoding::Default().GetString(Bytes);
    else if (IsValidUtf8(Bytes))
        Text = Bytes;
    else
        return {};
    std::string Result;
    bool Escaped = false;
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t Open = Text.find('<', At);
        if (Open == std::string::npos) {
            Result.append(Text, At);
            break;
        }
        Result.append(Text, At, Open - At);
        const std::string_view Rest = std::string_view(Text).substr(Open);
        std::string_view Close;
        if (Rest.starts_with("<!--"))
            Close = "-->";
        else if (Rest.starts_with("<![CDATA["))
            Close = "]]>";
        else if (Rest.starts_with("<?"))
            Close = "?>";
        else if (Rest.starts_with("<!"))
            Close = ">";
        if (!Close.empty()) {
            const std::size_t End = Text.find(Close, Open);
            const std::size_t Stop = End == std::string::npos ? Text.size() : End + Close.size();
            Result.append(Text, Open, Stop - Open);
            At = Stop;
            continue;
        }
        std::size_t Start = Open + 1;
        if (Start < Text.size() && Text[Start] == '/')
            ++Start;
        std::size_t End = Start;
        while (End < Text.size() && std::string_view(" \t\r\n/>").find(Text[End]) == std::string_view::npos)
            ++End;
        const std::string_view Name = std::string_view(Text).substr(Start, End - Start);
        Result.append(Text, Open, Start - Open);
        if (IsAsciiText(Name)) {
            Result += Name;
        } else {
            Result += ElementName(Name, /*AsciiKept=*/true);
            Escaped = true;
        }
        At = End;
    }
    return Escaped ? Result : std::string();
}

// Raises ESettingsFileDamaged when Document, loaded from Bytes, is less than
// the whole of them.
void CheckWhole(const TxmlDocument& Document, const std::string& Bytes)
{
    if (const TxmlItem* Open = UnclosedElement(Document))
        throw ESettingsFileDamaged(Format(TranslateString("il se termine à l'intérieur de <%s>"), {Open->QName()}));
    if (!Document.DocumentElement() && !TrimView(Bytes).empty())
        throw ESettingsFileDamaged(TranslateString("il se termine avant son élément racine"));
}

// Loads the settings file into Document, the raw names of an earlier
// version escaped; as it stands when it has none or does not load so.
// Raises when it does not load, ESettingsFileDamaged when it is cut or
// does not parse.
void LoadSettingsFile(TxmlDocument& Document, const std::string& FileName)
{
    std::string Bytes;
    ReadFileContent(FileName, Bytes, MaxSettingsFileSize);  // "" when unreadable or too large
    if (const std::string Text = EscapedNamesText(Bytes); !Text.empty()) {
        try {
            LoadfromString(Document, Text);
            CheckWhole(Document, Bytes);
            return;
        } catch (const ESettingsFileDamaged&) {
            throw;
        } catch (const std::exception&) {
            // Its own error, as the file stands, is the one to give.
        }
    }
    try {
        LoadfromFile(Document, FileName, /*CanLoadSecure=*/false);
    } catch (const std::exception&) {
        // Read, but no XML: damaged. Not read at all: left to the caller.
        if (Bytes.empty())
            throw;
        // The parser's own words, without the file's first bytes.
        const std::string_view Error = Document.ErrInfos();
        throw ESettingsFileDamaged(Error.substr(0, Error.find(" : first 100 bytes")));
    }
    CheckWhole(Document, Bytes);
}

std::string DamageMessage(const std::string& FileName, std::string_view Reason)
{
    return Format(TranslateString("Le fichier de paramètres « %s » est endommagé ou incomplet (%s) : il est gardé "
                                  "tel quel, et les paramètres ne sont pas enregistrés tant qu'il n'est pas réparé "
                                  "ou supprimé."),
                  {FileName, std::string(Reason)});
}

std::string StreamBytes(TMemoryStream& Stream)
{
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

// Whether Bytes, as Document was written, read back as Document: a name the
// declared encoding cannot hold is written as "?" and no longer parses, a
// value could come back changed.
bool ReadsBackAs(TxmlDocument& Document, TMemoryStream& Bytes)
{
    TxmlDocument Back(nullptr);
    try {
        Bytes.SetPosition(0);
        LoadfromStream(Back, Bytes, /*CanLoadSecure=*/false);
    } catch (const std::exception&) {
        return false;
    }
    return SaveToString(Back, {}) == SaveToString(Document, {});
}

// Document's bytes in its declared encoding, or in UTF-8 when that encoding
// cannot hold every name and value.
std::string EncodedDocument(TxmlDocument& Document)
{
    auto Written = SaveToStream(Document);
    if (ReadsBackAs(Document, *Written))
        return StreamBytes(*Written);
    Document.SetEncoding("utf-8");
    Written = SaveToStream(Document);
    return StreamBytes(*Written);
}

} // namespace

std::string GetMonitorSettingsFolder()
{
    const std::string Folder = UserTempFolder() + "Tarvel/";
    std::string Failed;
    // Only its user reads the login history.
    if (const int Error = ForceFolders(Folder, 0700, &Failed)) {
        // The step that failed may be a parent, refused where the folder
        // itself would only have been missing.
        std::string Reason = SysErrorMessage(Error);
        if (IncludeTrailingPathDelimiter(Failed) != Folder)
            Reason = Failed + ": " + Reason;
        throw EFCreateError(Format(TranslateString("Impossible de créer le dossier %s : %s"), {Folder, Reason}));
    }
    return Folder;
}

TXmlConfig::TXmlConfig() : FDocument(std::make_unique<TxmlDocument>(nullptr))
{
    FFileName = GetMonitorSettingsFolder() + "monitor.xml";
    // A file the program makes is written in UTF-8; a loaded one declares
    // its own encoding.
    FDocument->SetEncoding("utf-8");
    if (FileExists(FFileName)) {
        try {
            LoadSettingsFile(*FDocument, FFileName);
        } catch (const ESettingsFileDamaged& E) {
            // What was read serves until the file is whole again; no save
            // writes it over the file.
            FDamage = DamageMessage(FFileName, E.Message());
        } catch (const std::exception&) {
            // An unreadable file is replaced by the next save.
        }
    }
    CheckRoot();
}

TXmlConfig::~TXmlConfig() = default;

void TXmlConfig::CheckRoot()
{
    if (FRoot)
        return;
    FRoot = FDocument->Count() == 0 ? new TxmlItem(FDocument.get(), "root") : FDocument->Items(0);
    FActiveKey.clear();
    FActiveKeyRoot = FRoot;
}

void TXmlConfig::SetActiveKey(std::string_view Key)
{
    CheckRoot();
    if (Key == FActiveKey)
        return;
    FActiveKey.clear();
    FActiveKeyRoot = FRoot;
    std::size_t Start = 0;
    while (Start <= Key.size()) {
        std::size_t End = Key.find('\\', Start);
        if (End == std::string_view::npos)
            End = Key.size();
        const std::string_view Part = Key.substr(Start, End - Start);
        Start = End + 1;
        if (Part.empty())
            continue;
        // Itself when it bears the part's name, else its first child so
        // named (ASCII case ignored), else a new child.
        FActiveKeyRoot = FActiveKeyRoot->GetChildItem(ElementName(Part));
        FActiveKey += '\\';
        FActiveKey += Part;
    }
}

std::string TXmlConfig::LoadString(std::string_view key)
{
    SetActiveKey(key);
    return FActiveKeyRoot->Text();
}

void TXmlConfig::LoadStrings(std::string_view key, TStrings& iValues)
{
    SetActiveKey(key);
    iValues.SetText(FActiveKeyRoot->Text());
    // What the caller's list starts from, even when a save in between
    // brings in what another program wrote.
    const std::vector<std::string> Path = ActivePath();
    std::erase_if(FListsRead, [&](const TListRead& R) { return R.Path == Path; });
    FListsRead.push_back({Path, FActiveKeyRoot->Text()});
}

void TXmlConfig::SaveString(std::string_view key, std::string_view iValue)
{
    SetActiveKey(key);
    FActiveKeyRoot->SetText(iValue);
    Changed(/*Removed=*/false, std::string(iValue));
}

void TXmlConfig::SaveStrings(std::string_view key, const TStrings& iValues, int MaxLines, std::string_view Latest)
{
    SetActiveKey(key);
    // The list the caller changed: as it last read it, else as this object
    // holds it; this object's first change since the file was read counts.
    const std::vector<std::string> Path = ActivePath();
    const auto Read = std::find_if(FListsRead.begin(), FListsRead.end(), [&](const TListRead& R) { return R.Path == Path; });
    std::string Base = Read != FListsRead.end() ? Read->Text : FActiveKeyRoot->Text();
    std::string Text = iValues.Text();
    FActiveKeyRoot->SetText(Text);
    if (Read != FListsRead.end())
        Read->Text = Text;  // what a later change of the same list starts from
    Changed(/*Removed=*/false, std::move(Text));
    TChange& Last = FChanges.back();
    Last.List = true;
    Last.MaxLines = MaxLines;
    if (!Latest.empty() && iValues.Count() > 0 && SameText(iValues.Strings(0), Latest))
        Last.Latest = iValues.Strings(0);
    if (!Last.HasBase) {
        Last.HasBase = true;
        Last.Base = std::move(Base);
    }
}

void TXmlConfig::DeleteKey(std::string_view key)
{
    SetActiveKey(key);
    if (FActiveKeyRoot == FRoot)
        return;
    // Recorded even when this object never held the key: another program
    // may have saved it.
    Changed(/*Removed=*/true, {});
    TxmlItem* Gone = FActiveKeyRoot;
    FActiveKey.clear();
    FActiveKeyRoot = FRoot;
    Gone->Free();
}

void TXmlConfig::ReadSections(std::string_view iKey, TStrings& oList)
{
    CheckRoot();
    SetActiveKey(iKey);
    for (int I = 0; I < FActiveKeyRoot->Count(); ++I)
        oList.Add(PartName(FActiveKeyRoot->Items(I)->ItemName()));
}

std::vector<std::string> TXmlConfig::ActivePath() const
{
    std::vector<std::string> Path;
    for (const TxmlItem* Item = FActiveKeyRoot; Item && Item != FRoot; Item = Item->ItemParent())
        Path.push_back(Item->ItemName());
    return {Path.rbegin(), Path.rend()};
}

void TXmlConfig::Changed(bool Removed, std::string Value)
{
    std::vector<std::string> Path = ActivePath();
    // A later value of a key replaces the earlier one; a removal replaces
    // every change at the key or below it. A removal then a value stay both:
    // the value lands in a key emptied of what the file held.
    TChange Change;
    Change.Path = Path;
    Change.Removed = Removed;
    Change.Value = std::move(Value);
    std::erase_if(FChanges, [&](const TChange& C) {
        const bool Replaced =
            Removed ? PathWithin(C.Path, Path) : !C.Removed && C.Path.size() == Path.size() && PathWithin(C.Path, Path);
        if (Replaced && !Removed && C.HasBase) {
            Change.HasBase = true;
            Change.Base = C.Base;
        }
        return Replaced;
    });
    FChanges.push_back(std::move(Change));
}

std::unique_ptr<TxmlDocument> TXmlConfig::MergedDocument()
{
    // Gone or unreadable: this object's whole document, changes made,
    // replaces it; no key it holds is lost with the file. A damaged or cut
    // file holds keys that nothing here knows: it stays as it is.
    FDamage.clear();
    if (!FileExists(FFileName))
        return nullptr;
    auto Merged = std::make_unique<TxmlDocument>(nullptr);
    Merged->SetEncoding("utf-8");
    try {
        LoadSettingsFile(*Merged, FFileName);
    } catch (const ESettingsFileDamaged& E) {
        FDamage = DamageMessage(FFileName, E.Message());
        throw ESettingsFileDamaged(FDamage);
    } catch (const std::exception&) {
        return nullptr;
    }
    TxmlItem* Root = Merged->Count() == 0 ? new TxmlItem(Merged.get(), "root") : Merged->Items(0);
    for (const TChange& C : FChanges) {
        TxmlItem* Item = Root;
        bool Existed = true;
        for (const std::string& Name : C.Path) {
            TxmlItem* Found = Item->FindSelfItem(Name);
            Existed = Existed && Found;
            Item = C.Removed || Found ? Found : Item->GetChildItem(Name);
            if (!Item)
                break;
        }
        if (C.Removed) {
            if (Item && Item != Root)
                Item->Free();
        } else if (C.List && Existed) {
            Item->SetText(MergedLines(C, Item->Text()));
        } else {
            Item->SetText(C.Value);
        }
    }
    return Merged;
}

std::string TXmlConfig::MergedLines(const TChange& Change, const std::string& Theirs)
{
    // A list another program saved meets this one's: the entry this
    // program used last when it heads its list (it saves last, right after
    // using it, whether it was new or already first), then the entries this
    // program added, then those the other added, then the rest of this
    // program's in its order. An entry this program
    // removed stays out (a password-bearing
    // address cleaned from the history must not come back); one only the
    // other removed stays, as this program still offers it. Entries are
    // compared as the history compares addresses, letter case aside.
    // A file may hold many thousands of lines: each is looked up once, by
    // its letters in one case, never against every other line.
    TStringList Ours, File, Result;
    Ours.SetText(Change.Value);
    File.SetText(Theirs);
    std::unordered_set<std::string> Base, Added;
    {
        TStringList BaseLines;
        BaseLines.SetText(Change.Base);
        for (int I = 0; I < BaseLines.Count(); ++I)
            Base.insert(UpperCase(BaseLines.Strings(I)));
    }
    const auto InBase = [&](const std::string& Line) { return Base.contains(UpperCase(Line)); };
    const auto Add = [&](const std::string& Line) {
        if (Change.MaxLines != 0 && Result.Count() >= Change.MaxLines)
            return;
        if (Added.insert(UpperCase(Line)).second)
            Result.Add(Line);
    };
    if (!Change.Latest.empty())
        Add(Change.Latest);
    for (int I = 0; I < Ours.Count(); ++I)
        if (!InBase(Ours.Strings(I)))
            Add(Ours.Strings(I));
    for (int I = 0; I < File.Count(); ++I)
        if (!InBase(File.Strings(I)))
            Add(File.Strings(I));
    for (int I = 0; I < Ours.Count(); ++I)
        Add(Ours.Strings(I));
    return Result.Text();
}

void TXmlConfig::Adopt(std::unique_ptr<TxmlDocument> Document)
{
    FActiveKeyRoot = nullptr;
    FRoot = nullptr;
    FDocument = std::move(Document);
    CheckRoot();
}

void TXmlConfig::Save()
{
    // Another program saves under the same lock: its file is read whole,
    // and its keys are not lost to a copy read before it saved.
    TFileLock Lock(FFileName);
    if (!Lock.Locked())
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {FFileName, SysErrorMessage(Lock.Error())}));
    std::unique_ptr<TxmlDocument> Merged = MergedDocument();
    const std::string Bytes = EncodedDocument(Merged ? *Merged : *FDocument);
    if (const int Error = ReplaceFileContent(FFileName, Bytes))
        throw EFCreateError(Format("Cannot create file \"%s\". %s", {FFileName, SysErrorMessage(Error)}));
    FChanges.clear();
    if (Merged)
        Adopt(std::move(Merged));
}

namespace {

void InitializeConfigXml()
{
    GlbXmlConfig = new TXmlConfig;
}

void FinalizeConfigXml()
{
    delete std::exchange(GlbXmlConfig, nullptr);
}

} // namespace

const TUnit UnitConfigXml = {"configxml", &InitializeConfigXml, &FinalizeConfigXml};
