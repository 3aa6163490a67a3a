// User contexts: a session's user, rights, settings and data, the threads
// bound to it, and the process's list of them.

#include "uq7glb.h"
#include "uq7glb_p.h"

#include "xmldocument.h"
#include "xmlitem.h"

#include "fmtsettings.h"
#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <utility>

using uq7glb_detail::CaptionOfOID;
using uq7glb_detail::GlbTexts;

namespace {

// The calling thread's context; a thread that ends frees its own.
thread_local std::unique_ptr<TThreadCtx> ThreadSlot;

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

namespace {

// The user-interface callbacks belong to the calling thread: a session's
// threads each have their own, and a thread without a context has none.
template <class TEvent>
TEvent ThreadEvent(TEvent TThreadCtx::*Field)
{
    const TThreadCtx* Ctx = CurrentThreadCtx();
    return Ctx ? Ctx->*Field : TEvent();
}

template <class TEvent>
void SetThreadEvent(TEvent TThreadCtx::*Field, const TEvent& Value)
{
    if (TThreadCtx* Ctx = CurrentThreadCtx())
        Ctx->*Field = Value;
}

} // namespace

TShowMessageEvent TGlbUserContext::OnShowMessage() const
{
    return ThreadEvent(&TThreadCtx::fOnShowMessage);
}

void TGlbUserContext::SetOnShowMessage(const TShowMessageEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnShowMessage, Value);
}

TShowDeleteObjectsEvent TGlbUserContext::OnShowDeleteObjectsDialog() const
{
    return ThreadEvent(&TThreadCtx::fOnShowDeleteObjectsEvent);
}

void TGlbUserContext::SetOnShowDeleteObjectsDialog(const TShowDeleteObjectsEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnShowDeleteObjectsEvent, Value);
}

TShowConfirmDialogEvent TGlbUserContext::OnShowConfirmDialog() const
{
    return ThreadEvent(&TThreadCtx::fOnShowConfirmDialog);
}

void TGlbUserContext::SetOnShowConfirmDialog(const TShowConfirmDialogEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnShowConfirmDialog, Value);
}

TShowConfirmDialogEvent TGlbUserContext::OnLockConfirmWait() const
{
    return ThreadEvent(&TThreadCtx::FOnLockConfirmWait);
}

void TGlbUserContext::SetOnLockConfirmWait(const TShowConfirmDialogEvent& Value)
{
    SetThreadEvent(&TThreadCtx::FOnLockConfirmWait, Value);
}

TProcessMessageEvent TGlbUserContext::OnProcessMessage() const
{
    return ThreadEvent(&TThreadCtx::fOnProcessMessage);
}

void TGlbUserContext::SetOnProcessMessage(const TProcessMessageEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnProcessMessage, Value);
}

TLongProcessEvent TGlbUserContext::OnLongProcessEvent() const
{
    return ThreadEvent(&TThreadCtx::fOnLongProcessEvent);
}

void TGlbUserContext::SetOnLongProcessEvent(const TLongProcessEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnLongProcessEvent, Value);
}

TInputQueryEvent TGlbUserContext::OnInputQueryEvent() const
{
    return ThreadEvent(&TThreadCtx::fOnInputQueryEvent);
}

void TGlbUserContext::SetOnInputQueryEvent(const TInputQueryEvent& Value)
{
    SetThreadEvent(&TThreadCtx::fOnInputQueryEvent, Value);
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
