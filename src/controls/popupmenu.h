#pragma once

// Makes the styled popup menus known to stored forms: TActnPopupMenu and
// TBasePopupMenu by name, and TActnPopupMenu in place of "TPopupMenu" for
// the forgiving reader of TReaderMemoryStream (forms read otherwise keep
// their plain popup menus). Starts after UnitUq7Reader.

#include "units.h"

extern const TUnit UnitPopupMenu;
