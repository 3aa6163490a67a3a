#include "object.h"

TObject::~TObject() = default;
