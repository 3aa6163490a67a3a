/*
 * Turns a user's access rights from XML into objects, writes a right back as XML or as one XML-RPC
 * struct, and lets a dialog edit a right in place. ReadContext builds one TfwRight for each child
 * item and hands it a pointer to the context, from which the right later takes the user id. A
 * right holds its type both as an enum value and as text; the text is what gets written out. The
 * dialog's list is filled in FormCreate, SetRight then copies a right into the controls, and
 * btnOKClick copies the controls back into that same object.
 */
#include "dlgfwright.h"

#include "xmlrpcprs.h"

#include "xmlitem.h"

#include "stdctrls.h"

#include "format.h"
#include "strlists.h"
#include "ustring.h"

#include <array>
#include <cstdint>

namespace {

// Indexed by the enum's ordinal, so the order must follow TfwRightType: ordinal 5, for instance,
// gives "fwrtApplyUpdate". A count raised without a new name would leave a null pointer at the
// end, which the comparison in TryRightTypeOf can't take.
constexpr std::array<const char*, fwRightTypeCount> RightTypeNames = {
    "fwrtRead", "fwrtUpdate", "fwrtCreate", "fwrtDelete", "fwrtExecute", "fwrtApplyUpdate",
    "fwrtTraceCreate", "fwrtTraceDelete", "fwrtTraceUpdate", "fwrtTraceExecute", "fwrtExecuteURL",
    "fwrtTraceURL"};

const TxmlItem* FirstChildElement(const TxmlItem& Item)
{
    return Item.Count() > 0 ? Item.Items(0) : nullptr;
}

} // namespace

// An ordinal outside the table gives an empty string, never nullptr, so the result can go straight
// into a std::string.
const char* RightTypeName(TfwRightType Value)
{
    const int Index = static_cast<int>(Value);
    return Index >= 0 && Index < fwRightTypeCount ? RightTypeNames[static_cast<std::size_t>(Index)] : "";
}

// The match is exact and case-sensitive. Value is written even on failure, when it becomes
// fwrtRead, so only the result tells a real read right from an unknown name.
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

// A null item leaves the id and class name as they were.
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
    // The base constructor has read only the id and class, since a base constructor can't reach an
    // override in TfwRight; the right's own fields have to be read here.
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

// Keeps the enum, its text and the known flag in step. Setting fRightType alone would leave the
// old name to be sent and saved.
void TfwRight::SetRightType(TfwRightType Value)
{
    fRightType = Value;
    fRightTypeText = RightTypeName(Value);
    fKnownType = true;
}

// With no item the right gets its defaults: an enabled read right with empty texts. With an item
// every field is overwritten, so nothing from an earlier read survives.
void TfwRight::ReadRight(const TxmlItem* itm)
{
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
    // The text is kept as read even when the name isn't in the table: an unknown name gives
    // fwrtRead and a false fKnownType, yet goes out unchanged until SetRightType replaces it.
    fRightTypeText = itm->GetAttribute("type", "fwrtRead");
    fKnownType = TryRightTypeOf(fRightTypeText, fRightType);
    // Only the exact text "yes" counts, so an item without the attribute is a disabled right,
    // unlike the enabled default for a null item.
    fEnabled = itm->AttributeValue("enabled") == "yes";
    fOrigin = itm->AttributeValue("origin") == "yes";
    fOID = itm->AttributeValue("oid");
    // The expression is the text of the first child, whatever that child is called; an item
    // without children has an empty one.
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
    // A right without an owner sends user id 0, whereas SavetoXML leaves the attribute out.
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

// Mirrors ReadRight: a false flag is left out and reads back as false, and the expression is the
// only child, so it is found as the first one.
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
    // Destroys the rights of an earlier read, so pointers obtained from getRight must not be kept
    // across Init.
    fRights.clear();
    if (!itm)
        return;
    fUserName = itm->AttributeValue("username");
    for (int I = 0; I < itm->Count(); ++I)
        fRights.push_back(std::make_unique<TfwRight>(itm->Items(I), this));
}

// The context keeps ownership; an index outside the list gives nullptr.
TfwRight* TfwUserContext::getRight(int Index) const
{
    return Index >= 0 && Index < Count() ? fRights[static_cast<std::size_t>(Index)].get() : nullptr;
}

// ------------------------------------------------------------- TdlgFwRightItem

namespace {

constexpr char RightItemForm[] = R"(object dlgFwRightItem: TdlgFwRightItem
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Droit'
  ClientHeight = 330
  ClientWidth = 420
  Position = poScreenCenter
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 420
    Height = 145
    Align = alTop
    BevelOuter = bvNone
    object Label1: TLabel
      Left = 8
      Top = 12
      Width = 80
      Height = 13
      Caption = 'Type de droit'
    end
    object cbRightTypes: TComboBox
      Left = 100
      Top = 8
      Width = 200
      Height = 21
      Style = csDropDownList
      Enabled = False
      TabOrder = 0
    end
    object Label2: TLabel
      Left = 8
      Top = 40
      Width = 80
      Height = 13
      Caption = 'Classe '
    end
    object edtRightClass: TEdit
      Left = 100
      Top = 36
      Width = 310
      Height = 21
      TabOrder = 1
    end
    object Label3: TLabel
      Left = 8
      Top = 68
      Width = 80
      Height = 13
      Caption = 'Propri'#233't'#233
    end
    object edtattribute: TEdit
      Left = 100
      Top = 64
      Width = 310
      Height = 21
      TabOrder = 2
    end
    object Label4: TLabel
      Left = 8
      Top = 96
      Width = 80
      Height = 13
      Caption = 'Instance'
    end
    object edtRightOID: TEdit
      Left = 100
      Top = 92
      Width = 310
      Height = 21
      TabOrder = 3
    end
    object chkGeneralized: TCheckBox
      Left = 100
      Top = 120
      Width = 140
      Height = 17
      Caption = 'Droit g'#233'n'#233'ralis'#233
      TabOrder = 4
    end
    object chkEnabled: TCheckBox
      Left = 250
      Top = 120
      Width = 140
      Height = 17
      Caption = 'Droit actif'
      TabOrder = 5
    end
  end
  object Panel2: TPanel
    Left = 0
    Top = 289
    Width = 420
    Height = 41
    Align = alBottom
    BevelOuter = bvNone
    object btnOK: TButton
      Left = 254
      Top = 8
      Width = 75
      Height = 25
      Caption = 'OK'
      Default = True
      Enabled = False
      TabOrder = 0
      OnClick = btnOKClick
    end
    object btnCancel: TButton
      Left = 337
      Top = 8
      Width = 75
      Height = 25
      Cancel = True
      Caption = 'Annuler'
      ModalResult = 2
      TabOrder = 1
    end
  end
  object edtCode: TMemo
    Left = 0
    Top = 145
    Width = 420
    Height = 144
    Align = alClient
    ScrollBars = ssBoth
    TabOrder = 1
  end
end
)";

// The kind's ordinal rides in the item's object slot.
TObject* KindObject(int Kind)
{
    // The result is a number in pointer form, to be read back with KindOf and never dereferenced
    // or freed. Kind 0 comes out as a null pointer, so null here is a valid kind.
    return reinterpret_cast<TObject*>(static_cast<std::intptr_t>(Kind));
}

int KindOf(TObject* Object)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(Object));
}

} // namespace

TdlgFwRightItem::TdlgFwRightItem(TComponent* AOwner) : TForm(AOwner)
{
    // The names listed here must match the object names in the form text, as the handler names
    // there must match RightItemMethods.
    InitializeForm(RightItemForm,
                   {Field(Label1, "Label1"), Field(cbRightTypes, "cbRightTypes"), Field(Label2, "Label2"),
                    Field(edtRightClass, "edtRightClass"), Field(Label3, "Label3"),
                    Field(edtattribute, "edtattribute"), Field(Label4, "Label4"), Field(edtRightOID, "edtRightOID"),
                    Field(chkGeneralized, "chkGeneralized"), Field(chkEnabled, "chkEnabled"),
                    Field(edtCode, "edtCode"), Field(btnOK, "btnOK"), Field(btnCancel, "btnCancel")});
}

void TdlgFwRightItem::FormCreate(TObject*)
{
    for (int I = 0; I < fwRightTypeCount; ++I)
        cbRightTypes->Items()->AddObject(RightTypeName(static_cast<TfwRightType>(I)), KindObject(I));
}

// The dialog keeps the pointer, not a copy, so the right must outlive its use here. With nullptr
// OK is disabled and the controls keep what they showed.
void TdlgFwRightItem::SetRight(TfwRight* Value)
{
    FRight = Value;
    btnOK->SetEnabled(FRight != nullptr);
    if (!FRight)
        return;
    // Clears the choice first, so a kind not found in the list leaves nothing selected and
    // btnOKClick then keeps the right's type.
    cbRightTypes->SetItemIndex(-1);
    for (int I = 0; I < cbRightTypes->Items()->Count(); ++I)
        if (KindOf(cbRightTypes->Items()->Objects(I)) == static_cast<int>(FRight->RightType()))
            cbRightTypes->SetItemIndex(I);
    edtRightClass->SetText(FRight->RegClass());
    edtattribute->SetText(FRight->Attribute());
    edtRightOID->SetText(FRight->OID());
    chkGeneralized->SetChecked(FRight->Generalized());
    chkEnabled->SetChecked(FRight->Enabled());
    // A memo never shows an empty text: a blank stands for none.
    edtCode->Lines()->SetText(FRight->Expression().empty() ? std::string(" ") : FRight->Expression());
    // Read back from the memo rather than taken from the expression, so that btnOKClick compares
    // two texts that both went through the memo. An empty expression shown as a blank thus counts
    // as unchanged and stays empty.
    FShownCode = edtCode->Lines()->Text();
}

// The right is changed only here; Cancel closes through its own modal result and leaves it
// untouched.
void TdlgFwRightItem::btnOKClick(TObject*)
{
    if (!FRight)
        return;
    const int Index = cbRightTypes->ItemIndex();
    if (Index >= 0)
        FRight->SetRightType(static_cast<TfwRightType>(KindOf(cbRightTypes->Items()->Objects(Index))));
    FRight->SetRegClass(edtRightClass->Text());
    FRight->SetAttribute(edtattribute->Text());
    FRight->SetOID(edtRightOID->Text());
    // The memo gives its lines back with other line breaks: an expression
    // left as it was shown goes back as it was read.
    if (edtCode->Lines()->Text() != FShownCode)
        FRight->SetExpression(Trim(edtCode->Lines()->Text()));
    FRight->SetEnabled(chkEnabled->Checked());
    FRight->SetGeneralized(chkGeneralized->Checked());
    SetModalResult(mrOk);
}

namespace {

constexpr TMethodEntry RightItemMethods[] = {
    PublishedHandler<&TdlgFwRightItem::FormCreate>("FormCreate"),
    PublishedHandler<&TdlgFwRightItem::btnOKClick>("btnOKClick"),
};

} // namespace

// Being constinit, the class record is ready before any dynamic initialisation runs, whatever the
// order of the translation units.
constinit const TClassInfo TdlgFwRightItem::ClassInfo =
    MakeClassInfo<TdlgFwRightItem>("TdlgFwRightItem", &TForm::ClassInfo, {}, RightItemMethods);
