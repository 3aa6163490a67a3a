// The profiler's selection tree against the stand-in: loading on expansion,
// what profiling sends, checking by pattern, and the saved profiles.

#include "profselection.h"

#include "configxml.h"
#include "exttreeview.h"
#include "monitortest.h"
#include "proftest.h"

#include "strlists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

// The stand-in's units, as it lists them.
const std::vector<std::string> StandInUnits = {"srvsession", "dbquery", "rptengine", "uq7utils"};

// Finds tree nodes by their text and drives the window's own controls. Nodes are looked up again
// after a window is rebuilt, since pointers into the old tree die with it.
class ProfilerSelection : public ProfilerWindow
{
protected:
    TdbTreeNode* Unit(std::string_view Name) const { return Child(nullptr, Name); }
    // Searches one level only, the units when Parent is null, and compares the full text,
    // parameters included. It never loads anything: a child of a node not yet expanded is not
    // found and gives nullptr, so callers expand the parent first.
    TdbTreeNode* Child(TdbTreeNode* Parent, std::string_view Name) const
    {
        TdbTreeNode* N = Parent ? Parent->GetFirstChild() : Form->Treeview->Items().GetFirstNode();
        for (; N; N = N->GetNextSibling())
            if (N->Text() == Name)
                return N;
        return nullptr;
    }
    std::vector<std::string> UnitNames() const
    {
        std::vector<std::string> Names;
        for (TdbTreeNode* N = Form->Treeview->Items().GetFirstNode(); N; N = N->GetNextSibling())
            Names.push_back(N->Text());
        return Names;
    }
    static int CountOf(const std::vector<std::string>& Calls, std::string_view Method)
    {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), Method));
    }
    // Keeps the box's order and its duplicates, which the test of a repeated profile name relies
    // on.
    std::vector<std::string> ProfileNames() const
    {
        std::vector<std::string> Names;
        for (int I = 0; I < Form->cbProfiles->Items()->Count(); ++I)
            Names.push_back(Form->cbProfiles->Items()->Strings(I));
        return Names;
    }
    // The tree of the Part's example on the stand-in's units: srvsession
    // checked; dbquery half checked through TDbConnection checked and TDbQuery
    // half checked with only "Open (const SQL: string)" checked.
    void CheckTheExample()
    {
        // A whole unit is ticked without being expanded, so its classes stay unloaded; the two
        // levels below dbquery must be expanded before their nodes can be ticked.
        Unit("srvsession")->SetCheckStatus(csChecked);
        TdbTreeNode* DbQuery = Unit("dbquery");
        DbQuery->Expand(false);
        Child(DbQuery, "TDbConnection")->SetCheckStatus(csChecked);
        TdbTreeNode* Query = Child(DbQuery, "TDbQuery");
        Query->Expand(false);
        Child(Query, "Open (const SQL: string)")->SetCheckStatus(csChecked);
    }
};

TEST_F(ProfilerSelection, UnitsListedAtShowingAndLoadedOnceOnExpansion)
{
    Open();
    EXPECT_EQ(UnitNames(), StandInUnits);
    // Showing the window costs exactly these three requests; no classes are asked for yet.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"profiler.clear", "profiler.units", "profiler.hookedfunctions"}));
    // Nothing is loaded below the units at this point, yet each claims children: that claim gives
    // the button whose use triggers the loading.
    for (TdbTreeNode* N = Form->Treeview->Items().GetFirstNode(); N; N = N->GetNextSibling()) {
        EXPECT_EQ(N->NodeType(), pnUnit);
        EXPECT_TRUE(N->HasChildren());
    }

    // Emptying the log leaves only what the expansions send. Opening, closing and opening again
    // must give a single profiler.classes request, as the loaded children are kept.
    ClearLog();
    TdbTreeNode* DbQuery = Unit("dbquery");
    DbQuery->Expand(false);
    DbQuery->Collapse(false);
    DbQuery->Expand(false);
    EXPECT_EQ(Calls(), std::vector<std::string>{"profiler.classes"});
    ASSERT_EQ(DbQuery->Count(), 2);
    EXPECT_EQ(DbQuery->GetFirstChild()->NodeType(), pnClass);

    TdbTreeNode* Query = Child(DbQuery, "TDbQuery");
    Query->Expand(false);
    ASSERT_EQ(Query->Count(), 4);
    EXPECT_EQ(Query->GetFirstChild()->NodeType(), pnFunction);
    // Functions are the lowest level, so they offer no button from the start.
    EXPECT_FALSE(Query->GetFirstChild()->HasChildren());
    EXPECT_EQ(Query->GetFirstChild()->Text(), "Open (const SQL: string)");
    GrabToPng(Form->Treeview, std::string(MONITOR_ARTEFACTS_DIR) + "/profiler-selection.png");
}

TEST_F(ProfilerSelection, EmptyUnitsAndClassesLoseTheirButtons)
{
    Open();
    // The reply for this unit lists no class. That is only known after asking, so the button goes
    // away with the first expansion and not before.
    TdbTreeNode* Utils = Unit("uq7utils");
    Utils->Expand(false);
    EXPECT_EQ(Utils->Count(), 0);
    EXPECT_FALSE(Utils->HasChildren());

    TdbTreeNode* Engine = Unit("rptengine");
    Engine->Expand(false);
    EXPECT_TRUE(Engine->HasChildren());
    TdbTreeNode* Empty = Child(Engine, "TEmptyClass");
    ASSERT_NE(Empty, nullptr);
    Empty->Expand(false);
    EXPECT_FALSE(Empty->HasChildren());
    // TReportEngine was never expanded, so it still has its button; only a class that was asked
    // and came back empty loses it.
    EXPECT_TRUE(Child(Engine, "TReportEngine")->HasChildren());
}

// An expansion the server refuses, whatever the refusal (a 200 without
// content among them), shows why and loses nothing: the node keeps its
// button, shows no child, and the next expansion asks again.
TEST_F(ProfilerSelection, ARefusedExpansionKeepsItsButtonAndAsksAgain)
{
    // Each row is a different way for a request to fail, with a part of the message the user must
    // see. The method is filled in later, so that the same faults serve both levels of the tree.
    const struct { const char* Name; nlohmann::json Fault; const char* Says; } Refusals[] = {
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}, "Le serveur a répondu sans contenu"},
        {"refused", {{"kind", "error-status"}, {"status", 6}, {"message", "Inconnu"}}, "Inconnu"},
        {"malformed", {{"kind", "malformed"}}, "n'est pas un document XML bien formé"},
        {"truncated", {{"kind", "truncated"}}, ""},
    };
    for (const auto& R : Refusals) {
        for (const bool OfClass : {false, true}) {
            SCOPED_TRACE(std::string(R.Name) + (OfClass ? ", a class" : ", a unit"));
            // Every round needs a node whose children were not loaded yet, hence a newly opened
            // window for each of the eight combinations.
            Open();
            TdbTreeNode* Node = Unit("dbquery");
            if (OfClass) {
                // The unit is expanded before the fault is injected, so its classes load normally
                // and the fault meets the request for functions.
                Node->Expand(false);
                Node = Child(Node, "TDbQuery");
                ASSERT_NE(Node, nullptr);
            }
            nlohmann::json Fault = R.Fault;
            Fault["method"] = OfClass ? "profiler.functions" : "profiler.classes";
            StandIn().Inject(Fault);
            Dialogs.Clear();
            AsUser([&] { Node->Expand(false); });
            ASSERT_EQ(Dialogs.Errors().size(), 1u);
            EXPECT_NE(Dialogs.Errors()[0].find(R.Says), std::string::npos) << Dialogs.Errors()[0];
            EXPECT_EQ(Node->Count(), 0);
            EXPECT_TRUE(Node->HasChildren());
            // Closing the node first makes the next call a real expansion, even if the refused one
            // left the node open.
            Node->Collapse(false);
            AsUser([&] { Node->Expand(false); });
            // The fault was injected once and is used up, so the second request succeeds: the
            // error count stays at 1, and the 2 classes or 4 functions appear.
            EXPECT_EQ(Dialogs.Errors().size(), 1u);
            EXPECT_EQ(Node->Count(), OfClass ? 4 : 2);
        }
    }
}

TEST_F(ProfilerSelection, ProfilingSendsTheCheckedUnitThenEachCheckedClass)
{
    Open();
    TdbTreeNode* DbQuery = Unit("dbquery");
    DbQuery->SetCheckStatus(csChecked);
    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"profiler.clear", "profiler.add", "profiler.start",
                                                 "profiler.hookedfunctions"}));
    // An entry reads unit|class|function. A fully checked unit goes out as one entry with the
    // other two parts empty, without loading its classes.
    EXPECT_EQ(Adds(), std::vector<std::string>{"dbquery||"});
    // The same button ends the run, so that the next click starts a new one with the changed
    // selection.
    Click(Form.get(), "btnProfile");

    // Loaded under a checked unit, its classes start checked.
    DbQuery->Expand(false);
    EXPECT_EQ(Child(DbQuery, "TDbQuery")->CheckStatus(), csChecked);
    // One class unticked turns the unit half checked, and the unit can no longer be sent as a
    // whole: the remaining checked class is sent in its place, with an empty function part.
    Child(DbQuery, "TDbConnection")->SetCheckStatus(csNone);
    EXPECT_EQ(DbQuery->CheckStatus(), csHalfChecked);
    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Adds(), std::vector<std::string>{"dbquery|TDbQuery|"});

    // A half-checked class is walked into; its function goes by its full text.
    Click(Form.get(), "btnProfile");
    TdbTreeNode* Query = Child(DbQuery, "TDbQuery");
    Query->Expand(false);
    // TDbQuery has four functions, all checked through their class. Unticking three leaves Open
    // alone, so the class becomes half checked and a single entry naming that function is sent.
    Child(Query, "Fetch")->SetCheckStatus(csNone);
    Child(Query, "Close")->SetCheckStatus(csNone);
    Child(Query, "Prepare (Params: TParams)")->SetCheckStatus(csNone);
    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Adds(), std::vector<std::string>{"dbquery|TDbQuery|Open (const SQL: string)"});
}

TEST_F(ProfilerSelection, SpaceTicksAndUnticksTheFocusedUnit)
{
    Open();
    TdbTreeNode* Unit = Form->Treeview->Items().GetFirstNode();
    ASSERT_NE(Unit, nullptr);
    // The keys act on the focused tree's selected node, so both are set before the first key
    // press.
    Form->Treeview->SetFocus();
    Unit->SetSelected(true);
    PressKey(Form->Treeview, VK_SPACE);
    EXPECT_EQ(Unit->CheckStatus(), csChecked);
    // The units are collapsed, so Down goes to the next unit and not to a class.
    PressKey(Form->Treeview, VK_DOWN);
    PressKey(Form->Treeview, VK_SPACE);
    EXPECT_EQ(Unit->GetNextSibling()->CheckStatus(), csChecked);
    // Back on the first unit, a second Space clears the tick the first one set.
    PressKey(Form->Treeview, VK_UP);
    PressKey(Form->Treeview, VK_SPACE);
    EXPECT_EQ(Unit->CheckStatus(), csNone);
}

TEST_F(ProfilerSelection, CheckUnitsLikeAndUncheckAll)
{
    Open();
    Unit("dbquery")->SetCheckStatus(csChecked);
    // The answer to the prompt is queued before the click, because the prompt opens and is
    // answered within it.
    Dialogs.Queries.push_back("uq7%");
    Click(Form.get(), "btnCheck");
    EXPECT_EQ(Unit("uq7utils")->CheckStatus(), csChecked);
    // Checking by pattern only adds ticks: dbquery does not match "uq7%" and still keeps the one
    // it had.
    EXPECT_EQ(Unit("dbquery")->CheckStatus(), csChecked);
    EXPECT_EQ(Unit("srvsession")->CheckStatus(), csNone);
    ASSERT_FALSE(Dialogs.Shown().empty());
    EXPECT_EQ(Dialogs.Shown().back().Title, "Check units");

    // Letter case counts.
    Dialogs.Queries.push_back("SRV%");
    Click(Form.get(), "btnCheck");
    EXPECT_EQ(Unit("srvsession")->CheckStatus(), csNone);

    // Loads classes under a checked unit, which start checked, so that unchecking has ticks to
    // clear on the level below the units too.
    Unit("dbquery")->Expand(false);
    Click(Form.get(), "btnUncheck");
    for (const std::string& Name : StandInUnits)
        EXPECT_EQ(Unit(Name)->CheckStatus(), csNone) << Name;
    EXPECT_EQ(Child(Unit("dbquery"), "TDbQuery")->CheckStatus(), csNone);
}

TEST_F(ProfilerSelection, ProfileSavesTheThreeTextsAndLoadsIntoAFreshWindow)
{
    Open();
    CheckTheExample();
    EXPECT_EQ(Unit("dbquery")->CheckStatus(), csHalfChecked);
    Dialogs.Queries.push_back("demo");
    Click(Form.get(), "btnNewProfile");
    EXPECT_EQ(Form->cbProfiles->Text(), "demo");

    // The settings are read back from the file, which shows that the profile was written out and
    // not just held in memory.
    Settings.Reload();
    // Each level has its own text, its parts joined by "@": whole units, classes checked within
    // half-checked units, and functions checked within half-checked classes. Nothing is written
    // twice, so the half-checked dbquery is not among the units.
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\demo\\units"), "srvsession");
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\demo\\classes"), "dbquery@TDbConnection");
    // A function is saved by its bare name: "Open (const SQL: string)" becomes "Open". The
    // profiling request, by contrast, sends the full text.
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\demo\\procedures"), "dbquery@TDbQuery@Open");

    // The old window goes first, so the ticks found below can only come from the saved profile.
    Form.reset();
    Open();
    EXPECT_EQ(ProfileNames(), std::vector<std::string>{"demo"});
    ClearLog();
    Form->cbProfiles->SetItemIndex(0);
    Form->cbProfilesChange(Form->cbProfiles);
    // Applying loads only what it must reach: the classes of dbquery and the functions of
    // TDbQuery. srvsession and TDbConnection are ticked whole, so neither is expanded.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"profiler.classes", "profiler.functions"}));
    EXPECT_EQ(Unit("srvsession")->CheckStatus(), csChecked);
    TdbTreeNode* DbQuery = Unit("dbquery");
    EXPECT_TRUE(DbQuery->Expanded());
    EXPECT_EQ(DbQuery->CheckStatus(), csHalfChecked);
    EXPECT_EQ(Child(DbQuery, "TDbConnection")->CheckStatus(), csChecked);
    TdbTreeNode* Query = Child(DbQuery, "TDbQuery");
    EXPECT_TRUE(Query->Expanded());
    EXPECT_EQ(Query->CheckStatus(), csHalfChecked);
    // The saved "Open" has to find the node whose text goes on with its parameters.
    EXPECT_EQ(Child(Query, "Open (const SQL: string)")->CheckStatus(), csChecked);
    EXPECT_EQ(Child(Query, "Fetch")->CheckStatus(), csNone);
    EXPECT_EQ(Unit("rptengine")->CheckStatus(), csNone);
}

TEST_F(ProfilerSelection, FunctionWithoutParametersIsRestored)
{
    Open();
    TdbTreeNode* Query = nullptr;
    Unit("dbquery")->Expand(false);
    Query = Child(Unit("dbquery"), "TDbQuery");
    Query->Expand(false);
    // This function's text has no parameter list, so saving has nothing to cut and restoring must
    // match the name up to the end of the text.
    Child(Query, "Fetch")->SetCheckStatus(csChecked);
    Dialogs.Queries.push_back("fetch");
    Click(Form.get(), "btnNewProfile");
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\fetch\\procedures"), "dbquery@TDbQuery@Fetch");

    Form.reset();
    Open();
    Form->cbProfiles->SetItemIndex(0);
    Form->cbProfilesChange(Form->cbProfiles);
    // The class is already loaded here: applying the profile expanded the unit to reach the
    // function.
    Query = Child(Unit("dbquery"), "TDbQuery");
    ASSERT_NE(Query, nullptr);
    EXPECT_EQ(Child(Query, "Fetch")->CheckStatus(), csChecked);
    EXPECT_EQ(Query->CheckStatus(), csHalfChecked);
}

TEST_F(ProfilerSelection, SameClassNameUnderTwoUnitsChecksBoth)
{
    // Entries are separated by commas, and each class carries its unit. The profile is stored
    // before the window opens, because the box of profiles is filled from the settings at that
    // point.
    GlbXmlConfig->SaveString("profiler\\shared\\classes", "srvsession@TShared,dbquery@TShared");
    Open();
    // Both units are expanded while the profile is applied, so the same class list has to be
    // served twice.
    Answer("profiler.classes", "<classes><class name=\"TShared\"/><class name=\"TOther\"/></classes>", 2);
    Form->cbProfiles->SetItemIndex(0);
    Form->cbProfilesChange(Form->cbProfiles);
    for (const char* Name : {"srvsession", "dbquery"}) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(Child(Unit(Name), "TShared")->CheckStatus(), csChecked);
        // Only the named class is ticked, which also leaves each unit half checked rather than
        // checked.
        EXPECT_EQ(Child(Unit(Name), "TOther")->CheckStatus(), csNone);
        EXPECT_EQ(Unit(Name)->CheckStatus(), csHalfChecked);
    }
}

TEST_F(ProfilerSelection, EntriesTheServerNoLongerHasAreSkipped)
{
    // The unknown unit stands first on purpose of the check below: dbquery behind it must still be
    // ticked, so a skipped entry does not end the list.
    GlbXmlConfig->SaveString("profiler\\old\\units", "gone,dbquery");
    GlbXmlConfig->SaveString("profiler\\old\\classes", "gone@TGone,srvsession@TGone,srvsession@TUserContext");
    // One entry has a known class with an unknown function, the other an unknown class. Neither
    // ticks anything, so rptengine ends unchecked although it was searched.
    GlbXmlConfig->SaveString("profiler\\old\\procedures", "rptengine@TReportEngine@Gone,rptengine@TNone@Render");
    Open();
    Form->cbProfiles->SetItemIndex(0);
    Form->cbProfilesChange(Form->cbProfiles);
    EXPECT_EQ(Unit("dbquery")->CheckStatus(), csChecked);
    EXPECT_EQ(Unit("srvsession")->CheckStatus(), csHalfChecked);
    EXPECT_EQ(Child(Unit("srvsession"), "TUserContext")->CheckStatus(), csChecked);
    EXPECT_EQ(Unit("rptengine")->CheckStatus(), csNone);
}

TEST_F(ProfilerSelection, ServerErrorWhileExpandingEndsTheApplyingInTheErrorBox)
{
    GlbXmlConfig->SaveString("profiler\\p\\units", "uq7utils");
    GlbXmlConfig->SaveString("profiler\\p\\procedures", "dbquery@TDbQuery@Fetch");
    Open();
    // To reach Fetch, the classes of dbquery load normally; the request for the functions of
    // TDbQuery is the one that fails.
    StandIn().Inject({{"method", "profiler.functions"}, {"kind", "error-status"}, {"status", 6},
                      {"message", "Classe inconnue"}});
    Form->cbProfiles->SetItemIndex(0);
    AsUser([&] { Form->cbProfilesChange(Form->cbProfiles); });
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"Classe inconnue"});
    // The units are applied before the functions, and what was ticked before the error stays:
    // there is no rolling back.
    EXPECT_EQ(Unit("uq7utils")->CheckStatus(), csChecked);
    // The class node exists, since its unit did load, but it has no functions below it.
    EXPECT_EQ(Child(Unit("dbquery"), "TDbQuery")->Count(), 0);
}

TEST_F(ProfilerSelection, NewProfileWithAListedNameAddsASecondEntryAndOverwrites)
{
    Open();
    Unit("dbquery")->SetCheckStatus(csChecked);
    Dialogs.Queries.push_back("p1");
    Click(Form.get(), "btnNewProfile");
    // The selection changes between the two saves, so the stored text tells which of them won.
    Unit("dbquery")->SetCheckStatus(csNone);
    Unit("uq7utils")->SetCheckStatus(csChecked);
    Dialogs.Queries.push_back("p1");
    Click(Form.get(), "btnNewProfile");
    // The box gets a second line with the same name and selects it, index 1, while the settings
    // keep a single section whose units went from dbquery to uq7utils.
    EXPECT_EQ(ProfileNames(), (std::vector<std::string>{"p1", "p1"}));
    EXPECT_EQ(Form->cbProfiles->ItemIndex(), 1);
    Settings.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("profiler\\p1\\units"), "uq7utils");
    TStringList Sections;
    GlbXmlConfig->ReadSections("profiler", Sections);
    EXPECT_EQ(Sections.Count(), 1);
}

TEST_F(ProfilerSelection, ProfileNameTheSettingsFileCannotHoldIsRefused)
{
    // An unrelated value is put on disk first, so that damage to the file by a bad name would show
    // when it is read again.
    GlbXmlConfig->SaveString("login\\urls", "http://kept");
    GlbXmlConfig->Save();
    Open();
    Unit("dbquery")->SetCheckStatus(csChecked);
    // A profile name becomes an element name in the settings file, and a backslash separates the
    // levels of a settings key, so neither kind of character can be stored.
    const struct { const char* Name; } Cases[] = {{"a b"}, {"1st"}, {"a<b"}, {"a\\b"}, {"x:y"}, {""}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Dialogs.Clear();
        Dialogs.Queries.push_back(C.Name);
        // The refusal comes as an error carrying the name as typed, before anything is stored or
        // listed.
        AsUser([&] { Form->btnNewProfileClick(nullptr); });
        EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{std::string("Nom de profil invalide : ") + C.Name});
    }
    EXPECT_EQ(Form->cbProfiles->Items()->Count(), 0);

    // The file still loads at the next start, with what it held.
    Settings.Reload();
    EXPECT_EQ(GlbXmlConfig->LoadString("login\\urls"), "http://kept");
    TStringList Sections;
    GlbXmlConfig->ReadSections("profiler", Sections);
    // No section was left behind by the refused names, not even an empty one.
    EXPECT_EQ(Sections.Count(), 0);
}

} // namespace
