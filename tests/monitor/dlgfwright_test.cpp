#include "dlgfwright.h"

#include "monitortest.h"

#include "xmlrpcprs.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view RightsReply =
    "<rights>"
    "<user id=\"7\" class=\"TfwUserContext\" username=\"dupont\">"
    "<right id=\"11\" class=\"TfwRight\" type=\"fwrtUpdate\" enabled=\"yes\" origin=\"no\" classname=\"TClient\" "
    "attribute=\"Solde\" oid=\"{1}\"><expression>Solde &lt; 10</expression></right>"
    "<right id=\"12\" class=\"TfwRight\" type=\"fwrtExecuteURL\" enabled=\"YES\" origin=\"yes\" url=\"frmFactures\"/>"
    "<right id=\"13\" class=\"TfwRight\" type=\"fwrtNothing\" enabled=\"no\"/>"
    "</user>"
    "</rights>";

std::unique_ptr<TfwUserContext> FirstUser(std::string_view Text)
{
    TxmlDocument Doc(nullptr);
    LoadfromString(Doc, Text);
    return std::make_unique<TfwUserContext>(Doc.DocumentElement()->Items(0));
}

std::string RightXml(const TfwRight& Right)
{
    TxmlDocument Doc(nullptr);
    auto* Root = new TxmlItem(&Doc, "rights");
    Right.SavetoXML(*Root);
    return SaveToString(Doc);
}

} // namespace

TEST(FwRight, AUserContextReadsItsRightsInOrder)
{
    auto User = FirstUser(RightsReply);
    EXPECT_EQ(User->id(), 7);
    EXPECT_EQ(User->ObjectClassName(), "TfwUserContext");
    EXPECT_EQ(User->UserName(), "dupont");
    ASSERT_EQ(User->Count(), 3);
    EXPECT_EQ(User->getRight(3), nullptr);

    TfwRight* R = User->getRight(0);
    EXPECT_EQ(R->Owner(), User.get());
    EXPECT_EQ(R->id(), 11);
    EXPECT_EQ(R->RightType(), fwrtUpdate);
    EXPECT_TRUE(R->KnownType());
    EXPECT_TRUE(R->Enabled());
    EXPECT_FALSE(R->Origin());
    EXPECT_FALSE(R->Generalized());
    EXPECT_EQ(R->RegClass(), "TClient");
    EXPECT_EQ(R->Attribute(), "Solde");
    EXPECT_EQ(R->OID(), "{1}");
    EXPECT_EQ(R->Expression(), "Solde < 10");

    // "enabled" is compared exactly: "YES" is not "yes".
    TfwRight* Url = User->getRight(1);
    EXPECT_FALSE(Url->Enabled());
    EXPECT_TRUE(Url->Origin());
    EXPECT_EQ(Url->URL(), "frmFactures");
    EXPECT_EQ(Url->Expression(), "");

    TfwRight* Unknown = User->getRight(2);
    EXPECT_FALSE(Unknown->KnownType());
    EXPECT_EQ(Unknown->RightTypeText(), "fwrtNothing");
}

TEST(FwRight, ANonNumericIdFailsTheReading)
{
    EXPECT_THROW(FirstUser("<rights><user id=\"x\"/></rights>"), EConvertError);
    EXPECT_THROW(FirstUser("<rights><user id=\"1\"><right id=\"1a\"/></user></rights>"), EConvertError);
}

TEST(FwRight, ANewRightIsEnabledAndEmpty)
{
    TfwRight R(0, "TfwRight");
    EXPECT_TRUE(R.Enabled());
    EXPECT_EQ(R.RightType(), fwrtRead);
    EXPECT_EQ(R.RightTypeText(), "fwrtRead");
    EXPECT_EQ(R.Owner(), nullptr);
    EXPECT_EQ(R.Caption(), "");
}

TEST(FwRight, KindNamesRoundTrip)
{
    for (int I = 0; I < fwRightTypeCount; ++I) {
        TfwRightType T = fwrtRead;
        ASSERT_TRUE(TryRightTypeOf(RightTypeName(static_cast<TfwRightType>(I)), T));
        EXPECT_EQ(T, static_cast<TfwRightType>(I));
    }
    EXPECT_STREQ(RightTypeName(fwrtTraceURL), "fwrtTraceURL");
    TfwRightType T = fwrtUpdate;
    EXPECT_FALSE(TryRightTypeOf("fwrtread", T));
    EXPECT_EQ(T, fwrtRead);
}

TEST(FwRight, TheRequestStructHoldsEveryMemberInOrder)
{
    auto User = FirstUser(RightsReply);
    TXmlRpcCall Call(nullptr);
    Call.SetMethodCall("trace.updateright");
    User->getRight(0)->CreateXMLRPCRequest(Call);
    EXPECT_EQ(Call.Params()->SaveAsJson(),
              "{\"id\" : 11,\"class\" : \"TfwRight\",\"usrid\" : 7,\"type\" : \"fwrtUpdate\",\"enabled\" : true,"
              "\"origin\" : false,\"oid\" : \"{1}\",\"classname\" : \"TClient\",\"attribute\" : \"Solde\","
              "\"method\" : \"\",\"url\" : \"\",\"expression\" : \"Solde < 10\"}");

    TXmlRpcCall Lone(nullptr);
    TfwRight(0, "TfwRight").CreateXMLRPCRequest(Lone);
    EXPECT_NE(Lone.Params()->SaveAsJson().find("\"usrid\" : 0,"), std::string::npos);
}

TEST(FwRight, SavedAsAnElement)
{
    auto User = FirstUser(RightsReply);
    const std::string Head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<rights>\r\n";
    EXPECT_EQ(RightXml(*User->getRight(0)),
              Head + "<right id=\"11\" class=\"TfwRight\" usrid=\"7\" type=\"fwrtUpdate\" enabled=\"yes\" "
                     "oid=\"{1}\" classname=\"TClient\" attribute=\"Solde\">\r\n"
                     "<expression>Solde &lt; 10</expression>\r\n</right>\r\n</rights>\r\n");
    EXPECT_EQ(RightXml(*User->getRight(1)),
              Head + "<right id=\"12\" class=\"TfwRight\" usrid=\"7\" type=\"fwrtExecuteURL\" origin=\"yes\" "
                     "url=\"frmFactures\"/>\r\n</rights>\r\n");
    // Without owner, flags, expression or address only the three fixed attributes remain.
    TfwRight Bare(0, "TfwRight");
    Bare.SetEnabled(false);
    EXPECT_EQ(RightXml(Bare), Head + "<right id=\"0\" class=\"TfwRight\" type=\"fwrtRead\"/>\r\n</rights>\r\n");
}
