/*
 * Drives forms and controls as a user would and replaces the services around them, so that a test
 * can act and then read back what happened. The replacement services for dialogs, notification
 * icons, file opening, sounds and printing install themselves on construction and put the previous
 * one back on destruction, so nested ones must end in reverse order. Input takes one of two ways:
 * straight to a widget with QApplication::sendEvent, or through Qt's window system entries, where
 * Qt itself finds the receiver. Work that has to happen while a modal loop blocks the caller is
 * started by timers. Printing produces PDF files in an output folder and keeps a record of each
 * document in the service's Jobs.
 */
#include "guitest.h"

#include "callrunner.h"
#include "forms.h"
#include "menus.h"
#include "stdctrls.h"
#include "prnspool_p.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QEnterEvent>
#include <QPdfWriter>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

// ---------------------------------------------------------------- TScriptedDialogs

TScriptedDialogs::TScriptedDialogs() : FPrevious(SetDialogService(this)) {}

TScriptedDialogs::~TScriptedDialogs()
{
    SetDialogService(FPrevious);
}

// Gives the texts in the order shown. Only entries made by ShowException count; a failure reported
// through ShowMessage or MessageDlg is left out.
std::vector<std::string> TScriptedDialogs::Errors() const
{
    std::vector<std::string> Texts;
    for (const TShown& S : FShown)
        if (S.Kind == "error")
            Texts.push_back(S.Text);
    return Texts;
}

void TScriptedDialogs::ShowMessage(std::string_view Title, std::string_view Message)
{
    FShown.push_back({"message", std::string(Title), std::string(Message)});
}

// Type and buttons are ignored, so a scripted answer is returned even if the dialog does not offer
// that button. Answers are used up from the front: with two queued, a third call gets mrCancel.
TModalResult TScriptedDialogs::MessageDlg(std::string_view Title, std::string_view Message, TMsgDlgType,
                                          TMsgDlgButtons)
{
    FShown.push_back({"dialog", std::string(Title), std::string(Message)});
    // Running out of answers counts as cancelling, so an unforeseen question never blocks the
    // test.
    if (Answers.empty())
        return mrCancel;
    const TModalResult R = Answers.front();
    Answers.pop_front();
    return R;
}

bool TScriptedDialogs::InputQuery(std::string_view Caption, std::string_view Prompt, std::string& Value)
{
    FShown.push_back({"query", std::string(Caption), std::string(Prompt)});
    // Without a queued reply the query counts as cancelled and Value keeps what the caller put in.
    if (Queries.empty())
        return false;
    Value = Queries.front();
    Queries.pop_front();
    return true;
}

bool TScriptedDialogs::FileDialog(TFileDialogRequest& Request)
{
    FShown.push_back({"file", Request.Title, Request.FileName});
    // Recorded before the answer is written into Request, so the entry shows what the caller asked
    // for and not the file chosen below.
    FileRequests.push_back(Request);
    if (Files.empty())
        return false;
    Request.FileName = Files.front();
    // Both fields are filled, so callers that read the list find the same single file as those
    // that read FileName.
    Request.Files = {Request.FileName};
    Files.pop_front();
    return true;
}

void TScriptedDialogs::ShowException(std::string_view Title, std::string_view Message)
{
    FShown.push_back({"error", std::string(Title), std::string(Message)});
}

// ---------------------------------------------------------------- TFakeNotificationArea

TFakeNotificationArea::TFakeNotificationArea(bool Available)
    : FPrevious(SetNotificationArea(this)), FAvailable(Available)
{
}

TFakeNotificationArea::~TFakeNotificationArea()
{
    SetNotificationArea(FPrevious);
}

// An icon is known by its window and ID together; the same ID under another window is another
// icon. The pointer leads into FIcons, so it must not be kept across Add or Delete.
TFakeNotificationArea::TIcon* TFakeNotificationArea::Find(const TNotifyIconData& Data)
{
    auto It = std::find_if(FIcons.begin(), FIcons.end(),
                           [&](const TIcon& I) { return I.Wnd == Data.Wnd && I.ID == Data.uID; });
    return It == FIcons.end() ? nullptr : &*It;
}

bool TFakeNotificationArea::Add(const TNotifyIconData& Data)
{
    // Adding the same window and ID twice fails, and the icon already there stays as it was.
    if (!FAvailable || Find(Data))
        return false;
    // The entry starts blank and Modify fills in just the fields flagged in Data. An icon added
    // without NIF_MESSAGE therefore keeps callback message 0, and Press refuses it.
    FIcons.push_back({Data.Wnd, Data.uID, 0, false, {}});
    return Modify(Data);
}

bool TFakeNotificationArea::Modify(const TNotifyIconData& Data)
{
    // Only fields whose flag is set change, so a call with NIF_TIP alone leaves the icon and the
    // callback message as they were.
    TIcon* I = Find(Data);
    if (!I)
        return false;
    if (Data.uFlags & NIF_MESSAGE)
        I->CallbackMessage = Data.uCallbackMessage;
    if (Data.uFlags & NIF_ICON)
        I->HasIcon = Data.hIcon != nullptr;
    if (Data.uFlags & NIF_TIP)
        I->Tip = Data.szTip;
    return true;
}

bool TFakeNotificationArea::Delete(const TNotifyIconData& Data)
{
    return std::erase_if(FIcons, [&](const TIcon& I) { return I.Wnd == Data.Wnd && I.ID == Data.uID; }) > 0;
}

bool TFakeNotificationArea::Press(HWND Wnd, unsigned ID, unsigned Mouse)
{
    TNotifyIconData Key;
    Key.Wnd = Wnd;
    Key.uID = ID;
    const TIcon* I = Find(Key);
    // Callback message 0 means that the icon never asked to be told of the mouse.
    if (!I || I->CallbackMessage == 0)
        return false;
    // Posted rather than sent, so the window's handler runs when messages are next processed and
    // not inside this call. The message carries the icon's ID first and the mouse message second.
    return PostMessage(Wnd, I->CallbackMessage, ID, static_cast<LPARAM>(Mouse));
}

// ---------------------------------------------------------------- user input

namespace {

Qt::MouseButton QtButtonOf(TMouseButton B)
{
    switch (B) {
    case mbRight: return Qt::RightButton;
    case mbMiddle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// P is in W's own coordinates. Buttons is the state after the event, as Qt expects: a press
// includes its own button, a release no longer does.
void SendMouse(QWidget* W, QEvent::Type Type, QPoint P, Qt::MouseButton Button, Qt::MouseButtons Buttons,
               Qt::KeyboardModifiers Keys = Qt::NoModifier)
{
    QMouseEvent E(Type, QPointF(P), QPointF(W->mapToGlobal(P)), Button, Buttons, Keys);
    QApplication::sendEvent(W, &E);
}

// The widget that takes mouse input at P: a view's viewport rather than the view.
QWidget* MouseTarget(QWidget* W, QPoint& P)
{
    // P is rewritten along with the widget. With a child at (10, 20), the point (15, 25) becomes
    // (5, 5) in that child; where there is no child, W and P stay as given.
    QWidget* Child = W->childAt(P);
    if (!Child)
        return W;
    P = Child->mapFrom(W, P);
    return Child;
}

int QtKeyOf(std::uint16_t Key)
{
    // Letters and digits have the same codes as virtual keys and as Qt keys, so they pass
    // unchanged.
    if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9'))
        return Key;
    // Both sets number the function keys in sequence, so VK_F3 lies 2 above VK_F1 and gives
    // Qt::Key_F1 + 2, which is Qt::Key_F3.
    if (Key >= VK_F1 && Key <= VK_F12)
        return Qt::Key_F1 + (Key - VK_F1);
    if (Key == VK_OEM_102)
        return Qt::Key_Less;
    // These keys are found by running VirtualKeyOf backwards, trying each candidate until one
    // yields Key, so the two directions cannot disagree. A key missing from this list gives 0,
    // which SendKey passes on as a key without a code.
    constexpr int Keys[] = {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space,
                            Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left,
                            Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_Insert, Qt::Key_Delete};
    for (int K : Keys)
        if (VirtualKeyOf(K) == Key)
            return K;
    return 0;
}

Qt::KeyboardModifiers QtModifiersOf(TShiftState Shift)
{
    Qt::KeyboardModifiers M;
    if (Shift.Contains(ssShift)) M |= Qt::ShiftModifier;
    if (Shift.Contains(ssCtrl)) M |= Qt::ControlModifier;
    if (Shift.Contains(ssAlt)) M |= Qt::AltModifier;
    return M;
}

// Focus may land on a widget inside the control, and that inner widget then gets the keys. If
// focus did not reach the control at all, its own widget is used regardless. With a null Control
// the keys go to whatever has the focus, then to the active window, and the result may be null.
QWidget* KeyTarget(TWinControl* Control)
{
    if (Control)
        Control->SetFocus();
    QWidget* Focus = QApplication::focusWidget();
    if (Control && (!Focus || FindControlOf(Focus) != Control))
        Focus = Control->Widget();
    return Focus ? Focus : QApplication::activeWindow();
}

void SendKey(QWidget* Target, int QtKey, Qt::KeyboardModifiers Mods, const QString& Text)
{
    if (!Target)
        return;
    // Each event its own time stamp, as the platform's are.
    static quint64 Stamp = 0;
    QKeyEvent Press(QEvent::KeyPress, QtKey, Mods, Text);
    Press.setTimestamp(++Stamp);
    QApplication::sendEvent(Target, &Press);
    QKeyEvent Release(QEvent::KeyRelease, QtKey, Mods, Text);
    Release.setTimestamp(++Stamp);
    QApplication::sendEvent(Target, &Release);
}

} // namespace

namespace {

// The object names must match the strings given to Field in the constructor below, which tie them
// to the members.
constexpr char ErrorBoxText[] = R"(object AnsweredErrorBox: TAnsweredErrorBox
  BorderStyle = bsDialog
  ClientWidth = 240
  ClientHeight = 80
  Position = poScreenCenter
  object laText: TLabel
    Left = 8
    Top = 8
    Width = 224
    Height = 30
  end
  object btnOk: TButton
    Left = 80
    Top = 46
    Width = 80
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
  end
end
)";

class TAnsweredErrorBox final : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TAnsweredErrorBox(TComponent* AOwner) : TForm(AOwner)
    {
        // The members' null initialisers run before this body, so they cannot wipe the pointers
        // stored here.
        InitializeForm(ErrorBoxText, {Field(laText, "laText"), Field(btnOk, "btnOk")});
    }
    TLabel* laText = nullptr;
    TButton* btnOk = nullptr;
};

// constinit has the compiler build the record, so it is ready before any other static object is
// constructed.
constinit const TClassInfo TAnsweredErrorBox::ClassInfo =
    MakeClassInfo<TAnsweredErrorBox>("TAnsweredErrorBox", &TForm::ClassInfo);

} // namespace

TAnsweredErrorBoxes::TAnsweredErrorBoxes(TAnswer Answer)
    : FAnswer(std::move(Answer)), FPrevious(SetDialogService(this))
{
}

TAnsweredErrorBoxes::~TAnsweredErrorBoxes()
{
    SetDialogService(FPrevious);
}

// The error is recorded before the box opens, so it is already in the list while the answer runs.
void TAnsweredErrorBoxes::ShowException(std::string_view Title, std::string_view Message)
{
    FErrors.emplace_back(Message);
    TAnsweredErrorBox Box(nullptr);
    Box.SetCaption(Title);
    Box.laText->SetCaption(Message);
    // The box lives on this stack frame and the script refers to it, which holds because RunModal
    // returns only after the modal loop has ended. FAnswer has to close the box, by its button or
    // otherwise, or the loop goes on.
    RunModal(Box, [&] { FAnswer(Box, *Box.btnOk); });
}

// Halves are rounded down: a control 75 wide is clicked at X = 37.
void ClickControl(TControl* Control)
{
    ClickControlAt(Control, Control->Width() / 2, Control->Height() / 2);
}

// Both events go straight to the widget, so the application's own record of held buttons does not
// follow them. Code that reads that record needs ClickFromMouse.
void ClickControlAt(TControl* Control, int X, int Y, TMouseButton Button)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    const Qt::MouseButton B = QtButtonOf(Button);
    SendMouse(W, QEvent::MouseButtonPress, P, B, B);
    SendMouse(W, QEvent::MouseButtonRelease, P, B, Qt::NoButton);
}

// Only Shift, Ctrl and Alt are taken from Keys; mouse buttons in the set have no effect.
void ClickControlAt(TControl* Control, int X, int Y, TMouseButton Button, TShiftState Keys)
{
    Qt::KeyboardModifiers Modifiers;
    if (Keys.Contains(ssShift))
        Modifiers |= Qt::ShiftModifier;
    if (Keys.Contains(ssCtrl))
        Modifiers |= Qt::ControlModifier;
    if (Keys.Contains(ssAlt))
        Modifiers |= Qt::AltModifier;
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    const Qt::MouseButton B = QtButtonOf(Button);
    SendMouse(W, QEvent::MouseButtonPress, P, B, B, Modifiers);
    SendMouse(W, QEvent::MouseButtonRelease, P, B, Qt::NoButton, Modifiers);
}

void MousePressAt(TControl* Control, int X, int Y, TMouseButton Button)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    const Qt::MouseButton B = QtButtonOf(Button);
    SendMouse(W, QEvent::MouseButtonPress, P, B, B);
}

// The widget is looked up anew at X, Y, so a release at another point may reach another child than
// the press did. It reports no button as held any more.
void MouseReleaseAt(TControl* Control, int X, int Y, TMouseButton Button)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    SendMouse(W, QEvent::MouseButtonRelease, P, QtButtonOf(Button), Qt::NoButton);
}

QT_BEGIN_NAMESPACE
// Qt's entry for a mouse event of the window system (declared by QtTest's
// own mouse helpers): the event takes the path a real mouse's does, so the
// application's record of the buttons held follows it.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace {

// The buttons held through MouseHoldAt and the clock of those events, far
// apart so that no two presses make a double click.
Qt::MouseButtons HeldButtons;
int HoldClock = 0;

void SendThroughWindow(TControl* Control, int X, int Y, TMouseButton Button, bool Press)
{
    QWidget* Top = Control->Widget()->window();
    QWindow* Window = Top->windowHandle();
    // A top-level widget has no platform window until one is created for it, usually on first
    // showing. Nothing is sent then, and HeldButtons stays unchanged.
    if (!Window)
        return;
    // The event enters at the window, so the point is given in the window's coordinates and Qt
    // finds the widget under it.
    const QPoint Local = Control->Widget()->mapTo(Top, QPoint(X, Y));
    const Qt::MouseButton B = QtButtonOf(Button);
    // Changed before sending, since Qt wants the state after the event. Holding left and then
    // right reports both; letting go of left still reports right.
    HeldButtons.setFlag(B, Press);
    // In milliseconds: a first click has its press at 1000 and its release at 2000, and the next
    // press comes at 3000, two seconds after the first.
    HoldClock += 1000;
    qt_handleMouseEvent(Window, QPointF(Local), QPointF(Top->mapToGlobal(Local)), HeldButtons, B,
                        Press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, Qt::NoModifier, HoldClock);
}

} // namespace

void MouseHoldAt(TControl* Control, int X, int Y, TMouseButton Button)
{
    SendThroughWindow(Control, X, Y, Button, true);
}

void MouseLetGoAt(TControl* Control, int X, int Y, TMouseButton Button)
{
    SendThroughWindow(Control, X, Y, Button, false);
}

namespace {

// The widget the last hover entered, so that a move onto another widget
// tells the first that the mouse left.
QPointer<QWidget> HoveredWidget;

} // namespace

void MouseMoveAt(TControl* Control, int X, int Y, TShiftState Held)
{
    // With a button held, the point stays in Control's coordinates and may lie outside it, such as
    // X = -5. Only a hover has it shifted to the child underneath.
    QPoint P(X, Y);
    Qt::MouseButtons Buttons;
    if (Held.Contains(ssLeft)) Buttons |= Qt::LeftButton;
    if (Held.Contains(ssRight)) Buttons |= Qt::RightButton;
    if (Held.Contains(ssMiddle)) Buttons |= Qt::MiddleButton;
    // A drag goes on reaching the widget that took the press, wherever the
    // mouse is; a hover reaches the widget under it.
    QWidget* W = Buttons ? Control->Widget() : MouseTarget(Control->Widget(), P);
    // Enter and leave are sent only when the hovered widget changes, and not during a drag.
    // HoveredWidget turns null by itself when its widget is destroyed, so a deleted widget is
    // never told that the mouse left.
    if (!Buttons && HoveredWidget != W) {
        if (HoveredWidget) {
            QEvent Leave(QEvent::Leave);
            QApplication::sendEvent(HoveredWidget, &Leave);
        }
        HoveredWidget = W;
        const QPointF Local(P);
        QEnterEvent Enter(Local, Local, QPointF(W->mapToGlobal(P)));
        QApplication::sendEvent(W, &Enter);
    }
    SendMouse(W, QEvent::MouseMove, P, Qt::NoButton, Buttons);
}

void MouseWheelAt(TControl* Control, int X, int Y, int Notches)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    const QPointF Local(P);
    // Qt counts 120 units of angle for one notch of an ordinary wheel, so -2 notches give -240.
    // Positive values turn the wheel away from the user.
    QWheelEvent Event(Local, QPointF(W->mapToGlobal(P)), QPoint(), QPoint(0, 120 * Notches), Qt::NoButton,
                      QGuiApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
    QApplication::sendEvent(W, &Event);
}

void ContextMenuRequestAt(TControl* Control, int X, int Y)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    QContextMenuEvent Event(QContextMenuEvent::Mouse, P, W->mapToGlobal(P));
    QApplication::sendEvent(W, &Event);
}

void MouseLeave(TControl* Control)
{
    // The widget last entered by MouseMoveAt takes precedence, even if it belongs to another
    // control. Control matters only when no hover is on record.
    QWidget* W = HoveredWidget ? HoveredWidget.data() : Control->Widget();
    HoveredWidget = nullptr;
    QEvent Leave(QEvent::Leave);
    QApplication::sendEvent(W, &Leave);
}

void DoubleClickControlAt(TControl* Control, int X, int Y)
{
    QPoint P(X, Y);
    QWidget* W = MouseTarget(Control->Widget(), P);
    // Qt reports the second press of a double click as a MouseButtonDblClick in place of a plain
    // press, so the sequence is press, release, double click, release.
    SendMouse(W, QEvent::MouseButtonPress, P, Qt::LeftButton, Qt::LeftButton);
    SendMouse(W, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton);
    SendMouse(W, QEvent::MouseButtonDblClick, P, Qt::LeftButton, Qt::LeftButton);
    SendMouse(W, QEvent::MouseButtonRelease, P, Qt::LeftButton, Qt::NoButton);
}

namespace {

// The text a key gives: none for keys that type nothing.
QString TextOfKey(std::uint16_t Key, TShiftState Shift)
{
    if (Key == VK_RETURN)
        return "\r";
    if (Key == VK_ESCAPE)
        return QString(QChar(27));
    if (Key == VK_BACK)
        return "\b";
    if (Key == VK_TAB)
        return "\t";
    if (Key == VK_SPACE)
        return " ";
    // Virtual key codes are capitals, so 'A' types "a", or "A" with Shift. With Ctrl or Alt held
    // the key gives no text, so a shortcut does not also type its letter.
    if (((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) && !Shift.Contains(ssCtrl) &&
        !Shift.Contains(ssAlt))
        return Shift.Contains(ssShift) ? QString(QChar(Key)) : QString(QChar(Key)).toLower();
    return {};
}

// The Qt key of a typed character: letters, digits and the blank have
// their own, other characters only their text.
int QtKeyOfChar(QChar C)
{
    const QChar Upper = C.toUpper();
    // Qt's letter codes are the capitals: 'b' gives the code of 'B', while an accented letter or a
    // comma gives 0 and is known by its text alone.
    return (Upper >= 'A' && Upper <= 'Z') || C.isDigit() ? Upper.unicode() : C == ' ' ? Qt::Key_Space : 0;
}

} // namespace

void PressKey(TWinControl* Control, std::uint16_t Key, TShiftState Shift)
{
    SendKey(KeyTarget(Control), QtKeyOf(Key), QtModifiersOf(Shift), TextOfKey(Key, Shift));
}

void PressKeySlowly(TWinControl* Control, std::uint16_t Key, int ReleaseAfterMs)
{
    QWidget* Target = KeyTarget(Control);
    if (!Target)
        return;
    static quint64 Stamp = 1u << 30;  // apart from SendKey's
    // Both stamps are drawn before anything is sent, so the release comes directly after its press
    // in time, whatever other slow presses happen in between.
    const quint64 PressStamp = ++Stamp;
    const quint64 ReleaseStamp = ++Stamp;
    const int QtKey = QtKeyOf(Key);
    QPointer<QWidget> Guard(Target);
    // The timer is started before the press is sent, because the press may open a modal loop and
    // not return for a while; the release then arrives inside that loop. Target is also the
    // timer's context, so its destruction cancels the release.
    QTimer::singleShot(ReleaseAfterMs, Target, [Guard, QtKey, ReleaseStamp] {
        QKeyEvent Release(QEvent::KeyRelease, QtKey, Qt::NoModifier);
        Release.setTimestamp(ReleaseStamp);
        if (Guard)
            QApplication::sendEvent(Guard.data(), &Release);
    });
    QKeyEvent Press(QEvent::KeyPress, QtKey, Qt::NoModifier);
    Press.setTimestamp(PressStamp);
    QApplication::sendEvent(Target, &Press);
}

void TypeText(TWinControl* Control, std::string_view Text)
{
    // The target is chosen once, so the whole text goes to the widget focused at the start, even
    // if a character moves the focus. TypeFromKeyboard follows the focus instead.
    QWidget* Target = KeyTarget(Control);
    for (const QChar C : QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())))
        SendKey(Target, QtKeyOfChar(C), C.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(C));
}

QT_BEGIN_NAMESPACE
// Qt's entry for a key event of the window system (declared by QtTest's own
// key helpers).
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace {

void SendFromKeyboard(int QtKey, Qt::KeyboardModifiers Mods, const QString& Text)
{
    // The application may have no focus window while a widget window is active, so that one is
    // tried next. With neither, the key is dropped.
    QWindow* Window = QGuiApplication::focusWindow();
    if (!Window)
        if (QWidget* Active = QApplication::activeWindow())
            Window = Active->windowHandle();
    if (!Window)
        return;
    // The press may end the window (a dialog closed by Return): the release
    // then goes where the keyboard went.
    QPointer<QWindow> Guard(Window);
    qt_handleKeyEvent(Window, QEvent::KeyPress, QtKey, Mods, Text, false, 1);
    // A window that was closed but still exists gets the release itself. If it was destroyed and
    // nothing has taken the focus, no release is sent.
    QWindow* After = Guard ? Guard.data() : QGuiApplication::focusWindow();
    if (After)
        qt_handleKeyEvent(After, QEvent::KeyRelease, QtKey, Mods, Text, false, 1);
}

} // namespace

void PressKeyFromKeyboard(std::uint16_t Key, TShiftState Shift)
{
    SendFromKeyboard(QtKeyOf(Key), QtModifiersOf(Shift), TextOfKey(Key, Shift));
}

void TypeFromKeyboard(std::string_view Text)
{
    // The receiving window is looked up for each character, so text goes on in another window once
    // the focus moves there.
    for (const QChar C : QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())))
        SendFromKeyboard(QtKeyOfChar(C), C.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(C));
}

void ClickFromMouse(TControl* Control)
{
    MouseHoldAt(Control, Control->Width() / 2, Control->Height() / 2);
    MouseLetGoAt(Control, Control->Width() / 2, Control->Height() / 2);
}

// Activation is granted by the window system some time after it is asked for, so messages are
// handled and the focus checked repeatedly for up to ten seconds. The result is false if the
// window did not get the focus by then.
bool TakeTheKeyboard(TCustomForm& Form)
{
    Form.Widget()->activateWindow();
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (true) {
        Application->ProcessMessages();
        // The null check matters: without a focus window and without a platform window for the
        // form, two null pointers would compare equal and count as success.
        if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == Form.Widget()->windowHandle())
            return true;
        if (std::chrono::steady_clock::now() > Limit)
            return false;
        // Leaves the window system time to answer without keeping the processor busy.
        QThread::msleep(5);
    }
}

void CloseFromWindowSystem(TCustomForm& Form)
{
    QWidget* Window = Form.Widget();
    const QWidget* Modal = QApplication::activeModalWidget();
    // A modal window blocks the others, so the request is dropped unless Form is that window or
    // lies inside it.
    if (Modal && Modal != Window && !Modal->isAncestorOf(Window))
        return;
    // Its platform window takes the request, as from the window manager;
    // the widget then gets a close event of the window system's.
    QCloseEvent Close;
    QSpontaneKeyEvent::setSpontaneous(&Close);
    QCoreApplication::sendEvent(Window->windowHandle(), &Close);
}

TOnCallProgress::TOnCallProgress(std::function<void(TCustomForm& Progress)> Step)
    : FStep(std::move(Step)), FPoll(std::make_unique<QTimer>())
{
    auto* Poll = static_cast<QTimer*>(FPoll.get());
    // The timer fires from whichever event loop is running, so the step takes place inside the
    // long operation, as soon as that handles events.
    QObject::connect(Poll, &QTimer::timeout, Poll, [this, Poll] {
        TCustomForm* Progress = CallProgressForm();
        // The form can exist before it is shown; polling goes on until it is visible.
        if (!Progress || !Progress->Widget()->isVisible())
            return;
        // Stopped before the step runs, because the step may handle events itself and the timer
        // would then start it a second time.
        Poll->stop();
        FRan = true;
        RunHandler([&] { FStep(*Progress); });
    });
    Poll->start(20);
}

// FPoll goes with the object, and the connection with it, so the lambda's captured pointer is not
// used afterwards.
TOnCallProgress::~TOnCallProgress() = default;

void ChooseMenuItem(TMenuItem* Item)
{
    Item->QtAction()->trigger();
}

// ShowModal blocks, so Script is queued first and runs once the form's loop handles events. Script
// has to bring about the closing of the form, or this call does not return.
TModalResult RunModal(TCustomForm& Form, std::function<void()> Script)
{
    // If ShowModal returns before the timer has fired, the end of Context cancels the script, so
    // it cannot run later in some other loop.
    QObject Context;
    QTimer::singleShot(0, &Context, [Script = std::move(Script)] { RunHandler(Script); });
    return Form.ShowModal();
}

void RunInNextLoop(std::function<void()> Script)
{
    // A zero timer runs whenever a loop handles events; it waits until one
    // deeper than the caller's has started.
    const int Level = QThread::currentThread()->loopLevel();
    auto* Runner = new QTimer;
    Runner->setInterval(0);
    QObject::connect(Runner, &QTimer::timeout, Runner, [Runner, Level, Script = std::move(Script)] {
        // Called at loop level 1, the script waits for level 2 or deeper; ticks at level 1 do
        // nothing. If no deeper loop ever starts, the timer just keeps ticking.
        if (QThread::currentThread()->loopLevel() <= Level)
            return;
        // Stopped first so that a loop opened by Script does not start Script again.
        Runner->stop();
        // Runner has no parent and must free itself. Deleting it at once would destroy the lambda
        // that is still running; Qt holds a deferred deletion back from loops nested inside this
        // one, so Script outlives its own run.
        Runner->deleteLater();
        RunHandler(Script);
    });
    Runner->start();
}

std::unique_ptr<TBitmap> GrabImage(TControl* Control)
{
    auto Image = std::make_unique<TBitmap>();
    Image->SetImage(Control->Widget()->grab().toImage());
    return Image;
}

bool GrabToPng(TControl* Control, std::string_view FileName)
{
    const QPixmap Image = Control->Widget()->grab();
    // The format is fixed, so the file is a PNG whatever its extension. False means that it could
    // not be written.
    return Image.save(QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size())), "PNG");
}

// ---------------------------------------------------------------- shell opener

TRecordingShellOpener::TRecordingShellOpener() : FPrevious(SetShellOpener(this)) {}

TRecordingShellOpener::~TRecordingShellOpener()
{
    SetShellOpener(FPrevious);
}

// Nothing is opened: the name is recorded and the caller gets the outcome the test has set in
// Result.
bool TRecordingShellOpener::OpenFile(std::string_view FileName)
{
    Opened.emplace_back(FileName);
    return Result;
}

TRecordingEventSounds::TRecordingEventSounds() : FPrevious(SetEventSounds(this)) {}

TRecordingEventSounds::~TRecordingEventSounds() { SetEventSounds(FPrevious); }

void TRecordingEventSounds::Stop() { Asked.emplace_back("stop"); }

// Shares one list with Stop, so the order of both kinds of call can be checked: Stop and then
// Play("Ding") leave "stop", "play Ding".
void TRecordingEventSounds::Play(std::string_view Name) { Asked.push_back("play " + std::string(Name)); }

// ---------------------------------------------------------------- print service

namespace {

// Paper and orientation come from the device mode, the margins from the service. Contexts and jobs
// compute this once when created, so later changes to the offsets reach only new ones.
QPageLayout FakeLayout(const TFakePrintService& Service, const TDeviceMode& Mode)
{
    const QMarginsF Margins(Service.OffsetLeftMm, Service.OffsetTopMm, Service.OffsetRightMm,
                            Service.OffsetBottomMm);
    return QPageLayout(QPageSize(PageSizeIdOf(Mode.dmPaperSize)), OrientationOf(&Mode), Margins,
                       QPageLayout::Millimeter);
}

std::unique_ptr<QPdfWriter> NewWriter(const std::string& FileName, const QPageLayout& Layout, int Resolution)
{
    auto Writer = std::make_unique<QPdfWriter>(QString::fromStdString(FileName));
    Writer->setResolution(Resolution);
    Writer->setPageLayout(Layout);
    return Writer;
}

class TFakePrinterHandle final : public IPrinterHandle
{
public:
    explicit TFakePrinterHandle(const TFakePrintService::TPrinter& Printer) : FPrinter(Printer) {}
    bool GetDeviceMode(TDeviceMode& Mode) override
    {
        if (FPrinter.RefuseDeviceMode)
            return false;
        Mode = FPrinter.Mode;
        return true;
    }

private:
    // A copy, so an open handle keeps the settings the printer had when it was opened.
    TFakePrintService::TPrinter FPrinter;
};

// Measures on a PDF writer that never begins a document.
class TFakeContext : public IPrintContext
{
public:
    TFakeContext(TFakePrintService& Service, const TDeviceMode& Mode)
        : FService(Service), FMode(Mode), FLayout(FakeLayout(Service, Mode))
    {
        FWriter = NewWriter(Service.OutputFolder() + "/measure.pdf", FLayout, Service.Resolution);
    }

    // The resolution is read from the service on each call, but the writer received it on
    // creation. It must stay the same while a context or job exists, or the metrics and the
    // drawing surface disagree.
    TDeviceMetrics Metrics() override { return LayoutMetrics(FLayout, FService.Resolution); }
    std::vector<std::string> FontFamilies() override { return FService.Fonts; }
    QPaintDevice* PaintDevice() override { return FWriter.get(); }

protected:
    // Held by reference, so the service has to outlive its contexts and jobs.
    TFakePrintService& FService;
    TDeviceMode FMode;
    QPageLayout FLayout;
    std::unique_ptr<QPdfWriter> FWriter;
};

// Each document goes to "job-<n>.pdf.part", renamed "job-<n>.pdf" when it
// ends; an aborted one is removed with the context.
class TFakeJob final : public IPrintJob
{
public:
    TFakeJob(TFakePrintService& Service, std::string Printer, const TDeviceMode& Mode)
        : FService(Service), FPrinter(std::move(Printer)), FMode(Mode), FLayout(FakeLayout(Service, Mode))
    {
        // Serves for measuring until StartDoc replaces it. FPart is still empty here, so
        // RemovePart has nothing to delete.
        FWriter = NewWriter(Service.OutputFolder() + "/unstarted.pdf.part", FLayout, Service.Resolution);
    }
    ~TFakeJob() override
    {
        // The writer goes first so that it has let go of the file before the file is removed.
        // After a successful EndDoc FPart is empty and the finished PDF stays.
        FWriter.reset();
        RemovePart();
    }

    TDeviceMetrics Metrics() override { return LayoutMetrics(FLayout, FService.Resolution); }
    std::vector<std::string> FontFamilies() override { return FService.Fonts; }
    QPaintDevice* PaintDevice() override { return FWriter.get(); }

    bool StartDoc(std::string_view Title) override
    {
        // A job object can start several documents; one that was not ended loses its partial file
        // here.
        FWriter.reset();
        RemovePart();
        TFakePrintService::TJob Job;
        Job.Printer = FPrinter;
        Job.Title = Title;
        Job.Copies = FMode.dmCopies;
        Job.Orientation = FMode.dmOrientation;
        Job.PaperSize = FMode.dmPaperSize;
        FService.Jobs.push_back(Job);
        // Kept as an index, so it stays right when Jobs grows. Numbering runs across the whole
        // service: the first document has index 0 and goes to "job-1.pdf.part".
        FJob = FService.Jobs.size() - 1;
        FPart = FService.OutputFolder() + "/job-" + std::to_string(FJob + 1) + ".pdf.part";
        FWriter = NewWriter(FPart, FLayout, FService.Resolution);
        FWriter->setTitle(QString::fromUtf8(Title.data(), static_cast<qsizetype>(Title.size())));
        return true;
    }
    bool StartPage() override
    {
        TFakePrintService::TJob* Job = Current();
        if (!Job || Job->Aborted)
            return false;
        // The PDF writer already has its first page when painting begins, so only later pages are
        // asked for: three pages take two newPage calls.
        if (Job->Pages > 0 && !FWriter->newPage())
            return false;
        // Counted before OnPage is called, so the callback sees the number of the page now
        // starting, beginning with 1.
        ++Job->Pages;
        if (FService.OnPage)
            FService.OnPage(*Job);
        return true;
    }
    bool EndPage() override { return Current() != nullptr; }
    bool EndDoc() override
    {
        TFakePrintService::TJob* Job = Current();
        if (!Job || Job->Aborted)
            return false;
        // Cuts the ending off, so "job-2.pdf.part" becomes "job-2.pdf".
        const std::string Final = FPart.substr(0, FPart.size() - std::string_view(".part").size());
        // Painting must have ended by now, since the closing part of the PDF is written at that
        // point. The rename also fails if painting never created a file; the job is then not
        // marked as ended.
        if (std::rename(FPart.c_str(), Final.c_str()) != 0)
            return false;
        FPart.clear();
        Job->Ended = true;
        Job->FileName = Final;
        return true;
    }
    bool AbortDoc() override
    {
        TFakePrintService::TJob* Job = Current();
        if (!Job)
            return false;
        // Only marks the job, after which StartPage and EndDoc refuse. The partial file stays
        // until the next StartDoc or the job's destruction.
        Job->Aborted = true;
        return true;
    }

private:
    TFakePrintService::TJob* Current()
    {
        return FJob < FService.Jobs.size() ? &FService.Jobs[FJob] : nullptr;
    }
    void RemovePart()
    {
        if (!FPart.empty())
            std::remove(FPart.c_str());
        FPart.clear();
    }

    TFakePrintService& FService;
    std::string FPrinter;
    TDeviceMode FMode;
    QPageLayout FLayout;
    std::unique_ptr<QPdfWriter> FWriter;
    // The largest possible index, beyond the end of Jobs, so Current gives null until StartDoc has
    // run.
    std::size_t FJob = static_cast<std::size_t>(-1);
    std::string FPart;
};

} // namespace

TFakePrintService::TFakePrintService(std::string OutputFolder)
    : FPrevious(SetPrintService(this)), FOutputFolder(std::move(OutputFolder))
{
}

TFakePrintService::~TFakePrintService()
{
    SetPrintService(FPrevious);
}

TFakePrintService::TPrinter& TFakePrintService::AddPrinter(std::string_view Name)
{
    Printers.push_back(TPrinter{});
    Printers.back().Name = Name;
    return Printers.back();
}

// Names must match exactly, including case. Of two printers with the same name the first one added
// is found.
TFakePrintService::TPrinter* TFakePrintService::Find(std::string_view Name)
{
    for (TPrinter& P : Printers)
        if (P.Name == Name)
            return &P;
    return nullptr;
}

std::vector<std::string> TFakePrintService::PrinterNames()
{
    std::vector<std::string> Names;
    for (const TPrinter& P : Printers)
        Names.push_back(P.Name);
    return Names;
}

// Name is emptied first, so no old value survives an answer without a printer. ErrorCode is
// written only for dpaFailed and otherwise keeps the caller's value.
TDefaultPrinterAnswer TFakePrintService::DefaultPrinter(std::string& Name, int& ErrorCode)
{
    Name.clear();
    if (DefaultAnswer == dpaFailed)
        ErrorCode = DefaultError;
    if (DefaultAnswer == dpaFound)
        Name = DefaultName;
    return DefaultAnswer;
}

std::unique_ptr<IPrinterHandle> TFakePrintService::OpenPrinter(std::string_view Name)
{
    TPrinter* P = Find(Name);
    // An unknown printer and one set to refuse look the same to the caller. Opening, CreateIC and
    // CreateDC have separate switches, so a printer can open and still refuse a job.
    if (!P || P->RefuseOpen)
        return nullptr;
    return std::make_unique<TFakePrinterHandle>(*P);
}

std::unique_ptr<IPrintContext> TFakePrintService::CreateIC(std::string_view Name, const TDeviceMode* Mode)
{
    TPrinter* P = Find(Name);
    if (!P || P->RefuseIC)
        return nullptr;
    // A null Mode means the printer's own settings. Either way the context keeps a copy, so the
    // caller's Mode need not live on.
    return std::make_unique<TFakeContext>(*this, Mode ? *Mode : P->Mode);
}

std::unique_ptr<IPrintJob> TFakePrintService::CreateDC(std::string_view Name, const TDeviceMode* Mode)
{
    TPrinter* P = Find(Name);
    if (!P || P->RefuseDC)
        return nullptr;
    return std::make_unique<TFakeJob>(*this, P->Name, Mode ? *Mode : P->Mode);
}
