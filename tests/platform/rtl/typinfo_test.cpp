#include "typinfo.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* AttributeNames[] = {"maDone", "maImported", "maMarked", "maDeleted"};
constexpr TTypeInfo AttributeType = MakeEnumType("TAttribute", AttributeNames);
constexpr TTypeInfo AttributesType = MakeSetType("TAttributes", AttributeType);

TEST(TypeInfo, EnumerationNamesAndValuesBothWays)
{
    const struct { std::int64_t Value; const char* Name; } Cases[] = {
        {0, "maDone"}, {3, "maDeleted"}, {4, ""}, {-1, ""}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(GetEnumName(AttributeType, C.Value), C.Name);
        if (*C.Name) {
            EXPECT_EQ(GetEnumValue(AttributeType, C.Name), C.Value);
        }
    }
    EXPECT_EQ(GetEnumValue(AttributeType, "MAIMPORTED"), 1);  // ASCII case ignored
    EXPECT_EQ(GetEnumValue(AttributeType, "maNone"), -1);
    EXPECT_EQ(GetEnumValue(TypeInfoBoolean, "true"), 1);
    EXPECT_EQ(AttributeType.MinValue, 0);
    EXPECT_EQ(AttributeType.MaxValue, 3);
    EXPECT_EQ(AttributesType.Kind, tkSet);
    EXPECT_EQ(AttributesType.CompType, &AttributeType);
    EXPECT_NE(AttributeType.Kind, tkSet);  // what a caller checks before treating a type as a set
}

TEST(TypeInfo, SetTextsBothWays)
{
    const struct { std::uint64_t Bits; bool Brackets; const char* Text; } Cases[] = {
        {0, true, "[]"}, {0, false, ""}, {0b1001, true, "[maDone,maDeleted]"}, {0b0110, false, "maImported,maMarked"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(SetToString(AttributesType, C.Bits, C.Brackets), C.Text);
        EXPECT_EQ(StringToSet(AttributesType, C.Text), C.Bits);
    }
    EXPECT_EQ(SetToString(AttributesType, 0b11, true, ", "), "[maDone, maImported]");
    EXPECT_EQ(StringToSet(AttributesType, " [maDone, MADELETED ]"), 0b1001u);
    try {
        StringToSet(AttributesType, "[maDone, maBogus]");
        FAIL() << "no error";
    }
    catch (const EPropertyConvertError& E) {
        EXPECT_EQ(E.Message(), "Invalid property element: maBogus");
    }
}

} // namespace
