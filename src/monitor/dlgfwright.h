#pragma once

// The server's users and their rights, as read from a "trace.rights" reply,
// the two forms a right is sent back in (a request struct and an element),
// and the dialog that edits one right.

#include "forms.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TLabel;
class TMemo;
class TxmlItem;
class TXmlRpcCall;

enum TfwRightType {
    fwrtRead, fwrtUpdate, fwrtCreate, fwrtDelete, fwrtExecute, fwrtApplyUpdate,
    fwrtTraceCreate, fwrtTraceDelete, fwrtTraceUpdate, fwrtTraceExecute, fwrtExecuteURL, fwrtTraceURL
};
inline constexpr int fwRightTypeCount = 12;

// The wire name of a kind.
const char* RightTypeName(TfwRightType Value);
// False for a name outside the twelve kinds (Value is then fwrtRead).
bool TryRightTypeOf(std::string_view Name, TfwRightType& Value);

class TServerObjectProxy
{
public:
    // From a reply element; raises EConvertError when "id" is no integer.
    explicit TServerObjectProxy(const TxmlItem* itm);
    TServerObjectProxy(int AId, std::string_view AClassName);
    virtual ~TServerObjectProxy();
    TServerObjectProxy(const TServerObjectProxy&) = delete;
    TServerObjectProxy& operator=(const TServerObjectProxy&) = delete;

    // Reads the object from an element, or sets a new one's defaults.
    virtual void Init(const TxmlItem* itm);

    int id() const { return fid; }
    const std::string& ObjectClassName() const { return fObjectClassName; }

private:
    int fid = 0;
    std::string fObjectClassName;
};

class TfwRight : public TServerObjectProxy
{
public:
    TfwRight(const TxmlItem* itm, TServerObjectProxy* AOwner);
    TfwRight(int AId, std::string_view AClassName);
    ~TfwRight() override;

    void Init(const TxmlItem* itm) override;

    // The struct of a "trace.create/update/delete/enableright" call, added
    // to iReq's parameters.
    void CreateXMLRPCRequest(TXmlRpcCall& iReq) const;
    // A "right" element under iRoot.
    void SavetoXML(TxmlItem& iRoot) const;

    TServerObjectProxy* Owner() const { return fOwner; }
    void SetOwner(TServerObjectProxy* Value) { fOwner = Value; }
    TfwRightType RightType() const { return fRightType; }
    void SetRightType(TfwRightType Value);
    // The kind's name as the server gave it; for a kind this console does
    // not know it is not one of the twelve names, and KnownType is false.
    const std::string& RightTypeText() const { return fRightTypeText; }
    bool KnownType() const { return fKnownType; }
    bool Origin() const { return fOrigin; }
    void SetOrigin(bool Value) { fOrigin = Value; }
    // The server keeps a right's generalisation in its "origin" flag: the
    // editor's box shows and changes that flag, so that a right sent back
    // unchanged is the right that was read.
    bool Generalized() const { return fOrigin; }
    void SetGeneralized(bool Value) { fOrigin = Value; }
    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool Value) { fEnabled = Value; }
    const std::string& RegClass() const { return fRegClass; }
    void SetRegClass(std::string_view Value) { fRegClass = Value; }
    const std::string& Attribute() const { return fAttribute; }
    void SetAttribute(std::string_view Value) { fAttribute = Value; }
    const std::string& Method() const { return fMethod; }
    void SetMethod(std::string_view Value) { fMethod = Value; }
    const std::string& OID() const { return fOID; }
    void SetOID(std::string_view Value) { fOID = Value; }
    const std::string& Expression() const { return fExpression; }
    void SetExpression(std::string_view Value) { fExpression = Value; }
    const std::string& URL() const { return fURL; }
    void SetURL(std::string_view Value) { fURL = Value; }
    std::string Caption() const { return {}; }

private:
    void ReadRight(const TxmlItem* itm);

    TServerObjectProxy* fOwner = nullptr;
    TfwRightType fRightType = fwrtRead;
    std::string fRightTypeText = "fwrtRead";
    bool fKnownType = true;
    bool fOrigin = false;
    bool fEnabled = true;
    std::string fRegClass;
    std::string fAttribute;
    std::string fMethod;
    std::string fOID;
    std::string fExpression;
    std::string fURL;
};

class TfwUserContext : public TServerObjectProxy
{
public:
    explicit TfwUserContext(const TxmlItem* itm);
    ~TfwUserContext() override;

    void Init(const TxmlItem* itm) override;

    const std::string& UserName() const { return fUserName; }
    int Count() const { return static_cast<int>(fRights.size()); }
    // nullptr out of range.
    TfwRight* getRight(int Index) const;

private:
    void ReadContext(const TxmlItem* itm);

    std::string fUserName;
    std::vector<std::unique_ptr<TfwRight>> fRights;
};

// "Droit": shows a right's kind and edits its class, attribute, instance,
// flags and expression; the method and the address are left as they are.
class TdlgFwRightItem : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdlgFwRightItem(TComponent* AOwner);

    TLabel* Label1 = nullptr;
    TComboBox* cbRightTypes = nullptr;
    TLabel* Label2 = nullptr;
    TEdit* edtRightClass = nullptr;
    TLabel* Label3 = nullptr;
    TEdit* edtattribute = nullptr;
    TLabel* Label4 = nullptr;
    TEdit* edtRightOID = nullptr;
    TCheckBox* chkGeneralized = nullptr;
    TCheckBox* chkEnabled = nullptr;
    TMemo* edtCode = nullptr;
    TButton* btnOK = nullptr;
    TButton* btnCancel = nullptr;

    TfwRight* Right() const { return FRight; }
    // Not owned; shows the right's fields, and "OK" only with a right.
    void SetRight(TfwRight* Value);

    void FormCreate(TObject* Sender);
    // Stores the fields back into the right and closes with mrOk.
    void btnOKClick(TObject* Sender);

private:
    TfwRight* FRight = nullptr;
    // The memo's text as the right's expression was shown.
    std::string FShownCode;
};
