/*
 * Checks the remaining helpers of uq7tools.h: the locked pointer list with its overridable freeing
 * hooks, and free functions for text, hexadecimal bytes, file sizes, numbered file names, dates
 * and RTF. The list tests follow the hooks through a log and use a second thread to show who holds
 * the lock. The function tests are mostly tables of input and expected output, with SCOPED_TRACE
 * naming the failing row. Many rows record the behaviour at the edges, such as missing separators,
 * invalid digits and unfinished input.
 */
#include "uq7tools.h"

#include "testutil.h"

#include "datetime.h"
#include "strlists.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace {

// Writes the hook calls to Log in the order they come: FreeItem adds "-" and the number the item
// points to, FreeItems adds "all" and the count.
class THookedSafeList : public TSafeList
{
public:
    std::string Log;
    // Clear has to run here: once the base destructor is running, virtual calls no longer reach
    // the overrides of this class.
    ~THookedSafeList() override { Clear(); }

protected:
    void FreeItems() override
    {
        // Reading the list under the lock that Clear holds.
        Log += "all" + std::to_string(Count());
        if (Count() > 0)
            Log += "/" + std::to_string(IndexOf(getItem(0)));
    }
    void FreeItem(void* Item) override { Log += "-" + std::to_string(*static_cast<int*>(Item)); }
};

} // namespace

TEST(SafeList, HooksFreeItemsAndBadIndicesDoNothing)
{
    int V[3] = {10, 20, 30};
    THookedSafeList L;
    for (int& I : V)
        L.Add(&I);
    // The indexes -1 and Count lie just outside the list. Delete and setItem ignore them, getItem
    // answers nullptr, and no hook runs.
    L.Delete(-1);
    L.Delete(L.Count());
    L.setItem(3, &V[0]);
    EXPECT_EQ(L.getItem(L.Count()), nullptr);
    EXPECT_EQ(L.getItem(-1), nullptr);
    EXPECT_EQ(L.Count(), 3);
    EXPECT_EQ(L.Log, "");

    L.Delete(1);
    // Remove looks for the pointer, not for the number behind it. An address that is not in the
    // list changes nothing and calls no hook.
    int Absent = 0;
    L.Remove(&Absent);
    L.Remove(&V[2]);
    EXPECT_EQ(L.Log, "-20-30");
    EXPECT_EQ(L.Count(), 1);
    EXPECT_EQ(L.IndexOf(&V[0]), 0);
    L.Clear();
    // Clear calls FreeItems once, while the list is still filled: "all1/0" means one item left,
    // found at index 0. FreeItem is not called again for it.
    EXPECT_EQ(L.Log, "-20-30all1/0");
    EXPECT_EQ(L.Count(), 0);
}

TEST(SafeList, LockListHoldsOthersOffAndIsReentrant)
{
    int V[2] = {1, 2};
    TSafeList L;
    TList* Inner = L.LockList();
    L.Add(&V[0]);  // the holder takes the lock again
    EXPECT_EQ(Inner->Count(), 1);

    std::thread Other([&] { L.Add(&V[1]); });
    // The other thread's Add waits for UnlockList, so the list is still ours.
    EXPECT_EQ(L.getNotSafeItem(1), nullptr);
    // Must come before join: the other thread needs this lock to finish its Add, so joining first
    // would wait forever.
    L.UnlockList();
    Other.join();
    EXPECT_EQ(L.getItem(1), &V[1]);
}

TEST(TextHelpers, CutsAndPositions)
{
    EXPECT_EQ(TextBeforeChar("abc.def.ghi", '.'), "abc");
    // Without the separator the result is empty, not the whole text.
    EXPECT_EQ(TextBeforeChar("abcdef", '.'), "");
    EXPECT_EQ(TextBeforeChar("été:x", ':'), "été");
    // Positions count from 1, which leaves 0 free to mean "not found": the second slash of "a/b/c"
    // is the fourth character.
    EXPECT_EQ(LastCharPos('/', "a/b/c"), 4u);
    EXPECT_EQ(LastCharPos('/', "abc"), 0u);
    EXPECT_EQ(LastCharPos('/', "/"), 1u);

    TStringList Parts;
    // The separator at the end does not produce a third, empty part.
    EXPECT_EQ(SplitToList("a;b;", ';', Parts), 2);
    EXPECT_EQ(Parts.Strings(0), "a");
    EXPECT_EQ(Parts.Strings(1), "b");

    for (char32_t C : {U'+', U'-', U'0', U'9'})
        EXPECT_TRUE(IsSignOrDigit(C));
    for (char32_t C : {U'a', U' ', U'.', U'\u0660'})
        EXPECT_FALSE(IsSignOrDigit(C));
}

TEST(TextHelpers, HexadecimalBytes)
{
    const unsigned char Bytes[] = {0, 255, 0x1F};
    // The first argument says how many bytes to read; the array itself may be longer, as it is
    // here.
    EXPECT_EQ(BytesToHex(2, Bytes), "00FF");
    EXPECT_EQ(BytesToHex(3, Bytes), "00FF1F");
    EXPECT_EQ(BytesToHex(0, Bytes), "");

    struct TCase { const char* Hex; std::string Bytes; };
    // Texts that contain a zero byte are built with an explicit length, because a plain literal
    // would end at the zero. A character that is no hex digit counts as 0, so "zZ" gives one zero
    // byte, and "7" alone becomes the high nibble, 0x70.
    const TCase Cases[] = {
        {"00FF", std::string("\x00\xFF", 2)},
        {"00ff1f", std::string("\x00\xFF\x1F", 3)},
        {"abc", "\xAB\xC0"},   // an odd last digit is a high nibble
        {"", ""},
        {"zZ", std::string(1, '\0')},
        {"7", "\x70"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Hex);
        EXPECT_EQ(HexToBytes(C.Hex), C.Bytes);
    }
    EXPECT_EQ(HexDigitValue('7'), 7);
    EXPECT_EQ(HexDigitValue('b'), 11);
    EXPECT_EQ(HexDigitValue('F'), 15);
    // Zero is also the answer for a character that is no hex digit, so the result alone cannot
    // tell 'G' from '0'.
    EXPECT_EQ(HexDigitValue('G'), 0);
    EXPECT_EQ(HexDigitValue(U'\uFF11'), 0);
}

TEST(FileSize, FullSizeBeyondFourGiBAndMinusOneWhenMissing)
{
    TTempFolder Dir;
    const std::string Big = Dir.File("big.bin");
    WriteFile(Big, "");
    // Sparse: the size is set without writing the bytes.
    const std::uintmax_t Size = (std::uintmax_t{5} << 30) + 123;
    std::filesystem::resize_file(Big, Size);
    // The size is 5368709243. Cut to 32 bits it would read 1073741947, so this check fails if the
    // upper half gets lost.
    EXPECT_EQ(GetFileSizeByName(Big), static_cast<std::int64_t>(Size));

    WriteFile(Dir.File("small.txt"), "hello");
    EXPECT_EQ(GetFileSizeByName(Dir.File("small.txt")), 5);
    EXPECT_EQ(GetFileSizeByName(Dir.File("missing.txt")), -1);
    EXPECT_EQ(GetFileSizeByName(Dir.File("missing/inner.txt")), -1);
}

TEST(StripNumericSuffixes, StemSuffixesCountAndTotal)
{
    struct TCase { const char* Name; bool KeepExt; const char* Result; int Count; std::int64_t Total; };
    // The name is read from its end, one "_" at a time: "report_12_3" gives 3, then 12, so two
    // suffixes with the total 15. Reading stops at the first part that is not a 32-bit number, yet
    // that "_" is counted: "doc_v2_3" gives 2 with a total of 3, and "over_2147483648" gives 1
    // with a total of 0.
    const TCase Cases[] = {
        {"report_12_3.xml", true, "report.xml", 2, 15},
        {"report_12_3.xml", false, "report", 2, 15},
        {"doc_v2_3", true, "doc_v2", 2, 3},       // the "_" that stops the scan is counted
        {"a.b.c", true, "a.c", 0, 0},             // stem up to the first ".", extension from the last
        {"a.b.c", false, "a", 0, 0},
        {"plain", true, "plain", 0, 0},
        {"sign_+5_-2.txt", true, "sign.txt", 2, 3},
        {"x_", true, "x_", 1, 0},
        {"x_+", true, "x_+", 1, 0},
        {"_7", true, "", 1, 7},
        {"big_2147483647_2147483647", true, "big", 2, 4294967294},  // no overflow of the total
        {"over_2147483648", true, "over_2147483648", 1, 0},
        {"zeros_0000000007", true, "zeros", 1, 7},
        {"v_1_2.tar.gz", true, "v.gz", 2, 3},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Starting at -1 shows that both results are set even when they are 0.
        int Count = -1;
        std::int64_t Total = -1;
        EXPECT_EQ(StripNumericSuffixes(C.Name, Count, Total, C.KeepExt), C.Result);
        EXPECT_EQ(Count, C.Count);
        EXPECT_EQ(Total, C.Total);
        std::int64_t TotalOnly = -1;
        EXPECT_EQ(StripNumericSuffixes(C.Name, TotalOnly, C.KeepExt), C.Result);
        EXPECT_EQ(TotalOnly, C.Total);
        EXPECT_EQ(StripNumericSuffixes(C.Name, C.KeepExt), C.Result);
    }
}

TEST(DateHelpers, SeparatorAndDateWithFormat)
{
    struct TCase { const char* Text; char32_t Separator; };
    // A space or tab counts only when no other separator follows: "12 05.2020" gives ".", although
    // the space comes first. Without any separator the answer is "/".
    const TCase Cases[] = {
        {"12.05.2020", U'.'}, {"12052020", U'/'}, {"12 05 2020", U' '}, {"12\t05", U' '},
        {"2020-05-12", U'-'}, {"", U'/'}, {"12 05.2020", U'.'},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(FirstDateSeparator(C.Text), C.Separator);
    }

    // The "/" in the format stands for whichever separator the text uses, here a dot and below a
    // hyphen.
    EXPECT_EQ(StrToDateFmt("dd/mm/yyyy", "12.05.2020"), EncodeDate(2020, 5, 12));
    EXPECT_EQ(StrToDateFmt("yyyy/mm/dd", "2020-05-12"), EncodeDate(2020, 5, 12));
    try {
        StrToDateFmt("dd/mm/yyyy", "12.xx.2020");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'12.xx.2020' is not a valid date");
    }
}

TEST(ExtractRtfText, PlainTextOfRtf)
{
    struct TCase { const char* Name; std::string Rtf; std::string Text; };
    // A group that begins with a control word is dropped with its text, so "{\b gras}" vanishes
    // while "{b{c}}" stays. Of two spaces after a control word the first belongs to the word and
    // the second is text. An entity keeps only the low byte of its number: 321 - 256 = 65, the
    // letter A. An escaped entity is replaced first and then read as part of the escape, so
    // "\&#39;e9" becomes "\'e9" and gives é.
    const TCase Cases[] = {
        {"no rtf", "Tom & {Jerry}\\par", "Tom & {Jerry}\\par"},
        {"paragraphs and font table",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Bonjour\\par monde}", "Bonjour\r\nmonde"},
        {"text before and after ignored", "junk{\\rtf1 x}tail", "x"},
        {"rquote", "{\\rtf1 l\\rquote arbre}", "l'arbre"},
        {"fi eats its number", "{\\rtf1\\fi-360\\li720 Point}", "Point"},
        {"fi then text", "{\\rtf1\\fi+20x}", "x"},
        {"entities", "{\\rtf1 caf&#233; &#39;&#321;&#65}", "café 'AA"},
        {"escaped entity", "{\\rtf1 \\&#233;}", "é"},
        {"escaped apostrophe entity takes a hex escape", "{\\rtf1 \\&#39;e9}", "é"},
        {"hidden groups", "{\\rtf1{\\colortbl;\\red0\\green0;}{\\*\\generator Riched20;}Texte}", "Texte"},
        {"formatted run is a hidden group", "{\\rtf1 a{\\b gras}c}", "ac"},
        {"plain groups", "{\\rtf1 a{b{c}}d}", "abcd"},
        {"hex escapes", "{\\rtf1 \\'41\\'e9\\'E9\\'fc\\'e1}", "4éEüe"},
        {"control characters dropped", "{\\rtf1 a\tb\r\nc\x01" "d}", "abcd"},
        {"line break ends a word", "{\\rtf1 \\pa\r\nr x}", "r x"},
        {"other control words ignored", "{\\rtf1\\b0\\i Gras\\i0 .}", "Gras."},
        {"escaped braces and backslash", "{\\rtf1 a\\\\b\\{c\\}}", "a\\b{c}"},
        {"space after a word is part of it", "{\\rtf1 a\\tab  b}", "a b"},
        {"unfinished", "{\\rtf1 x\\par", "x\r\n"},
        {"unfinished escape", "{\\rtf1 x\\'e", "xe"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(ExtractRtfText(C.Rtf), C.Text);
    }
}

// Half a million control words in a row: a converter that recursed for each word could exhaust the
// stack, and one that searched to the end of the text for each word would take far too long.
TEST(ExtractRtfText, LongRunsOfControlWords)
{
    // Each control word here ends at the backslash of the next one.
    constexpr std::size_t Words = 500000;
    std::string Bold, Paragraphs, Mixed;
    for (std::size_t I = 0; I < Words; ++I) {
        Bold += "\\b";
        Paragraphs += "\\par";
        // Odd steps add an accented letter and even ones a word without text, so Words / 2 letters
        // remain.
        Mixed += I % 2 ? "\\'e9" : "\\i";
    }
    EXPECT_EQ(ExtractRtfText("{\\rtf1 a" + Bold + " z}"), "az");
    const std::string Text = ExtractRtfText("{\\rtf1 a" + Paragraphs + " z}");
    // The letters a and z plus two bytes for each paragraph, 1000002 in all. This is an ASSERT
    // because the substr calls below need at least three characters.
    ASSERT_EQ(Text.size(), 2 + 2 * Words);
    EXPECT_EQ(Text.substr(0, 3), "a\r\n");
    EXPECT_EQ(Text.substr(Text.size() - 3), "\r\nz");
    std::string Accents;
    for (std::size_t I = 0; I < Words / 2; ++I)
        Accents += "\u00E9";
    EXPECT_EQ(ExtractRtfText("{\\rtf1 " + Mixed + "}"), Accents);
}

// A number that does not fit in 32 bits raises instead of being cut down like the 321 above, and
// the message quotes only the digits.
TEST(ExtractRtfText, EntityBeyond32BitsRaises)
{
    try {
        ExtractRtfText("{\\rtf1 &#99999999999;}");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'99999999999' is not a valid integer value");
    }
}
