#include "gdiplus.h"
#include "gdiplus_p.h"

#include <QLinearGradient>
#include <QList>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Pens

TGPPen::TGPPen(ARGB Color, float Width) : FColor(Color), FWidth(Width) {}

TGPPen::~TGPPen() = default;

TStatus TGPPen::SetColor(ARGB Color)
{
    FColor = Color;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetWidth(float Width)
{
    if (!std::isfinite(Width) || Width < 0)
        return SetStatus(TStatus::InvalidParameter);
    FWidth = Width;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetAlignment(TGPPenAlignment Alignment)
{
    return SetStatus(Alignment == PenAlignmentCenter ? TStatus::Ok : TStatus::NotImplemented);
}

static bool ValidCap(TGPLineCap Cap)
{
    return Cap == LineCapFlat || Cap == LineCapSquare || Cap == LineCapRound;
}

TStatus TGPPen::SetStartCap(TGPLineCap Cap)
{
    if (!ValidCap(Cap))
        return SetStatus(TStatus::InvalidParameter);
    FStartCap = Cap;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetEndCap(TGPLineCap Cap)
{
    if (!ValidCap(Cap))
        return SetStatus(TStatus::InvalidParameter);
    FEndCap = Cap;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetLineJoin(TGPLineJoin Join)
{
    if (Join != LineJoinMiter && Join != LineJoinBevel && Join != LineJoinRound)
        return SetStatus(TStatus::InvalidParameter);
    FLineJoin = Join;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetMiterLimit(float Limit)
{
    if (std::isnan(Limit))
        return SetStatus(TStatus::InvalidParameter);
    FMiterLimit = std::max(Limit, 1.0f);
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetDashStyle(TGPDashStyle Style)
{
    if (Style != DashStyleSolid && Style != DashStyleCustom)
        return SetStatus(TStatus::NotImplemented);
    FDashStyle = Style;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetDashPattern(const float* Pattern, int Count)
{
    if (!Pattern || Count <= 0)
        return SetStatus(TStatus::InvalidParameter);
    // Lists straight from documents: SVG refuses negative lengths and a
    // pattern that sums to nothing, and repeats an odd one.
    double Sum = 0;
    for (int I = 0; I < Count; ++I) {
        if (!std::isfinite(Pattern[I]) || Pattern[I] < 0)
            return SetStatus(TStatus::InvalidParameter);
        Sum += Pattern[I];
    }
    if (!(Sum > 0) || !std::isfinite(Sum))
        return SetStatus(TStatus::InvalidParameter);
    FDashPattern.assign(Pattern, Pattern + Count);
    if (Count % 2 != 0)
        FDashPattern.insert(FDashPattern.end(), Pattern, Pattern + Count);
    FDashStyle = DashStyleCustom;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetDashOffset(float Offset)
{
    if (!std::isfinite(Offset))
        return SetStatus(TStatus::InvalidParameter);
    FDashOffset = Offset;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPen::SetTransform(const TGPMatrix& Matrix)
{
    float M[6];
    Matrix.GetElements(M);
    const double Det = double(M[0]) * M[3] - double(M[1]) * M[2];
    if (Det == 0 || !std::isfinite(Det) || !std::all_of(M, M + 6, [](float V) { return std::isfinite(V); }))
        return SetStatus(TStatus::InvalidParameter);
    std::copy(M, M + 6, FTransform);
    return SetStatus(TStatus::Ok);
}

static Qt::PenCapStyle QtCap(TGPLineCap Cap)
{
    switch (Cap) {
    case LineCapSquare: return Qt::SquareCap;
    case LineCapRound: return Qt::RoundCap;
    default: return Qt::FlatCap;
    }
}

static Qt::PenJoinStyle QtJoin(TGPLineJoin Join)
{
    switch (Join) {
    case LineJoinBevel: return Qt::BevelJoin;
    case LineJoinRound: return Qt::RoundJoin;
    default: return Qt::SvgMiterJoin;
    }
}

TGPStrokeMemo::TGPStrokeMemo() = default;

TGPStrokeMemo::~TGPStrokeMemo() = default;

std::vector<float> TGPPen::Nib() const
{
    std::vector<float> Nib{FWidth,
                           static_cast<float>(FStartCap),
                           static_cast<float>(FLineJoin),
                           FMiterLimit,
                           static_cast<float>(FDashStyle),
                           FDashOffset};
    Nib.insert(Nib.end(), FTransform, FTransform + 6);
    Nib.insert(Nib.end(), FDashPattern.begin(), FDashPattern.end());
    return Nib;
}

// Equal element by element, to the bit (Qt's own comparison is fuzzy).
static bool SameFigures(const QPainterPath& A, const QPainterPath& B)
{
    if (A.elementCount() != B.elementCount())
        return false;
    for (int I = 0; I < A.elementCount(); ++I) {
        const QPainterPath::Element& E = A.elementAt(I);
        const QPainterPath::Element& F = B.elementAt(I);
        if (E.type != F.type || E.x != F.x || E.y != F.y)
            return false;
    }
    return true;
}

// The length of the lines through the path's points, control points
// included: never less than the path's own length.
static double PolygonLength(const QPainterPath& Path)
{
    double Length = 0;
    for (int I = 1; I < Path.elementCount(); ++I) {
        const QPainterPath::Element& E = Path.elementAt(I);
        if (E.type == QPainterPath::MoveToElement)
            continue;
        const QPainterPath::Element& Before = Path.elementAt(I - 1);
        Length += std::hypot(E.x - Before.x, E.y - Before.y);
    }
    return Length;
}

QPainterPath TGPPen::StrokeOutline(const QPainterPath& Path, TGPStrokeMemo* Memo, float* Coverage) const
{
    if (Coverage)
        *Coverage = 1;
    if (!(FWidth > 0) || Path.isEmpty())
        return {};
    std::vector<float> Key;
    if (Memo) {
        Key = Nib();
        if (Memo->FOutline && Memo->FNib == Key && SameFigures(*Memo->FPath, Path)) {
            if (Coverage)
                *Coverage = Memo->FCoverage;
            return *Memo->FOutline;
        }
    }
    // The transform shapes the nib: stroke the path as it was before the
    // transform, then map the outline forward.
    const QTransform T = QtTransformOf(FTransform);
    const bool Plain = T.isIdentity();
    const QPainterPath Nibbed = Plain ? Path : T.inverted().map(Path);
    QPainterPathStroker Stroker;
    Stroker.setWidth(FWidth);
    // Qt has one cap for both ends; the drawing layer always sets them alike.
    Stroker.setCapStyle(QtCap(FStartCap));
    Stroker.setJoinStyle(QtJoin(FLineJoin));
    // Qt measures its limit in half widths from the join point to the tip,
    // which equals the miter length in widths.
    Stroker.setMiterLimit(FMiterLimit);
    float Painted = 1;
    if (FDashStyle == DashStyleCustom && !FDashPattern.empty()) {
        double Pattern = 0, On = 0;
        for (std::size_t I = 0; I < FDashPattern.size(); ++I) {
            Pattern += FDashPattern[I];
            if (I % 2 == 0)
                On += FDashPattern[I];
        }
        if (PolygonLength(Nibbed) / (Pattern * FWidth) <= MaxStrokeDashes) {
            Stroker.setDashPattern(QList<qreal>(FDashPattern.begin(), FDashPattern.end()));
            Stroker.setDashOffset(FDashOffset / FWidth);
        } else {
            Painted = static_cast<float>(std::min(1.0, On / Pattern));
        }
    }
    QPainterPath Outline = Stroker.createStroke(Nibbed);
    if (!Plain)
        Outline = T.map(Outline);
    Outline.setFillRule(Qt::WindingFill);
    if (Coverage)
        *Coverage = Painted;
    if (Memo) {
        Memo->FOutline.reset();
        Memo->FPath = std::make_unique<QPainterPath>(Path);
        Memo->FNib = std::move(Key);
        Memo->FCoverage = Painted;
        Memo->FOutline = std::make_unique<QPainterPath>(Outline);
    }
    return Outline;
}

// ---------------------------------------------------------------------------
// Brushes

TGPBrush::~TGPBrush() = default;

TGPSolidBrush::TGPSolidBrush(ARGB Color) : FColor(Color) {}

TGPSolidBrush::~TGPSolidBrush() = default;

TStatus TGPSolidBrush::SetColor(ARGB Color)
{
    FColor = Color;
    return SetStatus(TStatus::Ok);
}

bool TGPSolidBrush::Paint(TGPBrushPaint& Paint) const
{
    Paint.Brush = QBrush(QtColorOf(FColor));
    return true;
}

bool MakeStops(const ARGB* Colors, const float* Positions, int Count, std::vector<std::pair<float, ARGB>>& Stops)
{
    if (!Colors || !Positions || Count < 2)
        return false;
    std::vector<std::pair<float, ARGB>> Result;
    Result.reserve(static_cast<std::size_t>(Count));
    float Previous = 0;
    for (int I = 0; I < Count; ++I) {
        float P = std::isnan(Positions[I]) ? Previous : std::clamp(Positions[I], 0.0f, 1.0f);
        if (I > 0)
            P = std::max(P, Previous);
        Result.emplace_back(P, Colors[I]);
        Previous = P;
    }
    Stops = std::move(Result);
    return true;
}

// Qt keeps only the last of stops at one position: spread equal positions
// by a step far below the gradient table's resolution, so hard edges stay.
static QGradientStops QtStops(const std::vector<std::pair<float, ARGB>>& Stops, bool Reversed)
{
    constexpr double Step = 1e-6;
    const std::size_t N = Stops.size();
    std::vector<double> Positions(N);
    std::vector<ARGB> Colors(N);
    for (std::size_t I = 0; I < N; ++I) {
        const auto& S = Reversed ? Stops[N - 1 - I] : Stops[I];
        Positions[I] = Reversed ? 1.0 - S.first : S.first;
        Colors[I] = S.second;
    }
    for (std::size_t I = 1; I < N; ++I)
        Positions[I] = std::max(Positions[I], Positions[I - 1] + Step);
    for (std::size_t I = N; I-- > 0;) {
        const double Ceiling = I + 1 < N ? Positions[I + 1] - Step : 1.0;
        Positions[I] = std::clamp(std::min(Positions[I], Ceiling), 0.0, 1.0);
    }
    QGradientStops Result;
    Result.reserve(static_cast<qsizetype>(N));
    for (std::size_t I = 0; I < N; ++I)
        Result.append({Positions[I], QtColorOf(Colors[I])});
    return Result;
}

static QGradient::Spread QtSpread(TGPWrapMode Mode)
{
    switch (Mode) {
    case WrapModeTile: return QGradient::RepeatSpread;
    case WrapModeTileFlipX: return QGradient::ReflectSpread;
    default: return QGradient::PadSpread;
    }
}

static bool ValidWrap(TGPWrapMode Mode)
{
    return Mode == WrapModeTile || Mode == WrapModeTileFlipX || Mode == WrapModeClamp;
}

static void AppendTransform(float* Transform, const TGPMatrix& Matrix)
{
    ElementsOf(QtTransformOf(Transform) * QtTransformOf(Matrix), Transform);
}

TGPLinearGradientBrush::TGPLinearGradientBrush(TGPPointF Point1, TGPPointF Point2, ARGB Color1, ARGB Color2)
    : FPoint1(Point1), FPoint2(Point2), FStops{{0.0f, Color1}, {1.0f, Color2}}
{
}

TGPLinearGradientBrush::~TGPLinearGradientBrush() = default;

TStatus TGPLinearGradientBrush::SetWrapMode(TGPWrapMode Mode)
{
    if (!ValidWrap(Mode))
        return SetStatus(TStatus::InvalidParameter);
    FWrapMode = Mode;
    return SetStatus(TStatus::Ok);
}

TStatus TGPLinearGradientBrush::SetInterpolationColors(const ARGB* Colors, const float* Positions, int Count)
{
    return SetStatus(MakeStops(Colors, Positions, Count, FStops) ? TStatus::Ok : TStatus::InvalidParameter);
}

TStatus TGPLinearGradientBrush::MultiplyTransform(const TGPMatrix& Matrix)
{
    AppendTransform(FTransform, Matrix);
    return SetStatus(TStatus::Ok);
}

bool TGPLinearGradientBrush::Paint(TGPBrushPaint& Paint) const
{
    // A gradient without a length paints its last colour, as SVG does.
    if (FPoint1.X == FPoint2.X && FPoint1.Y == FPoint2.Y) {
        Paint.Brush = QBrush(QtColorOf(FStops.back().second));
        return true;
    }
    QLinearGradient Gradient(FPoint1.X, FPoint1.Y, FPoint2.X, FPoint2.Y);
    Gradient.setStops(QtStops(FStops, false));
    Gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    Gradient.setSpread(QtSpread(FWrapMode));
    Paint.Brush = QBrush(Gradient);
    Paint.Brush.setTransform(QtTransformOf(FTransform));
    return true;
}

TGPPathGradientBrush::TGPPathGradientBrush(const TGPGraphicsPath& Path)
    : FStops{{0.0f, 0xFFFFFFFF}, {1.0f, 0xFF000000}}
{
    TGPRectF R;
    if (!Path.IsSingleEllipse(R)) {
        SetStatus(TStatus::NotImplemented);
        return;
    }
    FValid = true;
    FRX = R.Width / 2.0;
    FRY = R.Height / 2.0;
    FCX = R.X + FRX;
    FCY = R.Y + FRY;
    FCenter = {float(FCX), float(FCY)};
}

TGPPathGradientBrush::~TGPPathGradientBrush() = default;

TStatus TGPPathGradientBrush::SetCenterPoint(TGPPointF Point)
{
    if (!FValid)
        return SetStatus(TStatus::NotImplemented);
    if (!std::isfinite(Point.X) || !std::isfinite(Point.Y))
        return SetStatus(TStatus::InvalidParameter);
    FCenter = Point;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPathGradientBrush::SetWrapMode(TGPWrapMode Mode)
{
    if (!ValidWrap(Mode))
        return SetStatus(TStatus::InvalidParameter);
    FWrapMode = Mode;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPathGradientBrush::SetBoundaryColorBeyond(bool Value)
{
    if (!FValid || !(FRX > 0) || !(FRY > 0) || !std::isfinite(FRX) || !std::isfinite(FRY))
        return SetStatus(TStatus::NotImplemented);
    FBeyond = Value;
    return SetStatus(TStatus::Ok);
}

TStatus TGPPathGradientBrush::SetInterpolationColors(const ARGB* Colors, const float* Positions, int Count)
{
    return SetStatus(MakeStops(Colors, Positions, Count, FStops) ? TStatus::Ok : TStatus::InvalidParameter);
}

TStatus TGPPathGradientBrush::ResetTransform()
{
    const float Identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(Identity, Identity + 6, FTransform);
    return SetStatus(TStatus::Ok);
}

TStatus TGPPathGradientBrush::MultiplyTransform(const TGPMatrix& Matrix)
{
    AppendTransform(FTransform, Matrix);
    return SetStatus(TStatus::Ok);
}

bool TGPPathGradientBrush::Paint(TGPBrushPaint& Paint) const
{
    if (!FValid)
        return false;
    // In the ellipse's own space it is the unit circle, and the gradient is
    // Qt's radial one with its focal point at the centre point: positions
    // run from the focal point (Qt 0) to the circle (Qt 1), reversed.
    double FX = (FCenter.X - FCX) / FRX;
    double FY = (FCenter.Y - FCY) / FRY;
    const double Distance = std::hypot(FX, FY);
    constexpr double Inside = 0.999;
    if (Distance > Inside) {
        FX *= Inside / Distance;
        FY *= Inside / Distance;
    }
    QRadialGradient Gradient(QPointF(0, 0), 1.0, QPointF(FX, FY));
    Gradient.setStops(QtStops(FStops, true));
    Gradient.setInterpolationMode(QGradient::ComponentInterpolation);
    Gradient.setSpread(QtSpread(FWrapMode));
    const QTransform Ellipse(FRX, 0, 0, FRY, FCX, FCY);
    const QTransform Brush = QtTransformOf(FTransform);
    Paint.Brush = QBrush(Gradient);
    Paint.Brush.setTransform(Ellipse * Brush);
    if (FWrapMode == WrapModeClamp && !FBeyond) {
        QPainterPath Boundary;
        Boundary.addEllipse(QRectF(FCX - FRX, FCY - FRY, 2 * FRX, 2 * FRY));
        Paint.HasArea = true;
        Paint.Area = Brush.map(Boundary);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Image attributes

TGPImageAttributes::TGPImageAttributes() = default;

TGPImageAttributes::~TGPImageAttributes() = default;

TStatus TGPImageAttributes::SetColorMatrix(const TGPColorMatrix& Matrix)
{
    FMatrix = Matrix;
    FHasMatrix = true;
    return TStatus::Ok;
}
