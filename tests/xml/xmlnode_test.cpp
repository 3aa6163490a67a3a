#include "xmlnode.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "stackguard.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct TEvent
{
    TObject* Sender;
    int Event, Action;
    TObject* Object;
    bool operator==(const TEvent&) const = default;
};

// Records what a handler list delivers to it.
class TRecorder : public TObject
{
public:
    void OnEvent(TObject* Sender, int iEvent, int iAction, TObject* iObject)
    {
        Events.push_back({Sender, iEvent, iAction, iObject});
    }
    TxmlEventHandler Handler() { return TxmlEventHandler(this, &TRecorder::OnEvent); }
    std::vector<TEvent> Events;
};

// A handler that removes itself, and adds another, when first called.
class TSelfRemover : public TObject
{
public:
    explicit TSelfRemover(TxmlEventHandlerList& AList) : List(AList) {}
    void OnEvent(TObject*, int, int, TObject*)
    {
        ++Calls;
        List.Remove(TxmlEventHandler(this, &TSelfRemover::OnEvent));
        List.Add(Late.Handler());
    }
    TxmlEventHandlerList& List;
    TRecorder Late;
    int Calls = 0;
};

TEST(XmlNode, QualifiedNameHelpers)
{
    EXPECT_EQ(ExtractLocalName("a:b:c"), "b:c");
    EXPECT_EQ(ExtractLocalName("abc"), "abc");
    EXPECT_EQ(ExtractNameSpaceID("a:b:c"), "a");
    EXPECT_EQ(ExtractNameSpaceID("abc"), "");
    EXPECT_EQ(BuildExtendedName("", "item"), "item");
    EXPECT_EQ(BuildExtendedName("urn:x", "item"), "urn:x/item");
}

TEST(XmlNode, SameLocalNameIgnoresPrefixAndAsciiCase)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "p:Item"));
    EXPECT_TRUE(Item->SameLocalName("q:iTEM"));
    EXPECT_TRUE(Item->SameLocalName("item"));
    EXPECT_FALSE(Item->SameLocalName("q:items"));
}

TEST(XmlNode, NodeTypeOfABareNodeRaises)
{
    TxmlPtr<TxmlBase> Node(new TxmlBase(nullptr));
    try {
        Node->GetNodeType();
        FAIL() << "no exception";
    }
    catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "xNodeType not defined");
    }
}

TEST(XmlNode, DirtyPropagatesUpAndIsClearedDown)
{
    TRecorder OnRoot, OnLeaf, OnOther;  // outlive the nodes
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Mid = new TxmlItem(Root, "mid");
    auto* Leaf = new TxmlItem(Mid, "leaf");
    auto* Other = new TxmlItem(Root, "other");
    Doc->SetDirty(false);
    for (TxmlBase* N : std::initializer_list<TxmlBase*>{Doc.get(), Root, Mid, Leaf, Other})
        N->SetDirty(false);

    Root->GetNotifyList()->Add(OnRoot.Handler());
    Leaf->GetNotifyList()->Add(OnLeaf.Handler());
    Other->GetNotifyList()->Add(OnOther.Handler());

    Leaf->SetDirty(true);
    EXPECT_TRUE(Leaf->Dirty());
    EXPECT_TRUE(Mid->Dirty());
    EXPECT_TRUE(Root->Dirty());
    EXPECT_TRUE(Doc->Dirty());
    EXPECT_FALSE(Other->Dirty());
    EXPECT_EQ(OnLeaf.Events, (std::vector<TEvent>{{Leaf, 0, 0, nullptr}}));
    EXPECT_EQ(OnRoot.Events, (std::vector<TEvent>{{Root, 0, 0, nullptr}}));

    OnRoot.Events.clear();
    OnLeaf.Events.clear();
    Doc->SetDirty(false);
    for (TxmlBase* N : std::initializer_list<TxmlBase*>{Doc.get(), Root, Mid, Leaf, Other})
        EXPECT_FALSE(N->Dirty());
    // Only nodes whose flag changed say so, once each.
    EXPECT_EQ(OnLeaf.Events, (std::vector<TEvent>{{Leaf, 0, 1, nullptr}}));
    EXPECT_EQ(OnRoot.Events, (std::vector<TEvent>{{Root, 0, 1, nullptr}}));
    EXPECT_TRUE(OnOther.Events.empty());
}

TEST(XmlNode, ChangesReachTheElementAndMarkItsAncestors)
{
    TRecorder Rec;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Item = new TxmlItem(Root, "item");
    TxmlAttribute* Att = Item->AddAttribute("a", "1");
    Doc->SetDirty(false);
    Item->GetNotifyList()->Add(Rec.Handler());

    Att->SetValue("1");  // the same value: no change
    EXPECT_TRUE(Rec.Events.empty());
    EXPECT_FALSE(Doc->Dirty());

    Att->SetValue("2");
    EXPECT_TRUE(Item->Dirty());
    EXPECT_TRUE(Doc->Dirty());
    EXPECT_FALSE(Att->Dirty());  // leaves keep no flag of their own
    ASSERT_EQ(Rec.Events.size(), 2u);
    EXPECT_EQ(Rec.Events[0], (TEvent{Item, 0, 0, nullptr}));  // the flag
    EXPECT_EQ(Rec.Events[1], (TEvent{Item, 4, 0, nullptr}));  // the change

    Rec.Events.clear();
    TxmlText* Text = Item->AddText("x");
    TxmlBase* Removed = Text;
    Text->Free();
    EXPECT_EQ(Rec.Events, (std::vector<TEvent>{{Item, 0, 2, Text}, {Item, 0, 0, nullptr}, {Item, 0, 3, Removed}}));
}

// What is worked out from a tree holds while the tree generation stands
// still: every kind of change, updating or not, on this thread or another,
// moves it past the count read before it, and reading moves nothing.
TEST(XmlNode, EveryChangeAfterAReadMovesTheTreeGeneration)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Item = new TxmlItem(Root, "item");
    TxmlAttribute* Att = Item->AddAttribute("a", "1");
    TxmlText* Text = Item->AddText("x");
    const std::vector<std::pair<const char*, std::function<void()>>> Changes = {
        {"rename", [&] { Item->SetQName("renamed"); }},
        {"attribute value", [&] { Att->SetValue("2"); }},
        {"text", [&] { Text->SetText("y"); }},
        {"insertion", [&] { new TxmlItem(Item, "child"); }},
        {"removal", [&] { Item->Items(0)->Free(); }},
        {"insertion while updating",
         [&] {
             Root->NotifyBeginUpdate();
             new TxmlItem(Item, "late");
             Root->NotifyEndUpdate();
         }},
        {"a tree built on another thread",
         [] {
             std::thread([] {
                 TxmlPtr<TxmlDocument> Other(new TxmlDocument(nullptr));
                 new TxmlItem(Other.get(), "other");
             }).join();
         }},
        {"a load", [&] { LoadfromString(*Doc, "<r><s a='1'>t</s></r>"); }},
    };
    for (const auto& [Name, Change] : Changes) {
        SCOPED_TRACE(Name);
        const std::uint64_t Before = TxmlBase::TreeGeneration();
        EXPECT_EQ(TxmlBase::TreeGeneration(), Before);
        Change();
        const std::uint64_t After = TxmlBase::TreeGeneration();
        EXPECT_NE(After, Before);
        EXPECT_EQ(TxmlBase::TreeGeneration(), After);
    }
}

TEST(XmlNode, NothingIsReportedWhileAnAncestorIsUpdating)
{
    TRecorder Rec;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Item = new TxmlItem(Root, "item");
    Doc->SetDirty(false);
    Item->GetNotifyList()->Add(Rec.Handler());

    Root->NotifyBeginUpdate();
    EXPECT_TRUE(Item->isUpdating());
    Item->AddAttribute("a", "1");
    Item->SetText("hello");
    new TxmlItem(Item, "child");
    EXPECT_TRUE(Rec.Events.empty());
    EXPECT_FALSE(Item->Dirty());
    EXPECT_FALSE(Doc->Dirty());
    Root->NotifyEndUpdate();
    EXPECT_FALSE(Item->isUpdating());

    // The list's own update bracket silences delivery, not the marking.
    Item->GetNotifyList()->BeginUpdate();
    Item->AddAttribute("b", "2");
    EXPECT_TRUE(Rec.Events.empty());
    EXPECT_TRUE(Item->Dirty());
    Item->GetNotifyList()->EndUpdate();
    Item->AddAttribute("c", "3");
    EXPECT_FALSE(Rec.Events.empty());
}

TEST(XmlEventHandlerList, AddsOnceAndRemovesByObjectAndFunction)
{
    TxmlEventHandlerList List;
    TRecorder A, B;
    EXPECT_EQ(List.Add(A.Handler()), 0);
    EXPECT_EQ(List.Add(B.Handler()), 1);
    EXPECT_EQ(List.Add(A.Handler()), 0);
    EXPECT_EQ(List.Add(TxmlEventHandler()), -1);
    EXPECT_EQ(List.IndexOf(B.Handler()), 1);
    List.Remove(TxmlEventHandler());  // not listed: ignored
    List.Notify(nullptr, 1, 2, nullptr);
    EXPECT_EQ(A.Events.size(), 1u);
    EXPECT_EQ(B.Events.size(), 1u);
    List.Clear(&A);
    EXPECT_EQ(List.IndexOf(A.Handler()), -1);
    EXPECT_EQ(List.Count(), 1);
}

TEST(XmlEventHandlerList, HandlerRemovingItselfDuringDelivery)
{
    TxmlEventHandlerList List;
    TRecorder Before, After;
    TSelfRemover Remover(List);
    List.Add(After.Handler());  // delivered last (the list runs backwards)
    List.Add(TxmlEventHandler(&Remover, &TSelfRemover::OnEvent));
    List.Add(Before.Handler());

    List.Notify(nullptr, 7, 0, nullptr);
    EXPECT_EQ(Remover.Calls, 1);
    EXPECT_EQ(Before.Events.size(), 1u);
    EXPECT_EQ(After.Events.size(), 1u);
    EXPECT_TRUE(Remover.Late.Events.empty());  // added during the delivery
    EXPECT_EQ(List.IndexOf(TxmlEventHandler(&Remover, &TSelfRemover::OnEvent)), -1);

    List.Notify(nullptr, 8, 0, nullptr);
    EXPECT_EQ(Remover.Calls, 1);
    EXPECT_EQ(Remover.Late.Events.size(), 1u);
    EXPECT_EQ(Before.Events.size(), 2u);
    EXPECT_EQ(After.Events.size(), 2u);
}

// Clearing an object's handlers from inside a delivery must not shift the
// entries that the delivery has still to reach.
class TClearer : public TObject
{
public:
    TClearer(TxmlEventHandlerList& AList, const void* AVictim) : List(AList), Victim(AVictim) {}
    void OnEvent(TObject*, int, int, TObject*) { List.Clear(Victim); }
    TxmlEventHandlerList& List;
    const void* Victim;
};

TEST(XmlEventHandlerList, ClearDuringDeliveryOnlyMarks)
{
    TxmlEventHandlerList List;
    TRecorder First, Victim, Last;
    TClearer Clearer(List, &Victim);
    List.Add(First.Handler());
    List.Add(Victim.Handler());
    List.Add(TxmlEventHandler(&Clearer, &TClearer::OnEvent));
    List.Add(Last.Handler());
    List.Notify(nullptr, 1, 0, nullptr);
    EXPECT_EQ(Last.Events.size(), 1u);
    EXPECT_TRUE(Victim.Events.empty());
    EXPECT_EQ(First.Events.size(), 1u);
    EXPECT_EQ(List.Count(), 3);
}

TEST(XmlNode, DestroyingAnElementTellsItsHandlers)
{
    TRecorder Rec;
    auto* Item = new TxmlItem(nullptr, "x");
    Item->NotifyBeginUpdate();  // even while updating
    Item->GetNotifyList()->Add(Rec.Handler());
    Item->Free();
    ASSERT_EQ(Rec.Events.size(), 1u);
    EXPECT_EQ(Rec.Events[0].Event, 2);
}

// ---------------------------------------------------------------- lifetime

TEST(XmlNodeLifetime, AReferencedNodeOutlivesItsDocumentDetached)
{
    auto* Doc = new TxmlDocument(nullptr);
    auto* Root = new TxmlItem(Doc, "root");
    auto* Item = new TxmlItem(Root, "item");
    new TxmlItem(Item, "child");
    Item->AddText("text");
    TIntfPtr<IxNode> Held(Item);
    TIntfPtr<IxNode> Doc2(Doc);  // a reference to the document too
    EXPECT_EQ(Item->RefCount(), 2);

    Doc2.Reset();
    Doc->Free();  // the document and root go; the held element stays whole
    EXPECT_EQ(Held->GetNodeObject(), Item);
    EXPECT_EQ(Item->Owner(), nullptr);
    EXPECT_EQ(Held->GetParentNode(), nullptr);
    EXPECT_EQ(Item->GetDocument(), nullptr);
    EXPECT_EQ(Held->GetNodeCount(), 2);
    EXPECT_EQ(Held->GetAsString(), "text");
    EXPECT_EQ(Item->RefCount(), 1);
    Held.Reset();  // frees it with its subtree (AddressSanitizer checks)
}

TEST(XmlNodeLifetime, RemovingAReferencedChildDetachesIt)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    auto* A = new TxmlItem(Root.get(), "a");
    new TxmlItem(Root.get(), "b");
    TIntfPtr<IxNode> Held(A);
    Root->ClearItems();
    EXPECT_EQ(Root->Count(), 0);
    EXPECT_EQ(Root->NodeCount(), 0);
    EXPECT_EQ(A->Owner(), nullptr);
    EXPECT_EQ(A->QName(), "a");
}

TEST(XmlNodeLifetime, LastReleaseAfterDecRefCountFreesAndLeavesTheOwner)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    auto* A = new TxmlItem(Root.get(), "a");
    TIntfPtr<IxNode> Held(A);
    EXPECT_EQ(A->_DecRefCount(), 1);
    EXPECT_EQ(A->_DecRefCount(), 1);  // the creation reference goes once
    EXPECT_EQ(Root->Count(), 1);
    Held.Reset();
    EXPECT_EQ(Root->Count(), 0);
    EXPECT_EQ(Root->NodeCount(), 0);
}

TEST(XmlNodeLifetime, FreeStandingNodeHandedToInterfaceReferences)
{
    auto* Item = new TxmlItem(nullptr, "free");
    TIntfPtr<IxNode> Held(Item);
    Item->_DecRefCount();
    EXPECT_EQ(Item->RefCount(), 1);
    TIntfPtr<IxNode> Copy = Held;
    Held.Reset();
    EXPECT_EQ(Copy->GetQName(), "free");
    Copy.Reset();  // freed here
}

TEST(XmlNodeLifetime, InsertingAFreeStandingNodeHandsItToTheOwner)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    auto* Item = new TxmlItem(nullptr, "later");
    new TxmlItem(Item, "inner");
    Item->ChangeParent(Root.get());
    EXPECT_EQ(Root->Count(), 1);
    EXPECT_EQ(Item->ItemParent(), Root.get());
    Item->ChangeParent(nullptr);  // back to the caller
    EXPECT_EQ(Root->Count(), 0);
    Item->Free();
}

TEST(XmlNodeLifetime, AnElementCannotMoveUnderItself)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    auto* Child = new TxmlItem(Root.get(), "child");
    auto* Grand = new TxmlItem(Child, "grand");
    for (TxmlBase* Target : std::initializer_list<TxmlBase*>{Child, Grand}) {
        try {
            Child->ChangeParent(Target);
            FAIL() << "no exception";
        }
        catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "EInvalidOperation");
            EXPECT_EQ(E.Message(), "Impossible de déplacer un élément sous lui-même.");
        }
    }
    EXPECT_EQ(Child->ItemParent(), Root.get());
}

// ---------------------------------------------------------------- scanning and copying

class TScanner : public TObject
{
public:
    bool Visit(void*, IxNode* Node)
    {
        Names.push_back(Node->GetNodeType() == xnText ? "#" + Node->GetAsString() : Node->GetQName());
        return StopAt.empty() || Node->GetQName() != StopAt;
    }
    std::vector<std::string> Names;
    std::string StopAt;
};

TEST(XmlNode, ScanNodesVisitsInDocumentOrderAndStopsAtFalse)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    auto* A = new TxmlItem(Root.get(), "a");
    A->AddAttribute("k", "v");
    new TxmlItem(A, "a1");
    Root->AddText("t");
    new TxmlItem(Root.get(), "b");

    TScanner All;
    EXPECT_TRUE(Root->ScanNodes(nullptr, TxNodeScanProc(&All, &TScanner::Visit)));
    EXPECT_EQ(All.Names, (std::vector<std::string>{"a", "k", "a1", "#t", "b"}));

    TScanner Stop;
    Stop.StopAt = "a1";
    EXPECT_FALSE(Root->ScanNodes(nullptr, TxNodeScanProc(&Stop, &TScanner::Visit)));
    EXPECT_EQ(Stop.Names, (std::vector<std::string>{"a", "k", "a1"}));
}

TEST(XmlNode, NodeAssignCopiesEveryNodeOfItsOwnClass)
{
    TxmlPtr<TxmlItem> Source(new TxmlItem(nullptr, "src"));
    auto* A = new TxmlJsonArray(Source.get(), "list");
    A->AddAttribute("n", "1");
    A->AddComment("note");
    Source->AddCData(" raw ");
    TxmlPtr<TxmlItem> Copy(new TxmlItem(nullptr, "old"));
    new TxmlItem(Copy.get(), "gone");

    Copy->NodeAssign(Source.get());
    EXPECT_EQ(Copy->QName(), "src");
    ASSERT_EQ(Copy->NodeCount(), 2);
    EXPECT_EQ(Copy->Items(0)->ClassType(), &TxmlJsonArray::ClassInfo);
    EXPECT_EQ(Copy->Items(0)->AttributeValue("n"), "1");
    EXPECT_EQ(Copy->Items(0)->TextItems(0)->ClassType(), &TxmlComment::ClassInfo);
    EXPECT_EQ(Copy->TextItems(0)->ClassType(), &TxmlCData::ClassInfo);
    EXPECT_EQ(Copy->TextItems(0)->Text(), " raw ");
}

TEST(XmlNode, CopiesBetweenAnElementAndItsOwnSubtree)
{
    for (bool ByNode : {false, true}) {
        SCOPED_TRACE(ByNode);
        TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
        auto* Inner = new TxmlItem(Root.get(), "inner");
        new TxmlItem(Inner, "leaf");
        // A descendant into its ancestor: the source is kept while its
        // ancestors go.
        if (ByNode)
            Root->NodeAssign(Inner);
        else
            Root->Assign(Inner, true);
        EXPECT_EQ(Root->QName(), "inner");
        ASSERT_EQ(Root->Count(), 1);
        EXPECT_EQ(Root->Items(0)->QName(), "leaf");

        // An ancestor into its descendant: copied as it was, once.
        TxmlItem* Leaf = Root->Items(0);
        if (ByNode)
            Leaf->NodeAssign(Root.get());
        else
            Leaf->Assign(Root.get(), true);
        EXPECT_EQ(Leaf->QName(), "inner");
        ASSERT_EQ(Leaf->Count(), 1);
        EXPECT_EQ(Leaf->Items(0)->QName(), "leaf");
        EXPECT_EQ(Leaf->Items(0)->Count(), 0);
    }
}

// ---------------------------------------------------------------- deep trees

TEST(XmlNodeDepth, TreeAtTheNestingLimitIsCopiedScannedAndFreed)
{
    auto* Doc = new TxmlDocument(nullptr);
    TxmlItem* Item = new TxmlItem(Doc, "e0");
    for (int Level = 1; Level < XmlMaxNestingDepth; ++Level) {
        Item = new TxmlItem(Item, "e" + std::to_string(Level));
        Item->AddAttribute("level", Level);
        Item->AddText("t");
    }
    TxmlItem* Top = Doc->Items(0);

    TxmlPtr<TxmlItem> Copy(new TxmlItem(nullptr));
    Copy->Assign(Top, true);
    TxmlPtr<TxmlItem> NodeCopy(new TxmlItem(nullptr));
    NodeCopy->NodeAssign(Top);

    TScanner Scan;
    EXPECT_TRUE(Copy->ScanNodes(nullptr, TxNodeScanProc(&Scan, &TScanner::Visit)));
    EXPECT_EQ(Scan.Names.size(), static_cast<std::size_t>(3 * (XmlMaxNestingDepth - 1)));
    const std::string Deepest = "e" + std::to_string(XmlMaxNestingDepth - 1);
    EXPECT_NE(NodeCopy->FindItem(Deepest), nullptr);
    EXPECT_EQ(Copy->GetAsString().size(), static_cast<std::size_t>(XmlMaxNestingDepth - 1));
    Doc->SetDirty(true);
    Doc->SetDirty(false);

    Doc->Free();
}

TEST(XmlNodeDepth, WalksRefuseATreeDeeperThanTheStackCarries)
{
    // Deeper than a parse allows, as a program may build it; built and freed
    // on the main thread, walked on a thread with a small stack.
    constexpr int Depth = 5000;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlItem* Item = new TxmlItem(Doc.get(), "e");
    for (int Level = 1; Level < Depth; ++Level)
        Item = new TxmlItem(Item, "e");
    Item->AddText("t");
    TxmlItem* Top = Doc->Items(0);
    const struct { std::string_view Walk; std::function<void()> Run;
    } Rows[] = {
        {"copié", [&] { TxmlPtr<TxmlItem>(new TxmlItem(nullptr))->Assign(Top, true); }},
        {"copié", [&] { TxmlPtr<TxmlItem>(new TxmlItem(nullptr))->NodeAssign(Top); }},
        {"écrit", [&] { SaveToString(*Doc, TxmlFormatOptions{}); }},
        {"écrit", [&] { SaveToString(*Doc, TxmlFormatOptions{xfoJSON}); }},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Walk);
        std::string Message;
        RunOnStack(256 * 1024, [&] {
            try {
                R.Run();
            } catch (const Exception& E) {
                Message = E.Message();
            }
        });
        EXPECT_EQ(Message, "L'élément e est imbriqué trop profondément pour être " + std::string(R.Walk) + ".");
    }
    // The string value walks without recursion: the small stack carries it.
    std::string Value;
    RunOnStack(256 * 1024, [&] { Value = Top->GetAsString(); });
    EXPECT_EQ(Value, "t");
    EXPECT_EQ(Top->GetAsString(), "t");
}

// A chain of Depth elements under Owner, each with an attribute and a text;
// answers the deepest.
TxmlItem* BuildChain(TxmlBase* Owner, int Depth)
{
    TxmlItem* Item = nullptr;
    for (int Level = 0; Level < Depth; ++Level) {
        Item = new TxmlItem(Item ? static_cast<TxmlBase*>(Item) : Owner, "e");
        Item->AddAttribute("a", "1");
        Item->AddText("t");
    }
    return Item;
}

TEST(XmlNodeDepth, DeepTreeIsBuiltWithoutWalkingItsOwners)
{
    // Each insertion asks whether the new node's owners are updating. The
    // answer is kept by the elements on the way and found at the owner:
    // building costs the same at any depth, an update begun or ended reads
    // no node below, and the first answer after it reads the chain once.
    constexpr int Depth = 50000;
    for (const bool Updating : {false, true}) {
        SCOPED_TRACE(Updating ? "under an updating document" : "under a quiet document");
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        if (Updating)
            Doc->NotifyBeginUpdate();
        const std::uint64_t Before = TxmlBase::UpdatingOwnersRead();
        TxmlItem* Deepest = BuildChain(Doc.get(), Depth);
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Before, 2u * Depth);
        EXPECT_EQ(Deepest->isUpdating(), Updating);
        EXPECT_EQ(Deepest->Attributes(0)->isUpdating(), Updating);
        EXPECT_EQ(Doc->Dirty(), !Updating);  // no change reported while updating

        TxmlItem* Top = Doc->Items(0);
        TxmlItem* Middle = Deepest;
        for (int Level = 0; Level < Depth / 2; ++Level)
            Middle = Middle->ItemParent();
        const std::uint64_t BeforeUpdates = TxmlBase::UpdatingOwnersRead();
        Middle->NotifyBeginUpdate();
        EXPECT_TRUE(Deepest->TextItems(0)->isUpdating());
        Middle->NotifyEndUpdate();
        EXPECT_EQ(Deepest->isUpdating(), Updating);
        Top->NotifyBeginUpdate();
        EXPECT_TRUE(Deepest->isUpdating());
        Top->NotifyEndUpdate();
        if (Updating)
            Doc->NotifyEndUpdate();
        EXPECT_FALSE(Deepest->isUpdating());
        EXPECT_FALSE(Deepest->TextItems(0)->isUpdating());
        // Each answer after an update read the chain at most once.
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - BeforeUpdates, 3u * Depth + 2);
        // Asked again, every element answers from what it kept.
        const std::uint64_t Asked = TxmlBase::UpdatingOwnersRead();
        for (TxmlItem* Item = Deepest; Item; Item = Item->ItemParent())
            EXPECT_FALSE(Item->Attributes(0)->isUpdating());
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Asked, static_cast<std::uint64_t>(Depth));
    }
}

TEST(XmlNodeDepth, BeginAndEndOfAnUpdateReadNoNodeOfTheTree)
{
    // A wide and deep tree: an update of its top, or of any element in it,
    // reads at most the owners above that element, and only when its own
    // kept answer is out of date.
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Top = new TxmlItem(Doc.get(), "top");
    for (int I = 0; I < 200; ++I)
        BuildChain(new TxmlItem(Top, "branch"), 100);
    TxmlItem* Inner = Top->Items(7)->Items(0)->Items(0);
    for (int Round = 0; Round < 3; ++Round) {
        const std::uint64_t Before = TxmlBase::UpdatingOwnersRead();
        Doc->NotifyBeginUpdate();
        Doc->NotifyEndUpdate();
        EXPECT_EQ(TxmlBase::UpdatingOwnersRead(), Before);
        Top->NotifyBeginUpdate();
        Top->NotifyEndUpdate();
        Inner->NotifyBeginUpdate();
        Inner->NotifyEndUpdate();
        // The document, then Inner's three owners once.
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Before, 4u);
        // A load's and a write's walks: one update at the top each.
        const std::uint64_t Walks = TxmlBase::UpdatingOwnersRead();
        Doc->AfterLoad();
        SaveToString(*Doc, TxmlFormatOptions{});
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Walks, 4u);
    }
}

// The answer as the owners' chain gives it, read node by node.
bool UpdatingUpTheChain(const TxmlBase* Node)
{
    for (const TxmlBase* N = Node; N; N = N->OwnerNode())
        if (N->HasState(csUpdating))
            return true;
    return false;
}

TEST(XmlNodeDepth, AnswersMatchTheOwnersChainOverRandomChanges)
{
    // Elements, attributes and texts in three documents and free-standing,
    // some chains deep, through inserts, moves between documents, updates
    // begun and ended in any order, and frees; after each step every node
    // is asked (so that answers are kept, and found again later) and
    // checked against the chain.
    std::mt19937 Random(116);
    const auto Pick = [&Random](std::size_t Count) {
        return std::uniform_int_distribution<std::size_t>(0, Count - 1)(Random);
    };
    std::vector<TxmlPtr<TxmlDocument>> Docs;
    for (int I = 0; I < 3; ++I)
        Docs.emplace_back(new TxmlDocument(nullptr));
    std::vector<TxmlPtr<TxmlItem>> Loose;
    // Elements kept by a reference: cut loose when their tree is freed.
    std::vector<TIntfPtr<IxNode>> Held;
    // Every node in the trees, refreshed after each step.
    std::vector<TxmlBase*> Nodes;
    std::vector<TxmlItem*> Elements;
    const auto Collect = [&] {
        Nodes.clear();
        Elements.clear();
        std::vector<TxmlBase*> Pending;
        for (auto& D : Docs)
            Pending.push_back(D.get());
        for (auto& L : Loose)
            Pending.push_back(L.get());
        // The trees cut loose under a reference are asked, never changed.
        for (bool Cut : {false, true}) {
            if (Cut)
                for (auto& H : Held)
                    if (!H->GetParentNode())
                        Pending.push_back(H->GetNodeObject());
            while (!Pending.empty()) {
                TxmlBase* N = Pending.back();
                Pending.pop_back();
                Nodes.push_back(N);
                if (auto* E = XmlNodeAs<TxmlItem>(N); E && !Cut)
                    Elements.push_back(E);
                for (int I = 0; I < N->ComponentCount(); ++I)
                    Pending.push_back(static_cast<TxmlBase*>(N->Components(I)));
            }
        }
    };
    const auto Owners = [&] {
        std::vector<TxmlBase*> List;
        for (auto& D : Docs)
            List.push_back(D.get());
        for (TxmlItem* E : Elements)
            List.push_back(E);
        return List;
    };
    Collect();
    for (int Step = 0; Step < 1500; ++Step) {
        SCOPED_TRACE(Step);
        const std::size_t Kind = Pick(100);
        if (Kind < 30) {
            // A new element (some with a deep chain), attribute or text.
            std::vector<TxmlBase*> List = Owners();
            TxmlBase* Owner = List[Pick(List.size())];
            auto* Item = XmlNodeAs<TxmlItem>(Owner);
            if (Item && Pick(3) == 0)
                Item->AddAttribute("a" + std::to_string(Step), "v");
            else if (Item && Pick(3) == 0)
                Item->AddText("t");
            else
                BuildChain(Owner, Pick(20) == 0 ? 30 : 1);
        } else if (Kind < 45 && !Elements.empty()) {
            // A move: under another owner, out of any, or back in.
            TxmlItem* Item = Elements[Pick(Elements.size())];
            std::vector<TxmlBase*> List = Owners();
            TxmlBase* Target = List[Pick(List.size())];
            if (Pick(5) == 0 && Item->Owner()) {
                Item->ChangeParent(nullptr);
                Loose.emplace_back(Item);
            } else if (!IsOwnedBy(Target, Item) && Target != Item) {
                const bool WasLoose = !Item->Owner();
                Item->ChangeParent(Target);
                if (WasLoose)
                    for (auto& L : Loose)
                        if (L.get() == Item)
                            (void)L.release();
            }
            std::erase_if(Loose, [](const TxmlPtr<TxmlItem>& L) { return !L; });
        } else if (Kind < 70) {
            // An update begun on any node.
            TxmlBase* Node = Nodes[Pick(Nodes.size())];
            Node->NotifyBeginUpdate();
        } else if (Kind < 92) {
            // An update ended on any updating node, in no order.
            std::vector<TxmlBase*> Open;
            for (TxmlBase* N : Nodes)
                if (N->HasState(csUpdating))
                    Open.push_back(N);
            if (!Open.empty())
                Open[Pick(Open.size())]->NotifyEndUpdate();
        } else if (Kind < 96 && !Elements.empty()) {
            // A reference taken to an element, or one let go.
            if (Pick(3) == 0 && !Held.empty())
                Held.erase(Held.begin() + static_cast<std::ptrdiff_t>(Pick(Held.size())));
            else
                Held.emplace_back(Elements[Pick(Elements.size())]);
        } else if (!Elements.empty()) {
            // A subtree freed, loose ones with it.
            TxmlItem* Item = Elements[Pick(Elements.size())];
            bool WasLoose = false;
            for (auto& L : Loose)
                if (L.get() == Item) {
                    L.reset();
                    WasLoose = true;
                }
            if (!WasLoose)
                Item->Free();
            std::erase_if(Loose, [](const TxmlPtr<TxmlItem>& L) { return !L; });
        }
        Collect();
        // Bottom-up and top-down, so that answers are found kept both ways.
        for (std::size_t I = Nodes.size(); I-- > 0;)
            ASSERT_EQ(Nodes[I]->isUpdating(), UpdatingUpTheChain(Nodes[I])) << Nodes[I]->GetCaption();
        for (TxmlBase* N : Nodes)
            ASSERT_EQ(N->isUpdating(), UpdatingUpTheChain(N));
    }
}

TEST(XmlNodeDepth, MovedAndCutSubtreesTakeTheirNewPlacesAnswer)
{
    TxmlPtr<TxmlDocument> Busy(new TxmlDocument(nullptr));
    TxmlPtr<TxmlDocument> Quiet(new TxmlDocument(nullptr));
    Busy->NotifyBeginUpdate();
    TxmlItem* Deepest = BuildChain(Busy.get(), 100);
    TxmlItem* Branch = Deepest;
    for (int Level = 0; Level < 50; ++Level)
        Branch = Branch->ItemParent();
    auto* Quiet1 = new TxmlItem(Quiet.get(), "q");

    Branch->ChangeParent(Quiet1);
    EXPECT_FALSE(Branch->isUpdating());
    EXPECT_FALSE(Deepest->isUpdating());
    EXPECT_FALSE(Deepest->Attributes(0)->isUpdating());
    Branch->ChangeParent(Busy->Items(0));
    EXPECT_TRUE(Deepest->isUpdating());

    // Cut loose while its tree is updating: a node kept by a reference
    // stands alone, and so does what it holds.
    TIntfPtr<IxNode> Kept(Deepest->ItemParent());
    Busy.reset();
    EXPECT_EQ(Kept->GetParentNode(), nullptr);
    EXPECT_FALSE(Kept->GetNodeObject()->isUpdating());
    EXPECT_FALSE(XmlNodeAs<TxmlItem>(Kept->GetNodeObject())->Items(0)->isUpdating());
}

TEST(XmlNodeDepth, TreeDeeperThanTheStackCarriesIsFreed)
{
    // Built on the main thread, freed on a thread whose stack holds a fraction
    // of its levels: freeing cannot refuse, so it must not run out.
    constexpr int Depth = 5000;
    auto* Doc = new TxmlDocument(nullptr);
    TxmlItem* Item = new TxmlItem(Doc, "e");
    for (int Level = 1; Level < Depth; ++Level) {
        Item = new TxmlItem(Item, "e");
        Item->AddAttribute("level", Level);
    }
    Item->AddText("t");
    TIntfPtr<IxNode> Kept(Item);
    RunOnStack(128 * 1024, [&] { Doc->Free(); });
    // A node still referenced outlives the tree it was cut from.
    EXPECT_EQ(Kept->GetParentNode(), nullptr);
    EXPECT_EQ(Kept->GetAsString(), "t");
}

} // namespace
