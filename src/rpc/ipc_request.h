#pragma once

// Request objects: one command on an inter-process server. The command code
// goes first into ParamIn, the command's parameters after it; Execute sends
// it to a configured server, or to an HTTP address, and reads the result
// code (and the error text of a negative one) from ParamOut. Request
// objects never raise: failures come back as the result code and text.
// TxmlRequest carries one call of the server's HTTP interface over the same
// channel.

#include "ipc_streamutils.h"
#include "rpcrequest.h"

#include "methods.h"
#include "object.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TStream;
class TxmlDocument;
class IAbsClient;

// An in-process receiver of a request's bytes: the reply stream, or none
// with a text in odbgMsg.
using TLoopBackCallBack_IPC = TMethod<TStream*(TObject* Sender, std::int32_t iTypeRequest, const void* pClientData,
                                               std::int32_t iDataSize, std::int32_t ListenerID, std::string& odbgMsg)>;

class TabsipcRequest : public TObject
{
public:
    explicit TabsipcRequest(std::int32_t iCmd);
    ~TabsipcRequest() override;
    TabsipcRequest(const TabsipcRequest&) = delete;
    TabsipcRequest& operator=(const TabsipcRequest&) = delete;

    virtual std::int32_t LoopBack(const TLoopBackCallBack_IPC& iCallBack, std::uint32_t SessionID,
                                  std::int32_t ThreadId) = 0;
    virtual std::int32_t Execute(std::string_view ServerName, std::int32_t iService, std::string_view SessionID,
                                 std::int32_t ThreadId) = 0;

    TParamStream& ParamIn() { return *fParamIn; }
    TParamStream* ParamOut() { return fParamOut.get(); }
    // The caller owns ParamOut from now on.
    TParamStream* DettachParamOut() { return fParamOut.release(); }
    const std::string& ErrorMsg() const { return fErrorMsg; }
    std::int32_t ReturnCode() const { return fReturnCode; }
    std::int64_t CpuTicks() const { return fcputicks; }
    double CpuMS() const;
    std::int32_t Command() const { return fCommand; }

protected:
    std::int64_t fcputicks = 0;
    std::int32_t fCommand;
    std::unique_ptr<TParamStream> fParamIn;
    std::unique_ptr<TParamStream> fParamOut;
    std::string fErrorMsg;
    std::int32_t fReturnCode = 0;
};

class TipcRequest : public TabsipcRequest
{
public:
    using TabsipcRequest::TabsipcRequest;

    // 0 for the empty text; else the id before the first "-" (raises
    // EConvertError when it is not a number).
    static std::uint32_t ToSession(std::string_view iSessionID);
    std::string ToRestURL(std::string_view iRootURL, std::int32_t iService, std::string_view SessionID) const;

    std::int32_t LoopBack(const TLoopBackCallBack_IPC& iCallBack, std::uint32_t SessionID,
                          std::int32_t ThreadId) override;
    std::int32_t Execute(std::string_view ServerName, std::int32_t iService, std::string_view SessionID,
                         std::int32_t ThreadId) override;

private:
    void ReadResult();
};

class TipcRequestL : public TipcRequest
{
public:
    using TipcRequest::TipcRequest;
    using TipcRequest::Execute;
    // The session goes as its decimal text, 0 as "0".
    std::int32_t Execute(std::string_view ServerName, std::int32_t iService, std::uint32_t SessionID,
                         std::int32_t ThreadId);
};

// The routines through which requests reach the transports; installed when
// the unit starts.
using TIPCExecutor = void (*)(std::string_view ServerName, std::int32_t iService, TParamStream& ParamIn,
                              TParamStream*& ParamOut, std::uint32_t SessionID, std::int32_t ThreadId);
extern TIPCExecutor IPCServerExecutor;
extern TIPCExecutor IPCURLExecutor;

// These raise: EIpcException -4 when no client kind serves the server, -3
// with the transport's error text.
void ExecuteByServerName(std::string_view ServerName, std::int32_t iService, TParamStream& ParamIn,
                         TParamStream*& ParamOut, std::uint32_t SessionID, std::int32_t ThreadId);
void ExecuteByURL(std::string_view URL, std::int32_t iService, TParamStream& ParamIn, TParamStream*& ParamOut,
                  std::uint32_t SessionID, std::int32_t ThreadId);
void CallIPCClient(IAbsClient& Client, std::int32_t iService, TParamStream& ParamIn, TParamStream*& ParamOut,
                   std::uint32_t SessionID, std::int32_t ThreadId);

// One HTTP call of the server's interface over the inter-process channel.
class TxmlRequest : public TObject
{
public:
    ~TxmlRequest() override;
    TxmlRequest(const TxmlRequest&) = delete;
    TxmlRequest& operator=(const TxmlRequest&) = delete;

    std::uint32_t SessionID() const { return FSessionID; }
    void SetSessionID(std::uint32_t V) { FSessionID = V; }
    std::int32_t ThreadId() const { return FThreadId; }
    void SetThreadId(std::int32_t V) { FThreadId = V; }
    const std::string& ServerName() const { return FServerName; }
    THttpResponse* ResponseInfo() const { return FResponseInfo.get(); }
    TParamStream& ParamIn() { return *fParamIn; }
    TParamStream& ParamOut() { return *fParamOut; }
    std::int32_t ServiceCode() const { return FServiceCode; }

    // A new document of the class results are built in; the caller frees it.
    virtual TxmlDocument* ResultDocumentClass();
    virtual void EncodeResultError(TxmlDocument& Document, std::int32_t iErrorCode, std::string_view iErrorString) = 0;
    // Never raises: a failure gives a status-500 response whose body holds
    // the message (and "NO_SESSION" as the session of a call that had one).
    // The caller owns the response and oStream.
    virtual std::unique_ptr<THttpResponse> ExecuteHttpAction(THttpRequest& iRequest, std::string& oSession,
                                                             const TNotifyEvent& onRequestBody,
                                                             std::unique_ptr<TStream>& oStream);

protected:
    // Descendants call Init from their constructor: it sets the service code.
    explicit TxmlRequest(std::string_view iServerName);
    virtual void InitServiceCode() = 0;
    void Init();

    std::uint32_t FSessionID = 0;
    std::int32_t FThreadId = 0;
    std::string FServerName;
    std::unique_ptr<TParamStream> fParamIn;
    std::unique_ptr<TParamStream> fParamOut;
    std::int32_t FServiceCode = 0;
    std::unique_ptr<THttpResponse> FResponseInfo;
};

class TXmlRpcRequest : public TxmlRequest
{
public:
    explicit TXmlRpcRequest(std::string_view iServerName);
    TxmlDocument* ResultDocumentClass() override;
    void EncodeResultError(TxmlDocument& Document, std::int32_t iErrorCode, std::string_view iErrorString) override;

protected:
    void InitServiceCode() override { FServiceCode = 21; }
};

extern const TUnit UnitIpcRequest;
