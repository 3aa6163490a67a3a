#include "zlibbomb.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

namespace {

std::int64_t StatusKiB(std::string_view Field)
{
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.starts_with(Field))
            return std::stoll(Line.substr(Field.size() + 1));
    ADD_FAILURE() << "no " << Field << " in /proc/self/status";
    return 0;
}

} // namespace

// After a full flush every further MiB of zeros compresses to the same
// bytes: the bomb is the first MiB, the second repeated, and a trailer whose
// check is made to cover them all.
std::string ZlibZeroBomb(int MiB)
{
    const std::string Zeros(1 << 20, '\0');
    z_stream Z{};
    EXPECT_EQ(deflateInit(&Z, Z_BEST_COMPRESSION), Z_OK);
    const auto Deflate = [&Z](std::string_view In, int Flush) {
        std::string Out;
        char Piece[65536];
        Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(In.data()));
        Z.avail_in = static_cast<uInt>(In.size());
        do {
            Z.next_out = reinterpret_cast<Bytef*>(Piece);
            Z.avail_out = sizeof Piece;
            deflate(&Z, Flush);
            Out.append(Piece, sizeof Piece - Z.avail_out);
        } while (Z.avail_out == 0);
        return Out;
    };
    std::string Bomb = Deflate(Zeros, Z_FULL_FLUSH);
    const std::string Next = Deflate(Zeros, Z_FULL_FLUSH);
    for (int I = 1; I < MiB; ++I)
        Bomb += Next;
    Bomb += Deflate({}, Z_FINISH);
    deflateEnd(&Z);
    // The trailer deflate wrote checks two MiB; the bomb's checks them all.
    const uLong One =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(Zeros.data()), static_cast<uInt>(Zeros.size()));
    uLong All = One;
    for (int I = 1; I < MiB; ++I)
        All = adler32_combine(All, One, static_cast<z_off_t>(Zeros.size()));
    for (int I = 0; I < 4; ++I)
        Bomb[Bomb.size() - 4 + static_cast<std::size_t>(I)] = static_cast<char>(All >> (24 - 8 * I));
    return Bomb;
}

std::int64_t ResidentKiB() { return StatusKiB("VmRSS:"); }

std::int64_t PeakResidentKiB() { return StatusKiB("VmHWM:"); }

void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
