#pragma once

// The program's units, in the order it starts them (a list of its own so
// that tests can go over every unit the program starts).

#include "units.h"

#include <initializer_list>

// Every unit of the program in start order: the class library and platform
// first, then the base runtime, XML, settings, the server connection, the
// script host, the editor, controls and XML processing, the consoles, and
// last of all the explorer's pictures.
std::initializer_list<const TUnit*> ProgramUnits();
