#pragma once

// Read-only views over the server's "trace.instances" and
// "trace.instanceproperties" replies: each element class reads its own
// attributes, so the reply document itself is the model the explorer shows.

#include "xmldocument.h"
#include "xmlitem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TXMLRPCHttpRequest;
class TxmlProperties;
class TxmlPropertyInfo;

// The common base of the proxy documents.
class TxmlProxyDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlDocument::TxmlDocument;
    ~TxmlProxyDocument() override;
};

// One live object of the server.
class TxmlInstance : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TxmlInstance(TComponent* AOwner);
    TxmlInstance(TComponent* AOwner, std::string_view ItemName);
    ~TxmlInstance() override;

    std::string InstanceKey() const { return AttributeValue("Key"); }
    // The integer ones raise EConvertError on an attribute that is no number.
    std::uint32_t ID() const;
    std::uint32_t Context() const;
    std::string SessionID() const { return AttributeValue("sessionid"); }
    std::string aClassName() const { return AttributeValue("ClassName"); }
    std::string OID() const { return AttributeValue("oid"); }
    std::string Caption() const;
    int RefCount() const;
    int RefTechnical() const;
    int Transaction() const;
    int TranContext() const;
    int DataBaseCTX() const;
    std::string DataBaseURL() const;
    std::string UserName() const { return AttributeValue("User"); }
    int State() const;
    bool isDeleted() const { return false; }
    bool isModified() const { return Transaction() != 0; }

    // Replaces the property document by the server's reply for this
    // instance. A failed call leaves it empty and is raised again, so the
    // caller can tell an instance without properties from a failed load.
    void LoadProperties(TXMLRPCHttpRequest& iHTMLRequest, std::string_view iServerURL);
    // Replaces the property document by a copy of a reply.
    void ReadProperties(TxmlDocument& Reply);
    TxmlProperties* Properties() const { return fDocument.get(); }
    int PropertyInfoCount() const;
    // nullptr out of range or for a child that is no property.
    TxmlPropertyInfo* getPropertyInfos(int Index) const;

private:
    std::unique_ptr<TxmlProperties> fDocument;
};

// The "trace.instances" reply.
class TxmlInstances : public TxmlProxyDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlProxyDocument::TxmlProxyDocument;
    ~TxmlInstances() override;

    TClass GetItemClass(std::string_view Name) const override;
    int InstanceCount() const;
    // nullptr out of range or for a child that is no instance.
    TxmlInstance* getInstances(int Index) const;
};

// One entry of a property's "roleinstances".
class TxmlRoleInstance : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxmlRoleInstance(TComponent* AOwner) : TxmlItem(AOwner) {}
    TxmlRoleInstance(TComponent* AOwner, std::string_view ItemName) : TxmlItem(AOwner, ItemName) {}
    ~TxmlRoleInstance() override;

    std::string OID() const { return AttributeValue("oid"); }
    // Its "instance" child; nullptr when absent.
    TxmlInstance* Instance() const;
};

// One property of an instance.
class TxmlPropertyInfo : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TxmlPropertyInfo(TComponent* AOwner) : TxmlItem(AOwner) {}
    TxmlPropertyInfo(TComponent* AOwner, std::string_view ItemName) : TxmlItem(AOwner, ItemName) {}
    ~TxmlPropertyInfo() override;

    // A child property is named "Parent:Child".
    std::string Name() const { return AttributeValue("Name"); }
    std::string ParentName() const;
    std::string ChildName() const;
    int InstanceIndex() const;
    int ImageIndex() const;
    bool isNoPersistent() const { return Flag("isNoPersistent"); }
    bool isModified() const { return Flag("isModified"); }
    bool isRefOID() const { return Flag("isRefOID"); }
    bool isFramework() const { return Flag("isFramework"); }
    bool isChild() const { return Flag("isChild"); }
    std::string Value() const;
    std::string HighBounds() const;
    int RoleInstanceCount() const;
    // nullptr out of range or for a child that is no role instance.
    TxmlRoleInstance* getRoleInstances(int Index) const;

private:
    bool Flag(std::string_view Name) const { return !AttributeValue(Name).empty(); }
    TxmlItem* RoleInstances() const;
};

// The "trace.instanceproperties" reply.
class TxmlProperties : public TxmlProxyDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlProxyDocument::TxmlProxyDocument;
    ~TxmlProperties() override;

    TClass GetItemClass(std::string_view Name) const override;
};

// A copy of the reply's document, made through its XML text so that the
// elements come out of Into's own classes.
void CopyReplyDocument(TxmlDocument& Reply, TxmlDocument& Into);

// The instances of one session, sorted by class name.
struct TInstanceSession
{
    std::string SessionID;
    std::vector<TxmlInstance*> Instances;
};

// The reply's instances grouped by session, the sessions sorted by id and
// each session's instances by class name (both without regard to case).
std::vector<TInstanceSession> GroupInstancesBySession(const TxmlInstances& Doc);

// The loaded properties in the order they are shown: by picture number, then
// name (without regard to case), the framework and reference-OID ones left
// out. Child properties come after all the others, in the same order, so
// that their parent's node exists whatever the two picture numbers are.
std::vector<TxmlPropertyInfo*> PropertiesToShow(const TxmlInstance& Instance);

// "(ID:RefCount) Class.OID (Caption)", the id in hexadecimal.
std::string InstanceNodeText(const TxmlInstance& Instance);
