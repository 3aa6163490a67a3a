#pragma once

// Program resources: bitmaps and icons compiled into the program and found
// by name, as the platform's module resources were. Names ignore ASCII case.

#include "graphics.h"

#include "sysutils.h"

#include <string>
#include <string_view>

RTL_DECLARE_EXCEPTION(EResNotFound, Exception);

enum TResourceKind { rkBitmap, rkIcon, rkCursor };

bool ProgramResourceExists(std::string_view Name, TResourceKind Kind);

// The bytes of a resource as the platform kept them: for a bitmap, the
// bitmap file without its 14-byte file header (the header, the colour table
// and the pixels); for an icon, the icon file. Raises EResNotFound
// "Resource %s not found".
std::string LoadProgramResource(std::string_view Name, TResourceKind Kind);

// A cursor of the program: its image and its hot spot. Raises EResNotFound
// "Resource %s not found".
QImage LoadProgramCursor(std::string_view Name, TPoint& HotSpot);

// Registers the program's resources; started by the graphics unit users.
extern const TUnit UnitResources;
