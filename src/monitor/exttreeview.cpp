/*
 * Builds a tree view on the data tree view: nodes that can drop and reload their children, colours
 * that fall back to the control's own, and label edits passed to the node before the control's
 * event. The control makes its nodes through FNodeClass, and the static casts to TExtTreeNode here
 * rely on that. A reload runs from Refresh through DeleteChildren and RefreshChildren to the
 * OnRefresh handler, then expands what was loaded. Mouse, edit and drag notifications arrive
 * through the overridden virtual methods of the control.
 */
#include "exttreeview.h"

#include "ustring.h"
#include "classes.h"

#include <cmath>

// ================================================================ TExtTreeNode

constinit const TClassInfo TExtTreeNode::ClassInfo =
    MakeClassInfo<TExtTreeNode>("TExtTreeNode", &TdbTreeNode::ClassInfo);

TExtTreeNode::TExtTreeNode(TExtTreeNodes* AOwner) : TdbTreeNode(AOwner)
{
    // clDefault means "no colour of its own"; PaintColors puts the control's colour in its place
    // at each paint.
    FColor = clDefault;
    FBkColor = clDefault;
}

void TExtTreeNode::SetSelected(bool Value)
{
    if (!ItemId())
        return;
    // Deselecting clears the caret only when this node holds it, otherwise another node's
    // selection would be lost.
    TNativeTreeView* T = Native();
    if (Value)
        T->SelectItem(TVGN_CARET, ItemId());
    else if (T->GetNextItem(0, TVGN_CARET) == ItemId())
        T->SelectItem(TVGN_CARET, 0);
}

void TExtTreeNode::Expand(bool Recurse)
{
    if (!Recurse) {
        if (ItemId()) {
            Native()->SetItemState(ItemId(), 0, TVIS_EXPANDEDONCE);
            TdbTreeNode::Expand(false);
        }
        return;
    }
    // The walk starts at this node, and the next node is looked up only after the current one is
    // expanded, so children loaded by that expansion can be visited too.
    for (TdbTreeNode* N = this; N; N = N->NextUnder(this))
        static_cast<TExtTreeNode*>(N)->Expand(false);
}

void TExtTreeNode::RefreshChildren()
{
    if (OnRefresh)
        OnRefresh(this);
}

void TExtTreeNode::Refresh(bool iChildren)
{
    // The old children must go before the reload, or the new ones would be added beside them. With
    // neither a handler nor an override of RefreshChildren, the node is left empty.
    if (iChildren) {
        DeleteChildren();
        RefreshChildren();
        Expand(true);
    }
    RefreshImage();
    RefreshText();
}

void TExtTreeNode::DeleteChildren()
{
    TdbTreeNode::DeleteChildren();
    SetHasChildren(true);
}

void TExtTreeNode::Assign(const TPersistent* Source)
{
    const auto* S = dynamic_cast<const TdbTreeNode*>(Source);
    if (!S) {
        TPersistent::Assign(Source);
        return;
    }
    AssignNodeState(*S);
    // The stored colours, clDefault included.
    SetColor(S->FColor);
    SetBkColor(S->FBkColor);
}

int TExtTreeNode::AddField(std::string_view Name, std::string_view Value)
{
    // Names compare without regard to case: with fields "id" and "name", adding "NAME" overwrites
    // the second value, keeps the spelling "name" and returns 1. FFields is dereferenced only when
    // there is at least one field.
    for (int I = 0; I < FieldCount(); ++I) {
        TdbNodeField& F = (*FFields)[static_cast<std::size_t>(I)];
        if (SameText(F.Name, Name)) {
            F.Value = Value;
            return I;
        }
    }
    return TdbTreeNode::AddField(Name, Value);
}

std::string TExtTreeNode::GetFieldName(int Index) const
{
    // A negative index gives an empty name too, and the check keeps FFields untouched on a node
    // without fields.
    if (Index < 0 || Index >= FieldCount())
        return {};
    return (*FFields)[static_cast<std::size_t>(Index)].Name;
}

TExtTreeNode* TExtTreeNode::GetFirstChildByFieldByName(std::string_view Name, std::string_view Value,
                                                       bool Recurse) const
{
    for (TdbTreeNode* N = GetFirstChild(); N; N = Recurse ? N->NextUnder(this) : N->GetNextSibling())
        if (SameText(N->FieldByName(Name), Value))
            return static_cast<TExtTreeNode*>(N);
    return nullptr;
}

TExtTreeNode* TExtTreeNode::GetFirstChildByText(std::string_view Value, bool Recurse) const
{
    for (TdbTreeNode* N = GetFirstChild(); N; N = Recurse ? N->NextUnder(this) : N->GetNextSibling())
        if (SameText(N->Text(), Value))
            return static_cast<TExtTreeNode*>(N);
    return nullptr;
}

// ================================================================ TExtCustomTreeView

constinit const TClassInfo TExtCustomTreeView::ClassInfo =
    MakeClassInfo<TExtCustomTreeView>("TExtCustomTreeView", &TdbCustomTreeView::ClassInfo);
namespace {
// Listed in the order of the enumerators, since a name's position is all that ties it to a style.
constexpr const char* FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TTypeInfo FontStyleType = MakeEnumType("TFontStyle", FontStyleNames);
constexpr TTypeInfo FontStylesType = MakeSetType("TFontStyles", FontStyleType);
using V = TExtCustomTreeView;
// OverLightColor alone declares no default here, as its field starts at clDefault while the others
// start at zero, false or empty.
constexpr auto ExtTreeViewProps = dbtree_detail::WithSharedProps(std::array{
    Property<&V::RightClickSelect, &V::SetRightClickSelect>("RightClickSelect", TypeInfoBoolean).WithDefault(0),
    Property<&V::EnableCheckStatus, &V::SetEnableCheckStatus>("EnableCheckStatus", TypeInfoBoolean)
        .WithDefault(0),
    Property<&V::OverlightHit, &V::SetOverlightHit>("OverlightHit", TypeInfoBoolean).WithDefault(0),
    Property<&V::OverLightColor, &V::SetOverLightColor>("OverLightColor", TypeInfoInteger),
    Property<&V::OverLightStyle, &V::SetOverLightStyle>("OverLightStyle", FontStylesType).WithDefault(0),
    Property<&V::OverLightCursor, &V::SetOverLightCursor>("OverLightCursor", TypeInfoInteger).WithDefault(0),
});
} // namespace

constinit const TClassInfo TExtTreeView::ClassInfo =
    MakeClassInfo<TExtTreeView>("TExtTreeView", &TExtCustomTreeView::ClassInfo, ExtTreeViewProps);

const TUnit UnitExtTreeView = {"exttreeview", [] { RegisterClass(&TExtTreeView::ClassInfo); },
                               [] { UnRegisterClass(&TExtTreeView::ClassInfo); }, {&UnitClasses}};

TExtCustomTreeView::TExtCustomTreeView(TComponent* AOwner) : TdbCustomTreeView(AOwner)
{
    SetBounds(Left(), Top(), 121, 97);
    SetTabStop(true);
    SetToolTips(true);
    // Virtual calls made during the base constructor do not reach this class's overrides, such as
    // EdgeStyle and RowHeightFor, so the edge and row height are set here.
    UpdateEdge();
    SetRowHeight();
}

TdbTreeNode* TExtCustomTreeView::CreateNode()
{
    // FNodeClass is never null, because SetNodeClass replaces null with TExtTreeNode::Create.
    return FNodeClass(&Items());
}

bool TExtCustomTreeView::SaveStateOnDestroyWnd() const
{
    return FSaveNodes;
}

void TExtCustomTreeView::SetSaveStateOnDestroyWnd(bool Value)
{
    FSaveNodes = Value;
}

bool TExtCustomTreeView::CustomSort(TTVSortProc SortProc, std::int32_t Data)
{
    return TdbCustomTreeView::CustomSort(SortProc, Data, false);
}

bool TExtCustomTreeView::AlphaSort()
{
    return TdbCustomTreeView::CustomSort(nullptr, 0, true);
}

int TExtCustomTreeView::RowHeightFor(int FontHeight) const
{
    // Floating point rounds to the nearest pixel where integer division would cut off: a height of
    // 11 gives 14.67 and so 15, not 14.
    return static_cast<int>(std::lround(FontHeight * 4.0 / 3.0));
}

void TExtCustomTreeView::PaintColors(const TdbTreeNode* Node, TColor& Background, TColor& Text)
{
    Background = ColorToRGB(Node->BkColor() == clDefault ? Color() : Node->BkColor());
    Text = ColorToRGB(Node->Color() == clDefault ? Font().Color()
                                                 : Node->Color());
}

bool TExtCustomTreeView::DoEditing(TdbTreeNode* Node)
{
    const auto* N = static_cast<TExtTreeNode*>(Node);
    // The read-only flag only sets the starting answer; an OnEditing handler has the last word. A
    // null node counts as editable.
    bool Allow = !(N && N->ReadOnly());
    if (OnEditing)
        OnEditing(this, Node, Allow);
    return Allow;
}

void TExtCustomTreeView::DoChange(TdbTreeNode* Node)
{
    if (OnChange)
        OnChange(this, Node);
}

void TExtCustomTreeView::EndLabelEdit(HTREEITEM Item, const std::string* Text)
{
    // A cancelled edit changes nothing: an empty label would be sent on as
    // a name.
    if (!Text)
        return;
    // The watch is asked twice: here for an item without a node, and again after Edited.
    const TNodeWatch Node(*this, GetNode(Item));
    if (!Node.Node())
        return;
    static_cast<TExtTreeNode*>(Node.Node())->Edited(*Text);
    // A node class's Edited may have deleted the node.
    std::string S = *Text;
    // The handler gets a local copy, so a change it makes to the text is not written back to the
    // node.
    if (OnEdited && Node.Node())
        OnEdited(this, Node.Node(), S);
}

bool TExtCustomTreeView::RClickNotify()
{
    FRClicked = true;
    const TPoint P = FClickPoint;
    // The selection moves before the menu opens, so that menu handlers find the clicked node
    // selected. A click that hits no node leaves the selection alone.
    if (RightClickSelect())
        if (TdbTreeNode* Node = GetNodeAt(P.X, P.Y))
            SelectItem(TVGN_CARET, Node->ItemId());
    bool Handled = false;
    DoContextPopup(P, Handled);
    return true;
}

void TExtCustomTreeView::DoContextPopup(TPoint MousePos, bool& Handled)
{
    // A menu asked for from the keyboard opens under the selected label.
    if (MousePos.X < 0 && BiDiMode() == bdLeftToRight)
        if (TdbTreeNode* Node = Selected()) {
            // Without a selected node, or in a right-to-left layout, the negative position is
            // passed on unchanged.
            const TRect R = Node->DisplayRect(true);
            MousePos = {R.Left, R.Bottom};
        }
    TdbCustomTreeView::DoContextPopup(MousePos, Handled);
}

TClientEdge TExtCustomTreeView::EdgeStyle() const
{
    if (BorderStyle() != bsSingle)
        return ceNone;
    return Ctl3D() ? ceSingleSunken : ceSingle;
}

void TExtCustomTreeView::DoDragOver(int X, int Y)
{
    HighlightDropNode(GetNodeAt(X, Y));
}

void TExtCustomTreeView::WndProc(TMessage& Message)
{
    // WParam is taken as a canvas pointer here, and it has to be stored before the base class
    // handles the message.
    if (Message.Msg == CN_CTLCOLOREDIT)
        FDrawCanvas = reinterpret_cast<TCanvas*>(Message.WParam);
    TdbCustomTreeView::WndProc(Message);
}
