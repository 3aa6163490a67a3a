/*
 * Checks the language table and the lookups that TabsSystemLanguage builds on it. A row ties a
 * French display name to a locale id, a three-letter code, ISO language and country codes and a
 * right-to-left flag. Lookups by id, code or name need an exact match and answer -1, 0 or empty
 * text when there is none, whereas reading a row by a bad index raises. The order of the rows
 * matters: it decides which row a shared code finds and the order in which FillLanguages lists
 * them.
 */
#include "syslanguage.h"

#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

TEST(LanguageTable, HoldsTheTellingRowsInFull)
{
    // The rows cover the cases that are easy to get wrong: accented names, a country given as
    // digits (029), a language code of three letters (smn), two rows sharing UZB, and Arabic rows
    // with different right-to-left flags.
    const TLanguage Rows[] = {
        {"Fran\u00E7ais (France)", "FRA", 1036, "fr", "FR", false},
        {"Anglais (\u00C9tats-Unis)", "ENU", 1033, "en", "US", false},
        {"Anglais (Royaume-Uni)", "ENG", 2057, "en", "GB", false},
        {"Allemand (Allemagne)", "DEU", 1031, "de", "DE", false},
        {"Anglais (Cara\u00EFbes)", "ENB", 9225, "en", "029", false},
        {"Arabe (Alg\u00E9rie)", "ARG", 5121, "ar", "DZ", false},
        {"Arabe (Arabie saoudite)", "ARA", 1025, "ar", "SA", true},
        {"H\u00E9breu (Isra\u00EBl)", "HEB", 1037, "he", "IL", true},
        {"Ouzbek (cyrillique, Ouzb\u00E9kistan)", "UZB", 2115, "uz", "UZ", false},
        {"Ouzbek (latin, Ouzb\u00E9kistan)", "UZB", 1091, "uz", "UZ", false},
        {"Persan", "FAR", 1065, "fa", "IR", false},
        {"Same d\u2019Inari (Finlande)", "SMN", 9275, "smn", "FI", false},
    };
    for (const TLanguage& Expected : Rows) {
        SCOPED_TRACE(Expected.Name);
        const int Index = TabsSystemLanguage::IndexOf(Expected.lcid);
        // Has to stop the test here: -1 cast to std::size_t would index far beyond the table.
        ASSERT_GE(Index, 0);
        const TLanguage& Row = Languages()[static_cast<std::size_t>(Index)];
        EXPECT_EQ(Row.Name, Expected.Name);
        EXPECT_EQ(Row.ext, Expected.ext);
        EXPECT_EQ(Row.iso639, Expected.iso639);
        EXPECT_EQ(Row.iso3166, Expected.iso3166);
        EXPECT_EQ(Row.rtl, Expected.rtl);
    }
}

TEST(LanguageTable, MarksExactlyTheArabicRowsButAlgeriaAndHebrewRightToLeft)
{
    std::set<std::string_view> RightToLeft;
    // Goes through the whole table, so a flag set on a row that should not have it fails as surely
    // as one that is missing. ARG, the Algerian row, is the Arabic code absent from the expected
    // set.
    for (const TLanguage& Row : Languages())
        if (Row.rtl)
            RightToLeft.insert(Row.ext);
    const std::set<std::string_view> Expected = {"ARA", "ARH", "ARU", "ARI", "ARJ", "ARK", "ARB", "ARL",
                                                 "ARM", "ARO", "ARQ", "ARS", "ART", "ARY", "ARE", "HEB"};
    EXPECT_EQ(RightToLeft, Expected);
}

TEST(LanguageTable, FindsByIdCodeAndName)
{
    // Positions are checked as well as presence: the first row, one in the middle and the last of
    // the 211. An unknown id gives -1, because 0 is a valid position.
    EXPECT_EQ(TabsSystemLanguage::IndexOf(1078), 0);
    EXPECT_EQ(TabsSystemLanguage::IndexOf(1036), 94);
    EXPECT_EQ(TabsSystemLanguage::IndexOf(1077), 210);
    EXPECT_EQ(TabsSystemLanguage::IndexOf(0), -1);

    // Case counts, so enu finds nothing although ENU does. UZB belongs to both 2115 and 1091, and
    // the row that comes first in the table wins.
    const struct { std::string_view Ext; int LCID; } ByExt[] = {
        {"ENU", 1033}, {"enu", 0}, {"UZB", 2115}, {"SMN", 9275}, {"ESP", 1034}, {"", 0}, {"XYZ", 0}};
    for (const auto& C : ByExt) {
        SCOPED_TRACE(C.Ext);
        EXPECT_EQ(TabsSystemLanguage::LanguageExt2Id(C.Ext), C.LCID);
    }
    EXPECT_EQ(TabsSystemLanguage::LanguageExt2Name("UZB"), "Ouzbek (cyrillique, Ouzb\u00E9kistan)");
    EXPECT_EQ(TabsSystemLanguage::LanguageExt2Name("fra"), "");

    // 1034 and 3082 have the same language and country, es and ES, but different codes and names,
    // so the ISO pair does not identify a row. Ids without a row answer empty text in all four
    // lookups.
    const struct { int LCID; std::string_view Ext, Name, Lang, Country; } ById[] = {
        {1036, "FRA", "Fran\u00E7ais (France)", "fr", "FR"},
        {1034, "ESP", "Espagnol (Espagne, traditionnel)", "es", "ES"},
        {3082, "ESN", "Espagnol (International)", "es", "ES"},
        {9225, "ENB", "Anglais (Cara\u00EFbes)", "en", "029"},
        {1164, "PRS", "Dari (Afghanistan)", "prs", "AF"},
        {0, "", "", "", ""},
        {1024, "", "", "", ""},
    };
    for (const auto& C : ById) {
        SCOPED_TRACE(C.LCID);
        EXPECT_EQ(TabsSystemLanguage::LanguageId2Ext(C.LCID), C.Ext);
        EXPECT_EQ(TabsSystemLanguage::LanguageId2Name(C.LCID), C.Name);
        EXPECT_EQ(TabsSystemLanguage::LanguageId2ISO639LangName(C.LCID), C.Lang);
        EXPECT_EQ(TabsSystemLanguage::LanguageId2ISO639CtryName(C.LCID), C.Country);
    }

    const struct { std::string_view Name; int LCID; std::string_view Ext; } ByName[] = {
        {"Fran\u00E7ais (France)", 1036, "FRA"},
        {"Same d\u2019Inari (Finlande)", 9275, "SMN"},
        {"Same d'Inari (Finlande)", 0, ""},      // the typographic apostrophe counts
        {"fran\u00E7ais (france)", 0, ""},       // so does case
        {"Francais (France)", 0, ""},            // and accents
        {"Persan", 1065, "FAR"},
    };
    for (const auto& C : ByName) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TabsSystemLanguage::LanguageName2Id(C.Name), C.LCID);
        EXPECT_EQ(TabsSystemLanguage::LanguageName2Ext(C.Name), C.Ext);
    }
}

TEST(LanguageTable, GivesRowsByIndex)
{
    const TabsSystemLanguage Table;
    EXPECT_EQ(Table.Count(), 211);
    EXPECT_EQ(Table.getName(0), "Afrikaans (Afrique du Sud)");
    EXPECT_EQ(Table.getExt(0), "AFK");
    EXPECT_EQ(Table.getLocaleID(0), 1078);
    EXPECT_EQ(Table.getName(210), "Zoulou (Afrique du Sud)");
    EXPECT_EQ(Table.getLocaleID(210), 1077);
    // The nearest indexes outside the table, whose last valid one is 210. The message must carry
    // the index that was asked for.
    for (int Index : {-1, 211}) {
        SCOPED_TRACE(Index);
        try {
            Table.getName(Index);
            FAIL() << "no exception";
        } catch (const EListError& E) {
            EXPECT_EQ(E.Message(), "List index out of bounds (" + std::to_string(Index) + ")");
        }
    }
}

TEST(LanguageTable, FillsLanguagesInAlphabeticalOrder)
{
    const TabsSystemLanguage Table;
    TStringList List;
    // An entry already there shows that FillLanguages appends instead of clearing. It also shifts
    // the rows by one: French, at 94 in the table, is string 95 in the list.
    List.Add("kept");
    Table.FillLanguages(List);
    ASSERT_EQ(List.Count(), 212);
    EXPECT_EQ(List.Strings(0), "kept");
    // An entry is the name followed by the code in lower case and the id, although the table holds
    // the code in capitals.
    EXPECT_EQ(List.Strings(1), "Afrikaans (Afrique du Sud) (afk,1078)");
    EXPECT_EQ(List.Strings(95), "Fran\u00E7ais (France) (fra,1036)");
    EXPECT_EQ(List.Strings(177), "Same d\u2019Inari (Finlande) (smn,9275)");
    EXPECT_EQ(List.Strings(211), "Zoulou (Afrique du Sud) (zul,1077)");
    // The French names sort as the original's UTF-16 strings did: accented
    // capitals after Z ("Anglais (Zimbabwe)" before "Anglais (États-Unis)").
    for (int I = 2; I < List.Count(); ++I) {
        SCOPED_TRACE(List.Strings(I));
        // Compared as UTF-16 code units, not by the rules of a language. Being strict, the
        // comparison also rules out two equal neighbours.
        EXPECT_LT(Utf8ToUtf16(List.Strings(I - 1)), Utf8ToUtf16(List.Strings(I)));
    }
    EXPECT_LT(List.IndexOf("Anglais (Zimbabwe) (enw,12297)"), List.IndexOf("Anglais (\u00C9tats-Unis) (enu,1033)"));
}

TEST(LanguageTable, AnswersTheServicesFromTheTable)
{
    const TabsSystemLanguage Table;
    EXPECT_FALSE(Table.LanguageId2RTL(5121));  // Algerian Arabic
    EXPECT_TRUE(Table.LanguageId2RTL(1025));
    EXPECT_TRUE(Table.LanguageId2RTL(1037));
    EXPECT_FALSE(Table.LanguageId2RTL(1065));
    EXPECT_FALSE(Table.LanguageId2RTL(0));
    EXPECT_FALSE(Table.IsAvailableSpellChecker(1036));

    TLanguageDigits Digits{};
    ASSERT_TRUE(Table.NeedDigitSubstitution(1025, Digits));
    // The Arabic-Indic digits follow one another in Unicode from U+0660, so the entry at index 5
    // must be 0x0665.
    for (std::size_t I = 0; I < Digits.size(); ++I)
        EXPECT_EQ(Digits[I], 0x0660 + I);
    // Algerian Arabic is marked left to right and still gets its own digits: the choice goes by
    // the language, not by the direction.
    EXPECT_TRUE(Table.NeedDigitSubstitution(5121, Digits));  // every "ar" row

    // Hebrew (1037) is the opposite case, right to left but without digits of its own. 0 stands
    // for an id without a row.
    for (int LCID : {1037, 1065, 0}) {
        SCOPED_TRACE(LCID);
        TLanguageDigits Untouched;
        // Filled with a marker so that a refused call can be seen to leave the caller's array
        // alone.
        Untouched.fill(U'x');
        EXPECT_FALSE(Table.NeedDigitSubstitution(LCID, Untouched));
        EXPECT_EQ(Untouched[0], U'x');
    }

    // The settings start as US English, and the short date must still have the US form after
    // French (1036) is asked for.
    TFormatSettings Settings = EnglishUSFormatSettings();
    Table.GetLocaleFormatSettings(1036, Settings);
    EXPECT_EQ(Settings.ShortDateFormat, "M/d/yyyy");
}

} // namespace
