/*
 * Checks what TwinSystemLanguage reports for Windows locale ids: formats and names, writing
 * direction, native digits, and the system's own locale taken from LANG. Most tests ask for a
 * locale's record and compare it with literal values; some pass that record on to the formatting
 * functions, to show that its patterns and separators work together. Unknown ids matter as much as
 * known ones, because the methods must then answer no or leave the caller's record as it was.
 */
#include "winlanguage.h"

#include "ulanguage_test.h"

#include "datetime.h"
#include "format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(WinSystemLanguage, GivesTheFormatsOfFrenchEnglishGermanAndArabic)
{
    const struct
    {
        int LCID;
        std::string_view ShortDate, LongDate, ShortTime, LongTime;
        char32_t DateSep, TimeSep, Decimal, Thousand, List;
        std::string_view Currency;
        int CurrFormat, NegCurrFormat, CurrDecimals;
        std::string_view January, Sunday, AM;
    } Cases[] = {
        {1036, "dd/MM/yyyy", "dddd d MMMM yyyy", "HH:mm", "HH:mm:ss", U'/', U':', U',', 0x00A0, U';',
         "\u20AC", 3, 8, 2, "janvier", "dim.", "AM"},
        {1033, "M/d/yyyy", "dddd, MMMM d, yyyy", "h:mm AMPM", "h:mm:ss AMPM", U'/', U':', U'.', U',', U',',
         "$", 0, 1, 2, "January", "Sun", "AM"},
        {1031, "dd.MM.yyyy", "dddd, d. MMMM yyyy", "HH:mm", "HH:mm:ss", U'.', U':', U',', U'.', U';',
         "\u20AC", 3, 8, 2, "Januar", "So", "AM"},
        {1025, "d/M/yyyy", "dddd\u060C d MMMM yyyy", "h:mm AMPM", "h:mm:ss AMPM", U'/', U':', U'.', U',', U',',
         "\u0631.\u0633.\u200F", 3, 8, 2, "\u064A\u0646\u0627\u064A\u0631", "\u0627\u0644\u0623\u062D\u062F",
         "\u0635"},
    };
    const TwinSystemLanguage System;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.LCID);
        // A new record for each locale, so that a field left unfilled cannot pass with the value
        // of the locale before.
        TFormatSettings S;
        System.GetLocaleFormatSettings(C.LCID, S);
        EXPECT_EQ(S.ShortDateFormat, C.ShortDate);
        EXPECT_EQ(S.LongDateFormat, C.LongDate);
        EXPECT_EQ(S.ShortTimeFormat, C.ShortTime);
        EXPECT_EQ(S.LongTimeFormat, C.LongTime);
        EXPECT_EQ(S.DateSeparator, C.DateSep);
        EXPECT_EQ(S.TimeSeparator, C.TimeSep);
        EXPECT_EQ(S.DecimalSeparator, C.Decimal);
        EXPECT_EQ(S.ThousandSeparator, C.Thousand);
        EXPECT_EQ(S.ListSeparator, C.List);
        EXPECT_EQ(S.CurrencyString, C.Currency);
        EXPECT_EQ(S.CurrencyFormat, C.CurrFormat);
        EXPECT_EQ(S.NegCurrFormat, C.NegCurrFormat);
        EXPECT_EQ(S.CurrencyDecimals, C.CurrDecimals);
        EXPECT_EQ(S.LongMonthNames[0], C.January);
        // The day names start with Sunday at index 0.
        EXPECT_EQ(S.ShortDayNames[0], C.Sunday);
        EXPECT_EQ(S.TimeAMString, C.AM);
        EXPECT_EQ(S.TwoDigitYearCenturyWindow, 50);
    }
}

TEST(WinSystemLanguage, FrenchNamesMatchTheProcessRecord)
{
    TFormatSettings S;
    TwinSystemLanguage().GetLocaleFormatSettings(1036, S);
    // The French names exist twice, in the system's data and in the record built into the program;
    // a text formatted with one must be readable with the other.
    const TFormatSettings French = FrenchFormatSettings();
    EXPECT_EQ(S.ShortMonthNames, French.ShortMonthNames);
    EXPECT_EQ(S.LongMonthNames, French.LongMonthNames);
    EXPECT_EQ(S.ShortDayNames, French.ShortDayNames);
    EXPECT_EQ(S.LongDayNames, French.LongDayNames);
}

TEST(WinSystemLanguage, FormatsWithTheLocaleRecords)
{
    const TwinSystemLanguage System;
    TFormatSettings German, Arabic;
    System.GetLocaleFormatSettings(1031, German);
    System.GetLocaleFormatSettings(1025, Arabic);
    const TDateTime Day = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    EXPECT_EQ(FormatDateTime(German.LongDateFormat, Day, German), "Dienstag, 5. M\u00E4rz 2024");
    EXPECT_EQ(FormatDateTime(German.ShortDateFormat, Day, German), "05.03.2024");
    // In the pattern the comma and the point only mark the places; the characters written come
    // from the record, so German swaps them.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, German), "1.234,50");
    // 14:07:09 becomes 2:07:09 with the Arabic afternoon sign. The digits stay Latin here, because
    // digit substitution is a separate question put to NeedDigitSubstitution.
    EXPECT_EQ(FormatDateTime(Arabic.LongTimeFormat, Day, Arabic), "2:07:09 \u0645");
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, Arabic), "1,234.50");
    TDateTime Read = 0;
    // The day comes first, so this is 5 March and not 3 May, and the leading zeros of dd.MM may be
    // left out.
    ASSERT_TRUE(TryStrToDate("5.3.2024", Read, German));
    EXPECT_EQ(Read, EncodeDate(2024, 3, 5));
}

TEST(WinSystemLanguage, HasLocaleDataForEveryRowOfTheTable)
{
    const TwinSystemLanguage System;
    for (const TLanguage& Row : Languages()) {
        SCOPED_TRACE(Row.Name);
        TFormatSettings S;
        System.GetLocaleFormatSettings(Row.lcid, S);
        // An empty pattern or a zero separator would mean that a language of the table has no data
        // behind it.
        EXPECT_FALSE(S.ShortDateFormat.empty());
        EXPECT_NE(S.DecimalSeparator, 0U);
    }
}

TEST(WinSystemLanguage, LeavesTheRecordAloneForAnUnknownLocale)
{
    // Filled beforehand, so that a record overwritten or emptied for an unknown id would show.
    TFormatSettings S = EnglishUSFormatSettings();
    TwinSystemLanguage().GetLocaleFormatSettings(12345, S);
    EXPECT_EQ(S.ShortDateFormat, "M/d/yyyy");
}

TEST(WinSystemLanguage, AsksTheSystemForTheWritingDirection)
{
    // An id of 0 and an unknown one count as left to right.
    const struct { int LCID; bool RightToLeft; } Cases[] = {
        {1025, true}, {1037, true},
        {5121, true},   // the table says false; the script says otherwise
        {1065, true},   // likewise for Persian
        {1036, false}, {1033, false}, {0, false}, {12345, false},
    };
    const TwinSystemLanguage System;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.LCID);
        EXPECT_EQ(System.LanguageId2RTL(C.LCID), C.RightToLeft);
    }
}

TEST(WinSystemLanguage, SubstitutesNativeDigitsWhereTheLocaleWritesThem)
{
    const TwinSystemLanguage System;
    TLanguageDigits Digits{};
    ASSERT_TRUE(System.NeedDigitSubstitution(1025, Digits));
    // The Arabic digits follow each other in Unicode, so the digit 5 is 0x0665.
    for (std::size_t I = 0; I < Digits.size(); ++I)
        EXPECT_EQ(Digits[I], 0x0660 + I);
    // Persian has its own row of digits, starting at 0x06F0, although several of them look like
    // the Arabic ones.
    ASSERT_TRUE(System.NeedDigitSubstitution(1065, Digits));
    EXPECT_EQ(Digits[0], 0x06F0U);

    // Algerian Arabic writes Latin digits; Thai has native ones it does not
    // use by default; French and unknown ids have none.
    for (int LCID : {5121, 1054, 1036, 0, 12345}) {
        SCOPED_TRACE(LCID);
        TLanguageDigits Untouched;
        // When the answer is no, the array must not be touched; the mark is looked for at index 9,
        // the last digit.
        Untouched.fill(U'x');
        EXPECT_FALSE(System.NeedDigitSubstitution(LCID, Untouched));
        EXPECT_EQ(Untouched[9], U'x');
    }
}

TEST(WinSystemLanguage, HasNoSpellChecker)
{
    // The answer is no even for languages whose formats are known.
    EXPECT_FALSE(TwinSystemLanguage().IsAvailableSpellChecker(1036));
    EXPECT_FALSE(TwinSystemLanguage().IsAvailableSpellChecker(1033));
}

TEST(WinSystemLanguage, TakesTheSystemLocaleFromLang)
{
    // A null pointer stands for LANG not being set. Whatever leads to no listed id falls back on
    // French, 1036, while the "@latin" part does count and gives Serbian an id of its own.
    const struct { const char* Lang; int LCID; std::string_view ShortDate; } Cases[] = {
        {nullptr, 1036, "dd/MM/yyyy"},
        {"de_DE.UTF-8", 1031, "dd.MM.yyyy"},
        {"en_US.UTF-8", 1033, "M/d/yyyy"},
        {"ar_SA.UTF-8", 1025, "d/M/yyyy"},
        {"sr_RS@latin", 9242, "d.M.yyyy."},
        {"C.UTF-8", 1036, "dd/MM/yyyy"},
        {"en_HK.UTF-8", 1036, "dd/MM/yyyy"},  // a locale with an id the table does not list
        {"en_DE.UTF-8", 1036, "dd/MM/yyyy"},  // a locale without an id
        {"", 1036, "dd/MM/yyyy"},
    };
    for (const auto& C : Cases) {
        // A null pointer cannot be printed as a text, so the unset case gets a name.
        SCOPED_TRACE(C.Lang ? C.Lang : "(unset)");
        // Must come before System, which takes its locale from LANG when it is made.
        const TLangScope Lang(C.Lang);
        const TwinSystemLanguage System;
        EXPECT_EQ(System.sysLCID, C.LCID);
        EXPECT_EQ(System.sysFormatSettings.ShortDateFormat, C.ShortDate);
    }
}

} // namespace
