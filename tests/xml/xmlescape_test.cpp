/*
 * Checks the escaping and decoding of XML text, the JSON and link encoders, the choice of an
 * encoding by name and the resolving of relative paths. Most tests push a table of inputs through
 * one function and compare with the expected output, SCOPED_TRACE naming the row that failed.
 * Non-ASCII literals are spelled as UTF-8 bytes. The code page test joins both directions: text is
 * encoded, written as code page bytes, read back and decoded, and must come out unchanged.
 */
#include "xmlescape.h"

#include "encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Euro = "\xE2\x82\xAC";
const std::string LeftQuote = "\xE2\x80\x98";
const std::string Te = "\xD0\xA2";  // U+0422

TEST(XmlEscape, EncodesTextAndAttributes)
{
    // Content: a text in an element, whose carriage return is a reference.
    const struct {
        // The three forms differ in white space only. An XML parser turns a raw tab or line break
        // in an attribute value into a space, so Attribute expects references for tab, LF and CR.
        // In element content a parser reads a raw CR as LF, so Content expects a reference for CR
        // alone: "\r\n\r" becomes "&#13;\n&#13;".
        std::string Source, Text, Attribute, Content;
    } Cases[] = {
        {"a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
        {"'\"", "&#39;&#34;", "&#39;&#34;", "&#39;&#34;"},
        {LeftQuote + "1" + Euro, "&#8216;1&#8364;", "&#8216;1&#8364;", "&#8216;1&#8364;"},
        {"a\tb\nc\r", "a\tb\nc\r", "a&#9;b&#10;c&#13;", "a\tb\nc&#13;"},
        {"\r\n\r", "\r\n\r", "&#13;&#10;&#13;", "&#13;\n&#13;"},
        {"&amp;", "&amp;amp;", "&amp;amp;", "&amp;amp;"},
        {"caf\xC3\xA9 " + Te, "caf\xC3\xA9 " + Te, "caf\xC3\xA9 " + Te, "caf\xC3\xA9 " + Te},
        {"", "", "", ""},
        {"\xE2\x80\x99 x\xE2", "\xE2\x80\x99 x\xE2", "\xE2\x80\x99 x\xE2",
         "\xE2\x80\x99 x\xE2"}, // other U+2xxx, a cut one
        {"plain text, long enough to leave the short string", "plain text, long enough to leave the short string",
         "plain text, long enough to leave the short string", "plain text, long enough to leave the short string"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(XmlEncodeText(C.Source), C.Text);
        EXPECT_EQ(XmlEncodeAttribute(C.Source), C.Attribute);
        EXPECT_EQ(XmlEncodeContent(C.Source), C.Content);
        // The Keeps functions must answer true exactly when the encoder would return its input
        // unchanged. For "a\tb\nc\r" that is true as text but false as content, where the CR
        // becomes "&#13;".
        EXPECT_EQ(XmlEncodeTextKeeps(C.Source), C.Text == C.Source);
        EXPECT_EQ(XmlEncodeContentKeeps(C.Source), C.Content == C.Source);
    }
}

TEST(XmlEscape, DecodesEntitiesAndCharacterReferences)
{
    const struct {
        // Decoding is a single pass: "&amp;lt;" gives "&lt;", not "<". An ampersand that starts no
        // valid reference is copied and must not swallow what follows, so "a&&lt;" gives "a&<".
        // Entity names and the hexadecimal "x" are case-sensitive, the hexadecimal digits are not.
        // 57343 is 0xDFFF, the last surrogate, hence no character.
        std::string Source, Decoded;
    } Cases[] = {
        {"a&lt;b&#65;&#x41;&unknown;", "a<bAA&unknown;"},
        {"&gt;&amp;&apos;&#39;&quot;&#34;", ">&''\"\""},
        {"&#8364;", Euro},
        {"&#8216;", LeftQuote},
        {"&amp;lt;", "&lt;"},
        {"&#xe9;&#xE9;&#233;", "\xC3\xA9\xC3\xA9\xC3\xA9"},
        // References beyond three decimal or two hexadecimal digits.
        {"&#8365;", "\xE2\x82\xAD"},
        {"&#1234;", "\xD3\x92"},
        {"&#x410;", "\xD0\x90"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#0065;", "A"},
        {"&#9;&#1;", "\t\x01"},
        // No character: kept as text.
        {"&#0;", "&#0;"},
        {"&#x0;", "&#x0;"},
        {"&#xD800;", "&#xD800;"},
        {"&#57343;", "&#57343;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        // Malformed.
        {"&#;&#x;&#65&#X41;&#x4G;", "&#;&#x;&#65&#X41;&#x4G;"},
        {"&lt", "&lt"},
        {"&", "&"},
        {"a&&lt;", "a&<"},
        {"&LT;", "&LT;"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(XmlDecodeEntities(C.Source), C.Decoded);
    }
}

TEST(XmlEscape, ReferencesWhatTheCodePageLacks)
{
    EXPECT_TRUE(IsInSystemCodePage(U'A'));
    EXPECT_TRUE(IsInSystemCodePage(U'\u00E9'));
    EXPECT_TRUE(IsInSystemCodePage(U'\u20AC'));   // 0x80 in Windows-1252
    EXPECT_TRUE(IsInSystemCodePage(U'\u0081'));   // one of the five undefined bytes
    // Byte 0x80 already stands for the euro sign, which leaves U+0080 without a byte of its own.
    EXPECT_FALSE(IsInSystemCodePage(U'\u0080'));
    EXPECT_FALSE(IsInSystemCodePage(U'\u0422'));
    EXPECT_FALSE(IsInSystemCodePage(U'\U0001F600'));

    const std::string Text = "caf\xC3\xA9 " + Euro + " " + Te + "\xF0\x9F\x98\x80";
    // A character outside the BMP gives one reference for its whole code point, 128512 for
    // U+1F600, not one for each surrogate.
    EXPECT_EQ(XmlEncodeUnmappable(Text), "caf\xC3\xA9 " + Euro + " &#1058;&#128512;");
    EXPECT_TRUE(XmlAllMappable("caf\xC3\xA9 " + Euro));
    EXPECT_FALSE(XmlAllMappable("a" + Te + "b"));

    // ISO-8859-1 lacks the code page's 0x80-0x9F row (here the euro sign,
    // "oe" and the curly quote), not its upper half.
    const std::string Row = Euro + "\xC5\x93\xE2\x80\x9C";
    EXPECT_EQ(XmlEncodeUnmappable("caf\xC3\xA9 " + Row, /*Latin1=*/true), "caf\xC3\xA9 &#8364;&#339;&#8220;");
    EXPECT_FALSE(XmlAllMappable(Row, /*Latin1=*/true));
    EXPECT_TRUE(XmlAllMappable("caf\xC3\xA9 \xC3\xBF", /*Latin1=*/true));
    // The C1 range counts as lacking here, so the accepted upper half starts at U+00A0.
    EXPECT_FALSE(IsInLatin1(U'\u0080'));
    EXPECT_TRUE(IsInLatin1(U'\u00A0'));

    // Written in the code page, the references survive; decoded, they give
    // the text back.
    const std::string Bytes = TEncoding::Default().GetBytes(XmlEncodeUnmappable(Text));
    EXPECT_EQ(XmlDecodeEntities(TEncoding::Default().GetString(Bytes)), Text);
}

TEST(XmlEscape, EscapesJsonStrings)
{
    const struct {
        // The explicit length 3 keeps the NUL, at which a plain literal would end. Control
        // characters without a short form take four uppercase hexadecimal digits; non-ASCII text
        // stays as UTF-8.
        std::string Source, Escaped;
    } Cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"l1\nl2\r\tx", "l1\\nl2\\r\\tx"},
        {std::string("\x01\x1F\x00", 3), "\\u0001\\u001F\\u0000"},
        {"caf\xC3\xA9/" + Te, "caf\xC3\xA9/" + Te},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(JsonEscapeString(C.Source), C.Escaped);
    }
}

TEST(XmlEscape, QuotesJsonValuesThatAreNoBareNumber)
{
    const struct {
        // A value stays bare only as a plain decimal that fits a signed 32-bit integer: 2147483647
        // is bare, 2147483648 is quoted. Leading zeros and a plus sign force quotes, as JSON
        // allows neither in a number, while "-0" passes.
        std::string Source, Value;
    } Cases[] = {
        {"12", "12"},
        {"-5", "-5"},
        {"0", "0"},
        {"-0", "-0"},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"123456789", "123456789"},
        {"+", "\"+\""},
        {"+5", "\"+5\""},
        {"-", "\"-\""},
        {"", "\"\""},
        {"12a", "\"12a\""},
        {"0012", "\"0012\""},
        {"07", "\"07\""},
        {"012", "\"012\""},
        {"-07", "\"-07\""},
        {"3000000000", "\"3000000000\""},
        {"2147483648", "\"2147483648\""},
        {"-2147483649", "\"-2147483649\""},
        {"1.5", "\"1.5\""},
        {"a\"b", "\"a\\\"b\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(JsonQuoteValue(C.Source), C.Value);
    }
}

TEST(XmlEscape, EncodesLinks)
{
    const struct {
        // An accented letter is encoded as its single code page byte, %E9, not as its two UTF-8
        // bytes. The percent sign is encoded too, so a link must not be encoded twice: "%20" would
        // become "%2520". The last row comes back untouched, euro sign included.
        std::string Source, Encoded;
    } Cases[] = {
        {"a b/c d.xml", "a%20b/c%20d.xml"},
        {"trailing ", "trailing%20"},
        {"caf\xC3\xA9", "caf%E9"},
        {"<>#%\"{}|\\^[]`", "%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60"},
        {"\x7F\t", "%7F%09"},
        {"x?a=1&b=~", "x?a=1&b=~"},
        {Te + Euro, Te + Euro},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(UrlEncodeHref(C.Source), C.Encoded);
    }
}

TEST(XmlEscape, MapsEncodingNames)
{
    const struct {
        const char* Name;
        // Addresses are compared, so EncodingFromName has to return the shared objects themselves,
        // not copies. ISO-8859-1 and an empty name share the default encoding.
        const TEncoding* Encoding;
    } Cases[] = {
        {"UTF-8", &TEncoding::UTF8()},
        {"utf-8", &TEncoding::UTF8()},
        {"Utf-16", &TEncoding::Unicode()},
        {"windows-1252", &TEncoding::Default()},
        {"ISO-8859-1", &TEncoding::Default()},
        {"", &TEncoding::Default()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(&EncodingFromName(C.Name), C.Encoding);
    }
}

TEST(XmlEscape, ResolvesRelativePaths)
{
    const struct {
        // Only the leading "." and ".." steps are resolved, so the inner "./" of "..\\c/./d.xml"
        // survives; backslashes become slashes. Each ".." takes one folder away. Once a relative
        // folder is used up the rest is kept: "a/" with "../../x.xml" leaves "../x.xml". At the
        // root "/" a further ".." is dropped.
        std::string Folder, Relative, Path;
    } Cases[] = {
        {"/a/b/", "../../x.xml", "/x.xml"},
        {"/a", "./y/z.xml", "/a/y/z.xml"},
        {"/a", ".\\y\\z.xml", "/a/y/z.xml"},
        {"/a/b", "..\\c/./d.xml", "/a/c/./d.xml"},
        {"/a/b/", "x.xml", "/a/b/x.xml"},
        {"/a/b", "./../x.xml", "/a/x.xml"},
        // A relative folder ("" is the working folder) stays relative.
        {"", "./inc.xsl", "inc.xsl"},
        {"", "inc.xsl", "inc.xsl"},
        {"cases/", "../files/inc.xsl", "files/inc.xsl"},
        {"cases", "./inc.xsl", "cases/inc.xsl"},
        {"", "../x.xml", "../x.xml"},
        {"a/", "../../x.xml", "../x.xml"},
        {"../up/", "../x.xml", "../x.xml"},
        {"./", "../x.xml", "../x.xml"},
        {"/", "../x.xml", "/x.xml"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Folder + " + " + C.Relative);
        EXPECT_EQ(ResolveRelativePath(C.Folder, C.Relative), C.Path);
    }
}

} // namespace
