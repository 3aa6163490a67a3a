#pragma once

// The extended tree view: the code profiler's tree. It shares the data tree
// view's implementation and node base, so its events are the data tree
// view's event types and hand over a TdbTreeNode; every node of this control
// is a TExtTreeNode (or a class of the control's NodeClass), so a handler
// may cast it. Where it leaves the data tree view: nodes of a class chosen
// per control that can refresh their children and are read-only rather than
// disabled, default colours that follow the control, an expansion reported
// every time, fields replaced by name, no multi-selection, rows of 4/3 the
// font height, a right click that opens the menu at once, a drag that only
// moves the drop highlight.

#include "dbtreeview.h"

class TExtTreeNode;

using ETreeViewError = EdbTreeViewError;
using TExtTreeNodes = TdbTreeNodes;
using TNodeField = TdbNodeField;
using TTreeStrings = TdbTreeStrings;
// Makes a node of one class for a collection.
using TExtTreeNodeClass = TExtTreeNode* (*)(TExtTreeNodes* AOwner);

class TExtTreeNode : public TdbTreeNode
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TExtTreeNode(TExtTreeNodes* AOwner);
    // The node class of this class itself.
    static TExtTreeNode* Create(TExtTreeNodes* AOwner) { return new TExtTreeNode(AOwner); }

    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TExtTreeNode* Parent() const { return static_cast<TExtTreeNode*>(TdbTreeNode::Parent()); }

    // Selects or deselects the native item, nothing else.
    void SetSelected(bool Value);
    // Clears the expanded-once state first, so that every expansion is
    // reported again.
    void Expand(bool Recurse);
    // With iChildren the children are deleted, reloaded through
    // RefreshChildren and expanded; then the image and text are refreshed.
    void Refresh(bool iChildren);
    void Assign(const TPersistent* Source) override;

    // Stores Value into the first field of that name, else appends one.
    int AddField(std::string_view Name, std::string_view Value);
    std::string GetField(int Index) const { return getField(Index); }
    // Empty past the end.
    std::string GetFieldName(int Index) const;
    // Among the children, or with Recurse among all descendants in pre-order.
    TExtTreeNode* GetFirstChildByFieldByName(std::string_view Name, std::string_view Value, bool Recurse) const;
    TExtTreeNode* GetFirstChildByText(std::string_view Value, bool Recurse) const;

    virtual void RefreshImage() {}
    virtual void RefreshText() {}
    virtual bool CanClose() { return true; }
    // Keeps the expand button, so that the children can be loaded again.
    virtual void DeleteChildren();
    virtual bool AcceptDropNode(TExtTreeNode*) { return false; }
    virtual void OnDropNode(TExtTreeNode*) {}
    virtual void OnNodeSelected() {}
    // A confirmed label edit.
    virtual void Edited(const std::string& iNewText) { SetText(iNewText); }
    virtual void RefreshChildren();

    TNotifyEvent OnRefresh;

private:
    // ReadOnly takes the place of the enabled state.
    using TdbTreeNode::Enabled;
    using TdbTreeNode::SetEnabled;

    bool FReadOnly = false;
};

class TExtCustomTreeView : public TdbCustomTreeView
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TExtCustomTreeView(TComponent* AOwner);

    TExtTreeNodeClass NodeClass() const { return FNodeClass; }
    void SetNodeClass(TExtTreeNodeClass Value) { FNodeClass = Value ? Value : &TExtTreeNode::Create; }
    TdbTreeNode* CreateNode() override;

    TExtTreeNode* Selected() const { return static_cast<TExtTreeNode*>(TdbCustomTreeView::Selected()); }

    // Off: the nodes go with the window; the indent is kept either way.
    bool SaveStateOnDestroyWnd() const;
    void SetSaveStateOnDestroyWnd(bool Value);

    // Stored only.
    bool OverlightHit() const { return FOverlightHit; }
    void SetOverlightHit(bool Value) { FOverlightHit = Value; }
    TColor OverLightColor() const { return FOverLightColor; }
    void SetOverLightColor(TColor Value) { FOverLightColor = Value; }
    TFontStyles OverLightStyle() const { return FOverLightStyle; }
    void SetOverLightStyle(TFontStyles Value) { FOverLightStyle = Value; }
    int OverLightCursor() const { return FOverLightCursor; }
    void SetOverLightCursor(int Value) { FOverLightCursor = Value; }

    // Native redrawing off and on, without a count.
    void BeginUpdate() { SetRedraw(false); }
    void EndUpdate() { SetRedraw(true); }
    // The top level only.
    bool CustomSort(TTVSortProc SortProc, std::int32_t Data);
    // The top level, then once every node with children.
    bool AlphaSort();

protected:
    int RowHeightFor(int FontHeight) const override;
    void PaintColors(const TdbTreeNode* Node, TColor& Background, TColor& Text) override;
    bool DoEditing(TdbTreeNode* Node) override;
    void DoChange(TdbTreeNode* Node) override;
    void EndLabelEdit(HTREEITEM Item, const std::string* Text) override;
    bool RClickNotify() override;
    void DoContextPopup(TPoint MousePos, bool& Handled) override;
    // A drag over the control only moves the drop highlight.
    void DoDragOver(int X, int Y) override;
    bool KeepsDragNode() const override { return true; }
    // A single border keeps its line, with the sunken edge inside it.
    TClientEdge EdgeStyle() const override;
    // The label editor's colour request is a second source of the drawing
    // context, beside the painting of the rows.
    void WndProc(TMessage& Message) override;

private:
    // No multi-selection, full-row or hot-track style here; tool tips stay on.
    using TdbCustomTreeView::ClearSelection;
    using TdbCustomTreeView::Deselect;
    using TdbCustomTreeView::FindNextToSelect;
    using TdbCustomTreeView::Select;
    using TdbCustomTreeView::SetHotTrack;
    using TdbCustomTreeView::SetMultiSelect;
    using TdbCustomTreeView::SetMultiSelectStyle;
    using TdbCustomTreeView::SetRowSelect;
    using TdbCustomTreeView::SetToolTips;
    using TdbCustomTreeView::Subselect;
    // Nor scrolling while dragging.
    using TdbCustomTreeView::AutoDragScroll;
    using TdbCustomTreeView::LastMouseX;
    using TdbCustomTreeView::LastMouseY;
    using TdbCustomTreeView::SetAutoDragScroll;

    TExtTreeNodeClass FNodeClass = &TExtTreeNode::Create;
    bool FOverlightHit = false;
    TColor FOverLightColor = clDefault;
    TFontStyles FOverLightStyle;
    int FOverLightCursor = 0;  // a cursor number
};

class TExtTreeView : public TExtCustomTreeView
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TExtCustomTreeView::TExtCustomTreeView;
};

// Registers TExtTreeView for stored forms.
extern const TUnit UnitExtTreeView;
