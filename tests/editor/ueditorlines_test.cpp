/*
 * Checks a line store whose lines carry a text, flags, a range and a row number, along with its
 * change log, the list of line attributes and a small stack of booleans. Many of the tests load
 * lines with SetText, change or fold something, and compare the texts and rows of the whole store
 * through two helpers. A row is a visible position: lines hidden in a fold share the row of the
 * fold's header, so a repeated number in a row list means hidden lines. Undo works back through
 * the log, so its result depends on whether the changes came singly, in a group or inside an
 * update.
 */
#include "ueditor.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"

#include "sortorders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const TedtLines& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.Strings(I));
    return Result;
}

// Asks the store for the row of each line in turn, so the result is as long as the text and a
// hidden line repeats the number of its header.
std::vector<int> Rows(const TedtLines& L)
{
    std::vector<int> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.LineToRow(I));
    return Result;
}

// Lines a..f; line 2 opens a block that line 5 closes.
void FillWithBlock(TedtLines& L)
{
    L.SetText("a\nb\nc\nd\ne\nf");
    // The second argument says whether the block starts folded. It starts open here, so tests that
    // need the fold call ToggleBlock(2) afterwards.
    L.FlagBlockStart(2, false);
    L.FlagBlockEnd(5);
}

} // namespace

TEST(EditorLines, NewStoreHoldsOneEmptyLineAndClearFiresOnce)
{
    TedtLines L;
    EXPECT_EQ(Texts(L), std::vector<std::string>{""});
    EXPECT_EQ(L.LogCount(), 0);
    int Loaded = 0;
    L.FOnLoaded = [&](TObject*) { ++Loaded; };
    // Clear takes away even the empty line a new store begins with, so the count drops to 0 and
    // not back to 1.
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(Loaded, 1);
    // Clearing a store that has no lines announces nothing, so the counter stays at 1.
    L.Clear();
    EXPECT_EQ(Loaded, 1);
    // The first line added to a store without lines must start again at row 0.
    L.Add("x");
    EXPECT_EQ(L.LineToRow(0), 0);
}

TEST(EditorLines, InsertAndDeleteMoveTheFollowingRows)
{
    TedtLines L;
    L.SetText("a\nb\nc");
    std::vector<int> Inserted, Deleted;
    L.FOnInserted = [&](int I) { Inserted.push_back(I); };
    L.FOnDeleted = [&](int I) { Deleted.push_back(I); };
    L.Insert(1, "new");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"a", "new", "b", "c"}));
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 3}));
    // An insert made outside an update marks the new line, unlike the changes made between
    // BeginUpdate and EndUpdate further down.
    EXPECT_TRUE(L.getLineFlags(1).Contains(lfInserted));
    L.Delete(0);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Inserted, std::vector<int>{1});
    // The index reported is the one the line had when it was deleted.
    EXPECT_EQ(Deleted, std::vector<int>{0});
}

TEST(EditorLines, FoldedBlockSharesTheRowOfItsHeader)
{
    TedtLines L;
    FillWithBlock(L);
    L.ToggleBlock(2);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 3}));
    EXPECT_EQ(L.RowToLine(3), 5);
    EXPECT_EQ(L.RowToLine(2), 2);
    EXPECT_EQ(L.RowToLine(4), -1);
    EXPECT_EQ(L.RowToLine(-1), -1);
    EXPECT_EQ(L.RowCount(), 4);
    EXPECT_EQ(L.BlockHeaderOf(4), 2);
    EXPECT_EQ(L.BlockHeaderOf(1), -1);
    EXPECT_EQ(L.GetRow(3), "f");

    // Expanding to a hidden line unfolds its block; undo folds it again.
    EXPECT_EQ(L.ExpandToLine(3), -1);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    L.Undo();
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 3}));
}

TEST(EditorLines, LinesDeletedOrInsertedAmongFoldedOnesKeepTheRowsInOrder)
{
    const struct
    {
        const char* Case;
        std::function<void(TedtLines&)> Change;
        std::vector<std::string> Texts;
        // Rows expected after the change to a store whose rows were 0 1 2 2 2 3. Deleting the
        // header leaves nothing folded, so five lines get 0 to 4; deleting the block's end lets
        // the fold run to the last line, which gives 0 1 2 2 2.
        std::vector<int> Rows;
    } Cases[] = {
        {"delete a hidden line", [](TedtLines& L) { L.Delete(3); }, {"a", "b", "c", "e", "f"}, {0, 1, 2, 2, 3}},
        {"delete the last hidden line", [](TedtLines& L) { L.Delete(4); }, {"a", "b", "c", "d", "f"}, {0, 1, 2, 2, 3}},
        {"delete the header", [](TedtLines& L) { L.Delete(2); }, {"a", "b", "d", "e", "f"}, {0, 1, 2, 3, 4}},
        {"delete the block's end", [](TedtLines& L) { L.Delete(5); }, {"a", "b", "c", "d", "e"}, {0, 1, 2, 2, 2}},
        {"delete a line above", [](TedtLines& L) { L.Delete(0); }, {"b", "c", "d", "e", "f"}, {0, 1, 1, 1, 2}},
        {"insert among the hidden lines",
         [](TedtLines& L) { L.Insert(3, "n"); },
         {"a", "b", "c", "n", "d", "e", "f"},
         {0, 1, 2, 2, 2, 2, 3}},
        {"insert before the block's end",
         [](TedtLines& L) { L.Insert(5, "n"); },
         {"a", "b", "c", "d", "e", "n", "f"},
         {0, 1, 2, 2, 2, 2, 3}},
        {"insert after the block",
         [](TedtLines& L) { L.Insert(6, "n"); },
         {"a", "b", "c", "d", "e", "f", "n"},
         {0, 1, 2, 2, 2, 3, 4}},
        {"insert before the header",
         [](TedtLines& L) { L.Insert(2, "n"); },
         {"a", "b", "n", "c", "d", "e", "f"},
         {0, 1, 2, 3, 3, 3, 4}},
        {"append", [](TedtLines& L) { L.Add("n"); }, {"a", "b", "c", "d", "e", "f", "n"}, {0, 1, 2, 2, 2, 3, 4}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        TedtLines L;
        FillWithBlock(L);
        L.ToggleBlock(2);
        // Forgets how the fold was made, so what Undo brings back below comes from the change
        // alone.
        L.ClearLog();
        C.Change(L);
        EXPECT_EQ(Texts(L), C.Texts);
        EXPECT_EQ(Rows(L), C.Rows);
        // Rows count up from 0 without gaps, so the last line's row plus one is the number of
        // rows.
        EXPECT_EQ(L.RowCount(), C.Rows.back() + 1);
        L.Undo();
        EXPECT_EQ(Texts(L), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
        // The flags have to come back with the text: after the header is deleted and restored, its
        // block must be folded again.
        EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 3}));
    }
}

TEST(EditorLines, FlagsChangedUnderAFoldMoveTheRows)
{
    TedtLines L;
    FillWithBlock(L);
    L.ToggleBlock(2);
    // The end goes: the fold runs to the end of the text.
    L.ClearBlockFlags(5);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 2}));
    // A nearer end closes it.
    L.FlagBlockEnd(4);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 3, 4}));
    // The header goes: nothing is hidden.
    L.ClearBlockFlags(2);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // A header that an outer fold hides keeps its lines hidden when opened.
    L.SetText("0\n1\n2\n3\n4\n5\n6");
    L.FlagBlockStart(1, true);
    L.FlagBlockStart(2, true);
    L.FlagBlockEnd(4);
    L.FlagBlockEnd(6);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 1, 1, 1, 1, 2}));
    L.ToggleBlock(2);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 1, 1, 1, 1, 2}));
}

TEST(EditorLines, NestedFoldsHideUnderTheOuterHeader)
{
    TedtLines L;
    L.SetText("0\n1\n2\n3\n4\n5\n6");
    L.FlagBlockStart(1, false);
    L.FlagBlockStart(2, true);
    L.FlagBlockEnd(4);
    L.FlagBlockEnd(6);
    L.RenumberRows(0);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 3, 4, 5}));
    L.ToggleBlock(1);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 1, 1, 1, 1, 2}));
    // Both folds around line 3 open; line 3 itself opens no block.
    EXPECT_EQ(L.ExpandToLine(3), -1);
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    L.ToggleBlock(2);
    EXPECT_EQ(L.ExpandToLine(2), 2);
}

TEST(EditorLines, ToggleAllIsLoggedAndUndone)
{
    TedtLines L;
    FillWithBlock(L);
    L.ToggleAllBlocks();
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 3}));
    // Folding every block is one record in the log, so a single Undo opens them again. No group
    // was begun, hence the empty caption.
    EXPECT_EQ(L.LogCount(), 1);
    EXPECT_EQ(L.Undo(), "");
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_TRUE(L.ToggleRow(2));
    // A row that does not exist is answered with false, not with an exception.
    EXPECT_FALSE(L.ToggleRow(9));
}

TEST(EditorLines, BlockFlagsKeepAnExistingStart)
{
    TedtLines L;
    L.SetText("a\nb");
    EXPECT_TRUE(L.FlagBlockStart(0, true));
    EXPECT_TRUE(L.FlagBlockStart(0, false));
    // A line index past the end is refused with false and does not raise.
    EXPECT_FALSE(L.FlagBlockStart(7, true));
    L.FlagBlockEnd(1);
    L.FlagBlockStart(1, false);
    // Start and end are not treated alike: a start put on an end line leaves the end flag there,
    // whereas an end put on a start line replaces the start and remains as the only flag.
    EXPECT_TRUE(L.getLineFlags(1).Contains(lfBlockEnd));
    L.FlagBlockEnd(0);
    EXPECT_EQ(L.getLineFlags(0), TLineFlags{lfBlockEnd});
    L.ClearBlockFlags(1);
    EXPECT_TRUE(L.getLineFlags(1).Empty());
}

TEST(EditorLines, UndoOfAGroupRestoresAllAndAnswersItsCaption)
{
    TedtLines L;
    L.SetText("one\ntwo\nthree");
    L.BeginGroup("Typing");
    L.SetStrings(0, "ONE");
    L.Insert(1, "inserted");
    // The insert has moved "three" from index 2 to index 3. Undo must go from the newest change to
    // the oldest, or the logged indexes would no longer fit the lines.
    L.Delete(3);
    L.EndGroup("Typing");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"ONE", "inserted", "two"}));
    EXPECT_EQ(L.Undo(), "Typing");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2}));
    // The records that open and close the group leave the log along with the changes between them.
    EXPECT_EQ(L.LogCount(), 0);
}

TEST(EditorLines, NestedGroupsUndoAsOne)
{
    TedtLines L;
    L.SetText("a\nb");
    // Changed before the group begins, to show that undoing the group stops at its start and
    // leaves "before" in place.
    L.SetStrings(0, "before");
    L.BeginGroup("outer");
    L.SetStrings(1, "x");
    L.BeginGroup("inner");
    L.SetStrings(1, "y");
    L.EndGroup("inner");
    L.EndGroup("outer");
    EXPECT_EQ(L.Undo(), "outer");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"before", "b"}));
    EXPECT_EQ(L.Undo(), "");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"a", "b"}));
    // With nothing left to undo the answer is empty too, so an empty caption does not tell whether
    // something was undone.
    EXPECT_EQ(L.Undo(), "");
}

TEST(EditorLines, UndoOfOnePutRestoresTheWholeLine)
{
    TedtLines L;
    L.SetText("a\nb");
    L.PutRange(1, 42);
    L.FlagBlockStart(1, false);
    const TLineFlags Before = L.getLineFlags(1);
    std::vector<int> Putted;
    L.fOnPutted = [&](int I) { Putted.push_back(I); };
    L.SetStrings(1, "changed");
    L.PutRange(1, 7);
    EXPECT_TRUE(L.getLineFlags(1).Contains(lfModified));
    // Only the change of text is announced; PutRange does not add a second 1.
    EXPECT_EQ(Putted, std::vector<int>{1});
    EXPECT_EQ(L.Undo(), "");
    EXPECT_EQ(L.Strings(1), "b");
    // The range was set to 7 after the text had changed, yet the one Undo restores text, range and
    // flags together.
    EXPECT_EQ(L.GetRange(1), 42u);
    EXPECT_EQ(L.getLineFlags(1), Before);
    EXPECT_EQ(L.LineToRow(1), 1);
    // Undo announces nothing.
    EXPECT_EQ(Putted, std::vector<int>{1});
}

TEST(EditorLines, ChangesWithinAnUpdateAreNeitherLoggedNorAnnounced)
{
    TedtLines L;
    int Events = 0, Added = 0;
    L.fOnPutted = L.FOnInserted = L.FOnDeleted = [&](int) { ++Events; };
    L.FOnAdded = [&](TObject*) { ++Added; };
    std::vector<bool> States;
    L.FOnUpdateState = [&](bool U) { States.push_back(U); };
    L.BeginUpdate();
    L.SetStrings(0, "x");
    // The single empty line becomes x, y goes in before it, Delete(1) removes x, and Add leaves y
    // and z.
    L.Insert(0, "y");
    L.Delete(1);
    L.Add("z");
    L.EndUpdate();
    EXPECT_EQ(L.LogCount(), 0);
    EXPECT_EQ(Events, 0);
    // FOnAdded still comes once; the silence covers the put, inserted and deleted events.
    EXPECT_EQ(Added, 1);
    EXPECT_EQ(States, (std::vector<bool>{true, false}));
    EXPECT_TRUE(L.getLineFlags(1).Empty());
}

TEST(EditorLines, LogLinesNewestFirst)
{
    TedtLines L;
    L.SetText("0\n1\n2\n3\n4");
    L.SetStrings(4, "changed");
    TStringList Out;
    L.LogToStrings(Out);
    ASSERT_EQ(Out.Count(), 1);
    // The fours are the line's index, its row and its old text, which is why "changed" does not
    // appear. A group start belongs to no line, so it shows -1 twice and then its caption.
    EXPECT_EQ(Out.Strings(0), "loPut 4 4 4");
    L.BeginGroup("cap");
    Out.Clear();
    L.LogToStrings(Out);
    EXPECT_EQ(Out.Strings(0), "loStart -1 -1 cap");
}

TEST(EditorLines, MissingRowsAnswerWithoutError)
{
    TedtLines L;
    L.SetText("a\nb\nc");
    // A missing row gives a readable text in place of an exception, and GetRowNum gives -99. This
    // differs from access by line index, which raises.
    EXPECT_EQ(L.GetRow(7), "No row:7, Count:3");
    EXPECT_EQ(L.GetRowNum(7), -99);
    EXPECT_EQ(L.GetRowNum(2), 2);
    EXPECT_TRUE(L.getRowFlags(7).Empty());
    EXPECT_EQ(L.GetRange(-1), 0u);
    L.setRow(7, "x");
    L.DeleteRow(7);
    EXPECT_EQ(L.LogCount(), 0);
    // A row past the end appends the line, where Insert with such an index would raise.
    L.InsertRow(7, "end");
    L.InsertRow(0, "start");
    EXPECT_EQ(Texts(L), (std::vector<std::string>{"start", "a", "b", "c", "end"}));
}

TEST(EditorLines, ErrorsNameTheIndexAndLeaveTheStoreUnchanged)
{
    TedtLines L;
    L.SetText("a\nb");
    const struct
    {
        const char* Case;
        std::function<void()> Call;
        const char* Message;
    } Cases[] = {
        {"get", [&] { (void)L.Strings(2); }, "Lines index error (2)"},
        {"put", [&] { L.SetStrings(-1, "x"); }, "Lines index error (-1)"},
        {"insert", [&] { L.Insert(3, "x"); }, "Lines index error (3)"},
        {"delete", [&] { L.Delete(5); }, "Lines index error (5)"},
        {"exchange", [&] { L.Exchange(0, 2); }, "Lines index error (2)"},
        {"row", [&] { (void)L.LineToRow(9); }, "Lines index error (9)"},
        {"object", [&] { L.SetObjects(4, nullptr); }, "Lines index error (4)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            C.Call();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
        EXPECT_EQ(Texts(L), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(L.LogCount(), 0);
    }
    // The loop catches the general Exception; this pins the narrower type that callers may catch.
    EXPECT_THROW((void)L.Strings(2), EStringListError);
}

TEST(EditorLines, LogLimitsAndItems)
{
    TLineLogList Log;
    EXPECT_EQ(Log.Capacity(), 1024);
    const struct
    {
        int Capacity;
        const char* Message;
    } Cases[] = {{-1, "Lines capacity error (-1)"}, {53687092, "Lines capacity error (53687092)"}};
    Log.Add(loPut, 0, "x");
    for (const auto& C : Cases) {
        try {
            Log.SetCapacity(C.Capacity);
            ADD_FAILURE();
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    try {
        Log.SetCount(-1);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Lines count error (-1)");
    }
    // One record is held, so index 1, equal to the count, is already out of range.
    EXPECT_THROW(Log.getItem(1), Exception);
    Log.Add(loDelete, 3, "y");
    Log.Delete(0);
    EXPECT_EQ(Log.Count(), 1);
    EXPECT_EQ(Log.getItem(0).FIndex, 3);
    // A record added without a row keeps -1 there.
    EXPECT_EQ(Log.getItem(0).FRow, -1);
    // Growth past the first capacity keeps the records.
    for (int I = 0; I < 2000; ++I)
        Log.Add(loPut, I, "");
    // One record was left before the loop, so 2000 more make 2001, and the last of them, with
    // index 1999, sits at place 2000.
    EXPECT_EQ(Log.Count(), 2001);
    EXPECT_EQ(Log.getItem(2000).FIndex, 1999);
}

TEST(EditorLines, ExchangeKeepsRowsWithPositions)
{
    TedtLines L;
    FillWithBlock(L);
    L.ToggleBlock(2);
    L.PutRange(0, 5);
    L.Exchange(0, 2);
    EXPECT_EQ(L.Strings(0), "c");
    EXPECT_EQ(L.GetRange(2), 5u);
    EXPECT_TRUE(L.getLineFlags(0).Contains(lfBlockCollapsed));
    EXPECT_EQ(Rows(L), (std::vector<int>{0, 1, 2, 2, 2, 3}));
}

TEST(EditorLines, LoadingEmptiesTheLogAndSavingKeepsTheEncoding)
{
    TedtLines L;
    L.SetStrings(0, "x");
    int Loaded = 0;
    L.FOnLoaded = [&](TObject*) { ++Loaded; };
    TStringStream In("a\r\nb");
    L.LoadFromStream(In);
    EXPECT_EQ(L.LogCount(), 0);
    EXPECT_GE(Loaded, 1);
    const int AfterLoad = Loaded;
    L.SetText("c");
    EXPECT_EQ(Loaded, AfterLoad + 2); // cleared, then loaded

    L.SetEncoding(&TEncoding::UTF8());
    L.SetWriteBOM(false);
    TMemoryStream Out;
    L.SaveToStream(Out, &TEncoding::Unicode());
    // The store's own UTF-8 wins over the encoding passed in. UTF-16 is written in units of two
    // bytes, so it could not give an odd size.
    EXPECT_EQ(Out.Size(), 3);
}

TEST(EditorLines, AttributesKeepRowOrderAndDuplicates)
{
    TedtAttributeList List;
    // Rows are added out of order and 2 comes twice; a new list sorts while adding and accepts
    // equal rows.
    for (int Row : {3, 1, 2, 2})
        List.Add(new TedtLineAttribute(nullptr, Row));
    std::vector<int> Rows;
    for (int I = 0; I < List.Count(); ++I)
        Rows.push_back(List.getItem(I)->Row());
    EXPECT_EQ(Rows, (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(List.Find(3)->Row(), 3);
    EXPECT_EQ(List.Find(4), nullptr);

    List.SetDuplicates(dupError);
    auto* Extra = new TedtLineAttribute(nullptr, 1);
    try {
        List.Add(Extra);
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "Duplicate Object");
    }
    EXPECT_EQ(List.Count(), 4);
    List.SetDuplicates(dupIgnore);
    // The answer is the place of the attribute with row 1 that is already in the list.
    EXPECT_EQ(List.Add(Extra), 0);
    EXPECT_EQ(List.Count(), 4);
    // The list took Extra neither when it raised nor when it ignored the duplicate, so it still
    // belongs to the test.
    delete Extra;

    // Unsorted adds append; turning sorting on sorts.
    List.SetSorted(false);
    List.Add(new TedtLineAttribute(nullptr, 0));
    EXPECT_EQ(List.getItem(4)->Row(), 0);
    List.SetSorted(true);
    EXPECT_EQ(List.getItem(0)->Row(), 0);
}

TEST(EditorLines, SortingAttributesPutsEqualRowsInThePinnedPlaces)
{
    for (const TSortOrderCase& C : SortOrderCases) {
        SCOPED_TRACE(C.Name);
        TedtAttributeList List;
        // Sorting is off while adding, so the attributes keep the order of the keys and are sorted
        // in one go when it is turned on.
        List.SetSorted(false);
        std::vector<TedtLineAttribute*> Added;
        for (int Key : C.KeyValues()) {
            Added.push_back(new TedtLineAttribute(nullptr, Key));
            List.Add(Added.back());
        }
        List.SetSorted(true);
        // For each sorted position, the place at which that attribute was added. Comparing
        // pointers tells equal rows apart. Keys 3, 1, 2 would give places 1, 2, 0.
        std::vector<int> Places;
        for (int I = 0; I < List.Count(); ++I)
            Places.push_back(static_cast<int>(std::find(Added.begin(), Added.end(), List.getItem(I)) - Added.begin()));
        EXPECT_EQ(JoinPlaces(Places), C.Order);
    }
}

TEST(EditorLines, AttributeDefaultsTagsAndDecoration)
{
    TedtLineAttribute A(nullptr, 4);
    EXPECT_EQ(A.Color(), clDefault);
    EXPECT_EQ(A.bkColor(), clDefault);
    EXPECT_EQ(A.ImageIndex(), -1);
    EXPECT_EQ(A.SelectedIndex(), -1);
    A.SetReversed(true);
    A.SetMustClear(true);
    EXPECT_TRUE(A.Reversed());
    EXPECT_TRUE(A.MustClear());
    EXPECT_FALSE(A.AReadOnly());
    TedtDecoration D;
    D.Initialize();
    EXPECT_TRUE(D.IsDefault());
    D.Styles.Include(fsBold);
    EXPECT_FALSE(D.IsDefault());
    A.SetDecoration(D);
    // Applying the decoration replaces the clDefault seen above, although only its style was
    // changed here.
    EXPECT_EQ(A.Color(), clWindowText);
    EXPECT_TRUE(A.Styles().Contains(fsBold));
}

TEST(EditorLines, BoolStackIsTrueWhenEveryEntryIs)
{
    TBoolStack S;
    EXPECT_TRUE(S.Value());
    EXPECT_TRUE(S.Push(true));
    EXPECT_FALSE(S.Push(false));
    // Push and Pop both answer the value of the whole stack after the step. Removing the false
    // entry leaves one true, and popping down to an empty stack, or popping an empty one, still
    // answers true.
    EXPECT_TRUE(S.Pop());
    EXPECT_TRUE(S.Pop());
    EXPECT_TRUE(S.Pop());
}
