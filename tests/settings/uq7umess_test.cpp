/*
 * Tests the user message manager: how it picks a handler for a number, refuses restricted numbers
 * by role, fills the parameters it hands over and sets up the default action groups. A recording
 * handler joins the global manager when constructed and leaves it when destroyed, so its scope
 * decides which numbers can run. The session tests add a user and give it roles; a role here takes
 * rights away. Refusals arrive as exceptions, whose text RaisedText returns for comparison.
 */
#include "uq7umess.h"

#include "settingstest.h"
#include "uq7glbtest.h"

#include "utranslate.h"

#include "sysutils.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A handler of a fixed set of numbers that records what it executes.
class TRecordingUMessHandler : public TUMESSHandler
{
public:
    // The base class registers the handler with the global manager. Result is what its Execute
    // returns, which lets a test tell which handler ran.
    TRecordingUMessHandler(std::vector<std::int32_t> Supported, std::intptr_t Result)
        : FSupported(std::move(Supported)), FResult(Result)
    {
    }

    bool isSupportedUMess(std::int32_t iUMess) override
    {
        for (std::int32_t N : FSupported)
            if (N == iUMess)
                return true;
        return false;
    }
    std::intptr_t Execute(std::int32_t iUMess, TExecUMessParams* iParams) override
    {
        Executed.push_back(iUMess);
        if (iParams) {
            Actions.push_back(iParams->epAction);
            // The extra reference keeps the parameters alive after the manager has released its
            // own; the test that sets KeepParams must release Kept before another Execute
            // overwrites the pointer.
            if (KeepParams) {
                iParams->_AddRef();
                Kept = iParams;
            }
        }
        return FResult;
    }

    std::vector<std::int32_t> Executed;
    std::vector<std::int32_t> Actions;
    bool KeepParams = false;
    TExecUMessParams* Kept = nullptr;

private:
    std::vector<std::int32_t> FSupported;
    std::intptr_t FResult;
};

// Other exception types pass through to the caller. The marker returned when nothing is thrown
// matches no refusal text, so a missing refusal fails the comparison.
std::string RaisedText(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return "<nothing raised>";
}

constexpr std::string_view NewScreensRefused =
    "La création de nouveaux écrans vous est interdite. Veuillez contacter votre administrateur.";

TEST_F(SessionTest, ARestrictedCommandIsRefusedToAUserHoldingItsRole)
{
    TRecordingUMessHandler Handler({2134}, 7);
    TGlbUserContext* User = GlbUserContexts->Add(51);
    User->AddRole(0x8020001);
    // The right is tested before the handler is called, so a refusal leaves Executed empty.
    EXPECT_EQ(RaisedText([] { GlbUMessManager->Execute(2134, nullptr); }), NewScreensRefused);
    EXPECT_TRUE(Handler.Executed.empty());

    User->ClearRoles();
    EXPECT_EQ(GlbUMessManager->Execute(2134, nullptr), 7);
    EXPECT_EQ(Handler.Executed, std::vector<std::int32_t>{2134});
}

TEST_F(SessionTest, WithoutAHandlerNoRightIsTested)
{
    TGlbUserContext* User = GlbUserContexts->Add(52);
    User->AddRole(0x8020001);
    // The user's role would forbid 2134, yet the call returns -1 and does not throw: the search
    // for a handler comes first, and the right is tested only when one is found.
    EXPECT_EQ(GlbUMessManager->Execute(2134, nullptr), -1);
}

TEST_F(SessionTest, NumberBeyondTheCommandsChecksItsRole)
{
    // 2326 lies past the menu actions, whose messages end at 2226, but a role can still forbid it.
    // Role 0x8020001 does not touch it; adding 0x8020004 does.
    TRecordingUMessHandler Handler({2326}, 1);
    TGlbUserContext* User = GlbUserContexts->Add(53);
    User->AddRole(0x8020001);
    EXPECT_EQ(GlbUMessManager->Execute(2326, nullptr), 1);
    User->AddRole(0x8020004);
    EXPECT_EQ(RaisedText([] { GlbUMessManager->Execute(2326, nullptr); }),
              "La modification des écrans vous est interdite. Veuillez contacter votre administrateur.");
}

TEST_F(SessionTest, AThreadWithoutUserIsRefusedRestrictedCommandsOnly)
{
    TRecordingUMessHandler Handler({2134, 2136}, 3);
    std::string Refusal;
    std::intptr_t Free = 0;
    // The new thread has no user, so 2134 is refused there while the unrestricted 2136 runs.
    // join() comes before the expectations, so both captured variables are written by the time
    // they are read.
    std::thread([&] {
        Refusal = RaisedText([] { GlbUMessManager->Execute(2134, nullptr); });
        Free = GlbUMessManager->Execute(2136, nullptr);
    }).join();
    EXPECT_EQ(Refusal, NewScreensRefused);
    EXPECT_EQ(Free, 3);
    EXPECT_EQ(Handler.Executed, std::vector<std::int32_t>{2136});
}

TEST(UMessManager, TheFirstRegisteredHandlerWinsAndRegisteringTwiceKeepsOne)
{
    const int Before = GlbUMessManager->HandlerCount();
    TRecordingUMessHandler First({2136}, 1);
    TRecordingUMessHandler Second({2136, 2137}, 2);
    // First registered itself when constructed; this second call adds nothing and leaves its place
    // ahead of Second. The count is thus Before + 2, and 2136, which both support, goes to First.
    GlbUMessManager->RegisterHandler(&First);
    EXPECT_EQ(GlbUMessManager->HandlerCount(), Before + 2);
    EXPECT_EQ(GlbUMessManager->FindHandler(2136), &First);
    EXPECT_EQ(GlbUMessManager->FindHandler(2137), &Second);
    EXPECT_EQ(GlbUMessManager->FindHandler(2138), nullptr);
    EXPECT_EQ(GlbUMessManager->Execute(2136, nullptr), 1);
}

TEST(UMessManager, AHandlerUnregistersWhenDestroyed)
{
    const int Before = GlbUMessManager->HandlerCount();
    {
        TRecordingUMessHandler Handler({2136}, 1);
        EXPECT_EQ(GlbUMessManager->HandlerCount(), Before + 1);
    }
    EXPECT_EQ(GlbUMessManager->HandlerCount(), Before);
    EXPECT_EQ(GlbUMessManager->FindHandler(2136), nullptr);
}

TEST(UMessManager, RefusalTexts)
{
    // Related numbers share a text, such as 2138 and 2211. Numbers without a text of their own,
    // here 2136 and 0, get the general refusal.
    const struct { std::int32_t UMess; std::string_view Text; } Cases[] = {
        {2134, NewScreensRefused},
        {2181, "La création de nouveaux formulaires vous est interdite. Veuillez contacter votre administrateur."},
        {2210,
         "La création de nouveaux modules de données vous est interdite. Veuillez contacter votre administrateur."},
        {2138, "La création de nouvelles requêtes vous est interdite. Veuillez contacter votre administrateur."},
        {2211, "La création de nouvelles requêtes vous est interdite. Veuillez contacter votre administrateur."},
        {2182, "La modification des formulaires vous est interdite. Veuillez contacter votre administrateur."},
        {2326, "La modification des écrans vous est interdite. Veuillez contacter votre administrateur."},
        {2179,
         "La personnalisation de la barre d'outils vous est interdite. Veuillez contacter votre administrateur."},
        {2135, "Le dialogue de sélection des écrans vous est interdit. Veuillez contacter votre administrateur."},
        {2183,
         "Le dialogue de sélection des formulaires vous est interdit. Veuillez contacter votre administrateur."},
        {2139, "Le dialogue de sélection des requêtes vous est interdit. Veuillez contacter votre administrateur."},
        {2149, "Le dialogue de sélection des requêtes vous est interdit. Veuillez contacter votre administrateur."},
        {2212, "Le dialogue de sélection des requêtes vous est interdit. Veuillez contacter votre administrateur."},
        {2136, "Vous n'avez pas les droits suffisants pour réaliser cette opération."},
        {0, "Vous n'avez pas les droits suffisants pour réaliser cette opération."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.UMess);
        EXPECT_EQ(UMessRightMessage(C.UMess), C.Text);
    }
}

// Each role forbids exactly its numbers of the table.
TEST_F(SessionTest, EachRoleForbidsItsNumbers)
{
    const struct { std::intptr_t Role; std::vector<std::int32_t> Numbers; } Cases[] = {
        {0x8020001, {2134, 2181, 2210}}, {0x8020002, {2138, 2211}}, {0x8020004, {2182, 2326}},
        {0x8020010, {2179}},             {0x8020020, {2135, 2183}}, {0x8020040, {2139, 2149, 2212}},
    };
    const std::vector<std::int32_t> All = {2134, 2181, 2210, 2138, 2211, 2182, 2326,
                                           2179, 2135, 2183, 2139, 2149, 2212, 2136};
    TGlbUserContext* User = GlbUserContexts->Add(54);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Role);
        // Roles add up on a user, so the previous case's role has to go before the next one is
        // given.
        User->ClearRoles();
        User->AddRole(static_cast<std::int32_t>(C.Role));
        for (std::int32_t N : All) {
            const bool Forbidden = std::find(C.Numbers.begin(), C.Numbers.end(), N) != C.Numbers.end();
            // HasRight reports a refusal by throwing, not by returning false, hence the two kinds
            // of expectation.
            if (Forbidden)
                EXPECT_THROW(GlbUMessManager->HasRight(N), Exception) << N;
            else
                EXPECT_TRUE(GlbUMessManager->HasRight(N)) << N;
        }
    }
}

// Supplies the dictionary for the translation test, through the method pointer given to
// ActivateLanguage. The file name is set only when Created is true; the answer is true either way.
class TLoader
{
public:
    bool Load(TTranslateDics* Dics, bool Created, void*)
    {
        if (Created)
            Dics->SetFileName(dic_Source, std::string(TEST_DATA_DIR) + "/umess.DUT");
        return true;
    }
};

TEST_F(SessionTest, TheRefusalIsTranslated)
{
    TRecordingUMessHandler Handler({2134}, 7);
    TGlbUserContext* User = GlbUserContexts->Add(55);
    User->SetGlbUserLanguage("ENU");
    User->AddRole(0x8020001);
    TLoader Loader;
    GlbTranslateDictionaries->ActivateLanguage(1033, MakeMethod(&Loader, &TLoader::Load), nullptr);
    // The text is captured while the language is active. RaisedText keeps the exception from
    // skipping the next call, which puts the shared dictionaries back to the default language for
    // later tests.
    const std::string Text = RaisedText([] { GlbUMessManager->Execute(2134, nullptr); });
    GlbTranslateDictionaries->ActivateDefaultLanguage();
    EXPECT_EQ(Text, "You may not create new screens. Please contact your administrator.");
}

// The lines of a fixture file.
std::vector<std::string> FixtureLines(std::string_view Name)
{
    TStringList Lines;
    Lines.SetText(ReadFixture(Name));
    return Items(Lines);
}

// Empty parts between separators are kept, but one after the last separator is not: "a||b" gives
// three parts, "a|b|" two, and an empty string none.
std::vector<std::string> SplitAt(const std::string& S, char Sep)
{
    std::vector<std::string> Parts;
    std::stringstream In(S);
    for (std::string Part; std::getline(In, Part, Sep);)
        Parts.push_back(Part);
    return Parts;
}

TEST(UMessManager, MenuActionNumbering)
{
    const std::vector<std::string> Names = FixtureLines("menu-actions.txt");
    ASSERT_EQ(Names.size(), MenuItemActionCount);
    EXPECT_EQ(Names[maNewScreen], "maNewScreen");
    EXPECT_EQ(Names[maCustomizeToolBar], "maCustomizeToolBar");
    EXPECT_EQ(Names[maOldRequest], "maOldRequest");
    // The three messages lie 0, 12 and 102 above 2124; 102 is the last index of the 103 actions.
    EXPECT_EQ(UMessOfAction(maUnknown), 2124);
    EXPECT_EQ(UMessOfAction(maNewPattern), 2136);
    EXPECT_EQ(UMessOfAction(maHistoriseClasses), 2226);
    TMenuItemActions All;
    for (std::size_t I = 0; I < MenuItemActionCount; ++I)
        All.Include(static_cast<TMenuItemAction>(I));
    EXPECT_EQ(All.Count(), 103u);
    // One bit per action, rounded up to whole bytes: (103 + 7) / 8 = 110 / 8 = 13.
    EXPECT_EQ((MenuItemActionCount + 7) / 8, 13u);
}

// The default groups, in order, against the fixture (one group a line:
// name|caption|editing|members).
TEST(UMessManager, TheDefaultActionGroups)
{
    const std::vector<std::string> Names = FixtureLines("menu-actions.txt");
    // An action's value is its line index in menu-actions.txt. An unknown name fails the test but
    // still yields a value, one past the last action.
    auto Ordinal = [&](const std::string& Name) {
        auto It = std::find(Names.begin(), Names.end(), Name);
        EXPECT_NE(It, Names.end()) << Name;
        return static_cast<TMenuItemAction>(It - Names.begin());
    };
    const std::vector<std::string> Groups = FixtureLines("action-groups.txt");
    // A separate manager is filled, so that clearing the groups at the end does not touch the
    // global one.
    TUMessManager Manager;
    InitActionGroups(Manager);
    ASSERT_EQ(Manager.GroupCount(), static_cast<int>(Groups.size()));
    ASSERT_EQ(GlbUMessManager->GroupCount(), static_cast<int>(Groups.size()));
    for (int I = 0; I < Manager.GroupCount(); ++I) {
        SCOPED_TRACE(Groups[static_cast<std::size_t>(I)]);
        const std::vector<std::string> Fields = SplitAt(Groups[static_cast<std::size_t>(I)], '|');
        // Guards the four indexes below. A group without members would give only three fields, as
        // SplitAt drops the empty last one.
        ASSERT_EQ(Fields.size(), 4u);
        TMenuItemActions Expected;
        for (const std::string& Member : SplitAt(Fields[3], ','))
            Expected.Include(Ordinal(Member));
        const TGroupActions* Group = Manager.Groups(I);
        EXPECT_EQ(Group->gaName, Fields[0]);
        EXPECT_EQ(Group->gaCaption, Fields[1]);
        EXPECT_EQ(Group->gaEditing, Fields[2] == "true");
        EXPECT_TRUE(Group->gaActions == Expected);
    }
    EXPECT_TRUE(Manager.GroupActions().ClearChildren());
    EXPECT_EQ(Manager.GroupCount(), 0);
}

TEST(UMessManager, TheCreatorReleasesTheParametersOnce)
{
    TRecordingUMessHandler Handler({2140}, 9);
    Handler.KeepParams = true;
    EXPECT_EQ(TUMessManager::Execute(2140, 42), 9);
    ASSERT_NE(Handler.Kept, nullptr);
    // The handler took its own reference, and the creator's single release leaves exactly that
    // one. A missing release would show 2 here, and a second one would have freed the object.
    EXPECT_EQ(Handler.Kept->RefCount(), 1);
    EXPECT_EQ(Handler.Kept->epAction, 42);
    EXPECT_EQ(Handler.Kept->_Release(), 0);
}

TEST(UMessManager, ExecuteActionFillsTheParameters)
{
    TRecordingUMessHandler Handler({2141}, 0);
    Handler.KeepParams = true;
    TObject Data;
    GlbUMessManager->ExecuteAction(2141, 5, &Data);
    ASSERT_NE(Handler.Kept, nullptr);
    EXPECT_EQ(Handler.Kept->epCaller, GlbUMessManager);
    EXPECT_EQ(Handler.Kept->epData, &Data);
    EXPECT_EQ(Handler.Kept->epAction, 5);
    // Released before the next call replaces Kept with a new parameter object; otherwise the first
    // would leak.
    Handler.Kept->_Release();

    GlbUMessManager->ExecuteAction(2141, 6, "obj://C/1");
    EXPECT_EQ(Handler.Kept->epData, nullptr);
    EXPECT_EQ(Handler.Kept->epObjectURL, "obj://C/1");
    EXPECT_EQ(Handler.Kept->RefCount(), 1);
    Handler.Kept->_Release();
}

} // namespace
