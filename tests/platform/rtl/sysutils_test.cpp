#include "sysutils.h"

#include <gtest/gtest.h>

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
        Assert(false);
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), "Echec de l'assertion");
    }
}
