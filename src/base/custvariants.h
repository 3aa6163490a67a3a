#pragma once

// The custom variant kinds that carry objects and script interfaces inside
// a variant, registered when the uq7tools unit starts, and the tests and
// copies that treat such variants safely.

#include "scrintf.h"

#include "interfaces.h"
#include "units.h"
#include "variants.h"

#include <atomic>
#include <span>
#include <string_view>

// Codes of the custom kinds, given once when the unit starts and only read
// afterwards. A variant of one of these kinds keeps a reference it does not
// own in its data word: a TObject* for varObject and varRef, an IscrExecute*
// for varIscrExecute. Copying copies the word, clearing forgets it; no
// reference count changes either way (a varIscrExecute copy or clear is only
// told to GlbScrExecuteHoldHook).
extern TVarType varObject;
extern TVarType varIscrExecute;
extern TVarType varIscrEnumerator;
extern TVarType varRef;
extern TVarType varIParameter;

// Told each time a variant of kind varIscrExecute starts (Held true) or
// stops holding Intf: by the kind's copy and clear, and by VarCopyByRef. A
// layer that hands its objects to scripts and may take one out of its own
// structure while a script holds it keeps it until the last such variant
// goes. Set by that layer when it first hands one out; it must ignore an
// interface it did not hand out. nullptr: nobody listens.
using TScrExecuteHoldHook = void (*)(IscrExecute* Intf, bool Held);
extern std::atomic<TScrExecuteHoldHook> GlbScrExecuteHoldHook;

// Automation's dispatch interface, as an object that serves OLE clients
// would offer it.
class IDispatch : public virtual IInterface
{
};

// The base of the five kinds: another value never converts into one of them
// (the platform's cast error), and one of them converts only to text, as
// "<CustomVariantType>". Clearing and copying keep the platform's handling
// of the data word; operators raise the platform's invalid-operation error.
class TMyCustomVariantType : public TCustomVariantType
{
public:
    void CastTo(Variant& Dest, const Variant& Source, TVarType AVarType) override;
};

class TObjectVariantType : public TMyCustomVariantType
{
public:
    // An automation dispatch variant: the object's IDispatch with one
    // reference added, or a dispatch variant holding nil when the object is
    // nil or offers none.
    void CastToOle(Variant& Dest, const Variant& Source);
};

// Late-bound property reads and writes and method calls on a variant of
// this kind go to the held interface.
class TIscrExecuteVariantType : public TMyCustomVariantType
{
public:
    // The platform's handling of the word, told to GlbScrExecuteHoldHook.
    void Clear(Variant& V) override;
    void Copy(Variant& Dest, const Variant& Source, bool Indirect) override;
    bool GetProperty(Variant& Dest, const Variant& V, std::string_view Name) override;
    bool SetProperty(const Variant& V, std::string_view Name, const Variant& Value) override;
    bool DoFunction(Variant& Dest, const Variant& V, std::string_view Name, std::span<const Variant> Args) override;
};

class TIscrEnumeratorVariantType : public TMyCustomVariantType
{
};

class TRefVariantType : public TMyCustomVariantType
{
};

class TIParameterVariantType : public TMyCustomVariantType
{
};

// Whether V is of the kind, whatever its flag bits.
bool VarIsObject(const Variant& V);
bool VarIsRef(const Variant& V);

// Copies Source into Dest without ever running a custom kind's copy: a
// custom Source's code and word are copied as they stand, and a custom Dest
// about to receive a standard value is set empty without its clear running.
void VarCopyByRef(Variant& Dest, const Variant& Source);
// Assigns between object variants keeping the objects' reference counts
// right: the object that Source holds gains a reference and the one Dest
// held loses one, when they differ and count references.
void VarAssignRefCounted(Variant& Dest, const Variant& Source);

// Registers the five kinds (needs UnitVariants).
extern const TUnit UnitUq7Tools;
