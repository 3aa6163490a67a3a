#pragma once

// Scripting wrappers of persistent objects: a compile-time wrapper answers
// member questions from a class's published properties and its script
// documentation, a run-time wrapper reads and writes the published
// properties of one instance. Scriptable classes are listed with their
// wrapper classes and factory, and each gets its constructor function.

#include "scrinterfaces.h"
#include "scritems.h"

#include "syssync.h"

#include "classes.h"
#include "object.h"
#include "typinfo.h"
#include "units.h"
#include "variants.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TintfCPersistent;
class TintfEPersistent;

// The class reference of TintfCPersistent and its descendants: a
// TintfCompileClass (made from a class name) that can also be made for a
// class and an instance.
struct TIntfCPersistentClassInfo : TintfCompileClassInfo
{
    TintfCPersistent* (*CreateFor)(TClass iClass, TObject* iInstance) = nullptr;
};
using TIntfCPersistentClass = const TIntfCPersistentClassInfo*;

// The class reference of TintfEPersistent and its descendants.
struct TintfEPersistentClassInfo
{
    const char* ClassName = "";
    TintfEPersistent* (*Create)(TPersistent* aPersistent) = nullptr;
};
using TintfEPersistentClass = const TintfEPersistentClassInfo*;

// The create functions of the class references, for T and its descendants.
template <class T>
TintfCPersistent* CreateCPersistentFor(TClass iClass, TObject* iInstance)
{
    return new T(iClass, iInstance);
}
template <class T>
TintfEPersistent* CreateEPersistent(TPersistent* aPersistent)
{
    return NewScrObject<T>(aPersistent);
}

// Makes a variant holding a new wrapped instance.
using TPersistentFactory = Variant (*)();

class TintfCPersistent : public TintfCompile
{
public:
    static const TIntfCPersistentClassInfo IntfClass;

    // The text up to the first "." names a class of the class registry;
    // raises "Persistent class %s not registered" when none has that name.
    explicit TintfCPersistent(const Variant& V);
    TintfCPersistent(TClass iClass, TObject* iInstance);
    ~TintfCPersistent() override;

    TClass PersistentClass() const { return fPersistentClass; }
    TObject* Instance() const { return fInstance; }

    // The members documented under the class's name.
    void scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack) override;
    // A published property that is not an event.
    bool scrHasProperty(TObject* Data, std::string_view iPropName) override;
    // "2" for FREE, "0" for ASSIGN (compared exactly), else empty.
    std::string scrHasMethod(TObject* Data, std::string_view iMethodName) override;
    // The compile-time view of a class property's declared class.
    TIntfPtr<IscrCompile> scrHasInterface(TObject* Data, std::string_view iPropName, bool asMethod) override;

private:
    TClass fPersistentClass = nullptr;
    TObject* fInstance = nullptr;
};

// Reads and writes the published properties of one persistent object.
// Counted; made through NewScrObject (or its class reference's Create).
class TintfEPersistent : public TscrInterfacedObject, public virtual IscrExecute, public virtual IscrEnumExecute
{
public:
    static const TintfEPersistentClassInfo IntfClass;

    TPersistent* Persistent() const { return fPersistent; }
    IscrExecute* IntfExecute() { return this; }
    int AddRef() { return _AddRef(); }
    int Release() { return _Release(); }

    // The wrapped object's own enumeration; 0 when it has none.
    std::intptr_t scrEnumExecute(const TscrEnumExecuteCallBack& iCallBack) override;
    // Unknown names are ignored.
    void scrSetProperty(TObject* Sender, std::string_view iPropName, const Variant& Value) override;
    // Unknown names give Null.
    Variant scrGetProperty(TObject* Sender, std::string_view iPropName) override;
    // ASSIGN copies a persistent object into the wrapped one; every other
    // name (FREE too) does nothing and gives Null.
    Variant scrExecMethod(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override;

protected:
    explicit TintfEPersistent(TPersistent* aPersistent);
    // Frees the wrapped object when the pair was registered, unless a
    // component owner owns it.
    ~TintfEPersistent() override;

private:
    TPersistent* fPersistent;
};

struct TRegisteredInstance
{
    TintfEPersistent* Wrapper;
    TObject* Instance;  // owned by the pair
};

// Wrappers with the objects they own.
class TRegisteredInstanceList : public TObject
{
public:
    TRegisteredInstanceList();
    ~TRegisteredInstanceList() override;
    TRegisteredInstanceList(const TRegisteredInstanceList&) = delete;
    TRegisteredInstanceList& operator=(const TRegisteredInstanceList&) = delete;

    void Lock();
    void UnLock();
    int Add(TintfEPersistent* wrp, TObject* inst);
    // Without locking: the caller holds the lock.
    int FindByInstance(const TObject* inst) const;
    int FindByWrapper(const TintfEPersistent* wrp) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    // Takes the pair at Index out (under the caller's lock).
    TRegisteredInstance Extract(int Index);

private:
    TOSCriticalSection FLock;
    std::vector<TRegisteredInstance> FItems;
};

class TScriptableClass : public TObject
{
public:
    const std::string& Alias() const { return fAlias; }

    std::string fAlias;
    TClass aClass = nullptr;
    TIntfCPersistentClass CWrapper = nullptr;
    TintfEPersistentClass EWrapper = nullptr;
    TPersistentFactory Factory = nullptr;
};

class TScriptableClassList : public TObject
{
public:
    TScriptableClassList() = default;
    ~TScriptableClassList() override;
    TScriptableClassList(const TScriptableClassList&) = delete;
    TScriptableClassList& operator=(const TScriptableClassList&) = delete;

    // Registers the class with the class registry, the script manager and
    // the function list (its ".Create", and its alias's), then lists it.
    TScriptableClass* Add(TClass aClass, std::span<const int> codes, int High, TIntfCPersistentClass CWrapper,
                          TintfEPersistentClass EWrapper, TPersistentFactory Factory, std::string_view Alias);
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TScriptableClass* getItem(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }

    // The entry of the class or of its nearest registered ancestor.
    TScriptableClass* Find(TClass iClass) const;
    // By class name or alias, ASCII case ignored.
    TScriptableClass* Find(std::string_view iClassName) const;
    TIntfCPersistentClass FindCWrapper(std::string_view iClassName) const;
    TIntfCPersistentClass FindCWrapper(TClass iClass) const;
    TintfEPersistentClass FindEWrapper(TClass iClass) const;
    TIntfPtr<IscrCompile> FindTypeInterface(std::string_view iClassName) const;

private:
    std::vector<std::unique_ptr<TScriptableClass>> FItems;
};

extern TScriptableClassList* GlbScriptableClasses;
extern TRegisteredInstanceList* GlbRegisteredInstances;

TScriptableClass* RegisterScriptableClass(TClass aClass, std::span<const int> codes, int High,
                                          TIntfCPersistentClass CWrapper = nullptr,
                                          TintfEPersistentClass EWrapper = nullptr,
                                          TPersistentFactory Factory = nullptr, std::string_view Alias = {});
// The class check of method signatures; false while the list does not exist.
bool IsScriptableClass(std::string_view iClassName);
// An object variant holding a new, unregistered wrapper of obj; Null when
// obj is no persistent object or has no wrapper class.
Variant WrapPersistent(TObject* obj);
TIntfPtr<IscrCompile> CompileInterfaceOf(TClass aClass, TObject* anInstance);
// The object of an object or reference variant, the wrapped object for a
// wrapper; nullptr for anything else.
TObject* ObjectOfVariant(const Variant& V);
// A new wrapper around a new plain persistent object, registered as a pair
// so that the wrapper's last release frees the object.
Variant DefaultPersistentFactory();

// Installs IsScriptableClass, makes the lists and registers TPersistent
// (needs UnitClasses and the script manager's units).
extern const TUnit UnitScrWrappers;
