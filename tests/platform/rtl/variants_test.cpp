#include "variants.h"

#include "fmtsettings.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

enum TOutcome { okText, castError, invalidOp };

// A conversion's result as text, or which error it raised.
std::string Converted(const std::function<std::string()>& Convert, TOutcome& Outcome)
{
    Outcome = okText;
    try {
        return Convert();
    }
    catch (const EVariantTypeCastError& E) {
        Outcome = castError;
        EXPECT_EQ(E.Message(), "Invalid variant type conversion");
    }
    catch (const EVariantInvalidOpError& E) {
        Outcome = invalidOp;
        EXPECT_EQ(E.Message(), "Invalid variant operation");
    }
    return {};
}

TEST(Variant, ConvertsWithTheRuntimeRules)
{
    // The process settings are French: "," is the decimal separator.
    const struct { Variant V; TVarType To; TOutcome Outcome; const char* Text; } Cases[] = {
        {Variant(2.5), varInteger, okText, "2"},          // half to even
        {Variant(3.5), varInteger, okText, "4"},
        {Variant(-2.5), varInt64, okText, "-2"},
        {Variant("12"), varInteger, okText, "12"},
        {Variant("1,5"), varDouble, okText, "1,5"},
        {Variant("1.5"), varDouble, castError, ""},        // not the decimal separator here
        {Variant("abc"), varInteger, castError, ""},
        {Variant(true), varInteger, okText, "-1"},
        {Variant(1.5), varUString, okText, "1,5"},
        {Variant(true), varUString, okText, "True"},
        {Variant("false"), varBoolean, okText, "False"},
        {Variant("0"), varBoolean, okText, "False"},
        {Variant("oui"), varBoolean, castError, ""},
        {Variant(Currency{12345}), varUString, okText, "1,2345"},
        {Variant(1.23456), varCurrency, okText, "1,2346"},
        {Variant(), varInteger, okText, "0"},
        {Variant(), varUString, okText, ""},
        {Variant::Null(), varInteger, castError, ""},
        {Variant::Null(), varUString, castError, ""},
        {Variant(static_cast<unsigned long long>(18446744073709551615ull)), varUString, okText,
         "18446744073709551615"},
        {Variant("\xC5\x93\xE2\x82\xAC"), varString, okText, "\xC5\x93\xE2\x82\xAC"},  // œ€ fit Windows-1252
        {Variant("\xE2\x86\x92"), varString, okText, "?"},  // an arrow does not
        {VarArrayOf({1, 2}), varInteger, castError, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(VarToStr(C.V.IsNull() || VarIsArray(C.V) ? Variant("?") : C.V) + " to " +
                     std::to_string(C.To));
        TOutcome Outcome;
        std::string Text = Converted([&] { return VarAsType(C.V, C.To).AsString(); }, Outcome);
        EXPECT_EQ(Outcome, C.Outcome);
        if (C.Outcome == okText) {
            EXPECT_EQ(Text, C.Text);
            EXPECT_EQ(VarAsType(C.V, C.To).VarType(), C.To);
        }
    }
}

TEST(Variant, HoldsItsTypeCodes)
{
    const struct { Variant V; TVarType Type; } Cases[] = {
        {Variant(), varEmpty}, {Variant::Null(), varNull}, {Variant(short(1)), varSmallint},
        {Variant(1), varInteger}, {Variant(1.0f), varSingle}, {Variant(1.0), varDouble},
        {Variant(Currency{1}), varCurrency}, {Variant::FromDate(1), varDate}, {Variant::FromOleStr("a"), varOleStr},
        {Variant(true), varBoolean}, {Variant(static_cast<signed char>(1)), varShortInt},
        {Variant(static_cast<unsigned char>(1)), varByte}, {Variant(static_cast<unsigned short>(1)), varWord},
        {Variant(1u), varLongWord}, {Variant(1LL), varInt64}, {Variant(1ULL), varUInt64},
        {Variant::FromAnsiBytes("a"), varString}, {Variant("a"), varUString},
        {VarArrayCreate({0, 1}, varInteger), static_cast<TVarType>(varArray | varInteger)}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Type);
        EXPECT_EQ(VarType(C.V), C.Type);
    }
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    EXPECT_FALSE(VarIsEmpty(Variant::Null()));
    EXPECT_TRUE(VarIsEmpty(Variant()));
}

TEST(Variant, MovesBetweenKindsLeaveTheSourceEmpty)
{
    // Every pair of a plain kind, a text and an array: the target takes the
    // value, the source is left empty, a value moved onto itself stays.
    const std::function<Variant()> Makers[] = {
        [] { return Variant(true); }, [] { return Variant(2.5); }, [] { return Variant(7LL); },
        [] { return Variant::FromDate(3); }, [] { return Variant(std::string(40, 't')); },
        [] { return Variant::FromOleStr("o"); }, [] { return VarArrayCreate({0, 1}, varInteger); }, [] { return Variant(); }};
    for (const auto& MakeTarget : Makers)
        for (const auto& MakeSource : Makers) {
            Variant Target = MakeTarget(), Source = MakeSource();
            const Variant Expected = MakeSource();
            Target = std::move(Source);
            SCOPED_TRACE(VarType(Expected));
            EXPECT_EQ(VarType(Target), VarType(Expected));
            if (!(VarType(Expected) & varArray)) {
                EXPECT_TRUE(VarSameValue(Target, Expected));
            }
            EXPECT_TRUE(VarIsEmpty(Source));
        }
    for (const auto& Make : Makers) {
        Variant V = Make();
        const Variant Expected = Make();
        Variant& Same = V;
        V = std::move(Same);
        EXPECT_EQ(VarType(V), VarType(Expected));
    }
}

TEST(Variant, ComparesAndComputes)
{
    EXPECT_TRUE(Variant(1) == Variant(1.0));
    EXPECT_TRUE(Variant("2") == Variant(2));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant());
    EXPECT_FALSE(Variant::Null() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(0));
    EXPECT_TRUE(Variant() == Variant(""));
    EXPECT_TRUE(Variant("a") < Variant("b"));
    EXPECT_TRUE(Variant(2) < Variant(10.5));
    EXPECT_TRUE(Variant(static_cast<unsigned long long>(UINT64_MAX)) > Variant(1LL));
    EXPECT_EQ(VarCompareValue(Variant::Null(), Variant(1)), crLessThan);

    const struct { Variant Result; TVarType Type; const char* Text; } Cases[] = {
        {Variant(2) + Variant(3), varInteger, "5"},
        {Variant(2147483647) + Variant(1), varInt64, "2147483648"},
        {Variant(7) / Variant(2), varDouble, "3,5"},
        {Variant(1.5) * Variant(2), varDouble, "3"},
        {Variant("ab") + Variant("cd"), varUString, "abcd"},
        {Variant("4") + Variant(1), varInt64, "5"},
        {Variant(Currency{10000}) + Variant(2), varCurrency, "3"},
        {Variant::FromDate(1) + Variant(1), varDate, "01/01/1900"},
        {Variant::Null() + Variant(1), varNull, ""},
        {-Variant(5), varInteger, "-5"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(C.Result.VarType(), C.Type);
        EXPECT_EQ(VarToStr(C.Result), C.Text);
    }
    try {
        (void)(Variant(1) / Variant(0));
        FAIL() << "no error";
    }
    catch (const EZeroDivide& E) {
        EXPECT_EQ(E.Message(), "Floating point division by zero");
    }
    EXPECT_THROW((void)(VarArrayOf({1}) + Variant(1)), EVariantInvalidOpError);
}

TEST(VariantArray, BoundsRedimensionAndElements)
{
    Variant A = VarArrayCreate({1, 3}, varUInt64);
    EXPECT_TRUE(VarIsArray(A));
    EXPECT_EQ(VarArrayDimCount(A), 1);
    EXPECT_EQ(VarArrayLowBound(A, 1), 1);
    EXPECT_EQ(VarArrayHighBound(A, 1), 3);
    VarArrayPut(A, Variant(static_cast<unsigned long long>(UINT64_MAX)), {3});
    VarArrayPut(A, Variant("7"), {1});  // converted to the element type
    EXPECT_EQ(VarArrayGet(A, {1}).VarType(), varUInt64);
    EXPECT_EQ(VarArrayGet(A, {3}).AsUInt64(), UINT64_MAX);
    EXPECT_EQ(VarArrayGet(A, {2}).AsUInt64(), 0u);

    Variant Copy = A;  // arrays copy by value
    VarArrayRedim(A, 5);
    EXPECT_EQ(VarArrayHighBound(A, 1), 5);
    EXPECT_EQ(VarArrayGet(A, {1}).AsInteger(), 7);
    EXPECT_EQ(VarArrayGet(A, {5}).AsInteger(), 0);
    VarArrayRedim(A, 1);
    EXPECT_EQ(VarArrayHighBound(A, 1), 1);
    EXPECT_EQ(VarArrayHighBound(Copy, 1), 3);

    Variant Grid = VarArrayCreate({0, 1, 10, 12}, varVariant);
    EXPECT_EQ(VarArrayDimCount(Grid), 2);
    EXPECT_EQ(VarArrayLowBound(Grid, 2), 10);
    VarArrayPut(Grid, Variant("x"), {1, 12});
    EXPECT_EQ(VarArrayGet(Grid, {1, 12}).AsString(), "x");

    const struct { std::function<void()> Call; const char* Message; } Errors[] = {
        {[&] { VarArrayGet(A, {2}); }, "Variant or safe array index out of bounds"},
        {[&] { VarArrayHighBound(A, 2); }, "Variant or safe array index out of bounds"},
        {[&] { VarArrayGet(Grid, {0}); }, "Variant or safe array index out of bounds"},
        {[] { VarArrayDimCount(Variant(1)); }, "Variant is not an array"},
        {[] { VarArrayCreate({0, -5}, varInteger); }, "Error creating variant or safe array"},
        {[] { VarArrayCreate({0, 1}, varNull); }, "Error creating variant or safe array"},
    };
    for (const auto& E : Errors) {
        SCOPED_TRACE(E.Message);
        try {
            E.Call();
            ADD_FAILURE() << "no error";
        }
        catch (const EVariantError& Error) {
            EXPECT_STREQ(Error.ClassName(), "EVariantError");
            EXPECT_EQ(Error.Message(), E.Message);
        }
    }
}

// Bounds come from peers (the parameter stream): the lowest integer is a
// bound like any other.
TEST(VariantArrays, TakeBoundsAtTheBottomOfTheIntegerRange)
{
    Variant A = VarArrayCreate({INT_MIN, INT_MIN}, varVariant);
    EXPECT_EQ(VarArrayLowBound(A, 1), INT_MIN);
    VarArrayPut(A, Variant(4), {INT_MIN});
    EXPECT_EQ(VarArrayGet(A, {INT_MIN}).AsInteger(), 4);
    VarArrayRedim(A, INT_MIN);
    EXPECT_EQ(VarArrayHighBound(A, 1), INT_MIN);
}

// A kind holding a plain object by reference, with late binding that a
// higher layer would give it.
struct TBox
{
    std::string Name = "box";
    int Calls = 0;
};

class TBoxVariantType : public TCustomVariantType
{
public:
    int Clears = 0;

    void CastTo(Variant& Dest, const Variant& Source, TVarType AVarType) override
    {
        if (AVarType != varUString && AVarType != varOleStr && AVarType != varString)
            RaiseCastError();
        Dest = VarAsType(Variant("<" + static_cast<TBox*>(Source.VPointer())->Name + ">"), AVarType);
    }
    void Clear(Variant& V) override
    {
        ++Clears;
        TCustomVariantType::Clear(V);
    }
    bool GetProperty(Variant& Dest, const Variant& V, std::string_view Name) override
    {
        if (Name != "Name")
            return false;
        Dest = static_cast<TBox*>(V.VPointer())->Name;
        return true;
    }
    bool SetProperty(const Variant& V, std::string_view Name, const Variant& Value) override
    {
        if (Name != "Name")
            return false;
        static_cast<TBox*>(V.VPointer())->Name = Value.AsString();
        return true;
    }
    bool DoFunction(Variant& Dest, const Variant& V, std::string_view Name, std::span<const Variant> Args) override
    {
        if (Name != "Add")
            return false;
        auto* Box = static_cast<TBox*>(V.VPointer());
        ++Box->Calls;
        Dest = Args[0] + Args[1];
        return true;
    }
};

TEST(CustomVariant, RoundTripAndLateBinding)
{
    TBoxVariantType Kind;
    TBoxVariantType Second;
    EXPECT_GE(Kind.VarType(), varFirstCustom);
    EXPECT_EQ(Second.VarType(), Kind.VarType() + 1);
    EXPECT_EQ(FindCustomVariantType(Kind.VarType()), &Kind);

    TBox Box;
    int ClearsBefore = 0;
    {
        Variant V;
        V.SetCustom(Kind.VarType(), &Box);
        Variant Copy = V;  // copies the reference
        EXPECT_EQ(Copy.VPointer(), &Box);
        EXPECT_TRUE(Copy.IsCustom());
        EXPECT_EQ(V.AsString(), "<box>");
        EXPECT_THROW(V.AsInteger(), EVariantTypeCastError);
        EXPECT_THROW((void)(V == Copy), EVariantInvalidOpError);

        VarSetProperty(V, "Name", Variant("crate"));
        EXPECT_EQ(Box.Name, "crate");
        EXPECT_EQ(VarGetProperty(Copy, "Name").AsString(), "crate");
        const Variant Args[] = {Variant(2), Variant(3)};
        EXPECT_EQ(VarCallMethod(V, "Add", Args).AsInteger(), 5);
        EXPECT_EQ(Box.Calls, 1);
        EXPECT_THROW(VarGetProperty(V, "Size"), EVariantInvalidOpError);
        EXPECT_THROW(VarGetProperty(Variant(1), "Name"), EVariantInvalidOpError);
        ClearsBefore = Kind.Clears;
    }
    EXPECT_EQ(Kind.Clears, ClearsBefore + 2);  // both variants went through the kind's Clear
    EXPECT_EQ(Box.Name, "crate");
}


TEST(VariantLogic, BooleansIntegersAndTexts)
{
    EXPECT_EQ(VarNot(Variant(true)).VarType(), varBoolean);
    EXPECT_FALSE(VarNot(Variant(true)).AsBoolean());
    EXPECT_TRUE(VarNot(Variant(false)).AsBoolean());
    EXPECT_EQ(VarNot(Variant(5)).VarType(), varInteger);
    EXPECT_EQ(VarNot(Variant(5)).AsInteger(), -6);
    EXPECT_EQ(VarNot(Variant(0)).AsInteger(), -1);
    EXPECT_EQ(VarNot(Variant("7")).AsInteger(), -8);
    EXPECT_FALSE(VarNot(Variant("True")).AsBoolean());
    EXPECT_TRUE(VarNot(Variant::Null()).IsNull());
    EXPECT_THROW(VarNot(Variant("abc")), EVariantTypeCastError);

    const struct { Variant Left, Right; bool And, Or, Xor; } Bools[] = {
        {true, true, true, true, false}, {true, false, false, true, true},
        {false, true, false, true, true}, {false, false, false, false, false},
        {Variant("true"), false, false, true, true}};
    for (const auto& C : Bools) {
        SCOPED_TRACE(C.Left.AsString() + " " + C.Right.AsString());
        Variant A = VarAnd(C.Left, C.Right), O = VarOr(C.Left, C.Right), X = VarXor(C.Left, C.Right);
        EXPECT_EQ(A.VarType(), varBoolean);
        EXPECT_EQ(A.AsBoolean(), C.And);
        EXPECT_EQ(O.AsBoolean(), C.Or);
        EXPECT_EQ(X.AsBoolean(), C.Xor);
    }
    EXPECT_EQ(VarAnd(Variant(12), Variant(10)).AsInteger(), 8);
    EXPECT_EQ(VarOr(Variant(12), Variant(10)).AsInteger(), 14);
    EXPECT_EQ(VarXor(Variant(12), Variant(10)).AsInteger(), 6);
    EXPECT_EQ(VarAnd(Variant(true), Variant(6)).AsInteger(), 6);  // True is -1 as an integer
    EXPECT_EQ(VarOr(Variant(2.6), Variant(1)).AsInteger(), 3);    // a float is rounded first
    EXPECT_TRUE(VarAnd(Variant::Null(), Variant(true)).IsNull());
}

// A kind whose values are counters: "not" and the logical operators record
// what reached them.
class TFlagVariantType : public TCustomVariantType
{
public:
    std::vector<TVarOp> Ops;

    void UnaryOp(Variant& Right, TVarOp Op) override
    {
        Ops.push_back(Op);
        Right = Variant(-1);
    }
    void BinaryOp(Variant& Left, const Variant& Right, TVarOp Op) override
    {
        Ops.push_back(Op);
        Left = Variant((Right.IsCustom() ? 0 : Right.AsInteger()) * 10 + static_cast<int>(Op));
    }
    bool RightPromotion(const Variant&, TVarOp, TVarType& RequiredVarType) override
    {
        RequiredVarType = varInteger;
        return true;
    }
    bool LeftPromotion(const Variant&, TVarOp, TVarType& RequiredVarType) override
    {
        RequiredVarType = VarType();
        return true;
    }
    void Cast(Variant& Dest, const Variant&) override { Dest.SetCustom(VarType(), nullptr); }
};

TEST(VariantLogic, CustomKindAnswers)
{
    TFlagVariantType Kind;
    Variant Flag;
    Flag.SetCustom(Kind.VarType(), nullptr);
    EXPECT_EQ(VarNot(Flag).AsInteger(), -1);
    EXPECT_EQ(VarAnd(Flag, Variant(2)).AsInteger(), 20 + opAnd);
    EXPECT_EQ(VarOr(Flag, Variant(3)).AsInteger(), 30 + opOr);
    // The custom value on the right: the left one is cast into the kind first.
    EXPECT_EQ(VarXor(Variant(4), Flag).AsInteger(), static_cast<int>(opXor));
    EXPECT_EQ(Kind.Ops, (std::vector<TVarOp>{opNot, opAnd, opOr, opXor}));
}

} // namespace
