#include "dbgsvrtrace.h"

#include "dbgexplorertab.h"
#include "dbgsqlgrid.h"

#include "apptest.h"
#include "cancelledcalls.h"
#include "listcolumnsfit.h"
#include "monitortest.h"
#include "tracetest.h"
#include "xmlhttpcaller.h"
#include "xmltreegrid.h"
#include "xmltree.h"

#include "xmldocstore.h"

#include "xmlrpcprs.h"

#include "uq7dbg.h"

#include "utranslate.h"

#include "callrunner.h"
#include "comctrls.h"
#include "guitest.h"
#include "menus.h"
#include "stdctrls.h"

#include "idstack.h"

#include "imglist.h"

#include "fileutil.h"
#include "strlists.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

class TraceConsole : public TraceFormTest
{
protected:
    // Starts the server's trace on the first session of the submenu.
    void StartTrace()
    {
        // Opening the menu is what fills the submenu with the server's sessions, so this handler
        // has to run before Items(0) can be used.
        Form->dbTrace1Click(Form->dbTrace1);
        // A failed ASSERT leaves this helper only; the calling test carries on without a trace.
        ASSERT_GT(Form->miStartTrace->Count(), 0);
        Form->miStartTrace->Items(0)->Click();
        for (int I = 0; I < 3; ++I)
            Form->RefreshMsgs();
    }
    std::vector<std::string> Methods()
    {
        // Gives the method names in log order since the log was last deleted. Tests compare the
        // whole vector, so a call too many fails them just as a missing one does.
        std::vector<std::string> M;
        for (const auto& E : StandIn().Log())
            M.push_back(E["method"].get<std::string>());
        return M;
    }
    // Checks only the items whose bit is in Bits.
    void CheckFilters(std::uint32_t Bits)
    {
        TMenuItem* Items = Form->pmFilters->Items();
        for (int I = 0; I < Items->Count(); ++I) {
            // An item's Tag holds its category bit. The cast to unsigned keeps the test right for
            // bit 31, which makes the Tag negative when it is a signed 32-bit value.
            const bool Want = (static_cast<std::uint32_t>(Items->Items(I)->Tag()) & Bits) != 0;
            // A click flips the tick and also refreshes the list, so only items in the wrong state
            // are clicked. CheckFilters(0) on a fully ticked menu therefore clicks every item
            // once.
            if (Items->Items(I)->Checked() != Want)
                Items->Items(I)->Click();
        }
    }

    // Root() of this scope is the directory that the saving tests write into.
    TSettingsScope Settings;
    // Records each message, question and error shown, and supplies the queued Answers and Files.
    // Clear() is called between cases so that counts start again from zero.
    TScriptedDialogs Dialogs;
};

// The columns of Image's left part holding dark (text) pixels: the first
// and the one after the last, {0, 0} when none.
std::pair<int, int> InkColumns(const QImage& Image)
{
    int First = -1, End = 0;
    // The top three and the bottom two pixel rows are not scanned, so lines drawn along those
    // edges do not count as ink.
    for (int X = 0; X < Image.width(); ++X)
        for (int Y = 3; Y < Image.height() - 2; ++Y)
            if (qGray(Image.pixel(X, Y)) < 96) {
                if (First < 0)
                    First = X;
                // End is one past the last inked column, so ink in columns 4 to 103 gives {4, 104}
                // and a width of 100. One dark pixel settles a column, hence the break out of the
                // inner loop.
                End = X + 1;
                break;
            }
    // First is still -1 when no pixel was dark; raising it to 0 gives the promised {0, 0}.
    return {std::max(First, 0), End};
}

TEST_F(TraceConsole, TheStatusLineShowsItsText)
{
    Form->SetBounds(0, 0, 900, 600);
    // Each refresh writes its own prefix followed by a count, so the text drawn differs from case
    // to case and the painted width has to follow it.
    const struct { const char* Name; std::function<void()> Refresh; std::string Prefix; } Cases[] = {
        {"sql", [&] { Form->RefreshSQL(); }, "SQL:"},
        {"threads", [&] { Form->RefreshThreads(); }, "Nombre de thread :"},
        {"server-sessions", [&] { Form->RefreshServerSessions(); }, "Nombre de session serveur :"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        C.Refresh();
        const std::string Text = Form->StatusBar->SimpleText();
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of the text.
        ASSERT_EQ(Text.rfind(C.Prefix, 0), 0u) << Text;
        const QImage Image = Painted(Form->StatusBar, std::string("status-line-") + C.Name + ".png");
        const auto [First, End] = InkColumns(Image);
        // The text is drawn from the bar's left, as wide as the font makes it.
        const QFontMetrics Metrics(Form->StatusBar->Font().QtFont());
        const int Width = Metrics.horizontalAdvance(QString::fromStdString(Text));
        EXPECT_LE(First, 6);
        // The advance width includes the small gaps beside the first and last glyph, which hold no
        // ink; the tolerance of three pixels allows for them.
        EXPECT_NEAR(End - First, Width, 3);
    }
    Form->StatusBar->SetSimpleText("");
    // With no text there must be no dark pixel at all, which also shows that the bar's own frame
    // is not taken for ink in the cases above.
    EXPECT_EQ(InkColumns(Painted(Form->StatusBar, "status-line-empty.png")).second, 0);
}

TEST_F(TraceConsole, ColumnTitlesFitTheirStoredWidths)
{
    // Cut names the titles a list is allowed to truncate. The comparison is exact, so a newly cut
    // title fails, and so does a listed one that begins to fit.
    const struct { TListView* List; std::vector<std::string> Cut; } Lists[] = {
        {Form->lvSessions, {}}, {Form->lsThreads, {}}, {Form->lvServerSessions, {}}, {Form->lvCodeStats, {}},
        {Form->lvRights, {}},
        // Longer than the original's font could show in 80 pixels too.
        {Form->lvCriticals, {"RecursionCount", "ContentsionCount"}},
    };
    for (const auto& L : Lists) {
        SCOPED_TRACE(L.List->Parent()->Caption());
        EXPECT_EQ(CutColumns(L.List), L.Cut);
    }
    // The grids draw their titles from the cell's left edge.
    for (TxmlTreeGrid* Grid : {Form->lsMsgs, Form->lsInstances, Form->lsTran, Form->lsExceptions}) {
        const QFontMetrics Metrics(Grid->Font().QtFont());
        // Captions and columns are counted separately, so the loop stops at the smaller of the two
        // and never asks for the width of a column that is not there.
        for (int C = 0; C < Grid->ColumnsCaptions().Count() && C < Grid->ColCount(); ++C) {
            const std::string& Title = Grid->ColumnsCaptions().Strings(C);
            EXPECT_LE(Metrics.horizontalAdvance(QString::fromStdString(Title)), Grid->ColWidths(C)) << Title;
        }
    }
}

TEST_F(TraceConsole, FourteenTabsAndTheCategoryMenus)
{
    // The positions matter beyond this test: ShownRows, KeepsRowsWhenRefused and many tests pick
    // tabs by index, such as 7 for "Threads" and 9 for "Server Sessions". Moving a tab means
    // changing those numbers too.
    const std::vector<std::string> Captions = {"Msgs", "SQL", "Instances", "Explorer", "Sessions", "Transactions",
                                               "Bases de données", "Threads", "Dump", "Server Sessions", "Droits",
                                               "Criticals", "Exceptions", "Code stats"};
    ASSERT_EQ(Form->PageControl1->PageCount(), static_cast<int>(Captions.size()));
    for (int I = 0; I < Form->PageControl1->PageCount(); ++I) {
        EXPECT_EQ(Form->PageControl1->Pages(I)->Caption(), Captions[static_cast<std::size_t>(I)]);
        EXPECT_TRUE(Form->PageControl1->Pages(I)->TabVisible());
    }
    EXPECT_EQ(Form->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(Form->Caption(), "Traces ");

    TStringList Categories;
    FillDbgSourceNames(Categories);
    ASSERT_EQ(Categories.Count(), 23);
    // Both menus carry the same categories in the same order but start in opposite states: every
    // filter ticked, so that all messages are listed, and no highlight ticked, which agrees with
    // ShowFilter() being 0.
    for (TPopupMenu* Menu : {Form->pmFilters, Form->pmShowMe}) {
        ASSERT_EQ(Menu->Items()->Count(), 23);
        for (int I = 0; I < 23; ++I) {
            EXPECT_EQ(Menu->Items()->Items(I)->Caption(), Categories.Strings(I));
            EXPECT_EQ(Menu->Items()->Items(I)->Checked(), Menu == Form->pmFilters);
        }
    }
    EXPECT_EQ(Form->ShowFilter(), 0u);
}

TEST_F(TraceConsole, CategoriesChooseTheListedMessages)
{
    StartTrace();
    Form->RefreshMsgs();
    EXPECT_FALSE(Form->lsMsgs->Items().empty());

    // No category ticked means an empty list, not an unfiltered one.
    CheckFilters(0);
    EXPECT_TRUE(Form->lsMsgs->Items().empty());

    CheckFilters(0x01000000);  // "Script" alone: its blocks, the queries inside them
    ASSERT_FALSE(Form->lsMsgs->Items().empty());
    for (const TXmlTreeNode* Item : Form->lsMsgs->Items())
        EXPECT_NE(ReadEventCode(Item->AttributeValue("ev"), false) & 0x01000000u, 0u);

    CheckFilters(0xFFFFFFFF);
    const auto& Rows = Form->lsMsgs->Items();
    ASSERT_GE(Rows.size(), 2u);
    // MsgsDrawCell returns the cell's text and also changes the font and brush it is given, so the
    // tests can call it directly and read the colours back. The first row has no row before it to
    // measure from and shows "?".
    EXPECT_EQ(Form->MsgsDrawCell(Rows[0], "diff", &Form->lsMsgs->Canvas().Font(),
                                 &Form->lsMsgs->Canvas().Brush(), 0),
              "?");
    const std::string Diff = Form->MsgsDrawCell(Rows[1], "diff", &Form->lsMsgs->Canvas().Font(),
                                                &Form->lsMsgs->Canvas().Brush(), 1);
    EXPECT_NE(Diff.find(','), std::string::npos) << Diff;  // the French decimal comma
    // A search marks its rows, painted in the highlight colours.
    Form->edtFind->SetText("Pool de connexions");
    // The search records its hits in the rows themselves, as the attribute "tag" with the value
    // "1", and drawing turns that into the highlight colour.
    Form->btnFindClick(nullptr);
    int Marked = 0;
    for (TXmlTreeNode* Row : Rows) {
        if (Row->AttributeValue("tag") != "1")
            continue;
        ++Marked;
        TBrush& Brush = Form->lsMsgs->Canvas().Brush();
        Form->MsgsDrawCell(Row, "m", &Form->lsMsgs->Canvas().Font(), &Brush, 1);
        EXPECT_EQ(Brush.Color(), clHighlight);
    }
    // Exactly one row may match: more would mean that rows without the text were marked, and zero
    // would let the loop above pass without checking anything.
    EXPECT_EQ(Marked, 1);
    Form->lsMsgs->Invalidate();
    Form->Widget()->grab().save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/trace-msgs.png"));
}

TEST_F(TraceConsole, HighlightFetchesAgainAndPaintsYellow)
{
    StartTrace();
    // The calls made by StartTrace are dropped from the log, so the single refresh expected below
    // can only come from the click on the menu item.
    StandIn().Control("DELETE", "/_control/log");
    TMenuItem* Items = Form->pmShowMe->Items();
    for (int I = 0; I < Items->Count(); ++I)
        if (Items->Items(I)->Caption() == "Message")
            Items->Items(I)->Click();
    EXPECT_EQ(Form->ShowFilter(), 0x40u);
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.refreshtrace"});
    bool Yellow = false;
    for (const TXmlTreeNode* Item : Form->lsMsgs->Items()) {
        // The whole event code is compared, not one bit of it, so rows that combine this category
        // with other bits are left out. The lenient reading keeps an unreadable code from ending
        // the loop with an exception.
        if (ReadEventCode(Item->AttributeValue("ev"), true) != 0x40u)
            continue;
        TFont& Font = Form->lsMsgs->Canvas().Font();
        TBrush& Brush = Form->lsMsgs->Canvas().Brush();
        // The rows are walked as const, but the drawing handler takes a pointer to a node it may
        // change, hence the cast.
        Form->MsgsDrawCell(const_cast<TXmlTreeNode*>(Item), "m", &Font, &Brush, 3);
        Yellow = Yellow || Brush.Color() == clYellow;
    }
    EXPECT_TRUE(Yellow);
}

TEST(TraceEventCode, RulesBitReadSignedOrNotAndPaintingNeverRaises)
{
    // 2147483648 and -2147483648 are the same 32 bits, 0x80000000, so both spellings must give the
    // same code. An empty attribute counts as 0 even in the strict reading.
    const struct { std::string_view Text; std::uint32_t Code; } Cases[] = {
        {"2147483648", 0x80000000u}, {"-2147483648", 0x80000000u}, {"131077", 131077u}, {"", 0u}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ReadEventCode(C.Text, false), C.Code);
    }
    // The second argument chooses what happens to text that is no number: false raises an
    // exception, true returns 0. Painting needs the second form, since an exception there would
    // come back with each repaint.
    EXPECT_THROW(ReadEventCode("abc", false), EConvertError);
    EXPECT_EQ(ReadEventCode("abc", true), 0u);
}

TEST_F(TraceConsole, NonNumericEventGivesOneErrorAtRefreshAndNoneWhenPainting)
{
    StartTrace();
    // The fault spoils the "ev" attribute of the next refresh, which reads the codes strictly and
    // reports the problem once.
    StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "non-numeric"}, {"attribute", "ev"}});
    ClickControl(FindControl<TToolButton>(Form.get(), "btnRefresh"));
    EXPECT_EQ(Dialogs.Errors().size(), 1u);
    Dialogs.Clear();
    // The spoiled rows are painted again after the dialogs were cleared, so an error recorded from
    // here on can only come from drawing.
    Form->lsMsgs->Repaint();
    Form->Widget()->grab();
    EXPECT_TRUE(Dialogs.Errors().empty());

    // A time that is no number is treated more gently than an event code: neither the refresh nor
    // the painting may report it.
    StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "non-numeric"}, {"attribute", "time"}});
    ClickControl(FindControl<TToolButton>(Form.get(), "btnRefresh"));
    Form->Widget()->grab();
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceConsole, ResetClearAndSave)
{
    StartTrace();
    // What reset and clear do depends on the active tab. On "Threads" both act without a question
    // and without a call, so the log and the dialogs stay empty.
    Form->PageControl1->SetActivePageIndex(7);  // Threads
    StandIn().Control("DELETE", "/_control/log");
    Form->miRAZdbgMngrClick(nullptr);
    EXPECT_TRUE(Methods().empty());
    Form->miClearListClick(nullptr);
    EXPECT_TRUE(Methods().empty());
    EXPECT_TRUE(Dialogs.Shown().empty()) << "nothing of the server's to lose there";
    // On "SQL" the server's trace goes for good: asked first, and "Non"
    // keeps it and the rows.
    Form->PageControl1->SetActivePageIndex(1);  // SQL
    Form->RefreshMsgs();
    ASSERT_FALSE(Form->lsMsgs->Items().empty());
    StandIn().Control("DELETE", "/_control/log");
    // The answer is queued before the click because the question is put, and answered, inside the
    // handler.
    Dialogs.Answers.push_back(mrNo);
    Form->miRAZdbgMngrClick(nullptr);
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Kind, "dialog");
    EXPECT_EQ(Dialogs.Shown()[0].Text, "Réinitialiser la trace du serveur ? Ses messages seront perdus.");
    EXPECT_TRUE(Methods().empty());
    EXPECT_FALSE(Form->lsMsgs->Items().empty());
    Dialogs.Answers.push_back(mrYes);
    Form->miRAZdbgMngrClick(nullptr);
    // One call and no refresh after it: the list is emptied locally once the server has agreed.
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.cleartrace"});
    EXPECT_TRUE(Form->lsMsgs->Items().empty());

    // Saving with no message writes nothing; with messages, one "m" a line.
    const std::string Empty = Settings.Root() + "/empty.txt";
    Dialogs.Files.push_back(Empty);
    // Saving fetches the trace again before it writes. This reply makes that fetch return no
    // message, so the queued file name must lead to no file.
    StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<trace/>"}});
    Form->miSaveClick(nullptr);
    EXPECT_FALSE(FileExists(Empty));
    // The injected reply served one call only, so this refresh gets real messages again and the
    // second save has something to write.
    Form->RefreshMsgs();
    const std::string Saved = Settings.Root() + "/msgs.txt";
    Dialogs.Files.push_back(Saved);
    Form->miSaveClick(nullptr);
    ASSERT_TRUE(FileExists(Saved));
    TStringList Lines;
    Lines.LoadFromFile(Saved);
    EXPECT_GT(Lines.Count(), 0);
}

TEST_F(TraceConsole, TheSearchBoxKeepsItsEditingKeysAndTheListHasTheMenus)
{
    // Ctrl+Z is "Réinitialiser la trace" and Ctrl+C "Effacer la liste":
    // in the search box they undo and copy, and nothing reaches the server.
    StartTrace();
    Form->PageControl1->SetActivePageIndex(0);  // Msgs
    ASSERT_FALSE(Form->lsMsgs->Items().empty());
    StandIn().Control("DELETE", "/_control/log");
    Form->edtFind->SetText("");
    TypeText(Form->edtFind, "select");
    // Select all, copy, cut and paste in that order bring the text back to "select" only if the
    // search box handles all four. Had the menu taken Ctrl+C, the message list would be empty at
    // the check below.
    for (const std::uint16_t Key : {'A', 'C', 'X', 'V'})
        PressKey(Form->edtFind, Key, {ssCtrl});
    EXPECT_EQ(Form->edtFind->Text(), "select");  // cut and pasted back
    PressKey(Form->edtFind, 'Z', {ssCtrl});
    EXPECT_EQ(Form->edtFind->Text(), "");  // the paste undone
    EXPECT_TRUE(Methods().empty());
    EXPECT_FALSE(Form->lsMsgs->Items().empty());

    // In the message list Ctrl+Z, an undo to a typist, destroys nothing
    // and asks nothing; Ctrl+C is the menu's "Effacer la liste".
    Dialogs.Answers.push_back(mrYes);
    // The answer queued above is not used here, since Ctrl+Z in the list puts no question. It is
    // still waiting when the same keys on the page control do ask, and leads to the one
    // "trace.cleartrace" expected at the end.
    PressKey(Form->lsMsgs, 'Z', {ssCtrl});
    EXPECT_TRUE(Dialogs.Shown().empty());
    EXPECT_TRUE(Methods().empty());
    EXPECT_FALSE(Form->lsMsgs->Items().empty());
    PressKey(Form->lsMsgs, 'C', {ssCtrl});
    EXPECT_TRUE(Form->lsMsgs->Items().empty());
    // Anywhere else the menu has Ctrl+Z, which asks first.
    PressKey(Form->PageControl1, 'Z', {ssCtrl});
    EXPECT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.cleartrace"});
}

TEST_F(TraceConsole, StartTraceSubmenu)
{
    Form->dbTrace1Click(Form->dbTrace1);
    EXPECT_FALSE(Form->Arrterlatrace1->Enabled());
    ASSERT_GT(Form->miStartTrace->Count(), 0);
    for (int I = 0; I < Form->miStartTrace->Count(); ++I)
        EXPECT_FALSE(Form->miStartTrace->Items(I)->Checked());
    Form->miStartTrace->Items(0)->Click();
    EXPECT_EQ(Methods().back(), "trace.starttrace");
    // The ticks and the enabled state are worked out as the menu opens, so it has to be opened
    // again before the running trace shows in it.
    Form->dbTrace1Click(Form->dbTrace1);
    EXPECT_TRUE(Form->Arrterlatrace1->Enabled());
    EXPECT_TRUE(Form->miStartTrace->Items(0)->Checked());
    // The session id is shortened in the caption, and the dots mark the cut.
    EXPECT_NE(Form->miStartTrace->Items(0)->Caption().find("..."), std::string::npos);
}

TEST_F(TraceConsole, StartTraceSubmenuShowsTheDecodedUser)
{
    // The server encodes the user's name once more inside the attribute,
    // as for the "Server Sessions" tab.
    StandIn().Inject({{"method", "trace.serversessions"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<sessions><item sid=\"ABCDEFGHIJKLMNOP\" user=\"Jos&amp;#233; &amp;amp; Co\" "
                               "address=\"192.0.2.1\"/></sessions>"}});
    Form->dbTrace1Click(Form->dbTrace1);
    ASSERT_EQ(Form->miStartTrace->Count(), 1);
    // Parsing the XML turns "&amp;#233;" into "&#233;", and the second decoding turns that into
    // the accented letter; "&amp;amp;" ends as "&" in the same way. The id of 16 characters keeps
    // its first ten. The address appears twice because no host name is found and the address takes
    // its place.
    EXPECT_EQ(Form->miStartTrace->Items(0)->Caption(), "Jos\u00e9 & Co ABCDEFGHIJ... 192.0.2.1 (192.0.2.1)");
}

TEST(HostNameOfAddress, NumericAddressesOnly)
{
    EXPECT_EQ(HostNameOfAddress("192.0.2.1"), "192.0.2.1");  // a documentation range: no name
    // Text that is no numeric address comes back unchanged, so a caller always has something to
    // display.
    EXPECT_EQ(HostNameOfAddress("not an address"), "not an address");
    EXPECT_EQ(HostNameOfAddress(""), "");
    // The name of the loopback address depends on the machine, so the test asks only for some
    // text.
    EXPECT_FALSE(HostNameOfAddress("127.0.0.1").empty());
    EXPECT_EQ(ServerHostText(""), "");
}

TEST_F(TraceConsole, ServerTabs)
{
    // Instances grouped by session, session rows highlighted.
    Form->PageControl1->SetActivePageIndex(2);
    // The toolbar's refresh acts on whichever tab is active, which is why the tab is set first.
    // The Refresh methods called further down bring their own tab to the front instead.
    Form->btnRefreshClick(nullptr);
    int Sessions = 0;
    for (TXmlTreeNode* Row : Form->lsInstances->Items()) {
        if (Row->ItemName() != "session")
            continue;
        ++Sessions;
        // Rows of sessions and of objects share the "oid" column; a session row shows its id there
        // behind a fixed word.
        EXPECT_EQ(Form->lsInstances->DefaultOnGridDrawCell(Row, "oid"), "Session: " + Row->AttributeValue("sessionid"));
    }
    EXPECT_EQ(Sessions, 2);

    // Threads: every "item", nested ones too; the count in the status line.
    Form->RefreshThreads();
    EXPECT_GT(Form->lsThreads->Items()->Count(), 0);
    EXPECT_EQ(Form->StatusBar->SimpleText(),
              "Nombre de thread :" + std::to_string(Form->lsThreads->Items()->Count()));
    EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), "Threads");

    // Criticals: eight upper-case hexadecimal digits; a non-numeric owner fails once.
    Form->RefreshCriticals();
    ASSERT_GT(Form->lvCriticals->Items()->Count(), 0);
    EXPECT_EQ(Form->lvCriticals->Items()->Item(0)->SubItems()->Strings(1).size(), 8u);
    // The fault waits for "trace.criticals" alone, so the next click, which refreshes "Threads",
    // leaves it unused. The one error comes from the click on tab 11.
    StandIn().Inject({{"method", "trace.criticals"}, {"kind", "non-numeric"}, {"attribute", "ownerid"}});
    ClickControl(FindControl<TToolButton>(Form.get(), "btnRefresh"));  // the Threads tab is active
    Form->PageControl1->SetActivePageIndex(11);
    ClickControl(FindControl<TToolButton>(Form.get(), "btnRefresh"));
    EXPECT_EQ(Dialogs.Errors().size(), 1u);

    // Code stats: the first click on a column sorts it descending.
    Form->RefreshCodeStats();
    EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), "Code stats");
    TListView* Stats = Form->lvCodeStats;
    if (Stats->Items()->Count() > 1) {
        // Column 0 is an item's Caption and the others are its SubItems, so column 3 is read back
        // as Strings(2).
        Form->lvCriticalsColumnClick(Stats, Stats->Columns()->Items(3));
        for (int I = 1; I < Stats->Items()->Count(); ++I)
            EXPECT_GE(std::stoll(Stats->Items()->Item(I - 1)->SubItems()->Strings(2)),
                      std::stoll(Stats->Items()->Item(I)->SubItems()->Strings(2)));
    }

    // Dump and server sessions.
    Form->PageControl1->SetActivePageIndex(8);
    Form->btnRefreshClick(nullptr);
    EXPECT_GT(Form->MemoDump->Lines()->Count(), 0);
    Form->miRAZdbgMngrClick(nullptr);  // on "Dump": the text emptied
    EXPECT_EQ(Form->MemoDump->Lines()->Count(), 0);
    // The reset has just emptied the memo; it is filled again so that the picture of this tab
    // shows a dump.
    Form->btnRefreshClick(nullptr);
    Form->RefreshServerSessions();
    EXPECT_GT(Form->lvServerSessions->Items()->Count(), 0);
    for (int I = 0; I < Form->PageControl1->PageCount(); ++I) {
        Form->PageControl1->SetActivePageIndex(I);
        // Gives the page just activated a turn of the event loop to lay itself out and paint
        // before it is grabbed.
        Application->ProcessMessages();
        Form->Widget()->grab().save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/trace-tab-" +
                                                           std::to_string(I) + ".png"));
    }
}

// The view filling the active tab.
TWinControl* ActiveView(const TdbgTraceForm& Form)
{
    // Takes the first control on the page to be the view that fills it. The result is null when
    // there is no active page, when the page is empty, or when that control cannot take the
    // keyboard, so callers must check it.
    TTabSheet* Page = Form.PageControl1->ActivePage();
    return Page && Page->ControlCount() > 0 ? dynamic_cast<TWinControl*>(Page->Controls(0)) : nullptr;
}

TEST_F(TraceConsole, TheActiveTabsViewHasTheKeyboard)
{
    Form->SetBounds(0, 0, 900, 600);
    Application->ProcessMessages();
    EXPECT_TRUE(Form->lsMsgs->Focused());  // opened: the message list

    // Forward and back between the tabs, round both ends, from the view that
    // has the keyboard; each tab's view takes it.
    const struct { std::uint16_t Key; TShiftState Shift; const char* Tab; } Steps[] = {
        {VK_TAB, {ssCtrl}, "SQL"},
        {VK_NEXT, {ssCtrl}, "Instances"},
        {VK_TAB, {ssCtrl, ssShift}, "SQL"},
        {VK_PRIOR, {ssCtrl}, "Msgs"},
        {VK_PRIOR, {ssCtrl}, "Code stats"},
        {VK_TAB, {ssCtrl}, "Msgs"},
        {VK_NEXT, {ssCtrl}, "SQL"},
    };
    // The steps form a chain, each starting on the tab the last one reached. Going back from
    // "Msgs" wraps to "Code stats", and the next step forward wraps to "Msgs" again.
    for (const auto& S : Steps) {
        SCOPED_TRACE(S.Tab);
        // A null target sends the key to the control that has the keyboard, so a step that lost
        // the focus would make the following steps fail too.
        PressKey(nullptr, S.Key, S.Shift);
        ASSERT_NE(Form->PageControl1->ActivePage(), nullptr);
        EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), S.Tab);
        ASSERT_NE(ActiveView(*Form), nullptr);
        EXPECT_TRUE(ActiveView(*Form)->Focused());
    }
    Painted(Form.get(), "trace-focus-after-keys.png");

    // A tab chosen with the mouse.
    auto* Tabs = static_cast<QTabWidget*>(Form->PageControl1->Widget());
    // tabRect answers in the tab bar's coordinates while the click is given in those of the whole
    // page control, hence the mapping. Index 4 is "Sessions".
    const QPoint At = Tabs->tabBar()->mapTo(Tabs, Tabs->tabBar()->tabRect(4).center());
    ClickControlAt(Form->PageControl1, At.x(), At.y());
    EXPECT_EQ(Form->PageControl1->ActivePage()->Caption(), "Sessions");
    EXPECT_TRUE(Form->lvSessions->Focused());

    // The keys reach the view: F5 refreshes its tab, arrows move in it.
    StandIn().Control("DELETE", "/_control/log");
    // The log was emptied just before, so the single call shows both that F5 reached the view and
    // that it refreshed this tab alone.
    PressKey(nullptr, VK_F5);
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.databasesessions"});
    Painted(Form.get(), "trace-focus-sessions.png");
}

TEST_F(TraceConsole, CodeStatsSortHitsAndTimesAsNumbers)
{
    // The values tell number order from text order: as text, "100" comes before "11" and "11"
    // before "2". D holds no number in two columns, and C has a decimal time.
    StandIn().Inject({{"method", "trace.codestats"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<codestats>"
                               "<item name=\"A\" hit=\"2\" time=\"66\" average=\"33\"/>"
                               "<item name=\"B\" hit=\"11\" time=\"7\" average=\"0\"/>"
                               "<item name=\"C\" hit=\"7\" time=\"10.5\" average=\"1\"/>"
                               "<item name=\"D\" hit=\"n/a\" time=\"-\" average=\"2\"/>"
                               "<item name=\"E\" hit=\"100\" time=\"9\" average=\"0\"/>"
                               "</codestats>"}});
    Form->RefreshCodeStats();
    TListView* Stats = Form->lvCodeStats;
    ASSERT_EQ(Stats->Items()->Count(), 5);
    // Each caption is one letter, so the order of all five rows reads as a short word and a lost
    // or doubled row changes its length.
    const auto Order = [&] {
        std::string Captions;
        for (int I = 0; I < Stats->Items()->Count(); ++I)
            Captions += Stats->Items()->Item(I)->Caption();
        return Captions;
    };
    // Each click flips its column's order, descending first; a value that is
    // no number goes after the numbers.
    const struct { int Column; const char* Order; } Clicks[] = {
        {1, "DEBCA"}, {1, "ACBED"}, {2, "DACEB"}, {2, "BECAD"}, {3, "AD" "CBE"}, {0, "EDCBA"},
    };
    // Hits descending give D (no number), then 100, 11, 7 and 2, which is DEBCA; the second click
    // gives the exact reverse. On the average column B and E tie at 0 and keep the order B, E that
    // they had before the click.
    for (const auto& C : Clicks) {
        SCOPED_TRACE(C.Column);
        Form->lvCriticalsColumnClick(Stats, Stats->Columns()->Items(C.Column));
        EXPECT_EQ(Order(), C.Order);
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
}

// Values the server may send that are no integers: every click keeps every
// row, numbers by value and the rest after them (before them descending).
TEST_F(TraceConsole, SortsKeepEveryRowWhateverItsValues)
{
    // Column 4 shows lockcount and column 6 entrycount. Between them they hold whole numbers, a
    // decimal, a word and an empty string, so the comparison meets each kind of pair.
    StandIn().Inject({{"method", "trace.criticals"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<criticals>"
                               "<item ownerclass=\"A\" lockcount=\"3\" entrycount=\"n/a\"/>"
                               "<item ownerclass=\"B\" lockcount=\"n/a\" entrycount=\"1.5\"/>"
                               "<item ownerclass=\"C\" lockcount=\"12\" entrycount=\"\"/>"
                               "</criticals>"}});
    StandIn().Inject({{"method", "trace.codestats"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<codestats>"
                               "<item name=\"A\" hit=\"2\" time=\"6\" average=\"2.625\"/>"
                               "<item name=\"B\" hit=\"8\" time=\"8\" average=\"n/a\"/>"
                               "<item name=\"C\" hit=\"5\" time=\"20\" average=\"10\"/>"
                               "<item name=\"D\" hit=\"4\" time=\"4\" average=\"2\"/>"
                               "</codestats>"}});
    Form->RefreshCriticals();
    Form->RefreshCodeStats();
    const auto Order = [](TListView* List) {
        std::string Captions;
        for (int I = 0; I < List->Items()->Count(); ++I)
            Captions += List->Items()->Item(I)->Caption();
        return Captions;
    };
    const struct { TListView* List; int Column; const char* Order; } Clicks[] = {
        {Form->lvCriticals, 4, "BCA"}, {Form->lvCriticals, 4, "ACB"}, {Form->lvCriticals, 6, "ACB"},
        {Form->lvCriticals, 6, "BCA"}, {Form->lvCodeStats, 3, "BCAD"}, {Form->lvCodeStats, 3, "DACB"},
        {Form->lvCodeStats, 3, "BCAD"},
    };
    // Both lists share this handler, which takes the list from its first argument. Column 4
    // descending gives B (no number), 12 and 3, so BCA. In column 6 the word and the empty value
    // come before 1.5, giving ACB, and the next click turns that into BCA. A third click on the
    // averages goes back to descending.
    for (const auto& C : Clicks) {
        SCOPED_TRACE(std::to_string(C.Column) + " " + C.Order);
        Form->lvCriticalsColumnClick(C.List, C.List->Columns()->Items(C.Column));
        EXPECT_EQ(Order(C.List), C.Order);
    }
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceConsole, RulesMessagesAndALargeTrace)
{
    Form->RefreshMsgs();
    // The bit is the highest of 32, so a code read as a signed number and limited to the positive
    // range would never match and the list would stay empty.
    CheckFilters(0x80000000u);  // "Rules": its bit read from an unsigned event code
    ASSERT_EQ(Form->lsMsgs->Items().size(), 1u);
    TXmlTreeNode* Rule = Form->lsMsgs->Items()[0];
    EXPECT_EQ(Form->MsgsDrawCell(Rule, "Type", &Form->lsMsgs->Canvas().Font(), &Form->lsMsgs->Canvas().Brush(), 0),
              "Rules");

    // All categories are ticked again first; with "Rules" alone the count below could not reach
    // the full number of messages.
    CheckFilters(0xFFFFFFFFu);
    StandIn().Control("POST", "/_control/trace", R"({"messages": 100000})");
    Form->RefreshMsgs();
    EXPECT_EQ(Form->lsMsgs->Items().size(), 100000u);
    // Moving to the last row makes the grid scroll through its whole height, so the picture shows
    // the end of the large list.
    Form->lsMsgs->SetRow(Form->lsMsgs->RowCount() - 1);
    Application->ProcessMessages();
    Form->Widget()->grab().save(QString::fromStdString(std::string(MONITOR_ARTEFACTS_DIR) + "/trace-100000.png"));
}

TEST_F(TraceConsole, SessionFilterExpiryExceptionsAndPreparedQueries)
{
    // The filter reaches "trace.instances"; the expired session goes.
    Form->RefreshServerSessions();
    TListView* Sessions = Form->lvServerSessions;
    const int Before = Sessions->Items()->Count();
    // One session is expired further down, and a second one must remain for the comparison of
    // counts to mean something.
    ASSERT_GT(Before, 1);
    TListItem* Row = Sessions->Items()->Item(0);
    // The id is copied because later refreshes rebuild the rows, after which the item pointer can
    // no longer be relied on.
    const std::string Sid = Row->Caption();
    Row->SetSelected(true);
    Form->pmServerSessionsPopup(nullptr);
    EXPECT_TRUE(Form->miExpire->Enabled());
    EXPECT_FALSE(Form->miunFilter->Enabled());
    // No trace is running here, so choosing a filter only stores the session id. With a trace
    // running it would also move the trace, as the F5 test further down checks.
    Form->miFiltrerClick(nullptr);
    EXPECT_EQ(Form->FilterSessionID(), Sid);
    StandIn().Control("DELETE", "/_control/log");
    Form->RefreshInstances();
    const auto Log = StandIn().Log();
    ASSERT_EQ(Log.size(), 1u);
    // The request body is JSON, and the filter travels in it as "sessionid".
    EXPECT_EQ(nlohmann::json::parse(Log[0]["body"].get<std::string>())["sessionid"], Sid);
    Form->miunFilterClick(nullptr);
    EXPECT_EQ(Form->FilterSessionID(), "");

    Form->RefreshServerSessions();
    // The row is looked up afresh, since the refresh on the line above has replaced the items.
    Sessions->Items()->Item(0)->SetSelected(true);
    Form->miExpireClick(nullptr);
    // The test does not refresh the list itself, so the handler has to bring it up to date after
    // the session is gone.
    EXPECT_EQ(Sessions->Items()->Count(), Before - 1);

    // Exceptions: the class name before "[", else "EException".
    Form->pmExceptionsPopup(nullptr);
    EXPECT_TRUE(Form->miStartTE->Enabled());
    EXPECT_FALSE(Form->miStopTE->Enabled());
    auto* Doc = new TXmlTreeDocument(nullptr);
    // Takes ownership, so the document and the two nodes read from it are freed when the test
    // ends.
    std::unique_ptr<TXmlTreeDocument> Own(Doc);
    LoadfromString(*Doc, "<r><exception caption=\"EDatabaseError [ORA-60]\"/><exception caption=\"plain\"/></r>");
    auto* First = dynamic_cast<TXmlTreeNode*>(Doc->DocumentElement()->Items(0));
    auto* Second = dynamic_cast<TXmlTreeNode*>(Doc->DocumentElement()->Items(1));
    ASSERT_NE(First, nullptr);
    // Font and brush are null here: the handler must return the text even when there is nothing to
    // paint with.
    EXPECT_EQ(Form->ExceptionsDrawCell(First, "exception", nullptr, nullptr, 0), "EDatabaseError");
    EXPECT_EQ(Form->ExceptionsDrawCell(Second, "exception", nullptr, nullptr, 0), "EException");

    // A database's prepared queries in a window of their own, freed on close.
    Form->RefreshDatabases();
    ASSERT_GT(Form->DataBaseTreeView->Items()->Count(), 0);
    Form->DataBaseTreeView->SetSelected(Form->DataBaseTreeView->Items()->GetFirstNode());
    const int FormsBefore = Screen->FormCount();
    Form->pmprepReqClick(nullptr);
    ASSERT_EQ(Screen->FormCount(), FormsBefore + 1);
    // The newest form is the last one in Screen's list, so the window is picked from there once
    // the count has grown by one.
    auto* Window = dynamic_cast<TfmShowCursors*>(Screen->Forms(Screen->FormCount() - 1));
    ASSERT_NE(Window, nullptr);
    EXPECT_GT(Window->lvSQL->Items()->Count(), 0);
    Window->Close();
    // Closing does not free the window at once; the count falls back only after the event loop has
    // had its turn.
    Application->ProcessMessages();
    EXPECT_EQ(Screen->FormCount(), FormsBefore);
}

TEST_F(TraceConsole, F5RefreshesTheActiveTabAndFilteringMovesTheTrace)
{
    StandIn().Control("DELETE", "/_control/log");
    PressKey(Form->lsMsgs, VK_F5);
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.refreshtrace"});

    StartTrace();  // the first session is traced
    Form->RefreshServerSessions();
    TListItem* Other = nullptr;
    for (int I = 0; I < Form->lvServerSessions->Items()->Count(); ++I)
        if (Form->lvServerSessions->Items()->Item(I)->Caption() != Form->TraceSessionID())
            Other = Form->lvServerSessions->Items()->Item(I);
    // The loop ends with the last session other than the traced one; without a second session
    // there would be nothing to move the trace to.
    ASSERT_NE(Other, nullptr);
    Other->SetSelected(true);
    StandIn().Control("DELETE", "/_control/log");
    Form->miFiltrerClick(nullptr);
    const auto Log = StandIn().Log();
    ASSERT_EQ(Log.size(), 1u);
    // While a trace runs, filtering restarts it on the chosen session, and this one call must be
    // the only one sent.
    EXPECT_EQ(Log[0]["method"], "trace.starttrace");
    EXPECT_EQ(nlohmann::json::parse(Log[0]["body"].get<std::string>())["sessionid"], Other->Caption());
    EXPECT_EQ(Form->TraceSessionID(), Other->Caption());
}

TEST_F(TraceConsole, F5SendsOneRefreshWhateverEndsItsCall)
{
    // Counts refreshes only, so other calls that an action may cause do not disturb the result.
    const auto Refreshes = [&] {
        const auto M = Methods();
        return std::count(M.begin(), M.end(), std::string("trace.refreshtrace"));
    };
    // A refresh that fails: its error box closed by Enter, or by a click.
    const struct { const char* Name; TAnsweredErrorBoxes::TAnswer Answer; } Boxes[] = {
        {"Enter", [](TCustomForm&, TWinControl& Ok) { PressKey(&Ok, VK_RETURN); }},
        {"a click on OK", [](TCustomForm&, TWinControl& Ok) { ClickControl(&Ok); }},
    };
    for (const auto& B : Boxes) {
        SCOPED_TRACE(B.Name);
        StandIn().Control("DELETE", "/_control/log");
        StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "error-status"}, {"status", 7},
                          {"message", "Plus de place"}});
        // Must exist before the key is pressed: the error box opens inside the call, and this
        // object closes it with the case's answer and remembers its text.
        TAnsweredErrorBoxes Errors(B.Answer);
        PressKeySlowly(Form->lsMsgs, VK_F5, 50);
        // A second refresh set off by leftover key events would be sent now, before the calls are
        // counted.
        Application->ProcessMessages();
        EXPECT_EQ(Refreshes(), 1);
        EXPECT_EQ(Errors.Errors(), std::vector<std::string>{"Plus de place"});
    }
    // A hung refresh left from its progress window: Escape, "Annuler", its close.
    const struct { const char* Name; std::function<void(TCustomForm&)> Stop; } Stops[] = {
        {"Escape", [](TCustomForm& P) { PressKey(&P, VK_ESCAPE); }},
        {"a click on Annuler", [](TCustomForm& P) { ClickControl(FindControl<TButton>(&P, "btnCancel")); }},
        {"Alt+F4", [](TCustomForm& P) { P.Widget()->close(); }},
    };
    for (const auto& S : Stops) {
        SCOPED_TRACE(S.Name);
        StandIn().Control("DELETE", "/_control/log");
        StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "delay"}, {"seconds", 60}});
        TAnsweredErrorBoxes Errors([](TCustomForm&, TWinControl& Ok) { ClickControl(&Ok); });
        // The refresh keeps the test waiting inside PressKeySlowly, so a timer, which still fires
        // during that wait, has to find the progress window and act on it.
        auto* Poll = new QTimer(qApp);
        QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, &S] {
            if (TCustomForm* P = CallProgressForm()) {
                // The timer is stopped before the window is acted on, because handling the stop
                // can run events and a further tick would cancel again.
                Poll->stop();
                Poll->deleteLater();
                RunHandler([&] { S.Stop(*P); });
            }
        });
        Poll->start(20);
        PressKeySlowly(Form->lsMsgs, VK_F5, 50);
        Application->ProcessMessages();
        // Leaving a hung call must not start another one, whether by the key that ended it or by
        // the F5 still being released.
        EXPECT_EQ(Refreshes(), 1);
        EXPECT_EQ(CallProgressForm(), nullptr);
        EXPECT_TRUE(Errors.Errors().empty()) << "a cancel is no error";
    }
}

TEST_F(TraceConsole, SlowTraceMenuShowsTheProgressWindowThenItsItems)
{
    // One second is long enough for the progress window to appear, yet the call succeeds, so the
    // menu has to be filled as usual afterwards.
    StandIn().Inject({{"method", "trace.tracestarted"}, {"kind", "delay"}, {"seconds", 1}});
    bool Shown = false;
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, &Shown] {
        if (!CallProgressForm())
            return;
        // Only notes that the window was seen and cancels nothing; the handler goes on until the
        // server answers.
        Shown = true;
        Poll->stop();
        Poll->deleteLater();
    });
    Poll->start(20);
    Form->dbTrace1Click(Form->dbTrace1);
    EXPECT_TRUE(Shown);
    EXPECT_FALSE(Form->Arrterlatrace1->Enabled());
    EXPECT_GT(Form->miStartTrace->Count(), 0);
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceConsole, TheTraceMenuOnAFrozenServerOpensAfterOneCancel)
{
    // The menu's opening asks whether a trace runs, then for the sessions:
    // "Annuler" on the first call, which hangs, ends the opening's calls, and
    // the menu opens.
    StandIn().Control("DELETE", "/_control/log");
    StandIn().Inject({{"method", "trace.tracestarted"}, {"kind", "delay"}, {"seconds", 60}});
    int Shown = 0;
    bool Showing = false;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, qApp, [&] {
        TCustomForm* Progress = CallProgressForm();
        // Counts windows rather than ticks: while the same one stays open Showing is true and the
        // tick returns, and once it has gone Showing falls back to false, so a second window would
        // be counted and cancelled as well.
        if (!Progress || Showing) {
            Showing = Progress != nullptr;
            return;
        }
        // Set before the click, which may run events and let the timer fire again while this
        // handler is still at work.
        Showing = true;
        ++Shown;
        RunHandler([&] { ClickFromMouse(FindControl<TButton>(Progress, "btnCancel")); });
    });
    Poll.start(20);
    const auto Start = std::chrono::steady_clock::now();
    Form->dbTrace1Click(Form->dbTrace1);
    // The server holds its reply for 60 seconds, so returning within 10 shows that the cancel
    // ended the wait and not the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(10));
    EXPECT_EQ(Shown, 1);
    // The question about the sessions is never sent: cancelling the first call ends the whole
    // opening, which leaves the submenu empty.
    EXPECT_EQ(Methods(), std::vector<std::string>{"trace.tracestarted"});
    EXPECT_FALSE(Form->Arrterlatrace1->Enabled());
    EXPECT_EQ(Form->miStartTrace->Count(), 0);
    EXPECT_TRUE(Dialogs.Errors().empty());
    // The next opening, another click, asks the server again.
    Poll.stop();
    // A turn of the event loop ends the effect of the cancel. Without it the next opening would
    // still count as part of the cancelled action.
    Application->ProcessMessages();
    Form->dbTrace1Click(Form->dbTrace1);
    EXPECT_GT(Form->miStartTrace->Count(), 0);
}

} // namespace

TEST_F(TraceConsole, TheExplorerTabShowsTheTreeAndFailuresInTheStatusLine)
{
    Form->RefreshExplorer();
    EXPECT_EQ(ExplorerSessionCount(*Form->tvExplorer), 2);
    EXPECT_EQ(ExplorerCaller(*Form->tvExplorer), &Caller);

    // No method is named, so the fault applies to whichever call the explorer sends first.
    StandIn().Inject({{"kind", "error-status"}, {"status", 7}, {"message", "Plus de place"}});
    Form->RefreshExplorer();
    EXPECT_EQ(Form->StatusBar->SimpleText(), "Plus de place");
    // A failed refresh empties the tree, and the message goes to the status line instead of a box.
    EXPECT_EQ(ExplorerSessionCount(*Form->tvExplorer), 0);

    // A new caller reaches the tree at once.
    TXMLRPCHttpRequest Other;
    Form->SetXMLRPCHttpRequest(&Other);
    EXPECT_EQ(ExplorerCaller(*Form->tvExplorer), &Other);
    // The form must not be left with the address of a local that ends with this test, so the
    // fixture's caller is put back.
    Form->SetXMLRPCHttpRequest(&Caller);
}

TEST_F(TraceConsole, TheRightsTabListsUsersThenTheirRights)
{
    Form->RefreshRights();
    std::string Rows;
    for (int I = 0; I < Form->lvRights->Items()->Count(); ++I) {
        TListItem* Row = Form->lvRights->Items()->Item(I);
        Rows += Row->Caption();
        // Each value is preceded by a bar, so a row that stops early reads differently from one
        // with empty cells: the "fwrtExecuteURL" row has four values, the "fwrtTraceExecute" row
        // ends in two empty ones.
        for (int C = 0; C < Row->SubItems()->Count(); ++C)
            Rows += "|" + Row->SubItems()->Strings(C);
        Rows += "\n";
    }
    // The user with three rights gives four rows; an address stands alone
    // under "Class"; a method takes the place of a missing attribute.
    EXPECT_EQ(Rows, "admin\n"
                    "dupont\n"
                    "|Yes|Yes|fwrtRead|TClient|||\n"
                    "|Yes|No|fwrtUpdate|TClient|Adresse||Self.Societe = 'Dupont & Fils'\n"
                    "|No|No|fwrtExecuteURL|frmFactures\n"
                    "martin\n"
                    "|Yes|No|fwrtTraceExecute|TFacture|Valider||\n");
    EXPECT_EQ(Form->PageControl1->ActivePage()->Name(), "tsRights");
}

TEST_F(TraceConsole, TheToolbarShowsItsPictures)
{
    auto* Bar = FindControl<TToolBar>(Form.get(), "ToolBarMsgs");
    ASSERT_NE(Bar->Images(), nullptr);
    EXPECT_EQ(Bar->Images(), FindControl<TCustomImageList>(Form.get(), "ImageList1"));
    EXPECT_GE(Bar->Images()->Count(), 9);
    // The menu and the toolbar draw from one image list, so an index means the same picture in
    // both; the lock test below relies on that.
    EXPECT_EQ(Form->MainMenu1->Images(), Bar->Images());
    EXPECT_FALSE(Bar->ShowCaptions());
    EXPECT_TRUE(Bar->ShowHint());

    // Left to right, with the separators between the groups.
    std::vector<std::string> Order;
    for (int I = 0; I < Bar->ButtonCount(); ++I)
        Order.push_back(Bar->Buttons(I)->Style() == tbsSeparator ? "|" : Bar->Buttons(I)->Name());
    EXPECT_EQ(Order, (std::vector<std::string>{"btnRefresh", "|", "btnLock", "|", "btnFilters", "|", "btnSave",
                                               "btnClear", "btnClearDbgMngr", "|", "btnAddMark", "|", "btnFind"}));
    const struct { const char* Button; int Image; const char* Hint; } Cases[] = {
        {"btnRefresh", 8, "Rafraichir"}, {"btnLock", 0, "Verrouiller la liste"},
        {"btnFilters", 1, "Filtres de message"}, {"btnFind", 6, "Rechercher un text"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Button);
        auto* Button = FindControl<TToolButton>(Form.get(), C.Button);
        EXPECT_EQ(Button->ImageIndex(), C.Image);
        EXPECT_EQ(Button->Hint(), C.Hint);
    }
    // The arrows of the two drop-down buttons open the category menus.
    for (auto [Button, Menu] :
         {std::pair{Form->btnFilters, Form->pmFilters}, std::pair{Form->btnFind, Form->pmShowMe}}) {
        EXPECT_EQ(Button->DropdownMenu(), Menu);
        auto* Qt = static_cast<QToolButton*>(Button->Widget());
        EXPECT_EQ(Qt->menu(), Menu->QtMenu());
        // In this Qt mode only the arrow opens the menu, and a press on the button itself remains
        // an ordinary click.
        EXPECT_EQ(Qt->popupMode(), QToolButton::MenuButtonPopup);
    }

    // Locking shows the closed padlock on the button and the menu item.
    ClickControl(Form->btnLock);
    EXPECT_TRUE(Form->Locked());
    EXPECT_EQ(Form->btnLock->ImageIndex(), 7);
    EXPECT_EQ(Form->miLock->ImageIndex(), 7);
    // Taken while the list is locked and kept for the colour check at the end, because the next
    // click opens the lock again.
    const QImage Locked = Painted(Bar, "trace-toolbar-locked.png");
    ClickControl(Form->btnLock);
    EXPECT_EQ(Form->btnLock->ImageIndex(), 0);

    // The pictures are painted: the refresh arrows are green, the closed
    // padlock yellow, where the buttons stand.
    const QImage Shot = Painted(Bar, "trace-toolbar.png");
    // Looks for one matching pixel inside the button's rectangle. The button's position is
    // relative to the bar, and so is the picture, so no conversion is needed.
    auto Holds = [](const QImage& Image, TControl* Button, auto Wanted) {
        for (int Y = Button->Top(); Y < Button->Top() + Button->Height(); ++Y)
            for (int X = Button->Left(); X < Button->Left() + Button->Width(); ++X)
                if (Wanted(Image.pixelColor(X, Y)))
                    return true;
        return false;
    };
    // Ranges and not exact colours, so pixels blended by scaling or smoothing still count.
    auto IsGreen = [](QColor C) { return C.red() < 60 && C.green() > 130 && C.blue() < 90; };
    auto IsYellow = [](QColor C) { return C.red() > 230 && C.green() > 200 && C.blue() < 90; };
    EXPECT_TRUE(Holds(Shot, FindControl<TToolButton>(Form.get(), "btnRefresh"), IsGreen));
    // This picture was taken after unlocking, so yellow here would mean that the closed padlock
    // had stayed on the button.
    EXPECT_FALSE(Holds(Shot, Form->btnLock, IsYellow));
    EXPECT_TRUE(Holds(Locked, Form->btnLock, IsYellow));
}

TEST_F(TraceConsole, TheFilterButtonsContextRequestShowsItsMessage)
{
    ContextMenuRequestAt(Form->btnFilters, 4, 4);
    ASSERT_EQ(Dialogs.Shown().size(), 1u);
    EXPECT_EQ(Dialogs.Shown()[0].Kind, "message");
    EXPECT_EQ(Dialogs.Shown()[0].Text, "context popup de filtre");
    EXPECT_TRUE(Dialogs.Errors().empty());
}

TEST_F(TraceConsole, ACancelledChangeSaysTheServerMayStillMakeIt)
{
    // Selects a session that is not the console's own, because the "Expire Session" case deletes
    // whatever is selected.
    const auto SelectOtherSession = [&] {
        Form->RefreshServerSessions();
        TListItems& Rows = *Form->lvServerSessions->Items();
        for (int I = 0; I < Rows.Count(); ++I)
            if (Rows.Item(I)->Caption() != Caller.SessionID())
                Rows.Item(I)->SetSelected(true);
    };
    // Prepare runs while the server still answers, to fill the menu or list that the action needs,
    // and Change runs against the frozen server. Emptied is null where no list shows what the
    // command touches.
    const struct
    {
        const char* Name;
        const char* Method;
        std::function<void()> Prepare, Change;
        TListView* Emptied;  // the list that showed what the change touches
    } Cases[] = {
        {"Démarrer la trace", "trace.starttrace", [&] { Form->dbTrace1Click(Form->dbTrace1); },
         [&] { Form->miStartTrace->Items(0)->Click(); }, nullptr},
        {"Arrêter la trace", "trace.stoptrace", [] {}, [&] { Form->Arrterlatrace1Click(nullptr); }, nullptr},
        {"Réinitialiser la trace", "trace.cleartrace",
         [&] {
             Form->PageControl1->SetActivePageIndex(0);
             Dialogs.Answers.push_back(mrYes);
         },
         [&] { Form->miRAZdbgMngrClick(nullptr); }, nullptr},
        {"Vider les caches d'objet", "trace.clearcaches", [] {}, [&] { Form->miClearCachesClick(nullptr); },
         nullptr},
        {"Supprimer le cache des écrans", "trace.clearformcaches", [] {},
         [&] { Form->miDropFormCacheClick(nullptr); }, nullptr},
        {"Supprimer les sessions  non utilisées", "trace.cleardbcaches", [&] { Form->RefreshSessions(); },
         [&] { Form->miDropSessionsClick(nullptr); }, Form->lvSessions},
        {"Expire Session", "trace.deletesession", SelectOtherSession, [&] { Form->miExpireClick(nullptr); },
         Form->lvServerSessions},
        {"Start Trace Exceptions", "trace.startexceptions", [] {}, [&] { Form->miStartTEClick(nullptr); },
         nullptr},
        {"Stop Trace Exceptions", "trace.stopexceptions", [] {}, [&] { Form->miStopTEClick(nullptr); }, nullptr},
    };
    const auto Sent = [&](const char* Method) {
        const auto M = Methods();
        return std::count(M.begin(), M.end(), std::string(Method));
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new action: the event loop's turn ends the last case's cancel.
        Application->ProcessMessages();
        C.Prepare();
        // A list that was empty beforehand would pass the later check for zero rows without
        // proving anything.
        ASSERT_TRUE(!C.Emptied || C.Emptied->Items()->Count() > 0);
        // An old count is put in the status line so that the test sees it replaced by the note
        // about the cancel.
        Form->StatusBar->SetSimpleText("Nombre de session serveur :2");
        StandIn().Control("DELETE", "/_control/log");
        {
            // Both objects act for this block only: the server freezes, the progress window is
            // cancelled as it appears, and the server thaws at the closing brace, before the
            // request is looked for in its log.
            TFrozenStandIn Frozen;
            TCancelProgress Cancel;
            RunHandler([&] { C.Change(); });
            // One progress window for one command; a second would mean that the handler went on to
            // another call after the cancel.
            EXPECT_EQ(Cancel.Texts.size(), 1u);
        }
        EXPECT_EQ(Form->StatusBar->SimpleText(),
                  TranslateString("Annulé : le serveur peut encore exécuter la commande"));
        if (C.Emptied) {
            EXPECT_EQ(C.Emptied->Items()->Count(), 0) << "no row the server may no longer hold";
        }
        EXPECT_TRUE(Dialogs.Errors().empty()) << "a cancel is no error";
        // Thawed, the server reads the request that was sent, as the status line said.
        EXPECT_TRUE(ProcessUntil([&] { return Sent(C.Method) == 1; }));
    }
    Painted(Form.get(), "trace-cancelled-change.png");
}

// The note of a cancelled command tells of that command alone: the next one
// that goes through, and a new session, end it.
TEST_F(TraceConsole, TheCancelNoteEndsWithTheNextCommandOrSession)
{
    const std::string Note = TranslateString("Annulé : le serveur peut encore exécuter la commande");
    const auto CancelOne = [&] {
        // Ends the previous cancel before the next command, which would otherwise count as part of
        // the same action.
        Application->ProcessMessages();
        TFrozenStandIn Frozen;
        TCancelProgress Cancel;
        RunHandler([&] { Form->miClearCachesClick(nullptr); });
        ASSERT_EQ(Form->StatusBar->SimpleText(), Note);
    };
    CancelOne();
    Application->ProcessMessages();
    Form->RefreshSessions();
    // A refresh of "Sessions" writes no text of its own, so an empty line shows that the note
    // itself was removed.
    EXPECT_EQ(Form->StatusBar->SimpleText(), "");
    EXPECT_TRUE(Dialogs.Errors().empty());

    CancelOne();
    TXMLRPCHttpRequest Fresh;
    // Handing over another caller stands for a new session and clears the note without any call
    // being sent.
    Form->SetXMLRPCHttpRequest(&Fresh);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "");
    // Fresh ends with this test, so the form goes back to the fixture's caller first.
    Form->SetXMLRPCHttpRequest(&Caller);
}

// A category ticked off while the server refuses the refresh: the list still
// shows the old categories, and so do the ticks.
TEST_F(TraceConsole, ARefusedRefreshKeepsTheTicksWithTheList)
{
    StartTrace();
    CheckFilters(0xFFFFFFFF);
    const std::size_t Listed = Form->lsMsgs->Items().size();
    ASSERT_GT(Listed, 0u);
    TMenuItem* Item = Form->pmFilters->Items()->Items(0);
    ASSERT_TRUE(Item->Checked());
    StandIn().Inject({{"method", "trace.refreshtrace"}, {"kind", "error-status"}, {"status", 5},
                      {"message", "Trace indisponible"}});
    // The click unticks the item and asks for a refresh. When that is refused, the tick has to
    // come back, because the rows were not replaced.
    RunHandler([&] { Item->Click(); });
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"Trace indisponible"});
    EXPECT_TRUE(Item->Checked());
    EXPECT_EQ(Form->lsMsgs->Items().size(), Listed);

    // The fault has been used up, so the same click now succeeds. The error count stays at the one
    // from the first attempt.
    RunHandler([&] { Item->Click(); });
    EXPECT_FALSE(Item->Checked());
    EXPECT_EQ(Dialogs.Errors().size(), 1u);
}

TEST_F(TraceConsole, AReplyThatIsNoTraceIsShownAsAnErrorAndTheRowsStay)
{
    StartTrace();
    const std::size_t Listed = Form->lsMsgs->Items().size();
    ASSERT_GT(Listed, 0u);
    // An empty Error means that the wording is not fixed: the test then asks for one error with
    // some text. The other cases name the exact message, which comes from the reply or, for a
    // fault without a struct, from the console.
    const struct { const char* Name; nlohmann::json Fault; std::string Error;
    } Cases[] = {
        {"an XML-RPC fault", {{"kind", "fault"}, {"code", 3}, {"message", "Trace indisponible"}}, "Trace indisponible"},
        {"an XML-RPC fault without its struct",
         {{"kind", "http-status"}, {"status", 200}, {"body", "<methodResponse><fault/></methodResponse>"}},
         "Erreur XML-RPC sans message."},
        {"an error status", {{"kind", "error-status"}, {"status", 7}, {"message", "Plus de place"}}, "Plus de place"},
        {"HTTP 500", {{"kind", "http-status"}, {"status", 500}, {"body", "panne"}}, {}},
        {"a malformed reply", {{"kind", "malformed"}}, {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        nlohmann::json Fault = C.Fault;
        // Each fault is tied to the refresh, so it cannot be used up by another call.
        Fault["method"] = "trace.refreshtrace";
        StandIn().Inject(Fault);
        Dialogs.Clear();
        RunHandler([&] { Form->btnRefreshClick(nullptr); });
        ASSERT_EQ(Dialogs.Errors().size(), 1u);
        EXPECT_FALSE(Dialogs.Errors()[0].empty());
        if (!C.Error.empty()) {
            EXPECT_EQ(Dialogs.Errors()[0], C.Error);
        }
        EXPECT_EQ(Form->lsMsgs->Items().size(), Listed) << "the rows of the last trace stay";
    }
    // XML-RPC values in answer to a change are no fault: the change is done.
    StandIn().Inject({{"method", "trace.stoptrace"}, {"kind", "http-status"}, {"status", 200},
                      {"body", "<methodResponse><params><param><value><boolean>1</boolean></value></param></params>"
                               "</methodResponse>"}});
    Dialogs.Clear();
    // "trace.stoptrace" gets a well-formed XML-RPC reply here. A check that took any
    // "methodResponse" for a failure would show an error.
    RunHandler([&] { Form->Arrterlatrace1Click(nullptr); });
    EXPECT_TRUE(Dialogs.Errors().empty());
}

namespace {

// The rows (lines, nodes, blocks) the view of tab Index shows.
int ShownRows(const TdbgTraceForm& F, int Index)
{
    // The case numbers follow the tab order checked in FourteenTabsAndTheCategoryMenus. The
    // explorer is measured by its sessions and the dump by its lines. An unknown index gives -1,
    // which matches no expected count, so a new tab without a case here is noticed.
    switch (Index) {
    case 0: return static_cast<int>(F.lsMsgs->Items().size());
    case 1: return F.lsSQL->Items().Count();
    case 2: return static_cast<int>(F.lsInstances->Items().size());
    case 3: return ExplorerSessionCount(*F.tvExplorer);
    case 4: return F.lvSessions->Items()->Count();
    case 5: return static_cast<int>(F.lsTran->Items().size());
    case 6: return F.DataBaseTreeView->Items()->Count();
    case 7: return F.lsThreads->Items()->Count();
    case 8: return F.MemoDump->Lines()->Count();
    case 9: return F.lvServerSessions->Items()->Count();
    case 10: return F.lvRights->Items()->Count();
    case 11: return F.lvCriticals->Items()->Count();
    case 12: return static_cast<int>(F.lsExceptions->Items().size());
    case 13: return F.lvCodeStats->Items()->Count();
    default: return -1;
    }
}

// The tabs whose rows a refused refresh keeps; the others empty.
bool KeepsRowsWhenRefused(int Index)
{
    // These are messages, SQL, sessions, threads, server sessions, criticals and code stats. The
    // other seven tabs, such as instances or the dump, show nothing after a refusal.
    return Index == 0 || Index == 1 || Index == 4 || Index == 7 || Index == 9 || Index == 11 || Index == 13;
}

} // namespace

// A refresh answered by a 200 without content is a refusal on every tab:
// its error shows, the tab keeps or empties its rows as after any other
// refusal, and the status line never counts rows that are not shown.
TEST_F(TraceConsole, AnEmptyReplyIsARefusalOnEveryTab)
{
    StartTrace();
    const std::string NoContent = "Le serveur a répondu sans contenu";
    for (int Index = 0; Index < Form->PageControl1->PageCount(); ++Index) {
        Form->PageControl1->SetActivePageIndex(Index);
        SCOPED_TRACE(Form->PageControl1->ActivePage()->Caption());
        Dialogs.Clear();
        RunHandler([&] { Form->btnRefreshClick(nullptr); });
        // A normal refresh comes first, to learn how many rows the tab holds and what the status
        // line says; the refused ones are compared with that.
        ASSERT_TRUE(Dialogs.Errors().empty()) << Dialogs.Errors()[0];
        const int Shown = ShownRows(*Form, Index);
        ASSERT_GT(Shown, 0);
        const std::string Status = Form->StatusBar->SimpleText();
        // A body of blanks and line ends must count as empty, just like one of no bytes.
        for (const std::string_view Body : {"", "\r\n "}) {
            // The method "*" matches any call, so one fault serves every tab whatever it asks for.
            StandIn().Inject(
                {{"method", "*"}, {"kind", "http-status"}, {"status", 200}, {"body", std::string(Body)}});
            Dialogs.Clear();
            RunHandler([&] { Form->btnRefreshClick(nullptr); });
            // The explorer says its failures in the status line, the others in a box.
            std::string Said = "boxes: " + std::to_string(Dialogs.Errors().size());
            if (Index == 3)
                Said = Form->StatusBar->SimpleText();
            else if (Dialogs.Errors().size() == 1)
                Said = Dialogs.Errors()[0];
            EXPECT_EQ(Said, NoContent);
            EXPECT_EQ(ShownRows(*Form, Index), KeepsRowsWhenRefused(Index) ? Shown : 0);
            if (Index != 3) {
                EXPECT_EQ(Form->StatusBar->SimpleText(), Status) << "the status line counts the rows shown";
            }
            // A fault the tab did not use would otherwise hit the next refresh, which is meant to
            // succeed.
            StandIn().Control("DELETE", "/_control/faults");
        }
        // A refusal must not send the user to another tab.
        EXPECT_EQ(Form->PageControl1->ActivePageIndex(), Index);
    }
}

// Whatever ends a refresh of "Threads" or "Server Sessions" without the
// server's list, the status line counts the rows the tab still shows.
TEST_F(TraceConsole, TheCountInTheStatusLineIsThatOfTheRowsShown)
{
    const struct { const char* Name; nlohmann::json Fault; } Refusals[] = {
        {"error status", {{"kind", "error-status"}, {"status", 5}, {"message", "Refusé"}}},
        {"fault", {{"kind", "fault"}, {"message", "Refusé"}}},
        {"HTTP 500 page", {{"kind", "http-status"}, {"status", 500}, {"body", "<html><p>panne</p></html>"}}},
        {"empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}},
        {"malformed", {{"kind", "malformed"}}},
        {"truncated", {{"kind", "truncated"}}},
        {"reset", {{"kind", "reset"}}},
        {"a reply past the byte bound", {{"kind", "huge-body"}, {"length", 300LL * 1024 * 1024}}},
    };
    // List is a pointer to a member of the form, which lets the same loop read either list through
    // (Form.get()->*T.List).
    const struct { int Index; const char* Method; const char* Status; TListView* TdbgTraceForm::*List; } Tabs[] = {
        {7, "trace.threads", "Nombre de thread :", &TdbgTraceForm::lsThreads},
        {9, "trace.serversessions", "Nombre de session serveur :", &TdbgTraceForm::lvServerSessions},
    };
    for (const auto& T : Tabs) {
        Form->PageControl1->SetActivePageIndex(T.Index);
        RunHandler([&] { Form->btnRefreshClick(nullptr); });
        const int Rows = (Form.get()->*T.List)->Items()->Count();
        ASSERT_GT(Rows, 0);
        for (const auto& R : Refusals) {
            SCOPED_TRACE(std::string(T.Method) + ", " + R.Name);
            nlohmann::json Fault = R.Fault;
            Fault["method"] = T.Method;
            StandIn().Inject(Fault);
            Dialogs.Clear();
            // Another tab first: its status line went with it.
            Form->PageControl1->SetActivePageIndex(0);
            Form->PageControl1->SetActivePageIndex(T.Index);
            // The line is emptied beforehand, so the count found after the refusal must have been
            // written by the refused refresh and cannot be left over from the earlier one.
            Form->StatusBar->SetSimpleText("");
            RunHandler([&] { Form->btnRefreshClick(nullptr); });
            EXPECT_EQ(Dialogs.Errors().size(), 1u);
            // The refused refresh leaves the old rows in place, and the status line has to give
            // their number, not zero.
            EXPECT_EQ((Form.get()->*T.List)->Items()->Count(), Rows);
            EXPECT_EQ(Form->StatusBar->SimpleText(), T.Status + std::to_string(Rows));
        }
    }
}

// The server ended the session (a restart): every tab empties, and the
// status line says why; nothing is asked of the server.
TEST_F(TraceConsole, ASessionTheServerEndedEmptiesEveryTab)
{
    StartTrace();
    for (int Index = 0; Index < Form->PageControl1->PageCount(); ++Index) {
        Form->PageControl1->SetActivePageIndex(Index);
        RunHandler([&] { Form->btnRefreshClick(nullptr); });
        // Every tab must hold rows before the session ends; an empty one would satisfy the check
        // below without having been cleared.
        ASSERT_GT(ShownRows(*Form, Index), 0) << Index;
    }
    ASSERT_TRUE(Dialogs.Errors().empty());
    StandIn().Control("DELETE", "/_control/log");
    // The log has just been emptied, so any call made while the tabs are cleared would show up at
    // the end.
    Form->SessionEnded();
    for (int Index = 0; Index < Form->PageControl1->PageCount(); ++Index)
        EXPECT_EQ(ShownRows(*Form, Index), 0) << Index;
    EXPECT_EQ(Form->TraceSessionID(), "");
    EXPECT_EQ(Form->FilterSessionID(), "");
    EXPECT_NE(Form->StatusBar->SimpleText().find("Session terminée"), std::string::npos);
    EXPECT_TRUE(Methods().empty());
    EXPECT_EQ(ExplorerCaller(*Form->tvExplorer), &Caller) << "the tree keeps the console's caller";
    // A new login: the note goes.
    Form->SessionStarted();
    Form->SetXMLRPCHttpRequest(&Caller);
    EXPECT_EQ(Form->StatusBar->SimpleText(), "");
}

// Without a session (the server ended it, or the user logged out and did
// not log in again) the console asks the server nothing, whatever the user
// does, and its status line keeps saying why until a login. Every road to
// a call: each tab's refresh (F5, the toolbar's button, the menu), the
// "Trace" menu as it opens and its entries, the list and search menus, the
// popups. A refusal that reads as the note is no note: it goes as the
// status of any refresh does.
TEST_F(TraceConsole, WithoutASessionNothingIsAskedAndTheStatusLineSaysWhy)
{
    // Both ways of losing the session go through the same checks and differ only in the text kept
    // in the status line. Note is the untranslated text and is translated before it is compared.
    const struct
    {
        const char* Name;
        std::function<void()> End;
        const char* Note;
    } Ends[] = {
        {"the server ended the session", [&] { Form->SessionEnded(); }, SessionEndedText},
        {"the user logged out", [&] { Form->LoggedOut(); }, LoggedOutText},
    };
    // The key goes through the keyboard focus and not to a given control, so the form must first
    // take the keyboard, which the loop below asserts.
    const auto Refresh = [&] { PressKeyFromKeyboard(VK_F5); };
    const auto Item = [&](const char* Name) { return FindControl<TMenuItem>(Form.get(), Name); };
    // Each entry calls a handler or clicks an item as a user could, with a "yes" or a file name
    // queued where one might be asked for. A road that forgot to check for the session would
    // therefore run right through to a call and appear in the log.
    const struct
    {
        const char* Name;
        std::function<void()> Try;
    } Roads[] = {
        {"the Trace menu opened",
         [&] {
             Form->dbTrace1Click(Form->dbTrace1);
             EXPECT_FALSE(Form->Arrterlatrace1->Enabled());
             EXPECT_FALSE(Form->miStartTrace->Enabled());
             EXPECT_EQ(Form->miStartTrace->Count(), 0);
         }},
        {"Arrêter la trace", [&] { RunHandler([&] { Form->Arrterlatrace1Click(nullptr); }); }},
        {"Réinitialiser la trace",
         [&] {
             Form->PageControl1->SetActivePageIndex(0);
             Dialogs.Answers.push_back(mrYes);
             RunHandler([&] { Form->miRAZdbgMngrClick(nullptr); });
         }},
        {"Sauvegarder sous",
         [&] {
             Dialogs.Files.push_back(Settings.Root() + "/msgs.txt");
             RunHandler([&] { Form->miSaveClick(nullptr); });
         }},
        {"Dump mémoire",
         [&] {
             Dialogs.Files.push_back(Settings.Root() + "/dump.txt");
             RunHandler([&] { Form->miDumpMemoryClick(nullptr); });
         }},
        {"the caches",
         [&] {
             for (const char* Name : {"miClearCaches", "miDropFormCache", "miDropSessions"})
                 RunHandler([&] { Item(Name)->Click(); });
         }},
        {"a category unticked and ticked",
         [&] {
             // Two clicks leave the category as it was before, so the second pass of the outer
             // loop starts with the same filters.
             for (int I = 0; I < 2; ++I)
                 RunHandler([&] { Form->pmFilters->Items()->Items(0)->Click(); });
             RunHandler([&] { Form->pmShowMe->Items()->Items(0)->Click(); });
         }},
        {"the exceptions' popup and its entries",
         [&] {
             RunHandler([&] { Form->pmExceptionsPopup(nullptr); });
             EXPECT_FALSE(Form->miStartTE->Enabled());
             EXPECT_FALSE(Form->miStopTE->Enabled());
             // Both entries are disabled by now, so their handlers are called directly: they have
             // to check for the session themselves and not rely on the menu.
             RunHandler([&] { Form->miStartTEClick(nullptr); });
             RunHandler([&] { Form->miStopTEClick(nullptr); });
         }},
        {"the trace started on a session", [&] { RunHandler([&] { Form->StartTrace(); }); }},
    };
    for (const auto& E : Ends) {
        SCOPED_TRACE(E.Name);
        // Runs at the start of each pass, which needs a live session again; the SessionStarted
        // call near the end of the previous pass provides it.
        StartTrace();
        E.End();
        const std::string Note = TranslateString(E.Note);
        ASSERT_EQ(Form->StatusBar->SimpleText(), Note);
        StandIn().Control("DELETE", "/_control/log");
        Dialogs.Clear();
        ASSERT_TRUE(TakeTheKeyboard(*Form));
        for (int Index = 0; Index < Form->PageControl1->PageCount(); ++Index) {
            SCOPED_TRACE(Index);
            // Chosen as the user chooses it: the line stays.
            Form->PageControl1->SetActivePageIndex(Index);
            // The change handler is called explicitly after the index is set, since it is the part
            // that might overwrite the status line.
            Form->PageControl1Change(Form->PageControl1);
            Refresh();
            ClickControl(FindControl<TControl>(Form.get(), "btnRefresh"));
            RunHandler([&] { Item("miRefresh")->Click(); });
            EXPECT_EQ(Form->StatusBar->SimpleText(), Note);
            EXPECT_EQ(ShownRows(*Form, Index), 0);
        }
        for (const auto& R : Roads) {
            SCOPED_TRACE(R.Name);
            R.Try();
            EXPECT_EQ(Form->StatusBar->SimpleText(), Note);
        }
        // Answers and file names that no dialog asked for are thrown away, so they cannot be taken
        // by a dialog of the next pass.
        Dialogs.Answers.clear();
        Dialogs.Files.clear();
        EXPECT_EQ(Methods(), std::vector<std::string>{}) << "asked without a session";
        EXPECT_TRUE(Dialogs.Errors().empty()) << ::testing::PrintToString(Dialogs.Errors());
        // The save was given this name but had nothing to fetch, so no file may have been created.
        EXPECT_FALSE(std::filesystem::exists(Settings.Root() + "/msgs.txt"));

        // A login: the console asks again, and the note goes.
        Form->SessionStarted();
        EXPECT_EQ(Form->StatusBar->SimpleText(), "");
        Form->PageControl1->SetActivePageIndex(9); // Server Sessions
        Refresh();
        // The log has held nothing since the session ended, so this call is the first one sent
        // after the login and belongs to the F5 press.
        EXPECT_EQ(Methods(), std::vector<std::string>{"trace.serversessions"});
        EXPECT_GT(Form->lvServerSessions->Items()->Count(), 0);
    }
    // A server's refusal whose words are those of the note is a refusal:
    // the next refresh's count replaces it.
    StandIn().Inject({{"method", "trace.threads"},
                      {"kind", "error-status"},
                      {"status", 5},
                      {"message", TranslateString(SessionEndedText)}});
    Form->PageControl1->SetActivePageIndex(7); // Threads
    RunHandler([&] { Form->btnRefreshClick(nullptr); });
    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{TranslateString(SessionEndedText)});
    // If the console recognised the note by its wording alone, it would keep this text; instead
    // the successful refresh puts the count in its place.
    RunHandler([&] { Form->btnRefreshClick(nullptr); });
    EXPECT_NE(Form->StatusBar->SimpleText().find("Nombre de thread :"), std::string::npos);
}

// Emptying the message and SQL lists ("Effacer la liste", or a reset the
// server refuses or answers) takes the count of queries of the status line
// with them; another text there stays.
TEST_F(TraceConsole, EmptiedListsTakeTheCountOfQueriesAlong)
{
    StartTrace();
    Form->PageControl1->SetActivePageIndex(1); // SQL
    // Boxes is the number of error boxes expected. Only the refused reset shows one, yet the lists
    // are emptied in all three cases.
    const struct { const char* Name; std::function<void()> Empty; std::size_t Boxes; } Cases[] = {
        {"the list cleared", [&] { Form->miClearListClick(nullptr); }, 0},
        {"the trace reset",
         [&] {
             Dialogs.Answers.push_back(mrYes);
             Form->miRAZdbgMngrClick(nullptr);
         },
         0},
        {"the trace reset, refused",
         [&] {
             StandIn().Inject(
                 {{"method", "trace.cleartrace"}, {"kind", "error-status"}, {"status", 5}, {"message", "Refusé"}});
             Dialogs.Answers.push_back(mrYes);
             RunHandler([&] { Form->miRAZdbgMngrClick(nullptr); });
         },
         1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Dialogs.Clear();
        RunHandler([&] { Form->btnRefreshClick(nullptr); });
        ASSERT_GT(Form->lsSQL->Items().Count(), 0);
        // The status line gives the number of blocks in the SQL list, so the count and the list
        // can be compared before and after emptying.
        ASSERT_EQ(Form->StatusBar->SimpleText(), "SQL:" + std::to_string(Form->lsSQL->Items().Count()));
        C.Empty();
        EXPECT_EQ(Form->lsSQL->Items().Count(), 0);
        EXPECT_EQ(Form->StatusBar->SimpleText(), "SQL:0");
        EXPECT_EQ(Dialogs.Errors().size(), C.Boxes);
        // A reset removes the server's trace, so a new one is started to give the next case rows
        // to empty.
        StartTrace();
    }
    // Another status, of another tab's refresh, stays.
    Form->PageControl1->SetActivePageIndex(7); // Threads
    RunHandler([&] { Form->btnRefreshClick(nullptr); });
    const std::string Threads = Form->StatusBar->SimpleText();
    ASSERT_NE(Threads.find("Nombre de thread :"), std::string::npos);
    // Setting the tab does not refresh it, so the line still holds the count of threads. Clearing
    // the SQL list may only replace a count of queries and must leave this text alone.
    Form->PageControl1->SetActivePageIndex(1);
    Form->miClearListClick(nullptr);
    EXPECT_EQ(Form->StatusBar->SimpleText(), Threads);
}

// The question behind the exceptions' menu refused, however it is: whether
// the trace runs is not known, and neither entry is held back as the last
// answer would have it.
TEST_F(TraceConsole, ARefusedExceptionsQuestionHoldsBackNeitherEntry)
{
    const struct { const char* Name; nlohmann::json Fault; } Refusals[] = {
        {"an empty 200", {{"kind", "http-status"}, {"status", 200}, {"body", ""}}},
        {"refused", {{"kind", "error-status"}, {"status", 5}, {"message", "Refusé"}}},
        {"malformed", {{"kind", "malformed"}}},
    };
    for (const auto& R : Refusals) {
        SCOPED_TRACE(R.Name);
        // An answered question comes first and leaves "stop" disabled. That is the state a refused
        // question must not keep, so "stop" being enabled afterwards proves the change.
        Form->pmExceptionsPopup(nullptr);
        ASSERT_TRUE(Form->miStartTE->Enabled());
        ASSERT_FALSE(Form->miStopTE->Enabled());
        nlohmann::json Fault = R.Fault;
        Fault["method"] = "trace.traceexceptionsstarted";
        StandIn().Inject(Fault);
        Dialogs.Clear();
        RunHandler([&] { Form->pmExceptionsPopup(nullptr); });
        EXPECT_EQ(Dialogs.Errors().size(), 1u);
        // With the state unknown, both entries stay usable, and the user can still stop a trace
        // that may be running.
        EXPECT_TRUE(Form->miStartTE->Enabled());
        EXPECT_TRUE(Form->miStopTE->Enabled());
    }
}
