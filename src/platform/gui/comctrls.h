/*
 * Declares controls that keep their own state in C++ objects and pair it with Qt widgets. List
 * items and tree nodes each hold a QTreeWidgetItem pointer next to their texts, so every change
 * has to reach both sides. Status panels and list columns are collection items instead, and their
 * collections point back to the control that owns them. Pictures and menus are referenced but not
 * owned. User actions travel the other way, from the Qt item back to the object, and reach the
 * program through the On... events.
 */
#pragma once

// The common controls: page control with tab sheets, status bar, tool bar
// with tool buttons, list view (report style) and tree view.

#include "controls.h"
#include "stdctrls.h"

#include "classes.h"
#include "strlists.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// QTreeWidgetItem, TCustomImageList and TPopupMenu appear below only as pointers, so their full
// definitions are not needed here. Code that calls into them must include their headers itself.
class QTreeWidgetItem;
class TCustomImageList;
class TPageControl;
class TPopupMenu;

// ---------------------------------------------------------------- pages

class TTabSheet : public TWinControl
{
public:
    // ClassType is virtual and returns the address of this static, so a call through a base
    // pointer yields the descriptor of the actual class. A new control class needs its own pair of
    // the two, or it reports its base class.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;

    // No field of the sheet holds the page control, so there is no second pointer to keep in step
    // when the sheet moves.
    TPageControl* PageControl() const;
    void SetPageControl(TPageControl* Value);
    // The position among the page control's sheets.
    int PageIndex() const;
    bool TabVisible() const { return FTabVisible; }
    void SetTabVisible(bool Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }

    // The page control places its sheets itself.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    void CaptionChanged() override;

private:
    bool FTabVisible = true;
    // -1 is not a position in a zero-based list, so a new sheet refers to no picture until an
    // index is set.
    int FImageIndex = -1;
};

using TTabChangingEvent = TMethod<void(TObject* Sender, bool& AllowChange)>;

// Keeps the order of its sheets and which of them is current. The sheets are components with an
// owner of their own; the page control lists them but does not hold them by owning pointers.
class TPageControl : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;

    int PageCount() const { return static_cast<int>(FPages.size()); }
    // Index is not checked and must lie in 0 to PageCount() - 1. With three pages 0, 1 and 2 are
    // valid; -1 turns into a huge unsigned number and reads outside the vector.
    TTabSheet* Pages(int Index) const { return FPages[static_cast<std::size_t>(Index)]; }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* Value);
    int ActivePageIndex() const;
    void SetActivePageIndex(int Value);
    // The next page whose tab shows (the previous one when not GoForward),
    // round the end, as when the user picks its tab: OnChanging may refuse,
    // then OnChange follows.
    void SelectNextPage(bool GoForward);

    TNotifyEvent OnChange;
    // The handler answers through AllowChange, which it gets by reference; its return value is
    // void.
    TTabChangingEvent OnChanging;

protected:
    // Ctrl+Tab and Ctrl+PageDown select the next page, Ctrl+Shift+Tab and
    // Ctrl+PageUp the previous one.
    bool NavigationKey(std::uint16_t Key, TShiftState Shift) override;
    // There is no public method to add or remove a page. This hook and ControlRemoving are where
    // the page control hears that a child control comes or goes.
    void ControlInserted(TControl* Control) override;
    void ControlRemoving(TControl* Control) override;
    void Loaded() override;

private:
    // Lets a sheet reach SheetChanged and the page list, which stay closed to other callers.
    friend class TTabSheet;
    int TabIndexOf(const TTabSheet* Sheet) const;
    void SheetChanged(TTabSheet* Sheet);
    void CurrentChanged();

    // These are plain pointers, so the vector deletes nothing. A sheet has to leave it before it
    // is destroyed, or Pages would hand out a dead pointer.
    std::vector<TTabSheet*> FPages;  // in page order
    TTabSheet* FStoredActive = nullptr;
    TTabSheet* FCurrent = nullptr;
    bool FSyncing = false;
};

// ---------------------------------------------------------------- status bar

class TStatusPanel : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStatusPanel(TCollection* Collection);
    const std::string& Text() const { return FText; }
    void SetText(std::string_view Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);

private:
    std::string FText;
    // With this default and the left alignment below, a panel fresh from Add has a usable layout
    // before any setter runs.
    int FWidth = 50;
    TAlignment FAlignment = taLeftJustify;
};

class TStatusBar;

// A typed front for TCollection: the storage is in the base class, and this class adds the casts
// and the link back to the bar.
class TStatusPanels : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStatusPanels(TStatusBar* Owner);
    // The cast is not checked at run time. It holds as long as the collection creates and accepts
    // nothing but TStatusPanel items.
    TStatusPanel* Items(int Index) const { return static_cast<TStatusPanel*>(TCollection::Items(Index)); }
    TStatusPanel* Add() { return static_cast<TStatusPanel*>(TCollection::Add()); }
    // This cannot be written inline here: TStatusBar is still incomplete at this point, and
    // converting its pointer to TPersistent* needs the full definition.
    TPersistent* Owner() const override;

protected:
    void Update(TCollectionItem* Item) override;

private:
    // Points back without owning. The bar owns this collection through FPanels, so deleting the
    // bar from here would destroy the collection as well.
    TStatusBar* FOwner;
};

class TStatusBar : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    // The bar keeps ownership; callers may edit the collection but must not delete it.
    TStatusPanels* Panels() const { return FPanels.get(); }
    // One text over the whole bar instead of the panels.
    bool SimplePanel() const { return FSimplePanel; }
    void SetSimplePanel(bool Value);
    const std::string& SimpleText() const { return FSimpleText; }
    void SetSimpleText(std::string_view Value);

protected:
    void Paint() override;

private:
    std::unique_ptr<TStatusPanels> FPanels;
    bool FSimplePanel = false;
    // Kept apart from the panels, so switching SimplePanel on or off need not lose either content.
    std::string FSimpleText;
};

// ---------------------------------------------------------------- tool bar

enum TToolButtonStyle : std::uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

class TToolBar;

// Holds the state of one button, while the sizes, the pictures and the choice to show captions sit
// in the bar and apply to its buttons together.
class TToolButton : public TControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TToolButton(TComponent* AOwner);
    ~TToolButton() override;

    TToolButtonStyle Style() const { return FStyle; }
    void SetStyle(TToolButtonStyle Value);
    // Pressed state of a check button; a click of one toggles it.
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    bool Grouped() const { return FGrouped; }
    void SetGrouped(bool Value) { FGrouped = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    // The menu of a drop-down button's arrow.
    TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
    void SetDropdownMenu(TPopupMenu* Value);

    void Click() override;

protected:
    void CaptionChanged() override;
    // Tells the base class not to make a click out of a mouse release, as Click is reached by
    // another way. Two clicks for one press would undo a check button's toggle: Down would go from
    // false to true and back to false.
    bool ClicksOnRelease() const override { return false; }
    // The drop-down menu is not owned and may be destroyed before the button. This is where the
    // button can hear of it and let go of FDropdownMenu.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    // Lets the bar call UpdateLook when something shared by its buttons changes, such as the
    // pictures.
    friend class TToolBar;
    void UpdateLook();

    TToolButtonStyle FStyle = tbsButton;
    bool FDown = false;
    bool FGrouped = false;
    int FImageIndex = -1;
    TPopupMenu* FDropdownMenu = nullptr;
};

class TToolBar : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TToolBar(TComponent* AOwner);

    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int Value);
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int Value);
    bool ShowCaptions() const { return FShowCaptions; }
    void SetShowCaptions(bool Value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value) { FFlat = Value; }
    // The pictures of the buttons' ImageIndex.
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);

    // The bar keeps no list of buttons, so the count has to be worked out from its children.
    // Hosted controls of other kinds sit in the same row, so an index for Buttons need not match a
    // position among all the children.
    int ButtonCount() const;
    TToolButton* Buttons(int Index) const;

protected:
    // Buttons and hosted controls in a row, in the order of their Left.
    void AlignControls(TRect& Rect) override;
    void ControlInserted(TControl* Control) override;
    // Serves the image list in the same way as the button's override serves its menu: FImages is a
    // plain pointer to a component with another owner.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void RefreshButtons();
    TCustomImageList* FImages = nullptr;
    int FButtonWidth = 23;
    int FButtonHeight = 22;
    bool FShowCaptions = false;
    bool FFlat = true;
};

// ---------------------------------------------------------------- progress bar

class TProgressBar : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TProgressBar(TComponent* AOwner);

    int Min() const { return FMin; }
    void SetMin(int Value);
    int Max() const { return FMax; }
    void SetMax(int Value);
    // Kept within Min and Max.
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Step() const { return FStep; }
    // Any value is stored without a check. A step of 0 leaves StepIt nothing to add, so Position
    // stays put.
    void SetStep(int Value) { FStep = Value; }
    // Advances Position by Step; past Max it starts over from Min.
    void StepIt();
    void StepBy(int Delta);

private:
    void UpdateBar();

    // With these defaults ten calls of StepIt take Position from 0 to 100, which is not yet past
    // Max. The eleventh would give 110 and so starts over from Min.
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FStep = 10;
};

// ---------------------------------------------------------------- list view

class TListView;
class TListItems;

class TListColumn : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TListColumn(TCollection* Collection);
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    int Width() const;
    void SetWidth(int Value);
    // Returns the field as it stands. Width has code of its own and need not give the same number,
    // so choose between them with care.
    int StoredWidth() const { return FWidth; }
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);
    std::intptr_t Tag() const { return FTag; }
    // The value is only stored, never interpreted. The type is wide enough for a pointer cast to
    // an integer.
    void SetTag(std::intptr_t Value) { FTag = Value; }

private:
    std::string FCaption;
    int FWidth = 50;
    TAlignment FAlignment = taLeftJustify;
    std::intptr_t FTag = 0;
};

class TListColumns : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TListColumns(TListView* Owner);
    // As with the status panels, this unchecked cast relies on the collection holding nothing but
    // TListColumn items.
    TListColumn* Items(int Index) const { return static_cast<TListColumn*>(TCollection::Items(Index)); }
    TListColumn* Add() { return static_cast<TListColumn*>(TCollection::Add()); }
    TPersistent* Owner() const override;
    // Gives the owner with its real type, so that a column can get from its collection to the
    // view; Owner gives only a TPersistent.
    TListView* ListView() const { return FOwner; }

protected:
    void Update(TCollectionItem* Item) override;

private:
    TListView* FOwner;
};

// One row of the list view. The texts, the data pointer and the picture index live here, and the
// Qt row is their counterpart on screen.
class TListItem
{
public:
    explicit TListItem(TListItems* Owner);
    ~TListItem();
    // An item stands for one Qt row and is known by its address, as in IndexOf and FSelected. A
    // copy would be a second item claiming the same row.
    TListItem(const TListItem&) = delete;
    TListItem& operator=(const TListItem&) = delete;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    // The texts of the columns after the first.
    TStrings* SubItems() const { return FSubItems.get(); }
    void* Data() const { return FData; }
    // The pointer has no type, so it cannot be deleted properly from here. Whoever sets it must
    // also free what it points to.
    void SetData(void* Value) { FData = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    // The item stores no position, since inserting, deleting or sorting would make it stale; it
    // has to be looked up. In a loop over the items, use the loop counter.
    int Index() const;
    // Neither the selected nor the focused state has a field in the item, so there is no copy here
    // that could differ from the view.
    bool Selected() const;
    void SetSelected(bool Value);
    bool Focused() const;
    void SetFocused(bool Value);
    // Scrolls the view until the item shows.
    void MakeVisible(bool PartialOK = false);
    // The list owns the item, so deleting it ends the life of this object. Do not touch the item
    // or its SubItems afterwards.
    void Delete();
    TListView* ListView() const;

    QTreeWidgetItem* QtItem() const { return FQtItem; }

private:
    friend class TListItems;
    friend class TListView;
    void Refresh();

    TListItems* FOwner;
    std::string FCaption;
    // Entry 0 belongs to column 1, as FCaption fills column 0; the text of column 3 is entry 2.
    // The list lives and dies with the item.
    std::unique_ptr<TStringList> FSubItems;
    void* FData = nullptr;
    int FImageIndex = -1;
    // It has no default, so the constructor must set it. Qt deletes the rows itself in
    // QTreeWidget::clear, after which this pointer dangles; clearing the widget and destroying the
    // items must go together.
    QTreeWidgetItem* FQtItem;  // owned by the view's widget
};

class TListItems
{
public:
    explicit TListItems(TListView* Owner);
    ~TListItems();
    TListItems(const TListItems&) = delete;
    TListItems& operator=(const TListItems&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TListItem* Item(int Index) const;
    TListItem* operator[](int Index) const { return Item(Index); }
    TListItem* Add();
    TListItem* Insert(int Index);
    void Delete(int Index);
    void Clear();
    int IndexOf(const TListItem* Item) const;
    // FUpdateCount lets the calls nest. After two calls of BeginUpdate the count is 2, and it
    // takes two calls of EndUpdate to get back to 0. Pair them even where the code between can
    // throw.
    void BeginUpdate();
    void EndUpdate();
    TListView* Owner() const { return FOwner; }

private:
    friend class TListView;
    friend class TListItem;
    TListView* FOwner;
    // The vector may move its entries when it grows or is sorted, but the items themselves stay at
    // the same address. Pointers held by callers stay valid until the item is deleted.
    std::vector<std::unique_ptr<TListItem>> FItems;
    int FUpdateCount = 0;
};

enum TViewStyle : std::uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };
enum TSortType : std::uint8_t { stNone, stData, stText, stBoth };

using TLVColumnClickEvent = TMethod<void(TObject* Sender, TListColumn* Column)>;
using TLVCompareEvent = TMethod<void(TObject* Sender, TListItem* Item1, TListItem* Item2, int Data, int& Compare)>;
using TLVSelectItemEvent = TMethod<void(TObject* Sender, TListItem* Item, bool Selected)>;

// Ties columns, items and the Qt widget together. The column and item classes are friends, so they
// can report a change straight to the view without opening those methods to other callers.
class TListView : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TListView(TComponent* AOwner);
    ~TListView() override;

    TListColumns* Columns() const { return FColumns.get(); }
    TListItems* Items() const { return FItems.get(); }
    TViewStyle ViewStyle() const { return FViewStyle; }
    // Records the style and does nothing more at this point. RowSelect, ReadOnly and HideSelection
    // work the same way, while MultiSelect, GridLines and SortType go through setters with code of
    // their own.
    void SetViewStyle(TViewStyle Value) { FViewStyle = Value; }
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool Value);
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool Value) { FRowSelect = Value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool GridLines() const { return FGridLines; }
    void SetGridLines(bool Value);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool Value) { FHideSelection = Value; }
    TSortType SortType() const { return FSortType; }
    void SetSortType(TSortType Value);
    // The pictures of the items' ImageIndex in report style.
    TCustomImageList* SmallImages() const { return FSmallImages; }
    void SetSmallImages(TCustomImageList* Value);

    // The first selected item; nullptr when none.
    TListItem* Selected() const;
    void SetSelected(TListItem* Value);
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* Value);
    int SelCount() const;
    // The item at a client point; nullptr when none.
    TListItem* GetItemAt(int X, int Y) const;

    // Orders the items by OnCompare (by caption without one).
    bool AlphaSort();
    // OnCompare has an int Data parameter too, so one handler can serve several orders, for
    // example with Data as the number of the column to compare.
    bool CustomSort(int Data);

    TLVColumnClickEvent OnColumnClick;
    // The handler returns its result through Compare, which it gets by reference.
    TLVCompareEvent OnCompare;
    TLVSelectItemEvent OnSelectItem;

    void Loaded() override;

private:
    friend class TListColumns;
    friend class TListItems;
    friend class TListItem;
    void ColumnsChanged();
    void SelectionChanged();
    // The way back from TListItem::QtItem: Qt names a row by its QTreeWidgetItem, while the events
    // hand out a TListItem.
    TListItem* ItemOf(const QTreeWidgetItem* Q) const;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TCustomImageList* FSmallImages = nullptr;
    std::unique_ptr<TListColumns> FColumns;
    // Members are destroyed in reverse order, so unless the destructor resets them earlier the
    // items go before the columns, and both before the TWinControl base.
    std::unique_ptr<TListItems> FItems;
    TViewStyle FViewStyle = vsIcon;
    bool FMultiSelect = false;
    bool FRowSelect = false;
    bool FReadOnly = false;
    bool FGridLines = false;
    bool FHideSelection = true;
    TSortType FSortType = stNone;
    // Keeping the earlier set allows a change to be told item by item. If A and B were selected
    // and now B and C are, A has lost the selection and C has gained it, while B is unchanged. The
    // pointers are not owned, so a deleted item must leave this list too.
    std::vector<TListItem*> FSelected;  // as last reported
};

// ---------------------------------------------------------------- tree view

class TTreeView;
class TTreeNodes;

// A node owns its children, so the tree is held from the top down. The parent and the collection
// are plain pointers back.
class TTreeNode
{
public:
    TTreeNode(TTreeNodes* Owner, TTreeNode* Parent);
    ~TTreeNode();
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    const std::string& Text() const { return FText; }
    void SetText(std::string_view Value);
    void* Data() const { return FData; }
    void SetData(void* Value) { FData = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const { return FSelectedIndex; }
    // Stores the number only, whereas SetImageIndex has code of its own.
    void SetSelectedIndex(int Value) { FSelectedIndex = Value; }
    TTreeNode* Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    // Index is not checked and must lie in 0 to Count() - 1. Count covers the direct children, not
    // the whole subtree.
    TTreeNode* Item(int Index) const { return FChildren[static_cast<std::size_t>(Index)].get(); }
    int Index() const;
    int Level() const;
    bool HasChildren() const;
    // Can be set apart from the real children: a node may be marked as having some while Count()
    // is still 0, and an OnExpanding handler can then add them when they are first needed.
    void SetHasChildren(bool Value);
    bool Expanded() const;
    void SetExpanded(bool Value);
    void Expand(bool Recurse);
    void Collapse(bool Recurse);
    bool Selected() const;
    void SetSelected(bool Value);
    TTreeNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    // The owning list holds the node, so this ends its life and that of its whole subtree.
    // Pointers to any node below it are dead afterwards as well.
    void Delete();
    void DeleteChildren();
    void MakeVisible();
    TTreeView* TreeView() const;

    QTreeWidgetItem* QtItem() const { return FQtItem; }

private:
    friend class TTreeNodes;
    TTreeNodes* FOwner;
    // Null for a node at the top level. The siblings of such a node are in the collection's
    // FRoots, those of other nodes in the parent's FChildren.
    TTreeNode* FParent;
    std::string FText;
    void* FData = nullptr;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
    // Deleting a QTreeWidgetItem also deletes its Qt children, so the pointers in the nodes below
    // would dangle. Removal has to take this into account on both sides, or a Qt item is deleted
    // twice.
    QTreeWidgetItem* FQtItem;
};

// Owns the top-level nodes and is the place where nodes are created. Deeper nodes belong to their
// parents.
class TTreeNodes
{
public:
    explicit TTreeNodes(TTreeView* Owner);
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    // Every node in the tree's order.
    int Count() const;
    TTreeNode* GetFirstNode() const { return FRoots.empty() ? nullptr : FRoots.front().get(); }
    // A node after Sibling's last sibling (at the top level without one).
    TTreeNode* Add(TTreeNode* Sibling, std::string_view Text);
    TTreeNode* AddObject(TTreeNode* Sibling, std::string_view Text, void* Data);
    TTreeNode* AddChild(TTreeNode* Parent, std::string_view Text);
    TTreeNode* AddChildObject(TTreeNode* Parent, std::string_view Text, void* Data);
    TTreeNode* AddChildFirst(TTreeNode* Parent, std::string_view Text);
    void Delete(TTreeNode* Node);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    TTreeView* Owner() const { return FOwner; }
    // Counts the top level only. For one root with two children TopCount is 1, while Count is 3.
    int TopCount() const { return static_cast<int>(FRoots.size()); }
    TTreeNode* Top(int Index) const { return FRoots[static_cast<std::size_t>(Index)].get(); }

private:
    friend class TTreeNode;
    friend class TTreeView;
    // Takes what the public Add methods differ in: the parent, the place among its children, the
    // text and the data.
    TTreeNode* Insert(TTreeNode* Parent, int Index, std::string_view Text, void* Data);
    // Returns the list itself by reference, so that one piece of code can insert into or erase
    // from either the top level or a node's children.
    std::vector<std::unique_ptr<TTreeNode>>& ListOf(TTreeNode* Parent);

    TTreeView* FOwner;
    std::vector<std::unique_ptr<TTreeNode>> FRoots;
    int FUpdateCount = 0;
};

using TTVChangedEvent = TMethod<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = TMethod<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;

class TTreeView : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTreeView(TComponent* AOwner);
    ~TTreeView() override;

    TTreeNodes* Items() const { return FItems.get(); }
    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool ShowRoot() const { return FShowRoot; }
    void SetShowRoot(bool Value);
    TTreeNode* GetNodeAt(int X, int Y) const;
    // The pictures of the nodes' ImageIndex and SelectedIndex.
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);
    void FullExpand();
    void FullCollapse();

    TTVChangedEvent OnChange;
    // The handler can refuse through AllowExpansion, which it gets by reference. OnExpanded has no
    // such parameter and can only take note.
    TTVExpandingEvent OnExpanding;
    TTVChangedEvent OnExpanded;

private:
    friend class TTreeNodes;
    friend class TTreeNode;
    // Leads from a Qt item back to its node, as ItemOf does in the list view.
    TTreeNode* NodeOf(const QTreeWidgetItem* Q) const;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // Not owned; Notification is where the view can hear that the image list is going away.
    TCustomImageList* FImages = nullptr;
    std::unique_ptr<TTreeNodes> FItems;
    bool FReadOnly = false;
    bool FShowRoot = true;
    bool FSyncing = false;
};

void RegisterComControls();
