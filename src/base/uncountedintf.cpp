/*
 * Defines two destructors here; the rest of these classes is inline.
 */
#include "uncountedintf.h"

TdummyInterfacedPersistent::~TdummyInterfacedPersistent() = default;
TdummyInterfacedStringList::~TdummyInterfacedStringList() = default;
