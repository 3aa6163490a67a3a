/*
 * Lightens and darkens colours by moving them through hue, luminance and saturation in integer
 * arithmetic. The adjusting functions split a colour, change only its luminance, clamp that and
 * recombine the three parts. Nothing is kept between calls. Rounding means a round trip may not
 * return the same colour: grey 128 gets luminance 120 and comes back as 127.
 */
#include "graphutil.h"

#include <algorithm>

namespace {

constexpr int HlsMax = 240;
constexpr int RgbMax = 255;
// The hue a grey reports, as the platform's own conversion does.
constexpr int HueUndefined = HlsMax * 2 / 3;

int HueToRgb(int N1, int N2, int Hue)
{
    // Callers shift the hue by at most a third of the circle (80), so one wrap is enough for hues
    // of 0 to 240.
    if (Hue < 0)
        Hue += HlsMax;
    if (Hue > HlsMax)
        Hue -= HlsMax;
    if (Hue < HlsMax / 6)
        return N1 + ((N2 - N1) * Hue + HlsMax / 12) / (HlsMax / 6);
    if (Hue < HlsMax / 2)
        return N2;
    if (Hue < HlsMax * 2 / 3)
        return N1 + ((N2 - N1) * (HlsMax * 2 / 3 - Hue) + HlsMax / 12) / (HlsMax / 6);
    return N1;
}

} // namespace

void ColorRGBToHLS(TColor Color, std::uint16_t& Hue, std::uint16_t& Luminance, std::uint16_t& Saturation)
{
    const TColor C = ColorToRGB(Color);
    const int R = GetRValue(C), G = GetGValue(C), B = GetBValue(C);
    const int Max = std::max({R, G, B}), Min = std::min({R, G, B});
    const int L = ((Max + Min) * HlsMax + RgbMax) / (2 * RgbMax);
    Luminance = static_cast<std::uint16_t>(L);
    if (Max == Min) {
        Saturation = 0;
        Hue = HueUndefined;
        return;
    }
    // Max and Min differ here, so neither divisor can be zero.
    const int Delta = Max - Min;
    const int S = L <= HlsMax / 2 ? (Delta * HlsMax + (Max + Min) / 2) / (Max + Min)
                                  : (Delta * HlsMax + (2 * RgbMax - Max - Min) / 2) / (2 * RgbMax - Max - Min);
    const int RDelta = ((Max - R) * (HlsMax / 6) + Delta / 2) / Delta;
    const int GDelta = ((Max - G) * (HlsMax / 6) + Delta / 2) / Delta;
    const int BDelta = ((Max - B) * (HlsMax / 6) + Delta / 2) / Delta;
    int H;
    if (R == Max)
        H = BDelta - GDelta;
    else if (G == Max)
        H = HlsMax / 3 + RDelta - BDelta;
    else
        H = HlsMax * 2 / 3 + GDelta - RDelta;
    // Fuchsia, for example, gives 0 - 40 = -40, which wraps to 200.
    if (H < 0)
        H += HlsMax;
    if (H > HlsMax)
        H -= HlsMax;
    Hue = static_cast<std::uint16_t>(H);
    Saturation = static_cast<std::uint16_t>(S);
}

TColor ColorHLSToRGB(std::uint16_t Hue, std::uint16_t Luminance, std::uint16_t Saturation)
{
    const int H = Hue, L = Luminance, S = Saturation;
    if (S == 0) {
        const int V = L * RgbMax / HlsMax;
        return RGB(V, V, V);
    }
    // Magic2 is the highest channel level and Magic1 the lowest, with L midway: pure red (0, 120,
    // 240) gives 240 and 0.
    const int Magic2 = L <= HlsMax / 2 ? (L * (HlsMax + S) + HlsMax / 2) / HlsMax : L + S - (L * S + HlsMax / 2) / HlsMax;
    const int Magic1 = 2 * L - Magic2;
    auto Channel = [&](int ChannelHue) {
        return std::clamp((HueToRgb(Magic1, Magic2, ChannelHue) * RgbMax + HlsMax / 2) / HlsMax, 0, RgbMax);
    };
    return RGB(Channel(H + HlsMax / 3), Channel(H), Channel(H - HlsMax / 3));
}

TColor ColorAdjustLuma(TColor Color, int N, bool Scale)
{
    std::uint16_t H, L, S;
    ColorRGBToHLS(Color, H, L, S);
    int Luma = L;
    // From luminance 120, N = 500 adds 120 unscaled but 60 scaled. Division truncates, so an
    // unscaled N below 5 in size adds nothing.
    if (!Scale)
        Luma += N * HlsMax / 1000;
    else if (N > 0)
        Luma += (HlsMax - Luma) * N / 1000;
    else
        Luma += Luma * N / 1000;
    return ColorHLSToRGB(H, static_cast<std::uint16_t>(std::clamp(Luma, 0, HlsMax)), S);
}

namespace {

// Clamping to 0 or 240 gives black or white, so a reverse move cannot restore the hue.
TColor MoveLuminance(TColor Color, int Delta)
{
    std::uint16_t H, L, S;
    ColorRGBToHLS(Color, H, L, S);
    return ColorHLSToRGB(H, static_cast<std::uint16_t>(std::clamp(L + Delta, 0, HlsMax)), S);
}

} // namespace

TColor GetHighLightColor(TColor Color, int Luminance)
{
    return MoveLuminance(Color, Luminance);
}

TColor GetShadowColor(TColor Color, int Luminance)
{
    return MoveLuminance(Color, Luminance);
}
