/*
 * Builds the script's run-time type objects, answers questions about them from static tables, and
 * keeps them by name in a registry. A query such as TypeName or NumericConstant climbs the
 * ClassInfo parent links until a row of TypeShapes gives the value; CanCast finds its row in
 * CastRules by the same climb. The operator functions work out a result type from
 * NumericPromotionTable or from casts, and answer GlbUnknownType when nothing fits. They rely on
 * the Glb pointers, which are null until InitializeVRuntype has run and null again after
 * FinalizeVRuntype.
 */
#include "vruntype.h"

#include "iso8601.h"
#include "uq7tools.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <climits>
#include <initializer_list>
#include <algorithm>
#include <utility>

// ---------------------------------------------------------------- class objects

constinit const TClassInfo TRuntimeType::ClassInfo =
    MakeClassInfo<TRuntimeType>("TRuntimeType", &TObject::ClassInfo);
// The parent named in each of these definitions is more than a label: the shape and cast lookups
// follow it. TByteType sits under TIntegerType and so gets its variant code and numeric constant
// from there; giving a class another parent changes its casts and arithmetic too.
constinit const TClassInfo TUnknownType::ClassInfo =
    MakeClassInfo<TUnknownType>("TUnknownType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TOrderedType::ClassInfo =
    MakeClassInfo<TOrderedType>("TOrderedType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TLongIntType::ClassInfo =
    MakeClassInfo<TLongIntType>("TLongIntType", &TOrderedType::ClassInfo);
constinit const TClassInfo TIntegerType::ClassInfo =
    MakeClassInfo<TIntegerType>("TIntegerType", &TLongIntType::ClassInfo);
constinit const TClassInfo TEnumType::ClassInfo = MakeClassInfo<TEnumType>("TEnumType", &TIntegerType::ClassInfo);
constinit const TClassInfo TByteType::ClassInfo = MakeClassInfo<TByteType>("TByteType", &TIntegerType::ClassInfo);
constinit const TClassInfo TBooleanType::ClassInfo =
    MakeClassInfo<TBooleanType>("TBooleanType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TDoubleType::ClassInfo =
    MakeClassInfo<TDoubleType>("TDoubleType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TCurrencyType::ClassInfo =
    MakeClassInfo<TCurrencyType>("TCurrencyType", &TDoubleType::ClassInfo);
constinit const TClassInfo TDateTimeType::ClassInfo =
    MakeClassInfo<TDateTimeType>("TDateTimeType", &TDoubleType::ClassInfo);
constinit const TClassInfo TDateType::ClassInfo = MakeClassInfo<TDateType>("TDateType", &TDateTimeType::ClassInfo);
constinit const TClassInfo TTimeType::ClassInfo = MakeClassInfo<TTimeType>("TTimeType", &TDateTimeType::ClassInfo);
constinit const TClassInfo TFloatConstantType::ClassInfo =
    MakeClassInfo<TFloatConstantType>("TFloatConstantType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TIntegerConstantType::ClassInfo =
    MakeClassInfo<TIntegerConstantType>("TIntegerConstantType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TLongIntConstantType::ClassInfo =
    MakeClassInfo<TLongIntConstantType>("TLongIntConstantType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TStringType::ClassInfo =
    MakeClassInfo<TStringType>("TStringType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TOIDType::ClassInfo = MakeClassInfo<TOIDType>("TOIDType", &TStringType::ClassInfo);
constinit const TClassInfo TWideStringType::ClassInfo =
    MakeClassInfo<TWideStringType>("TWideStringType", &TStringType::ClassInfo);
constinit const TClassInfo TnormalizedStringType::ClassInfo =
    MakeClassInfo<TnormalizedStringType>("TnormalizedStringType", &TStringType::ClassInfo);
constinit const TClassInfo TtokenStringType::ClassInfo =
    MakeClassInfo<TtokenStringType>("TtokenStringType", &TStringType::ClassInfo);
constinit const TClassInfo TdurationType::ClassInfo =
    MakeClassInfo<TdurationType>("TdurationType", &TStringType::ClassInfo);
constinit const TClassInfo Tbase64BinaryType::ClassInfo =
    MakeClassInfo<Tbase64BinaryType>("Tbase64BinaryType", &TStringType::ClassInfo);
constinit const TClassInfo ThexBinaryType::ClassInfo =
    MakeClassInfo<ThexBinaryType>("ThexBinaryType", &TStringType::ClassInfo);
constinit const TClassInfo TIdentifierType::ClassInfo =
    MakeClassInfo<TIdentifierType>("TIdentifierType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TObjectType::ClassInfo =
    MakeClassInfo<TObjectType>("TObjectType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TExceptionType::ClassInfo =
    MakeClassInfo<TExceptionType>("TExceptionType", &TObjectType::ClassInfo);
constinit const TClassInfo TEAbortType::ClassInfo =
    MakeClassInfo<TEAbortType>("TEAbortType", &TExceptionType::ClassInfo);
constinit const TClassInfo TERuleType::ClassInfo =
    MakeClassInfo<TERuleType>("TERuleType", &TExceptionType::ClassInfo);
constinit const TClassInfo TObjectConstantType::ClassInfo =
    MakeClassInfo<TObjectConstantType>("TObjectConstantType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TClassType::ClassInfo = MakeClassInfo<TClassType>("TClassType", &TObjectType::ClassInfo);
constinit const TClassInfo TPersistentType::ClassInfo =
    MakeClassInfo<TPersistentType>("TPersistentType", &TObjectType::ClassInfo);
constinit const TClassInfo TVariantType::ClassInfo =
    MakeClassInfo<TVariantType>("TVariantType", &TRuntimeType::ClassInfo);
constinit const TClassInfo TArrayOfVariantType::ClassInfo =
    MakeClassInfo<TArrayOfVariantType>("TArrayOfVariantType", &TRuntimeType::ClassInfo);

namespace {

// ---------------------------------------------------------------- shape table

// A field a class leaves to its parent.
constexpr const char* Inherited = nullptr;
// Marks a number as left to the parent. It has to differ from every real entry, and -1 is a real
// entry for NumericConstant, so -1 could not serve here.
constexpr std::int32_t InheritedNumber = INT32_MIN;
// A type name that is the class's own name.
constexpr const char* OwnClassName = "\x01";

// One class's answers to the simple type queries. A field holding its inherited mark is looked up
// further along the parent chain, field by field, so one row can give a name and still leave its
// numbers to an ancestor.
struct TTypeShape
{
    TClass Class;
    const char* TypeName;
    const char* SoapName;
    // The variant type code that UnSerialize reads text into, or varNoRuntimeType for a type that
    // has none.
    std::int32_t VarType;
    // The type's row and column in NumericPromotionTable, or -1 to keep it out of that table.
    std::int32_t NumericConstant;
};

// UnSerialize casts these numbers straight to TVarType, so they must agree with that type's own
// values.
constexpr std::int32_t varCodeInteger = 3, varCodeDouble = 5, varCodeCurrency = 6, varCodeDate = 7,
                       varCodeBoolean = 11, varCodeInt64 = 20, varCodeUString = 0x0102;

// Rows are matched by class, so their order is free. The TRuntimeType row must fill in every
// field, since it ends each climb: TypeName and SoapName build a std::string from what is found,
// and a null pointer would be invalid there. For example, TDateType gives "Date" and "date"
// itself, while its code 7 and constant 6 come from TDateTimeType.
constexpr TTypeShape TypeShapes[] = {
    {&TRuntimeType::ClassInfo, OwnClassName, "", varNoRuntimeType, -1},
    {&TUnknownType::ClassInfo, "", Inherited, varNoRuntimeType, -1},
    {&TOrderedType::ClassInfo, OwnClassName, Inherited, varNoRuntimeType, 2},
    {&TLongIntType::ClassInfo, "longint", Inherited, varCodeInt64, 5},
    {&TIntegerType::ClassInfo, "integer", "int", varCodeInteger, 4},
    {&TEnumType::ClassInfo, "enum", "<enum>", InheritedNumber, InheritedNumber},
    {&TByteType::ClassInfo, "byte", "byte", InheritedNumber, InheritedNumber},
    {&TBooleanType::ClassInfo, "boolean", "boolean", varCodeBoolean, -1},
    {&TDoubleType::ClassInfo, "double", "double", varCodeDouble, 0},
    {&TCurrencyType::ClassInfo, "currency", "decimal", varCodeCurrency, 1},
    {&TDateTimeType::ClassInfo, "TDateTime", "dateTime", varCodeDate, 6},
    {&TDateType::ClassInfo, "Date", "date", InheritedNumber, InheritedNumber},
    {&TTimeType::ClassInfo, "Time", "time", InheritedNumber, InheritedNumber},
    {&TFloatConstantType::ClassInfo, "", Inherited, varNoRuntimeType, 3},
    {&TIntegerConstantType::ClassInfo, "", Inherited, varNoRuntimeType, 4},
    {&TLongIntConstantType::ClassInfo, "", Inherited, varNoRuntimeType, 5},
    {&TStringType::ClassInfo, "string", "string", varCodeUString, -1},
    {&TOIDType::ClassInfo, "TOID", Inherited, InheritedNumber, InheritedNumber},
    {&TWideStringType::ClassInfo, "wideString", Inherited, InheritedNumber, InheritedNumber},
    {&TnormalizedStringType::ClassInfo, "normalizedString", "normalizedString", InheritedNumber, InheritedNumber},
    {&TtokenStringType::ClassInfo, "token", "token", InheritedNumber, InheritedNumber},
    {&TdurationType::ClassInfo, "duration", "duration", InheritedNumber, InheritedNumber},
    {&Tbase64BinaryType::ClassInfo, "base64Binary", "base64Binary", InheritedNumber, InheritedNumber},
    {&ThexBinaryType::ClassInfo, "hexBinary", "hexBinary", InheritedNumber, InheritedNumber},
    {&TIdentifierType::ClassInfo, OwnClassName, Inherited, varNoRuntimeType, -1},
    {&TObjectType::ClassInfo, "TObject", Inherited, varNoRuntimeType, -1},
    {&TExceptionType::ClassInfo, "Exception", Inherited, InheritedNumber, InheritedNumber},
    {&TEAbortType::ClassInfo, "EAbort", Inherited, InheritedNumber, InheritedNumber},
    {&TERuleType::ClassInfo, "ERule", Inherited, InheritedNumber, InheritedNumber},
    {&TObjectConstantType::ClassInfo, "", Inherited, varNoRuntimeType, -1},
    {&TClassType::ClassInfo, "TClass", Inherited, InheritedNumber, InheritedNumber},
    {&TPersistentType::ClassInfo, "TPersistent", Inherited, InheritedNumber, InheritedNumber},
    {&TVariantType::ClassInfo, "variant", Inherited, varNoRuntimeType, -1},
    {&TArrayOfVariantType::ClassInfo, "Array", Inherited, varNoRuntimeType, -1},
};

// Finds the row of exactly this class; nullptr is an ordinary answer that makes ShapeField go on
// to the parent.
const TTypeShape* ShapeRow(TClass Class)
{
    for (const TTypeShape& Row : TypeShapes)
        if (Row.Class == Class)
            return &Row;
    return nullptr;
}

// The nearest row, from the class up, that gives the field.
template <class F>
auto ShapeField(TClass Class, F Field, decltype(Field(TypeShapes[0])) Unset)
{
    // A row that exists but holds the Unset mark is passed over just like a missing one. For
    // TOIDType's SoapName the first row says Inherited, so the climb goes on to TStringType and
    // answers "string".
    for (TClass C = Class; C; C = C->Parent)
        if (const TTypeShape* Row = ShapeRow(C); Row && Field(*Row) != Unset)
            return Field(*Row);
    return Unset;
}

// ---------------------------------------------------------------- cast table

// What each class accepts besides its own descendants and the variant type.
// A class without a row takes the row of its nearest listed ancestor.
struct TCastRule
{
    // The type being cast to; Accepts lists the source classes.
    TClass Class;
    // Unused places are null, and CanCast skips them. A rule with more than five sources needs a
    // larger array.
    std::array<TClass, 5> Accepts;
};

// Rows do not add up along the parent chain: the nearest one replaces those above it. That is why
// currency and date repeat the four sources of double before adding their own fifth. The variant
// row names TRuntimeType, the root of the types here, and thereby takes them all.
constexpr TCastRule CastRules[] = {
    {&TLongIntType::ClassInfo, {&TIntegerConstantType::ClassInfo, &TLongIntConstantType::ClassInfo}},
    {&TIntegerType::ClassInfo, {&TIntegerConstantType::ClassInfo, &TLongIntConstantType::ClassInfo}},
    {&TDoubleType::ClassInfo,
     {&TIntegerType::ClassInfo, &TLongIntConstantType::ClassInfo, &TIntegerConstantType::ClassInfo,
      &TFloatConstantType::ClassInfo}},
    {&TCurrencyType::ClassInfo,
     {&TIntegerType::ClassInfo, &TLongIntConstantType::ClassInfo, &TIntegerConstantType::ClassInfo,
      &TFloatConstantType::ClassInfo, &TDoubleType::ClassInfo}},
    {&TDateType::ClassInfo,
     {&TIntegerType::ClassInfo, &TLongIntConstantType::ClassInfo, &TIntegerConstantType::ClassInfo,
      &TFloatConstantType::ClassInfo, &TDateTimeType::ClassInfo}},
    {&TOIDType::ClassInfo, {&TStringType::ClassInfo}},
    {&TObjectType::ClassInfo, {&TObjectConstantType::ClassInfo}},
    {&TVariantType::ClassInfo, {&TRuntimeType::ClassInfo}},
};

// The outer loop climbs the classes and the inner one scans the rules, so the nearest ancestor
// wins whatever the order of the rows. TByteType stops at the TIntegerType row before TLongIntType
// is tried; TTimeType finds nothing for itself or TDateTimeType and takes the row of TDoubleType.
// Swapping the loops would make the result depend on the table's order.
const TCastRule* CastRuleOf(TClass Class)
{
    for (TClass C = Class; C; C = C->Parent)
        for (const TCastRule& Rule : CastRules)
            if (Rule.Class == C)
                return &Rule;
    return nullptr;
}

// Text forms of the string types.
std::string ReplaceWhitespace(std::string Text)
{
    // Swaps one byte for one byte, so the length stays the same and "\r\n" becomes two blanks.
    // Bytes of multi-byte UTF-8 characters are 0x80 or above and never match.
    for (char& C : Text)
        if (C == '\t' || C == '\r' || C == '\n')
            C = ' ';
    return Text;
}

// Trims the text and reduces each run of blanks to one. Inside the text only ' ' is looked at, so
// tabs and line ends must have been turned into blanks first, as TtokenStringType::Serialize does.
std::string CollapseWhitespace(std::string_view Text)
{
    Text = TrimView(Text);
    std::string Result;
    Result.reserve(Text.size());
    for (char C : Text) {
        // The empty test must come before back(), which is not defined on an empty string.
        if (C == ' ' && !Result.empty() && Result.back() == ' ')
            continue;
        Result += C;
    }
    return Result;
}

} // namespace

// ---------------------------------------------------------------- TRuntimeTypeInfo

void TRuntimeTypeInfo::SetSimpleType(TRuntimeType* rt)
{
    aType = rt;
    // A null rt is allowed and clears the qualifier along with the type, so no qualifier of an
    // earlier type is left behind.
    aQualifier = rt ? rt->DefaultQualifier() : nullptr;
}

// ---------------------------------------------------------------- TRuntimeType

TRuntimeType::~TRuntimeType() = default;

TObject* TRuntimeType::GetDefaultQualifier()
{
    return nullptr;
}

std::string TRuntimeType::GetNameSpaceURI()
{
    return "http://www.w3.org/2001/XMLSchema";
}

void TRuntimeType::SetNameSpaceURI(std::string_view) {}

// The lookup starts at ClassType(), the object's actual class, so one body here serves each
// descendant through its row.
std::int32_t TRuntimeType::GetAsVarType()
{
    return ShapeField(ClassType(), [](const TTypeShape& R) { return R.VarType; }, InheritedNumber);
}

bool TRuntimeType::GetResolved()
{
    return true;
}

void TRuntimeType::SetResolved(bool) {}

bool TRuntimeType::IsTypeName(std::string_view name)
{
    return SameText(TypeName(), name);
}

// A result of -1 sends BinaryOperation to the left operand's fallback rule instead of the
// promotion table.
std::int32_t TRuntimeType::NumericConstant()
{
    return ShapeField(ClassType(), [](const TTypeShape& R) { return R.NumericConstant; }, InheritedNumber);
}

// The fallback for operands outside the promotion table: the left type is the result if it can
// take the right one. String with wideString gives string, because wideString descends from it;
// string with integer gives GlbUnknownType, as no cast rule covers string.
TRuntimeType* TRuntimeType::DefaultBinaryOperation(TBinaryOperator, TRuntimeType* aRight)
{
    return CanCast(aRight) ? this : GlbUnknownType;
}

void TRuntimeType::RegisterClassFunction() {}

void TRuntimeType::UnRegisterClassFunction() {}

std::string TRuntimeType::TypeName()
{
    const char* Name = ShapeField(ClassType(), [](const TTypeShape& R) { return R.TypeName; }, Inherited);
    // Compares addresses, not text: OwnClassName is a marker and must not reach the caller as a
    // name. ClassName() then gives the name of the object's actual class, even where the row found
    // belongs to an ancestor.
    if (Name == OwnClassName)
        return ClassName();
    return Name;
}

std::string TRuntimeType::SoapName()
{
    return ShapeField(ClassType(), [](const TTypeShape& R) { return R.SoapName; }, Inherited);
}

bool TRuntimeType::isSimpleType()
{
    return true;
}

std::string TRuntimeType::Serialize(const Variant& value)
{
    return SerializeVariant(value);
}

Variant TRuntimeType::UnSerialize(std::string_view text)
{
    std::int32_t VarCode = AsVarType();
    // Types without a variant code, such as objects, identifiers and the variant type itself, have
    // no form to read the text into, so this raises an exception naming the type rather than
    // passing the marker on as a code.
    if (VarCode == varNoRuntimeType)
        throw EAssertionFailed(Format("unSerialize type %s unknown varType", {TypeName()}));
    return UnserializeVariant(static_cast<TVarType>(VarCode), text);
}

std::string TRuntimeType::DisplayName()
{
    return ClassName();
}

// The base rule puts no condition on qualifiers and leaves the message text untouched.
bool TRuntimeType::CanCastQualifier(TObject*, TObject*, std::string&)
{
    return true;
}

// Tells whether a value of aClassType can be given to this type; a null class gives false. The
// direction matters: longint takes integer because integer descends from it, but integer does not
// take longint, since its rule lists only the two integer constant classes.
bool TRuntimeType::CanCast(TClass aClassType)
{
    if (!aClassType)
        return false;
    // A variant source is accepted by each target here, before the rules are consulted.
    if (aClassType->InheritsFrom(ClassType()) || aClassType->InheritsFrom(&TVariantType::ClassInfo))
        return true;
    const TCastRule* Rule = CastRuleOf(ClassType());
    if (!Rule)
        return false;
    // Sources are tested by descent, so the TIntegerType entry in the rule of double also admits
    // byte and enum.
    for (TClass Accepted : Rule->Accepts)
        if (Accepted && aClassType->InheritsFrom(Accepted))
            return true;
    return false;
}

bool TRuntimeType::CanCastWrite()
{
    return true;
}

bool TRuntimeType::CanCastRead()
{
    return true;
}

// With only a class to go by, this can judge just the target's side; the overload below also asks
// whether the source type can be read, and needs a non-null aType.
bool TRuntimeType::CastErrorFatal(TClass)
{
    return !CanCastWrite();
}

bool TRuntimeType::CastErrorFatal(TRuntimeType* aType)
{
    return !(CanCastWrite() && aType->CanCastRead());
}

// Picks the result type of left and right. Two numeric types meet in NumericPromotionTable, with
// the left one as the row; in all other cases the left type decides through
// DefaultBinaryOperation, so swapping the operands can change the answer.
TRuntimeType* TRuntimeType::BinaryOperation(TBinaryOperator ope, TRuntimeType* aLeft, TRuntimeType* aRight)
{
    Assert(aLeft != nullptr, "Binary Operation : Left not Assigned");
    Assert(aRight != nullptr, "Binary Operation : Right not Assigned");
    std::int32_t a = aLeft->NumericConstant();
    std::int32_t b = aRight->NumericConstant();
    // Both bounds are checked, so -1 and constants beyond the table never become an index.
    if (a < 0 || b < 0 || a >= NumericConstantCount || b >= NumericConstantCount)
        return aLeft->DefaultBinaryOperation(ope, aRight);
    // Integer (4) with a float constant (3) reads "DCIDILT"[3], D, and gives double. Currency (1)
    // with the same constant reads "DCCCCCT"[3], C, and stays currency.
    return NumericPromotionTable[a][b];
}

TRuntimeType* TRuntimeType::LogicalOperation(TLogicalOperator, TRuntimeType* aLeft, TRuntimeType* aRight)
{
    // CastRules has no row for boolean, so a number is no logical operand; a boolean or a variant
    // is.
    if (GlbBooleanType->CanCast(aLeft) && GlbBooleanType->CanCast(aRight))
        return GlbBooleanType;
    return GlbUnknownType;
}

TRuntimeType* TRuntimeType::IntegerOperation(TIntegerOperator, TRuntimeType* aLeft, TRuntimeType* aRight)
{
    // Testing against longint covers longint, integer, byte, enum and both integer constants at
    // once; doubles and float constants fail.
    if (GlbLongIntType->CanCast(aLeft) && GlbLongIntType->CanCast(aRight))
        return GlbIntegerType;
    return GlbUnknownType;
}

TRuntimeType* TRuntimeType::UnaryNumericOperation(TUnaryOperator, TRuntimeType* aLeft)
{
    // Both tests are needed: the rule of double lists integer but not longint, so longint passes
    // only through the second. The operand's own type is the result, so a byte stays a byte.
    if (GlbDoubleType->CanCast(aLeft) || GlbLongIntType->CanCast(aLeft))
        return aLeft;
    return GlbUnknownType;
}

TRuntimeType* TRuntimeType::UnaryLogicalOperation(TUnaryLogicalOperator, TRuntimeType* aLeft)
{
    if (GlbBooleanType->CanCast(aLeft))
        return GlbBooleanType;
    return GlbUnknownType;
}

TIntfPtr<IInterface> TRuntimeType::GetInstance()
{
    return TIntfPtr<IInterface>(static_cast<IscrRegisteredItem*>(this));
}

void TRuntimeType::SetInstance(IInterface*) {}
void TRuntimeType::SetDocType(TRegisteredItemType) {}
void TRuntimeType::SetDocName(std::string_view) {}
void TRuntimeType::SetCodeName(std::string_view) {}
void TRuntimeType::SetDocLabel(std::string_view) {}
void TRuntimeType::SetDocHint(std::string_view) {}
void TRuntimeType::Hints(TStrings&) {}

// ---------------------------------------------------------------- text forms

std::string TDateTimeType::Serialize(const Variant& value)
{
    // Written without milliseconds, so a fraction of a second does not survive a round trip
    // through text.
    return DateTimeToISO8601Local(value.AsDate(), /*WithMs=*/false);
}

Variant TDateTimeType::UnSerialize(std::string_view text)
{
    return Variant::FromDate(ISO8601ToDateTime(text));
}

std::string TDateType::Serialize(const Variant& value)
{
    return DateToISO8601(value.AsDate());
}

Variant TDateType::UnSerialize(std::string_view text)
{
    return Variant::FromDate(ISO8601ToDate(text));
}

std::string TTimeType::Serialize(const Variant& value)
{
    return TimeToISO8601(value.AsDate(), /*WithMs=*/false);
}

Variant TTimeType::UnSerialize(std::string_view text)
{
    return Variant::FromDate(ISO8601ToTime(text));
}

std::string TnormalizedStringType::Serialize(const Variant& value)
{
    return ReplaceWhitespace(TStringType::Serialize(value));
}

std::string TtokenStringType::Serialize(const Variant& value)
{
    // Replacing comes first because the collapsing step knows only blanks: "a\t\n b" becomes "a",
    // three blanks and "b", then "a b". Done the other way round, the tab and line end would come
    // out as extra blanks.
    return CollapseWhitespace(ReplaceWhitespace(TStringType::Serialize(value)));
}

std::string TdurationType::Serialize(const Variant& value)
{
    return TDuration::DurationToString(VarToStr(value));
}

Variant TdurationType::UnSerialize(std::string_view text)
{
    return Variant(TDuration::StringToDuration(text));
}

bool TClassType::InstanceIs(TObject*, std::string_view)
{
    return false;
}

// ---------------------------------------------------------------- registry

TRuntimeTypeList::TRuntimeTypeList() = default;

TRuntimeTypeList::~TRuntimeTypeList()
{
    Clear();
}

// Registers the type under its own TypeName. The list's Clear deletes the types it holds, so a
// registered type must come from new and must not be deleted elsewhere while it is still listed.
void TRuntimeTypeList::RegisterType(TRuntimeType* iType)
{
    RegisterAliasType(iType->TypeName(), iType);
}

// One type may be listed under several names; RegisterClassFunction is then called once for each
// name, not once for each type.
void TRuntimeTypeList::RegisterAliasType(std::string_view iAliasName, TRuntimeType* iType)
{
    AddObject(iAliasName, iType);
    iType->RegisterClassFunction();
}

// Removes the name without deleting the type. Once its last name is gone, Clear no longer finds
// the type, and freeing it falls to the caller. The class function hook runs even if the name is
// not listed.
void TRuntimeTypeList::UnRegisterAliasType(std::string_view iAliasName, TRuntimeType* iType)
{
    iType->UnRegisterClassFunction();
    int Index = 0;
    if (TStringList::Find(iAliasName, Index))
        Delete(Index);
}

void TRuntimeTypeList::UnRegisterType(TRuntimeType* iType)
{
    UnRegisterAliasType(iType->TypeName(), iType);
}

// Looks among the registered names first and then, unless iSimpleType is set, asks the resolvers
// in the order they were added; the first to answer wins. A registered name thus hides the same
// name known to a resolver.
bool TRuntimeTypeList::Find(std::string_view iText, bool iSimpleType, TRuntimeTypeInfo& aResult)
{
    int Index = 0;
    // The qualified call is needed to reach the string list's search, since this class's own Find
    // hides it.
    if (TStringList::Find(iText, Index)) {
        aResult.SetSimpleType(getItem(Index));
        return true;
    }
    if (!iSimpleType) {
        // A copy: a resolver may unregister itself while answering.
        const std::vector<IRunTypeResolver*> Resolvers = fResolvers;
        for (IRunTypeResolver* Resolver : Resolvers)
            if (Resolver->ResolveType(iText, aResult))
                return true;
    }
    // Wipes whatever the caller passed in or a refusing resolver wrote, so a failed search leaves
    // no old type behind.
    aResult.Clear();
    return false;
}

TRuntimeTypeInfo TRuntimeTypeList::FindSimpleType(std::string_view iText)
{
    TRuntimeTypeInfo Result;
    Find(iText, /*iSimpleType=*/true, Result);
    return Result;
}

// The value is not examined: the answer is whatever is registered as "variant", or an empty result
// if nothing is.
TRuntimeTypeInfo TRuntimeTypeList::TypeOfVariant(const Variant&)
{
    TRuntimeTypeInfo Result;
    Find("variant", /*iSimpleType=*/false, Result);
    return Result;
}

// Keeps a plain pointer and takes no reference, so a resolver must be unregistered before it is
// destroyed. Adding the same one twice makes it be asked twice.
void TRuntimeTypeList::RegisterTypeResolver(IRunTypeResolver* intf)
{
    fResolvers.push_back(intf);
}

// Removes the first matching entry only; a resolver that is not listed is ignored.
void TRuntimeTypeList::UnregisterTypeResolver(IRunTypeResolver* intf)
{
    auto It = std::find(fResolvers.begin(), fResolvers.end(), intf);
    if (It != fResolvers.end())
        fResolvers.erase(It);
}

TIntfPtr<IRunTypeResolver> TRuntimeTypeList::getResolver(int index) const
{
    if (index < 0 || index >= ResolverCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return TIntfPtr<IRunTypeResolver>(fResolvers[static_cast<std::size_t>(index)]);
}

// The cast is unchecked, so every object put into this list must be a TRuntimeType.
TRuntimeType* TRuntimeTypeList::getItem(int index) const
{
    return static_cast<TRuntimeType*>(Objects(index));
}

// Deletes the types and empties the list. Aliases put one object under several names, such as the
// string type under "string", "char" and "anyURI", so the extra names have to go before anything
// is deleted. Resolvers are not touched.
void TRuntimeTypeList::Clear()
{
    // Leave each instance under one name, so that it is freed once.
    for (int i = Count() - 1; i >= 0; --i) {
        TObject* Instance = Objects(i);
        // Running downwards means that a deletion shifts only entries already visited.
        for (int j = Count() - 1; j >= 0; --j) {
            if (j == i || Objects(j) != Instance)
                continue;
            Delete(j);
            // Removing an entry below i moves the kept one down a place, and i must follow it.
            // With A, B, A and i at 2, deleting index 0 leaves B, A and sets i to 1; the outer
            // loop then goes on to B at 0.
            if (j < i)
                --i;
        }
    }
    for (int i = 0; i < Count(); ++i) {
        TObject* Instance = Objects(i);
        // Cleared before the delete, so the list never holds a pointer to a destroyed object, even
        // while its destructor runs.
        SetObjects(i, nullptr);
        delete Instance;
    }
    TStringListCmpText::Clear();
}

TIntfPtr<IscrRegisteredItem> TRuntimeTypeList::GetRegisteredItem(int Index)
{
    return TIntfPtr<IscrRegisteredItem>(getItem(Index));
}

// ---------------------------------------------------------------- unit

TRuntimeTypeList* GlbRuntimeTypeList = nullptr;

// These pointers are the single shared instances that the operator functions return, so results
// can be compared by address.
TStringType* GlbStringType = nullptr;
TOIDType* GlbOIDType = nullptr;
TWideStringType* GlbWideStringType = nullptr;
TIntegerType* GlbIntegerType = nullptr;
TLongIntType* GlbLongIntType = nullptr;
TdurationType* GlbDurationType = nullptr;
TEnumType* GlbEnumType = nullptr;
TBooleanType* GlbBooleanType = nullptr;
TDateTimeType* GlbDateTimeType = nullptr;
TCurrencyType* GlbCurrencyType = nullptr;
TDoubleType* GlbDoubleType = nullptr;
TVariantType* GlbVariantType = nullptr;
TByteType* GlbByteType = nullptr;
TnormalizedStringType* GlbNormalizedStringType = nullptr;
TtokenStringType* GlbTokenStringType = nullptr;
TDateType* GlbDateType = nullptr;
TTimeType* GlbTimeType = nullptr;
Tbase64BinaryType* GlbBase64BinaryType = nullptr;
ThexBinaryType* GlbHexBinaryType = nullptr;
TIdentifierType* GlbIdentifierType = nullptr;
TClassType* GlbClassType = nullptr;
TObjectType* GlbObjectType = nullptr;
TPersistentType* GlbPersistentType = nullptr;
TArrayOfVariantType* GlbArrayOfVariantType = nullptr;
TExceptionType* GlbExceptionType = nullptr;
TEAbortType* GlbEAbortType = nullptr;
TERuleType* GlbERuleType = nullptr;
TUnknownType* GlbUnknownType = nullptr;
TFloatConstantType* GlbFloatConstantType = nullptr;
TIntegerConstantType* GlbIntegerConstantType = nullptr;
TLongIntConstantType* GlbLongIntConstantType = nullptr;
TObjectConstantType* GlbObjectConstantType = nullptr;

// Indexed by the NumericConstant of the left operand, then of the right one. The cells borrow the
// shared type objects and stay null until InitializeVRuntype fills them.
TRuntimeType* NumericPromotionTable[NumericConstantCount][NumericConstantCount] = {};

namespace {

// D double, C currency, I integer, L longint, T date-time.
constexpr const char* PromotionGrid[NumericConstantCount] = {
    "DDDDDDT", "DCCCCCT", "DCIDILT", "DCDDDDT", "DCIDILT", "DCIDLLT", "TTTTTTT",
};

TRuntimeType* PromotedType(char Code)
{
    switch (Code) {
    case 'D':
        return GlbDoubleType;
    case 'C':
        return GlbCurrencyType;
    case 'I':
        return GlbIntegerType;
    case 'L':
        return GlbLongIntType;
    default:
        return GlbDateTimeType;
    }
}

// Types listed here pass to the registry, which deletes them. Those left out, such as the constant
// types and GlbUnknownType, cannot be found by name and are freed one by one in FinalizeVRuntype;
// moving a type from one group to the other needs a change in both places, or it is freed twice or
// not at all.
void RegisterTypeNames(TRuntimeTypeList& List)
{
    for (TRuntimeType* T : std::initializer_list<TRuntimeType*>{
             GlbStringType, GlbWideStringType, GlbIntegerType, GlbLongIntType, GlbDurationType, GlbEnumType,
             GlbBooleanType, GlbDateTimeType, GlbCurrencyType, GlbDoubleType, GlbVariantType, GlbByteType,
             GlbObjectType, GlbPersistentType, GlbExceptionType, GlbEAbortType, GlbERuleType})
        List.RegisterType(T);
    // Further names for types the code has already created. GlbOIDType gets its only name here, so
    // this entry is also what hands it to the registry for deletion.
    const struct
    {
        const char* Name;
        TRuntimeType* Type;
    } Aliases[] = {
        {"char", GlbStringType},      {"TOID", GlbOIDType},          {"word", GlbIntegerType},
        {"int64", GlbLongIntType},    {"anyURI", GlbStringType},     {"int", GlbIntegerType},
        {"unsigned", GlbIntegerType}, {"short", GlbIntegerType},     {"unsignedShort", GlbIntegerType},
        {"long", GlbIntegerType},     {"unsignedLong", GlbIntegerType}, {"decimal", GlbCurrencyType},
        {"float", GlbDoubleType},     {"datetime", GlbDateTimeType}, {"QName", GlbStringType},
        {"unsignedInt", GlbIntegerType}, {"unsignedByte", GlbIntegerType},
    };
    for (const auto& A : Aliases)
        List.RegisterAliasType(A.Name, A.Type);
    for (TRuntimeType* T : std::initializer_list<TRuntimeType*>{GlbNormalizedStringType, GlbTokenStringType,
                                                                GlbDateType, GlbTimeType, GlbBase64BinaryType,
                                                                GlbHexBinaryType})
        List.RegisterType(T);
}

// The order matters: the types must exist before their names are registered and before the
// promotion table copies their pointers, since a pointer copied earlier would still be null.
void InitializeVRuntype()
{
    GlbRuntimeTypeList = new TRuntimeTypeList;
    GlbStringType = new TStringType;
    GlbOIDType = new TOIDType;
    GlbWideStringType = new TWideStringType;
    GlbIntegerType = new TIntegerType;
    GlbLongIntType = new TLongIntType;
    GlbDurationType = new TdurationType;
    GlbEnumType = new TEnumType;
    GlbBooleanType = new TBooleanType;
    GlbDateTimeType = new TDateTimeType;
    GlbCurrencyType = new TCurrencyType;
    GlbDoubleType = new TDoubleType;
    GlbVariantType = new TVariantType;
    GlbByteType = new TByteType;
    GlbNormalizedStringType = new TnormalizedStringType;
    GlbTokenStringType = new TtokenStringType;
    GlbDateType = new TDateType;
    GlbTimeType = new TTimeType;
    GlbBase64BinaryType = new Tbase64BinaryType;
    GlbHexBinaryType = new ThexBinaryType;
    GlbIdentifierType = new TIdentifierType;
    GlbClassType = new TClassType;
    GlbObjectType = new TObjectType;
    GlbPersistentType = new TPersistentType;
    GlbArrayOfVariantType = new TArrayOfVariantType;
    GlbExceptionType = new TExceptionType;
    GlbEAbortType = new TEAbortType;
    GlbERuleType = new TERuleType;
    GlbUnknownType = new TUnknownType;
    GlbFloatConstantType = new TFloatConstantType;
    GlbIntegerConstantType = new TIntegerConstantType;
    GlbLongIntConstantType = new TLongIntConstantType;
    GlbObjectConstantType = new TObjectConstantType;
    RegisterTypeNames(*GlbRuntimeTypeList);
    for (int Row = 0; Row < NumericConstantCount; ++Row)
        for (int Col = 0; Col < NumericConstantCount; ++Col)
            NumericPromotionTable[Row][Col] = PromotedType(PromotionGrid[Row][Col]);
}

// Sets the variable to null before the destructor runs, so the global never shows a half-destroyed
// type. A null pointer is accepted and does nothing.
template <class T>
void FreeType(T*& Type)
{
    delete std::exchange(Type, nullptr);
}

void FinalizeVRuntype()
{
    // The cells go first because they only borrow the types deleted below.
    for (auto& Row : NumericPromotionTable)
        for (TRuntimeType*& Cell : Row)
            Cell = nullptr;
    // The registry holds and frees the others.
    FreeType(GlbUnknownType);
    FreeType(GlbIdentifierType);
    FreeType(GlbClassType);
    FreeType(GlbFloatConstantType);
    FreeType(GlbIntegerConstantType);
    FreeType(GlbLongIntConstantType);
    FreeType(GlbArrayOfVariantType);
    FreeType(GlbObjectConstantType);
    // The registry's destructor calls Clear, which deletes each type that still has a name; the
    // global is already null while that happens. The pointers reset afterwards must not be passed
    // to FreeType, as their objects are already gone.
    delete std::exchange(GlbRuntimeTypeList, nullptr);
    // Freed with the registry.
    GlbStringType = nullptr;
    GlbOIDType = nullptr;
    GlbWideStringType = nullptr;
    GlbIntegerType = nullptr;
    GlbLongIntType = nullptr;
    GlbDurationType = nullptr;
    GlbEnumType = nullptr;
    GlbBooleanType = nullptr;
    GlbDateTimeType = nullptr;
    GlbCurrencyType = nullptr;
    GlbDoubleType = nullptr;
    GlbVariantType = nullptr;
    GlbByteType = nullptr;
    GlbNormalizedStringType = nullptr;
    GlbTokenStringType = nullptr;
    GlbDateType = nullptr;
    GlbTimeType = nullptr;
    GlbBase64BinaryType = nullptr;
    GlbHexBinaryType = nullptr;
    GlbObjectType = nullptr;
    GlbPersistentType = nullptr;
    GlbExceptionType = nullptr;
    GlbEAbortType = nullptr;
    GlbERuleType = nullptr;
}

} // namespace

// Ties the two functions above to the unit's name; being constinit, the record is complete before
// any run-time initialisation starts.
constinit const TUnit UnitVRuntype = {"vruntype", &InitializeVRuntype, &FinalizeVRuntype};
