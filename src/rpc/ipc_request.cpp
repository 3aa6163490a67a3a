/*
 * Carries requests from their parameter streams to a server and turns the replies into return
 * codes, streams or HTTP responses. A request writes its input into fParamIn and calls one of two
 * executor pointers, by server name or by URL. The executor finds a client factory, makes a client
 * and hands it both streams through CallIPCClient. Failures travel upward as exceptions until the
 * request's entry method turns them into a negative return code or a 500 response. The executor
 * pointers are set only between the unit's initializer and finalizer.
 */
#include "ipc_request.h"

#include "ipc_client.h"
#include "ipc_cst.h"
#include "xmlrpcprs.h"

#include "cputimer.h"
#include "uq7cst.h"

#include "xmldocument.h"

#include "encoding.h"
#include "format.h"
#include "interfaces.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"
#include "units.h"
#include "urlpassword.h"
#include "ustring.h"

#include <utility>

// Read anew at each call, so a pointer assigned here takes effect from the next request on. An
// executor may point ParamOut at another stream; the request then becomes its owner.
TIPCExecutor IPCServerExecutor = nullptr;
TIPCExecutor IPCURLExecutor = nullptr;

namespace {

bool IsHttpAddress(std::string_view S)
{
    // The comparison ignores case, so an upper-case scheme also counts as an HTTP address.
    auto Starts = [S](std::string_view P) {
        return S.size() >= P.size() && SameText(S.substr(0, P.size()), P);
    };
    return Starts("http://") || Starts("https://");
}

} // namespace

// ------------------------------------------------------------ TabsipcRequest
TabsipcRequest::TabsipcRequest(std::int32_t iCmd)
    : fCommand(iCmd), fParamIn(std::make_unique<TParamStream>(false)), fParamOut(std::make_unique<TParamStream>(false))
{
    // Written on construction so that the command code comes before every parameter added later.
    fParamIn->WriteInteger(iCmd);
}

TabsipcRequest::~TabsipcRequest() = default;

double TabsipcRequest::CpuMS() const { return CpuTicksToMs(fcputicks); }

// --------------------------------------------------------------- TipcRequest
std::uint32_t TipcRequest::ToSession(std::string_view iSessionID)
{
    if (iSessionID.empty())
        return 0;
    // Only the part before the first dash is converted: "1A2B-77" passes "1A2B". Without a dash
    // find gives npos and substr takes the whole text.
    return StrToSessionID(iSessionID.substr(0, iSessionID.find('-')));
}

std::string TipcRequest::ToRestURL(std::string_view iRootURL, std::int32_t iService, std::string_view SessionID) const
{
    // The root is joined as it is, so it has to bring its own trailing slash. Service 26 with
    // command 5 and session "AB-1" appends "ipc?request=26&command=5&SID=AB-1"; the session text
    // goes in whole, unlike in ToSession.
    std::string Url = Format("%sipc?request=%d&command=%d", {std::string(iRootURL), iService, fCommand});
    if (!SessionID.empty())
        Url = Format("%s&SID=%s", {Url, std::string(SessionID)});
    return Url;
}

void TipcRequest::ReadResult()
{
    // A reply starts with the return code, and only a negative code is followed by an error text.
    // On success the position is left right behind the code, where the results begin.
    fParamOut->SetPosition(0);
    fReturnCode = fParamOut->ReadInteger();
    if (fReturnCode < 0)
        fErrorMsg = fParamOut->ReadString();
}

std::int32_t TipcRequest::Execute(std::string_view ServerName, std::int32_t iService, std::string_view SessionID,
                                  std::int32_t ThreadId)
{
    // A request can be run again, and ReadResult sets the text only for a negative code, so an old
    // message would otherwise survive a success.
    fErrorMsg.clear();
    const std::int64_t Start = ReadCpuTicks();
    try {
        TParamStream* Out = fParamOut.get();
        // With no URL executor set, an HTTP address falls through to the server executor and is
        // treated as a server name.
        if (IsHttpAddress(ServerName) && IPCURLExecutor) {
            IPCURLExecutor(ToRestURL(ServerName, iService, SessionID), iService, *fParamIn, Out, ToSession(SessionID),
                           ThreadId);
        } else {
            if (!IPCServerExecutor) {
                fReturnCode = -1;
                fErrorMsg = "ClientRequest IPC not initialized";
                return fReturnCode;
            }
            IPCServerExecutor(ServerName, iService, *fParamIn, Out, ToSession(SessionID), ThreadId);
        }
        // A changed pointer means the executor supplied its own stream, which replaces and frees
        // the old one. The test matters: reset with the pointer already held would delete the
        // stream and keep it dangling.
        if (Out != fParamOut.get())
            fParamOut.reset(Out);
        // Taken before ReadResult, so the time covers the call but not the decoding.
        fcputicks = ReadCpuTicks() - Start;
        ReadResult();
    } catch (const EIpcException& E) {
        fcputicks = ReadCpuTicks() - Start;
        // This handler has to stand before the one for Exception, its base class. The exception's
        // own code survives only in the text: an unknown server X gives return code -1 and the
        // message (-4), Server not found "X".
        fReturnCode = -1;
        fErrorMsg = Format("(%d), %s", {E.ErrorCode(), E.Message()});
    } catch (const Exception& E) {
        fcputicks = ReadCpuTicks() - Start;
        // Tells other failures, including those raised while decoding the reply, from the -1 of
        // the inter-process ones.
        fReturnCode = -5;
        fErrorMsg = E.Message();
    }
    return fReturnCode;
}

// Runs the request through a callback instead of an executor, passing the raw bytes of fParamIn.
// The session and thread arguments are not used. A null reply means failure, with the callback's
// debug message as the error text.
std::int32_t TipcRequest::LoopBack(const TLoopBackCallBack_IPC& iCallBack, std::uint32_t, std::int32_t)
{
    fErrorMsg.clear();
    const std::int64_t Start = ReadCpuTicks();
    try {
        std::string DbgMsg;
        std::unique_ptr<TStream> Reply(iCallBack(this, 0, fParamIn->Memory(), static_cast<std::int32_t>(fParamIn->Size()),
                                                 0, DbgMsg));
        if (!Reply) {
            fReturnCode = -1;
            fErrorMsg = DbgMsg;
        } else if (auto* Params = dynamic_cast<TParamStream*>(Reply.get())) {
            // The reply is adopted without copying; release comes first so that two owners never
            // hold the same stream.
            Reply.release();
            fParamOut.reset(Params);
            ReadResult();
        } else {
            // Any other stream type is copied into the existing output stream, which is emptied
            // first so that no tail of an earlier, longer reply remains.
            fParamOut->Clear();
            Reply->SetPosition(0);
            fParamOut->CopyFrom(*Reply, 0);
            ReadResult();
        }
    } catch (const Exception& E) {
        fReturnCode = -5;
        fErrorMsg = E.Message();
    }
    // Unlike in Execute, this time includes decoding the reply.
    fcputicks = ReadCpuTicks() - Start;
    return fReturnCode;
}

std::int32_t TipcRequestL::Execute(std::string_view ServerName, std::int32_t iService, std::uint32_t SessionID,
                                   std::int32_t ThreadId)
{
    // The base method needs the text form for the URL and turns it back into a number for the
    // executor.
    return TipcRequest::Execute(ServerName, iService, SessionIDToStr(SessionID), ThreadId);
}

// ---------------------------------------------------------------- executors
void CallIPCClient(IAbsClient& Client, std::int32_t iService, TParamStream& ParamIn, TParamStream*& ParamOut,
                   std::uint32_t SessionID, std::int32_t ThreadId)
{
    if (!ParamOut)
        throw Exception("No input stream");
    std::string ErrorText;
    {
        auto Errors = std::make_unique<TStringStream>();
        // Request takes TStream pointers by reference, to which a TParamStream pointer can't bind,
        // hence the local copies. The reply and the error text are then read from the streams
        // handed in, so a client writes into those.
        TStream* Out = ParamOut;
        TStream* Err = Errors.get();
        Client.Request(iService, &ParamIn, Out, Err, SessionID, ThreadId);
        ParamOut->SetPosition(0);
        Errors->SetPosition(0);
        // Any error text makes the call fail with code -3, even if a reply was written as well.
        if (Errors->Size() > 0)
            ErrorText = Errors->DataString();
    }
    if (!ErrorText.empty())
        throw EIpcException(-3, ErrorText);
}

void ExecuteByServerName(std::string_view ServerName, std::int32_t iService, TParamStream& ParamIn,
                         TParamStream*& ParamOut, std::uint32_t SessionID, std::int32_t ThreadId)
{
    if (!ParamOut)
        throw Exception("No input stream");
    // A name made from a typed address may hold its password: never shown.
    auto NotFound = [ServerName] {
        return EIpcException(-4, "Server not found \"" + URLWithoutPassword(ServerName) + "\"");
    };
    const TIPCInterfProducer Producer = FindClientProducer(ServerName);
    if (!Producer)
        throw NotFound();
    // Made holds the reference that keeps the client alive while Client is only a plain pointer,
    // so Made has to last until CallIPCClient returns. A product that doesn't answer IAbsClient is
    // reported like a missing factory.
    TIntfPtr<IInterface> Made = Producer(ServerName);
    IAbsClient* Client = Supports<IAbsClient>(Made.Get());
    if (!Client)
        throw NotFound();
    CallIPCClient(*Client, iService, ParamIn, ParamOut, SessionID, ThreadId);
}

void ExecuteByURL(std::string_view URL, std::int32_t iService, TParamStream& ParamIn, TParamStream*& ParamOut,
                  std::uint32_t SessionID, std::int32_t ThreadId)
{
    // The ipcRCP factory is taken directly; the client configuration is not asked.
    const TIPCInterfProducer Producer = FindRCPProducer();
    if (!Producer)
        throw EIpcException(-4, "No ipc-rpc producer");
    TIntfPtr<IInterface> Made = Producer(URL);
    IAbsClient* Client = Supports<IAbsClient>(Made.Get());
    if (!Client)
        throw EIpcException(-4, "No ipc-rpc producer");
    CallIPCClient(*Client, iService, ParamIn, ParamOut, SessionID, ThreadId);
}

// ---------------------------------------------------------------- TxmlRequest
TxmlRequest::TxmlRequest(std::string_view iServerName)
    : FServerName(iServerName), fParamIn(std::make_unique<TParamStream>(false)),
      fParamOut(std::make_unique<TParamStream>(false))
{
}

TxmlRequest::~TxmlRequest() = default;

// TXmlRpcRequest calls this from its own constructor, once the base part with its streams exists.
void TxmlRequest::Init() { InitServiceCode(); }

TxmlDocument* TxmlRequest::ResultDocumentClass() { return new TxmlDocument(nullptr); }

namespace {

// A query field as an Integer; absent or not a number counts as 1.
std::int32_t QueryInt(TStrings& Fields, std::string_view Name)
{
    int Value = 1;
    return TryStrToInt(Fields.Values(Name), Value) ? Value : 1;
}

} // namespace

// Passes an HTTP request to the server and rebuilds the response from the reply. An Exception
// raised on the way does not leave this method: the caller gets a 500 response with the message as
// its body stream.
std::unique_ptr<THttpResponse> TxmlRequest::ExecuteHttpAction(THttpRequest& iRequest, std::string& oSession,
                                                              const TNotifyEvent& onRequestBody,
                                                              std::unique_ptr<TStream>& oStream)
{
    oStream.reset();
    oSession.clear();
    std::unique_ptr<THttpResponse> Response;
    try {
        if (!IPCServerExecutor)
            throw EIpcException(-4, "ClientRequest IPC not initialized");
        const std::string Url = iRequest.URL();
        // The question mark is part of each match, so "framework.refresh" without a query stays
        // with service 26 and is forwarded as an ordinary request.
        std::int32_t Service = 26;
        if (Url.find("framework.resume?") != std::string::npos)
            Service = 8;
        else if (Url.find("framework.refresh?") != std::string::npos)
            Service = 14;
        else if (Url.find("framework.abort?") != std::string::npos)
            Service = 15;
        if (Service != 26) {
            TStrings& Fields = iRequest.QueryFields();
            // The order c, r, sresult is the layout of the input stream, while t travels beside it
            // as the thread id. For "framework.refresh?c=3&t=7" the stream gets 3, 1 and an empty
            // string, and the thread id is 7.
            fParamIn->WriteInteger(QueryInt(Fields, "c"));
            fParamIn->WriteInteger(QueryInt(Fields, "r"));
            fParamIn->WriteString(Fields.Values("sresult"));
            FThreadId = QueryInt(Fields, "t");
        } else {
            TMemoryStream Json;
            iRequest.SaveAsJSONToStream(Json, "", /*iOnlyResult=*/true);
            fParamIn->WriteStream(&Json);
            // Something is written after the JSON in both cases: without a handler an empty string
            // stands where the body would be.
            if (onRequestBody)
                onRequestBody(fParamIn.get());
            else
                fParamIn->WriteAnsiString("");
        }
        TParamStream* Out = fParamOut.get();
        IPCServerExecutor(FServerName, Service, *fParamIn, Out, FSessionID, FThreadId);
        if (Out != fParamOut.get())
            fParamOut.reset(Out);
        // The reads must keep the reply's order: session, response text, then body stream. An
        // empty response text leaves the new response at its defaults.
        fParamOut->SetPosition(0);
        oSession = fParamOut->ReadString();
        Response = std::make_unique<THttpResponse>();
        const std::string Text = fParamOut->ReadString();
        if (!Text.empty())
            Response->LoadFromString(Text);
        oStream = fParamOut->ReadStream();
        return Response;
    } catch (const Exception& E) {
        // Drops what was decoded before the failure, so that no half-read response or body gets
        // out.
        Response.reset();
        oStream.reset();
        // Only a request that had a session reports its loss; otherwise oSession is still empty if
        // the failure came before the reply was read.
        if (FSessionID != 0)
            oSession = "NO_SESSION";
        auto Failed = std::make_unique<THttpResponse>();
        Failed->SetStatus(500);
        auto Body = std::make_unique<TMemoryStream>();
        Body->WriteBuffer(E.Message().data(), E.Message().size());
        // Rewound because writing left the position at the end, where a reader would find nothing.
        Body->SetPosition(0);
        oStream = std::move(Body);
        return Failed;
    }
}

// ------------------------------------------------------------- TXmlRpcRequest
TXmlRpcRequest::TXmlRpcRequest(std::string_view iServerName) : TxmlRequest(iServerName) { Init(); }

TxmlDocument* TXmlRpcRequest::ResultDocumentClass() { return new TXmlRpcResult(nullptr); }

void TXmlRpcRequest::EncodeResultError(TxmlDocument& Document, std::int32_t iErrorCode, std::string_view iErrorString)
{
    // A document of another class is left unchanged, without an error.
    if (auto* Result = dynamic_cast<TXmlRpcResult*>(&Document))
        Result->EncodeError(iErrorCode, iErrorString);
}

namespace {

void InitializeIpcRequest()
{
    IPCServerExecutor = &ExecuteByServerName;
    IPCURLExecutor = &ExecuteByURL;
}

void FinalizeIpcRequest()
{
    // From here on Execute returns -1 with the "not initialized" text, for HTTP addresses too, and
    // ExecuteHttpAction answers 500.
    IPCServerExecutor = nullptr;
    IPCURLExecutor = nullptr;
}

} // namespace

const TUnit UnitIpcRequest = {"ipc_request", &InitializeIpcRequest, &FinalizeIpcRequest};
