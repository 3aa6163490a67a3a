/*
 * Exercises the element tree: how an item keeps its attributes, texts and child elements, finds
 * them, copies them, sorts them and stores binary data. An item holds one list of owned nodes in
 * document order beside typed lists for attributes, texts and elements, and many tests change the
 * tree and then compare both views. Children attach themselves to the parent passed to their
 * constructor, so the tests create them with a bare new and hold just the top item in a TxmlPtr.
 * Lookups are repeated after renames and removals, because a name index has to follow such
 * changes.
 */
#include "xmlitem.h"

#include "xmldocument.h"
#include "encode.h"
#include "uzlib.h"

#include "streams.h"
#include "sysutils.h"

#include "sortorders.h"
#include "zlibbomb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The owned nodes as one line: elements by name, text nodes as #text,
// attributes as @name.
std::string NodeOrder(const TxmlItem& Item)
{
    // Built from the node list alone. Set against ChildNames, which reads the typed element list,
    // it shows whether a change reached both.
    std::string Result;
    for (int I = 0; I < Item.NodeCount(); ++I) {
        IxNode* Node = Item.getxNodeItem(I);
        if (!Result.empty())
            Result += ' ';
        switch (Node->GetNodeType()) {
        case xnAttribute: Result += "@" + Node->GetQName(); break;
        case xnElement: Result += Node->GetQName(); break;
        // Comments and CDATA end up here as well, so "#c" may be a comment; tests that care about
        // the kind compare ClassType.
        default: Result += "#" + Node->GetAsString(); break;
        }
    }
    return Result;
}

std::string ChildNames(const TxmlItem& Item)
{
    std::string Result;
    for (int I = 0; I < Item.Count(); ++I)
        Result += (I ? " " : "") + Item.Items(I)->QName();
    return Result;
}

TEST(XmlItem, OwnedNodeOrderAndTypedListsStayInStep)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "root"));
    Root->AddAttribute("id", "1");
    Root->AddText("a");
    auto* B = new TxmlItem(Root.get(), "b");
    Root->AddComment("c");
    auto* D = new TxmlItem(Root.get(), "d");
    Root->AddText("e");
    EXPECT_EQ(NodeOrder(*Root), "@id #a b #c d #e");
    EXPECT_EQ(ChildNames(*Root), "b d");
    // Comments count as text items, so "a", "c" and "e" make three.
    EXPECT_EQ(Root->TextItemCount(), 3);
    EXPECT_EQ(Root->AttributesCount(), 1);
    // GetNodeIndex counts in the node list, ItemIndex among the elements only. In "@id #a b #c d
    // #e" the element d is node 4 but element 1.
    EXPECT_EQ(D->GetNodeIndex(), 4);
    EXPECT_EQ(Root->TextItems(2)->GetNodeIndex(), 5);
    EXPECT_EQ(D->ItemIndex(), 1);
    EXPECT_EQ(B->NextSibling(), D);
    EXPECT_EQ(D->NextSibling(), nullptr);

    // Freeing a child takes it out of both lists of its parent, and the elements behind it move
    // up: d goes from index 1 to 0.
    B->Free();
    EXPECT_EQ(NodeOrder(*Root), "@id #a #c d #e");
    EXPECT_EQ(D->ItemIndex(), 0);

    auto* F = new TxmlItem(Root.get(), "f");
    // The target is an index among elements. Place 0 puts the node at the very front, ahead of the
    // attribute too, rather than just before d.
    Root->MoveItem(0, F);
    EXPECT_EQ(ChildNames(*Root), "f d");
    EXPECT_EQ(NodeOrder(*Root), "f @id #a #c d #e");

    Root->SetText("t");  // replaces every text node, comments included
    EXPECT_EQ(NodeOrder(*Root), "f @id d #t");
    Root->ClearAttributes();
    Root->ClearItems();
    EXPECT_EQ(NodeOrder(*Root), "#t");
    // With the elements cleared even index 0 is out of range, and Items throws instead of
    // returning null.
    EXPECT_THROW(Root->Items(0), EListError);
}

TEST(XmlItem, ChangeParentMovesTheSubtreeAndBothListsFollow)
{
    TxmlPtr<TxmlItem> A(new TxmlItem(nullptr, "a"));
    TxmlPtr<TxmlItem> B(new TxmlItem(nullptr, "b"));
    auto* X = new TxmlItem(A.get(), "x");
    new TxmlItem(X, "inner");
    new TxmlItem(A.get(), "y");
    // The move must take x out of both lists of its old parent and enter it in the new one. The
    // node itself moves, so X stays valid and keeps its child.
    X->ChangeParent(B.get());
    EXPECT_EQ(ChildNames(*A), "y");
    EXPECT_EQ(NodeOrder(*A), "y");
    EXPECT_EQ(ChildNames(*B), "x");
    EXPECT_EQ(X->Count(), 1);
}

TEST(XmlItem, LookupsIgnoreAsciiCaseAndFindTheFirstInDocumentOrder)
{
    // A narrow element is searched directly, a wide one through its index:
    // both must answer alike.
    for (int Width : {3, 200}) {
        SCOPED_TRACE(Width);
        TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "Root"));
        for (int I = 0; I < Width; ++I) {
            new TxmlItem(Root.get(), "n" + std::to_string(I));
            Root->AddAttribute("a" + std::to_string(I), std::to_string(I));
        }
        auto* First = new TxmlItem(Root.get(), "p:Dup");
        First->AddAttribute("dup", "1");
        auto* Second = new TxmlItem(Root.get(), "DUP");
        EXPECT_EQ(Root->FindSelfItem("N2"), Root->Items(2));
        EXPECT_EQ(Root->FindSelfItem("root"), Root.get());
        // Without the second argument the whole qualified name has to match, so "dup" skips
        // "p:Dup". With true the prefixes are ignored on both sides, and "q:dup" finds the earlier
        // element.
        EXPECT_EQ(Root->FindSelfItem("dup"), Second);
        EXPECT_EQ(Root->FindSelfItem("q:dup", true), First);
        EXPECT_EQ(Root->FindSelfItem("nothing"), nullptr);
        EXPECT_EQ(Root->getAttByName("A1")->Value(), "1");
        EXPECT_EQ(Root->GetAttribute("missing", "def"), "def");

        // Renames and removals keep the answers right.
        Second->SetQName("x");
        // The lookups above ran before these changes, so an index built for them has to be kept up
        // to date or dropped.
        EXPECT_EQ(Root->FindSelfItem("dup"), nullptr);
        EXPECT_EQ(Root->FindSelfItem("X"), Second);
        // The renamed element stands before First, so it becomes the answer although it got the
        // name later. Once it is freed, First has to be found again.
        Root->Items(0)->SetQName("P:DUP");
        EXPECT_EQ(Root->FindSelfItem("p:dup"), Root->Items(0));
        Root->Items(0)->Free();
        EXPECT_EQ(Root->FindSelfItem("p:dup"), First);
        // n0 is gone, which makes the old n1 item 0. The new namesake at the end must not hide it.
        auto* Late = new TxmlItem(Root.get(), "n1");
        EXPECT_EQ(Root->FindSelfItem("n1"), Root->Items(0));
        EXPECT_NE(Root->FindSelfItem("n1"), Late);
        Root->AddAttribute("a1", "changed");
        // Adding an attribute whose name is already there, in whatever case, replaces its value,
        // so the count stays at Width.
        EXPECT_EQ(Root->AttributesCount(), Width);
        EXPECT_EQ(Root->AttributeValue("A1"), "changed");
        Root->DeleteAttribute("a1");
        EXPECT_FALSE(Root->HasAttribute("a1"));
        auto* Y1 = new TxmlItem(Root.get(), "y");
        auto* Y2 = new TxmlItem(Root.get(), "y");
        auto* W = new TxmlItem(Root.get(), "w");
        EXPECT_EQ(Root->FindSelfItem("w"), W);
        // W had the name first, but Y2 precedes it in the document. An index that keeps the first
        // element entered for a name would wrongly answer W here.
        Y2->SetQName("W");  // now the first of its new name
        EXPECT_EQ(Root->FindSelfItem("w"), Y2);
        EXPECT_EQ(Root->FindSelfItem("y"), Y1);
        // Second is now called "x", which leaves "p:Dup" as the one candidate, and that matches
        // only with the prefix ignored.
        EXPECT_EQ(Root->FindItem("DUP"), nullptr);
        EXPECT_EQ(Root->FindItem("dup", true), First);
    }
}

TEST(XmlItem, DeepSearchesGoInPreOrder)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "A"));
    auto* B = new TxmlItem(Root.get(), "b");
    auto* A1 = new TxmlItem(B, "a");
    auto* A2 = new TxmlItem(Root.get(), "a");
    A2->AddAttribute("id", "7");
    std::vector<TxmlItem*> List;
    // The starting item counts as a match itself, and A1 comes before A2 although it lies deeper,
    // as the subtree of b is visited before the next sibling.
    EXPECT_EQ(Root->PopulateItems("a", List, true), 3);
    EXPECT_EQ(List, (std::vector<TxmlItem*>{Root.get(), A1, A2}));
    List.clear();
    EXPECT_EQ(Root->PopulateItems("a", List, false), 1);
    EXPECT_EQ(Root->FindItemByID("ID", "7"), A2);
    // An absent attribute reads as empty, so a search for the empty value stops at the root, which
    // has no id.
    EXPECT_EQ(Root->FindItemByID("id", ""), Root.get());
    EXPECT_EQ(Root->FindItem("a"), Root.get());
    EXPECT_EQ(B->FindItem("A"), A1);

    // The first call creates the missing child and the second finds it again and changes its text.
    // The count thus ends at three: b, A2 and x.
    Root->SetItemsText("x", "1");
    ASSERT_NE(Root->FindSelfItem("x"), nullptr);
    EXPECT_EQ(Root->FindSelfItem("x")->ItemParent(), Root.get());
    Root->SetItemsText("x", "2");
    EXPECT_EQ(Root->ItemsText("X"), "2");
    EXPECT_EQ(Root->Count(), 3);
}

class TScanStop : public TObject
{
public:
    // Returning false ends the scan. The name is recorded first, so the item that stops the scan
    // is in Seen too.
    bool Visit(TObject*, TxmlItem* Item)
    {
        Seen.push_back(Item->QName());
        return Item->QName() != "stop";
    }
    std::vector<std::string> Seen;
};

TEST(XmlItem, ScanStopsAtTheFirstFalse)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "stop"));
    new TxmlItem(Root.get(), "child");
    TScanStop S;
    // The starting item is visited before its children, so "child" is never reached. Scan passes
    // the false on to its caller, and an event without a handler gives false as well.
    EXPECT_FALSE(Root->Scan(TxmlScanEvent(&S, &TScanStop::Visit)));
    EXPECT_EQ(S.Seen, (std::vector<std::string>{"stop"}));
    EXPECT_FALSE(Root->Scan(TxmlScanEvent()));
}

TEST(XmlItem, TrimTextHonoursXmlSpacePreserve)
{
    const struct {
        // The value is compared with its case: only "preserve" keeps the white space. For the
        // empty string SetAttribute leaves no attribute behind, so the first row is an element
        // without xml:space.
        std::string_view Space;
        std::string Trimmed;
    } Cases[] = {
        {"", "x"},
        {"preserve", " x\t"},
        {"Preserve", "x"},
        {"default", "x"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Space);
        TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
        Item->SetText(" x\t");
        Item->SetAttribute("xml:space", C.Space);
        EXPECT_EQ(Item->TrimText(), C.Trimmed);
        EXPECT_EQ(Item->GetNodeValue(), C.Trimmed);
    }
}

TEST(XmlItem, TextEmptyAndVoidElements)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "BR"));
    Item->SetText(" -/;");
    // Text made up of nothing but spaces and some punctuation counts as empty; the underscore in
    // the next sample is enough to make it count as text.
    EXPECT_TRUE(Item->TextEmpty());
    Item->SetText("-_-");
    EXPECT_FALSE(Item->TextEmpty());
    // An empty text leaves no node at all, not a node with an empty string.
    Item->SetText("");
    EXPECT_EQ(Item->TextItemCount(), 0);
    EXPECT_TRUE(Item->IsHtmlVoidElement());
    Item->SetQName("Img");
    EXPECT_TRUE(Item->IsHtmlVoidElement());
    // The name is compared without regard to case but with its prefix, so a prefixed br is no void
    // element.
    Item->SetQName("html:br");
    EXPECT_FALSE(Item->IsHtmlVoidElement());
}

TEST(XmlItem, AttributeForms)
{
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "e"));
    Item->AddAttribute("b", true);
    Item->AddAttribute("i", -12);
    // The value needs more than 32 bits, so it shows that the variant is written without being
    // cut.
    Item->AddAttribute("v", Variant(static_cast<long long>(123456789012)));
    Item->AddAttribute("empty", "");
    EXPECT_EQ(Item->sAttributes(), "b=\"true\" i=\"-12\" v=\"123456789012\" empty=\"\"");
    // SetAttribute with an empty value removes the attribute, whereas AddAttribute above stored
    // one. That leaves b, v and empty for the count below.
    Item->SetAttribute("i", "");
    EXPECT_FALSE(Item->HasAttribute("i"));
    Item->DeleteAttribute(17);  // out of range: nothing
    EXPECT_EQ(Item->AttributesCount(), 3);
}

TEST(XmlItem, AssignCopiesEveryTextAndElementInOrder)
{
    TxmlPtr<TxmlItem> Source(new TxmlItem(nullptr, "src"));
    Source->AddText("  word ");
    Source->AddComment("note");
    auto* Child = new TxmlJsonStruct(Source.get(), "child");
    Child->AddRawText("<r/>");
    Source->AddCData("!");
    Source->AddAttribute("k", "v");

    TxmlPtr<TxmlItem> Copy(new TxmlItem(nullptr, "old"));
    Copy->AddAttribute("gone", "1");
    Copy->AddText("gone");
    new TxmlItem(Copy.get(), "gone");
    // Set beforehand so that the clean state checked at the end must come from Assign.
    Copy->SetDirty(true);
    Copy->Assign(Source.get(), true);
    EXPECT_EQ(Copy->QName(), "src");
    // Attributes come first in the copy although the source got its own last. Texts and elements
    // keep their order among each other, and the old content of the target is gone.
    EXPECT_EQ(NodeOrder(*Copy), "@k #  word  #note child #!");
    const TClass Classes[] = {&TxmlText::ClassInfo, &TxmlComment::ClassInfo, &TxmlCData::ClassInfo};
    ASSERT_EQ(Copy->TextItemCount(), 3);
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Copy->TextItems(I)->ClassType(), Classes[I]);
    // Text joins the text and the CDATA node but leaves the comment out.
    EXPECT_EQ(Copy->Text(), "  word !");
    EXPECT_EQ(Copy->sAttributes(), "k=\"v\"");
    ASSERT_EQ(Copy->Count(), 1);
    EXPECT_EQ(Copy->Items(0)->ClassType(), &TxmlJsonStruct::ClassInfo);
    EXPECT_EQ(Copy->Items(0)->TextItems(0)->ClassType(), &TxmlRawText::ClassInfo);
    EXPECT_EQ(Copy->SaveToString(), Source->SaveToString());
    EXPECT_FALSE(Copy->Dirty());  // ItemLoaded ran

    // Without children: the text trimmed, the elements kept.
    TxmlPtr<TxmlItem> Shallow(new TxmlItem(nullptr, "s"));
    new TxmlItem(Shallow.get(), "kept");
    Shallow->Assign(Source.get(), false);
    EXPECT_EQ(ChildNames(*Shallow), "kept");
    // The texts arrive as one node: "  word " and "!" are joined, the ends trimmed, the inner
    // space kept. The attribute lands behind the child that was already there.
    EXPECT_EQ(NodeOrder(*Shallow), "kept #word ! @k");
}

// The events an element's handlers get, as "event/action" pairs.
class TEventLog : public TObject
{
public:
    void OnEvent(TObject*, int iEvent, int iAction, TObject*)
    {
        Text += (Text.empty() ? "" : " ") + std::to_string(iEvent) + "/" + std::to_string(iAction);
    }
    // The handler is bound to this object, so the log must live at least as long as the item that
    // holds the handler.
    TxmlEventHandler Handler() { return TxmlEventHandler(this, &TEventLog::OnEvent); }
    std::string Text;
};

// CopyAttributes gives what a new attribute assigned from each source
// attribute gives: names and values as stored, namespace declarations
// known, look-ups through the name index, the same notices to handlers.
TEST(XmlItem, CopyAttributesMatchesAssigningEachAttribute)
{
    TxmlPtr<TxmlItem> Source(new TxmlItem(nullptr, "src"));
    Source->AddAttribute("xmlns:p", "urn:p");
    Source->AddAttribute("a", "1");
    Source->AddAttribute("empty", "");
    Source->AddAttribute("long", std::string(100, 'x'));
    for (int I = 0; I < 20; ++I)  // wide enough for the name index
        Source->AddAttribute("n" + std::to_string(I), std::to_string(I));
    // Handlers may be notified differently within an update, so both states are compared.
    for (const bool Updating : {false, true}) {
        SCOPED_TRACE(Updating ? "updating" : "not updating");
        TEventLog PlainLog, BulkLog;  // outlive the items, which notify them as they go
        TxmlPtr<TxmlItem> Plain(new TxmlItem(nullptr, "e")), Bulk(new TxmlItem(nullptr, "e"));
        Plain->GetNotifyList()->Add(PlainLog.Handler());
        Bulk->GetNotifyList()->Add(BulkLog.Handler());
        // No attribute has this name; the lookup is made for its side effect on the index.
        Bulk->getAttByName("built");  // the index exists before the copy
        Plain->getAttByName("built");
        if (Updating) {
            Plain->NotifyBeginUpdate();
            Bulk->NotifyBeginUpdate();
        }
        for (TxmlBase* Node : Source->AttributeList())
            (new TxmlAttribute(Plain.get()))->Assign(static_cast<TxmlAttribute*>(Node));
        Bulk->CopyAttributes(*Source);
        Bulk->CopyAttributes(*Bulk);  // itself: nothing
        EXPECT_EQ(Bulk->sAttributes(), Plain->sAttributes());
        EXPECT_EQ(Bulk->sAttributes(), Source->sAttributes());
        EXPECT_EQ(NodeOrder(*Bulk), NodeOrder(*Plain));
        EXPECT_TRUE(Bulk->DeclaresNameSpaces());
        EXPECT_TRUE(Bulk->Attributes(0)->isNameSpace());
        EXPECT_FALSE(Bulk->Attributes(1)->isNameSpace());
        EXPECT_EQ(Bulk->Attributes(1)->Element(), Bulk.get());
        EXPECT_EQ(Bulk->getAttByName("a")->Value(), "1");
        EXPECT_EQ(Bulk->getAttByName("n17")->Value(), "17");
        EXPECT_EQ(Bulk->FindNameSpaceURI("p", false), "urn:p");
        // The logs are compared as whole strings, so number, kind and order of the notices must
        // agree, not just the final state.
        EXPECT_EQ(BulkLog.Text, PlainLog.Text);
        EXPECT_EQ(Bulk->Dirty(), Plain->Dirty());
        // The copy may not end an update that its caller began, nor leave one open.
        EXPECT_EQ(Bulk->isUpdating(), Updating);
    }
}

// Orders children by their text as a number.
class TSortedItem : public TxmlItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TxmlItem::TxmlItem;
    // The parent being sorted calls this for two of its children; the sign of the difference gives
    // their order. stoi throws on text without a number, so each child needs its number before a
    // sort.
    int CompareItems(TxmlItem* A, TxmlItem* B) override { return std::stoi(A->Text()) - std::stoi(B->Text()); }
};
// A derived class needs its own class info, linked to that of its base. constinit has the compiler
// reject an initialisation at run time, so the info is ready before other static objects use it.
constinit const TClassInfo TSortedItem::ClassInfo = MakeClassInfo<TSortedItem>("TSortedItem", &TxmlItem::ClassInfo);

std::string Texts(const TxmlItem& Item)
{
    std::string Result;
    for (int I = 0; I < Item.Count(); ++I)
        Result += (I ? " " : "") + Item.Items(I)->Text();
    return Result;
}

TEST(XmlItem, SortChildrenMovesTheOwnedNodesToo)
{
    const std::vector<int> Values = {5, 3, 9, 1, 7, 3, 8, 2, 6, 4, 0};
    TxmlPtr<TSortedItem> Root(new TSortedItem(nullptr, "root"));
    for (int V : Values) {
        // A comment goes before each element, so comments take the even node places and elements
        // the odd ones.
        Root->AddComment("c" + std::to_string(V));
        (new TxmlItem(Root.get(), "i"))->SetText(std::to_string(V));
    }
    Root->SortChildren();
    EXPECT_EQ(Texts(*Root), "0 1 2 3 3 4 5 6 7 8 9");
    // Elements still sit in the comments' gaps, in sorted order.
    for (int I = 0; I < Root->NodeCount(); ++I) {
        SCOPED_TRACE(I);
        EXPECT_EQ(Root->getxNodeItem(I)->GetNodeType(), I % 2 ? xnElement : xnComment);
    }
    // Element 4 sits at node 2 * 4 + 1 = 9, which proves that the node list was reordered along
    // with the typed list.
    EXPECT_EQ(Root->Items(4)->GetNodeIndex(), 9);

    (new TxmlItem(Root.get(), "i"))->SetText("4");
    // Only the last child is moved, the others being sorted already. It lands right beside the
    // equal 4 with no comment in between, unlike SortChildren, which fills the existing element
    // places.
    Root->SortLastChild();
    EXPECT_EQ(Texts(*Root), "0 1 2 3 3 4 4 5 6 7 8 9");
    EXPECT_EQ(Root->Items(5)->GetNodeIndex() + 1, Root->Items(6)->GetNodeIndex());
}

TEST(XmlItem, SortChildrenPutsEqualItemsInThePinnedPlaces)
{
    for (const TSortOrderCase& C : SortOrderCases) {
        SCOPED_TRACE(C.Name);
        TxmlPtr<TSortedItem> Root(new TSortedItem(nullptr, "root"));
        const std::vector<int> Keys = C.KeyValues();
        // The name carries the input position, as in "i3". Read back after the sort without its
        // first letter, it tells which of several equal keys went where.
        for (std::size_t I = 0; I < Keys.size(); ++I)
            (new TxmlItem(Root.get(), "i" + std::to_string(I)))->SetText(std::to_string(Keys[I]));
        Root->SortChildren();
        std::vector<int> Places;
        for (int I = 0; I < Root->Count(); ++I)
            Places.push_back(std::stoi(Root->Items(I)->QName().substr(1)));
        EXPECT_EQ(JoinPlaces(Places), C.Order);
    }
}

TEST(XmlItem, BinaryContentAsBase64)
{
    std::string Bytes;
    // 7 and 256 have no common factor, so 300 steps, wrapped to a byte, produce each byte value at
    // least once.
    for (int I = 0; I < 300; ++I)
        Bytes += static_cast<char>(I * 7);
    for (bool Compress : {false, true}) {
        SCOPED_TRACE(Compress);
        TMemoryStream In;
        // BinaryEncode has to start from the beginning of the stream by itself, wherever the
        // position stands.
        In.Write(Bytes.data(), Bytes.size());  // left at its end
        TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "bin"));
        Item->BinaryEncode(In, Compress);
        EXPECT_EQ(Item->Text().find_first_of("\r\n"), std::string::npos);
        if (!Compress) {
            // The first bytes 0, 7 and 14 make the base64 group "AAcO". The compressed form starts
            // differently and is checked by the round trip alone.
            EXPECT_EQ(Item->Text().substr(0, 4), "AAcO");
        }
        TMemoryStream Out;
        // No flag is passed: the decoder must tell from the data whether it was compressed.
        Item->BinaryDecode(Out);
        EXPECT_EQ(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())), Bytes);
    }
}

// A bomb among the item's base64 text is refused at the decompression bound,
// the stream it was to be written to left as it was.
TEST(XmlItem, BinaryContentPastTheDecompressionBoundIsRefused)
{
    struct TBound
    {
        TBound() { SetInflateBound(std::int64_t(8) << 20); }
        // The bound is shared by the whole program, so it is reset on leaving the test, even by an
        // exception, or later tests would run with 8 MiB.
        ~TBound() { SetInflateBound(0); }
    } Bound;
    // The marker in front of the zlib data is what makes BinaryDecode decompress it.
    const std::string Marker(reinterpret_cast<const char*>(CompressedStreamMarker.data()), 4);
    TxmlPtr<TxmlItem> Item(new TxmlItem(nullptr, "bin"));
    Item->SetText(Base64EncodeString(Marker + ZlibZeroBomb(64)));
    TMemoryStream Out;
    Out.WriteBuffer("kept", 4);
    try {
        Item->BinaryDecode(Out);
        ADD_FAILURE() << "no exception";
    } catch (const EZDecompressionError& E) {
        EXPECT_EQ(E.Message(), "Les donn\u00E9es d\u00E9compress\u00E9es d\u00E9passent 8 Mo");
    }
    // The refusal must come before anything is written to the target, or the partial output must
    // be undone.
    EXPECT_EQ(std::string(Out.Memory(), static_cast<std::size_t>(Out.Size())), "kept");
}

TEST(XmlItem, JsonValueAndGetAsString)
{
    TxmlPtr<TxmlItem> Root(new TxmlItem(nullptr, "r"));
    Root->SetText(" 12 ");
    auto* C = new TxmlItem(Root.get(), "c");
    C->SetText("a\"b");
    EXPECT_EQ(C->JsonValue(), "\"a\\\"b\"");
    // The item's own text comes trimmed, followed by that of its child with no separator and no
    // JSON escaping.
    EXPECT_EQ(Root->GetAsString(), "12a\"b");
}

} // namespace
