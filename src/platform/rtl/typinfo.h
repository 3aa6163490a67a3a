#pragma once

// Type information and property tables: what the original's published
// run-time type information gave. A class object (TClassInfo) names its
// class, its parent, how to create an instance (the virtual constructors),
// its stored properties and its published methods. Everything here is
// constant data built by the compiler: nothing runs before main().

#include "methods.h"
#include "object.h"
#include "variants.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class TComponent;
class TCollection;
struct TPropInfo;
struct TMethodEntry;

// ---------------------------------------------------------------- types

enum TTypeKind : std::uint8_t {
    tkUnknown, tkInteger, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod,
    tkLString, tkWString, tkVariant, tkInterface, tkInt64, tkUString
};

enum TFloatType : std::uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo
{
    TTypeKind Kind = tkUnknown;
    const char* Name = "";
    TFloatType FloatType = ftDouble;     // tkFloat
    std::int64_t MinValue = 0;           // ordinal range (tkInteger, tkEnumeration, tkInt64)
    std::int64_t MaxValue = 0;
    const char* const* EnumNames = nullptr;  // tkEnumeration: MaxValue - MinValue + 1 names
    const TTypeInfo* CompType = nullptr;     // tkSet: the element type
    TClass ClassType = nullptr;              // tkClass: the declared class
};

template <std::size_t N>
constexpr TTypeInfo MakeEnumType(const char* Name, const char* const (&Names)[N])
{
    TTypeInfo T;
    T.Kind = tkEnumeration;
    T.Name = Name;
    T.MinValue = 0;
    T.MaxValue = static_cast<std::int64_t>(N) - 1;
    T.EnumNames = Names;
    return T;
}

// A set of an enumeration (at most 64 members: the stored sets of the
// original are small, and a set value travels as its bits in 64 bits).
constexpr TTypeInfo MakeSetType(const char* Name, const TTypeInfo& ElementType)
{
    TTypeInfo T;
    T.Kind = tkSet;
    T.Name = Name;
    T.CompType = &ElementType;
    return T;
}

constexpr TTypeInfo MakeClassType(const char* Name, TClass Class)
{
    TTypeInfo T;
    T.Kind = tkClass;
    T.Name = Name;
    T.ClassType = Class;
    return T;
}

constexpr TTypeInfo MakeMethodType(const char* Name)
{
    TTypeInfo T;
    T.Kind = tkMethod;
    T.Name = Name;
    return T;
}

constexpr TTypeInfo MakeFloatType(const char* Name, TFloatType FloatType)
{
    TTypeInfo T;
    T.Kind = tkFloat;
    T.Name = Name;
    T.FloatType = FloatType;
    return T;
}

constexpr TTypeInfo MakeOrdinalType(TTypeKind Kind, const char* Name, std::int64_t Min, std::int64_t Max)
{
    TTypeInfo T;
    T.Kind = Kind;
    T.Name = Name;
    T.MinValue = Min;
    T.MaxValue = Max;
    return T;
}

inline constexpr const char* BooleanNames[] = {"False", "True"};

// The standard types.
inline constexpr TTypeInfo TypeInfoInteger = MakeOrdinalType(tkInteger, "Integer", INT32_MIN, INT32_MAX);
inline constexpr TTypeInfo TypeInfoCardinal = MakeOrdinalType(tkInteger, "Cardinal", 0, UINT32_MAX);
inline constexpr TTypeInfo TypeInfoInt64 = MakeOrdinalType(tkInt64, "Int64", INT64_MIN, INT64_MAX);
inline constexpr TTypeInfo TypeInfoBoolean = MakeEnumType("Boolean", BooleanNames);
inline constexpr TTypeInfo TypeInfoSingle = MakeFloatType("Single", ftSingle);
inline constexpr TTypeInfo TypeInfoDouble = MakeFloatType("Double", ftDouble);
inline constexpr TTypeInfo TypeInfoExtended = MakeFloatType("Extended", ftExtended);
inline constexpr TTypeInfo TypeInfoComp = MakeFloatType("Comp", ftComp);
inline constexpr TTypeInfo TypeInfoCurrency = MakeFloatType("Currency", ftCurr);
inline constexpr TTypeInfo TypeInfoDateTime = MakeFloatType("TDateTime", ftDouble);
inline constexpr TTypeInfo TypeInfoString = MakeOrdinalType(tkUString, "string", 0, 0);
inline constexpr TTypeInfo TypeInfoAnsiString = MakeOrdinalType(tkLString, "AnsiString", 0, 0);
inline constexpr TTypeInfo TypeInfoVariant = MakeOrdinalType(tkVariant, "Variant", 0, 0);
inline constexpr TTypeInfo TypeInfoNotifyEvent = MakeMethodType("TNotifyEvent");

// The name of an enumeration value; empty when out of range.
std::string GetEnumName(const TTypeInfo& Type, std::int64_t Value);
// The value of an enumeration name (ASCII case ignored); -1 when none.
std::int64_t GetEnumValue(const TTypeInfo& Type, std::string_view Name);

// The names of the members of a set value, in ordinal order, joined by
// Separator; with Brackets enclosed in "[" and "]".
std::string SetToString(const TTypeInfo& SetType, std::uint64_t Value, bool Brackets = false,
                        std::string_view Separator = ",");
// The set value of names separated by commas or blanks, with or without
// brackets; a name of no member raises EPropertyConvertError
// "Invalid property element: %s".
std::uint64_t StringToSet(const TTypeInfo& SetType, std::string_view Text);

// ---------------------------------------------------------------- properties

// One stored ("published") property. Exactly the accessor pair that fits the
// kind is filled: ordinals (integers, enumerations, Booleans, sets as their
// bits, currency as its raw 1/10000 units) use GetOrd/SetOrd; floats
// GetFloat/SetFloat; strings GetStr/SetStr; classes GetObj/SetObj; method
// pointers GetMethod/SetMethod; variants GetVar/SetVar. A property without a
// getter is accepted when read and never written; without a setter it is
// written but not read (a class property is then read into its object).
struct TPropInfo
{
    const char* Name = "";
    const TTypeInfo* PropType = nullptr;
    std::int64_t (*GetOrd)(const TObject*) = nullptr;
    void (*SetOrd)(TObject*, std::int64_t) = nullptr;
    double (*GetFloat)(const TObject*) = nullptr;
    void (*SetFloat)(TObject*, double) = nullptr;
    std::string (*GetStr)(const TObject*) = nullptr;
    void (*SetStr)(TObject*, std::string_view) = nullptr;
    TObject* (*GetObj)(const TObject*) = nullptr;
    void (*SetObj)(TObject*, TObject*) = nullptr;
    TMethodBase (*GetMethod)(const TObject*) = nullptr;
    void (*SetMethod)(TObject*, const TMethodBase&) = nullptr;
    Variant (*GetVar)(const TObject*) = nullptr;
    void (*SetVar)(TObject*, const Variant&) = nullptr;
    // The per-object "stored" test; none means stored.
    bool (*StoredTest)(const TObject*) = nullptr;
    // Ordinal default: a property equal to it is not written. Without one an
    // ordinal is always written; strings, floats, methods and variants are
    // written when not empty or zero.
    bool HasDefault = false;
    std::int64_t Default = 0;

    constexpr TPropInfo WithDefault(std::int64_t Value) const
    {
        TPropInfo P = *this;
        P.HasDefault = true;
        P.Default = Value;
        return P;
    }
    template <auto Test>
    constexpr TPropInfo StoredWhen() const;
    // The stored test as a plain function of the instance.
    constexpr TPropInfo StoredBy(bool (*Test)(const TObject*)) const
    {
        TPropInfo P = *this;
        P.StoredTest = Test;
        return P;
    }

    bool Readable() const
    {
        return GetOrd || GetFloat || GetStr || GetObj || GetMethod || GetVar;
    }
    bool Writable() const
    {
        return SetOrd || SetFloat || SetStr || SetObj || SetMethod || SetVar;
    }
    bool IsStored(const TObject* Instance) const { return !StoredTest || StoredTest(Instance); }
};

// A published method: a handler that stored forms may name.
struct TMethodEntry
{
    const char* Name = "";
    TMethodBase (*Bind)(TObject* Instance) = nullptr;
};

// ---------------------------------------------------------------- classes

struct TClassInfo
{
    const char* ClassName = "";
    TClass Parent = nullptr;
    // The virtual constructors: the one that fits the class is filled.
    TObject* (*NewComponent)(TComponent* Owner) = nullptr;
    TObject* (*NewItem)(TCollection* Collection) = nullptr;
    TObject* (*NewObject)() = nullptr;
    const TPropInfo* Props = nullptr;  // own properties, in stored order
    std::size_t PropCount = 0;
    const TMethodEntry* Methods = nullptr;
    std::size_t MethodCount = 0;

    bool InheritsFrom(TClass Class) const
    {
        for (TClass C = this; C; C = C->Parent)
            if (C == Class)
                return true;
        return false;
    }
    // Creates an instance through whichever constructor the class has
    // (Arg is the owner or the collection); nullptr for an abstract class.
    TObject* CreateInstance(TObject* Arg = nullptr) const;
};

bool SameClassName(std::string_view A, std::string_view B);

namespace typinfo_detail {

template <class T>
TObject* NewComponent(TComponent* Owner)
{
    return new T(Owner);
}
template <class T>
TObject* NewItem(TCollection* Collection)
{
    return new T(Collection);
}
template <class T>
TObject* NewObject()
{
    return new T();
}

} // namespace typinfo_detail

// The class object of T. Props and Methods are T's own tables (constant
// arrays); the ancestors' come through Parent.
template <class T>
constexpr TClassInfo MakeClassInfo(const char* Name, TClass Parent, std::span<const TPropInfo> Props = {},
                                   std::span<const TMethodEntry> Methods = {})
{
    TClassInfo C;
    C.ClassName = Name;
    C.Parent = Parent;
    if constexpr (!std::is_abstract_v<T>) {
        if constexpr (std::is_constructible_v<T, TComponent*>)
            C.NewComponent = &typinfo_detail::NewComponent<T>;
        else if constexpr (std::is_constructible_v<T, TCollection*>)
            C.NewItem = &typinfo_detail::NewItem<T>;
        else if constexpr (std::is_default_constructible_v<T>)
            C.NewObject = &typinfo_detail::NewObject<T>;
    }
    C.Props = Props.data();
    C.PropCount = Props.size();
    C.Methods = Methods.data();
    C.MethodCount = Methods.size();
    return C;
}

// Every property of a class, ancestors' first, in stored order.
std::vector<const TPropInfo*> GetPropList(TClass Class);
// The property of that name (ASCII case ignored), nullptr when none.
const TPropInfo* GetPropInfo(TClass Class, std::string_view Name);
const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name);

// The published method of that name bound to Instance; unset when none.
TMethodBase FindPublishedMethod(TObject* Instance, std::string_view Name);
// The name under which Method is published by the class of its object
// Instance; empty when it is not one of Instance's published methods.
std::string PublishedMethodName(TObject* Instance, const TMethodBase& Method);

// Typed access. A property without the needed accessor raises
// EPropertyError "Property %s is read-only" or "Property %s is write-only";
// one accessed as another kind raises EPropertyConvertError
// "Invalid property type: %s" with the property's type name.
std::int64_t GetOrdProp(const TObject* Instance, const TPropInfo& Prop);
void SetOrdProp(TObject* Instance, const TPropInfo& Prop, std::int64_t Value);
double GetFloatProp(const TObject* Instance, const TPropInfo& Prop);
void SetFloatProp(TObject* Instance, const TPropInfo& Prop, double Value);
std::string GetStrProp(const TObject* Instance, const TPropInfo& Prop);
void SetStrProp(TObject* Instance, const TPropInfo& Prop, std::string_view Value);
TObject* GetObjectProp(const TObject* Instance, const TPropInfo& Prop);
void SetObjectProp(TObject* Instance, const TPropInfo& Prop, TObject* Value);
TMethodBase GetMethodProp(const TObject* Instance, const TPropInfo& Prop);
void SetMethodProp(TObject* Instance, const TPropInfo& Prop, const TMethodBase& Value);
Variant GetVariantProp(const TObject* Instance, const TPropInfo& Prop);
void SetVariantProp(TObject* Instance, const TPropInfo& Prop, const Variant& Value);
// Enumerations and sets by their text.
std::string GetEnumProp(const TObject* Instance, const TPropInfo& Prop);
void SetEnumProp(TObject* Instance, const TPropInfo& Prop, std::string_view Name);
std::string GetSetProp(const TObject* Instance, const TPropInfo& Prop, bool Brackets = false);
void SetSetProp(TObject* Instance, const TPropInfo& Prop, std::string_view Text);

// ---------------------------------------------------------------- builders

namespace typinfo_detail {

template <class MP>
struct TMember;
template <class T, class R>
struct TMember<R (T::*)() const>
{
    using Class = T;
    using Value = std::remove_cvref_t<R>;
};
template <class T, class R>
struct TMember<R (T::*)() const noexcept>
{
    using Class = T;
    using Value = std::remove_cvref_t<R>;
};
template <class T, class V>
struct TMember<void (T::*)(V)>
{
    using Class = T;
    using Value = std::remove_cvref_t<V>;
};

template <class V>
struct TIsMethod : std::false_type {};
template <class Sig>
struct TIsMethod<TMethod<Sig>> : std::true_type {};

template <class V>
concept CSetLike = requires(const V& S) { { S.ToInt() } -> std::convertible_to<std::uint64_t>; };
template <class V>
concept CCurrencyLike = requires(const V& C) { { C.Value } -> std::convertible_to<std::int64_t>; } &&
                        !std::is_arithmetic_v<V>;

template <class V>
std::int64_t ToOrd(const V& Value)
{
    if constexpr (CSetLike<V>)
        return static_cast<std::int64_t>(Value.ToInt());
    else if constexpr (CCurrencyLike<V>)
        return Value.Value;
    else
        return static_cast<std::int64_t>(Value);
}
template <class V>
V FromOrd(std::int64_t Ord)
{
    if constexpr (CSetLike<V>)
        return V::FromInt(static_cast<std::uint64_t>(Ord));
    else if constexpr (CCurrencyLike<V>) {
        V C{};
        C.Value = Ord;
        return C;
    }
    else if constexpr (std::is_same_v<V, bool>)
        return Ord != 0;
    else
        return static_cast<V>(Ord);
}

enum class TAccess { Ord, Float, Str, Obj, Method, Var };

template <class V>
constexpr TAccess AccessOf()
{
    if constexpr (TIsMethod<V>::value)
        return TAccess::Method;
    else if constexpr (std::is_floating_point_v<V>)
        return TAccess::Float;
    else if constexpr (std::is_convertible_v<V, std::string_view>)
        return TAccess::Str;
    else if constexpr (std::is_pointer_v<V>)
        return TAccess::Obj;
    else if constexpr (std::is_same_v<V, Variant>)
        return TAccess::Var;
    else
        return TAccess::Ord;
}

template <auto G>
using GClass = typename TMember<decltype(G)>::Class;
template <auto G>
using GValue = typename TMember<decltype(G)>::Value;

template <auto G>
const GClass<G>* Self(const TObject* O)
{
    return static_cast<const GClass<G>*>(O);
}
template <auto S>
GClass<S>* Self(TObject* O)
{
    return static_cast<GClass<S>*>(O);
}

template <auto G> std::int64_t GetOrd(const TObject* O) { return ToOrd((Self<G>(O)->*G)()); }
template <auto S> void SetOrd(TObject* O, std::int64_t V) { (Self<S>(O)->*S)(FromOrd<GValue<S>>(V)); }
template <auto G> double GetFloat(const TObject* O) { return static_cast<double>((Self<G>(O)->*G)()); }
template <auto S> void SetFloat(TObject* O, double V) { (Self<S>(O)->*S)(static_cast<GValue<S>>(V)); }
template <auto G> std::string GetStr(const TObject* O) { return std::string((Self<G>(O)->*G)()); }
template <auto S> void SetStr(TObject* O, std::string_view V) { (Self<S>(O)->*S)(GValue<S>(V)); }
template <auto G> TObject* GetObj(const TObject* O) { return (Self<G>(O)->*G)(); }
void CheckObjectClass(bool Matches);
template <auto S> void SetObj(TObject* O, TObject* V)
{
    using P = GValue<S>;
    P Typed = dynamic_cast<P>(V);
    CheckObjectClass(!V || Typed);
    (Self<S>(O)->*S)(Typed);
}
template <auto G> TMethodBase GetMethod(const TObject* O) { return (Self<G>(O)->*G)(); }
template <auto S> void SetMethod(TObject* O, const TMethodBase& V) { (Self<S>(O)->*S)(GValue<S>::FromBase(V)); }
template <auto G> Variant GetVar(const TObject* O) { return (Self<G>(O)->*G)(); }
template <auto S> void SetVar(TObject* O, const Variant& V) { (Self<S>(O)->*S)(V); }
template <auto T> bool Stored(const TObject* O) { return (Self<T>(O)->*T)(); }

template <auto G, auto S>
constexpr void FillAccessors(TPropInfo& P)
{
    constexpr bool HasGet = !std::is_same_v<decltype(G), std::nullptr_t>;
    constexpr bool HasSet = !std::is_same_v<decltype(S), std::nullptr_t>;
    static_assert(HasGet || HasSet, "a property needs a getter or a setter");
    if constexpr (HasGet) {
        constexpr TAccess A = AccessOf<GValue<G>>();
        if constexpr (A == TAccess::Ord) P.GetOrd = &GetOrd<G>;
        if constexpr (A == TAccess::Float) P.GetFloat = &GetFloat<G>;
        if constexpr (A == TAccess::Str) P.GetStr = &GetStr<G>;
        if constexpr (A == TAccess::Obj) P.GetObj = &GetObj<G>;
        if constexpr (A == TAccess::Method) P.GetMethod = &GetMethod<G>;
        if constexpr (A == TAccess::Var) P.GetVar = &GetVar<G>;
    }
    if constexpr (HasSet) {
        constexpr TAccess A = AccessOf<GValue<S>>();
        if constexpr (A == TAccess::Ord) P.SetOrd = &SetOrd<S>;
        if constexpr (A == TAccess::Float) P.SetFloat = &SetFloat<S>;
        if constexpr (A == TAccess::Str) P.SetStr = &SetStr<S>;
        if constexpr (A == TAccess::Obj) P.SetObj = &SetObj<S>;
        if constexpr (A == TAccess::Method) P.SetMethod = &SetMethod<S>;
        if constexpr (A == TAccess::Var) P.SetVar = &SetVar<S>;
    }
}

template <auto M>
TMethodBase BindMethod(TObject* O)
{
    return MakeMethod(static_cast<GClass<M>*>(O), M);
}

} // namespace typinfo_detail

// A stored property over a getter and a setter (either may be nullptr):
//     Property<&TFoo::Count, &TFoo::SetCount>("Count", TypeInfoInteger).WithDefault(0)
template <auto Getter, auto Setter>
constexpr TPropInfo Property(const char* Name, const TTypeInfo& Type)
{
    TPropInfo P;
    P.Name = Name;
    P.PropType = &Type;
    typinfo_detail::FillAccessors<Getter, Setter>(P);
    return P;
}

template <auto Test>
constexpr TPropInfo TPropInfo::StoredWhen() const
{
    TPropInfo P = *this;
    P.StoredTest = &typinfo_detail::Stored<Test>;
    return P;
}

// A published method: PublishedMethod<&TForm1::Button1Click>("Button1Click").
template <auto M>
constexpr TMethodEntry PublishedMethod(const char* Name)
{
    return TMethodEntry{Name, &typinfo_detail::BindMethod<M>};
}
