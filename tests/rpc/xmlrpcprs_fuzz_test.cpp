// Replies as the stand-in writes them, whole and damaged. The whole ones are
// read field by field; the damaged ones give values or the documented
// exceptions (the parser's, the format exception), never a crash.

#include "xmlrpcprs.h"

#include "rpctestutil.h"

#include "xmldocstore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

// The fixtures come from tools/testserver/testserver.py:
//
//   value = {"username": "admin", "society": "Brontel Démo & Cie", "group": None, "sessiontimeout": 30,
//            "ratio": 2.5, "admin": True, "rights": ["lecture", 3, False, {"nom": "écriture", "niveau": 2}],
//            "SIDC": content.Literal("SIDC", "QUJDREVGR0g=abcdefgh12345678"), "vide": {}, "liste": []}
//   open("context-reply.xml", "w", encoding="utf-8").write(testserver.xmlrpc_response(value))
//   open("fault-reply.xml", "w", encoding="utf-8").write(testserver.xmlrpc_fault(-1000, "La session a expiré."))

TxmlPtr<TXmlRpcResult> Reply(std::string_view Text)
{
    TxmlPtr<TXmlRpcResult> Doc(new TXmlRpcResult(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

TEST(XmlRpcOracle, ReadsTheStandInsReplyFieldByField)
{
    auto Doc = Reply(ReadFixture("context-reply.xml"));
    ASSERT_FALSE(Doc->IsError());
    auto* S = dynamic_cast<TxmlRpcStruct*>(Doc->Params()->GetValue(0));
    ASSERT_NE(S, nullptr);
    // Ten is the number of keys in the fixture's value, so a member lost or doubled by the parser
    // shows here before any field is read.
    EXPECT_EQ(S->NamesCount(), 10);
    EXPECT_EQ(S->GetValuesAsString("username"), "admin");
    EXPECT_EQ(S->GetValue("society")->AsVariant().AsString(), "Brontel D\xC3\xA9mo & Cie");
    // The fixture's None reads as an empty text, and its JSON below holds an empty string, not
    // null.
    EXPECT_EQ(S->GetValuesAsString("group"), "");
    // The key is spelled with other capitals than in the fixture, as lookups by name ignore case.
    EXPECT_EQ(S->GetValuesAsInteger("SessionTimeout"), 30);
    EXPECT_EQ(S->GetValue("ratio")->AsVariant().AsDouble(), 2.5);
    EXPECT_TRUE(S->GetValuesAsBoolean("admin"));
    EXPECT_EQ(S->GetValuesAsString("SIDC"), "QUJDREVGR0g=abcdefgh12345678");
    auto* Rights = dynamic_cast<TxmlRpcArray*>(S->GetValue("rights"));
    ASSERT_NE(Rights, nullptr);
    ASSERT_EQ(Rights->ValueCount(), 4);
    EXPECT_EQ(Rights->GetValue(1)->AsVariant().AsInteger(), 3);
    EXPECT_FALSE(Rights->GetValue(2)->AsVariant().AsBoolean());
    auto* Inner = dynamic_cast<TxmlRpcStruct*>(Rights->GetValue(3));
    ASSERT_NE(Inner, nullptr);
    EXPECT_EQ(Inner->GetValuesAsString("nom"), "\xC3\xA9" "criture");

    // Its JSON, read by an independent parser, holds the same values.
    const auto Json = nlohmann::json::parse(Doc->JSONText({}, false));
    EXPECT_EQ(Json["version"], "1.1");
    const auto& R = Json["result"];
    EXPECT_EQ(R["society"], "Brontel D\xC3\xA9mo & Cie");
    EXPECT_EQ(R["group"], "");
    EXPECT_EQ(R["sessiontimeout"], 30);
    EXPECT_EQ(R["ratio"], 2.5);
    EXPECT_EQ(R["admin"], true);
    EXPECT_EQ(R["rights"], nlohmann::json::parse(
                               "[\"lecture\", 3, false, {\"nom\": \"\xC3\xA9" "criture\", \"niveau\": 2}]"));
    EXPECT_EQ(R["SIDC"], "QUJDREVGR0g=abcdefgh12345678");
    // An empty struct becomes null in JSON, while an empty array stays an empty array; code that
    // reads this JSON has to expect both.
    EXPECT_TRUE(R["vide"].is_null());
    EXPECT_EQ(R["liste"], nlohmann::json::array());
}

TEST(XmlRpcOracle, ReadsTheStandInsFault)
{
    auto Doc = Reply(ReadFixture("fault-reply.xml"));
    ASSERT_TRUE(Doc->IsError());
    EXPECT_EQ(Doc->ErrorCode(), -1000);
    EXPECT_EQ(Doc->ErrorMessage(), "La session a expir\xC3\xA9.");
    // The bare result is asked for, yet a fault still comes with its envelope, so error is found
    // at the top level.
    const auto Json = nlohmann::json::parse(Doc->JSONText({}, true));
    EXPECT_EQ(Json["error"]["faultCode"], -1000);
    EXPECT_EQ(Json["error"]["faultString"], "La session a expir\xC3\xA9.");
}

// Reads whatever the damaged text gives; rtl exceptions are the documented
// failures (the parser's, the format exception, conversions).
void ReadDamagedReply(std::string_view Text)
{
    // Works in two stages: a text the parser refuses ends here, and one it accepts is read through
    // every road below. Only Exception is caught; an exception of another type passes out and
    // fails the test.
    TxmlPtr<TXmlRpcResult> Doc(new TXmlRpcResult(nullptr));
    try {
        LoadfromString(*Doc, Text);
    } catch (const Exception&) {
        return;
    }
    try {
        Doc->JSONText("cb", true);
        std::string Message;
        TXmlRpcUtility::IsErrorXML(*Doc, Message);
        // The error is looked at before Params is called, because Params mends the shape of a
        // reply and removes a fault from it.
        if (Doc->IsError()) {
            Doc->ErrorCode();
            Doc->ErrorMessage();
            return;
        }
        TxmlRpcParams* P = Doc->Params();
        for (int I = 0; I < P->ValueCount(); ++I) {
            TxmlRpcItem* V = P->GetValue(I);
            // Each value is read by its own type, then the members of a struct as integers and the
            // values of an array as variants, whatever type the damage left them.
            V->AsVariant();
            if (auto* S = dynamic_cast<TxmlRpcStruct*>(V)) {
                for (int N = 0; N < S->NamesCount(); ++N)
                    S->GetValuesAsInteger(S->GetNames(N));
            }
            if (auto* A = dynamic_cast<TxmlRpcArray*>(V)) {
                for (int N = 0; N < A->ValueCount(); ++N)
                    A->GetValue(N)->AsVariant();
            }
        }
        // The results of these conversions are not looked at; reaching the end, or raising
        // Exception, is all that is asked of them.
        TMemoryStream Out;
        TXmlRpcUtility::Xml2Json(*Doc, Out, {});
        TXmlRpcUtility::RSS2Json(*Doc, Out, {});
        Doc->ContentToString("rest", {});
    } catch (const Exception&) {
    }
}

// The loop runs from the empty text to the whole one. Some cuts fall inside a two-byte character,
// others inside a tag or a reference. The work grows with the square of the fixture's length.
TEST(XmlRpcSlow, ReadsTheRepliesCutAtEveryByte)
{
    for (const char* Name : {"context-reply.xml", "fault-reply.xml"}) {
        SCOPED_TRACE(Name);
        const std::string Text = ReadFixture(Name);
        for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut)
            ReadDamagedReply(std::string_view(Text).substr(0, Cut));
    }
}

TEST(XmlRpcSlow, ReadsTheRepliesWithRandomDamage)
{
    // The seed is fixed and the numbers are taken by remainder, not through a distribution, so the
    // same damage comes back on every run and with every standard library.
    std::mt19937 Random(43);
    // Markup characters, a NUL and the first byte of a two-byte UTF-8 character without its
    // second.
    const char Pieces[] = {'<', '>', '/', '&', '"', '\0', '\xC3', 'a', ' '};
    for (const char* Name : {"context-reply.xml", "fault-reply.xml"}) {
        SCOPED_TRACE(Name);
        const std::string Text = ReadFixture(Name);
        for (int Round = 0; Round < 2000; ++Round) {
            std::string Damaged = Text;
            // A text takes one to three damages: round 0 gives one, round 1 two, round 2 three,
            // and so on in turn.
            for (int C = 0; C <= Round % 3; ++C) {
                // The remainder needs a text that is not empty. Three damages remove at most 24
                // bytes, far fewer than a fixture holds.
                const std::size_t P = Random() % Damaged.size();
                if (Random() % 2 == 0)
                    Damaged[P] = Pieces[Random() % std::size(Pieces)];
                else
                    Damaged.erase(P, 1 + Random() % 8);
            }
            ReadDamagedReply(Damaged);
        }
    }
}

// Each level of a nested document becomes three levels of XML-RPC elements.
TEST(XmlRpcSlow, ConvertsTheDeepestDocumentTheParserAccepts)
{
    // The inner n element is one level more, so the document is exactly as deep as
    // XmlMaxNestingDepth allows; one more wrapper would pass the limit.
    constexpr int Depth = XmlMaxNestingDepth - 1;
    std::string Xml;
    for (int I = 0; I < Depth; ++I)
        Xml += "<o datatype=\"object\">";
    Xml += "<n datatype=\"int\">1</n>";
    for (int I = 0; I < Depth; ++I)
        Xml += "</o>";
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Xml);
    TMemoryStream Out;
    TXmlRpcUtility::Xml2Json(*Doc, Out, {});
    EXPECT_TRUE(nlohmann::json::accept(Contents(Out)));
}

} // namespace
