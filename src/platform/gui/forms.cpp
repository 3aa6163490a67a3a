/*
 * Runs the program's windows on Qt: the application and its event loop, the screen with its
 * cursors and list of forms, and the forms themselves. InitializeForms makes the two globals; a
 * form adds itself to Screen when it is constructed and leaves it when destroyed. A form's window
 * holds a menu bar with the client widget below it, which LayoutFrame arranges. Requests to close
 * meet in Close, which for a modal form only sets a result and leaves the questions to the loop in
 * ShowModal. DispatchKeyPress offers a key to shortcuts, menus, navigation, handlers and dialog
 * buttons in turn, until one takes it.
 */
#include "forms.h"
#include "platformtexts.h"

#include "controls_p.h"
#include "dialogs.h"
#include "menus.h"
#include "stdctrls.h"

#include "shellapi.h"

#include "resources.h"

#include "storedforms.h"
#include "streams.h"

#include "format.h"
#include "ustring.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

// Both are null before InitializeForms and again from FinalizeForms on, so code that may run at
// either end tests them first.
TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The platform's application wants argc and argv that outlive it.
int AppArgc = 1;
char AppName[] = "moniteur";
// Ends with a null pointer as argv does; AppArgc counts only the name before it.
char* AppArgv[] = {AppName, nullptr};

} // namespace

// ---------------------------------------------------------------- TApplication

constinit const TClassInfo TApplication::ClassInfo =
    MakeClassInfo<TApplication>("TApplication", &TComponent::ClassInfo);

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

TApplication::~TApplication()
{
    // The forms go while the platform's application still exists.
    DestroyComponents();
    // The icon goes before the application, since Qt's pixmaps need a live QGuiApplication.
    // FOwnApp is null when Initialize found an application already there, and that one is left
    // alone.
    delete FIcon;
    delete FOwnApp;
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation)
{
    TComponent::Notification(AComponent, Operation);
    // A main form that is freed early must not stay behind here, because Run and
    // TCustomForm::Close still use the pointer.
    if (Operation == opRemove && AComponent == FMainForm)
        FMainForm = nullptr;
}

void TApplication::LoadIcon(std::string_view FileName)
{
    QPixmap Pixmap;
    if (!Pixmap.load(QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()))))
        throw EInvalidOperation(Format(PlatformText("Impossible de lire l'icône %s."), {std::string(FileName)}));
    // Reached only after the picture has loaded, so a failed call keeps the old icon. The new one
    // is in place before the old is deleted.
    delete std::exchange(FIcon, new QIcon(Pixmap));
}

void TApplication::Initialize()
{
    // An application that already exists is used as it is; FOwnApp then stays null and the
    // destructor deletes nothing.
    if (QCoreApplication::instance())
        return;
    FOwnApp = new QApplication(AppArgc, AppArgv);
    // Only the main form's closing ends the program, never the last window.
    FOwnApp->setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(std::string_view Value)
{
    if (FTitle == Value)
        return;
    FTitle = Value;
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(FTitle.data(), static_cast<qsizetype>(FTitle.size())));
}

void TApplication::Run()
{
    // Terminate may have been called while the forms were being created; the event loop is then
    // not entered at all.
    if (FTerminated)
        return;
    auto* App = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!App)
        throw EInvalidOperation("Application not initialized");
    // Repeated from Initialize, because the application may be one that Initialize did not make.
    App->setQuitOnLastWindowClosed(false);
    ShowMainFormIfAsked();
    // Showing the main form runs its handlers, and one of them may call Terminate. FRunning is
    // still false then, so only the flag records the request.
    if (FTerminated)
        return;
    FRunning = true;
    QCoreApplication::exec();
    FRunning = false;
}

void TApplication::Terminate()
{
    FTerminated = true;
    // QCoreApplication::exit has no effect on a loop that has not started; before that, Run reads
    // FTerminated instead.
    if (FRunning)
        QCoreApplication::exit(0);
}

// Handles what is waiting and returns without waiting for more. Handlers can run inside this call,
// so the caller must expect its own state, and even its form, to have changed.
void TApplication::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// EAbort ends silently, then an installed handler gets the exception, and only without one does
// the user see a box. The function is noexcept, so whatever the reporting itself throws is caught
// and dropped here.
void TApplication::HandleException(const std::exception& E) noexcept
{
    try {
        if (const auto* X = dynamic_cast<const Exception*>(&E); X && X->InheritsFrom("EAbort"))
            return;
        if (FOnException) {
            FOnException->ApplicationException(E);
            return;
        }
        ShowException(E);
    } catch (...) {
        // Reporting an error must not raise another through Qt.
    }
}

void TApplication::ShowException(const std::exception& E)
{
    // The whole text stays with the exception, for whoever logs it.
    DialogService().ShowException(FTitle, BoxText(E.what()));
}

void HandleHandlerException(const std::exception& E) noexcept
{
    // Before the application object exists, and after it has gone, an exception that arrives here
    // is dropped.
    if (Application)
        Application->HandleException(E);
}

// ---------------------------------------------------------------- TScreen

struct TScreen::TCustomCursor
{
    TCursor Index;
    QCursor Cursor;
};

TScreen::TScreen() = default;

TScreen::~TScreen()
{
    // SetCursor keeps at most one entry on Qt's override stack, so a single restore is enough. It
    // needs the Qt application, which is why FinalizeForms deletes Screen before Application.
    if (FCursor != crDefault && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
    for (TCustomCursor* C : FCustomCursors)
        delete C;
}

namespace {

// Several cursors share a Qt shape, and a number with no case of its own, such as a custom index
// nobody registered, becomes the arrow.
Qt::CursorShape ShapeOf(TCursor Cursor)
{
    switch (Cursor) {
    case crNone: return Qt::BlankCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: case crSQLWait: return Qt::WaitCursor;
    case crDrag: case crMultiDrag: return Qt::DragCopyCursor;
    case crNoDrop: case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crAppStart: return Qt::BusyCursor;
    case crHelp: return Qt::WhatsThisCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

namespace {

// The standard cursors run downwards from crDefault to crSizeAll, both included; numbers outside
// that range are free for custom cursors.
bool IsStandardCursor(TCursor Cursor)
{
    return Cursor <= crDefault && Cursor >= crSizeAll;
}

} // namespace

QCursor QtCursorOf(TCursor Cursor)
{
    // Standard numbers skip the search, so a custom cursor can never replace one of them.
    if (!IsStandardCursor(Cursor) && Screen) {
        for (const auto* C : Screen->FCustomCursors)
            if (C->Index == Cursor)
                return C->Cursor;
    }
    return QCursor(ShapeOf(Cursor));
}

// Qt keeps override cursors on a stack. Going from crDefault to crHourGlass pushes an entry, from
// there to crDrag changes it, and back to crDefault pops it, so there is never more than one of
// ours. Pushing on each change would leave old cursors behind after the restore.
void TScreen::SetCursor(TCursor Value)
{
    if (Value == FCursor)
        return;
    const bool WasOverridden = FCursor != crDefault;
    FCursor = Value;
    // Without a Qt application the value is only remembered.
    if (!QGuiApplication::instance())
        return;
    if (Value == crDefault) {
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    if (WasOverridden)
        QGuiApplication::changeOverrideCursor(QtCursorOf(Value));
    else
        QGuiApplication::setOverrideCursor(QtCursorOf(Value));
}

void TScreen::SetCursorImage(TCursor Index, std::string_view FileName, int HotX, int HotY)
{
    QPixmap Pixmap;
    // A standard index is refused with the same error as an unreadable file, since QtCursorOf
    // would not look it up among the custom ones.
    if (IsStandardCursor(Index) ||
        !Pixmap.load(QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()))))
        throw EInvalidOperation(Format(PlatformText("Impossible de lire le curseur %s."), {std::string(FileName)}));
    AddCustomCursor(Index, QCursor(Pixmap, HotX, HotY));
}

void TScreen::SetCursorResource(TCursor Index, std::string_view Name)
{
    if (IsStandardCursor(Index) || !ProgramResourceExists(Name, rkCursor))
        throw EInvalidOperation(Format(PlatformText("Impossible de lire le curseur %s."), {std::string(Name)}));
    // Filled in by LoadProgramCursor with the hot spot stored in the resource.
    TPoint Hot;
    const QImage Image = LoadProgramCursor(Name, Hot);
    AddCustomCursor(Index, QCursor(QPixmap::fromImage(Image), Hot.X, Hot.Y));
}

void TScreen::AddCustomCursor(TCursor Index, const QCursor& Cursor)
{
    // An index that is already known gets the new cursor in its old entry, which keeps the indexes
    // unique for the searches that stop at the first match.
    for (TCustomCursor* C : FCustomCursors) {
        if (C->Index == Index) {
            C->Cursor = Cursor;
            return;
        }
    }
    FCustomCursors.push_back(new TCustomCursor{Index, Cursor});
}

bool TScreen::HasCursor(TCursor Index) const
{
    return std::any_of(FCustomCursors.begin(), FCustomCursors.end(),
                       [Index](const TCustomCursor* C) { return C->Index == Index; });
}

TScreen::TArea TScreen::WorkArea() const
{
    const QScreen* S = QGuiApplication::primaryScreen();
    if (!S)
        return {0, 0, 1024, 768};
    const QRect R = S->availableGeometry();
    // Right and bottom lie one past the last pixel. They are computed from the width because
    // QRect::right() is one less: for left 0 and width 1920 it gives 1919, where 1920 is wanted.
    return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
}

int TScreen::Width() const
{
    const QScreen* S = QGuiApplication::primaryScreen();
    return S ? S->geometry().width() : 1024;
}

int TScreen::Height() const
{
    const QScreen* S = QGuiApplication::primaryScreen();
    return S ? S->geometry().height() : 768;
}

void TScreen::AddForm(TCustomForm* Form)
{
    // The list does not own the forms; each removes itself in its destructor.
    FForms.push_back(Form);
}

void TScreen::RemoveForm(TCustomForm* Form)
{
    std::erase(FForms, Form);
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeForms()
{
    Application = new TApplication(nullptr);
    Screen = new TScreen;
}

void FinalizeForms()
{
    // Screen goes first, while the Qt application still exists. The forms owned by Application are
    // destroyed after that and find Screen null, which their destructor allows for. The exchange
    // clears each global before the destructor runs.
    delete std::exchange(Screen, nullptr);
    delete std::exchange(Application, nullptr);
}

} // namespace

const TUnit UnitForms = {"forms", &InitializeForms, &FinalizeForms};

// ---------------------------------------------------------------- forms

void TApplication::ShowMainFormIfAsked()
{
    if (FMainForm && FShowMainForm)
        FMainForm->Show();
}

// Returns nullptr when no window of the program is active, or when the active one belongs to no
// form, such as a message box.
TCustomForm* TScreen::ActiveForm() const
{
    const QWidget* W = QApplication::activeWindow();
    for (TCustomForm* F : FForms)
        if (F->Widget() == W)
            return F;
    return nullptr;
}

// The top-level widget of a form: the window's close request goes to the form.
class TFormWidget final : public QWidget
{
public:
    explicit TFormWidget(TCustomForm* Form) : QWidget(nullptr, Qt::Window), FForm(Form) {}

protected:
    void closeEvent(QCloseEvent* Event) override
    {
        // Begins as false, so when UserClose ends in an exception that RunHandler absorbs, the
        // window stays open.
        bool Accept = false;
        RunHandler([&] { Accept = FForm->UserClose(); });
        Event->setAccepted(Accept);
    }

private:
    TCustomForm* FForm;
};

namespace {

constexpr const char* BorderStyleNames[] = {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow",
                                            "bsSizeToolWin"};
constexpr TTypeInfo BorderStyleType = MakeEnumType("TFormBorderStyle", BorderStyleNames);
constexpr const char* PositionNames[] = {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                         "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                                         "poOwnerFormCenter"};
constexpr TTypeInfo PositionType = MakeEnumType("TPosition", PositionNames);
constexpr TTypeInfo MainMenuType = MakeClassType("TMainMenu", &TMainMenu::ClassInfo);
constexpr TTypeInfo WinControlType = MakeClassType("TWinControl", &TWinControl::ClassInfo);
constexpr TTypeInfo CloseEventType = MakeMethodType("TCloseEvent");
constexpr TTypeInfo CloseQueryEventType = MakeMethodType("TCloseQueryEvent");

constexpr const char* BorderIconNames[] = {"biSystemMenu", "biMinimize", "biMaximize", "biHelp"};
constexpr TTypeInfo BorderIconType = MakeEnumType("TBorderIcon", BorderIconNames);
constexpr TTypeInfo BorderIconsType = MakeSetType("TBorderIcons", BorderIconType);

// TForm adds no table of its own; it gets these properties through its parent class.
constexpr TPropInfo FormProps[] = {
    Property<&TCustomForm::ActiveControl, &TCustomForm::SetActiveControl>("ActiveControl", WinControlType),
    Property<&TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons>("BorderIcons", BorderIconsType),
    Property<&TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle>("BorderStyle", BorderStyleType)
        .WithDefault(bsSizeable),
    Property<&TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview>("KeyPreview", TypeInfoBoolean).WithDefault(0),
    Property<&TCustomForm::Menu, &TCustomForm::SetMenu>("Menu", MainMenuType),
    Property<&TCustomForm::Position, &TCustomForm::SetPosition>("Position", PositionType).WithDefault(poDesigned),
    EventProperty<&TCustomForm::OnCreate>("OnCreate", TypeInfoNotifyEvent),
    EventProperty<&TCustomForm::OnShow>("OnShow", TypeInfoNotifyEvent),
    EventProperty<&TCustomForm::OnHide>("OnHide", TypeInfoNotifyEvent),
    EventProperty<&TCustomForm::OnActivate>("OnActivate", TypeInfoNotifyEvent),
    EventProperty<&TCustomForm::OnDeactivate>("OnDeactivate", TypeInfoNotifyEvent),
    EventProperty<&TCustomForm::OnClose>("OnClose", CloseEventType),
    EventProperty<&TCustomForm::OnCloseQuery>("OnCloseQuery", CloseQueryEventType),
    EventProperty<&TCustomForm::OnDestroy>("OnDestroy", TypeInfoNotifyEvent),
};

} // namespace

constinit const TClassInfo TCustomForm::ClassInfo =
    MakeClassInfo<TCustomForm>("TCustomForm", &TWinControl::ClassInfo, FormProps);
constinit const TClassInfo TForm::ClassInfo = MakeClassInfo<TForm>("TForm", &TCustomForm::ClassInfo);

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner)
{
    auto* W = new TFormWidget(this);
    // Controls live in this inner widget, so the menu bar can take the top of the window without
    // covering them. It has to exist before SetBounds, because LayoutFrame uses it unchecked.
    // Deleting it through the unique_ptr also takes it out of its parent, so it is not deleted
    // twice.
    FClient = std::make_unique<QWidget>(W);
    SetWidget(W);
    WatchWidget(FClient.get());
    // The form object decides how long the window lives; closing must not delete the widget
    // beneath it.
    W->setAttribute(Qt::WA_DeleteOnClose, false);
    SetVisibleField(false);
    SetBounds(0, 0, 320, 240);
    if (Screen)
        Screen->AddForm(this);
}

TCustomForm::~TCustomForm()
{
    // OnDestroy runs first, while the handler can still use the form's components.
    BeforeDestruction();
    Destroying();
    // The loop is a local of ShowModal further down the stack. It is only told to end here;
    // ShowModal then sees through its guard that the window has gone and touches no member.
    if (FModalLoop)
        FModalLoop->exit(0);
    if (Screen)
        Screen->RemoveForm(this);
    // Everything the form owns goes while its window still holds their widgets.
    DestroyComponents();
    // A menu the form owned has already cleared FMenu through Notification. A bar that belongs to
    // a menu owned elsewhere is detached here, or Qt would delete it along with the window.
    if (FMenu && FMenu->QtMenuBar())
        FMenu->QtMenuBar()->setParent(nullptr);
}

// Turns the text description into the binary form, reads the components from it into this form,
// then fills the caller's fields by component name. OnCreate comes last, so its handler finds the
// fields set.
void TCustomForm::InitializeForm(std::string_view Description, std::initializer_list<TFormField> Fields)
{
    TMemoryStream Binary;
    const std::string Bytes = ObjectTextToBinary(Description);
    Binary.WriteBuffer(Bytes.data(), Bytes.size());
    // Writing left the position at the end; the reader has to start at the beginning.
    Binary.SetPosition(0);
    {
        TReader Reader(Binary);
        Reader.ReadRootComponent(this);
    }
    // A field that Assign refuses stops the creation here, before OnCreate can use it.
    for (const TFormField& F : Fields)
        if (!F.Assign(F.Slot, FindComponent(F.Name)))
            throw EComponentError(Format("Component %s not found", {std::string(F.Name)}));
    DoCreate();
}

// May be called by a derived destructor and again by the base one; FDestroyed is set before the
// handler runs, so OnDestroy fires once even if the handler leads back here.
void TCustomForm::BeforeDestruction()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    RunHandler([this] { OnDestroy(this); });
}

void TCustomForm::DoCreate()
{
    OnCreate(this);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle Value)
{
    FBorderStyle = Value;
    UpdateWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons Value)
{
    FBorderIcons = Value;
    UpdateWindowFlags();
}

// Estimates the width from the bold application font, with a fifth added as reserve. A title of
// 200 pixels needs 200 * 6 / 5 + 96 = 336. Multiplying before dividing keeps the integer result
// exact to the pixel.
int WindowTitleWidth(std::string_view Title)
{
    QFont Font = QApplication::font();
    Font.setBold(true);
    const QFontMetrics Metrics(Font);
    // The window's icon and close button, and the frame's margins.
    constexpr int Chrome = 96;
    return Metrics.horizontalAdvance(ToQString(Title)) * 6 / 5 + Chrome;
}

bool TCustomForm::FixedSize() const
{
    return FBorderStyle == bsDialog || FBorderStyle == bsSingle || FBorderStyle == bsToolWindow;
}

// Derives all flags anew from the border style and icons. Dialog and tool windows replace the
// plain window type instead of adding to it. Without biSystemMenu the window keeps a title but
// gets none of the usual buttons.
void TCustomForm::UpdateWindowFlags()
{
    Qt::WindowFlags Flags = Qt::Window;
    switch (FBorderStyle) {
    case bsNone: Flags |= Qt::FramelessWindowHint; break;
    case bsDialog: Flags = Qt::Dialog; break;
    case bsToolWindow: case bsSizeToolWin: Flags = Qt::Tool; break;
    default: break;
    }
    if (!FBorderIcons.Contains(biSystemMenu))
        Flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    else if (FixedSize())
        Flags = FixedWindowFlags(Flags, FBorderStyle == bsSingle && FBorderIcons.Contains(biMinimize));
    // QWidget::setWindowFlags hides the window, so its visibility is read before the call and
    // restored after it.
    const bool WasVisible = Widget()->isVisible();
    Widget()->setWindowFlags(Flags);
    if (WasVisible)
        Widget()->show();
}

void TCustomForm::SetWindowState(TWindowState Value)
{
    FWindowState = Value;
    // A hidden form only remembers the state; SetVisible applies it through ShowInState.
    if (!Widget()->isVisible())
        return;
    ShowInState();
}

void TCustomForm::ShowInState()
{
    switch (FWindowState) {
    case wsMinimized: Widget()->showMinimized(); break;
    case wsMaximized: Widget()->showMaximized(); break;
    case wsNormal:
        // showNormal is needed only to leave the minimised or maximised state; otherwise a plain
        // show does.
        if (Widget()->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
            Widget()->showNormal();
        else
            Widget()->show();
        break;
    }
}

int TCustomForm::PixelsPerInch() const
{
    return Widget()->logicalDpiY();
}

void TCustomForm::SetMenu(TMainMenu* Value)
{
    if (Value == FMenu)
        return;
    // The old bar is detached, not deleted, because it still belongs to its menu.
    if (FMenu && FMenu->QtMenuBar())
        FMenu->QtMenuBar()->setParent(nullptr);
    FMenu = Value;
    if (Value) {
        Value->QtMenuBar()->setParent(Widget());
        // QWidget::setParent leaves the widget hidden, so the bar has to be shown again.
        Value->QtMenuBar()->show();
        // Asks to be told when the menu is freed, even if another component owns it; Notification
        // then clears FMenu.
        Value->FreeNotification(this);
    }
    // The client area starts below the new bar, or at the top when the menu was taken away.
    LayoutFrame();
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation != opRemove)
        return;
    if (AComponent == FMenu)
        FMenu = nullptr;
    if (AComponent == FActiveControl)
        FActiveControl = nullptr;
}

void TCustomForm::SetActiveControl(TWinControl* Value)
{
    FActiveControl = Value;
    // A control in a hidden window is only remembered; SetVisible gives it the focus once the
    // window shows.
    if (Value && Widget()->isVisible())
        Value->SetFocus();
}

QWidget* TCustomForm::ClientWidget() const
{
    return FClient.get();
}

TRect TCustomForm::ClientRect() const
{
    // From the form's own size: a hidden window gets no resize events, so
    // the client widget's geometry may lag behind until it is shown.
    return FClient ? Rect(0, 0, Width(), std::max(Height() - MenuBarHeight(), 0)) : TRect();
}

int TCustomForm::MenuBarHeight() const
{
    // The size hint is used because the bar's actual geometry is set by LayoutFrame, which asks
    // for this height first.
    return FMenu && FMenu->QtMenuBar() ? FMenu->QtMenuBar()->sizeHint().height() : 0;
}

void TCustomForm::LayoutFrame()
{
    const int MenuHeight = MenuBarHeight();
    if (FMenu)
        FMenu->QtMenuBar()->setGeometry(0, 0, Width(), MenuHeight);
    // The client takes what the bar leaves: 240 high with a bar of 24 gives 216. A form lower than
    // its bar gets a client of height 0, not a negative one.
    FClient->setGeometry(0, MenuHeight, Width(), std::max(Height() - MenuHeight, 0));
}

void TCustomForm::Resize()
{
    // The frame comes first, so that the controls are aligned in a client area of the new size.
    LayoutFrame();
    Realign();
    TControl::Resize();
}

void TCustomForm::CaptionChanged()
{
    Widget()->setWindowTitle(QString::fromUtf8(Caption().data(), static_cast<qsizetype>(Caption().size())));
}

void TCustomForm::PlaceOnShow()
{
    const TCustomForm* Main = Application ? Application->MainForm() : nullptr;
    // A second program's windows stand down and right of the first one's,
    // which they would otherwise hide exactly; a window centred on another
    // follows that one.
    const int Apart = ProgramPlace() * ProgramPlaceStep;
    // Clamps first to the right and bottom, then to the left and top, so a window larger than the
    // screen keeps its upper left corner in view. On an area from 0 to 1920 a width of 800 gives
    // Left 560; a width of 2000 gives -80, raised to 0.
    const auto CentreOnScreen = [&] {
        const auto W = Screen->WorkArea();
        const TRect Area = Rect(W.Left, W.Top, W.Right, W.Bottom);
        const int Left = std::max(std::min(Area.Left + (Area.Width() - Width()) / 2 + Apart, Area.Right - Width()),
                                  Area.Left);
        const int Top = std::max(std::min(Area.Top + (Area.Height() - Height()) / 2 + Apart, Area.Bottom - Height()),
                                 Area.Top);
        SetBounds(Left, Top, Width(), Height());
    };
    TRect Area;
    switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
        CentreOnScreen();
        return;
    case poMainFormCenter:
    case poOwnerFormCenter: {
        // An owner that is not a form gives nullptr here and leads to centring on the screen.
        const auto* O = FPosition == poOwnerFormCenter ? dynamic_cast<const TCustomForm*>(Owner()) : Main;
        // Without a window on screen to centre on (a tray program's hidden
        // main form, an owner still being opened), the screen stands in.
        if (!O || O == this || !O->Widget()->isVisible()) {
            CentreOnScreen();
            return;
        }
        Area = O->BoundsRect();
        break;
    }
    case poDesigned:
        // Moved once: the user may move the window between its shows.
        if (!FPlacedApart && Apart > 0)
            SetBounds(Left() + Apart, Top() + Apart, Width(), Height());
        FPlacedApart = true;
        return;
    default:
        return;
    }
    // Centred on the other form without clamping, so the window may reach past the screen's edge
    // when that form stands near it.
    SetBounds(Area.Left + (Area.Width() - Width()) / 2, Area.Top + (Area.Height() - Height()) / 2, Width(), Height());
}

void TCustomForm::SetVisible(bool Value)
{
    // Both are compared because the widget and the field can differ, for instance when Qt has
    // hidden the window without the form being told.
    if (Value == Widget()->isVisible() && Value == Visible())
        return;
    // Set before the handlers run, so Visible already gives the new value inside OnShow and
    // OnHide.
    SetVisibleField(Value);
    if (Value) {
        // Decided as the form shows: the modality of a window already shown
        // does not change.
        if (FModalAboveModal && !FModalLoop)
            Widget()->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
        // A window of fixed size is made wide enough for its title: the
        // window manager cuts a title that does not fit in the middle.
        if (FixedSize() && FBorderIcons.Contains(biSystemMenu) && !Parent())
            SetWidth(std::max(Width(), WindowTitleWidth(Caption())));
        // Comes after the width was adjusted, since centring depends on the final size.
        PlaceOnShow();
        if (FixedSize())
            Widget()->setFixedSize(Width(), Height());
        // A hidden window has had no resize events, so the menu bar, client and controls are laid
        // out now, before OnShow can look at their sizes.
        LayoutFrame();
        Realign();
        // OnShow runs before the window appears, so what the handler fills in or changes, the
        // window state included, is there from the first picture.
        DoShow();
        ShowInState();
        if (FActiveControl)
            FActiveControl->SetFocus();
        return;
    }
    Widget()->hide();
    DoHide();
}

void TCustomForm::DoShow()
{
    OnShow(this);
}

void TCustomForm::DoHide()
{
    OnHide(this);
}

void TCustomForm::Show()
{
    SetVisible(true);
    // Also brings forward a form that was already visible, for which SetVisible returns without
    // doing anything.
    BringToFront();
}

void TCustomForm::BringToFront()
{
    // A window the user minimised comes back as it was before (maximised
    // stays maximised): raised while minimised, it would stay out of sight.
    if (Widget()->isMinimized()) {
        // Otherwise the next ShowInState would minimise the window again.
        if (FWindowState == wsMinimized)
            FWindowState = wsNormal;
        // Clears just the minimised bit: a window that was both minimised and maximised comes back
        // maximised.
        Widget()->setWindowState((Widget()->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    Widget()->raise();
    Widget()->activateWindow();
}

// Shows the form and runs an event loop of its own until there is a result that CloseQuery and
// OnClose let through. The form must be hidden and not already modal. A refusal sets the result
// back to mrNone and the loop goes on.
TModalResult TCustomForm::ShowModal()
{
    if (Visible() || FModalLoop)
        throw EInvalidOperation("Cannot make a visible window modal");
    // A QPointer becomes null when its widget is deleted, which is the only sign left to this
    // function that the form itself has gone.
    QPointer<QWidget> Guard(Widget());
    FModalResult = mrNone;
    // Set before the window shows, because Qt applies a change of modality only on the next show.
    Widget()->setWindowModality(Qt::ApplicationModal);
    QEventLoop Loop;
    FModalLoop = &Loop;
    Show();
    for (;;) {
        // A handler run by Show may already have set a result. Its exit found no running loop, so
        // entering the loop now would wait for a second one.
        if (FModalResult == mrNone)
            Loop.exec();
        // The form may have been freed by a handler inside the loop.
        if (!Guard)
            return mrCancel;
        // A form found hidden with no result counts as cancelled.
        if (FModalResult == mrNone && !Visible())
            FModalResult = mrCancel;
        if (FModalResult == mrNone)
            continue;
        if (!CloseQuery()) {
            FModalResult = mrNone;
            continue;
        }
        TCloseAction Action = caHide;
        DoClose(Action);
        if (Action == caNone) {
            FModalResult = mrNone;
            continue;
        }
        break;
    }
    // Cleared before this local loop ends its life, so no later SetModalResult or destructor
    // reaches it. The form may then be shown modal again.
    FModalLoop = nullptr;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    return FModalResult;
}

void TCustomForm::SetModalResult(TModalResult Value)
{
    // Setting mrNone only stores it. Any other value also ends the inner loop, after which
    // ShowModal still asks whether the form may close.
    FModalResult = Value;
    if (FModalLoop && Value != mrNone)
        FModalLoop->exit(0);
}

bool TCustomForm::CloseQuery()
{
    // Without a handler the form may close.
    bool CanClose = true;
    OnCloseQuery(this, CanClose);
    return CanClose;
}

void TCustomForm::DoClose(TCloseAction& Action)
{
    OnClose(this, Action);
}

void TCustomForm::Close()
{
    // CloseQuery and OnClose are left to ShowModal, so the user is asked once, not twice.
    if (FModalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    if (!CloseQuery())
        return;
    TCloseAction Action = caHide;
    DoClose(Action);
    if (Action == caNone)
        return;
    // For the main form any action but caNone ends the program; the window is not hidden here.
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (Action) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    case caFree: Release(); break;
    case caNone: break;
    }
}

bool TCustomForm::UserClose()
{
    Close();
    // Qt hides the window itself only when the form agreed to hide.
    return !Visible();
}

// Posts the request instead of deleting at once, so the handler that calls it can finish on a live
// form.
void TCustomForm::Release()
{
    PostMessage(Handle(), CM_RELEASE, 0, 0);
}

void TCustomForm::CloseAfterAction()
{
    // The window handle is kept instead of the form's pointer, because the form may have been
    // freed before the action ends.
    const HWND Wnd = Handle();
    PostAfterAction([Wnd] { SendMessage(Wnd, WM_CLOSE, 0, 0); });
}

void TCustomForm::WndProc(TMessage& Message)
{
    // The destructor is already at work; a release still in the queue must not begin a second one.
    if (Message.Msg == CM_RELEASE && FDestroyed)
        return;
    if (Message.Msg == CM_RELEASE && InNestedAction()) {
        // A handler below this loop (the one whose error box runs it) may
        // still use the form: it goes once every handler has returned.
        const HWND Wnd = Handle();
        PostAfterAllActions([Wnd] { PostMessage(Wnd, CM_RELEASE, 0, 0); });
        return;
    }
    // The low four bits of the command are reserved for the system, so they are masked off before
    // the comparison.
    if (Message.Msg == WM_SYSCOMMAND && (Message.WParam & 0xFFF0) == SC_MAXIMIZE) {
        SetWindowState(wsMaximized);
        return;
    }
    if (Message.Msg == WM_CLOSE) {
        Close();
        return;
    }
    TWinControl::WndProc(Message);
}

// Asks the main menu first and then the popup menus the form owns; the first one that takes the
// shortcut ends the search. 0 stands for no shortcut, and entries without one must not match it.
bool TCustomForm::IsShortCut(TShortCut Value)
{
    if (Value == 0)
        return false;
    if (FMenu && FMenu->IsShortCut(Value))
        return true;
    for (int I = 0; I < ComponentCount(); ++I)
        if (auto* P = dynamic_cast<TPopupMenu*>(Components(I)); P && P->IsShortCut(Value))
            return true;
    return false;
}

namespace {

// Searches depth first in the order of the controls. A hidden or disabled container is passed over
// with all it holds, so a button on a hidden page cannot answer Enter or Escape.
TButton* FindButtonIn(const TWinControl* Parent, bool Default)
{
    for (int I = 0; I < Parent->ControlCount(); ++I) {
        TControl* C = Parent->Controls(I);
        if (!C->Visible() || !C->Enabled())
            continue;
        if (auto* B = dynamic_cast<TButton*>(C); B && (Default ? B->Default() : B->Cancel()))
            return B;
        if (auto* W = dynamic_cast<TWinControl*>(C))
            if (TButton* Found = FindButtonIn(W, Default))
                return Found;
    }
    return nullptr;
}

} // namespace

TButton* TCustomForm::FindButton(bool Default) const
{
    return FindButtonIn(this, Default);
}

// Enter clicks the focused button if there is one, otherwise the default button. Escape looks for
// the cancel button even while another button has the focus. The answer false lets the key go on.
bool TCustomForm::DialogKey(std::uint16_t Key, TWinControl* Receiver)
{
    if (Key != VK_RETURN && Key != VK_ESCAPE)
        return false;
    if (auto* B = dynamic_cast<TButton*>(Receiver); B && Key == VK_RETURN) {
        B->Click();
        return true;
    }
    TButton* B = FindButton(Key == VK_RETURN);
    if (!B)
        return false;
    B->Click();
    return true;
}

// ---------------------------------------------------------------- keys

namespace {

char32_t FirstCodePoint(const QString& Text)
{
    if (Text.isEmpty())
        return 0;
    // A character outside the basic plane takes two units in a QString; converting to UCS-4 joins
    // them, where the first unit alone would be half a character.
    const auto Points = Text.toUcs4();
    return Points.isEmpty() ? 0 : static_cast<char32_t>(Points[0]);
}

} // namespace

namespace {

// The character a key offers as an accelerator: a letter typed with Alt, or
// a printable character that the focused control does not take as text;
// 0 for none.
char32_t AcceleratorChar(const TWinControl* Control, char32_t Ch, std::uint16_t Key, TShiftState Shift)
{
    // With Alt held the key may bring no printable text; the letter is then taken from the key
    // code, so Alt+T gives 't'.
    if (Shift.Contains(ssAlt) && Key >= 'A' && Key <= 'Z')
        return Ch >= 0x20 ? Ch : static_cast<char32_t>(LowCase(Key));
    if (Ch < 0x20 || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt) || Control->WantAllKeys())
        return 0;
    // The control that got the key, or the widget inside it that has the
    // focus, takes text input.
    const QWidget* Focus = QApplication::focusWidget();
    // An input-method widget takes typed text, so a plain letter there is typing and not an
    // accelerator.
    if (Focus && Focus->testAttribute(Qt::WA_InputMethodEnabled))
        return 0;
    if (Control->Widget() && Control->Widget()->testAttribute(Qt::WA_InputMethodEnabled))
        return 0;
    return Ch;
}

// The letter a caption underlines ("&Trace": 'T'), upper case; 0 for none.
char32_t HotkeyOf(std::string_view Caption)
{
    // A doubled ampersand is a literal one and is skipped as a pair: "Cut && &Paste" passes over
    // the first two and gives 'P'. An ampersand at the very end marks nothing.
    for (std::size_t I = 0; I + 1 < Caption.size(); ++I) {
        if (Caption[I] != '&')
            continue;
        if (Caption[I + 1] != '&')
            return static_cast<char32_t>(UpCase(Caption[I + 1]));
        ++I;
    }
    return 0;
}

// F10 opens the first menu of the window's menu bar, Alt with a menu's
// underlined letter that menu, Shift+F10 the focused control's context
// menu, as the Menu key does: the usual desktop keys for what is otherwise
// reached by the pointer alone. Answers whether one opened.
bool OpenMenuByKey(TCustomForm* Form, std::uint16_t Key, TShiftState Shift)
{
    // Alt must be the only one of the three modifiers, so combinations with Ctrl or Shift stay
    // free for other uses.
    const bool Letter = Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl) && !Shift.Contains(ssShift) &&
                        Key >= 'A' && Key <= 'Z';
    if (!Letter && (Key != VK_F10 || Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)))
        return false;
    if (!Letter && Shift.Contains(ssShift)) {
        QWidget* Focus = QApplication::focusWidget();
        if (!Focus)
            return false;
        // The middle of the text cursor's rectangle, so the context menu opens where the user is
        // typing.
        const QPoint At = Focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent Request(QContextMenuEvent::Keyboard, At, Focus->mapToGlobal(At));
        QApplication::sendEvent(Focus, &Request);
        return true;
    }
    QMenuBar* Bar = Form && Form->Menu() ? Form->Menu()->QtMenuBar() : nullptr;
    if (!Bar || !Bar->isVisible())
        return false;
    const TMenuItem* Items = Form->Menu()->Items();
    for (int I = 0; I < Items->Count(); ++I) {
        QAction* A = Items->Items(I)->QtAction();
        if (!A->isVisible() || !A->isEnabled() || A->isSeparator())
            continue;
        // HotkeyOf gives upper case, as the key codes of letters are, and 0 for a caption without
        // a letter, which matches no key. F10 skips this test and takes the first usable menu.
        if (Letter && HotkeyOf(Items->Items(I)->Caption()) != Key)
            continue;
        Bar->setActiveAction(A);
        // Its first entry chosen, as Alt with the menu's letter does.
        if (QMenu* Menu = A->menu(); Menu && Menu->isVisible())
            for (QAction* Entry : Menu->actions())
                if (Entry->isVisible() && Entry->isEnabled() && !Entry->isSeparator()) {
                    Menu->setActiveAction(Entry);
                    break;
                }
        return true;
    }
    return false;
}

// Whether the focused text field takes the key as one of its standard
// editing keys (undo, copy, cut, paste, select all): a menu's shortcut on
// the same key would act on the whole window, or on the server, where the
// typist meant the text. Asked as the toolkit asks before a shortcut, so a
// read-only field keeps copy and select all but leaves undo, cut and paste
// to the menu; controls that are no text field leave them all.
bool TextFieldKeepsKey(TWinControl* Control, QKeyEvent* Event)
{
    static constexpr QKeySequence::StandardKey EditingKeys[] = {QKeySequence::Undo, QKeySequence::Copy,
                                                                 QKeySequence::Cut, QKeySequence::Paste,
                                                                 QKeySequence::SelectAll};
    if (std::ranges::none_of(EditingKeys, [Event](QKeySequence::StandardKey K) { return Event->matches(K); }))
        return false;
    QWidget* Field = Control->Widget();
    if (!Field)
        return false;
    // In a compound control the inner widget that has the focus, such as the edit line of a combo
    // box, is the one to ask.
    if (QWidget* Focus = QApplication::focusWidget(); Focus && Field->isAncestorOf(Focus))
        Field = Focus;
    QKeyEvent Override(QEvent::ShortcutOverride, Event->key(), Event->modifiers(), Event->nativeScanCode(),
                       Event->nativeVirtualKey(), Event->nativeModifiers(), Event->text());
    // Qt events start out accepted. Without this, a widget that ignores the question would seem to
    // have claimed the key.
    Override.ignore();
    QCoreApplication::sendEvent(Field, &Override);
    return Override.isAccepted();
}

} // namespace

// Returns true as soon as someone has taken the key. Shortcuts and menus come before the handlers;
// accelerators and the dialog buttons come after them, so a handler can still hold those back.
bool DispatchKeyPress(TWinControl* Control, QKeyEvent* Event)
{
    const TShiftState Shift = ShiftStateOf(Event->modifiers(), QApplication::mouseButtons());
    std::uint16_t Key = VirtualKeyOf(Event->key(), Event->nativeScanCode());
    TCustomForm* Form = Control->ParentForm();
    // The form sees keys first only when it asks to, and not when it is itself the receiver, which
    // would give it each key twice.
    const bool Preview = Form && Form != Control && Form->KeyPreview();
    if (Key && Form && !TextFieldKeepsKey(Control, Event) && Form->IsShortCut(ShortCut(Key, Shift)))
        return true;
    if (OpenMenuByKey(Form, Key, Shift))
        return true;
    // Starts at the control and goes outwards through its parents, so the innermost one that knows
    // the key handles it. A control that wants the key for itself skips this.
    if (Key && !Control->WantsKey(Key))
        for (TWinControl* Outer = Control; Outer; Outer = Outer->Parent())
            if (Outer->NavigationKey(Key, Shift))
                return true;
    if (Key) {
        if (Preview) {
            Form->PreviewKeyDown(Key, Shift);
            // A handler takes the key by setting it to 0; neither the control nor the character
            // handlers then hear of it.
            if (!Key)
                return true;
        }
        Control->KeyDown(Key, Shift);
        if (!Key)
            return true;
    }
    char32_t Ch = FirstCodePoint(Event->text());
    // The Delete key can bring the DEL character as its text; it counts as a key only, not as
    // typed input.
    if (Ch == 0x7F)
        Ch = 0;
    if (Ch) {
        if (Preview) {
            Form->PreviewKeyPress(Ch);
            if (!Ch)
                return true;
        }
        Control->KeyPress(Ch);
        if (!Ch)
            return true;
    }
    if (const char32_t Accel = AcceleratorChar(Control, Ch, Key, Shift); Accel && Form && Form->DialogChar(Accel))
        return true;
    // Key may be 0 for a key without a virtual code; DialogKey answers false to that.
    if (Form && !Control->WantsKey(Key) && Form->DialogKey(Key, Control))
        return true;
    return Control->WantAllKeys();
}

// Follows the order of the press, form before control, but with no shortcuts, characters or dialog
// keys, which act on the press alone.
bool DispatchKeyRelease(TWinControl* Control, QKeyEvent* Event)
{
    const TShiftState Shift = ShiftStateOf(Event->modifiers(), QApplication::mouseButtons());
    std::uint16_t Key = VirtualKeyOf(Event->key(), Event->nativeScanCode());
    if (!Key)
        return false;
    TCustomForm* Form = Control->ParentForm();
    if (Form && Form != Control && Form->KeyPreview()) {
        Form->PreviewKeyUp(Key, Shift);
        if (!Key)
            return true;
    }
    Control->KeyUp(Key, Shift);
    return !Key || Control->WantAllKeys();
}
