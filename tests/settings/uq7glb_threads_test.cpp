/*
 * Runs the session list, the format hook, translation and the documents made on first use from
 * several threads at once. Workers bind to a context of the global list, work through that binding
 * and unbind before they end, except where the test is about ending while bound. Latches hold
 * threads back until their whole group is ready, so that the calls overlap. Results are mostly
 * checked after the joins, which is why plain variables can carry them back to the test thread.
 */
#include "uq7glb.h"

#include "settingstest.h"
#include "uq7glbtest.h"

#include "xmldocument.h"

#include "datetime.h"
#include "format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a bound thread formats through the hook.
struct TFormatted
{
    std::string Number, Date;
};

// The hook fills the settings from whatever the calling thread is bound to. The number shows the
// decimal separator, and 9 March shows the order of day and month, as both are valid in either
// position.
TFormatted FormatThroughHook()
{
    TFormatSettings Settings;
    GlbFormatSettingsHook(Settings);
    return {FloatToStr(1.5, Settings), DateToStr(EncodeDate(2024, 3, 9), Settings)};
}

TEST_F(SessionTest, EachBoundThreadFormatsWithItsUsersLocale)
{
    TGlbUserContext* English = GlbUserContexts->Add(11);
    English->SetGlbUserLanguage("ENU");
    TGlbUserContext* French = GlbUserContexts->Add(12);
    French->SetGlbUserLanguage("FRA");
    // Adding the contexts left this thread bound to the French one. Without this call its count
    // would end at 1 and not 0.
    GlbUserContexts->UnBindThread(false);

    TFormatted InEnglish, InFrench, Unbound;
    std::latch Start(3);
    std::thread A([&] {
        // This thread binds by pointer and the next one by session id, so both ways are covered.
        // The third does not bind at all and must get the process formats.
        GlbUserContexts->BindThreadContext(English);
        Start.arrive_and_wait();
        for (int I = 0; I < 200; ++I)
            InEnglish = FormatThroughHook();
        // Needed for the zero counts below, because a thread that ends while bound leaves its
        // count behind.
        GlbUserContexts->UnBindThread(false);
    });
    std::thread B([&] {
        GlbUserContexts->BindThread(12);
        Start.arrive_and_wait();
        for (int I = 0; I < 200; ++I)
            InFrench = FormatThroughHook();
        GlbUserContexts->UnBindThread(false);
    });
    std::thread C([&] {
        Start.arrive_and_wait();
        for (int I = 0; I < 200; ++I)
            Unbound = FormatThroughHook();
    });
    A.join();
    B.join();
    C.join();
    EXPECT_EQ(InEnglish.Number, "1.5");
    EXPECT_EQ(InEnglish.Date, "3/9/2024");
    EXPECT_EQ(InFrench.Number, "1,5");
    EXPECT_EQ(InFrench.Date, "09/03/2024");
    EXPECT_EQ(Unbound.Number, FloatToStr(1.5, FormatSettings()));
    EXPECT_EQ(Unbound.Date, DateToStr(EncodeDate(2024, 3, 9), FormatSettings()));
    EXPECT_EQ(English->BindCount(), 0);
    EXPECT_EQ(French->BindCount(), 0);
}

class TLoader
{
public:
    bool Load(TTranslateDics* Dics, bool Created, void*)
    {
        // Only a newly created set of dictionaries needs its source file; one that already exists
        // keeps the file it has.
        if (Created)
            Dics->SetFileName(dic_Source, std::string(TEST_DATA_DIR) + "/english.DUT");
        return true;
    }
};

TEST_F(SessionTest, TranslationFollowsTheBoundUsersLanguage)
{
    TGlbUserContext* English = GlbUserContexts->Add(21);
    English->SetGlbUserLanguage("ENU");
    TLoader Loader;
    // 1033 is the LCID of ENU, the language of the user that Add has just bound to this thread. A
    // thread without a user gets the text back untranslated.
    GlbTranslateDictionaries->ActivateLanguage(1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    EXPECT_EQ(TranslateString("Bonjour"), "Hello");
    std::string Unbound;
    std::thread([&] { Unbound = TranslateString("Bonjour"); }).join();
    EXPECT_EQ(Unbound, "Bonjour");
    // The dictionaries are global, so the default language is put back for whatever runs next.
    GlbTranslateDictionaries->ActivateDefaultLanguage();
}

TEST_F(SessionTest, ChangingTheLanguageWhileOthersUseItIsSafe)
{
    TGlbUserContext* Shared = GlbUserContexts->Add(31);
    Shared->SetGlbUserLanguage("FRA");
    std::atomic<bool> Done{false};
    std::vector<std::thread> Readers;
    std::atomic<int> Seen{0};
    for (int T = 0; T < 4; ++T)
        Readers.emplace_back([&] {
            GlbUserContexts->BindThread(31);
            // The test at the bottom guarantees one pass for each reader, even if the language
            // changes are over before it starts.
            do {
                const TFormatted F = FormatThroughHook();
                // Either separator is right, since the language may change at any moment between
                // two passes.
                if (F.Number == "1,5" || F.Number == "1.5")
                    Seen.fetch_add(1);
                TranslateString("Bonjour");
            } while (!Done.load());
            GlbUserContexts->UnBindThread(false);
        });
    // The last index is 199, which is odd, so the context ends on FRA and the final checks have a
    // fixed answer.
    for (int I = 0; I < 200; ++I)
        Shared->SetGlbUserLanguage(I % 2 ? "FRA" : "ENU");
    Done = true;
    for (auto& Reader : Readers)
        Reader.join();
    EXPECT_GT(Seen.load(), 0);
    EXPECT_EQ(Shared->GlbUserLanguage(), "FRA");
    EXPECT_EQ(Shared->LocalSettings()->LCID, 1036);
}

TEST_F(SessionTest, ConcurrentBindingsLeaveNoCountBehind)
{
    constexpr int Threads = 8;
    std::latch Start(Threads);
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            Start.arrive_and_wait();
            GlbUserContexts->Add(100 + static_cast<std::uint32_t>(T));
            for (int I = 0; I < 100; ++I) {
                // Each worker moves through the sessions of all the others: T = 6 takes 106, 107,
                // 100 and so on. A session may not have been added yet, in which case the bind
                // finds no user.
                GlbUserContexts->BindThread(100 + static_cast<std::uint32_t>((T + I) % Threads));
                GlbUserContexts->CurrentUserName();
                if (I % 10 == 0)
                    GlbUserContexts->UnBindThread(false);
            }
            // The loop last unbinds at I = 90, so the binding made at 99 has to be released here.
            GlbUserContexts->UnBindThread(false);
        });
    for (auto& Worker : Workers)
        Worker.join();
    ASSERT_EQ(GlbUserContexts->Count(), Threads);
    for (int I = 0; I < Threads; ++I)
        EXPECT_EQ(GlbUserContexts->getItem(I)->BindCount(), 0);
}

int DatasLoads = 0;

void CountDatasLoad(const std::string&, const std::string&, TxmlDocument*)
{
    ++DatasLoads;
}

// Each call returns a new document, so a second call would show both in the counter and as a
// different address.
class TCountingPortal final : public IUserPortalProvider
{
public:
    TxmlDocument* GetUserPortal(TGlbUserContext*) override
    {
        Calls.fetch_add(1);
        return new TxmlDocument(nullptr);
    }
    std::atomic<int> Calls{0};
};

TEST_F(SessionTest, DocumentsReadFirstByManyThreadsAreMadeOnce)
{
    DatasLoads = 0;
    GlbLoadUserDatasHook = &CountDatasLoad;
    TCountingPortal Portal;
    GlbUserPortalProvider = &Portal;
    TGlbUserContext* User = GlbUserContexts->Add(41);
    User->SetGlbUser("USR1");

    constexpr int Threads = 8;
    std::latch Start(Threads);
    // Sized in advance so that each worker writes only to its own element and no lock is needed.
    std::vector<const void*> Prefs(Threads), Datas(Threads), Portals(Threads);
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            Start.arrive_and_wait();
            Prefs[static_cast<std::size_t>(T)] = User->UserPrefs();
            Datas[static_cast<std::size_t>(T)] = User->UserDatas();
            Portals[static_cast<std::size_t>(T)] = User->UserPortal();
        });
    for (auto& Worker : Workers)
        Worker.join();
    // A set drops duplicates, so a size of 1 means that all eight threads received the same
    // object.
    EXPECT_EQ(std::set<const void*>(Prefs.begin(), Prefs.end()).size(), 1u);
    EXPECT_EQ(std::set<const void*>(Datas.begin(), Datas.end()).size(), 1u);
    EXPECT_EQ(std::set<const void*>(Portals.begin(), Portals.end()).size(), 1u);
    EXPECT_EQ(DatasLoads, 1);
    EXPECT_EQ(Portal.Calls.load(), 1);
    EXPECT_EQ(User->UserPrefs()->OidUser(), "USR1");
}

TEST_F(SessionTest, ThreadsThatEndWhileBoundFreeTheirThreadContext)
{
    // Add binds the test thread, which counts as 1, and the four workers bring the total to 5.
    TGlbUserContext* User = GlbUserContexts->Add(51);
    std::vector<std::thread> Workers;
    for (int T = 0; T < 4; ++T)
        Workers.emplace_back([&] {
            GlbUserContexts->BindThreadContext(User);
            // Makes the thread context own a stack and a trace, so there is something to free when
            // the thread ends.
            CurrentThreadCtx()->RunTimeStack();
            CurrentThreadCtx()->QueryTrace()->Add("k", "line");
        });
    for (auto& Worker : Workers)
        Worker.join();
    // An ending thread does not detach its context.
    EXPECT_EQ(User->BindCount(), 5);
}

} // namespace
