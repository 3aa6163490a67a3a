#pragma once

// A GDI+-like drawing API over QtGui for the vector drawing layer: matrices,
// paths, regions, pens, solid and gradient brushes, 32-bit ARGB bitmaps with
// direct pixel access, and graphics objects on a bitmap or a canvas.
//
// Its rules, which the drawing layer relies on:
// - a refused operation records a status (GetLastStatus) and leaves the
//   object as it was; nothing here raises;
// - a new 32-bit ARGB bitmap is transparent black;
// - segments added within one figure join the previous segment's end;
// - locked 32-bit ARGB data is not premultiplied (drawing works on
//   premultiplied pixels; a bitmap converts between the two where its
//   pixels are read or written directly, without loss for drawn pixels).
// Geometry is exact: the canvas's pixel rules (rectangles without their right
// and bottom edges) are the canvas's own, not this API's. Each object is used
// by one thread at a time; no state is shared between objects.

#include "types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QImage;
class QPainter;
class QPainterPath;
class QRegion;
class TCanvas;
class TStream;

// A colour: alpha in the top byte, then red, green, blue.
using ARGB = std::uint32_t;

enum class TStatus {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    FileNotFound = 10,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
};

// The status's name as the platform spells it ("Ok", "InvalidParameter").
const char* StatusName(TStatus Status);

struct TGPPointF
{
    float X = 0;
    float Y = 0;
};

struct TGPRectF
{
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
};

struct TGPRect
{
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

enum TGPFillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum TGPLineCap { LineCapFlat = 0, LineCapSquare = 1, LineCapRound = 2 };
enum TGPLineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2 };
enum TGPDashStyle { DashStyleSolid = 0, DashStyleCustom = 5 };
enum TGPPenAlignment { PenAlignmentCenter = 0 };
enum TGPWrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeClamp = 4 };
enum TGPSmoothingMode { SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum TGPPixelOffsetMode { PixelOffsetModeNone = 3, PixelOffsetModeHighQuality = 2 };
enum TGPInterpolationMode {
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeHighQualityBicubic = 7,
};
enum TGPTextRenderingHint { TextRenderingHintSingleBitPerPixel = 1, TextRenderingHintAntiAlias = 4 };
enum TGPCombineMode { CombineModeReplace = 0, CombineModeIntersect = 1 };

// Font style flags of AddString.
enum : int { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8 };

// Lock modes and the pixel formats of LockBits: 32-bit ARGB, straight or
// with the colour multiplied by the alpha.
enum : unsigned { ImageLockModeRead = 1, ImageLockModeWrite = 2 };
constexpr int PixelFormat32bppARGB = 0x26200A;
constexpr int PixelFormat32bppPARGB = 0xE200B;

// The largest bitmap: each side at most MaxBitmapSide pixels and the whole
// at most MaxBitmapPixels (256 MiB of pixels).
constexpr int MaxBitmapSide = 16384;
constexpr std::int64_t MaxBitmapPixels = std::int64_t(1) << 26;

// Whether a bitmap of that size can be made (both sides above 0, within the
// limits above).
constexpr bool BitmapSizeAllowed(std::int64_t Width, std::int64_t Height)
{
    return Width > 0 && Height > 0 && Width <= MaxBitmapSide && Height <= MaxBitmapSide &&
           Width * Height <= MaxBitmapPixels;
}

class TGPGraphics;
class TGPPen;

// An affine matrix (m11, m12, m21, m22, dx, dy): a point (x, y) maps to
// (m11 x + m21 y + dx, m12 x + m22 y + dy).
class TGPMatrix
{
public:
    TGPMatrix();
    TGPMatrix(float M11, float M12, float M21, float M22, float DX, float DY);
    virtual ~TGPMatrix();
    TGPMatrix(const TGPMatrix&) = delete;
    TGPMatrix& operator=(const TGPMatrix&) = delete;

    // Elements: six values in the order above.
    TStatus GetElements(float* Elements) const;
    TStatus SetElements(float M11, float M12, float M21, float M22, float DX, float DY);
    // A singular matrix is refused (InvalidParameter) and kept.
    TStatus Invert();
    // Afterwards points are mapped first by Matrix, then by the former content.
    TStatus Multiply(const TGPMatrix& Matrix);
    TStatus Reset();
    bool IsIdentity() const;
    TStatus TransformPoints(TGPPointF* Points, int Count) const;
    TStatus GetLastStatus() const { return FLastStatus; }

private:
    TStatus SetStatus(TStatus Status) const { return FLastStatus = Status; }

    float FM[6];
    mutable TStatus FLastStatus = TStatus::Ok;
};

class TGPFontFamily
{
public:
    // An empty name gives FontFamilyNotFound; any other name draws with the
    // installed family that fontconfig maps it to.
    explicit TGPFontFamily(std::string_view Name);
    virtual ~TGPFontFamily();
    TGPFontFamily(const TGPFontFamily&) = delete;
    TGPFontFamily& operator=(const TGPFontFamily&) = delete;

    // The installed family (empty when not found).
    const std::string& Family() const { return FFamily; }
    TStatus GetLastStatus() const { return FLastStatus; }

private:
    std::string FFamily;
    TStatus FLastStatus = TStatus::Ok;
};

// Figures of lines, Bézier curves, arcs, ellipses and text outlines.
class TGPGraphicsPath
{
public:
    explicit TGPGraphicsPath(TGPFillMode FillMode = FillModeAlternate);
    virtual ~TGPGraphicsPath();
    TGPGraphicsPath(const TGPGraphicsPath&) = delete;
    TGPGraphicsPath& operator=(const TGPGraphicsPath&) = delete;

    TStatus SetFillMode(TGPFillMode FillMode);
    TGPFillMode GetFillMode() const;
    TStatus Reset();
    std::unique_ptr<TGPGraphicsPath> Clone() const;
    // Source's figures in place of this path's, which keeps its fill mode.
    void AssignFigures(const TGPGraphicsPath& Source);

    // The next segment starts a new figure.
    TStatus StartFigure();
    TStatus CloseFigure();
    TStatus AddLine(float X1, float Y1, float X2, float Y2);
    TStatus AddBezier(TGPPointF P1, TGPPointF C1, TGPPointF C2, TGPPointF P2);
    // The arc of the ellipse inscribed in the rectangle, angles in degrees
    // clockwise in a y-down space from the 3 o'clock direction.
    TStatus AddArc(const TGPRectF& Rect, float StartAngle, float SweepAngle);
    // A closed figure of its own, clockwise from the 3 o'clock point.
    TStatus AddEllipse(const TGPRectF& Rect);
    // Text outlines at EmSize (fractional sizes kept); Origin is the top-left
    // of the line, the baseline lies at Origin.Y plus the font's ascent.
    TStatus AddString(std::string_view Text, const TGPFontFamily& Family, int Style, float EmSize, TGPPointF Origin);

    // The tight bounds (curves by their extent).
    TStatus GetBounds(TGPRectF& Bounds) const;
    TStatus Transform(const TGPMatrix& Matrix);
    // Replaces the path by the outline that Pen strokes of it, dashes
    // included, within Flatness (filled with the winding rule). With Device,
    // dashes are cut as the graphics shows them, and Coverage receives the
    // share of the outline to paint (see TGPPen::StrokeOutline).
    TStatus Widen(const TGPPen& Pen, float Flatness = 0.25f, TGPGraphics* Device = nullptr,
                  float* Coverage = nullptr);
    bool IsEmpty() const;
    // Whether the path holds exactly one ellipse (from AddEllipse), and its
    // rectangle.
    bool IsSingleEllipse(TGPRectF& Rect) const;
    TStatus GetLastStatus() const { return FLastStatus; }

    // The platform's own path.
    const QPainterPath& QtPath() const { return *FPath; }

private:
    void BeginSegment(double X, double Y);
    TStatus SetStatus(TStatus Status) { return FLastStatus = Status; }

    std::unique_ptr<QPainterPath> FPath;
    bool FNewFigure = true;
    // Set by AddEllipse on an empty path, cleared by anything else.
    bool FSingleEllipse = false;
    TGPRectF FEllipse;
    TStatus FLastStatus = TStatus::Ok;
};

// An area of exact geometry.
class TGPRegion
{
public:
    // The empty region.
    TGPRegion();
    explicit TGPRegion(const TGPGraphicsPath& Path);
    virtual ~TGPRegion();
    TGPRegion(const TGPRegion&) = delete;
    TGPRegion& operator=(const TGPRegion&) = delete;

    TStatus Union(const TGPGraphicsPath& Path);
    TStatus Union(const TGPRegion& Region);
    TStatus Intersect(const TGPGraphicsPath& Path);
    TStatus Intersect(const TGPRegion& Region);
    TStatus Exclude(const TGPGraphicsPath& Path);
    TStatus Exclude(const TGPRegion& Region);
    bool IsEmpty() const;
    // The pixels whose centres the region holds under the graphics' world
    // transform, owned by the caller; null when refused.
    std::unique_ptr<QRegion> GetHRGN(const TGPGraphics& Graphics) const;
    TStatus GetLastStatus() const { return FLastStatus; }

    const QPainterPath& QtPath() const { return *FPath; }

private:
    TStatus SetStatus(TStatus Status) const { return FLastStatus = Status; }

    std::unique_ptr<QPainterPath> FPath;
    mutable TStatus FLastStatus = TStatus::Ok;
};

// Dashes one stroke cuts at most, counted over the part of the path that
// reaches the device. Each dash is an outline of its own, so that a fine
// pattern along a huge path (a circle of 10,000 units dashed every 0.3)
// would cost gigabytes. Past this many the stroke is solid, painted at the
// pattern's share of dash: what the dashes average to where they are finer
// than pixels. A pattern whose entries are under a device pixel long on
// average gives up past MaxFineStrokeDashes already: its dashes show as that
// grey anyway.
constexpr double MaxStrokeDashes = 100000;
constexpr double MaxFineStrokeDashes = 20000;

// Where a stroke shows: Device maps the path's coordinates to device pixels,
// and Box (left, top, right, bottom, in pixels) holds every pixel that may be
// painted. Dashes are cut only where the stroke may reach the box; without a
// view they are cut along the whole path.
struct TGPStrokeView
{
    double Device[6] = {1, 0, 0, 1, 0, 0};
    double Box[4] = {0, 0, 0, 0};
};

// The outline a pen last stroked of a path, kept so that stroking the same
// figures with an equal nib again takes no work. The outlines that all memos
// keep together stay within MaxStrokeMemoElements path elements: past it, an
// outline is made anew at each stroke.
constexpr std::int64_t MaxStrokeMemoElements = 4 * 1024 * 1024;

class TGPStrokeMemo
{
public:
    TGPStrokeMemo();
    ~TGPStrokeMemo();
    TGPStrokeMemo(const TGPStrokeMemo&) = delete;
    TGPStrokeMemo& operator=(const TGPStrokeMemo&) = delete;

    // Path elements that all memos keep at present.
    static std::int64_t ElementsKept();

private:
    friend class TGPPen;
    void Clear();
    std::vector<float> FNib;
    std::unique_ptr<QPainterPath> FPath;
    std::unique_ptr<QPainterPath> FOutline;
    std::int64_t FElements = 0;
    float FCoverage = 1;
};

class TGPPen
{
public:
    TGPPen(ARGB Color, float Width);
    virtual ~TGPPen();
    TGPPen(const TGPPen&) = delete;
    TGPPen& operator=(const TGPPen&) = delete;

    ARGB GetColor() const { return FColor; }
    TStatus SetColor(ARGB Color);
    float GetWidth() const { return FWidth; }
    TStatus SetWidth(float Width);
    TStatus SetAlignment(TGPPenAlignment Alignment);
    TStatus SetStartCap(TGPLineCap Cap);
    TStatus SetEndCap(TGPLineCap Cap);
    TStatus SetLineJoin(TGPLineJoin Join);
    // The ratio of miter length to width (below 1 counts as 1); a join
    // beyond it is bevelled.
    TStatus SetMiterLimit(float Limit);
    TStatus SetDashStyle(TGPDashStyle Style);
    TGPDashStyle GetDashStyle() const { return FDashStyle; }
    // Lengths in multiples of the width; an odd count repeats to an even
    // one; a negative length or a zero sum is refused (the pen stays solid).
    TStatus SetDashPattern(const float* Pattern, int Count);
    std::vector<float> GetDashPattern() const { return FDashPattern; }
    // In user units.
    TStatus SetDashOffset(float Offset);
    // Shapes the nib only (width, caps, dashes); a singular one is refused.
    TStatus SetTransform(const TGPMatrix& Matrix);
    TStatus GetLastStatus() const { return FLastStatus; }

    // The outline this pen strokes of Path (empty with width 0), taken from
    // Memo when it holds that of the same figures and nib, and kept there.
    // Coverage, when given, is the share of the outline's area to paint: 1,
    // save where the dashes along what View shows of Path would be more than
    // MaxStrokeDashes (or MaxFineStrokeDashes), whose outline is the solid
    // stroke, to paint at the pattern's share of dash. With a view, dashes
    // are cut only where they may show in it, and measured in its pixels;
    // without, the path's units count as pixels.
    QPainterPath StrokeOutline(const QPainterPath& Path, TGPStrokeMemo* Memo = nullptr,
                               float* Coverage = nullptr, const TGPStrokeView* View = nullptr) const;

private:
    TStatus SetStatus(TStatus Status) { return FLastStatus = Status; }
    // What shapes the outline, in one list to compare.
    std::vector<float> Nib() const;

    ARGB FColor;
    float FWidth;
    TGPLineCap FStartCap = LineCapFlat;
    TGPLineCap FEndCap = LineCapFlat;
    TGPLineJoin FLineJoin = LineJoinMiter;
    float FMiterLimit = 10;
    TGPDashStyle FDashStyle = DashStyleSolid;
    std::vector<float> FDashPattern;
    float FDashOffset = 0;
    float FTransform[6] = {1, 0, 0, 1, 0, 0};
    TStatus FLastStatus = TStatus::Ok;
};

struct TGPBrushPaint;

class TGPBrush
{
public:
    virtual ~TGPBrush();
    TGPBrush(const TGPBrush&) = delete;
    TGPBrush& operator=(const TGPBrush&) = delete;

    TStatus GetLastStatus() const { return FLastStatus; }

    // How the brush paints: a Qt brush and, where the brush ends, the area
    // it keeps to. False when it paints nothing.
    virtual bool Paint(TGPBrushPaint& Paint) const = 0;

protected:
    TGPBrush() = default;
    TStatus SetStatus(TStatus Status) { return FLastStatus = Status; }

private:
    TStatus FLastStatus = TStatus::Ok;
};

class TGPSolidBrush : public TGPBrush
{
public:
    explicit TGPSolidBrush(ARGB Color);
    ~TGPSolidBrush() override;

    ARGB GetColor() const { return FColor; }
    TStatus SetColor(ARGB Color);
    bool Paint(TGPBrushPaint& Paint) const override;

private:
    ARGB FColor;
};

// Interpolation colours: positions in 0..1 that never decrease (outside
// 0..1 counts as the nearer end, lower than its predecessor as the
// predecessor); the end colours continue before the first and after the
// last. Fewer than two entries are refused. Gradients of both kinds blend
// straight (not premultiplied) colours, as SVG does.
class TGPLinearGradientBrush : public TGPBrush
{
public:
    TGPLinearGradientBrush(TGPPointF Point1, TGPPointF Point2, ARGB Color1, ARGB Color2);
    ~TGPLinearGradientBrush() override;

    TStatus SetWrapMode(TGPWrapMode Mode);
    TStatus SetInterpolationColors(const ARGB* Colors, const float* Positions, int Count);
    // Afterwards points are mapped first by the former transform, then by Matrix.
    TStatus MultiplyTransform(const TGPMatrix& Matrix);
    bool Paint(TGPBrushPaint& Paint) const override;

private:
    TGPPointF FPoint1;
    TGPPointF FPoint2;
    TGPWrapMode FWrapMode = WrapModeTile;
    std::vector<std::pair<float, ARGB>> FStops;
    float FTransform[6] = {1, 0, 0, 1, 0, 0};
};

// A gradient from a boundary (position 0) to a centre point (position 1)
// along straight lines from the centre point. Only a path holding one
// ellipse is supported: any other boundary is refused with NotImplemented
// and the brush paints nothing. With clamp it paints nothing outside its
// boundary; tile and tile flipped repeat and reflect the rings beyond it.
class TGPPathGradientBrush : public TGPBrush
{
public:
    explicit TGPPathGradientBrush(const TGPGraphicsPath& Path);
    ~TGPPathGradientBrush() override;

    // A point outside the ellipse is moved just inside it.
    TStatus SetCenterPoint(TGPPointF Point);
    TStatus SetWrapMode(TGPWrapMode Mode);
    // With clamp, paints the boundary's colour (position 0) beyond the
    // boundary instead of nothing; refused (NotImplemented) for a boundary
    // that is not supported or has no area.
    TStatus SetBoundaryColorBeyond(bool Value);
    TStatus SetInterpolationColors(const ARGB* Colors, const float* Positions, int Count);
    TStatus ResetTransform();
    TStatus MultiplyTransform(const TGPMatrix& Matrix);
    bool Paint(TGPBrushPaint& Paint) const override;

private:
    bool FValid = false;
    bool FBeyond = false;
    double FCX = 0, FCY = 0, FRX = 0, FRY = 0;
    TGPPointF FCenter;
    TGPWrapMode FWrapMode = WrapModeClamp;
    std::vector<std::pair<float, ARGB>> FStops;
    float FTransform[6] = {1, 0, 0, 1, 0, 0};
};

struct TGPColorMatrix
{
    float m[5][5];
};

class TGPImageAttributes
{
public:
    TGPImageAttributes();
    virtual ~TGPImageAttributes();
    TGPImageAttributes(const TGPImageAttributes&) = delete;
    TGPImageAttributes& operator=(const TGPImageAttributes&) = delete;

    // Acts on non-premultiplied colours: [r g b a 1] times the matrix.
    TStatus SetColorMatrix(const TGPColorMatrix& Matrix);
    bool HasColorMatrix() const { return FHasMatrix; }
    const TGPColorMatrix& ColorMatrix() const { return FMatrix; }

private:
    TGPColorMatrix FMatrix{};
    bool FHasMatrix = false;
};

// Locked pixels: Width by Height 32-bit ARGB pixels, not premultiplied, row
// r starting Stride * r bytes after Scan0.
struct TGPBitmapData
{
    int Width = 0;
    int Height = 0;
    int Stride = 0;
    int PixelFormat = 0;
    void* Scan0 = nullptr;
};

// A 32-bit ARGB bitmap. One of size 0 or less, beyond the limits above, or
// from undecodable data is invalid: size 0, its status kept, every
// operation on it refused. A graphics on a bitmap goes before the bitmap.
class TGPBitmap
{
public:
    // Transparent black.
    TGPBitmap(int Width, int Height, int Format = PixelFormat32bppARGB);
    // A file of any format Qt reads (PNG, BMP, JPEG, GIF, ICO), its embedded
    // colour profile applied (converted to sRGB).
    explicit TGPBitmap(std::string_view FileName);
    // The image at the stream's position, without colour management; the
    // stream is not owned.
    explicit TGPBitmap(TStream& Stream);
    virtual ~TGPBitmap();
    TGPBitmap(const TGPBitmap&) = delete;
    TGPBitmap& operator=(const TGPBitmap&) = delete;

    int GetWidth() const;
    int GetHeight() const;
    TStatus GetLastStatus() const { return FLastStatus; }
    bool IsValid() const;

    TStatus GetPixel(int X, int Y, ARGB& Color) const;
    TStatus SetPixel(int X, int Y, ARGB Color);
    // One lock at a time, of a non-empty rectangle inside the bitmap, in
    // 32-bit ARGB, straight or premultiplied (the form drawing keeps, handed
    // out without a conversion); what is written through it is what drawing
    // and GetPixel see afterwards.
    TStatus LockBits(const TGPRect& Rect, unsigned Flags, int Format, TGPBitmapData& Data);
    TStatus UnlockBits(TGPBitmapData& Data);
    // Only "image/png": the file with its alpha.
    TStatus Save(std::string_view FileName, std::string_view MimeType);

    // The platform's own image in non-premultiplied ARGB32 (null when
    // invalid); drawing on the bitmap ends and comes back as needed.
    QImage& QtImage();
    const QImage& QtImage() const;

private:
    friend class TGPGraphics;
    TStatus SetStatus(TStatus Status) const { return FLastStatus = Status; }
    // The bitmap's one painter, on premultiplied pixels (null when refused).
    QPainter* Painter();
    // Ends the bitmap's painter, when there is one.
    void EndPainting() const;
    // Ends the painter and puts the pixels back in non-premultiplied ARGB32.
    void Straighten() const;
    // Ends the painter and keeps the pixels premultiplied, as drawing does.
    void Premultiply();
    // The pixels as they are, for drawing them elsewhere.
    const QImage& Pixels() const { return *FImage; }

    std::unique_ptr<QImage> FImage;
    // Declared after the image: it ends before the pixels go.
    mutable std::unique_ptr<QPainter> FPainter;
    bool FLocked = false;
    mutable TStatus FLastStatus = TStatus::Ok;
};

// Whether a graphics paints its fills (FillPath, DrawPath, FillRegion) on
// its own thread however large they are: so in a build against Qt 6.4 linked
// dynamically; with another Qt, Qt's raster engine may hand a large fill to
// its thread pool.
extern const bool GdiFillsOnPaintingThread;

// Lines the calling thread has cut from curves for fills and strokes that
// are magnified or reach past the device so far: what such a fill costs
// follows this count.
std::uint64_t DeviceLinesMade();

// Dashes the calling thread has cut from strokes so far, also those of a
// stroke that gave up past MaxStrokeDashes: what dashing costs follows this
// count.
std::uint64_t StrokeDashesMade();

// Steps the calling thread's dashing has taken so far through its patterns:
// an entry walked along a line, or the entry found where a skip lands. What
// dashing costs beside the dashes follows this count.
std::uint64_t StrokeDashSteps();

// Draws on a bitmap or through a canvas's painter. A new graphics starts with
// smoothing none, pixel offset none, interpolation low quality and text
// hint single bit per pixel.
class TGPGraphics
{
public:
    explicit TGPGraphics(TGPBitmap& Bitmap);
    // Paints through the canvas's painter; its state (transform, clip,
    // hints) is as before after every call.
    explicit TGPGraphics(TCanvas& Canvas);
    virtual ~TGPGraphics();
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    TStatus GetLastStatus() const { return FLastStatus; }

    TStatus SetSmoothingMode(TGPSmoothingMode Mode);
    TGPSmoothingMode GetSmoothingMode() const { return FSmoothing; }
    // High quality puts pixel centres at half coordinates; none shifts
    // drawing by half a pixel.
    TStatus SetPixelOffsetMode(TGPPixelOffsetMode Mode);
    TGPPixelOffsetMode GetPixelOffsetMode() const { return FPixelOffset; }
    // Low quality is bilinear; high quality and bicubic downscale by
    // averaging.
    TStatus SetInterpolationMode(TGPInterpolationMode Mode);
    TGPInterpolationMode GetInterpolationMode() const { return FInterpolation; }
    // Kept only: text reaches the graphics as outlines.
    TStatus SetTextRenderingHint(TGPTextRenderingHint Hint);
    TGPTextRenderingHint GetTextRenderingHint() const { return FTextHint; }

    TStatus SetTransform(const TGPMatrix& Matrix);
    TStatus GetTransform(TGPMatrix& Matrix) const;
    TStatus ResetTransform();

    TStatus SetClip(const TGPRectF& Rect, TGPCombineMode Mode = CombineModeReplace);
    TStatus SetClip(const TGPRegion& Region, TGPCombineMode Mode = CombineModeIntersect);
    TStatus ResetClip();

    TStatus DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path, TGPStrokeMemo* Memo = nullptr);
    TStatus FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path);
    // Without anti-aliasing, so that regions meeting along a cut leave no seam.
    TStatus FillRegion(const TGPBrush& Brush, const TGPRegion& Region);
    // At pixel size, top-left at (X, Y).
    TStatus DrawImage(const TGPBitmap& Image, float X, float Y);
    // The source rectangle (pixels) stretched into the destination.
    TStatus DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, const TGPRectF& Source,
                      const TGPImageAttributes* Attributes = nullptr);

    // A canvas on the bitmap (or the graphics' own canvas); the graphics
    // refuses to draw (ObjectBusy) until ReleaseHDC.
    TCanvas* GetHDC();
    TStatus ReleaseHDC(TCanvas* Canvas);

    // The world transform's six elements.
    const float* WorldElements() const { return FWorld; }
    // Where a stroke drawn now shows: the mapping of path coordinates to
    // device pixels and the area that may be painted.
    TStatus GetStrokeView(TGPStrokeView& View);

private:
    // The painter set up with the graphics' state, or null when drawing is
    // refused (the status says why); EndDraw puts the painter back.
    // Geometry takes the pixel offset; images do not.
    QPainter* BeginDraw(bool Geometry = true);
    void EndDraw(QPainter* Painter);
    TStatus SetStatus(TStatus Status) { return FLastStatus = Status; }

    TGPBitmap* FBitmap = nullptr;
    TCanvas* FCanvas = nullptr;
    std::unique_ptr<TCanvas> FHDC;
    bool FHDCHeld = false;
    float FWorld[6] = {1, 0, 0, 1, 0, 0};
    std::unique_ptr<QPainterPath> FClip;  // device space, before the pixel offset
    TGPSmoothingMode FSmoothing = SmoothingModeNone;
    TGPPixelOffsetMode FPixelOffset = PixelOffsetModeNone;
    TGPInterpolationMode FInterpolation = InterpolationModeLowQuality;
    TGPTextRenderingHint FTextHint = TextRenderingHintSingleBitPerPixel;
    TStatus FLastStatus = TStatus::Ok;
};
