#pragma once

// The "sysmodel" pictures of the object explorer: one image list for the
// whole process, filled by name from the image folders.

#include "rscctrls.h"

#include "units.h"

class TClassImageList : public TResourceImageList
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    using TResourceImageList::TResourceImageList;
};

// Exists only while the unit runs.
extern TClassImageList* GlbSysModelImages;

// Makes the list last in start-up, once the image resource manager runs.
extern const TUnit UnitDbgResources;
