/*
 * Exercises an XML document whose elements are tree nodes, with their expanded and visible state
 * kept in attributes of those names. Node indexes and counts leave the root out: node 0 of a
 * document is the root's first child. The tests take plain node pointers from a document and must
 * keep that document alive while they use them. The last test checks the visible walk against a
 * simple filter on random trees.
 */
#include "xmltree.h"

#include "monitortest.h"

#include "xmldocstore.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::unique_ptr<TXmlTreeDocument> TreeOf(std::string_view Text)
{
    auto Doc = std::make_unique<TXmlTreeDocument>(nullptr);
    LoadfromString(*Doc, Text);
    return Doc;
}

// Collects the names met by following Step until it gives null, so one helper serves both walks; a
// null start gives an empty list.
std::vector<std::string> Names(TXmlTreeNode* From, TXmlTreeNode* (TXmlTreeNode::*Step)() const)
{
    std::vector<std::string> Result;
    for (TXmlTreeNode* N = From; N; N = (N->*Step)())
        Result.push_back(N->ItemName());
    return Result;
}

} // namespace

TEST(XmlTreeDocument, EveryElementIsATreeNodeAndTheRootIsShown)
{
    auto Doc = TreeOf("<r><a><a1/></a><b/></r>");
    TXmlTreeNode* Root = Doc->Root();
    ASSERT_NE(Root, nullptr);
    // The text sets neither attribute, so both values come from the document itself.
    EXPECT_EQ(Root->GetAttribute("expanded", ""), "1");
    EXPECT_EQ(Root->GetAttribute("visible", ""), "1");
    EXPECT_EQ(Doc->NodeCount(), 2);
    EXPECT_EQ(Doc->getNode(1)->ItemName(), "b");
    // Checks a grandchild of the root, so that the node class holds below the first level too.
    EXPECT_NE(dynamic_cast<TXmlTreeNode*>(Doc->getNode(0)->getNode(0)), nullptr);

    TXmlTreeDocument Empty(nullptr);
    EXPECT_EQ(Empty.Root(), nullptr);
    EXPECT_EQ(Empty.NodeCount(), 0);
    EXPECT_EQ(Empty.GetFirstVisibleNode(), nullptr);
}

TEST(XmlTreeNode, StateLivesInAttributes)
{
    auto Doc = TreeOf(R"(<r><a expanded="1"><a1/><a2 visible="0"/></a><b><b1/></b><c visible="0"/></r>)");
    TXmlTreeNode* A = Doc->getNode(0);
    TXmlTreeNode* B = Doc->getNode(1);
    TXmlTreeNode* C = Doc->getNode(2);
    EXPECT_TRUE(A->Expanded());
    EXPECT_FALSE(B->Expanded());       // absent
    EXPECT_TRUE(A->getNode(0)->Visible());
    EXPECT_FALSE(A->getNode(1)->Visible());
    EXPECT_FALSE(B->getNode(0)->Visible());  // parent collapsed
    EXPECT_FALSE(C->Visible());
    // A node is visible if it is not hidden itself and its parent is both visible and expanded.
    // Expanding b therefore shows b1, and hiding b takes b1 away again although b stays expanded.
    B->SetExpanded(true);
    EXPECT_EQ(B->GetAttribute("expanded", ""), "1");
    EXPECT_TRUE(B->getNode(0)->Visible());
    B->SetVisible(false);
    EXPECT_EQ(B->GetAttribute("visible", ""), "0");
    EXPECT_FALSE(B->getNode(0)->Visible());  // parent hidden

    EXPECT_EQ(A->GetParentNode(), Doc->Root());
    EXPECT_EQ(A->GetParentNodeNoRoot(), nullptr);
    EXPECT_EQ(A->getNode(0)->GetParentNodeNoRoot(), A);
    EXPECT_EQ(Doc->Root()->GetParentNode(), nullptr);
    EXPECT_EQ(A->NodeCount(), 2);
    EXPECT_TRUE(A->HasChilds());
    EXPECT_FALSE(C->HasChilds());
    EXPECT_EQ(C->GetNextSibling(), nullptr);
    EXPECT_EQ(A->GetNodeValue("expanded"), "1");
    EXPECT_EQ(A->GetNodeValue("missing"), "");
}

TEST(XmlTreeNode, WalksInPreOrderAndOverVisibleNodes)
{
    auto Doc = TreeOf(R"(<r><a expanded="1"><a1><a11/></a1><a2/></a><b><b1/></b><c/></r>)");
    // The full walk ignores state. The visible one drops a11 and b1, whose parents a1 and b are
    // collapsed, and goes on with the next sibling.
    EXPECT_EQ(Names(Doc->getNode(0), &TXmlTreeNode::GetNext),
              (std::vector<std::string>{"a", "a1", "a11", "a2", "b", "b1", "c"}));
    EXPECT_EQ(Names(Doc->GetFirstVisibleNode(), &TXmlTreeNode::GetNextVisible),
              (std::vector<std::string>{"a", "a1", "a2", "b", "c"}));
}

// The skipping walk lists exactly the nodes that testing every node of the
// pre-order walk would.
TEST(XmlTreeNode, NextVisibleMatchesFilteringThePreOrderWalk)
{
    // A fixed seed gives the same 50 trees on each run, so a failing round can be repeated.
    std::mt19937 Random(7);
    for (int Round = 0; Round < 50; ++Round) {
        SCOPED_TRACE(Round);
        TXmlTreeDocument Doc(nullptr);
        auto* Root = new TXmlTreeNode(&Doc, "r");
        std::vector<TXmlTreeNode*> Nodes{Root};
        for (int I = 0; I < 60; ++I) {
            // Any node so far can become the parent, so shapes range from flat to deep. About half
            // the nodes are expanded and one in six hidden; the root's state is left alone.
            TXmlTreeNode* Parent = Nodes[Random() % Nodes.size()];
            auto* Node = new TXmlTreeNode(Parent, "n" + std::to_string(I));
            if (Random() % 2)
                Node->SetExpanded(true);
            if (Random() % 6 == 0)
                Node->SetVisible(false);
            Nodes.push_back(Node);
        }
        std::vector<TXmlTreeNode*> Expected;
        for (TXmlTreeNode* N = Doc.getNode(0); N; N = N->GetNext())
            if (N->Visible())
                Expected.push_back(N);
        std::vector<TXmlTreeNode*> Walked;
        for (TXmlTreeNode* N = Doc.GetFirstVisibleNode(); N; N = N->GetNextVisible())
            Walked.push_back(N);
        // Compares pointers, so both the choice of nodes and their order must agree.
        EXPECT_EQ(Walked, Expected);
    }
}
