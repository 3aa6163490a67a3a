/*
 * Holds values of many types behind one type code and converts, compares, calculates with and
 * indexes them. FType says which member of the storage is live, so copying, moving and clearing
 * branch on it before touching the data. The operators funnel into VarCompareOp, Arithmetic and
 * Logical, which hand operands of a custom kind to that kind, settle Null and Empty, and turn text
 * into numbers where the other side needs it. An array is a separate heap block owned by a single
 * Variant. Custom kinds live in a table that exists between the unit's start and finish, so the
 * unit must be started before a kind is constructed.
 */
#include "variants.h"

#include "datetime.h"
#include "encoding.h"
#include "fmtsettings.h"
#include "format.h"
#include "interfaces.h"
#include "sysutils.h"
#include "ustring.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

// Being noreturn, these helpers can end a function that returns a value without a dummy return
// after them.
[[noreturn]] void CastError()
{
    throw EVariantTypeCastError("Invalid variant type conversion");
}

[[noreturn]] void InvalidOp()
{
    throw EVariantInvalidOpError("Invalid variant operation");
}

[[noreturn]] void NotAnArray()
{
    throw EVariantError("Variant is not an array");
}

[[noreturn]] void BadIndex()
{
    throw EVariantError("Variant or safe array index out of bounds");
}

[[noreturn]] void ArrayCreateError()
{
    throw EVariantError("Error creating variant or safe array");
}

// All three keep their characters in FString, but varString holds ANSI bytes and the others UTF-8;
// read them through TVariantAccess::Text to get UTF-8 either way.
bool IsStrType(TVarType T)
{
    return T == varOleStr || T == varString || T == varUString;
}

// The types whose value is read straight from FInt64. varUInt64 is left out because it is read
// from FUInt64, and varBoolean because it is read from FBoolean.
bool IsSignedIntType(TVarType T)
{
    switch (T) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

bool IsIntType(TVarType T)
{
    return IsSignedIntType(T) || T == varUInt64;
}

bool IsFloatType(TVarType T)
{
    return T == varSingle || T == varDouble;
}

// The array flag is tested first, so an array is never taken for a custom value whatever its
// element code is.
bool IsCustomType(TVarType T)
{
    return !(T & varArray) && (T & varTypeMask) >= varFirstCustom;
}

// Rounds half to even, as the floating-point unit did; NaN and values out of
// the 64-bit range do not convert.
std::int64_t RoundToInt64(double D)
{
    double R = std::nearbyint(D);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The upper bound is exclusive because 2^63 is a valid double but one more than
    // the largest 64-bit integer.
    if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0))
        CastError();
    return static_cast<std::int64_t>(R);
}

std::int64_t RoundCurrency(std::int64_t Units)
{
    // Division truncates toward zero and R keeps the sign of Units, so the correction moves Q away
    // from zero. On an exact half it applies only when Q is odd: 2.5 stays 2, 3.5 becomes 4 and
    // -2.5 stays -2.
    std::int64_t Q = Units / Currency::Scale;
    std::int64_t R = Units % Currency::Scale;
    std::int64_t Twice = 2 * (R < 0 ? -R : R);
    if (Twice > Currency::Scale || (Twice == Currency::Scale && (Q % 2 != 0)))
        Q += R < 0 ? -1 : 1;
    return Q;
}

// The heap block behind an array Variant, deep-copied by CopyFrom and deleted by Reset. Items must
// hold exactly the product of the dimension sizes, since Offset checks indices against Bounds
// alone.
struct TVarArrayData
{
    TVarType ElemType = varVariant;
    std::vector<std::pair<int, int>> Bounds;  // (low, high) per dimension
    std::vector<Variant> Items;               // first dimension varies fastest

    std::size_t Offset(std::initializer_list<int> Indices) const
    {
        if (Indices.size() != Bounds.size())
            BadIndex();
        // With bounds (0,2) and (1,4), indices {2, 3} give 2*1 + (3-1)*3 = 8, the stride having
        // grown to 3 after the first dimension. An empty dimension has High = Low - 1, so the
        // range test refuses whatever index it is given.
        std::size_t Result = 0, Stride = 1;
        std::size_t D = 0;
        for (int I : Indices) {
            auto [Low, High] = Bounds[D++];
            if (I < Low || I > High)
                BadIndex();
            Result += static_cast<std::size_t>(I - Low) * Stride;
            Stride *= static_cast<std::size_t>(High - Low + 1);
        }
        return Result;
    }
};

// The kinds by code, read without a lock: a custom value is cleared and
// copied far more often than a kind is registered, and a slot never moves.
constexpr std::size_t MaxCustomKinds = varTypeMask - varFirstCustom;

// Count only grows and codes are not reused, so a value left over from a destroyed kind finds
// nullptr in its slot and not some later kind.
struct TVariantKinds
{
    std::mutex Lock;  // registration
    std::size_t Count = 0;
    std::atomic<TCustomVariantType*> Kinds[MaxCustomKinds] = {};  // code varFirstCustom + index; nullptr once freed
};

// Null before the unit starts and after it finishes; registration, unregistration and lookup each
// test for that.
TVariantKinds* GlbVariantKinds = nullptr;

void InitializeVariants()
{
    GlbVariantKinds = new TVariantKinds;
}

void FinalizeVariants()
{
    // The pointer is nulled before the table is deleted, so a kind destroyed later sees null in
    // its destructor and leaves the table alone.
    delete std::exchange(GlbVariantKinds, nullptr);
}

// For operations that cannot go on without the kind: a missing one raises here, whereas
// FindCustomVariantType returns nullptr and lets the caller decide.
TCustomVariantType* KindOf(TVarType T)
{
    TCustomVariantType* K = FindCustomVariantType(T);
    if (!K)
        InvalidOp();
    return K;
}

} // namespace

const TUnit UnitVariants = {"variants", &InitializeVariants, &FinalizeVariants};

// Private access for the free functions of this file.
struct TVariantAccess
{
    // The block stays owned by V. It comes back writable even from a const V, so callers that only
    // read must not change it.
    static TVarArrayData* Array(const Variant& V)
    {
        if (!(V.FType & varArray))
            NotAnArray();
        return static_cast<TVarArrayData*>(V.FPointer);
    }
    // Takes ownership of Data. The type code is the array flag combined with the element type,
    // which is why tests for an array use the flag and not equality.
    static Variant MakeArray(TVarArrayData* Data)
    {
        Variant V;
        V.FType = static_cast<TVarType>(varArray | Data->ElemType);
        V.FPointer = Data;
        return V;
    }
    static std::string Text(const Variant& V)
    {
        // V must already be known to hold a string, as FString is not live otherwise.
        return V.FType == varString ? AnsiToUtf8(V.FString) : V.FString;
    }
    // True for values AsInt64 would turn negative. Comparison and arithmetic ask this before they
    // treat an operand as a signed integer.
    static bool IsUnsignedBig(const Variant& V) { return V.FType == varUInt64 && V.FUInt64 > INT64_MAX; }
};

// ---------------------------------------------------------------- life cycle

Variant::Variant(const Variant& Other) : FType(varEmpty), FInt64(0)
{
    // The object is already a valid varEmpty here, which matters because a custom kind's Copy may
    // call SetCustom, and that resets the destination first.
    CopyFrom(Other);
}

Variant::Variant(Variant&& Other) noexcept : FType(varEmpty), FInt64(0)
{
    MoveFrom(Other);
}

Variant& Variant::operator=(const Variant& Other)
{
    if (this == &Other)
        return *this;
    // The copy is made before the old value is released, so if copying throws, this variant still
    // holds what it had.
    Variant Copy(Other);
    Reset();
    MoveFrom(Copy);
    return *this;
}

Variant& Variant::MoveAssign(Variant& Other) noexcept
{
    // Without this test, moving a variant onto itself would have Reset destroy the value before it
    // could be moved.
    if (this == &Other)
        return *this;
    Reset();
    MoveFrom(Other);
    return *this;
}

// Releases whatever FType says is held and leaves varEmpty, so a second call has nothing to do. A
// custom value whose kind is gone from the table is merely marked empty.
void Variant::Reset() noexcept
{
    if (IsStrType(FType)) {
        // The string was built in place with placement new, so its destructor has to be called by
        // hand before the storage serves another type.
        FString.~basic_string();
    }
    else if (FType == varUnknown || FType == varDispatch) {
        if (auto* I = static_cast<IInterface*>(FPointer))
            I->_Release();
    }
    else if (FType & varArray) {
        delete static_cast<TVarArrayData*>(FPointer);
    }
    else if (IsCustomType(FType)) {
        if (TCustomVariantType* K = FindCustomVariantType(FType)) {
            try {
                K->Clear(*this);
            }
            catch (...) {
                // Clearing never throws out of a variant's destructor.
            }
        }
    }
    FType = varEmpty;
    FInt64 = 0;
}

// Overwrites the storage without releasing anything, so this variant must be varEmpty on entry.
void Variant::CopyFrom(const Variant& Other)
{
    if (IsStrType(Other.FType)) {
        // The type code is set after the string is built; if the allocation throws, FType does not
        // claim a string that was never constructed.
        new (&FString) std::string(Other.FString);
        FType = Other.FType;
        return;
    }
    if (Other.FType & varArray) {
        // The whole block is duplicated, so VarArrayPut on one variant does not show in its
        // copies.
        FPointer = new TVarArrayData(*static_cast<const TVarArrayData*>(Other.FPointer));
        FType = Other.FType;
        return;
    }
    if (IsCustomType(Other.FType)) {
        if (TCustomVariantType* K = FindCustomVariantType(Other.FType)) {
            K->Copy(*this, Other, false);
            return;
        }
    }
    // Copies the raw bytes of whichever plain member is live, without having to know which.
    std::memcpy(&FInt64, &Other.FInt64, sizeof(FInt64));
    FType = Other.FType;
    // Interfaces are shared, not cloned. Each variant holding one owns a reference, which Reset
    // gives back.
    if ((FType == varUnknown || FType == varDispatch) && FPointer)
        static_cast<IInterface*>(FPointer)->_AddRef();
}

// Requires this variant to be empty, like CopyFrom. Ownership passes over as it stands, with no
// reference counting and no call to a custom kind.
void Variant::MoveFrom(Variant& Other) noexcept
{
    if (IsStrType(Other.FType)) {
        new (&FString) std::string(std::move(Other.FString));
        FType = Other.FType;
        // A moved-from string is still a live object, so it is destroyed before its storage is
        // reused as FInt64 below.
        Other.FString.~basic_string();
    }
    else {
        std::memcpy(&FInt64, &Other.FInt64, sizeof(FInt64));
        FType = Other.FType;
    }
    // Other must stop claiming the value, or both variants would release the same pointer.
    Other.FType = varEmpty;
    Other.FInt64 = 0;
}

Variant Variant::Null()
{
    Variant V;
    V.FType = varNull;
    return V;
}

Variant Variant::FromDate(double DateTime)
{
    // A date is stored as a double and differs only in its type code, so it is built as one and
    // then relabelled.
    Variant V(DateTime);
    V.FType = varDate;
    return V;
}

Variant Variant::FromAnsiBytes(std::string_view Bytes)
{
    Variant V(Bytes);
    // The bytes are kept as given; this code is what makes TVariantAccess::Text convert them to
    // UTF-8 on reading.
    V.FType = varString;
    return V;
}

Variant Variant::FromOleStr(std::string_view Text)
{
    Variant V(Text);
    V.FType = varOleStr;
    return V;
}

Variant Variant::FromInterface(IInterface* Intf, bool Dispatch)
{
    Variant V;
    V.FPointer = Intf;
    V.FType = Dispatch ? varDispatch : varUnknown;
    // The variant takes its own reference and the caller keeps its own. A null interface is
    // allowed and needs no counting.
    if (Intf)
        Intf->_AddRef();
    return V;
}

Variant Variant::FromError(std::int32_t Code)
{
    Variant V(Code);
    // Relabelling takes the value out of the numbers: AsInt64 refuses varError, and
    // CheckComparable bars it from comparison and arithmetic.
    V.FType = varError;
    return V;
}

// Releases the old value and adopts Data as it is. Who owns Data and how it is duplicated is for
// the kind to settle in its Clear and Copy.
void Variant::SetCustom(TVarType Type, void* Data)
{
    Reset();
    FPointer = Data;
    FType = Type;
}

void Variant::ForgetCustom()
{
    // Values that are not custom but own something still go through Reset. A custom one must not:
    // Reset calls the kind's Clear, whose default calls this method, and the two would recurse.
    if (IsStrType(FType) || (FType & varArray) || FType == varUnknown || FType == varDispatch) {
        Reset();
        return;
    }
    FType = varEmpty;
    FInt64 = 0;
}

void Variant::Clear()
{
    Reset();
}

// ---------------------------------------------------------------- conversions

std::int64_t Variant::AsInt64() const
{
    // True reads as -1, Empty as 0, and fractions round half to even, so 2.5 gives 2. Null,
    // arrays, interfaces and error codes match no branch and end in the cast error.
    switch (FType) {
    case varEmpty:
        return 0;
    case varSingle:
        return RoundToInt64(FSingle);
    case varDouble:
    case varDate:
        return RoundToInt64(FDouble);
    case varCurrency:
        return RoundCurrency(FInt64);
    case varBoolean:
        return FBoolean ? -1 : 0;
    case varUInt64:
        return static_cast<std::int64_t>(FUInt64);
    default:
        break;
    }
    if (IsSignedIntType(FType))
        return FInt64;
    if (IsStrType(FType)) {
        std::string Text = TVariantAccess::Text(*this);
        std::int64_t I = 0;
        // Integer text is tried first because a double is exact only up to 2^53 and would lose the
        // last digits of longer numbers.
        if (TryStrToInt64(Text, I))
            return I;
        double D = 0;
        if (TryStrToFloat(Text, D, FormatSettings()))
            return RoundToInt64(D);
        CastError();
    }
    // The kind converts to a plain varInt64, which is then read back. Its CastTo must really leave
    // a plain value: a custom result would bring the call straight back here.
    if (IsCustom())
        return VarAsType(*this, varInt64).AsInt64();
    CastError();
}

std::int32_t Variant::AsInteger() const
{
    // Keeps the low 32 bits without a range check, so 4294967297 gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(AsInt64()));
}

std::uint64_t Variant::AsUInt64() const
{
    if (FType == varUInt64)
        return FUInt64;
    // Text is first read as unsigned so that numbers above INT64_MAX survive. The whole text must
    // be consumed; anything else, such as "-1" with its sign, falls through to AsInt64 and wraps
    // to the top of the unsigned range.
    if (IsStrType(FType)) {
        std::string Text = TVariantAccess::Text(*this);
        std::uint64_t U = 0;
        auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), U);
        if (Ec == std::errc() && End == Text.data() + Text.size())
            return U;
    }
    return static_cast<std::uint64_t>(AsInt64());
}

double Variant::AsDouble() const
{
    switch (FType) {
    case varEmpty:
        return 0;
    case varSingle:
        return FSingle;
    case varDouble:
    case varDate:
        return FDouble;
    case varCurrency:
        // FInt64 counts units of 1/Scale, so the division restores the amount, possibly rounded,
        // as a double cannot hold every 64-bit count exactly.
        return static_cast<double>(FInt64) / Currency::Scale;
    case varBoolean:
        return FBoolean ? -1 : 0;
    case varUInt64:
        return static_cast<double>(FUInt64);
    default:
        break;
    }
    if (IsSignedIntType(FType))
        return static_cast<double>(FInt64);
    if (IsStrType(FType)) {
        double D = 0;
        if (TryStrToFloat(TVariantAccess::Text(*this), D, FormatSettings()))
            return D;
        CastError();
    }
    if (IsCustom())
        return VarAsType(*this, varDouble).AsDouble();
    CastError();
}

Currency Variant::AsCurrency() const
{
    if (FType == varCurrency)
        return Currency{FInt64};
    if (FType == varEmpty)
        return Currency{};
    if (IsIntType(FType) || FType == varBoolean) {
        std::int64_t I = AsInt64();
        // Divides the limits instead of multiplying the value, so the test cannot overflow itself
        // and the multiplication below is known to fit.
        if (I > INT64_MAX / Currency::Scale || I < INT64_MIN / Currency::Scale)
            CastError();
        return Currency{I * Currency::Scale};
    }
    if (IsStrType(FType)) {
        Currency C;
        if (TryStrToCurr(TVariantAccess::Text(*this), C, FormatSettings()))
            return C;
        CastError();
    }
    if (IsFloatType(FType) || FType == varDate) {
        Currency C;
        if (!Currency::TryFromDouble(AsDouble(), C))
            CastError();
        return C;
    }
    if (IsCustom())
        return VarAsType(*this, varCurrency).AsCurrency();
    CastError();
}

double Variant::AsDate() const
{
    if (IsStrType(FType)) {
        std::string Text = TVariantAccess::Text(*this);
        double D = 0;
        // Text is tried as a date before it is tried as a plain day number, so whatever reads as
        // both counts as a date.
        if (TryStrToDateTime(Text, D, FormatSettings()))
            return D;
        if (TryStrToFloat(Text, D, FormatSettings()))
            return D;
        CastError();
    }
    if (IsCustom())
        return VarAsType(*this, varDate).AsDate();
    return AsDouble();
}

bool Variant::AsBoolean() const
{
    // Numbers are tested against zero without rounding, so 0.4 is true here although AsInt64 makes
    // it 0.
    switch (FType) {
    case varEmpty:
        return false;
    case varBoolean:
        return FBoolean;
    case varSingle:
        return FSingle != 0;
    case varDouble:
    case varDate:
        return FDouble != 0;
    case varCurrency:
        return FInt64 != 0;
    case varUInt64:
        return FUInt64 != 0;
    default:
        break;
    }
    if (IsSignedIntType(FType))
        return FInt64 != 0;
    if (IsStrType(FType)) {
        std::string Text = TVariantAccess::Text(*this);
        // The words match in any ASCII case; other text counts as a number, true unless zero, and
        // text that is neither raises the cast error.
        if (SameText(Text, "True"))
            return true;
        if (SameText(Text, "False"))
            return false;
        double D = 0;
        if (TryStrToFloat(Text, D, FormatSettings()))
            return D != 0;
        CastError();
    }
    if (IsCustom())
        return VarAsType(*this, varBoolean).AsBoolean();
    CastError();
}

std::string Variant::AsString() const
{
    switch (FType) {
    case varEmpty:
        return {};
    case varBoolean:
        return FBoolean ? "True" : "False";
    case varSingle:
        // A float carries about seven significant digits; printing more would expose its binary
        // rounding, 0.1 coming out as 0.1000000015.
        return FloatToStrF(FSingle, ffGeneral, 7, 0, FormatSettings());
    case varDouble:
        return FloatToStr(FDouble, FormatSettings());
    case varDate:
        return DateTimeToStr(FDouble, FormatSettings());
    case varCurrency:
        return CurrToStr(Currency{FInt64}, FormatSettings());
    case varUInt64:
        return std::to_string(FUInt64);
    default:
        break;
    }
    if (IsSignedIntType(FType))
        return std::to_string(FInt64);
    if (IsStrType(FType))
        return TVariantAccess::Text(*this);
    if (IsCustom())
        return VarAsType(*this, varUString).AsString();
    CastError();
}

IInterface* Variant::AsInterface() const
{
    // The pointer is lent without a new reference, so a caller that outlives this variant must
    // take its own.
    if (FType == varUnknown || FType == varDispatch)
        return static_cast<IInterface*>(FPointer);
    if (FType == varEmpty)
        return nullptr;
    CastError();
}

bool VarIsStr(const Variant& V)
{
    return IsStrType(V.VarType());
}

bool VarIsNumeric(const Variant& V)
{
    TVarType T = V.VarType();
    // Booleans and dates are not counted as numeric, although arithmetic accepts both.
    return IsIntType(T) || IsFloatType(T) || T == varCurrency;
}

bool VarIsOrdinal(const Variant& V)
{
    return IsIntType(V.VarType()) || V.VarType() == varBoolean;
}

bool VarIsFloat(const Variant& V)
{
    return IsFloatType(V.VarType());
}

std::string VarToStr(const Variant& V)
{
    // Null has no text and AsString would raise a cast error for it; here it gives an empty
    // string.
    return V.IsNull() ? std::string() : V.AsString();
}

Variant VarAsType(const Variant& V, TVarType Type)
{
    // The order of the tests matters. An equal type is copied even for arrays and custom values;
    // next the destination's kind is asked through Cast, and only then the source's kind through
    // CastTo. An array reaching the later test cannot be converted.
    if (V.VarType() == Type)
        return V;
    Variant Dest;
    if (IsCustomType(Type)) {
        TCustomVariantType* K = FindCustomVariantType(Type);
        if (!K)
            CastError();
        K->Cast(Dest, V);
        return Dest;
    }
    if (V.IsCustom()) {
        TCustomVariantType* K = FindCustomVariantType(V.VarType());
        if (!K)
            CastError();
        K->CastTo(Dest, V, Type);
        return Dest;
    }
    if (V.VarType() & varArray)
        CastError();
    switch (Type) {
    case varEmpty:
        return Variant();
    case varNull:
        return Variant::Null();
    case varSmallint:
        // Narrow integer targets keep the low bits: 70000 becomes 4464 as a varSmallint.
        return Variant(static_cast<short>(V.AsInteger()));
    case varInteger:
        return Variant(V.AsInteger());
    case varSingle:
        return Variant(static_cast<float>(V.AsDouble()));
    case varDouble:
        return Variant(V.AsDouble());
    case varCurrency:
        return Variant(V.AsCurrency());
    case varDate:
        return Variant::FromDate(V.AsDate());
    case varOleStr:
        return Variant::FromOleStr(V.AsString());
    case varString:
        return Variant::FromAnsiBytes(Utf8ToAnsi(V.AsString()));
    case varUString:
        return Variant(V.AsString());
    case varBoolean:
        return Variant(V.AsBoolean());
    case varVariant:
        return V;
    case varShortInt:
        return Variant(static_cast<signed char>(V.AsInteger()));
    case varByte:
        return Variant(static_cast<unsigned char>(V.AsInteger()));
    case varWord:
        return Variant(static_cast<unsigned short>(V.AsInteger()));
    case varLongWord:
        // Goes through 64 bits, since 4000000000 fits an unsigned 32-bit value but not a signed
        // one.
        return Variant(static_cast<unsigned>(V.AsInt64()));
    case varInt64:
        return Variant(static_cast<long long>(V.AsInt64()));
    case varUInt64:
        return Variant(static_cast<unsigned long long>(V.AsUInt64()));
    case varUnknown:
    case varDispatch:
        return Variant::FromInterface(V.AsInterface(), Type == varDispatch);
    default:
        CastError();
    }
}

// ---------------------------------------------------------------- comparison

namespace {

TVarCompareResult Order(int C)
{
    return C < 0 ? crLessThan : C > 0 ? crGreaterThan : crEqual;
}

template <class T>
TVarCompareResult OrderOf(T A, T B)
{
    return A < B ? crLessThan : B < A ? crGreaterThan : crEqual;
}

// A string operand taken as a number: an integer when it reads as one.
Variant NumberOfText(const Variant& V)
{
    // "12" becomes a 64-bit integer and stays exact. Text that is no number makes AsDouble raise,
    // so comparing "abc" with 1 is a cast error and not simply unequal.
    std::string Text = V.AsString();
    std::int64_t I = 0;
    if (TryStrToInt64(Text, I))
        return Variant(static_cast<long long>(I));
    return Variant(V.AsDouble());
}

TVarCompareResult CompareNumbers(const Variant& A, const Variant& B)
{
    TVarType TA = A.VarType(), TB = B.VarType();
    bool IntA = IsIntType(TA) || TA == varBoolean, IntB = IsIntType(TB) || TB == varBoolean;
    if (IntA && IntB) {
        bool BigA = TVariantAccess::IsUnsignedBig(A), BigB = TVariantAccess::IsUnsignedBig(B);
        // A value above INT64_MAX is larger than whatever fits a signed integer, so one such side
        // settles the order. Read through AsInt64 it would come out negative and sort lowest.
        if (BigA || BigB) {
            if (BigA && BigB)
                return OrderOf(A.AsUInt64(), B.AsUInt64());
            return BigA ? crGreaterThan : crLessThan;
        }
        return OrderOf(A.AsInt64(), B.AsInt64());
    }
    // Currency against currency or an integer is compared in whole units, which avoids the
    // rounding of doubles. Against a float the comparison falls through to doubles.
    if (TA == varCurrency && (TB == varCurrency || IntB))
        return OrderOf(A.AsCurrency().Value, B.AsCurrency().Value);
    if (TB == varCurrency && IntA)
        return OrderOf(A.AsCurrency().Value, B.AsCurrency().Value);
    return OrderOf(A.AsDouble(), B.AsDouble());
}

// The operands with a custom kind's promotion applied; false when neither
// is custom. Kind is the custom kind that performs the operation.
bool PromoteCustom(Variant& Left, Variant& Right, TVarOp Op, TCustomVariantType*& Kind)
{
    // When both sides are custom the left kind is in charge. It names the type it wants on the
    // right, which is converted in place, so callers pass copies.
    if (Left.IsCustom()) {
        Kind = KindOf(Left.VarType());
        TVarType Required = 0;
        if (!Kind->RightPromotion(Right, Op, Required))
            InvalidOp();
        if (Right.VarType() != Required)
            Right = VarAsType(Right, Required);
        return true;
    }
    if (Right.IsCustom()) {
        TCustomVariantType* RightKind = KindOf(Right.VarType());
        TVarType Required = 0;
        if (!RightKind->LeftPromotion(Left, Op, Required))
            InvalidOp();
        if (Left.VarType() != Required)
            Left = VarAsType(Left, Required);
        // LeftPromotion may ask for a type other than its own, but it has to be a custom one, or
        // no kind would be left to perform the operation. For the same reason Kind is looked up
        // from the converted left side.
        if (!Left.IsCustom())
            InvalidOp();
        Kind = KindOf(Left.VarType());
        return true;
    }
    return false;
}

void CheckComparable(TVarType T)
{
    // Null and Empty pass; each caller deals with them itself.
    if ((T & varArray) || T == varUnknown || T == varDispatch || T == varError)
        InvalidOp();
}

} // namespace

TVarCompareResult VarCompareValue(const Variant& A, const Variant& B)
{
    if (A.IsCustom() || B.IsCustom()) {
        Variant L(A), R(B);
        TCustomVariantType* Kind = nullptr;
        PromoteCustom(L, R, opCompare, Kind);
        return Kind->Compare(L, R);
    }
    TVarType TA = A.VarType(), TB = B.VarType();
    CheckComparable(TA);
    CheckComparable(TB);
    // Null equals Null and sorts below everything else, Empty included. This comes before the
    // Empty and text rules so that they never see a Null.
    if (TA == varNull || TB == varNull) {
        if (TA == TB)
            return crEqual;
        return TA == varNull ? crLessThan : crGreaterThan;
    }
    if (TA == varEmpty && TB == varEmpty)
        return crEqual;
    if (IsStrType(TA) && IsStrType(TB))
        return Order(CompareStr(A.AsString(), B.AsString()));
    // Against text Empty acts as an empty string, while against a number it acts as 0 in the last
    // line.
    if (TA == varEmpty && IsStrType(TB))
        return B.AsString().empty() ? crEqual : crLessThan;
    if (TB == varEmpty && IsStrType(TA))
        return A.AsString().empty() ? crEqual : crGreaterThan;
    // Text against a number is compared by value, so "10" is greater than 9, whereas the two texts
    // "10" and "9" compare the other way round.
    if (IsStrType(TA))
        return CompareNumbers(NumberOfText(A), B);
    if (IsStrType(TB))
        return CompareNumbers(A, NumberOfText(B));
    // As integers True is -1 and would sort below False; compared as bool, False comes first.
    if (TA == varBoolean && TB == varBoolean)
        return OrderOf(A.AsBoolean(), B.AsBoolean());
    return CompareNumbers(TA == varEmpty ? Variant(0) : A, TB == varEmpty ? Variant(0) : B);
}

bool VarSameValue(const Variant& A, const Variant& B)
{
    if (A.IsCustom() || B.IsCustom())
        return VarCompareOp(A, B, opCmpEQ);
    TVarType TA = A.VarType(), TB = B.VarType();
    if (TA == varNull || TB == varNull)
        return TA == TB;
    // Interfaces are the same when their pointers are. This has to precede VarCompareValue, which
    // refuses them.
    if ((TA == varUnknown || TA == varDispatch) && (TB == varUnknown || TB == varDispatch))
        return A.AsInterface() == B.AsInterface();
    return VarCompareValue(A, B) == crEqual;
}

namespace {

// Turns a three-way result into the answer for one comparison operator; an operator that is not a
// comparison raises.
bool Holds(TVarCompareResult R, TVarOp Op)
{
    switch (Op) {
    case opCmpEQ:
        return R == crEqual;
    case opCmpNE:
        return R != crEqual;
    case opCmpLT:
        return R == crLessThan;
    case opCmpLE:
        return R != crGreaterThan;
    case opCmpGT:
        return R == crGreaterThan;
    case opCmpGE:
        return R != crLessThan;
    default:
        InvalidOp();
    }
}

} // namespace

bool VarCompareOp(const Variant& A, const Variant& B, TVarOp Op)
{
    if (A.IsCustom() || B.IsCustom()) {
        Variant L(A), R(B);
        TCustomVariantType* Kind = nullptr;
        PromoteCustom(L, R, Op, Kind);
        return Kind->CompareOp(L, R, Op);
    }
    // Equality takes its own route because interfaces can be tested for it but have no order. For
    // plain values VarSameValue does not call back here, so the two do not loop.
    if (Op == opCmpEQ)
        return VarSameValue(A, B);
    if (Op == opCmpNE)
        return !VarSameValue(A, B);
    return Holds(VarCompareValue(A, B), Op);
}

bool Variant::operator==(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpEQ);
}

bool Variant::operator!=(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpNE);
}

bool Variant::operator<(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpLT);
}

bool Variant::operator<=(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpLE);
}

bool Variant::operator>(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpGT);
}

bool Variant::operator>=(const Variant& Other) const
{
    return VarCompareOp(*this, Other, opCmpGE);
}

// ---------------------------------------------------------------- arithmetic

namespace {

bool IsSmallInt(TVarType T)
{
    // The types whose values always fit a signed 32-bit integer, which is why varLongWord is
    // missing.
    return T == varSmallint || T == varInteger || T == varShortInt || T == varByte || T == varWord ||
           T == varBoolean;
}

Variant IntResult(std::int64_t R, bool Small)
{
    // Results of small operands stay 32-bit while they fit: 2147483647 + 1 widens to 64 bits
    // instead of wrapping.
    if (Small && R >= INT32_MIN && R <= INT32_MAX)
        return Variant(static_cast<int>(R));
    return Variant(static_cast<long long>(R));
}

// Takes its operands by value because promotion and text conversion rewrite them, and a custom
// kind leaves its result in L.
Variant Arithmetic(Variant L, Variant R, TVarOp Op)
{
    TCustomVariantType* Kind = nullptr;
    if (PromoteCustom(L, R, Op, Kind)) {
        Kind->BinaryOp(L, R, Op);
        return L;
    }
    TVarType TL = L.VarType(), TR = R.VarType();
    CheckComparable(TL);
    CheckComparable(TR);
    // Null on either side makes the result Null, but only after the check above, so an array plus
    // Null still raises.
    if (TL == varNull || TR == varNull)
        return Variant::Null();
    // Adding joins only when neither side is a number: "1" + "2" is "12" but "1" + 2 is 3. Empty
    // counts as an empty text here, while two Empty operands go on and add up to 0.
    if (Op == opAdd && (IsStrType(TL) || TL == varEmpty) && (IsStrType(TR) || TR == varEmpty) &&
        (TL != varEmpty || TR != varEmpty)) {
        if (TL == varString && TR == varString)
            return Variant::FromAnsiBytes(Utf8ToAnsi(L.AsString() + R.AsString()));
        return Variant(L.AsString() + R.AsString());
    }
    if (IsStrType(TL))
        L = NumberOfText(L);
    if (IsStrType(TR))
        R = NumberOfText(R);
    if (L.IsEmpty())
        L = Variant(0);
    if (R.IsEmpty())
        R = Variant(0);
    // The conversions above may have changed both operands, so the earlier type codes are stale.
    TL = L.VarType();
    TR = R.VarType();

    // Division is done in floating point even for integers and currency, so 7 / 2 is 3.5. It must
    // be dealt with here, since the code below takes whatever is not add or subtract for a
    // multiplication.
    if (Op == opDivide) {
        double Divisor = R.AsDouble();
        if (Divisor == 0)
            throw EZeroDivide("Floating point division by zero");
        return Variant(L.AsDouble() / Divisor);
    }
    bool IntL = IsIntType(TL) || TL == varBoolean, IntR = IsIntType(TR) || TR == varBoolean;
    if (IntL && IntR && !TVariantAccess::IsUnsignedBig(L) && !TVariantAccess::IsUnsignedBig(R)) {
        std::int64_t A = L.AsInt64(), B = R.AsInt64(), Result = 0;
        bool Overflow = Op == opAdd        ? __builtin_add_overflow(A, B, &Result)
                        : Op == opSubtract ? __builtin_sub_overflow(A, B, &Result)
                                           : __builtin_mul_overflow(A, B, &Result);
        // On overflow nothing is returned and control drops to the floating-point calculation at
        // the end, so INT64_MAX + 1 gives an approximate double.
        if (!Overflow)
            return IntResult(Result, IsSmallInt(TL) && IsSmallInt(TR));
    }
    else if ((TL == varCurrency || TR == varCurrency) && (TL == varCurrency || IntL) &&
             (TR == varCurrency || IntR)) {
        // Only the currency side carries the scale, so its units times the plain integer are
        // already the right units; scaling both would apply the factor twice. Currency times
        // currency is left to the doubles below.
        if (Op == opMultiply && (IntL || IntR)) {
            std::int64_t Units = IntL ? R.AsCurrency().Value : L.AsCurrency().Value;
            std::int64_t Factor = IntL ? L.AsInt64() : R.AsInt64(), Result = 0;
            if (!__builtin_mul_overflow(Units, Factor, &Result))
                return Variant(Currency{Result});
        }
        else if (Op != opMultiply) {
            std::int64_t A = L.AsCurrency().Value, B = R.AsCurrency().Value, Result = 0;
            bool Overflow = Op == opAdd ? __builtin_add_overflow(A, B, &Result) : __builtin_sub_overflow(A, B, &Result);
            if (!Overflow)
                return Variant(Currency{Result});
        }
    }
    double A = L.AsDouble(), B = R.AsDouble();
    double Result = Op == opAdd ? A + B : Op == opSubtract ? A - B : A * B;
    // A date moved by a number stays a date; the distance of two dates is a number.
    bool DateL = TL == varDate, DateR = TR == varDate;
    // Two dates added together, or a date taken from a number, give a plain number.
    if ((Op == opAdd && (DateL != DateR)) || (Op == opSubtract && DateL && !DateR))
        return Variant::FromDate(Result);
    return Variant(Result);
}

} // namespace

Variant Variant::operator+(const Variant& Right) const
{
    return Arithmetic(*this, Right, opAdd);
}

Variant Variant::operator-(const Variant& Right) const
{
    return Arithmetic(*this, Right, opSubtract);
}

Variant Variant::operator*(const Variant& Right) const
{
    return Arithmetic(*this, Right, opMultiply);
}

Variant Variant::operator/(const Variant& Right) const
{
    return Arithmetic(*this, Right, opDivide);
}

Variant Variant::operator-() const
{
    if (IsCustom()) {
        Variant V(*this);
        // UnaryOp works in place, so it gets a copy and this operand stays unchanged.
        KindOf(FType)->UnaryOp(V, opNegate);
        return V;
    }
    CheckComparable(FType);
    if (FType == varNull)
        return *this;
    // NumberOfText returns an integer or a double, so this calls the operator just once more.
    if (IsStrType(FType))
        return -NumberOfText(*this);
    switch (FType) {
    case varEmpty:
        return Variant(0);
    case varSingle:
        return Variant(-FSingle);
    case varDouble:
        return Variant(-FDouble);
    case varDate:
        return FromDate(-FDouble);
    case varCurrency:
        // The lowest 64-bit value has no positive counterpart in 64 bits, so it is negated as a
        // double.
        if (FInt64 == INT64_MIN)
            return Variant(-AsDouble());
        return Variant(Currency{-FInt64});
    default:
        break;
    }
    // The same limit for integers, plus unsigned values too large for a signed one. A Boolean
    // passes on to the last line, where True, being -1, becomes 1.
    if (TVariantAccess::IsUnsignedBig(*this) || AsInt64() == INT64_MIN)
        return Variant(-AsDouble());
    return IntResult(-AsInt64(), IsSmallInt(FType));
}

// ---------------------------------------------------------------- logical operators

namespace {

// A logical operand: a Boolean stays one, a text reads as an integer when it
// is one and as a Boolean otherwise, every other number becomes an integer.
Variant LogicalOperand(const Variant& V)
{
    TVarType T = V.VarType();
    if (T == varBoolean || IsIntType(T))
        return V;
    if (T == varEmpty)
        return Variant(0);
    if (IsStrType(T)) {
        std::int64_t I = 0;
        if (TryStrToInt64(V.AsString(), I))
            return IntResult(I, true);
        // Text such as "true" ends up as a Boolean, so it combines logically with another Boolean
        // but bitwise with a number.
        return Variant(V.AsBoolean());
    }
    CheckComparable(T);
    // A fraction is rounded by AsInt64, 2.5 becoming 2, and the result is 64-bit because float,
    // currency and date are not small integer types.
    return IntResult(V.AsInt64(), IsSmallInt(T));
}

Variant Logical(const Variant& Left, const Variant& Right, TVarOp Op)
{
    if (Left.IsCustom() || Right.IsCustom()) {
        Variant L(Left), R(Right);
        TCustomVariantType* Kind = nullptr;
        PromoteCustom(L, R, Op, Kind);
        Kind->BinaryOp(L, R, Op);
        return L;
    }
    // Null wins outright: False and Null is Null, not False.
    if (Left.IsNull() || Right.IsNull())
        return Variant::Null();
    Variant L = LogicalOperand(Left), R = LogicalOperand(Right);
    if (L.VarType() == varBoolean && R.VarType() == varBoolean) {
        bool A = L.AsBoolean(), B = R.AsBoolean();
        return Variant(Op == opAnd ? (A && B) : Op == opOr ? (A || B) : (A != B));
    }
    // With a number on either side the work is bitwise. True is -1, all bits set, so True and 6
    // gives 6.
    std::int64_t A = L.AsInt64(), B = R.AsInt64();
    std::int64_t Result = Op == opAnd ? (A & B) : Op == opOr ? (A | B) : (A ^ B);
    return IntResult(Result, IsSmallInt(L.VarType()) && IsSmallInt(R.VarType()));
}

} // namespace

Variant VarNot(const Variant& V)
{
    if (V.IsCustom()) {
        Variant Result(V);
        KindOf(V.VarType())->UnaryOp(Result, opNot);
        return Result;
    }
    if (V.IsNull())
        return V;
    Variant Operand = LogicalOperand(V);
    if (Operand.VarType() == varBoolean)
        return Variant(!Operand.AsBoolean());
    // Integers are complemented bit by bit, so not 5 is -6.
    return IntResult(~Operand.AsInt64(), IsSmallInt(Operand.VarType()));
}

Variant VarAnd(const Variant& Left, const Variant& Right)
{
    return Logical(Left, Right, opAnd);
}

Variant VarOr(const Variant& Left, const Variant& Right)
{
    return Logical(Left, Right, opOr);
}

Variant VarXor(const Variant& Left, const Variant& Right)
{
    return Logical(Left, Right, opXor);
}

// ---------------------------------------------------------------- arrays

namespace {

bool IsArrayElementType(TVarType T)
{
    // The mask test turns away codes with flags such as varArray. Custom kinds are missing from
    // the list below, so they can be elements only inside a varVariant array.
    if (T == varEmpty || T == varNull || T == varError || (T & ~varTypeMask))
        return false;
    return IsIntType(T) || IsFloatType(T) || IsStrType(T) || T == varCurrency || T == varDate ||
           T == varBoolean || T == varVariant || T == varUnknown || T == varDispatch;
}

Variant ZeroOf(TVarType T)
{
    if (T == varVariant)
        return Variant();
    // Needs its own branch, because a number cannot be converted to an interface and VarAsType
    // would raise.
    if (T == varUnknown || T == varDispatch)
        return Variant::FromInterface(nullptr, T == varDispatch);
    return VarAsType(Variant(0), T);
}

} // namespace

Variant VarArrayCreate(std::span<const int> Bounds, TVarType ElemType)
{
    // Bounds come in pairs of low and high, both inclusive, one pair per dimension: {0, 2, 1, 4}
    // makes 3 * 4 = 12 elements.
    if (Bounds.empty() || Bounds.size() % 2 != 0 || !IsArrayElementType(ElemType))
        ArrayCreateError();
    auto Data = std::make_unique<TVarArrayData>();
    Data->ElemType = ElemType;
    std::size_t Count = 1;
    for (std::size_t I = 0; I < Bounds.size(); I += 2) {
        int Low = Bounds[I], High = Bounds[I + 1];
        // High may be one below Low, which makes an empty dimension. The comparison is done in 64
        // bits so that Low - 1 cannot overflow at the smallest int.
        if (std::int64_t{High} < std::int64_t{Low} - 1)
            ArrayCreateError();
        Data->Bounds.emplace_back(Low, High);
        Count *= static_cast<std::size_t>(static_cast<std::int64_t>(High) - Low + 1);
    }
    Data->Items.assign(Count, ZeroOf(ElemType));
    // Until here the unique_ptr owns the block, so an exception while filling it leaks nothing;
    // from now on the variant does.
    return TVariantAccess::MakeArray(Data.release());
}

Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElemType)
{
    return VarArrayCreate(std::span<const int>(Bounds.begin(), Bounds.size()), ElemType);
}

Variant VarArrayOf(std::initializer_list<Variant> Values)
{
    // Indices start at 0. An empty list gives the bounds 0 and -1, which VarArrayCreate accepts as
    // an empty array.
    Variant A = VarArrayCreate({0, static_cast<int>(Values.size()) - 1}, varVariant);
    TVariantAccess::Array(A)->Items.assign(Values.begin(), Values.end());
    return A;
}

bool VarIsArray(const Variant& V)
{
    return (V.VarType() & varArray) != 0;
}

int VarArrayDimCount(const Variant& V)
{
    return static_cast<int>(TVariantAccess::Array(V)->Bounds.size());
}

int VarArrayLowBound(const Variant& V, int Dim)
{
    // Dim counts from 1, while Bounds is indexed from 0.
    auto* A = TVariantAccess::Array(V);
    if (Dim < 1 || Dim > static_cast<int>(A->Bounds.size()))
        BadIndex();
    return A->Bounds[static_cast<std::size_t>(Dim - 1)].first;
}

int VarArrayHighBound(const Variant& V, int Dim)
{
    auto* A = TVariantAccess::Array(V);
    if (Dim < 1 || Dim > static_cast<int>(A->Bounds.size()))
        BadIndex();
    return A->Bounds[static_cast<std::size_t>(Dim - 1)].second;
}

void VarArrayRedim(Variant& V, int HighBound)
{
    auto* A = TVariantAccess::Array(V);
    auto& Last = A->Bounds.back();
    if (std::int64_t{HighBound} < std::int64_t{Last.first} - 1)
        BadIndex();
    // Only the last dimension can change. It varies slowest, so existing elements keep their
    // offsets and the list just grows or is cut at its end. With bounds (0,2) and (1,4), a new
    // high of 5 gives Slice 3 and 3 * 5 = 15 items.
    std::size_t Slice = 1;
    for (std::size_t D = 0; D + 1 < A->Bounds.size(); ++D)
        Slice *= static_cast<std::size_t>(A->Bounds[D].second - A->Bounds[D].first + 1);
    Last.second = HighBound;
    A->Items.resize(Slice * static_cast<std::size_t>(HighBound - Last.first + 1), ZeroOf(A->ElemType));
}

Variant VarArrayGet(const Variant& V, std::initializer_list<int> Indices)
{
    auto* A = TVariantAccess::Array(V);
    // Returns a copy, so changing the result does not touch the array.
    return A->Items[A->Offset(Indices)];
}

void VarArrayPut(Variant& V, const Variant& Value, std::initializer_list<int> Indices)
{
    auto* A = TVariantAccess::Array(V);
    Variant& Item = A->Items[A->Offset(Indices)];
    // A typed array converts the value to its element type first; if that raises, the element
    // keeps its old content.
    Item = A->ElemType == varVariant ? Value : VarAsType(Value, A->ElemType);
}

// ---------------------------------------------------------------- custom kinds

TCustomVariantType::TCustomVariantType()
{
    if (!GlbVariantKinds)
        throw EVariantError("The variants unit is not started");
    // Held over the test, the choice of the code and the store, so that two kinds registered at
    // once cannot get the same code.
    std::lock_guard Write(GlbVariantKinds->Lock);
    std::size_t& Count = GlbVariantKinds->Count;
    if (Count >= MaxCustomKinds)
        throw EVariantError("Too many custom variant types have been registered");
    FVarType = static_cast<TVarType>(varFirstCustom + Count);
    // The release store pairs with the acquire load in FindCustomVariantType, which reads the slot
    // without the lock.
    GlbVariantKinds->Kinds[Count++].store(this, std::memory_order_release);
}

TCustomVariantType::~TCustomVariantType()
{
    if (!GlbVariantKinds)
        return;
    // The slot is emptied but the code stays used up. Values of this kind that are still around
    // can be reset, while operations on them raise through KindOf.
    GlbVariantKinds->Kinds[FVarType - varFirstCustom].store(nullptr, std::memory_order_release);
}

TCustomVariantType* FindCustomVariantType(TVarType Type)
{
    if (!GlbVariantKinds || !IsCustomType(Type))
        return nullptr;
    const std::size_t Index = (Type & varTypeMask) - varFirstCustom;
    // The table has one slot fewer than there are custom codes, so the highest code, varTypeMask
    // itself, falls outside and must be tested for.
    return Index < MaxCustomKinds ? GlbVariantKinds->Kinds[Index].load(std::memory_order_acquire) : nullptr;
}

// Gives kinds defined elsewhere the same errors, since the raising helpers are local to this file.
void TCustomVariantType::RaiseCastError()
{
    CastError();
}

void TCustomVariantType::RaiseInvalidOp()
{
    InvalidOp();
}

// Raises unless a kind overrides it. Converting a value to the kind it already has works
// regardless, as VarAsType answers that before asking.
void TCustomVariantType::Cast(Variant&, const Variant&)
{
    RaiseCastError();
}

void TCustomVariantType::CastTo(Variant&, const Variant&, TVarType)
{
    RaiseCastError();
}

// Frees nothing that the value points to. A kind that owns its data must override this and Copy
// together, because the default Copy shares the pointer and clearing one value would then leave
// the other dangling.
void TCustomVariantType::Clear(Variant& V)
{
    V.ForgetCustom();
}

void TCustomVariantType::Copy(Variant& Dest, const Variant& Source, bool)
{
    Dest.SetCustom(Source.VarType(), Source.VPointer());
}

bool TCustomVariantType::IsClear(const Variant&)
{
    return false;
}

// An override leaves its result in the first operand, which is what Arithmetic and Logical return.
void TCustomVariantType::BinaryOp(Variant&, const Variant&, TVarOp)
{
    RaiseInvalidOp();
}

void TCustomVariantType::UnaryOp(Variant&, TVarOp)
{
    RaiseInvalidOp();
}

TVarCompareResult TCustomVariantType::Compare(const Variant&, const Variant&)
{
    RaiseInvalidOp();
}

bool TCustomVariantType::CompareOp(const Variant& Left, const Variant& Right, TVarOp Op)
{
    // Derives all six comparison operators from Compare, so a kind with an ordering needs to
    // override only that one.
    return Holds(Compare(Left, Right), Op);
}

bool TCustomVariantType::RightPromotion(const Variant&, TVarOp, TVarType& RequiredVarType)
{
    // By default the other operand is asked to become this kind, which ends in the kind's own
    // Cast, so mixed operations need an override of that at least.
    RequiredVarType = FVarType;
    return true;
}

bool TCustomVariantType::LeftPromotion(const Variant&, TVarOp, TVarType& RequiredVarType)
{
    RequiredVarType = FVarType;
    return true;
}

bool TCustomVariantType::GetProperty(Variant&, const Variant&, std::string_view)
{
    // False means the name is not known; VarGetProperty turns it into an invalid operation, as its
    // counterparts do for setting and calling.
    return false;
}

bool TCustomVariantType::SetProperty(const Variant&, std::string_view, const Variant&)
{
    return false;
}

bool TCustomVariantType::DoFunction(Variant&, const Variant&, std::string_view, std::span<const Variant>)
{
    return false;
}

Variant VarGetProperty(const Variant& V, std::string_view Name)
{
    if (!V.IsCustom())
        InvalidOp();
    Variant Result;
    if (!KindOf(V.VarType())->GetProperty(Result, V, Name))
        InvalidOp();
    return Result;
}

void VarSetProperty(const Variant& V, std::string_view Name, const Variant& Value)
{
    // V is const because setting a property acts on the data it refers to, not on the variant
    // itself.
    if (!V.IsCustom() || !KindOf(V.VarType())->SetProperty(V, Name, Value))
        InvalidOp();
}

Variant VarCallMethod(const Variant& V, std::string_view Name, std::span<const Variant> Args)
{
    if (!V.IsCustom())
        InvalidOp();
    // Starts out Empty, so that is what the caller gets from a method that sets no result.
    Variant Result;
    if (!KindOf(V.VarType())->DoFunction(Result, V, Name, Args))
        InvalidOp();
    return Result;
}
