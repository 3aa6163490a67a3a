/*
 * Decides whether a request goes through a proxy, and with which server, port and credentials. The
 * base class holds the shared logic: start on first use, the enabled flag, the text form and the
 * choice for a URL. Its two derived classes supply the storage, one in the current user context,
 * the other in its own locked fields. A caller takes CurrentProxyManager() and asks
 * getProxyInfos(), which goes through Enabled() and so Initialize(). The getters of stored
 * settings call Initialize() as well, so it has to tolerate being entered again from within
 * itself.
 */
#include "proxyconf.h"

#include <charconv>
#include <utility>

#include "uq7glb.h"

#include "sysutils.h"

TSystemProxyReader SystemProxyReader = nullptr;
TAutoProxyResolver AutoProxyResolver = nullptr;
TProxyManagerSystem* GlbProxyManagerSystem = nullptr;
TProxyManagerUser* GlbProxyManagerUser = nullptr;

namespace {

constexpr std::int32_t ProxyTimeOutMs = 4500;
constexpr std::int32_t DefaultProxyPort = 8080;

// Succeeds only when the whole text is a number that fits 32 bits: "3128" passes, while "", " 80"
// and "80x" fail. Value can change even on failure, since "80x" leaves 80 in it.
bool ReadInt(std::string_view S, std::int32_t& Value)
{
    auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), Value);
    return Ec == std::errc() && End == S.data() + S.size() && !S.empty();
}

// Null when the context list does not exist or has no current user, so callers test the result
// before using it.
TGlbUserContext* CurrentContext()
{
    return GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
}

} // namespace

// ---------------------------------------------------------------- TProxyManager
std::string TProxyManager::GetServer() { return {}; }
std::int32_t TProxyManager::GetPort() { return 0; }
std::string TProxyManager::GetUserName() { return {}; }
std::string TProxyManager::GetPassword() { return {}; }
// Neither derived class overrides this, so both report 4500 ms; TimeOutSec() divides as integers
// and gives 4.
std::int32_t TProxyManager::GetTimeOut() { return ProxyTimeOutMs; }
bool TProxyManager::GetUseAutoProxy() { return fUseAutoProxy; }

void TProxyManager::SetUseAutoProxy(bool Value)
{
    fUseAutoProxy = Value;
    UpdateEnabled();
}

bool TProxyManager::GetUseSystemProxy() { return false; }
void TProxyManager::SetPassword(std::string_view) {}
void TProxyManager::SetPort(std::int32_t) {}
void TProxyManager::SetServer(std::string_view) {}
void TProxyManager::SetTimeOut(std::int32_t) {}
void TProxyManager::SetUserName(std::string_view) {}
void TProxyManager::SetTimeOutSec(std::int32_t Value) { SetTimeOut(Value * 1000); }
void TProxyManager::SetUseSystemProxy(bool) {}

bool TProxyManager::Enabled()
{
    Initialize();
    return fEnabled;
}

// Holds only until UpdateEnabled(), SetAsString() or a new initialization computes the flag again.
void TProxyManager::SetEnabled(bool Value) { fEnabled = Value; }

// A server or auto-proxy alone is enough. GetServer() is virtual and in both derived classes calls
// Initialize(), so this must not run under the system manager's lock.
void TProxyManager::UpdateEnabled() { fEnabled = !GetServer().empty() || fUseAutoProxy; }

void TProxyManager::Initialize()
{
    if (fInitialized)
        return;
    // Set before the work below, because UpdateEnabled() and the setters come back here through
    // the derived classes; set later, the calls would recurse without end.
    fInitialized = true;
    // Without a thread context, or with the system proxy chosen, the settings come from
    // SystemProxyReader; when none is installed the manager ends up disabled.
    if (!CurrentThreadCtx() || GetUseSystemProxy()) {
        InitProxyFromSystem();
        return;
    }
    UpdateEnabled();
}

// Drops no setting: it only makes the next getter or Enabled() call initialize again.
void TProxyManager::Clear() { fInitialized = false; }

void TProxyManager::InitProxyFromSystem()
{
    if (!SystemProxyReader) {
        fEnabled = false;
        return;
    }
    std::string Text;
    bool AutoDetect = false;
    fEnabled = SystemProxyReader(Text, AutoDetect);
    if (!fEnabled)
        return;
    // Parsed as the text form, before UseSystemProxy is set (which would make it ignored).
    bool Enabled = fEnabled;
    SetAsString(Text);
    // SetAsString() has just set the flag from the server text, so the reader's own answer is put
    // back.
    fEnabled = Enabled;
    fUseAutoProxy = AutoDetect;
    SetUseSystemProxy(true);
    // SetUseSystemProxy() clears this flag when the value changes; without setting it again, the
    // next getter would read the system proxy once more.
    fInitialized = true;
}

std::string TProxyManager::AsString()
{
    std::string Result = GetServer() + ":" + std::to_string(GetPort());
    std::string User = GetUserName();
    if (User.empty())
        return Result;
    Result += "@" + User;
    std::string Pass = GetPassword();
    if (!Pass.empty())
        Result += ":" + Pass;
    return Result;
}

// Splits at the first "@", then at the first ":" on each side: "proxy:3128@bob:pw" gives server
// "proxy", port 3128, user "bob" and password "pw". Text without "@" clears both credentials.
void TProxyManager::SetAsString(std::string_view Value)
{
    if (GetUseSystemProxy())
        return;
    std::string_view Text = Value;
    // A ";" marks a list by protocol, of which only the first entry is used:
    // "http=p1:3128;https=p2:3129" is cut to "p1:3128".
    if (Text.find(';') != std::string_view::npos) {
        std::size_t Eq = Text.find('=');
        Text = Eq == std::string_view::npos ? Text : Text.substr(Eq + 1);
        Text = Text.substr(0, Text.find(';'));
    }
    std::string_view Address = Text;
    if (std::size_t At = Text.find('@'); At != std::string_view::npos) {
        Address = Text.substr(0, At);
        std::string_view Credentials = Text.substr(At + 1);
        std::size_t Colon = Credentials.find(':');
        if (Colon == std::string_view::npos) {
            SetUserName(Credentials);
        } else {
            SetUserName(Credentials.substr(0, Colon));
            SetPassword(Credentials.substr(Colon + 1));
        }
    } else {
        SetUserName("");
        SetPassword("");
    }
    std::int32_t Port = DefaultProxyPort;
    if (std::size_t Colon = Address.find(':'); Colon != std::string_view::npos) {
        // Read into a separate variable so that a half-read number never reaches Port: "proxy:80x"
        // leaves 80 in Read but keeps the default 8080.
        std::int32_t Read = 0;
        if (ReadInt(Address.substr(Colon + 1), Read))
            Port = Read;
        SetServer(Address.substr(0, Colon));
    } else {
        SetServer(Address);
    }
    SetPort(Port);
    // Needed for the user manager, whose setters do not update the flag; here only the server
    // counts, not auto-proxy.
    fEnabled = !GetServer().empty();
}

bool TProxyManager::isLocalAddress(std::string_view iURL)
{
    std::string_view Host = iURL;
    if (std::size_t Scheme = Host.find("://"); Scheme != std::string_view::npos)
        Host = Host.substr(Scheme + 3);
    Host = Host.substr(0, Host.find('/'));
    return Host.find('.') == std::string_view::npos;
}

// False means no proxy is to be used; the server and credentials are then empty, though aPort may
// hold the configured port.
bool TProxyManager::getProxyInfos(std::string_view iURL, std::string& aServer, std::int32_t& aPort,
                                  std::string& aUserName, std::string& aPassword)
{
    aServer.clear();
    aUserName.clear();
    aPassword.clear();
    aPort = GetPort();
    if (!Enabled() || isLocalAddress(iURL))
        return false;
    if (!GetUseAutoProxy() || !AutoProxyResolver) {
        aServer = GetServer();
        aPort = GetPort();
        aUserName = GetUserName();
        aPassword = GetPassword();
        return true;
    }
    TProxyInfo Info;
    // On this path the credentials stay empty, as the resolver's answer supplies only server and
    // port.
    if (AutoProxyResolver(iURL, Info) != 0)
        return false;
    std::string_view Url = Info.ProxyURL;
    std::size_t Colon = Url.find(':');
    // "proxy:3128;other:81" gives "proxy" and 3128, the rest being dropped; "proxy" alone gets
    // port 80. An empty or non-numeric port raises EConvertError.
    aServer = Url.substr(0, Colon);
    if (Colon == std::string_view::npos) {
        aPort = 80;
        return true;
    }
    std::string_view PortText = Url.substr(Colon + 1);
    PortText = PortText.substr(0, PortText.find(';'));
    if (!ReadInt(PortText, aPort))
        throw EConvertError("'" + std::string(PortText) + "' is not a valid integer value");
    return true;
}

// ------------------------------------------------------------ TProxyManagerUser
std::string TProxyManagerUser::GetServer()
{
    Initialize();
    TGlbUserContext* C = CurrentContext();
    return C ? C->ProxyServer() : std::string();
}

std::int32_t TProxyManagerUser::GetPort()
{
    Initialize();
    TGlbUserContext* C = CurrentContext();
    return C ? C->ProxyPort() : 0;
}

std::string TProxyManagerUser::GetUserName()
{
    Initialize();
    TGlbUserContext* C = CurrentContext();
    return C ? C->ProxyLogin() : std::string();
}

std::string TProxyManagerUser::GetPassword()
{
    Initialize();
    TGlbUserContext* C = CurrentContext();
    return C ? C->ProxyPassword() : std::string();
}

bool TProxyManagerUser::GetUseSystemProxy()
{
    // Does not call Initialize(), which itself asks this question to choose its source.
    TGlbUserContext* C = CurrentContext();
    return C && C->ProxyUseSystem();
}

void TProxyManagerUser::SetPassword(std::string_view Value)
{
    if (TGlbUserContext* C = CurrentContext())
        C->SetProxyPassword(Value);
}

void TProxyManagerUser::SetPort(std::int32_t Value)
{
    if (TGlbUserContext* C = CurrentContext())
        C->SetProxyPort(Value);
}

void TProxyManagerUser::SetServer(std::string_view Value)
{
    if (TGlbUserContext* C = CurrentContext())
        C->SetProxyServer(Value);
}

void TProxyManagerUser::SetUserName(std::string_view Value)
{
    if (TGlbUserContext* C = CurrentContext())
        C->SetProxyLogin(Value);
}

void TProxyManagerUser::SetUseSystemProxy(bool Value)
{
    TGlbUserContext* C = CurrentContext();
    if (!C || C->ProxyUseSystem() == Value)
        return;
    // Only a real change gets here; the next getter then initializes again from the newly chosen
    // source.
    fInitialized = false;
    fUseAutoProxy = false;
    C->SetProxyUseSystem(Value);
}

// ---------------------------------------------------------- TProxyManagerSystem
std::string TProxyManagerSystem::GetServer()
{
    // Must come before the lock: Initialize() can call GetServer() and GetUseSystemProxy(), which
    // take the same non-recursive mutex. The other getters and setters keep this order.
    Initialize();
    std::scoped_lock Guard(fLock);
    return fServer;
}

std::int32_t TProxyManagerSystem::GetPort()
{
    Initialize();
    std::scoped_lock Guard(fLock);
    return fPort;
}

std::string TProxyManagerSystem::GetUserName()
{
    Initialize();
    std::scoped_lock Guard(fLock);
    return fUserName;
}

std::string TProxyManagerSystem::GetPassword()
{
    Initialize();
    std::scoped_lock Guard(fLock);
    return fPassword;
}

bool TProxyManagerSystem::GetUseSystemProxy()
{
    std::scoped_lock Guard(fLock);
    return fUseSystemProxy;
}

void TProxyManagerSystem::SetPassword(std::string_view Value)
{
    Initialize();
    std::scoped_lock Guard(fLock);
    fPassword = Value;
}

void TProxyManagerSystem::SetPort(std::int32_t Value)
{
    Initialize();
    {
        std::scoped_lock Guard(fLock);
        fPort = Value;
    }
    UpdateEnabled();
}

void TProxyManagerSystem::SetServer(std::string_view Value)
{
    // Initializing first keeps a later first use from replacing the new value with the system's
    // settings.
    Initialize();
    {
        std::scoped_lock Guard(fLock);
        fServer = Value;
    }
    // Called after the inner block has released the lock, since UpdateEnabled() takes it again
    // through GetServer().
    UpdateEnabled();
}

void TProxyManagerSystem::SetUserName(std::string_view Value)
{
    Initialize();
    std::scoped_lock Guard(fLock);
    fUserName = Value;
}

void TProxyManagerSystem::SetUseSystemProxy(bool Value)
{
    {
        std::scoped_lock Guard(fLock);
        if (fUseSystemProxy == Value)
            return;
        fUseSystemProxy = Value;
    }
    fInitialized = false;
    fUseAutoProxy = false;
}

// Null until InitializeProxyConf() has run and again after FinalizeProxyConf().
TProxyManager* CurrentProxyManager()
{
    if (GlbUserContexts && GlbUserContexts->CurrentUser() && GlbProxyManagerUser)
        return GlbProxyManagerUser;
    return GlbProxyManagerSystem;
}

namespace {

void InitializeProxyConf()
{
    GlbProxyManagerSystem = new TProxyManagerSystem;
    GlbProxyManagerUser = new TProxyManagerUser;
}

void FinalizeProxyConf()
{
    // The global is nulled before the object is destroyed, so CurrentProxyManager() does not hand
    // out a pointer to a deleted manager.
    delete std::exchange(GlbProxyManagerUser, nullptr);
    delete std::exchange(GlbProxyManagerSystem, nullptr);
}

} // namespace

const TUnit UnitProxyConf = {"proxyconf", &InitializeProxyConf, &FinalizeProxyConf};
