/*
 * Checks the wrappers through which scripts reach persistent objects: properties read and written
 * by name, methods run, the compile-time view of a class, and who frees what. The fixture
 * registers TGadget with its own wrapper class and the alias "Widget" before each test, and
 * restarts the script units afterwards. TGadget publishes properties of many kinds through a
 * static table, and the wrappers work from that table rather than from the C++ types. The tests at
 * the end stand outside the fixture, stop or restart the units themselves and must put the full
 * set back for those that follow.
 */
#include "scrwrappers.h"

#include "scripttest.h"
#include "scrdocumentation.h"
#include "scrmanager.h"
#include "umethods.h"
#include "vruntype.h"

#include "uq7tools.h"

#include "classes.h"
#include "typinfo.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

enum TShade { shLight, shMedium, shDark };
// Names go by ordinal, so their order must match TShade: index 2 is shDark.
constexpr const char* ShadeNames[] = {"shLight", "shMedium", "shDark"};
constexpr TTypeInfo TypeInfoShade = MakeEnumType("TShade", ShadeNames);
constexpr TTypeInfo TypeInfoShades = MakeSetType("TShades", TypeInfoShade);
constexpr const char* BoolNames[] = {"no", "yes"};
// An enumeration with value names of its own, but called "BOOLEAN". The Flag property uses it to
// show that the type's name, whatever its case, makes a property read as a boolean.
constexpr TTypeInfo TypeInfoLowerBoolean = MakeEnumType("BOOLEAN", BoolNames);

// Counts each TGadget destroyed, locals and descendants included, so a test sets it to 0 right
// before the part it measures.
int GadgetsFreed = 0;

// A persistent class with a published property of every kind.
class TGadget : public TPersistent
{
public:
    // Only declared here. The definition comes after the property table, which needs the finished
    // class for its member pointers.
    static const TClassInfo ClassInfo;
    // Wrapper lookup starts from this class, so a descendant that wants to be told apart must
    // override it, as TSmallGadget does.
    TClass ClassType() const override { return &ClassInfo; }
    TGadget() = default;
    ~TGadget() override { ++GadgetsFreed; }

    int Count() const { return FCount; }
    void SetCount(int V) { FCount = V; }
    bool Active() const { return FActive; }
    void SetActive(bool V) { FActive = V; }
    bool Flag() const { return FFlag; }
    void SetFlag(bool V) { FFlag = V; }
    TShade Shade() const { return FShade; }
    void SetShade(TShade V) { FShade = V; }
    double When() const { return FWhen; }
    void SetWhen(double V) { FWhen = V; }
    double Size() const { return FSize; }
    void SetSize(double V) { FSize = V; }
    Currency Price() const { return FPrice; }
    void SetPrice(Currency V) { FPrice = V; }
    double Ratio() const { return FRatio; }
    void SetRatio(double V) { FRatio = V; }
    std::string Caption() const { return FCaption; }
    void SetCaption(std::string_view V) { FCaption = V; }
    std::string Code() const { return FCode; }
    void SetCode(std::string_view V) { FCode = V; }
    // The child is a plain pointer and is not owned; the tests point it at their own locals.
    TGadget* Child() const { return FChild; }
    void SetChild(TGadget* V) { FChild = V; }
    Variant Data() const { return FData; }
    void SetData(const Variant& V) { FData = V; }
    std::int64_t Big() const { return FBig; }
    void SetBig(std::int64_t V) { FBig = V; }
    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent V) { FOnChange = V; }

    void Assign(const TPersistent* Source) override
    {
        // Only Count and Caption are copied. A null source or one of another class fails the cast
        // and goes to the base class.
        auto* Other = dynamic_cast<const TGadget*>(Source);
        if (!Other)
            return TPersistent::Assign(Source);
        FCount = Other->FCount;
        FCaption = Other->FCaption;
    }

private:
    int FCount = 0;
    bool FActive = false;
    bool FFlag = false;
    TShade FShade = shLight;
    double FWhen = 0, FSize = 0, FRatio = 0;
    Currency FPrice;
    std::string FCaption, FCode;
    TGadget* FChild = nullptr;
    Variant FData;
    std::int64_t FBig = 0;
    TNotifyEvent FOnChange;
};

// Takes only the address of ClassInfo, so it can stand before that object's definition. The Child
// property needs it in the table below.
constexpr TTypeInfo TypeInfoGadget = MakeClassType("TGadget", &TGadget::ClassInfo);

// Each entry ties a getter and setter to a published name and a type description, and the
// description decides how the wrapper treats the value. When, Size and Ratio are all double in
// C++, yet as Double, Extended and Single they read as a date, a double and nothing at all.
constexpr TPropInfo GadgetProps[] = {
    Property<&TGadget::Count, &TGadget::SetCount>("Count", TypeInfoInteger),
    Property<&TGadget::Active, &TGadget::SetActive>("Active", TypeInfoBoolean),
    Property<&TGadget::Flag, &TGadget::SetFlag>("Flag", TypeInfoLowerBoolean),
    Property<&TGadget::Shade, &TGadget::SetShade>("Shade", TypeInfoShade),
    Property<&TGadget::When, &TGadget::SetWhen>("When", TypeInfoDouble),
    Property<&TGadget::Size, &TGadget::SetSize>("Size", TypeInfoExtended),
    Property<&TGadget::Price, &TGadget::SetPrice>("Price", TypeInfoCurrency),
    Property<&TGadget::Ratio, &TGadget::SetRatio>("Ratio", TypeInfoSingle),
    Property<&TGadget::Caption, &TGadget::SetCaption>("Caption", TypeInfoString),
    Property<&TGadget::Code, &TGadget::SetCode>("Code", TypeInfoAnsiString),
    Property<&TGadget::Child, &TGadget::SetChild>("Child", TypeInfoGadget),
    Property<&TGadget::Data, &TGadget::SetData>("Data", TypeInfoVariant),
    Property<&TGadget::Big, &TGadget::SetBig>("Big", TypeInfoInt64),
    Property<&TGadget::OnChange, &TGadget::SetOnChange>("OnChange", TypeInfoNotifyEvent),
};

// constinit makes the compiler refuse anything but constant initialisation, so the class data is
// ready before any dynamic initialiser runs.
constinit const TClassInfo TGadget::ClassInfo = MakeClassInfo<TGadget>("TGadget", &TPersistent::ClassInfo, GadgetProps);

// Not registered: wrapped with its nearest registered ancestor's wrappers.
class TSmallGadget : public TGadget
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
};
// Lists no properties of its own. The link to TGadget's class data is what leads lookups to the
// registered ancestor.
constinit const TClassInfo TSmallGadget::ClassInfo =
    MakeClassInfo<TSmallGadget>("TSmallGadget", &TGadget::ClassInfo);

// A wrapper class of its own, to see which one a lookup chose.
class TGadgetWrapper : public TintfEPersistent
{
public:
    static const TintfEPersistentClassInfo IntfClass;

protected:
    using TintfEPersistent::TintfEPersistent;
};
// The factory is instantiated for this very class, so a wrapper made through IntfClass can be
// recognised by dynamic_cast.
const TintfEPersistentClassInfo TGadgetWrapper::IntfClass = {"TGadgetWrapper", &CreateEPersistent<TGadgetWrapper>};

// Holds one counted reference on the wrapper a variant holds, for the scope.
class THeld
{
public:
    explicit THeld(const Variant& V) { VarAssignRefCounted(FValue, V); }
    // Assigning Null gives the reference back, and if it was the last one the wrapper is freed
    // here.
    ~THeld() { VarAssignRefCounted(FValue, Variant::Null()); }
    // Not copyable: a default copy would bypass VarAssignRefCounted, while its destructor would
    // still give a reference back.
    THeld(const THeld&) = delete;
    THeld& operator=(const THeld&) = delete;
    const Variant& Value() const { return FValue; }
    // The variant holds an untyped address stored from a TObject pointer, so it must first be cast
    // back to exactly that type. Only then can dynamic_cast find the wrapper, or give null when
    // the object is something else.
    TintfEPersistent* Wrapper() const { return dynamic_cast<TintfEPersistent*>(static_cast<TObject*>(FValue.VPointer())); }

private:
    Variant FValue;
};

class ScriptWrappers : public testing::Test
{
protected:
    void SetUp() override
    {
        const int Codes[] = {2};
        // The wrapper class passed here is what FindEWrapper answers for TGadget. "Widget" is a
        // second name for the same entry, not a second class.
        RegisterScriptableClass(&TGadget::ClassInfo, Codes, 0, nullptr, &TGadgetWrapper::IntfClass, nullptr, "Widget");
    }
    void TearDown() override { RestartScriptUnits(); }

    // A wrapper around Obj, counted for the test's scope.
    TIntfPtr<TintfEPersistent> Wrap(TPersistent* Obj)
    {
        // The wrapper class follows the object's actual class. No instance pair is registered, so
        // the wrapper does not own Obj, and tests may pass their locals.
        return TIntfPtr<TintfEPersistent>(GlbScriptableClasses->FindEWrapper(Obj->ClassType())->Create(Obj));
    }
};

TEST_F(ScriptWrappers, PersistentIsRegisteredAtStart)
{
    // The fixture registers only TGadget, so this entry comes from the start of the unit itself.
    TFunctionItem* Create = GlbFunctionList->FindFunction("TPersistent.Create");
    ASSERT_NE(Create, nullptr);
    EXPECT_EQ(GlbFunctionList->IndexOf("TPERSISTENT.CREATE") >= 0, true);
    EXPECT_EQ(Create->GetDocPath(), "/Root/sdeControls/Functions/TPersistent.Create");
    EXPECT_EQ(Create->Signature(), "Function TPersistent.Create():variant;");
    EXPECT_EQ(Create->IntfFactory, &TintfCPersistent::IntfClass);
    // The function item keeps the factory as a bare address, so it is cast back to its function
    // type before the comparison.
    EXPECT_EQ(reinterpret_cast<TPersistentFactory>(Create->ProcAddr), &DefaultPersistentFactory);
    // While the unit is started, this global hook points to IsScriptableClass; without the unit it
    // is DefaultClassParamCheck, as a later test shows.
    EXPECT_EQ(ClassParamCheck, &IsScriptableClass);
    EXPECT_FALSE(GlbScriptManager->IsRegisteredClass("TPersistent"));
}

TEST_F(ScriptWrappers, RegistrationWithAnAlias)
{
    // One registration with an alias adds two creation functions, one under each name.
    EXPECT_NE(GlbFunctionList->FindFunction("TGadget.Create"), nullptr);
    EXPECT_NE(GlbFunctionList->FindFunction("WIDGET.CREATE"), nullptr);
    // Class name and alias, in differing case, lead to one entry and one class.
    for (const char* Name : {"TGadget", "tgadget", "Widget", "WIDGET"}) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(GlbScriptManager->FindRuntimeType(Name).aType, GlbPersistentType);
        ASSERT_NE(GlbScriptableClasses->Find(Name), nullptr);
        EXPECT_EQ(GlbScriptableClasses->Find(Name)->aClass, &TGadget::ClassInfo);
        EXPECT_TRUE(IsScriptableClass(Name));
    }
    // The lookup ignores case, but the alias keeps the spelling it was registered with.
    EXPECT_EQ(GlbScriptableClasses->Find("widget")->Alias(), "Widget");
    EXPECT_EQ(GetClass("TGadget"), &TGadget::ClassInfo) << "made known to the class registry";
    // Parameters typed by the class name and by the alias, in lower case, both parse, and the
    // first item comes out as a persistent type.
    TMethodDescriptor WithClass("procedure(g:TGadget; w:widget)");
    EXPECT_FALSE(WithClass.Error()) << WithClass.ErrorMsg();
    EXPECT_EQ(WithClass.getItem(0)->pRuntimeType().aType, GlbPersistentType);
    // A name must be registered itself. The fallback to an ancestor, tested next, works only when
    // looking up by class.
    EXPECT_FALSE(IsScriptableClass("TSmallGadget"));
}

TEST_F(ScriptWrappers, NearestAncestorForAnUnregisteredDescendant)
{
    // Lookup by class climbs until it meets a registered one. TSmallGadget stops at TGadget,
    // TStringList goes up to TPersistent and gets the general wrapper, and TObject lies above both
    // and gets null.
    EXPECT_EQ(GlbScriptableClasses->Find(&TSmallGadget::ClassInfo)->aClass, &TGadget::ClassInfo);
    EXPECT_EQ(GlbScriptableClasses->FindEWrapper(&TSmallGadget::ClassInfo), &TGadgetWrapper::IntfClass);
    EXPECT_EQ(GlbScriptableClasses->FindEWrapper(&TStringList::ClassInfo), &TintfEPersistent::IntfClass);
    EXPECT_EQ(GlbScriptableClasses->FindEWrapper(&TObject::ClassInfo), nullptr);
    TSmallGadget Small;
    THeld Held(WrapPersistent(&Small));
    ASSERT_NE(Held.Wrapper(), nullptr);
    // The wrapper is the ancestor's kind, while the object inside is still the descendant itself.
    EXPECT_NE(dynamic_cast<TGadgetWrapper*>(Held.Wrapper()), nullptr);
    EXPECT_EQ(Held.Wrapper()->Persistent(), &Small);
}

TEST_F(ScriptWrappers, ReadsAndWritesEveryKind)
{
    TGadget Gadget, Other;
    TSmallGadget Small;
    TStringList NotAGadget;
    TIntfPtr<TintfEPersistent> W = Wrap(&Gadget);
    THeld WrappedOther(WrapPersistent(&Other));
    Variant PlainObject;
    // A bare object in a variant, without a wrapper. The cast to TObject comes first because
    // readers turn the untyped address back into that type. Small is a TGadget by descent, so it
    // is a valid child.
    PlainObject.SetCustom(varObject, static_cast<TObject*>(&Small));
    Variant WrongObject;
    // A persistent object too, but no TGadget, so the Child property has to refuse it.
    WrongObject.SetCustom(varObject, static_cast<TObject*>(&NotAGadget));

    // Written, then read back: the variant type read and its serialised text.
    const struct { const char* Name; Variant Written; TVarType ReadType; const char* ReadText; } Cases[] = {
        {"COUNT", Variant("42"), varInt64, "42"},
        {"ACTIVE", Variant(1), varBoolean, "true"},
        {"FLAG", Variant(true), varBoolean, "true"},         // "BOOLEAN": the name in any case
        {"SHADE", Variant(2), varInt64, "2"},                // the third value
        {"WHEN", Variant(45000.5), varDate, ""},             // a double reads as a date
        {"SIZE", Variant(2.5), varDouble, "2.5"},
        {"PRICE", Variant(12.3456), varDouble, "12.3456"},
        {"RATIO", Variant(9.0), varEmpty, ""},               // single: never written, read unassigned
        {"CAPTION", Variant("Hello"), varUString, "Hello"},
        {"CODE", Variant(17), varUString, "17"},
        {"DATA", Variant("anything"), varUString, "anything"},
        {"BIG", Variant(5), varEmpty, ""},                   // 64-bit integer: not handled
        {"ONCHANGE", Variant(1), varEmpty, ""},
        {"NOSUCH", Variant(1), varNull, ""},
    };
    // Names are given in upper case although the table publishes them as "Count" or "Active".
    // COUNT shows the conversion both ways: the text "42" is stored as the integer 42 and read
    // back as a 64-bit integer. Kinds that are not handled read as Empty, while an unknown name
    // reads as Null.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        W->scrSetProperty(nullptr, C.Name, C.Written);
        Variant Read = W->scrGetProperty(nullptr, C.Name);
        EXPECT_EQ(VarType(Read), C.ReadType);
        // An empty ReadText means there is no text to compare, as for the date, whose value is
        // checked separately below.
        if (*C.ReadText) {
            EXPECT_EQ(SerializeVariant(Read), C.ReadText);
        }
    }
    EXPECT_EQ(Gadget.Count(), 42);
    EXPECT_TRUE(Gadget.Active());
    EXPECT_TRUE(Gadget.Flag());
    EXPECT_EQ(Gadget.Shade(), shDark);
    EXPECT_DOUBLE_EQ(W->scrGetProperty(nullptr, "WHEN").AsDouble(), 45000.5);
    // Currency counts in ten-thousandths: 12.3456 is held as 123456.
    EXPECT_EQ(Gadget.Price().Value, 123456);
    // The 9.0 written to Ratio and the 5 written to Big were dropped without an error, so both
    // fields keep their initial 0.
    EXPECT_EQ(Gadget.Ratio(), 0.0);
    EXPECT_EQ(Gadget.Big(), 0);
    EXPECT_EQ(Gadget.Code(), "17");

    W->scrSetProperty(nullptr, "CHILD", WrappedOther.Value());
    EXPECT_EQ(Gadget.Child(), &Other) << "the wrapped object, not the wrapper";
    W->scrSetProperty(nullptr, "CHILD", PlainObject);
    EXPECT_EQ(Gadget.Child(), &Small);
    // A value that holds no object clears the child instead of raising.
    W->scrSetProperty(nullptr, "CHILD", Variant("text"));
    EXPECT_EQ(Gadget.Child(), nullptr);
    // Sets the child again after the text cleared it, so that the refused write below has an old
    // value to preserve.
    W->scrSetProperty(nullptr, "CHILD", PlainObject);
    ExpectRaises<Exception>([&] { W->scrSetProperty(nullptr, "CHILD", WrongObject); }, "setProperty Invalid class ");
    // The class is checked before the setter runs, so the failed write changes nothing.
    EXPECT_EQ(Gadget.Child(), &Small);
    {
        // Reading the property wraps the child, and Held's kind of scope object keeps that wrapper
        // counted while it is looked at.
        THeld Child(W->scrGetProperty(nullptr, "CHILD"));
        ASSERT_NE(Child.Wrapper(), nullptr);
        EXPECT_EQ(Child.Wrapper()->Persistent(), &Small);
    }
    Gadget.SetChild(nullptr);
    // A null child reads as Null, not as a wrapper around nothing.
    EXPECT_TRUE(W->scrGetProperty(nullptr, "CHILD").IsNull());

    W->scrSetProperty(nullptr, "NOSUCH", Variant(1));
    EXPECT_TRUE(W->scrGetProperty(nullptr, "NOSUCH").IsNull());
    // An unknown method answers Null rather than raising, and FREE does the same.
    EXPECT_TRUE(W->scrExecMethod(nullptr, "NOSUCH", {}).IsNull());
    EXPECT_TRUE(W->scrExecMethod(nullptr, "FREE", {}).IsNull());
    // The wrapper serves as its own IscrExecute. The cast picks the right base, whose address may
    // differ from that of the whole object.
    EXPECT_EQ(W->IntfExecute(), static_cast<IscrExecute*>(W.Get()));
    EXPECT_EQ(W->scrEnumExecute(TscrEnumExecuteCallBack()), 0);
}

TEST_F(ScriptWrappers, AssignCopiesTheWrappedObject)
{
    TGadget Target, Source;
    Source.SetCount(7);
    Source.SetCaption("copied");
    TIntfPtr<TintfEPersistent> W = Wrap(&Target);
    THeld WrappedSource(WrapPersistent(&Source));
    // The argument is the wrapper; ASSIGN takes the object out of it before calling TGadget's
    // Assign. WrappedSource keeps the wrapper counted during the call.
    const Variant Args[] = {WrappedSource.Value()};
    // Empty means the method ran and has no result. Null, as in the last check below, means that
    // no method matched.
    EXPECT_TRUE(W->scrExecMethod(nullptr, "ASSIGN", Args).IsEmpty());
    EXPECT_EQ(Target.Count(), 7);
    EXPECT_EQ(Target.Caption(), "copied");

    const Variant NotPersistent[] = {Variant(3)};
    ExpectRaises<Exception>([&] { W->scrExecMethod(nullptr, "ASSIGN", NotPersistent); },
                            "(TPersistent.Assign) Paramètre invalide, attendu TPersistent");
    // With no arguments at all the same error is raised as for a wrong one.
    ExpectRaises<Exception>([&] { W->scrExecMethod(nullptr, "ASSIGN", {}); },
                            "(TPersistent.Assign) Paramètre invalide, attendu TPersistent");
    // The argument is as wrong as before but raises nothing, because the lower-case name fails to
    // match first.
    EXPECT_TRUE(W->scrExecMethod(nullptr, "assign", NotPersistent).IsNull()) << "names are compared exactly";
}

TEST_F(ScriptWrappers, CompileWrapper)
{
    // Only the part before the dot is taken as the class name, so the message names TNope.
    ExpectRaises<Exception>([] { TIntfPtr<TintfCompile> C(TintfCPersistent::IntfClass.Create(Variant("TNope.X"))); },
                            "Persistent class TNope not registered");
    // An alias is no name of the class registry.
    ExpectRaises<Exception>([] { (void)GlbFunctionList->FindObjectInterface("Widget"); },
                            "Persistent class Widget not registered");
    TIntfPtr<IscrCompile> Compile(TintfCPersistent::IntfClass.Create(Variant("TGadget.Create")));
    EXPECT_TRUE(Compile->scrHasProperty(nullptr, "CAPTION"));
    EXPECT_TRUE(Compile->scrHasProperty(nullptr, "CHILD"));
    EXPECT_FALSE(Compile->scrHasProperty(nullptr, "ONCHANGE")) << "events are no properties";
    EXPECT_FALSE(Compile->scrHasProperty(nullptr, "NOSUCH"));
    // The answer is a text, and an empty one means there is no such method. The lower-case "free"
    // gets the empty text because names are compared exactly here too.
    EXPECT_EQ(Compile->scrHasMethod(nullptr, "FREE"), "2");
    EXPECT_EQ(Compile->scrHasMethod(nullptr, "ASSIGN"), "0");
    EXPECT_EQ(Compile->scrHasMethod(nullptr, "free"), "");
    EXPECT_EQ(Compile->scrHasMethod(nullptr, "CLEAR"), "");
    // Caption exists but holds no object, so there is no interface to give.
    EXPECT_FALSE(Compile->scrHasInterface(nullptr, "CAPTION", false));

    // Without an instance the view comes from the property's declared type, so it knows the class
    // TGadget but has no object.
    TIntfPtr<IscrCompile> ChildView = Compile->scrHasInterface(nullptr, "CHILD", false);
    ASSERT_TRUE(ChildView);
    auto* Child = dynamic_cast<TintfCPersistent*>(ChildView.Get());
    ASSERT_NE(Child, nullptr);
    EXPECT_EQ(Child->PersistentClass(), &TGadget::ClassInfo);
    EXPECT_EQ(Child->Instance(), nullptr);

    TGadget Gadget, Inner;
    Gadget.SetChild(&Inner);
    TIntfPtr<IscrCompile> WithInstance = CompileInterfaceOf(&TGadget::ClassInfo, &Gadget);
    // With an instance and the last argument true, the live Child value is read, so the new view
    // points at Inner.
    TIntfPtr<IscrCompile> InnerView = WithInstance->scrHasInterface(nullptr, "CHILD", true);
    EXPECT_EQ(dynamic_cast<TintfCPersistent*>(InnerView.Get())->Instance(), &Inner);
    EXPECT_FALSE(CompileInterfaceOf(&TObject::ClassInfo, nullptr));

    // The list of scriptable classes finds the view by alias as well, and the script manager
    // reaches the same kind of view through its own lookup below.
    TIntfPtr<IscrCompile> Typed = GlbScriptableClasses->FindTypeInterface("widget");
    ASSERT_TRUE(Typed);
    EXPECT_EQ(dynamic_cast<TintfCPersistent*>(Typed.Get())->PersistentClass(), &TGadget::ClassInfo);
    EXPECT_FALSE(GlbScriptableClasses->FindTypeInterface("TNone"));
    EXPECT_TRUE(GlbScriptManager->FindTypeInterface("TGadget"));
}

struct TMembers
{
    std::vector<std::string> Codes;
    // Has the shape the member callback needs and keeps only the code names, in the order they are
    // reported.
    void Member(TObject*, TRegisteredItem* Item) { Codes.push_back(Item->CodeName()); }
};

class TGadgetDocumentation : public TIntfDocumentation
{
public:
    TGadgetDocumentation() : TIntfDocumentation(sdeControls, "TGadget", "Gadget") {}
    void enumProperties(TObject* obj, const TscrEnumPropertiesCallBack& iCallBack) override
    {
        // Hands over a full declaration. What the enumeration reports is the name taken from it:
        // "property Caption: string;" becomes "Caption".
        iCallBack(obj, "property Caption: string;", mpsReadWrite);
    }
};

TEST_F(ScriptWrappers, MembersFromTheDocumentation)
{
    // No pointer is kept: constructing the object is enough for the member enumeration to find it
    // for TGadget.
    new TGadgetDocumentation;
    TIntfPtr<IscrCompile> Compile = CompileInterfaceOf(&TGadget::ClassInfo, nullptr);
    TMembers Sink;
    Compile->scrEnumMembers(nullptr, TscrEnumMembersCallBack(&Sink, &TMembers::Member));
    EXPECT_EQ(Sink.Codes, (std::vector<std::string>{"Caption"}));
}

TEST_F(ScriptWrappers, WrapAndUnwrap)
{
    TObject Plain;
    // A plain TObject has no persistent wrapper, so the result is Null, the same as for nullptr.
    EXPECT_TRUE(WrapPersistent(&Plain).IsNull());
    EXPECT_TRUE(WrapPersistent(nullptr).IsNull());
    TStringList Unregistered;
    THeld ByBase(WrapPersistent(&Unregistered));
    ASSERT_NE(ByBase.Wrapper(), nullptr) << "TPersistent's entry serves every persistent class";
    // Unwrapping returns the object inside the wrapper, not the wrapper.
    EXPECT_EQ(ObjectOfVariant(ByBase.Value()), &Unregistered);

    Variant AsObject;
    AsObject.SetCustom(varObject, static_cast<TObject*>(&Plain));
    Variant AsRef;
    AsRef.SetCustom(varRef, static_cast<TObject*>(&Plain));
    // Variants that carry a bare object, tagged varObject or varRef, give that object back
    // directly. A number or an unset variant gives nullptr without raising.
    EXPECT_EQ(ObjectOfVariant(AsObject), &Plain);
    EXPECT_EQ(ObjectOfVariant(AsRef), &Plain);
    EXPECT_EQ(ObjectOfVariant(Variant(3)), nullptr);
    EXPECT_EQ(ObjectOfVariant(Variant()), nullptr);
}

TEST_F(ScriptWrappers, FactoryObjectsGoWithTheirWrapper)
{
    // Later counts are compared with this one, so the test does not depend on the list being
    // empty.
    const int Before = GlbRegisteredInstances->Count();
    {
        // The factory makes an object, its wrapper and the pair that ties them together. Held has
        // the only reference, so leaving the scope ends all three.
        THeld Held(DefaultPersistentFactory());
        ASSERT_NE(Held.Wrapper(), nullptr);
        EXPECT_EQ(Held.Wrapper()->RefCount(), 1);
        EXPECT_EQ(GlbRegisteredInstances->Count(), Before + 1);
        GlbRegisteredInstances->Lock();
        // Both lookups run under the list's lock. They use EXPECT on purpose for the reader to
        // keep: a failing ASSERT would return at once and skip UnLock.
        EXPECT_GE(GlbRegisteredInstances->FindByWrapper(Held.Wrapper()), 0);
        EXPECT_GE(GlbRegisteredInstances->FindByInstance(Held.Wrapper()->Persistent()), 0);
        GlbRegisteredInstances->UnLock();
    }
    // The release freed the wrapper, the pair and the object (the sanitizer
    // build reports the object otherwise).
    EXPECT_EQ(GlbRegisteredInstances->Count(), Before);

    GadgetsFreed = 0;
    auto* Gadget = new TGadget;
    TintfEPersistent* Wrapper = GlbScriptableClasses->FindEWrapper(Gadget->ClassType())->Create(Gadget);
    // The pair is what hands the gadget over to the wrapper; without it, the wrapper's end leaves
    // the object alone, as the next test shows.
    GlbRegisteredInstances->Add(Wrapper, Gadget);
    // A newly created wrapper has no reference yet. Taking one and giving it back brings the count
    // to its end and frees the wrapper, and the gadget with it.
    Wrapper->AddRef();
    Wrapper->Release();
    EXPECT_EQ(GadgetsFreed, 1);

    TComponent Owner(nullptr);
    // This component already has an owner that will delete it. The pair goes when the wrapper
    // does, but the component must stay, or Owner would be left with a dead entry.
    auto* Part = new TComponent(&Owner);
    TintfEPersistent* PartWrapper = TintfEPersistent::IntfClass.Create(Part);
    GlbRegisteredInstances->Add(PartWrapper, Part);
    PartWrapper->AddRef();
    PartWrapper->Release();
    EXPECT_EQ(GlbRegisteredInstances->Count(), Before);
    ASSERT_EQ(Owner.ComponentCount(), 1) << "the owner keeps its component";
    EXPECT_EQ(Owner.Components(0), Part);
}

TEST(ScriptWrappersUnit, WrapperOutlivingTheUnit)
{
    GadgetsFreed = 0;
    auto* Gadget = new TGadget;
    // No pair is added, so the gadget stays the test's own to delete.
    TintfEPersistent* Wrapper = TintfEPersistent::IntfClass.Create(Gadget);
    Wrapper->AddRef();
    // Restarts the other units without the wrapper unit while a wrapper is still alive. The list
    // of scriptable classes is then gone and the parameter hook is back to its default.
    RestartScriptUnits(/*WithWrappers=*/false);
    EXPECT_FALSE(IsScriptableClass("TPersistent"));
    EXPECT_EQ(ClassParamCheck, &DefaultClassParamCheck);
    Wrapper->Release();  // looks nothing up
    EXPECT_EQ(GadgetsFreed, 0);
    delete Gadget;
    // Brings the wrapper unit back for the tests that follow.
    RestartScriptUnits();
}

// Its start registers with the class registry and the script manager: a
// list without the manager is refused before anything starts, naming both.
TEST(ScrWrappersUnit, NotStartedWithoutTheScriptManager)
{
    // The units must be stopped first, since a manager still running from an earlier test would
    // satisfy the need.
    StopScriptUnits();
    ExpectRaises<EInvalidOperation>([] { StartUnits({&UnitScrWrappers}); },
                                    "unit \"scrwrappers\" needs unit \"scrmanager\", which is neither started nor listed");
    // Being listed is not enough: the units start in list order, so the manager has to come before
    // the wrappers. The message differs from the one for a missing unit.
    ExpectRaises<EInvalidOperation>(
        [] { StartUnits({&UnitScrWrappers, &UnitVRuntype, &UnitUMethods, &UnitScrManager}); },
        "unit \"scrwrappers\" needs unit \"scrmanager\", which is listed after it");
    EXPECT_FALSE(UnitStarted(UnitScrWrappers));
    // The refusal comes before the first start, so even the units in the list that could have
    // started were not.
    EXPECT_EQ(GlbScriptManager, nullptr);
    // Starts the full set again, which also shows that the refused attempts left nothing in the
    // way.
    RestartScriptUnits();
    EXPECT_TRUE(UnitStarted(UnitScrWrappers));
}

} // namespace
