#pragma once

// The HTTP caller every window shares: a method name and its parameter
// struct become one POST against the server's service address, the session
// id rides in the address and the first parameter goes as a JSON body; the
// reply is read as an XML-RPC reply or as a plain XML document.

#include "classes.h"
#include "methods.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class THttpClient;
class TXmlRpcCall;
class TXmlRpcResult;
class TxmlDocument;

// The transfer of one call: posts Body to Address (with ContentType when
// not empty) and answers the reply text. A caller hands this one step to
// the call runner, so nothing else of the caller is touched while it runs.
using TXMLHttpTransfer = TMethod<std::string(const std::string& Address, const std::string& ContentType,
                                             const std::string& Body)>;

class TXMLHttpRequest : public TObject
{
public:
    TXMLHttpRequest();
    ~TXMLHttpRequest() override;
    TXMLHttpRequest(const TXMLHttpRequest&) = delete;
    TXMLHttpRequest& operator=(const TXMLHttpRequest&) = delete;

    const std::string& SessionID() const { return FSessionID; }
    void SetSessionID(std::string_view Value) { FSessionID = Value; }
    THttpClient& HTTP() const { return *FHTTP; }

    // Reads a reply body where it arrives: on the call's worker thread, so
    // that a long reading keeps the progress window up and the windows
    // painted. It must touch nothing the waiting thread may use.
    using TReplyReader = std::function<void(const std::string& Reply)>;
    // Posts iRequest to iURL + "/" + its method, with the session id; answers
    // the reply body, once Read (when given) has read it.
    std::string Execute(std::string_view iURL, TXmlRpcCall& iRequest, const TReplyReader& Read = {});
    // The address Execute posts to.
    std::string RequestAddress(std::string_view iURL, std::string_view Method) const;

    // Replaces the default transfer (the client's post on this thread).
    TXMLHttpTransfer OnTransfer;

private:
    std::string Post(const std::string& Address, const std::string& ContentType, const std::string& Body,
                     const std::string& What, const TReplyReader& Read);

    std::string FSessionID;
    std::unique_ptr<THttpClient> FHTTP;
};

// The refusal code of a server that no longer knows the session id sent
// (its restart, the session's end): status or fault code.
constexpr std::int64_t SessionExpiredCode = -1000;

class TXMLRPCHttpRequest : public TXMLHttpRequest
{
public:
    TXMLRPCHttpRequest();
    ~TXMLRPCHttpRequest() override;

    TXmlRpcCall* Request() const { return FRequest.get(); }
    TXmlRpcResult* XMLRPCResponse() const { return FXMLRPCResponse.get(); }
    TxmlDocument* XMLResponse() const { return FXMLResponse.get(); }

    void Clear();
    // Reply format "xmlrpc"; raises Exception with the fault string on a
    // fault, saying the server answered nothing on an empty reply (or one of
    // blanks), and as incomplete on a reply without a root element (a
    // declaration alone). A reply that is not well-formed XML raises
    // Exception saying so, the parser's words after it.
    void XMLRPCCall(std::string_view iURL);
    // Reply format "rest"; raises Exception with the "error" text when the
    // root's "status" is not 0, or the fault string of an XML-RPC fault. An
    // empty reply, or one of blanks alone, raises as XMLRPCCall's empty
    // reply does, XMLResponse left empty. Apart, when given, reads the reply
    // document on the call's worker thread as soon as it is read, before it
    // is checked (a long reply's copy, say).
    // For either, a refusal counts as the failure of the call, as one of its
    // transfer does, for the keys typed meanwhile (TCallScope): a caller
    // that goes on without a word says so (TUntoldCallFailures).
    void XMLCall(std::string_view iURL, const std::function<void(TxmlDocument& Reply)>& Apart = {});

    // Told, before the refusal raises, when the server answers a call that
    // carried a session id with SessionExpiredCode: the session is gone.
    TNotifyEvent OnSessionExpired;

    // iURL with the reply format before its first "?" (not the first
    // character), else at its end.
    static std::string FormatURL(std::string_view iURL, std::string_view Format);

private:
    // Raises the server's refusal Message, of Code.
    [[noreturn]] void Refused(std::int64_t Code, const std::string& Message);
    // Read the reply of a transfer that went through, raising its refusal.
    void ReadRPCReply(const std::string& Reply);
    void ReadXMLReply(const std::string& Reply, std::unique_ptr<TxmlDocument> Read);

    std::unique_ptr<TXmlRpcCall> FRequest;
    std::unique_ptr<TXmlRpcResult> FXMLRPCResponse;
    std::unique_ptr<TxmlDocument> FXMLResponse;
};

// The URL encoder of the session id: "!$'()*-.", digits, "@", letters and
// "_" kept, a blank "+", any other character "%" and two upper-case hex
// digits (each byte of its UTF-8 form above code 255).
// Not the other URL encoders: a form field's rule (blank as "+"), with Latin-1 as one byte for the session server.
std::string EncodeURLParam(std::string_view S);
