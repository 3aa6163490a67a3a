/*
 * Checks the conversions between CLDR or glibc locale data and the Windows conventions: date and
 * time pictures, currency layout codes, numeric locale ids and digit substitution. The tests are
 * tables of inputs and expected results, each row traced by its input so that a failure names it.
 * Pictures, layouts and names are converted from plain strings, while the last two tests look data
 * up by locale id.
 */
#include "oslocale.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(OsLocale, ConvertsCldrPatternsToPictures)
{
    // A lone "y" and "yy" both become "yyyy". Fields with no picture letter, such as the era and
    // the zone, vanish together with the space beside them: "HH:mm:ss zzzz" ends right after the
    // seconds.
    const struct { std::string_view Pattern, Picture; } Cases[] = {
        {"dd/MM/y", "dd/MM/yyyy"},
        {"M/d/yy", "M/d/yyyy"},                        // short dates get four-digit years
        {"EEEE d MMMM y", "dddd d MMMM yyyy"},
        {"EEE d MMM y", "ddd d MMM yyyy"},
        {"EEEEE LLLL", "ddd MMMM"},                    // narrow day name, stand-alone month
        {"h:mm a", "h:mm AMPM"},
        {"h:mm\u202Fa", "h:mm AMPM"},                  // narrow no-break space
        {"d\u200F/M\u200F/y", "d/M/yyyy"},             // right-to-left marks
        {"EEEE, d 'de' MMMM 'de' y", "dddd, d 'de' MMMM 'de' yyyy"},
        {"EEEE d MMMM G y", "dddd d MMMM yyyy"},       // era left out
        {"HH:mm:ss zzzz", "HH:mm:ss"},                 // time zone left out
        {"d MMM ''yy", "d MMM \"'\"yyyy"},            // a quote outside quoted text
        {"h 'o''clock' a", "h 'o'\"'\"'clock' AMPM"},  // a quote inside quoted text
        {"y\u5E74M\u6708d\u65E5EEEE", "yyyy\u5E74M\u6708d\u65E5dddd"},
        {"HH.mm.ss.SSS", "HH.mm.ss.zzz"},
        {"", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Pattern);
        EXPECT_EQ(PictureOfCldrPattern(C.Pattern), C.Picture);
    }
}

TEST(OsLocale, CodesCurrencyLayoutsAsWindows)
{
    // Positive codes: 0 is $1, 1 is 1$, 2 is $ 1 and 3 is 1 $. A pattern without a negative half
    // after the semicolon gets the sign in front, so 0 pairs with 1 (-$1), 1 with 5 (-1$), 2 with
    // 9 (-$ 1) and 3 with 8 (-1 $).
    const struct { std::string_view Pattern; int Positive, Negative; } Cases[] = {
        {"#,##0.00 \u00A4", 3, 8},                              // 1 €, -1 €
        {"#,##0.00\u00A0\u00A4", 3, 8},
        {"\u00A4#,##0.00", 0, 1},                               // $1, -$1
        {"\u00A4#,##0.00;(\u00A4#,##0.00)", 0, 0},              // ($1)
        {"\u00A4 #,##0.00;\u00A4 -#,##0.00", 2, 12},            // € -1
        {"\u00A4 #,##0.00;\u00A4-#,##0.00", 2, 2},
        {"#,##0.00\u00A4", 1, 5},
        {"\u00A4 0.00", 2, 9},
        {"\u200F#,##0.00 \u00A4;\u200F-#,##0.00 \u00A4", 3, 8},
        {"\u00A4#,##0.00;\u00A4 - #,##0.00", 0, 1},              // no Windows code: sign first
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Pattern);
        const TCurrencyLayout Layout = CurrencyLayoutOfCldrPattern(C.Pattern);
        EXPECT_EQ(Layout.CurrencyFormat, C.Positive);
        EXPECT_EQ(Layout.NegCurrFormat, C.Negative);
    }
}

TEST(OsLocale, ReadsLocaleIdsFromGlibcNames)
{
    // An id is the sublanguage times 1024 plus the language. French is 12, so fr_FR is 1 * 1024 +
    // 12 = 1036 and fr_CA is 3 * 1024 + 12 = 3084. The script after "@" changes the sublanguage:
    // Uzbek is 1024 + 67 in Latin and 2 * 1024 + 67 in Cyrillic. Names without an id give 0.
    const struct { std::string_view Name; int LCID; } Cases[] = {
        {"fr_FR.UTF-8", 1036},
        {"de_DE.UTF-8", 1031},
        {"de_DE.UTF-8@euro", 1031},
        {"en_US", 1033},
        {"fr_CA.utf8", 3084},
        {"uz_UZ", 1091},                  // glibc's Uzbek is the Latin one
        {"uz_UZ.UTF-8@cyrillic", 2115},
        {"sr_RS", 10266},
        {"sr_RS@latin", 9242},
        {"fr", 1036},                     // the likely region
        {"en_DE", 0},                     // no locale has an id
        {"xx_YY", 0},
        {"C", 0},
        {"C.UTF-8", 0},
        {"POSIX", 0},
        {"", 0},
        {"en_US;rm -rf", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(LocaleIdOfName(C.Name), C.LCID);
    }
}

TEST(OsLocale, UnknownIdsGiveNoData)
{
    for (int LCID : {0, -1, 12345}) {
        SCOPED_TRACE(LCID);
        // Starting from filled settings shows that a failed lookup leaves the caller's values in
        // place.
        TFormatSettings Settings = EnglishUSFormatSettings();
        EXPECT_FALSE(LocaleFormatSettings(LCID, Settings));
        EXPECT_EQ(Settings.ShortDateFormat, "M/d/yyyy");
        EXPECT_FALSE(LocaleRightToLeft(LCID));
        TLocaleDigits Digits{};
        EXPECT_FALSE(LocaleNativeDigits(LCID, Digits));
        // -1 stands apart from 1 and 2, the answers for locales that are known.
        EXPECT_EQ(LocaleDigitSubstitution(LCID), -1);
    }
}

TEST(OsLocale, SubstitutesDigitsWhereTheLocaleWritesItsOwn)
{
    // Substitution 2 means the locale writes its own digits and 1 means it writes 0 to 9. The
    // native digits are a separate answer: 5121 has Arabic-Indic ones but still gives 1.
    const struct { int LCID; int Substitution; char32_t NativeZero; } Cases[] = {
        {1025, 2, 0x0660},   // Arabic (Saudi Arabia): Arabic-Indic digits
        {1065, 2, 0x06F0},   // Persian: extended Arabic-Indic digits
        {5121, 1, 0x0660},   // Arabic (Algeria): writes Latin digits
        {1054, 1, 0x0E50},   // Thai
        {1036, 1, U'0'},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.LCID);
        EXPECT_EQ(LocaleDigitSubstitution(C.LCID), C.Substitution);
        TLocaleDigits Digits{};
        ASSERT_TRUE(LocaleNativeDigits(C.LCID, Digits));
        // The ten digits are consecutive code points, so the zero gives the others: from 0x0660,
        // digit 9 is 0x0669.
        for (std::size_t I = 0; I < Digits.size(); ++I)
            EXPECT_EQ(Digits[I], C.NativeZero + I);
    }
}

} // namespace
