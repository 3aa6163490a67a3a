/*
 * Drives RPC documents the way a script does, through variants that hold nodes. Reading a missing
 * member hands out a delegate, a placeholder that saves as null and becomes a value, struct or
 * array by its first use, so the tests compare the JSON of the tree after each kind of access. The
 * later tests are about lifetime: a node taken out of the tree stays alive while a variant holds
 * it or a node inside it, and goes with the last such variant. ScriptKeptCount and the Freed
 * counter of a test class make this visible.
 */
#include "rpcstruct.h"

#include "custvariants.h"
#include "uq7tools.h"

#include "variants.h"

#include "rpctestutil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The variant a script holds for a node.
Variant Script(TRpcBase* Node) { return NodeToVariant(Node); }

// Masked, so flag bits outside the plain type do not count.
bool IsObject(const Variant& V) { return (V.VarType() & varTypeMask) == varIscrExecute; }

// Calls Name with one integer argument. An empty Name addresses the node itself, which is how
// doc.list(0)(1) is written here.
Variant Call(const Variant& V, std::string_view Name, int Arg)
{
    const Variant Args[] = {Variant(Arg)};
    return VarCallMethod(V, Name, Args);
}

// A struct class written for the test: counts the structs of it that went.
class TCountedStruct : public TRpcStruct
{
public:
    static const TRpcNodeClass RpcClass;
    // Shared by all instances and tests, so a test that counts must reset it first.
    static inline int Freed = 0;
    // Makes a node report this class rather than TRpcStruct.
    TRpcBaseClass RpcClassType() const override { return &RpcClass; }
    using TRpcStruct::TRpcStruct;
    ~TCountedStruct() override { ++Freed; }
};
TRpcBase* MakeCountedStruct(TRpcBase* Owner) { return new TCountedStruct(Owner); }
// Names the class, its parent and the function that makes an instance, which lets AddStruct build
// one from the descriptor alone. constinit has it ready before any dynamic initialization runs.
constinit const TRpcNodeClass TCountedStruct::RpcClass = {"TCountedStruct", &TRpcStruct::RpcClass, &MakeCountedStruct};

} // namespace

TEST(RpcScript, ArrayCountAndValues)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"([10,"b",{"c":1}])");
    // A bare array at the top of the text becomes the first parameter of the document.
    Variant A = Script(Doc.Params()->GetValue(0));
    EXPECT_EQ(VarGetProperty(A, "count").AsInteger(), 3);
    EXPECT_EQ(VarGetProperty(A, "Count").VarType(), varInteger);
    EXPECT_EQ(Call(A, "values", 0).AsInteger(), 10);
    EXPECT_EQ(Call(A, "VALUES", 1).AsString(), "b");
    const Variant Third = Call(A, "values", 2);
    ASSERT_TRUE(IsObject(Third));
    EXPECT_EQ(VarGetProperty(Third, "c").AsInteger(), 1);
    // The index is one past the last of three items; values then gives Null and does not extend
    // the array.
    EXPECT_TRUE(Call(A, "values", 3).IsNull());
    EXPECT_TRUE(VarGetProperty(A, "other").IsNull());
}

TEST(RpcScript, IndexedReadPadsWithDelegates)
{
    TRpcResult Doc;
    TRpcStruct* Root = Doc.ContentStruct();
    // list does not exist yet, so asking for index 2 creates an array and pads it with delegates
    // up to that index, three items in all.
    const Variant Third = Call(Script(Root), "list", 2);
    ASSERT_TRUE(IsObject(Third));
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[null,null,null]})");
    auto* List = static_cast<TRpcArray*>(Root->FindValue("list"));
    ASSERT_EQ(List->ValueCount(), 3);
    // All three delegates carry the index that was asked for, 2, and not their own position.
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(static_cast<TRpcDelegate*>(List->GetValue(I))->DelegateName(), "2");
    EXPECT_EQ(Third.VarType(), Script(List->GetValue(2)).VarType());

    // Writing a member turns the third delegate into a struct; its neighbours stay unused and
    // still save as null.
    VarSetProperty(Third, "name", Variant("x"));
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[null,null,{"name":"x"}]})");

    const Variant Args[] = {Variant("abc")};
    // A text that is no index must throw before anything is created, hence the check that other is
    // still missing.
    EXPECT_THROW((void)VarCallMethod(Script(Root), "other", Args), Exception);
    EXPECT_FALSE(Root->HasValue("other"));
}

TEST(RpcScript, ReadOnlyDocumentCreatesNothing)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"({"a":1})");
    // Set after loading. From here on, reads that would otherwise create members give Null and
    // leave the tree as it was.
    Doc.SetReadOnly(true);
    TRpcStruct* Root = Doc.ContentStruct();
    EXPECT_TRUE(Call(Script(Root), "list", 2).IsNull());
    EXPECT_TRUE(VarGetProperty(Script(Root), "missing").IsNull());
    EXPECT_EQ(Root->SaveAsString(), R"({"a":1})");
}

TEST(RpcScript, AssignmentsToStructMembers)
{
    TRpcResult Doc;
    TRpcStruct* Root = Doc.ContentStruct();
    // A member ahead of a shows that replacing a value keeps its position.
    Root->AddString("first", "f");
    const Variant S = Script(Root);
    VarSetProperty(S, "a", Variant(5));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":5})");
    VarSetProperty(S, "a", Variant(6));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":6})");
    // The name is matched without regard to case, so the value of a changes, even from number to
    // text, and the old spelling stays.
    VarSetProperty(S, "A", Variant("x"));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":"x"})");
    EXPECT_EQ(Root->GetNames(1), "a");

    Root->AddArray("arr")->AddInt(1);
    // Assigning a plain value to a member that is a filled array changes nothing.
    VarSetProperty(S, "arr", Variant(9));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":"x","arr":[1]})");

    Root->AddStruct("made");  // structs made in code empty as null: replaced by a value
    VarSetProperty(S, "made", Variant(true));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":"x","arr":[1],"made":true})");
}

TEST(RpcScript, DelegateBecomesWhatItsUseAsks)
{
    TRpcArray Array(nullptr);
    TRpcDelegate* D = Array.AddDelegate("d");
    const Variant V = Script(D);
    // An empty property name stands for the value of the node itself.
    VarSetProperty(V, "", Variant(1));
    EXPECT_EQ(Array.SaveAsString(), "[1]");
    // A second value does not overwrite the first: the delegate turns into an array of both, and
    // the third write appends to it.
    VarSetProperty(V, "", Variant("two"));
    EXPECT_EQ(Array.SaveAsString(), R"([[1,"two"]])");
    VarSetProperty(V, "", Variant(3));
    EXPECT_EQ(Array.SaveAsString(), R"([[1,"two",3]])");

    TRpcDelegate* Named = Array.AddDelegate("n");
    // Writing a named member makes the delegate a struct, and Named still points to the delegate
    // that contains it.
    VarSetProperty(Script(Named), "k", Variant(2));
    EXPECT_EQ(Named->SaveAsString(), R"({"k":2})");

    TRpcDelegate* Empty = Array.AddDelegate("e");
    // Reading the plain value settles the delegate too: it becomes an element holding an empty
    // string.
    EXPECT_EQ(VarGetProperty(Script(Empty), "").AsString(), "");
    EXPECT_TRUE(Empty->ContentIsElement());

    TRpcDelegate* Listed = Array.AddDelegate("l");
    // Calling a member by index makes the delegate a struct with an array in it; index 1 needs two
    // items.
    EXPECT_TRUE(IsObject(Call(Script(Listed), "items", 1)));
    EXPECT_EQ(Listed->SaveAsString(), R"({"items":[null,null]})");
}

TEST(RpcScript, ChainOfMissingMembersIsBuilt)
{
    TRpcResult Doc;
    Doc.scrSetElement("top", Variant(1));
    // Neither a nor b exists. Each read returns a delegate that the next access can work on, and
    // the write to c turns the whole chain into nested structs.
    const Variant A = Doc.scrGetElement("a");
    ASSERT_TRUE(IsObject(A));
    const Variant B = VarGetProperty(A, "b");
    ASSERT_TRUE(IsObject(B));
    VarSetProperty(B, "c", Variant("deep"));
    const Variant Zero[] = {Variant(0)};
    const Variant Item = Doc.scrGetElementItem("list", Zero);
    EXPECT_EQ(Doc.ContentStruct()->SaveAsString(), R"({"top":1,"a":{"b":{"c":"deep"}},"list":[null]})");
    EXPECT_TRUE(IsObject(Item));
}

TEST(RpcScript, ArrayItemOnePastTheEndIsANewArray)
{
    TRpcArray Array(nullptr);
    Array.AddInt(1);
    const Variant Args[] = {Variant(1)};
    // Index 1 equals the current count, so a new empty array is appended and returned, where the
    // call through a struct member would leave a delegate.
    const Variant Made = TRpcArray::scrGetArrayItem(&Array, "", Args);
    EXPECT_TRUE(IsObject(Made));
    EXPECT_EQ(Array.SaveAsString(), "[1,[]]");
    // With two items present, index 3 first pads position 2 with a null and then puts the new
    // array at 3.
    const Variant Further[] = {Variant(3)};
    (void)TRpcArray::scrGetArrayItem(&Array, "", Further);
    EXPECT_EQ(Array.SaveAsString(), "[1,[],null,[]]");
    EXPECT_TRUE(TRpcArray::scrGetElement(&Array, "x").IsNull());
}

TEST(RpcScript, CaseSensitiveFormsGiveTheSameResults)
{
    TRpcResult Plain, Cs;
    for (TRpcResult* Doc : {&Plain, &Cs}) {
        Doc->LoadFromString(R"({"n":[1,2,3]})");
    }
    TRpcStruct* P = Plain.ContentStruct();
    TRpcStruct* C = Cs.ContentStruct();
    // Index 4 on the three items of n extends the array to five, which gives the two nulls in the
    // expected text.
    const Variant One[] = {Variant(4)};
    P->scrSetProperty(nullptr, "x", Variant(7));
    C->scrSetPropertyCS(nullptr, "x", Variant(7));
    EXPECT_EQ(P->scrGetProperty(nullptr, "x").AsInteger(), C->scrGetPropertyCS(nullptr, "x").AsInteger());
    (void)P->scrExecMethod(nullptr, "n", One);
    (void)C->scrExecMethodCS(nullptr, "n", One);
    EXPECT_EQ(P->SaveAsString(), C->SaveAsString());
    EXPECT_EQ(P->SaveAsString(), R"({"n":[1,2,3,null,null],"x":7})");
    auto* Arr = static_cast<TRpcArray*>(P->FindValue("n"));
    EXPECT_EQ(Arr->scrGetPropertyCS(nullptr, "count").AsInteger(), 5);
    TRpcInt Scalar(nullptr);
    // A scalar node has no members: the write is ignored, and the read and the call give Null.
    Scalar.scrSetPropertyCS(nullptr, "x", Variant(1));
    EXPECT_TRUE(Scalar.scrGetPropertyCS(nullptr, "x").IsNull());
    EXPECT_TRUE(Scalar.scrExecMethodCS(nullptr, "x", One).IsNull());
}

// Sequences a script runs: a node it was given stays usable after a later
// write through the tree takes that node (or one holding it) out of the
// tree, and writing to it changes nothing in the tree.
TEST(RpcScript, HeldNodesOutliveTheWritesThatReplaceThem)
{
    using TStep = std::function<Variant(const Variant& Root)>;
    // Held fetches a node, Write then changes the tree so that this node drops out of it, and Json
    // is the tree afterwards. In the second row y is q inside p: writing 't' over p removes p and
    // q together, though the script still has q. The list rows do the same to a delegate, by using
    // it first as a struct and then as something else, or the other way round.
    const struct
    {
        const char* Name;
        TStep Held;
        std::function<void(const Variant& Root)> Write;
        const char* Json;
    } Cases[] = {
        {"x = doc.a; doc.a = 5", [](const Variant& D) { return VarGetProperty(D, "a"); },
         [](const Variant& D) { VarSetProperty(D, "a", Variant(5)); }, R"({"a":5})"},
        {"y = doc.p.q; doc.p = 't'", [](const Variant& D) { return VarGetProperty(VarGetProperty(D, "p"), "q"); },
         [](const Variant& D) { VarSetProperty(D, "p", Variant("t")); }, R"({"p":"t"})"},
        {"y = doc.list(0).name; doc.list(0)(0)",
         [](const Variant& D) { return VarGetProperty(Call(D, "list", 0), "name"); },
         [](const Variant& D) { (void)Call(Call(D, "list", 0), "", 0); }, R"({"list":[[null]]})"},
        {"y = doc.list(0).name; doc.list(0) = 7",
         [](const Variant& D) { return VarGetProperty(Call(D, "list", 0), "name"); },
         [](const Variant& D) { VarSetProperty(Call(D, "list", 0), "", Variant(7)); }, R"({"list":[7]})"},
        {"y = doc.list(0).name; v = doc.list(0)",
         [](const Variant& D) { return VarGetProperty(Call(D, "list", 0), "name"); },
         [](const Variant& D) { (void)VarGetProperty(Call(D, "list", 0), ""); }, R"({"list":[""]})"},
        {"y = doc.list(0)(1); doc.list(0).k = 1", [](const Variant& D) { return Call(Call(D, "list", 0), "", 1); },
         [](const Variant& D) { VarSetProperty(Call(D, "list", 0), "k", Variant(1)); }, R"({"list":[{"k":1}]})"},
        {"y = doc.list(0)(0); doc.list(0).k(0)", [](const Variant& D) { return Call(Call(D, "list", 0), "", 0); },
         [](const Variant& D) { (void)Call(Call(D, "list", 0), "k", 0); }, R"({"list":[{"k":[null]}]})"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TRpcResult Doc;
        const Variant Root = Script(Doc.ContentStruct());
        const Variant Held = C.Held(Root);
        ASSERT_TRUE(IsObject(Held));
        C.Write(Root);
        EXPECT_EQ(Doc.SaveAsJson(true), C.Json);
        // The detached node must still take a write, read it back and hand out new delegates, and
        // none of this may show in the document.
        VarSetProperty(Held, "b", Variant(1));
        EXPECT_EQ(VarGetProperty(Held, "b").AsInteger(), 1);
        EXPECT_EQ(VarGetProperty(Held, "c").VarType(), varIscrExecute);
        EXPECT_EQ(Doc.SaveAsJson(true), C.Json);
        // A delegate held and written again: what was held before stays too.
        if (std::string_view(C.Name).find("list") == std::string_view::npos)
            continue;
        // The rows without list stop before this point, because their member is by now a plain
        // value, 5 or 't', and no longer a node to hold. For the others Held reshapes the item
        // once more and the same write replaces it again.
        const Variant Again = C.Held(Root);
        C.Write(Root);
        VarSetProperty(Again, "b", Variant(2));
        VarSetProperty(Held, "b", Variant(3));
        EXPECT_EQ(VarGetProperty(Held, "b").AsInteger(), 3);
        EXPECT_EQ(Doc.SaveAsJson(true), C.Json);
    }
}

// Nodes no script was given go at once, as before.
TEST(RpcScript, ReplacedNodesNoScriptHoldsGoAtOnce)
{
    TCountedStruct::Freed = 0;
    TRpcResult Doc;
    TRpcStruct* Root = Doc.ContentStruct();
    Root->AddStruct("a", &TCountedStruct::RpcClass)->AddInt("n", 1);
    // The script is given Root but not the struct below it, so the write frees that struct at
    // once.
    VarSetProperty(Script(Root), "a", Variant(5));
    EXPECT_EQ(Root->SaveAsString(), R"({"a":5})");
    EXPECT_EQ(TCountedStruct::Freed, 1);

    TRpcArray Array(nullptr);
    TRpcDelegate* Item = Array.AddDelegate("0");
    Item->ContentStruct()->AddStruct("s", &TCountedStruct::RpcClass);
    // The struct s sits inside the content of the delegate, so replacing that content with 1 frees
    // s with it.
    VarSetProperty(Script(Item), "", Variant(1));
    EXPECT_EQ(Array.SaveAsString(), "[1]");
    EXPECT_EQ(TCountedStruct::Freed, 2);

    // One given to a script is kept until the script lets it go, while its
    // container stays.
    {
        TRpcStruct Holder(nullptr);
        // The count covers all documents, so the test compares it with its value beforehand and
        // not with zero.
        const std::size_t Kept = TRpcBase::ScriptKeptCount();
        Variant Held = Script(Holder.AddStruct("h", &TCountedStruct::RpcClass));
        VarSetProperty(Script(&Holder), "h", Variant(1));
        EXPECT_EQ(TCountedStruct::Freed, 2);
        EXPECT_EQ(TRpcBase::ScriptKeptCount(), Kept + 1);
        VarSetProperty(Held, "x", Variant(2));
        // From here the one node passes from variant to variant: Held is cleared while Copy has
        // it, and ByRef takes it before Copy is given up. Freed must stay at 2 as long as one of
        // them is left.
        Variant Copy = Held;
        Held.Clear();
        EXPECT_EQ(TCountedStruct::Freed, 2);
        EXPECT_EQ(VarGetProperty(Copy, "x").AsInteger(), 2);
        Variant ByRef;
        VarCopyByRef(ByRef, Copy);
        // Copying a variant onto itself must not let go of the node before taking it again.
        VarCopyByRef(ByRef, ByRef);
        {
            // The move empties Copy, and Gone lets go at the end of this block, which leaves ByRef
            // as the last holder.
            const Variant Gone = std::move(Copy);
        }
        EXPECT_EQ(TCountedStruct::Freed, 2);
        EXPECT_EQ(VarGetProperty(ByRef, "x").AsInteger(), 2);
        // Overwriting the last holder frees the node, so Freed goes to 3 and the kept count
        // returns to its start.
        VarCopyByRef(ByRef, Variant(0));
        EXPECT_EQ(TCountedStruct::Freed, 3);
        EXPECT_EQ(TRpcBase::ScriptKeptCount(), Kept);
        EXPECT_EQ(Holder.SaveAsString(), R"({"h":1})");
    }
    // Still 3 after Holder is destroyed: the node had left that container and is not freed a
    // second time.
    EXPECT_EQ(TCountedStruct::Freed, 3);
}

// A script that keeps replacing what it holds keeps one node at a time,
// however long it runs: "y = doc.list(0).name; doc.list(0) = i".
TEST(RpcScript, ALoopReplacingWhatItHoldsKeepsOneNodeAtATime)
{
    TRpcResult Doc;
    const Variant Root = Script(Doc.ContentStruct());
    const std::size_t Kept = TRpcBase::ScriptKeptCount();
    Variant Y;
    for (int I = 0; I < 20000; ++I) {
        // Reading name makes item 0 a struct again, so the write below replaces it; on an item
        // that is already a plain value it would append. Assigning Y also drops the node kept from
        // the turn before, which holds the count at one.
        Y = VarGetProperty(Call(Root, "list", 0), "name");
        VarSetProperty(Call(Root, "list", 0), "", Variant(I));
        // ASSERT ends the test at the first wrong turn and so avoids thousands of repeated
        // messages.
        ASSERT_EQ(TRpcBase::ScriptKeptCount(), Kept + 1) << "turn " << I;
    }
    EXPECT_EQ(Doc.SaveAsJson(true), R"({"list":[19999]})");
    // The node of the last turn has left the tree but still works until Y is cleared.
    VarSetProperty(Y, "still", Variant("readable"));
    EXPECT_EQ(VarGetProperty(Y, "still").AsString(), "readable");
    Y.Clear();
    EXPECT_EQ(TRpcBase::ScriptKeptCount(), Kept);
}

// Every way a node leaves its tree keeps it for the script holding it (or a
// node inside it), and frees it with the script's last variant.
TEST(RpcScript, NodesTakenOutOfTheTreeStayForTheScriptHoldingThem)
{
    using TStep = std::function<void(TRpcResult& Doc)>;
    const struct
    {
        const char* Name;
        const char* Json;
        TStep Remove;
        // The document text after the removal; an empty string means that it is not compared, as
        // for Clear.
        const char* After;
    } Cases[] = {
        {"RemoveValue", R"({"a":{"h":{}}})", [](TRpcResult& D) { D.ContentStruct()->RemoveValue("a"); }, "{}"},
        {"RemoveByIndex", R"({"a":[{"h":{}},2]})",
         [](TRpcResult& D) { static_cast<TRpcArray*>(D.ContentStruct()->FindValue("a"))->RemoveByIndex(0); },
         R"({"a":[2]})"},
        {"DeleteLastItem", R"({"a":[1,{"h":{}}]})",
         [](TRpcResult& D) { static_cast<TRpcArray*>(D.ContentStruct()->FindValue("a"))->DeleteLastItem(); },
         R"({"a":[1]})"},
        {"RemoveAll", R"({"a":[{"h":{}}]})",
         [](TRpcResult& D) { static_cast<TRpcArray*>(D.ContentStruct()->FindValue("a"))->RemoveAll(); }, R"({"a":[]})"},
        {"Clear", R"({"a":{"h":{}}})", [](TRpcResult& D) { D.Clear(); }, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::size_t Kept = TRpcBase::ScriptKeptCount();
        auto Doc = std::make_unique<TRpcResult>();
        Doc->LoadFromString(C.Json);
        // The script holds h, inside the struct that goes.
        TRpcBase* Outer = Doc->ContentStruct()->FindValue("a");
        // If a is an array, Outer moves on to the struct inside it, which is item 0 or item 1
        // depending on the row. Only then is the cast to TRpcStruct below valid.
        if (auto* Array = dynamic_cast<TRpcArray*>(Outer))
            for (int I = 0; I < Array->ValueCount(); ++I)
                if (Array->GetValue(I)->IsA(&TRpcStruct::RpcClass))
                    Outer = Array->GetValue(I);
        Variant Held = Script(static_cast<TRpcStruct*>(Outer)->FindValue("h"));
        C.Remove(*Doc);
        if (*C.After) {
            EXPECT_EQ(Doc->SaveAsJson(true), C.After);
        }
        // The count rises by one even though the struct around h left the tree along with it.
        EXPECT_EQ(TRpcBase::ScriptKeptCount(), Kept + 1);
        VarSetProperty(Held, "b", Variant(1));
        EXPECT_EQ(VarGetProperty(Held, "b").AsInteger(), 1);
        // The held node must outlive the document itself, not just its place in the tree.
        Doc.reset();
        EXPECT_EQ(VarGetProperty(Held, "b").AsInteger(), 1);
        // The last variant goes, and with it everything that was kept for it, so the count is back
        // at its start for the next case.
        Held.Clear();
        EXPECT_EQ(TRpcBase::ScriptKeptCount(), Kept);
    }
}
