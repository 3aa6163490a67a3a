#pragma once

// User sessions and their binding to threads. A TGlbUserContext is one
// session; GlbUserContexts owns them all and binds the calling thread to one
// through its TThreadCtx. The current user of the whole framework is the
// context bound to the calling thread. The unit installs into the base layer
// the hooks through which translation and formatting follow that user's
// language and formats.
//
// Passwords (the user's, SMTP, proxy, source control) stay in memory only:
// none is written to a parameter set, a debug message, an exception text or
// a stored document.

#include "uq7registry.h"

#include "ulanguage.h"
#include "uq7cst.h"
#include "keyfile.h"
#include "ucontnrs.h"
#include "uq7tools.h"
#include "utranslate.h"

#include "fileutil.h"
#include "interfaces.h"
#include "lists.h"
#include "methods.h"
#include "sets.h"
#include "strlists.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TGlbShareContext;
class TSecurityContext;
class TGlbShareContextList;
class TGlbUserContext;
class TdbmUserRegistry;
class TxmlItem;
class TxmlDocument;
class TMemoryStream;

// ---------------------------------------------------------------- enumerations

enum TUserContextState : std::uint8_t
{
    ucsAnonymous = 0,
    ucsReserved = 1,
    ucsDesignMode = 2,
    ucsPlayScript = 3,
    ucsUserRO = 4,
    ucsConnected = 5,
    ucsIsSSO = 6,
    ucsIsEmbedded = 7,
    ucsIsMobile = 8,
};
using TUserContextStates = TSet<TUserContextState, 16>;

enum TSessionType : std::uint8_t
{
    ctNotSet,
    ctDesktop,
    ctWebTop,
    ctService,
    ctTask,
    ctOutlook,
    ctExcel,
    ctDashboard,
    ctMobile,
    ctSOAP,
    ctSDATA,
    ctFTP,
};
using TSessionTypes = TSet<TSessionType, 16>;

enum TUserReportingMode : std::uint8_t
{
    urmTransaction,
    urmAccountKeeping,
    urmReporting,
};

enum TRuleMsgType
{
    rmtWarning,
    rmtError,
    rmtInformation,
    rmtConfirmation,
    rmtBeep,
};

// The enumeration name without its first two letters ("Desktop").
std::string SessionTypeToString(TSessionType iSessionType);
// The first type of iAllowed, in ordinal order, whose text equals iDigest
// ignoring ASCII case; else iDefault.
TSessionType StringToSessionType(std::string_view iDigest, TSessionTypes iAllowed, TSessionType iDefault);
// The same over all types; raises Exception "%s is not a valid value".
TSessionType StringToSessionType(std::string_view iDigest);
// Sessions of the desktop, web, Outlook, Excel and mobile clients.
bool MustLogConnection(TSessionType iSessionType);

// A new GUID, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; or, compact, 28
// hexadecimal digits: characters 2-9, 11-14, 16-19, 21-24 and 26-33 of
// that text (1-based).
std::string NewGuidString(bool Compact);
// The compaction of a GUID text as NewGuidString makes it.
std::string CompactGuidString(std::string_view GuidText);

// ---------------------------------------------------------------- events

using TShowMessageEvent = TMethod<void(TObject* Sender, const std::string& iMsg, TRuleMsgType iMsgType)>;
using TShowConfirmDialogEvent = TMethod<void(TObject* Sender, const std::string& iMsg, bool& Yes)>;
using TShowDeleteObjectsEvent = TMethod<void(TObject* Sender, TList* ls, bool& Apply)>;
using TProcessMessageEvent = TMethod<void(TObject* Sender, bool iRefresh)>;
using TLongProcessEvent = TMethod<void(TObject* Sender, std::int32_t TypeEvent)>;
using TInputQueryEvent = TMethod<void(const std::string& iCaption, const std::string& iDescription,
                                      const std::string& iValue, std::string& iResponse)>;
using TSendDataToClientEvent = TMethod<void(TObject* Sender, TMemoryStream* iStream)>;

// ---------------------------------------------------------------- interfaces of the wider product

// The data layer's description of a database; implemented outside this
// system. Only the operations used here are declared.
class IDatabaseContext : public IInterface
{
public:
    static constexpr TGUID IID = {0xD877792C, 0xE92A, 0x49CC, {0x89, 0x94, 0x2C, 0x6E, 0xF1, 0x7A, 0x62, 0x98}};

    // An address whose first path segment names the database.
    virtual std::string GetContextURL(bool iRoot) = 0;
    virtual std::string GetDatabaseName() = 0;
    // Whether the database uses data sharing.
    virtual bool ShareEnabled() = 0;
};

// Makes the portal document of a session (nullptr when it has none).
class IUserPortalProvider
{
public:
    virtual TxmlDocument* GetUserPortal(TGlbUserContext* ctx) = 0;

protected:
    ~IUserPortalProvider() = default;
};

// The thread's web-actions object; nothing here implements it.
class IWebActions : public IInterface
{
public:
    static constexpr TGUID IID = {0x9553E250, 0x8587, 0x4F48, {0x9A, 0xC8, 0x75, 0x5D, 0x99, 0x7B, 0x6A, 0x4C}};
};

// A pending notification for a session's client. Made with one reference,
// its creator's; it frees itself when the last reference goes.
class TUserNotificationData : public TInterfacedObject
{
public:
    TUserNotificationData();
    ~TUserNotificationData() override;

protected:
    virtual void Initialize();
};

// ---------------------------------------------------------------- sharing

enum TShareEntityOption : std::uint8_t
{
    crudRead,
    crudCreate,
    crudUpdate,
    crudDelete,
    crudSync,
};
using TShareEntityOptions = TSet<TShareEntityOption, 8>;

enum TSharePerimeterStatus : std::uint8_t
{
    psProduction,
    psLimited,
    psExtern,
    psStaging,
    psTest,
    psClosed,
};

// The data layer's share services: which societies exist, who may see them
// and what they are called. Implemented outside this system; while none is
// installed, lookups answer empty texts, rights checks answer false and the
// other operations do nothing (RaiseNoShareSociety still raises).
class IShareServices
{
public:
    virtual void ValidateShareContext(TGlbShareContext* ctx, bool iForce) = 0;
    virtual void RefreshShareLevel(TGlbUserContext* ctx, bool flag) = 0;
    virtual void UserContextDestroyed(TGlbUserContext* ctx) = 0;
    virtual void ChangeSocietyPerimeter(TGlbShareContext* ctx, const std::string& iOIDPerimeter, bool iIgnoreRight,
                                        std::int32_t Reserved) = 0;
    virtual void RestoreSocietyPerimeter(TGlbShareContext* ctx, const std::string& OID, bool iIgnoreRight,
                                         std::int32_t Reserved) = 0;
    virtual void DefaultGroupPerimeter(std::string& OID, TGlbShareContext* ctx, std::int32_t Reserved1,
                                       std::int32_t Reserved2) = 0;
    virtual void CaptionOfOID(std::string& Caption, const std::string& OID) = 0;
    virtual bool CanRestituteAllPerimeters(TGlbShareContext* ctx) = 0;
    virtual bool HasRightsOnSocieties(TGlbShareContext* ctx, const std::string& OIDs) = 0;
    // The societies the user may use with Rights, as a text of FieldName's
    // values ("oid" or "Caption"); fills Element too when given.
    virtual void AuthorizedSocieties(std::string& Text, TGlbShareContext* ctx, const std::string& FieldName,
                                     TxmlItem* Element, TShareEntityOptions Rights) = 0;
    virtual void PerimeterCaption(std::string& Caption, const std::string& OID) = 0;
    virtual void NamesOfOIDs(std::string& Names, const std::string& OIDs) = 0;
    virtual void RaiseNoShareSociety(const std::string& iUserName) = 0;

protected:
    ~IShareServices() = default;
};

class IShareWatermarkProvider
{
public:
    virtual void SocietyWatermark(std::string& Text, TSharePerimeterStatus Status) = 0;

protected:
    ~IShareWatermarkProvider() = default;
};

class IShareLevelListener
{
public:
    virtual void ShareLevelChanged(TGlbUserContext* ctx) = 0;

protected:
    ~IShareLevelListener() = default;
};

// The part of a URL that names the database: after the host, up to the next
// "/" or "?", trimmed; for a text without "/", the part after its first ":".
std::string HostOfURL(std::string_view Text);

// ---------------------------------------------------------------- user information

struct TUserInformations
{
    std::string Name;
    std::string Caption;
    std::string Email;
    std::string PhoneNumber;
    std::string CountryCode;
    std::string Language;
    std::int32_t Civility = 0;
    std::string Title;
    std::string FirstName;
    std::string LastName;
    std::string Password;
    std::int32_t pepStatus = 0;
    TDateTime pepDate = 0;
    bool ReadOnly = false;

    // Every field but Password.
    void Assign(const TUserInformations& ui);
    // Password is neither read nor written.
    void FromParameters(IParameter* Parameters);
    void ToParameters(IParameter* Parameters) const;
};

// ---------------------------------------------------------------- thread context

// Database call statistics; several threads may add to one record.
struct TExecuteStat
{
    std::atomic<std::int32_t> fHit{0};
    std::atomic<std::int64_t> fTime{0};

    void Initialize() { Clear(); }
    std::int32_t AddHit() { return fHit.fetch_add(1) + 1; }
    void AddTime(std::int64_t aTime) { fTime.fetch_add(aTime); }
    void Clear()
    {
        fHit.exchange(0);
        fTime.store(0);
    }
};

// Lines gathered under a key: a new key hands back what the old one held.
class TStringBuilder : public TStringList
{
public:
    const std::string& Key() const { return fKey; }
    // Appends iMsg; when iKey differs from Key, first takes the whole text
    // (empty without lines) as the result, clears the lines and makes iKey
    // the key. Empty when the key is unchanged.
    std::string Add(std::string_view iKey, std::string_view iMsg);
    using TStringList::Add;
    // The whole text; the lines are cleared, the key stays.
    std::string Flush();

private:
    std::string fKey;
};

// The per-thread cache object; its contents belong to the wider product.
class TThreadCache : public TObject
{
};

// What belongs to a thread working for a session: the bound user context,
// the user-interface callbacks, the run-time stack, caches and counters.
class TThreadCtx : public TList
{
public:
    TThreadCtx(std::uint32_t iID, TGlbUserContext* iCtx);
    // Does not detach the user context: callers unbind (Clear) first.
    ~TThreadCtx() override;

    std::uint32_t ThreadID() const { return fThreadId; }
    TGlbUserContext* UserContext() const { return fUserContext; }
    // Detaches the previous context, then attaches Value (also the same one).
    void SetUserContext(TGlbUserContext* Value);
    TList* RunTimeStack();
    TStringBuilder* QueryTrace();
    IWebActions* WebActions() const { return fWebActions; }
    void SetWebActions(IWebActions* Value);
    TExecuteStat& DatabaseStat() { return fDatabaseStat; }
    TThreadCache* QRCache() const { return fQRCache.get(); }
    void SetQRCache(TThreadCache* Value) { fQRCache.reset(Value); }
    TObject* QRObjectCache() const { return fQRObjectCache.get(); }
    void SetQRObjectCache(TObject* Value) { fQRObjectCache.reset(Value); }
    bool isWorker() const { return fIsWorker; }
    void SetisWorker(bool Value) { fIsWorker = Value; }

    // Unbinds the user context and drops the caches, the run-time stack,
    // the transaction context and the statistics; the callbacks, the query
    // trace, the cache context and the shared settings stay.
    void Clear() override;
    // Clear, then the callbacks but the input query, the web actions, the
    // user context, the transaction context and a copy of the run-time stack.
    void Clone(TThreadCtx* ACtx);
    void ShareContextWith(TThreadCtx* ctx);

    TShowMessageEvent fOnShowMessage;
    TShowDeleteObjectsEvent fOnShowDeleteObjectsEvent;
    TShowConfirmDialogEvent fOnShowConfirmDialog;
    TShowConfirmDialogEvent FOnLockConfirmWait;
    TProcessMessageEvent fOnProcessMessage;
    TLongProcessEvent fOnLongProcessEvent;
    TInputQueryEvent fOnInputQueryEvent;
    TObject* TransactionContext = nullptr;
    TObject* CacheContext = nullptr;
    TLanguageSettings* LocalSettings = nullptr;

private:
    std::uint32_t fThreadId;
    std::unique_ptr<TList> fRuntimeStack;
    std::unique_ptr<TStringBuilder> fQueryTrace;
    TGlbUserContext* fUserContext = nullptr;
    IWebActions* fWebActions = nullptr;
    TExecuteStat fDatabaseStat;
    std::unique_ptr<TThreadCache> fQRCache;
    std::unique_ptr<TObject> fQRObjectCache;
    bool fIsWorker = false;
};

// The calling thread's thread context; nullptr when the thread was never
// bound or its context was freed. A thread-local read, no lock.
TThreadCtx* CurrentThreadCtx();
// Frees the calling thread's thread context (a thread that ends frees its
// own too).
void FreeThreadCtx();
// The language settings of the calling thread's user; nullptr without one.
TLanguageSettings* CurrentLanguageSettings();
// The same, else GlbLocalSettings (which may be nullptr).
TLocalSettings* CurrentLocalSettings();
// The format settings of CurrentLocalSettings, else the process's.
void CurrentFormatSettings(TFormatSettings& Settings);

// ---------------------------------------------------------------- preferences

// A user's preference store, kept as the text of a stored document
// "userprefs_" + the user's OID through the preference hooks of the base
// layer. Writes mark the store; SaveIndbMaster stores it.
class TdbmUserRegistry : public TCustomdbmRegistry
{
public:
    explicit TdbmUserRegistry(std::string_view oidUser, std::string_view iFileName = {});
    ~TdbmUserRegistry() override;

    const std::string& OidUser() const { return FOidUser; }
    std::string DocumentName() const { return "userprefs_" + FOidUser; }

    void LoadPrefs();
    void SavePrefs();
    void UpdateFile() override;
    void Terminate() override;
    void SaveIndbMaster();
    void Reload();
    void ClearAll();

    std::string GetString(std::string_view iKey, std::string_view iName, std::string_view cDefault);
    void SetString(std::string_view iKey, std::string_view iName, std::string_view Value);

    void ExportKeys(std::string_view prefix, std::string_view iFileName);
    std::string ExportKeysToClipBoard(std::string_view prefix);
    void ImportKeys(std::string_view iFileName);
    void ImportKeysFromClipBoard(std::string_view iText);

private:
    void FilterForExport(TStringList& Lines, std::string_view prefix);
    void ImportLines(TStringList& Lines);

    std::string FOidUser;
};

// The root key of the current user's hive, set before preference keys open.
inline constexpr std::uintptr_t HKEY_CURRENT_USER = 0x80000001u;

// ---------------------------------------------------------------- user context

// Makes a new context for a session id (a class reference with its virtual
// constructor).
using TUserContextClass = TGlbUserContext* (*)(std::uint32_t aSessionID);

// One user session.
class TGlbUserContext : public TdummyInterfacedObject
{
public:
    explicit TGlbUserContext(std::uint32_t aSessionID);
    ~TGlbUserContext() override;

    // The class's virtual constructor.
    static TGlbUserContext* Create(std::uint32_t aSessionID);

    void Lock();
    void UnLock();

    virtual void DoDestroy();
    virtual void ExtensionHook();
    // Saves and drops the session's documents; drops its preferences,
    // share contexts, queues, notification data and roles.
    virtual void ReleaseSessionData();
    virtual void SetDatabaseContext(IDatabaseContext* ctx);
    virtual void ConnectedChanged();
    virtual void DatabaseChanged();
    virtual bool GetHasUserPrefs();
    virtual bool IsSessionForDatabase(TObject* iDatabaseInfo);
    virtual bool HasInRoles(std::intptr_t iRights);
    // Copies identity, user information (not its password), client, mail,
    // proxy and language settings, the database context; not the session
    // id, GUID, documents, roles, tokens, screen, tasks or queues.
    virtual void Assign(TGlbUserContext* Source);

    // Identity.
    std::uint32_t ThreadID() const { return fThreadID.load(std::memory_order_relaxed); }
    const std::string& GlbUniqueID() const { return fUniqueGUID; }
    std::int32_t BindCount() const { return fBindCount.load(); }
    // Records the calling thread and counts one more binding.
    void AttachThread();
    void DetachThread();
    std::uint32_t SessionID() const { return fSessionID; }
    bool isInUse() const { return fSessionID != 0xFFFFFFFFu; }
    TObject* ConcurrentOpts() const { return fConcurrentOpts.get(); }
    void SetConcurrentOpts(TObject* Value) { fConcurrentOpts.reset(Value); }

    // States.
    TUserContextStates States() const { return TUserContextStates::FromInt(fStates.load()); }
    // Bits above 15 read false and write nothing.
    bool GetByIndex(int Index) const;
    void SetByIndex(int Index, bool Value);
    bool isAnonymous() const { return GetByIndex(ucsAnonymous); }
    void SetisAnonymous(bool V) { SetByIndex(ucsAnonymous, V); }
    bool GlbDesignMode() const { return GetByIndex(ucsDesignMode); }
    void SetGlbDesignMode(bool V) { SetByIndex(ucsDesignMode, V); }
    bool GlbPlayScript() const { return GetByIndex(ucsPlayScript); }
    void SetGlbPlayScript(bool V) { SetByIndex(ucsPlayScript, V); }
    bool GlbUserRO() const { return GetByIndex(ucsUserRO); }
    void SetGlbUserRO(bool V) { SetByIndex(ucsUserRO, V); }
    bool Connected() const { return GetByIndex(ucsConnected); }
    void SetConnected(bool Value);
    bool GlbIsSSO() const { return GetByIndex(ucsIsSSO); }
    void SetGlbIsSSO(bool V) { SetByIndex(ucsIsSSO, V); }
    bool GlbIsEmbedded() const { return GetByIndex(ucsIsEmbedded); }
    void SetGlbIsEmbedded(bool V) { SetByIndex(ucsIsEmbedded, V); }
    bool GlbIsMobile() const { return GetByIndex(ucsIsMobile); }
    void SetGlbIsMobile(bool V) { SetByIndex(ucsIsMobile, V); }
    // The names of the set flags in ordinal order, joined by a blank.
    std::string GlbLoginInfos() const;
    TSessionType SessionType() const { return fSessionType; }
    void SetSessionType(TSessionType Value) { fSessionType = Value; }

    // OIDs and names.
    const std::string& GlbdbmLog() const { return FOiddbmLog; }
    void SetGlbdbmLog(std::string_view V) { FOiddbmLog = V; }
    const std::string& GlbApplication() const { return FApplication; }
    void SetGlbApplication(std::string_view V) { FApplication = V; }
    const std::string& GlbSociety() const { return FSociety; }
    void SetGlbSociety(std::string_view V) { FSociety = V; }
    const std::string& GlbUser() const { return FUser; }
    void SetGlbUser(std::string_view V) { FUser = V; }
    const std::string& GlbUserID() const { return FUser; }
    const std::string& GlbAppSoc() const { return FAppSoc; }
    void SetGlbAppSoc(std::string_view V) { FAppSoc = V; }
    const std::string& GlbAppSocEnt() const { return FAppSocEnt; }
    void SetGlbAppSocEnt(std::string_view V) { FAppSocEnt = V; }
    const std::string& GlbGroup() const { return FGroup; }
    void SetGlbGroup(std::string_view V);
    // FGroupOIDs, else FGroup.
    const std::string& GlbGroupOIDs() const { return FGroupOIDs.empty() ? FGroup : FGroupOIDs; }
    void SetGlbGroupOIDs(std::string_view V) { FGroupOIDs = V; }
    // FGroup, else FUser.
    const std::string& GlbEntity() const { return FGroup.empty() ? FUser : FGroup; }
    const std::string& GlbMenuOIDs() const { return fMenuOIDs; }
    void SetGlbMenuOIDs(std::string_view V) { fMenuOIDs = V; }
    const std::string& GlbMenuOID() const { return fMenuOID; }
    void SetGlbMenuOID(std::string_view V) { fMenuOID = V; }
    const std::string& GlbMenuCaption() const { return fMenuCaption; }
    void SetGlbMenuCaption(std::string_view V) { fMenuCaption = V; }
    const std::string& GlbAuthDirectory() const { return FAuthDirectory; }
    void SetGlbAuthDirectory(std::string_view V) { FAuthDirectory = V; }
    // FAuthDirName, else "enterprise".
    std::string GlbAuthDirName() const { return FAuthDirName.empty() ? std::string("enterprise") : FAuthDirName; }
    void SetGlbAuthDirName(std::string_view V) { FAuthDirName = V; }
    const std::string& GlbGroupName() const { return FGroupName; }
    void SetGlbGroupName(std::string_view V) { FGroupName = V; }
    const std::string& GlbGroupCaption() const { return FGroupCaption; }
    void SetGlbGroupCaption(std::string_view V) { FGroupCaption = V; }
    bool GlbCanChangeGroup() const { return FCanChangeGroup; }
    void SetGlbCanChangeGroup(bool V) { FCanChangeGroup = V; }
    bool GlbHaveToConfirmEMail() const { return fHaveToConfirmEMail; }
    void SetGlbHaveToConfirmEMail(bool V) { fHaveToConfirmEMail = V; }
    bool GlbHaveToConfirmMobile() const { return fHaveToConfirmMobile; }
    void SetGlbHaveToConfirmMobile(bool V) { fHaveToConfirmMobile = V; }

    // The user's personal information.
    const TUserInformations& UserInformations() const { return fUserInformations; }
    TUserInformations& UserInformations() { return fUserInformations; }
    const std::string& GlbUserName() const { return fUserInformations.Name; }
    void SetGlbUserName(std::string_view V) { fUserInformations.Name = V; }
    const std::string& GlbUserCaption() const { return fUserInformations.Caption; }
    void SetGlbUserCaption(std::string_view V) { fUserInformations.Caption = V; }
    const std::string& GlbUserEmail() const { return fUserInformations.Email; }
    void SetGlbUserEmail(std::string_view V) { fUserInformations.Email = V; }
    const std::string& GlbUserPhoneNumber() const { return fUserInformations.PhoneNumber; }
    void SetGlbUserPhoneNumber(std::string_view V) { fUserInformations.PhoneNumber = V; }
    const std::string& GlbUserCountryCode() const { return fUserInformations.CountryCode; }
    void SetGlbUserCountryCode(std::string_view V) { fUserInformations.CountryCode = V; }
    // Read and written under the context's lock, as the language settings
    // follow it.
    std::string GlbUserLanguage();
    // When different: new language settings for the new language. The
    // replaced ones stay alive until the context goes, since other threads
    // bound to it may still translate or format with them.
    void SetGlbUserLanguage(std::string_view Value);
    std::int32_t GlbUserLanguageLCID();
    void SetGlbUserLanguageLCID(std::int32_t Value);
    std::int32_t GlbUserCivility() const { return fUserInformations.Civility; }
    void SetGlbUserCivility(std::int32_t V) { fUserInformations.Civility = V; }
    const std::string& GlbUserTitle() const { return fUserInformations.Title; }
    void SetGlbUserTitle(std::string_view V) { fUserInformations.Title = V; }
    const std::string& GlbUserFirstName() const { return fUserInformations.FirstName; }
    void SetGlbUserFirstName(std::string_view V) { fUserInformations.FirstName = V; }
    const std::string& GlbUserLastName() const { return fUserInformations.LastName; }
    void SetGlbUserLastName(std::string_view V) { fUserInformations.LastName = V; }
    const std::string& GlbUserPwd() const { return fUserInformations.Password; }
    void SetGlbUserPwd(std::string_view V) { fUserInformations.Password = V; }
    std::int32_t GlbUserPepStatus() const { return fUserInformations.pepStatus; }
    void SetGlbUserPepStatus(std::int32_t V) { fUserInformations.pepStatus = V; }
    TDateTime GlbUserPepDate() const { return fUserInformations.pepDate; }
    void SetGlbUserPepDate(TDateTime V) { fUserInformations.pepDate = V; }

    // Application, society, source control, servers.
    const std::string& GlbAppName() const { return FAppName; }
    void SetGlbAppName(std::string_view V) { FAppName = V; }
    const std::string& GlbSocName() const { return FSocName; }
    void SetGlbSocName(std::string_view V) { FSocName = V; }
    const std::string& GlbAppDocPaths() const { return FAppDocPaths; }
    void SetGlbAppDocPaths(std::string_view V) { FAppDocPaths = V; }
    const std::string& GlbVssUser() const { return FVssUser; }
    void SetGlbVssUser(std::string_view V) { FVssUser = V; }
    const std::string& GlbVssPassWord() const { return FvssPassWord; }
    void SetGlbVssPassWord(std::string_view V) { FvssPassWord = V; }
    const std::string& GlbVssProject() const { return FvssProject; }
    void SetGlbVssProject(std::string_view V) { FvssProject = V; }
    const std::string& GlbServer() const { return FServer; }
    void SetGlbServer(std::string_view V) { FServer = V; }
    const std::string& GlbServerUser() const { return FServerUser; }
    void SetGlbServerUser(std::string_view V) { FServerUser = V; }
    std::string GlbDefServer() const;
    void SetGlbDefServer(std::string_view V) { FDefServer = V; }
    std::string GlbDefServerName() const;
    void SetGlbDefServerName(std::string_view V) { FDefServerName = V; }
    const std::string& GlbDefService() const { return FDefService; }
    void SetGlbDefService(std::string_view V) { FDefService = V; }
    const std::string& GlbDefServiceURL() const { return FDefServiceURL; }
    void SetGlbDefServiceURL(std::string_view V) { FDefServiceURL = V; }
    const std::string& GlbDocumentationUrl() const { return fDocumentationUrl; }
    void SetGlbDocumentationUrl(std::string_view V) { fDocumentationUrl = V; }
    // fCustomerID, else the process's GlbCustomerID.
    std::string GlbCustomerID() const;
    void SetGlbCustomerID(std::string_view V) { fCustomerID = V; }
    std::string GlbAppVersion() const;

    // The client.
    const std::string& GlbAccountName() const { return FAccountName; }
    void SetGlbAccountName(std::string_view V) { FAccountName = V; }
    const std::string& GlbComputerName() const { return FComputerName; }
    void SetGlbComputerName(std::string_view V) { FComputerName = V; }
    const std::string& GlbMacAddress() const { return FMacAddress; }
    void SetGlbMacAddress(std::string_view V) { FMacAddress = V; }
    const std::string& GlbRemoteIP() const { return FRemoteIP; }
    void SetGlbRemoteIP(std::string_view V) { FRemoteIP = V; }
    const std::string& GlbUserAgent() const { return fUserAgent; }
    void SetGlbUserAgent(std::string_view V) { fUserAgent = V; }
    std::int32_t GlbScreenWidth() const { return fScreenWidth; }
    void SetGlbScreenWidth(std::int32_t V) { fScreenWidth = V; }
    std::int32_t GlbScreenHeight() const { return fScreenHeight; }
    void SetGlbScreenHeight(std::int32_t V) { fScreenHeight = V; }
    const std::string& GlbReferer() const { return fReferer; }
    void SetGlbReferer(std::string_view V) { fReferer = V; }

    // Mail and proxy.
    bool UseSmtp() const { return fUseSmtp; }
    void SetUseSmtp(bool V) { fUseSmtp = V; }
    const std::string& SmtpHost() const { return fSmtpHost; }
    void SetSmtpHost(std::string_view V) { fSmtpHost = V; }
    std::int32_t SmtpPort() const { return fSmtpPort; }
    void SetSmtpPort(std::int32_t V) { fSmtpPort = V; }
    const std::string& SmtpLogin() const { return fSmtpLogin; }
    void SetSmtpLogin(std::string_view V) { fSmtpLogin = V; }
    const std::string& SmtpPassword() const { return fSmtpPassword; }
    void SetSmtpPassword(std::string_view V) { fSmtpPassword = V; }
    std::int32_t SmtpUseTLS() const { return fSmtpUseTLS; }
    void SetSmtpUseTLS(std::int32_t V) { fSmtpUseTLS = V; }
    bool ProxyUseSystem() const { return fProxyUseSystem; }
    void SetProxyUseSystem(bool V) { fProxyUseSystem = V; }
    const std::string& ProxyServer() const { return fProxyServer; }
    void SetProxyServer(std::string_view V) { fProxyServer = V; }
    std::int32_t ProxyPort() const { return fProxyPort; }
    void SetProxyPort(std::int32_t V) { fProxyPort = V; }
    const std::string& ProxyLogin() const { return fProxyLogin; }
    void SetProxyLogin(std::string_view V) { fProxyLogin = V; }
    const std::string& ProxyPassword() const { return fProxyPassword; }
    void SetProxyPassword(std::string_view V) { fProxyPassword = V; }

    // Tests, registry switches, tasks, queues, logins, messages.
    const std::string& glbTestSuiteEnvName() const { return fTestSuiteEnvName; }
    void SetglbTestSuiteEnvName(std::string_view V) { fTestSuiteEnvName = V; }
    const std::string& glbTestSuiteDatabaseName() const { return fTestSuiteDatabaseName; }
    void SetglbTestSuiteDatabaseName(std::string_view V) { fTestSuiteDatabaseName = V; }
    bool GlbDisableRegistry() const { return FDisableRegistry; }
    void SetGlbDisableRegistry(bool V) { FDisableRegistry = V; }
    bool GlbShareRegistry() const { return FShareRegistry; }
    void SetGlbShareRegistry(bool V) { FShareRegistry = V; }
    const std::string& GlbTaskAction() const { return fTaskAction; }
    void SetGlbTaskAction(std::string_view V) { fTaskAction = V; }
    const std::string& GlbTaskName() const { return fTaskName; }
    void SetGlbTaskName(std::string_view V) { fTaskName = V; }
    std::int32_t GlbTaskMode() const { return fTaskMode; }
    void SetGlbTaskMode(std::int32_t V) { fTaskMode = V; }
    // Line Index of the queue list; empty past its end or without a list.
    std::string GlbVirtualQueues(int Index) const;
    // Creates the list and appends empty lines as needed.
    void SetGlbVirtualQueues(int Index, std::string_view Value);
    TStringList* VirtualQueues() const { return fVirtualQueues.get(); }
    TDateTime glbAuthenticateTime() const { return fAuthenticateTime; }
    void SetglbAuthenticateTime(TDateTime V) { fAuthenticateTime = V; }
    TDateTime glbThisLoginDate() const { return fThisLoginDate; }
    void SetglbThisLoginDate(TDateTime V) { fThisLoginDate = V; }
    TDateTime glbLastLoginDate() const { return fLastLoginDate; }
    void SetglbLastLoginDate(TDateTime V) { fLastLoginDate = V; }
    const std::string& glbLastRemoteIP() const { return fLastRemoteIP; }
    void SetglbLastRemoteIP(std::string_view V) { fLastRemoteIP = V; }
    const std::string& glbLastComputerName() const { return fLastComputerName; }
    void SetglbLastComputerName(std::string_view V) { fLastComputerName = V; }
    bool GlbHasUserMessages() const { return fHasUserMessages; }
    void SetGlbHasUserMessages(bool V) { fHasUserMessages = V; }
    const std::string& GlbUserMessages() const { return fUserMessages; }
    void SetGlbUserMessages(std::string_view V) { fUserMessages = V; }

    // Language and formats: made once, on first read, for GlbUserLanguage's
    // id, filled from the operating system's data for it. Lock-free once
    // made: every translation and format call of a bound thread reads it.
    TLanguageSettings* LocalSettings();
    // Assigns Value into the context's own settings.
    void SetLocalSettings(const TLanguageSettings* Value);

    // Database.
    IDatabaseContext* CurrentDatabaseContext() const { return fCurrentDatabaseContext; }
    bool GlbShareEnable() const { return fGlbShareEnable; }
    TNotifyEvent OnDatabaseChanged;
    TNotifyEvent OnShareInfosChanged;
    TSendDataToClientEvent OnSendDataToClient;

    // Reporting mode, kept in the preferences; a stored text that names no
    // mode reads as urmAccountKeeping.
    TUserReportingMode GlbReportingMode();
    void SetGlbReportingMode(TUserReportingMode Value);
    static std::string ReportingModeToString(TUserReportingMode rm);

    // Roles.
    void ClearRoles();
    void AddRole(std::int32_t iRights);
    bool IsAdministrator() { return HasInRoles(0x41010000); }
    bool IsDeveloper() { return HasInRoles(0x02010001); }
    bool IsAllowedOnPersonalData() { return !HasInRoles(0x900020000); }
    bool IsAllowedOnSensitiveData() { return !HasInRoles(0xA00020000); }
    bool IsAllowedOnDocuments() { return !HasInRoles(0xC00020000); }
    bool IsRestricted();

    // Documents, each made once on first read.
    TxmlDocument* UserDatas();
    void SaveUserDatas();
    TxmlDocument* UserPortal();
    void SaveUserPortal();
    void CheckForUpdateUserPortal() {}
    void ClearUserData();
    TdbmUserRegistry* UserPrefs();
    void ClearUserPrefs();
    bool HasUserPrefs() { return GetHasUserPrefs(); }

    // Replaces the held notification by data and returns the previous one
    // with the reference the context held (nullptr when none).
    TIntfPtr<TUserNotificationData> GetNotificationData(TUserNotificationData* data);
    void ClearNotificationData();

    // The calling thread's callbacks and run-time stack: empty or nullptr,
    // and setters that do nothing, on a thread without a thread context.
    TShowMessageEvent OnShowMessage() const;
    void SetOnShowMessage(const TShowMessageEvent& Value);
    TShowDeleteObjectsEvent OnShowDeleteObjectsDialog() const;
    void SetOnShowDeleteObjectsDialog(const TShowDeleteObjectsEvent& Value);
    TShowConfirmDialogEvent OnShowConfirmDialog() const;
    void SetOnShowConfirmDialog(const TShowConfirmDialogEvent& Value);
    TShowConfirmDialogEvent OnLockConfirmWait() const;
    void SetOnLockConfirmWait(const TShowConfirmDialogEvent& Value);
    TProcessMessageEvent OnProcessMessage() const;
    void SetOnProcessMessage(const TProcessMessageEvent& Value);
    TLongProcessEvent OnLongProcessEvent() const;
    void SetOnLongProcessEvent(const TLongProcessEvent& Value);
    TInputQueryEvent OnInputQueryEvent() const;
    void SetOnInputQueryEvent(const TInputQueryEvent& Value);
    TList* RuntimeStack() const;


    // Sharing: one share context per database context. Everything answers
    // false or empty while sharing is not enabled.
    TGlbShareContext* ShareInfosFor(IDatabaseContext* dbCtx);
    virtual TGlbShareContext* GlbShareInfos(IDatabaseContext* ADatabaseContext);
    TGlbShareContext* GlbDefaultShareInfos();
    void FreeShareInfos();
    // New share contexts owned by the caller.
    TGlbShareContext* CreateShareInfos(TGlbShareContext* iShareInfo);
    TGlbShareContext* CreateShareInfos();
    TGlbShareContext* SaveShareContext();
    void RestoreShareContext(TGlbShareContext* aCtx);
    void PushShareContext();
    void PopShareContext();
    void ShareDisableSave();
    void ShareEnableSave();
    void InitializeShareTestContext(std::string_view iOidSocietyPerimeter, std::string_view iOidGroupPerimeter);
    void InitializeShareSyncContext(std::string_view iOidPerimeter);
    void InitializeShareGroupContext(std::string_view iOidPerimeter);
    void ChangeShareSocietyPerimeter(std::string_view iOIDPerimeter, bool iIgnoreRight);
    void LoadShareFromXML(TxmlItem* itm);
    TxmlItem* SaveShareToXML(TxmlItem* itm);
    void InitializeShareLevel(bool iForce);
    bool GlbShareVisible();
    bool GlbShareGroupMode();
    void SetGlbShareGroupMode(bool Value);
    bool ShareRestitution();
    bool ShareAllPerimeters();
    std::string ShareString(int Index);
    // With iByUser: stores and drops the preferences (they load again for
    // the new perimeter), tells the listener and OnShareInfosChanged.
    virtual void NotifyShareLevelChanged(bool iByUser);
    // Accepts a share state sent by a client once the user's rights allow
    // it; false with the reason in oMsg otherwise. Never raises.
    bool setGlbShareState(std::string_view value, std::string& oMsg);
    std::string GetShareInfoHint(std::int32_t iMaxLength);
    bool isReadOnly(std::string& Explain);
    std::string GetUserPrefContext(bool iRoot);
    std::string GetContextRegistryKey(std::string_view iKeyFormat);

    // The anti-forgery number of the session's web forms: made once, from
    // 63 random bits, as decimal digits.
    std::string CSRFToken();
    // A token that lets another component act for the session until it
    // expires: iExpireInSeconds from now, at most a week (0: a week).
    std::string GetAccessToken(std::uint32_t iExpireInSeconds);
    // The signed token of the documentation service; raises when the
    // signing key's file is missing or unfit.
    std::string GetDocumentationToken();
    // GlbDocumentationUrl formatted with the user's language id and the
    // document name; addresses holding GlbDocumentationSiteMarker get the
    // stem of the name and the token.
    std::string GetDocumentationURL(std::string_view iDocumentName);
    // The reply that describes the session's user to a client, as XML or
    // JSON; the caller owns it.
    TxmlDocument* GetDocumentInformations(std::string_view iResponseName);

    // Fills the session from a connection's parameter set.
    void InitializeFromConnexionInfos(IParameter* iParams);

protected:
    // A new TLanguageSettings for the user's language; called under fLock.
    TLanguageSettings* MakeLocalSettings();

    TOSCriticalSection fLock;

private:
    std::atomic<std::uint32_t> fThreadID{0};
    std::string fUniqueGUID;
    std::atomic<std::int32_t> fBindCount{0};
    std::unique_ptr<TObject> fConcurrentOpts;
    std::atomic<std::uint16_t> fStates{0};
    TSessionType fSessionType = ctNotSet;
    std::atomic<TxmlDocument*> fUserDatas{nullptr};
    std::atomic<TxmlDocument*> fUserPortal{nullptr};
    std::atomic<TdbmUserRegistry*> fUserPrefs{nullptr};
    std::uint32_t fSessionID;
    std::unique_ptr<std::vector<std::intptr_t>> fRoles;
    std::string FOiddbmLog;
    std::string FApplication, FSociety, FUser, FAppSoc, FAppSocEnt, FGroup, FGroupOIDs;
    std::string fMenuOIDs, fMenuOID, fMenuCaption;
    std::string FAuthDirectory, FAuthDirName;
    std::string FGroupName, FGroupCaption;
    bool FCanChangeGroup = false;
    bool fHaveToConfirmEMail = false;
    bool fHaveToConfirmMobile = false;
    TUserInformations fUserInformations;
    std::string FAppName, FSocName, FAppDocPaths;
    std::string FVssUser, FvssPassWord, FvssProject;
    std::string FServer, FServerUser;
    std::string FDefServer, FDefServerName, FDefService, FDefServiceURL;
    std::string fDocumentationUrl;
    std::atomic<TLanguageSettings*> fLocalSettings{nullptr};
    // Settings replaced by a language change, kept until the context goes.
    std::vector<std::unique_ptr<TLanguageSettings>> fRetiredSettings;
    IDatabaseContext* fCurrentDatabaseContext = nullptr;
    std::string fCustomerID;
    std::string FAccountName, FComputerName, FMacAddress, FRemoteIP, fUserAgent;
    std::int32_t fScreenWidth = 0;
    std::int32_t fScreenHeight = 0;
    std::string fReferer;
    bool fUseSmtp = false;
    std::string fSmtpHost;
    std::int32_t fSmtpPort = 0;
    std::string fSmtpLogin, fSmtpPassword;
    std::int32_t fSmtpUseTLS = 0;
    bool fProxyUseSystem = false;
    std::string fProxyServer;
    std::int32_t fProxyPort = 0;
    std::string fProxyLogin, fProxyPassword;
    std::string fTestSuiteEnvName, fTestSuiteDatabaseName;
    bool FDisableRegistry = false;
    bool FShareRegistry = true;
    std::string fTaskAction, fTaskName;
    std::int32_t fTaskMode = 0;
    std::unique_ptr<TStringList> fVirtualQueues;
    TDateTime fAuthenticateTime = 0;
    TDateTime fThisLoginDate = 0;
    TDateTime fLastLoginDate = 0;
    std::string fLastRemoteIP, fLastComputerName;
    bool fGlbShareEnable = false;
    std::atomic<TGlbShareContextList*> fShareInfos{nullptr};
    std::string fCSRFToken;
    TUserNotificationData* fNotificationData = nullptr;
    bool fHasUserMessages = false;
    std::string fUserMessages;
};

// ---------------------------------------------------------------- share context

// The perimeter through which a session sees the data of one database: the
// society and group perimeters, an optional restitution over several
// societies or all perimeters, and default rights. Kept per user and per
// database in the preferences and in XML.
class TGlbShareContext : public TObject
{
public:
    TGlbShareContext(TGlbUserContext* aOwner, IDatabaseContext* ADatabaseContext);
    TGlbShareContext(TGlbUserContext* aOwner, TGlbShareContext* value);
    ~TGlbShareContext() override;
    TGlbShareContext(const TGlbShareContext&) = delete;
    TGlbShareContext& operator=(const TGlbShareContext&) = delete;

    // Copies neither the status, the change event, the save counter, the
    // stack nor the owner.
    void Assign(TGlbShareContext* value);
    // Empties the values with saving disabled; signals nothing.
    void Clear();
    void ShareDisableSave() { ++fDisableSave; }
    void ShareEnableSave() { --fDisableSave; }
    std::int32_t DisableSaveCount() const { return fDisableSave; }

    TGlbUserContext* Owner() const { return fOwner; }
    std::int32_t ChangeCount() const { return fChangeCount.load(); }
    IDatabaseContext* DatabaseContext() const { return fDatabaseContext; }
    bool Initialized() const { return fInitialized; }
    void SetInitialized(bool Value) { fInitialized = Value; }
    TNotifyEvent OnChange;
    TShareEntityOptions GlbShareDefaultRights() const { return fGlbShareDefaultRights; }
    void SetGlbShareDefaultRights(TShareEntityOptions Value) { fGlbShareDefaultRights = Value; }
    TSharePerimeterStatus GlbShareSocietyStatus() const { return fGlbShareSocietyStatus; }
    void SetGlbShareSocietyStatus(TSharePerimeterStatus Value) { fGlbShareSocietyStatus = Value; }

    // Slots 0-5 as stored; 6-8 through their name caches; 9 raw. An index
    // above 9 fails the assertion "bad share index".
    std::string GetShareString(int Index);
    // A changed value is stored, saved, counted and signalled; slots 1, 2
    // and 3 empty their name caches, slot 1 also resets the status.
    void SetShareString(int Index, std::string_view Value);
    bool GetShareBool(int Pos) const;
    void SetShareBool(int Pos, bool Value);

    std::string GlbShareGroupPerimeter() { return GetShareString(0); }
    void SetGlbShareGroupPerimeter(std::string_view V) { SetShareString(0, V); }
    std::string GlbShareSocietyPerimeter() { return GetShareString(1); }
    void SetGlbShareSocietyPerimeter(std::string_view V) { SetShareString(1, V); }
    std::string GlbShareSocieties() { return GetShareString(2); }
    void SetGlbShareSocieties(std::string_view V) { SetShareString(2, V); }
    std::string GlbSharePerimeters() { return GetShareString(3); }
    void SetGlbSharePerimeters(std::string_view V) { SetShareString(3, V); }
    std::string GlbShareEntity() { return GetShareString(4); }
    void SetGlbShareEntity(std::string_view V) { SetShareString(4, V); }
    std::string GlbShareRestitutionName() { return GetShareString(5); }
    void SetGlbShareRestitutionName(std::string_view V) { SetShareString(5, V); }
    std::string GlbShareSocietyName() { return GetShareString(6); }
    std::string GlbSharePerimeterNames() { return GetShareString(7); }
    std::string GlbShareSocietyNames() { return GetShareString(8); }
    std::string GlbShareAuthorizedSocieties();
    bool GlbShareRestitution() const { return GetShareBool(0); }
    void SetGlbShareRestitution(bool V) { SetShareBool(0, V); }
    bool GlbShareAllPerimeters() const { return GetShareBool(1); }
    void SetGlbShareAllPerimeters(bool V) { SetShareBool(1, V); }

    // From the owner; empty or 0 without one.
    std::uint32_t SessionID() const;
    std::string GlbUserName() const;
    std::string GlbUser() const;
    std::string GlbEntity() const;

    bool GlbShareIsRestitution() const;
    bool GlbGroupMode();
    void SetGlbGroupMode(bool Value);
    bool GlbShareGroupMode();
    std::string GlbShareSocietyWatermark();
    // "group;initialised;five rights;restitution;all perimeters;slots 0-5;".
    std::string GlbShareState();
    // Raises Exception "Invalide ShareState" for too few fields.
    void SetGlbShareState(std::string_view Value);
    std::string GlbShareStateCaption();

    // The preferences key of this database, below the owner's UserPrefs.
    std::string RegistryKey();
    void LoadFromRegistry();
    void SaveToRegistry();
    bool LoadFromXML(TxmlItem* itm);
    TxmlItem* SaveToXML(TxmlItem* itm);

    void InitializeShareLevel(bool iForce);
    void InitializeShareTestContext(std::string_view iOidSocietyPerimeter, std::string_view iOidGroupPerimeter);
    void InitializeShareSyncContext(std::string_view iOidPerimeter);
    void InitializeShareGroupContext(std::string_view iOidPerimeter);
    void ChangeShareSocietyPerimeter(std::string_view iOIDPerimeter, bool iIgnoreRight);
    void GrantAllRights();

    TGlbShareContext* SaveShareContext();
    void RestoreShareContext(TGlbShareContext* aCtx);
    void PushShareContext();
    void PopShareContext();
    void NotifyChange(bool iByUser);
    void NoShareSocietyException(std::string_view iUserName);

private:
    // Fills a name cache under the owner's lock, checked again inside.
    std::string CachedNames(int Slot, int Source);
    void Changed();

    TGlbUserContext* fOwner;
    std::atomic<std::int32_t> fChangeCount{0};
    std::unique_ptr<std::vector<std::unique_ptr<TGlbShareContext>>> fShareContextStack;
    IDatabaseContext* fDatabaseContext = nullptr;
    bool fInitialized = false;
    std::int32_t fDisableSave = 0;
    TShareEntityOptions fGlbShareDefaultRights;
    TSharePerimeterStatus fGlbShareSocietyStatus = psProduction;
    bool fBools[2] = {false, false};
    std::string fStrings[10];
};

// The share contexts of one session, one per database context; owns them.
class TGlbShareContextList : public TMREWList
{
public:
    TGlbShareContextList() = default;
    ~TGlbShareContextList() override;

    // Under the shared lock.
    TGlbShareContext* Find(IDatabaseContext* dbCtx);
    // For a caller that holds the lock.
    TGlbShareContext* FindNoLock(IDatabaseContext* dbCtx) const;
    TGlbShareContext* getItem(int Index) { return static_cast<TGlbShareContext*>(TMREWList::getItem(Index)); }
    TGlbShareContext* GetItemNoLock(int Index) const
    {
        return static_cast<TGlbShareContext*>(getNotSafeItem(Index));
    }

protected:
    void FreeItems(TList* List) override;
    void FreeItem(void* Item) override;
};

// ---------------------------------------------------------------- user-context list

using TCallBackPoolScan = TMethod<bool(TObject* obj, TObject* iPoolObject)>;

// Owns every session context; binds the calling thread to one. Its lock is
// re-entrant and held while a session releases its data.
class TUserContextList : public TSafeList
{
public:
    TUserContextList();
    ~TUserContextList() override;

    TUserContextClass UserContextClass() const { return fUserContextClass; }
    void SetUserContextClass(TUserContextClass Value) { fUserContextClass = Value; }

    // Frees every context but those of session id 0.
    void Clear() override;
    // A new context for iSession, bound to the calling thread; the second
    // form copies the context of iSessionToClone when there is one.
    TGlbUserContext* Add(std::uint32_t iSession);
    TGlbUserContext* Add(std::uint32_t iSession, std::uint32_t iSessionToClone);
    TGlbUserContext* FindSessionContext(std::uint32_t iSession);
    // The first context, among the desktop sessions at the head of the
    // list, that serves the database.
    TGlbUserContext* FindDesktopSessionForDatabase(TObject* iDatabaseInfo);
    bool BindThreadForDatabase(TObject* iDatabaseInfo);
    TGlbUserContext* FindThreadContext();
    // Returns the context the thread was bound to (nullptr without a thread
    // context).
    TGlbUserContext* BindThreadContext(TGlbUserContext* aUserContext);
    void UnBindThreadContext(TGlbUserContext* ictx);
    TGlbUserContext* BindThread(std::uint32_t iSession);
    void UnBindThread(bool iFree);
    void UnBindThread(TGlbUserContext* ictx);
    void FreeThreadContext();
    void FreeContext(TGlbUserContext* iCtx);
    void Scan(TObject* obj, const TCallBackPoolScan& cb);
    TGlbUserContext* getItem(int Index) const;
    TGlbUserContext* Items(int Index) const { return getItem(Index); }

    // Through the calling thread.
    TGlbUserContext* CurrentUser() const;
    std::uint32_t CurrentSession() const;
    std::string CurrentUserName() const;
    bool DesignMode() const;
    bool PlayScript() const;

protected:
    void FreeItem(void* Item) override;
    void FreeContexts(bool iAll);

private:
    TUserContextClass fUserContextClass;
};

// ---------------------------------------------------------------- globals by name

// The id of a session fact's name (ASCII case ignored); -1 when unknown.
std::int32_t GlbVariableId(std::string_view name);
// The fact for the calling thread's user; an empty text without a user or
// for an unknown id.
Variant GetGlbVariable(std::int32_t id);
Variant GetGlbVariableByName(std::string_view name);
// Host + "." + Port + "." + Name in ASCII lower case: a server of a cluster.
std::string FormatHostPortKey(std::string_view Host, std::int32_t Port, std::string_view Name);

// ---------------------------------------------------------------- documentation tokens

// What the documentation service expects before the token.
inline constexpr std::string_view DocumentationTokenPrefix = "DOCTOKEN:";
// The signing constant shared with the documentation service: 36 printable
// ASCII characters, 72 hexadecimal digits in its key file.
inline constexpr TKeyFileSetting DocumentationTokenKeySetting = {
    "documentation-token", "MONITEUR_DOCUMENTATION_TOKEN_KEY_FILE", "documentation-token.key", 36};
// The constant; raises Exception naming the file when it is missing, or
// holds a byte that is not printable ASCII.
std::string DocumentationTokenKey();

// ---------------------------------------------------------------- process-wide values

extern TUserContextList* GlbUserContexts;
// The class of user-data documents; TxmlDocument.
extern TClass GlbUserDatasClass;
// Desktop sessions have ids 0 to GlbMaxDesktopSessionID.
extern std::uint32_t GlbMaxDesktopSessionID;
extern IUserPortalProvider* GlbUserPortalProvider;
// Providers of the data layer; none in this system. Cleared when the unit stops.
extern IShareServices* GlbShareServices;
extern IShareWatermarkProvider* GlbShareWatermarkProvider;
extern IShareLevelListener* GlbShareLevelListener;
// Whether the product's reporting is available; none in this system.
using TReportingAvailableHook = bool (*)(TSecurityContext* ctx);
extern TReportingAvailableHook GlbReportingAvailableHook;
// 0 normal, 2 a test context.
extern std::int32_t GlbExecutionMode;
// When not empty, GlbDefServer (and GlbDefServerName) answer these; the
// texts live while the unit runs.
std::string& GlbDefaultServerOverride();
std::string& GlbDefaultServerNameOverride();
// Identifies documentation addresses that need the token; never set here.
std::string& GlbDocumentationSiteMarker();

// Installs the language and format hooks (left installed at stop), makes
// GlbUserContexts; its stop frees every context and clears the providers.
// Needs the sysutils, ulanguage, securitycontext and xml document units.
extern const TUnit UnitUq7Glb;
