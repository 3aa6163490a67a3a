#pragma once

// Interfaced bases without reference counting, for objects that hand out
// interfaces while their owner frees them.

#include "classes.h"
#include "interfaces.h"
#include "object.h"
#include "strlists.h"

// Hand out interfaces while their owner frees them: adding and releasing a
// reference answer 1 and do nothing, so no interface frees the object. The
// query is Supports<I>.
class TdummyInterfacedObject : public TObject, public virtual IInterface
{
public:
    TdummyInterfacedObject() = default;
    ~TdummyInterfacedObject() override = default;
    TdummyInterfacedObject(const TdummyInterfacedObject&) = delete;
    TdummyInterfacedObject& operator=(const TdummyInterfacedObject&) = delete;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};

class TdummyInterfacedPersistent : public TPersistent, public virtual IInterface
{
public:
    TdummyInterfacedPersistent() = default;
    ~TdummyInterfacedPersistent() override;
    TdummyInterfacedPersistent(const TdummyInterfacedPersistent&) = delete;
    TdummyInterfacedPersistent& operator=(const TdummyInterfacedPersistent&) = delete;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};

class TdummyInterfacedStringList : public TStringList, public virtual IInterface
{
public:
    explicit TdummyInterfacedStringList(bool AOwnsObjects = false) : TStringList(AOwnsObjects) {}
    ~TdummyInterfacedStringList() override;

    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
};
