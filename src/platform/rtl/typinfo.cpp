/*
 * Reads and writes an object's properties through the type descriptions of its class, and finds
 * properties, methods and enumeration values by name. A look-up of one property or method starts
 * at the given class and follows Parent, so a descendant's entry is met before its ancestor's. The
 * typed getters and setters pass the property's accessor through Need, which returns it or raises.
 * The enumeration and set forms convert text on top of the ordinal access.
 */
#include "typinfo.h"

#include "classes.h"
#include "sysutils.h"
#include "ustring.h"
#include "variants.h"

#include <algorithm>

bool SameClassName(std::string_view A, std::string_view B)
{
    return SameText(A, B);
}

// The first factory present decides, in the order component, item, plain object; without one the
// result is null. A failed dynamic_cast yields null, so a factory can receive null although Arg
// was given.
TObject* TClassInfo::CreateInstance(TObject* Arg) const
{
    if (NewComponent)
        return NewComponent(dynamic_cast<TComponent*>(Arg));
    if (NewItem)
        return NewItem(dynamic_cast<TCollection*>(Arg));
    if (NewObject)
        return NewObject();
    return nullptr;
}

// ---------------------------------------------------------------- enumerations and sets

std::string GetEnumName(const TTypeInfo& Type, std::int64_t Value)
{
    // EnumNames starts at MinValue, so with MinValue 2 the value 3 is read from entry 1. The range
    // check has to come first to keep the index inside the table.
    if (Type.Kind != tkEnumeration || Value < Type.MinValue || Value > Type.MaxValue)
        return {};
    return Type.EnumNames[Value - Type.MinValue];
}

// Returns -1 both for an unknown name and for a type that is no enumeration; StringToSet and
// SetEnumProp treat a negative result as an error.
std::int64_t GetEnumValue(const TTypeInfo& Type, std::string_view Name)
{
    if (Type.Kind != tkEnumeration)
        return -1;
    for (std::int64_t V = Type.MinValue; V <= Type.MaxValue; ++V)
        if (SameText(Type.EnumNames[V - Type.MinValue], Name))
            return V;
    return -1;
}

std::string SetToString(const TTypeInfo& SetType, std::uint64_t Value, bool Brackets, std::string_view Separator)
{
    std::string Text;
    const TTypeInfo* Elem = SetType.CompType;
    // Bit V stands for the element whose ordinal is V, not for its offset from MinValue. With
    // elements a, b, c from 0, Value 5 has bits 0 and 2 set and gives "a" and "c". Bits outside
    // the element range are dropped silently.
    if (Elem)
        for (std::int64_t V = std::max<std::int64_t>(Elem->MinValue, 0); V <= Elem->MaxValue && V < 64; ++V) {
            if (!(Value & (std::uint64_t(1) << V)))
                continue;
            if (!Text.empty())
                Text += Separator;
            Text += GetEnumName(*Elem, V);
        }
    return Brackets ? "[" + Text + "]" : Text;
}

// Brackets count as separators and need not match, so "[a,c]" and "a c" both give 5 when a is 0
// and c is 2. Empty text gives the empty set, and a repeated name sets the same bit again.
std::uint64_t StringToSet(const TTypeInfo& SetType, std::string_view Text)
{
    std::uint64_t Result = 0;
    std::size_t I = 0;
    auto IsSeparator = [](char C) { return C == ',' || C == ' ' || C == '[' || C == ']' || C == '\t'; };
    while (I < Text.size()) {
        while (I < Text.size() && IsSeparator(Text[I]))
            ++I;
        std::size_t Start = I;
        while (I < Text.size() && !IsSeparator(Text[I]))
            ++I;
        // Happens when only separators were left; the outer loop then ends.
        if (I == Start)
            continue;
        std::string_view Name = Text.substr(Start, I - Start);
        std::int64_t V = SetType.CompType ? GetEnumValue(*SetType.CompType, Name) : -1;
        // A set type without an element type rejects every name here. The upper limit keeps the
        // shift below within 64 bits.
        if (V < 0 || V >= 64)
            throw EPropertyConvertError("Invalid property element: " + std::string(Name));
        Result |= std::uint64_t(1) << V;
    }
    return Result;
}

// ---------------------------------------------------------------- property look-up

std::vector<const TPropInfo*> GetPropList(TClass Class)
{
    std::vector<TClass> Chain;
    for (TClass C = Class; C; C = C->Parent)
        Chain.push_back(C);
    // The chain is walked from the root class down, so inherited properties come first. A replaced
    // property keeps its ancestor's place: A, B followed by a descendant's A, C gives the
    // descendant's A, then B, then C.
    std::vector<const TPropInfo*> List;
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
        for (std::size_t I = 0; I < (*It)->PropCount; ++I) {
            const TPropInfo* Prop = &(*It)->Props[I];
            // A descendant's property takes the place of the ancestor's of
            // the same name, so that it is written once, as it is read.
            auto Hidden = std::find_if(List.begin(), List.end(),
                                       [&](const TPropInfo* P) { return SameText(P->Name, Prop->Name); });
            if (Hidden != List.end())
                *Hidden = Prop;
            else
                List.push_back(Prop);
        }
    return List;
}

const TPropInfo* GetPropInfo(TClass Class, std::string_view Name)
{
    // A descendant's property hides an ancestor's of the same name.
    for (TClass C = Class; C; C = C->Parent)
        for (std::size_t I = 0; I < C->PropCount; ++I)
            if (SameText(C->Props[I].Name, Name))
                return &C->Props[I];
    return nullptr;
}

const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name)
{
    return Instance ? GetPropInfo(Instance->ClassType(), Name) : nullptr;
}

TMethodBase FindPublishedMethod(TObject* Instance, std::string_view Name)
{
    if (!Instance)
        return {};
    for (TClass C = Instance->ClassType(); C; C = C->Parent)
        for (std::size_t I = 0; I < C->MethodCount; ++I)
            if (SameText(C->Methods[I].Name, Name))
                return C->Methods[I].Bind(Instance);
    return {};
}

// The reverse of FindPublishedMethod: each published entry is bound to Instance in turn until one
// equals Method. Without a match the name is empty.
std::string PublishedMethodName(TObject* Instance, const TMethodBase& Method)
{
    if (!Instance || !Method)
        return {};
    for (TClass C = Instance->ClassType(); C; C = C->Parent)
        for (std::size_t I = 0; I < C->MethodCount; ++I)
            if (C->Methods[I].Bind(Instance) == Method)
                return C->Methods[I].Name;
    return {};
}

// ---------------------------------------------------------------- typed access

namespace {

// Returns the accessor when there is one. Otherwise the message depends on the property: if it
// reports itself readable (or writable), the caller asked for the wrong kind of value; if not, the
// direction itself is barred.
template <class F>
F Need(F Accessor, const TPropInfo& Prop, bool Reading)
{
    if (Accessor)
        return Accessor;
    if (Reading ? Prop.Readable() : Prop.Writable())
        throw EPropertyConvertError(std::string("Invalid property type: ") + Prop.PropType->Name);
    throw EPropertyError(std::string("Property ") + Prop.Name + (Reading ? " is write-only" : " is read-only"));
}

} // namespace

void typinfo_detail::CheckObjectClass(bool Matches)
{
    if (!Matches)
        throw EInvalidCast("Invalid class typecast");
}

std::int64_t GetOrdProp(const TObject* Instance, const TPropInfo& Prop)
{
    return Need(Prop.GetOrd, Prop, true)(Instance);
}

void SetOrdProp(TObject* Instance, const TPropInfo& Prop, std::int64_t Value)
{
    Need(Prop.SetOrd, Prop, false)(Instance, Value);
}

double GetFloatProp(const TObject* Instance, const TPropInfo& Prop)
{
    // A currency property with an ordinal accessor is read as a count of ten-thousandths, so 12345
    // becomes 1.2345. Others go through GetFloat.
    if (Prop.PropType && Prop.PropType->FloatType == ftCurr && Prop.GetOrd)
        return static_cast<double>(Prop.GetOrd(Instance)) / 10000.0;
    return Need(Prop.GetFloat, Prop, true)(Instance);
}

void SetFloatProp(TObject* Instance, const TPropInfo& Prop, double Value)
{
    // Mirrors GetFloatProp: the scaled integer goes to the ordinal setter, and SetFloat is not
    // needed on this path.
    if (Prop.PropType && Prop.PropType->FloatType == ftCurr && Prop.SetOrd) {
        Prop.SetOrd(Instance, Currency::FromDouble(Value).Value);
        return;
    }
    Need(Prop.SetFloat, Prop, false)(Instance, Value);
}

std::string GetStrProp(const TObject* Instance, const TPropInfo& Prop)
{
    return Need(Prop.GetStr, Prop, true)(Instance);
}

void SetStrProp(TObject* Instance, const TPropInfo& Prop, std::string_view Value)
{
    Need(Prop.SetStr, Prop, false)(Instance, Value);
}

TObject* GetObjectProp(const TObject* Instance, const TPropInfo& Prop)
{
    return Need(Prop.GetObj, Prop, true)(Instance);
}

void SetObjectProp(TObject* Instance, const TPropInfo& Prop, TObject* Value)
{
    Need(Prop.SetObj, Prop, false)(Instance, Value);
}

TMethodBase GetMethodProp(const TObject* Instance, const TPropInfo& Prop)
{
    return Need(Prop.GetMethod, Prop, true)(Instance);
}

void SetMethodProp(TObject* Instance, const TPropInfo& Prop, const TMethodBase& Value)
{
    Need(Prop.SetMethod, Prop, false)(Instance, Value);
}

Variant GetVariantProp(const TObject* Instance, const TPropInfo& Prop)
{
    return Need(Prop.GetVar, Prop, true)(Instance);
}

void SetVariantProp(TObject* Instance, const TPropInfo& Prop, const Variant& Value)
{
    Need(Prop.SetVar, Prop, false)(Instance, Value);
}

std::string GetEnumProp(const TObject* Instance, const TPropInfo& Prop)
{
    // PropType must not be null here. An ordinal outside the enumeration's range gives an empty
    // string, not an error.
    return GetEnumName(*Prop.PropType, GetOrdProp(Instance, Prop));
}

void SetEnumProp(TObject* Instance, const TPropInfo& Prop, std::string_view Name)
{
    std::int64_t V = GetEnumValue(*Prop.PropType, Name);
    // Raised before the write, so an unknown name leaves the property as it was.
    if (V < 0)
        throw EPropertyConvertError("Invalid property element: " + std::string(Name));
    SetOrdProp(Instance, Prop, V);
}

std::string GetSetProp(const TObject* Instance, const TPropInfo& Prop, bool Brackets)
{
    return SetToString(*Prop.PropType, static_cast<std::uint64_t>(GetOrdProp(Instance, Prop)), Brackets);
}

void SetSetProp(TObject* Instance, const TPropInfo& Prop, std::string_view Text)
{
    // Replaces the whole set instead of adding to it, so "[]" clears it. The text is converted in
    // full first; a bad element raises before the setter runs.
    SetOrdProp(Instance, Prop, static_cast<std::int64_t>(StringToSet(*Prop.PropType, Text)));
}
