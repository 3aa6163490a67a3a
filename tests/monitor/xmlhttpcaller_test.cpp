#include "xmlhttpcaller.h"

#include "apptest.h"

#include "xmlrpcprs.h"

#include "xmldocument.h"
#include "xmlitem.h"

#include "encoding.h"
#include "idhttp.h"
#include "replybudget.h"

#include <gtest/gtest.h>

namespace {

TEST(EncodeURLParam, KeepsTheUnreservedSetAndEscapesTheRest)
{
    // The bytes C3 A9 decode to U+00E9, which is 233 and fits in one byte, so a single %E9 comes
    // out. The euro sign is U+20AC, or 8364, past 255, so its three UTF-8 bytes are escaped one by
    // one. A space becomes "+" rather than %20.
    const struct { std::string_view In, Out; } Cases[] = {
        {"-_.*", "-_.*"},
        {"aZ09!$'()@", "aZ09!$'()@"},
        {" ", "+"},
        {"~", "%7E"},
        {"/", "%2F"},
        {":", "%3A"},
        {"\xC3\xA9", "%E9"},                // é: its code, not its UTF-8 bytes
        {"\xE2\x82\xAC", "%E2%82%AC"},      // above 255: the UTF-8 bytes
        {"1001-ab cd", "1001-ab+cd"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.In);
        EXPECT_EQ(EncodeURLParam(C.In), C.Out);
    }
}

TEST(XMLRPCHttpRequest, BuildsTheAddressFromBaseFormatMethodAndSession)
{
    // FormatURL puts the format before the base's "?" or, without one, at the end; RequestAddress
    // then appends "/" and the method, and SID if there is a session. The separator depends on the
    // formatted base: "?" if it has no query, "&" if it has one, nothing if it ends in "?". So
    // ".../?x=1" becomes ".../rest?x=1", then ".../rest?x=1/trace.dump&SID=s1".
    const struct { std::string_view Base, Format, Method, Session, Address; } Cases[] = {
        {"http://h/app/server/rpc.vexa/", "rest", "trace.dump", "",
         "http://h/app/server/rpc.vexa/rest/trace.dump"},
        {"http://h/app/server/rpc.vexa/", "rest", "trace.dump", "ab cd",
         "http://h/app/server/rpc.vexa/rest/trace.dump?SID=ab+cd"},
        {"http://h/app/server/rpc.vexa/?x=1", "rest", "trace.dump", "s1",
         "http://h/app/server/rpc.vexa/rest?x=1/trace.dump&SID=s1"},
        {"http://h/app/server/rpc.vexa/?", "xmlrpc", "info.logout", "s1",
         "http://h/app/server/rpc.vexa/xmlrpc?/info.logout" "SID=s1"},
        // The method's own query does not choose the separator.
        {"http://h/app/server/rpc.vexa/", "xmlrpc", "info.context?returnSID=1", "s1",
         "http://h/app/server/rpc.vexa/xmlrpc/info.context?returnSID=1?SID=s1"},
        // A "?" at the very start is not a query: the format goes at the end.
        {"?b", "rest", "m", "", "?brest/m"},
    };
    TXMLRPCHttpRequest Caller;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Address);
        // Set for each row, the empty session included: the caller is shared, and the last row
        // would otherwise carry the "s1" of the row before it.
        Caller.SetSessionID(C.Session);
        EXPECT_EQ(Caller.RequestAddress(TXMLRPCHttpRequest::FormatURL(C.Base, C.Format), C.Method), C.Address);
    }
}

// The address, content type and body each call hands to its transfer.
struct TSeenTransfer
{
    std::string Address, ContentType, Body;
    // Status 0 is what XMLCall takes as success, so a test that looks at the request alone need
    // not supply a reply.
    std::string Reply = "<result status=\"0\"/>";
    std::string Transfer(const std::string& A, const std::string& T, const std::string& B)
    {
        // Each call overwrites the last one's values, so they must be checked before the next call
        // is made.
        Address = A;
        ContentType = T;
        Body = B;
        return Reply;
    }
};

TEST(XMLRPCHttpRequest, PostsTheFirstParameterAsOneJsonObject)
{
    TXMLRPCHttpRequest Caller;
    TSeenTransfer Seen;
    // From here on a call hands its address, type and body to Seen and reads the returned string
    // as the server's reply; no server takes part.
    Caller.OnTransfer = MakeMethod(&Seen, &TSeenTransfer::Transfer);

    // Without parameters there is nothing to encode: both the body and the content type stay
    // empty.
    Caller.Request()->SetMethodCall("trace.dump");
    Caller.XMLCall("http://h/s/");
    EXPECT_EQ(Seen.Body, "");
    EXPECT_EQ(Seen.ContentType, "");

    Caller.Clear();
    Caller.Request()->SetMethodCall("trace.instances");
    TxmlRpcStruct* S = Caller.Request()->Params()->AddStruct();
    S->AddString("session", "1001");
    S->AddInt("count", 2);
    Caller.XMLCall("http://h/s/");
    EXPECT_EQ(Seen.ContentType, "application/json; charset=utf-8");
    // Comparing parsed values leaves member order and spacing free but holds the types: "1001"
    // must stay a string and 2 a number.
    const nlohmann::json Body = nlohmann::json::parse(Seen.Body);
    ASSERT_TRUE(Body.is_object());
    EXPECT_EQ(Body, nlohmann::json({{"session", "1001"}, {"count", 2}}));
}

// Both reply readers hold a reply to the reply budget; the refused reply
// leaves no document behind, and the next call reads its reply.
TEST(XMLRPCHttpRequest, RefusesRepliesPastTheReplyBudget)
{
    SetReplyMemoryBudget(std::int64_t(2) * 1024 * 1024);
    std::string Values;
    // One value is 25 characters, so 50,000 of them make 1,250,000 bytes, below the budget of
    // 2,097,152. The text alone would fit; it is the memory taken by the values read from it that
    // goes past the limit.
    for (int I = 0; I < 50'000; ++I)
        Values += "<value><i4>7</i4></value>";
    const std::string Large =
        "<methodResponse><params><param><value><array><data>" + Values + "</data></array></value></param></params></methodResponse>";
    TXMLRPCHttpRequest Caller;
    TSeenTransfer Seen;
    Caller.OnTransfer = MakeMethod(&Seen, &TSeenTransfer::Transfer);
    // The same values are wrapped in the root each reader expects: methodResponse for XML-RPC, a
    // result of status 0 for plain XML. Without that status the second reply could be refused for
    // another reason than its size.
    const struct { const char* Name; bool Rpc; std::string Reply; } Cases[] = {
        {"xmlrpc", true, Large},
        {"rest", false, "<result status=\"0\">" + Values + "</result>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Seen.Reply = C.Reply;
        try {
            C.Rpc ? Caller.XMLRPCCall("http://h/s/") : Caller.XMLCall("http://h/s/");
            // Reached if the call returns normally; without it, a reply read whole would pass
            // unnoticed, since the message is checked in the catch block.
            ADD_FAILURE() << "read the whole reply";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "Les valeurs de la réponse dépassent 2 Mio de mémoire.");
        }
        EXPECT_EQ(C.Rpc ? Caller.XMLRPCResponse()->Count() : Caller.XMLResponse()->Count(), 0);
    }
    // The budget is still 2 MiB and the caller is the one that was just refused twice, so this
    // shows that what the refused replies used is not counted against the next one.
    Seen.Reply = "<methodResponse><params><param><value><int>5</int></value></param></params></methodResponse>";
    Caller.XMLRPCCall("http://h/s/");
    EXPECT_EQ(Caller.XMLRPCResponse()->Params()->GetValue(0)->Text(), "5");
    // The budget is set by a free function, not on the caller, so the 2 MiB would stay in force
    // for later tests in the same process. An ASSERT added above would return before this line on
    // failure.
    SetReplyMemoryBudget(0);
}

class CallerAgainstStandIn : public testing::Test
{
protected:
    void SetUp() override { StandIn().Reset(); }

    // The one call the stand-in logged.
    nlohmann::json OnlyEntry()
    {
        nlohmann::json Log = StandIn().Log();
        // ASSERT macros cannot be used in a function that returns a value, so a wrong count is
        // noted here and the function goes on. The check for an empty log below keeps back() from
        // being called on an empty array, which is undefined.
        EXPECT_EQ(Log.size(), 1u);
        return Log.empty() ? nlohmann::json() : Log.back();
    }

    TXMLRPCHttpRequest Caller;
};

TEST_F(CallerAgainstStandIn, AddressShapesReachTheServerAsBuilt)
{
    const std::string Base = ServiceBase();
    // XMLCall adds the format "rest" itself, so the rows give just the base, which ends in
    // "/app/server/rpc.vexa/". With "?lang=fr" added, the format goes before the "?", the method
    // after the query, and the session follows with "&". The logged path includes the query, so
    // the whole shape can be compared.
    const struct { std::string Url, Session, Path; } Cases[] = {
        {Base, "", "/app/server/rpc.vexa/rest/trace.dump"},
        {Base, "ab cd", "/app/server/rpc.vexa/rest/trace.dump?SID=ab+cd"},
        {Base + "?lang=fr", "s1", "/app/server/rpc.vexa/rest?lang=fr/trace.dump&SID=s1"},
        {Base + "?", "s1", "/app/server/rpc.vexa/rest?/trace.dumpSID=s1"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        // OnlyEntry expects one logged call, so the previous row's call must be gone before this
        // one is made.
        StandIn().Reset();
        Caller.Clear();
        Caller.SetSessionID(C.Session);
        Caller.Request()->SetMethodCall("trace.dump");
        try {
            Caller.XMLCall(C.Url);
        } catch (const Exception&) {
            // Unknown sessions are refused; only the request matters here.
        }
        const nlohmann::json Entry = OnlyEntry();
        EXPECT_EQ(Entry["path"], C.Path);
        EXPECT_EQ(Entry["verb"], "POST");
        EXPECT_EQ(Entry["body"], "");
        // The empty content type the recorder sees for a call without parameters must reach the
        // server as no header, not as a header with an empty value.
        EXPECT_FALSE(HasLoggedHeader(Entry, "Content-Type"));
    }
}

TEST_F(CallerAgainstStandIn, RepliesAndTheirErrors)
{
    const std::string Base = ServiceBase();
    // A plain-XML reply of status 0 is no error.
    Caller.Request()->SetMethodCall("info.configuration");
    // The reply is plain XML although the call is XML-RPC: the XML-RPC reader has to accept a
    // result element and judge it by its status.
    Caller.XMLRPCCall(Base);
    EXPECT_FALSE(Caller.XMLRPCResponse()->IsError());

    const struct { const char* Name; nlohmann::json Fault; bool XmlRpc; std::string Class, Message;
    } Cases[] = {
        {"error-status",
         {{"kind", "error-status"}, {"status", 7}, {"message", "Plus de place"}},
         false,
         "Exception",
         "Plus de place"},
        {"fault",
         {{"kind", "fault"}, {"code", 12}, {"message", "Refus du serveur"}},
         true,
         "Exception",
         "Refus du serveur"},
        {"empty xml-rpc reply",
         {{"kind", "http-status"}, {"status", 200}, {"body", ""}},
         true,
         "Exception",
         "Le serveur a répondu sans contenu"},
        {"error-status to an xml-rpc call, without its text",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<result status=\"5\"/>"}},
         true,
         "Exception",
         "Le serveur a refusé la demande (status 5)"},
        {"error-status to a rest call, without its text",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<result status=\"5\"/>"}},
         false,
         "Exception",
         "Le serveur a refusé la demande (status 5)"},
        {"page to an xml-rpc call", {{"kind", "http-status"}, {"status", 200}, {"body", "<html><p>x</p></html>"}},
         true, "Exception", "La réponse du serveur n'est pas une réponse XML-RPC (<html>)"},
        {"blank xml-rpc reply", {{"kind", "http-status"}, {"status", 200}, {"body", " \r\n\t "}}, true, "Exception",
         "Le serveur a répondu sans contenu"},
        {"xml-rpc reply of a byte-order mark and blanks",
         {{"kind", "http-status"}, {"status", 200}, {"body", "\xEF\xBB\xBF\r\n"}}, true, "Exception",
         "Le serveur a répondu sans contenu"},
        {"xml-rpc reply of a declaration",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"}},
         true,
         "Exception",
         "Réponse incomplète : le document n'a pas d'élément racine."},
        {"http 500",
         {{"kind", "http-status"}, {"status", 500}, {"body", "panne"}},
         false,
         "EIdHTTPProtocolException",
         ""},
        // Whole as HTTP (its length announced and sent), cut inside a value.
        {"xml-rpc reply cut",
         {{"kind", "http-status"},
          {"status", 200},
          {"body", "<methodResponse><params><param><value><struct><member><name>society</name><value><string>Dup"}},
         true,
         "Exception",
         "Réponse incomplète : le document se termine à l'intérieur de <string>."},
        {"rest reply cut",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<result status=\"0\"><society>Dup"}},
         false,
         "Exception",
         "Réponse incomplète : le document se termine à l'intérieur de <society>."},
        {"rest reply cut after its declaration",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"}},
         false,
         "Exception",
         "Réponse incomplète : le document n'a pas d'élément racine."},
        // A fault in answer to a plain-XML call is its error, not a document.
        {"fault to a rest call",
         {{"kind", "fault"}, {"code", 12}, {"message", "Refus du serveur"}},
         false,
         "Exception",
         "Refus du serveur"},
        {"fault without its struct to a rest call",
         {{"kind", "http-status"},
          {"status", 200},
          {"body", "<methodResponse><fault><value><int>3</int></value></fault></methodResponse>"}},
         false,
         "Exception",
         "Erreur XML-RPC sans message."},
        {"empty xml-rpc answer to a rest call",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<methodResponse/>"}},
         false,
         "Exception",
         "Erreur XML-RPC sans message."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        StandIn().Reset();
        StandIn().Inject(C.Fault);
        Caller.Clear();
        Caller.Request()->SetMethodCall("info.configuration");
        try {
            if (C.XmlRpc)
                Caller.XMLRPCCall(Base);
            else
                Caller.XMLCall(Base);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // The handler also takes classes derived from Exception, such as
            // EIdHTTPProtocolException, so the class name is what tells a refusal in the reply
            // from an HTTP failure.
            EXPECT_STREQ(E.ClassName(), C.Class.c_str());
            if (C.Class == "Exception") {
                EXPECT_EQ(E.Message(), C.Message);
            }
        }
        // A cut reply or a fault leaves no document to be read.
        if (C.Message.starts_with("Réponse incomplète") || std::string_view(C.Name).ends_with("to a rest call")) {
            // Both documents are checked whichever call ran, since a fault sent to a plain-XML
            // call could end up in either. The condition reads the row's Name, so renaming a row
            // can drop these checks: "error-status to a rest call, without its text" does not end
            // in the tested words and is left out.
            EXPECT_EQ(Caller.XMLRPCResponse()->Count(), 0);
            EXPECT_EQ(Caller.XMLResponse()->Count(), 0);
        }
    }
}

TEST_F(CallerAgainstStandIn, AUtf16ReplyIsRead)
{
    const std::string Xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><methodResponse><params><param><value>"
                            "<string>Soci\xC3\xA9t\xC3\xA9</string></value></param></params></methodResponse>";
    // The byte-order mark decides, whatever the content type names.
    for (const std::string_view Type : {"text/xml; charset=utf-16", "text/xml", "text/xml; charset=utf-8"}) {
        for (const bool Big : {false, true}) {
            SCOPED_TRACE(std::string(Type) + (Big ? ", big end first" : ", little end first"));
            // The mark is FE FF for big end first and FF FE for little end first, and must match
            // the encoding of the text after it. Each ASCII character brings a zero byte, so from
            // here on the reply is handled by its size, not as a zero-ended string.
            const std::string Bytes = std::string(Big ? "\xFE\xFF" : "\xFF\xFE") +
                                      (Big ? TEncoding::BigEndianUnicode() : TEncoding::Unicode()).GetBytes(Xml);
            StandIn().Reset();
            // A raw fault is the whole HTTP response in base64, so the test writes the headers
            // itself. Content-Length counts bytes, the two of the mark included; a character count
            // would cut the reply.
            StandIn().Inject({{"method", "info.configuration"},
                              {"kind", "raw"},
                              {"payload", StandInBase64("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(Type) +
                                                        "\r\nContent-Length: " + std::to_string(Bytes.size()) +
                                                        "\r\n\r\n" + Bytes)}});
            Caller.Clear();
            Caller.Request()->SetMethodCall("info.configuration");
            Caller.XMLRPCCall(ServiceBase());
            EXPECT_EQ(Caller.XMLRPCResponse()->Params()->GetValue(0)->Text(), "Soci\xC3\xA9t\xC3\xA9");
        }
    }
}

// A reply without content is no document: it is refused as the empty
// XML-RPC reply is, and the last reply read does not stay to be read.
TEST_F(CallerAgainstStandIn, ABlankRestReplyIsARefusal)
{
    for (const std::string_view Body : {"", "\r\n", "\r\n\r\n  \t\n", "\xEF\xBB\xBF\r\n"}) {
        // PrintToString shows blanks and control bytes as escapes; printed as they are, these
        // bodies could not be told apart in a failure.
        SCOPED_TRACE(testing::PrintToString(std::string(Body)));
        StandIn().Reset();
        Caller.Clear();
        Caller.Request()->SetMethodCall("info.configuration");
        Caller.XMLCall(ServiceBase());
        // ASSERT, because the final count of 0 proves nothing unless a document was there first.
        // The fault is injected after this good call so that the second call meets it.
        ASSERT_EQ(Caller.XMLResponse()->Count(), 1);
        StandIn().Inject({{"method", "info.configuration"}, {"kind", "http-status"}, {"status", 200},
                          {"body", std::string(Body)}});
        try {
            Caller.XMLCall(ServiceBase());
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Le serveur a répondu sans contenu");
        }
        EXPECT_EQ(Caller.XMLResponse()->Count(), 0);
    }
}

// A reply that is not well-formed says so first, then the parser's own
// words whole, for either format.
TEST_F(CallerAgainstStandIn, AMalformedReplySaysSoThenGivesTheParsersWordsWhole)
{
    for (const bool Rpc : {true, false}) {
        SCOPED_TRACE(Rpc ? "xmlrpc" : "rest");
        StandIn().Reset();
        StandIn().Inject({{"kind", "malformed"}});
        TXMLRPCHttpRequest Fresh;
        Fresh.Request()->SetMethodCall("info.configuration");
        try {
            Rpc ? Fresh.XMLRPCCall(ServiceBase()) : Fresh.XMLCall(ServiceBase());
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            const std::string Said = "La réponse du serveur n'est pas un document XML bien formé : ";
            ASSERT_TRUE(E.Message().starts_with(Said)) << E.Message();
            // Taken after the ASSERT has confirmed the prefix, since substr throws when it starts
            // past the end of a shorter message. The quote directly before "<?xml" in the search
            // below shows that the quoted text starts at the reply's first character.
            const std::string Detail = E.Message().substr(Said.size());
            EXPECT_TRUE(Detail.starts_with("XML Parser Error Line:1 ")) << Detail;
            EXPECT_NE(Detail.find(" : first 100 chars of string : \"<?xml"), std::string::npos)
                << "the reply's beginning, whole: " << Detail;
        }
        EXPECT_EQ(Fresh.XMLRPCResponse()->Count(), 0);
        EXPECT_EQ(Fresh.XMLResponse()->Count(), 0);
    }
}

struct TExpiryListener
{
    // Keeps each sender in order, so a second notice for the same refusal shows up as an extra
    // entry.
    std::vector<TObject*> Told;
    void SessionExpired(TObject* Sender) { Told.push_back(Sender); }
};

// A session the server no longer knows is told to whoever listens, before
// the refusal raises with the server's words; a refusal of another kind, or
// of a call made without a session, is not.
TEST_F(CallerAgainstStandIn, ASessionTheServerNoLongerKnowsIsTold)
{
    const struct { const char* Name; const char* Session; nlohmann::json Fault; bool Told; std::string Message; }
        Cases[] = {
            {"an unknown session", "1-FFFF", nullptr, true, "La session a expiré."},
            {"another refusal", "1-FFFF", {{"kind", "error-status"}, {"status", 5}, {"message", "Refusé"}}, false,
             "Refusé"},
            {"no session", "", nullptr, false, "Le service requiert une authentification."},
            {"a session's end told to a call without one", "",
             {{"kind", "error-status"}, {"status", -1000}, {"message", "La session a expiré."}}, false,
             "La session a expiré."},
        };
    for (const auto& C : Cases) {
        for (const bool Rpc : {true, false}) {
            SCOPED_TRACE(std::string(C.Name) + (Rpc ? ", xmlrpc" : ", rest"));
            StandIn().Reset();
            if (!C.Fault.is_null()) {
                // Works on a copy because the table is const. For an XML-RPC call the same refusal
                // has to come as a fault: status 5 with "Refusé" becomes code 5 with "Refusé". The
                // new object is built in full before it is assigned, so it can read from the one
                // it replaces.
                nlohmann::json Fault = C.Fault;
                if (Rpc && Fault["kind"] == "error-status")
                    Fault = {{"kind", "fault"}, {"code", Fault["status"]}, {"message", Fault["message"]}};
                StandIn().Inject(Fault);
            }
            TXMLRPCHttpRequest Fresh;
            TExpiryListener Listener;
            Fresh.OnSessionExpired = MakeMethod(&Listener, &TExpiryListener::SessionExpired);
            Fresh.SetSessionID(C.Session);
            Fresh.Request()->SetMethodCall("trace.threads");
            try {
                Rpc ? Fresh.XMLRPCCall(ServiceBase()) : Fresh.XMLCall(ServiceBase());
                ADD_FAILURE() << "no error";
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), C.Message);
            }
            // Comparing whole lists checks three things at once: whether the listener was told,
            // that it was told once, and that the sender is the caller itself.
            EXPECT_EQ(Listener.Told, C.Told ? std::vector<TObject*>{&Fresh} : std::vector<TObject*>{});
        }
    }
}

TEST_F(CallerAgainstStandIn, BrokenTransportsRaiseAndTheNextCallWorks)
{
    const std::string Base = ServiceBase();
    // Three ways to fail: a body that does not parse, a connection that closes, and a redirect,
    // which has to raise like the others.
    const nlohmann::json Faults[] = {
        {{"kind", "malformed"}},
        {{"kind", "close"}},
        {{"kind", "http-status"}, {"status", 302}, {"location", "/elsewhere"}},
    };
    for (const auto& F : Faults) {
        SCOPED_TRACE(F.dump());
        StandIn().Reset();
        StandIn().Inject(F);
        // A new caller, so that the fault meets the request on a new
        // connection (a request is never sent twice).
        TXMLRPCHttpRequest Fresh;
        Fresh.Request()->SetMethodCall("info.configuration");
        EXPECT_THROW(Fresh.XMLRPCCall(Base), Exception);
        Fresh.Clear();
        Fresh.Request()->SetMethodCall("info.configuration");
        EXPECT_NO_THROW(Fresh.XMLRPCCall(Base));
    }
}

TEST_F(CallerAgainstStandIn, AReplyCutAfterItsStatusLineSaysWhatHappened)
{
    // "HTTP/1.1 200 OK" and the close: no empty reply, no empty message.
    StandIn().Inject({{"kind", "raw"}, {"payload", "SFRUUC8xLjEgMjAwIE9LDQo="}});
    TXMLRPCHttpRequest Fresh;
    Fresh.Request()->SetMethodCall("info.configuration");
    try {
        Fresh.XMLRPCCall(ServiceBase());
        ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "La réponse de 127.0.0.1:" + std::to_string(StandIn().HttpPort()) +
                                   " est incomplète : la connexion s'est fermée avant la fin de ses en-têtes (ligne "
                                   "d'état « HTTP/1.1 200 OK »).");
    }
}

TEST_F(CallerAgainstStandIn, RefusedConnectionRaises)
{
    // A port that was just free: nothing listens there.
    TXMLRPCHttpRequest Refused;
    Refused.Request()->SetMethodCall("info.configuration");
    // EXPECT_THROW accepts classes derived from Exception too, so this holds whichever socket or
    // HTTP error reports the refusal.
    EXPECT_THROW(Refused.XMLRPCCall("http://127.0.0.1:9/app/server/rpc.vexa/"), Exception);
}

} // namespace
