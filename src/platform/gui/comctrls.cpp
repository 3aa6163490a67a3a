/*
 * Puts tab pages, a status bar, a tool bar, a progress bar, a list view and a tree view on top of
 * Qt widgets. Setters store a value and push it to the widget through a shared refresh step such
 * as UpdateLook, UpdateBar, SheetChanged or ColumnsChanged. User actions come back as Qt signals,
 * run inside RunEvent, and end in the On... events. List items and tree nodes own their Qt rows,
 * and each row carries a pointer back under Qt::UserRole. Flags and signal blockers keep the
 * program's own changes from being taken for the user's, and teardown detaches the widget before
 * its children go.
 */
#include "comctrls.h"

#include "controls_p.h"
#include "dialogs.h"
#include "forms.h"
#include "menus.h"

#include "imglist.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The table holds names without values, so a name's position is what ties it to its enumerator; a
// reordering has to be made on both sides.
constexpr const char* AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
constexpr TTypeInfo AlignmentType = MakeEnumType("TAlignment", AlignmentNames);

// Left and right carry AlignVCenter as well, because Qt would otherwise put the text at the top;
// AlignCenter already covers both directions. A value outside the enum falls to left.
Qt::Alignment QtAlign(TAlignment A)
{
    switch (A) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// ---------------------------------------------------------------- TTabSheet

namespace {
constexpr TTypeInfo PageControlType = MakeClassType("TPageControl", &TPageControl::ClassInfo);
constexpr TPropInfo TabSheetProps[] = {
    Property<&TTabSheet::ImageIndex, &TTabSheet::SetImageIndex>("ImageIndex", TypeInfoInteger).WithDefault(-1),
    Property<&TTabSheet::PageControl, &TTabSheet::SetPageControl>("PageControl", PageControlType),
    Property<&TTabSheet::TabVisible, &TTabSheet::SetTabVisible>("TabVisible", TypeInfoBoolean).WithDefault(1),
};
} // namespace

constinit const TClassInfo TTabSheet::ClassInfo =
    MakeClassInfo<TTabSheet>("TTabSheet", &TWinControl::ClassInfo, TabSheetProps);

TTabSheet::TTabSheet(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* W = new QWidget;
    // The page paints its own background from its palette instead of letting the tab widget's pane
    // show through.
    W->setAutoFillBackground(true);
    SetWidget(W);
}

TTabSheet::~TTabSheet() = default;

// The page control isn't stored apart: it is the parent, seen as a TPageControl. The result is
// null both without a parent and when the parent is some other kind of control.
TPageControl* TTabSheet::PageControl() const
{
    return dynamic_cast<TPageControl*>(Parent());
}

void TTabSheet::SetPageControl(TPageControl* Value)
{
    // Nothing more is recorded here, since the page list and the Qt tab are kept by
    // ControlInserted and ControlRemoving of the page controls concerned.
    SetParent(Value);
}

// The position among the page control's sheets, hidden ones included, or -1 without a page
// control. It relies on a sheet being in FPages for as long as the page control is its parent.
int TTabSheet::PageIndex() const
{
    const TPageControl* P = PageControl();
    if (!P)
        return -1;
    auto It = std::find(P->FPages.begin(), P->FPages.end(), this);
    return static_cast<int>(It - P->FPages.begin());
}

void TTabSheet::SetTabVisible(bool Value)
{
    if (Value == FTabVisible)
        return;
    FTabVisible = Value;
    if (TPageControl* P = PageControl())
        P->SheetChanged(this);
}

// The tab widget's stack sizes its pages to fit, so bounds given from outside are ignored;
// applying them would fight Qt's layout.
void TTabSheet::SetBounds(int, int, int, int) {}

// The tab keeps a copy of the caption, so a new caption has to be pushed to it.
void TTabSheet::CaptionChanged()
{
    if (TPageControl* P = PageControl())
        P->SheetChanged(this);
}

// ---------------------------------------------------------------- TPageControl

namespace {
constexpr TTypeInfo TabSheetType = MakeClassType("TTabSheet", &TTabSheet::ClassInfo);
constexpr TTypeInfo TabChangingType = MakeMethodType("TTabChangingEvent");
constexpr TPropInfo PageControlProps[] = {
    Property<&TPageControl::ActivePage, &TPageControl::SetActivePage>("ActivePage", TabSheetType),
    EventProperty<&TPageControl::OnChange>("OnChange", TypeInfoNotifyEvent),
    EventProperty<&TPageControl::OnChanging>("OnChanging", TabChangingType),
};
} // namespace

constinit const TClassInfo TPageControl::ClassInfo =
    MakeClassInfo<TPageControl>("TPageControl", &TWinControl::ClassInfo, PageControlProps);

TPageControl::TPageControl(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* T = new QTabWidget;
    SetWidget(T);
    // The tab bar is a widget of its own inside the tab widget and gets its own events, so it is
    // watched separately.
    WatchWidget(T->tabBar());
    SetBounds(0, 0, 289, 193);
    SetTabStop(true);
    // The signal comes for changes made by code as well as by the user; CurrentChanged tells them
    // apart by FSyncing. With T as the context object the connection ends with the widget.
    QObject::connect(T, &QTabWidget::currentChanged, T, [this](int) { RunEvent(this, [this] { CurrentChanged(); }); });
}

// The loop ends because a deleted sheet leaves FPages through ControlRemoving. That has to happen
// in this destructor: once the base destructor runs, the override here is no longer reached.
TPageControl::~TPageControl()
{
    DetachWidget();
    // Sheets go first: their widgets sit in the tab widget's stack.
    while (!FPages.empty())
        delete FPages.back();
}

int TPageControl::TabIndexOf(const TTabSheet* Sheet) const
{
    return static_cast<QTabWidget*>(Widget())->indexOf(Sheet->Widget());
}

void TPageControl::ControlInserted(TControl* Control)
{
    auto* Sheet = dynamic_cast<TTabSheet*>(Control);
    if (!Sheet)
        return;
    FPages.push_back(Sheet);
    auto* T = static_cast<QTabWidget*>(Widget());
    // The first tab added becomes current at once, and Qt signals it. The flag stops
    // CurrentChanged from passing that on as a user's choice with OnChanging and OnChange.
    FSyncing = true;
    T->addTab(Sheet->Widget(), ToQString(Sheet->Caption()));
    T->setTabVisible(T->indexOf(Sheet->Widget()), Sheet->TabVisible());
    FSyncing = false;
    // The first sheet sets FCurrent quietly; later sheets leave it alone, as adding a tab doesn't
    // switch to it.
    if (!FCurrent)
        FCurrent = ActivePage();
}

// Comparing addresses as TControl works for a sheet at the end of its life too. Controls that
// aren't sheets are not found in FPages and leave the tabs untouched.
void TPageControl::ControlRemoving(TControl* Control)
{
    // A sheet being destroyed is no longer a TTabSheet to dynamic_cast.
    auto It = std::find_if(FPages.begin(), FPages.end(),
                           [Control](TTabSheet* S) { return static_cast<TControl*>(S) == Control; });
    if (It == FPages.end())
        return;
    TTabSheet* Sheet = *It;
    // The sheet leaves the list before the tab goes, so that ActivePage below can't find it again.
    FPages.erase(It);
    auto* T = static_cast<QTabWidget*>(Widget());
    FSyncing = true;
    // removeTab takes the page out of the tab widget but doesn't delete the page's widget, which
    // stays with the sheet.
    T->removeTab(T->indexOf(Sheet->Widget()));
    FSyncing = false;
    // Qt has moved on to another tab by now, if there is one. FCurrent follows it without
    // OnChange, since the user picked nothing.
    if (FCurrent == Sheet)
        FCurrent = ActivePage();
}

// Copies both the caption and the visibility to the tab, whichever of them changed. Hiding the
// current tab makes Qt switch to another, so the work is done under FSyncing and FCurrent is read
// anew afterwards. A sheet that has no tab yet is left out by the negative index.
void TPageControl::SheetChanged(TTabSheet* Sheet)
{
    auto* T = static_cast<QTabWidget*>(Widget());
    const int I = TabIndexOf(Sheet);
    if (I < 0)
        return;
    FSyncing = true;
    T->setTabText(I, ToQString(Sheet->Caption()));
    T->setTabVisible(I, Sheet->TabVisible());
    FSyncing = false;
    FCurrent = ActivePage();
}

// Qt's current widget decides, not FCurrent, so CurrentChanged can compare the two. The result is
// null with no pages, and also when the current page's own tab is hidden.
TTabSheet* TPageControl::ActivePage() const
{
    auto* T = static_cast<QTabWidget*>(Widget());
    for (TTabSheet* S : FPages)
        if (S->Widget() == T->currentWidget())
            return S->TabVisible() ? S : nullptr;
    return nullptr;
}

// Switches without OnChanging or OnChange, as FSyncing is set for the move. Null and sheets of
// another page control are ignored. While loading, the value is just kept, because the sheet it
// names may not have joined this control yet; Loaded applies it.
void TPageControl::SetActivePage(TTabSheet* Value)
{
    if (HasState(csLoading)) {
        FStoredActive = Value;
        return;
    }
    if (!Value || Value->PageControl() != this)
        return;
    FSyncing = true;
    static_cast<QTabWidget*>(Widget())->setCurrentWidget(Value->Widget());
    FSyncing = false;
    FCurrent = Value;
}

int TPageControl::ActivePageIndex() const
{
    const TTabSheet* A = ActivePage();
    return A ? A->PageIndex() : -1;
}

// An index out of range is ignored rather than raised as an error. The index counts hidden sheets
// too, as in PageIndex.
void TPageControl::SetActivePageIndex(int Value)
{
    if (Value >= 0 && Value < PageCount())
        SetActivePage(FPages[static_cast<std::size_t>(Value)]);
}

void TPageControl::SelectNextPage(bool GoForward)
{
    auto* T = static_cast<QTabWidget*>(Widget());
    const int Count = T->count();
    int Index = T->currentIndex();
    // Without a current tab the start is chosen so that the first step lands on an end: forward
    // from Count - 1 comes to 0, backward from 0 comes to Count - 1.
    if (Index < 0)
        Index = GoForward ? Count - 1 : 0;
    for (int Step = 1; Step <= Count; ++Step) {
        // Adding Count - 1 is one step back without going negative: with 4 tabs, back from 0 gives
        // (0 + 3) % 4 = 3. Hidden and disabled tabs are stepped over. After Count steps the search
        // is back at its start and gives up, and with no tabs the loop body and its division don't
        // run.
        Index = (Index + (GoForward ? 1 : Count - 1)) % Count;
        if (T->isTabVisible(Index) && T->isTabEnabled(Index)) {
            T->setCurrentIndex(Index);  // through CurrentChanged, as a click on the tab
            return;
        }
    }
}

// Ctrl+Tab and Ctrl+Page Down go forward, Ctrl+Shift+Tab and Ctrl+Page Up go back. The result says
// that the key was used, even if no other tab could be reached; with Alt held, or Shift on a page
// key, it is left to others.
bool TPageControl::NavigationKey(std::uint16_t Key, TShiftState Shift)
{
    if (!Shift.Contains(ssCtrl) || Shift.Contains(ssAlt))
        return false;
    const bool Shifted = Shift.Contains(ssShift);
    if (Key == VK_TAB)
        SelectNextPage(!Shifted);
    else if ((Key == VK_NEXT || Key == VK_PRIOR) && !Shifted)
        SelectNextPage(Key == VK_NEXT);
    else
        return false;
    return true;
}

void TPageControl::Loaded()
{
    // The base goes first: for as long as csLoading is set, SetActivePage would do no more than
    // store the sheet again.
    TWinControl::Loaded();
    // Sheets read after ActivePage are there now.
    if (FStoredActive)
        SetActivePage(std::exchange(FStoredActive, nullptr));
}

// Qt has already switched when this runs, while FCurrent still names the page shown before. That
// is what makes a refusal possible: the old page is put back from FCurrent. Without a handler
// Allow stays true and the change stands.
void TPageControl::CurrentChanged()
{
    if (FSyncing)
        return;
    // The user picked a tab: OnChanging may refuse, then OnChange follows.
    bool Allow = true;
    OnChanging(this, Allow);
    if (!Allow) {
        // Going back is a change of tab too; without the flag it would ask OnChanging a second
        // time.
        FSyncing = true;
        if (FCurrent)
            static_cast<QTabWidget*>(Widget())->setCurrentWidget(FCurrent->Widget());
        FSyncing = false;
        return;
    }
    // FCurrent is brought up to date before OnChange, so a handler that switches pages again
    // starts from the right state.
    FCurrent = ActivePage();
    OnChange(this);
}

// ---------------------------------------------------------------- status bar

namespace {
constexpr TPropInfo StatusPanelProps[] = {
    Property<&TStatusPanel::Alignment, &TStatusPanel::SetAlignment>("Alignment", AlignmentType).WithDefault(taLeftJustify),
    Property<&TStatusPanel::Text, &TStatusPanel::SetText>("Text", TypeInfoString),
    Property<&TStatusPanel::Width, &TStatusPanel::SetWidth>("Width", TypeInfoInteger),
};
} // namespace

constinit const TClassInfo TStatusPanel::ClassInfo =
    MakeClassInfo<TStatusPanel>("TStatusPanel", &TCollectionItem::ClassInfo, StatusPanelProps);
constinit const TClassInfo TStatusPanels::ClassInfo =
    MakeClassInfo<TStatusPanels>("TStatusPanels", &TCollection::ClassInfo);

TStatusPanel::TStatusPanel(TCollection* Collection) : TCollectionItem(Collection) {}

void TStatusPanel::SetText(std::string_view Value)
{
    // A server's refusal may run to megabytes: the panel keeps what it shows.
    std::string Shown = BoxText(Value);
    // FText holds the bounded text, so the bounded text is what has to be compared. Comparing
    // Value would take a long text for a new one on each call and repaint for nothing.
    if (Shown == FText)
        return;
    FText = std::move(Shown);
    Changed(false);
}

void TStatusPanel::SetWidth(int Value)
{
    FWidth = Value;
    Changed(false);
}

void TStatusPanel::SetAlignment(TAlignment Value)
{
    FAlignment = Value;
    Changed(false);
}

// The panels point back to their bar without owning it; the bar owns them and so outlives them.
TStatusPanels::TStatusPanels(TStatusBar* Owner) : TCollection(&TStatusPanel::ClassInfo), FOwner(Owner) {}

TPersistent* TStatusPanels::Owner() const
{
    return FOwner;
}

// A panel's setters arrive here through Changed. The whole bar is repainted, since one panel's
// width moves the panels after it.
void TStatusPanels::Update(TCollectionItem*)
{
    FOwner->Invalidate();
}

namespace {
constexpr TTypeInfo StatusPanelsType = MakeClassType("TStatusPanels", &TStatusPanels::ClassInfo);
constexpr TPropInfo StatusBarProps[] = {
    Property<&TStatusBar::Panels, nullptr>("Panels", StatusPanelsType),
    Property<&TStatusBar::SimplePanel, &TStatusBar::SetSimplePanel>("SimplePanel", TypeInfoBoolean).WithDefault(0),
    Property<&TStatusBar::SimpleText, &TStatusBar::SetSimpleText>("SimpleText", TypeInfoString),
};
} // namespace

constinit const TClassInfo TStatusBar::ClassInfo =
    MakeClassInfo<TStatusBar>("TStatusBar", &TCustomControl::ClassInfo, StatusBarProps);

TStatusBar::TStatusBar(TComponent* AOwner)
    : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this))
{
    // The bar just shows text, so neither Tab nor a click should take the keyboard focus to it.
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetBounds(0, 0, 200, 19);
    SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimplePanel(bool Value)
{
    FSimplePanel = Value;
    Invalidate();
}

void TStatusBar::SetSimpleText(std::string_view Value)
{
    FSimpleText = BoxText(Value);
    Invalidate();
}

// Draws the bar afresh from the stored texts and widths; no panel has a widget of its own. The
// simple text is used when asked for, and also when there are no panels, in which case it fills
// the whole bar.
void TStatusBar::Paint()
{
    TCanvas& C = Canvas();
    const TRect Client = ClientRect();
    // R is a copy, so shrinking it for the text leaves the caller's rectangle alone. The lines run
    // on from one another: dark up the left side and along the top, then light down the right and
    // back along the bottom, which makes the panel look sunken.
    auto DrawPanel = [&](TRect R, std::string_view Text, TAlignment A) {
        C.Pen().SetColor(clBtnShadow);
        C.MoveTo(R.Left, R.Bottom - 1);
        C.LineTo(R.Left, R.Top);
        C.LineTo(R.Right - 1, R.Top);
        C.Pen().SetColor(clBtnHighlight);
        C.LineTo(R.Right - 1, R.Bottom - 1);
        C.LineTo(R.Left, R.Bottom - 1);
        R.Inflate(-2, -1);
        // The text is drawn with a clear brush so that it doesn't paint a box behind itself; the
        // solid style is put back for the next drawing.
        C.Brush().SetStyle(bsClear);
        // DT_NOPREFIX keeps an ampersand in the text visible instead of turning it into an
        // underline, and text that doesn't fit ends in an ellipsis.
        unsigned Flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (A == taCenter) Flags |= DT_CENTER;
        if (A == taRightJustify) Flags |= DT_RIGHT;
        C.DrawText(Text, R, Flags);
        C.Brush().SetStyle(bsSolid);
    };
    if (FSimplePanel || FPanels->Count() == 0) {
        DrawPanel(Rect(Client.Left, Client.Top + 2, Client.Right, Client.Bottom), FSimpleText, taLeftJustify);
        return;
    }
    // X is the left edge of the next panel, with 2 pixels left between panels. On a bar 200 wide,
    // panels of 50, 60 and 70 come out as 0 to 50, 52 to 112 and 114 to 200: the last one's own
    // width isn't used.
    int X = 0;
    for (int I = 0; I < FPanels->Count(); ++I) {
        const TStatusPanel* P = FPanels->Items(I);
        // The last panel takes the rest of the bar.
        const int Right = I + 1 == FPanels->Count() ? Client.Right : X + P->Width();
        DrawPanel(Rect(X, Client.Top + 2, Right, Client.Bottom), P->Text(), P->Alignment());
        X = Right + 2;
    }
}

// ---------------------------------------------------------------- tool bar

namespace {
constexpr const char* ToolButtonStyleNames[] = {"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator",
                                                "tbsDivider"};
constexpr TTypeInfo ToolButtonStyleType = MakeEnumType("TToolButtonStyle", ToolButtonStyleNames);
constexpr TTypeInfo PopupMenuType = MakeClassType("TPopupMenu", &TPopupMenu::ClassInfo);
constexpr TPropInfo ToolButtonProps[] = {
    Property<&TToolButton::Down, &TToolButton::SetDown>("Down", TypeInfoBoolean).WithDefault(0),
    Property<&TToolButton::DropdownMenu, &TToolButton::SetDropdownMenu>("DropdownMenu", PopupMenuType),
    Property<&TToolButton::Grouped, &TToolButton::SetGrouped>("Grouped", TypeInfoBoolean).WithDefault(0),
    Property<&TToolButton::ImageIndex, &TToolButton::SetImageIndex>("ImageIndex", TypeInfoInteger).WithDefault(-1),
    Property<&TToolButton::Style, &TToolButton::SetStyle>("Style", ToolButtonStyleType).WithDefault(tbsButton),
};
constexpr TTypeInfo ImageListType = MakeClassType("TCustomImageList", &TCustomImageList::ClassInfo);
constexpr TPropInfo ToolBarProps[] = {
    Property<&TToolBar::Images, &TToolBar::SetImages>("Images", ImageListType),
    Property<&TToolBar::ButtonHeight, &TToolBar::SetButtonHeight>("ButtonHeight", TypeInfoInteger).WithDefault(22),
    Property<&TToolBar::ButtonWidth, &TToolBar::SetButtonWidth>("ButtonWidth", TypeInfoInteger).WithDefault(23),
    Property<&TToolBar::Flat, &TToolBar::SetFlat>("Flat", TypeInfoBoolean).WithDefault(1),
    Property<&TToolBar::ShowCaptions, &TToolBar::SetShowCaptions>("ShowCaptions", TypeInfoBoolean).WithDefault(0),
};
} // namespace

constinit const TClassInfo TToolButton::ClassInfo =
    MakeClassInfo<TToolButton>("TToolButton", &TControl::ClassInfo, ToolButtonProps);
constinit const TClassInfo TToolBar::ClassInfo =
    MakeClassInfo<TToolBar>("TToolBar", &TWinControl::ClassInfo, ToolBarProps);

namespace {

// A drop-down button with the focus opens its menu from the keyboard as a
// drop-down list does: Alt+Down, Down or F4. Space and Enter stay its click.
class TDropDownKeys final : public QObject
{
public:
    // The filter is a child of the button's widget, so Qt frees it with the widget and nobody has
    // to keep the pointer.
    TDropDownKeys(TToolButton* Button, QToolButton* Widget) : QObject(Widget), FButton(Button)
    {
        Widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() != QEvent::KeyPress)
            return false;
        auto* B = static_cast<QToolButton*>(Watched);
        const auto* K = static_cast<const QKeyEvent*>(Event);
        // The keypad flag is masked out so that Down on the numeric keypad counts like the arrow
        // key. Other modifiers are compared exactly, so Alt+F4 isn't caught here and keeps its
        // usual meaning.
        const Qt::KeyboardModifiers Mods = K->modifiers() & ~Qt::KeypadModifier;
        const bool Opens = (K->key() == Qt::Key_Down && (Mods == Qt::NoModifier || Mods == Qt::AltModifier)) ||
                           (K->key() == Qt::Key_F4 && Mods == Qt::NoModifier);
        // UpdateLook sets the menu and this popup mode together, for the drop-down style with a
        // menu. In other cases the key goes on to the button unhandled.
        if (!Opens || !B->menu() || B->popupMode() != QToolButton::MenuButtonPopup || !B->isEnabled())
            return false;
        RunEvent(FButton, [B] { B->showMenu(); });
        return true;
    }

private:
    TToolButton* FButton;
};

} // namespace

TToolButton::TToolButton(TComponent* AOwner) : TControl(AOwner)
{
    auto* B = new QToolButton;
    B->setAutoRaise(true);
    SetWidget(B);
    SetBounds(0, 0, 23, 22);
    QObject::connect(B, &QToolButton::clicked, B, [this] { RunEvent(this, [this] { Click(); }); });
    new TDropDownKeys(this, B);
}

TToolButton::~TToolButton() = default;

void TToolButton::CaptionChanged()
{
    UpdateLook();
}

// The style decides the width in TToolBar::AlignControls, 8 for a separator and 12 extra for a
// drop-down, so the bar has to lay out its row again.
void TToolButton::SetStyle(TToolButtonStyle Value)
{
    FStyle = Value;
    UpdateLook();
    if (auto* Bar = dynamic_cast<TToolBar*>(Parent()))
        Bar->Realign();
}

// Changes this button alone. Releasing the others of a group is Click's work, which is why Click
// can call SetDown on them without starting a round of calls.
void TToolButton::SetDown(bool Value)
{
    FDown = Value;
    UpdateLook();
}

// The menu belongs to someone else, so the button asks to be told when it is freed. The old menu's
// request is withdrawn first; otherwise a menu no longer used here would go on reporting.
void TToolButton::SetDropdownMenu(TPopupMenu* Value)
{
    if (FDropdownMenu)
        FDropdownMenu->RemoveFreeNotification(this);
    FDropdownMenu = Value;
    if (Value)
        Value->FreeNotification(this);
    UpdateLook();
}

void TToolButton::Notification(TComponent* AComponent, TOperation Operation)
{
    TControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDropdownMenu) {
        // The pointer is cleared before UpdateLook, which would otherwise ask the dying menu for
        // its Qt menu.
        FDropdownMenu = nullptr;
        UpdateLook();
    }
}

// Works out the button's whole appearance from its own fields and those of the bar it sits on.
// Setters here and on the bar call it instead of touching the widget piecemeal, so it has to give
// the same result however often it runs. A button outside a TToolBar gets no image list.
void TToolButton::UpdateLook()
{
    auto* B = static_cast<QToolButton*>(Widget());
    const auto* Bar = dynamic_cast<TToolBar*>(Parent());
    const bool Separator = FStyle == tbsSeparator || FStyle == tbsDivider;
    B->setEnabled(!Separator && Enabled());
    B->setText(Separator ? QString() : ToQString(Caption()));
    B->setToolButtonStyle(Bar && Bar->ShowCaptions() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    // The icon-only style isn't enough by itself: Qt shows the text of a button that has no icon,
    // so with captions off the text has to go as well.
    if (Bar && !Bar->ShowCaptions())
        B->setText(QString());
    // Checkable comes first, as setChecked has no effect on a button that isn't. A check button
    // shows FDown as its checked state; the other styles show it as a pressed look through
    // setDown.
    B->setCheckable(FStyle == tbsCheck);
    B->setChecked(FDown);
    B->setDown(FDown && FStyle != tbsCheck);
    // Both the style and a menu are needed for the arrow part. MenuButtonPopup keeps the main part
    // an ordinary button, so a click there still raises Click.
    const bool DropDown = FStyle == tbsDropDown && FDropdownMenu;
    B->setMenu(DropDown ? FDropdownMenu->QtMenu() : nullptr);
    B->setPopupMode(DropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    B->setToolTip(ShowHint() ? ToQString(Hint()) : QString());
    const QIcon Icon = QtIconOf(Bar ? Bar->Images() : nullptr, FImageIndex);
    B->setIcon(Icon);
    // The text-only style set above is kept when captions are on but the button has no icon; with
    // an icon the caption goes beneath it.
    if (Bar && Bar->ShowCaptions() && !Icon.isNull())
        B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void TToolButton::SetImageIndex(int Value)
{
    FImageIndex = Value;
    UpdateLook();
}

// Settles the check state before the base Click runs, so whatever that calls sees the new state.
// The group is made up of the grouped check buttons on the same parent, wherever they stand: with
// A down, a click on B sets B and releases A, and a second click on B changes nothing.
void TToolButton::Click()
{
    if (FStyle == tbsSeparator || FStyle == tbsDivider)
        return;
    if (FStyle == tbsCheck) {
        // A grouped check button stays down when clicked again.
        if (!(FGrouped && FDown))
            FDown = !FDown;
        if (FGrouped && FDown && Parent())
            for (int I = 0; I < Parent()->ControlCount(); ++I)
                if (auto* T = dynamic_cast<TToolButton*>(Parent()->Controls(I));
                    T && T != this && T->FGrouped && T->FStyle == tbsCheck)
                    T->SetDown(false);
        // Qt has already flipped its own checked state when the click arrives. This sets it back
        // to FDown, which matters for a grouped button that was clicked while down.
        UpdateLook();
    }
    TControl::Click();
}

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* W = new QWidget;
    SetWidget(W);
    SetBounds(0, 0, 150, 29);
    SetAlign(alTop);
}

void TToolBar::SetButtonWidth(int Value)
{
    FButtonWidth = Value;
    Realign();
}

void TToolBar::SetButtonHeight(int Value)
{
    FButtonHeight = Value;
    Realign();
}

void TToolBar::SetShowCaptions(bool Value)
{
    FShowCaptions = Value;
    // The buttons are refreshed before the row is laid out, because AlignControls measures them by
    // sizeHint and that depends on the caption being there.
    RefreshButtons();
    Realign();
}

// The image list is shared, not owned, so the bar asks to be told when it is freed. The buttons
// take their icons from the bar, which is why they are refreshed and not the bar itself.
void TToolBar::SetImages(TCustomImageList* Value)
{
    if (Value == FImages)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (Value)
        Value->FreeNotification(this);
    RefreshButtons();
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FImages) {
        FImages = nullptr;
        RefreshButtons();
    }
}

void TToolBar::RefreshButtons()
{
    for (int I = 0; I < ControlCount(); ++I)
        if (auto* B = dynamic_cast<TToolButton*>(Controls(I)))
            B->UpdateLook();
}

int TToolBar::ButtonCount() const
{
    int N = 0;
    for (int I = 0; I < ControlCount(); ++I)
        N += dynamic_cast<TToolButton*>(Controls(I)) != nullptr;
    return N;
}

// Index counts tool buttons and passes over other controls: with a button, an edit box and a
// button on the bar, Buttons(1) is the third control. The countdown runs just for tool buttons, as
// the test stops at B when the cast fails. An index out of range, negative included, gives null.
TToolButton* TToolBar::Buttons(int Index) const
{
    for (int I = 0; I < ControlCount(); ++I)
        if (auto* B = dynamic_cast<TToolButton*>(Controls(I)); B && Index-- == 0)
            return B;
    return nullptr;
}

void TToolBar::ControlInserted(TControl* Control)
{
    // A button's captions and icon depend on the bar, so its look is worked out again when it
    // joins one.
    if (auto* B = dynamic_cast<TToolButton*>(Control))
        B->UpdateLook();
    Realign();
}

// Places the visible controls in one row from the left, without wrapping. Tool buttons take the
// bar's height and a width by style; other controls keep their own size and are merely moved.
void TToolBar::AlignControls(TRect&)
{
    std::vector<TControl*> Row;
    for (int I = 0; I < ControlCount(); ++I)
        if (Controls(I)->Visible())
            Row.push_back(Controls(I));
    // The row's order comes from where the controls stand now, not from the order they were made
    // in. Controls with the same Left keep their list order, so a repeated layout doesn't shuffle
    // them.
    std::stable_sort(Row.begin(), Row.end(), [](const TControl* A, const TControl* B) { return A->Left() < B->Left(); });
    int X = 0;
    for (TControl* C : Row) {
        auto* B = dynamic_cast<TToolButton*>(C);
        int W = C->Width();
        int H = C->Height();
        if (B) {
            const bool Separator = B->Style() == tbsSeparator || B->Style() == tbsDivider;
            // With ButtonWidth 23 and captions off, a button, a separator and a drop-down start at
            // 0, 23 and 31, and the next control at 66: the drop-down is 23 + 12 wide, the 12
            // being room for its arrow. With captions on, ButtonWidth is the least width and a
            // longer caption widens its button.
            W = Separator ? 8 : FButtonWidth;
            if (!Separator && FShowCaptions)
                W = std::max(W, B->Widget()->sizeHint().width());
            if (B->Style() == tbsDropDown)
                W += 12;
            H = FButtonHeight;
        }
        C->SetBounds(X, 2, W, H);
        X += W;
    }
}

// ---------------------------------------------------------------- progress bar

namespace {
constexpr TPropInfo ProgressBarProps[] = {
    Property<&TProgressBar::Max, &TProgressBar::SetMax>("Max", TypeInfoInteger).WithDefault(100),
    Property<&TProgressBar::Min, &TProgressBar::SetMin>("Min", TypeInfoInteger).WithDefault(0),
    Property<&TProgressBar::Position, &TProgressBar::SetPosition>("Position", TypeInfoInteger).WithDefault(0),
    Property<&TProgressBar::Step, &TProgressBar::SetStep>("Step", TypeInfoInteger).WithDefault(10),
};
} // namespace

constinit const TClassInfo TProgressBar::ClassInfo =
    MakeClassInfo<TProgressBar>("TProgressBar", &TWinControl::ClassInfo, ProgressBarProps);

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* B = new QProgressBar;
    B->setTextVisible(false);
    B->setFocusPolicy(Qt::NoFocus);
    SetWidget(B);
    SetBounds(0, 0, 150, 16);
    UpdateBar();
}

// Min, Max and Position are kept in order, as std::clamp needs Min not above Max. The newest limit
// wins and pushes the other: with 0 to 100 and Position 30, SetMin(150) makes all three 150.
void TProgressBar::SetMin(int Value)
{
    FMin = Value;
    FMax = std::max(FMax, FMin);
    FPosition = std::clamp(FPosition, FMin, FMax);
    UpdateBar();
}

// The mirror of SetMin: a Max below Min pulls Min down with it before the position is clamped.
void TProgressBar::SetMax(int Value)
{
    FMax = Value;
    FMin = std::min(FMin, FMax);
    FPosition = std::clamp(FPosition, FMin, FMax);
    UpdateBar();
}

void TProgressBar::SetPosition(int Value)
{
    FPosition = std::clamp(Value, FMin, FMax);
    UpdateBar();
}

void TProgressBar::StepIt()
{
    StepBy(FStep);
}

// The sum is made in long long, since an int could overflow near its limits. With 0 to 100, a step
// of 10 from 90 gives 100 and stays there, while from 95 it gives 105 and starts over at 0. A
// negative step stops at Min and doesn't wrap.
void TProgressBar::StepBy(int Delta)
{
    const long long Next = static_cast<long long>(FPosition) + Delta;
    // The common control starts over when a step runs past the end.
    FPosition = Next > FMax ? FMin : static_cast<int>(std::max<long long>(Next, FMin));
    UpdateBar();
}

void TProgressBar::UpdateBar()
{
    auto* B = static_cast<QProgressBar*>(Widget());
    // The range goes first, because Qt ignores a value outside the range it has at that moment.
    // When both ends are 0, Qt shows a busy indicator instead of a share.
    B->setRange(FMin, FMax);
    B->setValue(FPosition);
}

// ---------------------------------------------------------------- list view

namespace {
constexpr TTypeInfo IntPtrType = MakeOrdinalType(tkInt64, "NativeInt", INT64_MIN, INT64_MAX);
constexpr TPropInfo ListColumnProps[] = {
    Property<&TListColumn::Alignment, &TListColumn::SetAlignment>("Alignment", AlignmentType).WithDefault(taLeftJustify),
    Property<&TListColumn::Caption, &TListColumn::SetCaption>("Caption", TypeInfoString),
    Property<&TListColumn::Tag, &TListColumn::SetTag>("Tag", IntPtrType).WithDefault(0),
    Property<&TListColumn::Width, &TListColumn::SetWidth>("Width", TypeInfoInteger).WithDefault(50),
};
} // namespace

constinit const TClassInfo TListColumn::ClassInfo =
    MakeClassInfo<TListColumn>("TListColumn", &TCollectionItem::ClassInfo, ListColumnProps);
constinit const TClassInfo TListColumns::ClassInfo =
    MakeClassInfo<TListColumns>("TListColumns", &TCollection::ClassInfo);

TListColumn::TListColumn(TCollection* Collection) : TCollectionItem(Collection)
{
    // The base constructor has already put the column into the collection, but at that point
    // ColumnsChanged couldn't see it as a TListColumn. This second report gives its header, width
    // and alignment to the tree.
    Changed(false);
}

void TListColumn::SetCaption(std::string_view Value)
{
    FCaption = Value;
    Changed(false);
}

// Asks the tree first and falls back on the stored value while the column isn't in a list view or
// the tree doesn't have that many columns yet.
int TListColumn::Width() const
{
    // The user may have dragged the column wider.
    const auto* Columns = dynamic_cast<const TListColumns*>(Collection());
    if (Columns && Index() >= 0) {
        const auto* Tree = static_cast<QTreeWidget*>(Columns->ListView()->Widget());
        if (Index() < Tree->columnCount())
            return Tree->columnWidth(Index());
    }
    return FWidth;
}

void TListColumn::SetWidth(int Value)
{
    FWidth = Value;
    if (const auto* Columns = dynamic_cast<const TListColumns*>(Collection()); Columns && Index() >= 0) {
        auto* Tree = static_cast<QTreeWidget*>(Columns->ListView()->Widget());
        if (Index() < Tree->columnCount())
            Tree->setColumnWidth(Index(), Value);
    }
    Changed(false);
}

void TListColumn::SetAlignment(TAlignment Value)
{
    FAlignment = Value;
    Changed(false);
}

TListColumns::TListColumns(TListView* Owner) : TCollection(&TListColumn::ClassInfo), FOwner(Owner) {}

TPersistent* TListColumns::Owner() const
{
    return FOwner;
}

void TListColumns::Update(TCollectionItem*)
{
    // A change to one column rebuilds the headers and refreshes the rows for the whole view.
    FOwner->ColumnsChanged();
}

TListItem::TListItem(TListItems* Owner)
    : FOwner(Owner), FSubItems(std::make_unique<TStringList>()), FQtItem(new QTreeWidgetItem)
{
    // The way back from a Qt row to its item, read by TListView::ItemOf. It is a bare address,
    // good for as long as the item lives, and the item deletes its row with itself.
    FQtItem->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    FSubItems->OnChange = [this](TObject*) { Refresh(); };
}

// The handler is taken off first, so nothing the strings do while going away can call Refresh on a
// half-destroyed item. Deleting the Qt row also takes it out of the tree.
TListItem::~TListItem()
{
    FSubItems->OnChange = nullptr;
    delete FQtItem;
}

TListView* TListItem::ListView() const
{
    return FOwner->Owner();
}

void TListItem::SetCaption(std::string_view Value)
{
    FCaption = Value;
    Refresh();
}

void TListItem::SetImageIndex(int Value)
{
    FImageIndex = Value;
    FQtItem->setIcon(0, QtIconOf(FOwner->Owner()->SmallImages(), Value));
}

void TListItem::Refresh()
{
    // The row shows a bounded part of each text; the item keeps it whole.
    FQtItem->setText(0, ToQString(BoxText(FCaption)));
    const int Columns = std::max(FOwner->Owner()->Columns()->Count(), 1);
    for (int I = 1; I < Columns; ++I)
        FQtItem->setText(I, I - 1 < FSubItems->Count() ? ToQString(BoxText(FSubItems->Strings(I - 1))) : QString());
}

int TListItem::Index() const
{
    return FOwner->IndexOf(this);
}

bool TListItem::Selected() const
{
    return FQtItem->isSelected();
}

void TListItem::SetSelected(bool Value)
{
    FQtItem->setSelected(Value);
}

bool TListItem::Focused() const
{
    return FQtItem->treeWidget() && FQtItem->treeWidget()->currentItem() == FQtItem;
}

void TListItem::SetFocused(bool Value)
{
    auto* Tree = FQtItem->treeWidget();
    if (!Tree)
        return;
    // NoUpdate moves the focus without touching the selection, so focus and selection can be set
    // independently. Clearing the focus acts just when this item has it and leaves another item's
    // alone.
    if (Value)
        Tree->setCurrentItem(FQtItem, 0, QItemSelectionModel::NoUpdate);
    else if (Tree->currentItem() == FQtItem)
        Tree->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
}

void TListItem::MakeVisible(bool)
{
    if (auto* Tree = FQtItem->treeWidget())
        Tree->scrollToItem(FQtItem);
}

// The item is freed in this call, so neither the caller nor code added after it may use the item
// again.
void TListItem::Delete()
{
    FOwner->Delete(Index());
}

TListItems::TListItems(TListView* Owner) : FOwner(Owner) {}

TListItems::~TListItems() = default;

// An index out of range raises EListError, unlike Insert, which clamps. Delete depends on this
// check.
TListItem* TListItems::Item(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

TListItem* TListItems::Add()
{
    return Insert(Count());
}

// The item and its Qt row go in at the same index, which keeps FItems and the tree's rows in step.
// The list owns the item; the pointer returned is just for use.
TListItem* TListItems::Insert(int Index)
{
    Index = std::clamp(Index, 0, Count());
    auto Item = std::make_unique<TListItem>(this);
    TListItem* Raw = Item.get();
    FItems.insert(FItems.begin() + Index, std::move(Item));
    static_cast<QTreeWidget*>(FOwner->Widget())->insertTopLevelItem(Index, Raw->QtItem());
    Raw->Refresh();
    return Raw;
}

// A selected item tells the view when it goes, so an item is taken out of
// the list before it is freed: the view then never meets a dying item.
void TListItems::Delete(int Index)
{
    // Called for its range check alone: a bad index throws here, before anything has been moved.
    Item(Index);
    std::unique_ptr<TListItem> Gone = std::move(FItems[static_cast<std::size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    Gone.reset();
    // Brings FSelected up to date, so that it doesn't keep the freed item's address. If the Qt
    // signal has done so already, this call finds nothing to report.
    FOwner->SelectionChanged();
}

// The items are moved out and the remembered selection is emptied before anything is freed.
// Signals raised by the dying rows then find an empty list, and no OnSelectItem is sent for them.
void TListItems::Clear()
{
    std::vector<std::unique_ptr<TListItem>> Gone;
    Gone.swap(FItems);
    FOwner->FSelected.clear();
    Gone.clear();
}

int TListItems::IndexOf(const TListItem* Item) const
{
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I].get() == Item)
            return static_cast<int>(I);
    return -1;
}

// Calls may be nested: painting stops at the first BeginUpdate and resumes at the matching last
// EndUpdate. An EndUpdate without a partner is ignored, so the count doesn't fall below zero.
void TListItems::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        FOwner->Widget()->setUpdatesEnabled(false);
}

void TListItems::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    FOwner->Widget()->setUpdatesEnabled(true);
}

namespace {
constexpr TTypeInfo ListColumnsType = MakeClassType("TListColumns", &TListColumns::ClassInfo);
constexpr const char* ViewStyleNames[] = {"vsIcon", "vsSmallIcon", "vsList", "vsReport"};
constexpr TTypeInfo ViewStyleType = MakeEnumType("TViewStyle", ViewStyleNames);
constexpr const char* SortTypeNames[] = {"stNone", "stData", "stText", "stBoth"};
constexpr TTypeInfo SortTypeType = MakeEnumType("TSortType", SortTypeNames);
constexpr TTypeInfo ColumnClickType = MakeMethodType("TLVColumnClickEvent");
constexpr TTypeInfo CompareType = MakeMethodType("TLVCompareEvent");
constexpr TTypeInfo SelectItemType = MakeMethodType("TLVSelectItemEvent");
constexpr TPropInfo ListViewProps[] = {
    Property<&TListView::Columns, nullptr>("Columns", ListColumnsType),
    Property<&TListView::GridLines, &TListView::SetGridLines>("GridLines", TypeInfoBoolean).WithDefault(0),
    Property<&TListView::HideSelection, &TListView::SetHideSelection>("HideSelection", TypeInfoBoolean).WithDefault(1),
    Property<&TListView::MultiSelect, &TListView::SetMultiSelect>("MultiSelect", TypeInfoBoolean).WithDefault(0),
    Property<&TListView::ReadOnly, &TListView::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    Property<&TListView::RowSelect, &TListView::SetRowSelect>("RowSelect", TypeInfoBoolean).WithDefault(0),
    Property<&TListView::SmallImages, &TListView::SetSmallImages>("SmallImages", ImageListType),
    Property<&TListView::SortType, &TListView::SetSortType>("SortType", SortTypeType).WithDefault(stNone),
    Property<&TListView::ViewStyle, &TListView::SetViewStyle>("ViewStyle", ViewStyleType).WithDefault(vsIcon),
    EventProperty<&TListView::OnColumnClick>("OnColumnClick", ColumnClickType),
    EventProperty<&TListView::OnCompare>("OnCompare", CompareType),
    EventProperty<&TListView::OnSelectItem>("OnSelectItem", SelectItemType),
};
} // namespace

constinit const TClassInfo TListView::ClassInfo =
    MakeClassInfo<TListView>("TListView", &TWinControl::ClassInfo, ListViewProps);

TListView::TListView(TComponent* AOwner)
    : TWinControl(AOwner), FColumns(std::make_unique<TListColumns>(this)), FItems(std::make_unique<TListItems>(this))
{
    auto* T = new QTreeWidget;
    T->setRootIsDecorated(false);
    T->setUniformRowHeights(true);
    T->setAllColumnsShowFocus(true);
    T->header()->setSectionsClickable(true);
    T->header()->setStretchLastSection(false);
    // The tree has one column with an empty header even when the list has no columns, so that
    // captions have somewhere to show. ColumnsChanged keeps to the same minimum.
    T->setColumnCount(1);
    T->setHeaderLabels({QString()});
    SetWidget(T);
    WatchWidget(T->viewport());
    SetBounds(0, 0, 250, 150);
    SetTabStop(true);
    QObject::connect(T->header(), &QHeaderView::sectionClicked, T, [this](int Section) {
        RunEvent(this, [this, Section] {
            if (Section >= 0 && Section < FColumns->Count())
                OnColumnClick(this, FColumns->Items(Section));
        });
    });
    QObject::connect(T, &QTreeWidget::itemSelectionChanged, T, [this] { RunEvent(this, [this] { SelectionChanged(); }); });
}

// The items are cleared while the view is still whole, because Clear works on FSelected and the
// rows' signals may still come back here.
TListView::~TListView()
{
    DetachWidget();
    FItems->Clear();
}

// Brings the tree's columns in line with the collection: the count first, then headers, alignment
// and widths, and last the rows, whose texts depend on the number of columns.
void TListView::ColumnsChanged()
{
    auto* T = static_cast<QTreeWidget*>(Widget());
    const int N = std::max(FColumns->Count(), 1);
    T->setColumnCount(N);
    // A column being added is inserted by its base constructor, before it
    // is a column: it shows empty until its own constructor reports it.
    auto ColumnAt = [this](int I) { return dynamic_cast<TListColumn*>(FColumns->TCollection::Items(I)); };
    QStringList Labels;
    for (int I = 0; I < FColumns->Count(); ++I) {
        const TListColumn* C = ColumnAt(I);
        Labels << (C ? ToQString(C->Caption()) : QString());
    }
    T->setHeaderLabels(Labels.isEmpty() ? QStringList{QString()} : Labels);
    for (int I = 0; I < FColumns->Count(); ++I) {
        if (const TListColumn* C = ColumnAt(I)) {
            T->headerItem()->setTextAlignment(I, QtAlign(C->Alignment()));
            // StoredWidth is used because Width would read back what the tree has now, and setting
            // that would change nothing.
            T->setColumnWidth(I, C->StoredWidth());
        }
    }
    for (int I = 0; I < FItems->Count(); ++I)
        FItems->Item(I)->Refresh();
}

void TListView::Loaded()
{
    TWinControl::Loaded();
    ColumnsChanged();
}

void TListView::SetSmallImages(TCustomImageList* Value)
{
    if (Value == FSmallImages)
        return;
    if (FSmallImages)
        FSmallImages->RemoveFreeNotification(this);
    FSmallImages = Value;
    if (Value) {
        Value->FreeNotification(this);
        static_cast<QTreeWidget*>(Widget())->setIconSize(QSize(Value->Width(), Value->Height()));
    }
    // Setting an item's index to what it already is makes it fetch its icon anew from the new
    // list, or lose it when there is none.
    for (int I = 0; I < FItems->Count(); ++I)
        FItems->Item(I)->SetImageIndex(FItems->Item(I)->ImageIndex());
}

void TListView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FSmallImages)
        SetSmallImages(nullptr);
}

void TListView::SetMultiSelect(bool Value)
{
    FMultiSelect = Value;
    static_cast<QTreeWidget*>(Widget())->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                                                : QAbstractItemView::SingleSelection);
}

void TListView::SetGridLines(bool Value)
{
    FGridLines = Value;
}

void TListView::SetSortType(TSortType Value)
{
    FSortType = Value;
    // The values other than stNone are treated alike: the items are sorted at once.
    if (Value != stNone)
        AlphaSort();
}

TListItem* TListView::ItemOf(const QTreeWidgetItem* Q) const
{
    if (!Q)
        return nullptr;
    return reinterpret_cast<TListItem*>(Q->data(0, Qt::UserRole).value<quintptr>());
}

TListItem* TListView::Selected() const
{
    for (const auto& I : FItems->FItems)
        if (I->Selected())
            return I.get();
    return nullptr;
}

// Replaces the selection with one item, which also gets the focus. Null clears the selection and
// leaves the focus where it is.
void TListView::SetSelected(TListItem* Value)
{
    auto* T = static_cast<QTreeWidget*>(Widget());
    T->clearSelection();
    if (Value) {
        Value->SetSelected(true);
        Value->SetFocused(true);
    }
}

TListItem* TListView::ItemFocused() const
{
    return ItemOf(static_cast<QTreeWidget*>(Widget())->currentItem());
}

void TListView::SetItemFocused(TListItem* Value)
{
    if (Value)
        Value->SetFocused(true);
}

int TListView::SelCount() const
{
    return static_cast<int>(static_cast<QTreeWidget*>(Widget())->selectedItems().size());
}

TListItem* TListView::GetItemAt(int X, int Y) const
{
    auto* T = static_cast<QTreeWidget*>(Widget());
    // X and Y are counted from the control's corner, whereas itemAt wants them from the viewport,
    // which begins below the header and inside the frame.
    const QPoint P = T->viewport()->mapFrom(T, QPoint(X, Y));
    return ItemOf(T->itemAt(P));
}

// Qt says that the selection changed but not how, so the present selection is compared with the
// one remembered. From A and B to B and C, the reports are A off, then C on, and nothing for B.
// FSelected is replaced before the handlers run, so a change made inside one is compared with the
// new state.
void TListView::SelectionChanged()
{
    std::vector<TListItem*> Now;
    for (const auto& I : FItems->FItems)
        if (I->Selected())
            Now.push_back(I.get());
    // Each item whose state changed is reported: first the ones left, then the new ones.
    const std::vector<TListItem*> Before = std::exchange(FSelected, Now);
    // Before may hold the address of an item that is gone. IndexOf compares addresses without
    // following them, so such an item is dropped here and isn't handed to a handler.
    for (TListItem* I : Before)
        if (std::find(Now.begin(), Now.end(), I) == Now.end() && FItems->IndexOf(I) >= 0)
            OnSelectItem(this, I, false);
    for (TListItem* I : Now)
        if (std::find(Before.begin(), Before.end(), I) == Before.end())
            OnSelectItem(this, I, true);
}

bool TListView::AlphaSort()
{
    return CustomSort(0);
}

bool TListView::CustomSort(int Data)
{
    // A negative Compare puts A first. Zero leaves both in their present order, as the sort is
    // stable. With no OnCompare handler the captions decide, and Data isn't used.
    auto Less = [&](TListItem* A, TListItem* B) {
        int Compare = 0;
        if (OnCompare)
            OnCompare(this, A, B, Data, Compare);
        else
            Compare = AnsiCompareText(A->Caption(), B->Caption());
        return Compare < 0;
    };
    auto& Items = FItems->FItems;
    // The order is worked out on plain pointers and applied only once it is
    // complete: a comparison that throws leaves every row where it was.
    std::vector<TListItem*> Order;
    Order.reserve(Items.size());
    for (const auto& I : Items)
        Order.push_back(I.get());
    std::stable_sort(Order.begin(), Order.end(), Less);
    // Ownership passes through Order: first the owners let go without freeing, then they take the
    // pointers up again in the new order. Nothing that can throw belongs between these two loops,
    // or items would be left without an owner.
    for (auto& I : Items)
        I.release();
    for (std::size_t I = 0; I < Order.size(); ++I)
        Items[I].reset(Order[I]);
    auto* T = static_cast<QTreeWidget*>(Widget());
    QTreeWidgetItem* Current = T->currentItem();
    // Taking the rows out makes Qt drop the selection and the current row. Without the blocker
    // this would reach SelectionChanged and be reported as the user's doing.
    const QSignalBlocker Quiet(T);
    while (T->topLevelItemCount() > 0)
        T->takeTopLevelItem(0);
    for (const auto& I : Items)
        T->addTopLevelItem(I->QtItem());
    // The selection is put back from FSelected, since the rows lost it on leaving the tree. The
    // focus follows from Current, which was read before the rows were taken out.
    for (const auto& I : Items)
        I->QtItem()->setSelected(std::find(FSelected.begin(), FSelected.end(), I.get()) != FSelected.end());
    if (Current)
        T->setCurrentItem(Current, 0, QItemSelectionModel::NoUpdate);
    return true;
}

// ---------------------------------------------------------------- tree view

TTreeNode::TTreeNode(TTreeNodes* Owner, TTreeNode* Parent)
    : FOwner(Owner), FParent(Parent), FQtItem(new QTreeWidgetItem)
{
    FQtItem->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

// The children go first, each deleting its own Qt item. Deleting this Qt item deletes the Qt items
// still under it, so in the other order the children would delete theirs a second time.
TTreeNode::~TTreeNode()
{
    FChildren.clear();
    delete FQtItem;
}

TTreeView* TTreeNode::TreeView() const
{
    return FOwner->Owner();
}

void TTreeNode::SetImageIndex(int Value)
{
    FImageIndex = Value;
    FQtItem->setIcon(0, QtIconOf(FOwner->Owner()->Images(), Value));
}

void TTreeNode::SetText(std::string_view Value)
{
    FText = Value;
    // The row shows a bounded part of the text, while FText keeps it whole.
    FQtItem->setText(0, ToQString(BoxText(FText)));
}

int TTreeNode::Index() const
{
    const auto& List = FOwner->ListOf(FParent);
    for (std::size_t I = 0; I < List.size(); ++I)
        if (List[I].get() == this)
            return static_cast<int>(I);
    return -1;
}

// Counts the parents above the node: a root is at level 0, its grandchild at level 2.
int TTreeNode::Level() const
{
    int L = 0;
    for (const TTreeNode* P = FParent; P; P = P->FParent)
        ++L;
    return L;
}

// True also for a node without children that has been told to show the expand sign. This lets a
// program add the children when OnExpanding arrives.
bool TTreeNode::HasChildren() const
{
    return !FChildren.empty() || FQtItem->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
}

// Changes just the expand sign. False leaves existing children in place, and the sign still shows
// while there are some.
void TTreeNode::SetHasChildren(bool Value)
{
    FQtItem->setChildIndicatorPolicy(Value ? QTreeWidgetItem::ShowIndicator
                                           : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TTreeNode::Expanded() const
{
    return FQtItem->isExpanded();
}

void TTreeNode::SetExpanded(bool Value)
{
    FQtItem->setExpanded(Value);
}

void TTreeNode::Expand(bool Recurse)
{
    SetExpanded(true);
    if (Recurse)
        for (auto& C : FChildren)
            C->Expand(true);
}

void TTreeNode::Collapse(bool Recurse)
{
    SetExpanded(false);
    if (Recurse)
        for (auto& C : FChildren)
            C->Collapse(true);
}

bool TTreeNode::Selected() const
{
    return FQtItem->isSelected();
}

// Selecting goes through the view, so the node becomes the current one, which is what
// TTreeView::Selected reports. Deselecting leaves the current node as it is.
void TTreeNode::SetSelected(bool Value)
{
    if (Value)
        TreeView()->SetSelected(this);
    else
        FQtItem->setSelected(false);
}

TTreeNode* TTreeNode::GetNextSibling() const
{
    const auto& List = FOwner->ListOf(FParent);
    const int I = Index();
    return I + 1 < static_cast<int>(List.size()) ? List[static_cast<std::size_t>(I) + 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const
{
    const auto& List = FOwner->ListOf(FParent);
    const int I = Index();
    return I > 0 ? List[static_cast<std::size_t>(I) - 1].get() : nullptr;
}

void TTreeNode::Delete()
{
    FOwner->Delete(this);
}

void TTreeNode::DeleteChildren()
{
    // Each child removes its own Qt item from under this one as it is destroyed, so the tree needs
    // no further call.
    FChildren.clear();
}

void TTreeNode::MakeVisible()
{
    if (auto* Tree = FQtItem->treeWidget())
        Tree->scrollToItem(FQtItem);
}

TTreeNodes::TTreeNodes(TTreeView* Owner) : FOwner(Owner) {}

TTreeNodes::~TTreeNodes() = default;

// A null parent stands for the top level. Insert, Delete and the sibling lookups go through here,
// so roots need no separate handling of the list.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNodes::ListOf(TTreeNode* Parent)
{
    return Parent ? Parent->FChildren : FRoots;
}


// Counts the nodes at every level, not just the roots. It keeps its own stack, so a deep tree
// doesn't deepen the calls.
int TTreeNodes::Count() const
{
    int N = 0;
    std::vector<const TTreeNode*> Stack;
    for (const auto& R : FRoots)
        Stack.push_back(R.get());
    while (!Stack.empty()) {
        const TTreeNode* Node = Stack.back();
        Stack.pop_back();
        ++N;
        for (int I = 0; I < Node->Count(); ++I)
            Stack.push_back(Node->Item(I));
    }
    return N;
}

// The other ways of adding a node end here. The index is clamped, and the same one serves the node
// list and Qt's, which keeps them in step. Data and text are set before the row joins the tree, so
// it appears complete.
TTreeNode* TTreeNodes::Insert(TTreeNode* Parent, int Index, std::string_view Text, void* Data)
{
    auto& List = ListOf(Parent);
    Index = std::clamp(Index, 0, static_cast<int>(List.size()));
    auto Node = std::make_unique<TTreeNode>(this, Parent);
    TTreeNode* Raw = Node.get();
    List.insert(List.begin() + Index, std::move(Node));
    Raw->FData = Data;
    Raw->SetText(Text);
    if (Parent)
        Parent->FQtItem->insertChild(Index, Raw->FQtItem);
    else
        static_cast<QTreeWidget*>(FOwner->Widget())->insertTopLevelItem(Index, Raw->FQtItem);
    return Raw;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, std::string_view Text)
{
    return AddObject(Sibling, Text, nullptr);
}

// The sibling just tells the level: the new node goes to the end of that level, not next to the
// sibling. Without a sibling it becomes the last root.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, std::string_view Text, void* Data)
{
    TTreeNode* Parent = Sibling ? Sibling->Parent() : nullptr;
    return Insert(Parent, static_cast<int>(ListOf(Parent).size()), Text, Data);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, std::string_view Text)
{
    return AddChildObject(Parent, Text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, std::string_view Text, void* Data)
{
    return Insert(Parent, static_cast<int>(ListOf(Parent).size()), Text, Data);
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, std::string_view Text)
{
    return Insert(Parent, 0, Text, nullptr);
}

// Frees the node with everything below it, so pointers to its descendants are no longer good
// either. Null is ignored.
void TTreeNodes::Delete(TTreeNode* Node)
{
    if (!Node)
        return;
    auto& List = ListOf(Node->Parent());
    std::erase_if(List, [Node](const std::unique_ptr<TTreeNode>& N) { return N.get() == Node; });
}

void TTreeNodes::Clear()
{
    FRoots.clear();
}

// Nests in the same way as TListItems::BeginUpdate, with a count of its own.
void TTreeNodes::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        FOwner->Widget()->setUpdatesEnabled(false);
}

void TTreeNodes::EndUpdate()
{
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    FOwner->Widget()->setUpdatesEnabled(true);
}

namespace {
constexpr TTypeInfo TVChangedType = MakeMethodType("TTVChangedEvent");
constexpr TTypeInfo TVExpandingType = MakeMethodType("TTVExpandingEvent");
constexpr TPropInfo TreeViewProps[] = {
    Property<&TTreeView::Images, &TTreeView::SetImages>("Images", ImageListType),
    Property<&TTreeView::ReadOnly, &TTreeView::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    Property<&TTreeView::ShowRoot, &TTreeView::SetShowRoot>("ShowRoot", TypeInfoBoolean).WithDefault(1),
    EventProperty<&TTreeView::OnChange>("OnChange", TVChangedType),
    EventProperty<&TTreeView::OnExpanding>("OnExpanding", TVExpandingType),
    EventProperty<&TTreeView::OnExpanded>("OnExpanded", TVChangedType),
};

// Qt's tree that asks before expanding.
class TQtTree final : public QTreeWidget
{
public:
    explicit TQtTree(TTreeView* Owner) : FOwner(Owner) {}
    TTreeView* FOwner;
};
} // namespace

constinit const TClassInfo TTreeView::ClassInfo =
    MakeClassInfo<TTreeView>("TTreeView", &TWinControl::ClassInfo, TreeViewProps);

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TTreeNodes>(this))
{
    auto* T = new TQtTree(this);
    T->setHeaderHidden(true);
    T->setColumnCount(1);
    SetWidget(T);
    WatchWidget(T->viewport());
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    // The tree's selection is its current item, so this signal and not the selection's raises
    // OnChange. The node passed on is null when no item is current.
    QObject::connect(T, &QTreeWidget::currentItemChanged, T, [this](QTreeWidgetItem* Current, QTreeWidgetItem*) {
        RunEvent(this, [&] {
            if (!FSyncing)
                OnChange(this, NodeOf(Current));
        });
    });
    // Qt sends this after it has expanded the item, so a refusal in OnExpanding means collapsing
    // it again, with signals blocked. Expanding by SetExpanded comes through here too.
    QObject::connect(T, &QTreeWidget::itemExpanded, T, [this, T](QTreeWidgetItem* Item) {
        RunEvent(this, [&] {
            if (FSyncing)
                return;
            bool Allow = true;
            OnExpanding(this, NodeOf(Item), Allow);
            if (!Allow) {
                const QSignalBlocker Quiet(T);
                Item->setExpanded(false);
                return;
            }
            OnExpanded(this, NodeOf(Item));
        });
    });
}

TTreeView::~TTreeView()
{
    DetachWidget();
    // As the nodes go, Qt moves the current item from one to the next; the flag keeps OnChange
    // from being raised by a view that is being destroyed.
    FSyncing = true;
    FItems->Clear();
}

TTreeNode* TTreeView::NodeOf(const QTreeWidgetItem* Q) const
{
    if (!Q)
        return nullptr;
    return reinterpret_cast<TTreeNode*>(Q->data(0, Qt::UserRole).value<quintptr>());
}

TTreeNode* TTreeView::Selected() const
{
    return NodeOf(static_cast<QTreeWidget*>(Widget())->currentItem());
}

void TTreeView::SetSelected(TTreeNode* Value)
{
    auto* T = static_cast<QTreeWidget*>(Widget());
    if (Value)
        T->setCurrentItem(Value->QtItem());
    else
        T->setCurrentItem(nullptr);
}

void TTreeView::SetImages(TCustomImageList* Value)
{
    if (Value == FImages)
        return;
    if (FImages)
        FImages->RemoveFreeNotification(this);
    FImages = Value;
    if (Value) {
        Value->FreeNotification(this);
        static_cast<QTreeWidget*>(Widget())->setIconSize(QSize(Value->Width(), Value->Height()));
    }
    // Visits the nodes at all levels with a stack and sets each image index again, which makes the
    // node fetch its icon from the new list.
    std::vector<TTreeNode*> Stack;
    for (int I = 0; I < FItems->TopCount(); ++I)
        Stack.push_back(FItems->Top(I));
    while (!Stack.empty()) {
        TTreeNode* N = Stack.back();
        Stack.pop_back();
        N->SetImageIndex(N->ImageIndex());
        for (int I = 0; I < N->Count(); ++I)
            Stack.push_back(N->Item(I));
    }
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    // Going through SetImages also takes the icons off the nodes, besides forgetting the list.
    if (Operation == opRemove && AComponent == FImages)
        SetImages(nullptr);
}

void TTreeView::SetShowRoot(bool Value)
{
    FShowRoot = Value;
    static_cast<QTreeWidget*>(Widget())->setRootIsDecorated(Value);
}

TTreeNode* TTreeView::GetNodeAt(int X, int Y) const
{
    auto* T = static_cast<QTreeWidget*>(Widget());
    // As in the list view, the point is turned from the control's coordinates into the viewport's
    // before Qt looks for a row.
    return NodeOf(T->itemAt(T->viewport()->mapFrom(T, QPoint(X, Y))));
}

void TTreeView::FullExpand()
{
    static_cast<QTreeWidget*>(Widget())->expandAll();
}

void TTreeView::FullCollapse()
{
    static_cast<QTreeWidget*>(Widget())->collapseAll();
}

void RegisterComControls()
{
    // The collections and their items, such as panels and columns, aren't in the list: the
    // controls make the collections themselves, and a collection knows its item class from its
    // constructor.
    RegisterClasses({&TTabSheet::ClassInfo, &TPageControl::ClassInfo, &TStatusBar::ClassInfo,
                     &TToolButton::ClassInfo, &TToolBar::ClassInfo, &TProgressBar::ClassInfo,
                     &TListView::ClassInfo, &TTreeView::ClassInfo});
}
