/*
 * Pens and brushes that hold drawing attributes and build the matching platform object at the
 * moment of drawing. A solid pen strokes with its colour, or, when it owns a brush, widens the
 * path to its outline and lets the brush fill that. Gradient brushes combine their limits, the
 * caller's matrix and their own matrix into fBMatrix while building the platform brush, and
 * FillPath then reuses that matrix to paint the padding. SetGroupOpacity alters the stored colours
 * themselves, so repeated calls add up unless the caller restores them, as the pen does for its
 * brush.
 */
#include "gdipdraw.h"

#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <cmath>

namespace {

// The alpha times Factor, rounded half to even, keeping its low 8 bits.
ARGB ScaleAlpha(ARGB Color, double Factor)
{
    // The remainder plus 256 is positive even for a negative product, so the conversion to
    // unsigned is well defined. Alpha 200 times 1.5 is 300, which keeps 44; a product that is not
    // finite gives 0.
    const double A = std::nearbyint((Color >> 24) * Factor);
    const auto Bits = static_cast<std::uint32_t>(std::isfinite(A) ? static_cast<std::int64_t>(std::fmod(A, 256.0) + 256) : 0);
    return ColorWithAlpha(Color, static_cast<std::uint8_t>(Bits & 0xFF));
}

// Alpha of X x 255 rounded, keeping its low 8 bits (no limiting to 0..1).
ARGB AlphaFromOpacity(ARGB Color, double X)
{
    // Values above 1 wrap round instead of saturating: 2 gives 510, whose low 8 bits are 254.
    // Callers wanting a limit must apply it first.
    const double A = std::nearbyint(X * 255);
    const auto Bits = static_cast<std::uint32_t>(std::isfinite(A) ? static_cast<std::int64_t>(std::fmod(A, 256.0) + 256) : 0);
    return ColorWithAlpha(Color, static_cast<std::uint8_t>(Bits & 0xFF));
}

TGPWrapMode PlatformWrap(TdrawLinearWrapMode Mode)
{
    // Pad falls to the default clamp; the gradients' FillPath methods take care of the end colours
    // beyond the limits.
    switch (Mode) {
    case wmrepeat: return WrapModeTile;
    case wmreflect: return WrapModeTileFlipX;
    default: return WrapModeClamp;
    }
}

TGPPointF Add(TGPPointF A, TGPPointF B, double F = 1)
{
    return MakePointF(A.X + F * B.X, A.Y + F * B.Y);
}

// Whether the platform can map back through M (its determinant not
// vanishing, as the platform judges it).
bool Invertible(const TMatrix& M)
{
    // Compares the product of the diagonals: a matrix that flattens one axis, such as one built
    // from bounds without width, has determinant 0 and fails the test.
    const TMatrixArray& C = M.Coefs();
    const double Determinant = double(C[0]) * C[3] - double(C[1]) * C[2];
    return std::isfinite(Determinant) && std::abs(Determinant) > 1e-12;
}

// A closed four-sided figure, mapped by M.
std::unique_ptr<TGPGraphicsPath> Quad(TGPPointF A, TGPPointF B, TGPPointF C, TGPPointF D, const TMatrix& M)
{
    // Three sides are drawn and closing the figure supplies the fourth. The mapping is applied to
    // the points because regions are cut in the same space as the path being filled.
    auto P = std::make_unique<TGPGraphicsPath>();
    P->AddLine(A.X, A.Y, B.X, B.Y);
    P->AddLine(B.X, B.Y, C.X, C.Y);
    P->AddLine(C.X, C.Y, D.X, D.Y);
    P->CloseFigure();
    P->Transform(M);
    return P;
}

} // namespace

// ---------------------------------------------------------------------------
// Pens

TdrawPen::~TdrawPen() = default;

// The base versions do nothing, so a kind of pen without a colour of its own need not override
// them.
void TdrawPen::SetGroupOpacity(double) {}

void TdrawPen::Initialize() {}

TdrawSolidPen::TdrawSolidPen()
{
    Initialize();
}

TdrawSolidPen::~TdrawSolidPen() = default;

// Changes the pen for good: two calls with 0.5 take alpha 255 to 128 and then to 64.
void TdrawSolidPen::SetGroupOpacity(double Value)
{
    fColor = ScaleAlpha(fColor, Value);
}

// A negative count empties the list, a larger one pads with zeros, and a smaller one drops the
// tail.
void TdrawSolidPen::SetdashArrayCount(int Value)
{
    fdashArray.resize(static_cast<std::size_t>(std::max(Value, 0)), 0.0);
}

double TdrawSolidPen::getdashArray(int Index) const
{
    return Index >= 0 && Index < dashArrayCount() ? fdashArray[static_cast<std::size_t>(Index)] : 0;
}

// Writing past the end grows the list, with zeros in the gap: index 3 on an empty list gives four
// entries. Negative indexes are ignored, while getdashArray answers 0 for any index out of range.
void TdrawSolidPen::setdashArray(int Index, double Value)
{
    if (Index < 0)
        return;
    if (Index >= dashArrayCount())
        fdashArray.resize(static_cast<std::size_t>(Index) + 1, 0.0);
    fdashArray[static_cast<std::size_t>(Index)] = Value;
}

// The pen takes ownership and the previous brush is destroyed. A null value returns the pen to
// stroking with its plain colour.
void TdrawSolidPen::Setbrush(std::unique_ptr<TdrawBrush> Value)
{
    fbrush = std::move(Value);
}

double TdrawSolidPen::Opacity() const
{
    return (fColor >> 24) / 255.0;
}

void TdrawSolidPen::SetOpacity(double Value)
{
    fColor = AlphaFromOpacity(fColor, Value);
}

// Only the start cap is consulted, which suffices for caps set by name because SetsLineCap gives
// both ends the same value.
std::string TdrawSolidPen::sLineCap() const
{
    switch (fStartCap) {
    case 1: return "square";
    case 2: return "round";
    default: return "butt";
    }
}

// The numbers are cast directly to the platform's cap type in GPPen, so they must match its
// values: flat 0, square 1, round 2. An unknown name leaves both caps unchanged.
void TdrawSolidPen::SetsLineCap(std::string_view Value)
{
    int Cap = -1;
    if (SameText(Value, "butt"))
        Cap = 0;
    else if (SameText(Value, "square"))
        Cap = 1;
    else if (SameText(Value, "round"))
        Cap = 2;
    if (Cap < 0)
        return;
    fStartCap = Cap;
    fEndCap = Cap;
}

std::string TdrawSolidPen::sLineJoin() const
{
    switch (fLineJoin) {
    case 1: return "bevel";
    case 2: return "round";
    default: return "miter";
    }
}

// These numbers too are cast to the platform's type in GPPen: miter 0, bevel 1, round 2. Other
// names change nothing.
void TdrawSolidPen::SetsLineJoin(std::string_view Value)
{
    if (SameText(Value, "miter"))
        fLineJoin = 0;
    else if (SameText(Value, "bevel"))
        fLineJoin = 1;
    else if (SameText(Value, "round"))
        fLineJoin = 2;
}

// Colour, width and brush are not touched.
void TdrawSolidPen::Reset()
{
    lineCap = pcButt;
    lineJoin = ljMiter;
    miterLimit = 4;
    fdashArray.clear();
    fDashOffset = 0;
}

std::unique_ptr<TGPPen> TdrawSolidPen::GPPen(const TMatrix* Matrix) const
{
    auto Pen = std::make_unique<TGPPen>(fColor, static_cast<float>(fWidth));
    Pen->SetAlignment(PenAlignmentCenter);
    Pen->SetStartCap(static_cast<TGPLineCap>(fStartCap));
    Pen->SetEndCap(static_cast<TGPLineCap>(fEndCap));
    Pen->SetLineJoin(static_cast<TGPLineJoin>(fLineJoin));
    Pen->SetMiterLimit(fLineJoin == 0 ? static_cast<float>(miterLimit) : 1.0f);
    // A zero width would divide the dash lengths by zero, so such a pen is drawn solid.
    if (!fdashArray.empty() && fWidth != 0) {
        // The platform counts dashes in widths and the offset in user units.
        std::vector<float> Pattern;
        Pattern.reserve(fdashArray.size());
        // A dash of 6 on a pen 2 wide becomes 3 widths.
        for (double Dash : fdashArray)
            Pattern.push_back(static_cast<float>(Dash / fWidth));
        Pen->SetDashStyle(DashStyleCustom);
        Pen->SetDashPattern(Pattern.data(), static_cast<int>(Pattern.size()));
        Pen->SetDashOffset(static_cast<float>(fDashOffset));
    } else {
        Pen->SetDashStyle(DashStyleSolid);
    }
    // The matrix shapes the pen's tip, so an uneven scale makes the stroke thicker in one
    // direction; the path's own points are not moved by it.
    if (Matrix)
        Pen->SetTransform(*Matrix);
    return Pen;
}

void TdrawSolidPen::DrawPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                             const TMatrix* Matrix)
{
    DrawPath(Graphics, Path, Bounds, Matrix, nullptr);
}

// The caller's Bounds are ignored: a brush has to be laid out over the widened outline, which
// reaches beyond the path, so its bounds are measured below. Memo serves only the plain colour
// stroke.
void TdrawSolidPen::DrawPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF&,
                             const TMatrix* Matrix, TGPStrokeMemo* Memo)
{
    const auto PenPtr = GPPen(Matrix);
    const TGPPen& Pen = *PenPtr;
    if (!fbrush) {
        Graphics.DrawPath(Pen, Path, Memo);
        return;
    }
    const std::uint32_t Alpha = fColor >> 24;
    if (Alpha == 0)
        return;  // whatever the brush, nothing would show
    // Widening replaces a path by the outline of its stroke, so it is done on a copy and the
    // caller's path stays intact.
    const auto Outline = Path.Clone();
    // A stroke with more dashes than are cut is solid, painted at the
    // pattern's share as a stroke of a colour is.
    float Coverage = 1;
    Outline->Widen(Pen, 0.25f, &Graphics, &Coverage);
    TGPRectF OutlineBounds;
    Outline->GetBounds(OutlineBounds);
    // A view into the brush's own storage, not a copy; writing through it is what restores the
    // colours later.
    const std::span<ARGB> Colors = fbrush->PaintColors();
    // Pen alpha and dash coverage multiply: alpha 128 with coverage 0.5 gives about 0.25. At 1 or
    // more there is nothing to fade, and a brush that exposes no colours could not be restored, so
    // both cases fill directly.
    const double Share = Alpha / 255.0 * Coverage;
    if (Share >= 1 || Colors.empty()) {
        fbrush->FillPath(Graphics, *Outline, OutlineBounds, Matrix);
        return;
    }
    // The brush is faded for this stroke only: it keeps its colours for the
    // next one, which may come with another opacity.
    const std::vector<ARGB> Kept(Colors.begin(), Colors.end());
    // Restoring in a destructor also covers an exception thrown while filling. Dividing by the
    // share afterwards would not do, as the rounded alphas cannot be recovered. The brush must
    // keep its number of colours until then, since the view's length was fixed above.
    struct TPutBack
    {
        std::span<ARGB> Colors;
        const std::vector<ARGB>& Kept;
        ~TPutBack() { std::copy(Kept.begin(), Kept.end(), Colors.begin()); }
    } PutBack{Colors, Kept};
    fbrush->SetGroupOpacity(Share);
    fbrush->FillPath(Graphics, *Outline, OutlineBounds, Matrix);
}

// ---------------------------------------------------------------------------
// Brushes

TdrawBrush::~TdrawBrush() = default;

void TdrawBrush::SetGroupOpacity(double) {}

void TdrawBrush::Initialize() {}

// GPBrush may return null, for instance for a gradient without stops, and then nothing is painted.
void TdrawBrush::FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                          const TMatrix* Matrix)
{
    const auto Brush = GPBrush(Bounds, Matrix);
    if (Brush)
        Graphics.FillPath(*Brush, Path);
}

// An empty result tells the pen that this brush has no colours to fade. An override must expose
// the very storage that its SetGroupOpacity changes, or the pen cannot put the colours back.
std::span<ARGB> TdrawBrush::PaintColors()
{
    return {};
}

TdrawSolidBrush::TdrawSolidBrush()
{
    Initialize();
}

TdrawSolidBrush::TdrawSolidBrush(ARGB iColor) : fColor(iColor)
{
    Initialize();
}

TdrawSolidBrush::~TdrawSolidBrush() = default;

void TdrawSolidBrush::SetGroupOpacity(double Value)
{
    fColor = ScaleAlpha(fColor, Value);
}

double TdrawSolidBrush::Opacity() const
{
    return (fColor >> 24) / 255.0;
}

void TdrawSolidBrush::SetOpacity(double Value)
{
    fColor = AlphaFromOpacity(fColor, Value);
}

// One colour looks the same everywhere, so bounds and matrix play no part.
std::unique_ptr<TGPBrush> TdrawSolidBrush::GPBrush(const TGPRectF&, const TMatrix*)
{
    return std::make_unique<TGPSolidBrush>(fColor);
}

std::span<ARGB> TdrawSolidBrush::PaintColors()
{
    return {&fColor, 1};
}

TdrawGradientBrush::TdrawGradientBrush() : fBMatrix(std::make_unique<TMatrix>()) {}

TdrawGradientBrush::~TdrawGradientBrush() = default;

// Pairs colours with offsets up to the shorter list and ignores the rest. The matrix text is
// multiplied onto any matrix the brush already has.
void TdrawGradientBrush::AddStops(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets,
                                  std::string_view aMatrix)
{
    const std::size_t N = std::min(Colors.size(), Offsets.size());
    for (std::size_t I = 0; I < N; ++I)
        AddStop(Colors[I], Offsets[I]);
    if (!aMatrix.empty())
        Matrix().SetAsText(aMatrix);
}

void TdrawGradientBrush::SetGroupOpacity(double Value)
{
    for (int I = 0; I < fStopCount; ++I)
        fColors[static_cast<std::size_t>(I)] = ScaleAlpha(fColors[static_cast<std::size_t>(I)], Value);
}

std::span<ARGB> TdrawGradientBrush::PaintColors()
{
    return {fColors.data(), static_cast<std::size_t>(fStopCount)};
}

// Created on first use, so a null fMatrix means that the brush has no transform of its own, which
// UpdateBrushMatrix checks.
TMatrix& TdrawGradientBrush::Matrix()
{
    if (!fMatrix)
        fMatrix = std::make_unique<TMatrix>();
    return *fMatrix;
}

// Colours and offsets sit in storage of fixed size, so the limit is tested before writing. Stops
// are kept in the order of the calls, without sorting.
void TdrawGradientBrush::AddStop(ARGB iColor, double iOffset)
{
    if (fStopCount >= MaxGradientStops)
        throw Exception("Too much stop points");
    fColors[static_cast<std::size_t>(fStopCount)] = iColor;
    fOffsets[static_cast<std::size_t>(fStopCount)] = static_cast<float>(iOffset);
    ++fStopCount;
}

// Starts from identity on each call, so nothing carries over between fills. Points pass through
// the brush's own matrix first, then through the unit square's mapping to the bounds when that
// mode applies, and last through the caller's matrix.
void TdrawGradientBrush::UpdateBrushMatrix(const TGPRectF& Bounds, const TMatrix* aMatrix)
{
    fBMatrix = std::make_unique<TMatrix>();
    const bool Mapped = aMatrix && !aMatrix->IsIdentity();
    switch (fLimitsMode) {
    case objectBoundingBox: {
        if (Mapped)
            fBMatrix->Multiply(*aMatrix);
        // The limits are fractions of the bounds here: with bounds (20,10,100,50) the point (0.5,
        // 0) goes to (70, 10). Bounds without width or height leave this factor at identity, since
        // ToRects maps the unit square and would otherwise scale by zero on that axis.
        TMatrix UnitToBounds;
        UnitToBounds.ToRects(Bounds, MakeRectF(0, 0, 1, 1));
        fBMatrix->Multiply(UnitToBounds);
        break;
    }
    case userSpaceOnUse:
        if (Mapped)
            fBMatrix->Assign(*aMatrix);
        break;
    // In this mode the caller's matrix is deliberately absent from the result.
    case userSpace:
        break;
    }
    if (fMatrix && !fMatrix->IsIdentity())
        fBMatrix->Multiply(*fMatrix);
}

TdrawlinearGradientBrush::TdrawlinearGradientBrush()
{
    TdrawlinearGradientBrush::Initialize();
}

TdrawlinearGradientBrush::TdrawlinearGradientBrush(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets,
                                                   std::string_view aMatrix)
{
    TdrawlinearGradientBrush::Initialize();
    AddStops(Colors, Offsets, aMatrix);
}

TdrawlinearGradientBrush::~TdrawlinearGradientBrush() = default;

// The default vector runs from left to right across the unit square, which spans the full width
// when limits are fractions of the bounds.
void TdrawlinearGradientBrush::Initialize()
{
    fPoint1 = MakePointF(0, 0);
    fPoint2 = MakePointF(1, 0);
}

void TdrawlinearGradientBrush::setLinearLimits(TGPPointF pt1, TGPPointF pt2)
{
    fPoint1 = pt1;
    fPoint2 = pt2;
}

// No stops give null and one stop gives a plain colour, since a gradient needs two ends. The
// matrix is updated before either return, so fBMatrix matches the latest call in every case.
std::unique_ptr<TGPBrush> TdrawlinearGradientBrush::GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix)
{
    UpdateBrushMatrix(Bounds, Matrix);
    if (fStopCount == 0)
        return nullptr;
    if (fStopCount == 1)
        return std::make_unique<TGPSolidBrush>(fColors[0]);
    auto Brush = std::make_unique<TGPLinearGradientBrush>(fPoint1, fPoint2, fColors[0],
                                                          fColors[static_cast<std::size_t>(fStopCount - 1)]);
    Brush->SetWrapMode(PlatformWrap(fwrapMode));
    // The full list of stops takes over from the two end colours given to the constructor.
    Brush->SetInterpolationColors(fColors.data(), fOffsets.data(), fStopCount);
    Brush->MultiplyTransform(*fBMatrix);
    return Brush;
}

void TdrawlinearGradientBrush::FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                                        const TMatrix* Matrix)
{
    const auto Brush = GPBrush(Bounds, Matrix);
    if (!Brush)
        return;
    // Pad spreading paints the end colours before the start and after the
    // end of the vector, which the platform's clamp does by itself: one fill
    // of the whole region. A gradient space squashed flat leaves that to the
    // regions below.
    if (fwrapMode != wmpad || fStopCount < 2 || Invertible(*fBMatrix)) {
        Graphics.FillRegion(*Brush, TGPRegion(Path));
        return;
    }
    // Pad: the parts before the start and after the end of the vector take
    // the end colours; three quadrilaterals 100 vector lengths wide cut them.
    const TGPPointF P1 = fPoint1, P2 = fPoint2;
    // D is the gradient vector and N is perpendicular to it with the same length. For (0,0) to
    // (1,0), Q1 spans x from 0 to 100, Q2 from 0 to 1 and Q3 from -99 to 1, each reaching 100 to
    // both sides.
    const TGPPointF D = MakePointF(double(P2.X) - P1.X, double(P2.Y) - P1.Y);
    const TGPPointF N = MakePointF(D.Y, -D.X);
    const auto Q1 = Quad(Add(P1, N, 100), Add(Add(P1, D, 100), N, 100), Add(Add(P1, D, 100), N, -100),
                         Add(P1, N, -100), *fBMatrix);
    const auto Q2 = Quad(Add(P1, N, 100), Add(P2, N, 100), Add(P2, N, -100), Add(P1, N, -100), *fBMatrix);
    const auto Q3 = Quad(Add(Add(P2, D, -100), N, 100), Add(P2, N, 100), Add(P2, N, -100),
                         Add(Add(P2, D, -100), N, -100), *fBMatrix);
    // Removing Q1, which begins at the start point and runs forward, leaves the part before the
    // start; removing Q3 below leaves the part after the end in the same way.
    TGPRegion Before(Path);
    Before.Exclude(*Q1);
    Graphics.FillRegion(TGPSolidBrush(fColors[0]), Before);
    TGPRegion Between(Path);
    Between.Intersect(*Q2);
    Graphics.FillRegion(*Brush, Between);
    TGPRegion After(Path);
    After.Exclude(*Q3);
    Graphics.FillRegion(TGPSolidBrush(fColors[static_cast<std::size_t>(fStopCount - 1)]), After);
}

TdrawRadialGradientBrush::TdrawRadialGradientBrush()
{
    TdrawRadialGradientBrush::Initialize();
}

TdrawRadialGradientBrush::TdrawRadialGradientBrush(const std::vector<ARGB>& Colors, const std::vector<double>& Offsets,
                                                   std::string_view aMatrix)
{
    TdrawRadialGradientBrush::Initialize();
    AddStops(Colors, Offsets, aMatrix);
}

TdrawRadialGradientBrush::~TdrawRadialGradientBrush() = default;

// By default the circle touches the sides of the unit square, with the focus at its centre.
void TdrawRadialGradientBrush::Initialize()
{
    fPoint1 = MakePointF(0.5, 0.5);
    fRayon = 0.5;
    fPoint2 = MakePointF(0.5, 0.5);
}

// Foyer is where the first stop's colour lies, and the last stop's colour lies on the circle
// around Center.
void TdrawRadialGradientBrush::setRadialLimits(TGPPointF Center, double Rayon, TGPPointF Foyer)
{
    fPoint1 = Center;
    fRayon = Rayon;
    fPoint2 = Foyer;
}

std::unique_ptr<TGPBrush> TdrawRadialGradientBrush::GPBrush(const TGPRectF& Bounds, const TMatrix* Matrix)
{
    // With fewer than two stops the method returns before fCircle and fBMatrix are renewed, so
    // they may be absent or left from an earlier call. FillPath checks the stop count before using
    // them.
    if (fStopCount == 0)
        return nullptr;
    if (fStopCount == 1)
        return std::make_unique<TGPSolidBrush>(fColors[0]);
    fCircle = std::make_unique<TGPGraphicsPath>(FillModeAlternate);
    UpdateBrushMatrix(Bounds, Matrix);
    fCircle->AddEllipse(MakeRectF(fPoint1.X - fRayon, fPoint1.Y - fRayon, 2 * fRayon, 2 * fRayon));
    auto Brush = std::make_unique<TGPPathGradientBrush>(*fCircle);
    Brush->SetCenterPoint(fPoint2);
    Brush->SetWrapMode(PlatformWrap(fwrapMode));
    // The platform's positions run from the edge (0) to the centre (1).
    const auto N = static_cast<std::size_t>(fStopCount);
    FPlatformColors.assign(N, 0);
    FPlatformPositions.assign(N, 0);
    // Both lists are reversed: offsets 0, 0.25 and 1 become positions 0, 0.75 and 1, with the last
    // colour first.
    for (std::size_t K = 0; K < N; ++K) {
        FPlatformColors[K] = fColors[N - 1 - K];
        FPlatformPositions[K] = 1 - fOffsets[N - 1 - K];
    }
    // The platform requires the positions to begin at exactly 0 and end at 1, so the ends are
    // forced whatever the offsets were.
    FPlatformPositions.front() = 0;
    FPlatformPositions.back() = 1;
    Brush->SetInterpolationColors(FPlatformColors.data(), FPlatformPositions.data(), fStopCount);
    Brush->ResetTransform();
    Brush->MultiplyTransform(*fBMatrix);
    return Brush;
}

void TdrawRadialGradientBrush::FillPath(TGPGraphics& Graphics, const TGPGraphicsPath& Path, const TGPRectF& Bounds,
                                        const TMatrix* Matrix)
{
    const auto Brush = GPBrush(Bounds, Matrix);
    if (!Brush)
        return;
    // Pad: the last colour beyond the circle, painted by the brush itself
    // where the platform can; otherwise over the region outside the circle.
    auto* Platform = dynamic_cast<TGPPathGradientBrush*>(Brush.get());
    const bool Pad = fwrapMode == wmpad && fStopCount >= 2 && fCircle;
    // The setting call comes last in the chain, so it is tried only when padding is wanted and the
    // matrix can be mapped back. If it fails, control falls through to the two-step fill.
    if (Pad && Platform && Invertible(*fBMatrix) && Platform->SetBoundaryColorBeyond(true) == TStatus::Ok) {
        Graphics.FillRegion(*Brush, TGPRegion(Path));
        return;
    }
    Graphics.FillRegion(*Brush, TGPRegion(Path));
    if (!Pad)
        return;
    // fCircle is kept in gradient space, so a copy is mapped to the path's space; transforming the
    // member itself would leave it out of step with fPoint1 and fRayon.
    const auto Circle = fCircle->Clone();
    Circle->Transform(*fBMatrix);
    TGPRegion Outside(Path);
    Outside.Exclude(*Circle);
    Graphics.FillRegion(TGPSolidBrush(fColors[static_cast<std::size_t>(fStopCount - 1)]), Outside);
}
