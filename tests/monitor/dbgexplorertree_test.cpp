#include "dbgexplorertree.h"

#include "apptest.h"
#include "monitortest.h"
#include "xmlhttpcaller.h"

#include "guitest.h"
#include "stdctrls.h"

#include <gtest/gtest.h>

namespace {

class Explorer : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the login so that the log and any injected failure of an earlier test are
        // gone.
        StandIn().Reset();
        Url = LogInAsAdmin(Caller);
        // A fatal failure here leaves SetUp, and the test body is then not run, so no test meets a
        // null Tree.
        ASSERT_FALSE(Url.empty());
        Tree = std::make_unique<TExplorerTreeView>(nullptr);
        Tree->OnError = TExplorerErrorEvent(this, &Explorer::Error);
    }
    // The tree is destroyed while the caller it was given still exists.
    void TearDown() override { Tree.reset(); }
    // The ";" is added even after an empty message, so an empty Errors means that no error event
    // came.
    void Error(TObject*, const std::string& Message) { Errors += Message + ";"; }

    // Writes one line per node, two blanks per level: siblings by the loop, children by recursion.
    // A null Node gives an empty string, so an empty tree can be dumped too.
    static std::string Dump(TdbTreeNode* Node, int Depth)
    {
        std::string R;
        for (; Node; Node = Node->GetNextSibling()) {
            R += std::string(static_cast<std::size_t>(Depth) * 2, ' ') + Node->Text() + "\n";
            if (Node->Count() > 0)
                R += Dump(Node->GetFirstChild(), Depth + 1);
        }
        return R;
    }

    // The first instance node of the tree.
    TInstanceTreeNode* FirstInstance()
    {
        // Goes down session, class, instance. Null comes back if a level is missing, and also if
        // the node found is of another class, since dynamic_cast then yields null; callers assert
        // on it.
        TdbTreeNode* Session = Tree->Items().GetFirstNode();
        if (!Session || !Session->GetFirstChild())
            return nullptr;
        return dynamic_cast<TInstanceTreeNode*>(Session->GetFirstChild()->GetFirstChild());
    }
    int CallsOf(std::string_view Method)
    {
        int N = 0;
        // Counts over the whole log since SetUp; each comparison adds 0 or 1.
        for (const auto& E : StandIn().Log())
            N += E["method"] == Method;
        return N;
    }

    TSettingsScope Settings;
    TXMLRPCHttpRequest Caller;
    std::string Url;
    std::string Errors;
    std::unique_ptr<TExplorerTreeView> Tree;
};

} // namespace

TEST_F(Explorer, BuildsSortedSessionsClassesAndInstances)
{
    Tree->Refresh(&Caller, Url, "");
    EXPECT_EQ(Errors, "");
    const std::string Text = Dump(Tree->Items().GetFirstNode(), 0);
    // Only the part before the second session is compared. It shows the sorting, TClient before
    // TFacture, and the number after a class name matching the instances below it: (2) is followed
    // by two lines.
    EXPECT_EQ(Text.substr(0, Text.find("martin:")),
              "dupont:1001-7F3A2C10B84E4D1A9C5E6F7081920A3B\n"
              "  TClient (2)\n"
              "    (1A01:3) TClient.{6B1E0A52-0001} (Dupont & Fils)\n"
              "    (1A02:2) TClient.{6B1E0A52-0002} (Soci\u00e9t\u00e9 G\u00e9n\u00e9rale d'\u00c9clairage)\n"
              "  TFacture (1)\n"
              "    (1A03:1) TFacture.{6B1E0A52-0003} (Facture n\u00b000042 \u00ab \u00e0 relancer \u00bb)\n");
    TdbTreeNode* Session = Tree->Items().GetFirstNode();
    EXPECT_EQ(Session->ImageIndex(), 54);
    EXPECT_EQ(Session->SelectedIndex(), 55);
    EXPECT_EQ(Session->GetFirstChild()->ImageIndex(), 10);
    TInstanceTreeNode* First = FirstInstance();
    ASSERT_NE(First, nullptr);
    EXPECT_EQ(First->ImageIndex(), 13);
    // The expander is there although no property has been asked for yet; it is what lets the user
    // start the loading.
    EXPECT_TRUE(First->HasChildren());
    // Without "oid" red.
    TdbTreeNode* Martin = Session->GetNextSibling();
    ASSERT_NE(Martin, nullptr);
    EXPECT_EQ(Martin->GetFirstChild()->GetFirstChild()->Color(), clRed);
    // One request fills all three levels. With no filter, the session id is still sent, as an
    // empty string.
    EXPECT_EQ(CallsOf("trace.instances"), 1);
    EXPECT_EQ(StandIn().Log().back()["body"], "{\"sessionid\" : \"\"}");
}

TEST_F(Explorer, TheSessionFilterIsSent)
{
    Tree->Refresh(&Caller, Url, "1002-0C1D2E3F405162738495A6B7C8D9EAFB");
    EXPECT_EQ(StandIn().Log().back()["body"], "{\"sessionid\" : \"1002-0C1D2E3F405162738495A6B7C8D9EAFB\"}");
    ASSERT_NE(Tree->Items().GetFirstNode(), nullptr);
    EXPECT_EQ(Tree->Items().GetFirstNode()->Text(), "martin:1002-0C1D2E3F405162738495A6B7C8D9EAFB");
    EXPECT_EQ(Tree->Items().GetFirstNode()->GetNextSibling(), nullptr);
}

TEST_F(Explorer, ExpandingLoadsThePropertiesOnce)
{
    Tree->Refresh(&Caller, Url, "");
    TInstanceTreeNode* First = FirstInstance();
    ASSERT_NE(First, nullptr);
    First->SetExpanded(true);
    // Closing and opening again must reuse the nodes already made, hence the single call counted
    // below.
    First->SetExpanded(false);
    First->SetExpanded(true);
    EXPECT_EQ(CallsOf("trace.instanceproperties"), 1);
    EXPECT_TRUE(First->ExpandDone());
    // By picture then name, the child properties under their parent whatever
    // their picture, framework and reference-OID ones left out.
    EXPECT_EQ(Dump(First->GetFirstChild(), 0),
              "Libell\u00e9 = Dupont & Fils\n"
              "Solde = 1 234,50\n"
              "SoldeCalcul\u00e9 = 1 234,50 \u20ac\n"
              "Adresse = (TAdresse)\n"
              "  CodePostal = 75008\n"
              "  Ville = Paris\n"
              "Documents = 2 \u00e9l\u00e9ments\n"
              "  (1A02:2) TClient.{6B1E0A52-0002} (Soci\u00e9t\u00e9 G\u00e9n\u00e9rale d'\u00c9clairage)\n"
              "  {6B1E0A52-9999}\n");
    // Item counts direct children only, in the order dumped above: 2 is the computed balance, 3
    // the address and 4 the documents.
    TdbTreeNode* NotPersistent = First->Item(2);
    EXPECT_EQ(NotPersistent->Color(), RGB(128, 128, 128));
    EXPECT_EQ(First->Item(3)->GetFirstChild()->ImageIndex(), 2);
    TdbTreeNode* Documents = First->Item(4);
    EXPECT_TRUE(Documents->HasChildren());
    EXPECT_NE(dynamic_cast<TInstanceTreeNode*>(Documents->Item(0)), nullptr);
    // The second document is known by its oid alone, so it gets the simpler node class and no
    // expander, while the first has the full instance data.
    EXPECT_NE(dynamic_cast<TRoleInstanceTreeNode*>(Documents->Item(1)), nullptr);
    EXPECT_FALSE(Documents->Item(1)->HasChildren());
}

TEST_F(Explorer, FailuresAreToldAndTheNextRefreshWorks)
{
    Tree->Refresh(&Caller, Url, "");
    TInstanceTreeNode* First = FirstInstance();
    ASSERT_NE(First, nullptr);
    // The failure hits one call only: the expansion right after it fails and the one after that
    // succeeds.
    StandIn().Inject({{"kind", "malformed"}});
    First->SetExpanded(true);
    EXPECT_NE(Errors, "");
    // A failed expansion keeps the expander and asks again the next time.
    EXPECT_EQ(First->Count(), 0);
    EXPECT_TRUE(First->HasChildren());
    EXPECT_FALSE(First->ExpandDone());
    Errors.clear();
    First->SetExpanded(true);
    EXPECT_EQ(Errors, "");
    // Five direct children: Libellé, Solde, SoldeCalculé, Adresse and Documents. Those nested
    // below the last two are not counted.
    EXPECT_EQ(First->Count(), 5);
    // The failed request and its repetition; success on the second try comes from asking again,
    // not from a kept reply.
    EXPECT_EQ(CallsOf("trace.instanceproperties"), 2);

    Errors.clear();
    // A closed kept-alive connection is sent again by the transfer, so the
    // refresh fails on an error page.
    StandIn().Inject({{"kind", "http-status"}, {"status", 500}, {"body", "panne"}});
    Tree->Refresh(&Caller, Url, "");
    EXPECT_NE(Errors, "");
    Errors.clear();
    Tree->Refresh(&Caller, Url, "");
    EXPECT_EQ(Errors, "");
    EXPECT_NE(FirstInstance(), nullptr);
}

// A reply read part-way (an embedded instance whose count is no number)
// leaves no node pointing into it: the next expansion reads a new reply and
// shows each property once.
TEST_F(Explorer, AnExpansionThatFailsPartWayLeavesNothingBehind)
{
    Tree->Refresh(&Caller, Url, "");
    TInstanceTreeNode* First = FirstInstance();
    ASSERT_NE(First, nullptr);
    // Adresse comes first and is valid, and the empty RefCount sits deep in the second property.
    // The failure thus strikes after part of the reply has been taken in, which a malformed reply
    // would not bring about.
    StandIn().Inject({{"method", "trace.instanceproperties"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<properties>"
                               "<property Name=\"Adresse\" Value=\"(TAdresse)\" ImageIndex=\"5\"/>"
                               "<property Name=\"Documents\" Value=\"1\" ImageIndex=\"7\"><roleinstances>"
                               "<roleinstance oid=\"{1}\"><instance Key=\"k\" Id=\"1\" RefCount=\"\" "
                               "ClassName=\"TClient\" oid=\"{1}\"/></roleinstance>"
                               "</roleinstances></property></properties>"}});
    First->SetExpanded(true);
    EXPECT_NE(Errors, "");
    // The node must look as it did before the attempt: no children, collapsed, expander still
    // shown.
    EXPECT_EQ(First->Count(), 0);
    EXPECT_TRUE(First->HasChildren());
    EXPECT_FALSE(First->Expanded());

    Errors.clear();
    First->SetExpanded(true);
    EXPECT_EQ(Errors, "");
    EXPECT_TRUE(First->ExpandDone());
    const std::string Text = Dump(First->GetFirstChild(), 0);
    // First and last occurrence being the same means no duplicate. The leading line end ties the
    // match to a top-level line, as nested ones are indented. Absent text would pass as well,
    // which the count of 5 below excludes.
    EXPECT_EQ(Text.find("\nAdresse ="), Text.rfind("\nAdresse ="));
    EXPECT_EQ(Text.find("\nDocuments ="), Text.rfind("\nDocuments ="));
    EXPECT_EQ(First->Count(), 5);
}

TEST_F(Explorer, TransactionsArePurpleAndExpandingUsesTheNewCaller)
{
    Tree->Refresh(&Caller, Url, "");
    TInstanceTreeNode* First = FirstInstance();
    ASSERT_NE(First, nullptr);
    auto* Second = dynamic_cast<TInstanceTreeNode*>(First->GetNextSibling());
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First->Color(), clPurple);
    EXPECT_EQ(Second->Color(), clPurple);
    // Taken right after Refresh, so this is the session id under which the first caller sent its
    // request.
    const std::string FirstSid = StandIn().Log().back()["sid"].dump();

    // A second login makes a new caller; the console hands it to its tree.
    TXMLRPCHttpRequest Other;
    ASSERT_FALSE(LogInAsAdmin(Other).empty());
    Tree->SetHTMLRequest(&Other);
    // The tree was filled through Caller; the expansion has to use the caller set since, which the
    // session id in the log shows.
    Second->SetExpanded(true);
    const auto Last = StandIn().Log().back();
    EXPECT_EQ(Last["method"], "trace.instanceproperties");
    EXPECT_NE(Last["sid"].dump(), FirstSid);
    // A null id would also differ from the first one, so it is excluded separately; dump writes it
    // as the text null.
    EXPECT_NE(Last["sid"].dump(), "null");
    EXPECT_GT(Second->Count(), 0);
    // Other is a local and ends with this body, before TearDown destroys the tree. Handing Caller
    // back keeps the tree from holding a pointer to a dead object.
    Tree->SetHTMLRequest(&Caller);
}
