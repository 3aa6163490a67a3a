/*
 * Exercises the sharing context of a session: its state text, its setters, its storage in
 * preferences and XML, and the session operations built on it. In ShareTest, a setter on Share
 * raises OnChange, adds to ChangeCount and writes to the session's preferences, where Stored reads
 * the result; names and permissions come from the fake services behind the global
 * GlbShareServices. Tests based on SessionTest do without those services, and several build a
 * context with neither user nor database to look at its values alone. The threaded tests hold
 * their threads at a latch, so that they reach a still empty cache or list together.
 */
#include "uq7glb.h"

#include "settingstest.h"
#include "sharefakes.h"
#include "uq7glbtest.h"

#include "xmldocument.h"
#include "xmlitem.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A session with sharing on, the fake services installed and its default
// share context at hand.
class ShareTest : public SessionTest
{
protected:
    // Order matters: the services are installed and the database is bound before the default share
    // context is asked for, because that context is tied to the session's database and its name,
    // db1, becomes part of the preference key.
    void SetUp() override
    {
        GlbShareServices = &Services;
        User = GlbUserContexts->Add(1);
        User->SetGlbUser("USR1");
        User->SetGlbUserName("jdupont");
        User->SetDatabaseContext(&Database);
        Share = User->GlbDefaultShareInfos();
    }

    std::string Stored(std::string_view Name)
    {
        return User->UserPrefs()->GetString(ShareKey, Name, "<none>");
    }

    // There are two backslashes in front of db1, yet this reaches the same section as
    // Preferences\db1\Sharing, which the registry test looks up with a single one.
    static constexpr std::string_view ShareKey = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\\\db1\\Sharing\\";
    TFakeDatabase Database;
    TFakeShareServices Services;
    // Both pointers are borrowed: the session is made and freed by GlbUserContexts, and the share
    // context comes from the session. Neither may be used after FreeContext.
    TGlbUserContext* User = nullptr;
    TGlbShareContext* Share = nullptr;
};

// ---------------------------------------------------------------- the state text

TEST_F(SessionTest, TheStateTextReadsBackToItsValues)
{
    TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
    // The text is fifteen fields, each closed by a semicolon: the group perimeter, the initialised
    // flag, five rights (read, create, update, delete, sync), restitution, all perimeters, then
    // six strings. Those are group perimeter again, society perimeter, societies, perimeters, one
    // more string and the restitution name. Here 1;1;1 after the first G means initialised, read
    // and create.
    Share.SetGlbShareState("G;1;1;1;0;0;0;0;0;G;S;;;;;");
    EXPECT_EQ(Share.GlbShareGroupPerimeter(), "G");
    EXPECT_TRUE(Share.Initialized());
    EXPECT_TRUE(Share.GlbShareDefaultRights() == (TShareEntityOptions{crudRead, crudCreate}));
    EXPECT_FALSE(Share.GlbShareRestitution());
    EXPECT_FALSE(Share.GlbShareAllPerimeters());
    EXPECT_EQ(Share.GlbShareSocietyPerimeter(), "S");
    // Slots 0 and 1 hold G and S; the remaining slots must read as empty and not fail.
    for (const int Slot : {2, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(Share.GetShareString(Slot), "") << Slot;
    EXPECT_EQ(Share.GlbShareState(), "G;1;1;1;0;0;0;0;0;G;S;;;;;");
}

TEST_F(SessionTest, StateTextsRoundTrip)
{
    // The flags alternate in the third text and are nearly reversed in the fourth, so two swapped
    // flags cannot cancel out. The second one fills every field.
    const std::string_view Cases[] = {
        "G;0;0;0;0;0;0;0;0;G;;;;;;",
        "G;1;1;1;1;1;1;1;1;G;S;A,B;P1,P2;E;Name;",
        "Grp;1;0;1;0;1;0;1;0;Grp;Soc;A;;;R;",
        "X;0;1;0;0;0;1;0;1;X;X;;X;;;",
    };
    for (const std::string_view Text : Cases) {
        SCOPED_TRACE(Text);
        TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
        Share.SetGlbShareState(Text);
        EXPECT_EQ(Share.GlbShareState(), Text);
    }
}

TEST_F(SessionTest, AStateTextWithTooFewFieldsIsRefused)
{
    // A full text has fifteen semicolons. The last case has thirteen, so it looks complete up to
    // the society perimeter and must still be refused.
    for (const std::string_view Text : {"G;1;1;1;0;0;0;0", "", "G;1;1;1;0;0;0;0;0;G;S;;;"}) {
        SCOPED_TRACE(Text);
        TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
        try {
            Share.SetGlbShareState(Text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // Compares the exact class name, which EXPECT_THROW would not do: it would also accept
            // a derived exception.
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Invalide ShareState");
        }
    }
}

// ---------------------------------------------------------------- values

TEST_F(ShareTest, WritingTheSameSocietyPerimeterChangesNothing)
{
    TChangeCounter Counter;
    Share->OnChange = TNotifyEvent(&Counter, &TChangeCounter::Changed);
    Share->SetGlbShareSocietyPerimeter("S1");
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_EQ(Share->ChangeCount(), 1);
    EXPECT_EQ(Stored("SocietyLevel"), "S1");
    EXPECT_EQ(Share->GlbShareSocietyName(), "names(S1)");
    // A mark for the next step: a repeated S1 must leave this status alone, while the change to S2
    // puts it back to psProduction.
    Share->SetGlbShareSocietyStatus(psTest);

    // Changes the stored value behind the context's back. If writing S1 again stored anything,
    // this text would be overwritten.
    User->UserPrefs()->SetString(ShareKey, "SocietyLevel", "untouched");
    Share->SetGlbShareSocietyPerimeter("S1");
    EXPECT_EQ(Counter.Calls, 1);
    EXPECT_EQ(Share->ChangeCount(), 1);
    EXPECT_EQ(Stored("SocietyLevel"), "untouched");
    EXPECT_EQ(Share->GlbShareSocietyStatus(), psTest);

    Share->SetGlbShareSocietyPerimeter("S2");
    EXPECT_EQ(Counter.Calls, 2);
    EXPECT_EQ(Share->ChangeCount(), 2);
    EXPECT_EQ(Stored("SocietyLevel"), "S2");
    EXPECT_EQ(Share->GlbShareSocietyStatus(), psProduction);
    EXPECT_EQ(Share->GlbShareSocietyName(), "names(S2)");
}

TEST_F(ShareTest, WhileSavingIsDisabledChangesAreCountedButNotWritten)
{
    TChangeCounter Counter;
    Share->OnChange = TNotifyEvent(&Counter, &TChangeCounter::Changed);
    // Holds back only the writing; notifications and the change count go on as usual.
    User->ShareDisableSave();
    Share->SetGlbShareSocieties("A,B");
    Share->SetGlbShareRestitution(true);
    EXPECT_EQ(Counter.Calls, 2);
    EXPECT_EQ(Share->ChangeCount(), 2);
    EXPECT_EQ(Stored("Societies"), "<none>");
    User->ShareEnableSave();
    // After this one change the two values set while saving was off are stored as well, so nothing
    // changed in the meantime is lost.
    Share->SetGlbShareRestitutionName("R");
    EXPECT_EQ(Stored("Societies"), "A,B");
    EXPECT_EQ(Stored("Restitution"), "1");
    EXPECT_EQ(Stored("RestitutionName"), "R");
}

TEST_F(SessionTest, IndexesOutOfRangeFailTheAssertion)
{
    TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
    // Slot 9 can still be read in the state text test, so 10 is the first index past the strings;
    // the booleans already end before 2.
    const struct { const char* Name; std::function<void()> Call; } Cases[] = {
        {"read 10", [&] { Share.GetShareString(10); }},
        {"write 10", [&] { Share.SetShareString(10, "x"); }},
        {"read bool 2", [&] { Share.GetShareBool(2); }},
        {"write bool 2", [&] { Share.SetShareBool(2, true); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            C.Call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // A bad index raises an exception that can be caught and does not stop the process.
            EXPECT_STREQ(E.ClassName(), "EAssertionFailed");
            EXPECT_EQ(E.Message(), "bad share index");
        }
    }
}

TEST_F(SessionTest, RestitutionAndGroupMode)
{
    // The restitution flag alone is not enough: it needs either all perimeters or more than one
    // society. "A,B" therefore gives true, a single "A" gives false, and without the flag the
    // answer is false whatever the rest says.
    const struct { bool Restitution, All; std::string_view Societies; bool Expected; } Cases[] = {
        {true, false, "A,B", true}, {true, false, "A", false}, {true, true, "", true}, {false, true, "A,B", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Societies);
        TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
        Share.SetGlbShareRestitution(C.Restitution);
        Share.SetGlbShareAllPerimeters(C.All);
        Share.SetGlbShareSocieties(C.Societies);
        EXPECT_EQ(Share.GlbShareIsRestitution(), C.Expected);
    }
}

TEST_F(ShareTest, GroupModeFollowsTheGroupPerimeter)
{
    // Turning the group mode on takes this group as the perimeter, so it must be known before
    // SetGlbGroupMode(true).
    Services.DefaultGroup = "GRP";
    EXPECT_FALSE(Share->GlbGroupMode());
    Share->SetGlbGroupMode(true);
    EXPECT_TRUE(Share->GlbGroupMode());
    EXPECT_TRUE(User->GlbShareGroupMode());
    EXPECT_FALSE(User->GlbShareVisible());
    EXPECT_EQ(Share->GlbSharePerimeters(), "GRP");
    // Group mode grants all five rights, sync included.
    EXPECT_TRUE(Share->GlbShareDefaultRights() ==
                (TShareEntityOptions{crudRead, crudCreate, crudUpdate, crudDelete, crudSync}));
    // Leaving the group mode does not go back to an uninitialised context, and sharing becomes
    // visible again.
    Share->SetGlbGroupMode(false);
    EXPECT_FALSE(Share->GlbGroupMode());
    EXPECT_TRUE(Share->Initialized());
    EXPECT_TRUE(User->GlbShareVisible());
}

TEST_F(SessionTest, PopRestoresTheLastPushFirst)
{
    TGlbShareContext Share(nullptr, static_cast<IDatabaseContext*>(nullptr));
    try {
        // Popping with nothing pushed raises an error instead of leaving the values as they are.
        Share.PopShareContext();
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Unexpected PopShareContext");
    }
    Share.SetGlbShareSocietyPerimeter("First");
    Share.PushShareContext();
    Share.SetGlbShareSocietyPerimeter("Second");
    Share.SetGlbShareRestitution(true);
    Share.PushShareContext();
    Share.SetGlbShareSocietyPerimeter("Third");
    // A pop brings back the whole context, flags as well as perimeters: Third gives way to Second
    // with restitution on, then to First with restitution off.
    Share.PopShareContext();
    EXPECT_EQ(Share.GlbShareSocietyPerimeter(), "Second");
    EXPECT_TRUE(Share.GlbShareRestitution());
    Share.PopShareContext();
    EXPECT_EQ(Share.GlbShareSocietyPerimeter(), "First");
    EXPECT_FALSE(Share.GlbShareRestitution());
    // Two pushes and two pops leave the stack empty, so a third pop fails like the very first one.
    EXPECT_THROW(Share.PopShareContext(), Exception);
}

TEST_F(ShareTest, NameCachesAreFilledOnceAlsoByConcurrentReaders)
{
    Share->SetGlbShareSocietyPerimeter("S");
    Share->SetGlbShareSocieties("A,B");
    Share->SetGlbSharePerimeters("P");
    // Reset after the setters, so that only lookups made by the readers are counted.
    Services.NameCalls = 0;
    constexpr int Threads = 8;
    std::latch Start(Threads);
    // Four results per thread, each thread writing to its own range: thread 2 fills 8 to 11. The
    // elements never overlap, so they need no lock.
    std::vector<std::string> Seen(Threads * 4);
    std::vector<std::thread> Readers;
    for (int T = 0; T < Threads; ++T)
        Readers.emplace_back([&, T] {
            Start.arrive_and_wait();
            const auto Base = static_cast<std::size_t>(T) * 4;
            Seen[Base] = Share->GlbShareSocietyName();
            Seen[Base + 1] = Share->GlbSharePerimeterNames();
            Seen[Base + 2] = Share->GlbShareSocietyNames();
            Seen[Base + 3] = Share->GlbShareAuthorizedSocieties();
        });
    for (auto& Reader : Readers)
        Reader.join();
    // Eight threads read four values each, 32 reads in all, but each value is looked up only once.
    EXPECT_EQ(Services.NameCalls.load(), 4);
    EXPECT_EQ(Seen[0], "names(S)");
    EXPECT_EQ(Seen[1], "names(P)");
    EXPECT_EQ(Seen[2], "names(A,B)");
    EXPECT_EQ(Seen[3], "oid:1");
    // Four distinct strings among the 32 results mean that no thread saw an empty or half-filled
    // cache.
    EXPECT_EQ(std::set<std::string>(Seen.begin(), Seen.end()).size(), 4u);
    Share->GlbShareSocietyName();
    EXPECT_EQ(Services.NameCalls.load(), 4);
}

TEST_F(ShareTest, TheStateCaptionNamesThePerimeter)
{
    Share->SetGlbShareSocietyPerimeter("A");
    EXPECT_EQ(Share->GlbShareStateCaption(), "Alpha");
    // In restitution the caption lists the societies instead of the society perimeter, and all
    // perimeters in turn replaces that list with a fixed text.
    Share->SetGlbShareRestitution(true);
    Share->SetGlbShareSocieties("A,B");
    EXPECT_EQ(Share->GlbShareStateCaption(), "Restitution : Alpha, Beta");
    Share->SetGlbShareAllPerimeters(true);
    EXPECT_EQ(Share->GlbShareStateCaption(), "Restitution : Tous les p\u00E9rim\u00E8tres");
}

TEST_F(ShareTest, XmlStorageRoundTrips)
{
    TxmlDocument Document(nullptr);
    auto* Root = new TxmlItem(&Document, "prefs");
    Share->SetGlbShareGroupPerimeter("G");
    Share->SetGlbShareSocietyPerimeter("S");
    Share->SetGlbShareRestitution(true);
    Share->SetGlbShareSocieties("A,B");
    Share->SetGlbSharePerimeters("P");
    Share->SetGlbShareRestitutionName("R");
    // Stores under share/db1 below the given root, the inner element being named after the
    // database, so one document can hold the settings of several databases.
    TxmlItem* Saved = Share->SaveToXML(Root);
    ASSERT_NE(Saved, nullptr);
    EXPECT_EQ(Saved->ItemName(), "db1");
    EXPECT_EQ(Saved->ItemParent()->ItemName(), "share");
    EXPECT_EQ(Saved->GetAttribute("restitution", ""), "yes");
    EXPECT_EQ(Saved->GetAttribute("perimeters", ""), "P");
    // One attribute for each of the six values set above; the all-perimeters flag, which is off,
    // has none.
    EXPECT_EQ(Saved->AttributesCount(), 6);

    // Has no database of its own and still finds db1, because the user it was given is bound to
    // that database.
    TGlbShareContext Loaded(User, static_cast<IDatabaseContext*>(nullptr));
    EXPECT_TRUE(Loaded.LoadFromXML(Root));
    EXPECT_EQ(Loaded.GlbShareGroupPerimeter(), "G");
    EXPECT_EQ(Loaded.GlbShareSocietyPerimeter(), "S");
    EXPECT_TRUE(Loaded.GlbShareRestitution());
    EXPECT_FALSE(Loaded.GlbShareAllPerimeters());
    EXPECT_EQ(Loaded.GlbShareSocieties(), "A,B");
    // The perimeters are written as an attribute, as checked above, but loading does not take them
    // over.
    EXPECT_EQ(Loaded.GlbSharePerimeters(), "");
    EXPECT_EQ(Loaded.GlbShareRestitutionName(), "R");

    // Saving again replaces the element; all perimeters removes it.
    Share->SaveToXML(Root);
    EXPECT_EQ(Root->Items(0)->Count(), 1);
    Share->SetGlbShareAllPerimeters(true);
    // With all perimeters on there is nothing to store: the result is null and the element saved
    // before is removed, so a later load finds nothing and returns false.
    EXPECT_EQ(Share->SaveToXML(Root), nullptr);
    EXPECT_EQ(Root->Items(0)->Count(), 0);
    TGlbShareContext Empty(User, static_cast<IDatabaseContext*>(nullptr));
    EXPECT_FALSE(Empty.LoadFromXML(Root));
}

TEST_F(ShareTest, AllPerimetersComesFromAnAttributeNeverWritten)
{
    TxmlDocument Document(nullptr);
    // The root is itself the share element here, whereas the previous test has share one level
    // below it. LoadFromXML finds db1 in both layouts.
    auto* Root = new TxmlItem(&Document, "share");
    auto* Element = new TxmlItem(Root, "db1");
    Element->SetAttribute("groupPerimeter", "G");
    Element->SetAttribute("allPerimeters", "yes");
    TGlbShareContext Loaded(User, static_cast<IDatabaseContext*>(nullptr));
    EXPECT_TRUE(Loaded.LoadFromXML(Root));
    EXPECT_TRUE(Loaded.GlbShareAllPerimeters());
}

TEST_F(ShareTest, RegistryStorageThroughTheUserPreferences)
{
    Share->SetGlbShareGroupPerimeter("G");
    Share->SetGlbShareSocietyPerimeter("S");
    Share->SetGlbShareSocieties("A,B");
    Share->SetGlbSharePerimeters("P");
    Share->SetGlbShareRestitutionName("R");
    Share->SetGlbShareAllPerimeters(true);
    // Restitution was never set in this test and is stored all the same, because a change writes
    // the whole set of values. Booleans are stored as 0 or 1.
    EXPECT_EQ(Stored("Restitution"), "0");
    EXPECT_EQ(Stored("AllPerimeters"), "1");
    EXPECT_EQ(Stored("GroupLevel"), "G");
    EXPECT_EQ(Stored("SocietyLevel"), "S");
    EXPECT_EQ(Stored("Societies"), "A,B");
    EXPECT_EQ(Stored("QueryWhere"), "P");
    EXPECT_EQ(Stored("RestitutionName"), "R");
    EXPECT_TRUE(User->UserPrefs()->KeyExists("Preferences\\db1\\Sharing"));

    TGlbShareContext Loaded(User, &Database);
    TChangeCounter Counter;
    Loaded.OnChange = TNotifyEvent(&Counter, &TChangeCounter::Changed);
    Loaded.LoadFromRegistry();
    // Six of the seven stored values differ from those of a new context. Restitution is 0, as it
    // already was, so it raises no change.
    EXPECT_EQ(Counter.Calls, 6);
    EXPECT_EQ(Loaded.ChangeCount(), 6);
    EXPECT_EQ(Loaded.GlbShareState(), "G;0;0;0;0;0;0;0;1;G;S;A,B;P;;R;");
}

TEST_F(ShareTest, AFailedFirstValidationClearsAndValidatesAgain)
{
    Share->SetGlbShareSocietyPerimeter("S");
    // The number of validations that will fail. With 1, the first attempt fails, the context is
    // cleared, which empties the perimeter S, and the second attempt succeeds.
    Services.FailValidations = 1;
    Share->InitializeShareLevel(false);
    EXPECT_EQ(Services.ForcedValidations, 2);
    EXPECT_TRUE(Share->Initialized());
    EXPECT_EQ(Share->GlbShareSocietyPerimeter(), "");

    // Now the attempt after the clearing fails too, and its error reaches the caller. The
    // numbering runs on from the two earlier validations, so the message is that of the fourth.
    Services.FailValidations = 2;
    try {
        Share->InitializeShareLevel(true);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "validation 4");
    }
    // The context was initialised by the first call, so this adds a fifth validation that is not
    // forced: the total is 5 while the forced count stays at 4.
    Share->InitializeShareLevel(false);
    EXPECT_EQ(Services.Validations, 5);
    EXPECT_EQ(Services.ForcedValidations, 4);
}

TEST_F(ShareTest, InitialisationsOfTestSyncAndGroupContexts)
{
    try {
        Share->InitializeShareTestContext("S", "G");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Cette fonction n'est utilisable que dans un context de test.");
    }
    // The same initialisation was refused just above; this execution mode is what makes it
    // allowed.
    GlbExecutionMode = 2;
    User->InitializeShareTestContext("S", "G");
    EXPECT_EQ(Share->GlbShareGroupPerimeter(), "G");
    EXPECT_EQ(Share->GlbShareSocietyPerimeter(), "S");
    // 31 has five bits set, one for each of the five rights.
    EXPECT_EQ(Share->GlbShareDefaultRights().ToInt(), 31u);
    // Values of a test context stay in memory and never reach the user's preferences.
    EXPECT_EQ(Stored("GroupLevel"), "<none>");

    try {
        User->InitializeShareGroupContext("");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EAssertionFailed");
        EXPECT_EQ(E.Message(), "InitializeShareGroupContext need a OIDPerimeter");
    }
    User->InitializeShareSyncContext("P");
    EXPECT_TRUE(Share->GlbShareAllPerimeters());
    // P fills the group, society and perimeters fields. The flags read: not initialised, five
    // rights granted, no restitution, all perimeters.
    EXPECT_EQ(Share->GlbShareState(), "P;0;1;1;1;1;1;0;1;P;P;;P;;;");
    Share->GrantAllRights();
    // Despite the name this sets four of the five bits: 15, where the sync context had 31.
    EXPECT_EQ(Share->GlbShareDefaultRights().ToInt(), 15u);
}

// ---------------------------------------------------------------- the session's sharing operations

TEST_F(SessionTest, WithSharingDisabled)
{
    TGlbUserContext* User = GlbUserContexts->Add(1);
    // A refusal because sharing is off gives no reason, so the caller's text must come back
    // untouched.
    std::string Msg = "kept";
    EXPECT_FALSE(User->setGlbShareState("G;1;1;1;0;0;0;0;0;G;S;;;;;", Msg));
    EXPECT_EQ(Msg, "kept");
    EXPECT_FALSE(User->GlbShareVisible());
    TFakeDatabase Plain;
    Plain.Sharing = false;
    User->SetDatabaseContext(&Plain);
    EXPECT_FALSE(User->GlbShareEnable());
    EXPECT_EQ(User->GetUserPrefContext(false), "db1");
    // Unlike the message above, the explanation is cleared when the session is not read-only, so
    // an old reason cannot linger.
    std::string Explain = "x";
    EXPECT_FALSE(User->isReadOnly(Explain));
    EXPECT_EQ(Explain, "");
    User->SetGlbUserName("jdupont");
    User->SetGlbUserRO(true);
    EXPECT_TRUE(User->isReadOnly(Explain));
    EXPECT_EQ(Explain, "L'utilisateur jdupont ne peut pas effectuer de modification.");
    EXPECT_EQ(User->ShareString(1), "");
    EXPECT_FALSE(User->ShareRestitution());
    // A null root is accepted here, since with sharing off there is nothing to write.
    EXPECT_EQ(User->SaveShareToXML(nullptr), nullptr);
}

TEST_F(ShareTest, RefusedStatesChangeNothing)
{
    Share->SetGlbShareGroupPerimeter("G");
    Share->SetGlbShareSocietyPerimeter("S");
    // The state and the full preference text are kept, to show that a refused state is not applied
    // in part.
    const std::string Before = Share->GlbShareState();
    TStringList PrefsBefore;
    User->UserPrefs()->GetStrings(PrefsBefore);

    // The first G is the session's group, so H fails as another folder. The second text has the
    // right number of fields but line breaks inside one: preferences are stored as lines, so [x]
    // and y=1 would become a section and a value of their own. In the list A,DENIED one denied
    // society is enough to refuse the whole state.
    const struct { std::string_view State; bool AllowAll; std::string_view Message; } Cases[] = {
        {"G;1;1", true, "Le contexte de partage n'est pas valide."},
        {"G;1;1;1;0;0;0;0;0;G;S\r\n[x]\r\ny=1;;;;;", true, "Le contexte de partage n'est pas valide."},
        {"H;1;1;1;0;0;0;0;0;H;S;;;;;", true, "Le contexte de partage ne correspond pas au dossier."},
        {"G;1;1;1;0;0;0;1;1;G;S;;;;;", false,
         "L'utilisateur n'a pas les droits pour une restitution sur tous les p\u00E9rim\u00E8tres."},
        {"G;1;1;1;0;0;0;1;0;G;S;A,DENIED;;;;", true,
         "L'utilisateur n'a pas les droits sur l'ensemble des soci\u00E9t\u00E9s de restitution."},
        {"G;1;1;1;0;0;0;0;0;G;DENIED;;;;;", true, "L'utilisateur n'a pas les droits sur le p\u00E9rim\u00E8tre soci\u00E9t\u00E9."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        Services.AllowAll = C.AllowAll;
        std::string Msg;
        EXPECT_FALSE(User->setGlbShareState(C.State, Msg));
        EXPECT_EQ(Msg, C.Message);
        EXPECT_EQ(Share->GlbShareState(), Before);
        TStringList PrefsAfter;
        User->UserPrefs()->GetStrings(PrefsAfter);
        EXPECT_EQ(Items(PrefsAfter), Items(PrefsBefore));
    }
}

TEST_F(ShareTest, AnAcceptedStateIsStoredOnce)
{
    // The state below must name the same group, or it would be refused as belonging to another
    // folder.
    Share->SetGlbShareGroupPerimeter("G");
    std::string Msg = "kept";
    EXPECT_TRUE(User->setGlbShareState("G;1;1;1;0;0;0;1;0;G;S2;A,B;P;E;R;", Msg));
    EXPECT_EQ(Msg, "kept");
    EXPECT_EQ(Share->GlbShareState(), "G;1;1;1;0;0;0;1;0;G;S2;A,B;P;E;R;");
    EXPECT_EQ(Stored("Restitution"), "1");
    EXPECT_EQ(Stored("AllPerimeters"), "0");
    EXPECT_EQ(Stored("GroupLevel"), "G");
    EXPECT_EQ(Stored("SocietyLevel"), "S2");
    EXPECT_EQ(Stored("Societies"), "A,B");
    EXPECT_EQ(Stored("QueryWhere"), "P");
    EXPECT_EQ(Stored("RestitutionName"), "R");
}

TEST_F(ShareTest, AnAcceptedStateIsTheSessionsFromThenOn)
{
    Share->SetGlbShareGroupPerimeter("G");
    const std::string_view Accepted[] = {
        "G;1;1;1;0;0;0;1;0;G;S2;A,B;P;E;R;",
        "G;1;1;0;0;0;0;0;0;G;S3;;;;;",
        "G;0;1;1;1;1;1;0;0;G;S4;;Q;;;",
    };
    for (const std::string_view State : Accepted) {
        SCOPED_TRACE(State);
        std::string Msg;
        // Stops the test on a refusal, as the checks below would only compare the state left by
        // the previous round.
        ASSERT_TRUE(User->setGlbShareState(State, Msg)) << Msg;
        // The same context, still bound to the session's database, holds it.
        EXPECT_EQ(User->GlbDefaultShareInfos(), Share);
        EXPECT_EQ(Share->DatabaseContext(), &Database);
        EXPECT_EQ(User->GlbShareInfos(&Database)->GlbShareState(), State);
    }
    // S4 is the society perimeter of the last state. The preference context uses its caption,
    // CapS4, not the bare identifier.
    EXPECT_EQ(User->ShareString(1), "S4");
    EXPECT_EQ(User->GetUserPrefContext(false), "db1\\CapS4");
}

TEST_F(ShareTest, TheHintIsCutInRestitutionOnly)
{
    // Thirteen characters, and more once Cap is added, so the limit of 10 used next would cut the
    // hint if it applied outside restitution.
    Share->SetGlbShareSocietyPerimeter("S\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9");
    EXPECT_EQ(User->GetShareInfoHint(10),
              "Soci\u00E9t\u00E9 actuelle : CapS\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9\u00C9");
    Share->SetGlbShareRestitution(true);
    Share->SetGlbShareAllPerimeters(true);
    // The limit covers the text only: ten characters are kept and " ..." is added after them.
    EXPECT_EQ(User->GetShareInfoHint(10), "Mode resti ...");
    EXPECT_EQ(User->GetShareInfoHint(100), "Mode restitution : Toutes les soci\u00E9t\u00E9s");
    // The full hint has 38 characters, so 37 drops just the final s. Accented letters count as one
    // character although they take two bytes in UTF-8.
    EXPECT_EQ(User->GetShareInfoHint(37), "Mode restitution : Toutes les soci\u00E9t\u00E9 ...");
    Share->SetGlbShareAllPerimeters(false);
    Share->SetGlbShareSocieties("\u00C9\u00C9\u00C9");
    EXPECT_EQ(User->GetShareInfoHint(23), "Mode restitution : Cap\u00C9 ...");
}

TEST_F(ShareTest, ReadOnlyInRestitution)
{
    std::string Explain;
    EXPECT_FALSE(User->isReadOnly(Explain));
    Share->SetGlbShareRestitution(true);
    EXPECT_TRUE(User->isReadOnly(Explain));
    EXPECT_EQ(Explain, "Le mode restitution ne permet pas d'effectuer de saisie.");
    User->SetGlbUserRO(true);
    // Both reasons now apply, and the one about the user comes first.
    EXPECT_TRUE(User->isReadOnly(Explain));
    EXPECT_EQ(Explain, "L'utilisateur jdupont ne peut pas effectuer de modification.");
}

TEST(HostOfURL, NamesTheDatabase)
{
    // The scheme, the server and the query are dropped, and the first path part is trimmed. A
    // slash after the question mark does not count, as in db1?q=/a. Without a path, text after the
    // first colon is taken, so a:b:c gives b:c; a URL with only a server gives an empty name.
    const struct { std::string_view Text, Host; } Cases[] = {
        {"x://srv/db1/y?z", "db1"}, {"srv/db1", "db1"},       {"x://srv", ""},
        {"name:db1", "db1"},        {"x://srv/ db1 ?q", "db1"}, {"x://srv/db1?q=/a", "db1"},
        {"plain", "plain"},         {"a:b:c", "b:c"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(HostOfURL(C.Text), C.Host);
    }
}

TEST_F(ShareTest, ThePreferenceContextNamesTheDatabaseAndThePerimeter)
{
    EXPECT_EQ(User->GetUserPrefContext(true), "db1");
    Share->SetGlbShareSocietyPerimeter("S");
    EXPECT_EQ(User->GetUserPrefContext(false), "db1\\CapS");
    // The preference context takes the place of %s, so a key varies with both the database and the
    // perimeter.
    EXPECT_EQ(User->GetContextRegistryKey("\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\%s\\Grid"),
              "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\db1\\CapS\\Grid");
    // The context is text, so a pattern asking for a number fails instead of giving a wrong key.
    EXPECT_THROW(User->GetContextRegistryKey("%d"), EConvertError);
    // Restitution may span several societies, so a fixed name replaces the caption of the
    // perimeter.
    Share->SetGlbShareRestitution(true);
    EXPECT_EQ(User->GetUserPrefContext(false), "db1\\Restitutions");
}

TEST_F(ShareTest, OneShareContextPerDatabase)
{
    EXPECT_EQ(User->ShareInfosFor(&Database), Share);
    // A null database stands for the session's default one.
    EXPECT_EQ(User->GlbShareInfos(nullptr), Share);
    TFakeDatabase Other("https://srv01/db2");
    TGlbShareContext* Second = User->GlbShareInfos(&Other);
    EXPECT_NE(Second, Share);
    EXPECT_EQ(Second->DatabaseContext(), &Other);

    // A database the session has not met yet, so the eight threads compete to create its context.
    // One distinct pointer at the end means that a single context was made.
    TFakeDatabase Third("https://srv01/db3");
    constexpr int Threads = 8;
    std::latch Start(Threads);
    std::vector<const void*> Seen(Threads);
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            Start.arrive_and_wait();
            Seen[static_cast<std::size_t>(T)] = User->ShareInfosFor(&Third);
        });
    for (auto& Worker : Workers)
        Worker.join();
    EXPECT_EQ(std::set<const void*>(Seen.begin(), Seen.end()).size(), 1u);
}

TEST_F(SessionTest, ConcurrentFirstReadersMakeOneShareList)
{
    // Unlike in the previous test, nothing has asked this session for a share context yet, so the
    // threads compete to make the list as well as the entry in it.
    TGlbUserContext* User = GlbUserContexts->Add(1);
    TFakeDatabase Database;
    constexpr int Threads = 8;
    std::latch Start(Threads);
    std::vector<const void*> Seen(Threads);
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            Start.arrive_and_wait();
            Seen[static_cast<std::size_t>(T)] = User->ShareInfosFor(&Database);
        });
    for (auto& Worker : Workers)
        Worker.join();
    EXPECT_EQ(std::set<const void*>(Seen.begin(), Seen.end()).size(), 1u);
}

// Counts the saves made through SavePrefsNowhere. It outlives a test, so the test that uses it
// sets it to 0 first.
int SavedPrefs = 0;

void SavePrefsNowhere(const std::string&, const std::string&, TStream*)
{
    ++SavedPrefs;
}

TEST_F(ShareTest, NotifyingALevelChangeStoresAndDropsThePreferences)
{
    SavedPrefs = 0;
    GlbSaveUserRegistryHook = &SavePrefsNowhere;
    TFakeListener Listener;
    GlbShareLevelListener = &Listener;
    TChangeCounter Counter;
    User->OnShareInfosChanged = TNotifyEvent(&Counter, &TChangeCounter::Changed);
    // Leaves an unsaved change in the preferences; without one there would be nothing to save at
    // the notification and the hook would not run.
    Share->SetGlbShareSocietyPerimeter("S");
    ASSERT_TRUE(User->HasUserPrefs());

    // With false nothing happens at all: the store stays, and neither the listener nor the event
    // is called.
    User->NotifyShareLevelChanged(false);
    EXPECT_TRUE(User->HasUserPrefs());
    EXPECT_TRUE(Listener.Told.empty());
    EXPECT_EQ(Counter.Calls, 0);

    // With true the waiting preferences are saved before the store is dropped, so the change above
    // is not lost. The listener and the event are each told once.
    User->NotifyShareLevelChanged(true);
    EXPECT_EQ(SavedPrefs, 1);
    EXPECT_FALSE(User->HasUserPrefs());
    EXPECT_EQ(Listener.Told, std::vector<TGlbUserContext*>{User});
    EXPECT_EQ(Counter.Calls, 1);
}

TEST_F(ShareTest, ConnectingInitialisesTheShareLevelOnce)
{
    User->SetConnected(true);
    // The session is already connected, so this second call must not validate again.
    User->SetConnected(true);
    EXPECT_EQ(Services.ForcedValidations, 1);
    EXPECT_TRUE(Share->Initialized());
    // The level is already initialised, so this ends in a refresh.
    User->InitializeShareLevel(false);
    EXPECT_EQ(Services.Refreshes, 1);
    User->SetConnected(false);
    EXPECT_FALSE(User->HasUserPrefs());

    // The second argument is the session to copy from. The copy has sharing on like its source but
    // a share context of its own, so later changes to one do not touch the other.
    TGlbUserContext* Copy = GlbUserContexts->Add(2, 1);
    EXPECT_TRUE(Copy->GlbShareEnable());
    EXPECT_NE(Copy->GlbDefaultShareInfos(), User->GlbDefaultShareInfos());
    User->GlbDefaultShareInfos()->SetGlbShareSocietyPerimeter("S9");
    // Values are taken over when the copy is made: S9 was set just before and is found in the new
    // session.
    TGlbUserContext* Again = GlbUserContexts->Add(3, 1);
    EXPECT_EQ(Again->GlbDefaultShareInfos()->GlbShareSocietyPerimeter(), "S9");
}

TEST_F(ShareTest, AppManageSharingTurnsTheGroupModeOn)
{
    Services.DefaultGroup = "GRP";
    TMapParameters Params;
    // The parameter alone is enough to switch the group mode on during the fill, using the default
    // group set above.
    Params.SetValue("AppManageSharing", Variant(true));
    User->InitializeFromConnexionInfos(&Params);
    EXPECT_TRUE(User->GlbShareGroupMode());
}

TEST_F(ShareTest, DestroyingTheSessionTellsTheServices)
{
    // Frees the session in the middle of the test, so User and Share must not be touched after
    // this line.
    GlbUserContexts->FreeContext(User);
    EXPECT_EQ(Services.Destroyed, 1);
}

TEST_F(SessionTest, WithoutServicesLookupsAreEmptyAndStatesRefused)
{
    TGlbUserContext* User = GlbUserContexts->Add(1);
    TFakeDatabase Database;
    User->SetDatabaseContext(&Database);
    User->SetGlbUserName("jdupont");
    TGlbShareContext* Share = User->GlbDefaultShareInfos();
    Share->SetGlbShareSocietyPerimeter("S");
    // With no services installed, lookups give empty text instead of failing.
    EXPECT_EQ(Share->GlbShareSocietyName(), "");
    EXPECT_EQ(Share->GlbShareAuthorizedSocieties(), "");
    EXPECT_EQ(Share->GlbShareStateCaption(), "");
    EXPECT_EQ(Share->GlbShareSocietyWatermark(), "");
    // The perimeter is set but its caption is empty, so the context ends in a bare backslash.
    EXPECT_EQ(User->GetUserPrefContext(false), "db1\\");
    std::string Msg;
    // The tenth field is empty, like this session's group, so the folder check passes and the
    // refusal comes from the society check, which nobody can grant without services.
    EXPECT_FALSE(User->setGlbShareState("G;1;1;1;0;0;0;0;0;;S;;;;;", Msg));
    EXPECT_EQ(Msg, "L'utilisateur n'a pas les droits sur le p\u00E9rim\u00E8tre soci\u00E9t\u00E9.");
    // The change is not made without services to approve it, so S stays.
    User->ChangeShareSocietyPerimeter("T", true);
    EXPECT_EQ(Share->GlbShareSocietyPerimeter(), "S");
    // Initialising still succeeds with nothing to validate against, and the context is marked as
    // initialised.
    User->InitializeShareLevel(true);
    EXPECT_TRUE(Share->Initialized());
    try {
        Share->NoShareSocietyException("jdupont");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Aucune société de partage pour jdupont.");
    }
}

} // namespace
