/*
 * Stores the elements known to the script language (constants, global objects, functions, defines
 * and variables) as counted items in string lists keyed by name. A list holds one reference per
 * stored item: AddItem takes it, Delete and Clear give it back. Registration builds an item under
 * a local reference, fills it in and then lists it, so an error on the way leaves the list
 * unchanged. Constants, functions and variables are keyed in upper case. The global lists must
 * exist before the registration functions run, and the variable list before a TInternalVar is
 * built.
 */
#include "scritems.h"

#include "scrmanager.h"
#include "vconsts.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <utility>

// Category given to items built by the default constructor; changing it affects only items made
// afterwards.
TScriptDocEntry GlbCurrentDocEntry = sdeIgnore;
// Optional: while it is null, a define keeps all the references recorded on it.
IDefineReferenceChecker* GlbDefineReferenceChecker = nullptr;

TFunctionList* GlbFunctionList = nullptr;
TConstantList* GlbConstantList = nullptr;
TObjectItemList* GlbObjectList = nullptr;
TDefineList* GlbDefineList = nullptr;
TVariableList* GlbVariableList = nullptr;
TInternalVar* GlbInternalVar = nullptr;

namespace {

// Indexed by the numeric value of the entry, so the order must follow the enumeration and match
// DocEntryNames: index 2 is "Métier" here and "sdeBusiness" there.
constexpr std::string_view DocEntryCaptions[ScriptDocEntryCount] = {
    "",           "Script",      "Métier",         "DataBase",      "Classes",    "Forms",   "Dialogues",
    "Contrôles",  "Système",     "Application",    "Framework",     "Modèle",     "Date et heure",
    "Chaîne",     "Format",      "Conversion",     "Variant",       "Automate",   "Mise au point",
    "Traduction", "Fichiers",
};

// These texts are also part of the path built by TFunctionItem::GetDocPath, so renaming one moves
// the pages of that category.
constexpr std::string_view DocEntryNames[ScriptDocEntryCount] = {
    "sdeIgnore",      "sdeScript",    "sdeBusiness", "sdeDataBase", "sdeClasses", "sdeForms",     "sdeDialogs",
    "sdeControls",    "sdeSystem",    "sdeApplication", "sdeFramework", "sdeModel", "sdeDate",    "sdeString",
    "sdeFormat",      "sdeConversion", "sdeVariant", "sdeAutomate", "sdeDebug",   "sdeTranslate", "sdeFiles",
};

// An enumeration variable can hold a number that was cast into it; this bounds check must come
// before either table is indexed.
bool ValidDocEntry(TScriptDocEntry Entry)
{
    return static_cast<int>(Entry) >= 0 && static_cast<int>(Entry) < ScriptDocEntryCount;
}

} // namespace

std::string ScriptDocEntryCaption(TScriptDocEntry Entry)
{
    if (!ValidDocEntry(Entry))
        throw Exception("TScriptDocEntry not supported");
    return std::string(DocEntryCaptions[static_cast<std::size_t>(Entry)]);
}

std::string ScriptDocEntryName(TScriptDocEntry Entry)
{
    if (!ValidDocEntry(Entry))
        throw Exception("TScriptDocEntry not supported");
    return std::string(DocEntryNames[static_cast<std::size_t>(Entry)]);
}

// ---------------------------------------------------------------- TRegisteredItem

TRegisteredItem::TRegisteredItem() : fDocEntry(GlbCurrentDocEntry) {}

// An empty label or code name is allowed: GetDocLabel and GetCodeName then fall back on the
// documentation name.
TRegisteredItem::TRegisteredItem(TScriptDocEntry iDocEntry, TRegisteredItemType iDocType, std::string_view iDocName,
                                 std::string_view iDocLabel, std::string_view iCodeName)
    : fDocName(iDocName), fCodeName(iCodeName), fDocLabel(iDocLabel), fDocEntry(iDocEntry), fDocType(iDocType)
{
}

TRegisteredItem::~TRegisteredItem() = default;

// Returns the item itself so calls can be chained; no reference is added for the caller.
TRegisteredItem* TRegisteredItem::AddOptions(TscrItemOptions opts)
{
    fOptions += opts;
    return this;
}

TRegisteredItem* TRegisteredItem::RmvOptions(TscrItemOptions opts)
{
    fOptions -= opts;
    return this;
}

void TRegisteredItem::AddKindCaption(TStrings& ls)
{
    ls.Add("Elément de language");
}

std::string TRegisteredItem::GetDocPath()
{
    return {};
}

// Reads the field fDocName and not GetDocName on purpose of the call chain: descendants build
// their GetDocName from GetCodeName, so calling it here would recurse without end.
std::string TRegisteredItem::GetCodeName()
{
    return fCodeName.empty() ? fDocName : fCodeName;
}

std::string TRegisteredItem::GetTypeName()
{
    return fTypeName;
}

// Resolves the type name on first use and keeps the result. A failed lookup is not stored, so a
// type that becomes known later is still found by a later call.
TRuntimeTypeInfo TRegisteredItem::GetRuntimeType()
{
    if (!fRuntimeType.aType && !fTypeName.empty() && GlbScriptManager)
        fRuntimeType = GlbScriptManager->FindRuntimeType(fTypeName);
    if (fRuntimeType.aType)
        return fRuntimeType;
    TRuntimeTypeInfo Unknown;
    Unknown.SetSimpleType(GlbUnknownType);
    return Unknown;
}

TRegisteredItemType TRegisteredItem::GetDocType()
{
    return fDocType;
}

std::string TRegisteredItem::GetDocName()
{
    return fDocName;
}

std::string TRegisteredItem::GetWikiName()
{
    return Format("%s (rtl)", {DocName()});
}

std::string TRegisteredItem::GetWikiCategory()
{
    return "RTL " + ScriptDocEntryCaption(fDocEntry);
}

// Gives three lines: the caption of the item's kind, a blank one, and the documentation name.
void TRegisteredItem::Hints(TStrings& ls)
{
    AddKindCaption(ls);
    ls.Add("");
    ls.Add(DocName());
}

std::string TRegisteredItem::GetDocLabel()
{
    return fDocLabel.empty() ? DocName() : fDocLabel;
}

std::string TRegisteredItem::GetDocHint()
{
    return fDocHint.empty() ? DocName() : fDocHint;
}

// ---------------------------------------------------------------- TRegisteredItemList

TRegisteredItemList::TRegisteredItemList(int) {}

// Clear has to run here, while this class still exists, since it is this class that knows about
// the reference held on each item.
TRegisteredItemList::~TRegisteredItemList()
{
    Clear();
}

// The cast is unchecked, so objects stored in the list must be TRegisteredItem or null. The result
// is borrowed.
TRegisteredItem* TRegisteredItemList::getItem(int index) const
{
    return static_cast<TRegisteredItem*>(Objects(index));
}

TRegisteredItem* TRegisteredItemList::FindItem(std::string_view iName) const
{
    int Index = IndexOf(iName);
    return Index < 0 ? nullptr : getItem(Index);
}

// Tells whether the item was really stored. A list that ignores duplicates leaves its count alone,
// say 5 before and 5 after; then no reference is taken and the answer is false, so the item lives
// only as long as the caller holds it.
bool TRegisteredItemList::AddItem(std::string_view iText, TRegisteredItem* it)
{
    int Before = Count();
    AddObject(iText, it);
    if (Count() == Before)
        return false;
    it->_AddRef();
    return true;
}

// An unknown name is ignored.
void TRegisteredItemList::RmvItem(std::string_view iText)
{
    int Index = IndexOf(iText);
    if (Index >= 0)
        Delete(Index);
}

// The item is fetched first, because after the base call Index denotes its successor. The release
// comes last: it may destroy the item, which by then is no longer listed.
void TRegisteredItemList::Delete(int Index)
{
    TRegisteredItem* Item = getItem(Index);
    TdummyInterfacedStringList::Delete(Index);
    if (Item)
        Item->_Release();
}

void TRegisteredItemList::Clear()
{
    // Taken out first: an item's destruction must not find itself listed.
    std::vector<TRegisteredItem*> Items;
    Items.reserve(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i)
        Items.push_back(getItem(i));
    TdummyInterfacedStringList::Clear();
    for (TRegisteredItem* Item : Items)
        if (Item)
            Item->_Release();
}

// The caller receives a counted pointer, so the item survives its removal from the list while that
// pointer is held.
TIntfPtr<IscrRegisteredItem> TRegisteredItemList::GetRegisteredItem(int Index)
{
    return TIntfPtr<IscrRegisteredItem>(getItem(Index));
}

// ---------------------------------------------------------------- constants

TConstantItem::TConstantItem()
{
    fDocType = ritConstant;
}

TConstantItem::~TConstantItem()
{
    // The value is dropped through the same helper that stored it in SetValue, so that the
    // references it counts stay balanced.
    VarAssignRefCounted(fValue, Variant::Null());
}

void TConstantItem::SetValue(const Variant& V)
{
    VarAssignRefCounted(fValue, V);
    // The type is derived again on each assignment, so a type chosen by the caller has to be set
    // after the value.
    fRuntimeType = GlbRuntimeTypeList->TypeOfVariant(fValue);
}

void TConstantItem::AddKindCaption(TStrings& ls)
{
    ls.Add("Global constant");
}

// A constant Max holding 10 reads "Max:Integer = 10" if its type is named Integer, and "Max = 10;"
// without a type.
std::string TConstantItem::GetDocName()
{
    if (fRuntimeType.aType)
        return Format("%s:%s = %s", {GetCodeName(), fRuntimeType.aType->TypeName(), VarToStr(fValue)});
    return Format("%s = %s;", {GetCodeName(), VarToStr(fValue)});
}

TConstantList::TConstantList(int iCapacity) : TRegisteredItemList(iCapacity)
{
    // Sorting comes with the duplicates rule: a string list applies dupIgnore only while it is
    // sorted.
    SetSorted(true);
    SetDuplicates(dupIgnore);
}

// Registering a known name again updates the existing item in place, so pointers to it stay valid
// and see the new value.
TConstantItem* TConstantList::AddConst(std::string_view AName, const Variant& V, TRuntimeType* iType)
{
    const std::string Key = UpperCase(AName);
    if (auto* Existing = static_cast<TConstantItem*>(FindItem(Key))) {
        Existing->SetValue(V);
        return Existing;
    }
    TIntfPtr<TConstantItem> Item(new TConstantItem);
    Item->SetDocName(AName);
    Item->SetValue(V);
    // Has to follow SetValue, which would otherwise replace the requested type with the one
    // derived from the value.
    if (iType) {
        TRuntimeTypeInfo Type;
        Type.SetSimpleType(iType);
        Item->SetRuntimeType(Type);
    }
    // The list's own reference keeps the item alive once the local one ends, which is why a plain
    // pointer can be returned. The key was looked up above, so it is not a duplicate.
    AddItem(Key, Item.Get());
    return Item.Get();
}

void TConstantList::RmvConst(std::string_view AName)
{
    RmvItem(UpperCase(AName));
}

// ---------------------------------------------------------------- objects

TObjectItem::TObjectItem()
{
    fDocType = ritObject;
}

void TObjectItem::AddKindCaption(TStrings& ls)
{
    ls.Add("Global object");
}

std::string TObjectItem::GetDocName()
{
    return Format("%s : %s;", {GetCodeName(), aClassName});
}

TObjectItemList::TObjectItemList(int iCapacity) : TRegisteredItemList(iCapacity)
{
    // ObjbyName relies on Find, a binary search that needs sorted names.
    SetSorted(true);
}

TObjectItem* TObjectItemList::getObject(int index) const
{
    return static_cast<TObjectItem*>(getItem(index));
}

// Answers true with tob set, or false with tob null; the object belongs to the list.
bool TObjectItemList::ObjbyName(std::string_view aname, TObjectItem*& tob) const
{
    int Index = 0;
    if (!Find(aname, Index)) {
        tob = nullptr;
        return false;
    }
    tob = getObject(Index);
    return true;
}

// Answers null for an unknown name or an item without an object; otherwise Supports decides
// whether the object offers the interface.
TIntfPtr<IscrCompile> TObjectItemList::FindInterface(std::string_view iName) const
{
    TObjectItem* Item = nullptr;
    if (!ObjbyName(iName, Item) || !Item || !Item->aObject)
        return nullptr;
    return TIntfPtr<IscrCompile>(Supports<IscrCompile>(Item->aObject));
}

// Searches from the end, so an object listed under several names gives the highest index. On
// failure id is left untouched.
bool TObjectItemList::ObjectID(const TObject* iObj, int& id) const
{
    for (int i = Count() - 1; i >= 0; --i)
        if (getObject(i)->aObject == iObj) {
            id = i;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------- functions

TFunctionItem::TFunctionItem() : fMethod(std::make_unique<TMethodDescriptor>())
{
    fDocType = ritFunction;
}

TFunctionItem::~TFunctionItem() = default;

// Parses the text and, for a function, derives the runtime type from the result. It raises on a
// parse error, so a caller should list the item only after this has returned.
void TFunctionItem::SetSignature(std::string_view Value)
{
    fMethod->SetSignature(Value);
    // A signature that does not parse would leave a function under a name
    // cut where the parser stopped.
    if (fMethod->Error())
        throw Exception(fMethod->ErrorMsg());
    // A procedure has no result, so its runtime type is left as it stands.
    if (!IsFunction())
        return;
    TMethodParam* Result = fMethod->MethodResult();
    if (!Result)
        throw EAssertionFailed(Format("Function %s has no result type", {fMethod->MethodName()}));
    // The parsed result is a type code; the table turns it into the name that the script manager
    // looks up. Without a manager the type is cleared, so none remains from an earlier signature.
    const std::string_view TypeName = MethodParamTypeNames[Result->pType()];
    if (GlbScriptManager)
        fRuntimeType = GlbScriptManager->FindRuntimeType(TypeName);
    else
        fRuntimeType.Clear();
}

void TFunctionItem::AddKindCaption(TStrings& ls)
{
    ls.Add(IsFunction() ? "Global function" : "Global procedure");
}

// A function named Abs in the category sdeSystem gives "/Root/sdeSystem/Functions/Abs".
std::string TFunctionItem::GetDocPath()
{
    return Format("/Root/%s/Functions/%s", {ScriptDocEntryName(fDocEntry), PropName});
}

// The opening parenthesis shows that arguments are expected; a function without parameters gives
// its bare name.
std::string TFunctionItem::GetCodeName()
{
    std::string Code = fMethod->MethodName();
    if (fMethod->hasParameters())
        Code += "(";
    return Code;
}

// Follows the parsed signature, not the ritFunction stored by the constructor, so a procedure is
// reported as one.
TRegisteredItemType TFunctionItem::GetDocType()
{
    return IsFunction() ? ritFunction : ritProcedure;
}

std::string TFunctionItem::GetDocName()
{
    return Signature();
}

std::string TFunctionItem::GetWikiName()
{
    return Format("%s (rtl)", {PropName});
}

TFunctionList::TFunctionList(int iCapacity) : TRegisteredItemList(iCapacity)
{
    SetSorted(true);
    SetDuplicates(dupIgnore);
}

// If the name is already listed, the first registration stays in force. The new item is still
// returned, but then only the caller's reference keeps it alive.
TIntfPtr<TFunctionItem> TFunctionList::AddFunction(std::string_view aName, std::string_view aSignature,
                                                   TScriptProcAddr ProcAddr, TintfCompileClass iIntfFactory,
                                                   std::string_view iClassName, std::int32_t iOpCode)
{
    TIntfPtr<TFunctionItem> Item(new TFunctionItem);
    Item->PropName = aName;
    // May raise; the local reference then frees the item and nothing has been listed.
    Item->SetSignature(aSignature);
    Item->ProcAddr = ProcAddr;
    Item->IntfFactory = iIntfFactory;
    Item->aClassName = iClassName;
    Item->OpCode = iOpCode;
    AddItem(UpperCase(aName), Item.Get());
    return Item;
}

// Accepts a function described by parameter codes instead of a text, and adds the function's name
// to any error raised on the way.
TIntfPtr<TFunctionItem> TFunctionList::AddFunction(std::string_view aName, std::string_view,
                                                   std::string_view aSignature, TScriptProcAddr ProcAddr,
                                                   bool isFunction, std::span<const int> codes, int High,
                                                   TintfCompileClass iIntfFactory, std::string_view iClassName,
                                                   std::int32_t iOpCode)
{
    try {
        // A given signature takes precedence; isFunction, codes and High count only when it is
        // empty.
        const std::string Signature =
            aSignature.empty() ? BuildScriptSignature(aName, isFunction, codes, High) : std::string(aSignature);
        return AddFunction(aName, Signature, ProcAddr, iIntfFactory, iClassName, iOpCode);
    }
    catch (const Exception& E) {
        // The cause is kept: a duplicate never raises, so no "already defined" here.
        throw Exception(Format("Register method %s error : %s", {aName, E.Message()}));
    }
}

void TFunctionList::RmvFunction(std::string_view aName)
{
    RmvItem(UpperCase(aName));
}

// Upper-cases the name to match the keys written by AddFunction, so the lookup ignores case.
TFunctionItem* TFunctionList::FindFunction(std::string_view iName) const
{
    return static_cast<TFunctionItem*>(FindItem(UpperCase(iName)));
}

// Finds a class through its registered constructor: "TList" is looked up as "TList.CREATE", and
// that item's factory builds the view. Null when there is no such constructor or it has no
// factory. Each successful call makes a new view.
TIntfPtr<IscrCompile> TFunctionList::FindObjectInterface(std::string_view iObjectName) const
{
    TFunctionItem* Factory = FindFunction(std::string(iObjectName) + ".CREATE");
    if (!Factory || !Factory->IntfFactory)
        return nullptr;
    // This reference keeps the new view alive until the returned pointer has taken its own.
    TIntfPtr<TintfCompile> Compile(Factory->IntfFactory->Create(Variant(iObjectName)));
    return TIntfPtr<IscrCompile>(Compile->IntfCompile());
}

// Accepts two forms. A full declaration is parsed and yields all three texts; a bare name such as
// "TList.Add" yields itself, "Add" and an empty signature, which makes AddFunction build one from
// the codes.
void SplitFunctionDeclaration(std::string_view decl, std::string& qualifiedName, std::string& methodName,
                              std::string& signature)
{
    // The lower-case copy serves only for this test. The space after the keyword matters: a name
    // such as "FunctionCount" is still taken as a bare name.
    const std::string Lower = LowerCase(decl);
    if (Lower.starts_with("procedure ") || Lower.starts_with("function ")) {
        TMethodDescriptor Descriptor(decl);
        if (Descriptor.Error())
            throw Exception(Format("Register method %s error : %s", {decl, Descriptor.ErrorMsg()}));
        qualifiedName = Descriptor.QualifiedName();
        methodName = Descriptor.MethodName();
        signature = Descriptor.Signature();
        return;
    }
    qualifiedName = decl;
    // Cuts at the first dot, so "A.B.C" gives the method name "B.C".
    std::size_t Dot = decl.find('.');
    methodName = Dot == std::string_view::npos ? decl : decl.substr(Dot + 1);
    signature.clear();
}

TIntfPtr<TFunctionItem> RegisterScriptFunction(std::string_view decl, TScriptProcAddr ProcAddr,
                                               std::span<const int> codes, int High,
                                               TintfCompileClass iIntfFactory, std::string_view iClassName)
{
    std::string QualifiedName, MethodName, Signature;
    SplitFunctionDeclaration(decl, QualifiedName, MethodName, Signature);
    // The true for isFunction matters only for a bare name; a full declaration says itself whether
    // it is a function.
    TIntfPtr<TFunctionItem> Item = GlbFunctionList->AddFunction(QualifiedName, MethodName, Signature, ProcAddr,
                                                                /*isFunction=*/true, codes, High, iIntfFactory,
                                                                iClassName, ocextfun);
    // The class is named by the declaration's own name, without the
    // "function" that may come before it.
    std::size_t Create = UpperCase(QualifiedName).find(".CREATE");
    // The position found in the upper-cased copy cuts the original spelling: in "TList.Create" it
    // is 5, which registers "TList". Longer names such as "TForm.CreateNew" match as well.
    if (Create != std::string::npos)
        GlbScriptManager->RegisterClass(QualifiedName.substr(0, Create));
    return Item;
}

// ---------------------------------------------------------------- defines

TDefineItem::TDefineItem() = default;

TDefineItem::~TDefineItem() = default;

void TDefineItem::SetName(std::string_view Value)
{
    fCodeName = UpperCase(Value);
}

// The list of references is made on first use, so without one any index is out of range and
// raises.
std::string TDefineItem::getReference(int index) const
{
    if (!fRefs)
        throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
    return fRefs->Strings(index);
}

// A reference is recorded once, however often it is reported.
void TDefineItem::AddReference(std::string_view S)
{
    if (!fRefs)
        fRefs = std::make_unique<TStringList>();
    if (fRefs->IndexOf(S) < 0)
        fRefs->Add(S);
}

// Changes the state and, only if it really changed, drops references that the checker no longer
// accepts. The reference causing the change is kept without asking.
void TDefineItem::SetEnableRef(bool enable, std::string_view iReference)
{
    if (enable == fEnable)
        return;
    fEnable = enable;
    if (!GlbDefineReferenceChecker || !fRefs)
        return;
    // Runs downwards because Delete shifts the entries behind it: after removing index 1 of 3, the
    // former index 2 has moved to 1 but was already checked.
    for (int i = fRefs->Count() - 1; i >= 0; --i) {
        const std::string Reference = fRefs->Strings(i);
        if (Reference == iReference)
            continue;
        if (!GlbDefineReferenceChecker->IsValidReference(Reference))
            fRefs->Delete(i);
    }
}

TDefineList::TDefineList(int iCapacity) : TRegisteredItemList(iCapacity) {}

// An unknown name answers null, while an entry of another class raises, so the two cases are not
// confused.
TDefineItem* TDefineList::Find(std::string_view S) const
{
    TRegisteredItem* Item = FindItem(S);
    if (!Item)
        return nullptr;
    auto* Define = dynamic_cast<TDefineItem*>(Item);
    if (!Define)
        throw EInvalidCast("Invalid class typecast");
    return Define;
}

// An existing define is returned as it is, even when disabled; only a new one starts out enabled.
TDefineItem* TDefineList::AddDefine(std::string_view S)
{
    if (TDefineItem* Existing = Find(S))
        return Existing;
    TIntfPtr<TDefineItem> Define(new TDefineItem);
    Define->SetName(S);
    Define->SetEnable(true);
    AddItem(S, Define.Get());
    return Define.Get();
}

TDefineItem* TDefineList::define(std::string_view S, std::string_view iReference)
{
    TDefineItem* Define = AddDefine(S);
    // A define just created is already enabled, so this does nothing for it. It matters for one
    // that was disabled, whose references are then checked.
    Define->SetEnableRef(true, iReference);
    return Define;
}

void TDefineList::undef(std::string_view S, std::string_view iReference)
{
    // Unlike isDefined, this creates no entry for an unknown name.
    if (TDefineItem* Define = Find(S))
        Define->SetEnableRef(false, iReference);
}

// Answers the question and also records who asked. For a name not yet listed it answers false and
// adds a disabled entry, so that iReference has a place to be kept and is checked when the define
// is later switched on.
bool TDefineList::isDefined(std::string_view S, std::string_view iReference)
{
    TDefineItem* Define = Find(S);
    // Must be computed before AddDefine below, which creates the entry enabled.
    const bool Result = Define && Define->Enable();
    if (!Define) {
        Define = AddDefine(S);
        Define->SetEnable(false);
    }
    if (!iReference.empty())
        Define->AddReference(iReference);
    return Result;
}

// ---------------------------------------------------------------- variables

TVariableItem::TVariableItem()
{
    fDocType = ritVariable;
}

void TVariableItem::AddKindCaption(TStrings& ls)
{
    ls.Add("Global variable");
}

std::string TVariableItem::GetDocName()
{
    return Format("%s : variant", {GetCodeName()});
}

TVariableList::TVariableList(int iCapacity) : TRegisteredItemList(iCapacity) {}

TVariableItem* TVariableList::AddDyna(std::string_view name, const TDynaVarNameTOId& Avarnametoid,
                                      const TDynaSetVar& ASetVar, const TDynaGetVar& AGetVar,
                                      const TRuntimeTypeInfo& AType, bool LocalVars, TObject* AOwnerSelf)
{
    TIntfPtr<TVariableItem> Item(new TVariableItem);
    Item->SetDocName(name);
    Item->VarNameTOID = Avarnametoid;
    Item->SetVar = ASetVar;
    Item->GetVar = AGetVar;
    Item->LocalVar = LocalVars;
    Item->OwnerSelf = AOwnerSelf;
    TRuntimeTypeInfo Type = AType;
    // A variable without a type gets the unknown type, so its stored type is not null.
    if (!Type.aType)
        Type.SetSimpleType(GlbUnknownType);
    Item->SetRuntimeType(Type);
    AddItem(UpperCase(name), Item.Get());
    return Item.Get();
}

// Yields two numbers: funid is the variable's position in this list, varid the identifier its own
// callback gives the name. The search runs from the end, so the entry listed last under a name is
// asked first. If its callback answers -1, an earlier one may still match. funid holds only while
// the list is unchanged.
bool TVariableList::GetDynaObject(std::string_view vName, const TObject* AOwnerSelf, std::int32_t& varid,
                                  std::int32_t& funid)
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (!SameText(Strings(i), vName))
            continue;
        TVariableItem* Item = getItem(i);
        // A local variable is visible only to the owner it was registered with; others of the same
        // name are still tried.
        if (Item->LocalVar && Item->OwnerSelf != AOwnerSelf)
            continue;
        // Without its name-to-id callback a variable knows no name: an unset
        // callback would answer 0, a valid id.
        if (!Item->VarNameTOID)
            continue;
        varid = Item->VarNameTOID(vName);
        if (varid != -1) {
            funid = i;
            return true;
        }
    }
    return false;
}

void TVariableList::DelDyna(std::string_view name)
{
    RmvItem(UpperCase(name));
}

TVariableItem* TVariableList::getItem(int index) const
{
    return static_cast<TVariableItem*>(TRegisteredItemList::getItem(index));
}

void RegisterGlobalDynaVariable(std::string_view name, const TDynaVarNameTOId& VarNameToId, const TDynaSetVar& SetVar,
                                const TDynaGetVar& GetVar, const TRuntimeTypeInfo& AType)
{
    // The list stands in as owner, but the owner is compared only for local variables.
    GlbVariableList->AddDyna(name, VarNameToId, SetVar, GetVar, AType, /*LocalVars=*/false, GlbVariableList);
}

void UnregisterGlobalDynaVariable(std::string_view name)
{
    // Allows a variable to be unregistered when the variable list does not exist.
    if (GlbVariableList)
        GlbVariableList->DelDyna(name);
}

// ---------------------------------------------------------------- TInternalVar

namespace {

// A string list can attach only objects to its names, so the value is wrapped in one.
class TInternalVarItem : public TObject
{
public:
    Variant Value;
};

constexpr std::string_view InternalVarName = "__InternalVar";

} // namespace

TInternalVar::TInternalVar() : TStringList(/*AOwnsObjects=*/true)
{
    // The callbacks are bound to this object, so the registration must not outlive it; the
    // destructor removes it before clearing the values.
    RegisterGlobalDynaVariable(InternalVarName, TDynaVarNameTOId(this, &TInternalVar::VarNameToId),
                               TDynaSetVar(this, &TInternalVar::SetVarValue),
                               TDynaGetVar(this, &TInternalVar::GetVarValue), TRuntimeTypeInfo());
}

TInternalVar::~TInternalVar()
{
    UnregisterGlobalDynaVariable(InternalVarName);
    Clear();
}

void TInternalVar::AddName(std::string_view Name)
{
    AddObject(Name, new TInternalVarItem);
}

// Identifier 0 is reserved for "Result", so a listed name gets its position plus one: the first
// gives 1. An unknown name gives -1, which GetDynaObject takes as no match.
std::int32_t TInternalVar::VarNameToId(std::string_view S)
{
    if (SameText(S, "Result"))
        return 0;
    int Index = 0;
    if (Find(S, Index))
        return Index + 1;
    return -1;
}

void TInternalVar::SetVarValue(std::int32_t ID, const Variant& Value)
{
    if (ID == 0) {
        FMyResult = Value;
        return;
    }
    // Identifiers are one above the positions: with two names, 1 and 2 are valid, and a value for
    // 3 or -1 is ignored.
    if (ID >= 1 && ID <= Count())
        static_cast<TInternalVarItem*>(Objects(ID - 1))->Value = Value;
}

// Mirrors SetVarValue, with the same numbering; an identifier out of range reads as the integer 0.
Variant TInternalVar::GetVarValue(std::int32_t ID)
{
    if (ID == 0)
        return FMyResult;
    if (ID >= 1 && ID <= Count())
        return static_cast<TInternalVarItem*>(Objects(ID - 1))->Value;
    return Variant(0);
}
