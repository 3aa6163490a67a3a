/*
 * Turns numbers into text and text into numbers. For output, a double or a Currency becomes a
 * TDecimal, a string of digits with an exponent, which is rounded as decimal text and then laid
 * out by DecimalToStrF for the named formats or by RenderPicture for pictures such as "#,##0.00".
 * TFormatter scans a format string, takes arguments in order and sends floating-point directives
 * through the same path. For input, ParseInteger serves both integer widths and TryStrToFloat
 * rewrites its text for from_chars. Overloads that fall back on the process settings need the
 * sysutils unit started.
 */
#include "format.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace {

// Longer widths and precisions are refused: a format string read from a file
// must not be able to ask for gigabytes of padding.
constexpr int MaxWidth = 65535;

// A decimal number 0.Digits x 10^Exponent; Digits has no leading or trailing
// zero, and is empty for zero.
struct TDecimal
{
    bool Negative = false;
    std::string Digits;
    // 1234.5 is held as "12345" with Exponent 4, and 0.05 as "5" with Exponent -1. A positive
    // Exponent is thus the number of digits before the point.
    int Exponent = 0;

    bool IsZero() const { return Digits.empty(); }
};

void StripTrailingZeros(std::string& Digits)
{
    // A string of nothing but zeros ends up empty, which is how a value rounded to nothing becomes
    // IsZero.
    while (!Digits.empty() && Digits.back() == '0')
        Digits.pop_back();
}

// Value rounded to Precision significant digits (correctly, from its binary
// value).
TDecimal FloatToDecimal(double Value, int Precision)
{
    TDecimal D;
    // This is true for -0.0 as well, so a negative zero loses its sign here.
    if (Value == 0)
        return D;
    D.Negative = Value < 0;
    char Buffer[64];
    // Value must be finite and Precision between 1 and 17, which the callers ensure. One digit
    // stands before the point, hence Precision - 1 decimals: 1234.5 at 15 gives
    // "1.23450000000000e+03".
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), std::fabs(Value),
                                      std::chars_format::scientific, Precision - 1);
    const std::string_view Text(Buffer, static_cast<std::size_t>(Result.ptr - Buffer));
    const std::size_t E = Text.find('e');
    for (char C : Text.substr(0, E))
        if (C != '.')
            D.Digits += C;
    int Exponent = 0;
    // Skips the "e" and the sign, because from_chars does not accept a plus.
    std::from_chars(Text.data() + E + 2, Text.data() + Text.size(), Exponent);
    // The extra 1 moves the point in front of the first digit: 1.2345e+03 is 0.12345 x 10^4.
    D.Exponent = (Text[E + 1] == '-' ? -Exponent : Exponent) + 1;
    StripTrailingZeros(D.Digits);
    return D;
}

TDecimal CurrencyToDecimal(Currency Value)
{
    TDecimal D;
    if (Value.Value == 0)
        return D;
    D.Negative = Value.Value < 0;
    // Negating as unsigned also works for the lowest 64-bit value, which has no positive
    // counterpart.
    const std::uint64_t Magnitude =
        D.Negative ? 0 - static_cast<std::uint64_t>(Value.Value) : static_cast<std::uint64_t>(Value.Value);
    D.Digits = IntToStr(Magnitude);
    // The stored integer counts ten-thousandths, so four digits lie after the point: 12.5 is
    // 125000, six digits, Exponent 2. This must come before the zeros are stripped, as it counts
    // digits.
    D.Exponent = static_cast<int>(D.Digits.size()) - 4;
    StripTrailingZeros(D.Digits);
    return D;
}

// Keeps the first Keep digits, rounding half away from zero as the runtime
// rounded its decimal digits.
void RoundDecimal(TDecimal& D, int Keep)
{
    if (D.IsZero() || Keep >= static_cast<int>(D.Digits.size()))
        return;
    // The value is too small to reach even half a unit: 0.004 to one decimal has Exponent -2 and
    // Keep -1.
    if (Keep < 0) {
        D.Digits.clear();
        return;
    }
    // Keep may be 0, when the first digit alone decides: 0.5 to no decimals becomes "1" with
    // Exponent 1.
    const bool Up = D.Digits[static_cast<std::size_t>(Keep)] >= '5';
    D.Digits.resize(static_cast<std::size_t>(Keep));
    if (Up) {
        int I = Keep - 1;
        // Carries through nines. "999" kept to two digits turns to "00", gets a "1" in front and a
        // higher Exponent, and is stripped to "1". Callers must therefore read Exponent again
        // after rounding.
        while (I >= 0 && D.Digits[static_cast<std::size_t>(I)] == '9')
            D.Digits[static_cast<std::size_t>(I--)] = '0';
        if (I < 0) {
            D.Digits.insert(D.Digits.begin(), '1');
            ++D.Exponent;
        } else {
            ++D.Digits[static_cast<std::size_t>(I)];
        }
    }
    StripTrailingZeros(D.Digits);
}

// Value with Precision significant digits as the runtime showed them: read
// to 15 digits, then rounded half away from zero, so that 1234.5 shows as
// 1.235E+03 and 2.675 as 2.68.
TDecimal FloatDigits(double Value, int Precision)
{
    // From 15 digits on there is nothing left for a second rounding, so the digits come straight
    // from the binary value.
    if (Precision >= 15)
        return FloatToDecimal(Value, Precision);
    TDecimal D = FloatToDecimal(Value, 15);
    RoundDecimal(D, Precision);
    return D;
}

// The digit at Position (0 = the first after "0."), zero outside the digits.
char DigitAt(const TDecimal& D, int Position)
{
    // Answering zero outside the stored digits lets the layout code ask for more places than there
    // are, on either side.
    return Position >= 0 && Position < static_cast<int>(D.Digits.size()) ? D.Digits[static_cast<std::size_t>(Position)]
                                                                         : '0';
}

std::string DigitRange(const TDecimal& D, int From, int To)
{
    std::string Result;
    // Covers From up to but not including To. From may be negative: for 0.05, with Exponent -1,
    // the range -1 to 1 gives "05".
    for (int P = From; P < To; ++P)
        Result += DigitAt(D, P);
    return Result;
}

std::string Utf8Char(char32_t C)
{
    // A zero separator in the settings means none is written.
    return C == 0 ? std::string() : CodePointToUtf8(C);
}

std::string ExponentText(int Exponent, int MinDigits, bool AlwaysSign)
{
    std::string Result = Exponent < 0 ? "-" : (AlwaysSign ? "+" : "");
    const std::string Digits = IntToStr(Exponent < 0 ? -Exponent : Exponent);
    // Pads with zeros up to MinDigits but does not shorten: 3 with two digits is "03", and 120
    // stays "120".
    if (static_cast<int>(Digits.size()) < MinDigits)
        Result.append(static_cast<std::size_t>(MinDigits) - Digits.size(), '0');
    return Result + Digits;
}

std::string GroupThousands(std::string_view Digits, const std::string& Separator)
{
    std::string Result;
    for (std::size_t I = 0; I < Digits.size(); ++I) {
        if (I > 0 && (Digits.size() - I) % 3 == 0)
            Result += Separator;
        Result += Digits[I];
    }
    return Result;
}

// Fixed or scientific, whichever the decimal exponent calls for; no trailing
// zeros.
std::string GeneralText(const TDecimal& D, int Precision, int ExponentDigits, const std::string& DecimalSeparator)
{
    if (D.IsZero())
        return "0";
    std::string Result = D.Negative ? "-" : "";
    // Plain digits from 0.0001 (0.1E-3) up to Precision integer digits.
    if (D.Exponent > Precision || D.Exponent < -3) {
        Result += D.Digits[0];
        if (D.Digits.size() > 1)
            Result += DecimalSeparator + D.Digits.substr(1);
        // One digit stands before the point, so the written exponent is one less: 1.5 x 10^20 has
        // Exponent 21 and shows E20.
        return Result + "E" + ExponentText(D.Exponent - 1, ExponentDigits, /*AlwaysSign=*/false);
    }
    // For 0.05, Exponent -1 asks for one zero between the separator and the digits.
    if (D.Exponent <= 0)
        return Result + "0" + DecimalSeparator + std::string(static_cast<std::size_t>(-D.Exponent), '0') + D.Digits;
    // Fills with zeros up to the point: "12" with Exponent 4 gives "1200".
    Result += DigitRange(D, 0, D.Exponent);
    if (static_cast<int>(D.Digits.size()) > D.Exponent)
        Result += DecimalSeparator + D.Digits.substr(static_cast<std::size_t>(D.Exponent));
    return Result;
}

// The magnitude with Decimals decimals; thousand separators when asked.
std::string FixedText(TDecimal D, int Decimals, bool Thousands, const TFormatSettings& Settings, bool& IsZero)
{
    // The digits to keep are those before the point plus the decimals: 12.345 to two decimals
    // keeps four and becomes 12.35. D is a copy, so the caller's digits stay as they were.
    RoundDecimal(D, D.Exponent + Decimals);
    IsZero = D.IsZero();
    // Uses the Exponent as rounding left it: 9.99 to one decimal has by now become "1" with
    // Exponent 2 and shows as 10.0.
    std::string Integer = D.Exponent > 0 ? DigitRange(D, 0, D.Exponent) : "0";
    std::string Result = Thousands ? GroupThousands(Integer, Utf8Char(Settings.ThousandSeparator)) : Integer;
    if (Decimals > 0)
        Result += Utf8Char(Settings.DecimalSeparator) + DigitRange(D, D.Exponent, D.Exponent + Decimals);
    return Result;
}

// Currency placement: "$" stands for the currency string, "1" for the number.
constexpr const char* PositiveCurrencyFormats[] = {"$1", "1$", "$ 1", "1 $"};
// NegCurrFormat is an index into this table, so the order of the entries carries meaning and must
// stay.
constexpr const char* NegativeCurrencyFormats[] = {
    "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
    "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)",
};

std::string PlaceCurrency(const char* Pattern, const std::string& Number, const std::string& Symbol)
{
    std::string Result;
    // One pass over Pattern, so a "$" or "1" inside the symbol or the number is not replaced
    // again.
    for (const char* P = Pattern; *P; ++P) {
        if (*P == '$')
            Result += Symbol;
        else if (*P == '1')
            Result += Number;
        else
            Result += *P;
    }
    return Result;
}

std::string DecimalToStrF(const TDecimal& D, TFloatFormat Format, int Precision, int Digits,
                          const TFormatSettings& Settings)
{
    const std::string DecimalSeparator = Utf8Char(Settings.DecimalSeparator);
    switch (Format) {
    case ffGeneral:
        // In this format and the exponent one, Digits is the least number of exponent digits, not
        // a count of decimals.
        return GeneralText(D, Precision, std::clamp(Digits, 0, 4), DecimalSeparator);
    case ffExponent: {
        std::string Result = D.Negative && !D.IsZero() ? "-" : "";
        Result += DigitAt(D, 0);
        if (Precision > 1)
            Result += DecimalSeparator + DigitRange(D, 1, Precision);
        // Zero has Exponent 0 and would otherwise be shown with an exponent of -1.
        const int Exponent = D.IsZero() ? 0 : D.Exponent - 1;
        return Result + "E" + ExponentText(Exponent, std::clamp(Digits, 0, 4), /*AlwaysSign=*/true);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency:
        break;
    }
    // Too many integer digits for the precision: the general form shows them.
    if (D.Exponent > Precision)
        return GeneralText(D, Precision, 0, DecimalSeparator);
    bool IsZero = false;
    const std::string Number = FixedText(D, std::clamp(Digits, 0, 18), Format != ffFixed, Settings, IsZero);
    // An amount that rounds away loses its sign: -0.001 with two decimals shows as zero, without a
    // minus or parentheses.
    const bool Negative = D.Negative && !IsZero;
    if (Format != ffCurrency)
        return Negative ? "-" + Number : Number;
    // The remainder keeps the index within the sixteen entries, whatever byte the settings hold.
    if (Negative)
        return PlaceCurrency(NegativeCurrencyFormats[Settings.NegCurrFormat % 16], Number, Settings.CurrencyString);
    return PlaceCurrency(PositiveCurrencyFormats[Settings.CurrencyFormat % 4], Number, Settings.CurrencyString);
}

std::string SpecialFloatText(double Value)
{
    // Callers come here when the value is not finite, so what is left after NAN is one of the two
    // infinities.
    if (std::isnan(Value))
        return "NAN";
    return Value > 0 ? "INF" : "-INF";
}

// --- Pictures ---

struct TPictureToken
{
    enum TKind { tkLiteral, tkIntDigit, tkFracDigit, tkPoint, tkExponent };
    TKind Kind;
    // Set for literals alone. It is a view into the caller's format text, which must outlive the
    // token.
    std::string_view Text;
};

struct TPicture
{
    std::vector<TPictureToken> Tokens;
    // Counts both "0" and "#" before the point; FracPlaces does so after it.
    int IntPlaces = 0;
    int FracPlaces = 0;
    int MinInt = 0;   // digits shown before the point even when zero
    int MinFrac = 0;  // decimals shown even when zero
    bool Thousands = false;
    bool Scientific = false;
    // Keeps the case used in the picture, so "e+0" writes a small e.
    char ExponentChar = 'E';
    bool ExponentSign = false;  // "E+": the sign is always written
    int ExponentDigits = 0;
};

std::vector<std::string_view> SplitSections(std::string_view Format)
{
    std::vector<std::string_view> Sections;
    std::size_t Start = 0;
    char Quote = 0;
    for (std::size_t I = 0; I < Format.size(); ++I) {
        const char C = Format[I];
        // Inside quotes a ";" is ordinary text, and so is the other kind of quote.
        if (Quote != 0) {
            if (C == Quote)
                Quote = 0;
            continue;
        }
        if (C == '"' || C == '\'') {
            Quote = C;
        } else if (C == ';') {
            Sections.push_back(Format.substr(Start, I - Start));
            Start = I + 1;
            // The remaining text becomes the third section, so there are one to three sections and
            // the first can be indexed without a check.
            if (Sections.size() == 2)
                break;  // the third section is the rest
        }
    }
    Sections.push_back(Format.substr(std::min(Start, Format.size())));
    if (Sections.size() == 3) {
        // A ";" left in the third section ends it.
        std::string_view& Zero = Sections[2];
        // The third section starts outside quotes, so this scan keeps its own quote state.
        // "a;b;c;d" ends up as a, b and c.
        char Q = 0;
        for (std::size_t I = 0; I < Zero.size(); ++I) {
            if (Q != 0) {
                if (Zero[I] == Q)
                    Q = 0;
            } else if (Zero[I] == '"' || Zero[I] == '\'') {
                Q = Zero[I];
            } else if (Zero[I] == ';') {
                Zero = Zero.substr(0, I);
                break;
            }
        }
    }
    return Sections;
}

TPicture ParsePicture(std::string_view Section)
{
    TPicture P;
    bool SeenPoint = false;
    // The place number of the leftmost "0" before the point; every place to its right must show a
    // digit even when it is written "#".
    int FirstZero = -1;
    for (std::size_t I = 0; I < Section.size(); ++I) {
        const char C = Section[I];
        if (C == '"' || C == '\'') {
            const std::size_t Close = Section.find(C, I + 1);
            // A quote left open takes the rest of the section as its literal.
            const std::size_t End = Close == std::string_view::npos ? Section.size() : Close;
            P.Tokens.push_back({TPictureToken::tkLiteral, Section.substr(I + 1, End - I - 1)});
            // The loop's own step then passes over the closing quote.
            I = End;
            continue;
        }
        if (C == '0' || C == '#') {
            // After the exponent mark, "0" adds an exponent digit, up to four, and "#" is dropped.
            // Neither makes a token.
            if (P.Scientific) {
                if (C == '0' && P.ExponentDigits < 4)
                    ++P.ExponentDigits;
                continue;
            }
            if (!SeenPoint) {
                if (C == '0' && FirstZero < 0)
                    FirstZero = P.IntPlaces;
                ++P.IntPlaces;
                P.Tokens.push_back({TPictureToken::tkIntDigit, {}});
            } else {
                ++P.FracPlaces;
                // The last "0" decides: "0.0#" always shows one decimal, "0.0#0" three.
                if (C == '0')
                    P.MinFrac = P.FracPlaces;
                P.Tokens.push_back({TPictureToken::tkFracDigit, {}});
            }
            continue;
        }
        if (C == '.') {
            // Only the first point counts.
            if (!SeenPoint && !P.Scientific) {
                SeenPoint = true;
                P.Tokens.push_back({TPictureToken::tkPoint, {}});
            }
            continue;
        }
        if (C == ',') {
            // Where the comma stands before the point does not matter; it switches grouping on for
            // the whole integer part.
            if (!SeenPoint && !P.Scientific)
                P.Thousands = true;
            continue;
        }
        // An "E" without a sign after it is an ordinary literal letter.
        if ((C == 'E' || C == 'e') && !P.Scientific && I + 1 < Section.size() &&
            (Section[I + 1] == '+' || Section[I + 1] == '-')) {
            P.Scientific = true;
            P.ExponentChar = C;
            P.ExponentSign = Section[I + 1] == '+';
            P.Tokens.push_back({TPictureToken::tkExponent, {}});
            ++I;
            continue;
        }
        P.Tokens.push_back({TPictureToken::tkLiteral, Section.substr(I, 1)});
    }
    // "#,##0" has four places with its first zero at 3, so MinInt is 1; "0##" gives 3.
    P.MinInt = FirstZero < 0 ? 0 : P.IntPlaces - FirstZero;
    return P;
}

// Writes the magnitude of D through the picture. IsZero tells whether the
// digits shown are all zero.
std::string RenderPicture(const TPicture& P, TDecimal D, const TFormatSettings& Settings, bool& IsZero)
{
    std::string Integer;
    std::string Fraction;
    int Exponent = 0;
    if (P.Scientific) {
        // Scientific pictures round to all their places together, with at least one digit kept.
        RoundDecimal(D, std::max(P.IntPlaces + P.FracPlaces, 1));
        // Read after rounding. With "0.00E+00", 1234.5 keeps "123" and gets 4 - 1 = 3; 9.996
        // carries to "1" with Exponent 2 and shows as 1.00E+01.
        Exponent = D.IsZero() ? 0 : D.Exponent - P.IntPlaces;
        Integer = DigitRange(D, 0, P.IntPlaces);
        Fraction = DigitRange(D, P.IntPlaces, P.IntPlaces + P.FracPlaces);
        const std::size_t FirstNonZero = Integer.find_first_not_of('0');
        // Removes leading zeros, which arise for a zero value, but leaves MinInt digits: "#0E+0"
        // shows zero with one digit. Integer holds IntPlaces digits, never fewer than MinInt, so
        // the subtraction cannot wrap.
        const std::size_t Drop = std::min(FirstNonZero == std::string::npos ? Integer.size() : FirstNonZero,
                                          Integer.size() - static_cast<std::size_t>(P.MinInt));
        Integer.erase(0, Drop);
    } else {
        RoundDecimal(D, D.Exponent + P.FracPlaces);
        // A value below 1 leaves Integer empty, and "#.0" then shows 0.5 without a zero before the
        // separator.
        if (D.Exponent > 0)
            Integer = DigitRange(D, 0, D.Exponent);
        if (static_cast<int>(Integer.size()) < P.MinInt)
            Integer.insert(0, static_cast<std::size_t>(P.MinInt) - Integer.size(), '0');
        Fraction = DigitRange(D, D.Exponent, D.Exponent + P.FracPlaces);
    }
    // Optional decimals disappear from the right: 1.5 through "0.0##" keeps "5".
    while (static_cast<int>(Fraction.size()) > P.MinFrac && Fraction.back() == '0')
        Fraction.pop_back();
    IsZero = D.IsZero();

    const std::string DecimalSeparator = Utf8Char(Settings.DecimalSeparator);
    const std::string ThousandSeparator = Utf8Char(Settings.ThousandSeparator);
    const bool Group = P.Thousands && !P.Scientific;
    const int Length = static_cast<int>(Integer.size());
    std::string Result;
    // Writes the digits from From up to, not including, To. Separators depend on the digits still
    // to come in the number, not on the places in the picture. A negative range writes nothing,
    // which happens when there are more places than digits.
    auto EmitInteger = [&](int From, int To) {
        for (int Pos = std::max(From, 0); Pos < To; ++Pos) {
            if (Group && Pos > 0 && (Length - Pos) % 3 == 0)
                Result += ThousandSeparator;
            Result += Integer[static_cast<std::size_t>(Pos)];
        }
    };
    int IntIndex = 0;
    int FracIndex = 0;
    // A picture with integer places writes its digits there. One without, such as ".00", has the
    // point or the exponent write them, so 12.5 still shows its 12.
    bool IntegerDone = P.IntPlaces > 0;
    for (const TPictureToken& T : P.Tokens) {
        switch (T.Kind) {
        case TPictureToken::tkLiteral:
            Result += T.Text;
            break;
        case TPictureToken::tkIntDigit: {
            // Digits align on the right; the first place takes any surplus.
            const int Pos = Length - P.IntPlaces + IntIndex;
            // With 1234567 in "#,##0", Length 7 and four places, the first place writes digits 0
            // to 3 and the next ones a digit each. Literals in between keep their place: 5551234
            // through "000-0000" gives 555-1234.
            EmitInteger(IntIndex == 0 ? 0 : Pos, Pos + 1);
            ++IntIndex;
            break;
        }
        case TPictureToken::tkPoint:
            if (!IntegerDone) {
                EmitInteger(0, Length);
                IntegerDone = true;
            }
            // Without decimals left there is no separator: 3 through "0.##" shows "3".
            if (!Fraction.empty())
                Result += DecimalSeparator;
            break;
        case TPictureToken::tkFracDigit:
            // Places whose zeros were trimmed write nothing, while FracIndex still moves on.
            if (FracIndex < static_cast<int>(Fraction.size()))
                Result += Fraction[static_cast<std::size_t>(FracIndex)];
            ++FracIndex;
            break;
        case TPictureToken::tkExponent:
            if (!IntegerDone) {
                EmitInteger(0, Length);
                IntegerDone = true;
            }
            Result += P.ExponentChar;
            Result += ExponentText(Exponent, P.ExponentDigits, P.ExponentSign);
            break;
        }
    }
    return Result;
}

std::string FormatDecimalPicture(std::string_view Format, const TDecimal& D, const TFormatSettings& Settings)
{
    const std::vector<std::string_view> Sections = SplitSections(Format);
    // An empty section counts as absent, so with "0;;z" a negative number uses the first section.
    auto Has = [&](std::size_t I) { return Sections.size() > I && !Sections[I].empty(); };

    std::size_t Chosen = 0;
    if (D.IsZero() && Has(2))
        Chosen = 2;
    else if (D.Negative && !D.IsZero() && Has(1))
        Chosen = 1;
    // The negative section brings its own sign or parentheses, so a minus is added just when the
    // first section serves a negative value.
    const bool Sign = D.Negative && Chosen == 0;

    // RenderPicture reports zero after rounding, which can overturn the choice made above: -0.001
    // through "0.00;(0.00)" first picks the second section, is found to be zero and is rendered
    // again through the first.
    bool IsZero = false;
    std::string Result = RenderPicture(ParsePicture(Sections[Chosen]), D, Settings, IsZero);
    // A value that rounds to zero shows as zero: no sign, the zero section
    // when there is one, else the positive one.
    if (IsZero && Chosen != 2 && (Has(2) || Chosen == 1))
        return RenderPicture(ParsePicture(Sections[Has(2) ? 2 : 0]), TDecimal{}, Settings, IsZero);
    return Sign && !IsZero ? "-" + Result : Result;
}

// --- Format ---

[[noreturn]] void RaiseInvalidFormat(std::string_view Fmt)
{
    throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void RaiseMissingArgument(std::string_view Fmt)
{
    throw EConvertError("No argument for format '" + std::string(Fmt) + "'");
}

bool IsIntegerKind(const TVarRec& Arg)
{
    return Arg.Kind() == TVarRec::vtInteger || Arg.Kind() == TVarRec::vtInt64 || Arg.Kind() == TVarRec::vtUInt64;
}

// The argument's bits as the runtime saw them: 32-bit integers as 32 bits.
std::uint64_t UnsignedBits(const TVarRec& Arg)
{
    switch (Arg.Kind()) {
    // Cutting to 32 bits first makes -1 come out as FFFFFFFF; a 64-bit -1 gives sixteen F digits.
    case TVarRec::vtInteger: return static_cast<std::uint32_t>(Arg.AsInt64());
    case TVarRec::vtInt64: return static_cast<std::uint64_t>(Arg.AsInt64());
    default: return Arg.AsUInt64();
    }
}

std::string HexText(std::uint64_t Bits)
{
    // 64 bits need at most 16 hexadecimal digits, so the conversion cannot run out of room.
    char Buffer[24];
    const auto Result = std::to_chars(Buffer, Buffer + sizeof(Buffer), Bits, 16);
    std::string Text(Buffer, Result.ptr);
    for (char& C : Text)
        C = UpCase(C);
    return Text;
}

std::string ZeroPad(std::string Digits, int MinDigits)
{
    // Longer texts stay whole, and a MinDigits of -1, meaning no precision was given, changes
    // nothing.
    if (static_cast<int>(Digits.size()) < MinDigits)
        Digits.insert(0, static_cast<std::size_t>(MinDigits) - Digits.size(), '0');
    return Digits;
}

// Walks a format string once, so one object serves one call of Run. FPos is the place in the text
// and FArgIndex the next argument; Run, ReadNumber and NextArg move them together. The text and
// the arguments are held as views and must outlive the object.
class TFormatter
{
public:
    // Without Settings, the process settings are read when a directive needs them.
    TFormatter(std::string_view Fmt, std::span<const TVarRec> Args, const TFormatSettings* Settings)
        : FFmt(Fmt), FArgs(Args), FSettings(Settings)
    {
    }

    std::string Run();

private:
    const TVarRec& NextArg()
    {
        if (FArgIndex >= FArgs.size())
            RaiseMissingArgument(FFmt);
        return FArgs[FArgIndex++];
    }
    const TFormatSettings& Settings()
    {
        // Reading them this late lets a format with just integers, strings or pointers work before
        // the sysutils unit has started.
        if (FSettings == nullptr)
            FSettings = &FormatSettings();
        return *FSettings;
    }
    // Digits or "*" at FPos; nothing when neither is there.
    std::optional<int> ReadNumber();
    std::string Convert(char Letter, const TVarRec& Arg, int Precision);
    std::string FloatConvert(char Letter, const TVarRec& Arg, int Precision);

    std::string_view FFmt;
    std::span<const TVarRec> FArgs;
    const TFormatSettings* FSettings;
    std::size_t FPos = 0;
    // An explicit index moves this, and later directives go on from there: "%1:s %s" takes
    // arguments 1 and 2.
    std::size_t FArgIndex = 0;
};

std::optional<int> TFormatter::ReadNumber()
{
    if (FPos < FFmt.size() && FFmt[FPos] == '*') {
        ++FPos;
        const TVarRec& Arg = NextArg();
        // An unsigned 64-bit value is checked before it is read as signed below.
        if (!IsIntegerKind(Arg) || (Arg.Kind() == TVarRec::vtUInt64 && Arg.AsUInt64() > MaxWidth))
            RaiseInvalidFormat(FFmt);
        const std::int64_t Value = Arg.AsInt64();
        // Negative values pass, and Run gives them their meaning: a width justifies left, a
        // precision counts as 0, an index is refused.
        if (Value > MaxWidth || Value < -MaxWidth)
            RaiseInvalidFormat(FFmt);
        return static_cast<int>(Value);
    }
    // No number is different from 0, because Run has to know whether one was written at all.
    if (FPos >= FFmt.size() || FFmt[FPos] < '0' || FFmt[FPos] > '9')
        return std::nullopt;
    int Value = 0;
    for (; FPos < FFmt.size() && FFmt[FPos] >= '0' && FFmt[FPos] <= '9'; ++FPos) {
        Value = Value * 10 + (FFmt[FPos] - '0');
        // Checked after every digit, so Value stays far below the point where an int would
        // overflow.
        if (Value > MaxWidth)
            RaiseInvalidFormat(FFmt);
    }
    return Value;
}

std::string TFormatter::Run()
{
    std::string Result;
    Result.reserve(FFmt.size() + 16);
    while (FPos < FFmt.size()) {
        const std::size_t Percent = FFmt.find('%', FPos);
        if (Percent == std::string_view::npos) {
            Result += FFmt.substr(FPos);
            break;
        }
        Result += FFmt.substr(FPos, Percent - FPos);
        FPos = Percent + 1;
        if (FPos < FFmt.size() && FFmt[FPos] == '%') {
            Result += '%';
            ++FPos;
            continue;
        }
        // The first number may be an argument index or a width; the character after it tells
        // which.
        std::optional<int> Number = ReadNumber();
        if (FPos < FFmt.size() && FFmt[FPos] == ':') {
            if (!Number || *Number < 0)
                RaiseInvalidFormat(FFmt);
            FArgIndex = static_cast<std::size_t>(*Number);
            ++FPos;
            // The number has been used up as an index and must not count as a width too.
            Number.reset();
        }
        bool LeftJustify = false;
        if (!Number && FPos < FFmt.size() && FFmt[FPos] == '-') {
            LeftJustify = true;
            ++FPos;
            Number = ReadNumber();
        }
        int Width = Number.value_or(0);
        if (Width < 0) {  // a negative "*" width justifies left
            LeftJustify = true;
            Width = -Width;
        }
        // -1 means that no precision was written, which lets each conversion choose its default. A
        // point without digits means 0.
        int Precision = -1;
        if (FPos < FFmt.size() && FFmt[FPos] == '.') {
            ++FPos;
            Precision = std::max(ReadNumber().value_or(0), 0);
        }
        if (FPos >= FFmt.size())
            RaiseInvalidFormat(FFmt);
        char Letter = FFmt[FPos++];
        Letter = LowCase(Letter);
        // Checked before an argument is taken, so an unknown letter is reported as an invalid
        // format even when no arguments are left.
        if (std::string_view("duxpsefgnm").find(Letter) == std::string_view::npos)
            RaiseInvalidFormat(FFmt);
        // Arguments for "*" were taken above, so "%*.*f" reads width, precision and value in that
        // order.
        const std::string Text = Convert(Letter, NextArg(), Precision);
        const std::size_t Length = Utf16Length(Text);
        // The width is compared with Utf16Length and not with the byte count. A text longer than
        // Width is not cut.
        const std::size_t Padding = Length < static_cast<std::size_t>(Width)
                                        ? static_cast<std::size_t>(Width) - Length
                                        : 0;
        if (!LeftJustify)
            Result.append(Padding, ' ');
        Result += Text;
        if (LeftJustify)
            Result.append(Padding, ' ');
    }
    return Result;
}

std::string TFormatter::Convert(char Letter, const TVarRec& Arg, int Precision)
{
    switch (Letter) {
    case 'd': {
        if (!IsIntegerKind(Arg))
            RaiseInvalidFormat(FFmt);
        if (Arg.Kind() == TVarRec::vtUInt64)
            return ZeroPad(IntToStr(Arg.AsUInt64()), Precision);
        const std::int64_t Value = Arg.AsInt64();
        const std::uint64_t Magnitude = Value < 0 ? 0 - static_cast<std::uint64_t>(Value) : static_cast<std::uint64_t>(Value);
        // The sign goes in front of the zeros: -5 with precision 3 is "-005".
        return (Value < 0 ? "-" : "") + ZeroPad(IntToStr(Magnitude), Precision);
    }
    case 'u':
        if (!IsIntegerKind(Arg))
            RaiseInvalidFormat(FFmt);
        // A negative 32-bit argument shows as its bits: -1 gives 4294967295.
        return ZeroPad(IntToStr(UnsignedBits(Arg)), Precision);
    case 'x':
        if (!IsIntegerKind(Arg))
            RaiseInvalidFormat(FFmt);
        return ZeroPad(HexText(UnsignedBits(Arg)), Precision);
    case 'p':
        if (Arg.Kind() != TVarRec::vtPointer)
            RaiseInvalidFormat(FFmt);
        // Pointers take the full digit count for their size and ignore the precision.
        return ZeroPad(HexText(reinterpret_cast<std::uintptr_t>(Arg.AsPointer())), sizeof(void*) * 2);
    case 's':
        if (Arg.Kind() != TVarRec::vtString)
            RaiseInvalidFormat(FFmt);
        // For strings the precision is a maximum length, applied by Utf16Copy.
        if (Precision >= 0)
            return Utf16Copy(Arg.AsString(), 0, static_cast<std::size_t>(Precision));
        return SanitizeUtf8(Arg.AsString());
    default:
        return FloatConvert(Letter, Arg, Precision);
    }
}

std::string TFormatter::FloatConvert(char Letter, const TVarRec& Arg, int Precision)
{
    // Integers are not converted: an integer argument for "%f" raises.
    if (Arg.Kind() != TVarRec::vtExtended && Arg.Kind() != TVarRec::vtCurrency)
        RaiseInvalidFormat(FFmt);
    TFloatFormat Format = ffGeneral;
    int Digits = 0;
    // This stays 15 for doubles in the f, n and m forms. A value with more integer digits, such as
    // 1e16, is then shown in the general form by DecimalToStrF.
    int Significant = 15;
    switch (Letter) {
    case 'e':
        Format = ffExponent;
        // The precision counts significant digits here, and 0 is raised to 1 because at least one
        // digit must be shown.
        Significant = Precision < 0 ? 15 : std::clamp(Precision, 1, 17);
        Digits = 3;
        break;
    case 'g':
        Format = ffGeneral;
        Significant = Precision < 0 ? 15 : std::clamp(Precision, 1, 17);
        Digits = 3;
        break;
    case 'f':
        Format = ffFixed;
        Digits = Precision < 0 ? 2 : Precision;
        break;
    case 'n':
        Format = ffNumber;
        Digits = Precision < 0 ? 2 : Precision;
        break;
    default:
        Format = ffCurrency;
        Digits = Precision < 0 ? Settings().CurrencyDecimals : Precision;
        break;
    }
    if (Arg.Kind() == TVarRec::vtCurrency) {
        TDecimal D = CurrencyToDecimal(Arg.AsCurrency());
        // CurrencyToDecimal gives the exact digits, up to 19 of them, so these two forms still
        // need rounding.
        if (Format == ffGeneral || Format == ffExponent)
            RoundDecimal(D, Significant);
        else
            Significant = 19;  // a currency amount is exact in fixed forms
        return DecimalToStrF(D, Format, Significant, Digits, Settings());
    }
    const double Value = Arg.AsDouble();
    if (!std::isfinite(Value))
        return SpecialFloatText(Value);
    return DecimalToStrF(FloatDigits(Value, Significant), Format, Significant, Digits, Settings());
}

// Reads an integer text; Bits is the width of the result (32 or 64).
bool ParseInteger(std::string_view S, int Bits, std::int64_t& Value)
{
    std::size_t P = 0;
    // Leading spaces are accepted; trailing ones are refused by the check that parsing reached the
    // end.
    while (P < S.size() && S[P] == ' ')
        ++P;
    bool Hex = false;
    if (P < S.size() && (S[P] == '$' || S[P] == 'x' || S[P] == 'X')) {
        Hex = true;
        ++P;
    } else if (P + 1 < S.size() && S[P] == '0' && (S[P + 1] == 'x' || S[P + 1] == 'X')) {
        Hex = true;
        P += 2;
    }
    if (Hex) {
        // The digits are the value's bits: "$FFFFFFFF" is -1 as a 32-bit integer.
        const std::uint64_t Max = Bits == 32 ? 0xFFFFFFFFu : UINT64_MAX;
        // Read as unsigned, so a sign after the prefix, as in "$-1", is refused. Result > Max
        // catches digits beyond 32 bits.
        std::uint64_t Result = 0;
        const char* End = S.data() + S.size();
        const auto Parsed = std::from_chars(S.data() + P, End, Result, 16);
        if (P >= S.size() || Parsed.ec != std::errc() || Parsed.ptr != End || Result > Max)
            return false;
        Value = Bits == 32 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(Result))
                           : static_cast<std::int64_t>(Result);
        return true;
    }
    bool Negative = false;
    if (P < S.size() && (S[P] == '+' || S[P] == '-'))
        Negative = S[P++] == '-';
    // A digit must follow the sign directly, so "+ 5" and a lone "-" are refused.
    if (P >= S.size() || S[P] < '0' || S[P] > '9')
        return false;
    std::uint64_t Magnitude = 0;
    const char* End = S.data() + S.size();
    const auto Parsed = std::from_chars(S.data() + P, End, Magnitude, 10);
    if (Parsed.ec != std::errc() || Parsed.ptr != End)
        return false;
    // Negative numbers reach one further: in 32 bits "-2147483648" is accepted and "2147483648" is
    // not.
    const std::uint64_t Limit = (Bits == 32 ? std::uint64_t(1) << 31 : std::uint64_t(1) << 63) - (Negative ? 0 : 1);
    if (Magnitude > Limit)
        return false;
    // The subtraction is unsigned, so a magnitude of 2^63 becomes the lowest value without signed
    // overflow.
    Value = Negative ? static_cast<std::int64_t>(0 - Magnitude) : static_cast<std::int64_t>(Magnitude);
    return true;
}

[[noreturn]] void RaiseNotInteger(std::string_view S)
{
    throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(std::string_view S)
{
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
}

} // namespace

// --- Format ---

std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args)
{
    // The span refers to the argument list, which lives until the call ends; the finished string
    // holds no reference to it.
    return TFormatter(Fmt, std::span<const TVarRec>(Args.begin(), Args.size()), nullptr).Run();
}

std::string Format(std::string_view Fmt, std::span<const TVarRec> Args)
{
    return TFormatter(Fmt, Args, nullptr).Run();
}

std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings& Settings)
{
    return Format(Fmt, std::span<const TVarRec>(Args.begin(), Args.size()), Settings);
}

std::string Format(std::string_view Fmt, std::span<const TVarRec> Args, const TFormatSettings& Settings)
{
    return TFormatter(Fmt, Args, &Settings).Run();
}

// --- Floating point ---

std::string FloatToStr(double Value)
{
    return FloatToStr(Value, FormatSettings());
}

std::string FloatToStr(double Value, const TFormatSettings& Settings)
{
    // 15 digits hide the binary remainder: 0.1 + 0.2 shows as 0.3.
    return FloatToStrF(Value, ffGeneral, 15, 0, Settings);
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits)
{
    return FloatToStrF(Value, Format, Precision, Digits, FormatSettings());
}

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& Settings)
{
    if (!std::isfinite(Value))
        return SpecialFloatText(Value);
    // Keeps to the range FloatToDecimal needs. 17 digits are enough to tell any two doubles apart.
    Precision = std::clamp(Precision, 1, 17);
    return DecimalToStrF(FloatDigits(Value, Precision), Format, Precision, Digits, Settings);
}

std::string FormatFloat(std::string_view Format, double Value)
{
    return FormatFloat(Format, Value, FormatSettings());
}

std::string FormatFloat(std::string_view Format, double Value, const TFormatSettings& Settings)
{
    if (!std::isfinite(Value))
        return SpecialFloatText(Value);
    // The picture then rounds these decimal digits and not the binary value, so 2.675 through
    // "0.00" shows 2.68 with the separator of Settings.
    const TDecimal D = FloatToDecimal(Value, 15);
    // An empty picture, or more integer digits than a picture handles: the general form.
    if (Format.empty() || D.Exponent > 18)
        return GeneralText(D, 15, 0, Utf8Char(Settings.DecimalSeparator));
    return FormatDecimalPicture(Format, D, Settings);
}

std::string FormatCurr(std::string_view Format, Currency Value)
{
    return FormatCurr(Format, Value, FormatSettings());
}

std::string FormatCurr(std::string_view Format, Currency Value, const TFormatSettings& Settings)
{
    if (Format.empty())
        return CurrToStr(Value, Settings);
    // No limit on size is needed here: a currency amount has at most 15 digits before the point.
    return FormatDecimalPicture(Format, CurrencyToDecimal(Value), Settings);
}

std::string CurrToStr(Currency Value)
{
    return CurrToStr(Value, FormatSettings());
}

std::string CurrToStr(Currency Value, const TFormatSettings& Settings)
{
    return Value.ToText(Settings.DecimalSeparator);
}

Currency FloatToCurr(double Value)
{
    return Currency::FromDouble(Value);
}

bool TryFloatToCurr(double Value, Currency& Result)
{
    return Currency::TryFromDouble(Value, Result);
}

// --- Integers ---

std::string BinToHex(std::string_view Bytes, bool LowerDigits)
{
    const char* Digits = LowerDigits ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Bytes.size() * 2);
    for (char C : Bytes) {
        // A char above 127 may be negative, and its shifted value would then index before the
        // digit table.
        const auto B = static_cast<unsigned char>(C);
        Text += Digits[B >> 4];
        Text += Digits[B & 15];
    }
    return Text;
}

std::string IntToHex(std::uint64_t Bits, int Digits, int Width)
{
    // A negative 32-bit number arrives with its upper half filled with ones; the mask leaves -1 as
    // FFFFFFFF.
    if (Width == 32)
        Bits &= 0xFFFFFFFFu;
    // Digits is a minimum, held at 64; longer values are not cut.
    return ZeroPad(HexText(Bits), std::min(Digits, 64));
}

bool TryStrToInt(std::string_view S, int& Value)
{
    std::int64_t Result = 0;
    // ParseInteger has checked the 32-bit range, so the cast below loses nothing. On failure Value
    // keeps what the caller put there.
    if (!ParseInteger(S, 32, Result))
        return false;
    Value = static_cast<int>(Result);
    return true;
}

int StrToInt(std::string_view S)
{
    int Value = 0;
    if (!TryStrToInt(S, Value))
        RaiseNotInteger(S);
    return Value;
}

int StrToIntDef(std::string_view S, int Default)
{
    int Value = 0;
    // Default stands for bad text and for numbers out of range alike.
    return TryStrToInt(S, Value) ? Value : Default;
}

bool TryStrToInt64(std::string_view S, std::int64_t& Value)
{
    return ParseInteger(S, 64, Value);
}

std::int64_t StrToInt64(std::string_view S)
{
    std::int64_t Value = 0;
    if (!TryStrToInt64(S, Value))
        RaiseNotInteger(S);
    return Value;
}

std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default)
{
    std::int64_t Value = 0;
    return TryStrToInt64(S, Value) ? Value : Default;
}

// --- Decimal texts ---

bool TryStrToFloat(std::string_view S, double& Value)
{
    return TryStrToFloat(S, Value, FormatSettings());
}

bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings)
{
    const std::string Separator = Utf8Char(Settings.DecimalSeparator);
    // Rewritten in the one syntax from_chars reads, whatever the settings.
    std::string Plain;
    std::size_t P = 0;
    while (P < S.size() && S[P] == ' ')
        ++P;
    // The plus is dropped because from_chars refuses one in front of the number.
    if (P < S.size() && (S[P] == '+' || S[P] == '-')) {
        if (S[P] == '-')
            Plain += '-';
        ++P;
    }
    bool SawPoint = false;
    int MantissaDigits = 0;
    // Needed because from_chars reports too large and too small with the same error. "1234" counts
    // up to 4, while "0.001" counts down to -2.
    int Magnitude = 0;  // the decimal exponent of the first significant digit, roughly
    bool Significant = false;
    for (; P < S.size(); ++P) {
        const char C = S[P];
        if (C >= '0' && C <= '9') {
            ++MantissaDigits;
            Significant = Significant || C != '0';
            if (!SawPoint && Significant)
                ++Magnitude;
            else if (SawPoint && !Significant)
                --Magnitude;
            Plain += C;
            continue;
        }
        // The separator may take several bytes, so it is compared whole; the loop's step covers
        // its last byte.
        if (!SawPoint && !Separator.empty() && S.substr(P, Separator.size()) == Separator) {
            SawPoint = true;
            Plain += '.';
            P += Separator.size() - 1;
            continue;
        }
        // Anything else ends the mantissa, a thousand separator included, so grouped numbers fail
        // at the end check below.
        break;
    }
    // Refuses an empty text, a lone sign and a lone separator. ",5" passes when the comma is the
    // separator, as from_chars reads ".5".
    if (MantissaDigits == 0)
        return false;
    long Exponent = 0;
    if (P < S.size() && (S[P] == 'E' || S[P] == 'e')) {
        Plain += 'e';
        ++P;
        bool NegativeExponent = false;
        if (P < S.size() && (S[P] == '+' || S[P] == '-')) {
            NegativeExponent = S[P] == '-';
            Plain += S[P++];
        }
        if (P >= S.size() || S[P] < '0' || S[P] > '9')
            return false;
        for (; P < S.size() && S[P] >= '0' && S[P] <= '9'; ++P) {
            Plain += S[P];
            // Stops growing after a few digits so that a very long exponent cannot overflow. Plain
            // still receives every digit.
            if (Exponent < 100000)
                Exponent = Exponent * 10 + (S[P] - '0');
        }
        if (NegativeExponent)
            Exponent = -Exponent;
    }
    while (P < S.size() && S[P] == ' ')
        ++P;
    if (P != S.size())
        return false;

    double Result = 0;
    const auto Parsed = std::from_chars(Plain.data(), Plain.data() + Plain.size(), Result, std::chars_format::general);
    if (Parsed.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is refused.
        if (Significant && Magnitude + Exponent > 0)
            return false;
        // "1e-400" has Magnitude 1 and Exponent -400, so it is taken as zero; "1e400" was refused
        // above. The sign is kept, as -0.0.
        Result = Plain[0] == '-' ? -0.0 : 0.0;
    } else if (Parsed.ec != std::errc() || Parsed.ptr != Plain.data() + Plain.size()) {
        return false;
    }
    // Value is written on success alone, so a caller's earlier value survives a refused text.
    Value = Result;
    return true;
}

double StrToFloat(std::string_view S)
{
    return StrToFloat(S, FormatSettings());
}

double StrToFloat(std::string_view S, const TFormatSettings& Settings)
{
    double Value = 0;
    if (!TryStrToFloat(S, Value, Settings))
        RaiseNotFloat(S);
    return Value;
}

double StrToFloatDef(std::string_view S, double Default)
{
    return StrToFloatDef(S, Default, FormatSettings());
}

double StrToFloatDef(std::string_view S, double Default, const TFormatSettings& Settings)
{
    double Value = 0;
    // A text that overflows a double gives Default, just like one that is not a number.
    return TryStrToFloat(S, Value, Settings) ? Value : Default;
}

Currency StrToCurr(std::string_view S)
{
    return StrToCurr(S, FormatSettings());
}

Currency StrToCurr(std::string_view S, const TFormatSettings& Settings)
{
    Currency Value;
    // Reports bad currency text with the floating-point message.
    if (!TryStrToCurr(S, Value, Settings))
        RaiseNotFloat(S);
    return Value;
}

bool TryStrToCurr(std::string_view S, Currency& Value)
{
    return TryStrToCurr(S, Value, FormatSettings());
}

bool TryStrToCurr(std::string_view S, Currency& Value, const TFormatSettings& Settings)
{
    // Reads straight into Currency without passing through a double, so binary rounding does not
    // enter here.
    return Currency::TryFromText(S, Value, Settings.DecimalSeparator);
}
