#pragma once

// Hue, luminance and saturation of colours on the 0 to 240 scale of the
// platform's colour dialogs, which the action-bar themes use to lighten and
// darken their colours.

#include "graphics.h"

#include <cstdint>

// Splits an RGB colour (0x00BBGGRR; a system colour is resolved first) into
// hue, luminance and saturation, each 0 to 240. A grey has saturation 0 and
// hue 160.
void ColorRGBToHLS(TColor Color, std::uint16_t& Hue, std::uint16_t& Luminance, std::uint16_t& Saturation);

// The RGB colour of hue, luminance and saturation on the 0 to 240 scale.
TColor ColorHLSToRGB(std::uint16_t Hue, std::uint16_t Luminance, std::uint16_t Saturation);

// Changes the luminance of Color by N tenths of a per cent (-1000 to 1000).
// With Scale, N is relative to what is left: toward white for N > 0 and
// toward black for N < 0; without it, N tenths of a per cent of the whole
// scale are added. The luminance stays within 0 to 240.
TColor ColorAdjustLuma(TColor Color, int N, bool Scale);

// The action-bar colours lighten and darken a colour by moving its HLS
// luminance, a rule of our own choosing where the platform gives none: the
// colour (a system colour resolved first) keeps its hue and saturation and
// its luminance moves by Luminance on the 0 to 240 scale, clamped to that
// scale. GetHighLightColor moves up by Luminance; GetShadowColor adds the
// signed value (negative darkens).
TColor GetHighLightColor(TColor Color, int Luminance);
TColor GetShadowColor(TColor Color, int Luminance);
