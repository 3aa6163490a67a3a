/*
 * Checks the text side of the drawing layer, from colours, numbers and lengths to keywords and
 * rounding, mostly with tables of inputs and the results they must give. The number readers work
 * on a position that the caller owns and that each call moves past what it took, so a test reading
 * several values depends on the order of its calls. The conversions to pixels run mainly on
 * metrics set in the test, so their results don't hang on a real screen. SCOPED_TRACE names the
 * table row that failed.
 */
#include "gdipdraw.h"

#include "drawtest.h"

#include "sysutils.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

TEST(DrawColors, ParseHtmlColor)
{
    // Alpha applies unless the text brings its own: "#80ff0000" keeps 0x80 and ignores the 10.
    // Text that is no colour gives black with the given alpha, as "#ff000" with its five digits
    // does with 77 (0x4D). Plain rgb numbers are truncated and cut to their low byte, so 12.7
    // gives 0x0C, 300 (0x12C) gives 0x2C and -1 gives 0xFF. Names ignore case, but a space before
    // or after one makes it unknown.
    const struct { const char* Text; std::uint8_t Alpha; ARGB Expected; } Cases[] = {
        {"#F00", 255, 0xFFFF0000},
        {"#80ff0000", 10, 0x80FF0000},
        {"#ff000", 77, 0x4D000000},
        {"#12345678", 0, 0x12345678},
        {"#a1B2c3", 255, 0xFFA1B2C3},
        {"#GGG", 255, 0xFF101010},          // digits are not validated: G counts 16
        {"RGB(100%, 50%, 0)", 255, 0xFFFF8000}, // 127.5 rounds to the even 128
        {"rgb(300,0,0)", 255, 0xFF2C0000},  // low 8 bits
        {"rgb(-1, 12.7, 5)", 255, 0xFFFF0C05},
        {"rgb( 1 ,x, 7 )", 255, 0xFF010007},
        {"rgb(1,2", 255, 0xFF010000},
        {"rgb(1e400,0,0)", 255, 0xFF000000},
        {"Red", 255, 0xFFFF0000},
        {"RED", 128, 0x80FF0000},
        {"none", 200, 0xC8000000},
        {"nosuchcolour", 9, 0x09000000},
        {"", 255, 0xFF000000},
        {" red", 255, 0xFF000000},
        {"red ", 255, 0xFF000000},
        {"YellowGreen", 255, 0xFF9ACD32},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ParseHtmlColor(C.Text, C.Alpha), C.Expected);
    }
}

TEST(DrawColors, KeywordsMatchQtsSvgColours)
{
    EXPECT_STREQ(HtmlColor(0).name, "none");
    EXPECT_STREQ(HtmlColor(1).name, "aliceblue");
    EXPECT_STREQ(HtmlColor(147).name, "yellowgreen");
    int Gray = 0;
    // The loop has no bound and relies on "gray" being in the table. The order pinned after it is
    // not alphabetical, where "green" would come before "grey", so sorting the table would break
    // these checks.
    while (std::string(HtmlColor(Gray).name) != "gray")
        ++Gray;
    EXPECT_STREQ(HtmlColor(Gray + 1).name, "grey");
    EXPECT_STREQ(HtmlColor(Gray + 2).name, "green");
    // Row 0 is "none", which is not a colour name Qt could confirm.
    for (int I = 1; I < HtmlColorCount; ++I) {
        const ThtmlColor& Row = HtmlColor(I);
        SCOPED_TRACE(Row.name);
        const QColor Oracle = QColor::fromString(QString::fromLatin1(Row.name));
        // An invalid QColor still returns some rgba value, so validity has to be settled before
        // the comparison.
        ASSERT_TRUE(Oracle.isValid());
        EXPECT_EQ(Row.a, 255);
        EXPECT_EQ(ParseHtmlColor(Row.name, 255), ARGB(Oracle.rgba()));
    }
}

TEST(DrawColors, ColorToHtml)
{
    // Without an alpha the text has six digits; with one, here 16, it gets two more in front,
    // "10".
    EXPECT_EQ(ColorToHtml(RGB(255, 128, 0)), "#FF8000");
    EXPECT_EQ(ColorToHtml(RGB(255, 128, 0), 16), "#10FF8000");
    // The old alpha 0x12 is replaced, not combined with the new one.
    EXPECT_EQ(ColorWithAlpha(0x12345678, 0xAB), 0xAB345678u);
    EXPECT_EQ(DefaultCurrentColor, 0u);
}

TEST(DrawNumbers, ReadsNumbersOneAfterTheOther)
{
    // The minus both ends the 10 and starts the -5, while the comma and the semicolon are passed
    // over by the next read.
    const std::string_view Text = "10-5,3e2;.5";
    std::size_t Pos = 0;
    const double Expected[] = {10, -5, 300, 0.5};
    for (double E : Expected) {
        ASSERT_TRUE(NextIsNumber(Pos, Text));
        EXPECT_DOUBLE_EQ(ReadNumber(Pos, Text), E);
    }
    EXPECT_EQ(Pos, Text.size());
    EXPECT_FALSE(NextIsNumber(Pos, Text));

    // ScanNumber gives a half-open range: "1.5" starts at 3 and Last is 6, one past its end.
    // Starting both at 9 makes a result that was never written show up.
    std::size_t First = 9, Last = 9;
    ScanNumber(3, "ab 1.5.5e+3x", First, Last);
    EXPECT_EQ(First, 3u);
    EXPECT_EQ(Last, 6u);  // the second point starts ".5e+3"
    ScanNumber(6, "ab 1.5.5e+3x", First, Last);
    EXPECT_EQ(Last, 11u);
    ScanNumber(0, "3em", First, Last);
    EXPECT_EQ(Last, 1u); // an "e" without its exponent is a unit
    // Where no number starts, Last stays at the start and the range is empty.
    ScanNumber(0, "x", First, Last);
    EXPECT_EQ(Last, 0u);

    Pos = 0;
    EXPECT_EQ(ReadIntValue(Pos, " 12 7"), 12);
    // The leading space is skipped, but Pos stops right behind the 12 and leaves the next space to
    // the following read.
    EXPECT_EQ(Pos, 3u);
    Pos = 0;
    const TGPPointF P = ReadPoint(Pos, "1.5,-2");
    EXPECT_FLOAT_EQ(P.X, 1.5f);
    EXPECT_FLOAT_EQ(P.Y, -2);
    Pos = 0;
    SkipNumber(Pos, "  7.25e1 8");
    EXPECT_EQ(Pos, 8u);
    Pos = 0;
    // The length 8 is the whole literal: seven separators, the backspace among them, and the "x"
    // where skipping stops.
    SkipSeparators(Pos, std::string_view("\b\t\r\n ,;x", 8));
    EXPECT_EQ(Pos, 7u);
}

// Numbers run together as minifiers write them: a sign or a second point
// starts the next one.
TEST(DrawNumbers, CompactForms)
{
    // An exponent takes no point, so "1e-5.5" splits before ".5". A point needs no digits after it
    // and may still be followed by an exponent: "1.e2.5" is 100 and 0.5.
    const struct { const char* Text; std::vector<double> Numbers; } Cases[] = {
        {".554.446", {0.554, 0.446}},
        {"1.5.5", {1.5, 0.5}},
        {"1-2", {1, -2}},
        {"-.5-.5+.5", {-0.5, -0.5, 0.5}},
        {"1e-5.5", {1e-5, 0.5}},
        {"2E+1-3e1", {20, -30}},
        {"1.e2.5", {100, 0.5}},
        {"1..5", {1, 0.5}},
        {"0.5.25.125", {0.5, 0.25, 0.125}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string_view Text = C.Text;
        std::size_t Pos = 0;
        std::vector<double> Read;
        while (NextIsNumber(Pos, Text))
            Read.push_back(ReadNumber(Pos, Text));
        EXPECT_EQ(Pos, Text.size());
        // Stops the test on a wrong count, since the loop below indexes both lists with the same
        // I.
        ASSERT_EQ(Read.size(), C.Numbers.size());
        for (std::size_t I = 0; I < Read.size(); ++I)
            EXPECT_DOUBLE_EQ(Read[I], C.Numbers[I]);
    }
    TdrawLengthUnit Unit = duUS;
    EXPECT_DOUBLE_EQ(StrToLength("1.5.5mm", Unit), 1.5);
    EXPECT_EQ(Unit, duUS);  // ".5mm" follows, not a unit
}

TEST(DrawNumbers, ConversionErrors)
{
    // The message quotes only what the scan took as the number: nothing for "x", and one point for
    // "..5", whose second point would start another number. An integer is scanned like any number,
    // so "1.5" is refused as a whole and not read as 1.
    const struct { const char* Text; bool Integer; const char* Message; } Cases[] = {
        {"1e.5", false, "'1e.5' is not a valid floating point value"},
        {"x", false, "'' is not a valid floating point value"},
        {"-", false, "'-' is not a valid floating point value"},
        {"..5", false, "'.' is not a valid floating point value"},
        {"-.e1", false, "'-.e1' is not a valid floating point value"},
        {"+-1", false, "'+' is not a valid floating point value"},
        {"2e+", false, "'2e+' is not a valid floating point value"},
        {"1.5", true, "'1.5' is not a valid integer value"},
        {"", true, "'' is not a valid integer value"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        std::size_t Pos = 0;
        try {
            if (C.Integer)
                ReadIntValue(Pos, C.Text);
            else
                ReadNumber(Pos, C.Text);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

TEST(DrawNumbers, DrawFloatToStr)
{
    EXPECT_EQ(DrawFloatToStr(0.5), "0.5");
    EXPECT_EQ(DrawFloatToStr(-3), "-3");
    // Fifteen significant digits are written, so the text of a fraction such as 1/3 does not read
    // back to exactly the same double.
    EXPECT_EQ(DrawFloatToStr(1.0 / 3), "0.333333333333333");
    EXPECT_DOUBLE_EQ(DrawStrToFloat("+2.5e1"), 25);
}

TEST(DrawLengths, StrToLength)
{
    // A suffix counts only in lower case and directly behind the number: "2.5e1px" gives duPX, but
    // "7 px" and "5PX" fall back to duUS. For "%" and "s" the first character decides, so "5sx" is
    // still seconds.
    const struct { const char* Text; double Value; TdrawLengthUnit Unit; } Cases[] = {
        {"12.5mm", 12.5, duMM}, {"50%", 50, duPCT}, {"3s", 3, duSEC}, {"3ms", 3, duMS}, {"7 px", 7, duUS},
        {"1.2em", 1.2, duEM}, {"2ex", 2, duEX}, {"1in", 1, duIN}, {"2.5e1px", 25, duPX}, {"4pc", 4, duPC},
        {"4pt", 4, duPT}, {"1cm", 1, duCM}, {"5PX", 5, duUS}, {"5sx", 5, duSEC}, {"5%%", 5, duPCT}, {"8", 8, duUS},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // Starting from duMS shows that a text without a suffix, such as "8", sets the unit to
        // duUS and does not leave it alone.
        TdrawLengthUnit Unit = duMS;
        EXPECT_DOUBLE_EQ(StrToLength(C.Text, Unit), C.Value);
        EXPECT_EQ(Unit, C.Unit);
    }
    TdrawLengthUnit Unit = duUS;
    try {
        StrToLength("px", Unit);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "'' is not a valid floating point value");
    }
    // A percentage becomes a fraction, while the millimetres are dropped without conversion.
    EXPECT_DOUBLE_EQ(StrToLengthValue("50%"), 0.5);
    EXPECT_DOUBLE_EQ(StrToLengthValue("12mm"), 12);
}

TEST(DrawLengths, ReadLengthAdvancesPastTheSuffix)
{
    // Pos stops right behind each suffix, at 4 after "10px" and at 7 after "5%"; the separator is
    // left to the next call. The last number has no suffix and must reset Unit from duSEC to duUS.
    const std::string_view Text = "10px 5%,3s 2";
    std::size_t Pos = 0;
    TdrawLengthUnit Unit = duUS;
    EXPECT_DOUBLE_EQ(ReadLength(Pos, Text, Unit), 10);
    EXPECT_EQ(Unit, duPX);
    EXPECT_EQ(Pos, 4u);
    EXPECT_DOUBLE_EQ(ReadLength(Pos, Text, Unit), 5);
    EXPECT_EQ(Unit, duPCT);
    EXPECT_EQ(Pos, 7u);
    EXPECT_DOUBLE_EQ(ReadLength(Pos, Text, Unit), 3);
    EXPECT_EQ(Unit, duSEC);
    EXPECT_DOUBLE_EQ(ReadLength(Pos, Text, Unit), 2);
    EXPECT_EQ(Unit, duUS);
    EXPECT_EQ(Pos, Text.size());
}

TEST(DrawLengths, StrToLengthUnitAndBack)
{
    // Here the whole text is the unit. Two characters starting with "%" or "s" still match, but
    // three never do in these rows: "mmm" and "%%%" give duUS.
    const struct { const char* Text; TdrawLengthUnit Unit; } Cases[] = {
        {"mm", duMM}, {"px", duPX}, {"cm", duCM}, {"pt", duPT}, {"pc", duPC}, {"in", duIN}, {"em", duEM},
        {"ex", duEX}, {"ms", duMS}, {"%", duPCT}, {"%x", duPCT}, {"s", duSEC}, {"sx", duSEC}, {"MM", duUS},
        {"mmm", duUS}, {"", duUS}, {"%%%", duUS}, {"x", duUS}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(StrToLengthUnit(C.Text), C.Unit);
    }
    const char* Suffixes[] = {"", "mm", "cm", "in", "pt", "px", "pc", "%", "em", "ex", "s", "ms"};
    // Suffixes is indexed by the enum's value, so a unit added to TdrawLengthUnit needs its entry
    // at the same place.
    for (int U = duUS; U <= duMS; ++U)
        EXPECT_EQ(LengthUnitToStr(TdrawLengthUnit(U)), Suffixes[U]);
}

TEST(DrawLengths, DevicePixels)
{
    // Both axes come to 4 pixels per millimetre (1280 / 320 and 1024 / 256), so an inch is 25.4 x
    // 4 = 101.6 pixels, as are 72 points and 6 picas. Only percentages differ by axis: they are
    // taken of 0.33 of the resolution, so 50% is 211.2 pixels across and 168.96 down. An em and an
    // ex both equal 10 points, and times pass through unchanged.
    TDeviceMetrics M;
    M.HorzRes = 1280;
    M.HorzSize = 320;
    M.VertRes = 1024;
    M.VertSize = 256;
    const TDeviceCaps Caps(M);
    EXPECT_DOUBLE_EQ(Caps.ViewPortHorzPixels(), 1280 * 0.33);
    const struct { double Value; TdrawLengthUnit Unit; double Pixels; } Cases[] = {
        {72, duPT, 101.6}, {10, duMM, 40}, {1, duCM, 40}, {1, duIN, 101.6}, {6, duPC, 101.6},
        {50, duPCT, 1280 * 0.33 / 2}, {1, duEM, 14.11111}, {1, duEX, 14.11111}, {7, duPX, 7}, {7, duUS, 7},
        {7, duSEC, 7}, {7, duMS, 7}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(LengthUnitToStr(C.Unit));
        EXPECT_NEAR(Caps.ToHorzPixels(C.Value, C.Unit), C.Pixels, 1e-4);
        EXPECT_NEAR(Caps.ToVertPixels(C.Value, C.Unit), C.Unit == duPCT ? 1024 * 0.33 / 2 : C.Pixels, 1e-4);
    }
}

TEST(DrawLengths, DeviceWithoutMillimetresUsesItsResolution)
{
    TDeviceMetrics M; // a canvas without a device: 0 pixels, 0 mm, 96 dpi
    const TDeviceCaps Caps(M);
    // Pixels divided by millimetres would be 0 / 0 here; the 96 dpi are used instead, and 25.4 mm
    // are one inch.
    EXPECT_DOUBLE_EQ(Caps.ToHorzPixels(25.4, duMM), 96);
    EXPECT_DOUBLE_EQ(Caps.ToVertPixels(1, duIN), 96);
    EXPECT_DOUBLE_EQ(Caps.ToHorzPixels(72, duPT), 96);
    EXPECT_NEAR(Caps.ToHorzPixels(6, duPC), 96, 1e-9);
    M.LogPixelsX = 120;
    EXPECT_DOUBLE_EQ(TDeviceCaps(M).ToHorzPixels(1, duIN), 120);
    TCanvas Unbound;
    const TDeviceCaps FromCanvas(Unbound);
    EXPECT_TRUE(std::isfinite(FromCanvas.ToHorzPixels(12, duPT)));
    // RoundInt throws on NaN and on values too large for an int, so this also proves the length
    // usable as a pixel count.
    EXPECT_NO_THROW(RoundInt(FromCanvas.ToHorzPixels(12, duPT)));
}

TEST(DrawKeywords, Tables)
{
    using F = std::function<int(std::string_view)>;
    // Keywords stand in the order of their enum values, because the loop compares each result with
    // the keyword's index: "bolder" must give 2. Other is the result for an unknown text and Empty
    // for an empty one; they differ for the baseline shift and the filter source.
    const struct { const char* Name; F Lookup; std::vector<const char*> Keywords; int Other; int Empty; } Tables[] = {
        {"weight", [](std::string_view T) { return int(StrToFontWeight(T)); },
         {"normal", "bold", "bolder", "lighter", "100", "200", "300", "400", "500", "600", "700", "800", "900"},
         fwnormal, fwnormal},
        {"style", [](std::string_view T) { return int(StrToFontStyle(T)); }, {"normal", "italic", "oblique"},
         fsnormal, fsnormal},
        {"decoration", [](std::string_view T) { return int(StrToTextDecoration(T)); },
         {"none", "underline", "overline", "line-through", "blink"}, tdnone, tdnone},
        {"anchor", [](std::string_view T) { return int(StrToTextAnchor(T)); }, {"start", "middle", "end"}, tastart,
         tastart},
        {"shift", [](std::string_view T) { return int(StrToBaselineShift(T)); }, {"baseline", "sub", "super"},
         bsvalue, bsvaluePerCent},
        {"source", [](std::string_view T) { return int(StrToFilterSource(T)); },
         {"SourceGraphic", "SourceAlpha", "BackgroundImage", "BackgroundAlpha", "FillPaint", "StrokePaint"},
         fsFilterId, fsDefault},
        {"operator", [](std::string_view T) { return int(StrToFilterOpe(T)); },
         {"over", "in", "out", "atop", "xor", "arithmetic"}, foIn, foIn},
        {"function", [](std::string_view T) { return int(StrToFuncType(T)); },
         {"identity", "table", "discrete", "linear", "gamma"}, fctidentity, fctidentity},
        {"blend", [](std::string_view T) { return int(StrToBlendMode(T)); },
         {"normal", "multiply", "screen", "darken", "lighten"}, fbnormal, fbnormal},
        {"colour", [](std::string_view T) { return int(StrToColorType(T)); },
         {"matrix", "saturate", "hueRotate", "luminanceToAlpha"}, fctmatrix, fctmatrix},
        {"edge", [](std::string_view T) { return int(StrToEdgeMode(T)); }, {"duplicate", "wrap", "none"}, emnone,
         emnone},
    };
    for (const auto& T : Tables) {
        SCOPED_TRACE(T.Name);
        for (std::size_t I = 0; I < T.Keywords.size(); ++I)
            EXPECT_EQ(T.Lookup(T.Keywords[I]), int(I)) << T.Keywords[I];
        EXPECT_EQ(T.Lookup("blur1"), T.Other);
        EXPECT_EQ(T.Lookup(""), T.Empty);
        // Case-sensitive: a keyword in capitals is another text.
        std::string Upper = T.Keywords.back();
        for (char& C : Upper)
            C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        // The last font weight is "900", which has no capitals and would still be found, so it is
        // left out.
        if (Upper != T.Keywords.back()) {
            EXPECT_EQ(T.Lookup(Upper), T.Other);
        }
    }
    // One capital is enough to miss the keyword: the result is the fallback foIn, not foOver.
    EXPECT_EQ(StrToFilterOpe("Over"), foIn);
}

TEST(DrawRounding, RoundIntRefusesWhatNoIntegerHolds)
{
    // Halves go to the even neighbour, so 2.5 gives 2 and -3.5 gives -4, while TruncInt cuts
    // towards zero.
    EXPECT_EQ(RoundInt(2.5), 2);
    EXPECT_EQ(RoundInt(-3.5), -4);
    EXPECT_EQ(TruncInt(-3.9), -3);
    // 3e9 is beyond the largest 32-bit int, 2147483647. Like NaN and infinity it must raise
    // EInvalidOp, since a plain cast of such a value is undefined.
    EXPECT_THROW(RoundInt(3e9), EInvalidOp);
    EXPECT_THROW(RoundInt(std::nan("")), EInvalidOp);
    EXPECT_THROW(TruncInt(HUGE_VAL), EInvalidOp);
}

} // namespace
