/*
 * Registers five custom variant kinds when the unit starts and removes them when it ends, keeping
 * each kind's code in a global that the type tests compare against. A variant of these kinds
 * carries a bare pointer, so clearing and copying move a word and leave reference counts alone.
 * For script interfaces each such step is also reported to the hook, and code that goes round a
 * kind's own copy or clear has to report it by hand. VarAssignRefCounted adds the counting for
 * object variants on top of VarCopyByRef.
 */
#include "custvariants.h"

#include "variants.h"

#include <utility>

// Zero means that the kind is not registered; the type tests check for it before they compare.
TVarType varObject = 0;
TVarType varIscrExecute = 0;
TVarType varIscrEnumerator = 0;
TVarType varRef = 0;
TVarType varIParameter = 0;
std::atomic<TScrExecuteHoldHook> GlbScrExecuteHoldHook{nullptr};

namespace {

TObjectVariantType* GlbObjectVariantType = nullptr;
TIscrExecuteVariantType* GlbIscrExecuteVariantType = nullptr;
TIscrEnumeratorVariantType* GlbIscrEnumeratorVariantType = nullptr;
TRefVariantType* GlbRefVariantType = nullptr;
TIParameterVariantType* GlbIParameterVariantType = nullptr;

constexpr std::string_view CustomVariantText = "<CustomVariantType>";

// Undoes registration in reverse order. Each pointer is set to null before its object is deleted,
// so this also works after a partial start and does nothing when called again.
void FinalizeUq7Tools()
{
    delete std::exchange(GlbIParameterVariantType, nullptr);
    delete std::exchange(GlbRefVariantType, nullptr);
    delete std::exchange(GlbIscrEnumeratorVariantType, nullptr);
    delete std::exchange(GlbIscrExecuteVariantType, nullptr);
    delete std::exchange(GlbObjectVariantType, nullptr);
    varObject = varIscrExecute = varIscrEnumerator = varRef = varIParameter = 0;
}

void InitializeUq7Tools()
{
    // Codes follow registration order, which peers rely on.
    try {
        GlbObjectVariantType = new TObjectVariantType;
        varObject = GlbObjectVariantType->VarType();
        GlbIscrExecuteVariantType = new TIscrExecuteVariantType;
        varIscrExecute = GlbIscrExecuteVariantType->VarType();
        GlbIscrEnumeratorVariantType = new TIscrEnumeratorVariantType;
        varIscrEnumerator = GlbIscrEnumeratorVariantType->VarType();
        GlbRefVariantType = new TRefVariantType;
        varRef = GlbRefVariantType->VarType();
        GlbIParameterVariantType = new TIParameterVariantType;
        varIParameter = GlbIParameterVariantType->VarType();
    }
    catch (...) {
        // If the third constructor throws, two kinds exist and the other pointers are still null;
        // deleting null is harmless, so the one routine cleans up both.
        FinalizeUq7Tools();
        throw;
    }
    // Variant arrays of unsigned 64-bit integers need nothing here: the
    // platform's arrays take them as element type already.
}

bool IsCustomCode(const Variant& V)
{
    return (V.VarType() & varTypeMask) >= varFirstCustom;
}

IscrExecute* HeldScrExecute(const Variant& V)
{
    return static_cast<IscrExecute*>(V.VPointer());
}

// Without the test for 0, an empty variant, whose type code is also 0, would pass for a script
// interface while the unit is not started.
bool IsScrExecute(const Variant& V) { return varIscrExecute != 0 && (V.VarType() & varTypeMask) == varIscrExecute; }

void TellHold(IscrExecute* Intf, bool Held)
{
    if (!Intf)
        return;
    // The hook is loaded once, so the pointer tested is the one called even if another thread
    // changes it in between.
    if (TScrExecuteHoldHook Hook = GlbScrExecuteHoldHook.load(std::memory_order_acquire))
        Hook(Intf, Held);
}

// The object that an object variant holds; nullptr for any other value.
TObject* HeldObject(const Variant& V)
{
    return VarIsObject(V) ? static_cast<TObject*>(V.VPointer()) : nullptr;
}

} // namespace

const TUnit UnitUq7Tools = {"uq7tools", &InitializeUq7Tools, &FinalizeUq7Tools, {&UnitVariants}};

void TMyCustomVariantType::CastTo(Variant& Dest, const Variant&, TVarType AVarType)
{
    switch (AVarType) {
    case varOleStr:
        Dest = Variant::FromOleStr(CustomVariantText);
        return;
    case varString:
        Dest = Variant::FromAnsiBytes(CustomVariantText);
        return;
    case varUString:
        Dest = Variant(CustomVariantText);
        return;
    default:
        RaiseCastError();
    }
}

void TObjectVariantType::CastToOle(Variant& Dest, const Variant& Source)
{
    auto* Object = static_cast<TObject*>(Source.VPointer());
    Dest = Variant::FromInterface(Supports<IDispatch>(Object), /*Dispatch=*/true);
}

void TIscrExecuteVariantType::Clear(Variant& V)
{
    // Read before the base clear, after which V no longer holds the pointer.
    IscrExecute* Intf = HeldScrExecute(V);
    TMyCustomVariantType::Clear(V);
    TellHold(Intf, false); // last: the hook may free what V held
}

void TIscrExecuteVariantType::Copy(Variant& Dest, const Variant& Source, bool Indirect)
{
    TMyCustomVariantType::Copy(Dest, Source, Indirect);
    // Reported only once the base copy has succeeded, so a copy that throws leaves no hold
    // counted.
    TellHold(HeldScrExecute(Dest), true);
}

bool TIscrExecuteVariantType::GetProperty(Variant& Dest, const Variant& V, std::string_view Name)
{
    IscrExecute* Intf = HeldScrExecute(V);
    // With no interface held, false is returned and Dest is left as it was; the setter and the
    // method call below follow the same rule.
    if (!Intf)
        return false;
    Dest = Intf->scrGetProperty(nullptr, Name);
    return true;
}

bool TIscrExecuteVariantType::SetProperty(const Variant& V, std::string_view Name, const Variant& Value)
{
    IscrExecute* Intf = HeldScrExecute(V);
    if (!Intf)
        return false;
    Intf->scrSetProperty(nullptr, Name, Value);
    return true;
}

bool TIscrExecuteVariantType::DoFunction(Variant& Dest, const Variant& V, std::string_view Name,
                                         std::span<const Variant> Args)
{
    IscrExecute* Intf = HeldScrExecute(V);
    if (!Intf)
        return false;
    Dest = Intf->scrExecMethod(nullptr, Name, Args);
    return true;
}

bool VarIsObject(const Variant& V)
{
    return varObject != 0 && (V.VarType() & varTypeMask) == varObject;
}

bool VarIsRef(const Variant& V)
{
    return varRef != 0 && (V.VarType() & varTypeMask) == varRef;
}

void VarCopyByRef(Variant& Dest, const Variant& Source)
{
    if (!IsCustomCode(Source)) {
        // ForgetCustom empties Dest without running its kind's clear, so the hook would miss the
        // lost hold. The pointer is therefore saved here and reported after the assignment, when
        // Dest no longer refers to it.
        IscrExecute* Dropped = IsScrExecute(Dest) ? HeldScrExecute(Dest) : nullptr;
        if (IsCustomCode(Dest))
            Dest.ForgetCustom();
        Dest = Source;
        TellHold(Dropped, false);
        return;
    }
    // Read before clearing: Source may be Dest itself. The new hold is told
    // before the old one goes, so that a variant copied onto itself does not
    // let its interface go on the way.
    const TVarType Type = Source.VarType();
    void* Data = Source.VPointer();
    if (IsScrExecute(Source))
        TellHold(static_cast<IscrExecute*>(Data), true);
    // For a script interface copied onto itself with one hold, the count goes 1, 2, 1; clearing
    // first would take it through 0, where the hook's owner may free it. SetCustom then writes
    // code and word directly, without the kind's copy, which is why the new hold was reported by
    // hand above.
    Dest.Clear();
    Dest.SetCustom(Type, Data);
}

void VarAssignRefCounted(Variant& Dest, const Variant& Source)
{
    TObject* A = HeldObject(Source);
    TObject* B = HeldObject(Dest);
    // The new object gains its reference before the old one loses its own, since releasing the old
    // one first could destroy the new one if only the old one kept it alive. When both variants
    // hold the same object, its count is already right.
    if (A != B) {
        if (IInterface* Intf = Supports<IInterface>(A))
            Intf->_AddRef();
        if (IInterface* Intf = Supports<IInterface>(B))
            Intf->_Release();
    }
    VarCopyByRef(Dest, Source);
}
