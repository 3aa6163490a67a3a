/*
 * Measures and paints the XP look of action menus, their popups, toolbar buttons and the customize
 * popup. The classes override the layout and drawing hooks of their bases and take their colours
 * from the control's colour map or from the menu styles found through it. Measuring and drawing
 * have to agree: CalcBounds widens an item by the same 6 pixels by which DrawText later moves the
 * caption. Popups also look back at the button that opened them, to join its frame and to shade
 * its side. Drawing leaves pens and brushes changed in places, so each step sets what it needs.
 */
#include "xpactnctrls.h"

#include "actnthemes.h"
#include "gstyles.h"
#include "rscmngr.h"

#include "actncolormaps.h"
#include "actnutils.h"
#include "graphutil.h"
#include "imglist.h"

// These objects serve as the TClass values that methods such as GetPopupClass return. constinit
// has them ready before any dynamic initialization runs, so start-up code in other units can use
// them.
constinit const TClassInfo TXPStyleMenuItem::ClassInfo =
    MakeClassInfo<TXPStyleMenuItem>("TXPStyleMenuItem", &TCustomMenuItem::ClassInfo);
constinit const TClassInfo TXPStylePopupMenu::ClassInfo =
    MakeClassInfo<TXPStylePopupMenu>("TXPStylePopupMenu", &TCustomActionPopupMenu::ClassInfo);
constinit const TClassInfo TXPStyleExpandBtn::ClassInfo =
    MakeClassInfo<TXPStyleExpandBtn>("TXPStyleExpandBtn", &TCustomMenuExpandBtn::ClassInfo);

namespace {

// The glyph shadow: the selected colour, darker.
constexpr int GlyphShadowLuminance = -50;
// The check mark's width: the mark of size 2 drawn in a 20-pixel box.
constexpr int CheckWidth = 8;

} // namespace

// Gives nullptr without a bar, without a manager, or when the manager does not implement
// IClientActionManagerExt. Callers take that as the sign to use the ordinary image list of the
// base class.
IImageList* ClientImageList(const TCustomActionControl* Control)
{
    TActionManager* Manager = Control->ActionBar() ? Control->ActionBar()->ActionManager() : nullptr;
    auto* Ext = dynamic_cast<IClientActionManagerExt*>(Manager);
    return Ext ? Ext->GetImageList() : nullptr;
}

// Menu item

TXPStyleMenuItem::TXPStyleMenuItem(TComponent* AOwner) : TCustomMenuItem(AOwner) {}

TXPStyleMenuItem::~TXPStyleMenuItem() = default;

// A disabled item is highlighted only when the selection did not come from the mouse. Selected,
// disabled and MouseSelected together give false.
bool TXPStyleMenuItem::Highlighted() const { return Selected() && (Enabled() || !MouseSelected()); }

TPoint TXPStyleMenuItem::GetImageSize()
{
    if (IImageList* List = ClientImageList(this))
        return {List->GetImageWidth(), List->GetImageHeight()};
    return TCustomMenuItem::GetImageSize();
}

bool TXPStyleMenuItem::HasGlyph() const
{
    if (IImageList* List = ClientImageList(this)) {
        // The -1 stands for a missing action client, so a true answer from this branch also means
        // that ActionClient() is set. DrawGlyph relies on that when it reads the image index.
        const int Index = ActionClient() ? ActionClient()->ImageIndex() : -1;
        return Index >= 0 && Index < List->GetImageCount();
    }
    return TCustomMenuItem::HasGlyph();
}

void TXPStyleMenuItem::CalcBounds()
{
    // The base has to measure first, because Width() and Height() below are its results. A base
    // size of 120 by 19 becomes 126 by 21, and a separator of that width 126 by 3.
    TCustomMenuItem::CalcBounds();
    const int H = Separator() ? 3 : Height() + 2;
    // The caption is drawn 6 pixels further right than the base measures.
    SetBounds(Left(), Top(), Width() + 6, H);
}

void TXPStyleMenuItem::CalcLayout()
{
    TCustomMenuItem::CalcLayout();
    // The glyph moves down one pixel. Without a glyph the top of the text moves instead, while its
    // bottom stays, so the text area gets one row shorter.
    SetGlyphPos({GlyphPos().X, GlyphPos().Y + 1});
    if (!HasGlyph()) {
        TRect R = TextBounds();
        R.Top += 1;
        SetTextBounds(R);
    }
}

void TXPStyleMenuItem::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    TCanvas& C = Canvas();
    if (ActionClient() && ActionClient()->Color() != clDefault)
        C.Brush().SetColor(ActionClient()->Color());
    const bool RTL = UseRightToLeftReading();
    // The two rectangles share the edge x = IconBarWidth, or Width() - IconBarWidth from right to
    // left, so the fill of Rest stays off the icon bar. The bar spans the whole item height,
    // whatever PaintRect says.
    const TRect IconBar = RTL ? TRect{Width() - IconBarWidth, 0, Width(), Height()} : TRect{0, 0, IconBarWidth, Height()};
    const TRect Rest = RTL ? TRect{PaintRect.Left, PaintRect.Top, Width() - IconBarWidth, PaintRect.Bottom}
                           : TRect{IconBarWidth, PaintRect.Top, PaintRect.Right, PaintRect.Bottom};
    TogStyle* IconStyle = GetColorMapMenuStyle(Map, msIconBar);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Unused() ? Map->UnusedColor() : IconStyle->BrushColor());
    DrawGradientStyle(&C, {IconBar.Left, IconBar.Top, IconBar.Right - 1, IconBar.Bottom - 1},
                      IconStyle->GradientStyle(), true);

    // In design mode a separator counts as an ordinary item and can show the selection. Lit also
    // asks for Enabled(), so a disabled item highlighted without the mouse keeps the menu colour
    // in this fill, yet still gets the selection look below.
    const bool SeparatorShown = Separator() && !ActionBar()->DesignMode();
    const bool Lit = Highlighted() && Enabled() && !SeparatorShown;
    C.Brush().SetColor(Lit ? Map->SelectedColor() : Map->MenuColor());
    C.FillRect(Rest);
    // No item is dragged here, so a highlighted item always gets the
    // selection look.
    if (SeparatorShown || !Highlighted())
        return;
    // The selection is painted across the icon bar too, so it has to come after both fills. The
    // brush is cleared for the frame, since a solid one would fill the rectangle and cover the
    // gradient.
    TogStyle* Sel = GetColorMapMenuStyle(Map, msItemSelected);
    C.Brush().SetColor(Sel->BrushColor());
    DrawGradientStyle(&C, {0, 0, Width() - 2, Height() - 1}, Sel->GradientStyle(), false);
    C.Brush().SetStyle(bsClear);
    C.Pen().SetColor(Map->BtnFrameColor());
    C.Rectangle(0, 0, Width(), Height());
    C.Brush().SetStyle(bsSolid);
    SelectionPainted();
}

void TXPStyleMenuItem::DrawGlyph(const TPoint& Location)
{
    TCustomActionBarColorMap* Map = ColorMap();
    TCanvas& C = Canvas();
    // Every way out of this method puts this colour back. The brush style and the pen are not
    // restored.
    const TColor SavedBrush = C.Brush().Color();
    const bool RTL = UseRightToLeftReading();
    int X = Location.X;
    const int Y = Location.Y;
    const bool HasImage = HasGlyph();
    if (IsChecked()) {
        // The box height follows the font: a text height of 13 gives 2 * 13 - 2 = 24 as the
        // bottom. With X = 3 the box runs from 2 to 23; from right to left in an item 200 wide,
        // from 176 to 196.
        const int Bottom = 2 * C.TextHeight("A") - 2;
        const TRect Box = RTL ? TRect{Width() - X - 21, 1, Width() - X - 1, Bottom} : TRect{X - 1, 1, X + 20, Bottom};
        C.Brush().SetStyle(bsSolid);
        C.Brush().SetColor(Map->SelectedColor());
        C.Pen().SetColor(Map->BtnFrameColor());
        C.Rectangle(Box);
        // Without an image the check mark fills the box and the work is done. With one, the box
        // stays as the background of the image and no mark is drawn.
        if (!HasImage) {
            DrawCheck(C, RTL ? TPoint{Width() - X - 12, Y + 3} : TPoint{X + 6, Y + 3}, CheckWidth, Map->FontColor());
            C.Brush().SetColor(SavedBrush);
            return;
        }
    }
    if (!HasImage) {
        C.Brush().SetColor(SavedBrush);
        return;
    }
    C.Brush().SetColor(Highlighted() ? Map->SelectedColor() : Map->ShadowColor());
    const int Index = ActionClient()->ImageIndex();
    // Mirrors the left edge of a 20-pixel glyph area: X = 4 in an item 200 wide becomes 176. The
    // check box above does its own mirroring from the unchanged X, so this must stay after it.
    if (RTL)
        X = Width() - X - 20;
    if (IImageList* Client = ClientImageList(this)) {
        // The client list paints its own images: no shadow.
        const bool Lifted = Selected() && Enabled();
        Client->Draw(C, Lifted ? X + 1 : X + 2, Lifted ? Y : Y + 1, Index, Enabled());
        C.Brush().SetColor(SavedBrush);
        return;
    }
    TCustomImageList* List = Images();
    // Selecting an item lifts its glyph by one pixel up and left. Read from left to right with X =
    // 4 and Y = 3, the plain image is at (6, 4), the selected one at (5, 3) and its shadow at (7,
    // 5). The shadow goes first so that the image covers it.
    if (Selected() && Enabled()) {
        const int ShadowShift = RTL ? 20 - List->Width() : 0;
        List->DrawSilhouette(C, X + 3 + ShadowShift, Y + 2, Index,
                             GetShadowColor(Map->SelectedColor(), GlyphShadowLuminance));
        List->Draw(C, X + 1, Y, Index, Enabled());
    } else {
        List->Draw(C, X + 2, Y + 1, Index, Enabled());
    }
    C.Brush().SetColor(SavedBrush);
}

void TXPStyleMenuItem::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    // The caption moves away from the side where the icon bar is. The shift uses up the 6 pixels
    // that CalcBounds added; changing one without the other clips the caption or leaves a gap.
    if (!UseRightToLeftReading()) {
        Rect.Left += 6;
        TCustomMenuItem::DrawText(Rect, Flags, Text);
        return;
    }
    Rect.Right -= 6;
    Flags |= DT_RIGHT;
    TCustomMenuItem::DrawText(Rect, Flags, Text);
}

void TXPStyleMenuItem::DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                                        TColor ShadowColor)
{
    Rect.Left += 6;
    TCustomMenuItem::DrawShadowedText(Rect, Flags, Text, TextColor, ShadowColor);
}

void TXPStyleMenuItem::DrawSeparator()
{
    TCustomActionBarColorMap* Map = ColorMap();
    TCanvas& C = Canvas();
    // An unused item that is not transparent keeps the background it has. Otherwise the raised
    // edges are drawn over it. The line follows in both cases.
    if (Unused() && !Transparent()) {
        C.Brush().SetStyle(bsSolid);
    } else {
        C.Brush().SetColor(Map->Color());
        DrawRaisedEdges(C, {0, 0, Width(), Height()});
    }
    C.Pen().SetColor(Map->DisabledFontColor());
    // A separator 3 pixels high gives Y = 1, the middle row. The line leaves out 32 pixels on the
    // icon bar's side.
    const int Y = Height() / 2;
    if (UseRightToLeftReading()) {
        C.MoveTo(0, Y);
        C.LineTo(Width() - 32, Y);
    } else {
        C.MoveTo(32, Y);
        C.LineTo(Width(), Y);
    }
}

void TXPStyleMenuItem::DrawSubMenuGlyph()
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Pen().SetColor(Map->FontColor());
    Canvas().Brush().SetColor(Map->FontColor());
    // The arrow points to the side where a sub-menu opens in the reading direction. In an item 200
    // wide and 21 high it is placed at (189, 7), or at (3, 7) from right to left.
    if (UseRightToLeftReading())
        DrawArrow(Canvas(), sdLeft, {3, Height() / 2 - 3}, 3, Map->FontColor());
    else
        DrawArrow(Canvas(), sdRight, {Width() - 11, Height() / 2 - 3}, 3, Map->FontColor());
}

// Popup

TXPStylePopupMenu::TXPStylePopupMenu(TComponent* AOwner)
    : TCustomActionPopupMenu(AOwner), FButtonShadow(std::make_unique<TShadowWindow>())
{
    // A popup takes its reading direction from a window that owns it. With any other owner, or
    // none, the direction stays as the base set it.
    if (auto* Win = dynamic_cast<TWinControl*>(AOwner))
        SetBiDiMode(Win->BiDiMode());
    SetVerticalMargin(0);
}

TXPStylePopupMenu::~TXPStylePopupMenu() = default;

TClass TXPStylePopupMenu::GetExpandBtnClass() { return &TXPStyleExpandBtn::ClassInfo; }

// Draws two nested frames, each in two colours. For W from (0, 0) to (100, 50) the outer one uses
// columns 0 and 99 and rows 0 and 49, the inner one columns 1 and 98 and rows 1 and 48. The bottom
// and right lines come after the top and left ones of the same frame and win where they meet.
void TXPStylePopupMenu::NCPaint(TCanvas& C, const TRect& W)
{
    TCustomActionBarColorMap* Map = ColorMap();
    const int L = W.Left, T = W.Top, R = W.Right, B = W.Bottom;
    C.Pen().SetWidth(1);
    C.Pen().SetColor(Map->FrameTopLeftOuter());
    C.MoveTo(R, T);
    C.LineTo(L, T);
    C.LineTo(L, B);
    C.Pen().SetColor(Map->FrameTopLeftInner());
    C.MoveTo(R - 1, T + 1);
    C.LineTo(L + 1, T + 1);
    C.LineTo(L + 1, B - 2);
    C.Pen().SetColor(Map->FrameBottomRightOuter());
    C.MoveTo(R - 1, T);
    C.LineTo(R - 1, B - 1);
    C.LineTo(L - 1, B - 1);
    C.Pen().SetColor(Map->FrameBottomRightInner());
    C.MoveTo(R - 2, T + 1);
    C.LineTo(R - 2, B - 2);
    C.LineTo(L, B - 2);
    // Under a menu button the popup opens into it: the frame gives way to a
    // line in the button's colour.
    TCustomActionControl* Button = MenuButton();
    // When both colours are equal the joining line would not stand out from the top and left
    // frame, so the frame is left as it is.
    if (!Button || Map->BtnSelectedColor() == Map->FrameTopLeftOuter())
        return;
    // Button and popup have separate client origins, so both go through screen coordinates. A
    // button at x = 300 and a popup at 298 give X = 2.
    const TPoint ButtonAt = Button->ClientToScreen({0, 0});
    const TPoint PopupAt = ClientToScreen({0, 0});
    const int X = ButtonAt.X - PopupAt.X;
    // The popup is below the button when it starts at or after the button's bottom edge, and its
    // top row is then opened. With a button at y = 100, 22 high, a popup at 122 opens its top row
    // and one at 60 its bottom row.
    const int Row = PopupAt.Y >= ButtonAt.Y + Button->Height() ? T : B - 1;
    C.Pen().SetColor(Map->BtnSelectedColor());
    C.MoveTo(X + 1, Row);
    C.LineTo(X + Button->Width() - 1, Row);
}

TCustomActionControl* TXPStylePopupMenu::MenuButton() const
{
    // Only a first-level popup under a TXPStyleMenuButton has such a button. A sub-menu, or the
    // popup of a TXPStyleDropDownBtn, gets nullptr and so neither the joining line nor the button
    // shadow.
    auto* Button = dynamic_cast<TXPStyleMenuButton*>(ParentControl());
    return Button && !ParentMenu() ? Button : nullptr;
}

void TXPStylePopupMenu::ShowShadow()
{
    TCustomActionPopupMenu::ShowShadow();
    TCustomActionControl* Button = MenuButton();
    if (!Button || DesignMode() || !ShadowsEnabled())
        return;
    const TPoint At = Button->ClientToScreen({0, 0});
    // A strip 4 pixels wide along the button's right side, starting 4 pixels down. A button at
    // (300, 100), 60 by 22, gives (360, 104) to (364, 122).
    FButtonShadow->Show({At.X + Button->Width(), At.Y + 4, At.X + Button->Width() + 4, At.Y + Button->Height()});
}

void TXPStylePopupMenu::HideShadow()
{
    TCustomActionPopupMenu::HideShadow();
    // Done without asking MenuButton() again, so the strip is hidden even if the parent or the
    // shadow setting has changed since ShowShadow.
    FButtonShadow->Hide();
}

void TXPStylePopupMenu::VisibleChanging()
{
    TCustomActionPopupMenu::VisibleChanging();
    // The button that opened the popup is painted again whenever the popup is about to appear or
    // vanish, so that its look can follow.
    if (auto* Button = dynamic_cast<TCustomActionButton*>(ParentControl()))
        Button->Invalidate();
}

void TXPStylePopupMenu::PositionPopup(TCustomActionBar* AParent, TCustomActionControl* ParentItem)
{
    // The base places the popup first; the corrections below start from the Left() it found.
    TCustomActionPopupMenu::PositionPopup(AParent, ParentItem);
    if (AParent && ParentItem) {
        // A sub-menu right of its menu overlaps that menu by one column.
        const TPoint ParentOrigin = AParent->ClientToScreen({0, 0});
        // A menu at x = 100, 150 wide, puts its sub-menu at 249. A sub-menu that starts at or left
        // of its menu's left edge keeps the place the base chose.
        if (ParentOrigin.X < Left())
            SetBounds(ParentOrigin.X + AParent->Width() - 1, Top(), Width(), Height());
    } else if (TCustomActionControl* Button = MenuButton()) {
        if (Button->ClientToScreen({0, 0}).X < Left())
            SetBounds(Left() - 1, Top(), Width(), Height());
    }
}

// Expand button

void TXPStyleExpandBtn::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Map->MenuColor());
    Canvas().FillRect(PaintRect);
    // The 24-pixel strip lies on top of the menu colour, so it has to be filled second.
    Canvas().Brush().SetColor(Map->BtnSelectedColor());
    Canvas().FillRect({PaintRect.Left, PaintRect.Top, PaintRect.Left + 24, PaintRect.Bottom});
}

void TXPStyleExpandBtn::DrawFrame(const TRect& ARect, bool Down)
{
    if (!(Down || MouseInControl() || !Flat() || IsChecked()))
        return;
    TCustomActionBarColorMap* Map = ColorMap();
    TRect Inner = ARect;
    // Moves the area down by one, then shrinks it by 2 at each side and 4 at top and bottom: (0,
    // 0, 100, 20) becomes (2, 5, 98, 17). A disabled button gets the fill but no frame.
    Inner.Offset(0, 1);
    Inner.Inflate(-2, -4);
    Canvas().Brush().SetColor(Map->SelectedColor());
    Canvas().FillRect(Inner);
    if (Enabled()) {
        Canvas().Brush().SetStyle(bsClear);
        Canvas().Pen().SetColor(Map->BtnFrameColor());
        Canvas().Rectangle(Inner);
    }
}

bool IsMouseButtonDown()
{
    // Asks for the buttons held now. Only left and right count; the middle button does not.
    const TShiftState Held = MouseButtonsDown();
    return Held.Contains(ssLeft) || Held.Contains(ssRight);
}

constinit const TClassInfo TXPStyleMenuButton::ClassInfo =
    MakeClassInfo<TXPStyleMenuButton>("TXPStyleMenuButton", &TCustomMenuButton::ClassInfo);
constinit const TClassInfo TXPStyleButton::ClassInfo =
    MakeClassInfo<TXPStyleButton>("TXPStyleButton", &TCustomActionButton::ClassInfo);
constinit const TClassInfo TXPStyleDropDownBtn::ClassInfo =
    MakeClassInfo<TXPStyleDropDownBtn>("TXPStyleDropDownBtn", &TCustomDropDownButton::ClassInfo);
constinit const TClassInfo TXPStyleToolScrollBtn::ClassInfo =
    MakeClassInfo<TXPStyleToolScrollBtn>("TXPStyleToolScrollBtn", &TCustomToolScrollBtn::ClassInfo);

// Menu button

TXPStyleMenuButton::TXPStyleMenuButton(TComponent* AOwner) : TCustomMenuButton(AOwner)
{
    if (auto* Win = dynamic_cast<TWinControl*>(AOwner))
        SetBiDiMode(Win->BiDiMode());
    SetTransparent(true);
}

TXPStyleMenuButton::~TXPStyleMenuButton() = default;

TogStyle* TXPStyleMenuButton::CurrentStyle() const
{
    TCustomActionBarColorMap* Map = ColorMap();
    auto* Bar = dynamic_cast<TCustomActionMainMenuBar*>(ActionBar());
    // During a menu loop the mouse position is ignored and the selection alone decides, so a
    // button merely passed over does not turn hot.
    if (Bar && Bar->InMenuLoop()) {
        if (!Selected())
            return GetColorMapMenuStyle(Map, msButtonBar);
        TCustomActionPopupMenu* Open = Bar->OpenPopup();
        const auto* Stack = Open ? Open->PopupStack() : nullptr;
        const bool NoChild = !ActionClient() || !ActionClient()->ChildActionBar();
        // A selected button without a child bar looks selected only while the popup stack holds
        // exactly one popup. With no open popup there is no stack to test, and it looks selected
        // as well.
        if (NoChild && Stack && Stack->size() != 1)
            return GetColorMapMenuStyle(Map, msButtonBar);
        return GetColorMapMenuStyle(Map, msButtonBarSelected);
    }
    return GetColorMapMenuStyle(Map, MouseInControl() ? msButtonBarHot : msButtonBar);
}

void TXPStyleMenuButton::DrawBackground(TRect& PaintRect)
{
    TogStyle* Style = CurrentStyle();
    DrawStyle(Style, &Canvas(), PaintRect, false);
    const int Frame = Style->FrameWidth();
    // The rectangle belongs to the caller and grows by the frame width after drawing. With a frame
    // of 1, (0, 0, 60, 22) comes back as (-1, -1, 61, 23).
    PaintRect.Inflate(Frame, Frame);
}

void TXPStyleMenuButton::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    Rect.Left += 1;
    // DT_HIDEPREFIX drops the underline of the hot key but still takes the ampersand out of the
    // text.
    if (ActionBar() && !ActionBar()->PersistentHotKeys())
        Flags |= DT_HIDEPREFIX;
    DrawStyleText(CurrentStyle(), &Canvas(), Rect, Text, Flags);
}

// Toolbar buttons

namespace {

bool Hovered(const TCustomActionControl* C) { return C->MouseInControl(); }

// The hovered glyph: a shadow at (x + 1, y + 1), the image at (x - 1, y - 1);
// pressed with a button held, the glyph moves by (1, 1).
void DrawButtonGlyph(TCustomActionControl* C, TCanvas& Canvas, TCustomImageList* List, TPoint P, bool Design)
{
    if (!List || !C->ActionClient())
        return;
    const int Index = C->ActionClient()->ImageIndex();
    if (Hovered(C) && C->Enabled() && !C->IsChecked() && !Design) {
        List->DrawSilhouette(Canvas, P.X + 1, P.Y + 1, Index,
                             GetShadowColor(C->ColorMap()->SelectedColor(), GlyphShadowLuminance));
        P = {P.X - 1, P.Y - 1};
    }
    // Both moves can apply to one glyph. With P = (4, 4) a hovered glyph is at (3, 3) with its
    // shadow at (5, 5); pressing brings the image back to (4, 4) and leaves the shadow. A checked
    // button, or one in design mode, makes neither move.
    if (!Design && C->Pressed() && !C->IsChecked() && IsMouseButtonDown())
        P = {P.X + 1, P.Y + 1};
    List->Draw(Canvas, P.X, P.Y, Index, C->Enabled());
}

} // namespace

void TXPStyleButton::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    // A button that is disabled, a separator or without an action client gets the plain bar colour
    // even under the mouse.
    const bool Lit = Enabled() && !ActionBar()->DesignMode() && (Hovered(this) || IsChecked()) && ActionClient() &&
                     !Separator();
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Lit ? Map->SelectedColor() : Map->Color());
    Canvas().FillRect(PaintRect);
}

void TXPStyleButton::DrawGlyph(const TPoint& Location)
{
    if (HasGlyph())
        DrawButtonGlyph(this, Canvas(), Images(), Location, ActionBar()->DesignMode());
}

void TXPStyleButton::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    TCustomActionBarColorMap* Map = ColorMap();
    // clDefault means that the colour map has no hot font colour; the base then draws the text. A
    // disabled button never gets the hot colour.
    if (Hovered(this) && Map->HotFontColor() != clDefault && Enabled()) {
        Canvas().Brush().SetStyle(bsClear);
        Canvas().Font().SetColor(Map->HotFontColor());
        Canvas().DrawText(Text, Rect, Flags);
        return;
    }
    TCustomActionButton::DrawText(Rect, Flags, Text);
}

void TXPStyleButton::DrawFrame(const TRect& ARect, bool Down)
{
    // A flat button shows its frame only while down, hovered or checked; one that is not flat
    // shows it all the time, if enabled and outside design mode.
    if (!Enabled() || ActionBar()->DesignMode() || !(Down || !Flat() || Hovered(this) || IsChecked()))
        return;
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Pen().SetColor(ColorMap()->BtnFrameColor());
    Canvas().Rectangle(ARect);
}

TClass TXPStyleDropDownBtn::GetPopupClass() { return &TXPStylePopupMenu::ClassInfo; }

void TXPStyleDropDownBtn::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    // DroppedDown() keeps the button lit while its popup is open, although the mouse may have left
    // it. DrawFrame tests it too, so fill and frame stay together.
    const bool Lit = Enabled() && !ActionBar()->DesignMode() && (Hovered(this) || IsChecked() || DroppedDown()) &&
                     ActionClient();
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Lit ? Map->SelectedColor() : Map->Color());
    Canvas().FillRect(PaintRect);
    // Drawn after the fill, which would otherwise cover it. The arrow keeps the normal font colour
    // when the button is disabled.
    DrawArrow(Canvas(), sdDown, {Width() - DropDownWidth + 2, Height() / 2 - 1}, 3, Map->FontColor());
}

void TXPStyleDropDownBtn::DrawGlyph(const TPoint& Location)
{
    if (HasGlyph())
        DrawButtonGlyph(this, Canvas(), Images(), Location, ActionBar()->DesignMode());
}

void TXPStyleDropDownBtn::DrawFrame(const TRect& ARect, bool Down)
{
    if (!Enabled() || ActionBar()->DesignMode() ||
        !(Down || !Flat() || Hovered(this) || IsChecked() || DroppedDown()))
        return;
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Pen().SetColor(ColorMap()->BtnFrameColor());
    // The button part and the arrow part share one column.
    Canvas().Rectangle(ARect.Left, ARect.Top, ARect.Right - 9, ARect.Bottom);
    // With a right edge of 60 the first frame ends before 51 and this one starts at 50, so column
    // 50 belongs to both.
    Canvas().Rectangle(ARect.Right - 10, ARect.Top, ARect.Right, ARect.Bottom);
}

void TXPStyleToolScrollBtn::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    Canvas().Brush().SetStyle(bsSolid);
    Canvas().Brush().SetColor(Enabled() && Hovered(this) ? Map->SelectedColor() : Map->Color());
    Canvas().FillRect(PaintRect);
}

void TXPStyleToolScrollBtn::DrawFrame(const TRect& ARect, bool)
{
    // The same test chooses the fill in DrawBackground, so frame and highlight appear together.
    // The pressed state plays no part.
    if (!(Enabled() && Hovered(this)))
        return;
    Canvas().Brush().SetStyle(bsClear);
    Canvas().Pen().SetColor(ColorMap()->BtnFrameColor());
    Canvas().Rectangle(ARect);
}

// Customize popup

constinit const TClassInfo TXPStyleCustomizePopup::ClassInfo =
    MakeClassInfo<TXPStyleCustomizePopup>("TXPStyleCustomizePopup", &TCustomizeActionBar::ClassInfo);
constinit const TClassInfo TXPStyleAddRemoveItem::ClassInfo =
    MakeClassInfo<TXPStyleAddRemoveItem>("TXPStyleAddRemoveItem", &TCustomAddRemoveItem::ClassInfo);

TXPStyleCustomizePopup::TXPStyleCustomizePopup(TComponent* AOwner) : TCustomizeActionBar(AOwner)
{
    if (auto* Win = dynamic_cast<TWinControl*>(AOwner))
        SetBiDiMode(Win->BiDiMode());
    SetVerticalMargin(0);
}

TXPStyleCustomizePopup::~TXPStyleCustomizePopup() = default;

TClass TXPStyleCustomizePopup::GetColorMapClass() { return &TXPColorMap::ClassInfo; }

TClass TXPStyleCustomizePopup::GetAddRemoveItemClass() { return &TXPStyleAddRemoveItem::ClassInfo; }

void TXPStyleCustomizePopup::NCPaint(TCanvas& C, const TRect& W)
{
    TCustomActionBarColorMap* Map = ColorMap();
    C.Pen().SetColor(Map->FrameTopLeftOuter());
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Map->Color());
    // One call draws the border with the pen and fills the inside with the brush, so the line in
    // column 1 has to come after it. That line has the colour of the items' icon strip.
    C.Rectangle(W);
    C.Pen().SetColor(Map->BtnSelectedColor());
    C.MoveTo(1, 1);
    C.LineTo(1, W.Bottom - W.Top - 1);
}

// Add/remove item

void TXPStyleAddRemoveItem::CalcBounds()
{
    TCustomAddRemoveItem::CalcBounds();
    // The caption is drawn 6 pixels further right than the base measures.
    SetBounds(Left(), Top(), Width() + 6, Separator() ? 3 : Height() + 2);
}

bool TXPStyleAddRemoveItem::HasGlyph() const
{
    // A visible ButtonItem() counts as a glyph because DrawGlyph then draws a check mark, even
    // when the item has no image.
    return (ButtonItem() && ButtonItem()->Visible()) || TCustomAddRemoveItem::HasGlyph();
}

void TXPStyleAddRemoveItem::DrawBackground(TRect& PaintRect)
{
    TCustomActionBarColorMap* Map = ColorMap();
    TCanvas& C = Canvas();
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(Unused() ? Map->UnusedColor() : Map->BtnSelectedColor());
    C.FillRect({0, 0, IconBarWidth, Height()});
    const bool Lit = Selected() && Enabled() && !Separator();
    C.Brush().SetColor(Lit ? Map->SelectedColor() : Map->MenuColor());
    C.FillRect({IconBarWidth, PaintRect.Top, PaintRect.Right, PaintRect.Bottom});
    // An item that is not lit ends here with a solid brush, the same style the frame code below
    // restores.
    if (!Lit)
        return;
    C.Brush().SetStyle(bsClear);
    C.Pen().SetColor(Map->BtnFrameColor());
    C.Rectangle(0, 0, Width(), Height());
    C.Brush().SetStyle(bsSolid);
}

void TXPStyleAddRemoveItem::DrawGlyph(const TPoint& Location)
{
    TCustomActionBarColorMap* Map = ColorMap();
    TCanvas& C = Canvas();
    const TColor SavedBrush = C.Brush().Color();
    // This mark at the left edge tells that the button is visible. It is separate from the box for
    // IsChecked() below, and both can appear on one item. At a height of 21 the box spans rows 1
    // to 20 and the mark is placed at y = 9.
    if (ButtonItem() && ButtonItem()->Visible()) {
        C.Brush().SetColor(Map->SelectedColor());
        C.Pen().SetColor(Map->BtnFrameColor());
        C.Rectangle(1, 1, 18, Height() - 1);
        DrawCheck(C, {6, Height() / 2 - 1}, CheckWidth, Map->FontColor());
    }
    // Asks the base class on purpose: HasGlyph() of this class is also true for a visible button
    // without an image, and the image index would then be used with nothing to draw.
    const bool HasImage = TCustomAddRemoveItem::HasGlyph();
    if (IsChecked()) {
        C.Brush().SetStyle(bsSolid);
        C.Brush().SetColor(Map->SelectedColor());
        C.Pen().SetColor(Map->BtnFrameColor());
        C.Rectangle(Location.X - 1, 1, Location.X + 20, Height() - 1);
        if (!HasImage)
            DrawCheck(C, {Location.X + 6, Location.Y + 3}, CheckWidth, Map->FontColor());
    }
    if (HasImage) {
        TCustomImageList* List = Images();
        const int Index = ActionClient()->ImageIndex();
        C.Brush().SetColor(Selected() && Enabled() ? Map->SelectedColor() : Map->BtnSelectedColor());
        if (Selected() && Enabled()) {
            List->DrawSilhouette(C, Location.X + 3, Location.Y + 2, Index, clBtnShadow);
            List->Draw(C, Location.X + 1, Location.Y, Index, Enabled());
        } else {
            List->Draw(C, Location.X + 2, Location.Y + 1, Index, Enabled());
        }
    }
    C.Brush().SetColor(SavedBrush);
}

void TXPStyleAddRemoveItem::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    // The caption is copied because a string_view cannot be edited. Only the first ampersand goes,
    // so "Save &As" becomes "Save As"; with persistent hot keys the text stays whole.
    std::string Caption(Text);
    if (ActionBar() && !ActionBar()->PersistentHotKeys())
        if (const auto Amp = Caption.find('&'); Amp != std::string::npos)
            Caption.erase(Amp, 1);
    Rect.Left += 6;
    Canvas().Font().SetColor(Enabled() ? ColorMap()->FontColor() : ColorMap()->DisabledFontColor());
    TCustomAddRemoveItem::DrawText(Rect, Flags, Caption);
}

void TXPStyleAddRemoveItem::DrawSeparator()
{
    TCanvas& C = Canvas();
    if (Selected())
        C.FillRect({0, 0, Width(), Height()});
    if (Unused() && !Transparent()) {
        C.Brush().SetStyle(bsSolid);
    } else {
        if (ActionClient() && ActionClient()->Color() != clDefault)
            C.Brush().SetColor(ActionClient()->Color());
        DrawRaisedEdges(C, {0, 0, Width(), Height()});
    }
    C.Pen().SetColor(clBtnShadow);
    // The line starts after the same 32 pixels as in TXPStyleMenuItem, and in the 3-pixel height
    // set by CalcBounds it falls on row 1.
    C.MoveTo(32, Height() / 2);
    C.LineTo(Width(), Height() / 2);
}
