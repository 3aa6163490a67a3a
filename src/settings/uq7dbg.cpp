#include "uq7dbg.h"

#include "sysmail.h"
#include "uq7glb.h"

#include "cputimer.h"
#include "uq7cst.h"

#include "datetime.h"
#include "fileutil.h"
#include "format.h"
#include "inifiles.h"
#include "nodearena.h"
#include "streams.h"
#include "strlists.h"
#include "sysutils.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

TdbgMsgManager* GlbDbgMsgManager = nullptr;

// ---------------------------------------------------------------- categories

namespace {

// Held while a dump to mail is given its name and written.
constinit std::mutex GlbDumpNameLock;

struct TDbgCategory
{
    std::uint32_t Bit;
    std::string_view Name;
};

// The categories a user may filter on, in the order of the filter menus.
constexpr std::array<TDbgCategory, 23> ListedCategories = {{
    {0x80000000, "Rules"},
    {0x00000010, "Rule Triggers"},
    {0x00800000, "Instance"},
    {0x02000000, "RefInstance"},
    {0x00010000, "DataSet"},
    {0x08000000, "Get Field"},
    {0x10000000, "Set Field"},
    {0x04000000, "Nested DS"},
    {0x00020000, "Query"},
    {0x00040000, "Form"},
    {0x00080000, "Control"},
    {0x00100000, "Class Mng"},
    {0x00200000, "Driver"},
    {0x01000000, "Script"},
    {0x00400000, "Container"},
    {0x40000000, "Exceptions"},
    {0x00008000, "RefCount"},
    {0x00004000, "ClassInfo"},
    {0x00000020, "Profiler"},
    {0x00000040, "Message"},
    {0x00000080, "WebRequest"},
    {0x00000200, "Debugger"},
    {0x00000800, "Action"},
}};

// Named by position of the bit (4 to 31); empty for the unnamed bits.
constexpr std::array<std::string_view, 32> MakeBitNames()
{
    std::array<std::string_view, 32> Names{};
    for (const auto& C : ListedCategories)
        Names[static_cast<std::size_t>(std::countr_zero(C.Bit))] = C.Name;
    Names[12] = "Not used 1";
    Names[13] = "Not used 2";
    return Names;
}
constexpr std::array<std::string_view, 32> BitNames = MakeBitNames();

} // namespace

std::string_view DbgSourceName(std::uint32_t Code)
{
    const std::uint32_t Category = Code & dbgCategoryMask;
    if (Category == dbgCategoryMask)
        return "<Tous>";
    if (std::popcount(Category) != 1)
        return "Other";
    std::string_view Name = BitNames[static_cast<std::size_t>(std::countr_zero(Category))];
    return Name.empty() ? "Other" : Name;
}

void FillDbgSourceNames(TStrings& List)
{
    for (const auto& C : ListedCategories)
        List.AddObject(C.Name, reinterpret_cast<TObject*>(static_cast<std::uintptr_t>(C.Bit)));
}

std::uint32_t DbgSourceBits(const TStrings& List, int Index)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(List.Objects(Index)));
}

// ---------------------------------------------------------------- messages

namespace {

// The tick counter when the last message anywhere in the process was made.
std::atomic<std::int64_t> GLastStamp{0};

// Holds a manager's lock for a scope: another thread may trim the chain
// that a reader walks.
class TManagerLock
{
public:
    explicit TManagerLock(TdbgMsgManager& Manager) : FManager(Manager) { FManager.Lock(); }
    ~TManagerLock() { FManager.Unlock(); }
    TManagerLock(const TManagerLock&) = delete;
    TManagerLock& operator=(const TManagerLock&) = delete;

private:
    TdbgMsgManager& FManager;
};

} // namespace

TdbgItem::TdbgItem(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::uint32_t Event)
    : FOwner(Owner), FParent(Parent), FThreadID(CurrentThreadId()), FStamp(ReadCpuTicks()),
      FDeltaStamp(FStamp - GLastStamp.exchange(FStamp, std::memory_order_relaxed)), FSender(Sender),
      FEvent(Event)
{
}

TdbgItem::~TdbgItem() = default;

std::string TdbgItem::sTime() const
{
    return FormatFloat("0.00", CpuTicksToMs(FDeltaStamp));
}

bool TdbgItem::HasError() const
{
    TManagerLock Guard(*FOwner);
    if (!FEndOfThis)
        return false;
    for (const TdbgItem* Item = this; Item && Item != FEndOfThis; Item = Item->FNext)
        if (DbgEventKind(Item->FEvent) == 2)
            return true;
    return false;
}

TdbgItem* TdbgItem::NextVisible() const
{
    TManagerLock Guard(*FOwner);
    if (FExpanded || !FEndOfThis)
        return FNext;
    return FEndOfThis->FNext;
}

std::string TdbgItem::Text() const
{
    TManagerLock Guard(*FOwner);
    if (!FStartOfThis)
        return std::string(Msg());
    std::string Result;
    for (const TdbgItem* Item = FStartOfThis; Item && Item != this; Item = Item->FNext) {
        if (Item != FStartOfThis)
            Result += "\r\n";
        Result += Item->Msg();
    }
    return Result;
}

namespace {

// In front of each message, so that its block goes back whole. Node blocks
// are aligned to 8 bytes, and so is what follows this.
struct TdbgMsgHead
{
    std::size_t Bytes;
};
static_assert(sizeof(TdbgMsgHead) == 8 && alignof(TdbgMsg) <= 8);

} // namespace

void* TdbgMsg::operator new(std::size_t Size, TTextBytes Texts)
{
    const std::size_t Bytes = sizeof(TdbgMsgHead) + Size + Texts.Bytes;
    auto* Head = static_cast<TdbgMsgHead*>(TNodeArena::NewNode(Bytes));
    Head->Bytes = Bytes;
    return Head + 1;
}

void TdbgMsg::operator delete(void* Block, TTextBytes) noexcept
{
    operator delete(Block);
}

void TdbgMsg::operator delete(void* Block) noexcept
{
    auto* Head = static_cast<TdbgMsgHead*>(Block) - 1;
    TNodeArena::FreeNode(Head, Head->Bytes);
}

TdbgMsg* TdbgMsg::Make(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::string_view Source,
                       std::uint32_t Event, std::string_view Msg)
{
    // Carved from the thread's node page, which the thread's next message
    // carries on in.
    TNodeArena Arena;
    return new (TTextBytes{Source.size() + Msg.size()}) TdbgMsg(Owner, Parent, Sender, Source, Event, Msg);
}

TdbgMsg::TdbgMsg(TdbgMsgManager* Owner, TdbgItem* Parent, TObject* Sender, std::string_view Source,
                 std::uint32_t Event, std::string_view Msg)
    : TdbgItem(Owner, Parent, Sender, Event), FSourceSize(Source.size()), FMsgSize(Msg.size())
{
    char* Texts = reinterpret_cast<char*>(this + 1);
    if (!Source.empty())
        std::memcpy(Texts, Source.data(), Source.size());
    if (!Msg.empty())
        std::memcpy(Texts + Source.size(), Msg.data(), Msg.size());
}

TdbgMsg::~TdbgMsg() = default;

std::string TdbgMsg::AsString() const
{
    std::string Result = sTime();
    Result += '\t';
    Result += DbgSourceName(Event());
    Result += '\t';
    Result += Source();
    Result += '\t';
    Result += Msg();
    return Result;
}

TDbgHandler::~TDbgHandler() = default;

// ---------------------------------------------------------------- the collector

TdbgMsgManager::TdbgMsgManager()
{
    InitCriticalSection(FLock, /*SpinCount=*/0);
    RegisterExceptionHandler(this);
    LoadTraceConf();
}

TdbgMsgManager::~TdbgMsgManager()
{
    {
        TCriticalSectionLock Guard(FLock);
        UnRegisterExceptionHandler(this);
        Clear();
        FHandlers.reset();
        UpdateIdleFacts();
    }
    DoneCriticalSection(FLock);
}

void TdbgMsgManager::LoadTraceConf()
{
    const std::string FileName = GetApplicationPath() + "traceconf.ini";
    if (!FileExists(FileName))
        return;
    TMemIniFile Ini(FileName);
    TCriticalSectionLock Guard(FLock);
    FMaxIddleMsg = Ini.ReadInteger("trace", "MaxIddleMsg", 0);
    FMailTo = Ini.ReadString("trace", "MailTo", "");
    FMailSubject = Ini.ReadString("trace", "MailSubject", "(Vexa) Messages %s");
    UpdateIdleFacts();
}

void TdbgMsgManager::UpdateIdleFacts()
{
    FHasHandlers.store(FHandlers != nullptr, std::memory_order_relaxed);
    FIdleLimit.store(FMaxIddleMsg, std::memory_order_relaxed);
}

void TdbgMsgManager::AddMessage(TObject* Sender, std::string_view iSource, std::uint32_t iEvent,
                                std::string_view iMsg)
{
    TCriticalSectionLock Guard(FLock);
    if (!FHandlers) {
        // The unlocked test may have seen the last listener still there.
        if (FMaxIddleMsg == 0 || (iEvent & dbgProfiler) != 0)
            return;
        DropOldest(FMaxIddleMsg);
    }

    // Owned here until linked, so a refused message or a raising accept
    // event frees it.
    std::unique_ptr<TdbgMsg> Pending(TdbgMsg::Make(this, FCurrentBlock, Sender, iSource, iEvent, iMsg));
    if (!AcceptMessage(Pending.get()))
        return;

    TdbgItem* Msg = Pending.release();
    ++FCount;
    if (!FFirst)
        FFirst = Msg;
    if (FPrevious)
        FPrevious->FNext = Msg;
    FPrevious = Msg;

    if (Msg->isEnd() && FCurrentBlock) {
        Msg->FStartOfThis = FCurrentBlock;
        FCurrentBlock->FEndOfThis = Msg;
        FCurrentBlock = static_cast<TdbgItem*>(FStack.Pop());
    }
    if (Msg->isStart()) {
        if (FCurrentBlock)
            FStack.Push(FCurrentBlock);
        FCurrentBlock = Msg;
    }

    NotifyListeners(Msg);
}

bool TdbgMsgManager::AcceptMessage(TdbgItem* Msg)
{
    if (!FHandlers)
        return true;
    bool Result = true;
    for (std::size_t I = FHandlers->size(); I-- > 0;) {
        // An accept event may unregister listeners.
        if (!FHandlers)
            break;
        if (I >= FHandlers->size())
            continue;
        const TDbgHandler& Handler = *(*FHandlers)[I];
        if ((Handler.Sources & Msg->Event()) == 0 || !Handler.AcceptEvent)
            continue;
        Result = Handler.AcceptEvent(this, Msg);
        if (!Result)
            break;
    }
    return Result;
}

void TdbgMsgManager::NotifyListeners(TdbgItem* Msg)
{
    const std::uint32_t Event = Msg->Event();
    for (std::size_t I = FHandlers ? FHandlers->size() : 0; I-- > 0;) {
        // A listener may unregister itself or others from its callback.
        if (!FHandlers)
            break;
        if (I >= FHandlers->size())
            continue;
        const TDbgHandler& Handler = *(*FHandlers)[I];
        if ((Handler.Sources & Event) != 0)
            Handler.Event(this, Msg);
    }
}

void TdbgMsgManager::DropOldest(std::int32_t Limit)
{
    while (FFirst && FCount > Limit) {
        if (FFirst->isStart() && !FFirst->FEndOfThis)
            return;  // an open block and everything after it stay

        // A closed block goes whole, through its end message. When that end
        // message opens the next block, the blocks chained this way go
        // together, or stay together while one of them is open: dropping a
        // start message whose block goes on would leave its inner messages
        // and its end pointing at freed memory.
        TdbgItem* Last = FFirst;
        while (Last->FEndOfThis) {
            Last = Last->FEndOfThis;
            if (!Last->isStart())
                break;
            if (!Last->FEndOfThis)
                return;
        }

        TdbgItem* Stop = Last->FNext;
        while (FFirst != Stop) {
            TdbgItem* Item = std::exchange(FFirst, FFirst->FNext);
            if (Item == FPrevious)
                FPrevious = nullptr;
            if (Item == FCurrentBlock)
                FCurrentBlock = nullptr;
            delete Item;
            --FCount;
        }
    }
}

TDbgHandler* TdbgMsgManager::RegisterListener(TObject* iListener, std::uint32_t iSources,
                                              const TdbgMsgEvent& iEvent)
{
    if (!iEvent)
        throw Exception("A debug-message listener needs a notification event");
    TCriticalSectionLock Guard(FLock);
    if (!FHandlers)
        FHandlers = std::make_unique<std::vector<std::unique_ptr<TDbgHandler>>>();
    FHandlers->push_back(std::make_unique<TDbgHandler>(iListener, iSources, iEvent));
    UpdateIdleFacts();
    return FHandlers->back().get();
}

void TdbgMsgManager::UnregisterListener(TObject* iListener)
{
    TCriticalSectionLock Guard(FLock);
    if (!FHandlers)
        return;
    for (std::size_t I = FHandlers->size(); I-- > 0;)
        if ((*FHandlers)[I]->Listener == iListener)
            FHandlers->erase(FHandlers->begin() + static_cast<std::ptrdiff_t>(I));
    if (!FHandlers->empty())
        return;
    Clear();
    FHandlers.reset();
    UpdateIdleFacts();
}

void TdbgMsgManager::Clear()
{
    TCriticalSectionLock Guard(FLock);
    while (FFirst)
        delete std::exchange(FFirst, FFirst->FNext);
    FStack.Clear();
    FCount = 0;
    FCurrentBlock = nullptr;
    FPrevious = nullptr;
}

void TdbgMsgManager::SaveToFile(std::string_view iFileName)
{
    std::string FileName(iFileName);
    if (FileName.empty())
        FileName = GetApplicationPath() + FormatDateTime("mmdd_hhnnss", Now()) + ".err";
    TCriticalSectionLock Guard(FLock);
    std::string Content;
    for (const TdbgItem* Item = FFirst; Item; Item = Item->FNext) {
        Content += Item->AsString();
        Content += "\r\n";
    }
    TFileStream Stream(FileName, fmCreate);
    Stream.WriteBuffer(Content.data(), Content.size());
}

void TdbgMsgManager::SendToMail(std::string_view iMailSubject, std::string_view iMailBody)
{
    // Other threads log while this runs: the count is read under the lock.
    // MailTo is set once, when the manager is made.
    std::int32_t Stored = 0;
    {
        TCriticalSectionLock Guard(FLock);
        Stored = FCount;
    }
    if (Stored <= 0 || FMailTo.empty())
        return;

    // Named after its moment, and numbered on while a mail of the same
    // second still holds that name: each mail deletes its own dump.
    std::string FileName;
    {
        std::scoped_lock Guard(GlbDumpNameLock);
        const std::string Stem = GetLogsPath() + FormatDateTime("yyyymmdd_hhnnss", Now());
        FileName = Stem + ".err";
        for (int N = 2; FileExists(FileName); ++N)
            FileName = Stem + "_" + std::to_string(N) + ".err";
        SaveToFile(FileName);
    }
    struct TDeleteDump
    {
        const std::string& FileName;
        ~TDeleteDump() { DeleteFile(FileName); }
    } DeleteDump{FileName};

    // The file as one attachment, whatever its path holds (a folder "a,b").
    TMailAttachementList Attachments;
    Attachments.Add()->SetFileName(FileName);

    const TGlbUserContext* User = GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
    const std::string Stars(62, '*');
    TStringList Body;
    Body.Add(Stars);
    Body.Add(Format("Time : %s", {FormatDateTime("c", Now())}));
    Body.Add(Format("User : %s", {User ? User->UserInformations().Name : std::string()}));
    Body.Add(Format("Society : %s", {User ? User->GlbSocName() : std::string()}));
    Body.Add(Format("Application : %s", {User ? User->GlbAppName() : std::string()}));
    Body.Add(Stars);
    Body.Add(iMailBody);

    // The pattern comes from a file: Format raises on one that does not fit.
    const std::string Subject = Format(FMailSubject, {iMailSubject});
    if (!GlbMailManager)
        return;
    std::string Message;
    GlbMailManager->SendMail(FMailTo, {}, {}, Subject, Body.Text(), Message, {msfSilent}, &Attachments);
}

bool TdbgMsgManager::HandleException(const Exception& E)
{
    dbgMsg(this, E.ClassName(), dbgExceptions | 0x8, E.Message());
    return false;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUq7Dbg()
{
    GLastStamp.store(ReadCpuTicks(), std::memory_order_relaxed);
    GlbDbgMsgManager = new TdbgMsgManager;
}

void FinalizeUq7Dbg()
{
    delete std::exchange(GlbDbgMsgManager, nullptr);
}

} // namespace

const TUnit UnitUq7Dbg = {"uq7dbg", InitializeUq7Dbg, FinalizeUq7Dbg};
