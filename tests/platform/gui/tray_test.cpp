#include "shellapi.h"

#include "forms.h"
#include "guitest.h"
#include "menus.h"

#include "testfiles.h"

#include "sysutils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The number under which the icon reports to its form; the form and the checks must use the same
// one.
constexpr unsigned WM_TRAYICON = WM_USER + 1;

// The shape of the program's hidden main window: its icon's presses open
// the popup menu at the cursor.
class TTrayForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTrayForm(TComponent* AOwner) : TForm(AOwner)
    {
        // Builds the menu from the text and links names to code: handler names are looked up in
        // TrayMethods, and Field fills the pointer. It has to run here and not in a base
        // constructor, because ClassType only answers with this class's info from this body on.
        // The members below already have their initial values by then, so what FormCreate stores
        // is kept.
        InitializeForm(R"(object TrayForm: TTrayForm
  Caption = 'Moniteur'
  OnCreate = FormCreate
  object PopupMenu1: TPopupMenu
    OnPopup = PopupMenu1Popup
    object mLogin: TMenuItem
      Caption = 'Authentification'
    end
    object miExit: TMenuItem
      Caption = 'Quitter'
    end
  end
end
)",
                       {Field(PopupMenu1, "PopupMenu1")});
    }
    // The base class destructor runs after this, so the icon is deleted while its window still
    // exists.
    ~TTrayForm() override { Shell_NotifyIcon(NIM_DELETE, &TrayIconData); }

    TPopupMenu* PopupMenu1 = nullptr;
    TNotifyIconData TrayIconData;
    bool Added = false;
    int Popups = 0;
    TPoint MenuPoint;
    std::vector<unsigned> Seen;

    void FormCreate(TObject*)
    {
        // The window and uID together name the icon; later calls to change, delete or find it must
        // give the same two.
        TrayIconData.Wnd = Handle();
        TrayIconData.uID = 0;
        TrayIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        TrayIconData.uCallbackMessage = WM_TRAYICON;
        TrayIconData.hIcon = Application->Icon();
        TrayIconData.szTip = Application->Title();
        // Kept instead of checked, so that a test can also build the form where the icon is
        // refused.
        Added = Shell_NotifyIcon(NIM_ADD, &TrayIconData);
    }
    void PopupMenu1Popup(TObject*) { ++Popups; }

protected:
    void WndProc(TMessage& Message) override
    {
        // Notes the message before handling it, so the list shows the order of arrival, with the
        // icon's message ahead of the WM_NULL it leads to.
        Seen.push_back(Message.Msg);
        if (Message.Msg == WM_TRAYICON) {
            TrayMessage(Message);
            // The form's own message ends here and does not go on to the base class.
            return;
        }
        TForm::WndProc(Message);
    }

private:
    void TrayMessage(const TMessage& Message)
    {
        // LParam holds the mouse message. Only the two presses open the menu; a release follows
        // each press and would otherwise open it a second time.
        if (Message.LParam != WM_LBUTTONDOWN && Message.LParam != WM_RBUTTONDOWN)
            return;
        // The window must be in front before the menu opens, or a click elsewhere would not close
        // it; the WM_NULL posted afterwards belongs to the same Windows custom.
        SetForegroundWindow(Handle());
        const TPoint P = NotificationMenuPoint(TrayIconData.Wnd, TrayIconData.uID);
        // Kept so that tests can check where the menu was opened.
        MenuPoint = P;
        PopupMenu1->Popup(P.X, P.Y);
        PostMessage(Handle(), WM_NULL, 0, 0);
    }
};

// The strings must match the handler names in the form text, as that is how OnCreate and OnPopup
// find their methods.
constexpr TMethodEntry TrayMethods[] = {
    PublishedHandler<&TTrayForm::FormCreate>("FormCreate"),
    PublishedHandler<&TTrayForm::PopupMenu1Popup>("PopupMenu1Popup"),
};
constinit const TClassInfo TTrayForm::ClassInfo =
    MakeClassInfo<TTrayForm>("TTrayForm", &TForm::ClassInfo, {}, TrayMethods);

TEST(TrayIcon, PressesOpenTheMenuOthersDoNot)
{
    const struct { const char* Name; unsigned Mouse; bool Opens; } Cases[] = {
        {"left press", WM_LBUTTONDOWN, true},
        {"right press", WM_RBUTTONDOWN, true},
        {"left release", WM_LBUTTONUP, false},
        {"right release", WM_RBUTTONUP, false},
        {"double click", WM_LBUTTONDBLCLK, false},
        {"move", WM_MOUSEMOVE, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Declared before the form, so the form goes first and its destructor still finds the
        // area. A fresh pair for each case also starts Seen and Popups from nothing.
        TFakeNotificationArea Area;
        TTrayForm Form(nullptr);
        ASSERT_TRUE(Form.Added);
        ASSERT_EQ(Area.Icons().size(), 1u);
        EXPECT_EQ(Area.Icons()[0].Tip, Application->Title());
        EXPECT_EQ(Area.Icons()[0].CallbackMessage, WM_TRAYICON);

        ASSERT_TRUE(Area.Press(Form.Handle(), 0, C.Mouse));
        // The press has only been posted so far; this delivers it, along with the WM_NULL posted
        // while it is handled.
        Application->ProcessMessages();

        EXPECT_EQ(Form.PopupMenu1->IsOpen(), C.Opens);
        EXPECT_EQ(Form.Popups, C.Opens ? 1 : 0);
        // WM_NULL follows an opened menu, so that it closes when the user clicks elsewhere.
        const std::vector<unsigned> Expected =
            C.Opens ? std::vector<unsigned>{WM_TRAYICON, WM_NULL} : std::vector<unsigned>{WM_TRAYICON};
        // Compares the whole list, so a stray message of another kind would fail the case as well.
        EXPECT_EQ(Form.Seen, Expected);
        Form.PopupMenu1->CloseMenu();
    }
}

// One icon per window and uID: a second NIM_ADD for the same pair fails, while NIM_MODIFY changes
// it. The icon goes with the form that added it.
TEST(TrayIcon, RemovedWithItsWindowAndRefusedWithoutAnArea)
{
    TFakeNotificationArea Area;
    {
        TTrayForm Form(nullptr);
        EXPECT_EQ(Area.Icons().size(), 1u);
        TNotifyIconData Again = Form.TrayIconData;
        EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &Again));  // already there
        // With this flag alone only the tip is to change.
        Again.uFlags = NIF_TIP;
        Again.szTip = "Moniteur - srv01";
        EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &Again));
        EXPECT_EQ(Area.Icons()[0].Tip, "Moniteur - srv01");
    }
    EXPECT_TRUE(Area.Icons().empty());

    // Takes over from the area above, which is still alive, and refuses icons.
    TFakeNotificationArea None(/*Available=*/false);
    EXPECT_FALSE(NotificationAreaAvailable());
    TTrayForm Form(nullptr);
    EXPECT_FALSE(Form.Added);
}

TEST(TrayIcon, WithoutADesktopAreaAWindowStandsForTheIcon)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    ASSERT_TRUE(NotificationAreaAvailable());
    // Held by pointer so that the form can be destroyed in the middle of the test.
    auto Form = std::make_unique<TTrayForm>(nullptr);
    ASSERT_TRUE(Form->Added);
    QWidget* Window = NotificationStandInWindow(Form->Handle(), 0);
    ASSERT_NE(Window, nullptr);
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->windowTitle().toStdString(), Application->Title());

    const struct { Qt::MouseButton Button; bool Opens; } Cases[] = {
        {Qt::LeftButton, true}, {Qt::RightButton, true}, {Qt::MiddleButton, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Button);
        // Sent straight to the widget, so the real pointer stays where it is.
        QMouseEvent Press(QEvent::MouseButtonPress, QPointF(5, 5), Window->mapToGlobal(QPointF(5, 5)), C.Button,
                          C.Button, Qt::NoModifier);
        QApplication::sendEvent(Window, &Press);
        Application->ProcessMessages();
        EXPECT_EQ(Form->PopupMenu1->IsOpen(), C.Opens);
        Form->PopupMenu1->CloseMenu();
    }

    // Closed from the desktop: the owner is asked to close, the window stays
    // while the icon does.
    Form->Show();
    // Forgets the messages of the presses and of showing, which leaves only those that closing
    // brings.
    Form->Seen.clear();
    Window->close();
    Application->ProcessMessages();
    EXPECT_EQ(std::count(Form->Seen.begin(), Form->Seen.end(), WM_CLOSE), 1);
    EXPECT_FALSE(Form->Visible());
    EXPECT_TRUE(Window->isVisible());
    Form.reset();     // the icon deleted: the window goes
    EXPECT_EQ(NotificationStandInWindow(1, 0), nullptr);
}

// The keys that usually press a button or open a context menu must open this one too. Other
// modifiers rule them out, except that the keypad's Enter carries KeypadModifier of its own
// accord.
TEST(TrayIcon, KeysInTheFocusedStandInOpenTheMenuAtIt)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    auto Form = std::make_unique<TTrayForm>(nullptr);
    QWidget* Window = NotificationStandInWindow(Form->Handle(), 0);
    ASSERT_NE(Window, nullptr);
    EXPECT_EQ(Window->focusPolicy(), Qt::StrongFocus);
    // The top left corner in screen coordinates, where a menu opened by a key belongs.
    const QPoint Corner = Window->mapToGlobal(QPoint(0, 0));
    const struct { const char* Name; int Key; Qt::KeyboardModifiers Mods; bool Opens; } Cases[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, true},
        {"menu key", Qt::Key_Menu, Qt::NoModifier, true},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier, true},
        {"F10", Qt::Key_F10, Qt::NoModifier, false},
        {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, false},
        {"a letter", Qt::Key_A, Qt::NoModifier, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The form is shared by the cases, so the count starts again for each.
        Form->Popups = 0;
        QKeyEvent Press(QEvent::KeyPress, C.Key, C.Mods);
        QApplication::sendEvent(Window, &Press);
        Application->ProcessMessages();
        EXPECT_EQ(Form->PopupMenu1->IsOpen(), C.Opens);
        EXPECT_EQ(Form->Popups, C.Opens ? 1 : 0);
        if (C.Opens) {
            EXPECT_EQ(Form->MenuPoint, TPoint(Corner.x(), Corner.y()));  // not wherever the pointer is
        }
        Form->PopupMenu1->CloseMenu();
    }
    // A press after a key opens the menu at the cursor again.
    QMouseEvent Press(QEvent::MouseButtonPress, QPointF(5, 5), Window->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Window, &Press);
    Application->ProcessMessages();
    // Shows that the place used for keys does not stick to later presses.
    EXPECT_EQ(Form->MenuPoint, GetCursorPos());
    Form->PopupMenu1->CloseMenu();
}

TEST(TrayIcon, AnErrorBoxWithNoWindowOpenLeavesTheStandInInView)
{
    // The stand-in alone is open, with the keyboard: a box of an error
    // belongs to no window of its own and stands clear of it.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    auto Form = std::make_unique<TTrayForm>(nullptr);
    QWidget* Window = NotificationStandInWindow(Form->Handle(), 0);
    ASSERT_NE(Window, nullptr);
    Window->activateWindow();
    // Activation comes from the window system some time later, so the loop is run until it has
    // happened, with a limit so that the test cannot hang.
    for (int I = 0; I < 200 && QApplication::activeWindow() != Window; ++I)
        Application->ProcessMessages();
    ASSERT_EQ(QApplication::activeWindow(), Window);
    QRect Box;
    // Starts as the value that must not come out. If the script never ran or found no box, Parent
    // would still be Window and the check below would fail; the empty Box alone would pass.
    QWidget* Parent = Window;
    // Runs once the error box has opened its own loop. It notes the place and parent of the box
    // and then closes it, as RunHandler would not return before.
    RunInNextLoop([&] {
        QWidget* Shown = QApplication::activeModalWidget();
        ASSERT_NE(Shown, nullptr);
        Box = Shown->frameGeometry();
        Parent = Shown->parentWidget();
        Shown->close();
    });
    RunHandler([] { throw Exception("Le serveur ne répond pas"); });
    EXPECT_NE(Parent, Window);
    EXPECT_FALSE(Box.intersects(Window->frameGeometry()))
        << "the box at " << Box.x() << "," << Box.y() << " covers the stand-in at " << Window->x() << "," << Window->y();
}

TEST(TrayIcon, StandInsOfSeveralProgramsStandSideBySide)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    TTempFolder Places;
    SetStandInPlaceFolder(Places.Path());
    auto First = std::make_unique<TTrayForm>(nullptr);
    auto Second = std::make_unique<TTrayForm>(nullptr);
    QWidget* A = NotificationStandInWindow(First->Handle(), 0);
    QWidget* B = NotificationStandInWindow(Second->Handle(), 0);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    const QRect Area = A->screen()->availableGeometry();
    EXPECT_EQ(A->frameGeometry().bottomRight(), Area.bottomRight());
    EXPECT_FALSE(A->frameGeometry().intersects(B->frameGeometry()));
    EXPECT_EQ(B->frameGeometry().bottom(), A->frameGeometry().bottom());
    // QRect's right() is the last pixel inside, so windows that touch without overlapping pass
    // this as well.
    EXPECT_LT(B->frameGeometry().right(), A->frameGeometry().left());
    EXPECT_GT(B->frameGeometry().right(), A->frameGeometry().left() - 20) << "beside it, not far away";

    // The first gone, its corner is free again; the second keeps its place.
    const QRect SecondPlace = B->frameGeometry();
    First.reset();
    auto Third = std::make_unique<TTrayForm>(nullptr);
    QWidget* C = NotificationStandInWindow(Third->Handle(), 0);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->frameGeometry().bottomRight(), Area.bottomRight());
    EXPECT_EQ(B->frameGeometry(), SecondPlace);
    // With both gone their locks are free, so the test can take one itself.
    Second.reset();
    Third.reset();

    // A place held by another program, through its lock file, is left to it.
    QDir Folder(QString::fromStdString(Places.Path()));
    // The lock files outlast their windows, and the pattern picks the one whose name ends in 0,
    // the corner's.
    const QStringList Locks = Folder.entryList({"*-0.lock"}, QDir::Files);
    ASSERT_EQ(Locks.size(), 1);
    const int Other = ::open(Folder.filePath(Locks[0]).toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Other, 0);
    ASSERT_EQ(::flock(Other, LOCK_EX | LOCK_NB), 0);
    auto Fourth = std::make_unique<TTrayForm>(nullptr);
    QWidget* D = NotificationStandInWindow(Fourth->Handle(), 0);
    ASSERT_NE(D, nullptr);
    // The corner is taken, so the window has to end further left.
    EXPECT_LT(D->frameGeometry().right(), Area.right());
    Fourth.reset();
    ::close(Other);
    SetStandInPlaceFolder("");
}

TEST(TrayIcon, StandInsStandApartWhenTheirLockFilesCannotBeMade)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    TTempFolder Places;
    // A folder where no lock file can be made: a plain file stands in its place.
    const std::string NoFolder = Places.Path() + "/not-a-folder";
    // Opening it for writing creates the file; no path below a plain file can be opened, so each
    // lock file fails.
    QFile Blocker(QString::fromStdString(NoFolder));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    SetStandInPlaceFolder(NoFolder);
    auto First = std::make_unique<TTrayForm>(nullptr);
    auto Second = std::make_unique<TTrayForm>(nullptr);
    QWidget* A = NotificationStandInWindow(First->Handle(), 0);
    QWidget* B = NotificationStandInWindow(Second->Handle(), 0);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    const QRect Area = A->screen()->availableGeometry();
    EXPECT_EQ(A->frameGeometry().bottomRight(), Area.bottomRight());
    EXPECT_FALSE(A->frameGeometry().intersects(B->frameGeometry()));
    EXPECT_LT(B->frameGeometry().right(), A->frameGeometry().left());
    Second.reset();
    First.reset();
    SetStandInPlaceFolder("");
}

TEST(TrayIcon, TheStandInSitsInTheWorkAreasCornerBelowOtherWindows)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "the desktop has a notification area";
    auto Form = std::make_unique<TTrayForm>(nullptr);
    QWidget* Window = NotificationStandInWindow(Form->Handle(), 0);
    ASSERT_NE(Window, nullptr);
    EXPECT_FALSE(Window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QRect Area = Window->screen()->availableGeometry();
    const QRect Frame = Window->frameGeometry();
    EXPECT_EQ(Frame.bottomRight(), Area.bottomRight());
    // A dialog centred on the screen, as the program's are, stays clear of it.
    const QRect Dialog(QPoint(0, 0), QSize(400, 300));
    // Moves the 400 by 300 rectangle so that the centres meet. In an area of 1280 by 800 at 0,0
    // the centres are 639,399 and 199,149, so it shifts by 440,250 and covers 440 to 839 across
    // and 250 to 549 down, well away from the corner.
    EXPECT_FALSE(Frame.intersects(Dialog.translated(Area.center() - Dialog.center())));
}

} // namespace
