// TdbmUserRegistry: a user's preferences under the registry, their export
// and import.

#include "uq7glb.h"

#include "encoding.h"
#include "streams.h"

// ---------------------------------------------------------------- TdbmUserRegistry

TdbmUserRegistry::TdbmUserRegistry(std::string_view oidUser, std::string_view /*iFileName*/)
    : TCustomdbmRegistry(""), FOidUser(oidUser)
{
    FModify = false;
    LoadPrefs();
}

TdbmUserRegistry::~TdbmUserRegistry() = default;

// Without a user OID or a load hook the registry stays as it was, with no error raised.
void TdbmUserRegistry::LoadPrefs()
{
    if (FOidUser.empty() || !GlbLoadUserRegistryHook)
        return;
    TMemoryStream Stream;
    GlbLoadUserRegistryHook(DocumentName(), &Stream);
    // LoadFromStream reads from the current position, so the stream is rewound once the hook has
    // filled it.
    Stream.SetPosition(0);
    TStringList Lines;
    Lines.LoadFromStream(Stream);
    SetStrings(Lines);
}

void TdbmUserRegistry::SavePrefs()
{
    if (FOidUser.empty() || !GlbSaveUserRegistryHook)
        return;
    TStringList Lines;
    GetStrings(Lines);
    Lines.SetWriteBOM(true);
    TMemoryStream Stream;
    Lines.SaveToStream(Stream, &TEncoding::UTF8());
    Stream.SetPosition(0);
    GlbSaveUserRegistryHook(DocumentName(), TranslateString("Préférences utilisateurs"), &Stream);
}

// Turns a modification into a pending save without writing anything; SaveIndbMaster later acts on
// FFileChange. With the registry disabled the modification is dropped instead.
void TdbmUserRegistry::UpdateFile()
{
    FModify = false;
    FFileChange = !GlbRegistryConfigClass->glbDisableRegistry();
}

void TdbmUserRegistry::Terminate()
{
    TCustomdbmRegistry::Terminate();
    if (FModify)
        UpdateFile();
}

void TdbmUserRegistry::SaveIndbMaster()
{
    if (GlbRegistryConfigClass->glbDisableRegistry()) {
        FFileChange = false;
        return;
    }
    if (!FFileChange)
        return;
    // FFileChange stays set on this exit, so a later call, made once a user is present, can still
    // save.
    if (!GlbUserContexts || !GlbUserContexts->CurrentUser() || FOidUser.empty())
        return;
    SavePrefs();
    FFileChange = false;
}

void TdbmUserRegistry::Reload()
{
    // Pending changes must go out first, because ClearAll discards the content they live in.
    SaveIndbMaster();
    ClearAll();
    LoadPrefs();
}

void TdbmUserRegistry::ClearAll()
{
    Clear();
    // Terminate hands this flag on to FFileChange, so even a GetString that follows can make the
    // emptied content due for saving.
    FModify = true;
}

namespace {

// Closes the registry's key when the scope ends, as the callers' cleanup
// blocks did.
class TTerminateGuard
{
public:
    explicit TTerminateGuard(TdbmUserRegistry& Registry) : FRegistry(Registry) {}
    ~TTerminateGuard() { FRegistry.Terminate(); }
    TTerminateGuard(const TTerminateGuard&) = delete;
    TTerminateGuard& operator=(const TTerminateGuard&) = delete;

private:
    TdbmUserRegistry& FRegistry;
};

} // namespace

// The key is opened without being created, so a lookup adds nothing. A value that exists but is
// empty comes back empty, not as cDefault.
std::string TdbmUserRegistry::GetString(std::string_view iKey, std::string_view iName, std::string_view cDefault)
{
    SetRootKey(HKEY_CURRENT_USER);
    TTerminateGuard Guard(*this);
    if (OpenKey(iKey, false) && ValueExists(iName))
        return ReadString(iName);
    return std::string(cDefault);
}

void TdbmUserRegistry::SetString(std::string_view iKey, std::string_view iName, std::string_view Value)
{
    SetRootKey(HKEY_CURRENT_USER);
    TTerminateGuard Guard(*this);
    // A key that cannot be opened or created leaves the value unwritten, and the caller is not
    // told.
    if (OpenKey(iKey, true))
        WriteString(iName, Value);
}

void TdbmUserRegistry::FilterForExport(TStringList& Lines, std::string_view prefix)
{
    GetStrings(Lines);
    bool Keep = false;
    int I = 0;
    while (I < Lines.Count() - 1) {
        const std::string Line = Lines.Strings(I);
        // A header matches when prefix occurs anywhere in it, not just at its start: "Sharing"
        // matches "[A\Sharing]". The lines below share that verdict until the next header.
        if (!Line.empty() && Line[0] == '[')
            Keep = Line.find(prefix) != std::string::npos;
        // Deleting moves the next line into position I, so the index advances only past kept
        // lines.
        if (Keep)
            ++I;
        else
            Lines.Delete(I);
    }
}

void TdbmUserRegistry::ExportKeys(std::string_view prefix, std::string_view iFileName)
{
    TStringList Lines;
    FilterForExport(Lines, prefix);
    Lines.SaveToFile(iFileName);
}

std::string TdbmUserRegistry::ExportKeysToClipBoard(std::string_view prefix)
{
    TStringList Lines;
    FilterForExport(Lines, prefix);
    return Lines.Text();
}

void TdbmUserRegistry::ImportLines(TStringList& Lines)
{
    GetStrings(Lines);
    SetStrings(Lines);
    // The import changes memory only; saving waits for Terminate and then SaveIndbMaster.
    FModify = true;
}

void TdbmUserRegistry::ImportKeys(std::string_view iFileName)
{
    TStringList Lines;
    Lines.LoadFromFile(iFileName);
    ImportLines(Lines);
}

void TdbmUserRegistry::ImportKeysFromClipBoard(std::string_view iText)
{
    TStringList Lines;
    Lines.SetText(iText);
    ImportLines(Lines);
}
