#include "xslt.h"
#include "xsltext.h"
#include "xsltproducer.h"

#include "peer.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmlescape.h"

#include "encoding.h"
#include "nodearena.h"
#include "stackguard.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view XslOpen =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
constexpr std::string_view XslClose = "</xsl:stylesheet>";

std::string Sheet(std::string_view Body)
{
    return std::string(XslOpen) + std::string(Body) + std::string(XslClose);
}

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

std::string Body(TxmlDocument& Doc)
{
    std::string S = SaveToString(Doc, TxmlFormatOptions{xfoOmitXMLDeclaration});
    while (!S.empty() && (S.back() == '\n' || S.back() == '\r'))
        S.pop_back();
    return S;
}

std::string TransformToXml(TxslTransformer& T, std::string_view Source)
{
    auto Src = Parse(Source);
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    T.Transform(Src.get(), Target.get());
    return Body(*Target);
}

std::string TransformToText(TxslTransformer& T, std::string_view Source)
{
    auto Src = Parse(Source);
    TMemoryStream Out;
    T.Transform(Src.get(), Out);
    return std::string(Out.Memory(), static_cast<std::size_t>(Out.Size()));
}

std::string MessageOf(const std::function<void()>& Action)
{
    try {
        Action();
    }
    catch (const Exception& E) {
        return E.Message();
    }
    return {};
}

class TTraceLog : public TObject
{
public:
    void Traced(TObject*, const std::string& iMsg) { Lines.push_back(iMsg); }
    std::vector<std::string> Lines;
};

TEST(XsltLoad, FactoryBuiltInsAndReload)
{
    auto T = LoadSheet("<x:stylesheet version=\"1.0\" xmlns:x=\"http://www.w3.org/1999/XSL/Transform\">"
                       "<x:template match=\"/\"><x:apply-templates/><xsl:template/></x:template>"
                       "<x:output method=\"xml\"/></x:stylesheet>");
    TxslTransform* Root = T->Root();
    ASSERT_NE(Root, nullptr);
    auto* First = dynamic_cast<TxslTemplate*>(Root->Items(0));
    ASSERT_NE(First, nullptr);
    EXPECT_NE(dynamic_cast<TxslApplyTemplates*>(First->Items(0)), nullptr);
    EXPECT_EQ(First->Items(1)->ClassType(), &TxmlItem::ClassInfo);  // another prefix: a plain element
    EXPECT_NE(T->Output(), nullptr);
    // The six built-in rules follow, not saved with the stylesheet.
    ASSERT_EQ(Root->Count(), 8);
    const TxslTemplateType Kinds[] = {xtBuildInRoot, xtBuildInAnyElement, xtBuildInAnyText, xtBuildInAnyAttribute,
                                      xtBuildInAnyProcessingInstruction, xtBuildInAnyComment};
    for (int I = 0; I < 6; ++I) {
        auto* B = dynamic_cast<TxslTemplate*>(Root->Items(2 + I));
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->TemplateType(), Kinds[I]);
        EXPECT_TRUE(B->doNotSave());
    }
    std::string Saved = SaveToString(*T);
    EXPECT_EQ(Saved.find("text()"), std::string::npos);
    EXPECT_NE(Saved.find("x:apply-templates"), std::string::npos);

    LoadfromString(*T, Sheet("<xsl:template match=\"a\"/>"));
    ASSERT_NE(T->Root(), nullptr);
    EXPECT_EQ(T->Root()->Count(), 7);
    EXPECT_EQ(T->Output(), nullptr);

    // Without prefix the tags are ":name".
    auto Plain = LoadSheet("<stylesheet><template match=\"/\"/></stylesheet>");
    EXPECT_EQ(Plain->Root()->Items(0)->ClassType(), &TxmlItem::ClassInfo);
}

TEST(XsltTemplates, ChoiceTable)
{
    TTempFolder Folder;
    Folder.Write("imported.xsl", Sheet("<xsl:template match=\"b\" priority=\"10\" name=\"imported\"/>"
                                       "<xsl:template match=\"c\" name=\"imported-c\"/>"));
    auto T = LoadSheet(Sheet("<xsl:import href=\"" + Folder.File("imported.xsl") + "\"/>"
                             "<xsl:template match=\"a\" name=\"first\"/>"
                             "<xsl:template match=\"a\" name=\"second\"/>"
                             "<xsl:template match=\"a\" name=\"third\" priority=\"0.5\"/>"
                             "<xsl:template match=\"a\" name=\"fourth\" priority=\"0.5\"/>"
                             "<xsl:template match=\"b\" priority=\"-10\" name=\"regular\"/>"
                             "<xsl:template match=\"a\" mode=\"m\" name=\"moded\"/>"
                             "<xsl:template match=\"d\" priority=\"high\" name=\"bad1\"/>"
                             "<xsl:template match=\"d\" name=\"bad2\"/>"));
    auto Src = Parse("<r><a/><b/><c/><e at=\"1\">text<!--note--></e><d/></r>");
    TxmlItem* R = Src->DocumentElement();
    IxNode* E = R->Items(3);
    const struct { IxNode* Node; std::string_view Mode; std::string_view Name; TxslTemplateType Kind; } Rows[] = {
        {R->Items(0), "", "third", xtRegular},     // the later one only with a greater priority
        {R->Items(0), "m", "moded", xtRegular},
        {R->Items(1), "", "regular", xtRegular},   // any regular template over an imported one
        {R->Items(2), "", "imported-c", xtImported},
        {E, "", "", xtBuildInAnyElement},
        {Src.get(), "", "", xtBuildInRoot},
        {E->getxNodeItem(0), "", "", xtBuildInAnyAttribute},
        {E->getxNodeItem(1), "", "", xtBuildInAnyText},
        {E->getxNodeItem(2), "", "", xtBuildInAnyComment},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(std::string(Row.Name) + " " + std::string(Row.Mode));
        TxslTemplate* Chosen = T->ChooseTemplate(Row.Node, Row.Mode);
        ASSERT_NE(Chosen, nullptr);
        EXPECT_EQ(Chosen->Name(), Row.Name);
        EXPECT_EQ(Chosen->TemplateType(), Row.Kind);
    }
    EXPECT_EQ(T->ChooseTemplate(R->Items(2), "")->Precedence(), 1);
    // The built-in rules have no mode, so none applies in another mode.
    EXPECT_EQ(T->ChooseTemplate(R->Items(1), "m"), nullptr);
    EXPECT_THROW(T->ChooseTemplate(R->Items(4), ""), EConvertError);
}

TEST(XsltTemplates, MatchPatternTable)
{
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"/>"));
    auto Src = Parse("<book><chapter n=\"1\"><title>t</title><list><item>1</item><item>2</item></list></chapter>"
                     "<appendix><title>x</title></appendix><a/><b/><!--c--></book>");
    TxmlItem* Book = Src->DocumentElement();
    TxmlItem* Chapter = Book->Items(0);
    IxNode* Attr = Chapter->getxNodeItem(0);
    IxNode* Title = Chapter->Items(0);
    IxNode* Text = Chapter->Items(0)->getxNodeItem(0);
    IxNode* Item1 = Chapter->Items(1)->Items(0);
    IxNode* Item2 = Chapter->Items(1)->Items(1);
    IxNode* Comment = Book->getxNodeItem(Book->NodeCount() - 1);
    const struct { IxNode* Node; std::string_view Pattern; bool Match; } Rows[] = {
        {Src.get(), "/", true},
        {Book, "/", false},
        {Book, "*", true},
        {Attr, "*", false},
        {Attr, "@*", true},
        {Attr, "@n", true},
        {Attr, "@m", false},
        {Book->Items(2), "a|b", true},
        {Book->Items(3), "a | b", true},
        {Book->Items(3), "a", false},
        {Title, "Node ( )", true},
        {Attr, "node()", false},
        {Text, "text()", true},
        {Comment, "comment()", true},
        {Comment, "text()", false},
        {Title, "processing-instruction()", false},
        {Chapter, "chapter[@n = 1]", true},
        {Chapter, "chapter[@n = 2]", false},
        {Title, "chapter/title", true},       // several steps: tried from further ancestors
        {Book->Items(1)->Items(0), "chapter/title", false},
        {Title, "book//title", true},
        {Item1, "list/item[1]", true},
        {Item2, "list/item[1]", false},
        {Item2, "chapter/list/item", true},
        {Attr, "chapter/@n", true},
        {Title, "", false},
    };
    for (const auto& Row : Rows) {
        SCOPED_TRACE(std::string(Row.Pattern) + " on " + TxslTransformer::NodeDescription(Row.Node));
        EXPECT_EQ(T->MatchPattern(Row.Node, Row.Pattern), Row.Match);
    }
}

class TIncludeHost : public TObject
{
public:
    void Include(TObject*, TxmlDocument* Doc, const std::string& Href, bool& Done)
    {
        Asked.push_back(Href);
        if (Href != "supplied.xsl")
            return;
        LoadfromString(*Doc, Sheet("<xsl:template match=\"s\" name=\"supplied\"/>"));
        Done = true;
    }
    std::vector<std::string> Asked;
};

TEST(XsltTemplates, IncludesAndImports)
{
    TTempFolder Folder;
    Folder.Write("deep.xsl", Sheet("<xsl:template match=\"deep\" name=\"deep\"/>"));
    Folder.Write("inc.xsl", Sheet("<xsl:import href=\"deep.xsl\"/><xsl:strip-space elements=\"p q\"/>"
                                  "<xsl:template match=\"i\" name=\"included\"/>"));
    Folder.Write("imp.xsl", Sheet("<xsl:import href=\"deep.xsl\"/><xsl:preserve-space elements=\"q\"/>"
                                  "<xsl:template match=\"m\" name=\"imported\"/>"));
    std::string Main = Folder.Write("main.xsl", Sheet("<xsl:include href=\"inc.xsl\"/><xsl:import href=\"./imp.xsl\"/>"
                                                       "<xsl:include href=\"http://example.invalid/x/inc.xsl\"/>"
                                                       "<xsl:include href=\"supplied.xsl\"/>"
                                                       "<xsl:template match=\"/\" name=\"own\"/>"));
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    TIncludeHost Host;
    T->OnInclude = TxslIncludeEvent(&Host, &TIncludeHost::Include);
    LoadfromFile(*T, Main, false);
    EXPECT_EQ(Host.Asked, (std::vector<std::string>{"inc.xsl", "./imp.xsl", "http://example.invalid/x/inc.xsl",
                                                     "supplied.xsl"}));
    auto Find = [&](std::string_view Name) { return T->FindNamedTemplate(Name); };
    ASSERT_NE(Find("included"), nullptr);
    EXPECT_EQ(Find("included")->TemplateType(), xtRegular);
    EXPECT_EQ(Find("included")->Precedence(), 0);
    EXPECT_TRUE(Find("included")->doNotSave());
    // What an included file imported is regular too; an import gets one more.
    EXPECT_EQ(Find("deep")->TemplateType(), xtRegular);
    ASSERT_NE(Find("imported"), nullptr);
    EXPECT_EQ(Find("imported")->TemplateType(), xtImported);
    EXPECT_EQ(Find("imported")->Precedence(), 1);
    ASSERT_NE(Find("supplied"), nullptr);
    // Strip and preserve lists merged: p stripped, q preserved.
    auto Src = Parse("<r><p/><q/></r>");
    EXPECT_TRUE(T->IsStripped(Src->DocumentElement()->Items(0)));
    EXPECT_FALSE(T->IsStripped(Src->DocumentElement()->Items(1)));
    std::string Saved = SaveToString(*T);
    EXPECT_EQ(Saved.find("included"), std::string::npos);

    // A remote href is never fetched: without a local file of that name it fails.
    std::string Message = MessageOf([] { LoadSheet(Sheet("<xsl:include href=\"http://example.invalid/none-such.xsl\"/>")); });
    EXPECT_NE(Message.find("none-such.xsl"), std::string::npos) << Message;
}

// Each included file that fails puts its name on a line of its own, above
// the error of the innermost one.
TEST(XsltTemplates, NestedIncludeErrorsOnLinesOfTheirOwn)
{
    TTempFolder Folder;
    const std::string Main = Folder.Write("main.xsl", Sheet("<xsl:include href=\"mid.xsl\"/>"));
    const std::string Mid = Folder.Write("mid.xsl", Sheet("<xsl:import href=\"leaf.xsl\"/>"));
    const std::string Leaf = Folder.Write("leaf.xsl", std::string(XslOpen) + "<xsl:template match=\"/\"><a x=\"1\"");
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    const std::string Message = MessageOf([&] { LoadfromFile(*T, Main, false); });
    std::vector<std::string> Lines;
    for (std::size_t Start = 0;;) {
        const std::size_t End = Message.find("\r\n", Start);
        Lines.push_back(Message.substr(Start, End - Start));
        if (End == std::string::npos)
            break;
        Start = End + 2;
    }
    ASSERT_EQ(Lines.size(), 4u) << Message;
    EXPECT_EQ(Lines[0], "le fichier " + Main + " ne contient pas un xml valide");
    EXPECT_EQ(Lines[1], "le fichier " + Mid + " ne contient pas un xml valide");
    EXPECT_EQ(Lines[2], "le fichier " + Leaf + " ne contient pas un xml valide");
    EXPECT_NE(Lines[3].find("XML Parser Error"), std::string::npos) << Lines[3];
    EXPECT_EQ(Lines[3].find('\r'), std::string::npos) << Lines[3];
    // Loaded from a text, the first line is the included file's.
    const std::string FromText = MessageOf([&] { LoadSheet(Sheet("<xsl:include href=\"" + Mid + "\"/>")); });
    EXPECT_TRUE(FromText.starts_with("le fichier " + Mid + " ne contient pas un xml valide\r\nle fichier " + Leaf))
        << FromText;
}

TEST(XsltTemplates, CircularIncludesFail)
{
    TTempFolder Folder;
    std::string Self = Folder.Write("self.xsl", Sheet("<xsl:include href=\"self.xsl\"/>"));
    std::string A = Folder.Write("a.xsl", Sheet("<xsl:import href=\"b.xsl\"/>"));
    std::string B = Folder.Write("b.xsl", Sheet("<xsl:import href=\"a.xsl\"/>"));
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    std::string Message = MessageOf([&] { LoadfromFile(*T, Self, false); });
    EXPECT_NE(Message.find("xsl:include circulaire de " + Self), std::string::npos) << Message;
    Message = MessageOf([&] { LoadfromFile(*T, A, false); });
    EXPECT_NE(Message.find("xsl:import circulaire de " + A), std::string::npos) << Message;
    // The transformer loads again afterwards.
    LoadfromString(*T, Sheet("<xsl:template match=\"/\"><ok/></xsl:template>"));
    EXPECT_EQ(TransformToXml(*T, "<r/>"), "<ok/>");
}

// Includes, imports and document() by "./" and "../" resolve against the
// folder of the referring stylesheet, whether it was loaded by a relative
// or an absolute name.
TEST(XsltTemplates, RelativeReferences)
{
    TTempFolder Folder;
    fs::create_directories(Folder.File("cases"));
    fs::create_directories(Folder.File("files"));
    Folder.Write("cases/main.xsl",
                 Sheet("<xsl:include href=\"./inc.xsl\"/><xsl:import href=\"../files/imp.xsl\"/>"
                       "<xsl:template match=\"/\"><out><xsl:call-template name=\"inc\"/><xsl:call-template "
                       "name=\"imp\"/><xsl:call-template name=\"deep\"/><xsl:value-of select=\"document('../files/"
                       "data.xml')/d\"/><xsl:value-of select=\"document('./local.xml')/l\"/></out></xsl:template>"));
    Folder.Write("cases/inc.xsl", Sheet("<xsl:template name=\"inc\">i</xsl:template>"));
    Folder.Write("cases/local.xml", "<l>L</l>");
    Folder.Write("files/imp.xsl", Sheet("<xsl:include href=\"./deep.xsl\"/><xsl:template name=\"imp\">m</xsl:template>"));
    Folder.Write("files/deep.xsl", Sheet("<xsl:template name=\"deep\">p</xsl:template>"));
    Folder.Write("files/data.xml", "<d>D</d>");

    struct TWorkingFolder
    {
        explicit TWorkingFolder(const fs::path& To) : Saved(fs::current_path()) { fs::current_path(To); }
        ~TWorkingFolder() { fs::current_path(Saved); }
        fs::path Saved;
    };
    const struct { std::string WorkingFolder, Name; } Rows[] = {
        {Folder.Path(), "cases/main.xsl"},
        {Folder.File("cases"), "main.xsl"},
        {Folder.File("cases"), "./main.xsl"},
        {Folder.File("files"), "../cases/main.xsl"},
        {"/", Folder.File("cases/main.xsl")},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.WorkingFolder + " : " + R.Name);
        TWorkingFolder Here(R.WorkingFolder);
        TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
        LoadfromFile(*T, R.Name, false);
        EXPECT_EQ(TransformToXml(*T, "<r/>"), "<out>impDL</out>");
    }
}

TEST(XsltExpressions, AttributeValuesAndShortcuts)
{
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"/>"));
    TTraceLog Log;
    T->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    auto Src = Parse("<r a=\"x\" b=\"y\" braces=\"{z}\">text</r>");
    T->PushContext(Src->DocumentElement(), 1, 1);
    EXPECT_EQ(T->ExpandAttributeValue("{@a}{@b}"), "xy");
    EXPECT_EQ(T->ExpandAttributeValue("pre{@a}post{"), "prexpost{");
    EXPECT_EQ(T->ExpandAttributeValue("{@braces}{@a}"), "{z}x");  // inserted values are not scanned again
    EXPECT_EQ(MessageOf([&] { T->ExpandAttributeValue("{{@a}"); }),  // no escape for a brace
              "Error in {@a at 1 ({@a) : token not recognized");
    EXPECT_EQ(T->GetValueAsString("@a"), "x");
    EXPECT_EQ(T->GetValueAsString("'lit'"), "lit");
    EXPECT_EQ(T->GetValueAsFloat("42"), 42);
    EXPECT_TRUE(T->GetValueAsBoolean("@b = 'y'"));
    EXPECT_EQ(VarToNodeSet(T->GetValueAsVariant("."))->getItem(0), Src->DocumentElement());
    EXPECT_EQ(MessageOf([&] { T->GetValueAsVariant("$x"); }), "Variable x not found template <no template>");
    EXPECT_EQ(MessageOf([&] { T->GetValueAsVariant("1 +"); }), "Error in 1 + :  Evaluation failed");
    EXPECT_EQ(Log.Lines.back(), "GetValueAsVariant xnElement.r(1 +) = Exception Error in 1 + :  Evaluation failed");
    T->PopContext();
    T->PushContext(Src->DocumentElement()->getxNodeItem(3), 1, 1);  // the text node
    EXPECT_EQ(VarToNodeSet(T->GetValueAsVariant("@a"))->Count(), 0);
    EXPECT_EQ(VarToNodeSet(T->GetValueAsVariant("."))->getItem(0), Src->DocumentElement()->getxNodeItem(3));
    T->PopContext();
    // A text that fails as a constant fails again at its next use.
    const std::string Open = MessageOf([&] { T->GetValueAsVariant("'open"); });
    EXPECT_FALSE(Open.empty());
    EXPECT_EQ(MessageOf([&] { T->GetValueAsVariant("'open"); }), Open);
}

TEST(XsltOutput, SettingsAndProducers)
{
    // No xsl:output: utf-8, text/xml, the declaration written.
    auto Plain = LoadSheet(Sheet("<xsl:template match=\"/\"><out a=\"{1 + 1}\">A &amp; B</out></xsl:template>"));
    auto Src = Parse("<r/>");
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    Plain->Transform(Src.get(), Target.get());
    EXPECT_EQ(Target->Encoding(), "utf-8");
    EXPECT_EQ(Target->MediaType(), "text/xml");
    EXPECT_FALSE(Target->FormatOptions().Contains(xfoOmitXMLDeclaration));
    EXPECT_EQ(Body(*Target), "<out a=\"2\">A &amp; B</out>");

    const struct { std::string_view Output; std::string_view Media; TxslMethod Method; } Methods[] = {
        {"<xsl:output method=\"xml\"/>", "text/xml", xMethodXML},
        {"<xsl:output method=\"html\"/>", "text/html", xMethodHTML},
        {"<xsl:output method=\"text\"/>", "text/plain", xMethodText},
        {"<xsl:output method=\"text\" media-type=\"text/csv\"/>", "text/csv", xMethodText},
    };
    for (const auto& M : Methods) {
        auto T = LoadSheet(Sheet(M.Output));
        EXPECT_EQ(T->Method(), M.Method);
        EXPECT_EQ(T->OutputMediaType(), M.Media);
    }
    auto Html = LoadSheet(Sheet("<xsl:output method=\"HTML\"/><xsl:template match=\"/\"/>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Html, "<r/>"); }), "Unsupported output method HTML");

    auto Omit = LoadSheet(Sheet("<xsl:output omit-xmldeclaration=\"yes\"/><xsl:template match=\"/\"><o/></xsl:template>"));
    EXPECT_TRUE(Omit->OmitXMLDeclaration());
    auto NotRead = LoadSheet(Sheet("<xsl:output omit-xml-declaration=\"yes\"/>"));
    EXPECT_FALSE(NotRead->OmitXMLDeclaration());
    auto Classed = LoadSheet(Sheet(std::string("<xsl:output doctype-xmlns=\"") + std::string(XslNameSpaceURI) + "\"/>"));
    EXPECT_EQ(Classed->OutputDocumentClass(), &TxslDocument::ClassInfo);
    EXPECT_EQ(Plain->OutputDocumentClass(), &TxmlDocument::ClassInfo);

    // Namespace alias on literal elements.
    auto Alias = LoadSheet("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                           "xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"><xsl:namespace-alias stylesheet-prefix=\"a\" "
                           "result-prefix=\"b\"/><xsl:template match=\"/\"><a:x/></xsl:template></xsl:stylesheet>");
    TxmlPtr<TxmlDocument> Aliased(new TxmlDocument(nullptr));
    Alias->Transform(Src.get(), Aliased.get());
    EXPECT_EQ(Aliased->DocumentElement()->QName(), "b:x");
    EXPECT_EQ(Aliased->DocumentElement()->NameSpaceURI(), "urn:b");

    // An attribute with the document itself as current output.
    TxmlPtr<TxmlDocument> Empty(new TxmlDocument(nullptr));
    TxslProducerXML Producer(Plain.get(), Empty.get());
    EXPECT_EQ(MessageOf([&] { Producer.ProduceAttribute("", "n", "v"); }), "No context to produce Attribute n");
    Producer.ProduceText("dropped", false);
    EXPECT_EQ(Empty->Count(), 0);

    // The entry points check the method first; no stylesheet does nothing.
    TMemoryStream Stream;
    EXPECT_EQ(MessageOf([&] { Plain->Transform(Src.get(), Stream); }),
              "Incompatible transformation call, text method requiered");
    auto Text = LoadSheet(Sheet("<xsl:output method=\"text\"/>"));
    EXPECT_EQ(MessageOf([&] { Text->Transform(Src.get(), Target.get()); }),
              "Incompatible transformation call, xml or html method requiered");
    TxmlPtr<TxslTransformer> None(new TxslTransformer(nullptr));
    None->Transform(Src.get(), Stream);
    None->Transform(Src.get(), Target.get());
    EXPECT_EQ(Stream.Size(), 0);
}

TEST(XsltOutput, TextMethod)
{
    const std::string Cyrillic = "\xD0\x9C\xD0\xB8\xD1\x80";  // Мир
    const struct { std::string_view Output; std::string Expected; } Rows[] = {
        // No encoding named: the 8-bit code page, "?" for what it cannot hold.
        {"<xsl:output method=\"text\"/>", "a<b \xE9 ???data"},
        // An encoding named: written in it, without byte-order mark.
        {"<xsl:output method=\"text\" encoding=\"utf-8\"/>", "a<b \xC3\xA9 " + Cyrillic + "data"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Output);
        auto T = LoadSheet(Sheet(std::string(R.Output) + "<xsl:template match=\"/\">a&lt;b \xC3\xA9 " + Cyrillic +
                                 " <lit>data<x/></lit></xsl:template>"));
        EXPECT_EQ(TransformToText(*T, "<r/>"), R.Expected);
    }
    auto Utf8 = LoadSheet(Sheet("<xsl:output method=\"text\" encoding=\"utf-8\"/>"));
    EXPECT_EQ(&Utf8->TextEncoding(), &TEncoding::UTF8());
    auto Default = LoadSheet(Sheet("<xsl:output method=\"text\"/>"));
    EXPECT_EQ(&Default->TextEncoding(), &TEncoding::Default());
}

TEST(XsltRun, UnwindsAfterAnException)
{
    // The error at the top of the template, or inside literal elements open
    // around it.
    const struct { std::string_view Body, Partial; } Rows[] = {
        {"<partial/><xsl:bogus/>", "<partial/>"},
        {"<out><a><b><xsl:bogus/></b><c/></a><d/></out>", "<out><a><b/></a></out>"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Body);
        auto T = LoadSheet(Sheet("<xsl:template match=\"/\">" + std::string(R.Body) + "</xsl:template>"));
        auto Src = Parse("<r/>");
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        EXPECT_EQ(MessageOf([&] { T->Transform(Src.get(), Target.get()); }), "unrecognized xsl instruction xsl:bogus");
        EXPECT_EQ(T->ContextCount(), 0);
        EXPECT_EQ(T->TemplateCount(), 0);
        EXPECT_EQ(T->ProducerCount(), 0);
        EXPECT_EQ(Body(*Target), R.Partial);
        EXPECT_EQ(MessageOf([&] { T->Transform(Src.get(), Target.get()); }), "unrecognized xsl instruction xsl:bogus");
    }
}

TEST(XsltRun, TraceOfASmallRun)
{
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><out>hi</out></xsl:template>"));
    TTraceLog Log;
    T->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    TransformToXml(*T, "<r/>");
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"TransformNode xnRoot Template Name: Match:/ Mode: Priority:0",
                                                    "  ProduceNode xnElement.out", "  ProduceNode xnTexthi"}));
}

// Literal elements nested in one another and beside instructions, each
// traced once and in document order; an if's test and an apply-templates'
// selection traced where they run.
TEST(XsltRun, TraceOfNestedLiteralsAndInstructions)
{
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><out><a><b/>x</a><c><xsl:if test=\"1 = 1\"><d/></xsl:if>"
                             "</c></out><xsl:if test=\"1 = 2\"/><xsl:apply-templates select=\"*\"/></xsl:template>"
                             "<xsl:template match=\"r\"><e><f/></e></xsl:template>"));
    TTraceLog Log;
    T->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    EXPECT_EQ(TransformToXml(*T, "<r/>"), "<out><a><b/>x</a><c><d/></c></out><e><f/></e>");
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{
                             "TransformNode xnRoot Template Name: Match:/ Mode: Priority:0",
                             "  ProduceNode xnElement.out", "  ProduceNode xnElement.a", "  ProduceNode xnElement.b",
                             "  ProduceNode xnTextx", "  ProduceNode xnElement.c", "  if xnRoot(1 = 1) is TRUE",
                             "    ProduceNode xnElement.d", "  if xnRoot(1 = 2) is FALSE",
                             "  Apply-Template on xnRoot select=\"*\" mode=\"\" Result:1",
                             "  TransformNode xnElement.r Template Name: Match:r Mode: Priority:0",
                             "    ProduceNode xnElement.e", "    ProduceNode xnElement.f"}));
}

TEST(XsltDocument, ResultFiles)
{
    TTempFolder Folder;
    std::string Absolute = Folder.File("absolute.xml");
    std::string Style = Folder.Write(
        "doc.xsl",
        Sheet("<xsl:template match=\"/\"><main/>"
              "<xsl:document href=\"./out-{name(/*)}.xml\"><one/></xsl:document>"
              "<xsl:document href=\"" + Absolute + "\"><two/></xsl:document>"
              "<xsl:document href=\"\"><none/></xsl:document>"
              "<xsl:document href=\"./plain.txt\" method=\"text\">caf\xC3\xA9</xsl:document>"
              "<xsl:document href=\"./utf8.txt\" method=\"text\" encoding=\"utf-8\">caf\xC3\xA9</xsl:document>"
              "</xsl:template>"));
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromFile(*T, Style, false);
    TTraceLog Log;
    T->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    EXPECT_EQ(TransformToXml(*T, "<src/>"), "<main/>");
    EXPECT_NE(ReadFileBytes(Folder.File("out-src.xml")).find("<one/>"), std::string::npos);
    EXPECT_NE(ReadFileBytes(Absolute).find("<two/>"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(Folder.File("plain.txt")), "caf\xE9");
    EXPECT_EQ(ReadFileBytes(Folder.File("utf8.txt")), "caf\xC3\xA9");
    EXPECT_EQ(std::count(Log.Lines.begin(), Log.Lines.end(), "  Start document href = ./out-{name(/*)}.xml"), 1);
    EXPECT_EQ(std::count(Log.Lines.begin(), Log.Lines.end(), "  End document href = ./out-{name(/*)}.xml"), 1);

    // A name the file system refuses: its error, with everything freed and
    // the body's output still attempted; a failing body still saves.
    auto Bad = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:document href=\"" + Folder.File("no/such/dir/x.xml") +
                               "\"><x/></xsl:document></xsl:template>"));
    EXPECT_THROW(TransformToXml(*Bad, "<r/>"), Exception);
    EXPECT_EQ(Bad->ProducerCount(), 0);
    std::string Partial = Folder.File("partial.xml");
    auto Failing = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:document href=\"" + Partial +
                                   "\"><kept/><xsl:bogus/></xsl:document></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Failing, "<r/>"); }), "unrecognized xsl instruction xsl:bogus");
    EXPECT_NE(ReadFileBytes(Partial).find("<kept/>"), std::string::npos);
    EXPECT_EQ(Failing->ProducerCount(), 0);
}

// An extension with prefix ext: one function and one element.
class TTestExtension : public TxslExtension
{
public:
    explicit TTestExtension(std::string APrefix) : FPrefix(std::move(APrefix)) {}
    std::string Prefix() override { return FPrefix; }
    bool Supports(TxslTransformer*, std::string_view name) override { return name == "f"; }
    bool OnFunction(TxslTransformer*, std::string_view name, int iArgCount, std::vector<Variant>& iArgs,
                    Variant& Value) override
    {
        if (name != "f")
            return false;
        Value = Variant("f(" + std::to_string(iArgCount) + (iArgCount ? "," + XPathString(iArgs[0]) : "") + ")");
        return true;
    }
    bool OnElement(TxslTransformer* Sender, TxmlItem* element) override
    {
        if (element->LocalName() != "hello")
            return false;
        Sender->CurrentProducer()->ProduceText("hello", false);
        return true;
    }

private:
    std::string FPrefix;
};

TEST(XsltExtensions, RegistrationAndExtensions)
{
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".xslt"), &TxslDocument::ClassInfo);
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".xsl"), &TxslDocument::ClassInfo);
    const TxmlDocumentMetaInfo* Info = glbXMLDocumentMapper->FindByURI(XslNameSpaceURI);
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->Template, "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                              "\r\n</xsl:stylesheet>");
    TxmlPtr<TxslTransformer> New(new TxslDocument(nullptr));
    LoadfromString(*New, Info->Template);
    EXPECT_NE(New->Root(), nullptr);

    XslExtensions->RegisterExtension(std::make_unique<TTestExtension>("ext"));
    XslExtensions->RegisterExtension(std::make_unique<TTestExtension>("Ext2"));
    EXPECT_NE(XslExtensions->FindExtension("EXT"), nullptr);
    EXPECT_EQ(XslExtensions->FindExtension("ext2"), nullptr);  // a prefix not in lower case is never found
    EXPECT_TRUE(XslExtensions->Supports(nullptr, "ext:f"));
    EXPECT_FALSE(XslExtensions->Supports(nullptr, "f"));

    auto T = LoadSheet("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                       "xmlns:ext=\"urn:ext\" extension-element-prefixes=\"ext\"><xsl:template match=\"/\">"
                       "<out a=\"{ext:f(1)}\" b=\"{EXT:f()}\"><ext:hello/></out></xsl:template></xsl:stylesheet>");
    EXPECT_EQ(TransformToXml(*T, "<r/>"), "<out a=\"f(1,1)\" b=\"f(0)\">hello</out>");
    auto NoPrefix = LoadSheet(Sheet("<xsl:template match=\"/\"><out a=\"{f()}\"/></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*NoPrefix, "<r/>"); }), "Error in f() : function f() not found");
    auto Unhandled = LoadSheet("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                               "xmlns:ext=\"urn:ext\" extension-element-prefixes=\"ext\"><xsl:template match=\"/\">"
                               "<ext:other/></xsl:template></xsl:stylesheet>");
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Unhandled, "<r/>"); }), "unrecognized xsl instruction ext:other");
    XslExtensions->Clear();
}

// An extension (prefix run) that runs the transformer that calls it again,
// on another source: as an element, its text output goes into the outer
// result; as a function, it is the function's value.
class TRunAgainExtension : public TxslExtension
{
public:
    // Catch: the inner run's error is the text of its output.
    explicit TRunAgainExtension(TxmlDocument* AInner, bool ACatch = true) : FInner(AInner), FCatch(ACatch) {}
    std::string Prefix() override { return "run"; }
    bool Supports(TxslTransformer*, std::string_view name) override { return name == "again"; }
    bool OnFunction(TxslTransformer* Sender, std::string_view name, int, std::vector<Variant>&, Variant& Value) override
    {
        if (name != "again")
            return false;
        Value = Variant(RunInner(*Sender));
        return true;
    }
    bool OnElement(TxslTransformer* Sender, TxmlItem* element) override
    {
        if (element->LocalName() != "again")
            return false;
        Sender->CurrentProducer()->ProduceText(RunInner(*Sender), false);
        return true;
    }

private:
    std::string RunInner(TxslTransformer& Sender)
    {
        TMemoryStream Out;
        try {
            Sender.Transform(FInner, Out);
        }
        catch (const Exception& E) {
            if (!FCatch)
                throw;
            return "caught:" + E.Message();
        }
        return std::string(static_cast<const char*>(Out.Memory()), static_cast<std::size_t>(Out.Size()));
    }
    TxmlDocument* FInner;
    bool FCatch;
};

// A run within a run (an extension element or function that transforms
// again) answers from its own source, keys, query objects and documents, and
// leaves the outer run's whole. xsltproc, which has no such extension, runs
// the fallback: the inner run's place holds "-", and the inner run alone is
// xsltproc's run on the inner source.
TEST(XsltExtensions, RunsWithinARunKeepTheirOwnState)
{
    TTempFolder Folder;
    const std::string Loaded = Folder.Write("loaded.xml", "<d><i k=\"a\"/><i k=\"b\"/><i k=\"a\"/></d>");
    const std::string Outer = "<outer><i k=\"a\"/><i k=\"a\"/><i k=\"b\"/></outer>";
    const std::string Inner = "<inner><i k=\"a\"/><i k=\"c\"/></inner>";
    // What each run says of its keys (in its source and in its document()
    // document) and its generated ids, before and after the inner run.
    const std::string State =
        "<xsl:value-of select=\"concat(name(/*), ':', count(key('k', 'a')), count(key('k', 'c')), ',', "
        "count($d//i), ',')\"/><xsl:for-each select=\"$d\"><xsl:value-of select=\"count(key('k', 'a'))\"/>"
        "</xsl:for-each><xsl:value-of select=\"concat(',', generate-id(/*) = generate-id(/*), ';')\"/>";
    const struct
    {
        std::string_view Road;
        std::string Place;     // where the inner run goes
        bool Shown = true;     // its output in the outer one's
        bool Failing = false;  // the inner run stops on an error, which the extension catches
        std::string TopLevel = {};
    } Rows[] = {
        {"element", "<xsl:if test=\"/outer\"><run:again><xsl:fallback>-</xsl:fallback></run:again></xsl:if>"},
        {"function", "<xsl:if test=\"/outer\"><xsl:choose><xsl:when test=\"function-available('run:again')\">"
                     "<xsl:value-of select=\"run:again()\"/></xsl:when><xsl:otherwise>-</xsl:otherwise>"
                     "</xsl:choose></xsl:if>"},
        // Inside a query object that goes on afterwards: a predicate.
        {"function in a predicate",
         "<xsl:if test=\"/outer\"><xsl:value-of select=\"count(//i[function-available('run:again') and "
         "string-length(run:again()) &gt; 0 or not(function-available('run:again'))])\"/>"
         "<xsl:if test=\"not(function-available('run:again'))\">-</xsl:if></xsl:if>",
         false},
        {"element of a failing run",
         "<xsl:if test=\"/outer\"><run:again><xsl:fallback>-</xsl:fallback></run:again></xsl:if>", true, true},
        // While the outer run computes its top-level variables.
        {"function in a top-level variable", "<xsl:value-of select=\"$nested\"/>", true, false,
         "<xsl:variable name=\"nested\"><xsl:if test=\"/outer\"><xsl:choose><xsl:when test=\"function-available("
         "'run:again')\"><xsl:value-of select=\"run:again()\"/></xsl:when><xsl:otherwise>-</xsl:otherwise>"
         "</xsl:choose></xsl:if></xsl:variable>"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Road);
        const std::string Style =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
            "xmlns:run=\"urn:run\" extension-element-prefixes=\"run\"><xsl:output method=\"text\"/>"
            "<xsl:key name=\"k\" match=\"i\" use=\"@k\"/>" + R.TopLevel + "<xsl:variable name=\"d\" select=\"document('" +
            Loaded + "')\"/><xsl:template match=\"/\"><xsl:if test=\"/bad\"><xsl:message terminate=\"yes\">"
                     "stopped</xsl:message></xsl:if>" +
            State + R.Place + State + "</xsl:template></xsl:stylesheet>";
        const TPeerResult OuterPeer =
            RunPeer("xsltproc", {Folder.Write("style.xsl", Style), Folder.Write("outer.xml", Outer)}, "xsltproc");
        const TPeerResult InnerPeer =
            RunPeer("xsltproc", {Folder.File("style.xsl"), Folder.Write("inner.xml", Inner)}, "xsltproc");
        ASSERT_EQ(OuterPeer.ExitCode, 0);
        ASSERT_EQ(InnerPeer.ExitCode, 0);
        std::string Expected = OuterPeer.Output;
        ASSERT_NE(Expected.find('-'), std::string::npos);
        Expected.replace(Expected.find('-'), 1, R.Failing ? "caught:stopped" : R.Shown ? InnerPeer.Output : "");

        auto T = LoadSheet(Style);
        auto InnerDoc = Parse(R.Failing ? "<bad/>" : Inner);
        XslExtensions->Clear();
        XslExtensions->RegisterExtension(std::make_unique<TRunAgainExtension>(InnerDoc.get()));
        EXPECT_EQ(TransformToText(*T, Outer), Expected);
        // And again: nothing of either run stayed behind.
        EXPECT_EQ(TransformToText(*T, Outer), Expected);
        EXPECT_EQ(TransformToText(*T, Inner), InnerPeer.Output);
        EXPECT_EQ(T->ContextCount(), 0);
        EXPECT_EQ(T->ProducerCount(), 0);
    }
    XslExtensions->Clear();
}

// A run that runs itself again without end, from a template or from a
// top-level variable, stops at the nesting bound, and every run ends whole.
TEST(XsltExtensions, RunsWithinRunsWithoutEndStop)
{
    for (const std::string& TopLevel :
         {std::string(), std::string("<xsl:variable name=\"v\"><xsl:value-of select=\"run:again()\"/></xsl:variable>")}) {
        SCOPED_TRACE(TopLevel);
        auto T = LoadSheet("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                           "xmlns:run=\"urn:run\" extension-element-prefixes=\"run\"><xsl:output method=\"text\"/>" +
                           TopLevel + "<xsl:template match=\"/\">[<run:again/>]</xsl:template></xsl:stylesheet>");
        auto Source = Parse("<r/>");
        XslExtensions->RegisterExtension(std::make_unique<TRunAgainExtension>(Source.get(), false));
        std::string Message;
        RunOnStack(64 * 1024 * 1024, [&] { Message = MessageOf([&] { TransformToText(*T, "<r/>"); }); });
        XslExtensions->Clear();
        EXPECT_NE(Message.find("imbriqu"), std::string::npos) << Message;
        EXPECT_EQ(T->ContextCount(), 0);
        EXPECT_EQ(T->ProducerCount(), 0);
        EXPECT_EQ(T->TemplateCount(), 0);
    }
}

} // namespace

namespace {

// The canonical form of an XML text (xmllint --c14n) with the blanks
// between tags removed: the XML core's writer trims texts.
std::string Canonical(const TTempFolder& Folder, const std::string& Xml)
{
    std::string File = Folder.Write("canon.xml", Xml);
    TPeerResult R = RunPeer("xmllint", {"--c14n", File}, "libxml2-utils");
    EXPECT_EQ(R.ExitCode, 0) << Xml;
    std::string Out;
    for (std::size_t I = 0; I < R.Output.size(); ++I) {
        char C = R.Output[I];
        if (C == '>') {
            Out += C;
            std::size_t J = I + 1;
            while (J < R.Output.size() && (R.Output[J] == ' ' || R.Output[J] == '\n' || R.Output[J] == '\r' ||
                                           R.Output[J] == '\t'))
                ++J;
            if (J < R.Output.size() && R.Output[J] == '<')
                I = J - 1;
            continue;
        }
        Out += C;
    }
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == ' '))
        Out.pop_back();
    return Out;
}

struct TPeerRow
{
    std::string_view Stylesheet;
    std::vector<std::string> Params;  // name, value (an XPath string literal for xsltproc)
};

void ComparePeerRows(std::initializer_list<TPeerRow> Rows)
{
    TTempFolder Folder;
    std::string Source = FixturePath("xslt/source.xml");
    for (const TPeerRow& Row : Rows) {
        SCOPED_TRACE(Row.Stylesheet);
        std::string Style = FixturePath("xslt/" + std::string(Row.Stylesheet));
        std::vector<std::string> Args;
        for (std::size_t I = 0; I + 1 < Row.Params.size(); I += 2) {
            Args.insert(Args.end(), {"--param", Row.Params[I], "'" + Row.Params[I + 1] + "'"});
        }
        Args.insert(Args.end(), {Style, Source});
        TPeerResult Peer = RunPeer("xsltproc", Args, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);

        TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
        LoadfromFile(*T, Style, false);
        for (std::size_t I = 0; I + 1 < Row.Params.size(); I += 2)
            T->Parameters().Add(Row.Params[I], Variant(Row.Params[I + 1]));
        TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
        LoadfromFile(*Src, Source, false);
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        T->Transform(Src.get(), Target.get());
        EXPECT_EQ(Canonical(Folder, SaveToString(*Target)), Canonical(Folder, Peer.Output));
    }
}

// The text result of a stylesheet of the text method here and with
// xsltproc, on one source.
void ExpectAsXsltproc(const std::string& Style, const std::string& Source)
{
    SCOPED_TRACE(Style);
    TTempFolder Folder;
    TPeerResult Peer =
        RunPeer("xsltproc", {Folder.Write("style.xsl", Style), Folder.Write("source.xml", Source)}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    auto T = LoadSheet(Style);
    EXPECT_EQ(TransformToText(*T, Source), Peer.Output);
}

std::string TextSheet(std::string_view Body)
{
    return Sheet("<xsl:output method=\"text\"/>" + std::string(Body));
}

constexpr std::string_view BarsAndBrackets =
    "<doc><a id=\"1\">A1|A3</a><a id=\"2\">A1</a><a id=\"3\">x</a><a id=\"4\" t=\"|\">y</a>"
    "<a id=\"5\" t=\"[\">z</a><a id=\"6\" t=\"]\">w</a><b id=\"7\">A1|A3</b><c id=\"8\" t=\"(|)\"/></doc>";

// A pattern's alternatives are split at the bars outside predicates,
// parentheses and literals: each row's template marks the elements it
// matches, a template for every element the others.
TEST(XsltPeer, PatternsWithBarsInsidePredicatesAndLiterals)
{
    const std::string_view Patterns[] = {
        "a[. = 'A1|A3' or @id='3']",
        "a[@t = '|'] | b",
        "a[@t = '['] | a[@t = ']']",
        "*[contains(., '|')]",
        "a[@id = substring-before('2|5', '|')] | *[@t = concat('(', '|', ')')]",
        "a[@t = &quot;|&quot;]|c[@t = '(|)']|b[. = 'A1|A3']",
        "a[@t = '|' or @t = ']'][. != '|']",
    };
    for (std::string_view Pattern : Patterns)
        ExpectAsXsltproc(TextSheet("<xsl:template match=\"/\"><xsl:for-each select=\"//*[@id]\">"
                                   "<xsl:apply-templates select=\".\"/></xsl:for-each></xsl:template>"
                                   "<xsl:template match=\"" + std::string(Pattern) + "\">[<xsl:value-of select=\"@id\"/>]"
                                   "</xsl:template><xsl:template match=\"*\">-</xsl:template>"),
                         std::string(BarsAndBrackets));
    // A key's pattern likewise.
    ExpectAsXsltproc(TextSheet("<xsl:key name=\"k\" match=\"a[. = 'A1|A3'] | *[@t = '|']\" use=\"'all'\"/>"
                               "<xsl:template match=\"/\"><xsl:for-each select=\"key('k', 'all')\">"
                               "<xsl:sort select=\"@id\"/><xsl:value-of select=\"@id\"/>,</xsl:for-each></xsl:template>"),
                     std::string(BarsAndBrackets));
}

// Brackets and braces inside the literals of predicates, of attribute
// value templates and of variables' expressions.
TEST(XsltPeer, BracketsInsideLiterals)
{
    const std::string_view Selects[] = {
        "count(//a[@t = '['])",
        "count(//a[contains(@t, ']')])",
        "//a[@t = &quot;]&quot;]/@id",
        "count(//*[@t = '[' or @t = ']'][. != ']'])",
        "//a[. = 'A1|A3'][@id = '1']/@id",
        "concat(count(//a[@t = '[']), '[', ']')",
        "//c[@t = '(|)']/@id",
    };
    for (std::string_view Select : Selects)
        ExpectAsXsltproc(TextSheet("<xsl:variable name=\"v\" select=\"" + std::string(Select) + "\"/>"
                                   "<xsl:template match=\"/\"><xsl:value-of select=\"$v\"/>|"
                                   "<xsl:for-each select=\"//*[@t]\"><xsl:if test=\"" + std::string(Select) +
                                   "\">+</xsl:if></xsl:for-each></xsl:template>"),
                         std::string(BarsAndBrackets));
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><r a=\"{concat('x}', '{y')}\" "
                             "b=\"{count(//a[@t = '}'])}-{'}'}\" c=\"{'open}\"/></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*T, std::string(BarsAndBrackets)); }),
              "Expression : 'open Missing end of string '");
    T = LoadSheet(Sheet("<xsl:template match=\"/\"><r a=\"{concat('x}', '{y')}\" "
                        "b=\"{count(//a[@t = '}'])}-{'}'}\"/></xsl:template>"));
    EXPECT_EQ(TransformToXml(*T, std::string(BarsAndBrackets)), "<r a=\"x}{y\" b=\"0-}\"/>");
}

// A top-level variable or parameter may refer to one declared after it:
// each is computed when first needed, once.
TEST(XsltPeer, TopLevelVariablesInAnyOrder)
{
    const std::string Source = "<doc><a n=\"1\"/><a n=\"2\"/><b/></doc>";
    ExpectAsXsltproc(TextSheet("<xsl:param name=\"a\" select=\"concat('x', $b)\"/>"
                               "<xsl:variable name=\"b\" select=\"concat($c, 'y', $n)\"/>"
                               "<xsl:variable name=\"c\"><xsl:value-of select=\"count(//*)\"/></xsl:variable>"
                               "<xsl:variable name=\"n\" select=\"sum($set/@n)\"/>"
                               "<xsl:variable name=\"set\" select=\"//a\"/>"
                               "<xsl:template match=\"/\"><xsl:value-of select=\"$a\"/>,"
                               "<xsl:value-of select=\"count($set)\"/></xsl:template>"),
                     Source);
    // A variable's content applies templates that read one declared later.
    ExpectAsXsltproc(TextSheet("<xsl:variable name=\"r\"><xsl:apply-templates select=\"//a\"/></xsl:variable>"
                               "<xsl:template match=\"a\">[<xsl:value-of select=\"@n * $k\"/>]</xsl:template>"
                               "<xsl:variable name=\"k\" select=\"10\"/>"
                               "<xsl:template match=\"/\"><xsl:value-of select=\"$r\"/></xsl:template>"),
                     Source);
}

TEST(XsltVariables, TopLevelVariablesEachOnceAndCircles)
{
    const std::string Source = "<doc><a/></doc>";
    // Computed once however often asked for, before or after its turn.
    auto T = LoadSheet(TextSheet("<xsl:variable name=\"a\" select=\"concat($b, $b)\"/>"
                                 "<xsl:variable name=\"b\" select=\"'b'\"/><xsl:variable name=\"c\" select=\"$b\"/>"
                                 "<xsl:template match=\"/\"><xsl:value-of select=\"concat($a, $b, $c)\"/></xsl:template>"));
    TTraceLog Trace;
    T->OnTrace = TxslraceEvent(&Trace, &TTraceLog::Traced);
    EXPECT_EQ(TransformToText(*T, Source), "bbbb");
    EXPECT_EQ(std::count_if(Trace.Lines.begin(), Trace.Lines.end(),
                            [](const std::string& L) { return L.find("Variable $b =") != std::string::npos; }),
              1);
    // And again in the next run.
    EXPECT_EQ(TransformToText(*T, Source), "bbbb");
    // An external value takes the place of a later declaration.
    T = LoadSheet(TextSheet("<xsl:param name=\"a\" select=\"$b\"/><xsl:param name=\"b\" select=\"$a\"/>"
                            "<xsl:template match=\"/\"><xsl:value-of select=\"$a\"/></xsl:template>"));
    T->Parameters().Add("B", Variant("given"));
    EXPECT_EQ(TransformToText(*T, Source), "given");

    const struct { std::string Sheet; std::string_view Message; } Circles[] = {
        {TextSheet("<xsl:variable name=\"s\" select=\"$s\"/><xsl:template match=\"/\"/>"),
         "Référence circulaire à la variable globale s."},
        {TextSheet("<xsl:variable name=\"a\" select=\"concat('x', $b)\"/><xsl:variable name=\"b\" select=\"$c\"/>"
                   "<xsl:variable name=\"c\" select=\"string-length($a)\"/><xsl:template match=\"/\"/>"),
         "Référence circulaire à la variable globale a."},
        {TextSheet("<xsl:variable name=\"r\"><xsl:apply-templates select=\"//a\"/></xsl:variable>"
                   "<xsl:template match=\"a\"><xsl:value-of select=\"$r\"/></xsl:template>"
                   "<xsl:template match=\"/\"/>"),
         "Référence circulaire à la variable globale r."},
    };
    for (const auto& C : Circles) {
        SCOPED_TRACE(C.Message);
        T = LoadSheet(C.Sheet);
        EXPECT_EQ(MessageOf([&] { TransformToText(*T, Source); }), C.Message);
        EXPECT_EQ(T->TemplateCount(), 0);
        EXPECT_EQ(T->ContextCount(), 0);
        // The stylesheet runs again once mended.
        LoadfromString(*T, TextSheet("<xsl:variable name=\"s\" select=\"$t\"/><xsl:variable name=\"t\" select=\"1\"/>"
                                     "<xsl:template match=\"/\"><xsl:value-of select=\"$s\"/></xsl:template>"));
        EXPECT_EQ(TransformToText(*T, Source), "1");
    }
}

// Canonical with every blank run next to a tag removed as well: the XML core
// trims the texts before tags, and its writer each text.
std::string WithoutTagBlanks(const TTempFolder& Folder, const std::string& Xml)
{
    const std::string Text = Canonical(Folder, Xml);
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (C == ' ' || C == '\n' || C == '\r' || C == '\t') {
            std::size_t J = I;
            while (J < Text.size() && (Text[J] == ' ' || Text[J] == '\n' || Text[J] == '\r' || Text[J] == '\t'))
                ++J;
            if ((!Out.empty() && Out.back() == '>') || (J < Text.size() && Text[J] == '<')) {
                I = J - 1;
                continue;
            }
        }
        Out += C;
    }
    return Out;
}

struct TRuns
{
    std::string Ours, Peer;
};

// Stylesheet on Source here (into a document, or into a stream when Text)
// and with xsltproc.
TRuns RunBeside(const TTempFolder& Folder, const std::string& Stylesheet, const std::string& SourceFile, bool Text)
{
    TPeerResult Peer = RunPeer("xsltproc", {Folder.Write("sheet.xsl", Stylesheet), SourceFile}, "xsltproc");
    EXPECT_EQ(Peer.ExitCode, 0);
    auto T = LoadSheet(Stylesheet);
    TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
    LoadfromFile(*Src, SourceFile, false);
    if (Text) {
        TMemoryStream Out;
        T->Transform(Src.get(), Out);
        return {std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())), Peer.Output};
    }
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    T->Transform(Src.get(), Target.get());
    return {SaveToString(*Target), Peer.Output};
}

// Copies and string values of mixed content, comments at several depths:
// texts without blanks next to tags, which the XML core keeps whole.
TEST(XsltPeer, MixedContentCopiesAndStringValues)
{
    TTempFolder Folder;
    const std::string Source = Folder.Write(
        "mixed.xml", "<doc><p>Hello<b>World</b>, again!</p>"
                     "<p>Hi<!--c1--><b>big<!--c2--><i>deep<!--c3--></i>er</b>end<!--c4--></p>"
                     "<list><i><c>b</c>a</i><i><c>a</c>c</i><i>b<c>b</c></i></list><n><m>1</m>2</n></doc>");
    const std::string Body =
        "<xsl:template match=\"/\"><out>"
        "<copy><xsl:copy-of select=\"doc/p\"/><xsl:copy-of select=\"//b/comment()\"/></copy>"
        "<strings><xsl:for-each select=\"//*[self::p or self::b or self::i or self::n]\"><s>"
        "<xsl:value-of select=\".\"/>|<xsl:value-of select=\"string(.)\"/>|<xsl:value-of select=\"concat(., '')\"/>"
        "</s></xsl:for-each></strings>"
        "<sorted><xsl:for-each select=\"//list/i\"><xsl:sort select=\".\"/><s><xsl:value-of select=\".\"/></s>"
        "</xsl:for-each></sorted>"
        "<eq><xsl:value-of select=\"count(//p[. = 'HelloWorld, again!'])\"/>,"
        "<xsl:value-of select=\"count(//i[. = 'ba'])\"/>,<xsl:value-of select=\"count(//b[. = //i])\"/></eq>"
        "<num><xsl:value-of select=\"number(//n) + 1\"/>,<xsl:value-of select=\"//n * 2\"/>,"
        "<xsl:value-of select=\"string-length(//p[2])\"/></num>"
        "</out></xsl:template>";
    const TRuns R = RunBeside(Folder, Sheet(Body), Source, false);
    EXPECT_EQ(WithoutTagBlanks(Folder, R.Ours), WithoutTagBlanks(Folder, R.Peer));
    EXPECT_NE(R.Ours.find("<!--c3-->"), std::string::npos);
    EXPECT_NE(R.Ours.find("<s>HelloWorld, again!|HelloWorld, again!|HelloWorld, again!</s>"), std::string::npos);
    EXPECT_NE(R.Ours.find("<num>13,24,14</num>"), std::string::npos);

    // The text method writes the same values (sorted where letter case plays
    // no part).
    const TRuns Text = RunBeside(Folder,
                                 Sheet("<xsl:output method=\"text\" encoding=\"utf-8\"/><xsl:template match=\"/\">"
                                       "<xsl:for-each select=\"//*\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
                                       "<xsl:for-each select=\"//list//*\"><xsl:sort select=\".\"/>"
                                       "<xsl:value-of select=\".\"/>;</xsl:for-each></xsl:template>"),
                                 Source, true);
    EXPECT_EQ(Text.Ours, Text.Peer);
}

// The identity transformation of a document-oriented file and a copy-of of
// its root give what xsltproc gives, apart from the blanks the XML core
// trims.
TEST(XsltPeer, IdentityOfADocument)
{
    TTempFolder Folder;
    const std::string Source = FixturePath("xslt/article.xml");
    const std::string Sheets[] = {
        ReadFixture("xslt/identity.xsl"),
        Sheet("<xsl:template match=\"/\"><xsl:copy-of select=\"/\"/></xsl:template>"),
        Sheet("<xsl:template match=\"/\"><xsl:copy-of select=\"*\"/></xsl:template>"),
    };
    for (const std::string& Style : Sheets) {
        SCOPED_TRACE(Style);
        const TRuns R = RunBeside(Folder, Style, Source, false);
        EXPECT_EQ(WithoutTagBlanks(Folder, R.Ours), WithoutTagBlanks(Folder, R.Peer));
        EXPECT_NE(R.Ours.find("<!-- deepest -->"), std::string::npos);
    }
}

// A seeded document of the two shapes the benchmarks measure: records with
// attributes, nested mixed content and texts of words (XMark-like), and
// messages with several attributes each and a text or a CDATA section (a
// trace reply). Names come with and without prefixes, under a default
// namespace and namespaces declared at several depths; values and texts
// carry entity and character references, quotes, markup characters, tabs,
// line ends and letters beyond ASCII; comments and processing instructions
// sit between and inside the records, and blank texts between the tags.
// The generators' numbers: a linear congruential sequence from the seed,
// Next(N) one below N.
class TSeeded
{
public:
    explicit TSeeded(unsigned Seed) : FState(Seed * 2654435761u + 1) {}
    std::uint32_t operator()(std::uint32_t N)
    {
        FState = FState * 1664525u + 1013904223u;
        return (FState >> 8) % N;
    }
    template <std::size_t N>
    const char* Pick(const char* const (&Items)[N])
    {
        return Items[(*this)(static_cast<std::uint32_t>(N))];
    }

private:
    std::uint32_t FState;
};

std::string GeneratedDocument(unsigned Seed, bool Trace)
{
    TSeeded Next(Seed);
    static const char* const Words[] = {"gold",     "scarf",         "d&#233;j&#224;", "a &amp; b",     "&lt;tag&gt;",
                                        "l&apos;o", "&quot;q&quot;", "Requ\xC3\xAAte", "1 &lt; 2",      "x&gt;y",
                                        "tab&#9;x", "two\nlines",    "&#x20AC;5",      "\xE2\x80\x98q", "]]&gt;"};
    constexpr std::uint32_t WordCount = sizeof Words / sizeof *Words;
    const auto Text = [&](int Count) {
        std::string T;
        for (int I = 0; I < Count; ++I)
            T += (I ? (Next(6) ? " " : "\t ") : "") + std::string(Words[Next(WordCount)]);
        return T;
    };
    static const char* const Blanks[] = {"", "\n", "\n  ", " ", "\t\n"};
    const auto Blank = [&] { return std::string(Blanks[Next(5)]); };
    const auto Aside = [&](int I) {
        switch (Next(8)) {
        case 0: return "<!-- note " + std::to_string(I) + " & more -->";
        case 1: return "<?render mode=\"" + std::to_string(I) + "\"?>";
        case 2: return std::string("<?empty?>");
        default: return std::string();
        }
    };
    std::string S = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?stylesheet-note first?>\n";
    if (Trace) {
        S += "<reply xmlns=\"urn:moniteur:reply\" xmlns:t=\"urn:moniteur:trace\" status=\"ok\">" + Blank() +
             "<t:trace count=\"0\">\n";
        for (int I = 0; I < 40; ++I) {
            S += Blank() + "<msg time=\"10:" + std::to_string(Next(60)) + "\" level=\"" + Text(1) + "\" t:thread='" +
                 std::to_string(Next(17)) + "' seq=\"" + std::to_string(I) + "\"" +
                 (Next(4) ? "" : " note=\"" + Text(2) + "\"") + ">";
            switch (Next(5)) {
            case 0: S += "<![CDATA[SELECT * FROM t WHERE a < " + std::to_string(I) + " & b > 2 ]]]]>"; break;
            case 1: S += "<![CDATA[]]>" + Text(2); break;
            case 2: S += ""; break;
            default: S += Blank() + Text(4) + Blank(); break;
            }
            S += "</msg>" + Aside(I) + "\n";
        }
        return S + "</t:trace>" + Blank() + "</reply>\n";
    }
    S += "<site xmlns:x=\"urn:moniteur:x\"><regions>\n";
    for (int I = 0; I < 30; ++I) {
        const bool Own = Next(4) == 0;
        S += std::string(Own ? "<item xmlns=\"urn:moniteur:item\" xmlns:y=\"urn:moniteur:y\"" : "<item") +
             " id=\"item" + std::to_string(I) + "\" featured=\"" + (Next(3) ? "no" : "yes") + "\"" +
             (Next(3) ? "" : " x:ref=\"" + Text(1) + "\"") + ">" + Blank() + "<name>" + Text(2) + "</name>" + Aside(I) +
             "<description><parlist><listitem><text>" + Blank() + Text(5) + " <bold>" + Text(1) + "</bold> " + Text(3) +
             Blank() + "</text></listitem></parlist></description>\n";
        if (Own)
            S += "<y:mark y:at=\"" + Text(1) + "\">" + Text(1) + "</y:mark>";
        if (Next(3) == 0)
            S += "<x:see x:to=\"item" + std::to_string(Next(30)) + "\"/>";
        S += Aside(I) + "<incategory category=\"c" + std::to_string(Next(9)) + "\"/><empty/>" + Blank() + "</item>\n";
    }
    return S + "</regions></site>\n";
}

// Text without its processing instructions ("<?" opens nothing else in a
// canonical form).
std::string WithoutInstructions(std::string Text)
{
    for (std::size_t At; (At = Text.find("<?")) != std::string::npos;)
        Text.erase(At, Text.find("?>", At) + 2 - At);
    return Text;
}

// The identity transformation of seeded generated documents gives what
// xsltproc gives, apart from the blanks next to tags and the processing
// instructions, which this processor does not copy.
TEST(XsltPeer, IdentityOfGeneratedDocuments)
{
    TTempFolder Folder;
    const std::string Identity = ReadFixture("xslt/identity.xsl");
    for (unsigned Seed = 1; Seed <= 3; ++Seed)
        for (const bool Trace : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(Seed) + (Trace ? ", trace" : ", records"));
            const std::string Source = Folder.Write("generated.xml", GeneratedDocument(Seed, Trace));
            const TRuns R = RunBeside(Folder, Identity, Source, false);
            const std::string Ours = WithoutTagBlanks(Folder, R.Ours);
            EXPECT_EQ(Ours, WithoutInstructions(WithoutTagBlanks(Folder, R.Peer)));
            EXPECT_EQ(Ours.find("<?"), std::string::npos);
        }
}

// The text method writes the string values as they are: data holding "&lt;"
// stays "&lt;"; a stylesheet's own "&lt;" is "<".
TEST(XsltPeer, TextMethodWritesTheDataOnce)
{
    TTempFolder Folder;
    const std::string Source =
        Folder.Write("data.xml", "<r a=\"q&amp;gt;r\"><t>x&amp;lt;y</t><t>1 &lt; 2 &amp;amp; 3</t>"
                                 "<t><![CDATA[&lt;c&gt;]]></t><t>&#38;#65;</t></r>");
    const std::string Body =
        "<xsl:output method=\"text\" encoding=\"utf-8\"/><xsl:variable name=\"v\"><e>v&amp;lt;w</e></xsl:variable>"
        "<xsl:template match=\"/\">[<xsl:value-of select=\"r/@a\"/>]<xsl:for-each select=\"r/t\">"
        "[<xsl:value-of select=\".\"/>]</xsl:for-each><xsl:apply-templates select=\"r/t[1]\"/>"
        "[<xsl:value-of select=\"$v\"/>][<xsl:value-of select=\"string-length($v)\"/>]"
        "[&lt;s&gt; &amp;amp;<xsl:text>&lt;t&gt; &lt;</xsl:text>]"
        "[<xsl:text disable-output-escaping=\"yes\">&amp;lt;d</xsl:text>]</xsl:template>";
    const TRuns R = RunBeside(Folder, Sheet(Body), Source, true);
    EXPECT_EQ(R.Ours, R.Peer);
    EXPECT_EQ(R.Ours.substr(0, 19), "[q&gt;r][x&lt;y][1 ");
    EXPECT_NE(R.Ours.find("[v&lt;w][6]"), std::string::npos);
}

// The attributes of an HTML text, each as name=value with the value read
// back (quoted either way, references decoded), in order.
std::vector<std::string> HtmlAttributes(std::string_view Html)
{
    std::vector<std::string> Result;
    for (std::size_t Eq = Html.find('='); Eq != std::string_view::npos; Eq = Html.find('=', Eq + 1)) {
        if (Eq + 1 >= Html.size() || (Html[Eq + 1] != '"' && Html[Eq + 1] != '\''))
            continue;
        std::size_t Start = Eq;
        while (Start > 0 && Html[Start - 1] != ' ')
            --Start;
        const std::size_t End = Html.find(Html[Eq + 1], Eq + 2);
        if (End == std::string_view::npos)
            break;
        Result.push_back(std::string(Html.substr(Start, Eq - Start)) + "=" +
                         XmlDecodeEntities(Html.substr(Eq + 2, End - Eq - 2)));
        Eq = End;
    }
    return Result;
}

// method="html": the data's quotation marks and ampersands stay inside the
// attribute values they belong to.
TEST(XsltPeer, HtmlAttributesEscaped)
{
    TTempFolder Folder;
    const std::string Source = Folder.Write(
        "data.xml", "<r><a t='say \"hi\" &amp; bye' u='&lt;b&gt; &amp;amp; &apos;q&apos;' "
                    "h='a b?x=1&amp;y=\"2\"' v='\" onclick=\"alert(1)'/></r>");
    const std::string Body =
        "<xsl:output method=\"html\"/><xsl:template match=\"/\"><html><body>"
        "<p title=\"{r/a/@t}\" class=\"{r/a/@u}\"><a href=\"{r/a/@h}\" id=\"{r/a/@v}\">x</a></p>"
        "<div><xsl:attribute name=\"title\"><xsl:value-of select=\"r/a/@v\"/></xsl:attribute>d</div>"
        "<form><xsl:copy-of select=\"r/a/@t\"/>f</form></body></html></xsl:template>";
    const TRuns R = RunBeside(Folder, Sheet(Body), Source, false);
    const std::vector<std::string> Ours = HtmlAttributes(R.Ours), Peer = HtmlAttributes(R.Peer);
    EXPECT_EQ(Ours, Peer) << R.Ours << "\n" << R.Peer;
    EXPECT_EQ(Ours.size(), 6u);
    EXPECT_NE(R.Ours.find("title=\"say &quot;hi&quot; &amp; bye\""), std::string::npos) << R.Ours;
    EXPECT_NE(R.Ours.find("class=\"<b> &amp;amp; 'q'\""), std::string::npos) << R.Ours;
}

// Only cases where this processor's behaviour is XSLT 1.0's.
TEST(XsltPeer, Transformer)
{
    ComparePeerRows({{"avt.xsl", {}}, {"priority.xsl", {}}, {"include.xsl", {}}, {"import.xsl", {}},
                     {"modes.xsl", {}}});
}

TEST(XsltPeer, Instructions)
{
    ComparePeerRows({{"identity.xsl", {}},
                     {"sort-text.xsl", {}},
                     {"sort-number.xsl", {}},
                     {"ifchoose.xsl", {}},
                     {"recursion.xsl", {}},
                     {"variables.xsl", {}},
                     {"variables.xsl", {"label", "given"}},
                     {"creation.xsl", {}}});
}

// Keys, node-set and document() as xsltproc gives them, each row on the
// same source: keys whose use gives several nodes, several xsl:key of one
// name, keys of the documents document() loads, document() of a node set,
// node-set of nodes and of a text, and the functions function-available
// names. The controls held before those did.
TEST(XsltPeer, KeysNodeSetsAndDocuments)
{
    TTempFolder Folder;
    const std::string One = Folder.Write("one.xml", "<d><e k=\"1\"/><e k=\"1\"/><e k=\"2\"/></d>");
    const std::string Two = Folder.Write("two.xml", "<d><e k=\"1\"/><e k=\"3\"><e k=\"1\"/></e></d>");
    const std::string Source = "<r><b id=\"1\"><tag>x</tag><tag>y</tag></b><b id=\"2\"><tag>y</tag><tag>y</tag>"
                               "</b><c ref=\"y\" id=\"2\"/><q>x</q><q>2</q><f href=\"" +
                               One + "\"/><f href=\"" + Two + "\"/></r>";
    const std::string TopLevel =
        "<xsl:key name=\"t\" match=\"b\" use=\"tag\"/><xsl:key name=\"t\" match=\"c\" use=\"@ref\"/>"
        "<xsl:key name=\"id\" match=\"b|c\" use=\"@id\"/><xsl:key name=\"d\" match=\"e\" use=\"@k\"/>"
        "<xsl:variable name=\"frag\"><x>1</x><x>2</x></xsl:variable>";
    const auto TextSheetOf = [](const std::string& Body) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
               "xmlns:exsl=\"http://exslt.org/common\"><xsl:output method=\"text\"/>" +
               Body + "</xsl:stylesheet>";
    };
    const std::string_view List = "<xsl:value-of select=\"concat(name(), @id, @ref, @k)\"/>,";
    const std::string Rows[] = {
        // function-available of node-set and unparsed-entity-uri, and the
        // portable idiom that asks before it calls.
        "<xsl:value-of select=\"concat(function-available('exsl:node-set'), "
        "function-available('unparsed-entity-uri'), function-available('key'), function-available('nothere'))\"/>",
        "<xsl:choose><xsl:when test=\"function-available('exsl:node-set')\"><xsl:value-of "
        "select=\"count(exsl:node-set($frag)/x)\"/></xsl:when><xsl:otherwise>none</xsl:otherwise></xsl:choose>",
        // node-set of nodes: the nodes; of a text, a number or a Boolean: a text node.
        "<xsl:value-of select=\"concat(count(exsl:node-set(//b)), exsl:node-set(//b)[2]/@id, "
        "count(exsl:node-set(/r/*)/..))\"/>",
        "<xsl:value-of select=\"concat(count(exsl:node-set('abc')), exsl:node-set('abc'), '|', "
        "count(exsl:node-set('abc')/self::text()), exsl:node-set(1 + 1), exsl:node-set(1 = 1), "
        "exsl:node-set('a&amp;b'))\"/>",
        // Control: a fragment.
        "<xsl:value-of select=\"concat(count(exsl:node-set($frag)/x), exsl:node-set($frag)/x[2])\"/>",
        // A use of several nodes indexes each; two declarations of one name.
        "<xsl:value-of select=\"concat(count(key('t', 'x')), count(key('t', 'y')), count(key('t', 'z')))\"/>",
        "<xsl:for-each select=\"key('t', /r/q)\">" + std::string(List) +
            "</xsl:for-each>|<xsl:for-each "
            "select=\"key('t', /r/b/tag)\">" +
            std::string(List) + "</xsl:for-each>",
        // Control: one declaration, one value a node.
        "<xsl:for-each select=\"key('id', /r/q[2])\">" + std::string(List) + "</xsl:for-each>",
        // Keys of a document that document() loaded, asked from it: its
        // root, one of its nodes, a predicate on its nodes.
        "<xsl:for-each select=\"document('" + One +
            "')\"><xsl:value-of select=\"concat(count(key('d', '1')), "
            "count(key('t', 'y')), count(//e[count(key('d', @k)) = 2]))\"/></xsl:for-each>,<xsl:value-of "
            "select=\"count(key('d', '1'))\"/>",
        // document() of a node set: each node's document, their keys apart.
        "<xsl:value-of select=\"count(document(//f/@href))\"/>:<xsl:for-each select=\"document(//f/@href)\">"
        "<xsl:value-of select=\"count(key('d', '1'))\"/>,</xsl:for-each><xsl:for-each "
        "select=\"document(//f/@href)//e[@k = 3]\"><xsl:value-of select=\"count(key('d', '1'))\"/></xsl:for-each>",
        // Control: document() of a text.
        "<xsl:value-of select=\"count(document('" + Two + "')//e)\"/>",
    };
    for (const std::string& Body : Rows)
        ExpectAsXsltproc(TextSheetOf(TopLevel + "<xsl:template match=\"/\">" + Body + "</xsl:template>"), Source);

    // A string look-up keeps this processor's order, the last indexed first:
    // xsltproc's list backwards.
    const std::string Style =
        TextSheetOf(TopLevel + "<xsl:template match=\"/\"><xsl:for-each select=\"key('t', 'y')\">" + std::string(List) +
                    "</xsl:for-each></xsl:template>");
    const TPeerResult Peer =
        RunPeer("xsltproc", {Folder.Write("order.xsl", Style), Folder.Write("order.xml", Source)}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(Peer.Output, "b1,b2,c2y,");
    auto T = LoadSheet(Style);
    EXPECT_EQ(TransformToText(*T, Source), "c2y,b2,b1,");
}

TEST(XsltPeer, NumbersKeysAndFunctions)
{
    ComparePeerRows({{"numbering.xsl", {}},
                     {"keys.xsl", {}},
                     {"format.xsl", {}},
                     {"functions.xsl", {}},
                     {"grouping.xsl", {}}});
}

// The axes around each element and text: counted, tested, and their
// first node.
TEST(XsltPeer, Axes)
{
    ComparePeerRows({{"axes.xsl", {}}});
}

} // namespace

namespace {

constexpr std::string_view Catalog =
    "<catalog><item id=\"i1\" cat=\"b\" price=\"10\">Pen</item><item id=\"i2\" cat=\"a\" price=\"3\">Ink</item>"
    "<item id=\"i3\" cat=\"B\" price=\"7\">Pad</item><!--c--><note>n &amp; m</note></catalog>";

TEST(XsltVariables, ScopesAndParameters)
{
    // Each level sees its own parameter, the outer value back after the inner call.
    auto Recursive = LoadSheet(Sheet(
        "<xsl:template match=\"/\"><out><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" select=\"2\"/>"
        "</xsl:call-template></out></xsl:template><xsl:template name=\"t\"><xsl:param name=\"n\"/>"
        "<xsl:param name=\"a\" select=\"5\"/><xsl:param name=\"b\" select=\"$a * 2\"/>"
        "<xsl:if test=\"$n &gt; 0\"><l n=\"{$n}\" b=\"{$b}\"><xsl:call-template name=\"t\"><xsl:with-param name=\"n\" "
        "select=\"$n - 1\"/></xsl:call-template></l><e n=\"{$n}\"/></xsl:if></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Recursive, Catalog),
              "<out><l n=\"2\" b=\"10\"><l n=\"1\" b=\"10\"/><e n=\"1\"/></l><e n=\"2\"/></out>");

    // with-param text is an expression; a variable's text is a string.
    auto Kinds = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:variable name=\"v\">2</xsl:variable>"
                                 "<xsl:call-template name=\"t\"><xsl:with-param name=\"p\">2</xsl:with-param>"
                                 "</xsl:call-template></xsl:template><xsl:template name=\"t\"><xsl:param name=\"p\"/>"
                                 "</xsl:template>"));
    TTraceLog Log;
    Kinds->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    TransformToXml(*Kinds, Catalog);
    auto Has = [&](std::string_view Text) {
        return std::any_of(Log.Lines.begin(), Log.Lines.end(),
                           [&](const std::string& Line) { return Line.ends_with(Text); });
    };
    EXPECT_TRUE(Has("  Variable $v = String.ToString :2"));
    EXPECT_TRUE(Has("  With-Param $p = Number.ToString :2"));

    // A for-each variable outlives the loop with the last pass's value; an
    // xsl:if variable is gone after the if.
    auto Loop = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:for-each select=\"//item\"><xsl:variable name=\"last\" "
                                "select=\"@id\"/></xsl:for-each><r v=\"{$last}\"/></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Loop, Catalog), "<r v=\"i3\"/>");
    auto Gone = LoadSheet(Sheet("<xsl:template match=\"/\" name=\"main\"><xsl:if test=\"true()\"><xsl:variable "
                                "name=\"x\" select=\"1\"/></xsl:if><r v=\"{$x}\"/></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Gone, Catalog); }), "Variable x not found template main");

    // An external parameter overrides a top-level one whatever its case.
    auto External = LoadSheet(Sheet("<xsl:param name=\"x\" select=\"'default'\"/><xsl:variable name=\"y\" select=\"1\"/>"
                                    "<xsl:template match=\"/\"><r x=\"{$x}\" y=\"{$y}\"/></xsl:template>"));
    EXPECT_EQ(TransformToXml(*External, Catalog), "<r x=\"default\" y=\"1\"/>");
    External->Parameters().Add("X", Variant("given"));
    External->Parameters().Add("Y", Variant(2));
    EXPECT_EQ(TransformToXml(*External, Catalog), "<r x=\"given\" y=\"2\"/>");

    const struct { std::string Sheet; std::string_view Message; } Errors[] = {
        {Sheet("<xsl:variable name=\"a\" select=\"$b\"/><xsl:variable name=\"b\" select=\"$a\"/>"
               "<xsl:template match=\"/\"/>"),
         "Référence circulaire à la variable globale a."},
        {Sheet("<xsl:template match=\"/\"><xsl:call-template name=\"t\"><xsl:with-param name=\"p\"/>"
               "</xsl:call-template></xsl:template><xsl:template name=\"t\"><xsl:param name=\"p\"/></xsl:template>"),
         "with-param p has no select"},
        {Sheet("<xsl:template match=\"/\"><xsl:call-template name=\"zz\"/></xsl:template>"), "Template zz not found"},
        {Sheet("<xsl:template match=\"/\"><xsl:apply-imports/></xsl:template>"),
         "xsl:apply-imports current template has no name"},
    };
    for (const auto& E : Errors) {
        SCOPED_TRACE(E.Message);
        auto T = LoadSheet(E.Sheet);
        TTraceLog Trace;
        T->OnTrace = TxslraceEvent(&Trace, &TTraceLog::Traced);
        EXPECT_EQ(MessageOf([&] { TransformToXml(*T, Catalog); }), E.Message);
        EXPECT_EQ(T->TemplateCount(), 0);
        if (E.Message == "Template zz not found") {
            EXPECT_EQ(Trace.Lines.back(), "  ERROR call-template zz NOT FOUND");
        }
    }
    auto NoImport = LoadSheet(Sheet("<xsl:template match=\"/\" name=\"n\"><a/><xsl:apply-imports/><b/></xsl:template>"));
    EXPECT_EQ(TransformToXml(*NoImport, Catalog), "<a/><b/>");
}

TEST(XsltVariables, AVariablesTextPiecesKeepTheirCharacters)
{
    // Each piece a variable's content writes is taken once, as it stands:
    // text that spells a reference stays a reference's spelling.
    const struct { std::string_view Content; std::string_view Result; } Cases[] = {
        {"<xsl:value-of select=\"'&amp;lt;'\"/><xsl:text>x</xsl:text>", "<r v=\"&amp;lt;x\">&amp;lt;x</r>"},
        {"<xsl:text>&lt;</xsl:text><xsl:value-of select=\"'&amp;amp;'\"/><xsl:text>&amp;</xsl:text>",
         "<r v=\"&lt;&amp;amp;&amp;\">&lt;&amp;amp;&amp;</r>"},
        {"<xsl:text>a</xsl:text><xsl:text></xsl:text><xsl:text>b</xsl:text>", "<r v=\"ab\">ab</r>"},
        {"<xsl:for-each select=\"//item\"><xsl:value-of select=\"@id\"/>;</xsl:for-each>",
         "<r v=\"i1;i2;i3;\">i1;i2;i3;</r>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Content);
        auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:variable name=\"v\">" + std::string(C.Content) +
                                 "</xsl:variable><r v=\"{$v}\"><xsl:value-of select=\"$v\"/></r></xsl:template>"));
        EXPECT_EQ(TransformToXml(*T, Catalog), C.Result);
    }
}

TEST(XsltVariables, ApplyImportsTakesTheParameters)
{
    TTempFolder Folder;
    Folder.Write("base.xsl", Sheet("<xsl:template name=\"t\" match=\"item\"><xsl:param name=\"p\" select=\"'dflt'\"/>"
                                   "<base p=\"{$p}\"/></xsl:template>"));
    std::string Main = Folder.Write("main.xsl", Sheet("<xsl:import href=\"base.xsl\"/><xsl:template match=\"/\"><out>"
                                                      "<xsl:call-template name=\"t\"><xsl:with-param name=\"p\" "
                                                      "select=\"'given'\"/></xsl:call-template></out></xsl:template>"
                                                      "<xsl:template name=\"t\"><xsl:param name=\"p\"/><own/>"
                                                      "<xsl:apply-imports/></xsl:template>"));
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromFile(*T, Main, false);
    EXPECT_EQ(TransformToXml(*T, Catalog), "<out><own/><base p=\"given\"/></out>");
}

TEST(XsltFlow, ApplyTemplatesSortAndChoose)
{
    auto T = LoadSheet(Sheet(
        "<xsl:template match=\"/\"><out><xsl:apply-templates select=\"catalog\"/></out></xsl:template>"
        "<xsl:template match=\"catalog\"><xsl:apply-templates/></xsl:template>"
        "<xsl:template match=\"comment()\"><comment/></xsl:template>"
        "<xsl:template match=\"item\"><i p=\"{position()}\" l=\"{last()}\"/></xsl:template>"
        "<xsl:template match=\"note\"/>"));
    EXPECT_EQ(TransformToXml(*T, Catalog), "<out><i p=\"1\" l=\"4\"/><i p=\"2\" l=\"4\"/><i p=\"3\" l=\"4\"/></out>");

    // Several sorts each sort the whole set in turn: the last key decides first.
    auto Multi = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:for-each select=\"//item\">"
                                 "<xsl:sort select=\"@price\" data-type=\"number\"/><xsl:sort select=\"@cat\"/>"
                                 "<xsl:value-of select=\"@id\"/></xsl:for-each></out></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Multi, Catalog), "<out>i2i3i1</out>");  // by cat (a, b, B: case ignored), then price order kept
    const struct { std::string_view Sort; std::string_view Result; } Sorts[] = {
        {"<xsl:sort select=\"@price\" order=\"Ascending\"/>", "<out>i3i2i1</out>"},  // a capital: descending
        {"<xsl:sort select=\"@price\" data-type=\"NUMBER\"/>", "<out>i2i3i1</out>"},
        {"<xsl:sort select=\"@price\"/>", "<out>i1i2i3</out>"},                      // as text: "10" < "3"
        {"<xsl:sort select=\"@cat\" order=\"descending\"/>", "<out>i3i1i2</out>"},   // equal keys reversed
        {"<xsl:sort/>", "<out>i2i3i1</out>"},                                        // the node's text
    };
    for (const auto& S : Sorts) {
        SCOPED_TRACE(S.Sort);
        auto Sorted = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:for-each select=\"//item\">" +
                                      std::string(S.Sort) + "<xsl:value-of select=\"@id\"/></xsl:for-each></out>"
                                      "</xsl:template>"));
        EXPECT_EQ(TransformToXml(*Sorted, Catalog), S.Result);
    }

    auto Choose = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:choose><xsl:when test=\"1\"><first/></xsl:when>"
                                  "<xsl:when test=\"1\"><second/></xsl:when><xsl:otherwise><other/></xsl:otherwise>"
                                  "</xsl:choose></out></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Choose, Catalog), "<out><first/></out>");

    auto Stop = LoadSheet(Sheet("<xsl:template match=\"/\"><out/><xsl:message terminate=\"yes\">Stopped</xsl:message>"
                                "</xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Stop, Catalog); }), "Stopped");
    auto Message = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:message>note <b/></xsl:message></out>"
                                   "</xsl:template>"));
    TTraceLog Log;
    Message->OnTrace = TxslraceEvent(&Log, &TTraceLog::Traced);
    EXPECT_EQ(TransformToXml(*Message, Catalog), "<out>note<b/></out>");
    // The content is produced like any body; the message itself is not traced.
    EXPECT_EQ(std::count_if(Log.Lines.begin(), Log.Lines.end(),
                            [](const std::string& Line) { return Line.find("note") != std::string::npos; }),
              1);

    auto Fallback = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:unknown/><xsl:fallback><fb/></xsl:fallback>"
                                    "</out></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Fallback, Catalog), "<out><fb/></out>");
}

TEST(XsltFlow, StripAndPreserveSpace)
{
    // The parser keeps a blank text only before a comment.
    constexpr std::string_view Spaced = "<r><a> <!--c--><x/></a><b> <!--c--><x/></b></r>";
    auto Count = [&](std::string_view Declarations) {
        auto T = LoadSheet(Sheet(std::string(Declarations) +
                                 "<xsl:template match=\"/\"><out><xsl:apply-templates select=\"r/*\"/></out>"
                                 "</xsl:template><xsl:template match=\"a|b\"><n c=\"{count(node())}\">"
                                 "<xsl:apply-templates/></n></xsl:template><xsl:template match=\"text()\"><t/>"
                                 "</xsl:template><xsl:template match=\"x\"/>"));
        return TransformToXml(*T, Spaced);
    };
    EXPECT_EQ(Count(""), "<out><n c=\"3\"><t/></n><n c=\"3\"><t/></n></out>");
    EXPECT_EQ(Count("<xsl:strip-space elements=\"a b\"/>"), "<out><n c=\"3\"/><n c=\"3\"/></out>");
    EXPECT_EQ(Count("<xsl:strip-space elements=\"*\"/><xsl:preserve-space elements=\"b\"/>"),
              "<out><n c=\"3\"/><n c=\"3\"><t/></n></out>");
}

TEST(XsltNodes, CreationAndCopy)
{
    const struct { std::string_view Body; std::string_view Result; } Rows[] = {
        {"<out><xsl:value-of select=\"//note\"/></out>", "<out>n &amp; m</out>"},
        {"<out><xsl:value-of select=\"//note\" disable-output-escaping=\"yes\"/></out>", "<out>n & m</out>"},
        {"<out><xsl:value-of select=\"//item\"/></out>", "<out>Pen</out>"},
        {"<out><xsl:attribute name=\"t\">  lit {x}  </xsl:attribute><xsl:attribute name=\"v\"><xsl:value-of "
         "select=\"1 + 1\"/></xsl:attribute></out>",
         "<out t=\"lit {x}\" v=\"2\"/>"},
        {"<xsl:for-each select=\"//note\"><xsl:element name=\"{local-name()}\"/></xsl:for-each>", "<note/>"},
        {"<xsl:for-each select=\"//item[2]\"><xsl:copy use-attribute-sets=\"s1 s2\"/></xsl:for-each>",
         "<item one=\"1\" both=\"s2\" two=\"2\"/>"},
        {"<out xsl:use-attribute-sets=\"s1\" xsl:attribute=\"named\"/>", "<out one=\"1\" both=\"s1\" named=\"n\"/>"},
        {"<out><xsl:copy-of select=\"1 + 1\"/><xsl:comment>note</xsl:comment></out>", "<out>note</out>"},
        {"<out><xsl:processing-instruction name=\"pi\">text<e/></xsl:processing-instruction></out>",
         "<out>text<e/></out>"},
        {"<out><xsl:text>a &amp; b</xsl:text><xsl:text disable-output-escaping=\"yes\">&lt;x/&gt;</xsl:text></out>",
         "<out>a &amp; b<x/></out>"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Body);
        auto T = LoadSheet(Sheet("<xsl:attribute-set name=\"s1\"><xsl:attribute name=\"one\">1</xsl:attribute>"
                                 "<xsl:attribute name=\"both\">s1</xsl:attribute></xsl:attribute-set>"
                                 "<xsl:attribute-set name=\"s2\"><xsl:attribute name=\"two\">2</xsl:attribute>"
                                 "<xsl:attribute name=\"both\">s2</xsl:attribute></xsl:attribute-set>"
                                 "<xsl:attribute name=\"named\">n</xsl:attribute>"
                                 "<xsl:template match=\"/\">" + std::string(R.Body) + "</xsl:template>"));
        EXPECT_EQ(TransformToXml(*T, Catalog), R.Result);
    }
    auto Early = LoadSheet(Sheet("<xsl:template match=\"/\"><xsl:attribute name=\"a\">1</xsl:attribute></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*Early, Catalog); }), "No context to produce Attribute a");
}

// A copied element keeps the namespaces of its name and its attributes'
// names, declared where the result does not already declare them; a
// namespace-checking reader (xmllint) finds the same namespaces.
TEST(XsltNodes, CopiesCarryTheirNamespaces)
{
    constexpr std::string_view Source =
        "<r xmlns=\"urn:d\" xmlns:n=\"urn:n\" xmlns:u=\"urn:unused\"><n:a n:x=\"1\" y=\"2\"><b/></n:a></r>";
    constexpr std::string_view Identity =
        "<xsl:template match=\"@*|node()\"><xsl:copy><xsl:apply-templates select=\"@*|node()\"/></xsl:copy>"
        "</xsl:template>";
    const struct { std::string_view Body, Result; } Rows[] = {
        {"<xsl:template match=\"/\"><out><xsl:copy-of select=\"/*/*\"/></out></xsl:template>",
         "<out><n:a n:x=\"1\" y=\"2\" xmlns:n=\"urn:n\" xmlns=\"urn:d\"><b/></n:a></out>"},
        {"<xsl:template match=\"/\"><out><xsl:apply-templates select=\"/*/*\"/></out></xsl:template>",
         "<out><n:a xmlns:n=\"urn:n\" n:x=\"1\" y=\"2\"><b xmlns=\"urn:d\"/></n:a></out>"},
        {"<xsl:template match=\"/\"><xsl:apply-templates/></xsl:template>",
         "<r xmlns=\"urn:d\" xmlns:n=\"urn:n\" xmlns:u=\"urn:unused\"><n:a n:x=\"1\" y=\"2\"><b/></n:a></r>"},
        {"<xsl:template match=\"/\"><out xmlns=\"urn:o\"><xsl:copy-of select=\"/*/*/*\"/><xsl:for-each "
         "select=\"/*/*\"><xsl:copy/></xsl:for-each></out></xsl:template>",
         "<out xmlns=\"urn:o\"><b xmlns=\"urn:d\"/><n:a xmlns:n=\"urn:n\"/></out>"},
        {"<xsl:template match=\"/\"><out><xsl:for-each select=\"/*/*\"><e><xsl:copy-of select=\"@*\"/></e>"
         "</xsl:for-each></out></xsl:template>",
         "<out><e n:x=\"1\" xmlns:n=\"urn:n\" y=\"2\"/></out>"},
    };
    TTempFolder Folder;
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Body);
        auto T = LoadSheet(Sheet(std::string(Identity) + std::string(R.Body)));
        std::string Result = TransformToXml(*T, Source);
        EXPECT_EQ(Result, R.Result);
        std::string File = Folder.Write("result.xml", Result);
        TPeerResult Peer = RunPeer("xmllint",
                                   {"--xpath",
                                    "concat(namespace-uri(//*[local-name() = 'a']), ' ', namespace-uri(//*[local-name() "
                                    "= 'b']), ' ', namespace-uri(//@*[local-name() = 'x']))",
                                    File},
                                   "libxml2-utils");
        EXPECT_EQ(Peer.ExitCode, 0);
        std::string Expected = std::string(R.Result.find("<n:a") != std::string_view::npos ? "urn:n" : "") + " " +
                               (R.Result.find("<b") != std::string_view::npos ? "urn:d" : "") + " " +
                               (R.Result.find("n:x") != std::string_view::npos ? "urn:n" : "");
        EXPECT_EQ(Peer.Output.substr(0, Peer.Output.find_last_not_of("\n") + 1), Expected);
    }
}

TEST(XsltLimits, EndlessRecursionStops)
{
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:call-template name=\"loop\"/></out></xsl:template>"
                             "<xsl:template name=\"loop\"><xsl:call-template name=\"loop\"/></xsl:template>"));
    EXPECT_EQ(MessageOf([&] { TransformToXml(*T, Catalog); }), "Modèles imbriqués sur plus de 3000 niveaux (modèle loop).");
    EXPECT_EQ(T->TemplateCount(), 0);
    EXPECT_EQ(T->ContextCount(), 0);
    EXPECT_EQ(T->ProducerCount(), 0);
    // Each level of this recursion is two template runs (the template and its xsl:if).
    auto Shallow = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:call-template name=\"d\"><xsl:with-param "
                                   "name=\"n\" select=\"400\"/></xsl:call-template></out></xsl:template>"
                                   "<xsl:template name=\"d\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">"
                                   "<xsl:call-template name=\"d\"><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
                                   "</xsl:call-template></xsl:if></xsl:template>"));
    EXPECT_EQ(TransformToXml(*Shallow, Catalog), "<out/>");
    EXPECT_EQ(TransformToXml(*Shallow, "<r/>"), "<out/>");
}

// A runaway recursion whose every level holds Literals nested literal
// elements (none: a template applying itself); Method "text" writes text.
std::string LiteralRecursion(int Literals, std::string_view Method = "xml")
{
    std::string Open, Close;
    for (int I = 0; I < Literals; ++I) {
        Open += "<a>";
        Close += "</a>";
    }
    return Sheet("<xsl:output method=\"" + std::string(Method) + "\"/><xsl:template match=\"/\">" + Open +
                 "<xsl:apply-templates select=\".\"/>" + Close + "</xsl:template>");
}

// Runs the stylesheet into the output of its method and expects the nesting
// error, with the transformer's stacks unwound.
void ExpectNestingError(std::string_view Stylesheet)
{
    auto T = LoadSheet(Stylesheet);
    const std::string Message = MessageOf([&] {
        if (T->Method() == xMethodText)
            TransformToText(*T, "<r/>");
        else
            TransformToXml(*T, "<r/>");
    });
    // The template is named by its pattern when it has no name.
    EXPECT_EQ(Message, "Modèles imbriqués sur plus de 3000 niveaux (modèle /).");
    EXPECT_EQ(T->TemplateCount(), 0);
    EXPECT_EQ(T->ContextCount(), 0);
    EXPECT_EQ(T->ProducerCount(), 0);
}

// Literal elements around each level of a recursion take stack of their
// own: the deepest a stylesheet may nest them (997 inside its root and
// template) still ends in the nesting error rather than a crash.
constexpr int LiteralCounts[] = {0, 2, 40, 200, 997};

TEST(XsltLimits, RecursionOnASmallStackEndsInTheNestingError)
{
    constexpr std::size_t OneMegabyte = 1024 * 1024;
    for (int Literals : LiteralCounts) {
        SCOPED_TRACE(Literals);
        RunOnStack(OneMegabyte, [&] { ExpectNestingError(LiteralRecursion(Literals)); });
        RunOnStack(OneMegabyte, [&] { ExpectNestingError(LiteralRecursion(Literals, "text")); });
    }
}

// The stack of the main thread carries results tens of thousands of
// elements deep. Building them costs the same for each element at any
// depth: whether the new element's owners are updating is found kept at
// its owner, never looked up the whole chain.
TEST(XsltLimits, RecursionEndsInTheNestingError)
{
    for (int Literals : LiteralCounts) {
        SCOPED_TRACE(Literals);
        const std::uint64_t Before = TxmlBase::UpdatingOwnersRead();
        ExpectNestingError(LiteralRecursion(Literals));
        ExpectNestingError(LiteralRecursion(Literals, "text"));
        // A few owners read for each element of the levels.
        EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Before, 4u * MaxTemplateNesting * (Literals + 1));
    }
    // A thousand would nest the stylesheet deeper than any XML document may.
    EXPECT_TRUE(MessageOf([] { LoadSheet(LiteralRecursion(1000)); })
                    .starts_with("XML Parser Error Line:1 Éléments imbriqués sur plus de 1000 niveaux."));
}

// Recursions as deep as xsltproc runs by default (it counts parameters
// with the calls, so these stop it near 1,500 levels): the levels counted
// are the calls, not the bodies of xsl:if and xsl:choose, and the result is
// xsltproc's. A runaway one names its template.
// A result tree built deep into a variable and copied whole: 1,400 calls of
// 16 nested literal elements make 22,400 levels, which xsltproc copies in a
// fraction of a second; a copy costs its nodes, not its nodes times their
// depth. Each copy here is counted and its deepest name read, as xsltproc
// does them. Five times deeper, the copy runs (or ends with the nesting
// error of the stack left, at once).
TEST(XsltLimits, DeepResultTreesCopyAsXsltproc)
{
    std::string Open, Close;
    for (int I = 0; I < 16; ++I) {
        Open += "<l" + std::to_string(I) + ">";
        Close.insert(0, "</l" + std::to_string(I) + ">");
    }
    const auto Style = [&](int Calls) {
        return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
               "xmlns:exsl=\"http://exslt.org/common\"><xsl:output method=\"text\"/>"
               "<xsl:template name=\"r\"><xsl:param name=\"i\"/><xsl:if test=\"$i &gt; 0\">" +
               Open +
               "<xsl:call-template name=\"r\"><xsl:with-param name=\"i\" select=\"$i - 1\"/></xsl:call-template>" +
               Close +
               "</xsl:if><xsl:if test=\"$i = 0\"><z/></xsl:if></xsl:template><xsl:template match=\"/\"><xsl:variable name=\"v\"><xsl:call-template name=\"r\">"
               "<xsl:with-param name=\"i\" select=\"" +
               std::to_string(Calls) +
               "\"/></xsl:call-template>"
               "</xsl:variable><xsl:variable name=\"copy\"><c><xsl:copy-of select=\"$v\"/></c></xsl:variable>"
               "<xsl:variable name=\"twice\"><xsl:copy-of select=\"exsl:node-set($copy)/c\"/></xsl:variable>"
               "<xsl:value-of select=\"concat(count(exsl:node-set($twice)//*), name(exsl:node-set($twice)//z/..))\"/>"
               "</xsl:template></xsl:stylesheet>";
    };
    TTempFolder Folder;
    const std::string Shallow = Style(1400);
    const TPeerResult Peer =
        RunPeer("xsltproc", {Folder.Write("deep.xsl", Shallow), Folder.Write("one.xml", "<r/>")}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(Peer.Output, "22402l15");
    auto T = LoadSheet(Shallow);
    std::string Result;
    RunOnStack(256 * 1024 * 1024, [&] { Result = TransformToText(*T, "<r/>"); });
    EXPECT_EQ(Result, Peer.Output);
    // Control: a shallow copy of many nodes.
    auto Wide = LoadSheet(Style(4));
    EXPECT_EQ(TransformToText(*Wide, "<r/>"), "66l15");

    auto Deeper = LoadSheet(Style(7000));
    Deeper->SetRunLimits({0, 0, 8000});
    std::string Message;
    RunOnStack(256 * 1024 * 1024, [&] { Message = MessageOf([&] { Result = TransformToText(*Deeper, "<r/>"); }); });
    if (Message.empty())
        EXPECT_EQ(Result, "112002l15");
    else
        EXPECT_NE(Message.find("imbriqué trop profondément"), std::string::npos) << Message;
}

TEST(XsltLimits, RecursionAsDeepAsXsltprocs)
{
    std::string Siblings = "<r>", Csv = "<csv>";
    for (int I = 0; I < 1400; ++I)
        Siblings += "<i>" + std::to_string(I % 10) + "</i>";
    for (int I = 0; I < 990; ++I)
        Csv += (I ? "," : "") + std::to_string(I);
    Siblings += "</r>";
    Csv += "</csv>";
    const struct
    {
        std::string_view File;
        std::string Source;
    } Rows[] = {{"countdown-if.xsl", "<r/>"}, {"sibling-walk.xsl", Siblings}, {"csv-split.xsl", Csv}};
    TTempFolder Folder;
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        auto T = LoadSheet(ReadFixture("xslt/" + std::string(R.File)));
        std::string Result;
#if defined(NODE_ARENA_ASAN)
        // The sanitizer's frames are several times larger.
        RunOnStack(64 * 1024 * 1024, [&] { Result = TransformToXml(*T, R.Source); });
#else
        Result = TransformToXml(*T, R.Source);
#endif
        const TPeerResult Peer =
            RunPeer("xsltproc", {FixturePath("xslt/" + std::string(R.File)), Folder.Write("source.xml", R.Source)},
                    "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        EXPECT_EQ(Canonical(Folder, Result), Canonical(Folder, Peer.Output));
    }
    // Past the calls a run may nest, the template is named; a caller may
    // lower or raise that bound (the stack left still bounds it).
    std::string Runaway = ReadFixture("xslt/countdown-if.xsl");
    Runaway.replace(Runaway.find("1400"), 4, "5000");
    auto T = LoadSheet(Runaway);
    std::string Message;
    RunOnStack(256 * 1024 * 1024, [&] { Message = MessageOf([&] { TransformToXml(*T, "<r/>"); }); });
    EXPECT_EQ(Message, "Modèles imbriqués sur plus de 3000 niveaux (modèle down).");
    T->SetRunLimits({0, 0, 100});
    EXPECT_EQ(MessageOf([&] { TransformToXml(*T, "<r/>"); }), "Modèles imbriqués sur plus de 100 niveaux (modèle down).");
    T->SetRunLimits({0, 0, 6000});
    std::string Deep;
    RunOnStack(256 * 1024 * 1024, [&] { Deep = TransformToXml(*T, "<r/>"); });
    EXPECT_EQ(Deep, "<out><bottom/></out>");
    EXPECT_EQ(T->TemplateCount(), 0);
}

TEST(XsltLimits, RecursionEndingBelowTheLimitProducesItsResult)
{
    // Levels calls, each inside Literals literal elements.
    const auto Countdown = [](int Levels, int Literals) {
        std::string Open, Close;
        for (int I = 0; I < Literals; ++I) {
            Open += "<a>";
            Close += "</a>";
        }
        return Sheet("<xsl:template match=\"/\"><out><xsl:call-template name=\"d\"><xsl:with-param name=\"n\" "
                     "select=\"" + std::to_string(Levels) + "\"/></xsl:call-template></out></xsl:template>"
                     "<xsl:template name=\"d\"><xsl:param name=\"n\"/><xsl:if test=\"$n &gt; 0\">" + Open +
                     "<xsl:call-template name=\"d\"><xsl:with-param name=\"n\" select=\"$n - 1\"/>"
                     "</xsl:call-template>" + Close + "</xsl:if></xsl:template>");
    };
    const auto Expected = [](int Depth) {
        std::string Open, Close;
        for (int I = 1; I < Depth; ++I) {
            Open += "<a>";
            Close += "</a>";
        }
        return "<out>" + Open + "<a/>" + Close + "</out>";
    };
    auto Deep = LoadSheet(Countdown(25, 40));
    EXPECT_EQ(TransformToXml(*Deep, "<r/>"), Expected(25 * 40));
    // 16,000 levels: built, written and freed at the cost of its elements.
    auto Deeper = LoadSheet(Countdown(400, 40));
    const std::uint64_t Before = TxmlBase::UpdatingOwnersRead();
#if defined(NODE_ARENA_ASAN)
    // The sanitizer's frames are several times larger: the writer's walk
    // would reach the stack's end and refuse the depth.
    std::string DeepResult;
    RunOnStack(64 * 1024 * 1024, [&] { DeepResult = TransformToXml(*Deeper, "<r/>"); });
    EXPECT_EQ(DeepResult, Expected(400 * 40));
#else
    EXPECT_EQ(TransformToXml(*Deeper, "<r/>"), Expected(400 * 40));
#endif
    // A few owners read for each element.
    EXPECT_LE(TxmlBase::UpdatingOwnersRead() - Before, 4u * (400 * 40 + 1));
    auto Small = LoadSheet(Countdown(5, 20));
    std::string Result;
    RunOnStack(1024 * 1024, [&] { Result = TransformToXml(*Small, "<r/>"); });
    EXPECT_EQ(Result, Expected(5 * 20));
}

TEST(XsltLimits, ContentVariablesAreNotKept)
{
    std::string Items = "<r>";
    for (int I = 0; I < 200; ++I)
        Items += "<i>" + std::to_string(I) + "</i>";
    Items += "</r>";
    auto T = LoadSheet(Sheet("<xsl:template match=\"/\"><out><xsl:for-each select=\"//i\"><xsl:variable name=\"c\">"
                             "<x><xsl:value-of select=\".\"/></x></xsl:variable><v n=\"{$c}\"/></xsl:for-each></out>"
                             "</xsl:template>"));
    TxmlItem* Variable = T->Root()->Items(0)->Items(0)->Items(0)->Items(0);
    ASSERT_NE(dynamic_cast<TxslVariable*>(Variable), nullptr);
    const int Before = Variable->ComponentCount();
    std::string First = TransformToXml(*T, Items);
    EXPECT_NE(First.find("<v n=\"199\"/>"), std::string::npos);
    EXPECT_EQ(Variable->ComponentCount(), Before);
    EXPECT_EQ(dynamic_cast<TxslVariable*>(Variable)->InstanceCount(), 0);
    EXPECT_EQ(TransformToXml(*T, Items), First);
    EXPECT_EQ(Variable->ComponentCount(), Before);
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

// The output of the stylesheet's method, as text.
std::string TransformByMethod(TxslTransformer& T, std::string_view Source)
{
    return T.Method() == xMethodText ? TransformToText(T, Source) : TransformToXml(T, Source);
}

// The transformation's error, with its stacks unwound.
std::string RefusalOf(TxslTransformer& T, std::string_view Source)
{
    const std::string Message = MessageOf([&] { TransformByMethod(T, Source); });
    EXPECT_EQ(T.TemplateCount(), 0);
    EXPECT_EQ(T.ContextCount(), 0);
    EXPECT_EQ(T.ProducerCount(), 0);
    return Message;
}

// Stylesheets whose work or result doubles at each of 200 levels, nesting
// no deeper than 400 template runs. Counted down from 9 instead of 401 they
// make what xsltproc makes; from 401 they would run 2^200 times, or build a
// result or a string of 2^200 nodes or characters, and are refused as soon
// as they pass a limit.
TEST(XsltLimits, DoublingRunsAreRefused)
{
    constexpr std::int64_t Unbounded = std::int64_t(1) << 40;
    const struct
    {
        std::string_view File;
        TxslRunLimits Floor;
        std::string_view Message;
    } Rows[] = {
        {"doubling-apply.xsl", {1 << 20, Unbounded}, "La transformation dépasse 1048576 étapes."},
        {"doubling-call.xsl", {1 << 20, Unbounded}, "La transformation dépasse 1048576 étapes."},  // text method
        {"doubling-apply.xsl", {Unbounded, 16 << 20}, "Le résultat de la transformation dépasse 16 Mio."},
        {"doubling-call.xsl", {Unbounded, 1 << 20}, "Le résultat de la transformation dépasse 1 Mio."},
        {"doubling-copy.xsl", {Unbounded, 16 << 20}, "Le résultat de la transformation dépasse 16 Mio."},
        {"doubling-text.xsl", {Unbounded, 16 << 20}, "Le texte de la transformation dépasse 1 Mio."},
        {"doubling-string.xsl", {Unbounded, 16 << 20}, "Le texte de la transformation dépasse 1 Mio."},
    };
    TTempFolder Folder;
    const std::string Source = FixturePath("xslt/source.xml");
    const std::string SourceText = ReadFixture("xslt/source.xml");
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        TRunFloorScope Scope(R.Floor);
        std::string Text = ReadFixture("xslt/" + std::string(R.File));
        auto T = LoadSheet(Text);
        EXPECT_EQ(RefusalOf(*T, SourceText), R.Message);

        // The next run counts from nothing.
        Text.replace(Text.find("401"), 3, "9");
        LoadfromString(*T, Text);
        TPeerResult Peer = RunPeer("xsltproc", {Folder.Write("finite.xsl", Text), Source}, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        const std::string Result = TransformByMethod(*T, SourceText);
        if (T->Method() == xMethodText)
            EXPECT_EQ(Result, Peer.Output);
        else
            EXPECT_EQ(Canonical(Folder, Result), Canonical(Folder, Peer.Output));
    }
}

// The limits in force by default stop the doubling runs too, in seconds.
TEST(XsltSlow, DoublingRunsAreRefusedByTheDefaultLimits)
{
    const struct
    {
        std::string_view File;
        std::string_view Message;
    } Rows[] = {
        {"doubling-apply.xsl", "Le résultat de la transformation dépasse 2048 Mio."},
        {"doubling-copy.xsl", "Le résultat de la transformation dépasse 2048 Mio."},
        {"doubling-string.xsl", "Le texte de la transformation dépasse 128 Mio."},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.File);
        auto T = LoadSheet(ReadFixture("xslt/" + std::string(R.File)));
        EXPECT_EQ(RefusalOf(*T, "<r/>"), R.Message);
    }
}

// A source of megabytes is copied whole: past the floor, a run's limits
// grow with its source and stylesheet.
TEST(XsltLimits, LargeTransformsPassInProportionToTheirInput)
{
    std::string Items = "<r>";
    for (int I = 0; I < 20000; ++I)
        Items += "<item id=\"" + std::to_string(I) + "\" kind=\"k" + std::to_string(I % 7) + "\"><name>Item " +
                 std::to_string(I) + "</name><text>" + std::string(150, 'a' + I % 26) + "</text></item>";
    Items += "</r>";
    ASSERT_GT(Items.size(), std::size_t(4) << 20);
    auto Src = Parse(Items);
    const std::string Expected = Body(*Src);
    auto Identity = LoadSheet(ReadFixture("xslt/identity.xsl"));
    for (TxslRunLimits Floor : {TxslRunLimits{}, TxslRunLimits{1000, 64 * 1024}}) {
        SCOPED_TRACE(Floor.Steps);
        TRunFloorScope Scope(Floor);
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        Identity->Transform(Src.get(), Target.get());
        EXPECT_EQ(Body(*Target), Expected);
    }
    // A doubling run is allowed its share of a small source, and no more.
    TRunFloorScope Scope({1000, 64 * 1024});
    std::string Small = "<r>";
    for (int I = 0; I < 100; ++I)
        Small += "<item/>";
    Small += "</r>";
    auto Endless = LoadSheet(ReadFixture("xslt/doubling-call.xsl"));
    const std::string Message = RefusalOf(*Endless, Small);
    ASSERT_TRUE(Message.starts_with("La transformation dépasse ")) << Message;
    EXPECT_GT(std::stoll(Message.substr(std::string_view("La transformation dépasse ").size())), 100 * XslStepsPerNode);
}

} // namespace

namespace {

std::string RunBody(std::string_view Body, std::string_view Source, std::string_view TopLevel = {})
{
    auto T = LoadSheet(Sheet(std::string(TopLevel) + "<xsl:template match=\"/\">" + std::string(Body) +
                             "</xsl:template>"));
    return TransformToXml(*T, Source);
}

TEST(XsltNumber, Formats)
{
    const struct { std::string_view Token; std::int64_t N; std::string_view Text; } Rows[] = {
        {"1", 3, "3"},       {"a", 28, "ab"},     {"A", 26, "Z"},       {"001", 7, "007"},
        {"a", 1, "a"},       {"A", 27, "AA"},     {"i", 4, "iv"},       {"I", 9, "IX"},
        {"i", 1994, "mcmxciv"}, {"I", 3999, "MMMCMXCIX"}, {"i", 4000, "4000"}, {"a", 0, "0"},
        {"I", -3, "-3"},     {"11", 5, "5"},      {"aa", 5, "5"},       {"Ii", 5, "5"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(std::string(R.Token) + " " + std::to_string(R.N));
        EXPECT_EQ(TxslNumber::FormatNumber(R.Token, R.N), R.Text);
    }
}

TEST(XsltNumber, Levels)
{
    constexpr std::string_view List = "<list><item>a</item><item>b</item><item>c</item><item>d</item></list>";
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//item[3]\"><xsl:number/>|<xsl:number format=\"(1)\"/>"
                  "</xsl:for-each></out>", List),
              "<out>3|(3)</out>");
    constexpr std::string_view Book =
        "<book><chapter><section/><section/></chapter><chapter><section/></chapter></book>";
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//chapter[1]/section[2]\"><xsl:number level=\"multiple\" "
                  "count=\"chapter|section\" format=\"1.1\"/></xsl:for-each></out>", Book),
              "<out>1.2</out>");
    const struct { std::string_view Number; std::string_view Result; } Rows[] = {
        {"<xsl:number value=\"2.5\"/>", "2"},
        {"<xsl:number value=\"3.5\"/>", "4"},
        {"<xsl:number value=\"7\" format=\"[1] a A\"/>", "[7] g G"},         // the last number serves every token
        {"<xsl:number value=\"7\" format=\"--\"/>", "--"},                   // no token: the text alone
        {"<xsl:number count=\"nothing\"/>", "0"},                            // no counted ancestor
        {"<xsl:number level=\"multiple\" count=\"chapter|section\" format=\"1.1.1\"/>", "2.1.1"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Number);
        EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//chapter[2]/section\">" + std::string(R.Number) +
                      "</xsl:for-each></out>", Book),
                  "<out>" + std::string(R.Result) + "</out>");
    }
    // Level any counts every node of any kind before, the ancestors and the
    // node itself, whatever "count" says; "from" stops it.
    constexpr std::string_view Any = "<r><a x=\"1\">t</a><b><c/></b></r>";
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//c\"><xsl:number level=\"any\" count=\"zz\"/></xsl:for-each></out>",
                  Any),
              "<out>7</out>");  // a, @x, text, then the document, r, b, c
    // "from" names an ancestor, which is left out of the count.
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//c\"><xsl:number level=\"any\" from=\"b\"/></xsl:for-each></out>",
                      Any),
              "<out>6</out>");
    EXPECT_EQ(MessageOf([&] { RunBody("<xsl:number level=\"sideways\"/>", Any); }),
              "Unsuported xsl:number level mode sideways");
}

// Level any as the counting is defined: every distinct node of the preceding
// siblings' subtrees at each level, the ancestors and the node itself, less
// the node "from" names.
std::int64_t CountedBefore(IxNode* Current, std::string_view From)
{
    IxNode* Stop = nullptr;
    for (IxNode* N = Current; N && !From.empty() && !Stop; N = N->GetParentNode())
        if (N->GetQName() == From)
            Stop = N;
    std::set<IxNode*> Seen;
    std::function<void(IxNode*)> Below = [&](IxNode* Node) {
        for (int I = 0; I < Node->GetNodeCount(); ++I)
            if (IxNode* Item = Node->getxNodeItem(I)) {
                Seen.insert(Item);
                Below(Item);
            }
    };
    for (IxNode* N = Current; IxNode* Parent = N->GetParentNode(); N = Parent) {
        int At = -1;
        for (int I = 0; I < Parent->GetNodeCount() && At < 0; ++I)
            if (Parent->getxNodeItem(I) == N)
                At = I;
        for (int I = At - 1; I >= 0; --I)
            if (IxNode* Sibling = Parent->getxNodeItem(I)) {
                Seen.insert(Sibling);
                Below(Sibling);
            }
    }
    for (IxNode* N = Current; N; N = N->GetParentNode())
        Seen.insert(N);
    Seen.erase(Stop);
    return static_cast<std::int64_t>(Seen.size());
}

// Every node of every kind, numbered at level any, with and without "from",
// in the source and in fragments made anew at each turn of a loop.
TEST(XsltNumber, AnyCountsEveryNodeBeforeInEveryTree)
{
    constexpr std::string_view Source =
        "<r a=\"1\"><!--c--><s x=\"1\" y=\"2\">t<i>u</i><i/><?p q?></s><b><s><i z=\"3\">v</i></s>w</b>"
        "<s><b/><i>x</i></s></r>";
    auto Doc = Parse(Source);
    TxmlPath Nodes(Doc.get(), "//node() | //@*");
    for (std::string_view From : {"", "s", "b", "r"}) {
        SCOPED_TRACE(std::string(From));
        std::string Expected = "<out>";
        for (int I = 0; I < Nodes.Count(); ++I)
            Expected += "<n>" + std::to_string(CountedBefore(Nodes.getItem(I), From)) + "</n>";
        Expected += "</out>";
        const std::string Number = From.empty() ? "<xsl:number level=\"any\"/>"
                                                : "<xsl:number level=\"any\" from=\"" + std::string(From) + "\"/>";
        EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//node() | //@*\"><n>" + Number + "</n></xsl:for-each></out>",
                          Source),
                  Expected);
    }
    // Each turn makes a new fragment, likely where the last one was.
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//i\"><xsl:variable name=\"f\"><a><b/>"
                      "<xsl:for-each select=\"ancestor::*\"><c/></xsl:for-each></a></xsl:variable>"
                      "<xsl:for-each select=\"$f//c\"><xsl:number level=\"any\"/>,</xsl:for-each>;"
                      "</xsl:for-each></out>",
                      Source),
              "<out>4,5,;4,5,;4,5,6,;4,5,;</out>");
    // Level single counts the node's own name among its siblings, up to it.
    EXPECT_EQ(RunBody("<out><xsl:for-each select=\"//i | //b\"><xsl:number/>,<xsl:number from=\"i\"/>;"
                      "</xsl:for-each></out>",
                      Source),
              "<out>1,0;2,1;1,0;1,0;1,1;1,1;</out>");
}

// The double nearest 1e300, a whole number, digit for digit.
constexpr std::string_view Exact1e300 =
    "100000000000000005250476025520442024870446858110815915491585411551180245798890819578637137"
    "508044786404370444383288387817694252323536043057564479218478670698284838720092657580373783"
    "023379478809005936895323497079994508111903896764088007465274278014249457925878882005684283"
    "8115669472196386865459400540160";

// A value is rounded to the nearest integer and written whole, past the
// 64-bit range too; the "1" token writes a negative one with its sign. NaN
// and the infinities have no integer: refused, naming the value.
TEST(XsltNumber, ValuesPastTheSixtyFourBitRange)
{
    const std::string Minus = "-" + std::string(Exact1e300);
    const struct { std::string_view Number; std::string_view Result; } Rows[] = {
        {"<xsl:number value=\"1e300\"/>", Exact1e300},
        {"<xsl:number value=\"-1e300\"/>", Minus},
        {"<xsl:number value=\"1e20\"/>", "100000000000000000000"},
        // (With a point: the expression reads a number without one as a
        // 32-bit integer.)
        {"<xsl:number value=\"18446744073709551616.0\"/>", "18446744073709551616"},
        {"<xsl:number value=\"9223372036854775807.0\"/>", "9223372036854775808"},  // the double 2^63
        {"<xsl:number value=\"-9223372036854775808.0\"/>", "-9223372036854775808"},
        {"<xsl:number value=\"1e20\" format=\"(1) [a] [A] [i] [0000000000000000000000]\"/>",
         "(100000000000000000000) [angwjirsmasufqv] [ANGWJIRSMASUFQV] [100000000000000000000] "
         "[0100000000000000000000]"},
        {"<xsl:number value=\"-1e20\" format=\"a 0000000000000000000000\"/>",
         "-100000000000000000000 -100000000000000000000"},  // the sign counts in the width
    };
    constexpr std::string_view Doc = "<r/>";
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Number);
        EXPECT_EQ(RunBody("<out>" + std::string(R.Number) + "</out>", Doc), "<out>" + std::string(R.Result) + "</out>");
    }
    EXPECT_EQ(TxslNumber::FormatValue("1", 1e300), Exact1e300);
    EXPECT_EQ(TxslNumber::FormatValue("1", -1e300), Minus);
    EXPECT_EQ(TxslNumber::FormatValue("a", 9223372036854775808.0), "crpxnlskvljfhh");
    EXPECT_EQ(TxslNumber::FormatValue("1", 2.5), "2");
    // Expressions make no infinity (a number past the double's range is
    // refused, a division by zero gives the text "Infinity"); a value that
    // is one still never becomes 0.
    EXPECT_EQ(MessageOf([&] { TxslNumber::FormatValue("1", std::numeric_limits<double>::infinity()); }),
              "La valeur Infinity de xsl:number n'a pas d'entier à écrire.");
    EXPECT_EQ(MessageOf([&] { TxslNumber::FormatValue("a", -std::numeric_limits<double>::infinity()); }),
              "La valeur -Infinity de xsl:number n'a pas d'entier à écrire.");
    EXPECT_EQ(MessageOf([&] { TxslNumber::FormatValue("1", std::numeric_limits<double>::quiet_NaN()); }),
              "La valeur NaN de xsl:number n'a pas d'entier à écrire.");
}

TEST(XsltKeys, Lookups)
{
    constexpr std::string_view Source =
        "<r><p id=\"a\" g=\"x\" n=\"1\"/><p id=\"b\" g=\"y\" n=\"2\"/><p id=\"c\" g=\"x\" n=\"3\"/>"
        "<q><v>x</v><v>y</v></q></r>";
    constexpr std::string_view Keys =
        "<xsl:key name=\"id\" match=\"p\" use=\"@id\"/><xsl:key name=\"g\" match=\"p\" use=\"@g\"/>"
        "<xsl:key name=\"all\" match=\"r\" use=\"p/@g\"/><xsl:key name=\"attr\" match=\"@g\" use=\".\"/>";
    const struct { std::string_view Body; std::string_view Result; } Rows[] = {
        {"<o v=\"{key('id', 'b')/@n}\" c=\"{count(key('id', 'zz'))}\"/>", "<o v=\"2\" c=\"0\"/>"},
        {"<o v=\"{key('g', 'x')[1]/@n}\" c=\"{count(key('g', 'x'))}\"/>", "<o v=\"3\" c=\"2\"/>"},  // the later first
        {"<o><xsl:for-each select=\"key('g', //v)\"><xsl:value-of select=\"@n\"/></xsl:for-each></o>", "<o>123</o>"},
        // Under each value its use gives (xsltproc's answer).
        {"<o c=\"{count(key('all', 'x'))}\" d=\"{count(key('all', 'y'))}\"/>", "<o c=\"1\" d=\"1\"/>"},
        {"<o c=\"{count(key('attr', 'x'))}\" n=\"{name(key('attr', 'y'))}\"/>", "<o c=\"2\" n=\"g\"/>"},
        // An answer sorted, filtered, merged or held in a variable leaves
        // the later look-ups of its value whole.
        {"<o><xsl:for-each select=\"key('g', 'x')\"><xsl:sort select=\"@n\"/><xsl:value-of select=\"@n\"/>"
         "</xsl:for-each>|<xsl:value-of select=\"key('g', 'x')[1]/@n\"/><xsl:value-of select=\"key('g', 'x')[last()]/@n\"/>"
         "|<xsl:value-of select=\"count(key('g', 'x') | key('g', 'y'))\"/><xsl:variable name=\"v\" select=\"key('g', 'x')\"/>"
         "|<xsl:value-of select=\"count($v[@n &gt; 1])\"/><xsl:value-of select=\"$v[2]/@n\"/>"
         "|<xsl:for-each select=\"//p\"><xsl:value-of select=\"key('g', @g)[1]/@n\"/></xsl:for-each></o>",
         "<o>13|31|3|11|121</o>"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Body);
        EXPECT_EQ(RunBody(R.Body, Source, Keys), R.Result);
    }
    // The index is built again for a second transformation on another source.
    auto T = LoadSheet(Sheet(std::string(Keys) + "<xsl:template match=\"/\"><o n=\"{key('id', 'a')/@n}\"/>"
                                                 "</xsl:template>"));
    EXPECT_EQ(TransformToXml(*T, Source), "<o n=\"1\"/>");
    EXPECT_EQ(TransformToXml(*T, "<r><p id=\"a\" n=\"9\"/></r>"), "<o n=\"9\"/>");
    EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{key('none', 'a')}\"/>", Source, Keys); }), "key none not found");
    EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{key('id')}\"/>", Source, Keys); }),
              "key(key-name,key-value) Invalid parameters");
}

TEST(XsltFormatNumber, Rows)
{
    constexpr std::string_view Formats =
        "<xsl:decimal-format name=\"eu\" decimal-separator=\",\" grouping-separator=\".\"/>"
        "<xsl:decimal-format name=\"tilde\" minus-sign=\"~\" NaN=\"nothing\"/>";
    std::string Long(300, '0');
    const struct { std::string Expression; std::string_view Result; } Rows[] = {
        {"format-number(1234.5, '#,##0.00')", "1,234.50"},
        {"format-number(0.125, '0.00')", "0.13"},
        {"format-number(1234.5, '#.##0,00', 'eu')", "1.234,50"},
        {"format-number('abc', '0')", "NaN"},
        {"format-number('Infinity', '0')", "Infinity"},
        {"format-number(-5, '0;(0)')", "(5)"},
        {"format-number(-5, '0', 'tilde')", "~5"},
        {"format-number('abc', '0', 'tilde')", "nothing"},
        {"format-number(2.5, '0')", "3"},
        {"format-number(-2.5, '0')", "-3"},
        {"format-number(3, '0.00')", "3.00"},
        {"format-number(1, '" + Long + "')", "NaN"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Expression);
        EXPECT_EQ(RunBody("<o v=\"{" + R.Expression + "}\"/>", "<r/>", Formats), "<o v=\"" + std::string(R.Result) + "\"/>");
    }
    EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{format-number(1, '0', 'none')}\"/>", "<r/>", Formats); }),
              "decimalformat none not found");
    EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{format-number(1, '0', 'eu', 4)}\"/>", "<r/>", Formats); }),
              "format-number(number,format,format-name) Invalid parameters");
    EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{format-number(1)}\"/>", "<r/>", Formats); }),
              "format-number(number,format,format-name) Invalid parameters");
    // Division by zero gives the unnamed format's infinity text.
    EXPECT_EQ(RunBody("<o><xsl:value-of select=\"1 div 0\"/></o>", "<r/>"), "<o>Infinity</o>");
    EXPECT_EQ(RunBody("<o><xsl:value-of select=\"1 div 0\"/></o>", "<r/>", "<xsl:decimal-format infinity=\"INF\"/>"),
              "<o>INF</o>");
}

TEST(XsltFunctions, Library)
{
    TTempFolder Folder;
    Folder.Write("a.xml", "<a>first</a>");
    Folder.Write("b.xml", "<b>second</b>");
    std::string Style = Folder.Write(
        "f.xsl",
        Sheet("<xsl:variable name=\"frag\"><x><y>1</y><y>2</y></x></xsl:variable><xsl:template match=\"/\"><out "
              "self=\"{name(document('')/*)}\" two=\"{count(document('a.xml', 'b.xml'))}\" "
              "order=\"{concat(document('a.xml', 'b.xml')[1], document('a.xml', 'b.xml')[2])}\" "
              "same=\"{count(document('a.xml') | document('a.xml'))}\" "
              "parsed=\"{document-from-string('&lt;p&gt;q&lt;/p&gt;')/p}\" "
              "fe=\"{element-available('xsl:for-each')}\" fx=\"{element-available('xsl:frobnicate')}\" "
              "fc=\"{function-available('count')}\" fk=\"{function-available('key')}\" "
              "ver=\"{system-property('xsl:version')}\" vendor=\"{system-property('xsl:vendor')}\" "
              "ue=\"{unparsed-entity-uri('x')}\" ns=\"{count(exsl:node-set($frag)/x/y)}\" "
              "ns2=\"{count(node-set(1))}\" cur=\"{name(//e[name(current()/*) = 'r'])}\"/></xsl:template>"));
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromFile(*T, Style, false);
    EXPECT_EQ(TransformToXml(*T, "<r><e/></r>"),
              "<out self=\"xsl:stylesheet\" two=\"2\" order=\"firstsecond\" same=\"1\" parsed=\"q\" fe=\"true\" "
              "fx=\"false\" fc=\"false\" fk=\"true\" ver=\"1\" vendor=\"\" ue=\"\" ns=\"2\" ns2=\"1\" cur=\"e\"/>");

    // generate-id: stable for a node, distinct between nodes.
    EXPECT_EQ(RunBody("<o a=\"{generate-id(//e) = generate-id(//e)}\" b=\"{generate-id(//e) != generate-id(/r)}\" "
                  "c=\"{generate-id(//none)}\"/>", "<r><e/></r>"),
              "<o a=\"true\" b=\"true\" c=\"\"/>");
    const struct { std::string_view Call; std::string_view Message; } Errors[] = {
        {"generate-id(1)", "generate-id() Invalid argument"},
        {"element-available()", "element-available() Invalid argument"},
        {"function-available()", "function-available() Invalid argument"},
        {"system-property()", "vendor-property() Invalid argument"},
        {"unparsed-entity-uri()", "unparsed-entity-uri() Invalid argument"},
        {"node-set()", "exsl:node-set(fragment) Invalid argument"},
    };
    for (const auto& E : Errors) {
        SCOPED_TRACE(E.Call);
        EXPECT_EQ(MessageOf([&] { RunBody("<o v=\"{" + std::string(E.Call) + "}\"/>", "<r/>"); }), E.Message);
    }
    // Extension functions get their arguments.
    XslExtensions->RegisterExtension(std::make_unique<TTestExtension>("ext"));
    EXPECT_EQ(RunBody("<o v=\"{ext:f('arg', 2)}\" a=\"{function-available('ext:f')}\"/>", "<r/>"),
              "<o v=\"f(2,arg)\" a=\"true\"/>");
    XslExtensions->Clear();
}

} // namespace

namespace {

// xsl:text writes its text untrimmed: blanks alone, blanks around a word,
// one blank between two values and line ends (CR LF among them), in the
// text method as xsltproc writes them.
TEST(XsltPeer, TextKeepsItsBlanks)
{
    const std::string Source = "<r><a>one</a><b>two</b><row k=\"1\" v=\"x\"/><row k=\"2\" v=\"y\"/></r>";
    const std::string_view Bodies[] = {
        "[<xsl:text> </xsl:text>][<xsl:text>  padded  </xsl:text>]",
        "<xsl:value-of select=\"r/a\"/><xsl:text> </xsl:text><xsl:value-of select=\"r/b\"/>",
        "<xsl:for-each select=\"r/row\"><xsl:value-of select=\"@k\"/>;<xsl:value-of select=\"@v\"/>"
        "<xsl:text>&#10;</xsl:text></xsl:for-each>",
        "<xsl:for-each select=\"r/row\"><xsl:value-of select=\"@k\"/><xsl:text>\n</xsl:text></xsl:for-each>",
        "<xsl:text>\t</xsl:text>|<xsl:text>\n  </xsl:text>|<xsl:text> &lt; </xsl:text>",
        // Line ends as the stylesheet's reader reads them (CR LF and a lone
        // CR are LF), and a carriage return written as a reference.
        "<xsl:text>a\r\nb\rc\r\n</xsl:text>|<xsl:text>\r\n\r</xsl:text>|",
        "<xsl:for-each select=\"r/row\"><xsl:value-of select=\"@k\"/><xsl:text>&#13;&#10;</xsl:text></xsl:for-each>",
    };
    for (const std::string_view Body : Bodies)
        ExpectAsXsltproc(TextSheet("<xsl:template match=\"/\">" + std::string(Body) + "</xsl:template>"), Source);
    ExpectAsXsltproc(TextSheet("<xsl:template match=\"/\">|<xsl:text disable-output-escaping=\"yes\"> &amp; "
                               "</xsl:text>|</xsl:template>"),
                     Source);

    // In the xml method the blanks are the element's text, as xsltproc's
    // (the writer's own line ends around tags aside).
    TTempFolder Folder;
    const std::string SourceFile = Folder.Write("source.xml", Source);
    std::string Body = "<xsl:template match=\"/\"><out>";
    for (const std::string_view Each : Bodies)
        Body += "<s>" + std::string(Each) + "</s>";
    Body += "<e><xsl:text>   </xsl:text></e></out></xsl:template>";
    const TRuns R = RunBeside(Folder, Sheet(Body), SourceFile, false);
    EXPECT_EQ(WithoutTagBlanks(Folder, R.Ours), WithoutTagBlanks(Folder, R.Peer));
    EXPECT_NE(R.Ours.find("<s>[ ][  padded  ]</s>"), std::string::npos) << R.Ours;
    EXPECT_NE(R.Ours.find("<s>one two</s>"), std::string::npos) << R.Ours;
    EXPECT_NE(R.Ours.find("<e>   </e>"), std::string::npos) << R.Ours;

    // Saved and read again, the stylesheet keeps the texts.
    auto T = LoadSheet(TextSheet("<xsl:template match=\"/\">" + std::string(Bodies[0]) + "</xsl:template>"));
    LoadfromString(*T, SaveToString(*T));
    EXPECT_EQ(TransformToText(*T, Source), "[ ][  padded  ]");
}

// What an expression gives of an HTML result as xmllint --html reads it.
std::string HtmlXPath(const std::string& File, const std::string& Expression)
{
    const TPeerResult R = RunPeer("xmllint", {"--html", "--xpath", Expression, File}, "libxml2-utils");
    EXPECT_EQ(R.ExitCode, 0) << File;
    return R.Output;
}

// The values of an HTML result as xmllint --html reads them.
std::string HtmlValues(const std::string& File)
{
    return HtmlXPath(File, "concat(//title, '|', //script, '|', //style, '|', //p/@title, '|', //p, '|', //a/@href)");
}

// The html method: script and style bodies unescaped, the content type and
// charset in the head wherever it stands, and what an encoding lacks as a
// reference; each output reads in xmllint --html as xsltproc's does.
TEST(XsltPeer, HtmlMethodReadsAsXsltprocs)
{
    TTempFolder Folder;
    const std::string Source =
        Folder.Write("source.xml", "<r><t>\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD &lt;a&gt; &amp; \"q\"</t>"
                                   "<js>if (a &lt; b &amp;&amp; c &gt; \"\xC3\xA9\") {}</js></r>");
    const std::string Body =
        "<xsl:template match=\"/\"><html><head><title>T\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD</title>"
        "<script>if (a &lt; b &amp;&amp; c > \"d\") {}<xsl:value-of select=\"r/js\"/></script>"
        "<style>p > a { content: \"\xC3\xA9\" }</style></head>"
        "<body><p title=\"\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD &amp; &lt;\"><xsl:value-of select=\"r/t\"/></p>"
        "<a href=\"a/b.html?x=1&amp;y=2\">x</a></body></html></xsl:template>";
    for (const std::string_view Output :
         {"<xsl:output method=\"html\"/>", "<xsl:output method=\"html\" encoding=\"ISO-8859-1\"/>",
          "<xsl:output method=\"html\" encoding=\"utf-8\"/>"}) {
        SCOPED_TRACE(Output);
        const std::string Style = Folder.Write("html.xsl", Sheet(std::string(Output) + Body));
        const TPeerResult Peer = RunPeer("xsltproc", {"-o", Folder.File("peer.html"), Style, Source}, "xsltproc");
        ASSERT_EQ(Peer.ExitCode, 0);
        auto T = LoadSheet(Sheet(std::string(Output) + Body));
        TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
        LoadfromFile(*Src, Source, false);
        TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
        T->Transform(Src.get(), Target.get());
        const std::string Ours = Folder.File("ours.html");
        SaveToFile(*Target, Ours);
        EXPECT_EQ(HtmlValues(Ours), HtmlValues(Folder.File("peer.html")));
        const std::string Bytes = ReadFileBytes(Ours);
        EXPECT_NE(Bytes.find("<head>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; charset="),
                  std::string::npos)
            << Bytes;
        EXPECT_NE(Bytes.find("<script>if (a < b && c > \"d\") {}if (a < b && c > \""), std::string::npos) << Bytes;
    }
}

// node-set is EXSLT's under any prefix bound to the EXSLT common namespace,
// on the stylesheet or on the template, as xsltproc finds it; "exsl:" as
// written keeps working.
TEST(XsltPeer, ExsltNodeSetByItsNamespace)
{
    const std::string Style =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:ex=\"http://exslt.org/common\" xmlns:exsl=\"http://exslt.org/common\">"
        "<xsl:output method=\"text\"/>"
        "<xsl:variable name=\"v\"><a>1</a><a>2</a><b>4</b></xsl:variable>"
        "<xsl:template match=\"/\"><xsl:value-of select=\"count(ex:node-set($v)/a)\"/>,"
        "<xsl:value-of select=\"sum(exsl:node-set($v)/*)\"/>,<xsl:value-of select=\"function-available('ex:node-set')\"/>,"
        "<xsl:for-each select=\"ex:node-set($v)/a\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
        "<xsl:call-template name=\"inner\"/></xsl:template>"
        "<xsl:template name=\"inner\" xmlns:c=\"http://exslt.org/common\">"
        "<xsl:value-of select=\"count(c:node-set($v)/b)\"/></xsl:template></xsl:stylesheet>";
    ExpectAsXsltproc(Style, "<r/>");
    auto T = LoadSheet(Style);
    EXPECT_EQ(TransformToText(*T, "<r/>"), "2,7,true,1;2;1");

    // A prefix bound elsewhere finds nothing; "exsl:" needs no binding.
    auto Other = LoadSheet("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                           "xmlns:o=\"urn:other\"><xsl:output method=\"text\"/>"
                           "<xsl:variable name=\"v\"><a/></xsl:variable><xsl:template match=\"/\">"
                           "<xsl:value-of select=\"count(exsl:node-set($v)/a)\"/>"
                           "<xsl:value-of select=\"function-available('o:node-set')\"/>"
                           "<xsl:value-of select=\"count(o:node-set($v)/a)\"/></xsl:template></xsl:stylesheet>");
    EXPECT_EQ(MessageOf([&] { TransformToText(*Other, "<r/>"); }),
              "Error in count(o:node-set($v)/a) : function o:node-set() not found");
}

// The binding counts where the expression stands: on a top-level variable
// itself, and on an included stylesheet, for its templates and its
// variables, as xsltproc reads them.
TEST(XsltPeer, ExsltNodeSetBoundWhereTheExpressionStands)
{
    TTempFolder Folder;
    Folder.Write("inc.xsl",
                 "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                 "xmlns:ex=\"http://exslt.org/common\"><xsl:variable name=\"w\"><a>1</a><a>2</a></xsl:variable>"
                 "<xsl:variable name=\"n\" select=\"count(ex:node-set($w)/a)\"/>"
                 "<xsl:template name=\"inc\"><xsl:value-of select=\"count(ex:node-set($w)/a)\"/>,"
                 "<xsl:value-of select=\"$n\"/>,<xsl:value-of select=\"function-available('ex:node-set')\"/>"
                 "</xsl:template></xsl:stylesheet>");
    const std::string Main =
        Folder.Write("main.xsl", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                 "<xsl:include href=\"inc.xsl\"/><xsl:output method=\"text\"/>"
                                 "<xsl:variable name=\"v\"><b/><b/><b/></xsl:variable>"
                                 "<xsl:variable name=\"m\" xmlns:t=\"http://exslt.org/common\" "
                                 "select=\"count(t:node-set($v)/b)\"/>"
                                 "<xsl:template match=\"/\"><xsl:call-template name=\"inc\"/>,<xsl:value-of "
                                 "select=\"$m\"/></xsl:template></xsl:stylesheet>");
    const std::string Source = Folder.Write("source.xml", "<r/>");
    const TPeerResult Peer = RunPeer("xsltproc", {Main, Source}, "xsltproc");
    ASSERT_EQ(Peer.ExitCode, 0);
    EXPECT_EQ(Peer.Output, "2,2,true,3");
    TxmlPtr<TxslTransformer> T(new TxslTransformer(nullptr));
    LoadfromFile(*T, Main, false);
    EXPECT_EQ(TransformToText(*T, "<r/>"), Peer.Output);
}

} // namespace

namespace {

// What xmllint reads in an XML result: "" and its exclusive canonical form
// (the namespaces each element uses, wherever they were declared), blank
// texts between elements dropped unless Blanks; or its complaints (an
// undefined prefix, malformed bytes) prefixed with "xmllint: ".
std::string XmllintReads(const std::string& File, bool Blanks)
{
    const TPeerResult Check = RunPeer("xmllint", {"--noout", File}, "libxml2-utils", /*MergeErrors=*/true);
    if (Check.ExitCode != 0 || !Check.Output.empty())
        return "xmllint: " + Check.Output;
    std::vector<std::string> Args = {"--exc-c14n", File};
    if (!Blanks)
        Args.insert(Args.begin(), "--noblanks");
    const TPeerResult R = RunPeer("xmllint", Args, "libxml2-utils");
    EXPECT_EQ(R.ExitCode, 0) << File;
    return R.Output;
}

// Stylesheet on SourceFile here (saved to a file, as a user saves it) and
// with xsltproc, each written into Folder; answers the files.
std::pair<std::string, std::string> WrittenBeside(const TTempFolder& Folder, const std::string& Stylesheet,
                                                  const std::string& SourceFile, std::string_view Extension = "xml")
{
    const std::string Peer = Folder.File("peer." + std::string(Extension));
    const std::string Ours = Folder.File("ours." + std::string(Extension));
    fs::remove(Peer);
    const TPeerResult R =
        RunPeer("xsltproc", {"-o", Peer, Folder.Write("sheet.xsl", Stylesheet), SourceFile}, "xsltproc");
    EXPECT_EQ(R.ExitCode, 0) << Stylesheet;
    auto T = LoadSheet(Stylesheet);
    TxmlPtr<TxmlDocument> Src(new TxmlDocument(nullptr));
    LoadfromFile(*Src, SourceFile, false);
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    T->Transform(Src.get(), Target.get());
    SaveToFile(*Target, Ours);
    return {Ours, Peer};
}

// The xml method's results read by xmllint as xsltproc's: mixed content
// without line ends or blanks of the writer's, whatever "indent" says; the
// declarations of prefixed attributes; an 8-bit encoding with references
// for what it lacks. Each row's text must stand in our bytes as well.
TEST(XsltPeer, OutputReadsAsXsltprocs)
{
    TTempFolder Folder;
    const std::string Source = Folder.Write(
        "source.xml", "<r xmlns:p=\"urn:p\"><m>a<b p:k=\"1\">x</b>c</m><q p:at=\"v\"><p:e p:z=\"2\">t</p:e></q></r>");
    const std::string Open = "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                             "xmlns:foo=\"urn:foo\" xmlns:bar=\"urn:bar\" xmlns:p=\"urn:p\">";
    const struct
    {
        std::string_view Output, Template, Ours;
    } Rows[] = {
        // Mixed content: the texts read back as written.
        {"", "<t>a<b>x</b>c</t>", "<t>a<b>x</b>c</t>"},
        {"<xsl:output indent=\"no\"/>", "<t><u><v>a<b>x</b>c</v></u><w/></t>", "<t><u><v>a<b>x</b>c</v></u><w/></t>"},
        {"<xsl:output indent=\"yes\"/>", "<t><u><v>a<b><i>x</i></b>c</v></u><w/></t>", "<v>a<b><i>x</i></b>c</v>"},
        {"", "<t>a<xsl:text>&#10; </xsl:text><b>x</b><xsl:text> </xsl:text>c<xsl:value-of select=\"'&#10;'\"/></t>",
         "<t>a\n <b>x</b> c\n</t>"},
        {"", "<t><xsl:copy-of select=\"r/m\"/></t>", "<m xmlns:p=\"urn:p\">a<b p:k=\"1\">x</b>c</m>"},
        {"", "<t>line<xsl:text>&#13;&#10;</xsl:text>two<e/></t>", "<t>line&#13;\ntwo<e/></t>"},
        // Prefixed attributes keep their namespaces.
        {"", "<lit foo:a=\"1\" bar:b=\"{1+1}\"/>", "foo:a=\"1\""},
        {"",
         "<t><xsl:attribute name=\"bar:z\" namespace=\"urn:bar\">3</xsl:attribute>"
         "<xsl:attribute name=\"foo:y\">4</xsl:attribute></t>",
         "bar:z=\"3\""},
        {"", "<t><xsl:element name=\"foo:e\"><xsl:attribute name=\"bar:w\">5</xsl:attribute></xsl:element></t>",
         "<foo:e"},
        {"",
         "<t><xsl:copy-of select=\"r/q/p:e/@*\"/><xsl:for-each select=\"r/q\"><xsl:copy>"
         "<xsl:copy-of select=\"@*\"/></xsl:copy></xsl:for-each></t>",
         "p:at=\"v\""},
        {"", "<t xmlns:foo=\"urn:other\"><s foo:a=\"1\"/></t>", "foo:a=\"1\""},
        // 8-bit encodings: what they lack as references, in texts and
        // attribute values; a comment too, as xsltproc writes it.
        {"<xsl:output encoding=\"ISO-8859-1\"/>",
         "<t a=\"\xE4\xB8\xAD\xC3\xA9\xE2\x82\xAC\">a\xE4\xB8\xAD\xC3\xA9\xE2\x82\xAC<b>\xF0\x9F\x98\x80</b></t>",
         "<t a=\"&#20013;\xE9&#8364;\">a&#20013;\xE9&#8364;<b>&#128512;</b></t>"},
        {"<xsl:output encoding=\"windows-1252\" indent=\"no\"/>",
         "<t>\xE4\xB8\xAD\xC3\xA9\xE2\x82\xAC<xsl:value-of select=\"'\xE2\x80\x98'\"/></t>",
         "<t>&#20013;\xE9&#8364;&#8216;</t>"},
        {"<xsl:output encoding=\"latin1\"/>",
         "<t><xsl:text disable-output-escaping=\"yes\">&lt;u&gt;\xE4\xB8\xAD&lt;/u&gt;</xsl:text></t>",
         "<t><u>&#20013;</u></t>"},
        {"<xsl:output encoding=\"ISO-8859-1\"/>",
         "<t><xsl:copy-of select=\"document('')//comment()\"/></t>"
         "<!--c\xE4\xB8\xAD\xC3\xA9-->",
         "<!--c&#20013;\xE9-->"},
    };
    for (const auto& Row : Rows) {
        const std::string Style = Open + std::string(Row.Output) + "<xsl:template match=\"/\">" +
                                  std::string(Row.Template) + "</xsl:template></xsl:stylesheet>";
        SCOPED_TRACE(Style);
        const auto [Ours, Peer] = WrittenBeside(Folder, Style, Source);
        // Without indent="no" each writes blanks of its own between elements.
        const bool Flat = Row.Output.find("indent=\"no\"") != std::string_view::npos;
        EXPECT_EQ(XmllintReads(Ours, Flat), XmllintReads(Peer, Flat));
        const std::string Bytes = ReadFileBytes(Ours);
        EXPECT_NE(Bytes.find(Row.Ours), std::string::npos) << Bytes;
        if (Flat) {
            EXPECT_EQ(std::count(Bytes.begin(), Bytes.end(), '\n'), 1) << Bytes;
        }
        if (const std::size_t At = Row.Output.find("encoding=\""); At != std::string_view::npos) {
            const std::string_view Name = Row.Output.substr(At + 10, Row.Output.find('"', At + 10) - At - 10);
            EXPECT_TRUE(Bytes.starts_with("<?xml version=\"1.0\" encoding=\"" + std::string(Name) + "\"?>")) << Bytes;
        }
    }
}

// The html method's content type goes into the page's own head (html/head),
// not into a head further down (an svg's), and is left out where the page
// has none, as xsltproc does.
TEST(XsltPeer, HtmlCharsetInThePagesOwnHead)
{
    TTempFolder Folder;
    const std::string Source = Folder.Write("source.xml", "<r/>");
    const std::string_view Pages[] = {
        "<html><head><title>t</title></head><body><svg><head><x/></head></svg></body></html>",
        "<html><body><svg><head><x/></head></svg></body><head><title>t</title></head></html>",
        "<html><body><svg><head><x/></head></svg></body></html>",
        "<HTML><HEAD><title>t</title></HEAD></HTML>",
        "<html><head/></html>",
    };
    const auto Heads = [](const std::string& File) {
        const TPeerResult R = RunPeer("xmllint",
                                      {"--html", "--xpath",
                                       "concat(count(//meta[@http-equiv]), '|', count(/html/head/meta[@http-equiv]), "
                                       "'|', count(//svg//meta), '|', count(//svg/head/x), '|', //head/meta/@content)",
                                       File},
                                      "libxml2-utils");
        EXPECT_EQ(R.ExitCode, 0) << File;
        return R.Output;
    };
    for (const std::string_view Page : Pages) {
        const std::string Style =
            Sheet("<xsl:output method=\"html\" encoding=\"ISO-8859-1\"/><xsl:template match=\"/\">" +
                  std::string(Page) + "</xsl:template>");
        SCOPED_TRACE(Style);
        const auto [Ours, Peer] = WrittenBeside(Folder, Style, Source, "html");
        EXPECT_EQ(Heads(Ours), Heads(Peer)) << ReadFileBytes(Ours);
    }
}

// A name that an 8-bit encoding lacks has no reference form: the result is
// refused when written in it, instead of "?" or a switch to UTF-8; in
// UTF-8 it is written.
TEST(XsltOutput, NamesOutsideTheEncodingAreRefused)
{
    TTempFolder Folder;
    for (const std::string_view Body :
         {"<xsl:element name=\"\xE4\xB8\xAD\"/>", "<t><xsl:attribute name=\"a\xE4\xB8\xAD\">1</xsl:attribute></t>"}) {
        SCOPED_TRACE(Body);
        for (const std::string_view Method : {"xml", "html"}) {
            auto T = LoadSheet(Sheet("<xsl:output method=\"" + std::string(Method) +
                                     "\" encoding=\"ISO-8859-1\"/><xsl:template match=\"/\"><r>" + std::string(Body) +
                                     "</r></xsl:template>"));
            auto Src = Parse("<r/>");
            TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
            T->Transform(Src.get(), Target.get());
            EXPECT_EQ(MessageOf([&] { SaveToFile(*Target, Folder.File("out.xml")); }).find("Le nom "), 0u);
            Target->SetEncoding("utf-8");
            SaveToFile(*Target, Folder.File("out.xml"));
            EXPECT_NE(ReadFileBytes(Folder.File("out.xml")).find("\xE4\xB8\xAD"), std::string::npos);
        }
    }
}

// A seeded stylesheet whose result other tools must read as xsltproc's: the
// xml or html method, an 8-bit encoding or UTF-8, indent yes, no or left
// out; mixed content of texts (references, characters the 8-bit encodings
// lack, blanks and line ends of xsl:text), literal, computed and copied
// elements, prefixed attributes of literal elements, xsl:attribute and
// copies in the stylesheet's namespaces and in one of their own, and for
// html, heads nested in an svg before or after the page's own. Texts have
// no blanks at their ends outside xsl:text, which the stylesheet's reader
// keeps whole.
std::string GeneratedOutputSheet(unsigned Seed, bool Html)
{
    TSeeded Next(Seed);
    static const char* const Encodings[] = {"utf-8", "ISO-8859-1", "windows-1252", "latin1"};
    static const char* const Indents[] = {"", " indent=\"yes\"", " indent=\"no\""};
    static const char* const Words[] = {"w",
                                        "\xE4\xB8\xAD",
                                        "\xC3\xA9t\xC3\xA9",
                                        "\xE2\x82\xAC"
                                        "5",
                                        "\xE2\x80\x98q\xE2\x80\x99",
                                        "a&amp;b",
                                        "a&lt;b&gt;c",
                                        "\xF0\x9F\x98\x80",
                                        "\xC5\x93uvre",
                                        "&quot;q'",
                                        "x&#160;y",
                                        "\xD0\x96\xCE\xA9",
                                        "1 2"};
    static const char* const Blanks[] = {"<xsl:text> </xsl:text>", "<xsl:text>&#10;</xsl:text>",
                                         "<xsl:text>  x\xE4\xB8\xAD  </xsl:text>", "<xsl:text>&#13;&#10;</xsl:text>",
                                         "<xsl:value-of select=\"' v\xC3\xA9 '\"/>"};
    static const char* const Values[] = {
        "1", "\xE4\xB8\xAD", "\xC3\xA9&amp;\xE2\x82\xAC", "a&lt;&quot;b", "t&#9;u&#10;v", "\xF0\x9F\x98\x80 \xC5\x93"};
    static const char* const XmlNames[] = {"a", "b", "foo:c", "bar:d", "e"};
    static const char* const HtmlNames[] = {"p", "b", "span", "div", "i"};
    static const char* const XmlAttributes[] = {"x", "foo:y", "bar:z"};
    static const char* const Computed[] = {
        "<xsl:attribute name=\"bar:w\">{V}</xsl:attribute>",
        "<xsl:attribute name=\"n:v\" namespace=\"urn:n\">{V}</xsl:attribute>",
        "<xsl:attribute name=\"foo:u\" namespace=\"urn:foo\">{V}</xsl:attribute>",
        "<xsl:copy-of select=\"r/q/@*\"/>",
        "<xsl:copy-of select=\"r/q/p:e/@*\"/>",
    };
    static const char* const Copies[] = {"<xsl:copy-of select=\"r/m\"/>", "<xsl:copy-of select=\"r/q\"/>",
                                         "<xsl:copy-of select=\"//b\"/>", "<xsl:copy-of select=\"r/m/comment()\"/>",
                                         "<xsl:copy-of select=\"r/m/text()\"/>"};
    const auto Value = [&] { return std::string(Next.Pick(Values)); };
    // Content at Depth: texts and elements in any order; an element's
    // computed attributes come before its content.
    std::function<std::string(int)> Content = [&](int Depth) {
        std::string C;
        for (int I = 0, N = 1 + static_cast<int>(Next(4)); I < N; ++I) {
            switch (Next(Depth > 2 ? 3 : 7)) {
            case 0: C += Next.Pick(Words); break;
            case 1: C += Next.Pick(Blanks); break;
            case 2: C += Html ? std::string(Next.Pick(Words)) : std::string(Next.Pick(Copies)); break;
            case 3:
            case 4: {
                const std::string Name = Html ? Next.Pick(HtmlNames) : Next.Pick(XmlNames);
                std::string Atts;
                if (Next(2))
                    Atts += std::string(" ") + (Html ? "title" : Next.Pick(XmlAttributes)) + "=\"" + Value() + "\"";
                std::string Inner;
                if (!Html && Next(3) == 0) {
                    std::string Attribute = Next.Pick(Computed);
                    if (const std::size_t At = Attribute.find("{V}"); At != std::string::npos)
                        Attribute.replace(At, 3, Value());
                    Inner += Attribute;
                }
                C += "<" + Name + Atts + ">" + Inner + Content(Depth + 1) + "</" + Name + ">";
                break;
            }
            case 5:
                C += Html ? "<xsl:element name=\"em\">" + Content(Depth + 1) + "</xsl:element>"
                          : std::string(Next(2) ? "<xsl:element name=\"foo:f\">"
                                                : "<xsl:element name=\"n:g\" namespace=\"urn:n\">") +
                                Content(Depth + 1) + "</xsl:element>";
                break;
            default: C += "<xsl:value-of select=\"'" + std::string(Next.Pick(Words)) + "'\"/>"; break;
            }
        }
        return C;
    };
    std::string Output = "<xsl:output method=\"" + std::string(Html ? "html" : "xml") + "\" encoding=\"" +
                         Next.Pick(Encodings) + "\"" + Next.Pick(Indents) + "/>";
    std::string Result;
    if (Html) {
        const std::string Svg = "<svg><head><x>" + Content(2) + "</x></head></svg>";
        const std::string Head = "<head><title>" + std::string(Next.Pick(Words)) + "</title></head>";
        const std::string Body = "<body>" + (Next(2) ? Svg : std::string()) + Content(0) + "</body>";
        Result = "<html>" + (Next(2) ? Head + Body : Body + Head) + "</html>";
    } else
        Result = "<out>" + Content(0) + "</out>";
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:foo=\"urn:foo\" xmlns:bar=\"urn:bar\" xmlns:p=\"urn:p\" exclude-result-prefixes=\"p\">" +
           Output + "<xsl:template match=\"/\">" + Result + "</xsl:template></xsl:stylesheet>";
}

// The text of an HTML result as xmllint --html reads it, blanks aside (each
// method lays out element-only content its own way), with the content
// types in the page's own head and elsewhere.
std::string HtmlReads(const std::string& File)
{
    return HtmlXPath(File, "concat(translate(string(/), ' \t\n\r', ''), '|', count(/html/head/meta[@http-equiv]), "
                           "'|', count(//meta[@http-equiv]), '|', //p/@title, //div/@title)");
}

// Seeded generated stylesheets: their results, saved in the encoding each
// asks for, read in xmllint well formed, with every prefix declared, and as
// xsltproc's results read (the text of every element, each attribute in its
// namespace); blanks between elements aside unless indent is "no".
TEST(XsltPeer, GeneratedOutputReadsAsXsltprocs)
{
    TTempFolder Folder;
    const std::string Source = Folder.Write(
        "source.xml", "<r xmlns:p=\"urn:p\"><m>a<b p:k=\"1\">x\xE4\xB8\xAD</b>c\xC3\xA9<!--n\xE4\xB8\xAD\xC3\xA9--></m>"
                      "<q p:at=\"v\xE2\x82\xAC\"><p:e p:z=\"2\">t</p:e></q></r>");
    for (unsigned Seed = 1; Seed <= 40; ++Seed) {
        const bool Html = Seed % 4 == 0;
        const std::string Style = GeneratedOutputSheet(Seed, Html);
        SCOPED_TRACE("seed " + std::to_string(Seed) + ": " + Style);
        const auto [Ours, Peer] = WrittenBeside(Folder, Style, Source, Html ? "html" : "xml");
        if (Html) {
            EXPECT_EQ(HtmlReads(Ours), HtmlReads(Peer)) << ReadFileBytes(Ours);
            continue;
        }
        const bool Flat = Style.find("indent=\"no\"") != std::string::npos;
        const std::string Read = XmllintReads(Ours, Flat);
        EXPECT_FALSE(Read.starts_with("xmllint: ")) << Read << ReadFileBytes(Ours);
        EXPECT_EQ(Read, XmllintReads(Peer, Flat)) << ReadFileBytes(Ours);
    }
}

} // namespace
