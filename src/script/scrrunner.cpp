/*
 * Supplies the shared parts around a script engine, while the engine itself comes from
 * GlbRunnerFactory. A TRunner obtains its engine when it is built, calls Init on it at once and
 * owns it from then on; the base TabsRunner raises EAbstractError for its operations.
 * TRuntimeContext carries object pointers from one engine to another. TByteCode ends with its
 * reference count and has a lock that its users take themselves. Code patterns enter and leave the
 * script manager's list on their own.
 */
#include "scrrunner.h"

#include "scrmanager.h"

#include "sysutils.h"

#include <algorithm>
#include <atomic>

namespace {

[[noreturn]] void AbstractError()
{
    throw EAbstractError("Abstract Error");
}

void CheckContextIndex(int index)
{
    // Four slots: a negative index is refused as one above 3 is.
    Assert(index >= 0 && index <= 3);
}

} // namespace

// ---------------------------------------------------------------- TRuntimeContext

void TRuntimeContext::Initialize()
{
    std::fill(std::begin(rtArray), std::end(rtArray), nullptr);
}

// The slots are cleared first, so a Sender that is null or of another class leaves four nulls.
// TRunner and TabsRunner are separate classes under TObject, hence the two casts; a runner passes
// the call to its engine.
void TRuntimeContext::Initialize(TObject* Sender)
{
    Initialize();
    if (auto* Runner = dynamic_cast<TRunner*>(Sender))
        Runner->GetRuntimeContext(*this);
    else if (auto* Engine = dynamic_cast<TabsRunner*>(Sender))
        Engine->GetRuntimeContext(*this);
}

void TRuntimeContext::SetValue(int index, TObject* value)
{
    CheckContextIndex(index);
    rtArray[index] = value;
}

TObject* TRuntimeContext::GetValue(int index) const
{
    CheckContextIndex(index);
    return rtArray[index];
}

// Null stands for an empty slot: after SetValue(2, nullptr) slot 2 reads as not set. Index 4
// raises instead of answering false.
bool TRuntimeContext::IsValueSet(int index) const
{
    return GetValue(index) != nullptr;
}

// ---------------------------------------------------------------- TabsRunner

TabsRunner::~TabsRunner() = default;

// An engine class that leaves one of these out still compiles and can be created; the gap shows as
// an exception when the operation is called.
std::int32_t TabsRunner::GetProfilerSize() { AbstractError(); }
std::int32_t TabsRunner::GetTag() { AbstractError(); }
void TabsRunner::SetTag(std::int32_t) { AbstractError(); }
std::string TabsRunner::GetErrorName() { AbstractError(); }
void TabsRunner::SetErrorName(std::string_view) { AbstractError(); }
IscrExecute* TabsRunner::GetEIntf() { AbstractError(); }
void TabsRunner::SetEIntf(IscrExecute*) { AbstractError(); }
Variant* TabsRunner::GetPArgs() { AbstractError(); }
void TabsRunner::SetPArgs(Variant*) { AbstractError(); }
bool TabsRunner::GetDone() { AbstractError(); }
std::int32_t TabsRunner::GetCodePointer() { AbstractError(); }
std::int32_t TabsRunner::GetLinePointer() { AbstractError(); }
long double TabsRunner::GetTime() { AbstractError(); }
long double TabsRunner::GetTimeInit() { AbstractError(); }
Variant TabsRunner::GetResult() { AbstractError(); }
void TabsRunner::Init(TByteCode*, IscrExecute*) { AbstractError(); }
void TabsRunner::Clear() { AbstractError(); }
void TabsRunner::ClearBreakPoints() { AbstractError(); }
void TabsRunner::AddLineBreakPoint(std::int32_t) { AbstractError(); }
void TabsRunner::AddCodeBreakPoint(std::int32_t) { AbstractError(); }
bool TabsRunner::Evaluate(std::string_view, Variant&) { AbstractError(); }
TConstantList* TabsRunner::LocalVariablesAsConsts() { AbstractError(); }
TObjectItemList* TabsRunner::LocalVariablesAsObjects() { AbstractError(); }
void TabsRunner::Profile() { AbstractError(); }
void TabsRunner::setProfilerData(TStream&) { AbstractError(); }
void TabsRunner::getProfilerData(TStream&) { AbstractError(); }
void TabsRunner::Reset() { AbstractError(); }
void TabsRunner::Run() { AbstractError(); }
void TabsRunner::RunFrom(std::int32_t) { AbstractError(); }
bool TabsRunner::Step() { AbstractError(); }
void TabsRunner::RunUntil(std::int32_t) { AbstractError(); }
void TabsRunner::Halt() { AbstractError(); }
void TabsRunner::Skip() { AbstractError(); }
void TabsRunner::StepLine() { AbstractError(); }
void TabsRunner::RunUntilLine(std::int32_t) { AbstractError(); }
void TabsRunner::SkipLine() { AbstractError(); }
std::int32_t TabsRunner::RunAnonymous(std::int32_t, std::int32_t, bool) { AbstractError(); }
void TabsRunner::Error(std::string_view) { AbstractError(); }
void TabsRunner::Error(std::int32_t) { AbstractError(); }
void TabsRunner::DumpCode(std::int32_t, const TcbDump&) { AbstractError(); }
void TabsRunner::GetRuntimeContext(TRuntimeContext&) { AbstractError(); }
void TabsRunner::SetRunTimeContext(const TRuntimeContext&) { AbstractError(); }
void TabsRunner::CopyRunTimeContext(TabsRunner*) { AbstractError(); }
Variant* TabsRunner::GetVariableAddress(std::int32_t) { AbstractError(); }
Variant TabsRunner::GetVariable(std::int32_t) { AbstractError(); }
void TabsRunner::SetVariable(std::int32_t, const Variant&) { AbstractError(); }
Variant TabsRunner::getConstant(std::int32_t) { AbstractError(); }
void TabsRunner::SetRTContext(std::int32_t, TObject*) { AbstractError(); }
TObject* TabsRunner::GetRTContext(std::int32_t) { AbstractError(); }

// ---------------------------------------------------------------- TRunner

TRunner::TRunner(TByteCode* iByteCode, IscrExecute* iEIntf) : fRunner(GlbRunnerFactory())
{
    // fRunner is already built here, so the engine is freed if Init throws, although ~TRunner does
    // not run for a half-built object.
    fRunner->Init(iByteCode, iEIntf);
}

TRunner::~TRunner() = default;

// The engine's own copy takes a TabsRunner, so a runner is opened to its fRunner first. A null
// iObject fails both casts and changes nothing.
void TRunner::CopyRunTimeContext(TObject* iObject)
{
    if (auto* Runner = dynamic_cast<TRunner*>(iObject))
        fRunner->CopyRunTimeContext(Runner->fRunner.get());
    else if (auto* Engine = dynamic_cast<TabsRunner*>(iObject))
        fRunner->CopyRunTimeContext(Engine);
}

// ---------------------------------------------------------------- TByteCode

TByteCode::TByteCode()
{
    InitCriticalSection(fLock);
}

TByteCode::~TByteCode()
{
    DoneCriticalSection(fLock);
}

int TByteCode::_AddRef()
{
    return SyncIncrement(fRefCount);
}

// A new byte code stands at 1. After one _AddRef it is 2; the first _Release brings it to 1 and
// the second to 0, which deletes it.
int TByteCode::_Release()
{
    int Count = SyncDecrement(fRefCount);
    if (Count == 0)
        delete this;
    // Count is a local copy because the object, and fRefCount with it, may be gone by now.
    return Count;
}

int TByteCode::RefCount() const
{
    // The cast is there because atomic_ref is made on a non-const integer; the value is only read.
    // Other threads may have changed it by the time the caller looks.
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(fRefCount)).load();
}

void TByteCode::Lock()
{
    LockCriticalSection(fLock);
}

void TByteCode::UnLock()
{
    UnlockCriticalSection(fLock);
}

bool TByteCode::GetCompiled()
{
    AbstractError();
}

bool TByteCode::GetSuccess()
{
    AbstractError();
}

// ---------------------------------------------------------------- TCodePattern

TCodePattern::TCodePattern()
{
    // Only the pointer can be of use to the manager at this point: until the derived constructor
    // runs, Name() resolves to the version here, which raises. A pattern built while there is no
    // manager is not listed later by this class.
    if (GlbScriptManager)
        GlbScriptManager->RegisterCodePattern(this);
}

TCodePattern::~TCodePattern()
{
    // The manager only lists patterns: one that goes must leave the list.
    if (GlbScriptManager)
        GlbScriptManager->UnregisterCodePattern(this);
}

std::string TCodePattern::Name()
{
    AbstractError();
}

std::int32_t TCodePattern::FrameLength()
{
    AbstractError();
}

void TCodePattern::Execute(TabsRunner*, TPatternFrame*)
{
    AbstractError();
}
