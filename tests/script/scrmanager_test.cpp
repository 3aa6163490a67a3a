/*
 * Checks how the global script manager answers lookups by name: runtime types, wrapper interfaces,
 * code patterns and registered items. What the tests register goes into process-wide lists, so the
 * fixture restarts the script units after each test and nothing carries over to the next. A stub
 * compile wrapper notes its constructor argument in a shared list, which shows whether the
 * manager's own registry or a resolver built it, and with which text.
 */
#include "scrmanager.h"

#include "scripttest.h"
#include "scritems.h"
#include "scrrunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gets one entry for each TManagedCompile built, in order. The unit restart does not empty it, so
// a test must clear it before comparing.
std::vector<std::string> Built;

class TManagedCompile : public TintfCompile
{
public:
    static const TintfCompileClassInfo IntfClass;
    explicit TManagedCompile(const Variant& Arg) : TintfCompile(Arg) { Built.push_back(Arg.AsString()); }
};
const TintfCompileClassInfo TManagedCompile::IntfClass = {"TManagedCompile", &CreateIntfCompile<TManagedCompile>};

class ScriptManager : public testing::Test
{
protected:
    // Each test leaves a fresh manager behind.
    void TearDown() override { RestartScriptUnits(); }
};

TEST_F(ScriptManager, FindRuntimeTypeChain)
{
    // One name goes in as a persistent class and the other as a plain class, so the cases below
    // must tell GlbPersistentType from GlbClassType. A name in neither list gives GlbUnknownType
    // instead of an error.
    GlbScriptManager->RegisterPersistentClass("TMyForm", "TMyForm", &TManagedCompile::IntfClass);
    GlbScriptManager->RegisterClass("TPlainThing");
    const struct { const char* Name; TRuntimeType* Type; } Cases[] = {
        {"Integer", GlbIntegerType}, {"tmyform", GlbPersistentType}, {"TMYFORM", GlbPersistentType},
        {"TPlainThing", GlbClassType}, {"tplainthing", GlbClassType}, {"TNobody", GlbUnknownType},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(GlbScriptManager->FindRuntimeType(C.Name).aType, C.Type);
    }
}

TEST_F(ScriptManager, RegisterClassSkipsPersistentAliases)
{
    // The alias comes first and the type name second: "Frm" is what lookups match, "TMyForm" is
    // what the item keeps in aTypeName.
    GlbScriptManager->RegisterPersistentClass("Frm", "TMyForm", &TManagedCompile::IntfClass);
    const int Before = GlbScriptManager->ClassCount();
    // The name matches the alias "Frm" but for its case, so the call is dropped without an error
    // and the count stays at Before.
    GlbScriptManager->RegisterClass("frm");
    EXPECT_EQ(GlbScriptManager->ClassCount(), Before);
    EXPECT_FALSE(GlbScriptManager->IsRegisteredClass("FRM"));
    GlbScriptManager->RegisterClass("TOther");
    GlbScriptManager->RegisterClass("tother");
    EXPECT_EQ(GlbScriptManager->ClassCount(), Before + 1);
    // The first registration of an alias wins: "FRM" already stands for TMyForm, so the new type
    // name is ignored and the item found below still reads "TMyForm".
    GlbScriptManager->RegisterPersistentClass("FRM", "TSomethingElse", nullptr);
    const int Index = GlbScriptManager->PersistentList()->IndexOf("FRM");
    ASSERT_GE(Index, 0);
    EXPECT_EQ(GlbScriptManager->PersistentList()->GetItem(Index)->aTypeName, "TMyForm");
}

// A resolver that knows one name and one runtime type. It compares names exactly, case included,
// and its wrappers carry "from " or "runtime " before the name, so Built tells which of the two
// methods made them.
class TTypeResolver : public TdummyInterfacedObject, public virtual IscrTypeResolver
{
public:
    TTypeResolver(std::string_view Known, TRuntimeType* Answer) : FKnown(Known), FAnswer(Answer) {}
    bool ResolveType(std::string_view iText, TRuntimeTypeInfo& aResult) override
    {
        if (iText != FKnown)
            return false;
        aResult.SetSimpleType(FAnswer);
        return true;
    }
    TIntfPtr<IscrCompile> FindTypeInterface(std::string_view iTypeName) override
    {
        // Counted before the name is compared, so a refusal counts as a question too.
        ++Asked;
        if (iTypeName != FKnown)
            return nullptr;
        return TIntfPtr<IscrCompile>(new TManagedCompile(Variant("from " + FKnown)));
    }
    TIntfPtr<IscrCompile> FindRuntimeTypeInterface(const TRuntimeTypeInfo& iType) override
    {
        if (iType.aType != FAnswer)
            return nullptr;
        return TIntfPtr<IscrCompile>(new TManagedCompile(Variant("runtime " + FKnown)));
    }
    int Asked = 0;

private:
    std::string FKnown;
    TRuntimeType* FAnswer;
};

TEST_F(ScriptManager, FindTypeInterface)
{
    Built.clear();
    GlbScriptManager->RegisterPersistentClass("TMyForm", "TMyForm", &TManagedCompile::IntfClass);
    // Each call builds a new wrapper, and it is built with the registered spelling: asking for
    // "tmyform" still puts "TMyForm" into Built.
    TIntfPtr<IscrCompile> A = GlbScriptManager->FindTypeInterface("tmyform");
    TIntfPtr<IscrCompile> B = GlbScriptManager->FindTypeInterface("TMyForm");
    ASSERT_TRUE(A);
    EXPECT_NE(A.Get(), B.Get());
    EXPECT_EQ(Built, (std::vector<std::string>{"TMyForm", "TMyForm"}));

    TTypeResolver First("TFirst", GlbObjectType), Second("TSecond", GlbExceptionType);
    // Resolvers are asked in the order they were registered. These two are locals, destroyed
    // before TearDown restarts the units, so the test must unregister them itself.
    GlbScriptManager->RegisterTypeResolver(&First);
    GlbScriptManager->RegisterTypeResolver(&Second);
    EXPECT_EQ(GlbScriptManager->ResolverCount(), 2);
    EXPECT_EQ(GlbScriptManager->getResolver(1).Get(), &Second);
    Built.clear();
    // First is asked and refuses, then Second answers, so both counters stand at 1. The next
    // lookup, "TFirst", ends at First and leaves Second at 1.
    EXPECT_TRUE(GlbScriptManager->FindTypeInterface("TSecond"));
    EXPECT_EQ(First.Asked, 1);
    EXPECT_EQ(Second.Asked, 1);
    EXPECT_TRUE(GlbScriptManager->FindTypeInterface("TFirst"));
    EXPECT_EQ(Second.Asked, 1) << "the first answered";
    EXPECT_FALSE(GlbScriptManager->FindTypeInterface("TThird"));
    EXPECT_EQ(Built, (std::vector<std::string>{"from TSecond", "from TFirst"}));

    TRuntimeTypeInfo Exception;
    Exception.SetSimpleType(GlbExceptionType);
    Built.clear();
    // First answers only for GlbObjectType and refuses, so Second builds the wrapper. For the
    // integer type below both refuse and the result is null.
    EXPECT_TRUE(GlbScriptManager->FindRuntimeTypeInterface(Exception));
    EXPECT_EQ(Built, (std::vector<std::string>{"runtime TSecond"}));
    TRuntimeTypeInfo Integer;
    Integer.SetSimpleType(GlbIntegerType);
    EXPECT_FALSE(GlbScriptManager->FindRuntimeTypeInterface(Integer));

    // The type registry asks the same resolvers.
    TRuntimeTypeInfo Found;
    EXPECT_TRUE(GlbRuntimeTypeList->Find("TSecond", false, Found));
    EXPECT_EQ(Found.aType, GlbExceptionType);
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("TFirst").aType, GlbObjectType);
    // Unregistering from the manager also takes the resolver out of the type registry, which is
    // why both resolver counts drop to 0 and both names become unknown again.
    GlbScriptManager->UnregisterTypeResolver(&First);
    GlbScriptManager->UnregisterTypeResolver(&Second);
    EXPECT_EQ(GlbScriptManager->ResolverCount(), 0);
    EXPECT_EQ(GlbRuntimeTypeList->ResolverCount(), 0);
    EXPECT_FALSE(GlbRuntimeTypeList->Find("TSecond", false, Found));
    EXPECT_EQ(GlbScriptManager->FindRuntimeType("TFirst").aType, GlbUnknownType);
}

// Constructing a pattern is enough to make it findable and destroying it takes it out, so the
// tests need no register call.
class TNamedPattern : public TCodePattern
{
public:
    explicit TNamedPattern(std::string_view Name) : FName(Name) {}
    std::string Name() override { return FName; }

private:
    std::string FName;
};

TEST_F(ScriptManager, CodePatterns)
{
    EXPECT_EQ(GlbScriptManager->FindCodePattern("Copy"), nullptr);
    TNamedPattern First("Copy"), Second("COPY"), Other("Move");
    // "Copy" and "COPY" are the same name to the lookup, and the pattern made first is returned.
    EXPECT_EQ(GlbScriptManager->FindCodePattern("copy"), &First);
    EXPECT_EQ(GlbScriptManager->FindCodePattern("MOVE"), &Other);
    EXPECT_EQ(GlbScriptManager->FindCodePattern("Fill"), nullptr);
    // TNamedPattern overrides only Name, so FrameLength reaches the base class, which raises.
    ExpectRaises<EAbstractError>([&] { (void)First.FrameLength(); }, "Abstract Error");
    {
        TNamedPattern Gone("Gone");
        EXPECT_EQ(GlbScriptManager->FindCodePattern("gone"), &Gone);
    }
    EXPECT_EQ(GlbScriptManager->FindCodePattern("gone"), nullptr) << "a destroyed pattern leaves the list";
}

TEST_F(ScriptManager, FindRegisteredItemOrder)
{
    // The constant is added before the function, yet the function is found first: the order of the
    // lists decides, not the order of registration. Once the function is removed, the constant
    // shows through.
    GlbConstantList->AddConst("Twin", Variant(1));
    const int Codes[] = {0};
    GlbFunctionList->AddFunction("Twin", "", "", nullptr, true, Codes, 0, nullptr, "", 26);
    TRegisteredItem* Found = GlbScriptManager->FindRegisteredItem("twin");
    ASSERT_NE(Found, nullptr);
    EXPECT_EQ(Found->DocType(), ritFunction);
    GlbFunctionList->RmvFunction("Twin");
    EXPECT_EQ(GlbScriptManager->FindRegisteredItem("TWIN")->DocType(), ritConstant);
    // Defines are not among the lists searched, so a name known only there gives null, as an
    // unknown one does.
    GlbDefineList->AddDefine("OnlyADefine");
    EXPECT_EQ(GlbScriptManager->FindRegisteredItem("OnlyADefine"), nullptr);
    EXPECT_EQ(GlbScriptManager->FindRegisteredItem("nothing"), nullptr);
}

TEST_F(ScriptManager, UnitRestartsCleanly)
{
    // The restart brings back the built-in function and variable, sets the documentation entry to
    // sdeControls and leaves the constant list empty.
    RestartScriptUnits();
    ASSERT_NE(GlbFunctionList, nullptr);
    EXPECT_NE(GlbFunctionList->FindFunction("Assigned"), nullptr);
    EXPECT_NE(GlbVariableList->FindItem("__InternalVar"), nullptr);
    EXPECT_EQ(GlbCurrentDocEntry, sdeControls);
    EXPECT_EQ(GlbConstantList->Count(), 0);
}

} // namespace
