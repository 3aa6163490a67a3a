#pragma once

// Late start-up objects without classes of their own: the three image lists
// of the code views, the two window cursors, and a shared string list.

#include "rscctrls.h"

#include "strlists.h"
#include "units.h"

// Cursor numbers of the window mover (the toolbar grip) and stretcher.
constexpr int crWinMover = -100;
constexpr int crWinStretcher = -101;

// 16 x 16 lists of the resources "syscode", "syscodedisabled" and
// "syscodeline", reloaded whenever the image folders change.
extern TResourceImageList* GlbCodeImages;
extern TResourceImageList* GlbCodeDisabledImages;
extern TResourceImageList* GlbCodeLineImages;
extern TStringList* GlbSharedStrings;

// Makes the three code lists (after the resource manager) and frees them.
extern const TUnit UnitCodeImages;
// Installs "CURWINMOVER" as crWinMover and "CURWINSTRETCHER" as
// crWinStretcher (after the forms unit); they stay installed.
extern const TUnit UnitWinCursors;
extern const TUnit UnitSharedStrings;
