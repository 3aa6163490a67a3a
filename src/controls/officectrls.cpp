/*
 * Builds and paints themed popup menus whose items can carry a hint as a second text line, or, on
 * separators, as a section title with a clickable box. Hints and section state come from items
 * that implement IActionClientItemExt, and two bits of MenuExtOptions switch the extra lines and
 * titles on. When a popup is about to show, it refreshes its items, hides surplus separators and
 * only then creates, sizes and places its window. In an item, CalcBounds reserves the room and
 * CalcLayout sets the hint and box rectangles, which the drawing and mouse methods then rely on. A
 * click in the box flips the section state while the popup's shadow or the whole popup is hidden.
 */
#include "officectrls.h"

#include "actncolormaps.h"
#include "actnutils.h"
#include "evtsounds.h"
#include "menus.h"

#include <QWidget>

#include <algorithm>

// Each record is linked to the one of its XP base class. constinit makes the compiler reject any
// initialiser that would have to run at startup, so static objects elsewhere can use the records
// in any order.
constinit const TClassInfo TOfficeStylePopupMenu::ClassInfo =
    MakeClassInfo<TOfficeStylePopupMenu>("TOfficeStylePopupMenu", &TXPStylePopupMenu::ClassInfo);
constinit const TClassInfo TOfficeStyleMenuItem::ClassInfo =
    MakeClassInfo<TOfficeStyleMenuItem>("TOfficeStyleMenuItem", &TXPStyleMenuItem::ClassInfo);
constinit const TClassInfo TOfficeStyleMenuButton::ClassInfo =
    MakeClassInfo<TOfficeStyleMenuButton>("TOfficeStyleMenuButton", &TXPStyleMenuButton::ClassInfo);
constinit const TClassInfo TOfficeStyleButton::ClassInfo =
    MakeClassInfo<TOfficeStyleButton>("TOfficeStyleButton", &TXPStyleButton::ClassInfo);
constinit const TClassInfo TOfficeStyleDropDownBtn::ClassInfo =
    MakeClassInfo<TOfficeStyleDropDownBtn>("TOfficeStyleDropDownBtn", &TXPStyleDropDownBtn::ClassInfo);
constinit const TClassInfo TOfficeStyleCustomizePopup::ClassInfo =
    MakeClassInfo<TOfficeStyleCustomizePopup>("TOfficeStyleCustomizePopup", &TXPStyleCustomizePopup::ClassInfo);
constinit const TClassInfo TOfficeStyleToolScrollBtn::ClassInfo =
    MakeClassInfo<TOfficeStyleToolScrollBtn>("TOfficeStyleToolScrollBtn", &TXPStyleToolScrollBtn::ClassInfo);
constinit const TClassInfo TOfficeStyleAddRemoveItem::ClassInfo =
    MakeClassInfo<TOfficeStyleAddRemoveItem>("TOfficeStyleAddRemoveItem", &TXPStyleAddRemoveItem::ClassInfo);

TMenuItemHintProc OnMenuItemHint = nullptr;

// The cast goes sideways from the item to an interface its declared class need not have. It gives
// null for an item without the interface and for a null item, so both read as an empty hint; the
// helpers below fall back in the same way, to 0 or to doing nothing.
std::string GetItemHint(TActionClientItem* Item)
{
    auto* Ext = dynamic_cast<IActionClientItemExt*>(Item);
    return Ext ? Ext->GetExtHint() : std::string();
}

int GetItemExtState(TActionClientItem* Item)
{
    auto* Ext = dynamic_cast<IActionClientItemExt*>(Item);
    return Ext ? Ext->GetExtState() : 0;
}

void SetItemExtState(TActionClientItem* Item, std::uint8_t Value)
{
    if (auto* Ext = dynamic_cast<IActionClientItemExt*>(Item))
        Ext->SetExtState(Value);
}

void GetItemExtItems(TActionClientItem* Item, std::vector<TActionClientItem*>& Items)
{
    if (auto* Ext = dynamic_cast<IActionClientItemExt*>(Item))
        Ext->GetExtItems(Items);
}

void ItemExtContextPopup(int X, int Y, TActionClientItem* Item)
{
    if (auto* Ext = dynamic_cast<IActionClientItemExt*>(Item))
        Ext->ExtContextPopup(X, Y);
}

// An item without a hint still reaches the listener, with an empty text, so the previous hint can
// be replaced.
void NotifyItemHint(TActionClientItem* Item)
{
    if (OnMenuItemHint)
        OnMenuItemHint(GetItemHint(Item));
}

// Popup

namespace {

// A separator that only separates: no hint makes it a section header.
bool IsPlainSeparator(TActionClientItem* Item) { return Item->Separator() && GetItemHint(Item).empty(); }

// An item whose control has not been created counts as not shown, even when the item itself is
// visible.
bool Shown(TActionClientItem* Item)
{
    return Item->Visible() && Item->Control() && Item->Control()->Visible();
}

void HideEntry(TActionClientItem* Item)
{
    // The control goes, not the item: the next showing decides again.
    if (Item->Control())
        Item->Control()->SetVisible(false);
}

} // namespace

// ActionClient must not be null here; VisibleChanging checks that before it calls. In design mode
// only the two ends are trimmed.
void TOfficeStylePopupMenu::HideRedundantSeparators()
{
    TActionClients* Clients = ActionClient();
    const int N = Clients->Count();
    // Looks at the first shown entry from each end and hides it if it is a plain separator, so one
    // call removes at most one per end. With an entry followed by two separators, the first call
    // hides the last, and the call at the end hides the other.
    auto HideEnds = [&] {
        for (int I = 0; I < N; ++I)
            if (Shown(Clients->ActionClients(I))) {
                if (IsPlainSeparator(Clients->ActionClients(I)))
                    HideEntry(Clients->ActionClients(I));
                break;
            }
        for (int I = N - 1; I >= 0; --I)
            if (Shown(Clients->ActionClients(I))) {
                if (IsPlainSeparator(Clients->ActionClients(I)))
                    HideEntry(Clients->ActionClients(I));
                break;
            }
    };
    HideEnds();
    if (DesignMode())
        return;
    // From the foot up, a separator waits for an entry above it; a second
    // one meeting it, or none above it, goes.
    // Entries above the one looked at do not change before it is reached:
    // the first one shown is known from the start.
    int FirstShown = 0;
    // If nothing is shown this stops at N, and the loop below then hides the control of every
    // plain separator.
    while (FirstShown < N && !Shown(Clients->ActionClients(FirstShown)))
        ++FirstShown;
    TActionClientItem* Pending = nullptr;
    for (int I = N - 1; I >= 0; --I) {
        TActionClientItem* Item = Clients->ActionClients(I);
        if (!IsPlainSeparator(Item)) {
            // Only a shown entry clears Pending. Two separators with just a hidden entry between
            // them therefore still count as meeting.
            if (Shown(Item))
                Pending = nullptr;
            continue;
        }
        // Of two that meet, the lower stays. For entry, separator, separator, entry at 0 to 3,
        // index 2 becomes Pending, index 1 is hidden, and index 0 clears Pending.
        if (I <= FirstShown || Pending || !Shown(Item))
            HideEntry(Item);
        else
            Pending = Item;
    }
    // Entries hidden above may leave a separator at the foot.
    HideEnds();
}

void TOfficeStylePopupMenu::VisibleChanging()
{
    TXPStylePopupMenu::VisibleChanging();
    TActionClients* Clients = ActionClient();
    if (!Clients)
        return;
    // The refresh has to precede the separator pass, which judges by what is visible at that
    // moment.
    if (!DesignMode())
        for (int I = 0; I < Clients->Count(); ++I)
            Clients->ActionClients(I)->UpdateFromAction();
    HideRedundantSeparators();
    CreatePopupWindow();
    SetupSize();
    // A parent control of another type is passed on as null by the cast.
    PositionPopup(ParentMenu(), dynamic_cast<TCustomActionControl*>(ParentControl()));
    ActivateUnderParent();
    if (!DesignMode() && RootMenu())
        PlayMenuPopupSound();
}

void TOfficeStylePopupMenu::SuspendShadow() { HideShadow(); }

void TOfficeStylePopupMenu::ResumeShadow()
{
    // The popup may have been closed since the shadow was suspended; a shadow must not come back
    // without it.
    if (Visible())
        ShowShadow();
}

// Hides the Qt widget directly instead of going through SetVisible, because ResumePopup reads
// Visible() to decide whether the popup should return.
void TOfficeStylePopupMenu::SuspendPopup()
{
    HideShadow();
    Widget()->hide();
}

void TOfficeStylePopupMenu::ResumePopup()
{
    if (!Visible())
        return;
    Widget()->show();
    ShowShadow();
}

// Menu item

namespace {

// The section box: its width and its distance from the end of the row.
constexpr int PopBoxWidth = 12;
constexpr int PopBoxGap = 6;
// The room after the hint line.
constexpr int HintGap = 16;
// The glyph kind of the section box.
constexpr std::uint8_t PopBoxGlyph = 2;

// The options are independent bits: 1 gives hint lines, 2 gives section headers, 3 gives both.
bool HintLines() { return (MenuExtOptions & 1) != 0; }
bool SectionHeaders() { return (MenuExtOptions & 2) != 0; }

// Text metrics outside painting, in the control's font.
struct TMeasure
{
    explicit TMeasure(TControl& Control) { Bitmap.Canvas().Font().Assign(&Control.Font()); }
    TCanvas& Canvas() { return Bitmap.Canvas(); }
    TBitmap Bitmap;
};

} // namespace

TOfficeStyleMenuItem::TOfficeStyleMenuItem(TComponent* AOwner) : TXPStyleMenuItem(AOwner) {}

TOfficeStyleMenuItem::~TOfficeStyleMenuItem() = default;

// Excludes separators, while HasSectionHeader demands one, so an item never has both a hint line
// and a section title.
bool TOfficeStyleMenuItem::HasHintLine() const
{
    return HintLines() && !Separator() && !GetItemHint(ActionClient()).empty();
}

bool TOfficeStyleMenuItem::HasSectionHeader() const
{
    return SectionHeaders() && Separator() && !GetItemHint(ActionClient()).empty();
}

// Widest of the title and the texts of the section's entries, so the header is at least as wide as
// what it stands for. Captions are measured without their hotkey mark, and the entries' hints
// count only while hint lines are on.
int TOfficeStyleMenuItem::SectionWidth(TCanvas& C) const
{
    int Widest = C.TextWidth(GetItemHint(ActionClient()));
    std::vector<TActionClientItem*> Entries;
    GetItemExtItems(ActionClient(), Entries);
    for (TActionClientItem* Entry : Entries) {
        if (!Entry)
            continue;
        Widest = std::max(Widest, C.TextWidth(StripHotkey(Entry->Caption())));
        if (HintLines())
            Widest = std::max(Widest, C.TextWidth(GetItemHint(Entry)));
    }
    return Widest;
}

void TOfficeStyleMenuItem::CalcBounds()
{
    TXPStyleMenuItem::CalcBounds();
    // Bounds are computed outside painting, so the text is measured on a bitmap's canvas that has
    // been given this control's font.
    TMeasure M(*this);
    if (HasSectionHeader()) {
        TRect R = TextBounds();
        R.Offset(-22, 0);
        SetTextBounds(R);
        // Room for the title and the box after it.
        const int W = std::max(Width(), 2 + SectionWidth(M.Canvas()) + PopBoxWidth + 2 * PopBoxGap);
        // The qualified call goes straight to TGraphicControl and skips any override of SetBounds
        // in the classes between. For a section width of 100 the row is at least 2 + 100 + 12 + 12
        // = 126 wide.
        TGraphicControl::SetBounds(Left(), Top(), W, MenuRowHeight(M.Canvas(), Font()));
        return;
    }
    if (!HasHintLine())
        return;
    const std::string Hint = GetItemHint(ActionClient());
    const TSize Extent = M.Canvas().TextExtent(Hint);
    TRect R = TextBounds();
    if (Extent.cx > R.Width()) {
        R.Right = R.Left + Extent.cx;
        SetTextBounds(R);
    }
    // With text bounds 24, 3, 104, 19 and a hint of 120 by 13, Right grows to 144 and this
    // rectangle becomes 30, 22, 150, 35 after the offset. The row is then at least 166 wide and 13
    // higher.
    fHintRect = {R.Left, R.Bottom, R.Right, R.Bottom + Extent.cy};
    fHintRect.Offset(6, 3);
    // The row is as wide as its hint line, with the room a caption keeps
    // after it.
    const int W = std::max(Width(), fHintRect.Right + HintGap);
    TGraphicControl::SetBounds(Left(), Top(), W, Height() + Extent.cy);
}

void TOfficeStyleMenuItem::CalcLayout()
{
    TXPStyleMenuItem::CalcLayout();
    if (!ActionClient())
        return;
    TMeasure M(*this);
    TRect R = TextBounds();
    if (Separator()) {
        if (!HasSectionHeader())
            return;
        R.Right = R.Left + SectionWidth(M.Canvas());
        SetTextBounds(R);
        // The box keeps its gap from the end of the row, which is the left side when reading right
        // to left. In a row 150 wide it spans 132 to 144, or 6 to 18 when mirrored.
        const int Right = UseRightToLeftReading() ? PopBoxGap + PopBoxWidth : Width() - PopBoxGap;
        fPopRect = {Right - PopBoxWidth, 1, Right, Height() + 1 - 2};
        return;
    }
    if (!HasHintLine())
        return;
    const TSize Extent = M.Canvas().TextExtent(GetItemHint(ActionClient()));
    if (Extent.cx > R.Width())
        R.Right = R.Left + Extent.cx;
    // The caption keeps the upper row, the hint line takes the lower one.
    R.Bottom = std::max(R.Top, Height() - Extent.cy);
    SetTextBounds(R);
    // Replaces the rectangle from CalcBounds, now that the final height is known. At height 40
    // with a hint 13 high, the caption ends at 27 and the hint runs from 27 to 40.
    fHintRect = UseRightToLeftReading() ? TRect{0, R.Bottom, Width() - 37, R.Bottom + Extent.cy}
                                        : TRect{R.Left + 6, R.Bottom, R.Right + 6, R.Bottom + Extent.cy};
}

void TOfficeStyleMenuItem::DrawBackground(TRect& PaintRect) { TXPStyleMenuItem::DrawBackground(PaintRect); }

// Shared by the normal, selected and disabled states, which differ only in the style passed in.
// Rect belongs to the caller and is changed here.
void TOfficeStyleMenuItem::DrawCaption(TRect& Rect, unsigned Flags, std::string_view Text, TMenuStyle Style)
{
    TogStyle* S = GetColorMapMenuStyle(ColorMap(), Style);
    TCanvas& C = Canvas();
    TFont& Font = C.Font();
    const TFontStyles SavedStyle = Font.Style();
    const TColor SavedColor = Font.Color();
    Font.SetStyle(S->FontStyles());
    Font.SetColor(S->FontColor());
    C.Brush().SetStyle(bsClear);
    // Placed as the XP item places it; right to left, before the icon bar
    // and the room of the check.
    if (UseRightToLeftReading()) {
        Rect.Left = 0;
        Rect.Right = Width() - 31;
        Flags |= DT_RIGHT;
        if (ActionBar() && !ActionBar()->PersistentHotKeys())
            Flags |= DT_HIDEPREFIX;
    } else {
        Rect.Left += 6;
    }
    C.DrawText(Text, Rect, Flags);
    if (ShowShortCut() && ActionClient() && !ShortCutBounds().IsEmpty()) {
        TRect ShortCut = ShortCutBounds();
        // Flags of 0 mean left-aligned, the mirrored place for the shortcut. Otherwise DT_CENTER
        // must be removed, since it would conflict with DT_RIGHT.
        const unsigned ShortCutFlags = UseRightToLeftReading() ? 0u : (Flags & ~DT_CENTER) | DT_RIGHT;
        C.DrawText(ShortCutToText(ActionClient()->ShortCut()), ShortCut, ShortCutFlags);
    }
    // Restored before the hint is drawn, because a style without a font name or size keeps the
    // canvas's own, and the caption's style must not carry over into later painting.
    Font.SetStyle(SavedStyle);
    Font.SetColor(SavedColor);
    if (!HasHintLine())
        return;
    const unsigned HintFlags = DT_NOCLIP | DT_SINGLELINE | (UseRightToLeftReading() ? DT_RIGHT | DT_RTLREADING : 0u);
    DrawStyleText(GetColorMapMenuStyle(ColorMap(), Selected() ? msHintSelected : msHint), &C, fHintRect,
                  GetItemHint(ActionClient()), HintFlags);
}

void TOfficeStyleMenuItem::DrawText(TRect& Rect, unsigned& Flags, std::string_view Text)
{
    // Disabled wins over selected: such an item keeps the disabled style even under the selection.
    if (!Enabled()) {
        DrawShadowedText(Rect, Flags, Text, clDefault, clDefault);
        return;
    }
    DrawCaption(Rect, Flags, Text, Selected() ? msItemSelected : msItem);
}

void TOfficeStyleMenuItem::DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor, TColor)
{
    // The theme's disabled style, without a shadow.
    DrawCaption(Rect, Flags, Text, msItemDisabled);
}

void TOfficeStyleMenuItem::DrawSeparator()
{
    if (!HasSectionHeader()) {
        TXPStyleMenuItem::DrawSeparator();
        return;
    }
    TCanvas& C = Canvas();
    TogStyle* Normal = GetColorMapMenuStyle(ColorMap(), msSeparator);
    TRect R{0, 0, Width(), Height()};
    // After this shift the line at R.Bottom - 2 falls on the last row of the control: at height
    // 20, R ends at 21 and the line is drawn at 19.
    R.Offset(0, 1);
    DrawStyleBackground(Normal, &C, R, false);
    TRect Title = R;
    if (UseRightToLeftReading())
        Title.Right -= 2;
    else
        Title.Left += 2;
    const unsigned Flags = DT_NOCLIP | DT_SINGLELINE | DT_VCENTER |
                           (UseRightToLeftReading() ? DT_RIGHT | DT_RTLREADING : 0u);
    DrawStyleText(Normal, &C, Title, GetItemHint(ActionClient()), Flags);
    TogStyle* Box = fPopState == dsOver || fPopState == dsFocused
                        ? GetColorMapMenuStyle(ColorMap(), msSeparatorHot)
                        : Normal;
    DrawStyleGlyphButton(&C, fPopRect, Box, false, PopBoxGlyph);
    C.Pen().SetColor(ColorMap()->DisabledFontColor());
    C.MoveTo(R.Left, R.Bottom - 2);
    C.LineTo(R.Right, R.Bottom - 2);
}

void TOfficeStyleMenuItem::SelectionPainted()
{
    // Separators are left out, so a section title is not reported as an item's hint.
    if (!Separator())
        NotifyItemHint(ActionClient());
}

void TOfficeStyleMenuItem::SetPopState(TDrawState Value)
{
    // Mouse moves arrive in quick succession; repainting only on a change avoids needless redraws.
    if (fPopState == Value)
        return;
    fPopState = Value;
    Invalidate();
}

void TOfficeStyleMenuItem::MouseMove(TShiftState Shift, int X, int Y)
{
    TXPStyleMenuItem::MouseMove(Shift, X, Y);
    SetPopState(fPopRect.Contains({X, Y}) ? dsOver : dsNone);
}

void TOfficeStyleMenuItem::MouseLeave()
{
    TXPStyleMenuItem::MouseLeave();
    // The box starts at row 1, so the point -1, -1 lies outside it and the state falls back to
    // dsNone.
    SetPopState(fPopRect.Contains({-1, -1}) ? dsOver : dsNone);
}

void TOfficeStyleMenuItem::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // A right click goes to the item's own context popup in screen coordinates and skips both the
    // base class and the section toggle.
    if (Button == mbRight) {
        const TPoint At = ClientToScreen({X, Y});
        ItemExtContextPopup(At.X, At.Y, ActionClient());
        return;
    }
    TXPStyleMenuItem::MouseUp(Button, Shift, X, Y);
    if (fPopRect.Contains({X, Y}))
        ToggleSection();
}

void TOfficeStyleMenuItem::ToggleSection()
{
    TActionClientItem* Item = ActionClient();
    if (!Item)
        return;
    auto* Popup = dynamic_cast<TOfficeStylePopupMenu*>(ActionBar());
    // Flips bit 0 and keeps the other low bits: 4 becomes 5, and 5 becomes 4.
    const auto State = static_cast<std::uint8_t>(GetItemExtState(Item) ^ 1);
    // Setting the bit hides only the shadow during the change, while clearing it hides the whole
    // popup. In both cases the state is written between suspend and resume; if the bar is not a
    // TOfficeStylePopupMenu, it is just written.
    if (State & 1) {
        if (Popup)
            Popup->SuspendShadow();
        SetItemExtState(Item, State);
        if (Popup)
            Popup->ResumeShadow();
        return;
    }
    if (Popup)
        Popup->SuspendPopup();
    SetItemExtState(Item, State);
    if (Popup)
        Popup->ResumePopup();
}

// Menu button

void TOfficeStyleMenuButton::CalcBounds() { TCustomActionButton::CalcBounds(); }
