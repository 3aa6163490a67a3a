/*
 * Answers questions about an object's class through the virtual ClassType(), so a class that
 * overrides it gets its own name, parent and ancestry from these methods.
 */
#include "object.h"

#include "typinfo.h"


constinit const TClassInfo TObject::ClassInfo = MakeClassInfo<TObject>("TObject", nullptr);

TClass TObject::ClassType() const
{
    return &ClassInfo;
}

const char* TObject::ClassName() const
{
    return ClassType()->ClassName;
}

TClass TObject::ClassParent() const
{
    return ClassType()->Parent;
}

bool TObject::InheritsFrom(TClass Class) const
{
    return ClassType()->InheritsFrom(Class);
}

bool TObject::ClassNameIs(std::string_view Name) const
{
    return SameClassName(ClassType()->ClassName, Name);
}
