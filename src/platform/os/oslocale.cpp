#include "oslocale.h"

#include "ustring.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/unumsys.h>

namespace {

constexpr char32_t NoBreakSpace = 0x00A0;
constexpr char32_t NarrowNoBreakSpace = 0x202F;
constexpr char32_t ThinSpace = 0x2009;

// CLDR marks the reading direction inside right-to-left patterns; the
// runtime's pictures and Windows' patterns carry no such marks.
bool IsBidiMark(char32_t C)
{
    return C == 0x200E || C == 0x200F || C == 0x061C;
}

bool IsBlank(char32_t C)
{
    return C == U' ' || C == NoBreakSpace || C == NarrowNoBreakSpace || C == ThinSpace;
}

// Reads an ICU text through a C function taking (buffer, capacity, status),
// growing the buffer once when ICU asks for more. Empty on failure.
template <class TGet>
std::string IcuText(TGet&& Get)
{
    std::u16string Buffer(64, u'\0');
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Length = Get(Buffer.data(), static_cast<int32_t>(Buffer.size()), &Status);
    if (Status == U_BUFFER_OVERFLOW_ERROR) {
        Buffer.resize(static_cast<std::size_t>(Length));
        Status = U_ZERO_ERROR;
        Length = Get(Buffer.data(), Length, &Status);
    }
    if (U_FAILURE(Status) || Length < 0)
        return {};
    Buffer.resize(static_cast<std::size_t>(Length));
    return Utf16ToUtf8(Buffer);
}

// The ICU locale name of a Windows locale id.
bool LocaleNameOfId(int LCID, std::string& Name)
{
    if (LCID <= 0)
        return false;
    char Buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode Status = U_ZERO_ERROR;
    const int32_t Length =
        uloc_getLocaleForLCID(static_cast<uint32_t>(LCID), Buffer, static_cast<int32_t>(sizeof(Buffer)), &Status);
    if (U_FAILURE(Status) || Length <= 0 || Length >= static_cast<int32_t>(sizeof(Buffer)))
        return false;
    // ICU falls back to the primary language for a sublanguage it does not
    // know, where Windows refused the id.
    if (uloc_getLCID(Buffer) != static_cast<uint32_t>(LCID))
        return false;
    Name.assign(Buffer, static_cast<std::size_t>(Length));
    return true;
}

std::string WithKeyword(const std::string& Name, const char* Keyword, const char* Value)
{
    char Buffer[ULOC_FULLNAME_CAPACITY];
    if (Name.size() >= sizeof(Buffer))
        return Name;
    Name.copy(Buffer, Name.size());
    Buffer[Name.size()] = '\0';
    UErrorCode Status = U_ZERO_ERROR;
    uloc_setKeywordValue(Keyword, Value, Buffer, static_cast<int32_t>(sizeof(Buffer)), &Status);
    return U_FAILURE(Status) ? Name : std::string(Buffer);
}

// Literal pattern text in the runtime's picture notation: ASCII letters are
// quoted so that they are not read as fields; a quote character is put
// between quotes of the other kind.
void AppendLiteral(std::u32string& Picture, std::u32string_view Text)
{
    for (std::size_t I = 0; I < Text.size();) {
        const char32_t C = Text[I];
        if (IsAsciiLetter(C)) {
            std::size_t End = I;
            while (End < Text.size() && IsAsciiLetter(Text[End]))
                ++End;
            Picture += U'\'';
            Picture += Text.substr(I, End - I);
            Picture += U'\'';
            I = End;
            continue;
        }
        if (C == U'\'')
            Picture += U"\"'\"";
        else if (C == U'"')
            Picture += U"'\"'";
        else if (IsBlank(C))
            Picture += U' ';
        else if (!IsBidiMark(C))
            Picture += C;
        ++I;
    }
}

// The picture of N repetitions of a CLDR field letter; empty for fields the
// runtime does not write (era, zone, week, quarter, numeric week day).
std::u32string_view FieldPicture(char32_t Letter, std::size_t N)
{
    switch (Letter) {
    case U'y':
    case U'Y':
    case U'u':
    case U'U':
    case U'r':
        // Windows' default short dates write four-digit years; CLDR's often
        // write two, which the two-digit-year window would then have to guess.
        return U"yyyy";
    case U'M':
    case U'L':
        if (N == 1)
            return U"M";
        if (N == 2)
            return U"MM";
        return N == 4 ? U"MMMM" : U"MMM";
    case U'd':
        return N == 1 ? U"d" : U"dd";
    case U'E':
        return N == 4 ? U"dddd" : U"ddd";
    case U'c':
    case U'e':
        if (N <= 2)
            return U"";
        return N == 4 ? U"dddd" : U"ddd";
    case U'h':
    case U'K':
        return N == 1 ? U"h" : U"hh";
    case U'H':
    case U'k':
        return N == 1 ? U"H" : U"HH";
    case U'm':
        return N == 1 ? U"m" : U"mm";
    case U's':
        return N == 1 ? U"s" : U"ss";
    case U'S':
        return N == 1 ? U"z" : U"zzz";
    case U'a':
    case U'b':
    case U'B':
        return U"AMPM";
    default:
        return U"";
    }
}

// Dropped fields leave their neighbouring blanks behind.
std::u32string CollapseBlanks(std::u32string_view S)
{
    std::u32string Result;
    for (char32_t C : S) {
        if (C == U' ' && (Result.empty() || Result.back() == U' '))
            continue;
        Result += C;
    }
    while (!Result.empty() && Result.back() == U' ')
        Result.pop_back();
    return Result;
}

// The character after the first field made of Letters, skipping blanks:
// the separator Windows reported beside its pattern.
char32_t SeparatorAfter(std::string_view Picture, std::u32string_view Letters, char32_t Default)
{
    const std::u32string P = Utf8ToUtf32(Picture);
    std::size_t I = 0;
    while (I < P.size() && Letters.find(P[I]) == std::u32string_view::npos)
        ++I;
    while (I < P.size() && IsAsciiLetter(P[I]))
        ++I;
    while (I < P.size() && P[I] == U' ')
        ++I;
    if (I >= P.size() || IsAsciiLetter(P[I]) || P[I] == U'\'' || P[I] == U'"')
        return Default;
    return P[I];
}

char32_t FirstChar(std::string_view S)
{
    if (S.empty())
        return 0;
    std::size_t Pos = 0;
    const char32_t C = NextCodePoint(S, Pos);
    // The system's number helpers know the no-break space as the blank
    // thousand separator; CLDR now uses the narrow one for French.
    return C == NarrowNoBreakSpace ? NoBreakSpace : C;
}

// A currency subpattern reduced to its layout: '$' the symbol, 'n' the
// number, '-' the sign, parentheses and single blanks.
std::string LayoutOf(std::u32string_view Pattern)
{
    std::string Result;
    bool InQuote = false;
    for (char32_t C : Pattern) {
        if (C == U'\'') {
            InQuote = !InQuote;
            continue;
        }
        char Token = 0;
        if (IsBlank(C))
            Token = ' ';
        else if (InQuote)
            continue;
        else if (C == 0x00A4)
            Token = '$';
        else if (C == U'#' || C == U',' || C == U'.' || C == U'@' || (C >= U'0' && C <= U'9'))
            Token = 'n';
        else if (C == U'-' || C == U'(' || C == U')')
            Token = static_cast<char>(C);
        if (Token == 0)
            continue;
        if (!Result.empty() && Result.back() == Token && (Token == 'n' || Token == '$' || Token == ' '))
            continue;
        Result += Token;
    }
    while (!Result.empty() && Result.back() == ' ')
        Result.pop_back();
    while (!Result.empty() && Result.front() == ' ')
        Result.erase(0, 1);
    return Result;
}

int IndexIn(std::string_view Layout, std::initializer_list<std::string_view> Layouts)
{
    int Index = 0;
    for (std::string_view L : Layouts) {
        if (L == Layout)
            return Index;
        ++Index;
    }
    return -1;
}

bool IsNeutralLocaleId(uint32_t LCID)
{
    return (LCID >> 10) == 0;
}

std::string AddLikelySubtags(const std::string& Tag)
{
    char Buffer[ULOC_FULLNAME_CAPACITY];
    UErrorCode Status = U_ZERO_ERROR;
    const int32_t Length = uloc_addLikelySubtags(Tag.c_str(), Buffer, static_cast<int32_t>(sizeof(Buffer)), &Status);
    if (U_FAILURE(Status) || Length <= 0 || Length >= static_cast<int32_t>(sizeof(Buffer)))
        return Tag;
    return std::string(Buffer, static_cast<std::size_t>(Length));
}

std::string LanguageAndRegionOf(const std::string& Tag)
{
    char Language[ULOC_LANG_CAPACITY];
    char Country[ULOC_COUNTRY_CAPACITY];
    UErrorCode Status = U_ZERO_ERROR;
    uloc_getLanguage(Tag.c_str(), Language, static_cast<int32_t>(sizeof(Language)), &Status);
    uloc_getCountry(Tag.c_str(), Country, static_cast<int32_t>(sizeof(Country)), &Status);
    if (U_FAILURE(Status) || Country[0] == '\0')
        return std::string(Language);
    return std::string(Language) + "_" + Country;
}

std::string_view ScriptOfModifier(std::string_view Modifier)
{
    if (Modifier == "latin")
        return "Latn";
    if (Modifier == "cyrillic")
        return "Cyrl";
    if (Modifier == "devanagari")
        return "Deva";
    return {};
}

bool IsLocaleNamePart(std::string_view S)
{
    if (S.empty())
        return false;
    for (char C : S)
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')))
            return false;
    return true;
}

bool OpenNumberingSystem(int LCID, const char* Keyword, const char* Value, icu::LocalUNumberingSystemPointer& System)
{
    std::string Name;
    if (!LocaleNameOfId(LCID, Name))
        return false;
    const std::string Locale = Keyword ? WithKeyword(Name, Keyword, Value) : Name;
    UErrorCode Status = U_ZERO_ERROR;
    System.adoptInstead(unumsys_open(Locale.c_str(), &Status));
    return U_SUCCESS(Status) && System.isValid();
}

bool DecimalDigitsOf(const UNumberingSystem* System, TLocaleDigits& Digits)
{
    if (unumsys_isAlgorithmic(System) || unumsys_getRadix(System) != 10)
        return false;
    const std::u32string Chars = Utf8ToUtf32(IcuText([System](UChar* Buffer, int32_t Capacity, UErrorCode* Status) {
        return unumsys_getDescription(System, Buffer, Capacity, Status);
    }));
    if (Chars.size() != Digits.size())
        return false;
    for (std::size_t I = 0; I < Digits.size(); ++I)
        Digits[I] = Chars[I];
    return true;
}

std::string PatternOf(const UDateFormat* Format)
{
    return IcuText([Format](UChar* Buffer, int32_t Capacity, UErrorCode* Status) {
        return udat_toPattern(Format, false, Buffer, Capacity, Status);
    });
}

std::string SymbolOf(const UDateFormat* Format, UDateFormatSymbolType Type, int32_t Index)
{
    return IcuText([Format, Type, Index](UChar* Buffer, int32_t Capacity, UErrorCode* Status) {
        return udat_getSymbols(Format, Type, Index, Buffer, Capacity, Status);
    });
}

std::string SymbolOf(const UNumberFormat* Format, UNumberFormatSymbol Symbol)
{
    return IcuText([Format, Symbol](UChar* Buffer, int32_t Capacity, UErrorCode* Status) {
        return unum_getSymbol(Format, Symbol, Buffer, Capacity, Status);
    });
}

} // namespace

int LocaleIdOfName(std::string_view Name)
{
    std::string_view Modifier;
    if (const std::size_t At = Name.find('@'); At != std::string_view::npos) {
        Modifier = Name.substr(At + 1);
        Name = Name.substr(0, At);
    }
    if (const std::size_t Dot = Name.find('.'); Dot != std::string_view::npos)
        Name = Name.substr(0, Dot);
    if (Name.empty() || Name == "C" || Name == "POSIX")
        return 0;

    std::string_view Language = Name;
    std::string_view Territory;
    if (const std::size_t Sep = Name.find_first_of("_-"); Sep != std::string_view::npos) {
        Language = Name.substr(0, Sep);
        Territory = Name.substr(Sep + 1);
        if (!IsLocaleNamePart(Territory))
            return 0;
    }
    if (!IsLocaleNamePart(Language))
        return 0;

    std::string Tag(Language);
    if (const std::string_view Script = ScriptOfModifier(Modifier); !Script.empty())
        Tag.append("_").append(Script);
    if (!Territory.empty())
        Tag.append("_").append(Territory);

    // The likely script first, so that uz_UZ is the Latin Uzbek that glibc
    // means; then the name as written; then the likely region ("fr" is
    // fr_FR). Ids of a language alone name no locale of their own.
    const std::string Likely = AddLikelySubtags(Tag);
    for (const std::string& Candidate : {Likely, Tag, LanguageAndRegionOf(Likely)}) {
        const uint32_t Id = uloc_getLCID(Candidate.c_str());
        if (Id != 0 && !IsNeutralLocaleId(Id))
            return static_cast<int>(Id);
    }
    return 0;
}

int LocaleIdOfEnvironment()
{
    const char* Lang = std::getenv("LANG");
    return Lang ? LocaleIdOfName(Lang) : 0;
}

std::string PictureOfCldrPattern(std::string_view Pattern)
{
    const std::u32string P = Utf8ToUtf32(Pattern);
    std::u32string Picture;
    for (std::size_t I = 0; I < P.size();) {
        const char32_t C = P[I];
        if (C == U'\'') {
            // 'text' is literal; '' is a quote, inside quoted text or out.
            std::u32string Text;
            std::size_t J = I + 1;
            if (J < P.size() && P[J] == U'\'') {
                AppendLiteral(Picture, U"'");
                I = J + 1;
                continue;
            }
            while (J < P.size()) {
                if (P[J] == U'\'') {
                    if (J + 1 < P.size() && P[J + 1] == U'\'') {
                        Text += U'\'';
                        J += 2;
                        continue;
                    }
                    break;
                }
                Text += P[J++];
            }
            AppendLiteral(Picture, Text);
            I = J + 1;
            continue;
        }
        if (IsAsciiLetter(C)) {
            std::size_t N = 1;
            while (I + N < P.size() && P[I + N] == C)
                ++N;
            Picture += FieldPicture(C, N);
            I += N;
            continue;
        }
        AppendLiteral(Picture, std::u32string_view(&P[I], 1));
        ++I;
    }
    return Utf32ToUtf8(CollapseBlanks(Picture));
}

TCurrencyLayout CurrencyLayoutOfCldrPattern(std::string_view Pattern)
{
    const std::u32string P = Utf8ToUtf32(Pattern);
    std::u32string_view Positive = P;
    std::u32string_view Negative;
    bool InQuote = false;
    for (std::size_t I = 0; I < P.size(); ++I) {
        if (P[I] == U'\'')
            InQuote = !InQuote;
        if (P[I] == U';' && !InQuote) {
            Positive = std::u32string_view(P).substr(0, I);
            Negative = std::u32string_view(P).substr(I + 1);
            break;
        }
    }
    const std::string PositiveLayout = LayoutOf(Positive);
    const std::string NegativeLayout = Negative.empty() ? "-" + PositiveLayout : LayoutOf(Negative);

    TCurrencyLayout Result;
    Result.CurrencyFormat = IndexIn(PositiveLayout, {"$n", "n$", "$ n", "n $"});
    if (Result.CurrencyFormat < 0)
        Result.CurrencyFormat = 0;
    Result.NegCurrFormat = IndexIn(NegativeLayout, {"($n)", "-$n", "$-n", "$n-", "(n$)", "-n$", "n-$", "n$-", "-n $",
                                                    "-$ n", "n $-", "$ n-", "$ -n", "n- $", "($ n)", "(n $)"});
    if (Result.NegCurrFormat < 0) {
        // A layout Windows had no code for: the sign before the positive one.
        constexpr int SignFirst[] = {1, 5, 9, 8};
        Result.NegCurrFormat = SignFirst[Result.CurrencyFormat];
    }
    return Result;
}

bool LocaleFormatSettings(int LCID, TFormatSettings& Settings)
{
    std::string Name;
    if (!LocaleNameOfId(LCID, Name))
        return false;
    // The runtime formats the Gregorian calendar with Latin digits only.
    const std::string Locale = WithKeyword(WithKeyword(Name, "calendar", "gregorian"), "numbers", "latn");

    UErrorCode Status = U_ZERO_ERROR;
    auto OpenDate = [&Locale, &Status](UDateFormatStyle TimeStyle, UDateFormatStyle DateStyle) {
        return icu::LocalUDateFormatPointer(
            udat_open(TimeStyle, DateStyle, Locale.c_str(), u"UTC", -1, nullptr, 0, &Status));
    };
    const icu::LocalUDateFormatPointer ShortDate = OpenDate(UDAT_NONE, UDAT_SHORT);
    const icu::LocalUDateFormatPointer LongDate = OpenDate(UDAT_NONE, UDAT_FULL);
    const icu::LocalUDateFormatPointer ShortTime = OpenDate(UDAT_SHORT, UDAT_NONE);
    const icu::LocalUDateFormatPointer LongTime = OpenDate(UDAT_MEDIUM, UDAT_NONE);
    const icu::LocalUNumberFormatPointer Number(unum_open(UNUM_DECIMAL, nullptr, 0, Locale.c_str(), nullptr, &Status));
    const icu::LocalUNumberFormatPointer Money(unum_open(UNUM_CURRENCY, nullptr, 0, Locale.c_str(), nullptr, &Status));
    if (U_FAILURE(Status))
        return false;

    TFormatSettings S;
    S.ShortDateFormat = PictureOfCldrPattern(PatternOf(ShortDate.getAlias()));
    S.LongDateFormat = PictureOfCldrPattern(PatternOf(LongDate.getAlias()));
    S.ShortTimeFormat = PictureOfCldrPattern(PatternOf(ShortTime.getAlias()));
    S.LongTimeFormat = PictureOfCldrPattern(PatternOf(LongTime.getAlias()));
    S.DateSeparator = SeparatorAfter(S.ShortDateFormat, U"dMy", U'/');
    S.TimeSeparator = SeparatorAfter(S.ShortTimeFormat, U"hH", U':');
    S.TimeAMString = SymbolOf(ShortTime.getAlias(), UDAT_AM_PMS, 0);
    S.TimePMString = SymbolOf(ShortTime.getAlias(), UDAT_AM_PMS, 1);
    // Windows' names are the nominative, stand-alone forms.
    for (int32_t I = 0; I < 12; ++I) {
        S.ShortMonthNames[static_cast<std::size_t>(I)] = SymbolOf(ShortDate.getAlias(), UDAT_STANDALONE_SHORT_MONTHS, I);
        S.LongMonthNames[static_cast<std::size_t>(I)] = SymbolOf(ShortDate.getAlias(), UDAT_STANDALONE_MONTHS, I);
    }
    for (int32_t I = 0; I < 7; ++I) {  // ICU counts the days from 1, Sunday
        S.ShortDayNames[static_cast<std::size_t>(I)] = SymbolOf(ShortDate.getAlias(), UDAT_STANDALONE_SHORT_WEEKDAYS, I + 1);
        S.LongDayNames[static_cast<std::size_t>(I)] = SymbolOf(ShortDate.getAlias(), UDAT_STANDALONE_WEEKDAYS, I + 1);
    }

    S.DecimalSeparator = FirstChar(SymbolOf(Number.getAlias(), UNUM_DECIMAL_SEPARATOR_SYMBOL));
    S.ThousandSeparator = FirstChar(SymbolOf(Number.getAlias(), UNUM_GROUPING_SEPARATOR_SYMBOL));
    // ICU has no list separator; Windows' follows the decimal separator.
    S.ListSeparator = S.DecimalSeparator == U',' ? U';' : U',';

    S.CurrencyString = SymbolOf(Money.getAlias(), UNUM_CURRENCY_SYMBOL);
    S.CurrencyDecimals = static_cast<std::uint8_t>(unum_getAttribute(Money.getAlias(), UNUM_MAX_FRACTION_DIGITS));
    const TCurrencyLayout Layout = CurrencyLayoutOfCldrPattern(IcuText([&Money](UChar* Buffer, int32_t Capacity, UErrorCode* St) {
        return unum_toPattern(Money.getAlias(), false, Buffer, Capacity, St);
    }));
    S.CurrencyFormat = static_cast<std::uint8_t>(Layout.CurrencyFormat);
    S.NegCurrFormat = static_cast<std::uint8_t>(Layout.NegCurrFormat);
    S.TwoDigitYearCenturyWindow = 50;

    Settings = std::move(S);
    return true;
}

bool LocaleRightToLeft(int LCID)
{
    std::string Name;
    return LocaleNameOfId(LCID, Name) && uloc_isRightToLeft(Name.c_str());
}

bool LocaleNativeDigits(int LCID, TLocaleDigits& Digits)
{
    icu::LocalUNumberingSystemPointer System;
    if (!OpenNumberingSystem(LCID, "numbers", "native", System))
        return false;
    return DecimalDigitsOf(System.getAlias(), Digits);
}

int LocaleDigitSubstitution(int LCID)
{
    icu::LocalUNumberingSystemPointer System;
    if (!OpenNumberingSystem(LCID, nullptr, nullptr, System))
        return -1;
    TLocaleDigits Digits;
    if (!DecimalDigitsOf(System.getAlias(), Digits) || Digits[0] == U'0')
        return 1;
    return 2;
}
