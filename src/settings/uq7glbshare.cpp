// Share contexts: the society perimeter a session works in, per database,
// saved and restored, and the user context's operations on them.

#include "uq7glb.h"
#include "utranslate.h"
#include "uq7glb_p.h"

#include "xmlitem.h"

#include "ustrhlp.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

using uq7glb_detail::CaptionOfOID;

// ---------------------------------------------------------------- providers

namespace {

// RegistryKey fills %s with the root preference context.
constexpr std::string_view ShareKeyFormat = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\\\%s\\Sharing\\";

// The service writes through its first argument, so without services the caller gets the empty
// string it started as.
std::string PerimeterCaption(const std::string& OID)
{
    std::string Caption;
    if (GlbShareServices)
        GlbShareServices->PerimeterCaption(Caption, OID);
    return Caption;
}

void ValidateShareContext(TGlbShareContext* ctx, bool iForce)
{
    if (GlbShareServices)
        GlbShareServices->ValidateShareContext(ctx, iForce);
}

void ChangeSocietyPerimeter(TGlbShareContext* ctx, const std::string& OID, bool iIgnoreRight)
{
    if (GlbShareServices)
        GlbShareServices->ChangeSocietyPerimeter(ctx, OID, iIgnoreRight, 0);
}

// Disables saving for a scope.
class TDisableSave
{
public:
    // Setters used inside the scope still raise the change count and call OnChange; what stops is
    // the write, since SaveToRegistry returns early while fDisableSave is not zero.
    explicit TDisableSave(TGlbShareContext& Ctx) : FCtx(Ctx) { FCtx.ShareDisableSave(); }
    ~TDisableSave() { FCtx.ShareEnableSave(); }
    TDisableSave(const TDisableSave&) = delete;
    TDisableSave& operator=(const TDisableSave&) = delete;

private:
    TGlbShareContext& FCtx;
};

// Closes the preferences key when the scope ends.
class TPrefsKeyGuard
{
public:
    // Declare it before OpenKey, so that Terminate also runs on the early return after a failed
    // open. Terminate is also what marks the written values as due for saving.
    explicit TPrefsKeyGuard(TdbmUserRegistry& Prefs) : FPrefs(Prefs) {}
    ~TPrefsKeyGuard() { FPrefs.Terminate(); }
    TPrefsKeyGuard(const TPrefsKeyGuard&) = delete;
    TPrefsKeyGuard& operator=(const TPrefsKeyGuard&) = delete;

private:
    TdbmUserRegistry& FPrefs;
};

// The first child of Parent named Name.
TxmlItem* ChildNamed(const TxmlItem* Parent, std::string_view Name)
{
    for (int I = 0; I < Parent->Count(); ++I)
        if (Parent->Items(I)->ItemName() == Name)
            return Parent->Items(I);
    return nullptr;
}

// Reads the next ";" field of a state text.
class TStateReader
{
public:
    // The reader keeps a view, so the text must outlive it. A closing ";" yields one more empty
    // field: "a;1;" gives "a", "1", then "", and the fourth call throws.
    explicit TStateReader(std::string_view Text) : FText(Text) {}
    std::string Next()
    {
        if (FPos > FText.size())
            throw Exception("Invalide ShareState");
        const std::size_t End = FText.find(';', FPos);
        if (End == std::string_view::npos) {
            std::string Field(FText.substr(FPos));
            // One past the size marks the text as used up. The size itself is still a valid
            // position, where the empty field after a last ";" is read.
            FPos = FText.size() + 1;
            return Field;
        }
        std::string Field(FText.substr(FPos, End - FPos));
        FPos = End + 1;
        return Field;
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

// Holds a session's lock for a scope; nothing without a session.
class TOwnerLock
{
public:
    // Contexts can be built without an owner, and their methods then run unlocked. With an owner,
    // this lock guards the cached texts in slots 6 to 9.
    explicit TOwnerLock(TGlbUserContext* Owner) : FOwner(Owner)
    {
        if (FOwner)
            FOwner->Lock();
    }
    ~TOwnerLock()
    {
        if (FOwner)
            FOwner->UnLock();
    }
    TOwnerLock(const TOwnerLock&) = delete;
    TOwnerLock& operator=(const TOwnerLock&) = delete;

private:
    TGlbUserContext* FOwner;
};

} // namespace

IShareServices* GlbShareServices = nullptr;
IShareWatermarkProvider* GlbShareWatermarkProvider = nullptr;
IShareLevelListener* GlbShareLevelListener = nullptr;

std::string uq7glb_detail::CaptionOfOID(const std::string& OID)
{
    std::string Caption;
    if (GlbShareServices)
        GlbShareServices->CaptionOfOID(Caption, OID);
    return Caption;
}

// Extracts the part of a context URL that names the preferences. Without a slash it is what
// follows the first colon: "c:base" gives "base", and "base" stays as it is. With a slash it is
// the first path segment after the server: "srv/base?x" gives "base". "//srv" has no path and
// gives an empty string.
std::string HostOfURL(std::string_view Text)
{
    if (Text.find('/') == std::string_view::npos) {
        const std::size_t Colon = Text.find(':');
        return std::string(Colon == std::string_view::npos ? Text : Text.substr(Colon + 1));
    }
    const std::size_t Slashes = Text.find("//");
    const std::size_t Start = Slashes == std::string_view::npos ? 0 : Slashes + 2;
    const std::size_t Slash = Text.find('/', Start);
    if (Slash == std::string_view::npos)
        return {};
    const std::size_t First = Slash + 1;
    const std::size_t End = Text.find_first_of("/?", First);
    return Trim(Text.substr(First, End == std::string_view::npos ? std::string_view::npos : End - First));
}

// ---------------------------------------------------------------- TGlbShareContext

TGlbShareContext::TGlbShareContext(TGlbUserContext* aOwner, IDatabaseContext* ADatabaseContext)
    : fOwner(aOwner), fDatabaseContext(ADatabaseContext)
{
    if (fDatabaseContext)
        fDatabaseContext->_AddRef();
}

// A null value leaves a new context with no database and its default fields.
TGlbShareContext::TGlbShareContext(TGlbUserContext* aOwner, TGlbShareContext* value) : fOwner(aOwner)
{
    if (value)
        Assign(value);
}

TGlbShareContext::~TGlbShareContext()
{
    // The database context is forgotten, not released: its owner keeps it.
    fDatabaseContext = nullptr;
}

// Copies the fields directly instead of using the setters, so nothing is saved and OnChange does
// not run. A caller that wants the result stored must call SaveToRegistry afterwards, as
// setGlbShareState does. The stack of pushed contexts stays with its own object.
void TGlbShareContext::Assign(TGlbShareContext* value)
{
    fInitialized = value->fInitialized;
    if (value->fDatabaseContext != fDatabaseContext) {
        if (value->fDatabaseContext)
            value->fDatabaseContext->_AddRef();
        if (fDatabaseContext)
            fDatabaseContext->_Release();
        fDatabaseContext = value->fDatabaseContext;
    }
    fChangeCount.store(value->fChangeCount.load());
    fGlbShareDefaultRights = value->fGlbShareDefaultRights;
    fBools[0] = value->fBools[0];
    fBools[1] = value->fBools[1];
    for (int I = 0; I < 6; ++I)
        fStrings[I] = value->fStrings[I];
    // The cached texts pass through a local array so that the two owners' locks are not held
    // together by this method. Two threads assigning in opposite directions could otherwise each
    // hold one lock and wait for the other.
    std::string Caches[4];
    {
        TOwnerLock Lock(value->fOwner);
        for (int I = 0; I < 4; ++I)
            Caches[I] = value->fStrings[6 + I];
    }
    TOwnerLock Lock(fOwner);
    for (int I = 0; I < 4; ++I)
        fStrings[6 + I] = std::move(Caches[I]);
}

// Empties the slots directly, without Changed, so the stored preferences survive and
// LoadFromRegistry can bring them back. fInitialized and the default rights keep their values.
void TGlbShareContext::Clear()
{
    TDisableSave Guard(*this);
    fBools[0] = false;
    fBools[1] = false;
    TOwnerLock Lock(fOwner);
    for (std::string& S : fStrings)
        S.clear();
}

// An empty cache means the names are not known yet, so an empty answer from the service is asked
// for again on the next call. The service runs while the owner's lock is held, which keeps another
// thread from changing the cache in between.
std::string TGlbShareContext::CachedNames(int Slot, int Source)
{
    TOwnerLock Lock(fOwner);
    std::string& Cache = fStrings[Slot];
    if (Cache.empty() && GlbShareServices)
        GlbShareServices->NamesOfOIDs(Cache, fStrings[Source]);
    return Cache;
}

// Fills slot 9 on first use and keeps it until a state is loaded or the context is cleared.
// GetShareString(9) merely returns what is there, so it can be empty before this method has run.
std::string TGlbShareContext::GlbShareAuthorizedSocieties()
{
    TOwnerLock Lock(fOwner);
    std::string& Cache = fStrings[9];
    if (Cache.empty() && GlbShareServices)
        GlbShareServices->AuthorizedSocieties(Cache, this, "oid", nullptr, TShareEntityOptions{crudRead});
    return Cache;
}

// Slots 0 to 5 hold stored values; 6, 7 and 8 hold names worked out on demand from slots 1, 3 and
// 2. The pairing is crossed for the last two, and SetShareString must clear the same partners.
std::string TGlbShareContext::GetShareString(int Index)
{
    Assert(Index >= 0 && Index <= 9, "bad share index");
    switch (Index) {
    case 6:
        return CachedNames(6, 1);
    case 7:
        return CachedNames(7, 3);
    case 8:
        return CachedNames(8, 2);
    case 9: {
        TOwnerLock Lock(fOwner);
        return fStrings[9];
    }
    default:
        return fStrings[Index];
    }
}

void TGlbShareContext::SetShareString(int Index, std::string_view Value)
{
    Assert(Index >= 0 && Index <= 9, "bad share index");
    // Setting an equal value ends here, so it causes no save, no new change count and no OnChange.
    if (GetShareString(Index) == Value)
        return;
    {
        TOwnerLock Lock(fOwner);
        fStrings[Index] = Value;
        // Names cached for the old OIDs would otherwise go on being returned, since CachedNames
        // asks the service only when its slot is empty. A new slot 1 also puts the society status
        // back to psProduction.
        switch (Index) {
        case 1:
            fStrings[6].clear();
            fGlbShareSocietyStatus = psProduction;
            break;
        case 2:
            fStrings[8].clear();
            break;
        case 3:
            fStrings[7].clear();
            break;
        default:
            break;
        }
    }
    // Called after the lock's scope has ended, so that saving and the OnChange handler do not run
    // under the lock taken here.
    Changed();
}

bool TGlbShareContext::GetShareBool(int Pos) const
{
    Assert(Pos >= 0 && Pos <= 1, "bad share index");
    return fBools[Pos];
}

void TGlbShareContext::SetShareBool(int Pos, bool Value)
{
    Assert(Pos >= 0 && Pos <= 1, "bad share index");
    if (fBools[Pos] == Value)
        return;
    fBools[Pos] = Value;
    Changed();
}

// The order matters to handlers: when OnChange runs, the save has been attempted and the change
// count has already moved on.
void TGlbShareContext::Changed()
{
    SaveToRegistry();
    fChangeCount.fetch_add(1);
    if (OnChange)
        OnChange(this);
}

std::uint32_t TGlbShareContext::SessionID() const
{
    return fOwner ? fOwner->SessionID() : 0;
}

std::string TGlbShareContext::GlbUserName() const
{
    return fOwner ? fOwner->GlbUserName() : std::string();
}

std::string TGlbShareContext::GlbUser() const
{
    return fOwner ? fOwner->GlbUser() : std::string();
}

std::string TGlbShareContext::GlbEntity() const
{
    return fOwner ? fOwner->GlbEntity() : std::string();
}

// True when a restitution can span several societies: with fBools[1] off, "A,B" in slot 2
// qualifies and "A" does not.
bool TGlbShareContext::GlbShareIsRestitution() const
{
    return fBools[0] && (fBools[1] || fStrings[2].find(',') != std::string::npos);
}

// Group mode has no flag of its own. It is recognised by the pattern InitializeShareSyncContext
// leaves: all perimeters on, and the same OID in slots 0, 1 and 3. Changing one of these slots to
// another value ends the mode.
bool TGlbShareContext::GlbGroupMode()
{
    return fBools[1] && fStrings[0] == fStrings[1] && fStrings[0] == fStrings[3];
}

void TGlbShareContext::SetGlbGroupMode(bool Value)
{
    if (Value) {
        InitializeShareGroupContext("");
        return;
    }
    // Neither entering group mode nor this Clear writes to the preferences, so the forced
    // initialization can reload the perimeter stored earlier.
    Clear();
    InitializeShareLevel(true);
}

bool TGlbShareContext::GlbShareGroupMode()
{
    // The owner's method asks its default context for GlbGroupMode, not for this method, so the
    // two do not call each other endlessly.
    return GlbGroupMode() || (fOwner && fOwner->GlbShareGroupMode());
}

std::string TGlbShareContext::GlbShareSocietyWatermark()
{
    std::string Text;
    if (!fBools[0] && GlbShareWatermarkProvider)
        GlbShareWatermarkProvider->SocietyWatermark(Text, fGlbShareSocietyStatus);
    return Text;
}

// Writes fifteen fields, each closed by ";": slot 0, the initialized flag, five rights, two flags,
// then slots 0 to 5. Slot 0 therefore appears twice. SetGlbShareState reads by position, so a
// change in the order or number of fields must be made in both methods.
std::string TGlbShareContext::GlbShareState()
{
    auto Flag = [](bool B) { return B ? "1;" : "0;"; };
    std::string Text = fStrings[0] + ";";
    Text += Flag(fInitialized);
    for (const TShareEntityOption Option : {crudRead, crudCreate, crudUpdate, crudDelete, crudSync})
        Text += Flag(fGlbShareDefaultRights.Contains(Option));
    Text += Flag(fBools[0]);
    Text += Flag(fBools[1]);
    for (int I = 0; I < 6; ++I)
        Text += fStrings[I] + ";";
    return Text;
}

// Reads the fields in the order GlbShareState writes them. A text that ends too soon throws after
// the first fields have been applied, which is why setGlbShareState fills a separate context and
// assigns it only when complete.
void TGlbShareContext::SetGlbShareState(std::string_view Value)
{
    TStateReader Reader(Value);
    SetShareString(0, Reader.Next());
    fInitialized = Reader.Next() == "1";
    fGlbShareDefaultRights = TShareEntityOptions();
    for (const TShareEntityOption Option : {crudRead, crudCreate, crudUpdate, crudDelete, crudSync})
        if (Reader.Next() == "1")
            fGlbShareDefaultRights.Include(Option);
    fBools[0] = Reader.Next() == "1";
    fBools[1] = Reader.Next() == "1";
    // The six strings are collected before any is stored, so a text that breaks off among them
    // leaves the slots from 1 on untouched.
    std::string Slots[6];
    for (std::string& Slot : Slots)
        Slot = Reader.Next();
    TOwnerLock Lock(fOwner);
    for (int I = 0; I < 6; ++I)
        fStrings[I] = std::move(Slots[I]);
    // The cached names belong to the previous OIDs; emptying them makes the getters ask the
    // service again.
    for (int I = 6; I < 10; ++I)
        fStrings[I].clear();
}

std::string TGlbShareContext::GlbShareStateCaption()
{
    if (!fBools[0])
        return PerimeterCaption(fStrings[1]);
    std::string Text = TranslateString("Restitution :");
    if (fBools[1])
        return Format("%s Tous les périmètres", {Text});
    TStringList Oids;
    SplitString(fStrings[2], U',', Oids);
    std::string Separator;
    for (int I = 0; I < Oids.Count(); ++I) {
        // The separator stays empty for the first society, which avoids a leading comma.
        // Untranslated, captions Nord and Sud give "Restitution : Nord, Sud".
        Text = Format("%s%s %s", {Text, Separator, PerimeterCaption(Oids.Strings(I))});
        Separator = ",";
    }
    return Text;
}

// Uses the root context, which leaves out the society. The key could not depend on the society,
// because the society is one of the values read from it.
std::string TGlbShareContext::RegistryKey()
{
    return Format(ShareKeyFormat, {fOwner ? fOwner->GetUserPrefContext(true) : std::string()});
}

// Writes both flags and slots 0, 1, 2, 3 and 5; slot 4 is not stored. An empty preference context
// means there is no place to save under, so the call does nothing.
void TGlbShareContext::SaveToRegistry()
{
    if (!fOwner || fDisableSave != 0 || fOwner->GetUserPrefContext(false).empty())
        return;
    TdbmUserRegistry* Prefs = fOwner->UserPrefs();
    const std::string Key = RegistryKey();
    TPrefsKeyGuard Guard(*Prefs);
    if (!Prefs->OpenKey(Key, true))
        return;
    Prefs->WriteBool("Restitution", fBools[0]);
    Prefs->WriteBool("AllPerimeters", fBools[1]);
    Prefs->WriteString("GroupLevel", fStrings[0]);
    Prefs->WriteString("SocietyLevel", fStrings[1]);
    Prefs->WriteString("Societies", fStrings[2]);
    Prefs->WriteString("QueryWhere", fStrings[3]);
    Prefs->WriteString("RestitutionName", fStrings[5]);
}

void TGlbShareContext::LoadFromRegistry()
{
    if (!fOwner)
        return;
    TdbmUserRegistry* Prefs = fOwner->UserPrefs();
    const std::string Key = RegistryKey();
    TPrefsKeyGuard Guard(*Prefs);
    if (!Prefs->OpenKey(Key, true))
        return;
    // Each changed value would otherwise trigger a full save in the middle of the load. After the
    // first flag, for example, the old slot 0 would overwrite the stored GroupLevel before it is
    // read, and the save's own guard would close the key still in use here.
    TDisableSave NoSave(*this);
    SetShareBool(0, Prefs->ReadBool("Restitution"));
    SetShareBool(1, Prefs->ReadBool("AllPerimeters"));
    SetShareString(0, Prefs->ReadString("GroupLevel"));
    SetShareString(1, Prefs->ReadString("SocietyLevel"));
    SetShareString(2, Prefs->ReadString("Societies"));
    SetShareString(3, Prefs->ReadString("QueryWhere"));
    SetShareString(5, Prefs->ReadString("RestitutionName"));
}

TxmlItem* TGlbShareContext::SaveToXML(TxmlItem* itm)
{
    TxmlItem* Share = itm->FindSelfItem("share");
    if (!Share)
        Share = new TxmlItem(itm, "share");
    const std::string Name = fOwner ? fOwner->GetUserPrefContext(true) : std::string();
    // The earlier element for this context goes first, so repeated saves do not pile up elements
    // of the same name.
    if (TxmlItem* Old = ChildNamed(Share, Name))
        Old->Free();
    // With all perimeters on, no element is written and null is returned. The earlier one is
    // already gone by then, so a later load finds nothing for this context.
    if (fBools[1])
        return nullptr;
    auto* Database = new TxmlItem(Share, Name);
    if (fBools[0])
        Database->SetAttribute("restitution", "yes");
    Database->SetAttribute("groupPerimeter", fStrings[0]);
    Database->SetAttribute("societyPerimeter", fStrings[1]);
    Database->SetAttribute("societies", fStrings[2]);
    Database->SetAttribute("perimeters", fStrings[3]);
    Database->SetAttribute("restitutionName", fStrings[5]);
    return Database;
}

bool TGlbShareContext::LoadFromXML(TxmlItem* itm)
{
    const TxmlItem* Share = itm->FindSelfItem("share");
    if (!Share)
        return false;
    const TxmlItem* Database = ChildNamed(Share, fOwner ? fOwner->GetUserPrefContext(true) : std::string());
    // An empty groupPerimeter counts as no saved state. A context already on all perimeters, as in
    // group mode, also refuses the load. These exits come before the first setter, so the context
    // is unchanged when false is returned.
    if (fBools[1] || !Database || Database->GetAttribute("groupPerimeter", "").empty())
        return false;
    TDisableSave NoSave(*this);
    // The group perimeter is set first because the service receives this context and can then see
    // it while restoring the society.
    SetShareString(0, Database->GetAttribute("groupPerimeter", ""));
    if (GlbShareServices)
        GlbShareServices->RestoreSocietyPerimeter(this, Database->GetAttribute("societyPerimeter", ""), true, 0);
    // Presence decides, not the wording: any text that is not empty turns the flag on, even "no".
    SetShareBool(0, !Database->GetAttribute("restitution", "").empty());
    SetShareBool(1, !Database->GetAttribute("allPerimeters", "").empty());
    SetShareString(2, Database->GetAttribute("societies", ""));
    SetShareString(5, Database->GetAttribute("restitutionName", ""));
    return true;
}

// An initialized context is merely validated unless forced. Otherwise the stored preferences are
// loaded over the current values and validated with force.
void TGlbShareContext::InitializeShareLevel(bool iForce)
{
    if (fInitialized && !iForce) {
        ValidateShareContext(this, false);
        return;
    }
    LoadFromRegistry();
    try {
        ValidateShareContext(this, true);
    } catch (...) {
        // Stored values can fail validation, so the second try starts from an empty context. If
        // that throws too, the exception reaches the caller and fInitialized is not set.
        Clear();
        ValidateShareContext(this, true);
    }
    fInitialized = true;
}

void TGlbShareContext::InitializeShareTestContext(std::string_view iOidSocietyPerimeter,
                                                  std::string_view iOidGroupPerimeter)
{
    // Checked before anything changes, because the method grants all five rights and passes true
    // to ignore the user's own rights on the society.
    if (GlbExecutionMode != 2)
        throw Exception(TranslateString("Cette fonction n'est utilisable que dans un context de test."));
    TDisableSave NoSave(*this);
    SetShareString(4, "");
    SetShareString(0, iOidGroupPerimeter);
    ChangeSocietyPerimeter(this, std::string(iOidSocietyPerimeter), true);
    fGlbShareDefaultRights = TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete, crudSync};
}

// Puts one OID in slots 0, 1 and 3 and turns all perimeters on, which is exactly what GlbGroupMode
// tests for. Saving is off throughout, so the user's stored perimeter is not replaced by this
// working state.
void TGlbShareContext::InitializeShareSyncContext(std::string_view iOidPerimeter)
{
    TDisableSave NoSave(*this);
    SetShareString(4, "");
    SetShareBool(1, true);
    SetShareString(0, iOidPerimeter);
    SetShareString(1, iOidPerimeter);
    SetShareString(3, iOidPerimeter);
    fGlbShareDefaultRights = TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete, crudSync};
}

void TGlbShareContext::InitializeShareGroupContext(std::string_view iOidPerimeter)
{
    std::string Oid(iOidPerimeter);
    if (Oid.empty() && GlbShareServices)
        GlbShareServices->DefaultGroupPerimeter(Oid, this, 0, 0);
    // Without services, or when they supply no default, an empty OID cannot be replaced and the
    // assertion fails before the context is touched.
    Assert(!Oid.empty(), "InitializeShareGroupContext need a OIDPerimeter");
    InitializeShareSyncContext(Oid);
}

void TGlbShareContext::ChangeShareSocietyPerimeter(std::string_view iOIDPerimeter, bool iIgnoreRight)
{
    ChangeSocietyPerimeter(this, std::string(iOIDPerimeter), iIgnoreRight);
}

// Grants four rights and leaves out crudSync, unlike the sync and test contexts. Saving is not
// disabled here, so emptying a filled slot 4 goes through Changed and can write the preferences.
void TGlbShareContext::GrantAllRights()
{
    SetShareString(4, "");
    fGlbShareDefaultRights = TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete};
}

// The caller owns the returned copy. Handing it to RestoreShareContext ends that ownership.
TGlbShareContext* TGlbShareContext::SaveShareContext()
{
    return new TGlbShareContext(fOwner, this);
}

void TGlbShareContext::RestoreShareContext(TGlbShareContext* aCtx)
{
    // Takes ownership at once, so the copy is freed even if Assign throws. The caller must not use
    // or delete it afterwards.
    std::unique_ptr<TGlbShareContext> Owned(aCtx);
    Assign(aCtx);
}

void TGlbShareContext::PushShareContext()
{
    if (!fShareContextStack)
        fShareContextStack = std::make_unique<std::vector<std::unique_ptr<TGlbShareContext>>>();
    // The copy starts without a stack of its own, since Assign does not carry the stack over;
    // nested pushes all go on this object's stack.
    fShareContextStack->push_back(std::unique_ptr<TGlbShareContext>(SaveShareContext()));
}

void TGlbShareContext::PopShareContext()
{
    if (!fShareContextStack || fShareContextStack->empty())
        throw Exception("Unexpected PopShareContext");
    // Moved out before pop_back, which would otherwise destroy the copy that Assign still needs.
    // Each pop must match an earlier push; one too many throws.
    std::unique_ptr<TGlbShareContext> Saved = std::move(fShareContextStack->back());
    fShareContextStack->pop_back();
    Assign(Saved.get());
}

void TGlbShareContext::NotifyChange(bool iByUser)
{
    if (fOwner)
        fOwner->NotifyShareLevelChanged(iByUser);
}

void TGlbShareContext::NoShareSocietyException(std::string_view iUserName)
{
    // With services present the exception is left to them, and if they return, so does this
    // method. Without them a general message is thrown here.
    if (GlbShareServices) {
        GlbShareServices->RaiseNoShareSociety(std::string(iUserName));
        return;
    }
    throw Exception(Format(TranslateString("Aucune société de partage pour %s."), {iUserName}));
}

// ---------------------------------------------------------------- TGlbShareContextList

TGlbShareContextList::~TGlbShareContextList()
{
    Clear();
}

TGlbShareContext* TGlbShareContextList::Find(IDatabaseContext* dbCtx)
{
    BeginRead();
    TGlbShareContext* Found = FindNoLock(dbCtx);
    EndRead();
    return Found;
}

// Takes no lock itself, so the caller must hold the list for reading or writing, as Find and
// ShareInfosFor do.
TGlbShareContext* TGlbShareContextList::FindNoLock(IDatabaseContext* dbCtx) const
{
    for (int I = 0; I < Count(); ++I)
        if (GetItemNoLock(I)->DatabaseContext() == dbCtx)
            return GetItemNoLock(I);
    return nullptr;
}

void TGlbShareContextList::FreeItems(TList* List)
{
    // The list stores untyped pointers, so the cast is needed for the destructor of
    // TGlbShareContext to run.
    for (int I = 0; I < List->Count(); ++I)
        delete static_cast<TGlbShareContext*>(List->Items(I));
}

void TGlbShareContextList::FreeItem(void* Item)
{
    delete static_cast<TGlbShareContext*>(Item);
}

// ---------------------------------------------------------------- sharing of the user context

TGlbShareContext* TGlbUserContext::ShareInfosFor(IDatabaseContext* dbCtx)
{
    // The list is made on first use. The acquire load pairs with the release store, so a thread
    // that sees the pointer also sees the finished list. The second look under the lock keeps two
    // threads from each creating one.
    TGlbShareContextList* List = fShareInfos.load(std::memory_order_acquire);
    if (!List) {
        TCriticalSectionLock Guard(fLock);
        List = fShareInfos.load(std::memory_order_relaxed);
        if (!List) {
            List = new TGlbShareContextList;
            fShareInfos.store(List, std::memory_order_release);
        }
    }
    if (TGlbShareContext* Found = List->Find(dbCtx))
        return Found;
    List->BeginWrite();
    // Another thread may have added the context between the end of Find's read lock and this write
    // lock, so the search is repeated before creating a second one for the same database.
    TGlbShareContext* Found = List->FindNoLock(dbCtx);
    if (!Found) {
        try {
            // The smart pointer keeps the new context until the list has accepted it, so it is
            // freed if AddNoLock throws. The handler then ends the write lock, which no guard
            // object does here.
            auto Made = std::make_unique<TGlbShareContext>(this, dbCtx);
            List->AddNoLock(Made.get());
            Found = Made.release();
        } catch (...) {
            List->EndWrite();
            throw;
        }
    }
    List->EndWrite();
    return Found;
}

TGlbShareContext* TGlbUserContext::GlbShareInfos(IDatabaseContext* ADatabaseContext)
{
    // A null argument stands for the session's current database.
    return ShareInfosFor(ADatabaseContext ? ADatabaseContext : fCurrentDatabaseContext);
}

TGlbShareContext* TGlbUserContext::GlbDefaultShareInfos()
{
    return ShareInfosFor(fCurrentDatabaseContext);
}

void TGlbUserContext::FreeShareInfos()
{
    // The member becomes null before the list is destroyed, and a later ShareInfosFor builds a new
    // one. Context pointers handed out earlier are invalid after this call.
    delete fShareInfos.exchange(nullptr);
}

TGlbShareContext* TGlbUserContext::CreateShareInfos(TGlbShareContext* iShareInfo)
{
    return new TGlbShareContext(this, iShareInfo);
}

TGlbShareContext* TGlbUserContext::CreateShareInfos()
{
    return CreateShareInfos(GlbDefaultShareInfos());
}

TGlbShareContext* TGlbUserContext::SaveShareContext()
{
    return GlbDefaultShareInfos()->SaveShareContext();
}

void TGlbUserContext::RestoreShareContext(TGlbShareContext* aCtx)
{
    GlbDefaultShareInfos()->RestoreShareContext(aCtx);
}

void TGlbUserContext::PushShareContext()
{
    GlbDefaultShareInfos()->PushShareContext();
}

void TGlbUserContext::PopShareContext()
{
    GlbDefaultShareInfos()->PopShareContext();
}

void TGlbUserContext::ShareDisableSave()
{
    GlbDefaultShareInfos()->ShareDisableSave();
}

void TGlbUserContext::ShareEnableSave()
{
    GlbDefaultShareInfos()->ShareEnableSave();
}

void TGlbUserContext::InitializeShareTestContext(std::string_view iOidSocietyPerimeter,
                                                 std::string_view iOidGroupPerimeter)
{
    GlbDefaultShareInfos()->InitializeShareTestContext(iOidSocietyPerimeter, iOidGroupPerimeter);
}

void TGlbUserContext::InitializeShareSyncContext(std::string_view iOidPerimeter)
{
    GlbDefaultShareInfos()->InitializeShareSyncContext(iOidPerimeter);
}

void TGlbUserContext::InitializeShareGroupContext(std::string_view iOidPerimeter)
{
    GlbDefaultShareInfos()->InitializeShareGroupContext(iOidPerimeter);
}

void TGlbUserContext::ChangeShareSocietyPerimeter(std::string_view iOIDPerimeter, bool iIgnoreRight)
{
    ChangeSocietyPerimeter(GlbDefaultShareInfos(), std::string(iOIDPerimeter), iIgnoreRight);
}

void TGlbUserContext::LoadShareFromXML(TxmlItem* itm)
{
    TGlbShareContext* Default = GlbDefaultShareInfos();
    const bool Loaded = Default->LoadFromXML(itm);
    // Validation runs even when nothing was loaded, so the default context is checked either way.
    // Listeners are told only about a real load.
    ValidateShareContext(Default, true);
    if (Loaded)
        NotifyShareLevelChanged(true);
}

TxmlItem* TGlbUserContext::SaveShareToXML(TxmlItem* itm)
{
    return fGlbShareEnable ? GlbDefaultShareInfos()->SaveToXML(itm) : nullptr;
}

void TGlbUserContext::InitializeShareLevel(bool iForce)
{
    if (!fGlbShareEnable)
        return;
    TGlbShareContext* Default = GlbDefaultShareInfos();
    // The first or a forced call does the full initialization; later calls ask the services for a
    // refresh, which does nothing without them.
    if (!Default->Initialized() || iForce) {
        Default->InitializeShareLevel(iForce);
        return;
    }
    if (GlbShareServices)
        GlbShareServices->RefreshShareLevel(this, false);
}

bool TGlbUserContext::GlbShareVisible()
{
    return fGlbShareEnable && !GlbShareGroupMode();
}

bool TGlbUserContext::GlbShareGroupMode()
{
    return fGlbShareEnable && GlbDefaultShareInfos()->GlbGroupMode();
}

void TGlbUserContext::SetGlbShareGroupMode(bool Value)
{
    if (fGlbShareEnable)
        GlbDefaultShareInfos()->SetGlbGroupMode(Value);
}

bool TGlbUserContext::ShareRestitution()
{
    return fGlbShareEnable && GlbDefaultShareInfos()->GlbShareRestitution();
}

bool TGlbUserContext::ShareAllPerimeters()
{
    return fGlbShareEnable && GlbDefaultShareInfos()->GlbShareAllPerimeters();
}

std::string TGlbUserContext::ShareString(int Index)
{
    return fGlbShareEnable ? GlbDefaultShareInfos()->GetShareString(Index) : std::string();
}

// Changes not made by the user are ignored. For the others, the preferences are dropped before the
// listeners run, so that they do not go on using the store of the previous society.
void TGlbUserContext::NotifyShareLevelChanged(bool iByUser)
{
    if (!iByUser)
        return;
    TCriticalSectionLock Guard(fLock);
    if (TdbmUserRegistry* Prefs = fUserPrefs.load()) {
        // GetUserPrefContext(false) can include the society, so the open preferences may belong to
        // the old one. Pending changes are saved before the object is deleted, and pointers to it
        // must not be kept across this call.
        Prefs->SaveIndbMaster();
        delete fUserPrefs.exchange(nullptr);
    }
    if (GlbShareLevelListener)
        GlbShareLevelListener->ShareLevelChanged(this);
    if (OnShareInfosChanged)
        OnShareInfosChanged(this);
}

// Replaces the session's share state only if every check passes. A refusal returns false with a
// reason in oMsg, except that with sharing disabled oMsg is left as it was.
bool TGlbUserContext::setGlbShareState(std::string_view value, std::string& oMsg)
{
    if (!fGlbShareEnable)
        return false;
    TGlbShareContext* Current = GlbDefaultShareInfos();
    // The state is filled and checked with saving disabled, so a refused
    // state never reaches the stored preferences. It is the state of the
    // same database: taken over whole, it keeps the session's context
    // bound to its database, where the session finds it again.
    auto State = std::make_unique<TGlbShareContext>(this, Current->DatabaseContext());
    State->ShareDisableSave();
    try {
        // The preference store refuses line breaks, so such a state could
        // never be stored.
        if (value.find_first_of("\r\n") != std::string_view::npos)
            throw Exception(TranslateString("Saut de ligne dans l'état de partage."));
        State->SetGlbShareState(value);
    } catch (...) {
        oMsg = TranslateString("Le contexte de partage n'est pas valide.");
        return false;
    }
    // Slot 0, the group perimeter, must equal the current one: a state can change the society or
    // the restitution, not the group it belongs to.
    if (State->GetShareString(0) != Current->GetShareString(0)) {
        oMsg = TranslateString("Le contexte de partage ne correspond pas au dossier.");
        return false;
    }
    const bool Restitution = State->GlbShareRestitution();
    // In these checks missing services count as a refusal, because the right cannot be confirmed.
    // Rights are asked of Current, not of the received state, which carries rights of its own.
    if (Restitution && State->GlbShareAllPerimeters() &&
        !(GlbShareServices && GlbShareServices->CanRestituteAllPerimeters(Current))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits pour une restitution sur tous les périmètres.");
        return false;
    }
    // A restitution is checked on the society list in slot 2, an ordinary state on the single
    // society in slot 1. The list is checked even when all perimeters have just been granted.
    if (Restitution && !(GlbShareServices && GlbShareServices->HasRightsOnSocieties(Current, State->GetShareString(2)))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits sur l'ensemble des sociétés de restitution.");
        return false;
    }
    if (!Restitution && !(GlbShareServices && GlbShareServices->HasRightsOnSocieties(Current, State->GetShareString(1)))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits sur le périmètre société.");
        return false;
    }
    Current->Assign(State.get());
    // Assign does not save, and State had saving disabled, so the accepted state has to be stored
    // explicitly on Current.
    Current->SaveToRegistry();
    return true;
}

std::string TGlbUserContext::GetShareInfoHint(std::int32_t iMaxLength)
{
    TGlbShareContext* Default = GlbDefaultShareInfos();
    std::string Hint;
    if (Default->GlbShareRestitution() && Default->GlbShareAllPerimeters())
        Hint = TranslateString("Mode restitution : Toutes les sociétés");
    else if (Default->GlbShareRestitution())
        Hint = Format(TranslateString("Mode restitution : %s"), {CaptionOfOID(Default->GetShareString(2))});
    else
        return Format(TranslateString("Société actuelle : %s"), {CaptionOfOID(Default->GetShareString(1))});
    // A negative limit is treated as zero; cast directly, it would become a huge number and
    // nothing would be cut.
    const std::size_t Max = iMaxLength < 0 ? 0 : static_cast<std::size_t>(iMaxLength);
    // Lengths count UTF-16 units, and the dots come on top of the limit: with 10, a longer hint
    // becomes ten units plus " ...", 14 in all. The hint for an ordinary society has returned
    // earlier and is not cut.
    if (Utf16Length(Hint) > Max)
        Hint = Utf16Copy(Hint, 0, Max) + " ...";
    return Hint;
}

// Explain is emptied first, so it has text only when the answer is true. A read-only user is
// reported before the restitution mode when both apply.
bool TGlbUserContext::isReadOnly(std::string& Explain)
{
    Explain.clear();
    if (GlbUserRO()) {
        Explain = Format(TranslateString("L'utilisateur %s ne peut pas effectuer de modification."),
                         {fUserInformations.Name});
        return true;
    }
    if (fGlbShareEnable && GlbDefaultShareInfos()->GlbShareRestitution()) {
        Explain = Format(TranslateString("Le mode restitution ne permet pas d'effectuer de saisie."), {});
        return true;
    }
    return false;
}

std::string TGlbUserContext::GetUserPrefContext(bool iRoot)
{
    if (!fCurrentDatabaseContext)
        return {};
    std::string Context = HostOfURL(fCurrentDatabaseContext->GetContextURL(iRoot));
    // The plain database part is enough for the root, or when preferences are not kept per
    // society. RegistryKey relies on the root form to find the stored society.
    if (iRoot || !GlbRegistryConfigClass->glbShareRegistry() || !fGlbShareEnable)
        return Context;
    TGlbShareContext* Default = GlbDefaultShareInfos();
    if (Default->GlbShareRestitution())
        return Context + "\\Restitutions";
    // Each society gets its own branch: for database "base" and caption "Nord" the result is
    // "base\Nord", while a restitution uses "base\Restitutions" whatever societies it covers.
    return Context + "\\" + CaptionOfOID(Default->GetShareString(1));
}

// Uses the full context, so the key can change with the society or the restitution mode, unlike
// the key the share context itself is stored under.
std::string TGlbUserContext::GetContextRegistryKey(std::string_view iKeyFormat)
{
    return Format(iKeyFormat, {GetUserPrefContext(false)});
}
