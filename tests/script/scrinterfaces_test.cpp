/*
 * Checks how long script objects live under reference counting, and how the host reaches an object
 * through its compile and execute interfaces. The counted classes add to the shared Destroyed
 * counter in their destructors; a test sets it to zero first and then reads from it when an object
 * died. The compile tests cover the base class's default answers and an override. The last test
 * calls an uncounted stack object through interface pointers and through a Variant.
 */
#include "scrinterfaces.h"

#include "uq7tools.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the thread test releases references on several threads, and a release may run the
// destructor.
std::atomic<int> Destroyed{0};

class TCounted : public TscrInterfacedObject
{
public:
    ~TCounted() override { ++Destroyed; }
    int Value = 7;

protected:
    // A reference taken and dropped while building must not free the object.
    explicit TCounted(bool TouchReference = false)
    {
        // Takes the count from zero to one and back while the constructor is still running. If
        // that release freed the object, the caller would get a pointer to destroyed memory.
        if (TouchReference) {
            TIntfPtr<IUnknownDecRefCount> Self(this);
        }
    }
};

class TCountingCompile : public TintfCompile
{
public:
    using TintfCompile::TintfCompile;
    ~TCountingCompile() override { ++Destroyed; }
    std::string scrHasMethod(TObject*, std::string_view) override { return "2"; }
};

TEST(ScrInterfacedObject, FreedWithoutAnyReference)
{
    Destroyed = 0;
    TCounted* Obj = NewScrObject<TCounted>();
    EXPECT_EQ(Obj->RefCount(), 0);
    // With a count of zero nobody else holds the object, so Free destroys it directly.
    Obj->Free();
    EXPECT_EQ(Destroyed, 1);
}

TEST(ScrInterfacedObject, CountsReferences)
{
    Destroyed = 0;
    TCounted* Obj = NewScrObject<TCounted>();
    // Both calls return the new count, and the release that reaches zero frees the object, so Obj
    // is dangling until it is assigned again.
    EXPECT_EQ(Obj->_AddRef(), 1);
    EXPECT_EQ(Obj->_Release(), 0);
    EXPECT_EQ(Destroyed, 1);

    Obj = NewScrObject<TCounted>(true);
    EXPECT_EQ(Destroyed, 1) << "a reference dropped in the constructor freed it";
    EXPECT_EQ(Obj->RefCount(), 0);

    Obj->_AddRef();
    Obj->_AddRef();
    // Unlike _Release, this lowers the count without freeing. At zero the object is still alive,
    // and the test has to call Free.
    EXPECT_EQ(Obj->DecRefCount(), 1);
    EXPECT_EQ(Obj->DecRefCount(), 0);
    EXPECT_EQ(Destroyed, 1) << "DecRefCount must never free";
    Obj->Free();
    EXPECT_EQ(Destroyed, 2);
}

TEST(ScrInterfacedObject, FreeWhileReferencedRaisesAndKeepsTheObject)
{
    Destroyed = 0;
    TCounted* Obj = NewScrObject<TCounted>();
    {
        TIntfPtr<IUnknownDecRefCount> Ref(Obj);
        try {
            // Ref still holds the object, so Free must raise and leave both the object and its
            // count as they were.
            Obj->Free();
            FAIL() << "no exception";
        }
        catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), "Invalid destruction");
        }
        EXPECT_EQ(Destroyed, 0);
        EXPECT_EQ(Obj->Value, 7);
        EXPECT_EQ(Obj->RefCount(), 1);
        // Takes the count from one to two and back, so Ref again holds the last reference when its
        // scope ends.
        Obj->_AddRef();
        Obj->DecRefCount();
    }
    // The last reference's release freed it.
    EXPECT_EQ(Destroyed, 1);
}

TEST(ScrInterfacedObject, ThreadsCountAtomically)
{
    Destroyed = 0;
    TCounted* Obj = NewScrObject<TCounted>();
    // This reference keeps the count at one or more while the workers run. Without it, one
    // worker's release could reach zero and free the object under the others.
    Obj->_AddRef();
    std::vector<std::thread> Threads;
    for (int t = 0; t < 4; ++t)
        Threads.emplace_back([Obj] {
            for (int i = 0; i < 10000; ++i) {
                Obj->_AddRef();
                Obj->_Release();
            }
        });
    for (auto& T : Threads)
        T.join();
    // Four threads each made 10000 balanced pairs, so a lost update would show as a count other
    // than one.
    EXPECT_EQ(Obj->RefCount(), 1);
    EXPECT_EQ(Destroyed, 0);
    Obj->_Release();
    EXPECT_EQ(Destroyed, 1);
}

TEST(IntfCompile, DefaultsAndLastReleaseFrees)
{
    // The base class answers "no" to everything: an empty string means no such method, the
    // interface is null and nothing is enumerated.
    TIntfPtr<IscrCompile> Plain(TintfCompile::IntfClass.Create(Variant("TFoo")));
    EXPECT_FALSE(Plain->scrHasProperty(nullptr, "NAME"));
    EXPECT_EQ(Plain->scrHasMethod(nullptr, "FREE"), "");
    EXPECT_FALSE(Plain->scrHasInterface(nullptr, "OWNER", false));
    int Calls = 0;
    struct TSink
    {
        int* Calls;
        void Member(TObject*, TRegisteredItem*) { ++*Calls; }
    } Sink{&Calls};
    Plain->scrEnumMembers(nullptr, TscrEnumMembersCallBack(&Sink, &TSink::Member));
    EXPECT_EQ(Calls, 0);

    Destroyed = 0;
    // A new object starts with no references, so AddRef returns one and the matching Release
    // destroys it.
    auto* Compile = new TCountingCompile(Variant("TFoo"));
    EXPECT_EQ(Compile->AddRef(), 1);
    // The call goes through the interface pointer and still reaches the override.
    EXPECT_EQ(Compile->IntfCompile()->scrHasMethod(nullptr, "EXECUTE"), "2");
    EXPECT_EQ(Compile->Release(), 0);
    EXPECT_EQ(Destroyed, 1);
}

// An object of another library: not counted, implementing the CS variant.
class TExecuteNode : public TdummyInterfacedObject, public virtual IscrExecuteCS
{
public:
    // Keeps the last property write, so the test can see what came through the Variant.
    std::string LastSet;
    Variant LastValue;

    void scrSetProperty(TObject*, std::string_view iPropName, const Variant& Value) override
    {
        LastSet = iPropName;
        LastValue = Value;
    }
    Variant scrGetProperty(TObject*, std::string_view iPropName) override { return Variant("get " + std::string(iPropName)); }
    Variant scrExecMethod(TObject*, std::string_view iMethodName, std::span<const Variant> Args) override
    {
        return Variant(std::string(iMethodName) + ":" + std::to_string(Args.size()));
    }
    // The CS methods forward to the plain ones, so a caller gets the same result through either
    // interface.
    void scrSetPropertyCS(TObject* Sender, std::string_view iPropName, const Variant& Value) override
    {
        scrSetProperty(Sender, iPropName, Value);
    }
    Variant scrGetPropertyCS(TObject* Sender, std::string_view iPropName) override
    {
        return scrGetProperty(Sender, iPropName);
    }
    Variant scrExecMethodCS(TObject* Sender, std::string_view iMethodName, std::span<const Variant> Args) override
    {
        return scrExecMethod(Sender, iMethodName, Args);
    }
};

TEST(ScrInterfaces, OneExecuteInterfaceAcrossLibraries)
{
    TExecuteNode Node;
    TObject* AsObject = &Node;
    IscrExecute* Execute = Supports<IscrExecute>(AsObject);
    IscrExecuteCS* ExecuteCS = Supports<IscrExecuteCS>(AsObject);
    ASSERT_NE(Execute, nullptr);
    ASSERT_NE(ExecuteCS, nullptr);
    // IscrExecute is a shared virtual base, so both routes must end at the same address and not at
    // two copies.
    EXPECT_EQ(static_cast<IscrExecute*>(ExecuteCS), Execute);
    EXPECT_EQ(Supports<IscrCompile>(AsObject), nullptr);

    Variant V;
    // The Variant carries the interface pointer under a custom type, and the Var functions below
    // pass their calls on to Node through it.
    V.SetCustom(varIscrExecute, Execute);
    EXPECT_EQ(VarGetProperty(V, "CAPTION").AsString(), "get CAPTION");
    VarSetProperty(V, "CAPTION", Variant(5));
    EXPECT_EQ(Node.LastSet, "CAPTION");
    EXPECT_EQ(Node.LastValue.AsInteger(), 5);
    const Variant Args[] = {Variant(1), Variant(2)};
    EXPECT_EQ(VarCallMethod(V, "RUN", Args).AsString(), "RUN:2");
    EXPECT_EQ(ExecuteCS->scrGetPropertyCS(nullptr, "X").AsString(), "get X");
    // Node lives on the stack and is not counted, so the Variant is made to drop the pointer here.
    V.ForgetCustom();
}

} // namespace
