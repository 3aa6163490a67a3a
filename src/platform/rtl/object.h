#pragma once

// The common polymorphic base of the runtime's objects, so that lists and
// owners can hold and free objects of any class through one pointer type.

class TObject
{
public:
    TObject() = default;
    virtual ~TObject();
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;
};
