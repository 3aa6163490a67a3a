#include "random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

TEST(RandomBytes, FillsDistinctBuffers)
{
    std::array<std::uint8_t, 32> First{}, Second{};
    RandomBytes(First.data(), First.size());
    RandomBytes(Second.data(), Second.size());
    // 256 random bits repeating, or staying all zero, does not happen.
    EXPECT_NE(First, Second);
    EXPECT_NE(First, (std::array<std::uint8_t, 32>{}));
}

TEST(RandomBytes, ZeroCountTouchesNothing)
{
    std::uint8_t Byte = 7;
    RandomBytes(&Byte, 0);
    EXPECT_EQ(Byte, 7);
}

} // namespace
