/*
 * Keeps HTTP requests and responses inside an RPC document and derives paths, query fields,
 * cookies, tokens and formats from it. Accessors reach their data through GetFirstParam() and
 * MemberOf(), which create what is absent, so even a read can add members. Query fields and
 * cookies are cached next to the text they were built from and rebuilt when it differs.
 * ParseRequest() either turns the URL into a body or detects the response format. The static
 * functions of THttpResponse write a result into a stream and set the matching content type.
 */
#include "rpcrequest.h"
#include "utranslate.h"

#include "wcst.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "encoding.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"
#include "ustrhlp.h"

#include <utility>

namespace {

constexpr std::string_view RpcSegment = "/rpc.vexa/";

// Without a request the type is XML. A response created here is handed back through the reference
// and belongs to the caller.
void SetContentType(THttpRequest* iRequest, THttpResponse*& iHttpResponse)
{
    if (!iHttpResponse)
        iHttpResponse = new THttpResponse;
    const bool Json = iRequest && iRequest->Format() == rJSON;
    iHttpResponse->SetHeader("content-type", Json ? "application/json; charset=utf-8" : "text/xml; charset=utf-8");
}

} // namespace

// ------------------------------------------------------------------ TRequest
TRequest::TRequest()
{
    SetEncoding("utf-8");
    SetOptions(0);
}

TRequest::~TRequest()
{
    // Done here rather than in the base class, because Body() still has to search the parameters
    // to tell whether a member body exists.
    if (FFreeBody)
        delete Body();
    FBody = nullptr;
    // The headers and the first parameter go with the content.
}

// An empty parameter list gets a struct, so this does not return null; a first parameter of
// another class raises TRpcException.
TRpcStruct* TRequest::GetFirstParam()
{
    TRpcParams* P = Params();
    if (P->ValueCount() == 0)
        return P->AddStruct();
    TRpcBase* First = P->GetValue(0);
    if (!First->IsA(&TRpcStruct::RpcClass))
        throw TRpcException(TranslateString("Le premier paramètre d'une requête doit être une structure."));
    return static_cast<TRpcStruct*>(First);
}

// Both class and name must match, and the name comparison is exact. A member with the right name
// but another class is passed over, and Make runs.
template <class T, class TMake>
T* TRequest::MemberOf(std::string_view Name, TMake Make)
{
    TRpcStruct* First = GetFirstParam();
    for (int I = 0; I < First->Count(); ++I) {
        TRpcBase* Item = First->GetValueIndex(I);
        if (Item->IsA(&T::RpcClass) && First->GetNames(I) == Name)
            return static_cast<T*>(Item);
    }
    return Make(First);
}

TRpcStruct* TRequest::HeaderStruct()
{
    return MemberOf<TRpcStruct>("headers", [](TRpcStruct* First) { return First->AddStruct("headers"); });
}

bool TRequest::BodyIsMember() const
{
    // Compares addresses only: a body freed with the content is never read.
    if (!HasParams())
        return false;
    TRpcParams* P = const_cast<TRequest*>(this)->Params();
    for (int I = 0; I < P->ValueCount(); ++I) {
        TRpcBase* Param = P->GetValue(I);
        // Parameters that are not structs are skipped, so the one searched is the first struct in
        // the list.
        if (!Param->IsA(&TRpcStruct::RpcClass))
            continue;
        auto* Struct = static_cast<TRpcStruct*>(Param);
        for (int J = 0; J < Struct->Count(); ++J) {
            if (static_cast<TObject*>(Struct->GetValueIndex(J)) == FBody)
                return true;
        }
        break;  // only the first parameter holds the body
    }
    return false;
}

TObject* TRequest::Body() const
{
    if (!FBody)
        return nullptr;
    // A node is the body while it is a member of the first parameter; any
    // other object was given by the caller and stays theirs (or ours to free).
    if (FBodyMember)
        return BodyIsMember() ? FBody : nullptr;
    return FBody;
}

void TRequest::SetBody(TObject* Value)
{
    TObject* Old = Body();
    // Setting the same object again must stop here, or the delete below would free the body being
    // set.
    if (Value == Old)
        return;
    delete Old;
    FBody = Value;
    auto* Node = dynamic_cast<TRpcBase*>(Value);
    // Has to follow the assignment to FBody, which is the address BodyIsMember() looks for.
    FBodyMember = Node && BodyIsMember();
    if (dynamic_cast<TStream*>(Value))
        FFreeBody = true;
}

std::string TRequest::Content() { return GetFirstParam()->GetValuesAsString("content"); }
void TRequest::SetContent(std::string_view Value) { GetFirstParam()->AddString("content", Value); }

// A body of whichever kind is kept, so code that casts Body() afterwards must first make sure
// there was none, as ParseQueryFields() does.
void TRequest::CreateBodyStruct()
{
    if (Body())
        return;
    FBody = GetFirstParam()->AddStruct("body");
    FBodyMember = true;
}

void TRequest::CreateBodyArray()
{
    if (Body())
        return;
    FBody = GetFirstParam()->AddArray("body");
    FBodyMember = true;
}

std::string TRequest::GetHeader(std::string_view Name) { return HeaderStruct()->GetValuesAsString(LowerCase(Name)); }

void TRequest::SetHeader(std::string_view Name, std::string_view Value)
{
    TRpcStruct* Headers = HeaderStruct();
    // A header that exists is overwritten even by an empty value and stays in the struct;
    // RemoveHeader() takes it out.
    if (TRpcBase* Found = Headers->FindValue(Name)) {
        if (Found->IsA(&TRpcString::RpcClass))
            static_cast<TRpcString*>(Found)->SetValue(Value);
        else
            Found->SetAsString(Value);
        return;
    }
    if (!Value.empty())
        Headers->AddString(Name, Value);
}

std::string TRequest::RemoveHeader(std::string_view iHeader)
{
    TRpcBase* Found = HeaderStruct()->FindValue(iHeader);
    if (!Found)
        return {};
    // Copied before the delete, as the text is read from the node.
    std::string Value = Found->AsString();
    delete Found;
    return Value;
}

void TRequest::LoadBodyFromJSON(std::string_view iValue)
{
    TRpcStruct* First = GetFirstParam();
    TJsonParser Parser(nullptr);
    // The parser attaches its result to First under the name "body", so the node is fetched by
    // lookup afterwards; if none is found, the request has no body.
    Parser.SetParentResult(First);
    Parser.SetResultName("body");
    Parser.ParseString(iValue);
    FBody = First->FindValue("body");
    FBodyMember = FBody != nullptr;
}

// -------------------------------------------------------------- THttpRequest
THttpRequest::THttpRequest() = default;
THttpRequest::~THttpRequest() = default;

TRpcString* THttpRequest::Member(std::string_view Name, std::string_view Initial)
{
    return MemberOf<TRpcString>(Name, [&](TRpcStruct* First) { return First->AddString(Name, Initial); });
}

// Reading stores the default: on a request without a method this adds the member "method" with
// "get".
std::string THttpRequest::Method() { return std::string(Member("method", "get")->Value()); }
void THttpRequest::SetMethod(std::string_view V) { Member("method", "get")->SetValue(V); }
std::string THttpRequest::RpcMethod() { return std::string(Member("rpc", "")->Value()); }
void THttpRequest::SetRpcMethod(std::string_view V) { Member("rpc", "")->SetValue(V); }
std::string THttpRequest::URL() { return std::string(Member("url", "")->Value()); }

void THttpRequest::SetURL(std::string_view V)
{
    TRpcString* Node = Member("url", "");
    // An unchanged URL keeps the cached fields, and with them the references callers hold to the
    // list.
    if (Node->Value() == V)
        return;
    Node->SetValue(V);
    FQuery.reset();
    FPathInfo.clear();
}

bool THttpRequest::isMobile() { return LowerCase(GetHeader("UserAgent")).find("mobile") != std::string::npos; }

// "/app/x?a=1&b=2" gives the path "/app/x" and the fields "a=1" and "b=2". The returned list lives
// until the URL changes and this runs again.
TStrings& THttpRequest::QueryFields()
{
    const std::string Url = URL();
    // The text is compared as well because Clear or Assign can replace the URL without going
    // through SetURL().
    if (FQuery && Url == FQueryUrl)
        return *FQuery;
    FQuery = std::make_unique<TStringList>();
    FQueryUrl = Url;
    const auto Question = Url.find('?');
    if (Question == std::string::npos) {
        FPathInfo = Url;
        return *FQuery;
    }
    FPathInfo = Url.substr(0, Question);
    TStringList Parts;
    // Split before decoding, so an encoded "&" within a value does not cut it: "a=1%26b" stays one
    // field.
    SplitString(std::string_view(Url).substr(Question + 1), U'&', Parts);
    for (int I = 0; I < Parts.Count(); ++I)
        FQuery->Add(THtmlUtility::HTTPDecode(Parts.Strings(I)));
    return *FQuery;
}

const std::string& THttpRequest::PathInfo()
{
    // Called for its side effect of bringing FPathInfo up to date with the URL.
    QueryFields();
    return FPathInfo;
}

TStrings& THttpRequest::Cookies()
{
    std::string Text = GetHeader("Cookie");
    // Rebuilding frees the former list, so a reference from an earlier call does not outlive a
    // changed Cookie header.
    if (FCookies && Text == FCookieText)
        return *FCookies;
    FCookies = std::make_unique<TStringList>();
    FCookies->SetText(Text);
    FCookieText = std::move(Text);
    return *FCookies;
}

// The query field wins over the cookie; SessionFromCookie() reads the cookie alone.
std::string THttpRequest::SessionID()
{
    std::string Sid = QueryFields().Values("SID");
    if (Sid.empty())
        Sid = Cookies().Values("SID");
    return Sid;
}

std::string THttpRequest::GetLastOidUserFromCookie() { return Cookies().Values("LastOidUser"); }

std::uint32_t THttpRequest::SessionFromCookie()
{
    const std::string Sid = Cookies().Values("SID");
    if (Sid.empty())
        return 0;
    return TSessionEncoder::DecodeSession(Sid, /*isFormated=*/true);
}

// "/app/x/page" gives "/app/x/". Being const, it does not parse the URL: after SetURL() the path
// is empty, and the default is returned, until QueryFields() or PathInfo() has run.
std::string THttpRequest::CookiePath(std::string_view iDefaultValue) const
{
    const auto Slash = FPathInfo.rfind('/');
    if (FPathInfo.empty() || Slash == std::string::npos)
        return std::string(iDefaultValue);
    return FPathInfo.substr(0, Slash + 1);
}

std::string THttpRequest::AccessToken()
{
    std::string Text = Trim(GetHeader("Authorization"));
    // X-Authorization is read only when Authorization is blank. An Authorization value of another
    // scheme therefore leads straight to the "authtoken" query field.
    if (Text.empty())
        Text = Trim(GetHeader("X-Authorization"));
    constexpr std::string_view Bearer = "Bearer ";
    if (Text.starts_with(Bearer)) {
        // Skips extra blanks: in "Bearer  abc" the search starts at 7 and finds the token at 8.
        const auto Start = Text.find_first_not_of(' ', Bearer.size());
        Text = Start == std::string::npos ? std::string() : Text.substr(Start);
    } else {
        Text.clear();
    }
    if (Text.empty())
        Text = QueryFields().Values("authtoken");
    return Text;
}

// Accept is tried first, then the path, then the method. Accept must be a single type, ignoring
// case; a list such as "application/json, text/html" matches none and falls through.
TXmlResponseFormatType THttpRequest::DetectFormat()
{
    const std::string Accept = GetHeader("Accept");
    if (SameText(Accept, "application/json"))
        return rJSON;
    if (SameText(Accept, "application/xml") || SameText(Accept, "text/xml"))
        return rREST;
    if (SameText(Accept, "application/text"))
        return rTEXT;

    const std::string Path = PathInfo();
    // The search ignores case, but the format name is cut from Path as written: "/rpc.vexa/json/x"
    // yields "json". Without a "/" after the name, the method decides.
    const auto At = LowerCase(Path).find(RpcSegment);
    if (At != std::string::npos) {
        const std::string_view Rest = std::string_view(Path).substr(At + RpcSegment.size());
        const auto Slash = Rest.find('/');
        if (Slash != std::string_view::npos && Slash > 0)
            return TXmlRpcUtility::StringToResponseFormat(Rest.substr(0, Slash));
    }
    const std::string Verb = Method();
    // The comparison is exact, so only a method stored in lower case selects JSON here.
    return Verb == "post" || Verb == "put" ? rJSON : rHTML;
}

// The two branches exclude each other: parsing the query fields leaves Format() as it was.
void THttpRequest::ParseRequest(bool iParseQueryFields, bool parseUrl)
{
    if (iParseQueryFields)
        ParseQueryFields(parseUrl);
    else
        FFormat = DetectFormat();
}

// Builds a body from the URL unless there is one already; path values take precedence over query
// fields.
void THttpRequest::ParseQueryFields(bool iParseUrl)
{
    if (Body())
        return;
    TStrings& Fields = QueryFields();
    if (iParseUrl) {
        const std::string& Path = FPathInfo;
        const auto At = LowerCase(Path).find(RpcSegment);
        if (At != std::string::npos) {
            TStringList Parts;
            SplitString(std::string_view(Path).substr(At + RpcSegment.size()), U'/', Parts);
            // The first two parts are left out of the body: "/rpc.vexa/json/m/12/abc" splits into
            // four and gives the array "12", "abc", while "/rpc.vexa/json/m" gives none.
            if (Parts.Count() > 2) {
                CreateBodyArray();
                auto* Array = static_cast<TRpcArray*>(Body());
                for (int I = 2; I < Parts.Count(); ++I)
                    Array->AddString(Parts.Strings(I));
            }
        }
    }
    if (Body() || Fields.Count() == 0)
        return;
    // A lone SID only names the session and makes no body; next to other fields it becomes a
    // member like them.
    if (Fields.Count() == 1 && Fields.Names(0) == "SID")
        return;
    CreateBodyStruct();
    auto* Struct = static_cast<TRpcStruct*>(Body());
    for (int I = 0; I < Fields.Count(); ++I)
        Struct->AddString(Fields.Names(I), Fields.ValueFromIndex(I));
}

// ------------------------------------------------------------- THttpResponse
TRpcInt* THttpResponse::StatusMember()
{
    // A response whose status was never set reports 200, and asking for it adds the member.
    return MemberOf<TRpcInt>("status", [](TRpcStruct* First) { return First->AddInt("status", 200); });
}

std::int32_t THttpResponse::Status() { return StatusMember()->Value(); }
void THttpResponse::SetStatus(std::int32_t V) { StatusMember()->SetValue(V); }

std::unique_ptr<TStream> THttpResponse::CreateResultFromTRpcStruct(TRpcStruct*& iResult, THttpRequest* iRequest,
                                                                   THttpResponse*& iHttpResponse)
{
    // Ownership moves here before anything can throw, so the result is freed on each way out and
    // the caller's pointer is already null.
    std::unique_ptr<TRpcStruct> Result(std::exchange(iResult, nullptr));
    SetContentType(iRequest, iHttpResponse);
    auto Stream = std::make_unique<TMemoryStream>();
    if (Result)
        Result->SaveToStream(*Stream, iRequest ? iRequest->CallBackName() : std::string(), &TEncoding::UTF8());
    return Stream;
}

std::unique_ptr<TStream> THttpResponse::CreateResultFromTRpcResult(TRpcResult*& iResult, THttpRequest* iRequest,
                                                                   THttpResponse*& iHttpResponse)
{
    std::unique_ptr<TRpcResult> Result(std::exchange(iResult, nullptr));
    SetContentType(iRequest, iHttpResponse);
    auto Stream = std::make_unique<TMemoryStream>();
    // Without a result the stream is empty, but the content type has been set.
    if (!Result)
        return Stream;
    Result->SetEncoding("utf-8");
    if (iRequest && iRequest->Format() == rJSON) {
        Result->SaveAsJSONToStream(*Stream, iRequest->CallBackName(), /*iOnlyResult=*/false);
        return Stream;
    }
    // SaveAsXml() hands over a new document, which is freed once its text is in the stream.
    std::unique_ptr<TxmlDocument> Xml(Result->SaveAsXml());
    Xml->SetEncoding("utf-8");
    ::SaveToStream(*Xml, *Stream, nullptr);
    return Stream;
}
