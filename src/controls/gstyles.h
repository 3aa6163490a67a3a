#pragma once

// Drawing styles of the styled controls and the routines that paint with
// them: a style record (font, brush, gradient, frame), the persistent style
// that holds one and tells a listener of its changes, and free-standing
// painters for backgrounds, gradients, glows, frames, text, small glyphs,
// gripper dots and the fold box of the code editor.

#include "graphics.h"

#include "classes.h"
#include "methods.h"
#include "sets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum TDrawState : std::uint8_t { dsNone, dsOver, dsDown, dsFocused };

enum TGradientStyle : std::uint8_t {
    gsNone, gsVeryLight, gsLight, gsMedium, gsHard,
    gsGlowTBVeryLight, gsGlowTBLight, gsGlowTBMedium, gsGlowTBHard,
    gsGlowBTVeryLight, gsGlowBTLight, gsGlowBTMedium, gsGlowBTHard
};

enum TFrameStyle : std::uint8_t {
    fsLower, fsUpper, fsTop, fsBottom, fsLeft, fsRight, fsRaised, fsLowered, fsClear
};
// Bit n stands for the member of ordinal n.
using TFrameStyles = TSet<TFrameStyle, 16>;

// At most this many characters (code points) of a font name are kept.
constexpr std::size_t FontNameMaxLength = 32;

struct RogStyle
{
    std::string FontName;  // empty: the canvas's face is kept
    TColor FontColor = 0;
    TFontStyles FontStyles;
    int FontSize = 0;      // points; 0: the canvas's size is kept
    TColor BrushColor = 0;
    TGradientStyle GradientStyle = gsNone;
    TColor GradientColor = 0;
    TFrameStyles FrameStyles;
    TColor FrameUpper = 0;
    TColor FrameLower = 0;
    int FrameWidth = 0;    // painted as 1 when 0

    bool operator==(const RogStyle&) const = default;
};

// FontName cut to its first FontNameMaxLength characters, never inside one.
std::string CutFontName(std::string_view Name);

class TogStyle : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // An empty record (what the clone constructor starts from).
    TogStyle();
    TogStyle(TColor iColor, TColor ibkColor, TFontStyles iFontStyles, TGradientStyle iGradientStyle);
    TogStyle(const TNotifyEvent& iOnChange, const RogStyle& iStyle);
    TogStyle(const TNotifyEvent& iOnChange, TColor iColor, TColor ibkColor, TFontStyles iFontStyles,
             TGradientStyle iGradientStyle);
    explicit TogStyle(const RogStyle& iStyle);
    explicit TogStyle(const TogStyle* aCloneOf);
    ~TogStyle() override;

    // Another style's record and OnChange handler, without notification and
    // without touching Changed; itself does nothing; anything else is
    // refused by the base class.
    void Assign(const TPersistent* Source) override;

    // Whether FontColor, BrushColor, FontStyles or GradientStyle differ.
    bool StyleDiffer(const RogStyle& iStyle) const;

    const RogStyle& RStyles() const { return fStyle; }

    const std::string& FontName() const { return fStyle.FontName; }
    void SetFontName(std::string_view Value);
    TColor FontColor() const { return fStyle.FontColor; }
    void SetFontColor(TColor Value);
    TFontStyles FontStyles() const { return fStyle.FontStyles; }
    void SetFontStyles(TFontStyles Value);
    int FontSize() const { return fStyle.FontSize; }
    void SetFontSize(int Value);
    TColor BrushColor() const { return fStyle.BrushColor; }
    void SetBrushColor(TColor Value);
    TGradientStyle GradientStyle() const { return fStyle.GradientStyle; }
    void SetGradientStyle(TGradientStyle Value);
    TColor GradientColor() const { return fStyle.GradientColor; }
    void SetGradientColor(TColor Value);
    TFrameStyles FrameStyles() const { return fStyle.FrameStyles; }
    void SetFrameStyles(TFrameStyles Value);
    int FrameWidth() const { return fStyle.FrameWidth; }
    void SetFrameWidth(int Value);
    TColor FrameUpper() const { return fStyle.FrameUpper; }
    void SetFrameUpper(TColor Value);
    TColor FrameLower() const { return fStyle.FrameLower; }
    void SetFrameLower(TColor Value);
    // Other names of FontColor, BrushColor and FontStyles.
    TColor Color() const { return FontColor(); }
    void SetColor(TColor Value) { SetFontColor(Value); }
    TColor BkColor() const { return BrushColor(); }
    void SetBkColor(TColor Value) { SetBrushColor(Value); }
    TFontStyles Style() const { return FontStyles(); }
    void SetStyle(TFontStyles Value) { SetFontStyles(Value); }

    bool Changed() const { return fChanged; }
    void SetChanged(bool Value) { fChanged = Value; }

    TNotifyEvent OnChange;

private:
    friend void SelectStyleFont(TogStyle* Style, TCanvas* Canvas);
    friend void RestoreStyleFont(TogStyle* Style, TCanvas* Canvas);
    friend void DrawStyleFrame(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Clear);

    template <class V>
    void Write(V& Field, const V& Value);
    void DoChange();

    RogStyle fStyle;
    std::unique_ptr<TFont> fSaveFont;
    bool fChanged = false;
};

// ---------------------------------------------------------------------------
// Painting

constexpr TColor ColorOrDefault(TColor Color, TColor Fallback)
{
    return Color == clDefault ? Fallback : Color;
}

// The shading factor of each gradient style (0 for none and for the glows).
float GradientFactor(TGradientStyle Style);
// Whether the style is one of the eight glows.
constexpr bool IsGlowStyle(TGradientStyle Style) { return Style >= gsGlowTBVeryLight; }

// The brush colour, then the style's gradient.
void DrawStyleBackground(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Vertical);
// The style's frame, not pressed; with Clear the edges take the background
// colour (the frame styles are as before afterwards, also on failure).
void DrawStyleFrame(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Clear);
void DrawStyle(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Vertical);
// Saves the canvas font in the style and sets the style's font on the canvas.
void SelectStyleFont(TogStyle* Style, TCanvas* Canvas);
void RestoreStyleFont(TogStyle* Style, TCanvas* Canvas);
// Text centred in R (never left of or above it), clipped to R, over no
// background; the canvas font is restored also when drawing fails.
void DrawStyleTextCentered(TogStyle* Style, TCanvas* Canvas, const TRect& R, std::string_view Text);
// Text drawn by TCanvas::DrawText with Format; the font restored as above.
void DrawStyleText(TogStyle* Style, TCanvas* Canvas, const TRect& R, std::string_view Text, unsigned Format);

void DrawFrame(TCanvas* Canvas, const TRect& R, const RogStyle& Style, bool Pressed);
void DrawFrame(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Pressed);
void DrawStyleGradient(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Vertical);
void DrawGradientStyle(TCanvas* Canvas, const TRect& R, TGradientStyle Style, bool Vertical);
// Bands lighter toward the top (left) and darker toward the bottom (right)
// from the brush colour; factor 0 fills R and its right and bottom edges.
void DrawGradient(TCanvas* Canvas, const TRect& R, float Factor, bool Vertical);
// Blends every row of R (edges included) toward GlowColor by a weight that
// runs from 1 - Start to 1 - End (Start to End when Inverted). A single row
// (Bottom = Top) takes the weight of Start.
void DrawGlow(TCanvas* Canvas, const TRect& R, TColor GlowColor, bool Inverted, double Start, double End);
// Each of the three colour bytes times Factor, rounded half to even and
// kept at most 255; the high byte unchanged.
TColor ScaleColor(TColor Color, double Factor);
TRect CenteredRect(const TRect& R, int HalfWidth, int HalfHeight);
// Glyph kinds 1 to 19 (arrows, chevrons, plus, minus, cross, size grip);
// other kinds paint nothing.
void DrawStyleGlyph(TCanvas* Canvas, const TRect& R, TColor Color, std::uint8_t Kind);
void DrawGradientGlyph(TCanvas* Canvas, const TRect& R, TColor BkColor, TColor GlyphColor, float Factor,
                       bool Vertical, std::uint8_t Kind);
void DrawStyleGlyphButton(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Vertical, std::uint8_t Kind);
// Orientation 0 horizontal, 1 vertical; other values paint nothing.
void DrawGripLine(TCanvas* Canvas, const TRect& R, int Orientation);
void DrawCollapseBox(TCanvas* Canvas, const TRect& R, TColor LineColor, TColor FillColor, bool Plus);

// Theme keywords, whole text, ASCII case ignored; unknown texts give the
// empty set and gsNone.
TFrameStyles StrToFrameStyles(std::string_view Text);
TGradientStyle StrToGradientStyle(std::string_view Text);
