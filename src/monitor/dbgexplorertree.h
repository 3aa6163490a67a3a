#pragma once

// The trace console's object explorer: sessions, classes and instances of
// the server, each instance expanding into its properties on demand.

#include "dbgexplorertab.h"
#include "dbtreeview.h"
#include "proxyinstances.h"

#include <memory>
#include <string>
#include <string_view>

class TXMLRPCHttpRequest;

class TInstanceTreeNode : public TdbTreeNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdbTreeNode::TdbTreeNode;
    ~TInstanceTreeNode() override;

    TxmlInstance* Instance() const { return FInstance; }
    // Also sets the node's text, colour and picture.
    void SetInstance(TxmlInstance* Value);
    bool ExpandDone() const { return FExpandDone; }
    void SetExpandDone(bool Value) { FExpandDone = Value; }

private:
    TxmlInstance* FInstance = nullptr;
    bool FExpandDone = false;
};

class TAttributTreeNode : public TdbTreeNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdbTreeNode::TdbTreeNode;
    ~TAttributTreeNode() override;

    TxmlPropertyInfo* PropInfo() const { return FPropInfo; }
    // Sets picture, colour and caption, and adds the role instances.
    void SetPropInfo(TxmlPropertyInfo* Value);
    virtual std::string PropertyName() const;

private:
    TxmlPropertyInfo* FPropInfo = nullptr;
};

class TChildAttributTreeNode : public TAttributTreeNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TAttributTreeNode::TAttributTreeNode;
    ~TChildAttributTreeNode() override;

    std::string PropertyName() const override;
};

class TRoleInstanceTreeNode : public TdbTreeNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdbTreeNode::TdbTreeNode;
    ~TRoleInstanceTreeNode() override;

    TxmlRoleInstance* RoleInstance() const { return FRoleInstance; }
    void SetRoleInstance(TxmlRoleInstance* Value) { FRoleInstance = Value; }

private:
    TxmlRoleInstance* FRoleInstance = nullptr;
};

class TExplorerTreeView : public TdbTreeView
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TExplorerTreeView(TComponent* AOwner);
    ~TExplorerTreeView() override;

    // Remembers the three values and rebuilds the tree. A failed call keeps
    // what was built and goes to OnError.
    void Refresh(TXMLRPCHttpRequest* iHTMLRequest, std::string_view iServerURL, std::string_view iSessionFilter);
    TXMLRPCHttpRequest* HTMLRequest() const { return FHTMLRequest; }
    // The console's caller, replaced with it; never owned.
    void SetHTMLRequest(TXMLRPCHttpRequest* Value) { FHTMLRequest = Value; }
    const std::string& ServerURL() const { return FServerURL; }
    const std::string& FilterSession() const { return FFilterSession; }
    TxmlInstances* Document() const { return fDocument.get(); }

    // Adds a node of NodeClass (TdbTreeNode when nullptr) under Parent.
    TdbTreeNode* AddNode(TdbTreeNode* Parent, TClass NodeClass, std::string_view Text);

    TExplorerErrorEvent OnError;

protected:
    TdbTreeNode* CreateNode() override;
    bool DoExpanding(TdbTreeNode* Node) override;

private:
    void Rebuild();
    // False, with no child left behind, when the properties could not be
    // loaded or read.
    bool LoadChildren(TInstanceTreeNode* Node);
    void AddPropertyNodes(TInstanceTreeNode* Node, TxmlInstance& Item);
    void Failed(const std::string& Message);

    TXMLRPCHttpRequest* FHTMLRequest = nullptr;
    std::string FServerURL;
    std::string FFilterSession;
    std::unique_ptr<TxmlInstances> fDocument;
    TClass FNodeClass = nullptr;
};
