/*
 * Holds a set of drawing attributes (font, brush, gradient, frame) as a property-published object
 * and paints with them on a canvas. Property writes go through one comparing setter that raises
 * the change flag and calls the handler, while painting reads the same record without reporting
 * changes. Drawing a style lays down the background first, either a stepped gradient or a glow
 * blended into existing pixels, and then the frame over it. Plain gradients take their base colour
 * from the canvas brush, so the brush has to be set before they run. Text drawing borrows the
 * canvas font and puts it back afterwards. Separate routines draw small glyphs pixel by pixel and
 * turn keywords into style values.
 */
#include "gstyles.h"

#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <cmath>
#include <utility>

// ---------------------------------------------------------------------------
// Style record

namespace {

constexpr const char* FontStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
constexpr TTypeInfo TypeInfoFontStyle = MakeEnumType("TFontStyle", FontStyleNames);
constexpr TTypeInfo TypeInfoFontStyles = MakeSetType("TFontStyles", TypeInfoFontStyle);
constexpr const char* GradientStyleNames[] = {
    "gsNone",           "gsVeryLight",    "gsLight",         "gsMedium",      "gsHard",
    "gsGlowTBVeryLight", "gsGlowTBLight", "gsGlowTBMedium",  "gsGlowTBHard",  "gsGlowBTVeryLight",
    "gsGlowBTLight",    "gsGlowBTMedium", "gsGlowBTHard"};
constexpr TTypeInfo TypeInfoGradientStyle = MakeEnumType("TGradientStyle", GradientStyleNames);
constexpr const char* FrameStyleNames[] = {"fsLower", "fsUpper",  "fsTop",     "fsBottom", "fsLeft",
                                           "fsRight", "fsRaised", "fsLowered", "fsClear"};
constexpr TTypeInfo TypeInfoFrameStyle = MakeEnumType("TFrameStyle", FrameStyleNames);
constexpr TTypeInfo TypeInfoFrameStyles = MakeSetType("TFrameStyles", TypeInfoFrameStyle);
// The range takes in negative numbers because a system colour has 0xFF in its top byte, which
// makes it negative as a signed 32-bit value.
constexpr TTypeInfo TypeInfoColor = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);
constexpr TTypeInfo TypeInfoFontName = MakeOrdinalType(tkUString, "TFontName", 0, 0);

using S = TogStyle;
// FontName is the one entry without a default. The FrameWidth default of 1 is the width BasicStyle
// sets, so the two have to change together.
constexpr TPropInfo StyleProps[] = {
    Property<&S::FontName, &S::SetFontName>("FontName", TypeInfoFontName),
    Property<&S::FontColor, &S::SetFontColor>("FontColor", TypeInfoColor).WithDefault(clDefault),
    Property<&S::FontStyles, &S::SetFontStyles>("FontStyles", TypeInfoFontStyles).WithDefault(0),
    Property<&S::FontSize, &S::SetFontSize>("FontSize", TypeInfoInteger).WithDefault(0),
    Property<&S::BrushColor, &S::SetBrushColor>("BrushColor", TypeInfoColor).WithDefault(clDefault),
    Property<&S::GradientStyle, &S::SetGradientStyle>("GradientStyle", TypeInfoGradientStyle).WithDefault(gsNone),
    Property<&S::GradientColor, &S::SetGradientColor>("GradientColor", TypeInfoColor).WithDefault(clDefault),
    Property<&S::FrameStyles, &S::SetFrameStyles>("FrameStyles", TypeInfoFrameStyles).WithDefault(0),
    Property<&S::FrameWidth, &S::SetFrameWidth>("FrameWidth", TypeInfoInteger).WithDefault(1),
    Property<&S::FrameUpper, &S::SetFrameUpper>("FrameUpper", TypeInfoColor).WithDefault(clDefault),
    Property<&S::FrameLower, &S::SetFrameLower>("FrameLower", TypeInfoColor).WithDefault(clDefault),
    Property<&S::Color, &S::SetColor>("Color", TypeInfoColor).WithDefault(clDefault),
    Property<&S::BkColor, &S::SetBkColor>("BkColor", TypeInfoColor).WithDefault(clDefault),
    Property<&S::Style, &S::SetStyle>("Style", TypeInfoFontStyles).WithDefault(0),
};

// Builds a record from the four main attributes for the constructors that take them singly. Fields
// not named here keep the record's own initial values.
RogStyle BasicStyle(TColor iColor, TColor ibkColor, TFontStyles iFontStyles, TGradientStyle iGradientStyle)
{
    RogStyle R;
    R.FontColor = iColor;
    R.BrushColor = ibkColor;
    R.FontStyles = iFontStyles;
    R.GradientStyle = iGradientStyle;
    R.FrameWidth = 1;
    return R;
}

} // namespace

// constinit forces this to be built at compile time, so code that runs during static
// initialisation can already use it.
constinit const TClassInfo TogStyle::ClassInfo = MakeClassInfo<TogStyle>("TogStyle", &TPersistent::ClassInfo, StyleProps);

// Cuts by code points and not by bytes: Pos moves past one whole UTF-8 sequence per step, so a
// multi-byte character is kept or dropped as a unit. A name within the limit comes back whole, and
// an empty one stays empty.
std::string CutFontName(std::string_view Name)
{
    std::size_t Pos = 0;
    for (std::size_t Count = 0; Count < FontNameMaxLength && Pos < Name.size(); ++Count)
        NextCodePoint(Name, Pos);
    return std::string(Name.substr(0, Pos));
}

TogStyle::TogStyle() = default;

TogStyle::TogStyle(TColor iColor, TColor ibkColor, TFontStyles iFontStyles, TGradientStyle iGradientStyle)
    : fStyle(BasicStyle(iColor, ibkColor, iFontStyles, iGradientStyle))
{
}

TogStyle::TogStyle(const TNotifyEvent& iOnChange, const RogStyle& iStyle) : OnChange(iOnChange), fStyle(iStyle)
{
    // The record comes from the caller and bypasses SetFontName, so the length limit has to be
    // applied here too. The constructor that takes just a record delegates to this one and gets
    // the same cut.
    fStyle.FontName = CutFontName(fStyle.FontName);
}

TogStyle::TogStyle(const TNotifyEvent& iOnChange, TColor iColor, TColor ibkColor, TFontStyles iFontStyles,
                   TGradientStyle iGradientStyle)
    : OnChange(iOnChange), fStyle(BasicStyle(iColor, ibkColor, iFontStyles, iGradientStyle))
{
}

TogStyle::TogStyle(const RogStyle& iStyle) : TogStyle(TNotifyEvent(), iStyle) {}

// The clone also takes over the source's change handler, because Assign copies it along with the
// record.
TogStyle::TogStyle(const TogStyle* aCloneOf)
{
    Assign(aCloneOf);
}

TogStyle::~TogStyle() = default;

// Copies the record and the handler directly, so neither the old nor the new handler is called and
// fChanged stays as it was. A source that is not a TogStyle, null included, is passed on to the
// base class.
void TogStyle::Assign(const TPersistent* Source)
{
    if (Source == this)
        return;
    if (const auto* Other = dynamic_cast<const TogStyle*>(Source)) {
        fStyle = Other->fStyle;
        OnChange = Other->OnChange;
        return;
    }
    TPersistent::Assign(Source);
}

// Compares four attributes: font colour, brush colour, font styles and gradient style. Records
// that differ just in font name, size, gradient colour or frame settings count as equal here.
bool TogStyle::StyleDiffer(const RogStyle& iStyle) const
{
    return fStyle.FontColor != iStyle.FontColor || fStyle.BrushColor != iStyle.BrushColor ||
           fStyle.FontStyles != iStyle.FontStyles || fStyle.GradientStyle != iStyle.GradientStyle;
}

// The flag is raised before the handler runs, so a handler that looks at it already sees the
// change. Without a handler the flag alone records it.
void TogStyle::DoChange()
{
    fChanged = true;
    if (OnChange)
        OnChange(this);
}

// Shared body of the plain setters. Writing the value already held does nothing, which also stops
// a handler that writes the same value back from recursing without end.
template <class V>
void TogStyle::Write(V& Field, const V& Value)
{
    if (Field == Value)
        return;
    Field = Value;
    DoChange();
}

void TogStyle::SetFontName(std::string_view Value)
{
    // The whole new name is compared, so a name longer than what is kept
    // counts as a change every time it is written.
    if (fStyle.FontName == Value)
        return;
    fStyle.FontName = CutFontName(Value);
    DoChange();
}

void TogStyle::SetFontColor(TColor Value) { Write(fStyle.FontColor, Value); }
void TogStyle::SetFontStyles(TFontStyles Value) { Write(fStyle.FontStyles, Value); }
void TogStyle::SetFontSize(int Value) { Write(fStyle.FontSize, Value); }
void TogStyle::SetBrushColor(TColor Value) { Write(fStyle.BrushColor, Value); }
void TogStyle::SetGradientStyle(TGradientStyle Value) { Write(fStyle.GradientStyle, Value); }
void TogStyle::SetGradientColor(TColor Value) { Write(fStyle.GradientColor, Value); }
void TogStyle::SetFrameStyles(TFrameStyles Value) { Write(fStyle.FrameStyles, Value); }
void TogStyle::SetFrameWidth(int Value) { Write(fStyle.FrameWidth, Value); }
void TogStyle::SetFrameUpper(TColor Value) { Write(fStyle.FrameUpper, Value); }
void TogStyle::SetFrameLower(TColor Value) { Write(fStyle.FrameLower, Value); }

// ---------------------------------------------------------------------------
// Painting

namespace {

// Indexed by the style's ordinal, so the order must follow the enum. The eight glow entries are 0,
// which DrawGradient turns into a flat fill.
constexpr float GradientFactors[] = {0.0F,  0.005F, 0.01F, 0.05F, 0.1F, 0.0F, 0.0F,
                                     0.0F, 0.0F,   0.0F,  0.0F,  0.0F, 0.0F};

// Start applies to the top row of the rectangle and End to the bottom row, with a straight ramp
// between. Inverted selects whether the ramp value itself or one minus it is the glow's share of
// the pixel.
struct TGlowRange
{
    double Start, End;
    bool Inverted;
};
// Indexed by the style's ordinal less gsGlowTBVeryLight.
constexpr TGlowRange GlowRanges[] = {
    {0.3, 0.6, false},  {0.25, 0.75, false}, {0.15, 0.85, false}, {0.0, 1.0, false},
    {0.6, 0.3, true},   {0.75, 0.25, true},  {0.85, 0.15, true},  {1.0, 0.0, true}};

// Valid for glow styles alone, since a smaller ordinal would give a negative index. Both callers
// test IsGlowStyle first.
const TGlowRange& GlowRange(TGradientStyle Style)
{
    return GlowRanges[Style - gsGlowTBVeryLight];
}

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double Value)
{
    return static_cast<int>(std::nearbyint(Value));
}

// A system colour resolved through the colour table; otherwise the low 24 bits.
TColor BaseColor(TColor Color)
{
    // The cast to unsigned matters: shifting a negative signed colour would carry the sign down
    // and never compare equal to 0xFF. For example 0xFF00000F passes the test and asks GetSysColor
    // for index 15.
    if ((static_cast<std::uint32_t>(Color) >> 24) == 0xFF)
        return GetSysColor(Color & 0xFFFFFF);
    return Color & 0xFFFFFF;
}

void Line(TCanvas* Canvas, int X1, int Y1, int X2, int Y2)
{
    Canvas->MoveTo(X1, Y1);
    Canvas->LineTo(X2, Y2);
}

void Pixel(TCanvas* Canvas, int X, int Y, TColor Color)
{
    Canvas->SetPixels(X, Y, Color);
}

// Both ends are included, unlike a LineTo, which leaves out its end point. Nothing is drawn when
// X1 is greater than X2.
void Run(TCanvas* Canvas, int Y, int X1, int X2, TColor Color)
{
    for (int X = X1; X <= X2; ++X)
        Pixel(Canvas, X, Y, Color);
}

// Restores the frame styles of a style record when it goes, also when the
// drawing in between raised.
class TFrameStylesGuard
{
public:
    explicit TFrameStylesGuard(TFrameStyles& Field) : FField(Field), FSaved(Field) {}
    ~TFrameStylesGuard() { FField = FSaved; }
    TFrameStylesGuard(const TFrameStylesGuard&) = delete;
    TFrameStylesGuard& operator=(const TFrameStylesGuard&) = delete;

private:
    // A reference and not a copy, so the style record must outlive the guard.
    TFrameStyles& FField;
    TFrameStyles FSaved;
};

// The canvas font put back when drawing ends, also by an exception.
class TStyleFontGuard
{
public:
    TStyleFontGuard(TogStyle* Style, TCanvas* Canvas) : FStyle(Style), FCanvas(Canvas)
    {
        SelectStyleFont(Style, Canvas);
    }
    ~TStyleFontGuard() { RestoreStyleFont(FStyle, FCanvas); }
    TStyleFontGuard(const TStyleFontGuard&) = delete;
    TStyleFontGuard& operator=(const TStyleFontGuard&) = delete;

private:
    TogStyle* FStyle;
    TCanvas* FCanvas;
};

// Draws left and top in the first colour, then right and bottom in the second. The second part
// starts one pen width below the top so as not to run over the top line. It ends one pen width
// past the left edge because LineTo omits its last point, and the bottom line would otherwise stop
// short of the corner.
void DrawRing(TCanvas* Canvas, const TRect& R, TColor First, TColor Second, int PenWidth)
{
    Canvas->Pen().SetColor(First);
    Canvas->MoveTo(R.Left, R.Bottom);
    Canvas->LineTo(R.Left, R.Top);
    Canvas->LineTo(R.Right, R.Top);
    Canvas->Pen().SetColor(Second);
    Canvas->MoveTo(R.Right, R.Top + PenWidth);
    Canvas->LineTo(R.Right, R.Bottom);
    Canvas->LineTo(R.Left - PenWidth, R.Bottom);
}

// Draws two nested rings with their colours swapped, which gives a ridge or a groove. Pressed
// exchanges the colours of both rings, and DrawFrame uses this to get the lowered look from the
// same code. A frame width of 0 is drawn as 1, so the inner ring is still inset by a pixel.
void DrawRaised(TCanvas* Canvas, const TRect& R, const RogStyle& Style, bool Pressed)
{
    const int PenWidth = Style.FrameWidth == 0 ? 1 : Style.FrameWidth;
    Canvas->Pen().SetWidth(PenWidth);
    const TColor First = Pressed ? Style.FrameLower : Style.FrameUpper;
    const TColor Second = Pressed ? Style.FrameUpper : Style.FrameLower;
    DrawRing(Canvas, R, First, Second, PenWidth);
    TRect Inner = R;
    Inner.Inflate(-PenWidth, -PenWidth);
    DrawRing(Canvas, Inner, Second, First, PenWidth);
}

// Chevron pixels pointing up from (0, 0): two-pixel arms, 7 across, 4 deep.
constexpr TPoint ChevronUp[] = {{0, 0},  {1, 0},  {5, 0},  {6, 0},  {1, -1}, {2, -1},
                                {4, -1}, {5, -1}, {2, -2}, {3, -2}, {4, -2}, {3, -3}};

enum TChevron { chUp, chDown, chLeft, chRight };

// Turns the one up-pointing table by swapping or negating its offsets. The tip (3, -3) lands at
// (X+3, Y+3) for both down and right, but at (X-3, Y-3) for left. The left chevron therefore
// extends upwards from Y, and its callers start it near the bottom of the rectangle.
void DrawChevron(TCanvas* Canvas, int X, int Y, TChevron Direction, TColor Color)
{
    for (const TPoint& P : ChevronUp) {
        switch (Direction) {
        case chUp: Pixel(Canvas, X + P.X, Y + P.Y, Color); break;
        case chDown: Pixel(Canvas, X + P.X, Y - P.Y, Color); break;
        case chRight: Pixel(Canvas, X - P.Y, Y + P.X, Color); break;
        case chLeft: Pixel(Canvas, X + P.Y, Y - P.X, Color); break;
        }
    }
}

enum TTriangle { trUp, trDown, trLeft, trRight };

// Draws a triangle as shrinking runs, from a base in the shadow colour to a tip two pixels wide,
// with a highlight on one slanted edge and a shadow on the other. The depth is N/2 and is centred
// in the rectangle. Pointing down in a rectangle 11 wide and 20 high, N becomes 12, the base is 7
// rows below the top, and runs of 10, 8, 6, 4 and 2 follow, six rows in all.
void DrawLargeTriangle(TCanvas* Canvas, const TRect& R, TTriangle Direction, TColor Color)
{
    const bool Vertical = Direction == trUp || Direction == trDown;
    int N = Vertical ? R.Right - R.Left : R.Bottom - R.Top;
    // The length must be even so that taking 2 off each time ends on a run of 2. This has to come
    // before the switch, which centres by N/2.
    if (N % 2 != 0)
        N += Vertical ? 1 : -1;
    // Line is the row (or column) of the run, Along where it starts; Step
    // moves Line toward the tip.
    int Line = 0, Along = Vertical ? R.Left : R.Top, Step = 0;
    switch (Direction) {
    case trUp: Line = R.Bottom - ((R.Bottom - R.Top) - N / 2) / 2; Step = -1; break;
    case trDown: Line = R.Top + ((R.Bottom - R.Top) - N / 2) / 2; Step = 1; break;
    case trRight: Line = R.Left + ((R.Right - R.Left) - N / 2) / 2; Step = 1; break;
    case trLeft: Line = R.Right - ((R.Right - R.Left) - N / 2) / 2; Step = -1; break;
    }
    // Captures by reference, so it follows Line and Along as the loop below moves them.
    auto Put = [&](int I, TColor C) {
        if (Vertical)
            Pixel(Canvas, Along + I, Line, C);
        else
            Pixel(Canvas, Line, Along + I, C);
    };
    const TColor Shadow = ColorToRGB(clBtnShadow);
    const TColor Highlight = ColorToRGB(clBtnHighlight);
    for (int I = 0; I < N; ++I)
        Put(I, Shadow);
    while (N - 2 > 0) {
        N -= 2;
        Line += Step;
        ++Along;
        for (int I = 0; I < N; ++I)
            Put(I, I == 0 ? Highlight : I == N - 1 ? Shadow : Color);
    }
}

// Fills the lower right corner with a triangle of dots, inset by 4 pixels. Rows go upwards from
// the bottom and each starts 4 pixels further right than the one below. In a 20 by 20 rectangle at
// the origin the rows at 16, 12, 8 and 4 hold 4, 3, 2 and 1 dots. Each dot is a 2 by 2 square with
// white pixels on its lower right side.
void DrawSizeGrip(TCanvas* Canvas, const TRect& R, TColor Color)
{
    const int L = R.Left + 4, T = R.Top + 4, Rt = R.Right - 4, B = R.Bottom - 4;
    int K = 0;
    for (int Y = B; Y >= T; Y -= 4, ++K) {
        for (int X = L + 4 * K; X <= Rt; X += 4) {
            Pixel(Canvas, X, Y, Color);
            Pixel(Canvas, X + 1, Y, Color);
            Pixel(Canvas, X, Y + 1, Color);
            Pixel(Canvas, X + 1, Y + 1, Color);
            Pixel(Canvas, X + 1, Y + 2, clWhite);
            Pixel(Canvas, X + 2, Y + 2, clWhite);
            Pixel(Canvas, X + 2, Y + 1, clWhite);
        }
    }
}

// The up arrow, one row per line from the tip: outline runs ('o') and fill
// runs ('f') by column offset.
constexpr const char* ArrowRows[] = {
    "...offo...", "..offffo..", ".offffffo.", "offffffffo", "oooffffooo",
    "...offo...", "...offo...", "...offo...", "...oooo..."};

// The arrow has a fixed size of 10 by 9 pixels and hangs from the rectangle's top left corner; the
// right and bottom edges play no part.
void DrawArrow(TCanvas* Canvas, const TRect& R, TColor Color, bool Down)
{
    constexpr int Rows = static_cast<int>(std::size(ArrowRows));
    for (int I = 0; I < Rows; ++I) {
        // Reading the rows from last to first flips the arrow. The columns need no change because
        // every row is symmetric.
        const char* Row = ArrowRows[Down ? Rows - 1 - I : I];
        for (int X = 0; Row[X]; ++X) {
            if (Row[X] == 'o')
                Pixel(Canvas, R.Left + X, R.Top + I, clBlack);
            else if (Row[X] == 'f')
                Pixel(Canvas, R.Left + X, R.Top + I, Color);
        }
    }
}

// One raised-looking point in a 3 by 3 area: grey centre, black above and to the left, white below
// and to the right. The other two corners are left untouched.
void DrawGripDot(TCanvas* Canvas, int X, int Y)
{
    Pixel(Canvas, X, Y, 0x808080);
    Pixel(Canvas, X, Y - 1, clBlack);
    Pixel(Canvas, X - 1, Y, clBlack);
    Pixel(Canvas, X - 1, Y - 1, clBlack);
    Pixel(Canvas, X, Y + 1, clWhite);
    Pixel(Canvas, X + 1, Y, clWhite);
    Pixel(Canvas, X + 1, Y + 1, clWhite);
}

} // namespace

// The comparison keeps an ordinal beyond the last style from reading past the table; such a value
// gets 0, a flat fill.
float GradientFactor(TGradientStyle Style)
{
    return Style <= gsGlowBTHard ? GradientFactors[Style] : 0.0F;
}

void DrawStyleBackground(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Vertical)
{
    // Must come before the gradient call: for styles without a glow the base colour is read back
    // from the brush.
    Canvas->Brush().SetColor(Style->BrushColor());
    DrawStyleGradient(Canvas, R, Style, Vertical);
}

// With Clear, the upper and lower edges are painted in the background colour, which wipes a frame
// drawn earlier. The other frame kinds take no notice of fsClear.
void DrawStyleFrame(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Clear)
{
    // Written straight into the record, so that no change is reported, and
    // put back as it was: a style that had fsClear keeps it.
    TFrameStylesGuard Guard(Style->fStyle.FrameStyles);
    if (Clear)
        Style->fStyle.FrameStyles.Include(fsClear);
    DrawFrame(Canvas, R, Style->fStyle, false);
}

void DrawStyle(TogStyle* Style, TCanvas* Canvas, const TRect& R, bool Vertical)
{
    DrawStyleBackground(Style, Canvas, R, Vertical);
    DrawStyleFrame(Style, Canvas, R, false);
}

// Saves the canvas font, then applies the style. An empty name or a size of 0 means that the
// canvas keeps its own; colour and font styles are overwritten in any case. The saved font object
// is created on first use and reused after that.
void SelectStyleFont(TogStyle* Style, TCanvas* Canvas)
{
    if (!Style->fSaveFont)
        Style->fSaveFont = std::make_unique<TFont>();
    Style->fSaveFont->Assign(&Canvas->Font());
    TFont& Font = Canvas->Font();
    if (!Style->FontName().empty())
        Font.SetName(Style->FontName());
    if (Style->FontSize() != 0)
        Font.SetSize(Style->FontSize());
    Font.SetColor(Style->FontColor());
    Font.SetStyle(Style->FontStyles());
}

// Does nothing if the style was never selected. The saved copy is kept, so it must be restored to
// the same canvas it was taken from.
void RestoreStyleFont(TogStyle* Style, TCanvas* Canvas)
{
    if (Style->fSaveFont)
        Canvas->Font().Assign(Style->fSaveFont.get());
}

void DrawStyleTextCentered(TogStyle* Style, TCanvas* Canvas, const TRect& R, std::string_view Text)
{
    // Comes before the measuring, because the text size depends on the selected font.
    TStyleFontGuard Font(Style, Canvas);
    // Text larger than the rectangle starts at its left or top edge instead of being pushed
    // outside. At width 100, a text 40 wide is shifted by 30, and one 120 wide by 0 instead of
    // -10.
    const int XOffset = std::max(0, (R.Right - R.Left - Canvas->TextWidth(Text)) / 2);
    const int YOffset = std::max(0, (R.Bottom - R.Top - Canvas->TextHeight(Text)) / 2);
    // A clear brush keeps the text from painting a box behind itself. Afterwards the brush is set
    // to solid, whatever style it had before the call.
    Canvas->Brush().SetStyle(bsClear);
    Canvas->TextRect(R, R.Left + XOffset, R.Top + YOffset, Text);
    Canvas->Brush().SetStyle(bsSolid);
}

void DrawStyleText(TogStyle* Style, TCanvas* Canvas, const TRect& R, std::string_view Text, unsigned Format)
{
    TStyleFontGuard Font(Style, Canvas);
    Canvas->Brush().SetStyle(bsClear);
    // DrawText may alter the rectangle it is given, for instance when Format asks it to calculate
    // one, so it gets a copy.
    TRect Bounds = R;
    Canvas->DrawText(Text, Bounds, Format);
    Canvas->Brush().SetStyle(bsSolid);
}

// Draws every frame kind found in the set, in the fixed order below, so later kinds cover earlier
// ones where they overlap. Pressed swaps the light and dark colours throughout. Pen width and
// colour are left as the last line drawn set them.
void DrawFrame(TCanvas* Canvas, const TRect& R, const RogStyle& Style, bool Pressed)
{
    const TFrameStyles F = Style.FrameStyles;
    const int W = Style.FrameWidth;
    const TColor Light = Style.FrameUpper;
    const TColor Dark = Style.FrameLower;
    const bool Clear = F.Contains(fsClear);
    const TColor Background = ColorOrDefault(Style.BrushColor, clWindow);
    TPen& Pen = Canvas->Pen();

    if (F.Contains(fsUpper)) {
        Pen.SetWidth(1);
        Pen.SetColor(Clear ? Background : Pressed ? ColorOrDefault(Dark, clBtnShadow) : ColorOrDefault(Light, cl3DLight));
        // Each pass draws one more line further inside, so the width grows inwards. A width of 0
        // still gives one line.
        for (int I = 0; I < std::max(W, 1); ++I) {
            const int L = R.Left + I, T = R.Top + I;
            Canvas->MoveTo(L, R.Bottom - 1);
            Canvas->LineTo(L, T);
            Canvas->LineTo(R.Right - 1, T);
        }
    }
    if (F.Contains(fsLower)) {
        Pen.SetWidth(1);
        Pen.SetColor(Clear ? Background : Pressed ? ColorOrDefault(Light, cl3DLight) : ColorOrDefault(Dark, clBtnShadow));
        int Rt = R.Right, B = R.Bottom;
        for (int I = 0; I < std::max(W, 1); ++I) {
            // Stepping back comes before drawing, since the right and bottom coordinates lie just
            // outside the area. With a width of 2 in a rectangle 20 wide and 10 high, the lines
            // are in columns 19 and 18 and rows 9 and 8.
            --Rt;
            --B;
            Canvas->MoveTo(Rt, R.Top);
            Canvas->LineTo(Rt, B);
            Canvas->LineTo(R.Left, B);
        }
    }

    const TColor First = Pressed ? Dark : Light;
    const TColor Second = Pressed ? Light : Dark;
    // Two parallel lines, the second shifted by DX and DY, give a carved look. Callers for the
    // right and bottom sides start two widths in to make room for both: with width 1 and a bottom
    // of 20 they are on rows 18 and 19. At width 0 the shift is 0 and the second line covers the
    // first.
    auto Etched = [&](int X1, int Y1, int X2, int Y2, int DX, int DY) {
        Pen.SetWidth(W == 0 ? 1 : W);
        Pen.SetColor(First);
        Line(Canvas, X1, Y1, X2, Y2);
        Pen.SetColor(Second);
        Line(Canvas, X1 + DX, Y1 + DY, X2 + DX, Y2 + DY);
    };
    if (F.Contains(fsTop))
        Etched(R.Left, R.Top, R.Right, R.Top, 0, W);
    if (F.Contains(fsBottom))
        Etched(R.Left, R.Bottom - 2 * W, R.Right, R.Bottom - 2 * W, 0, W);
    if (F.Contains(fsRight))
        Etched(R.Right - 2 * W, R.Top, R.Right - 2 * W, R.Bottom, W, 0);
    if (F.Contains(fsLeft))
        Etched(R.Left, R.Top, R.Left, R.Bottom, W, 0);
    if (F.Contains(fsRaised))
        DrawRaised(Canvas, R, Style, Pressed);
    if (F.Contains(fsLowered))
        DrawRaised(Canvas, R, Style, !Pressed);
}

void DrawFrame(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Pressed)
{
    DrawFrame(Canvas, R, Style->RStyles(), Pressed);
}

// For a style without a glow the caller must already have set the brush colour, as
// DrawStyleBackground does; the glow branch sets it itself. A glow asked for vertically returns
// before anything is painted.
void DrawStyleGradient(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Vertical)
{
    const TGradientStyle G = Style->GradientStyle();
    if (!IsGlowStyle(G)) {
        DrawGradient(Canvas, R, GradientFactor(G), Vertical);
        return;
    }
    if (Vertical)
        return;
    Canvas->Brush().SetStyle(bsSolid);
    Canvas->Brush().SetColor(Style->BrushColor());
    // The glow mixes with the pixels it finds on the canvas, so the background has to be filled
    // first.
    Canvas->FillRect(R);
    const TGlowRange& Range = GlowRange(G);
    DrawGlow(Canvas, R, ColorOrDefault(Style->GradientColor(), clWhite), Range.Inverted, Range.Start, Range.End);
}

// The same choice for callers without a style object: the fill colour is the caller's current
// brush colour in both branches, and the glow is white.
void DrawGradientStyle(TCanvas* Canvas, const TRect& R, TGradientStyle Style, bool Vertical)
{
    if (!IsGlowStyle(Style)) {
        DrawGradient(Canvas, R, GradientFactor(Style), Vertical);
        return;
    }
    if (Vertical)
        return;
    Canvas->Brush().SetStyle(bsSolid);
    Canvas->FillRect(R);
    const TGlowRange& Range = GlowRange(Style);
    DrawGlow(Canvas, R, clWhite, Range.Inverted, Range.Start, Range.End);
}

void DrawGradient(TCanvas* Canvas, const TRect& R, float Factor, bool Vertical)
{
    if (Factor == 0.0F) {
        // FillRect leaves out the right and bottom edges, so adding 1 brings in the column R.Right
        // and the row R.Bottom.
        Canvas->FillRect(TRect(R.Left, R.Top, R.Right + 1, R.Bottom + 1));
        return;
    }
    // A system colour is resolved first, because scaling works on the red, green and blue bytes
    // and would otherwise scale the table index.
    const TColor Base = BaseColor(Canvas->Brush().Color());
    TPen& Pen = Canvas->Pen();
    const double Lighter = 1.0 + static_cast<double>(Factor);
    const double Darker = 1.0 - static_cast<double>(Factor);
    if (!Vertical) {
        const int M = (R.Top + R.Bottom) / 2;
        TColor C = Base;
        for (int Y = M; Y >= R.Top; --Y, C = ScaleColor(C, Lighter)) {
            Pen.SetColor(C);
            Line(Canvas, R.Left, Y, R.Right - 1, Y);
        }
        C = Base;
        for (int Y = M; Y <= R.Bottom; ++Y, C = ScaleColor(C, Darker)) {
            Pen.SetColor(C);
            Line(Canvas, R.Left, Y, R.Right - 1, Y);
        }
        return;
    }
    const int M = (R.Left + R.Right) / 2;
    TColor C = Base;
    for (int X = M; X >= R.Left; --X, C = ScaleColor(C, Lighter)) {
        Pen.SetColor(C);
        Line(Canvas, X, R.Top, X, R.Bottom);
    }
    C = Base;
    for (int X = M; X <= R.Right; ++X, C = ScaleColor(C, Darker)) {
        Pen.SetColor(C);
        Line(Canvas, X, R.Top, X, R.Bottom);
    }
}

// Blends the glow colour row by row into what is already on the canvas, reading and writing each
// pixel, right and bottom edges included. With Start 0, End 1 and no inversion over rows 0 to 10,
// row 5 has weight 0.5: white over a byte of 100 gives 177.5, rounded to 178.
void DrawGlow(TCanvas* Canvas, const TRect& R, TColor GlowColor, bool Inverted, double Start, double End)
{
    if (R.Bottom < R.Top)
        return;
    const TColor Glow = ColorToRGB(GlowColor);
    const int Span = R.Bottom - R.Top;
    for (int Y = R.Top; Y <= R.Bottom; ++Y) {
        // A single row would divide 0 by 0: it takes the weight of Start.
        const double T = Span == 0 ? Start : Start + (End - Start) * (Y - R.Top) / Span;
        const double Weight = Inverted ? T : 1.0 - T;
        auto Mix = [&](int G, int P) { return std::clamp(RoundEven(Weight * G + (1.0 - Weight) * P), 0, 255); };
        for (int X = R.Left; X <= R.Right; ++X) {
            const TColor P = Canvas->Pixels(X, Y);
            if (P == -1)
                continue; // outside the device
            Canvas->SetPixels(X, Y,
                              RGB(Mix(GetRValue(Glow), GetRValue(P)), Mix(GetGValue(Glow), GetGValue(P)),
                                  Mix(GetBValue(Glow), GetBValue(P))));
        }
    }
}

// Scales each colour byte and clamps it to 0 to 255, so a bright channel stops at 255 instead of
// spilling into the next. The top byte is carried over unchanged.
TColor ScaleColor(TColor Color, double Factor)
{
    auto Scale = [Factor](int Byte) { return std::clamp(RoundEven(Byte * Factor), 0, 255); };
    const auto High = static_cast<std::uint32_t>(Color) & 0xFF000000u;
    return static_cast<TColor>(High | static_cast<std::uint32_t>(
                                          RGB(Scale(GetRValue(Color)), Scale(GetGValue(Color)), Scale(GetBValue(Color)))));
}

// The result is twice each half size and may reach outside a smaller rectangle. For (0, 0, 21, 15)
// with halves of 5 the centre is (10, 7) and the result (5, 2, 15, 12).
TRect CenteredRect(const TRect& R, int HalfWidth, int HalfHeight)
{
    const int CX = (R.Left + R.Right) / 2, CY = (R.Top + R.Bottom) / 2;
    return {CX - HalfWidth, CY - HalfHeight, CX + HalfWidth, CY + HalfHeight};
}

// Kind selects the glyph, and an unknown number draws nothing. Some glyphs are placed around the
// centre and others from the edges or corners, so the rectangle passed in decides where those
// land.
void DrawStyleGlyph(TCanvas* Canvas, const TRect& R, TColor Color, std::uint8_t Kind)
{
    const int CX = (R.Left + R.Right) / 2, CY = (R.Top + R.Bottom) / 2;
    switch (Kind) {
    case 1:
        Run(Canvas, CY + 1, CX - 3, CX + 3, Color);
        Run(Canvas, CY, CX - 2, CX + 2, Color);
        Run(Canvas, CY - 1, CX - 1, CX + 1, Color);
        Pixel(Canvas, CX, CY - 2, Color);
        break;
    case 2:
        Run(Canvas, CY - 1, CX - 3, CX + 3, Color);
        Run(Canvas, CY, CX - 2, CX + 2, Color);
        Run(Canvas, CY + 1, CX - 1, CX + 1, Color);
        Pixel(Canvas, CX, CY + 2, Color);
        break;
    case 3:
    case 4:
        // Calls itself once with kind 1 or 2. The smaller rectangle has the same centre, and those
        // kinds use nothing else of it.
        DrawStyleGlyph(Canvas, CenteredRect(R, 8, 8), Color, static_cast<std::uint8_t>(Kind - 2));
        break;
    case 5: DrawLargeTriangle(Canvas, R, trLeft, Color); break;
    case 6: DrawLargeTriangle(Canvas, R, trRight, Color); break;
    case 7: {
        const int X = R.Left + (R.Right - R.Left - 7) / 2, Y = CY + 2;
        Pixel(Canvas, X, Y, Color);
        Pixel(Canvas, X + 2, Y, Color);
        Pixel(Canvas, X + 4, Y, Color);
        break;
    }
    case 8:
    case 9:
        Canvas->Pen().SetColor(Color);
        Line(Canvas, CX - 3, CY, CX + 3, CY);
        if (Kind == 8)
            Line(Canvas, CX, CY - 3, CX, CY + 3);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
        Canvas->Pen().SetColor(Color);
        Canvas->Pen().SetWidth(1);
        if (Kind == 10) {
            // Each double chevron is the same shape drawn twice, 4 pixels apart along its
            // direction.
            DrawChevron(Canvas, R.Left + 1, R.Bottom - 1, chUp, Color);
            DrawChevron(Canvas, R.Left + 1, R.Bottom - 5, chUp, Color);
        } else if (Kind == 11) {
            DrawChevron(Canvas, R.Left + 1, R.Top + 1, chDown, Color);
            DrawChevron(Canvas, R.Left + 1, R.Top + 5, chDown, Color);
        } else if (Kind == 12) {
            DrawChevron(Canvas, R.Right - 2, R.Bottom - 2, chLeft, Color);
            DrawChevron(Canvas, R.Right - 6, R.Bottom - 2, chLeft, Color);
        } else {
            DrawChevron(Canvas, R.Left + 1, R.Top + 1, chRight, Color);
            DrawChevron(Canvas, R.Left + 5, R.Top + 1, chRight, Color);
        }
        break;
    case 14: DrawSizeGrip(Canvas, R, Color); break;
    case 15: DrawLargeTriangle(Canvas, R, trUp, Color); break;
    case 16: DrawLargeTriangle(Canvas, R, trDown, Color); break;
    case 17:
        // Draws both diagonals outwards from the centre, giving a cross 7 pixels wide and high.
        for (int K = 0; K <= 3; ++K) {
            Pixel(Canvas, CX + K, CY + K, Color);
            Pixel(Canvas, CX - K, CY - K, Color);
            Pixel(Canvas, CX + K, CY - K, Color);
            Pixel(Canvas, CX - K, CY + K, Color);
        }
        break;
    case 18: DrawArrow(Canvas, R, Color, false); break;
    case 19: DrawArrow(Canvas, R, Color, true); break;
    default: break;
    }
}

void DrawGradientGlyph(TCanvas* Canvas, const TRect& R, TColor BkColor, TColor GlyphColor, float Factor,
                       bool Vertical, std::uint8_t Kind)
{
    Canvas->Brush().SetColor(BkColor);
    DrawGradient(Canvas, R, Factor, Vertical);
    // The glyph gets a 10 by 10 square in the middle, so glyphs placed from an edge or corner stay
    // near the centre instead of at the border of the whole area.
    DrawStyleGlyph(Canvas, CenteredRect(R, 5, 5), GlyphColor, Kind);
}

// A glow style has a gradient factor of 0, so the button behind the glyph gets a flat fill.
void DrawStyleGlyphButton(TCanvas* Canvas, const TRect& R, TogStyle* Style, bool Vertical, std::uint8_t Kind)
{
    DrawGradientGlyph(Canvas, R, Style->BrushColor(), Style->FontColor(), GradientFactor(Style->GradientStyle()),
                      Vertical, Kind);
}

// Draws 2N+1 dots, 4 pixels apart, around the centre: in a row for orientation 0, in a column for
// 1, and nothing for other values.
void DrawGripLine(TCanvas* Canvas, const TRect& R, int Orientation)
{
    if (Orientation != 0 && Orientation != 1)
        return;
    const int Length = Orientation == 0 ? R.Right - R.Left : R.Bottom - R.Top;
    int N = 1;
    for (int Candidate : {4, 3, 2}) {
        // The dot centres span 8N+1 pixels, and the largest N that fits is taken. A length of 30
        // is too short for 33 but enough for 25, so N is 3 and 7 dots are drawn. Below 17, N stays
        // 1 and three dots are drawn however short the line is.
        if (8 * Candidate + 1 <= Length) {
            N = Candidate;
            break;
        }
    }
    const int CX = (R.Left + R.Right) / 2, CY = (R.Top + R.Bottom) / 2;
    for (int I = -N; I <= N; ++I) {
        if (Orientation == 0)
            DrawGripDot(Canvas, CX + 4 * I, CY);
        else
            DrawGripDot(Canvas, CX, CY + 4 * I);
    }
}

void DrawCollapseBox(TCanvas* Canvas, const TRect& R, TColor LineColor, TColor FillColor, bool Plus)
{
    Canvas->Brush().SetColor(FillColor);
    Canvas->Brush().SetStyle(bsSolid);
    // The fill goes first so that the outline and the sign are drawn over it.
    Canvas->FillRect(R);
    Canvas->Pen().SetWidth(1);
    Canvas->Pen().SetColor(LineColor);
    Canvas->MoveTo(R.Left, R.Top);
    Canvas->LineTo(R.Right, R.Top);
    Canvas->LineTo(R.Right, R.Bottom);
    Canvas->LineTo(R.Left, R.Bottom);
    Canvas->LineTo(R.Left, R.Top);
    DrawStyleGlyph(Canvas, R, LineColor, Plus ? 8 : 9);
}

// Takes one keyword, not a list. Text that matches none, the empty string included, gives an empty
// set.
TFrameStyles StrToFrameStyles(std::string_view Text)
{
    // Bits has 8 bits, just enough for fsLowered at 1 << 7. A keyword for fsClear, the ninth
    // style, would need a wider type. "box" sets the two lowest bits and so has the value 3.
    static constexpr struct { const char* Keyword; std::uint8_t Bits; } Keywords[] = {
        {"flat", 1 << fsLower},     {"box", (1 << fsLower) | (1 << fsUpper)}, {"lower", 1 << fsLower},
        {"upper", 1 << fsUpper},    {"top", 1 << fsTop},       {"bottom", 1 << fsBottom},
        {"right", 1 << fsRight},    {"left", 1 << fsLeft},     {"raised", 1 << fsRaised},
        {"lowered", 1 << fsLowered}};
    for (const auto& K : Keywords)
        if (SameText(Text, K.Keyword))
            return TFrameStyles::FromInt(K.Bits);
    return {};
}

// An unknown keyword gives gsNone, so a caller cannot tell a mistyped word from no gradient. A
// glow keyword without a strength means the medium one.
TGradientStyle StrToGradientStyle(std::string_view Text)
{
    static constexpr struct { const char* Keyword; TGradientStyle Style; } Keywords[] = {
        {"verylight", gsVeryLight},        {"light", gsLight},
        {"medium", gsMedium},              {"hard", gsHard},
        {"glow", gsGlowTBMedium},          {"glowMedium", gsGlowTBMedium},
        {"glow-tb", gsGlowTBMedium},       {"glowVeryLight", gsGlowTBVeryLight},
        {"glowLight", gsGlowTBLight},      {"glowHard", gsGlowTBHard},
        {"glowInv", gsGlowBTMedium},       {"glowInvMedium", gsGlowBTMedium},
        {"glow-bt", gsGlowBTMedium},       {"glowInvVeryLight", gsGlowBTVeryLight},
        {"glowInvLight", gsGlowBTLight},   {"glowInvHard", gsGlowBTHard}};
    for (const auto& K : Keywords)
        if (SameText(Text, K.Keyword))
            return K.Style;
    return gsNone;
}
