/*
 * Keeps the process-wide registry through which names used in scripts are resolved to items,
 * run-time types and compile-time interfaces. The manager holds persistent aliases and class names
 * under upper-case keys, plus resolvers that are asked when the persistent aliases give no match.
 * Type lookups start at the shared run-time type list and fall back to the manager's own tables.
 * The unit's start creates the manager and the global item lists, and its end frees them and puts
 * the global settings back to their defaults.
 */
#include "scrmanager.h"

#include "scritems.h"
#include "scrrunner.h"
#include "umethods.h"
#include "vruntype.h"
#include "vconsts.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <utility>

TScriptManager* GlbScriptManager = nullptr;

TObject* DefaultCompilerFactory()
{
    throw Exception("Compiler factory not implemented");
}

TabsRunner* DefaultRunnerFactory()
{
    throw Exception("Runner factory not implemented");
}

// Constant-initialised, so a call made before a real factory is assigned raises an exception
// instead of jumping through a null pointer.
constinit TCompilerFactory GlbCompilerFactory = &DefaultCompilerFactory;
constinit TRunnerFactory GlbRunnerFactory = &DefaultRunnerFactory;

namespace {

} // namespace

// ---------------------------------------------------------------- TIntfCompileClassList

TIntfPtr<IscrCompile> TintfCompileClassItem::GetIntfCompile() const
{
    if (!aIntfClass)
        return nullptr;
    // Compile keeps the new object referenced until the returned pointer has taken its own
    // reference to the interface.
    TIntfPtr<TintfCompile> Compile(aIntfClass->Create(Variant(aTypeName)));
    return TIntfPtr<IscrCompile>(Compile->IntfCompile());
}

// The list owns its items, and it must stay sorted because Find is a binary search.
TIntfCompileClassList::TIntfCompileClassList() : TStringList(/*AOwnsObjects=*/true)
{
    SetSorted(true);
    SetDuplicates(dupIgnore);
}

TIntfCompileClassList::~TIntfCompileClassList() = default;

// The first registration of a name wins: a repeat returns the existing index and allocates no
// item. A later insertion can shift positions, so an index should not be kept across calls.
int TIntfCompileClassList::Add(std::string_view iName, std::string_view iTypeName, TintfCompileClass intfClass)
{
    int Index = 0;
    if (Find(iName, Index))
        return Index;
    auto* Item = new TintfCompileClassItem;
    Item->aTypeName = iTypeName;
    Item->aIntfClass = intfClass;
    return AddObject(iName, Item);
}

TintfCompileClassItem* TIntfCompileClassList::GetItem(int index) const
{
    return static_cast<TintfCompileClassItem*>(Objects(index));
}

// ---------------------------------------------------------------- TScriptManager

TScriptManager::TScriptManager() = default;

TScriptManager::~TScriptManager() = default;

// The order of the lists decides which item wins when a name occurs in several: object, function,
// constant, then variable. A list that does not exist yet is skipped.
TRegisteredItem* TScriptManager::FindRegisteredItem(std::string_view iName) const
{
    for (const TRegisteredItemList* List : {static_cast<const TRegisteredItemList*>(GlbObjectList),
                                            static_cast<const TRegisteredItemList*>(GlbFunctionList),
                                            static_cast<const TRegisteredItemList*>(GlbConstantList),
                                            static_cast<const TRegisteredItemList*>(GlbVariableList)})
        if (List)
            if (TRegisteredItem* Item = List->FindItem(iName))
                return Item;
    return nullptr;
}

int TScriptManager::PersistentIndex(std::string_view iName) const
{
    if (!fPersistentList)
        return -1;
    int Index = 0;
    return fPersistentList->Find(UpperCase(iName), Index) ? Index : -1;
}

// The first match decides, so a name registered both as a persistent alias and as a class gets the
// persistent type. A name found nowhere yields the unknown type rather than an error.
void TScriptManager::FindRuntimeType(std::string_view iTypeName, TRuntimeTypeInfo& aResult) const
{
    if (GlbRuntimeTypeList->Find(iTypeName, /*iSimpleType=*/false, aResult))
        return;
    if (PersistentIndex(iTypeName) >= 0)
        aResult.SetSimpleType(GlbPersistentType);
    else if (IsRegisteredClass(iTypeName))
        aResult.SetSimpleType(GlbClassType);
    else
        aResult.SetSimpleType(GlbUnknownType);
}

TRuntimeTypeInfo TScriptManager::FindRuntimeType(std::string_view iTypeName) const
{
    TRuntimeTypeInfo Result;
    FindRuntimeType(iTypeName, Result);
    return Result;
}

TIntfPtr<IscrCompile> TScriptManager::FindTypeInterface(std::string_view iTypeName) const
{
    int Index = PersistentIndex(iTypeName);
    // A persistent alias ends the search even when its item has no class and yields null; the
    // resolvers are then not asked.
    if (Index >= 0)
        return fPersistentList->GetItem(Index)->GetIntfCompile();
    // Iterating over a copy keeps the loop valid if a resolver registers or unregisters one during
    // its call.
    const std::vector<IscrTypeResolver*> Resolvers = fResolvers;
    for (IscrTypeResolver* Resolver : Resolvers)
        if (TIntfPtr<IscrCompile> Compile = Resolver->FindTypeInterface(iTypeName))
            return Compile;
    return nullptr;
}

TIntfPtr<IscrCompile> TScriptManager::FindRuntimeTypeInterface(const TRuntimeTypeInfo& iType) const
{
    const std::vector<IscrTypeResolver*> Resolvers = fResolvers;
    for (IscrTypeResolver* Resolver : Resolvers)
        if (TIntfPtr<IscrCompile> Compile = Resolver->FindRuntimeTypeInterface(iType))
            return Compile;
    return nullptr;
}

// A name already known as a persistent alias is not added to the class list.
void TScriptManager::RegisterClass(std::string_view iClassName)
{
    const std::string Name = UpperCase(iClassName);
    if (PersistentIndex(Name) >= 0)
        return;
    if (!fClassList) {
        fClassList = std::make_unique<TStringList>();
        fClassList->SetSorted(true);
        fClassList->SetDuplicates(dupIgnore);
    }
    fClassList->Add(Name);
}

bool TScriptManager::IsRegisteredClass(std::string_view iClassName) const
{
    return fClassList && fClassList->IndexOf(UpperCase(iClassName)) >= 0;
}

void TScriptManager::RegisterPersistentClass(std::string_view iAliasName, std::string_view iClassName,
                                             TintfCompileClass intfClass)
{
    if (!fPersistentList)
        fPersistentList = std::make_unique<TIntfCompileClassList>();
    // Only the alias is upper-cased, as the lookup key; the class name keeps its letter case
    // because it is later passed to Create.
    fPersistentList->Add(UpperCase(iAliasName), iClassName, intfClass);
}

// Stores a plain pointer here and passes it to the run-time type list too, so a resolver must be
// unregistered before it is destroyed.
void TScriptManager::RegisterTypeResolver(IscrTypeResolver* intf)
{
    fResolvers.push_back(intf);
    GlbRuntimeTypeList->RegisterTypeResolver(intf);
}

void TScriptManager::UnregisterTypeResolver(IscrTypeResolver* intf)
{
    auto It = std::find(fResolvers.begin(), fResolvers.end(), intf);
    if (It != fResolvers.end())
        fResolvers.erase(It);
    GlbRuntimeTypeList->UnregisterTypeResolver(intf);
}

TIntfPtr<IscrTypeResolver> TScriptManager::getResolver(int index) const
{
    if (index < 0 || index >= ResolverCount())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    return TIntfPtr<IscrTypeResolver>(fResolvers[static_cast<std::size_t>(index)]);
}

void TScriptManager::RegisterCodePattern(TCodePattern* iCodePattern)
{
    fCodePatterns.push_back(iCodePattern);
}

void TScriptManager::UnregisterCodePattern(TCodePattern* iCodePattern)
{
    // Removes every occurrence of the pointer, whereas unregistering a resolver erases just the
    // first one from fResolvers.
    std::erase(fCodePatterns, iCodePattern);
}

TCodePattern* TScriptManager::FindCodePattern(std::string_view iName) const
{
    for (TCodePattern* Pattern : fCodePatterns)
        if (SameText(Pattern->Name(), iName))
            return Pattern;
    return nullptr;
}

// ---------------------------------------------------------------- unit

namespace {

// The global is already null while the destructor runs, and a global that was never created is
// simply skipped.
template <class T>
void FreeGlobal(T*& Global)
{
    delete std::exchange(Global, nullptr);
}

// Also runs after a start that failed halfway, so each step must cope with objects that were not
// made. The manager is created first and freed after the lists.
void FinalizeScrManager()
{
    FreeGlobal(GlbInternalVar);
    FreeGlobal(GlbVariableList);
    FreeGlobal(GlbConstantList);
    FreeGlobal(GlbFunctionList);
    FreeGlobal(GlbDefineList);
    FreeGlobal(GlbObjectList);
    FreeGlobal(GlbScriptManager);
    GlbDefineReferenceChecker = nullptr;
    GlbCompilerFactory = &DefaultCompilerFactory;
    GlbRunnerFactory = &DefaultRunnerFactory;
    GlbCurrentDocEntry = sdeIgnore;
}

void InitializeScrManager()
{
    try {
        GlbScriptManager = new TScriptManager;
        GlbCompilerFactory = &DefaultCompilerFactory;
        GlbRunnerFactory = &DefaultRunnerFactory;
        GlbFunctionList = new TFunctionList(384);
        // Set before the registration because a new item takes its category from this global.
        GlbCurrentDocEntry = sdeDate;
        // Registered with ocextfun, then switched to ocAssign through the returned reference; the
        // list's own reference keeps the item alive afterwards.
        GlbFunctionList->AddFunction("Assigned", "function Assigned(x:TObject):Boolean;", nullptr, nullptr, "",
                                     ocextfun)->OpCode = ocAssign;
        GlbCurrentDocEntry = sdeScript;
        GlbVariableList = new TVariableList(24);
        GlbInternalVar = new TInternalVar;
        GlbConstantList = new TConstantList(1024);
        GlbObjectList = new TObjectItemList(4);
        GlbDefineList = new TDefineList(0);
    }
    catch (...) {
        FinalizeScrManager();
        throw;
    }
}

} // namespace

// Its start registers a function: the signature is read by the method
// parser, whose types the run-time types give.
constinit const TUnit UnitScrManager = {"scrmanager", &InitializeScrManager, &FinalizeScrManager,
                                        {&UnitVRuntype, &UnitUMethods}};
