/*
 * Holds the class's one out-of-line member, its virtual destructor.
 */
#include "dummyintf.h"

TdummyInterfacedObject::~TdummyInterfacedObject() = default;
