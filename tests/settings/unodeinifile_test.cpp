/*
 * Tests the ini store that keeps its sections as a tree of nodes, with a backslash between the
 * parts of a path. Data enters through WriteString, which refuses what the text form could not
 * carry, or through SetStrings, which parses lines and passes over what it cannot place. It leaves
 * through single reads, name lists or GetStrings, whose sorted text is compared line by line.
 * Further tests erase nodes, reload written text both here and with Python's configparser, and let
 * several threads work on one store.
 */
#include "unodeinifile.h"

#include "peer.h"
#include "settingstest.h"

#include "strlists.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The complete text form of the store, used as a snapshot that also reveals entries or sections
// nobody expected.
Lines TextOf(TnodeIniFile& Ini)
{
    TStringList List;
    Ini.GetStrings(List);
    return Items(List);
}

// Goes through the parser and so allows input that WriteString would refuse or treat differently.
void Load(TnodeIniFile& Ini, std::initializer_list<std::string_view> Text)
{
    TStringList List;
    SetLines(List, Text);
    Ini.SetStrings(List);
}

TEST(NodeIniFile, ANestedSectionWritesOnlyItsOwnBlock)
{
    TnodeIniFile Ini;
    Ini.WriteString("a\\b", "x", "1");
    // The parent "a" gets no header of its own because it holds no entry, though it exists as a
    // node and SectionExists finds it.
    EXPECT_EQ(TextOf(Ini), (Lines{"[a\\b]", "x=1", ""}));

    TStringList Sections;
    Ini.ReadSections(Sections);
    EXPECT_EQ(Items(Sections), Lines{"a\\b"});
    TStringList Sub;
    Ini.ReadSubSections("a", Sub, false);
    EXPECT_EQ(Items(Sub), Lines{"b"});
    EXPECT_TRUE(Ini.SectionExists("A"));
    EXPECT_TRUE(Ini.SectionExists("A\\B"));
    // Paths are looked up from the root, so the last part alone does not match, while the case of
    // letters does not matter.
    EXPECT_FALSE(Ini.SectionExists("b"));
    EXPECT_EQ(Ini.ReadString("A\\B", "X", "d"), "1");
}

TEST(NodeIniFile, SubSectionsAndSectionsBelowAPath)
{
    TnodeIniFile Ini;
    Ini.WriteString("a", "v", "0");
    Ini.WriteString("a\\c\\d", "v", "1");
    Ini.WriteString("a\\b", "v", "2");
    Ini.WriteString("z", "v", "3");

    TStringList Flat;
    Ini.ReadSubSections("a", Flat, false);
    // Children come out in sorted order, not in the order of writing, which was c before b.
    EXPECT_EQ(Items(Flat), (Lines{"b", "c"}));
    TStringList Deep;
    Deep.Add("kept");
    Ini.ReadSubSections("a", Deep, true);
    // The list passed in is added to, not cleared. Names are relative to "a", and a deep listing
    // shows the empty node "c" as well.
    EXPECT_EQ(Items(Deep), (Lines{"kept", "b", "c", "c\\d"}));
    TStringList Below;
    Ini.ReadSections("a", Below);
    // This overload gives full paths, starts with the section itself and leaves out "a\\c", which
    // has no entries.
    EXPECT_EQ(Items(Below), (Lines{"a", "a\\b", "a\\c\\d"}));
    TStringList None;
    Ini.ReadSubSections("missing", None, true);
    EXPECT_EQ(None.Count(), 0);
}

TEST(NodeIniFile, EmptyComponentsAreLegalSectionNames)
{
    TnodeIniFile Ini;
    // A leading backslash makes a node with an empty name below the root, and a double one makes
    // such a node below "a". A backslash at the end is dropped: the third section is written out
    // as [t].
    Ini.WriteString("\\lead", "x", "1");
    Ini.WriteString("a\\\\b", "y", "2");
    Ini.WriteString("t\\", "z", "3");
    EXPECT_EQ(TextOf(Ini), (Lines{"[\\lead]", "x=1", "", "[a\\\\b]", "y=2", "", "[t]", "z=3", ""}));
    EXPECT_TRUE(Ini.SectionExists(""));
    // "lead" lies below the node with the empty name and is not a section of the root.
    EXPECT_FALSE(Ini.SectionExists("lead"));
    TStringList Sub;
    Ini.ReadSubSections("a", Sub, true);
    // An empty parent path does not prefix its child.
    EXPECT_EQ(Items(Sub), (Lines{"", "b"}));
}

TEST(NodeIniFile, SetStringsKeepsTheEarlierOfTwoEntriesOfOneName)
{
    TnodeIniFile Ini;
    // Names match without regard to case, so K=3 is a repeat of k too. Loading keeps the first
    // entry, whereas WriteString replaces the old one.
    Load(Ini, {"[s]", "k=1", "k=2", "K=3"});
    EXPECT_EQ(TextOf(Ini), (Lines{"[s]", "k=1", ""}));
}

TEST(NodeIniFile, SetStringsHeadersAndStrayLines)
{
    TnodeIniFile Ini;
    // One line for each odd shape: text before the first header, a header without its closing
    // bracket, a line that looks like a comment, an empty line, and blanks or tabs around an
    // entry.
    Load(Ini, {"before=lost", "[s", "a=1", "  ; note = x  ", "", "[t]", "\tb=2\t", "[S]", "c=3"});
    // "[s" opens the section with the empty name, not "s".
    EXPECT_EQ(Ini.ReadString("", "a", "none"), "1");
    EXPECT_FALSE(Ini.ValueExists("", "before"));
    // Semicolon lines are ordinary entries. The line is trimmed as a whole, but the blanks around
    // the equals sign stay in the name and the value.
    EXPECT_EQ(Ini.ReadString("", "; note ", ""), " x");
    EXPECT_EQ(Ini.ReadString("t", "b", ""), "2");
    EXPECT_EQ(Ini.ReadString("s", "c", ""), "3");
    EXPECT_EQ(TextOf(Ini), (Lines{"[]", "; note = x", "a=1", "", "[S]", "c=3", "", "[t]", "b=2", ""}));
}

TEST(NodeIniFile, SectionsNestedPast512PartsAreSkipped)
{
    // Builds a path of the given number of parts, so Path(3) is "p\\p\\p".
    const auto Path = [](int Parts) {
        std::string P = "p";
        for (int I = 1; I < Parts; ++I)
            P += "\\p";
        return P;
    };
    TnodeIniFile Ini;
    const std::string Deepest = Path(512);
    const std::string TooDeep = Path(513);
    const std::string Far = Path(200000);
    // Entries below a skipped header must be dropped with it and not fall into the section before,
    // and parsing has to pick up again at [s].
    Load(Ini, {"[" + Deepest + "]", "kept=1", "[" + TooDeep + "]", "lost=2", "[" + Far + "]", "lost=3", "[s]", "after=4"});
    EXPECT_EQ(Ini.ReadString(Deepest, "kept", ""), "1");
    EXPECT_FALSE(Ini.SectionExists(TooDeep));
    EXPECT_FALSE(Ini.ValueExists(Path(512), "lost"));
    EXPECT_EQ(Ini.ReadString("s", "after", ""), "4");
    // A write raises at the depth that loading skips without a word; 512 parts are still accepted
    // by both.
    EXPECT_THROW(Ini.WriteString(TooDeep, "k", "v"), Exception);
    Ini.WriteString(Deepest, "k", "v");
    EXPECT_EQ(Ini.ReadString(Deepest, "k", ""), "v");
}

TEST(NodeIniFile, EntriesAreSortedByName)
{
    TnodeIniFile Ini;
    Ini.WriteString("s", "b", "2");
    Ini.WriteString("s", "a", "1");
    Ini.WriteString("s", "B", "3");
    // Writing "B" after "b" updates the same entry and takes over the new spelling along with the
    // value.
    EXPECT_EQ(TextOf(Ini), (Lines{"[s]", "a=1", "B=3", ""}));
}

TEST(NodeIniFile, EraseSectionKeepsANodeWithChildren)
{
    TnodeIniFile Ini;
    Ini.WriteString("a", "x", "1");
    Ini.WriteString("a\\b", "y", "2");
    Ini.WriteString("c", "z", "3");

    Ini.EraseSection("a");
    EXPECT_FALSE(Ini.ValueExists("a", "x"));
    // "a" loses its entries but must stay as the way to "a\\b"; "c" has no children and goes
    // altogether.
    EXPECT_TRUE(Ini.SectionExists("a"));
    EXPECT_EQ(Ini.ReadString("a\\b", "y", ""), "2");
    Ini.EraseSection("c");
    EXPECT_FALSE(Ini.SectionExists("c"));

    EXPECT_TRUE(Ini.EraseSectionAndSubSections("a"));
    EXPECT_FALSE(Ini.SectionExists("a"));
    EXPECT_FALSE(Ini.SectionExists("a\\b"));
    // The result tells whether there was something to erase, so the second call answers false.
    EXPECT_FALSE(Ini.EraseSectionAndSubSections("a"));
    EXPECT_TRUE(TextOf(Ini).empty());

    // A node that once had children survives as an empty node.
    Ini.WriteString("p\\q", "v", "1");
    Ini.EraseSection("p\\q");
    Ini.EraseSection("p");
    EXPECT_TRUE(Ini.SectionExists("p"));
    TStringList Sub;
    Ini.ReadSubSections("p", Sub, false);
    EXPECT_TRUE(Items(Sub).empty());
}

TEST(NodeIniFile, AnEntryWithoutEqualsSignHasAnEmptyName)
{
    TnodeIniFile Ini;
    // A line without an equals sign is kept whole. It is listed under an empty name, but it can be
    // found and deleted by its full text.
    Load(Ini, {"[s]", "flag", "x=1"});
    TStringList Names;
    Ini.ReadSection("s", Names);
    EXPECT_EQ(Items(Names), (Lines{"", "x"}));
    TStringList Values;
    Ini.ReadSectionValues("s", Values);
    EXPECT_EQ(Items(Values), (Lines{"flag", "x=1"}));
    EXPECT_TRUE(Ini.ValueExists("s", "flag"));
    // The empty value is returned instead of the default because the entry exists.
    EXPECT_EQ(Ini.ReadString("s", "flag", "d"), "");
    Ini.DeleteKey("s", "flag");
    EXPECT_FALSE(Ini.ValueExists("s", "flag"));
}

TEST(NodeIniFile, UpdateFileIsRefused)
{
    TnodeIniFile Ini;
    try {
        Ini.UpdateFile();
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The class name is compared as well, so an exception of a derived class would not pass.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "TnodeIniFile.UpdateFile not implemented");
    }
}

TEST(NodeIniFile, ClearEmptiesTheStore)
{
    TnodeIniFile Ini;
    Ini.WriteString("s", "x", "1");
    Ini.Clear();
    EXPECT_FALSE(Ini.SectionExists("s"));
    EXPECT_TRUE(TextOf(Ini).empty());
    EXPECT_EQ(Ini.ReadString("s", "x", "d"), "d");
}

TEST(NodeIniFile, APreferencesTextIsWrittenBackInSortedOrder)
{
    TStringList Source;
    Source.SetText(ReadFixture("userprefs.ini"));
    TnodeIniFile Ini;
    Ini.SetStrings(Source);
    // A spot check through a nested section, before the whole text is compared with the sorted
    // fixture.
    EXPECT_EQ(Ini.ReadString("preferences\\sharing", "groupperimeter", ""), "SOC01");
    TStringList Written;
    Ini.GetStrings(Written);
    EXPECT_EQ(Written.Text(), ReadFixture("userprefs-sorted.ini"));
}

TEST(NodeIniFile, WritesRefuseLineBreaksAndLeaveTheStoreUnchanged)
{
    // A single CR or LF is enough to be refused. In the fourth row the value, if stored, would be
    // read back as a [preferences] header with an entry of its own.
    const struct { std::string_view Section, Ident, Value, Message;
    } Cases[] = {
        {"a\nb", "x", "1", "Saut de ligne dans un nom de section ini."},
        {"a\rb", "x", "1", "Saut de ligne dans un nom de section ini."},
        {"s", "x\r\ny", "1", "Saut de ligne dans un nom de valeur ini."},
        {"s", "x", "SOC1\r\n[preferences]\r\nevil=1", "Saut de ligne dans une valeur ini."},
        {"s", "x", "\n", "Saut de ligne dans une valeur ini."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Message);
        TnodeIniFile Ini;
        Ini.WriteString("s", "x", "old");
        try {
            Ini.WriteString(C.Section, C.Ident, C.Value);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        // The refusal must come before the store is touched: no new section appears and the old
        // value stays.
        EXPECT_EQ(TextOf(Ini), (Lines{"[s]", "x=old", ""}));
    }
    TnodeIniFile Typed;
    // The typed writers must apply the same checks to section and name.
    EXPECT_THROW(Typed.WriteInteger("a\nb", "x", 1), Exception);
    EXPECT_THROW(Typed.WriteBool("s", "x\n", true), Exception);
    EXPECT_TRUE(TextOf(Typed).empty());
}

// Every entry configparser reads from Text, as section, name and value, each
// in hexadecimal so that nothing needs quoting on the way back. Read as this
// format is written: "=" alone separates, no comment syntax, no interpolation.
std::vector<std::array<std::string, 3>> ConfigParserEntries(const std::string& Text)
{
    // The folder has to live until Python has read the file.
    const TTempFolder Temp;
    const std::string Path = Temp.Write("prefs.ini", Text);
    const TPeerResult Python = RunPeer(
        "python3",
        {"-c",
         "import configparser, sys\n"
         "p = configparser.RawConfigParser(delimiters=('=',), comment_prefixes=(), strict=False,\n"
         "                                 interpolation=None, default_section='\\x00')\n"
         "p.optionxform = str\n"
         "p.read(sys.argv[1], encoding='utf-8')\n"
         "for s in p.sections():\n"
         "    for n, v in p.items(s):\n"
         "        print(s.encode().hex(), n.encode().hex(), v.encode().hex())\n",
         Path},
        "python3");
    // A non-fatal check, because the fatal ASSERT forms cannot be used in a function that returns
    // a value.
    EXPECT_EQ(Python.ExitCode, 0);
    const auto Unhex = [](const std::string& Hex) {
        std::string Bytes;
        // Two digits make a byte, so "6b" becomes "k"; an odd digit at the end would be ignored.
        for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
            Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
        return Bytes;
    };
    std::vector<std::array<std::string, 3>> Entries;
    std::istringstream Output(Python.Output);
    for (std::string Line; std::getline(Output, Line);) {
        std::istringstream Fields(Line);
        std::string Section, Name, Value;
        Fields >> Section >> Name >> Value;  // an empty value prints as nothing
        Entries.push_back({Unhex(Section), Unhex(Name), Unhex(Value)});
    }
    return Entries;
}

TEST(NodeIniFile, ValueNamesReadBackAsWrittenOrAreRefused)
{
    // An empty Refusal marks a name that must be accepted and read back. The others would change
    // on reloading: a leading bracket reads as a header, an equals sign ends the name early, and
    // blanks at the ends are trimmed, as is the control character in "k\x01". Two rows fix the
    // order of the checks: " [k" is refused for its blank before its bracket, and "k\n" for its
    // line break before its blank.
    const struct { std::string_view Name, Refusal;
    } Cases[] = {
        {"plain", ""},
        {"two words", ""},
        {"a:b", ""},
        {";semi", ""},
        {"#hash", ""},
        {"x]", ""},
        {"a[b]", ""},
        {"tab\tinside", ""},
        {"caf\xC3\xA9", ""},
        {"100%", ""},
        {"[k", "Nom de valeur ini commençant par « [ »."},
        {"[", "Nom de valeur ini commençant par « [ »."},
        {"[s]", "Nom de valeur ini commençant par « [ »."},
        {"a=b", "Signe égal dans un nom de valeur ini."},
        {"=", "Signe égal dans un nom de valeur ini."},
        {"k=", "Signe égal dans un nom de valeur ini."},
        {" k", "Blanc au début ou à la fin d'un nom de valeur ini."},
        {"k ", "Blanc au début ou à la fin d'un nom de valeur ini."},
        {"\tk", "Blanc au début ou à la fin d'un nom de valeur ini."},
        {"k\x01", "Blanc au début ou à la fin d'un nom de valeur ini."},
        {" [k", "Blanc au début ou à la fin d'un nom de valeur ini."},
        {"k\n", "Saut de ligne dans un nom de valeur ini."},
    };
    TnodeIniFile Ini;
    Ini.WriteString("s", "a", "before");
    Ini.WriteString("s", "k", "before");
    // Grows with the accepted names and is the expected content for both readers below.
    std::vector<std::pair<std::string, std::string>> Written = {{"a", "before"}, {"k", "before"}};
    int Row = 0;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Values that the text form carries: "=" and brackets inside.
        const std::string Value = "v" + std::to_string(++Row) + " x=[y]";
        if (C.Refusal.empty()) {
            Ini.WriteString("s", C.Name, Value);
            Written.emplace_back(C.Name, Value);
            continue;
        }
        try {
            Ini.WriteString("s", C.Name, Value);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), C.Refusal);
        }
    }
    // A name holding "=" reaches no other value either.
    EXPECT_EQ(Ini.ReadString("s", "a=b", "default"), "default");
    EXPECT_FALSE(Ini.ValueExists("s", "a=b"));
    // Must not delete "a" either; the comparison after the reload would show it missing.
    Ini.DeleteKey("s", "a=b");

    TStringList Text;
    Ini.GetStrings(Text);
    TnodeIniFile Reloaded;
    Reloaded.SetStrings(Text);
    TStringList Names;
    Reloaded.ReadSection("s", Names);
    // The count catches surplus entries, which the lookups by name would not notice.
    EXPECT_EQ(Names.Count(), static_cast<int>(Written.size()));
    for (const auto& [Name, Value] : Written) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(Reloaded.ReadString("s", Name, "missing"), Value);
    }

    // A second, independent parser reads the same text, so an error shared by this store's writer
    // and reader would still show.
    const auto Peer = ConfigParserEntries(Text.Text());
    EXPECT_EQ(Peer.size(), Written.size());
    for (const auto& [Name, Value] : Written) {
        SCOPED_TRACE(Name);
        const auto Found = std::find_if(Peer.begin(), Peer.end(), [&](const auto& E) { return E[1] == Name; });
        // Fatal on purpose, since the lines below dereference the iterator.
        ASSERT_NE(Found, Peer.end());
        EXPECT_EQ((*Found)[0], "s");
        EXPECT_EQ((*Found)[2], Value);
    }
}

TEST(NodeIniFile, TheEmptyNameReadsBack)
{
    // The key's default value of the registry interface; configparser has
    // no such name, so only this store reads it.
    TnodeIniFile Ini;
    Ini.WriteString("s", "", "default value");
    TStringList Text;
    Ini.GetStrings(Text);
    // The line starts with the equals sign, which keeps it apart from an entry that has no equals
    // sign at all.
    EXPECT_EQ(Items(Text), (Lines{"[s]", "=default value", ""}));
    TnodeIniFile Reloaded;
    Reloaded.SetStrings(Text);
    EXPECT_EQ(Reloaded.ReadString("s", "", "missing"), "default value");
}

TEST(NodeIniFile, FourThreadsReadWhileOthersWrite)
{
    TnodeIniFile Ini;
    Ini.WriteString("shared", "fixed", "kept");
    // Atomic because all four threads may count into it.
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&Ini, &Wrong, T] {
            const std::string Own = "t" + std::to_string(T);
            for (int I = 0; I < 400; ++I) {
                // Values of the section read while it changes, and sections
                // made and erased beside it.
                Ini.WriteString("shared", Own, std::to_string(I));
                if (Ini.ReadString("shared", "fixed", "default") != "kept")
                    ++Wrong;
                // Each thread writes only its own name in the shared section, so it must read back
                // exactly what it has just written.
                if (Ini.ReadString("shared", Own, "") != std::to_string(I))
                    ++Wrong;
                // I % 7 reuses seven sections per thread, so nodes are made again after having
                // been erased.
                const std::string Scratch = "scratch\\" + Own + "\\" + std::to_string(I % 7);
                Ini.WriteString(Scratch, "n", "1");
                if (I % 3 == 0)
                    Ini.EraseSectionAndSubSections("scratch\\" + Own);
                TStringList Sections;
                Ini.ReadSections(Sections);
                TStringList Text;
                Ini.GetStrings(Text);
                // The entry "fixed" is never deleted, so the text can at no moment be empty.
                if (Text.Count() == 0 || !Ini.SectionExists("shared"))
                    ++Wrong;
                Ini.DeleteKey(Scratch, "gone");
            }
        });
    for (auto& Thread : Threads)
        Thread.join();
    // Read after the joins, when no thread can still add to it.
    EXPECT_EQ(Wrong.load(), 0);
    for (int T = 0; T < 4; ++T)
        EXPECT_EQ(Ini.ReadString("shared", "t" + std::to_string(T), ""), "399");
}

TEST(NodeIniFile, ThreadsWritingOneSectionKeepEveryValue)
{
    TnodeIniFile Ini;
    // The section exists before the threads start, so they compete over its entries and not over
    // its creation.
    Ini.WriteString("shared\\section", "first", "0");
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([&Ini, T] {
            for (int I = 0; I < 200; ++I)
                Ini.WriteString("shared\\section", "t" + std::to_string(T) + "_" + std::to_string(I), std::to_string(I));
        });
    for (auto& Thread : Threads)
        Thread.join();
    TStringList Names;
    Ini.ReadSection("shared\\section", Names);
    // 4 threads with 200 names each, plus "first", make 801; a lost insertion would lower the
    // count.
    EXPECT_EQ(Names.Count(), 801);
    for (int T = 0; T < 4; ++T)
        EXPECT_EQ(Ini.ReadString("shared\\section", "t" + std::to_string(T) + "_199", ""), "199");
}

} // namespace
