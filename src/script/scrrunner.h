#pragma once

// The contract of a script engine, without one: the compiled program
// (TByteCode, counted by hand and lockable), the abstract engine
// (TabsRunner), the owning wrapper that gets an engine from the script
// manager's runner factory, the run-time context passed between engines,
// and code patterns. Every operation without an implementation raises
// EAbstractError.

#include "scrinterfaces.h"

#include "syssync.h"

#include "methods.h"
#include "object.h"
#include "variants.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStream;
class TConstantList;
class TObjectItemList;
class TByteCode;
class TabsRunner;
class TRunner;

// One line of a code dump.
using TcbDump = TMethod<void(std::int32_t iAdresse, std::int32_t iSourceLine, std::string_view iOperand,
                             std::string_view iArgument, std::int64_t iTime)>;

// Four object slots (not owned) carried between engines. An index outside
// 0 to 3 raises EAssertionFailed "Echec de l'assertion".
struct TRuntimeContext
{
    TObject* rtArray[4] = {};

    void Initialize();
    // Empty, then filled by Sender's engine when Sender is a runner or an engine.
    void Initialize(TObject* Sender);
    void Finalize() {}
    void SetValue(int index, TObject* value);
    TObject* GetValue(int index) const;
    bool IsValueSet(int index) const;
};

// The engine. Every operation raises EAbstractError here; an engine
// overrides them.
class TabsRunner : public TObject
{
public:
    TabsRunner() = default;
    ~TabsRunner() override;
    TabsRunner(const TabsRunner&) = delete;
    TabsRunner& operator=(const TabsRunner&) = delete;

    virtual std::int32_t GetProfilerSize();
    virtual std::int32_t GetTag();
    virtual void SetTag(std::int32_t Value);
    virtual std::string GetErrorName();
    virtual void SetErrorName(std::string_view Value);
    virtual IscrExecute* GetEIntf();
    virtual void SetEIntf(IscrExecute* Value);
    virtual Variant* GetPArgs();
    virtual void SetPArgs(Variant* Value);
    virtual bool GetDone();
    virtual std::int32_t GetCodePointer();
    virtual std::int32_t GetLinePointer();
    virtual long double GetTime();
    virtual long double GetTimeInit();
    virtual Variant GetResult();
    virtual void Init(TByteCode* iByteCode, IscrExecute* iEIntf);
    virtual void Clear();
    virtual void ClearBreakPoints();
    virtual void AddLineBreakPoint(std::int32_t iLine);
    virtual void AddCodeBreakPoint(std::int32_t iCode);
    virtual bool Evaluate(std::string_view iVariableName, Variant& value);
    virtual TConstantList* LocalVariablesAsConsts();
    virtual TObjectItemList* LocalVariablesAsObjects();
    virtual void Profile();
    virtual void setProfilerData(TStream& ms);
    virtual void getProfilerData(TStream& ms);
    virtual void Reset();
    virtual void Run();
    virtual void RunFrom(std::int32_t aCurPos);
    virtual bool Step();
    virtual void RunUntil(std::int32_t aCurpos);
    virtual void Halt();
    virtual void Skip();
    virtual void StepLine();
    virtual void RunUntilLine(std::int32_t aLine);
    virtual void SkipLine();
    virtual std::int32_t RunAnonymous(std::int32_t AEntry, std::int32_t AExit, bool iNoCatchException);
    virtual void Error(std::string_view iMsg);
    virtual void Error(std::int32_t num);
    virtual void DumpCode(std::int32_t Acurpos, const TcbDump& cbDump);
    virtual void GetRuntimeContext(TRuntimeContext& dest);
    virtual void SetRunTimeContext(const TRuntimeContext& iRunContext);
    virtual void CopyRunTimeContext(TabsRunner* iRunner);
    virtual Variant* GetVariableAddress(std::int32_t id);
    virtual Variant GetVariable(std::int32_t id);
    virtual void SetVariable(std::int32_t id, const Variant& value);
    virtual Variant getConstant(std::int32_t id);
    virtual void SetRTContext(std::int32_t iContext, TObject* iValue);
    virtual TObject* GetRTContext(std::int32_t iContext);
};

// Owns an engine from the script manager's runner factory and forwards to it.
class TRunner : public TObject
{
public:
    // The factory's or Init's exception passes on, nothing left behind.
    TRunner(TByteCode* iByteCode, IscrExecute* iEIntf);
    ~TRunner() override;
    TRunner(const TRunner&) = delete;
    TRunner& operator=(const TRunner&) = delete;

    TabsRunner* Engine() const { return fRunner.get(); }
    TRunner* Next() const { return fNext; }
    void SetNext(TRunner* Value) { fNext = Value; }

    void Clear() { fRunner->Clear(); }
    void ClearBreakPoints() { fRunner->ClearBreakPoints(); }
    void AddLineBreakPoint(std::int32_t iLine) { fRunner->AddLineBreakPoint(iLine); }
    void AddCodeBreakPoint(std::int32_t iCode) { fRunner->AddCodeBreakPoint(iCode); }
    bool Evaluate(std::string_view iVariableName, Variant& value) { return fRunner->Evaluate(iVariableName, value); }
    TConstantList* LocalVariablesAsConsts() { return fRunner->LocalVariablesAsConsts(); }
    TObjectItemList* LocalVariablesAsObjects() { return fRunner->LocalVariablesAsObjects(); }
    void Profile() { fRunner->Profile(); }
    void setProfilerData(TStream& ms) { fRunner->setProfilerData(ms); }
    void getProfilerData(TStream& ms) { fRunner->getProfilerData(ms); }
    void Reset() { fRunner->Reset(); }
    void Run() { fRunner->Run(); }
    void RunFrom(std::int32_t aCurPos) { fRunner->RunFrom(aCurPos); }
    void Halt() { fRunner->Halt(); }
    bool Step() { return fRunner->Step(); }
    void RunUntil(std::int32_t aCurpos) { fRunner->RunUntil(aCurpos); }
    void Skip() { fRunner->Skip(); }
    void StepLine() { fRunner->StepLine(); }
    void RunUntilLine(std::int32_t aLine) { fRunner->RunUntilLine(aLine); }
    void SkipLine() { fRunner->SkipLine(); }
    void DumpCode(std::int32_t Acurpos, const TcbDump& cbDump) { fRunner->DumpCode(Acurpos, cbDump); }
    void GetRuntimeContext(TRuntimeContext& dest) { fRunner->GetRuntimeContext(dest); }
    void SetRunTimeContext(const TRuntimeContext& iRunContext) { fRunner->SetRunTimeContext(iRunContext); }
    // From another runner's engine, or from an engine; other objects are ignored.
    void CopyRunTimeContext(TObject* iObject);
    void SetRTContext(std::int32_t iContext, TObject* iValue) { fRunner->SetRTContext(iContext, iValue); }
    TObject* GetRTContext(std::int32_t iContext) { return fRunner->GetRTContext(iContext); }

    std::int32_t ProfilerSize() { return fRunner->GetProfilerSize(); }
    std::int32_t Tag() { return fRunner->GetTag(); }
    void SetTag(std::int32_t Value) { fRunner->SetTag(Value); }
    std::string ErrorName() { return fRunner->GetErrorName(); }
    void SetErrorName(std::string_view Value) { fRunner->SetErrorName(Value); }
    IscrExecute* EIntf() { return fRunner->GetEIntf(); }
    void SetEIntf(IscrExecute* Value) { fRunner->SetEIntf(Value); }
    Variant* PArgs() { return fRunner->GetPArgs(); }
    void SetPArgs(Variant* Value) { fRunner->SetPArgs(Value); }
    bool Done() { return fRunner->GetDone(); }
    std::int32_t CodePointer() { return fRunner->GetCodePointer(); }
    std::int32_t LinePointer() { return fRunner->GetLinePointer(); }
    long double Time() { return fRunner->GetTime(); }
    long double TimeInit() { return fRunner->GetTimeInit(); }
    Variant Result() { return fRunner->GetResult(); }

private:
    std::unique_ptr<TabsRunner> fRunner;
    TRunner* fNext = nullptr;
};

// A compiled program, counted by hand from 1 (the creator's reference) and
// shared between runners on several threads.
class TByteCode : public TObject
{
public:
    TByteCode();
    TByteCode(const TByteCode&) = delete;
    TByteCode& operator=(const TByteCode&) = delete;

    int _AddRef();
    // Frees the byte code when the count drops to 0.
    int _Release();
    // Drops one reference.
    void Free() { _Release(); }
    int RefCount() const;
    void Lock();
    void UnLock();

    virtual bool GetCompiled();
    virtual bool GetSuccess();
    bool Compiled() { return GetCompiled(); }
    bool Success() { return GetSuccess(); }

protected:
    ~TByteCode() override;

private:
    TOSCriticalSection fLock;
    std::int32_t fRefCount = 1;
};

using TPatternFrame = std::vector<std::uint8_t>;

// A named routine the engine calls on a frame of bytes. Listed by the
// script manager from construction to destruction.
class TCodePattern : public TObject
{
public:
    TCodePattern();
    ~TCodePattern() override;
    TCodePattern(const TCodePattern&) = delete;
    TCodePattern& operator=(const TCodePattern&) = delete;

    virtual std::string Name();
    virtual std::int32_t FrameLength();
    virtual void Execute(TabsRunner* h, TPatternFrame* frm);
};
