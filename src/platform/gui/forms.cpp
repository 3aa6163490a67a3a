#include "forms.h"

#include "dialogs.h"

#include "format.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

TApplication* Application = nullptr;
TScreen* Screen = nullptr;

namespace {

// The platform's application wants argc and argv that outlive it.
int AppArgc = 1;
char AppName[] = "moniteur";
char* AppArgv[] = {AppName, nullptr};

} // namespace

// ---------------------------------------------------------------- TApplication

TApplication::TApplication() = default;

TApplication::~TApplication()
{
    delete FOwnApp;
}

void TApplication::Initialize()
{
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
    if (FTerminated)
        return;
    auto* App = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!App)
        throw EInvalidOperation("Application not initialized");
    App->setQuitOnLastWindowClosed(false);
    ShowMainFormIfAsked();
    if (FTerminated)
        return;
    FRunning = true;
    QCoreApplication::exec();
    FRunning = false;
}

void TApplication::Terminate()
{
    FTerminated = true;
    if (FRunning)
        QCoreApplication::exit(0);
}

void TApplication::ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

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
    DialogService().ShowException(FTitle, E.what());
}

void HandleHandlerException(const std::exception& E) noexcept
{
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
    if (FCursor != crDefault && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
    for (TCustomCursor* C : FCustomCursors)
        delete C;
}

namespace {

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

QCursor QtCursorOf(TCursor Cursor)
{
    if (Cursor > 0 && Screen) {
        for (const auto* C : Screen->FCustomCursors)
            if (C->Index == Cursor)
                return C->Cursor;
    }
    return QCursor(ShapeOf(Cursor));
}

void TScreen::SetCursor(TCursor Value)
{
    if (Value == FCursor)
        return;
    const bool WasOverridden = FCursor != crDefault;
    FCursor = Value;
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
    if (Index <= 0 || !Pixmap.load(QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()))))
        throw EInvalidOperation(Format("Cannot read cursor %s", {std::string(FileName)}));
    for (TCustomCursor* C : FCustomCursors) {
        if (C->Index == Index) {
            C->Cursor = QCursor(Pixmap, HotX, HotY);
            return;
        }
    }
    FCustomCursors.push_back(new TCustomCursor{Index, QCursor(Pixmap, HotX, HotY)});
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
    Application = new TApplication;
    Screen = new TScreen;
}

void FinalizeForms()
{
    delete std::exchange(Screen, nullptr);
    delete std::exchange(Application, nullptr);
}

} // namespace

const TUnit UnitForms = {"forms", &InitializeForms, &FinalizeForms};

// ---------------------------------------------------------------- forms

void TApplication::ShowMainFormIfAsked()
{
}

TCustomForm* TScreen::ActiveForm() const
{
    return nullptr;
}
