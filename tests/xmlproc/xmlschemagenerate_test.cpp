// Sample instance generation: the edge cases, cycles, and generated
// instances accepted by xmllint.

#include "xmlschemas.h"

#include "peer.h"

#include "xmldocstore.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Schema(std::string_view Body, std::string_view Extra = {})
{
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" )" + std::string(Extra) + ">" +
           std::string(Body) + "</xs:schema>";
}

// Answers values by the type's sample (or nothing), a fixed count, and
// always descends; records what it is asked.
class TGenerator : public ISchemaGenerate
{
public:
    // No release deletes the object, so a generator can stand on the stack; Generate checks that
    // each reference taken was given back.
    int _AddRef() override { return ++Refs; }
    int _Release() override { return --Refs; }
    void AddMessage(std::string_view Text) override { Messages.emplace_back(Text); }
    int GetOptions() override { return Options; }
    void Reserved() override {}
    // Leaves Value as it came when samples are off or the definition has no type, which is how the
    // tests play a context without an answer. Name is recorded before that, so Asked also lists
    // questions that got no value.
    void GetValue(std::string_view Name, TXMLTypeDef* TypeDef, int, std::string& Value) override
    {
        ++ValueCalls;
        Asked.emplace_back(Name);
        // The generator passes itself so that GetSampleValue can report trouble, such as a missing
        // base type, through AddMessage.
        if (Samples && TypeDef)
            Value = TypeDef->GetSampleValue(this);
    }
    // Chosen stays untouched unless a test sets Derived. DerivedFrom then limits the swap to one
    // declared type; without it each type asked about is replaced.
    void ChooseType(TXMLSchemaItem*, TXMLTypeDef* TypeDef, int, TXMLTypeDef*& Chosen) override
    {
        if (Derived && (!DerivedFrom || TypeDef == DerivedFrom))
            Chosen = Derived;
    }
    // Gives the same number for each name; the generation keeps it within minOccurs and maxOccurs,
    // so a test may ask for too few or too many.
    int GetOccurrenceCount(std::string_view Name) override
    {
        Counted.emplace_back(Name);
        return Occurrences;
    }
    // Descend is an answer given back through the reference; true lets the generation go on into
    // the element's content.
    void BeginRepeatedElement(TXMLSchemaItem*, TXMLSchemaItem*, TxmlItem*, int, bool& Descend) override
    {
        Descend = true;
    }
    void BeginElement(TXMLSchemaItem*, TXMLSchemaItem*, TxmlItem*, bool& Descend) override { Descend = true; }
    void EndElement() override {}

    // The tests use four settings: 0, 1 for a prefix on the target namespace, 2 to keep optional
    // elements without a value and to write every alternative of a choice, and 4 to make the
    // target namespace the default one.
    int Options = 0;
    bool Samples = true;
    int Occurrences = 2;
    TXMLTypeDef* Derived = nullptr;
    TXMLTypeDef* DerivedFrom = nullptr; // the type Derived replaces; any when nullptr
    int ValueCalls = 0;
    std::vector<std::string> Asked;
    std::vector<std::string> Counted;  // the names GetOccurrenceCount was asked about
    std::vector<std::string> Messages;
    int Refs = 0;
};

// Keeps the schema document next to the instance, so that a test can go on asking it for types
// after the generation. Text is the saved instance without its XML declaration and outer line
// ends, ready for comparison.
struct TGenerated
{
    TxmlPtr<TxmlSchemaDocument> Schema;
    TxmlPtr<TxmlDocument> Instance;
    std::string Text;
};

// Loads the schema anew on each call, finds the global element Root and generates into an empty
// document. A context with a Derived type can't go through here, because that pointer must come
// from the same schema document; those tests spell the steps out.
TGenerated Generate(std::string_view SchemaText, std::string_view Root, TGenerator& Ctx)
{
    TGenerated G;
    G.Schema.reset(new TxmlSchemaDocument(nullptr));
    LoadfromString(*G.Schema, SchemaText);
    G.Instance.reset(new TxmlDocument(nullptr));
    TXMLElementDef* Def = G.Schema->Schema()->FindLocalElement(Root);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a
    // result can't do. An unknown root therefore goes on and yields an empty Text.
    EXPECT_NE(Def, nullptr);
    if (Def)
        G.Schema->Schema()->Generate(Def, G.Instance.get(), &Ctx);
    EXPECT_EQ(Ctx.Refs, 0);
    G.Text = G.Instance->DocumentElement() ? SaveToString(*G.Instance, {}) : std::string();
    // Cuts the declaration with its two closing characters, then line ends on both sides: a
    // declaration, a line feed, the element r and a line feed become just the element r. Line ends
    // inside the element stay.
    const std::size_t Decl = G.Text.find("?>");
    if (Decl != std::string::npos)
        G.Text.erase(0, Decl + 2);
    while (!G.Text.empty() && (G.Text.back() == '\n' || G.Text.back() == '\r'))
        G.Text.pop_back();
    while (!G.Text.empty() && (G.Text.front() == '\n' || G.Text.front() == '\r'))
        G.Text.erase(0, 1);
    return G;
}

} // namespace

TEST(XmlSchemaGenerate, EdgeCases)
{
    // opt is plainly optional, nil is optional and nillable, fix is required with a fixed value,
    // and oa is an optional attribute; the three runs below differ only in the context's answers
    // and options.
    const std::string Body =
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element name='opt' type='xs:string' minOccurs='0'/>"
        "<xs:element name='nil' type='xs:string' minOccurs='0' nillable='true'/>"
        "<xs:element name='fix' type='xs:string' fixed='F'/>"
        "</xs:sequence><xs:attribute name='oa' type='xs:string'/></xs:complexType></xs:element>";
    TGenerator NoValues;
    NoValues.Samples = false;
    auto G = Generate(Schema(Body), "r", NoValues);
    TxmlItem* R = G.Instance->DocumentElement();
    ASSERT_EQ(R->Count(), 2);  // opt is left out
    EXPECT_EQ(R->Items(0)->LocalName(), "nil");
    // An optional element without a value is kept when it is nillable and then says so with
    // xsi:nil, where opt simply disappears.
    EXPECT_EQ(R->Items(0)->GetAttribute(XmlSchemaInstanceNS2001, "nil", ""), "true");
    EXPECT_EQ(R->Items(1)->ItemName(), "fix");
    EXPECT_EQ(R->Items(1)->Text(), "F");
    // A fixed value settles the content, so the context isn't asked for fix at all.
    EXPECT_EQ(std::count(NoValues.Asked.begin(), NoValues.Asked.end(), "fix"), 0);

    TGenerator Everything;
    Everything.Samples = false;
    Everything.Options = 2;
    auto All = Generate(Schema(Body), "r", Everything);
    // Option 2 keeps opt as an empty element under the same silent context that removed it above.
    EXPECT_NE(All.Text.find("<opt/>"), std::string::npos);

    TGenerator Values;
    auto V = Generate(Schema(Body), "r", Values);
    EXPECT_NE(V.Text.find("oa=\"azertyuiop\""), std::string::npos);
    EXPECT_NE(V.Text.find("<opt>azertyuiop</opt>"), std::string::npos);
}

TEST(XmlSchemaGenerate, OccurrencesAndChoices)
{
    const std::string Body =
        "<xs:element name='r'><xs:complexType><xs:sequence minOccurs='0' maxOccurs='unbounded'>"
        "<xs:element name='a' type='xs:int'/><xs:element name='b' type='xs:boolean'/></xs:sequence>"
        "</xs:complexType></xs:element>"
        "<xs:element name='one'><xs:complexType><xs:sequence maxOccurs='3'><xs:element name='a' type='xs:int'/>"
        "</xs:sequence></xs:complexType></xs:element>"
        "<xs:element name='c'><xs:complexType><xs:choice>"
        "<xs:element name='x' type='xs:string'/><xs:element name='y' type='xs:string'/>"
        "<xs:element name='z' type='xs:string'/></xs:choice></xs:complexType></xs:element>";
    // The outer sequence allows zero rounds, so a count of 0 leaves r empty and 2 writes the pair
    // a, b twice, not a twice and then b twice.
    for (int Count : {0, 2}) {
        TGenerator Ctx;
        Ctx.Occurrences = Count;
        auto G = Generate(Schema(Body), "r", Ctx);
        // A repeating sequence repeats as a whole, asked by its first element.
        EXPECT_EQ(G.Text, Count == 0 ? "<r/>" : "<r><a>1</a><b>true</b><a>1</a><b>true</b></r>");
        // One question for the whole repetition: neither b nor the second round asks again.
        EXPECT_EQ(Ctx.Counted, std::vector<std::string>{"a"});
    }
    // Within the declared bounds, whatever the context asks.
    for (const auto& [Count, Text] :
         {std::pair{0, "<one><a>1</a></one>"}, {5, "<one><a>1</a><a>1</a><a>1</a></one>"}}) {
        // The sequence has the default minOccurs of 1 and maxOccurs 3, so 0 is raised to one round
        // and 5 is brought down to three.
        TGenerator Ctx;
        Ctx.Occurrences = Count;
        EXPECT_EQ(Generate(Schema(Body), "one", Ctx).Text, Text);
    }
    TGenerator First;
    // By default only the first alternative is written, although the context would have had a
    // value for y and z too.
    EXPECT_EQ(Generate(Schema(Body), "c", First).Text, "<c><x>azertyuiop</x></c>");
    TGenerator Silent;
    Silent.Samples = false; // no value: the first alternative is kept empty
    EXPECT_EQ(Generate(Schema(Body), "c", Silent).Text, "<c><x/></c>");
    TGenerator Every;
    // Option 2 writes all alternatives side by side and marks each with the attribute xsdChoice.
    // Such a document shows the possibilities and isn't a valid instance, so the tests that ask
    // xmllint leave this option out.
    Every.Options = 2;
    EXPECT_EQ(Generate(Schema(Body), "c", Every).Text,
              "<c><x xsdChoice=\"True\">azertyuiop</x><y xsdChoice=\"True\">azertyuiop</y>"
              "<z xsdChoice=\"True\">azertyuiop</z></c>");
}

TEST(XmlSchemaGenerate, TwoReferencesToItselfStopAtTheStepBudget)
{
    // Each r holds two r and a leaf: the instance would double at every
    // level down to the depth cap.
    const std::string Body =
        "<xs:element name='r'><xs:complexType><xs:sequence>"
        "<xs:element ref='r'/><xs:element ref='r'/><xs:element name='v' type='xs:string'/>"
        "</xs:sequence></xs:complexType></xs:element>";
    // Occurrences doesn't matter here: both references must appear once each. At depth d there
    // would be 2 to the power d elements, so a cap of 64 levels alone would not end the work in
    // any useful time; the step budget does.
    TGenerator Ctx;
    auto G = Generate(Schema(Body), "r", Ctx);
    EXPECT_LE(Ctx.ValueCalls, SchemaMaxGenerationSteps);
    // Compares only the start, as the text may go on behind it. Exactly one match: the budget is
    // reported once and not again for each open level on the way back.
    EXPECT_EQ(std::count_if(Ctx.Messages.begin(), Ctx.Messages.end(),
                            [](const std::string& M) { return M.starts_with("La génération dépasse 100000 étapes"); }),
              1);
    // The next generation starts with a budget of its own.
    TGenerator Again;
    auto Small = Generate(Schema("<xs:element name='s' type='xs:string'/>"), "s", Again);
    EXPECT_EQ(Small.Text, "<s>azertyuiop</s>");
    // A budget left over from the first run would show here as a message or as a missing text.
    EXPECT_TRUE(Again.Messages.empty());
}

// A schema that includes itself, imports an unreachable location and holds
// an element choosing itself without bound: the generation stops at the
// step budget, and each step looks at no more than it needs (the text test
// of a generated element stops at the first text, not at its whole
// subtree), so the whole stays linear in the steps.
TEST(XmlSchemaGenerate, SelfIncludingRecursiveChoiceStopsAtTheStepBudget)
{
    const std::string Text =
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:t\" xmlns:t=\"urn:t\">"
        "<xs:include schemaLocation=\"self.xsd\"/><xs:import namespace=\"urn:o\" "
        "schemaLocation=\"http://example.invalid/o.xsd\"/><xs:element name=\"r\" nillable=\"true\"><xs:complexType>"
        "<xs:choice maxOccurs=\"unbounded\"><xs:element ref=\"t:r\"/><xs:element name=\"s\" type=\"xs:token\"/>"
        "</xs:choice></xs:complexType></xs:element></xs:schema>";
    TGenerator Ctx;
    // Option 2 takes both alternatives, r and s, in each round of the choice, so the recursion is
    // entered again and again and s still provides text.
    Ctx.Options = 2;
    auto G = Generate(Text, "r", Ctx);
    EXPECT_EQ(std::count_if(Ctx.Messages.begin(), Ctx.Messages.end(),
                            [](const std::string& M) { return M.starts_with("La génération dépasse 100000 étapes"); }),
              1);
    ASSERT_NE(G.Instance->DocumentElement(), nullptr);
    // Elements with text below them stay; the innermost s carry the samples.
    EXPECT_NE(G.Text.find(">azertyuiop</s>"), std::string::npos);
}

TEST(XmlSchemaGenerate, EmptyOptionalComplexElementIsRemoved)
{
    // Removal works from the inside out: leaf is optional and has no value, so it goes; inner is
    // then empty and optional, so it goes as well; r is the root and stays.
    TGenerator Ctx;
    Ctx.Samples = false;
    auto G = Generate(Schema("<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='inner' "
                             "minOccurs='0'><xs:complexType><xs:sequence><xs:element name='leaf' type='xs:string' "
                             "minOccurs='0'/></xs:sequence></xs:complexType></xs:element></xs:sequence>"
                             "</xs:complexType></xs:element>"),
                      "r", Ctx);
    EXPECT_EQ(G.Text, "<r/>");
}

TEST(XmlSchemaGenerate, SampleValues)
{
    // The temporary context lives until the end of the full expression, which covers the whole
    // call, and nothing looks at its records afterwards. Only the loaded schema is used.
    auto Doc = Generate(Schema("<xs:element name='r' type='xs:string'/>"), "r", *std::make_unique<TGenerator>());
    const struct { std::string_view Type, Sample;
    } Cases[] = {
        {"long", "1"},      {"gYear", "1962"},     {"string", "azertyuiop"},
        {"decimal", "1.5"}, {"unsignedByte", "1"}, {"dateTime", "1962-02-02T10:10:10Z"},
    };
    for (const auto& C : Cases) {
        // The built-in types are found under the XML Schema namespace although the schema above
        // declares none of them.
        TXMLTypeDef* T = Doc.Schema->FindDataType(std::string(XmlSchemaNS2001), C.Type);
        ASSERT_NE(T, nullptr) << C.Type;
        // No context is needed for a built-in sample, since nothing has to be reported.
        EXPECT_EQ(T->GetSampleValue(nullptr), C.Sample);
    }
    auto Own = Generate(Schema("<xs:simpleType name='e'><xs:restriction base='xs:string'><xs:enumeration value='v1'/>"
                               "</xs:restriction></xs:simpleType><xs:simpleType name='m'><xs:restriction base='gone'/>"
                               "</xs:simpleType><xs:element name='r' type='xs:string'/>"),
                        "r", *std::make_unique<TGenerator>());
    TGenerator Ctx;
    // An enumeration must give one of its listed values, here v1, and not the sample of its base
    // string.
    EXPECT_EQ(Own.Schema->Schema()->FindLocalDataType("e")->GetSampleValue(&Ctx), "v1");
    // With no base to draw on, the answer is a text that names the missing type, and the context
    // hears of it once. The call for e adds no message.
    EXPECT_EQ(Own.Schema->Schema()->FindLocalDataType("m")->GetSampleValue(&Ctx), "Sample of type gone");
    EXPECT_EQ(Ctx.Messages, std::vector<std::string>{"Simple type : Missing base type gone"});
}

TEST(XmlSchemaGenerate, ChosenTypeIsWrittenWithItsPrefix)
{
    const std::string Text =
        Schema("<xs:complexType name='Base'><xs:sequence><xs:element name='b' type='xs:string'/></xs:sequence>"
               "</xs:complexType><xs:complexType name='More'><xs:complexContent><xs:extension base='t:Base'>"
               "<xs:sequence><xs:element name='m' type='xs:string'/></xs:sequence></xs:extension>"
               "</xs:complexContent></xs:complexType><xs:element name='r' type='t:Base'/>",
               "xmlns:t='urn:t' targetNamespace='urn:t'");
    // Done by hand because Derived must point into the very document that generates.
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Text);
    TGenerator Ctx;
    Ctx.Derived = Doc->Schema()->FindLocalDataType("More");
    Ctx.Options = 1;  // the target namespace gets a prefix of its own
    TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
    Doc->Schema()->Generate(Doc->Schema()->FindLocalElement("r"), Instance.get(), &Ctx);
    TxmlItem* R = Instance->DocumentElement();
    ASSERT_NE(R, nullptr);
    // The generator picks the prefix, so the test reads it back from the root instead of expecting
    // a fixed one. The value of xsi:type is a qualified name and has to use that same prefix.
    const std::string Prefix = R->NameSpaceID();
    EXPECT_FALSE(Prefix.empty());
    EXPECT_EQ(R->NameSpaceURI(), "urn:t");
    EXPECT_EQ(R->GetAttribute(XmlSchemaInstanceNS2001, "type", ""), Prefix + ":More");
    ASSERT_EQ(R->Count(), 2);  // the base's element, then the extension's
    EXPECT_EQ(R->Items(1)->ItemName(), "m");
}

TEST(XmlSchemaCycles, GenerationEnds)
{
    TGenerator Group;
    // The reference to G inside G is dropped with one message, which gives the class and the name
    // of the definition met again.
    auto G = Generate(Schema("<xs:group name='G'><xs:sequence><xs:group ref='G'/><xs:element name='g' "
                             "type='xs:string'/></xs:sequence></xs:group><xs:element name='r'><xs:complexType>"
                             "<xs:group ref='G'/></xs:complexType></xs:element>"),
                      "r", Group);
    EXPECT_EQ(Group.Messages, std::vector<std::string>{"Référence circulaire TXMLElementGroup.G"});

    TGenerator Type;
    // A extends B and B extends A. Following the bases from A leads back to A, which is the type
    // named in the message.
    Generate(Schema("<xs:complexType name='A'><xs:complexContent><xs:extension base='B'/></xs:complexContent>"
                    "</xs:complexType><xs:complexType name='B'><xs:complexContent><xs:extension base='A'/>"
                    "</xs:complexContent></xs:complexType><xs:element name='r' type='A'/>"),
             "r", Type);
    EXPECT_EQ(Type.Messages, std::vector<std::string>{"Référence circulaire TXMLComplexTypeDef.A"});

    // An element inside itself isn't reported as a circle, since instances may nest; the required
    // reference never lets it stop, so the depth limit of 64 does. The name in the message is
    // empty because the node at the limit is a reference, which has only ref.
    TGenerator Deep;
    Deep.Occurrences = 1;
    Generate(Schema("<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='r'/></xs:sequence>"
                    "</xs:complexType></xs:element>"),
             "r", Deep);
    ASSERT_EQ(Deep.Messages.size(), 1u);
    EXPECT_EQ(Deep.Messages[0], "La génération dépasse la profondeur 64 à Element Name=\"\"");
}

TEST(XmlSchemaGenerate, GeneratedInstancesPassXmllint)
{
    // Every local element is qualified here through elementFormDefault, while the second schema
    // has no namespace at all, so both ways of writing names face xmllint.
    const std::string Qualified =
        Schema("<xs:element name='order'><xs:complexType><xs:sequence>"
               "<xs:element name='id' type='xs:int'/>"
               "<xs:element name='note' type='xs:string' minOccurs='0' nillable='true'/>"
               "<xs:element ref='t:item' minOccurs='1' maxOccurs='3'/>"
               "<xs:choice><xs:element name='paid' type='xs:boolean'/><xs:element name='due' type='xs:decimal'/>"
               "</xs:choice>"
               "<xs:element name='party'><xs:complexType><xs:sequence><xs:element name='name' type='xs:string'/>"
               "</xs:sequence><xs:attribute name='kind' type='xs:string' use='required'/></xs:complexType>"
               "</xs:element></xs:sequence><xs:attribute name='ref' type='xs:string'/></xs:complexType></xs:element>"
               "<xs:element name='item' type='xs:decimal'/>",
               "xmlns:t='urn:t' targetNamespace='urn:t' elementFormDefault='qualified'");
    const std::string Plain =
        Schema("<xs:element name='list'><xs:complexType><xs:sequence>"
               "<xs:element name='entry' minOccurs='0' maxOccurs='unbounded'><xs:complexType><xs:sequence>"
               "<xs:element name='n' type='xs:int'/><xs:element name='flag' type='xs:boolean' minOccurs='0'/>"
               "</xs:sequence><xs:attribute name='code' type='xs:string' use='required'/></xs:complexType>"
               "</xs:element></xs:sequence></xs:complexType></xs:element>");
    const TTempFolder Temp;
    const std::filesystem::path Dir = Temp.Path();
    // Text is a reference, so Qualified and Plain must outlive the table; both are locals of this
    // test.
    const struct { const std::string& Text; std::string_view Root; } Cases[] = {{Qualified, "order"}, {Plain, "list"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Root);
        TGenerator Ctx;
        auto G = Generate(C.Text, C.Root, Ctx);
        const std::string SchemaFile = (Dir / "s.xsd").string();
        const std::string InstanceFile = (Dir / "i.xml").string();
        // The unnamed stream is closed at the end of the statement, before xmllint opens the file.
        // Both rounds use the same two file names.
        std::ofstream(SchemaFile, std::ios::binary) << C.Text;
        SaveToFile(*G.Instance, InstanceFile);
        const TPeerResult Peer = RunPeer("xmllint", {"--noout", "--schema", SchemaFile, InstanceFile}, "libxml2-utils");
        // Checked first, because the exit code means nothing when xmllint was not started.
        ASSERT_TRUE(Peer.Ran);
        EXPECT_EQ(Peer.ExitCode, 0) << G.Text;
    }
}

TEST(XmlSchemaGenerate, UntypedDefinitionsAndNamespaceOptions)
{
    // Neither free, need nor may has a type. A missing type attribute isn't an unresolved
    // reference, so no message is due: free is written empty because it is required, need
    // likewise, and may is left out for want of a value.
    const std::string Body = "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='free'/>"
                             "</xs:sequence><xs:attribute name='need' use='required'/><xs:attribute name='may'/>"
                             "</xs:complexType></xs:element>";
    TGenerator Ctx;
    auto G = Generate(Schema(Body), "r", Ctx);
    EXPECT_EQ(G.Text, "<r need=\"\"><free/></r>");
    EXPECT_TRUE(Ctx.Messages.empty());

    // Without a target namespace options 1 and 4 declare nothing.
    for (int Options : {1, 4}) {
        TGenerator WithOption;
        WithOption.Options = Options;
        EXPECT_EQ(Generate(Schema("<xs:element name='e' type='xs:int'/>"), "e", WithOption).Text, "<e>1</e>");
    }
    // With a target namespace option 4 writes it as the default one, so e needs no prefix.
    TGenerator Default;
    Default.Options = 4;
    EXPECT_EQ(Generate(Schema("<xs:element name='e' type='xs:int'/>", "targetNamespace='urn:d'"), "e", Default).Text,
              "<e xmlns=\"urn:d\">1</e>");
}

namespace {

// Generates each root of SchemaText into a file of its own and asks
// xmllint for every verdict in one run.
void ExpectGeneratedValid(const std::string& SchemaText, const std::vector<std::string>& Roots, int Options = 0)
{
    const TTempFolder Temp;
    const std::string SchemaFile = Temp.Write("s.xsd", SchemaText);
    // Files and Texts grow in step with Roots, so the same index joins a verdict with its root and
    // its text in the failure message. Root names must differ, since each gives a file name.
    std::vector<std::string> Files, Texts;
    for (const std::string& Root : Roots) {
        TGenerator Ctx;
        Ctx.Options = Options;
        auto G = Generate(SchemaText, Root, Ctx);
        Files.push_back(Temp.File(Root + ".xml"));
        Texts.push_back(G.Text);
        SaveToFile(*G.Instance, Files.back());
    }
    const std::vector<bool> Verdicts = XmllintVerdicts(SchemaFile, Files);
    for (std::size_t I = 0; I < Verdicts.size(); ++I)
        EXPECT_TRUE(Verdicts[I]) << Roots[I] << ": " << Texts[I];
}

} // namespace

TEST(XmlSchemaGenerate, StructuresXmllintAccepts)
{
    // The compiler joins the neighbouring literals into one text; the comments between them never
    // reach the schema. The groups of declarations serve the roots listed after it, and a single
    // schema lets xmllint judge them in one run.
    const std::string Text = Schema(
        // A repeating sequence repeats as a whole.
        "<xs:element name='pairs'><xs:complexType><xs:sequence maxOccurs='2'><xs:element name='k' type='xs:string'/>"
        "<xs:element name='v' type='xs:int'/></xs:sequence></xs:complexType></xs:element>"
        // One branch of a choice of sequences, of groups, of empty elements.
        "<xs:element name='seqs'><xs:complexType><xs:choice><xs:sequence><xs:element name='a' type='xs:int'/>"
        "<xs:element name='b' type='xs:int'/></xs:sequence><xs:sequence><xs:element name='c' type='xs:int'/>"
        "</xs:sequence></xs:choice></xs:complexType></xs:element>"
        "<xs:group name='G1'><xs:sequence><xs:element name='g1' type='xs:int'/></xs:sequence></xs:group>"
        "<xs:group name='G2'><xs:sequence><xs:element name='g2' type='xs:int'/></xs:sequence></xs:group>"
        "<xs:element name='groups'><xs:complexType><xs:choice><xs:group ref='G1'/><xs:group ref='G2'/></xs:choice>"
        "</xs:complexType></xs:element>"
        "<xs:element name='empties'><xs:complexType><xs:choice><xs:annotation><xs:documentation>one of two"
        "</xs:documentation></xs:annotation><xs:element name='e1'><xs:complexType/></xs:element>"
        "<xs:element name='e2'><xs:complexType/></xs:element></xs:choice></xs:complexType></xs:element>"
        // A restriction keeps the required attributes of its base.
        "<xs:complexType name='Base'><xs:sequence><xs:element name='x' type='xs:int' minOccurs='0'/></xs:sequence>"
        "<xs:attribute name='id' type='xs:int' use='required'/><xs:attribute name='gone' type='xs:int'/>"
        "</xs:complexType><xs:complexType name='Narrow'><xs:complexContent><xs:restriction base='Base'>"
        "<xs:sequence><xs:element name='x' type='xs:int'/></xs:sequence>"
        "<xs:attribute name='gone' use='prohibited'/></xs:restriction></xs:complexContent></xs:complexType>"
        "<xs:element name='narrow' type='Narrow'/>"
        // Fixed values of declarations used through "ref".
        "<xs:element name='fixedElement' type='xs:int' fixed='7'/>"
        "<xs:attribute name='fixedAttribute' type='xs:string' fixed='F'/>"
        "<xs:element name='refs'><xs:complexType><xs:sequence><xs:element ref='fixedElement'/></xs:sequence>"
        "<xs:attribute ref='fixedAttribute' use='required'/></xs:complexType></xs:element>"
        // An abstract head is written as a member.
        "<xs:element name='shape' abstract='true' type='xs:string'/>"
        "<xs:element name='circle' substitutionGroup='shape' type='xs:string'/>"
        "<xs:element name='shapes'><xs:complexType><xs:sequence><xs:element ref='shape' maxOccurs='3'/>"
        "</xs:sequence></xs:complexType></xs:element>"
        // Facets, lists and unions.
        "<xs:simpleType name='SKU'><xs:restriction base='xs:string'><xs:pattern value='\\d{3}-[A-Z]{2}'/>"
        "</xs:restriction></xs:simpleType>"
        "<xs:simpleType name='Ints'><xs:list itemType='xs:int'/></xs:simpleType>"
        "<xs:complexType name='Price'><xs:simpleContent><xs:extension base='xs:decimal'>"
        "<xs:attribute name='currency' type='xs:NMTOKEN' use='required'/></xs:extension></xs:simpleContent>"
        "</xs:complexType><xs:complexType name='SmallPrice'><xs:simpleContent><xs:restriction base='Price'>"
        "<xs:minExclusive value='100'/><xs:maxInclusive value='200'/></xs:restriction></xs:simpleContent>"
        "</xs:complexType>"
        "<xs:simpleType name='ThreeInts'><xs:restriction base='Ints'><xs:length value='3'/></xs:restriction>"
        "</xs:simpleType>"
        "<xs:simpleType name='DateOrInt'><xs:union memberTypes='xs:date xs:int'/></xs:simpleType>"
        "<xs:element name='facets'><xs:complexType><xs:sequence>"
        "<xs:element name='sku' type='SKU'/>"
        "<xs:element name='code'><xs:simpleType><xs:restriction base='xs:string'>"
        "<xs:pattern value='(AB|CD)[^a-z]{2}\\p{Lu}?[a-c-[b]]+(x|y)*\\.'/></xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='five'><xs:simpleType><xs:restriction base='xs:string'><xs:length value='5'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='long'><xs:simpleType><xs:restriction base='xs:token'><xs:minLength value='14'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='short'><xs:simpleType><xs:restriction base='xs:string'><xs:maxLength value='3'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='range'><xs:simpleType><xs:restriction base='xs:int'><xs:minInclusive value='10'/>"
        "<xs:maxExclusive value='20'/></xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='below'><xs:simpleType><xs:restriction base='xs:integer'><xs:maxExclusive value='-5'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='open'><xs:simpleType><xs:restriction base='xs:decimal'><xs:minExclusive value='2.5'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='digits'><xs:simpleType><xs:restriction base='xs:decimal'><xs:totalDigits value='3'/>"
        "<xs:fractionDigits value='0'/></xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='recent'><xs:simpleType><xs:restriction base='xs:date'>"
        "<xs:minInclusive value='2000-01-01'/></xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='hex'><xs:simpleType><xs:restriction base='xs:hexBinary'><xs:length value='2'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='b64'><xs:simpleType><xs:restriction base='xs:base64Binary'><xs:length value='4'/>"
        "</xs:restriction></xs:simpleType></xs:element>"
        "<xs:element name='ints' type='Ints'/><xs:element name='three' type='ThreeInts'/>"
        "<xs:element name='union' type='DateOrInt'/>"
        "<xs:element name='inline'><xs:simpleType><xs:union><xs:simpleType><xs:restriction base='xs:gYear'/>"
        "</xs:simpleType></xs:union></xs:simpleType></xs:element>"
        "<xs:element name='anyone' type='xs:anyType'/><xs:element name='anysimple' type='xs:anySimpleType'/>"
        "<xs:element name='priced' type='Price'/><xs:element name='small' type='SmallPrice'/>"
        "</xs:sequence></xs:complexType></xs:element>");
    // shape is asked for by name although it is abstract, so the written root is a member of its
    // group; facets puts the derived simple types under one root, where one bad sample fails the
    // whole document.
    ExpectGeneratedValid(Text, {"pairs", "seqs", "groups", "empties", "narrow", "refs", "shape", "shapes", "facets"});

    TGenerator Ctx;
    // maxOccurs is 2 and the context asks for 2, so k and v alternate over two whole rounds.
    EXPECT_EQ(Generate(Text, "pairs", Ctx).Text, "<pairs><k>azertyuiop</k><v>1</v><k>azertyuiop</k><v>1</v></pairs>");
    // The first branch is taken whole, a and b, and nothing of the second.
    EXPECT_EQ(Generate(Text, "seqs", Ctx).Text, "<seqs><a>1</a><b>1</b></seqs>");
    EXPECT_EQ(Generate(Text, "groups", Ctx).Text, "<groups><g1>1</g1></groups>");
    // An alternative that can hold no content still counts as chosen, so e1 stays although it is
    // empty.
    EXPECT_EQ(Generate(Text, "empties", Ctx).Text, "<empties><e1/></empties>");
    // id comes from Base, as Narrow does not repeat it; gone is prohibited in the restriction and
    // absent; x is optional in Base but required in Narrow.
    EXPECT_EQ(Generate(Text, "narrow", Ctx).Text, "<narrow id=\"1\"><x>1</x></narrow>");
    // The values 7 and F stand in the global declarations, so the generation has to follow ref to
    // find them.
    EXPECT_EQ(Generate(Text, "refs", Ctx).Text, "<refs fixedAttribute=\"F\"><fixedElement>7</fixedElement></refs>");
    EXPECT_EQ(Generate(Text, "shape", Ctx).Text, "<circle>azertyuiop</circle>");
}

TEST(XmlSchemaGenerate, NamespacesXmllintAccepts)
{
    // Qualified elements and attributes, nil and a chosen derived type, under
    // each way of writing the target namespace.
    const std::string Text =
        Schema("<xs:complexType name='Base'><xs:sequence><xs:element name='b' type='xs:int'/></xs:sequence>"
               "<xs:attribute name='q' type='xs:int' use='required'/></xs:complexType>"
               "<xs:complexType name='More'><xs:complexContent><xs:extension base='t:Base'><xs:sequence>"
               "<xs:element name='m' type='xs:int'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
               "<xs:attribute name='global' type='xs:string'/>"
               "<xs:element name='r'><xs:complexType><xs:sequence>"
               "<xs:element name='n' type='xs:int' minOccurs='0' nillable='true'/>"
               "<xs:element name='typed' type='t:Base'/>"
               "<xs:element name='u' type='xs:int' form='unqualified'/></xs:sequence>"
               "<xs:attribute ref='t:global' use='required'/><xs:attribute name='a' type='xs:int'/>"
               "</xs:complexType></xs:element>",
               "xmlns:t='urn:t' targetNamespace='urn:t' elementFormDefault='qualified' "
               "attributeFormDefault='qualified'");
    for (int Options : {0, 1, 4}) {
        SCOPED_TRACE(Options);
        const TTempFolder Temp;
        const std::string SchemaFile = Temp.Write("s.xsd", Text);
        TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
        LoadfromString(*Doc, Text);
        TGenerator Ctx;
        Ctx.Samples = true;
        Ctx.Options = Options;
        Ctx.Derived = Doc->Schema()->FindLocalDataType("More");
        // Limits the swap to elements declared as Base; More extends it and is therefore allowed
        // wherever Base is, once xsi:type names it.
        Ctx.DerivedFrom = Doc->Schema()->FindLocalDataType("Base");
        TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
        Doc->Schema()->Generate(Doc->Schema()->FindLocalElement("r"), Instance.get(), &Ctx);
        // The nillable element is generated nil: no value for it.
        TxmlItem* R = Instance->DocumentElement();
        ASSERT_NE(R, nullptr);
        const std::string File = Temp.File("i.xml");
        SaveToFile(*Instance, File);
        EXPECT_TRUE(XmllintVerdicts(SchemaFile, {File}).at(0)) << SaveToString(*Instance, {});
    }
}

TEST(XmlSchemaGenerate, NilAndTypeKeepTheElementsNamespace)
{
    // n gets xsi:nil and c gets xsi:type, two attributes from the schema instance namespace.
    // Adding them must not change the namespace of the element that carries them.
    const std::string Text = Schema("<xs:complexType name='Base'/><xs:complexType name='More'><xs:complexContent>"
                                    "<xs:extension base='t:Base'><xs:attribute name='x' type='xs:string' "
                                    "use='required'/></xs:extension></xs:complexContent></xs:complexType>"
                                    "<xs:element name='r'><xs:complexType><xs:sequence><xs:element name='n' "
                                    "type='xs:string' minOccurs='0' nillable='true'/><xs:element name='c' "
                                    "type='t:Base'/></xs:sequence></xs:complexType></xs:element>",
                                    "xmlns:t='urn:t' targetNamespace='urn:t' elementFormDefault='qualified'");
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Text);
    TGenerator Ctx;
    // No values, so n is written as nil; the required x of More is still written, and an empty
    // string is valid for it.
    Ctx.Samples = false;
    Ctx.Options = 1;
    Ctx.Derived = Doc->Schema()->FindLocalDataType("More");
    Ctx.DerivedFrom = Doc->Schema()->FindLocalDataType("Base");
    TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
    Doc->Schema()->Generate(Doc->Schema()->FindLocalElement("r"), Instance.get(), &Ctx);
    // Read back by an independent reader: every element stays in urn:t.
    const TTempFolder Temp;
    const std::string File = Temp.File("i.xml");
    SaveToFile(*Instance, File);
    // Counts the elements whose namespace is anything but urn:t; an element without a namespace
    // has an empty one and is counted too. The expected 0 comes with the line feed that xmllint
    // prints.
    const TPeerResult Peer =
        RunPeer("xmllint", {"--xpath", "count(//*[namespace-uri()!='urn:t'])", File}, "libxml2-utils");
    ASSERT_TRUE(Peer.Ran);
    EXPECT_EQ(Peer.Output, "0\n") << SaveToString(*Instance, {});
    EXPECT_TRUE(XmllintVerdicts(Temp.Write("s.xsd", Text), {File}).at(0)) << SaveToString(*Instance, {});
}

TEST(XmlSchemaGenerate, PurchaseOrderXmllintAccepts)
{
    const std::string Text = ReadFixture("verdicts/purchase-order.xsd");
    ExpectGeneratedValid(Text, {"purchaseOrder"});
    TGenerator Ctx;
    const std::string Order = Generate(Text, "purchaseOrder", Ctx).Text;
    // The value has the shape of the SKU pattern used earlier, three digits, a hyphen and two
    // capitals, each filled with the first character of its range.
    EXPECT_NE(Order.find("partNum=\"000-AA\""), std::string::npos) << Order;
    EXPECT_NE(Order.find("orderDate=\"1962-02-02\""), std::string::npos) << Order;
}

TEST(XmlSchemaGenerate, EveryBuiltInSampleXmllintAccepts)
{
    // ENTITY, ENTITIES and NOTATION need declarations of their own.
    constexpr std::string_view Types[] = {"string",
                                          "anySimpleType",
                                          "normalizedString",
                                          "token",
                                          "language",
                                          "Name",
                                          "NCName",
                                          "ID",
                                          "IDREF",
                                          "IDREFS",
                                          "NMTOKEN",
                                          "NMTOKENS",
                                          "QName",
                                          "anyURI",
                                          "boolean",
                                          "decimal",
                                          "float",
                                          "double",
                                          "integer",
                                          "int",
                                          "long",
                                          "short",
                                          "byte",
                                          "nonNegativeInteger",
                                          "positiveInteger",
                                          "unsignedLong",
                                          "unsignedInt",
                                          "unsignedShort",
                                          "unsignedByte",
                                          "nonPositiveInteger",
                                          "negativeInteger",
                                          "duration",
                                          "dateTime",
                                          "date",
                                          "time",
                                          "gYearMonth",
                                          "gYear",
                                          "gMonthDay",
                                          "gDay",
                                          "gMonth",
                                          "hexBinary",
                                          "base64Binary"};
    // ids holds one element of each type, so the document contains an ID next to the IDREF and
    // IDREFS that must point to it.
    std::string Body = "<xs:element name='ids'><xs:complexType><xs:sequence>";
    std::vector<std::string> Roots;
    for (std::string_view T : Types) {
        Body += "<xs:element name='t_" + std::string(T) + "' type='xs:" + std::string(T) + "'/>";
        Roots.push_back("t_" + std::string(T));
    }
    // An IDREF must name an ID of its document: the samples answer each other.
    Body += "</xs:sequence></xs:complexType></xs:element>";
    // Every other type also gets a root of its own. substr(2) drops the t_ again: t_int gives an
    // element t_int_root of type xs:int.
    for (const std::string& R : Roots)
        if (R != "t_IDREF" && R != "t_IDREFS")
            Body += "<xs:element name='" + R + "_root' type='xs:" + R.substr(2) + "'/>";
    std::vector<std::string> Separate;
    // The condition must match the one above, because Generate fails for a root that was not
    // declared.
    for (const std::string& R : Roots)
        if (R != "t_IDREF" && R != "t_IDREFS")
            Separate.push_back(R + "_root");
    // Brings in the two left out above, which can only be valid in a document that has an ID.
    Separate.push_back("ids");
    ExpectGeneratedValid(Schema(Body), Separate);
}

TEST(XmlSchemaGenerate, UnresolvedReferencesWriteNothing)
{
    TGenerator Ctx;
    auto G = Generate(Schema("<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='gone'/>"
                             "<xs:element name='k' type='xs:int'/></xs:sequence><xs:attribute ref='lost'/>"
                             "</xs:complexType></xs:element>"),
                      "r", Ctx);
    // A reference to something undeclared has no name of its own to write, so it leaves no trace
    // in the instance, and the generation goes on with k.
    EXPECT_EQ(G.Text, "<r><k>1</k></r>");
    const std::vector<std::string> Expected = {"Element Name=\"\" RefName=\"gone\" missing",
                                               "Attribute(\"\") RefName=\"lost\" missing"};
    EXPECT_EQ(Ctx.Messages, Expected);
}

// Every global element of every schema of the validation table, generated
// under each namespace option and handed to xmllint with its schema.
TEST(XmlSchemaGenerate, FixtureSchemasXmllintAccepts)
{
    for (const auto& Entry : std::filesystem::directory_iterator(FixturePath("verdicts"))) {
        if (Entry.path().extension() != ".xsd")
            continue;
        SCOPED_TRACE(Entry.path().filename().string());
        const std::string Text = ReadFileBytes(Entry.path().string());
        TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
        LoadfromString(*Doc, Text);
        // This document only supplies the names of the global elements; ExpectGeneratedValid loads
        // the text again for each of them.
        std::vector<std::string> Roots;
        for (int I = 0; I < Doc->Schema()->ElementCount(); ++I)
            Roots.push_back(Doc->Schema()->getElement(I)->Name());
        for (int Options : {0, 1, 4}) {
            // Joins the file name in the trace, so a failure tells both the schema and the option.
            SCOPED_TRACE(Options);
            ExpectGeneratedValid(Text, Roots, Options);
        }
    }
}
