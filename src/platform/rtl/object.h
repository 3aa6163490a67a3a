#pragma once

// The common polymorphic base of the runtime's objects, so that lists and
// owners can hold and free objects of any class through one pointer type.
//
// Each class that the class registry, the property tables or the stored
// forms must know declares its class object (a constant TClassInfo made
// with MakeClassInfo, see typinfo.h) and answers it from ClassType():
//
//     class TFoo : public TComponent {
//     public:
//         static const TClassInfo ClassInfo;
//         TClass ClassType() const override { return &ClassInfo; }
//     };

#include <string_view>

struct TClassInfo;
// A class reference (the original's class of TObject).
using TClass = const TClassInfo*;

class TObject
{
public:
    TObject() = default;
    // Inline: nodes of large trees go through it by the million.
    virtual ~TObject() = default;
    TObject(const TObject&) = default;
    TObject& operator=(const TObject&) = default;

    static const TClassInfo ClassInfo;
    virtual TClass ClassType() const;

    const char* ClassName() const;
    TClass ClassParent() const;
    bool InheritsFrom(TClass Class) const;
    // Whether the object's own class has this name (ASCII case ignored).
    bool ClassNameIs(std::string_view Name) const;
};
