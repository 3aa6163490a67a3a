// Instance validation: the messages with their paths, the order of the
// context's calls, cycles, and verdicts compared with xmllint.

#include "xmlschemas.h"

#include "peer.h"

#include "xmldocstore.h"

#include "stackguard.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Body and Extra go into the text as they stand, without escaping, so both must already be
// well-formed. The xs prefix is bound here, which lets each test write its declarations with xs:
// alone. Extra lands inside the start tag and carries attributes such as targetNamespace; left
// empty, the schema has no target namespace.
std::string Schema(std::string_view Body, std::string_view Extra = {})
{
    // The raw string ends in a space, so the first attribute in Extra stays apart from the
    // xmlns:xs declaration.
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" )" + std::string(Extra) + ">" +
           std::string(Body) + "</xs:schema>";
}

// Records every call; descends into every complex element.
class TRecorder : public ISchemaValidate
{
public:
    // The pair only counts. Nothing is deleted when the count returns to zero, because the
    // recorder lives as a member of TValidation and dies with it.
    int _AddRef() override { return ++Refs; }
    int _Release() override { return --Refs; }
    void AddMessage(std::string_view Text) override
    {
        // A message goes into both lists: Messages lets a test compare the texts alone, Calls
        // keeps its place among the other calls.
        Messages.emplace_back(Text);
        Calls.push_back("message " + std::string(Text));
    }
    void ValidateValue(std::string_view Name, TXMLTypeDef*, TxmlItem*, int Index, std::string_view Value) override
    {
        // The index is part of the recorded text, so repeated elements can be told apart: the
        // third item holding c becomes "value item[2]=c".
        Calls.push_back("value " + std::string(Name) + "[" + std::to_string(Index) + "]=" + std::string(Value));
    }
    void EnterElement(std::string_view Name, TXMLTypeDef*, TxmlItem*, bool& Descend) override
    {
        Calls.push_back("enter " + std::string(Name));
        // Set on every call, so the recording does not depend on the value the validator passes
        // in.
        Descend = true;
    }
    void LeaveElement() override { Calls.push_back("leave"); }

    std::vector<std::string> Messages;
    std::vector<std::string> Calls;
    // Starts at zero, not one, so a run that gives back every reference it took ends at zero
    // again.
    int Refs = 0;
};

// Keeps both documents and the recorder together after the run, so a test can look at the results
// at leisure. Members are destroyed in reverse order, so the instance goes before the schema it
// was checked against.
struct TValidation
{
    TxmlPtr<TxmlSchemaDocument> Schema;
    TxmlPtr<TxmlDocument> Instance;
    TRecorder Ctx;
};

// Loads both texts into new documents, validates from the instance's root element with the
// recorder as context, and hands back the lot. Each call starts from nothing, so no messages or
// counts carry over between rows of a table. The result sits on the heap, so the recorder keeps
// one address for its whole life.
std::unique_ptr<TValidation> Validate(std::string_view SchemaText, std::string_view InstanceText)
{
    auto V = std::make_unique<TValidation>();
    V->Schema.reset(new TxmlSchemaDocument(nullptr));
    LoadfromString(*V->Schema, SchemaText);
    V->Instance.reset(new TxmlDocument(nullptr));
    LoadfromString(*V->Instance, InstanceText);
    V->Schema->Validate(V->Instance->DocumentElement(), &V->Ctx);
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // stand in a function that returns one.
    EXPECT_EQ(V->Ctx.Refs, 0);
    return V;
}

// A verdict as the standard gives it: no coded message and no root outside
// the schema.
bool Conforms(const TRecorder& Ctx)
{
    // A message counts when it starts with "E0" and is longer than four characters, or when it
    // contains the root text. "E007 ..." makes the verdict false; "Type D : Missing base type
    // Gone" or a "Référence circulaire" text does not. The size test comes first, so the two
    // characters can be indexed. The stray child in the Messages table gives no message, so such
    // an instance would count as conforming here.
    for (const std::string& M : Ctx.Messages)
        if ((M.size() > 4 && M[0] == 'E' && M[1] == '0') || M.find(") is not part of the schema") != std::string::npos)
            return false;
    return true;
}

// One or two items, then an optional note. The type is named, so message paths start at
// "TXMLComplexTypeDef.Order" instead of at the element, as they do for the anonymous types in the
// other rows.
constexpr std::string_view OrderSchema =
    "<xs:complexType name='Order'><xs:sequence><xs:element name='item' type='xs:string' maxOccurs='2'/>"
    "<xs:element name='note' type='xs:string' minOccurs='0'/></xs:sequence>"
    "<xs:attribute name='id' type='xs:int'/></xs:complexType>"
    "<xs:element name='order' type='Order'/>";

} // namespace

// Compares the complete list for each row, so an additional message or a changed order fails as
// surely as a wrong text. Some expected texts are French and hold accented letters; they are
// compared byte for byte, so this file's encoding matters.
TEST(XmlSchemaValidate, Messages)
{
    // Some rows need a second look. E008 stands both for too many items and for an unknown
    // xsi:type, so the code alone does not identify an error. In the repeated sequence, k may
    // occur once in each of two rounds, so three k exceed 2, and v likewise. An abstract h in the
    // instance does not count as an h: E004 is followed by E007 for the unmet minimum.
    const struct { std::string Body, Instance; std::vector<std::string> Messages;
    } Cases[] = {
        {"<xs:element name='r' type='nothing'/>", "<r/>", {"E001 Element Name=\"r\" Missing DataType nothing"}},
        {"<xs:element name='r' type='xs:string'/>",
         "<r>t<c/></r>",
         {"E002 Element Name=\"r\" no children allowed for a simple typed item"}},
        {"<xs:element name='r' type='xs:string'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='true'/>",
         {"E003 Element Name=\"r\" can't be nil"}},
        {"<xs:element name='r' type='xs:string' nillable='true'/>",
         "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:nil='1'/>",
         {}},
        {"<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='nothing'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "<r><nothing/></r>",
         {"E005 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Missing referenced element nothing"}},
        {"<xs:complexType name='T'/><xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='T'/>"
         "</xs:sequence></xs:complexType></xs:element>",
         "<r/>",
         {"E006 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Referenced element T must be an Element"}},
        {std::string(OrderSchema),
         "<order/>",
         {"E007 TXMLComplexTypeDef.Order/TXMLSequence Element item must have at least 1 item(s)"}},
        {std::string(OrderSchema),
         "<order><item>a</item><item>b</item><item>c</item></order>",
         {"E008 TXMLComplexTypeDef.Order/TXMLSequence Element item must have at max 2 item(s)"}},
        {std::string(OrderSchema),
         "<order xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='Nothing'/>",
         {"E008 Element Name=\"order\" Datatype Nothing not found for element order"}},
        {"<xs:element name='r'><xs:complexType><xs:choice><xs:element name='a'/>"
         "<xs:element name='b'/></xs:choice></xs:complexType></xs:element>",
         "<r><a/><b/></r>",
         {"E010 Element Name=\"r\"/TXMLComplexTypeDef/TXMLChoice Choice must have at max 1 item"}},
        // A choice that may repeat takes one branch at each occurrence.
        {"<xs:element name='r'><xs:complexType><xs:choice maxOccurs='unbounded'><xs:element name='a'/>"
         "<xs:element name='b'/></xs:choice></xs:complexType></xs:element>",
         "<r><a/><b/><a/></r>",
         {}},
        {"<xs:element name='r'><xs:complexType><xs:choice><xs:element name='a'/>"
         "<xs:element name='b'/></xs:choice></xs:complexType></xs:element>",
         "<r/>",
         {"E007 Element Name=\"r\"/TXMLComplexTypeDef/TXMLChoice Le choix doit avoir au moins 1 élément(s)"}},
        {"<xs:element name='r'><xs:complexType><xs:sequence maxOccurs='2'><xs:element name='k'/>"
         "<xs:element name='v'/></xs:sequence></xs:complexType></xs:element>",
         "<r><k/><v/><k/><v/><k/><v/></r>",
         {"E008 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Element k must have at max 2 item(s)",
          "E008 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Element v must have at max 2 item(s)"}},
        {"<xs:element name='h' abstract='true' type='xs:string'/><xs:element name='m' substitutionGroup='h' "
         "type='xs:string'/><xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='h'/></xs:sequence>"
         "</xs:complexType></xs:element>",
         "<r><h/></r>",
         {"E004 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Element h is abstract",
          "E007 Element Name=\"r\"/TXMLComplexTypeDef/TXMLSequence Element h must have at least 1 item(s)"}},
        {"<xs:element name='r'><xs:complexType><xs:attribute ref='nothing'/></xs:complexType></xs:element>",
         "<r/>",
         {"Attribute(\"\") RefName=\"nothing\" missing"}},
        {"<xs:complexType name='C'/><xs:element name='r'><xs:complexType><xs:attribute name='a' type='C'/>"
         "</xs:complexType></xs:element>",
         "<r a='1'/>",
         {"Type of attribute \"a\" is complex"}},
        {"<xs:complexType name='D'><xs:complexContent><xs:extension base='Gone'/></xs:complexContent>"
         "</xs:complexType><xs:element name='r' type='D'/>",
         "<r/>",
         {"Type D : Missing base type Gone"}},
        {"<xs:element name='r' type='xs:string'/>",
         "<q:r xmlns:q='urn:q'/>",
         {"Element \"r\" (namespace \"urn:q\") is not part of the schema"}},
        // An unmatched child is the context's business.
        {std::string(OrderSchema), "<order><item/><stray/></order>", {}},
    };
    for (const auto& C : Cases) {
        // Several rows share the instance "<r/>", so after a failure the expected messages are
        // needed as well to find the row.
        SCOPED_TRACE(C.Instance);
        auto V = Validate(Schema(C.Body), C.Instance);
        EXPECT_EQ(V->Ctx.Messages, C.Messages);
    }
}

// Looks at the calls instead of the messages: what still reaches the context once an error has
// been reported.
TEST(XmlSchemaValidate, EdgeCases)
{
    // Three items against maxOccurs 2: one E008, all three validated.
    auto Many = Validate(Schema(OrderSchema), "<order><item>a</item><item>b</item><item>c</item></order>");
    // The index counts from zero, so item[2] is the third item, the one beyond the limit.
    EXPECT_EQ(std::count(Many->Ctx.Calls.begin(), Many->Ctx.Calls.end(), "value item[2]=c"), 1);

    // Text-only with a child: E002, the text still passed on.
    auto Child = Validate(Schema("<xs:element name='r' type='xs:string'/>"), "<r>text<c/></r>");
    // Being last, the value must come after the E002 message, and it holds only the element's own
    // text.
    EXPECT_EQ(Child->Ctx.Calls.back(), "value r[0]=text");

    // A missing ref: nothing for the instance children of that name.
    auto Ref = Validate(Schema("<xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='x'/>"
                               "</xs:sequence></xs:complexType></xs:element>"),
                        "<r><x>1</x></r>");
    // Counts by prefix instead of expecting an empty list, because the message about the
    // unresolved reference is itself recorded as a call.
    EXPECT_EQ(std::count_if(Ref->Ctx.Calls.begin(), Ref->Ctx.Calls.end(),
                            [](const std::string& S) { return S.starts_with("value"); }),
              0);

    // An unknown schema-instance type: neither a value nor an entry.
    auto Unknown = Validate(Schema(OrderSchema),
                            "<order xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='Nothing'/>");
    // The single call is the E008 message from the Messages table, which leaves no room for an
    // enter, a value or a leave.
    EXPECT_EQ(Unknown->Ctx.Calls.size(), 1u);
}

// T extends Base, and the expected list shows that the walk finishes the base type before the
// extension: b, then Base's attribute ba, then e, then ea. At each level the child elements come
// before the attributes. A change that gathered all attributes at the end would break this order.
TEST(XmlSchemaValidate, CallOrderForOneComplexElement)
{
    auto V = Validate(Schema("<xs:complexType name='Base'><xs:sequence><xs:element name='b' type='xs:string'/>"
                             "</xs:sequence><xs:attribute name='ba' type='xs:string'/></xs:complexType>"
                             "<xs:complexType name='T'><xs:complexContent><xs:extension base='Base'><xs:sequence>"
                             "<xs:element name='e' type='xs:string'/></xs:sequence>"
                             "<xs:attribute name='ea' type='xs:string'/></xs:extension></xs:complexContent>"
                             "</xs:complexType><xs:element name='r' type='T'/>"),
                      "<r ba='1' ea='2'><b>x</b><e>y</e></r>");
    const std::vector<std::string> Expected = {"enter r", "value b[0]=x", "value ba[0]=1", "value e[0]=y",
                                               "value ea[0]=2", "leave"};
    EXPECT_EQ(V->Ctx.Calls, Expected);
    EXPECT_TRUE(V->Ctx.Messages.empty());
}

// Both instances would bring a message if there were a context: three items where two are allowed,
// and a root the schema does not declare. Without one, validation has to return quietly in either
// case.
TEST(XmlSchemaValidate, NilContextChecksNothing)
{
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Schema(OrderSchema));
    TxmlPtr<TxmlDocument> Instance(new TxmlDocument(nullptr));
    LoadfromString(*Instance, "<order><item/><item/><item/></order>");
    EXPECT_NO_THROW(Doc->Validate(Instance->DocumentElement(), nullptr));
    LoadfromString(*Instance, "<unknown/>");
    // The root is asked for again, since loading new text into the same document replaces the
    // element used before.
    EXPECT_NO_THROW(Doc->Validate(Instance->DocumentElement(), nullptr));
}

// Coming back at all is half of the test, as a walk without a cycle check would recurse until the
// stack ran out. The group and the attribute group refer to themselves directly; the types need
// two steps.
TEST(XmlSchemaValidate, CyclesEndWithAMessage)
{
    auto Group = Validate(Schema("<xs:group name='G'><xs:sequence><xs:group ref='G'/><xs:element name='g'/>"
                                 "</xs:sequence></xs:group><xs:element name='r'><xs:complexType><xs:group ref='G'/>"
                                 "</xs:complexType></xs:element>"),
                          "<r><g/></r>");
    EXPECT_EQ(Group->Ctx.Messages, std::vector<std::string>{"Référence circulaire TXMLElementGroup.G"});

    auto Type = Validate(Schema("<xs:complexType name='A'><xs:complexContent><xs:extension base='B'/>"
                                "</xs:complexContent></xs:complexType><xs:complexType name='B'><xs:complexContent>"
                                "<xs:extension base='A'/></xs:complexContent></xs:complexType>"
                                "<xs:element name='r' type='A'/>"),
                         "<r/>");
    // The walk goes from A to its base B and from there to A again, so the message names A, the
    // type met a second time, and there is just one message.
    EXPECT_EQ(Type->Ctx.Messages, std::vector<std::string>{"Référence circulaire TXMLComplexTypeDef.A"});

    auto Attributes = Validate(Schema("<xs:attributeGroup name='AG'><xs:attributeGroup ref='AG'/></xs:attributeGroup>"
                                      "<xs:element name='r'><xs:complexType><xs:attributeGroup ref='AG'/>"
                                      "</xs:complexType></xs:element>"),
                               "<r/>");
    EXPECT_EQ(Attributes->Ctx.Messages.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // Unlike the two checks above, it leaves the rest of the text open.
    EXPECT_EQ(Attributes->Ctx.Messages[0].rfind("Référence circulaire TXMLAttributeGroup", 0), 0u);
}

// None of these chains is a cycle, so a check for repeated components would never stop them; only
// a limit on depth can. The instances themselves fit their schemas, so the message comes from the
// nesting alone.
TEST(XmlSchemaValidate, LongChainsEndWithAMessageOnASmallStack)
{
    // Groups and attribute groups each referring to the next, and an
    // instance nested nearly as deep as a document may be in a type that
    // holds itself.
    constexpr int Count = 5000;
    std::string Groups = "<xs:element name='r'><xs:complexType><xs:group ref='g0'/></xs:complexType></xs:element>";
    std::string AttributeGroups =
        "<xs:element name='r'><xs:complexType><xs:attributeGroup ref='g0'/></xs:complexType></xs:element>";
    // Links g0 to g1 and so on up to g4999, which refers to g5000. That last one is added after
    // the loop and holds the real content b, so every reference resolves.
    for (int I = 0; I < Count; ++I) {
        const std::string Name = "g" + std::to_string(I), Next = "g" + std::to_string(I + 1);
        Groups += "<xs:group name='" + Name + "'><xs:sequence><xs:group ref='" + Next + "'/></xs:sequence></xs:group>";
        AttributeGroups += "<xs:attributeGroup name='" + Name + "'><xs:attributeGroup ref='" + Next +
                           "'/></xs:attributeGroup>";
    }
    const std::string Last = "g" + std::to_string(Count);
    Groups += "<xs:group name='" + Last + "'><xs:sequence><xs:element name='b'/></xs:sequence></xs:group>";
    AttributeGroups += "<xs:attributeGroup name='" + Last + "'><xs:attribute name='b'/></xs:attributeGroup>";
    std::string Nested;
    // Builds from the inside out: two passes give "<r><r></r></r>". The innermost r is empty,
    // which T permits because its reference to r has minOccurs 0.
    for (int I = 0; I < 900; ++I)
        Nested = "<r>" + Nested + "</r>";
    const struct { std::string Body, Instance; } Rows[] = {
        {Groups, "<r><b/></r>"},
        {AttributeGroups, "<r b='1'/>"},
        {"<xs:element name='r' type='T'/><xs:complexType name='T'><xs:sequence>"
         "<xs:element ref='r' minOccurs='0'/></xs:sequence></xs:complexType>",
         Nested},
    };
    for (const auto& R : Rows) {
        // Cut short because the nested instance is 900 times seven characters, 6300 in all, and
        // would swamp the output.
        SCOPED_TRACE(R.Instance.substr(0, 12));
        // Freed on the main thread.
        std::unique_ptr<TValidation> V;
        // Loading runs on the one-megabyte stack along with validation, so both have to cope with
        // the depth. V is declared outside the lambda so that its documents outlive that stack.
        RunOnStack(1024 * 1024, [&] { V = Validate(Schema(R.Body), R.Instance); });
        const std::vector<std::string>& Messages = V->Ctx.Messages;
        // Only the start is compared, as the text goes on with a place that differs from row to
        // row. Other messages may stand beside it.
        EXPECT_TRUE(std::any_of(Messages.begin(), Messages.end(),
                                [](const std::string& M) { return M.starts_with("Schéma imbriqué trop profondément à "); }));
    }
}

// Each row states its verdict, and both validators are held to it separately. A failure therefore
// shows whether xmllint or our side departs from the table.
TEST(XmlSchemaValidate, VerdictsAgreeWithXmllint)
{
    const std::string SchemaText =
        Schema("<xs:element name='root'><xs:complexType><xs:sequence>"
               "<xs:element name='a' type='xs:string' minOccurs='1' maxOccurs='2'/>"
               "<xs:choice minOccurs='0'><xs:element name='b' type='xs:string'/><xs:element name='c' type='xs:string'/>"
               "</xs:choice><xs:element name='d' type='xs:string' minOccurs='0'/>"
               "<xs:element name='t' type='Base' minOccurs='0'/>"
               "</xs:sequence></xs:complexType></xs:element>"
               "<xs:complexType name='Base'><xs:sequence><xs:element name='x' type='xs:string' minOccurs='0'/>"
               "</xs:sequence></xs:complexType>");
    const std::string Xsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";
    // The invalid rows break one rule each: a is absent, a occurs three times, both branches of
    // the choice are present, the root is undeclared, d is nil without being nillable, and the
    // xsi:type is unknown. Each of these leads to a message that Conforms counts; a new row must
    // do so too, or the verdicts will differ.
    const struct { std::string Instance; bool Valid; } Rows[] = {
        {"<root><a>1</a><b>2</b></root>", true},
        {"<root><b>2</b></root>", false},
        {"<root><a>1</a><a>2</a><a>3</a></root>", false},
        {"<root><a>1</a><b>2</b><c>3</c></root>", false},
        {"<other/>", false},
        {"<root" + Xsi + "><a>1</a><d xsi:nil='true'/></root>", false},
        {"<root" + Xsi + "><a>1</a><t xsi:type='Missing'/></root>", false},
    };
    const TTempFolder Temp;
    const std::filesystem::path Dir = Temp.Path();
    const std::string SchemaFile = (Dir / "s.xsd").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xmllint opens the file. Binary mode keeps the bytes equal to the text that Validate gets.
    std::ofstream(SchemaFile, std::ios::binary) << SchemaText;
    for (const auto& Row : Rows) {
        SCOPED_TRACE(Row.Instance);
        const std::string InstanceFile = (Dir / "i.xml").string();
        // Opening the file truncates it, so each row replaces the instance of the row before.
        std::ofstream(InstanceFile, std::ios::binary) << Row.Instance;
        const TPeerResult Peer = RunPeer("xmllint", {"--noout", "--schema", SchemaFile, InstanceFile}, "libxml2-utils");
        // Ends the test here, since an exit code means nothing if the program did not run.
        ASSERT_TRUE(Peer.Ran);
        EXPECT_EQ(Peer.ExitCode == 0, Row.Valid);
        auto V = Validate(SchemaText, Row.Instance);
        EXPECT_EQ(Conforms(V->Ctx), Row.Valid);
    }
}

namespace {

// The instances of a fixture schema: NAME.xsd holds NAME.0.xml, NAME.1.xml...
std::vector<std::string> InstancesOf(const std::filesystem::path& Schema)
{
    // Counts upwards from 0 and stops at the first number without a file, so the numbering must
    // have no gaps: with 0, 1 and 3 present, 3 is never read. A schema without a file numbered 0
    // gives an empty list, which the caller treats as a failure.
    std::vector<std::string> Instances;
    for (int I = 0;; ++I) {
        // The stem drops the extension, so choice.xsd leads to choice.0.xml in the same folder.
        const std::filesystem::path P =
            Schema.parent_path() / (Schema.stem().string() + "." + std::to_string(I) + ".xml");
        if (!std::filesystem::exists(P))
            break;
        Instances.push_back(P.string());
    }
    return Instances;
}

} // namespace

// Repeating sequences and choices, choices of sequences, group references
// with occurrences, substitution groups and abstract heads, the built-in
// any types: the verdicts of a table of schemas and instances, ours beside
// xmllint's (one run per schema).
TEST(XmlSchemaValidate, FixtureVerdictsAgreeWithXmllint)
{
    std::vector<std::filesystem::path> Schemas;
    for (const auto& Entry : std::filesystem::directory_iterator(FixturePath("verdicts")))
        if (Entry.path().extension() == ".xsd")
            Schemas.push_back(Entry.path());
    // A directory iterator gives no particular order; sorting makes the runs and their output
    // repeatable.
    std::sort(Schemas.begin(), Schemas.end());
    // Guards against a pass with nothing tested, should the folder be empty or hold only a few
    // schemas.
    ASSERT_GE(Schemas.size(), 10u);
    int Valid = 0, Invalid = 0;
    for (const auto& Schema : Schemas) {
        SCOPED_TRACE(Schema.filename().string());
        const std::vector<std::string> Instances = InstancesOf(Schema);
        ASSERT_FALSE(Instances.empty());
        const std::vector<bool> Peer = XmllintVerdicts(Schema.string(), Instances);
        // Verdicts and instances are paired by index below, so their numbers must match before the
        // loop starts.
        ASSERT_EQ(Peer.size(), Instances.size());
        const std::string SchemaText = ReadFileBytes(Schema.string());
        for (std::size_t I = 0; I < Instances.size(); ++I) {
            const std::string Instance = ReadFileBytes(Instances[I]);
            SCOPED_TRACE(Instance);
            auto V = Validate(SchemaText, Instance);
            EXPECT_EQ(Conforms(V->Ctx), Peer[I]) << ::testing::PrintToString(V->Ctx.Messages);
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // lands in the chosen one. The count follows xmllint's verdict, not ours.
            ++(Peer[I] ? Valid : Invalid);
        }
    }
    // Asks for at least 21 of each verdict, so the table cannot drift to one side, where a
    // validator that always gave the same answer would nearly pass.
    EXPECT_GT(Valid, 20);
    EXPECT_GT(Invalid, 20);
}

TEST(XmlSchemaValidate, QualifiedAttributesAreReadInTheirNamespace)
{
    // Qualified by the attribute form default, by its own form, or as a
    // global attribute; the element form default does not decide.
    const std::string SchemaText =
        Schema("<xs:attribute name='g' type='xs:string'/>"
               "<xs:element name='r'><xs:complexType><xs:attribute name='d' type='xs:string'/>"
               "<xs:attribute name='f' type='xs:string' form='qualified'/><xs:attribute ref='t:g'/>"
               "</xs:complexType></xs:element>",
               "xmlns:t='urn:t' targetNamespace='urn:t' elementFormDefault='qualified'");
    auto V = Validate(SchemaText, "<t:r xmlns:t='urn:t' d='1' t:f='2' t:g='3'/>");
    // Only d is read without a prefix. The values come in the order of the declarations and under
    // local names, so t:f is reported as f and the referenced t:g as g.
    const std::vector<std::string> Expected = {"enter r", "value d[0]=1", "value f[0]=2", "value g[0]=3", "leave"};
    EXPECT_EQ(V->Ctx.Calls, Expected);

    auto All = Validate(Schema("<xs:element name='r'><xs:complexType><xs:attribute name='a' type='xs:string'/>"
                               "</xs:complexType></xs:element>",
                               "xmlns:t='urn:t' targetNamespace='urn:t' attributeFormDefault='qualified'"),
                        "<t:r xmlns:t='urn:t' t:a='q' a='plain'/>");
    // The instance has two attributes with the local name a, and only their namespaces differ. The
    // value q shows that t:a was read and not the plain one. Call 0 is the entry into r, so the
    // attribute is call 1.
    EXPECT_EQ(All->Ctx.Calls[1], "value a[0]=q");
}
