#pragma once

// An HTTP request and an HTTP response as RPC documents, so that they
// travel as JSON: headers, method, URL, RPC method, content and body (and a
// response's status) are members of the first parameter, a struct.

#include "rpcstruct.h"
#include "xmlrpcprs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TStream;
class TStrings;

class TRequest : public TRpcResult
{
public:
    TRequest();
    ~TRequest() override;

    TRpcStruct* HeaderStruct();
    // None once the member it was has gone with the content (Clear, Assign,
    // EncodeError).
    TObject* Body() const;
    // Frees the current body; a stream given here is freed with the request.
    void SetBody(TObject* Value);
    bool FreeBody() const { return FFreeBody; }
    void SetFreeBody(bool V) { FFreeBody = V; }
    std::string Content();
    void SetContent(std::string_view Value);

    void CreateBodyStruct();
    void CreateBodyArray();
    // Header names keep their first letter case; lookups ignore case.
    std::string GetHeader(std::string_view Name);
    // An empty value for a missing header adds nothing.
    void SetHeader(std::string_view Name, std::string_view Value);
    std::string RemoveHeader(std::string_view iHeader);
    // A JSON object or array becomes the member "body"; raises the parser's
    // TRpcException.
    void LoadBodyFromJSON(std::string_view iValue);

protected:
    // The members are looked up at each use rather than kept: Clear, Assign
    // and EncodeError free the content, and a kept pointer would outlive it.
    TRpcStruct* GetFirstParam();
    // The first member Name of the first parameter of that class, made
    // with Make when there is none.
    template <class T, class TMake>
    T* MemberOf(std::string_view Name, TMake Make);

private:
    bool BodyIsMember() const;

    bool FFreeBody = false;
    // A member of the first parameter (checked at each use, never read
    // once gone) or an object given by the caller.
    TObject* FBody = nullptr;
    bool FBodyMember = false;
};

class THttpRequest : public TRequest
{
public:
    THttpRequest();
    ~THttpRequest() override;

    std::string Method();
    void SetMethod(std::string_view V);
    std::string RpcMethod();
    void SetRpcMethod(std::string_view V);
    std::string URL();
    // A new text drops the query fields, built again from it on next use.
    void SetURL(std::string_view V);
    std::string MethodCall() { return GetHeader("X-Rpc-Method"); }
    void SetMethodCall(std::string_view V) { SetHeader("X-Rpc-Method", V); }
    std::string MobileUUID() { return GetHeader("X-Vexa-UUID"); }
    bool isMobile();

    TStrings& QueryFields();
    const std::string& PathInfo();
    TStrings& Cookies();
    std::string SessionID();
    std::string GetLastOidUserFromCookie();
    std::uint32_t SessionFromCookie();
    // The path up to its last "/", else iDefaultValue.
    std::string CookiePath(std::string_view iDefaultValue) const;
    std::string AccessToken();

    TXmlResponseFormatType Format() const { return FFormat; }
    void SetFormat(TXmlResponseFormatType V) { FFormat = V; }
    const std::string& CallBackName() const { return FCallBackName; }
    void SetCallBackName(std::string_view V) { FCallBackName = V; }
    const std::string& RelativePath() const { return fRelativePath; }
    void SetRelativePath(std::string_view V) { fRelativePath = V; }

    TXmlResponseFormatType DetectFormat();
    void ParseRequest(bool iParseQueryFields, bool parseUrl);
    void ParseQueryFields(bool iParseUrl);

private:
    TRpcString* Member(std::string_view Name, std::string_view Initial);

    std::unique_ptr<TStrings> FQuery;
    std::unique_ptr<TStrings> FCookies;
    // The URL and cookie header the two lists were built from: a content
    // replaced under them builds them again.
    std::string FQueryUrl;
    std::string FCookieText;
    std::string FPathInfo;
    TXmlResponseFormatType FFormat = rHTML;
    std::string FCallBackName;
    std::string fRelativePath = "..";
};

class THttpResponse : public TRequest
{
public:
    THttpResponse() = default;

    std::int32_t Status();
    void SetStatus(std::int32_t V);
    bool ForceEmptySid() const { return FForceEmptySid; }
    void SetForceEmptySid(bool V) { FForceEmptySid = V; }
    const std::string& outSessionID() const { return FoutSessionID; }
    void SetoutSessionID(std::string_view V) { FoutSessionID = V; }
    const std::string& DeviceID() const { return FDeviceID; }
    void SetDeviceID(std::string_view V) { FDeviceID = V; }
    const std::string& UserID() const { return FUSerID; }
    void SetUserID(std::string_view V) { FUSerID = V; }
    bool doSetLastOidUser() const { return FdoSetLastOidUser; }
    void SetdoSetLastOidUser(bool V) { FdoSetLastOidUser = V; }
    const std::string& LastOidUser() const { return FLastOidUser; }
    void SetLastOidUser(std::string_view V) { FLastOidUser = V; }

    // The JSON of iResult (wrapped in the request's callback) in a new
    // stream; iResult is freed and cleared, also on failure. A missing
    // response is created.
    static std::unique_ptr<TStream> CreateResultFromTRpcStruct(TRpcStruct*& iResult, THttpRequest* iRequest,
                                                               THttpResponse*& iHttpResponse);
    // JSON for a JSON request, else the XML-RPC text.
    static std::unique_ptr<TStream> CreateResultFromTRpcResult(TRpcResult*& iResult, THttpRequest* iRequest,
                                                               THttpResponse*& iHttpResponse);

private:
    TRpcInt* StatusMember();

    bool FForceEmptySid = false;
    std::string FoutSessionID;
    std::string FDeviceID;
    std::string FUSerID;
    bool FdoSetLastOidUser = false;
    std::string FLastOidUser;
};
