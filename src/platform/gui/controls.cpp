// Controls: stored colours, cursors and fonts, key names, TControl and the events of its widget.

#include "controls.h"

#include "clientedge.h"
#include "controls_p.h"
#include "dragdrop.h"
#include "forms.h"
#include "menus.h"

#include "imglist.h"
#include "storedforms.h"
#include "ustring.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Name of the dynamic property that ties a Qt widget back to its control. SetWidget writes the
// TControl address there as a quintptr and FindControlOf casts it back, so both must keep the same
// type and name.
constexpr const char* ControlProperty = "moniteurControl";

// Pairs a colour identifier as it is spelt in stored data with its value. The table goes to
// ReadNamedInteger, which needs just the fields Name and Value.
struct TColorName
{
    const char* Name;
    TColor Value;
};
constexpr TColorName ColorNames[] = {
    {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen}, {"clOlive", clOlive},
    {"clNavy", clNavy}, {"clPurple", clPurple}, {"clTeal", clTeal}, {"clGray", clGray},
    {"clSilver", clSilver}, {"clRed", clRed}, {"clLime", clLime}, {"clYellow", clYellow},
    {"clBlue", clBlue}, {"clFuchsia", clFuchsia}, {"clAqua", clAqua}, {"clWhite", clWhite},
    {"clLtGray", clLtGray}, {"clDkGray", clDkGray}, {"clMoneyGreen", clMoneyGreen}, {"clSkyBlue", clSkyBlue},
    {"clCream", clCream}, {"clMedGray", clMedGray}, {"clNone", clNone}, {"clDefault", clDefault},
    {"clScrollBar", clScrollBar}, {"clBackground", clBackground}, {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption}, {"clMenu", clMenu}, {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame}, {"clMenuText", clMenuText}, {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText}, {"clActiveBorder", clActiveBorder}, {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace}, {"clHighlight", clHighlight}, {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow}, {"clGrayText", clGrayText}, {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText}, {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow}, {"cl3DLight", cl3DLight}, {"clInfoText", clInfoText}, {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight}, {"clMenuHighlight", clMenuHighlight}, {"clMenuBar", clMenuBar},
};

// Same shape as TColorName on purpose: ReadNamedInteger is a template that reads Name and Value
// from whichever table it is given.
struct TCursorName
{
    const char* Name;
    int Value;
};
constexpr TCursorName CursorNames[] = {
    {"crDefault", crDefault}, {"crNone", crNone}, {"crArrow", crArrow}, {"crCross", crCross},
    {"crIBeam", crIBeam}, {"crSizeNESW", crSizeNESW}, {"crSizeNS", crSizeNS}, {"crSizeNWSE", crSizeNWSE},
    {"crSizeWE", crSizeWE}, {"crUpArrow", crUpArrow}, {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
    {"crNoDrop", crNoDrop}, {"crHSplit", crHSplit}, {"crVSplit", crVSplit}, {"crMultiDrag", crMultiDrag},
    {"crSQLWait", crSQLWait}, {"crNo", crNo}, {"crAppStart", crAppStart}, {"crHelp", crHelp},
    {"crHandPoint", crHandPoint}, {"crSizeAll", crSizeAll},
};

// Colours and cursors are stored by name or by number.
template <class Table>
std::int64_t ReadNamedInteger(TReader& Reader, const Table& Names)
{
    // A value that is not an identifier is read as a plain number, with no check that it appears
    // in the table. Custom colours and cursor numbers without a name therefore load too.
    if (Reader.NextValue() != vaIdent)
        return Reader.ReadInt64();
    const std::string Ident = Reader.ReadIdent();
    // A linear search, ignoring case, in which the first match wins: "clred" finds the entry
    // "clRed" and returns clRed.
    for (const auto& N : Names)
        if (SameText(N.Name, Ident))
            return N.Value;
    // An unknown name is an error and not a default, so a misspelt colour or cursor stops the read
    // here.
    throw EReadError("Invalid property value");
}

// The font's stored properties, written through to the control's font.
class TStoredFont final : public TPersistent
{
public:
    // Defined below, outside the anonymous namespace's block, because it needs StoredFontProps,
    // which in turn needs this class to be complete.
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Font is borrowed, not copied or owned: each getter and setter forwards to it, so it must
    // outlive this object. TControl meets this by holding both.
    explicit TStoredFont(TFont* Font) : FFont(Font) {}
    std::string Name() const { return FFont->Name(); }
    void SetName(std::string_view V) { FFont->SetName(V); }
    int Height() const { return FFont->Height(); }
    void SetHeight(int V) { FFont->SetHeight(V); }
    int Size() const { return FFont->Size(); }
    void SetSize(int V) { FFont->SetSize(V); }
    TFontStyles Style() const { return FFont->Style(); }
    void SetStyle(TFontStyles V) { FFont->SetStyle(V); }
    // Character sets are the platform's business here.
    int Charset() const { return 1; }
    // The setter accepts and drops the value, so data that carries a Charset still loads while the
    // getter goes on answering 1.
    void SetCharset(int) {}

    void DefineProperties(TFiler& Filer) override
    {
        // Color is not in StoredFontProps because it may be an identifier or a number, which
        // ReadNamedInteger sorts out. There is a reader but no writer.
        Filer.DefineProperty("Color", [this](TReader& R) { FFont->SetColor(static_cast<TColor>(ReadNamedInteger(R, ColorNames))); },
                             nullptr, false);
    }

private:
    TFont* FFont;
};

// MakeEnumType receives names without values, so a name's position is what links it to its enum
// value. Reordering this array would change which style a stored name sets.
constexpr const char* FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TTypeInfo FontStyleType = MakeEnumType("TFontStyle", FontStyleNames);
constexpr TTypeInfo FontStylesType = MakeSetType("TFontStyles", FontStyleType);
constexpr TPropInfo StoredFontProps[] = {
    Property<&TStoredFont::Charset, &TStoredFont::SetCharset>("Charset", TypeInfoInteger),
    Property<&TStoredFont::Height, &TStoredFont::SetHeight>("Height", TypeInfoInteger),
    Property<&TStoredFont::Name, &TStoredFont::SetName>("Name", TypeInfoString),
    Property<&TStoredFont::Size, &TStoredFont::SetSize>("Size", TypeInfoInteger),
    Property<&TStoredFont::Style, &TStoredFont::SetStyle>("Style", FontStylesType),
};

} // namespace

// The class is registered as "TFont", the name used in stored data, not under its C++ name.
// constinit forces initialisation at compile time, so other static tables can point to it whatever
// the order of start-up.
constinit const TClassInfo TStoredFont::ClassInfo =
    MakeClassInfo<TStoredFont>("TFont", &TPersistent::ClassInfo, StoredFontProps);

// Gives other code a stored font while the class itself stays private to the anonymous namespace.
// The caller owns the result and must keep Font alive as long as it.
std::unique_ptr<TPersistent> NewStoredFont(TFont* Font)
{
    return std::make_unique<TStoredFont>(Font);
}
// Draws one list image into an off-screen picture and wraps that as an icon. A null list or an
// index outside 0 to Count() - 1 gives an empty icon, so callers may pass -1 for "no image".
QIcon QtIconOf(TCustomImageList* List, int Index)
{
    if (!List || Index < 0 || Index >= List->Count())
        return {};
    QImage Image(List->Width(), List->Height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Without this fill, the parts the list image leaves
    // unpainted would show garbage instead of being transparent.
    Image.fill(Qt::transparent);
    TCanvas Canvas(&Image);
    List->Draw(Canvas, 0, 0, Index);
    // The canvas is taken off the image before the image is converted, so nothing is still drawing
    // on it when its pixels are read.
    Canvas.SetDevice(nullptr);
    return QIcon(QPixmap::fromImage(Image));
}

QColor QtColorOf(TColor Color)
{
    // The colour goes through ColorToRGB first, since the component getters need a real RGB value
    // and a TColor may be a system colour such as clWindow.
    const TColor C = ColorToRGB(Color);
    return QColor(GetRValue(C), GetGValue(C), GetBValue(C));
}

// ---------------------------------------------------------------- keys

TShiftState ShiftStateOf(unsigned QtModifiers, unsigned QtButtons)
{
    TShiftState S;
    if (QtModifiers & Qt::ShiftModifier) S.Include(ssShift);
    if (QtModifiers & Qt::ControlModifier) S.Include(ssCtrl);
    if (QtModifiers & Qt::AltModifier) S.Include(ssAlt);
    if (QtButtons & Qt::LeftButton) S.Include(ssLeft);
    if (QtButtons & Qt::RightButton) S.Include(ssRight);
    if (QtButtons & Qt::MiddleButton) S.Include(ssMiddle);
    return S;
}

// Translates a Qt key to a virtual key code, or 0 if there is none. Letters, digits and F1 to F12
// are runs in both numberings, so an offset is enough: Qt::Key_C is 2 past Key_A and gives 'A' + 2
// = 'C'.
std::uint16_t VirtualKeyOf(int QtKey)
{
    if (QtKey >= Qt::Key_A && QtKey <= Qt::Key_Z)
        return static_cast<std::uint16_t>('A' + (QtKey - Qt::Key_A));
    if (QtKey >= Qt::Key_0 && QtKey <= Qt::Key_9)
        return static_cast<std::uint16_t>('0' + (QtKey - Qt::Key_0));
    if (QtKey >= Qt::Key_F1 && QtKey <= Qt::Key_F12)
        return static_cast<std::uint16_t>(VK_F1 + (QtKey - Qt::Key_F1));
    switch (QtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as Key_Backtab. Both become VK_TAB, and the direction has to be read
    // from the shift state.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_Less: case Qt::Key_Greater: case Qt::Key_Bar: return VK_OEM_102;
    default: return 0;
    }
}

std::uint16_t VirtualKeyOf(int QtKey, unsigned NativeScanCode)
{
    // A letter or digit found from the character is final. The scan code is consulted just for
    // other keys, so a layout that puts a letter on one of these positions keeps its letter.
    const std::uint16_t Key = VirtualKeyOf(QtKey);
    if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z'))
        return Key;
    // The digit row is recognised by position when the layout types something else there. If the
    // key gives '&' and the scan code is 10, the result is '1'; scan code 12 gives '3'.
    if (NativeScanCode >= 10 && NativeScanCode <= 18)
        return static_cast<std::uint16_t>('1' + (NativeScanCode - 10));
    // Zero sits after nine on the keyboard but before one in the codes, so it can't join the range
    // above.
    if (NativeScanCode == 19)
        return '0';
    return Key;
}

// Packs a key and its modifiers into one number: the key in the low bits, one flag for each of
// Shift, Ctrl and Alt. Mouse buttons in Shift are ignored. ShortCutToText takes the number apart
// again.
TShortCut ShortCut(std::uint16_t Key, TShiftState Shift)
{
    TShortCut S = Key;
    if (Shift.Contains(ssShift)) S |= scShift;
    if (Shift.Contains(ssCtrl)) S |= scCtrl;
    if (Shift.Contains(ssAlt)) S |= scAlt;
    return S;
}

namespace {

struct TKeyName
{
    std::uint16_t Key;
    const char* Name;
};
// Names for keys that are neither a character nor a function key. ShortCutToText writes them and
// TextToShortCut recognises them through KeyName, so a changed name also changes which texts can
// be read back.
constexpr TKeyName KeyNames[] = {
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"}, {VK_ESCAPE, "Esc"}, {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"}, {VK_END, "End"}, {VK_HOME, "Home"}, {VK_LEFT, "Left"},
    {VK_UP, "Up"}, {VK_RIGHT, "Right"}, {VK_DOWN, "Down"}, {VK_INSERT, "Ins"}, {VK_DELETE, "Del"},
};

// Returns the display name of a key, or an empty string when it has none; both callers use the
// empty result as "not usable in a shortcut". VK_F1 + 4 gives "F5".
std::string KeyName(std::uint16_t Key)
{
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9'))
        return std::string(1, static_cast<char>(Key));
    if (Key >= VK_F1 && Key <= VK_F12)
        return "F" + std::to_string(Key - VK_F1 + 1);
    for (const auto& K : KeyNames)
        if (K.Key == Key)
            return K.Name;
    return {};
}

} // namespace

std::string ShortCutToText(TShortCut Value)
{
    // The mask cuts off the modifier flags so that only the key code reaches KeyName.
    const std::string Name = KeyName(Value & 0x0FFF);
    // Without a key name there is no text at all, so a value that holds modifiers alone doesn't
    // show as a dangling "Ctrl+".
    if (Name.empty())
        return {};
    std::string Text;
    if (Value & scShift) Text += "Shift+";
    if (Value & scCtrl) Text += "Ctrl+";
    if (Value & scAlt) Text += "Alt+";
    return Text + Name;
}

// Reverse of ShortCutToText, ignoring case and accepting the modifiers in any order.
// "ctrl+Shift+F5" sheds "ctrl", then "Shift", and looks up "F5". An empty text, an unknown
// modifier or an unknown key gives 0, meaning no shortcut.
TShortCut TextToShortCut(std::string_view Text)
{
    TShortCut Mods = 0;
    for (;;) {
        const auto Plus = Text.find('+');
        // A plus at the very end is not taken as a separator, so what is left there is looked up
        // as the key itself.
        if (Plus == std::string_view::npos || Plus + 1 == Text.size())
            break;
        const std::string_view Mod = Text.substr(0, Plus);
        if (SameText(Mod, "Shift")) Mods |= scShift;
        else if (SameText(Mod, "Ctrl")) Mods |= scCtrl;
        else if (SameText(Mod, "Alt")) Mods |= scAlt;
        else return 0;
        Text.remove_prefix(Plus + 1);
    }
    // Tries the codes through KeyName instead of keeping a second table, so reading and writing
    // can't drift apart. Codes without a name must be skipped, or an empty text would match the
    // first of them.
    for (std::uint16_t Key = 1; Key < 0x100; ++Key) {
        const std::string Name = KeyName(Key);
        if (!Name.empty() && SameText(Name, Text))
            return static_cast<TShortCut>(Key | Mods);
    }
    return 0;
}

// Answers for the two scroll bar sizes alone; any other index gives 0. It asks the application's
// style, so a QApplication must exist.
int GetSystemMetrics(int Index)
{
    if (Index != SM_CXVSCROLL && Index != SM_CYHSCROLL)
        return 0;
    // Both bars share the style's one extent.
    return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// Gives null when the handle's target is not a TWinControl; callers must test for it.
TWinControl* FindWinControl(HWND Handle)
{
    return dynamic_cast<TWinControl*>(WindowTarget(Handle));
}

TPoint GetCursorPos()
{
    const QPoint P = QCursor::pos();
    return {P.x(), P.y()};
}

// Raises the top-level window that holds the control, not the control itself. True means the
// request was made: the window system may still decline to give the window the focus.
bool SetForegroundWindow(HWND Handle)
{
    TWinControl* C = FindWinControl(Handle);
    if (!C || !C->Widget())
        return false;
    QWidget* Window = C->Widget()->window();
    Window->raise();
    Window->activateWindow();
    return true;
}

// Climbs from an object through its Qt parents to the nearest one that carries a control's
// address. An inner widget, such as a viewport, thus resolves to the control around it. Null in,
// or no marked ancestor, gives null.
TControl* FindControlOf(const QObject* W)
{
    for (; W; W = W->parent()) {
        const QVariant V = W->property(ControlProperty);
        if (V.isValid())
            return reinterpret_cast<TControl*>(V.value<quintptr>());
    }
    return nullptr;
}

// ---------------------------------------------------------------- TControl

namespace {

// Goes through SetColor, so a colour read from stored data also ends the following of the parent's
// colour if it differs from the current one.
void ReadColorProp(TControl* C, TReader& R)
{
    C->SetColor(static_cast<TColor>(ReadNamedInteger(R, ColorNames)));
}

constexpr TTypeInfo PopupMenuType = MakeClassType("TPopupMenu", &TPopupMenu::ClassInfo);
constexpr TTypeInfo StoredFontType = MakeClassType("TFont", &TStoredFont::ClassInfo);

constexpr const char* BiDiModeNames[] = {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign",
                                         "bdRightToLeftReadingOnly"};
constexpr TTypeInfo TypeInfoBiDiMode = MakeEnumType("TBiDiMode", BiDiModeNames);
constexpr const char* DragModeNames[] = {"dmManual", "dmAutomatic"};
constexpr TTypeInfo TypeInfoDragMode = MakeEnumType("TDragMode", DragModeNames);
constexpr TTypeInfo TypeInfoStartDragEvent = MakeMethodType("TStartDragEvent");
constexpr TTypeInfo TypeInfoDragOverEvent = MakeMethodType("TDragOverEvent");
constexpr TTypeInfo TypeInfoDragDropEvent = MakeMethodType("TDragDropEvent");
constexpr TTypeInfo TypeInfoEndDragEvent = MakeMethodType("TEndDragEvent");

// A mode, font or hint switch taken from the parent goes with the parent,
// not with the control.
bool BiDiModeStored(const TObject* O)
{
    return !static_cast<const TControl*>(O)->ParentBiDiMode();
}
bool FontStored(const TObject* O)
{
    return !static_cast<const TControl*>(O)->ParentFont();
}
bool ShowHintStored(const TObject* O)
{
    return !static_cast<const TControl*>(O)->ParentShowHint();
}

// The published properties and events of each control. Font has no setter because StoredFont hands
// out an object that writes into FFont. Color, Cursor and DragCursor are missing here because they
// accept names as well as numbers; DefineProperties reads them.
constexpr TPropInfo ControlProps[] = {
    Property<&TControl::Left, &TControl::SetLeft>("Left", TypeInfoInteger),
    Property<&TControl::Top, &TControl::SetTop>("Top", TypeInfoInteger),
    Property<&TControl::Width, &TControl::SetWidth>("Width", TypeInfoInteger),
    Property<&TControl::Height, &TControl::SetHeight>("Height", TypeInfoInteger),
    Property<&TControl::Align, &TControl::SetAlign>("Align", TypeInfoAlign).WithDefault(alNone),
    Property<&TControl::Anchors, &TControl::SetAnchors>("Anchors", TypeInfoAnchors),
    Property<&TControl::Caption, &TControl::SetCaption>("Caption", TypeInfoString),
    Property<&TControl::Text, &TControl::SetText>("Text", TypeInfoString),
    Property<&TControl::Enabled, &TControl::SetEnabled>("Enabled", TypeInfoBoolean).WithDefault(1),
    Property<&TControl::StoredFont, nullptr>("Font", StoredFontType).StoredBy(&FontStored),
    Property<&TControl::Hint, &TControl::SetHint>("Hint", TypeInfoString),
    Property<&TControl::PopupMenu, &TControl::SetPopupMenu>("PopupMenu", PopupMenuType),
    Property<&TControl::ShowHint, &TControl::SetShowHint>("ShowHint", TypeInfoBoolean)
        .WithDefault(0)
        .StoredBy(&ShowHintStored),
    Property<&TControl::Visible, &TControl::SetVisible>("Visible", TypeInfoBoolean).WithDefault(1),
    Property<&TControl::ClientWidth, &TControl::SetClientWidth>("ClientWidth", TypeInfoInteger),
    Property<&TControl::ClientHeight, &TControl::SetClientHeight>("ClientHeight", TypeInfoInteger),
    Property<&TControl::BiDiMode, &TControl::SetBiDiMode>("BiDiMode", TypeInfoBiDiMode).StoredBy(&BiDiModeStored),
    Property<&TControl::ParentBiDiMode, &TControl::SetParentBiDiMode>("ParentBiDiMode", TypeInfoBoolean).WithDefault(1),
    Property<&TControl::DragMode, &TControl::SetDragMode>("DragMode", TypeInfoDragMode).WithDefault(dmManual),
    EventProperty<&TControl::OnClick>("OnClick", TypeInfoNotifyEvent),
    EventProperty<&TControl::OnDblClick>("OnDblClick", TypeInfoNotifyEvent),
    EventProperty<&TControl::OnMouseDown>("OnMouseDown", TypeInfoMouseEvent),
    EventProperty<&TControl::OnMouseMove>("OnMouseMove", TypeInfoMouseMoveEvent),
    EventProperty<&TControl::OnMouseUp>("OnMouseUp", TypeInfoMouseEvent),
    EventProperty<&TControl::OnMouseWheel>("OnMouseWheel", TypeInfoMouseWheelEvent),
    EventProperty<&TControl::OnResize>("OnResize", TypeInfoNotifyEvent),
    EventProperty<&TControl::OnContextPopup>("OnContextPopup", TypeInfoContextPopupEvent),
    EventProperty<&TControl::OnStartDrag>("OnStartDrag", TypeInfoStartDragEvent),
    EventProperty<&TControl::OnDragOver>("OnDragOver", TypeInfoDragOverEvent),
    EventProperty<&TControl::OnDragDrop>("OnDragDrop", TypeInfoDragDropEvent),
    EventProperty<&TControl::OnEndDrag>("OnEndDrag", TypeInfoEndDragEvent),
};

} // namespace

constinit const TClassInfo TControl::ClassInfo =
    MakeClassInfo<TControl>("TControl", &TComponent::ClassInfo, ControlProps);

// The stored font wraps FFont, so it is made after it. From the moment OnChange is wired, a change
// to the font from any side, loading included, arrives in FontChange.
TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FFont(std::make_unique<TFont>()), FEvents(std::make_unique<TControlEvents>(this))
{
    FStoredFont = std::make_unique<TStoredFont>(FFont.get());
    FFont->OnChange = TNotifyEvent(this, &TControl::FontChange);
}

// The order matters: drag handling lets go first, then the widget falls silent, then the parent
// drops the control, and the widget dies last. Destroying it by hand here means it goes while
// FEvents, its event filter, still exists.
TControl::~TControl()
{
    DragControlGone(this);
    DetachWidget();
    if (FParent)
        FParent->RemoveControl(this);
    FWidget.reset();
}

TPersistent* TControl::StoredFont() const
{
    return FStoredFont.get();
}

// Adds the properties whose stored form is a name or a number. Without a writer they are read but
// not written. The lambdas use the setters, so loading has the same side effects as assigning in
// code.
void TControl::DefineProperties(TFiler& Filer)
{
    TComponent::DefineProperties(Filer);
    Filer.DefineProperty("Color", [this](TReader& R) { ReadColorProp(this, R); }, nullptr, false);
    Filer.DefineProperty("Cursor", [this](TReader& R) { SetCursor(static_cast<int>(ReadNamedInteger(R, CursorNames))); },
                         nullptr, false);
    Filer.DefineProperty("DragCursor",
                         [this](TReader& R) { SetDragCursor(static_cast<int>(ReadNamedInteger(R, CursorNames))); },
                         nullptr, false);
}

// Takes ownership of Widget, destroying an earlier one, and brings it up to the state collected so
// far. Widget must not be null. Descendants can set position, size and font before the widget
// exists.
void TControl::SetWidget(QWidget* Widget)
{
    FWidget.reset(Widget);
    Widget->setProperty(ControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    Widget->installEventFilter(FEvents.get());
    Widget->setGeometry(FLeft, FTop, FWidth, FHeight);
    // Read back because Qt holds a widget to its minimum and maximum size: the size it accepted
    // may differ from the one asked for.
    FWidth = Widget->width();
    FHeight = Widget->height();
    Widget->setEnabled(FEnabled);
    FontChanged();
}

// Silences the widget but leaves it alive, so that tearing down the control doesn't call back into
// it. Does nothing without a widget.
void TControl::DetachWidget()
{
    if (!FWidget)
        return;
    FWidget->blockSignals(true);
    FEvents->Detach();
}

// Lets a further widget, such as an inner part of the control, report to the same filter. Dispatch
// translates its mouse positions with ToControl and tells it apart from the main widget by
// comparing Watched.
void TControl::WatchWidget(QWidget* Widget)
{
    Widget->installEventFilter(FEvents.get());
}

// Moves the control between parents; null takes it out and leaves the inherited values as they
// were. The current parent is a no-op.
void TControl::SetParent(TWinControl* Value)
{
    if (Value == FParent)
        return;
    if (Value == this)
        throw EInvalidOperation("A control cannot have itself as its parent");
    if (FParent)
        FParent->RemoveControl(this);
    // The control is without a parent before it is inserted, so InsertControl never sees the old
    // one.
    FParent = nullptr;
    if (!Value)
        return;
    Value->InsertControl(this);
    // Inherited settings are taken over after insertion, since both calls read them from the new
    // parent through FParent.
    ParentBiDiModeChanged();
    ParentChanged();
}

void TControl::MouseLeave() {}

void TControl::SetBiDiMode(TBiDiMode Value)
{
    // Cleared before the comparison: assigning the mode the control already has still makes it the
    // control's own, and later changes of the parent no longer reach it.
    FParentBiDiMode = false;
    if (Value == FBiDiMode)
        return;
    FBiDiMode = Value;
    BiDiModeChanged();
}

// Switching on takes the parent's mode at once; switching off keeps the current mode and merely
// stops following.
void TControl::SetParentBiDiMode(bool Value)
{
    if (Value == FParentBiDiMode)
        return;
    FParentBiDiMode = Value;
    if (Value)
        ParentBiDiModeChanged();
}

void TControl::BiDiModeChanged()
{
    // Qt knows two directions, so the three right-to-left modes look the same to the widget; the
    // difference survives in FBiDiMode alone.
    if (FWidget)
        FWidget->setLayoutDirection(FBiDiMode == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
    // Children that follow their parent call this method in turn, which carries the mode down the
    // tree. A child with its own mode ends the walk on its branch.
    if (auto* Self = dynamic_cast<TWinControl*>(this))
        for (int I = 0; I < Self->ControlCount(); ++I)
            Self->Controls(I)->ParentBiDiModeChanged();
}

// Writes the field directly, because SetBiDiMode would clear FParentBiDiMode and cut the link that
// is being followed.
void TControl::ParentBiDiModeChanged()
{
    if (!FParentBiDiMode || !FParent || FParent->BiDiMode() == FBiDiMode)
        return;
    FBiDiMode = FParent->BiDiMode();
    BiDiModeChanged();
}

// Passes a changed colour, font or hint switch one level down. A child that takes the value over
// calls this from its own setter, so the change spreads until it meets controls that don't follow.
void TControl::TellChildren()
{
    if (auto* Self = dynamic_cast<TWinControl*>(this))
        for (int I = 0; I < Self->ControlCount(); ++I)
            static_cast<TControl*>(Self->Controls(I))->ParentChanged();
}

// Switching on adopts the parent's colour immediately, or on insertion if there is no parent yet.
// Switching off leaves the present colour in place. SetParentFont and SetParentShowHint follow the
// same scheme.
void TControl::SetParentColor(bool Value)
{
    FParentColor = Value;
    if (Value)
        ParentChanged();
}

void TControl::SetParentFont(bool Value)
{
    FParentFont = Value;
    if (Value)
        ParentChanged();
}

void TControl::SetParentShowHint(bool Value)
{
    FParentShowHint = Value;
    if (Value)
        ParentChanged();
}

// Takes over whichever of colour, font and hint switch follow the parent, using the normal setters
// so that the widget and the children are updated too.
void TControl::ParentChanged()
{
    if (!FParent)
        return;
    // While this is set, SetColor, FontChange and SetShowHint know the value comes from the parent
    // and leave the FParent flags alone. Without it, the first inherited value would end the
    // inheritance. The old value is kept for nested calls.
    const bool Was = std::exchange(FTakingParent, true);
    try {
        if (FParentColor)
            SetColor(FParent->Color());
        if (FParentFont)
            FFont->Assign(&FParent->Font());
        // SetShowHint has no test for an unchanged value, so the comparison here spares the
        // subtree a needless pass.
        if (FParentShowHint && FParent->ShowHint() != FShowHint)
            SetShowHint(FParent->ShowHint());
    } catch (...) {
        // Restored on failure as well; a flag left set would make later assignments by the program
        // look inherited.
        FTakingParent = Was;
        throw;
    }
    FTakingParent = Was;
}

TComponent* TControl::GetParentComponent() const
{
    return FParent;
}

// Anything that is not a TWinControl, null included, is ignored and the present parent stays.
void TControl::SetParentComponent(TComponent* Value)
{
    if (auto* W = dynamic_cast<TWinControl*>(Value))
        SetParent(W);
}

// The single path for moving and sizing. Negative sizes become 0, and unchanged bounds return
// early, which also stops repeated layout rounds.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    ApplyBounds();
    // While the parent is aligning, it is the one setting these bounds. Recording anchors or
    // asking for another alignment then would overwrite the distances it works from and start it
    // again.
    if (FParent && !FParent->FAligning) {
        const TRect R = FParent->ClientRect();
        // Distances to the parent's right and bottom edges, kept for anchoring. In a client area
        // 300 wide, a control at 200 with width 80 gets 300 - 280 = 20.
        FAnchorRight = R.Width() - (FLeft + FWidth);
        FAnchorBottom = R.Height() - (FTop + FHeight);
        // An aligned control affects the room left for its siblings, so the whole parent is laid
        // out again; a free one just reports its change.
        if (FAlign != alNone)
            FParent->Realign();
        else
            FParent->ControlBoundsChanged(this);
    }
}

// A window's edge lies inside its bounds, around its widget: the widget is
// the client area.
void TControl::ApplyBounds()
{
    if (!FWidget)
        return;
    const int E = ClientEdgeWidthOf(FWidget.get());
    // With an edge of 2, bounds of 10, 10, 100, 20 put the widget at 12, 12 with size 96 by 16.
    // The limit of 0 covers controls smaller than their own edge.
    FWidget->setGeometry(FLeft + E, FTop + E, std::max(FWidth - 2 * E, 0), std::max(FHeight - 2 * E, 0));
}

// The inner area in the control's own coordinates, hence the origin 0, 0. The edge counts on both
// sides: width 100 with an edge of 2 leaves 96.
TRect TControl::ClientRect() const
{
    const int E = 2 * ClientEdgeWidthOf(FWidget.get());
    return Rect(0, 0, std::max(FWidth - E, 0), std::max(FHeight - E, 0));
}

// Adds the difference between outer and inner width to the wanted value. At width 100 and client
// width 96, asking for 120 sets 124.
void TControl::SetClientWidth(int Value)
{
    SetWidth(FWidth - ClientWidth() + Value);
}

void TControl::SetClientHeight(int Value)
{
    SetHeight(FHeight - ClientHeight() + Value);
}

void TControl::SetAlign(TAlign Value)
{
    if (Value == FAlign)
        return;
    FAlign = Value;
    if (FParent)
        FParent->Realign();
}

void TControl::SetVisible(bool Value)
{
    if (Value == FVisible)
        return;
    FVisible = Value;
    // A widget without a parent would open as a window of its own in Qt, so the wish is just
    // recorded in FVisible until there is a parent.
    if (FWidget && FParent)
        FWidget->setVisible(Value);
    if (FParent)
        FParent->Realign();
}

// Whether the widget is really visible, unlike FVisible, which holds the wish: Qt answers false
// here if a widget above it is hidden.
bool TControl::Showing() const
{
    return FWidget && FWidget->isVisible();
}

void TControl::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    if (FWidget)
        FWidget->setEnabled(Value);
}

// CaptionChanged runs after the new text is stored and not for an equal one, so overrides can read
// FCaption and need no test of their own.
void TControl::SetCaption(std::string_view Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    CaptionChanged();
}

void TControl::CaptionChanged() {}

void TControl::SetColor(TColor Value)
{
    // An equal colour returns before FParentColor is touched, so assigning the current colour
    // doesn't stop the control from following its parent.
    if (Value == FColor)
        return;
    FColor = Value;
    if (!FTakingParent)
        FParentColor = false;
    ColorChanged();
    TellChildren();
}

void TControl::ColorChanged()
{
    if (!FWidget)
        return;
    // Works on a copy of the present palette, so the text colours FontChanged put there survive.
    // Window and Base are both set because widgets differ in which one paints their background.
    QPalette P = FWidget->palette();
    P.setColor(QPalette::Window, QtColorOf(FColor));
    P.setColor(QPalette::Base, QtColorOf(FColor));
    FWidget->setPalette(P);
}

// Runs on each change of FFont, whether from the program, from loading or from ParentChanged. Only
// the last sets FTakingParent and so keeps the font tied to the parent.
void TControl::FontChange(TObject*)
{
    if (!FTakingParent)
        FParentFont = false;
    FontChanged();
    TellChildren();
}

void TControl::FontChanged()
{
    if (!FWidget)
        return;
    FWidget->setFont(FFont->QtFont());
    // A QFont carries no colour, so the font's colour has to go through the palette.
    QPalette P = FWidget->palette();
    P.setColor(QPalette::WindowText, QtColorOf(FFont->Color()));
    P.setColor(QPalette::Text, QtColorOf(FFont->Color()));
    FWidget->setPalette(P);
}

void TControl::SetHint(std::string_view Value)
{
    if (Value == FHint)
        return;
    FHint = Value;
    // The text is kept even while hints are off; an empty tool tip shows nothing. SetShowHint puts
    // the text back when hints are switched on.
    if (FWidget)
        FWidget->setToolTip(FShowHint ? ToQString(FHint) : QString());
}

// There is no early return for an equal value: assigning it still detaches the switch from the
// parent.
void TControl::SetShowHint(bool Value)
{
    FShowHint = Value;
    if (!FTakingParent)
        FParentShowHint = false;
    if (FWidget)
        FWidget->setToolTip(FShowHint ? ToQString(FHint) : QString());
    TellChildren();
}

// The menu is referenced, not owned. The free notification makes it announce its destruction, and
// the old menu's is withdrawn first so it no longer reports here.
void TControl::SetPopupMenu(TPopupMenu* Value)
{
    if (Value == FPopupMenu)
        return;
    if (FPopupMenu)
        FPopupMenu->RemoveFreeNotification(this);
    FPopupMenu = Value;
    if (Value)
        Value->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // Drops the pointer when the menu goes away; otherwise DoContextPopup would use a destroyed
    // object.
    if (Operation == opRemove && AComponent == FPopupMenu)
        FPopupMenu = nullptr;
}

void TControl::SetCursor(int Value)
{
    FCursor = Value;
    if (!FWidget)
        return;
    // Unsetting differs from setting an arrow: the widget then shows the cursor of the widget
    // around it.
    if (Value == crDefault)
        FWidget->unsetCursor();
    else
        FWidget->setCursor(QtCursorOf(Value));
}

// Without a widget there is nothing to map with, and the point comes back unchanged.
// ScreenToClient does likewise.
TPoint TControl::ClientToScreen(TPoint P) const
{
    if (!FWidget)
        return P;
    const QPoint G = FWidget->mapToGlobal(QPoint(P.X, P.Y));
    return {G.x(), G.y()};
}

TPoint TControl::ScreenToClient(TPoint P) const
{
    if (!FWidget)
        return P;
    const QPoint L = FWidget->mapFromGlobal(QPoint(P.X, P.Y));
    return {L.x(), L.y()};
}

// Schedules a paint for the next turn of the event loop, and Qt merges several requests into one.
// Repaint and Update paint before they return.
void TControl::Invalidate()
{
    if (FWidget)
        FWidget->update();
}

void TControl::Repaint()
{
    if (FWidget)
        FWidget->repaint();
}

// Paints at once, in spite of sharing its name with QWidget::update, which merely schedules.
void TControl::Update()
{
    if (FWidget)
        FWidget->repaint();
}

// Changes the stacking of the widgets and nothing else; the parent's list of controls keeps its
// order.
void TControl::BringToFront()
{
    if (FWidget)
        FWidget->raise();
}

void TControl::SendToBack()
{
    if (FWidget)
        FWidget->lower();
}

void TControl::Click()
{
    OnClick(this);
}

bool TControl::DialogChar(char32_t)
{
    return false;
}

// Walks up to the topmost control. The result is null when that one is not a form, as for a
// control not yet placed on one.
TCustomForm* TControl::ParentForm() const
{
    const TControl* C = this;
    while (C->FParent)
        C = C->FParent;
    return dynamic_cast<TCustomForm*>(const_cast<TControl*>(C));
}

bool TControl::MouseCapture() const
{
    return FWidget && QWidget::mouseGrabber() == FWidget.get();
}

void TControl::SetMouseCapture(bool Value)
{
    // Acts on a real change alone, so a release reaches Qt only if this widget holds the mouse and
    // can't disturb another's grab.
    if (!FWidget || Value == MouseCapture())
        return;
    if (Value)
        FWidget->grabMouse();
    else
        FWidget->releaseMouse();
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y)
{
    OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    OnMouseUp(this, Button, Shift, X, Y);
}

void TControl::DblClick()
{
    OnDblClick(this);
}

// Handled starts as false, so unless a handler sets it, Dispatch lets the widget scroll in its own
// way.
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos)
{
    bool Handled = false;
    OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
    return Handled;
}

// The handler goes first and can suppress the menu by setting Handled. If a menu is opened,
// Handled becomes true and Dispatch consumes the event.
void TControl::DoContextPopup(TPoint MousePos, bool& Handled)
{
    OnContextPopup(this, MousePos, Handled);
    if (Handled || !FPopupMenu)
        return;
    const TPoint P = ClientToScreen(MousePos);
    // Set before Popup, so that the menu's handlers can tell which control it was opened for.
    FPopupMenu->SetPopupComponent(this);
    FPopupMenu->Popup(P.X, P.Y);
    Handled = true;
}

void TControl::Resize()
{
    OnResize(this);
}

// Asked by Dispatch when the left button is released. A descendant that reports its clicks by
// another route returns false to avoid a second Click.
bool TControl::ClicksOnRelease() const
{
    return true;
}

// ---------------------------------------------------------------- widget events

bool TControlEvents::eventFilter(QObject* Watched, QEvent* Event)
{
    // Once detached or being destroyed, the control must not run handlers; false lets Qt treat the
    // event as usual.
    if (FDetached || FControl->HasState(csDestroying))
        return false;
    bool Consumed = false;
    // Consumed stays false if Dispatch doesn't finish, so the widget still gets its event.
    // DeliverKey starts from the opposite value for keys.
    RunEvent(FControl, [&] { Consumed = Dispatch(Watched, Event); });
    return Consumed;
}

namespace {

TMouseButton ButtonOf(Qt::MouseButton B)
{
    switch (B) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    // Any button besides right and middle, side buttons included, counts as left.
    default: return mbLeft;
    }
}

// A key that a child widget ignored travels up its parents as the same
// event: the control that received it first has handled it already.
const QKeyEvent* LastKey = nullptr;
// The address alone can't identify an event, since a later one may occupy the same memory. Time
// stamp and type are compared along with it.
quint64 LastKeyStamp = 0;
QEvent::Type LastKeyType = QEvent::None;

void MarkKeyHandled(const QKeyEvent* K)
{
    LastKey = K;
    LastKeyStamp = K->timestamp();
    LastKeyType = K->type();
}

// Also records a key that is new, so asking twice about one event gives false, then true. The
// pointer is compared but never dereferenced.
bool IsPropagatedKey(const QKeyEvent* K)
{
    if (K == LastKey && K->timestamp() == LastKeyStamp && K->type() == LastKeyType)
        return true;
    MarkKeyHandled(K);
    return false;
}

// A position in the control's own widget from one of its watched widgets.
QPoint ToControl(TControl* C, QObject* Watched, QPoint P)
{
    auto* W = qobject_cast<QWidget*>(Watched);
    if (!W || W == C->Widget())
        return P;
    // mapTo needs the control's widget to be an ancestor of W, so watched widgets must lie inside
    // it.
    return W->mapTo(C->Widget(), P);
}

} // namespace

// Hands a key to the first control that sees it and returns whether it is used up. When a child
// ignores a key and Qt offers the same event to the parent widget, the parent's filter lands here
// again and gets false without running its handlers.
bool DeliverKey(TWinControl* Control, QKeyEvent* Event) noexcept
{
    if (IsPropagatedKey(Event))
        return false;
    // A key whose handling raised has been acted on (a shortcut may have
    // made a call that failed or was cancelled): it must not travel on to
    // the parents, which would act on it again.
    bool Consumed = true;
    RunEvent(Control, [&] {
        Consumed = Event->type() == QEvent::KeyPress ? DispatchKeyPress(Control, Event)
                                                     : DispatchKeyRelease(Control, Event);
    });
    // Keys handled meanwhile (an error box's, a call's progress window's,
    // keys kept during a call) must not make this one look new to the
    // parents it may still travel to.
    MarkKeyHandled(Event);
    return Consumed;
}

// Turns a Qt event into calls on the control. True keeps the event from the widget; false lets the
// widget react as well, which is why plain mouse, size and focus events return false.
bool TControlEvents::Dispatch(QObject* Watched, QEvent* Event)
{
    TControl* C = FControl;
    switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        const QPoint G = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        // Noted before the second switch, so handlers that ask for the mouse position find the one
        // belonging to this event.
        NoteMousePos({G.x(), G.y()});
        break;
    }
    default:
        break;
    }
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint P = ToControl(C, Watched, M->position().toPoint());
        // In automatic drag mode a left press begins a drag instead.
        if (M->button() == Qt::LeftButton && C->DragMode() == dmAutomatic && C->DragOnPress() && !C->Dragging()) {
            // The press starts the drag and MouseDown is not called for it.
            C->BeginDrag(false);
            return false;
        }
        C->MouseDown(ButtonOf(M->button()), ShiftStateOf(M->modifiers(), M->buttons()), P.x(), P.y());
        return false;
    }
    case QEvent::MouseButtonDblClick: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint P = ToControl(C, Watched, M->position().toPoint());
        C->DblClick();
        TShiftState S = ShiftStateOf(M->modifiers(), M->buttons());
        // Qt sends the double click in place of the second press. Calling MouseDown with ssDouble
        // keeps presses and releases in pairs for handlers that count on both.
        S.Include(ssDouble);
        C->MouseDown(ButtonOf(M->button()), S, P.x(), P.y());
        return false;
    }
    case QEvent::MouseMove: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint P = ToControl(C, Watched, M->position().toPoint());
        C->MouseMove(ShiftStateOf(M->modifiers(), M->buttons()), P.x(), P.y());
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint P = ToControl(C, Watched, M->position().toPoint());
        // Qt sends the release to the widget that was pressed even if the pointer has left it.
        // Letting go outside therefore gives MouseUp but no Click.
        const bool Inside = C->Widget() && C->Widget()->rect().contains(P);
        if (M->button() == Qt::LeftButton && Inside && C->ClicksOnRelease())
            C->Click();
        // Qt's buttons() no longer contains the button just released, so Shift lacks it and Button
        // is where to find it.
        C->MouseUp(ButtonOf(M->button()), ShiftStateOf(M->modifiers(), M->buttons()), P.x(), P.y());
        return false;
    }
    case QEvent::Wheel: {
        auto* W = static_cast<QWheelEvent*>(Event);
        const QPoint G = W->globalPosition().toPoint();
        // The wheel position is passed in screen coordinates, unlike the control coordinates of
        // the other mouse calls.
        return C->DoMouseWheel(ShiftStateOf(W->modifiers(), W->buttons()), W->angleDelta().y(), {G.x(), G.y()});
    }
    case QEvent::ContextMenu: {
        auto* E = static_cast<QContextMenuEvent*>(Event);
        const QPoint P = ToControl(C, Watched, E->pos());
        bool Handled = false;
        C->DoContextPopup({P.x(), P.y()}, Handled);
        return Handled;
    }
    case QEvent::Resize:
        // Undoes the inset of ApplyBounds: a widget 96 wide with an edge of 2 gives FWidth 100.
        // The fields are set before Resize so that OnResize reads the new size.
        if (Watched == C->Widget()) {
            const QSize S = C->Widget()->size();
            const int E = 2 * ClientEdgeWidthOf(C->Widget());
            C->FWidth = S.width() + E;
            C->FHeight = S.height() + E;
            C->Resize();
        } else if (auto* W = dynamic_cast<TWinControl*>(C); W && Watched == W->ClientWidget()) {
            // The inner client widget changed size without the control doing so, for example when
            // a scroll bar appeared: the children need a new layout, but no OnResize is due.
            W->Realign();
        }
        return false;
    case QEvent::Move:
        if (Watched == C->Widget()) {
            // The geometry, not the frame's corner: what SetBounds wrote
            // reads back unchanged, also for a window with a frame.
            const QRect G = C->Widget()->geometry();
            const int E = ClientEdgeWidthOf(C->Widget());
            // Adds the edge back on the outside: a widget at 12 with an edge of 2 belongs to a
            // control at 10.
            C->FLeft = G.x() - E;
            C->FTop = G.y() - E;
        }
        return false;
    case QEvent::Leave:
        // Leaving an inner watched widget may just mean moving to another part of the same
        // control, so it is not reported.
        if (Watched == C->Widget())
            C->MouseLeave();
        return false;
    // Entering and leaving a control are moves of the focus inside its
    // window: another window taking the keyboard for a while (a call's
    // progress window, another program) leaves the control where it was,
    // and its leaving handler must not run (an address checked, a search
    // made) in the middle of what the user types.
    case QEvent::FocusIn:
        if (auto* W = dynamic_cast<TWinControl*>(C);
            W && static_cast<QFocusEvent*>(Event)->reason() != Qt::ActiveWindowFocusReason)
            W->DoEnter();
        return false;
    case QEvent::FocusOut:
        if (auto* W = dynamic_cast<TWinControl*>(C);
            W && static_cast<QFocusEvent*>(Event)->reason() != Qt::ActiveWindowFocusReason)
            W->DoExit();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Keys are delivered to window controls alone; for any other control the event goes on to
        // the widget.
        auto* W = dynamic_cast<TWinControl*>(C);
        return W && DeliverKey(W, static_cast<QKeyEvent*>(Event));
    }
    default:
        return false;
    }
}
