#pragma once

// The one HTTP client of the system: each verb takes an action name (a label
// for the log), a URL and a referer, prepares the URL (encoding, credentials,
// TLS, proxy), retries a failed connection when told to, logs through its
// log events (by default to the debug-message collector through
// GlbHttpTrace) and decides which failures reach the caller.

#include <cstdint>
#include <string>
#include <string_view>

#include "idhttp.h"
#include "methods.h"
#include "urlpassword.h"
#include "units.h"

class TStream;
class TStrings;

enum ThttplogEventType { httpInfo, httpCookie, httpSetCookie, httpError, httpProgress };
enum TSSLinfoType { sslStatus, sslCertificate };

using ThttpLogEvent = TMethod<void(TObject* Sender, ThttplogEventType iType, const std::string& iMsg)>;
using ThttpDataEvent = TMethod<void(TObject* Sender, const std::string& sData)>;
using ThttpCookieEvent = TMethod<void(TObject* Sender, TIdCookie& ACookie, bool& VAccept)>;
using TSSLInfoEvent = TMethod<void(TObject* Sender, TSSLinfoType iType, const std::string& iMsg)>;
using THttpProxyEvent = TMethod<void(TObject* Sender, const std::string& iURL, TIdProxyConnectionInfo& Params)>;

class TIdSSLOptionsEx : public TIdSSLOptions
{
public:
    void Assign(const TPersistent* Source) override;
    const std::string& KeyFilePassword() const { return FKeyFilePassword; }
    void SetKeyFilePassword(std::string_view V) { FKeyFilePassword = V; }

private:
    std::string FKeyFilePassword;
};

class TabsHttpLogger : public TObject
{
public:
    virtual void LogEvent(TObject* Sender, ThttplogEventType iType, const std::string& iMsg) = 0;
    virtual void LogData(TObject* Sender, const std::string& sData) = 0;
};

// Writes every line to the debug-message collector as a "WebRequest" message.
class THttpTrace : public TabsHttpLogger
{
public:
    void LogEvent(TObject* Sender, ThttplogEventType iType, const std::string& iMsg) override;
    void LogData(TObject* Sender, const std::string& sData) override;
};

extern THttpTrace* GlbHttpTrace;
extern int LogMinLevel;

class TCustomHttpClient : public TIdCustomHTTP
{
public:
    explicit TCustomHttpClient(TComponent* AOwner);
    ~TCustomHttpClient() override;

    bool AcceptCookies() const { return fAcceptCookies; }
    void SetAcceptCookies(bool V) { fAcceptCookies = V; }
    const std::string& AuthenUserName() const { return fAuthenUserName; }
    void SetAuthenUserName(std::string_view V) { fAuthenUserName = V; }
    const std::string& AuthenPassword() const { return fAuthenPassword; }
    void SetAuthenPassword(std::string_view V) { fAuthenPassword = V; }
    TIdSSLOptionsEx& SSLOptions() { return fSSLOptions; }
    void SetSSLOptions(const TIdSSLOptionsEx& V) { fSSLOptions.Assign(&V); }
    std::int32_t ConnectTimeOutRetry() const { return fConnectTimeOutRetry; }
    void SetConnectTimeOutRetry(std::int32_t V) { fConnectTimeOutRetry = V; }
    bool EncodeURL() const { return fEncodeURL; }
    void SetEncodeURL(bool V) { fEncodeURL = V; }
    bool Ignore404() const { return fIgnore404; }
    void SetIgnore404(bool V) { fIgnore404 = V; }
    std::int32_t ErrorCode() const { return fErrorCode; }
    const std::string& ErrorText() const { return fErrorText; }
    const std::string& ErrorContent() const { return fErrorContent; }
    // What the last POST, PUT, MERGE or DELETE that answered false met: the
    // message of its failure (a status's reason, a connection that ended
    // before or within the reply, and how much of it came); empty after one
    // that succeeded.
    const std::string& FailureText() const { return fFailureText; }

    bool SSL() const { return fIdSSLIOHandlerSocket != nullptr; }
    void SetSSL(bool Value);
    // "%d %s : %s" over ErrorCode, ErrorText (who answered and how) and
    // ErrorContent.
    std::string ErrorInfo() const;
    std::string RequestInfos();
    std::string ResponseInfos();

    static void AuthenticationFromURL(std::string_view iURL, std::string& aUserName, std::string& aPassword);
    static std::string URLEncode(std::string_view iURL);
    static std::string URLDecode(std::string_view iURL);

    void GetHead(std::string_view iActionName, std::string_view iURL, std::string_view iReferer);
    std::string GetHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer);
    void GetHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer, TStream* oStream);
    std::string PostHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                         const TStrings& iData);
    bool PostHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer, TStream* iSource,
                  TStream* iResponse);
    std::string PostHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                         TStream* iSource);
    bool PutHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer, TStream* iSource,
                 TStream* iResponse);
    bool MergeHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer, TStream* iSource,
                   TStream* iResponse);
    bool DeleteHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                    TStream* iSource, TStream* iResponse);
    bool TraceHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer,
                   TStream* iResponse);
    bool OptionsHTTP(std::string_view iActionName, std::string_view iURL, std::string_view iReferer);

    // Logs the request headers, the request cookies and the response.
    void DumpHeaders();

    ThttpLogEvent OnLogEvent;
    ThttpDataEvent OnDataEvent;
    ThttpCookieEvent OnCookieEvent;
    THttpProxyEvent OnProxyEvent;
    TSSLInfoEvent OnSSLInfo;

protected:
    virtual void DoDataEvent(const std::string& Data);
    virtual void DoNewCookie(TIdCookie& ACookie, bool& VAccept);
    virtual void LogMessage(const std::string& Text);
    virtual void CreateCookieManager();
    virtual void SetAuthentication(std::string_view URL);
    virtual void SetupProxy(std::string_view URL);
    virtual std::string PrepareURL(std::string_view URL);

    void DispatchLog(ThttplogEventType Kind, const std::string& Text, int Level);
    // Whether a line of LogMessage reaches anyone: a handler that takes
    // lines of its kind and level, or a class of its own (its LogMessage
    // may read every line).
    bool InfoHeard() const;

    std::int32_t fErrorCode = 0;
    std::string fErrorText;
    std::string fErrorContent;
    std::string fFailureText;

private:
    enum TRetryRow { rrGet, rrPostStream, rrPostOther, rrNone };
    template <class F>
    void WithRetry(std::string_view iActionName, TRetryRow Row, F&& Request);
    void RecordProtocolError(std::string_view iActionName, const EIdHTTPProtocolException& E, TStream* Response);
    void ReportGetFailure(std::string_view iActionName, const Exception& E);
    void ReportPostFailure(const Exception& E);
    void DumpLines();
    // The verbs' "URL:" and "OK :" lines, made only when heard.
    void LogURL(std::string_view iActionName, std::string_view iURL);
    void LogOK(std::string_view iActionName);
    bool StreamVerb(std::string_view Method, std::string_view iActionName, std::string_view iURL,
                    std::string_view iReferer, TStream* iSource, TStream* iResponse, TRetryRow Row);
    void NewCookie(TObject*, TIdCookie& ACookie, bool& VAccept) { DoNewCookie(ACookie, VAccept); }
    void SSLStatus(std::string_view Msg);
    bool SSLVerify(const std::string& Info, bool Ok, int Depth);
    void SSLPassword(std::string& Password);

    // What PrepareURL reads of an address, kept for the last one.
    struct TPreparedURL
    {
        bool Ready = false;
        std::string Address;
        bool Encoded = false;
        // The address as it goes (encoded when asked, credentials out);
        // its origin; the credentials it carries, decoded.
        std::string Full, Origin, UserName, Password;
        bool HasCredentials = false;
        bool Secure = false;
    };
    const TPreparedURL& Prepared(std::string_view URL);

    bool fAcceptCookies = false;
    TIdSSLIOHandlerSocketOpenSSL* fIdSSLIOHandlerSocket = nullptr;
    std::string fAuthenUserName, fAuthenPassword;
    // The credentials the last address holding some carried, and its
    // origin: the only one they go to.
    std::string fURLCredentialsOrigin, fURLUserName, fURLPassword;
    TIdSSLOptionsEx fSSLOptions;
    std::int32_t fConnectTimeOutRetry = 0;
    bool fEncodeURL = true;
    bool fIgnore404 = false;
    TPreparedURL fPrepared;
};

class THttpClient : public TCustomHttpClient
{
public:
    explicit THttpClient(TComponent* AOwner) : TCustomHttpClient(AOwner) {}
    // A client with iHttp's owner and log handlers and, when asked, its cookies.
    static THttpClient* CreateAsClone(TCustomHttpClient* iHttp, bool iNeedCookies);
};

// Texts for log lines: credentials, cookie values and session ids become "***".
std::string MaskURLForLog(std::string_view URL);
std::string MaskHeaderForLog(std::string_view Name, std::string_view Value);

// The loader of remote documents installed into the XML core.
void FetchDocumentByHTTP(std::string_view URL, TStream& Output);

// Needs the net and proxyconf units; makes GlbHttpTrace and installs the fetcher.
extern const TUnit UnitHttpTools;
