/*
 * Puts a set of form controls on top of Qt widgets and describes each one's properties in a
 * constant table that its class info points to. A constructor creates the Qt widget, hands it over
 * with SetWidget, gives it a default size and, where the control reacts to the user, connects the
 * widget's signals to code run through RunEvent. Changes go both ways: setters and CaptionChanged
 * push values into the widget, while the signals bring the user's edits back. Where one direction
 * would set off the other, FSyncing or a signal blocker marks the change as the program's own.
 * Memo, combo box and list box also keep a string list whose OnChange refills the widget.
 */
#include "stdctrls.h"
#include "platformtexts.h"

#include "controls_p.h"
#include "dialogs.h"
#include "forms.h"
#include "menus.h"

#include "format.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr const char* AlignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
constexpr TTypeInfo AlignmentType = MakeEnumType("TAlignment", AlignmentNames);
constexpr TTypeInfo ModalResultType = MakeOrdinalType(tkInteger, "TModalResult", INT32_MIN, INT32_MAX);
constexpr TTypeInfo StringsType = MakeClassType("TStrings", nullptr);
constexpr TTypeInfo CharType = MakeOrdinalType(tkInteger, "Char", 0, 255);
constexpr const char* ScrollStyleNames[] = {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"};
constexpr TTypeInfo ScrollStyleType = MakeEnumType("TScrollStyle", ScrollStyleNames);
constexpr const char* ComboStyleNames[] = {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed",
                                           "csOwnerDrawVariable"};
constexpr TTypeInfo ComboStyleType = MakeEnumType("TComboBoxStyle", ComboStyleNames);
constexpr const char* CheckStateNames[] = {"cbUnchecked", "cbChecked", "cbGrayed"};
constexpr TTypeInfo CheckStateType = MakeEnumType("TCheckBoxState", CheckStateNames);

// Enter in the list that drops down while typing closes it (taking the
// entry chosen, if one is) and is then the box's own Enter: its key press
// handler sees it, as it does with the list up. The list alone would take
// the key, and the box never know it was pressed.
class TTypingListEnter final : public QObject
{
public:
    static constexpr char Name[] = "moniteurTypingListEnter";
    // The list owns the filter as its QObject parent, so both go together. The object name is what
    // ApplyCompletion looks for to avoid a second filter on the same list.
    TTypingListEnter(QAbstractItemView* List, QCompleter* Completer) : QObject(List), FCompleter(Completer)
    {
        setObjectName(Name);
    }

protected:
    // Sends the box a copy of the Enter key and answers false throughout, so the list and its
    // completer still handle the original and close up.
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // A hidden list passes no Enter on, as the box then gets its keys directly. The cast holds
        // because the filter is installed on the completer's list view, which is a widget.
        if (Event->type() != QEvent::KeyPress || !static_cast<QWidget*>(Watched)->isVisible() || !FCompleter)
            return false;
        const auto* K = static_cast<QKeyEvent*>(Event);
        if (K->key() != Qt::Key_Return && K->key() != Qt::Key_Enter)
            return false;
        // Posted: it reaches the box once the list has closed up.
        if (QWidget* Box = FCompleter->widget())
            QCoreApplication::postEvent(Box, new QKeyEvent(QEvent::KeyPress, K->key(), K->modifiers(), K->text()));
        return false;
    }

private:
    // Becomes null by itself when the completer is deleted, for example with the edit part it
    // belonged to; the filter then lets events pass.
    QPointer<QCompleter> FCompleter;
};

// Text stays at the top in each case, since Qt would centre it vertically if only a horizontal
// flag were given. Left is also the answer for a value outside the enumeration.
Qt::Alignment QtAlignmentOf(TAlignment A)
{
    switch (A) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignTop;
    case taCenter: return Qt::AlignHCenter | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
    }
}

// Fills a Qt item list from a string list.
QStringList QtItems(const TStrings& Items)
{
    QStringList L;
    for (int I = 0; I < Items.Count(); ++I)
        L << ToQString(Items.Strings(I));
    return L;
}

} // namespace

// ---------------------------------------------------------------- TLabel

namespace {
constexpr TPropInfo LabelProps[] = {
    Property<&TLabel::Alignment, &TLabel::SetAlignment>("Alignment", AlignmentType).WithDefault(taLeftJustify),
    Property<&TLabel::Transparent, &TLabel::SetTransparent>("Transparent", TypeInfoBoolean).WithDefault(0),
    Property<&TLabel::WordWrap, &TLabel::SetWordWrap>("WordWrap", TypeInfoBoolean).WithDefault(0),
};
} // namespace

// constinit makes the compiler build the class info, so a class can point to its parent's info
// without depending on the order in which static objects are initialised.
constinit const TClassInfo TLabel::ClassInfo = MakeClassInfo<TLabel>("TLabel", &TControl::ClassInfo, LabelProps);

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner)
{
    auto* L = new QLabel;
    L->setAlignment(QtAlignmentOf(FAlignment));
    SetWidget(L);
    SetBounds(0, 0, 65, 13);
}

void TLabel::CaptionChanged()
{
    // The label's caption goes through StripHotkey and BoxText first, whereas a button's goes to
    // Qt whole, where an ampersand marks the shortcut letter.
    static_cast<QLabel*>(Widget())->setText(ToQString(BoxText(StripHotkey(Caption()))));
}

void TLabel::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    static_cast<QLabel*>(Widget())->setWordWrap(Value);
}

void TLabel::SetAlignment(TAlignment Value)
{
    FAlignment = Value;
    static_cast<QLabel*>(Widget())->setAlignment(QtAlignmentOf(Value));
}

// ---------------------------------------------------------------- TButton

namespace {
constexpr TPropInfo ButtonProps[] = {
    Property<&TButton::Cancel, &TButton::SetCancel>("Cancel", TypeInfoBoolean).WithDefault(0),
    Property<&TButton::Default, &TButton::SetDefault>("Default", TypeInfoBoolean).WithDefault(0),
    Property<&TButton::ModalResult, &TButton::SetModalResult>("ModalResult", ModalResultType).WithDefault(0),
};
} // namespace

constinit const TClassInfo TButton::ClassInfo = MakeClassInfo<TButton>("TButton", &TWinControl::ClassInfo, ButtonProps);
// Adds no properties of its own; the glyph methods are already in TButton.
constinit const TClassInfo TBitBtn::ClassInfo = MakeClassInfo<TBitBtn>("TBitBtn", &TButton::ClassInfo);

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* B = new QPushButton;
    // In a dialog, Qt would otherwise let a button become the default one by gaining the focus.
    // With this off, being the default is left to SetDefault.
    B->setAutoDefault(false);
    SetWidget(B);
    SetBounds(0, 0, 75, 25);
    // The widget is also the context object of the connection, so the connection ends with it and
    // the captured control is not called through a deleted button.
    QObject::connect(B, &QPushButton::clicked, B, [this] { RunEvent(this, [this] { Click(); }); });
}

void TButton::CaptionChanged()
{
    static_cast<QPushButton*>(Widget())->setText(ToQString(Caption()));
}

void TButton::SetDefault(bool Value)
{
    FDefault = Value;
    static_cast<QPushButton*>(Widget())->setDefault(Value);
}

// A file that cannot be read raises EInvalidOperation before the icon is touched, so the button
// keeps the glyph it had.
void TButton::LoadGlyph(std::string_view FileName)
{
    QPixmap Pixmap;
    if (!Pixmap.load(ToQString(FileName)))
        throw EInvalidOperation(Format(PlatformText("Impossible de lire le glyphe %s."), {std::string(FileName)}));
    static_cast<QPushButton*>(Widget())->setIcon(QIcon(Pixmap));
}

bool TButton::HasGlyph() const
{
    return !static_cast<QPushButton*>(Widget())->icon().isNull();
}

// The form gets its modal result before the inherited click runs, so whatever that click runs
// finds the result set and can still change it. A button with mrNone, or one outside a form,
// leaves the result alone.
void TButton::Click()
{
    if (TCustomForm* F = ParentForm(); F && FModalResult != mrNone)
        F->SetModalResult(FModalResult);
    TWinControl::Click();
}

// ---------------------------------------------------------------- TEdit

namespace {
constexpr TPropInfo EditProps[] = {
    Property<&TEdit::MaxLength, &TEdit::SetMaxLength>("MaxLength", TypeInfoInteger).WithDefault(0),
    Property<&TEdit::PasswordChar, &TEdit::SetPasswordChar>("PasswordChar", CharType).WithDefault(0),
    Property<&TEdit::ReadOnly, &TEdit::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    EventProperty<&TEdit::OnChange>("OnChange", TypeInfoNotifyEvent),
};
} // namespace

constinit const TClassInfo TEdit::ClassInfo = MakeClassInfo<TEdit>("TEdit", &TWinControl::ClassInfo, EditProps);

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* E = new QLineEdit;
    SetWidget(E);
    SetBounds(0, 0, 121, 21);
    SetTabStop(true);
    // textChanged comes for typing and for setText alike. The caption is stored only for typing,
    // but OnChange runs for both, so a program that sets the text from its own OnChange handler
    // gets called again when the text differs.
    QObject::connect(E, &QLineEdit::textChanged, E, [this](const QString& T) {
        RunEvent(this, [&] {
            if (!FSyncing)
                StoreCaption(FromQString(T));
            OnChange(this);
        });
    });
}

void TEdit::CaptionChanged()
{
    // Without the flag, the signal raised inside setText would store the caption again while it is
    // still being applied.
    FSyncing = true;
    static_cast<QLineEdit*>(Widget())->setText(ToQString(Text()));
    FSyncing = false;
}

// The character only switches masking on or off: '*' and '#' give the same display, because Qt
// draws the mask character of its own style. Zero shows the text plainly.
void TEdit::SetPasswordChar(char Value)
{
    FPasswordChar = Value;
    static_cast<QLineEdit*>(Widget())->setEchoMode(Value ? QLineEdit::Password : QLineEdit::Normal);
}

void TEdit::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    static_cast<QLineEdit*>(Widget())->setReadOnly(Value);
}

// Zero or less means no limit of the control's own, which becomes 32767, the line edit's usual
// maximum: 10 gives 10, 0 gives 32767. FMaxLength keeps the value as given.
void TEdit::SetMaxLength(int Value)
{
    FMaxLength = Value;
    static_cast<QLineEdit*>(Widget())->setMaxLength(Value > 0 ? Value : 32767);
}

void TEdit::SelectAll()
{
    static_cast<QLineEdit*>(Widget())->selectAll();
}

// ---------------------------------------------------------------- TMemo

namespace {
// Lines has no setter: callers change the string list itself, and its OnChange carries the change
// to the widget.
constexpr TPropInfo MemoProps[] = {
    Property<&TMemo::Lines, nullptr>("Lines", StringsType),
    Property<&TMemo::ReadOnly, &TMemo::SetReadOnly>("ReadOnly", TypeInfoBoolean).WithDefault(0),
    Property<&TMemo::ScrollBars, &TMemo::SetScrollBars>("ScrollBars", ScrollStyleType).WithDefault(ssNone),
    Property<&TMemo::WantReturns, &TMemo::SetWantReturns>("WantReturns", TypeInfoBoolean).WithDefault(1),
    Property<&TMemo::WordWrap, &TMemo::SetWordWrap>("WordWrap", TypeInfoBoolean).WithDefault(1),
    EventProperty<&TMemo::OnChange>("OnChange", TypeInfoNotifyEvent),
};
} // namespace

constinit const TClassInfo TMemo::ClassInfo = MakeClassInfo<TMemo>("TMemo", &TWinControl::ClassInfo, MemoProps);

TMemo::TMemo(TComponent* AOwner) : TWinControl(AOwner), FLines(std::make_unique<TStringList>())
{
    auto* E = new QPlainTextEdit;
    SetWidget(E);
    // In a Qt scroll area the mouse events go to the viewport, not to the outer widget, so the
    // viewport has to be watched as well.
    WatchWidget(E->viewport());
    SetBounds(0, 0, 185, 89);
    SetTabStop(true);
    FLines->OnChange = [this](TObject*) { RunEvent(this, [this] { LinesChanged(); }); };
    QObject::connect(E, &QPlainTextEdit::textChanged, E, [this] { RunEvent(this, [this] { TextEdited(); }); });
}

// The list's handler captures this object, so it is removed before the members are destroyed; a
// late change notice would otherwise run LinesChanged on a half-destroyed control.
TMemo::~TMemo()
{
    DetachWidget();
    FLines->OnChange = nullptr;
}

// Copies the list into the widget, with line breaks between entries and none after the last: "a",
// "b" becomes "a\nb", and an empty list becomes empty text. setPlainText raises textChanged at
// once, so TextEdited runs inside this call; it sees FSyncing, leaves the list alone and still
// calls OnChange.
void TMemo::LinesChanged()
{
    if (FSyncing)
        return;
    FSyncing = true;
    std::string Text;
    for (int I = 0; I < FLines->Count(); ++I) {
        if (I)
            Text += '\n';
        Text += FLines->Strings(I);
    }
    static_cast<QPlainTextEdit*>(Widget())->setPlainText(ToQString(Text));
    FSyncing = false;
}

// Rebuilds the whole list from the text after each edit. The text "a\n" gives two entries, "a" and
// an empty one, and text the user has emptied gives one empty entry, as split keeps empty parts.
void TMemo::TextEdited()
{
    if (!FSyncing) {
        // Clear and each Add notify LinesChanged, which would otherwise replace the text, and lose
        // the cursor position, while the user is typing.
        FSyncing = true;
        FLines->Clear();
        const QStringList Rows = static_cast<QPlainTextEdit*>(Widget())->toPlainText().split('\n');
        for (const QString& R : Rows)
            FLines->Add(FromQString(R));
        FSyncing = false;
    }
    OnChange(this);
}

// Claims Enter for the memo while WantReturns is on; other keys, and Enter when it is off, are
// left to the inherited rule.
bool TMemo::WantsKey(std::uint16_t Key) const
{
    return (Key == VK_RETURN && FWantReturns) || TWinControl::WantsKey(Key);
}

void TMemo::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    static_cast<QPlainTextEdit*>(Widget())->setReadOnly(Value);
}

void TMemo::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    static_cast<QPlainTextEdit*>(Widget())->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth
                                                                  : QPlainTextEdit::NoWrap);
}

// A bar is either always there or never, whether or not the text fits; Qt's middle way of showing
// it on demand is not used.
void TMemo::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    auto* E = static_cast<QPlainTextEdit*>(Widget());
    const bool H = Value == ssHorizontal || Value == ssBoth;
    const bool V = Value == ssVertical || Value == ssBoth;
    E->setHorizontalScrollBarPolicy(H ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    E->setVerticalScrollBarPolicy(V ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// ---------------------------------------------------------------- TComboBox

namespace {
constexpr TPropInfo ComboProps[] = {
    Property<&TComboBox::Style, &TComboBox::SetStyle>("Style", ComboStyleType).WithDefault(csDropDown),
    Property<&TComboBox::DropDownCount, &TComboBox::SetDropDownCount>("DropDownCount", TypeInfoInteger).WithDefault(8),
    Property<&TComboBox::Items, nullptr>("Items", StringsType),
    Property<&TComboBox::ItemIndex, &TComboBox::SetItemIndex>("ItemIndex", TypeInfoInteger).WithDefault(-1),
    Property<&TComboBox::Sorted, &TComboBox::SetSorted>("Sorted", TypeInfoBoolean).WithDefault(0),
    Property<&TComboBox::AutoDropDown, &TComboBox::SetAutoDropDown>("AutoDropDown", TypeInfoBoolean).WithDefault(0),
    Property<&TComboBox::AutoCloseUp, &TComboBox::SetAutoCloseUp>("AutoCloseUp", TypeInfoBoolean).WithDefault(0),
    EventProperty<&TComboBox::OnChange>("OnChange", TypeInfoNotifyEvent),
    EventProperty<&TComboBox::OnSelect>("OnSelect", TypeInfoNotifyEvent),
    EventProperty<&TComboBox::OnDropDown>("OnDropDown", TypeInfoNotifyEvent),
    EventProperty<&TComboBox::OnCloseUp>("OnCloseUp", TypeInfoNotifyEvent),
};

// Qt's combo box with the drop-down and close-up notifications.
class TQtComboBox final : public QComboBox
{
public:
    explicit TQtComboBox(TComboBox* Owner) : FOwner(Owner) {}
    // The handler runs before the list opens, so it can still fill or change the items that are
    // about to show. The completer's list does not pass through here and raises neither OnDropDown
    // nor OnCloseUp.
    void showPopup() override
    {
        RunEvent(FOwner, [this] { FOwner->OnDropDown(FOwner); });
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        RunEvent(FOwner, [this] { FOwner->OnCloseUp(FOwner); });
    }

private:
    TComboBox* FOwner;
};
} // namespace

constinit const TClassInfo TComboBox::ClassInfo =
    MakeClassInfo<TComboBox>("TComboBox", &TWinControl::ClassInfo, ComboProps);

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>())
{
    auto* C = new TQtComboBox(this);
    C->setEditable(true);
    // Qt would otherwise add typed text to the widget's entries on Enter, and they would no longer
    // match FItems, whose positions serve as indexes.
    C->setInsertPolicy(QComboBox::NoInsert);
    SetWidget(C);
    // The edit part is a child widget that receives the typing itself, so watching the combo box
    // alone would miss it.
    WatchWidget(C->lineEdit());
    SetBounds(0, 0, 145, 21);
    SetTabStop(true);
    FItems->OnChange = [this](TObject*) { RunEvent(this, [this] { ItemsChanged(); }); };
    // Unlike TEdit, a change made under FSyncing is dropped entirely: neither the caption nor
    // OnChange follows it.
    QObject::connect(C, &QComboBox::currentTextChanged, C, [this](const QString& T) {
        RunEvent(this, [&] {
            if (FSyncing)
                return;
            StoreCaption(FromQString(T));
            OnChange(this);
        });
    });
    // Choosing an entry is the combo box's click.
    QObject::connect(C, &QComboBox::activated, C, [this](int) {
        // Qt sends activated for the user's choices only, also when the current entry is chosen
        // again, so setting ItemIndex runs neither Click nor OnSelect. A newly chosen entry is
        // made current first, so Text already holds it here.
        RunEvent(this, [this] {
            Click();
            OnSelect(this);
        });
    });
}

TComboBox::~TComboBox()
{
    DetachWidget();
    FItems->OnChange = nullptr;
}

// Refills the widget and then puts the text back, since clear() empties it and Qt may select the
// first entry added. FSyncing keeps those passing texts out of the caption, which therefore still
// holds the old one. With "b" chosen, going from "a", "b" to "b", "c" moves the index from 1 to 0
// and leaves the text as it was.
void TComboBox::ItemsChanged()
{
    auto* C = static_cast<QComboBox*>(Widget());
    FSyncing = true;
    C->clear();
    C->addItems(QtItems(*FItems));
    if (FStyle == csDropDownList)
        C->setCurrentIndex(FItems->IndexOf(Text()));
    else
        C->setEditText(ToQString(Text()));
    FSyncing = false;
}

// An editable box takes any text, and its current index stays where it was; ItemIndex allows for
// that. A plain drop-down list can only show one of its entries, so the text is looked up there.
void TComboBox::CaptionChanged()
{
    auto* C = static_cast<QComboBox*>(Widget());
    FSyncing = true;
    if (C->isEditable())
        C->setEditText(ToQString(Text()));
    else
        C->setCurrentIndex(FItems->IndexOf(Text()));
    FSyncing = false;
}

void TComboBox::DoExit()
{
    // A list left open under a box the user has left would go on taking the
    // keys, also those meant for what leaving the box starts (a server call's
    // progress window).
    auto* C = static_cast<QComboBox*>(Widget());
    // FAutoDropDown has to be tested before popup() is used: a completer in inline mode answers
    // null for it.
    if (FAutoDropDown && C->completer() && !C->hasFocus())
        if (QAbstractItemView* List = C->completer()->popup(); List->isVisible())
            List->hide();
    TWinControl::DoExit();
}

// csDropDownList alone takes the edit part away; every other style value gets one.
void TComboBox::SetStyle(TComboBoxStyle Value)
{
    FStyle = Value;
    auto* C = static_cast<QComboBox*>(Widget());
    C->setEditable(Value != csDropDownList);
    // Qt deletes the edit part when the box stops being editable and makes a new one when it
    // becomes editable again, so the part has to be watched anew. The property is cleared before
    // that, as the part may be the same one as before.
    if (C->lineEdit()) {
        C->lineEdit()->setProperty("moniteurControl", QVariant());
        WatchWidget(C->lineEdit());
    }
    ApplyCompletion();
}

// The completer's list does not take over the box's font, so it is handed on again here.
void TComboBox::FontChanged()
{
    TWinControl::FontChanged();
    ApplyCompletion();
}

void TComboBox::SetAutoDropDown(bool Value)
{
    FAutoDropDown = Value;
    ApplyCompletion();
}

// Brings the completer in line with AutoDropDown and the font. It must run after each change of
// style, font or AutoDropDown, and may run repeatedly. A box without an edit part has no
// completer, so nothing happens there.
void TComboBox::ApplyCompletion()
{
    auto* C = static_cast<QComboBox*>(Widget());
    if (!C)
        return;
    // Each new edit part comes with a completer of its own.
    QCompleter* Completer = C->completer();
    if (!Completer)
        return;
    Completer->setCaseSensitivity(Qt::CaseInsensitive);
    // A list of its own beside the box keeps the keys going to the box,
    // where the combo box's list would take them.
    Completer->setCompletionMode(FAutoDropDown ? QCompleter::PopupCompletion : QCompleter::InlineCompletion);
    // Only a completer that drops a list down has one.
    if (!FAutoDropDown)
        return;
    QAbstractItemView* List = Completer->popup();
    if (!List)
        return;
    List->setFont(C->font());
    // A second filter on the same list would post Enter to the box twice. Qt calls the filter
    // installed last first, so this one sees the key before the completer's own filter can take
    // it.
    if (!List->findChild<QObject*>(TTypingListEnter::Name, Qt::FindDirectChildrenOnly))
        List->installEventFilter(new TTypingListEnter(List, Completer));
}

// An editable box keeps its current index while the user types something else, so the index counts
// only if the text matches that entry. With "Paris" at 0 and "Nice" typed, the answer is -1,
// although Qt still reports 0.
int TComboBox::ItemIndex() const
{
    auto* C = static_cast<QComboBox*>(Widget());
    if (C->isEditable() && C->currentText() != C->itemText(C->currentIndex()))
        return -1;
    return C->currentIndex();
}

// Selects without running OnChange. As FSyncing silences the signal handler, the caption is stored
// here by hand.
void TComboBox::SetItemIndex(int Value)
{
    auto* C = static_cast<QComboBox*>(Widget());
    FSyncing = true;
    C->setCurrentIndex(Value);
    // If the index was already -1, setCurrentIndex changes nothing and typed text would stay, so
    // it is cleared separately.
    if (Value < 0 && C->isEditable())
        C->setEditText(QString());
    StoreCaption(FromQString(C->currentText()));
    FSyncing = false;
}

void TComboBox::SetDropDownCount(int Value)
{
    FDropDownCount = Value;
    static_cast<QComboBox*>(Widget())->setMaxVisibleItems(Value);
}

// Asks for the combo box's own list; the completer's list that opens while typing does not count.
bool TComboBox::DroppedDown() const
{
    return static_cast<QComboBox*>(Widget())->view()->isVisible();
}

// Goes through the overrides of TQtComboBox, so OnDropDown and OnCloseUp run as they do for the
// user's own opening and closing.
void TComboBox::SetDroppedDown(bool Value)
{
    auto* C = static_cast<QComboBox*>(Widget());
    if (Value)
        C->showPopup();
    else
        C->hidePopup();
}

// ---------------------------------------------------------------- TListBox

namespace {
constexpr TPropInfo ListBoxProps[] = {
    Property<&TListBox::Items, nullptr>("Items", StringsType),
    Property<&TListBox::MultiSelect, &TListBox::SetMultiSelect>("MultiSelect", TypeInfoBoolean).WithDefault(0),
    Property<&TListBox::Sorted, &TListBox::SetSorted>("Sorted", TypeInfoBoolean).WithDefault(0),
};
} // namespace

constinit const TClassInfo TListBox::ClassInfo =
    MakeClassInfo<TListBox>("TListBox", &TWinControl::ClassInfo, ListBoxProps);

TListBox::TListBox(TComponent* AOwner) : TWinControl(AOwner), FItems(std::make_unique<TStringList>())
{
    auto* L = new QListWidget;
    SetWidget(L);
    WatchWidget(L->viewport());
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    FItems->OnChange = [this](TObject*) { RunEvent(this, [this] { ItemsChanged(); }); };
    // Each change of the selection made by the user counts as a click; those the methods below
    // make under FSyncing do not.
    QObject::connect(L, &QListWidget::itemSelectionChanged, L, [this] {
        RunEvent(this, [this] {
            if (!FSyncing)
                Click();
        });
    });
}

// As in the memo, the handler that captures this object must be gone before the list is destroyed.
TListBox::~TListBox()
{
    DetachWidget();
    FItems->OnChange = nullptr;
}

// The rebuild drops the selection and, unlike the combo box's, does not restore it; callers that
// need it must select again.
void TListBox::ItemsChanged()
{
    auto* L = static_cast<QListWidget*>(Widget());
    FSyncing = true;
    L->clear();
    L->addItems(QtItems(*FItems));
    FSyncing = false;
}

int TListBox::ItemIndex() const
{
    return static_cast<QListWidget*>(Widget())->currentRow();
}

// A row set by the program runs no Click, in contrast to the check box and radio button, whose
// setters do. -1 leaves no current row.
void TListBox::SetItemIndex(int Value)
{
    FSyncing = true;
    static_cast<QListWidget*>(Widget())->setCurrentRow(Value);
    FSyncing = false;
}

// Extended selection is the kind where Ctrl adds single rows and Shift adds ranges; a plain click
// still selects just one.
void TListBox::SetMultiSelect(bool Value)
{
    FMultiSelect = Value;
    static_cast<QListWidget*>(Widget())->setSelectionMode(Value ? QAbstractItemView::ExtendedSelection
                                                                : QAbstractItemView::SingleSelection);
}

// An index outside the list has no item and answers false; SetSelected ignores such an index in
// the same way.
bool TListBox::Selected(int Index) const
{
    const QListWidgetItem* I = static_cast<QListWidget*>(Widget())->item(Index);
    return I && I->isSelected();
}

void TListBox::SetSelected(int Index, bool Value)
{
    if (QListWidgetItem* I = static_cast<QListWidget*>(Widget())->item(Index)) {
        FSyncing = true;
        I->setSelected(Value);
        FSyncing = false;
    }
}

int TListBox::SelCount() const
{
    return static_cast<int>(static_cast<QListWidget*>(Widget())->selectedItems().size());
}

// ---------------------------------------------------------------- TCheckBox

namespace {
constexpr TPropInfo CheckBoxProps[] = {
    Property<&TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed>("AllowGrayed", TypeInfoBoolean).WithDefault(0),
    Property<&TCheckBox::Checked, &TCheckBox::SetChecked>("Checked", TypeInfoBoolean).WithDefault(0),
    Property<&TCheckBox::State, &TCheckBox::SetState>("State", CheckStateType).WithDefault(cbUnchecked),
};
} // namespace

constinit const TClassInfo TCheckBox::ClassInfo =
    MakeClassInfo<TCheckBox>("TCheckBox", &TWinControl::ClassInfo, CheckBoxProps);

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* B = new QCheckBox;
    SetWidget(B);
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
    // Qt has already moved the box to its next state when clicked arrives, so the handler only
    // reads that state and passes it to SetState.
    QObject::connect(B, &QCheckBox::clicked, B, [this, B] {
        RunEvent(this, [this, B] {
            const Qt::CheckState S = B->checkState();
            SetState(S == Qt::Checked ? cbChecked : S == Qt::PartiallyChecked ? cbGrayed : cbUnchecked);
        });
    });
}

void TCheckBox::CaptionChanged()
{
    static_cast<QCheckBox*>(Widget())->setText(ToQString(Caption()));
}

// Serves the user's clicks and the program alike. After a click the widget already shows the new
// state and only FState has to follow; from the program the widget is changed first. Either way
// Click runs once per real change, not when the value stays the same and not while the form is
// loading.
void TCheckBox::SetState(TCheckBoxState Value)
{
    auto* B = static_cast<QCheckBox*>(Widget());
    const Qt::CheckState Q = Value == cbChecked ? Qt::Checked : Value == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked;
    if (B->checkState() != Q) {
        const QSignalBlocker Quiet(B);
        B->setCheckState(Q);
    }
    if (Value == FState)
        return;
    FState = Value;
    if (!HasState(csLoading))
        Click();
}

void TCheckBox::SetAllowGrayed(bool Value)
{
    FAllowGrayed = Value;
    static_cast<QCheckBox*>(Widget())->setTristate(Value);
}

// ---------------------------------------------------------------- TRadioButton

namespace {
constexpr TPropInfo RadioProps[] = {
    Property<&TRadioButton::Checked, &TRadioButton::SetChecked>("Checked", TypeInfoBoolean).WithDefault(0),
};
} // namespace

constinit const TClassInfo TRadioButton::ClassInfo =
    MakeClassInfo<TRadioButton>("TRadioButton", &TWinControl::ClassInfo, RadioProps);

TRadioButton::TRadioButton(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* B = new QRadioButton;
    // Siblings are unchecked by SetChecked, so loading a form cannot leave two on.
    B->setAutoExclusive(false);
    SetWidget(B);
    SetBounds(0, 0, 113, 17);
    // With automatic exclusion off, Qt switches a button that is on to off when it is clicked.
    // SetChecked(true) turns it on again and then stops, since FChecked is still true, so no
    // second Click runs.
    QObject::connect(B, &QRadioButton::clicked, B, [this] { RunEvent(this, [this] { SetChecked(true); }); });
}

void TRadioButton::CaptionChanged()
{
    static_cast<QRadioButton*>(Widget())->setText(ToQString(Caption()));
}

// Buttons with the same parent form a group. With A on and B clicked, B becomes checked, A is set
// to false, and only then does B's Click run, so a handler finds a single button on. A runs no
// Click, as switching off returns early, which also ends the recursion after one level.
void TRadioButton::SetChecked(bool Value)
{
    auto* B = static_cast<QRadioButton*>(Widget());
    {
        // The widget is set even when FChecked already has the value, because a click may have
        // changed the widget alone.
        const QSignalBlocker Quiet(B);
        B->setChecked(Value);
    }
    if (Value == FChecked)
        return;
    FChecked = Value;
    if (!Value)
        return;
    if (Parent())
        for (int I = 0; I < Parent()->ControlCount(); ++I)
            if (auto* R = dynamic_cast<TRadioButton*>(Parent()->Controls(I)); R && R != this)
                R->SetChecked(false);
    if (!HasState(csLoading))
        Click();
}

// ---------------------------------------------------------------- TGroupBox

constinit const TClassInfo TGroupBox::ClassInfo = MakeClassInfo<TGroupBox>("TGroupBox", &TWinControl::ClassInfo);

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetWidget(new QGroupBox);
    SetBounds(0, 0, 185, 105);
}

void TGroupBox::CaptionChanged()
{
    static_cast<QGroupBox*>(Widget())->setTitle(ToQString(Caption()));
}

// Defining a ClassInfo registers nothing, as it is a compile-time constant, so a control class
// added to this unit has to be added to this list as well.
void RegisterStdControls()
{
    RegisterClasses({&TLabel::ClassInfo, &TButton::ClassInfo, &TBitBtn::ClassInfo, &TEdit::ClassInfo,
                     &TMemo::ClassInfo, &TComboBox::ClassInfo, &TListBox::ClassInfo, &TCheckBox::ClassInfo,
                     &TRadioButton::ClassInfo, &TGroupBox::ClassInfo});
}
