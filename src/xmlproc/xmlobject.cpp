/*
 * Builds, copies, loads and saves the model's objects as XML items, with their status history,
 * their notes and the collection that owns and indexes them by name. Loading goes from an element
 * name through a collection's mapper to a class, then through the class table to a new object that
 * reads its own item; saving walks the same tree the other way. Owners hear of changes through
 * Changed and Notify, and referers through UnLoaded. The class table must exist before anything is
 * registered or created, and design mode decides whether texts and history are read and whether
 * saving is allowed.
 */
#include "xmlobject.h"

#include "xmlobjecttag.h"

#include "uq7glb.h"

#include "xmlitem.h"

#include "utranslate.h"

#include "fileutil.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Null until InitializeXmlObject runs and again after FinalizeXmlObject. Lookups then find
// nothing, while a registration throws.
std::vector<TxmlObjectClassRec>* GlbXmlObjectClasses = nullptr;

// Each name's position is its TxmlAccess value: saving indexes by the value and loading casts the
// position back, so the order has to follow the enumeration. The two tables below work the same
// way for their types.
constexpr std::array<std::string_view, 4> AccessEnumNames = {"xmlPublic", "xmlProtected", "xmlPrivate",
                                                             "xmlPublished"};
constexpr std::array<std::string_view, 2> SecureOptionNames = {"soSecure", "soSealed"};
constexpr std::array<std::string_view, 4> StatusTypeNames = {"xmlstModele", "xmlstCode", "xmlstTest", "xmlstDoc"};

// The first argument of every Notify a notes collection sends to its owner; the action (2 added, 3
// removed, 4 loaded, 5 unloaded) follows it.
constexpr int DocumentsEvent = 19;

std::string CurrentUserName()
{
    return GlbUserContexts ? GlbUserContexts->CurrentUserName() : std::string();
}

bool DesignMode()
{
    // With no user contexts the answer is true, so texts are read and saving is allowed.
    return !GlbUserContexts || GlbUserContexts->DesignMode();
}

// The first element named Name, depth-first from Root (itself included),
// without entering Skip.
TxmlItem* FindItemOutside(TxmlItem* Root, std::string_view Name, const TxmlItem* Skip)
{
    // Tested before the name, so Skip is not returned even when it bears the name looked for. A
    // null Skip leaves out nothing.
    if (Root == Skip)
        return nullptr;
    if (SameText(Root->ItemName(), Name))
        return Root;
    for (int I = 0; I < Root->Count(); ++I)
        if (TxmlItem* Found = FindItemOutside(Root->getItems(I), Name, Skip))
            return Found;
    return nullptr;
}

// A child holding the trimmed text, when its plain form is not empty.
void AddTextChild(TxmlItem* Item, std::string_view Name, std::string_view Text)
{
    const std::string Trimmed = Trim(Text);
    // Emptiness is judged on the plain text, because RTF with nothing visible in it still has a
    // long source. What is stored is the trimmed source, markup included.
    if (Trim(ExtractRtfText(Trimmed)).empty())
        return;
    auto* Child = new TxmlItem(Item, Name);
    Child->SetText(Trimmed);
}

// Removes every "\r\n" written as four characters, letter case ignored.
std::string RemoveEscapedLineBreaks(std::string S)
{
    for (std::size_t At = 0; (At = S.find('\\', At)) != std::string::npos;) {
        const bool Escaped = At + 3 < S.size() && (S[At + 1] == 'r' || S[At + 1] == 'R') && S[At + 2] == '\\' &&
                             (S[At + 3] == 'n' || S[At + 3] == 'N');
        // After an erase At stays put, since the text that closed up may start with another
        // sequence: two in a row between "a" and "b" leave "ab".
        if (Escaped)
            S.erase(At, 4);
        else
            ++At;
    }
    return S;
}

} // namespace

// ---------------------------------------------------------------- the class table

void RegisterXmlObjectClass(const TxmlObjectClassRec& Rec)
{
    if (!GlbXmlObjectClasses)
        throw Exception("The model-object classes are not initialized");
    for (TxmlObjectClassRec& Existing : *GlbXmlObjectClasses) {
        if (Existing.Class == Rec.Class) {
            // Registering a class again overwrites its record in place, so the table holds one
            // record per class.
            Existing = Rec;
            return;
        }
    }
    GlbXmlObjectClasses->push_back(Rec);
}

const TxmlObjectClassRec* FindXmlObjectClass(TxmlObjectClass Class)
{
    if (!GlbXmlObjectClasses || !Class)
        return nullptr;
    // The match is on the exact class; a base class's record does not serve a derived one. The
    // result points into the vector, so a registration that grows the table can invalidate it.
    for (const TxmlObjectClassRec& Rec : *GlbXmlObjectClasses)
        if (Rec.Class == Class)
            return &Rec;
    return nullptr;
}

TxmlObject* CreateXmlObject(TxmlObjectClass Class, TObject* iOwner, std::string_view iName)
{
    const TxmlObjectClassRec* Rec = FindXmlObjectClass(Class);
    if (!Rec || !Rec->CreateNamed)
        throw EInvalidCast("Invalid class typecast");
    // Held by a unique_ptr so that an exception from OwnerSet frees the object; the caller owns
    // what is returned.
    std::unique_ptr<TxmlObject> Object(Rec->CreateNamed(iOwner, iName));
    Object->OwnerSet(iOwner);
    return Object.release();
}

TxmlObject* CreateXmlObject(TxmlObjectClass Class, TObject* iOwner, TxmlItem* iXMLItem)
{
    std::unique_ptr<TxmlObject> Object(CreateXmlObject(Class, iOwner, std::string_view()));
    // The object starts with an empty name and takes its real one from the item here.
    Object->LoadFromXML(iXMLItem);
    return Object.release();
}

// ---------------------------------------------------------------- status

TxmlStatus::TxmlStatus(TxmlItem* iXMLItem) : FDate(Now())
{
    if (!iXMLItem)
        return;
    FName = iXMLItem->getAttValue("Nom");
    FAuthor = iXMLItem->getAttValue("Auteur");
    TDateTime Parsed = 0;
    // A missing or unreadable date leaves the current time set by the initializer.
    if (TryStrToDateTime(iXMLItem->getAttValue("Date"), Parsed))
        FDate = Parsed;
    const std::string Type = iXMLItem->getAttValue("Type");
    // An unknown type name matches nothing and leaves FType at its default.
    for (std::size_t I = 0; I < StatusTypeNames.size(); ++I)
        if (SameText(StatusTypeNames[I], Type))
            FType = static_cast<TxmlStatusType>(I);
    fComment = iXMLItem->Text();
}

TxmlStatus::TxmlStatus(const TxmlStatus* iStatus)
{
    if (!iStatus)
        return;
    FName = iStatus->FName;
    FAuthor = iStatus->FAuthor;
    FDate = iStatus->FDate;
    FType = iStatus->FType;
    fComment = iStatus->fComment;
}

TxmlItem* TxmlStatus::SaveToXML(TxmlItem* iRoot) const
{
    auto* Item = new TxmlItem(iRoot, "Statut");
    if (!FName.empty())
        Item->AddAttribute("Nom", FName);
    Item->AddAttribute("Type", std::string(StatusTypeNames[FType]));
    Item->AddAttribute("Date", DateTimeToStr(FDate));
    Item->AddAttribute("Auteur", FAuthor);
    Item->SetText(fComment);
    return Item;
}

bool TxmlStatus::SameAs(const TxmlStatus* st) const
{
    // The date is left out: two entries that differ only in when they were made count as the same.
    return st && st->FName == FName && st->FType == FType && st->FAuthor == FAuthor && st->fComment == fComment;
}

void TxmlObjectRef::ObjectUnLoaded(TxmlObject*) {}

// ---------------------------------------------------------------- model objects

constinit const TClassInfo TxmlObject::ClassInfo = MakeClassInfo<TxmlObject>("TxmlObject", &TDsgnObject::ClassInfo);
constinit const TClassInfo TDocumentInfo::ClassInfo =
    MakeClassInfo<TDocumentInfo>("TDocumentInfo", &TxmlObject::ClassInfo);
constinit const TClassInfo TDocumentFileInfo::ClassInfo =
    MakeClassInfo<TDocumentFileInfo>("TDocumentFileInfo", &TDocumentInfo::ClassInfo);

TxmlObject::TxmlObject(TObject* iOwner, std::string_view iName) : TDsgnObject(nullptr), fOwner(iOwner), fName(iName)
{
}

TxmlObject::~TxmlObject()
{
    // Sent first, while the lists released below still exist.
    Notify(2, 0, nullptr);
    // Freed by someone other than its collection: the entry must not outlive it.
    if (fCollection)
        fCollection->Forget(this);
    fStatus.reset();
    fRunTimeUsedBy.reset();
    fRunTimeUse.reset();
    // Frees the notes too. The collection's Clear resets each note's fCollection before deleting
    // it, so no note calls back into Forget.
    fDocuments.reset();
    fRefererList.reset();
    fTag.reset();
}

void TxmlObject::Assign(const TPersistent* Source)
{
    const auto* S = dynamic_cast<const TxmlObject*>(Source);
    if (!S) {
        TDsgnObject::Assign(Source);
        return;
    }
    if (S == this)
        return;
    // The copies are made before this object's lists go: the source may be
    // one of its own notes, or hold them.
    std::unique_ptr<std::vector<std::unique_ptr<TxmlStatus>>> Status;
    for (int I = 0; I < S->StatusCount(); ++I) {
        if (!Status)
            Status = std::make_unique<std::vector<std::unique_ptr<TxmlStatus>>>();
        Status->push_back(std::make_unique<TxmlStatus>(S->getStatus(I)));
    }
    std::unique_ptr<TxmlObjects> Documents;
    if (S->DocumentCount() > 0) {
        // Adding the copies notifies this object while fDocuments still holds the old notes; the
        // new collection is put in place only at the end.
        Documents = NewDocuments();
        Documents->Assign(this, *S->fDocuments);
    }
    // Goes through the setter so that a collection holding this object renames its entry. The
    // fields after it are written directly and raise no Changed.
    SetDisplayName(S->fName);
    fAccess = S->fAccess;
    fDescription = S->fDescription;
    fDocumentation = S->fDocumentation;
    fAuthor = S->fAuthor;
    fDateModif = S->fDateModif;
    fPublished = S->fPublished;
    fSecureOptions = S->fSecureOptions;
    fStatus = std::move(Status);
    // Replacing the notes may free S itself, so every read of S has to stay above this line. A
    // source without notes or history leaves this object without them too.
    fDocuments = std::move(Documents);
}

TxmlObject* TxmlObject::Parent() const
{
    // Null when the owner is absent or not a TxmlObject, which is what ends the upward walks of
    // Changed and CanChange.
    return dynamic_cast<TxmlObject*>(fOwner);
}

void TxmlObject::ChangeOwner(TObject* iOwner)
{
    // Referers are told while the old owner is still in place, and Loaded runs under the new one.
    // Membership in a collection is not touched: fCollection stays as it was.
    UnLoaded();
    fOwner = iOwner;
    Loaded();
}

void TxmlObject::Loaded() {}

void TxmlObject::UnLoaded()
{
    if (!fRefererList)
        return;
    // Backwards, so that a referer removing itself shifts only entries already told. With A, B, C,
    // if C removes both itself and B, index 1 is out of range and skipped, and A is still told.
    for (std::size_t I = fRefererList->size(); I-- > 0;) {
        // A referer may unregister itself while told.
        if (I < fRefererList->size())
            (*fRefererList)[I]->ObjectUnLoaded(this);
    }
}

void TxmlObject::AddUnLoadNotification(TxmlObjectRef* iRef)
{
    if (!fRefererList)
        fRefererList = std::make_unique<std::vector<TxmlObjectRef*>>();
    // The pointer is not owned, so a referer must unregister before it dies. Duplicates are kept:
    // one added twice is told twice and needs two removals, as each removal erases one entry.
    fRefererList->push_back(iRef);
}

void TxmlObject::RemoveUnLoadNotification(TxmlObjectRef* iRef)
{
    if (!fRefererList)
        return;
    auto It = std::find(fRefererList->begin(), fRefererList->end(), iRef);
    if (It != fRefererList->end())
        fRefererList->erase(It);
}

void TxmlObject::Changed()
{
    if (TxmlObject* Owner = Parent())
        Owner->Changed();
}

void TxmlObject::SetDisplayName(std::string_view Value)
{
    if (Value == fName)
        return;
    // Before fName changes, because the collection finds the entry by the name the object still
    // has.
    if (fCollection)
        fCollection->RenameItem(this, Value);
    fName = Value;
    Changed();
    Notify(4, 0, nullptr);
    OnNameChange(this);
}

std::string TxmlObject::DisplayName() const
{
    return fName;
}

std::string TxmlObject::FullName() const
{
    return fName;
}

std::string TxmlObject::GetPathName() const
{
    return fName;
}

void TxmlObject::SetAccess(TxmlAccess Value)
{
    if (Value == fAccess)
        return;
    fAccess = Value;
    Changed();
}

void TxmlObject::SetisPublished(bool Value)
{
    if (Value == fPublished)
        return;
    fPublished = Value;
    Changed();
}

TSecureOptions TxmlObject::SecureOptions() const
{
    return fSecureOptions;
}

void TxmlObject::SetSecureOptions(TSecureOptions Value)
{
    fSecureOptions = Value;
}

bool TxmlObject::IsSecureOption(int Index) const
{
    return SecureOptions().Contains(static_cast<TSecureOption>(Index));
}

void TxmlObject::SetSecureOption(int Index, bool Value)
{
    TSecureOptions Options = SecureOptions();
    if (Value)
        Options.Include(static_cast<TSecureOption>(Index));
    else
        Options.Exclude(static_cast<TSecureOption>(Index));
    SetSecureOptions(Options);
}

std::string TxmlObject::sSecureOptions() const
{
    std::string Text;
    const TSecureOptions Options = SecureOptions();
    for (std::size_t I = 0; I < SecureOptionNames.size(); ++I) {
        if (!Options.Contains(static_cast<TSecureOption>(I)))
            continue;
        if (!Text.empty())
            Text += ',';
        // Names come out in table order whatever the order they were set in; both options give
        // "soSecure,soSealed", the form SetsSecureOptions reads.
        Text += SecureOptionNames[I];
    }
    return Text;
}

void TxmlObject::SetsSecureOptions(std::string_view Value)
{
    TSecureOptions Options;
    std::size_t Start = 0;
    // Start passes the size once the last member is read: for "soSecure,soSealed", 17 characters,
    // it goes 0, 9, 18. Unknown members are ignored, and the set is built afresh, so an empty text
    // clears the options.
    while (Start <= Value.size()) {
        std::size_t End = Value.find(',', Start);
        if (End == std::string_view::npos)
            End = Value.size();
        const std::string Member = Trim(Value.substr(Start, End - Start));
        for (std::size_t I = 0; I < SecureOptionNames.size(); ++I)
            if (SameText(Member, SecureOptionNames[I]))
                Options.Include(static_cast<TSecureOption>(I));
        Start = End + 1;
    }
    SetSecureOptions(Options);
}

void TxmlObject::RecordDocumentation(std::string& Field, std::string_view Value)
{
    // Setting the same text again must not add a history entry. LoadFromXML writes the fields
    // directly and so records nothing either.
    if (Value == Field)
        return;
    Field = Value;
    // Eight characters, the length by which DateModifAsDateTime recognizes a two-digit year.
    fDateModif = FormatDateTime("dd/mm/yy", Date());
    fAuthor = CurrentUserName();
    TxmlStatus* Status = AddStatus();
    Status->SetName("Modification");
    Status->SetStatusType(xmlstDoc);
}

void TxmlObject::SetDescription(std::string_view Value)
{
    RecordDocumentation(fDescription, Value);
}

void TxmlObject::SetDocumentation(std::string_view Value)
{
    RecordDocumentation(fDocumentation, Value);
}

std::string TxmlObject::DescriptionAsText() const
{
    // The escaped breaks are looked for in the plain text, after the RTF is gone; the outer Trim
    // then takes off blanks their removal leaves at the ends.
    return Trim(RemoveEscapedLineBreaks(ExtractRtfText(Trim(fDescription))));
}

std::string TxmlObject::DocumentationAsText() const
{
    std::string Text = ExtractRtfText(Trim(fDocumentation));
    // Tested on the extracted text, so a documentation made of markup alone falls back to the
    // description.
    if (Text.empty())
        return DescriptionAsText();
    return Text;
}

TDateTime TxmlObject::DateModifAsDateTime() const
{
    if (fDateModif.empty())
        return 0;
    try {
        // "05/03/24" has 8 characters and is read with a two-digit year, "05/03/2024" has 10 and
        // is read with four. Text that does not parse gives 0, the same as no date.
        return StrToDateFmt(fDateModif.size() == 8 ? "dd/mm/yy" : "dd/mm/yyyy", fDateModif);
    } catch (const Exception&) {
        return 0;
    }
}

bool TxmlObject::CanChange() const
{
    // The question climbs to the topmost TxmlObject of the owner chain, whose answer here is yes.
    if (TxmlObject* Owner = Parent())
        return Owner->CanChange();
    return true;
}

void TxmlObject::SetTag(TxmlObjectTag* Value)
{
    // Resetting a unique_ptr to the pointer it already holds would free the tag and keep a
    // dangling pointer. The object owns the tag it is given and frees the one it replaces.
    if (Value == fTag.get())
        return;
    fTag.reset(Value);
    if (Value)
        Value->SetSource(this);
}

int TxmlObject::StatusCount() const
{
    return fStatus ? static_cast<int>(fStatus->size()) : 0;
}

TxmlStatus* TxmlObject::getStatus(int Index) const
{
    if (Index < 0 || Index >= StatusCount())
        return nullptr;
    return (*fStatus)[static_cast<std::size_t>(Index)].get();
}

TxmlStatus* TxmlObject::AddStatus()
{
    if (!fStatus)
        fStatus = std::make_unique<std::vector<std::unique_ptr<TxmlStatus>>>();
    auto Status = std::make_unique<TxmlStatus>();
    Status->SetisNew(true);
    Status->SetDate(Now());
    Status->SetAuthor(CurrentUserName());
    fStatus->push_back(std::move(Status));
    // Still owned by fStatus. The vector holds pointers, so the entry does not move when more are
    // added, but it goes when Assign or LoadFromXML replaces the history.
    return fStatus->back().get();
}

TxmlObjects& TxmlObject::EnsureDocuments()
{
    if (!fDocuments)
        fDocuments = NewDocuments();
    return *fDocuments;
}

std::unique_ptr<TxmlObjects> TxmlObject::NewDocuments()
{
    // Apart from EnsureDocuments so that Assign can fill a new collection beside the current one.
    // The element name must be the one TDocumentInfo::ItemSaved writes, or saved notes are not
    // found on loading.
    auto Documents = std::make_unique<TxmlObjects>(this, DocumentsEvent, "Document", &TDocumentInfo::ClassInfo);
    RegisterDocumentClasses(Documents.get());
    return Documents;
}

void TxmlObject::RegisterDocumentClasses(TxmlObjects* Collection)
{
    Collection->ClassMapper().Add("DocumentFichier", &TDocumentFileInfo::ClassInfo);
}

int TxmlObject::DocumentCount() const
{
    return fDocuments ? fDocuments->Count() : 0;
}

TxmlObject* TxmlObject::getDocument(int Index) const
{
    if (Index < 0 || Index >= DocumentCount())
        return nullptr;
    return fDocuments->getItem(Index);
}

TxmlObject* TxmlObject::FindDocument(std::string_view iName) const
{
    return fDocuments ? fDocuments->Find(iName) : nullptr;
}

void TxmlObject::AddDocument(TxmlObject* di)
{
    if (!di)
        return;
    TxmlObject* Existing = FindDocument(di->Name());
    // Removing a note held already would free the very object being added.
    if (Existing == di)
        return;
    if (Existing)
        RmvDocument(Existing);
    // The collection is asked for only now, because removing the last note above frees it and
    // resets fDocuments. From here the collection owns di.
    EnsureDocuments().Add(di);
}

TxmlObject* TxmlObject::AddDocument(std::string_view iName, std::string_view iDescription)
{
    // A note of that name is returned as it is, and iDescription is ignored; the overload taking
    // an object replaces the note instead.
    if (TxmlObject* Existing = FindDocument(iName))
        return Existing;
    std::unique_ptr<TxmlObject> Note(CreateXmlObject(&TDocumentInfo::ClassInfo, this, iName));
    Note->SetDescription(iDescription);
    EnsureDocuments().Add(Note.get());
    return Note.release();
}

void TxmlObject::RmvDocument(TxmlObject* di)
{
    if (!fDocuments || !di)
        return;
    // Frees the note when it is held here and does nothing otherwise. An emptied collection is
    // dropped, so that a null fDocuments stands for no notes.
    fDocuments->Remove(di);
    if (fDocuments->Count() == 0)
        fDocuments.reset();
}

void TxmlObject::RmvDocument(std::string_view iName)
{
    RmvDocument(FindDocument(iName));
}

int TxmlObject::RunTimeUsedByCount() const
{
    return fRunTimeUsedBy ? fRunTimeUsedBy->Count() : 0;
}

int TxmlObject::RunTimeUseCount() const
{
    return fRunTimeUse ? fRunTimeUse->Count() : 0;
}

std::string TxmlObject::getUsedBy(int Index) const
{
    return Index >= 0 && Index < RunTimeUsedByCount() ? fRunTimeUsedBy->Strings(Index) : std::string();
}

std::string TxmlObject::getUse(int Index) const
{
    return Index >= 0 && Index < RunTimeUseCount() ? fRunTimeUse->Strings(Index) : std::string();
}

void TxmlObject::ClearRunTimeInformations()
{
    fRunTimeUsedBy.reset();
    fRunTimeUse.reset();
}

namespace {

void AddOnce(std::unique_ptr<TStringList>& List, std::string_view Info)
{
    if (!List)
        List = std::make_unique<TStringList>();
    // Letter case is ignored and the first spelling is kept.
    for (int I = 0; I < List->Count(); ++I)
        if (AnsiSameText(List->Strings(I), Info))
            return;
    List->Add(Info);
}

} // namespace

void TxmlObject::AddRunTimeUsedBy(std::string_view iInfo)
{
    AddOnce(fRunTimeUsedBy, iInfo);
}

void TxmlObject::AddRunTimeUse(std::string_view iInfo)
{
    AddOnce(fRunTimeUse, iInfo);
}

std::string TxmlObject::getXSLName() const
{
    return LowerCase(ClassName());
}

std::string TxmlObject::xmlElementName() const
{
    return "xmlObject";
}

void TxmlObject::LoadFromXML(TxmlItem* iXMLItem)
{
    if (!iXMLItem)
        return;
    SetDisplayName(iXMLItem->getAttValue("Nom"));
    // A missing attribute or an unknown name leaves fAccess unchanged. CreateXMLItem leaves the
    // attribute out for xmlPublic.
    if (iXMLItem->getAttByName("Niveau")) {
        const std::string Value = iXMLItem->getAttValue("Niveau");
        for (std::size_t I = 0; I < AccessEnumNames.size(); ++I)
            if (SameText(AccessEnumNames[I], Value))
                fAccess = static_cast<TxmlAccess>(I);
    }
    SetsSecureOptions(iXMLItem->getAttValue("Secure"));
    // Presence alone counts, whatever the value; saving writes the attribute only for a published
    // object.
    fPublished = iXMLItem->getAttByName("Publie") != nullptr;

    TxmlItem* Notes = iXMLItem->FindSelfItem("notes");
    if (DesignMode()) {
        // The object's own texts come before its notes; a note's texts stay
        // the note's.
        const TxmlItem* Skip = Notes == iXMLItem ? nullptr : Notes;
        // Skip is null when the item is itself the notes element, since the search would otherwise
        // stop at its root. A missing text element empties the field.
        const TxmlItem* Description = FindItemOutside(iXMLItem, "Description", Skip);
        fDescription = Description ? Description->Text() : std::string();
        const TxmlItem* Documentation = FindItemOutside(iXMLItem, "Documentation", Skip);
        fDocumentation = Documentation ? Documentation->Text() : std::string();
        fAuthor = iXMLItem->getAttValue("Auteur");
        fDateModif = iXMLItem->getAttValue("Date");
        // An existing history is replaced only when the element is there; an element without
        // children leaves none.
        if (TxmlItem* History = FindItemOutside(iXMLItem, "Statuts", Skip)) {
            fStatus.reset();
            for (int I = 0; I < History->Count(); ++I) {
                if (!fStatus)
                    fStatus = std::make_unique<std::vector<std::unique_ptr<TxmlStatus>>>();
                fStatus->push_back(std::make_unique<TxmlStatus>(History->getItems(I)));
            }
        }
    }
    // Read in any mode. The collection clears itself first, so loading twice does not double the
    // notes; without a notes element the notes already held stay.
    if (Notes)
        EnsureDocuments().LoadFromXMLItem(this, Notes);
}

TxmlItem* TxmlObject::CreateXMLItem(TComponent* iRoot)
{
    // Outside design mode LoadFromXML skips the texts and the history, so an object saved then
    // would be written without them.
    if (!DesignMode())
        throw Exception(TranslateString("Impossible de sauvegarder dans ce mode d'exécution : "
                                        "vous n'avez pas le droit de conception du modèle."));
    auto* Item = new TxmlItem(iRoot, xmlElementName());
    if (!fName.empty())
        Item->AddAttribute("Nom", fName);
    if (fAccess != xmlPublic)
        Item->AddAttribute("Niveau", std::string(AccessEnumNames[fAccess]));
    if (!fDateModif.empty())
        Item->AddAttribute("Date", fDateModif);
    if (!fAuthor.empty())
        Item->AddAttribute("Auteur", fAuthor);
    if (fPublished)
        Item->AddAttribute("Publie", std::string("1"));
    const std::string Secure = sSecureOptions();
    if (!Secure.empty())
        Item->AddAttribute("Secure", Secure);
    AddTextChild(Item, "Description", fDescription);
    AddTextChild(Item, "Documentation", fDocumentation);
    // The history, so that a load and a save keep what LoadFromXML reads.
    if (StatusCount() > 0) {
        auto* History = new TxmlItem(Item, "Statuts");
        for (const auto& Status : *fStatus)
            Status->SaveToXML(History);
    }
    if (DocumentCount() > 0)
        fDocuments->SaveToXMLItem(new TxmlItem(Item, "notes"));
    // Comes last, on a complete item: the notes rename their element here, from "xmlObject" to the
    // name their collection's mapper looks for.
    ItemSaved(Item);
    return Item;
}

void TxmlObject::TagSaved(TComponent*) {}
void TxmlObject::TagLoaded(TxmlItem*) {}
void TxmlObject::ItemSaved(TxmlItem*) {}
void TxmlObject::OwnerSet(TObject*) {}

// ---------------------------------------------------------------- notes

void TDocumentInfo::ItemSaved(TxmlItem* Item)
{
    Item->SetItemName("Document");
}

TxmlObject* TDocumentInfo::FindParentDocument(std::string_view iName) const
{
    TxmlObject* Owner = Parent();
    // Searches the notes of the owner, so this note and its siblings, not its own notes.
    return Owner ? Owner->FindDocument(iName) : nullptr;
}

void TDocumentFileInfo::Assign(const TPersistent* Source)
{
    // Read first: the source may be one of this note's own notes, freed by
    // the base's assignment.
    const auto* S = dynamic_cast<const TDocumentFileInfo*>(Source);
    // A source that is not a file note has no file name to give, so the current one is kept.
    const std::string FileName = S ? S->fFileName : fFileName;
    TDocumentInfo::Assign(Source);
    fFileName = FileName;
}

void TDocumentFileInfo::ItemSaved(TxmlItem* Item)
{
    // Must match the name given to the mapper in RegisterDocumentClasses, or the note is not read
    // back as a file note.
    Item->SetItemName("DocumentFichier");
    auto* Value = new TxmlItem(Item, "Valeur");
    Value->SetText(fFileName);
}

void TDocumentFileInfo::LoadFromXML(TxmlItem* iXMLItem)
{
    TDocumentInfo::LoadFromXML(iXMLItem);
    // Taken as stored, without the expansion or the Changed of SetFileName.
    if (iXMLItem)
        fFileName = iXMLItem->getItemsText("Valeur");
}

void TDocumentFileInfo::SetFileName(std::string_view Value)
{
    // Linux has no mapped network drives: the full path is the whole story.
    const std::string Expanded = Value.empty() ? std::string() : ExpandFileName(Value);
    // Compared after expansion, so another spelling that expands to the same path is no change. An
    // empty name stays empty and is not expanded.
    if (Expanded == fFileName)
        return;
    fFileName = Expanded;
    Changed();
}

// ---------------------------------------------------------------- collections

void TxmlObjectClassMapperList::Add(std::string_view iItemName, TxmlObjectClass iItemClass)
{
    // Element names should stay distinct: Find takes the latest entry for a name, but
    // LoadFromXMLItem walks all entries and would load the same children once for each.
    FItems.push_back(std::make_unique<TxmlObjectClassMapper>(iItemName, iItemClass));
}

TxmlObjectClass TxmlObjectClassMapperList::Find(std::string_view iItemName) const
{
    for (std::size_t I = FItems.size(); I-- > 0;)
        if (SameText(FItems[I]->ItemName(), iItemName))
            return FItems[I]->ItemClass();
    return nullptr;
}

TxmlObjects::TxmlObjects(TDsgnObject* aOwner, int iDsgnEvent, std::string_view iItemName,
                         TxmlObjectClass iItemClass)
    : FOwner(aOwner), FDsgnEvent(iDsgnEvent), fMapper(std::make_unique<TxmlObjectClassMapperList>())
{
    fMapper->Add(iItemName, iItemClass);
}

TxmlObjects::~TxmlObjects()
{
    Clear();
}

TxmlObject* TxmlObjects::getItem(int Index) const
{
    // The unchecked cast relies on the list holding TxmlObjects, which is what Add stores.
    return static_cast<TxmlObject*>(Objects(Index));
}

TxmlObject* TxmlObjects::Find(std::string_view iName) const
{
    int Index = -1;
    if (!TStringListCmpText::Find(iName, Index))
        return nullptr;
    return getItem(Index);
}

void TxmlObjects::NotifyOwner(int iAction, TObject* iObject)
{
    if (FOwner)
        FOwner->Notify(FDsgnEvent, iAction, iObject);
}

int TxmlObjects::Add(TxmlObject* iXMLObject)
{
    if (iXMLObject->Name().empty()) {
        // An unnamed object gets the lowest free number: with "1" and "3" held, it becomes "2".
        int Number = 1;
        while (IndexOf(std::to_string(Number)) >= 0)
            ++Number;
        iXMLObject->SetName(std::to_string(Number));
    }
    const int Index = AddObject(iXMLObject->Name(), iXMLObject);
    // Set before the owner is told: if that throws and the caller frees the object, its destructor
    // finds the collection and takes the entry out.
    iXMLObject->fCollection = this;
    NotifyOwner(2, iXMLObject);
    return Index;
}

int TxmlObjects::IndexOfItem(const TxmlObject* iXMLObject) const
{
    int Index = -1;
    // The entry found by name must be this very object; otherwise removing or renaming an object
    // not held here would hit a namesake.
    if (!iXMLObject || !TStringListCmpText::Find(iXMLObject->Name(), Index) || getItem(Index) != iXMLObject)
        return -1;
    return Index;
}

void TxmlObjects::Remove(TxmlObject* iXMLObject)
{
    const int Index = IndexOfItem(iXMLObject);
    if (Index < 0)
        return;
    // The entry goes and fCollection is reset first, so the destructor has nothing to forget. The
    // owner and then the referers are told while the object still exists, and it is deleted last.
    Delete(Index);
    iXMLObject->fCollection = nullptr;
    NotifyOwner(3, iXMLObject);
    iXMLObject->UnLoaded();
    delete iXMLObject;
}

void TxmlObjects::RenameItem(TxmlObject* iXMLObject, std::string_view NewName)
{
    const int Index = IndexOfItem(iXMLObject);
    if (Index < 0)
        return;
    const std::string OldName = iXMLObject->Name();
    // Changes the list's entry only; SetDisplayName sets the object's own name afterwards.
    Rename(OldName, NewName);
}

void TxmlObjects::Forget(TxmlObject* iXMLObject)
{
    const int Index = IndexOfItem(iXMLObject);
    // Called from the object's destructor, so it neither deletes the object nor tells the owner.
    if (Index >= 0)
        Delete(Index);
    iXMLObject->fCollection = nullptr;
}

void TxmlObjects::Clear()
{
    std::vector<TxmlObject*> Objects;
    for (int I = 0; I < Count(); ++I) {
        // The pointers are set aside and the list emptied before any delete, so no destructor
        // meets a half-cleared list. Neither NotifyOwner nor UnLoaded is called here.
        Objects.push_back(getItem(I));
        Objects.back()->fCollection = nullptr;
    }
    TStringListCmpText::Clear();
    for (TxmlObject* Object : Objects)
        delete Object;
}

void TxmlObjects::Loaded()
{
    // Objects first, then the owner; UnLoaded goes the other way round, so the owner hears of it
    // before the objects do.
    for (int I = 0; I < Count(); ++I)
        getItem(I)->Loaded();
    NotifyOwner(4, nullptr);
}

void TxmlObjects::UnLoaded()
{
    NotifyOwner(5, nullptr);
    for (int I = 0; I < Count(); ++I)
        getItem(I)->UnLoaded();
}

void TxmlObjects::Assign(TObject* iOwner, const TxmlObjects& Source)
{
    // Clear would otherwise destroy the very objects to be copied.
    if (&Source == this)
        return;
    Clear();
    for (int I = 0; I < Source.Count(); ++I) {
        const TxmlObject* From = Source.getItem(I);
        // The copy is made in the source object's own class, which must be registered or the
        // creation throws. Assign then copies its notes the same way, level by level.
        std::unique_ptr<TxmlObject> Copy(CreateXmlObject(From->ClassType(), iOwner, From->Name()));
        Copy->Assign(From);
        Add(Copy.get());
        // Released only once Add has returned; until then an exception frees the copy.
        Copy.release();
    }
}

void TxmlObjects::LoadTagFromXML(TxmlItem*) {}

void TxmlObjects::SaveTagToXML(TComponent* iRoot)
{
    for (int I = 0; I < Count(); ++I)
        getItem(I)->SaveTagToXML(iRoot);
}

void TxmlObjects::LoadFromXMLItem(TObject* iOwner, TxmlItem* iXMLItem)
{
    Clear();
    if (!iXMLItem)
        return;
    // Objects are added grouped by the mapper's order, not the item's. Children whose name has no
    // entry are ignored, and deeper elements are left to the objects that read them.
    for (int M = 0; M < fMapper->Count(); ++M) {
        const TxmlObjectClassMapper& Mapper = fMapper->Items(M);
        std::vector<TxmlItem*> Children;
        iXMLItem->PopulateItems(Mapper.ItemName(), Children, /*Recurse=*/false);
        for (TxmlItem* Child : Children) {
            std::unique_ptr<TxmlObject> Object(CreateXmlObject(Mapper.ItemClass(), iOwner, Child));
            Add(Object.get());
            Object.release();
        }
    }
}

void TxmlObjects::SaveToXMLItem(TComponent* it)
{
    // Temporary objects are left out of the saved item.
    for (int I = 0; I < Count(); ++I)
        if (!getItem(I)->Temporary())
            getItem(I)->CreateXMLItem(it);
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeXmlObject()
{
    // The table has to exist before the registrations below. A class missing from it cannot be
    // created, loaded or copied by the collections.
    GlbXmlObjectClasses = new std::vector<TxmlObjectClassRec>;
    RegisterXmlObjectClass<TxmlObject>();
    RegisterXmlObjectClass<TDocumentInfo>();
    RegisterXmlObjectClass<TDocumentFileInfo>();
}

void FinalizeXmlObject()
{
    // The pointer is nulled before the table is freed, so a later lookup finds no table instead of
    // reading a dead one.
    delete std::exchange(GlbXmlObjectClasses, nullptr);
}

} // namespace

const TUnit UnitXmlObject = {"xmlobject", InitializeXmlObject, FinalizeXmlObject};
