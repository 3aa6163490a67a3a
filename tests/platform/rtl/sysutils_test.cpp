/*
 * Checks the names, ancestry and messages of the exception classes, Assert with and without a
 * text, and how Round and Trunc turn a double into a 64-bit integer or refuse it.
 */
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

TEST(Exceptions, ReportTheirClassAndAncestors)
{
    try {
        throw EReadError("Stream read error");
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EReadError");
        EXPECT_EQ(E.Message(), "Stream read error");
        EXPECT_TRUE(E.InheritsFrom("EFilerError"));
        EXPECT_TRUE(E.InheritsFrom("EStreamError"));
        EXPECT_TRUE(E.InheritsFrom("Exception"));
        EXPECT_FALSE(E.InheritsFrom("EConvertError"));
    }
}

TEST(Exceptions, AssertRaisesWithItsMessageOrTheRuntimeText)
{
    EXPECT_NO_THROW(Assert(true));
    try {
        Assert(false, "index out of range");
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "index out of range");
    }
    try {
        // Without a text of its own, the exception carries the French runtime message.
        Assert(false);
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Echec de l'assertion");
    }
}

TEST(SysUtils, RoundGoesHalfToEvenAndTruncDropsTheFraction)
{
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2. The last literal is 2^53 + 1,
    // which no double holds, so it is already 9007199254740992 before either function sees it.
    const struct { double Value; std::int64_t Rounded, Truncated; } Cases[] = {
        {0.5, 0, 0}, {1.5, 2, 1}, {2.5, 2, 2}, {-0.5, 0, 0}, {-1.5, -2, -1}, {127.5, 128, 127},
        {-2.7, -3, -2}, {9007199254740993.0, 9007199254740992, 9007199254740992}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(Round(C.Value), C.Rounded);
        EXPECT_EQ(Trunc(C.Value), C.Truncated);
    }
}

TEST(SysUtils, RoundAndTruncRefuseWhatNoIntegerHolds)
{
    // 9.3e18 lies just beyond the 64-bit limit of about 9.22e18, on either side.
    for (double V : {std::nan(""), HUGE_VAL, -HUGE_VAL, 9.3e18, -9.3e18}) {
        SCOPED_TRACE(V);
        try {
            Round(V);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidOp& E) {
            EXPECT_EQ(E.Message(), "Invalid floating point operation");
        }
        EXPECT_THROW(Trunc(V), EInvalidOp);
    }
    // The lowest integer, -2^63, is exact as a double and must still be accepted.
    EXPECT_EQ(Trunc(-9223372036854775808.0), INT64_MIN);
}
