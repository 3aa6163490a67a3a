#pragma once

// The action-bar framework's core: the registered action-bar styles, the
// action manager with its bars, the client items a bar shows, the base
// action bar and the base action control made for each visible item.
//
// A style answers which classes a bar is built from; the manager holds the
// style, the bars and the actions; each bar entry holds the items of its bar.
// Setting another style on a manager makes every bar's controls anew.

#include "controls.h"

#include "classes.h"
#include "graphics.h"
#include "interfaces.h"
#include "methods.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TActionClientItem;
class TActionClients;
class TActionManager;
class TCustomActionBar;
class TCustomActionBarColorMap;
class TCustomActionControl;
class TCustomAction;
class TCustomImageList;

// The framework's default metrics, written down once.
namespace ActnDefaults {
inline constexpr int VerticalMargin = 1;     // above and below the controls of a bar
inline constexpr int HorizontalMargin = 1;   // before the first and after the last control
inline constexpr int ButtonWidth = 23;       // a toolbar button without a caption
inline constexpr int ButtonHeight = 22;
} // namespace ActnDefaults

// An action-bar style: the classes a bar is built from. Its class name is
// what a stored configuration names.
class TActionBarStyleEx : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // The control made for AnItem on ActionBar.
    virtual TClass GetControlClass(TCustomActionBar* ActionBar, TActionClientItem* AnItem) const;
    // The colour map a bar given none makes.
    virtual TClass GetColorMapClass(TCustomActionBar* ActionBar) const;
    virtual std::string GetStyleName() const = 0;
    // The popup menu a bar opens; nullptr where this style has none.
    virtual TClass GetPopupClass(TCustomActionBar* ActionBar) const;
    // The entry of a customize popup standing for one toolbar button.
    virtual TClass GetAddRemoveItemClass(TCustomActionBar* ActionBar) const;
    // The buttons that scroll a toolbar whose buttons do not fit.
    virtual TClass GetScrollBtnClass() const;
};

// The platform's two styles, handing out the framework's own popups,
// scroll buttons and add/remove items; other code recognises them by
// identity.
class TPlatformActionBarStyle : public TActionBarStyleEx
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // A toolbar's popup is its customize popup; other bars open menus.
    TClass GetPopupClass(TCustomActionBar* ActionBar) const override;
    TClass GetAddRemoveItemClass(TCustomActionBar* ActionBar) const override;
    TClass GetScrollBtnClass() const override;
};

class TPlatformXPActionBarStyle : public TPlatformActionBarStyle
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    TClass GetColorMapClass(TCustomActionBar* ActionBar) const override;
    std::string GetStyleName() const override { return "XP Style"; }
};

class TPlatformStandardActionBarStyle : public TPlatformActionBarStyle
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    TClass GetColorMapClass(TCustomActionBar* ActionBar) const override;
    std::string GetStyleName() const override { return "Standard"; }
};

// Made and freed with the controls unit; nullptr outside it.
extern TActionBarStyleEx* XPStyle;
extern TActionBarStyleEx* StandardStyle;

// The process-wide list of styles, in registration order. The list does not
// own them. A style whose name is listed already is not added again.
void RegisterActnBarStyle(TActionBarStyleEx* AStyle);
void UnRegisterActnBarStyle(TActionBarStyleEx* AStyle);
int ActnBarStyleCount();
TActionBarStyleEx* ActnBarStyles(int Index);
// The style with that name (case ignored); nullptr when none.
TActionBarStyleEx* FindActnBarStyle(std::string_view Name);
// The name of the style a new action manager takes.
std::string DefaultActnBarStyle();
void SetDefaultActnBarStyle(std::string_view Name);

// Made by the controls unit.
void InitializeActnBarStyles();
void FinalizeActnBarStyles();

// One entry of a bar: a caption, an action, child items.
class TActionClientItem : public TCollectionItem, public IInterface
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActionClientItem(TCollection* Collection);
    ~TActionClientItem() override;

    // Items are owned by their collection; the count is not used.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string_view Value);
    bool Separator() const { return FCaption == "-"; }
    TCustomAction* Action() const { return FAction; }
    void SetAction(TCustomAction* Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }
    TShortCut ShortCut() const { return FShortCut; }
    void SetShortCut(TShortCut Value) { FShortCut = Value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int Value) { FHelpContext = Value; }
    bool Visible() const { return FVisible; }
    // Hides or shows the item's control too.
    void SetVisible(bool Value);
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t Value) { FTag = Value; }
    // clDefault: the bar's colour.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    // No usage data is kept: false unless set.
    bool Unused() const { return FUnused; }
    void SetUnused(bool Value) { FUnused = Value; }
    bool Enabled() const { return FEnabled; }
    bool Checked() const { return FChecked; }
    bool HasGlyph() const;

    // The children, made on first use.
    TActionClients& Items();
    bool HasItems() const;
    // The item whose children this item is; nullptr at the top of a bar.
    TActionClientItem* ParentItem() const;
    TActionClients* ActionClients() const;

    TCustomActionControl* Control() const { return FControl; }
    void SetControl(TCustomActionControl* Value) { FControl = Value; }
    // The popup opened from this item, while it is open.
    TCustomActionBar* ChildActionBar() const { return FChildActionBar; }
    void SetChildActionBar(TCustomActionBar* Value) { FChildActionBar = Value; }

    // Runs the action's update, then takes its caption, state and shortcut
    // (and hands them to the control).
    void UpdateFromAction();

private:
    friend class TActionClients;
    std::string FCaption;
    TCustomAction* FAction = nullptr;
    int FImageIndex = -1;
    TShortCut FShortCut = 0;
    int FHelpContext = 0;
    bool FVisible = true;
    std::intptr_t FTag = 0;
    TColor FColor = clDefault;
    bool FUnused = false;
    bool FEnabled = true;
    bool FChecked = false;
    TActionClients* FItems = nullptr;   // owned; made on first use
    TCustomActionControl* FControl = nullptr;
    TCustomActionBar* FChildActionBar = nullptr;
};

// A list of client items, the children of an item or the top of a bar.
class TActionClients : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // ItemClass must inherit from TActionClientItem.
    explicit TActionClients(TClass ItemClass = &TActionClientItem::ClassInfo);
    ~TActionClients() override;

    TActionClientItem* Add() { return static_cast<TActionClientItem*>(TCollection::Add()); }
    TActionClientItem* ActionClients(int Index) const { return static_cast<TActionClientItem*>(Items(Index)); }
    // Stored only: hot keys are not given out automatically.
    bool AutoHotKeys() const { return FAutoHotKeys; }
    void SetAutoHotKeys(bool Value) { FAutoHotKeys = Value; }
    // The item these are the children of; nullptr for a bar's top.
    TActionClientItem* ParentItem() const { return FParentItem; }

private:
    friend class TActionClientItem;
    bool FAutoHotKeys = true;
    TActionClientItem* FParentItem = nullptr;
};

// One bar of a manager: the bar, its items and whether it sizes the bar.
class TActionBarItem : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActionBarItem(TCollection* Collection);
    ~TActionBarItem() override;

    TCustomActionBar* ActionBar() const { return FActionBar; }
    void SetActionBar(TCustomActionBar* Value);
    TActionClients& Items() { return FItems; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value) { FAutoSize = Value; }
    TActionManager* ActionManager() const;

private:
    TActionClients FItems;
    TCustomActionBar* FActionBar = nullptr;
    bool FAutoSize = true;
};

class TActionBars : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TActionBars(TActionManager* AManager);
    TActionBarItem* Add() { return static_cast<TActionBarItem*>(TCollection::Add()); }
    TActionBarItem* ActionBars(int Index) const { return static_cast<TActionBarItem*>(Items(Index)); }
    TActionManager* Manager() const { return FManager; }

private:
    TActionManager* FManager;
};

class TActionManager : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Takes the default style.
    explicit TActionManager(TComponent* AOwner);
    ~TActionManager() override;

    TActionBarStyleEx* Style() const { return FStyle; }
    // Another style remakes the controls of every bar, then tells
    // OnStyleChanged; the same style does nothing.
    void SetStyle(TActionBarStyleEx* Value);
    TNotifyEvent OnStyleChanged;

    TActionBars& ActionBars() { return FActionBars; }
    TCustomImageList* Images() const { return FImages; }
    void SetImages(TCustomImageList* Value);

    // The actions held. Each knows its manager (TCustomAction::ActionManager);
    // one added here leaves its former manager, a freed one leaves the list.
    void AddAction(TCustomAction* Action);
    void RemoveAction(TCustomAction* Action);
    int ActionCount() const { return static_cast<int>(FActions.size()); }
    TCustomAction* Actions(int Index) const { return FActions.at(static_cast<std::size_t>(Index)); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TActionBarStyleEx* FStyle = nullptr;
    TActionBars FActionBars;
    TCustomImageList* FImages = nullptr;
    std::vector<TCustomAction*> FActions;
};

enum TBarOrientation { boLeftToRight, boRightToLeft, boTopToBottom, boBottomToTop };

// A bar showing an entry's items as action controls.
class TCustomActionBar : public TCustomControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionBar(TComponent* AOwner);
    ~TCustomActionBar() override;

    TActionManager* ActionManager() const { return FActionManager; }
    void SetActionManager(TActionManager* Value);
    // The items shown: this bar's entry's, or those set directly (popups).
    TActionClients* ActionClient() const { return FActionClient; }
    void SetActionClient(TActionClients* Value);

    // A bar given none makes one of its colour-map class.
    TCustomActionBarColorMap* ColorMap();
    void SetColorMap(TCustomActionBarColorMap* Value);
    virtual TClass GetColorMapClass();

    TBarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TBarOrientation Value) { FOrientation = Value; }
    // True while the bar or its owner is being designed.
    bool DesignMode() const;
    void SetDesignMode(bool Value) { FDesignMode = Value; }
    bool Designable() const { return FDesignable; }
    void SetDesignable(bool Value) { FDesignable = Value; }
    bool PersistentHotKeys() const { return FPersistentHotKeys; }
    void SetPersistentHotKeys(bool Value) { FPersistentHotKeys = Value; }
    int VerticalMargin() const { return FVerticalMargin; }
    void SetVerticalMargin(int Value) { FVerticalMargin = Value; }

    TActionBarStyleEx* Style() const;
    // Frees the controls and makes one per visible item, of the class the
    // style answers.
    virtual void RecreateControls();
    int ControlCount() const { return static_cast<int>(FItemControls.size()); }
    TCustomActionControl* ActionControls(int Index) const { return FItemControls.at(static_cast<std::size_t>(Index)); }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
    // Puts the controls in a row (or column); bars that size themselves
    // take the room the controls need.
    virtual void ArrangeControls();
    // A control of this bar was pressed, or clicked (pressed and released
    // over it); a click runs the item's action.
    virtual void ControlMouseDown(TCustomActionControl* Control);
    virtual void ControlClick(TCustomActionControl* Control);
    // Makes Control belong to this bar without being one of its item
    // controls (scroll and customize buttons).
    void AdoptControl(TCustomActionControl* Control);

    // The class of AnItem's control: the style's answer.
    virtual TClass ControlClassFor(TActionClientItem* AnItem);

public:
    // The control class for AnItem when the style leaves it to the bar.
    virtual TClass DefaultControlClass(TActionClientItem* AnItem) const;

private:
    friend class TActionManager;
    friend class TCustomActionControl;
    void ClearControls();
    void ManagerGone();
    bool AutoSized() const;
    TActionManager* FActionManager = nullptr;
    TActionClients* FActionClient = nullptr;
    TCustomActionBarColorMap* FColorMap = nullptr;
    bool FOwnColorMap = false;
    TBarOrientation FOrientation = boLeftToRight;
    bool FDesignMode = false;
    bool FDesignable = true;
    bool FPersistentHotKeys = false;
    int FVerticalMargin = ActnDefaults::VerticalMargin;
    std::vector<TCustomActionControl*> FItemControls;  // owned
};

// The control shown for one client item. Paint calls the steps in this
// order: background (then the unused edges for an unused item), glyph
// (also for a checked item without an image: its check),
// caption with its shortcut (a disabled caption through the shadowed
// caption), sub-menu arrow, separator, frame. Bounds are measured by
// CalcBounds; SetBounds lays out (CalcLayout) the glyph and text.
class TCustomActionControl : public TGraphicControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomActionControl(TComponent* AOwner);
    ~TCustomActionControl() override;

    TActionClientItem* ActionClient() const { return FActionClient; }
    virtual void SetActionClient(TActionClientItem* Value);
    TCustomActionBar* ActionBar() const { return FActionBar; }

    bool Selected() const { return FSelected; }
    virtual void SetSelected(bool Value);
    // Selected by hovering rather than by the keyboard.
    bool MouseSelected() const { return FMouseSelected; }
    void SetMouseSelected(bool Value) { FMouseSelected = Value; }
    bool MouseInControl() const { return FMouseInControl; }
    bool Pressed() const { return FPressed; }
    void SetPressed(bool Value);
    bool IsChecked() const;
    bool Enabled() const;
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value) { FTransparent = Value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value) { FFlat = Value; }
    bool Separator() const;
    bool Unused() const;
    TPoint GlyphPos() const { return FGlyphPos; }
    void SetGlyphPos(TPoint Value) { FGlyphPos = Value; }
    TRect TextBounds() const { return FTextBounds; }
    void SetTextBounds(const TRect& Value) { FTextBounds = Value; }
    TRect ShortCutBounds() const { return FShortCutBounds; }
    void SetShortCutBounds(const TRect& Value) { FShortCutBounds = Value; }
    bool ShowShortCut() const { return FShowShortCut; }
    void SetShowShortCut(bool Value) { FShowShortCut = Value; }
    // Whether the item shows an image (of the manager's image list).
    virtual bool HasGlyph() const;
    // The bar's colour map (the standard one outside a bar).
    TCustomActionBarColorMap* ColorMap() const;

    // The item's state changed.
    virtual void UpdateFromClient();
    // Measures the control and sets its size.
    virtual void CalcBounds();
    // The action control's bounds setter: sets the bounds and lays out.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // Places the glyph, the caption and the shortcut.
    virtual void CalcLayout();
    virtual TPoint GetImageSize();

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

    virtual void DrawBackground(TRect& PaintRect);
    virtual void DrawUnusedEdges();
    virtual void DrawGlyph(const TPoint& Location);
    // The caption in Rect with Flags; a disabled caption goes through
    // DrawShadowedText, a shown shortcut follows in ShortCutBounds.
    virtual void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text);
    virtual void DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                                  TColor ShadowColor);
    virtual void DrawSubMenuGlyph();
    virtual void DrawSeparator();
    virtual void DrawFrame(const TRect& ARect, bool Down);
    // Whether this control shows the sub-menu arrow.
    virtual bool ShowsSubMenuArrow() const { return false; }
    // The DT_ flags the caption is drawn with.
    virtual unsigned TextFlags() const;
    TCustomImageList* Images() const;

private:
    friend class TCustomActionBar;
    TActionClientItem* FActionClient = nullptr;
    TCustomActionBar* FActionBar = nullptr;
    bool FSelected = false;
    bool FMouseSelected = false;
    bool FMouseInControl = false;
    bool FPressed = false;
    bool FTransparent = false;
    bool FFlat = true;
    bool FShowShortCut = false;
    TPoint FGlyphPos{};
    TRect FTextBounds{};
    TRect FShortCutBounds{};
};
