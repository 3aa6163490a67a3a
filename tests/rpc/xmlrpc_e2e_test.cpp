// The XML-RPC documents against the application-server stand-in, through
// the HTTP client: the login road and the faults a reply may carry.

#include "httptools.h"
#include "rpcstruct.h"
#include "xmlrpcprs.h"

#include "encode.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "encoding.h"
#include "streams.h"

#include "rpctestutil.h"
#include "standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

constexpr std::string_view JsonType = "application/json; charset=utf-8";
constexpr std::string_view Society = "Brontel D\xC3\xA9mo & Cie";

class XmlRpcRoadTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { Server = new TStandIn(); }
    // The pointer is set to null as the server is deleted, so a repeated run of the suite starts
    // from null and makes a new server.
    static void TearDownTestSuite() { delete std::exchange(Server, nullptr); }
    void SetUp() override { Server->Reset(); }

    // Tail is appended as it stands, query included, so a caller passes text that is already fit
    // for an address, such as "rest/trace.refreshtrace?SID=1-INCONNU".
    static std::string Url(std::string_view Tail) { return Server->Base() + "/app/server/rpc.vexa/" + std::string(Tail); }

    // Posts the JSON of the call's first parameter, as the console does.
    static std::string Post(TXmlRpcCall& Call, std::string_view Tail)
    {
        TMemoryStream Body;
        // GetValue raises when the call has no parameter, which is why the tests without fields
        // still add an empty struct before they post.
        Call.Params()->GetValue(0)->SaveAsJSONToStream(Body);
        // Writing leaves the position at the end of the stream; the body has to be sent from its
        // first byte.
        Body.SetPosition(0);
        THttpClient Client(nullptr);
        Client.Request().ContentType = JsonType;
        return Client.PostHTTP("xmlHTTPRequest", Url(Tail), "", &Body);
    }

    static TxmlPtr<TXmlRpcCall> LoginCall(std::string_view Password)
    {
        TxmlPtr<TXmlRpcCall> Call(new TXmlRpcCall(nullptr));
        TxmlRpcStruct* S = Call->Params()->AddStruct();
        S->AddString("username", "admin");
        S->AddString("password", Password);
        S->AddString("society", Society);
        // A quote, a backslash and a tab are the characters JSON must escape, so the login test
        // can follow them from the struct to the body the server received.
        S->AddString("note", "guillemet \" barre \\ tab\t fin");
        return Call;
    }

    static TxmlPtr<TXmlRpcResult> Result(std::string_view Text)
    {
        TxmlPtr<TXmlRpcResult> Doc(new TXmlRpcResult(nullptr));
        LoadfromString(*Doc, Text);
        return Doc;
    }

    static TxmlRpcStruct* FirstStruct(TXmlRpcResult& Doc)
    {
        // The cast gives null when the first value is of another kind, while GetValue itself
        // raises when there is no value.
        return dynamic_cast<TxmlRpcStruct*>(Doc.Params()->GetValue(0));
    }

    static bool RestError(std::string_view Text, std::string& Message)
    {
        // The rest replies have a plain result element with a status in place of a methodResponse,
        // so they are read by the plain document class. Message comes back empty when the reply is
        // no error.
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        LoadfromString(*Doc, Text);
        return TXmlRpcUtility::IsErrorXML(*Doc, Message);
    }

    static inline TStandIn* Server = nullptr;
};

} // namespace

// Follows one session through three calls: the login, the context call that returns the enciphered
// session, and a trace call that uses the deciphered one both in its body and in its address.
TEST_F(XmlRpcRoadTest, LoginThenATraceCallWithTheDecipheredSession)
{
    auto Call = LoginCall("admin");
    auto Login = Result(Post(*Call, "xmlrpc/info.login"));
    ASSERT_FALSE(Login->IsError()) << Login->ErrorMessage();
    EXPECT_TRUE(FirstStruct(*Login)->GetValuesAsBoolean("result"));

    // The last log entry is the login only until the next Post, so it is read here, before the
    // context call.
    nlohmann::json Sent = Server->Log().back();
    std::string Raw = Sent["body"];
    // The raw text is searched for the escaped forms first, since parsing would hide how they were
    // written; the parsed values then show that nothing was lost.
    EXPECT_NE(Raw.find("\\\""), std::string::npos) << Raw;
    EXPECT_NE(Raw.find("\\\\"), std::string::npos) << Raw;
    EXPECT_NE(Raw.find("\\t"), std::string::npos) << Raw;
    nlohmann::json Body = nlohmann::json::parse(Raw);
    EXPECT_EQ(Body["society"], Society);
    EXPECT_EQ(Body["note"], "guillemet \" barre \\ tab\t fin");

    auto Context = Result(Post(*Call, "xmlrpc/info.context?returnSID=1"));
    ASSERT_FALSE(Context->IsError()) << Context->ErrorMessage();
    std::string Sid = TSIDEncode::DecryptSID(FirstStruct(*Context)->GetValuesAsString("SIDC"), Server->Key());
    ASSERT_FALSE(Sid.empty());

    TxmlPtr<TXmlRpcCall> Trace(new TXmlRpcCall(nullptr));
    Trace->Params()->AddStruct()->AddString("sessionid", Sid);
    std::string Message;
    // Both posts carry the same valid sessionid in their body and differ only in the SID of the
    // address, so the second refusal is owed to the address alone.
    EXPECT_FALSE(RestError(Post(*Trace, "rest/trace.refreshtrace?SID=" + Sid), Message)) << Message;
    EXPECT_TRUE(RestError(Post(*Trace, "rest/trace.refreshtrace?SID=1-INCONNU"), Message));
    EXPECT_EQ(Message, "La session a expir\xC3\xA9.");
}

TEST_F(XmlRpcRoadTest, AWrongPasswordIsAFault)
{
    // The call made by LoginCall is a temporary that lives to the end of this full expression,
    // long enough for Post to read it.
    auto Reply = Result(Post(*LoginCall("faux"), "xmlrpc/info.login"));
    ASSERT_TRUE(Reply->IsError());
    EXPECT_EQ(Reply->ErrorMessage(), "Nom d'utilisateur ou mot de passe incorrect.");
}

TEST_F(XmlRpcRoadTest, FaultsOfAReply)
{
    TxmlPtr<TXmlRpcCall> Call(new TXmlRpcCall(nullptr));
    Call->Params()->AddStruct();

    // The literal is split before the last letter because e is a hex digit: unsplit, the escape
    // would read as \xA9e and not fit a char.
    Server->Inject({{"method", "info.configuration"}, {"kind", "fault"}, {"code", 42}, {"message", "Panne simul\xC3\xA9" "e"}});
    auto Fault = Result(Post(*Call, "xmlrpc/info.configuration"));
    ASSERT_TRUE(Fault->IsError());
    EXPECT_EQ(Fault->ErrorCode(), 42);
    EXPECT_EQ(Fault->ErrorMessage(), "Panne simul\xC3\xA9" "e");

    Server->Inject({{"method", "info.configuration"}, {"kind", "malformed"}});
    // The post stays outside the try block, so a failure of the transfer fails the test and is not
    // taken for the parser error expected below.
    std::string Damaged = Post(*Call, "xmlrpc/info.configuration");
    try {
        Result(Damaged);
        ADD_FAILURE() << "no parser error";
    } catch (const Exception& E) {
        EXPECT_TRUE(E.Message().starts_with("XML Parser Error Line:1")) << E.Message();
    }

    Server->Inject({{"method", "info.configuration"}, {"kind", "non-numeric"}, {"value", "abc"}});
    auto Odd = Result(Post(*Call, "xmlrpc/info.configuration"));
    // A text that is no number reads as 0 without an exception, and the JSON must still be valid,
    // which a bare abc in place of a number would break.
    EXPECT_EQ(FirstStruct(*Odd)->GetValuesAsInteger("sessiontimeout"), 0);
    std::string Json = Odd->SaveAsJson(false);
    EXPECT_TRUE(nlohmann::json::accept(Json)) << Json;
}

// The same server is asked over its JSON road: TRpcResult writes the request, then reads the
// envelope with version and result, or version and error, into its own tree of values.
TEST_F(XmlRpcRoadTest, JsonRpcRepliesReadIntoTheValueTree)
{
    TRpcResult Call;
    Call.Params()->AddStruct()->AddString("username", "admin");
    // One body serves all the posts of this test. This tree writes its JSON without spaces around
    // the colon, unlike the XML-RPC documents.
    std::string Body = Call.SaveAsJson(true);
    EXPECT_EQ(Body, "{\"username\":\"admin\"}");
    auto PostJson = [&](std::string_view Tail) {
        TMemoryStream In;
        In.Write(Body.data(), Body.size());
        In.SetPosition(0);
        THttpClient Client(nullptr);
        Client.Request().ContentType = JsonType;
        return Client.PostHTTP("xmlHTTPRequest", Url(Tail), "", &In);
    };

    TRpcResult Groups;
    Groups.LoadFromString(PostJson("json/info.usergroups"));
    auto* Root = dynamic_cast<TRpcStruct*>(Groups.Params()->GetValue(0));
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(Root->GetValuesAsString("version"), "1.1");
    auto* List = dynamic_cast<TRpcArray*>(Root->GetValue("result"));
    ASSERT_NE(List, nullptr);
    ASSERT_EQ(List->ValueCount(), 2);
    std::vector<std::string> Captions;
    // The order of the groups is left open: the captions are collected and then searched.
    for (int I = 0; I < 2; ++I)
        Captions.push_back(dynamic_cast<TRpcStruct*>(List->GetValue(I))->GetValuesAsString("caption"));
    EXPECT_NE(std::find(Captions.begin(), Captions.end(), "D\xC3\xA9veloppeurs"), Captions.end());
    nlohmann::json Sent = nlohmann::json::parse(Server->Log().back()["body"].get<std::string>());
    // Comparing whole objects also shows that no member besides username was sent.
    EXPECT_EQ(Sent, nlohmann::json({{"username", "admin"}}));

    TRpcResult Config;
    Config.LoadFromString(PostJson("json/info.configuration"));
    // A slash in the key steps into a nested struct: first the member result, then servername
    // within it.
    EXPECT_EQ(Config.FindValueByKey("result/servername", true).AsString(), "Brontel (serveur de test)");

    Server->Inject({{"method", "info.configuration"}, {"kind", "fault"}, {"code", 9}, {"message", "Panne"}});
    TRpcResult Fault;
    Fault.LoadFromString(PostJson("json/info.configuration"));
    // A fault on this road raises nothing on loading; it is found by looking under error.
    EXPECT_EQ(Fault.FindValueByKey("error/faultCode", true).AsInteger(), 9);
    EXPECT_EQ(Fault.FindValueByKey("error/faultString", true).AsString(), "Panne");
}

// Sends two kinds of reply under three content types and three byte order marks, 18 exchanges in
// all, and expects the mark to decide the encoding each time.
TEST_F(XmlRpcRoadTest, AReplyWithAByteOrderMarkIsReadByItWhateverItsContentType)
{
    const std::string Value = "Soci\xC3\xA9t\xC3\xA9 \xE2\x82\xAC";
    // The declaration says UTF-16 in every row, so it contradicts the bytes of the UTF-8 row; the
    // plain reply below has no declaration at all.
    const std::string XmlRpc = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><methodResponse><params><param><value>"
                               "<string>" + Value + "</string></value></param></params></methodResponse>";
    const std::string Rest = "<result status=\"0\"><society>" + Value + "</society></result>";
    const struct { const char* Name; std::string Mark; const TEncoding* Encoding; } Marks[] = {
        {"UTF-16, little end first", "\xFF\xFE", &TEncoding::Unicode()},
        {"UTF-16, big end first", "\xFE\xFF", &TEncoding::BigEndianUnicode()},
        {"UTF-8", "\xEF\xBB\xBF", &TEncoding::UTF8()},
    };
    TxmlPtr<TXmlRpcCall> Call(new TXmlRpcCall(nullptr));
    Call->Params()->AddStruct();
    for (const std::string_view Type : {"text/xml", "text/xml; charset=utf-8", "text/xml; charset=ISO-8859-1"}) {
        for (const auto& M : Marks) {
            SCOPED_TRACE(std::string(Type) + ", " + M.Name);
            auto Answer = [&](const std::string& Xml) {
                // GetBytes encodes the text alone, so the mark is put in front by hand. The
                // value's 9 characters take 18 bytes in UTF-16 and 13 in UTF-8.
                const std::string Bytes = M.Mark + M.Encoding->GetBytes(Xml);
                // A raw injection is a whole HTTP response, status line included. It travels as
                // base64 because the injection is JSON, whose strings cannot hold arbitrary bytes;
                // Content-Length counts the encoded bytes with their mark.
                Server->Inject({{"method", "info.configuration"},
                                {"kind", "raw"},
                                {"payload", StandInBase64("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(Type) +
                                                          "\r\nContent-Length: " + std::to_string(Bytes.size()) +
                                                          "\r\n\r\n" + Bytes)}});
            };
            Answer(XmlRpc);
            auto Reply = Result(Post(*Call, "xmlrpc/info.configuration"));
            ASSERT_FALSE(Reply->IsError());
            EXPECT_EQ(Reply->Params()->GetValue(0)->Text(), Value);

            Answer(Rest);
            TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
            LoadfromString(*Doc, Post(*Call, "rest/info.configuration"));
            ASSERT_NE(Doc->DocumentElement(), nullptr);
            EXPECT_EQ(Doc->DocumentElement()->FindSelfItem("society")->Text(), Value);
        }
    }
}
