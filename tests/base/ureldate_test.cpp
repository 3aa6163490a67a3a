/*
 * Checks how French or translated expressions for relative dates become one negative number, and
 * how absolute dates are told apart from them. Expected numbers come from a helper that rebuilds
 * the packing by hand, so parser and encoder are tested together. The first tests run without any
 * units started; the later ones start the translation units over a temporary program folder, then
 * parse the same kinds of text in French and in English.
 */
#include "ureldate.h"

#include "testutil.h"
#include "uq7cst.h"
#include "utranslate.h"
#include "winregistry.h"

#include "appfolder.h"
#include "classes.h"
#include "datetime.h"
#include "sysutils.h"
#include "units.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cstdint>
#include <string>

namespace {

// Packs three numbers into one: a reference below 16 and a base up to 4 add at most 15 + 64 = 79,
// so they stay under the step of 80 that each count takes. "3 jours" gives 100000 + 0 + 16 + 80 *
// 369 = 129536, negated. The 366 keeps the count part at zero or above down to -366. Count is 64
// bits wide because 80 * 2147483647 would overflow an int.
constexpr double Encoded(int Reference, int Base, std::int64_t Count)
{
    return static_cast<double>(-(100000 + Reference + 16 * Base + 80 * (Count + 366)));
}

TEST(RelativeDate, EncodesFrenchExpressions)
{
    // A result of 0 means the text was not recognised. A count that cannot be read is different:
    // the unit still holds, so the result is the encoding of count 0, not 0 itself.
    const struct { std::string_view Text; double Value; } Cases[] = {
        {"date du jour", Encoded(0, 1, 0)},
        {"3 jours", Encoded(0, 1, 3)},
        {"  3 jours\t", Encoded(0, 1, 3)},
        {"-2 mois", Encoded(0, 3, -2)},
        {"+4 semaines", Encoded(0, 2, 4)},
        {"1 ann\u00e9es", Encoded(0, 4, 1)},
        {"da", Encoded(1, 0, 0)},
        {"ce", Encoded(13, 0, 0)},
        {"la fin du mois", Encoded(4, 0, 0)},
        {"1 semaines, fm", Encoded(4, 2, 1)},
        {"2 jours, le d\u00e9but de la d\u00e9cade", Encoded(9, 1, 2)},
        {"-366 jours", Encoded(0, 1, -366)},
        {"2147483647 jours", Encoded(0, 1, 2147483647)},
        // A comma needs its blank; without it the unit text is "jours,".
        {"3 jours,", 0},
        // The count must be an integer within 32 bits, else it is 0.
        {"2147483648 jours", Encoded(0, 1, 0)},
        {"3x jours", Encoded(0, 1, 0)},
        // Names are compared exactly, letter case included.
        {"3 Jours", 0},
        {"DA", 0},
        {"abc", 0},
        {"3 xyz", 0},
        {"", 0},
        {"  /  /  ", 0},
        {"12:30", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(RelativeDateTextToDateTime(C.Text), C.Value);
    }
}

TEST(RelativeDate, ParsesIntoARecord)
{
    // The same record serves both parses, so the second one must overwrite IsAbsolute left false
    // by the first.
    TRelativeDate R;
    ParseRelativeDate(R, "-2 mois, dt");
    EXPECT_FALSE(R.IsAbsolute);
    EXPECT_EQ(R.Base, rdbMonths);
    EXPECT_EQ(R.Count, -2);
    EXPECT_EQ(R.Reference, 7);
    EXPECT_EQ(R.Date, Date());
    EXPECT_EQ(RelativeDateValue(R), Encoded(7, 3, -2));

    ParseRelativeDate(R, "31/01/2024");
    EXPECT_TRUE(R.IsAbsolute);
    // An absolute text has nothing relative to encode: the value is today's date, not the 31
    // January written in the text.
    EXPECT_EQ(RelativeDateValue(R), Date());
}

class TTestParser : public IRelativeDateParser
{
public:
    bool Parse(TRelativeDate& R, std::string_view Text) override
    {
        if (Text != "demain")
            return false;
        // The parser fills just the base and the count. The expected Encoded(0, 1, 1) therefore
        // also shows that the reference is 0 when the hook does not set it.
        R.Base = rdbDays;
        R.Count = 1;
        return true;
    }
};

TEST(RelativeDate, AsksTheHookForOtherTexts)
{
    TTestParser Parser;
    // The hook is a global pointer to a local object, so it must be reset before the test returns.
    // The checks in between are EXPECT, not ASSERT, so that a failed one cannot skip the reset.
    RelativeDateParserHook = &Parser;
    EXPECT_EQ(RelativeDateTextToDateTime("demain"), Encoded(0, 1, 1));
    EXPECT_EQ(RelativeDateTextToDateTime("3 jours"), Encoded(0, 1, 3));
    RelativeDateParserHook = nullptr;
    EXPECT_EQ(RelativeDateTextToDateTime("demain"), 0);
}

TEST(RelativeDate, StrToDateTimeExPicksTheReader)
{
    // A leading "~" selects the relative reader, which answers 0 for unknown text. Without it the
    // text is read as a date, year first or day first; 06:00 adds a quarter of a day, 0.25.
    const struct { std::string_view Text; double Value; } Cases[] = {
        {"~3 jours", Encoded(0, 1, 3)},
        {"~abc", 0},
        {"2024-01-31", EncodeDate(2024, 1, 31)},
        {"2024-01-31T06:00:00", EncodeDate(2024, 1, 31) + 0.25},
        {"31/01/2024", EncodeDate(2024, 1, 31)},
        {"31/01/2024 06:00:00", EncodeDate(2024, 1, 31) + 0.25},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToDateTimeEx(C.Text), C.Value);
    }
    // The text has the form of a date but names a day that does not exist, which raises instead of
    // giving 0.
    try {
        StrToDateTimeEx("31/02/2024");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'31/02/2024' is not a valid date");
    }
}

TEST(RelativeDate, BaseWords)
{
    EXPECT_EQ(RelativeDateBaseWord(rdbNone), "");
    EXPECT_EQ(RelativeDateBaseWord(rdbWeeks), "semaines");
    EXPECT_EQ(RelativeDateBaseWord(rdbYears), "ann\u00e9es");
    try {
        // Bases run from 0 to 4, so 5 is the first value past the end.
        RelativeDateBaseWord(static_cast<TRelativeDateBase>(5));
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The handler would also catch descendants, so the class name is compared to pin the exact
        // type.
        EXPECT_EQ(std::string_view(E.ClassName()), "Exception");
        EXPECT_EQ(E.Message(), "TRelativeDateBase not supported");
    }
}

// The unit started with the translation manager over a program folder
// holding an English "src" dictionary, the default language given.
class TranslatedRelativeDate : public testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationFolder(FDir.Path() + "/");
        ::setenv("MONITEUR_REGISTRY_DIR", FDir.File("registry").c_str(), 1);
        WriteFile(FDir.File("Dic_src.ENU.DUT"), ReadFixture("ureldate-src.DUT"));
    }
    void TearDown() override
    {
        // SIZE_MAX means Start did not complete, so there is nothing to stop. Units stop while the
        // folder and the registry setting still stand.
        if (FMark != SIZE_MAX)
            StopUnits(FMark);
        SetApplicationFolder("");
        ::unsetenv("MONITEUR_REGISTRY_DIR");
    }
    void Start(std::string_view Language)
    {
        // The language must be in the registry before the units start, since the manager takes its
        // default from there.
        TwinSystemRegistry().WriteValue(TranslateRegistryKey, "Language", Language);
        FMark = StartUnits({&UnitClasses, &UnitUq7cst, &UnitUTranslate, &UnitURelDate});
    }

    TTempFolder FDir;
    std::size_t FMark = SIZE_MAX;
};

TEST_F(TranslatedRelativeDate, FrenchNamesServeInFrench)
{
    Start("");
    EXPECT_EQ(RelativeDateReferenceName(4), "la fin du mois");
    EXPECT_EQ(RelativeDateReferenceName(11), "");
    EXPECT_EQ(RelativeDateBaseName(rdbYears), "ann\u00e9es");
    EXPECT_EQ(RelativeDateTodayText(), "date du jour");
    EXPECT_EQ(RelativeDateTextToDateTime("2 jours, la fin du mois"), Encoded(4, 1, 2));
    EXPECT_EQ(RelativeDateTextToDateTime("2 days"), 0);
}

TEST_F(TranslatedRelativeDate, ReadsTheActiveLanguage)
{
    Start("ENU");
    EXPECT_EQ(RelativeDateReferenceName(4), "the end of the month");
    EXPECT_EQ(RelativeDateReferenceName(1), "the start of the year");
    EXPECT_EQ(RelativeDateBaseName(rdbDays), "days");
    // Without an entry in the dictionary the French word stands.
    EXPECT_EQ(RelativeDateBaseName(rdbWeeks), "semaines");
    EXPECT_EQ(RelativeDateTodayText(), "today");

    // Unit and reference are resolved separately, and one recognised part is enough for a result.
    // "2 weeks" has no known unit, so base 0 joins reference 4: 100000 + 4 + 80 * 368 = 129444,
    // negated. In "1 mois, la fin du mois" the unit holds and the unknown reference becomes 0; the
    // same reference alone leaves nothing known and gives 0.
    const struct { std::string_view Text; double Value; } Cases[] = {
        {"3 days", Encoded(0, 1, 3)},
        {"-1 years", Encoded(0, 4, -1)},
        {"today", Encoded(0, 1, 0)},
        {"2 weeks, the end of the month", Encoded(4, 0, 2)},
        {"2 semaines, the end of the month", Encoded(4, 2, 2)},
        {"the start of the year", Encoded(1, 0, 0)},
        // French unit words and "date du jour" are read in any language;
        // reference points by their code or their name in the language.
        {"3 jours", Encoded(0, 1, 3)},
        {"date du jour", Encoded(0, 1, 0)},
        {"1 mois, fm", Encoded(4, 3, 1)},
        {"1 mois, la fin du mois", Encoded(0, 3, 1)},
        {"la fin du mois", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(RelativeDateTextToDateTime(C.Text), C.Value);
    }
}

} // namespace
