/*
 * Checks the session list, the per-thread context and the user context by calling them and reading
 * back what changed. Adding a context to the global list also binds it to the calling thread, so
 * later calls such as CurrentUser or UnBindThread depend on which Add or bind ran last. Other
 * tests build a context on the stack, outside the list, and check its fallback values, roles,
 * flags and the documents it makes on first use. The hooks and the global list are process-wide,
 * and the recorders in this file are globals too, so AskedSessions and HookLog are emptied just
 * before the calls they measure.
 */
#include "uq7glb.h"

#include "settingstest.h"
#include "uq7glbtest.h"

#include "xmldocument.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool IsHexDigits(const std::string& S)
{
    return S.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// ---------------------------------------------------------------- thread binding

TEST_F(SessionTest, ANeverBoundThreadHasNoUserAndTheProcessFormats)
{
    // Lives outside the thread so that the values the hook writes there can be compared with the
    // process formats after the join.
    TFormatSettings Formats;
    std::thread([&] {
        EXPECT_EQ(CurrentThreadCtx(), nullptr);
        EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
        EXPECT_EQ(GlbUserContexts->CurrentSession(), 0u);
        EXPECT_EQ(GlbUserContexts->CurrentUserName(), "");
        // With no user to ask, design mode and script playing both read as true, while the
        // pointers are null, the session is 0 and the name is empty.
        EXPECT_TRUE(GlbUserContexts->DesignMode());
        EXPECT_TRUE(GlbUserContexts->PlayScript());
        EXPECT_EQ(GlbUserContexts->FindThreadContext(), nullptr);
        EXPECT_EQ(GlbLanguageSettingsHook(), nullptr);
        GlbFormatSettingsHook(Formats);
        // Asked again at the end because none of the reads above, nor the format hook, may create
        // a thread context as a side effect.
        EXPECT_EQ(CurrentThreadCtx(), nullptr);
    }).join();
    EXPECT_EQ(Formats.DecimalSeparator, FormatSettings().DecimalSeparator);
    EXPECT_EQ(Formats.ShortDateFormat, FormatSettings().ShortDateFormat);
    EXPECT_EQ(Formats.LongTimeFormat, FormatSettings().LongTimeFormat);
}

TEST_F(SessionTest, BindingAnUnknownSessionLeavesAThreadContextWithoutUser)
{
    // The lookup fails and returns null, yet the thread still gets its own context, just without a
    // user. That context stays until FreeThreadContext removes it.
    EXPECT_EQ(GlbUserContexts->BindThread(42), nullptr);
    ASSERT_NE(CurrentThreadCtx(), nullptr);
    EXPECT_EQ(CurrentThreadCtx()->UserContext(), nullptr);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
    EXPECT_TRUE(GlbUserContexts->DesignMode());
    GlbUserContexts->FreeThreadContext();
    EXPECT_EQ(CurrentThreadCtx(), nullptr);
}

TEST_F(SessionTest, BindThreadContextMovesTheBindingCount)
{
    // Add binds as well as creates, so A starts with a count of 1. Adding B moves this thread's
    // single binding, which takes A to 0 and B to 1.
    TGlbUserContext* A = GlbUserContexts->Add(1);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), A);
    EXPECT_EQ(A->BindCount(), 1);
    TGlbUserContext* B = GlbUserContexts->Add(2);
    EXPECT_EQ(A->BindCount(), 0);
    EXPECT_EQ(B->BindCount(), 1);
    // BindThreadContext returns the context that was bound before, here B, and not the one it has
    // just bound.
    EXPECT_EQ(GlbUserContexts->BindThreadContext(A), B);
    EXPECT_EQ(A->BindCount(), 1);
    EXPECT_EQ(B->BindCount(), 0);
    EXPECT_EQ(A->ThreadID(), CurrentThreadId());
    // BindThread returns the context it found for the session. A was bound until now, so getting B
    // back shows that its result differs in meaning from that of BindThreadContext.
    EXPECT_EQ(GlbUserContexts->BindThread(2), B);
    EXPECT_EQ(GlbUserContexts->CurrentSession(), 2u);
    // Passing false only drops the binding. Both contexts stay in the list, so the count is still
    // 2.
    GlbUserContexts->UnBindThread(false);
    EXPECT_EQ(B->BindCount(), 0);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
    EXPECT_EQ(GlbUserContexts->Count(), 2);
}

TEST_F(SessionTest, UnbindingWithFreeFreesTheBoundContext)
{
    GlbUserContexts->Add(1);
    TGlbUserContext* B = GlbUserContexts->Add(2);
    GlbUserContexts->UnBindThread(true);
    EXPECT_EQ(GlbUserContexts->Count(), 1);
    EXPECT_EQ(GlbUserContexts->FindSessionContext(2), nullptr);
    // B has been freed here, so its pointer is only compared as an address. The remaining item is
    // session 1.
    EXPECT_NE(B, GlbUserContexts->getItem(0));
    ASSERT_NE(CurrentThreadCtx(), nullptr);
    EXPECT_EQ(CurrentThreadCtx()->UserContext(), nullptr);
}

TEST_F(SessionTest, FreeingTheBoundContextUnbindsTheCallingThread)
{
    TGlbUserContext* A = GlbUserContexts->Add(1);
    // The list must clear the thread's pointer to A while freeing it. Otherwise the next bind
    // would lower the binding count of a destroyed object.
    GlbUserContexts->FreeContext(A);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
    // Rebinding must not touch the freed context (ASan would report it).
    GlbUserContexts->BindThread(1);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
}

// A context class that counts its instances and the database questions.
int LiveContexts = 0;
std::vector<std::uint32_t> AskedSessions;

// Make has the shape SetUserContextClass expects, so a list can build this class without knowing
// it. The constructor and destructor keep LiveContexts equal to the number of instances that
// exist, which makes a leaked or early freed context visible.
class TCountedContext : public TGlbUserContext
{
public:
    explicit TCountedContext(std::uint32_t Id) : TGlbUserContext(Id) { ++LiveContexts; }
    ~TCountedContext() override { --LiveContexts; }
    static TGlbUserContext* Make(std::uint32_t Id) { return new TCountedContext(Id); }
    // Answering false keeps the search going, so AskedSessions records each session the list was
    // willing to ask, in order.
    bool IsSessionForDatabase(TObject*) override
    {
        AskedSessions.push_back(SessionID());
        return false;
    }
};

TEST_F(SessionTest, ClearKeepsSessionZeroAndDestroyingTheListFreesAll)
{
    {
        TUserContextList List;
        List.SetUserContextClass(&TCountedContext::Make);
        // Session 0 is added twice on purpose: a repeated id gives a second context and does not
        // replace the first. Of the four contexts Clear frees 3 and 9 and leaves both zeros.
        List.Add(0);
        List.Add(3);
        List.Add(0);
        List.Add(9);
        EXPECT_EQ(LiveContexts, 4);
        List.Clear();
        EXPECT_EQ(LiveContexts, 2);
        ASSERT_EQ(List.Count(), 2);
        EXPECT_EQ(List.getItem(0)->SessionID(), 0u);
        EXPECT_EQ(List.getItem(1)->SessionID(), 0u);
        // Clear must also leave this thread unbound, since a binding to a freed context would
        // dangle.
        EXPECT_EQ(GlbUserContexts->CurrentUser(), nullptr);
    }
    // The inner scope has ended, so the list's destructor has run and freed the two session 0
    // contexts that Clear had kept.
    EXPECT_EQ(LiveContexts, 0);
}

TEST_F(SessionTest, OnlyTheLeadingDesktopSessionsAreAskedForADatabase)
{
    // The class has to be set before the first Add, because it decides what each later Add
    // creates.
    GlbUserContexts->SetUserContextClass(&TCountedContext::Make);
    for (const std::uint32_t Id : {0u, 1u, 5u, 2u})
        GlbUserContexts->Add(Id);
    // Drops whatever was recorded while adding, so that only the search below is measured.
    AskedSessions.clear();
    EXPECT_EQ(GlbUserContexts->FindDesktopSessionForDatabase(nullptr), nullptr);
    // The list holds 0, 1, 5, 2. Sessions 0 and 1 are asked in list order, while neither 5 nor the
    // 2 behind it is.
    EXPECT_EQ(AskedSessions, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_FALSE(GlbUserContexts->BindThreadForDatabase(nullptr));
}

TEST_F(SessionTest, AddCopiesTheSessionToCloneWhenItExists)
{
    TGlbUserContext* Three = GlbUserContexts->Add(3);
    Three->SetGlbUser("USR1");
    Three->SetGlbGroup("GRP1");
    Three->SetGlbUserName("jdupont");
    Three->SetGlbUserPwd("secret");
    Three->SetSmtpPassword("smtp-secret");
    Three->SetProxyServer("proxy.example.org");
    Three->SetGlbVssPassWord("vss-secret");
    Three->SetSessionType(ctDesktop);
    Three->SetConnected(true);
    Three->AddRole(0x41010000);
    // Reading UserDatas makes the document for session 3 now, so the clone is taken from a context
    // that already owns one.
    Three->UserDatas();
    Three->SetGlbScreenWidth(1920);
    Three->SetGlbVirtualQueues(0, "q");

    // The second argument is the session to copy from. The new context, not the source, ends up
    // bound to the thread.
    TGlbUserContext* Seven = GlbUserContexts->Add(7, 3);
    EXPECT_EQ(GlbUserContexts->CurrentUser(), Seven);
    EXPECT_EQ(Seven->SessionID(), 7u);
    EXPECT_NE(Seven->GlbUniqueID(), Three->GlbUniqueID());
    EXPECT_EQ(Seven->GlbUser(), "USR1");
    EXPECT_EQ(Seven->GlbGroup(), "GRP1");
    EXPECT_EQ(Seven->GlbUserName(), "jdupont");
    EXPECT_EQ(Seven->SessionType(), ctDesktop);
    EXPECT_TRUE(Seven->Connected());
    EXPECT_EQ(Seven->SmtpPassword(), "smtp-secret");
    EXPECT_EQ(Seven->GlbVssPassWord(), "vss-secret");
    EXPECT_EQ(Seven->ProxyServer(), "proxy.example.org");
    // The user password is left out of the copy although the SMTP and VSS passwords are taken
    // over. Roles, screen width and virtual queues also start empty.
    EXPECT_EQ(Seven->GlbUserPwd(), "");
    EXPECT_FALSE(Seven->IsAdministrator());
    EXPECT_EQ(Seven->GlbScreenWidth(), 0);
    EXPECT_EQ(Seven->GlbVirtualQueues(0), "");
    // Settings and documents are separate objects for each context, so changing or freeing those
    // of one session cannot affect the other.
    EXPECT_NE(Seven->LocalSettings(), Three->LocalSettings());
    EXPECT_FALSE(Seven->HasUserPrefs());
    EXPECT_NE(Seven->UserDatas(), Three->UserDatas());

    // No session 99 exists, so the copy is skipped and the result is an ordinary new context: no
    // user, design mode on, not connected.
    TGlbUserContext* Eight = GlbUserContexts->Add(8, 99);
    EXPECT_EQ(Eight->GlbUser(), "");
    EXPECT_TRUE(Eight->GlbDesignMode());
    EXPECT_FALSE(Eight->Connected());
}

TEST_F(SessionTest, ScanStopsAtTheFirstTrueAnswer)
{
    for (const std::uint32_t Id : {4u, 5u, 6u})
        GlbUserContexts->Add(Id);
    // A local struct is enough because the callback only needs an object and a method with this
    // signature.
    struct TScanner
    {
        std::vector<std::uint32_t> Seen;
        bool Visit(TObject*, TObject* Item)
        {
            Seen.push_back(static_cast<TGlbUserContext*>(Item)->SessionID());
            // True ends the scan. The list is walked from its end, so 6 gives false, 5 gives true
            // as the second item, and 4 is not visited.
            return Seen.size() == 2;
        }
    } Scanner;
    GlbUserContexts->Scan(nullptr, TCallBackPoolScan(&Scanner, &TScanner::Visit));
    EXPECT_EQ(Scanner.Seen, (std::vector<std::uint32_t>{6, 5}));
}

// Add returns an empty string while the key stays the same. When the key changes it returns the
// lines collected so far, each ended by CR LF, and starts over with the new line. The last block
// therefore comes out only through Flush, which empties the lines but keeps the key.
TEST(StringBuilder, ANewKeyHandsBackTheLinesOfTheOldOne)
{
    TStringBuilder Builder;
    EXPECT_EQ(Builder.Add("k1", "a"), "");
    EXPECT_EQ(Builder.Add("k1", "b"), "");
    EXPECT_EQ(Builder.Add("k2", "c"), "a\r\nb\r\n");
    EXPECT_EQ(Builder.Key(), "k2");
    EXPECT_EQ(Builder.Flush(), "c\r\n");
    EXPECT_EQ(Builder.Key(), "k2");
    EXPECT_EQ(Builder.Flush(), "");
}

// Targets for the callbacks. The bodies are empty because the tests only compare which object and
// method an event points to. Query and Other share a signature so that two different input query
// events can be told apart.
struct THandlers
{
    void Show(TObject*, const std::string&, TRuleMsgType) {}
    void Query(const std::string&, const std::string&, const std::string&, std::string&) {}
    void Other(const std::string&, const std::string&, const std::string&, std::string&) {}
};

TEST_F(SessionTest, CloneCopiesTheCallbacksButTheInputQuery)
{
    THandlers H;
    TGlbUserContext* User = GlbUserContexts->Add(1);
    // These thread contexts are built by hand with ids 1 and 2 and do not replace the one that
    // belongs to the running thread.
    TThreadCtx Source(1, nullptr);
    Source.fOnShowMessage = TShowMessageEvent(&H, &THandlers::Show);
    Source.fOnInputQueryEvent = TInputQueryEvent(&H, &THandlers::Query);
    Source.SetUserContext(User);
    Source.RunTimeStack()->Add(&H);
    Source.TransactionContext = User;

    TThreadCtx Target(2, nullptr);
    Target.fOnInputQueryEvent = TInputQueryEvent(&H, &THandlers::Other);
    Target.Clone(&Source);
    EXPECT_EQ(Target.fOnShowMessage, Source.fOnShowMessage);
    // The target keeps its own input query handler, and its own thread id below, while the other
    // callback, the user, the stack items and the transaction context come from the source.
    EXPECT_EQ(Target.fOnInputQueryEvent, TInputQueryEvent(&H, &THandlers::Other));
    EXPECT_EQ(Target.UserContext(), User);
    // One binding from Add on the running thread, one from Source.SetUserContext and one from
    // Clone make 3.
    EXPECT_EQ(User->BindCount(), 3);
    EXPECT_EQ(Target.TransactionContext, User);
    ASSERT_EQ(Target.RunTimeStack()->Count(), 1);
    EXPECT_EQ(Target.RunTimeStack()->Items(0), &H);
    EXPECT_EQ(Target.ThreadID(), 2u);

    // Clear gives back the user binding and the transaction context but leaves the callbacks in
    // place. After both calls only the running thread's binding remains, hence 1.
    Target.Clear();
    Source.Clear();
    EXPECT_EQ(User->BindCount(), 1);
    EXPECT_EQ(Target.fOnShowMessage, Source.fOnShowMessage);
    EXPECT_EQ(Target.TransactionContext, nullptr);
}

TEST_F(SessionTest, CallbacksBelongToTheCallingThread)
{
    THandlers H;
    TGlbUserContext* User = GlbUserContexts->Add(1);
    // The setter is called on the user but stores the handler in the calling thread's context, so
    // two threads bound to one user do not share handlers.
    User->SetOnShowMessage(TShowMessageEvent(&H, &THandlers::Show));
    EXPECT_EQ(CurrentThreadCtx()->fOnShowMessage, TShowMessageEvent(&H, &THandlers::Show));
    EXPECT_NE(User->RuntimeStack(), nullptr);
    std::thread([&] {
        EXPECT_FALSE(User->OnShowMessage());
        // This thread has no context to hold the handler, so the call does nothing. It must not
        // create a context either, as the last check in the thread shows.
        User->SetOnShowMessage(TShowMessageEvent(&H, &THandlers::Show));
        EXPECT_FALSE(User->OnShowMessage());
        EXPECT_EQ(User->RuntimeStack(), nullptr);
        EXPECT_EQ(CurrentThreadCtx(), nullptr);
    }).join();
}

TEST(ExecuteStat, CountsHitsAndTime)
{
    TExecuteStat Stat;
    Stat.Initialize();
    EXPECT_EQ(Stat.AddHit(), 1);
    EXPECT_EQ(Stat.AddHit(), 2);
    // More than 32 bits can hold, so the sum proves that the time is kept in 64 bits. A 32-bit
    // total would wrap to 705032711.
    Stat.AddTime(5000000000LL);
    Stat.AddTime(7);
    EXPECT_EQ(Stat.fTime.load(), 5000000007LL);
    Stat.Clear();
    EXPECT_EQ(Stat.fHit.load(), 0);
    EXPECT_EQ(Stat.fTime.load(), 0);
}

// ---------------------------------------------------------------- the context

TEST_F(SessionTest, ANewContext)
{
    TGlbUserContext Context(5);
    Context.SetGlbUser("USR1");
    EXPECT_TRUE(Context.GlbDesignMode());
    EXPECT_FALSE(Context.Connected());
    EXPECT_FALSE(Context.GlbPlayScript());
    EXPECT_EQ(Context.GlbAuthDirName(), "enterprise");
    // Until a group is set the entity falls back to the user, and the group list falls back to the
    // single group until it is given explicitly.
    EXPECT_EQ(Context.GlbEntity(), "USR1");
    Context.SetGlbGroup("GRP1");
    EXPECT_EQ(Context.GlbEntity(), "GRP1");
    EXPECT_EQ(Context.GlbGroupOIDs(), "GRP1");
    Context.SetGlbGroupOIDs("GRP1;GRP2");
    EXPECT_EQ(Context.GlbGroupOIDs(), "GRP1;GRP2");
    // The text lists the names of the flags that are set, separated by spaces.
    EXPECT_EQ(Context.GlbLoginInfos(), "ucsDesignMode");
    Context.SetConnected(true);
    Context.SetGlbIsMobile(true);
    EXPECT_EQ(Context.GlbLoginInfos(), "ucsDesignMode ucsConnected ucsIsMobile");
    EXPECT_EQ(Context.GlbUniqueID().size(), 28u);
    EXPECT_TRUE(IsHexDigits(Context.GlbUniqueID()));
    // Same session id as the first context, so the different unique ids cannot come from the
    // session number.
    TGlbUserContext Other(5);
    EXPECT_NE(Context.GlbUniqueID(), Other.GlbUniqueID());
    EXPECT_TRUE(Context.isInUse());
    // The highest 32-bit session id marks a context that is not in use.
    EXPECT_FALSE(TGlbUserContext(0xFFFFFFFFu).isInUse());
    EXPECT_FALSE(Context.HasUserPrefs());
}

TEST(GuidStrings, FullAndCompactForms)
{
    const std::string Full = NewGuidString(false);
    // 32 hex digits, 4 hyphens and 2 braces make 38. With the brace at index 0 the groups of 8, 4,
    // 4, 4 and 12 digits put the hyphens at 9, 14, 19 and 24.
    ASSERT_EQ(Full.size(), 38u);
    EXPECT_EQ(Full.front(), '{');
    EXPECT_EQ(Full.back(), '}');
    for (const std::size_t Hyphen : {9u, 14u, 19u, 24u})
        EXPECT_EQ(Full[Hyphen], '-');
    const std::string Compact = NewGuidString(true);
    EXPECT_EQ(Compact.size(), 28u);
    EXPECT_TRUE(IsHexDigits(Compact));
    // Braces and hyphens go first, leaving 32 digits, and then the last four, E1F0, are cut to
    // reach 28.
    EXPECT_EQ(CompactGuidString("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"), "0F1E2D3C4B5A69788796A5B4C3D2");
}

TEST_F(SessionTest, ChangingTheLanguageReplacesTheSettings)
{
    TGlbUserContext Context(1);
    Context.SetGlbUserLanguage("FRA");
    TLanguageSettings* French = Context.LocalSettings();
    EXPECT_EQ(French->LCID, 1036);
    EXPECT_EQ(French->lsFormatSettings.DecimalSeparator, U',');
    // Setting the language it already has must keep the same object, so pointers obtained earlier
    // stay valid.
    Context.SetGlbUserLanguage("FRA");
    EXPECT_EQ(Context.LocalSettings(), French);
    Context.SetGlbUserLanguage("ENU");
    TLanguageSettings* English = Context.LocalSettings();
    // Only the old address is compared. French is not read through once the language has changed.
    EXPECT_NE(English, French);
    EXPECT_EQ(English->LCID, 1033);
    EXPECT_EQ(English->lsFormatSettings.DecimalSeparator, U'.');
    EXPECT_EQ(Context.GlbUserLanguageLCID(), 1033);
    // Language name and LCID are two views of one setting: writing 1036 makes the name FRA.
    Context.SetGlbUserLanguageLCID(1036);
    EXPECT_EQ(Context.GlbUserLanguage(), "FRA");
    // A context without a language takes the system's formats.
    TGlbUserContext Plain(2);
    // The actual character depends on the machine, so the test only asks that the formats were
    // filled in.
    EXPECT_NE(Plain.LocalSettings()->lsFormatSettings.DecimalSeparator, U'\0');
}

TEST_F(SessionTest, RolesAndRestrictions)
{
    TGlbUserContext Context(1);
    EXPECT_FALSE(Context.IsRestricted());
    EXPECT_FALSE(Context.IsAdministrator());
    Context.AddRole(0x41010000);
    EXPECT_TRUE(Context.IsAdministrator());
    EXPECT_FALSE(Context.IsDeveloper());
    Context.AddRole(-1);
    // Roles are compared at full pointer width. The stored -1 is sign-extended, so it differs from
    // 0xFFFFFFFF, which is 4294967295 in 64 bits.
    EXPECT_TRUE(Context.HasInRoles(static_cast<std::intptr_t>(-1)));
    EXPECT_FALSE(Context.HasInRoles(0xFFFFFFFF));
    EXPECT_FALSE(Context.IsRestricted());
    Context.ClearRoles();
    EXPECT_FALSE(Context.IsAdministrator());
}

class TDeniedDocuments : public TGlbUserContext
{
public:
    TDeniedDocuments() : TGlbUserContext(1) {}
    // Holding this one right takes access away. Documents become denied, which alone makes the
    // context restricted, while personal data stays allowed. The test relies on those checks
    // calling the virtual HasInRoles.
    bool HasInRoles(std::intptr_t iRights) override { return iRights == 0xC00020000; }
};

TEST_F(SessionTest, ADescendantCanDenyDocuments)
{
    TDeniedDocuments Context;
    EXPECT_FALSE(Context.IsAllowedOnDocuments());
    EXPECT_TRUE(Context.IsAllowedOnPersonalData());
    EXPECT_TRUE(Context.IsRestricted());
}

TEST_F(SessionTest, NotificationDataIsSwappedWithItsReferences)
{
    TGlbUserContext Context(1);
    auto* A = new TUserNotificationData;
    auto* B = new TUserNotificationData;
    EXPECT_EQ(A->RefCount(), 1);
    // The call stores its argument with a reference of its own and hands back what was stored
    // before, so the first call returns null and A goes from 1 to 2.
    EXPECT_EQ(Context.GetNotificationData(A), nullptr);
    EXPECT_EQ(A->RefCount(), 2);
    {
        TIntfPtr<TUserNotificationData> Previous = Context.GetNotificationData(B);
        EXPECT_EQ(Previous.Get(), A);
        // The test holds one reference and Previous the other, since the context has passed its
        // own on. B now has the test's and the context's.
        EXPECT_EQ(A->RefCount(), 2);
        EXPECT_EQ(B->RefCount(), 2);
    }
    EXPECT_EQ(A->RefCount(), 1);
    // Gives back the reference that came with new, which is the last one, so A must not be used
    // afterwards.
    A->_Release();
    Context.ClearNotificationData();
    EXPECT_EQ(B->RefCount(), 1);
    B->_Release();
}

TEST(SessionTypes, NamesAndParsing)
{
    // A value outside the named modes does not fail but gets the transaction text.
    EXPECT_EQ(TGlbUserContext::ReportingModeToString(static_cast<TUserReportingMode>(7)), "Devise de transaction");
    EXPECT_EQ(TGlbUserContext::ReportingModeToString(urmAccountKeeping), "Devise de tenue de compte");
    EXPECT_EQ(TGlbUserContext::ReportingModeToString(urmReporting), "Devise de reporting");
    EXPECT_EQ(SessionTypeToString(ctNotSet), "NotSet");
    EXPECT_EQ(SessionTypeToString(ctSDATA), "SDATA");

    // The second row is the important one: a known name that is not in the allowed set gives the
    // default, just like an unknown name.
    const struct { std::string_view Text; TSessionTypes Allowed; TSessionType Expected; } Cases[] = {
        {"desktop", {ctDesktop, ctWebTop}, ctDesktop},
        {"desktop", {ctWebTop}, ctNotSet},
        {"FTP", {ctFTP}, ctFTP},
        {"nothing", {ctDesktop}, ctNotSet},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StringToSessionType(C.Text, C.Allowed, ctNotSet), C.Expected);
    }
    EXPECT_EQ(StringToSessionType("webtop"), ctWebTop);
    // Caught by hand because both the class name and the message are checked. FAIL covers the case
    // where nothing is thrown.
    try {
        StringToSessionType("Phone");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Phone is not a valid value");
    }
    for (const TSessionType T : {ctDesktop, ctWebTop, ctOutlook, ctExcel, ctMobile})
        EXPECT_TRUE(MustLogConnection(T));
    for (const TSessionType T : {ctNotSet, ctService, ctTask, ctDashboard, ctSOAP, ctSDATA, ctFTP})
        EXPECT_FALSE(MustLogConnection(T));
}

TEST_F(SessionTest, FlagIndexesAboveFifteenReadFalseAndWriteNothing)
{
    TGlbUserContext Context(1);
    const auto Before = Context.States();
    // Valid indexes run from 0 to 15. Writes beyond them are ignored, which comparing the whole
    // set with its earlier copy confirms, and 15 shows that the last valid flag still works.
    Context.SetByIndex(16, true);
    Context.SetByIndex(40, true);
    EXPECT_FALSE(Context.GetByIndex(16));
    EXPECT_TRUE(Context.States() == Before);
    Context.SetByIndex(15, true);
    EXPECT_TRUE(Context.GetByIndex(15));
}

TEST_F(SessionTest, VirtualQueuesGrowWithEmptyLines)
{
    TGlbUserContext Context(1);
    EXPECT_EQ(Context.GlbVirtualQueues(0), "");
    Context.SetGlbVirtualQueues(2, "q2");
    ASSERT_NE(Context.VirtualQueues(), nullptr);
    EXPECT_EQ(Items(*Context.VirtualQueues()), (std::vector<std::string>{"", "", "q2"}));
    EXPECT_EQ(Context.GlbVirtualQueues(2), "q2");
    EXPECT_EQ(Context.GlbVirtualQueues(5), "");
}

struct THookLog
{
    int Loads = 0;
    int Saves = 0;
    std::string AppSoc, User;
    TxmlDocument* Document = nullptr;
};
// Global because the hooks are plain functions and cannot carry a pointer to the test's own data.
THookLog HookLog;

void LoadUserDatas(const std::string& AppSoc, const std::string& User, TxmlDocument* Document)
{
    ++HookLog.Loads;
    HookLog.AppSoc = AppSoc;
    HookLog.User = User;
    HookLog.Document = Document;
}

void SaveUserDatas(const std::string&, const std::string&, TxmlDocument* Document)
{
    ++HookLog.Saves;
    HookLog.Document = Document;
}

TEST_F(SessionTest, UserDatasAreMadeOnceAndSavedWhenDisconnecting)
{
    HookLog = {};
    GlbLoadUserDatasHook = &LoadUserDatas;
    GlbSaveUserDatasHook = &SaveUserDatas;
    TGlbUserContext Context(1);
    Context.SetGlbAppSoc("APS1");
    Context.SetGlbUser("USR1");
    // The first read creates the document and passes it to the load hook along with the company
    // and user, so both must be set before. Later reads return the same object without loading
    // again.
    TxmlDocument* Document = Context.UserDatas();
    ASSERT_NE(Document, nullptr);
    EXPECT_EQ(Document->Encoding(), "utf-8");
    EXPECT_EQ(Context.UserDatas(), Document);
    EXPECT_EQ(HookLog.Loads, 1);
    EXPECT_EQ(HookLog.AppSoc, "APS1");
    EXPECT_EQ(HookLog.User, "USR1");
    EXPECT_EQ(HookLog.Document, Document);

    Context.SetConnected(true);
    Context.UserPrefs();
    EXPECT_TRUE(Context.HasUserPrefs());
    // Going from connected to disconnected saves the document and drops it together with the
    // preferences. The next read therefore makes a new one, which raises the load count to 2.
    Context.SetConnected(false);
    EXPECT_EQ(HookLog.Saves, 1);
    EXPECT_EQ(HookLog.Document, Document);
    EXPECT_FALSE(Context.HasUserPrefs());
    EXPECT_NE(Context.UserDatas(), nullptr);
    EXPECT_EQ(HookLog.Loads, 2);
}

TEST_F(SessionTest, WithoutProviderThereIsNoPortal)
{
    TGlbUserContext Context(1);
    EXPECT_EQ(Context.UserPortal(), nullptr);
}

TEST_F(SessionTest, TheReportingModeIsKeptInThePreferences)
{
    TGlbUserContext Context(1);
    Context.SetGlbUser("USR1");
    EXPECT_EQ(Context.GlbReportingMode(), urmAccountKeeping);
    // The mode is stored as the name of the enumerator, not as a number.
    Context.SetGlbReportingMode(urmReporting);
    EXPECT_EQ(Context.GlbReportingMode(), urmReporting);
    EXPECT_EQ(Context.UserPrefs()->GetString("\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Reporting\\", "ReportingMode", ""),
              "urmReporting");
    // The short path reaches the same key as the full one above: this write replaces the stored
    // value, and the mode falls back to account keeping because the name is unknown.
    Context.UserPrefs()->SetString("Preferences\\Reporting", "ReportingMode", "urmUnknown");
    EXPECT_EQ(Context.GlbReportingMode(), urmAccountKeeping);
}

} // namespace
