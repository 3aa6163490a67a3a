#pragma once

// The drawing layer under the SVG renderer: colour, number, length and
// keyword texts; matrices and view transformations; pens and brushes with
// gradients; paths with arcs and text outlines; offscreen bitmaps with
// their renderer; and the filter framework with its primitives. It takes
// no locks and starts no threads; an object is used by one thread at a time.

#include "gdiplus.h"

#include "classes.h"
#include "graphics.h"
#include "methods.h"
#include "sets.h"
#include "types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TCanvas;
class TStrings;

// ---------------------------------------------------------------------------
// Colours

struct ThtmlColor
{
    const char* name;
    std::uint8_t a, r, g, b;
};

// Row 0 is "none" (opaque black); rows 1 to 147 are the SVG colour keywords
// in the standard's order.
constexpr int HtmlColorCount = 148;
const ThtmlColor& HtmlColor(int Index);

// The colour of last resort of the SVG layer; nothing here changes it.
extern ARGB DefaultCurrentColor;

// "#rgb", "#rrggbb", "#aarrggbb", "rgb(r, g, b)" with numbers or
// percentages, or a colour keyword in any letter case; anything else is
// black with the given alpha. Never raises.
ARGB ParseHtmlColor(std::string_view Text, std::uint8_t Alpha);
// "#RRGGBB" of a platform colour (0x00BBGGRR).
std::string ColorToHtml(TColor Color);
// "#AARRGGBB".
std::string ColorToHtml(TColor Color, std::uint8_t Alpha);
ARGB ColorWithAlpha(ARGB Color, std::uint8_t Alpha);

// ---------------------------------------------------------------------------
// Numbers and lengths in texts

enum TdrawLengthUnit { duUS, duMM, duCM, duIN, duPT, duPX, duPC, duPCT, duEM, duEX, duSEC, duMS };

// Positions are 0-based byte indexes; to advance is to move Pos. Numbers use
// "." whatever the locale; a sign or a second point ends a number ("10-5" and
// "1.5.5" are two numbers each); a number without a digit ("-", ".", "1e.5")
// fails to convert.
// Conversion failures raise EConvertError "'%s' is not a valid floating
// point value".
void SkipSeparators(std::size_t& Pos, std::string_view Text);
void ScanNumber(std::size_t Pos, std::string_view Text, std::size_t& First, std::size_t& Last);
double ReadNumber(std::size_t& Pos, std::string_view Text);
// Raises EConvertError "'%s' is not a valid integer value".
int ReadIntValue(std::size_t& Pos, std::string_view Text);
void SkipNumber(std::size_t& Pos, std::string_view Text);
TGPPointF ReadPoint(std::size_t& Pos, std::string_view Text);
double ReadLength(std::size_t& Pos, std::string_view Text, TdrawLengthUnit& Unit);
bool NextIsNumber(std::size_t Pos, std::string_view Text);
// The general format, up to 15 significant digits, with ".".
std::string DrawFloatToStr(double Value);
// Text to number with "." (the whole text must be the number).
double DrawStrToFloat(std::string_view Text);

std::string LengthUnitToStr(TdrawLengthUnit Unit);
TdrawLengthUnit StrToLengthUnit(std::string_view Text);
double StrToLength(std::string_view Text, TdrawLengthUnit& Unit);
// Percentages become fractions; other units are dropped.
double StrToLengthValue(std::string_view Text);

// Rounds half to even into an integer; EInvalidOp "Invalid floating point
// operation" beyond the 32-bit range, for a NaN or an infinity.
int RoundInt(double Value);
int TruncInt(double Value);
// RoundInt and TruncInt for numbers a document gives: kept within the
// 32-bit range instead of raising, a NaN giving 0.
int RoundIntClamped(double Value);
int TruncIntClamped(double Value);

// The metrics of an output device.
class TDeviceCaps : public TObject
{
public:
    // The screen.
    TDeviceCaps();
    // The canvas's device.
    explicit TDeviceCaps(const TCanvas& Canvas);
    explicit TDeviceCaps(const TDeviceMetrics& Metrics);

    double ViewPortHorzPixels() const { return fViewPortHorz; }
    void SetViewPortHorzPixels(double Value) { fViewPortHorz = Value; }
    double ViewPortVertPixels() const { return fViewPortVert; }
    void SetViewPortVertPixels(double Value) { fViewPortVert = Value; }

    // A device that reports no millimetre size converts through its logical
    // resolution (pixels per inch) instead.
    double ToHorzPixels(double Value, TdrawLengthUnit Unit) const;
    double ToVertPixels(double Value, TdrawLengthUnit Unit) const;

    double fViewPortHorz = 0;
    double fViewPortVert = 0;
    std::int32_t devHORZSIZE = 0;
    std::int32_t devHORZRES = 0;
    std::int32_t devVERTSIZE = 0;
    std::int32_t devVERTRES = 0;

private:
    void Read(const TDeviceMetrics& Metrics);
    int FLogPixelsX = DefaultPixelsPerInch;
    int FLogPixelsY = DefaultPixelsPerInch;
};

// ---------------------------------------------------------------------------
// Keywords

enum TdrawFontWeight { fwnormal, fwbold, fwbolder, fwlighter, fw100, fw200, fw300, fw400, fw500, fw600, fw700, fw800, fw900 };
enum TdrawFontStyle { fsnormal, fsitalic, fsoblique };
enum TdrawTextDecoration { tdnone, tdunderline, tdoverline, tdlinethrough, tdblink };
enum TdrawTextAnchor { tastart, tamiddle, taend };
enum TdrawTextBaselineShift { bsbaseline, bssub, bssuper, bsvaluePerCent, bsvalue };
enum TdrawFilterSource {
    fsSourceGraphic, fsSourceAlpha, fsBackgroundImage, fsBackgroundAlpha, fsFillPaint, fsStrokePaint, fsDefault, fsFilterId
};
enum TdrawFilterOpe { foOver, foIn, foOut, foAtop, foXor, foArithmetic };
enum TdrawfctFuncType { fctidentity, fcttable, fctdiscrete, fctlinear, fctgamma };
enum TdrawFilterBlendMode { fbnormal, fbmultiply, fbscreen, fbdarken, fblighten };
enum TdrawFilterColorType { fctmatrix, fctsaturate, fcthueRotate, fctluminanceToAlpha };
enum TdrawFilterConvolveEdgeMode { emduplicate, emwrap, emnone };

// Case-sensitive; unknown texts give the first value except where noted.
TdrawFontWeight StrToFontWeight(std::string_view Text);
TdrawFontStyle StrToFontStyle(std::string_view Text);
TdrawTextDecoration StrToTextDecoration(std::string_view Text);
TdrawTextAnchor StrToTextAnchor(std::string_view Text);
// Unknown: bsvalue; empty: bsvaluePerCent.
TdrawTextBaselineShift StrToBaselineShift(std::string_view Text);
// Unknown: fsFilterId; empty: fsDefault.
TdrawFilterSource StrToFilterSource(std::string_view Text);
// Unknown: foIn.
TdrawFilterOpe StrToFilterOpe(std::string_view Text);
TdrawfctFuncType StrToFuncType(std::string_view Text);
TdrawFilterBlendMode StrToBlendMode(std::string_view Text);
TdrawFilterColorType StrToColorType(std::string_view Text);
// Unknown: emnone.
TdrawFilterConvolveEdgeMode StrToEdgeMode(std::string_view Text);

// ---------------------------------------------------------------------------
// Rectangles and matrices

TGPPointF MakePointF(double X, double Y);
TGPRectF MakeRectF(double X, double Y, double Width, double Height);
TGPRectF RectFromTRect(const TRect& R);
// Edges inside.
bool PtInRectF(TGPPointF Pt, const TGPRectF& R);
TGPRectF UnionRectF(const TGPRectF& A, const TGPRectF& B);
// B with its origin raised to A's and its far edges cut to A's; no
// emptiness test.
TGPRectF ClipRectF(const TGPRectF& A, const TGPRectF& B);
// Rounded half to even, a negative origin moved to 0 keeping the size, the
// size cut to Width and Height.
TGPRect RectToPixels(const TGPRectF& R, int Width, int Height);

// Appends the pieces of Text between runs of Separators, each with the
// separator that ended it as its object (a small number; the last piece
// has none); returns the list's count.
int SplitText(std::string_view Text, std::string_view Separators, TStrings& List);
// The separators of number lists: backspace, tab, line feed, carriage
// return, space, "," and ";".
extern const std::string_view NumberSeparators;

using TMatrixArray = std::array<float, 6>;

// A platform matrix with its six elements cached after every change.
class TMatrix : public TGPMatrix
{
public:
    TMatrix();
    TMatrix(double M11, double M12, double M21, double M22, double DX, double DY);
    ~TMatrix() override;

    const TMatrixArray& Coefs() const { return fCoefs; }
    void SetCoefs(const TMatrixArray& Value);
    // "matrix(a b c d e f)" with two decimals.
    std::string AsText() const;
    // Multiplies in the transforms of an SVG transform list; raises
    // Exception on a malformed one, the earlier ones staying multiplied in.
    void SetAsText(std::string_view Value);

    virtual void Assign(const TMatrix& Matrix);
    // A singular matrix stays as it was.
    void Invert();
    // Prepend: points are mapped by Matrix first.
    void Multiply(const TGPMatrix& Matrix);
    void ToIdentity();
    void ClearTranslate();
    void ToRects(const TGPRectF& Dest, const TGPRectF& Source);
    void ToPoint(double X, double Y);
    void ToPoint(TGPPointF Pt) { ToPoint(Pt.X, Pt.Y); }

    TGPRectF Apply(const TGPRectF& R) const;
    TGPPointF Apply(TGPPointF Pt) const;
    // Maps (D, D), translation included, and answers sqrt((x² + y²) / 2).
    double Apply(double D) const;
    TGPRectF ApplyInvert(const TGPRectF& R);
    TGPPointF ApplyInvert(TGPPointF Pt);
    double ApplyInvert(double D);

protected:
    void Refresh();

    TMatrixArray fCoefs{};
};

// The smallest rectangle holding R's four corners mapped by M (under a
// rotation or a flip the two mapped corners of TMatrix::Apply do not bound
// it).
TGPRectF MappedBounds(const TMatrix& M, const TGPRectF& R);

// Fits a view box into a view rectangle, each axis on its own.
class TDrawTransformation : public TMatrix
{
public:
    TDrawTransformation();
    ~TDrawTransformation() override;

    const TGPRectF& ViewRect() const { return fViewRect; }
    void setViewRect(const TGPRectF& R);
    const TGPRectF& ViewBox() const { return fViewBox; }
    void setViewBox(const TGPRectF& R);
    void UpdateMetrics();
    // Copies view rectangle and view box too, without refitting.
    void Assign(const TMatrix& Matrix) override;

private:
    TGPRectF fViewRect;
    TGPRectF fViewBox;
};

// ---------------------------------------------------------------------------
// Pens and brushes

enum TdrawLinearLimitUnit { objectBoundingBox, userSpaceOnUse, userSpace };
enum TdrawLinearWrapMode { wmpad, wmrepeat, wmreflect };
enum TPenLineCap { pcButt, pcRound, pcSquare };
enum TPenLineJoin { ljMiter, ljRound, ljBevel };

class TdrawBrush;

class TdrawPen : public TObject
{
public:
    ~TdrawPen() override;
    TdrawPen(const TdrawPen&) = delete;
    TdrawPen& operator=(const TdrawPen&) = delete;

    // Multiplies the stored colours' alpha for good.
    virtual void SetGroupOpacity(double Value);
    virtual void Initialize();
    // Bounds: the path's bounds before Matrix mapped it; Matrix: the mapping
    // already applied to the path, or null.
    virtual void DrawPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                          const TMatrix* Matrix) = 0;

protected:
    TdrawPen() = default;
};

class TdrawSolidPen : public TdrawPen
{
public:
    TdrawSolidPen();
    ~TdrawSolidPen() override;

    void SetGroupOpacity(double Value) override;
    // The pen's opacity (its colour's alpha) applies to the brush it strokes
    // with as well, for that stroke only.
    void DrawPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                  const TMatrix* Matrix) override;
    // With a memo of the outline last stroked (solid colour only).
    void DrawPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                  const TMatrix* Matrix, TGPStrokeMemo* Memo);
    // The platform pen that DrawPath strokes with.
    std::unique_ptr<TGPPen> GPPen(const TMatrix* Matrix) const;

    double dashOffset() const { return fDashOffset; }
    void SetdashOffset(double Value) { fDashOffset = Value; }
    int dashArrayCount() const { return static_cast<int>(fdashArray.size()); }
    void SetdashArrayCount(int Value);
    double getdashArray(int Index) const;
    void setdashArray(int Index, double Value);
    TdrawBrush* brush() const { return fbrush.get(); }
    void Setbrush(std::unique_ptr<TdrawBrush> Value);
    ARGB Color() const { return fColor; }
    void SetColor(ARGB Value) { fColor = Value; }
    double Opacity() const;
    void SetOpacity(double Value);
    double Width() const { return fWidth; }
    void SetWidth(double Value) { fWidth = Value; }
    std::string sLineCap() const;
    void SetsLineCap(std::string_view Value);
    std::string sLineJoin() const;
    void SetsLineJoin(std::string_view Value);
    int StartCap() const { return fStartCap; }
    int EndCap() const { return fEndCap; }
    int LineJoin() const { return fLineJoin; }

    // Caps, join, miter limit 4 and dashes back to their defaults; colour,
    // width, caps in effect and brush stay.
    void Reset();

    TPenLineCap lineCap = pcButt;
    TPenLineJoin lineJoin = ljMiter;
    double miterLimit = 0;

private:
    double fDashOffset = 0;
    std::vector<double> fdashArray;
    std::unique_ptr<TdrawBrush> fbrush;
    ARGB fColor = 0;
    double fWidth = 0;
    std::int32_t fStartCap = 0;
    std::int32_t fEndCap = 0;
    std::int32_t fLineJoin = 0;
};

class TdrawBrush : public TObject
{
public:
    ~TdrawBrush() override;
    TdrawBrush(const TdrawBrush&) = delete;
    TdrawBrush& operator=(const TdrawBrush&) = delete;

    virtual void SetGroupOpacity(double Value);
    virtual void Initialize();
    // The platform brush for a path of Bounds mapped by Matrix; null paints
    // nothing.
    virtual std::unique_ptr<TGPBrush> GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix) = 0;
    virtual void FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                          const TMatrix* Matrix);
    // The colours SetGroupOpacity scales (none here), so that a pen can fade
    // them for one stroke and put them back.
    virtual std::span<ARGB> PaintColors();

protected:
    TdrawBrush() = default;
};

class TdrawSolidBrush : public TdrawBrush
{
public:
    TdrawSolidBrush();
    explicit TdrawSolidBrush(ARGB iColor);
    ~TdrawSolidBrush() override;

    void SetGroupOpacity(double Value) override;
    std::unique_ptr<TGPBrush> GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix) override;
    std::span<ARGB> PaintColors() override;

    ARGB Color() const { return fColor; }
    void SetColor(ARGB Value) { fColor = Value; }
    double Opacity() const;
    void SetOpacity(double Value);

private:
    ARGB fColor = 0;
};

constexpr int MaxGradientStops = 257;

class TdrawGradientBrush : public TdrawBrush
{
public:
    ~TdrawGradientBrush() override;

    void SetGroupOpacity(double Value) override;
    std::span<ARGB> PaintColors() override;

    TdrawLinearLimitUnit LimitsMode() const { return fLimitsMode; }
    void SetLimitsMode(TdrawLinearLimitUnit Value) { fLimitsMode = Value; }
    TdrawLinearWrapMode WrapMode() const { return fwrapMode; }
    void SetWrapMode(TdrawLinearWrapMode Value) { fwrapMode = Value; }
    // The gradient's own transform, the identity when first read.
    TMatrix& Matrix();
    int StopCount() const { return fStopCount; }
    ARGB StopColor(int Index) const { return fColors[static_cast<std::size_t>(Index)]; }
    float StopOffset(int Index) const { return fOffsets[static_cast<std::size_t>(Index)]; }
    // Raises Exception "Too much stop points" beyond 257 stops.
    void AddStop(ARGB iColor, double iOffset);
    // The gradient-to-device matrix of the last draw.
    const TMatrix& BrushMatrix() const { return *fBMatrix; }

protected:
    TdrawGradientBrush();
    void AddStops(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets, std::string_view aMatrix);
    void UpdateBrushMatrix(const TGPRectF& Bounds, const TMatrix* aMatrix);

    std::unique_ptr<TMatrix> fBMatrix;
    TdrawLinearLimitUnit fLimitsMode = objectBoundingBox;
    TdrawLinearWrapMode fwrapMode = wmpad;
    std::unique_ptr<TMatrix> fMatrix;
    int fStopCount = 0;
    std::array<ARGB, MaxGradientStops> fColors{};
    std::array<float, MaxGradientStops> fOffsets{};
};

class TdrawlinearGradientBrush : public TdrawGradientBrush
{
public:
    TdrawlinearGradientBrush();
    TdrawlinearGradientBrush(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets,
                             std::string_view aMatrix);
    ~TdrawlinearGradientBrush() override;

    void Initialize() override;
    std::unique_ptr<TGPBrush> GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix) override;
    void FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                  const TMatrix* Matrix) override;

    void setLinearLimits(TGPPointF pt1, TGPPointF pt2);
    TGPPointF Point1() const { return fPoint1; }
    TGPPointF Point2() const { return fPoint2; }

protected:
    TGPPointF fPoint1;
    TGPPointF fPoint2;
};

class TdrawRadialGradientBrush : public TdrawlinearGradientBrush
{
public:
    TdrawRadialGradientBrush();
    TdrawRadialGradientBrush(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets,
                             std::string_view aMatrix);
    ~TdrawRadialGradientBrush() override;

    void Initialize() override;
    std::unique_ptr<TGPBrush> GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix) override;
    void FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                  const TMatrix* Matrix) override;

    void setRadialLimits(TGPPointF Center, double Rayon, TGPPointF Foyer);
    double Rayon() const { return fRayon; }
    // The interpolation the platform brush got at the last GPBrush: colours
    // and positions from the boundary (0) to the centre (1).
    const std::vector<ARGB>& PlatformColors() const { return FPlatformColors; }
    const std::vector<float>& PlatformPositions() const { return FPlatformPositions; }

private:
    std::unique_ptr<TGPGraphicsPath> fCircle;
    double fRayon = 0;
    std::vector<ARGB> FPlatformColors;
    std::vector<float> FPlatformPositions;
};

// ---------------------------------------------------------------------------
// Paths

// Font style flags of a text outline, from the text settings.
int DrawFontStyleFlags(TdrawFontWeight Weight, TdrawFontStyle Style, TdrawTextDecoration Decoration);

// A platform path with a pen position, for replaying path data segment by
// segment. MoveTo starts no figure: callers start one (BeginPathFigure)
// before the first point of a new subpath.
class TdrawPath : public TGPGraphicsPath
{
public:
    explicit TdrawPath(TGPFillMode FillMode = FillModeAlternate);
    ~TdrawPath() override;

    void BeginPathFigure();
    void ClosePathFigure();
    void MoveTo(TGPPointF Pt);
    void LineTo(TGPPointF Pt);
    void Rectangle(TGPPointF P1, TGPPointF P2, TGPPointF P3, TGPPointF P4);
    void RoundRect(const TGPRectF& Rect, double rx, double ry);
    void Ellipse(const TGPRectF& Rect);
    void Arc(TGPPointF lt, TGPPointF rb, float StartAngle, float SweepAngle);
    void PolyBezierTo(TGPPointF c1, TGPPointF c2, TGPPointF Pt);
    // The SVG elliptical arc from the pen position; where the arithmetic
    // overflows, the straight line to PointTo.
    void ArcTo(TGPPointF PointTo, double rx, double ry, double Angle, bool LargeArcFlag, bool SweepFlag);

    void AddText(std::string_view Text);
    void AddTextRect(const TGPRectF& Rect, std::string_view aText, TdrawTextAnchor iAnchor);
    void AdjustTextPos();

    TGPPointF penPos() const { return fPenPos; }
    void SetpenPos(TGPPointF Value) { fPenPos = Value; }
    TGPPointF TextPos() const { return fTextPos; }
    void SetTextPos(TGPPointF Value) { fTextPos = Value; }
    double fontSize() const { return fFontSize; }
    void SetfontSize(double Value) { fFontSize = Value; }
    const std::string& fontFamily() const { return fFontFamily; }
    void SetfontFamily(std::string_view Value) { fFontFamily = Value; }
    TdrawFontWeight fontWeight() const { return fFontWeight; }
    void SetfontWeight(TdrawFontWeight Value) { fFontWeight = Value; }
    TdrawFontStyle fontStyle() const { return fFontStyle; }
    void SetfontStyle(TdrawFontStyle Value) { fFontStyle = Value; }
    TdrawTextDecoration TextDecoration() const { return fTextDecoration; }
    void SetTextDecoration(TdrawTextDecoration Value) { fTextDecoration = Value; }
    TdrawTextAnchor TextAnchor() const { return fTextAnchor; }
    void SetTextAnchor(TdrawTextAnchor Value) { fTextAnchor = Value; }
    TdrawTextBaselineShift TextBaselineShift() const { return fTextBaselineShift; }
    void SetTextBaselineShift(TdrawTextBaselineShift Value) { fTextBaselineShift = Value; }
    double TextBaselineShiftValue() const { return fTextBaselineShiftValue; }
    void SetTextBaselineShiftValue(double Value) { fTextBaselineShiftValue = Value; }

private:
    TGPPointF fPenPos;
    TGPPointF fTextPos;
    double fFontSize = 0;
    std::string fFontFamily;
    TdrawFontWeight fFontWeight = fwnormal;
    TdrawFontStyle fFontStyle = fsnormal;
    TdrawTextDecoration fTextDecoration = tdnone;
    TdrawTextAnchor fTextAnchor = tastart;
    TdrawTextBaselineShift fTextBaselineShift = bsbaseline;
    double fTextBaselineShiftValue = 0;
};

class TdrawRegion : public TGPRegion
{
public:
    TdrawRegion() = default;
    explicit TdrawRegion(const TGPGraphicsPath& Path) : TGPRegion(Path) {}
    ~TdrawRegion() override;
};

// ---------------------------------------------------------------------------
// Offscreen bitmaps and the renderer

enum TPathMode { epmCloseFigure, epmStroke, epmFill, epmFillEvenOdd, empUnVisibled };
using TPathModes = TSet<TPathMode, 5>;

enum TdrawQuality { drawQualityLow, drawQualityHigh, drawQualityVeryHigh };

class TdrawBitmap;
class TdrawFilter;
class TdrawFilterList;

// Owns its bitmaps; Pop hands the last one to the caller.
class TdrawBitmapList
{
public:
    TdrawBitmapList();
    ~TdrawBitmapList();
    TdrawBitmapList(const TdrawBitmapList&) = delete;
    TdrawBitmapList& operator=(const TdrawBitmapList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TdrawBitmap* getItem(int Index) const;
    void Clear();
    void Push(std::unique_ptr<TdrawBitmap> Bmp);
    std::unique_ptr<TdrawBitmap> Pop();
    TdrawBitmap* Top() const;

private:
    std::vector<std::unique_ptr<TdrawBitmap>> FItems;
};

// An offscreen 32-bit ARGB bitmap that holds the current path, pen, brush,
// clip, opacities, pending filters and a stack of background copies. A new
// bitmap has group opacity 0: BeginDraw must run before a path is finished.
class TdrawBitmap : public TGPBitmap
{
public:
    // Transparent black.
    TdrawBitmap(int iWidth, int iHeight);
    // The image file, its colour profile applied; invalid (size 0) when it
    // cannot be decoded.
    explicit TdrawBitmap(std::string_view iFileName);
    // The image at the stream's position, without colour management.
    explicit TdrawBitmap(TStream& aStream);
    ~TdrawBitmap() override;

    // A blank bitmap of Bmp's size with Bmp's current transform.
    static std::unique_ptr<TdrawBitmap> CreateLike(const TdrawBitmap& Bmp);

    virtual void Initialize();

    TGPGraphics& Graphics() { return *fGraphics; }
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }

    TdrawBrush* brush() const { return fBrush.get(); }
    void Setbrush(std::unique_ptr<TdrawBrush> Value);
    // Made on first read.
    TdrawSolidPen& pen();
    void Setpen(std::unique_ptr<TdrawSolidPen> Value);
    bool HasPen() const { return fPen != nullptr; }
    // Where the pen finds and keeps the outline it strokes; not owned, none
    // by default.
    void SetStrokeMemo(TGPStrokeMemo* Value) { fStrokeMemo = Value; }
    // A clip path in the units of the paths, which EndPath's matrix maps
    // with them; made empty on first read.
    TdrawPath& clip();
    void Setclip(std::unique_ptr<TdrawPath> Value);
    bool HasClip() const { return fClip != nullptr; }
    // The current path, begun with no modes when there is none.
    TdrawPath& Path();
    bool HasPath() const { return fPath != nullptr; }

    double globalOpacity() const { return fGlobalOpacity; }
    // Limited to 0..1.
    void SetglobalOpacity(double Value);
    double groupOpacity() const { return fGroupOpacity; }
    // Multiplies the stored value by Value limited to 0..1.
    void SetgroupOpacity(double Value);
    const TGPRectF& clipRect() const { return fClipRect; }
    void SetclipRect(const TGPRectF& Value) { fClipRect = Value; }
    TGPPointF TextPos() const { return fTextPos; }

    ARGB getAPixel(int X, int Y) const;
    void setAPixel(int X, int Y, ARGB Color);
    void setTransform(const TMatrix& M);
    // Fills M (and its cached elements).
    void getTransform(TMatrix& M) const;
    void ResetTransform();
    TCanvas* getHDC();
    void ReleaseHDC();
    bool SaveToPng(std::string_view iFileName);
    // The whole of Bmp into clipRect when it has a size, else onto the whole
    // bitmap, with the current transform, cut by the device clip only.
    void drawBitmap(const TdrawBitmap& Bmp);
    // The area, in the bitmap's pixels, that the viewports and clip paths
    // around what is drawn leave: paths and images are cut by it, whatever
    // transform they are drawn with (a turned viewport leaves a turned
    // area). Null for none.
    const TGPRegion* DeviceClip() const { return fDeviceClips.empty() ? nullptr : fDeviceClips.back().get(); }
    // The device clip cut by Area (in pixels) until the matching pop.
    void PushDeviceClip(const TGPGraphicsPath& Area);
    // Ends the innermost cut and hands its clip over, for PutDeviceClip to
    // put back as it was.
    std::unique_ptr<TGPRegion> PopDeviceClip();
    void PutDeviceClip(std::unique_ptr<TGPRegion> Clip);

    void BeginDraw();
    virtual void BeginPath(TPathModes iMode);
    virtual void EndPath(TPathModes iMode, const TMatrix* Matrix, TGPRectF& Bounds);
    void EndPath(TPathModes iMode, const TMatrix* Matrix = nullptr);
    void ClearPath();
    void RenderPath(TPathModes iMode);
    void RenderPathTo(TGPGraphics& aGraphics, TPathModes Mode);

    void EnableBackground();
    void DisableBackground();
    TdrawBitmap* BackGround() const;
    TdrawBitmap* Source();
    TdrawBitmap* SourceFill();
    TdrawBitmap* SourceStroke();
    // The filter serves the next EndPath only (the bitmap owns it).
    void AddFilter(std::unique_ptr<TdrawFilter> F);
    // Applies F at once over Bounds, replacing the pixels; F stays the caller's.
    // Bounds are in the user units that Matrix (none: the identity) maps
    // into the bitmap's current transform.
    void ApplyFilter(TdrawFilter& F, const TGPRectF& Bounds, const TMatrix* Matrix = nullptr);
    // Puts back Former's pixels (a bitmap of this size) outside the device
    // clip, and mixes them in by its coverage at its edges: for what is
    // written straight into the pixels.
    void KeepOutsideDeviceClip(TdrawBitmap& Former);
    // The painting of one element (a group, an image) apart from what lies
    // under it, for its filter: PushFilterLayer sets the pixels drawn so far
    // aside and clears the bitmap; PopFilterLayer runs F (when given) on
    // what was painted since, as ApplyFilter does, and lays the result over
    // the pixels set aside: the painting itself when F gives none. The
    // device clips are set aside with the pixels, so that the filter sees
    // the element whole: they cut what the filter makes, as the pop puts
    // them back. Owner pairs the two calls; a pop without its push applies
    // F in place.
    void PushFilterLayer(const void* Owner);
    void PopFilterLayer(const void* Owner, TdrawFilter* F, const TGPRectF& Bounds, const TMatrix* Matrix = nullptr);

    TPathModes PathMode() const { return fPathMode; }
    const TGPRectF& PathBounds() const { return fPathbounds; }

protected:
    TdrawBitmap* SourceCopy(std::unique_ptr<TdrawBitmap>& Copy, TPathModes Mode);
    void FinishPath(TGPRectF& Bounds);

    std::unique_ptr<TGPGraphics> fGraphics;
    std::unique_ptr<TdrawBrush> fBrush;
    std::unique_ptr<TdrawSolidPen> fPen;
    TGPStrokeMemo* fStrokeMemo = nullptr;
    std::unique_ptr<TdrawPath> fClip;
    std::unique_ptr<TdrawPath> fPath;
    int fWidth = 0;
    int fHeight = 0;
    double fGlobalOpacity = 1;
    double fGroupOpacity = 0;
    TGPRectF fClipRect;
    std::vector<std::unique_ptr<TGPRegion>> fDeviceClips;
    TGPPointF fTextPos;
    TCanvas* fdc = nullptr;
    std::unique_ptr<TdrawFilterList> fFilters;
    bool fFilterOnPath = false;
    std::unique_ptr<TdrawBitmapList> fBackGrounds;
    std::unique_ptr<TdrawBitmap> fSource;
    std::unique_ptr<TdrawBitmap> fSourceFill;
    std::unique_ptr<TdrawBitmap> fSourceStroke;
    TPathModes fPathMode;
    const TMatrix* fPathMatrix = nullptr;
    TGPRectF fPathbounds;
    // The pixels set aside by PushFilterLayer, innermost last.
    struct TFilterLayer
    {
        const void* Owner;
        std::unique_ptr<TdrawBitmap> Under;
        std::vector<std::unique_ptr<TGPRegion>> Clips;
    };
    std::vector<TFilterLayer> fFilterLayers;
};

// Paints nothing: collects the regions of its paths.
class TRegionBitmap : public TdrawBitmap
{
public:
    TRegionBitmap(int iWidth, int iHeight);
    ~TRegionBitmap() override;

    void Initialize() override;
    using TdrawBitmap::EndPath;
    void EndPath(TPathModes iMode, const TMatrix* Matrix, TGPRectF& Bounds) override;
    TGPRegion& Region() { return *fRegion; }

private:
    std::unique_ptr<TGPRegion> fRegion;
};

// Puts bitmaps on a canvas or another bitmap with a quality and opacity.
class TdrawRender : public TGPGraphics
{
public:
    explicit TdrawRender(TCanvas& aCanvas);
    explicit TdrawRender(TGPBitmap& Image);
    ~TdrawRender() override;

    TdrawQuality Quality() const { return fQuality; }
    void SetQuality(TdrawQuality Value);
    void drawBitmap(const TdrawBitmap& ABitmap, double X, double Y, double iOpacity);

private:
    TdrawQuality fQuality = drawQualityLow;
};

// ---------------------------------------------------------------------------
// Filters

enum TdrawFilterMode { fmNone, fmReplace, fmMerge };

class TdrawFilterCmd;
using TdrawFilterCmdClass = TdrawFilterCmd* (*)(TdrawFilter* aFilter);

template <class T>
TdrawFilterCmd* NewFilterCmd(TdrawFilter* aFilter)
{
    return new T(aFilter);
}

// One filter: its region and units and its primitives, applied in order.
class TdrawFilter : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TdrawFilter();
    ~TdrawFilter() override;
    TdrawFilter(const TdrawFilter&) = delete;
    TdrawFilter& operator=(const TdrawFilter&) = delete;

    TdrawFilterCmd* Add(TdrawFilterCmdClass iClass);
    template <class T>
    T& Add()
    {
        return *static_cast<T*>(Add(&NewFilterCmd<T>));
    }
    int Count() const { return static_cast<int>(FItems.size()); }
    TdrawFilterCmd* getItem(int Index) const;
    void Clear();

    // Runs the primitives over Bounds (user units) of Source; a primitive
    // that raises ends the run without a result. A region covering no pixel
    // of the bitmap produces nothing. The primitives work on premultiplied
    // colour, each in its own colour space; the result is premultiplied
    // sRGB. True when there is a result.
    bool Apply(TdrawBitmap& Source, const TGPRectF& Bounds, const TMatrix* aMatrix, TdrawFilterMode iMode);
    void Merge(TdrawBitmap& Source);
    // Raises Exception "Filter %s lock source failed (%s)" or "Filter %s
    // lock result failed (%s)".
    void Replace(TdrawBitmap& Source);
    TdrawFilterCmd* FindResult(std::string_view Name) const;
    TdrawFilterCmd* PreviousCommand(const TdrawFilterCmd* Cmd) const;
    int PixelDistanceX(double D) const;
    int PixelDistanceY(double D) const;
    // The user vector (DX, DY) in whole pixels, turned and scaled as the
    // element is; kept within +-2^30.
    void PixelVector(double DX, double DY, int& NX, int& NY) const;
    // The pixel deviations along the bitmap's axes of a blur of deviations
    // SX, SY along the element's axes; kept within 0..2^30.
    void PixelDeviations(double SX, double SY, int& PX, int& PY) const;
    TGPRect SubregionToPixels(const TGPRectF& R) const;
    // A rectangle of user units in target pixels.
    TGPRect UserRectToPixels(const TGPRectF& R) const;
    // The input bitmap of a primitive with its rectangle and the margins of
    // the filter region around it; null when there is none. Producer, when
    // given, receives the primitive whose result it is (null for the
    // source, the background and the paints).
    TdrawBitmap* GetInput(const TdrawFilterCmd* Cmd, TdrawFilterSource Kind, std::string_view Id, TGPRect& Rect,
                          int& Left, int& Right, int& Top, int& Bottom,
                          const TdrawFilterCmd** Producer = nullptr) const;
    // The primitive before Cmd whose result Kind and Id name (the nearest
    // one of that name), null for the other inputs.
    TdrawFilterCmd* ProducerOf(const TdrawFilterCmd* Cmd, TdrawFilterSource Kind, std::string_view Id) const;

    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
    TdrawLinearLimitUnit primitiveUnits = userSpaceOnUse;
    TdrawLinearLimitUnit filterUnits = objectBoundingBox;
    double filterRes = 0;

    const TGPRectF& RectUS() const { return fRectUS; }
    const TGPRectF& RectUT() const { return fRectUT; }
    const TGPRect& RectSS() const { return fRectSS; }
    const TGPRect& RectST() const { return fRectST; }
    const TGPRect& RectT() const { return fRectT; }
    const TMatrix* MatrixU() const { return fMatrixU; }
    TdrawBitmap* SourceBitmap() const { return fSource; }

    // R in user units: taken relative to the element's bounds in
    // objectBoundingBox primitive units, else as it is.
    TGPRectF RelativeToElement(const TGPRectF& R) const;

private:
    std::vector<std::unique_ptr<TdrawFilterCmd>> FItems;
    TdrawBitmap* fSource = nullptr;
    std::unique_ptr<TMatrix> fMatrix;
    const TMatrix* fMatrixU = nullptr;
    TGPRectF fRectUS;
    TGPRect fRectSS;
    TGPRectF fRectUT;
    TGPRect fRectST;
    TGPRect fRectT;
};

// Owns its filters; applies them from the last added to the first.
class TdrawFilterList
{
public:
    TdrawFilterList();
    ~TdrawFilterList();
    TdrawFilterList(const TdrawFilterList&) = delete;
    TdrawFilterList& operator=(const TdrawFilterList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TdrawFilter* getItem(int Index) const;
    void Add(std::unique_ptr<TdrawFilter> F);
    void Clear();
    void Apply(TdrawBitmap& Source, const TGPRectF& Bounds, const TMatrix* aMatrix, TdrawFilterMode iMode);

private:
    std::vector<std::unique_ptr<TdrawFilter>> FItems;
};

// The rectangle a primitive covers when its subregion is not given, or
// the part not given of it: the union of its inputs' subregions, or the
// filter region as soon as one input is the source, the background, a
// paint, or none.
struct TdrawSubregionUnion
{
    bool Region = false;
    bool Any = false;
    TGPRectF User{};
    TGPRect Pixels{};
};

// The base of the primitives: finds the input, cuts out the subregion,
// copies the input (in the primitive's colour space) into the target, lets
// the primitive work on it, and leaves the result transparent outside the
// subregion. Targets hold premultiplied colour.
class TdrawFilterCmd : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TdrawFilterCmd(TdrawFilter* aFilter);
    ~TdrawFilterCmd() override;
    TdrawFilterCmd(const TdrawFilterCmd&) = delete;
    TdrawFilterCmd& operator=(const TdrawFilterCmd&) = delete;

    virtual void Initialize();
    virtual void ClearTarget(TGPBitmapData& Data);
    virtual void Process(TGPBitmapData& Data);
    virtual void Apply();

    // The subregion; -1 is a member not given.
    double x() const { return fFilterRect.X; }
    void Setx(double Value) { fFilterRect.X = static_cast<float>(Value); }
    double y() const { return fFilterRect.Y; }
    void Sety(double Value) { fFilterRect.Y = static_cast<float>(Value); }
    double width() const { return fFilterRect.Width; }
    void Setwidth(double Value) { fFilterRect.Width = static_cast<float>(Value); }
    double height() const { return fFilterRect.Height; }
    void Setheight(double Value) { fFilterRect.Height = static_cast<float>(Value); }
    TdrawFilterSource aIn() const { return fIn; }
    void SetaIn(TdrawFilterSource Value) { fIn = Value; }
    const std::string& aInId() const { return fInId; }
    void SetaInId(std::string_view Value) { fInId = Value; }
    const std::string& aResult() const { return fResult; }
    void SetaResult(std::string_view Value) { fResult = Value; }

    // Whether the primitive works in linear RGB rather than sRGB.
    bool LinearRGB() const { return fLinearRGB; }
    void SetLinearRGB(bool Value) { fLinearRGB = Value; }

    TdrawFilter* Filter() const { return fFilter; }
    TdrawBitmap* Target() const { return fTarget.get(); }
    const TGPRect& RectT() const { return fRectT; }
    const TGPRect& RectSR() const { return fRectSR; }
    const TRect& RectTR() const { return fRectTR; }
    // The subregion in user units.
    const TGPRectF& RectUR() const { return fRectUR; }
    // Whether the target holds linear RGB; TargetToSrgb puts it in sRGB, as
    // drawing takes it.
    bool TargetLinear() const { return fTargetLinear; }
    void TargetToSrgb();

    bool PrepareTarget();
    // Adds the subregions of the inputs to U (the first input here).
    virtual void InputSubregions(TdrawSubregionUnion& U) const;
    static void FillMargins(TGPBitmapData& Data, int Left, int Right, int Top, int Bottom, ARGB Color);
    static void CopyPixels(TGPBitmapData& Target, const TGPBitmapData& Input, int X, int Y);
    static void CopyAlpha(TGPBitmapData& Target, const TGPBitmapData& Input, int X, int Y);

protected:
    void AddInputSubregion(TdrawSubregionUnion& U, TdrawFilterSource Kind, std::string_view Id) const;
    // Clears the target outside the subregion.
    void ClearOutside(TGPBitmapData& Data) const;

    TdrawFilter* fFilter;
    TGPRectF fFilterRect{-1, -1, -1, -1};
    TdrawFilterSource fIn = fsDefault;
    std::string fInId;
    std::string fResult;
    TGPRect fRectT;
    TGPRect fRectSR;
    TRect fRectTR;
    TGPRectF fRectUR{};
    bool fLinearRGB = false;
    bool fTargetLinear = false;
    std::unique_ptr<TdrawBitmap> fTarget;
};

// Pixel helpers of the primitives (rounding half to even).
void PremultiplyAlpha(TGPBitmapData& Data);
void UnpremultiplyAlpha(TGPBitmapData& Data);
std::uint8_t ClampByte(double V);
std::uint8_t UnitToByte(double V);
double AlphaFraction(ARGB Color);

class TdrawFilterCmdFlood : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void ClearTarget(TGPBitmapData& Data) override;
    void Process(TGPBitmapData& Data) override;
    void InputSubregions(TdrawSubregionUnion& U) const override;

    ARGB floodColor = 0;
    double floodOpacity = 0;
};

class TdrawFilterCmdColor : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;

    TdrawFilterColorType aType = fctmatrix;
    int ValuesCount() const { return static_cast<int>(fValues.size()); }
    void SetValuesCount(int Value);
    double getValues(int Index) const;
    void setValues(int Index, double Value);

private:
    std::vector<double> fValues;
};

class TdrawFilterCmdImage;
using TdrawFilterCmdImageRenderEvent = TMethod<void(TdrawFilterCmdImage* Sender, TdrawBitmap* bmp, const TMatrix* m)>;

class TdrawFilterCmdImage : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Apply() override;
    void InputSubregions(TdrawSubregionUnion& U) const override;

    TdrawFilterCmdImageRenderEvent OnRender;
};

class TdrawFilterCmdMerge : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void ClearTarget(TGPBitmapData& Data) override;
    void Process(TGPBitmapData& Data) override;
    void InputSubregions(TdrawSubregionUnion& U) const override;
    void CopyInput(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id);
    void MergeOver(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id);

    // Input names separated by ",".
    std::string aInS;

private:
    template <class F>
    void EachInputPixel(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id, F&& Put);
};

// The pattern holds at most MaxPatternPixels values; a size beyond it or
// below 1 leaves it empty, and an empty pattern fails.
constexpr std::int64_t MaxPatternPixels = 4 * 1024 * 1024;

class TdrawFilterCmdTestPattern : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void ClearTarget(TGPBitmapData& Data) override;
    void Process(TGPBitmapData& Data) override;
    void InputSubregions(TdrawSubregionUnion& U) const override;

    int PatternWidth() const { return fPatternWidth; }
    void SetPatternWidth(int Value);
    int PatternHeight() const { return fPatternHeight; }
    void SetPatternHeight(int Value);
    std::uint8_t getPixels(int X, int Y) const;
    void setPixels(int X, int Y, std::uint8_t V);

private:
    void Resize();
    int fPatternWidth = 0;
    int fPatternHeight = 0;
    std::vector<std::uint8_t> fPixels;
};

// The kernel holds at most MaxKernelValues values; orders below 1 or beyond
// it leave it empty, and an empty kernel does nothing.
constexpr std::int64_t MaxKernelValues = 4096;

class TdrawFilterCmdConvolveMatrix : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;

    int OrderX() const { return fOrderX; }
    void SetOrderX(int Value);
    int OrderY() const { return fOrderY; }
    void SetOrderY(int Value);
    double Divisor() const { return fDivisor; }
    void SetDivisor(double Value);
    bool HasDivisor() const { return fHasDivisor; }
    double getKernel(int X, int Y) const;
    void setKernel(int X, int Y, double V);
    std::size_t KernelSize() const { return fKernels.size(); }

    double Bias = 0;
    int TargetX = 0;
    int TargetY = 0;
    TdrawFilterConvolveEdgeMode edgeMode = emduplicate;
    bool preserveAlpha = false;

private:
    void Resize();
    int fOrderX = 0;
    int fOrderY = 0;
    bool fHasDivisor = false;
    double fDivisor = 0;
    std::vector<double> fKernels;
};

class TdrawFilterCmdGaussianBlur : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;

    // The box size for a deviation of Pixels: floor(Pixels x 3 x sqrt(2 pi) / 4 + 0.5).
    static std::int64_t BoxSize(std::int64_t Pixels);

    std::int32_t stdDeviationX = 0;
    std::int32_t stdDeviationY = 0;
};

class TdrawFilterCmdBlend : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;
    void InputSubregions(TdrawSubregionUnion& U) const override;

    TdrawFilterSource aIn2 = fsDefault;
    std::string aIn2Id;
    TdrawFilterBlendMode aMode = fbnormal;
};

class TdrawFilterCmdOffset : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;

    double dx = 0;
    double dy = 0;
};

class TdrawFilterCmdComposite : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TdrawFilterCmd::TdrawFilterCmd;
    void Process(TGPBitmapData& Data) override;
    void InputSubregions(TdrawSubregionUnion& U) const override;

    TdrawFilterSource aIn2 = fsDefault;
    std::string aIn2Id;
    TdrawFilterOpe aOperator = foOver;
    double k1 = 0, k2 = 0, k3 = 0, k4 = 0;
};

class TdrawFilterComponentTransferFunc : public TObject
{
public:
    std::uint8_t Apply(std::uint8_t Channel) const;

    TdrawfctFuncType aType = fctidentity;
    double slope = 0, intercept = 0, amplitude = 0, exponent = 0, offset = 0;
    int TableValuesArrayCount() const { return static_cast<int>(fTableValuesArray.size()); }
    void SetTableValuesArrayCount(int Value);
    double getTableValuesArray(int Index) const;
    void setTableValuesArray(int Index, double Value);

private:
    std::vector<double> fTableValuesArray;
};

class TdrawFilterCmdComponentTransfer : public TdrawFilterCmd
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TdrawFilterCmdComponentTransfer(TdrawFilter* aFilter);
    ~TdrawFilterCmdComponentTransfer() override;
    void Initialize() override;
    void Process(TGPBitmapData& Data) override;

    TdrawFilterComponentTransferFunc& FuncR() { return *fFuncR; }
    TdrawFilterComponentTransferFunc& FuncG() { return *fFuncG; }
    TdrawFilterComponentTransferFunc& FuncB() { return *fFuncB; }
    TdrawFilterComponentTransferFunc& FuncA() { return *fFuncA; }

private:
    std::unique_ptr<TdrawFilterComponentTransferFunc> fFuncR, fFuncG, fFuncB, fFuncA;
};
