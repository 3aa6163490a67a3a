#pragma once

// The process's collector of debug messages and the vocabulary of their
// event codes.
//
// An event code is 32 bits: bit 0 starts a block, bit 1 ends one, bits 2-3
// hold a kind (2 marks an error) and bits 4-31 one category bit. Any thread
// reports a message through dbgMsg. The collector keeps messages in a chain
// in arrival order, pairs the start and end of nested blocks, hands each
// message to the listeners whose category mask it matches, and, while nobody
// listens, keeps a bounded tail of messages ("MaxIddleMsg" of
// "traceconf.ini"; 0 keeps none and then dbgMsg costs two relaxed loads).

#include "sysapplication.h"
#include "syssync.h"
#include "uq7tools.h"

#include "methods.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStrings;
class TdbgMsgManager;

// ---------------------------------------------------------------- event codes

inline constexpr std::uint32_t dbgStart = 0x1;
inline constexpr std::uint32_t dbgEnd = 0x2;
inline constexpr std::uint32_t dbgCategoryMask = 0xFFFFFFF0;
inline constexpr std::uint32_t dbgProfiler = 0x20;
inline constexpr std::uint32_t dbgWebRequest = 0x80;
inline constexpr std::uint32_t dbgExceptions = 0x40000000;

// The category name of Code (its four low bits ignored): the name of a single
// known category bit, "<Tous>" for all category bits, else "Other".
std::string_view DbgSourceName(std::uint32_t Code);
// The kind in bits 2-3: 0 for neither, 1 for 4 alone, 2 for 8 alone (an
// error), 3 for both.
inline int DbgEventKind(std::uint32_t Code) { return static_cast<int>((Code >> 2) & 3); }
// Appends the 23 categories a user may filter on, each with its bit value in
// the entry's object slot (read it back with DbgSourceBits). The list is not
// cleared first.
void FillDbgSourceNames(TStrings& List);
// The bit value FillDbgSourceNames put beside entry Index.
std::uint32_t DbgSourceBits(const TStrings& List, int Index);

// ---------------------------------------------------------------- messages

// One stored message. The manager owns it; the links point at messages of
// the same manager. Reading links or walking the chain from another thread
// than the one that logs needs the manager's Lock.
class TdbgItem : public TObject
{
public:
    ~TdbgItem() override;
    TdbgItem(const TdbgItem&) = delete;
    TdbgItem& operator=(const TdbgItem&) = delete;

    // The start message of the innermost open block when this one arrived.
    TdbgItem* Parent() const { return FParent; }
    TdbgItem* Next() const { return FNext; }
    // On a block's end message: its start message.
    TdbgItem* StartOfThis() const { return FStartOfThis; }
    // On a closed block's start message: its end message.
    TdbgItem* EndOfThis() const { return FEndOfThis; }
    std::uint32_t ThreadID() const { return FThreadID; }
    // Tick counter at creation, and ticks since the message created before
    // it anywhere in the process.
    std::int64_t Stamp() const { return FStamp; }
    std::int64_t DeltaStamp() const { return FDeltaStamp; }
    TObject* Sender() const { return FSender; }
    std::uint32_t Event() const { return FEvent; }

    // Free for viewers.
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool Value) { FExpanded = Value; }
    std::int32_t Tag() const { return FTag; }
    void SetTag(std::int32_t Value) { FTag = Value; }

    // sTime, category name, source and text, separated by TAB.
    virtual std::string AsString() const = 0;
    virtual std::string_view Source() const = 0;
    virtual std::string_view Msg() const = 0;
    // The delta stamp in milliseconds, "0.00" under the process's format
    // settings.
    virtual std::string sTime() const;

    bool isStart() const { return (FEvent & dbgStart) != 0; }
    bool isEnd() const { return (FEvent & dbgEnd) != 0; }
    // On a closed block: whether a message from this one up to its end
    // message (excluded) has kind 2. False without EndOfThis.
    bool HasError() const;
    // Next, or past the end message of a collapsed closed block.
    TdbgItem* NextVisible() const;
    // On an end message: the Msg of every message from its start up to it
    // (excluded), joined by CR LF. Else its own Msg.
    std::string Text() const;

protected:
    TdbgItem(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::uint32_t Event);

private:
    friend class TdbgMsgManager;

    TdbgMsgManager* FOwner;
    TdbgItem* FParent;
    TdbgItem* FNext = nullptr;
    TdbgItem* FStartOfThis = nullptr;
    TdbgItem* FEndOfThis = nullptr;
    std::uint32_t FThreadID;
    std::int64_t FStamp;
    std::int64_t FDeltaStamp;
    TObject* FSender;
    std::uint32_t FEvent;
    bool FExpanded = false;
    std::int32_t FTag = 0;
};

// A message with its texts right behind it, in one block carved from the
// node pages of the storing thread (rtl nodearena.h): a collector that keeps
// a tail of messages, dropping the oldest as new ones come, stores into the
// pages its dropped messages left instead of growing fresh heap.
class TdbgMsg : public TdbgItem
{
public:
    static TdbgMsg* Make(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::string_view Source,
                         std::uint32_t Event, std::string_view Msg);
    ~TdbgMsg() override;

    std::string AsString() const override;
    std::string_view Source() const override { return {Texts(), FSourceSize}; }
    std::string_view Msg() const override { return {Texts() + FSourceSize, FMsgSize}; }

    // The block's size lies in front of the message, for FreeNode.
    static void operator delete(void* Block) noexcept;

private:
    struct TTextBytes
    {
        std::size_t Bytes;
    };
    static void* operator new(std::size_t Size, TTextBytes Texts);
    static void operator delete(void* Block, TTextBytes Texts) noexcept;

    TdbgMsg(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::string_view Source,
            std::uint32_t Event, std::string_view Msg);
    const char* Texts() const { return reinterpret_cast<const char*>(this + 1); }

    std::size_t FSourceSize;
    std::size_t FMsgSize;
};

// ---------------------------------------------------------------- listeners

// Called with the manager as Sender, on the logging thread, with the
// manager's lock held.
using TdbgMsgEvent = TMethod<void(TObject* Sender, TdbgItem* Msg)>;
using TdbgMsgAcceptEvent = TMethod<bool(TObject* Sender, TdbgItem* Msg)>;

// One registration.
class TDbgHandler : public TObject
{
public:
    TDbgHandler(TObject* AListener, std::uint32_t ASources, const TdbgMsgEvent& AEvent)
        : Listener(AListener), Sources(ASources & dbgCategoryMask), Event(AEvent)
    {
    }
    ~TDbgHandler() override;

    TObject* Listener;      // identifies the registration; not owned
    std::uint32_t Sources;  // category mask, its four low bits cleared
    TdbgMsgEvent Event;
    TdbgMsgAcceptEvent AcceptEvent;  // set by the caller after registering
};

// ---------------------------------------------------------------- the collector

// Listeners run on the logging thread while the manager's re-entrant lock
// is held. A listener may log again on the same thread, but must never wait
// for another thread that may log: that thread waits for the lock the
// listener holds. A listener must not call Clear from its callback.
class TdbgMsgManager : public TdummyInterfacedObject, public IExceptionHandler
{
public:
    // Registers as an exception listener and reads "traceconf.ini" from the
    // application folder.
    TdbgMsgManager();
    ~TdbgMsgManager() override;

    // Stores and notifies one message; see the header comment. Raises only
    // what a listener raises, with the lock released.
    void dbgMsg(TObject* Sender, std::string_view iSource, std::uint32_t iEvent, std::string_view iMsg)
    {
        // Both facts are written under the lock; reading them without it can
        // only lose a message logged while the first listener registers.
        if (!FHasHandlers.load(std::memory_order_relaxed) && FIdleLimit.load(std::memory_order_relaxed) == 0)
            return;
        AddMessage(Sender, iSource, iEvent, iMsg);
    }

    void Lock() { LockCriticalSection(FLock); }
    void Unlock() { UnlockCriticalSection(FLock); }

    // Appends a handler for the categories of iSources (four low bits
    // cleared) and answers it, so the caller can set its AcceptEvent. While
    // a listener is registered every accepted message is stored.
    TDbgHandler* RegisterListener(TObject* iListener, std::uint32_t iSources, const TdbgMsgEvent& iEvent);
    // Frees every handler of iListener; when none is left, the stored
    // messages go too.
    void UnregisterListener(TObject* iListener);
    void Clear();
    // Writes the AsString of every stored message, oldest first, in UTF-8
    // with CR LF line ends. An empty name means "mmdd_hhnnss.err" (local
    // time) in the application folder. Raises what writing raises.
    void SaveToFile(std::string_view iFileName);
    // Dumps the stored messages into "yyyymmdd_hhnnss.err" in the logs
    // folder and mails it silently to MailTo, with a header naming the time,
    // the user, the society and the application; the subject is MailSubject
    // formatted with iMailSubject. Nothing without a stored message or
    // MailTo. The dump is deleted once the mail was tried, whatever the
    // outcome; errors of writing and mailing reach the caller.
    void SendToMail(std::string_view iMailSubject, std::string_view iMailBody);

    virtual void NotifyListeners(TdbgItem* Msg);

    bool HandleException(const Exception& E) override;

    TdbgItem* First() const { return FFirst; }
    std::int32_t Count() const { return FCount; }
    std::int32_t MaxIddleMsg() const { return FMaxIddleMsg; }
    const std::string& MailTo() const { return FMailTo; }
    const std::string& MailSubject() const { return FMailSubject; }

private:
    void AddMessage(TObject* Sender, std::string_view iSource, std::uint32_t iEvent, std::string_view iMsg);
    bool AcceptMessage(TdbgItem* Msg);
    void DropOldest(std::int32_t Limit);
    void LoadTraceConf();
    void UpdateIdleFacts();

    TOSCriticalSection FLock;
    TStack FStack;  // start messages of the enclosing open blocks
    TdbgItem* FFirst = nullptr;
    TdbgItem* FCurrentBlock = nullptr;
    TdbgItem* FPrevious = nullptr;
    // Made with the first registration and freed when the last one goes.
    std::unique_ptr<std::vector<std::unique_ptr<TDbgHandler>>> FHandlers;
    std::int32_t FCount = 0;
    std::int32_t FMaxIddleMsg = 0;
    std::string FMailTo;
    std::string FMailSubject;
    // Copies of "a handler list exists" and MaxIddleMsg for the unlocked
    // early exit.
    std::atomic<bool> FHasHandlers{false};
    std::atomic<std::int32_t> FIdleLimit{0};
};

// The one collector of the process, between the unit's start and stop.
extern TdbgMsgManager* GlbDbgMsgManager;

// Logs through GlbDbgMsgManager; nothing while it does not exist.
inline void dbgMsg(TObject* Sender, std::string_view iSource, std::uint32_t iEvent, std::string_view iMsg)
{
    if (TdbgMsgManager* Manager = GlbDbgMsgManager)
        Manager->dbgMsg(Sender, iSource, iEvent, iMsg);
}

// Starts after UnitSysApplication: the manager registers as an exception
// listener when it is made.
extern const TUnit UnitUq7Dbg;
