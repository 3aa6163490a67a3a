// The dialect of XPath and XSLT that README.md names, one row per fact with
// the README's example: what this engine gives, and, where the README says
// what XPath 1.0 or XSLT 1.0 give instead, what xsltproc gives for the same
// text, so that neither the README nor the code moves alone.

#include "xpath.h"
#include "xslt.h"

#include "peer.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"

#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

// The tests keep the returned pointer in a local for as long as they use IxNode pointers taken
// from the document, because those point into its tree. A text that does not parse leaves by
// exception; OursOf for stylesheets calls this inside its try block, so there a bad source becomes
// an error result instead of ending the test.
TxmlPtr<TxmlDocument> Parse(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

// What a failing run gives in the tables: this prefix and the message.
constexpr std::string_view ErrorMark = "error: ";

// Ours is either the value or the error mark and a part of the message.
void ExpectOurs(const std::string& Got, std::string_view Ours)
{
    // Both sides must carry the mark before the looser check applies. If an error is expected and
    // a value comes, or the other way round, the exact comparison below fails and prints both
    // texts. Taking substr from 0 on a shorter text just gives the whole text, so a result such as
    // "1" needs no length check first.
    if (Ours.substr(0, ErrorMark.size()) == ErrorMark && Got.substr(0, ErrorMark.size()) == ErrorMark) {
        // A part of the message is enough, so a row can leave out details such as a quoted token.
        // The row with "error: division by zero" looks for "division by zero" anywhere in what was
        // caught, and the failure output shows the whole message.
        EXPECT_NE(Got.find(Ours.substr(ErrorMark.size())), std::string::npos) << Got;
    } else {
        EXPECT_EQ(Got, Ours);
    }
}

// Makes an expression fit for a double-quoted attribute of the generated stylesheet, so the
// comparison '10' < '9' reaches xsltproc as the same characters after parsing. The apostrophe and
// the greater-than sign pass as they are, which such an attribute allows, and so do the bytes of
// UTF-8 sequences, since each is handled as a plain char.
std::string XmlEscaped(std::string_view Text)
{
    std::string Out;
    for (char C : Text) {
        if (C == '<')
            Out += "&lt;";
        else if (C == '&')
            Out += "&amp;";
        else if (C == '"')
            Out += "&quot;";
        else if (C == '\r')
            Out += "&#13;"; // kept through the attribute's normalisation
        else
            Out += C;
    }
    return Out;
}

// A result without the line ends at its end and, unless the row is about
// it, without its XML declaration, which each tool writes its own way.
std::string Trimmed(std::string S, bool KeepDeclaration)
{
    // The two programs need not write the same declaration, so it is cut from both sides before
    // they are compared. A result shorter than five characters simply compares unequal and is left
    // alone.
    if (!KeepDeclaration && S.compare(0, 5, "<?xml") == 0) {
        std::size_t End = S.find("?>");
        // The 2 steps over the closing mark itself. With no closing mark the whole text counts as
        // declaration and is erased, so the comparison then fails on an empty result rather than
        // on a position out of range.
        End = End == std::string::npos ? S.size() : End + 2;
        // The line end that follows the declaration belongs to it, written as a line feed or as
        // carriage return and line feed. Left in place, it would stand before the root element and
        // make equal results differ.
        while (End < S.size() && (S[End] == '\r' || S[End] == '\n'))
            ++End;
        S.erase(0, End);
    }
    // Strips just the end. Line ends between elements stay, since some rows are about them, and
    // blanks at the end stay too, so a difference in those still fails the row.
    while (!S.empty() && (S.back() == '\n' || S.back() == '\r'))
        S.pop_back();
    return S;
}

// Gives what xsltproc writes for the same stylesheet and source that OursOf gets. Both texts go
// through files in Folder under fixed names, so a call must be finished before the next one uses
// the same folder.
std::string PeerResult(const TTempFolder& Folder, const std::string& Stylesheet, const std::string& Source,
                       bool KeepDeclaration)
{
    TPeerResult R =
        RunPeer("xsltproc", {Folder.Write("style.xsl", Stylesheet), Folder.Write("source.xml", Source)}, "xsltproc");
    // The expected peer texts are results of successful runs, even where the text is empty, as for
    // id('x'). Checking the exit code keeps a failed run with no output from passing as such an
    // empty result. The check does not stop the function, so the output is compared and shown as
    // well.
    EXPECT_EQ(R.ExitCode, 0);
    return Trimmed(R.Output, KeepDeclaration);
}

// Declares no prefix but xsl. A row that needs another one declares it inside its body, and the
// row on prefixes depends on this: its p stands on xsl:value-of and not on the stylesheet element,
// which is why the count is 0 here and 2 in xsltproc.
constexpr std::string_view XslOpen =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
constexpr std::string_view XslClose = "</xsl:stylesheet>";

// The document every XPath row runs on, with r as context node.
constexpr std::string_view XPathSource = "<r xmlns:p=\"urn:p\" a=\"1\"><a>1</a><a>x</a><a>2</a><b>true</b><c/></r>";

// One fact with the expression that shows it. The views refer to string literals, so a row owns
// nothing. Peer is a plain pointer because an empty text is a valid peer result, and null has to
// remain free to mean that no peer run is made.
struct TXPathRow
{
    std::string_view Fact;
    std::string_view Expression;
    std::string_view Ours; // value, or the error mark and part of the message
    const char* Peer;      // xsltproc's value where XPath 1.0 differs, else null
};

// Turns an evaluation into one text that a table can hold. Reading the result is inside the try
// block as well, so an error raised while the value is converted counts the same as one raised
// while the expression runs. Exceptions that do not derive from Exception pass through and fail
// the test.
std::string OursOf(IxNode* Context, std::string_view Expression)
{
    try {
        TxmlPath P(Context);
        P.Execute(Expression);
        return P.AsString();
    } catch (const Exception& E) {
        return std::string(ErrorMark) + E.Message();
    }
}

// One row per fact of the README's XPath paragraph, on XPathSource with r as
// the context node.
TEST(ReadmeDialect, XPathFactsAsTheReadmeSays)
{
    // Some values traced. For count(node()), r has three a, one b and one c, which gives 5, and
    // its attribute and namespace declaration make 7. In substring('12345', 1.5, 2.6) the
    // arguments are cut to 1 and 2, giving "12"; XPath 1.0 rounds them to 2 and 3, giving "234".
    // On one level, true() or false() and false() is read as (true or false) and false. The first
    // UTF-16 unit of the four-byte character is D83D, which is below E000.
    const TXPathRow Rows[] = {
        {"= with a text on its left is a prefix test", "'abc' = ''", "true", "false"},
        {"texts compare ordinally", "'10' < '9'", "true", "false"},
        {"texts compare by UTF-16 units", "'\xF0\x9F\x98\x80' < '\xEE\x80\x80'", "true", "false"},
        {"and, or share one level", "true() or false() and false()", "false", "true"},
        {"a text predicate is a position when it is a number", "string(a['2'])", "x", "1"},
        {"contains(s, '') is false", "contains('abc', '')", "false", "true"},
        {"node() meets attributes", "count(node())", "7", "5"},
        {"the ancestor axes list the nearest first", "string(a[1]/text()/ancestor::*)", "1", "1x2true"},
        {"x div 0 is an error", "1 div 0", "error: division by zero", "Infinity"},
        {"x mod 0 is 0, mod takes whole numbers", "concat(5 mod 0, ',', 5.5 mod 2)", "0,1", "NaN,1.5"},
        {"a text that is no number counts as 0", "concat(number('abc'), ',', 'a' + 1, ',', sum(a))", "0,1,3",
         "NaN,NaN,NaN"},
        {"a number text has no blanks around it, no leading point, a sign",
         "concat(number(' 5 '), ',', number('.5'), ',', number('+5'))", "0,0,5", "5,0.5,NaN"},
        {"an integer literal fits in 32 bits", "3000000000", "error: is not a valid integer value", nullptr},
        {"15 digits, exponent when very small", "concat(0.00001, ',', 1 div 3)", "1E-5,0.333333333333333",
         "0.00001,0.333333333333333"},
        {"exponent from 1E15", "1000000 * 1000000 * 1000", "1E15", nullptr},
        {"a text compared with a number is an error", "'a' < 1", "error: Invalid variant type conversion", "false"},
        {"a number compared with a text is an error", "1 = 'a'", "error: Invalid variant type conversion", "false"},
        {"a node set compared with a Boolean tests its texts", "a = true()", "false", "true"},
        {"substring cuts start and length, a start below 1 keeps the length",
         "concat(substring('12345', 1.5, 2.6), ',', substring('12345', 0, 3))", "12,123", "234,12"},
        {"starts-with and substring-after of the empty text",
         "concat(starts-with('abc', ''), ',', substring-after('abc', ''))", "false,", "true,abc"},
        {"string() needs its argument", "string()", "error: string(param) Invalid parameters", "1x2true"},
        {"number() needs its argument", "number()", "error: number(param) Invalid parameters", "NaN"},
        {"string-length() needs its argument", "string-length()", "error: string-length(string) Invalid parameters",
         "7"},
        {"normalize-space() deletes a carriage return", "normalize-space('a\rb')", "ab", "a b"},
        {"id() is an error", "id('x')", "error: id(nodeset?) not supported", ""},
        {"namespace declarations are among @*", "count(@*)", "2", "1"},
        {"parent::* and self::* take any node", "concat(count(parent::*), ',', count(a[1]/text()/self::*))", "1,1",
         "0,0"},
        {"the preceding axis from several nodes lists the nearest first", "string(*/preceding::*)", "true", "1"},
        {"a union keeps the order written", "string(b|a)", "true", "1"},
        {"* after | multiplies", "count(a|*)", "error: Invalid binary operator *", "5"},
    };
    auto Doc = Parse(XPathSource);
    TxmlPath Root(Doc.get(), "/r");
    // An ASSERT, because getItem(0) on the next line needs a node to give. The later checks are
    // EXPECTs, so one run reports each row that differs.
    ASSERT_EQ(Root.Count(), 1);
    IxNode* R = Root.getItem(0);
    // One folder serves the whole table; each row with a peer value writes its two files there
    // anew.
    TTempFolder Folder;
    for (const TXPathRow& Row : Rows) {
        // Puts the fact and the expression into the message of any check that fails in this turn
        // of the loop, as the checks themselves show just the two results.
        SCOPED_TRACE(std::string(Row.Fact) + ": " + std::string(Row.Expression));
        ExpectOurs(OursOf(R, Row.Expression), Row.Ours);
        if (Row.Peer) {
            // The template starts at the document root, so xsl:for-each over the document element
            // moves the context to r, the node OursOf was given. Without it, relative paths such
            // as a[1] would find nothing in xsltproc. The text method keeps markup escapes and a
            // declaration out of the value.
            const std::string Style = std::string(XslOpen) +
                                      "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:for-each "
                                      "select=\"/*\"><xsl:value-of select=\"" +
                                      XmlEscaped(Row.Expression) + "\"/></xsl:for-each></xsl:template>" +
                                      std::string(XslClose);
            // The output is text, so there is no declaration to keep and the flag is false. Line
            // ends at its end are still removed.
            EXPECT_EQ(PeerResult(Folder, Style, std::string(XPathSource), false), Row.Peer);
        }
    }
}

// One fact with the stylesheet body and the source that show it. The test puts the stylesheet
// element around Body, so a body starts directly with xsl:output or xsl:template. Peer is null
// where the row makes no comparison with xsltproc.
struct TXsltRow
{
    std::string_view Fact;
    std::string_view Body; // the stylesheet's top-level elements
    std::string_view Source;
    std::string_view Ours; // result, or the error mark and part of the message
    const char* Peer;      // xsltproc's result where XSLT 1.0 differs, else null
};

// The counterpart of the two-argument OursOf for a whole transformation. Loading the stylesheet,
// reading the source, transforming and saving are all inside the try block, so a row may expect an
// error from any of these steps.
std::string OursOf(const std::string& Stylesheet, std::string_view Source, bool KeepDeclaration)
{
    try {
        TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
        LoadfromString(*T, Stylesheet);
        auto Src = Parse(Source);
        // The output method is known only after the stylesheet is loaded, because xsl:output sets
        // it, so this test must follow the load. It picks the overload of Transform: text goes
        // into a stream, other methods build a document that is then saved.
        if (T->Method() == xMethodText) {
            TMemoryStream Out;
            T->Transform(Src.get(), Out);
            // The length is given because the stream's memory is a run of bytes, not a C string.
            // The text is not trimmed, unlike the peer's, so an additional line end at its end
            // fails the row.
            return std::string(Out.Memory(), static_cast<std::size_t>(Out.Size()));
        }
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        T->Transform(Src.get(), Target.get());
        // The result tree is compared in its saved form, so rows can also state what saving adds,
        // such as the carriage return and line feed between elements.
        return Trimmed(SaveToString(*Target), KeepDeclaration);
    } catch (const Exception& E) {
        return std::string(ErrorMark) + E.Message();
    }
}

// Rows that run a stylesheet: the facts of the XPath paragraph that need a
// source of their own, then one row per fact of the XSLT paragraph.
TEST(ReadmeDialect, XsltFactsAsTheReadmeSays)
{
    // The bodies use a raw string delimiter of their own because many contain a closing
    // parenthesis followed by a quote, which would end a plain raw string. Traced: //a[2] takes
    // the second of four merged a elements, count 1, where XPath 1.0 takes one per p, count 2. For
    // two sort keys, @k decides first, so 2a leads, and @n orders 1b before 2b. In the source s,
    // t, s, counting by own name gives 1,1,2, while counting by the pattern gives 1,2,3.
    const TXsltRow Rows[] = {
        // Facts of the XPath paragraph that need a source of their own.
        {"a predicate counts in the set merged from all context nodes",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="count(//a[2])"/></xsl:template>)x",
         "<r><p><a>1</a><a>2</a></p><p><a>3</a><a>4</a></p></r>", "1", "2"},
        {"lang() sees neither inheritance nor sub-languages",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r|r/a"><xsl:value-of select="lang('en')"/>,</xsl:for-each></xsl:template>)x",
         R"x(<r xml:lang="en-GB"><a/></r>)x", "false,false,", "true,true,"},
        {"string values come trimmed",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="concat('[', r, ']')"/></xsl:template>)x",
         "<r> a </r>", "[a]", "[ a ]"},
        {"a mixed element's own texts are trimmed",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="p"/></xsl:template>)x",
         "<p>Hello <b>World</b>, again!</p>", "HelloWorld, again!", "Hello World, again!"},
        {"blank texts are dropped when the source is read",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="count(r/node())"/></xsl:template>)x",
         "<r> <a/> </r>", "1", "3"},
        // The XSLT paragraph.
        {"a prefix is the one the stylesheet element declares",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="count(r/p:e)" xmlns:p="urn:p"/></xsl:template>)x",
         R"x(<r xmlns:p="urn:p"><p:e/><p:e/></r>)x", "0", "2"},
        {"the built-in rules serve no mode",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:apply-templates mode="m"/></xsl:template>)x",
         "<r><a>1</a><b>2</b></r>", "", "12"},
        {"<xsl:apply-templates/> skips comments and processing instructions",
         R"x(<xsl:output method="text"/><xsl:template match="r"><xsl:apply-templates/></xsl:template><xsl:template match="comment()">C</xsl:template><xsl:template match="processing-instruction()">P</xsl:template>)x",
         "<r><a>1</a><!--c--><?p d?><b>2</b></r>", "12", "1CP2"},
        {"no default priorities by pattern",
         R"x(<xsl:output method="text"/><xsl:template match="a">A</xsl:template><xsl:template match="r/a">B</xsl:template>)x",
         "<r><a/></r>", "A", "B"},
        {"xsl:apply-imports needs a named template",
         R"x(<xsl:output method="text"/><xsl:template match="r"><xsl:apply-imports/></xsl:template>)x", "<r>a</r>",
         "error: xsl:apply-imports current template has no name", "a"},
        {"a variable of xsl:for-each stays after it",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/a"><xsl:variable name="v" select="."/></xsl:for-each><xsl:value-of select="$v"/></xsl:template>)x",
         "<r><a>1</a><a>2</a></r>", "2", nullptr},
        {"the text of xsl:with-param is an expression",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:call-template name="t"><xsl:with-param name="p">r</xsl:with-param></xsl:call-template></xsl:template><xsl:template name="t"><xsl:param name="p"/><xsl:value-of select="$p"/></xsl:template>)x",
         "<r>inner</r>", "inner", "r"},
        {"xsl:message writes into the result",
         R"x(<xsl:output method="text"/><xsl:template match="/">a<xsl:message>m</xsl:message>b</xsl:template>)x",
         "<r/>", "amb", "ab"},
        {"a doubled brace is no escape", R"x(<xsl:template match="/"><r a="{{x}}"/></xsl:template>)x", "<r/>",
         "error: token not recognized", R"x(<r a="{x}"/>)x"},
        {"a division by zero gives the infinity text",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="concat(1 div 0, ',', -1 div 0, ',', 0 div 0, ',', boolean(0 div 0), ',', 5 mod 0)"/></xsl:template>)x",
         "<r/>", "Infinity,Infinity,Infinity,true,0", "Infinity,-Infinity,NaN,false,NaN"},
        {"xsl:number counts siblings of the node's own name",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/*"><xsl:number count="s|t"/>,</xsl:for-each></xsl:template>)x",
         "<r><s/><t/><s/></r>", "1,1,2,", "1,2,3,"},
        {"xsl:number level multiple likewise",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="//t"><xsl:number level="multiple" count="s|t" format="1.1"/>,</xsl:for-each></xsl:template>)x",
         "<r><s/><s><t/><s/><t/></s></r>", "2.1,2.2,", "2.1,2.3,"},
        {"xsl:number with nothing to count writes 0",
         R"x(<xsl:output method="text"/><xsl:template match="/">[<xsl:number count="z"/>][<xsl:number level="multiple" count="z"/>]</xsl:template>)x",
         "<r/>", "[0][0]", "[][]"},
        {"xsl:number level any counts every node",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="//a"><xsl:number level="any" count="a"/>/<xsl:number level="any" count="a" from="b"/>,</xsl:for-each></xsl:template>)x",
         "<r><a/><b><a/></b><a/></r>", "3/3,5/4,6/6,", "1/1,2/1,3/2,"},
        {"xsl:number value rounds halves to even",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:number value="2.5"/>,<xsl:number value="3.5"/></xsl:template>)x",
         "<r/>", "2,4", "3,4"},
        {"xsl:number format characters",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:number value="3" format="2"/>,<xsl:number value="3" format="b"/></xsl:template>)x",
         "<r/>", "2,b", "3,3"},
        {"format-number does not scale for % and per mille",
         R"x(<xsl:template match="/"><r><xsl:value-of select="format-number(0.25, '0%')"/>,<xsl:value-of select="format-number(0.25, '0&#8240;')"/></r></xsl:template>)x",
         "<r/>", "<r>0%,0‰</r>", "<r>25%,250‰</r>"},
        {"several xsl:sort keys, the last primary",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/i"><xsl:sort select="@n"/><xsl:sort select="@k"/><xsl:value-of select="concat(@n,@k)"/>,</xsl:for-each></xsl:template>)x",
         R"x(<r><i k="b" n="2"/><i k="a" n="2"/><i k="b" n="1"/></r>)x", "2a,1b,2b,", "1b,2a,2b,"},
        {"a number sort takes a non-number as 0",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/v"><xsl:sort select="." data-type="number"/><xsl:value-of select="."/>,</xsl:for-each></xsl:template>)x",
         "<r><v>5</v><v>x</v><v>-1</v></r>", "-1,x,5,", "x,-1,5,"},
        {"a descending sort reverses equal keys",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/v"><xsl:sort select="@k" order="descending"/><xsl:value-of select="."/></xsl:for-each></xsl:template>)x",
         R"x(<r><v k="1">a</v><v k="1">b</v><v k="2">c</v></r>)x", "cba", "cab"},
        {"xsl:sort ignores letter case",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:for-each select="r/v"><xsl:sort select="."/><xsl:value-of select="."/></xsl:for-each></xsl:template>)x",
         "<r><v>b</v><v>B</v><v>a</v><v>A</v></r>", "aAbB", "ABab"},
        {"xsl:comment writes text",
         R"x(<xsl:template match="/"><r><xsl:comment>note</xsl:comment></r></xsl:template>)x", "<r/>", "<r>note</r>",
         "<r><!--note--></r>"},
        {"xsl:processing-instruction writes text",
         R"x(<xsl:template match="/"><r><xsl:processing-instruction name="p">d</xsl:processing-instruction></r></xsl:template>)x",
         "<r/>", "<r>d</r>", "<r><?p d?></r>"},
        {"xsl:copy of a text runs its body",
         R"x(<xsl:output method="text"/><xsl:template match="text()"><xsl:copy>!</xsl:copy></xsl:template>)x",
         "<r>a</r>", "a!", "a"},
        {"xsl:attribute trims its text",
         R"x(<xsl:template match="/"><r><xsl:attribute name="a"> x </xsl:attribute></r></xsl:template>)x", "<r/>",
         R"x(<r a="x"/>)x", R"x(<r a=" x "/>)x"},
        {"xsl:copy-of of a value that is no node set",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:copy-of select="1 + 1"/></xsl:template>)x", "<r/>",
         "", "2"},
        {"the text method copies no element",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:copy-of select="r"/></xsl:template>)x",
         "<r>a<b>c</b></r>", "", "ac"},
        {"the xml method drops text outside any element", R"x(<xsl:template match="/">hello</xsl:template>)x", "<r/>",
         "", "hello"},
        {"omit-xml-declaration is spelled omit-xmldeclaration",
         R"x(<xsl:output omit-xml-declaration="yes"/><xsl:template match="/"><r/></xsl:template>)x", "<r/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r/>", "<r/>"},
        {"content of elements alone keeps a line end after each element",
         R"x(<xsl:template match="/"><r><a/><b/></r></xsl:template>)x", "<r/>", "<r>\r\n<a/>\r\n<b/>\r\n</r>", "<r><a/><b/></r>"},
        {"indent=\"yes\" adds one blank per level",
         R"x(<xsl:output indent="yes"/><xsl:template match="/"><r><a><b/></a></r></xsl:template>)x", "<r/>",
         "<r>\r\n <a>\r\n  <b/>\r\n </a>\r\n</r>",
         nullptr},
        {"indent=\"no\" writes no line end",
         R"x(<xsl:output indent="no"/><xsl:template match="/"><r><a/><b/></r></xsl:template>)x", "<r/>",
         "<r><a/><b/></r>",
         nullptr},
        {"nothing is added inside an element that holds text",
         R"x(<xsl:output indent="yes"/><xsl:template match="/"><r>a<b>x</b>c</r></xsl:template>)x", "<r/>",
         "<r>a<b>x</b>c</r>",
         nullptr},
        {"xsl:element with a namespace and no prefix gets a made-up prefix",
         R"x(<xsl:template match="/"><xsl:element name="e" namespace="urn:x"/></xsl:template>)x", "<r/>",
         "<ns0:e xmlns:ns0=\"urn:x\"/>",
         "<e xmlns=\"urn:x\"/>"},
        {"system-property knows vendor without prefix",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="system-property('xsl:vendor')"/></xsl:template>)x",
         "<r/>", "", "libxslt"},
        {"function-available() does not name XPath's own",
         R"x(<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="function-available('count')"/></xsl:template>)x",
         "<r/>", "false", "true"},
        {"exsl:node-set('') is an empty set",
         R"x(<xsl:output method="text"/><xsl:template match="/" xmlns:exsl="http://exslt.org/common"><xsl:value-of select="count(exsl:node-set(''))"/></xsl:template>)x",
         "<r/>", "0", "1"},
    };
    TTempFolder Folder;
    for (const TXsltRow& Row : Rows) {
        // Names the row by its fact alone; a failed comparison prints the results but not which
        // stylesheet gave them.
        SCOPED_TRACE(Row.Fact);
        const std::string Stylesheet = std::string(XslOpen) + std::string(Row.Body) + std::string(XslClose);
        // The expected text decides this: a row whose own result begins with a declaration is
        // about it. Just the omit-xml-declaration row does so. The same flag goes to the peer's
        // side, so a declaration that xsltproc wrote in spite of the attribute would show there
        // instead of being cut away.
        const bool KeepDeclaration = Row.Ours.substr(0, 5) == "<?xml";
        ExpectOurs(OursOf(Stylesheet, Row.Source, KeepDeclaration), Row.Ours);
        // Our result is checked in each row, with or without a peer value. A process is started
        // only where the row has one, including rows whose peer value is the empty text.
        if (Row.Peer) {
            // The stylesheet goes to the peer exactly as our engine got it, with no rewriting, so
            // a difference between the results cannot come from the input.
            EXPECT_EQ(PeerResult(Folder, Stylesheet, std::string(Row.Source), KeepDeclaration), Row.Peer);
        }
    }
}

} // namespace
