/*
 * Exercises the leaves of an XML element: how an attribute's name is classified and resolved, how
 * text nodes are counted and joined, and what each text class writes. The tests build a
 * free-standing element held by a TxmlPtr and hang the leaves on it, so the element's release ends
 * the test. Output checks mostly go through Written, which writes one leaf to a string stream; one
 * test saves the whole element to show that a derived text class is written in its place among its
 * siblings.
 */
#include "xmlleaf.h"

#include "xmlitem.h"
#include "xmlwriter.h"

#include "encoding.h"
#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlAttribute, ClassifiesNamespaceDeclarations)
{
    // Matching ignores case. A non-declaration answers the literal "<Not a NameSpace>", since an
    // empty prefix already stands for a plain "xmlns".
    const struct {
        std::string_view Name;
        TxmlNameSpaceIdType Type;
        std::string_view Prefix;
    } Cases[] = {
        {"xmlns", nsidDefault, ""},
        {"XmlNS", nsidDefault, ""},
        {"xmlns:a", nsidName, "a"},
        {"XMLNS:soap", nsidName, "soap"},
        {"xmlns:", nsidName, ""},
        {"xmlnsX", nsidName, ""},
        {"targetNamespace", nsidTargetNameSpace, "tns"},
        {"TARGETNAMESPACE", nsidTargetNameSpace, "tns"},
        {"xmln", nsidNone, "<Not a NameSpace>"},
        {"id", nsidNone, "<Not a NameSpace>"},
    };
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TxmlAttribute* Att = Item->AddAttribute(C.Name, "urn:x");
        EXPECT_EQ(Att->NameSpaceIdType(), C.Type);
        EXPECT_EQ(Att->isNameSpace(), C.Type != nsidNone);
        EXPECT_EQ(Att->AsNameSpaceID(), C.Prefix);
    }
}

TEST(XmlAttribute, NameWithValueSetsBothAndANameAloneKeepsTheValue)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    auto* Att = new TxmlAttribute(Item.get());
    // The first "=" splits name from value, so later ones stay in the value: "a=1=2" gives "a" and
    // "1=2".
    Att->SetQName("a=1=2");
    EXPECT_EQ(Att->AttributeName(), "a");
    EXPECT_EQ(Att->Value(), "1=2");
    Att->SetQName("xmlns:p");
    EXPECT_EQ(Att->Value(), "1=2");
    EXPECT_EQ(Att->NameSpaceIdType(), nsidName);
    Att->SetQName("plain");
    EXPECT_EQ(Att->NameSpaceIdType(), nsidNone);  // reclassified on rename
}

TEST(XmlAttribute, ExtendedNameAndJsonValue)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    Item->AddAttribute("xmlns:p", "urn:p");
    // The prefix is resolved through the xmlns:p declaration on the same element. With no
    // declaration for q, the name below stays as written.
    EXPECT_EQ(Item->AddAttribute("p:a", "12")->GetExtendedName(), "urn:p/a");
    EXPECT_EQ(Item->AddAttribute("q:a", "x")->GetExtendedName(), "q:a");
    EXPECT_EQ(Item->AddAttribute("b", "y")->GetExtendedName(), "b");
    EXPECT_EQ(Item->getAttByName("p:a")->JsonValue(), "12");
    EXPECT_EQ(Item->getAttByName("b")->JsonValue(), "\"y\"");
}

TEST(XmlText, WhiteSpaceLinesAndTheTextList)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    EXPECT_EQ(Item->TextLineCount(), 0);
    TxmlText* Blank = Item->AddText(" \r\n\t\n");
    EXPECT_TRUE(Blank->isWhiteSpace());
    EXPECT_TRUE(Blank->hasCRLF());
    // Two line breaks, "\r\n" counting as one; the list below also counts the piece after its last
    // break, hence three.
    EXPECT_EQ(Blank->LineCount(), 2);
    Item->AddComment("c\n");
    Item->AddText("a");
    // The comment is left out of the joined text, though it still takes index 1 in TextItems,
    // which puts "a" at 2.
    EXPECT_EQ(Item->TextList().Text(), " \r\n\t\na");
    EXPECT_EQ(Item->TextList().LineCount(), 3);
    EXPECT_FALSE(Item->TextItems(2)->isWhiteSpace());
    Item->ClearText();
    EXPECT_EQ(Item->TextList().LineCount(), 1);
    EXPECT_EQ(Item->TextLineCount(), 1);  // it had text once
}

// Every result starts with the two-blank indent passed here. A null encoding selects the eight-bit
// output; the tests expect pure ASCII from it, so decoding that as UTF-8 changes nothing.
std::string Written(const TxmlText& Text, TxmlFormatOptions Options, const TEncoding* Encoding = nullptr)
{
    TStringStream Stream;
    Text.WriteText(Stream, Options, "  ", Encoding);
    return DecodeText(Stream.DataString(), Encoding ? Encoding : &TEncoding::UTF8());
}

// A text class of its own, writing itself its own way.
class TMarkedText : public TxmlText
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlText::TxmlText;
    void WriteText(TStream& Stream, TxmlFormatOptions Options, std::string_view, const TEncoding* Encoding) const override
    {
        StreamWriteText(Stream, "[" + Text() + "]", Options, Encoding);
    }
};

// constinit makes the record ready before any dynamic initialisation runs, so its use cannot
// depend on start-up order.
constinit const TClassInfo TMarkedText::ClassInfo = MakeClassInfo<TMarkedText>("TMarkedText", &TxmlText::ClassInfo);

TEST(XmlText, AClassOfItsOwnWritesItselfInsideTheElement)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    Item->AddText("a");
    new TMarkedText(Item.get(), "b");
    Item->AddText("c");
    TMemoryStream Stream;
    XmlSaveToStream(*Item, Stream, {}, {}, &TEncoding::UTF8());
    EXPECT_EQ(std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size())), "<e>a[b]c</e>");
}

TEST(XmlText, EachTextClassWritesItsWay)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    const TEncoding* Utf8 = &TEncoding::UTF8();
    // Plain text loses its own outer blanks, so both leading blanks are the indent; raw text keeps
    // its blank and shows three.
    EXPECT_EQ(Written(*Item->AddText(" a<b\r\n"), {xfoCRLF}, Utf8), "  a&lt;b\r\n");
    EXPECT_EQ(Written(*Item->AddText(" a<b\r\n"), {}, Utf8), "  a&lt;b");
    EXPECT_EQ(Written(*Item->AddRawText(" <b/> "), {}, Utf8), "   <b/> ");
    EXPECT_EQ(Written(*Item->AddCData("a<&b"), {}, Utf8), "  <![CDATA[a<&b]]>");
    EXPECT_EQ(Written(*Item->AddCData("a<&b"), {xfoHtmlSCElt}, Utf8), "  a<&b");
    EXPECT_EQ(Written(*Item->AddComment(" note "), {}, Utf8), "  <!-- note -->");
}

TEST(XmlText, CDataHoldingTheSectionEndIsSplit)
{
    // The cut falls between "]]" and ">", so neither section holds a full end mark: "a]]>b"
    // becomes "a]]" and ">b".
    const struct {
        std::string_view Text, Output;
    } Cases[] = {
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"]]]>>", "<![CDATA[]]]]]><![CDATA[>>]]>"},
        {"a]]b>", "<![CDATA[a]]b>]]>"},
    };
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string Out = Written(*Item->AddCData(C.Text), {}, &TEncoding::UTF8()).substr(2);
        EXPECT_EQ(Out, C.Output);
        // Reading back: the contents of the sections, joined, give the text.
        std::string Read;
        // 9 is the length of the section opening and 3 that of its end; P always resumes after a
        // whole section.
        for (std::size_t P = 0; (P = Out.find("<![CDATA[", P)) != std::string::npos;) {
            P += 9;
            const std::size_t End = Out.find("]]>", P);
            Read += Out.substr(P, End - P);
            P = End + 3;
        }
        EXPECT_EQ(Read, C.Text);
    }
}

TEST(XmlText, CommentEndsOnlyAtItsEnd)
{
    // A blank follows each dash that precedes another dash or ends the text: "---" becomes "- - -
    // ".
    const struct {
        std::string_view Text, Output;
    } Cases[] = {
        {"a-->b", "<!--a- ->b-->"},
        {"a--b", "<!--a- -b-->"},
        {"ends-", "<!--ends- -->"},
        {"---", "<!--- - - -->"},
        {"a - b", "<!--a - b-->"},
    };
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string Out = Written(*Item->AddComment(C.Text), {}, &TEncoding::UTF8()).substr(2);
        EXPECT_EQ(Out, C.Output);
        // Drops the four characters of the opening and the three of the end.
        const std::string Body = Out.substr(4, Out.size() - 7);
        EXPECT_EQ(Body.find("--"), std::string::npos);
        EXPECT_NE(Body.back(), '-');
    }
}

TEST(XmlText, EightBitOutputKeepsCharactersTheCodePageLacks)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    const std::string Te = "\xD0\xA2";  // U+0422, not in Windows-1252
    EXPECT_EQ(Written(*Item->AddText("x" + Te), {}), "  x&#1058;");
    // A section cannot hold a reference: such a CDATA node is written as
    // escaped text, its blanks at either end as references.
    EXPECT_EQ(Written(*Item->AddCData("x" + Te), {}), "  x&#1058;");
    // Written bare, the outer blank and line break would be trimmed as in plain text, so they
    // become 32 and 10.
    EXPECT_EQ(Written(*Item->AddCData(" <" + Te + ">\n"), {}), "  &#32;&lt;&#1058;&gt;&#10;");
}

TEST(XmlTextList, IndexOutOfRangeRaises)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    try {
        Item->TextItems(0);
        // FAIL returns from the test without throwing, so the handler below sees only what
        // TextItems raised.
        FAIL() << "no exception";
    }
    catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EListError");
        EXPECT_EQ(E.Message(), "List index out of bounds (0)");
    }
}

} // namespace
