/*
 * Checks run-time type descriptions: enumeration names, set texts, and property tables with typed
 * access to an object's properties. The constant tables at the top describe one enumeration and a
 * set over it. TGadget and TIntGadget tie getters and setters to property names through their
 * ClassInfo, and the tests write through those tables and compare with the direct getters, or the
 * other way round.
 */
#include "typinfo.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

// The position is the value, and in a set the bit number, so reordering the names changes the
// expected numbers below.
constexpr const char* AttributeNames[] = {"maDone", "maImported", "maMarked", "maDeleted"};
constexpr TTypeInfo AttributeType = MakeEnumType("TAttribute", AttributeNames);
// Keeps the address of AttributeType as its element type, which is a constant only because that
// object has static storage.
constexpr TTypeInfo AttributesType = MakeSetType("TAttributes", AttributeType);

TEST(TypeInfo, EnumerationNamesAndValuesBothWays)
{
    // 4 and -1 lie just outside the range 0 to 3 and give an empty name, not an error.
    const struct { std::int64_t Value; const char* Name; } Cases[] = {
        {0, "maDone"}, {3, "maDeleted"}, {4, ""}, {-1, ""}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(GetEnumName(AttributeType, C.Value), C.Name);
        // An empty name has no value to lead back to, so the reverse lookup is left out for those
        // rows.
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
    // Bit n stands for value n: 0b1001 has bits 0 and 3, maDone and maDeleted. Parsing takes the
    // text with or without brackets.
    const struct { std::uint64_t Bits; bool Brackets; const char* Text; } Cases[] = {
        {0, true, "[]"}, {0, false, ""}, {0b1001, true, "[maDone,maDeleted]"}, {0b0110, false, "maImported,maMarked"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(SetToString(AttributesType, C.Bits, C.Brackets), C.Text);
        EXPECT_EQ(StringToSet(AttributesType, C.Text), C.Bits);
    }
    EXPECT_EQ(SetToString(AttributesType, 0b11, true, ", "), "[maDone, maImported]");
    // Blanks around a name and its ASCII case do not matter when parsing.
    EXPECT_EQ(StringToSet(AttributesType, " [maDone, MADELETED ]"), 0b1001u);
    try {
        StringToSet(AttributesType, "[maDone, maBogus]");
        FAIL() << "no error";
    }
    catch (const EPropertyConvertError& E) {
        // The message names the offending element alone, without the blank that stood before it.
        EXPECT_EQ(E.Message(), "Invalid property element: maBogus");
    }
}

} // namespace

namespace {

// Properties of every accessor shape, for the typed access functions.
class TGadget : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    bool Visible() const { return FVisible; }
    void SetVisible(bool V) { FVisible = V; }
    Currency Price() const { return FPrice; }
    void SetPrice(Currency V) { FPrice = V; }
    double Width() const { return FWidth; }
    void SetWidth(double V) { FWidth = V; }
    std::uint64_t Attributes() const { return FAttributes; }
    void SetAttributes(std::uint64_t V) { FAttributes = V; }
    int Count() const { return 4; }

private:
    bool FVisible = false;
    Currency FPrice;
    double FWidth = 0;
    std::uint64_t FAttributes = 0;
};

// The tests address these entries by position and expect five in all, so a change of order or
// number must be carried over to them. Count has no setter and serves as the read-only case.
constexpr TPropInfo GadgetProps[] = {
    Property<&TGadget::Visible, &TGadget::SetVisible>("Visible", TypeInfoBoolean),
    Property<&TGadget::Price, &TGadget::SetPrice>("Price", TypeInfoCurrency),
    Property<&TGadget::Width, &TGadget::SetWidth>("Width", TypeInfoDouble),
    Property<&TGadget::Attributes, &TGadget::SetAttributes>("Attributes", AttributesType),
    Property<&TGadget::Count, nullptr>("Count", TypeInfoInteger),
};
// Defined after the table, which needs the complete class for its member pointers. constinit makes
// the compiler reject it unless it is initialized at compile time, so no other static initializer
// can find it unfinished.
constinit const TClassInfo TGadget::ClassInfo = MakeClassInfo<TGadget>("TGadget", &TObject::ClassInfo, GadgetProps);

// A gadget whose width is an integer of its own: one "Width" in the list,
// at the ancestor's place.
class TIntGadget : public TGadget
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    int IntWidth() const { return FIntWidth; }
    void SetIntWidth(int V) { FIntWidth = V; }

private:
    int FIntWidth = 0;
};

// Spelled in another case than the ancestor's "Width", so the two merge only if names are compared
// without case.
constexpr TPropInfo IntGadgetProps[] = {
    Property<&TIntGadget::IntWidth, &TIntGadget::SetIntWidth>("WIDTH", TypeInfoInteger),
};
constinit const TClassInfo TIntGadget::ClassInfo =
    MakeClassInfo<TIntGadget>("TIntGadget", &TGadget::ClassInfo, IntGadgetProps);

TEST(PropertyTable, ADescendantsPropertyTakesTheAncestorsPlace)
{
    const auto List = GetPropList(&TIntGadget::ClassInfo);
    // Five, not six: the descendant's entry replaces the ancestor's at index 2 instead of being
    // appended.
    ASSERT_EQ(List.size(), 5u);
    EXPECT_EQ(List[2], &IntGadgetProps[0]);
    EXPECT_EQ(GetPropInfo(&TIntGadget::ClassInfo, "Width"), &IntGadgetProps[0]);
}

TEST(PropertyTable, TypedAccessByName)
{
    TGadget G;
    EXPECT_EQ(GetPropInfo(&G, "visible"), &GadgetProps[0]);
    EXPECT_EQ(GetPropInfo(&G, "Height"), nullptr);
    EXPECT_EQ(GetPropList(&TGadget::ClassInfo).size(), 5u);

    SetOrdProp(&G, *GetPropInfo(&G, "Visible"), 1);
    EXPECT_TRUE(G.Visible());
    // A Boolean goes through the enumeration functions like any other enumeration, with the names
    // "True" and "False"; writing accepts either case.
    EXPECT_EQ(GetEnumProp(&G, GadgetProps[0]), "True");
    SetEnumProp(&G, GadgetProps[0], "false");
    EXPECT_FALSE(G.Visible());

    SetFloatProp(&G, GadgetProps[1], 2.5);  // currency through its float view
    // The stored integer counts ten-thousandths, so 2.5 becomes 25000.
    EXPECT_EQ(G.Price().Value, 25000);
    EXPECT_EQ(GetFloatProp(&G, GadgetProps[1]), 2.5);
    SetFloatProp(&G, GadgetProps[2], 0.75);
    EXPECT_EQ(G.Width(), 0.75);

    SetSetProp(&G, GadgetProps[3], "[maImported, maDeleted]");
    // maImported is bit 1 and maDeleted bit 3, so 2 + 8 gives 0b1010.
    EXPECT_EQ(G.Attributes(), 0b1010u);
    EXPECT_EQ(GetSetProp(&G, GadgetProps[3], true), "[maImported,maDeleted]");

    try {
        SetOrdProp(&G, GadgetProps[4], 1);
        FAIL() << "no error";
    }
    catch (const EPropertyError& E) {
        EXPECT_EQ(E.Message(), "Property Count is read-only");
    }
    try {
        // Reading is allowed for Count, but not as a string: an integer is refused, not converted,
        // and the message names its type.
        GetStrProp(&G, GadgetProps[4]);
        FAIL() << "no error";
    }
    catch (const EPropertyConvertError& E) {
        EXPECT_EQ(E.Message(), "Invalid property type: Integer");
    }
}

} // namespace
