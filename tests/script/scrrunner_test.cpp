/*
 * Checks the reference count and lock of byte code, the forwarding from TRunner to its engine, and
 * the four slots of a runtime context. A stub engine stands in behind GlbRunnerFactory: the
 * fixture installs the factory, TRunner's constructor calls it and then Init, and the engine
 * writes what happens to the shared Log. Tests outside that fixture rely on the default factory
 * being back in place, which TearDown sees to. Byte code is freed by its count, so each test gives
 * back the reference it got from new.
 */
#include "scrrunner.h"

#include "scripttest.h"
#include "scrmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts destroyed TTestByteCode objects. It is atomic because the last release could come from
// one of the worker threads below.
std::atomic<int> ByteCodesFreed{0};

class TTestByteCode : public TByteCode
{
protected:
    // The protected destructor keeps the tests from making one as a local or deleting it through
    // this type, so it ends when its count runs out.
    ~TTestByteCode() override { ++ByteCodesFreed; }
};

TEST(ScriptRunner, ByteCodeCountsByHand)
{
    ByteCodesFreed = 0;
    TByteCode* Code = new TTestByteCode;
    // A new object already carries one reference, the creator's. Free gives back one reference and
    // destroys only at the last: here 2 falls to 1 and the object lives on.
    EXPECT_EQ(Code->RefCount(), 1);
    EXPECT_EQ(Code->_AddRef(), 2);
    Code->Free();
    EXPECT_EQ(ByteCodesFreed, 0);
    EXPECT_EQ(Code->RefCount(), 1);
    Code->Lock();
    Code->Lock();  // re-entrant for the holding thread
    Code->UnLock();
    Code->UnLock();
    // TTestByteCode overrides neither query, so both raise from the base class.
    ExpectRaises<EAbstractError>([Code] { (void)Code->Compiled(); }, "Abstract Error");
    ExpectRaises<EAbstractError>([Code] { (void)Code->Success(); }, "Abstract Error");
    Code->Free();
    EXPECT_EQ(ByteCodesFreed, 1);
}

TEST(ScriptRunner, ByteCodeCountsAcrossThreads)
{
    ByteCodesFreed = 0;
    TByteCode* Code = new TTestByteCode;
    std::vector<std::thread> Threads;
    // Four threads make 10000 balanced pairs each while the creator's reference holds the object.
    // A lost update would leave a count other than 1 or free the object too early.
    for (int t = 0; t < 4; ++t)
        Threads.emplace_back([Code] {
            for (int i = 0; i < 10000; ++i) {
                Code->_AddRef();
                Code->Lock();
                Code->UnLock();
                Code->_Release();
            }
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Code->RefCount(), 1);
    EXPECT_EQ(ByteCodesFreed, 0);
    Code->Free();
    EXPECT_EQ(ByteCodesFreed, 1);
}

TEST(ScriptRunner, DefaultFactoryRefusesAndLeavesNothing)
{
    TByteCode* Code = new TTestByteCode;
    // The exception leaves the constructor, so no TRunner destructor runs. The count of 1
    // afterwards shows that the failed runner kept no reference to the byte code.
    ExpectRaises<Exception>([Code] { TRunner Runner(Code, nullptr); }, "Runner factory not implemented");
    EXPECT_EQ(Code->RefCount(), 1);
    Code->Free();
}

// Stands for the engine, which lies outside the script host.
struct TEngineLog
{
    int Made = 0, Freed = 0;
    TByteCode* ByteCode = nullptr;
    IscrExecute* EIntf = nullptr;
    std::vector<std::string> Calls;
    bool FailInit = false;
};
// Global because the factory takes no arguments and so has no other way to hand a log to the
// engine it makes.
TEngineLog Log;

class TTestEngine : public TabsRunner
{
public:
    TTestEngine() { ++Log.Made; }
    ~TTestEngine() override { ++Log.Freed; }

    void Init(TByteCode* iByteCode, IscrExecute* iEIntf) override
    {
        // Raises before anything is recorded, at a point where the engine object already exists.
        if (Log.FailInit)
            throw Exception("engine refused");
        Log.ByteCode = iByteCode;
        Log.EIntf = iEIntf;
    }
    void Run() override { Log.Calls.push_back("Run"); }
    bool Step() override
    {
        Log.Calls.push_back("Step");
        return true;
    }
    std::int32_t GetTag() override { return FTag; }
    void SetTag(std::int32_t Value) override { FTag = Value; }
    void AddLineBreakPoint(std::int32_t iLine) override { Log.Calls.push_back("Line " + std::to_string(iLine)); }
    void GetRuntimeContext(TRuntimeContext& dest) override
    {
        for (int i = 0; i < 4; ++i)
            dest.SetValue(i, FContext[i]);
    }
    void SetRTContext(std::int32_t iContext, TObject* iValue) override { FContext[iContext] = iValue; }
    TObject* GetRTContext(std::int32_t iContext) override { return FContext[iContext]; }
    void CopyRunTimeContext(TabsRunner* iRunner) override
    {
        for (int i = 0; i < 4; ++i)
            FContext[i] = iRunner->GetRTContext(i);
    }

private:
    std::int32_t FTag = 0;
    // Slots 0 to 3, not owned: the tests put addresses of their own locals here.
    TObject* FContext[4] = {};
};

TabsRunner* TestFactory()
{
    return new TTestEngine;
}

class ScriptRunnerEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh log also sets FailInit back to false, so a test that wants the failure sets it
        // in its own body.
        Log = TEngineLog();
        GlbRunnerFactory = &TestFactory;
        FCode = new TTestByteCode;
    }
    void TearDown() override
    {
        // Without this, the test that expects the default factory to refuse would depend on the
        // order in which tests run. The runners are locals of the test bodies and are gone by the
        // time the fixture gives back its byte code.
        GlbRunnerFactory = &DefaultRunnerFactory;
        FCode->Free();
    }
    TByteCode* FCode = nullptr;
};

// Only its address matters, to show that the runner passes it on to Init. The calls themselves do
// nothing.
class TExecute : public TdummyInterfacedObject, public virtual IscrExecute
{
public:
    void scrSetProperty(TObject*, std::string_view, const Variant&) override {}
    Variant scrGetProperty(TObject*, std::string_view) override { return {}; }
    Variant scrExecMethod(TObject*, std::string_view, std::span<const Variant>) override { return {}; }
};

TEST_F(ScriptRunnerEngine, ForwardsToTheEngine)
{
    TExecute Execute;
    {
        TRunner Runner(FCode, &Execute);
        // The constructor alone has made and initialised the engine; nothing has been run yet.
        EXPECT_EQ(Log.Made, 1);
        EXPECT_EQ(Log.ByteCode, FCode);
        EXPECT_EQ(Log.EIntf, &Execute);
        Runner.Run();
        EXPECT_TRUE(Runner.Step());
        Runner.AddLineBreakPoint(12);
        EXPECT_EQ(Log.Calls, (std::vector<std::string>{"Run", "Step", "Line 12"}));
        Runner.SetTag(7);
        EXPECT_EQ(Runner.Tag(), 7);
        EXPECT_EQ(Runner.Engine()->GetTag(), 7);
        // The stub engine implements neither Halt nor Done, so the base class's error comes out
        // through the runner.
        ExpectRaises<EAbstractError>([&] { Runner.Halt(); }, "Abstract Error");
        ExpectRaises<EAbstractError>([&] { (void)Runner.Done(); }, "Abstract Error");
        EXPECT_EQ(Log.Freed, 0);
    }
    EXPECT_EQ(Log.Freed, 1);
}

TEST_F(ScriptRunnerEngine, InitThatRaisesFreesTheHalfMadeRunner)
{
    Log.FailInit = true;
    ExpectRaises<Exception>([this] { TRunner Runner(FCode, nullptr); }, "engine refused");
    // The engine was made before Init raised, and it is freed although no runner ever came to be.
    EXPECT_EQ(Log.Made, 1);
    EXPECT_EQ(Log.Freed, 1);
}

TEST_F(ScriptRunnerEngine, CopiesTheRuntimeContext)
{
    TObject A, B, C;
    TRunner Source(FCode, nullptr);
    Source.SetRTContext(0, &A);
    Source.SetRTContext(3, &B);
    TRunner Target(FCode, nullptr);
    // The source may be another runner, as here, or an engine itself, as below.
    Target.CopyRunTimeContext(&Source);
    EXPECT_EQ(Target.GetRTContext(0), &A);
    EXPECT_EQ(Target.GetRTContext(3), &B);

    TTestEngine Engine;
    Engine.SetRTContext(1, &C);
    // The copy replaces all four slots and does not merge: Engine has only slot 1 set, so slot 0,
    // which held A, becomes null.
    Target.CopyRunTimeContext(&Engine);
    EXPECT_EQ(Target.GetRTContext(0), nullptr);
    EXPECT_EQ(Target.GetRTContext(1), &C);

    TObject Plain;
    // An object that is neither runner nor engine leaves the target's slots as they were, and so
    // does nullptr.
    Target.CopyRunTimeContext(&Plain);
    EXPECT_EQ(Target.GetRTContext(1), &C);
    Target.CopyRunTimeContext(nullptr);
    EXPECT_EQ(Target.GetRTContext(1), &C);

    TRuntimeContext Context;
    // Initialize pulls the slots from a runner or an engine. Slot 1 of Source was never set, so it
    // counts as not set.
    Context.Initialize(&Source);
    EXPECT_EQ(Context.GetValue(0), &A);
    EXPECT_TRUE(Context.IsValueSet(3));
    EXPECT_FALSE(Context.IsValueSet(1));
    Context.Initialize(&Engine);
    EXPECT_EQ(Context.GetValue(1), &C);
}

TEST(ScriptRunner, RuntimeContextSlots)
{
    TObject Plain, Value;
    TRuntimeContext Context;
    Context.SetValue(2, &Value);
    // A plain object has no context to give, so Initialize only clears: slot 2, filled just
    // before, is unset again.
    Context.Initialize(&Plain);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Context.IsValueSet(i));
    Context.SetValue(3, &Value);
    EXPECT_EQ(Context.GetValue(3), &Value);
    Context.Finalize();
    // Valid indexes are 0 to 3. The list takes 4, the first one past the end, a far one and two
    // negative ones, and all three accessors must refuse them.
    for (int Bad : {4, 100, -1, -5}) {
        SCOPED_TRACE(Bad);
        ExpectRaises<EAssertionFailed>([&] { Context.SetValue(Bad, &Value); }, "Echec de l'assertion");
        ExpectRaises<EAssertionFailed>([&] { (void)Context.GetValue(Bad); }, "Echec de l'assertion");
        ExpectRaises<EAssertionFailed>([&] { (void)Context.IsValueSet(Bad); }, "Echec de l'assertion");
    }
    // Slot 3 was filled above and reads as unset after Initialize without a source.
    Context.Initialize();
    EXPECT_FALSE(Context.IsValueSet(3));
}

} // namespace
