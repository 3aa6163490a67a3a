/*
 * Implements an atomic reference count whose last release deletes the object, and a default
 * compile-time view that reports no members, leaving descendants to override what they support.
 * Ordinary references pass through _AddRef and _Release, while AfterConstruction and DecRefCount
 * lower the count without deleting. Free is the direct way out for an object that nobody
 * references.
 */
#include "scrinterfaces.h"

#include "syssync.h"

#include "sysutils.h"

#include <atomic>

// ---------------------------------------------------------------- TscrInterfacedObject

TscrInterfacedObject::TscrInterfacedObject() = default;

TscrInterfacedObject::~TscrInterfacedObject() = default;

void TscrInterfacedObject::AfterConstruction()
{
    // Bypasses _Release, which would delete the new object as its count goes from 1 to 0.
    SyncDecrement(FRefCount);
}

int TscrInterfacedObject::DecRefCount()
{
    return SyncDecrement(FRefCount);
}

int TscrInterfacedObject::_AddRef()
{
    return SyncIncrement(FRefCount);
}

int TscrInterfacedObject::_Release()
{
    // The decision uses this result, not a second read of FRefCount: another thread could change
    // the field meanwhile, and after the delete it no longer exists.
    int Count = SyncDecrement(FRefCount);
    if (Count == 0)
        delete this;
    return Count;
}

int TscrInterfacedObject::RefCount() const
{
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(FRefCount)).load();
}

void TscrInterfacedObject::Free()
{
    // Checked here rather than in the destructor, which must not throw.
    if (RefCount() != 0)
        throw Exception("Invalid destruction");
    delete this;
}

// ---------------------------------------------------------------- TintfCompile

constinit const TintfCompileClassInfo TintfCompile::IntfClass = {"TintfCompile", &CreateIntfCompile<TintfCompile>};

TintfCompile::TintfCompile(const Variant&) {}

TintfCompile::~TintfCompile() = default;

void TintfCompile::scrEnumMembers(TObject*, const TscrEnumMembersCallBack&) {}

bool TintfCompile::scrHasProperty(TObject*, std::string_view)
{
    return false;
}

std::string TintfCompile::scrHasMethod(TObject*, std::string_view)
{
    return {};
}

TIntfPtr<IscrCompile> TintfCompile::scrHasInterface(TObject*, std::string_view, bool)
{
    return nullptr;
}
