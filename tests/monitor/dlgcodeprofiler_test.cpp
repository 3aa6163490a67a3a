// The code profiler window against the stand-in: showing, profiling and the
// results, sorting and find, the source view, the silent close without a
// server, and its place in the program's shutdown.

#include "dlgcodeprofiler.h"

#include "cancelledcalls.h"
#include "listcolumnsfit.h"
#include "monitortest.h"
#include "profresults.h"
#include "profselection.h"
#include "proftest.h"
#include "uMainMonitor.h"
#include "udoffile.h"

#include "ueditor.h"

#include "utranslate.h"

#include "comctrls.h"
#include "extctrls.h"
#include "forms.h"
#include "menus.h"

#include "appfolder.h"

#include "strlists.h"
#include "ustring.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Handed to the tests through Dialogs.Files, as the project file a user would pick in the file
// dialog. A unit named by profiler.find is then looked up through it, and the tests expect the
// sources of the demosrc folder.
const std::string DemoDof = std::string(TESTSERVER_DIR) + "/demosrc/demo.dof";

// The sort column and direction live outside the form: ResetProfilerSort and ProfilerSortColumn
// take no form. A sort left by one test would therefore reach the next, so the fixture resets it
// at both ends.
class CodeProfiler : public ProfilerWindow
{
protected:
    void SetUp() override
    {
        ProfilerWindow::SetUp();
        // Without this, a test that counts clicks on a column could start in the middle of another
        // test's ascending and descending turns, and "the first click sorts descending" would no
        // longer hold.
        ResetProfilerSort();
    }
    void TearDown() override
    {
        ResetProfilerSort();
        ProfilerWindow::TearDown();
    }

    // Profiles the units matching Pattern and stops: the results are filled.
    void ProfileAndStop(std::string_view Pattern)
    {
        // CheckUnitsLike adds to the units already checked. They stay checked after the stop, so a
        // later press of btnProfile in the same test profiles them again.
        CheckUnitsLike(*Form->Treeview, Pattern);
        Click(Form.get(), "btnProfile");
        // A failed ASSERT returns from this helper only, and the calling test goes on. Tests that
        // depend on the rows check the row count themselves.
        ASSERT_TRUE(Form->btnProfile->Down());
        Click(Form.get(), "btnRefreshResult");
        Click(Form.get(), "btnProfile");
        ASSERT_FALSE(Form->btnProfile->Down());
    }
    // The list view keeps the first column as the row's caption and the others as sub-items, so
    // the index shifts by one: the column of value 1 is read from Strings(0). Rows come in their
    // present display order, which is what the sort tests compare.
    std::vector<std::string> Column(TProfilerColumn C) const
    {
        std::vector<std::string> Texts;
        TListItems& Rows = *Form->lvResult->Items();
        for (int I = 0; I < Rows.Count(); ++I)
            Texts.push_back(C == pcName ? Rows.Item(I)->Caption() : Rows.Item(I)->SubItems()->Strings(C - 1));
        return Texts;
    }
    // A row made by hand, numbers padded as the window pads them.
    void AddRow(const std::string& Name, const std::string& Percent, const std::string& Count)
    {
        // The values must be added in the order of the columns, since Column and the window's sort
        // find them by position. The two times and the address are the same in each row, so a test
        // varies just the name, percentage and count.
        TListItem* Row = Form->lvResult->Items()->Add();
        Row->SetCaption(Name);
        Row->SubItems()->Add(PadLeft(Percent, 9));
        Row->SubItems()->Add(PadLeft("1,0000", 10));
        Row->SubItems()->Add(PadLeft(Count, 10));
        Row->SubItems()->Add(PadLeft("2,0000", 10));
        Row->SubItems()->Add("0");
    }
    void ClickColumn(TProfilerColumn C)
    {
        // Calls the handler directly with the column object, as a click on the header would. That
        // the handler is really attached to the list is checked in the first test.
        Form->lvResultColumnClick(Form->lvResult, Form->lvResult->Columns()->Items(C));
    }
    void DoubleClickRow(int Index)
    {
        // The handler receives just the list, not a row, so the row has to be selected before the
        // call.
        Form->lvResult->SetSelected(Form->lvResult->Items()->Item(Index));
        // AsUser makes the call a user action: an error raised inside ends in Dialogs.Errors
        // instead of leaving the test.
        AsUser([&] { Form->lvResultDblClick(Form->lvResult); });
    }
};

TEST_F(CodeProfiler, ShowingListsUnitsLoadsProfileNamesAndHidesTheSource)
{
    // Saved before Open, because the window loads the profile names when it is shown. Each name
    // under "profiler" gives one entry of the combo box, hence the count of two below.
    GlbXmlConfig->SaveString("profiler\\first\\units", "dbquery");
    GlbXmlConfig->SaveString("profiler\\second\\units", "");
    Open();
    EXPECT_EQ(Form->Caption(), "Code profiler");
    EXPECT_EQ(Form->ClientWidth(), 820);
    EXPECT_EQ(Form->ClientHeight(), 339);
    EXPECT_EQ(SelectionUnitCount(*Form->Treeview), 4);
    EXPECT_EQ(Form->lvResult->Items()->Count(), 0);
    EXPECT_EQ(Form->cbProfiles->Items()->Count(), 2);
    EXPECT_FALSE(Form->PanelEditor->Visible());
    EXPECT_FALSE(Form->SplitterEditor->Visible());
    EXPECT_TRUE(Form->Editor->ReadOnly());
    EXPECT_EQ(Form->lvResult->Columns()->Count(), 6);
    EXPECT_EQ(Form->lvResult->Columns()->Items(pcAddress)->Caption(), "Address");
    EXPECT_EQ(Form->btnProfile->Hint(), "Profile ");
    // The helpers ClickColumn and DoubleClickRow call the form's methods directly, so they would
    // pass even if the events were not connected. This is the check that they are.
    EXPECT_TRUE(Form->lvResult->OnDblClick && Form->lvResult->OnColumnClick && Form->lvResult->OnCompare);

    Click(Form.get(), "btnViewSource");
    EXPECT_TRUE(Form->PanelEditor->Visible());
    // Together the two checks put the right edge of the splitter on the left edge of the panel, or
    // one pixel before it. They fail if the two controls are laid out in the wrong order or
    // overlap.
    EXPECT_LE(Form->SplitterEditor->Left() + Form->SplitterEditor->Width(), Form->PanelEditor->Left());
    EXPECT_GE(Form->SplitterEditor->Left() + Form->SplitterEditor->Width() + 1, Form->PanelEditor->Left());
    Painted(Form.get(), "profiler-window.png");
    Click(Form.get(), "btnViewSource");
    EXPECT_FALSE(Form->PanelEditor->Visible());
}

// The panel's width is kept as a share of the window, not as pixels. With the first width of 820,
// the share must lie between a third (273) and a half (410); the later widths are derived from it,
// with 4 pixels allowed for rounding and borders.
TEST_F(CodeProfiler, TheSourcePanelTakesAShareOfTheWindowAndGrowsWithIt)
{
    Open();
    Click(Form.get(), "btnViewSource");
    const int Shown = Form->PanelEditor->Width();
    EXPECT_GE(Shown, Form->ClientWidth() / 3);
    EXPECT_LE(Shown, Form->ClientWidth() / 2);
    // Maximised, or simply made wider: the panel keeps its share.
    Form->SetClientWidth(1640);
    // The resize has to be handled by the event loop before the panel's new width can be read.
    Application->ProcessMessages();
    EXPECT_NEAR(Form->PanelEditor->Width(), 2 * Shown, 4);
    // The share the user gives it with the splitter is kept from then on.
    Form->PanelEditor->SetWidth(410);
    // The width was set in code and not by dragging, so the test reports the move itself. The form
    // then has a new share to keep: 410 of 1640 is a quarter, and a quarter of 820 is the 205
    // expected below.
    Form->SplitterEditorMoved(Form->SplitterEditor);
    Form->SetClientWidth(820);
    Application->ProcessMessages();
    EXPECT_NEAR(Form->PanelEditor->Width(), 205, 4);
    Painted(Form.get(), "profiler-source-share.png");
}

TEST_F(CodeProfiler, ProfilingThenStoppingFillsTheResults)
{
    Open();
    CheckUnitsLike(*Form->Treeview, "dbquery");
    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");
    // A start reports the number of hooked procedures but lists nothing; rows appear with a
    // refresh or a stop.
    EXPECT_EQ(Form->lvResult->Items()->Count(), 0);
    Click(Form.get(), "btnRefreshResult");
    // Drops the calls of the start and of the refresh, so that the list below holds the stop's own
    // calls: the stop first, then the hooked functions, read twice.
    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"profiler.stop", "profiler.hookedfunctions",
                                                 "profiler.hookedfunctions"}));
    EXPECT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");

    // Reply order; the numbers padded, the percentages in the French format.
    EXPECT_EQ(Column(pcName),
              (std::vector<std::string>{"dbquery.TDbQuery.Open (const SQL: string)", "dbquery.TDbQuery.Fetch",
                                        "dbquery.TDbQuery.Close", "dbquery.TDbQuery.Prepare (Params: TParams)",
                                        "dbquery.TDbConnection.Connect", "dbquery.TDbConnection.StartTransaction",
                                        "dbquery.TDbConnection.Commit"}));
    // The percentages are shares of one total. With two decimals each is off by at most 0,005, so
    // seven of them by at most 0,035, which the tolerance of 0,05 covers.
    double Sum = 0;
    for (const std::string& P : Column(pcPercent)) {
        SCOPED_TRACE(P);
        ASSERT_EQ(P.size(), 10u);
        EXPECT_EQ(P.substr(P.size() - 2), " %");
        std::string Number = Trim(P.substr(0, P.size() - 2));
        ASSERT_NE(Number.find(','), std::string::npos);
        // std::stod stops at a comma under the C locale, so "8,82" would be read as 8 and the sum
        // would fall short.
        Number[Number.find(',')] = '.';
        Sum += std::stod(Number);
    }
    EXPECT_NEAR(Sum, 100.0, 0.05);
    // One width for each numeric column matters beyond the looks: the counts are sorted as text,
    // and text order matches number order only while the widths are equal.
    for (TProfilerColumn C : {pcSelfMs, pcCount, pcMs})
        for (const std::string& T : Column(C))
            EXPECT_EQ(T.size(), 11u) << T;
    for (const std::string& T : Column(pcCount))
        EXPECT_GT(std::stoi(T), 0);
    // Each address as the server wrote it: the stand-in places dbquery's
    // functions after the five of srvsession.
    const std::vector<std::string> Addresses = Column(pcAddress);
    // The list shows addresses in decimal. The first dbquery function is the sixth of the server:
    // 4198400 + 5 * 288 = 4199840, and the last is 4198400 + 11 * 288 = 4201568.
    for (int I = 0; I < 7; ++I)
        EXPECT_EQ(Addresses[static_cast<std::size_t>(I)], std::to_string(0x00401000 + (5 + I) * 0x120));
    Painted(Form->lvResult, "profiler-results.png");
}

// The rows carry wide figures on purpose: a full hundred percent and a count of ten digits.
// CutColumns names the columns whose text does not fit, so an empty answer means that titles and
// figures are shown whole.
TEST_F(CodeProfiler, ResultColumnsShowTheirTitlesAndFiguresWhole)
{
    Open();
    AddRow("dbquery.TDbQuery.Open", "100,00 %", "1234567890");
    AddRow("dbquery.TDbQuery.Fetch", "8,82 %", "12");
    EXPECT_EQ(CutColumns(Form->lvResult), std::vector<std::string>{});
    Painted(Form->lvResult, "profiler-columns.png");
}

// Clearing drops the figures on the server, not the hooks: the next refresh still returns the
// seven functions, with zero times. There is then no total to take a share of, and the window must
// show a plain zero instead of failing on the division.
TEST_F(CodeProfiler, ClearedResultsShowZeroPercentEverywhere)
{
    Open();
    ProfileAndStop("dbquery");
    ClearLog();
    Click(Form.get(), "btnClear");
    EXPECT_EQ(Calls(), std::vector<std::string>{"profiler.clearresult"});
    // The clear empties the list and does not read the results again; the rows come back with the
    // refresh.
    EXPECT_EQ(Form->lvResult->Items()->Count(), 0);
    Click(Form.get(), "btnRefreshResult");
    ASSERT_EQ(Form->lvResult->Items()->Count(), 7);
    for (const std::string& P : Column(pcPercent))
        EXPECT_EQ(P, "       0 %");
    for (const std::string& T : Column(pcCount))
        EXPECT_EQ(T, "          0");
    for (const std::string& T : Column(pcSelfMs))
        EXPECT_EQ(T, "     0,0000");
}

// The count is compared as padded text, where a space sorts before a digit: "100" comes after "
// 12", which comes after "  9". Without the padding "9" would be the greatest. The percentage is
// compared as a number, its difference cut to a whole number.
TEST_F(CodeProfiler, SortingCountAsPaddedTextAndPercentByTruncatedDifference)
{
    Open();
    AddRow("a", "12,90 %", "12");
    AddRow("b", "5,00 %", "9");
    AddRow("c", "12,30 %", "100");
    ClickColumn(pcCount);  // the first click sorts descending
    EXPECT_EQ(Column(pcName), (std::vector<std::string>{"c", "a", "b"}));
    ClickColumn(pcCount);
    EXPECT_EQ(Column(pcName), (std::vector<std::string>{"b", "a", "c"}));

    Form->lvResult->Items()->Clear();
    AddRow("a", "12,90 %", "1");
    AddRow("b", "5,00 %", "1");
    AddRow("c", "12,30 %", "1");
    // Another column starts again with descending order. The difference between 12,90 and 12,30 is
    // 0,6, cut to 0, so a and c count as equal and stay in the order they were added, with b last.
    ClickColumn(pcPercent);
    EXPECT_EQ(Column(pcName), (std::vector<std::string>{"a", "c", "b"}));
    // 12.9 and 12.3 are less than one apart: equal, so they keep their order.
    ClickColumn(pcPercent);
    EXPECT_EQ(Column(pcName), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(ProfilerSortColumn(), pcPercent);

    // The hand-made rows share one address, so they compare as equal and the order of the previous
    // sort must survive. This needs a stable sort.
    ClickColumn(pcAddress);
    EXPECT_EQ(Column(pcName), (std::vector<std::string>{"b", "a", "c"}));
}

// The search ignores case and looks anywhere in the name. "FETCH" is kept as "fetch"; it is in the
// second and third rows, and the first of these gets the focus.
TEST_F(CodeProfiler, FindFocusesTheFirstRowContainingTheText)
{
    Open();
    AddRow("TDbQuery.Open", "1,00 %", "1");
    AddRow("TDbQuery.Fetch", "1,00 %", "1");
    AddRow("TSession.FetchAll", "1,00 %", "1");
    // Queued before the click, because the query dialog opens and is answered within the click
    // itself.
    Dialogs.Queries.push_back("FETCH");
    Click(Form.get(), "miFind");
    EXPECT_EQ(Form->SearchText(), "fetch");
    ASSERT_NE(Form->lvResult->ItemFocused(), nullptr);
    EXPECT_EQ(Form->lvResult->ItemFocused()->Caption(), "TDbQuery.Fetch");
    ASSERT_FALSE(Dialogs.Shown().empty());
    EXPECT_EQ(Dialogs.Shown().back().Title, "Find in result");

    // No match: the focus stays.
    Dialogs.Queries.push_back("nowhere");
    Click(Form.get(), "miFind");
    EXPECT_EQ(Form->lvResult->ItemFocused()->Caption(), "TDbQuery.Fetch");
}

// The window cannot work without the calls of its opening: it goes, and says
// why, with no further call.
TEST_F(CodeProfiler, AFailingOpeningClosesTheWindowAndSaysWhy)
{
    // Calls is the exact log expected for each case. It ends with the call that fails, which
    // proves that the opening stops there and that closing the window sends no profiler.clear
    // either.
    const struct
    {
        const char* Kind;
        const char* Method;
        nlohmann::json Fault;
        const char* Says;
        std::vector<std::string> Calls;
    } Cases[] = {
        {"refused", "profiler.clear", {{"kind", "error-status"}, {"status", 5}, {"message", "Profilage interdit"}},
         "Profilage interdit", {"profiler.clear"}},
        {"error page", "profiler.clear", {{"kind", "http-status"}, {"status", 500}}, "Internal Server Error",
         {"profiler.clear"}},
        {"cancelled", "profiler.clear", nullptr, "Annulé : le serveur peut encore exécuter la commande",
         {"profiler.clear"}},
        {"units answered by an empty 200", "profiler.units", {{"kind", "http-status"}, {"status", 200}, {"body", ""}},
         "Le serveur a répondu sans contenu", {"profiler.clear", "profiler.units"}},
        {"units refused", "profiler.units", {{"kind", "error-status"}, {"status", 5}, {"message", "Unités cachées"}},
         "Unités cachées", {"profiler.clear", "profiler.units"}},
        {"hooked functions refused", "profiler.hookedfunctions",
         {{"kind", "error-status"}, {"status", 5}, {"message", "Fonctions cachées"}}, "Fonctions cachées",
         {"profiler.clear", "profiler.units", "profiler.hookedfunctions"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Kind);
        ClearLog();
        Dialogs.Clear();
        // As the menu opens it: the error reaches the user action's box.
        if (!C.Fault.is_null()) {
            // The case is const, so the method name is added to a copy before the fault is sent.
            nlohmann::json Fault = C.Fault;
            Fault["method"] = C.Method;
            StandIn().Inject(Fault);
            AsUser([&] { ShowCodeProfiler(URL, &Caller, false); });
        } else {
            // A fault left null stands for the cancelled case. The server is held still so that
            // the call keeps waiting, and the progress is cancelled meanwhile. Both objects have
            // to live through the opening, and the server runs again when the block ends, before
            // the log is read.
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            AsUser([&] { ShowCodeProfiler(URL, &Caller, false); });
        }
        // The failed window still exists when the call returns, already marked as having no
        // server. It is freed later by the event loop, so both states can be checked in this
        // order.
        ASSERT_NE(CodeProfilerForm(), nullptr);
        EXPECT_TRUE(CodeProfilerForm()->NoServer());
        EXPECT_TRUE(ProcessUntil([] { return CodeProfilerForm() == nullptr; }));
        // A few more turns of the loop give a second error box or a late call the chance to appear
        // before they are counted.
        for (int I = 0; I < 5; ++I)
            Application->ProcessMessages();
        ASSERT_EQ(Dialogs.Errors().size(), 1u);
        EXPECT_NE(Dialogs.Errors()[0].find(C.Says), std::string::npos) << Dialogs.Errors()[0];
        EXPECT_EQ(Calls(), C.Calls);
    }
}

// The refusal's box is a real modal window, closed by a click: the window
// that asked to go is freed while it shows, never under its own code, and
// the profiler opens at the next choice.
TEST_F(CodeProfiler, ARefusedOpeningsBoxOutlivesTheWindow)
{
    // An injected fault is used up by one call. The second opening further down therefore meets a
    // working server without any cleaning up.
    StandIn().Inject({{"method", "profiler.clear"}, {"kind", "error-status"}, {"status", 5},
                      {"message", "Profilage interdit"}});
    {
        // Unlike the recorded dialogs of the other tests, this box runs a modal loop of its own.
        // The form's deferred freeing can happen inside that loop, which is the case tested here.
        TAnsweredErrorBoxes Boxes([](TCustomForm&, TWinControl& Ok) { ClickControl(&Ok); });
        AsUser([&] { ShowCodeProfiler(URL, &Caller, false); });
        EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{"Profilage interdit"});
        EXPECT_TRUE(ProcessUntil([] { return CodeProfilerForm() == nullptr; }));
    }
    ClearLog();
    AsUser([&] { ShowCodeProfiler(URL, &Caller, false); });
    ASSERT_NE(CodeProfilerForm(), nullptr);
    EXPECT_FALSE(CodeProfilerForm()->NoServer());
    EXPECT_EQ(Calls().front(), "profiler.clear");
    CodeProfilerForm()->Close();
    // Freed from the event loop, while this test's caller still lives.
    for (int I = 0; I < 5; ++I)
        Application->ProcessMessages();
}

// The first double click needs a project file to find sources in. Once one is chosen the form
// keeps it, and later double clicks ask nothing; a cancelled choice is not kept.
TEST_F(CodeProfiler, DoubleClickShowsTheSourceLineFromTheChosenProjectFile)
{
    Open();
    ProfileAndStop("srvsession");
    ASSERT_EQ(Form->lvResult->Items()->Count(), 5);

    // Cancelled: nothing, and the next double click asks again.
    DoubleClickRow(0);
    DoubleClickRow(0);
    // Two requests for two double clicks: a cancel must not be remembered as an answer.
    ASSERT_EQ(Dialogs.FileRequests.size(), 2u);
    EXPECT_EQ(Dialogs.FileRequests[0].Filter, "dof files (*.dof)|*.dof");
    EXPECT_EQ(Dialogs.FileRequests[0].InitialDir, ApplicationFolder());
    EXPECT_EQ(Form->DofFile(), nullptr);
    EXPECT_EQ(Form->PanelInfos->Caption(), "");

    // Filled while the panel is hidden.
    Dialogs.Files.push_back(DemoDof);
    DoubleClickRow(0);
    EXPECT_TRUE(Dialogs.Errors().empty());
    ASSERT_NE(Form->DofFile(), nullptr);
    bool Found = false;
    const std::string Path = Form->DofFile()->FindUnit("srvsession.pas", &Found);
    ASSERT_TRUE(Found);
    // Compares the files and not the spelling, since the path built from the project's folders may
    // be written differently. The caption below uses the path exactly as FindUnit returned it.
    EXPECT_TRUE(fs::equivalent(Path, std::string(TESTSERVER_DIR) + "/demosrc/srvsession.pas"));
    EXPECT_EQ(Form->PanelInfos->Caption(), "  File:" + Path + " Line:100");
    EXPECT_EQ(Form->Editor->CaretY(), 100);
    // The line is shown ten below the top, 100 - 10 = 90, so that the code before it can be read
    // too.
    EXPECT_EQ(Form->Editor->TopLine(), 90);
    EXPECT_NE(Form->Editor->Lines()->Strings(99).find("CreateSession"), std::string::npos);
    TedtLineAttribute* Marked = Form->Editor->FindAttribute(100);
    ASSERT_NE(Marked, nullptr);
    EXPECT_EQ(Marked->Color(), clWhite);
    EXPECT_EQ(Marked->bkColor(), clMaroon);

    // The second row, the list kept: no dialog.
    DoubleClickRow(1);
    // Still three: the two cancelled requests and the one answered.
    EXPECT_EQ(Dialogs.FileRequests.size(), 3u);
    EXPECT_EQ(Form->PanelInfos->Caption(), "  File:" + Path + " Line:117");
    // Just one line is marked at a time; the mark of the previous result has to go when the next
    // one is shown.
    EXPECT_EQ(Form->Editor->FindAttribute(100), nullptr);
    EXPECT_NE(Form->Editor->FindAttribute(117), nullptr);

    // The whole row painted maroon.
    Click(Form.get(), "btnViewSource");
    Form->SplitterEditor->SetLeft(300);
    // The panel is given 520 pixels from 300, up to the right edge of the 820 wide window, so that
    // the caption, path included, has room to be drawn whole.
    Form->PanelEditor->SetBounds(300, Form->PanelEditor->Top(), 520, Form->PanelEditor->Height());
    Application->ProcessMessages();
    const QImage Image = Painted(Form->Editor, "profiler-source.png");
    const TRect Text = Form->Editor->EditRect();
    const int Y = Text.Top + (117 - Form->Editor->TopLine()) * Form->Editor->TextHeight() + 1;
    // The point lies 4 pixels from the right edge, past the end of the source text. Maroon there
    // shows that the whole row is filled, not just the characters, and the next check that the
    // fill stops at the row's end.
    EXPECT_EQ(PixelAt(Image, Text.Right - 4, Y), clMaroon);
    EXPECT_NE(PixelAt(Image, Text.Right - 4, Y + Form->Editor->TextHeight()), clMaroon);

    // The file and line above it follow the widened panel, to the line number.
    const QImage Info = Painted(Form->PanelInfos, "profiler-source-label.png");
    ASSERT_EQ(Info.width(), 520);
    // Searches columns from the right for the first with a dark pixel, which is where the drawn
    // caption ends. The outer loop stops as soon as InkEnd is set; it stays -1 if nothing was
    // drawn.
    int InkEnd = -1;
    for (int X = Info.width() - 1; X >= 0 && InkEnd < 0; --X)
        for (int Y2 = 0; Y2 < Info.height(); ++Y2)
            if (qGray(Info.pixel(X, Y2)) < 96) {
                InkEnd = X;
                break;
            }
    const QFontMetrics Metrics(Form->PanelInfos->Font().QtFont());
    const int TextWidth = Metrics.horizontalAdvance(QString::fromStdString(Form->PanelInfos->Caption()));
    // If the text were wider than the label it would be cut at the edge, and the comparison below
    // would say nothing about the caption being whole.
    ASSERT_LT(TextWidth, 510);
    EXPECT_NEAR(InkEnd, TextWidth, 4);
}

TEST_F(CodeProfiler, LineOfTheFirstTenIsTheTopLine)
{
    Open();
    Form->ShowSourceLine(std::string(TESTSERVER_DIR) + "/demosrc/uq7utils.pas", 5);
    EXPECT_EQ(Form->Editor->TopLine(), 5);
    EXPECT_EQ(Form->Editor->CaretY(), 5);
    Form->ShowSourceLine(std::string(TESTSERVER_DIR) + "/demosrc/uq7utils.pas", 11);
    EXPECT_EQ(Form->Editor->TopLine(), 1);
    EXPECT_EQ(Form->Editor->FindAttribute(5), nullptr);

    // The same through the server's answer.
    ProfileAndStop("srvsession");
    Dialogs.Files.push_back(DemoDof);
    Answer("profiler.find", "<result><unit>srvsession.pas</unit><line>10</line></result>");
    DoubleClickRow(0);
    EXPECT_EQ(Form->Editor->TopLine(), 10);
    EXPECT_EQ(Form->Editor->CaretY(), 10);
}

// A place counts as found when the reply has a plain file name and a line number above zero.
// Anything else leaves the editor as it was and names the address. A first good double click loads
// a text, so that "unchanged" can be told from "empty".
TEST_F(CodeProfiler, AnAddressTheServerCannotPlaceOrAPathIsNotFound)
{
    Open();
    ProfileAndStop("srvsession");
    Dialogs.Files.push_back(DemoDof);
    DoubleClickRow(0);
    const std::string Before = Form->Editor->Text();
    ASSERT_FALSE(Before.empty());

    // The first three lack a unit or a usable line; the others give a unit with a folder, a drive
    // or a parent reference in it, which must not be joined to the project's folders.
    const struct { const char* Reply; } Cases[] = {
        {"<result/>"},
        {"<result><unit>srvsession.pas</unit><line>0</line></result>"},
        {"<result><unit>srvsession.pas</unit><line>x</line></result>"},
        {"<result><unit>../../x.pas</unit><line>3</line></result>"},
        {"<result><unit>/etc/passwd</unit><line>3</line></result>"},
        {"<result><unit>a\\b.pas</unit><line>3</line></result>"},
        {"<result><unit>C:x.pas</unit><line>3</line></result>"},
        {"<result><unit>..</unit><line>3</line></result>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Reply);
        Answer("profiler.find", C.Reply);
        DoubleClickRow(1);
        // The message gives the address in hexadecimal, while the list shows it in decimal. Row 1
        // is the second function: 0x401000 + 0x120 = 0x401120, listed as 4198688.
        EXPECT_EQ(Form->PanelInfos->Caption(), "  Address 401120 not found");
        EXPECT_EQ(Form->Editor->Text(), Before);
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
    // A refusal is no "not found": its reason shows, and nothing claims a place.
    StandIn().Inject({{"method", "profiler.find"}, {"kind", "error-status"}, {"status", 5},
                      {"message", "Adresse hors du module"}});
    DoubleClickRow(2);
    EXPECT_EQ(Form->PanelInfos->Caption(), "");
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"Adresse hors du module"});
    EXPECT_EQ(Form->Editor->Text(), Before);
}

// When no folder of the project holds the unit, the lookup gives back the bare name. Opening that
// name as it stands would take a file of the current folder, so the form has to report it as
// missing.
TEST_F(CodeProfiler, UnitNoListedFolderHoldsIsAMissingFileNotOneOfTheWorkingFolder)
{
    Open();
    ProfileAndStop("srvsession");
    const std::string Empty = Settings.Root() + "/empty";
    fs::create_directories(Empty);
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // disk before the window reads it.
    std::ofstream(Empty + "/empty.dof") << "[Directories]\nSearchPath=\n";
    // The working folder holds a file of that name: it must not be opened.
    std::ofstream(Settings.Root() + "/srvsession.pas") << "unit decoy;\n";
    // The current folder belongs to the whole process. It is changed just for the double click and
    // put back before the first check, so a failing check cannot leave the following tests in
    // another folder.
    const fs::path Was = fs::current_path();
    fs::current_path(Settings.Root());
    Dialogs.Files.push_back(Empty + "/empty.dof");
    DoubleClickRow(0);
    fs::current_path(Was);
    EXPECT_EQ(Form->PanelInfos->Caption(), "  File:srvsession.pas Line:100");
    ASSERT_EQ(Dialogs.Errors().size(), 1u);
    // rfind from position 0 tests for a prefix; the rest of the message is left free.
    EXPECT_EQ(Dialogs.Errors()[0].rfind("Cannot open file \"srvsession.pas\"", 0), 0u) << Dialogs.Errors()[0];
    EXPECT_EQ(Form->Editor->Text().find("decoy"), std::string::npos);
}

TEST_F(CodeProfiler, ClosingAsksForTheWindowToBeFreedAndDestroyingClearsTheServer)
{
    ShowCodeProfiler(URL, &Caller, false);
    TCodeProfilerForm* Shown = CodeProfilerForm();
    ASSERT_NE(Shown, nullptr);
    // Asking for the profiler while it is open returns the same form; there is one at a time.
    ShowCodeProfiler(URL, &Caller, false);
    EXPECT_EQ(CodeProfilerForm(), Shown);
    ClearLog();
    Shown->Close();
    // The accessor is empty as soon as the window is closed, while the object itself is freed by
    // the event loop. Shown must not be used from here on, and the log is read after the loop has
    // run.
    EXPECT_EQ(CodeProfilerForm(), nullptr);
    for (int I = 0; I < 5; ++I)
        Application->ProcessMessages();
    EXPECT_EQ(Calls(), std::vector<std::string>{"profiler.clear"});
}

// ---------------------------------------------------------------- the program

TEST_F(CodeProfiler, TrayEntryOpensItAndQuittingClearsBeforeTheLogout)
{
    // The mark goes back to StopUnits at the end, which stops what was started here. The main form
    // has to be destroyed before that.
    const std::size_t Mark = StartUnits({&UnitDlgCodeProfiler});
    TFakeNotificationArea Area;
    SetApplicationFolder(Settings.Root());
    auto Main = std::make_unique<TMainForm>(nullptr);
    const std::string Address = StandIn().Base() + "/app";
    // The login window opens inside mLoginClick, so its answer has to be set up before the click.
    WhenLoginShows([Address](TfrmHttpLogin& D) { LogIn(D, Address); });
    Main->mLoginClick(Main->mLogin);
    ASSERT_TRUE(Main->miProfiler->Enabled());
    ClearLog();
    ChooseMenuItem(Main->miProfiler);
    ASSERT_NE(Main->Console(ckProfiler), nullptr);
    EXPECT_EQ(CodeProfilerForm(), Main->Console(ckProfiler));
    // The profiler works through the main form's own request object, and thus within the session
    // of its login.
    EXPECT_EQ(CodeProfilerForm()->XMLRPCHttpRequest(), Main->XMLRPCHttpRequest());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"profiler.clear", "profiler.units", "profiler.hookedfunctions"}));
    // Chosen again, behind another window or minimised: the same window
    // comes up, bound again, and does what a window chosen again does (it
    // asks the server nothing).
    for (const bool Minimised : {false, true}) {
        SCOPED_TRACE(Minimised ? "minimised" : "behind another");
        if (Minimised)
            CodeProfilerForm()->Widget()->showMinimized();
        ASSERT_EQ(CodeProfilerForm()->Widget()->isMinimized(), Minimised);
        ClearLog();
        ChooseMenuItem(Main->miProfiler);
        ASSERT_EQ(CodeProfilerForm(), Main->Console(ckProfiler));
        EXPECT_FALSE(CodeProfilerForm()->Widget()->isMinimized());
        EXPECT_TRUE(CodeProfilerForm()->Widget()->isVisible());
        EXPECT_EQ(Calls(), std::vector<std::string>{});
    }

    ClearLog();
    // Destroying the main form stands for quitting. The profiler goes with it and clears the
    // server while the session still lives; after the logout its call would have no session to run
    // in.
    Main.reset();
    std::vector<std::string> Methods;
    for (const auto& E : StandIn().Log())
        Methods.push_back(E["method"].get<std::string>());
    EXPECT_EQ(Methods, (std::vector<std::string>{"profiler.clear", "info.logout"}));
    EXPECT_EQ(CodeProfilerForm(), nullptr);
    SetApplicationFolder("");
    StopUnits(Mark);
}

// A failed start must leave no trace of a running profile: the button comes up and the count of
// the earlier run goes. A refusal is shown in a box, a cancel in the status line alone.
TEST_F(CodeProfiler, AStartRefusedOrCancelledLeavesTheButtonUpAndNoEarlierCount)
{
    Open();
    ProfileAndStop("dbquery");
    ASSERT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");

    StandIn().Inject({{"method", "profiler.start"}, {"kind", "error-status"}, {"status", 5},
                      {"message", "Profilage impossible"}});
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"Profilage impossible"});
    EXPECT_FALSE(Form->btnProfile->Down());
    EXPECT_EQ(Form->StatusBar->SimpleText(), "") << "no count of the earlier run";

    Application->ProcessMessages();
    {
        TFrozenStandIn Frozen;
        TCancelProgress Cancel;
        Click(Form.get(), "btnProfile");
        // One progress was shown, so the press gave up at the call that was cancelled and did not
        // go on to the next.
        EXPECT_EQ(Cancel.Texts.size(), 1u);
    }
    EXPECT_FALSE(Form->btnProfile->Down());
    EXPECT_EQ(Form->StatusBar->SimpleText(), TranslateString("Annulé : le serveur peut encore exécuter la commande"));
    // The one error is still that of the refusal above, as Dialogs was not cleared in between.
    EXPECT_EQ(Dialogs.Errors().size(), 1u) << "a cancel is no error";
    Painted(Form.get(), "profiler-cancelled-start.png");

    // The next press starts the profiling.
    Application->ProcessMessages();
    Click(Form.get(), "btnProfile");
    EXPECT_TRUE(Form->btnProfile->Down());
    EXPECT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");
}

// The functions hooked cannot be read again once the profiling started:
// the start stands, the button stays down, and the status line gives no
// count (the earlier run's would pass for this one's). Nothing is said of
// it, as the results are read again on "Refresh results".
TEST_F(CodeProfiler, AStartWhoseHookedFunctionsCannotBeReadGivesNoCount)
{
    const struct { const char* Name; nlohmann::json Fault; } Failures[] = {
        {"refused", {{"kind", "error-status"}, {"status", 5}, {"message", "Illisible"}}},
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}},
        {"malformed", {{"kind", "malformed"}}},
        {"truncated", {{"kind", "truncated"}}},
    };
    Open();
    ProfileAndStop("dbquery");
    for (const auto& F : Failures) {
        SCOPED_TRACE(F.Name);
        // Each round has to begin with a stopped run of dbquery alone; the last lines of the loop
        // restore this for the next one.
        ASSERT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");
        // Adds the five functions of srvsession to the seven of dbquery, so that this run's count,
        // 12, cannot be mistaken for the earlier 7.
        CheckUnitsLike(*Form->Treeview, "srvsession");
        nlohmann::json Fault = F.Fault;
        Fault["method"] = "profiler.hookedfunctions";
        // The read made by the start uses up the fault, so the stop reads its results normally.
        StandIn().Inject(Fault);
        Dialogs.Clear();
        Click(Form.get(), "btnProfile");
        EXPECT_TRUE(Form->btnProfile->Down());
        EXPECT_EQ(Form->StatusBar->SimpleText(), "");
        EXPECT_TRUE(Dialogs.Errors().empty());
        // Stopped: the results are read, and counted.
        Click(Form.get(), "btnProfile");
        EXPECT_FALSE(Form->btnProfile->Down());
        EXPECT_EQ(Form->StatusBar->SimpleText(), "12 procedures profiled");
        // Unchecking comes first because checking only adds: without it the next round would begin
        // with twelve procedures. The two presses then start and stop a run of dbquery.
        UncheckAllUnits(*Form->Treeview);
        CheckUnitsLike(*Form->Treeview, "dbquery");
        Click(Form.get(), "btnProfile");
        Click(Form.get(), "btnProfile");
    }
}

// Every call of the open window answered by a 200 without content is a
// refusal: its error shows, and the window does what it does after any
// other refusal of that call.
TEST_F(CodeProfiler, EveryCallAnsweredWithoutContentIsARefusal)
{
    Open();
    ProfileAndStop("dbquery");
    const std::string Said = "Le serveur a répondu sans contenu";
    // The fault holds for one call, so the same button pressed again works, which the test uses to
    // get back to a known state between its parts.
    const auto EmptyReply = [](std::string_view Method) {
        StandIn().Inject({{"method", Method}, {"kind", "http-status"}, {"status", 200}, {"body", ""}});
    };
    const auto Errors = [&] { return Dialogs.Errors(); };

    // "Refresh results": the rows go with the reply they stood for.
    Dialogs.Clear();
    EmptyReply("profiler.hookedfunctions");
    Click(Form.get(), "btnRefreshResult");
    EXPECT_EQ(Errors(), std::vector<std::string>{Said});
    EXPECT_EQ(Form->lvResult->Items()->Count(), 0);
    Click(Form.get(), "btnRefreshResult");
    ASSERT_EQ(Form->lvResult->Items()->Count(), 7);

    // The source of a result: no place is claimed.
    Dialogs.Clear();
    Dialogs.Files.push_back(DemoDof);
    EmptyReply("profiler.find");
    DoubleClickRow(0);
    EXPECT_EQ(Errors(), std::vector<std::string>{Said});
    EXPECT_EQ(Form->PanelInfos->Caption(), "");

    // A start: the button comes up; a stop: it stays down.
    for (const char* Method : {"profiler.clear", "profiler.add", "profiler.start"}) {
        SCOPED_TRACE(Method);
        Dialogs.Clear();
        EmptyReply(Method);
        Click(Form.get(), "btnProfile");
        EXPECT_EQ(Errors(), std::vector<std::string>{Said});
        EXPECT_FALSE(Form->btnProfile->Down());
        EXPECT_EQ(Form->StatusBar->SimpleText(), "");
    }
    Click(Form.get(), "btnProfile");
    ASSERT_TRUE(Form->btnProfile->Down());
    // Kept to compare after the refused stop: the server is still profiling, so the line must go
    // on describing that run.
    const std::string Profiling = Form->StatusBar->SimpleText();
    Dialogs.Clear();
    EmptyReply("profiler.stop");
    Click(Form.get(), "btnProfile");
    EXPECT_EQ(Errors(), std::vector<std::string>{Said});
    EXPECT_TRUE(Form->btnProfile->Down());
    EXPECT_EQ(Form->StatusBar->SimpleText(), Profiling);
    Click(Form.get(), "btnProfile");
    ASSERT_FALSE(Form->btnProfile->Down());

    // "Clear results": the rows were emptied first, as for any refusal.
    Dialogs.Clear();
    EmptyReply("profiler.clearresult");
    Click(Form.get(), "btnClear");
    EXPECT_EQ(Errors(), std::vector<std::string>{Said});
    EXPECT_EQ(Form->lvResult->Items()->Count(), 0);
}

// The server ended the session: the window, which can do nothing without
// one, goes as when its opening fails, profiling or not, asking nothing
// more.
TEST_F(CodeProfiler, ASessionTheServerEndedClosesTheWindowAskingNothing)
{
    ShowCodeProfiler(URL, &Caller, false);
    TCodeProfilerForm* Shown = CodeProfilerForm();
    ASSERT_NE(Shown, nullptr);
    CheckUnitsLike(*Shown->Treeview, "dbquery");
    // The session ends while profiling runs, the case where the window would otherwise have a stop
    // and a clear to send.
    Click(Shown, "btnProfile");
    ASSERT_TRUE(Shown->btnProfile->Down());
    ClearLog();
    RunHandler([&] { Shown->SessionEnded(); });
    EXPECT_TRUE(Shown->NoServer());
    EXPECT_TRUE(ProcessUntil([] { return CodeProfilerForm() == nullptr; }));
    for (int I = 0; I < 5; ++I)
        Application->ProcessMessages();
    // An ordinary close sends profiler.clear; this one must not, as there is no session left to
    // receive it.
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    EXPECT_TRUE(Dialogs.Errors().empty());
}

// A stop the server refuses leaves it profiling: the button stays down, the
// reason shows, and the status line keeps what it said of the profiling
// that goes on (no count of a finished run, nor an empty line).
TEST_F(CodeProfiler, ARefusedStopLeavesTheButtonDown)
{
    Open();
    CheckUnitsLike(*Form->Treeview, "dbquery");
    Click(Form.get(), "btnProfile");
    ASSERT_TRUE(Form->btnProfile->Down());
    const std::string Profiling = Form->StatusBar->SimpleText();
    ASSERT_EQ(Profiling, "7 procedures profiled");
    const struct
    {
        const char* Name;
        nlohmann::json Fault;
        std::string Said;
    } Refusals[] = {
        {"refused", {{"kind", "error-status"}, {"status", 5}, {"message", "Arrêt refusé"}}, "Arrêt refusé"},
        {"reset", {{"kind", "reset"}}, ""},
        {"an empty reply",
         {{"kind", "http-status"}, {"status", 200}, {"body", ""}},
         "Le serveur a répondu sans contenu"},
    };
    for (const auto& R : Refusals) {
        SCOPED_TRACE(R.Name);
        nlohmann::json Fault = R.Fault;
        Fault["method"] = "profiler.stop";
        // The faults of the other tests are used up by one call. This one carries a count and is
        // deleted by hand after the press, so the next case and the final stop meet no fault left
        // over.
        Fault["count"] = -1;
        StandIn().Inject(Fault);
        Dialogs.Clear();
        Click(Form.get(), "btnProfile");
        StandIn().Control("DELETE", "/_control/faults");
        EXPECT_TRUE(Form->btnProfile->Down());
        ASSERT_EQ(Dialogs.Errors().size(), 1u);
        // The wording is compared where the case gives one; that exactly one box appeared is
        // checked for each.
        if (!R.Said.empty()) {
            EXPECT_EQ(Dialogs.Errors()[0], R.Said);
        }
        EXPECT_EQ(Form->StatusBar->SimpleText(), Profiling);
    }

    ClearLog();
    Click(Form.get(), "btnProfile");
    EXPECT_FALSE(Form->btnProfile->Down());
    // After the refusals the same button still sends a stop and not a new start, which shows that
    // the form kept counting the profiling as running.
    EXPECT_EQ(Calls().front(), "profiler.stop");
    EXPECT_EQ(Form->StatusBar->SimpleText(), "7 procedures profiled");
}

} // namespace
