#pragma once

// The interfaces through which the script host reaches what it scripts:
// compile-time member questions, run-time access (IscrExecute, declared in
// base's scrintf.h), documentation, registered items and lists of them, and
// the type resolvers other subsystems plug in. Also the two small bases
// that count references for them.
//
// Each interface derives virtually from IInterface, so an object that
// implements several (IscrExecute and IscrExecuteCS, say) holds one
// IInterface and one IscrExecute. The query is Supports<I>. Each keeps its
// identifier beside it, as peers know it.

#include "scrintf.h"

#include "interfaces.h"
#include "methods.h"
#include "object.h"
#include "variants.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

class TStrings;
class TRegisteredItem;
struct TRuntimeTypeInfo;

// The kind of a registered item.
enum TRegisteredItemType {
    ritObject, ritVariable, ritConstant, ritProcedure, ritFunction, ritProperty, ritMethod, ritClass, ritType
};

// How a documented property may be accessed.
enum TMethodParamStyle { mpsReadWrite, mpsReadOnly, mpsReadOnlyArray, mpsReadWriteArray };

// The obj argument of every enumeration is the caller's, handed through.
using TscrEnumMembersCallBack = TMethod<void(TObject* obj, TRegisteredItem* item)>;
using TscrEnumMethodsCallBack = TMethod<void(TObject* obj, std::string_view iSignature)>;
using TscrEnumPropertiesCallBack =
    TMethod<void(TObject* obj, std::string_view iSignature, TMethodParamStyle iParamStyle)>;

inline constexpr TGUID IID_IUnknownDecRefCount = {0x04D92E0B, 0xD42E, 0x4022, {0x8A, 0x2B, 0x49, 0x5E, 0x6C, 0xAF, 0x84, 0x9B}};
inline constexpr TGUID IID_IscrCompile = {0x82330133, 0x65D1, 0xFFFF, {0x9F, 0xBB, 0x00, 0x20, 0xAF, 0x3D, 0x82, 0xDA}};
inline constexpr TGUID IID_IscrExecuteCS = {0x0C95DB4B, 0x6D0F, 0x41A6, {0x93, 0x8C, 0xE7, 0x15, 0xD1, 0xF6, 0xBF, 0xF7}};
inline constexpr TGUID IID_IscrEnumExecute = {0xF24FF07B, 0xBBF4, 0x4D13, {0x83, 0x69, 0xA7, 0xFC, 0xC9, 0x1B, 0x2D, 0x50}};
inline constexpr TGUID IID_IscrEnumDocumentation = {0xDB609DE0, 0x2335, 0x11D7, {0xAB, 0x1C, 0x00, 0xB0, 0xD0, 0x9A, 0xDB, 0xE6}};
inline constexpr TGUID IID_IscrRegisteredItem = {0xC33E7980, 0x2ACE, 0x11D7, {0xAB, 0x0C, 0x52, 0x54, 0x00, 0xDE, 0x41, 0xB9}};
inline constexpr TGUID IID_IscrRegisteredItemList = {0x033C8847, 0xF82B, 0x4D9A, {0x85, 0xEC, 0x29, 0x24, 0x9F, 0x4B, 0xF3, 0xA6}};
inline constexpr TGUID IID_IRunTypeResolver = {0xBF424FA0, 0xFAEB, 0x4054, {0xA7, 0x97, 0x98, 0xD4, 0xEE, 0x66, 0x55, 0x38}};
inline constexpr TGUID IID_IscrTypeResolver = {0xD3BF039E, 0x02DB, 0x44E7, {0x8E, 0x28, 0x7B, 0xCC, 0xE6, 0xEB, 0x31, 0xBB}};

class IUnknownDecRefCount : public virtual IInterface
{
public:
    // Drops one reference and answers the new count; never frees, even at 0.
    virtual int DecRefCount() = 0;
};

// Compile-time questions about the members of one type. Data is the
// caller's object, handed through; member names arrive in ASCII upper case.
class IscrCompile : public virtual IInterface
{
public:
    virtual void scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack) = 0;
    virtual bool scrHasProperty(TObject* Data, std::string_view iPropName) = 0;
    // The parameter codes of the method ("2" for one without parameters);
    // empty when there is no such method.
    virtual std::string scrHasMethod(TObject* Data, std::string_view iMethodName) = 0;
    // The compile-time view of the member's object type; none when it has none.
    virtual TIntfPtr<IscrCompile> scrHasInterface(TObject* Data, std::string_view iPropName, bool asMethod) = 0;
};

// The same three operations again; implementers forward them to the plain ones.
class IscrExecuteCS : public virtual IscrExecute
{
public:
    virtual void scrSetPropertyCS(TObject* Sender, std::string_view iPropName, const Variant& Value) = 0;
    virtual Variant scrGetPropertyCS(TObject* Sender, std::string_view iPropName) = 0;
    virtual Variant scrExecMethodCS(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) = 0;
};

// The enumeration's callback is the wrapped object's business; only its
// caller and that object agree on its signature.
using TscrEnumExecuteCallBack = TMethodBase;

class IscrEnumExecute : public virtual IInterface
{
public:
    // 0 when nothing was enumerated.
    virtual std::intptr_t scrEnumExecute(const TscrEnumExecuteCallBack& iCallBack) = 0;
};

class IscrEnumDocumentation : public virtual IInterface
{
public:
    virtual void enumMethods(TObject* obj, const TscrEnumMethodsCallBack& iCallBack) = 0;
    virtual void enumProperties(TObject* obj, const TscrEnumPropertiesCallBack& iCallBack) = 0;
};

// A registered item as the editor and the documentation see it.
class IscrRegisteredItem : public virtual IInterface
{
public:
    virtual TIntfPtr<IInterface> GetInstance() = 0;
    virtual void SetInstance(IInterface* Value) = 0;
    virtual TObject* Getdata() = 0;
    virtual void Setdata(TObject* Value) = 0;
    virtual TRegisteredItemType GetDocType() = 0;
    virtual void SetDocType(TRegisteredItemType Value) = 0;
    virtual std::string GetDocName() = 0;
    virtual void SetDocName(std::string_view Value) = 0;
    virtual std::string GetCodeName() = 0;
    virtual void SetCodeName(std::string_view Value) = 0;
    virtual std::string GetDocLabel() = 0;
    virtual void SetDocLabel(std::string_view Value) = 0;
    virtual std::string GetDocHint() = 0;
    virtual void SetDocHint(std::string_view Value) = 0;
    // Empty when the item has no documentation page.
    virtual std::string GetDocPath() = 0;
    virtual std::string GetTypeName() = 0;
    // Appends the item's hint lines.
    virtual void Hints(TStrings& ls) = 0;
};

class IscrRegisteredItemList : public virtual IInterface
{
public:
    virtual int GetCount() = 0;
    virtual TIntfPtr<IscrRegisteredItem> GetRegisteredItem(int Index) = 0;
};

// A hook of the type registry for names it does not hold.
class IRunTypeResolver : public virtual IInterface
{
public:
    // True with aResult filled when the name is known; otherwise false, and
    // the caller clears aResult.
    virtual bool ResolveType(std::string_view iText, TRuntimeTypeInfo& aResult) = 0;
};

// A hook of the script manager.
class IscrTypeResolver : public virtual IRunTypeResolver
{
public:
    virtual TIntfPtr<IscrCompile> FindTypeInterface(std::string_view iTypeName) = 0;
    virtual TIntfPtr<IscrCompile> FindRuntimeTypeInterface(const TRuntimeTypeInfo& iType) = 0;
};

// ---------------------------------------------------------------- TscrInterfacedObject

// Counted by interface references, atomically from any thread. The count is
// 1 while the object is being built, so that a reference taken and dropped
// inside a constructor cannot free it; NewScrObject lowers it once the
// constructors have returned. Constructors of descendants stay protected,
// so NewScrObject is the only way in.
class TscrInterfacedObject : public TObject, public virtual IUnknownDecRefCount
{
public:
    TscrInterfacedObject(const TscrInterfacedObject&) = delete;
    TscrInterfacedObject& operator=(const TscrInterfacedObject&) = delete;

    int DecRefCount() override;
    int _AddRef() override;
    // Frees the object when the count drops to 0.
    int _Release() override;
    int RefCount() const;

    // Frees the object. While references are held it raises "Invalid
    // destruction" instead, and the object stays as it was.
    void Free();

protected:
    TscrInterfacedObject();
    ~TscrInterfacedObject() override;

private:
    template <class T, class... A>
    friend T* NewScrObject(A&&... Args);
    void AfterConstruction();

    std::int32_t FRefCount = 1;
};

// Builds a T (a descendant of TscrInterfacedObject) and lowers its count
// from the construction value, to 0 for an object nobody references yet.
template <class T, class... A>
T* NewScrObject(A&&... Args)
{
    struct TMade final : T
    {
        explicit TMade(A&&... Values) : T(std::forward<A>(Values)...) {}
    };
    T* Obj = new TMade(std::forward<A>(Args)...);
    static_cast<TscrInterfacedObject*>(Obj)->AfterConstruction();
    return Obj;
}

// ---------------------------------------------------------------- TintfCompile

class TintfCompile;

// A class reference of TintfCompile: makes a descendant from the name of
// the class or type it describes (the virtual constructor). Compared by
// address; nullptr is none.
struct TintfCompileClassInfo
{
    const char* ClassName = "";
    TintfCompile* (*Create)(const Variant& Arg) = nullptr;
};
using TintfCompileClass = const TintfCompileClassInfo*;

// Makes T from the argument, for a TintfCompileClassInfo's Create.
template <class T>
TintfCompile* CreateIntfCompile(const Variant& Arg)
{
    return new T(Arg);
}

// The empty compile-time view: no members. Counted from 0; the last release
// frees it.
class TintfCompile : public TInterfacedObject, public virtual IscrCompile
{
public:
    static const TintfCompileClassInfo IntfClass;

    // The argument names the class or type described; ignored here.
    explicit TintfCompile(const Variant& Arg = Variant());
    ~TintfCompile() override;

    void scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack) override;
    bool scrHasProperty(TObject* Data, std::string_view iPropName) override;
    std::string scrHasMethod(TObject* Data, std::string_view iMethodName) override;
    TIntfPtr<IscrCompile> scrHasInterface(TObject* Data, std::string_view iPropName, bool asMethod) override;

    int AddRef() { return _AddRef(); }
    int Release() { return _Release(); }
    IscrCompile* IntfCompile() { return this; }
};
