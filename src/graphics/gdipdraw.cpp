/*
 * Turns the text of drawing attributes into values and back: HTML colours, numbers, lengths with
 * units, and keywords that become enum values. The list readers share a cursor, Pos, which the
 * caller owns: separators are skipped, ScanNumber marks where a number starts and ends, the marked
 * text is converted, and then Pos moves past it. A length yields a value and a unit, and
 * TDeviceCaps turns that pair into pixels using metrics copied when it was constructed. Bad
 * numbers raise an exception, while unknown colours, units and keywords fall back to a default.
 */
#include "gdipdraw.h"

#include "fmtsettings.h"
#include "format.h"
#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Row 0, "none", doubles as the fallback colour of ParseHtmlColor and as the lower clamp of
// HtmlColor, so it has to stay first. Names are searched from the top, so the alphabetical order
// serves readers and not the lookup.
constexpr ThtmlColor HtmlColors[HtmlColorCount] = {
    {"none", 255, 0, 0, 0},
    {"aliceblue", 255, 240, 248, 255},
    {"antiquewhite", 255, 250, 235, 215},
    {"aqua", 255, 0, 255, 255},
    {"aquamarine", 255, 127, 255, 212},
    {"azure", 255, 240, 255, 255},
    {"beige", 255, 245, 245, 220},
    {"bisque", 255, 255, 228, 196},
    {"black", 255, 0, 0, 0},
    {"blanchedalmond", 255, 255, 235, 205},
    {"blue", 255, 0, 0, 255},
    {"blueviolet", 255, 138, 43, 226},
    {"brown", 255, 165, 42, 42},
    {"burlywood", 255, 222, 184, 135},
    {"cadetblue", 255, 95, 158, 160},
    {"chartreuse", 255, 127, 255, 0},
    {"chocolate", 255, 210, 105, 30},
    {"coral", 255, 255, 127, 80},
    {"cornflowerblue", 255, 100, 149, 237},
    {"cornsilk", 255, 255, 248, 220},
    {"crimson", 255, 220, 20, 60},
    {"cyan", 255, 0, 255, 255},
    {"darkblue", 255, 0, 0, 139},
    {"darkcyan", 255, 0, 139, 139},
    {"darkgoldenrod", 255, 184, 134, 11},
    {"darkgray", 255, 169, 169, 169},
    {"darkgreen", 255, 0, 100, 0},
    {"darkgrey", 255, 169, 169, 169},
    {"darkkhaki", 255, 189, 183, 107},
    {"darkmagenta", 255, 139, 0, 139},
    {"darkolivegreen", 255, 85, 107, 47},
    {"darkorange", 255, 255, 140, 0},
    {"darkorchid", 255, 153, 50, 204},
    {"darkred", 255, 139, 0, 0},
    {"darksalmon", 255, 233, 150, 122},
    {"darkseagreen", 255, 143, 188, 143},
    {"darkslateblue", 255, 72, 61, 139},
    {"darkslategray", 255, 47, 79, 79},
    {"darkslategrey", 255, 47, 79, 79},
    {"darkturquoise", 255, 0, 206, 209},
    {"darkviolet", 255, 148, 0, 211},
    {"deeppink", 255, 255, 20, 147},
    {"deepskyblue", 255, 0, 191, 255},
    {"dimgray", 255, 105, 105, 105},
    {"dimgrey", 255, 105, 105, 105},
    {"dodgerblue", 255, 30, 144, 255},
    {"firebrick", 255, 178, 34, 34},
    {"floralwhite", 255, 255, 250, 240},
    {"forestgreen", 255, 34, 139, 34},
    {"fuchsia", 255, 255, 0, 255},
    {"gainsboro", 255, 220, 220, 220},
    {"ghostwhite", 255, 248, 248, 255},
    {"gold", 255, 255, 215, 0},
    {"goldenrod", 255, 218, 165, 32},
    {"gray", 255, 128, 128, 128},
    {"grey", 255, 128, 128, 128},
    {"green", 255, 0, 128, 0},
    {"greenyellow", 255, 173, 255, 47},
    {"honeydew", 255, 240, 255, 240},
    {"hotpink", 255, 255, 105, 180},
    {"indianred", 255, 205, 92, 92},
    {"indigo", 255, 75, 0, 130},
    {"ivory", 255, 255, 255, 240},
    {"khaki", 255, 240, 230, 140},
    {"lavender", 255, 230, 230, 250},
    {"lavenderblush", 255, 255, 240, 245},
    {"lawngreen", 255, 124, 252, 0},
    {"lemonchiffon", 255, 255, 250, 205},
    {"lightblue", 255, 173, 216, 230},
    {"lightcoral", 255, 240, 128, 128},
    {"lightcyan", 255, 224, 255, 255},
    {"lightgoldenrodyellow", 255, 250, 250, 210},
    {"lightgray", 255, 211, 211, 211},
    {"lightgreen", 255, 144, 238, 144},
    {"lightgrey", 255, 211, 211, 211},
    {"lightpink", 255, 255, 182, 193},
    {"lightsalmon", 255, 255, 160, 122},
    {"lightseagreen", 255, 32, 178, 170},
    {"lightskyblue", 255, 135, 206, 250},
    {"lightslategray", 255, 119, 136, 153},
    {"lightslategrey", 255, 119, 136, 153},
    {"lightsteelblue", 255, 176, 196, 222},
    {"lightyellow", 255, 255, 255, 224},
    {"lime", 255, 0, 255, 0},
    {"limegreen", 255, 50, 205, 50},
    {"linen", 255, 250, 240, 230},
    {"magenta", 255, 255, 0, 255},
    {"maroon", 255, 128, 0, 0},
    {"mediumaquamarine", 255, 102, 205, 170},
    {"mediumblue", 255, 0, 0, 205},
    {"mediumorchid", 255, 186, 85, 211},
    {"mediumpurple", 255, 147, 112, 219},
    {"mediumseagreen", 255, 60, 179, 113},
    {"mediumslateblue", 255, 123, 104, 238},
    {"mediumspringgreen", 255, 0, 250, 154},
    {"mediumturquoise", 255, 72, 209, 204},
    {"mediumvioletred", 255, 199, 21, 133},
    {"midnightblue", 255, 25, 25, 112},
    {"mintcream", 255, 245, 255, 250},
    {"mistyrose", 255, 255, 228, 225},
    {"moccasin", 255, 255, 228, 181},
    {"navajowhite", 255, 255, 222, 173},
    {"navy", 255, 0, 0, 128},
    {"oldlace", 255, 253, 245, 230},
    {"olive", 255, 128, 128, 0},
    {"olivedrab", 255, 107, 142, 35},
    {"orange", 255, 255, 165, 0},
    {"orangered", 255, 255, 69, 0},
    {"orchid", 255, 218, 112, 214},
    {"palegoldenrod", 255, 238, 232, 170},
    {"palegreen", 255, 152, 251, 152},
    {"paleturquoise", 255, 175, 238, 238},
    {"palevioletred", 255, 219, 112, 147},
    {"papayawhip", 255, 255, 239, 213},
    {"peachpuff", 255, 255, 218, 185},
    {"peru", 255, 205, 133, 63},
    {"pink", 255, 255, 192, 203},
    {"plum", 255, 221, 160, 221},
    {"powderblue", 255, 176, 224, 230},
    {"purple", 255, 128, 0, 128},
    {"red", 255, 255, 0, 0},
    {"rosybrown", 255, 188, 143, 143},
    {"royalblue", 255, 65, 105, 225},
    {"saddlebrown", 255, 139, 69, 19},
    {"salmon", 255, 250, 128, 114},
    {"sandybrown", 255, 244, 164, 96},
    {"seagreen", 255, 46, 139, 87},
    {"seashell", 255, 255, 245, 238},
    {"sienna", 255, 160, 82, 45},
    {"silver", 255, 192, 192, 192},
    {"skyblue", 255, 135, 206, 235},
    {"slateblue", 255, 106, 90, 205},
    {"slategray", 255, 112, 128, 144},
    {"slategrey", 255, 112, 128, 144},
    {"snow", 255, 255, 250, 250},
    {"springgreen", 255, 0, 255, 127},
    {"steelblue", 255, 70, 130, 180},
    {"tan", 255, 210, 180, 140},
    {"teal", 255, 0, 128, 128},
    {"thistle", 255, 216, 191, 216},
    {"tomato", 255, 255, 99, 71},
    {"turquoise", 255, 64, 224, 208},
    {"violet", 255, 238, 130, 238},
    {"wheat", 255, 245, 222, 179},
    {"white", 255, 255, 255, 255},
    {"whitesmoke", 255, 245, 245, 245},
    {"yellow", 255, 255, 255, 0},
    {"yellowgreen", 255, 154, 205, 50},
};

// Masking keeps an oversized channel from spilling into its neighbour: 272 is stored as 16. A
// negative digit value cast to unsigned also ends up as its low 8 bits.
ARGB MakeARGB(unsigned A, unsigned R, unsigned G, unsigned B)
{
    return ((A & 0xFF) << 24) | ((R & 0xFF) << 16) | ((G & 0xFF) << 8) | (B & 0xFF);
}

// A hexadecimal digit as the colour parser reads it: not validated, so that
// "G" counts 16 and punctuation counts below 0.
int HexDigit(char C)
{
    // The unsigned char step keeps bytes above 127 positive where char is signed.
    const int Code = static_cast<unsigned char>(UpCase(C));
    return Code <= 64 ? Code - 48 : Code - 55;
}

// Reads two characters starting at At without a bounds check, so the caller must know that At + 1
// is inside Text. "1G" gives 1 * 16 + 16 = 32.
unsigned HexPair(std::string_view Text, std::size_t At)
{
    return static_cast<unsigned>(HexDigit(Text[At]) * 16 + HexDigit(Text[At + 1])) & 0xFF;
}

// The low 8 bits of a whole number held in a double, whatever its size.
unsigned LowByte(double Whole)
{
    // The fmod of an infinity is NaN, and converting NaN to unsigned is undefined, so non-finite
    // input leaves here.
    if (!std::isfinite(Whole))
        return 0;
    // Reducing before the cast matters because converting a double outside unsigned's range is
    // undefined. fmod keeps the sign of its argument, hence the correction below: 300 gives 44,
    // and -1 gives -1 + 256 = 255.
    double R = std::fmod(Whole, 256.0);
    if (R < 0)
        R += 256;
    return static_cast<unsigned>(R) & 0xFF;
}

// Succeeds when the whole of Text is one finite number. Value may be overwritten even on failure,
// as "1e.5" stores 1 before the leftover "e.5" is noticed, so callers must test the result first.
bool TryDrawStrToFloat(std::string_view Text, double& Value)
{
    if (Text.empty())
        return false;
    // Only what the number scanner could produce: no "inf", no "nan".
    for (char C : Text)
        if (!((C >= '0' && C <= '9') || C == '.' || C == '+' || C == '-' || C == 'e' || C == 'E'))
            return false;
    std::string_view Digits = Text;
    // from_chars does not accept a leading plus, so it is removed here. A second sign is then
    // refused, otherwise "+-5" would pass as -5.
    if (Digits.front() == '+') {
        Digits.remove_prefix(1);
        if (Digits.empty() || Digits.front() == '-' || Digits.front() == '+')
            return false;
    }
    const char* End = Digits.data() + Digits.size();
    // from_chars ignores the locale, so the decimal separator is a point on any system. It stops
    // quietly at the first character it cannot use, which is why Ptr must have reached End.
    const auto [Ptr, Error] = std::from_chars(Digits.data(), End, Value);
    return Error == std::errc() && Ptr == End && std::isfinite(Value);
}

// One rgb() component: a decimal number truncated, or a percentage of 255
// rounded half to even; anything else 0. Channels keep their low 8 bits.
unsigned RgbComponent(std::string_view Text)
{
    Text = TrimView(Text);
    double V = 0;
    const std::size_t Percent = Text.find('%');
    if (Percent != std::string_view::npos) {
        if (!TryDrawStrToFloat(TrimView(Text.substr(0, Percent)), V))
            return 0;
        // nearbyint follows the current rounding mode, by default half to even: 50% is 127.5 and
        // becomes 128. Values over 100% wrap and are not capped: 200% is 510, stored as 254.
        return LowByte(std::nearbyint(V / 100 * 255));
    }
    if (!TryDrawStrToFloat(Text, V))
        return 0;
    return LowByte(std::trunc(V));
}

// Commas and semicolons rank with blanks, so "1 2", "1,2" and "1,,2" all read as the same two
// numbers. Code 8 is the backspace character.
bool IsSeparator(char C)
{
    return C == 8 || C == '\t' || C == '\n' || C == '\r' || C == ' ' || C == ',' || C == ';';
}

bool StartsNumber(char C)
{
    return C == '+' || C == '-' || C == '.' || (C >= '0' && C <= '9');
}

bool IsDigit(char C)
{
    // Characters below '0' wrap round to large unsigned values, so one comparison checks both ends
    // of the range.
    return static_cast<unsigned char>(C - '0') < 10;
}

std::size_t SkipDigits(std::string_view Text, std::size_t I)
{
    while (I < Text.size() && IsDigit(Text[I]))
        ++I;
    return I;
}

[[noreturn]] void RaiseFloat(std::string_view Text)
{
    throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
}

// Indexed by the numeric value of TdrawLengthUnit in LengthUnitToStr, so the order must follow
// that enum. Inserting a unit in one place and not the other would shift the names after it.
constexpr std::string_view UnitSuffixes[] = {"", "mm", "cm", "in", "pt", "px", "pc", "%", "em", "ex", "s", "ms"};

// The two-character units in the order they are tried.
constexpr std::pair<std::string_view, TdrawLengthUnit> PairUnits[] = {
    {"mm", duMM}, {"px", duPX}, {"cm", duCM}, {"pt", duPT}, {"pc", duPC},
    {"in", duIN}, {"em", duEM}, {"ex", duEX}, {"ms", duMS}};

// The unit written at Text's start, and how many characters it takes.
TdrawLengthUnit SuffixUnit(std::string_view Text, std::size_t& Length)
{
    Length = 0;
    if (Text.size() >= 2) {
        for (const auto& [Suffix, Unit] : PairUnits)
            if (Text.substr(0, 2) == Suffix) {
                Length = 2;
                return Unit;
            }
    }
    // Reached after the pairs have failed. One character is enough here, whatever follows it: "s;"
    // is seconds with Length 1.
    if (!Text.empty() && (Text[0] == '%' || Text[0] == 's')) {
        Length = 1;
        return Text[0] == '%' ? duPCT : duSEC;
    }
    // Matching is case-sensitive, so "MM" lands here too, with Length 0 and nothing consumed.
    return duUS;
}

// The position of the match becomes the enum value, so each keyword array has to list its words in
// the order of its enum, starting at 0. The comparison is exact, case included; empty or unknown
// text gives Otherwise.
template <class E, std::size_t N>
E Lookup(std::string_view Text, const std::string_view (&Keywords)[N], E Otherwise)
{
    for (std::size_t I = 0; I < N; ++I)
        if (Text == Keywords[I])
            return static_cast<E>(I);
    return Otherwise;
}

} // namespace

// All four channels are zero, so until it is assigned this is fully transparent black.
ARGB DefaultCurrentColor = 0;

// An index out of range is pulled to the nearest end, so -1 gives "none" and a too large one gives
// the last row. The reference points into a static table and stays valid for the whole run.
const ThtmlColor& HtmlColor(int Index)
{
    return HtmlColors[std::clamp(Index, 0, HtmlColorCount - 1)];
}

// Recognises "#RGB", "#RRGGBB", "#AARRGGBB", "rgb(r,g,b)" and the table's names. Alpha is used as
// passed except in the nine-character form, which carries its own. Empty or unknown text does not
// raise: it gives the colour of "none", black with the caller's Alpha, so a caller cannot tell
// these cases apart from the result.
ARGB ParseHtmlColor(std::string_view Text, std::uint8_t Alpha)
{
    const ARGB Fallback = MakeARGB(Alpha, HtmlColors[0].r, HtmlColors[0].g, HtmlColors[0].b);
    if (Text.empty())
        return Fallback;
    if (Text[0] == '#') {
        switch (Text.size()) {
        case 4:
            // Multiplying by 17 repeats the hex digit: F is 15 * 17 = 255 and 8 is 136, so "#F80"
            // equals "#FF8800".
            return MakeARGB(Alpha, static_cast<unsigned>(HexDigit(Text[1]) * 17),
                            static_cast<unsigned>(HexDigit(Text[2]) * 17), static_cast<unsigned>(HexDigit(Text[3]) * 17));
        case 7:
            return MakeARGB(Alpha, HexPair(Text, 1), HexPair(Text, 3), HexPair(Text, 5));
        case 9:
            // The alpha pair comes first here, not last as in CSS: "#80FF0000" is half-transparent
            // red.
            return MakeARGB(HexPair(Text, 1), HexPair(Text, 3), HexPair(Text, 5), HexPair(Text, 7));
        default:
            return Fallback;
        }
    }
    if (Text.size() >= 4 && SameText(Text.substr(0, 4), "rgb(")) {
        // Channels are filled from the left as their delimiters are found, and the rest stay 0.
        // "rgb(10,20" has no second comma and gives 10, 0, 0; "rgb(10,20,30" lacks the bracket and
        // gives 10, 20, 0.
        unsigned Channels[3] = {0, 0, 0};
        const std::size_t Comma1 = Text.find(',', 4);
        if (Comma1 != std::string_view::npos) {
            Channels[0] = RgbComponent(Text.substr(4, Comma1 - 4));
            const std::size_t Comma2 = Text.find(',', Comma1 + 1);
            if (Comma2 != std::string_view::npos) {
                Channels[1] = RgbComponent(Text.substr(Comma1 + 1, Comma2 - Comma1 - 1));
                const std::size_t Close = Text.find(')', Comma2 + 1);
                if (Close != std::string_view::npos)
                    Channels[2] = RgbComponent(Text.substr(Comma2 + 1, Close - Comma2 - 1));
            }
        }
        return MakeARGB(Alpha, Channels[0], Channels[1], Channels[2]);
    }
    // The table's own alpha is not used: the caller's Alpha replaces it, for "none" as well.
    for (const ThtmlColor& Row : HtmlColors)
        if (SameText(Text, Row.name))
            return MakeARGB(Alpha, Row.r, Row.g, Row.b);
    return Fallback;
}

std::string ColorToHtml(TColor Color)
{
    return "#" + IntToHex(GetRValue(Color), 2) + IntToHex(GetGValue(Color), 2) + IntToHex(GetBValue(Color), 2);
}

// Writes alpha ahead of red, the order in which ParseHtmlColor reads nine characters, so the
// result can be parsed back with its alpha.
std::string ColorToHtml(TColor Color, std::uint8_t Alpha)
{
    return "#" + IntToHex(int(Alpha), 2) + IntToHex(GetRValue(Color), 2) + IntToHex(GetGValue(Color), 2) +
           IntToHex(GetBValue(Color), 2);
}

ARGB ColorWithAlpha(ARGB Color, std::uint8_t Alpha)
{
    // Replaces the old alpha and does not blend with it: 0xFF102030 with 0x80 gives 0x80102030.
    // Alpha is widened before the shift because a promoted int would overflow from 128 upwards.
    return (Color & 0x00FFFFFF) | (ARGB(Alpha) << 24);
}

// ---------------------------------------------------------------------------
// Numbers

void SkipSeparators(std::size_t& Pos, std::string_view Text)
{
    while (Pos < Text.size() && IsSeparator(Text[Pos]))
        ++Pos;
}

// Marks the number at Pos as the range from First up to, but not including, Last, without
// converting it. Separators are not skipped here; if no number starts at Pos, both equal Pos and
// the range is empty. Pos is taken by value, which lets SkipNumber pass its own cursor as Last.
void ScanNumber(std::size_t Pos, std::string_view Text, std::size_t& First, std::size_t& Last)
{
    First = Pos;
    Last = Pos;
    if (Pos >= Text.size() || !StartsNumber(Text[Pos]))
        return;
    // Minifiers run numbers together: a second point or a sign starts the
    // next number (".5.5" is two numbers, "1-2" too).
    bool Point = Text[Pos] == '.';
    // Starts after the first character, so a sign is accepted there and ends the number anywhere
    // later. A lone "-" is therefore a range of its own, and fails when converted.
    std::size_t I = Pos + 1;
    for (; I < Text.size(); ++I) {
        const char C = Text[I];
        if (IsDigit(C))
            continue;
        if (C != '.' || Point)
            break;
        Point = true;
    }
    // An exponent needs its first character: "3em" is 3 and a unit. What
    // follows "e" is kept even when it cannot make an exponent ("1e.5"),
    // so that the number fails to convert.
    if (I + 1 < Text.size() && (Text[I] == 'e' || Text[I] == 'E') && StartsNumber(Text[I + 1]))
        I = SkipDigits(Text, I + 2);
    Last = I;
}

// Throws EConvertError for empty text too, which is how a missing number shows up in the readers
// below.
double DrawStrToFloat(std::string_view Text)
{
    double V = 0;
    if (!TryDrawStrToFloat(Text, V))
        RaiseFloat(Text);
    return V;
}

// In ", 12 7" the cursor goes from 0 to 2, the range is "12", and Pos ends at 4. Pos passes the
// number after a successful conversion; if that throws, the separators have already been skipped
// but the bad number has not.
double ReadNumber(std::size_t& Pos, std::string_view Text)
{
    SkipSeparators(Pos, Text);
    std::size_t First = 0, Last = 0;
    ScanNumber(Pos, Text, First, Last);
    const double V = DrawStrToFloat(Text.substr(First, Last - First));
    Pos = Last;
    return V;
}

// The range is scanned by the same rules as for a float, so "1.5" reaches StrToInt whole and is
// not split into 1 and ".5".
int ReadIntValue(std::size_t& Pos, std::string_view Text)
{
    SkipSeparators(Pos, Text);
    std::size_t First = 0, Last = 0;
    ScanNumber(Pos, Text, First, Last);
    const int V = StrToInt(Text.substr(First, Last - First));
    Pos = Last;
    return V;
}

// Nothing is converted, so a malformed number is passed over without an exception. With no number
// ahead, Pos stops after the separators.
void SkipNumber(std::size_t& Pos, std::string_view Text)
{
    SkipSeparators(Pos, Text);
    std::size_t First = 0;
    ScanNumber(Pos, Text, First, Pos);
}

// The two numbers need no separator if the second has a sign: "10-20" gives (10, -20). A missing
// second number throws.
TGPPointF ReadPoint(std::size_t& Pos, std::string_view Text)
{
    const double X = ReadNumber(Pos, Text);
    const double Y = ReadNumber(Pos, Text);
    return {static_cast<float>(X), static_cast<float>(Y)};
}

// The unit must follow the number directly. "5mm" gives duMM and a cursor after it, while "5 mm"
// gives duUS and leaves the cursor at the blank.
double ReadLength(std::size_t& Pos, std::string_view Text, TdrawLengthUnit& Unit)
{
    const double V = ReadNumber(Pos, Text);
    std::size_t Length = 0;
    Unit = SuffixUnit(Text.substr(Pos), Length);
    Pos += Length;
    return V;
}

// Works on its own copy of Pos, so the caller's cursor does not move. It looks at one character:
// "-x" answers true although ReadNumber would then throw.
bool NextIsNumber(std::size_t Pos, std::string_view Text)
{
    SkipSeparators(Pos, Text);
    return Pos < Text.size() && StartsNumber(Text[Pos]);
}

std::string DrawFloatToStr(double Value)
{
    TFormatSettings Settings = EnglishUSFormatSettings();
    // Fixes the point as separator so that the text can be read back by DrawStrToFloat, which
    // accepts no comma.
    Settings.DecimalSeparator = '.';
    return FloatToStr(Value, Settings);
}

std::string LengthUnitToStr(TdrawLengthUnit Unit)
{
    return std::string(UnitSuffixes[static_cast<std::size_t>(Unit)]);
}

// Judges the length of the whole text, unlike SuffixUnit, which looks at its start: "mmx" is duUS
// here but duMM there.
TdrawLengthUnit StrToLengthUnit(std::string_view Text)
{
    if (Text.size() == 2)
        for (const auto& [Suffix, Unit] : PairUnits)
            if (Text == Suffix)
                return Unit;
    if ((Text.size() == 1 || Text.size() == 2) && (Text[0] == '%' || Text[0] == 's'))
        return Text[0] == '%' ? duPCT : duSEC;
    return duUS;
}

// Scans from index 0 without skipping separators, so a leading blank leaves an empty range and
// throws. Text after the unit is ignored.
double StrToLength(std::string_view Text, TdrawLengthUnit& Unit)
{
    std::size_t First = 0, Last = 0;
    ScanNumber(0, Text, First, Last);
    const double V = DrawStrToFloat(Text.substr(First, Last - First));
    std::size_t Length = 0;
    Unit = SuffixUnit(Text.substr(Last), Length);
    return V;
}

// A percentage comes back as a fraction, "50%" as 0.5. Other units are dropped without conversion,
// so "5mm" is simply 5.
double StrToLengthValue(std::string_view Text)
{
    TdrawLengthUnit Unit = duUS;
    const double V = StrToLength(Text, Unit);
    return Unit == duPCT ? V / 100 : V;
}

int RoundInt(double Value)
{
    // Kept in 64 bits until the range is checked, since narrowing first would hide the overflow:
    // 3e9 throws and does not turn into some other int.
    const std::int64_t R = Round(Value);
    if (R < std::numeric_limits<int>::min() || R > std::numeric_limits<int>::max())
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<int>(R);
}

int TruncInt(double Value)
{
    const std::int64_t R = Trunc(Value);
    if (R < std::numeric_limits<int>::min() || R > std::numeric_limits<int>::max())
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<int>(R);
}

namespace {

// NaN needs its own test because clamp would hand it back unchanged. Infinities go to the nearest
// limit. Both int limits are exact in a double, so the result passes the range checks of RoundInt
// and TruncInt.
double WithinInt(double Value)
{
    if (std::isnan(Value))
        return 0;
    return std::clamp<double>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

} // namespace

// Gives the limit where RoundInt would throw: 3e9 becomes 2147483647.
int RoundIntClamped(double Value) { return RoundInt(WithinInt(Value)); }

int TruncIntClamped(double Value) { return TruncInt(WithinInt(Value)); }

// ---------------------------------------------------------------------------
// Devices

TDeviceCaps::TDeviceCaps()
{
    Read(ScreenMetrics());
}

TDeviceCaps::TDeviceCaps(const TCanvas& Canvas)
{
    Read(Canvas.Metrics());
}

TDeviceCaps::TDeviceCaps(const TDeviceMetrics& Metrics)
{
    Read(Metrics);
}

// Copies what the conversions need, so a later change of the device's metrics is not seen by this
// object.
void TDeviceCaps::Read(const TDeviceMetrics& Metrics)
{
    devHORZSIZE = Metrics.HorzSize;
    devHORZRES = Metrics.HorzRes;
    devVERTSIZE = Metrics.VertSize;
    devVERTRES = Metrics.VertRes;
    // A resolution of zero or less is replaced, because it would turn lengths into zero or
    // negative pixels when the device has no millimetre size.
    FLogPixelsX = Metrics.LogPixelsX > 0 ? Metrics.LogPixelsX : DefaultPixelsPerInch;
    FLogPixelsY = Metrics.LogPixelsY > 0 ? Metrics.LogPixelsY : DefaultPixelsPerInch;
    // Percentages are taken of 33% of the device's pixels: at 1920 pixels across, the base is
    // 633.6 and 50% is 316.8.
    fViewPortHorz = devHORZRES * 0.33;
    fViewPortVert = devVERTRES * 0.33;
}

namespace {

// Millimetres V to pixels: R x (V / S), or through the logical resolution
// when the device reports no millimetre size (dividing by it would give an
// infinite length).
double MillimetresToPixels(double V, int R, int S, int LogPixels)
{
    // 25.4 mm make an inch, so at 96 pixels per inch a V of 25.4 gives 96. With a reported size of
    // 480 mm over 1920 pixels, the line below gives 1920 * (25.4 / 480) = 101.6 instead.
    if (S == 0)
        return V * (LogPixels / 25.4);
    return R * (V / S);
}

double ToPixels(double V, TdrawLengthUnit Unit, int R, int S, int LogPixels, double ViewPort)
{
    switch (Unit) {
    case duMM: return MillimetresToPixels(V, R, S, LogPixels);
    case duCM: return MillimetresToPixels(V * 10, R, S, LogPixels);
    case duIN: return MillimetresToPixels(V * 25.4, R, S, LogPixels);
    case duPT: return MillimetresToPixels(V * 0.3527777777777778, R, S, LogPixels);
    // The same formula as the helper, written out, so the test for S == 0 has to stay in front of
    // the division.
    case duPC: return S == 0 ? MillimetresToPixels(V * 4.233333333333333, R, S, LogPixels) : V * 4.233333333333333 / S * R;
    case duPCT: return V / 100 * ViewPort;
    case duEM:
    // Both em and ex count as a fixed 10 points, 10 * 25.4 / 72 mm, whatever font is in use.
    case duEX: return MillimetresToPixels(V * 3.5277777777777777, R, S, LogPixels);
    // Plain numbers and times have no physical size and pass through unchanged.
    default: return V;
    }
}

} // namespace

double TDeviceCaps::ToHorzPixels(double Value, TdrawLengthUnit Unit) const
{
    return ToPixels(Value, Unit, devHORZRES, devHORZSIZE, FLogPixelsX, fViewPortHorz);
}

// Uses the vertical metrics throughout, so the same percentage or length can differ from
// ToHorzPixels.
double TDeviceCaps::ToVertPixels(double Value, TdrawLengthUnit Unit) const
{
    return ToPixels(Value, Unit, devVERTRES, devVERTSIZE, FLogPixelsY, fViewPortVert);
}

// ---------------------------------------------------------------------------
// Keywords

TdrawFontWeight StrToFontWeight(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"normal", "bold", "bolder", "lighter", "100", "200", "300",
                                                    "400",    "500",  "600",    "700",     "800", "900"};
    return Lookup(Text, Keywords, fwnormal);
}

TdrawFontStyle StrToFontStyle(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"normal", "italic", "oblique"};
    return Lookup(Text, Keywords, fsnormal);
}

TdrawTextDecoration StrToTextDecoration(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"none", "underline", "overline", "line-through", "blink"};
    return Lookup(Text, Keywords, tdnone);
}

TdrawTextAnchor StrToTextAnchor(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"start", "middle", "end"};
    return Lookup(Text, Keywords, tastart);
}

TdrawTextBaselineShift StrToBaselineShift(std::string_view Text)
{
    // Tested before the lookup, which would otherwise give bsvalue for empty text. bsvalue is left
    // for text that is none of the keywords, such as "5px".
    if (Text.empty())
        return bsvaluePerCent;
    static constexpr std::string_view Keywords[] = {"baseline", "sub", "super"};
    return Lookup(Text, Keywords, bsvalue);
}

TdrawFilterSource StrToFilterSource(std::string_view Text)
{
    if (Text.empty())
        return fsDefault;
    static constexpr std::string_view Keywords[] = {"SourceGraphic", "SourceAlpha", "BackgroundImage",
                                                    "BackgroundAlpha", "FillPaint", "StrokePaint"};
    // Text that is not a predefined source is taken to be the id of another filter result, so a
    // misspelt keyword ends up as an id.
    return Lookup(Text, Keywords, fsFilterId);
}

TdrawFilterOpe StrToFilterOpe(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"over", "in", "out", "atop", "xor", "arithmetic"};
    // The fallback is foIn and not the first keyword, "over", so empty or unknown text selects
    // "in".
    return Lookup(Text, Keywords, foIn);
}

TdrawfctFuncType StrToFuncType(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"identity", "table", "discrete", "linear", "gamma"};
    return Lookup(Text, Keywords, fctidentity);
}

TdrawFilterBlendMode StrToBlendMode(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"normal", "multiply", "screen", "darken", "lighten"};
    return Lookup(Text, Keywords, fbnormal);
}

TdrawFilterColorType StrToColorType(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"matrix", "saturate", "hueRotate", "luminanceToAlpha"};
    return Lookup(Text, Keywords, fctmatrix);
}

TdrawFilterConvolveEdgeMode StrToEdgeMode(std::string_view Text)
{
    static constexpr std::string_view Keywords[] = {"duplicate", "wrap", "none"};
    // Falls back to emnone, the last keyword, and not to "duplicate" at index 0.
    return Lookup(Text, Keywords, emnone);
}
