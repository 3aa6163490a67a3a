/*
 * Counts references atomically; the release that reaches zero deletes the object.
 */
#include "interfaces.h"

TInterfacedObject::~TInterfacedObject() = default;

int TInterfacedObject::_AddRef()
{
    return ++FRefCount;
}

int TInterfacedObject::_Release()
{
    int Count = --FRefCount;
    if (Count == 0)
        delete this;
    return Count;
}
