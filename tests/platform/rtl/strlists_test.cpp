/*
 * Checks TStringList through its public calls, comparing items, built text, saved bytes and error
 * messages with literal expectations. A test typically fills a list by Add, by one of the text
 * setters or by a loader, then reads it back through Items, while the saving tests bring the
 * output into a memory stream and compare it through Bytes. Where object lifetime matters,
 * TCounted raises a counter that the test keeps outside the list. Fixture files are only read;
 * whatever is written to disk goes below a TTempFolder.
 */
#include "strlists.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies through Count and Strings, so that one comparison covers the number of items, their order
// and their texts.
std::vector<std::string> Items(const TStrings& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.Strings(I));
    return Result;
}

// Builds the string from pointer and size, so the zero bytes of UTF-16 text stay in it instead of
// ending it.
std::string Bytes(TMemoryStream& S)
{
    return std::string(S.Memory(), static_cast<std::size_t>(S.Size()));
}

// Keeps a reference to the caller's counter, so that int must outlive the object. The tests
// declare the counter before the list or object that uses it, since locals are destroyed in
// reverse order.
class TCounted : public TObject
{
public:
    explicit TCounted(int& Freed) : FFreed(Freed) {}
    ~TCounted() override { ++FFreed; }

private:
    int& FFreed;
};

} // namespace

TEST(StringList, SortedFindGivesTheFirstOfEqualItems)
{
    TStringList L;
    L.SetSorted(true);
    L.SetDuplicates(dupAccept);
    for (const char* S : {"pear", "Apple", "fig", "apple", "APPLE", "kiwi"})
        L.Add(S);
    // An accepted duplicate goes before its equals.
    EXPECT_EQ(Items(L), (std::vector<std::string>{"APPLE", "apple", "Apple", "fig", "kiwi", "pear"}));
    int Index = -1;
    EXPECT_TRUE(L.Find("aPPle", Index));
    EXPECT_EQ(Index, 0);
    EXPECT_TRUE(L.Find("KIWI", Index));
    EXPECT_EQ(Index, 4);
    // "grape" falls between "fig" at 3 and "kiwi" at 4, so a failed search leaves 4, the place
    // where an insertion keeps the order. "zz" is past the end and leaves 6, the count.
    EXPECT_FALSE(L.Find("grape", Index));
    EXPECT_EQ(Index, 4) << "the insertion point";
    EXPECT_FALSE(L.Find("zz", Index));
    EXPECT_EQ(Index, 6);
    EXPECT_EQ(L.IndexOf("APPLE"), 0);
    EXPECT_EQ(L.IndexOf("plum"), -1);

    // From here the three spellings of "apple" are different items. The check reads the text at
    // Index instead of expecting a number, so it does not depend on where the case-sensitive order
    // puts them.
    L.SetCaseSensitive(true);
    EXPECT_TRUE(L.Find("apple", Index));
    EXPECT_EQ(L.Strings(Index), "apple");
}

TEST(StringList, DuplicatesAreIgnoredAcceptedOrRefused)
{
    TStringList L;
    L.SetSorted(true);
    L.Add("b");
    L.Add("a");
    int Dummy = 0;
    TCounted Object(Dummy);
    // No duplicate mode is set yet, so this shows the default. "B" equals "b" at index 1, which is
    // returned, and the object passed along is dropped rather than attached to the existing item.
    EXPECT_EQ(L.AddObject("B", &Object), 1) << "ignored: the existing index";
    EXPECT_EQ(L.Objects(1), nullptr);
    EXPECT_EQ(L.Count(), 2);

    L.SetDuplicates(dupError);
    try {
        L.Add("A");
        // FAIL leaves the test function at once. The loops in other tests use ADD_FAILURE, which
        // records the failure and goes on to the next case.
        FAIL() << "no error";
    } catch (const EStringListError& E) {
        EXPECT_EQ(E.Message(), "String list does not allow duplicates");
        EXPECT_STREQ(E.ClassName(), "EStringListError");
    }
    // The refused "A" must leave the list as it was.
    EXPECT_EQ(Items(L), (std::vector<std::string>{"a", "b"}));
}

TEST(StringList, SortedListsRefusePlacedChanges)
{
    TStringList L;
    L.SetSorted(true);
    L.Add("a");
    // The unary plus turns each captureless lambda into a plain function pointer. Without it the
    // two would have different closure types and the braced list would not compile.
    for (auto Run : {+[](TStringList& A) { A.Insert(0, "b"); }, +[](TStringList& A) { A.SetStrings(0, "b"); }}) {
        try {
            Run(L);
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& E) {
            EXPECT_EQ(E.Message(), "Operation not allowed on sorted list");
        }
    }
}

TEST(StringList, IndexErrorsNameTheIndex)
{
    TStringList L;
    L.Add("a");
    // The list holds one item, so index 0 is valid. Exchange and Move get a valid first index and
    // a bad second one, and the message must name the bad one.
    const struct
    {
        const char* Case;
        void (*Run)(TStringList&);
        const char* Message;
    } Cases[] = {
        {"Strings", [](TStringList& A) { A.Strings(1); }, "List index out of bounds (1)"},
        {"Objects", [](TStringList& A) { A.Objects(-1); }, "List index out of bounds (-1)"},
        {"Delete", [](TStringList& A) { A.Delete(3); }, "List index out of bounds (3)"},
        {"Insert", [](TStringList& A) { A.Insert(2, "x"); }, "List index out of bounds (2)"},
        {"Exchange", [](TStringList& A) { A.Exchange(0, 1); }, "List index out of bounds (1)"},
        {"Move", [](TStringList& A) { A.Move(0, 1); }, "List index out of bounds (1)"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        try {
            C.Run(L);
            ADD_FAILURE() << "no error";
        } catch (const EStringListError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
    // All cases share one list, so a refused call that changed it in passing would show here.
    EXPECT_EQ(Items(L), (std::vector<std::string>{"a"}));
}

TEST(StringList, NamesAndValues)
{
    TStringList L;
    L.SetText("Host=srv01\r\nport=8090\r\nflag\r\nempty=\r\nurl=a=b\r\n");
    EXPECT_EQ(L.Names(0), "Host");
    EXPECT_EQ(L.Names(2), "");
    EXPECT_EQ(L.Values("HOST"), "srv01");
    // The line "url=a=b" is split at its first separator; the rest, with the second one, belongs
    // to the value.
    EXPECT_EQ(L.Values("url"), "a=b");
    EXPECT_EQ(L.Values("flag"), "") << "a line without separator has no name";
    EXPECT_EQ(L.ValueFromIndex(2), "");
    EXPECT_EQ(L.ValueFromIndex(4), "a=b");
    EXPECT_EQ(L.IndexOfName("Port"), 1);
    EXPECT_EQ(L.IndexOfName("empty"), 3);

    // Traced in order: "port" is replaced in place, "new" is appended, and the empty value removes
    // the "Host" line. That moves "flag" to 1 and "empty" to 2, so SetValueFromIndex(2) fills
    // "empty", which was at 3 before.
    L.SetValues("port", "9000");
    L.SetValues("new", "1");
    L.SetValues("host", "");
    L.SetValueFromIndex(2, "x");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"port=9000", "flag", "empty=x", "url=a=b", "new=1"}));

    // The separator is applied when a name is looked up, so the lines already in the list stay as
    // they are and the new one is split at the colon.
    L.SetNameValueSeparator(':');
    L.Add("key:value");
    EXPECT_EQ(L.Values("KEY"), "value");
}

TEST(StringList, CommaTextQuotesWhatNeedsIt)
{
    // Blanks, tabs, commas and quotes make an item quoted; a non-ASCII letter does not. A single
    // empty item is written as two quotes to tell it from an empty list, while an empty item at
    // the end of a longer list needs only the comma before it.
    const struct
    {
        std::vector<std::string> Items;
        const char* Text;
    } Cases[] = {
        {{"a", "b c", "d,e", "say \"hi\"", ""}, "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\","},
        {{""}, "\"\""},
        {{}, ""},
        {{"é", "tab\there"}, "é,\"tab\there\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TStringList L;
        for (const std::string& S : C.Items)
            L.Add(S);
        EXPECT_EQ(L.CommaText(), C.Text);
        // A fresh list parses the text, so the round trip cannot lean on anything left in the
        // first one.
        TStringList Back;
        Back.SetCommaText(C.Text);
        EXPECT_EQ(Items(Back), C.Items);
    }
}

TEST(StringList, CommaTextSplitsAtBlanksUnlessStrict)
{
    // In the first row the leading blanks are skipped, the blank after "a" splits, and the one
    // before the comma adds no empty item. In strict mode only the comma splits and the blanks are
    // kept. A closing quote ends its item even with no delimiter behind it, and an unclosed quote
    // runs to the end of the text.
    const struct
    {
        const char* Text;
        bool Strict;
        std::vector<std::string> Items;
    } Cases[] = {
        {"  a b ,c", false, {"a", "b", "c"}},
        {"  a b ,c", true, {"  a b ", "c"}},
        {"\"x y\"z,w", false, {"x y", "z", "w"}},
        {"a,,b", false, {"a", "", "b"}},
        {"a, ", false, {"a"}},
        {"a,", false, {"a", ""}},
        {"\"unclosed, still", false, {"unclosed, still"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TStringList L;
        // Must come before SetCommaText, so that the splitting follows it.
        L.SetStrictDelimiter(C.Strict);
        L.SetCommaText(C.Text);
        EXPECT_EQ(Items(L), C.Items);
    }
}

TEST(StringList, DelimitedTextUsesTheListsDelimiterAndQuote)
{
    TStringList L;
    L.SetDelimiter(';');
    L.SetQuoteChar('\'');
    L.SetStrictDelimiter(true);
    L.SetDelimitedText("a b;'c;d';'it''s'");
    EXPECT_EQ(Items(L), (std::vector<std::string>{"a b", "c;d", "it's"}));
    // The strict mode also affects writing: "a b" needs no quotes because blanks do not separate
    // items then.
    EXPECT_EQ(L.DelimitedText(), "a b;'c;d';'it''s'");
    // CommaText works with comma and double quote whatever the list's own characters are, so
    // neither "c;d" nor "it's" needs quoting here. "a b" stays bare because the list is still
    // strict.
    EXPECT_EQ(L.CommaText(), "a b,c;d,it's");
}

TEST(StringList, TextEndsEveryLineWithCrLf)
{
    // CR LF counts as one line end, a lone CR or LF as one each. So "\n\r" is two ends with an
    // empty item between them. An end after the last line adds no further item.
    const struct
    {
        const char* Text;
        std::vector<std::string> Items;
    } Cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\r\n", {"a"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {"", {}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TStringList L;
        L.SetText(C.Text);
        EXPECT_EQ(Items(L), C.Items);
    }
    TStringList L;
    L.Add("one");
    L.Add("");
    L.Add("three");
    // The last item gets its line end too, and the empty item shows as a CR LF of its own.
    EXPECT_EQ(L.Text(), "one\r\n\r\nthree\r\n");
}

TEST(StringList, LoadDetectsTheByteOrderMark)
{
    // Expected holds an address, so the test asks for the very same TEncoding object and relies on
    // each accessor returning a reference to one lasting instance.
    const struct
    {
        const char* File;
        const TEncoding* Expected;
    } Cases[] = {
        {"utf8-bom.txt", &TEncoding::UTF8()},
        {"utf16le-bom.txt", &TEncoding::Unicode()},
        {"cp1252.txt", &TEncoding::Default()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        TStringList L;
        L.LoadFromFile(FixturePath(C.File));
        // The three files hold the same two lines in different bytes, so one expected list serves
        // them all.
        EXPECT_EQ(Items(L), (std::vector<std::string>{"première ligne", "second=valeur €"}));
        EXPECT_EQ(L.Encoding(), C.Expected);
    }
}

TEST(StringList, SaveWritesTheMarkOfTheEncoding)
{
    TStringList L;
    L.Add("é€");
    // The UTF-16 string is given its length, 10, because its zero bytes would otherwise cut it
    // short. The last row passes a null encoding: this list was filled by Add, not loaded, and is
    // written in the 8-bit code page, without a mark even though WriteBOM is on.
    const struct
    {
        const char* Case;
        const TEncoding* Encoding;
        bool WriteBOM;
        std::string Bytes;
    } Cases[] = {
        {"UTF-8", &TEncoding::UTF8(), true, "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC\r\n"},
        {"UTF-8 without mark", &TEncoding::UTF8(), false, "\xC3\xA9\xE2\x82\xAC\r\n"},
        {"UTF-16LE", &TEncoding::Unicode(), true, std::string("\xFF\xFE\xE9\x00\xAC\x20\r\x00\n\x00", 10)},
        {"8-bit code page", nullptr, true, "\xE9\x80\r\n"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        L.SetWriteBOM(C.WriteBOM);
        TMemoryStream S;
        L.SaveToStream(S, C.Encoding);
        EXPECT_EQ(Bytes(S), C.Bytes);
    }
}

TEST(StringList, SavesBackInTheEncodingItWasLoadedFrom)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    TStringList L;
    L.LoadFromFile(FixturePath("utf16le-bom.txt"));
    // No encoding is passed, so the list falls back on the one it remembered when loading. The
    // comparison of bytes below covers the mark as well as the text.
    L.SaveToFile(Dir + "/copy.txt");
    TMemoryStream Original, Copy;
    Original.LoadFromFile(FixturePath("utf16le-bom.txt"));
    Copy.LoadFromFile(Dir + "/copy.txt");
    EXPECT_EQ(Bytes(Copy), Bytes(Original));

    // A given encoding wins over the mark when loading; its own mark is skipped.
    TStringList Forced;
    Forced.LoadFromFile(FixturePath("utf8-bom.txt"), &TEncoding::UTF8());
    // A mark left in the text would stand before the first letter and make this comparison fail.
    EXPECT_EQ(Forced.Strings(0), "première ligne");
}

// A list that keeps state beside its texts sees every load and every save.
class TWatchedList : public TStringList
{
public:
    using TStringList::SaveToStream;
    // Counts the call, then hands the text to the base version, which does the filling.
    void SetText(std::string_view Value) override
    {
        ++TextsSet;
        TStringList::SetText(Value);
    }
    // Ignores the encoding asked for. The call is qualified because an unqualified one would come
    // back to this override without end. Declaring the name here hides the base's other overloads,
    // hence the using-declaration above.
    void SaveToStream(TStream& Stream, const TEncoding*) const override
    {
        TStringList::SaveToStream(Stream, &TEncoding::UTF8());
    }
    int TextsSet = 0;
};

TEST(StringList, LoadersAndSaversGoThroughTheVirtualTextAndWriter)
{
    const TTempFolder Temp;
    const std::string& Dir = Temp.Path();
    TWatchedList L;
    TStringStream In("a\r\nb");
    L.LoadFromStream(In);
    EXPECT_EQ(L.TextsSet, 1);
    L.LoadFromFile(FixturePath("cp1252.txt"));
    EXPECT_EQ(L.TextsSet, 2);

    // SaveToFile reaches the override, which writes UTF-8 whatever is asked.
    L.SaveToFile(Dir + "/out.txt", &TEncoding::Unicode());
    TMemoryStream Out;
    Out.LoadFromFile(Dir + "/out.txt");
    // UTF-16LE output would begin with FF FE, so these three bytes tell which writer ran.
    EXPECT_EQ(Bytes(Out).substr(0, 3), "\xEF\xBB\xBF");
}

TEST(StringList, OwnedObjectsAreFreedWithTheirItems)
{
    // Declared outside the block so that it can still be read after the list is destroyed.
    int Freed = 0;
    {
        TStringList L(/*AOwnsObjects=*/true);
        L.AddObject("a", new TCounted(Freed));
        L.AddObject("b", new TCounted(Freed));
        L.AddObject("c", new TCounted(Freed));
        L.AddObject("d", new TCounted(Freed));
        L.Delete(0);
        EXPECT_EQ(Freed, 1);
        // The list is b, c, d by now. Taking "b" out and putting it back at index 2 gives c, d, b,
        // without freeing its object on the way.
        L.Move(0, 2);
        EXPECT_EQ(Freed, 1) << "moving keeps the object";
        EXPECT_EQ(Items(L), (std::vector<std::string>{"c", "d", "b"}));
        L.Clear();
        EXPECT_EQ(Freed, 4);
        // Left in the list on purpose: its object is freed by the list's destructor at the end of
        // the block, which brings the counter from 4 to 5.
        L.AddObject("e", new TCounted(Freed));
    }
    EXPECT_EQ(Freed, 5);
}

TEST(StringList, UpdatesNotifyOnceAroundABatch)
{
    TStringList L;
    std::string Log;
    L.OnChanging = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &L);
        Log += "<";
    };
    L.OnChange = [&](TObject*) { Log += ">"; };
    L.Add("a");
    L.BeginUpdate();
    L.Add("b");
    L.Add("c");
    L.EndUpdate();
    L.SetCommaText("x,y,z");
    // One pair comes from the first Add, one from the whole batch with its two Adds, and one from
    // SetCommaText, although that puts in three items.
    EXPECT_EQ(Log, "<><><>");
}

TEST(StringList, SortsWithTheCallersComparison)
{
    TStringList L;
    for (const char* S : {"10", "9", "100", "9b", "1"})
        L.Add(S);
    L.CustomSort([](TStringList& List, int A, int B) {
        // The callback gets indexes, not texts. The sizes are cast before subtracting, as an
        // unsigned difference would wrap instead of going negative. "9" and "1" compare equal and
        // are expected in their old order, as are "10" and "9b".
        return static_cast<int>(List.Strings(A).size()) - static_cast<int>(List.Strings(B).size());
    });
    EXPECT_EQ(Items(L), (std::vector<std::string>{"9", "1", "10", "9b", "100"}));
    L.Sort();
    EXPECT_EQ(Items(L), (std::vector<std::string>{"1", "10", "100", "9", "9b"}));
    L.Exchange(0, 4);
    EXPECT_EQ(L.Strings(0), "9b");
    // Switching Sorted on sorts the items already there, which undoes the exchange.
    L.SetSorted(true);
    EXPECT_EQ(L.Strings(0), "1");
}

TEST(StringList, AssignAndAddStringsCopyItemsAndObjects)
{
    int Freed = 0;
    TCounted Object(Freed);
    TStringList Source;
    Source.SetDelimiter(';');
    Source.AddObject("x", &Object);
    Source.Add("y");
    TStringList Target;
    Target.Add("old");
    // Replaces "old" instead of adding to it, and brings the delimiter along with the items. Both
    // lists then hold the same object pointer, and neither owns it.
    Target.Assign(Source);
    EXPECT_EQ(Items(Target), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(Target.Objects(0), &Object);
    EXPECT_EQ(Target.Delimiter(), ';');
    Target.AddStrings(Source);
    EXPECT_EQ(Target.DelimitedText(), "x;y;x;y");
    EXPECT_EQ(Target.IndexOfObject(&Object), 0);
    EXPECT_EQ(Target.IndexOf("Y"), 1);
}

TEST(StringList, IsAPersistentClassOfItsOwn)
{
    TStringList List;
    EXPECT_STREQ(List.ClassName(), "TStringList");
    EXPECT_TRUE(List.InheritsFrom(&TStrings::ClassInfo));
    EXPECT_TRUE(List.InheritsFrom(&TPersistent::ClassInfo));

    // The class object creates a plain list, one that owns no objects.
    std::unique_ptr<TObject> Made(TStringList::ClassInfo.CreateInstance());
    // Made keeps the ownership; Created only borrows the pointer to ask about the concrete class.
    auto* Created = dynamic_cast<TStringList*>(Made.get());
    ASSERT_NE(Created, nullptr);
    EXPECT_FALSE(Created->OwnsObjects());
    // A class object that cannot create an instance answers with null, not with an exception.
    EXPECT_EQ(TStrings::ClassInfo.CreateInstance(), nullptr);
}

TEST(StringList, AssignsThroughThePersistentBase)
{
    TStringList Source;
    Source.SetCommaText("a,b");
    TStringList Target;
    // The static type is the base class, so the source's real class has to be found at run time.
    const TPersistent* AsPersistent = &Source;
    Target.Assign(AsPersistent);
    EXPECT_EQ(Target.CommaText(), "a,b");

    TPersistent Other;
    try {
        Target.Assign(&Other);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a TPersistent to a TStringList");
    }
}
