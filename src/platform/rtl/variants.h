#pragma once

// The general-purpose variant value: a tagged union with the original's type
// codes (stored and compared by the callers), its conversions, comparison
// and arithmetic, variant arrays, and custom kinds registered at run time
// with codes from 271 on. Numbers live inline; text uses std::string's own
// small buffer.
//
// Text kinds: varUString and varOleStr hold UTF-8; varString holds 8-bit
// bytes of the system code page (Windows-1252), converted on reading.

#include "currency.h"
#include "units.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class IInterface;
class TCustomVariantType;

using TVarType = std::uint16_t;

inline constexpr TVarType varEmpty = 0;
inline constexpr TVarType varNull = 1;
inline constexpr TVarType varSmallint = 2;
inline constexpr TVarType varInteger = 3;
inline constexpr TVarType varSingle = 4;
inline constexpr TVarType varDouble = 5;
inline constexpr TVarType varCurrency = 6;
inline constexpr TVarType varDate = 7;
inline constexpr TVarType varOleStr = 8;
inline constexpr TVarType varDispatch = 9;
inline constexpr TVarType varError = 10;
inline constexpr TVarType varBoolean = 11;
inline constexpr TVarType varVariant = 12;
inline constexpr TVarType varUnknown = 13;
inline constexpr TVarType varShortInt = 16;
inline constexpr TVarType varByte = 17;
inline constexpr TVarType varWord = 18;
inline constexpr TVarType varLongWord = 19;
inline constexpr TVarType varInt64 = 20;
inline constexpr TVarType varUInt64 = 21;
inline constexpr TVarType varString = 256;
inline constexpr TVarType varUString = 258;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;
// The first code given to a custom kind.
inline constexpr TVarType varFirstCustom = 271;

enum TVarOp {
    opAdd, opSubtract, opMultiply, opDivide, opNegate, opCompare, opCmpEQ, opCmpNE, opCmpLT, opCmpLE, opCmpGT, opCmpGE,
    opNot, opAnd, opOr, opXor
};
enum TVarCompareResult { crLessThan, crEqual, crGreaterThan };

class Variant
{
public:
    Variant() noexcept : FType(varEmpty), FInt64(0) {}
    Variant(const Variant& Other);
    Variant(Variant&& Other) noexcept;
    Variant& operator=(const Variant& Other);
    // Numbers, Booleans and dates own nothing: replacing or dropping one
    // takes no call (an evaluator does both for every value it makes).
    Variant& operator=(Variant&& Other) noexcept
    {
        if (!OwnsNothing() || !Other.OwnsNothing())
            return MoveAssign(Other);
        const TVarType Type = Other.FType;
        std::int64_t Bits;
        std::memcpy(&Bits, &Other.FInt64, sizeof Bits);
        Other.FType = varEmpty;
        Other.FInt64 = 0;
        FType = Type;  // after: a value moved onto itself stays
        std::memcpy(&FInt64, &Bits, sizeof Bits);
        return *this;
    }
    ~Variant()
    {
        if (!OwnsNothing())
            Reset();
    }
    // The kinds below 32 but texts and interfaces hold their value in place
    // (numbers, Booleans, dates); the others may own memory or a reference.
    bool OwnsNothing() const
    {
        constexpr std::uint32_t Owning = (1u << varOleStr) | (1u << varDispatch) | (1u << varUnknown);
        return FType < 32 && !((Owning >> FType) & 1u);
    }

    Variant(bool V) : FType(varBoolean), FBoolean(V) {}
    Variant(signed char V) : FType(varShortInt), FInt64(V) {}
    Variant(unsigned char V) : FType(varByte), FInt64(V) {}
    Variant(short V) : FType(varSmallint), FInt64(V) {}
    Variant(unsigned short V) : FType(varWord), FInt64(V) {}
    Variant(int V) : FType(varInteger), FInt64(V) {}
    Variant(unsigned V) : FType(varLongWord), FInt64(V) {}
    Variant(long V) : FType(varInt64), FInt64(V) {}
    Variant(long long V) : FType(varInt64), FInt64(V) {}
    Variant(unsigned long V) : FType(varUInt64), FUInt64(V) {}
    Variant(unsigned long long V) : FType(varUInt64), FUInt64(V) {}
    Variant(float V) : FType(varSingle), FSingle(V) {}
    Variant(double V) : FType(varDouble), FDouble(V) {}
    Variant(Currency V) : FType(varCurrency), FInt64(V.Value) {}
    Variant(std::string_view V) : FType(varUString), FString(V) {}
    Variant(const char* V) : Variant(std::string_view(V ? V : "")) {}
    Variant(const std::string& V) : Variant(std::string_view(V)) {}
    Variant(std::string&& V) : FType(varUString), FString(std::move(V)) {}

    static Variant Null();
    static Variant FromDate(double DateTime);
    // An 8-bit string (varString) holding these bytes as they are.
    static Variant FromAnsiBytes(std::string_view Bytes);
    static Variant FromOleStr(std::string_view Text);
    // varUnknown or varDispatch holding one counted reference.
    static Variant FromInterface(IInterface* Intf, bool Dispatch = false);
    static Variant FromError(std::int32_t Code);

    TVarType VarType() const { return FType; }
    bool IsEmpty() const { return FType == varEmpty; }
    bool IsNull() const { return FType == varNull; }
    bool IsCustom() const { return (FType & varTypeMask) >= varFirstCustom && !(FType & varArray); }

    // Conversions with the runtime's rules (text through FormatSettings());
    // a value that does not convert raises EVariantTypeCastError
    // "Invalid variant type conversion".
    std::int32_t AsInteger() const;  // the low 32 bits of the 64-bit value
    std::int64_t AsInt64() const;
    std::uint64_t AsUInt64() const;
    double AsDouble() const;
    Currency AsCurrency() const;
    double AsDate() const;
    bool AsBoolean() const;
    std::string AsString() const;  // UTF-8
    // The UTF-8 text of a varUString where it lies, without a copy; nullptr
    // for any other kind.
    const std::string* UnicodeText() const { return FType == varUString ? &FString : nullptr; }
    std::string* UnicodeText() { return FType == varUString ? &FString : nullptr; }
    // The interface held by varUnknown or varDispatch (no reference added).
    IInterface* AsInterface() const;

    // The data word of a custom kind (what its hooks keep there).
    void* VPointer() const { return FPointer; }
    // Makes this a variant of custom kind Type holding Data, clearing the old
    // value first; no hook runs for the new value.
    void SetCustom(TVarType Type, void* Data);
    // Sets the type to empty without clearing (no hook runs, nothing freed):
    // for a custom kind whose reference is handed over elsewhere.
    void ForgetCustom();
    // Clears the value (a custom kind's Clear hook runs).
    void Clear();

    // Platform equality: 1 equals 1.0, "1" equals 1; Null equals only Null,
    // Empty equals empty text and zero.
    bool operator==(const Variant& Other) const;
    bool operator!=(const Variant& Other) const;
    bool operator<(const Variant& Other) const;
    bool operator>(const Variant& Other) const;
    bool operator<=(const Variant& Other) const;
    bool operator>=(const Variant& Other) const;

    Variant operator+(const Variant& Right) const;
    Variant operator-(const Variant& Right) const;
    Variant operator*(const Variant& Right) const;
    Variant operator/(const Variant& Right) const;
    Variant operator-() const;

private:
    friend struct TVariantAccess;
    Variant& MoveAssign(Variant& Other) noexcept;
    void Reset() noexcept;
    void CopyFrom(const Variant& Other);
    void MoveFrom(Variant& Other) noexcept;

    TVarType FType;
    union {
        std::int64_t FInt64;
        std::uint64_t FUInt64;
        double FDouble;
        float FSingle;
        bool FBoolean;
        void* FPointer;
        std::string FString;
    };
};

// The runtime's variant functions.
inline TVarType VarType(const Variant& V) { return V.VarType(); }
inline bool VarIsNull(const Variant& V) { return V.IsNull(); }
inline bool VarIsEmpty(const Variant& V) { return V.IsEmpty(); }
bool VarIsStr(const Variant& V);
bool VarIsNumeric(const Variant& V);  // integer kinds and floats, currency
bool VarIsOrdinal(const Variant& V);  // integer kinds and Boolean
bool VarIsFloat(const Variant& V);
// V converted to Type; raises EVariantTypeCastError when it does not convert.
Variant VarAsType(const Variant& V, TVarType Type);
// crLessThan, crEqual or crGreaterThan; raises EVariantInvalidOpError for
// values that cannot be ordered (an interface, an array).
TVarCompareResult VarCompareValue(const Variant& A, const Variant& B);
bool VarSameValue(const Variant& A, const Variant& B);
// A comparison operator (opCmpEQ ... opCmpGE): a custom kind answers it
// through CompareOp, other values through VarSameValue and VarCompareValue.
bool VarCompareOp(const Variant& A, const Variant& B, TVarOp Op);
// The display text; Null gives the empty text.
std::string VarToStr(const Variant& V);

// Logical operators with the platform's rules: Booleans give a Boolean,
// integers (and other numbers, rounded) their bitwise result, a text reads as
// an integer when it is one and as a Boolean otherwise, Null stays Null; a
// custom kind answers through UnaryOp (opNot) or BinaryOp (opAnd, opOr, opXor).
Variant VarNot(const Variant& V);
Variant VarAnd(const Variant& Left, const Variant& Right);
Variant VarOr(const Variant& Left, const Variant& Right);
Variant VarXor(const Variant& Left, const Variant& Right);

// ---------------------------------------------------------------- arrays

// An array with bounds (low, high) for each dimension, elements of ElemType
// (varVariant for mixed values). Raises EVariantError "Error creating variant
// or safe array" for bad bounds or an element type that cannot be stored.
Variant VarArrayCreate(std::span<const int> Bounds, TVarType ElemType);
Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElemType);
// A one-dimensional array of varVariant from index 0.
Variant VarArrayOf(std::initializer_list<Variant> Values);
bool VarIsArray(const Variant& V);
// The functions below raise EVariantError "Variant is not an array" for
// another value, and "Variant or safe array index out of bounds" for a bad
// dimension (1-based) or index.
int VarArrayDimCount(const Variant& V);
int VarArrayLowBound(const Variant& V, int Dim);
int VarArrayHighBound(const Variant& V, int Dim);
// Changes the high bound of the last dimension, keeping the elements that stay.
void VarArrayRedim(Variant& V, int HighBound);
Variant VarArrayGet(const Variant& V, std::initializer_list<int> Indices);
void VarArrayPut(Variant& V, const Variant& Value, std::initializer_list<int> Indices);

// ---------------------------------------------------------------- custom kinds

// A custom kind: creating one registers it and gives it the next code from
// 271; destroying it unregisters it (codes are not reused). Variants of the
// kind keep one pointer-sized word; the hooks below decide what it means.
class TCustomVariantType
{
public:
    TCustomVariantType();
    virtual ~TCustomVariantType();
    TCustomVariantType(const TCustomVariantType&) = delete;
    TCustomVariantType& operator=(const TCustomVariantType&) = delete;

    TVarType VarType() const { return FVarType; }

    // Another value converted into this kind. Raises the cast error by default.
    virtual void Cast(Variant& Dest, const Variant& Source);
    // A value of this kind converted to a standard type. Raises by default.
    virtual void CastTo(Variant& Dest, const Variant& Source, TVarType AVarType);
    // Forgets the value (sets it empty); a kind that owns its data frees it.
    virtual void Clear(Variant& V);
    // Copies the word as it is by default.
    virtual void Copy(Variant& Dest, const Variant& Source, bool Indirect);
    virtual bool IsClear(const Variant& V);

    // Operators; the defaults raise EVariantInvalidOpError.
    virtual void BinaryOp(Variant& Left, const Variant& Right, TVarOp Op);
    virtual void UnaryOp(Variant& Right, TVarOp Op);
    virtual TVarCompareResult Compare(const Variant& Left, const Variant& Right);
    // A comparison operator (opCmpEQ ... opCmpGE); the default answers it
    // from Compare. A kind whose values are not ordered overrides this.
    virtual bool CompareOp(const Variant& Left, const Variant& Right, TVarOp Op);
    // The type that the other operand must take before an operation with a
    // value of this kind on the left (RightPromotion) or right (LeftPromotion);
    // false refuses the operation. The default asks for this kind.
    virtual bool RightPromotion(const Variant& V, TVarOp Op, TVarType& RequiredVarType);
    virtual bool LeftPromotion(const Variant& V, TVarOp Op, TVarType& RequiredVarType);

    // Late binding by name, for the higher layer that gives the kind its
    // meaning; false means not supported.
    virtual bool GetProperty(Variant& Dest, const Variant& V, std::string_view Name);
    virtual bool SetProperty(const Variant& V, std::string_view Name, const Variant& Value);
    virtual bool DoFunction(Variant& Dest, const Variant& V, std::string_view Name, std::span<const Variant> Args);

protected:
    [[noreturn]] static void RaiseCastError();
    [[noreturn]] static void RaiseInvalidOp();

private:
    TVarType FVarType;
};

// The registered kind of that code; nullptr when none.
TCustomVariantType* FindCustomVariantType(TVarType Type);

// Late-bound access through the value's custom kind; a value of no custom
// kind, or a kind that does not support it, raises EVariantInvalidOpError.
Variant VarGetProperty(const Variant& V, std::string_view Name);
void VarSetProperty(const Variant& V, std::string_view Name, const Variant& Value);
Variant VarCallMethod(const Variant& V, std::string_view Name, std::span<const Variant> Args = {});

// The custom kinds' registry.
extern const TUnit UnitVariants;
