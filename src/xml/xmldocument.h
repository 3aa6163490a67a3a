#pragma once

// The document: the root node that owns the top-level elements, designates
// the element carrying document-level namespace declarations, and lists the
// namespaces left out when it is written.

#include "xmlitem.h"
#include "xmlnode.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TxmlDocument : public TxmlBase
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlDocument(TComponent* AOwner);
    ~TxmlDocument() override;

    // The top-level elements.
    int Count() const { return static_cast<int>(FItems.size()); }
    int ItemCount() const { return Count(); }
    // Raises EListError "List index out of bounds (%d)".
    TxmlItem* Items(int Index) const;
    TxmlItem* getItem(int Index) const { return Items(Index); }
    TxmlItem* DocumentElement() const;

    // ---- namespaces
    virtual TxmlItem* GetNameSpaceElement() const { return fNameSpaceElement; }
    TxmlItem* NameSpaceElement() const { return GetNameSpaceElement(); }
    // Reset to nullptr when that element leaves the top-level elements.
    void SetNameSpaceElement(TxmlItem* Value) { fNameSpaceElement = Value; }
    // The first top-level element's namespace URI.
    std::string GetNameSpaceURI() const override;
    std::string NameSpaceURI() const { return GetNameSpaceURI(); }
    // These four raise Exception "Document has no nameSpaceElement" without
    // a namespace element.
    std::string FindNameSpaceID(std::string_view Uri) const;
    std::string FindNameSpaceURI(std::string_view Prefix) const;
    std::string AllocNameSpaceID(std::string_view Root, std::string_view Uri);
    std::string GetQualifiedName(std::string_view Uri, std::string_view LocalName);
    // Declared on the namespace element itself; never raises.
    bool HasNameSpace(std::string_view Uri) const;
    // Nodes in an excluded namespace are not written (CanSave is false).
    void AddExcludeNameSpace(std::string_view Uri);
    bool ExcludeNameSpace(std::string_view Uri) const;
    bool HasExcludeNameSpaces() const { return fExcludeNameSpaces != nullptr; }
    void ClearExcludeNameSpaces() { fExcludeNameSpaces.reset(); }

    // ---- node view
    TxNodeType GetNodeType() const override { return xnRoot; }
    std::string GetQName() const override { return {}; }
    std::string GetExtendedName() const override { return {}; }
    std::string GetAsString() const override;
    IxNode* GetParentNode() const override { return nullptr; }
    int GetNodeIndex() const override { return -1; }
    int GetNodeCount() const override { return Count(); }
    IxNode* getxNodeItem(int Index) const override;
    int IndexOfChild(const TxmlItem* Item) const override;
    int IndexOfNode(IxNode* Node) const override;

protected:
    // Keeps the top-level elements in step; sends no change signal.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    [[noreturn]] void NoNameSpaceElement() const;

    std::vector<TxmlBase*> FItems;
    TxmlItem* fNameSpaceElement = nullptr;
    std::unique_ptr<std::vector<std::string>> fExcludeNameSpaces;
};
