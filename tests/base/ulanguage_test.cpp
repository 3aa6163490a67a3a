/*
 * Checks how locale settings are filled, copied and used to format, parse and tidy numbers,
 * amounts and dates. Most tests wrap a French, US English or German record in a TLocalSettings
 * through SettingsOf and run a table of inputs against it, so the outcome depends on that record
 * and not on the machine. Some tests change process-wide state, namely LANG, GlbSystemLanguage or
 * the record behind FormatSettings(), and put it back before they end. Expected dates that depend
 * on today are taken from the clock when the test runs.
 */
#include "ulanguage.h"

#include "ulanguage_test.h"
#include "winlanguage.h"

#include "datetime.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace {

// Puts a system language made under the given LANG in place of the
// process's one for a scope.
class TSystemLanguageScope
{
public:
    // Members are initialised in the order of their declaration, which matters here: LANG is set
    // first, the language is then made under it, and only then does it replace the global one.
    explicit TSystemLanguageScope(const char* Lang)
        : FLang(Lang), FSystem(std::make_unique<TwinSystemLanguage>()),
          FSaved(std::exchange(GlbSystemLanguage, FSystem.get()))
    {
    }
    // Runs before the members are destroyed, so the global pointer is back on the old language
    // before FSystem frees the temporary one. FLang goes last.
    ~TSystemLanguageScope() { GlbSystemLanguage = FSaved; }
    TSystemLanguageScope(const TSystemLanguageScope&) = delete;
    TSystemLanguageScope& operator=(const TSystemLanguageScope&) = delete;

private:
    TLangScope FLang;
    std::unique_ptr<TwinSystemLanguage> FSystem;
    // Belongs to the process and is only kept to be put back, so it is not freed here.
    TabsSystemLanguage* FSaved;
};

TLocalSettings SettingsOf(const TFormatSettings& Record)
{
    // The id is just a starting value, since the whole record is replaced on the next line. That
    // assignment also carries the currency fields, which FromSettings leaves out.
    TLocalSettings Result(1036);
    Result.lsFormatSettings = Record;
    return Result;
}

TFormatSettings GermanRecord()
{
    // Only the fields set below differ from the French record; the day and month names, for
    // example, stay French.
    TFormatSettings S = FrenchFormatSettings();
    S.ThousandSeparator = U'.';
    S.DecimalSeparator = U',';
    S.DateSeparator = U'.';
    S.ShortDateFormat = "dd.MM.yyyy";
    return S;
}

int TodayDay()
{
    // The decoder under test fills missing or bad parts from today, so the expected values are
    // read from the clock too.
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Day;
}

int TodayMonth()
{
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Month;
}

int TodayYear()
{
    int Year = 0, Month = 0, Day = 0;
    DecodeDate(Date(), Year, Month, Day);
    return Year;
}

TEST(LocalSettings, CreateZeroTakesTheSystemLocale)
{
    // A null Lang leaves the variable unset. Both that and "C" are expected to end in 1036 with
    // the French formats.
    const struct { const char* Lang; int LCID; std::string_view ShortDate; char32_t Thousand; } Cases[] = {
        {nullptr, 1036, "dd/MM/yyyy", 0x00A0},
        {"de_DE.UTF-8", 1031, "dd.MM.yyyy", U'.'},
        {"en_US.UTF-8", 1033, "M/d/yyyy", U','},
        {"C", 1036, "dd/MM/yyyy", 0x00A0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Lang ? C.Lang : "(unset)");
        // Has to be in place before TLocalSettings(0) is made, because the id 0 asks the current
        // system language for the real id and formats.
        const TSystemLanguageScope System(C.Lang);
        const TLocalSettings Settings(0);
        EXPECT_EQ(Settings.LCID, C.LCID);
        EXPECT_EQ(Settings.lsFormatSettings.ShortDateFormat, C.ShortDate);
        EXPECT_EQ(Settings.lsFormatSettings.ThousandSeparator, C.Thousand);
        // Only the separators, formats and names are copied.
        EXPECT_EQ(Settings.lsFormatSettings.CurrencyString, "");
        EXPECT_EQ(Settings.lsFormatSettings.ListSeparator, 0U);
    }
}

TEST(LocalSettings, CreateWithAnIdLeavesTheRecordEmpty)
{
    // An id other than 0 is only stored. The record stays empty until FromOperatingSystem, which
    // fills the currency string as well, unlike creation with 0.
    TLocalSettings Settings(1033);
    EXPECT_EQ(Settings.LCID, 1033);
    EXPECT_EQ(Settings.lsFormatSettings.DecimalSeparator, 0U);
    EXPECT_EQ(Settings.lsFormatSettings.ShortDateFormat, "");
    EXPECT_EQ(Settings.lsFormatSettings.LongMonthNames[0], "");

    Settings.FromOperatingSystem();
    EXPECT_EQ(Settings.lsFormatSettings.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(Settings.lsFormatSettings.CurrencyString, "$");
    EXPECT_EQ(Settings.lsFormatSettings.LongMonthNames[0], "January");
}

TEST(LocalSettings, GlobalSettingsKeepTheStartUpRecord)
{
    ASSERT_NE(GlbLocalSettings, nullptr);
    ASSERT_NE(GlbSystemLanguage, nullptr);
    EXPECT_NE(dynamic_cast<TwinSystemLanguage*>(GlbSystemLanguage), nullptr);
    EXPECT_EQ(GlbLocalSettings->LCID, -1);
    EXPECT_EQ(GlbLocalSettings->lsFormatSettings.ShortDateFormat, FormatSettings().ShortDateFormat);
    EXPECT_EQ(GlbLocalSettings->lsFormatSettings.DecimalSeparator, FormatSettings().DecimalSeparator);

    // Changing the live record shows that the global settings hold a copy. The old format is put
    // back because other tests read the same record.
    const std::string Saved = FormatSettings().ShortDateFormat;
    FormatSettings().ShortDateFormat = "yyyy-MM-dd";
    EXPECT_EQ(GlbLocalSettings->lsFormatSettings.ShortDateFormat, Saved);
    FormatSettings().ShortDateFormat = Saved;
}

TEST(LocalSettings, CopiesTheSubsetFromAndToRecords)
{
    TLocalSettings Settings(1033);
    Settings.FromSettings(EnglishUSFormatSettings());
    EXPECT_EQ(Settings.lsFormatSettings.ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(Settings.lsFormatSettings.TimeAMString, "AM");
    EXPECT_EQ(Settings.lsFormatSettings.LongDayNames[1], "Monday");
    // The currency fields are outside the copied subset, so they keep their empty state although
    // the source record has them.
    EXPECT_EQ(Settings.lsFormatSettings.CurrencyString, "");
    EXPECT_EQ(Settings.lsFormatSettings.CurrencyDecimals, 0);

    // ToGlobals overwrites part of the process-wide record, so all of it is saved. It is restored
    // before FromGlobals, which must then bring the start-up format back into Settings.
    const TFormatSettings Saved = FormatSettings();
    Settings.ToGlobals();
    EXPECT_EQ(FormatSettings().ShortDateFormat, "M/d/yyyy");
    EXPECT_EQ(FormatSettings().DecimalSeparator, U'.');
    EXPECT_EQ(FormatSettings().CurrencyString, Saved.CurrencyString);
    FormatSettings() = Saved;

    Settings.FromGlobals();
    EXPECT_EQ(Settings.lsFormatSettings.ShortDateFormat, "dd/MM/yyyy");
}

TEST(LocalSettings, AssignsOnlyFromLocalSettings)
{
    TLocalSettings Source(1031);
    Source.lsFormatSettings = GermanRecord();
    // The currency string shows that Assign takes the record whole, where FromSettings would skip
    // this field.
    Source.lsFormatSettings.CurrencyString = "DM";
    TLocalSettings Target(1033);
    Target.Assign(&Source);
    EXPECT_EQ(Target.LCID, 1031);
    EXPECT_EQ(Target.lsFormatSettings.ShortDateFormat, "dd.MM.yyyy");
    EXPECT_EQ(Target.lsFormatSettings.CurrencyString, "DM");

    // Neither an object of another class nor null may raise or alter the target.
    const TObject Other;
    Target.Assign(&Other);
    Target.Assign(nullptr);
    EXPECT_EQ(Target.LCID, 1031);
}

TEST(LocalSettings, RightToLeftAsTheSystemSays)
{
    EXPECT_TRUE(TLocalSettings(1025).RightToLeft());
    EXPECT_TRUE(TLocalSettings(5121).RightToLeft());
    EXPECT_FALSE(TLocalSettings(1036).RightToLeft());
    // These settings carry the id -1, which has to answer false.
    EXPECT_FALSE(GlbLocalSettings->RightToLeft());
}

TEST(LocalSettings, NormalizesTheShortDateFormat)
{
    // The order of the parts is kept while each is widened, so "d/M/yy" becomes "DD/MM/YYYY". The
    // slash stands for the record's separator: with '-' set, "dd/MM/yyyy" gives "DD-MM-YYYY".
    const struct { std::string_view Format; char32_t Separator; std::string_view Normalized; } Cases[] = {
        {"d/M/yy", U'/', "DD/MM/YYYY"},
        {"dd.MM.yyyy", U'.', "DD.MM.YYYY"},
        {"yyyy-MM-dd", U'-', "YYYY-MM-DD"},
        {"M/d/yyyy", U'/', "MM/DD/YYYY"},
        {"dd/MM/yyyy", U'-', "DD-MM-YYYY"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Format);
        TFormatSettings S = FrenchFormatSettings();
        S.ShortDateFormat = C.Format;
        S.DateSeparator = C.Separator;
        EXPECT_EQ(SettingsOf(S).NormalizedShortDateFormat(), C.Normalized);
    }
}

TEST(LocalSettings, FormatsWithItsOwnRecord)
{
    const TLocalSettings English = SettingsOf(EnglishUSFormatSettings());
    const TLocalSettings French = SettingsOf(FrenchFormatSettings());

    // The comma in a pattern asks for thousands grouping and is not the character printed. A count
    // of -1 still leaves the point, giving "0.".
    const struct { int Decimals; bool Thousands; std::string_view Pattern; } Patterns[] = {
        {0, false, "0"}, {3, false, "0.000"}, {2, true, ",0.00"}, {0, true, ",0"}, {-1, false, "0."}};
    for (const auto& C : Patterns) {
        SCOPED_TRACE(C.Pattern);
        EXPECT_EQ(English.FormatDecimals(C.Decimals, C.Thousands), C.Pattern);
    }

    EXPECT_EQ(English.FormatNumeric(2, 1234.5), "1,234.50");
    EXPECT_EQ(French.FormatDouble(2, 1234.5), "1\u00A0234,50");
    EXPECT_EQ(French.FormatFloat("0.0", 2.5), "2,5");
    EXPECT_EQ(English.FormatNumeric("0.000", 2.5), "2.500");
    // A Currency unit is one ten-thousandth, so 12345000 units are 1234.5 and a single unit is
    // 0.0001.
    EXPECT_EQ(English.FormatCurrency(2, Currency::FromUnits(12345000)), "1,234.50");
    EXPECT_EQ(English.FormatCurrency("0.0000", Currency::FromUnits(1)), "0.0001");
    // Without decimals 1234.5 rounds up to 1235, grouped with the no-break space of the French
    // record.
    EXPECT_EQ(TLocalSettings::FormatCurrency(0, Currency::FromUnits(12345000), FrenchFormatSettings()), "1\u00A0235");
    EXPECT_EQ(French.FloatToStr(1.5), "1,5");
    // The pattern and date are the same in both calls; only the names in the record change the
    // text.
    EXPECT_EQ(English.FormatDatetime("dddd d mmmm yyyy", EncodeDate(2024, 3, 5)), "Tuesday 5 March 2024");
    EXPECT_EQ(French.FormatDatetime("dddd d mmmm yyyy", EncodeDate(2024, 3, 5)), "mardi 5 mars 2024");
}

TEST(LocalSettings, ParsesWithItsOwnRecord)
{
    const TLocalSettings English = SettingsOf(EnglishUSFormatSettings());
    const TLocalSettings French = SettingsOf(FrenchFormatSettings());

    EXPECT_EQ(French.StrToFloat("1,5"), 1.5);
    EXPECT_EQ(English.StrToFloat("1.5"), 1.5);
    try {
        // The dot is not the French decimal separator, and the strict call raises rather than
        // guess. StrToFloatNE below answers 0 for bad text instead.
        French.StrToFloat("1.5");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'1.5' is not a valid floating point value");
    }
    EXPECT_EQ(French.StrToFloatNE("abc"), 0);
    EXPECT_TRUE(French.StrIsFloat("-2,25"));
    EXPECT_FALSE(French.StrIsFloat("1\u00A0234,5"));

    double Value = 0;
    // The strict form rejects a thousands separator, while the form ending in N tidies the text
    // first and so accepts "1 234,5". It even lets the English record read "1.234,56".
    EXPECT_FALSE(French.TryStrToFloat("1 234,5", Value));
    ASSERT_TRUE(French.TryStrToFloatN("1 234,5", Value));
    EXPECT_EQ(Value, 1234.5);
    ASSERT_TRUE(English.TryStrToFloatN("1.234,56", Value));
    EXPECT_EQ(Value, 1234.56);
    // 2e400 is beyond the range of a double, whose largest value is about 1.8e308, and must be
    // refused rather than become infinity.
    EXPECT_FALSE(English.TryStrToFloat("2e400", Value));

    EXPECT_EQ(French.StrToCurr("12,34"), Currency::FromUnits(123400));
    EXPECT_EQ(French.StrToCurrNE("douze"), Currency{});
    EXPECT_TRUE(English.StrIsCurr("12.3456"));
    EXPECT_FALSE(English.StrIsCurr("12,3"));
    Currency Amount;
    ASSERT_TRUE(English.TryStrToCurrN("1,234.5", Amount));
    EXPECT_EQ(Amount, Currency::FromUnits(12345000));
    try {
        English.StrToCurr("x");
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'x' is not a valid floating point value");
    }

    // Both texts mean 5 March: the order of day and month comes from the record's short date
    // format.
    EXPECT_EQ(French.StrToDate("05/03/2024"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(English.StrToDate("3/5/2024"), EncodeDate(2024, 3, 5));
    EXPECT_EQ(French.StrToDatetime("05/03/2024 14:30"), EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0));
    // A day that does not exist raises here, whereas ShortDateFormatStringToDate, tested further
    // down, moves it to a real one.
    EXPECT_THROW(French.StrToDate("31/02/2024"), EConvertError);
    EXPECT_TRUE(French.StrIsDate("29/02/2024"));
    EXPECT_FALSE(French.StrIsDate("30/02/2024"));
    EXPECT_TRUE(English.StrIsTime("2:30 PM"));
    EXPECT_FALSE(English.StrIsTime("25:00"));
    TDateTime Time = 0;
    ASSERT_TRUE(French.TryStrToTime("14:30", Time));
    EXPECT_EQ(Time, EncodeTime(14, 30, 0, 0));
}

TEST(LocalSettings, NormalizesNumbersTypedInEitherConvention)
{
    // Locale is the text with the record's decimal separator, Point the same with a dot.
    // "1.234,56" under the English record loses its dot and ends as "1234.56". A single comma, as
    // in "1,5", counts as the decimal separator and not as grouping.
    const struct { TFormatSettings Record; std::string_view Typed, Locale, Point; } Cases[] = {
        {EnglishUSFormatSettings(), "1,234.56", "1234.56", "1234.56"},
        {EnglishUSFormatSettings(), "1.234,56", "1234.56", "1234.56"},
        {EnglishUSFormatSettings(), "1,5", "1.5", "1.5"},
        {EnglishUSFormatSettings(), "1,234,567", "1.234,567", "1.234.567"},
        {EnglishUSFormatSettings(), "12", "12", "12"},
        {FrenchFormatSettings(), "1\u00A0234,56", "1234,56", "1234.56"},
        {FrenchFormatSettings(), "1 234,56", "1234,56", "1234.56"},  // blank for the no-break space
        {FrenchFormatSettings(), "1 234", "1234", "1234"},
        {FrenchFormatSettings(), "1.5", "1,5", "1.5"},
        {FrenchFormatSettings(), "1,234.56", "1,234,56", "1.234,56"},
        {GermanRecord(), "1.234,56", "1234,56", "1234.56"},
        {GermanRecord(), "1,234.56", "1234,56", "1234.56"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Typed);
        // The calls change the text in place, so each one starts from a fresh copy of what was
        // typed.
        std::string Text(C.Typed);
        TLocalSettings::NormalizeToLocales(Text, C.Record);
        EXPECT_EQ(Text, C.Locale);
        Text = C.Typed;
        SettingsOf(C.Record).NormalizeToLocales(Text);
        EXPECT_EQ(Text, C.Locale);
        Text = C.Typed;
        TLocalSettings::NormalizeToPoint(Text, C.Record);
        EXPECT_EQ(Text, C.Point);
    }
}

TEST(LocalSettings, AdjustsDecimals)
{
    const TLocalSettings French = SettingsOf(FrenchFormatSettings());
    // Surplus decimals are cut and not rounded: "12,345" becomes "12,34" and "-0,999" becomes
    // "-0,9". A count of 0 or less removes the separator too.
    const struct { std::string_view Text; int Decimals; std::string_view Adjusted; } Cases[] = {
        {"12", 2, "12,00"},   {"12,5", 2, "12,50"}, {"12,345", 2, "12,34"}, {"12,34", 2, "12,34"},
        {"12,5", 0, "12"},    {"12", 0, "12"},      {"12,5", -1, "12"},     {"-0,999", 1, "-0,9"},
        {"12.5", 2, "12.5,00"},  // only the record's separator counts
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.Text) + " " + std::to_string(C.Decimals));
        std::string Text(C.Text);
        French.AdjustDecimals(Text, C.Decimals);
        EXPECT_EQ(Text, C.Adjusted);
    }

    // A record not filled yet has no decimal separator to add.
    std::string Text = "12";
    TLocalSettings(1033).AdjustDecimals(Text, 2);
    EXPECT_EQ(Text, "12");
}

TEST(LocalSettings, AdjustsCurrencySeparators)
{
    // Leading zeros, grouping and currency signs go, a minus stays, and text without digits ends
    // as "0". A dot is the decimal point for the French record but grouping for the German one, so
    // "1.234,50" gives "1234,50" there.
    const struct { TFormatSettings Record; std::string_view Text, Adjusted; } Cases[] = {
        {FrenchFormatSettings(), "0012.50", "12,50"},
        {FrenchFormatSettings(), "", "0"},
        {FrenchFormatSettings(), "000", "0"},
        {FrenchFormatSettings(), ".5", "0,5"},
        {FrenchFormatSettings(), "1\u00A0234,5 \u20AC", "1234,5"},
        {FrenchFormatSettings(), "-12,5", "-12,5"},
        {EnglishUSFormatSettings(), "$1,234.50", "1234.50"},
        {GermanRecord(), "1.234,50", "1234,50"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::string Text(C.Text);
        SettingsOf(C.Record).AdjustCurrencySeparators(Text);
        EXPECT_EQ(Text, C.Adjusted);
    }
}

TEST(LocalSettings, InsertsAndDeletesThousandSeparators)
{
    // Groups of three are counted leftwards from the decimal separator: "1234567.5" gives
    // "1,234,567.5", and the digits after the point are left alone. Text that is already grouped
    // must not be grouped twice.
    const struct { TFormatSettings Record; std::string_view Text, Inserted; } Cases[] = {
        {EnglishUSFormatSettings(), "1234567.5", "1,234,567.5"},
        {EnglishUSFormatSettings(), "1,234", "1,234"},
        {EnglishUSFormatSettings(), "123", "123"},
        {EnglishUSFormatSettings(), "1234", "1,234"},
        {EnglishUSFormatSettings(), "123456.789", "123,456.789"},
        {EnglishUSFormatSettings(), "-1234", "-1,234"},
        {EnglishUSFormatSettings(), "-123456", "-123,456"},  // no separator after the sign
        {EnglishUSFormatSettings(), "-123", "-123"},
        {FrenchFormatSettings(), "1234,5", "1\u00A0234,5"},
        {TFormatSettings{}, "1234567", "1234567"},             // an empty record has no separator
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::string Text(C.Text);
        SettingsOf(C.Record).InsertThousandSeparators(Text);
        EXPECT_EQ(Text, C.Inserted);
    }

    // The French record groups with a no-break space, and a plain blank typed in its place is
    // removed as well. The German one groups with a dot, so there the blank stays.
    const struct { TFormatSettings Record; std::string_view Text, Deleted; } Deletes[] = {
        {EnglishUSFormatSettings(), "1,234,567.5", "1234567.5"},
        {FrenchFormatSettings(), "1\u00A0234 567,5", "1234567,5"},
        {GermanRecord(), "1.234 567,5", "1234 567,5"},
    };
    for (const auto& C : Deletes) {
        SCOPED_TRACE(C.Text);
        std::string Text(C.Text);
        SettingsOf(C.Record).DeleteThousandSeparators(Text);
        EXPECT_EQ(Text, C.Deleted);
    }
}

TEST(LocalSettings, DerivesBlanksAndMasksFromTheFormats)
{
    // The name picks the format to render: "t" the short time, "tt" the long time, and the others
    // shown, even the empty one, the short date. Each part gets its full width, so "d/M/yyyy" has
    // two places for day and month. An AMPM marker leaves no trace in the result.
    const struct
    {
        std::string_view ShortDate, ShortTime, LongTime, Name;
        std::string_view Blanked, Mask;
    } Cases[] = {
        {"dd/MM/yyyy", "HH:mm", "HH:mm:ss", "ddddd", "__/__/____", "!99/99/9999;1;_"},
        {"d/M/yyyy", "HH:mm", "HH:mm:ss", "dddddd", "__/__/____", "!99/99/9999;1;_"},
        {"M/d/yyyy", "HH:mm", "HH:mm:ss", "c", "__/__/____", "!99/99/9999;1;_"},
        {"yyyy/M/d", "HH:mm", "HH:mm:ss", "", "____/__/__", "!9999/99/99;1;_"},  // day last
        {"dd/MM/yyyy", "H:mm", "HH:mm:ss", "t", "__:__", "!99:99;1;_"},
        {"dd/MM/yyyy", "h:mm AMPM", "h:mm:ss AMPM", "t", "__:__", "!99:99;1;_"},
        {"dd/MM/yyyy", "h:mm AMPM", "h:mm:ss AMPM", "tt", "__:__:__", "!99:99:99;1;_"},
        {"dd/MM/yyyy", "AMPM h:mm", "H:m:ss", "tt", "__:__:__", "!99:99:99;1;_"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(std::string(C.ShortDate) + " " + std::string(C.Name));
        TFormatSettings S = FrenchFormatSettings();
        S.ShortDateFormat = C.ShortDate;
        S.ShortTimeFormat = C.ShortTime;
        S.LongTimeFormat = C.LongTime;
        const TLocalSettings Settings = SettingsOf(S);
        EXPECT_EQ(Settings.BlankFormat(C.Name, U'_'), C.Blanked);
        EXPECT_EQ(Settings.DatetimeFormatToMask(C.Name), C.Mask);
    }
    // The fill character takes two bytes in UTF-8, so this also checks that places are counted in
    // characters. The dots come from the record's date separator.
    EXPECT_EQ(SettingsOf(GermanRecord()).BlankFormat("ddddd", U'\u00B7'), "\u00B7\u00B7.\u00B7\u00B7.\u00B7\u00B7\u00B7\u00B7");
}

TEST(LocalSettings, DecodesShortDateTexts)
{
    // Read once before the table is built, since several rows expect today's values for parts the
    // text lacks or gets wrong.
    const int Day = TodayDay(), Month = TodayMonth(), Year = TodayYear();
    // Two-digit years fall into 1960 to 2059: "60" is 1960 and "59" is 2059. A part out of range
    // is replaced on its own, so "32/0/2021" keeps its year and takes today's day and month. The
    // eleven nines do not fit an int and fall back to today's day in the same way.
    const struct { TFormatSettings Record; std::string_view Text; int Day, Month, Year; } Cases[] = {
        {FrenchFormatSettings(), "05/03/2020", 5, 3, 2020},
        {FrenchFormatSettings(), "05/13/2020", 5, Month, 2020},   // no month 13
        {FrenchFormatSettings(), "31/12/99", 31, 12, 1999},
        {FrenchFormatSettings(), "1/1/20", 1, 1, 2020},
        {FrenchFormatSettings(), "5/6/60", 5, 6, 1960},
        {FrenchFormatSettings(), "5/6/59", 5, 6, 2059},
        {FrenchFormatSettings(), "5/6/1960", 5, 6, 1960},
        {FrenchFormatSettings(), "5/6/0000", 5, 6, 2000},
        {FrenchFormatSettings(), "12/07", 12, 7, Year},
        {FrenchFormatSettings(), "32/0/2021", Day, Month, 2021},
        {FrenchFormatSettings(), "1a2/b7/2x021", 12, 7, 2021},       // only the digits count
        {FrenchFormatSettings(), "99999999999/1/2021", Day, 1, 2021},
        {FrenchFormatSettings(), "", Day, Month, Year},
        {EnglishUSFormatSettings(), "12/25/2020", 25, 12, 2020},
        {GermanRecord(), "24.12.2023", 24, 12, 2023},
        {GermanRecord(), "24/12/2023", Day, Month, Year},  // not the separator: all in the day
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        int D = 0, M = 0, Y = 0;
        SettingsOf(C.Record).DecodeShortDateFormatString(C.Text, D, M, Y);
        EXPECT_EQ(D, C.Day);
        EXPECT_EQ(M, C.Month);
        EXPECT_EQ(Y, C.Year);
    }
}

TEST(LocalSettings, MakesDatesFromShortDateTexts)
{
    const TLocalSettings French = SettingsOf(FrenchFormatSettings());
    // A day one past the end of its month steps back by one, so 31 April gives the 30th and 29
    // February 2021 the 28th. Further past the end, as with 30 or 31 February, the date becomes
    // the 1st. Fraction is the time of day and is added to whichever date results, so 0.5 means
    // noon.
    const struct { std::string_view Text; double Fraction; TDateTime Expected; } Cases[] = {
        {"31/04/2021", 0, EncodeDate(2021, 4, 30)},
        {"30/02/2021", 0, EncodeDate(2021, 2, 1)},
        {"29/02/2021", 0, EncodeDate(2021, 2, 28)},
        {"31/02/2021", 0, EncodeDate(2021, 2, 1)},
        {"29/02/2024", 0, EncodeDate(2024, 2, 29)},
        {"15/06/2021", 0.5, EncodeDate(2021, 6, 15) + 0.5},
        {"01/01/00000", 0.25, Date() + 0.25},  // year 0: no date at all
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(French.ShortDateFormatStringToDate(C.Text, C.Fraction), C.Expected);
    }
}

TEST(LocalSettings, UnitHelpersReachTheTable)
{
    EXPECT_EQ(LanguageExt2Id("FRA"), 1036);
    // The lookup is case-sensitive, and an unknown code gives 0. Unknown ids give an empty name or
    // code in the same way.
    EXPECT_EQ(LanguageExt2Id("fra"), 0);
    EXPECT_EQ(LanguageId2Name(1031), "Allemand (Allemagne)");
    EXPECT_EQ(LanguageId2Name(1), "");
    EXPECT_EQ(LanguageId2Ext(2057), "ENG");
    EXPECT_EQ(LanguageId2Ext(-1), "");
    TFormatSettings S;
    // Needs no settings object: it fills the record passed in from the locale id alone.
    TLocalSettings::GetLocaleFormatSettings(1031, S);
    EXPECT_EQ(S.ShortDateFormat, "dd.MM.yyyy");
}

} // namespace
