#include "xmlhttpcaller.h"

#include "httptools.h"
#include "utranslate.h"
#include "xmlrpcprs.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "callrunner.h"

#include "format.h"
#include "replybudget.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

namespace {

bool KeptInParam(char32_t C)
{
    if ((C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'))
        return true;
    switch (C) {
    case '!': case '$': case '\'': case '(': case ')': case '*': case '-': case '.': case '@': case '_':
        return true;
    default:
        return false;
    }
}

void AppendEscaped(std::string& Out, unsigned Byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    Out += '%';
    Out += Digits[(Byte >> 4) & 15];
    Out += Digits[Byte & 15];
}

// A reply of white space alone (after a byte-order mark) says no more than
// an empty one.
bool BlankReply(std::string_view Reply)
{
    if (Reply.starts_with("\xEF\xBB\xBF"))
        Reply.remove_prefix(3);
    return Reply.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Reads a reply: one that is not well-formed XML says so before the
// parser's own words, which stay whole after it.
template <class TDocument>
void LoadReply(TDocument& Document, std::string_view Reply)
{
    try {
        LoadReplyFromString(Document, Reply);
    } catch (const EReplyOverBudget&) {
        throw;
    } catch (const Exception& E) {
        throw Exception(
            Format(TranslateString("La réponse du serveur n'est pas un document XML bien formé : %s"), {E.Message()}));
    }
}

// A fault's code; 0 for a fault without one.
std::int32_t FaultCode(TXmlRpcResult& Fault)
{
    try {
        return Fault.ErrorCode();
    } catch (const Exception&) {
        return 0;
    }
}

// Whether Reply is an XML-RPC fault; Message is then its fault string and
// Code its code.
bool FaultOf(std::string_view Reply, std::string& Message, std::int32_t& Code)
{
    TXmlRpcResult Result(nullptr);
    LoadReplyFromString(Result, Reply);
    if (!Result.IsError())
        return false;
    Code = FaultCode(Result);
    try {
        Message = Result.ErrorMessage();
    } catch (const Exception&) {
        Message.clear();  // a fault without its struct
    }
    if (Message.empty())
        Message = TranslateString("Erreur XML-RPC sans message.");
    return true;
}

// An error reply's own text, else the status it gave: a refusal never shows
// as an empty message.
std::string RefusalText(const TxmlDocument& Reply, std::string Error)
{
    if (!Error.empty())
        return Error;
    const TxmlItem* Root = Reply.DocumentElement();
    return Format(TranslateString("Le serveur a refusé la demande (status %s)"),
                  {Root ? Root->GetAttribute("status", "") : std::string()});
}

// Why a reply that holds no XML-RPC answer cannot be read: the server's
// refusal in its plain-XML form, or what came instead.
std::string NoAnswerText(std::string_view Reply)
{
    if (BlankReply(Reply))
        return TranslateString("Le serveur a répondu sans contenu");
    TxmlDocument Plain(nullptr);
    try {
        LoadReplyFromString(Plain, Reply);
    } catch (const Exception& E) {
        return Format(TranslateString("La réponse du serveur n'est pas une réponse XML-RPC : %s"), {E.Message()});
    }
    std::string Error;
    if (TXmlRpcUtility::IsErrorXML(Plain, Error))
        return RefusalText(Plain, Error);
    const TxmlItem* Root = Plain.DocumentElement();
    if (Root && Root->ItemName() == "methodResponse")
        return TranslateString("Réponse XML-RPC sans résultat");
    return Format(TranslateString("La réponse du serveur n'est pas une réponse XML-RPC (<%s>)"),
                  {Root ? Root->ItemName() : std::string()});
}

} // namespace

std::string EncodeURLParam(std::string_view S)
{
    std::string Out;
    Out.reserve(S.size() * 3);
    std::size_t Pos = 0;
    while (Pos < S.size()) {
        const std::size_t Start = Pos;
        const char32_t C = NextCodePoint(S, Pos);
        if (KeptInParam(C)) {
            Out += static_cast<char>(C);
        } else if (C == ' ') {
            Out += '+';
        } else if (C < 256) {
            AppendEscaped(Out, static_cast<unsigned>(C));
        } else {
            for (std::size_t I = Start; I < Pos; ++I)
                AppendEscaped(Out, static_cast<unsigned char>(S[I]));
        }
    }
    return Out;
}

// ---------------------------------------------------------------- TXMLHttpRequest

TXMLHttpRequest::TXMLHttpRequest() : FHTTP(std::make_unique<THttpClient>(nullptr))
{
    FHTTP->SetAcceptCookies(true);
    FHTTP->SetProtocolVersion(pv1_1);
    FHTTP->SetHTTPOptions(FHTTP->HTTPOptions() | hoInProcessAuth | hoKeepOrigProtocol | hoForceEncodeParams);
    FHTTP->SetAllowCookies(true);
}

TXMLHttpRequest::~TXMLHttpRequest() = default;

std::string TXMLHttpRequest::RequestAddress(std::string_view iURL, std::string_view Method) const
{
    std::string Address(iURL);
    Address += '/';
    Address += Method;
    if (FSessionID.empty())
        return Address;
    // The separator follows the service address alone: a method may carry
    // its own query ("info.context?returnSID=1").
    const std::size_t Question = iURL.find('?');
    std::string_view Separator = "?";
    if (Question != std::string_view::npos)
        Separator = Question + 1 == iURL.size() ? "" : "&";
    if (iURL.empty())
        Separator = "";
    Address += Separator;
    Address += "SID=";
    Address += EncodeURLParam(FSessionID);
    return Address;
}

std::string TXMLHttpRequest::Execute(std::string_view iURL, TXmlRpcCall& iRequest, const TReplyReader& Read)
{
    const std::string Address = RequestAddress(iURL, iRequest.MethodCall());
    std::string Body, ContentType;
    TxmlRpcParams* Params = iRequest.Params();
    if (Params->ValueCount() > 0) {
        TMemoryStream Stream;
        Params->GetValue(0)->SaveAsJSONToStream(Stream);
        Body.resize(static_cast<std::size_t>(Stream.Size()));
        Stream.Seek(0, soFromBeginning);
        if (!Body.empty())
            Stream.Read(Body.data(), Body.size());
        ContentType = "application/json; charset=utf-8";
    }
    if (OnTransfer) {
        std::string Reply = OnTransfer(Address, ContentType, Body);
        if (Read)
            Read(Reply);
        return Reply;
    }
    // What the progress window names: never the query, which holds the session id.
    const std::string Server(iURL.substr(0, iURL.find('?')));
    return Post(Address, ContentType, Body, CallText(iRequest.MethodCall(), Server), Read);
}

std::string TXMLHttpRequest::Post(const std::string& Address, const std::string& ContentType,
                                  const std::string& Body, const std::string& What, const TReplyReader& Read)
{
    FHTTP->Request().ContentType = ContentType;
    TStringStream Source;
    Source.Write(Body.data(), Body.size());
    Source.Seek(0, soFromBeginning);
    // Only the transfer and the reading of its reply leave this thread; the
    // caller's own documents are read and written here, before and after.
    TCallWait Wait;
    Wait.What = What;
    Wait.Abort = [this] { FHTTP->Abort(); };
    Wait.BytesReceived = [this] { return FHTTP->BytesReceived(); };
    Wait.CancelText = TranslateString("Appel annulé");
    std::string Reply;
    RunCall(
        [&] {
            Reply = FHTTP->PostHTTP("xmlHTTPRequest", Address, "", &Source);
            if (Read)
                Read(Reply);
        },
        Wait);
    return Reply;
}

// ---------------------------------------------------------------- TXMLRPCHttpRequest

TXMLRPCHttpRequest::TXMLRPCHttpRequest()
    : FRequest(std::make_unique<TXmlRpcCall>(nullptr)),
      FXMLRPCResponse(std::make_unique<TXmlRpcResult>(nullptr)),
      FXMLResponse(std::make_unique<TxmlDocument>(nullptr))
{
}

TXMLRPCHttpRequest::~TXMLRPCHttpRequest() = default;

void TXMLRPCHttpRequest::Clear()
{
    FRequest->SetMethodCall("");
    FRequest->ClearXML();
    FXMLRPCResponse->ClearXML();
    FXMLResponse->Clear();
}

std::string TXMLRPCHttpRequest::FormatURL(std::string_view iURL, std::string_view Format)
{
    const std::size_t Question = iURL.find('?');
    std::string Result(iURL);
    if (Question == std::string_view::npos || Question == 0)
        return Result + std::string(Format);
    Result.insert(Question, Format);
    return Result;
}

void TXMLRPCHttpRequest::XMLRPCCall(std::string_view iURL)
{
    // A refusal fails the call as a failure of its transfer does.
    const TCallScope Call;
    const std::string Reply =
        Execute(FormatURL(iURL, TXmlRpcUtility::ResponseFormatToString(rXMLRPC)), *FRequest);
    ReadRPCReply(Reply);
}

void TXMLRPCHttpRequest::ReadRPCReply(const std::string& Reply)
{
    // Blanks alone say no more than nothing, as to XMLCall.
    if (BlankReply(Reply)) {
        FXMLRPCResponse->ClearXML();
        throw Exception(NoAnswerText(Reply));
    }
    try {
        LoadReply(*FXMLRPCResponse, Reply);
        CheckReplyComplete(*FXMLRPCResponse);
    } catch (...) {
        // No part of a cut reply stays to be read, nor elements left open.
        FXMLRPCResponse->ClearXML();
        throw;
    }
    if (!FXMLRPCResponse->IsError())
        return;
    // A fault says why; a reply without one (a refusal in plain XML, a page,
    // nothing at all) is told for what it is.
    std::string Message = FXMLRPCResponse->ErrorMessage();
    if (Message.empty())
        Message = NoAnswerText(Reply);
    Refused(FaultCode(*FXMLRPCResponse), Message);
}

void TXMLRPCHttpRequest::Refused(std::int64_t Code, const std::string& Message)
{
    if (Code == SessionExpiredCode && !SessionID().empty() && OnSessionExpired)
        OnSessionExpired(this);
    throw Exception(Message);
}

void TXMLRPCHttpRequest::XMLCall(std::string_view iURL, const std::function<void(TxmlDocument& Reply)>& Apart)
{
    // A refusal fails the call as a failure of its transfer does.
    const TCallScope Call;
    // Read into a document of its own, which takes the place of the last
    // reply once read: what runs during the wait meets no half-read one.
    auto Read = std::make_unique<TxmlDocument>(nullptr);
    std::string Reply;
    try {
        Reply = Execute(FormatURL(iURL, TXmlRpcUtility::ResponseFormatToString(rREST)), *FRequest,
                        [&](const std::string& Text) {
                            // Nothing to read: no document is handed on.
                            if (BlankReply(Text))
                                return;
                            LoadReply(*Read, Text);
                            if (Apart)
                                Apart(*Read);
                        });
    } catch (...) {
        FXMLResponse->Clear();
        throw;
    }
    ReadXMLReply(Reply, std::move(Read));
}

void TXMLRPCHttpRequest::ReadXMLReply(const std::string& Reply, std::unique_ptr<TxmlDocument> Read)
{
    // A reply without content is no document of none: every window then
    // does what it does after any other refusal, never shows an empty one.
    if (BlankReply(Reply)) {
        FXMLResponse->Clear();
        throw Exception(NoAnswerText(Reply));
    }
    FXMLResponse = std::move(Read);
    try {
        CheckReplyComplete(*FXMLResponse);
    } catch (...) {
        FXMLResponse->Clear();
        throw;
    }
    std::string Error;
    if (TXmlRpcUtility::IsErrorXML(*FXMLResponse, Error)) {
        const TxmlItem* Root = FXMLResponse->DocumentElement();
        Refused(Root ? StrToInt64Def(Root->GetAttribute("status", ""), 0) : 0, RefusalText(*FXMLResponse, Error));
    }
    // A server that cannot answer in plain XML may answer with an XML-RPC
    // fault: its error, never a document to read as an empty one.
    const TxmlItem* Root = FXMLResponse->DocumentElement();
    std::int32_t Code = 0;
    if (Root && Root->ItemName() == "methodResponse" && FaultOf(Reply, Error, Code)) {
        FXMLResponse->Clear();
        Refused(Code, Error);
    }
}
