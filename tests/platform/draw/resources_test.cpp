/*
 * Looks up one bitmap resource by name and kind, reads its leading bytes, and asks for a missing
 * one to see the exception.
 */
#include "resources.h"

#include <gtest/gtest.h>

namespace {

TEST(Resources, BitmapResourcesAreFoundByNameInAnyCase)
{
    EXPECT_TRUE(ProgramResourceExists("WZTREE", rkBitmap));
    EXPECT_TRUE(ProgramResourceExists("wzTree", rkBitmap));
    // The kind is part of the lookup: the same name is not found as an icon.
    EXPECT_FALSE(ProgramResourceExists("WZTREE", rkIcon));
    EXPECT_FALSE(ProgramResourceExists("NOSUCHBITMAP", rkBitmap));
    EXPECT_FALSE(ProgramResourceExists("", rkBitmap));
}

TEST(Resources, BitmapResourceHoldsNoFileHeader)
{
    const std::string Data = LoadProgramResource("WZTREE", rkBitmap);
    ASSERT_GE(Data.size(), 40u);
    // It starts with the 40-byte info header: 64 x 16 pixels, 4 bits each.
    EXPECT_EQ(static_cast<unsigned char>(Data[0]), 40);
    // Header fields are little-endian, so the low byte is enough for values below 256. The size
    // check above keeps these indexes in range.
    EXPECT_EQ(static_cast<unsigned char>(Data[4]), 64);
    EXPECT_EQ(static_cast<unsigned char>(Data[8]), 16);
    EXPECT_EQ(static_cast<unsigned char>(Data[14]), 4);
}

TEST(Resources, MissingResourceRaises)
{
    try {
        LoadProgramResource("NOSUCHBITMAP", rkBitmap);
        FAIL() << "no exception";
    } catch (const EResNotFound& E) {
        EXPECT_EQ(E.Message(), "Resource NOSUCHBITMAP not found");
        EXPECT_STREQ(E.ClassName(), "EResNotFound");
    }
}

} // namespace
