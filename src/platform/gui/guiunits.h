#pragma once

// The control classes that stored forms may name, registered by this unit.
// The window layer's units start in this order, after the runtime's
// (UnitClasses among them) and the graphics': UnitMessages, UnitForms,
// UnitDialogs, UnitClipbrd, UnitShellApi, UnitControls.

#include "units.h"

extern const TUnit UnitControls;
