#include "gdiplus.h"
#include "gdiplus_p.h"

#include "graphics.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

const char* StatusName(TStatus Status)
{
    switch (Status) {
    case TStatus::Ok: return "Ok";
    case TStatus::GenericError: return "GenericError";
    case TStatus::InvalidParameter: return "InvalidParameter";
    case TStatus::OutOfMemory: return "OutOfMemory";
    case TStatus::ObjectBusy: return "ObjectBusy";
    case TStatus::NotImplemented: return "NotImplemented";
    case TStatus::Win32Error: return "Win32Error";
    case TStatus::WrongState: return "WrongState";
    case TStatus::FileNotFound: return "FileNotFound";
    case TStatus::AccessDenied: return "AccessDenied";
    case TStatus::UnknownImageFormat: return "UnknownImageFormat";
    case TStatus::FontFamilyNotFound: return "FontFamilyNotFound";
    }
    return "GenericError";
}

// ---------------------------------------------------------------------------
// Matrices

TGPMatrix::TGPMatrix() : FM{1, 0, 0, 1, 0, 0} {}

TGPMatrix::TGPMatrix(float M11, float M12, float M21, float M22, float DX, float DY)
    : FM{M11, M12, M21, M22, DX, DY}
{
}

TGPMatrix::~TGPMatrix() = default;

QTransform QtTransformOf(const TGPMatrix& Matrix)
{
    float M[6];
    Matrix.GetElements(M);
    return QtTransformOf(M);
}

TStatus TGPMatrix::GetElements(float* Elements) const
{
    std::copy(FM, FM + 6, Elements);
    return SetStatus(TStatus::Ok);
}

TStatus TGPMatrix::SetElements(float M11, float M12, float M21, float M22, float DX, float DY)
{
    FM[0] = M11;
    FM[1] = M12;
    FM[2] = M21;
    FM[3] = M22;
    FM[4] = DX;
    FM[5] = DY;
    return SetStatus(TStatus::Ok);
}

TStatus TGPMatrix::Invert()
{
    const double A = FM[0], B = FM[1], C = FM[2], D = FM[3], E = FM[4], F = FM[5];
    const double Det = A * D - B * C;
    if (Det == 0 || !std::isfinite(Det))
        return SetStatus(TStatus::InvalidParameter);
    const double R[6] = {D / Det, -B / Det, -C / Det, A / Det, (C * F - D * E) / Det, (B * E - A * F) / Det};
    float Out[6];
    for (int I = 0; I < 6; ++I) {
        Out[I] = static_cast<float>(R[I]);
        if (!std::isfinite(Out[I]))
            return SetStatus(TStatus::InvalidParameter);
    }
    std::copy(Out, Out + 6, FM);
    return SetStatus(TStatus::Ok);
}

TStatus TGPMatrix::Multiply(const TGPMatrix& Matrix)
{
    // Qt maps row vectors: mapping by Matrix first, then by this, is Matrix * this.
    ElementsOf(QtTransformOf(Matrix.FM) * QtTransformOf(FM), FM);
    return SetStatus(TStatus::Ok);
}

TStatus TGPMatrix::Reset()
{
    return SetElements(1, 0, 0, 1, 0, 0);
}

bool TGPMatrix::IsIdentity() const
{
    return FM[0] == 1 && FM[1] == 0 && FM[2] == 0 && FM[3] == 1 && FM[4] == 0 && FM[5] == 0;
}

TStatus TGPMatrix::TransformPoints(TGPPointF* Points, int Count) const
{
    if (!Points || Count < 0)
        return SetStatus(TStatus::InvalidParameter);
    for (int I = 0; I < Count; ++I) {
        const double X = Points[I].X, Y = Points[I].Y;
        Points[I].X = static_cast<float>(double(FM[0]) * X + double(FM[2]) * Y + FM[4]);
        Points[I].Y = static_cast<float>(double(FM[1]) * X + double(FM[3]) * Y + FM[5]);
    }
    return SetStatus(TStatus::Ok);
}

// ---------------------------------------------------------------------------
// Font families

TGPFontFamily::TGPFontFamily(std::string_view Name)
{
    if (Name.empty()) {
        FLastStatus = TStatus::FontFamilyNotFound;
        return;
    }
    FFamily = MapFontFamily(Name);
    if (FFamily.empty())
        FLastStatus = TStatus::FontFamilyNotFound;
}

TGPFontFamily::~TGPFontFamily() = default;

// ---------------------------------------------------------------------------
// Paths

TGPGraphicsPath::TGPGraphicsPath(TGPFillMode FillMode) : FPath(std::make_unique<QPainterPath>())
{
    SetFillMode(FillMode);
}

TGPGraphicsPath::~TGPGraphicsPath() = default;

TStatus TGPGraphicsPath::SetFillMode(TGPFillMode FillMode)
{
    if (FillMode != FillModeAlternate && FillMode != FillModeWinding)
        return SetStatus(TStatus::InvalidParameter);
    FPath->setFillRule(FillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return SetStatus(TStatus::Ok);
}

TGPFillMode TGPGraphicsPath::GetFillMode() const
{
    return FPath->fillRule() == Qt::WindingFill ? FillModeWinding : FillModeAlternate;
}

TStatus TGPGraphicsPath::Reset()
{
    const Qt::FillRule Rule = FPath->fillRule();
    *FPath = QPainterPath();
    FPath->setFillRule(Rule);
    FNewFigure = true;
    FSingleEllipse = false;
    return SetStatus(TStatus::Ok);
}

std::unique_ptr<TGPGraphicsPath> TGPGraphicsPath::Clone() const
{
    auto Copy = std::make_unique<TGPGraphicsPath>(GetFillMode());
    *Copy->FPath = *FPath;
    Copy->FNewFigure = FNewFigure;
    Copy->FSingleEllipse = FSingleEllipse;
    Copy->FEllipse = FEllipse;
    return Copy;
}

void TGPGraphicsPath::AssignFigures(const TGPGraphicsPath& Source)
{
    const Qt::FillRule Rule = FPath->fillRule();
    *FPath = *Source.FPath;
    FPath->setFillRule(Rule);
    FNewFigure = Source.FNewFigure;
    FSingleEllipse = Source.FSingleEllipse;
    FEllipse = Source.FEllipse;
}

TStatus TGPGraphicsPath::StartFigure()
{
    FNewFigure = true;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::CloseFigure()
{
    if (!FNewFigure)
        FPath->closeSubpath();
    FNewFigure = true;
    return SetStatus(TStatus::Ok);
}

void TGPGraphicsPath::BeginSegment(double X, double Y)
{
    FSingleEllipse = false;
    const QPointF P(X, Y);
    if (FNewFigure) {
        FPath->moveTo(P);
        FNewFigure = false;
        return;
    }
    // Within a figure each segment joins the previous one's end.
    if (FPath->currentPosition() != P)
        FPath->lineTo(P);
}

static bool Finite(std::initializer_list<float> Values)
{
    return std::all_of(Values.begin(), Values.end(), [](float V) { return std::isfinite(V); });
}

TStatus TGPGraphicsPath::AddLine(float X1, float Y1, float X2, float Y2)
{
    if (!Finite({X1, Y1, X2, Y2}))
        return SetStatus(TStatus::InvalidParameter);
    BeginSegment(X1, Y1);
    FPath->lineTo(X2, Y2);
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::AddBezier(TGPPointF P1, TGPPointF C1, TGPPointF C2, TGPPointF P2)
{
    if (!Finite({P1.X, P1.Y, C1.X, C1.Y, C2.X, C2.Y, P2.X, P2.Y}))
        return SetStatus(TStatus::InvalidParameter);
    BeginSegment(P1.X, P1.Y);
    FPath->cubicTo(C1.X, C1.Y, C2.X, C2.Y, P2.X, P2.Y);
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::AddArc(const TGPRectF& Rect, float StartAngle, float SweepAngle)
{
    if (!Finite({Rect.X, Rect.Y, Rect.Width, Rect.Height, StartAngle, SweepAngle}) || Rect.Width <= 0 ||
        Rect.Height <= 0)
        return SetStatus(TStatus::InvalidParameter);
    const QRectF R(Rect.X, Rect.Y, Rect.Width, Rect.Height);
    // Qt counts angles the other way round.
    QPainterPath Start;
    Start.arcMoveTo(R, -StartAngle);
    const QPointF P = Start.currentPosition();
    BeginSegment(P.x(), P.y());
    FPath->arcTo(R, -StartAngle, -std::clamp(SweepAngle, -360.0f, 360.0f));
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::AddEllipse(const TGPRectF& Rect)
{
    if (!Finite({Rect.X, Rect.Y, Rect.Width, Rect.Height}))
        return SetStatus(TStatus::InvalidParameter);
    const bool WasEmpty = FPath->isEmpty();
    const QRectF R(Rect.X, Rect.Y, Rect.Width, Rect.Height);
    FPath->moveTo(R.right(), R.center().y());
    FPath->arcTo(R, 0, -360);
    FPath->closeSubpath();
    FNewFigure = true;
    FSingleEllipse = WasEmpty && Rect.Width > 0 && Rect.Height > 0;
    FEllipse = Rect;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::AddString(std::string_view Text, const TGPFontFamily& Family, int Style, float EmSize,
                                   TGPPointF Origin)
{
    if (Family.GetLastStatus() != TStatus::Ok)
        return SetStatus(TStatus::FontFamilyNotFound);
    if (!Finite({EmSize, Origin.X, Origin.Y}) || EmSize <= 0)
        return SetStatus(TStatus::InvalidParameter);
    if (Text.empty())
        return SetStatus(TStatus::Ok);
    // Qt's pixel sizes are whole: outline at a reference size and scale, so
    // that fractional em sizes keep their proportions; no hinting, which
    // would bend the outline to the reference size's pixel grid.
    constexpr int ReferenceSize = 512;
    QFont Font(QString::fromStdString(Family.Family()));
    Font.setPixelSize(ReferenceSize);
    Font.setHintingPreference(QFont::PreferNoHinting);
    Font.setKerning(true);
    Font.setBold(Style & FontStyleBold);
    Font.setItalic(Style & FontStyleItalic);
    Font.setUnderline(Style & FontStyleUnderline);
    Font.setStrikeOut(Style & FontStyleStrikeout);
    QPainterPath Outline;
    Outline.addText(QPointF(0, 0), Font, QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
    const double Scale = double(EmSize) / ReferenceSize;
    const double Ascent = QFontMetricsF(Font).ascent() * Scale;
    QTransform T;
    T.translate(Origin.X, Origin.Y + Ascent);
    T.scale(Scale, Scale);
    Outline = T.map(Outline);
    Outline.setFillRule(FPath->fillRule());
    FPath->addPath(Outline);
    FNewFigure = true;
    FSingleEllipse = false;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::GetBounds(TGPRectF& Bounds) const
{
    const QRectF R = FPath->boundingRect();
    Bounds = {float(R.x()), float(R.y()), float(R.width()), float(R.height())};
    return TStatus::Ok;
}

TStatus TGPGraphicsPath::Transform(const TGPMatrix& Matrix)
{
    const Qt::FillRule Rule = FPath->fillRule();
    *FPath = QtTransformOf(Matrix).map(*FPath);
    FPath->setFillRule(Rule);
    FSingleEllipse = false;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphicsPath::Widen(const TGPPen& Pen, float Flatness, TGPGraphics* Device, float* Coverage)
{
    if (Coverage)
        *Coverage = 1;
    if (!(Flatness > 0))
        return SetStatus(TStatus::InvalidParameter);
    // A graphics that cannot draw now (its canvas held) shows nothing of
    // the path: its dashes are cut along the whole of it.
    TGPStrokeView View;
    const bool Viewed = Device && Device->GetStrokeView(View) == TStatus::Ok;
    // The outline keeps its curves, which are within any flatness.
    *FPath = Pen.StrokeOutline(*FPath, nullptr, Coverage, Viewed ? &View : nullptr);
    FPath->setFillRule(Qt::WindingFill);
    FNewFigure = true;
    FSingleEllipse = false;
    return SetStatus(TStatus::Ok);
}

bool TGPGraphicsPath::IsEmpty() const
{
    return FPath->isEmpty();
}

bool TGPGraphicsPath::IsSingleEllipse(TGPRectF& Rect) const
{
    if (!FSingleEllipse)
        return false;
    Rect = FEllipse;
    return true;
}

// ---------------------------------------------------------------------------
// Regions

TGPRegion::TGPRegion() : FPath(std::make_unique<QPainterPath>()) {}

TGPRegion::TGPRegion(const TGPGraphicsPath& Path) : FPath(std::make_unique<QPainterPath>(Path.QtPath())) {}

TGPRegion::~TGPRegion() = default;

TStatus TGPRegion::Union(const TGPGraphicsPath& Path)
{
    *FPath = FPath->united(Path.QtPath());
    return SetStatus(TStatus::Ok);
}

TStatus TGPRegion::Union(const TGPRegion& Region)
{
    *FPath = FPath->united(*Region.FPath);
    return SetStatus(TStatus::Ok);
}

TStatus TGPRegion::Intersect(const TGPGraphicsPath& Path)
{
    *FPath = FPath->intersected(Path.QtPath());
    return SetStatus(TStatus::Ok);
}

TStatus TGPRegion::Intersect(const TGPRegion& Region)
{
    *FPath = FPath->intersected(*Region.FPath);
    return SetStatus(TStatus::Ok);
}

TStatus TGPRegion::Exclude(const TGPGraphicsPath& Path)
{
    *FPath = FPath->subtracted(Path.QtPath());
    return SetStatus(TStatus::Ok);
}

TStatus TGPRegion::Exclude(const TGPRegion& Region)
{
    *FPath = FPath->subtracted(*Region.FPath);
    return SetStatus(TStatus::Ok);
}

bool TGPRegion::IsEmpty() const
{
    return FPath->isEmpty() || FPath->boundingRect().isEmpty();
}

std::unique_ptr<QRegion> TGPRegion::GetHRGN(const TGPGraphics& Graphics) const
{
    const QPainterPath Device = QtTransformOf(Graphics.WorldElements()).map(*FPath);
    const QRectF Bounds = Device.boundingRect();
    if (Device.isEmpty() || Bounds.isEmpty()) {
        SetStatus(TStatus::Ok);
        return std::make_unique<QRegion>();
    }
    const QRect Box = Bounds.toAlignedRect();
    if (!BitmapSizeAllowed(Box.width(), Box.height())) {
        SetStatus(TStatus::OutOfMemory);
        return nullptr;
    }
    // Rasterised without anti-aliasing: a pixel belongs when its centre is inside.
    QImage Mask(Box.size(), QImage::Format_ARGB32_Premultiplied);
    if (Mask.isNull()) {
        SetStatus(TStatus::OutOfMemory);
        return nullptr;
    }
    Mask.fill(0);
    {
        QPainter P(&Mask);
        P.setRenderHint(QPainter::Antialiasing, false);
        P.translate(-Box.x(), -Box.y());
        P.fillPath(Device, Qt::white);
    }
    // Rows with the same runs make one band, as the platform keeps regions.
    std::vector<QRect> Runs;
    std::vector<std::pair<int, int>> Band, Row;
    std::size_t BandStart = 0;
    for (int Y = 0; Y <= Mask.height(); ++Y) {
        Row.clear();
        if (Y < Mask.height()) {
            const auto* Pixels = reinterpret_cast<const QRgb*>(Mask.constScanLine(Y));
            int X = 0;
            while (X < Mask.width()) {
                while (X < Mask.width() && qAlpha(Pixels[X]) == 0)
                    ++X;
                const int Start = X;
                while (X < Mask.width() && qAlpha(Pixels[X]) != 0)
                    ++X;
                if (X > Start)
                    Row.emplace_back(Start, X - Start);
            }
        }
        if (Y > 0 && Row == Band && !Row.empty()) {
            for (std::size_t I = BandStart; I < Runs.size(); ++I)
                Runs[I].setHeight(Runs[I].height() + 1);
            continue;
        }
        BandStart = Runs.size();
        for (const auto& [Start, Length] : Row)
            Runs.emplace_back(Box.x() + Start, Box.y() + Y, Length, 1);
        Band = Row;
    }
    auto Result = std::make_unique<QRegion>();
    if (!Runs.empty())
        Result->setRects(Runs.data(), static_cast<int>(Runs.size()));
    SetStatus(TStatus::Ok);
    return Result;
}
