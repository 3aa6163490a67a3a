/*
 * Small helpers on float points and rectangles, a text splitter, and an affine matrix that mirrors
 * its six coefficients in fCoefs beside the platform's own matrix. The two copies are kept equal
 * in both directions: SetCoefs writes the mirror and pushes it down, while operations done by the
 * platform are followed by Refresh, which reads the result back. SetAsText splits a transform list
 * into arguments and multiplies the factors onto the current matrix, and AsText prints the mirror.
 * TDrawTransformation derives its coefficients from a view box and a view rectangle, and
 * recomputes them when either is set.
 */
#include "gdipdraw.h"

#include "strlists.h"
#include "sysutils.h"
#include "ustring.h"

#include <algorithm>
#include <charconv>
#include <cmath>

const std::string_view NumberSeparators("\b\t\n\r ,;");

TGPPointF MakePointF(double X, double Y)
{
    return {static_cast<float>(X), static_cast<float>(Y)};
}

TGPRectF MakeRectF(double X, double Y, double Width, double Height)
{
    return {static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Width), static_cast<float>(Height)};
}

// The sides are converted before the subtraction, so far-apart integer edges cannot overflow while
// the size is worked out.
TGPRectF RectFromTRect(const TRect& R)
{
    return MakeRectF(R.Left, R.Top, double(R.Right) - R.Left, double(R.Bottom) - R.Top);
}

// All four edges count as inside, so a rectangle of zero size still contains its own corner, while
// one with a negative width or height contains no point.
bool PtInRectF(TGPPointF Pt, const TGPRectF& R)
{
    return R.X <= Pt.X && Pt.X <= R.X + R.Width && R.Y <= Pt.Y && Pt.Y <= R.Y + R.Height;
}

// An empty rectangle gets no special treatment and still pulls the union towards its position:
// (0,0,0,0) joined with (10,10,5,5) gives (0,0,15,15).
TGPRectF UnionRectF(const TGPRectF& A, const TGPRectF& B)
{
    const double X = std::min(A.X, B.X), Y = std::min(A.Y, B.Y);
    const double Right = std::max(double(A.X) + A.Width, double(B.X) + B.Width);
    const double Bottom = std::max(double(A.Y) + A.Height, double(B.Y) + B.Height);
    return MakeRectF(X, Y, Right - X, Bottom - Y);
}

TGPRectF ClipRectF(const TGPRectF& A, const TGPRectF& B)
{
    TGPRectF R = B;
    if (A.X > R.X)
        R.X = A.X;
    if (A.Y > R.Y)
        R.Y = A.Y;
    if (R.X + R.Width > A.X + A.Width)
        R.Width = A.X + A.Width - R.X;
    if (R.Y + R.Height > A.Y + A.Height)
        R.Height = A.Y + A.Height - R.Y;
    return R;
}

TGPRect RectToPixels(const TGPRectF& R, int Width, int Height)
{
    TGPRect P{RoundInt(R.X), RoundInt(R.Y), RoundInt(R.Width), RoundInt(R.Height)};
    if (P.X < 0)
        P.X = 0;
    if (P.Y < 0)
        P.Y = 0;
    // The sum is taken in 64 bits because a position and a size that each fit an int can overflow
    // when added.
    if (std::int64_t(P.X) + P.Width > Width)
        P.Width = Width - P.X;
    if (std::int64_t(P.Y) + P.Height > Height)
        P.Height = Height - P.Y;
    return P;
}

// Runs of separators count as one, and a trailing run adds no empty piece, but text that begins
// with a separator yields an empty first piece. "1, 2" gives "1" carrying 44, the code of the
// comma, and "2" carrying null because the text ended it. The result is the list's total count, so
// entries present before the call are included.
int SplitText(std::string_view Text, std::string_view Separators, TStrings& List)
{
    const auto IsSeparator = [&](char C) { return Separators.find(C) != std::string_view::npos; };
    std::size_t Start = 0;
    std::size_t I = 0;
    while (I < Text.size()) {
        if (!IsSeparator(Text[I])) {
            ++I;
            continue;
        }
        // The piece carries the separator that ended it, as a small number.
        const auto Key = static_cast<std::uintptr_t>(static_cast<unsigned char>(Text[I]));
        List.AddObject(Text.substr(Start, I - Start), reinterpret_cast<TObject*>(Key));
        while (I < Text.size() && IsSeparator(Text[I]))
            ++I;
        Start = I;
    }
    if (Start < Text.size())
        List.AddObject(Text.substr(Start), nullptr);
    return List.Count();
}

// ---------------------------------------------------------------------------
// TMatrix

TMatrix::TMatrix()
{
    Refresh();
}

TMatrix::TMatrix(double M11, double M12, double M21, double M22, double DX, double DY)
    : TGPMatrix(static_cast<float>(M11), static_cast<float>(M12), static_cast<float>(M21), static_cast<float>(M22),
                static_cast<float>(DX), static_cast<float>(DY))
{
    Refresh();
}

TMatrix::~TMatrix() = default;

// Must follow any platform call that changes the matrix, since Assign, AsText and ClearTranslate
// read fCoefs and would otherwise work from old values.
void TMatrix::Refresh()
{
    GetElements(fCoefs.data());
}

// The order is M11, M12, M21, M22, DX, DY, so indexes 4 and 5 hold the translation.
void TMatrix::SetCoefs(const TMatrixArray& Value)
{
    fCoefs = Value;
    SetElements(Value[0], Value[1], Value[2], Value[3], Value[4], Value[5]);
}

void TMatrix::Assign(const TMatrix& Matrix)
{
    SetCoefs(Matrix.fCoefs);
}

void TMatrix::Invert()
{
    TGPMatrix::Invert();
    Refresh();
}

// The new factor acts on points before the factors already in the matrix; the rotation about a
// centre in SetAsText depends on this order.
void TMatrix::Multiply(const TGPMatrix& Matrix)
{
    TGPMatrix::Multiply(Matrix);
    Refresh();
}

void TMatrix::ToIdentity()
{
    Reset();
    Refresh();
}

void TMatrix::ClearTranslate()
{
    TMatrixArray C = fCoefs;
    C[4] = 0;
    C[5] = 0;
    SetCoefs(C);
}

// Replaces the matrix by the scale and shift that carry Source onto Dest. With Source
// (10,10,20,20) and Dest (0,0,100,100) the scale is 5 and the shift 0 - 5 * 10 = -50, so x = 10
// lands on 0 and x = 30 on 100. A source without width or height would divide by zero, so the
// matrix then stays as it was.
void TMatrix::ToRects(const TGPRectF& Dest, const TGPRectF& Source)
{
    if (Source.Width == 0 || Source.Height == 0)
        return;
    const double SX = double(Dest.Width) / Source.Width, SY = double(Dest.Height) / Source.Height;
    SetCoefs({float(SX), 0, 0, float(SY), float(Dest.X - SX * Source.X), float(Dest.Y - SY * Source.Y)});
}

void TMatrix::ToPoint(double X, double Y)
{
    SetCoefs({1, 0, 0, 1, float(X), float(Y)});
}

TGPPointF TMatrix::Apply(TGPPointF Pt) const
{
    TGPPointF P = Pt;
    TransformPoints(&P, 1);
    return P;
}

// Maps two opposite corners, which is exact for scaling and shifting. A mirroring matrix gives a
// negative width or height, and under rotation or skew the result is not the enclosing box;
// MappedBounds computes that.
TGPRectF TMatrix::Apply(const TGPRectF& R) const
{
    TGPPointF Corners[2] = {{R.X, R.Y}, {R.X + R.Width, R.Y + R.Height}};
    TransformPoints(Corners, 2);
    return MakeRectF(Corners[0].X, Corners[0].Y, double(Corners[1].X) - Corners[0].X,
                     double(Corners[1].Y) - Corners[0].Y);
}

// Measures a length by mapping the point (D, D) and taking the root mean square of its
// coordinates: scales of 3 and 4 turn 1 into sqrt((9 + 16) / 2), about 3.54. The sign of D is
// lost, and a translation in the matrix enters the result.
double TMatrix::Apply(double D) const
{
    const TGPPointF P = Apply(MakePointF(D, D));
    return std::sqrt((double(P.X) * P.X + double(P.Y) * P.Y) / 2);
}

// Takes the extremes of all four mapped corners, so it holds under rotation too: (0,0,2,1) turned
// by 90 degrees becomes (-1,0,1,2).
TGPRectF MappedBounds(const TMatrix& M, const TGPRectF& R)
{
    TGPPointF P[4] = {{R.X, R.Y}, {R.X + R.Width, R.Y}, {R.X, R.Y + R.Height}, {R.X + R.Width, R.Y + R.Height}};
    M.TransformPoints(P, 4);
    double X0 = P[0].X, Y0 = P[0].Y, X1 = P[0].X, Y1 = P[0].Y;
    for (const TGPPointF& Q : P) {
        X0 = std::min<double>(X0, Q.X);
        Y0 = std::min<double>(Y0, Q.Y);
        X1 = std::max<double>(X1, Q.X);
        Y1 = std::max<double>(Y1, Q.Y);
    }
    return MakeRectF(X0, Y0, X1 - X0, Y1 - Y0);
}

// The matrix itself is inverted for the duration of the call and then inverted back, so it must
// not be used from elsewhere meanwhile. The round trip is done in floats and may change the last
// digits of the coefficients.
TGPRectF TMatrix::ApplyInvert(const TGPRectF& R)
{
    Invert();
    const TGPRectF Result = Apply(R);
    Invert();
    return Result;
}

TGPPointF TMatrix::ApplyInvert(TGPPointF Pt)
{
    Invert();
    const TGPPointF Result = Apply(Pt);
    Invert();
    return Result;
}

double TMatrix::ApplyInvert(double D)
{
    Invert();
    const double Result = Apply(D);
    Invert();
    return Result;
}

// Two decimals are kept, so reading the text back loses finer detail: 0.004 is written as 0.00.
// The largest float needs 39 digits before the point, which fits the buffer.
std::string TMatrix::AsText() const
{
    std::string S = "matrix(";
    for (std::size_t I = 0; I < 6; ++I) {
        char Buffer[64];
        // + 0.0 turns a negative zero into zero.
        const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, double(fCoefs[I]) + 0.0,
                                          std::chars_format::fixed, 2);
        if (I > 0)
            S += ' ';
        S.append(Buffer, Result.ptr);
    }
    return S + ")";
}

namespace {

[[noreturn]] void InvalidTransform(std::string_view Keyword)
{
    throw Exception("Invalid transform \"" + std::string(Keyword) + "\"");
}

} // namespace

// Factors are multiplied onto whatever the matrix holds, so call ToIdentity first to start afresh.
// Unknown keywords are skipped with their arguments, and text without a further "(" ends the parse
// quietly. When a later item throws, the factors before it remain applied.
void TMatrix::SetAsText(std::string_view Value)
{
    std::size_t Pos = 0;
    while (Pos < Value.size()) {
        const std::size_t Open = Value.find('(', Pos);
        if (Open == std::string_view::npos)
            return;
        // The keyword is the run of letters touching the parenthesis; stopping at Pos keeps the
        // search out of the previous item. In "translate(5) scale(2)" the second search starts at
        // 12, finds "(" at 18 and walks back to 13.
        std::size_t KeyStart = Open;
        while (KeyStart > Pos && IsAsciiLetter(Value[KeyStart - 1]))
            --KeyStart;
        const std::string_view Keyword = Value.substr(KeyStart, Open - KeyStart);
        const std::size_t Close = Value.find(')', Open + 1);
        if (Close == std::string_view::npos)
            throw Exception("Invalid transform, missing \")\"");
        TStringList Arguments;
        SplitText(Value.substr(Open + 1, Close - Open - 1), NumberSeparators, Arguments);
        Pos = Close + 1;
        const int Count = Arguments.Count();
        const auto Arg = [&](int I) { return StrToLengthValue(Arguments.Strings(I)); };
        const std::string Key = LowerCase(Keyword);
        if (Key == "matrix") {
            if (Count != 6)
                InvalidTransform("matrix");
            Multiply(TMatrix(Arg(0), Arg(1), Arg(2), Arg(3), Arg(4), Arg(5)));
        } else if (Key == "translate") {
            if (Count < 1)
                InvalidTransform("translate");
            const double TX = Arg(0);
            const double TY = Count > 1 ? Arg(1) : 0;
            Multiply(TMatrix(1, 0, 0, 1, TX, TY));
        } else if (Key == "scale") {
            if (Count < 1)
                InvalidTransform("scale");
            const double SX = Arg(0);
            // A single scale argument applies to both axes, unlike translate, where a missing
            // second argument means 0.
            const double SY = Count > 1 ? Arg(1) : SX;
            Multiply(TMatrix(SX, 0, 0, SY, 0, 0));
        } else if (Key == "rotate") {
            if (Count < 1)
                InvalidTransform("rotate");
            // Converts degrees to radians. For 90 degrees the matrix below is (0, 1, -1, 0), which
            // takes (1, 0) to (0, 1).
            const double A = Arg(0) * 0.017453292519943295;
            const TMatrix Rotation(std::cos(A), std::sin(A), -std::sin(A), std::cos(A), 0, 0);
            if (Count >= 2) {
                const double CX = Arg(1);
                const double CY = Count > 2 ? Arg(2) : 0;
                // Read from last to first: the centre moves to the origin, the rotation is
                // applied, and the centre moves back. With rotate(90 10 0) the point (10, 0)
                // therefore stays in place.
                Multiply(TMatrix(1, 0, 0, 1, CX, CY));
                Multiply(Rotation);
                Multiply(TMatrix(1, 0, 0, 1, -CX, -CY));
            } else {
                Multiply(Rotation);
            }
        } else if (Key == "skewx") {
            if (Count < 1)
                InvalidTransform("skewX");
            // The tangent sits in M21, so x grows with y: 45 degrees takes (0, 1) to (1, 1).
            Multiply(TMatrix(1, 0, std::tan(Arg(0) * 0.017453292519943295), 1, 0, 0));
        } else if (Key == "skewy") {
            if (Count < 1)
                InvalidTransform("skewY");
            Multiply(TMatrix(1, std::tan(Arg(0) * 0.017453292519943295), 0, 1, 0, 0));
        }
    }
}

// ---------------------------------------------------------------------------
// TDrawTransformation

TDrawTransformation::TDrawTransformation() = default;

TDrawTransformation::~TDrawTransformation() = default;

void TDrawTransformation::setViewRect(const TGPRectF& R)
{
    fViewRect = R;
    UpdateMetrics();
}

void TDrawTransformation::setViewBox(const TGPRectF& R)
{
    fViewBox = R;
    UpdateMetrics();
}

// Overwrites all coefficients, dropping anything multiplied in since the last call. The axes scale
// independently, so the aspect ratio is not preserved. While the view box has no width or height
// the old matrix is kept, which lets the two rectangles be set in either order.
void TDrawTransformation::UpdateMetrics()
{
    if (fViewBox.Width == 0 || fViewBox.Height == 0)
        return;
    const double SX = double(fViewRect.Width) / fViewBox.Width, SY = double(fViewRect.Height) / fViewBox.Height;
    SetCoefs({float(SX), 0, 0, float(SY), float(fViewRect.X - SX * fViewBox.X), float(fViewRect.Y - SY * fViewBox.Y)});
}

// The coefficients are copied rather than recomputed, so factors multiplied onto the source
// survive. From a plain TMatrix the rectangles here stay unchanged, and the next setter call
// builds the matrix from them again.
void TDrawTransformation::Assign(const TMatrix& Matrix)
{
    TMatrix::Assign(Matrix);
    if (const auto* T = dynamic_cast<const TDrawTransformation*>(&Matrix)) {
        fViewRect = T->fViewRect;
        fViewBox = T->fViewBox;
    }
}
