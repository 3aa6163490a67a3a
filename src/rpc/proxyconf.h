#pragma once

// The proxy settings applied to every HTTP request: a manager whose settings
// live in the calling thread's user context, and a process-wide one with its
// own. Nothing on this platform reads a system proxy, so a proxy is used only
// when a server has been written into the settings.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "object.h"
#include "units.h"

struct TProxyInfo
{
    std::string ProxyURL;
    std::string ProxyBypass;
    bool ProxyAutoDetected = false;
};

// (out text, out auto-detect flag) -> whether the system has a proxy.
using TSystemProxyReader = bool (*)(std::string& Text, bool& AutoDetect);
// (URL, out info) -> 0 on success.
using TAutoProxyResolver = int (*)(std::string_view URL, TProxyInfo& Info);

// Both stay empty: no platform layer fills them here.
extern TSystemProxyReader SystemProxyReader;
extern TAutoProxyResolver AutoProxyResolver;

class TProxyManager : public TObject
{
public:
    TProxyManager() = default;

    virtual std::string GetServer();
    virtual std::int32_t GetPort();
    virtual std::string GetUserName();
    virtual std::string GetPassword();
    virtual std::int32_t GetTimeOut();
    virtual bool GetUseAutoProxy();
    virtual void SetUseAutoProxy(bool Value);
    virtual bool GetUseSystemProxy();
    virtual void SetPassword(std::string_view Value);
    virtual void SetPort(std::int32_t Value);
    virtual void SetServer(std::string_view Value);
    virtual void SetTimeOut(std::int32_t Value);
    virtual void SetUserName(std::string_view Value);
    virtual void SetTimeOutSec(std::int32_t Value);
    virtual void SetUseSystemProxy(bool Value);
    virtual bool isUserProxy() const { return false; }

    std::string Server() { return GetServer(); }
    std::int32_t Port() { return GetPort(); }
    std::string UserName() { return GetUserName(); }
    std::string Password() { return GetPassword(); }
    std::int32_t TimeOut() { return GetTimeOut(); }
    std::int32_t TimeOutSec() { return GetTimeOut() / 1000; }
    bool UseAutoProxy() { return GetUseAutoProxy(); }
    bool UseSystemProxy() { return GetUseSystemProxy(); }

    // Initialises first.
    bool Enabled();
    void SetEnabled(bool Value);

    // server:port[@user[:password]]
    std::string AsString();
    void SetAsString(std::string_view Value);

    void Initialize();
    void Clear();
    void InitProxyFromSystem();

    static bool isLocalAddress(std::string_view iURL);
    static bool ApplyToAddress(std::string_view iURL) { return !isLocalAddress(iURL); }

    bool getProxyInfos(std::string_view iURL, std::string& aServer, std::int32_t& aPort, std::string& aUserName,
                       std::string& aPassword);

protected:
    void UpdateEnabled();
    bool Initialized() const { return fInitialized; }

    // Atomic: the system manager is read and written by every thread.
    std::atomic<bool> fEnabled{false};
    std::atomic<bool> fInitialized{false};
    std::atomic<bool> fUseAutoProxy{false};
};

class TProxyManagerUser : public TProxyManager
{
public:
    std::string GetServer() override;
    std::int32_t GetPort() override;
    std::string GetUserName() override;
    std::string GetPassword() override;
    bool GetUseSystemProxy() override;
    void SetPassword(std::string_view Value) override;
    void SetPort(std::int32_t Value) override;
    void SetServer(std::string_view Value) override;
    void SetUserName(std::string_view Value) override;
    void SetUseSystemProxy(bool Value) override;
    bool isUserProxy() const override { return true; }
};

// Its fields are shared by every thread, so each access takes its lock (the
// lock is never held while another manager operation runs).
class TProxyManagerSystem : public TProxyManager
{
public:
    std::string GetServer() override;
    std::int32_t GetPort() override;
    std::string GetUserName() override;
    std::string GetPassword() override;
    bool GetUseSystemProxy() override;
    void SetPassword(std::string_view Value) override;
    void SetPort(std::int32_t Value) override;
    void SetServer(std::string_view Value) override;
    void SetUserName(std::string_view Value) override;
    void SetUseSystemProxy(bool Value) override;

private:
    std::mutex fLock;
    std::string fServer;
    std::int32_t fPort = 0;
    std::string fUserName;
    std::string fPassword;
    std::int32_t fTimeOut = 0;
    bool fUseSystemProxy = false;
};

extern TProxyManagerSystem* GlbProxyManagerSystem;
extern TProxyManagerUser* GlbProxyManagerUser;

// The user manager when the calling thread has a user context, else the
// system manager.
TProxyManager* CurrentProxyManager();

extern const TUnit UnitProxyConf;
