#include "dlgfwright.h"

#include "xmlrpcprs.h"

#include "xmlitem.h"

#include "format.h"

#include <array>

namespace {

constexpr std::array<const char*, fwRightTypeCount> RightTypeNames = {
    "fwrtRead", "fwrtUpdate", "fwrtCreate", "fwrtDelete", "fwrtExecute", "fwrtApplyUpdate",
    "fwrtTraceCreate", "fwrtTraceDelete", "fwrtTraceUpdate", "fwrtTraceExecute", "fwrtExecuteURL",
    "fwrtTraceURL"};

const TxmlItem* FirstChildElement(const TxmlItem& Item)
{
    return Item.Count() > 0 ? Item.Items(0) : nullptr;
}

} // namespace

const char* RightTypeName(TfwRightType Value)
{
    const int Index = static_cast<int>(Value);
    return Index >= 0 && Index < fwRightTypeCount ? RightTypeNames[static_cast<std::size_t>(Index)] : "";
}

bool TryRightTypeOf(std::string_view Name, TfwRightType& Value)
{
    for (int I = 0; I < fwRightTypeCount; ++I)
        if (Name == RightTypeNames[static_cast<std::size_t>(I)]) {
            Value = static_cast<TfwRightType>(I);
            return true;
        }
    Value = fwrtRead;
    return false;
}

// ---------------------------------------------------------- TServerObjectProxy

TServerObjectProxy::TServerObjectProxy(const TxmlItem* itm)
{
    TServerObjectProxy::Init(itm);
}

TServerObjectProxy::TServerObjectProxy(int AId, std::string_view AClassName)
    : fid(AId), fObjectClassName(AClassName)
{
}

TServerObjectProxy::~TServerObjectProxy() = default;

void TServerObjectProxy::Init(const TxmlItem* itm)
{
    if (!itm)
        return;
    fid = StrToInt(itm->GetAttribute("id", "0"));
    fObjectClassName = itm->GetAttribute("class", "0");
}

// -------------------------------------------------------------------- TfwRight

TfwRight::TfwRight(const TxmlItem* itm, TServerObjectProxy* AOwner) : TServerObjectProxy(itm), fOwner(AOwner)
{
    ReadRight(itm);
}

TfwRight::TfwRight(int AId, std::string_view AClassName) : TServerObjectProxy(AId, AClassName)
{
    ReadRight(nullptr);
}

TfwRight::~TfwRight() = default;

void TfwRight::Init(const TxmlItem* itm)
{
    TServerObjectProxy::Init(itm);
    ReadRight(itm);
}

void TfwRight::SetRightType(TfwRightType Value)
{
    fRightType = Value;
    fRightTypeText = RightTypeName(Value);
    fKnownType = true;
}

void TfwRight::ReadRight(const TxmlItem* itm)
{
    fGeneralized = false;
    if (!itm) {
        SetRightType(fwrtRead);
        fEnabled = true;
        fOrigin = false;
        fRegClass.clear();
        fAttribute.clear();
        fMethod.clear();
        fOID.clear();
        fExpression.clear();
        fURL.clear();
        return;
    }
    fRightTypeText = itm->GetAttribute("type", "fwrtRead");
    fKnownType = TryRightTypeOf(fRightTypeText, fRightType);
    fEnabled = itm->AttributeValue("enabled") == "yes";
    fOrigin = itm->AttributeValue("origin") == "yes";
    fOID = itm->AttributeValue("oid");
    const TxmlItem* First = FirstChildElement(*itm);
    fExpression = First ? First->Text() : std::string();
    fRegClass = itm->AttributeValue("classname");
    fAttribute = itm->AttributeValue("attribute");
    fMethod = itm->AttributeValue("method");
    fURL = itm->AttributeValue("url");
}

void TfwRight::CreateXMLRPCRequest(TXmlRpcCall& iReq) const
{
    TxmlRpcStruct* S = iReq.Params()->AddStruct();
    S->AddInt("id", id());
    S->AddString("class", ObjectClassName());
    S->AddInt("usrid", fOwner ? fOwner->id() : 0);
    S->AddString("type", fRightTypeText);
    S->AddBoolean("enabled", fEnabled);
    S->AddBoolean("origin", fOrigin);
    S->AddString("oid", fOID);
    S->AddString("classname", fRegClass);
    S->AddString("attribute", fAttribute);
    S->AddString("method", fMethod);
    S->AddString("url", fURL);
    S->AddString("expression", fExpression);
}

void TfwRight::SavetoXML(TxmlItem& iRoot) const
{
    auto* Item = new TxmlItem(&iRoot, "right");
    Item->SetAttribute("id", std::to_string(id()));
    Item->SetAttribute("class", ObjectClassName());
    if (fOwner)
        Item->SetAttribute("usrid", std::to_string(fOwner->id()));
    Item->SetAttribute("type", fRightTypeText);
    if (fEnabled)
        Item->SetAttribute("enabled", "yes");
    if (fOrigin)
        Item->SetAttribute("origin", "yes");
    // An empty value sets no attribute.
    Item->SetAttribute("oid", fOID);
    Item->SetAttribute("classname", fRegClass);
    Item->SetAttribute("attribute", fAttribute);
    Item->SetAttribute("method", fMethod);
    Item->SetAttribute("url", fURL);
    if (!fExpression.empty())
        (new TxmlItem(Item, "expression"))->SetText(fExpression);
}

// -------------------------------------------------------------- TfwUserContext

TfwUserContext::TfwUserContext(const TxmlItem* itm) : TServerObjectProxy(itm)
{
    ReadContext(itm);
}

TfwUserContext::~TfwUserContext() = default;

void TfwUserContext::Init(const TxmlItem* itm)
{
    TServerObjectProxy::Init(itm);
    ReadContext(itm);
}

void TfwUserContext::ReadContext(const TxmlItem* itm)
{
    fRights.clear();
    if (!itm)
        return;
    fUserName = itm->AttributeValue("username");
    for (int I = 0; I < itm->Count(); ++I)
        fRights.push_back(std::make_unique<TfwRight>(itm->Items(I), this));
}

TfwRight* TfwUserContext::getRight(int Index) const
{
    return Index >= 0 && Index < Count() ? fRights[static_cast<std::size_t>(Index)].get() : nullptr;
}
