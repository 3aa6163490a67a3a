/*
 * Turns expressions such as "3 jours, fm" into negative date values and picks the reader for
 * general date texts. Parsing fills a record with count, unit and reference point, and a separate
 * step packs that record into one number. Words are matched through the same name functions that
 * callers use for display; these read the translated tables while the unit runs and the French
 * constants otherwise. The three tables and the parser hook are globals set up and cleared by the
 * unit's start and stop routines.
 */
#include "ureldate.h"

#include "iso8601.h"
#include "utranslate.h"

#include "fmtsettings.h"
#include "sysutils.h"
#include "ustring.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

IRelativeDateParser* RelativeDateParserHook = nullptr;

namespace {

// The position of a code is the Reference number that goes into the encoded value, so reordering
// the list changes what existing values mean. The first eleven positions run parallel to
// ReferenceNames: "fm" and "la fin du mois" are both 4.
constexpr std::array<std::string_view, 14> ReferenceCodes = {
    "", "da", "fa", "dm", "fm", "ds", "fs", "dt", "ft", "dd", "fd", "cn", "cs", "ce"};

constexpr std::array<std::string_view, 11> ReferenceNames = {
    "la date obtenue",
    "le d\u00e9but de l'ann\u00e9e",
    "la fin de l'ann\u00e9e",
    "le d\u00e9but du mois",
    "la fin du mois",
    "le d\u00e9but de la semaine",
    "la fin de la semaine",
    "le d\u00e9but du trimestre",
    "la fin du trimestre",
    "le d\u00e9but de la d\u00e9cade",
    "la fin de la d\u00e9cade",
};

// Indexed by TRelativeDateBase, so the order must follow the enumeration.
constexpr std::array<std::string_view, 5> BaseWords = {"", "jours", "semaines", "mois", "ann\u00e9es"};

constexpr std::string_view TodayText = "date du jour";

TTsReferenceNames* GlbReferenceNames = nullptr;
TTsBaseNames* GlbBaseNames = nullptr;
TTURelDateMsgs* GlbRelDateMsgs = nullptr;

bool IsBlankDate(std::string_view S)
{
    // An empty text counts as blank, and so does one holding nothing but separators, such as "  /
    // /  ".
    return S.find_first_not_of(" /:") == std::string_view::npos;
}

// A reference point by its code or its name in the active language.
std::uint8_t ReferenceOf(std::string_view Text)
{
    for (std::size_t I = 0; I < ReferenceCodes.size(); ++I) {
        const int Index = static_cast<int>(I);
        if (Text == ReferenceCodes[I] || (I < ReferenceNames.size() && Text == RelativeDateReferenceName(Index)))
            return static_cast<std::uint8_t>(I);
    }
    // An unknown text gives the same 0 as the empty code, which the parser takes as no reference
    // point.
    return 0;
}

// A unit by its French word or its word in the active language.
TRelativeDateBase BaseOf(std::string_view Text)
{
    for (std::size_t I = 1; I < BaseWords.size(); ++I) {
        const auto Base = static_cast<TRelativeDateBase>(I);
        if (Text == BaseWords[I] || Text == RelativeDateBaseName(Base))
            return Base;
    }
    return rdbNone;
}

// An optional sign and decimal digits, within 32 bits; else 0.
std::int32_t CountOf(std::string_view Text)
{
    const std::size_t First = !Text.empty() && (Text[0] == '+' || Text[0] == '-') ? 1 : 0;
    if (First == Text.size())
        return 0;
    std::int64_t Value = 0;
    for (std::size_t I = First; I < Text.size(); ++I) {
        if (Text[I] < '0' || Text[I] > '9')
            return 0;
        Value = Value * 10 + (Text[I] - '0');
        // Checked after each digit so that Value stays small enough for the next multiplication.
        // The bound is 2147483648, one above INT32_MAX, because "-2147483648" is valid; without
        // the minus the range test after the loop turns it down.
        if (Value > std::int64_t(INT32_MAX) + 1)
            return 0;
    }
    if (Text[0] == '-')
        Value = -Value;
    if (Value < INT32_MIN || Value > INT32_MAX)
        return 0;
    return static_cast<std::int32_t>(Value);
}

// "count unit": the piece before the first blank and the rest after it.
void ReadCountAndBase(TRelativeDate& R, std::string_view Text)
{
    const std::size_t Blank = Text.find(' ');
    // A single word leaves Count and Base at their defaults.
    if (Blank == std::string_view::npos)
        return;
    R.Count = CountOf(Text.substr(0, Blank));
    R.Base = BaseOf(Text.substr(Blank + 1));
}

void InitializeRelDate()
{
    RelativeDateParserHook = nullptr;
    GlbReferenceNames = TIndexedStringList::Create<TTsReferenceNames>();
    GlbBaseNames = TIndexedStringList::Create<TTsBaseNames>();
    GlbRelDateMsgs = TIndexedStringList::Create<TTURelDateMsgs>();
}

void FinalizeRelDate()
{
    // Each pointer is cleared before its table is deleted, so the name functions go back to the
    // French words and never reach a freed table.
    delete std::exchange(GlbRelDateMsgs, nullptr);
    delete std::exchange(GlbBaseNames, nullptr);
    delete std::exchange(GlbReferenceNames, nullptr);
    RelativeDateParserHook = nullptr;
}

} // namespace

const TUnit UnitURelDate = {"ureldate", &InitializeRelDate, &FinalizeRelDate};

void ParseRelativeDate(TRelativeDate& R, std::string_view Text)
{
    R = TRelativeDate{};
    // Date is today even for an absolute result; it is not read from Text.
    R.Date = Date();
    Text = TrimView(Text);
    if (IsBlankDate(Text)) {
        R.IsAbsolute = true;
        return;
    }
    if (Text == TodayText || Text == RelativeDateTodayText()) {
        // Today is encoded as zero days from now, with Count and Reference left at 0.
        R.Base = rdbDays;
        return;
    }
    // The hook gets the trimmed text and a freshly reset R. If it returns False it must leave
    // Count and Base alone, since they are not reset again and could survive into the result.
    if (RelativeDateParserHook != nullptr && RelativeDateParserHook->Parse(R, Text))
        return;

    // "1 semaines, fm" splits into "1 semaines" and "fm": Count 1, Base 2, Reference 4. Without a
    // comma the whole text is tried as a reference point first, then as a count and unit.
    const std::size_t Comma = Text.find(", ");
    if (Comma != std::string_view::npos) {
        R.Reference = ReferenceOf(Text.substr(Comma + 2));
        ReadCountAndBase(R, Text.substr(0, Comma));
    } else {
        R.Reference = ReferenceOf(Text);
        if (R.Reference == 0)
            ReadCountAndBase(R, Text);
    }
    // Either a reference point or a unit is enough to make the text relative; "fm" alone is, with
    // a count of 0.
    R.IsAbsolute = R.Reference == 0 && R.Base == rdbNone;
}

TDateTime RelativeDateValue(const TRelativeDate& R)
{
    if (R.IsAbsolute)
        return R.Date;
    // Worked out in 64 bits: a count too large for the 32-bit encoding still
    // gives a distinct negative value rather than wrapping round.
    const std::int64_t Code =
        100000 + R.Reference + 16 * static_cast<std::int64_t>(R.Base) + 80 * (static_cast<std::int64_t>(R.Count) + 366);
    // "1 semaines, fm" gives 100000 + 4 + 16 * 2 + 80 * 367 = 129396, hence -129396. A reference
    // of at most 13 stays below 16, and with the unit adds at most 77, below 80, so the fields do
    // not overlap.
    return static_cast<double>(-Code);
}

TDateTime RelativeDateTextToDateTime(std::string_view Text)
{
    TRelativeDate R;
    ParseRelativeDate(R, Text);
    // Without this test an absolute text would give today's date, which RelativeDateValue returns
    // for it.
    return R.IsAbsolute ? 0 : RelativeDateValue(R);
}

TDateTime StrToDateTimeEx(std::string_view Text)
{
    // Tested first, because a relative expression usually has no "/" and would go to the ISO 8601
    // reader.
    if (Text.starts_with('~'))
        return RelativeDateTextToDateTime(Text.substr(1));
    if (Text.find('/') == std::string_view::npos)
        return ISO8601ToDateTime(Text);
    if (Text.find(':') == std::string_view::npos)
        return StrToDate(Text, FormatSettings());
    return StrToDateTime(Text, FormatSettings());
}

std::string RelativeDateBaseWord(TRelativeDateBase Base)
{
    // Unlike RelativeDateBaseName, which returns "" for such a value, this raises.
    if (Base > rdbYears)
        throw Exception("TRelativeDateBase not supported");
    return std::string(BaseWords[Base]);
}

std::string RelativeDateReferenceName(int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= ReferenceNames.size())
        return {};
    if (GlbReferenceNames == nullptr)
        return std::string(ReferenceNames[static_cast<std::size_t>(Index)]);
    return GlbReferenceNames->GetTranslated(Index);
}

std::string RelativeDateBaseName(TRelativeDateBase Base)
{
    if (Base > rdbYears)
        return {};
    if (GlbBaseNames == nullptr)
        return std::string(BaseWords[Base]);
    return GlbBaseNames->GetTranslated(Base);
}

std::string RelativeDateTodayText()
{
    if (GlbRelDateMsgs == nullptr)
        return std::string(TodayText);
    return GlbRelDateMsgs->GetTranslated(0);
}

void TTsReferenceNames::LoadValues()
{
    // Positions must match the indexes that RelativeDateReferenceName asks for. The French text is
    // the key handed to TranslateString.
    for (std::size_t I = 0; I < ReferenceNames.size(); ++I)
        SetCurrentValues(static_cast<int>(I), TranslateString(ReferenceNames[I]));
}

void TTsBaseNames::LoadValues()
{
    for (std::size_t I = 0; I < BaseWords.size(); ++I)
        SetCurrentValues(static_cast<int>(I), TranslateString(BaseWords[I]));
}

void TTURelDateMsgs::LoadValues()
{
    SetCurrentValues(0, TranslateString(TodayText));
}
