#pragma once

// The interfaced base without reference counting: an object that hands out
// interfaces while its owner frees it explicitly. Adding and releasing a
// reference answer 1 and do nothing; an interface never frees the object.

#include "interfaces.h"
#include "object.h"

class TdummyInterfacedObject : public TObject, public virtual IInterface
{
public:
    TdummyInterfacedObject() = default;
    ~TdummyInterfacedObject() override;
    TdummyInterfacedObject(const TdummyInterfacedObject&) = delete;
    TdummyInterfacedObject& operator=(const TdummyInterfacedObject&) = delete;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};
