// The budget of an XSLT run: every byte a run makes counts, whatever
// instruction makes it, and the step limit leaves ordinary work alone.

#include "xslt.h"

#include "peer.h"

#include "xmldocstore.h"

#include "nodearena.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(NODE_ARENA_ASAN) || defined(__SANITIZE_THREAD__)
#define BUDGET_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BUDGET_TEST_SANITIZED 1
#endif
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#if defined(BUDGET_TEST_SANITIZED)
// The sanitizers' allocator interface (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Made)(const volatile void*, std::size_t),
                                                         void (*Freed)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* Block);
#endif

namespace {

#if defined(BUDGET_TEST_SANITIZED)
// The sanitizers keep freed memory aside and add their own to every block.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

TxmlPtr<TxslTransformer> LoadSheet(std::string_view Text)
{
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromString(*T, Text);
    return T;
}

TxmlPtr<TxmlDocument> Parse(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

std::string TransformToXml(TxslTransformer& T, TxmlDocument& Source)
{
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    T.Transform(&Source, Target.get());
    return SaveToString(*Target, TxmlFormatOptions{xfoOmitXMLDeclaration});
}

// The transformation's error, with its stacks unwound; "" when it ends.
std::string RefusalOf(TxslTransformer& T, TxmlDocument& Source)
{
    std::string Message;
    try {
        TransformToXml(T, Source);
    } catch (const Exception& E) {
        Message = E.Message();
    }
    EXPECT_EQ(T.TemplateCount(), 0);
    EXPECT_EQ(T.ContextCount(), 0);
    EXPECT_EQ(T.ProducerCount(), 0);
    return Message;
}

// Sets the floor of the run limits while it lives.
class TRunFloorScope
{
public:
    explicit TRunFloorScope(TxslRunLimits Floor) { SetXslRunFloor(Floor); }
    ~TRunFloorScope() { SetXslRunFloor({}); }
    TRunFloorScope(const TRunFloorScope&) = delete;
    TRunFloorScope& operator=(const TRunFloorScope&) = delete;
};

// One field of /proc/self/status, in bytes; -1 when it cannot be read.
std::int64_t StatusBytes(std::string_view Field)
{
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with(Field))
            return std::stoll(Line.substr(Field.size())) * 1024;
    return -1;
}

struct TChildRun
{
    std::string Text;              // what Work answered, or the exception it ended with
    std::int64_t PeakGrowth = -1;  // bytes; -1 where the system cannot say
};

// Under a sanitizer the process's memory says little of what a run holds:
// freed blocks wait in a quarantine (256 MB by default) before they are
// used again, and every block has room of the sanitizer's around it. What
// the program holds is counted instead, block by block, from the moment
// the counting starts (blocks freed then that were made before count as
// given back, which can only lower the figure by what the child held).
std::atomic<std::int64_t> HeldBytes{0};
std::atomic<std::int64_t> PeakHeldBytes{0};

[[maybe_unused]] void CountMade(const volatile void*, std::size_t Size)
{
    const std::int64_t Now = HeldBytes += static_cast<std::int64_t>(Size);
    for (std::int64_t Peak = PeakHeldBytes.load(); Now > Peak && !PeakHeldBytes.compare_exchange_weak(Peak, Now);) {
    }
}

#if defined(BUDGET_TEST_SANITIZED)
void CountFreed(const volatile void* Block)
{
    HeldBytes -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(Block));
}

// The most the child held at a time beyond what it held at the start, in
// bytes, once StartCountingHeldBytes ran.
void StartCountingHeldBytes() { __sanitizer_install_malloc_and_free_hooks(CountMade, CountFreed); }
std::int64_t HeldGrowth() { return PeakHeldBytes.load(); }
#else
void StartCountingHeldBytes() {}
std::int64_t HeldGrowth() { return -1; }
#endif

// Work in a child process, whose peak memory starts again from what it
// holds when Work starts (Linux 4.0 on); under a sanitizer, the peak of
// what the program holds (see HeldBytes). With AddressSpace, the child may
// reserve no more than that many bytes beyond what it has.
TChildRun RunInChild(const std::function<std::string()>& Work, std::int64_t AddressSpace = 0)
{
    int Pipe[2];
    if (pipe(Pipe) != 0)
        return {"no pipe"};
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        if (AddressSpace > 0) {
            // What earlier work in the process freed stays in the allocator's
            // heap, mapped: blocks carved from it do not grow the address
            // space. That room counts against the limit, so that the child
            // has the same room whatever ran before it.
            const auto Free = static_cast<std::int64_t>(mallinfo2().fordblks);
            const auto Limit =
                static_cast<rlim_t>(StatusBytes("VmSize:") + std::max<std::int64_t>(AddressSpace - Free, 0));
            const rlimit R{Limit, Limit};
            setrlimit(RLIMIT_AS, &R);
        }
        const std::int64_t Before = StatusBytes("VmRSS:");
        std::ofstream ClearRefs("/proc/self/clear_refs");
        ClearRefs << "5" << std::flush;
        const bool Reset = static_cast<bool>(ClearRefs);
        if (Sanitized)
            StartCountingHeldBytes();
        std::string Text;
        try {
            Text = Work();
        } catch (const std::exception& E) {
            Text = std::string("std::exception: ") + E.what();
        }
        const std::int64_t Peak = StatusBytes("VmHWM:");
        const std::int64_t Growth = Sanitized ? HeldGrowth() : (Reset && Before >= 0 && Peak >= 0 ? Peak - Before : -1);
        bool Sent = write(Pipe[1], &Growth, sizeof Growth) == sizeof Growth;
        for (std::size_t Done = 0; Sent && Done < Text.size();) {
            const ssize_t N = write(Pipe[1], Text.data() + Done, Text.size() - Done);
            Sent = N > 0;
            Done += N > 0 ? static_cast<std::size_t>(N) : 0;
        }
        _exit(Sent ? 0 : 1);
    }
    close(Pipe[1]);
    TChildRun Run;
    std::string Report;
    char Buffer[4096];
    for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            break;
        Report.append(Buffer, static_cast<std::size_t>(N));
    }
    close(Pipe[0]);
    int Status = 0;
    if (Child > 0)
        waitpid(Child, &Status, 0);
    if (Child < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0 || Report.size() < sizeof Run.PeakGrowth)
        return {"the child ended without its report"};
    std::memcpy(&Run.PeakGrowth, Report.data(), sizeof Run.PeakGrowth);
    Run.Text = Report.substr(sizeof Run.PeakGrowth);
    return Run;
}

// Elements whose texts make 480 KB, for the stylesheets whose values each
// hold the whole text of the document.
std::string KeyedSource()
{
    std::string Text = "<r>";
    for (int I = 0; I < 4000; ++I)
        Text += "<a n=\"" + std::to_string(I) + "\">" + std::string(120, 'z') + "</a>";
    return Text + "</r>";
}

// Each of these would take gigabytes, and in the end std::bad_alloc, where
// a run's budget counted only what some instructions make: attribute value
// templates on literal result elements, element names made from a
// template, trees copied whole, key values, sort keys, a value built from
// many. Each is refused with the budget's message, the process's memory
// growing by about the limit.
TEST(XsltBudget, EveryByteARunMakesCounts)
{
    constexpr std::int64_t Floor = std::int64_t(64) << 20;
    const std::string Keyed = KeyedSource();
    const std::string LongText = "<r><t>" + std::string(200000, 'y') + "</t></r>";
    const struct
    {
        std::string_view File;
        const std::string& Source;
        std::string_view Message;
    } Rows[] = {
        {"escape-avt.xsl", LongText, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-element-name.xsl", LongText, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-copy-of.xsl", LongText, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-copy-fragment.xsl", LongText, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-key.xsl", Keyed, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-sort.xsl", Keyed, "Le résultat de la transformation dépasse 64 Mio."},
        {"escape-avt-text.xsl", LongText, "Le texte de la transformation dépasse 4 Mio."},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        auto T = LoadSheet(ReadFixture("xslt/" + std::string(R.File)));
        auto Source = Parse(R.Source);
        const TChildRun Run = RunInChild([&] {
            TRunFloorScope Scope({0, Floor});
            return RefusalOf(*T, *Source);
        });
        EXPECT_EQ(Run.Text, R.Message);
        if (Run.PeakGrowth >= 0) {
            EXPECT_LT(Run.PeakGrowth, 2 * Floor);
        }
    }
}

// Every road that builds a text stops once the text would pass the bound
// on one text (a sixteenth of the run's memory limit: 1 MiB here), as it is
// built; a text a third of that passes each road with xsltproc's result.
// $t is the source's text, $f a fragment of three elements holding it.
TEST(XsltBudget, ATextPastItsBoundStopsOnEveryRoad)
{
    constexpr std::int64_t Floor = std::int64_t(16) << 20;
    const struct
    {
        std::string_view Road;
        std::string Body;  // of the template for "/"
        bool Text;         // of the text method: xsltproc's output compared
    } Rows[] = {
        {"concat", "<xsl:value-of select=\"string-length(concat($t, $t, $t))\"/>", true},
        {"translate", "<xsl:value-of select=\"string-length(translate($t, 'y', '&#8364;'))\"/>", true},
        {"string()", "<xsl:value-of select=\"string-length(string($f))\"/>", true},
        {"normalize-space", "<xsl:value-of select=\"string-length(normalize-space($f))\"/>", true},
        {"substring", "<xsl:value-of select=\"string-length(substring($f, 2))\"/>", true},
        {"substring-after", "<xsl:value-of select=\"string-length(substring-after($f, 'y'))\"/>", true},
        {"contains", "<xsl:value-of select=\"contains($f, 'z')\"/>", true},
        {"format-number", "<xsl:value-of select=\"string-length(format-number(1, concat($f, '0')))\"/>", false},
        {"value-of", "<o><xsl:value-of select=\"$f\"/></o>", false},
        {"value-of into a fragment",
         "<xsl:variable name=\"v\"><xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
         "<xsl:value-of select=\"$t\"/></xsl:variable><xsl:value-of select=\"string-length($v)\"/>",
         true},
        {"attribute value template", "<o a=\"{$t}{$t}{$t}\"/>", false},
        {"xsl:attribute", "<o><xsl:attribute name=\"a\"><xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
                          "<xsl:value-of select=\"$t\"/></xsl:attribute></o>", false},
        {"xsl:comment", "<o><xsl:comment><xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
                        "<xsl:value-of select=\"$t\"/></xsl:comment></o>", false},
        {"xsl:processing-instruction", "<o><xsl:processing-instruction name=\"p\"><xsl:value-of select=\"$t\"/>"
                                       "<xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
                                       "</xsl:processing-instruction></o>", false},
        {"an element's text", "<o><xsl:for-each select=\"/r | /r/t | /r/t/text()\"><xsl:value-of select=\"$t\"/>"
                              "</xsl:for-each></o>", false},
        {"an element's text between its elements", "<o><xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
                                                    "<e/><xsl:value-of select=\"$t\"/><xsl:value-of select=\"$t\"/>"
                                                    "<xsl:value-of select=\"$t\"/></o>", false},
        {"sort key", "<xsl:for-each select=\"/r | /r/t\"><xsl:sort select=\"concat($f, .)\"/>"
                     "<xsl:value-of select=\"name()\"/></xsl:for-each>", true},
    };
    const auto SheetOf = [](const auto& Row) {
        return std::string("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">") +
               (Row.Text ? "<xsl:output method=\"text\"/>" : "") +
               "<xsl:variable name=\"t\" select=\"string(/r/t)\"/>"
               "<xsl:variable name=\"f\"><e><xsl:value-of select=\"$t\"/></e><e><xsl:value-of select=\"$t\"/></e>"
               "<e><xsl:value-of select=\"$t\"/></e></xsl:variable>"
               "<xsl:template match=\"/\">" + Row.Body + "</xsl:template></xsl:stylesheet>";
    };
    const auto SourceOf = [](std::size_t Size) { return "<r><t>" + std::string(Size, 'y') + "</t></r>"; };
    // The result of the text method, or the run's error.
    const auto Run = [](TxslTransformer& T, TxmlDocument& Source) {
        TMemoryStream Out;
        try {
            T.Transform(&Source, Out);
        } catch (const Exception& E) {
            return "error: " + E.Message();
        }
        return std::string(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size()));
    };
    TRunFloorScope Scope({0, Floor});
    TTempFolder Folder;
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Road);
        const std::string Text = SheetOf(R);
        auto T = LoadSheet(Text);
        // A third of the bound and a little more.
        auto Past = Parse(SourceOf(360 << 10));
        const std::string Under = SourceOf(100 << 10);
        auto Source = Parse(Under);
        if (!R.Text) {
            EXPECT_EQ(RefusalOf(*T, *Past), "Le texte de la transformation dépasse 1 Mio.");
            EXPECT_EQ(RefusalOf(*T, *Source), "");
            continue;
        }
        EXPECT_EQ(Run(*T, *Past), "error: Le texte de la transformation dépasse 1 Mio.");
        TPeerResult Peer = RunPeer("xsltproc", {Folder.Write("road.xsl", Text), Folder.Write("road.xml", Under)},
                                   "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        EXPECT_EQ(Run(*T, *Source), Peer.Output);
    }
}

// Past what the budget counts (the values an expression computes on its
// way), an allocation that fails ends the run with the library's error.
TEST(XsltBudget, MemoryRunningOutEndsTheRunWithItsOwnError)
{
    if (Sanitized)
        GTEST_SKIP() << "the sanitizers reserve their own address space";
    // One expression of 64 texts of 8 MiB: its arguments take 512 MiB at
    // once (the text it would build is refused before it is built).
    std::string Sheet = ReadFixture("xslt/escape-avt-text.xsl");
    Sheet.replace(Sheet.find("select=\"18\""), 11, "select=\"23\"");
    const std::string Repeated = Sheet.substr(Sheet.find("{$s}"), Sheet.rfind("{$s}") + 4 - Sheet.find("{$s}"));
    std::string Concat = "concat($s";
    for (int I = 1; I < 64; ++I)
        Concat += ", $s";
    Sheet.replace(Sheet.find(Repeated), Repeated.size(), "{string-length(" + Concat + "))}");
    auto T = LoadSheet(Sheet);
    auto Source = Parse("<r/>");
    const TChildRun Run = RunInChild([&] { return RefusalOf(*T, *Source); }, std::int64_t(96) << 20);
    EXPECT_EQ(Run.Text, "La transformation a manqué de mémoire.");
}

// Rows of a grouping source: 30 bytes a row, 100 keys.
std::string GroupingRows(int Count)
{
    std::string Rows = "<rows>\n";
    for (int I = 0; I < Count; ++I)
        Rows += "<row k=\"k" + std::to_string(I % 100) + "\" v=\"" + std::to_string(I % 7) + "\">r" +
                std::to_string(I) + "</row>\n";
    return Rows + "</rows>\n";
}

// The canonical form of an XML text (xmllint --c14n) with the blanks
// between tags removed: the XML core's writer trims texts.
std::string Canonical(const TTempFolder& Folder, const std::string& Xml)
{
    const TPeerResult R = RunPeer("xmllint", {"--c14n", Folder.Write("canon.xml", Xml)}, "libxml2-utils");
    EXPECT_EQ(R.ExitCode, 0);
    std::string Out;
    for (std::size_t I = 0; I < R.Output.size(); ++I) {
        Out += R.Output[I];
        if (R.Output[I] != '>')
            continue;
        std::size_t J = I + 1;
        while (J < R.Output.size() && std::string_view(" \t\r\n").find(R.Output[J]) != std::string_view::npos)
            ++J;
        if (J < R.Output.size() && R.Output[J] == '<')
            I = J - 1;
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' '))
        Out.pop_back();
    return Out;
}

// Ordinary quadratic work (4.5 million tests on a source of 90 KB) is far
// from the step limit, and comes out as xsltproc's.
TEST(XsltSlow, QuadraticGroupingCompletes)
{
    const std::string Rows = GroupingRows(3000);
    ASSERT_GT(Rows.size(), std::size_t(90000));
    auto T = LoadSheet(ReadFixture("xslt/quadratic-grouping.xsl"));
    auto Source = Parse(Rows);
    const std::string Result = TransformToXml(*T, *Source);
    TTempFolder Folder;
    const TPeerResult Peer =
        RunPeer("xsltproc", {FixturePath("xslt/quadratic-grouping.xsl"), Folder.Write("rows.xml", Rows)}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(Canonical(Folder, Result), Canonical(Folder, Peer.Output));
}

// Texts and node sets an expression builds on its way, and values taken
// again at each reference in one expression, count while the expression
// holds them: each of these would take gigabytes, and ends at the limit
// with the process's memory growing by about the limit.
TEST(XsltBudget, WhatAnExpressionBuildsCounts)
{
    constexpr std::int64_t Floor = std::int64_t(64) << 20;
    const std::string Big = "<r>" + std::string(2 << 20, 'x') + "</r>";
    std::string Anchors = "<r>";
    for (int I = 0; I < 5000; ++I)
        Anchors += "<a/>";
    Anchors += "</r>";
    const auto Repeated = [](std::string_view Part, std::string_view Separator, int Count) {
        std::string Text(Part);
        for (int I = 1; I < Count; ++I)
            Text.append(Separator).append(Part);
        return Text;
    };
    std::string Concat = ReadFixture("xslt/runaway-concat.xsl");
    Concat.replace(Concat.find("CONCAT"), 6, Repeated("$big", ", ", 1000));
    std::string Union = ReadFixture("xslt/runaway-union.xsl");
    Union.replace(Union.find("UNION"), 5, Repeated("//a", " | ", 5000));
    const struct
    {
        std::string_view Name;
        std::string Sheet;
        std::string Source;
        std::string_view Message;
    } Rows[] = {
        {"translate", ReadFixture("xslt/runaway-translate.xsl"), "<r/>", "Le texte de la transformation dépasse 4 Mio."},
        {"concat", Concat, Big, "Le résultat de la transformation dépasse 64 Mio."},
        {"union", Union, Anchors, "Le résultat de la transformation dépasse 64 Mio."},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Name);
        auto T = LoadSheet(R.Sheet);
        auto Source = Parse(R.Source);
        const TChildRun Run = RunInChild([&] {
            TRunFloorScope Scope({0, Floor});
            return RefusalOf(*T, *Source);
        });
        EXPECT_EQ(Run.Text, R.Message);
        if (Run.PeakGrowth >= 0) {
            EXPECT_LT(Run.PeakGrowth, 3 * Floor);
        }
    }
}

// A fragment that a variable captured goes with the variable, and so does
// what it was charged; a variable of a loop holds the value of one pass.
// Each run here would hold or count 70 MB or more if they stayed.
TEST(XsltBudget, WhatARunNoLongerHoldsIsGivenBack)
{
    std::string Captured = "<r>";
    for (int I = 0; I < 600; ++I)
        Captured += "<a n=\"" + std::to_string(I % 7) + "\"/>";
    Captured += "</r>";
    std::string Items = "<r>";
    for (int I = 0; I < 3000; ++I)
        Items += "<a/>";
    Items += "</r>";
    const struct
    {
        std::string_view File;
        const std::string& Source;
    } Rows[] = {{"captured-loop.xsl", Captured}, {"loop-nodeset-variable.xsl", Items}};
    TTempFolder Folder;
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        auto T = LoadSheet(ReadFixture("xslt/" + std::string(R.File)));
        auto Source = Parse(R.Source);
        const TChildRun Run = RunInChild([&] {
            TRunFloorScope Scope({0, std::int64_t(16) << 20});
            std::string Result = TransformToXml(*T, *Source);
            return std::to_string(T->RunPeakBytes()) + " " + Result;
        });
        const std::size_t Space = Run.Text.find(' ');
        ASSERT_NE(Space, std::string::npos) << Run.Text;
        // The most the budget counted at a time: a few passes' worth.
        EXPECT_LT(std::stoll(Run.Text.substr(0, Space)), std::int64_t(1) << 20);
        if (Run.PeakGrowth >= 0) {
            EXPECT_LT(Run.PeakGrowth, std::int64_t(24) << 20);
        }
        const TPeerResult Peer = RunPeer(
            "xsltproc", {FixturePath("xslt/" + std::string(R.File)), Folder.Write("source.xml", R.Source)}, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        EXPECT_EQ(Canonical(Folder, Run.Text.substr(Space + 1)), Canonical(Folder, Peer.Output));
    }
}

// Ordinary large runs pass under the default limits and make what
// xsltproc makes: a table of a million cells from a source of 20 KB (13 MB
// of result, 288 MB for xsltproc), orders of 2 MB expanded to 7 MB.
TEST(XsltSlow, LargeResultsPassBesideXsltproc)
{
    std::string Table = "<table><cols>";
    for (int I = 0; I < 1000; ++I)
        Table += "<c>" + std::to_string(I % 10) + "</c>";
    Table += "</cols><rows>";
    for (int I = 0; I < 1000; ++I)
        Table += "<r n=\"" + std::to_string(I) + "\"/>";
    Table += "</rows></table>";
    std::string Orders = "<orders>";
    for (int I = 0; Orders.size() < (std::size_t(2) << 20); ++I) {
        Orders += "<order id=\"o" + std::to_string(I) + "\" customer=\"c" + std::to_string(I % 97) + "\">";
        for (int J = 0; J < 5; ++J)
            Orders += "<line sku=\"s" + std::to_string(J) + "\" qty=\"" + std::to_string(J % 5 + 1) + "\" price=\"" +
                      std::to_string(J % 13) + ".5\"/>";
        Orders += "</order>";
    }
    Orders += "</orders>";
    const struct
    {
        std::string_view File;
        const std::string& Source;
    } Rows[] = {{"table.xsl", Table}, {"orders.xsl", Orders}};
    TTempFolder Folder;
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        auto T = LoadSheet(ReadFixture("xslt/" + std::string(R.File)));
        auto Source = Parse(R.Source);
        const std::string Result = TransformToXml(*T, *Source);
        const TPeerResult Peer = RunPeer(
            "xsltproc", {FixturePath("xslt/" + std::string(R.File)), Folder.Write("source.xml", R.Source)}, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        EXPECT_EQ(Canonical(Folder, Result), Canonical(Folder, Peer.Output));
    }
}

// A caller that runs trusted stylesheets gives its transformer limits of its
// own, above the floor of the process; 0 keeps the floor's.
TEST(XsltBudget, ATransformerTakesLimitsOfItsOwn)
{
    constexpr std::int64_t Unbounded = std::int64_t(1) << 40;
    TRunFloorScope Scope({1 << 16, Unbounded});
    // 16 levels: 2^16 - 1 runs of 6 steps.
    std::string Text = ReadFixture("xslt/doubling-apply.xsl");
    Text.replace(Text.find("401"), 3, "31");
    auto T = LoadSheet(Text);
    auto Source = Parse("<r/>");
    EXPECT_EQ(RefusalOf(*T, *Source), "La transformation dépasse 65536 étapes.");
    T->SetRunLimits({1 << 20, 0});
    const std::string Result = TransformToXml(*T, *Source);
    std::size_t Levels = 0;
    for (std::size_t At = Result.find("<level "); At != std::string::npos; At = Result.find("<level ", At + 1))
        ++Levels;
    EXPECT_EQ(Levels, 65535u);
    // The result limit is still the floor's.
    TRunFloorScope Lower({1 << 16, 1 << 20});
    EXPECT_EQ(RefusalOf(*T, *Source), "Le résultat de la transformation dépasse 1 Mio.");
}

} // namespace
