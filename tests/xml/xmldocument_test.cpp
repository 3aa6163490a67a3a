/*
 * Checks the XML document object and its elements: tree shape, namespace look-ups and
 * declarations, entities, doctype, copying and string value. A test builds a tree by passing each
 * new element its parent, or parses one through ParsedDocument, then compares what the objects
 * answer. A TxmlPtr holds the document or the parentless root, while elements below it are kept as
 * plain pointers that are good only as long as their tree is. Much of the namespace part turns on
 * one piece of shared state, the document's namespace element: once set, it receives the prefix
 * declarations made for the whole document.
 */
#include "xmldocument.h"

#include "xmlitem.h"
#include "xmlprs.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlDocument, KeepsItsTopLevelElementsAndAnswersTheDocument)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Second = new TxmlItem(Doc.get(), "second");
    auto* Deep = new TxmlItem(new TxmlItem(Root, "mid"), "deep");
    EXPECT_EQ(Doc->Count(), 2);
    EXPECT_EQ(Doc->DocumentElement(), Root);
    EXPECT_EQ(Second->ItemIndex(), 1);
    EXPECT_EQ(Deep->GetDocument(), Doc.get());
    EXPECT_EQ(Deep->AddAttribute("a", "1")->GetDocument(), Doc.get());
    // A top-level element has no parent element, yet its parent node is the document, so code that
    // climbs the tree must pick the right one of the two calls.
    EXPECT_EQ(Root->ItemParent(), nullptr);
    EXPECT_EQ(Root->GetParentNode(), Doc.get());
    EXPECT_EQ(Doc->GetNodeType(), xnRoot);
    EXPECT_EQ(Doc->GetNodeIndex(), -1);

    // Freeing the element must also clear the document's reference to it, otherwise
    // NameSpaceElement would return a dangling pointer.
    Doc->SetNameSpaceElement(Second);
    Second->Free();
    EXPECT_EQ(Doc->Count(), 1);
    EXPECT_EQ(Doc->NameSpaceElement(), nullptr);
}

TEST(XmlDocument, ExcludedNamespacesAreNotSaved)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    Root->AddAttribute("xmlns:x", "urn:x");
    auto* Skipped = new TxmlItem(Root, "x:a");
    auto* Kept = new TxmlItem(Root, "b");
    auto* NotSaved = new TxmlItem(Root, "c");
    // The root has three children, but the one marked here is left out of the count, which gives
    // 2.
    NotSaved->SetdoNotSave(true);
    EXPECT_TRUE(Skipped->CanSave());
    EXPECT_EQ(Root->ItemToSaveCount(), 2);

    // The excluded URI differs from the declared "urn:x" in case only and still matches. The
    // prefix x of x:a resolves to it through the root's declaration, so the count to save falls
    // from 2 to 1.
    Doc->AddExcludeNameSpace("URN:X");
    EXPECT_TRUE(Doc->ExcludeNameSpace("urn:x"));
    EXPECT_FALSE(Skipped->CanSave());
    EXPECT_TRUE(Kept->CanSave());
    EXPECT_EQ(Root->ItemToSaveCount(), 1);
    Doc->ClearExcludeNameSpaces();
    EXPECT_TRUE(Skipped->CanSave());
}

// The namespace element may be any element of the document. Once it left
// the document (freed alone or with a subtree holding it, or taken out) the
// document has none: a qualified name is declared on the element asked, and
// the document's own look-ups refuse. Nothing reads the element's memory
// after its free (the sanitizer build checks).
TEST(XmlNameSpaces, ANestedNameSpaceElementThatLeavesTheDocumentIsForgotten)
{
    // The members are initialized in the order of declaration, each using the one before it, so
    // Doc has to stay first and Ns last. After a way of leaving has run, Root, Mid and Ns may
    // point to freed elements; only Doc may still be used.
    struct TDocument
    {
        TxmlPtr<TxmlDocument> Doc{new TxmlDocument(nullptr)};
        TxmlItem* Root = new TxmlItem(Doc.get(), "root");
        TxmlItem* Mid = new TxmlItem(Root, "mid");
        TxmlItem* Ns = new TxmlItem(Mid, "ns");
    };
    // Lives outside the loop so that elements moved here outlast the document they came from.
    TxmlPtr<TxmlDocument> Elsewhere(new TxmlDocument(nullptr));
    auto* ElsewhereRoot = new TxmlItem(Elsewhere.get(), "elsewhere");
    const struct
    {
        std::string_view Way;
        // A plain function pointer takes only lambdas without captures, so the element to move to
        // is passed as an argument.
        void (*Take)(TDocument&, TxmlItem* ElsewhereRoot);
    } Ways[] = {
        {"freed", [](TDocument& D, TxmlItem*) { D.Ns->Free(); }},
        {"parent freed", [](TDocument& D, TxmlItem*) { D.Mid->Free(); }},
        {"children cleared", [](TDocument& D, TxmlItem*) { D.Root->ClearItems(); }},
        {"top-level element freed", [](TDocument& D, TxmlItem*) { D.Root->Free(); }},
        {"document cleared", [](TDocument& D, TxmlItem*) { D.Doc->Clear(); }},
        {"parent moved to another document", [](TDocument& D, TxmlItem* To) { D.Mid->ChangeParent(To); }},
        {"moved to another document", [](TDocument& D, TxmlItem* To) { D.Ns->ChangeParent(To); }},
        {"parent taken out", [](TDocument& D, TxmlItem*) {
             D.Mid->ChangeParent(nullptr);
             // Once its parent is null no document holds this subtree any more, so it has to be
             // freed by hand.
             D.Mid->Free();
         }},
        {"parent let go while referenced", [](TDocument& D, TxmlItem*) {
             // The reference keeps Ns alive past the free of its parent, so it can still be asked
             // for its document. Both checks have to run before Held goes out of scope. A failing
             // ASSERT leaves only this lambda, and the loop goes on with its own checks.
             TIntfPtr<IxNode> Held(D.Ns);
             D.Mid->Free();  // detached, not freed, while held
             ASSERT_EQ(D.Ns->GetDocument(), nullptr);
             ASSERT_EQ(D.Doc->NameSpaceElement(), nullptr);
         }},
    };
    for (const auto& W : Ways) {
        SCOPED_TRACE(W.Way);
        // Each way destroys or rearranges the tree, so each round starts from a fresh one.
        TDocument D;
        D.Doc->SetNameSpaceElement(D.Ns);
        // Without this check the nullptr expected after the step could also mean that the element
        // was never set.
        ASSERT_EQ(D.Doc->NameSpaceElement(), D.Ns);
        W.Take(D, ElsewhereRoot);
        EXPECT_EQ(D.Doc->NameSpaceElement(), nullptr);
        // Hangs directly under the document because Root itself is gone in some of the ways.
        auto* Asking = new TxmlItem(D.Doc.get(), "asking");
        EXPECT_EQ(Asking->GetQualifiedName("urn:q", "item"), "ns0:item");
        EXPECT_EQ(Asking->AttributeValue("xmlns:ns0"), "urn:q");
        // With no namespace element to share, the new element declares its own prefix. It too
        // arrives at ns0, which hides the ns0 of its parent: urn:q on Asking, urn:r on Made.
        auto* Made = new TxmlItem(Asking, "made", "urn:r", "");
        EXPECT_EQ(Made->QName(), "ns0:made");
        EXPECT_EQ(Made->AttributeValue("xmlns:ns0"), "urn:r");
        // HasNameSpace answers false when there is no namespace element, whereas the two look-ups
        // below throw.
        EXPECT_FALSE(D.Doc->HasNameSpace("urn:q"));
        EXPECT_THROW(D.Doc->FindNameSpaceID("urn:q"), Exception);
        EXPECT_THROW(D.Doc->GetQualifiedName("urn:q", "x"), Exception);
        // Drops whatever this round moved over, so the next one finds the target without children.
        ElsewhereRoot->ClearItems();
    }

    // Moved within the document, it stays the namespace element.
    TDocument D;
    D.Doc->SetNameSpaceElement(D.Ns);
    auto* Other = new TxmlItem(D.Doc.get(), "other");
    D.Mid->ChangeParent(Other);
    EXPECT_EQ(D.Doc->NameSpaceElement(), D.Ns);
    // The prefix is declared on Ns at its new place, not on the document's first element.
    EXPECT_EQ(D.Doc->GetQualifiedName("urn:q", "x"), "ns0:x");
    EXPECT_EQ(D.Ns->AttributeValue("xmlns:ns0"), "urn:q");
    // Set to another element, the first one's free no longer matters.
    D.Doc->SetNameSpaceElement(Other);
    D.Ns->Free();
    EXPECT_EQ(D.Doc->NameSpaceElement(), Other);
}

TEST(XmlNameSpaces, PrefixesResolveThroughTheAncestors)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    Root->AddAttribute("xmlns", "urn:d");
    Root->AddAttribute("targetNamespace", "urn:t");
    Root->AddAttribute("xmlns:a", "urn:x");
    // Differs from the URI above only in case and counts as the same namespace, so a look-up of
    // urn:x has two candidates, a and b.
    Root->AddAttribute("xmlns:b", "URN:X");
    auto* Child = new TxmlItem(Root.get(), "c:child");
    // Prefixes are matched without regard to case as well: the element is written c:child, the
    // declaration says C, and NameSpaceURI below still finds urn:c.
    Child->AddAttribute("xmlns:C", "urn:c");

    EXPECT_EQ(Root->FindNameSpaceID("urn:x", false), "b");  // the last match
    EXPECT_EQ(Child->FindNameSpaceURI("", true), "urn:d");
    // No xmlns:tns is declared anywhere; the prefix tns is answered from the targetNamespace
    // attribute of the root.
    EXPECT_EQ(Child->FindNameSpaceURI("tns", true), "urn:t");
    EXPECT_EQ(Child->FindTargetNameSpace(true), "urn:t");
    // With false the search stays on the element itself, so the root's default namespace is not
    // seen; with true it climbs to the ancestors.
    EXPECT_EQ(Child->FindNameSpaceURI("", false), "");
    EXPECT_EQ(Child->NameSpaceURI(), "urn:c");
    EXPECT_EQ(Child->GetExtendedName(), "urn:c/child");
    EXPECT_EQ(Root->GetExtendedName(), "urn:d/root");
    EXPECT_EQ(Child->NameSpaceURIOfQName("a:x"), "urn:x");
    EXPECT_EQ(Child->FindDefaultNameSpaceElement(true), Root.get());
    EXPECT_EQ(Child->FindDefaultNameSpaceElement(false), nullptr);
    // The URI belongs to the default namespace, whose prefix is the empty string.
    EXPECT_EQ(Child->FindNameSpaceID("urn:d", true), "");

    Child->AddAttribute("a:size", "4");
    // The match is by namespace and local name. Asking the root for the prefix of urn:x gives b,
    // yet the attribute written as a:size is found.
    EXPECT_EQ(Child->GetAttribute("urn:x", "size", "none"), "4");
    EXPECT_EQ(Child->GetAttribute("urn:y", "size", "none"), "none");
    TxmlAttribute* Typed = Child->AddAttribute("type", "a:string");
    // For an attribute the answer comes from the prefix inside its value: a in "a:string" leads to
    // urn:x, not to the targetNamespace that the element itself reports.
    EXPECT_EQ(Typed->FindTargetNameSpace(true), "urn:x");
}

TEST(XmlNameSpaces, AnAttributeBecomingADeclarationIsSeen)
{
    // Look-ups pass over elements that never declared a namespace: an
    // attribute renamed into a declaration, or one put in from outside,
    // makes its element one that declares.
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    TxmlAttribute* Plain = Root->AddAttribute("p", "urn:p");
    auto* Child = new TxmlItem(Root.get(), "p:c");
    // Asked once before the rename, so that an answer remembered from here would show up as a
    // wrong result after it.
    EXPECT_EQ(Child->NameSpaceURI(), "");
    Plain->SetAttributeName("xmlns:p");
    EXPECT_EQ(Child->NameSpaceURI(), "urn:p");
    EXPECT_EQ(Child->GetExtendedName(), "urn:p/c");

    TxmlPtr<TxmlAttribute> Loose(new TxmlAttribute(nullptr));
    // The string carries name and value together, split at the equals sign: xmlns gets the value
    // urn:d.
    Loose->SetQName("xmlns=urn:d");
    auto* Other = new TxmlItem(Root.get(), "o");
    // release() gives up the pointer's ownership, since the attribute now belongs to the element
    // it is inserted into; keeping both owners would free it twice.
    Other->InsertComponent(Loose.release());
    EXPECT_EQ((new TxmlItem(Other, "leaf"))->GetExtendedName(), "urn:d/leaf");
}

TEST(XmlNameSpaces, AllocatingPrefixes)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    // The generated numbers expected in these tests follow the number of attributes the declaring
    // element already has: with only id present the first prefix is ns1, while an element without
    // attributes starts at ns0.
    Item->AddAttribute("id", "1");
    EXPECT_EQ(Item->AllocNameSpaceID("", "urn:new", anlInThisElement), "ns1");
    EXPECT_EQ(Item->AttributeValue("xmlns:ns1"), "urn:new");
    // Asking again for the same URI returns the existing prefix and adds nothing, so the count
    // stays at 2: id and xmlns:ns1.
    EXPECT_EQ(Item->AllocNameSpaceID("", "urn:new", anlInThisElement), "ns1");
    EXPECT_EQ(Item->AttributesCount(), 2);

    // A dot asks for the default namespace: the declaration is written as plain xmlns and the
    // prefix returned is empty.
    EXPECT_EQ(Item->AllocNameSpaceID(".", "urn:def", anlInThisElement), "");
    EXPECT_EQ(Item->AttributeValue("xmlns"), "urn:def");
    EXPECT_EQ(Item->AllocNameSpaceID("my", "urn:mine", anlInThisElement), "my");

    // A generated number the element already declares is not rebound.
    TxmlPtr<TxmlItem> Taken(new TxmlItem(nullptr, "t"));
    Taken->AddAttribute("xmlns:ns1", "urn:one");
    EXPECT_EQ(Taken->AllocNameSpaceID("", "urn:two", anlInThisElement), "ns2");
    EXPECT_EQ(Taken->AttributeValue("xmlns:ns1"), "urn:one");

    // The nearest element declaring a default namespace takes it.
    TxmlPtr<TxmlItem> Outer(new TxmlItem(nullptr, "outer"));
    Outer->AddAttribute("xmlns", "urn:d");
    auto* Inner = new TxmlItem(Outer.get(), "inner");
    // The dot cannot be honoured here, because xmlns on Outer is already bound to urn:d. The URI
    // gets a generated prefix instead, ns1 as Outer has one attribute, and Inner stays untouched.
    EXPECT_EQ(Inner->AllocNameSpaceID(".", "urn:z", anlInTheDefaultElement), "ns1");
    EXPECT_EQ(Outer->AttributeValue("xmlns:ns1"), "urn:z");
    EXPECT_EQ(Inner->AttributesCount(), 0);
}

TEST(XmlNameSpaces, QualifiedNamesGoThroughTheNameSpaceElement)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    auto* Root = new TxmlItem(Doc.get(), "root");
    auto* Child = new TxmlItem(Root, "child");
    Doc->SetNameSpaceElement(Root);
    // The child asks, but the declaration lands on the namespace element, which is why Child still
    // has no attributes afterwards. Later requests for urn:q, whether through the document or a
    // new attribute, reuse ns0.
    EXPECT_EQ(Child->GetQualifiedName("urn:q", "item"), "ns0:item");
    EXPECT_EQ(Root->AttributeValue("xmlns:ns0"), "urn:q");
    EXPECT_EQ(Child->AttributesCount(), 0);
    EXPECT_EQ(Doc->GetQualifiedName("urn:q", "other"), "ns0:other");
    EXPECT_EQ(Doc->FindNameSpaceID("urn:q"), "ns0");
    EXPECT_EQ(Doc->FindNameSpaceURI("ns0"), "urn:q");
    EXPECT_TRUE(Doc->HasNameSpace("urn:q"));

    auto* Named = new TxmlItem(Child, "made", "urn:r", "");
    // The root already carries the declaration of ns0, so the new URI gets the next number, again
    // declared there.
    EXPECT_EQ(Named->QName(), "ns1:made");
    EXPECT_EQ(Named->NameSpaceURI(), "urn:r");
    TxmlAttribute* Att = Child->AddAttribute("urn:q", "flag", "on");
    EXPECT_EQ(Att->QName(), "ns0:flag");

    // Without a document the element declares the prefix itself.
    TxmlPtr<TxmlItem> Free(new TxmlItem(nullptr, "free"));
    EXPECT_EQ(Free->GetQualifiedName("urn:q", "x"), "ns0:x");
    EXPECT_EQ(Free->AttributeValue("xmlns:ns0"), "urn:q");
}

TEST(XmlNameSpaces, DocumentWithoutNameSpaceElementRaises)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    EXPECT_FALSE(Doc->HasNameSpace("urn:q"));
    // A try block instead of EXPECT_THROW, because the message is compared too. The handler would
    // also accept derived classes, so the class name is checked to be exactly Exception.
    try {
        Doc->FindNameSpaceID("urn:q");
        FAIL() << "no exception";
    }
    catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Document has no nameSpaceElement");
    }
    EXPECT_THROW(Doc->FindNameSpaceURI("a"), Exception);
    EXPECT_THROW(Doc->AllocNameSpaceID("", "urn:q"), Exception);
    EXPECT_THROW(Doc->GetQualifiedName("urn:q", "x"), Exception);
}

TEST(XmlNameSpaces, ChangingANodesNameSpace)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    Root->AddAttribute("xmlns:a", "urn:1");
    Root->AddAttribute("xmlns:b", "urn:2");
    auto* Item = new TxmlItem(Root.get(), "a:item");
    auto* Sibling = new TxmlItem(Root.get(), "a:other");

    Item->SetNameSpaceURI("urn:2");  // declared: the node takes its prefix
    EXPECT_EQ(Item->QName(), "b:item");

    // Not declared: the node gets a prefix of its own; the prefix the
    // sibling uses keeps its meaning.
    Sibling->SetNameSpaceURI("urn:3");
    EXPECT_EQ(Sibling->NameSpaceURI(), "urn:3");
    EXPECT_EQ(Root->AttributeValue("xmlns:a"), "urn:1");
    EXPECT_EQ(Root->FindNameSpaceURI("a", false), "urn:1");

    Item->SetNameSpaceID("");
    EXPECT_EQ(Item->QName(), "item");
    // Only the prefix in the name is changed: z is declared nowhere and is accepted all the same.
    Item->SetNameSpaceID("z");
    EXPECT_EQ(Item->QName(), "z:item");
}

TEST(XmlNameSpaces, SetDefaultNameSpaceKeepsTheOldOneThroughAPrefix)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    Root->AddAttribute("xmlns", "urn:old");
    // A second way to name the old namespace. The root switches to this prefix when the default
    // changes, and so keeps its own namespace urn:old.
    Root->AddAttribute("xmlns:o", "urn:old");
    Root->SetDefaultNameSpace("urn:new", true);
    EXPECT_EQ(Root->QName(), "o:root");
    EXPECT_EQ(Root->AttributeValue("xmlns"), "urn:new");
    EXPECT_EQ(Root->NameSpaceURI(), "urn:old");
}

} // namespace

namespace {

// Parses Text into a new document and hands its ownership to the caller. The parser is a temporary
// that is gone after its statement; if it throws, the TxmlPtr frees the half-filled document.
TxmlPtr<TxmlDocument> ParsedDocument(std::string_view Text)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    TxmlParser(Doc.get()).ParseString(Text);
    return Doc;
}

TEST(XmlDocumentContent, LookUpsByName)
{
    // Three elements at the top level are accepted, two of them with names that differ only in
    // case.
    auto Doc = ParsedDocument("<root id=\"r1\">hello<a><b>in</b></a></root><x/><X n=\"2\"/>");
    // The last part of a dotted path may name an attribute. A path that leads nowhere gives an
    // empty string instead of an exception.
    EXPECT_EQ(Doc->ItemsText("root.id"), "r1");
    EXPECT_EQ(Doc->ItemsText("root"), "hello");
    EXPECT_EQ(Doc->ItemsText("root.none"), "");
    EXPECT_EQ(Doc->ItemsText("nothing"), "");
    // A name without a path is also found deeper down: b sits two levels below the top.
    EXPECT_EQ(Doc->ItemsText("b"), "in");
    // The element returned is the one named by the first part, although a does have a child b.
    EXPECT_EQ(Doc->FindItem("a.b")->ItemName(), "a");
    // Only the part before the dot is used, without regard to case; there is no z below root and
    // the element is still returned.
    EXPECT_EQ(Doc->RootByName("ROOT.z"), Doc->Items(0));
    // Here the search stays at the top level, so the a inside root is not found.
    EXPECT_EQ(Doc->FindSelfItem("a"), nullptr);
    std::vector<TxmlItem*> List;
    EXPECT_EQ(Doc->PopulateItems("x", List), 2);
    EXPECT_EQ(List.at(1), Doc->Items(2));
    EXPECT_EQ(Doc->PopulateItems("none", List), 0);
}

TEST(XmlDocumentContent, IdRefsAndClear)
{
    auto Doc = ParsedDocument("<?pi a=\"1\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r/>");
    EXPECT_EQ(Doc->GetIdRef(), "id1");
    EXPECT_EQ(Doc->GetIdRef(), "id2");
    EXPECT_EQ(Doc->MediaType(), "text/html");
    Doc->AddEntity("e", "v");
    int Changes = 0;
    // The event pairs an object with one of its methods, so the handler needs an object; it counts
    // through a pointer into the local variable.
    struct TCounter : TObject
    {
        int* N;
        void Changed(TObject*) { ++*N; }
    } Counter;
    Counter.N = &Changes;
    // Attached after parsing and AddEntity, so the count covers only what follows: one
    // notification for the whole Clear, then one more for AfterLoad.
    Doc->OnChange = TNotifyEvent(&Counter, &TCounter::Changed);
    Doc->Clear();
    EXPECT_EQ(Doc->Count(), 0);
    EXPECT_EQ(Doc->PrologueCount(), 0);
    EXPECT_EQ(Doc->EntityCount(), 0);
    EXPECT_EQ(Doc->MediaType(), "");
    EXPECT_EQ(Doc->DTD(), "");
    EXPECT_EQ(Doc->Domain(), "");
    EXPECT_EQ(Changes, 1);
    Doc->AfterLoad();
    EXPECT_EQ(Changes, 2);
}

TEST(XmlDocumentContent, Entities)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    Doc->AddEntity("Co", "Acme");
    // The value itself holds a reference, which serves the single-pass case in the table below.
    Doc->AddEntity("loop", "&Co;");
    Doc->AddEntity("gone", "x");
    // Names are case-sensitive, as in XML: another name removes nothing.
    Doc->AddEntity("GONE", "");
    EXPECT_EQ(Doc->EntityCount(), 3);
    // Adding an empty value under an existing name removes that entity, so the count drops from 3
    // to 2.
    Doc->AddEntity("gone", "");
    EXPECT_EQ(Doc->EntityCount(), 2);
    Doc->AddEntity("co", "Acme Inc");
    EXPECT_EQ(Doc->EntityCount(), 3);
    EXPECT_EQ(Doc->FindEntityByName("Co"), "Acme");
    EXPECT_EQ(Doc->FindEntityByName("co"), "Acme Inc");
    EXPECT_EQ(Doc->FindEntityByName("CO"), "");
    // A declaration keeps an empty value.
    std::string Value = "?";
    EXPECT_FALSE(Doc->FindEntity("empty", Value));
    Doc->DeclareEntity("empty", "");
    EXPECT_EQ(Doc->EntityCount(), 4);
    EXPECT_TRUE(Doc->FindEntity("empty", Value));
    EXPECT_EQ(Value, "");
    Doc->AddEntity("empty", "");
    EXPECT_FALSE(Doc->FindEntity("empty", Value));

    // Replacement makes a single pass: &loop; becomes &Co; and is not expanded further. Unknown
    // names, a lone ampersand and a reference without its semicolon stay as they are.
    const struct
    {
        std::string_view Text, Replaced;
    } Cases[] = {
        {"&co; & x", "Acme Inc & x"},
        {"&CO;&Co;", "&CO;Acme"},
        {"&loop;", "&Co;"},
        {"&none;&co;", "&none;Acme Inc"},
        {"a & b &co", "a & b &co"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // ReplaceEntities changes the string in place, so each case works on its own copy.
        std::string Text(C.Text);
        Doc->ReplaceEntities(Text);
        EXPECT_EQ(Text, C.Replaced);
    }

    struct TFinder : TObject
    {
        void Find(TObject*, std::string_view Name, std::string& Value)
        {
            // Value is left alone for other names, so entities the document knows keep their own
            // values while the handler is attached.
            if (Name == "ext")
                Value = "external";
        }
    } Finder;
    Doc->OnFIndEntity = TxmlFindEntityEvent(&Finder, &TFinder::Find);
    EXPECT_EQ(Doc->FindEntityByName("ext"), "external");
    EXPECT_EQ(Doc->FindEntityByName("co"), "Acme Inc");
}

TEST(XmlDocumentContent, DtdContentErrorsAreKept)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    Doc->SetDTDContent("<!ENTITY a \"1\">");
    EXPECT_EQ(Doc->FindEntityByName("a"), "1");
    // The declaration ends where a value is required. The exception reaches the caller, and the
    // document keeps both the error text and the rejected content for later inspection.
    EXPECT_THROW(Doc->SetDTDContent("<!ENTITY b>"), EParser);
    EXPECT_EQ(Doc->ErrInfos(),
              "XML Parser Error Line:1 State:56 token:\">\" Expected:\"SYSTEM or String or String or PUBLIC\"");
    EXPECT_EQ(Doc->DTDContent(), "<!ENTITY b>");
}

} // namespace

namespace {

TEST(XmlDocumentContent, AssignCopiesElementsAndDoctype)
{
    auto Source = ParsedDocument("<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"1\"><c>t</c></r>");
    Source->SetisCompressed(true);
    TxmlPtr<TxmlDocument> Copy(new TxmlDocument(nullptr));
    // Present before the copy to show that Assign replaces the content instead of adding to it:
    // one element remains, not two.
    new TxmlItem(Copy.get(), "old");
    Copy->Assign(Source.get());
    EXPECT_TRUE(Copy->isCompressed());
    EXPECT_EQ(Copy->Domain(), "r");
    EXPECT_EQ(Copy->DTD(), "r.dtd");
    ASSERT_EQ(Copy->Count(), 1);
    EXPECT_EQ(Copy->ItemsText("r.a"), "1");
    EXPECT_EQ(Copy->ItemsText("c"), "t");
    // Without a file name the caption is a placeholder; afterwards it is the last part of the
    // path, while DocumentURL keeps the whole path.
    EXPECT_EQ(Copy->GetCaption(), "<no filename>");
    Copy->SetFileName("/tmp/x/doc.xml");
    EXPECT_EQ(Copy->GetCaption(), "doc.xml");
    EXPECT_EQ(Copy->DocumentURL(), "/tmp/x/doc.xml");
}

// Copies of parsed documents write as their sources: mixed content, and
// comments at several depths.
TEST(XmlDocumentContent, CopyWritesAsItsSource)
{
    const std::string_view Sources[] = {
        "<p>Hello <b>big</b> World<i>!</i>end</p>",
        "<r><a/><!--c--> t </r>",
        "<d><!--1--><s>a <!--2--> b<e>c<!--3-->d<f><!--4--></f></e> tail </s>x<![CDATA[<y>]]><!--5--></d>",
    };
    for (std::string_view Text : Sources) {
        SCOPED_TRACE(Text);
        auto Source = ParsedDocument(Text);
        TxmlPtr<TxmlDocument> Copy(new TxmlDocument(nullptr));
        Copy->Assign(Source.get());
        EXPECT_EQ(Copy->DocumentElement()->SaveToString(), Source->DocumentElement()->SaveToString());
        EXPECT_EQ(Copy->GetAsString(), Source->GetAsString());
    }
    auto Mixed = ParsedDocument("<p>Hello <b>big</b> World<i>!</i>end</p>");
    TxmlPtr<TxmlDocument> Copy(new TxmlDocument(nullptr));
    Copy->Assign(Mixed.get());
    // Compared with a literal, because the loop above would also pass if source and copy were
    // wrong in the same way. The blanks next to the tags are gone: "Hello " is written as "Hello"
    // and " World" as "World".
    EXPECT_EQ(Copy->DocumentElement()->SaveToString(), "<p>Hello<b>big</b>World<i>!</i>end</p>");
}

// The string value: the texts of the subtree in document order, comments
// left out; an element's own texts between two of its elements trimmed
// together, as the parser trims the texts before tags.
TEST(XmlDocumentContent, StringValueInDocumentOrder)
{
    // In the last row the CDATA text is trimmed to <c>, the empty element adds nothing and the
    // escaped text is decoded to <t>, giving <c><t>. With xml:space="preserve" the leading blank
    // survives.
    const struct { std::string_view Text, Value; } Rows[] = {
        {"<p>Hello <b>World</b>, again!</p>", "HelloWorld, again!"},
        {"<p>Hello <b>big</b> World<i>!</i>end</p>", "HellobigWorld!end"},
        {"<r><a/><!--c--> t </r>", "t"},
        {"<r> a <!--c--> b </r>", "a b"},
        {"<r>1<!--x--><s>2<!--y--><t><!--z-->3</t>4</s>5<!--w--></r>", "12345"},
        {"<r>x <!--c--><e>y</e> <!--d-->z</r>", "xyz"},
        {"<r xml:space=\"preserve\"> a <!--c--><e> y </e> <!--d-->z</r>", " a y z"},
        {"<r><![CDATA[ <c> ]]><e/>&lt;t&gt;</r>", "<c><t>"},
    };
    for (const auto& R : Rows) {
        SCOPED_TRACE(R.Text);
        auto Doc = ParsedDocument(R.Text);
        EXPECT_EQ(Doc->DocumentElement()->GetAsString(), R.Value);
        // With a single top-level element the document's string value equals that element's.
        EXPECT_EQ(Doc->GetAsString(), R.Value);
    }
}

TEST(XmlFragment, HoldsOneDecodedText)
{
    TxmlPtr<TxmlFragment> Fragment(new TxmlFragment(nullptr));
    new TxmlItem(Fragment.get(), "e");
    Fragment->SetText("a&amp;b");
    EXPECT_EQ(Fragment->Text(), "a&b");
    // Count covers elements only, while GetNodeCount includes the text: 1 against 2, with the text
    // at index 1 after the element.
    EXPECT_EQ(Fragment->Count(), 1);
    EXPECT_EQ(Fragment->GetNodeCount(), 2);
    EXPECT_EQ(Fragment->getxNodeItem(1)->GetNodeType(), xnText);
    // An empty text removes the text node instead of leaving an empty one, so the node count
    // returns to 1.
    Fragment->SetText("");
    EXPECT_EQ(Fragment->GetNodeCount(), 1);
    EXPECT_EQ(Fragment->Text(), "");
}

} // namespace
