/*
 * Sizes, lays out and paints the controls placed on action bars and popups, and handles the clicks
 * special to them. CalcBounds measures what a control needs, using an off-screen canvas where text
 * counts, and CalcLayout later divides the actual width among glyph, caption and shortcut; the two
 * must use the same constants or text gets cut. Painting takes colours from the bar's colour map,
 * which may be absent, so it is checked before use. The drop-down button stays inside DropDown for
 * as long as its popup is open, and may be destroyed during that time.
 */
#include "actnctrls.h"

#include "actncolormaps.h"
#include "actnlists.h"
#include "actnmenus.h"
#include "menus.h"

#include <algorithm>
#include <memory>

namespace {

// The glyph column of a menu row and the room around its parts.
constexpr int GlyphColumn = 24;
constexpr int TextGap = 8;
// Reserved at the end of a menu row whether or not it has a sub-menu, so shortcuts line up across
// rows of equal width.
constexpr int ArrowRoom = 16;
constexpr int SeparatorHeight = 8;
constexpr int ExpandHeight = 10;
constexpr int ScrollWidth = 12;
constexpr int ComboWidth = 120;

// Text metrics outside painting: a bitmap's canvas with the control's font.
struct TMeasure
{
    // Copies the control's font first, since widths taken with the bitmap's default font would not
    // match the painted text.
    explicit TMeasure(TControl& Control) { Bitmap.Canvas().Font().Assign(&Control.Font()); }
    TCanvas& Canvas() { return Bitmap.Canvas(); }
    TBitmap Bitmap;
};

} // namespace

constinit const TClassInfo TCustomMenuItem::ClassInfo =
    MakeClassInfo<TCustomMenuItem>("TCustomMenuItem", &TCustomActionControl::ClassInfo);
constinit const TClassInfo TCustomActionButton::ClassInfo =
    MakeClassInfo<TCustomActionButton>("TCustomActionButton", &TCustomActionControl::ClassInfo);
constinit const TClassInfo TCustomMenuButton::ClassInfo =
    MakeClassInfo<TCustomMenuButton>("TCustomMenuButton", &TCustomActionButton::ClassInfo);
constinit const TClassInfo TCustomMenuExpandBtn::ClassInfo =
    MakeClassInfo<TCustomMenuExpandBtn>("TCustomMenuExpandBtn", &TCustomActionControl::ClassInfo);
constinit const TClassInfo TCustomDropDownButton::ClassInfo =
    MakeClassInfo<TCustomDropDownButton>("TCustomDropDownButton", &TCustomActionButton::ClassInfo);
constinit const TClassInfo TCustomToolScrollBtn::ClassInfo =
    MakeClassInfo<TCustomToolScrollBtn>("TCustomToolScrollBtn", &TCustomActionControl::ClassInfo);
constinit const TClassInfo TCustomAddRemoveItem::ClassInfo =
    MakeClassInfo<TCustomAddRemoveItem>("TCustomAddRemoveItem", &TCustomMenuItem::ClassInfo);
constinit const TClassInfo TCustomComboControl::ClassInfo =
    MakeClassInfo<TCustomComboControl>("TCustomComboControl", &TCustomActionControl::ClassInfo);

// Menu item

TCustomMenuItem::TCustomMenuItem(TComponent* AOwner) : TCustomActionControl(AOwner) {}

TCustomMenuItem::~TCustomMenuItem() = default;

void TCustomMenuItem::CalcBounds()
{
    TMeasure M(*this);
    if (Separator()) {
        SetBounds(Left(), Top(), GlyphColumn + TextGap, SeparatorHeight);
        return;
    }
    // The row fits the taller of text and glyph, the glyph with 4 pixels to spare: a 16 pixel
    // glyph asks for at least 20.
    const int Row = std::max(MenuRowHeight(M.Canvas(), Font()), GetImageSize().Y + 4);
    // A caption 60 wide gives 24 + 8 + 60 + 16 = 108; a shortcut 40 wide adds 8 + 40, making 156.
    // The hotkey mark is stripped before measuring because it takes no room when drawn.
    int W = GlyphColumn + TextGap + M.Canvas().TextWidth(StripHotkey(Caption())) + ArrowRoom;
    if (ShowShortCut() && ActionClient())
        W += TextGap + M.Canvas().TextWidth(ShortCutToText(ActionClient()->ShortCut()));
    SetBounds(Left(), Top(), W, Row);
}

// Works from the current width, which may be larger than CalcBounds asked for; the spare room goes
// to the caption. At width 156 with a 40 wide shortcut, TextRight is 156 - 16 - 48 = 92, so the
// caption runs from 28 to 92 and the shortcut from 100 to 140. Read right to left, the caption
// takes 64 to 128 and the shortcut 16 to 56.
void TCustomMenuItem::CalcLayout()
{
    const TPoint Image = GetImageSize();
    SetGlyphPos({(GlyphColumn - Image.X) / 2, (Height() - Image.Y) / 2});
    int ShortCutWidth = 0;
    if (ShowShortCut() && ActionClient()) {
        TMeasure M(*this);
        ShortCutWidth = M.Canvas().TextWidth(ShortCutToText(ActionClient()->ShortCut()));
    }
    const int TextRight = Width() - ArrowRoom - (ShortCutWidth ? ShortCutWidth + TextGap : 0);
    if (UseRightToLeftReading()) {
        SetTextBounds({Width() - TextRight, 0, Width() - GlyphColumn - TextGap / 2, Height()});
        SetShortCutBounds(ShortCutWidth ? TRect{ArrowRoom, 0, ArrowRoom + ShortCutWidth, Height()} : TRect{});
    } else {
        SetTextBounds({GlyphColumn + TextGap / 2, 0, TextRight, Height()});
        SetShortCutBounds(ShortCutWidth ? TRect{TextRight + TextGap, 0, Width() - ArrowRoom, Height()} : TRect{});
    }
}

void TCustomMenuItem::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    if (Transparent() || !Map)
        return;
    TColor Back = Map->MenuColor();
    // clDefault on the item means it has no colour of its own, so the map's menu colour stands.
    if (ActionClient() && ActionClient()->Color() != clDefault)
        Back = ActionClient()->Color();
    // Tested last so that the selection wins over an item's own colour. Disabled rows and
    // separators keep their normal background even when selected.
    if (Selected() && Enabled() && !Separator())
        Back = Map->SelectedColor();
    Canvas().Brush().SetColor(Back);
    Canvas().FillRect(PaintRect);
}

bool TCustomMenuItem::ShowsSubMenuArrow() const { return ActionClient() && ActionClient()->HasItems(); }

unsigned TCustomMenuItem::TextFlags() const
{
    unsigned Flags = DT_SINGLELINE | DT_VCENTER | (UseRightToLeftReading() ? DT_RIGHT | DT_RTLREADING : DT_LEFT);
    // DT_HIDEPREFIX still consumes the ampersand but leaves out the underline. Without a bar the
    // underline is drawn.
    if (ActionBar() && !ActionBar()->PersistentHotKeys())
        Flags |= DT_HIDEPREFIX;
    return Flags;
}

// Menu button

TCustomMenuButton::TCustomMenuButton(TComponent* AOwner) : TCustomActionButton(AOwner) { SetTransparent(true); }

TCustomMenuButton::~TCustomMenuButton() = default;

void TCustomMenuButton::CalcBounds()
{
    TMeasure M(*this);
    SetBounds(Left(), Top(), M.Canvas().TextWidth(StripHotkey(Caption())) + 2 * TextGap,
              MenuRowHeight(M.Canvas(), Font()));
}

// Expand button

TCustomMenuExpandBtn::TCustomMenuExpandBtn(TComponent* AOwner) : TCustomActionControl(AOwner) {}

TCustomMenuExpandBtn::~TCustomMenuExpandBtn() = default;

// Keeps a width already set wider than the glyph column, so a button stretched across its popup is
// not shrunk by a new measurement.
void TCustomMenuExpandBtn::CalcBounds() { SetBounds(Left(), Top(), std::max(Width(), GlyphColumn), ExpandHeight); }

void TCustomMenuExpandBtn::Paint()
{
    TRect R{0, 0, Width(), Height()};
    DrawBackground(R);
    if (TCustomActionBarColorMap* Map = ColorMap())
        DrawArrow(Canvas(), sdDown, {Width() / 2 - 3, Height() / 2 - 1}, 3, Map->FontColor());
    DrawFrame(R, Pressed());
}

// Drop-down button

TCustomDropDownButton::TCustomDropDownButton(TComponent* AOwner) : TCustomActionButton(AOwner) {}

TCustomDropDownButton::~TCustomDropDownButton()
{
    // Tells a DropDown call still waiting on its popup that this object is gone; the pointer leads
    // to a local variable of that call.
    if (FGone)
        *FGone = true;
}

// Changes only the state and the look; opening the popup is DropDown's job.
void TCustomDropDownButton::SetDroppedDown(bool Value)
{
    if (FDroppedDown == Value)
        return;
    FDroppedDown = Value;
    Invalidate();
}

// Falls back to the plain popup when there is no bar, no style or no class from the style, when
// that class is not a popup menu, and when it is a customize popup.
TClass TCustomDropDownButton::GetPopupClass()
{
    TActionBarStyleEx* S = ActionBar() ? ActionBar()->Style() : nullptr;
    TClass C = S ? S->GetPopupClass(ActionBar()) : nullptr;
    if (!C || !C->InheritsFrom(&TCustomActionPopupMenu::ClassInfo) ||
        C->InheritsFrom(&TCustomizeActionBar::ClassInfo))
        return &TCustomActionPopupMenu::ClassInfo;
    return C;
}

void TCustomDropDownButton::DropDown()
{
    TActionClientItem* Item = ActionClient();
    // The first test stops a second popup from opening while one is being tracked.
    if (FDroppedDown || !Item || !ActionBar())
        return;
    TClass PopupClass = GetPopupClass();
    // GetPopupClass is virtual, so an override's answer is checked again here: the static_cast
    // below relies on it.
    if (!PopupClass || !PopupClass->InheritsFrom(&TCustomActionPopupMenu::ClassInfo))
        PopupClass = &TCustomActionPopupMenu::ClassInfo;
    std::unique_ptr<TCustomActionPopupMenu> Menu(
        static_cast<TCustomActionPopupMenu*>(PopupClass->CreateInstance(nullptr)));
    Menu->SetParentControl(this);
    Menu->SetActionManager(ActionBar()->ActionManager());
    Menu->SetBiDiMode(ActionBar()->BiDiMode());
    Menu->SetPersistentHotKeys(ActionBar()->PersistentHotKeys());
    Menu->SetActionClient(&Item->Items());
    Item->SetChildActionBar(Menu.get());
    FDropDownMenu = Menu.get();
    SetDroppedDown(true);
    // Lives on the stack rather than in the button, so it can still be read after the button has
    // been destroyed.
    bool Gone = false;
    FGone = &Gone;
    const TPoint At = ClientToScreen({0, Height()});
    Menu->Popup(At.X, At.Y);
    // The chosen action may have freed the button with its bar.
    if (Gone)
        return;
    // The button is known to exist from here on. FGone is cleared before the local it points to
    // goes out of scope, or the destructor would later write through a stale pointer.
    FGone = nullptr;
    FDropDownMenu = nullptr;
    // Asks for the item afresh, as it may have changed while the popup was open, and clears the
    // link only if it still names this popup, which is destroyed on return.
    if (ActionClient() && ActionClient()->ChildActionBar() == Menu.get())
        ActionClient()->SetChildActionBar(nullptr);
    SetDroppedDown(false);
}

void TCustomDropDownButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    const bool Inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    const bool HasAction = ActionClient() && ActionClient()->Action();
    // With an action, only the last DropDownWidth pixels open the popup: on a button 40 wide, X =
    // 28 goes to the base class and X = 29 drops down. Without an action the whole button does.
    if (Button != mbLeft || !Pressed() || !Inside || !Enabled() || (HasAction && X < Width() - DropDownWidth)) {
        TCustomActionButton::MouseUp(Button, Shift, X, Y);
        return;
    }
    // Skips the action control's own MouseUp, leaving the release to be finished here.
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    // Done before DropDown, which returns only after the popup closes and may leave the button
    // destroyed; nothing may touch members after that call.
    SetPressed(false);
    DropDown();
}

void TCustomDropDownButton::CalcBounds()
{
    TCustomActionButton::CalcBounds();
    SetBounds(Left(), Top(), Width() + DropDownWidth, Height());
}

void TCustomDropDownButton::CalcLayout()
{
    // The glyph and caption share the part left of the arrow.
    const TPoint Image = GetImageSize();
    const int Part = Width() - DropDownWidth;
    if (HasGlyph()) {
        // Centred in the part left of the arrow: at width 34 that part is 23, and a 16 wide glyph
        // starts at 3. The caption gets an empty rectangle, as glyph and text are not shown
        // together.
        SetGlyphPos({(Part - Image.X) / 2, (Height() - Image.Y) / 2});
        SetTextBounds({});
    } else {
        SetGlyphPos({});
        SetTextBounds({0, 0, Part, Height()});
    }
    SetShortCutBounds({});
}

void TCustomDropDownButton::DrawBackground(TRect& PaintRect)
{
    TCustomActionButton::DrawBackground(PaintRect);
    if (TCustomActionBarColorMap* Map = ColorMap())
        DrawArrow(Canvas(), sdDown, {Width() - DropDownWidth + 2, Height() / 2 - 1}, 3, Map->FontColor());
}

// Scroll button

TCustomToolScrollBtn::TCustomToolScrollBtn(TComponent* AOwner) : TCustomActionControl(AOwner) {}

TCustomToolScrollBtn::~TCustomToolScrollBtn() = default;

// Repaints but does not resize. The bounds depend on the direction, so CalcBounds has to run after
// a switch between horizontal and vertical.
void TCustomToolScrollBtn::SetDirection(TScrollDirection Value)
{
    FDirection = Value;
    Invalidate();
}

void TCustomToolScrollBtn::CalcBounds()
{
    const bool Across = FDirection == sdLeft || FDirection == sdRight;
    SetBounds(Left(), Top(), Across ? ScrollWidth : ActnDefaults::ButtonWidth,
              Across ? ActnDefaults::ButtonHeight : ScrollWidth);
}

void TCustomToolScrollBtn::Paint()
{
    TRect R{0, 0, Width(), Height()};
    DrawBackground(R);
    if (TCustomActionBarColorMap* Map = ColorMap()) {
        const bool Across = FDirection == sdLeft || FDirection == sdRight;
        // A sideways arrow is taller than it is wide, so the offsets of 3 and 1 from the centre
        // swap axes.
        const TPoint At = Across ? TPoint{Width() / 2 - 1, Height() / 2 - 3} : TPoint{Width() / 2 - 3, Height() / 2 - 1};
        DrawArrow(Canvas(), FDirection, At, 3, Enabled() ? Map->FontColor() : Map->DisabledFontColor());
    }
    DrawFrame(R, Pressed());
}

// Add/remove item

TCustomAddRemoveItem::TCustomAddRemoveItem(TComponent* AOwner) : TCustomMenuItem(AOwner) {}

TCustomAddRemoveItem::~TCustomAddRemoveItem() = default;

TCustomActionControl* TCustomAddRemoveItem::ActionControl() const
{
    return FButtonItem ? FButtonItem->Control() : nullptr;
}

// Keeps the control's item and bar instead of the control, so the entry still works once the
// button is hidden. Null clears both.
void TCustomAddRemoveItem::SetActionControl(TCustomActionControl* Value)
{
    FButtonItem = Value ? Value->ActionClient() : nullptr;
    FButtonBar = Value ? Value->ActionBar() : nullptr;
}

void TCustomAddRemoveItem::SetButton(TActionClientItem* Item, TCustomActionBar* Bar)
{
    FButtonItem = Item;
    FButtonBar = Bar;
}

void TCustomAddRemoveItem::CalcBounds()
{
    TCustomMenuItem::CalcBounds();
    if (!Separator())
        SetBounds(Left(), Top(), Width() + CheckColumn, Height());
}

void TCustomAddRemoveItem::CalcLayout()
{
    TCustomMenuItem::CalcLayout();
    // Moves the base layout over for the check: a 16 wide glyph goes from 4 to 24, and
    // left-to-right text starts at 48 instead of 28.
    SetGlyphPos({GlyphPos().X + CheckColumn, GlyphPos().Y});
    TRect Text = TextBounds();
    if (UseRightToLeftReading())
        Text.Right -= CheckColumn;
    else
        Text.Left += CheckColumn;
    SetTextBounds(Text);
}

void TCustomAddRemoveItem::Click()
{
    if (FButtonItem) {
        FButtonItem->SetVisible(!FButtonItem->Visible());
        // Visibility is only a flag on the item; the bar has to rebuild its controls for the
        // button to appear or vanish.
        if (FButtonBar)
            FButtonBar->RecreateControls();
    }
    TCustomMenuItem::Click();
}

// Combo control

TCustomComboControl::TCustomComboControl(TComponent* AOwner) : TCustomActionControl(AOwner) {}

TCustomComboControl::~TCustomComboControl() = default;

TCustomListAction* TCustomComboControl::ListAction() const
{
    TCustomAction* Action = ActionClient() ? ActionClient()->Action() : nullptr;
    // The class test guards the cast: an item may carry an action of another kind, which yields
    // nullptr here.
    return Action && Action->InheritsFrom(&TCustomListAction::ClassInfo) ? static_cast<TCustomListAction*>(Action)
                                                                         : nullptr;
}

std::string TCustomComboControl::Text() const
{
    TCustomListAction* List = ListAction();
    // A negative index means nothing is chosen.
    if (!List || List->ItemIndex() < 0)
        return {};
    return List->Text(List->ItemIndex());
}

// The width is fixed, so it does not jump as the chosen text changes.
void TCustomComboControl::CalcBounds() { SetBounds(Left(), Top(), ComboWidth, ActnDefaults::ButtonHeight); }

void TCustomComboControl::Paint()
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Brush().SetColor(clWindow);
    Canvas().Pen().SetColor(Map ? Map->BtnFrameColor() : clBtnShadow);
    Canvas().Rectangle(0, 0, Width(), Height());
    // Leaves the right end free for the arrow: at width 120 the text ends at 106 and the arrow
    // starts at 109.
    TRect R{3, 0, Width() - 14, Height()};
    // Set after the rectangle, which needs the solid brush for its fill; the text is then drawn
    // without a background of its own.
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Font().SetColor(clWindowText);
    // DT_NOPREFIX shows an ampersand in the chosen text as it is, since this is data and not a
    // caption with a hotkey.
    Canvas().DrawText(Text(), R, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    DrawArrow(Canvas(), sdDown, {Width() - 11, Height() / 2 - 1}, 3, Map ? Map->FontColor() : clWindowText);
}
