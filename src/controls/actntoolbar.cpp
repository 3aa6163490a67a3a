/*
 * Lays out controls in rows on a bar, paints them with one style per button state and moves what
 * does not fit into a popup. A container keeps its own ordered button list; a change of list, size
 * or property ends in UpdateLayout, which asks the controls for their widths, places row after row
 * and then sets the bar's height. A cool bar holds toolbars and lends them its images; a toolbar
 * holds a grip, its controls and, when it does not wrap, a footer that collects the overflow.
 * Clicking the footer opens a modal form that borrows those controls, holds the bar's layout
 * meanwhile and gives them back to their old places. Layout needs a window, so much of the code
 * first asks for HandleAllocated.
 */
#include "actntoolbar.h"

#include "actnthemes.h"
#include "rscmngr.h"
#include "startlists.h"

#include "gdipdraw.h"

#include "controls_p.h"
#include "imglist.h"
#include "menus.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"
#include "classes.h"

#include <QEvent>
#include <QMenu>
#include <QObject>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Indexed by TButtonState, so the order here must follow the enumerators. The %s takes the
// container's style name: with the name "x" the over state reads "button#over.x".
constexpr const char* Selectors[ButtonStateCount] = {
    "button.%s", "button#over.%s", "button#down.%s", "button#focused.%s", "button#disabled.%s", "button#checked.%s"};

// The brush is clBtnFace in every state; the states differ in font and frame alone. Fields not set
// here keep what RogStyle gives them.
RogStyle MakeDefault(TColor Font, TFrameStyles Frame, TColor Upper, TColor Lower, int Width)
{
    RogStyle S;
    S.FontColor = Font;
    S.BrushColor = clBtnFace;
    S.FrameStyles = Frame;
    S.FrameUpper = Upper;
    S.FrameLower = Lower;
    S.FrameWidth = Width;
    return S;
}

bool IsRightToLeft(const TControl* C)
{
    // Every mode other than bdLeftToRight counts as right to left, so the layout and the painting
    // have just two cases.
    return C->BiDiMode() != bdLeftToRight;
}

// The toolbar a control sits on, also from the overflow popup; nullptr
// elsewhere.
TActnCustomToolBar* ToolbarOf(const TControl* C)
{
    TWinControl* P = C->Parent();
    if (auto* TB = dynamic_cast<TActnCustomToolBar*>(P))
        return TB;
    // In the popup the parent is the form, so the answer is the bar the controls were borrowed
    // from. Once that bar is gone SaveParent is null and so is the result.
    if (auto* F = dynamic_cast<TMyToolForm*>(P))
        return dynamic_cast<TActnCustomToolBar*>(F->SaveParent());
    return nullptr;
}

// What a control asks of its row changed: its container lays it out again.
void LayOutContainerOf(const TControl* C)
{
    // Inside the overflow popup the parent is a form, so nothing is laid out there; the bar does
    // it when the control comes back.
    if (auto* Container = dynamic_cast<TActnToolBarContainer*>(C->Parent()))
        Container->UpdateLayout();
}

// Text metrics outside painting: a bitmap's canvas with the control's font.
int TextWidthOf(TControl& Control, std::string_view Text)
{
    TBitmap Bitmap;
    Bitmap.Canvas().Font().Assign(&Control.Font());
    return Bitmap.Canvas().TextWidth(Text);
}

} // namespace

RogStyle DefaultButtonStyle(TButtonState State)
{
    // Down and checked use the over frame with its two colours exchanged, which turns a raised
    // edge into a sunken one. States without a case of their own get no frame.
    switch (State) {
    case bsOver: return MakeDefault(clBtnText, TFrameStyles{fsLower, fsUpper}, clBtnHighlight, clBtnShadow, 1);
    case bsDown:
    case bsChecked: return MakeDefault(clBtnText, TFrameStyles{fsLower, fsUpper}, clBtnShadow, clBtnHighlight, 1);
    case bsDisabled: return MakeDefault(clGrayText, {}, clDefault, clDefault, 0);
    default: return MakeDefault(clBtnText, {}, clDefault, clDefault, 0);
    }
}

const char* ButtonStyleSelector(TButtonState State)
{
    return Selectors[State];
}

// ---------------------------------------------------------------------------
// Container

namespace {

constexpr TPropInfo ContainerProps[] = {
    Property<&TActnToolBarContainer::ButtonHeight, &TActnToolBarContainer::SetButtonHeight>("ButtonHeight",
                                                                                         TypeInfoInteger)
        .WithDefault(22),
    Property<&TActnToolBarContainer::Wrapable, &TActnToolBarContainer::SetWrapable>("Wrapable", TypeInfoBoolean)
        .WithDefault(1),
    Property<&TActnToolBarContainer::ReverseOrder, &TActnToolBarContainer::SetReverseOrder>("ReverseOrder",
                                                                                         TypeInfoBoolean)
        .WithDefault(0),
};

} // namespace

constinit const TClassInfo TActnToolBarContainer::ClassInfo =
    MakeClassInfo<TActnToolBarContainer>("TActnToolBarContainer", &TCustomControl::ClassInfo, ContainerProps);

TActnToolBarContainer::TActnToolBarContainer(TComponent* AOwner) : TCustomControl(AOwner)
{
    // The style objects are made once here; setStyle and LoadStyles write into them instead of
    // replacing them, so a pointer from getStyle keeps pointing at the current style.
    for (int S = 0; S < ButtonStateCount; ++S)
        fStyles[S] = std::make_unique<TogStyle>(DefaultButtonStyle(static_cast<TButtonState>(S)));
    SetBounds(Left(), Top(), 120, 22);
    SetAlign(alTop);
    // The qualified call stores the mode without running this class's own SetBiDiMode, which would
    // start a Resize in the middle of construction.
    TControl::SetBiDiMode(bdLeftToRight);
    if (auto* W = dynamic_cast<TWinControl*>(AOwner))
        TControl::SetBiDiMode(W->BiDiMode());
    RegisterWithStyleManager();
}

TActnToolBarContainer::~TActnToolBarContainer()
{
    // Leaving the manager comes first, so that no ControlStyleChanged reaches the container while
    // its parts are going.
    UnregisterFromStyleManager();
    // No layout while the children go.
    ++fUpdating;
}

void TActnToolBarContainer::RegisterWithStyleManager()
{
    // A container made before the manager's unit starts keeps its defaults.
    if (!GlbStyleManager)
        return;
    // Remembers that a registration took place, so that the destructor undoes one only where there
    // was one.
    fRegistered = true;
    GlbStyleManager->RegisterControl(this);
}

void TActnToolBarContainer::UnregisterFromStyleManager()
{
    // Forms are freed after the manager's unit ends: never reach a manager
    // that is gone.
    if (std::exchange(fRegistered, false) && GlbStyleManager)
        GlbStyleManager->UnRegisterControl(this);
}

// Assigns into the container's own object and does not keep the pointer, so Style stays the
// caller's to free.
void TActnToolBarContainer::setStyle(TButtonState State, TogStyle* Style)
{
    fStyles[State]->Assign(Style);
}

void TActnToolBarContainer::SetButtonHeight(int Value)
{
    if (Value == fButtonHeight)
        return;
    fButtonHeight = Value;
    // While a form is being read the value is just stored; Loaded lays the bar out once, with all
    // properties in place.
    if (!HasState(csLoading))
        UpdateLayout();
}

// The step behind the Wrapable property that a descendant can extend: the toolbar also makes or
// frees its footer here.
void TActnToolBarContainer::DoSetWrapable(bool Value)
{
    if (Value == fWrapable)
        return;
    fWrapable = Value;
    Resize();
}

void TActnToolBarContainer::SetReverseOrder(bool Value)
{
    // The order decides where later controls are inserted (GetInsertIndex). Controls already in
    // the list keep their places.
    if (Value == fReverseOrder)
        return;
    fReverseOrder = Value;
    Resize();
}

void TActnToolBarContainer::SetBiDiMode(TBiDiMode Value)
{
    const TBiDiMode Old = BiDiMode();
    TCustomControl::SetBiDiMode(Value);
    // LayoutRow hands the mode on to each button and mirrors the positions, so a changed mode
    // needs a new layout.
    if (Value != Old)
        Resize();
}

// Calls nest: after two BeginUpdate the first EndUpdate only counts down from 2 to 1, and the
// second reaches 0 and lays out.
void TActnToolBarContainer::BeginUpdate()
{
    ++fUpdating;
}

void TActnToolBarContainer::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the counter cannot fall below
    // zero.
    if (fUpdating == 0 || --fUpdating > 0)
        return;
    UpdateLayout();
    if (AutoSize())
        AdjustSize();
}

// Counts down the same counter as EndUpdate, for the popup that held the layout. It repaints the
// bar even if the sizes come out the same, and it does not adjust the bar's size.
void TActnToolBarContainer::ReleaseLayout()
{
    if (fUpdating == 0 || --fUpdating > 0)
        return;
    UpdateLayout();
    if (HandleAllocated())
        Invalidate();
}

// Index is the place the control has afterwards, as it is taken out before it is put in. Moving A
// to 2 in A B C D gives B C D and then B C A D. An index outside the list is clamped to its ends,
// and a control that is not in the list is ignored.
void TActnToolBarContainer::SetButtonIndex(TControl* Control, int Index)
{
    const int From = IndexOfButton(Control);
    if (From < 0)
        return;
    fButtons.erase(fButtons.begin() + From);
    fButtons.insert(fButtons.begin() + std::clamp(Index, 0, ButtonCount()), Control);
    if (HandleAllocated()) {
        UpdateLayout();
        Invalidate();
    }
}

int TActnToolBarContainer::IndexOfButton(const TControl* Control) const
{
    const auto At = std::find(fButtons.begin(), fButtons.end(), Control);
    return At == fButtons.end() ? -1 : static_cast<int>(At - fButtons.begin());
}

void TActnToolBarContainer::ResizeStep()
{
    Resize();
}

// Without a sender there is no theme; LoadStyles then leaves the styles as they are but still
// tells the controls and repaints.
void TActnToolBarContainer::ControlStyleChanged(TStyleManager* Sender)
{
    LoadStyles(Sender ? Sender->ColorMap() : nullptr, Sender);
}

void TActnToolBarContainer::LoadStyles(TCustomActionTheme* Theme, TStyleManager* Sender)
{
    if (Theme) {
        const std::string Name = GetStyleName();
        for (int S = 0; S < ButtonStateCount; ++S) {
            const auto State = static_cast<TButtonState>(S);
            // What the sheet does not set falls back to the built-in default of that state, so no
            // value of an earlier theme stays behind.
            Theme->FindStyle(Format(Selectors[S], {Name}), fStyles[S].get(), DefaultButtonStyle(State));
        }
        // A write that changes nothing fires no colour event, so the
        // manager's round of notifications that this starts ends here.
        Theme->SetColor(fStyles[bsUp]->BrushColor());
    }
    for (std::size_t I = 0; I < fButtons.size(); ++I)
        if (auto* C = dynamic_cast<IToolBarControl*>(fButtons[I]))
            C->ToolStyleChanged(Sender);
    if (HandleAllocated())
        InvalidateAll();
}

// The children draw themselves with the container's styles, so each must be repainted along with
// it.
void TActnToolBarContainer::InvalidateAll()
{
    Invalidate();
    for (int I = 0; I < ControlCount(); ++I)
        Controls(I)->Invalidate();
}

void TActnToolBarContainer::Paint()
{
    DrawStyleBackground(fStyles[bsUp].get(), &Canvas(), ClientRect(), false);
}

// The layout step is skipped when the call comes from UpdateLayout's own SetHeight, which would
// otherwise start the layout again. The inherited part still runs, so the resize is reported in
// both cases.
void TActnToolBarContainer::Resize()
{
    // Setting the height inside a layout reports a resize at once.
    if (!fLayingOut) {
        UpdateLayout();
        Invalidate();
    }
    TCustomControl::Resize();
}

void TActnToolBarContainer::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    const int OldWidth = Width(), OldHeight = Height();
    TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    // The new size is read back after the inherited call, since that may settle on another one
    // than was asked for. Qt holds back the resize event of a hidden widget until it is shown, so
    // Resize is called by hand then; a visible widget gets there through the event.
    if ((Width() != OldWidth || Height() != OldHeight) && HandleAllocated() && !Widget()->isVisible())
        Resize();
}

void TActnToolBarContainer::CreateWnd()
{
    TCustomControl::CreateWnd();
    // LayoutRow does nothing without a window, so this is the first layout that really places the
    // controls.
    Resize();
}

void TActnToolBarContainer::SetParent(TWinControl* Value)
{
    TCustomControl::SetParent(Value);
    // The window comes with the place on a parent, as a shown form's
    // controls get theirs; a stored form's controls get it once read.
    if (Parent() && !HasState(csLoading) && !HandleAllocated())
        HandleNeeded();
}

void TActnToolBarContainer::Loaded()
{
    TCustomControl::Loaded();
    // HandleNeeded leads through CreateWnd to Resize and so to a layout. The other branch lays out
    // directly, with the values just read.
    if (Parent() && !HandleAllocated())
        HandleNeeded();
    else
        UpdateLayout();
}

void TActnToolBarContainer::WndProc(TMessage& Message)
{
    // This message carries a new height in WParam. It is used up here and does not reach the
    // inherited handler.
    if (Message.Msg == WM_USER + 1) {
        SetHeight(static_cast<int>(Message.WParam));
        return;
    }
    TCustomControl::WndProc(Message);
}

void TActnToolBarContainer::ControlInserted(TControl* Control)
{
    // The grip goes to the front whatever the order. Other controls ask GetInsertIndex, whose
    // answer may lie past the end: a reversed toolbar says 1 even for an empty list, and the clamp
    // makes that 0.
    int Index = dynamic_cast<TMyToolMover*>(Control) ? 0 : GetInsertIndex(Control);
    Index = std::clamp(Index, 0, ButtonCount());
    fButtons.insert(fButtons.begin() + Index, Control);
    if (HandleAllocated()) {
        UpdateLayout();
        Invalidate();
    }
    TCustomControl::ControlInserted(Control);
}

void TActnToolBarContainer::ControlRemoving(TControl* Control)
{
    // The control leaves the list before the layout runs, so the layout cannot place one that is
    // on its way out.
    std::erase(fButtons, Control);
    if (HandleAllocated()) {
        UpdateLayout();
        Invalidate();
    }
    TCustomControl::ControlRemoving(Control);
}

// Replaces the usual alignment of children: their places come from the button list and the
// rectangle passed in is not used.
void TActnToolBarContainer::AlignControls(TRect&) { UpdateLayout(); }

// The inner bar's UpdateLayout clears its flag and then calls Realign on its parent, so a change
// of height skipped here still arrives.
void TActnToolBarContainer::ControlBoundsChanged(TControl* Control)
{
    // A bar inside sizing itself tells this one once it is done.
    if (auto* Inner = dynamic_cast<TActnToolBarContainer*>(Control); Inner && Inner->fLayingOut)
        return;
    UpdateLayout();
}

// A plain container has nowhere to put a control that does not fit; the toolbar overrides this to
// hand it to its footer.
void TActnToolBarContainer::ButtonOverflow(TControl*) {}

// The width open to ordinary controls. The toolbar overrides it to keep its footer's width free at
// the end of the row.
int TActnToolBarContainer::GetUsableWidth()
{
    return Width();
}

int TActnToolBarContainer::GetInsertIndex(TControl*)
{
    return fReverseOrder ? 0 : ButtonCount();
}

// A hidden control is in no row, so it takes no room and is not placed. Bars name their row
// themselves; other controls belong to row 0.
bool TActnToolBarContainer::IsButtonInRow(TControl* Control, int Row) const
{
    if (!Control->Visible())
        return false;
    if (auto* TB = dynamic_cast<IToolBarToolBar*>(Control))
        return TB->GetRow() == Row;
    return Row == 0;
}

// Gives the width of the last line and, in AHeight, the height of the lines beyond the first, so
// AHeight 0 means that all fits on one line. It runs from the end of the list. With height 22,
// MaxWidth 100 and widths 40, 50, 30 met in that order, 40 + 50 is 90, the 30 breaks the line, and
// the result is width 30, height 22. A MaxWidth of -1 turns breaking off.
void TActnToolBarContainer::MeasureRow(int Row, int& AWidth, int& AHeight, int MaxWidth, double CaptionFactor)
{
    AWidth = 0;
    AHeight = 0;
    for (std::size_t I = fButtons.size(); I-- > 0;) {
        TControl* C = fButtons[I];
        // The footer's room is kept apart (GetUsableWidth).
        if (!IsButtonInRow(C, Row) || IsEndControl(C))
            continue;
        auto* TC = dynamic_cast<IToolBarControl*>(C);
        const int W = TC ? TC->GetControlWidth(fButtonHeight, CaptionFactor) : C->Width();
        if (MaxWidth != -1 && AWidth + W > MaxWidth) {
            AWidth = 0;
            AHeight += fButtonHeight;
        }
        AWidth += W;
    }
}

// Places one row from Y down and moves Y to the row's lower edge. False means that nothing was
// placed, which ends the loop in UpdateLayout, so row numbers have to follow each other without a
// gap from 0.
bool TActnToolBarContainer::LayoutRow(int Row, int& Y)
{
    if (!HandleAllocated() || fUpdating > 0 || fButtons.empty())
        return false;

    // The factor runs in whole tenths, so that 0 is reached exactly.
    int Tenths = 10;
    int RowWidth = 0, ExtraHeight = 0;
    MeasureRow(Row, RowWidth, ExtraHeight, Width(), 1.0);
    // Shrinks the captions by a tenth at a time until the row fits on one line or the captions are
    // gone. Two buttons of height 22 with captions of 40 pixels need 2 * (22 + 40 + 4) = 132; in a
    // width of 100 the loop stops at 6 tenths, where each takes 22 + 24 + 4 = 50.
    while (ExtraHeight > 0 && Tenths > 0) {
        --Tenths;
        MeasureRow(Row, RowWidth, ExtraHeight, Width(), Tenths / 10.0);
    }
    fAllowCaption = Tenths / 10.0;
    // Room is left over only when the row fits on one line; the first control with automatic width
    // takes all of it.
    int Spare = ExtraHeight == 0 ? Width() - RowWidth : 0;

    const bool RightToLeft = IsRightToLeft(this);
    // X is the edge where the next control starts: its left edge, or its right edge when running
    // right to left. That is why W is taken off X before placing in one case and added after it in
    // the other.
    int X = RightToLeft ? Width() : 0;
    int Offset = 0;
    int Bottom = Y;
    int Placed = 0;
    // Controls with the toolbar interface choose their own top and height from the line offset and
    // the button height. Bottom keeps the lowest edge, so a taller control pushes the next row
    // down.
    const auto Place = [&](TControl* C, int Left, int W, IToolBarControl* TC) {
        int Top = Y + Offset;
        int Height = fButtonHeight;
        if (TC) {
            Top = Y + TC->GetControlTop(Offset);
            Height = TC->GetControlHeight(fButtonHeight, fAllowCaption);
        }
        C->SetBounds(Left, Top, W, Height);
        Bottom = std::max(Bottom, Top + Height);
        ++Placed;
    };
    // By index: placing a control may run code that changes the list.
    for (std::size_t I = 0; I < fButtons.size(); ++I) {
        TControl* C = fButtons[I];
        // This comes before the row test, so controls of other rows and hidden ones get the bar's
        // direction as well.
        C->SetBiDiMode(BiDiMode());
        // Tags 30 to 33 pick a picture that depends on the direction: left to right they give
        // images 20 to 23, right to left the same four in reverse, so tag 30 changes from 20 to
        // 23.
        if (auto* B = dynamic_cast<TMyToolButton*>(C); B && B->Tag() >= 30 && B->Tag() <= 33) {
            const int Tag = static_cast<int>(B->Tag());
            B->SetImageIndex(RightToLeft ? 53 - Tag : Tag - 10);
        }
        // The end control goes last, wherever the list holds it: it shows
        // only once something overflowed.
        if (!IsButtonInRow(C, Row) || IsEndControl(C))
            continue;

        auto* TC = dynamic_cast<IToolBarControl*>(C);
        int W = C->Width();
        if (TC) {
            W = TC->GetControlWidth(fButtonHeight, fAllowCaption);
            if (TC->GetAutoWidth()) {
                // Spare is zeroed after its first use, so a second control with automatic width
                // gets nothing extra and the row does not grow past its end.
                W += Spare;
                Spare = 0;
            }
        }

        // Right to left the room kept apart is at the left end.
        const bool Overflow = RightToLeft ? X - W < Width() - GetUsableWidth() : X + W > GetUsableWidth();
        if (Overflow && fWrapable) {
            X = RightToLeft ? Width() : 0;
            // A new line starts only if something was placed before, otherwise a first control
            // that is too wide would leave an empty line above itself. Its width is then cut to
            // the line.
            if (Placed > 0)
                Offset += fButtonHeight;
            W = std::min(W, GetUsableWidth());
        } else if (Overflow) {
            // An overflowing control stays in the list and stays visible, but with no width. X
            // does not move, so a narrower control behind it can still find room.
            W = 0;
            ButtonOverflow(C);
        }

        if (auto* TB = dynamic_cast<IToolBarToolBar*>(C)) {
            // The row sets the width of a nested bar, so the bar must not size itself.
            TB->SetAutoSize(false);
            bool LaterInRow = false;
            for (std::size_t J = I + 1; J < fButtons.size() && !LaterInRow; ++J)
                LaterInRow = IsButtonInRow(fButtons[J], Row) && !IsEndControl(fButtons[J]);
            // The last bar of a row is stretched to the end: with 300 usable and X at 120 it
            // becomes 180 wide. Any later control in the row, bar or not, prevents this.
            if (!LaterInRow)
                W = RightToLeft ? X - (Width() - GetUsableWidth()) : GetUsableWidth() - X;
        }

        if (RightToLeft)
            X -= W;
        Place(C, X, W, TC);
        if (!RightToLeft)
            X += W;
    }
    for (std::size_t I = 0; I < fButtons.size(); ++I) {
        TControl* C = fButtons[I];
        if (!IsEndControl(C) || !IsButtonInRow(C, Row))
            continue;
        auto* TC = dynamic_cast<IToolBarControl*>(C);
        const int W = TC ? TC->GetControlWidth(fButtonHeight, fAllowCaption) : C->Width();
        // The end control takes the room that GetUsableWidth kept free, at the far end of the row.
        Place(C, RightToLeft ? 0 : Width() - W, W, TC);
    }
    Y = Bottom;
    return Placed > 0;
}

void TActnToolBarContainer::UpdateLayout()
{
    if (!CanLayOut())
        return;
    {
        fLayingOut = true;
        // Clears the flag on every way out, the early return and an exception included. A flag
        // left set would keep Resize from laying out again.
        struct TLayingOut
        {
            bool& Flag;
            ~TLayingOut() { Flag = false; }
        } Guard{fLayingOut};
        // Lets the toolbar forget the overflow of the last layout before the rows report it
        // afresh.
        StartLayout();
        int Y = GetTopMargin();
        for (int Row = 0; LayoutRow(Row, Y); ++Row) {
        }
        if (Y == Height())
            return;
        // An empty bar in the designer keeps the height of one button instead of shrinking to its
        // margins.
        if (HasState(csDesigning) && Y == GetTopMargin())
            Y = GetTopMargin() + fButtonHeight;
        SetHeight(Y + GetBottomMargin());
    }
    // Runs after the guarded block on purpose: the parent may set this bar's bounds in turn, and
    // with the flag still set that resize would lead to no layout.
    if (Parent())
        Parent()->Realign();
}

// ---------------------------------------------------------------------------
// Cool bar

namespace {

constexpr TPropInfo CoolBarProps[] = {
    Property<&TActnCustomCoolBar::Border, &TActnCustomCoolBar::SetBorder>("Border", TypeInfoInteger).WithDefault(2),
};

} // namespace

constinit const TClassInfo TActnCustomCoolBar::ClassInfo =
    MakeClassInfo<TActnCustomCoolBar>("TActnCustomCoolBar", &TActnToolBarContainer::ClassInfo, CoolBarProps);

namespace {

// Nil, or a component that is an image list for the styled controls.
void CheckImageList(TComponent* Value)
{
    if (Value && !dynamic_cast<IImageList*>(Value))
        throw Exception("IImageList expected");
}

} // namespace

TActnCustomCoolBar::TActnCustomCoolBar(TComponent* AOwner) : TActnToolBarContainer(AOwner) {}

TActnCustomCoolBar::~TActnCustomCoolBar() = default;

void TActnCustomCoolBar::SetImages(TComponent* Value)
{
    // The check comes before any change, so a component that is refused leaves the present list in
    // place.
    CheckImageList(Value);
    if (Value == fImages)
        return;
    // Both properties may name the same list. The notification is kept while the other one still
    // uses it, or that field would not be cleared when the list is freed.
    if (fImages && fImages != fDisabledImages)
        fImages->RemoveFreeNotification(this);
    fImages = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TActnCustomCoolBar::SetDisabledImages(TComponent* Value)
{
    CheckImageList(Value);
    if (Value == fDisabledImages)
        return;
    if (fDisabledImages && fDisabledImages != fImages)
        fDisabledImages->RemoveFreeNotification(this);
    fDisabledImages = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TActnCustomCoolBar::SetBorder(int Value)
{
    if (Value == fBorder)
        return;
    fBorder = Value;
    UpdateLayout();
}

void TActnCustomCoolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TActnToolBarContainer::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // Both fields are tested separately, because one list may stand in both.
    if (AComponent == fImages)
        fImages = nullptr;
    if (AComponent == fDisabledImages)
        fDisabledImages = nullptr;
}

TClass TActnCustomCoolBar::GetToolBarClass() const
{
    return &TActnCustomToolBar::ClassInfo;
}

// Without a class the bar's own GetToolBarClass is used; a class that is no toolbar raises an
// exception before anything is made. The new bar belongs to the cool bar's Owner and gets the cool
// bar as Parent.
TActnCustomToolBar* TActnCustomCoolBar::CreateToolBar(TClass iClass)
{
    if (!iClass)
        iClass = GetToolBarClass();
    if (!iClass->InheritsFrom(&TActnCustomToolBar::ClassInfo))
        throw Exception(Format("ToolBar parent class %s mismatch", {std::string(iClass->ClassName)}));
    // Holds the new object until the cast has succeeded, so a mismatch frees it; after release its
    // component owner is responsible.
    std::unique_ptr<TObject> Made(iClass->CreateInstance(Owner()));
    auto* Result = dynamic_cast<TActnCustomToolBar*>(Made.get());
    if (!Result)
        throw Exception(Format("ToolBar parent class %s mismatch", {std::string(iClass->ClassName)}));
    Made.release();
    // The toolbar's constructor sets alTop; inside a cool bar the row layout decides the place
    // instead.
    Result->SetAlign(alNone);
    Result->SetParent(this);
    Result->SetImages(fImages);
    Result->SetDisabledImages(fDisabledImages);
    if (HasState(csDesigning) && Owner()) {
        // Takes the first free number: with ToolBar1 and ToolBar3 present the new bar is ToolBar2.
        for (int N = 1;; ++N) {
            const std::string Name = "ToolBar" + std::to_string(N);
            // FindComponent compares names without regard to ASCII case.
            if (!Owner()->FindComponent(Name)) {
                Result->SetName(Name);
                break;
            }
        }
    }
    return Result;
}

// ---------------------------------------------------------------------------
// Toolbar

namespace {

const char* const EdgeBorderNames[] = {"ebLeft", "ebTop", "ebRight", "ebBottom"};
constexpr TTypeInfo TypeInfoEdgeBorder = MakeEnumType("TEdgeBorder", EdgeBorderNames);
constexpr TTypeInfo TypeInfoEdgeBorders = MakeSetType("TEdgeBorders", TypeInfoEdgeBorder);

constexpr TPropInfo ToolBarProps[] = {
    Property<&TActnCustomToolBar::Row, &TActnCustomToolBar::SetRow>("Row", TypeInfoInteger).WithDefault(0),
    Property<&TActnCustomToolBar::EdgeBorders, &TActnCustomToolBar::SetEdgeBorders>("EdgeBorders",
                                                                                 TypeInfoEdgeBorders),
    Property<&TActnCustomToolBar::Flat, &TActnCustomToolBar::SetFlat>("Flat", TypeInfoBoolean).WithDefault(0),
    Property<&TActnCustomToolBar::MoveWindow, &TActnCustomToolBar::SetMoveWindow>("MoveWindow", TypeInfoBoolean)
        .WithDefault(0),
};

} // namespace

constinit const TClassInfo TActnCustomToolBar::ClassInfo =
    MakeClassInfo<TActnCustomToolBar>("TActnCustomToolBar", &TActnToolBarContainer::ClassInfo, ToolBarProps);

TActnCustomToolBar::TActnCustomToolBar(TComponent* AOwner)
    : TActnToolBarContainer(AOwner),
      FImageChangeLink(std::make_unique<TChangeLink>()),
      FDisabledImageChangeLink(std::make_unique<TChangeLink>())
{
    FImageChangeLink->OnChange = TNotifyEvent(this, &TActnCustomToolBar::ImageListChange);
    FDisabledImageChangeLink->OnChange = TNotifyEvent(this, &TActnCustomToolBar::ImageListChange);
    SetBounds(0, 0, 120, 22);
    SetAlign(alTop);
    // The bar owns its grip. SetParent brings it into the button list, where ControlInserted gives
    // it the first place.
    fToolMover = new TMyToolMover(this);
    fToolMover->SetParent(this);
    TWinControl::SetAutoSize(true);
}

TActnCustomToolBar::~TActnCustomToolBar()
{
    // Holds the layout for the rest of the destruction. The footer's pointer is cleared before the
    // delete, so code that runs while the footer goes finds none.
    BeginUpdate();
    delete std::exchange(fFooter, nullptr);
    // The image lists were given plain pointers to the change links, so the links are taken out of
    // them before they are freed.
    if (auto* L = dynamic_cast<IImageList*>(fImages))
        L->UnRegisterChanges(FImageChangeLink.get());
    if (auto* L = dynamic_cast<IImageList*>(fDisabledImages))
        L->UnRegisterChanges(FDisabledImageChangeLink.get());
    FImageChangeLink.reset();
    FDisabledImageChangeLink.reset();
}

TComponent* TActnCustomToolBar::Images() const
{
    // Without a list of its own the bar borrows the cool bar's. While it is being stored it
    // reports its own list alone, so that the borrowed one is not written as if it were set here.
    if (fImages || HasState(csWriting))
        return fImages;
    if (auto* CoolBar = dynamic_cast<TActnCustomCoolBar*>(Parent()))
        return CoolBar->Images();
    return nullptr;
}

void TActnCustomToolBar::SetImages(TComponent* Value)
{
    CheckImageList(Value);
    if (Value == fImages)
        return;
    if (auto* Old = dynamic_cast<IImageList*>(fImages)) {
        Old->UnRegisterChanges(FImageChangeLink.get());
        if (fImages != fDisabledImages)
            fImages->RemoveFreeNotification(this);
    }
    fImages = Value;
    auto* New = dynamic_cast<IImageList*>(Value);
    if (New) {
        New->RegisterChanges(FImageChangeLink.get());
        Value->FreeNotification(this);
    }
    // The buttons follow the images with 8 pixels to spare: images 16 high give a button height of
    // 24, and no list gives 22. The controls are told afterwards and find the new height in place.
    SetButtonHeight(New ? New->GetImageHeight() + 8 : 22);
    SendImagesChanged();
}

void TActnCustomToolBar::SetDisabledImages(TComponent* Value)
{
    CheckImageList(Value);
    if (Value == fDisabledImages)
        return;
    if (auto* Old = dynamic_cast<IImageList*>(fDisabledImages)) {
        Old->UnRegisterChanges(FDisabledImageChangeLink.get());
        if (fDisabledImages != fImages)
            fDisabledImages->RemoveFreeNotification(this);
    }
    fDisabledImages = Value;
    if (auto* New = dynamic_cast<IImageList*>(Value)) {
        New->RegisterChanges(FDisabledImageChangeLink.get());
        Value->FreeNotification(this);
    }
    // Unlike SetImages this leaves the button height alone; the normal images decide it.
    SendImagesChanged();
}

void TActnCustomToolBar::ImageListChange(TObject*)
{
    SendImagesChanged();
}

void TActnCustomToolBar::SendImagesChanged()
{
    for (int I = 0; I < ControlCount(); ++I)
        if (auto* C = dynamic_cast<IToolBarControl*>(Controls(I)))
            C->ImagesChanged(this);
}

void TActnCustomToolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TActnToolBarContainer::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == fImages)
        fImages = nullptr;
    if (AComponent == fDisabledImages)
        fDisabledImages = nullptr;
}

void TActnCustomToolBar::SetRow(int Value)
{
    if (Value == fRow)
        return;
    fRow = Value;
    if (!HandleAllocated())
        return;
    // The row matters to the container that holds this bar, so that one lays out again, not the
    // bar itself.
    if (auto* Container = dynamic_cast<TActnToolBarContainer*>(Parent()))
        Container->ResizeStep();
}

// Hands the value to the children, grip and footer included; the bar's own enabled state is not
// changed.
void TActnCustomToolBar::SetEnabled(bool Value)
{
    for (int I = 0; I < ControlCount(); ++I)
        Controls(I)->SetEnabled(Value);
}

bool TActnCustomToolBar::MoveWindow() const
{
    // The setting lives in the grip. A bar whose grip is gone answers false and ignores writes.
    return fToolMover && fToolMover->MoveWindow();
}

void TActnCustomToolBar::SetMoveWindow(bool Value)
{
    if (fToolMover)
        fToolMover->SetMoveWindow(Value);
}

void TActnCustomToolBar::Clear()
{
    // Works on a copy, since each delete takes the control out of the live list through
    // ControlRemoving. The grip and the footer are kept.
    const std::vector<TControl*> List = Buttons();
    for (std::size_t I = List.size(); I-- > 0;) {
        TControl* C = List[I];
        if (C == fToolMover || C == fFooter)
            continue;
        // A control's destructor may free others of the list.
        if (std::find(Buttons().begin(), Buttons().end(), C) != Buttons().end())
            delete C;
    }
}

TMyToolButton* TActnCustomToolBar::AddButton()
{
    auto* Button = new TMyToolButton(this);
    Button->SetToolbar(this);
    return Button;
}

// Descendants of iClass count too. The grip and the footer are in the list, so a class as general
// as TMyToolTip counts them as well.
int TActnCustomToolBar::CountButtons(TClass iClass) const
{
    int Count = 0;
    for (int I = 0; I < ButtonCount(); ++I)
        if (getButton(I)->ClassType()->InheritsFrom(iClass))
            ++Count;
    return Count;
}

TRect TActnCustomToolBar::ClientRect() const
{
    TRect R = TActnToolBarContainer::ClientRect();
    // A bar without height yet reports a rectangle one button high, so callers do not get an empty
    // one.
    if (R.Height() == 0)
        R = Rect(R.Left, 0, R.Right, ButtonHeight());
    return R;
}

void TActnCustomToolBar::SetVisible(bool Value)
{
    if (Value == Visible())
        return;
    TActnToolBarContainer::SetVisible(Value);
    // A hidden bar is in no row, so its container has to close or open the gap. The event comes
    // last, when the layout is done.
    if (auto* Container = dynamic_cast<TActnToolBarContainer*>(Parent()))
        Container->ResizeStep();
    OnVisibleChange(this);
}

// Goes by the button list, so the controls are passed on in the order they have on the bar. The
// grip and the footer are owned by the bar and are left out for any other Root.
void TActnCustomToolBar::GetChildren(const TGetChildProc& Proc, TComponent* Root)
{
    for (std::size_t I = 0; I < Buttons().size(); ++I)
        if (Buttons()[I]->Owner() == Root)
            Proc(Buttons()[I]);
}

// The width the bar would like: all its controls on one unbroken line, plus the footer if there is
// one. It measures with its own button height and not the one passed in.
int TActnCustomToolBar::GetControlWidth(int, double CaptionFactor)
{
    int W = 0, H = 0;
    MeasureRow(0, W, H, -1, CaptionFactor);
    return fFooter ? W + fFooter->Width() : W;
}

void TActnCustomToolBar::Paint()
{
    DrawStyle(getStyle(bsUp), &Canvas(), ClientRect(), false);
}

// Starts each layout with an empty, hidden footer. ButtonOverflow shows it again for the first
// control that does not fit.
void TActnCustomToolBar::StartLayout()
{
    if (!fFooter)
        return;
    fFooter->Clear();
    fFooter->SetVisible(false);
}

void TActnCustomToolBar::Resize()
{
    TActnToolBarContainer::Resize();
    if (fFooter && fFooter->Visible())
        fFooter->SetLeft(IsRightToLeft(this) ? 0 : Width() - fFooter->Width());
}

void TActnCustomToolBar::ButtonOverflow(TControl* Control)
{
    // A control without the toolbar interface cannot go into the popup, so it does not make the
    // footer appear.
    if (!fFooter || Control == fFooter || !dynamic_cast<IToolBarControl*>(Control))
        return;
    fFooter->SetVisible(true);
    fFooter->AddControl(Control);
}

// The footer exists only while the bar does not wrap: a wrapping bar starts a new line and has no
// overflow to collect.
void TActnCustomToolBar::DoSetWrapable(bool Value)
{
    if (Value == Wrapable())
        return;
    TActnToolBarContainer::DoSetWrapable(Value);
    if (Value) {
        delete std::exchange(fFooter, nullptr);
        return;
    }
    // The member is set before SetParent, so the layout that the insertion starts already knows
    // the footer as its end control.
    fFooter = new TMyToolFooter(this);
    fFooter->SetParent(this);
    Resize();
}

int TActnCustomToolBar::GetUsableWidth()
{
    return fFooter ? Width() - fFooter->Width() : Width();
}

int TActnCustomToolBar::GetInsertIndex(TControl* Control)
{
    // In reverse order new controls go right behind the grip. Otherwise they go before the footer:
    // with five entries, the footer last, a new one gets index 4.
    if (ReverseOrder())
        return 1;
    if (dynamic_cast<TMyToolFooter*>(Control))
        return ButtonCount();
    if (fFooter && ButtonCount() > 0)
        return ButtonCount() - 1;
    return ButtonCount();
}

bool TActnCustomToolBar::IsEndControl(TControl* Control) const
{
    return Control && Control == fFooter;
}

void TActnCustomToolBar::ControlRemoving(TControl* Control)
{
    // The footer's list must never outlive a control it names.
    if (fFooter && Control != fFooter)
        fFooter->RemoveControl(Control);
    if (Control == fToolMover)
        fToolMover = nullptr;
    TActnToolBarContainer::ControlRemoving(Control);
}

// ---------------------------------------------------------------------------
// Tool button

namespace {

const char* const ToolButtonStyleNames[] = {"tbsButton", "tbsCheck", "tbsDropDown", "tbsSeparator", "tbsDivider"};
constexpr TTypeInfo TypeInfoToolButtonStyle = MakeEnumType("TMyToolButtonStyle", ToolButtonStyleNames);

constexpr TPropInfo ToolButtonProps[] = {
    Property<&TMyToolButton::ImageIndex, &TMyToolButton::SetImageIndex>("ImageIndex", TypeInfoInteger)
        .WithDefault(-1),
    Property<&TMyToolButton::Style, &TMyToolButton::SetStyle>("Style", TypeInfoToolButtonStyle)
        .WithDefault(tbsButton),
    Property<&TMyToolButton::FixedWidth, &TMyToolButton::SetFixedWidth>("FixedWidth", TypeInfoBoolean)
        .WithDefault(0),
    Property<&TMyToolButton::ShowCaption, &TMyToolButton::SetShowCaption>("ShowCaption", TypeInfoBoolean)
        .WithDefault(0),
    Property<&TMyToolButton::Down, &TMyToolButton::SetDown>("Down", TypeInfoBoolean).WithDefault(0),
};

// Width of the drop-down part. GetControlWidth adds it, Paint draws the arrow in it and OverArrow
// tests for it, so all three must use this one value.
constexpr int ArrowWidth = 15;

} // namespace

constinit const TClassInfo TMyToolButton::ClassInfo =
    MakeClassInfo<TMyToolButton>("TMyToolButton", &TGraphicControl::ClassInfo, ToolButtonProps);

TMyToolButton::TMyToolButton(TComponent* AOwner) : TGraphicControl(AOwner)
{
    if (auto* W = dynamic_cast<TWinControl*>(AOwner))
        TControl::SetBiDiMode(W->BiDiMode());
    SetBounds(Left(), Top(), 22, 22);
}

TMyToolButton::~TMyToolButton() = default;

// Raises an exception where ToolbarOf gives null. The setters that end in LayoutChanged come
// through here, so a button needs its bar before its style, caption or widths are changed;
// AddButton sees to that.
TActnCustomToolBar* TMyToolButton::Toolbar() const
{
    if (TActnCustomToolBar* TB = ToolbarOf(this))
        return TB;
    TWinControl* P = Parent();
    if (auto* F = dynamic_cast<TMyToolForm*>(P))
        P = F->SaveParent();
    if (!P)
        throw Exception("ToolBar has no parent");
    throw Exception(Format("ToolBar parent class %s mismatch", {std::string(P->ClassName())}));
}

void TMyToolButton::SetToolbar(TActnCustomToolBar* Value)
{
    // For a button in the popup ToolbarOf answers with the bar it came from, so setting that same
    // bar does not pull it out of the popup.
    if (!Parent() || ToolbarOf(this) != Value)
        SetParent(Value);
}

// The disabled state covers the stored one without overwriting it, so the button has its old look
// back once it is enabled.
TButtonState TMyToolButton::State() const
{
    return IsEnabled() ? fState : bsDisabled;
}

void TMyToolButton::SetState(TButtonState Value)
{
    // A button that is down ignores hover and press, or moving the mouse over it would undo the
    // check. SetDown therefore writes fState itself.
    if (Value == fState || Down())
        return;
    fState = Value;
    Invalidate();
}

void TMyToolButton::SetImageIndex(int Value)
{
    if (Value == fImageIndex)
        return;
    fImageIndex = Value;
    Invalidate();
}

void TMyToolButton::LayoutChanged()
{
    Toolbar()->UpdateLayout();
    Invalidate();
}

void TMyToolButton::SetStyle(TMyToolButtonStyle Value)
{
    if (Value == fStyle)
        return;
    fStyle = Value;
    LayoutChanged();
}

void TMyToolButton::SetFixedWidth(bool Value)
{
    if (Value == fFixedWidth)
        return;
    fFixedWidth = Value;
    LayoutChanged();
}

void TMyToolButton::SetShowCaption(bool Value)
{
    if (Value == fShowCaption)
        return;
    fShowCaption = Value;
    LayoutChanged();
}

void TMyToolButton::CaptionChanged()
{
    TGraphicControl::CaptionChanged();
    LayoutChanged();
}

void TMyToolButton::SetDown(bool Value)
{
    // Only a check button can be down; for other styles the write has no effect.
    if (fStyle != tbsCheck || Value == Down())
        return;
    fState = Value ? bsChecked : bsUp;
    Invalidate();
}

// The style for the caption. A checked button writes its text in the down style, while Paint takes
// the background from State.
TogStyle* TMyToolButton::GetDrawStyle() const
{
    TActnCustomToolBar* TB = Toolbar();
    if (!IsEnabled())
        return TB->getStyle(bsDisabled);
    if (fStyle == tbsCheck && Down())
        return TB->getStyle(bsDown);
    return TB->getStyle(State());
}

void TMyToolButton::doDropDownMenu()
{
    if (!HasDropDown())
        return;
    // The menu opens in the button's own reading direction, at its lower left corner.
    PopupMenu()->QtMenu()->setLayoutDirection(IsRightToLeft(this) ? Qt::RightToLeft : Qt::LeftToRight);
    const TPoint P = ClientToScreen({0, Height()});
    PopupMenu()->Popup(P.X, P.Y);
}

// With a button height of 22 and a caption 40 pixels wide, factor 1 gives 22 + 40 + 4 = 66, factor
// 0.5 gives 46 and factor 0 drops the caption for 22; a drop-down adds 15. FixedWidth pins the
// factor to 1, so such a button does not give way in a crowded row. A separator is 8 wide, or its
// caption plus 4.
int TMyToolButton::GetControlWidth(int AButtonHeight, double CaptionFactor)
{
    if (fFixedWidth)
        CaptionFactor = 1;
    const bool Caption = fShowCaption && CaptionFactor != 0;
    const auto CaptionWidth = [&] { return RoundInt(CaptionFactor * TextWidthOf(*this, TControl::Caption())); };
    if (fStyle == tbsSeparator)
        return Caption && !TControl::Caption().empty() ? CaptionWidth() + 4 : 8;
    int W = AButtonHeight;
    if (Caption)
        W += CaptionWidth() + 4;
    if (fStyle == tbsDropDown)
        W += ArrowWidth;
    return W;
}

bool TMyToolButton::OverArrow(int X) const
{
    if (fStyle != tbsDropDown)
        return false;
    // In a button 81 wide the arrow starts at X 66; right to left it covers X 0 to 14.
    return IsRightToLeft(this) ? X < ArrowWidth : X >= Width() - ArrowWidth;
}

void TMyToolButton::MouseLeave()
{
    TGraphicControl::MouseLeave();
    SetState(bsUp);
    // A click that comes later (an accelerator key) is not over the arrow.
    fDisableClick = false;
}

void TMyToolButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    SetState(bsDown);
}

void TMyToolButton::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    // Only the up state turns into over, so a pressed button keeps its look while the mouse moves
    // on it.
    if (fState == bsUp)
        SetState(bsOver);
    // Over the arrow the click belongs to the menu, so Click is told here not to pass it on.
    if (HasDropDown())
        fDisableClick = OverArrow(X);
}

void TMyToolButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    SetState(bsOver);
    // The arrow opens the menu in any case; the rest of the button does so only when there is no
    // OnClick to run.
    if (HasDropDown() && (OverArrow(X) || !OnClick))
        doDropDownMenu();
}

// In the popup a click first ends the modal form. A check button changes over before the inherited
// call, so an OnClick handler sees the new Down value.
void TMyToolButton::Click()
{
    if (auto* Popup = dynamic_cast<TMyToolForm*>(Parent()))
        Popup->SetModalResult(mrOk);
    if (fStyle == tbsCheck)
        SetDown(!Down());
    if (!fDisableClick)
        TGraphicControl::Click();
}

bool TMyToolButton::DialogChar(char32_t Key)
{
    if (!IsCaptionAccel(CodePointToUtf8(Key), TControl::Caption()) || !IsEnabled() || !Visible() || !Parent() ||
        !Parent()->Showing())
        return false;
    // The key counts as handled whatever the click does.
    try {
        Click();
    } catch (const std::exception&) {
    }
    return true;
}

void TMyToolButton::SetVisible(bool Value)
{
    if (Value == Visible())
        return;
    TGraphicControl::SetVisible(Value);
    // Uses ToolbarOf and not Toolbar, so a button without a bar can be shown or hidden without an
    // exception.
    if (TActnCustomToolBar* TB = ToolbarOf(this))
        TB->UpdateLayout();
}

// Draws the picture and takes its room off R, so that the caption is centred in what is left: with
// images 16 wide R.Left moves by 18. Without an index or a list no picture is drawn.
void TMyToolButton::PaintImage(TRect& R)
{
    if (fImageIndex == -1)
        return;
    TActnCustomToolBar* TB = Toolbar();
    const bool RightToLeft = IsRightToLeft(this);
    if (fStyle == tbsDropDown && RightToLeft)
        R.Left += 10;
    // A disabled button uses the disabled list if there is one, else the normal list, drawn as
    // disabled.
    TComponent* List = IsEnabled() || !TB->DisabledImages() ? TB->Images() : TB->DisabledImages();
    auto* Images = dynamic_cast<IImageList*>(List);
    if (!Images)
        return;
    const int W = Images->GetImageWidth();
    const int H = Images->GetImageHeight();
    const int Y = R.Top + (R.Height() - H) / 2;
    if (RightToLeft) {
        Images->Draw(Canvas(), R.Right - W - 2, Y, fImageIndex, IsEnabled());
        R.Right -= W + 2;
    } else {
        Images->Draw(Canvas(), R.Left + 2, Y, fImageIndex, IsEnabled());
        R.Left += W + 2;
    }
}

void TMyToolButton::Paint()
{
    TCanvas& C = Canvas();
    TRect R = ClientRect();
    if (TActnCustomToolBar* TB = ToolbarOf(this)) {
        const bool RightToLeft = IsRightToLeft(this);
        const std::string& Text = TControl::Caption();
        const bool WithCaption = fShowCaption && !Text.empty();
        if (fStyle == tbsSeparator) {
            C.Brush().SetColor(TB->getStyle(bsUp)->BrushColor());
            C.FillRect(R);
            if (WithCaption) {
                DrawStyleTextCentered(GetDrawStyle(), &C, R, Text);
            } else {
                // A shadow line with a white one just right of it looks like a groove; at the
                // plain separator width of 8 they are at X 4 and 5.
                const int X = Width() / 2;
                C.Pen().SetColor(clBtnShadow);
                C.MoveTo(X, 2);
                C.LineTo(X, Height() - 2);
                C.Pen().SetColor(clWhite);
                C.MoveTo(X + 1, 2);
                C.LineTo(X + 1, Height() - 2);
            }
        } else {
            TogStyle* Style = TB->getStyle(State());
            // Worked out before PaintImage, which narrows R; the arrow has to stay at the button's
            // outer edge.
            const TRect Arrow = RightToLeft ? Rect(R.Left, R.Top, R.Left + ArrowWidth, R.Bottom)
                                            : Rect(R.Right - ArrowWidth, R.Top, R.Right, R.Bottom);
            DrawStyle(Style, &C, R, false);
            PaintImage(R);
            if (WithCaption && RightToLeft)
                DrawStyleText(GetDrawStyle(), &C, R, Text,
                              DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOCLIP | DT_RTLREADING);
            else if (WithCaption)
                DrawStyleTextCentered(GetDrawStyle(), &C, R, Text);
            if (fStyle == tbsDropDown)
                DrawStyleGlyph(&C, Arrow, Style->FontColor(), 2);
        }
    }
    if (HasState(csDesigning)) {
        C.Brush().SetColor(clBlack);
        C.FrameRect(ClientRect());
    }
}

// ---------------------------------------------------------------------------
// Tool edit and combo box

namespace {

constexpr TPropInfo ToolEditProps[] = {
    Property<&TMyToolEdit::Width, &TMyToolEdit::SetWidth>("Width", TypeInfoInteger),
};
constexpr TPropInfo ToolComboBoxProps[] = {
    Property<&TMyToolComboBox::Width, &TMyToolComboBox::SetWidth>("Width", TypeInfoInteger),
};

} // namespace

constinit const TClassInfo TMyToolEdit::ClassInfo =
    MakeClassInfo<TMyToolEdit>("TMyToolEdit", &TEdit::ClassInfo, ToolEditProps);
constinit const TClassInfo TMyToolComboBox::ClassInfo =
    MakeClassInfo<TMyToolComboBox>("TMyToolComboBox", &TComboBox::ClassInfo, ToolComboBoxProps);

TMyToolEdit::TMyToolEdit(TComponent* AOwner) : TEdit(AOwner)
{
    if (auto* W = dynamic_cast<TWinControl*>(AOwner))
        TControl::SetBiDiMode(W->BiDiMode());
    fDesignWidth = TControl::Width();
}

void TMyToolEdit::SetAutoWidth(bool Value)
{
    if (Value == std::exchange(fAutoWidth, Value))
        return;
    LayOutContainerOf(this);
}

void TMyToolEdit::SetMinWidth(int Value)
{
    if (Value == std::exchange(fDesignWidth, Value))
        return;
    LayOutContainerOf(this);
}

int TMyToolEdit::Width() const
{
    // The layout changes the real width, so while the form is stored the width asked for is
    // reported in its place.
    return HasState(csWriting) ? fDesignWidth : TControl::Width();
}

// Each write sets the design width. The layout sizes the control through SetBounds and so does not
// disturb it.
void TMyToolEdit::SetWidth(int Value)
{
    fDesignWidth = Value;
    TControl::SetWidth(Value);
}

TMyToolComboBox::TMyToolComboBox(TComponent* AOwner) : TComboBox(AOwner)
{
    if (auto* W = dynamic_cast<TWinControl*>(AOwner))
        TControl::SetBiDiMode(W->BiDiMode());
    fDesignWidth = TControl::Width();
}

void TMyToolComboBox::SetAutoWidth(bool Value)
{
    if (Value == std::exchange(fAutoWidth, Value))
        return;
    LayOutContainerOf(this);
}

void TMyToolComboBox::SetMinWidth(int Value)
{
    if (Value == std::exchange(fDesignWidth, Value))
        return;
    LayOutContainerOf(this);
}

int TMyToolComboBox::Width() const
{
    return HasState(csWriting) ? fDesignWidth : TControl::Width();
}

void TMyToolComboBox::SetWidth(int Value)
{
    // Other than in the edit, a write at run time changes the present width alone; the design
    // width moves only while loading or designing.
    if (HasState(csLoading) || HasState(csDesigning))
        fDesignWidth = Value;
    TControl::SetWidth(Value);
}

// ---------------------------------------------------------------------------
// Tips: grip and footer

constinit const TClassInfo TMyToolTip::ClassInfo =
    MakeClassInfo<TMyToolTip>("TMyToolTip", &TGraphicControl::ClassInfo);
constinit const TClassInfo TMyToolMover::ClassInfo =
    MakeClassInfo<TMyToolMover>("TMyToolMover", &TMyToolTip::ClassInfo);
constinit const TClassInfo TMyToolFooter::ClassInfo =
    MakeClassInfo<TMyToolFooter>("TMyToolFooter", &TMyToolTip::ClassInfo);
constinit const TClassInfo TWinMoverController::ClassInfo =
    MakeClassInfo<TWinMoverController>("TWinMoverController", &TComponent::ClassInfo);

TMyToolTip::TMyToolTip(TComponent* AOwner) : TGraphicControl(AOwner)
{
    if (auto* W = dynamic_cast<TWinControl*>(AOwner))
        TControl::SetBiDiMode(W->BiDiMode());
    SetBounds(Left(), Top(), 10, 22);
}

TActnCustomToolBar* TMyToolTip::Toolbar() const
{
    // Gives null off a toolbar, where a button would raise an exception; callers test for it.
    return dynamic_cast<TActnCustomToolBar*>(Parent());
}

void TMyToolTip::SetState(TButtonState Value)
{
    if (Value == fState)
        return;
    fState = Value;
    Invalidate();
}

void TMyToolTip::Paint()
{
    TActnCustomToolBar* TB = Toolbar();
    if (!TB)
        return;
    const TRect R = ClientRect();
    Canvas().Brush().SetColor(TB->getStyle(bsUp)->BrushColor());
    Canvas().FillRect(R);
    DrawGripLine(&Canvas(), R, 1);
}

void TMyToolTip::MouseLeave()
{
    TGraphicControl::MouseLeave();
    SetState(bsUp);
}

void TMyToolTip::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    SetState(bsDown);
}

void TMyToolTip::MouseMove(TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseMove(Shift, X, Y);
    if (fState == bsUp)
        SetState(bsOver);
}

void TMyToolTip::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    SetState(bsOver);
}

TWinMoverController::TWinMoverController(TComponent* AOwner) : TComponent(AOwner) {}

// Watches the control whose form is to be moved without owning it. The notification clears the
// pointer when that control is freed, and a new parent ends a drag in progress.
void TWinMoverController::SetParent(TWinControl* Value)
{
    if (Value == fParent)
        return;
    if (fParent)
        fParent->RemoveFreeNotification(this);
    fParent = Value;
    FinResize = false;
    if (Value)
        Value->FreeNotification(this);
}

void TWinMoverController::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fParent) {
        fParent = nullptr;
        FinResize = false;
    }
}

void TWinMoverController::MouseDown(TMouseButton, TShiftState, int X, int Y)
{
    if (!Active())
        return;
    TCustomForm* Form = fParent->ParentForm();
    if (!Form)
        return;
    const TPoint P = fParent->ClientToScreen({X, Y});
    // Keeps the distance from the form's corner to the mouse. A press at screen point (310, 205)
    // on a form at (300, 200) stores (10, 5); a move to (350, 255) then puts the form at (340,
    // 250).
    fdx = P.X - Form->Left();
    fdy = P.Y - Form->Top();
    // The press already holds the mouse for the control under it until the
    // release, so the moves keep coming here.
    FinResize = true;
}

void TWinMoverController::MoveForm(int X, int Y)
{
    TCustomForm* Form = fParent->ParentForm();
    if (!Form)
        return;
    const TPoint P = fParent->ClientToScreen({X, Y});
    Form->SetBounds(P.X - fdx, P.Y - fdy, Form->Width(), Form->Height());
}

void TWinMoverController::MouseMove(TShiftState, int X, int Y)
{
    if (!Active())
        return;
    fParent->SetCursor(crWinMover);
    if (FinResize)
        MoveForm(X, Y);
}

void TWinMoverController::MouseUp(TMouseButton, TShiftState, int X, int Y)
{
    if (!Active())
        return;
    // A release without a press here has no offset to keep.
    if (std::exchange(FinResize, false))
        MoveForm(X, Y);
    fParent->SetCursor(crDefault);
}

void TWinMoverController::MouseLeave()
{
    if (Active())
        fParent->SetCursor(crDefault);
}

TMyToolMover::TMyToolMover(TComponent* AOwner) : TMyToolTip(AOwner), fMover(new TWinMoverController(this)) {}

// The controller follows the grip onto its bar, since it works with the bar's coordinates and sets
// the bar's cursor.
void TMyToolMover::SetParent(TWinControl* Value)
{
    fMover->SetParent(Value);
    TMyToolTip::SetParent(Value);
}

void TMyToolMover::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TMyToolTip::MouseDown(Button, Shift, X, Y);
    // The grip gets points relative to itself; adding its own position turns them into the bar's
    // coordinates, which the controller converts to screen points.
    fMover->MouseDown(Button, Shift, X + Left(), Y + Top());
}

void TMyToolMover::MouseMove(TShiftState Shift, int X, int Y)
{
    TMyToolTip::MouseMove(Shift, X, Y);
    fMover->MouseMove(Shift, X + Left(), Y + Top());
}

void TMyToolMover::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TMyToolTip::MouseUp(Button, Shift, X, Y);
    fMover->MouseUp(Button, Shift, X + Left(), Y + Top());
}

void TMyToolMover::MouseLeave()
{
    TMyToolTip::MouseLeave();
    fMover->MouseLeave();
}

TMyToolFooter::TMyToolFooter(TComponent* AOwner) : TMyToolTip(AOwner)
{
    SetWidth(15);
}

TMyToolFooter::~TMyToolFooter() = default;

void TMyToolFooter::AddControl(TControl* ctrl)
{
    if (!dynamic_cast<IToolBarControl*>(ctrl))
        return;
    // A control already in the list is not added twice, as the popup would then try to borrow and
    // return it twice.
    if (std::find(fControls.begin(), fControls.end(), ctrl) == fControls.end())
        fControls.push_back(ctrl);
}

void TMyToolFooter::RemoveControl(TControl* ctrl)
{
    std::erase(fControls, ctrl);
}

void TMyToolFooter::Click()
{
    TMyToolTip::Click();
    if (fControls.empty())
        return;
    TActnCustomToolBar* TB = Toolbar();
    const TPoint Origin = TB ? TB->ClientToScreen({Left(), Top() + Height()}) : ClientToScreen({0, Height()});
    // The form keeps its own copy of the list, because a new layout clears the footer's one.
    // Leaving this method frees the form, which by then has given the controls back.
    std::unique_ptr<TMyToolForm> Popup = std::make_unique<TMyToolForm>(this, Origin, fControls);
    Popup->ShowModal();
}

void TMyToolFooter::Paint()
{
    TActnCustomToolBar* TB = Toolbar();
    if (!TB)
        return;
    const TRect R = ClientRect();
    TogStyle* Style = TB->getStyle(State());
    DrawStyle(Style, &Canvas(), R, false);
    DrawStyleGlyph(&Canvas(), CenteredRect(R, 5, 5), Style->FontColor(), 13);
}

// ---------------------------------------------------------------------------
// Overflow popup

namespace {

// Paints the popup's client area through the form.
class TPopupPainter final : public QObject
{
public:
    explicit TPopupPainter(TMyToolForm* Form) : FForm(Form) {}

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Only painting is taken over. True keeps the widget from painting itself afterwards; all
        // other events go on as usual.
        if (Event->type() != QEvent::Paint)
            return false;
        auto* W = static_cast<QWidget*>(Watched);
        RunHandler([&] {
            TCanvas Canvas(W);
            FForm->Paint(Canvas);
            Canvas.Release();
        });
        return true;
    }

private:
    TMyToolForm* FForm;
};

} // namespace

constinit const TClassInfo TMyToolForm::ClassInfo =
    MakeClassInfo<TMyToolForm>("TMyToolForm", &TCustomForm::ClassInfo);

TMyToolForm::TMyToolForm(TComponent* Owner, TPoint iOrigin, const std::vector<TControl*>& ls)
    : TCustomForm(Owner), fOrigin(iOrigin), fList(ls)
{
    SetColor(clWindow);
    SetBorderStyle(bsNone);
    SetKeyPreview(true);
    fPainter = std::make_unique<TPopupPainter>(this);
    ClientWidget()->installEventFilter(fPainter.get());
    // Comes last because it leads to CreateWnd, which needs the origin and the list and moves the
    // controls into the popup at once.
    HandleNeeded();
}

TMyToolForm::~TMyToolForm()
{
    // The lent controls are not the popup's to free.
    GiveBack();
    if (fPainter)
        ClientWidget()->removeEventFilter(fPainter.get());
}

void TMyToolForm::Lend()
{
    // Runs once for the form's life. Should the window be made again, the controls already sit in
    // the popup and their true parent and places could no longer be read.
    if (std::exchange(fLent, true))
        return;
    for (TControl* C : fList)
        fSaveParent = C->Parent();
    auto* Bar = dynamic_cast<TActnToolBarContainer*>(fSaveParent);
    // The bar keeps its look while its controls are away; they come back to
    // the places they left, whatever order the bar gives newcomers.
    fPlaces.clear();
    // All places are noted before the first control moves. If the controls at 4 and 5 were taken
    // one by one, the second would have slipped to 4 by the time it was read.
    for (TControl* C : fList)
        fPlaces.push_back(Bar && C->Parent() == Bar ? Bar->IndexOfButton(C) : -1);
    if (Bar) {
        Bar->HoldLayout();
        fHeldBar = Bar;
        Bar->FreeNotification(this);
    }
    if (fSaveParent)
        fSaveParent->FreeNotification(this);
}

void TMyToolForm::CreateWnd()
{
    TCustomForm::CreateWnd();
    int W = 100;
    // Measured while the controls still sit on the bar, since the button height is asked of their
    // parent. All get the widest width with full captions, at least 100.
    for (TControl* C : fList) {
        auto* Container = dynamic_cast<TActnToolBarContainer*>(C->Parent());
        const int ButtonHeight = Container ? Container->ButtonHeight() : 0;
        auto* TC = dynamic_cast<IToolBarControl*>(C);
        W = std::max(W, TC ? TC->GetControlWidth(ButtonHeight, 1) : C->Width());
    }
    Lend();
    // One pixel is left free on each side for the frame. Three controls 22 high end at Y 67 and
    // give a popup height of 68; a width of 100 gives 102.
    int Y = 1;
    for (TControl* C : fList) {
        const int H = C->Height();
        C->SetParent(this);
        C->SetBounds(1, Y, W, H);
        Y += H;
    }
    int PopupWidth = W + 2;
    int PopupHeight = Y + 1;
    int X = fOrigin.X;
    int Top = fOrigin.Y;
    const TScreen::TArea Area = Screen->WorkArea();
    // Shifts the popup back into the work area: at X 1880 with a width of 102 and a right edge of
    // 1920 it moves to 1818. If it is wider than the area can take, it is cut instead; the height
    // is treated the same way.
    if (X + PopupWidth > Area.Right) {
        if (Area.Right - PopupWidth > 0)
            X = Area.Right - PopupWidth;
        else
            PopupWidth = Area.Right - X;
    }
    if (Top + PopupHeight > Area.Bottom) {
        if (Area.Bottom - PopupHeight > 0)
            Top = Area.Bottom - PopupHeight;
        else
            PopupHeight = Area.Bottom - Top;
    }
    SetBounds(X, Top, PopupWidth, PopupHeight);
}

void TMyToolForm::Paint(TCanvas& Canvas)
{
    const TRect R = ClientRect();
    Canvas.Brush().SetColor(clWindow);
    Canvas.FillRect(R);
    Canvas.Brush().SetColor(clBlack);
    Canvas.FrameRect(R);
}

void TMyToolForm::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    TCustomForm::MouseUp(Button, Shift, X, Y);
    // A click on the popup beside its controls closes it.
    SetModalResult(mrOk);
}

void TMyToolForm::KeyDown(std::uint16_t& Key, TShiftState Shift)
{
    // KeyPreview lets the form see these keys before the focused control does. Zeroing the key
    // marks it as used.
    if (Key == VK_RETURN || Key == VK_ESCAPE) {
        SetModalResult(Key == VK_RETURN ? mrOk : mrCancel);
        Key = 0;
        return;
    }
    TCustomForm::KeyDown(Key, Shift);
}

void TMyToolForm::DoClose(TCloseAction& Action)
{
    // The controls are back on the bar before the inherited close runs. The destructor's later
    // call then finds empty lists.
    GiveBack();
    TCustomForm::DoClose(Action);
}

// Keeps the two lists in step when a control leaves or is freed while the popup is open, so that
// GiveBack does not touch a dead one.
void TMyToolForm::ControlRemoving(TControl* Control)
{
    for (std::size_t I = fList.size(); I-- > 0;) {
        if (fList[I] != Control)
            continue;
        fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(I));
        if (I < fPlaces.size())
            fPlaces.erase(fPlaces.begin() + static_cast<std::ptrdiff_t>(I));
    }
    TCustomForm::ControlRemoving(Control);
}

void TMyToolForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomForm::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    // The bar may be freed while the popup is open. Clearing both pointers keeps GiveBack from
    // using it.
    if (AComponent == fHeldBar)
        fHeldBar = nullptr;
    if (AComponent == fSaveParent)
        fSaveParent = nullptr;
}

void TMyToolForm::GiveBack()
{
    // The members are emptied first: moving a control out calls ControlRemoving, which would
    // otherwise shorten the lists during the loop.
    const std::vector<TControl*> List = std::exchange(fList, {});
    const std::vector<int> Places = std::exchange(fPlaces, {});
    auto* Bar = dynamic_cast<TActnToolBarContainer*>(fSaveParent);
    // In the order of their places, each one's own place is free again.
    std::vector<std::size_t> Order(List.size());
    for (std::size_t I = 0; I < Order.size(); ++I)
        Order[I] = I;
    const auto PlaceOf = [&Places](std::size_t I) { return I < Places.size() ? Places[I] : -1; };
    // Those without a place go last, behind the bar's own order.
    const auto Key = [&](std::size_t I) { return PlaceOf(I) < 0 ? INT_MAX : PlaceOf(I); };
    // Places 5, 3 and -1 are served as 3, 5, -1. Going upwards, all lower places are filled when a
    // control returns, so its old index is right again.
    std::stable_sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) { return Key(A) < Key(B); });
    for (std::size_t I : Order) {
        TControl* C = List[I];
        // The control returns without width, so it does not show in its popup size before the
        // bar's next layout gives it a width.
        C->SetBounds(C->Left(), C->Top(), 0, C->Height());
        if (!fSaveParent)
            continue;
        C->SetParent(fSaveParent);
        if (Bar && PlaceOf(I) >= 0)
            Bar->SetButtonIndex(C, PlaceOf(I));
    }
    // Released after the last control is back, so the bar lays out once, with its list complete.
    if (TActnToolBarContainer* Held = std::exchange(fHeldBar, nullptr))
        Held->ReleaseLayout();
}

// ---------------------------------------------------------------------------

namespace {

void InitializeActnToolBar()
{
    RegisterClasses({&TMyToolEdit::ClassInfo, &TMyToolComboBox::ClassInfo, &TMyToolButton::ClassInfo});
}

void FinalizeActnToolBar() {}

} // namespace

const TUnit UnitActnToolBar = {"actntoolbar", &InitializeActnToolBar, &FinalizeActnToolBar, {&UnitClasses}};
