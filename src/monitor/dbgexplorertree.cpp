/*
 * Fills the object explorer from one "trace.instances" call, as sessions, classes and instances,
 * and asks for an instance's properties only when its node is first expanded. The nodes hold bare
 * pointers into the tree's document and the property documents loaded through it, so nodes must go
 * before the data they show. AddNode names the node class and CreateNode builds it, which the
 * casts after AddNode depend on. Refresh and LoadChildren turn an Exception into a call of
 * OnError. The free functions at the end serve callers that cannot include the tree's header.
 */
#include "dbgexplorertree.h"

#include "dbgresources.h"
#include "xmlhttpcaller.h"

#include "xmlrpcprs.h"

#include "utranslate.h"

#include "forms.h"

#include "format.h"
#include "sysutils.h"

#include <utility>

// CreateNode tells the node classes apart by the addresses of these records.
constinit const TClassInfo TInstanceTreeNode::ClassInfo =
    MakeClassInfo<TInstanceTreeNode>("TInstanceTreeNode", &TdbTreeNode::ClassInfo);
constinit const TClassInfo TAttributTreeNode::ClassInfo =
    MakeClassInfo<TAttributTreeNode>("TAttributTreeNode", &TdbTreeNode::ClassInfo);
constinit const TClassInfo TChildAttributTreeNode::ClassInfo =
    MakeClassInfo<TChildAttributTreeNode>("TChildAttributTreeNode", &TAttributTreeNode::ClassInfo);
constinit const TClassInfo TRoleInstanceTreeNode::ClassInfo =
    MakeClassInfo<TRoleInstanceTreeNode>("TRoleInstanceTreeNode", &TdbTreeNode::ClassInfo);
constinit const TClassInfo TExplorerTreeView::ClassInfo =
    MakeClassInfo<TExplorerTreeView>("TExplorerTreeView", &TdbTreeView::ClassInfo);

namespace {

constexpr int SessionImage = 54;
constexpr int SelectedSessionImage = 55;
constexpr int ClassImage = 10;
constexpr int InstanceImage = 13;

// Setting both indexes keeps the picture the same when the node is selected. Session nodes set
// theirs apart, as they show another one then.
void SetPicture(TdbTreeNode* Node, int Index)
{
    Node->SetImageIndex(Index);
    Node->SetSelectedIndex(Index);
}

// Null when the node sits in some other kind of tree view.
TExplorerTreeView* ExplorerOf(const TdbTreeNode* Node)
{
    return dynamic_cast<TExplorerTreeView*>(Node->TreeView());
}

// The hourglass for the length of a blocking call.
class THourGlass
{
public:
    THourGlass() { Screen->SetCursor(crHourGlass); }
    // Being in the destructor, this also runs when the call throws.
    ~THourGlass() { Screen->SetCursor(crDefault); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

} // namespace

// ----------------------------------------------------------- TInstanceTreeNode

TInstanceTreeNode::~TInstanceTreeNode() = default;

void TInstanceTreeNode::SetInstance(TxmlInstance* Value)
{
    FInstance = Value;
    SetPicture(this, InstanceImage);
    // A null instance still gets a visible node, white on red.
    if (!FInstance) {
        SetText(TranslateString("Instance NIL"));
        SetColor(clWhite);
        SetBkColor(clRed);
        return;
    }
    SetText(InstanceNodeText(*FInstance));
    // The first match wins: a deleted instance with an open transaction is maroon, not purple, and
    // one without an OID is red whatever its transaction.
    if (FInstance->isDeleted())
        SetColor(clMaroon);
    else if (FInstance->OID().empty())
        SetColor(clRed);
    else if (FInstance->Transaction() != 0)
        SetColor(clPurple);
    else
        SetColor(clWindowText);
}

// ----------------------------------------------------------- TAttributTreeNode

TAttributTreeNode::~TAttributTreeNode() = default;

std::string TAttributTreeNode::PropertyName() const
{
    return FPropInfo ? FPropInfo->Name() : std::string();
}

void TAttributTreeNode::SetPropInfo(TxmlPropertyInfo* Value)
{
    FPropInfo = Value;
    if (!FPropInfo)
        return;
    SetPicture(this, FPropInfo->ImageIndex());
    // A property that is not persistent stays grey even when it is also modified.
    if (FPropInfo->isNoPersistent())
        SetColor(RGB(128, 128, 128));
    else if (FPropInfo->isModified())
        SetColor(clRed);
    // PropertyName is virtual, so a child property shows its ChildName here. Name "Size" and value
    // "3" give "Size = 3".
    SetText(Format("%s = %s", {PropertyName(), FPropInfo->Value()}));
    TExplorerTreeView* Tree = ExplorerOf(this);
    if (!Tree)
        return;
    for (int I = 0; I < FPropInfo->RoleInstanceCount(); ++I) {
        TxmlRoleInstance* Role = FPropInfo->getRoleInstances(I);
        if (!Role)
            continue;
        // A role whose instance is held becomes an instance node that can expand in turn;
        // otherwise a leaf shows just the OID.
        if (TxmlInstance* Held = Role->Instance()) {
            auto* Node = static_cast<TInstanceTreeNode*>(Tree->AddNode(this, &TInstanceTreeNode::ClassInfo, ""));
            Node->SetInstance(Held);
            // Shows an expander while there are no children yet; expanding the node then makes
            // DoExpanding load them.
            Node->SetHasChildren(true);
            continue;
        }
        auto* Node = static_cast<TRoleInstanceTreeNode*>(
            Tree->AddNode(this, &TRoleInstanceTreeNode::ClassInfo, Role->OID()));
        Node->SetRoleInstance(Role);
        SetPicture(Node, InstanceImage);
        Node->SetHasChildren(false);
    }
    // This counts roles, not nodes. If every role was null, the expander leads nowhere and
    // DoExpanding removes it.
    if (FPropInfo->RoleInstanceCount() > 0)
        SetHasChildren(true);
}

TChildAttributTreeNode::~TChildAttributTreeNode() = default;

std::string TChildAttributTreeNode::PropertyName() const
{
    return PropInfo() ? PropInfo()->ChildName() : std::string();
}

TRoleInstanceTreeNode::~TRoleInstanceTreeNode() = default;

// ----------------------------------------------------------- TExplorerTreeView

TExplorerTreeView::TExplorerTreeView(TComponent* AOwner) : TdbTreeView(AOwner) {}

// The nodes only point into the document and never read it when deleted.
TExplorerTreeView::~TExplorerTreeView() = default;

TdbTreeNode* TExplorerTreeView::CreateNode()
{
    // The class request holds for one node only. Taking it out here keeps a later node, added
    // without AddNode, from getting the same class.
    TClass Class = std::exchange(FNodeClass, nullptr);
    if (Class == &TInstanceTreeNode::ClassInfo)
        return new TInstanceTreeNode(&Items());
    if (Class == &TAttributTreeNode::ClassInfo)
        return new TAttributTreeNode(&Items());
    if (Class == &TChildAttributTreeNode::ClassInfo)
        return new TChildAttributTreeNode(&Items());
    if (Class == &TRoleInstanceTreeNode::ClassInfo)
        return new TRoleInstanceTreeNode(&Items());
    return TdbTreeView::CreateNode();
}

TdbTreeNode* TExplorerTreeView::AddNode(TdbTreeNode* Parent, TClass NodeClass, std::string_view Text)
{
    // Must be set before the add below, which calls back into CreateNode.
    FNodeClass = NodeClass;
    return Parent ? Items().AddChild(Parent, Text) : Items().Add(nullptr, Text);
}

void TExplorerTreeView::Failed(const std::string& Message)
{
    if (OnError)
        OnError(this, Message);
}

void TExplorerTreeView::Refresh(TXMLRPCHttpRequest* iHTMLRequest, std::string_view iServerURL,
                                std::string_view iSessionFilter)
{
    // The caller and the address are kept even if the rebuild fails, because LoadChildren uses
    // them for later expansions.
    FHTMLRequest = iHTMLRequest;
    FServerURL = iServerURL;
    FFilterSession = iSessionFilter;
    try {
        Rebuild();
    } catch (const Exception& E) {
        Failed(E.Message());
    }
}

// Drops the old tree before asking the server, so a failed call leaves the tree empty, and a
// failure while adding nodes leaves those added so far.
void TExplorerTreeView::Rebuild()
{
    HandleNeeded();
    if (!Images() && GlbSysModelImages)
        SetImages(GlbSysModelImages);
    THourGlass Busy;
    Items().BeginUpdate();
    // Ends the update on each way out, including the early returns and a throw. Declared after
    // Busy, it is destroyed first, so the tree is released before the cursor changes back.
    struct TUnfreeze {
        TExplorerTreeView* Tree;
        ~TUnfreeze()
        {
            if (Tree->FHTMLRequest)
                Tree->FHTMLRequest->Clear();
            Tree->Items().EndUpdate();
        }
    } Unfreeze{this};
    // The nodes go first, so that none is left pointing into a freed document.
    Items().Clear();
    fDocument.reset();
    if (!FHTMLRequest)
        return;

    FHTMLRequest->Clear();
    FHTMLRequest->Request()->SetMethodCall("trace.instances");
    FHTMLRequest->Request()->Params()->AddStruct()->AddString("sessionid", FFilterSession);
    FHTMLRequest->XMLCall(FServerURL);
    fDocument = std::make_unique<TxmlInstances>(nullptr);
    // The tree keeps its own copy, since the request is cleared next and used again for the
    // property calls.
    CopyReplyDocument(*FHTMLRequest->XMLResponse(), *fDocument);
    FHTMLRequest->Clear();
    if (!fDocument->DocumentElement())
        return;

    for (const TInstanceSession& Session : GroupInstancesBySession(*fDocument)) {
        // The user name comes from the session's first instance: user "admin" and session "42"
        // give "admin:42". A session without instances shows ":42".
        const std::string User = Session.Instances.empty() ? std::string() : Session.Instances[0]->UserName();
        TdbTreeNode* SessionNode = AddNode(nullptr, nullptr, Format("%s:%s", {User, Session.SessionID}));
        SessionNode->SetImageIndex(SessionImage);
        SessionNode->SetSelectedIndex(SelectedSessionImage);
        TdbTreeNode* ClassNode = nullptr;
        std::string ClassName;
        int ClassCount = 0;
        // Writes the count into the caption once the class is complete. It does nothing before the
        // first class node exists.
        auto CloseClass = [&] {
            if (ClassNode)
                ClassNode->SetText(Format("%s (%d)", {ClassName, ClassCount}));
        };
        for (TxmlInstance* Item : Session.Instances) {
            // A new class node starts wherever the name differs from the instance before.
            // Instances of A, A, B give "A (2)" and "B (1)", but A, B, A would give three nodes,
            // so the order within the session matters.
            if (!ClassNode || Item->aClassName() != ClassName) {
                CloseClass();
                ClassName = Item->aClassName();
                ClassCount = 0;
                ClassNode = AddNode(SessionNode, nullptr, ClassName);
                SetPicture(ClassNode, ClassImage);
            }
            auto* Node = static_cast<TInstanceTreeNode*>(AddNode(ClassNode, &TInstanceTreeNode::ClassInfo, ""));
            Node->SetInstance(Item);
            Node->SetHasChildren(true);
            ++ClassCount;
        }
        // No further instance follows to close the last class, so it is closed here.
        CloseClass();
    }
}

bool TExplorerTreeView::LoadChildren(TInstanceTreeNode* Node)
{
    TxmlInstance* Item = Node->Instance();
    // With nothing to ask or nobody to ask, the node counts as loaded: DoExpanding marks it done
    // and takes its expander away.
    if (!Item || !FHTMLRequest)
        return true;
    try {
        Item->LoadProperties(*FHTMLRequest, FServerURL);
        AddPropertyNodes(Node, *Item);
    } catch (const Exception& E) {
        // Nodes of a half-read reply point into the property document that
        // the next attempt replaces: none may outlive the failure.
        Node->DeleteChildren();
        Node->SetHasChildren(true);
        Failed(E.Message());
        return false;
    }
    return true;
}

// Hangs a child property under the node of its parent property. The parent must come earlier in
// the list, because only nodes already added are searched; a child whose parent is not found gets
// no node.
void TExplorerTreeView::AddPropertyNodes(TInstanceTreeNode* Node, TxmlInstance& Item)
{
    for (TxmlPropertyInfo* Info : PropertiesToShow(Item)) {
        if (!Info->isChild()) {
            static_cast<TAttributTreeNode*>(AddNode(Node, &TAttributTreeNode::ClassInfo, ""))->SetPropInfo(Info);
            continue;
        }
        const std::string Parent = Info->ParentName();
        for (int I = 0; I < Node->Count(); ++I) {
            auto* Attribute = dynamic_cast<TAttributTreeNode*>(Node->Item(I));
            // The parent is matched by the property's own name, not by the caption, which also
            // holds the value.
            if (!Attribute || !Attribute->PropInfo() || Attribute->PropInfo()->Name() != Parent)
                continue;
            static_cast<TAttributTreeNode*>(AddNode(Attribute, &TChildAttributTreeNode::ClassInfo, ""))
                ->SetPropInfo(Info);
            break;
        }
    }
}

bool TExplorerTreeView::DoExpanding(TdbTreeNode* Node)
{
    // ExpandDone is set only after a successful load, so collapsing and opening again makes no
    // second call.
    if (auto* Instance = dynamic_cast<TInstanceTreeNode*>(Node); Instance && !Instance->ExpandDone()) {
        THourGlass Busy;
        // Brings caption and colour up to the instance's present state before the load.
        Instance->SetInstance(Instance->Instance());
        // A refused, cancelled or unreadable expansion keeps the node's
        // expander and stays collapsed, so that the next one asks again.
        if (!LoadChildren(Instance))
            return false;
        Instance->SetExpandDone(true);
    }
    // Holds for nodes of every kind: one that turned out empty loses its expander.
    if (Node->Count() == 0)
        Node->SetHasChildren(false);
    TdbTreeView::DoExpanding(Node);
    return true;
}

// ------------------------------------------------------------- console's view

TExplorerTreeView* NewExplorerTree(TComponent* Owner, TWinControl* Parent, TXMLRPCHttpRequest* Caller,
                                   const TExplorerErrorEvent& OnError)
{
    // The new tree stays empty until RefreshExplorerTree is called; nothing here contacts the
    // server.
    auto* Tree = new TExplorerTreeView(Owner);
    Tree->SetParent(Parent);
    Tree->SetAlign(alClient);
    Tree->SetHTMLRequest(Caller);
    Tree->OnError = OnError;
    return Tree;
}

void RefreshExplorerTree(TExplorerTreeView& Tree, TXMLRPCHttpRequest* Caller, std::string_view ServerURL,
                         std::string_view SessionFilter)
{
    Tree.Refresh(Caller, ServerURL, SessionFilter);
}

TXMLRPCHttpRequest* ExplorerCaller(const TExplorerTreeView& Tree)
{
    return Tree.HTMLRequest();
}

void SetExplorerCaller(TExplorerTreeView& Tree, TXMLRPCHttpRequest* Caller)
{
    // Asks nothing by itself. The nodes stay, and later expansions use the new caller with the
    // address of the last refresh.
    Tree.SetHTMLRequest(Caller);
}

int ExplorerSessionCount(const TExplorerTreeView& Tree)
{
    int N = 0;
    // Walks only the siblings of the first root node, so classes and instances are not counted.
    // The cast is there to reach Items; nothing is changed.
    for (TdbTreeNode* Node = const_cast<TExplorerTreeView&>(Tree).Items().GetFirstNode(); Node;
         Node = Node->GetNextSibling())
        ++N;
    return N;
}
