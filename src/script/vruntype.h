#pragma once

// The run-time types of the script language and their registry. Each type
// class has one shared instance, made when the unit starts; the registry
// maps names (script names and aliases such as XML Schema names) to them,
// and resolvers plugged in by other subsystems answer names it does not hold.

#include "scrinterfaces.h"
#include "uq7tools.h"

#include "interfaces.h"
#include "object.h"
#include "typinfo.h"
#include "units.h"
#include "variants.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRuntimeType;

// A type with an optional refinement; neither is owned.
struct TRuntimeTypeInfo
{
    TRuntimeType* aType = nullptr;
    TObject* aQualifier = nullptr;

    void Clear()
    {
        aType = nullptr;
        aQualifier = nullptr;
    }
    void SetSimpleType(TRuntimeType* rt);
};

enum TBinaryOperator { opetAdd, opetSub, opetMul, opetDiv };
enum TUnaryOperator { opetNEG };
enum TLogicalOperator { opetAnd, opetOR, opetXOR };
enum TUnaryLogicalOperator { opetNOT, opetTRUE };
enum TIntegerOperator { opetShl, opetShr, opetIDiv, opetMod };

// The variant code of a type whose values have none.
inline constexpr std::int32_t varNoRuntimeType = 13;

// A value type of the script language. Not counted: the registry or the
// type unit frees each instance. Names, XML Schema names, variant codes and
// numeric constants come from one table per class (inherited where a class
// gives none); which types each type accepts comes from another.
class TRuntimeType : public TdummyInterfacedObject, public virtual IscrRegisteredItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TRuntimeType() = default;
    ~TRuntimeType() override;

    // The parameter type code used when a parameter is declared with this
    // type; -1 when it cannot be one.
    std::int32_t AsParamType() const { return fAsParamType; }
    void SetAsParamType(std::int32_t Value) { fAsParamType = Value; }

    virtual TObject* GetDefaultQualifier();
    TObject* DefaultQualifier() { return GetDefaultQualifier(); }
    virtual std::string GetNameSpaceURI();
    virtual void SetNameSpaceURI(std::string_view Value);
    std::string NameSpaceURI() { return GetNameSpaceURI(); }
    virtual std::int32_t GetAsVarType();
    std::int32_t AsVarType() { return GetAsVarType(); }
    virtual bool GetResolved();
    virtual void SetResolved(bool Value);
    bool Resolved() { return GetResolved(); }
    virtual bool IsTypeName(std::string_view name);
    // Row and column in the promotion table; -1 for a non-numeric type.
    virtual std::int32_t NumericConstant();
    // This type when it accepts aRight, else the unknown type; ope is not used.
    virtual TRuntimeType* DefaultBinaryOperation(TBinaryOperator ope, TRuntimeType* aRight);
    // Called each time a name of the type is registered or unregistered.
    virtual void RegisterClassFunction();
    virtual void UnRegisterClassFunction();
    virtual std::string TypeName();
    virtual std::string SoapName();
    virtual bool isSimpleType();
    virtual std::string Serialize(const Variant& value);
    virtual Variant UnSerialize(std::string_view text);
    virtual std::string DisplayName();
    virtual bool CanCastQualifier(TObject* aDest, TObject* aSource, std::string& aReason);
    // Whether a value of that type class may be given where this type is expected.
    virtual bool CanCast(TClass aClassType);
    virtual bool CanCastWrite();
    virtual bool CanCastRead();

    bool CanCast(TRuntimeType* aType) { return CanCast(aType->ClassType()); }
    // Every type class of the script host reads, so only this side decides.
    bool CastErrorFatal(TClass aClassType);
    bool CastErrorFatal(TRuntimeType* aType);

    // The type of an operator's result; one of the shared instances.
    static TRuntimeType* BinaryOperation(TBinaryOperator ope, TRuntimeType* aLeft, TRuntimeType* aRight);
    static TRuntimeType* LogicalOperation(TLogicalOperator ope, TRuntimeType* aLeft, TRuntimeType* aRight);
    static TRuntimeType* IntegerOperation(TIntegerOperator ope, TRuntimeType* aLeft, TRuntimeType* aRight);
    static TRuntimeType* UnaryNumericOperation(TUnaryOperator ope, TRuntimeType* aLeft);
    static TRuntimeType* UnaryLogicalOperation(TUnaryLogicalOperator ope, TRuntimeType* aLeft);

    // IscrRegisteredItem: the type describes itself.
    TIntfPtr<IInterface> GetInstance() override;
    void SetInstance(IInterface* Value) override;
    TObject* Getdata() override { return fData; }
    void Setdata(TObject* Value) override { fData = Value; }
    TRegisteredItemType GetDocType() override { return ritType; }
    void SetDocType(TRegisteredItemType Value) override;
    std::string GetDocName() override { return TypeName(); }
    void SetDocName(std::string_view Value) override;
    std::string GetCodeName() override { return TypeName(); }
    void SetCodeName(std::string_view Value) override;
    std::string GetDocLabel() override { return TypeName(); }
    void SetDocLabel(std::string_view Value) override;
    std::string GetDocHint() override { return TypeName(); }
    void SetDocHint(std::string_view Value) override;
    std::string GetDocPath() override { return {}; }
    std::string GetTypeName() override { return TypeName(); }
    void Hints(TStrings& ls) override;

private:
    std::int32_t fAsParamType = -1;
    TObject* fData = nullptr;
};

// The type classes. What sets them apart is in the tables of vruntype.cpp;
// only the text forms and InstanceIs are written out. A class without
// members of its own is declared by RUNTIME_TYPE_CLASS.
#define RUNTIME_TYPE_CLASS(Name, Parent)                               \
    class Name : public Parent                                         \
    {                                                                  \
    public:                                                            \
        static const TClassInfo ClassInfo;                             \
        TClass ClassType() const override { return &ClassInfo; }       \
    }

RUNTIME_TYPE_CLASS(TUnknownType, TRuntimeType);
RUNTIME_TYPE_CLASS(TOrderedType, TRuntimeType);
RUNTIME_TYPE_CLASS(TLongIntType, TOrderedType);
RUNTIME_TYPE_CLASS(TIntegerType, TLongIntType);
RUNTIME_TYPE_CLASS(TEnumType, TIntegerType);
RUNTIME_TYPE_CLASS(TByteType, TIntegerType);
RUNTIME_TYPE_CLASS(TBooleanType, TRuntimeType);
RUNTIME_TYPE_CLASS(TDoubleType, TRuntimeType);
RUNTIME_TYPE_CLASS(TCurrencyType, TDoubleType);
class TDateTimeType : public TDoubleType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // Local date and time to the second, no zone.
    std::string Serialize(const Variant& value) override;
    Variant UnSerialize(std::string_view text) override;
};
class TDateType : public TDateTimeType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    std::string Serialize(const Variant& value) override;
    Variant UnSerialize(std::string_view text) override;
};
class TTimeType : public TDateTimeType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    std::string Serialize(const Variant& value) override;
    Variant UnSerialize(std::string_view text) override;
};
RUNTIME_TYPE_CLASS(TFloatConstantType, TRuntimeType);
RUNTIME_TYPE_CLASS(TIntegerConstantType, TRuntimeType);
RUNTIME_TYPE_CLASS(TLongIntConstantType, TRuntimeType);
RUNTIME_TYPE_CLASS(TStringType, TRuntimeType);
RUNTIME_TYPE_CLASS(TOIDType, TStringType);
RUNTIME_TYPE_CLASS(TWideStringType, TStringType);
class TnormalizedStringType : public TStringType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // Tabs, carriage returns and line feeds become blanks.
    std::string Serialize(const Variant& value) override;
};
class TtokenStringType : public TStringType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // Normalised, trimmed, and each run of blanks made one.
    std::string Serialize(const Variant& value) override;
};
class TdurationType : public TStringType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    // Both ways through a parse and a rewrite, so the text is normalised.
    std::string Serialize(const Variant& value) override;
    Variant UnSerialize(std::string_view text) override;
};
RUNTIME_TYPE_CLASS(Tbase64BinaryType, TStringType);
RUNTIME_TYPE_CLASS(ThexBinaryType, TStringType);
RUNTIME_TYPE_CLASS(TIdentifierType, TRuntimeType);
RUNTIME_TYPE_CLASS(TObjectType, TRuntimeType);
RUNTIME_TYPE_CLASS(TExceptionType, TObjectType);
RUNTIME_TYPE_CLASS(TEAbortType, TExceptionType);
RUNTIME_TYPE_CLASS(TERuleType, TExceptionType);
RUNTIME_TYPE_CLASS(TObjectConstantType, TRuntimeType);
class TClassType : public TObjectType
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    virtual bool InstanceIs(TObject* obj, std::string_view aClassName);
};
RUNTIME_TYPE_CLASS(TPersistentType, TObjectType);
RUNTIME_TYPE_CLASS(TVariantType, TRuntimeType);
RUNTIME_TYPE_CLASS(TArrayOfVariantType, TRuntimeType);

#undef RUNTIME_TYPE_CLASS

// The shared instances, made by the unit's start in this order and never
// replaced until its end.
extern TStringType* GlbStringType;
extern TOIDType* GlbOIDType;
extern TWideStringType* GlbWideStringType;
extern TIntegerType* GlbIntegerType;
extern TLongIntType* GlbLongIntType;
extern TdurationType* GlbDurationType;
extern TEnumType* GlbEnumType;
extern TBooleanType* GlbBooleanType;
extern TDateTimeType* GlbDateTimeType;
extern TCurrencyType* GlbCurrencyType;
extern TDoubleType* GlbDoubleType;
extern TVariantType* GlbVariantType;
extern TByteType* GlbByteType;
extern TnormalizedStringType* GlbNormalizedStringType;
extern TtokenStringType* GlbTokenStringType;
extern TDateType* GlbDateType;
extern TTimeType* GlbTimeType;
extern Tbase64BinaryType* GlbBase64BinaryType;
extern ThexBinaryType* GlbHexBinaryType;
extern TIdentifierType* GlbIdentifierType;
extern TClassType* GlbClassType;
extern TObjectType* GlbObjectType;
extern TPersistentType* GlbPersistentType;
extern TArrayOfVariantType* GlbArrayOfVariantType;
extern TExceptionType* GlbExceptionType;
extern TEAbortType* GlbEAbortType;
extern TERuleType* GlbERuleType;
extern TUnknownType* GlbUnknownType;
extern TFloatConstantType* GlbFloatConstantType;
extern TIntegerConstantType* GlbIntegerConstantType;
extern TLongIntConstantType* GlbLongIntConstantType;
extern TObjectConstantType* GlbObjectConstantType;

// Rows: the left operand's NumericConstant; columns: the right one's.
inline constexpr int NumericConstantCount = 7;
extern TRuntimeType* NumericPromotionTable[NumericConstantCount][NumericConstantCount];

// ---------------------------------------------------------------- registry

// Names to the shared types, sorted, ASCII case ignored, duplicates refused.
// It owns the instances it holds (one instance may sit under several names).
// Resolvers are plain pointers: whoever registers one keeps it alive and
// unregisters it first.
class TRuntimeTypeList : public TStringListCmpText, public virtual IscrRegisteredItemList
{
public:
    TRuntimeTypeList();
    ~TRuntimeTypeList() override;

    void RegisterType(TRuntimeType* iType);
    // A name present in any letter case raises the list's duplicate error,
    // and then no hook is called.
    void RegisterAliasType(std::string_view iAliasName, TRuntimeType* iType);
    // Calls the type's hook, then removes the name when present; never frees.
    void UnRegisterAliasType(std::string_view iAliasName, TRuntimeType* iType);
    void UnRegisterType(TRuntimeType* iType);

    // The name, then (unless iSimpleType) the resolvers in registration order.
    bool Find(std::string_view iText, bool iSimpleType, TRuntimeTypeInfo& aResult);
    using TStringList::Find;
    TRuntimeTypeInfo FindSimpleType(std::string_view iText);
    // Always the variant type, whatever V holds.
    TRuntimeTypeInfo TypeOfVariant(const Variant& V);

    void RegisterTypeResolver(IRunTypeResolver* intf);
    void UnregisterTypeResolver(IRunTypeResolver* intf);
    TIntfPtr<IRunTypeResolver> getResolver(int index) const;
    int ResolverCount() const { return static_cast<int>(fResolvers.size()); }

    TRuntimeType* getItem(int index) const;

    // Frees each held instance once, whatever its number of names, and empties the list.
    void Clear() override;

    using TStringListCmpText::GetCount;
    int GetCount() override { return Count(); }
    TIntfPtr<IscrRegisteredItem> GetRegisteredItem(int Index) override;

private:
    std::vector<IRunTypeResolver*> fResolvers;
};

extern TRuntimeTypeList* GlbRuntimeTypeList;

// Makes the registry and the types, registers the names and fills the
// promotion table (needs UnitSysUtils, UnitVariants, UnitUq7Tools).
extern const TUnit UnitVRuntype;
