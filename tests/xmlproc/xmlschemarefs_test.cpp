// Compositors and groups, references between schema documents, the registry
// and its built-in schemas.

#include "xmlschemas.h"
#include "xmlschemas_p.h"

#include "peer.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Parses schema text into a document that has no owner component. The returned pointer is what
// holds it, so tests keep it in a variable for as long as they use raw pointers taken from the
// tree.
TxmlPtr<TxmlSchemaDocument> Load(std::string_view Text)
{
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

// Wraps Body in a root element that binds the xs prefix. Extra lands inside the start tag, so it
// can carry a targetNamespace or further xmlns declarations. The bodies quote their attributes
// with single quotes to stay readable inside C++ strings.
std::string Schema(std::string_view Body, std::string_view Extra = {})
{
    return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" )" + std::string(Extra) + ">" +
           std::string(Body) + "</xs:schema>";
}

// A folder of schema files, removed with the fixture.
class SchemaFiles : public testing::Test
{
protected:
    std::string Write(std::string_view Name, std::string_view Text)
    {
        // An existing file of the same name is overwritten. The stream is a temporary, so it is
        // flushed and closed at the end of its statement, before a later Open reads the file.
        const std::filesystem::path P = FDir / Name;
        std::ofstream(P, std::ios::binary) << Text;
        return P.string();
    }
    TxmlPtr<TxmlSchemaDocument> Open(std::string_view Name, bool AutoLoad = false)
    {
        TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
        // Must be set before the load, because with the flag on it is the load itself that fetches
        // the imports.
        Doc->SetAutoLoadImport(AutoLoad);
        LoadfromFile(*Doc, (FDir / Name).string(), false);
        return Doc;
    }

    // Declared before FDir, whose initializer reads it; members are initialised in declaration
    // order.
    TTempFolder FTemp;
    std::filesystem::path FDir = FTemp.Path();
};

// Counts only the schema documents directly under Owner. Components of other classes are skipped,
// and documents owned further down are not visited.
int DocumentsOwnedBy(const TComponent* Owner)
{
    int N = 0;
    for (int I = 0; I < Owner->ComponentCount(); ++I)
        N += dynamic_cast<TxmlSchemaDocument*>(Owner->Components(I)) != nullptr;
    return N;
}

} // namespace

TEST(XmlSchemaCompositors, EdgeCases)
{
    auto Doc = Load(Schema("<xs:complexType name='T'><xs:sequence maxOccurs='unbounded'><xs:element name='a'/>"
                           "<xs:choice><xs:element name='b'/></xs:choice><xs:element name='c'/></xs:sequence>"
                           "<xs:attributeGroup ref='nothing'/></xs:complexType>"));
    auto* T = static_cast<TXMLComplexTypeDef*>(Doc->Schema()->FindLocalDataType("T"));
    TXMLElementCompositor* Seq = T->getElementCompositor(0);
    // An unbounded sequence still answers 1 here, so code that reads MaxOccurs has to ask
    // Unbounded as well.
    EXPECT_EQ(Seq->MaxOccurs(), 1);
    EXPECT_TRUE(Seq->Unbounded());
    EXPECT_TRUE(Seq->IsRepeating());
    // The element carries no maxOccurs of its own, so it does not repeat by itself; it repeats in
    // the model because the sequence around it does.
    EXPECT_TRUE(Seq->getElementDef(0)->IsModelRepeating());
    EXPECT_FALSE(Seq->getElementDef(0)->IsRepeating());
    // -1 is the way to ask for no limit, and it is written as the word, not as a number. A later
    // call with a plain number replaces it.
    Seq->SetMaxOccurs(-1);
    EXPECT_EQ(Seq->AttributeValue("maxOccurs"), "unbounded");
    Seq->SetMaxOccurs(3);
    EXPECT_EQ(Seq->MaxOccurs(), 3);

    TxmlElementDefList Elements;
    T->GetElementList(Elements);
    // The list is not in document order. The file reads a, then a choice holding b, then c, yet b
    // comes first: elements of nested compositors are listed ahead of the compositor's own.
    ASSERT_EQ(Elements.Count(), 3);
    EXPECT_EQ(Elements.getItem(0)->Name(), "b");
    EXPECT_EQ(Elements.getItem(1)->Name(), "a");
    EXPECT_EQ(Elements.getItem(2)->Name(), "c");

    TxmlAttributeDefList Attributes;
    // The group refers to a name that is declared nowhere. Collecting its attributes leaves the
    // list empty and does not throw.
    T->getAttributeGroup(0)->GetAttributeList(Attributes);
    EXPECT_EQ(Attributes.Count(), 0);

    TXMLElementCompositor* All = T->AddElementComposition(ctAll);
    // Asking again for the same kind returns the existing compositor, so no second one is added.
    EXPECT_EQ(T->AddElementComposition(ctAll), All);
    // The search covers the whole saved text, so it works only while no other name in this schema
    // contains these three letters.
    EXPECT_EQ(SaveToString(*Doc).find("all"), std::string::npos);  // empty: not written
    TXMLElementDef* E = All->AddElement("z", "xs:string");
    EXPECT_STREQ(E->ClassName(), "TXMLElementDef");
    EXPECT_EQ(All->FindElement("z"), E);
    EXPECT_NE(SaveToString(*Doc).find("xs:all"), std::string::npos);
}

TEST(XmlSchemaRegistry, BuiltInSchemas)
{
    ASSERT_NE(SchemaRegistry, nullptr);
    // The schema has no import, yet xs:int is found: the namespace alone leads to the built-in
    // schema.
    auto Doc = Load(Schema("<xs:element name='e' type='xs:int'/>"));
    TXMLTypeDef* Int = Doc->Schema()->getElement(0)->DataType();
    ASSERT_NE(Int, nullptr);
    EXPECT_EQ(Int->Name(), "int");
    EXPECT_TRUE(Int->IsBuiltInType());
    auto* Long = static_cast<TXMLSimpleTypeDef*>(Doc->FindDataType(std::string(XmlSchemaNS2001), "long"));
    ASSERT_NE(Long, nullptr);
    EXPECT_EQ(Long->BaseType()->Name(), "integer");
    // NMTOKENS is a list type in XML Schema, and its BaseType gives the type of the items.
    EXPECT_EQ(Doc->FindDataType(std::string(XmlSchemaNS2001), "NMTOKENS")->BaseType()->Name(), "NMTOKEN");
    // The two ur-types are built in: anyType takes any content.
    EXPECT_TRUE(Doc->FindDataType(std::string(XmlSchemaNS2001), "anyType")->IsComplex());
    EXPECT_TRUE(Doc->FindDataType(std::string(XmlSchemaNS2001), "anySimpleType")->IsTextOnly());
    EXPECT_FALSE(static_cast<TXMLSimpleTypeDef*>(Doc->FindDataType(std::string(XmlSchemaNS2001), "string"))
                     ->IsRestriction());

    // The older schema namespaces are answered too, although this document is written against the
    // 2001 one.
    TXMLTypeDef* AnyType = Doc->FindDataType(std::string(XmlSchemaNS2000), "anyType");
    ASSERT_NE(AnyType, nullptr);
    EXPECT_TRUE(AnyType->IsComplex());
    EXPECT_NE(Doc->FindDataType(std::string(XmlSchemaNS1999), "hexBinary"), nullptr);

    TXMLSchemaDef* Ser = SchemaRegistry->FindSchemaDef(XmlSerializationNS2003);
    ASSERT_NE(Ser, nullptr);
    auto* Guid = static_cast<TXMLSimpleTypeDef*>(Ser->FindLocalDataType("guid"));
    ASSERT_NE(Guid, nullptr);
    // The first item under the restriction is the pattern: hexadecimal digits in groups of 8, 4,
    // 4, 4 and 12. The backslashes are doubled only for C++.
    EXPECT_EQ(Guid->RestrictionNode()->Items(0)->AttributeValue("value"),
              "[\\da-fA-F]{8}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{4}-[\\da-fA-F]{12}");
    EXPECT_TRUE(Ser->FindLocalElement("string")->Nillable());
    EXPECT_EQ(Ser->AttributeCount(), 3);

    // Letter case of the namespace does not matter.
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("HTTP://WWW.W3.ORG/2001/XMLSCHEMA"), Int->SchemaDef());
}

TEST(XmlSchemaRegistry, RegisterAndUnregister)
{
    const std::string Text = Schema("<xs:element name='x'/>", "targetNamespace='urn:reg'");
    // Both registrations of one namespace are kept. Look-up and removal take the earlier one, so
    // the second shows up only after the first has gone.
    TxmlSchemaDocument* First = SchemaRegistry->RegisterSchema(Text);
    TxmlSchemaDocument* Second = SchemaRegistry->RegisterSchema(Text);
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("urn:reg"), First->Schema());
    EXPECT_EQ(SchemaRegistry->UnRegisterSchema("urn:nothing"), nullptr);
    EXPECT_EQ(SchemaRegistry->UnRegisterSchema("urn:reg"), First);
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("urn:reg"), Second->Schema());
    EXPECT_EQ(SchemaRegistry->UnRegisterSchema("URN:REG"), Second);
    // UnRegisterSchema hands the document back to the caller, so the test frees both itself.
    First->Free();
    Second->Free();
    const int Before = SchemaRegistry->Count();
    // The start tag is cut off, so parsing throws. The count before and after shows that a failed
    // registration leaves no entry behind.
    EXPECT_THROW(SchemaRegistry->RegisterSchema("<xs:schema"), Exception);
    EXPECT_EQ(SchemaRegistry->Count(), Before);
}

// Namespaces are compared without regard to letter case in every script,
// as the platform compares texts: accented capitals find their small
// letters, registering and unregistering alike.
TEST(XmlSchemaRegistry, ANamespaceIsFoundByItsOtherCaseInAnyScript)
{
    // The escapes are UTF-8 for a small e with acute and a small Greek alpha; the look-ups below
    // use the capitals. A hex escape runs on through any hex digit, so a letter from a to f must
    // not directly follow one.
    TxmlSchemaDocument* Doc = SchemaRegistry->RegisterSchema(
        Schema("<xs:element name='x'/>", "targetNamespace='urn:\xC3\xA9t\xC3\xA9:\xCE\xB1'"));
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("urn:\xC3\x89T\xC3\x89:\xCE\x91"), Doc->Schema());
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("URN:\xC3\xA9t\xC3\xA9:\xCE\xB1"), Doc->Schema());
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("urn:ete:\xCE\xB1"), nullptr); // accents still count
    // The document declares the namespace in capitals while the registry holds it in small
    // letters, so the look-up through a document has to ignore case as well.
    auto Referring = Load(Schema("<xs:element name='y' type='t:x'/>", "xmlns:t='urn:\xC3\x89T\xC3\x89:\xCE\x91'"));
    EXPECT_EQ(Referring->FindNameSpaceSchema("urn:\xC3\x89T\xC3\x89:\xCE\x91"), Doc->Schema());
    EXPECT_EQ(SchemaRegistry->UnRegisterSchema("URN:\xC3\x89T\xC3\x89:\xCE\x91"), Doc);
    EXPECT_EQ(SchemaRegistry->FindSchemaDef("urn:\xC3\xA9t\xC3\xA9:\xCE\xB1"), nullptr);
    Doc->Free();
}

TEST(XmlSchemaRegistry, DocumentClassesAndTemplates)
{
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".xsi"), &TxmlSchemaInstanceDocument::ClassInfo);
    EXPECT_EQ(glbXMLDocumentMapper->ExtensionToDocumentClass(".xsd"), &TxmlSchemaDocument::ClassInfo);
    EXPECT_EQ(glbXMLDocumentMapper->URIToDocumentClass(XmlSchemaNS1999), &TxmlSchemaDocument::ClassInfo);
    const TxmlDocumentMetaInfo* Xsd = glbXMLDocumentMapper->FindByURI(XmlSchemaNS2001);
    ASSERT_NE(Xsd, nullptr);
    EXPECT_EQ(Xsd->Description, "Sch\xC3\xA9ma 2001");
    // The comparison is exact, including the carriage returns and the xsd prefix.
    EXPECT_EQ(Xsd->Template, "<?xml version=\"1.0\"?>\r\n<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                             "\r\n</xsd:schema>");
    // The template must also work as a starting point: parsed as it stands, it has to give a
    // schema in the 2001 namespace.
    auto New = Load(Xsd->Template);
    ASSERT_NE(New->Schema(), nullptr);
    EXPECT_EQ(New->Schema()->NameSpaceURI(), XmlSchemaNS2001);
    EXPECT_EQ(glbXMLDocumentMapper->FindByURI(XmlSchemaInstanceNS2001)->Description, "Sch\xC3\xA9ma Instance");
}

TEST(XmlSchemaRegistry, BuiltInTextsAreWellFormedForXmllint)
{
    const TTempFolder Temp;
    const std::filesystem::path Dir = Temp.Path();
    for (int I = 0; I < xmlschemas_detail::BuiltInSchemaCount; ++I) {
        const std::string Path = (Dir / ("builtin" + std::to_string(I) + ".xsd")).string();
        std::ofstream(Path, std::ios::binary) << xmlschemas_detail::BuiltInSchemaText(I);
        // With --noout, xmllint only parses the file and reports errors by its exit code. This
        // checks well-formedness, not whether the text is a valid schema.
        const TPeerResult R = RunPeer("xmllint", {"--noout", Path}, "libxml2-utils");
        EXPECT_TRUE(R.Ran);
        EXPECT_EQ(R.ExitCode, 0) << Path;
    }
}

TEST_F(SchemaFiles, ImportOfTheSchemaNamespaceLoadsNothing)
{
    // There is no schemaLocation, so the namespace is all there is to go by. It is answered from
    // the registry, which is why no document is loaded or owned.
    auto Doc = Load(Schema("<xs:import namespace='http://www.w3.org/2001/XMLSchema'/>"));
    TXMLSchemaImport* Import = Doc->Schema()->getImport(0);
    EXPECT_TRUE(Import->isResolved());
    EXPECT_EQ(Import->SchemaRef(), SchemaRegistry->FindSchemaDef(XmlSchemaNS2001));
    EXPECT_EQ(Import->LoadedDocument(), nullptr);
    EXPECT_EQ(DocumentsOwnedBy(Doc.get()), 0);
}

TEST_F(SchemaFiles, IncludesAndImportsOfOneLocation)
{
    Write("b.xsd", Schema("<xs:element name='fromB'/>", "targetNamespace='urn:b'"));
    Write("a.xsd", Schema("<xs:include schemaLocation='b.xsd'/><xs:include schemaLocation='b.xsd'/>"));
    auto A = Open("a.xsd");
    TXMLSchemaInclude* I1 = A->Schema()->getInclude(0);
    TXMLSchemaInclude* I2 = A->Schema()->getInclude(1);
    ASSERT_NE(I1->SchemaRef(), nullptr);
    ASSERT_NE(I2->SchemaRef(), nullptr);
    // Two includes of one location do not share a document, unlike the import and include of c.xsd
    // below.
    EXPECT_NE(I1->LoadedDocument(), I2->LoadedDocument());  // each its own copy
    EXPECT_EQ(A->SchemaCount(), 1);                          // included schemas stay out of the list
    // The look-up passes through the includes, so an element of b.xsd counts as local to a.xsd.
    EXPECT_NE(A->Schema()->FindLocalElement("fromB"), nullptr);

    Write("c.xsd", Schema("<xs:import namespace='urn:b' schemaLocation='b.xsd'/><xs:include schemaLocation='b.xsd'/>"));
    auto C = Open("c.xsd");
    TXMLSchemaDef* Imported = C->Schema()->getImport(0)->SchemaRef();
    ASSERT_NE(Imported, nullptr);
    // The document's own schema and the imported one. The include adds nothing.
    EXPECT_EQ(C->SchemaCount(), 2);
    // The import was resolved first, and the include of the same file takes over its schema, so
    // only one document is owned.
    EXPECT_EQ(C->Schema()->getInclude(0)->SchemaRef(), Imported);
    EXPECT_EQ(DocumentsOwnedBy(C.get()), 1);
}

TEST_F(SchemaFiles, RedefineReplacesTheType)
{
    Write("base.xsd", Schema("<xs:complexType name='T'><xs:sequence><xs:element name='old'/></xs:sequence>"
                             "</xs:complexType>"));
    Write("r.xsd", Schema("<xs:redefine schemaLocation='base.xsd'><xs:complexType name='T'><xs:sequence>"
                          "<xs:element name='new'/></xs:sequence></xs:complexType></xs:redefine>"
                          "<xs:element name='e' type='T'/>"));
    auto R = Open("r.xsd");
    // A redefine is listed among the includes, so getInclude reaches it and the cast gives its
    // real class.
    auto* Redefine = static_cast<TXMLSchemaRedefine*>(R->Schema()->getInclude(0));
    TXMLSchemaDef* Loaded = Redefine->SchemaRef();
    ASSERT_NE(Loaded, nullptr);
    EXPECT_STREQ(Loaded->ClassName(), "TxmlRedefineSchemaDef");
    EXPECT_EQ(static_cast<TxmlRedefineSchemaDef*>(Loaded)->SchemaRedefine(), Redefine);
    // The loaded schema knows its redefine and answers with the type written there, the one
    // holding new, not with the T of base.xsd. The element e in r.xsd gets that same node as its
    // type.
    TXMLTypeDef* Found = Loaded->FindLocalDataType("T");
    EXPECT_EQ(Found, Redefine->Items(0));
    EXPECT_EQ(R->Schema()->getElement(0)->DataType(), Found);
}

TEST_F(SchemaFiles, FailedResolutionIsRecordedOnce)
{
    Write("a.xsd", Schema("<xs:include schemaLocation='missing.xsd'/>"
                          "<xs:include schemaLocation='http://example.invalid/x.xsd'/>"));
    auto A = Open("a.xsd");
    // The include is resolved when SchemaRef is asked. Failure gives null and leaves the reason in
    // ResolveMsg; nothing is thrown.
    TXMLSchemaInclude* Missing = A->Schema()->getInclude(0);
    EXPECT_EQ(Missing->SchemaRef(), nullptr);
    EXPECT_FALSE(Missing->ResolveMsg().empty());
    const std::string Msg = Missing->ResolveMsg();
    // The file exists from here on, but the recorded failure stands and the message stays the
    // same.
    Write("missing.xsd", Schema(""));
    EXPECT_EQ(Missing->SchemaRef(), nullptr);  // not tried again
    EXPECT_EQ(Missing->ResolveMsg(), Msg);
    TXMLSchemaInclude* Remote = A->Schema()->getInclude(1);
    EXPECT_EQ(Remote->SchemaRef(), nullptr);
    // An http location needs the global URL loader. This expectation holds only while nothing else
    // in the test program assigns one.
    EXPECT_NE(Remote->ResolveMsg().find("glbXMLDocumentURLLoader not assigned , unable to load"), std::string::npos);
}

namespace {

// Stands in for a host program's resolve hook. It serves Text for every location and counts the
// calls; Plain makes it return a document that is not a schema document.
struct TResolver
{
    std::string Text;
    bool Plain = false;
    int Calls = 0;
    TxmlDocument* Resolve(TComponent* Owner, TClass Class, std::string_view)
    {
        ++Calls;
        // Both arms need one type, hence the cast to the base class. Either way the document is
        // created under the Owner passed in, so the hook does not free it.
        TxmlDocument* Doc = Plain ? new TxmlDocument(Owner) : static_cast<TxmlDocument*>(
                                                                  dynamic_cast<TxmlSchemaDocument*>(
                                                                      Class->CreateInstance(Owner)));
        LoadfromString(*Doc, Text);
        return Doc;
    }
};

} // namespace

TEST_F(SchemaFiles, ResolveHookSuppliesAndIsChecked)
{
    TResolver Resolver{Schema("<xs:element name='supplied'/>")};
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    // The hook holds a pointer to Resolver, which is declared before Doc and so is destroyed after
    // it.
    Doc->OnResolveReference = TResolveReferenceFct(&Resolver, &TResolver::Resolve);
    LoadfromString(*Doc, Schema("<xs:include schemaLocation='anything.xsd'/><xs:include schemaLocation='other.xsd'/>"));
    EXPECT_NE(Doc->Schema()->FindLocalElement("supplied"), nullptr);
    EXPECT_EQ(Resolver.Calls, 1);  // the second include is asked only when the first does not answer
    // The second include has not been resolved yet, so changing the resolver now still affects
    // what it receives.
    Resolver.Plain = true;
    Resolver.Text = "<root/>";
    TXMLSchemaInclude* Other = Doc->Schema()->getInclude(1);
    EXPECT_EQ(Other->SchemaRef(), nullptr);
    // A document of the wrong class is refused, and the text of the cast error becomes the
    // include's message.
    EXPECT_EQ(Other->ResolveMsg(), "Invalid class typecast");
    // This is the first include's document. The helper counts schema documents only, so a plain
    // one would not show here.
    EXPECT_EQ(DocumentsOwnedBy(Doc.get()), 1);
}

TEST_F(SchemaFiles, AutoLoadImport)
{
    Write("b.xsd", Schema("", "targetNamespace='urn:b'"));
    Write("a.xsd", Schema("<xs:import namespace='urn:b' schemaLocation='b.xsd'/>"));
    auto Lazy = Open("a.xsd", /*AutoLoad=*/false);
    // Without the flag an import waits until its SchemaRef is asked. Nothing has asked, so the
    // document lists just its own schema.
    EXPECT_EQ(DocumentsOwnedBy(Lazy.get()), 0);
    EXPECT_EQ(Lazy->SchemaCount(), 1);
    auto Eager = Open("a.xsd", /*AutoLoad=*/true);
    // With the flag the import is fetched during the load, which adds one owned document and one
    // schema to the list.
    EXPECT_EQ(DocumentsOwnedBy(Eager.get()), 1);
    EXPECT_EQ(Eager->SchemaCount(), 2);
}

TEST_F(SchemaFiles, SchemasReferringToEachOtherLoadNoSecondCopy)
{
    Write("a.xsd", Schema("<xs:include schemaLocation='b.xsd'/><xs:import namespace='urn:b' schemaLocation='b.xsd'/>"
                          "<xs:element name='inA'/>"));
    Write("b.xsd", Schema("<xs:include schemaLocation='a.xsd'/><xs:import schemaLocation='a.xsd'/>"
                          "<xs:element name='inB'/>"));
    // Both modes must end in the same state, whether the import is fetched during the load or on
    // request.
    for (bool AutoLoad : {false, true}) {
        SCOPED_TRACE(AutoLoad);
        auto A = Open("a.xsd", AutoLoad);
        TXMLSchemaDef* B = A->Schema()->getInclude(0)->SchemaRef();
        ASSERT_NE(B, nullptr);
        // The way back from b.xsd leads to the schema already open, not to a new copy. Without
        // that, each file would load the other without end.
        EXPECT_EQ(B->getInclude(0)->SchemaRef(), A->Schema());
        EXPECT_EQ(B->getImport(0)->SchemaRef(), A->Schema());
        ASSERT_NE(A->Schema()->getImport(0)->SchemaRef(), nullptr);
        // In c.xsd above, where the import stands first, one document serves both; here the
        // include stands first and there are two.
        EXPECT_EQ(DocumentsOwnedBy(A.get()), 2);  // the include's copy and the import's
        EXPECT_NE(A->Schema()->FindLocalElement("inB"), nullptr);
        // The references form a circle, so a name found nowhere makes the search go through all of
        // them. It has to end with null and not recurse for ever.
        EXPECT_EQ(A->Schema()->FindLocalElement("nowhere"), nullptr);
        EXPECT_EQ(B->FindNameSpaceSchema("urn:none"), nullptr);
        EXPECT_EQ(A->Schema()->FindDataType("urn:none", "x"), nullptr);
    }
}

TEST_F(SchemaFiles, ADeepChainOfReferencesStops)
{
    // s0 includes s1 and so on up to s39, which includes s40. The element is thus 40 references
    // away from the start.
    for (int I = 0; I < 40; ++I)
        Write("s" + std::to_string(I) + ".xsd",
              Schema("<xs:include schemaLocation='s" + std::to_string(I + 1) + ".xsd'/>"));
    Write("s40.xsd", Schema("<xs:element name='deep'/>"));
    auto Doc = Open("s0.xsd");
    // The look-up gives up first; then each include is asked in turn.
    EXPECT_EQ(Doc->Schema()->FindLocalElement("deep"), nullptr);
    TxmlSchemaDocument* D = Doc.get();
    std::string Msg;
    int Depth = 0;
    while (D && D->Schema() && D->Schema()->IncludeCount() > 0) {
        TXMLSchemaInclude* Inc = D->Schema()->getInclude(0);
        // SchemaRef comes before LoadedDocument because asking for it is what resolves the
        // include. Msg is cleared after each success, so the loop ends with the message of the
        // include that failed.
        Msg = Inc->SchemaRef() ? std::string() : Inc->ResolveMsg();
        D = Inc->LoadedDocument();
        ++Depth;
    }
    // The first 32 includes load s1 to s32. The 33rd, in s32, is refused; it has no loaded
    // document, so the walk ends there after being counted.
    EXPECT_EQ(Depth, 33);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // What follows the s is left open.
    EXPECT_EQ(Msg.rfind("Schema references nested deeper than 32: s", 0), 0u) << Msg;
}
