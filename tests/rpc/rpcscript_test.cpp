#include "rpcstruct.h"

#include "uq7tools.h"

#include "variants.h"

#include "rpctestutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The variant a script holds for a node.
Variant Script(TRpcBase* Node) { return NodeToVariant(Node); }

bool IsObject(const Variant& V) { return (V.VarType() & varTypeMask) == varIscrExecute; }

Variant Call(const Variant& V, std::string_view Name, int Arg)
{
    const Variant Args[] = {Variant(Arg)};
    return VarCallMethod(V, Name, Args);
}

} // namespace

TEST(RpcScript, ArrayCountAndValues)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"([10,"b",{"c":1}])");
    Variant A = Script(Doc.Params()->GetValue(0));
    EXPECT_EQ(VarGetProperty(A, "count").AsInteger(), 3);
    EXPECT_EQ(VarGetProperty(A, "Count").VarType(), varInteger);
    EXPECT_EQ(Call(A, "values", 0).AsInteger(), 10);
    EXPECT_EQ(Call(A, "VALUES", 1).AsString(), "b");
    const Variant Third = Call(A, "values", 2);
    ASSERT_TRUE(IsObject(Third));
    EXPECT_EQ(VarGetProperty(Third, "c").AsInteger(), 1);
    EXPECT_TRUE(Call(A, "values", 3).IsNull());
    EXPECT_TRUE(VarGetProperty(A, "other").IsNull());
}

TEST(RpcScript, IndexedReadPadsWithDelegates)
{
    TRpcResult Doc;
    TRpcStruct* Root = Doc.ContentStruct();
    const Variant Third = Call(Script(Root), "list", 2);
    ASSERT_TRUE(IsObject(Third));
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[null,null,null]})");
    auto* List = static_cast<TRpcArray*>(Root->FindValue("list"));
    ASSERT_EQ(List->ValueCount(), 3);
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(static_cast<TRpcDelegate*>(List->GetValue(I))->DelegateName(), "2");
    EXPECT_EQ(Third.VarType(), Script(List->GetValue(2)).VarType());

    VarSetProperty(Third, "name", Variant("x"));
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[null,null,{"name":"x"}]})");

    const Variant Args[] = {Variant("abc")};
    EXPECT_THROW((void)VarCallMethod(Script(Root), "other", Args), Exception);
    EXPECT_FALSE(Root->HasValue("other"));
}

TEST(RpcScript, ReadOnlyDocumentCreatesNothing)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"({"a":1})");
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
    Root->AddString("first", "f");
    const Variant S = Script(Root);
    VarSetProperty(S, "a", Variant(5));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":5})");
    VarSetProperty(S, "a", Variant(6));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":6})");
    VarSetProperty(S, "A", Variant("x"));
    EXPECT_EQ(Root->SaveAsString(), R"({"first":"f","a":"x"})");
    EXPECT_EQ(Root->GetNames(1), "a");

    Root->AddArray("arr")->AddInt(1);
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
    VarSetProperty(V, "", Variant(1));
    EXPECT_EQ(Array.SaveAsString(), "[1]");
    VarSetProperty(V, "", Variant("two"));
    EXPECT_EQ(Array.SaveAsString(), R"([[1,"two"]])");
    VarSetProperty(V, "", Variant(3));
    EXPECT_EQ(Array.SaveAsString(), R"([[1,"two",3]])");

    TRpcDelegate* Named = Array.AddDelegate("n");
    VarSetProperty(Script(Named), "k", Variant(2));
    EXPECT_EQ(Named->SaveAsString(), R"({"k":2})");

    TRpcDelegate* Empty = Array.AddDelegate("e");
    EXPECT_EQ(VarGetProperty(Script(Empty), "").AsString(), "");
    EXPECT_TRUE(Empty->ContentIsElement());

    TRpcDelegate* Listed = Array.AddDelegate("l");
    EXPECT_TRUE(IsObject(Call(Script(Listed), "items", 1)));
    EXPECT_EQ(Listed->SaveAsString(), R"({"items":[null,null]})");
}

TEST(RpcScript, ChainOfMissingMembersIsBuilt)
{
    TRpcResult Doc;
    Doc.scrSetElement("top", Variant(1));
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
    const Variant Made = TRpcArray::scrGetArrayItem(&Array, "", Args);
    EXPECT_TRUE(IsObject(Made));
    EXPECT_EQ(Array.SaveAsString(), "[1,[]]");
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
    Scalar.scrSetPropertyCS(nullptr, "x", Variant(1));
    EXPECT_TRUE(Scalar.scrGetPropertyCS(nullptr, "x").IsNull());
    EXPECT_TRUE(Scalar.scrExecMethodCS(nullptr, "x", One).IsNull());
}
