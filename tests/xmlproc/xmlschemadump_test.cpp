// The model building walk and the text dump.

#include "xmlschemas.h"

#include "xmldocstore.h"

#include "stackguard.h"

#include "peer.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Schema(std::string_view Body, std::string_view Extra = {})
{
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" )" + std::string(Extra) + ">" +
           std::string(Body) + "</xs:schema>";
}

// Reads a schema from memory, so the document is given no file to resolve references against;
// tests that need includes or imports to be found use WalkFiles instead.
TxmlPtr<TxmlSchemaDocument> Load(std::string_view Text)
{
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

// A null item becomes "nil", while an anonymous type has an empty name. That is why "accept " with
// nothing behind the blank stands for an anonymous type and not for a missing one.
std::string NameOf(TXMLSchemaItem* Item)
{
    return Item ? Item->Name() : std::string("nil");
}

// Records the walk's calls as text; accepts every type and namespace.
class TWalkRecorder : public ISchemaBuildModel
{
public:
    // The count starts at 0 and no release deletes the object, so the recorder can live on the
    // stack. Walk checks that the count is back at 0 afterwards.
    int _AddRef() override { return ++Refs; }
    int _Release() override { return --Refs; }
    void AddMessage(std::string_view Text) override { Calls.push_back("message " + std::string(Text)); }
    // Recorded before the answer is given, so the line comes ahead of the "complex" or "extension"
    // line of the same type. The named simple types in the rows below get no such line.
    bool AcceptType(TXMLTypeDef* T) override
    {
        Calls.push_back("accept " + NameOf(T));
        return true;
    }
    void DeclareRestriction(TXMLTypeDef* T) override { Calls.push_back("restriction " + NameOf(T)); }
    void DeclareExtension(TXMLTypeDef* T) override { Calls.push_back("extension " + NameOf(T)); }
    void DeclareComplexType(TXMLTypeDef* T) override { Calls.push_back("complex " + NameOf(T)); }
    void DeclareElement(TXMLTypeDef* T, TXMLElementDef* E) override
    {
        Calls.push_back("element " + NameOf(T) + "." + NameOf(E));
    }
    void DeclareAttribute(TXMLTypeDef* T, TXMLAttributeDef* A) override
    {
        Calls.push_back("attribute " + NameOf(T) + "." + NameOf(A));
    }
    void DeclareGlobalElement(TXMLElementDef* E) override { Calls.push_back("global " + NameOf(E)); }
    void Reserved() override {}
    bool AcceptNameSpace(std::string_view Ns) override
    {
        Calls.push_back("namespace " + std::string(Ns));
        return true;
    }
    void BeginSchema(TXMLSchemaDef* S) override { Calls.push_back("begin " + S->TargetNamespace()); }
    void EndSchema(TXMLSchemaDef* S) override { Calls.push_back("end " + S->TargetNamespace()); }

    std::vector<std::string> Calls;
    int Refs = 0;
};

// Walks through the document and not through its Schema(), so each schema in the document's list
// is a starting point of its own. SchemasReferringToEachOther depends on that difference.
std::vector<std::string> Walk(TxmlSchemaDocument& Doc)
{
    TWalkRecorder Ctx;
    Doc.BuildModel(&Ctx);
    // The recorder dies when this function returns, so a reference still counted here would be
    // left pointing at a dead object.
    EXPECT_EQ(Ctx.Refs, 0);
    return Ctx.Calls;
}

std::vector<std::string> Dump(TxmlSchemaDocument& Doc)
{
    TIStrings ls;
    Doc.ToStrings(ls);
    std::vector<std::string> Lines;
    for (int I = 0; I < ls.Count(); ++I)
        Lines.push_back(ls.Strings(I));
    return Lines;
}

using TLines = std::vector<std::string>;

int CountOf(const TLines& Lines, std::string_view Text)
{
    return static_cast<int>(std::count(Lines.begin(), Lines.end(), std::string(Text)));
}

} // namespace

TEST(XmlSchemaWalk, Rows)
{
    // The lists are compared in order. In the second row E extends B: B is announced as complex,
    // then E as an extension with only its own element y. In the third row the anonymous type and
    // its element ".in" come before "global g". In the last row the list type gives a message and
    // no declaration, and the walk goes on to R.
    const struct { std::string Body; TLines Calls; } Cases[] = {
        {"<xs:complexType name='A'><xs:sequence><xs:element name='x' type='xs:string'/></xs:sequence>"
         "<xs:attribute name='id'/></xs:complexType>",
         {"begin Schema_has_no_targetNameSpace", "accept A", "complex A", "element A.x", "attribute A.id",
          "end Schema_has_no_targetNameSpace"}},
        {"<xs:complexType name='B'/><xs:complexType name='E'><xs:complexContent><xs:extension base='B'>"
         "<xs:sequence><xs:element name='y'/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>",
         {"begin Schema_has_no_targetNameSpace", "accept B", "complex B", "accept E", "extension E", "element E.y",
          "end Schema_has_no_targetNameSpace"}},
        {"<xs:element name='g'><xs:complexType><xs:sequence><xs:element name='in'/></xs:sequence></xs:complexType>"
         "</xs:element>",
         {"begin Schema_has_no_targetNameSpace", "accept ", "complex ", "element .in", "global g",
          "end Schema_has_no_targetNameSpace"}},
        {"<xs:include schemaLocation='nowhere.xsd'/>",
         {"begin Schema_has_no_targetNameSpace", "message nowhere.xsd <missing>", "end Schema_has_no_targetNameSpace"}},
        {"<xs:import namespace='urn:gone'/>",
         {"begin Schema_has_no_targetNameSpace", "message <missing>:urn:gone <missing>",
          "end Schema_has_no_targetNameSpace"}},
        {"<xs:simpleType name='L'><xs:list itemType='xs:int'/></xs:simpleType>"
         "<xs:simpleType name='R'><xs:restriction base='xs:int'/></xs:simpleType>",
         {"begin Schema_has_no_targetNameSpace", "message unsupported derivation method : dmList", "restriction R",
          "end Schema_has_no_targetNameSpace"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        auto Doc = Load(Schema(C.Body));
        EXPECT_EQ(Walk(*Doc), C.Calls);
    }
}

TEST(XmlSchemaDump, ThePartsExample)
{
    // The prefix of a:T is gone in the expected text because the type was resolved and gives its
    // own name; Type= marks a found type, TypeName= an unresolved one in the next test. Element x
    // shows its minOccurs of 0, while root, which has the defaults, shows no occurrences.
    auto Doc = Load(Schema("<xs:complexType name='T'><xs:sequence><xs:element name='x' type='xs:string' "
                           "minOccurs='0'/></xs:sequence><xs:attribute name='id' type='xs:int'/></xs:complexType>"
                           "<xs:element name='root' type='a:T'/>",
                           "xmlns:a='urn:a' targetNamespace='urn:a'"));
    // The lines with four blanks are real: each global definition is followed by a line that holds
    // only the current indentation.
    const TLines Expected = {
        "urn:a {",
        "  Types {",
        "    complexType T {",
        "      Elements {",
        "        ctSequence {",
        "          Element Name=\"x\"  minoccurs=0 Type=\"string\"",
        "        }",
        "      }",
        "      Attributes {",
        "        Attribute(\"id\")  Type=\"int\"",
        "      }",
        "    }",
        "    ",
        "  }",
        "  Elements {",
        "    Element Name=\"root\"  Type=\"T\"",
        "    ",
        "  }",
        "}",
    };
    EXPECT_EQ(Dump(*Doc), Expected);
}

TEST(XmlSchemaDump, Rows)
{
    auto Empty = Load(Schema(""));
    // The Types block is written even when empty, while Elements and Attributes appear only when
    // the schema has some.
    EXPECT_EQ(Dump(*Empty), (TLines{"Schema_has_no_targetNameSpace {", "  Types {", "  }", "}"}));

    // Unresolved names must not stop the dump: a keeps its type name as TypeName, the reference to
    // nothing has an empty Name with its RefName, and c, whose base zz is absent, gets a
    // placeholder line in its block.
    auto Missing = Load(Schema("<xs:element name='a' type='gone'/><xs:element ref='nothing'/>"
                               "<xs:simpleType name='s'><xs:restriction base='xs:int'/></xs:simpleType>"
                               "<xs:complexType name='c'><xs:complexContent><xs:extension base='zz'/>"
                               "</xs:complexContent></xs:complexType>"));
    const TLines Lines = Dump(*Missing);
    const TLines Expected = {
        "Schema_has_no_targetNameSpace {",
        "  Types {",
        "    simpleType s dmRestriction(xs:int}",
        "    ",
        "    complexType(zz) c {",
        "      < Missing base type >",
        "    }",
        "    ",
        "  }",
        "  Elements {",
        "    Element Name=\"a\"  TypeName=\"gone\"",
        "    ",
        "    Element Name=\"\" RefName=\"nothing\"",
        "    ",
        "  }",
        "}",
    };
    EXPECT_EQ(Lines, Expected);

    // Two schema definitions: two blocks at the same indentation.
    TxmlPtr<TxmlSchemaDocument> Two(TxmlSchemaDocument::CreateSchema(nullptr, "urn:one"));
    TxmlPtr<TxmlItem> Second(TxmlItem::CreateOfClass(&TXMLSchemaDef::ClassInfo, nullptr, "schema"));
    // Taken before release() empties the smart pointer, since the definition is still needed for
    // Init once the document has it.
    auto* SecondDef = static_cast<TXMLSchemaDef*>(Second.get());
    Two->InsertComponent(Second.release());
    SecondDef->Init("urn:two");
    EXPECT_EQ(Dump(*Two), (TLines{"urn:one {", "  Types {", "  }", "}", "urn:two {", "  Types {", "  }", "}"}));

    TIStrings ls;
    ls.PushIndent(3);
    // Taking back more than was pushed, here 10 from 3, leaves an empty indentation and not an
    // error.
    ls.PopIndent(10);
    EXPECT_EQ(ls.Indent(), "");
    ls.Push("a {");
    // Pop goes back one level before it adds its line, so the brace closes at the depth of the
    // line that opened the block: index 0 is "a {", index 1 is "}" with no blanks.
    ls.Pop("}");
    EXPECT_EQ(ls.Strings(1), "}");
}

TEST(XmlSchemaDump, OccurrenceTexts)
{
    auto Doc = Load(Schema("<xs:element name='head' abstract='true' nillable='true'/>"
                           "<xs:element name='m' substitutionGroup='a:head' minOccurs='2' maxOccurs='5'/>"
                           "<xs:element name='u' maxOccurs='unbounded'/>",
                           "xmlns:a='urn:a' targetNamespace='urn:a'"));
    TXMLSchemaDef* S = Doc->Schema();
    // The text is made from both sides of a substitution: the head lists the names of its members,
    // while the member repeats the group as written, prefix included. Each of the three texts
    // starts with a blank of its own.
    EXPECT_EQ(S->getElement(0)->GetOccursText(), " abstract nillable substituate=(m)");
    EXPECT_EQ(S->getElement(1)->GetOccursText(), " minoccurs=2 maxoccurs=5 substitionGroup=a:head");
    EXPECT_EQ(S->getElement(2)->GetOccursText(), " unbounded");
}

TEST(XmlSchemaCycles, WalkAndDumpEnd)
{
    // Three ways to loop: a group in its own sequence, an element inside its own anonymous type,
    // and an attribute group in itself. Reaching the checks at all shows that both passes end.
    auto Doc = Load(Schema("<xs:group name='G'><xs:sequence><xs:group ref='G'/><xs:element name='g'/></xs:sequence>"
                           "</xs:group><xs:element name='r'><xs:complexType><xs:sequence><xs:element ref='r'/>"
                           "</xs:sequence></xs:complexType></xs:element>"
                           "<xs:attributeGroup name='AG'><xs:attributeGroup ref='AG'/></xs:attributeGroup>"));
    const TLines Calls = Walk(*Doc);
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "message Référence circulaire Element Name=\"r\""), Calls.end());
    const TLines Lines = Dump(*Doc);
    int Circular = 0;
    for (const std::string& L : Lines)
        Circular += L.find("Référence circulaire") != std::string::npos;
    EXPECT_GE(Circular, 2);  // the element in itself, the group in itself
}

namespace {

class WalkFiles : public testing::Test
{
protected:
    // The unnamed stream closes at the end of the statement, so the file is complete before Open
    // or an include reads it. Binary mode keeps the text byte for byte.
    void Write(std::string_view Name, std::string_view Text) { std::ofstream(FDir / Name, std::ios::binary) << Text; }
    TxmlPtr<TxmlSchemaDocument> Open(std::string_view Name)
    {
        TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
        LoadfromFile(*Doc, (FDir / Name).string(), false);
        return Doc;
    }
    // Must stay above FDir: members are initialised in the order of declaration, and FDir asks
    // FTemp for its path.
    TTempFolder FTemp;
    std::filesystem::path FDir = FTemp.Path();
};

} // namespace

TEST_F(WalkFiles, ASchemaImportedByTwoOthersIsWalkedTwice)
{
    Write("shared.xsd", Schema("<xs:simpleType name='ts'><xs:restriction base='xs:int'/></xs:simpleType>",
                               "targetNamespace='urn:s'"));
    Write("m.xsd", Schema("<xs:import namespace='urn:s' schemaLocation='shared.xsd'/>", "targetNamespace='urn:m'"));
    // shared.xsd is reached on two paths, directly and through m.xsd. Neither path is a circle, so
    // the walk takes it both times and "restriction ts" comes twice.
    Write("top.xsd", Schema("<xs:import namespace='urn:s' schemaLocation='shared.xsd'/>"
                            "<xs:import namespace='urn:m' schemaLocation='m.xsd'/>"));
    auto Top = Open("top.xsd");
    TWalkRecorder Ctx;
    // Started at the schema and not at the document, because the document would also start from
    // the schemas in its list and raise the count.
    Top->Schema()->BuildModel(&Ctx);
    EXPECT_EQ(CountOf(Ctx.Calls, "restriction ts"), 2);
}

TEST_F(WalkFiles, SchemasReferringToEachOther)
{
    Write("a.xsd", Schema("<xs:import namespace='urn:b' schemaLocation='b.xsd'/><xs:simpleType name='ta'>"
                          "<xs:restriction base='xs:int'/></xs:simpleType>",
                          "targetNamespace='urn:a'"));
    Write("b.xsd", Schema("<xs:import namespace='urn:a' schemaLocation='a.xsd'/><xs:simpleType name='tb'>"
                          "<xs:restriction base='xs:int'/></xs:simpleType>",
                          "targetNamespace='urn:b'"));
    auto A = Open("a.xsd");
    {
        // The walk of one schema takes each of the two once.
        TWalkRecorder Ctx;
        // Only one starting point: a begins, its import leads into b, and b's import back to a is
        // passed over. So each is begun once.
        A->Schema()->BuildModel(&Ctx);
        EXPECT_EQ(CountOf(Ctx.Calls, "begin urn:a"), 1);
        EXPECT_EQ(CountOf(Ctx.Calls, "begin urn:b"), 1);
    }
    const TLines Calls = Walk(*A);
    // Reading the import puts b in the document's list, so the document
    // walks a (with b inside) and then b (with a inside); each walk passes
    // over the import that leads back to where it started.
    EXPECT_EQ(CountOf(Calls, "begin urn:a"), 2);
    EXPECT_EQ(CountOf(Calls, "begin urn:b"), 2);
    EXPECT_EQ(CountOf(Calls, "restriction ta"), 2);
    EXPECT_EQ(CountOf(Calls, "restriction tb"), 2);

    // With includes in place of imports the circle gives no second round, even when the whole
    // document is walked: c takes in d, and each type is announced and dumped once.
    Write("c.xsd", Schema("<xs:include schemaLocation='d.xsd'/><xs:simpleType name='tc'>"
                          "<xs:restriction base='xs:int'/></xs:simpleType>"));
    Write("d.xsd", Schema("<xs:include schemaLocation='c.xsd'/><xs:simpleType name='td'>"
                          "<xs:restriction base='xs:int'/></xs:simpleType>"));
    auto C = Open("c.xsd");
    const TLines CCalls = Walk(*C);
    EXPECT_EQ(CountOf(CCalls, "restriction tc"), 1);
    EXPECT_EQ(CountOf(CCalls, "restriction td"), 1);
    const TLines Lines = Dump(*C);
    EXPECT_EQ(CountOf(Lines, "    simpleType tc dmRestriction(xs:int}"), 1);
    EXPECT_EQ(CountOf(Lines, "    simpleType td dmRestriction(xs:int}"), 1);
}

// A reference to a global element or attribute with an anonymous type shows
// that type's content, with the referring element's occurrences: no cycle.
TEST(XmlSchemaCycles, AReferenceToAnAnonymousTypeShowsItsContent)
{
    auto Doc = Load(Schema("<xs:element name='a'><xs:complexType><xs:sequence><xs:element ref='b' minOccurs='0'/>"
                           "</xs:sequence><xs:attribute ref='at'/></xs:complexType></xs:element>"
                           "<xs:element name='b'><xs:complexType><xs:sequence><xs:element name='c' type='xs:string'/>"
                           "</xs:sequence></xs:complexType></xs:element>"
                           "<xs:attribute name='at'><xs:simpleType><xs:restriction base='xs:int'/></xs:simpleType>"
                           "</xs:attribute>"));
    // b is written twice: inside a with the minoccurs=0 of the reference, and as a global element
    // without it, both times with c below. The attribute at is treated alike. The repeat is no
    // circle, because the first b is already finished when the second begins.
    const TLines Expected = {
        "Schema_has_no_targetNameSpace {",
        "  Types {",
        "  }",
        "  Elements {",
        "    Element Name=\"a\"  {",
        "      Elements {",
        "        ctSequence {",
        "          Element Name=\"b\"  minoccurs=0 {",
        "            Elements {",
        "              ctSequence {",
        "                Element Name=\"c\"  Type=\"string\"",
        "              }",
        "            }",
        "          }",
        "        }",
        "      }",
        "      Attributes {",
        "        Attribute(\"at\")  {",
        "          simpleType  dmRestriction(xs:int}",
        "        }",
        "      }",
        "    }",
        "    ",
        "    Element Name=\"b\"  {",
        "      Elements {",
        "        ctSequence {",
        "          Element Name=\"c\"  Type=\"string\"",
        "        }",
        "      }",
        "    }",
        "    ",
        "  }",
        "  Attributes {",
        "    Attribute(\"at\")  {",
        "      simpleType  dmRestriction(xs:int}",
        "    }",
        "    ",
        "  }",
        "}",
    };
    EXPECT_EQ(Dump(*Doc), Expected);
}

namespace {

// Global elements e0 to e(Length - 1), each but the last holding a
// reference to the next in its anonymous type.
std::string ChainSchema(int Length)
{
    std::string Body;
    for (int I = 0; I < Length; ++I) {
        Body += "<xs:element name='e" + std::to_string(I) + "'>";
        // The last element gets no type and no reference, which ends the chain; for a length of 2,
        // e0 refers to e1 and e1 is empty.
        if (I + 1 < Length)
            Body += "<xs:complexType><xs:sequence><xs:element ref='e" + std::to_string(I + 1) +
                    "' minOccurs='0'/></xs:sequence></xs:complexType>";
        Body += "</xs:element>";
    }
    return Schema(Body);
}

int CountHolding(const TLines& Lines, std::string_view Text)
{
    return static_cast<int>(std::count_if(Lines.begin(), Lines.end(),
                                          [&](const std::string& L) { return L.find(Text) != std::string::npos; }));
}

TLines LinesOf(const TIStrings& ls)
{
    TLines Lines;
    for (int I = 0; I < ls.Count(); ++I)
        Lines.push_back(ls.Strings(I));
    return Lines;
}

// Counts the walk's announcements and keeps its messages, for walks too
// long to record call by call.
class TWalkCounter : public ISchemaBuildModel
{
public:
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    void AddMessage(std::string_view Text) override
    {
        // Remembers how many announcements had been made at the latest message. If MessageAt still
        // equals Calls at the end, nothing was announced after it; -1 means that there was no
        // message.
        Messages.emplace_back(Text);
        MessageAt = Calls;
    }
    bool AcceptType(TXMLTypeDef*) override { return ++Calls > 0; }
    void DeclareRestriction(TXMLTypeDef*) override { ++Calls; }
    void DeclareExtension(TXMLTypeDef*) override { ++Calls; }
    void DeclareComplexType(TXMLTypeDef*) override { ++Calls; }
    void DeclareElement(TXMLTypeDef*, TXMLElementDef*) override { ++Calls; }
    void DeclareAttribute(TXMLTypeDef*, TXMLAttributeDef*) override { ++Calls; }
    void DeclareGlobalElement(TXMLElementDef*) override
    {
        ++Calls;
        ++Globals;
    }
    void Reserved() override {}
    bool AcceptNameSpace(std::string_view) override { return true; }
    void BeginSchema(TXMLSchemaDef*) override {}
    void EndSchema(TXMLSchemaDef*) override {}

    std::int64_t Calls = 0, Globals = 0, MessageAt = -1;
    TLines Messages;
};

} // namespace

// A chain of 2,000 such references is no cycle: the first element shows the
// whole chain down to its end, and the model walk announces every element
// from each link above it, whole. A reference back into itself (the
// control) is one, shown once. xmllint compiles both schemas and validates
// an instance of each.
TEST(XmlSchemaCycles, AChainOfReferencesIsNoCycle)
{
    TTempFolder Folder;
    const std::string ChainFile = Folder.Write("chain.xsd", ChainSchema(2000));
    const std::string LoopFile =
        Folder.Write("loop.xsd", Schema("<xs:element name='loop'><xs:complexType><xs:sequence>"
                                        "<xs:element ref='loop' minOccurs='0'/><xs:element ref='leaf'/></xs:sequence>"
                                        "</xs:complexType></xs:element><xs:element name='leaf' type='xs:int'/>"));
    // The optional references let both instances stop early: the first ends at e2 out of 2,000
    // elements, the second nests one loop and leaves out the reference in the inner one.
    // instance.xml is written anew in each round.
    for (const auto& [SchemaFile, Instance] :
         {std::pair{ChainFile, std::string("<e0><e1><e2/></e1></e0>")},
          std::pair{LoopFile, std::string("<loop><loop><leaf>1</leaf></loop><leaf>2</leaf></loop>")}}) {
        const TPeerResult Peer =
            RunPeer("xmllint", {"--noout", "--schema", SchemaFile, Folder.Write("instance.xml", Instance)},
                    "libxml2-utils", /*MergeErrors=*/true);
        EXPECT_EQ(Peer.ExitCode, 0) << Peer.Output;
    }

    TxmlPtr<TxmlSchemaDocument> Chain(new TxmlSchemaDocument(nullptr));
    LoadfromFile(*Chain, ChainFile, false);
    // Declared outside the lambda, which fills them by reference on the other stack, so the checks
    // can run afterwards on the test's own.
    TLines Head;
    TLines Whole;
    TWalkCounter Walk;
    // Two thousand levels of calls: a stack of their own, as a program
    // running the dump on a worker thread would give.
    RunOnStack(std::size_t(256) << 20, [&] {
        TIStrings One;
        Chain->Schema()->getElement(0)->ToStrings(One);
        Head = LinesOf(One);
        TIStrings All;
        Chain->ToStrings(All);
        Whole = LinesOf(All);
        Chain->BuildModel(&Walk);
    });
    // Element k is announced from each of the k + 1 links down to it.
    EXPECT_EQ(Walk.Messages, TLines{});
    EXPECT_EQ(Walk.Globals, 2000 * 2001 / 2);
    EXPECT_EQ(CountHolding(Head, "Référence circulaire"), 0);
    EXPECT_EQ(CountHolding(Head, "trop profond"), 0);
    // Each of the 1,999 links opens three blocks and closes them, so there are 5,997 lines before
    // the innermost element and 5,997 after it: 11,995 in all, and half of that, rounded down, is
    // the index of e1999. At two blanks a block it stands 11,994 blanks in.
    EXPECT_EQ(CountHolding(Head, "Element Name="), 2000);
    // Three levels of blocks a link of the chain, the last link a line.
    EXPECT_EQ(Head[Head.size() / 2], std::string(6 * 1999, ' ') + "Element Name=\"e1999\"  minoccurs=0");
    // Written out in full at every link, the whole chain would take
    // gigabytes: the dump ends where its text passes its bound.
    EXPECT_EQ(CountHolding(Whole, "Référence circulaire"), 0);
    EXPECT_EQ(Whole.back(), TIStrings::DumpCutText());

    auto Loop = Load(ReadFileBytes(LoopFile));
    const TLines LoopLines = Dump(*Loop);
    EXPECT_EQ(CountHolding(LoopLines, "Référence circulaire"), 1);
    // Ten blanks put the notice inside ctSequence, five levels down, where the reference itself
    // would stand. So loop is written once and only its return is replaced.
    EXPECT_EQ(CountOf(LoopLines, "          Référence circulaire Element Name=\"loop\""), 1);
}

// A lattice of references (each level refers twice to the next) would be
// written out 2^40 times: the dump stops at its bound instead, and so does
// the model walk, which then tells its context once and announces nothing
// more.
TEST(XmlSchemaCycles, ALatticeOfReferencesEndsAtTheBound)
{
    std::string Body;
    // Writes l0 to l39, each with two references to the next level, so the number of paths doubles
    // at each step: two to l1, four to l2, and about 1.1 million million to l40.
    for (int I = 0; I < 40; ++I)
        Body += "<xs:element name='l" + std::to_string(I) + "'><xs:complexType><xs:sequence><xs:element ref='l" +
                std::to_string(I + 1) + "'/><xs:element ref='l" + std::to_string(I + 1) +
                "'/></xs:sequence></xs:complexType></xs:element>";
    Body += "<xs:element name='l40' type='xs:int'/>";
    auto Doc = Load(Schema(Body));
    TIStrings Lines;
    Doc->Schema()->getElement(0)->ToStrings(Lines);
    // Full is set once the bound is passed; the notice is then the last line, and Add refuses a
    // further one with -1 instead of an index.
    EXPECT_TRUE(Lines.Full());
    EXPECT_EQ(Lines.Strings(Lines.Count() - 1), TIStrings::DumpCutText());
    EXPECT_EQ(Lines.Add("more"), -1);

    for (const bool Whole : {true, false}) {
        TWalkCounter Walk;
        if (Whole)
            Doc->BuildModel(&Walk);
        else
            Doc->Schema()->getElement(0)->BuildModel(&Walk, nullptr);
        EXPECT_EQ(Walk.Messages, TLines{ModelCutText()});
        EXPECT_EQ(Walk.MessageAt, Walk.Calls);
        EXPECT_LT(Walk.Calls, SchemaMaxModelSteps);
    }
}

// The schemas of the validation fixtures (the purchase order among them)
// are walked and dumped whole: neither bound cuts an ordinary schema.
TEST(XmlSchemaCycles, OrdinarySchemasAreWalkedAndDumpedWhole)
{
    int Walked = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(FixturePath("verdicts"))) {
        if (Entry.path().extension() != ".xsd")
            continue;
        SCOPED_TRACE(Entry.path().filename().string());
        TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
        LoadfromFile(*Doc, Entry.path().string(), false);
        TWalkCounter Walk;
        Doc->BuildModel(&Walk);
        EXPECT_GT(Walk.Calls, 0);
        // Other messages are allowed; only the notice of the cut would mean that a schema was too
        // large for the bound.
        EXPECT_EQ(std::count(Walk.Messages.begin(), Walk.Messages.end(), ModelCutText()), 0);
        TIStrings Lines;
        Doc->ToStrings(Lines);
        EXPECT_FALSE(Lines.Full());
        ++Walked;
    }
    // Without a lower limit the test would also pass on a folder with no schemas, where the loop
    // does no work.
    EXPECT_GE(Walked, 15);
}
