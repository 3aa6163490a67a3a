/*
 * Answers tree questions (parent, next node, visible or not) from the element links and the
 * "expanded" and "visible" attributes, so the only extra state is the document's cached first top
 * element. Visible() asks every ancestor, and an absent "expanded" counts as collapsed. The
 * document's methods therefore go through Root(), which marks the top element open before its
 * children are asked.
 */
#include "xmltree.h"

constinit const TClassInfo TXmlTreeNode::ClassInfo =
    MakeClassInfo<TXmlTreeNode>("TXmlTreeNode", &TxmlItem::ClassInfo);
constinit const TClassInfo TXmlTreeDocument::ClassInfo =
    MakeClassInfo<TXmlTreeDocument>("TXmlTreeDocument", &TxmlDocument::ClassInfo);

// ---------------------------------------------------------------- TXmlTreeNode

TXmlTreeNode::~TXmlTreeNode() = default;

bool TXmlTreeNode::Expanded() const
{
    const TxmlAttribute* Att = getAttByName("expanded");
    return Att && Att->Value() == "1";
}

void TXmlTreeNode::SetExpanded(bool Value)
{
    AddAttribute("expanded", Value ? "1" : "0");
}

bool TXmlTreeNode::Visible() const
{
    // The node itself needs only its own attribute; each ancestor must be expanded as well.
    for (const TXmlTreeNode* Node = this; Node; Node = Node->GetParentNode()) {
        if (const TxmlAttribute* Att = Node->getAttByName("visible"); Att && Att->Value() != "1")
            return false;
        if (Node != this && !Node->Expanded())
            return false;
    }
    return true;
}

void TXmlTreeNode::SetVisible(bool Value)
{
    AddAttribute("visible", Value ? "1" : "0");
}

TXmlTreeNode* TXmlTreeNode::getNode(int Index) const
{
    return dynamic_cast<TXmlTreeNode*>(Items(Index));
}

TXmlTreeNode* TXmlTreeNode::GetParentNode() const
{
    return dynamic_cast<TXmlTreeNode*>(ItemParent());
}

TXmlTreeNode* TXmlTreeNode::GetParentNodeNoRoot() const
{
    TXmlTreeNode* Parent = GetParentNode();
    // With a > b > c, c gives b, but b gives nullptr because a has no parent element.
    if (!Parent || !Parent->GetParentNode())
        return nullptr;
    return Parent;
}

TXmlTreeNode* TXmlTreeNode::GetNextSibling() const
{
    return dynamic_cast<TXmlTreeNode*>(NextSibling());
}

TXmlTreeNode* TXmlTreeNode::NextAfterSubtree() const
{
    for (const TXmlTreeNode* Node = this; Node; Node = Node->GetParentNode())
        if (TXmlTreeNode* Sibling = Node->GetNextSibling())
            return Sibling;
    return nullptr;
}

TXmlTreeNode* TXmlTreeNode::GetNext() const
{
    if (HasChilds())
        return getNode(0);
    return NextAfterSubtree();
}

TXmlTreeNode* TXmlTreeNode::GetNextVisible() const
{
    // A child is visible only under an expanded, visible parent, so a hidden
    // or collapsed node's subtree is passed over whole.
    const TXmlTreeNode* Node = this;
    // Being expanded is not enough: an expanded node under a collapsed ancestor has no visible
    // children.
    bool Descend = Expanded() && Visible();
    for (;;) {
        TXmlTreeNode* Next = Descend && Node->HasChilds() ? Node->getNode(0) : Node->NextAfterSubtree();
        if (!Next || Next->Visible())
            return Next;
        // Next failed, so go on past its subtree. With siblings a, b (visible "0") and c, a leaf a
        // tries b, then c.
        Node = Next;
        Descend = false;
    }
}

// ---------------------------------------------------------------- TXmlTreeDocument

TXmlTreeDocument::TXmlTreeDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}

TXmlTreeDocument::~TXmlTreeDocument() = default;

TClass TXmlTreeDocument::GetItemClass(std::string_view) const
{
    // The casts to TXmlTreeNode in the walks rely on this class, whatever the element's name.
    return &TXmlTreeNode::ClassInfo;
}

void TXmlTreeDocument::Clear()
{
    // Dropped with the content it points into; the next Root() looks afresh.
    FRoot = nullptr;
    TxmlDocument::Clear();
}

TXmlTreeNode* TXmlTreeDocument::Root()
{
    if (FRoot || Count() == 0)
        return FRoot;
    FRoot = dynamic_cast<TXmlTreeNode*>(Items(0));
    // This writes to the document, once per cached root, so a later collapse of the root stays.
    if (FRoot) {
        FRoot->SetExpanded(true);
        FRoot->SetVisible(true);
    }
    return FRoot;
}

int TXmlTreeDocument::NodeCount()
{
    TXmlTreeNode* R = Root();
    return R ? R->NodeCount() : 0;
}

TXmlTreeNode* TXmlTreeDocument::getNode(int Index)
{
    TXmlTreeNode* R = Root();
    return R ? R->getNode(Index) : nullptr;
}

TXmlTreeNode* TXmlTreeDocument::GetFirstVisibleNode()
{
    TXmlTreeNode* R = Root();
    if (!R)
        return nullptr;
    // Once the root is collapsed, no child passes and the result is nullptr.
    for (int I = 0; I < R->NodeCount(); ++I)
        if (TXmlTreeNode* Node = R->getNode(I); Node && Node->Visible())
            return Node;
    return nullptr;
}
