/*
 * Checks requests and responses as documents whose headers, URL, method, body and status live in
 * replaceable content. The first tests set a header or URL and read what is derived from it: query
 * fields, body, access token, format and session. The response test turns a struct or a result
 * document into a stream in the format the request asks for. The last ones cover ownership: what
 * was found in the old content must not be used after it is replaced, and a body must be freed
 * exactly once.
 */
#include "rpcrequest.h"
#include "wcst.h"

#include "streams.h"
#include "strlists.h"

#include "rpctestutil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

std::string JsonOf(TRpcResult& Doc)
{
    TMemoryStream S;
    Doc.SaveAsJSONToStream(S, "", false);
    return Contents(S);
}

// The cast is unchecked, so S must really be a TMemoryStream; the tests pass it the result streams
// of THttpResponse.
std::string Text(TStream& S)
{
    return Contents(static_cast<TMemoryStream&>(S));
}

} // namespace

TEST(HttpRequest, JsonFormFollowsFirstUse)
{
    THttpRequest R;
    EXPECT_EQ(JsonOf(R), "{}");
    R.SetHeader("Accept", "application/json");
    EXPECT_EQ(nlohmann::json::parse(JsonOf(R)), nlohmann::json::parse(R"({"headers":{"Accept":"application/json"}})"));
    EXPECT_EQ(R.GetHeader("ACCEPT"), "application/json");
    // An empty value for an absent header adds no entry, so the count stays at 1.
    R.SetHeader("X-Missing", "");
    EXPECT_EQ(R.HeaderStruct()->Count(), 1);
    // Names match without regard to case, and an overwritten header keeps the spelling it was
    // first given.
    R.SetHeader("accept", "text/xml");
    EXPECT_EQ(R.GetHeader("Accept"), "text/xml");
    EXPECT_EQ(R.HeaderStruct()->GetNames(0), "Accept");
    EXPECT_EQ(R.RemoveHeader("ACCEPT"), "text/xml");
    // The header is already gone, so removing it again gives an empty string and no error.
    EXPECT_EQ(R.RemoveHeader("Accept"), "");
    EXPECT_EQ(R.HeaderStruct()->Count(), 0);

    THttpRequest M;
    // Reading is enough to create these members with their defaults: the JSON below holds all
    // three, while the untouched request above saved as {}.
    EXPECT_EQ(M.URL(), "");
    EXPECT_EQ(M.Method(), "get");
    EXPECT_EQ(M.RpcMethod(), "");
    EXPECT_EQ(nlohmann::json::parse(JsonOf(M)), nlohmann::json::parse(R"({"url":"","method":"get","rpc":""})"));
    M.SetContent("abc");
    EXPECT_EQ(M.Content(), "abc");
}

TEST(HttpRequest, BodyFromThePathOrTheQuery)
{
    const std::string Url = "http://h/app/rpc.vexa/json/method/a/b?x=1";
    THttpRequest ByPath;
    ByPath.SetURL(Url);
    // With true the body is an array of the path parts after the method, here a and b; with false,
    // as further down, it is a struct of the query fields, whose values stay strings.
    ByPath.ParseQueryFields(true);
    ASSERT_NE(ByPath.Body(), nullptr);
    EXPECT_EQ(static_cast<TRpcBase*>(dynamic_cast<TRpcArray*>(ByPath.Body()))->SaveAsString(), R"(["a","b"])");
    EXPECT_EQ(ByPath.PathInfo(), "http://h/app/rpc.vexa/json/method/a/b");

    THttpRequest ByQuery;
    ByQuery.SetURL(Url);
    ByQuery.ParseQueryFields(false);
    auto* Struct = dynamic_cast<TRpcStruct*>(ByQuery.Body());
    ASSERT_NE(Struct, nullptr);
    EXPECT_EQ(Struct->SaveAsString(), R"({"x":"1"})");

    THttpRequest SidOnly;
    SidOnly.SetURL("http://h/app/page?SID=12");
    SidOnly.ParseQueryFields(true);
    // A page address whose one field is SID yields no body, though SessionID still finds the 12.
    EXPECT_EQ(SidOnly.Body(), nullptr);
    EXPECT_EQ(SidOnly.SessionID(), "12");
}

TEST(HttpRequest, NewUrlRebuildsTheQuery)
{
    THttpRequest R;
    R.SetURL("/a/b?x=1&y=%C3%A9t%C3%A9");
    // Percent escapes are decoded to raw UTF-8 bytes, so %C3%A9 becomes the two bytes C3 A9.
    EXPECT_EQ(R.QueryFields().Values("y"), "\xC3\xA9t\xC3\xA9");
    // The cookie path runs up to the last slash of the path: /a/b gives /a/, and /c gives /. The
    // argument is returned when there is no URL, as for Empty.
    EXPECT_EQ(R.CookiePath("/"), "/a/");
    R.SetURL("/c?z=2");
    // The fields parsed from the first URL must not survive the second, so x is gone.
    EXPECT_EQ(R.QueryFields().Values("x"), "");
    EXPECT_EQ(R.QueryFields().Values("z"), "2");
    EXPECT_EQ(R.PathInfo(), "/c");
    EXPECT_EQ(R.CookiePath("dflt"), "/");
    THttpRequest Empty;
    EXPECT_EQ(Empty.CookiePath("dflt"), "dflt");
}

TEST(HttpRequest, AccessToken)
{
    // The scheme word and the blanks and line ends around the token are dropped. A Basic header
    // holds no token, so the authtoken query field is used if there is one, else the result is
    // empty.
    const struct { const char* Header; const char* Value; const char* Url; const char* Token; } Cases[] = {
        {"Authorization", "Bearer  abc.def", "/x", "abc.def"},
        {"Authorization", " Bearer xyz \r\n", "/x", "xyz"},
        {"Authorization", "Basic dXNlcjpwdw==", "/x?authtoken=q1", "q1"},
        {"Authorization", "Basic dXNlcjpwdw==", "/x", ""},
        {"X-Authorization", "Bearer fromx", "/x", "fromx"},
        {"Other", "v", "/x?authtoken=q2", "q2"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        THttpRequest R;
        R.SetHeader(C.Header, C.Value);
        R.SetURL(C.Url);
        EXPECT_EQ(R.AccessToken(), C.Token);
    }
}

TEST(HttpRequest, DetectFormat)
{
    // An Accept type or the path part after rpc.vexa outranks the default of the method: a get is
    // rHTML by itself but rJSON with /json/ in the path. The match ignores case, and an empty
    // part, as in rpc.vexa//method, gives rHTML here.
    const struct { const char* Accept; const char* Url; const char* Method; TXmlResponseFormatType Format; } Cases[] = {
        {"application/JSON", "/x", "get", rJSON},
        {"text/xml", "/x", "post", rREST},
        {"application/xml", "/x", "post", rREST},
        {"application/text", "/x", "post", rTEXT},
        {"", "/app/rpc.vexa/json/method", "get", rJSON},
        {"", "/app/RPC.VEXA/rss/method?x=1", "get", rRSS},
        {"", "/app/rpc.vexa//method", "get", rHTML},
        {"", "/x", "post", rJSON},
        {"", "/x", "put", rJSON},
        {"", "/x", "get", rHTML},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Url);
        THttpRequest R;
        // For the rows with an empty Accept this adds no header.
        R.SetHeader("Accept", C.Accept);
        R.SetURL(C.Url);
        R.SetMethod(C.Method);
        EXPECT_EQ(R.DetectFormat(), C.Format);
        // ParseRequest has to store the same format that DetectFormat worked out.
        R.ParseRequest(false, false);
        EXPECT_EQ(R.Format(), C.Format);
    }
}

TEST(HttpRequest, CookiesAndSession)
{
    THttpRequest R;
    // The cookies are separated by a line break here. The session number is the part before the
    // dash, 321, while SessionID returns the whole value.
    R.SetHeader("Cookie", "SID=321-ABCDEF\r\nLastOidUser=u12");
    EXPECT_EQ(R.SessionFromCookie(), 321u);
    EXPECT_EQ(R.GetLastOidUserFromCookie(), "u12");
    EXPECT_EQ(R.SessionID(), "321-ABCDEF");
    THttpRequest NoCookie;
    EXPECT_EQ(NoCookie.SessionFromCookie(), 0u);
    THttpRequest Plain;
    Plain.SetHeader("Cookie", "SID=42");
    // Without a dash the value is not taken as a session number, so 42 gives 0.
    EXPECT_EQ(Plain.SessionFromCookie(), 0u);
}

TEST(HttpRequest, LoadBodyFromJson)
{
    THttpRequest R;
    // The outer bracket decides the class of the body: a brace makes a TRpcStruct, a square
    // bracket a TRpcArray.
    R.LoadBodyFromJSON(R"({"a":1,"b":[true]})");
    auto* Body = dynamic_cast<TRpcStruct*>(R.Body());
    ASSERT_NE(Body, nullptr);
    EXPECT_EQ(Body->GetValuesAsInteger("a"), 1);
    THttpRequest A;
    A.LoadBodyFromJSON("[1,2]");
    ASSERT_NE(dynamic_cast<TRpcArray*>(A.Body()), nullptr);
    THttpRequest Bad;
    EXPECT_THROW(Bad.LoadBodyFromJSON("[nope]"), TRpcException);
}

TEST(HttpResponse, StatusAndResults)
{
    THttpResponse New;
    EXPECT_EQ(New.Status(), 200);
    EXPECT_EQ(JsonOf(New), R"({"status":200})");
    New.SetStatus(404);
    EXPECT_EQ(New.Status(), 404);

    THttpRequest Request;
    Request.SetFormat(rJSON);
    Request.SetCallBackName("cb");
    auto* Struct = new TRpcStruct(nullptr);
    Struct->AddInt("n", 5);
    THttpResponse* Response = nullptr;
    // The call takes over Struct and sets the caller's pointer to null. Response goes in as null
    // and comes back pointing to a new object, which the caller must free.
    auto Stream = THttpResponse::CreateResultFromTRpcStruct(Struct, &Request, Response);
    std::unique_ptr<THttpResponse> Owned(Response);
    EXPECT_EQ(Struct, nullptr);
    ASSERT_NE(Response, nullptr);
    EXPECT_EQ(Response->GetHeader("Content-Type"), "application/json; charset=utf-8");
    // A callback name wraps the JSON in a function call, so cb turns {"n":5} into cb({"n":5});
    EXPECT_EQ(Text(*Stream), R"(cb({"n":5});)");

    auto* Doc = new TRpcResult;
    Doc->ContentStruct()->AddString("s", "v");
    Request.SetCallBackName("");
    // Response still points to the object held by Owned, so this call works with an existing
    // response; Fresh further down starts as null and needs an owner of its own.
    auto Json = THttpResponse::CreateResultFromTRpcResult(Doc, &Request, Response);
    EXPECT_EQ(Doc, nullptr);
    EXPECT_EQ(nlohmann::json::parse(Text(*Json))["result"], nlohmann::json::parse(R"({"s":"v"})"));

    Request.SetFormat(rREST);
    Doc = new TRpcResult;
    Doc->ContentStruct()->AddString("s", "v");
    THttpResponse* Fresh = nullptr;
    auto Xml = THttpResponse::CreateResultFromTRpcResult(Doc, &Request, Fresh);
    std::unique_ptr<THttpResponse> OwnedFresh(Fresh);
    EXPECT_EQ(Fresh->GetHeader("content-type"), "text/xml; charset=utf-8");
    const std::string XmlText = Text(*Xml);
    EXPECT_NE(XmlText.find("<methodResponse>"), std::string::npos) << XmlText;
    EXPECT_NE(XmlText.find("<name>s</name>"), std::string::npos) << XmlText;
}

TEST(Request, StreamBodyIsFreedWithTheRequest)
{
    auto R = std::make_unique<THttpRequest>();
    R->SetBody(new TMemoryStream);
    // Setting a stream as body turns FreeBody on without a call to SetFreeBody.
    EXPECT_TRUE(R->FreeBody());
    R->SetBody(new TMemoryStream);  // the first stream is freed here
    R.reset();                       // and the second here; ASan tells a leak
}

// Clear, Assign and EncodeError replace the whole content: nothing the
// request or response found in it before is used again, and what is asked
// afterwards is found or made anew in the new content.
TEST(Request, MembersFoundBeforeTheContentWasReplacedAreNeverUsed)
{
    struct TCase
    {
        const char* Name;
        // It takes the base class, so the same cases serve the requests and the responses below.
        // The lambdas capture nothing, which lets them convert to a plain function pointer.
        void (*Replace)(TRequest&);
    };
    const TCase Cases[] = {
        {"Clear", [](TRequest& R) { R.Clear(); }},
        {"EncodeError", [](TRequest& R) { R.EncodeError(5, "refused"); }},
        {"Assign", [](TRequest& R) {
             THttpRequest Other;
             Other.SetHeader("Accept", "text/xml");
             Other.SetURL("http://other/app?y=2");
             // Other dies when this step returns, so whatever R gives afterwards must be its own
             // copy.
             R.Assign(&Other);
         }},
        {"Assign empty", [](TRequest& R) {
             TRpcResult Empty;
             R.Assign(&Empty);
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto R = std::make_unique<THttpRequest>();
        // The request is filled and its body, query fields and cookies are looked up before the
        // replacement, so that there are old members which could wrongly be used again.
        R->SetHeader("Cookie", "SID=1");
        R->SetURL("http://h/app/rpc.vexa/json/m/a/b?x=1");
        R->SetMethod("post");
        R->SetRpcMethod("m");
        R->ParseQueryFields(true);
        ASSERT_NE(R->Body(), nullptr);
        EXPECT_EQ(R->Cookies().Values("SID"), "1");
        C.Replace(*R);
        EXPECT_EQ(R->Body(), nullptr);
        // Compared as a string, since comparing the char pointers would compare addresses; "Assign
        // empty" does not match, for it brings no values to check.
        if (std::string(C.Name) == "Assign") {
            EXPECT_EQ(R->GetHeader("Accept"), "text/xml");
            EXPECT_EQ(R->URL(), "http://other/app?y=2");
            EXPECT_EQ(R->QueryFields().Values("y"), "2");
            EXPECT_EQ(R->PathInfo(), "http://other/app");
        }
        // EncodeError and Assign leave content of their own, so a further Clear brings all four
        // cases to the same empty state.
        R->Clear();
        EXPECT_EQ(R->Body(), nullptr);
        EXPECT_EQ(R->GetHeader("Accept"), "");
        EXPECT_EQ(R->URL(), "");
        EXPECT_EQ(R->Method(), "get");
        EXPECT_EQ(R->RpcMethod(), "");
        EXPECT_EQ(R->QueryFields().Count(), 0);
        EXPECT_EQ(R->Cookies().Count(), 0);
        // The emptied request must work like a new one: the body is built from the new query, with
        // z as "3".
        R->SetURL("http://h/p?z=3");
        R->ParseQueryFields(false);
        auto* Body = dynamic_cast<TRpcStruct*>(R->Body());
        ASSERT_NE(Body, nullptr);
        EXPECT_EQ(Body->GetValuesAsString("z"), "3");
        R.reset();  // the destructor frees nothing twice
    }

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Response = std::make_unique<THttpResponse>();
        Response->SetStatus(404);
        Response->SetHeader("content-type", "text/plain");
        Response->CreateBodyStruct();
        C.Replace(*Response);
        // EncodeError leaves its error in the content, so it is checked and then cleared before
        // the common checks. Assign needs no such step, because Other has neither a status nor a
        // content-type nor a body.
        if (std::string(C.Name) == "EncodeError") {
            EXPECT_TRUE(Response->IsError());
            EXPECT_EQ(Response->ErrorMessage(), "refused");
            Response->Clear();
        }
        EXPECT_EQ(Response->Body(), nullptr);
        EXPECT_EQ(Response->Status(), 200);
        Response->SetStatus(500);
        EXPECT_EQ(Response->Status(), 500);
        EXPECT_EQ(Response->GetHeader("content-type"), "");
        Response.reset();
    }
}

// The body a caller freed with the content is not freed again with the
// request, and a stream body outlives a Clear of the content.
TEST(Request, TheBodyGoesOnceWhateverReplacedTheContent)
{
    auto R = std::make_unique<THttpRequest>();
    R->LoadBodyFromJSON(R"({"a":1})");
    // The body read from JSON goes with the content, and with this flag the request is told to
    // free it too; replacing the content must leave one of the two to do so.
    R->SetFreeBody(true);
    ASSERT_NE(R->Body(), nullptr);
    R->EncodeError(1, "x");
    EXPECT_EQ(R->Body(), nullptr);
    R.reset();

    auto S = std::make_unique<THttpRequest>();
    auto* Stream = new TMemoryStream;
    S->SetBody(Stream);
    S->SetHeader("Accept", "text/xml");
    S->Clear();
    // The stream is not part of the content, so Clear leaves the same pointer in place, unlike the
    // bodies made by ParseQueryFields above.
    EXPECT_EQ(S->Body(), Stream);
    S.reset();  // frees the stream once
}
