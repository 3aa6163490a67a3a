// Texts holding characters beyond 16 bits through the XPath string functions
// and out of a transformation, against xsltproc and read back by xmllint.

#include "xpath.h"
#include "xslt.h"

#include "peer.h"

#include "xmldocstore.h"
#include "xmldocument.h"

#include "streams.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// U+1F600 and U+1D11E, four bytes each in UTF-8 and a surrogate pair each
// in UTF-16; U+0301 a combining mark.
#define SMILE "\xF0\x9F\x98\x80"
// These stay macros so the compiler can join them with neighbouring string literals. Keeping each
// in a literal of its own also ends its last hex escape: written inline, "\x80" followed by "b"
// would be read as one longer escape.
#define CLEF "\xF0\x9D\x84\x9E"
#define ACUTE "\xCC\x81"

constexpr std::string_view XslOpen =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
constexpr std::string_view XslClose = "</xsl:stylesheet>";

// A text with a character written, one referenced, a combining mark and a
// three-byte letter; an attribute of two characters beyond 16 bits.
constexpr std::string_view Source = "<r><t a=\"&#x1F600;" CLEF "\">" SMILE "ok&#x1D11E;e" ACUTE "\xE4\xB8\xAD</t></r>";

// Cuts at each line feed and drops whatever follows the last one, so "a\n\nb\n" gives "a", "" and
// "b". Empty lines are kept because some rows have an empty result and must still hold their
// place.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    for (std::size_t At = 0, End; (End = Text.find('\n', At)) != std::string::npos; At = End + 1)
        Result.push_back(Text.substr(At, End - At));
    return Result;
}

// Every string function that counts, cuts or searches, each character
// counted once and never cut, as xsltproc gives them.
TEST(XPathPeer, StringFunctionsCountCharactersBeyond16BitsOnce)
{
    // Each row is pasted unescaped into a select="..." attribute and also run directly, so it may
    // hold no double quote, "<" or "&", and its result no line feed. The text of /r/t is seven
    // characters: SMILE, o, k, CLEF, e, ACUTE and the three-byte letter. Thus substring(/r/t, 4,
    // 3) is CLEF, e, ACUTE; counting surrogates singly would start it at k.
    const std::string_view Rows[] = {
        "substring('" SMILE "ok', 1, 1)",
        "substring('" SMILE "ok', 2)",
        "substring('" SMILE "ok', 2, 1)",
        "substring('a" SMILE "b', 2, 1)",
        "substring('a" SMILE "b', 3)",
        "substring('" SMILE SMILE SMILE "', 2, 1)",
        "substring('" SMILE "', 1, 1)",
        "substring('" SMILE "', 2, 1)",
        "substring('\xF4\x8F\xBF\xBD\xF0\x90\x80\x80', 2)",
        "substring(/r/t, 1, 2)",
        "substring(/r/t, 4, 3)",
        "substring(/r/t, 6)",
        "substring(/r/t/@a, 2, 1)",
        "string-length('" SMILE "ok')",
        "string-length(/r/t)",
        "string-length(/r/t/@a)",
        "string-length(substring('" SMILE SMILE SMILE SMILE "', 2, 2))",
        "substring-before('a" SMILE "b" SMILE "c', '" SMILE "')",
        "substring-after('a" SMILE "b" SMILE "c', '" SMILE "')",
        "substring-after(/r/t, 'o')",
        "substring-before(/r/t, 'e" ACUTE "')",
        "translate('" SMILE "ok', '" SMILE "o', 'XY')",
        "translate('a" SMILE "b', '" SMILE "', '')",
        "translate('abc', 'b', '" CLEF "')",
        "translate(/r/t, '" ACUTE CLEF "', '" SMILE "')",
        "normalize-space('  " SMILE "   ok  ')",
        "concat('" SMILE "', substring('" CLEF "x', 1, 1))",
        "contains('a" SMILE "b', '" SMILE "b')",
        "starts-with('" SMILE "ok', '" SMILE "')",
        "substring(concat('" SMILE "', 'ok'), 3, 1)",
        "count(//t[substring(@a, 1, 1) = '" SMILE "'])",
        "count(//t[string-length(@a) = 2])",
    };
    TTempFolder Folder;
    std::string Style = std::string(XslOpen) + "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
                                               "<xsl:template match=\"/\">";
    for (std::string_view Row : Rows)
        Style += "<xsl:value-of select=\"" + std::string(Row) + "\"/><xsl:text>&#10;</xsl:text>";
    Style += "</xsl:template>" + std::string(XslClose);
    const TPeerResult Peer = RunPeer(
        "xsltproc", {Folder.Write("rows.xsl", Style), Folder.Write("rows.xml", std::string(Source))}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    const std::vector<std::string> Expected = Lines(Peer.Output);
    // Fatal, because the loop below indexes Expected by row number and would read past its end if
    // a line were missing.
    ASSERT_EQ(Expected.size(), std::size(Rows)) << Peer.Output;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Source);
    for (std::size_t I = 0; I < std::size(Rows); ++I) {
        SCOPED_TRACE(Rows[I]);
        TxmlPath AtOnce(Doc.get());
        AtOnce.Execute(Rows[I]);
        EXPECT_EQ(AtOnce.AsString(), Expected[I]) << "at once";
        // The same expression by the second route: prepared before any node is given, then run on
        // the document, with its variant result turned into a string.
        TxmlPredictat Prepared{std::string(Rows[I])};
        Prepared.Prepare();
        Prepared.Run(Doc.get(), 1, 1);
        EXPECT_EQ(XPathString(Prepared.AsVariant()), Expected[I]) << "prepared";
    }
    // Fixed answers for two rows, so that agreement with the peer is not the only check. The
    // indexes follow the order of Rows: a row inserted earlier shifts them.
    EXPECT_EQ(Expected[0], SMILE);
    EXPECT_EQ(Expected[13], "3");
}

// Attributes and texts built from cut texts beyond 16 bits: each reads back
// in xmllint as xsltproc's result does, in UTF-8 and in an encoding that
// writes them as references; and the text method writes xsltproc's bytes.
TEST(XsltPeer, CutTextsBeyond16BitsWrittenWhole)
{
    // The xsl:attribute instructions stand before the child elements, since XSLT 1.0 does not
    // allow an attribute to be added once an element has children.
    const std::string Body =
        "<xsl:template match=\"/\"><out lit=\"" SMILE "{substring(r/t, 1, 1)}\">"
        "<xsl:attribute name=\"a\"><xsl:value-of select=\"substring('" SMILE "ok', 1, 1)\"/></xsl:attribute>"
        "<xsl:attribute name=\"b\"><xsl:value-of select=\"substring(r/t, 1, 3)\"/></xsl:attribute>"
        "<e c=\"{substring(r/t/@a, 2, 1)}\"><xsl:value-of select=\"substring(r/t, 2)\"/></e>"
        "<xsl:element name=\"f\"><xsl:attribute name=\"d\"><xsl:value-of select=\"substring(r/t/@a, 1, 1)\"/>"
        "</xsl:attribute><xsl:value-of select=\"substring('a" SMILE "', 2, 1)\"/></xsl:element>"
        "</out></xsl:template>";
    // Joins the seven values into one string for a single xmllint call. None of them contains "|",
    // so a value that is cut or missing shows at its own place.
    const std::string Query =
        "concat(/out/@lit, '|', /out/@a, '|', /out/@b, '|', //e/@c, '|', //e, '|', //f/@d, '|', //f)";
    TTempFolder Folder;
    const std::string SourceFile = Folder.Write("source.xml", std::string(Source));
    TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
    LoadfromFile(*Src, SourceFile, false);
    // The exit code matters here: a reference to half a surrogate pair is not well-formed XML.
    // EXPECT is used because ASSERT cannot stand in a lambda that returns a value.
    auto ReadBack = [&](const std::string& File) {
        const TPeerResult R = RunPeer("xmllint", {"--xpath", Query, File}, "libxml2-utils");
        EXPECT_EQ(R.ExitCode, 0) << ReadFileBytes(File);
        return R.Output;
    };
    for (const std::string_view Output :
         {"<xsl:output method=\"xml\"/>", "<xsl:output method=\"xml\" encoding=\"UTF-8\"/>",
          "<xsl:output method=\"xml\" encoding=\"ISO-8859-1\"/>"}) {
        SCOPED_TRACE(Output);
        const std::string Style = std::string(XslOpen) + std::string(Output) + Body + std::string(XslClose);
        // The result goes to a file through -o, so xmllint reads it in the encoding the stylesheet
        // declares.
        const TPeerResult Peer = RunPeer(
            "xsltproc", {"-o", Folder.File("peer.xml"), Folder.Write("cut.xsl", Style), SourceFile}, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
        LoadfromString(*T, Style);
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        T->Transform(Src.get(), Target.get());
        const std::string Ours = Folder.File("ours.xml");
        SaveToFile(*Target, Ours);
        const std::string Theirs = ReadBack(Folder.File("peer.xml"));
        EXPECT_EQ(ReadBack(Ours), Theirs);
        // Pins the text itself, so two equally wrong or empty readings cannot pass. The final line
        // feed is xmllint's. The literal is split before "e" because that letter is a hex digit
        // and would extend the escape "\x9E".
        EXPECT_EQ(Theirs, SMILE SMILE "|" SMILE "|" SMILE "ok|" CLEF "|ok\xF0\x9D\x84\x9E"
                                      "e" ACUTE "\xE4\xB8\xAD|" SMILE "|" SMILE "\n");
    }

    // The three cuts give SMILE, then k and CLEF (characters 3 and 4), then the second character
    // of the attribute, with literal bars between them.
    const std::string Text = std::string(XslOpen) +
                             "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
                             "<xsl:template match=\"/\"><xsl:value-of select=\"substring(r/t, 1, 1)\"/>|"
                             "<xsl:value-of select=\"substring(r/t, 3, 2)\"/>|"
                             "<xsl:value-of select=\"substring(r/t/@a, 2)\"/></xsl:template>" +
                             std::string(XslClose);
    const TPeerResult Peer = RunPeer("xsltproc", {Folder.Write("text.xsl", Text), SourceFile}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromString(*T, Text);
    TMemoryStream Out;
    T->Transform(Src.get(), Out);
    // Built from pointer and size, so the comparison covers exactly the bytes in the stream and
    // relies on no terminating zero.
    EXPECT_EQ(std::string(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size())), Peer.Output);
    EXPECT_EQ(Peer.Output, SMILE "|k" CLEF "|" CLEF);
}

} // namespace
