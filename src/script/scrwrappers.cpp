/*
 * Lets scripts compile against and run on TPersistent objects through their published property
 * information. Registering a class stores its two wrapper classes and factory in
 * GlbScriptableClasses and announces the class name and its ".Create" function to the script
 * manager. While compiling, TintfCPersistent answers which members a class has; at run time,
 * TintfEPersistent reads, writes and assigns the object it wraps, not the object passed as an
 * argument. GlbRegisteredInstances pairs wrappers with the objects that must go with them, and a
 * wrapper's destructor consults it. Both lists exist only between the unit's start and its end.
 */
#include "scrwrappers.h"

#include "scrdocumentation.h"
#include "scrmanager.h"
#include "umethods.h"

#include "uq7tools.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

// Null before InitializeScrWrappers and after FinalizeScrWrappers. The lookups below then find
// nothing, but RegisterScriptableClass needs the list to exist.
TScriptableClassList* GlbScriptableClasses = nullptr;
TRegisteredInstanceList* GlbRegisteredInstances = nullptr;

// Constant initialisation makes this record usable from static initialisers elsewhere, whatever
// their order. Its address is the default CWrapper in TScriptableClassList::Add.
constinit const TIntfCPersistentClassInfo TintfCPersistent::IntfClass = [] {
    TIntfCPersistentClassInfo C;
    C.ClassName = "TintfCPersistent";
    C.Create = &CreateIntfCompile<TintfCPersistent>;
    C.CreateFor = &CreateCPersistentFor<TintfCPersistent>;
    return C;
}();

constinit const TintfEPersistentClassInfo TintfEPersistent::IntfClass = {"TintfEPersistent",
                                                                         &CreateEPersistent<TintfEPersistent>};

namespace {

// Boolean has the kind tkEnumeration like other enumerations, so only the type name tells it
// apart.
bool IsBooleanType(const TTypeInfo* Type)
{
    return Type && SameText(Type->Name, "Boolean");
}

Variant ObjectVariant(TObject* Obj)
{
    Variant V;
    V.SetCustom(varObject, Obj);
    return V;
}

} // namespace

// ---------------------------------------------------------------- TintfCPersistent

TintfCPersistent::TintfCPersistent(const Variant& V) : TintfCompile(V)
{
    // The text may be a class name or a qualified call: "TPersistent.Create" gives "TPersistent".
    // Without a dot, find returns npos and substr keeps the whole text.
    const std::string Text = VarToStr(V);
    const std::string Name = Text.substr(0, Text.find('.'));
    fPersistentClass = GetClass(Name);
    if (!fPersistentClass)
        throw Exception(Format("Persistent class %s not registered", {Name}));
}

TintfCPersistent::TintfCPersistent(TClass iClass, TObject* iInstance)
    : fPersistentClass(iClass), fInstance(iInstance)
{
}

TintfCPersistent::~TintfCPersistent() = default;

void TintfCPersistent::scrEnumMembers(TObject* obj, const TscrEnumMembersCallBack& iCallBack)
{
    if (glbScriptDocumentationList && fPersistentClass)
        glbScriptDocumentationList->enumMembers(fPersistentClass->ClassName, obj, iCallBack);
}

bool TintfCPersistent::scrHasProperty(TObject*, std::string_view iPropName)
{
    // Method-typed properties, that is events, are not offered as properties. A property without
    // type information still counts as present.
    const TPropInfo* Prop = fPersistentClass ? GetPropInfo(fPersistentClass, iPropName) : nullptr;
    return Prop && !(Prop->PropType && Prop->PropType->Kind == tkMethod);
}

std::string TintfCPersistent::scrHasMethod(TObject*, std::string_view iMethodName)
{
    // The comparison is exact, so the caller must pass the name in upper case; scrExecMethod
    // expects the same.
    if (iMethodName == "FREE")
        return "2";
    if (iMethodName == "ASSIGN")
        return "0";
    return {};
}

TIntfPtr<IscrCompile> TintfCPersistent::scrHasInterface(TObject*, std::string_view iPropName, bool)
{
    const TPropInfo* Prop = fPersistentClass ? GetPropInfo(fPersistentClass, iPropName) : nullptr;
    if (!Prop || !Prop->PropType || Prop->PropType->Kind != tkClass)
        return nullptr;
    // The live object is fetched only when there is an instance and the property has an object
    // getter. Otherwise the interface is made from the declared class alone.
    TObject* Current = fInstance && Prop->GetObj ? GetObjectProp(fInstance, *Prop) : nullptr;
    return CompileInterfaceOf(Prop->PropType->ClassType, Current);
}

// ---------------------------------------------------------------- TintfEPersistent

TintfEPersistent::TintfEPersistent(TPersistent* aPersistent) : fPersistent(aPersistent) {}

TintfEPersistent::~TintfEPersistent()
{
    // A wrapper may outlive the instance list (a constant of the manager's
    // lists may hold one): then there is nothing to look up.
    if (!GlbRegisteredInstances)
        return;
    TObject* Owned = nullptr;
    // The lock spans search and extraction, because another thread's Extract could shift the index
    // in between. It is released before the object is deleted, so that the object's destructor
    // does not run under it.
    GlbRegisteredInstances->Lock();
    int Index = GlbRegisteredInstances->FindByWrapper(this);
    if (Index >= 0)
        Owned = GlbRegisteredInstances->Extract(Index).Instance;
    GlbRegisteredInstances->UnLock();
    // A component with an owner is freed by that owner, and deleting it here would free it twice.
    // A wrapper that was never listed, such as one from WrapPersistent, leaves Owned null, and the
    // delete does nothing.
    auto* Component = dynamic_cast<TComponent*>(Owned);
    if (Component && Component->Owner())
        return;
    delete Owned;
}

std::intptr_t TintfEPersistent::scrEnumExecute(const TscrEnumExecuteCallBack& iCallBack)
{
    if (auto* Enum = Supports<IscrEnumExecute>(static_cast<TObject*>(fPersistent)))
        return Enum->scrEnumExecute(iCallBack);
    return 0;
}

void TintfEPersistent::scrSetProperty(TObject*, std::string_view iPropName, const Variant& Value)
{
    // An unknown property is ignored without an exception, as are the kinds that the switch does
    // not handle.
    const TPropInfo* Prop = fPersistent ? GetPropInfo(fPersistent, iPropName) : nullptr;
    if (!Prop || !Prop->PropType)
        return;
    const TTypeInfo& Type = *Prop->PropType;
    switch (Type.Kind) {
    case tkInteger:
        SetOrdProp(fPersistent, *Prop, Value.AsInt64());
        break;
    case tkEnumeration:
        // A Boolean takes the variant's truth value, stored as 1 or 0. Other enumerations go by
        // ordinal, so the value with ordinal 2 is written as 2 and read back as 2.
        if (IsBooleanType(&Type))
            SetOrdProp(fPersistent, *Prop, Value.AsBoolean() ? 1 : 0);
        else
            SetOrdProp(fPersistent, *Prop, Value.AsInt64());
        break;
    case tkFloat:
        // Currency is written as its integer Value through SetOrdProp, without passing through a
        // double. Other float types are left unchanged.
        if (Type.FloatType == ftDouble || Type.FloatType == ftExtended)
            SetFloatProp(fPersistent, *Prop, Value.AsDouble());
        else if (Type.FloatType == ftCurr)
            SetOrdProp(fPersistent, *Prop, Value.AsCurrency().Value);
        break;
    case tkString:
    case tkLString:
    case tkUString:
        SetStrProp(fPersistent, *Prop, VariantToString(Value, false));
        break;
    case tkClass: {
        // ObjectOfVariant unwraps a script wrapper, so the property receives the real object. A
        // value that holds no object gives null, which is stored without the class check.
        TObject* Obj = ObjectOfVariant(Value);
        if (Obj && !(Type.ClassType && Obj->InheritsFrom(Type.ClassType)))
            throw Exception("setProperty Invalid class ");
        SetObjectProp(fPersistent, *Prop, Obj);
        break;
    }
    case tkVariant:
        SetVariantProp(fPersistent, *Prop, Value);
        break;
    default:
        break;
    }
}

// Null means that the property or its type is not known; an unassigned variant means that it
// exists but its kind is not handled.
Variant TintfEPersistent::scrGetProperty(TObject*, std::string_view iPropName)
{
    const TPropInfo* Prop = fPersistent ? GetPropInfo(fPersistent, iPropName) : nullptr;
    if (!Prop || !Prop->PropType)
        return Variant::Null();
    const TTypeInfo& Type = *Prop->PropType;
    switch (Type.Kind) {
    case tkInteger:
        return Variant(static_cast<long long>(GetOrdProp(fPersistent, *Prop)));
    case tkEnumeration: {
        std::int64_t Ord = GetOrdProp(fPersistent, *Prop);
        if (IsBooleanType(&Type))
            return Variant(Ord != 0);
        return Variant(static_cast<long long>(Ord));
    }
    case tkFloat:
        // A double comes back as a date variant, while extended and currency come back as plain
        // numbers.
        if (Type.FloatType == ftDouble)
            return Variant::FromDate(GetFloatProp(fPersistent, *Prop));
        if (Type.FloatType == ftExtended || Type.FloatType == ftCurr)
            return Variant(GetFloatProp(fPersistent, *Prop));
        return Variant();
    case tkString:
    case tkLString:
    case tkUString:
        return Variant(GetStrProp(fPersistent, *Prop));
    case tkClass:
        // The script gets a new wrapper, or Null when the object is null, not a TPersistent or of
        // a class without a registered ancestor.
        return WrapPersistent(GetObjectProp(fPersistent, *Prop));
    case tkVariant:
        return GetVariantProp(fPersistent, *Prop);
    default:
        return Variant();
    }
}

Variant TintfEPersistent::scrExecMethod(TObject*, std::string_view iMethodName, std::span<const Variant> Args)
{
    if (iMethodName != "ASSIGN")
        return Variant::Null();
    // Without an argument there is nothing to copy: the same refusal.
    auto* Source = dynamic_cast<TPersistent*>(Args.empty() ? nullptr : ObjectOfVariant(Args[0]));
    if (!Source)
        throw Exception("(TPersistent.Assign) Paramètre invalide, attendu TPersistent");
    fPersistent->Assign(Source);
    return Variant();
}

// ---------------------------------------------------------------- TRegisteredInstanceList

TRegisteredInstanceList::TRegisteredInstanceList()
{
    InitCriticalSection(FLock);
}

TRegisteredInstanceList::~TRegisteredInstanceList()
{
    // The lock must be free again before DoneCriticalSection destroys it.
    Lock();
    FItems.clear();
    UnLock();
    DoneCriticalSection(FLock);
}

void TRegisteredInstanceList::Lock()
{
    LockCriticalSection(FLock);
}

void TRegisteredInstanceList::UnLock()
{
    UnlockCriticalSection(FLock);
}

int TRegisteredInstanceList::Add(TintfEPersistent* wrp, TObject* inst)
{
    Lock();
    FItems.push_back({wrp, inst});
    // Taken under the lock, so it is the new pair's index; a later Extract of an earlier pair
    // makes it outdated.
    int Index = Count() - 1;
    UnLock();
    return Index;
}

int TRegisteredInstanceList::FindByInstance(const TObject* inst) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].Instance == inst)
            return i;
    return -1;
}

// Takes no lock itself: the caller holds it for as long as the index is used, as ~TintfEPersistent
// does.
int TRegisteredInstanceList::FindByWrapper(const TintfEPersistent* wrp) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].Wrapper == wrp)
            return i;
    return -1;
}

TRegisteredInstance TRegisteredInstanceList::Extract(int Index)
{
    // at() raises for a bad index before anything is erased; -1 becomes a huge unsigned value and
    // is refused too. Later pairs move down by one, so the pair at 3 is at 2 after Extract(1).
    TRegisteredInstance Pair = FItems.at(static_cast<std::size_t>(Index));
    FItems.erase(FItems.begin() + Index);
    return Pair;
}

// ---------------------------------------------------------------- TScriptableClassList

TScriptableClassList::~TScriptableClassList()
{
    Clear();
}

void TScriptableClassList::Clear()
{
    FItems.clear();
}

TScriptableClass* TScriptableClassList::Add(TClass aClass, std::span<const int> codes, int High,
                                            TIntfCPersistentClass CWrapper, TintfEPersistentClass EWrapper,
                                            TPersistentFactory Factory, std::string_view Alias)
{
    // The defaults are filled in before the entry is stored, so the entries made here have both
    // wrappers and a factory.
    if (!CWrapper)
        CWrapper = &TintfCPersistent::IntfClass;
    if (!EWrapper)
        EWrapper = &TintfEPersistent::IntfClass;
    if (!Factory)
        Factory = &DefaultPersistentFactory;
    if (!GetClass(aClass->ClassName))
        ::RegisterClass(aClass);
    auto Entry = std::make_unique<TScriptableClass>();
    Entry->aClass = aClass;
    Entry->CWrapper = CWrapper;
    Entry->EWrapper = EWrapper;
    Entry->Factory = Factory;
    GlbCurrentDocEntry = sdeControls;
    // The engine calls the factory through the function's routine.
    const auto Routine = reinterpret_cast<TScriptProcAddr>(Factory);
    const std::string ClassName = aClass->ClassName;
    // The manager must learn the class under the same names as the constructor functions. For
    // TPersistent that is "TPersistent" and "TPersistent.Create"; an alias adds a second pair that
    // leads to the same class and routine.
    GlbScriptManager->RegisterPersistentClass(ClassName, ClassName, CWrapper);
    RegisterScriptFunction(ClassName + ".Create", Routine, codes, High, CWrapper, "");
    if (!Alias.empty()) {
        Entry->fAlias = Alias;
        GlbScriptManager->RegisterPersistentClass(Alias, ClassName, CWrapper);
        RegisterScriptFunction(std::string(Alias) + ".Create", Routine, codes, High, CWrapper, "");
    }
    FItems.push_back(std::move(Entry));
    // The pointer stays valid when the vector grows, because the entries are held by unique_ptr.
    // The list keeps ownership until Clear.
    return FItems.back().get();
}

TScriptableClass* TScriptableClassList::Find(TClass iClass) const
{
    // Parents form the outer loop, so the nearest registered ancestor wins whatever the order of
    // registration. With only TPersistent registered, a class derived from it gets that entry; a
    // null class gets none.
    for (TClass C = iClass; C; C = C->Parent)
        for (const auto& Entry : FItems)
            if (Entry->aClass == C)
                return Entry.get();
    return nullptr;
}

// Unlike the search by class, this one does not climb to ancestors: the name must equal a class
// name or alias, case ignored, and the first registered match wins.
TScriptableClass* TScriptableClassList::Find(std::string_view iClassName) const
{
    for (const auto& Entry : FItems)
        if (SameText(Entry->aClass->ClassName, iClassName) || (!Entry->fAlias.empty() && SameText(Entry->fAlias, iClassName)))
            return Entry.get();
    return nullptr;
}

TIntfCPersistentClass TScriptableClassList::FindCWrapper(std::string_view iClassName) const
{
    TScriptableClass* Entry = Find(iClassName);
    return Entry ? Entry->CWrapper : nullptr;
}

TIntfCPersistentClass TScriptableClassList::FindCWrapper(TClass iClass) const
{
    TScriptableClass* Entry = Find(iClass);
    return Entry ? Entry->CWrapper : nullptr;
}

TintfEPersistentClass TScriptableClassList::FindEWrapper(TClass iClass) const
{
    TScriptableClass* Entry = Find(iClass);
    return Entry ? Entry->EWrapper : nullptr;
}

TIntfPtr<IscrCompile> TScriptableClassList::FindTypeInterface(std::string_view iClassName) const
{
    TScriptableClass* Entry = Find(iClassName);
    if (!Entry || !Entry->CWrapper)
        return nullptr;
    return TIntfPtr<IscrCompile>(Entry->CWrapper->CreateFor(Entry->aClass, nullptr));
}

// ---------------------------------------------------------------- helpers

TScriptableClass* RegisterScriptableClass(TClass aClass, std::span<const int> codes, int High,
                                          TIntfCPersistentClass CWrapper, TintfEPersistentClass EWrapper,
                                          TPersistentFactory Factory, std::string_view Alias)
{
    return GlbScriptableClasses->Add(aClass, codes, High, CWrapper, EWrapper, Factory, Alias);
}

bool IsScriptableClass(std::string_view iClassName)
{
    // ClassParamCheck points here before the list is created and until after it is deleted, so a
    // missing list has to answer false.
    return GlbScriptableClasses && GlbScriptableClasses->Find(iClassName) != nullptr;
}

// Each call makes a new wrapper and does not list it in GlbRegisteredInstances, so destroying the
// wrapper leaves the object alive. Objects made by DefaultPersistentFactory are listed and go with
// their wrapper.
Variant WrapPersistent(TObject* obj)
{
    auto* Persistent = dynamic_cast<TPersistent*>(obj);
    if (!Persistent || !GlbScriptableClasses)
        return Variant::Null();
    TintfEPersistentClass EWrapper = GlbScriptableClasses->FindEWrapper(Persistent->ClassType());
    if (!EWrapper)
        return Variant::Null();
    return ObjectVariant(EWrapper->Create(Persistent));
}

TIntfPtr<IscrCompile> CompileInterfaceOf(TClass aClass, TObject* anInstance)
{
    TIntfCPersistentClass CWrapper = GlbScriptableClasses ? GlbScriptableClasses->FindCWrapper(aClass) : nullptr;
    if (!CWrapper)
        return nullptr;
    // The wrapper class may come from an ancestor, but it is given aClass itself, so that
    // properties added by the derived class are found.
    return TIntfPtr<IscrCompile>(CWrapper->CreateFor(aClass, anInstance));
}

TObject* ObjectOfVariant(const Variant& V)
{
    if (!VarIsObject(V) && !VarIsRef(V))
        return nullptr;
    // The pointer is taken to be a TObject, the form in which ObjectVariant stores it. The result
    // still belongs to its holder.
    auto* Obj = static_cast<TObject*>(V.VPointer());
    if (auto* Wrapper = dynamic_cast<TintfEPersistent*>(Obj))
        return Wrapper->Persistent();
    return Obj;
}

Variant DefaultPersistentFactory()
{
    auto Object = std::make_unique<TPersistent>();
    TintfEPersistent* Wrapper = TintfEPersistent::IntfClass.Create(Object.get());
    // Listing the pair is what lets the wrapper's destructor find and delete the object. Until
    // then the unique_ptr holds it, which covers a failure in Create.
    GlbRegisteredInstances->Add(Wrapper, Object.release());
    return ObjectVariant(Wrapper);
}

// ---------------------------------------------------------------- unit

namespace {

void FinalizeScrWrappers()
{
    // exchange clears the global before the delete, so code run by the destructors sees null
    // instead of a list being destroyed. Null pointers are accepted, which lets a start that
    // failed halfway end here too.
    delete std::exchange(GlbScriptableClasses, nullptr);
    delete std::exchange(GlbRegisteredInstances, nullptr);
    ClassParamCheck = &DefaultClassParamCheck;
}

void InitializeScrWrappers()
{
    try {
        ClassParamCheck = &IsScriptableClass;
        GlbRegisteredInstances = new TRegisteredInstanceList;
        GlbScriptableClasses = new TScriptableClassList;
        const int Codes[] = {2};
        // Comes last because Add goes through GlbScriptableClasses. As the root entry, TPersistent
        // gives classes derived from it a default wrapper.
        RegisterScriptableClass(&TPersistent::ClassInfo, Codes, 0);
    }
    catch (...) {
        FinalizeScrWrappers();
        throw;
    }
}

} // namespace

// Its start registers TPersistent with the class registry and the script
// manager.
constinit const TUnit UnitScrWrappers = {"scrwrappers", &InitializeScrWrappers, &FinalizeScrWrappers,
                                         {&UnitClasses, &UnitScrManager}};
