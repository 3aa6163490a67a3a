/*
 * Tests the SQL trace grid at two levels: single query blocks fed line by line without a window,
 * and a grid on a shown form filled from trace documents. The fixture builds a new form for each
 * test, and its helpers load a document and pass on the count that RefreshItems returns. The tests
 * then read the blocks, fold them by key or mouse, copy through the clipboard and sample painted
 * pixels. Grid row 0 is the header, so row R of the block list is grid row R + 1.
 */
#include "dbgsqlgrid.h"

#include "monitortest.h"

#include "clipbrd.h"
#include "forms.h"
#include "guitest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Mouse and pixel tests aim at the middle of a row with this height: grid row 2 is hit at y = 2 *
// 16 + 8 = 40. It has to match the height the grid really uses.
constexpr int RowHeight = 16;

std::vector<std::string> LinesOf(const TQueryItem& Item)
{
    std::vector<std::string> Lines;
    for (int I = 0; I < Item.Count(); ++I)
        Lines.push_back(Item.Strings(I));
    return Lines;
}

class SqlGrid : public testing::Test
{
protected:
    void SetUp() override
    {
        Form = new TForm(nullptr);
        Form->SetBounds(0, 0, 700, 400);
        // The form is passed as owner, which is why TearDown deletes the form alone.
        Grid = new TdbgsqlGrid(Form);
        Grid->SetParent(Form);
        Grid->SetBounds(0, 0, 600, 300);
        Form->Show();
    }
    void TearDown() override { delete Form; }

    int ShowFixture()
    {
        // This handle ends with the helper while the tests go on reading the blocks filled from
        // it.
        auto Doc = FixtureDocument("trace-two-interleaved-query-sources.xml");
        return Grid->RefreshItems(Doc.get());
    }
    int ShowText(std::string_view Text)
    {
        auto Doc = TextDocument(Text);
        return Grid->RefreshItems(Doc.get());
    }

    TForm* Form = nullptr;
    TdbgsqlGrid* Grid = nullptr;
};

} // namespace

TEST(QueryItem, ParsesTheWordAfterEachPrefix)
{
    // A figure is the word that touches the colon: "Session: 12" gives nothing because a space
    // follows. Within one line the first match counts, so "Time:7 Time:9" gives 7, but a later
    // line replaces an earlier one, so the 5 is lost.
    const struct
    {
        std::vector<std::string> Lines;
        std::string Session, Query, Time, Fetch, ErrorCode, ErrorMsg;
    } Cases[] = {
        {{"Session: 12"}, "", "", "", "", "", ""},
        {{"Session:12 Time:40"}, "12", "", "40", "", "", ""},
        {{"Session:3 Query:1 select *", "Query:1 Time:5 Fetch:3"}, "3", "1", "5", "3", "", ""},
        {{"Time:5", "Time:7 Time:9"}, "", "", "7", "", "", ""},
        {{"Query:2 Time:12 ErrorCode:60 ErrorMsg:Deadlock detected"}, "", "2", "12", "", "60", "Deadlock"},
        {{"no figures here"}, "", "", "", "", "", ""},
        {{"Time:"}, "", "", "", "", "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Lines.front());
        TQueryItem Item(nullptr, "Query.1");
        for (const auto& L : C.Lines)
            Item.AddText(L);
        // Parsing copies words out and leaves the stored lines as they were added.
        EXPECT_EQ(LinesOf(Item), C.Lines);
        EXPECT_EQ(Item.Session, C.Session);
        EXPECT_EQ(Item.Query, C.Query);
        EXPECT_EQ(Item.QueryTime, C.Time);
        EXPECT_EQ(Item.QueryFetch, C.Fetch);
        EXPECT_EQ(Item.ErrorCode, C.ErrorCode);
        EXPECT_EQ(Item.ErrorMsg, C.ErrorMsg);
    }
}

TEST(QueryItem, PreviewsTheTextLines)
{
    const std::string Long(200, 'x');
    // Lines starting with "**" give way to other text but are shown when there is nothing else.
    // The rest is joined with spaces, and joining stops between lines, never inside one: two lines
    // of 200 characters make a preview of 401 and the third is left out.
    const struct { std::vector<std::string> Lines; std::string Preview; } Cases[] = {
        {{}, "<No sql>"},
        {{"** only a plan"}, "** only a plan"},
        {{"** Plan : INDEX", "** Params", "select NOM from CLIENT"}, "select NOM from CLIENT"},
        {{"select NOM", "from CLIENT", "Time:5"}, "select NOM from CLIENT Time:5"},
        {{Long, Long, "never reached"}, Long + " " + Long},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Preview.substr(0, 30));
        TQueryItem Item(nullptr, "Query.1");
        for (const auto& L : C.Lines)
            Item.AddText(L);
        EXPECT_EQ(Item.PreviewText(), C.Preview);
    }
}

TEST_F(SqlGrid, BuildsOneBlockPerQuerySourceInOrderOfFirstMessages)
{
    EXPECT_EQ(ShowFixture(), 2);
    TQueryItemList& Items = Grid->Items();
    ASSERT_EQ(Items.Count(), 2);
    const TQueryItem& Q1 = *Items.Items(0);
    const TQueryItem& Q2 = *Items.Items(1);
    EXPECT_EQ(Q1.QueryID, "Query.1");
    EXPECT_EQ(LinesOf(Q1), (std::vector<std::string>{"Session:3 Query:1 select NOM, VILLE from CLIENT",
                                                      "** Plan : INDEX RANGE SCAN CLIENT_SOCIETE",
                                                      "Query:1 Time:5 Fetch:3"}));
    EXPECT_EQ(Q2.QueryID, "Query.2");
    // The block keeps the outer spaces of the message; the clipboard test expects the same line
    // without them.
    EXPECT_EQ(LinesOf(Q2), (std::vector<std::string>{"Session:4 Query:2 update FACTURE set ETAT = 2",
                                                      "  Query:2 Time:12 ErrorCode:60 ErrorMsg:Deadlock  "}));
    EXPECT_EQ(Q1.Event, 131077u);
    EXPECT_FALSE(Q2.Error);  // from its first message only
    EXPECT_EQ(Q2.ErrorCode, "60");
    EXPECT_EQ(Items.Find("MyQuery.9"), nullptr);
    EXPECT_EQ(Items.Find("query.8"), nullptr);
    EXPECT_EQ(Items.Find("query.1"), nullptr);  // exact comparison
    EXPECT_EQ(Grid->RowCount(), 3);
}

TEST_F(SqlGrid, FirstMessageSetsErrorAndEvent)
{
    // Of the err values tried, only "0" and a missing attribute mean no error; "x" and an empty
    // string count as errors. An ev that is missing or not a number gives 0, and 2147483712
    // exceeds a signed 32-bit integer, so it must be read as unsigned.
    const struct { const char* Attributes; bool Error; std::uint32_t Event; } Cases[] = {
        {R"(err="1" ev="131082")", true, 131082},
        {R"(err="0" ev="131077")", false, 131077},
        {R"(ev="2147483712")", false, 0x80000040},
        {R"(err="x" ev="12a")", true, 0},
        {R"(err="")", true, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Attributes);
        // The second message carries ev 64, which no case expects, so a block that took its state
        // from the last message would fail each time.
        ShowText(std::string("<reply><msg s=\"Query.1\" m=\"select 1\" ") + C.Attributes +
                 "/><msg s=\"Query.1\" err=\"0\" ev=\"64\" m=\"Time:3\"/></reply>");
        ASSERT_EQ(Grid->Items().Count(), 1);
        EXPECT_EQ(Grid->Items().Items(0)->Error, C.Error);
        EXPECT_EQ(Grid->Items().Items(0)->Event, C.Event);
    }
}

TEST_F(SqlGrid, FindsTheBlockAndLineOfEachRow)
{
    ShowFixture();
    TQueryItemList& Items = Grid->Items();
    Items.Items(0)->SetExpanded(true);
    // With the first block open, its header is row 0 and its three lines are rows 1 to 3, so the
    // second header is row 4. A header reports line -1, and rows outside 0 to 4 find no block.
    const struct { int Row; int Block; int Line; } Cases[] = {
        {0, 0, -1}, {1, 0, 0}, {3, 0, 2}, {4, 1, -1}, {5, -1, -1}, {-1, -1, -1},
    };
    EXPECT_EQ(Items.RowCount(), 5);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Row);
        // No case expects 99, so a call that leaves Line unset shows up.
        int Line = 99;
        TQueryItem* Block = Items.FindItemAtRow(C.Row, Line);
        EXPECT_EQ(Block, C.Block < 0 ? nullptr : Items.Items(C.Block));
        if (Block) {
            EXPECT_EQ(Line, C.Line);
        }
    }
}

TEST_F(SqlGrid, ArrowsFoldBlocksFromTheirHeaderRows)
{
    ShowFixture();
    Grid->SetRow(1);
    const int Col = Grid->Col();
    PressKey(Grid, VK_RIGHT, {ssShift});  // with Shift: a move, no fold
    EXPECT_FALSE(Grid->Items().Items(0)->Expanded());
    // The Shift move may have left this cell; both coordinates are put back so that the later Col
    // comparison means something.
    Grid->SetRow(1);
    Grid->SetCol(Col);
    PressKey(Grid, VK_RIGHT);
    EXPECT_TRUE(Grid->Items().Items(0)->Expanded());
    // One header row, two block rows and the three lines of the open block.
    EXPECT_EQ(Grid->RowCount(), 6);
    EXPECT_EQ(Grid->Col(), Col);  // consumed

    // Expanded already: the key goes on as a move.
    PressKey(Grid, VK_RIGHT);
    EXPECT_TRUE(Grid->Items().Items(0)->Expanded());
    EXPECT_EQ(Grid->RowCount(), 6);
    EXPECT_EQ(Grid->Row(), 1);

    Grid->SetRow(2);  // a line row: Left moves as usual
    PressKey(Grid, VK_LEFT);
    EXPECT_TRUE(Grid->Items().Items(0)->Expanded());
    Grid->SetRow(1);
    PressKey(Grid, VK_LEFT);
    EXPECT_FALSE(Grid->Items().Items(0)->Expanded());
    EXPECT_EQ(Grid->RowCount(), 3);
}

TEST_F(SqlGrid, ReleaseOverTheExpanderFoldsABlock)
{
    ShowFixture();
    ClickControlAt(Grid, 5, 2 * RowHeight + RowHeight / 2);
    EXPECT_TRUE(Grid->Items().Items(1)->Expanded());
    EXPECT_EQ(Grid->RowCount(), 5);
    ClickControlAt(Grid, 5, 3 * RowHeight + RowHeight / 2);  // a line row: nothing
    EXPECT_EQ(Grid->RowCount(), 5);
}

TEST_F(SqlGrid, CtrlInsertCopiesLineRowsOnly)
{
    ShowFixture();
    ClickControlAt(Grid, 5, 2 * RowHeight + RowHeight / 2);  // opens the second block
    ASSERT_EQ(Grid->RowCount(), 5);
    Clipboard()->SetAsText("before");
    Grid->SetSelection({0, 1, 5, 4});  // both header rows and the two lines
    PressKey(Grid, VK_INSERT);
    EXPECT_EQ(Clipboard()->AsText(), "before");  // Ctrl is needed
    PressKey(Grid, VK_INSERT, {ssCtrl});
    // Each line row is trimmed and ended with CR LF, the last one included; the selected block
    // headers add nothing.
    EXPECT_EQ(Clipboard()->AsText(),
              "Session:4 Query:2 update FACTURE set ETAT = 2\r\nQuery:2 Time:12 ErrorCode:60 ErrorMsg:Deadlock\r\n");

    ShowFixture();  // rebuilt blocks start collapsed
    EXPECT_FALSE(Grid->Items().Items(1)->Expanded());
    EXPECT_EQ(Grid->RowCount(), 3);
}

TEST_F(SqlGrid, EmptyReplyAndClearingLeaveOneEmptyRow)
{
    EXPECT_EQ(ShowText("<reply/>"), 0);
    // Without blocks the grid keeps its header and one blank row, so the count stays at 2.
    EXPECT_EQ(Grid->RowCount(), 2);
    EXPECT_EQ(Grid->RefreshItems(nullptr), 0);
    ShowFixture();
    Grid->ClearItems();
    EXPECT_EQ(Grid->Items().Count(), 0);
    EXPECT_EQ(Grid->RowCount(), 2);
    // There is no result to compare: searching and painting just have to get through with no block
    // to read.
    Grid->Find("anything");
    Painted(Grid, "sql-empty.png");
}

TEST_F(SqlGrid, PaintsErrorsWhiteOnRed)
{
    ShowText(R"(<reply>
        <msg s="Query.1" ev="131072" err="0" m="Session:1 Query:1 select 1"/>
        <msg s="Query.2" ev="131082" err="0" m="Query:2 Time:4 Fetch:1"/>
        <msg s="Query.3" ev="131072" err="0" m="Query:3 Time:12 ErrorCode:60 ErrorMsg:Deadlock"/>
        <msg s="Query.4" ev="131072" err="1" m="Query:4 Time:3"/>
    </reply>)");
    // Row 4 holds the err="1" block, yet its pixel is expected in the highlight colour: the
    // selection wins.
    Grid->SetSelection({0, 4, 5, 4});
    const QImage Image = Painted(Grid, "sql-errors.png");
    const int Far = 500;  // right of the texts, in the SQL column
    EXPECT_EQ(PixelAt(Image, Far, 0 * RowHeight + 8), ColorToRGB(clMenu));
    EXPECT_EQ(PixelAt(Image, Far, 1 * RowHeight + 8), ColorToRGB(clWindow));
    EXPECT_EQ(PixelAt(Image, Far, 2 * RowHeight + 8), ColorToRGB(clRed));  // a block end
    EXPECT_EQ(PixelAt(Image, Far, 3 * RowHeight + 8), ColorToRGB(clRed));  // an ErrorCode
    EXPECT_EQ(PixelAt(Image, Far, 4 * RowHeight + 8), ColorToRGB(clHighlight));
}
