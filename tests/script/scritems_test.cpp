/*
 * Exercises the registered items of the script host (functions, constants, objects, defines and
 * variables) and the lists that find them by name. Some tests read the global lists as the units
 * leave them after starting; others build a local list and fill it. Items are reference counted,
 * and a list holds one reference to what it keeps. The global lists outlive a single test, so
 * tests that register functions there remove them again. Globals such as the define checker are
 * likewise reset after use.
 */
#include "scritems.h"

#include "scripttest.h"
#include "scrmanager.h"
#include "vconsts.h"

#include "strlists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the lines into a vector, so a whole hint can be compared in one expectation that prints
// both sides on failure.
std::vector<std::string> Lines(TStrings& ls)
{
    std::vector<std::string> Result;
    for (int i = 0; i < ls.Count(); ++i)
        Result.push_back(ls.Strings(i));
    return Result;
}

using TLines = std::vector<std::string>;

// ---------------------------------------------------------------- unit start

TEST(ScriptItems, AssignedIsRegisteredAtStart)
{
    // The item is registered as "Assigned"; asking in lower case shows that the lookup ignores
    // case.
    TFunctionItem* Assigned = GlbFunctionList->FindFunction("assigned");
    ASSERT_NE(Assigned, nullptr);
    EXPECT_EQ(Assigned->DocType(), ritFunction);
    EXPECT_EQ(Assigned->CodeName(), "Assigned(");
    // The path is put together from the root, the name of the doc entry, a folder for the kind of
    // item and the item's name.
    EXPECT_EQ(Assigned->GetDocPath(), "/Root/sdeDate/Functions/Assigned");
    EXPECT_EQ(Assigned->OpCode, ocAssign);
    // The number is pinned besides the name, so inserting an opcode before this one makes the test
    // fail.
    EXPECT_EQ(Assigned->OpCode, 46);
    // With neither a procedure address nor a factory, the opcode is what identifies the operation.
    EXPECT_EQ(Assigned->ProcAddr, nullptr);
    EXPECT_EQ(Assigned->IntfFactory, nullptr);
    EXPECT_EQ(Assigned->GetRuntimeType().aType, GlbBooleanType);
    EXPECT_EQ(Assigned->Signature(), "Function Assigned(x:TObject):Boolean;");
    TStringList Hints;
    Assigned->Hints(Hints);
    // A hint has three lines: the kind of item, a blank line and the declaration.
    EXPECT_EQ(Lines(Hints), (TLines{"Global function", "", "Function Assigned(x:TObject):Boolean;"}));
    EXPECT_EQ(Assigned->WikiName(), "Assigned (rtl)");
    EXPECT_EQ(Assigned->WikiCategory(), "RTL Date et heure");
    EXPECT_EQ(GlbScriptManager->FindRegisteredItem("ASSIGNED"), Assigned);
    // The restart ends the units and starts them again, so pointers taken before it, such as
    // Assigned, must not be read afterwards.
    RestartScriptUnits(/*WithWrappers=*/false);
    EXPECT_EQ(GlbCurrentDocEntry, sdeScript) << "after the manager's start";
    RestartScriptUnits();
    EXPECT_EQ(GlbCurrentDocEntry, sdeControls) << "after the wrappers' start";
}

TEST(ScriptItems, InternalVariableInAnyCaseForAnyOwner)
{
    TObject SomeOwner;
    for (const char* Name : {"__internalvar", "__INTERNALVAR", "__InternalVar"}) {
        SCOPED_TRACE(Name);
        auto* Item = static_cast<TVariableItem*>(GlbVariableList->FindItem(Name));
        ASSERT_NE(Item, nullptr);
        EXPECT_EQ(Item->OwnerSelf, GlbVariableList);
        EXPECT_FALSE(Item->LocalVar);
        EXPECT_EQ(Item->GetRuntimeType().aType, GlbUnknownType);
        // The odd starting values show what a failed lookup writes: VarId becomes -1, while FunId
        // keeps its 55.
        std::int32_t VarId = 77, FunId = 55;
        // The callback is asked with the name: it knows only Result and its own names.
        EXPECT_FALSE(GlbVariableList->GetDynaObject(Name, &SomeOwner, VarId, FunId));
        EXPECT_EQ(VarId, -1);
        EXPECT_EQ(FunId, 55);
        // Id 0 is the result variable, and -1 stands for an unknown name.
        EXPECT_EQ(Item->VarNameTOID("result"), 0);
        EXPECT_EQ(Item->VarNameTOID("other"), -1);
    }
    EXPECT_EQ(GlbScriptManager->FindRegisteredItem("__internalvar"), GlbVariableList->FindItem("__INTERNALVAR"));
}

TEST(ScriptItems, FactoriesRefuse)
{
    // As they stand after the units' start, both factories raise and so never hand back a null
    // object.
    ExpectRaises<Exception>([] { GlbCompilerFactory(); }, "Compiler factory not implemented");
    ExpectRaises<Exception>([] { GlbRunnerFactory(); }, "Runner factory not implemented");
}

// ---------------------------------------------------------------- items

TEST(ScriptItems, DocEntryCaptions)
{
    // The position in this array is the enum value, so the order matters. A new entry needs its
    // caption here as well, since the loop below reads the array up to ScriptDocEntryCount.
    const char* Captions[] = {"",        "Script",      "Métier",        "DataBase",   "Classes",
                              "Forms",   "Dialogues",   "Contrôles",     "Système",    "Application",
                              "Framework", "Modèle",    "Date et heure", "Chaîne",     "Format",
                              "Conversion", "Variant",  "Automate",      "Mise au point", "Traduction",
                              "Fichiers"};
    for (int i = 0; i < ScriptDocEntryCount; ++i)
        EXPECT_EQ(ScriptDocEntryCaption(static_cast<TScriptDocEntry>(i)), Captions[i]);
    EXPECT_EQ(ScriptDocEntryName(sdeFiles), "sdeFiles");
    // Valid values run from 0 to 20, so -1 and 21 are the nearest ones outside on either side.
    for (int Bad : {-1, 21, 100})
        ExpectRaises<Exception>([Bad] { ScriptDocEntryCaption(static_cast<TScriptDocEntry>(Bad)); },
                                "TScriptDocEntry not supported");
}

TEST(ScriptItems, BaseItemFallbacks)
{
    // Code name, label and hint are left empty or unset here, and each getter then falls back to
    // the doc name.
    TIntfPtr<TRegisteredItem> Item(new TRegisteredItem(sdeString, ritMethod, "Doc", "", ""));
    EXPECT_EQ(Item->CodeName(), "Doc");
    EXPECT_EQ(Item->DocLabel(), "Doc");
    EXPECT_EQ(Item->DocHint(), "Doc");
    // Once set, the item's own texts win over the fallback, while the wiki name below is still
    // built from the doc name.
    Item->SetCodeName("Code");
    Item->SetDocLabel("Label");
    Item->SetDocHint("Hint");
    EXPECT_EQ(Item->CodeName(), "Code");
    EXPECT_EQ(Item->DocLabel(), "Label");
    EXPECT_EQ(Item->DocHint(), "Hint");
    EXPECT_EQ(Item->DocType(), ritMethod);
    EXPECT_EQ(Item->GetDocPath(), "");
    EXPECT_EQ(Item->WikiName(), "Doc (rtl)");
    EXPECT_EQ(Item->WikiCategory(), "RTL Chaîne");
    TStringList Hints;
    Item->Hints(Hints);
    // The first line is the base class's general one, although the item was created as a method.
    EXPECT_EQ(Lines(Hints), (TLines{"Elément de language", "", "Doc"}));

    EXPECT_EQ(Item->RuntimeLevel(), 0);
    // The return value is the item itself, so calls can be chained. The option lifts the level
    // from 0 to 100, and removing it brings the level back to 0.
    EXPECT_EQ(Item->AddOptions({scrRestricted}), Item.Get());
    EXPECT_EQ(Item->RuntimeLevel(), 100);
    Item->RmvOptions({scrRestricted});
    EXPECT_EQ(Item->RuntimeLevel(), 0);

    Item->CompileHit();
    Item->CompileHit();
    EXPECT_EQ(Item->CompileHitCount(), 2);
    Item->ClearStatistics();
    EXPECT_EQ(Item->CompileHitCount(), 0);

    // The default constructor takes its doc entry from this global. Changing the global again
    // before the check proves that the item stored the value and does not read it later.
    GlbCurrentDocEntry = sdeFiles;
    TIntfPtr<TRegisteredItem> Plain(new TRegisteredItem);
    GlbCurrentDocEntry = sdeScript;
    EXPECT_EQ(Plain->DocEntry(), sdeFiles);
    EXPECT_EQ(Plain->DocType(), ritObject);
}

TEST(ScriptItems, RuntimeTypeResolvedOnceLazily)
{
    TIntfPtr<TRegisteredItem> Item(new TRegisteredItem);
    // With no type name the request yields the unknown type but stores nothing, so RuntimeType
    // stays null and a name set later can still be resolved.
    EXPECT_EQ(Item->GetRuntimeType().aType, GlbUnknownType);
    EXPECT_EQ(Item->RuntimeType().aType, nullptr);
    Item->SetTypeName("integer");
    EXPECT_EQ(Item->RuntimeType().aType, nullptr) << "nothing resolved before the first request";
    EXPECT_EQ(Item->GetRuntimeType().aType, GlbIntegerType);
    // The first successful lookup is final: a new type name no longer changes the type.
    Item->SetTypeName("string");
    EXPECT_EQ(Item->GetRuntimeType().aType, GlbIntegerType) << "resolved once";
}

TEST(ScriptItems, ConstantsByUpperCaseName)
{
    TConstantList List(8);
    TConstantItem* Pi = List.AddConst("pi", Variant(3.14), GlbDoubleType);
    EXPECT_EQ(Pi->RuntimeType().aType, GlbDoubleType);
    // The key is the upper-case name, so this call finds the existing item and replaces its value.
    // The omitted type also replaces the old one, turning double into variant, while the doc name
    // keeps its first spelling "pi".
    EXPECT_EQ(List.AddConst("PI", Variant(3)), Pi);
    EXPECT_EQ(List.Count(), 1);
    EXPECT_EQ(List.Strings(0), "PI");
    EXPECT_EQ(Pi->Value().AsInteger(), 3);
    EXPECT_EQ(Pi->RuntimeType().aType, GlbVariantType);
    EXPECT_EQ(Pi->DocName(), "pi:variant = 3");
    EXPECT_EQ(Pi->DocType(), ritConstant);
    TStringList Hints;
    Pi->Hints(Hints);
    EXPECT_EQ(Lines(Hints), (TLines{"Global constant", "", "pi:variant = 3"}));

    // With neither type nor value, the doc name still keeps the frame of a declaration around the
    // gaps.
    TIntfPtr<TConstantItem> Untyped(new TConstantItem);
    Untyped->SetDocName("x");
    EXPECT_EQ(Untyped->DocName(), "x = ;");

    // Removing an unknown name changes nothing and raises nothing.
    List.RmvItem("absent");
    EXPECT_EQ(List.Count(), 1);
    List.RmvConst("Pi");
    EXPECT_EQ(List.Count(), 0);
}

TEST(ScriptItems, ObjectList)
{
    class TCompiled : public TdummyInterfacedObject, public virtual IscrCompile
    {
    public:
        // The bodies are minimal because the test needs no more than an object that offers
        // IscrCompile beside one that does not.
        void scrEnumMembers(TObject*, const TscrEnumMembersCallBack&) override {}
        bool scrHasProperty(TObject*, std::string_view) override { return false; }
        std::string scrHasMethod(TObject*, std::string_view) override { return "2"; }
        TIntfPtr<IscrCompile> scrHasInterface(TObject*, std::string_view, bool) override { return nullptr; }
    } Compiled;
    TObject Plain;
    TObjectItemList List(4);
    // Stored in name order without regard to case: alpha at 0, Beta at 1 and Gamma at 2. Beta and
    // Gamma share one object.
    const struct { const char* Name; TObject* Obj; } Entries[] = {
        {"Beta", &Plain}, {"alpha", &Compiled}, {"Gamma", &Plain}};
    for (const auto& E : Entries) {
        // This reference ends with each pass of the loop, after which the list's own reference
        // keeps the item alive.
        TIntfPtr<TObjectItem> Item(new TObjectItem);
        Item->SetDocName(E.Name);
        Item->aClassName = "TThing";
        Item->aObject = E.Obj;
        List.AddItem(E.Name, Item.Get());
    }
    TObjectItem* Found = nullptr;
    EXPECT_TRUE(List.ObjbyName("BETA", Found));
    EXPECT_EQ(Found->aObject, &Plain);
    // The doc name is composed from the name and the class name, so it is longer than the text set
    // above.
    EXPECT_EQ(Found->DocName(), "Beta : TThing;");
    EXPECT_FALSE(List.ObjbyName("delta", Found));
    // A miss clears the out parameter, so no pointer from the previous search is left in it.
    EXPECT_EQ(Found, nullptr);
    int Id = -5;
    // Plain is held at positions 1 and 2, and the higher one is reported.
    EXPECT_TRUE(List.ObjectID(&Plain, Id));
    EXPECT_EQ(Id, 2) << "the last holder";
    EXPECT_FALSE(List.ObjectID(nullptr, Id));
    EXPECT_EQ(List.FindInterface("ALPHA").Get(), static_cast<IscrCompile*>(&Compiled));
    // Null has two causes here: Beta's object does not offer the interface, and delta is not in
    // the list.
    EXPECT_FALSE(List.FindInterface("beta"));
    EXPECT_FALSE(List.FindInterface("delta"));
    TIntfPtr<IscrRegisteredItem> AsItem = List.GetRegisteredItem(0);
    EXPECT_EQ(AsItem->GetDocName(), "alpha : TThing;");
}

// ---------------------------------------------------------------- registration

std::vector<std::string> MadeWith;

// Notes each construction in MadeWith, so a test can tell how often the factory ran and with which
// argument.
class TTestCompile : public TintfCompile
{
public:
    // Pairs a name with a function that makes an instance. Registration takes its address, so it
    // has static lifetime.
    static const TintfCompileClassInfo IntfClass;
    explicit TTestCompile(const Variant& Arg) : TintfCompile(Arg) { MadeWith.push_back(Arg.AsString()); }
};
const TintfCompileClassInfo TTestCompile::IntfClass = {"TTestCompile", &CreateIntfCompile<TTestCompile>};

TEST(ScriptItems, RegisterScriptFunctionOfAClassFactory)
{
    const int Codes[] = {2};
    // The name comes without a declaration, so the signature is generated. Registering it also
    // makes the part before the dot known as a class type, as the last check of this block shows.
    TIntfPtr<TFunctionItem> Item =
        RegisterScriptFunction("TForm.Create", nullptr, Codes, 0, &TTestCompile::IntfClass, "TForm");
    ASSERT_TRUE(Item);
    EXPECT_EQ(GlbFunctionList->IndexOf("TFORM.CREATE") >= 0, true);
    EXPECT_EQ(GlbFunctionList->FindFunction("tform.create"), Item.Get());
    EXPECT_EQ(Item->Signature(), "Function TForm.Create():variant;");
    // The code name is the part after the dot, while PropName keeps the full name.
    EXPECT_EQ(Item->CodeName(), "Create");
    EXPECT_EQ(Item->PropName, "TForm.Create");
    EXPECT_EQ(Item->OpCode, ocextfun);
    EXPECT_EQ(Item->GetRuntimeType().aType, GlbVariantType);
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("TForm").aType, GlbClassType);

    MadeWith.clear();
    // Nothing is cached: each lookup runs the factory and yields a separate object, so MadeWith
    // gets two entries.
    TIntfPtr<IscrCompile> First = GlbFunctionList->FindObjectInterface("TForm");
    TIntfPtr<IscrCompile> Second = GlbFunctionList->FindObjectInterface("TForm");
    ASSERT_TRUE(First);
    EXPECT_NE(First.Get(), Second.Get());
    EXPECT_EQ(MadeWith, (std::vector<std::string>{"TForm", "TForm"}));
    // Null again has two causes: Assigned is registered but has no factory, and TNothing is not
    // registered at all.
    EXPECT_FALSE(GlbFunctionList->FindObjectInterface("Assigned"));
    EXPECT_FALSE(GlbFunctionList->FindObjectInterface("TNothing"));
    // Takes the entry out of the global list for the tests that follow; Item still holds its own
    // reference.
    GlbFunctionList->RmvFunction("TForm.Create");
    EXPECT_EQ(GlbFunctionList->FindFunction("TForm.Create"), nullptr);
}

TEST(ScriptItems, DeclarationsAndTheirErrors)
{
    std::string Qualified, Method, Signature;
    // Three results come back: the full name, the part after the dot, and the declaration with its
    // keyword written as "Function".
    SplitFunctionDeclaration("function TList.Add(v:variant):integer;", Qualified, Method, Signature);
    EXPECT_EQ(Qualified, "TList.Add");
    EXPECT_EQ(Method, "Add");
    EXPECT_EQ(Signature, "Function TList.Add(v:variant):integer;");
    // The split is at the first dot, so "Format.Date.Now" gives "Date.Now". Without a keyword in
    // front the signature comes back empty.
    SplitFunctionDeclaration("Format.Date.Now", Qualified, Method, Signature);
    EXPECT_EQ(Method, "Date.Now");
    EXPECT_EQ(Signature, "");

    // Taken before the failing call, to show that a declaration that cannot be parsed leaves no
    // entry behind. The text ends right after "a:", so the parser meets the end where it expects a
    // type.
    const int Count = GlbFunctionList->Count();
    const int Codes[] = {2};
    ExpectRaises<Exception>([&] { RegisterScriptFunction("procedure Broken(a:", nullptr, Codes, 0, nullptr, ""); },
                            "Register method procedure Broken(a: error : Erreur de syntaxe Token:Eof attendu:"
                            "Identifier or array");
    EXPECT_EQ(GlbFunctionList->Count(), Count);
}

TEST(ScriptItems, RegistrationReadsTheDeclarationsOwnForm)
{
    const int Codes[] = {2};
    // With "function" in front, the class is still the name's.
    TIntfPtr<TFunctionItem> Grid =
        RegisterScriptFunction("function TGrid.Create():variant;", nullptr, Codes, 0, nullptr, "");
    ASSERT_TRUE(Grid);
    EXPECT_EQ(Grid->PropName, "TGrid.Create");
    EXPECT_EQ(GlbFunctionList->FindFunction("TGRID.CREATE"), Grid.Get());
    // The class name must come out without the keyword; the next check makes sure that the longer
    // text did not become a type.
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("TGrid").aType, GlbClassType);
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("function TGrid").aType, GlbUnknownType);
    GlbFunctionList->RmvFunction("TGrid.Create");

    // A name that is no identifier is refused with the parser's message,
    // and nothing is registered.
    const int Count = GlbFunctionList->Count();
    // One name has a letter outside ASCII and two contain a blank, once with and once without the
    // keyword in front.
    for (const char* Decl : {"TCaf\u00E9.Create", "Mon Objet.Create", "function Mon Objet.Create():variant;"}) {
        SCOPED_TRACE(Decl);
        try {
            RegisterScriptFunction(Decl, nullptr, Codes, 0, nullptr, "");
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            // Compares the start of the message and leaves open which token the parser names after
            // it.
            EXPECT_TRUE(E.Message().starts_with("Register method " + std::string(Decl) + " error : Erreur de syntaxe"))
                << E.Message();
        }
        EXPECT_EQ(GlbFunctionList->Count(), Count);
    }
    // The parser could have stopped at the accented letter, and this makes sure that the part
    // before it was not registered as a class.
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("TCaf").aType, GlbUnknownType);
}

class TRaisingResolver : public TdummyInterfacedObject, public virtual IRunTypeResolver
{
public:
    // Raises for one name and declines the others by returning false, so other type names are
    // unaffected.
    bool ResolveType(std::string_view iText, TRuntimeTypeInfo&) override
    {
        if (iText == "TBroken")
            throw Exception("resolver failed");
        return false;
    }
};

TEST(ScriptItems, RegistrationFailuresKeepTheirCause)
{
    // Both failures below happen while parameter types are looked up, and neither may change this
    // count.
    const int Count = GlbFunctionList->Count();
    const int Codes[] = {0};
    ExpectRaises<Exception>(
        [&] {
            // The inner message is kept and gets the function's name in front, so the cause stays
            // readable.
            GlbFunctionList->AddFunction("Wide", "Wide", "function Wide(a:wideString):integer", nullptr, true, Codes,
                                         0, nullptr, "", ocextfun);
        },
        "Register method Wide error : Le type wideString ne peut pas être utilisé comme paramètre");
    TRaisingResolver Resolver;
    // The resolver is a local object, so it has to be unregistered before the test ends.
    // ExpectRaises catches the expected exception, which lets the code go on to that line.
    GlbRuntimeTypeList->RegisterTypeResolver(&Resolver);
    ExpectRaises<Exception>(
        [&] {
            GlbFunctionList->AddFunction("Odd", "Odd", "function Odd(a:TBroken):integer", nullptr, true, Codes, 0,
                                         nullptr, "", ocextfun);
        },
        "Register method Odd error : resolver failed");
    GlbRuntimeTypeList->UnregisterTypeResolver(&Resolver);
    EXPECT_EQ(GlbFunctionList->Count(), Count);
}

TEST(ScriptItems, DuplicateFunctionKeepsTheFirstAndFreesTheSecond)
{
    const int Codes[] = {0};
    // No declaration is given, so the signature is generated with the placeholder parameter
    // param0.
    TIntfPtr<TFunctionItem> First =
        GlbFunctionList->AddFunction("Twice", "", "", nullptr, true, Codes, 0, nullptr, "", ocextfun);
    // The name is already taken when case is ignored. The call still returns the new item without
    // raising, so the return value alone does not tell a caller that the item was refused.
    TIntfPtr<TFunctionItem> Second = GlbFunctionList->AddFunction("TWICE", "", "procedure Twice(a,b:integer)", nullptr,
                                                                  false, Codes, 0, nullptr, "", ocextfun);
    EXPECT_EQ(GlbFunctionList->FindFunction("twice"), First.Get());
    // One reference belongs to the list and one to First, which is why the count drops to one
    // after RmvFunction.
    EXPECT_EQ(First->RefCount(), 2);
    EXPECT_EQ(Second->RefCount(), 1) << "only the caller holds the refused item";
    EXPECT_EQ(First->Signature(), "Function Twice(param0:variant):variant;");
    Second.Reset();  // freed here; the sanitizer build would report a leak otherwise
    GlbFunctionList->RmvFunction("Twice");
    EXPECT_EQ(First->RefCount(), 1);
}

// ---------------------------------------------------------------- defines and variables

TEST(ScriptItems, DefinesRememberTheirReferences)
{
    TDefineList List(0);
    // Asking has a side effect: an unknown symbol gets an entry that is switched off, with the
    // asker "unit1" recorded as a reference.
    EXPECT_FALSE(List.isDefined("DEBUG", "unit1"));
    TDefineItem* Debug = List.Find("debug");
    ASSERT_NE(Debug, nullptr);
    EXPECT_FALSE(Debug->Enable());
    EXPECT_EQ(Debug->Name(), "DEBUG");
    EXPECT_EQ(Debug->DocName(), "DEBUG");
    ASSERT_EQ(Debug->ReferenceCount(), 1);
    EXPECT_EQ(Debug->getReference(0), "unit1");
    // Switches the existing entry on instead of adding a second one.
    EXPECT_EQ(List.define("debug", "unit2"), Debug);
    // An empty reference is not recorded, so the count stays at one.
    EXPECT_TRUE(List.isDefined("Debug", ""));
    EXPECT_EQ(Debug->ReferenceCount(), 1) << "define adds no reference and, with no checker, prunes none";
    // Switches the flag off but keeps both the entry and its reference.
    List.undef("DEBUG", "unit3");
    EXPECT_FALSE(Debug->Enable());
    EXPECT_EQ(Debug->ReferenceCount(), 1);
    // Unlike isDefined, undef creates no entry for an unknown symbol.
    List.undef("absent", "x");
    EXPECT_EQ(List.Find("absent"), nullptr);

    List.Delete("Debug");
    EXPECT_EQ(List.Count(), 0);
    List.AddDefine("one");
    List.AddDefine("two");
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
}

TEST(ScriptItems, AReferenceOutsideADefinesReferencesRaises)
{
    TDefineList List(0);
    // AddDefine records no reference, while isDefined below records one, which gives an empty and
    // a one-element case for the bounds check.
    TDefineItem* Plain = List.AddDefine("PLAIN");
    ASSERT_EQ(Plain->ReferenceCount(), 0);
    List.isDefined("USED", "unit1");
    TDefineItem* Used = List.Find("USED");
    // With references or without, the same error for an index outside them.
    const struct { TDefineItem* Define; int Index; } Cases[] = {
        {Plain, 0}, {Plain, -1}, {Used, 1}, {Used, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Define->Name() + " " + std::to_string(C.Index));
        ExpectRaises<EStringListError>([&] { (void)C.Define->getReference(C.Index); },
                                       "List index out of bounds (" + std::to_string(C.Index) + ")");
    }
    EXPECT_EQ(Used->getReference(0), "unit1");
}

class TChecker : public TdummyInterfacedObject, public virtual IDefineReferenceChecker
{
public:
    // Keeps the order of the questions, from which the test reads the direction of the pruning.
    std::vector<std::string> Asked;
    bool IsValidReference(std::string_view iReference) override
    {
        Asked.emplace_back(iReference);
        return iReference.starts_with("keep");
    }
};

TEST(ScriptItems, DefinePruningAsksTheChecker)
{
    TDefineList List(0);
    // The five questions share one symbol, so a single entry collects five references in this
    // order.
    for (const char* Ref : {"keep1", "drop1", "cause", "drop2", "keep2"})
        List.isDefined("SYM", Ref);
    TChecker Checker;
    // The global points to a local object, so it is set just around the call and cleared straight
    // afterwards.
    GlbDefineReferenceChecker = &Checker;
    // Switching the flag from off to on starts the pruning. The reference that caused the change
    // stays without being asked about, which is why "cause" is missing from Asked.
    List.define("SYM", "cause");
    GlbDefineReferenceChecker = nullptr;
    TDefineItem* Sym = List.Find("SYM");
    std::vector<std::string> Left;
    for (int i = 0; i < Sym->ReferenceCount(); ++i)
        Left.push_back(Sym->getReference(i));
    EXPECT_EQ(Left, (std::vector<std::string>{"keep1", "cause", "keep2"}));
    // The references are visited from last to first, so removing one does not shift those still to
    // be visited.
    EXPECT_EQ(Checker.Asked, (std::vector<std::string>{"keep2", "drop2", "drop1", "keep1"}));

    Checker.Asked.clear();
    GlbDefineReferenceChecker = &Checker;
    List.define("SYM", "other");
    GlbDefineReferenceChecker = nullptr;
    EXPECT_TRUE(Checker.Asked.empty()) << "no change of the flag, no pruning";
}

TEST(ScriptItems, DefineListFindOfAnotherClassRaises)
{
    TDefineList List(0);
    TIntfPtr<TConstantItem> NotADefine(new TConstantItem);
    // AddItem accepts any registered item, so a list of defines can hold a constant. Find checks
    // the class and raises, so it never returns a pointer of the wrong type.
    List.AddItem("X", NotADefine.Get());
    ExpectRaises<EInvalidCast>([&] { (void)List.Find("x"); }, "Invalid class typecast");
}

// Knows a single name, compared with case, and answers with its own id, so the id a lookup returns
// tells which provider was asked.
struct TProvider : public TObject
{
    TProvider(std::string_view AKnown, std::int32_t AId) : Known(AKnown), Id(AId) {}
    std::string Known;
    std::int32_t Id;
    std::int32_t NameToId(std::string_view S) { return S == Known ? Id : -1; }
    void Set(std::int32_t, const Variant&) {}
    Variant Get(std::int32_t ID) { return Variant(ID); }
};

TEST(ScriptItems, DynamicVariablesFromTheLastEntryBack)
{
    TVariableList List(4);
    TProvider Global("Counter", 1), OwnerA("Counter", 2), OwnerB("Counter", 3);
    // Adds the same name each time, which this list allows. The provider serves both as the target
    // of the callbacks and as the owner.
    auto Add = [&List](TProvider& P, bool Local) {
        return List.AddDyna("Counter", TDynaVarNameTOId(&P, &TProvider::NameToId), TDynaSetVar(&P, &TProvider::Set),
                            TDynaGetVar(&P, &TProvider::Get), TRuntimeTypeInfo(), Local, &P);
    };
    Add(Global, false);
    Add(OwnerA, true);
    TVariableItem* Last = Add(OwnerB, true);
    EXPECT_EQ(Last->GetRuntimeType().aType, GlbUnknownType);
    EXPECT_EQ(Last->DocName(), "Counter : variant");
    EXPECT_EQ(Last->DocType(), ritVariable);

    std::int32_t VarId = 0, FunId = -9;
    // The search starts at position 2, skips that entry because it is local to OwnerB, and stops
    // at position 1. VarId is the provider's id, and FunId is the position in the list.
    EXPECT_TRUE(List.GetDynaObject("Counter", &OwnerA, VarId, FunId));
    EXPECT_EQ(VarId, 2);
    EXPECT_EQ(FunId, 1);
    EXPECT_TRUE(List.GetDynaObject("Counter", &OwnerB, VarId, FunId));
    EXPECT_EQ(VarId, 3);
    EXPECT_EQ(FunId, 2);
    TObject Stranger;
    // Neither local entry belongs to this owner, so the search goes on down to the global one at
    // position 0.
    EXPECT_TRUE(List.GetDynaObject("Counter", &Stranger, VarId, FunId));
    EXPECT_EQ(VarId, 1);
    EXPECT_EQ(FunId, 0);
    FunId = -9;
    EXPECT_FALSE(List.GetDynaObject("COUNTER", &Stranger, VarId, FunId)) << "the callback sees the name as asked";
    EXPECT_EQ(VarId, -1);
    EXPECT_EQ(FunId, -9);
    // Removes one entry, the first of that name, and ignores case. The global one goes and
    // OwnerA's moves to position 0.
    List.DelDyna("counter");
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(List.getItem(0)->OwnerSelf, &OwnerA);
}

TEST(ScriptItems, AVariableWithoutANameCallbackKnowsNoName)
{
    TVariableList List(4);
    TProvider Known("Counter", 7);
    // The owner is the list itself, and the entry can name a variable but has no way to read or
    // set one.
    List.AddDyna("Counter", TDynaVarNameTOId(&Known, &TProvider::NameToId), {}, {}, TRuntimeTypeInfo(), false, &List);
    List.AddDyna("Counter", {}, TDynaSetVar(&Known, &TProvider::Set), TDynaGetVar(&Known, &TProvider::Get),
                 TRuntimeTypeInfo(), false, &List);
    // The later entry has no callback: the earlier one answers.
    std::int32_t VarId = -9, FunId = -9;
    EXPECT_TRUE(List.GetDynaObject("Counter", &List, VarId, FunId));
    EXPECT_EQ(VarId, 7);
    EXPECT_EQ(FunId, 0);
    List.DelDyna("Counter");
    ASSERT_EQ(List.Count(), 1);
    // The entry that is left has no name callback, so the lookup fails and must leave FunId as set
    // here.
    VarId = -9;
    FunId = -9;
    EXPECT_FALSE(List.GetDynaObject("Counter", &List, VarId, FunId));
    EXPECT_EQ(FunId, -9);
}

TEST(ScriptItems, InternalStore)
{
    TInternalVar& Store = *GlbInternalVar;
    ASSERT_EQ(Store.Count(), 0);
    // Id 5 does not exist, so reading it gives the integer 0 and writing to it is dropped without
    // an error.
    EXPECT_EQ(Store.GetVarValue(5).AsInteger(), 0);
    EXPECT_EQ(VarType(Store.GetVarValue(5)), varInteger);
    Store.SetVarValue(5, Variant("lost"));
    EXPECT_EQ(Store.GetVarValue(5).AsInteger(), 0);
    // Id 0 exists even while the store counts no names, and MyResult reads the same value.
    Store.SetVarValue(0, Variant("result"));
    EXPECT_EQ(Store.GetVarValue(0).AsString(), "result");
    EXPECT_EQ(Store.MyResult().AsString(), "result");

    // Names get their ids from 1 upwards in the order they are added, because 0 is taken by the
    // result.
    Store.AddName("alpha");
    Store.AddName("beta");
    EXPECT_EQ(Store.VarNameToId("RESULT"), 0);
    EXPECT_EQ(Store.VarNameToId("alpha"), 1);
    EXPECT_EQ(Store.VarNameToId("beta"), 2);
    EXPECT_EQ(Store.VarNameToId("gamma"), -1);
    Store.SetVarValue(2, Variant(42));
    EXPECT_EQ(Store.GetVarValue(2).AsInteger(), 42);
    // An id that exists but was never written gives an empty value, unlike the 0 that an id
    // outside the range gives.
    EXPECT_TRUE(Store.GetVarValue(1).IsEmpty());
    EXPECT_EQ(Store.GetVarValue(-1).AsInteger(), 0);

    // The lookup assumes name order: a name added out of order may be missed.
    Store.AddName("aardvark");
    EXPECT_EQ(Store.VarNameToId("aardvark"), -1);
    // The store is global and this test starts by requiring it to be empty, so names and result
    // are both reset.
    Store.Clear();
    Store.SetMyResult(Variant());
}

} // namespace
