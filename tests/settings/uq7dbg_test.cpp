/*
 * Checks the debug message manager from the decoding of event codes to the dump file. A message
 * logged with dbgMsg may be refused by an accept event; otherwise it is stored when a listener or
 * an idle limit asks for it, and passed to the listeners of its category. Start and end events
 * pair stored messages into nested or chained blocks, and trimming has to respect these links.
 * Tests set up an application folder and its trace settings first, then the manager, then the
 * listeners, which are unregistered before they go out of scope.
 */
#include "uq7dbg.h"

#include "dbgtest.h"
#include "sysapplication.h"

#include "datetime.h"
#include "fmtsettings.h"
#include "nodearena.h"
#include "strlists.h"
#include "sysutils.h"
#include "units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr std::uint32_t Plain = 0x80;              // "WebRequest"
constexpr std::uint32_t Start = 0x80 | dbgStart;
constexpr std::uint32_t End = 0x80 | dbgEnd;
// Closes the block that is open and opens the next one with the same message, which chains the
// two.
constexpr std::uint32_t Both = 0x80 | dbgStart | dbgEnd;
// Sets kind 2 in an event, (0x8 >> 2) & 3 = 2, the kind that HasError reports.
constexpr std::uint32_t ErrorKind = 0x8;

// A listener that records what it is told, and optionally refuses, raises
// or logs again.
class TListener : public TObject
{
public:
    explicit TListener(TdbgMsgManager& Manager) : FManager(Manager) {}

    void Notify(TObject* Sender, TdbgItem* Msg)
    {
        // The event names the manager as its sender, not the sender handed to dbgMsg, which is
        // null in most of these tests.
        EXPECT_EQ(Sender, &FManager);
        Seen.emplace_back(Msg->Msg());
        if (RaiseOnNotify)
            throw EListError("listener failed");
        // The flag is cleared before the nested call. That call notifies this listener again, and
        // with the flag still set it would log without end.
        if (LogAgain && std::exchange(LogAgain, false))
            FManager.dbgMsg(this, "Listener", Plain, "logged by the listener");
    }
    bool Accept(TObject*, TdbgItem* Msg)
    {
        Accepted.emplace_back(Msg->Msg());
        if (RaiseOnAccept)
            throw EListError("accept failed");
        return AcceptAll;
    }

    std::vector<std::string> Seen;
    std::vector<std::string> Accepted;
    bool AcceptAll = true;
    bool RaiseOnNotify = false;
    bool RaiseOnAccept = false;
    bool LogAgain = false;

private:
    TdbgMsgManager& FManager;
};

struct TLogged
{
    std::uint32_t Event;
    const char* Msg;
};

// Digits, Separator and two digits: a time as "0.00" formats it.
bool IsTime(std::string_view Text, char Separator)
{
    // For "0.25" the separator is at 1 and the size is 4 = 1 + 3. A text that starts with the
    // separator is turned down, as is a sign, which is no digit.
    const std::size_t At = Text.find(Separator);
    if (At == 0 || At == std::string_view::npos || Text.size() != At + 3)
        return false;
    return std::all_of(Text.begin(), Text.end(),
                       [&](char C) { return C == Separator || (C >= '0' && C <= '9'); });
}

// "mmdd_hhnnss.err".
bool IsDumpName(std::string_view Name)
{
    // Four digits, the underscore, six digits and ".err" make 15. The loop covers the 11
    // characters ahead of the extension and skips the underscore at 4, already checked here.
    if (Name.size() != 15 || Name[4] != '_' || !Name.ends_with(".err"))
        return false;
    for (std::size_t I = 0; I < 11; ++I)
        if (I != 4 && (Name[I] < '0' || Name[I] > '9'))
            return false;
    return true;
}

void LogAll(TdbgMsgManager& Manager, std::initializer_list<TLogged> Messages)
{
    for (const auto& M : Messages)
        Manager.dbgMsg(nullptr, "Test", M.Event, M.Msg);
}

using TTexts = std::vector<std::string>;

} // namespace

// ---------------------------------------------------------------- categories

TEST(DbgCategories, SourceNames)
{
    // The low four bits do not count: 0x88 is named like 0x80, and 0xFFFFFFFF like 0xFFFFFFF0. A
    // code with two category bits, such as 0x30 = 0x10 | 0x20, has no name of its own and gives
    // "Other", as does a single bit without a name, such as 0x100.
    const struct { std::uint32_t Code; std::string_view Name; } Cases[] = {
        {0x88, "WebRequest"},       {0x30, "Other"},        {0x100, "Other"},      {0x20000000, "Other"},
        {0x0, "Other"},             {0x400, "Other"},       {0xFFFFFFF0, "<Tous>"}, {0xFFFFFFFF, "<Tous>"},
        {0x80000003, "Rules"},      {0x80000000, "Rules"},  {0x8000000F, "Rules"},  {0x1000, "Not used 1"},
        {0x2000, "Not used 2"},     {0x10, "Rule Triggers"}, {0x40000008, "Exceptions"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Code);
        EXPECT_EQ(DbgSourceName(C.Code), C.Name);
    }
}

TEST(DbgCategories, EventKinds)
{
    // The kind is held in bits 2 and 3: 0x8C gives (0x8C >> 2) & 3 = 3. The two bits below are
    // left out, so 0x83 gives 0.
    const struct { std::uint32_t Code; int Kind; } Cases[] = {
        {0x40000008, 2}, {0x80, 0}, {0x84, 1}, {0x8C, 3}, {0x83, 0}, {0xF, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Code);
        EXPECT_EQ(DbgEventKind(C.Code), C.Kind);
    }
}

TEST(DbgCategories, FilterListAppendsTheListedCategoriesInMenuOrder)
{
    const struct { std::string_view Name; std::uint32_t Bit; } Expected[] = {
        {"Rules", 0x80000000},     {"Rule Triggers", 0x10},  {"Instance", 0x800000},   {"RefInstance", 0x2000000},
        {"DataSet", 0x10000},      {"Get Field", 0x8000000}, {"Set Field", 0x10000000}, {"Nested DS", 0x4000000},
        {"Query", 0x20000},        {"Form", 0x40000},        {"Control", 0x80000},     {"Class Mng", 0x100000},
        {"Driver", 0x200000},      {"Script", 0x1000000},    {"Container", 0x400000},  {"Exceptions", 0x40000000},
        {"RefCount", 0x8000},      {"ClassInfo", 0x4000},    {"Profiler", 0x20},       {"Message", 0x40},
        {"WebRequest", 0x80},      {"Debugger", 0x200},      {"Action", 0x800},
    };
    TStringList List;
    List.Add("already there");
    FillDbgSourceNames(List);
    ASSERT_EQ(List.Count(), 24);
    EXPECT_EQ(List.Strings(0), "already there");
    for (int I = 1; I < List.Count(); ++I) {
        const auto& E = Expected[I - 1];
        SCOPED_TRACE(E.Name);
        EXPECT_EQ(List.Strings(I), E.Name);
        EXPECT_EQ(DbgSourceBits(List, I), E.Bit);
        EXPECT_EQ(DbgSourceName(E.Bit), E.Name);
    }
}

// ---------------------------------------------------------------- settings

TEST(DbgTraceConf, SettingsFromTheApplicationFolder)
{
    // Without a file the subject stays empty, while a file may still yield the default pattern. A
    // negative limit comes through as it is, since trimming gives it a meaning of its own.
    const struct { const char* Fixture; int MaxIddleMsg; std::string_view MailTo, MailSubject; } Cases[] = {
        {nullptr, 0, "", ""},
        {"traceconf-all-keys.ini", 25, "ops@example.org, dev@example.org", "Trace of %s"},
        {"traceconf-mail-only.ini", 0, "ops@example.org", "(Vexa) Messages %s"},
        {"traceconf-negative.ini", -1, "", "(Vexa) Messages %s"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Fixture ? C.Fixture : "no file");
        TAppFolderScope Folder;
        if (C.Fixture)
            Folder.UseTraceConf(C.Fixture);
        TdbgMsgManager Manager;
        EXPECT_EQ(Manager.MaxIddleMsg(), C.MaxIddleMsg);
        EXPECT_EQ(Manager.MailTo(), C.MailTo);
        EXPECT_EQ(Manager.MailSubject(), C.MailSubject);
    }
}

TEST(DbgTraceConf, NothingIsStoredWithoutListenerOrIdleLimit)
{
    TAppFolderScope Folder;
    // No settings file means a limit of 0. With no listener either, even a block start leaves
    // nothing behind.
    TdbgMsgManager Manager;
    LogAll(Manager, {{Plain, "a"}, {Start, "b"}, {End, "c"}});
    EXPECT_EQ(Manager.Count(), 0);
    EXPECT_EQ(Manager.First(), nullptr);
}

// ---------------------------------------------------------------- storing and trimming

TEST(DbgMsgManager, IdleLogsKeepTheirTailAndNeverDropAnOpenBlock)
{
    // Plain messages are kept up to the limit plus one: a limit of 3 leaves four out of five.
    // Trimming works from the oldest message and takes a closed block as a whole, so with a limit
    // of 1 A, E, P leaves P. It stops at an open block, even if the store then outgrows the limit.
    // A block chained to an open one stays as well, because the message that joins them links back
    // to it.
    const struct
    {
        const char* Name;
        int MaxIddleMsg;
        std::initializer_list<TLogged> Logged;
        TTexts Stored;
    } Cases[] = {
        {"five plain messages", 3,
         {{Plain, "1"}, {Plain, "2"}, {Plain, "3"}, {Plain, "4"}, {Plain, "5"}},
         {"2", "3", "4", "5"}},
        {"a closed block goes whole", 1, {{Start, "A"}, {End, "E"}, {Plain, "P"}}, {"P"}},
        {"an open block at the head stops trimming", 1,
         {{Start, "A"}, {Plain, "x"}, {Plain, "y"}, {Plain, "z"}},
         {"A", "x", "y", "z"}},
        {"the block closes and then goes", 1,
         {{Start, "A"}, {Plain, "x"}, {Plain, "y"}, {End, "E"}, {Plain, "P"}},
         {"P"}},
        {"negative: everything ahead of the oldest open block", -1,
         {{Plain, "p1"}, {Plain, "p2"}, {Start, "A"}, {Plain, "q"}, {Plain, "r"}},
         {"A", "q", "r"}},
        {"negative: no open block keeps the last one", -1, {{Plain, "p1"}, {Plain, "p2"}, {Plain, "p3"}}, {"p3"}},
        {"chained blocks stay while the second is open", 3,
         {{Start, "A"}, {Both, "M"}, {Plain, "p1"}, {Plain, "p2"}, {Plain, "p3"}, {Plain, "p4"}},
         {"A", "M", "p1", "p2", "p3", "p4"}},
        {"chained blocks go together once closed", 3,
         {{Start, "A"}, {Both, "M"}, {Plain, "Q"}, {End, "N"}, {Plain, "P"}},
         {"P"}},
        {"three chained blocks, the last open", 2,
         {{Start, "A"}, {Both, "M"}, {Both, "M2"}, {Plain, "p1"}, {Plain, "p2"}},
         {"A", "M", "M2", "p1", "p2"}},
        {"a profiler message is not stored", 3, {{0x20, "prof"}, {Plain, "x"}}, {"x"}},
        {"an end without a block is plain", 3, {{End, "lonely"}, {Plain, "x"}}, {"lonely", "x"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TAppFolderScope Folder;
        Folder.WriteTraceConf(C.MaxIddleMsg);
        TdbgMsgManager Manager;
        LogAll(Manager, C.Logged);
        EXPECT_EQ(StoredTexts(Manager), C.Stored);
        ExpectConsistentChain(Manager);
        // The previous message is right: the next one links behind the last.
        Manager.dbgMsg(nullptr, "Test", Plain, "after");
        ExpectConsistentChain(Manager);
        EXPECT_EQ(StoredTexts(Manager).back(), "after");
    }
}

TEST(DbgMsgManager, AKeptTailStoresIntoThePagesOfTheMessagesItDropped)
{
    // Nothing kept goes back while the test looks.
    TNodeArena::SetIdleDelay(3600 * 1000);
    // The delay is a static setting of the arena and outlives this test. The destructor puts it
    // back even when an ASSERT leaves the test early.
    struct TRestore
    {
        ~TRestore() { TNodeArena::SetIdleDelay(3000); }
    } Restore;
    TAppFolderScope Folder;
    Folder.WriteTraceConf(1000);
    TdbgMsgManager Manager;
    // Texts of every length a message may have: none, within a page's
    // share, and longer (on the heap).
    const std::string Long(5000, 'L');
    // The text repeats after 3 messages and the source after 7, so their pairings repeat after 21
    // and a reused page gets a mix of lengths.
    const std::string_view Texts[] = {"", "POST URL:http://localhost:8080/moniteur/trace?session=42", Long};
    long Logged = 0;
    const auto Log = [&](long Count) {
        // Logged runs on across the calls, so the number of a message alone tells its text and
        // source. The checks at the end rely on that.
        for (long I = 0; I < Count; ++I, ++Logged)
            Manager.dbgMsg(nullptr, Logged % 7 ? "HttpClient" : "", Plain, Texts[Logged % 3]);
    };
    // The limit of 1000 is already passed here, so the counts taken next include pages of dropped
    // messages. The 30000 messages after that should then live on reuse.
    Log(3000);
    const TNodeArena::TPageCounts Filled = TNodeArena::PageCounts();
    Log(30000);
    const TNodeArena::TPageCounts After = TNodeArena::PageCounts();
    EXPECT_EQ(Manager.Count(), 1001);
    // The page counts say something about these messages only if they are stored on pages at all.
    if (TNodeArena::OnPage(Manager.First())) {
        // At most the pages of a tail in use and those it just left.
        EXPECT_LE(After.InUse, Filled.InUse + 2);
#if !defined(NODE_ARENA_ASAN)
        // The pages the dropped messages left are taken again, not new ones.
        // Under AddressSanitizer every page goes back to the heap and each
        // next one is new: only the pages in use tell there.
        EXPECT_LE(After.Opened + After.Refilled, Filled.Opened + Filled.Refilled + 2);
#endif
    }
    std::vector<std::string> Expected;
    // The kept tail starts at 33000 - 1001 = 31999. As 31999 % 3 = 1 and 31999 % 7 = 2, its first
    // message has the URL text and the source "HttpClient".
    for (long I = Logged - 1001; I < Logged; ++I)
        Expected.emplace_back(Texts[I % 3]);
    EXPECT_EQ(StoredTexts(Manager), Expected);
    long I = Logged - 1001;
    for (TdbgItem* Item = Manager.First(); Item; Item = Item->Next(), ++I)
        ASSERT_EQ(Item->Source(), I % 7 ? "HttpClient" : "");
    ExpectConsistentChain(Manager);
}

TEST(DbgMsgManager, ClosedBlockThenPlainLeavesOneConsistentMessage)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(1);
    TdbgMsgManager Manager;
    LogAll(Manager, {{Start, "A"}, {End, "E"}, {Plain, "P"}});
    ASSERT_EQ(Manager.Count(), 1);
    TdbgItem* P = Manager.First();
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->Msg(), "P");
    EXPECT_EQ(P->Next(), nullptr);
    // P came after the end of the block, so it must not point to A or E, which are gone.
    EXPECT_EQ(P->Parent(), nullptr);
    EXPECT_EQ(P->StartOfThis(), nullptr);
}

TEST(DbgMsgManager, ChainedBlocksLeaveNoDanglingLinks)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(3);
    TdbgMsgManager Manager;
    LogAll(Manager, {{Start, "A"}, {Both, "M"}, {Plain, "Q"}});
    // Eight messages against a limit of 3: trimming is due, but M is open and holds back
    // everything from A on.
    for (int I = 0; I < 5; ++I)
        Manager.dbgMsg(nullptr, "Test", Plain, "p");
    // M still open: A, M and Q stay with every link readable.
    TdbgItem* M = FindStored(Manager, "M");
    ASSERT_NE(M, nullptr);
    ASSERT_NE(M->StartOfThis(), nullptr);
    EXPECT_EQ(M->StartOfThis()->Msg(), "A");
    // A message that closes a block returns the texts from the start of that block up to the
    // message before itself. M closes A with nothing in between, so only "A" is left.
    EXPECT_EQ(M->Text(), "A");
    EXPECT_EQ(FindStored(Manager, "Q")->Parent(), M);
    Manager.dbgMsg(nullptr, "Test", End, "N");
    // N closes M, not A, so the text begins at M and takes in Q and the five messages of the loop,
    // without N.
    EXPECT_EQ(FindStored(Manager, "N")->Text(), "M\r\nQ\r\np\r\np\r\np\r\np\r\np");
    Manager.dbgMsg(nullptr, "Test", Plain, "P");
    EXPECT_EQ(StoredTexts(Manager), TTexts{"P"});
    ExpectConsistentChain(Manager);
}

TEST(DbgMsgManager, NestedBlocksPairAndReportErrorsUpToTheirEnd)
{
    // A block looks for errors from its start up to the message before its end. An error on end1
    // therefore counts for A, whose range is A, B, end1, but not for B, whose range is B alone. In
    // the same way an error on end2, the end of A, counts for neither.
    const struct { const char* Name; std::uint32_t KindA, KindB, KindEnd1, KindEnd2; bool AHasError, BHasError; } Cases[] = {
        {"no error", 0, 0, 0, 0, false, false},
        {"error on A", ErrorKind, 0, 0, 0, true, false},
        {"error on B", 0, ErrorKind, 0, 0, true, true},
        {"error on the first end", 0, 0, ErrorKind, 0, true, false},
        {"the second end is not looked at", 0, 0, 0, ErrorKind, false, false},
        {"kind 3 is no error", 0, 0xC, 0, 0, false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TAppFolderScope Folder;
        Folder.WriteTraceConf(100);
        TdbgMsgManager Manager;
        LogAll(Manager, {{Start | C.KindA, "A"}, {Start | C.KindB, "B"}, {End | C.KindEnd1, "end1"},
                         {End | C.KindEnd2, "end2"}});
        TdbgItem* A = FindStored(Manager, "A");
        TdbgItem* B = FindStored(Manager, "B");
        ASSERT_TRUE(A && B);
        EXPECT_EQ(B->EndOfThis(), FindStored(Manager, "end1"));
        EXPECT_EQ(A->EndOfThis(), FindStored(Manager, "end2"));
        EXPECT_EQ(B->Parent(), A);
        EXPECT_EQ(A->HasError(), C.AHasError);
        EXPECT_EQ(B->HasError(), C.BHasError);
        EXPECT_FALSE(FindStored(Manager, "end1")->HasError());
        ExpectConsistentChain(Manager);
    }
}

TEST(DbgMsgManager, CollapsedBlocksAreSkippedAndEndsJoinTheirText)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(100);
    TdbgMsgManager Manager;
    // A holds x, the closed block B and y; P follows A, and the last block has no end. Blocks
    // start out collapsed.
    LogAll(Manager, {{Start, "A"}, {Plain, "x"}, {Start, "B"}, {End, "endB"}, {Plain, "y"}, {End, "endA"},
                     {Plain, "P"}, {Start, "open"}, {Plain, "z"}});
    TdbgItem* A = FindStored(Manager, "A");
    EXPECT_EQ(A->NextVisible()->Msg(), "P");
    A->SetExpanded(true);
    EXPECT_EQ(A->NextVisible()->Msg(), "x");
    // B is still collapsed although A is expanded: the state belongs to the single block. The step
    // goes past endB.
    EXPECT_EQ(FindStored(Manager, "B")->NextVisible()->Msg(), "y");
    // An open block has no end to skip to.
    EXPECT_EQ(FindStored(Manager, "open")->NextVisible()->Msg(), "z");
    // The end of an inner block is part of the outer text, while the closing message leaves itself
    // out. A plain message, as below, returns just its own text.
    EXPECT_EQ(FindStored(Manager, "endA")->Text(), "A\r\nx\r\nB\r\nendB\r\ny");
    EXPECT_EQ(FindStored(Manager, "y")->Text(), "y");
}

// ---------------------------------------------------------------- listeners

TEST(DbgMsgManager, ListenerSeesOnlyItsCategories)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    // The listener refers to the manager and so is declared after it and destroyed before it. Its
    // handler has to be unregistered by then, or the manager would keep an event bound to a dead
    // object.
    TListener Listener(Manager);
    // The low four bits are removed from the mask: 0x8F becomes 0x80. Kind and block bits play no
    // part in choosing a listener.
    TDbgHandler* Handler = Manager.RegisterListener(&Listener, 0x8F, TdbgMsgEvent(&Listener, &TListener::Notify));
    EXPECT_EQ(Handler->Sources, 0x80u);
    Manager.dbgMsg(nullptr, "HttpClient", 128, "request");
    Manager.dbgMsg(nullptr, "EListError", 0x40000008, "failure");
    Manager.dbgMsg(nullptr, "Profiler", 0x20, "profiled");
    EXPECT_EQ(Listener.Seen, TTexts{"request"});
    // Stored whatever the category while a listener is there, profiler too.
    EXPECT_EQ(StoredTexts(Manager), (TTexts{"request", "failure", "profiled"}));
    Manager.UnregisterListener(&Listener);
}

TEST(DbgMsgManager, RefusingAcceptEventStoresAndNotifiesNothing)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    TListener Watcher(Manager), Gate(Manager);
    // Watcher takes all categories and registers first, yet it hears nothing of the refused
    // message. Accept events must therefore be asked before any listener is told. The 0x40 message
    // lies outside the categories of Gate, so Gate is not asked about it.
    Manager.RegisterListener(&Watcher, 0xFFFFFFFF, TdbgMsgEvent(&Watcher, &TListener::Notify));
    TDbgHandler* GateHandler = Manager.RegisterListener(&Gate, 0x80, TdbgMsgEvent(&Gate, &TListener::Notify));
    GateHandler->AcceptEvent = TdbgMsgAcceptEvent(&Gate, &TListener::Accept);
    Gate.AcceptAll = false;
    Manager.dbgMsg(nullptr, "HttpClient", 128, "refused");
    Manager.dbgMsg(nullptr, "Other", 0x40, "not asked");
    EXPECT_EQ(Gate.Accepted, TTexts{"refused"});
    EXPECT_EQ(Watcher.Seen, TTexts{"not asked"});
    EXPECT_EQ(StoredTexts(Manager), TTexts{"not asked"});
    Manager.UnregisterListener(&Gate);
    Manager.UnregisterListener(&Watcher);
}

TEST(DbgMsgManager, UnregisteringTheOnlyListenerEmptiesTheStore)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(10);
    TdbgMsgManager Manager;
    TListener Listener(Manager);
    // One listener holds two handlers here. A single UnregisterListener must remove both, as the
    // store is emptied when no listener is left, even with an idle limit set.
    Manager.RegisterListener(&Listener, 0x80, TdbgMsgEvent(&Listener, &TListener::Notify));
    Manager.RegisterListener(&Listener, 0x40, TdbgMsgEvent(&Listener, &TListener::Notify));
    LogAll(Manager, {{Start, "A"}, {Plain, "x"}});
    Manager.UnregisterListener(nullptr);  // nobody's: nothing changes
    EXPECT_EQ(Manager.Count(), 2);
    Manager.UnregisterListener(&Listener);
    EXPECT_EQ(Manager.Count(), 0);
    EXPECT_EQ(Manager.First(), nullptr);
    // A fresh chain starts: the open block went with the store.
    Manager.dbgMsg(nullptr, "Test", Plain, "after");
    ASSERT_NE(Manager.First(), nullptr);
    EXPECT_EQ(Manager.First()->Parent(), nullptr);
    ExpectConsistentChain(Manager);
}

TEST(DbgMsgManager, RegisteringWithoutNotificationRaises)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    TListener Listener(Manager);
    EXPECT_THROW(Manager.RegisterListener(&Listener, 0x80, TdbgMsgEvent()), Exception);
}

TEST(DbgMsgManager, ExceptionsBecomeErrorMessages)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    TListener Listener(Manager);
    Manager.RegisterListener(&Listener, dbgExceptions, TdbgMsgEvent(&Listener, &TListener::Notify));
    IExceptionHandler& Handler = Manager;
    // The event is the exception category with the error kind, 0x40000000 | 0x8. The class name
    // becomes the source and the manager itself the sender.
    EXPECT_FALSE(Handler.HandleException(EListError("List index out of bounds (3)")));
    ASSERT_EQ(Manager.Count(), 1);
    TdbgItem* Msg = Manager.First();
    EXPECT_EQ(Msg->Source(), "EListError");
    EXPECT_EQ(Msg->Msg(), "List index out of bounds (3)");
    EXPECT_EQ(Msg->Event(), 0x40000008u);
    EXPECT_EQ(Msg->Sender(), &Manager);
    EXPECT_EQ(DbgSourceName(Msg->Event()), "Exceptions");
    EXPECT_EQ(Listener.Seen, TTexts{"List index out of bounds (3)"});
    Manager.UnregisterListener(&Listener);
}

TEST(DbgMsgManager, ListenerMayLogAgainOnItsThread)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    TListener Listener(Manager);
    Manager.RegisterListener(&Listener, 0x80, TdbgMsgEvent(&Listener, &TListener::Notify));
    // The nested dbgMsg runs while the manager is still notifying about "first", so the lock must
    // let its own thread in again. The nested message has to be linked behind the first.
    Listener.LogAgain = true;
    Manager.dbgMsg(nullptr, "Test", Plain, "first");
    EXPECT_EQ(StoredTexts(Manager), (TTexts{"first", "logged by the listener"}));
    EXPECT_EQ(Listener.Seen, (TTexts{"first", "logged by the listener"}));
    ExpectConsistentChain(Manager);
    Manager.UnregisterListener(&Listener);
}

TEST(DbgMsgManager, RaisingListenerReleasesTheLock)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    TListener Listener(Manager);
    TDbgHandler* Handler = Manager.RegisterListener(&Listener, 0x80, TdbgMsgEvent(&Listener, &TListener::Notify));
    Listener.RaiseOnNotify = true;
    // The message is stored before the listeners are told, so it stays although the exception
    // reaches the caller.
    EXPECT_THROW(Manager.dbgMsg(nullptr, "Test", Plain, "stored, then raised"), EListError);
    Listener.RaiseOnNotify = false;

    // An accept event that raises: the message is freed, not stored.
    Handler->AcceptEvent = TdbgMsgAcceptEvent(&Listener, &TListener::Accept);
    Listener.RaiseOnAccept = true;
    EXPECT_THROW(Manager.dbgMsg(nullptr, "Test", Plain, "never stored"), EListError);
    Listener.RaiseOnAccept = false;

    // A second thread is needed to show that the lock was released: the same thread could enter
    // again even if it were still held. In that case the join would not return. Both raise flags
    // are off by now, because an exception leaving a thread function ends the program.
    std::thread Other([&] { Manager.dbgMsg(nullptr, "Test", Plain, "from another thread"); });
    Other.join();
    EXPECT_EQ(StoredTexts(Manager), (TTexts{"stored, then raised", "from another thread"}));
    Manager.UnregisterListener(&Listener);
}

// ---------------------------------------------------------------- text and dump

TEST(DbgMsgManager, AsStringJoinsTimeCategorySourceAndTextByTabs)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(10);
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "HttpClient", 128, "GET URL:http://localhost/");
    TdbgItem* Msg = Manager.First();
    // The time is formatted when sTime is called, with the settings of that moment, so one message
    // gives "." and then ",". The settings are shared by the program; they are put back before the
    // results are checked.
    const TFormatSettings Saved = FormatSettings();
    FormatSettings() = EnglishUSFormatSettings();
    const std::string Time = Msg->sTime();
    FormatSettings() = FrenchFormatSettings();
    const std::string FrenchTime = Msg->sTime();
    FormatSettings() = Saved;
    EXPECT_TRUE(IsTime(Time, '.')) << Time;
    EXPECT_EQ(Msg->AsString(), Msg->sTime() + "\tWebRequest\tHttpClient\tGET URL:http://localhost/");
    EXPECT_TRUE(IsTime(FrenchTime, ',')) << FrenchTime;
}

TEST(DbgMsgManager, SaveToFileWritesUtf8LinesEndedByCrLf)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(10);
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "HttpClient", 128, "requête envoyée");
    // The start bit does not show in the line: the category is still "Script". Both times are read
    // from the messages, as they differ from run to run.
    Manager.dbgMsg(nullptr, "Script", 0x01000000 | dbgStart, "Ελληνικά");
    TdbgItem* First = Manager.First();
    TdbgItem* Second = First->Next();
    const std::string Expected = First->sTime() + "\tWebRequest\tHttpClient\trequête envoyée\r\n" +
                                 Second->sTime() + "\tScript\tScript\tΕλληνικά\r\n";
    const auto FileName = Folder.Path() / "dump.err";
    Manager.SaveToFile(FileName.string());
    EXPECT_EQ(ReadBytes(FileName), Expected);
}

TEST(DbgMsgManager, SaveToFileNamesTheDumpByTheLocalTime)
{
    TAppFolderScope Folder;
    Folder.WriteTraceConf(10);
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "HttpClient", 128, "one");
    const std::string Before = FormatDateTime("mmdd_hhnnss", Now()) + ".err";
    // An empty name makes the manager choose one and write into the application folder. The second
    // may change during the call, so the name may match the text formatted before or after it.
    Manager.SaveToFile("");
    const std::string After = FormatDateTime("mmdd_hhnnss", Now()) + ".err";
    std::vector<std::string> Dumps;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path()))
        if (Entry.path().extension() == ".err")
            Dumps.push_back(Entry.path().filename().string());
    ASSERT_EQ(Dumps.size(), 1u);
    EXPECT_TRUE(IsDumpName(Dumps[0])) << Dumps[0];
    EXPECT_TRUE(Dumps[0] == Before || Dumps[0] == After) << Dumps[0];
}

TEST(DbgMsgManager, SaveToFileRaisesWhenTheFileCannotBeMade)
{
    TAppFolderScope Folder;
    TdbgMsgManager Manager;
    // The parent folder is not created on demand, and the error is raised even with no message to
    // write.
    EXPECT_THROW(Manager.SaveToFile((Folder.Path() / "missing" / "dump.err").string()), Exception);
}

// ---------------------------------------------------------------- the unit

TEST(DbgMsgUnit, GlobalLogDoesNothingWithoutTheManager)
{
    // The test needs to start without a global manager; a message logged now is dropped, not held
    // back for later.
    ASSERT_EQ(GlbDbgMsgManager, nullptr);
    dbgMsg(nullptr, "HttpClient", 128, "lost");

    TAppFolderScope Folder;
    // The limit has to be in the file before the units start, since the global manager created
    // there has no listener and would otherwise store nothing.
    Folder.WriteTraceConf(5);
    const std::size_t Mark = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    dbgMsg(nullptr, "HttpClient", 128, "kept");
    EXPECT_EQ(StoredTexts(*GlbDbgMsgManager), TTexts{"kept"});
    // Takes down the units started since the mark while the folder still exists, and leaves later
    // tests without a global manager.
    StopUnits(Mark);
}
