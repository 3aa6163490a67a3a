/*
 * Exercises the schema object model from outside: a document is parsed from text with Load or
 * built with CreateSchema, then queried, edited and sometimes saved again. Expectations are read
 * from class names, list contents, look-up results, recorded callbacks, exception messages and the
 * saved text. Small recording classes stand in for listeners and message sinks, and some must
 * outlive the document that calls them. Two derived schema classes enter the tree through their
 * class info, which the factory functions take as an argument. The last test hands saved schemas
 * to xmllint, so its result also depends on an outside reader.
 */
#include "xmlschemas.h"

#include "peer.h"

#include "xmldocstore.h"

#include "sysutils.h"
#include "typinfo.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The tag is left open, without its closing angle bracket, so that Wrap can put further attributes
// on the root before closing it.
constexpr std::string_view XsHead = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema")";

// The returned pointer owns the document. Items that tests fetch from it are plain pointers into
// its tree, so the document has to stay in scope while they are used.
TxmlPtr<TxmlSchemaDocument> Load(std::string_view Text)
{
    TxmlPtr<TxmlSchemaDocument> Doc(new TxmlSchemaDocument(nullptr));
    LoadfromString(*Doc, Text);
    return Doc;
}

// Extra is a run of attributes for the root element, Body its children. Wrap("<xs:all/>",
// "id='i'") gives the head, a space, id='i', the closing bracket, the body and the end tag. With
// no Extra just a space is left before the bracket, which XML allows.
std::string Wrap(std::string_view Body, std::string_view Extra = {})
{
    return std::string(XsHead) + " " + std::string(Extra) + ">" + std::string(Body) + "</xs:schema>";
}

// The first element of the document, in pre-order, whose local name is Name.
TxmlItem* Find(TxmlSchemaDocument& Doc, std::string_view Name)
{
    return Doc.DocumentElement()->FindItem(Name, /*byLocalName=*/true);
}

// Gives null both for a null Item and for an item of another class. Callers here dereference the
// result at once, so a wrong class shows up as a crash and not as a failed expectation.
template <class T>
T* As(TxmlItem* Item)
{
    return dynamic_cast<T*>(Item);
}

} // namespace

TEST(XmlSchemaClasses, ParsingChoosesTheClassOfEachTag)
{
    // Tag names the element to check, and the look-up stops at the first match in pre-order, so a
    // row must not hold an earlier element of the same local name. The rows show that class choice
    // depends on more than the tag: a group with a ref inside a type differs from a named global
    // one, "Element" with a capital is a plain item, and so is an "element" of another namespace.
    // A different prefix bound to the schema namespace changes nothing.
    const struct { std::string_view Body, Tag, Class; } Cases[] = {
        {"<xs:element name='a'/>", "element", "TXMLElementDef"},
        {"<xs:attribute name='a'/>", "attribute", "TXMLAttributeDef"},
        {"<xs:attributeGroup name='g'/>", "attributeGroup", "TXMLAttributeGroup"},
        {"<xs:simpleType name='t'><xs:restriction base='xs:string'><xs:enumeration value='x'/>"
         "<xs:pattern value='p'/><xs:length value='1'/><xs:minLength value='1'/><xs:maxLength value='1'/>"
         "<xs:minInclusive value='1'/><xs:maxInclusive value='1'/><xs:minExclusive value='1'/>"
         "<xs:maxExclusive value='1'/><xs:totalDigits value='1'/><xs:fractionDigits value='1'/>"
         "<xs:whiteSpace value='collapse'/></xs:restriction></xs:simpleType>",
         "whiteSpace", "TXMLRestrictionDefWhiteSpace"},
        {"<xs:simpleType name='t'><xs:restriction base='xs:string'><xs:enumeration value='x'/></xs:restriction></xs:simpleType>",
         "enumeration", "TXMLRestrictionDefEnumeration"},
        {"<xs:simpleType name='t'><xs:list itemType='xs:int'/></xs:simpleType>", "list", "TXMLTypeList"},
        {"<xs:simpleType name='t'><xs:union memberTypes='xs:int'/></xs:simpleType>", "union", "TXMLTypeUnion"},
        {"<xs:complexType name='c'><xs:simpleContent><xs:extension base='xs:int'/></xs:simpleContent></xs:complexType>",
         "simpleContent", "TXMLSimpleContent"},
        {"<xs:complexType name='c'><xs:complexContent><xs:extension base='c'/></xs:complexContent></xs:complexType>",
         "extension", "TXMLTypeExtension"},
        {"<xs:complexType name='c'><xs:complexContent><xs:restriction base='c'/></xs:complexContent></xs:complexType>",
         "complexContent", "TXMLComplexContent"},
        {"<xs:complexType name='c'><xs:all><xs:element name='a'/></xs:all></xs:complexType>", "all", "TXMLAll"},
        {"<xs:complexType name='c'><xs:choice><xs:any/></xs:choice></xs:complexType>", "choice", "TXMLChoice"},
        {"<xs:complexType name='c'><xs:sequence><xs:any/></xs:sequence></xs:complexType>", "sequence", "TXMLSequence"},
        {"<xs:complexType name='c'><xs:sequence><xs:any/></xs:sequence></xs:complexType>", "any", "TxmlItem"},
        {"<xs:complexType name='c'><xs:anyAttribute/></xs:complexType>", "anyAttribute", "TxmlItem"},
        {"<xs:complexType name='c'><xs:group ref='g'/></xs:complexType>", "group", "TXMLGroupItem"},
        {"<xs:group name='g'><xs:sequence/></xs:group>", "group", "TXMLElementGroup"},
        {"<xs:element name='a'><xs:key name='k'><xs:selector xpath='.'/><xs:field xpath='@x'/></xs:key></xs:element>",
         "key", "TxmlItem"},
        {"<xs:include schemaLocation='x.xsd'/>", "include", "TXMLSchemaInclude"},
        {"<xs:import namespace='urn:x'/>", "import", "TXMLSchemaImport"},
        {"<xs:redefine schemaLocation='x.xsd'/>", "redefine", "TXMLSchemaRedefine"},
        {"<xs:annotation><xs:documentation>d</xs:documentation><xs:appinfo source='s'><x:a xmlns:x='urn:o'/>"
         "</xs:appinfo></xs:annotation>", "appinfo", "TXMLAppInfo"},
        {"<xs:annotation><xs:documentation>d</xs:documentation></xs:annotation>", "documentation", "TXMLDocumentation"},
        {"<xs:annotation><xs:appinfo><x:element xmlns:x='urn:o'/></xs:appinfo></xs:annotation>", "element",
         "TxmlItem"},
        {"<xs:Element name='a'/>", "Element", "TxmlItem"},
        {"<x:element xmlns:x='http://www.w3.org/2001/XMLSchema' name='a'/>", "element", "TXMLElementDef"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Body);
        auto Doc = Load(Wrap(C.Body));
        EXPECT_STREQ(Doc->DocumentElement()->ClassName(), "TXMLSchemaDef");
        TxmlItem* Item = Find(*Doc, C.Tag);
        // A fatal assertion is needed because the next line dereferences Item.
        ASSERT_NE(Item, nullptr);
        // C.Class is a string_view, so this compares characters. Two plain C strings would be
        // compared by address here, which is why the check on the root uses EXPECT_STREQ.
        EXPECT_EQ(Item->ClassName(), C.Class);
    }
}

TEST(XmlSchemaClasses, ADefaultNamespaceNeedsNoPrefix)
{
    auto Doc = Load("<schema xmlns='http://www.w3.org/2001/XMLSchema'><element name='a' type='string'/>"
                    "<complexType name='c'><sequence/></complexType></schema>");
    EXPECT_STREQ(Find(*Doc, "element")->ClassName(), "TXMLElementDef");
    EXPECT_STREQ(Find(*Doc, "sequence")->ClassName(), "TXMLSequence");
    EXPECT_EQ(Doc->Schema()->ElementCount(), 1);
}

namespace {

// Records the change signals of one node.
struct TSignals
{
    // Object is recorded but not read by Count. It may point to an item that has since been freed,
    // so a new check should not dereference it.
    struct TSignal { int Event, Action; TObject* Object; };
    std::vector<TSignal> List;
    void Handler(TObject*, int iEvent, int iAction, TObject* iObject) { List.push_back({iEvent, iAction, iObject}); }
    // The comparison yields a bool, which adds 1 for a signal that matches both numbers and 0
    // otherwise.
    int Count(int Event, int Action) const
    {
        int N = 0;
        for (const TSignal& S : List)
            N += S.Event == Event && S.Action == Action;
        return N;
    }
};

// Gives each new list its own event number, so that its signals stand out.
class TNumberedSchemaDef : public TXMLSchemaDef
{
public:
    static const TClassInfo ClassInfo;
    // A derived class has to answer with its own class info. Without this override the object
    // would report the class info of its base.
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLSchemaDef::TXMLSchemaDef;
    // Called with a list the schema definition has created. Setting event 100 here is what lets
    // the test count list signals apart from other signals that reach the same handler.
    void ListCreated(TXMLSchemaItemList* List) override { List->SetNotifyEvent(100); }
};
// constinit makes the compiler reject a run-time initializer, so the record is ready before any
// dynamic initialization and its address can be passed around freely. The parent link points to
// the base class's record.
constinit const TClassInfo TNumberedSchemaDef::ClassInfo =
    MakeClassInfo<TNumberedSchemaDef>("TNumberedSchemaDef", &TXMLSchemaDef::ClassInfo);

} // namespace

TEST(XmlSchemaDef, GlobalItemsLandInTheirListsInOrder)
{
    auto Doc = Load(Wrap("<xs:element name='e1'/><xs:simpleType name='s1'/><xs:complexType name='c1'/>"
                         "<xs:element name='e2'/><xs:attribute name='a1'/><xs:group name='g1'/>"
                         "<xs:attributeGroup name='ag1'/><xs:import namespace='urn:i'/>"
                         "<xs:include schemaLocation='i.xsd'/><xs:redefine schemaLocation='r.xsd'/>"
                         "<xs:simpleType name='s2'/>"));
    TXMLSchemaDef* S = Doc->Schema();
    ASSERT_EQ(S->ElementCount(), 2);
    EXPECT_EQ(S->getElement(0)->Name(), "e1");
    EXPECT_EQ(S->getElement(1)->Name(), "e2");
    EXPECT_EQ(S->SimpleTypeDefCount(), 2);
    EXPECT_EQ(S->ComplexTypeDefCount(), 1);
    // The combined list puts simple types before complex ones, whatever their order in the text:
    // s1, c1, s2 is read back as s1, s2, c1, at indexes 0, 1 and 2.
    EXPECT_EQ(S->DataTypeDefCount(), 3);
    EXPECT_EQ(S->getDataTypeDef(1)->Name(), "s2");
    EXPECT_EQ(S->getDataTypeDef(2)->Name(), "c1");
    EXPECT_EQ(S->AttributeCount(), 1);
    EXPECT_EQ(S->ElementGroupCount(), 1);
    EXPECT_EQ(S->AttributeGroupCount(), 1);
    EXPECT_EQ(S->ImportCount(), 1);
    EXPECT_EQ(S->IncludeCount(), 2);  // the redefine counts as an include
    // Freeing an item also takes it out of the schema's list. The rest close up, so e2 moves from
    // index 1 to index 0, and code that frees items while counting upwards would skip some.
    S->getElement(0)->Free();
    ASSERT_EQ(S->ElementCount(), 1);
    EXPECT_EQ(S->getElement(0)->Name(), "e2");
}

TEST(XmlSchemaDef, EachAdditionAndRemovalIsSignalledUnlessUpdating)
{
    TSignals Signals;  // outlives the document, which signals while it goes
    // The class info argument decides which class the root definition gets. The numbered subclass
    // has to be there from the start so that its hook sees the lists being created.
    TxmlPtr<TxmlSchemaDocument> Doc(
        TxmlSchemaDocument::CreateSchema(nullptr, "urn:t", &TNumberedSchemaDef::ClassInfo));
    TXMLSchemaDef* S = Doc->Schema();
    S->GetNotifyList()->Add(TxmlEventHandler(&Signals, &TSignals::Handler));
    TXMLElementDef* A = S->AddElement("a");
    TXMLComplexTypeDef* T = S->AddComplexType("t");
    // Action 2 is counted for additions and action 3 for removals. Two Add calls on two different
    // lists give 2, since both lists carry event 100.
    EXPECT_EQ(Signals.Count(100, 2), 2);
    A->Free();
    EXPECT_EQ(Signals.Count(100, 3), 1);
    // Between the two calls the lists still change but stay silent, and nothing is sent afterwards
    // to make up for it. Adding b and freeing t leaves the counts at 2 and 1, while the element
    // list holds b and the complex type list is empty.
    S->NotifyBeginUpdate();
    S->AddElement("b");
    T->Free();
    S->NotifyEndUpdate();
    EXPECT_EQ(Signals.Count(100, 2), 2);
    EXPECT_EQ(Signals.Count(100, 3), 1);
    EXPECT_EQ(S->ElementCount(), 1);
    EXPECT_EQ(S->ComplexTypeDefCount(), 0);
}

TEST(XmlSchemaDef, TheDocumentKeepsItsSchemaDefinitionsInOrder)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:one"));
    TXMLSchemaDef* First = Doc->Schema();
    EXPECT_EQ(Doc->SchemaCount(), 1);
    TxmlPtr<TxmlItem> Second(TxmlItem::CreateOfClass(&TXMLSchemaDef::ClassInfo, nullptr, "schema"));
    // The plain pointer is taken before release() empties the smart pointer, because the test goes
    // on using the definition after giving it to the document.
    auto* SecondDef = static_cast<TXMLSchemaDef*>(Second.get());
    Doc->InsertComponent(Second.release());
    SecondDef->Init("urn:two");
    ASSERT_EQ(Doc->SchemaCount(), 2);
    EXPECT_EQ(Doc->getSchemaDef(0), First);
    EXPECT_EQ(Doc->getSchemaDef(1), SecondDef);
    // An index past the end gives null and raises nothing.
    EXPECT_EQ(Doc->getSchemaDef(2), nullptr);
    // Loading replaces the former content: the count drops from 2 to 1. First and SecondDef belong
    // to the old tree and must not be used from here on.
    LoadfromString(*Doc, Wrap("<xs:element name='x'/>"));
    EXPECT_EQ(Doc->SchemaCount(), 1);
    EXPECT_EQ(Doc->Schema()->ElementCount(), 1);
}

TEST(XmlSchemaDef, LookUps)
{
    auto Doc = Load(Wrap("<xs:element name='a' type='t'/><xs:simpleType name='t'>"
                         "<xs:restriction base='xs:string'/></xs:simpleType>"));
    TXMLSchemaDef* S = Doc->Schema();
    // A schema without a targetNamespace answers with this fixed text and not with an empty
    // string, so testing the result for emptiness does not tell whether one was set. Looking up
    // the empty namespace still finds the schema itself.
    EXPECT_EQ(S->TargetNamespace(), "Schema_has_no_targetNameSpace");
    EXPECT_EQ(S->FindNameSpaceSchema(""), S);
    EXPECT_EQ(S->FindGlobal("a"), S->getElement(0));
    EXPECT_EQ(S->FindGlobal("missing"), nullptr);
    EXPECT_EQ(S->getElement(0)->DataType(), S->getSimpleTypeDef(0));

    // A second schema definition of the same document, found by prefix.
    TxmlPtr<TxmlItem> Other(TxmlItem::CreateOfClass(&TXMLSchemaDef::ClassInfo, nullptr, "schema"));
    auto* OtherDef = static_cast<TXMLSchemaDef*>(Other.get());
    Doc->InsertComponent(Other.release());
    OtherDef->Init("urn:other");
    TXMLElementDef* B = OtherDef->AddElement("b");
    // The prefix is declared on S, not on the other definition, because S is where the search
    // starts. "o:b" goes from prefix o to urn:other, from there to OtherDef and then to its
    // element b. "o:zz" gets as far as OtherDef and finds no such name, so the result is null.
    S->AddNameSpaceDeclaration("o", "urn:other");
    EXPECT_EQ(S->FindGlobal("o:b"), B);
    EXPECT_EQ(S->FindGlobal("o:zz"), nullptr);
}

TEST(XmlSchemaDef, FindDataTypeUsesTheDefaultNamespaceInScope)
{
    // The default namespace is the schema namespace itself and the target is bound to t. So "t:s"
    // leads to the type declared here, while plain "s" is looked for among the schema namespace's
    // own types.
    auto Doc = Load("<schema xmlns='http://www.w3.org/2001/XMLSchema' xmlns:t='urn:t' targetNamespace='urn:t'>"
                    "<simpleType name='s'><restriction base='string'/></simpleType>"
                    "<element name='e' type='t:s'/><element name='f' type='s'/></schema>");
    TXMLSchemaDef* S = Doc->Schema();
    EXPECT_EQ(S->getElement(0)->DataType(), S->getSimpleTypeDef(0));
    // Unprefixed "type" is read in the default namespace, here the schema's.
    EXPECT_EQ(S->getElement(1)->DataType(), nullptr);

    // The reverse arrangement: the default namespace is now the target, so the same unprefixed "s"
    // finds the local type.
    auto Other = Load("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns='urn:t' targetNamespace='urn:t'>"
                      "<xs:simpleType name='s'/><xs:element name='e' type='s'/></xs:schema>");
    EXPECT_EQ(Other->Schema()->getElement(0)->DataType(), Other->Schema()->getSimpleTypeDef(0));
}

TEST(XmlSchemaAnnotations, DocumentationAndAppInfo)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:t"));
    TXMLElementDef* E = Doc->Schema()->AddElement("e");
    // Rich text is turned into plain text: the control words vanish and the paragraph mark becomes
    // a carriage return and line feed.
    E->SetDocumentation("{\\rtf1\\ansi Hello\\par World}");
    EXPECT_EQ(E->Documentation(), "Hello\r\nWorld");
    ASSERT_NE(E->FindDocumentation("en", ""), nullptr);
    // Empty text removes the documentation node, but the annotation that held it stays, as the
    // check for a non-null Annotation shows.
    E->SetDocumentation("");
    EXPECT_EQ(E->FindDocumentation("en", ""), nullptr);
    ASSERT_NE(E->Annotation(), nullptr);

    TXMLAppInfo* Info = E->AddApplicationInfo("tool");
    // Asking again with the same source returns the existing node, so repeated calls do not pile
    // up appinfo elements.
    EXPECT_EQ(E->AddApplicationInfo("tool"), Info);
    EXPECT_EQ(E->FindApplicationInfo("other"), nullptr);
    Info->AddText("x");
    E->SetDocumentation("kept");
    const std::string All = SaveToString(*Doc);
    EXPECT_NE(All.find("appinfo"), std::string::npos);
    EXPECT_NE(All.find("kept"), std::string::npos);
    // The switches act on what saving writes. With application infos off, the documentation text
    // is still saved; with annotations off, the whole annotation element goes, and the
    // documentation with it.
    Doc->SetSaveAppInfos(false);
    const std::string NoInfo = SaveToString(*Doc);
    EXPECT_EQ(NoInfo.find("appinfo"), std::string::npos);
    EXPECT_NE(NoInfo.find("kept"), std::string::npos);
    Doc->SetSaveAnnotations(false);
    EXPECT_EQ(SaveToString(*Doc).find("annotation"), std::string::npos);
    E->DeleteApplicationInfo("tool");
    EXPECT_EQ(E->FindApplicationInfo("tool"), nullptr);
}

namespace {

class TRenameCounter : public TXMLElementDef
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDef::TXMLElementDef;
    // Must return true for the rename to go ahead. Asked counts the question before a change and
    // Told the notice after it, so the test can see both halves.
    bool CanRename(std::string_view) override { ++Asked; return true; }
    void NameChanged(std::string_view, std::string_view) override { ++Told; }
    int Asked = 0;
    int Told = 0;
};
constinit const TClassInfo TRenameCounter::ClassInfo =
    MakeClassInfo<TRenameCounter>("TRenameCounter", &TXMLElementDef::ClassInfo);

} // namespace

TEST(XmlSchemaItem, RenamingToTheSameNameCallsNoHook)
{
    TxmlPtr<TxmlItem> Item(TxmlItem::CreateOfClass(&TRenameCounter::ClassInfo, nullptr, "element"));
    auto* E = static_cast<TRenameCounter*>(Item.get());
    E->SetName("a");
    EXPECT_EQ(E->Asked, 1);
    EXPECT_EQ(E->Told, 1);
    // The name is already "a", so neither hook runs and both counters stay at 1. Listeners can
    // therefore take NameChanged as a real change.
    E->SetName("a");
    EXPECT_EQ(E->Asked, 1);
    EXPECT_EQ(E->Told, 1);
}

TEST(XmlSchemaElements, OccurrencesBlockFormAndUse)
{
    auto Doc = Load(Wrap("<xs:element name='u' maxOccurs='unbounded'/><xs:element name='n' maxOccurs='x'/>"
                         "<xs:element name='b1' block='restriction, extension'/><xs:element name='b2' block='#all'/>"
                         "<xs:element name='b3' block='all'/><xs:element name='f' form='Qualified'/>"
                         "<xs:element name='c'><xs:complexType><xs:choice><xs:element name='in'/></xs:choice>"
                         "</xs:complexType></xs:element><xs:element name='d'/>",
                         "finalDefault='extension,substitution'"));
    TXMLSchemaDef* S = Doc->Schema();
    // The cast is unchecked and the result is dereferenced directly, so a name passed to El has to
    // exist as a global element in the text above.
    auto El = [&](std::string_view N) { return static_cast<TXMLElementDef*>(S->FindLocalElement(N)); };
    // The word "unbounded" is read as -1, and text that is not a number, as in element n, falls
    // back to the default of 1.
    EXPECT_EQ(El("u")->MaxOccurs(), -1);
    EXPECT_TRUE(El("u")->Unbounded());
    EXPECT_TRUE(El("u")->IsRepeating());
    EXPECT_EQ(El("n")->MaxOccurs(), 1);
    // Writing -1 stores the text "-1" and reads back as -1, yet Unbounded stays false. MaxOccurs
    // alone therefore cannot tell the two apart. Setting the default value 1 removes the attribute
    // and does not write it out.
    El("n")->SetMaxOccurs(-1);
    EXPECT_EQ(El("n")->AttributeValue("maxOccurs"), "-1");
    EXPECT_EQ(El("n")->MaxOccurs(), -1);
    EXPECT_FALSE(El("n")->Unbounded());
    El("n")->SetMaxOccurs(1);
    EXPECT_FALSE(El("n")->HasAttribute("maxOccurs"));

    EXPECT_TRUE(El("b1")->block() == TBlockTypes({cbRestriction}));
    EXPECT_TRUE(El("b2")->block().Empty());
    EXPECT_TRUE(El("b3")->block() == TBlockTypes({cbExtension, cbRestriction, cbSubstitution}));
    // Element d has no final attribute of its own, so the answer comes from finalDefault on the
    // schema root, which is passed through Wrap's second argument.
    EXPECT_TRUE(El("d")->Final() == TBlockTypes({cbExtension, cbSubstitution}));
    // A set has no order, so the text comes out in a fixed one: substitution is given first here
    // but extension is written first. An empty set removes the attribute.
    El("d")->Setblock({cbSubstitution, cbExtension});
    EXPECT_EQ(El("d")->AttributeValue("block"), "extension,substitution");
    El("d")->Setblock({});
    EXPECT_FALSE(El("d")->HasAttribute("block"));

    EXPECT_EQ(El("f")->Form(), fcUnqualified);
    // Neither this element nor d has a type; the one nested in the choice answers false to
    // HaveToGenerate and the global d answers true.
    auto* In = As<TXMLElementDef>(Find(*Doc, "choice")->Items(0));
    EXPECT_EQ(In->MinOccurs(), 1);
    EXPECT_FALSE(In->HaveToGenerate());
    EXPECT_TRUE(El("d")->HaveToGenerate());
    try {
        In->GetAnonymousTypeName();  // it has no anonymous type
        // FAIL leaves the test function, so it is reached, and the test fails, when the call
        // returns without raising.
        FAIL();
    }
    catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Echec de l'assertion");
    }
}

TEST(XmlSchemaElements, AttributeInstancesByUse)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:t"));
    TXMLComplexTypeDef* T = Doc->Schema()->AddComplexType("t");
    // Written says whether an attribute should appear. An empty value is dropped unless the use is
    // "required", and "prohibited" suppresses the attribute even when there is a value.
    const struct { std::string_view Use, Value; bool Written; } Cases[] = {
        {"", "", false}, {"", "v", true}, {"optional", "v", true}, {"required", "", true},
        {"prohibited", "v", false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Use) + "/" + std::string(C.Value));
        // A fresh definition is made for each case and freed at the end of the round, so T does
        // not gather several attributes named "at". It is inserted into T before it gets its name.
        TxmlPtr<TxmlItem> Def(TxmlItem::CreateOfClass(&TXMLAttributeDef::ClassInfo, nullptr, "attribute"));
        auto* A = static_cast<TXMLAttributeDef*>(Def.get());
        T->InsertComponent(Def.release());
        A->SetName("at");
        if (!C.Use.empty())
            A->SetUse(C.Use);
        TxmlPtr<TxmlItem> Instance(new TxmlItem(nullptr, "inst"));
        TxmlItem* Result = A->CreateInstanceNode(Instance.get(), nullptr, nullptr, C.Value);
        // The result and the instance node must agree: a non-null return goes with an attribute
        // that was really set, and null with an untouched node.
        EXPECT_EQ(Result != nullptr, C.Written);
        EXPECT_EQ(Instance->HasAttribute("at"), C.Written);
        A->Free();
    }
    // A document is a node but not an item, which drives the call into its type check and the
    // message expected below.
    TxmlPtr<TxmlDocument> NotAnItem(new TxmlDocument(nullptr));
    TXMLAttributeDef* A = static_cast<TXMLAttributeDef*>(
        TxmlItem::CreateOfClass(&TXMLAttributeDef::ClassInfo, T, "attribute"));
    try {
        A->CreateInstanceNode(NotAnItem.get(), nullptr, nullptr, "v");
        FAIL();
    }
    catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "TxmlItem expected");
    }
}

namespace {

// Counts references without deleting itself at zero, because the test keeps it on the stack. Refs
// returning to 0 after a call shows that the callee released what it took.
class TMessages : public ISchemaContext
{
public:
    int _AddRef() override { return ++Refs; }
    int _Release() override { return --Refs; }
    void AddMessage(std::string_view Text) override { Lines.emplace_back(Text); }
    std::vector<std::string> Lines;
    int Refs = 0;
};

} // namespace

TEST(XmlSchemaElements, MissingTypeIsReportedWithItsPath)
{
    auto Doc = Load(Wrap("<xs:complexType name='Order'><xs:sequence><xs:element name='item' type='nothing'/>"
                         "</xs:sequence></xs:complexType>"));
    auto* E = As<TXMLElementDef>(Find(*Doc, "element"));
    TMessages Ctx;
    EXPECT_EQ(E->GetInstanceDatatype(&Ctx), nullptr);
    ASSERT_EQ(Ctx.Lines.size(), 1u);
    // The path runs from the named type down to the element: class and name for the type, class
    // alone for the nameless sequence, then the element with its missing type. A null context
    // gives the same null result and simply has nowhere to report to.
    EXPECT_EQ(Ctx.Lines[0], "E001 TXMLComplexTypeDef.Order/TXMLSequence/Element Name=\"item\" Missing DataType nothing");
    EXPECT_EQ(Ctx.Refs, 0);
    EXPECT_EQ(E->GetInstanceDatatype(nullptr), nullptr);
    // No "type" and no anonymous type: nil without a message.
    E->RemoveTypeInfo();
    EXPECT_EQ(E->GetInstanceDatatype(&Ctx), nullptr);
    EXPECT_EQ(Ctx.Lines.size(), 1u);
    // The anonymous type of an element inside a named type.
    E->AddAnonymousComplexType();
    // The generated name joins the enclosing named type and the element with an underscore: Order
    // and item give Order_item.
    EXPECT_EQ(E->GetAnonymousTypeName(), "Order_item");
    EXPECT_EQ(E->AnonymousDataTypeNode()->GetModelName(), "Order_item");
}

TEST(XmlSchemaElements, TypeReferencesAreWrittenWithTheirPrefix)
{
    auto Doc = Load("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:t='urn:t' targetNamespace='urn:t'>"
                    "<xs:simpleType name='s'/><xs:element name='e'/></xs:schema>");
    TXMLElementDef* E = Doc->Schema()->getElement(0);
    E->SetDataTypeName("s");
    EXPECT_EQ(E->DataTypeName(), "s"); // no default namespace: not found, kept as written
    E->SetDataTypeName("t:s");
    // The prefix declared for the namespace, not the targetNamespace attribute.
    EXPECT_EQ(E->DataTypeName(), "t:s");
    EXPECT_EQ(E->DataType(), Doc->Schema()->getSimpleTypeDef(0));
    // An unknown prefix is kept as written, so a reference may be set before its target can be
    // resolved.
    E->SetDataTypeName("q:zz");
    EXPECT_EQ(E->DataTypeName(), "q:zz");
    // Given a type object and not a name, the setter builds the reference itself, using the prefix
    // t that is declared for the type's namespace.
    E->SetDataType(Doc->Schema()->getSimpleTypeDef(0));
    EXPECT_EQ(E->DataTypeName(), "t:s");
}

TEST(XmlSchemaTypes, DerivationEdgeCases)
{
    // In this schema no default namespace is declared, so the unprefixed anySimpleType in b is not
    // the built-in type that a names with xs:. That is why a is not counted as a restriction and b
    // is.
    auto Doc = Load(Wrap("<xs:simpleType name='a'><xs:restriction base='xs:anySimpleType'/></xs:simpleType>"
                         "<xs:simpleType name='b'><xs:restriction base='anySimpleType'/></xs:simpleType>"
                         "<xs:simpleType name='l'><xs:list itemType='xs:int'/></xs:simpleType>"
                         "<xs:simpleType name='u'><xs:union/></xs:simpleType>"
                         "<xs:complexType name='sc'><xs:simpleContent><xs:extension base='xs:int'/></xs:simpleContent></xs:complexType>"
                         "<xs:complexType name='cc'><xs:complexContent><xs:restriction base='sc'/></xs:complexContent></xs:complexType>"
                         "<xs:complexType name='none'/>"));
    TXMLSchemaDef* S = Doc->Schema();
    auto Simple = [&](std::string_view N) { return static_cast<TXMLSimpleTypeDef*>(S->FindLocalDataType(N)); };
    auto Complex = [&](std::string_view N) { return static_cast<TXMLComplexTypeDef*>(S->FindLocalDataType(N)); };
    EXPECT_FALSE(Simple("a")->IsRestriction());
    EXPECT_TRUE(Simple("b")->IsRestriction());
    EXPECT_EQ(Simple("l")->DerivationMethod(), dmList);
    // A list has an item type but no base, so BaseType is null and callers have to allow for that.
    EXPECT_EQ(Simple("l")->BaseType(), nullptr);
    EXPECT_FALSE(Simple("l")->IsRestriction());
    EXPECT_EQ(DerivationMethodName(Simple("l")->DerivationMethod()), "dmList");
    auto* U = As<TXMLTypeUnion>(Simple("u")->Items(0));
    U->SetMemberTypes("xs:int xs:string");
    EXPECT_EQ(U->MemberTypes(), "xs:int xs:string");
    EXPECT_EQ(U->MemberTypeCount(), 0);
    // Being text-only follows from the type's own content: sc has simple content, cc has complex
    // content even though its base is sc, and none has no content at all.
    EXPECT_TRUE(Complex("sc")->IsTextOnly());
    EXPECT_FALSE(Complex("cc")->IsTextOnly());
    EXPECT_FALSE(Complex("none")->IsTextOnly());
    EXPECT_EQ(Complex("cc")->BaseType(), Complex("sc"));

    // An existing derivation is not replaced: cc was parsed as a restriction and stays one.
    Complex("cc")->SetDerivationMethod(dmExtension);
    EXPECT_EQ(Complex("cc")->DerivationMethod(), dmRestriction);
    EXPECT_FALSE(Simple("a")->IsBuiltInType());

    // ADD_FAILURE records a failure without stopping, so a missing exception in one case does not
    // hide the results of the later ones.
    auto Raises = [](auto&& Do, std::string_view Message) {
        try {
            Do();
            ADD_FAILURE() << "no exception for " << Message;
        }
        catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Message);
        }
    };
    Raises([&] { TXMLElementDerivator::CreateDerivator(Complex("none"), dmAnnotation); }, "unsupported derivator");
    // The derivation method has to be chosen before a base is named. A type with no derivation,
    // like none, raises this message.
    Raises([&] { Complex("none")->SetBaseTypeName("sc"); },
           "complexTypeDef : set DerivationMethod before BaseTypeName");
    // A bare complexContent, with no extension or restriction inside, is put into the type to
    // reach the same ordering rule one level down, in the content node.
    TxmlPtr<TxmlItem> Content(TxmlItem::CreateOfClass(&TXMLComplexContent::ClassInfo, nullptr, "xs:complexContent"));
    auto* C = static_cast<TXMLContentNode*>(Content.get());
    Complex("none")->InsertComponent(Content.release());
    Raises([&] { C->SetBaseType(Complex("sc")); }, "contentNode : set DerivationMethod before BaseType");
    // The qualified name bypasses virtual dispatch and reaches the base class's version, which
    // raises because derived classes are meant to supply the answer.
    Raises([&] { Complex("none")->TXMLTypeDef::IsTextOnly(); }, "abstract error");
}

TEST(XmlSchemaItemList, SortedInsertionDuplicatesAndNotice)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:t"));
    TXMLSchemaDef* S = Doc->Schema();
    TXMLElementDef* B = S->AddElement("b");
    TXMLElementDef* A = S->AddElement("A");
    TXMLElementDef* A2 = S->AddElement("a");
    // The list refers to elements that live in the schema. Declared after the document, it is
    // destroyed before the document and its elements.
    TXMLSchemaItemList List(nullptr);
    struct TCounter
    {
        int Calls = 0;
        void Changed(TObject*, TListNotification, TXMLSchemaItem*) { ++Calls; }
    } Counter;
    List.OnChange = TXMLSchemaListNotify(&Counter, &TCounter::Changed);
    List.Add(B);
    // Sorting is switched on with b already present, and the next addition must find its place: A
    // goes in front, at index 0, and b moves to 1.
    List.SetSorted(true);
    List.Add(A);
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.getItem(0), A);
    // Names are compared without regard to case, so "B" finds b. Searching by object goes by
    // identity: A2, named "a", is not in the list and gives -1 although A has an equal name.
    EXPECT_EQ(List.FindItem("B"), B);
    EXPECT_EQ(List.FindItem(B), 1);
    EXPECT_EQ(List.FindItem(A2), -1);
    List.Add(A2);  // accepted by default
    EXPECT_EQ(List.Count(), 3);
    // Taken out again so that A is the one entry the two following additions can clash with.
    List.Remove(A2);
    List.SetDuplicates(dupIgnore);
    // Under dupIgnore the addition returns the index of the entry already there, 0 for A, and
    // leaves the list alone. Neither this call nor the refused one below reaches the change
    // handler, so the counter ends at 4.
    EXPECT_EQ(List.Add(A2), 0);
    EXPECT_EQ(List.Count(), 2);
    List.SetDuplicates(dupError);
    try {
        List.Add(A2);
        FAIL();
    }
    catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Duplicate Object");
    }
    EXPECT_EQ(Counter.Calls, 4);  // three additions and one removal
}

TEST(XmlSchemaDef, BuildersAndARoundTrip)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:t"));
    TXMLSchemaDef* S = Doc->Schema();
    TXMLComplexTypeDef* Base = S->AddComplexType("Base");
    Base->AddElementComposition(ctSequence)->AddElement("x", "xsd:string");
    TXMLComplexTypeDef* Derived = S->AddExtensionType("Derived", "tns:Base");
    EXPECT_EQ(Derived->BaseType(), Base);
    Derived->AddElementComposition(ctSequence)->AddElement("y", "xsd:int");
    S->AddElement("root", Derived);
    try {
        S->AddExtensionType("Lost", "tns:Nothing");
        FAIL();
    }
    catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Data type \"tns:Nothing\" not found in schema");
    }
    // Base, Derived and Lost: the new type was already in the schema when its base could not be
    // found, and the exception does not take it back out. The reloaded copy counts three as well.
    EXPECT_EQ(S->ComplexTypeDefCount(), 3);

    TxmlElementDefList Elements;
    // Inherited elements come first, so x of Base precedes y of Derived, the order in which an
    // instance must hold them.
    Derived->GetElementList(Elements);
    ASSERT_EQ(Elements.Count(), 2);
    EXPECT_EQ(Elements.getItem(0)->Name(), "x");
    EXPECT_EQ(Elements.getItem(1)->Name(), "y");

    const std::string Text = SaveToString(*Doc);
    auto Copy = Load(Text);
    // The copy is saved with the first document's format options, since the comparison is
    // character by character and other indentation would make equal schemas differ.
    EXPECT_EQ(SaveToString(*Copy, Doc->FormatOptions()), Text);
    EXPECT_EQ(Copy->Schema()->ComplexTypeDefCount(), 3);
    EXPECT_EQ(Copy->Schema()->getElement(0)->DataTypeName(), "tns:Derived");
    EXPECT_EQ(Copy->Schema()->TargetNamespace(), "urn:t");
}

TEST(XmlSchemaCompositorsDeep, NestedCompositorsAreListedToTheBottom)
{
    // Sixty sequences are nested, with the single element at the innermost level, so a listing
    // that stops part of the way down would return nothing.
    std::string Body = "<xs:complexType name='T'>";
    for (int I = 0; I < 60; ++I)
        Body += "<xs:sequence>";
    Body += "<xs:element name='deep'/>";
    for (int I = 0; I < 60; ++I)
        Body += "</xs:sequence>";
    Body += "</xs:complexType>";
    auto Doc = Load(Wrap(Body));
    TxmlElementDefList Elements;
    static_cast<TXMLComplexTypeDef*>(Doc->Schema()->FindLocalDataType("T"))->GetElementList(Elements);
    ASSERT_EQ(Elements.Count(), 1);
    EXPECT_EQ(Elements.getItem(0)->Name(), "deep");
}

TEST(XmlSchemaCycles, ATypeExtendingItselfEndsItsLists)
{
    // A and B extend each other, and the group and the attribute group refer to themselves.
    // Listing must notice a definition it is already inside, or it would not end.
    auto Doc = Load(Wrap("<xs:complexType name='A'><xs:complexContent><xs:extension base='B'><xs:sequence>"
                         "<xs:element name='a'/></xs:sequence><xs:attribute name='ia'/></xs:extension>"
                         "</xs:complexContent></xs:complexType>"
                         "<xs:complexType name='B'><xs:complexContent><xs:extension base='A'><xs:sequence>"
                         "<xs:element name='b'/></xs:sequence><xs:attribute name='ib'/></xs:extension>"
                         "</xs:complexContent></xs:complexType>"
                         "<xs:group name='G'><xs:sequence><xs:group ref='G'/><xs:element name='g'/></xs:sequence></xs:group>"
                         "<xs:attributeGroup name='AG'><xs:attributeGroup ref='AG'/><xs:attribute name='ag'/></xs:attributeGroup>"));
    auto* A = static_cast<TXMLComplexTypeDef*>(Doc->Schema()->FindLocalDataType("A"));
    TxmlElementDefList Elements;
    A->GetElementList(Elements);
    // Listing A visits its base B first. B's base is A again, which is not entered a second time,
    // so B adds b and then A adds its own a. The attributes ia and ib are gathered the same way
    // and make two.
    ASSERT_EQ(Elements.Count(), 2);
    EXPECT_EQ(Elements.getItem(0)->Name(), "b");
    EXPECT_EQ(Elements.getItem(1)->Name(), "a");
    TxmlAttributeDefList Attributes;
    A->GetAttributeList(Attributes);
    EXPECT_EQ(Attributes.Count(), 2);

    TxmlElementDefList GroupElements;
    Doc->Schema()->getElementGroup(0)->GetElementList(GroupElements);
    EXPECT_EQ(GroupElements.Count(), 1);
    TxmlAttributeDefList GroupAttributes;
    Doc->Schema()->getAttributeGroup(0)->GetAttributeList(GroupAttributes);
    EXPECT_EQ(GroupAttributes.Count(), 1);
}

namespace {

// An element definition that hears of changes under its appinfo.
class TListeningElement : public TXMLElementDef, public ISchemaNotificationSink
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXMLElementDef::TXMLElementDef;
    // These overrides serve both bases, so a reference taken through the sink interface and one
    // taken through the element share one count. The qualified call is needed, as a plain one
    // would call itself.
    int _AddRef() override { return TXMLElementDef::_AddRef(); }
    int _Release() override { return TXMLElementDef::_Release(); }
    void SchemaNotification(TComponent*, TOperation Operation) override { Heard.push_back(Operation); }
    std::vector<TOperation> Heard;
};
constinit const TClassInfo TListeningElement::ClassInfo =
    MakeClassInfo<TListeningElement>("TListeningElement", &TXMLElementDef::ClassInfo);

} // namespace

TEST(XmlSchemaAnnotations, AppInfoChangesReachTheAnnotatedItem)
{
    TxmlPtr<TxmlSchemaDocument> Doc(TxmlSchemaDocument::CreateSchema(nullptr, "urn:t"));
    // Built from its class info and inserted by hand, because the tree must hold the listening
    // subclass and not an ordinary element definition.
    TxmlPtr<TxmlItem> Made(TxmlItem::CreateOfClass(&TListeningElement::ClassInfo, nullptr, "xsd:element"));
    auto* E = static_cast<TListeningElement*>(Made.get());
    Doc->Schema()->InsertComponent(Made.release());
    TXMLAppInfo* Info = E->AddApplicationInfo("tool");
    // Passing Info as the parent inserts the note under the appinfo, and Free removes it. Both
    // changes have to travel up to the annotated element.
    TxmlItem* Child = new TxmlItem(Info, "note");
    Child->Free();
    // A lower bound, since further notices may arrive between the two. What is fixed is that an
    // insertion is heard first and a removal last.
    ASSERT_GE(E->Heard.size(), 2u);
    EXPECT_EQ(E->Heard.front(), opInsert);
    EXPECT_EQ(E->Heard.back(), opRemove);
}

// Schemas edited through the model and saved: every type reference names a
// prefix the file declares, and a derived type keeps one sequence however
// often one is asked for; xmllint compiles each and validates an instance.
TEST(XmlSchemaSave, SavedSchemasXmllintReads)
{
    // The cases differ in how the target namespace is bound: to a prefix, as the default, not at
    // all, or with the schema namespace as the default. Local elements are unqualified unless a
    // schema says otherwise, so x and y stand in no namespace, and the second instance has to
    // reset its default with xmlns=''.
    const struct
    {
        std::string_view Name, Text, Instance;
    } Cases[] = {
        {"prefix-before-target",
         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns:p='urn:a' targetNamespace='urn:a'/>",
         "<p:r xmlns:p='urn:a'><x>a</x><y>1</y><y>2</y></p:r>"},
        {"target-as-default",
         "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' xmlns='urn:b' targetNamespace='urn:b'/>",
         "<r xmlns='urn:b'><x xmlns=''>a</x><y xmlns=''>1</y><y xmlns=''>2</y></r>"},
        {"no-target", "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'/>", "<r><x>a</x><y>1</y><y>2</y></r>"},
        {"schema-default-namespace", "<schema xmlns='http://www.w3.org/2001/XMLSchema' targetNamespace='urn:c'/>",
         "<c:r xmlns:c='urn:c'><x>a</x><y>1</y><y>2</y></c:r>"},
    };
    const TTempFolder Temp;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Doc = Load(C.Text);
        TXMLSchemaDef* S = Doc->Schema();
        ASSERT_NE(S, nullptr);
        const std::string Xs = S->FindNameSpaceID(XmlSchemaNS2001, true);
        // An empty prefix means the schema namespace is the default one, and a name with a leading
        // colon would not be valid.
        const std::string String = Xs.empty() ? "string" : Xs + ":string";
        TXMLComplexTypeDef* Base = S->AddComplexType("Base");
        Base->AddElementComposition(ctSequence)->AddElement("x", String);
        TXMLComplexTypeDef* Derived = S->AddComplexType("Derived");
        Derived->SetDerivationMethod(dmExtension);
        Derived->SetBaseType(Base);
        // Together with the call below, three requests are made. An extension may hold just one
        // such group, so a second sequence would make xmllint refuse the schema.
        for (int I = 0; I < 2; ++I)
            Derived->AddElementComposition(ctSequence);
        TXMLElementDef* Y = Derived->AddElementComposition(ctSequence)->AddElement("y", "");
        Y->SetDataType(Doc->FindDataType(std::string(XmlSchemaNS2001), "int"));
        // The instances contain y twice, so with the default maximum of 1 they would not validate.
        Y->SetMaxOccurs(2);
        S->AddElement("r", Derived);
        const std::string Saved = SaveToString(*Doc);
        EXPECT_EQ(Saved.find("ukn"), std::string::npos) << Saved;
        const std::string SchemaFile = Temp.Write(std::string(C.Name) + ".xsd", Saved);
        const std::string InstanceFile = Temp.Write(std::string(C.Name) + ".xml", C.Instance);
        EXPECT_TRUE(XmllintVerdicts(SchemaFile, {InstanceFile}).at(0)) << Saved;
        // Read back, the references find their types.
        auto Copy = Load(Saved);
        TXMLElementDef* R = Copy->Schema()->FindLocalElement("r");
        ASSERT_NE(R, nullptr);
        ASSERT_NE(R->DataType(), nullptr);
        EXPECT_EQ(R->DataType()->BaseType(), Copy->Schema()->FindLocalDataType("Base"));
    }
}
