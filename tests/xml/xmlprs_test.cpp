/*
 * Feeds short XML documents, broken ones among them, to the parser and checks the tree, the
 * document's properties or the exact error text that comes out. One helper parses into a new
 * document, a second flattens an element's nodes into one string so that a case fits in a table
 * row, a third turns a parse error into its message, and a fourth writes the elements back for
 * comparing two documents. The tables loop under a trace of the source, so a failure names its
 * row. Two tests measure the whole process, its peak memory and its node pages, and therefore
 * compare with a reading taken just beforehand.
 */
#include "xmlprs.h"

#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"
#include "xmlleaf.h"
#include "xmlwriter.h"

#include "encoding.h"
#include "nodearena.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using TDoc = TxmlPtr<TxmlDocument>;

// The parser is local and fills the document through a raw pointer; the document outlives it in
// the returned pointer. An EParser passes through to the caller and the partly built document is
// then out of reach, so tests that look at what remains after an error create their own document
// and parser instead.
TDoc Parsed(std::string_view Text)
{
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    Parser.ParseString(Text);
    return Doc;
}

// The element's owned nodes as "kind:text" joined by "|".
std::string NodesOf(const TxmlItem* Item)
{
    // Attributes are nodes like the rest: <a x="1" y='2'>t</a> gives "@x=1|@y=2|text:t". A child
    // element shows as its name alone, so its content needs a call of its own on that child.
    std::string Result;
    for (int I = 0; I < Item->NodeCount(); ++I) {
        TxmlBase* Node = Item->Nodes(I);
        if (!Result.empty())
            Result += "|";
        // Comments and CDATA sections are TxmlText too, as the casts below show, so both must be
        // tried before the plain text branch; tried later, they would come out as "text:".
        if (auto* E = dynamic_cast<TxmlItem*>(Node))
            Result += "<" + E->ItemName() + ">";
        else if (dynamic_cast<TxmlComment*>(Node))
            Result += "comment:" + static_cast<TxmlText*>(Node)->Text();
        else if (dynamic_cast<TxmlCData*>(Node))
            Result += "cdata:" + static_cast<TxmlText*>(Node)->Text();
        else if (auto* T = dynamic_cast<TxmlText*>(Node))
            Result += "text:" + T->Text();
        else if (auto* A = dynamic_cast<TxmlAttribute*>(Node))
            Result += "@" + A->AttributeName() + "=" + A->Value();
    }
    return Result;
}

// Turns a refusal into a string the tables can compare. An input that is accepted gives "no
// error", which makes a wrong acceptance readable in the failure output. Only EParser is caught:
// another kind of exception leaves the helper and fails the test.
std::string ErrorOf(std::string_view Text)
{
    try {
        Parsed(Text);
    } catch (const EParser& E) {
        return E.Message();
    }
    return "no error";
}

// Texts made of blanks alone between elements leave no node. A text before a comment keeps its
// blanks while one before an end tag is trimmed, hence "text: x " but "text:y" in the third row.
// An instruction inside an element splits the text around it in two and adds no node there.
// Unquoted numbers are taken as attribute values just as written.
TEST(XmlParser, BuildsTheTreeInDocumentOrder)
{
    const struct
    {
        std::string_view Source, Nodes;
    } Cases[] = {
        {"<a><b/>word</a>", "<b>|text:word"},
        {"<a>\r\n  <b/>\r\n  \t<c></c>\r\n</a>", "<b>|<c>"},
        {"<a> x <!-- c --> y </a>", "text: x |comment: c |text:y"},
        {"<a x=\"1\" y='2'>t</a>", "@x=1|@y=2|text:t"},
        {"<a n=12 h=$1F/>", "@n=12|@h=$1F"},
        {"<a><![CDATA[<b> & c]]></a>", "cdata:<b> & c"},
        {"<a>t<?pi p=\"1\"?>u</a>", "text:t|text:u"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Parsed(C.Source);
        // Stops the whole test here if there is no element, because Items(0) is read next; the
        // rows after a failing one are then not run.
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(NodesOf(Doc->Items(0)), C.Nodes);
    }
}

// Loading must not look like editing: once its end tag is read, an element has no update left open
// and is not marked dirty. The child of a top-level element stands at level 1.
TEST(XmlParser, ElementsAreBuiltQuietly)
{
    TDoc Doc = Parsed("<a><b>t</b></a>");
    TxmlItem* A = Doc->Items(0);
    EXPECT_FALSE(A->isUpdating());
    EXPECT_FALSE(A->Dirty());
    EXPECT_EQ(A->Items(0)->Level(), 1);
    EXPECT_EQ(A->Items(0)->Text(), "t");
}

TEST(XmlParser, LeniencyCallersRelyOn)
{
    // End tags are not compared with start tags.
    TDoc Doc = Parsed("<a><b>t</c>u</z>");
    // The tag </c> closes b and </z> closes a, so "u" lands in a, after b. An end tag closes
    // whatever element is open, whatever name it carries.
    EXPECT_EQ(NodesOf(Doc->Items(0)), "<b>|text:u");

    // The end of the input inside open elements ends the parse; what is
    // open stays open, the trailing text is not kept.
    Doc = Parsed("<a><b>tail");
    ASSERT_EQ(Doc->Count(), 1);
    EXPECT_EQ(NodesOf(Doc->Items(0)), "<b>");
    // The end of an element is what closes its update. Since b never met an end tag, it still
    // reports one, unlike the elements in ElementsAreBuiltQuietly.
    EXPECT_TRUE(Doc->Items(0)->Items(0)->isUpdating());
}

// The surplus end tag comes when a is already closed and the document itself is the current item.
// That is reported by a plain Exception without line or state, so ErrorOf could not be used here.
TEST(XmlParser, EndTagAtDocumentLevelRaises)
{
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    try {
        Parser.ParseString("<a/></a>");
        FAIL() << "no error";
    } catch (const EParser&) {
        // This handler stands first so that an EParser is told apart from the plain Exception the
        // test expects.
        FAIL() << "EParser";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "smtEofItem not xmlitem TxmlDocument");
    }
}

// Only "-->" ends a comment. In "<!-->x-->" the first ">" directly follows the opening, so it is
// content and the comment reads ">x". The third row puts a comment right behind a CDATA section,
// to show that the end of one does not disturb the search for the end of the other.
TEST(XmlParser, CommentsEndAtTheirExactEnd)
{
    const struct
    {
        std::string_view Source, Nodes;
    } Cases[] = {
        {"<a><!-- x - -> y -->z</a>", "comment: x - -> y |text:z"},
        {"<a><!-->x-->z</a>", "comment:>x|text:z"},
        {"<a><![CDATA[c]]><!-- - -> -->z</a>", "cdata:c|comment: - -> |text:z"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(NodesOf(Parsed(C.Source)->Items(0)), C.Nodes);
    }
    // A comment outside the root does not count among the document's items, so the count stays 1.
    TDoc Doc = Parsed("<!-- top - -> still comment --><a/>");
    EXPECT_EQ(Doc->Count(), 1);
}

// The first "]]>" closes a section, and single brackets before it are content. In "[x]]]>" the
// last two brackets belong to the close, which leaves "[x]". An empty section still makes a node,
// with empty text.
TEST(XmlParser, CDataEndsAtTheFirstClose)
{
    const struct
    {
        std::string_view Source, Nodes;
    } Cases[] = {
        {"<a><![CDATA[x]y]]></a>", "cdata:x]y"},
        {"<a><![CDATA[[x]]]></a>", "cdata:[x]"},
        {"<a><![CDATA[a[b]]></a>", "cdata:a[b"},
        {"<a><![CDATA[]]></a>", "cdata:"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(NodesOf(Parsed(C.Source)->Items(0)), C.Nodes);
    }
    // Text may follow a section, as it may follow a comment.
    EXPECT_EQ(NodesOf(Parsed("<a><![CDATA[x]]>y</a>")->Items(0)), "cdata:x|text:y");
}

TEST(XmlParser, ReferencesResolveInOnePass)
{
    // The entity called name is declared so that a second pass would show: "&amp;name;" must stay
    // "&name;", whereas resolving its result again would turn it into "N<".
    const std::string_view Dtd = "<!DOCTYPE r [<!ENTITY name \"N&lt;\"><!ENTITY co 'Acme'>]>";
    const struct
    {
        std::string_view Body, Nodes;
    } Cases[] = {
        {"<r v=\"a&amp;b\"/>", "@v=a&b"},
        {"<r v=\"a\"\"b\"/>", "@v=a\"b"},
        {"<r v=\"&amp;name;\"/>", "@v=&name;"},
        {"<r v=\"&name;\"/>", "@v=N<"},
        {"<r v=\"&#65;&#x42;&unknown; & x\"/>", "@v=AB&unknown; & x"},
        {"<r>&co; &amp;co; &name;</r>", "text:Acme &co; N<"},
    };
    // Rows cover attribute values and text alike. A doubled quote inside a value stands for one
    // quote, and an undeclared reference or a lone "&" stays as written instead of raising an
    // error.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        EXPECT_EQ(NodesOf(Parsed(std::string(Dtd) + std::string(C.Body))->Items(0)), C.Nodes);
    }
}

TEST(XmlParser, AttributesOfSuccessiveTagsKeepTheirOwnValues)
{
    // Long values, doubled quotes and references, on tags one after the
    // other: each tag's attributes come out as written, whatever the tag
    // before held.
    const TDoc Doc = Parsed("<r><a v=\"a value long enough to need room\" w=\"x\"\"y\" z='p''q'/>"
                            "<b v=\"short\" w=\"another &quot;long&quot; value, longer still\"/>"
                            "<c v=\"\" w=\"&lt;&gt;&amp;&apos;\"/><d/></r>");
    const TxmlItem* Root = Doc->Items(0);
    ASSERT_EQ(Root->Count(), 4);
    EXPECT_EQ(NodesOf(Root->Items(0)), "@v=a value long enough to need room|@w=x\"y|@z=p'q");
    EXPECT_EQ(NodesOf(Root->Items(1)), "@v=short|@w=another \"long\" value, longer still");
    EXPECT_EQ(NodesOf(Root->Items(2)), "@v=|@w=<>&'");
    // The last tag has no attributes at all, so anything left over from the three tags before it
    // would show here.
    EXPECT_EQ(NodesOf(Root->Items(3)), "");
}

TEST(XmlParser, DoctypeAndDeclaredEntities)
{
    TDoc Doc = Parsed("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<?app mode=\"x\"?>\n"
                      "<!DOCTYPE r PUBLIC \"-//X//EN\" \"r.dtd\" [\n<!ENTITY co \"Acme\">\n"
                      "<!ATTLIST r a CDATA #IMPLIED>\n<!-- c -->\n]>\n<r c=\"&co;\">&co; inc</r>");
    EXPECT_EQ(Doc->Encoding(), "utf-8");
    EXPECT_EQ(Doc->Domain(), "r");
    EXPECT_EQ(Doc->DoctypeType(), dtPublic);
    EXPECT_EQ(Doc->DoctypePublicID(), "-//X//EN");
    EXPECT_EQ(Doc->DTD(), "r.dtd");
    // The subset also holds an ATTLIST and a comment; neither counts as an entity.
    ASSERT_EQ(Doc->EntityCount(), 1);
    EXPECT_EQ(Doc->EntityNames(0), "co");
    EXPECT_EQ(Doc->EntityValues(0), "Acme");
    EXPECT_EQ(NodesOf(Doc->Items(0)), "@c=Acme|text:Acme inc");
    // The XML declaration counts as a prologue item next to the app instruction, which makes two.
    ASSERT_EQ(Doc->PrologueCount(), 2);
    ASSERT_NE(Doc->FindPrologue("app"), nullptr);
    EXPECT_EQ(Doc->FindPrologue("app")->AttributeValue("mode"), "x");
    EXPECT_FALSE(Doc->FindPrologue("app")->isUpdating());
}

// An instruction's data need not be pseudo-attributes; when it is, they
// become the instruction's attributes as before.
TEST(XmlParser, ProcessingInstructionData)
{
    // Reading the data as pseudo-attributes is all or nothing: a="1" d gives none, although its
    // first part would do by itself. In the last row the "?" inside the quotes does not end the
    // instruction, because no ">" follows it.
    const struct
    {
        std::string_view Source, Attributes, RootNodes;
    } Cases[] = {
        {"<?pi d?><r/>", "", ""},
        {"<?pi some words, a = sign and a ? mark ?>\n<r>t</r>", "", "text:t"},
        {"<?pi a=\"1\" d?><r/>", "", ""},
        {"<?pi a=\"1\" b='2'?><r/>", "@a=1|@b=2", ""},
        {"<?pi?><r/>", "", ""},
        {"<r>a<?pi d?>b</r>", "", "text:a|text:b"},
        {"<r><?pi x=\"?\"?><c/></r>", "@x=?", "<c>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc = Parsed(C.Source);
        // Instructions are collected with the document's prologue even when they stand inside the
        // root, as in the last two rows. That is why the root's own nodes do not show them.
        ASSERT_EQ(Doc->PrologueCount(), 1);
        TxmlItem* Pi = Doc->FindPrologue("pi");
        ASSERT_NE(Pi, nullptr);
        EXPECT_EQ(NodesOf(Pi), C.Attributes);
        // Data that could not be read as attributes must still leave the instruction finished, not
        // stuck in its update.
        EXPECT_FALSE(Pi->isUpdating());
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(NodesOf(Doc->Items(0)), C.RootNodes);
    }
    // The declaration still must be pseudo-attributes; an instruction
    // without its end is still an error.
    EXPECT_EQ(ErrorOf("<?xml version?><r/>"), "XML Parser Error Line:1 State:5 token:\"?\" Expected:\"=\"");
    EXPECT_EQ(ErrorOf("<?pi d"), "XML Parser Error Line:1 State:5 token:\"Eof\" Expected:\"=\"");
}

// A DOCTYPE may name the root alone, without identifiers or subset.
TEST(XmlParser, DoctypeWithTheNameAlone)
{
    for (std::string_view Source : {"<!DOCTYPE a>\n<a>t</a>", "<!DOCTYPE a >\n<!-- c --><a>t</a>",
                                    "<?xml version=\"1.0\"?><!DOCTYPE a><a>t</a>"}) {
        SCOPED_TRACE(Source);
        TDoc Doc = Parsed(Source);
        // The name in the DOCTYPE is kept as the document's domain; with no identifiers given, the
        // DTD and the public identifier read as empty strings.
        EXPECT_EQ(Doc->Domain(), "a");
        EXPECT_EQ(Doc->DTD(), "");
        EXPECT_EQ(Doc->DoctypePublicID(), "");
        EXPECT_EQ(Doc->EntityCount(), 0);
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(NodesOf(Doc->Items(0)), "text:t");
    }
    EXPECT_EQ(ErrorOf("<!DOCTYPE a b><a/>"),
              "XML Parser Error Line:1 State:52 token:\"Identifier\" Expected:\"SYSTEM or PUBLIC or [ or >\"");
}

TEST(XmlParser, SyntaxErrorsNameLineStateTokenAndExpectedTokens)
{
    const struct
    {
        std::string_view Source, Message;
    } Cases[] = {
        {"<a>\n<b x=></b></a>", "XML Parser Error Line:2 State:36 token:\">\" Expected:\"String or String or HexNumber\""},
        {"<a =\"1\"/>", "XML Parser Error Line:1 State:10 token:\"=\" Expected:\"> or / or Identifier or DOCTYPE "
                               "or SYSTEM or ENTITY or NDATA or NOTATION\""},
        {"text", "XML Parser Error Line:1 State:0 token:\"Identifier\" Expected:\"< or #EF or #FE or #FF or #00 or "
                 "#FEFF or Token #5\""},
        {"<a", "XML Parser Error Line:1 State:10 token:\"Eof\" Expected:\"> or / or Identifier or DOCTYPE or SYSTEM "
               "or ENTITY or NDATA or NOTATION\""},
        {"<a>\n\n<!-- open", "XML Parser Error Line:3 State:10 token:\"Eof\" Expected:\"> or / or Identifier or "
                             "DOCTYPE or SYSTEM or ENTITY or NDATA or NOTATION\""},
        {"<\xC3\x97/>", "XML Parser Error Line:1 State:1 token:\"Unknow\" Expected:\"? or ! or Identifier or /\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(ErrorOf(C.Source), C.Message);
    }
    // Document and parser are held by the test, not by Parsed, since both are inspected after the
    // throw.
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    try {
        Parser.ParseString("<a>\n<b x=></b></a>");
        FAIL() << "no error";
    } catch (const EParser& E) {
        EXPECT_EQ(E.Line(), 2);
        // The parser keeps the text of the exception it threw, so a caller can read the error from
        // either.
        EXPECT_EQ(Parser.ErrInfos(), E.Message());
    }
    // What was built so far stays.
    EXPECT_EQ(Doc->Count(), 1);
}

// Documents that are not well-formed stay refused, each with its message:
// characters that start no name or continue none, a keyword's place taken
// by a name, external identifiers cut short.
TEST(XmlParser, NotWellFormedDocumentsStillRaise)
{
    // The shared end of the messages for an error inside a tag; the rows that need it leave it off
    // and end in a blank.
    const std::string_view ExpectedInTag =
        "Expected:\"> or / or Identifier or DOCTYPE or SYSTEM or ENTITY or NDATA or NOTATION\"";
    // The literal "\xCC\x80" is kept apart from "a/>" because a hex escape takes all hex digits
    // that follow and would swallow the "a". The rows with bytes above 0x7F include a combining
    // mark at the start of a name, a middle dot at the start of an attribute name, and a lead byte
    // without its continuation.
    const struct
    {
        std::string_view Source, Message;
    } Cases[] = {
        {"<\xC3\x97/>", "XML Parser Error Line:1 State:1 token:\"Unknow\" Expected:\"? or ! or Identifier or /\""},
        {"<\xCC\x80" "a/>", "XML Parser Error Line:1 State:1 token:\"Unknow\" Expected:\"? or ! or Identifier or /\""},
        {"<-a/>", "XML Parser Error Line:1 State:1 token:\"-\" Expected:\"? or ! or Identifier or /\""},
        {"<a \xC2\xB7=\"1\"/>", "XML Parser Error Line:1 State:10 token:\"Unknow\" "},
        {"<a\xC3/>", "XML Parser Error Line:1 State:10 token:\"Unknow\" "},
        {"<a b=\"1\" c\xE2\x80\x80=\"2\"/>", "XML Parser Error Line:1 State:35 token:\"Unknow\" Expected:\"=\""},
        {"<!DOCTYPE r [<!ENTITY e SYSTM \"x\">]><r/>",
         "XML Parser Error Line:1 State:56 token:\"Identifier\" Expected:\"SYSTEM or String or String or PUBLIC\""},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM>]><r/>", "XML Parser Error Line:1 State:58 token:\">\" Expected:\"String or String\""},
        {"<!DOCTYPE r [<!ENTITY e PUBLIC \"p\">]><r/>",
         "XML Parser Error Line:1 State:58 token:\">\" Expected:\"String or String\""},
        {"<!DOCTYPE r [<!ENTITY e SYSTEM \"x\" ndata>]><r/>",
         "XML Parser Error Line:1 State:60 token:\">\" Expected:\"Identifier\""},
        {"<!DOCTYPE r [<!NOTATION n PUBLIC>]><r/>", "XML Parser Error Line:1 State:75 token:\">\" Expected:\"String or String\""},
        {"<!DOCTYPE r [<!NOTATION n PUBLIC \"p\" \"s\" \"t\">]><r/>",
         "XML Parser Error Line:1 State:74 token:\"String\" Expected:\">\""},
        {"<!DOCTYPE system public><r/>",
         "XML Parser Error Line:1 State:85 token:\">\" Expected:\"String or String\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        const std::string Message = ErrorOf(C.Source);
        // The blank at the end is the sign that a row's message is cut before its expected tokens.
        // A row that spells its message in full must therefore not end in one.
        if (C.Message.ends_with(' '))
            EXPECT_EQ(Message, std::string(C.Message) + std::string(ExpectedInTag));
        else
            EXPECT_EQ(Message, C.Message);
    }
}

// Where a byte-order mark decoded as 8-bit text may stand, its characters
// are still the mark, though they are letters a name may hold elsewhere.
TEST(XmlParser, MarkCharactersAreNamesInsideTags)
{
    // The leading characters are the bytes EF BB BF read one by one as Latin-1 and then written as
    // UTF-8. At the start they are skipped, yet the first of them serves as an attribute name
    // inside the tag.
    EXPECT_EQ(NodesOf(Parsed("\xC3\xAF\xC2\xBB\xC2\xBF<r \xC3\xAF=\"1\"><\xC3\xBE\xC3\xBF/></r>")->Items(0)),
              "@\xC3\xAF=1|<\xC3\xBE\xC3\xBF>");
    // Once the input begins with the first character of the mark, the second must follow: an "x"
    // in its place is an error, not the start of a text.
    EXPECT_EQ(ErrorOf("\xC3\xAFx<r/>"), "XML Parser Error Line:1 State:300 token:\"Identifier\" Expected:\"#BB\"");
}

// The words of declarations are names in an instruction's pseudo-attributes
// too.
TEST(XmlParser, DeclarationWordsAsPseudoAttributes)
{
    // Keywords are recognised in either case, but the attribute names come out in the case they
    // were written in.
    TDoc Doc = Parsed("<?pi system=\"1\" PUBLIC='2' cdata=\"3\"?><r/>");
    ASSERT_NE(Doc->FindPrologue("pi"), nullptr);
    EXPECT_EQ(NodesOf(Doc->FindPrologue("pi")), "@system=1|@PUBLIC=2|@cdata=3");
}

// The top-level elements as the writer puts them, without the prologue.
std::string TreeOf(const TxmlDocument& Doc)
{
    // All elements go to one stream, one after the other. The DOCTYPE is not among them, so two
    // documents whose subsets differ can still compare equal.
    TMemoryStream Stream;
    for (int I = 0; I < Doc.Count(); ++I)
        XmlSaveToStream(*Doc.Items(I), Stream, {}, {}, nullptr);
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

// Element declarations and parameter entities are read and ignored: nothing
// is expanded or fetched, and the tree is the one without the subset.
TEST(XmlParser, InternalSubsetDeclarationsAreSkipped)
{
    const std::string_view Body = "<r a=\"&co;\"><b>t</b><c/></r>";
    // The yardstick: the same body under a subset with the one general entity. Each row adds its
    // declarations behind that entity, so an equal tree shows that they changed nothing and that
    // "&co;" still resolves.
    const std::string Plain = TreeOf(*Parsed("<!DOCTYPE r [<!ENTITY co \"Acme\">]>" + std::string(Body)));
    const std::string_view Subsets[] = {
        "<!ELEMENT r (b, c?)>",
        "<!ELEMENT r (#PCDATA | b | c)*>",
        "<!ELEMENT b (#PCDATA)>\n<!ELEMENT c EMPTY>\n<!ELEMENT d ANY>",
        "<!ELEMENT r ((b|c)+, (d, e)*)?>",
        "<!element r (b)>",
        "<!ENTITY % model '(b|c)*'>",
        "<!ENTITY % ext SYSTEM \"http://example.invalid/x.dtd\">%ext;",
        "<!ENTITY % pub PUBLIC \"-//X//EN\" '/nonexistent/x.dtd'> %pub;",
        "<!ENTITY % m \"(b|c)\"><!ELEMENT r %m;><!ELEMENT %n; (%m;, #PCDATA)*>",
        "<!ENTITY % p 'xs:'>\n%p;\n<!ATTLIST r %p; CDATA #IMPLIED>\n<!-- % -->\n%p;",
    };
    for (std::string_view Subset : Subsets) {
        SCOPED_TRACE(Subset);
        const std::string Text = "<!DOCTYPE r [<!ENTITY co \"Acme\">" + std::string(Subset) + "]>" + std::string(Body);
        TDoc Doc = Parsed(Text);
        EXPECT_EQ(TreeOf(*Doc), Plain);
        // Parameter entities are not counted with the general ones, so the count stays at 1 in the
        // rows that declare them too.
        ASSERT_EQ(Doc->EntityCount(), 1);
        EXPECT_EQ(Doc->EntityNames(0), "co");
        // The subset is kept character for character, the ignored declarations included, so that
        // it can be written out again.
        EXPECT_EQ(Doc->DTDContent(), "<!ENTITY co \"Acme\">" + std::string(Subset));
    }
}

// The subset ends at the "]" outside its literals, comments and
// instructions, which may hold quotes, brackets and ">" of their own; an
// ATTLIST ends at the ">" outside its literals.
TEST(XmlParser, InternalSubsetEndsOutsideLiteralsCommentsAndInstructions)
{
    const std::string_view Cases[] = {
        "<!-- don't -->",
        "<!-- \"say\" -->",
        "<!-- ] -->",
        "<!-- ]> [ -->",
        "<?pi don't ?>",
        "<?pi a=\"1\" b='don\"t' ?>",
        "<?pi ] ?>",
        "<?pi it's ]> ?><!-- 'q -->",
        "<!ENTITY x \"]>\">",
        "<!ENTITY x '\"]'>",
        "<!ATTLIST r a CDATA \"x>y\">",
        "<!ATTLIST r a CDATA 'say \"]>' b CDATA \"it's ]\">",
        "<!ENTITY co2 \"don't\">",
    };
    for (std::string_view C : Cases) {
        SCOPED_TRACE(C);
        const std::string Subset = "<!ENTITY co \"Acme\">" + std::string(C);
        TDoc Doc = Parsed("<!DOCTYPE r [" + Subset + "]><r a=\"&co;\">&co;</r>");
        // The exact content shows where the subset was taken to end. Stopping at a "]" inside a
        // literal or comment would cut it short and leave the rest to be read as document content.
        EXPECT_EQ(Doc->DTDContent(), Subset);
        // The entity is looked up by name and not counted, because some rows declare a second one.
        EXPECT_EQ(Doc->FindEntityByName("co"), "Acme");
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(NodesOf(Doc->Items(0)), "@a=Acme|text:Acme");
    }
    // Unclosed, they run to the end of the input, which is an error.
    for (std::string_view Source : {"<!DOCTYPE r [<!-- ] --><r/>", "<!DOCTYPE r [<?pi ]><r/>",
                                    "<!DOCTYPE r [<!ENTITY x \"]>\"<r/>"}) {
        SCOPED_TRACE(Source);
        // State and expected tokens are those of "<!DOCTYPE a b>" above: without its closing
        // bracket the subset is not taken as one, and the error is that of the place just after
        // the DOCTYPE's name.
        EXPECT_EQ(ErrorOf(Source), "XML Parser Error Line:1 State:52 token:\"Eof\" Expected:\"SYSTEM or PUBLIC or [ or >\"");
    }
}

// An instruction ends at its first "?>": a quote in its data does not
// carry its pseudo-attributes past it.
TEST(XmlParser, InstructionEndsAtItsFirstClose)
{
    // The instruction is "<?pi a='?>", the comment is "<!-- '?> -->", and then the root begins.
    // Had the quote been followed to its partner, a would have the value "?><!-- " and the rest of
    // the comment would stand loose before the root.
    TDoc Doc = Parsed("<?pi a='?><!-- '?> --><r>t</r>");
    ASSERT_NE(Doc->FindPrologue("pi"), nullptr);
    EXPECT_EQ(NodesOf(Doc->FindPrologue("pi")), "");
    ASSERT_EQ(Doc->Count(), 1);
    EXPECT_EQ(NodesOf(Doc->Items(0)), "text:t");
}

TEST(XmlParser, SchemaLikeDocumentLoadsAndRoundTrips)
{
    const std::string_view Text =
        "<?xml version='1.0' encoding='UTF-8'?>\n"
        "<!DOCTYPE xs:schema PUBLIC \"-//W3C//DTD XMLSCHEMA 200102//EN\" \"XMLSchema.dtd\" [\n"
        "<!-- ids for parsers which only read the internal subset -->\n"
        "<!ENTITY % p 'xs:'>\n<!ENTITY % s ':xs'>\n"
        "<!ENTITY % schemaAttrs 'xmlns:hfp CDATA #IMPLIED'>\n"
        "<!ELEMENT hfp:hasFacet EMPTY>\n<!ATTLIST hfp:hasFacet name NMTOKEN #REQUIRED>\n"
        "<!ELEMENT hfp:hasProperty EMPTY>\n"
        "<!ATTLIST xs:schema id ID #IMPLIED>\n<!ATTLIST xs:element id ID #IMPLIED>\n"
        "<!NOTATION XMLSchemaStructures SYSTEM \"structures\">\n"
        "<!ENTITY % xs-datatypes PUBLIC 'datatypes' 'datatypes.dtd'>\n"
        "]>\n"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" version=\"1.0\">\n"
        "  <xs:element name=\"schema\" id=\"schema\"><xs:annotation/></xs:element>\n"
        "</xs:schema>\n";
    TDoc Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, Text);
    EXPECT_EQ(Doc->Domain(), "xs:schema");
    EXPECT_EQ(Doc->DoctypeType(), dtPublic);
    EXPECT_EQ(Doc->DoctypePublicID(), "-//W3C//DTD XMLSCHEMA 200102//EN");
    EXPECT_EQ(Doc->DTD(), "XMLSchema.dtd");
    // Each entity declared here is a parameter entity, so the list of general entities stays
    // empty.
    EXPECT_EQ(Doc->EntityCount(), 0);
    ASSERT_EQ(Doc->Count(), 1);
    EXPECT_EQ(NodesOf(Doc->Items(0)), "@xmlns:xs=http://www.w3.org/2001/XMLSchema|@version=1.0|<xs:element>");

    // Saves and loads once more. TreeOf leaves the DOCTYPE out, so the public identifier is
    // compared separately.
    TDoc Again(new TxmlDocument(nullptr));
    LoadfromString(*Again, SaveToString(*Doc));
    EXPECT_EQ(TreeOf(*Again), TreeOf(*Doc));
    EXPECT_EQ(Again->DoctypePublicID(), Doc->DoctypePublicID());
}

// Covers content models, parameter references and entity declarations that break off or hold a
// wrong token. In "(b)) >" the first ")" already balances the group, so the second stands where
// only ">" may follow.
TEST(XmlParser, MalformedSubsetDeclarationsStillRaise)
{
    const struct
    {
        std::string_view Subset, Message;
    } Cases[] = {
        {"<!ELEMENT r (b, c)", "XML Parser Error Line:1 State:76 token:\"Eof\" Expected:\">\""},
        {"<!ELEMENT r (b, c> <!ELEMENT b ANY>", "XML Parser Error Line:1 State:76 token:\">\" Expected:\")\""},
        {"<!ELEMENT r (b)) >", "XML Parser Error Line:1 State:76 token:\"Unknow\" Expected:\">\""},
        {"<!ELEMENT r (b, \"c\")>", "XML Parser Error Line:1 State:76 token:\"String\" Expected:\")\""},
        {"<!ELEMENT r (%m)>", "XML Parser Error Line:1 State:65 token:\"Unknow\" Expected:\";\""},
        {"<!ELEMENT r (%;)>", "XML Parser Error Line:1 State:65 token:\"Unknow\" Expected:\"Identifier\""},
        {"%m <!ELEMENT r ANY>", "XML Parser Error Line:1 State:65 token:\"<\" Expected:\";\""},
        {"<!ENTITY % m>", "XML Parser Error Line:1 State:62 token:\">\" Expected:\"String or String or SYSTEM or PUBLIC\""},
        {"<!ENTITY % m PUBLIC \"p\">", "XML Parser Error Line:1 State:63 token:\">\" Expected:\"String or String\""},
        {"<!ENTITY % m \"v\" \"w\">", "XML Parser Error Line:1 State:57 token:\"String\" Expected:\">\""},
        {"<!FOO r>", "XML Parser Error Line:1 State:50 token:\"Identifier\" Expected:\"DOCTYPE or NOTATION or ENTITY or "
                     "ATTLIST or -\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Subset);
        // A new document for each row, so that the message read from it cannot be left over from
        // the row before. SetDTDContent parses a subset by itself, without a DOCTYPE around it.
        TDoc Doc(new TxmlDocument(nullptr));
        EXPECT_THROW(Doc->SetDTDContent(C.Subset), EParser);
        EXPECT_EQ(Doc->ErrInfos(), C.Message);
    }
    // Outside a DTD a "%" reference is no declaration.
    EXPECT_EQ(ErrorOf("%m; <r/>"), "XML Parser Error Line:1 State:0 token:\"Unknow\" Expected:\"< or #EF or #FE or #FF or "
                                   "#00 or #FEFF or Token #5\"");
    // An element may still be named ELEMENT.
    EXPECT_EQ(NodesOf(Parsed("<r><ELEMENT/></r>")->Items(0)), "<ELEMENT>");
}

TEST(XmlParser, NestingDepthLimit)
{
    // Builds start tags only: the parser accepts input that ends inside open elements, so the
    // matching end tags are not needed to reach a given depth.
    auto Nested = [](int Depth) {
        std::string S;
        for (int I = 0; I < Depth; ++I)
            S += "<e>";
        return S;
    };
    // The limit itself is still accepted; one level more is refused below.
    TDoc Doc = Parsed(Nested(XmlMaxNestingDepth));
    EXPECT_EQ(Doc->Count(), 1);
    try {
        Parsed("\n" + Nested(XmlMaxNestingDepth + 1));
        FAIL() << "no error";
    } catch (const EParser& E) {
        // The expected text spells out 1000, so it has to change together with XmlMaxNestingDepth.
        EXPECT_EQ(E.Message(), "XML Parser Error Line:2 Éléments imbriqués sur plus de 1000 niveaux.");
        EXPECT_EQ(E.Line(), 2);
    }
}

// An entity's replacement text has its character references decoded at the
// declaration; the rest of it (entity references, "&lt;" too) is read where
// the entity is inserted, as xmllint --noent reads it.
TEST(XmlParser, CharacterReferencesOfAnEntityValueAreDecodedAtTheDeclaration)
{
    // Replacement is what the document stores at the declaration, Text what the reference then
    // yields. For "&#38;lt;" the first step decodes "&#38;" and stores "&lt;", and insertion turns
    // that into "<". In the last row f is declared after e, which works because "&f;" is stored as
    // it stands and looked up on insertion.
    const struct
    {
        std::string_view Declarations, Text, Replacement;
    } Cases[] = {
        {"<!ENTITY e \"&#13;\">", "\r", "\r"},
        {"<!ENTITY e \"&#x41;&#66;\">", "AB", "AB"},
        {"<!ENTITY e \"&lt;foo>\">", "<foo>", "&lt;foo>"},
        {"<!ENTITY e '&amp;&quot;'>", "&\"", "&amp;&quot;"},
        {"<!ENTITY e \"&#38;lt;\">", "<", "&lt;"},
        {"<!ENTITY e \"&#38;#60;\">", "<", "&#60;"},
        {"<!ENTITY e \"x&f;\"><!ENTITY f \"y\">", "xy", "x&f;"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Declarations);
        TDoc Doc = Parsed("<!DOCTYPE d [" + std::string(C.Declarations) + "]><d>&e;</d>");
        EXPECT_EQ(Doc->Items(0)->Text(), C.Text);
        EXPECT_EQ(Doc->FindEntityByName("e"), C.Replacement);
    }
}

// References inside entities are expanded in turn, within the one bound; an
// entity that refers to itself, however far round, or whose markup does not
// balance, is refused.
TEST(XmlParser, NestedEntityReferences)
{
    // The message names the entity at which the trouble is met: a in a circle entered through a,
    // and c in the last row, where c closes what a opened. Balance is asked of each entity by
    // itself, so "<b>" is refused even though the document supplies the "</b>" right after it.
    const struct
    {
        std::string_view Source, Error;
    } Cases[] = {
        {"<!DOCTYPE d [<!ENTITY a \"x&a;\">]>\n<d>&a;</d>",
         "XML Parser Error Line:2 Entité a : elle se désigne elle-même."},
        {"<!DOCTYPE d [<!ENTITY a \"&b;\"><!ENTITY b \"&c;\"><!ENTITY c \"&a;\">]><d>&a;</d>",
         "XML Parser Error Line:1 Entité a : elle se désigne elle-même."},
        {"<!DOCTYPE d [<!ENTITY a \"&b;\"><!ENTITY b \"<i>&a;</i>\">]><d x='1'>&a;</d>",
         "XML Parser Error Line:1 Entité a : elle se désigne elle-même."},
        {"<!DOCTYPE d [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><d x=\"&a;\"/>",
         "XML Parser Error Line:1 Entité a : elle se désigne elle-même."},
        {"<!DOCTYPE d [<!ENTITY a \"<b>\">]><d>&a;</b></d>",
         "XML Parser Error Line:1 Entité a : elle contient un élément qu'elle ne ferme pas."},
        {"<!DOCTYPE d [<!ENTITY a \"x</d>\">]><d>&a;</d>",
         "XML Parser Error Line:1 Entité a : elle ferme un élément qu'elle n'a pas ouvert."},
        {"<!DOCTYPE d [<!ENTITY a \"<b>&c;\"><!ENTITY c \"</b>\">]><d>&a;</d>",
         "XML Parser Error Line:1 Entité c : elle ferme un élément qu'elle n'a pas ouvert."},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        EXPECT_EQ(ErrorOf(std::string(C.Source)), C.Error);
    }
    // A chain longer than insertions may nest.
    std::string Chain = "<!DOCTYPE d [";
    for (int I = 0; I < 100; ++I)
        Chain += "<!ENTITY e" + std::to_string(I) + " \"&e" + std::to_string(I + 1) + ";\">";
    // e0 to e63 fill the 64 levels allowed, so e64 is the one refused; e100, which has no
    // reference in it, is not reached.
    EXPECT_EQ(ErrorOf(Chain + "<!ENTITY e100 \"z\">]><d>&e0;</d>"),
              "XML Parser Error Line:1 Entité e64 : elle imbrique des entités sur plus de 64 niveaux.");
    // Laughs at every level: refused by the bound, with empty values too.
    for (std::string_view Value : {"lol", ""}) {
        SCOPED_TRACE(Value);
        std::string Laughs = "<!DOCTYPE d [<!ENTITY l0 \"" + std::string(Value) + "\">";
        // Each level names the one below ten times, so l9 stands for 10 to the 9th copies of l0.
        // The bound has to stop this during expansion, long before it is complete.
        for (int I = 1; I <= 9; ++I) {
            Laughs += "<!ENTITY l" + std::to_string(I) + " \"";
            for (int J = 0; J < 10; ++J)
                Laughs += "&l" + std::to_string(I - 1) + ";";
            Laughs += "\">";
        }
        const std::string Error = ErrorOf(Laughs + "]><d>&l9;</d>");
        EXPECT_EQ(Error,
                  "XML Parser Error Line:1 Les références d'entités étendent le document au-delà de 1000000 octets.");
        // Attribute values and an entity wrapped in another's markup are held to the same bound
        // and give the same message, so neither is a way round it.
        EXPECT_EQ(ErrorOf(Laughs + "]><d><e a=\"&l9;\"/></d>"), Error);
        EXPECT_EQ(ErrorOf(Laughs + "<!ENTITY m \"<b>&l9;</b>\">]><d>&m;</d>"), Error);
    }
}

// What entity references add is capped; the document before the cap loads.
TEST(XmlParser, EntityExpansionIsCapped)
{
    // The text of l comes to ValueSize times References characters. Padding goes into a comment,
    // which makes the input larger without adding to the text and so moves the cap alone.
    const auto Document = [](std::size_t ValueSize, std::size_t References, std::size_t Padding) {
        std::string S = "<!DOCTYPE l [<!ENTITY a \"" + std::string(ValueSize, 'x') + "\">]>\n<l>";
        S += "<!--" + std::string(Padding, ' ') + "-->";
        for (std::size_t I = 0; I < References; ++I)
            S += "&a;";
        return S + "</l>";
    };
    // 130 KB that would expand to a gigabyte: refused, the process's peak
    // memory growing by far less than 100 MB.
    const auto PeakMegabytes = [] {
        // Linux gives ru_maxrss in kilobytes, hence the division. It is a peak and does not fall,
        // so the difference between two readings shows only growth beyond what the process had
        // already reached.
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        return Usage.ru_maxrss / 1024;
    };
    const std::string Bomb = Document(100'000, 10'000, 0);
    const long Before = PeakMegabytes();
    try {
        Parsed(Bomb);
        FAIL() << "no error";
    } catch (const EParser& E) {
        // Ten times the document, which is above the floor.
        EXPECT_EQ(E.Message(), "XML Parser Error Line:2 Les références d'entités étendent le document au-delà de " +
                                   std::to_string(10 * Bomb.size()) + " octets.");
    }
    EXPECT_LT(PeakMegabytes() - Before, 100);
    // Under the floor.
    TDoc Doc = Parsed(Document(1'000, 900, 0));
    // 1,000 times 900 is 900,000, just under the floor of 1,000,000, though far more than ten
    // times this small input.
    EXPECT_EQ(Doc->Items(0)->Text().size(), 900'000u);
    // 1,100,000 is over the floor, and ten times an input of about 4 KB is well below it, so the
    // floor decides and the document is refused.
    EXPECT_THROW(Parsed(Document(1'000, 1'100, 0)), EParser);
    // Beyond the floor, in proportion to the input.
    Doc = Parsed(Document(1'000, 1'100, 120'000));
    // The same 1,100,000 now loads: with 120,000 blanks of padding the input passes 124 KB, and
    // ten times that is above 1,240,000.
    EXPECT_EQ(Doc->Items(0)->Text().size(), 1'100'000u);
    // Attribute values count too.
    std::string Attributes = "<!DOCTYPE l [<!ENTITY a \"" + std::string(100'000, 'x') + "\">]><l>";
    // 200 values of 100,000 characters make 20 million, against a cap a little above one million.
    // No single value exceeds the cap, so this passes only if the amounts are added up over the
    // whole document.
    for (int I = 0; I < 200; ++I)
        Attributes += "<e v=\"&a;\"/>";
    EXPECT_THROW(Parsed(Attributes + "</l>"), EParser);
}

// Declarations and references cost constant time each: 100,000 of both load
// at once (with a linear search they took most of a minute).
TEST(XmlParser, ManyEntityDeclarations)
{
    constexpr int N = 100'000;
    std::string S = "<!DOCTYPE d [";
    for (int I = 0; I < N; ++I)
        S += "<!ENTITY e" + std::to_string(I) + " \"v" + std::to_string(I) + "\">";
    S += "]><d>";
    // One reference for each thousand declarations, 100 in all, spread from the first to the last
    // thousand.
    for (int I = 0; I < N; I += 1000)
        S += "&e" + std::to_string(I) + ";";
    S += "</d>";
    TDoc Doc = Parsed(S);
    ASSERT_EQ(Doc->EntityCount(), N);
    EXPECT_EQ(Doc->EntityNames(N - 1), "e99999");
    EXPECT_EQ(Doc->Items(0)->Text().substr(0, 12), "v0v1000v2000");
    // Removing keeps the order of the others.
    Doc->AddEntity("e1", "");
    Doc->AddEntity("e3", "");
    Doc->AddEntity("e1", "again");
    // An empty value removes an entity. Removing e1 and e3 leaves N - 2, and adding e1 again makes
    // N - 1. The order is now e0, e2, e4 and so on, with the returned e1 last, at index N - 2.
    ASSERT_EQ(Doc->EntityCount(), N - 1);
    EXPECT_EQ(Doc->EntityNames(1), "e2");
    EXPECT_EQ(Doc->EntityNames(2), "e4");
    EXPECT_EQ(Doc->EntityNames(N - 2), "e1");
    EXPECT_EQ(Doc->FindEntityByName("e4"), "v4");
    // A name that is no longer declared reads as an empty string and raises nothing.
    EXPECT_EQ(Doc->FindEntityByName("e3"), "");
    // Removes from the front, where shifting the remaining entries on each call would be slowest.
    // e3 is already gone at this point, so removing an absent name must do nothing.
    for (int I = 0; I < N; ++I)
        Doc->AddEntity("e" + std::to_string(I), "");
    EXPECT_EQ(Doc->EntityCount(), 0);
}

// An internal subset is parsed by a parser of its own; a DOCTYPE inside one
// is refused instead of nesting parses until the stack runs out.
TEST(XmlParser, DoctypeInsideAnInternalSubsetIsRefused)
{
    // The inner DOCTYPE stands on the second line of the whole input, and the error says so
    // although the subset has a parser of its own.
    EXPECT_EQ(ErrorOf("<!DOCTYPE a [\n<!DOCTYPE b []>]><a/>"),
              "XML Parser Error Line:2 DOCTYPE dans une déclaration de type de document.");
    std::string Nested;
    // 12,000 levels would exhaust the stack if each started a parse. The refusal comes at the
    // second DOCTYPE, so the depth behind it makes no difference.
    for (int I = 0; I < 12'000; ++I)
        Nested += "<!DOCTYPE a [";
    for (int I = 0; I < 12'000; ++I)
        Nested += "]>";
    EXPECT_EQ(ErrorOf(Nested + "<a/>"), "XML Parser Error Line:1 DOCTYPE dans une déclaration de type de document.");
    // The document is kept here to show that the message also reaches it, passed up from the
    // parser of the subset.
    TDoc Doc(new TxmlDocument(nullptr));
    EXPECT_THROW(TxmlParser(Doc.get()).ParseString(Nested), EParser);
    EXPECT_EQ(Doc->ErrInfos(), "XML Parser Error Line:1 DOCTYPE dans une déclaration de type de document.");
}

TEST(XmlParser, EncodingOfAStream)
{
    const std::string Latin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>";
    const std::string Utf8Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>";
    // Each row holds the same letter, E9 in Latin-1 and C3 A9 in UTF-8, stored in a different way.
    // Whatever the encoding of the bytes, the text in the tree must be UTF-8.
    const struct
    {
        std::string_view Name;
        std::string Bytes;
        const TEncoding* Encoding;
    } Cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF<a>\xC3\xA9</a>", &TEncoding::UTF8()},
        {"UTF-16LE mark", "\xFF\xFE" + TEncoding::Unicode().GetBytes("<a>\xC3\xA9</a>"), &TEncoding::Unicode()},
        {"UTF-16BE mark", "\xFE\xFF" + TEncoding::BigEndianUnicode().GetBytes("<a>\xC3\xA9</a>"),
         &TEncoding::BigEndianUnicode()},
        {"ISO-8859-1 declared", Latin1Decl, &TEncoding::ANSI()},
        {"UTF-8 declared", Utf8Decl, &TEncoding::UTF8()},
        {"no mark", "<a>\xC3\xA9</a>", &TEncoding::UTF8()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        Stream.WriteBuffer(C.Bytes.data(), C.Bytes.size());
        // Addresses are compared, since the encodings are shared objects: the declared ISO-8859-1
        // must give the very object that ANSI() returns.
        EXPECT_EQ(&TxmlParser::GetEncodingFromStream(Stream), C.Encoding);
        // The bytes have been looked at, but the stream must be back at its start, because
        // ParseStream below is called on it without a seek.
        EXPECT_EQ(Stream.Position(), 0);
        TDoc Doc(new TxmlDocument(nullptr));
        TxmlParser(Doc.get()).ParseStream(Stream);
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(Doc->Items(0)->Text(), "\xC3\xA9");
    }
    // A mark that was decoded as 8-bit text is skipped.
    EXPECT_EQ(Parsed("\xC3\xAF\xC2\xBB\xC2\xBF<a>x</a>")->Items(0)->Text(), "x");
}

TEST(XmlParser, ServerReply)
{
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    // Naming the file also loads it: the document is filled when the call returns, with no
    // separate parse step.
    Parser.SetFilename(TEST_DATA_DIR "/server-reply-latin1.xml");
    EXPECT_EQ(Doc->Encoding(), "ISO-8859-1");
    ASSERT_EQ(Doc->Count(), 1);
    TxmlItem* Reply = Doc->Items(0);
    // Text before a comment is kept as it stands, blanks included; its
    // line end, CR LF in the file, is read as LF.
    EXPECT_EQ(NodesOf(Reply), "@status=ok|@id=42|<messages>|text:\n  |comment: trace |<data>");
    TxmlItem* Messages = Reply->Items(0);
    EXPECT_EQ(NodesOf(Messages), "@count=2|<message>|<message>");
    // The file is Latin-1, so its accented letters must arrive as two UTF-8 bytes each, and its
    // "&amp;" as a plain "&".
    EXPECT_EQ(NodesOf(Messages->Items(0)),
              "@level=warning|@code=W12|text:Le fichier a \xC3\xA9t\xC3\xA9 modifi\xC3\xA9 & enregistr\xC3\xA9");
    EXPECT_EQ(NodesOf(Messages->Items(1)), "@level=info|@code=I01|cdata:<b>D\xC3\xA9j\xC3\xA0 vu</b> & co");
    EXPECT_EQ(NodesOf(Reply->Items(1)), "@name=r\xC3\xA9sum\xC3\xA9|text:12.5");

    try {
        Parser.SetFilename(TEST_DATA_DIR "/missing.xml");
        FAIL() << "no error";
    } catch (const Exception& E) {
        // A missing file is a plain Exception that quotes the path. The expected text is joined by
        // the preprocessor's neighbouring literals, so TEST_DATA_DIR has to be a string literal.
        EXPECT_EQ(E.Message(), "Filename " TEST_DATA_DIR "/missing.xml not found");
    }
}

TEST(XmlParser, OnItemHearsEachElementAtItsEnd)
{
    // Declared before the parser, so it outlives the parse: the event holds a pointer to this
    // object together with the method to call on it.
    struct TListener : TObject
    {
        std::string Names;
        bool Heard(TObject*, TxmlItem* Item)
        {
            Names += Item->ItemName() + ";";
            return true;
        }
    } Listener;
    TDoc Doc(new TxmlDocument(nullptr));
    TxmlParser Parser(Doc.get());
    Parser.OnItem = TxmlItemEvent(&Listener, &TListener::Heard);
    Parser.ParseString("<a><b/><c>t</c></a>");
    // Elements are heard when they end, so children come before their parent and the root comes
    // last.
    EXPECT_EQ(Listener.Names, "b;c;a;");
}

TEST(XmlNameSpaceParser, SniffsTheRoot)
{
    // The namespace may follow other attributes, and an unprefixed root takes the plain xmlns, not
    // xmlns:p. In the third row the prefix p finds xmlns:P, so letter case is ignored there; the
    // missing end tag does not matter either.
    const struct
    {
        std::string_view Source, Name, Prefix, Uri;
    } Cases[] = {
        {"<?xml version=\"1.0\"?><m:root a=\"1\" xmlns:m=\"urn:m\"><x/></m:root>", "root", "m", "urn:m"},
        {"<root xmlns=\"urn:d\" xmlns:p=\"urn:p\"/>", "root", "", "urn:d"},
        {"<p:root xmlns:P=\"urn:P\">", "root", "p", "urn:P"},
        {"<root/>", "root", "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Source);
        TDoc Doc(new TxmlDocument(nullptr));
        TxmlNameSpaceParser Sniffer(Doc.get());
        Sniffer.ParseString(C.Source);
        EXPECT_EQ(Sniffer.RootElementName(), C.Name);
        EXPECT_EQ(Sniffer.RootNameSpaceID(), C.Prefix);
        EXPECT_EQ(Sniffer.RootNameSpaceURI(), C.Uri);
        // Sniffing reads the names but adds no element to the document it was given.
        EXPECT_EQ(Doc->Count(), 0);
    }
    // The registry sniffs streams before any document exists.
    TxmlNameSpaceParser Sniffer(nullptr);
    Sniffer.ParseString("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e \"x\">]><s:a xmlns:s=\"urn:s\"/>");
    EXPECT_EQ(Sniffer.RootElementName(), "a");
    EXPECT_EQ(Sniffer.RootNameSpaceURI(), "urn:s");
}

} // namespace

TEST(XmlParserMemory, ADocumentLeavesItsPagesToTheNextAndSmallOnesShareAPage)
{
#if defined(NODE_ARENA_ASAN)
    GTEST_SKIP() << "under AddressSanitizer each page comes from the heap";
#endif
    // Nothing kept goes back while the test looks.
    TNodeArena::SetIdleDelay(3600 * 1000);
    // Sets the delay back to 3000 on whichever path the test ends, since it is a static setting
    // that outlasts this test.
    struct TRestore
    {
        ~TRestore() { TNodeArena::SetIdleDelay(3000); }
    } Restore;
    std::string Text = "<r>";
    for (int I = 0; I < 20000; ++I)
        Text += "<e a=\"" + std::to_string(I) + "\">text " + std::to_string(I) + "</e>";
    Text += "</r>";
    // A first round whose document is dropped at once. It leaves pages behind for the next parse,
    // so the counts taken after it show reuse and not the first growth.
    Parsed(Text);
    const TNodeArena::TPageCounts Before = TNodeArena::PageCounts();
    {
        // The inner block ends the document's life before the next reading; inside it the pages
        // are still held, which proves that the text is large enough to need more than 16.
        TDoc Doc = Parsed(Text);
        EXPECT_GT(TNodeArena::PageCounts().InUse, Before.InUse + 16) << "the document lies on pages";
    }
    // The parse starts in the page the thread's last arena left, which may
    // hold the nodes of another document: it may need one page more than
    // the document before it freed.
    const TNodeArena::TPageCounts After = TNodeArena::PageCounts();
    EXPECT_LE(After.Opened, Before.Opened + 1) << "pages given memory for the first time";
    // A higher count would mean that freed pages had given up their memory and had to get it back,
    // which the long delay set above rules out.
    EXPECT_EQ(After.Refilled, Before.Refilled) << "no page given memory again";
    EXPECT_LE(After.InUse, Before.InUse + 1);

    std::vector<TDoc> Icons;
    for (int I = 0; I < 50; ++I)
        Icons.push_back(Parsed("<svg width=\"16\" height=\"16\"><rect x=\"1\" y=\"1\" width=\"14\" height=\"14\"/></svg>"));
    // All fifty documents are alive in the vector here. With a page for each, the count would rise
    // by about fifty, not by two at most.
    EXPECT_LE(TNodeArena::PageCounts().InUse, After.InUse + 2) << "fifty small documents";
    EXPECT_EQ(Icons.back()->Count(), 1);
}
