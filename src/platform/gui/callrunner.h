#pragma once

// The wait of a server call. The transfer alone runs on a worker thread
// while this thread waits in a local loop that repaints and runs timers and
// posted messages but hands no user input to the program's windows: the keys
// typed meanwhile act once the call has returned. After a short while a small
// window says what is waited for, with the bytes received so far and
// "Annuler", which aborts the transfer, as Escape does (from the first moment
// of a call the user started); it leaves the keyboard to the window the user
// types in.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How long a call runs before its progress window shows.
constexpr int CallProgressDelayMs = 400;

struct TCallWait
{
    // What is waited for, as CallText words it: never a secret.
    std::string What;
    // Ends the transfer from this thread (the transport's own abort); it
    // may be asked more than once.
    std::function<void()> Abort;
    // The reply bytes received so far; none shown when empty.
    std::function<std::int64_t()> BytesReceived;
    // The message of the EAbort a cancelled call raises.
    std::string CancelText = "Appel annulé";
};

// What a call's progress window names: the command and where it goes
// ("trace.dump - http://host/app/rest"), or the place alone without a
// command. A password in the address is never shown: "http://jean@host/".
std::string CallText(std::string_view Command, std::string_view Where);

// Runs Work on a worker thread and returns once it has ended, raising what
// it raised (class and message kept), or EAbort with CancelText once the
// user cancelled. A cancel ends every transfer the worker runs, whatever
// carries it (the thread's TCallCancel), besides asking Wait.Abort. A call
// asked for while another runs raises EAbort at once: no call starts inside
// another. So does a call of the action whose call the user cancelled: its
// later calls are not made. Any other action's calls are (a key typed ahead
// during the call, the window that opened a dialog whose call was
// cancelled). A list or menu open when the progress window shows is closed
// first, as it would hold the keyboard and pointer.
void RunCall(const std::function<void()>& Work, const TCallWait& Wait);

// Whether the user is told that a call failed is said once, when the call
// has ended: one that raised (a broken transfer, a refusal of the server, a
// reply its window cannot read) is told, its error reaching a box or its
// window, unless it was cancelled or its caller goes on without a word
// (TUntoldCallFailures). The keys typed during a call whose failure is told,
// and those typed ahead after the key that made it, were meant for what
// would have followed its success: they are not acted on. Only the last call
// is concerned; the next one ends what can be said of it.

// One call, from its transfer to the reading of its reply by the window that
// made it: a failure raised out of it is the call's. RunCall holds one; a
// caller that reads the reply after RunCall has returned holds one around
// both, and the outermost says it.
class TCallScope
{
public:
    TCallScope() noexcept;
    ~TCallScope();
    TCallScope(const TCallScope&) = delete;
    TCallScope& operator=(const TCallScope&) = delete;

private:
    int FExceptions;
    unsigned FCalls;
    int FLoopLevel;
    TCallScope* FOuter;
};

// Held where a caller goes on without a word after a failed call (a logout,
// a question whose answer only sets a menu entry): the calls that fail while
// it lives are not told, and the keys typed during them act.
class TUntoldCallFailures
{
public:
    TUntoldCallFailures() noexcept;
    ~TUntoldCallFailures();
    TUntoldCallFailures(const TUntoldCallFailures&) = delete;
    TUntoldCallFailures& operator=(const TUntoldCallFailures&) = delete;
};

// An action: what one handler run from an event loop does, with the
// handlers it runs on its way (a click's, a key's, a timer's, a posted
// message's). A handler run by a deeper event loop than the action in
// progress (a dialog's, a menu's, a call's wait) is an action of its own.
// RunHandler holds one for each handler it runs; the scope joins the action
// in progress when it is one of its handlers. A timer's action is the
// window's own work, not the user's: a call it makes keeps the clicks made
// meanwhile for afterwards instead of dropping them, so that the window's
// periodic refresh never swallows the user's command.
class TCallActionScope
{
public:
    enum TKind { akUser, akTimer };
    explicit TCallActionScope(TKind Kind = akUser) noexcept;
    ~TCallActionScope();
    TCallActionScope(const TCallActionScope&) = delete;
    TCallActionScope& operator=(const TCallActionScope&) = delete;

    struct TAction
    {
        int LoopLevel = 0;
        bool Cancelled = false;
        bool ByTimer = false;
        TAction* Outer = nullptr;
    };

private:
    TAction FAction;
    bool FOwn = false;
};

// Whether a call is being waited for.
bool CallRunning();

// Runs Work from the event loop once the action in progress has ended (its
// handler returned, its error box closed); from the event loop at once when
// none is in progress. A window closed while one of its handlers runs (by
// the user during its call, or because of what the call met) goes so: never
// under the handler, nor inside its error box.
void PostAfterAction(std::function<void()> Work);
// The same, once no action at all is in progress: freeing a window waits
// until no handler that may hold it (one below a dialog's or a box's loop)
// is on the stack.
void PostAfterAllActions(std::function<void()> Work);

// Whether the action in progress runs inside another one that has not ended
// (one waiting in a dialog's, a menu's or a call's loop): what that other
// action holds must not be taken from under it now.
bool InNestedAction();

class TCustomForm;
// The progress window of the call in progress, once shown; nullptr otherwise.
TCustomForm* CallProgressForm();
