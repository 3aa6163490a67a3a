#pragma once

// Bytes from the cryptographically secure random source, for initial
// vectors, nonces and keys.

#include <cstddef>

// Fills Count bytes at Buffer; raises Exception "Random source failed" when
// the source cannot deliver (it is never silently weakened).
void RandomBytes(void* Buffer, std::size_t Count);
