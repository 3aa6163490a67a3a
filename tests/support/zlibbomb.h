#pragma once

// What the tests of the decompression bound share: a bomb of any size made
// at once, and the process's resident memory with its peak.

#include <cstdint>
#include <string>
#include <string_view>

// The zlib form (RFC 1950, no marker) of MiB mebibytes of zero bytes, with a
// sound check: zlib's own inflate reads it to its end. Made in the time of
// two mebibytes, whatever its size.
std::string ZlibZeroBomb(int MiB);

// The process's resident memory in KiB now (VmRSS), and the most it held
// since the last ResetPeakMemory (VmHWM).
std::int64_t ResidentKiB();
std::int64_t PeakResidentKiB();
void ResetPeakMemory();
