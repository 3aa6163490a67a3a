#pragma once

// The interfaced base without reference counting: an object that hands out
// interfaces while its owner frees it explicitly. Adding and releasing a
// reference answer 1 and do nothing; an interface never frees the object.
// Asking whether it implements an interface is a dynamic_cast.

#include "object.h"

class TdummyInterfacedObject : public TObject
{
public:
    TdummyInterfacedObject() = default;
    ~TdummyInterfacedObject() override;
    TdummyInterfacedObject(const TdummyInterfacedObject&) = delete;
    TdummyInterfacedObject& operator=(const TdummyInterfacedObject&) = delete;

    virtual int _AddRef() { return 1; }
    virtual int _Release() { return 1; }
};
