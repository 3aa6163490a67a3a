/*
 * Checks the script runtime types: the type an operator yields, the source types a destination
 * accepts, the text forms of values, and the registration and lookup of type names. The tests
 * share the global type objects and GlbRuntimeTypeList, so a test that adds resolvers to that list
 * removes them again, and the one that clears a list uses its own. FindSimpleType looks only at
 * registered names, while Find also asks the resolvers. The last test restarts the units and
 * checks that the list and the operator results are there again.
 */
#include "vruntype.h"

#include "scripttest.h"

#include "datetime.h"
#include "strlists.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Accepts null, so a failed comparison can print a missing type instead of dereferencing it.
std::string NameOf(TRuntimeType* T)
{
    return T ? T->DisplayName() : "(none)";
}

// ---------------------------------------------------------------- operators

TEST(RuntimeTypes, BinaryOperationResults)
{
    // The four arithmetic operators share one result per pair. The order of operands can matter:
    // string with variant gives string, but variant with string gives variant. A pair without a
    // result, such as string with integer, yields GlbUnknownType and not null.
    const struct { TRuntimeType* Left; TRuntimeType* Right; TRuntimeType* Result; } Cases[] = {
        {GlbIntegerType, GlbDoubleType, GlbDoubleType},
        {GlbIntegerType, GlbLongIntType, GlbLongIntType},
        {GlbCurrencyType, GlbDoubleType, GlbDoubleType},
        {GlbDoubleType, GlbCurrencyType, GlbDoubleType},
        {GlbIntegerType, GlbDateType, GlbDateTimeType},
        {GlbCurrencyType, GlbIntegerType, GlbCurrencyType},
        {GlbFloatConstantType, GlbIntegerType, GlbDoubleType},
        {GlbStringType, GlbVariantType, GlbStringType},
        {GlbStringType, GlbIntegerType, GlbUnknownType},
        {GlbVariantType, GlbIntegerType, GlbVariantType},
        {GlbVariantType, GlbStringType, GlbVariantType},
        {GlbBooleanType, GlbBooleanType, GlbBooleanType},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(NameOf(C.Left) + " " + NameOf(C.Right));
        for (TBinaryOperator Ope : {opetAdd, opetSub, opetMul, opetDiv})
            EXPECT_EQ(NameOf(TRuntimeType::BinaryOperation(Ope, C.Left, C.Right)), NameOf(C.Result));
    }
    // A null operand raises and names the side, unlike a pair of types that merely has no result.
    ExpectRaises<EAssertionFailed>([] { TRuntimeType::BinaryOperation(opetAdd, nullptr, GlbIntegerType); },
                                   "Binary Operation : Left not Assigned");
    ExpectRaises<EAssertionFailed>([] { TRuntimeType::BinaryOperation(opetAdd, GlbIntegerType, nullptr); },
                                   "Binary Operation : Right not Assigned");
}

TEST(RuntimeTypes, OtherOperationResults)
{
    EXPECT_EQ(TRuntimeType::IntegerOperation(opetShl, GlbByteType, GlbByteType), GlbIntegerType);
    // LongInt mod an integer constant gives Integer, although the promotion table has LongInt for
    // that pair (row 5, column 4). Integer operators therefore do not follow that table.
    EXPECT_EQ(TRuntimeType::IntegerOperation(opetMod, GlbLongIntType, GlbIntegerConstantType), GlbIntegerType);
    EXPECT_EQ(TRuntimeType::IntegerOperation(opetIDiv, GlbDoubleType, GlbIntegerType), GlbUnknownType);
    EXPECT_EQ(TRuntimeType::UnaryNumericOperation(opetNEG, GlbCurrencyType), GlbCurrencyType);
    EXPECT_EQ(TRuntimeType::UnaryNumericOperation(opetNEG, GlbByteType), GlbByteType);
    EXPECT_EQ(TRuntimeType::UnaryNumericOperation(opetNEG, GlbBooleanType), GlbUnknownType);
    // A variant is accepted as a logical operand, but the result is still Boolean. An integer is
    // not accepted.
    EXPECT_EQ(TRuntimeType::LogicalOperation(opetAnd, GlbBooleanType, GlbVariantType), GlbBooleanType);
    EXPECT_EQ(TRuntimeType::LogicalOperation(opetOR, GlbBooleanType, GlbIntegerType), GlbUnknownType);
    EXPECT_EQ(TRuntimeType::UnaryLogicalOperation(opetNOT, GlbVariantType), GlbBooleanType);
    EXPECT_EQ(TRuntimeType::UnaryLogicalOperation(opetTRUE, GlbIntegerType), GlbUnknownType);
}

TEST(RuntimeTypes, PromotionTableMatchesTheGrid)
{
    // One string per left code, one letter per right code. Row 4, column 5 is L: Integer with
    // LongInt gives LongInt. Rows and columns cannot be swapped: row 2, column 5 is L, but row 5,
    // column 2 is I.
    const char* Grid[] = {"DDDDDDT", "DCCCCCT", "DCIDILT", "DCDDDDT", "DCIDILT", "DCIDLLT", "TTTTTTT"};
    for (int Row = 0; Row < NumericConstantCount; ++Row)
        for (int Col = 0; Col < NumericConstantCount; ++Col) {
            SCOPED_TRACE(std::to_string(Row) + "," + std::to_string(Col));
            // The casts bring all branches to one pointer type, which the conditional operator
            // needs when the type objects are declared with different classes. T is the letter
            // left for the last branch.
            TRuntimeType* Expected = Grid[Row][Col] == 'D'   ? static_cast<TRuntimeType*>(GlbDoubleType)
                                     : Grid[Row][Col] == 'C' ? static_cast<TRuntimeType*>(GlbCurrencyType)
                                     : Grid[Row][Col] == 'I' ? static_cast<TRuntimeType*>(GlbIntegerType)
                                     : Grid[Row][Col] == 'L' ? static_cast<TRuntimeType*>(GlbLongIntType)
                                                             : static_cast<TRuntimeType*>(GlbDateTimeType);
            EXPECT_EQ(NumericPromotionTable[Row][Col], Expected);
        }
    // Several types share a code: an integer constant and an enum promote like Integer, and Date
    // and Time like DateTime. The value -1 marks a type outside the table, so it has to be tested
    // before the code serves as an index.
    const struct { TRuntimeType* Type; int Code; } Codes[] = {
        {GlbDoubleType, 0}, {GlbCurrencyType, 1}, {GlbFloatConstantType, 3}, {GlbIntegerType, 4},
        {GlbIntegerConstantType, 4}, {GlbEnumType, 4}, {GlbLongIntType, 5}, {GlbLongIntConstantType, 5},
        {GlbDateTimeType, 6}, {GlbDateType, 6}, {GlbTimeType, 6}, {GlbStringType, -1}, {GlbBooleanType, -1},
    };
    for (const auto& C : Codes)
        EXPECT_EQ(C.Type->NumericConstant(), C.Code) << NameOf(C.Type);
}

// ---------------------------------------------------------------- casts

TEST(RuntimeTypes, CanCastRules)
{
    // CanCast takes the class of the source, not a type object, and its rules run one way: Double
    // accepts Integer, but LongInt does not accept Double. Constants may pass where the plain type
    // is refused: Integer takes a LongInt constant but no LongInt. Between object types a
    // descendant fits its ancestor, not the reverse, while the object constant fits all three
    // object types listed. Variant accepts even the unknown type.
    const struct { TRuntimeType* Dest; TClass Source; bool Accepted; } Cases[] = {
        {GlbDoubleType, &TLongIntType::ClassInfo, false},
        {GlbDoubleType, &TIntegerConstantType::ClassInfo, true},
        {GlbDoubleType, &TIntegerType::ClassInfo, true},
        {GlbDoubleType, &TByteType::ClassInfo, true},
        {GlbDoubleType, &TCurrencyType::ClassInfo, true},
        {GlbDoubleType, &TFloatConstantType::ClassInfo, true},
        {GlbBooleanType, &TIntegerType::ClassInfo, false},
        {GlbBooleanType, &TVariantType::ClassInfo, true},
        {GlbLongIntType, &TIntegerType::ClassInfo, true},
        {GlbLongIntType, &TLongIntConstantType::ClassInfo, true},
        {GlbLongIntType, &TDoubleType::ClassInfo, false},
        {GlbIntegerType, &TLongIntType::ClassInfo, false},
        {GlbIntegerType, &TLongIntConstantType::ClassInfo, true},
        {GlbEnumType, &TIntegerConstantType::ClassInfo, true},
        {GlbEnumType, &TIntegerType::ClassInfo, false},
        {GlbCurrencyType, &TDoubleType::ClassInfo, true},
        {GlbCurrencyType, &TDateTimeType::ClassInfo, true},
        {GlbDateTimeType, &TDoubleType::ClassInfo, false},
        {GlbDateTimeType, &TDateType::ClassInfo, true},
        {GlbDateType, &TDateTimeType::ClassInfo, true},
        {GlbDateType, &TTimeType::ClassInfo, true},
        {GlbTimeType, &TDateType::ClassInfo, false},
        {GlbOIDType, &TStringType::ClassInfo, true},
        {GlbOIDType, &TtokenStringType::ClassInfo, true},
        {GlbStringType, &TOIDType::ClassInfo, true},
        {GlbStringType, &TIntegerType::ClassInfo, false},
        {GlbTokenStringType, &TStringType::ClassInfo, false},
        {GlbWideStringType, &TVariantType::ClassInfo, true},
        {GlbObjectType, &TObjectConstantType::ClassInfo, true},
        {GlbPersistentType, &TObjectConstantType::ClassInfo, true},
        {GlbEAbortType, &TObjectConstantType::ClassInfo, true},
        {GlbPersistentType, &TObjectType::ClassInfo, false},
        {GlbObjectType, &TPersistentType::ClassInfo, true},
        {GlbVariantType, &TStringType::ClassInfo, true},
        {GlbVariantType, &TObjectConstantType::ClassInfo, true},
        {GlbVariantType, &TUnknownType::ClassInfo, true},
        {GlbUnknownType, &TIntegerType::ClassInfo, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(NameOf(C.Dest) + " <- " + C.Source->ClassName);
        EXPECT_EQ(C.Dest->CanCast(C.Source), C.Accepted);
    }
    // Asked once with a type object and once with its class; both forms must agree.
    EXPECT_FALSE(GlbDoubleType->CastErrorFatal(GlbStringType));
    EXPECT_FALSE(GlbDoubleType->CastErrorFatal(&TStringType::ClassInfo));
}

// ---------------------------------------------------------------- names and text forms

TEST(RuntimeTypes, NamesFromTheTable)
{
    // An empty name means that the type has none in that respect. Different types can share a
    // variant code, as Integer, Enum and Byte do, so the code does not identify the type.
    const struct { TRuntimeType* Type; const char* TypeName; const char* SoapName; int VarType; } Cases[] = {
        {GlbUnknownType, "", "", 13},
        {GlbLongIntType, "longint", "", 20},
        {GlbIntegerType, "integer", "int", 3},
        {GlbEnumType, "enum", "<enum>", 3},
        {GlbByteType, "byte", "byte", 3},
        {GlbCurrencyType, "currency", "decimal", 6},
        {GlbDateTimeType, "TDateTime", "dateTime", 7},
        {GlbDateType, "Date", "date", 7},
        {GlbOIDType, "TOID", "string", 258},
        {GlbWideStringType, "wideString", "string", 258},
        {GlbIdentifierType, "TIdentifierType", "", 13},
        {GlbEAbortType, "EAbort", "", 13},
        {GlbClassType, "TClass", "", 13},
        {GlbArrayOfVariantType, "Array", "", 13},
        {GlbObjectConstantType, "", "", 13},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(NameOf(C.Type));
        EXPECT_EQ(C.Type->TypeName(), C.TypeName);
        EXPECT_EQ(C.Type->SoapName(), C.SoapName);
        EXPECT_EQ(C.Type->AsVarType(), C.VarType);
        // DisplayName is the class name in every row, which still gives something to show where
        // TypeName is empty.
        EXPECT_EQ(C.Type->DisplayName(), C.Type->ClassName());
        EXPECT_EQ(C.Type->NameSpaceURI(), "http://www.w3.org/2001/XMLSchema");
    }
    EXPECT_EQ(GlbUnknownType->DisplayName(), "TUnknownType");
    // No parameter type corresponds here, so callers have to check for -1 before using the result
    // as a TMethodParamType.
    EXPECT_EQ(GlbUnknownType->AsParamType(), -1);
    EXPECT_TRUE(GlbIntegerType->IsTypeName("INTEGER"));
    EXPECT_EQ(GlbIntegerType->GetDocType(), ritType);
    EXPECT_EQ(GlbIntegerType->GetCodeName(), "integer");
    EXPECT_EQ(GlbIntegerType->GetDocPath(), "");
}

TEST(RuntimeTypes, TextForms)
{
    // Days and fractions of a day add up to one moment. Its 500 milliseconds are absent from the
    // text forms below: 14:07:09.5 is written as 14:07:09.
    const TDateTime Moment = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 500);
    // The token type turns each run of white space into one blank and trims the ends. The
    // normalized type replaces character by character, so \r\n becomes two blanks. The plain
    // string keeps its tab, and a duration drops its zero parts: P0Y1DT0H becomes P1D.
    const struct { TRuntimeType* Type; Variant Value; const char* Text; } Cases[] = {
        {GlbTokenStringType, Variant("  two\r\nwords  and  \t  "), "two words and"},
        {GlbTokenStringType, Variant("  one\n  two  "), "one two"},
        {GlbNormalizedStringType, Variant("one\ttwo"), "one two"},
        {GlbNormalizedStringType, Variant("one\r\ntwo"), "one  two"},
        {GlbDurationType, Variant("P0Y1DT0H"), "P1D"},
        {GlbDateTimeType, Variant::FromDate(Moment), "2024-03-05T14:07:09"},
        {GlbDateType, Variant::FromDate(Moment), "2024-03-05"},
        {GlbTimeType, Variant::FromDate(Moment), "14:07:09"},
        {GlbIntegerType, Variant(42), "42"},
        {GlbStringType, Variant("a\tb"), "a\tb"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(C.Type->Serialize(C.Value), C.Text);
    }

    Variant Back = GlbDateTimeType->UnSerialize("2024-03-05T14:07:09");
    EXPECT_EQ(VarType(Back), varDate);
    // Times are binary fractions of a day, so they are compared with a tolerance: 1e-9 days is
    // about 0.09 milliseconds.
    EXPECT_NEAR(Back.AsDate(), EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0), 1e-9);
    EXPECT_NEAR(GlbDateType->UnSerialize("2024-03-05").AsDate(), EncodeDate(2024, 3, 5), 1e-9);
    EXPECT_NEAR(GlbTimeType->UnSerialize("14:07:09").AsDate(), EncodeTime(14, 7, 9, 0), 1e-9);
    EXPECT_EQ(GlbDurationType->UnSerialize("PT0H90M").AsString(), "PT90M");
    EXPECT_EQ(GlbIntegerType->UnSerialize("42").AsInteger(), 42);
    EXPECT_EQ(VarType(GlbIntegerType->UnSerialize("42")), varInteger);
    // Variant names no target kind for the text, so reading one raises instead of guessing.
    ExpectRaises<EAssertionFailed>([] { GlbVariantType->UnSerialize("1"); },
                                   "unSerialize type variant unknown varType");
}

// ---------------------------------------------------------------- registry

TEST(RuntimeTypeList, HoldsTheFortyNames)
{
    // ASSERT ends the test here, because the next line dereferences the pointer.
    ASSERT_NE(GlbRuntimeTypeList, nullptr);
    EXPECT_EQ(GlbRuntimeTypeList->GetCount(), 40);
    // Many names are aliases of one type object: char, anyURI and QName all give the string type.
    // The names do not always suggest the width: long maps to Integer, and only longint and int64
    // map to LongInt.
    const struct { const char* Name; TRuntimeType* Type; } Names[] = {
        {"string", GlbStringType}, {"wideString", GlbWideStringType}, {"integer", GlbIntegerType},
        {"longint", GlbLongIntType}, {"duration", GlbDurationType}, {"enum", GlbEnumType},
        {"boolean", GlbBooleanType}, {"TDateTime", GlbDateTimeType}, {"currency", GlbCurrencyType},
        {"double", GlbDoubleType}, {"variant", GlbVariantType}, {"byte", GlbByteType},
        {"TObject", GlbObjectType}, {"TPersistent", GlbPersistentType}, {"Exception", GlbExceptionType},
        {"EAbort", GlbEAbortType}, {"ERule", GlbERuleType}, {"char", GlbStringType}, {"TOID", GlbOIDType},
        {"word", GlbIntegerType}, {"int64", GlbLongIntType}, {"anyURI", GlbStringType}, {"int", GlbIntegerType},
        {"unsigned", GlbIntegerType}, {"short", GlbIntegerType}, {"unsignedShort", GlbIntegerType},
        {"long", GlbIntegerType}, {"unsignedLong", GlbIntegerType}, {"decimal", GlbCurrencyType},
        {"float", GlbDoubleType}, {"datetime", GlbDateTimeType}, {"QName", GlbStringType},
        {"unsignedInt", GlbIntegerType}, {"unsignedByte", GlbIntegerType},
        {"normalizedString", GlbNormalizedStringType}, {"token", GlbTokenStringType}, {"Date", GlbDateType},
        {"Time", GlbTimeType}, {"base64Binary", GlbBase64BinaryType}, {"hexBinary", GlbHexBinaryType},
    };
    for (const auto& N : Names) {
        SCOPED_TRACE(N.Name);
        TRuntimeTypeInfo Info = GlbRuntimeTypeList->FindSimpleType(N.Name);
        EXPECT_EQ(Info.aType, N.Type);
        EXPECT_EQ(Info.aQualifier, nullptr);
    }
    // The interface obtained by index must describe the same entry as getItem with that index.
    TIntfPtr<IscrRegisteredItem> Item = GlbRuntimeTypeList->GetRegisteredItem(0);
    EXPECT_EQ(Item->GetTypeName(), GlbRuntimeTypeList->getItem(0)->TypeName());
}

TEST(RuntimeTypeList, FindIgnoresCase)
{
    // Case is ignored, but the whole name has to match: OID does not find TOID.
    const struct { const char* Text; TRuntimeType* Type; } Cases[] = {
        {"INTEGER", GlbIntegerType}, {"dateTime", GlbDateTimeType}, {"date", GlbDateType},
        {"OID", nullptr},           {"TOID", GlbOIDType},          {"tOiD", GlbOIDType},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        TRuntimeTypeInfo Info;
        // Preset to a wrong type, so the check proves that a failed Find clears the field instead
        // of leaving the old value.
        Info.aType = GlbBooleanType;
        EXPECT_EQ(GlbRuntimeTypeList->Find(C.Text, false, Info), C.Type != nullptr);
        EXPECT_EQ(Info.aType, C.Type);
    }
    const Variant Values[] = {Variant(1), Variant("x"), Variant()};
    // The answer is the variant type whatever the content: integer, text or Empty.
    for (const Variant& V : Values)
        EXPECT_EQ(GlbRuntimeTypeList->TypeOfVariant(V).aType, GlbVariantType);
}

// Knows one name, compared with case, and counts how often it is asked. It leaves the result
// untouched when it declines, and enters itself as qualifier when it answers, which lets a test
// see who replied.
class TTestResolver : public TdummyInterfacedObject, public virtual IRunTypeResolver
{
public:
    TTestResolver(std::string_view Known, TRuntimeType* Answer) : FKnown(Known), FAnswer(Answer) {}
    bool ResolveType(std::string_view iText, TRuntimeTypeInfo& aResult) override
    {
        ++Asked;
        if (iText != FKnown)
            return false;
        aResult.aType = FAnswer;
        aResult.aQualifier = this;
        return true;
    }
    int Asked = 0;

private:
    std::string FKnown;
    TRuntimeType* FAnswer;
};

TEST(RuntimeTypeList, ResolversInOrder)
{
    TTestResolver First("TFirst", GlbObjectType);
    TTestResolver Second("TSecond", GlbPersistentType);
    GlbRuntimeTypeList->RegisterTypeResolver(&First);
    GlbRuntimeTypeList->RegisterTypeResolver(&Second);
    EXPECT_EQ(GlbRuntimeTypeList->ResolverCount(), 2);
    EXPECT_EQ(GlbRuntimeTypeList->getResolver(1).Get(), &Second);

    // Only registered names are searched here, so neither resolver may be asked.
    EXPECT_EQ(GlbRuntimeTypeList->FindSimpleType("TFirst").aType, nullptr);
    EXPECT_EQ(First.Asked + Second.Asked, 0);

    TRuntimeTypeInfo Info;
    EXPECT_TRUE(GlbRuntimeTypeList->Find("TFirst", false, Info));
    EXPECT_EQ(Info.aType, GlbObjectType);
    EXPECT_EQ(Info.aQualifier, &First);
    // The first resolver that answers ends the search, so Second is not reached.
    EXPECT_EQ(Second.Asked, 0);
    EXPECT_TRUE(GlbRuntimeTypeList->Find("TSecond", false, Info));
    EXPECT_EQ(Info.aType, GlbPersistentType);
    // First was asked for TFirst and again for TSecond, which makes 2. Second came in only after
    // First had declined.
    EXPECT_EQ(First.Asked, 2);
    EXPECT_EQ(Second.Asked, 1);
    EXPECT_FALSE(GlbRuntimeTypeList->Find("TThird", false, Info));
    // When every resolver declines, Find has to clear both fields, or Info would still show the
    // TSecond answer.
    EXPECT_EQ(Info.aType, nullptr);
    EXPECT_EQ(Info.aQualifier, nullptr);

    // The global list refers to two local objects, so both must be taken out before the test
    // returns; later lookups would otherwise reach destroyed resolvers.
    GlbRuntimeTypeList->UnregisterTypeResolver(&First);
    GlbRuntimeTypeList->UnregisterTypeResolver(&Second);
    EXPECT_EQ(GlbRuntimeTypeList->ResolverCount(), 0);
    EXPECT_FALSE(GlbRuntimeTypeList->Find("TFirst", false, Info));
}

// Counts its hook calls and its destruction.
struct TTypeCounters
{
    int Registered = 0, Unregistered = 0, Destroyed = 0;
};

class TCountingType : public TRuntimeType
{
public:
    explicit TCountingType(TTypeCounters& Counters) : FCounters(Counters) {}
    ~TCountingType() override { ++FCounters.Destroyed; }
    void RegisterClassFunction() override { ++FCounters.Registered; }
    void UnRegisterClassFunction() override { ++FCounters.Unregistered; }

private:
    // A reference, so the counters must outlive the type: its destructor still writes to them.
    TTypeCounters& FCounters;
};

TEST(RuntimeTypeList, DuplicateNameRaisesAndChangesNothing)
{
    TTypeCounters Counters;
    TCountingType* Type = new TCountingType(Counters);
    // "Integer" clashes with the registered "integer" because names ignore case. The refusal has
    // to come before the registration hook runs.
    ExpectRaises<EStringListError>([Type] { GlbRuntimeTypeList->RegisterAliasType("Integer", Type); },
                                   "String list does not allow duplicates");
    EXPECT_EQ(Counters.Registered, 0);
    EXPECT_EQ(GlbRuntimeTypeList->GetCount(), 40);
    EXPECT_EQ(GlbRuntimeTypeList->FindSimpleType("integer").aType, GlbIntegerType);
    // A refused registration does not take the object over, so it is still the test's to delete.
    delete Type;
}

TEST(RuntimeTypeList, HooksAndClearFreeEachInstanceOnce)
{
    // Declared outside the block because the destructor of List frees types that still write to
    // these counters.
    TTypeCounters A, B;
    {
        TRuntimeTypeList List;
        auto* TypeA = new TCountingType(A);
        auto* TypeB = new TCountingType(B);
        // One object under several names: the hook runs once per name, three times for TypeA.
        for (const char* Name : {"alpha", "first", "zeta"})
            List.RegisterAliasType(Name, TypeA);
        for (const char* Name : {"beta", "omega"})
            List.RegisterAliasType(Name, TypeB);
        EXPECT_EQ(A.Registered, 3);
        EXPECT_EQ(B.Registered, 2);

        List.UnRegisterAliasType("first", TypeA);
        // The hook runs on each call, even for a name that is not in the list. So Unregistered
        // reaches 2 while Count only drops from 5 to 4. TypeA survives, as alpha and zeta still
        // refer to it.
        List.UnRegisterAliasType("absent", TypeA);
        EXPECT_EQ(A.Unregistered, 2);
        EXPECT_EQ(List.Count(), 4);
        EXPECT_EQ(A.Destroyed, 0);

        // TypeA and TypeB each remain under two names, so Clear has to recognise repeated
        // instances: deleting one twice would be undefined behaviour.
        List.Clear();
        EXPECT_EQ(List.Count(), 0);
        EXPECT_EQ(A.Destroyed, 1);
        EXPECT_EQ(B.Destroyed, 1);

        // Gives the destructor something to free after Clear: this is the second object that
        // counts into B.
        List.RegisterAliasType("again", new TCountingType(B));
    }
    EXPECT_EQ(B.Destroyed, 2) << "the destructor clears";
}

TEST(RuntimeTypeUnit, RestartsInTheSameProcess)
{
    RestartScriptUnits();
    ASSERT_NE(GlbRuntimeTypeList, nullptr);
    EXPECT_EQ(GlbRuntimeTypeList->GetCount(), 40);
    // The promotion table holds pointers to type objects, so after a restart it has to lead to the
    // objects now in use.
    EXPECT_EQ(TRuntimeType::BinaryOperation(opetAdd, GlbIntegerType, GlbLongIntType), GlbLongIntType);
}

} // namespace
