#pragma once

// An XML document whose elements know whether they are expanded and
// visible, for showing a reply as an expandable tree. Each node keeps its
// state in its own attributes, so the state travels with the document's text.

#include "xmldocument.h"
#include "xmlitem.h"

#include <string>
#include <string_view>

class TXmlTreeNode : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXmlTreeNode(TComponent* AOwner) : TxmlItem(AOwner) {}
    TXmlTreeNode(TComponent* AOwner, std::string_view ItemName) : TxmlItem(AOwner, ItemName) {}
    ~TXmlTreeNode() override;

    // Attribute "expanded": "1" true; anything else, or absent, false.
    bool Expanded() const;
    void SetExpanded(bool Value);
    // Attribute "visible" ("1" when absent), and the parent element, when
    // there is one, expanded and visible itself.
    bool Visible() const;
    void SetVisible(bool Value);

    // The child elements.
    int NodeCount() const { return Count(); }
    TXmlTreeNode* getNode(int Index) const;
    bool HasChilds() const { return Count() > 0; }

    // The owning element; nullptr for a top element of the document.
    TXmlTreeNode* GetParentNode() const;
    // As GetParentNode, but nullptr when the parent is a top element.
    TXmlTreeNode* GetParentNodeNoRoot() const;
    // Pre-order: the first child, else the next sibling of this node or of
    // its nearest ancestor that has one; nullptr at the end.
    TXmlTreeNode* GetNext() const;
    // The next node of that walk whose Visible is true. The subtree of a
    // node that is hidden or collapsed holds no visible node, so it is
    // skipped rather than walked.
    TXmlTreeNode* GetNextVisible() const;
    TXmlTreeNode* GetNextSibling() const;

    using TxmlItem::GetNodeValue;
    // The value of the attribute Name; empty when absent.
    std::string GetNodeValue(std::string_view Name) const { return GetAttribute(Name, {}); }

private:
    // The next node in pre-order after this node's subtree.
    TXmlTreeNode* NextAfterSubtree() const;
};

class TXmlTreeDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXmlTreeDocument(TComponent* AOwner);
    ~TXmlTreeDocument() override;

    // Every element is a tree node.
    TClass GetItemClass(std::string_view Name) const override;
    void Clear() override;

    // The first top element, set expanded and visible when first taken;
    // nullptr for an empty document.
    TXmlTreeNode* Root();
    // The root's children.
    int NodeCount();
    TXmlTreeNode* getNode(int Index);
    // The first of the root's children whose Visible is true.
    TXmlTreeNode* GetFirstVisibleNode();

private:
    TXmlTreeNode* FRoot = nullptr;
};
