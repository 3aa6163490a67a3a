/*
 * Checks how a script method parameter stores, converts and returns its value, and how a
 * descriptor built from a signature text hands values in and out. The ParameterValues tests set up
 * TMethodParam objects directly and read them back through the accessors and the raw pValue. Many
 * pair a refused call with a second look at count and contents, so a change made before the
 * refusal would show. The SignatureTranslation tests need an application folder, a dictionary and
 * a registry value in place before the units start.
 */
#include "umethods.h"

#include "scripttest.h"

#include "classes.h"
#include "uq7cst.h"
#include "utranslate.h"
#include "winregistry.h"

#include "appfolder.h"
#include "datetime.h"
#include "interfaces.h"
#include "units.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Leaves pValue unassigned. In that state ValueCount answers 1, while range errors quote a count
// of 0.
std::unique_ptr<TMethodParam> ArrayParam(std::string_view Type = "variant")
{
    auto P = std::make_unique<TMethodParam>();
    P->SetpName("a");
    P->SetisArray(true);
    P->SetpTypeName(Type);
    return P;
}

TEST(ParameterValues, ArrayLayout)
{
    auto P = ArrayParam();
    EXPECT_EQ(P->ValueCount(), 1) << "a fresh array parameter has room for index 0";
    // AddValue writes at the index given by ValueCount. A fresh parameter already counts 1, so the
    // value lands at index 1 and index 0 stays Empty.
    P->AddValue(Variant(10));
    EXPECT_EQ(P->ValueCount(), 2);
    EXPECT_TRUE(P->getValue(0).IsEmpty());
    EXPECT_EQ(P->getValue(1).AsInteger(), 10);

    auto Q = ArrayParam();
    Q->setValue(0, Variant("x"));
    Q->setValue(1, Variant("y"));
    // A write past the end grows the array to Index + 1 elements, here from 2 to 5, with the
    // skipped indexes left Empty.
    Q->setValue(4, Variant("z"));
    EXPECT_EQ(Q->ValueCount(), 5);
    EXPECT_TRUE(Q->getValue(2).IsEmpty());
    EXPECT_TRUE(Q->getValue(3).IsEmpty());
    Q->setValue(0, Variant("w"));
    EXPECT_EQ(Q->ValueCount(), 5);
    EXPECT_EQ(Q->getValue(0).AsString(), "w");
    ExpectRaises<Exception>([&] { (void)Q->getValue(5); }, "Array parameter a : Index 5 out of range 5");

    Variant V("keep");
    // AssignValue copies an element out into V. Past the end it does not raise but overwrites V
    // with Null, so "keep" is lost.
    Q->AssignValue(7, V);
    EXPECT_TRUE(V.IsNull());
    Q->AssignValue(4, V);
    EXPECT_EQ(V.AsString(), "z");
    Q->AffectValue(6, Variant(1));
    EXPECT_EQ(Q->ValueCount(), 7);
}

TEST(ParameterValues, NegativeIndexesRaiseBeforeAnyChange)
{
    auto Fresh = ArrayParam();
    ExpectRaises<Exception>([&] { (void)Fresh->getValue(-1); }, "Array parameter a : Index -1 out of range 0");
    ExpectRaises<Exception>([&] { Fresh->setValueAsTexts(-2, "x"); }, "Array parameter a : Index -2 out of range 0");
    // Still Empty: the index check has to come before the array is created, or a refused write
    // would leave an allocated array behind.
    EXPECT_TRUE(Fresh->pValue.IsEmpty());

    auto P = ArrayParam();
    P->setValue(1, Variant(5));
    // The actions share one array of two elements, so damage done by one case would also show in
    // those after it.
    const struct { const char* Name; std::function<void()> Action; } Cases[] = {
        {"getValue", [&] { (void)P->getValue(-1); }},
        {"getValue -7", [&] { (void)P->getValue(-7); }},
        {"setValue", [&] { P->setValue(-1, Variant(9)); }},
        {"AffectValue", [&] { P->AffectValue(-1, Variant(9)); }},
        {"getValueAsTexts", [&] { (void)P->getValueAsTexts(-1); }},
        {"setValueAsTexts", [&] { P->setValueAsTexts(-1, "9"); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        try {
            C.Action();
            ADD_FAILURE() << "no exception";
        }
        catch (const Exception& E) {
            // With position 0, rfind tests for a prefix. The prefix stops at the minus sign
            // because the cases use both -1 and -7.
            EXPECT_EQ(E.Message().rfind("Array parameter a : Index -", 0), 0u) << E.Message();
            EXPECT_NE(E.Message().find("out of range 2"), std::string::npos) << E.Message();
        }
        EXPECT_EQ(P->ValueCount(), 2);
        EXPECT_EQ(P->getValue(1).AsInteger(), 5);
    }
    Variant V(3);
    // Unlike the accessors above, AssignValue answers a negative index with Null in the variable.
    P->AssignValue(-1, V);
    EXPECT_TRUE(V.IsNull());
}

// Index + 1 is the value's place and the array's high bound: at the top of
// int neither can be reached, so such an index reads and writes nothing.
TEST(ParameterValues, IndexesAtTheIntLimit)
{
    // For INT_MAX, Index + 1 would overflow a signed int, which is undefined behaviour. For
    // INT_MAX - 1 the sum still fits and equals INT_MAX. Both must be refused in the same way.
    for (const int Index : {INT_MAX, INT_MAX - 1}) {
        SCOPED_TRACE(Index);
        auto P = ArrayParam();
        P->setValue(1, Variant(5));
        const struct { const char* Name; std::function<void()> Action; } Cases[] = {
            {"getValue", [&] { (void)P->getValue(Index); }},
            {"getValueAsTexts", [&] { (void)P->getValueAsTexts(Index); }},
            {"setValue", [&] { P->setValue(Index, Variant(9)); }},
            {"AffectValue", [&] { P->AffectValue(Index, Variant(9)); }},
            {"setValueAsTexts", [&] { P->setValueAsTexts(Index, "9"); }},
        };
        const std::string Expected = "Array parameter a : Index " + std::to_string(Index) + " out of range 2";
        for (const auto& C : Cases) {
            SCOPED_TRACE(C.Name);
            ExpectRaises<Exception>(C.Action, Expected);
            EXPECT_EQ(P->ValueCount(), 2);
            EXPECT_EQ(P->getValue(1).AsInteger(), 5);
        }
        Variant V(3);
        P->AssignValue(Index, V);
        EXPECT_TRUE(V.IsNull());

        auto Fresh = ArrayParam();
        ExpectRaises<Exception>([&] { Fresh->setValue(Index, Variant(1)); },
                                "Array parameter a : Index " + std::to_string(Index) + " out of range 0");
        EXPECT_TRUE(Fresh->pValue.IsEmpty());
    }
}

TEST(ParameterValues, NotAnArray)
{
    TMethodParam P;
    P.SetpName("s");
    P.SetpTypeName("string");
    Variant V;
    // The indexed AssignValue and AffectValue demand an array parameter, so even index 0 raises
    // here, while getValue(0) works on a plain one.
    ExpectRaises<Exception>([&] { P.AssignValue(0, V); }, "Invalid operation, parameter s is not an array");
    ExpectRaises<Exception>([&] { P.AffectValue(0, Variant(1)); }, "Invalid operation, parameter s is not an array");
    EXPECT_EQ(P.ValueCount(), 1);
    P.AddValue("text");
    EXPECT_EQ(P.getValue(0).AsString(), "text");

    auto A = ArrayParam();
    // Writing pValue directly bypasses the array layout. ValueCount then finds an integer where
    // the declaration promises an array, and raises.
    A->pValue = Variant(3);
    ExpectRaises<Exception>([&] { (void)A->ValueCount(); }, "Array parameter (a): value is not an array");
}

TEST(ParameterValues, DefaultsForNull)
{
    // The date default is the current moment, so the lower bound has to be taken before getValue
    // runs.
    const double Before = Now();
    const struct { TMethodParamType Type; TVarType VarCode; } Cases[] = {
        {mptString, varUString}, {mptOID, varUString},       {mptInteger, varInteger}, {mptLongInt, varInt64},
        {mptBoolean, varBoolean}, {mptDateTime, varDate},    {mptCurrency, varCurrency}, {mptDouble, varDouble},
        {mptVariant, varNull},   {mptEnum, varEmpty},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(MethodParamTypeNames[C.Type]);
        TMethodParam P;
        P.SetpType(C.Type);
        // Null asks for the default of the type. Empty does not, as the last check of this test
        // shows.
        P.pValue = Variant::Null();
        Variant V = P.getValue(0);
        EXPECT_EQ(VarType(V), C.VarCode);
        if (C.Type == mptDateTime) {
            // The tolerance is in days: 1e-6 is about 0.09 seconds.
            EXPECT_GE(V.AsDate(), Before - 1e-6);
            EXPECT_LE(V.AsDate(), Now() + 1e-6);
        }
        else if (C.VarCode != varNull && C.VarCode != varEmpty) {
            EXPECT_EQ(V.AsString(), C.VarCode == varBoolean ? V.AsString() : (C.VarCode == varUString ? "" : "0"));
        }
    }
    // Class parameters default to an object variant with a null pointer, not to Null, so
    // VarIsObject alone does not prove that there is an object.
    for (TMethodParamType Type : {mptClass, mptClassList}) {
        Variant V = ParamTypeDefaultValue(Type);
        EXPECT_TRUE(VarIsObject(V));
        EXPECT_EQ(V.VPointer(), nullptr);
    }
    TMethodParam B;
    B.SetpTypeName("boolean");
    B.pValue = Variant::Null();
    EXPECT_FALSE(B.getValue(0).AsBoolean());
    TMethodParam I;
    I.SetpTypeName("integer");
    EXPECT_TRUE(I.getValue(0).IsEmpty()) << "an unassigned value stays unassigned";
}

TEST(ParameterValues, TextConversion)
{
    // Back can differ from Text: the duration PT0H90M loses its zero hours and returns as PT90M.
    // It is also held as a string, not as a number.
    const struct { const char* Type; const char* Text; TVarType VarCode; const char* Back; } WithType[] = {
        {"Date", "2024-03-05", varDate, "2024-03-05"},
        {"duration", "PT0H90M", varUString, "PT90M"},
        {"integer", "42", varInteger, "42"},
        {"double", "1.5", varDouble, "1.5"},
        {"boolean", "true", varBoolean, "true"},
    };
    for (const auto& C : WithType) {
        SCOPED_TRACE(C.Type);
        TMethodParam P;
        P.SetpTypeName(C.Type);
        P.SetValueAsText(C.Text);
        EXPECT_EQ(VarType(P.pValue), C.VarCode);
        EXPECT_EQ(P.ValueAsText(), C.Back);
    }
    // Only SetpType is called for these, so the variant kind follows from the TMethodParamType:
    // mptEnum reads "3" as an integer, and mptClass keeps its text.
    const struct { TMethodParamType Type; const char* Text; TVarType VarCode; } WithoutType[] = {
        {mptString, "abc", varUString}, {mptInteger, "42", varInteger}, {mptLongInt, "42", varInt64},
        {mptBoolean, "true", varBoolean}, {mptDouble, "1.5", varDouble}, {mptCurrency, "1.5", varCurrency},
        {mptDateTime, "2024-03-05T10:00:00", varDate}, {mptEnum, "3", varInteger}, {mptClass, "x", varUString},
    };
    for (const auto& C : WithoutType) {
        SCOPED_TRACE(C.Text);
        TMethodParam P;
        P.SetpType(C.Type);
        P.SetValueAsText(C.Text);
        EXPECT_EQ(VarType(P.pValue), C.VarCode);
    }
    auto A = ArrayParam("Date");
    A->AddValue("2024-03-05");
    EXPECT_EQ(A->ValueCount(), 2);
    EXPECT_EQ(A->getValueAsTexts(1), "2024-03-05");
    EXPECT_EQ(A->SerializeValue(A->UnSerializeValue("2024-01-02")), "2024-01-02");
}

// A text that does not read as the parameter's type, or a date that has no
// place in the calendar, is refused with EConvertError (as a text that is no
// integer always was), and the parameter keeps what it held.
TEST(ParameterValues, TextsThatDoNotReadAreRefusedAndChangeNothing)
{
    // An empty Type selects SetpType with Param; otherwise the name decides. 1e999 lies beyond the
    // largest double, about 1.8e308. Midnight on 0001-01-01 at +14:00 is 10:00 UTC on the day
    // before, which falls ahead of year 1.
    const struct { const char* Type; TMethodParamType Param; const char* Text; } Cases[] = {
        {"", mptDouble, "abc"},        {"", mptDouble, "1e999"},
        {"", mptCurrency, "abc"},      {"", mptCurrency, "1e999"},
        {"", mptInteger, "abc"},       {"", mptDateTime, "0001-01-01T00:00:00+14:00"},
        {"double", mptVariant, "abc"}, {"datetime", mptVariant, "0001-01-01T00:00:00+14:00"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Type << " " << C.Param << " " << C.Text);
        TMethodParam P;
        if (*C.Type)
            P.SetpTypeName(C.Type);
        else
            P.SetpType(C.Param);
        // setValue stores the variant unconverted, even in a double or datetime parameter, so a
        // later change of kind or value is visible.
        P.setValue(0, Variant(7));
        EXPECT_THROW(P.SetValueAsText(C.Text), EConvertError);
        EXPECT_EQ(VarType(P.pValue), varInteger);
        EXPECT_EQ(P.pValue.AsInteger(), 7);
    }
    auto A = ArrayParam("double");
    A->AddValue("1.5");
    // The conversion must fail before the array grows, so the count stays at the 2 made by the
    // first AddValue.
    EXPECT_THROW(A->AddValue("abc"), EConvertError);
    EXPECT_EQ(A->ValueCount(), 2);

    // A date past 9999 has no text.
    for (const char* Type : {"datetime", "Date", "time"}) {
        SCOPED_TRACE(Type);
        TMethodParam P;
        P.SetpTypeName(Type);
        // Day 2958465 is the last of the year 9999, and 3e6 lies beyond it.
        P.setValue(0, Variant::FromDate(3e6));
        EXPECT_THROW(P.ValueAsText(), EConvertError);
    }
}

// Shared by the whole process, so a test has to reset it before counting.
std::atomic<int> Freed{0};

class TCountedValue : public TInterfacedObject
{
public:
    ~TCountedValue() override { ++Freed; }
};

Variant ObjectVariant(TObject* Obj)
{
    Variant V;
    V.SetCustom(varObject, Obj);
    return V;
}

TEST(ParameterValues, DescriptorValuesAndReleases)
{
    TMethodDescriptor D("function(a:integer; var b:string; out c:string):variant");
    const Variant In[] = {Variant(1), Variant("x")};
    // Two values for three parameters: c gets none and stays Empty.
    D.AffectValues(In);
    EXPECT_EQ(D.getItem(0)->pValue.AsInteger(), 1);
    EXPECT_EQ(D.getItem(1)->pValue.AsString(), "x");
    EXPECT_TRUE(D.getItem(2)->pValue.IsEmpty());
    D.getItem(2)->setValue(0, Variant("out"));
    D.MethodResult()->setValue(0, Variant(99));

    Variant Two[2] = {Variant("keep"), Variant()};
    // Copies back by position, and only for var and out parameters: the plain a leaves Two[0]
    // alone, b fills Two[1], and c has no slot.
    D.AssignReturnParams(Two);
    EXPECT_EQ(Two[0].AsString(), "keep");
    EXPECT_EQ(Two[1].AsString(), "x");

    Variant Four[4];
    Variant Result;
    // The slot after the last parameter receives the function result, so 99 arrives both in
    // Four[3] and in Result.
    D.AssignReturnParams(Four, Result);
    EXPECT_TRUE(Four[0].IsEmpty());
    EXPECT_EQ(Four[2].AsString(), "out");
    EXPECT_EQ(Four[3].AsInteger(), 99);
    EXPECT_EQ(Result.AsInteger(), 99);
    Variant Short[2];
    Variant NoResult("untouched");
    // With two slots for three parameters the result variable is not written either, so a caller
    // with a short array cannot rely on it.
    D.AssignReturnParams(Short, NoResult);
    EXPECT_EQ(NoResult.AsString(), "untouched");

    Freed = 0;
    auto* Obj = new TCountedValue;
    TIntfPtr<TCountedValue> Held(Obj);
    {
        TMethodParam P;
        P.SetpTypeName("TObject");
        P.AffectValue(ObjectVariant(Obj));
        // One reference is Held's, the other the parameter's. Without its own, ClearValues would
        // release the one that belongs to Held.
        EXPECT_EQ(Obj->RefCount(), 2);
        P.ClearValues();
        EXPECT_EQ(Obj->RefCount(), 1);
        EXPECT_TRUE(P.pValue.IsEmpty());
        P.setValue(0, ObjectVariant(Obj));
        EXPECT_EQ(Obj->RefCount(), 2);
    }
    EXPECT_EQ(Obj->RefCount(), 1) << "destroying the parameter clears its value";
    Held.Reset();
    EXPECT_EQ(Freed, 1);
}

// ---------------------------------------------------------------- translation

class SignatureTranslation : public testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationFolder(FDir.string() + "/");
        ::setenv("MONITEUR_REGISTRY_DIR", (FDir / "registry").c_str(), 1);
        std::filesystem::copy_file(std::filesystem::path(TEST_DATA_DIR) / "Dic_src.ENU.DUT", FDir / "Dic_src.ENU.DUT");
        // Written after the registry variable is set and before StartUnits, so that the units
        // start with the language already chosen.
        TwinSystemRegistry Registry;
        Registry.WriteValue(TranslateRegistryKey, "Language", "ENU");
        FMark = StartUnits({&UnitClasses, &UnitUq7cst, &UnitUTranslate});
    }
    void TearDown() override
    {
        // The units stop first, while the folder and the variable they were started with still
        // stand.
        StopUnits(FMark);
        SetApplicationFolder("");
        ::unsetenv("MONITEUR_REGISTRY_DIR");
    }

    // Must stay declared before FDir: members are initialised in declaration order, and the
    // initialiser of FDir reads FTemp.
    TTempFolder FTemp;
    std::filesystem::path FDir = FTemp.Path();
    std::size_t FMark = 0;
};

// The expected texts contain names from the signature, such as TNoSuch. A dictionary cannot list
// every filled-in text, so the lookup has to use the pattern first.
TEST_F(SignatureTranslation, MessagesAreTranslatedBeforeBeingFilled)
{
    TMethodDescriptor Syntax("procedure(a:integer; b:string");
    EXPECT_EQ(Syntax.ErrorMsg(), "Syntax error Token:Eof expected:) or ; or {");
    TMethodDescriptor Unknown("procedure(a:TNoSuch)");
    EXPECT_EQ(Unknown.ErrorMsg(), "the type of parameter a is unknown: TNoSuch");
    // A text without a dictionary entry is only trimmed.
    TMethodDescriptor Dup("procedure(a:integer; a:integer)");
    EXPECT_EQ(Dup.ErrorMsg(), "le paramètre a est dupliqué");
    // This type raises from the constructor, unlike the errors above, which are read from
    // ErrorMsg.
    ExpectRaises<Exception>([] { TMethodDescriptor D("procedure(a:wideString)"); },
                            "Le type wideString ne peut pas être utilisé comme paramètre");
}

} // namespace
