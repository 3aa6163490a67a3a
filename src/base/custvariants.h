#pragma once

// The custom variant kinds that carry objects and script interfaces inside
// a variant, registered when the uq7tools unit starts, and the tests and
// copies that treat such variants safely.

#include "scrintf.h"

#include "interfaces.h"
#include "units.h"
#include "variants.h"

#include <span>
#include <string_view>

// Codes of the custom kinds, given once when the unit starts and only read
// afterwards. A variant of one of these kinds keeps a reference it does not
// own in its data word: a TObject* for varObject and varRef, an IscrExecute*
// for varIscrExecute. Copying copies the word, clearing forgets it; no
// reference count changes either way.
extern TVarType varObject;
extern TVarType varIscrExecute;
extern TVarType varIscrEnumerator;
extern TVarType varRef;
extern TVarType varIParameter;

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
