/*
 * Runs popup menus, a main-menu bar, a toolbar and the toolbar's customize menu on top of Qt
 * widgets. TCustomActionPopupMenu::Popup blocks in a nested event loop owned by a TPopupTracker,
 * which lives at the root popup; sub-menus reach it through RootMenu and share its stack of open
 * popups. A choice is recorded in the tracker, the menus close, and then the chosen action runs.
 * The menu bar repeats this loop when the mouse moves to another button, and the customize popup
 * reuses it with a list built from the toolbar's buttons.
 */
#include "actnmenus.h"

#include "actncolormaps.h"
#include "actnlists.h"
#include "forms.h"
#include "menus.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <utility>

// These records stand for the classes at run time: the style hooks return pointers to them,
// CreateInstance builds the object, and InheritsFrom checks a class before a static_cast relies on
// it.
constinit const TClassInfo TCustomActionPopupMenu::ClassInfo =
    MakeClassInfo<TCustomActionPopupMenu>("TCustomActionPopupMenu", &TCustomActionBar::ClassInfo);
constinit const TClassInfo TCustomActionMainMenuBar::ClassInfo =
    MakeClassInfo<TCustomActionMainMenuBar>("TCustomActionMainMenuBar", &TCustomActionBar::ClassInfo);
constinit const TClassInfo TCustomActionToolBar::ClassInfo =
    MakeClassInfo<TCustomActionToolBar>("TCustomActionToolBar", &TCustomActionBar::ClassInfo);
constinit const TClassInfo TCustomizeActionBar::ClassInfo =
    MakeClassInfo<TCustomizeActionBar>("TCustomizeActionBar", &TCustomActionPopupMenu::ClassInfo);

// The root popup's tracking: a nested loop and an application-wide filter
// that routes every key to the deepest open popup and every mouse event to
// the popup under it; a press outside every popup closes the menu.
class TPopupTracker final : public QObject
{
public:
    explicit TPopupTracker(TCustomActionPopupMenu* Root) : FRoot(Root) { FStack.push_back(Root); }

    // Blocks until Quit. The filter sits on the application object, so it sees events for widgets
    // outside the menu too, and it is installed just for the life of the loop.
    void Run()
    {
        qApp->installEventFilter(this);
        FLoop.exec();
        qApp->removeEventFilter(this);
    }
    void Quit() { FLoop.quit(); }

    // Open popups, root first and deepest last. The root is put in by the constructor and
    // CloseSubMenus erases sub-menus alone, so the stack is not empty while tracking and Top can
    // use back() without a test.
    std::vector<TCustomActionPopupMenu*> FStack;
    // Sub-menus closed while tracking, freed when tracking ends: a menu may
    // close from an event of one of its own controls.
    std::vector<std::unique_ptr<TCustomActionPopupMenu>> FClosed;
    // Likewise the expand buttons replaced while tracking.
    std::vector<std::unique_ptr<TControl>> FRetired;
    // Written by Choose and read by Popup once Run returns. Both stay null when the menu is
    // dismissed without a choice.
    TCustomActionControl* FChosen = nullptr;
    TCustomAction* FChosenAction = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        switch (Event->type()) {
        case QEvent::KeyPress:
            Key(static_cast<QKeyEvent*>(Event));
            return true;
        // Swallowed so that the focused widget does not see part of a keystroke whose press the
        // menu took.
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return true;
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Qt delivers a mouse event to the native window object first, which passes it on to a
            // widget. Letting that first delivery through keeps the cast below valid and handles
            // the event once, at the widget.
            if (!Watched->isWidgetType())
                return false;
            return Mouse(static_cast<QWidget*>(Watched), static_cast<QMouseEvent*>(Event));
        default:
            return false;
        }
    }

private:
    TCustomActionPopupMenu* Top() const { return FStack.back(); }

    // Keys act on the deepest popup. Left and Escape close just that level, but Left leaves the
    // root open while Escape on the root ends tracking. Right opens the sub-menu of the selected
    // item and selects its first usable entry.
    void Key(QKeyEvent* Event)
    {
        TCustomActionPopupMenu* Menu = Top();
        switch (Event->key()) {
        case Qt::Key_Down: Menu->MoveSelection(1); break;
        case Qt::Key_Up: Menu->MoveSelection(-1); break;
        case Qt::Key_Right:
            if (TCustomActionControl* C = Menu->Selection(); C && C->ActionClient() && C->ActionClient()->HasItems())
                if (TCustomActionPopupMenu* Sub = Menu->OpenSubMenu(C))
                    Sub->MoveSelection(1);
            break;
        case Qt::Key_Left:
            if (Menu != FRoot)
                Menu->CloseMenu();
            break;
        case Qt::Key_Escape: Menu->CloseMenu(); break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (TCustomActionControl* C = Menu->Selection())
                Menu->Choose(C);
            break;
        default: break;
        }
    }

    // The open popup whose window holds W, and the control of it W is in.
    TCustomActionPopupMenu* PopupOf(QWidget* W, TCustomActionControl*& Control) const
    {
        Control = nullptr;
        // Deepest popup first, so where nested popups both match, the inner one wins.
        for (auto It = FStack.rbegin(); It != FStack.rend(); ++It) {
            TCustomActionPopupMenu* Menu = *It;
            if (W != Menu->Widget() && !Menu->Widget()->isAncestorOf(W))
                continue;
            // Control is set just when W is a control's own widget. The popup's border or
            // background gives a menu with a null Control, which Mouse swallows.
            for (int I = 0; I < Menu->ControlCount(); ++I)
                if (W == Menu->ActionControls(I)->Widget())
                    Control = Menu->ActionControls(I);
            if (Menu->FExpandButton && W == Menu->FExpandButton->Widget())
                Control = Menu->FExpandButton;
            return Menu;
        }
        return nullptr;
    }

    // Returns true to swallow the event and false to let it travel on to W.
    bool Mouse(QWidget* W, QMouseEvent* Event)
    {
        const QEvent::Type Type = Event->type();
        TCustomActionControl* Control = nullptr;
        TCustomActionPopupMenu* Menu = PopupOf(W, Control);
        if (!Menu) {
            // Over a main-menu bar's other button the loop switches popups.
            auto* Bar = dynamic_cast<TCustomActionMainMenuBar*>(FRoot->ParentControl()
                                                                    ? FRoot->ParentControl()->Parent()
                                                                    : nullptr);
            // FPendingSwitch must be set before CloseMenu: closing the root ends Popup, and
            // TrackMenu then reads the field to learn which button's menu to open next.
            if (Bar && Type == QEvent::MouseMove)
                for (int I = 0; I < Bar->ControlCount(); ++I)
                    if (Bar->ActionControls(I)->Widget() == W && Bar->ActionControls(I) != FRoot->ParentControl()) {
                        Bar->FPendingSwitch = Bar->ActionControls(I);
                        FRoot->CloseMenu();
                        return true;
                    }
            // The press that dismisses the menu is swallowed, so it does not also act on whatever
            // lies under the pointer. Plain moves outside still pass through.
            if (Type == QEvent::MouseButtonPress) {
                FRoot->CloseMenu();
                return true;
            }
            return Type != QEvent::MouseMove;
        }
        if (!Control)
            return true;
        // The expand button carries no menu entry, so it is handled before the selection and
        // choice code below. Its press is swallowed and its release expands.
        if (Control == Menu->FExpandButton) {
            if (Type == QEvent::MouseButtonRelease)
                Menu->Expand();
            return true;
        }
        // Moves reach the control too, and so do releases the menu does not
        // take as a choice (other buttons, a separator): an item may react to
        // a part of itself or to another button.
        if (Type == QEvent::MouseMove) {
            // Acts on a change of item alone; otherwise each small move within one item would
            // repeat the selection work. SelectControl comes first because it closes the sub-menu
            // of the item just left, before a new one opens.
            if (Menu->Selection() != Control) {
                Menu->SelectControl(Control, true);
                if (Control->ActionClient() && Control->ActionClient()->HasItems() && Control->Enabled())
                    Menu->OpenSubMenu(Control);
            }
            return false;
        }
        if (Type == QEvent::MouseButtonRelease) {
            if (Event->button() != Qt::LeftButton || Control->Separator())
                return false;
            Menu->Choose(Control);
        }
        // Presses and double clicks end here: a choice is made on release, which also lets the
        // user press, drag to an item and let go. A release on a disabled item is swallowed too,
        // as Choose ignores it.
        return true;
    }

    TCustomActionPopupMenu* FRoot;
    QEventLoop FLoop;
};

// The platform styles' popups, scroll buttons and add/remove items (their
// classes are this unit's).

TClass TPlatformActionBarStyle::GetPopupClass(TCustomActionBar* ActionBar) const
{
    // A toolbar's popup is its customize menu, so MakeCustomizePopup gets a class it can accept.
    // Any other bar, or null, gets the plain popup.
    if (ActionBar && ActionBar->InheritsFrom(&TCustomActionToolBar::ClassInfo))
        return &TCustomizeActionBar::ClassInfo;
    return &TCustomActionPopupMenu::ClassInfo;
}

TClass TPlatformActionBarStyle::GetAddRemoveItemClass(TCustomActionBar*) const
{
    return &TCustomAddRemoveItem::ClassInfo;
}

TClass TPlatformActionBarStyle::GetScrollBtnClass() const { return &TCustomToolScrollBtn::ClassInfo; }

// Popup menu

TCustomActionPopupMenu::TCustomActionPopupMenu(TComponent* AOwner)
    : TCustomActionBar(AOwner), FShadow(std::make_unique<TShadowWindow>())
{
    // The popup is a frameless top-level window of its own, so it can reach beyond its parent's
    // edges. It stays hidden until ShowPopup has given it a size and a place.
    Widget()->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    Widget()->hide();
    SetOrientation(boTopToBottom);
    SetVerticalMargin(0);
}

TCustomActionPopupMenu::~TCustomActionPopupMenu()
{
    CloseSubMenus();
    if (FTracker)
        FTracker->Quit();
    delete FExpandButton;
    FExpandButton = nullptr;
}

TCustomActionPopupMenu* TCustomActionPopupMenu::RootMenu() const
{
    const TCustomActionPopupMenu* Menu = this;
    while (Menu->FParentMenu)
        Menu = Menu->FParentMenu;
    return const_cast<TCustomActionPopupMenu*>(Menu);
}

// Null unless the root is tracking. The pointer refers to the tracker's own vector, so it must not
// be kept past the end of Popup.
const std::vector<TCustomActionPopupMenu*>* TCustomActionPopupMenu::PopupStack() const
{
    TCustomActionPopupMenu* Root = RootMenu();
    return Root->FTracker ? &Root->FTracker->FStack : nullptr;
}

TCustomActionControl* TCustomActionPopupMenu::Selection() const
{
    for (int I = 0; I < ControlCount(); ++I)
        if (ActionControls(I)->Selected())
            return ActionControls(I);
    return nullptr;
}

// Leaves at most one control selected. A null Control clears the selection and closes an open
// sub-menu, while selecting the item that owns the open sub-menu leaves it open.
void TCustomActionPopupMenu::SelectControl(TCustomActionControl* Control, bool ByMouse)
{
    for (int I = 0; I < ControlCount(); ++I)
        if (ActionControls(I) != Control)
            ActionControls(I)->SetSelected(false);
    if (Control) {
        Control->SetSelected(true);
        Control->SetMouseSelected(ByMouse);
    }
    // Another item of this popup closes the sub-menu of the last one.
    if (FSubMenu && (!Control || FSubMenu->ParentControl() != Control))
        CloseSubMenus();
}

void TCustomActionPopupMenu::MoveSelection(int Step)
{
    std::vector<TCustomActionControl*> Stops;
    for (int I = 0; I < ControlCount(); ++I) {
        TCustomActionControl* C = ActionControls(I);
        if (C->Visible() && C->Enabled() && !C->Separator())
            Stops.push_back(C);
    }
    if (Stops.empty())
        return;
    const auto At = std::ranges::find(Stops, Selection());
    // With nothing selected, the start is chosen so that Down lands on the first stop and Up on
    // the last. With three stops, Down gives -1 + 1 = 0; Up gives 0 - 1 = -1, which the next step
    // wraps to 2. The added N is needed because % keeps the sign in C++.
    int Index = At == Stops.end() ? (Step > 0 ? -1 : 0) : static_cast<int>(At - Stops.begin());
    const int N = static_cast<int>(Stops.size());
    Index = ((Index + Step) % N + N) % N;
    SelectControl(Stops[static_cast<std::size_t>(Index)]);
}

// An item with sub-items opens them and the menu stays up. For a leaf, an item with an action is
// just recorded, and Popup executes the action after the menus are gone; an item without one is
// clicked here, while the menu is still open.
void TCustomActionPopupMenu::Choose(TCustomActionControl* Item)
{
    if (!Item->Enabled() || Item->Separator())
        return;
    if (Item->ActionClient() && Item->ActionClient()->HasItems()) {
        OpenSubMenu(Item);
        return;
    }
    TCustomActionPopupMenu* Root = RootMenu();
    if (!Root->FTracker)
        return;
    Root->FTracker->FChosen = Item;
    Root->FTracker->FChosenAction = Item->ActionClient() ? Item->ActionClient()->Action() : nullptr;
    if (!Root->FTracker->FChosenAction)
        Item->Click();
    Root->CloseMenu();
}

// Sub-menus get the class of their parent, so a derived popup such as TCustomizeActionBar keeps
// its overrides at deeper levels.
TClass TCustomActionPopupMenu::GetSubMenuClass() { return ClassType(); }

TClass TCustomActionPopupMenu::DefaultControlClass(TActionClientItem*) const { return &TCustomMenuItem::ClassInfo; }

void TCustomActionPopupMenu::DoPopup(TCustomActionControl*) {}

void TCustomActionPopupMenu::ExecAction(TCustomAction* Action)
{
    if (Action)
        Action->Execute();
}

void TCustomActionPopupMenu::VisibleChanging() {}

TClass TCustomActionPopupMenu::GetExpandBtnClass() { return &TCustomMenuExpandBtn::ClassInfo; }

// Item must have an ActionClient and the root must be tracking, as both are used without a test.
// Asking again for the sub-menu already open returns it unchanged, so hovering and then pressing
// Right work on the same popup.
TCustomActionPopupMenu* TCustomActionPopupMenu::OpenSubMenu(TCustomActionControl* Item)
{
    if (FSubMenu && FSubMenu->ParentControl() == Item)
        return FSubMenu;
    CloseSubMenus();
    auto* Sub = static_cast<TCustomActionPopupMenu*>(GetSubMenuClass()->CreateInstance(nullptr));
    // The parent link comes before the action client and ShowPopup: RootMenu depends on it, and
    // overrides that run while the controls are built look up the root.
    Sub->FParentMenu = this;
    Sub->FParentControl = Item;
    Sub->SetBiDiMode(BiDiMode());
    Sub->SetPersistentHotKeys(PersistentHotKeys());
    // A sub-menu shows in its parent's colours.
    Sub->SetColorMap(ColorMap());
    if (ActionManager())
        Sub->SetActionManager(ActionManager());
    FSubMenu = Sub;
    RootMenu()->DoPopup(Item);
    Item->ActionClient()->SetChildActionBar(Sub);
    Sub->SetActionClient(&Item->ActionClient()->Items());
    Sub->ShowPopup();
    // Joining the stack makes the sub-menu Top(), so from here it receives the keys. The tracker
    // owns neither this pointer nor the open popup; FSubMenu of the parent holds it until
    // CloseSubMenus.
    RootMenu()->FTracker->FStack.push_back(Sub);
    return Sub;
}

void TCustomActionPopupMenu::CloseSubMenus()
{
    if (!FSubMenu)
        return;
    TCustomActionPopupMenu* Sub = FSubMenu;
    // Cleared first, so a nested call for this menu finds nothing to close. The recursion below
    // then closes the deepest popup before its parents.
    FSubMenu = nullptr;
    Sub->CloseSubMenus();
    Sub->HidePopup();
    if (TCustomActionPopupMenu* Root = RootMenu(); Root->FTracker)
        std::erase(Root->FTracker->FStack, Sub);
    if (auto* Item = dynamic_cast<TCustomActionControl*>(Sub->FParentControl); Item && Item->ActionClient())
        Item->ActionClient()->SetChildActionBar(nullptr);
    if (TCustomActionPopupMenu* Root = RootMenu(); Root->FTracker)
        Root->FTracker->FClosed.emplace_back(Sub);
    else
        delete Sub;
}

// A sub-menu closes through its parent, which also clears the parent's FSubMenu and the stack
// entry. At the root, Quit makes Run return, and Popup then finishes the clean-up; its second
// CloseSubMenus finds nothing left.
void TCustomActionPopupMenu::CloseMenu()
{
    if (FParentMenu) {
        FParentMenu->CloseSubMenus();  // frees this popup
        return;
    }
    CloseSubMenus();
    HidePopup();
    if (FTracker)
        FTracker->Quit();
}

void TCustomActionPopupMenu::Expand()
{
    if (FExpanded)
        return;
    // Set before the rebuild, because RecreateControls reads it to decide whether to hide the
    // unused items and add the button again. The popup has grown, so it is then sized and placed
    // anew. Popup resets the flag.
    FExpanded = true;
    RecreateControls();
    SetupSize();
    PositionPopup(FParentMenu, dynamic_cast<TCustomActionControl*>(FParentControl));
}

void TCustomActionPopupMenu::RecreateControls()
{
    if (TCustomActionControl* Old = std::exchange(FExpandButton, nullptr)) {
        TCustomActionPopupMenu* Root = RootMenu();
        if (Root->FTracker) {
            // Its own click may be what expands the menu.
            Old->Hide();
            Old->SetParent(nullptr);
            Root->FTracker->FRetired.emplace_back(Old);
        } else {
            delete Old;
        }
    }
    TCustomActionBar::RecreateControls();
    if (!ActionClient())
        return;
    bool HasUnused = false;
    for (int I = 0; I < ActionClient()->Count(); ++I)
        HasUnused |= ActionClient()->ActionClients(I)->Unused() && ActionClient()->ActionClients(I)->Visible();
    // Without an unused item that is also visible, an expand button would have nothing to reveal.
    if (!HasUnused || FExpanded)
        return;
    // Unused items wait for the expand button at the foot.
    for (int I = 0; I < ControlCount(); ++I)
        if (ActionControls(I)->Unused())
            ActionControls(I)->SetVisible(false);
    FExpandButton = static_cast<TCustomActionControl*>(GetExpandBtnClass()->CreateInstance(nullptr));
    FExpandButton->SetParent(this);
    // ArrangeControls reads the button's width and height, so they have to be worked out first.
    FExpandButton->CalcBounds();
    ArrangeControls();
}

// Stacks the visible controls in one column, all as wide as the widest, with the expand button
// last, and fits the popup around them. With a border of 2 and two items 20 high and 100 wide,
// they sit at Y 2 and 22, and the popup becomes 104 by 44.
void TCustomActionPopupMenu::ArrangeControls()
{
    int Y = BorderWidth;
    int Wide = 0;
    std::vector<TCustomActionControl*> Shown;
    for (int I = 0; I < ControlCount(); ++I)
        if (ActionControls(I)->Visible())
            Shown.push_back(ActionControls(I));
    if (FExpandButton)
        Shown.push_back(FExpandButton);
    for (TCustomActionControl* C : Shown)
        Wide = std::max(Wide, C->Width());
    for (TCustomActionControl* C : Shown) {
        C->SetBounds(BorderWidth, Y, Wide, C->Height());
        Y += C->Height();
    }
    SetBounds(Left(), Top(), Wide + 2 * BorderWidth, Y + BorderWidth);
}

// In Qt, winId creates the native window if there is none yet.
void TCustomActionPopupMenu::CreatePopupWindow() { Widget()->winId(); }

void TCustomActionPopupMenu::SetupSize() { ArrangeControls(); }

void TCustomActionPopupMenu::ActivateUnderParent()
{
    if (FParentMenu)
        Widget()->raise();
}

void TCustomActionPopupMenu::PositionPopup(TCustomActionBar* AParent, TCustomActionControl* ParentItem)
{
    const TScreen::TArea Area = Screen->WorkArea();
    int X = FPopupPoint.X;
    int Y = FPopupPoint.Y;
    if (ParentItem) {
        const TPoint Origin = ParentItem->ClientToScreen({0, 0});
        if (AParent) {
            // Beside the item of the parent menu, flipped to its other
            // side when there is no room.
            const TPoint BarOrigin = AParent->ClientToScreen({0, 0});
            X = BarOrigin.X + AParent->Width();
            // For example, with a work area ending at 1000, a parent menu at 700 that is 200 wide
            // and a popup 150 wide, 900 + 150 passes the edge, so X becomes 700 - 150 = 550.
            if (X + Width() > Area.Right)
                X = BarOrigin.X - Width();
            Y = Origin.Y - BorderWidth;
        } else {
            // Below the button, above it when there is no room.
            X = Origin.X;
            Y = Origin.Y + ParentItem->Height();
            if (Y + Height() > Area.Bottom)
                Y = Origin.Y - Height();
        }
    }
    // Keeps the popup inside the work area. The outer max is applied last, so a popup larger than
    // the area keeps its top left corner in view and runs over the right or bottom edge.
    X = std::max(Area.Left, std::min(X, Area.Right - Width()));
    Y = std::max(Area.Top, std::min(Y, Area.Bottom - Height()));
    SetBounds(X, Y, Width(), Height());
}

void TCustomActionPopupMenu::ShowPopup()
{
    // Items take their state from their actions before the controls are built, so the menu
    // reflects the actions as they are when it opens.
    if (ActionClient())
        for (int I = 0; I < ActionClient()->Count(); ++I)
            ActionClient()->ActionClients(I)->UpdateFromAction();
    RecreateControls();
    CreatePopupWindow();
    SetupSize();
    PositionPopup(FParentMenu, dynamic_cast<TCustomActionControl*>(FParentControl));
    ActivateUnderParent();
    VisibleChanging();
    // The step above may hide items: they leave no room.
    SetupSize();
    PositionPopup(FParentMenu, dynamic_cast<TCustomActionControl*>(FParentControl));
    SetVisible(true);
    Widget()->show();
    ShowShadow();
}

void TCustomActionPopupMenu::HidePopup()
{
    HideShadow();
    Widget()->hide();
    SetVisible(false);
}

void TCustomActionPopupMenu::ShowShadow()
{
    if (DesignMode())
        return;
    const TPoint Origin = ClientToScreen({0, 0});
    // A strip 4 wide along the right edge, shifted down by 4. A popup at (100, 50) measuring 80 by
    // 60 gives (180, 54) to (184, 114). It depends on the final bounds, so ShowPopup calls this
    // last.
    FShadow->Show({Origin.X + Width(), Origin.Y + 4, Origin.X + Width() + 4, Origin.Y + Height() + 4});
}

void TCustomActionPopupMenu::HideShadow() { FShadow->Hide(); }

// Blocks until the menu closes and then runs the chosen action. It does nothing on a sub-menu or
// while already tracking. The point serves as the position when there is no parent control to
// align to.
void TCustomActionPopupMenu::Popup(int X, int Y)
{
    if (FTracker || FParentMenu)
        return;
    FPopupPoint = {X, Y};
    FExpanded = false;
    FTracker = std::make_unique<TPopupTracker>(this);
    ShowPopup();
    FTracker->Run();
    // Copied out, since the tracker that holds it is destroyed before the action runs.
    TCustomAction* Action = FTracker->FChosenAction;
    // The chosen control may sit in a sub-menu freed with the tracker; its
    // item stays.
    FChosenItem = FTracker->FChosen ? FTracker->FChosen->ActionClient() : nullptr;
    CloseSubMenus();
    HidePopup();
    // Frees the closed sub-menus and retired expand buttons, now that none of their events is
    // being handled. With FTracker null again, the action may itself open this popup.
    FTracker.reset();
    ExecAction(Action);
    // FChosenItem is meaningful just while ExecAction runs, where an override can tell which item
    // was chosen.
    FChosenItem = nullptr;
}

void TCustomActionPopupMenu::Paint()
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Brush().SetColor(Map->MenuColor());
    Canvas().FillRect({0, 0, Width(), Height()});
    NCPaint(Canvas(), {0, 0, Width(), Height()});
}

void TCustomActionPopupMenu::NCPaint(TCanvas& ACanvas, const TRect& WindowRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    // The clear brush makes Rectangle draw an outline alone, so the background filled by Paint
    // survives. The second outline lies one pixel inside the first.
    ACanvas.Brush().SetStyle(bsClear);
    ACanvas.Pen().SetColor(Map->FrameTopLeftOuter());
    ACanvas.Rectangle(WindowRect);
    TRect Inner = WindowRect;
    Inner.Inflate(-1, -1);
    ACanvas.Pen().SetColor(Map->FrameTopLeftInner());
    ACanvas.Rectangle(Inner);
}

// Main-menu bar

TCustomActionMainMenuBar::TCustomActionMainMenuBar(TComponent* AOwner) : TCustomActionBar(AOwner) {}

TCustomActionMainMenuBar::~TCustomActionMainMenuBar() = default;

void TCustomActionMainMenuBar::ControlMouseDown(TCustomActionControl* Button) { TrackMenu(Button); }

TClass TCustomActionMainMenuBar::DefaultControlClass(TActionClientItem*) const
{
    return &TCustomMenuButton::ClassInfo;
}

void TCustomActionMainMenuBar::TrackMenu(TCustomActionControl* Button)
{
    // A button press arriving while a menu is open must not start a second loop; switching goes
    // through FPendingSwitch instead.
    if (FInMenuLoop)
        return;
    FInMenuLoop = true;
    // One pass per opened menu. FPendingSwitch is cleared at the start, so after Popup it is set
    // only if the mouse moved to another button; null ends the loop.
    while (Button) {
        FPendingSwitch = nullptr;
        for (int I = 0; I < ControlCount(); ++I)
            ActionControls(I)->SetSelected(ActionControls(I) == Button);
        TActionBarStyleEx* S = Style();
        TClass PopupClass = S ? S->GetPopupClass(this) : nullptr;
        if (!PopupClass)
            PopupClass = &TCustomActionPopupMenu::ClassInfo;
        std::unique_ptr<TCustomActionPopupMenu> Menu(
            static_cast<TCustomActionPopupMenu*>(PopupClass->CreateInstance(nullptr)));
        // The parent control does two jobs: PositionPopup aligns the menu to it, and the tracker
        // finds this bar through it to switch menus.
        Menu->SetParentControl(Button);
        Menu->SetActionManager(ActionManager());
        Menu->SetBiDiMode(BiDiMode());
        if (Button->ActionClient())
            Menu->SetActionClient(&Button->ActionClient()->Items());
        FPopup = Menu.get();
        const TPoint At = Button->ClientToScreen({0, Button->Height()});
        Menu->Popup(At.X, At.Y);
        FPopup = nullptr;
        Button->SetSelected(false);
        Button = FPendingSwitch;
    }
    FInMenuLoop = false;
}


// Toolbar

namespace {

TClass ToolButtonClass(TActionClientItem* AnItem)
{
    // The list action is tested first, so an item that has both a list action and sub-items
    // becomes a combo control.
    if (AnItem && AnItem->Action() && AnItem->Action()->InheritsFrom(&TCustomListAction::ClassInfo))
        return &TCustomComboControl::ClassInfo;
    if (AnItem && AnItem->HasItems())
        return &TCustomDropDownButton::ClassInfo;
    return &TCustomActionButton::ClassInfo;
}

} // namespace

TCustomActionToolBar::TCustomActionToolBar(TComponent* AOwner) : TCustomActionBar(AOwner) {}

TCustomActionToolBar::~TCustomActionToolBar()
{
    // ClearExtras leaves the customize button alone, so that one is deleted separately.
    ClearExtras();
    delete FCustomize;
}

TClass TCustomActionToolBar::DefaultControlClass(TActionClientItem* AnItem) const { return ToolButtonClass(AnItem); }

void TCustomActionToolBar::ClearExtras()
{
    delete FScrollPrev;
    FScrollPrev = nullptr;
    delete FScrollNext;
    FScrollNext = nullptr;
}

void TCustomActionToolBar::RecreateControls()
{
    ClearExtras();
    // The customize button stays: a click on it may be what changes the
    // buttons, while its own event is being handled.
    if (!FCustomize) {
        auto* Button = new TCustomToolScrollBtn(nullptr);
        Button->SetDirection(sdDown);
        FCustomize = Button;
        AdoptControl(FCustomize);
        FCustomize->CalcBounds();
    }
    FFirstShown = 0;
    TCustomActionBar::RecreateControls();
}

void TCustomActionToolBar::Scroll(int Step)
{
    // With five controls the index stays within 0 to 4. The inner max keeps the upper bound at 0
    // for an empty bar, as std::clamp needs bounds in order.
    FFirstShown = std::clamp(FFirstShown + Step, 0, std::max(0, ControlCount() - 1));
    ArrangeControls();
}

// Lays the buttons out in one row, with the customize button at the right end. When they do not
// all fit, a pair of scroll buttons takes space at both sides and FFirstShown picks the first
// button to show.
void TCustomActionToolBar::ArrangeControls()
{
    std::vector<TCustomActionControl*> Shown;
    int Needed = 0;
    for (int I = 0; I < ControlCount(); ++I)
        if (ActionControls(I)->ActionClient() && ActionControls(I)->ActionClient()->Visible()) {
            Shown.push_back(ActionControls(I));
            Needed += ActionControls(I)->Width();
        }
    const int CustomizeWidth = FCustomize ? FCustomize->Width() : 0;
    int Room = Width() - CustomizeWidth - 2 * ActnDefaults::HorizontalMargin;
    // Room is measured without scroll buttons, as they exist only when this fails. With a margin
    // of 2, a bar of 200 and a customize button of 12, Room is 184, so four buttons of 60 do not
    // fit.
    const bool Fits = Needed <= Room;
    if (Fits) {
        delete FScrollPrev;
        FScrollPrev = nullptr;
        delete FScrollNext;
        FScrollNext = nullptr;
        FFirstShown = 0;
    } else if (!FScrollPrev) {
        TActionBarStyleEx* S = Style();
        TClass ScrollClass = S && S->GetScrollBtnClass() ? S->GetScrollBtnClass() : &TCustomToolScrollBtn::ClassInfo;
        FScrollPrev = static_cast<TCustomToolScrollBtn*>(ScrollClass->CreateInstance(nullptr));
        FScrollNext = static_cast<TCustomToolScrollBtn*>(ScrollClass->CreateInstance(nullptr));
        FScrollPrev->SetDirection(sdLeft);
        FScrollNext->SetDirection(sdRight);
        AdoptControl(FScrollPrev);
        AdoptControl(FScrollNext);
        FScrollPrev->CalcBounds();
        FScrollNext->CalcBounds();
    }
    int X = ActnDefaults::HorizontalMargin;
    int Limit = Width() - CustomizeWidth - ActnDefaults::HorizontalMargin;
    // The two scroll buttons are created and deleted together, so testing one covers both.
    // Continuing the example with scroll buttons of 12, X starts at 14 and Limit falls to 174: two
    // buttons end at 74 and 134, and a third would end at 194 and is hidden.
    if (FScrollPrev) {
        FScrollPrev->SetBounds(X, VerticalMargin(), FScrollPrev->Width(), FScrollPrev->Height());
        X += FScrollPrev->Width();
        Limit -= FScrollNext->Width();
        FScrollNext->SetBounds(Limit, VerticalMargin(), FScrollNext->Width(), FScrollNext->Height());
    }
    for (int I = 0; I < static_cast<int>(Shown.size()); ++I) {
        TCustomActionControl* C = Shown[static_cast<std::size_t>(I)];
        const bool In = I >= FFirstShown && X + C->Width() <= Limit;
        C->SetVisible(In);
        if (In) {
            C->SetBounds(X, VerticalMargin(), C->Width(), C->Height());
            X += C->Width();
        }
    }
    if (FCustomize)
        FCustomize->SetBounds(Width() - CustomizeWidth, VerticalMargin(), CustomizeWidth, FCustomize->Height());
}

void TCustomActionToolBar::ControlClick(TCustomActionControl* Control)
{
    if (Control == FScrollPrev || Control == FScrollNext) {
        Scroll(Control == FScrollNext ? 1 : -1);
        return;
    }
    if (Control == FCustomize) {
        // Popup blocks, so the menu lives just for this call and FCustomizePopup is non-null only
        // while it is open.
        std::unique_ptr<TCustomActionPopupMenu> Menu(MakeCustomizePopup());
        const TPoint At = FCustomize->ClientToScreen({0, FCustomize->Height()});
        FCustomizePopup = Menu.get();
        Menu->Popup(At.X, At.Y);
        FCustomizePopup = nullptr;
        return;
    }
    TCustomActionBar::ControlClick(Control);
}

// The caller owns the result. A style's class is accepted only if it derives from
// TCustomizeActionBar, because the cast and SetToolBar below depend on that.
TCustomActionPopupMenu* TCustomActionToolBar::MakeCustomizePopup()
{
    TActionBarStyleEx* S = Style();
    TClass PopupClass = S ? S->GetPopupClass(this) : nullptr;
    if (!PopupClass || !PopupClass->InheritsFrom(&TCustomizeActionBar::ClassInfo))
        PopupClass = &TCustomizeActionBar::ClassInfo;
    auto* Menu = static_cast<TCustomizeActionBar*>(PopupClass->CreateInstance(nullptr));
    Menu->SetActionManager(ActionManager());
    Menu->SetParentControl(FCustomize);
    Menu->SetToolBar(this);
    return Menu;
}

// Customize bar

TCustomizeActionBar::TCustomizeActionBar(TComponent* AOwner) : TCustomActionPopupMenu(AOwner) {}

// FItems is destroyed before the base class, so the base must let go of it here.
TCustomizeActionBar::~TCustomizeActionBar() { SetActionClient(nullptr); }

void TCustomizeActionBar::SetToolBar(TCustomActionToolBar* Value)
{
    FToolBar = Value;
    // Detached before FItems is cleared, so the bar does not point at items that are being
    // removed.
    SetActionClient(nullptr);
    FItems.Clear();
    FAdditional = nullptr;
    if (!FToolBar || !FToolBar->ActionClient())
        return;
    FAdditional = FItems.Add();
    FAdditional->SetCaption("Add or Remove Buttons");
    TActionClients* Buttons = FToolBar->ActionClient();
    for (int I = 0; I < Buttons->Count(); ++I) {
        TActionClientItem* Entry = FAdditional->Items().Add();
        Entry->SetCaption(Buttons->ActionClients(I)->Caption());
        // The tag holds the button's index in the toolbar's list; RecreateControls uses it to find
        // the button again.
        Entry->SetTag(I);
    }
    SetActionClient(&FItems);
}

// SetToolBar is called on the root popup alone. The sub-menu that lists the buttons is a separate
// instance of the class, so it reads the toolbar from the root; AdditionalItems works the same
// way.
TCustomActionToolBar* TCustomizeActionBar::ToolBar() const
{
    auto* Root = dynamic_cast<TCustomizeActionBar*>(RootMenu());
    return Root ? Root->FToolBar : FToolBar;
}

TActionClientItem* TCustomizeActionBar::AdditionalItems() const
{
    auto* Root = dynamic_cast<TCustomizeActionBar*>(RootMenu());
    return Root ? Root->FAdditional : FAdditional;
}

// True for the sub-menu opened from the single root entry, whose items are the toolbar's buttons,
// and false for the root itself.
bool TCustomizeActionBar::ListsButtons() const
{
    TActionClientItem* Additional = AdditionalItems();
    return Additional && ActionClient() == &Additional->Items();
}

TClass TCustomizeActionBar::GetAddRemoveItemClass()
{
    TCustomActionToolBar* Bar = ToolBar();
    TActionBarStyleEx* S = Bar ? Bar->Style() : nullptr;
    TClass C = S ? S->GetAddRemoveItemClass(Bar) : nullptr;
    return C ? C : &TCustomAddRemoveItem::ClassInfo;
}

TClass TCustomizeActionBar::ControlClassFor(TActionClientItem* AnItem)
{
    if (ListsButtons())
        return GetAddRemoveItemClass();
    return TCustomActionPopupMenu::ControlClassFor(AnItem);
}

void TCustomizeActionBar::RecreateControls()
{
    TCustomActionPopupMenu::RecreateControls();
    if (!ListsButtons())
        return;
    TCustomActionToolBar* Bar = ToolBar();
    TActionClients* Buttons = Bar ? Bar->ActionClient() : nullptr;
    for (int I = 0; I < ControlCount(); ++I) {
        // The cast holds because ControlClassFor returns the add/remove class under the same
        // ListsButtons test, so a style's own class must derive from TCustomAddRemoveItem.
        auto* Item = static_cast<TCustomAddRemoveItem*>(ActionControls(I));
        const auto Index = static_cast<int>(Item->ActionClient()->Tag());
        // An index outside the toolbar's present list leaves the item without a button.
        if (Buttons && Index >= 0 && Index < Buttons->Count())
            Item->SetButton(Buttons->ActionClients(Index), Bar);
    }
}
