/*
 * Exercises the TRpc value tree from both ends: texts are parsed into a document or struct, trees
 * are built node by node in code, and what they write as JSON or XML is held against literal
 * texts, against nlohmann-json and against Python's json. Small helpers carry a text through a new
 * document and give back its compact JSON or its error, so most cases are rows of a table run
 * through one loop. The comparisons with Python join many texts with a NUL after each, put them in
 * a temporary folder, and read back verdict lines that a script prints. Two pieces of state
 * outlive a test: the global format settings, which the first test replaces and puts back, and the
 * counter of freed test nodes, which its one reader sets to zero first.
 */
#include "rpcstruct.h"
#include "xmlrpcprs.h"

#include "iso8601.h"

#include "xmldocstore.h"
#include "xmlnode.h"

#include "datetime.h"
#include "encoding.h"
#include "fmtsettings.h"
#include "format.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

#include "jsongen.h"
#include "rpctestutil.h"

#include "peer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

namespace {

// The check is non-fatal, so a caller goes on to its next case. accept() reports a syntax error as
// false instead of throwing, and the text is printed because a bare "false" would not tell which
// input failed.
void ExpectJson(const std::string& Text)
{
    EXPECT_TRUE(nlohmann::json::accept(Text)) << "not JSON: " << Text;
}

// The compact JSON of a text read into a new document.
std::string Canon(std::string_view Text)
{
    // The document is local to the call, so no params, options or error of an earlier text can
    // show in this result. That matters because a load into a document already in use appends to
    // its params.
    TRpcResult Doc;
    // A text the parser refuses leaves here as a TRpcException. Canon lets it pass: ErrorOf and
    // ReadOrError turn it into a string, and elsewhere it fails the test.
    Doc.LoadFromString(Text);
    // With true the value is written without the version and result envelope: a document read from
    // "[1]" gives "[1]", not { "version" : "1.1","result" : [1]}. A fault is written with its
    // envelope either way.
    return Doc.SaveAsJson(true);
}

// Runs Canon for its exception and drops the JSON. Just TRpcException is caught, so an exception
// of another class still fails the test rather than being compared as a message.
std::string ErrorOf(std::string_view Text)
{
    try {
        Canon(Text);
    } catch (const TRpcException& E) {
        return E.Message();
    }
    // A marker the tables can compare with like a message; the nesting test uses it to tell a text
    // that was read from one that was refused.
    return "no error";
}

// Writes a single node without its holder, so the value returned by an Add call can be checked
// while it sits in an array with others. WriteJsonValue fills the string it is given, which
// therefore starts empty.
std::string Json(TRpcBase& N)
{
    std::string Out;
    N.WriteJsonValue(Out);
    return Out;
}

// A node class written for the test: writing its value fails.
class TFailingNode : public TRpcString
{
public:
    // The class record holds a name, the record of the parent class and a factory function.
    // AddItem is given its address and needs nothing else to make a node of this class.
    static const TRpcNodeClass RpcClass;
    // Without this override the node would report the record of TRpcString and pass for a plain
    // string wherever a class is asked for by its record.
    TRpcBaseClass RpcClassType() const override { return &RpcClass; }
    using TRpcString::TRpcString;
    // The exception is thrown before anything is appended. The test that adds this node expects
    // "null" as its value and the members after it written as usual.
    void WriteJsonValue(std::string&) override { throw Exception("cannot write"); }
};
// Stands before the record because the record stores its address. The new node is handed over as a
// bare pointer, with the owner passed to its constructor.
TRpcBase* MakeFailing(TRpcBase* Owner) { return new TFailingNode(Owner); }
// constinit makes the compiler reject this record if it needed code at start-up. It holds just
// addresses and a literal, so it is complete before any constructor of another translation unit
// could look at it.
constinit const TRpcNodeClass TFailingNode::RpcClass = {"TFailingNode", &TRpcString::RpcClass, &MakeFailing};

// A node class written for the test: counts the nodes of it that went.
class TCountedNode : public TRpcString
{
public:
    static const TRpcNodeClass RpcClass;
    // Shared by the whole program and not reset by itself, so a test that reads it has to set it
    // to zero first.
    static inline int Freed = 0;
    TRpcBaseClass RpcClassType() const override { return &RpcClass; }
    using TRpcString::TRpcString;
    // Shows that the destructor really ran. Memory given back in one piece without calling it
    // would leave the counter where it was.
    ~TCountedNode() override { ++Freed; }
};
TRpcBase* MakeCounted(TRpcBase* Owner) { return new TCountedNode(Owner); }
constinit const TRpcNodeClass TCountedNode::RpcClass = {"TCountedNode", &TRpcString::RpcClass, &MakeCounted};

} // namespace

// -------------------------------------------------------------- scalars
TEST(RpcValues, ScalarJsonAndText)
{
    // A copy, not a reference: FormatSettings() gives access to the global object that the next
    // line overwrites. The checks up to the restore are non-fatal ones, since a fatal one would
    // return with the French settings still in force.
    TFormatSettings Saved = FormatSettings();
    FormatSettings() = FrenchFormatSettings();
    TRpcArray A(nullptr);
    // A whole double keeps ".0", so that it reads back as a double; "2" would come back as an
    // integer node. Under French settings these two lines also show that the decimal point does
    // not follow the locale.
    EXPECT_EQ(Json(*A.AddDouble(2)), "2.0");
    EXPECT_EQ(Json(*A.AddDouble(2.5)), "2.5");
    FormatSettings() = Saved;
    TRpcBoolean* B = A.AddBoolean(true);
    // The text of a boolean node is not its JSON: AsString gives "O" where the JSON is true.
    // GetValuesAsString on a struct gives "true" for the same kind of node, as MemberConversions
    // checks.
    EXPECT_EQ(B->AsString(), "O");
    EXPECT_EQ(Json(*B), "true");
    // The text of a JSON string node goes into the output as it stands, without quotes or escapes.
    // An empty one would leave a hole between two commas, so it is written as null.
    EXPECT_EQ(Json(*A.AddJsonString("")), "null");
    EXPECT_EQ(Json(*A.AddJsonString("{\"a\":1}")), "{\"a\":1}");
    // Once C++ has read the literal, the value holds a quote, a backslash, a tab and a newline; in
    // the output each of them takes its two-character JSON escape.
    EXPECT_EQ(Json(*A.AddString("q\" b\\ t\t n\n")), "\"q\\\" b\\\\ t\\t n\\n\"");
    EXPECT_EQ(Json(*A.AddInt(-12)), "-12");
    EXPECT_EQ(Json(*A.AddDouble(std::numeric_limits<double>::infinity())), "null");  // JSON has no infinity
    EXPECT_EQ(Json(*A.AddDouble(std::numeric_limits<double>::quiet_NaN())), "null");
    TDateTime When = EncodeDate(2024, 3, 5) + EncodeTime(6, 7, 8, 9);
    std::string Date = Json(*A.AddDateTime(When));
    EXPECT_EQ(Date, "\"" + DateTimeToISO8601(When, true) + "\"");
    // The date 2024-03-05T06:07:08.009Z takes 24 characters and the quotes add two. The 9
    // milliseconds are padded to three digits, which the next line checks; unpadded they would
    // read as nine tenths of a second.
    EXPECT_EQ(Date.size(), 26u);
    EXPECT_TRUE(Date.ends_with(".009Z\""));
    // Writes the array with the nodes added above side by side, among them the infinite double and
    // the empty JSON string, so a value that is fine alone but breaks a list would show here.
    ExpectJson(Json(A));
}

TEST(RpcValues, ModifiedStateWalk)
{
    TRpcStruct Root(nullptr);
    TRpcStruct* Inner = Root.AddStruct("s");
    TRpcInt* I = Inner->AddInt("i", 5);
    // Saving the root reaches the nodes under it: the integer two levels down takes 5 as its saved
    // value. Without this the states below would be measured from the moment of adding.
    Root.SaveValue();
    EXPECT_EQ(Root.Modified(), rpcoNone);
    // A change in a leaf marks its holders up to the root, so asking the root is enough to learn
    // that something below it changed.
    I->SetValue(7);
    EXPECT_EQ(I->Modified(), rpcoModified);
    EXPECT_EQ(Inner->Modified(), rpcoModified);
    EXPECT_EQ(Root.Modified(), rpcoModified);
    // Going back to the saved 5 clears the mark of the integer alone. The struct above keeps its
    // mark, as it is not worked out again from its members; just a save clears it.
    I->SetValue(5);
    EXPECT_EQ(I->Modified(), rpcoNone);
    EXPECT_EQ(Inner->Modified(), rpcoModified);

    TRpcStruct Fresh(nullptr);
    Fresh.SaveValue();
    // Given an owner through the constructor, but not added as a member. Such a node starts as
    // inserted, flagging it as modified does not lower it to a mere change, and the owner's state
    // stays as it was.
    TRpcInt Loose(&Fresh);
    EXPECT_EQ(Loose.Modified(), rpcoInserted);
    Loose.FlagModified();
    EXPECT_EQ(Loose.Modified(), rpcoInserted);
    EXPECT_EQ(Fresh.Modified(), rpcoNone);
}

// The saved value of a scalar is the reference of its modified state:
// changed, changed back, saved, copied by Assign, and forgotten with the node.
TEST(RpcValues, SavedValueOfEachScalar)
{
    TRpcArray A(nullptr);
    TRpcInt* I = A.AddInt(5);
    TRpcDouble* D = A.AddDouble(0.0);
    TRpcString* S = A.AddString("old");
    // Makes 5, 0.0 and "old" the reference values that the lambdas below return to with K == 0.
    A.SaveValue();
    const struct {
        TrpcElement* Node;
        std::function<void(int)> Set;  // 0: the saved value, 1 and 2: others
    } Cases[] = {
        {I, [&](int K) { I->SetValue(K == 0 ? 5 : K == 1 ? 6 : 7); }},
        {D, [&](int K) { D->SetValue(K == 0 ? -0.0 : K == 1 ? 1.5 : 2.5); }},  // -0.0 counts as 0.0
        {S, [&](int K) { S->SetValue(K == 0 ? "old" : K == 1 ? "new" : "newer"); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Node->RpcClassType()->Name);
        // Two different changes in a row, then the way back: the reference must still be the value
        // saved before the first change. Had the second change stored 6 as the old value of the
        // integer, setting 5 would count as modified.
        C.Set(1);
        EXPECT_EQ(C.Node->Modified(), rpcoModified);
        C.Set(2);
        EXPECT_EQ(C.Node->Modified(), rpcoModified);
        C.Set(0);
        EXPECT_EQ(C.Node->Modified(), rpcoNone);
        C.Set(1);
        // Made through the class record, so one loop serves the three kinds. With no owner nothing
        // else frees the copy, hence the delete at the end of the pass.
        TRpcBase* Copy = C.Node->RpcClassType()->Create(nullptr);
        Copy->Assign(C.Node);  // no document: the source keeps its state
        EXPECT_EQ(C.Node->Modified(), rpcoModified);
        // The state travels with the value: a copy of a changed node is itself changed, although
        // nobody has set the copy since it was made.
        EXPECT_EQ(Copy->Modified(), rpcoModified);
        // The reference moves to the K == 1 value. The former saved value now counts as a change
        // and the K == 1 value as none, the reverse of the checks above.
        C.Node->SaveValue();
        C.Set(0);
        EXPECT_EQ(C.Node->Modified(), rpcoModified);
        C.Set(1);
        EXPECT_EQ(C.Node->Modified(), rpcoNone);
        // The source was just set back to its K == 1 value, which is what the copy took, so both
        // must write the same text after the source's own changes and save.
        EXPECT_EQ(Copy->SaveAsString(), C.Node->SaveAsString());
        delete Copy;
    }
    // "new" is what the loop saved last for the string. A later SetValue moves Value() alone and
    // leaves OldValue() at the saved text.
    EXPECT_EQ(S->OldValue(), "new");
    S->SetValue("other");
    EXPECT_EQ(S->OldValue(), "new");
    EXPECT_EQ(S->Value(), "other");
    TRpcDouble* Nan = A.AddDouble(std::numeric_limits<double>::quiet_NaN());
    Nan->SaveValue();
    Nan->SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Nan->Modified(), rpcoModified);  // NaN equals nothing
    for (int K = 0; K < 3; ++K) {  // a node freed while changed leaves nothing to the next
        TRpcInt* N = A.AddInt(1);
        N->SaveValue();
        EXPECT_EQ(N->Modified(), rpcoNone);
        if (K < 2)
            N->SetValue(9);
        // Removing by index also frees the node. In the first two passes it goes while it holds 9
        // over a saved 1, and the node of the next pass may take the same memory; a saved value
        // left behind would then show up there as a false state.
        A.RemoveByIndex(A.ValueCount() - 1);
    }
}

// A string value set from a view of itself, held in the node or apart.
TEST(RpcValues, StringSetFromItsOwnValue)
{
    const struct {
        const char* Start;
        std::size_t From, Length;
    } Cases[] = {
        {"", 0, 0},
        {"abcdefgh", 2, 3},                                    // held in the node, stays there
        {"abcdefghijklmnop", 1, 4},                             // held apart, goes into the node
        {"abcdefghijklmnopqrstuvwxyz", 3, 20},                  // held apart, stays apart
        {"abcdefghijklmnopqrstuvwxyz", 0, std::string::npos},  // the whole value
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Start);
        TRpcArray A(nullptr);
        TRpcString* S = A.AddString(C.Start);
        S->SaveValue();
        // Worked out from the literal and not from the node, because the text a view of the node
        // points into is about to be replaced. For "abcdefgh", 2 and 3 it is "cde".
        const std::string Expected = std::string(C.Start).substr(C.From, C.Length);
        // The argument lies inside the very text that the call replaces. A setter that freed or
        // overwrote its buffer before copying would read from what it had just destroyed.
        S->SetValue(S->Value().substr(C.From, C.Length));
        EXPECT_EQ(S->Value(), Expected);
        // The saved value must be the whole starting text, even though the new value was cut from
        // it.
        EXPECT_EQ(S->OldValue(), C.Start);
        EXPECT_EQ(S->Modified(), Expected == C.Start ? rpcoNone : rpcoModified);
        // SetAsString also moves the reference: afterwards the old value equals the new one, where
        // SetValue above kept the starting text as OldValue.
        S->SetAsString(S->Value());
        EXPECT_EQ(S->Value(), Expected);
        EXPECT_EQ(S->OldValue(), Expected);
    }
}

TEST(RpcValues, StreamsAndCallbacks)
{
    TRpcArray A(nullptr);
    A.AddInt(1);
    TMemoryStream Plain, Called;
    // An empty callback name means the bare value. With "cb" the text becomes a call ending in a
    // semicolon, which the JSON reply format of ContentToString does not add.
    A.SaveToStream(Plain, "", &TEncoding::UTF8());
    A.SaveToStream(Called, "cb", &TEncoding::UTF8());
    EXPECT_EQ(Contents(Plain), "[1]");
    EXPECT_EQ(Contents(Called), "cb([1]);");
    TMemoryStream Wide;
    A.SaveToUnicodeStream(Wide, "");
    // Two bytes per character, low byte first, and no byte order mark in front: '[' is 5B 00.
    EXPECT_EQ(ToHex(Contents(Wide)), "5B 00 31 00 5D 00");
}

TEST(RpcValues, ElementKindOfAVariant)
{
    // Integers are sorted by value and not by the width of their type: -5LL fits 32 bits and
    // becomes a TRpcInt, 5000000000LL does not and becomes a double. The parser differs here, as
    // it makes a TRpcInt64 of such a number. Null and empty variants count as strings.
    const struct { Variant V; TrpcElementClass Kind; } Cases[] = {
        {Variant(static_cast<unsigned char>(3)), &TRpcInt::RpcClass},
        {Variant(7), &TRpcInt::RpcClass},
        {Variant(5000000000LL), &TRpcDouble::RpcClass},
        {Variant(-5LL), &TRpcInt::RpcClass},
        {Variant(Currency{12345}), &TRpcCurrency::RpcClass},
        {Variant(2.5), &TRpcDouble::RpcClass},
        {Variant::FromDate(45000.5), &TRpcDateTime::RpcClass},
        {Variant(true), &TRpcBoolean::RpcClass},
        {Variant("x"), &TRpcString::RpcClass},
        {Variant::Null(), &TRpcString::RpcClass},
        {Variant(), &TRpcString::RpcClass},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Kind->Name);
        // Compares addresses: a class is identified by its one record, so two equal pointers mean
        // the same class.
        EXPECT_EQ(TrpcElement::GetElementClass(C.V), C.Kind);
    }
    TRpcArray A(nullptr);
    EXPECT_EQ(Json(*A.AddValue(Variant(5000000000LL))), "5000000000.0");
    TRpcStruct S(nullptr);
    // Minus 2^53 is too wide for 32 bits but exact in a double, so the comparison below can be an
    // exact one.
    auto* Big = dynamic_cast<TRpcDouble*>(S.AddVariant("big", Variant(-9007199254740992LL)));
    ASSERT_NE(Big, nullptr);
    EXPECT_EQ(Big->Value(), -9007199254740992.0);
    // GetElementClass has an answer for a null variant, yet AddValue refuses to add one.
    EXPECT_THROW(A.AddValue(Variant::Null()), Exception);
}

TEST(RpcValues, ConversionFailureLeavesTheNodeAlone)
{
    TRpcArray A(nullptr);
    TRpcInt* I = A.AddInt(4);
    // "abc" is no number. The conversion has to fail before the node is touched, so both the value
    // and the state are looked at afterwards.
    EXPECT_THROW(I->SetAsVariant(Variant("abc")), Exception);
    EXPECT_EQ(I->Value(), 4);
    EXPECT_EQ(I->Modified(), rpcoNone);
}

TEST(RpcValues, AssignSavesTheSourceWhenTheDocumentAsks)
{
    TRpcResult Doc;
    // The source lives in a document this time. That is the difference from the scalar test, where
    // a source without one keeps its modified state through Assign.
    TRpcStruct* Src = Doc.Params()->AddStruct();
    TRpcInt* I = Src->AddInt("a", 1);
    I->SetValue(2);
    ASSERT_EQ(I->Modified(), rpcoModified);
    TRpcStruct Copy(nullptr);
    Copy.Assign(Src);
    // The copy was taken from a source within a document, so the source counts as saved: its 2 is
    // now the reference. The copy receives that 2, not the 1 that was there first.
    EXPECT_EQ(I->Modified(), rpcoNone);
    EXPECT_EQ(Copy.GetValuesAsInteger("a"), 2);
}

// ----------------------------------------------------------- containers
TEST(RpcContainers, MembersByNameAndArrays)
{
    TRpcStruct S(nullptr);
    S.AddInt("a", 1);
    // Names are compared without case, so "A" finds the integer "a" and overwrites its value
    // instead of adding a member.
    S.AddInt("A", 2);
    EXPECT_EQ(S.Count(), 1);
    EXPECT_EQ(S.GetValuesAsInteger("a"), 2);
    // The same name with another kind does not replace the integer: a second member "a" is added,
    // and a search by name keeps finding the first of the two.
    S.AddString("a", "x");
    EXPECT_EQ(S.Count(), 2);
    EXPECT_TRUE(S.GetValue("a")->IsA(&TRpcInt::RpcClass));
    // The brackets at the end of the name make the text an element of the array "tags", created by
    // the first call. With nothing before the brackets there is no array to name, and "[]" is an
    // ordinary member.
    S.AddString("tags[]", "x");
    S.AddString("tags[]", "y");
    S.AddString("[]", "z");
    EXPECT_EQ(Json(*S.GetValue("tags")), "[\"x\",\"y\"]");
    EXPECT_TRUE(S.HasValue("[]"));

    TRpcStruct* Empty = S.AddStruct("e");
    // An empty struct writes null until told otherwise. The two switches below turn that into
    // "undefined", which is JavaScript and not JSON, so this output is not passed to ExpectJson.
    EXPECT_EQ(Json(*Empty), "null");
    Empty->SetEmptyAsNull(false);
    Empty->SetEmptyAsUnDefined(true);
    EXPECT_EQ(Json(*Empty), "undefined");

    // Wide structs find their members through an index.
    TRpcStruct Wide(nullptr);
    for (int I = 0; I < 100; ++I)
        Wide.AddInt("m" + std::to_string(I), I);
    EXPECT_EQ(Wide.GetValuesAsInteger("M57"), 57);
    // The members after "m3" move down by one place. An index still holding their old places would
    // return the neighbour of "m99" or run past the end.
    Wide.RemoveValue("m3");
    EXPECT_EQ(Wide.GetValuesAsInteger("m99"), 99);
    EXPECT_EQ(Wide.Count(), 99);
}

TEST(RpcContainers, PathLookup)
{
    auto S = TRpcStruct::CreateFromString("{\"a\":{\"b\":[0,{\"c\":5}],\"x\":1}}");
    // The path goes through member "a", its member "b", element 1 of that array counted from 0,
    // and member "c", which is the 5.
    TRpcBase* C = S->FindValueByKey("a.b[1].c", '.');
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->AsString(), "5");
    // An element past the end and an empty path are simply not found and give nullptr. Passing
    // through a value that cannot have members is an error instead, as the next block checks.
    EXPECT_EQ(S->FindValueByKey("a.b[2].c", '.'), nullptr);
    EXPECT_EQ(S->FindValueByKey("", '.'), nullptr);
    try {
        S->FindValueByKey("a.x.c", '.');
        ADD_FAILURE();
    } catch (const TRpcException& E) {
        // The message names the step that failed, "x", and quotes the whole struct the search
        // began in, as JSON whose own quotes are not escaped.
        EXPECT_EQ(E.Message(), "\"x\" is expected to be a struct in \"{\"a\":{\"b\":[0,{\"c\":5}],\"x\":1}}\"");
    }
    std::string Text;
    EXPECT_TRUE(S->FindValueByKey("a.b[1].c", Text, '.'));
    EXPECT_EQ(Text, "5");
}

TEST(RpcContainers, MemberConversions)
{
    auto S = TRpcStruct::CreateFromString(
        "{\"i\":-3,\"s\":\"12\",\"t\":\"False\",\"f\":\"false\",\"b\":true,\"d\":2.75,\"n\":null}");
    // Each row gives the text, integer, double and boolean reading of one member. Three of them
    // are easy to get wrong: a string converts to an integer but reads as 0 for a double, "False"
    // is true because just the lower-case word counts as false, and 2.75 is cut to 2 and reads as
    // false. A null member gives the same defaults as an absent one.
    const struct { const char* Name; std::string Str; int Int; double Dbl; bool Bool; } Cases[] = {
        {"i", "-3", -3, -3, true},     {"s", "12", 12, 0, true},  {"t", "False", 0, 0, true},
        {"f", "false", 0, 0, false},   {"b", "true", 1, 0, true}, {"d", FloatToStr(2.75), 2, 2.75, false},
        {"n", "", 0, 0, false},        {"absent", "", 0, 0, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(S->GetValuesAsString(C.Name), C.Str);
        EXPECT_EQ(S->GetValuesAsInteger(C.Name), C.Int);
        EXPECT_EQ(S->GetValuesAsDouble(C.Name), C.Dbl);
        EXPECT_EQ(S->GetValuesAsBoolean(C.Name), C.Bool);
        // None of these kinds is a date, and asking for one gives 0 instead of an exception.
        EXPECT_EQ(S->GetValuesAsDateTime(C.Name), 0);
    }
}

TEST(RpcContainers, FormText)
{
    // Text that does not start as JSON is taken as form fields. "%20" is decoded to a blank, and
    // "c", having no equals sign, makes no member, so two are left.
    auto S = TRpcStruct::CreateFromString("a=1&b=x%20y&c");
    EXPECT_EQ(S->Count(), 2);
    EXPECT_EQ(S->GetValuesAsString("a"), "1");
    EXPECT_EQ(S->GetValuesAsString("b"), "x y");
    try {
        TRpcStruct::CreateFromString("v=%ZZ");
        ADD_FAILURE();
    } catch (const EConvertError& E) {
        // A bad escape in a form field raises EConvertError and not TRpcException, so code that
        // guards against parser errors alone does not catch it.
        EXPECT_EQ(E.Message(), "Decode URL %ZZ Pos 3");
    }
    EXPECT_EQ(TRpcStruct::CreateFromString("")->Count(), 0);
    // JSON with an array at the top has no members to offer and gives an empty struct without an
    // error.
    EXPECT_EQ(TRpcStruct::CreateFromString("[1]")->Count(), 0);
}

TEST(RpcContainers, MovingAndRemoving)
{
    auto Src = TRpcArray::CreateFromString("[1,2,3]");
    TRpcArray Dst(nullptr);
    // Elements are taken from the end of the source one by one, which turns 1, 2, 3 into 3, 2, 1.
    // The nodes themselves move, so their owner must change as well.
    Src->MoveItems(&Dst);
    EXPECT_EQ(Src->ValueCount(), 0);
    EXPECT_EQ(Json(Dst), "[3,2,1]");
    EXPECT_EQ(Dst.GetValue(0)->Owner(), &Dst);
    Dst.DeleteLastItem();
    EXPECT_EQ(Json(Dst), "[3,2]");
    // Two elements are left, so 2 is the first index past the end. The list is written again to
    // show that the refused call removed nothing.
    EXPECT_THROW(Dst.RemoveByIndex(2), EListError);
    EXPECT_EQ(Json(Dst), "[3,2]");
    auto Mixed = TRpcArray::CreateFromString("[1,\"x\",true]");
    TStringList Lines;
    // One line per element, to keep the places aligned: a boolean has no text here but still takes
    // its line.
    Mixed->SaveToStrings(Lines);
    ASSERT_EQ(Lines.Count(), 3);
    EXPECT_EQ(Lines.Strings(0), "1");
    EXPECT_EQ(Lines.Strings(1), "x");
    EXPECT_EQ(Lines.Strings(2), "");
}

TEST(RpcContainers, MembersRemovedAndAddedKeepTheirNames)
{
    // Names of every length, a few beyond ASCII, through removals and the
    // growth that follows them, below and past the count that is indexed.
    for (int Wide : {12, 40}) {
        TRpcStruct S(nullptr);
        std::vector<std::string> Names;
        for (int I = 0; I < Wide; ++I) {
            // Gives names of one to five equal letters, with an accented one in every seventh
            // place. The number is appended to both, and the accented name has it twice: for 10
            // the name is "été1010".
            std::string Name = I % 7 == 3 ? "\xC3\xA9t\xC3\xA9" + std::to_string(I) : std::string(I % 5 + 1, 'a' + I % 26);
            Name += std::to_string(I);
            Names.push_back(Name);
            S.AddInt(Name, I);
        }
        // Takes out 0, 3, 6 and so on, leaving gaps all along the list before new names are added
        // behind it.
        for (int I = 0; I < Wide; I += 3)
            S.RemoveValue(Names[static_cast<std::size_t>(I)]);
        for (int I = Wide; I < 2 * Wide; ++I) {
            Names.push_back("n" + std::string(static_cast<std::size_t>(I % 40), 'x') + std::to_string(I));
            S.AddInt(Names.back(), I);
        }
        std::vector<std::string> Kept;
        // The order expected is the survivors in their old order, then the new names. With Wide at
        // 12, four go and twelve come, which makes 20.
        for (int I = 0; I < 2 * Wide; ++I)
            if (I >= Wide || I % 3 != 0)
                Kept.push_back(Names[static_cast<std::size_t>(I)]);
        ASSERT_EQ(S.Count(), static_cast<int>(Kept.size()));
        for (std::size_t I = 0; I < Kept.size(); ++I) {
            EXPECT_EQ(S.GetNames(static_cast<int>(I)), Kept[I]);
            // Raises ASCII letters by hand. The bytes of an accented letter lie outside 'a' to 'z'
            // and stay, so the result is still valid UTF-8.
            std::string Upper = Kept[I];
            for (char& C : Upper)
                C = C >= 'a' && C <= 'z' ? static_cast<char>(C - 32) : C;
            // Compares node pointers: the search by name must reach the very node that stands at
            // this place, and not one with an equal value.
            EXPECT_EQ(S.FindValue(Upper), S.GetValueIndex(static_cast<int>(I))) << Upper;
        }
        for (int I = 0; I < Wide; I += 3)
            EXPECT_FALSE(S.HasValue(Names[static_cast<std::size_t>(I)]));
        // The accented capitals check the folding beyond ASCII; the name was added as number 10,
        // which is no multiple of three and so was kept. The literal is split because a
        // hexadecimal escape would take the digits after it as part of itself.
        EXPECT_TRUE(S.HasValue("\xC3\x89T\xC3\x89" "1010"));
    }
}

TEST(RpcContainers, NamesAreEscapedAndAFailingValueIsNull)
{
    TRpcStruct S(nullptr);
    // The name holds a quote and a backslash. Both need an escape in the output, or the name would
    // end early and spoil the rest of the object.
    S.AddInt("q\"b\\", 1);
    // AddItem makes the node from its class record, through MakeFailing. Its failure must cost
    // this one value: "after" is added behind it to show that writing goes on.
    S.AddItem("bad", &TFailingNode::RpcClass);
    S.AddInt("after", 2);
    std::string Text = Json(S);
    EXPECT_EQ(Text, "{\"q\\\"b\\\\\":1,\"bad\":null,\"after\":2}");
    ExpectJson(Text);
}

// --------------------------------------------------------------- owners
TEST(RpcOwners, RemoveFromParentTakesOutTheStructGiven)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"({"a":1,"b":[{"y":3},4]})");
    TRpcStruct* Root = Doc.ContentStruct();
    Root->AddStruct("a")->AddInt("x", 2); // a second member of that name
    Root->SaveValue();
    // "a" and "b" came from the text, so the added struct stands at index 2. Looking it up by name
    // would return the integer "a" instead.
    auto* Second = dynamic_cast<TRpcStruct*>(Root->GetValueIndex(2));
    ASSERT_NE(Second, nullptr);
    // The name given fits two members, and the first of them is not this struct. The call has to
    // go by the node, as the later check that "a" is still 1 confirms.
    Second->RemoveFromParent("a");
    // Once removed, the struct has no owner and the caller must free it. Had the parent kept it,
    // this pointer and the parent would both delete it.
    const std::unique_ptr<TRpcStruct> TakenFromStruct(Second);
    EXPECT_EQ(Second->Owner(), nullptr);
    EXPECT_EQ(Json(*Second), R"({"x":2})");
    EXPECT_EQ(Root->SaveAsString(), R"({"a":1,"b":[{"y":3},4]})");
    EXPECT_EQ(Root->GetValuesAsInteger("a"), 1);
    // Taking a member out does not mark the parent as modified, while adding a struct to an array
    // does, as the next test checks.
    EXPECT_EQ(Root->Modified(), rpcoNone);

    auto* B = static_cast<TRpcArray*>(Root->FindValue("b"));
    auto* Y = static_cast<TRpcStruct*>(B->GetValue(0));
    // For a struct inside an array the name passed is that of the array. The element goes and the
    // 4 behind it moves up.
    Y->RemoveFromParent("b");
    const std::unique_ptr<TRpcStruct> TakenFromArray(Y);
    EXPECT_EQ(Root->SaveAsString(), R"({"a":1,"b":[4]})");

    TRpcArray Array(nullptr);
    TRpcDelegate* D = Array.AddDelegate("d");
    TRpcStruct* Content = D->ContentStruct();
    Content->AddInt("k", 1);
    // A delegate holds one content value. With its struct taken out the delegate stays in the
    // array and reports its content as undefined.
    Content->RemoveFromParent("d");
    const std::unique_ptr<TRpcStruct> TakenFromDelegate(Content);
    EXPECT_TRUE(D->ContentIsUndefined());
    EXPECT_EQ(Json(*Content), R"({"k":1})");

    TRpcStruct Free(nullptr);
    Free.RemoveFromParent("x");
    EXPECT_EQ(Free.Owner(), nullptr);
}

TEST(RpcOwners, AStructAddedToAnArrayHasThatOneOwner)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"({"s":{"x":1},"list":[0]})");
    TRpcStruct* Root = Doc.ContentStruct();
    Root->SaveValue();
    auto* S = static_cast<TRpcStruct*>(Root->FindValue("s"));
    auto* List = static_cast<TRpcArray*>(Root->FindValue("list"));
    // The call moves the node and makes no copy: the struct leaves the member "s" of the root
    // before the array owns it. Two owners would free it twice.
    List->AddStructObject(S);
    EXPECT_EQ(S->Owner(), List);
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[0,{"x":1}]})");
    EXPECT_EQ(Root->Modified(), rpcoModified);

    auto Free = TRpcStruct::CreateFromString(R"({"f":2})");
    // release() gives up ownership, because the array frees the struct from now on.
    List->AddStructObject(Free.release());
    List->AddStructObject(S); // already there: moved to the end
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[0,{"f":2},{"x":1}]})");

    TRpcResult Other;
    Other.LoadFromString(R"([{"o":3}])");
    // The outer array is the parsed value, kept as the first param of the other document, and the
    // struct is its first element. The move crosses documents, which leaves "[]" behind in the
    // other one.
    List->AddStructObject(static_cast<TRpcStruct*>(static_cast<TRpcArray*>(Other.Params()->GetValue(0))->GetValue(0)));
    EXPECT_EQ(Other.SaveAsJson(true), "[]");
    EXPECT_EQ(Root->SaveAsString(), R"({"list":[0,{"f":2},{"x":1},{"o":3}]})");

    // A struct holding the array is refused, and nothing changes.
    auto* F = static_cast<TRpcStruct*>(List->GetValue(1));
    // An array inside F, which is itself an element of List. Adding F or the root to this array
    // would make a struct contain itself, and writing or freeing the tree would then have no end.
    TRpcArray* Deep = F->AddArray("deep");
    // Taken after the last allowed change, so that each of the three refusals, and the null that
    // is ignored, can be compared with the same text.
    const std::string Before = Doc.SaveAsJson(false);
    EXPECT_THROW(List->AddStructObject(Root), TRpcException);
    EXPECT_THROW(Deep->AddStructObject(F), TRpcException);
    EXPECT_THROW(Deep->AddStructObject(Root), TRpcException);
    List->AddStructObject(nullptr);
    EXPECT_EQ(Doc.SaveAsJson(false), Before);
    EXPECT_EQ(Root->Owner(), Doc.Params());
    EXPECT_EQ(F->Owner(), List);
}

TEST(RpcOwners, AssignmentFromItselfChangesNothing)
{
    // Members of one name, "a" and "A" after it, as code adds them; the
    // values read from JSON.
    TRpcResult Doc;
    Doc.LoadFromString(R"({"a":1})");
    Doc.ContentStruct()->AddString("a", "x");
    for (const auto& [Name, Text] : {std::pair{"A", R"({"b":[1,{"c":2}]})"}, std::pair{"l", "[1,[2,{\"d\":3}]]"}}) {
        // Reads a text into a struct that already has members: SetParentResult names the struct
        // that receives the value and SetResultName the member it is stored under. "A" is another
        // kind than both members "a", so it is added beside them, as the next check shows.
        TJsonParser Parser(nullptr);
        Parser.SetParentResult(Doc.ContentStruct());
        Parser.SetResultName(Name);
        Parser.ParseString(Text);
    }
    ASSERT_EQ(Doc.SaveAsJson(true), R"({"a":1,"a":"x","A":{"b":[1,{"c":2}]},"l":[1,[2,{"d":3}]]})");
    Doc.SetEncoding("iso-8859-1");
    Doc.SetFileName("f.json");
    Doc.SetOptions(joGenerateEnvelope | joReadOnly);
    TRpcStruct* Root = Doc.ContentStruct();
    TRpcDelegate* D = static_cast<TRpcArray*>(Root->FindValue("l"))->AddDelegate("d");
    D->ContentStruct()->AddInt("k", 1);
    Root->AddStruct("flags")->SetEmptyAsUnDefined(true);
    // Sets a state by hand that the JSON does not show. Clearing a node and filling it again would
    // lose this mark, as it could lose the encoding, file name and options set above.
    Root->FindValue("a")->SetModified(rpcoModified);
    const std::string Before = Doc.SaveAsJson(false);
    const std::function<void()> Assignments[] = {
        [&] { Root->Assign(Root); },
        [&] { Root->FindValue("l")->Assign(Root->FindValue("l")); },
        [&] { Doc.Params()->Assign(Doc.Params()); },
        [&] { D->Assign(D); },
        [&] { Doc.Assign(&Doc); },
    };
    for (std::size_t I = 0; I < std::size(Assignments); ++I) {
        SCOPED_TRACE(I);
        Assignments[I]();
        EXPECT_EQ(Doc.SaveAsJson(false), Before);
        // The members are the integer "a", the string "a", "A", "l" and "flags". Copying by name
        // could merge the first three, which differ at most in case.
        EXPECT_EQ(Root->Count(), 5);
        EXPECT_EQ(Root->FindValue("a")->Modified(), rpcoModified);
        EXPECT_EQ(Doc.Encoding(), "iso-8859-1");
        EXPECT_EQ(Doc.FileName(), "f.json");
        EXPECT_EQ(Doc.Options(), joGenerateEnvelope | joReadOnly);
        // The struct must be the same object and not an equal new one, because pointers such as
        // Root and D are used again by the assignments that follow.
        EXPECT_EQ(Doc.ContentStruct(), Root);
    }
    // A merge appends the document's own nodes once.
    TRpcResult Twice;
    Twice.LoadFromString(R"({"a":1})");
    Twice.ContentStruct()->AddString("a", "x");
    // The list being read is the list being appended to. Its length has to be fixed before the
    // first append, or the loop would go on meeting the nodes it had just added: one struct
    // becomes two and no more.
    Twice.Merge(&Twice);
    EXPECT_EQ(Twice.SaveAsJson(true), R"([{"a":1,"a":"x"},{"a":1,"a":"x"}])");
}

// A source inside the target, or holding it, gives what an identical source
// apart from the tree gives.
TEST(RpcOwners, AssignmentFromAPartOrAHolderCopiesItAsItWas)
{
    const char* const Text = R"({"a":1,"a":"x","s":{"a":{"b":[1,2]},"s":{"t":true}},"l":[1,[2,{"d":3}]]})";
    using TPick = std::function<TRpcBase*(TRpcStruct*)>;
    // Turns a path into a function that finds the node in whichever tree it is handed, so that a
    // row can be applied to three documents. The path is kept as a view, which holds because the
    // callers pass literals.
    const auto Member = [](std::string_view Path) {
        return [Path](TRpcStruct* Root) { return Root->FindValueByKey(Path, '.'); };
    };
    const struct { const char* Name; TPick Target, Source; } Cases[] = {
        {"struct from its member", Member("s"), Member("s.s")},
        {"struct from a deeper member", [](TRpcStruct* R) { return R; }, Member("s.a")},
        {"struct from its holder", Member("s.s"), [](TRpcStruct* R) { return R; }},
        {"array from its element", Member("l"), Member("l[1]")},
        {"array from its holder's array", Member("s.a.b"), Member("l")},
        {"element array from its holder", Member("l[1]"), Member("l")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Three readings of the same text. In Doc the source and the target share a tree; Expected
        // is the target alone and takes its source from Apart, so its result cannot be disturbed
        // by the overlap and serves as the answer.
        TRpcResult Doc, Apart, Expected;
        Doc.LoadFromString(Text);
        Apart.LoadFromString(Text);
        Expected.LoadFromString(Text);
        // The assignment replaces what the target holds, which may include the source. Emptying
        // the target first would free the source before it was read.
        C.Target(Doc.ContentStruct())->Assign(C.Source(Doc.ContentStruct()));
        C.Target(Expected.ContentStruct())->Assign(C.Source(Apart.ContentStruct()));
        EXPECT_EQ(Doc.SaveAsJson(true), Expected.SaveAsJson(true));
        EXPECT_NE(Doc.SaveAsJson(true), Text);
    }

    TRpcArray Array(nullptr);
    TRpcDelegate* Outer = Array.AddDelegate("o");
    TRpcDelegate* Inner = Outer->ContentArray()->AddDelegate("i");
    Inner->ContentElement(Variant(5))->SetAsVariant(Variant(5));
    // Inner sits in the content that this call replaces, so its value has to be taken before the
    // old content goes. The pointer Inner is of no use afterwards and is set anew below.
    Outer->Assign(Inner);
    EXPECT_EQ(Array.SaveAsString(), "[5]");
    Inner = Outer->ContentStruct()->AddArray("x")->AddDelegate("i");
    Inner->ContentArray()->AddInt(6);
    // The other direction: the holder is copied into its own part. Outer stands for {"x":[[6]]} at
    // that moment, and Inner must receive exactly that. Reading while writing would meet the
    // growing copy and nest without end.
    Inner->Assign(Outer);
    EXPECT_EQ(Array.SaveAsString(), R"([{"x":[{"x":[[6]]}]}])");
}

// ------------------------------------------------------------- document
TEST(RpcDocument, JsonForms)
{
    TRpcResult Empty;
    // With no params and no error the document writes "{}", with or without the envelope.
    EXPECT_EQ(Empty.SaveAsJson(false), "{}");
    EXPECT_EQ(Empty.SaveAsJson(true), "{}");
    TRpcResult NoParams;
    // The call is made for its effect: it creates the list of params. A list without elements then
    // writes a null result, which is not the "{}" of an untouched document.
    NoParams.Params();
    EXPECT_EQ(NoParams.SaveAsJson(false), "{ \"version\" : \"1.1\",\"result\" : null}");
    TRpcResult Two;
    Two.Params()->AddInt(1);
    Two.Params()->AddInt(2);
    // Several params are written as an array. A single one, as in the next document, is written as
    // itself without brackets.
    EXPECT_EQ(Two.SaveAsJson(true), "[1,2]");
    TRpcResult One;
    One.Params()->AddStruct()->AddInt("a", 1);
    EXPECT_EQ(One.SaveAsJson(false), "{ \"version\" : \"1.1\",\"result\" : {\"a\":1}}");
    EXPECT_EQ(One.SaveToString(), "{\"a\":1}");
    TRpcResult Fault;
    Fault.EncodeError(5, "a \"quote\"");
    // Asking for the result alone makes no difference to a fault: the error object is still
    // written in its envelope. SaveToString gives an empty text instead, so a caller has to look
    // at the error code.
    EXPECT_EQ(Fault.SaveAsJson(true),
              "{ \"version\" : \"1.1\",\"error\" : {\"faultCode\" : 5,\"faultString\" : \"a \\\"quote\\\"\"}}");
    EXPECT_EQ(Fault.SaveToString(), "");
    EXPECT_EQ(Fault.ErrorCode(), 5);
    for (TRpcResult* D : {&Empty, &NoParams, &Two, &One, &Fault})
        ExpectJson(D->SaveAsJson(false));
}

TEST(RpcDocument, ReplyFormats)
{
    EXPECT_EQ(TRpcResult::ContentType("json", "utf-8"), "application/x-javascript; charset=utf-8");
    EXPECT_EQ(TRpcResult::ContentType("soap", "utf-8"), "text/xml; charset=utf-8");
    TRpcResult Fault;
    // Holds the characters that must be escaped in markup, so the REST and HTML forms below can be
    // checked for &lt; and &amp;.
    Fault.EncodeError(5, "<a & b>");
    std::string Rest = Fault.ContentToString("rest", "");
    EXPECT_NE(Rest.find("<result status=\"5\"><error>&lt;a &amp; b&gt;</error></result>"), std::string::npos) << Rest;
    std::string Html = Fault.ContentToString("html", "");
    EXPECT_NE(Html.find("&lt;a &amp; b&gt;"), std::string::npos) << Html;
    TRpcResult Ok;
    Ok.Params()->AddInt(3);
    EXPECT_NE(Ok.ContentToString("rest", "").find("<int>3</int>"), std::string::npos);
    EXPECT_NE(Ok.ContentToString("xmlrpc", "").find("<methodResponse>"), std::string::npos);
    // The callback wraps the JSON reply together with its envelope, and no semicolon follows the
    // closing parenthesis.
    EXPECT_EQ(Ok.ContentToString("json", "cb"), "cb({ \"version\" : \"1.1\",\"result\" : 3})");
}

TEST(RpcDocument, FindValueByKey)
{
    TRpcResult Doc;
    Doc.LoadFromString("{\"a\":{\"b\":true}}");
    EXPECT_EQ(Doc.FindValueByKey("a/b", false).AsBoolean(), true);
    // With false a missing key gives a value that reads as 0. The flag covers missing keys and
    // nothing more: going through the boolean "b" below throws although false is passed.
    EXPECT_EQ(Doc.FindValueByKey("x", false).AsInteger(), 0);
    EXPECT_THROW(Doc.FindValueByKey("x", true), TRpcException);
    try {
        Doc.FindValueByKey("a/b/c", false);
        ADD_FAILURE();
    } catch (const TRpcException& E) {
        EXPECT_TRUE(E.Message().starts_with("\"b\" is expected to be a struct in ")) << E.Message();
    }
    TRpcResult List;
    List.LoadFromString("[1]");
    EXPECT_EQ(List.FindValueByKey("a", false).AsInteger(), 0);
}

TEST(RpcDocument, AssignLoadAndXml)
{
    TRpcResult Src;
    Src.LoadFromString("{\"a\":1}");
    Src.SetReadOnly(true);
    TRpcResult Copy;
    Copy.Assign(&Src);
    EXPECT_TRUE(Copy.ReadOnly());
    EXPECT_EQ(Copy.SaveToString(), "{\"a\":1}");
    // Loading adds to the params already there, and the read-only mark copied from Src does not
    // stop it: {"a":1} and [2] stand side by side as two params.
    Copy.LoadFromString("[2]");
    EXPECT_EQ(Copy.Params()->ValueCount(), 2);

    TRpcResult Doc;
    TRpcStruct* S = Doc.Params()->AddStruct();
    S->AddInt("i", 7);
    S->AddString("s", "t\xC3\xA9");
    S->AddDouble("d", 2.5);
    S->AddBoolean("b", true);
    S->AddDateTime("w", EncodeDate(2020, 1, 2) + EncodeTime(3, 4, 5, 0));
    S->AddJsonString("j", "{}");
    TRpcArray* A = S->AddArray("a");
    A->AddInt(1);
    A->AddCurrency(Currency{10000});
    S->AddStruct("n")->AddString("x", "y");
    // SaveAsXml hands over a document of the XML library, which has to be freed by TxmlFree and
    // not by a plain delete.
    std::unique_ptr<TxmlDocument, TxmlFree> Xml(Doc.SaveAsXml());
    // The text is read by TXmlRpcResult, a reader apart from the JSON tree, so a fault in writing
    // cannot be hidden by the same fault in reading.
    TxmlPtr<TXmlRpcResult> Back(new TXmlRpcResult(nullptr));
    LoadfromString(*Back, SaveToString(*Xml));
    auto* R = dynamic_cast<TxmlRpcStruct*>(Back->Params()->GetValue(0));
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->GetValuesAsInteger("i"), 7);
    EXPECT_EQ(R->GetValuesAsString("s"), "t\xC3\xA9");
    EXPECT_TRUE(R->GetValuesAsBoolean("b"));
    EXPECT_EQ(R->GetValuesAsString("j"), "{}");
    EXPECT_NE(SaveToString(*Xml).find("<double>2.5</double>"), std::string::npos);
    // Looks for the end of the element alone, which pins the time of day and leaves the form of
    // the date before it open.
    EXPECT_NE(SaveToString(*Xml).find("03:04:05</dateTime.iso8601>"), std::string::npos) << SaveToString(*Xml);
}

// --------------------------------------------------------------- parser
TEST(RpcParser, TextsAndTrees)
{
    // Left is the text read, right what the tree writes. A missing member value or a last comma is
    // dropped, an exponent makes the number a double, and half a surrogate pair becomes U+FFFD.
    // The smallest double is about 4.94e-324: 4.9e-324 rounds up to it, while 2.4e-324 is less
    // than half of it and becomes 0.0.
    const struct { std::string_view Text, Json;
    } Cases[] = {
        {"[1,2.5,\"x\",true,null]", "[1,2.5,\"x\",true,null]"},
        {"{a:1}", "{\"a\":1}"},
        {"{\"a\":}", "{}"},
        {"[1,]", "[1]"},
        {"[1.5e3]", "[1500.0]"},
        {"[1e5]", "[100000.0]"},
        {"[2147483647,-2147483648,1099511627776]", "[2147483647,-2147483648,1099511627776]"},
        {"[\"\\u00e9\",\"\\b\\f\",\"\\ud83d\\ude00\",\"\\ud83dx\"]",
         "[\"\xC3\xA9\",\"\\u0008\\u000c\",\"\xF0\x9F\x98\x80\",\"\xEF\xBF\xBDx\"]"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"{\"a\":1,\"a\":\"x\"}", "{\"a\":\"x\"}"},
        {"{\"a\":undefined}", "{\"a\":null}"},
        {"{\"a\":1]", "{\"a\":1}"},
        {"{}", "{}"},
        {"[\"\"]", "[\"\"]"},
        {" {\n \"a\" : [ 1 , 2 ] ,\r\n \"b\" : { } \n} ", "{\"a\":[1,2],\"b\":{}}"},
        // too small for a double: zero, keeping the sign
        {"[1e-400,123e-10000000,-1e-400,0.0000e-99999999999999999999]", "[0.0,0.0,-0.0,0.0]"},
        {"[4.9e-324,2.4e-324]", "[4.94065645841247E-324,0.0]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::string Got = Canon(C.Text);
        EXPECT_EQ(Got, C.Json);
        ExpectJson(Got);
    }
    EXPECT_EQ(TJsonParser::canonical("{ \"a\" :\n [1,\r\n 2] }"), "{\"a\":[1,2]}");
}

TEST(RpcParser, Errors)
{
    // A message gives the character, its place counted from 1, the state of the parser and the
    // rest of the text from there. Places count characters and not bytes: with seven accented
    // letters of two bytes, the second closing bracket is at 13 and not at 20. A bad number is
    // reported at the character that ends it: in [1e400] that is the bracket at 7.
    const struct { std::string_view Text, Message; } Cases[] = {
        {"abc", "Unexecepted char a at position 1 state -1, abc"},
        {"\"a\"", "Unexecepted char \" at position 1 state -1, \"a\""},
        {"[1e400]", "Unexecepted char ] at position 7 state 0, ]"},
        {"[nope]", "Unexecepted char ] at position 6 state 0, ]"},
        {"[\"ab\\", "Unexecepted char \\ at position 5 state 1, \\"},
        {"[\"\\u00", "Unexecepted char \\ at position 3 state 1, \\u00"},
        {"[\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\",]]",
         "Unexecepted char ] at position 13 state 0, ]"},
        {"[inf]", "Unexecepted char ] at position 5 state 0, ]"},
        {"[-1e99999999999999999999]", "Unexecepted char ] at position 25 state 0, ]"},
        // a missing separator would drop or change a value
        {"[- 1]", "Unexecepted char 1 at position 4 state 0, 1]"},
        {"{\"a\":1 \"b\":2}", "Unexecepted char \" at position 8 state 0, \"b\":2}"},
        {"{\"a\":\"b\":1}", "Unexecepted char : at position 9 state 0, :1}"},
        {"[1 [2]]", "Unexecepted char [ at position 4 state 0, [2]]"},
        {"[\"\" x]", "Unexecepted char x at position 5 state 0, x]"},
        {"{a b:1}", "Unexecepted char b at position 4 state 0, b:1}"},
        // "\u" takes exactly four hexadecimal digits
        {"[\"\\u00\"]", "Unexecepted char \\ at position 3 state 1, \\u00\"]"},
        {"[\"\\u00\xC3\xA9x\"]", "Unexecepted char \\ at position 3 state 1, \\u00\xC3\xA9x\"]"},
        {"[\"\\ud83d\\u12\"]", "Unexecepted char \\ at position 9 state 1, \\u12\"]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ErrorOf(C.Text), C.Message);
    }
    try {
        Canon("[1]]");
        ADD_FAILURE();
    } catch (const TRpcException& E) {
        // The message quotes the text from the error onwards; the extended information holds the
        // whole input.
        EXPECT_EQ(E.ExtendedInfos(), "[1]]");
    }
    std::string Deep(MaxJsonNesting, '[');
    // The limit itself is still accepted and one level more is refused, so the two checks fix the
    // exact edge.
    EXPECT_EQ(ErrorOf(Deep + std::string(MaxJsonNesting, ']')), "no error");
    EXPECT_NE(ErrorOf(Deep + "[" + std::string(MaxJsonNesting + 1, ']')), "no error");
}

// Parsed nodes share pages: each is still freed on its own, and nodes moved
// to another tree outlive the tree they were read into.
TEST(RpcParser, ParsedNodesLiveApartFromTheirTree)
{
    auto Read = TRpcArray::CreateFromString("[[1,2],{\"a\":\"a text longer than the short-string room\"},3.5,true]");
    // Takes the 3.5 out of the middle, so that the nodes moved next include neighbours of a freed
    // one.
    Read->RemoveByIndex(2);
    auto Kept = std::make_unique<TRpcArray>(nullptr);
    Read->MoveItems(Kept.get());
    // The emptied array must still accept nodes. This one stays behind and goes with it at the
    // reset, while the moved nodes have to stay readable, including the long text that does not
    // fit in its node.
    Read->AddInt(4);
    Read.reset();
    EXPECT_EQ(Json(*Kept), "[true,{\"a\":\"a text longer than the short-string room\"},[1,2]]");
    // Deleting an element directly also takes it out of its array, as the text written afterwards
    // shows; no RemoveByIndex is needed.
    delete Kept->GetValue(1);  // one node freed alone
    Kept->AddString("z");
    EXPECT_EQ(Json(*Kept), "[true,[1,2],\"z\"]");
}

// A tree freed as a whole frees its plain values at once, and runs the
// destructor of every other node.
TEST(RpcParser, ATreeFreedAsAWholeRunsTheDestructorsItMust)
{
    TCountedNode::Freed = 0;
    auto Read = TRpcStruct::CreateFromString(
        "{\"a\":[1,2.5,true,\"short\",\"a text longer than the room in a node\"],\"b\":{\"c\":null}}");
    auto* Items = static_cast<TRpcArray*>(Read->GetValue("a"));
    // One counted node goes into the array and one into the nested struct, among values read from
    // the text. If freeing skipped the destructors of a whole branch, the count below would be
    // less than 2.
    Items->AddItem(&TCountedNode::RpcClass);
    static_cast<TRpcStruct*>(Read->GetValue("b"))->AddItem("d", &TCountedNode::RpcClass);
    // Changing a parsed integer makes it keep a saved value besides its current one, and that must
    // not be lost track of when the plain values are freed together.
    static_cast<TRpcInt*>(Items->GetValue(0))->SetValue(7);  // its saved value kept apart
    Read.reset();
    EXPECT_EQ(TCountedNode::Freed, 2);
    // The nodes made next in the same place start anew.
    auto Next = TRpcArray::CreateFromString("[1]");
    auto* One = static_cast<TRpcInt*>(Next->GetValue(0));
    One->SetValue(2);
    One->SetValue(1);
    EXPECT_EQ(One->Modified(), rpcoNone);
}

TEST(RpcContainers, NarrowAndWideStructsFindTheSameNames)
{
    // Pairs whose letters fold differently by upper case and by case
    // folding, and plain ones: the index of a wide struct must answer as the
    // search of a narrow one, which compares as AnsiSameText.
    const std::pair<std::string, std::string> Pairs[] = {
        {"\xC5\xBFort", "sort"}, {"\xE2\x84\xAA" "ey", "key"}, {"\xC2\xB5s", "\xCE\xBCs"},
        {"stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E"}, {"\xC4\xB1" "d", "ID"}, {"\xC4\xB0" "d", "id"},
        {"\xCF\x82x", "\xCE\xA3X"}, {"caf\xC3\xA9", "CAF\xC3\x89"}, {"Name", "nAME"},
        {"a\xC3\xA9", "a\xC3\xA8"},
    };
    for (const auto& [Stored, Asked] : Pairs) {
        SCOPED_TRACE(Stored + " / " + Asked);
        // Narrow holds one member and is searched name by name; Wide gets a hundred more and
        // answers through its index. The fillers "m0" to "m99" match none of the names asked for.
        TRpcStruct Narrow(nullptr), Wide(nullptr);
        Narrow.AddInt(Stored, 1);
        Wide.AddInt(Stored, 1);
        for (int I = 0; I < 100; ++I)
            Wide.AddInt("m" + std::to_string(I), I);
        // The expected answer is computed instead of written into the table: what counts is that
        // both ways of searching agree with AnsiSameText, whichever way it decides a pair.
        const bool Same = AnsiSameText(Stored, Asked);
        EXPECT_EQ(Narrow.HasValue(Asked), Same);
        EXPECT_EQ(Wide.HasValue(Asked), Same);
    }
}

TEST(RpcParser, WideStructsKeepOneMemberPerName)
{
    std::string Text = "{";
    for (int I = 0; I < 300; ++I)
        Text += "\"k" + std::to_string(I) + "\":" + std::to_string(I) + ",";
    // Two repeated names at the end of a wide object: "K5" in another case with the same kind,
    // "k7" with another kind. Both must find the first member through the index.
    Text += "\"K5\":-1,\"k7\":\"x\"}";
    auto S = TRpcStruct::CreateFromString(Text);
    EXPECT_EQ(S->Count(), 300);
    EXPECT_EQ(S->GetValuesAsInteger("k5"), -1);
    EXPECT_EQ(S->GetValuesAsInteger("K299"), 299);
    EXPECT_EQ(S->GetValuesAsString("k7"), "x"); // the last value of a name, of whatever kind, where the first stood
    EXPECT_EQ(S->GetNames(7), "k7");
    // The value came from "K5", but the member keeps its first spelling and its first place.
    EXPECT_EQ(S->GetNames(5), "k5");
    EXPECT_FALSE(S->HasValue("k300"));
}

// Every double written as JSON or XML-RPC text reads back as the same bits.
TEST(RpcParser, NumbersReadBackAsWritten)
{
    const struct { double Value; std::string_view Text; } Cases[] = {
        {3900055586022765.0, "3900055586022765.0"},
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740993.0, "9007199254740992.0"},  // 2^53+1 is read as 2^53
        {-484735.27582247433, "-484735.27582247433"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
        {5e-324, "4.94065645841247E-324"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e21, "1E21"},
        {1e-7, "1E-7"},
        {123456789012.5, "123456789012.5"},
        {-2.5e-300, "-2.5E-300"},
    };
    // Compares the bit patterns, because with == the values -0.0 and 0.0 would pass as equal and a
    // lost sign would go unseen.
    auto Bits = [](double V) { return std::bit_cast<std::uint64_t>(V); };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(TXMLRPCHelper::DoubleToString(C.Value), C.Text);

        TRpcResult Doc;
        Doc.Params()->AddArray()->AddDouble(C.Value);
        std::string Json = Doc.SaveAsJson(true);
        EXPECT_EQ(Json, "[" + std::string(C.Text) + "]");
        // An independent reader must recover the same double from the text, so that the writer is
        // not confirmed by our own parser alone.
        EXPECT_EQ(Bits(nlohmann::json::parse(Json)[0].get<double>()), Bits(C.Value));
        auto Back = TRpcArray::CreateFromString(Json);
        auto* D = dynamic_cast<TRpcDouble*>(Back->GetValue(0));
        // The kind matters as much as the value: had 1E21 or 9007199254740992.0 come back as
        // something other than a double node, the cast would give null.
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(Bits(D->Value()), Bits(C.Value));

        std::unique_ptr<TxmlDocument, TxmlFree> Xml(Doc.SaveAsXml());
        std::string XmlText = SaveToString(*Xml);
        EXPECT_NE(XmlText.find("<double>" + std::string(C.Text) + "</double>"), std::string::npos) << XmlText;
        TxmlPtr<TXmlRpcResult> Read(new TXmlRpcResult(nullptr));
        LoadfromString(*Read, XmlText);
        auto* Array = dynamic_cast<TxmlRpcArray*>(Read->Params()->GetValue(0));
        ASSERT_NE(Array, nullptr);
        EXPECT_EQ(Bits(Array->GetValue(0)->GetAsVariant().AsDouble()), Bits(C.Value));
    }
}

TEST(RpcParser, EveryCharacterComesBackAsWritten)
{
    const struct { std::string_view Text, Canonical; } Cases[] = {
        {R"({"a":"x\u0000y"})", R"({"a":"x\u0000y"})"},
        {R"({"a\u0000b":1})", R"({"a\u0000b":1})"},
        {R"({"\u0000":"\u0000"})", R"({"\u0000":"\u0000"})"},
        {R"(["\u00a0","\u00A0 "])", "[\"\xC2\xA0\",\"\xC2\xA0 \"]"},
        {R"(["\u0001\u001f\u007f\t"])", "[\"\\u0001\\u001f\x7F\\t\"]"},
        {"[\"\xF0\x9F\x98\x80\",\"\\ud83d\\ude00\"]", "[\"\xF0\x9F\x98\x80\",\"\xF0\x9F\x98\x80\"]"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(Canon(C.Text), C.Canonical);
        // The written form must read back to itself, so writing a text a second time changes
        // nothing.
        EXPECT_EQ(Canon(C.Canonical), C.Canonical);
        ExpectJson(std::string(C.Canonical));
    }
    TRpcResult Doc;
    Doc.LoadFromString(R"({"a\u0000b":"x\u0000y"})");
    TRpcStruct* S = Doc.ContentStruct();
    // The length is given because the constructor from a C string would stop at the NUL and
    // compare just "a". For the same reason the name "a" alone must not be found below.
    EXPECT_EQ(S->GetNames(0), std::string("a\0b", 3));
    EXPECT_EQ(S->GetValuesAsString(std::string("a\0b", 3)), std::string("x\0y", 3));
    EXPECT_FALSE(S->HasValue("a"));

    TRpcResult Fault;
    Fault.EncodeError(1, std::string("a\0\xC2\xA0", 4));
    EXPECT_EQ(Fault.SaveAsJson(true), "{ \"version\" : \"1.1\",\"error\" : {\"faultCode\" : 1,\"faultString\" : "
                                      "\"a\\u0000\xC2\xA0\"}}");
}

// A member name ending with "[]" appends the text to the array of that name;
// a member of that name holding anything else goes, as a repeated name's
// value does, so that what is written reads back the same.
TEST(RpcParser, AppendFormTakesTheArrayOfItsName)
{
    // The order in the text decides. "t[]" after a number or an object drops that value and starts
    // an array, after an array it appends to it, and a plain "t" after "t[]" replaces the array.
    const struct { std::string_view Text, Canonical; } Cases[] = {
        {R"({"t[]":"x","t[]":"y"})", R"({"t":["x","y"]})"},
        {R"({"t":[1],"t[]":"x"})", R"({"t":[1,"x"]})"},
        {R"({"t":9,"t[]":""})", R"({"t":[""]})"},
        {R"({"t":{"a":1},"t[]":"x","u":null,"u[]":"y"})", R"({"t":["x"],"u":["y"]})"},
        {R"({"t[]":"x","t":2})", R"({"t":2})"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(Canon(C.Text), C.Canonical);
        EXPECT_EQ(Canon(C.Canonical), C.Canonical);
    }
}

// Every code point in values, and a sample of them in member names, written
// by the tree and read by Python's json, then written by Python (escaped and
// not) and read by the parser.
TEST(RpcParser, EveryCodePointThroughPythonsJson)
{
    // Gives the UTF-8 text of the code points from Lo up to but not including Hi. Surrogates are
    // left out because UTF-8 has no form for them, and the upper bound stops the last block at
    // U+10FFFF.
    const auto Chunk = [](char32_t Lo, char32_t Hi) {
        std::string Text;
        for (char32_t C = Lo; C < Hi && C < 0x110000; ++C)
            if (C < 0xD800 || C > 0xDFFF)
                AppendCodePoint(Text, C);
        return Text;
    };
    TRpcResult Doc;
    TRpcStruct* Root = Doc.Params()->AddStruct();
    TRpcArray* Values = Root->AddArray("values");
    TRpcStruct* Names = Root->AddStruct("names");
    for (char32_t Lo = 0; Lo < 0x110000; Lo += 4096) {
        Values->AddString(Chunk(Lo, Lo + 4096));
        Names->AddInt(Chunk(Lo, Lo + 64), static_cast<std::int32_t>(Lo));
    }
    Names->AddInt(Chunk(0x60, 0x120), -1);
    // 0x110000 / 4096 is 272 blocks, plus the extra name. A smaller count would mean that two
    // names were taken as equal when case is ignored.
    ASSERT_EQ(Names->Count(), 273);
    TMemoryStream Utf8;
    Doc.SaveAsJSONToStream(Utf8, {}, /*iOnlyResult=*/true);
    const std::string Written = Contents(Utf8);
    // Writing to a stream and writing to a string must give the same bytes, so the rest of the
    // test can use either.
    EXPECT_EQ(Doc.SaveAsJson(true), Written);

    const TTempFolder Folder;
    const std::string Ascii = Folder.Path() + "/ascii.json", Raw = Folder.Path() + "/raw.json";
    // The script builds the same document by itself, so what it compares does not come from the
    // tree. It checks the order of the names as well, which comparing Python dictionaries would
    // ignore, and then writes the document twice: with escapes, and as plain UTF-8.
    const TPeerResult Python =
        RunPeer("python3",
                {"-c",
                 "import json, sys\n"
                 "def chunk(lo, hi):\n"
                 "    return ''.join(chr(c) for c in range(lo, min(hi, 0x110000)) if not 0xD800 <= c <= 0xDFFF)\n"
                 "names = {chunk(lo, lo + 64): lo for lo in range(0, 0x110000, 4096)}\n"
                 "names[chunk(0x60, 0x120)] = -1\n"
                 "expected = {'values': [chunk(lo, lo + 4096) for lo in range(0, 0x110000, 4096)], 'names': names}\n"
                 "with open(sys.argv[1], encoding='utf-8') as f:\n"
                 "    got = json.load(f)\n"
                 "same = got == expected and list(got['names']) == list(names)\n"
                 "print('same' if same else 'differ')\n"
                 "with open(sys.argv[2], 'w', encoding='utf-8') as f:\n"
                 "    json.dump(expected, f)\n"
                 "with open(sys.argv[3], 'w', encoding='utf-8') as f:\n"
                 "    json.dump(expected, f, ensure_ascii=False)\n",
                 Folder.Write("tree.json", Written), Ascii, Raw},
                "python3");
    EXPECT_EQ(Python.ExitCode, 0);
    EXPECT_EQ(Python.Output, "same\n");
    for (const std::string& Path : {Ascii, Raw}) {
        SCOPED_TRACE(Path);
        TRpcResult Back;
        Back.LoadFromString(ReadFileBytes(Path));
        // A plain comparison inside EXPECT_TRUE: on failure EXPECT_EQ would print both texts,
        // which hold all the code points.
        EXPECT_TRUE(Back.SaveAsJson(true) == Written);
    }
}

namespace {

// Python's comparison of a value json read from a text with the one it
// reads from what the tree wrote: the same kinds, names in the same order,
// every float to the bit; and, to read what the tree wrote, json refusing a
// name written twice in one object (which it would read as the last value).
constexpr const char* PythonSameValues =
    "import json, math, sys\n"
    "sys.setrecursionlimit(20000)\n"
    "def unique(pairs):\n"
    "    names = [k for k, _ in pairs]\n"
    "    if len(names) != len(set(names)):\n"
    "        raise ValueError('a name written twice in ' + repr(names)[:80])\n"
    "    return dict(pairs)\n"
    "def written(o):\n"
    "    return json.loads(o, object_pairs_hook=unique)\n"
    "def same(a, b, path):\n"
    "    if type(a) != type(b):\n"
    "        return path + ': ' + repr(a) + ' against ' + repr(b)\n"
    "    if isinstance(a, dict):\n"
    "        if list(a) != list(b):\n"
    "            return path + ': names ' + repr(list(a)) + ' against ' + repr(list(b))\n"
    "        for k in a:\n"
    "            d = same(a[k], b[k], path + '/' + k)\n"
    "            if d: return d\n"
    "    elif isinstance(a, list):\n"
    "        if len(a) != len(b):\n"
    "            return path + ': ' + str(len(a)) + ' items against ' + str(len(b))\n"
    "        for i, (x, y) in enumerate(zip(a, b)):\n"
    "            d = same(x, y, path + '[' + str(i) + ']')\n"
    "            if d: return d\n"
    "    elif isinstance(a, float):\n"
    "        if repr(a) != repr(b):\n"
    "            return path + ': ' + repr(a) + ' against ' + repr(b)\n"
    "    elif a != b:\n"
    "        return path + ': ' + repr(a) + ' against ' + repr(b)\n"
    "    return None\n"
    "def texts(name):\n"
    "    with open(name, 'rb') as f:\n"
    "        return f.read().decode('utf-8').split('\\0')[:-1]\n";

} // namespace

// Generated texts of every shape, and chains nested up to the limit, read
// by the parser and written by the tree, against Python's json: the written text holds the same values, in
// the same order, of the same kinds (integers to the unit), every double to the
// bit; and the texts Python writes of those values (escaped and not, with
// blanks) read back to the same written text.
TEST(RpcParser, GeneratedTextsAgreeWithPythonsJson)
{
    constexpr int Shaped = 300;
    // Then chains nested up to the parser's limit.
    constexpr int Depths[] = {MaxJsonNesting, MaxJsonNesting - 1, 300, 64};
    constexpr int Documents = Shaped + static_cast<int>(std::size(Depths));
    // The fixed seed yields the same documents in each run, so the number of a failing text can be
    // used to find it again.
    TJsonGenerator Generator(20260164);
    std::string Inputs, Written;
    for (int I = 0; I < Documents; ++I) {
        // The first 300 are of mixed shape; from 300 on the index less 300 picks the depth, so
        // text 300 is nested as deep as the parser allows.
        const std::string Text = I < Shaped ? Generator.Document() : Generator.Nested(Depths[I - Shaped]);
        // A NUL ends each text, and the script splits at it and drops the empty last piece. It can
        // serve as a separator because JSON has no raw control characters; newlines could not, as
        // they may stand between values.
        Inputs += Text + '\0';
        Written += Canon(Text) + '\0';
    }
    const TTempFolder Folder;
    const std::string Again = Folder.File("again.json");
    // Python reads each input and what the tree wrote for it, and prints a line for each pair that
    // differs. It also writes its own version of the values, varying indents and escapes with the
    // number of the text, for the loop at the end of the test.
    const std::vector<std::string> Lines =
        PythonLines(std::string(PythonSameValues) +
                        "inputs, written = texts(sys.argv[1]), texts(sys.argv[2])\n"
                        "agree = 0\n"
                        "again = []\n"
                        "for n, (i, w) in enumerate(zip(inputs, written)):\n"
                        "    v = json.loads(i)\n"
                        "    d = same(v, json.loads(w), '')\n"
                        "    if d: print('text', n, d)\n"
                        "    else: agree += 1\n"
                        "    again.append(json.dumps(v, ensure_ascii=n % 2 == 0, indent=(2 if n % 3 == 0 else None)))\n"
                        "with open(sys.argv[3], 'wb') as f:\n"
                        "    f.write(''.join(t + '\\0' for t in again).encode('utf-8'))\n"
                        "print('agree', agree, 'of', len(inputs))\n",
                    {Folder.Write("inputs.json", Inputs), Folder.Write("written.json", Written), Again});
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "agree " + std::to_string(Documents) + " of " + std::to_string(Documents));
    // The last line is the total and is skipped here. At most five differences are reported, so
    // that a general failure stays readable.
    for (std::size_t L = 0; L + 1 < Lines.size() && L < 5; ++L)
        ADD_FAILURE() << Lines[L];

    const std::string AgainTexts = ReadFileBytes(Again);
    std::size_t From = 0, WrittenFrom = 0;
    for (int I = 0; I < Documents; ++I) {
        // The two files are walked side by side, one text at a time, with a position of their own,
        // since Python's version of a text differs in length from ours.
        const std::size_t End = AgainTexts.find('\0', From), WrittenEnd = Written.find('\0', WrittenFrom);
        ASSERT_NE(End, std::string::npos);
        const std::string_view Text = std::string_view(AgainTexts).substr(From, End - From);
        EXPECT_EQ(Canon(Text), std::string_view(Written).substr(WrittenFrom, WrittenEnd - WrittenFrom)) << "text " << I;
        From = End + 1;
        WrittenFrom = WrittenEnd + 1;
    }
}

namespace {

// What the parser makes of a text: its compact JSON, or "!" and the error.
std::string ReadOrError(std::string_view Text)
{
    try {
        return Canon(Text);
    } catch (const TRpcException& E) {
        // No JSON text begins with "!", so the mark separates an error from a value. The Python
        // scripts test for it in the same way.
        return "!" + E.Message();
    }
}

// The same through TRpcStruct::CreateFromString.
std::string StructOrError(std::string_view Text)
{
    try {
        return TRpcStruct::CreateFromString(Text)->SaveAsString();
    } catch (const TRpcException& E) {
        return "!" + E.Message();
    }
}

// Decides which texts may also go through TRpcStruct::CreateFromString. That function takes other
// text as form fields and an array as an empty struct, so a comparison with the document's reading
// makes sense just for objects.
bool IsObjectText(std::string_view Text)
{
    const std::size_t First = Text.find_first_not_of(" \t\r\n");
    return First != std::string_view::npos && Text[First] == '{';
}

} // namespace

// Integers about 2^53 and 2^63, text after the document, blanks after it,
// texts that end inside it or stop at a bad number, repeated names: read by
// the parser, and by Python's json. Where both read the text, Python reads
// the same values from what the tree wrote; the parser refuses an integer
// past 64 bits and a number past the doubles, which Python reads (the tree
// holds neither, and changing them would be worse); the "name[]" form
// collects texts into an array. An object reads the same through
// TRpcStruct::CreateFromString.
TEST(RpcParser, NumbersEndsAndRepeatedNamesBesidePythonsJson)
{
    // The values index the Verdicts array in the loop over Python's lines, so the two have to keep
    // the same order.
    enum TPeer { Same, Refuses, ReadsPastTheTree, OtherValue };
    // Ours is the text written or the error marked with "!". A text that ends too soon is reported
    // with an empty character one place past its end: {"a":1 has six characters and fails at 7.
    const struct
    {
        std::string_view Text, Ours;
        TPeer Python;
    } Cases[] = {
        {R"({"a":9007199254740993})", R"({"a":9007199254740993})", Same},
        {R"({"a":9223372036854775807})", R"({"a":9223372036854775807})", Same},
        {R"({"a":-9223372036854775808})", R"({"a":-9223372036854775808})", Same},
        {"[9007199254740991,9007199254740992,-9007199254740993,2147483648,-2147483649,4294967296]",
         "[9007199254740991,9007199254740992,-9007199254740993,2147483648,-2147483649,4294967296]", Same},
        {"[-0,0,2147483647,-2147483648,1.5e3,9007199254740993.0]",
         "[0,0,2147483647,-2147483648,1500.0,9007199254740992.0]", Same},
        {R"({"a":9223372036854775808})", "!Unexecepted char } at position 25 state 0, }", ReadsPastTheTree},
        {"[-9223372036854775809]", "!Unexecepted char ] at position 22 state 0, ]", ReadsPastTheTree},
        {"[123456789012345678901234567890]", "!Unexecepted char ] at position 32 state 0, ]", ReadsPastTheTree},
        {R"({"a":1E400,"x":1})", "!Unexecepted char , at position 11 state 0, ,\"x\":1}", ReadsPastTheTree},
        {R"({"a":[1]}garbage)", "!Unexecepted char g at position 10 state 0, garbage", Refuses},
        {R"({"a":[1]} {})", "!Unexecepted char { at position 11 state 0, {}", Refuses},
        {"[1]]", "!Unexecepted char ] at position 4 state 0, ]", Refuses},
        {"[1],", "!Unexecepted char , at position 4 state 0, ,", Refuses},
        {"[1] \"x\"", "!Unexecepted char \" at position 5 state 0, \"x\"", Refuses},
        {"{\"a\":[1],\"x\":1}  \n", R"({"a":[1],"x":1})", Same},
        {" \t\r\n[1] \r\n", "[1]", Same},
        {R"({"a":1)", "!Unexecepted char  at position 7 state 2, ", Refuses},
        {"[1,2", "!Unexecepted char  at position 5 state 2, ", Refuses},
        {R"({"a":"x)", "!Unexecepted char  at position 8 state 1, ", Refuses},
        {R"({"a":[1,{"b":2}])", "!Unexecepted char  at position 17 state 0, ", Refuses},
        {R"({"a":)", "!Unexecepted char  at position 6 state 0, ", Refuses},
        {R"({"b":[1,2],"b":[3]})", R"({"b":[3]})", Same},
        {R"({"a":1,"b":2,"a":"x"})", R"({"a":"x","b":2})", Same},
        {R"({"a":{"x":1},"a":null})", R"({"a":null})", Same},
        {R"({"a":[1],"a":{"y":2}})", R"({"a":{"y":2}})", Same},
        {R"({"a":true,"a":9223372036854775807})", R"({"a":9223372036854775807})", Same},
        {R"({"a":{"b":[1],"b":{"c":[2],"c":3}}})", R"({"a":{"b":{"c":3}}})", Same},
        {R"({"t[]":"x","t[]":"y"})", R"({"t":["x","y"]})", OtherValue},
    };
    std::string Inputs, Ours;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string Got = ReadOrError(C.Text);
        EXPECT_EQ(Got, C.Ours);
        if (IsObjectText(C.Text)) {
            EXPECT_EQ(StructOrError(C.Text), Got);
        }
        Inputs += std::string(C.Text) + '\0';
        Ours += Got + '\0';
    }
    const TTempFolder Folder;
    const std::vector<std::string> Lines =
        PythonLines(std::string(PythonSameValues) + "inputs, ours = texts(sys.argv[1]), texts(sys.argv[2])\n"
                                                    "for i, o in zip(inputs, ours):\n"
                                                    "    try:\n"
                                                    "        v = json.loads(i)\n"
                                                    "    except ValueError:\n"
                                                    "        print('refuses')\n"
                                                    "        continue\n"
                                                    "    if o.startswith('!'):\n"
                                                    "        print('reads', json.dumps(v)[:60])\n"
                                                    "        continue\n"
                                                    "    d = same(v, written(o), '')\n"
                                                    "    print('differs ' + d if d else 'same')\n",
                    {Folder.Write("inputs.json", Inputs), Folder.Write("ours.json", Ours)});
    ASSERT_EQ(Lines.size(), std::size(Cases));
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        static constexpr std::string_view Verdicts[] = {"same", "refuses", "reads", "differs"};
        // Compares the beginning alone, as the lines for "reads" and "differs" carry the value or
        // the difference behind the word.
        EXPECT_TRUE(Lines[I].starts_with(Verdicts[Cases[I].Python])) << Cases[I].Text << ": Python " << Lines[I];
    }
}

// An integer outside 32 bits is a node of its own, the same in every form.
TEST(RpcParser, AnIntegerPast32BitsKeepsItsValue)
{
    TRpcResult Doc;
    Doc.LoadFromString(R"({"big":9223372036854775807,"small":-9007199254740993})");
    TRpcStruct* S = Doc.ContentStruct();
    auto* Big = dynamic_cast<TRpcInt64*>(S->GetValue("big"));
    ASSERT_NE(Big, nullptr);
    EXPECT_EQ(Big->Value(), INT64_MAX);
    EXPECT_EQ(S->GetValuesAsString("small"), "-9007199254740993");
    // Minus 2^53 - 1 lies halfway between two doubles and is rounded to the even one, -2^53. The
    // text form on the line above keeps the exact digits.
    EXPECT_EQ(S->GetValuesAsDouble("small"), -9007199254740992.0);
    EXPECT_EQ(S->GetValuesAsInteger("big"), 0); // as a double outside 32 bits
    EXPECT_TRUE(S->GetValuesAsBoolean("big"));
    EXPECT_EQ(Big->AsString(), "9223372036854775807");
    EXPECT_EQ(Big->ValueAsVariant().VarType(), varInt64);

    TRpcStruct Copy(nullptr);
    Copy.Assign(S);
    EXPECT_EQ(Json(Copy), R"({"big":9223372036854775807,"small":-9007199254740993})");
    // Like SetAsString on a string, SetAsVariant moves the saved value along. That makes
    // 5000000000 the reference for the two changes that follow.
    Big->SetAsVariant(Variant(5000000000LL));
    EXPECT_EQ(Big->Modified(), rpcoNone);
    Big->SetValue(-1);
    EXPECT_EQ(Big->Modified(), rpcoModified);
    Big->SetValue(5000000000LL);
    EXPECT_EQ(Big->Modified(), rpcoNone); // back to its saved value
    EXPECT_EQ(Doc.SaveAsJson(true), R"({"big":5000000000,"small":-9007199254740993})");

    // XML-RPC's int has 32 bits: such an integer goes as a double, as it went
    // before, when a double holds it to the unit (-2^53-1 does not: below).
    S->RemoveValue("small");
    std::unique_ptr<TxmlDocument, TxmlFree> Xml(Doc.SaveAsXml());
    const std::string XmlText = SaveToString(*Xml);
    EXPECT_NE(XmlText.find("<double>5000000000.0</double>"), std::string::npos) << XmlText;
    // One that no double holds to the unit is refused rather than sent changed,
    // in a struct or an array alike.
    for (std::string_view Text : {R"({"a":[1,9007199254740993]})", R"({"a":-9223372036854775807})"}) {
        SCOPED_TRACE(Text);
        TRpcResult Inexact;
        Inexact.LoadFromString(Text);
        try {
            std::unique_ptr<TxmlDocument, TxmlFree> Refused(Inexact.SaveAsXml());
            // Reached when nothing was thrown; the XML is shown to tell which changed number would
            // have been sent.
            ADD_FAILURE() << SaveToString(*Refused);
        } catch (const TRpcException& E) {
            EXPECT_NE(E.Message().find("ne peut pas s'écrire en XML-RPC"), std::string::npos) << E.Message();
        }
    }
    TRpcResult Exact;
    // 2^53 and -2^63 are powers of two, so a double holds them exactly despite their size. The
    // rule goes by whether the value survives and not by how large it is.
    Exact.LoadFromString(R"([9007199254740992,-9223372036854775808])");
    std::unique_ptr<TxmlDocument, TxmlFree> ExactXml(Exact.SaveAsXml());
    const std::string ExactText = SaveToString(*ExactXml);
    EXPECT_NE(ExactText.find("<double>9007199254740992.0</double>"), std::string::npos) << ExactText;

    auto Items = TRpcArray::CreateFromString("[4294967296]");
    TStringList Lines;
    Items->SaveToStrings(Lines);
    EXPECT_EQ(Lines.Strings(0), "4294967296");
}

// Generated documents at the edges (integers about 2^53 and 2^63 and past 64
// bits, numbers past the doubles, repeated names, every escape, blanks or
// text after the document, texts cut short), read by the parser and by
// Python's json. The parser reads a text when Python reads it, to the same
// values, kind for kind and in the same order, in the text it writes; it
// refuses a text when Python does, or when Python reads an integer past 64
// bits or a number past the doubles into it (the tree holds neither). An
// object reads the same through TRpcStruct::CreateFromString.
TEST(RpcParser, GeneratedEdgesReadAsPythonsJsonReadsThem)
{
    constexpr unsigned Seed = 20261650;
    // Puts the seed into the message of any check that fails below, which is what is needed to
    // generate the same documents again.
    SCOPED_TRACE("seed " + std::to_string(Seed));
    constexpr int Documents = 500;
    TJsonGenerator Generator(Seed, /*Edges=*/true);
    std::string Inputs, Ours;
    int Refused = 0;
    for (int I = 0; I < Documents; ++I) {
        const std::string Text = Generator.DocumentAtTheEdges();
        const std::string Got = ReadOrError(Text);
        Refused += Got.starts_with('!');
        if (IsObjectText(Text)) {
            EXPECT_EQ(StructOrError(Text), Got) << "text " << I;
        }
        Inputs += Text + '\0';
        Ours += Got + '\0';
    }
    // Both outcomes, each in number.
    EXPECT_GT(Refused, Documents / 5);
    EXPECT_LT(Refused, Documents * 4 / 5);
    const TTempFolder Folder;
    // Python would read integers of any size, infinities and NaN. The three hooks make it refuse
    // what the tree cannot hold, so that a text counts as agreed when both refuse it, or when both
    // read it and the values match in kind, order and bits.
    const std::vector<std::string> Lines = PythonLines(
        std::string(PythonSameValues) +
            "class Past(Exception):\n"
            "    pass\n"
            "def whole(t):\n"
            "    v = int(t)\n"
            "    if not -2**63 <= v < 2**63: raise Past(t)\n"
            "    return v\n"
            "def real(t):\n"
            "    v = float(t)\n"
            "    if math.isinf(v): raise Past(t)\n"
            "    return v\n"
            "def constant(t):\n"
            "    raise ValueError(t)\n"
            "inputs, ours = texts(sys.argv[1]), texts(sys.argv[2])\n"
            "agree = 0\n"
            "for n, (i, o) in enumerate(zip(inputs, ours)):\n"
            "    try:\n"
            "        v = json.loads(i, parse_int=whole, parse_float=real, parse_constant=constant)\n"
            "    except (ValueError, Past) as e:\n"
            "        if o.startswith('!'): agree += 1\n"
            "        else: print('text', n, 'read where Python refuses it (' + str(e) + '):', repr(i[-80:]))\n"
            "        continue\n"
            "    if o.startswith('!'):\n"
            "        print('text', n, 'refused where Python reads it:', o[:100], repr(i[:80]))\n"
            "        continue\n"
            "    try:\n"
            "        d = same(v, written(o), '')\n"
            "    except ValueError as e:\n"
            "        d = str(e)\n"
            "    if d: print('text', n, d)\n"
            "    else: agree += 1\n"
            "print('agree', agree, 'of', len(inputs))\n",
        {Folder.Write("inputs.json", Inputs), Folder.Write("ours.json", Ours)});
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), "agree " + std::to_string(Documents) + " of " + std::to_string(Documents));
    for (std::size_t L = 0; L + 1 < Lines.size() && L < 5; ++L)
        ADD_FAILURE() << Lines[L];
}

// The fixtures read by our parser and by nlohmann-json agree value for value.
namespace {

// Walks the tree of nlohmann-json and demands the matching node at each step. A fatal check leaves
// just the call it stands in, so the siblings of a bad value are still compared; the path in the
// trace says where it was.
void ExpectSame(TRpcBase* N, const nlohmann::json& J, const std::string& Path)
{
    SCOPED_TRACE(Path);
    if (J.is_object()) {
        auto* S = dynamic_cast<TRpcStruct*>(N);
        ASSERT_NE(S, nullptr);
        // Equal sizes are needed first: the loop asks for the names known to nlohmann-json and
        // would not notice extra ones. A name missing in the struct gives a null node, which then
        // fails its own cast.
        ASSERT_EQ(static_cast<std::size_t>(S->Count()), J.size());
        for (auto It = J.begin(); It != J.end(); ++It)
            ExpectSame(S->GetValue(It.key()), It.value(), Path + "/" + It.key());
    } else if (J.is_array()) {
        auto* A = dynamic_cast<TRpcBaseArray*>(N);
        ASSERT_NE(A, nullptr);
        ASSERT_EQ(static_cast<std::size_t>(A->ValueCount()), J.size());
        for (std::size_t I = 0; I < J.size(); ++I)
            ExpectSame(A->GetValue(static_cast<int>(I)), J[I], Path + "[" + std::to_string(I) + "]");
    } else if (J.is_string()) {
        auto* S = dynamic_cast<TRpcString*>(N);
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(S->Value(), J.get<std::string>());
    } else if (J.is_boolean()) {
        auto* B = dynamic_cast<TRpcBoolean*>(N);
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(B->Value(), J.get<bool>());
    } else if (J.is_null()) {
        // A null has no node class of its own: the parser stores an empty struct, which is written
        // as null by default.
        auto* S = dynamic_cast<TRpcStruct*>(N);
        ASSERT_NE(S, nullptr);
        EXPECT_TRUE(S->isEmpty());
    } else if (J.is_number_integer() && J.get<std::int64_t>() >= INT32_MIN && J.get<std::int64_t>() <= INT32_MAX) {
        // The integer branches go from narrow to wide. A value within 32 bits must be a TRpcInt,
        // and finding a TRpcInt64 there would be a failure even with the right number.
        auto* I = dynamic_cast<TRpcInt*>(N);
        ASSERT_NE(I, nullptr);
        EXPECT_EQ(I->Value(), J.get<std::int64_t>());
    } else if (J.is_number_integer()) {
        auto* I = dynamic_cast<TRpcInt64*>(N);
        ASSERT_NE(I, nullptr);
        EXPECT_EQ(I->Value(), J.get<std::int64_t>());
    } else {
        auto* D = dynamic_cast<TRpcDouble*>(N);
        ASSERT_NE(D, nullptr);
        EXPECT_DOUBLE_EQ(D->Value(), J.get<double>());
    }
}

const char* const JsonFixtures[] = {"jsonrpc-reply.json", "jsonrpc-fault.json", "values.json"};

} // namespace

TEST(RpcParser, AgreesWithAnIndependentParser)
{
    for (const char* Name : JsonFixtures) {
        SCOPED_TRACE(Name);
        std::string Text = ReadFixture(Name);
        TRpcResult Doc;
        Doc.LoadFromString(Text);
        // The top value of a text is the first param of the document, so the comparison begins
        // there and not at the document.
        ExpectSame(Doc.Params()->GetValue(0), nlohmann::json::parse(Text), "");
        ExpectJson(Doc.SaveAsJson(false));
        // Both texts are parsed before comparing, so blanks and the way a number is spelled do not
        // count, just the values.
        EXPECT_EQ(nlohmann::json::parse(Doc.SaveAsJson(true)), nlohmann::json::parse(Text));
    }
}

TEST(RpcParser, SlowDamagedTextsGiveATreeOrTheError)
{
    // A fixed seed, and plain remainders in place of the library's distributions, whose results
    // may differ between implementations: the damage is the same in each run.
    std::mt19937 Random(4242);
    for (const char* Name : JsonFixtures) {
        std::string Text = ReadFixture(Name);
        std::vector<std::string> Inputs;
        // Takes every beginning of the text, from the empty one to the whole, so a cut falls
        // inside each token once.
        for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut)
            Inputs.push_back(Text.substr(0, Cut));
        for (int I = 0; I < 400; ++I) {
            std::string M = Text;
            int Edits = 1 + static_cast<int>(Random() % 4);
            // Overwrites one to four bytes and leaves the length alone. The replacements are the
            // 17 characters of the literal and its closing NUL, hence the remainder by 18; among
            // them are a control character and the first byte of a two-byte UTF-8 letter.
            for (int E = 0; E < Edits; ++E)
                M[Random() % M.size()] = "{}[]\",:\\u0e.-a \x01\xC3"[Random() % 18];
            Inputs.push_back(M);
        }
        for (const std::string& In : Inputs) {
            TRpcResult Doc;
            // Being refused is as good a result as being read. An exception of another class is
            // not caught and fails the test.
            try {
                Doc.LoadFromString(In);
            } catch (const TRpcException&) {
            }
            // Checked after a failed load too: whatever the document holds at that point must
            // still be written as valid JSON.
            std::string Out = Doc.SaveAsJson(false);
            ASSERT_TRUE(nlohmann::json::accept(Out)) << In << "\n-> " << Out;
        }
    }
}
