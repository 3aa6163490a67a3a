#include "xmlwriter.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlitem.h"
#include "xmlleaf.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

const TxmlFormatOptions CrLf{xfoCRLF};

std::string Written(const TxmlItem& Item, TxmlFormatOptions Options, const TEncoding* Encoding = nullptr)
{
    TMemoryStream Stream;
    XmlSaveToStream(Item, Stream, Options, {}, Encoding);
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

std::string Written(TxmlDocument& Doc, const TEncoding* Encoding = nullptr, bool NoPreamble = false)
{
    TMemoryStream Stream;
    Doc.WriteDocument(Stream, Encoding, NoPreamble);
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

TEST(XmlWriter, ElementsAttributesAndTextLines)
{
    TxmlPtr<TxmlItem> A(new TxmlItem(nullptr, "a"));
    A->AddAttribute("x", "1<2");
    EXPECT_EQ(Written(*A, CrLf), "<a x=\"1&lt;2\"/>\r\n");

    A->SetText("hi");
    EXPECT_EQ(Written(*A, CrLf), "<a x=\"1&lt;2\">hi</a>\r\n");

    A->SetText("h\ni");
    EXPECT_EQ(Written(*A, CrLf), "<a x=\"1&lt;2\">\r\nh\ni</a>\r\n");

    A->SetText("a&b<c>\"d'");
    EXPECT_EQ(Written(*A, {}), "<a x=\"1&lt;2\">a&amp;b&lt;c&gt;&#34;d&#39;</a>");
}

// An element as text: the writer's output with the options given, no
// indent and the 8-bit code page, read back as text.
TEST(XmlWriter, AnElementSavedToAString)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    R->AddAttribute("x", "1<2");
    auto* C = new TxmlItem(R.get(), "c");
    C->SetText("caf\xC3\xA9 & th\xC3\xA9");
    new TxmlItem(R.get(), "g");
    const struct { TxmlFormatOptions Options; std::string_view Text; } Rows[] = {
        {{}, "<r x=\"1&lt;2\"><c>caf\xC3\xA9 &amp; th\xC3\xA9</c><g/></r>"},
        {CrLf, "<r x=\"1&lt;2\">\r\n<c>caf\xC3\xA9 &amp; th\xC3\xA9</c>\r\n<g/>\r\n</r>\r\n"},
        {{xfoCRLF, xfoInden}, "<r x=\"1&lt;2\">\r\n <c>caf\xC3\xA9 &amp; th\xC3\xA9</c>\r\n <g/>\r\n</r>\r\n"},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Text);
        EXPECT_EQ(R->SaveToString(Row.Options), Row.Text);
    }
    EXPECT_EQ(R->SaveToString(), R->SaveToString({}));
    // The JSON option writes JSON, as the stream writer does.
    TxmlPtr<TxmlItem> J(new TxmlItem(nullptr, "j"));
    J->SetText("v");
    EXPECT_EQ(J->SaveToString({xfoJSON}), Written(*J, {xfoJSON}));
    EXPECT_NE(J->SaveToString({xfoJSON}).find("\"j\":\"v\""), std::string::npos);
}

TEST(XmlWriter, EmptyTextsAndIndentation)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    auto* C = new TxmlItem(R.get(), "c");
    new TxmlItem(C, "g");
    auto* Blank = new TxmlItem(R.get(), "blank");
    Blank->AddText("  ");
    const TxmlFormatOptions Indented{xfoCRLF, xfoInden};
    EXPECT_EQ(Written(*R, Indented), "<r>\r\n <c>\r\n  <g/>\r\n </c>\r\n <blank></blank>\r\n</r>\r\n");
    EXPECT_EQ(Written(*R, CrLf), "<r>\r\n<c>\r\n<g/>\r\n</c>\r\n<blank></blank>\r\n</r>\r\n");
    EXPECT_EQ(Written(*R, {}), "<r><c><g/></c><blank></blank></r>");
}

TEST(XmlWriter, AutoBreaksLinesUnlessTheTextHasThem)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    new TxmlItem(R.get(), "c");
    EXPECT_EQ(Written(*R, TxmlFormatOptions{xfoAuto}), "<r>\r\n<c/>\r\n</r>\r\n");
    R->AddText("a\r\nb");
    // Its carriage return a reference, which reads back as one.
    EXPECT_EQ(Written(*R, TxmlFormatOptions{xfoAuto, xfoCRLF}), "<r><c/>a&#13;\nb</r>");
}

TEST(XmlWriter, TextNodeKindsInOrder)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    R->AddText("one");
    R->AddComment("note");
    R->AddCData("<raw> ] x");
    new TxmlItem(R.get(), "c");
    R->AddRawText("&keep;");
    EXPECT_EQ(Written(*R, {}), "<r>one<!--note--><![CDATA[<raw> ] x]]><c/>&keep;</r>");
}

TEST(XmlWriter, CharactersOutsideTheCodePageBecomeReferences)
{
    TxmlPtr<TxmlItem> A(new TxmlItem(nullptr, "a"));
    A->AddAttribute("t", "\xD0\xA2\xC3\xA9");  // Cyrillic Te, e acute
    A->AddCData("\xD0\xA2");
    // A section cannot hold the reference: the node is written as text.
    EXPECT_EQ(Written(*A, {}), "<a t=\"&#1058;\xE9\">&#1058;</a>");
    EXPECT_EQ(Written(*A, {}, &TEncoding::UTF8()), "<a t=\"\xD0\xA2\xC3\xA9\"><![CDATA[\xD0\xA2]]></a>");
}

TEST(XmlWriter, EscapesAsTheEncodersAtEveryPlaceInALongText)
{
    // Each byte class the writer stops at, and some it must not, before,
    // at and after the edges of the blocks it scans at once, and in texts
    // shorter than a block, which are read in overlapping words.
    // Controls other than tab, line feed and carriage return, U+FFFE and
    // U+FFFF can stand in no XML document: they become U+FFFD.
    const std::string_view Specials[] = {"&",
                                         "<",
                                         ">",
                                         "'",
                                         "\"",
                                         "\x01",
                                         "\x1F",
                                         "\x0B",
                                         "\t",
                                         "\n",
                                         "\r",
                                         "\x7F",
                                         " ",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xE2\x80\x98",
                                         "\xC3\xA9\xC3\xA9",
                                         "\xC3\xA9\xE2\x80\x98",
                                         "\xEF\xBF\xBE",
                                         "\xEF\xBF\xBF",
                                         "\xEF\xBF\xBD"};
    for (const std::string_view Special : Specials) {
        for (const std::size_t Before : {0, 1, 2, 3, 5, 7, 8, 12, 15, 16, 17, 31, 32}) {
            for (const std::size_t After : {0, 1, 2, 4, 6, 9, 20}) {
                if (Before + After == 0)
                    continue;
                const std::string Text = std::string(Before, 'a') + std::string(Special) + std::string(After, 'b');
                TxmlPtr<TxmlItem> E(new TxmlItem(nullptr, "e"));
                E->AddAttribute("a", Text);
                E->AddText(Text);
                SCOPED_TRACE(Text);
                EXPECT_EQ(Written(*E, {}, &TEncoding::UTF8()),
                          "<e a=\"" + XmlEncodeAttribute(ReplaceNonXmlChars(Text)) + "\">" +
                              XmlEncodeContent(ReplaceNonXmlChars(TrimView(Text))) + "</e>");
            }
        }
    }
}

TEST(XmlWriter, EachEncodingWritesTheSameCharacters)
{
    // Name, attribute and text with characters of one, two and three bytes,
    // those always referenced (U+2018, U+20AC) and one of the code page's
    // 0x80-0x9F row (U+2026), which ISO-8859-1 lacks.
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r\xC3\xA9"));
    R->AddAttribute("a", "\xCE\xB1<\xE2\x82\xAC\x01");
    R->AddText("x \xE2\x80\x98\xC3\xA9\xCE\xB1\xE2\x80\xA6&");
    const auto Wide = [](std::string_view Text, bool BigEndian) {
        return (BigEndian ? TEncoding::BigEndianUnicode() : TEncoding::Unicode()).GetBytes(Text);
    };
    const std::string Utf8 = "<r\xC3\xA9 a=\"\xCE\xB1&lt;&#8364;\xEF\xBF\xBD\">x "
                             "&#8216;\xC3\xA9\xCE\xB1\xE2\x80\xA6&amp;</r\xC3\xA9>";
    const struct
    {
        const TEncoding* Encoding;
        std::string Expected;
    } Cases[] = {
        {&TEncoding::UTF8(), Utf8},
        {&TEncoding::Default(), "<r\xE9 a=\"&#945;&lt;&#8364;&#65533;\">x &#8216;\xE9&#945;\x85&amp;</r\xE9>"},
        {&TEncoding::Latin1(), "<r\xE9 a=\"&#945;&lt;&#8364;&#65533;\">x &#8216;\xE9&#945;&#8230;&amp;</r\xE9>"},
        {&TEncoding::Unicode(), Wide(Utf8, false)},
        {&TEncoding::BigEndianUnicode(), Wide(Utf8, true)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Encoding->EncodingName());
        EXPECT_EQ(Written(*R, {}, C.Encoding), C.Expected);
    }
}

TEST(XmlWriter, MalformedTextIsReplacedNodeByNode)
{
    // A text ending inside a character, then raw text that would complete it:
    // each node is converted on its own, as two malformed pieces.
    TxmlPtr<TxmlItem> M(new TxmlItem(nullptr, "m"));
    M->AddText("a\xC3");
    M->AddRawText("\xA9"
                  "b");
    EXPECT_EQ(Written(*M, {}, &TEncoding::UTF8()), "<m>a\xEF\xBF\xBD\xEF\xBF\xBD" "b</m>");
    EXPECT_EQ(Written(*M, {}), "<m>a&#65533;?b</m>");
    // A node's indent and text are one piece.
    TMemoryStream Stream;
    M->TextItems(1)->WriteText(Stream, {}, "\xC3", &TEncoding::UTF8());
    EXPECT_EQ(std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size())), "\xC3\xA9" "b");
}

TEST(XmlWriter, LongOutputIsWholeInEveryEncoding)
{
    // More than the writer gathers before it passes bytes on, with references
    // and long texts across its blocks.
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    std::string Expected = "<r>";
    for (int I = 0; I < 300; ++I) {
        const std::string Text = std::string(static_cast<std::size_t>(I) * 7, 'x') + "<&>" + std::to_string(I);
        (new TxmlItem(R.get(), "c"))->AddText(Text);
        Expected += "<c>" + std::string(static_cast<std::size_t>(I) * 7, 'x') + "&lt;&amp;&gt;" + std::to_string(I) +
                    "</c>";
    }
    R->AddText(std::string(200000, 'y') + "\"");
    Expected += std::string(200000, 'y') + "&#34;</r>";
    EXPECT_EQ(Written(*R, {}, &TEncoding::UTF8()), Expected);
    EXPECT_EQ(Written(*R, {}), Expected);
    EXPECT_EQ(Written(*R, {}, &TEncoding::Unicode()), TEncoding::Unicode().GetBytes(Expected));
}

TEST(XmlWriter, WritesIntoAMemoryStreamWhereverItStands)
{
    // A memory stream written at its end takes the bytes in its own block,
    // in blocks that grow; one positioned inside its bytes is overwritten
    // there. Texts shorter than, across and longer than those blocks.
    for (const std::size_t Size : {std::size_t(10), std::size_t(4095), std::size_t(4097), std::size_t(40000),
                                   std::size_t(70000)}) {
        TxmlPtr<TxmlItem> C(new TxmlItem(nullptr, "c"));
        C->AddText(std::string(Size, 'x') + "&");
        const std::string Expected = "<c>" + std::string(Size, 'x') + "&amp;</c>";
        SCOPED_TRACE(Size);
        const auto Content = [](TMemoryStream& S) {
            return std::string(S.Memory(), static_cast<std::size_t>(S.Size()));
        };
        const auto At = [](TMemoryStream& S) { return static_cast<std::size_t>(S.Position()); };

        TMemoryStream Empty;
        XmlSaveToStream(*C, Empty, {}, {}, nullptr);
        EXPECT_EQ(Content(Empty), Expected);
        EXPECT_EQ(At(Empty), Expected.size());

        TMemoryStream After;
        After.WriteBuffer("head", 4);
        XmlSaveToStream(*C, After, {}, {}, nullptr);
        EXPECT_EQ(Content(After), "head" + Expected);
        EXPECT_EQ(At(After), 4 + Expected.size());

        TMemoryStream Inside;
        const std::string Old = "head" + std::string(100000, 'z');
        Inside.WriteBuffer(Old.data(), Old.size());
        Inside.SetPosition(4);
        XmlSaveToStream(*C, Inside, {}, {}, nullptr);
        EXPECT_EQ(Content(Inside), "head" + Expected + Old.substr(4 + Expected.size()));
        EXPECT_EQ(At(Inside), 4 + Expected.size());

        TStringStream Text;
        XmlSaveToStream(*C, Text, {}, {}, &TEncoding::Unicode());
        EXPECT_EQ(Content(Text), TEncoding::Unicode().GetBytes(Expected));
    }
}

TEST(XmlWriter, HtmlMode)
{
    const TxmlFormatOptions Html{xfoHtml};
    const struct
    {
        std::string_view Name, Att, Value, Html;
    } Cases[] = {
        {"br", "", "", "<br>"},
        {"input", "checked", "checked", "<input checked>"},
        {"a", "href", "a b.html", "<a href=\"a%20b.html\"/>"},
        {"p", "title", "1<2", "<p title=\"1<2\"/>"},
        // The quotation mark and "&" escaped: the value cannot end the
        // attribute nor read as a reference; "<" and ">" stay.
        {"p", "title", "say \"hi\" & bye", "<p title=\"say &quot;hi&quot; &amp; bye\"/>"},
        {"p", "title", "&amp;<b>\"", "<p title=\"&amp;amp;<b>&quot;\"/>"},
        {"td", "class", "\" onclick=\"x", "<td class=\"&quot; onclick=&quot;x\"/>"},
        {"a", "href", "a b?x=1&y=\"2\"", "<a href=\"a%20b?x=1&amp;y=%222%22\"/>"},
        {"input", "value", "Value", "<input value>"},
        {"html:br", "x", "1<2", "<html:br x=\"1&lt;2\"/>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TxmlPtr<TxmlItem> E(new TxmlItem(nullptr, C.Name));
        if (!C.Att.empty())
            E->AddAttribute(C.Att, C.Value);
        EXPECT_EQ(Written(*E, Html), C.Html);
    }
    TxmlPtr<TxmlItem> Script(new TxmlItem(nullptr, "SCRIPT"));
    Script->AddCData("if (a < b) f();");
    EXPECT_EQ(Written(*Script, Html), "<SCRIPT>if (a < b) f();</SCRIPT>");
}

TEST(XmlWriter, JsonLeafValues)
{
    const struct
    {
        std::string_view Text, Json;
    } Cases[] = {
        {"12", "\"r\":12"}, {"0", "\"r\":0"}, {"-7", "\"r\":-7"}, {"012", "\"r\":\"012\""},
        {"0012", "\"r\":\"0012\""}, {"a\"b", "\"r\":\"a\\\"b\""}, {"", "\"r\":\"\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
        R->SetText(C.Text);
        EXPECT_EQ(Written(*R, TxmlFormatOptions{xfoJSON}), C.Json);
    }
}

TEST(XmlWriter, JsonGroupsRepeatedNamesIntoArrays)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    R->AddAttribute("id", "7");
    new TxmlItem(R.get(), "c");
    R->Items(0)->SetText("1");
    new TxmlItem(R.get(), "d");
    R->Items(1)->SetText("3");
    new TxmlItem(R.get(), "C");
    R->Items(2)->SetText("2");
    EXPECT_EQ(Written(*R, TxmlFormatOptions{xfoJSON, xfoCRLF}),
              "\"r\":{\r\n\"id\":7\r\n,\r\n\"c\":[\r\n\"1\"\r\n,\r\n\"2\"\r\n]\r\n,\r\n\"d\":3\r\n}\r\n");
    EXPECT_FALSE(R->JsonArray());
}

TEST(XmlWriter, JsonArraysAndStructs)
{
    TxmlPtr<TxmlItem> R(new TxmlItem(nullptr, "r"));
    auto* List = new TxmlJsonArray(R.get(), "list");
    new TxmlItem(List, "v");
    List->Items(0)->SetText("1");
    new TxmlItem(List, "w");
    auto* S = new TxmlJsonStruct(R.get(), "s");
    new TxmlItem(S, "a");
    S->Items(0)->SetText("5");
    new TxmlItem(S, "b");
    S->Items(1)->SetText("x");
    new TxmlJsonArray(R.get(), "empty");
    EXPECT_EQ(Written(*R, TxmlFormatOptions{xfoJSON, xfoCRLF}),
              "\"r\":{\r\n"
              "\"list\":[\r\n\"1\"\r\n,\r\n\"w\"\r\n]\r\n,\r\n"
              "\"s\":{\r\n\"a\":5\r\n,\"b\":\"x\"\r\n}\r\n,\r\n"
              "\"empty\":[\r\n]\r\n"
              "}\r\n");
}

TEST(XmlWriter, DocumentPrologue)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    new TxmlItem(Doc.get(), "a");
    EXPECT_EQ(Written(*Doc), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<a/>\r\n");

    Doc->SetEncoding("utf-8");
    Doc->SetFormatOptions({});
    Doc->SetStyleSheet("s.css");
    Doc->SetDomain("a");
    Doc->SetDoctypeType(dtPublic);
    Doc->SetDoctypePublicID("-//X//EN");
    Doc->SetDTD("a.dtd");
    Doc->SetApplicationProgId("P.Q");
    EXPECT_EQ(Written(*Doc), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<?xml-stylesheet type=\"text/css\" href=\"s.css\" ?>"
                             "<!DOCTYPE a PUBLIC \"-//X//EN\" \"a.dtd\">\r\n"
                             "<?mso-application progid=\"P.Q\"?>\r\n"
                             "<a/>");

    Doc->SetFormatOptions(TxmlFormatOptions{xfoOmitXMLDeclaration});
    Doc->SetDoctypeType(dtSystem);
    Doc->SetApplicationProgId("");
    EXPECT_EQ(Written(*Doc), "<!DOCTYPE a SYSTEM \"a.dtd\">\r\n<a/>");

    Doc->SetisChunk(true);
    EXPECT_EQ(Written(*Doc), "<a/>");
}

TEST(XmlWriter, DocumentJsonAndHtml)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    new TxmlItem(Doc.get(), "a");
    new TxmlItem(Doc.get(), "b");
    Doc->Items(1)->SetText("x");
    Doc->SetFormatOptions(TxmlFormatOptions{xfoJSON, xfoCRLF});
    EXPECT_EQ(Written(*Doc), "{\r\n\"a\":\"\"\r\n,\"b\":\"x\"\r\n}\r\n");

    TxmlPtr<TxmlDocument> Page(new TxmlDocument(nullptr));
    new TxmlItem(new TxmlItem(Page.get(), "head"), "title");
    Page->SetEncoding("utf-8");
    Page->SetFormatOptions(TxmlFormatOptions{xfoHtml});
    EXPECT_EQ(Written(*Page), "<head><title/></head>"
                              "<META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n");

    // A cleared document (a load clears it first) has no media type of its
    // own: its META line names the default one.
    Page->Clear();
    new TxmlItem(Page.get(), "head");
    Page->SetEncoding("ISO-8859-1");
    EXPECT_EQ(Page->MediaType(), "");
    EXPECT_EQ(Written(*Page),
              "<head/><META http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">\r\n");
    Page->SetMediaType("application/xhtml+xml");
    EXPECT_EQ(Written(*Page), "<head/><META http-equiv=\"Content-Type\" "
                              "content=\"application/xhtml+xml; charset=ISO-8859-1\">\r\n");
}

// An HTML page says its content type and charset as the first thing in its
// head, wherever the head stands (once); script and style take their text
// unescaped; what a narrow encoding lacks is a reference, in attributes and
// raw text too.
TEST(XmlWriter, HtmlPageTakesItsContentTypeInItsHead)
{
    TxmlPtr<TxmlDocument> Page(new TxmlDocument(nullptr));
    auto* Html = new TxmlItem(Page.get(), "html");
    auto* Head = new TxmlItem(Html, "head");
    (new TxmlItem(Head, "title"))->SetText("T");
    (new TxmlItem(Head, "script"))->SetText("if (a < b && c > \"d\") {}");
    (new TxmlItem(Head, "Style"))->SetText("p > a { content: '&' }");
    auto* P = new TxmlItem(new TxmlItem(Html, "body"), "p");
    P->AddAttribute("title", "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");
    P->SetText("\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD <");
    P->AddRawText("<b>\xE4\xB8\xAD</b>");
    new TxmlItem(Html, "head"); // a second head: nothing more
    Page->SetFormatOptions(TxmlFormatOptions{xfoHtml, xfoCRLF});
    const auto Expected = [](std::string_view Charset, std::string_view Title, std::string_view Text,
                             std::string_view Raw) {
        return "<html>\r\n<head>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=" +
               std::string(Charset) +
               "\">\r\n<title>T</title>\r\n<script>if (a < b && c > \"d\") {}</script>\r\n"
               "<Style>p > a { content: '&' }</Style>\r\n</head>\r\n<body>\r\n<p title=\"" +
               std::string(Title) + "\">" + std::string(Text) + " &lt;" + std::string(Raw) +
               "</p>\r\n</body>\r\n<head/>\r\n</html>\r\n";
    };
    Page->SetEncoding("utf-8");
    EXPECT_EQ(Written(*Page, &TEncoding::UTF8()), Expected("utf-8", "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD",
                                                           "\xC3\xA9&#8364;\xE4\xB8\xAD", "<b>\xE4\xB8\xAD</b>"));
    Page->SetEncoding("ISO-8859-1");
    EXPECT_EQ(Written(*Page, &EncodingFromName("ISO-8859-1")),
              Expected("ISO-8859-1", "\xE9&#8364;&#20013;", "\xE9&#8364;&#20013;", "<b>&#20013;</b>"));
    // An empty head takes the line as its content.
    TxmlPtr<TxmlDocument> Bare(new TxmlDocument(nullptr));
    new TxmlItem(new TxmlItem(Bare.get(), "html"), "head");
    Bare->SetEncoding("utf-8");
    Bare->SetFormatOptions(TxmlFormatOptions{xfoHtml});
    EXPECT_EQ(Written(*Bare), "<html><head><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                              "</head></html>");
}

TEST(XmlWriter, Utf16LittleEndianMark)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    new TxmlItem(Doc.get(), "a");
    Doc->SetEncoding("utf-16");
    Doc->SetFormatOptions({});
    const std::string Body = TEncoding::Unicode().GetBytes("<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<a/>");
    EXPECT_EQ(Written(*Doc, &TEncoding::Unicode()), "\xFF\xFE" + Body);
    EXPECT_EQ(Written(*Doc, &TEncoding::Unicode(), /*NoPreamble=*/true), Body);
    EXPECT_EQ(Written(*Doc, &TEncoding::UTF8()).substr(0, 5), "<?xml");
}

TEST(XmlWriter, WritingClearsDirtyAndTellsTheElements)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* A = new TxmlItem(Doc.get(), "a");
    A->SetText("x");
    Doc->SetDirty(true);
    Written(*Doc);
    EXPECT_FALSE(Doc->Dirty());
}

// Logs its ItemSaved; a class of its own without class information of its
// own, as a program may declare one.
class TSaveLogged : public TxmlItem
{
public:
    TSaveLogged(TComponent* AOwner, std::string_view Name, std::vector<std::string>& Log)
        : TxmlItem(AOwner, Name), FLog(Log)
    {
    }
    void ItemSaved() override
    {
        FLog.push_back(ItemName());
        TxmlItem::ItemSaved();
    }

private:
    std::vector<std::string>& FLog;
};

TEST(XmlWriter, EveryWriteTellsTheElementsThatListenChildrenFirst)
{
    std::vector<std::string> Log;
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Plain = new TxmlItem(Root, "plain");
    auto* Outer = new TSaveLogged(Plain, "outer", Log);
    new TSaveLogged(Outer, "inner", Log);
    new TxmlItem(Root, "after");
    // The first write finds dirty elements, the second none.
    for (int Write = 0; Write < 2; ++Write) {
        Log.clear();
        Written(*Doc);
        EXPECT_EQ(Log, (std::vector<std::string>{"inner", "outer"})) << Write;
        EXPECT_FALSE(Root->Dirty());
    }
}

// Dirties an element as the written bytes arrive, after the writer saw it.
class TDirtyingStream : public TMemoryStream
{
public:
    explicit TDirtyingStream(TxmlItem* Target) : FTarget(Target) {}
    std::size_t Write(const void* Buffer, std::size_t Count) override
    {
        FTarget->SetDirty(true);
        return TMemoryStream::Write(Buffer, Count);
    }

private:
    TxmlItem* FTarget;
};

TEST(XmlWriter, AnElementDirtiedDuringTheWriteIsCleanAfterIt)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Leaf = new TxmlItem(new TxmlItem(Root, "mid"), "leaf");
    Written(*Doc);
    ASSERT_FALSE(Leaf->Dirty());
    TDirtyingStream Stream(Leaf);
    Doc->WriteDocument(Stream, nullptr, /*NoPreamble=*/false);
    EXPECT_FALSE(Leaf->Dirty());
    EXPECT_FALSE(Root->Dirty());
    EXPECT_FALSE(Doc->Dirty());
}

// The options of documents that other tools read (XSLT results): an element
// holding a text writes its content as it stands, down to its descendants,
// while element-only content keeps its layout; without them mixed content
// takes the line ends of the stored form.
TEST(XmlWriter, MixedContentAsWrittenForOtherReaders)
{
    TxmlPtr<TxmlItem> Top(new TxmlItem(nullptr, "top"));
    auto* R = new TxmlItem(Top.get(), "r");
    R->AddRawText("a ");
    (new TxmlItem(R, "b"))->AddRawText("x");
    R->AddRawText("\nc");
    new TxmlItem(new TxmlItem(R, "e"), "f");
    auto* G = new TxmlItem(Top.get(), "g");
    G->AddComment("n");
    new TxmlItem(G, "h");
    EXPECT_EQ(Written(*Top, {xfoCRLF, xfoInden, xfoMixedAsWritten}),
              "<top>\r\n <r>a <b>x</b>\nc<e><f/></e></r>\r\n <g>\r\n<!--n-->  <h/>\r\n </g>\r\n</top>\r\n");
    EXPECT_EQ(Written(*Top, {xfoMixedAsWritten}), "<top><r>a <b>x</b>\nc<e><f/></e></r><g><!--n--><h/></g></top>");
    EXPECT_EQ(Written(*R, CrLf), "<r>\r\na <b>x</b>\r\n\nc<e>\r\n<f/>\r\n</e>\r\n</r>\r\n");
}

// With xfoCharRefs an 8-bit document takes references for what it lacks in
// raw texts and comments as well, where the stored form goes to UTF-8; a
// name that it lacks is refused.
TEST(XmlWriter, CharacterReferencesForOtherReaders)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* R = new TxmlItem(Doc.get(), "r");
    R->AddRawText("a&amp;\xE4\xB8\xAD\xC3\xA9");
    R->AddComment("c\xE4\xB8\xAD");
    Doc->SetEncoding("ISO-8859-1");
    Doc->SetFormatOptions({xfoCharRefs});
    const TEncoding* Latin1 = &EncodingFromName("ISO-8859-1");
    EXPECT_EQ(Written(*Doc, Latin1),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r>a&amp;&#20013;\xE9<!--c&#20013;--></r>");
    Doc->SetFormatOptions({});
    EXPECT_EQ(Written(*Doc, Latin1),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>a&amp;\xE4\xB8\xAD\xC3\xA9<!--c\xE4\xB8\xAD--></r>");
    Doc->SetFormatOptions({xfoCharRefs});
    new TxmlItem(R, "n\xE4\xB8\xAD");
    std::string Message;
    try {
        Written(*Doc, Latin1);
    } catch (const Exception& E) {
        Message = E.Message();
    }
    EXPECT_EQ(Message, "Le nom n\xE4\xB8\xAD ne peut pas s'\xC3\xA9"
                       "crire dans l'encodage du document.");
    EXPECT_NE(Written(*Doc, &TEncoding::UTF8()).find("<n\xE4\xB8\xAD/>"), std::string::npos);
}

// The content type goes into the page's own head, not into a head that an
// embedded vocabulary holds further down.
TEST(XmlWriter, HtmlContentTypeSkipsHeadsBelowThePage)
{
    TxmlPtr<TxmlDocument> Page(new TxmlDocument(nullptr));
    auto* Html = new TxmlItem(Page.get(), "html");
    new TxmlItem(new TxmlItem(new TxmlItem(Html, "body"), "svg"), "head");
    new TxmlItem(Html, "head");
    Page->SetEncoding("utf-8");
    Page->SetFormatOptions(TxmlFormatOptions{xfoHtml});
    EXPECT_EQ(Written(*Page), "<html><body><svg><head/></svg></body><head><META http-equiv=\"Content-Type\" "
                              "content=\"text/html; charset=utf-8\"></head></html>");
}

} // namespace
