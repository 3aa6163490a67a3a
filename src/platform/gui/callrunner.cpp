#include "callrunner.h"

#include "forms.h"
#include "stdctrls.h"

#include "callcancel.h"
#include "format.h"
#include "sysutils.h"
#include "urlpassword.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool Running = false;
// How many calls failed and had the user told so (by an error box, by their
// window's words): the keys kept after one of them are not acted on.
unsigned FailuresTold = 0;
// How many calls were made: a call scope without one has nothing to say.
unsigned CallsMade = 0;
// Whether the call that returned last was cancelled: a cancel is no failure.
bool LastCallCancelled = false;
// How many TUntoldCallFailures live.
int UntoldDepth = 0;
// The innermost call scope alive.
TCallScope* InnermostScope = nullptr;
TCustomForm* ProgressForm = nullptr;
// The action in progress on the main thread; none between actions.
TCallActionScope::TAction* CurrentAction = nullptr;
// Stands for the action of a call made outside every handler (a test's
// own code): its cancel holds until control is back in the event loop.
constinit TCallActionScope::TAction RootAction;

// Work waiting for the end of an action, or of every action when Action is
// nullptr; made when first needed, freed once empty.
struct TAfterAction
{
    const TCallActionScope::TAction* Action;
    std::function<void()> Work;
};
std::vector<TAfterAction>* Waiting = nullptr;

int LoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

bool OnMainThread()
{
    return qApp && QThread::currentThread() == qApp->thread();
}

constexpr char ProgressFormText[] = R"(object CallProgressForm: TCallProgressForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = 'Moniteur'
  ClientHeight = 112
  ClientWidth = 360
  Position = poScreenCenter
  object laWhat: TLabel
    Left = 12
    Top = 12
    Width = 336
    Height = 32
    WordWrap = True
  end
  object laBytes: TLabel
    Left = 12
    Top = 48
    Width = 336
    Height = 13
  end
  object btnCancel: TButton
    Left = 268
    Top = 76
    Width = 80
    Height = 25
    Cancel = True
    Caption = 'Annuler'
    OnClick = btnCancelClick
  end
end
)";

class TCallProgressForm : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCallProgressForm(TComponent* AOwner) : TForm(AOwner)
    {
        InitializeForm(ProgressFormText,
                       {Field(laWhat, "laWhat"), Field(laBytes, "laBytes"), Field(btnCancel, "btnCancel")});
    }

    TLabel* laWhat = nullptr;
    TLabel* laBytes = nullptr;
    TButton* btnCancel = nullptr;
    bool Cancelled = false;
    std::function<void()> Abort;

    void btnCancelClick(TObject*)
    {
        if (Cancelled)
            return;
        Cancelled = true;
        btnCancel->SetEnabled(false);
        if (Abort)
            Abort();
    }

protected:
    // The title bar's close button is "Annuler": a window gone while its
    // call went on would leave the program deaf with nothing on screen. The
    // window itself goes once the aborted call has returned.
    void DoClose(TCloseAction& Action) override
    {
        Action = caNone;
        btnCancelClick(this);
    }
};

constexpr TMethodEntry ProgressMethods[] = {
    PublishedHandler<&TCallProgressForm::btnCancelClick>("btnCancelClick")};
constinit const TClassInfo TCallProgressForm::ClassInfo =
    MakeClassInfo<TCallProgressForm>("TCallProgressForm", &TForm::ClassInfo, {}, ProgressMethods);

bool IsUserInput(QEvent::Type Type)
{
    switch (Type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// Keeps user input away from every window but the progress window while a
// call runs. A window asked to close before the progress window shows is
// remembered and closed once the action that made the call has ended (its
// error told); once the progress window shows, the window system's close
// of another window (its title bar's button, Alt+F4) is dropped, as under any
// window that waits for an answer. Keys typed during the call are kept and
// delivered, in order, once it has returned, as a blocked message queue would
// have held them: typing on while a field's call runs loses nothing, however
// long the call. The progress window leaves the keyboard where it was; Escape
// typed there cancels the call, from its first moment when the user started
// it, while it shows when a timer did. Should the user give the
// progress window the keyboard, what they type there is kept for the window
// they were typing in, and only Escape, "Annuler" clicked and the window's
// close act on it. Each kept key goes to its window's focus at the time it is
// handed on, not to the field that had the focus when it was typed: a Tab
// typed ahead moves the focus and the keys after it reach the next field, as
// they would have had the call been instant. Clicks are dropped, as what was
// under the pointer may have changed by then, except during a call a timer
// made: the user did not start that wait, and a click on a button then is a
// command of its own, kept as keys are. A key pressed before the call began
// (the shortcut that started it) or the Escape that cancels has done its
// work: its repeats and its release are not kept, so it never acts twice.
class TInputGate final : public QObject
{
public:
    struct TKeptKey
    {
        // The window the key was typed in, and the widget it reached there.
        QPointer<QWidget> Window;
        QPointer<QWidget> Target;
        std::unique_ptr<QEvent> Event;
        // Whether it reached the window's focus, as the window system's keys
        // do, rather than a widget it was given to straight (or clicked).
        bool ToFocus = true;
    };
    // More than a fast typist gives in any call; the rest is dropped.
    static constexpr std::size_t MaxKeptKeys = 4096;

    // Keys kept during a call, waiting to be handed on once it returned.
    struct TKeptBatch
    {
        std::vector<TKeptKey> Keys;
        // Whether the user is told that the call failed.
        bool Told = false;
        ~TKeptBatch();
    };
    // Those of the call that returned last, while its caller may yet say
    // whether its failure is told; nullptr when there are none.
    static inline TKeptBatch* PendingKeys = nullptr;

    std::vector<QPointer<QWidget>> CloseLater;
    std::vector<TKeptKey> KeptKeys;
    QWidget* Allowed = nullptr;
    // The window that had the keyboard when the progress window showed: the
    // keys typed on the progress window are meant for it.
    QPointer<QWidget> TypedFor;
    // Whether clicks are kept rather than dropped: a timer made the call.
    bool KeepClicks = false;
    // Cancels the call as "Annuler" does; false when it has ended already.
    std::function<bool()> CancelCall;

    // Notes the window the keys typed from now on are meant for, as the
    // progress window is about to show.
    void ProgressShows(QWidget* Progress)
    {
        QWidget* Active = QApplication::activeWindow();
        if (!Active && !KeptKeys.empty())
            Active = KeptKeys.back().Window.data();
        TypedFor = Active != Progress ? Active : nullptr;
        Allowed = Progress;
    }

    // A popup (a list dropped down, a menu) holds the keyboard and the
    // pointer while it shows: left open, it would take every key and click
    // meant for the progress window. Hidden rather than closed, as this gate
    // keeps a window's close for after the call. The keys typed into a list
    // were meant for the box it belongs to, which takes the keys once the
    // list is gone: they go to that box's window. Those typed into a menu
    // go with it, having nowhere to go.
    void HidePopups()
    {
        while (QWidget* Popup = QApplication::activePopupWidget()) {
            QWidget* Owner = qobject_cast<QMenu*>(Popup) ? nullptr : PopupOwner(Popup);
            for (TKeptKey& K : KeptKeys)
                if (K.Window == Popup && Owner) {
                    K.Window = Owner;
                    K.Target = Owner;
                    K.ToFocus = true;
                }
            std::erase_if(KeptKeys, [Popup](const TKeptKey& K) { return !K.Window || K.Window == Popup; });
            Popup->hide();
            if (QApplication::activePopupWidget() == Popup)
                return;  // one that stays would only be asked again
        }
    }

    // Hands the kept keys on once this loop's turn ends, one after the other:
    // a key acts before the next is handed on, so a call it makes (a field
    // left by a Tab) has returned, and the focus it moved has moved, before
    // the following keys are routed. A window that a modal window (an error
    // box of the call) blocks by then gets none of them: what was typed for
    // it is not acted on behind the box. Nor are any of them when the user
    // is told that the call failed (its caller has had its say by then):
    // they were typed for what would have followed its success (the next
    // field, the login).
    void DeliverKeptKeys()
    {
        PendingKeys = nullptr;
        if (KeptKeys.empty())
            return;
        auto Keys = std::make_shared<TKeptBatch>();
        Keys->Keys = std::move(KeptKeys);
        KeptKeys.clear();
        PendingKeys = Keys.get();
        QMetaObject::invokeMethod(
            qApp,
            [Keys] {
                if (PendingKeys == Keys.get())
                    PendingKeys = nullptr;
                if (Keys->Told)
                    return;
                for (TKeptKey& K : Keys->Keys) {
                    const unsigned Told = FailuresTold;
                    if (QWidget* To = Receiver(K))
                        QCoreApplication::sendEvent(To, K.Event.get());
                    // A call this key made failed, and the user was told:
                    // the keys typed after it are not acted on either.
                    if (FailuresTold != Told)
                        return;
                }
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        auto* Widget = qobject_cast<QWidget*>(Watched);
        if (!Widget)
            return false;
        const bool InAllowed = Allowed && Widget->window() == Allowed;
        if (InAllowed && IsKey(Event->type()))
            return Event->type() == QEvent::Shortcut || KeyOnProgress(static_cast<QKeyEvent*>(Event));
        if (IsKey(Event->type()) && Event->type() != QEvent::Shortcut && IsCancelKey(static_cast<QKeyEvent*>(Event)) &&
            EscapeElsewhere(static_cast<QKeyEvent*>(Event)))
            return true;
        if (!IsUserInput(Event->type()) || InAllowed) {
            if (Event->type() != QEvent::Close || !Widget->isWindow() || InAllowed)
                return false;
            // Once the progress window shows, another window's close button
            // does nothing, as under any window that waits for an answer.
            if (!Allowed || !Event->spontaneous())
                CloseLater.emplace_back(Widget);
            Event->ignore();
            return true;
        }
        if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
            QWidget* Window = Widget->window();
            Keep(Window, Widget, Widget == Window || Widget == Window->focusWidget(), static_cast<QKeyEvent*>(Event));
        } else if (KeepClicks) {
            KeepClick(Widget, Event);
        }
        return true;
    }

private:
    // The keys whose press was kept and that are still down.
    std::vector<int> Down;
    // Whether the Escape that cancels is down: its repeats and release go to
    // the progress window too.
    bool EscapeDown = false;
    // Whether the Escape that cancelled in the typist's window is down.
    bool CancelDown = false;

    static bool IsKey(QEvent::Type Type)
    {
        return Type == QEvent::KeyPress || Type == QEvent::KeyRelease || Type == QEvent::ShortcutOverride ||
               Type == QEvent::Shortcut;
    }

    static bool IsCancelKey(const QKeyEvent* K)
    {
        constexpr Qt::KeyboardModifiers Held =
            Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        return K->key() == Qt::Key_Escape && !(K->modifiers() & Held);
    }

    // A key that reached the progress window: Escape cancels; any other is
    // kept for the window it was typed for (Space or Enter never press
    // "Annuler" for a typist who has not seen it come). Answers whether the
    // progress window is kept from it.
    bool KeyOnProgress(const QKeyEvent* K)
    {
        if (IsCancelKey(K) && K->type() != QEvent::KeyRelease && !K->isAutoRepeat())
            EscapeDown = true;
        if (IsCancelKey(K) && EscapeDown) {
            if (K->type() == QEvent::KeyRelease && !K->isAutoRepeat())
                EscapeDown = false;
            return false;
        }
        if (K->type() == QEvent::ShortcutOverride)
            return true;
        if (QWidget* Window = TypedFor.data())
            Keep(Window, Window, true, K);
        return true;
    }

    // Escape typed in the typist's window, before the progress window
    // shows or while it does, is meant for the call: it cancels from the
    // call's first moment. Its repeats and release go nowhere. Answers false
    // for an Escape that is an ordinary key, to be kept: one pressed once
    // the call has ended, or the release of one kept so.
    bool EscapeElsewhere(const QKeyEvent* K)
    {
        if (K->type() == QEvent::KeyPress && !K->isAutoRepeat() && CancelCall && CancelCall()) {
            CancelDown = true;
            return true;
        }
        if (!CancelDown)
            return K->type() == QEvent::ShortcutOverride;
        if (K->type() == QEvent::KeyRelease && !K->isAutoRepeat())
            CancelDown = false;
        return true;
    }

    // The window whose box a list belongs to: the one it stands in for, or
    // the one that keeps the keyboard while it shows.
    static QWidget* PopupOwner(QWidget* Popup)
    {
        if (QWidget* Proxy = Popup->focusProxy())
            return Proxy->window();
        if (QWidget* Parent = Popup->parentWidget())
            return Parent->window();
        QWidget* Active = QApplication::activeWindow();
        return Active != Popup ? Active : nullptr;
    }

    static int KeyId(const QKeyEvent* K)
    {
        return K->nativeScanCode() ? -static_cast<int>(K->nativeScanCode()) : K->key();
    }

    static bool IsBlocked(const QWidget* Target)
    {
        const QWidget* Modal = QApplication::activeModalWidget();
        return Modal && Target->window() != Modal && !Modal->isAncestorOf(Target);
    }

    // Where a kept key goes now, as the window system's key would: to the
    // open popup, else to the focus of the window it was typed in. A key
    // given straight to a widget without the focus stays with that widget.
    // None for a window gone or blocked.
    static QWidget* Receiver(const TKeptKey& K)
    {
        QWidget* Window = K.Window.data();
        if (!Window || IsBlocked(Window))
            return nullptr;
        if (!K.ToFocus)
            return K.Target.data();
        if (QWidget* Popup = QApplication::activePopupWidget())
            return Popup->focusWidget() ? Popup->focusWidget() : Popup;
        return Window->focusWidget() ? Window->focusWidget() : Window;
    }

    void Keep(QWidget* Window, QWidget* Widget, bool ToFocus, const QKeyEvent* K)
    {
        const int Id = KeyId(K);
        const auto WasDown = std::find(Down.begin(), Down.end(), Id);
        if (K->type() == QEvent::KeyRelease) {
            if (WasDown == Down.end())
                return;  // its press went elsewhere
            if (!K->isAutoRepeat())
                Down.erase(WasDown);
        } else if (WasDown == Down.end()) {
            if (K->isAutoRepeat())
                return;  // a key held since before the call: its first press is not ours
            Down.push_back(Id);
        }
        if (KeptKeys.size() < MaxKeptKeys)
            KeptKeys.push_back({Window, Widget, std::unique_ptr<QEvent>(K->clone()), ToFocus});
    }

    // A click kept for the widget it reached, at the same place in it, as a
    // fresh event: the window system's pointer state has moved on by then.
    void KeepClick(QWidget* Widget, const QEvent* Event)
    {
        if (KeptKeys.size() >= MaxKeptKeys)
            return;
        std::unique_ptr<QEvent> Copy;
        switch (Event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const auto* M = static_cast<const QMouseEvent*>(Event);
            Copy = std::make_unique<QMouseEvent>(M->type(), M->position(), M->scenePosition(), M->globalPosition(),
                                                 M->button(), M->buttons(), M->modifiers());
            break;
        }
        case QEvent::ContextMenu: {
            const auto* C = static_cast<const QContextMenuEvent*>(Event);
            Copy = std::make_unique<QContextMenuEvent>(C->reason(), C->pos(), C->globalPos(), C->modifiers());
            break;
        }
        default:
            return;  // the wheel, touch and tablet: scrolling later would surprise
        }
        KeptKeys.push_back({Widget->window(), Widget, std::move(Copy), false});
    }
};

TInputGate::TKeptBatch::~TKeptBatch()
{
    if (PendingKeys == this)
        PendingKeys = nullptr;
}

// Gives the keyboard back to the window the progress window took it from,
// and waits (briefly: the window system answers within moments) until it has
// it, the gate still keeping what is typed meanwhile. The keys kept for it
// are handed on only then: a Tab moving the focus in a window without the
// keyboard tells no field it was left, and the call its leaving makes (the
// address checked, the user's groups asked) would not be made.
void GiveTheKeyboardBack(QWidget* Window)
{
    if (!Window || !Window->isVisible() || QApplication::activeWindow() == Window)
        return;
    Window->activateWindow();
    QPointer<QWidget> Guard(Window);
    QEventLoop Loop;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, &Loop, [&] {
        if (!Guard || QApplication::activeWindow() == Guard)
            Loop.quit();
    });
    QTimer::singleShot(500, &Loop, [&Loop] { Loop.quit(); });
    Poll.start(5);
    Loop.exec();
}

std::string BytesText(std::int64_t Bytes)
{
    return Format("%d octets reçus", {static_cast<int>(std::min<std::int64_t>(Bytes, 0x7FFFFFFF))});
}

// The failure of the last call is told: its kept keys, and those typed ahead
// after the key that made it, are not acted on.
void TellCallFailure()
{
    ++FailuresTold;
    if (TInputGate::PendingKeys)
        TInputGate::PendingKeys->Told = true;
}

void PostNow(std::function<void()> Work)
{
    if (!qApp)
        return;
    QMetaObject::invokeMethod(
        qApp, [Work = std::move(Work)] { RunHandler(Work); }, Qt::QueuedConnection);
}

// Posts Work once Action has ended (every action when nullptr); at once
// when no action is in progress or Action stands for none.
void PostAfter(const TCallActionScope::TAction* Action, std::function<void()> Work)
{
    if (!CurrentAction || Action == &RootAction) {
        PostNow(std::move(Work));
        return;
    }
    if (!Waiting)
        Waiting = new std::vector<TAfterAction>;
    Waiting->push_back({Action, std::move(Work)});
}

// Posts what waited for Ended, and what waited for every action once none
// is left in progress.
void PostWaiting(const TCallActionScope::TAction* Ended)
{
    if (!Waiting)
        return;
    std::vector<std::function<void()>> Due;
    for (auto It = Waiting->begin(); It != Waiting->end();) {
        if (It->Action == Ended || (!It->Action && !CurrentAction)) {
            Due.push_back(std::move(It->Work));
            It = Waiting->erase(It);
        } else {
            ++It;
        }
    }
    if (Waiting->empty())
        delete std::exchange(Waiting, nullptr);
    for (std::function<void()>& Work : Due)
        PostNow(std::move(Work));
}

} // namespace

TCallActionScope::TCallActionScope(TKind Kind) noexcept
{
    if (!OnMainThread())
        return;
    const int Level = LoopLevel();
    // A handler of the action in progress, run by the same loop.
    if (CurrentAction && CurrentAction->LoopLevel >= Level)
        return;
    if (!CurrentAction)
        RootAction.Cancelled = false;  // control came back to the event loop
    FAction.LoopLevel = Level;
    FAction.ByTimer = Kind == akTimer;
    FAction.Outer = CurrentAction;
    CurrentAction = &FAction;
    FOwn = true;
}

TCallActionScope::~TCallActionScope()
{
    if (!FOwn)
        return;
    CurrentAction = FAction.Outer;
    PostWaiting(&FAction);
}

TCallScope::TCallScope() noexcept
    : FExceptions(std::uncaught_exceptions()), FCalls(CallsMade), FLoopLevel(LoopLevel()), FOuter(InnermostScope)
{
    InnermostScope = this;
}

TCallScope::~TCallScope()
{
    InnermostScope = FOuter;
    // A scope within another of the same loop is part of that one's call.
    if (FOuter && FOuter->FLoopLevel >= FLoopLevel)
        return;
    if (CallsMade == FCalls || std::uncaught_exceptions() <= FExceptions)
        return;
    if (LastCallCancelled || UntoldDepth > 0)
        return;
    TellCallFailure();
}

TUntoldCallFailures::TUntoldCallFailures() noexcept { ++UntoldDepth; }

TUntoldCallFailures::~TUntoldCallFailures() { --UntoldDepth; }

void PostAfterAction(std::function<void()> Work) { PostAfter(CurrentAction, std::move(Work)); }

void PostAfterAllActions(std::function<void()> Work) { PostAfter(nullptr, std::move(Work)); }

std::string CallText(std::string_view Command, std::string_view Where)
{
    std::string Text(Command);
    if (!Text.empty())
        Text += " - ";
    Text += URLWithoutPassword(Where);
    return Text;
}

bool CallRunning()
{
    return Running;
}

bool InNestedAction()
{
    return CurrentAction && CurrentAction->Outer;
}

TCustomForm* CallProgressForm()
{
    return ProgressForm;
}

void RunCall(const std::function<void()>& Work, const TCallWait& Wait)
{
    // Says whether its failure is told, unless a caller's scope does.
    const TCallScope Scope;
    // What was said of the last call holds from now on.
    TInputGate::PendingKeys = nullptr;
    TCallActionScope::TAction* Action = CurrentAction ? CurrentAction : &RootAction;
    if (Running || Action->Cancelled)
        throw EAbort(Wait.CancelText);
    Running = true;
    ++CallsMade;

    std::atomic<bool> Done{false};
    std::exception_ptr Error;
    QEventLoop Loop;
    TCallCancel Cancel;
    std::thread Worker([&] {
        try {
            const TCallCancel::TBinding Bound(Cancel);
            Work();
        } catch (...) {
            Error = std::current_exception();
        }
        Done = true;
        QMetaObject::invokeMethod(&Loop, [&Loop] { Loop.quit(); }, Qt::QueuedConnection);
    });

    TInputGate Gate;
    Gate.KeepClicks = Action->ByTimer;
    qApp->installEventFilter(&Gate);
    std::unique_ptr<TCallProgressForm> Form;
    const TCursor SavedCursor = Screen ? Screen->Cursor() : crDefault;
    // Escape ends the call from its first moment, before any window shows.
    bool CancelledEarly = false;
    const auto AbortTransfer = [&Cancel, &Wait] {
        Cancel.Cancel();
        if (Wait.Abort)
            Wait.Abort();
    };
    Gate.CancelCall = [&]() -> bool {
        // A wait that a timer started is not the user's until its window
        // shows: their Escape was meant for the window they type in.
        if (Done || (!Form && Gate.KeepClicks))
            return false;
        if (Form)
            Form->btnCancelClick(Form.get());
        else if (!std::exchange(CancelledEarly, true))
            AbortTransfer();
        return true;
    };

    QTimer ShowTimer;
    ShowTimer.setSingleShot(true);
    QObject::connect(&ShowTimer, &QTimer::timeout, &Loop, [&] {
        RunHandler([&] {
            if (Done)
                return;
            Gate.HidePopups();
            Form = std::make_unique<TCallProgressForm>(nullptr);
            if (Application)
                Form->SetCaption(Application->Title());
            Form->laWhat->SetCaption(Wait.What);
            Form->laBytes->SetCaption(Wait.BytesReceived ? BytesText(Wait.BytesReceived()) : std::string());
            Form->Abort = AbortTransfer;
            // A transfer slow to end after an early Escape: the window says
            // what is still waited for, its "Annuler" already pressed.
            if (CancelledEarly) {
                Form->Cancelled = true;
                Form->btnCancel->SetEnabled(false);
            }
            Gate.ProgressShows(Form->Widget());
            // Not modal, and shown without taking the keyboard: a window a
            // modal window blocks loses the keys typed to it, and the window
            // system hands the keyboard over a moment after the window shows.
            // The typist's window keeps it, the gate keeps their keys; the
            // window belongs to theirs, so that their modal dialog does not
            // block it and it stays above.
            QWidget* Owner = Gate.TypedFor ? Gate.TypedFor.data() : QApplication::activeModalWidget();
            Form->Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
            Form->Widget()->winId();
            if (Owner && Owner->windowHandle() && Form->Widget()->windowHandle())
                Form->Widget()->windowHandle()->setTransientParent(Owner->windowHandle());
            ProgressForm = Form.get();
            Form->SetVisible(true);
            Form->Widget()->raise();
            if (Screen)
                Screen->SetCursor(crHourGlass);
        });
    });
    QTimer UpdateTimer;
    QObject::connect(&UpdateTimer, &QTimer::timeout, &Loop, [&] {
        RunHandler([&] {
            if (Form && Wait.BytesReceived)
                Form->laBytes->SetCaption(BytesText(Wait.BytesReceived()));
            // An abort asked before the transfer began must not be lost.
            if ((CancelledEarly || (Form && Form->Cancelled)) && Wait.Abort)
                Wait.Abort();
        });
    });
    ShowTimer.start(CallProgressDelayMs);
    UpdateTimer.start(100);
    if (!Done)
        Loop.exec();
    Worker.join();
    ShowTimer.stop();
    UpdateTimer.stop();

    const bool Cancelled = CancelledEarly || (Form && Form->Cancelled);
    LastCallCancelled = Cancelled;
    if (Form) {
        const bool HadTheKeyboard = QApplication::activeWindow() == Form->Widget();
        ProgressForm = nullptr;
        if (Screen)
            Screen->SetCursor(SavedCursor);
        Gate.Allowed = nullptr;
        Form.reset();
        if (HadTheKeyboard)
            GiveTheKeyboardBack(Gate.TypedFor.data());
    }
    qApp->removeEventFilter(&Gate);
    Running = false;
    if (Cancelled) {
        Action->Cancelled = true;
        if (Action == &RootAction)
            QMetaObject::invokeMethod(qApp, [] { RootAction.Cancelled = false; }, Qt::QueuedConnection);
    }
    // The windows the user asked to close go once the action that made the
    // call has ended, its error shown: its handler, still on the stack, and
    // the error box may use them until then.
    for (const QPointer<QWidget>& W : Gate.CloseLater)
        if (W)
            PostAfter(Action, [W] {
                if (W)
                    W->close();
            });
    Gate.DeliverKeptKeys();

    if (Cancelled)
        throw EAbort(Wait.CancelText);
    if (Error)
        std::rethrow_exception(Error);
}
