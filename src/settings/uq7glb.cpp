#include "uq7glb.h"

#include "securitycontext.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"

#include "encode.h"
#include "fwaccesstoken.h"
#include "iso8601.h"
#include "keyfile.h"
#include "uq7cryp.h"
#include "ustrhlp.h"

#include "encoding.h"
#include "fmtsettings.h"
#include "format.h"
#include "random.h"
#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The calling thread's context; a thread that ends frees its own.
thread_local std::unique_ptr<TThreadCtx> ThreadSlot;

struct TGlbTexts
{
    std::string DefaultServerOverride;
    std::string DefaultServerNameOverride;
    std::string DocumentationSiteMarker;
};

TGlbTexts* GlbTexts = nullptr;

constexpr std::array<std::string_view, 12> SessionTypeNames = {
    "NotSet", "Desktop", "WebTop", "Service", "Task", "Outlook",
    "Excel", "Dashboard", "Mobile", "SOAP", "SDATA", "FTP",
};

constexpr std::array<std::string_view, 9> StateNames = {
    "ucsAnonymous", "ucsReserved", "ucsDesignMode", "ucsPlayScript", "ucsUserRO",
    "ucsConnected", "ucsIsSSO", "ucsIsEmbedded", "ucsIsMobile",
};

constexpr std::array<std::string_view, 3> ReportingModeNames = {"urmTransaction", "urmAccountKeeping", "urmReporting"};

constexpr std::string_view ReportingKey = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting\\";

std::string TextOf(IParameter* Params, std::string_view Name)
{
    return VariantToString(Params->GetValue(Name), false);
}

std::int32_t IntegerOf(IParameter* Params, std::string_view Name)
{
    return VariantToInteger(Params->GetValue(Name));
}

bool BooleanOf(IParameter* Params, std::string_view Name)
{
    return VariantToBoolean(Params->GetValue(Name));
}

TDateTime DateOf(IParameter* Params, std::string_view Name)
{
    return VariantToFloat(Params->GetValue(Name));
}

} // namespace

TUserContextList* GlbUserContexts = nullptr;
TClass GlbUserDatasClass = nullptr;
std::uint32_t GlbMaxDesktopSessionID = 2;
IUserPortalProvider* GlbUserPortalProvider = nullptr;
std::int32_t GlbExecutionMode = 0;

std::string& GlbDefaultServerOverride()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DefaultServerOverride;
}

std::string& GlbDefaultServerNameOverride()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DefaultServerNameOverride;
}

// ---------------------------------------------------------------- session types

std::string SessionTypeToString(TSessionType iSessionType)
{
    const auto Index = static_cast<std::size_t>(iSessionType);
    return Index < SessionTypeNames.size() ? std::string(SessionTypeNames[Index]) : std::string();
}

TSessionType StringToSessionType(std::string_view iDigest, TSessionTypes iAllowed, TSessionType iDefault)
{
    for (std::size_t I = 0; I < SessionTypeNames.size(); ++I) {
        const auto Type = static_cast<TSessionType>(I);
        if (iAllowed.Contains(Type) && SameText(SessionTypeNames[I], iDigest))
            return Type;
    }
    return iDefault;
}

TSessionType StringToSessionType(std::string_view iDigest)
{
    for (std::size_t I = 0; I < SessionTypeNames.size(); ++I)
        if (SameText(SessionTypeNames[I], iDigest))
            return static_cast<TSessionType>(I);
    throw Exception(Format("%s is not a valid value", {iDigest}));
}

bool MustLogConnection(TSessionType iSessionType)
{
    switch (iSessionType) {
    case ctDesktop:
    case ctWebTop:
    case ctOutlook:
    case ctExcel:
    case ctMobile:
        return true;
    default:
        return false;
    }
}

std::string CompactGuidString(std::string_view GuidText)
{
    // 1-based character ranges of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    constexpr std::pair<std::size_t, std::size_t> Ranges[] = {{2, 9}, {11, 14}, {16, 19}, {21, 24}, {26, 33}};
    std::string Result;
    for (const auto& [First, Last] : Ranges)
        if (GuidText.size() >= Last)
            Result += GuidText.substr(First - 1, Last - First + 1);
    return Result;
}

std::string NewGuidString(bool Compact)
{
    const std::string Text = GUIDToString(CreateGUID());
    return Compact ? CompactGuidString(Text) : Text;
}

// ---------------------------------------------------------------- notification data

TUserNotificationData::TUserNotificationData()
{
    Initialize();
    _AddRef();
}

TUserNotificationData::~TUserNotificationData() = default;

void TUserNotificationData::Initialize() {}

// ---------------------------------------------------------------- user information

void TUserInformations::Assign(const TUserInformations& ui)
{
    const std::string Kept = std::move(Password);
    *this = ui;
    Password = Kept;
}

void TUserInformations::FromParameters(IParameter* Parameters)
{
    Name = TextOf(Parameters, "UserName");
    Civility = IntegerOf(Parameters, "UserCivility");
    Title = TextOf(Parameters, "UserTitle");
    FirstName = TextOf(Parameters, "UserFirstName");
    LastName = TextOf(Parameters, "UserLastName");
    Caption = TextOf(Parameters, "UserCaption");
    Email = TextOf(Parameters, "UserEmail");
    PhoneNumber = TextOf(Parameters, "UserPhoneNumber");
    CountryCode = TextOf(Parameters, "UserCountryCode");
    Language = TextOf(Parameters, "UserLanguage");
    ReadOnly = BooleanOf(Parameters, "UserRO");
    pepStatus = IntegerOf(Parameters, "PepStatus");
    pepDate = DateOf(Parameters, "PepDate");
}

void TUserInformations::ToParameters(IParameter* Parameters) const
{
    Parameters->SetValue("UserName", Variant(Name));
    Parameters->SetValue("UserCaption", Variant(Caption));
    Parameters->SetValue("UserEmail", Variant(Email));
    Parameters->SetValue("UserPhoneNumber", Variant(PhoneNumber));
    Parameters->SetValue("UserCountryCode", Variant(CountryCode));
    Parameters->SetValue("UserLanguage", Variant(Language));
    Parameters->SetValue("UserCivility", Variant(Civility));
    Parameters->SetValue("UserTitle", Variant(Title));
    Parameters->SetValue("UserFirstName", Variant(FirstName));
    Parameters->SetValue("UserLastName", Variant(LastName));
    Parameters->SetValue("PepStatus", Variant(pepStatus));
    Parameters->SetValue("PepDate", Variant::FromDate(pepDate));
    Parameters->SetValue("UserRO", Variant(ReadOnly));
}

// ---------------------------------------------------------------- TStringBuilder

std::string TStringBuilder::Add(std::string_view iKey, std::string_view iMsg)
{
    std::string Result;
    if (iKey != fKey) {
        if (Count() > 0)
            Result = Text();
        TStringList::Clear();
        fKey = iKey;
    }
    TStringList::Add(iMsg);
    return Result;
}

std::string TStringBuilder::Flush()
{
    std::string Result = Text();
    TStringList::Clear();
    return Result;
}

// ---------------------------------------------------------------- TThreadCtx

TThreadCtx::TThreadCtx(std::uint32_t iID, TGlbUserContext* iCtx) : fThreadId(iID)
{
    SetUserContext(iCtx);
    fDatabaseStat.Initialize();
}

TThreadCtx::~TThreadCtx()
{
    fWebActions = nullptr;
}

void TThreadCtx::SetUserContext(TGlbUserContext* Value)
{
    if (fUserContext)
        fUserContext->DetachThread();
    fUserContext = Value;
    if (fUserContext)
        fUserContext->AttachThread();
}

TList* TThreadCtx::RunTimeStack()
{
    if (!fRuntimeStack)
        fRuntimeStack = std::make_unique<TList>();
    return fRuntimeStack.get();
}

TStringBuilder* TThreadCtx::QueryTrace()
{
    if (!fQueryTrace)
        fQueryTrace = std::make_unique<TStringBuilder>();
    return fQueryTrace.get();
}

void TThreadCtx::SetWebActions(IWebActions* Value)
{
    if (Value)
        Value->_AddRef();
    if (fWebActions)
        fWebActions->_Release();
    fWebActions = Value;
}

void TThreadCtx::Clear()
{
    fWebActions = nullptr;
    SetUserContext(nullptr);
    fQRCache.reset();
    fQRObjectCache.reset();
    fRuntimeStack.reset();
    TransactionContext = nullptr;
    fDatabaseStat.Clear();
}

void TThreadCtx::Clone(TThreadCtx* ACtx)
{
    Clear();
    fOnShowMessage = ACtx->fOnShowMessage;
    fOnShowDeleteObjectsEvent = ACtx->fOnShowDeleteObjectsEvent;
    fOnShowConfirmDialog = ACtx->fOnShowConfirmDialog;
    FOnLockConfirmWait = ACtx->FOnLockConfirmWait;
    fOnProcessMessage = ACtx->fOnProcessMessage;
    fOnLongProcessEvent = ACtx->fOnLongProcessEvent;
    SetWebActions(ACtx->fWebActions);
    SetUserContext(ACtx->fUserContext);
    TransactionContext = ACtx->TransactionContext;
    TList* Mine = RunTimeStack();
    TList* Theirs = ACtx->RunTimeStack();
    Mine->Clear();
    for (int I = 0; I < Theirs->Count(); ++I)
        Mine->Add(Theirs->Items(I));
}

void TThreadCtx::ShareContextWith(TThreadCtx* ctx)
{
    fThreadId = ctx->fThreadId;
    TransactionContext = ctx->TransactionContext;
    LocalSettings = ctx->LocalSettings;
}

TThreadCtx* CurrentThreadCtx()
{
    return ThreadSlot.get();
}

void FreeThreadCtx()
{
    ThreadSlot.reset();
}

TLanguageSettings* CurrentLanguageSettings()
{
    const TThreadCtx* Ctx = ThreadSlot.get();
    if (!Ctx || !Ctx->UserContext())
        return nullptr;
    return Ctx->UserContext()->LocalSettings();
}

TLocalSettings* CurrentLocalSettings()
{
    if (TLanguageSettings* Settings = CurrentLanguageSettings())
        return Settings;
    return GlbLocalSettings;
}

void CurrentFormatSettings(TFormatSettings& Settings)
{
    if (const TLocalSettings* Local = CurrentLocalSettings()) {
        Settings = Local->lsFormatSettings;
        return;
    }
    Settings = FormatSettings();
}

// ---------------------------------------------------------------- TdbmUserRegistry

TdbmUserRegistry::TdbmUserRegistry(std::string_view oidUser, std::string_view /*iFileName*/)
    : TCustomdbmRegistry(""), FOidUser(oidUser)
{
    FModify = false;
    LoadPrefs();
}

TdbmUserRegistry::~TdbmUserRegistry() = default;

void TdbmUserRegistry::LoadPrefs()
{
    if (FOidUser.empty() || !GlbLoadUserRegistryHook)
        return;
    TMemoryStream Stream;
    GlbLoadUserRegistryHook(DocumentName(), &Stream);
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
    if (!GlbUserContexts || !GlbUserContexts->CurrentUser() || FOidUser.empty())
        return;
    SavePrefs();
    FFileChange = false;
}

void TdbmUserRegistry::Reload()
{
    SaveIndbMaster();
    ClearAll();
    LoadPrefs();
}

void TdbmUserRegistry::ClearAll()
{
    Clear();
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
        if (!Line.empty() && Line[0] == '[')
            Keep = Line.find(prefix) != std::string::npos;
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

// ---------------------------------------------------------------- TGlbUserContext

TGlbUserContext::TGlbUserContext(std::uint32_t aSessionID) : fSessionID(aSessionID)
{
    InitCriticalSection(fLock, 0);
    SetByIndex(ucsDesignMode, true);
    fUniqueGUID = NewGuidString(true);
}

TGlbUserContext* TGlbUserContext::Create(std::uint32_t aSessionID)
{
    return new TGlbUserContext(aSessionID);
}

TGlbUserContext::~TGlbUserContext()
{
    try {
        TGlbUserContext::ReleaseSessionData();
    } catch (...) {
        // A save hook that fails must not stop the context from going.
    }
    // The database context is forgotten, not released: its owner keeps it.
    fCurrentDatabaseContext = nullptr;
    delete fUserPrefs.exchange(nullptr);
    delete fLocalSettings.exchange(nullptr);
    fRetiredSettings.clear();
    if (GlbShareServices)
        GlbShareServices->UserContextDestroyed(this);
    FreeShareInfos();
    DoDestroy();
    DoneCriticalSection(fLock);
}

void TGlbUserContext::Lock()
{
    LockCriticalSection(fLock);
}

void TGlbUserContext::UnLock()
{
    UnlockCriticalSection(fLock);
}

void TGlbUserContext::DoDestroy() {}

void TGlbUserContext::ExtensionHook() {}

void TGlbUserContext::ReleaseSessionData()
{
    if (fUserDatas.load()) {
        SaveUserDatas();
        delete fUserDatas.exchange(nullptr);
    }
    if (fUserPortal.load()) {
        SaveUserPortal();
        delete fUserPortal.exchange(nullptr);
    }
    FreeShareInfos();
    {
        TCriticalSectionLock Guard(fLock);
        delete fUserPrefs.exchange(nullptr);
    }
    fConcurrentOpts.reset();
    fVirtualQueues.reset();
    FDisableRegistry = false;
    FShareRegistry = true;
    OnSendDataToClient = nullptr;
    ClearNotificationData();
    ClearRoles();
}

void TGlbUserContext::SetDatabaseContext(IDatabaseContext* ctx)
{
    if (ctx == fCurrentDatabaseContext)
        return;
    if (ctx)
        ctx->_AddRef();
    if (fCurrentDatabaseContext)
        fCurrentDatabaseContext->_Release();
    fCurrentDatabaseContext = ctx;
    fGlbShareEnable = ctx && ctx->ShareEnabled();
    DatabaseChanged();
}

void TGlbUserContext::ConnectedChanged() {}

void TGlbUserContext::DatabaseChanged()
{
    if (Connected() && fGlbShareEnable && GlbExecutionMode == 0)
        InitializeShareLevel(false);
    if (OnDatabaseChanged)
        OnDatabaseChanged(this);
}

bool TGlbUserContext::GetHasUserPrefs()
{
    return fUserPrefs.load() != nullptr;
}

bool TGlbUserContext::IsSessionForDatabase(TObject* /*iDatabaseInfo*/)
{
    return false;
}

bool TGlbUserContext::HasInRoles(std::intptr_t iRights)
{
    if (!fRoles)
        return false;
    for (const std::intptr_t Role : *fRoles)
        if (Role == iRights)
            return true;
    return false;
}

void TGlbUserContext::Assign(TGlbUserContext* Source)
{
    fSessionType = Source->fSessionType;
    fStates.store(Source->fStates.load());
    FApplication = Source->FApplication;
    FSociety = Source->FSociety;
    FUser = Source->FUser;
    FAppSoc = Source->FAppSoc;
    FAppSocEnt = Source->FAppSocEnt;
    FGroup = Source->FGroup;
    {
        TCriticalSectionLock Guard(fLock);
        fUserInformations.Assign(Source->fUserInformations);
    }
    FAppName = Source->FAppName;
    FSocName = Source->FSocName;
    FAppDocPaths = Source->FAppDocPaths;
    FVssUser = Source->FVssUser;
    FvssPassWord = Source->FvssPassWord;
    FvssProject = Source->FvssProject;
    FServer = Source->FServer;
    FServerUser = Source->FServerUser;
    FAuthDirectory = Source->FAuthDirectory;
    FAuthDirName = Source->FAuthDirName;
    FGroupName = Source->FGroupName;
    FGroupCaption = Source->FGroupCaption;
    FCanChangeGroup = Source->FCanChangeGroup;
    fHaveToConfirmEMail = Source->fHaveToConfirmEMail;
    fHaveToConfirmMobile = Source->fHaveToConfirmMobile;
    FAccountName = Source->FAccountName;
    FMacAddress = Source->FMacAddress;
    FComputerName = Source->FComputerName;
    FRemoteIP = Source->FRemoteIP;
    fUseSmtp = Source->fUseSmtp;
    fSmtpHost = Source->fSmtpHost;
    fSmtpPort = Source->fSmtpPort;
    fSmtpLogin = Source->fSmtpLogin;
    fSmtpPassword = Source->fSmtpPassword;
    fSmtpUseTLS = Source->fSmtpUseTLS;
    fProxyUseSystem = Source->fProxyUseSystem;
    fProxyServer = Source->fProxyServer;
    fProxyPort = Source->fProxyPort;
    fProxyLogin = Source->fProxyLogin;
    fProxyPassword = Source->fProxyPassword;
    LocalSettings()->Assign(Source->LocalSettings());
    if (Source->fCurrentDatabaseContext != fCurrentDatabaseContext) {
        if (Source->fCurrentDatabaseContext)
            Source->fCurrentDatabaseContext->_AddRef();
        if (fCurrentDatabaseContext)
            fCurrentDatabaseContext->_Release();
        fCurrentDatabaseContext = Source->fCurrentDatabaseContext;
    }
    fGlbShareEnable = Source->fGlbShareEnable;
    GlbShareInfos(nullptr)->Assign(Source->GlbShareInfos(nullptr));
}

void TGlbUserContext::AttachThread()
{
    fThreadID.store(CurrentThreadId(), std::memory_order_relaxed);
    fBindCount.fetch_add(1);
}

void TGlbUserContext::DetachThread()
{
    fBindCount.fetch_sub(1);
}

bool TGlbUserContext::GetByIndex(int Index) const
{
    if (Index < 0 || Index > 15)
        return false;
    return (fStates.load(std::memory_order_relaxed) >> Index) & 1u;
}

void TGlbUserContext::SetByIndex(int Index, bool Value)
{
    if (Index < 0 || Index > 15)
        return;
    const auto Bit = static_cast<std::uint16_t>(1u << Index);
    if (Value)
        fStates.fetch_or(Bit);
    else
        fStates.fetch_and(static_cast<std::uint16_t>(~Bit));
}

void TGlbUserContext::SetConnected(bool Value)
{
    if (Value == Connected())
        return;
    SetByIndex(ucsConnected, Value);
    if (Value && fGlbShareEnable)
        InitializeShareLevel(true);
    ConnectedChanged();
    if (!Value)
        ReleaseSessionData();
}

std::string TGlbUserContext::GlbLoginInfos() const
{
    std::string Result;
    for (std::size_t I = 0; I < StateNames.size(); ++I) {
        if (!GetByIndex(static_cast<int>(I)))
            continue;
        if (!Result.empty())
            Result += ' ';
        Result += StateNames[I];
    }
    return Result;
}

void TGlbUserContext::SetGlbGroup(std::string_view V)
{
    if (FGroup != V)
        FGroup = V;
}

std::string TGlbUserContext::GlbUserLanguage()
{
    TCriticalSectionLock Guard(fLock);
    return fUserInformations.Language;
}

void TGlbUserContext::SetGlbUserLanguage(std::string_view Value)
{
    TCriticalSectionLock Guard(fLock);
    if (fUserInformations.Language == Value)
        return;
    fUserInformations.Language = Value;
    TLanguageSettings* Replaced = fLocalSettings.exchange(MakeLocalSettings(), std::memory_order_acq_rel);
    if (Replaced)
        fRetiredSettings.emplace_back(Replaced);
}

std::int32_t TGlbUserContext::GlbUserLanguageLCID()
{
    return LanguageExt2Id(GlbUserLanguage());
}

void TGlbUserContext::SetGlbUserLanguageLCID(std::int32_t Value)
{
    SetGlbUserLanguage(LanguageId2Ext(Value));
}

TLanguageSettings* TGlbUserContext::MakeLocalSettings()
{
    const int LCID = LanguageExt2Id(fUserInformations.Language);
    auto Settings = std::make_unique<TLanguageSettings>(LCID);
    // A settings object made for a language starts with an empty format
    // record; the user's formats are those of the language's locale.
    if (LCID != 0)
        Settings->FromOperatingSystem();
    return Settings.release();
}

TLanguageSettings* TGlbUserContext::LocalSettings()
{
    if (TLanguageSettings* Settings = fLocalSettings.load(std::memory_order_acquire))
        return Settings;
    TCriticalSectionLock Guard(fLock);
    TLanguageSettings* Settings = fLocalSettings.load(std::memory_order_relaxed);
    if (!Settings) {
        Settings = MakeLocalSettings();
        fLocalSettings.store(Settings, std::memory_order_release);
    }
    return Settings;
}

void TGlbUserContext::SetLocalSettings(const TLanguageSettings* Value)
{
    LocalSettings()->Assign(Value);
}

std::string TGlbUserContext::GlbDefServer() const
{
    if (GlbTexts && !GlbTexts->DefaultServerOverride.empty())
        return GlbTexts->DefaultServerOverride;
    return FDefServer;
}

std::string TGlbUserContext::GlbDefServerName() const
{
    if (GlbTexts && !GlbTexts->DefaultServerOverride.empty())
        return GlbTexts->DefaultServerNameOverride;
    return FDefServerName;
}

std::string TGlbUserContext::GlbCustomerID() const
{
    if (!fCustomerID.empty())
        return fCustomerID;
    return ::GlbCustomerID();
}

std::string TGlbUserContext::GlbAppVersion() const
{
    return ::GlbAppVersion();
}

std::string TGlbUserContext::GlbVirtualQueues(int Index) const
{
    if (!fVirtualQueues || Index < 0 || Index >= fVirtualQueues->Count())
        return {};
    return fVirtualQueues->Strings(Index);
}

void TGlbUserContext::SetGlbVirtualQueues(int Index, std::string_view Value)
{
    if (Index < 0)
        return;
    if (!fVirtualQueues)
        fVirtualQueues = std::make_unique<TStringList>();
    while (fVirtualQueues->Count() <= Index)
        fVirtualQueues->Add("");
    fVirtualQueues->SetStrings(Index, Value);
}

TUserReportingMode TGlbUserContext::GlbReportingMode()
{
    const std::string Text = UserPrefs()->GetString(ReportingKey, "ReportingMode", "urmAccountKeeping");
    for (std::size_t I = 0; I < ReportingModeNames.size(); ++I)
        if (SameText(ReportingModeNames[I], Text))
            return static_cast<TUserReportingMode>(I);
    return urmAccountKeeping;
}

void TGlbUserContext::SetGlbReportingMode(TUserReportingMode Value)
{
    const auto Index = static_cast<std::size_t>(Value);
    if (Index >= ReportingModeNames.size())
        return;
    UserPrefs()->SetString(ReportingKey, "ReportingMode", ReportingModeNames[Index]);
}

std::string TGlbUserContext::ReportingModeToString(TUserReportingMode rm)
{
    switch (rm) {
    case urmAccountKeeping:
        return TranslateString("Devise de tenue de compte");
    case urmReporting:
        return TranslateString("Devise de reporting");
    default:
        return TranslateString("Devise de transaction");
    }
}

void TGlbUserContext::ClearRoles()
{
    fRoles.reset();
}

void TGlbUserContext::AddRole(std::int32_t iRights)
{
    if (!fRoles)
        fRoles = std::make_unique<std::vector<std::intptr_t>>();
    fRoles->push_back(static_cast<std::intptr_t>(iRights));
}

bool TGlbUserContext::IsRestricted()
{
    return !(IsAllowedOnDocuments() && IsAllowedOnPersonalData() && IsAllowedOnSensitiveData());
}

TxmlDocument* TGlbUserContext::UserDatas()
{
    if (TxmlDocument* Document = fUserDatas.load(std::memory_order_acquire))
        return Document;
    TCriticalSectionLock Guard(fLock);
    if (TxmlDocument* Document = fUserDatas.load(std::memory_order_relaxed))
        return Document;
    std::unique_ptr<TObject> Made(GlbUserDatasClass->CreateInstance(nullptr));
    auto* Document = dynamic_cast<TxmlDocument*>(Made.get());
    Assert(Document != nullptr, "GlbUserDatasClass is not a document class");
    Made.release();
    std::unique_ptr<TxmlDocument> Owned(Document);
    Document->SetEncoding("utf-8");
    if (GlbLoadUserDatasHook)
        GlbLoadUserDatasHook(FAppSoc, FUser, Document);
    fUserDatas.store(Owned.release(), std::memory_order_release);
    return Document;
}

void TGlbUserContext::SaveUserDatas()
{
    TxmlDocument* Document = fUserDatas.load();
    if (Document && GlbSaveUserDatasHook)
        GlbSaveUserDatasHook(FAppSoc, FUser, Document);
}

TxmlDocument* TGlbUserContext::UserPortal()
{
    if (TxmlDocument* Document = fUserPortal.load(std::memory_order_acquire))
        return Document;
    // Under the lock, so that two first readers do not both ask the
    // provider (one document would be lost).
    TCriticalSectionLock Guard(fLock);
    TxmlDocument* Document = fUserPortal.load(std::memory_order_relaxed);
    if (!Document && GlbUserPortalProvider) {
        Document = GlbUserPortalProvider->GetUserPortal(this);
        fUserPortal.store(Document, std::memory_order_release);
    }
    return Document;
}

void TGlbUserContext::SaveUserPortal()
{
    TxmlDocument* Document = fUserPortal.load();
    if (Document && GlbSaveUserPortalHook)
        GlbSaveUserPortalHook(FAppSoc, FUser, Document);
}

void TGlbUserContext::ClearUserData()
{
    delete fUserDatas.exchange(nullptr);
    delete fUserPortal.exchange(nullptr);
}

TdbmUserRegistry* TGlbUserContext::UserPrefs()
{
    if (TdbmUserRegistry* Prefs = fUserPrefs.load(std::memory_order_acquire))
        return Prefs;
    TCriticalSectionLock Guard(fLock);
    if (TdbmUserRegistry* Prefs = fUserPrefs.load(std::memory_order_relaxed))
        return Prefs;
    auto Prefs = std::make_unique<TdbmUserRegistry>(FUser);
    GlbRegistryConfigClass->LoadConfigFromPrefs(Prefs.get());
    fUserPrefs.store(Prefs.get(), std::memory_order_release);
    return Prefs.release();
}

void TGlbUserContext::ClearUserPrefs()
{
    TCriticalSectionLock Guard(fLock);
    delete fUserPrefs.exchange(nullptr);
}

TIntfPtr<TUserNotificationData> TGlbUserContext::GetNotificationData(TUserNotificationData* data)
{
    TCriticalSectionLock Guard(fLock);
    if (data)
        data->_AddRef();
    TUserNotificationData* Previous = std::exchange(fNotificationData, data);
    TIntfPtr<TUserNotificationData> Result(Previous);
    if (Previous)
        Previous->_Release();
    return Result;
}

void TGlbUserContext::ClearNotificationData()
{
    GetNotificationData(nullptr);
}

TShowMessageEvent TGlbUserContext::OnShowMessage() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnShowMessage : TShowMessageEvent();
}

void TGlbUserContext::SetOnShowMessage(const TShowMessageEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnShowMessage = Value;
}

TShowDeleteObjectsEvent TGlbUserContext::OnShowDeleteObjectsDialog() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnShowDeleteObjectsEvent : TShowDeleteObjectsEvent();
}

void TGlbUserContext::SetOnShowDeleteObjectsDialog(const TShowDeleteObjectsEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnShowDeleteObjectsEvent = Value;
}

TShowConfirmDialogEvent TGlbUserContext::OnShowConfirmDialog() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnShowConfirmDialog : TShowConfirmDialogEvent();
}

void TGlbUserContext::SetOnShowConfirmDialog(const TShowConfirmDialogEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnShowConfirmDialog = Value;
}

TShowConfirmDialogEvent TGlbUserContext::OnLockConfirmWait() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->FOnLockConfirmWait : TShowConfirmDialogEvent();
}

void TGlbUserContext::SetOnLockConfirmWait(const TShowConfirmDialogEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->FOnLockConfirmWait = Value;
}

TProcessMessageEvent TGlbUserContext::OnProcessMessage() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnProcessMessage : TProcessMessageEvent();
}

void TGlbUserContext::SetOnProcessMessage(const TProcessMessageEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnProcessMessage = Value;
}

TLongProcessEvent TGlbUserContext::OnLongProcessEvent() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnLongProcessEvent : TLongProcessEvent();
}

void TGlbUserContext::SetOnLongProcessEvent(const TLongProcessEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnLongProcessEvent = Value;
}

TInputQueryEvent TGlbUserContext::OnInputQueryEvent() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->fOnInputQueryEvent : TInputQueryEvent();
}

void TGlbUserContext::SetOnInputQueryEvent(const TInputQueryEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->fOnInputQueryEvent = Value;
}

TList* TGlbUserContext::RuntimeStack() const
{
    TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->RunTimeStack() : nullptr;
}

void TGlbUserContext::InitializeFromConnexionInfos(IParameter* iParams)
{
    fSessionType = ctWebTop;
    if (iParams->Exists("ConnectionType")) {
        // Any value outside the enumeration is taken as absent.
        const std::int32_t Type = IntegerOf(iParams, "ConnectionType");
        if (Type >= ctNotSet && Type <= ctFTP)
            fSessionType = static_cast<TSessionType>(Type);
    }
    FApplication = TextOf(iParams, "oidApplication");
    FSociety = TextOf(iParams, "oidSociety");
    FUser = TextOf(iParams, "oidUser");
    fUserInformations.Password = TextOf(iParams, "UserPassword");
    FAppSoc = TextOf(iParams, "oidApplicationSociety");
    FAppSocEnt = TextOf(iParams, "oidApplicationSocietyEntity");
    SetGlbGroup(TextOf(iParams, "oidGroup"));
    FGroupOIDs = TextOf(iParams, "GroupOIDs");
    FAppName = TextOf(iParams, "ApplicationName");
    FSocName = TextOf(iParams, "SocietyName");
    FAppDocPaths = TextOf(iParams, "ApplicationDocPaths");
    fUserInformations.Name = TextOf(iParams, "UserName");
    fUserInformations.Civility = IntegerOf(iParams, "UserCivility");
    fUserInformations.Title = TextOf(iParams, "UserTitle");
    fUserInformations.FirstName = TextOf(iParams, "UserFirstName");
    fUserInformations.LastName = TextOf(iParams, "UserLastName");
    fUserInformations.Caption = TextOf(iParams, "UserCaption");
    fUserInformations.Email = TextOf(iParams, "UserEmail");
    fUserInformations.PhoneNumber = TextOf(iParams, "UserPhoneNumber");
    fUserInformations.CountryCode = TextOf(iParams, "UserCountryCode");
    SetGlbUserLanguage(TextOf(iParams, "UserLanguage"));
    SetByIndex(ucsUserRO, BooleanOf(iParams, "UserRO"));
    fUserInformations.pepStatus = IntegerOf(iParams, "PepStatus");
    fUserInformations.pepDate = DateOf(iParams, "PepDate");
    FDefServer = TextOf(iParams, "oidDefServer");
    FDefServerName = TextOf(iParams, "DefServerName");
    FAccountName = TextOf(iParams, "AccountName");
    FComputerName = TextOf(iParams, "ComputerName");
    FMacAddress = TextOf(iParams, "MacAddress");
    FRemoteIP = TextOf(iParams, "RemoteIP");
    FGroupName = TextOf(iParams, "GroupName");
    FGroupCaption = TextOf(iParams, "GroupCaption");
    FCanChangeGroup = BooleanOf(iParams, "CanChangeGroup");
    FAuthDirectory = TextOf(iParams, "oidAuthDirectory");
    FAuthDirName = TextOf(iParams, "AuthDirectoryName");
    fHaveToConfirmMobile = BooleanOf(iParams, "haveToConfirmMobile");
    fHaveToConfirmEMail = BooleanOf(iParams, "haveToConfirmEMail");
    fUserAgent = TextOf(iParams, "UserAgent");
    fScreenWidth = IntegerOf(iParams, "screenWidth");
    fScreenHeight = IntegerOf(iParams, "screenHeight");
    fReferer = TextOf(iParams, "Referer");
    SetByIndex(ucsIsMobile, BooleanOf(iParams, "IsMobile"));
    SetByIndex(ucsIsEmbedded, BooleanOf(iParams, "IsEmbedded"));
    SetByIndex(ucsIsSSO, BooleanOf(iParams, "IsSSO"));
    fDocumentationUrl = TextOf(iParams, "DocumentationURL");
    fHasUserMessages = BooleanOf(iParams, "HasUserMessages");
    fUserMessages = TextOf(iParams, "UserMessages");
    fTaskMode = IntegerOf(iParams, "TaskMode");
    for (int I = 0; I < 5; ++I) {
        const std::string Name = "VQueue" + std::to_string(I);
        SetGlbVirtualQueues(I, iParams->Exists(Name) ? TextOf(iParams, Name) : std::string());
    }
    FServer = TextOf(iParams, "oidServer");
    FServerUser = TextOf(iParams, "oidServerUser");
    FDefService = TextOf(iParams, "oidDefService");
    SetGlbDefServiceURL(TextOf(iParams, "DefServiceURL"));
    SetGlbShareGroupMode(BooleanOf(iParams, "AppManageSharing"));
    fUserInformations.Password = TextOf(iParams, "UserPassword");
    fThisLoginDate = DateOf(iParams, "ConnectDate");
    fAuthenticateTime = DateOf(iParams, "AuthenticateTime");
}

// ---------------------------------------------------------------- TUserContextList

namespace {

// Holds the list's lock for a scope.
class TListLock
{
public:
    explicit TListLock(TSafeList& List) : FList(List), FItems(List.LockList()) {}
    ~TListLock() { FList.UnlockList(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;

    TList& Items() const { return *FItems; }

private:
    TSafeList& FList;
    TList* FItems;
};

TGlbUserContext* ContextAt(const TList& Items, int Index)
{
    return static_cast<TGlbUserContext*>(Items.Items(Index));
}

} // namespace

TUserContextList::TUserContextList() : TSafeList(0), fUserContextClass(&TGlbUserContext::Create) {}

TUserContextList::~TUserContextList()
{
    FreeContexts(true);
}

void TUserContextList::FreeItem(void* Item)
{
    delete static_cast<TGlbUserContext*>(Item);
}

void TUserContextList::Clear()
{
    FreeContexts(false);
}

void TUserContextList::FreeContexts(bool iAll)
{
    TListLock Lock(*this);
    TList& Items = Lock.Items();
    for (int I = Items.Count() - 1; I >= 0; --I) {
        TGlbUserContext* Item = ContextAt(Items, I);
        if (!iAll && Item->SessionID() == 0)
            continue;
        Item->ReleaseSessionData();
        UnBindThread(Item);
        Items.Delete(I);
        delete Item;
    }
}

TGlbUserContext* TUserContextList::Add(std::uint32_t iSession)
{
    TListLock Lock(*this);
    TGlbUserContext* Context = fUserContextClass(iSession);
    Lock.Items().Add(Context);
    BindThreadContext(Context);
    return Context;
}

TGlbUserContext* TUserContextList::Add(std::uint32_t iSession, std::uint32_t iSessionToClone)
{
    TListLock Lock(*this);
    std::unique_ptr<TGlbUserContext> Context(fUserContextClass(iSession));
    if (TGlbUserContext* Source = FindSessionContext(iSessionToClone))
        Context->Assign(Source);
    Lock.Items().Add(Context.get());
    BindThreadContext(Context.get());
    return Context.release();
}

TGlbUserContext* TUserContextList::FindSessionContext(std::uint32_t iSession)
{
    TListLock Lock(*this);
    const TList& Items = Lock.Items();
    for (int I = Items.Count() - 1; I >= 0; --I)
        if (ContextAt(Items, I)->SessionID() == iSession)
            return ContextAt(Items, I);
    return nullptr;
}

TGlbUserContext* TUserContextList::FindDesktopSessionForDatabase(TObject* iDatabaseInfo)
{
    TListLock Lock(*this);
    const TList& Items = Lock.Items();
    for (int I = 0; I < Items.Count(); ++I) {
        TGlbUserContext* Item = ContextAt(Items, I);
        if (Item->SessionID() > GlbMaxDesktopSessionID)
            break;
        if (Item->IsSessionForDatabase(iDatabaseInfo))
            return Item;
    }
    return nullptr;
}

bool TUserContextList::BindThreadForDatabase(TObject* iDatabaseInfo)
{
    TGlbUserContext* Context = FindDesktopSessionForDatabase(iDatabaseInfo);
    if (!Context)
        return false;
    BindThreadContext(Context);
    return true;
}

TGlbUserContext* TUserContextList::FindThreadContext()
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->UserContext() : nullptr;
}

TGlbUserContext* TUserContextList::BindThreadContext(TGlbUserContext* aUserContext)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx()) {
        TGlbUserContext* Previous = Ctx->UserContext();
        Ctx->SetUserContext(aUserContext);
        return Previous;
    }
    ThreadSlot = std::make_unique<TThreadCtx>(CurrentThreadId(), aUserContext);
    return nullptr;
}

void TUserContextList::UnBindThreadContext(TGlbUserContext* /*ictx*/)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->Clear();
}

TGlbUserContext* TUserContextList::BindThread(std::uint32_t iSession)
{
    TGlbUserContext* Context = FindSessionContext(iSession);
    BindThreadContext(Context);
    return Context;
}

void TUserContextList::UnBindThread(bool iFree)
{
    TGlbUserContext* Context = iFree ? FindThreadContext() : nullptr;
    // Unbound first: the thread context must not be left naming a freed
    // context.
    UnBindThreadContext(Context);
    if (Context)
        FreeContext(Context);
}

void TUserContextList::UnBindThread(TGlbUserContext* ictx)
{
    UnBindThreadContext(ictx);
}

void TUserContextList::FreeThreadContext()
{
    FreeThreadCtx();
}

void TUserContextList::FreeContext(TGlbUserContext* iCtx)
{
    TListLock Lock(*this);
    if (!Lock.Items().Extract(iCtx))
        return;
    // The calling thread forgets the context before it goes.
    if (TThreadCtx* Ctx = CurrentThreadCtx(); Ctx && Ctx->UserContext() == iCtx)
        Ctx->SetUserContext(nullptr);
    std::unique_ptr<TGlbUserContext> Owned(iCtx);
    Owned->ReleaseSessionData();
}

void TUserContextList::Scan(TObject* obj, const TCallBackPoolScan& cb)
{
    TListLock Lock(*this);
    const TList& Items = Lock.Items();
    for (int I = Items.Count() - 1; I >= 0; --I)
        if (cb(obj, ContextAt(Items, I)))
            return;
}

TGlbUserContext* TUserContextList::getItem(int Index) const
{
    return static_cast<TGlbUserContext*>(getNotSafeItem(Index));
}

TGlbUserContext* TUserContextList::CurrentUser() const
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->UserContext() : nullptr;
}

std::uint32_t TUserContextList::CurrentSession() const
{
    const TGlbUserContext* User = CurrentUser();
    return User ? User->SessionID() : 0;
}

std::string TUserContextList::CurrentUserName() const
{
    const TGlbUserContext* User = CurrentUser();
    return User ? User->GlbUserName() : std::string();
}

bool TUserContextList::DesignMode() const
{
    const TGlbUserContext* User = CurrentUser();
    return User ? User->GlbDesignMode() : true;
}

bool TUserContextList::PlayScript() const
{
    const TGlbUserContext* User = CurrentUser();
    return User ? User->GlbPlayScript() : true;
}

// ---------------------------------------------------------------- providers

namespace {

constexpr std::string_view ShareKeyFormat = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\\\%s\\Sharing\\";

std::string CaptionOfOID(const std::string& OID)
{
    std::string Caption;
    if (GlbShareServices)
        GlbShareServices->CaptionOfOID(Caption, OID);
    return Caption;
}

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
    explicit TStateReader(std::string_view Text) : FText(Text) {}
    std::string Next()
    {
        if (FPos > FText.size())
            throw Exception("Invalide ShareState");
        const std::size_t End = FText.find(';', FPos);
        if (End == std::string_view::npos) {
            std::string Field(FText.substr(FPos));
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

void TGlbShareContext::Clear()
{
    TDisableSave Guard(*this);
    fBools[0] = false;
    fBools[1] = false;
    TOwnerLock Lock(fOwner);
    for (std::string& S : fStrings)
        S.clear();
}

std::string TGlbShareContext::CachedNames(int Slot, int Source)
{
    TOwnerLock Lock(fOwner);
    std::string& Cache = fStrings[Slot];
    if (Cache.empty() && GlbShareServices)
        GlbShareServices->NamesOfOIDs(Cache, fStrings[Source]);
    return Cache;
}

std::string TGlbShareContext::GlbShareAuthorizedSocieties()
{
    TOwnerLock Lock(fOwner);
    std::string& Cache = fStrings[9];
    if (Cache.empty() && GlbShareServices)
        GlbShareServices->AuthorizedSocieties(Cache, this, "oid", nullptr, TShareEntityOptions{crudRead});
    return Cache;
}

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
    if (GetShareString(Index) == Value)
        return;
    {
        TOwnerLock Lock(fOwner);
        fStrings[Index] = Value;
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

bool TGlbShareContext::GlbShareIsRestitution() const
{
    return fBools[0] && (fBools[1] || fStrings[2].find(',') != std::string::npos);
}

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
    Clear();
    InitializeShareLevel(true);
}

bool TGlbShareContext::GlbShareGroupMode()
{
    return GlbGroupMode() || (fOwner && fOwner->GlbShareGroupMode());
}

std::string TGlbShareContext::GlbShareSocietyWatermark()
{
    std::string Text;
    if (!fBools[0] && GlbShareWatermarkProvider)
        GlbShareWatermarkProvider->SocietyWatermark(Text, fGlbShareSocietyStatus);
    return Text;
}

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
    std::string Slots[6];
    for (std::string& Slot : Slots)
        Slot = Reader.Next();
    TOwnerLock Lock(fOwner);
    for (int I = 0; I < 6; ++I)
        fStrings[I] = std::move(Slots[I]);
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
        Text = Format("%s%s %s", {Text, Separator, PerimeterCaption(Oids.Strings(I))});
        Separator = ",";
    }
    return Text;
}

std::string TGlbShareContext::RegistryKey()
{
    return Format(ShareKeyFormat, {fOwner ? fOwner->GetUserPrefContext(true) : std::string()});
}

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
    if (TxmlItem* Old = ChildNamed(Share, Name))
        Old->Free();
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
    if (fBools[1] || !Database || Database->GetAttribute("groupPerimeter", "").empty())
        return false;
    TDisableSave NoSave(*this);
    SetShareString(0, Database->GetAttribute("groupPerimeter", ""));
    if (GlbShareServices)
        GlbShareServices->RestoreSocietyPerimeter(this, Database->GetAttribute("societyPerimeter", ""), true, 0);
    SetShareBool(0, !Database->GetAttribute("restitution", "").empty());
    SetShareBool(1, !Database->GetAttribute("allPerimeters", "").empty());
    SetShareString(2, Database->GetAttribute("societies", ""));
    SetShareString(5, Database->GetAttribute("restitutionName", ""));
    return true;
}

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
        Clear();
        ValidateShareContext(this, true);
    }
    fInitialized = true;
}

void TGlbShareContext::InitializeShareTestContext(std::string_view iOidSocietyPerimeter,
                                                  std::string_view iOidGroupPerimeter)
{
    if (GlbExecutionMode != 2)
        throw Exception(TranslateString("Cette fonction n'est utilisable que dans un context de test."));
    TDisableSave NoSave(*this);
    SetShareString(4, "");
    SetShareString(0, iOidGroupPerimeter);
    ChangeSocietyPerimeter(this, std::string(iOidSocietyPerimeter), true);
    fGlbShareDefaultRights = TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete, crudSync};
}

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
    Assert(!Oid.empty(), "InitializeShareGroupContext need a OIDPerimeter");
    InitializeShareSyncContext(Oid);
}

void TGlbShareContext::ChangeShareSocietyPerimeter(std::string_view iOIDPerimeter, bool iIgnoreRight)
{
    ChangeSocietyPerimeter(this, std::string(iOIDPerimeter), iIgnoreRight);
}

void TGlbShareContext::GrantAllRights()
{
    SetShareString(4, "");
    fGlbShareDefaultRights = TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete};
}

TGlbShareContext* TGlbShareContext::SaveShareContext()
{
    return new TGlbShareContext(fOwner, this);
}

void TGlbShareContext::RestoreShareContext(TGlbShareContext* aCtx)
{
    std::unique_ptr<TGlbShareContext> Owned(aCtx);
    Assign(aCtx);
}

void TGlbShareContext::PushShareContext()
{
    if (!fShareContextStack)
        fShareContextStack = std::make_unique<std::vector<std::unique_ptr<TGlbShareContext>>>();
    fShareContextStack->push_back(std::unique_ptr<TGlbShareContext>(SaveShareContext()));
}

void TGlbShareContext::PopShareContext()
{
    if (!fShareContextStack || fShareContextStack->empty())
        throw Exception("Unexpected PopShareContext");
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
    if (GlbShareServices) {
        GlbShareServices->RaiseNoShareSociety(std::string(iUserName));
        return;
    }
    throw Exception(Format("No share society for %s", {iUserName}));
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

TGlbShareContext* TGlbShareContextList::FindNoLock(IDatabaseContext* dbCtx) const
{
    for (int I = 0; I < Count(); ++I)
        if (GetItemNoLock(I)->DatabaseContext() == dbCtx)
            return GetItemNoLock(I);
    return nullptr;
}

void TGlbShareContextList::FreeItems(TList* List)
{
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
    TGlbShareContext* Found = List->FindNoLock(dbCtx);
    if (!Found) {
        try {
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
    return ShareInfosFor(ADatabaseContext ? ADatabaseContext : fCurrentDatabaseContext);
}

TGlbShareContext* TGlbUserContext::GlbDefaultShareInfos()
{
    return ShareInfosFor(fCurrentDatabaseContext);
}

void TGlbUserContext::FreeShareInfos()
{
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

void TGlbUserContext::NotifyShareLevelChanged(bool iByUser)
{
    if (!iByUser)
        return;
    TCriticalSectionLock Guard(fLock);
    if (TdbmUserRegistry* Prefs = fUserPrefs.load()) {
        Prefs->SaveIndbMaster();
        delete fUserPrefs.exchange(nullptr);
    }
    if (GlbShareLevelListener)
        GlbShareLevelListener->ShareLevelChanged(this);
    if (OnShareInfosChanged)
        OnShareInfosChanged(this);
}

bool TGlbUserContext::setGlbShareState(std::string_view value, std::string& oMsg)
{
    if (!fGlbShareEnable)
        return false;
    TGlbShareContext* Current = GlbDefaultShareInfos();
    // The state is filled and checked with saving disabled, so a refused
    // state never reaches the stored preferences.
    auto State = std::make_unique<TGlbShareContext>(this, static_cast<IDatabaseContext*>(nullptr));
    State->ShareDisableSave();
    try {
        // The preference store refuses line breaks, so such a state could
        // never be stored.
        if (value.find_first_of("\r\n") != std::string_view::npos)
            throw Exception("Line break in share state");
        State->SetGlbShareState(value);
    } catch (...) {
        oMsg = TranslateString("Le contexte de partage n'est pas valide.");
        return false;
    }
    if (State->GetShareString(0) != Current->GetShareString(0)) {
        oMsg = TranslateString("Le contexte de partage ne correspond pas au dossier.");
        return false;
    }
    const bool Restitution = State->GlbShareRestitution();
    if (Restitution && State->GlbShareAllPerimeters() &&
        !(GlbShareServices && GlbShareServices->CanRestituteAllPerimeters(Current))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits pour une restitution sur tous les périmètres.");
        return false;
    }
    if (Restitution && !(GlbShareServices && GlbShareServices->HasRightsOnSocieties(Current, State->GetShareString(2)))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits sur l'ensemble des sociétés de restitution.");
        return false;
    }
    if (!Restitution && !(GlbShareServices && GlbShareServices->HasRightsOnSocieties(Current, State->GetShareString(1)))) {
        oMsg = TranslateString("L'utilisateur n'a pas les droits sur le périmètre société.");
        return false;
    }
    Current->Assign(State.get());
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
    const std::size_t Max = iMaxLength < 0 ? 0 : static_cast<std::size_t>(iMaxLength);
    if (Utf16Length(Hint) > Max)
        Hint = Utf16Copy(Hint, 0, Max) + " ...";
    return Hint;
}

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
    if (iRoot || !GlbRegistryConfigClass->glbShareRegistry() || !fGlbShareEnable)
        return Context;
    TGlbShareContext* Default = GlbDefaultShareInfos();
    if (Default->GlbShareRestitution())
        return Context + "\\Restitutions";
    return Context + "\\" + CaptionOfOID(Default->GetShareString(1));
}

std::string TGlbUserContext::GetContextRegistryKey(std::string_view iKeyFormat)
{
    return Format(iKeyFormat, {GetUserPrefContext(false)});
}

// ---------------------------------------------------------------- globals by name

TReportingAvailableHook GlbReportingAvailableHook = nullptr;

namespace {

struct TGlbVariableName
{
    std::string_view Name;
    std::int32_t Id;
};

constexpr TGlbVariableName GlbVariableNames[] = {
    {"GlbApplication", 1}, {"GlbOIDApplication", 1}, {"GlbApplicationName", 13}, {"GlbSociety", 2},
    {"GlbOIDSociety", 2}, {"GlbSocietyName", 12}, {"GlbUser", 3}, {"GlbOIDUser", 3}, {"GlbUserName", 7},
    {"GlbUserLogin", 7}, {"GlbUserCaption", 8}, {"GlbUserEmail", 9}, {"GlbUserLanguage", 10},
    {"GlbUserReadOnly", 14}, {"GlbUserCivility", 148}, {"GlbUserTitle", 149}, {"GlbUserFirstName", 144},
    {"GlbUserLastName", 145}, {"GlbUserPhoneNumber", 146}, {"GlbUserCountryCode", 147}, {"GlbAppSoc", 4},
    {"GlbOIDAppSoc", 4}, {"GlbAppSocEnt", 5}, {"GlbOIDAppSocEnt", 5}, {"GlbGroup", 6}, {"GlbOIDGroup", 6},
    {"GlbAuthDirectory", 15}, {"GlbOIDAuthDirectory", 15}, {"GlbAuthDirName", 16}, {"GlbGroupName", 17},
    {"GlbGroupCaption", 132}, {"GlbUserID", 18}, {"GlbCustomerID", 19}, {"GlbDefaultServerName", 21},
    {"GlbServerName", 21}, {"GlbDefaultServer", 22}, {"GlbOIDServer", 22}, {"GlbDefaultService", 23},
    {"GlbOIDService", 23}, {"GlbDefaultServiceURL", 24}, {"GlbServiceURL", 24}, {"GlbAccountName", 25},
    {"GlbMacAddress", 26}, {"GlbRemoteIP", 27}, {"GlbComputerName", 28}, {"GlbShareGroupPerimeter", 32},
    {"GlbShareSocietyPerimeter", 31}, {"GlbShareSocieties", 36}, {"GlbSharePerimeters", 35},
    {"GlbShareEntity", 39}, {"GlbShareSocietyName", 40}, {"GlbSharePerimeterNames", 41},
    {"GlbShareSocietyNames", 42}, {"GlbShareGroupMode", 33}, {"GlbShareAllPerimeters", 34},
    {"GlbShareEnable", 37}, {"GlbShareRestitution", 38}, {"GlbShareAutorizedReadSocieties", 43},
    {"GlbShareAutorizedWriteSocieties", 44}, {"GlbShareAutorizedReadSocietyNames", 45},
    {"GlbShareAutorizedWriteSocietyNames", 46}, {"GlbTestSuiteEnvName", 100}, {"GlbTestSuiteDatabaseName", 101},
    {"GlbThisNodeID", 110}, {"GlbGAEnable", 130}, {"GlbGATrackingID", 131}, {"GlbCanChangeGroup", 133},
    {"GlbHaveToConfirmEMail", 134}, {"GlbHaveToConfirmMobile", 135}, {"GlbIsInternet", 136},
    {"GlbReportingMode", 137}, {"GlbIsHTTPEmbbeded", 138}, {"GlbTarvelReporting", 139}, {"GlbTaskMode", 140},
    {"GlbUserIsAdministrator", 141}, {"GlbUserIsDeveloper", 142}, {"GlbIsClusterNode", 143},
    {"GlbIsWebClient", 151}, {"GlbIsDesktopClient", 152}, {"GlbIsAllowedPersonalData", 153},
    {"GlbIsAllowedSensitiveData", 154}, {"GlbIsAllowedDocuments", 155}, {"GlbIsRestricted", 156},
};

bool IsInternetMode()
{
    return GlbSecurityContext && GlbSecurityContext->IsInternet();
}

// The societies the user may use, from the default share context.
Variant AuthorizedSocieties(TGlbUserContext* User, const char* Field, TShareEntityOption Right)
{
    std::string Text;
    if (GlbShareServices)
        GlbShareServices->AuthorizedSocieties(Text, User->GlbDefaultShareInfos(), Field, nullptr,
                                              TShareEntityOptions{Right});
    return Variant(Text);
}

} // namespace

std::int32_t GlbVariableId(std::string_view name)
{
    for (const TGlbVariableName& Entry : GlbVariableNames)
        if (SameText(Entry.Name, name))
            return Entry.Id;
    return -1;
}

Variant GetGlbVariable(std::int32_t id)
{
    TGlbUserContext* User = GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
    if (!User)
        return Variant(std::string());
    const TUserInformations& Info = User->UserInformations();
    switch (id) {
    case 1: return Variant(User->GlbApplication());
    case 2: return Variant(User->GlbSociety());
    case 3: return Variant(User->GlbUser());
    case 4: return Variant(User->GlbAppSoc());
    case 5: return Variant(User->GlbAppSocEnt());
    case 6: return Variant(User->GlbGroup());
    case 7: return Variant(Info.Name);
    case 8: return Variant(Info.Caption);
    case 9: return Variant(Info.Email);
    case 10: return Variant(User->GlbUserLanguage());
    case 12: return Variant(User->GlbSocName());
    case 13: return Variant(User->GlbAppName());
    case 14: return Variant(User->GlbUserRO());
    case 15: return Variant(User->GlbAuthDirectory());
    case 16: return Variant(User->GlbAuthDirName());
    case 17: return Variant(User->GlbGroupName());
    case 18: return Variant(User->GlbUserID());
    case 19: return Variant(User->GlbCustomerID());
    case 21: return Variant(User->GlbDefServerName());
    case 22: return Variant(User->GlbDefServer());
    case 23: return Variant(User->GlbDefService());
    case 24: return Variant(User->GlbDefServiceURL());
    case 25: return Variant(User->GlbAccountName());
    case 26: return Variant(User->GlbMacAddress());
    case 27: return Variant(User->GlbRemoteIP());
    case 28: return Variant(User->GlbComputerName());
    case 31: return Variant(User->ShareString(1));
    case 32: return Variant(User->ShareString(0));
    case 33: return Variant(User->GlbShareGroupMode());
    case 34: return Variant(User->ShareAllPerimeters());
    case 35: return Variant(User->ShareString(3));
    case 36: return Variant(User->ShareString(2));
    case 37: return Variant(User->GlbShareEnable());
    case 38: return Variant(User->ShareRestitution());
    case 39: return Variant(User->ShareString(4));
    case 40: return Variant(User->ShareString(6));
    case 41: return Variant(User->ShareString(7));
    case 42: return Variant(User->ShareString(8));
    case 43: return AuthorizedSocieties(User, "oid", crudRead);
    case 44: return AuthorizedSocieties(User, "oid", crudUpdate);
    case 45: return AuthorizedSocieties(User, "Caption", crudRead);
    case 46: return AuthorizedSocieties(User, "Caption", crudUpdate);
    case 100: return Variant(User->glbTestSuiteEnvName());
    case 101: return Variant(User->glbTestSuiteDatabaseName());
    case 110: return Variant(GlbThisNodeID());
    case 130: return Variant(GlbGAEnable);
    case 131: return Variant(GlbGAEnable ? GlbGATrackingID() : std::string());
    case 132: return Variant(User->GlbGroupCaption());
    case 133: return Variant(User->GlbCanChangeGroup());
    case 134: return Variant(User->GlbHaveToConfirmEMail());
    case 135: return Variant(User->GlbHaveToConfirmMobile());
    case 136: return Variant(IsInternetMode());
    case 137: return Variant(static_cast<signed char>(User->GlbReportingMode()));
    case 138: return Variant(GlbIsHTTPEmbbeded);
    case 139:
        return Variant(!IsInternetMode() && GlbReportingAvailableHook && GlbReportingAvailableHook(GlbSecurityContext));
    case 140: return Variant(User->GlbTaskMode());
    case 141: return Variant(User->IsAdministrator());
    case 142: return Variant(User->IsDeveloper());
    case 143: return Variant(!GlbClusterNode().empty());
    case 144: return Variant(Info.FirstName);
    case 145: return Variant(Info.LastName);
    case 146: return Variant(Info.PhoneNumber);
    case 147: return Variant(Info.CountryCode);
    case 148: return Variant(static_cast<std::int32_t>(Info.Civility));
    case 149: return Variant(Info.Title);
    case 151: return Variant(false);
    case 152: return Variant(true);
    case 153: return Variant(User->IsAllowedOnPersonalData());
    case 154: return Variant(User->IsAllowedOnSensitiveData());
    case 155: return Variant(User->IsAllowedOnDocuments());
    case 156: return Variant(User->IsRestricted());
    default: return Variant(std::string());
    }
}

Variant GetGlbVariableByName(std::string_view name)
{
    const std::int32_t Id = GlbVariableId(name);
    if (Id < 0)
        return Variant(std::string());
    return GetGlbVariable(Id);
}

std::string FormatHostPortKey(std::string_view Host, std::int32_t Port, std::string_view Name)
{
    std::string Key = Format("%s.%d.%s", {Host, Port, Name});
    for (char& C : Key)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Key;
}

// ---------------------------------------------------------------- tokens

std::string& GlbDocumentationSiteMarker()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DocumentationSiteMarker;
}

std::string DocumentationTokenKey()
{
    std::string Key = LoadKeyFile(DocumentationTokenKeySetting);
    for (const char C : Key) {
        if (C >= 0x20 && C <= 0x7E)
            continue;
        std::fill(Key.begin(), Key.end(), '\0');
        throw Exception(Format("The documentation-token key in %s holds a character that is not printable ASCII",
                               {KeyFileName(DocumentationTokenKeySetting)}));
    }
    return Key;
}

std::string TGlbUserContext::CSRFToken()
{
    TCriticalSectionLock Guard(fLock);
    if (fCSRFToken.empty()) {
        // Drawn from the system's random source: a token that could be
        // guessed, or shared by two sessions, would protect nothing.
        std::uint64_t Bits = 0;
        RandomBytes(&Bits, sizeof(Bits));
        fCSRFToken = std::to_string(Bits & 0x7FFFFFFFFFFFFFFFull);
    }
    return fCSRFToken;
}

std::string TGlbUserContext::GetAccessToken(std::uint32_t iExpireInSeconds)
{
    constexpr std::uint32_t Week = 604800;
    const std::uint32_t Seconds = iExpireInSeconds == 0 ? Week : std::min(iExpireInSeconds, Week);
    TAccessTokenRecord Token;
    InitAccessToken(Token, 0);
    SetAccessTokenExpiry(Token, Now() + static_cast<double>(Seconds) / 86400.0);
    Token.SetShortString(TAccessTokenRecord::ofsSociety, FSociety);
    Token.SetShortString(TAccessTokenRecord::ofsAppSociety, FAppSoc);
    Token.SetShortString(TAccessTokenRecord::ofsEntity, FAppSocEnt);
    Token.SetShortString(TAccessTokenRecord::ofsUser, FUser);
    if (IDatabaseContext* Database = fCurrentDatabaseContext) {
        Token.SetShortString(TAccessTokenRecord::ofsDatabase, Database->GetDatabaseName());
        TGlbShareContextList* List = fShareInfos.load();
        TGlbShareContext* Default = List ? List->Find(Database) : nullptr;
        if (Database->ShareEnabled() && Default)
            Token.SetShortString(TAccessTokenRecord::ofsPerimeter, Default->GetShareString(1));
    }
    return BuildAccessToken(Token);
}

std::string TGlbUserContext::GetDocumentationToken()
{
    const std::string Customer = ::GlbCustomerID();
    const std::string Date = DateTimeToISO8601(Now(), false);
    const std::string Once = NewGuidString(false);
    std::string Key = DocumentationTokenKey();
    std::string Signed = Customer + "/" + Date + "/" + Once + "/" + Key;
    const std::string Signature = MD5Hex(Signed);
    // The signing constant does not outlive its use.
    std::fill(Key.begin(), Key.end(), '\0');
    std::fill(Signed.begin(), Signed.end(), '\0');
    // Escaped, so that a user name holding a quote stays one member.
    const std::string Json = "{\"serial\":\"" + JsonEscapeString(Customer) + "\",\"user\":\"" +
                             JsonEscapeString(fUserInformations.Name) + "\",\"date\":\"" + JsonEscapeString(Date) +
                             "\",\"once\":\"" + JsonEscapeString(Once) + "\",\"signature\":\"" +
                             JsonEscapeString(Signature) + "\"}";
    return std::string(DocumentationTokenPrefix) + Base64EncodeString(TEncoding::ANSI().GetBytes(Json));
}

std::string TGlbUserContext::GetDocumentationURL(std::string_view iDocumentName)
{
    if (fDocumentationUrl.empty())
        return {};
    const std::int32_t LCID = GlbUserLanguageLCID();
    const std::string Marker = GlbTexts ? GlbTexts->DocumentationSiteMarker : std::string();
    if (Marker.empty() || fDocumentationUrl.find(Marker) == std::string::npos)
        return Format(fDocumentationUrl, {LCID, iDocumentName});
    return Format(fDocumentationUrl, {LCID, StripNumericSuffixes(iDocumentName, true)}) + "?_auth=" +
           GetDocumentationToken();
}

// ---------------------------------------------------------------- document information

namespace {

TxmlItem* AddValue(TxmlItem* Parent, std::string_view Name, std::string_view Value)
{
    auto* Item = new TxmlItem(Parent, Name);
    Item->SetText(Value);
    return Item;
}

TxmlItem* AddFlag(TxmlItem* Parent, std::string_view Name, bool Value)
{
    return AddValue(Parent, Name, Value ? "true" : "false");
}

void AddReportingMode(TxmlItem* Item, TUserReportingMode Mode)
{
    AddValue(Item, "mode", ReportingModeNames[static_cast<std::size_t>(Mode)]);
    AddValue(Item, "text", TGlbUserContext::ReportingModeToString(Mode));
}

} // namespace

TxmlDocument* TGlbUserContext::GetDocumentInformations(std::string_view iResponseName)
{
    auto Document = std::make_unique<TxmlDocument>(nullptr);
    Document->SetEncoding("utf-8");
    auto* Response = new TxmlItem(Document.get(), iResponseName);
    auto* Params = new TxmlItem(Response, "params");
    AddValue(Params, "username", fUserInformations.Name);
    AddValue(Params, "userfullname", fUserInformations.Caption);
    AddValue(Params, "userlanguage", GlbUserLanguage());
    AddValue(Params, "useremail", fUserInformations.Email);
    AddValue(Params, "groupname", FGroupName);
    AddValue(Params, "groupcaption", FGroupCaption);
    AddValue(Params, "authdirname", GlbAuthDirName());
    AddValue(Params, "socname", FSocName);
    AddValue(Params, "appname", FAppName);
    AddReportingMode(new TxmlJsonStruct(Params, "reportingMode"), GlbReportingMode());
    auto* Modes = new TxmlJsonArray(Params, "reportingModes");
    for (const TUserReportingMode Mode : {urmTransaction, urmAccountKeeping, urmReporting})
        AddReportingMode(new TxmlItem(Modes, "item"), Mode);
    if (!GlbShareVisible()) {
        AddFlag(Params, "glbShareEnable", false);
        return Document.release();
    }
    TGlbShareContext* Share = GlbDefaultShareInfos();
    AddFlag(Params, "glbShareEnable", true);
    AddFlag(Params, "glbShareRestitution", Share->GlbShareRestitution());
    AddFlag(Params, "glbShareAllPerimeters", Share->GlbShareAllPerimeters());
    AddValue(Params, "glbShareRestitutionName", Share->GetShareString(5));
    AddValue(Params, "glbShareSocieties", Share->GetShareString(2));
    AddValue(Params, "glbSharePerimeters", Share->GetShareString(3));
    AddFlag(Params, "glbShareGroupMode", Share->GlbShareGroupMode());
    AddValue(Params, "glbShareGroupPerimeter", Share->GetShareString(0));
    AddValue(Params, "glbShareSocietyPerimeter", Share->GetShareString(1));
    for (const char* Name : {"GlbShareSocietyName", "GlbSharePerimeterNames", "GlbShareSocietyNames"})
        AddValue(Params, Name, VariantToString(GetGlbVariableByName(Name), false));
    auto* Authorized = new TxmlItem(Params, "GlbShareAutorized");
    if (GlbShareServices) {
        std::string Ignored;
        GlbShareServices->AuthorizedSocieties(Ignored, Share, "oid", Authorized, TShareEntityOptions{crudRead});
    }
    AddValue(Params, "ShareState", Share->GlbShareState());
    AddValue(Params, "ShareSociety", Share->GetShareString(1));
    AddValue(Params, "ShareSocietyName", CaptionOfOID(Share->GetShareString(1)));
    AddFlag(Params, "ShareRestitution", Share->GlbShareRestitution());
    AddFlag(Params, "ShareAllPerimeters", Share->GlbShareAllPerimeters());
    AddValue(Params, "ShareStateCaption", Share->GlbShareStateCaption());
    return Document.release();
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUq7Glb()
{
    GlbLanguageSettingsHook = &CurrentLanguageSettings;
    GlbUserDatasClass = &TxmlDocument::ClassInfo;
    GlbTexts = new TGlbTexts;
    GlbUserContexts = new TUserContextList;
    GlbFormatSettingsHook = &CurrentFormatSettings;
}

void FinalizeUq7Glb()
{
    delete GlbUserContexts;
    GlbUserContexts = nullptr;
    GlbUserPortalProvider = nullptr;
    GlbShareServices = nullptr;
    GlbShareWatermarkProvider = nullptr;
    GlbShareLevelListener = nullptr;
    delete std::exchange(GlbTexts, nullptr);
}

} // namespace

const TUnit UnitUq7Glb = {"uq7glb", &InitializeUq7Glb, &FinalizeUq7Glb};
