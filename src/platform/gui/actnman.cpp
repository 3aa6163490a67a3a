/*
 * Builds action bars from lists of items and keeps items, controls, bars and manager in step as
 * they come and go. A bar entry hands its item list to a bar, which asks the style for a control
 * class per visible item, then creates and arranges the controls. Changes to an item's caption or
 * action flow to its control, while a click flows back through the bar to the action. Many of
 * these links are plain pointers, so destructors and free notifications clear the far end. Styles
 * must be initialised before a manager is constructed, since it looks its style up then.
 */
#include "actnman.h"

#include "actncolormaps.h"
#include "imglist.h"
#include "actnutils.h"
#include "menus.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>

TActionBarStyleEx* XPStyle = nullptr;
TActionBarStyleEx* StandardStyle = nullptr;

namespace {

// Both pointers are nullptr before InitializeActnBarStyles and after FinalizeActnBarStyles, so the
// functions below test them before use.
std::vector<TActionBarStyleEx*>* Styles = nullptr;
std::string* DefaultStyleName = nullptr;

} // namespace

// constinit makes these records constants set up before any dynamic initialisation, so other
// static objects can refer to them. Each one names its parent's record.
constinit const TClassInfo TActionBarStyleEx::ClassInfo =
    MakeClassInfo<TActionBarStyleEx>("TActionBarStyleEx", &TObject::ClassInfo);
constinit const TClassInfo TPlatformActionBarStyle::ClassInfo =
    MakeClassInfo<TPlatformActionBarStyle>("TPlatformActionBarStyle", &TActionBarStyleEx::ClassInfo);
constinit const TClassInfo TPlatformXPActionBarStyle::ClassInfo =
    MakeClassInfo<TPlatformXPActionBarStyle>("TPlatformXPActionBarStyle", &TPlatformActionBarStyle::ClassInfo);
constinit const TClassInfo TPlatformStandardActionBarStyle::ClassInfo =
    MakeClassInfo<TPlatformStandardActionBarStyle>("TPlatformStandardActionBarStyle",
                                                   &TPlatformActionBarStyle::ClassInfo);
constinit const TClassInfo TActionClientItem::ClassInfo =
    MakeClassInfo<TActionClientItem>("TActionClientItem", &TCollectionItem::ClassInfo);
constinit const TClassInfo TActionClients::ClassInfo =
    MakeClassInfo<TActionClients>("TActionClients", &TCollection::ClassInfo);
constinit const TClassInfo TActionBarItem::ClassInfo =
    MakeClassInfo<TActionBarItem>("TActionBarItem", &TCollectionItem::ClassInfo);
constinit const TClassInfo TActionBars::ClassInfo =
    MakeClassInfo<TActionBars>("TActionBars", &TCollection::ClassInfo);
constinit const TClassInfo TActionManager::ClassInfo =
    MakeClassInfo<TActionManager>("TActionManager", &TComponent::ClassInfo);
constinit const TClassInfo TCustomActionBar::ClassInfo =
    MakeClassInfo<TCustomActionBar>("TCustomActionBar", &TCustomControl::ClassInfo);
constinit const TClassInfo TCustomActionControl::ClassInfo =
    MakeClassInfo<TCustomActionControl>("TCustomActionControl", &TGraphicControl::ClassInfo);

// Styles

TClass TActionBarStyleEx::GetControlClass(TCustomActionBar* ActionBar, TActionClientItem* AnItem) const
{
    // The style hands the choice back to the bar, so a bar subclass can pick its control by
    // overriding DefaultControlClass. Without a bar the base control class is the answer.
    return ActionBar ? ActionBar->DefaultControlClass(AnItem) : &TCustomActionControl::ClassInfo;
}

TClass TActionBarStyleEx::GetColorMapClass(TCustomActionBar*) const
{
    return &TStandardColorMap::ClassInfo;
}

TClass TActionBarStyleEx::GetPopupClass(TCustomActionBar*) const { return nullptr; }

TClass TActionBarStyleEx::GetAddRemoveItemClass(TCustomActionBar*) const { return nullptr; }

TClass TActionBarStyleEx::GetScrollBtnClass() const { return nullptr; }

TClass TPlatformXPActionBarStyle::GetColorMapClass(TCustomActionBar*) const { return &TXPColorMap::ClassInfo; }

TClass TPlatformStandardActionBarStyle::GetColorMapClass(TCustomActionBar*) const
{
    return &TStandardColorMap::ClassInfo;
}

void RegisterActnBarStyle(TActionBarStyleEx* AStyle)
{
    // A style registered before the list exists is ignored silently, as is a null one or one whose
    // name is taken, even in another letter case.
    if (!AStyle || !Styles || FindActnBarStyle(AStyle->GetStyleName()))
        return;
    Styles->push_back(AStyle);
}

void UnRegisterActnBarStyle(TActionBarStyleEx* AStyle)
{
    // Matches by pointer, not by name, and leaves freeing the style to the caller.
    if (Styles)
        std::erase(*Styles, AStyle);
}

int ActnBarStyleCount() { return Styles ? static_cast<int>(Styles->size()) : 0; }

TActionBarStyleEx* ActnBarStyles(int Index)
{
    // With two styles registered, 0 and 1 are valid; -1 and 2 throw.
    if (Index < 0 || Index >= ActnBarStyleCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return (*Styles)[static_cast<std::size_t>(Index)];
}

TActionBarStyleEx* FindActnBarStyle(std::string_view Name)
{
    if (!Styles)
        return nullptr;
    for (TActionBarStyleEx* Style : *Styles)
        if (SameText(Style->GetStyleName(), Name))
            return Style;
    return nullptr;
}

std::string DefaultActnBarStyle() { return DefaultStyleName ? *DefaultStyleName : std::string(); }

void SetDefaultActnBarStyle(std::string_view Name)
{
    // Managers that already exist keep their style; bars without a manager look the name up again
    // each time they need a style.
    if (DefaultStyleName)
        *DefaultStyleName = Name;
}

void InitializeActnBarStyles()
{
    // The list has to exist first, because RegisterActnBarStyle does nothing without it.
    Styles = new std::vector<TActionBarStyleEx*>;
    // Has to match the XP style's GetStyleName, or a new manager would find no style under the
    // default name.
    DefaultStyleName = new std::string("XP Style");
    XPStyle = new TPlatformXPActionBarStyle;
    StandardStyle = new TPlatformStandardActionBarStyle;
    RegisterActnBarStyle(XPStyle);
    RegisterActnBarStyle(StandardStyle);
}

void FinalizeActnBarStyles()
{
    // The list still holds the two pointers while the styles are deleted, so no lookup may run
    // until it is gone as well. Managers store a plain style pointer and must not use it after
    // this.
    delete StandardStyle;
    StandardStyle = nullptr;
    delete XPStyle;
    XPStyle = nullptr;
    delete DefaultStyleName;
    DefaultStyleName = nullptr;
    delete Styles;
    Styles = nullptr;
}

// Client items

TActionClientItem::TActionClientItem(TCollection* Collection) : TCollectionItem(Collection) {}

TActionClientItem::~TActionClientItem()
{
    // The control's destructor calls back into this item to clear FControl and takes itself out of
    // its bar's list, so it has to run while the item is still whole. The child list goes
    // afterwards, and its items delete their own controls in the same way.
    delete FControl;
    delete FItems;
}

void TActionClientItem::SetCaption(std::string_view Value)
{
    FCaption = Value;
    if (FControl)
        FControl->UpdateFromClient();
}

void TActionClientItem::SetAction(TCustomAction* Value)
{
    // The item copies the action's values instead of reading them through the pointer. Passing
    // nullptr therefore leaves the last caption, image and state in place.
    FAction = Value;
    if (FAction) {
        FCaption = FAction->Caption();
        FImageIndex = FAction->ImageIndex();
        FShortCut = FAction->ShortCut();
        FEnabled = FAction->Enabled();
        FChecked = FAction->Checked();
    }
    if (FControl)
        FControl->UpdateFromClient();
}

void TActionClientItem::SetVisible(bool Value)
{
    // Only a control that exists is changed. An item hidden when its bar was built has none, and
    // gets one at the next RecreateControls.
    FVisible = Value;
    if (FControl)
        FControl->SetVisible(Value);
}

bool TActionClientItem::HasGlyph() const { return FImageIndex >= 0; }

TActionClients& TActionClientItem::Items()
{
    if (!FItems) {
        // Children take the item class of the list this item is in, so a tree started with a
        // derived item class keeps that class at every level made here.
        auto* Owner = static_cast<TActionClients*>(Collection());
        FItems = new TActionClients(Owner ? Owner->ItemClass() : &TActionClientItem::ClassInfo);
        FItems->FParentItem = this;
    }
    return *FItems;
}

// Tests the pointer itself instead of calling Items(), which would create an empty child list just
// by asking.
bool TActionClientItem::HasItems() const { return FItems && FItems->Count() > 0; }

TActionClientItem* TActionClientItem::ParentItem() const
{
    auto* Owner = ActionClients();
    return Owner ? Owner->ParentItem() : nullptr;
}

TActionClients* TActionClientItem::ActionClients() const { return static_cast<TActionClients*>(Collection()); }

void TActionClientItem::UpdateFromAction()
{
    if (!FAction)
        return;
    // The update may change the action's caption or state, so it has to come before the copying.
    FAction->Update();
    FCaption = FAction->Caption();
    FImageIndex = FAction->ImageIndex();
    FShortCut = FAction->ShortCut();
    FEnabled = FAction->Enabled();
    FChecked = FAction->Checked();
    if (FControl)
        FControl->UpdateFromClient();
}

TActionClients::TActionClients(TClass ItemClass) : TCollection(ItemClass)
{
    // ActionClients and Add cast every element to TActionClientItem without a check, so a wrong
    // class is refused here, before any item is made.
    if (!ItemClass->InheritsFrom(&TActionClientItem::ClassInfo))
        throw EInvalidOperation("Not an action client item class");
}

TActionClients::~TActionClients() = default;

// Manager

TActionBarItem::TActionBarItem(TCollection* Collection) : TCollectionItem(Collection) {}

TActionBarItem::~TActionBarItem()
{
    // FItems is destroyed right after this body, so a bar still showing it must let go and free
    // its controls first. A bar that meanwhile shows another list is left alone.
    if (FActionBar && FActionBar->ActionClient() == &FItems)
        FActionBar->SetActionClient(nullptr);
}

void TActionBarItem::SetActionBar(TCustomActionBar* Value)
{
    if (FActionBar == Value)
        return;
    // The former bar drops its controls before the new one builds its own, as an item remembers
    // only one control.
    if (FActionBar)
        FActionBar->SetActionClient(nullptr);
    FActionBar = Value;
    if (FActionBar) {
        // The manager has to be set before the items: SetActionClient builds the controls at once,
        // and their classes come from the manager's style.
        FActionBar->SetActionManager(ActionManager());
        FActionBar->SetActionClient(&FItems);
    }
}

TActionManager* TActionBarItem::ActionManager() const
{
    auto* Bars = static_cast<TActionBars*>(Collection());
    return Bars ? Bars->Manager() : nullptr;
}

TActionBars::TActionBars(TActionManager* AManager) : TCollection(&TActionBarItem::ClassInfo), FManager(AManager) {}

TActionManager::TActionManager(TComponent* AOwner) : TComponent(AOwner), FActionBars(this)
{
    // The default is looked up once, here. FStyle stays nullptr when no registered style has that
    // name, and bars then repeat the lookup themselves.
    FStyle = FindActnBarStyle(DefaultActnBarStyle());
}

TActionManager::~TActionManager()
{
    // The actions outlive their manager here: they forget it.
    while (!FActions.empty())
        RemoveAction(FActions.back());
    // Bars drop their controls and their pointer to the item list before Clear destroys the
    // entries. The entry destructors then find no bar showing their items.
    for (int I = 0; I < FActionBars.Count(); ++I)
        if (TCustomActionBar* Bar = FActionBars.ActionBars(I)->ActionBar())
            Bar->ManagerGone();
    FActionBars.Clear();
}

void TActionManager::SetStyle(TActionBarStyleEx* Value)
{
    if (FStyle == Value)
        return;
    // Stored before the loop because RecreateControls reads the style back through the bar.
    FStyle = Value;
    for (int I = 0; I < FActionBars.Count(); ++I)
        if (TCustomActionBar* Bar = FActionBars.ActionBars(I)->ActionBar())
            Bar->RecreateControls();
    if (OnStyleChanged)
        OnStyleChanged(this);
}

void TActionManager::SetImages(TCustomImageList* Value)
{
    // The free notification clears FImages if the list is destroyed first; the old list is
    // unhooked before the pointer is replaced.
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (FImages)
        FImages->FreeNotification(this);
}

void TActionManager::AddAction(TCustomAction* Action)
{
    // Adding an action twice changes nothing, so FActions holds no duplicates.
    if (!Action || Action->FActionManager == this)
        return;
    // An action belongs to one manager at a time.
    if (Action->FActionManager)
        Action->FActionManager->RemoveAction(Action);
    FActions.push_back(Action);
    Action->FActionManager = this;
    Action->FreeNotification(this);
}

void TActionManager::RemoveAction(TCustomAction* Action)
{
    // std::erase returns how many entries it removed. Zero means the action is not held here, and
    // its link to another manager stays untouched.
    if (!Action || std::erase(FActions, Action) == 0)
        return;
    Action->FActionManager = nullptr;
    Action->RemoveFreeNotification(this);
}

void TActionManager::Notification(TComponent* AComponent, TOperation Operation)
{
    // Runs when a component this manager asked to hear about is being freed. The pointers are only
    // compared here, against the image list, the actions and the bars.
    TComponent::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == FImages)
        FImages = nullptr;
    std::erase(FActions, AComponent);
    for (int I = 0; I < FActionBars.Count(); ++I) {
        TActionBarItem* Entry = FActionBars.ActionBars(I);
        if (Entry->ActionBar() == AComponent)
            Entry->SetActionBar(nullptr);
    }
}

// Action bars

TCustomActionBar::TCustomActionBar(TComponent* AOwner) : TCustomControl(AOwner) {}

TCustomActionBar::~TCustomActionBar()
{
    // Controls go first, since their destructors reach back into this bar and into the items.
    ClearControls();
    if (FActionManager) {
        TActionBars& Bars = FActionManager->ActionBars();
        for (int I = 0; I < Bars.Count(); ++I)
            if (Bars.ActionBars(I)->ActionBar() == this)
                Bars.ActionBars(I)->SetActionBar(nullptr);
    }
    // A map given through SetColorMap belongs to someone else and is not deleted.
    if (FOwnColorMap)
        delete FColorMap;
}

void TCustomActionBar::ManagerGone()
{
    // The controls must be freed while the items still exist, because each one clears its item's
    // pointer to it.
    ClearControls();
    FActionManager = nullptr;
    FActionClient = nullptr;
}

void TCustomActionBar::SetActionManager(TActionManager* Value)
{
    // Only swaps the pointer and the free notification; the controls are not rebuilt. That happens
    // in SetActionClient or RecreateControls.
    if (FActionManager == Value)
        return;
    if (FActionManager)
        FActionManager->RemoveFreeNotification(this);
    FActionManager = Value;
    if (FActionManager)
        FActionManager->FreeNotification(this);
}

void TCustomActionBar::SetActionClient(TActionClients* Value)
{
    if (FActionClient == Value)
        return;
    // Old controls point at items of the old list, so they go before the list is replaced.
    ClearControls();
    FActionClient = Value;
    if (FActionClient)
        RecreateControls();
}

TCustomActionBarColorMap* TCustomActionBar::ColorMap()
{
    if (!FColorMap) {
        TClass MapClass = GetColorMapClass();
        // Created without an owner, so FOwnColorMap records that this bar has to delete it.
        FColorMap = static_cast<TCustomActionBarColorMap*>(MapClass->CreateInstance(nullptr));
        FOwnColorMap = true;
    }
    return FColorMap;
}

void TCustomActionBar::SetColorMap(TCustomActionBarColorMap* Value)
{
    // Setting the current map again returns early, so a map the bar made itself stays owned by it.
    // Passing nullptr makes the next ColorMap call create a fresh one.
    if (FColorMap == Value)
        return;
    if (FOwnColorMap)
        delete FColorMap;
    else if (FColorMap)
        FColorMap->RemoveFreeNotification(this);
    FOwnColorMap = false;
    FColorMap = Value;
    if (FColorMap)
        FColorMap->FreeNotification(this);
    Invalidate();
}

TClass TCustomActionBar::GetColorMapClass()
{
    if (TActionBarStyleEx* S = Style())
        return S->GetColorMapClass(this);
    return &TStandardColorMap::ClassInfo;
}

bool TCustomActionBar::DesignMode() const
{
    // Any one of three suffices: the bar's own flag, its designing state, or that of its owner.
    if (FDesignMode || HasState(csDesigning))
        return true;
    return Owner() && Owner()->HasState(csDesigning);
}

TActionBarStyleEx* TCustomActionBar::Style() const
{
    // The manager's style comes first, then the registered default. The result can be nullptr,
    // which GetColorMapClass and ControlClassFor both handle.
    if (FActionManager && FActionManager->Style())
        return FActionManager->Style();
    return FindActnBarStyle(DefaultActnBarStyle());
}

void TCustomActionBar::ClearControls()
{
    // Items may be freed before the bar; each control unhooks itself.
    std::vector<TCustomActionControl*> Old;
    // Each control's destructor erases itself from FItemControls. Swapping the list out first
    // keeps those erasures away from the vector being walked.
    Old.swap(FItemControls);
    for (TCustomActionControl* C : Old)
        delete C;
}

void TCustomActionBar::RecreateControls()
{
    ClearControls();
    if (!FActionClient)
        return;
    for (int I = 0; I < FActionClient->Count(); ++I) {
        TActionClientItem* Item = FActionClient->ActionClients(I);
        // Hidden items get no control at all, so ControlCount can be smaller than the number of
        // items.
        if (!Item->Visible())
            continue;
        TClass ControlClass = ControlClassFor(Item);
        // The cast relies on the style and the bar answering only classes derived from
        // TCustomActionControl.
        auto* Control = static_cast<TCustomActionControl*>(ControlClass->CreateInstance(nullptr));
        // The bar has to be known before the item is attached and measured, since the image list
        // and the colour map are reached through it.
        Control->FActionBar = this;
        FItemControls.push_back(Control);
        Control->SetParent(this);
        Control->SetActionClient(Item);
        // Measured last, once SetActionClient has supplied the caption and image that decide the
        // width.
        Control->CalcBounds();
    }
    ArrangeControls();
}

void TCustomActionBar::ArrangeControls()
{
    const bool Vertical = FOrientation == boTopToBottom || FOrientation == boBottomToTop;
    // In a horizontal bar with the default margins, two buttons 23 wide and 22 high land at 1 and
    // 24. Pos ends at 47, plus the closing margin 48, and a self-sizing bar becomes 48 by 22 + 2 *
    // 1 = 24.
    int Pos = ActnDefaults::HorizontalMargin;
    int Across = 0;
    for (TCustomActionControl* C : FItemControls) {
        if (!C->Visible())
            continue;
        if (Vertical) {
            // Pos starts at the horizontal margin, which is taken off again here, so the first
            // control of a column sits exactly at FVerticalMargin.
            C->SetBounds(0, Pos + FVerticalMargin - ActnDefaults::HorizontalMargin, C->Width(), C->Height());
            Pos += C->Height();
            Across = std::max(Across, C->Width());
        } else {
            C->SetBounds(Pos, FVerticalMargin, C->Width(), C->Height());
            Pos += C->Width();
            Across = std::max(Across, C->Height());
        }
    }
    Pos += ActnDefaults::HorizontalMargin;
    // The widest control is known only after the first pass, so a second one stretches the whole
    // column to that width.
    if (Vertical) {
        for (TCustomActionControl* C : FItemControls)
            C->SetWidth(Across);
    }
    if (!AutoSized())
        return;
    if (Vertical)
        SetBounds(Left(), Top(), Across, Pos);
    else
        SetBounds(Left(), Top(), Pos, Across + 2 * FVerticalMargin);
}

// The setting lives in the manager's entry for this bar. A bar without a manager or an entry, such
// as one whose items were set directly, keeps its own size.
bool TCustomActionBar::AutoSized() const
{
    if (!FActionManager)
        return false;
    TActionBars& Bars = FActionManager->ActionBars();
    for (int I = 0; I < Bars.Count(); ++I)
        if (Bars.ActionBars(I)->ActionBar() == this)
            return Bars.ActionBars(I)->AutoSize();
    return false;
}

void TCustomActionBar::ControlMouseDown(TCustomActionControl*) {}

void TCustomActionBar::AdoptControl(TCustomActionControl* Control)
{
    // The control is not added to FItemControls, so ClearControls does not free it and
    // ArrangeControls does not move it.
    Control->FActionBar = this;
    Control->SetParent(this);
}

TClass TCustomActionBar::ControlClassFor(TActionClientItem* AnItem)
{
    TActionBarStyleEx* S = Style();
    return S ? S->GetControlClass(this, AnItem) : DefaultControlClass(AnItem);
}

TClass TCustomActionBar::DefaultControlClass(TActionClientItem*) const { return &TCustomActionControl::ClassInfo; }

void TCustomActionBar::ControlClick(TCustomActionControl* Control)
{
    TActionClientItem* Item = Control->ActionClient();
    // A disabled control still receives the press and release, so this test is what keeps its
    // action from running.
    if (Item && Item->Action() && Control->Enabled())
        Item->Action()->Execute();
}

void TCustomActionBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // The item list belongs to the manager's entry, so losing the manager drops the controls and
    // the items too.
    if (AComponent == FActionManager)
        ManagerGone();
    if (AComponent == FColorMap) {
        // The map is already being destroyed, so it is only forgotten here, not deleted.
        FColorMap = nullptr;
        FOwnColorMap = false;
    }
}

// Action controls

TCustomActionControl::TCustomActionControl(TComponent* AOwner) : TGraphicControl(AOwner) {}

TCustomActionControl::~TCustomActionControl()
{
    // The item may have been handed to a newer control in the meantime; that link must survive
    // this destructor.
    if (FActionClient && FActionClient->Control() == this)
        FActionClient->SetControl(nullptr);
    // During ClearControls the list is already empty, and an adopted control was never in it; the
    // erase then finds nothing.
    if (FActionBar)
        std::erase(FActionBar->FItemControls, this);
}

void TCustomActionControl::SetActionClient(TActionClientItem* Value)
{
    // Releases the old item only if it still points here, then links both directions to the new
    // one. With nullptr the control keeps its last caption.
    if (FActionClient && FActionClient->Control() == this)
        FActionClient->SetControl(nullptr);
    FActionClient = Value;
    if (FActionClient)
        FActionClient->SetControl(this);
    UpdateFromClient();
}

void TCustomActionControl::SetSelected(bool Value)
{
    if (FSelected == Value)
        return;
    FSelected = Value;
    // Hover is a kind of selection, so the mark cannot outlast it. Selecting does not set the
    // mark; the caller does that with SetMouseSelected.
    if (!Value)
        FMouseSelected = false;
    Invalidate();
}

void TCustomActionControl::SetPressed(bool Value)
{
    if (FPressed == Value)
        return;
    FPressed = Value;
    Invalidate();
}

bool TCustomActionControl::Enabled() const { return FActionClient ? FActionClient->Enabled() : true; }

bool TCustomActionControl::IsChecked() const { return FActionClient && FActionClient->Checked(); }

bool TCustomActionControl::Separator() const { return FActionClient && FActionClient->Separator(); }

bool TCustomActionControl::Unused() const { return FActionClient && FActionClient->Unused(); }

bool TCustomActionControl::HasGlyph() const
{
    if (!FActionClient || !FActionClient->HasGlyph())
        return false;
    TCustomImageList* List = Images();
    // An index past the end counts as no image: index 4 in a list of 4 makes the control show its
    // caption instead.
    return List && FActionClient->ImageIndex() < List->Count();
}

TCustomImageList* TCustomActionControl::Images() const
{
    // The action's own image list wins over the manager's.
    if (FActionClient && FActionClient->Action())
        if (TCustomImageList* List = FActionClient->Action()->Images())
            return List;
    if (FActionBar && FActionBar->ActionManager())
        return FActionBar->ActionManager()->Images();
    return nullptr;
}

TCustomActionBarColorMap* TCustomActionControl::ColorMap() const
{
    // Gives nullptr outside a bar, so each drawing step has to handle a missing map.
    return FActionBar ? FActionBar->ColorMap() : nullptr;
}

void TCustomActionControl::UpdateFromClient()
{
    if (FActionClient) {
        SetCaption(FActionClient->Caption());
        // Copies the item's visibility too, so a SetVisible made directly on the control lasts
        // only until the next update.
        SetVisible(FActionClient->Visible());
        FShowShortCut = FActionClient->ShortCut() != 0;
    }
    Invalidate();
}

TPoint TCustomActionControl::GetImageSize()
{
    if (TCustomImageList* List = Images())
        return {List->Width(), List->Height()};
    // A fallback so that layout has a size to work with when there is no image list.
    return {16, 16};
}

void TCustomActionControl::CalcBounds()
{
    int W = ActnDefaults::ButtonWidth;
    if (!Caption().empty() && !HasGlyph()) {
        // The text is measured on a scratch bitmap rather than on the control's own canvas. A
        // caption 40 wide gives 52; one 8 wide gives 20 and is raised to the minimum of 23.
        TBitmap Measure;
        W = std::max(W, Measure.Canvas().TextWidth(StripHotkey(Caption())) + 12);
    }
    SetBounds(Left(), Top(), W, ActnDefaults::ButtonHeight);
}

void TCustomActionControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // Layout depends on the size, so each call redoes it and overwrites positions set earlier
    // through SetGlyphPos, SetTextBounds or SetShortCutBounds.
    CalcLayout();
}

void TCustomActionControl::CalcLayout()
{
    const TPoint Image = GetImageSize();
    if (HasGlyph()) {
        // A 16 by 16 image in a 23 by 22 button lands at (3, 3), as the odd pixel is rounded away.
        // The empty text rectangle makes Paint skip the caption.
        FGlyphPos = {(Width() - Image.X) / 2, (Height() - Image.Y) / 2};
        FTextBounds = {};
    } else {
        FGlyphPos = {};
        FTextBounds = {0, 0, Width(), Height()};
    }
    // Stays empty here, so DrawText shows no shortcut unless an override or SetShortCutBounds
    // provides room.
    FShortCutBounds = {};
}

unsigned TCustomActionControl::TextFlags() const
{
    unsigned Flags = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    if (UseRightToLeftReading())
        Flags |= DT_RTLREADING;
    // The flag hides the underline of the hot key letter but still treats the prefix as a marker.
    // Outside a bar the underline shows.
    if (FActionBar && !FActionBar->PersistentHotKeys())
        Flags |= DT_HIDEPREFIX;
    return Flags;
}

void TCustomActionControl::Paint()
{
    TRect PaintRect{0, 0, Width(), Height()};
    DrawBackground(PaintRect);
    if (Unused())
        DrawUnusedEdges();
    if (!Separator()) {
        // A checked item without an image shows its check in this step.
        if (HasGlyph() || IsChecked())
            DrawGlyph(FGlyphPos);
        if (!FTextBounds.IsEmpty() && !Caption().empty()) {
            // DrawText takes both arguments by reference and an override may change them, so it
            // gets copies and FTextBounds stays as laid out.
            TRect R = FTextBounds;
            unsigned Flags = TextFlags();
            DrawText(R, Flags, Caption());
        }
        if (ShowsSubMenuArrow())
            DrawSubMenuGlyph();
    } else {
        DrawSeparator();
    }
    // Drawn last so that nothing covers it, with a fresh rectangle because DrawBackground may have
    // changed PaintRect.
    DrawFrame({0, 0, Width(), Height()}, FPressed);
}

void TCustomActionControl::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    if (FTransparent || !Map)
        return;
    // Later choices win: the map's colour, then the item's own, then the selection colour.
    // Disabled items and separators never show the selection.
    TColor Back = Map->Color();
    if (FActionClient && FActionClient->Color() != clDefault)
        Back = FActionClient->Color();
    if (FSelected && Enabled() && !Separator())
        Back = Map->SelectedColor();
    Canvas().Brush().SetColor(Back);
    Canvas().FillRect(PaintRect);
}

void TCustomActionControl::DrawUnusedEdges()
{
    // A line above and below marks an item shown only after expanding.
    if (TCustomActionBarColorMap* Map = ColorMap()) {
        Canvas().Pen().SetColor(Map->UnusedColor());
        Canvas().MoveTo(0, 0);
        Canvas().LineTo(Width(), 0);
        Canvas().MoveTo(0, Height() - 1);
        Canvas().LineTo(Width(), Height() - 1);
    }
}

void TCustomActionControl::DrawGlyph(const TPoint& Location)
{
    if (!HasGlyph()) {
        if (IsChecked())
            if (TCustomActionBarColorMap* Map = ColorMap())
                DrawCheck(Canvas(), {Location.X + 4, Location.Y + 4}, 8, Map->FontColor());
        return;
    }
    if (TCustomImageList* List = Images())
        List->Draw(Canvas(), Location.X, Location.Y, FActionClient->ImageIndex(), Enabled());
}

void TCustomActionControl::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Brush().SetStyle(bsClear);
    // Without a map there are no disabled colours to use, so the caption is drawn plainly in the
    // font's current colour.
    if (!Enabled() && Map) {
        DrawShadowedText(Rect, Flags, Text, Map->DisabledFontColor(), Map->DisabledFontShadow());
    } else {
        if (Map)
            Canvas().Font().SetColor(FSelected ? Map->SelectedFontColor() : Map->FontColor());
        Canvas().DrawText(Text, Rect, Flags);
    }
    if (FShowShortCut && FActionClient && !FShortCutBounds.IsEmpty()) {
        TRect S = FShortCutBounds;
        // DT_CENTER is removed before DT_RIGHT is added, so the shortcut ends at the right edge of
        // its rectangle; the other flags carry over.
        Canvas().DrawText(ShortCutToText(FActionClient->ShortCut()), S, (Flags & ~DT_CENTER) | DT_RIGHT);
    }
}

void TCustomActionControl::DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                                            TColor ShadowColor)
{
    TRect Shadow = Rect;
    // The shadow lies one pixel to the right and below and is drawn first, so the caption covers
    // it where they overlap.
    Shadow.Offset(1, 1);
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Font().SetColor(ShadowColor);
    Canvas().DrawText(Text, Shadow, Flags);
    Canvas().Font().SetColor(TextColor);
    Canvas().DrawText(Text, Rect, Flags);
}

void TCustomActionControl::DrawSubMenuGlyph()
{
    if (TCustomActionBarColorMap* Map = ColorMap())
        DrawArrow(Canvas(), UseRightToLeftReading() ? sdLeft : sdRight, {Width() - 11, Height() / 2 - 3}, 3,
                  Map->FontColor());
}

void TCustomActionControl::DrawSeparator()
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Pen().SetColor(Map ? Map->DisabledFontColor() : clBtnShadow);
    // The longer side decides the direction, and a square gets a vertical line. At 120 by 6 the
    // line runs from x 2 to 118 at height 3.
    if (Width() > Height()) {
        Canvas().MoveTo(2, Height() / 2);
        Canvas().LineTo(Width() - 2, Height() / 2);
    } else {
        Canvas().MoveTo(Width() / 2, 2);
        Canvas().LineTo(Width() / 2, Height() - 2);
    }
}

void TCustomActionControl::DrawFrame(const TRect& ARect, bool Down)
{
    TCustomActionBarColorMap* Map = ColorMap();
    // A flat control gets a frame only while pressed, under the mouse or checked; one that is not
    // flat has it whenever it is enabled.
    if (!Map || !Enabled() || (!Down && !FMouseInControl && !IsChecked() && FFlat))
        return;
    // Clearing the brush leaves only the outline, so the glyph and text already painted stay
    // visible.
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Pen().SetColor(Map->BtnFrameColor());
    Canvas().Rectangle(ARect);
}

void TCustomActionControl::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    // Repaints on the first move only; MouseLeave resets the flag for the next visit.
    if (!FMouseInControl) {
        FMouseInControl = true;
        Invalidate();
    }
}

void TCustomActionControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft)
        return;
    // Set even when no bar is present, because MouseUp relies on it to tell that the press began
    // on this control.
    SetPressed(true);
    if (FActionBar)
        FActionBar->ControlMouseDown(this);
}

void TCustomActionControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !FPressed)
        return;
    // The button is released before the click runs, so the action finds it up. Letting go outside
    // cancels the click: in a control 23 wide, X = 22 still counts and 23 does not.
    SetPressed(false);
    if (FActionBar && X >= 0 && Y >= 0 && X < Width() && Y < Height())
        FActionBar->ControlClick(this);
}

void TCustomActionControl::MouseLeave()
{
    TGraphicControl::MouseLeave();
    FMouseInControl = false;
    Invalidate();
}
