#pragma once

// The script-visible names that are not a script's own: constants, global
// objects, functions, conditional defines and dynamic variables. Each is a
// counted item with its documentation texts; the lists are case-insensitive
// and hold one reference on each item they store. The process-wide lists are
// made by the script manager's unit.

#include "scrinterfaces.h"
#include "umethods.h"
#include "vruntype.h"

#include "uq7tools.h"

#include "interfaces.h"
#include "methods.h"
#include "sets.h"
#include "strlists.h"
#include "variants.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The documentation category of an item or interface.
enum TScriptDocEntry {
    sdeIgnore, sdeScript, sdeBusiness, sdeDataBase, sdeClasses, sdeForms, sdeDialogs, sdeControls, sdeSystem,
    sdeApplication, sdeFramework, sdeModel, sdeDate, sdeString, sdeFormat, sdeConversion, sdeVariant, sdeAutomate,
    sdeDebug, sdeTranslate, sdeFiles
};
inline constexpr int ScriptDocEntryCount = 21;

// The caption used in wiki categories, shown as it is; any other value
// raises "TScriptDocEntry not supported".
std::string ScriptDocEntryCaption(TScriptDocEntry Entry);
// The value's name, as "sdeScript".
std::string ScriptDocEntryName(TScriptDocEntry Entry);

enum TscrItemOption { scrRestricted };
using TscrItemOptions = TSet<TscrItemOption, 1>;

// The category given to items made without one; registering code sets it
// before it registers a group of items.
extern TScriptDocEntry GlbCurrentDocEntry;

// A script-visible item. Counted from 0; the last release frees it.
class TRegisteredItem : public TInterfacedObject, public virtual IscrRegisteredItem
{
public:
    // DocEntry from GlbCurrentDocEntry.
    TRegisteredItem();
    TRegisteredItem(TScriptDocEntry iDocEntry, TRegisteredItemType iDocType, std::string_view iDocName,
                    std::string_view iDocLabel, std::string_view iCodeName);
    ~TRegisteredItem() override;

    TscrItemOptions Options() const { return fOptions; }
    TRegisteredItem* AddOptions(TscrItemOptions opts);
    TRegisteredItem* RmvOptions(TscrItemOptions opts);
    std::string DocName() { return GetDocName(); }
    std::string CodeName() { return GetCodeName(); }
    std::string TypeName() { return GetTypeName(); }
    void SetTypeName(std::string_view Value) { fTypeName = Value; }
    std::string DocLabel() { return GetDocLabel(); }
    std::string DocHint() { return GetDocHint(); }
    TScriptDocEntry DocEntry() const { return fDocEntry; }
    void SetDocEntry(TScriptDocEntry Value) { fDocEntry = Value; }
    TRegisteredItemType DocType() { return GetDocType(); }
    TObject* data() const { return fData; }
    IInterface* Instance() const { return fInstance.Get(); }
    const TRuntimeTypeInfo& RuntimeType() const { return fRuntimeType; }
    void SetRuntimeType(const TRuntimeTypeInfo& Value) { fRuntimeType = Value; }
    std::int32_t CompileHitCount() const { return fCompileHitCount; }
    void CompileHit() { ++fCompileHitCount; }
    // 100 for a restricted item, else 0.
    int RuntimeLevel() const { return fOptions.Contains(scrRestricted) ? 100 : 0; }
    std::string WikiName() { return GetWikiName(); }
    std::string WikiCategory() { return GetWikiCategory(); }

    // Appends one line naming the kind of item.
    virtual void AddKindCaption(TStrings& ls);
    std::string GetDocPath() override;
    // The code name, or the doc name without one.
    std::string GetCodeName() override;
    std::string GetTypeName() override;
    // Resolved once through the script manager from the type name; the
    // unknown type when there is nothing to resolve.
    virtual TRuntimeTypeInfo GetRuntimeType();
    TRegisteredItemType GetDocType() override;
    std::string GetDocName() override;
    virtual std::string GetWikiName();
    virtual std::string GetWikiCategory();
    // The kind caption, an empty line and the doc name.
    void Hints(TStrings& ls) override;
    virtual void ClearStatistics() { fCompileHitCount = 0; }

    // IscrRegisteredItem
    TIntfPtr<IInterface> GetInstance() override { return fInstance; }
    void SetInstance(IInterface* Value) override { fInstance = TIntfPtr<IInterface>(Value); }
    TObject* Getdata() override { return fData; }
    void Setdata(TObject* Value) override { fData = Value; }
    void SetDocType(TRegisteredItemType Value) override { fDocType = Value; }
    void SetDocName(std::string_view Value) override { fDocName = Value; }
    void SetCodeName(std::string_view Value) override { fCodeName = Value; }
    std::string GetDocLabel() override;
    void SetDocLabel(std::string_view Value) override { fDocLabel = Value; }
    std::string GetDocHint() override;
    void SetDocHint(std::string_view Value) override { fDocHint = Value; }

protected:
    TscrItemOptions fOptions;
    std::string fDocName;
    std::string fCodeName;
    std::string fTypeName;
    std::string fDocLabel;
    std::string fDocHint;
    TScriptDocEntry fDocEntry = sdeIgnore;
    TRegisteredItemType fDocType = ritObject;
    TObject* fData = nullptr;
    TIntfPtr<IInterface> fInstance;
    TRuntimeTypeInfo fRuntimeType;
    std::int32_t fCompileHitCount = 0;
};

// Names with their items, compared without regard to letter case; holds
// one reference on each item it stores. Unsorted unless a descendant sorts it.
class TRegisteredItemList : public TdummyInterfacedStringList, public virtual IscrRegisteredItemList
{
public:
    // The capacity is a hint only.
    explicit TRegisteredItemList(int iCapacity = 0);
    ~TRegisteredItemList() override;

    TRegisteredItem* getItem(int index) const;
    TRegisteredItem* FindItem(std::string_view iName) const;
    // Stores the entry with a reference on it; a sorted list that ignores
    // duplicates keeps the first item of a name and stores nothing. Answers
    // whether the item was stored.
    bool AddItem(std::string_view iText, TRegisteredItem* it);
    void RmvItem(std::string_view iText);

    // Removing entries drops the list's references.
    void Delete(int Index) override;
    void Clear() override;

    using TdummyInterfacedStringList::GetCount;
    int GetCount() override { return Count(); }
    TIntfPtr<IscrRegisteredItem> GetRegisteredItem(int Index) override;
};

// ---------------------------------------------------------------- constants

class TConstantItem : public TRegisteredItem
{
public:
    TConstantItem();
    ~TConstantItem() override;

    const Variant& Value() const { return fValue; }
    // Object references counted; the run-time type becomes the variant type.
    void SetValue(const Variant& V);

    void AddKindCaption(TStrings& ls) override;
    std::string GetDocName() override;

private:
    Variant fValue;
};

class TConstantList : public TRegisteredItemList
{
public:
    explicit TConstantList(int iCapacity = 0);

    // Under AName in ASCII upper case. An existing constant only takes the
    // new value (its type becomes the variant type; iType is ignored).
    TConstantItem* AddConst(std::string_view AName, const Variant& V, TRuntimeType* iType = nullptr);
    void RmvConst(std::string_view AName);
};

// ---------------------------------------------------------------- objects

class TObjectItem : public TRegisteredItem
{
public:
    TObjectItem();

    std::string aClassName;
    TObject* aObject = nullptr;  // not owned

    void AddKindCaption(TStrings& ls) override;
    std::string GetDocName() override;
};

// Filled by the script engine; sorted.
class TObjectItemList : public TRegisteredItemList
{
public:
    explicit TObjectItemList(int iCapacity = 0);

    TObjectItem* getObject(int index) const;
    bool ObjbyName(std::string_view aname, TObjectItem*& tob) const;
    // The compile-time interface of the named item's object; none without.
    TIntfPtr<IscrCompile> FindInterface(std::string_view iName) const;
    // The position of the last item holding iObj.
    bool ObjectID(const TObject* iObj, int& id) const;
};

// ---------------------------------------------------------------- functions

// A native routine that only the script engine interprets.
using TScriptProcAddr = void (*)();

class TFunctionItem : public TRegisteredItem
{
public:
    TFunctionItem();
    ~TFunctionItem() override;

    TMethodDescriptor& Descriptor() const { return *fMethod; }
    bool isTP() const { return fIsTP; }
    void SetisTP(bool Value) { fIsTP = Value; }

    std::string Name;
    // The name registered under, letter case kept.
    std::string PropName;
    TScriptProcAddr ProcAddr = nullptr;
    TintfCompileClass IntfFactory = nullptr;
    std::string aClassName;
    std::int32_t OpCode = 0;

    std::string Signature() const { return fMethod->Signature(); }
    // Parses; a function takes the run-time type of its result's type name.
    void SetSignature(std::string_view Value);
    std::string RTTISignature() const { return fMethod->RTTISignature(); }
    bool IsFunction() const { return fMethod->MethodType() == mtFunc; }
    bool IsExpression() const { return IsFunction(); }
    int ParamCount() const { return fMethod->Count(); }
    int ParCount() const { return ParamCount() - (IsFunction() ? 1 : 0); }
    TMethodParam* getParameter(int index) const { return fMethod->getItem(index); }
    int getParameterCallType(int index) const { return getParameter(index)->pCall() == mpcVar ? 1 : 0; }

    void AddKindCaption(TStrings& ls) override;
    std::string GetDocPath() override;
    std::string GetCodeName() override;
    TRegisteredItemType GetDocType() override;
    std::string GetDocName() override;
    std::string GetWikiName() override;

private:
    std::unique_ptr<TMethodDescriptor> fMethod;
    bool fIsTP = false;
};

// Keys are the registered names in ASCII upper case; the first item of a
// name stays.
class TFunctionList : public TRegisteredItemList
{
public:
    explicit TFunctionList(int iCapacity = 0);

    // A new item, stored unless the name is taken; the reference answered
    // frees an item that was not stored. Signature errors pass to the caller.
    TIntfPtr<TFunctionItem> AddFunction(std::string_view aName, std::string_view aSignature, TScriptProcAddr ProcAddr,
                                        TintfCompileClass iIntfFactory, std::string_view iClassName,
                                        std::int32_t iOpCode);
    // The same; an empty signature is built from the codes. Any failure
    // raises "Register method %s error : %s" with the name and the cause,
    // and nothing is registered.
    TIntfPtr<TFunctionItem> AddFunction(std::string_view aName, std::string_view aMethodName,
                                        std::string_view aSignature, TScriptProcAddr ProcAddr, bool isFunction,
                                        std::span<const int> codes, int High, TintfCompileClass iIntfFactory,
                                        std::string_view iClassName, std::int32_t iOpCode);
    void RmvFunction(std::string_view aName);
    TFunctionItem* FindFunction(std::string_view iName) const;
    // A new compile-time object of the factory of iObjectName + ".CREATE".
    TIntfPtr<IscrCompile> FindObjectInterface(std::string_view iObjectName) const;
};

// Splits "function TForm.Create(...)" or "TForm.Create"; a declaration
// beginning "procedure " or "function " that does not parse raises
// "Register method %s error : %s".
void SplitFunctionDeclaration(std::string_view decl, std::string& qualifiedName, std::string& methodName,
                              std::string& signature);
// Registers decl in GlbFunctionList with opcode ocextfun, and its class with
// the script manager when decl names a ".Create".
TIntfPtr<TFunctionItem> RegisterScriptFunction(std::string_view decl, TScriptProcAddr ProcAddr,
                                               std::span<const int> codes, int High,
                                               TintfCompileClass iIntfFactory, std::string_view iClassName);

// ---------------------------------------------------------------- defines

// Whether a reference (a source name) that used a define is still valid.
class IDefineReferenceChecker : public virtual IInterface
{
public:
    virtual bool IsValidReference(std::string_view iReference) = 0;
};
// Unset, and never set by the script host itself.
extern IDefineReferenceChecker* GlbDefineReferenceChecker;

class TDefineItem : public TRegisteredItem
{
public:
    TDefineItem();
    ~TDefineItem() override;

    bool Enable() const { return fEnable; }
    void SetEnable(bool Value) { SetEnableRef(Value, {}); }
    // On a change, references the checker no longer knows are dropped,
    // except iReference.
    void SetEnableRef(bool enable, std::string_view iReference);
    std::string Name() { return CodeName(); }
    void SetName(std::string_view Value);
    int ReferenceCount() const { return fRefs ? fRefs->Count() : 0; }
    // Raises EStringListError for an index outside the references (none
    // when the define has no reference).
    std::string getReference(int index) const;
    void AddReference(std::string_view S);

    std::string GetDocName() override { return GetCodeName(); }

private:
    bool fEnable = false;
    std::unique_ptr<TStringList> fRefs;
};

class TDefineList : public TRegisteredItemList
{
public:
    explicit TDefineList(int iCapacity = 0);

    // An entry of another item class raises EInvalidCast.
    TDefineItem* Find(std::string_view S) const;
    using TRegisteredItemList::Find;
    // The existing define, or a new enabled one stored under S as written.
    // (Add of a string list keeps its meaning.)
    TDefineItem* AddDefine(std::string_view S);
    using TRegisteredItemList::Delete;
    void Delete(std::string_view S) { RmvItem(S); }
    TDefineItem* define(std::string_view S, std::string_view iReference);
    void undef(std::string_view S, std::string_view iReference);
    // A define that does not exist is made, disabled; the answer is taken first.
    bool isDefined(std::string_view S, std::string_view iReference);
};

// ---------------------------------------------------------------- variables

using TDynaVarNameTOId = TMethod<std::int32_t(std::string_view S)>;
using TDynaSetVar = TMethod<void(std::int32_t ID, const Variant& Value)>;
using TDynaGetVar = TMethod<Variant(std::int32_t ID)>;

class TVariableItem : public TRegisteredItem
{
public:
    TVariableItem();

    TDynaVarNameTOId VarNameTOID;
    TDynaSetVar SetVar;
    TDynaGetVar GetVar;
    bool LocalVar = false;            // belongs to OwnerSelf only
    TObject* OwnerSelf = nullptr;     // not owned

    void AddKindCaption(TStrings& ls) override;
    std::string GetDocName() override;
};

// Unsorted: several owners may register one name.
class TVariableList : public TRegisteredItemList
{
public:
    explicit TVariableList(int iCapacity = 0);

    TVariableItem* AddDyna(std::string_view name, const TDynaVarNameTOId& Avarnametoid, const TDynaSetVar& ASetVar,
                           const TDynaGetVar& AGetVar, const TRuntimeTypeInfo& AType, bool LocalVars,
                           TObject* AOwnerSelf);
    // From the last entry back: the first global one, or one of AOwnerSelf,
    // whose callback knows vName (an entry without that callback knows no
    // name). funid is untouched when none does.
    bool GetDynaObject(std::string_view vName, const TObject* AOwnerSelf, std::int32_t& varid, std::int32_t& funid);
    void DelDyna(std::string_view name);
    TVariableItem* getItem(int index) const;
};

void RegisterGlobalDynaVariable(std::string_view name, const TDynaVarNameTOId& VarNameToId, const TDynaSetVar& SetVar,
                                const TDynaGetVar& GetVar, const TRuntimeTypeInfo& AType);
void UnregisterGlobalDynaVariable(std::string_view name);

// The host's own store behind "__InternalVar": "Result" is id 0, the names
// it holds are 1 to Count (kept in name order: the lookup is a binary search).
class TInternalVar : public TStringList
{
public:
    TInternalVar();
    ~TInternalVar() override;

    const Variant& MyResult() const { return FMyResult; }
    void SetMyResult(const Variant& Value) { FMyResult = Value; }
    // Adds a name with its value holder; the caller keeps names in order.
    void AddName(std::string_view Name);

    std::int32_t VarNameToId(std::string_view S);
    void SetVarValue(std::int32_t ID, const Variant& Value);
    Variant GetVarValue(std::int32_t ID);

private:
    Variant FMyResult;
};

// The process-wide lists, made and freed by the script manager's unit.
extern TFunctionList* GlbFunctionList;
extern TConstantList* GlbConstantList;
extern TObjectItemList* GlbObjectList;
extern TDefineList* GlbDefineList;
extern TVariableList* GlbVariableList;
extern TInternalVar* GlbInternalVar;
