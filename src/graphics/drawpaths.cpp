/*
 * Builds platform paths from pen-style commands, plus text outlines. MoveTo records the position
 * in fPenPos; LineTo, PolyBezierTo and ArcTo draw from it and advance it, so their result depends
 * on the calls before them, whereas Arc and Ellipse neither read nor move it. ArcTo turns an
 * elliptical arc given by its end points into Bezier pieces. Text is placed from the font, anchor
 * and position fields, after a scratch path has been measured.
 */
#include "gdipdraw.h"

#include <cmath>

int DrawFontStyleFlags(TdrawFontWeight Weight, TdrawFontStyle Style, TdrawTextDecoration Decoration)
{
    int Flags = 0;
    switch (Weight) {
    // Bolder and the weights from 600 up become bold; the rest stay regular, as the platform style
    // has a single bold flag.
    case fwbold:
    case fwbolder:
    case fw600:
    case fw700:
    case fw800:
    case fw900: Flags |= FontStyleBold; break;
    default: break;
    }
    if (Style == fsitalic || Style == fsoblique)
        Flags |= FontStyleItalic;
    if (Decoration == tdunderline)
        Flags |= FontStyleUnderline;
    else if (Decoration == tdlinethrough)
        Flags |= FontStyleStrikeout;
    return Flags;
}

TdrawPath::TdrawPath(TGPFillMode FillMode) : TGPGraphicsPath(FillMode) {}

TdrawPath::~TdrawPath() = default;

TdrawRegion::~TdrawRegion() = default;

void TdrawPath::BeginPathFigure()
{
    StartFigure();
}

// fPenPos stays at the last point drawn, not at the start of the closed figure, so a MoveTo is
// needed before drawing on from there.
void TdrawPath::ClosePathFigure()
{
    CloseFigure();
}

// Adds nothing to the path and starts no figure. Without BeginPathFigure, the platform joins the
// next segment to the previous one by a line.
void TdrawPath::MoveTo(TGPPointF Pt)
{
    fPenPos = Pt;
}

void TdrawPath::LineTo(TGPPointF Pt)
{
    AddLine(fPenPos.X, fPenPos.Y, Pt.X, Pt.Y);
    fPenPos = Pt;
}

// The fourth side is drawn as a line back to P1, where the pen is left; the figure is not closed
// here.
void TdrawPath::Rectangle(TGPPointF P1, TGPPointF P2, TGPPointF P3, TGPPointF P4)
{
    MoveTo(P1);
    LineTo(P2);
    LineTo(P3);
    LineTo(P4);
    LineTo(P1);
}

void TdrawPath::RoundRect(const TGPRectF& Rect, double rx, double ry)
{
    const double X = Rect.X, Y = Rect.Y, W = Rect.Width, H = Rect.Height;
    // Radii are limited to half the sides so that opposite corners cannot overlap: for a width of
    // 100, an rx of 80 becomes 50 and the horizontal edges shrink to nothing.
    rx = std::min(rx, W / 2);
    ry = std::min(ry, H / 2);
    if (rx == 0) {
        Rectangle(MakePointF(X, Y), MakePointF(X + W, Y), MakePointF(X + W, Y + H), MakePointF(X, Y + H));
        return;
    }
    MoveTo(MakePointF(X + rx, Y));
    LineTo(MakePointF(X + W - rx, Y));
    Arc(MakePointF(X + W - 2 * rx, Y), MakePointF(X + W, Y + 2 * ry), 270, 90);
    // Arc leaves fPenPos alone, so the pen is set by hand to where the corner ended before the
    // next side is drawn.
    MoveTo(MakePointF(X + W, Y + ry));
    LineTo(MakePointF(X + W, Y + H - ry));
    Arc(MakePointF(X + W - 2 * rx, Y + H - 2 * ry), MakePointF(X + W, Y + H), 0, 90);
    MoveTo(MakePointF(X + W - rx, Y + H));
    LineTo(MakePointF(X + rx, Y + H));
    Arc(MakePointF(X, Y + H - 2 * ry), MakePointF(X + 2 * rx, Y + H), 90, 90);
    MoveTo(MakePointF(X, Y + H - ry));
    LineTo(MakePointF(X, Y + ry));
    Arc(MakePointF(X, Y), MakePointF(X + 2 * rx, Y + 2 * ry), 180, 90);
}

void TdrawPath::Ellipse(const TGPRectF& Rect)
{
    AddEllipse(Rect);
}

// Takes opposite corners of the whole ellipse's box, with angles in degrees; positive sweeps run
// clockwise on screen.
void TdrawPath::Arc(TGPPointF lt, TGPPointF rb, float StartAngle, float SweepAngle)
{
    AddArc(MakeRectF(lt.X, lt.Y, double(rb.X) - lt.X, double(rb.Y) - lt.Y), StartAngle, SweepAngle);
}

void TdrawPath::PolyBezierTo(TGPPointF c1, TGPPointF c2, TGPPointF Pt)
{
    AddBezier(fPenPos, c1, c2, Pt);
    fPenPos = Pt;
}

namespace {

// The turn from U to V in radians, from 0 up to a full turn and not negative: from 170 to -170
// degrees it gives 360 - 340 = 20 degrees.
double VectorAngle(double UX, double UY, double VX, double VY)
{
    const double A = std::atan2(UY, UX);
    const double B = std::atan2(VY, VX);
    return A <= B ? B - A : 6.28318530718 - (A - B);
}

bool AllFinite(std::initializer_list<double> Values)
{
    for (double V : Values)
        if (!std::isfinite(V))
            return false;
    return true;
}

} // namespace

// Works out the ellipse's centre from its end points, then the start angle and sweep, and emits
// cubic curves. Equal end points add nothing, and a zero radius gives a straight line. Angle is
// the ellipse's tilt in degrees.
void TdrawPath::ArcTo(TGPPointF PointTo, double rx, double ry, double Angle, bool LargeArcFlag, bool SweepFlag)
{
    const double X1 = fPenPos.X, Y1 = fPenPos.Y, X2 = PointTo.X, Y2 = PointTo.Y;
    if (X1 == X2 && Y1 == Y2)
        return;
    if (rx == 0 || ry == 0) {
        LineTo(PointTo);
        return;
    }
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double Phi = Angle * 0.017453292519943295;
    const double CosPhi = std::cos(Phi), SinPhi = std::sin(Phi);
    // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin.
    const double X1P = CosPhi * (X1 - X2) / 2 + SinPhi * (Y1 - Y2) / 2;
    const double Y1P = -SinPhi * (X1 - X2) / 2 + CosPhi * (Y1 - Y2) / 2;
    const double M = rx * rx * ry * ry;
    const double H = rx * rx * Y1P * Y1P;
    const double L = ry * ry * X1P * X1P;
    double Q = 0;
    // A negative value means the radii cannot span the chord, so both grow until it is a diameter,
    // and Q stays 0 to put the centre on the midpoint. From (0,0) to (10,0) with radii 2, M is 16
    // and L is 100, so the factor is 2.5 and the radii become 5.
    if (M - H - L < 0) {
        const double Factor = std::sqrt(1 - (M - H - L) / M);
        rx *= Factor;
        ry *= Factor;
    } else {
        Q = std::sqrt((M - H - L) / (H + L));
        // Two ellipses pass through both points; the sign of Q picks the centre that suits the two
        // flags.
        if (LargeArcFlag == SweepFlag)
            Q = -Q;
    }
    const double CXP = Q * rx * Y1P / ry;
    const double CYP = -Q * ry * X1P / rx;
    const double CX = CosPhi * CXP - SinPhi * CYP + (X1 + X2) / 2;
    const double CY = SinPhi * CXP + CosPhi * CYP + (Y1 + Y2) / 2;
    const double UX = (X1P - CXP) / rx, UY = (Y1P - CYP) / ry;
    const double Theta1 = VectorAngle(1, 0, UX, UY);
    double Delta = VectorAngle(UX, UY, (-X1P - CXP) / rx, (-Y1P - CYP) / ry);
    // VectorAngle measures one direction, so the opposite sweep is reached by taking off a full
    // turn: 90 degrees becomes -270.
    if (!SweepFlag && Delta > 0)
        Delta -= 6.283185307179586;
    else if (SweepFlag && Delta < 0)
        Delta += 6.283185307179586;
    // Radii or points so large that the arithmetic overflows give no arc:
    // the straight line keeps the path going to its end point.
    if (!AllFinite({rx, ry, CX, CY, Theta1, Delta})) {
        LineTo(PointTo);
        return;
    }
    // One cubic covers at most a quarter turn, which keeps the approximation close; -270 degrees
    // gives three pieces of -90.
    const double Parts = std::ceil(std::fabs(Delta / 1.5707963267948966));
    const int N = static_cast<int>(Parts);
    if (N > 0) {
        const double D = Delta / N;
        // Handle length as a fraction of the tangent vectors, about 0.5523 for a quarter turn. It
        // takes the sign of D, so backward sweeps get handles pointing the right way.
        const double K = 2.6666666666666665 * std::sin(D / 4) * std::sin(D / 4) / std::sin(D / 2);
        if (!std::isfinite(K)) {
            LineTo(PointTo);
            return;
        }
        double Theta = Theta1;
        double PX = X1, PY = Y1;
        for (int I = 0; I < N; ++I) {
            const double T2 = Theta + D;
            const double EX = CosPhi * rx * std::cos(T2) - SinPhi * ry * std::sin(T2) + CX;
            const double EY = SinPhi * rx * std::cos(T2) + CosPhi * ry * std::sin(T2) + CY;
            const double D1X = -CosPhi * rx * std::sin(Theta) - SinPhi * ry * std::cos(Theta);
            const double D1Y = -SinPhi * rx * std::sin(Theta) + CosPhi * ry * std::cos(Theta);
            const double D2X = -CosPhi * rx * std::sin(T2) - SinPhi * ry * std::cos(T2);
            const double D2Y = -SinPhi * rx * std::sin(T2) + CosPhi * ry * std::cos(T2);
            PolyBezierTo(MakePointF(PX + K * D1X, PY + K * D1Y), MakePointF(EX - K * D2X, EY - K * D2Y),
                         MakePointF(EX, EY));
            PX = EX;
            PY = EY;
            Theta = T2;
        }
    }
    // Sets the exact end point, so rounding in the computed pieces does not carry into the next
    // segment.
    fPenPos = PointTo;
}

void TdrawPath::AddText(std::string_view Text)
{
    const TGPFontFamily Family(fFontFamily);
    int Style = 0;
    if (fFontWeight == fwbold && fFontStyle == fsitalic)
        Style = FontStyleBold | FontStyleItalic;
    else
        Style = DrawFontStyleFlags(fFontWeight, fFontStyle, tdnone);
    Style |= DrawFontStyleFlags(fwnormal, fsnormal, fTextDecoration);
    double OX = fTextPos.X;
    // The platform places text by the top of its layout box, so the position is lifted by one font
    // size.
    double OY = double(fTextPos.Y) - fFontSize;
    // Measured in a separate path, since the bounds of this one would include everything added
    // earlier.
    TGPGraphicsPath Scratch;
    Scratch.AddString(Text, Family, Style, static_cast<float>(fFontSize), MakePointF(OX, OY));
    TGPRectF Measured;
    Scratch.GetBounds(Measured);
    const double W = Measured.Width, H = Measured.Height;
    if (fTextAnchor == tamiddle)
        OX -= W / 2;
    else if (fTextAnchor == taend)
        OX -= W;
    // The percentage is of the measured height: 50 with a height of 20 raises the text by 10.
    if (fTextBaselineShift == bsvaluePerCent)
        OY -= fTextBaselineShiftValue * H / 100;
    else if (fTextBaselineShift == bsvalue)
        OY -= fTextBaselineShiftValue;
    AddString(Text, Family, Style, static_cast<float>(fFontSize), MakePointF(OX, OY));
}

// Overwrites font size, anchor and text position, which stay in force for later AddText calls. The
// position goes to the bottom edge because AddText subtracts the font size again: for
// (10,20,100,30) centred, the position is (60,50) and the text top returns to 20.
void TdrawPath::AddTextRect(const TGPRectF& Rect, std::string_view aText, TdrawTextAnchor iAnchor)
{
    fFontSize = Rect.Height;
    fTextAnchor = iAnchor;
    double X = Rect.X;
    if (iAnchor == tamiddle)
        X = Rect.X + Rect.Width / 2.0;
    else if (iAnchor == taend)
        X = double(Rect.X) + Rect.Width;
    fTextPos = MakePointF(X, double(Rect.Y) + Rect.Height);
    AddText(aText);
}

// The bounds are those of the whole path, so the advance counts everything added so far, not just
// the last text.
void TdrawPath::AdjustTextPos()
{
    TGPRectF Bounds;
    GetBounds(Bounds);
    fTextPos.X += Bounds.Width;
}
