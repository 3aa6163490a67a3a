#include "gdiplus.h"
#include "gdiplus_p.h"

#include <QLinearGradient>
#include <QList>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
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

namespace {

std::atomic<std::int64_t> MemoElements{0};

} // namespace

TGPStrokeMemo::TGPStrokeMemo() = default;

TGPStrokeMemo::~TGPStrokeMemo()
{
    Clear();
}

std::int64_t TGPStrokeMemo::ElementsKept()
{
    return MemoElements.load();
}

void TGPStrokeMemo::Clear()
{
    MemoElements -= FElements;
    FElements = 0;
    FOutline.reset();
    FPath.reset();
    FNib.clear();
}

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

namespace {

thread_local std::uint64_t DashesMade = 0;
thread_local std::uint64_t DashSteps = 0;

// Lines one piece of a curve is cut into at most for dashing.
constexpr int MaxDashCurveLines = 512;

// A piece of a curve needing more lines than this, and reaching past the
// device box, is halved first, at most MaxDashHalvings times.
constexpr double SplitAbove = 16;
constexpr int MaxDashHalvings = 40;

// Cuts a path into its dashes: open figures of lines, each one dash, where
// the stroke may reach the device box; what lies outside moves the pattern
// on without making anything. Each figure starts the pattern anew. Gives up
// once more than Limit dashes are made.
class TDasher
{
public:
    // Pattern and Offset in the path's units; Device maps them to pixels.
    // Dot: the length an empty dash is drawn, 0 for none.
    TDasher(const std::vector<double>& Pattern, double Offset, const QTransform& Device, const QRectF& Box,
            bool Bounded, double Limit, double Dot)
        : FPattern(Pattern), FDevice(Device), FBox(Box), FBounded(Bounded), FLimit(Limit), FDot(Dot)
    {
        FEnds.reserve(FPattern.size());
        for (double Entry : FPattern) {
            FSum += Entry;
            FEnds.push_back(FSum);
        }
        double Phase = std::fmod(Offset, FSum);
        if (Phase < 0)
            Phase += FSum;
        Step(Phase, FStartIndex, FStartLeft);
    }

    // False when the dashes would be more than the limit.
    bool Run(const QPainterPath& Path)
    {
        const int N = Path.elementCount();
        QPointF Current;
        for (int I = 0; I < N && FDashes <= FLimit; ++I) {
            const QPainterPath::Element& E = Path.elementAt(I);
            const QPointF P(E.x, E.y);
            if (E.type == QPainterPath::MoveToElement) {
                EndFigure(Current);
                FIndex = FStartIndex;
                FLeft = FStartLeft;
                FOpen = false;
                FFigureStart = P;
                FFigureFirstDash = NoDash;
                FWalked = false;
            } else if (E.type == QPainterPath::CurveToElement && I + 2 < N) {
                const QPointF C2(Path.elementAt(I + 1).x, Path.elementAt(I + 1).y);
                const QPointF P3(Path.elementAt(I + 2).x, Path.elementAt(I + 2).y);
                Curve(Current, P, C2, P3);
                I += 2;
                Current = P3;
                continue;
            } else {
                Line(Current, P);
            }
            Current = P;
        }
        EndFigure(Current);
        return FDashes <= FLimit;
    }

    // The dashes as open figures of lines.
    QPainterPath Dashes() const
    {
        QPainterPath Result;
        Result.reserve(static_cast<int>(std::min<std::size_t>(FPoints.size(), INT_MAX / 2)));
        std::size_t Dropped = 0;
        for (std::size_t K = 0; K < FStarts.size(); ++K) {
            if (Dropped < FDropped.size() && FDropped[Dropped] == K) {
                ++Dropped;
                continue;
            }
            const std::size_t End = K + 1 < FStarts.size() ? FStarts[K + 1] : FPoints.size();
            Result.moveTo(FPoints[FStarts[K]]);
            for (std::size_t I = FStarts[K] + 1; I < End; ++I) {
                if (I < FKinds.size() && FKinds[I] == 1 && I + 2 < End) {
                    Result.cubicTo(FPoints[I], FPoints[I + 1], FPoints[I + 2]);
                    I += 2;
                } else {
                    Result.lineTo(FPoints[I]);
                }
            }
        }
        return Result;
    }
    std::int64_t Count() const { return FDashes; }

private:
    std::size_t Next(std::size_t I) const { return I + 1 < FPattern.size() ? I + 1 : 0; }

    // The entry that a phase within one pattern falls in, and what is left
    // of it: found by halving over the entries' ends, so that a pattern of
    // many entries costs no walk through them.
    void Step(double Phase, std::size_t& Index, double& Left) const
    {
        ++DashSteps;
        auto End = std::lower_bound(FEnds.begin(), FEnds.end(), Phase);
        // An entry ending right here is done, save an empty one: an empty
        // dash where the pattern starts is still drawn.
        if (End != FEnds.end() && *End == Phase && FPattern[static_cast<std::size_t>(End - FEnds.begin())] > 0)
            ++End;
        Index = End == FEnds.end() ? 0 : static_cast<std::size_t>(End - FEnds.begin());
        Left = End == FEnds.end() ? FPattern[0] : *End - Phase;
    }

    // Moves the pattern on by Length without making anything: whole
    // patterns go by arithmetic, the rest by Step.
    void Skip(double Length)
    {
        FOpen = false;
        FWalked = FWalked || Length > 0;
        if (Length < FLeft) {
            FLeft -= Length;
            return;
        }
        // Where the current entry ends within the pattern, and so where the
        // pattern is once Length has gone by.
        double Phase = std::fmod(FEnds[FIndex] + (Length - FLeft), FSum);
        if (!(Phase >= 0))
            Phase = 0;
        Step(Phase, FIndex, FLeft);
    }

    // Dashes along A to B, Length long.
    void Walk(const QPointF& A, const QPointF& B, double Length)
    {
        const auto At = [&](double D) { return Length > 0 ? A + (B - A) * (D / Length) : A; };
        double Done = 0;
        while (FDashes <= FLimit) {
            ++DashSteps;
            const bool On = FIndex % 2 == 0;
            if (FLeft > Length - Done) {
                if (On) {
                    Open(At(Done), Done == 0);
                    FPoints.push_back(B);
                }
                FLeft -= Length - Done;
                return;
            }
            if (On) {
                const bool Fresh = !FOpen;
                Open(At(Done), Done == 0);
                // An empty dash is a dot along the path where caps draw one.
                if (Fresh && FLeft == 0 && FDot > 0 && Length > 0)
                    FPoints.push_back(At(Done) + (B - A) * (FDot / Length));
                else
                    FPoints.push_back(At(Done + FLeft));
            }
            FOpen = false;
            Done += FLeft;
            FIndex = Next(FIndex);
            FLeft = FPattern[FIndex];
        }
    }

    // Starts a dash at P unless one is open; Here: P is where the walk of
    // the current line began.
    void Open(const QPointF& P, bool Here)
    {
        if (FOpen)
            return;
        if (Here && !FWalked && FFigureFirstDash == NoDash)
            FFigureFirstDash = FStarts.size();
        FStarts.push_back(FPoints.size());
        FPoints.push_back(P);
        FOpen = true;
        ++FDashes;
    }

    // A closed figure whose pattern is on where it starts and where it ends
    // has one dash there, joined round its start rather than two that meet
    // with their ends: the first dash's points go on the last one.
    void EndFigure(const QPointF& Current)
    {
        if (!FOpen || FFigureFirstDash == NoDash || Current != FFigureStart || FFigureFirstDash + 1 >= FStarts.size())
            return;
        const std::size_t First = FStarts[FFigureFirstDash];
        const std::size_t End = FStarts[FFigureFirstDash + 1];
        FKinds.resize(FPoints.size(), 0);
        for (std::size_t I = First + 1; I < End; ++I) {
            FPoints.push_back(FPoints[I]);
            FKinds.push_back(FKinds[I]);
        }
        FDropped.push_back(FFigureFirstDash);
    }

    void Line(const QPointF& A, const QPointF& B)
    {
        const double Length = std::hypot(B.x() - A.x(), B.y() - A.y());
        if (!std::isfinite(Length)) {
            FOpen = false;
            return;
        }
        double T0 = 0, T1 = 1;
        if (FBounded && !Clip(FDevice.map(A), FDevice.map(B), T0, T1)) {
            Skip(Length);
            return;
        }
        if (T0 > 0)
            Skip(T0 * Length);
        Walk(A + (B - A) * T0, A + (B - A) * T1, (T1 - T0) * Length);
        if (T1 < 1)
            Skip((1 - T1) * Length);
        FWalked = FWalked || Length > 0;
    }

    // The part of the device line A to B within the box, as T0 to T1 of it
    // (Liang-Barsky); false when none of it is.
    bool Clip(const QPointF& A, const QPointF& B, double& T0, double& T1) const
    {
        const double DX = B.x() - A.x(), DY = B.y() - A.y();
        const double P[4] = {-DX, DX, -DY, DY};
        const double Q[4] = {A.x() - FBox.left(), FBox.right() - A.x(), A.y() - FBox.top(), FBox.bottom() - A.y()};
        for (int K = 0; K < 4; ++K) {
            if (P[K] == 0) {
                if (Q[K] < 0)
                    return false;
                continue;
            }
            const double R = Q[K] / P[K];
            if (P[K] < 0)
                T0 = std::max(T0, R);
            else
                T1 = std::min(T1, R);
        }
        return T0 <= T1 && std::isfinite(T0) && std::isfinite(T1);
    }

    // The curve cut into lines where its stroke may reach the box, as the
    // device cut of fills does: a piece wholly outside only moves the
    // pattern on, and a piece needing many lines that reaches past the box is
    // halved first.
    void Curve(const QPointF& P0, const QPointF& P1, const QPointF& P2, const QPointF& P3)
    {
        struct TPending
        {
            QPointF P[4];
            int Halvings;
        };
        TPending Stack[MaxDashHalvings + 1];
        int Top = 0;
        Stack[Top++] = {{P0, P1, P2, P3}, 0};
        while (Top > 0 && FDashes <= FLimit) {
            const TPending Item = Stack[--Top];
            const QPointF* P = Item.P;
            const QPointF D[4] = {FDevice.map(P[0]), FDevice.map(P[1]), FDevice.map(P[2]), FDevice.map(P[3])};
            const double Needed = CurveLinesNeeded(D[0], D[1], D[2], D[3]);
            bool Inside = true;
            if (FBounded) {
                const double Left = std::min({D[0].x(), D[1].x(), D[2].x(), D[3].x()});
                const double Right = std::max({D[0].x(), D[1].x(), D[2].x(), D[3].x()});
                const double Upper = std::min({D[0].y(), D[1].y(), D[2].y(), D[3].y()});
                const double Lower = std::max({D[0].y(), D[1].y(), D[2].y(), D[3].y()});
                // The curve lies within its control points' bounds.
                if (!(Right >= FBox.left() && Left <= FBox.right() && Lower >= FBox.top() && Upper <= FBox.bottom())) {
                    const double Length = CurveLength(P[0], P[1], P[2], P[3]);
                    if (std::isfinite(Length))
                        Skip(Length);
                    else
                        FOpen = false;
                    continue;
                }
                Inside = Left >= FBox.left() && Right <= FBox.right() && Upper >= FBox.top() && Lower <= FBox.bottom();
            }
            if (std::isfinite(Needed) && Needed > SplitAbove && !Inside && Item.Halvings < MaxDashHalvings) {
                // The first half is dashed first, so it goes on top.
                const QPointF A = (P[0] + P[1]) / 2, B = (P[1] + P[2]) / 2, C = (P[2] + P[3]) / 2;
                const QPointF AB = (A + B) / 2, BC = (B + C) / 2, Mid = (AB + BC) / 2;
                Stack[Top++] = {{Mid, BC, C, P[3]}, Item.Halvings + 1};
                Stack[Top++] = {{P[0], A, AB, Mid}, Item.Halvings + 1};
                continue;
            }
            const int Lines =
                std::isfinite(Needed) ? std::clamp(static_cast<int>(std::ceil(Needed)), 1, MaxDashCurveLines) : 1;
            const std::size_t Base = FPoints.size();
            const std::size_t FirstDash = FStarts.size();
            // A dash open here ends at the curve's start.
            const bool Continues = FOpen && Base > 0;
            // Where each line's points begin in FPoints.
            std::size_t Marks[MaxDashCurveLines + 1];
            QPointF Before = P[0];
            int Done = 0;
            for (int K = 1; K <= Lines && FDashes <= FLimit; ++K) {
                const double U = double(K) / Lines, V = 1 - U;
                const QPointF After =
                    K == Lines ? P[3] : V * V * V * P[0] + 3 * V * V * U * P[1] + 3 * V * U * U * P[2] + U * U * U * P[3];
                Marks[K - 1] = FPoints.size();
                Line(Before, After);
                Before = After;
                Done = K;
            }
            Marks[Done] = FPoints.size();
            if (Done == Lines && Lines > 1)
                KeepCurves(P, Lines, Marks, Base, FirstDash, Continues);
        }
    }

    // Where point I, made on line K of a curve cut into Lines, lies on the
    // curve, as its parameter.
    double CurveParameter(const QPointF* P, int Lines, int K, std::size_t I) const
    {
        const auto On = [&](double U) {
            const double V = 1 - U;
            return V * V * V * P[0] + 3 * V * V * U * P[1] + 3 * V * U * U * P[2] + U * U * U * P[3];
        };
        const double U0 = double(K) / Lines, U1 = double(K + 1) / Lines;
        const QPointF A = On(U0), D = On(U1) - A;
        const double Square = D.x() * D.x() + D.y() * D.y();
        const double F = Square > 0 ? QPointF::dotProduct(FPoints[I] - A, D) / Square : 0;
        return U0 + std::clamp(F, 0.0, 1.0) * (U1 - U0);
    }

    // The points a curve's lines gave its dashes, from Base on: where a dash
    // runs over more than one line, its lines become the piece of the curve
    // they stand for, ends kept, so that the stroke's outline has no join
    // between them. Where the dashes begin and end is not moved.
    void KeepCurves(const QPointF* P, int Lines, const std::size_t* Marks, std::size_t Base, std::size_t FirstDash,
                    bool Continues)
    {
        const std::size_t End = FPoints.size();
        if (End <= Base)
            return;
        // Each point's parameter on the curve; the point before Base, where
        // a continued dash stands, is the curve's start.
        std::vector<double> Parameters(End - Base);
        int K = 0;
        for (std::size_t I = Base; I < End; ++I) {
            while (K + 1 < Lines && Marks[K + 1] <= I)
                ++K;
            Parameters[I - Base] = CurveParameter(P, Lines, K, I);
        }
        const auto Parameter = [&](std::size_t I) { return I < Base ? 0.0 : Parameters[I - Base]; };
        FKinds.resize(End, 0);
        std::vector<QPointF> Points;
        std::vector<std::uint8_t> Kinds;
        // Run: the anchor point and the last point of one dash.
        const auto Emit = [&](std::size_t From, std::size_t To) {
            const double TA = Parameter(From), TB = Parameter(To);
            if (To - From >= 2 && TB > TA) {
                // The piece TA..TB of the curve: cut at TB, then the part
                // before at TA.
                QPointF L[4];
                CutCurve(P, TB, L, nullptr);
                QPointF Q[4];
                CutCurve(L, TA / TB, nullptr, Q);
                Points.push_back(Q[1] + (FPoints[From] - Q[0]));
                Points.push_back(Q[2] + (FPoints[To] - Q[3]));
                Points.push_back(FPoints[To]);
                Kinds.insert(Kinds.end(), {1, 2, 3});
                return;
            }
            for (std::size_t I = From + 1; I <= To; ++I) {
                Points.push_back(FPoints[I]);
                Kinds.push_back(FKinds[I]);
            }
        };
        // A dash's points run from its start to the next dash's.
        std::size_t Dash = FirstDash;
        if (Continues) {
            const std::size_t Stop = Dash < FStarts.size() ? FStarts[Dash] : End;
            if (Stop > Base)
                Emit(Base - 1, Stop - 1);
        } else if (Dash >= FStarts.size() || FStarts[Dash] != Base) {
            return;
        }
        for (; Dash < FStarts.size(); ++Dash) {
            const std::size_t From = FStarts[Dash];
            const std::size_t Stop = Dash + 1 < FStarts.size() ? FStarts[Dash + 1] : End;
            FStarts[Dash] = Base + Points.size();
            Points.push_back(FPoints[From]);
            Kinds.push_back(0);
            Emit(From, Stop - 1);
        }
        FPoints.resize(Base);
        FKinds.resize(Base);
        FPoints.insert(FPoints.end(), Points.begin(), Points.end());
        FKinds.insert(FKinds.end(), Kinds.begin(), Kinds.end());
    }

    // The cubic P cut at U: the part before into Before, after into After.
    static void CutCurve(const QPointF* P, double U, QPointF* Before, QPointF* After)
    {
        const QPointF A = P[0] + (P[1] - P[0]) * U, B = P[1] + (P[2] - P[1]) * U, C = P[2] + (P[3] - P[2]) * U;
        const QPointF AB = A + (B - A) * U, BC = B + (C - B) * U, Mid = AB + (BC - AB) * U;
        if (Before) {
            Before[0] = P[0];
            Before[1] = A;
            Before[2] = AB;
            Before[3] = Mid;
        }
        if (After) {
            After[0] = Mid;
            After[1] = BC;
            After[2] = C;
            After[3] = P[3];
        }
    }

    // A curve's length, within a small fraction of it: the mean of chord and
    // control polygon over each of its quarters.
    static double CurveLength(const QPointF& P0, const QPointF& P1, const QPointF& P2, const QPointF& P3)
    {
        const auto Distance = [](const QPointF& A, const QPointF& B) { return std::hypot(B.x() - A.x(), B.y() - A.y()); };
        const auto Point = [&](double U) {
            const double V = 1 - U;
            return V * V * V * P0 + 3 * V * V * U * P1 + 3 * V * U * U * P2 + U * U * U * P3;
        };
        // The derivative gives each quarter's inner control points.
        const auto Slope = [&](double U) {
            const double V = 1 - U;
            return 3 * V * V * (P1 - P0) + 6 * V * U * (P2 - P1) + 3 * U * U * (P3 - P2);
        };
        double Length = 0;
        for (int K = 0; K < 4; ++K) {
            const double U0 = K / 4.0, U1 = (K + 1) / 4.0;
            const QPointF A = Point(U0), B = Point(U1);
            const QPointF C1 = A + Slope(U0) * (0.25 / 3), C2 = B - Slope(U1) * (0.25 / 3);
            Length += (Distance(A, B) + Distance(A, C1) + Distance(C1, C2) + Distance(C2, B)) / 2;
        }
        return Length;
    }

    std::vector<double> FPattern;
    // Where each entry ends within the pattern.
    std::vector<double> FEnds;
    QTransform FDevice;
    QRectF FBox;
    bool FBounded;
    double FLimit;
    double FDot;
    double FSum = 0;
    std::size_t FStartIndex = 0;
    double FStartLeft = 0;
    std::size_t FIndex = 0;
    double FLeft = 0;
    bool FOpen = false;
    std::int64_t FDashes = 0;
    // The dashes: the points of dash K start at FStarts[K]; dashes joined
    // onto another are listed in FDropped, in order.
    static constexpr std::size_t NoDash = SIZE_MAX;
    std::vector<QPointF> FPoints;
    // What each point is, where curves were kept: 0 a line's end, 1 and 2 a
    // curve's control points, 3 its end; points past its size are lines'.
    std::vector<std::uint8_t> FKinds;
    std::vector<std::size_t> FStarts;
    std::vector<std::size_t> FDropped;
    // The figure being dashed: its start, its dash begun there, and whether
    // any of its length has gone by.
    QPointF FFigureStart;
    std::size_t FFigureFirstDash = NoDash;
    bool FWalked = false;
};

} // namespace

std::uint64_t StrokeDashesMade()
{
    return DashesMade;
}

std::uint64_t StrokeDashSteps()
{
    return DashSteps;
}

QPainterPath TGPPen::StrokeOutline(const QPainterPath& Path, TGPStrokeMemo* Memo, float* Coverage,
                                   const TGPStrokeView* View) const
{
    if (Coverage)
        *Coverage = 1;
    if (!(FWidth > 0) || Path.isEmpty())
        return {};
    const bool Dashed = FDashStyle == DashStyleCustom && !FDashPattern.empty();
    std::vector<float> Key;
    if (Memo) {
        Key = Nib();
        // Dashes are cut by what the view shows.
        if (Dashed && View) {
            Key.insert(Key.end(), View->Device, View->Device + 6);
            Key.insert(Key.end(), View->Box, View->Box + 4);
        }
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
    QPainterPath Outline;
    bool Stroked = false;
    if (Dashed) {
        // Dashed here rather than by Qt, whose stroker takes the first 32
        // entries only and cuts dashes along the whole path.
        std::vector<double> Pattern;
        double Sum = 0, On = 0;
        for (std::size_t I = 0; I < FDashPattern.size(); ++I) {
            Pattern.push_back(double(FDashPattern[I]) * FWidth);
            Sum += Pattern.back();
            if (I % 2 == 0)
                On += Pattern.back();
        }
        QTransform Device = T;
        QRectF Box;
        if (View) {
            const double* M = View->Device;
            Device = T * QTransform(M[0], M[1], M[2], M[3], M[4], M[5]);
            // The nib reaches past the line by half a width, the tip of a
            // miter by its limit of half widths.
            const double Scale = std::hypot(Device.m11(), Device.m12()) + std::hypot(Device.m21(), Device.m22());
            const double Reach = FWidth / 2 * std::max(double(FMiterLimit), 1.5) * Scale + 1;
            Box = QRectF(QPointF(View->Box[0], View->Box[1]), QPointF(View->Box[2], View->Box[3]))
                      .adjusted(-Reach, -Reach, Reach, Reach);
        }
        const bool Bounded = View && Device.isAffine() && std::isfinite(Box.width()) && std::isfinite(Box.height());
        // An entry's mean length on the device.
        const double Scale = std::max(std::hypot(Device.m11(), Device.m12()), std::hypot(Device.m21(), Device.m22()));
        const bool Fine = !(Sum / double(Pattern.size()) * Scale >= 1);
        if (Sum > 0 && std::isfinite(Sum)) {
            // Round and square caps make a dot of an empty dash: a stub far
            // under a pixel gives the stroker its direction.
            const double Dot = FStartCap == LineCapFlat ? 0 : FWidth * 1e-3;
            TDasher Dasher(Pattern, FDashOffset, Device, Box, Bounded, Fine ? MaxFineStrokeDashes : MaxStrokeDashes,
                           Dot);
            const bool Made = Dasher.Run(Nibbed);
            DashesMade += static_cast<std::uint64_t>(Dasher.Count());
            if (Made) {
                Outline = Stroker.createStroke(Dasher.Dashes());
                Stroked = true;
            }
        }
        if (!Stroked)
            Painted = Sum > 0 ? static_cast<float>(std::min(1.0, On / Sum)) : 1.0f;
    }
    if (!Stroked)
        Outline = Stroker.createStroke(Nibbed);
    if (!Plain)
        Outline = T.map(Outline);
    Outline.setFillRule(Qt::WindingFill);
    if (Coverage)
        *Coverage = Painted;
    if (Memo) {
        Memo->Clear();
        const std::int64_t Elements = std::int64_t(Path.elementCount()) + Outline.elementCount();
        // Past what all memos may keep, the next stroke makes its outline anew.
        if (MemoElements.load() + Elements <= MaxStrokeMemoElements) {
            MemoElements += Elements;
            Memo->FElements = Elements;
            Memo->FPath = std::make_unique<QPainterPath>(Path);
            Memo->FNib = std::move(Key);
            Memo->FCoverage = Painted;
            Memo->FOutline = std::make_unique<QPainterPath>(Outline);
        }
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
