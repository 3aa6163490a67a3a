#pragma once

// The script manager: what the host answers a compiler about names that are
// not the script's own (registered items, run-time types of registered and
// scriptable classes, compile-time interfaces, code patterns), and the two
// factory hooks through which an engine is supplied. Its unit also makes
// the process-wide item lists.

#include "scrinterfaces.h"
#include "vruntype.h"

#include "object.h"
#include "strlists.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TabsRunner;
class TCodePattern;
class TRegisteredItem;

class TintfCompileClassItem : public TObject
{
public:
    std::string aName;
    std::string aTypeName;
    TintfCompileClass aIntfClass = nullptr;

    // A new compile-time object of the class, made from the type name; none without a class.
    TIntfPtr<IscrCompile> GetIntfCompile() const;
};

// Aliases in ASCII upper case with their items, sorted; an existing alias
// keeps its item. Owns the items.
class TIntfCompileClassList : public TStringList
{
public:
    TIntfCompileClassList();
    ~TIntfCompileClassList() override;

    int Add(std::string_view iName, std::string_view iTypeName, TintfCompileClass intfClass);
    using TStringList::Add;
    TintfCompileClassItem* GetItem(int index) const;
};

class TScriptManager : public TObject
{
public:
    TScriptManager();
    ~TScriptManager() override;
    TScriptManager(const TScriptManager&) = delete;
    TScriptManager& operator=(const TScriptManager&) = delete;

    // Objects, functions, constants, then variables; defines are not searched.
    TRegisteredItem* FindRegisteredItem(std::string_view iName) const;
    // Always a type: registered, then scriptable classes, else the unknown type.
    void FindRuntimeType(std::string_view iTypeName, TRuntimeTypeInfo& aResult) const;
    TRuntimeTypeInfo FindRuntimeType(std::string_view iTypeName) const;
    TIntfPtr<IscrCompile> FindTypeInterface(std::string_view iTypeName) const;
    TIntfPtr<IscrCompile> FindRuntimeTypeInterface(const TRuntimeTypeInfo& iType) const;

    // Skipped for a name registered as a persistent class.
    void RegisterClass(std::string_view iClassName);
    void RegisterPersistentClass(std::string_view iAliasName, std::string_view iClassName,
                                 TintfCompileClass intfClass);
    bool IsRegisteredClass(std::string_view iClassName) const;
    int ClassCount() const { return fClassList ? fClassList->Count() : 0; }
    TIntfCompileClassList* PersistentList() const { return fPersistentList.get(); }

    // Not counted: whoever registers a resolver unregisters it before it goes.
    // It is registered with the type registry as well.
    void RegisterTypeResolver(IscrTypeResolver* intf);
    void UnregisterTypeResolver(IscrTypeResolver* intf);
    int ResolverCount() const { return static_cast<int>(fResolvers.size()); }
    TIntfPtr<IscrTypeResolver> getResolver(int index) const;

    void RegisterCodePattern(TCodePattern* iCodePattern);
    void UnregisterCodePattern(TCodePattern* iCodePattern);
    // The first registered whose name matches, ASCII case ignored.
    TCodePattern* FindCodePattern(std::string_view iName) const;

private:
    int PersistentIndex(std::string_view iName) const;

    std::vector<TCodePattern*> fCodePatterns;
    std::vector<IscrTypeResolver*> fResolvers;
    std::unique_ptr<TStringList> fClassList;
    std::unique_ptr<TIntfCompileClassList> fPersistentList;
};

extern TScriptManager* GlbScriptManager;

// Would make a compiler; nothing calls it. The default raises
// "Compiler factory not implemented".
using TCompilerFactory = TObject* (*)();
extern TCompilerFactory GlbCompilerFactory;
TObject* DefaultCompilerFactory();

// Makes a new engine for TRunner. The default raises "Runner factory not implemented".
using TRunnerFactory = TabsRunner* (*)();
extern TRunnerFactory GlbRunnerFactory;
TabsRunner* DefaultRunnerFactory();

// Makes the manager, the factories' defaults and the item lists with the
// function "Assigned" (needs UnitVRuntype and UnitUMethods).
extern const TUnit UnitScrManager;
