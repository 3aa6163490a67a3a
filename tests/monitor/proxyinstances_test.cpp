#include "proxyinstances.h"

#include "apptest.h"
#include "monitortest.h"
#include "xmlhttpcaller.h"

#include "xmldocstore.h"

#include "xmlrpcprs.h"

#include "guitest.h"
#include "stdctrls.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

// The ampersands are escaped twice, so the XML parser leaves one layer of escaping that the
// accessors must still undo. The second instance carries just a key and a class name, to show the
// defaults of all the rest.
constexpr std::string_view InstancesReply =
    "<instances>"
    "<instance Key=\"k1\" Id=\"6657\" Context=\"4294967295\" sessionid=\"S1\" ClassName=\"TClient\" "
    "oid=\"{6B1E0A52-0001}\" Caption=\"Dupont &amp;amp; Fils\" RefCount=\"3\" Transaction=\"2\" User=\"dupont\" "
    "DataBaseURL=\"oracle://p?a=1&amp;amp;b=2\"/>"
    "<instance Key=\"k2\" ClassName=\"TFacture\"/>"
    "<other/>"
    "</instances>";

} // namespace

TEST(ProxyInstances, InstancesReadTheirAttributesWithDefaults)
{
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, InstancesReply);
    // The count takes in the foreign third element too, so a loop up to InstanceCount must expect
    // null from getInstances.
    ASSERT_EQ(Doc.InstanceCount(), 3);
    TxmlInstance* First = Doc.getInstances(0);
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->InstanceKey(), "k1");
    // The attribute is decimal: 6657 is 26 * 256 + 1, hence 1A01 in hexadecimal.
    EXPECT_EQ(First->ID(), 0x1A01u);
    // The largest unsigned 32-bit value; a signed 32-bit conversion could not hold it.
    EXPECT_EQ(First->Context(), 0xFFFFFFFFu);
    EXPECT_EQ(First->SessionID(), "S1");
    EXPECT_EQ(First->aClassName(), "TClient");
    EXPECT_EQ(First->Caption(), "Dupont & Fils");
    EXPECT_EQ(First->DataBaseURL(), "oracle://p?a=1&b=2");
    EXPECT_EQ(First->RefCount(), 3);
    // Transaction is 2 here, which counts as modified but not as deleted.
    EXPECT_TRUE(First->isModified());
    EXPECT_FALSE(First->isDeleted());
    EXPECT_EQ(First->UserName(), "dupont");

    TxmlInstance* Second = Doc.getInstances(1);
    ASSERT_NE(Second, nullptr);
    // A missing number reads as 0 and raises nothing, unlike one that is present but malformed.
    EXPECT_EQ(Second->ID(), 0u);
    EXPECT_EQ(Second->RefCount(), 0);
    EXPECT_EQ(Second->State(), 0);
    EXPECT_FALSE(Second->isModified());
    EXPECT_EQ(Second->PropertyInfoCount(), 0);

    // Only "instance" elements, by their exact name, are instances.
    EXPECT_EQ(Doc.getInstances(2), nullptr);
    // An index past the end or below zero gives null instead of raising.
    EXPECT_EQ(Doc.getInstances(3), nullptr);
    EXPECT_EQ(Doc.getInstances(-1), nullptr);
}

TEST(ProxyInstances, ElementClassesFollowTheExactTagName)
{
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, "<instances><Instance Key=\"x\"/></instances>");
    // The capital letter costs the element its class, not its place: it is still counted, but
    // cannot be had as an instance.
    EXPECT_EQ(Doc.InstanceCount(), 1);
    EXPECT_EQ(Doc.getInstances(0), nullptr);
    // A document into which nothing was loaded has no elements to count, and asking is no error.
    EXPECT_EQ(TxmlInstances(nullptr).InstanceCount(), 0);
}

TEST(ProxyInstances, AnIntegerAttributeThatIsNoNumberRaisesTheConversionError)
{
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, "<instances><instance Id=\"1z\" RefCount=\"deux\"/></instances>");
    TxmlInstance* Item = Doc.getInstances(0);
    ASSERT_NE(Item, nullptr);
    // Loading accepted both bad values: the conversion is done by the accessor, so the error comes
    // up at the read, and a caller must be ready for it there.
    EXPECT_THROW(Item->ID(), EConvertError);
    EXPECT_THROW(Item->RefCount(), EConvertError);
    EXPECT_EQ(Item->Transaction(), 0);
}

TEST(ProxyInstances, PropertiesReadNamesFlagsAndRoleInstances)
{
    TxmlProperties Doc(nullptr);
    LoadfromString(Doc,
                   "<properties>"
                   "<property Name=\"Adresse:Ville\" Value=\"L&amp;amp;A\" ImageIndex=\"2\" isChild=\"1\" isModified=\"\"/>"
                   "<property Name=\"Documents\" isNoPersistent=\"1\">"
                   "<roleinstances><roleinstance oid=\"o1\"><instance Key=\"k\" ClassName=\"TFacture\"/></roleinstance>"
                   "<roleinstance oid=\"o2\"/></roleinstances></property>"
                   "</properties>");
    TxmlItem* Top = Doc.DocumentElement();
    ASSERT_NE(Top, nullptr);
    auto* Child = dynamic_cast<TxmlPropertyInfo*>(Top->Items(0));
    auto* Docs = dynamic_cast<TxmlPropertyInfo*>(Top->Items(1));
    ASSERT_NE(Child, nullptr);
    ASSERT_NE(Docs, nullptr);
    // The name is split at the colon: the part before it is the parent, the part after it the
    // child.
    EXPECT_EQ(Child->ParentName(), "Adresse");
    EXPECT_EQ(Child->ChildName(), "Ville");
    EXPECT_EQ(Child->Value(), "L&A");
    EXPECT_EQ(Child->ImageIndex(), 2);
    // A missing InstanceIndex reads as -1, not 0, so it cannot be mistaken for the first index.
    EXPECT_EQ(Child->InstanceIndex(), -1);
    EXPECT_TRUE(Child->isChild());
    EXPECT_FALSE(Child->isModified()); // present but empty
    EXPECT_EQ(Child->RoleInstanceCount(), 0);

    // Without a colon both halves give the whole name, so neither is ever empty for a plain
    // property.
    EXPECT_EQ(Docs->ParentName(), "Documents");
    EXPECT_EQ(Docs->ChildName(), "Documents");
    EXPECT_TRUE(Docs->isNoPersistent());
    ASSERT_EQ(Docs->RoleInstanceCount(), 2);
    TxmlRoleInstance* R1 = Docs->getRoleInstances(0);
    TxmlRoleInstance* R2 = Docs->getRoleInstances(1);
    ASSERT_NE(R1, nullptr);
    ASSERT_NE(R2, nullptr);
    EXPECT_EQ(R1->OID(), "o1");
    ASSERT_NE(R1->Instance(), nullptr);
    EXPECT_EQ(R1->Instance()->aClassName(), "TFacture");
    // A role instance may carry an oid and no instance element; callers have to check for null.
    EXPECT_EQ(R2->Instance(), nullptr);
    EXPECT_EQ(Docs->getRoleInstances(2), nullptr);
}

TEST(ProxyInstances, CopyingAReplyMakesTheTargetsClasses)
{
    TxmlDocument Reply(nullptr);
    LoadfromString(Reply, InstancesReply);
    TxmlInstances Doc(nullptr);
    // The source holds generic elements. The copy must create its elements through the target
    // document, or getInstances would find no TxmlInstance and return null.
    CopyReplyDocument(Reply, Doc);
    ASSERT_NE(Doc.getInstances(0), nullptr);
    EXPECT_EQ(Doc.getInstances(0)->Caption(), "Dupont & Fils");
}

TEST(ProxyInstances, SessionsAndClassesAreGroupedAndSorted)
{
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, "<instances>"
                        "<instance Key=\"1\" sessionid=\"s2\" ClassName=\"TFacture\"/>"
                        "<instance Key=\"2\" sessionid=\"S1\" ClassName=\"tclient\"/>"
                        "<instance Key=\"3\" sessionid=\"s2\" ClassName=\"TClient\"/>"
                        "<instance Key=\"4\" sessionid=\"S1\" ClassName=\"TAdresse\"/>"
                        "<instance Key=\"5\" sessionid=\"s2\" ClassName=\"TClient\"/>"
                        "</instances>");
    const auto Sessions = GroupInstancesBySession(Doc);
    ASSERT_EQ(Sessions.size(), 2u);
    auto Keys = [](const TInstanceSession& S) {
        std::string R;
        for (TxmlInstance* I : S.Instances)
            R += I->InstanceKey();
        return R;
    };
    // Sessions come out ordered by their id, although s2 is met first in the reply.
    EXPECT_EQ(Sessions[0].SessionID, "S1");
    // Within a session the class name decides: TAdresse (key 4) goes before tclient (key 2).
    EXPECT_EQ(Keys(Sessions[0]), "42");
    EXPECT_EQ(Sessions[1].SessionID, "s2");
    // Both TClient entries precede TFacture, and being equal they keep the reply's order, 3 before
    // 5.
    EXPECT_EQ(Keys(Sessions[1]), "351");
}

TEST(ProxyInstances, ChildPropertiesFollowTheOthersWhateverTheirPicture)
{
    TxmlDocument Reply(nullptr);
    LoadfromString(Reply, "<properties>"
                          "<property Name=\"Adresse\" ImageIndex=\"5\"/>"
                          "<property Name=\"Adresse:Ville\" ImageIndex=\"2\" isChild=\"1\"/>"
                          "<property Name=\"Solde\" ImageIndex=\"3\"/>"
                          "<property Name=\"libellé\" ImageIndex=\"2\"/>"
                          "<property Name=\"oidSociete\" ImageIndex=\"1\" isRefOID=\"1\"/>"
                          "<property Name=\"FrameworkVersion\" ImageIndex=\"1\" isFramework=\"1\"/>"
                          "<property Name=\"Code\" ImageIndex=\"12\"/>"
                          "</properties>");
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, "<instances><instance Key=\"k\"/></instances>");
    TxmlInstance* Item = Doc.getInstances(0);
    ASSERT_NE(Item, nullptr);
    Item->ReadProperties(Reply);
    std::string Names;
    for (TxmlPropertyInfo* P : PropertiesToShow(*Item))
        Names += P->Name() + ";";
    // The order is that of ImageIndex taken as a number: 2, 3, 5, 12. Adresse:Ville has picture 2
    // as well, but as a child it goes last. The properties flagged isRefOID and isFramework are
    // left out.
    EXPECT_EQ(Names, "libellé;Solde;Adresse;Code;Adresse:Ville;");
}

TEST(ProxyInstances, InstanceText)
{
    TxmlInstances Doc(nullptr);
    LoadfromString(Doc, InstancesReply);
    // The id is shown in hexadecimal, followed by the reference count.
    EXPECT_EQ(InstanceNodeText(*Doc.getInstances(0)), "(1A01:3) TClient.{6B1E0A52-0001} (Dupont & Fils)");
    // A short id is padded with blanks to four places, and a missing oid or caption leaves its
    // punctuation standing.
    EXPECT_EQ(InstanceNodeText(*Doc.getInstances(1)), "(   0:0) TFacture. ()");
}

TEST(ProxyInstances, PropertiesLoadFromTheServerAndAFailedLoadIsRaised)
{
    StandIn().Reset();
    TSettingsScope Settings;
    TXMLRPCHttpRequest Caller;
    const std::string SessionURL = LogInAsAdmin(Caller);
    ASSERT_FALSE(SessionURL.empty());

    // The login used the same request object, so it is emptied before another call is built on it.
    Caller.Clear();
    Caller.Request()->SetMethodCall("trace.instances");
    Caller.Request()->Params()->AddStruct()->AddString("sessionid", "");
    Caller.XMLCall(SessionURL);
    TxmlInstances Doc(nullptr);
    // Item points into this copy, which stays as it is while Caller goes on to make further calls.
    CopyReplyDocument(*Caller.XMLResponse(), Doc);
    ASSERT_GT(Doc.InstanceCount(), 0);
    TxmlInstance* Item = Doc.getInstances(0);
    ASSERT_NE(Item, nullptr);

    // Taken after the login and the listing, so that the one entry more is the property load
    // alone.
    const std::size_t Before = StandIn().Log().size();
    Item->LoadProperties(Caller, SessionURL);
    const nlohmann::json Log = StandIn().Log();
    ASSERT_EQ(Log.size(), Before + 1);
    EXPECT_EQ(Log.back()["method"], "trace.instanceproperties");
    // Compared as text, so the blank before the colon is part of what is expected.
    EXPECT_EQ(Log.back()["body"], "{\"Key\" : \"" + Item->InstanceKey() + "\"}");
    std::string Names;
    for (TxmlPropertyInfo* P : PropertiesToShow(*Item))
        Names += P->Name() + ";";
    EXPECT_NE(Names.find("Adresse:Ville;"), std::string::npos);
    EXPECT_EQ(Names.find("FrameworkVersion"), std::string::npos);

    // A failed load is told, not shown as an instance without properties.
    StandIn().Inject({{"kind", "malformed"}});
    EXPECT_THROW(Item->LoadProperties(Caller, SessionURL), Exception);
    // The properties of the earlier, successful load are gone too: a failure leaves none behind,
    // not stale ones.
    EXPECT_EQ(Item->PropertyInfoCount(), 0);
    // The request is emptied even when the load raises, so nothing of the failed call leaks into
    // the next one made with Caller.
    EXPECT_EQ(Caller.Request()->MethodCall(), "");
    Item->LoadProperties(Caller, SessionURL);
    EXPECT_GT(Item->PropertyInfoCount(), 0);
}
