/*
 * Checks the colour helpers: resolving system colours through a table the program can change,
 * converting between RGB and hue, luminance and saturation, and moving the luminance of a colour.
 * A TColor holds red in its lowest byte, and the three HLS values run on a scale up to 240. The
 * system colour table outlives a single test, so a test that changes it has to reset it.
 */
#include "graphics.h"
#include "graphutil.h"

#include <gtest/gtest.h>

namespace {

TEST(Colors, ColorToRGBResolvesSystemColours)
{
    EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
    EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
    EXPECT_EQ(ColorToRGB(clWindowText), 0x000000);
    // clNone and clDefault are not system colours and come back unchanged.
    EXPECT_EQ(ColorToRGB(clNone), clNone);
    EXPECT_EQ(ColorToRGB(clDefault), clDefault);
    // A system colour has 0xFF in its top byte and its table index in the low byte: clBtnFace is
    // index 15, the number SetSysColor takes in the next test.
    EXPECT_EQ(static_cast<std::uint32_t>(clBtnFace), 0xFF00000Fu);
}

TEST(Colors, ProgramMayOverrideSystemColours)
{
    SetSysColor(15, RGB(1, 2, 3));
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(1, 2, 3));
    // Without this reset, later tests that resolve clBtnFace would see the overridden value.
    ResetSysColors();
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
    SetSysColor(SysColorCount, clRed); // outside the table: ignored
    EXPECT_EQ(GetSysColor(SysColorCount), 0);
}

TEST(Colors, RGBToHLS)
{
    // Hue runs round a circle of 240: red 0, green 80, blue 160. Greys have no hue and report 160
    // with saturation 0. Orange, RGB(255, 128, 0), lies half way from red to yellow at 40, hence
    // 20.
    const struct { TColor Color; int H, L, S; } Cases[] = {
        {clRed, 0, 120, 240},   {clLime, 80, 120, 240},   {clBlue, 160, 120, 240}, {clWhite, 160, 240, 0},
        {clBlack, 160, 0, 0},   {clGray, 160, 120, 0},    {RGB(255, 128, 0), 20, 120, 240},
        {clWindow, 160, 240, 0}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Color);
        std::uint16_t H, L, S;
        ColorRGBToHLS(C.Color, H, L, S);
        EXPECT_EQ(H, C.H);
        EXPECT_EQ(L, C.L);
        EXPECT_EQ(S, C.S);
    }
}

TEST(Colors, HLSRoundTrip)
{
    const TColor Colors[] = {clRed, clLime, clBlue, clWhite, clBlack, clGray, RGB(255, 128, 0), RGB(51, 153, 255),
                             RGB(240, 240, 240)};
    for (TColor C : Colors) {
        SCOPED_TRACE(C);
        std::uint16_t H, L, S;
        ColorRGBToHLS(C, H, L, S);
        const TColor Back = ColorHLSToRGB(H, L, S);
        // The HLS scale has fewer steps than the 256 of an RGB component, so rounding may shift a
        // value slightly.
        EXPECT_NEAR(GetRValue(Back), GetRValue(C), 2);
        EXPECT_NEAR(GetGValue(Back), GetGValue(C), 2);
        EXPECT_NEAR(GetBValue(Back), GetBValue(C), 2);
    }
}

TEST(Colors, AdjustLuma)
{
    std::uint16_t H, L, S;
    // With true the amount is thousandths of the distance left to white or black: 120 + (240 -
    // 120) * 500 / 1000 = 180. With false it is thousandths of the whole scale: 120 + 240 * 250 /
    // 1000 = 180.
    ColorRGBToHLS(ColorAdjustLuma(clRed, 500, true), H, L, S);
    EXPECT_EQ(L, 180); // half way from 120 to white
    EXPECT_EQ(H, 0);
    ColorRGBToHLS(ColorAdjustLuma(clRed, -500, true), H, L, S);
    EXPECT_EQ(L, 60); // half way to black
    ColorRGBToHLS(ColorAdjustLuma(clRed, 250, false), H, L, S);
    EXPECT_EQ(L, 180); // a quarter of the scale added
    EXPECT_EQ(ColorAdjustLuma(clWhite, 500, false), clWhite);
    EXPECT_EQ(ColorAdjustLuma(clBlack, -500, false), clBlack);
}

} // namespace

namespace {

// The luminance moves of the action-bar colours are a rule of our own:
// these values pin it, so that changing the rule is a visible decision.
TEST(Colors, HighlightAndShadowMoveTheLuminance)
{
    // The sign of the amount sets the direction, not the function: GetShadowColor with 15 lightens
    // the grey just as GetHighLightColor does. Luminance 109 converts back as 109 * 255 / 240 =
    // 115, rounded down.
    const struct { TColor Result, Expected; } Cases[] = {
        {GetHighLightColor(clBtnFace, 15), 0xFFFFFF},              // luminance 226 + 15, clamped at 240
        {GetHighLightColor(RGB(100, 100, 100), 15), RGB(115, 115, 115)}, // 94 + 15 = 109
        {GetShadowColor(0x00EFD3C6, -50), 0x00D89574},          // luminance 206 - 50
        {GetShadowColor(clBlack, -50), clBlack},                   // clamped at 0
        {GetHighLightColor(clWhite, 15), clWhite},
        {GetShadowColor(RGB(100, 100, 100), 15), RGB(115, 115, 115)},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(C.Result, C.Expected) << std::hex << C.Result;
}

} // namespace
