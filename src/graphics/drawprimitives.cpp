/*
 * Computes the pixel results of filter primitives, from flat colours and colour matrices to blurs
 * and layered inputs. A Process method receives the locked target, 32-bit pixels with alpha in the
 * top byte and colour multiplied by it, and rewrites it in place; most keep to the subregion
 * fRectTR as cut by AreaOf. Primitives with further inputs fetch them through LockSecondInput,
 * which also picks the change of colour space, and their InputSubregions report those same inputs.
 * Work on the colour itself unpacks to straight colour first and multiplies by the new alpha at
 * the end. The image primitive differs: its Apply prepares a target and has a handler draw on it.
 */
#include "gdipdraw.h"
#include "utranslate.h"
#include "gdipdraw_p.h"

#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Each record links to the one of TdrawFilterCmd. Being constinit they are filled before any
// dynamic initialiser runs, so start-up code in other units can use them.
constinit const TClassInfo TdrawFilterCmdFlood::ClassInfo =
    MakeClassInfo<TdrawFilterCmdFlood>("TdrawFilterCmdFlood", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdColor::ClassInfo =
    MakeClassInfo<TdrawFilterCmdColor>("TdrawFilterCmdColor", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdImage::ClassInfo =
    MakeClassInfo<TdrawFilterCmdImage>("TdrawFilterCmdImage", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdMerge::ClassInfo =
    MakeClassInfo<TdrawFilterCmdMerge>("TdrawFilterCmdMerge", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdTestPattern::ClassInfo =
    MakeClassInfo<TdrawFilterCmdTestPattern>("TdrawFilterCmdTestPattern", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdConvolveMatrix::ClassInfo =
    MakeClassInfo<TdrawFilterCmdConvolveMatrix>("TdrawFilterCmdConvolveMatrix", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdGaussianBlur::ClassInfo =
    MakeClassInfo<TdrawFilterCmdGaussianBlur>("TdrawFilterCmdGaussianBlur", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdBlend::ClassInfo =
    MakeClassInfo<TdrawFilterCmdBlend>("TdrawFilterCmdBlend", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdOffset::ClassInfo =
    MakeClassInfo<TdrawFilterCmdOffset>("TdrawFilterCmdOffset", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdComposite::ClassInfo =
    MakeClassInfo<TdrawFilterCmdComposite>("TdrawFilterCmdComposite", &TdrawFilterCmd::ClassInfo);
constinit const TClassInfo TdrawFilterCmdComponentTransfer::ClassInfo =
    MakeClassInfo<TdrawFilterCmdComponentTransfer>("TdrawFilterCmdComponentTransfer", &TdrawFilterCmd::ClassInfo);

using gdipdraw_detail::ConvertedPixel;
using gdipdraw_detail::PixelRow;
using gdipdraw_detail::PremultipliedPixel;
using gdipdraw_detail::SpaceChange;
using gdipdraw_detail::StraightPixel;
using gdipdraw_detail::TLocked;

namespace {

// Holds whatever Unpack was given, straight or premultiplied: the type does not tell them apart,
// so the caller must keep track.
struct TPixel
{
    double A, R, G, B; // fractions
};

// Divides each byte by 255 and nothing more: 0x80 becomes 128 / 255, about 0.502. The colour is
// not divided by the alpha here.
TPixel Unpack(std::uint32_t P)
{
    return {(P >> 24) / 255.0, ((P >> 16) & 0xFF) / 255.0, ((P >> 8) & 0xFF) / 255.0, (P & 0xFF) / 255.0};
}

// The bytes are widened before the shift because they would otherwise be promoted to int, where an
// alpha of 128 or more shifted by 24 reaches the sign bit.
std::uint32_t Pack(std::uint8_t A, std::uint8_t R, std::uint8_t G, std::uint8_t B)
{
    return (std::uint32_t(A) << 24) | (std::uint32_t(R) << 16) | (std::uint32_t(G) << 8) | B;
}

// Shift is 24 for alpha, 16 for red, 8 for green and 0 for blue; loops over channels rely on this
// as 24 - 8 * I.
std::uint8_t ByteOf(std::uint32_t P, int Shift)
{
    return static_cast<std::uint8_t>((P >> Shift) & 0xFF);
}

// The subregion of the primitive, within the locked data.
struct TArea
{
    int Left, Top, Right, Bottom;
};

// Intersects R with the bitmap, right and bottom exclusive: -5 to 120 on a bitmap 100 wide gives 0
// to 100. A rectangle wholly outside gives Right <= Left or Bottom <= Top, which callers must take
// as empty.
TArea AreaOf(const TRect& R, const TGPBitmapData& Data)
{
    return {std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Data.Width), std::min(R.Bottom, Data.Height)};
}

// Change receives the old pixel and its bitmap coordinates, not coordinates within the area, and
// its return value replaces the pixel. An empty or inverted area makes no call at all.
template <class F>
void ForEachPixel(const TArea& A, const TGPBitmapData& Data, F&& Change)
{
    for (int Y = A.Top; Y < A.Bottom; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = A.Left; X < A.Right; ++X)
            Row[X] = Change(Row[X], X, Y);
    }
}

// These two kinds give only their alpha, so LockSecondInput marks them to have their colour
// dropped.
bool IsAlphaKind(TdrawFilterSource Kind)
{
    return Kind == fsSourceAlpha || Kind == fsBackgroundAlpha;
}

} // namespace

// ---------------------------------------------------------------------------
// Pixel helpers

std::uint8_t ClampByte(double V)
{
    // Written as a negation so that NaN, for which any comparison is false, ends as 0 too; casting
    // it to a byte would be undefined.
    if (!(V > 0))
        return 0;
    if (V >= 255)
        return 255;
    // Rounds to nearest, with ties going to the even number in the default rounding mode: 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<std::uint8_t>(std::nearbyint(V));
}

// Fractions outside 0 to 1 saturate and NaN gives 0, so callers may pass unclamped results of
// their formulas. For example 0.5 becomes 127.5, rounded to the even 128.
std::uint8_t UnitToByte(double V)
{
    if (!(V > 0))
        return 0;
    if (V >= 1)
        return 255;
    return static_cast<std::uint8_t>(std::nearbyint(V * 255));
}

double AlphaFraction(ARGB Color)
{
    return (Color >> 24) / 255.0;
}

// Works over the whole bitmap, not a subregion. Running it twice would multiply by the alpha
// twice, so the data must hold straight colour.
void PremultiplyAlpha(TGPBitmapData& Data)
{
    for (int Y = 0; Y < Data.Height; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < Data.Width; ++X) {
            const std::uint32_t P = Row[X];
            const unsigned A = P >> 24;
            // With alpha 128 a channel of 200 becomes 200 * 128 / 255 = 100.4, stored as 100.
            const auto Mul = [A](std::uint8_t C) { return static_cast<std::uint8_t>(std::nearbyint(C * A / 255.0)); };
            Row[X] = Pack(static_cast<std::uint8_t>(A), Mul(ByteOf(P, 16)), Mul(ByteOf(P, 8)), Mul(ByteOf(P, 0)));
        }
    }
}

// Expects premultiplied data, where no channel exceeds its alpha and the quotient therefore stays
// within 255. The bytes lose precision on the way: 200 premultiplied by alpha 128 is 100, and 100
// / (128 / 255.0) comes back as 199.
void UnpremultiplyAlpha(TGPBitmapData& Data)
{
    for (int Y = 0; Y < Data.Height; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < Data.Width; ++X) {
            const std::uint32_t P = Row[X];
            const unsigned A = P >> 24;
            // A fully transparent pixel has no colour to recover, and the division below would be
            // by zero.
            if (A == 0)
                continue;
            const auto Div = [A](std::uint8_t C) {
                return static_cast<std::uint8_t>(static_cast<unsigned>(std::nearbyint(C / (A / 255.0))) & 0xFF);
            };
            Row[X] = Pack(static_cast<std::uint8_t>(A), Div(ByteOf(P, 16)), Div(ByteOf(P, 8)), Div(ByteOf(P, 0)));
        }
    }
}

// ---------------------------------------------------------------------------
// Colour spaces

namespace {

// The sRGB transfer function and its inverse, on fractions.
double SrgbToLinear(double C) { return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4); }

// The straight segment near zero avoids the steep start of the power curve; the two parts meet at
// 0.0031308 * 12.92, about 0.04045, the threshold of the inverse function.
double LinearToSrgb(double C) { return C <= 0.0031308 ? C * 12.92 : 1.055 * std::pow(C, 1 / 2.4) - 0.055; }

// One entry per byte value spares a power per channel and pixel. With bytes on both sides the dark
// values collapse: sRGB 1 to 6 all become linear 0, while 7 becomes 1 and returns as 13.
// Converting back and forth therefore changes pixels.
struct TSpaceTables
{
    std::uint8_t ToLinear[256], ToSrgb[256];
    TSpaceTables()
    {
        for (int I = 0; I < 256; ++I) {
            ToLinear[I] = UnitToByte(SrgbToLinear(I / 255.0));
            ToSrgb[I] = UnitToByte(LinearToSrgb(I / 255.0));
        }
    }
};

const TSpaceTables& SpaceTables()
{
    // Built on the first call, under the language's guarantee that only one thread initialises it,
    // and independent of the order in which units start up.
    static const TSpaceTables Tables;
    return Tables;
}

} // namespace

// The pointer addresses 256 bytes of static storage: callers index it with a channel byte and must
// not free it.
const std::uint8_t* gdipdraw_detail::SrgbToLinearTable() { return SpaceTables().ToLinear; }

const std::uint8_t* gdipdraw_detail::LinearToSrgbTable() { return SpaceTables().ToSrgb; }

// A null Table stands for "same space, nothing to change", so callers can pass on the choice of
// table without testing it.
void gdipdraw_detail::ConvertPixels(TGPBitmapData& Data, const std::uint8_t* Table)
{
    if (!Table)
        return;
    for (int Y = 0; Y < Data.Height; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < Data.Width; ++X)
            Row[X] = ConvertedPixel(Row[X], Table);
    }
}

// ---------------------------------------------------------------------------
// Flood

void TdrawFilterCmdFlood::ClearTarget(TGPBitmapData&) {}

// A flood reads no image, so it adds no input and only raises the Region flag.
void TdrawFilterCmdFlood::InputSubregions(TdrawSubregionUnion& U) const { U.Region = true; }

void TdrawFilterCmdFlood::Process(TGPBitmapData& Data)
{
    const double Opacity = std::clamp(floodOpacity, 0.0, 1.0);
    // The opacity scales the alpha the colour already has: alpha 200 at opacity 0.5 gives 100. The
    // clamp above keeps an opacity of 3 from strengthening the colour.
    const ARGB Color = ColorWithAlpha(floodColor, ClampByte((floodColor >> 24) * Opacity));
    // The flood colour is given in sRGB, hence false for the source; a null result means the
    // primitive works in sRGB too.
    const std::uint8_t* Change = SpaceChange(false, fLinearRGB);
    // Only the colour channels go through the table. The alpha is a coverage, not a light value,
    // and is taken over unchanged.
    const auto Channel = [Change](ARGB C, int Shift) {
        const auto V = static_cast<std::uint8_t>((C >> Shift) & 0xFF);
        return std::uint32_t(Change ? Change[V] : V) << Shift;
    };
    // The colour in the primitive's space, then multiplied by its alpha.
    const std::uint32_t Pixel =
        PremultipliedPixel((Color & 0xFF000000u) | Channel(Color, 16) | Channel(Color, 8) | Channel(Color, 0));
    // The colour is worked out once, outside the loop, and what the target held in the area is
    // ignored.
    ForEachPixel(AreaOf(fRectTR, Data), Data, [Pixel](std::uint32_t, int, int) { return Pixel; });
}

// ---------------------------------------------------------------------------
// Colour matrix

void TdrawFilterCmdColor::SetValuesCount(int Value)
{
    // The limit keeps a huge count from allocating without bound; values added by growing are 0
    // and those beyond a smaller count are dropped.
    fValues.resize(static_cast<std::size_t>(std::clamp(Value, 0, 4096)), 0.0);
}

// An index outside the list reads as 0 instead of failing.
double TdrawFilterCmdColor::getValues(int Index) const
{
    return Index >= 0 && Index < ValuesCount() ? fValues[static_cast<std::size_t>(Index)] : 0;
}

// Writing past the end grows the list, filling the gap with zeros: setting index 19 of an empty
// list leaves 20 values, the size the matrix type needs. Indices from 4096 up are ignored.
void TdrawFilterCmdColor::setValues(int Index, double Value)
{
    if (Index < 0 || Index >= 4096)
        return;
    if (Index >= ValuesCount())
        fValues.resize(static_cast<std::size_t>(Index) + 1, 0.0);
    fValues[static_cast<std::size_t>(Index)] = Value;
}

// Builds one 4 by 5 matrix from the type and its values, then applies it to the pixels of the
// subregion. The matrix starts as the identity, so a case that fills only part of it leaves the
// other channels alone.
void TdrawFilterCmdColor::Process(TGPBitmapData& Data)
{
    // Rows R, G, B, A; columns R, G, B, A and a constant.
    double M[4][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
    switch (aType) {
    case fctmatrix:
        // Any other count keeps the identity instead of reading missing coefficients. The values
        // run row by row: value 14 goes to M[2][4], the constant added to blue.
        if (fValues.size() == 20)
            for (int I = 0; I < 20; ++I)
                M[I / 5][I % 5] = fValues[static_cast<std::size_t>(I)];
        break;
    case fctsaturate: {
        // Without a value S is 1, which makes the matrix the identity. S = 0 gives three equal
        // rows of 0.213, 0.715 and 0.072, hence a grey; as each row sums to 1, greys stay as they
        // are for any S.
        const double S = fValues.empty() ? 1 : fValues[0];
        const double Saturate[3][3] = {{0.213 + 0.787 * S, 0.715 - 0.715 * S, 0.072 - 0.072 * S},
                                       {0.213 - 0.213 * S, 0.715 + 0.285 * S, 0.072 - 0.072 * S},
                                       {0.213 - 0.213 * S, 0.715 - 0.715 * S, 0.072 + 0.928 * S}};
        // Only the 3 by 3 colour part is replaced, so the alpha row and the constants remain those
        // of the identity.
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 3; ++C)
                M[R][C] = Saturate[R][C];
        break;
    }
    case fcthueRotate: {
        // The value is in degrees and the factor is pi / 180. No value means an angle of 0, where
        // the cosine terms complete the identity.
        const double A = (fValues.empty() ? 0 : fValues[0]) * 0.017453292519943295;
        const double Co = std::cos(A), Si = std::sin(A);
        // In each row the cosine factors sum to 0 and so do the sine factors, leaving 0.213 +
        // 0.715 + 0.072 = 1: greys keep their value at any angle.
        const double Hue[3][3] = {
            {0.213 + Co * 0.787 - Si * 0.213, 0.715 - Co * 0.715 - Si * 0.715, 0.072 - Co * 0.072 + Si * 0.928},
            {0.213 - Co * 0.213 + Si * 0.143, 0.715 + Co * 0.285 + Si * 0.140, 0.072 - Co * 0.072 - Si * 0.283},
            {0.213 - Co * 0.213 - Si * 0.787, 0.715 - Co * 0.715 + Si * 0.715, 0.072 + Co * 0.928 + Si * 0.072}};
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 3; ++C)
                M[R][C] = Hue[R][C];
        break;
    }
    // The colour rows are all zero and the source alpha has no weight, so the result is black
    // whose alpha is the brightness: white gives 255, black gives 0.
    case fctluminanceToAlpha: {
        const double L[4][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0.2125, 0.7154, 0.0721, 0, 0}};
        std::memcpy(M, L, sizeof M);
        break;
    }
    }
    // On the colour itself, not multiplied by its alpha.
    ForEachPixel(AreaOf(fRectTR, Data), Data, [&M](std::uint32_t P, int, int) {
        const TPixel In = Unpack(StraightPixel(P));
        // The order follows the matrix columns, with alpha last, while Pack takes alpha first;
        // hence Out[3] leads in the result below.
        const double V[4] = {In.R, In.G, In.B, In.A};
        std::uint8_t Out[4];
        for (int R = 0; R < 4; ++R)
            Out[R] = UnitToByte(M[R][0] * V[0] + M[R][1] * V[1] + M[R][2] * V[2] + M[R][3] * V[3] + M[R][4]);
        return PremultipliedPixel(Pack(Out[3], Out[0], Out[1], Out[2]));
    });
}

// ---------------------------------------------------------------------------
// Component transfer

void TdrawFilterComponentTransferFunc::SetTableValuesArrayCount(int Value)
{
    // Same rules as the matrix values: zeros fill new places, and the limit of 65536 bounds the
    // allocation.
    fTableValuesArray.resize(static_cast<std::size_t>(std::clamp(Value, 0, 65536)), 0.0);
}

double TdrawFilterComponentTransferFunc::getTableValuesArray(int Index) const
{
    return Index >= 0 && Index < TableValuesArrayCount() ? fTableValuesArray[static_cast<std::size_t>(Index)] : 0;
}

// Grows the table up to the index when needed, so a table can be filled without setting its count
// first.
void TdrawFilterComponentTransferFunc::setTableValuesArray(int Index, double Value)
{
    if (Index < 0 || Index >= 65536)
        return;
    if (Index >= TableValuesArrayCount())
        fTableValuesArray.resize(static_cast<std::size_t>(Index) + 1, 0.0);
    fTableValuesArray[static_cast<std::size_t>(Index)] = Value;
}

// Maps one straight channel byte. A type without a rule, or a table too short for its type,
// returns the byte unchanged.
std::uint8_t TdrawFilterComponentTransferFunc::Apply(std::uint8_t Channel) const
{
    const double U = Channel / 255.0;
    const auto& T = fTableValuesArray;
    const auto N = static_cast<std::int64_t>(T.size());
    switch (aType) {
    case fcttable: {
        // Interpolation needs at least one interval, that is two values.
        if (N < 2)
            return Channel;
        const std::int64_t M = N - 1;
        // At U = 1 the index K below would equal M and K + 1 would read past the end, so the last
        // value is returned directly.
        if (U >= 1)
            return UnitToByte(T[static_cast<std::size_t>(M)]);
        // K is the interval that U falls in. With the table 0, 1, 0 and a channel of 64, U * M is
        // 0.502, K is 0 and the result is 0.502 of the way from 0 to 1, that is 128.
        const auto K = static_cast<std::int64_t>(std::floor(U * M));
        const double TK = T[static_cast<std::size_t>(K)], TK1 = T[static_cast<std::size_t>(K + 1)];
        return UnitToByte(TK + (U - double(K) / M) * M * (TK1 - TK));
    }
    case fctdiscrete: {
        if (N == 0)
            return Channel;
        // Splits the range into N equal steps; the minimum serves U = 1, where the floor gives N.
        // With two values, channels up to 127 take the first and those from 128 the second.
        const auto K = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(U * N)), N - 1);
        return UnitToByte(T[static_cast<std::size_t>(K)]);
    }
    case fctlinear: return UnitToByte(slope * U + intercept);
    // With a negative exponent a channel of 0 gives an infinite power, which UnitToByte turns into
    // 0 or 255 by its sign, or into 0 when the formula yields NaN.
    case fctgamma: return UnitToByte(amplitude * std::pow(U, exponent) + offset);
    default: return Channel;
    }
}

TdrawFilterCmdComponentTransfer::TdrawFilterCmdComponentTransfer(TdrawFilter* aFilter) : TdrawFilterCmd(aFilter)
{
    // The qualified name states which version runs: while this constructor executes, the object is
    // not yet of a derived class.
    TdrawFilterCmdComponentTransfer::Initialize();
}

TdrawFilterCmdComponentTransfer::~TdrawFilterCmdComponentTransfer() = default;

// Process uses the four functions without testing them, so they must exist before it runs. Calling
// this again replaces them, and what was set on the earlier ones is lost.
void TdrawFilterCmdComponentTransfer::Initialize()
{
    fFuncR = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncG = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncB = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncA = std::make_unique<TdrawFilterComponentTransferFunc>();
}

void TdrawFilterCmdComponentTransfer::Process(TGPBitmapData& Data)
{
    // On the colour itself, not multiplied by its alpha.
    ForEachPixel(AreaOf(fRectTR, Data), Data, [this](std::uint32_t P, int, int) {
        // Each channel has its own function, the alpha included. The multiplication afterwards
        // uses the new alpha, so a change of alpha also rescales the stored colour.
        const std::uint32_t S = StraightPixel(P);
        return PremultipliedPixel(Pack(fFuncA->Apply(ByteOf(S, 24)), fFuncR->Apply(ByteOf(S, 16)),
                                       fFuncG->Apply(ByteOf(S, 8)), fFuncB->Apply(ByteOf(S, 0))));
    });
}

// ---------------------------------------------------------------------------
// Composite and blend: the second input laid on the target at its margins

namespace {

// The second input of a primitive, locked, with its place in the target and
// the change of colour space its pixels need; none when there is no such
// input.
struct TSecondInput
{
    TLocked Locked;
    // Target coordinates of the input's first pixel; At and EachSecondPixel subtract them to find
    // the place in the locked data.
    int Left = 0, Top = 0;
    bool AlphaOnly = false;
    // Null when the input is already in the primitive's colour space.
    const std::uint8_t* Change = nullptr;
    bool Present = false;

    // An input pixel as the primitive takes it.
    std::uint32_t Taken(std::uint32_t P) const { return AlphaOnly ? P & 0xFF000000u : ConvertedPixel(P, Change); }
    // The input's pixel at the target's (X, Y): transparent outside it.
    std::uint32_t At(int X, int Y) const
    {
        // With Left = 10, target column 12 reads input column 2, and column 9 gives -1, which
        // counts as transparent.
        const int Col = X - Left, Row = Y - Top;
        if (Col < 0 || Row < 0 || Col >= Locked.Data.Width || Row >= Locked.Data.Height)
            return 0;
        return Taken(PixelRow(Locked.Data, Row)[Col]);
    }
};

// Locks the input Kind, Id of Cmd for reading, in Cmd's colour space;
// raises "FilterCmd %s lock source failed (%s)" when refused.
void LockSecondInput(const TdrawFilterCmd& Cmd, const TdrawFilter& Filter, TdrawFilterSource Kind, std::string_view Id,
                     TSecondInput& In)
{
    TGPRect Rect;
    // Received because GetInput fills all four margins, but not needed: the size of the locked
    // data already bounds the input.
    int Right = 0, Bottom = 0;
    const TdrawFilterCmd* Producer = nullptr;
    TdrawBitmap* Input = Filter.GetInput(&Cmd, Kind, Id, Rect, In.Left, Right, In.Top, Bottom, &Producer);
    // In.Present stays false, and it is up to the caller what a missing input means.
    if (!Input)
        return;
    const TStatus S = In.Locked.Lock(*Input, Rect, ImageLockModeRead);
    if (S != TStatus::Ok)
        throw Exception(std::string("FilterCmd ") + Cmd.ClassName() + " lock source failed (" + StatusName(S) + ")");
    In.AlphaOnly = IsAlphaKind(Kind);
    // An input without a producing primitive counts as sRGB; otherwise the space its producer left
    // its target in decides.
    In.Change = SpaceChange(Producer && Producer->TargetLinear(), Cmd.LinearRGB());
    // Set last, so that Present implies a successful lock and a chosen table.
    In.Present = true;
}

// Combine (target pixel, input pixel) over the pixels of the second input
// that fall in Area: where the input is transparent outside its rectangle
// and transparent pixels leave the target as it is, no further.
template <class F>
void EachSecondPixel(const TGPBitmapData& Target, const TSecondInput& In, const TArea& Area, F&& Combine)
{
    // Cuts the area to the rectangle the input covers, so the loops need no test per pixel.
    const int Top = std::max(Area.Top, In.Top), Bottom = std::min(Area.Bottom, In.Top + In.Locked.Data.Height);
    const int Left = std::max(Area.Left, In.Left), Right = std::min(Area.Right, In.Left + In.Locked.Data.Width);
    for (int Y = Top; Y < Bottom; ++Y) {
        std::uint32_t* To = PixelRow(Target, Y);
        // The row start is moved back by In.Left so that the target's X indexes both rows; X
        // starts at In.Left or beyond, which keeps the resulting input column from being negative.
        const std::uint32_t* From = PixelRow(In.Locked.Data, Y - In.Top) - In.Left;
        for (int X = Left; X < Right; ++X)
            To[X] = Combine(To[X], In.Taken(From[X]));
    }
}

double Fraction(std::uint32_t P, int Shift) { return ByteOf(P, Shift) / 255.0; }

} // namespace

// Both operands are reported: fIn and the second input that Process locks itself.
void TdrawFilterCmdComposite::InputSubregions(TdrawSubregionUnion& U) const
{
    AddInputSubregion(U, fIn, fInId);
    AddInputSubregion(U, aIn2, aIn2Id);
}

void TdrawFilterCmdComposite::Process(TGPBitmapData& Data)
{
    TSecondInput B;
    LockSecondInput(*this, *fFilter, aIn2, aIn2Id, B);
    // Without a second input the target keeps what it held.
    if (!B.Present)
        return;
    // Porter-Duff on premultiplied colour, every channel alike; arithmetic
    // on premultiplied channels, the colour kept within the alpha.
    const auto Combine = [this](std::uint32_t A, std::uint32_t Bp) -> std::uint32_t {
        if (aOperator == foArithmetic) {
            double Out[4];
            for (int I = 0; I < 4; ++I) {
                const double CA = Fraction(A, 24 - 8 * I), CB = Fraction(Bp, 24 - 8 * I);
                Out[I] = std::clamp(k1 * CA * CB + k2 * CA + k3 * CB + k4, 0.0, 1.0);
            }
            // The formula can leave a colour above its alpha, which no premultiplied pixel may
            // have. With k2 = 1 and k3 = -1, opaque white and opaque black give alpha 0 and colour
            // 1; the minimum brings the colour to 0.
            for (int I = 1; I < 4; ++I)
                Out[I] = std::min(Out[I], Out[0]);
            return Pack(UnitToByte(Out[0]), UnitToByte(Out[1]), UnitToByte(Out[2]), UnitToByte(Out[3]));
        }
        const double AlphaA = (A >> 24) / 255.0, AlphaB = (Bp >> 24) / 255.0;
        // These defaults return A unchanged for an operator not listed below.
        double Fa = 1, Fb = 0;
        // Fa and Fb are the shares of target and input that remain. For "over" with A at alpha 128
        // and B opaque, Fb is 1 - 0.502, so the alpha is 128 + 127 = 255.
        switch (aOperator) {
        case foOver: Fa = 1; Fb = 1 - AlphaA; break;
        case foIn: Fa = AlphaB; Fb = 0; break;
        case foOut: Fa = 1 - AlphaB; Fb = 0; break;
        case foAtop: Fa = AlphaB; Fb = 1 - AlphaA; break;
        case foXor: Fa = 1 - AlphaB; Fb = 1 - AlphaA; break;
        default: break;
        }
        // Here the sums are in bytes, not fractions as in the arithmetic branch, hence ClampByte.
        std::uint8_t Out[4];
        for (int I = 0; I < 4; ++I)
            Out[I] = ClampByte(ByteOf(A, 24 - 8 * I) * Fa + ByteOf(Bp, 24 - 8 * I) * Fb);
        return Pack(Out[0], Out[1], Out[2], Out[3]);
    };
    // The whole subregion: where the second input has no pixels it is
    // transparent, which "in" and "atop" clear and arithmetic may colour.
    ForEachPixel(AreaOf(fRectTR, Data), Data, [&](std::uint32_t A, int X, int Y) { return Combine(A, B.At(X, Y)); });
}

void TdrawFilterCmdBlend::InputSubregions(TdrawSubregionUnion& U) const
{
    AddInputSubregion(U, fIn, fInId);
    AddInputSubregion(U, aIn2, aIn2Id);
}

// Unlike the composite, this visits only pixels the second input covers. That suffices because
// with QB and CB at 0 each formula below reduces to CA.
void TdrawFilterCmdBlend::Process(TGPBitmapData& Data)
{
    TSecondInput B;
    LockSecondInput(*this, *fFilter, aIn2, aIn2Id, B);
    if (!B.Present)
        return;
    // Both premultiplied; a transparent input pixel leaves the target as it is.
    EachSecondPixel(Data, B, AreaOf(fRectTR, Data), [this](std::uint32_t A, std::uint32_t Bp) {
        const double QA = (A >> 24) / 255.0, QB = (Bp >> 24) / 255.0;
        std::uint8_t Out[3];
        for (int I = 0; I < 3; ++I) {
            const double CA = Fraction(A, 16 - 8 * I), CB = Fraction(Bp, 16 - 8 * I);
            double V = 0;
            // The terms in 1 - QA and 1 - QB let one layer show where the other is transparent.
            // With both opaque they vanish: multiply leaves CA * CB, darken the smaller of the
            // two, lighten the larger, and the default CA, the target on top.
            switch (aMode) {
            case fbmultiply: V = (1 - QA) * CB + (1 - QB) * CA + CA * CB; break;
            case fbscreen: V = CB + CA - CA * CB; break;
            case fbdarken: V = std::min((1 - QA) * CB + CA, (1 - QB) * CA + CB); break;
            case fblighten: V = std::max((1 - QA) * CB + CA, (1 - QB) * CA + CB); break;
            default: V = (1 - QA) * CB + CA; break;
            }
            Out[I] = UnitToByte(V);
        }
        // The alpha is the joint coverage whatever the mode: two halves give 1 - 0.5 * 0.5 = 0.75.
        const std::uint8_t Alpha = ClampByte((1 - (1 - QA) * (1 - QB)) * 255);
        // Colour and alpha are rounded separately, so a colour could land a unit above its alpha;
        // the minimum keeps the pixel validly premultiplied.
        return Pack(Alpha, std::min(Out[0], Alpha), std::min(Out[1], Alpha), std::min(Out[2], Alpha));
    });
}

// ---------------------------------------------------------------------------
// Merge

void TdrawFilterCmdMerge::ClearTarget(TGPBitmapData&) {}

namespace {

// Calls Each (kind, name) for every name of a merge's list: every ","
// ends a name, so empty names (the previous result) keep their place
// wherever they stand, first, between two others or last.
template <class F>
void EachMergeName(std::string_view Names, F&& Each)
{
    for (;;) {
        // Without a comma left, Comma is npos and substr takes the whole rest. The end is tested
        // only after the call, so the last name is delivered too: "a,,b" gives "a", "" and "b",
        // and an empty list gives one empty name.
        const std::size_t Comma = Names.find(',');
        const std::string_view Name = Names.substr(0, Comma);
        Each(StrToFilterSource(Name), Name);
        if (Comma == std::string_view::npos)
            break;
        Names.remove_prefix(Comma + 1);
    }
}

} // namespace

// Walks the list with the same helper as Process, so both see the same nodes.
void TdrawFilterCmdMerge::InputSubregions(TdrawSubregionUnion& U) const
{
    EachMergeName(aInS, [&](TdrawFilterSource Kind, std::string_view Name) { AddInputSubregion(U, Kind, Name); });
}

// Locks one node's input and calls Put with the target pixel and the input pixel where the two
// overlap. A node without an input contributes nothing.
template <class F>
void TdrawFilterCmdMerge::EachInputPixel(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id, F&& Put)
{
    TSecondInput In;
    LockSecondInput(*this, *fFilter, Kind, Id, In);
    if (In.Present)
        EachSecondPixel(Data, In, AreaOf(fRectTR, Data), Put);
}

// Ignores the target pixel: for the first node it is the cleared background, and no blending is
// needed.
void TdrawFilterCmdMerge::CopyInput(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id)
{
    EachInputPixel(Data, Kind, Id, [](std::uint32_t, std::uint32_t S) { return S; });
}

// The arguments change places: the walk passes the target first, while OverPixel takes the input
// first, as the upper layer. Later nodes thus cover earlier ones.
void TdrawFilterCmdMerge::MergeOver(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id)
{
    EachInputPixel(Data, Kind, Id, [](std::uint32_t D, std::uint32_t S) { return gdipdraw_detail::OverPixel(S, D); });
}

// This class overrides ClearTarget to do nothing, so the clearing below has to name the base class
// version.
void TdrawFilterCmdMerge::Process(TGPBitmapData& Data)
{
    // The result is the nodes alone: the previous result that the framework
    // copied in would show where the first node has no pixels (outside the
    // element's bounds for the source graphic).
    TdrawFilterCmd::ClearTarget(Data);
    // Goes false after the first node even if that had no input; the second is then merged over
    // the cleared target.
    bool First = true;
    EachMergeName(aInS, [&](TdrawFilterSource Kind, std::string_view Name) {
        if (First)
            CopyInput(Data, Kind, Name);
        else
            MergeOver(Data, Kind, Name);
        First = false;
    });
}

// ---------------------------------------------------------------------------
// Test pattern

void TdrawFilterCmdTestPattern::ClearTarget(TGPBitmapData&) {}

// A change of either size discards the pixels set so far, so both sizes must be set before
// setPixels. The product is formed in 64 bits, since two large int sizes could overflow before the
// limit is tested.
void TdrawFilterCmdTestPattern::Resize()
{
    // Sizes come from documents: below 1 or beyond the limit, no pattern.
    const std::int64_t Pixels = std::int64_t(fPatternWidth) * fPatternHeight;
    if (fPatternWidth < 1 || fPatternHeight < 1 || Pixels > MaxPatternPixels) {
        fPixels.clear();
        return;
    }
    fPixels.assign(static_cast<std::size_t>(Pixels), 0);
}

void TdrawFilterCmdTestPattern::SetPatternWidth(int Value)
{
    // Setting the same width again returns early and so keeps the pattern's contents.
    if (Value == fPatternWidth)
        return;
    fPatternWidth = Value;
    Resize();
}

void TdrawFilterCmdTestPattern::SetPatternHeight(int Value)
{
    if (Value == fPatternHeight)
        return;
    fPatternHeight = Value;
    Resize();
}

// Stored row by row: at width 8 the pixel (3, 2) is at 3 + 2 * 8 = 19. Positions outside, or a
// pattern with refused sizes, read as 0.
std::uint8_t TdrawFilterCmdTestPattern::getPixels(int X, int Y) const
{
    if (fPixels.empty() || X < 0 || Y < 0 || X >= fPatternWidth || Y >= fPatternHeight)
        return 0;
    return fPixels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fPatternWidth)];
}

// Writes outside the pattern are dropped rather than growing it.
void TdrawFilterCmdTestPattern::setPixels(int X, int Y, std::uint8_t V)
{
    if (fPixels.empty() || X < 0 || Y < 0 || X >= fPatternWidth || Y >= fPatternHeight)
        return;
    fPixels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fPatternWidth)] = V;
}

void TdrawFilterCmdTestPattern::InputSubregions(TdrawSubregionUnion& U) const { U.Region = true; }

void TdrawFilterCmdTestPattern::Process(TGPBitmapData& Data)
{
    // A pattern without pixels cannot be repeated: the primitive fails.
    if (fPixels.empty())
        throw Exception(TranslateString("Le motif de test n'a aucun pixel."));
    // Its greys are shown as they are given.
    fTargetLinear = false;
    ForEachPixel(AreaOf(fRectTR, Data), Data, [this](std::uint32_t, int X, int Y) {
        // The pattern repeats from the bitmap's corner, not the subregion's: at width 8, column 19
        // shows pattern column 3. AreaOf leaves no negative X or Y, so the remainders are valid
        // indices.
        const std::uint8_t V = getPixels(X % fPatternWidth, Y % fPatternHeight);
        return Pack(255, V, V, V);
    });
}

// ---------------------------------------------------------------------------
// Convolution

void TdrawFilterCmdConvolveMatrix::Resize()
{
    // As with the test pattern, a new order resets the kernel to zeros and refused sizes leave it
    // empty; the orders must therefore be set before the values.
    const std::int64_t Values = std::int64_t(fOrderX) * fOrderY;
    if (fOrderX < 1 || fOrderY < 1 || Values > MaxKernelValues) {
        fKernels.clear();
        return;
    }
    fKernels.assign(static_cast<std::size_t>(Values), 0.0);
}

void TdrawFilterCmdConvolveMatrix::SetOrderX(int Value)
{
    if (Value == fOrderX)
        return;
    fOrderX = Value;
    Resize();
}

void TdrawFilterCmdConvolveMatrix::SetOrderY(int Value)
{
    if (Value == fOrderY)
        return;
    fOrderY = Value;
    Resize();
}

// Records that a divisor was given. Process goes by the value alone, and 0 there asks for the sum
// of the kernel.
void TdrawFilterCmdConvolveMatrix::SetDivisor(double Value)
{
    fDivisor = Value;
    fHasDivisor = true;
}

double TdrawFilterCmdConvolveMatrix::getKernel(int X, int Y) const
{
    if (fKernels.empty() || X < 0 || Y < 0 || X >= fOrderX || Y >= fOrderY)
        return 0;
    return fKernels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fOrderX)];
}

// X is the column and Y the row of the kernel as written; the reversal a convolution needs is made
// in Process, not here.
void TdrawFilterCmdConvolveMatrix::setKernel(int X, int Y, double V)
{
    if (fKernels.empty() || X < 0 || Y < 0 || X >= fOrderX || Y >= fOrderY)
        return;
    fKernels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fOrderX)] = V;
}

void TdrawFilterCmdConvolveMatrix::Process(TGPBitmapData& Data)
{
    const TArea Area = AreaOf(fRectTR, Data);
    const int W = Area.Right - Area.Left, H = Area.Bottom - Area.Top;
    // An even order, an empty kernel or an empty area leaves the target as it was.
    if (fOrderX % 2 == 0 || fOrderY % 2 == 0 || fKernels.empty() || W <= 0 || H <= 0)
        return;
    // A target of 0 stands for the middle: an order of 5 gives 2. The 64-bit type keeps the
    // position arithmetic below from overflowing.
    const std::int64_t TX = TargetX == 0 ? fOrderX / 2 : TargetX;
    const std::int64_t TY = TargetY == 0 ? fOrderY / 2 : TargetY;
    double Divide = fDivisor;
    // Dividing by the kernel's sum keeps the overall brightness: nine ones give 9. A kernel such
    // as 8 surrounded by -1 sums to 0, and 1 is used instead.
    if (Divide == 0) {
        for (double K : fKernels)
            Divide += K;
        if (Divide == 0)
            Divide = 1;
    }
    // Every result comes from the pixels of the subregion as they were
    // before the pass: premultiplied, or the colour itself when the alpha
    // is kept. The edges are those of the subregion.
    std::vector<std::uint32_t> Before(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    // The copy is indexed from the subregion's own corner, so its row Y is target row Area.Top +
    // Y.
    for (int Y = 0; Y < H; ++Y) {
        const std::uint32_t* Row = PixelRow(Data, Area.Top + Y) + Area.Left;
        std::uint32_t* Copy = &Before[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W)];
        for (int X = 0; X < W; ++X)
            Copy[X] = preserveAlpha ? StraightPixel(Row[X]) : Row[X];
    }
    // Resolves positions beyond the subregion by the edge mode: the nearest edge pixel, the
    // opposite side, or transparent black.
    const auto SourceAt = [&](std::int64_t X, std::int64_t Y) -> std::uint32_t {
        if (X < 0 || X >= W || Y < 0 || Y >= H) {
            switch (edgeMode) {
            case emduplicate:
                X = std::clamp<std::int64_t>(X, 0, W - 1);
                Y = std::clamp<std::int64_t>(Y, 0, H - 1);
                break;
            case emwrap:
                // The remainder of a negative number is negative in C++, hence the added W: X = -1
                // with W = 10 gives -1 + 10 = 9.
                X = ((X % W) + W) % W;
                Y = ((Y % H) + H) % H;
                break;
            default: return 0;
            }
        }
        return Before[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)];
    };
    const std::int64_t Last = std::int64_t(fOrderX) * fOrderY - 1;
    for (int Y = 0; Y < H; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Area.Top + Y) + Area.Left;
        for (int X = 0; X < W; ++X) {
            double SA = 0, SR = 0, SG = 0, SB = 0;
            for (std::int64_t I = 0; I < fOrderY; ++I)
                for (std::int64_t J = 0; J < fOrderX; ++J) {
                    // Reads the kernel backwards, which turns it by 180 degrees as a convolution
                    // demands: in a 3 by 3 kernel the top left pixel of the window meets value 8,
                    // the last one.
                    const double K = fKernels[static_cast<std::size_t>(Last - (I * fOrderX + J))];
                    // Skipping zeros saves the pixel lookup, which is costlier than the test and
                    // pays off in sparse kernels.
                    if (K == 0)
                        continue;
                    const TPixel P = Unpack(SourceAt(X - TX + J, Y - TY + I));
                    SA += K * P.A;
                    SR += K * P.R;
                    SG += K * P.G;
                    SB += K * P.B;
                }
            // The bias in proportion to the alpha, as the colour is.
            if (preserveAlpha) {
                // Taken from the copy, since that holds the pixel in straight colour; its alpha is
                // kept and SA is not used.
                const std::uint32_t Own =
                    Before[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)];
                const double Bias0 = Bias * (Own >> 24) / 255.0;
                Row[X] = PremultipliedPixel(Pack(ByteOf(Own, 24), UnitToByte(SR / Divide + Bias0),
                                                 UnitToByte(SG / Divide + Bias0), UnitToByte(SB / Divide + Bias0)));
                continue;
            }
            // Premultiplied, the colour within the alpha.
            const double A = std::clamp(SA / Divide + Bias, 0.0, 1.0);
            const auto Colour = [&](double S) { return UnitToByte(std::clamp(S / Divide + Bias * A, 0.0, A)); };
            Row[X] = Pack(UnitToByte(A), Colour(SR), Colour(SG), Colour(SB));
        }
    }
}

// ---------------------------------------------------------------------------
// Gaussian blur

namespace {

// Division by the window size of a sum of channel values (at most 255 per
// pixel, plus half the size): for windows up to 2048 a multiplication by
// the rounded-up inverse and a shift, exact there, plain division beyond.
// The sums start at half the size, so that the quotient is rounded: a
// floor at each of the six passes would take a few units off the
// premultiplied colour, which a faint fringe's colour cannot spare.
class TDivider
{
public:
    explicit TDivider(std::int64_t Size) : FSize(Size)
    {
        constexpr std::int64_t ExactLimit = 2048;
        // For Size 3 the inverse is 1431655766. Values 100, 101 and 101 sum to 302; the starting
        // half adds 1, and 303 * inverse >> 32 is 101, the rounded mean.
        if (Size > 0 && Size <= ExactLimit)
            FInverse = (std::uint64_t(1) << 32) / std::uint64_t(Size) + 1;
    }
    // Callers must start each sum with this amount, or the quotient is a floor and not rounded.
    std::int64_t Half() const { return FSize / 2; }
    std::uint8_t operator()(std::int64_t Sum) const
    {
        if (FInverse != 0)
            return static_cast<std::uint8_t>((std::uint64_t(Sum) * FInverse) >> 32);
        return static_cast<std::uint8_t>(Sum / FSize);
    }

private:
    std::int64_t FSize;
    // Zero marks a size that is handled by plain division.
    std::uint64_t FInverse = 0;
};

// The positions of the first window [-Before, After] on a line of N
// pixels; beyond the line the image is transparent.
struct TFirstWindow
{
    std::int64_t From, To;
};

// Clips the window at the line's ends: for N = 5 and two pixels either side, the first window
// covers positions 0 to 2.
TFirstWindow FirstWindow(std::int64_t N, std::int64_t Before, std::int64_t After)
{
    return {std::max<std::int64_t>(-Before, 0), std::min<std::int64_t>(After, N - 1)};
}

// One box pass over a line of N premultiplied pixels, each channel apart:
// each value becomes the sum over [i - Before, i + After] divided by the
// box size (rounded), positions off the line counting as transparent.
// The window's sum slides along the line, so a wide box costs what a narrow
// one does.
void BoxLine(const std::uint32_t* In, std::uint32_t* Out, std::int64_t N, std::int64_t Before, std::int64_t After,
             const TDivider& Divide)
{
    // C = 0 is blue and C = 3 alpha, the order in which Put assembles the pixel. In and Out must
    // be different lines: a pixel leaving the window is read after its own place in Out has been
    // written.
    const auto Channel = [](std::uint32_t P, int C) { return std::int64_t(ByteOf(P, 8 * C)); };
    std::int64_t Sum[4];
    // The half stays in the sums all along, because what Enter adds for a pixel Leave later takes
    // away in full.
    std::fill_n(Sum, 4, Divide.Half());
    const auto Enter = [&](std::uint32_t P) {
        for (int C = 0; C < 4; ++C)
            Sum[C] += Channel(P, C);
    };
    const auto Leave = [&](std::uint32_t P) {
        for (int C = 0; C < 4; ++C)
            Sum[C] -= Channel(P, C);
    };
    const auto Slide = [&](std::uint32_t Entering, std::uint32_t Leaving) {
        for (int C = 0; C < 4; ++C)
            Sum[C] += Channel(Entering, C) - Channel(Leaving, C);
    };
    {
        const TFirstWindow W = FirstWindow(N, Before, After);
        for (std::int64_t J = W.From; J <= W.To; ++J)
            Enter(In[J]);
    }
    const auto Put = [&](std::int64_t I) {
        Out[I] = std::uint32_t(Divide(Sum[0])) | std::uint32_t(Divide(Sum[1])) << 8 |
                 std::uint32_t(Divide(Sum[2])) << 16 | std::uint32_t(Divide(Sum[3])) << 24;
    };
    // Before First the window's left end lies off the line; between First
    // and Last both ends lie on it.
    const std::int64_t First = std::min(N - 1, std::max<std::int64_t>(0, Before));
    // For N = 10 with two pixels either side, First is 2 and Last is 6: the first loop only adds,
    // the middle one swaps pixels without bounds tests, and the last tests both ends. On a line
    // shorter than the window Last equals First and the middle loop is skipped.
    const std::int64_t Last = std::max(First, std::min(N - 1, N - 2 - After));
    std::int64_t I = 0;
    for (; I < First; ++I) {
        Put(I);
        if (I + 1 + After < N)
            Enter(In[I + 1 + After]);
    }
    for (; I < Last; ++I) {
        Put(I);
        Slide(In[I + 1 + After], In[I - Before]);
    }
    // Stops after writing the last pixel, before the window moves on. It writes before it tests,
    // so N must be at least 1, which BoxPass ensures.
    for (;; ++I) {
        Put(I);
        if (I + 1 >= N)
            break;
        if (I + 1 + After < N)
            Enter(In[I + 1 + After]);
        if (I - Before >= 0)
            Leave(In[I - Before]);
    }
}

// BoxLine down the columns of Area, a row at a time: each column keeps its
// window's sums, which the rows entering and leaving update.
void BoxColumns(const TGPBitmapData& From, const TGPBitmapData& To, const TArea& Area, std::int64_t Before,
                std::int64_t After, const TDivider& Divide)
{
    // Going row by row reads memory in order, where following each column would jump a whole row
    // per pixel. As in BoxLine, the source and destination must be different images, and the area
    // must not be empty.
    const int W = Area.Right - Area.Left;
    const std::int64_t N = Area.Bottom - Area.Top;
    const auto Row = [&](const TGPBitmapData& D, std::int64_t I) {
        return PixelRow(D, static_cast<int>(Area.Top + I)) + Area.Left;
    };
    // Four running sums per column, in the order blue, green, red, alpha, each starting at the
    // rounding half.
    std::vector<std::int64_t> Sums(static_cast<std::size_t>(W) * 4, Divide.Half());
    // Rows off the area are transparent: they change no sum.
    const auto Enter = [&](std::int64_t I) {
        if (I < 0 || I >= N)
            return;
        const std::uint32_t* In = Row(From, I);
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Sums[std::size_t(X) * 4 + C] += ByteOf(In[X], 8 * C);
    };
    const auto Leave = [&](std::int64_t I) {
        if (I < 0 || I >= N)
            return;
        const std::uint32_t* In = Row(From, I);
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Sums[std::size_t(X) * 4 + C] -= ByteOf(In[X], 8 * C);
    };
    {
        const TFirstWindow First = FirstWindow(N, Before, After);
        for (std::int64_t J = First.From; J <= First.To; ++J)
            Enter(J);
    }
    for (std::int64_t I = 0;; ++I) {
        std::uint32_t* Out = Row(To, I);
        for (int X = 0; X < W; ++X) {
            const std::int64_t* S = &Sums[std::size_t(X) * 4];
            Out[X] = std::uint32_t(Divide(S[0])) | std::uint32_t(Divide(S[1])) << 8 |
                     std::uint32_t(Divide(S[2])) << 16 | std::uint32_t(Divide(S[3])) << 24;
        }
        if (I + 1 >= N)
            break;
        const std::int64_t Entering = I + 1 + After, Leaving = I - Before;
        // Near the top or bottom one of the rows may lie off the area, which Enter and Leave test
        // for. Elsewhere both rows exist and a single sweep updates the sums.
        if (Entering >= N || Leaving < 0) {
            Enter(Entering);
            Leave(Leaving);
            continue;
        }
        const std::uint32_t* Enters = Row(From, Entering);
        const std::uint32_t* Leaves = Row(From, Leaving);
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Sums[std::size_t(X) * 4 + C] +=
                    std::int64_t(ByteOf(Enters[X], 8 * C)) - std::int64_t(ByteOf(Leaves[X], 8 * C));
    }
}

// A box pass from one locked image to another inside Area, along rows
// (Horizontal) or columns.
void BoxPass(const TGPBitmapData& From, const TGPBitmapData& To, const TArea& Area, bool Horizontal,
             std::int64_t Before, std::int64_t After)
{
    // The window counts the pixel itself as well as those before and after it.
    const TDivider Divide(Before + After + 1);
    // Needed before the line and column passes, both of which write a first result without testing
    // the size.
    if (Area.Right <= Area.Left || Area.Bottom <= Area.Top)
        return;
    if (!Horizontal) {
        BoxColumns(From, To, Area, Before, After, Divide);
        return;
    }
    const int N = Area.Right - Area.Left;
    for (int Y = Area.Top; Y < Area.Bottom; ++Y)
        BoxLine(PixelRow(From, Y) + Area.Left, PixelRow(To, Y) + Area.Left, N, Before, After, Divide);
}

// Copies row by row, since rows need not follow each other without a gap. The images must be
// distinct, as memcpy does not allow overlap.
void CopyArea(const TGPBitmapData& From, const TGPBitmapData& To, const TArea& Area)
{
    if (Area.Right <= Area.Left)
        return;
    for (int Y = Area.Top; Y < Area.Bottom; ++Y)
        std::memcpy(PixelRow(To, Y) + Area.Left, PixelRow(From, Y) + Area.Left,
                    static_cast<std::size_t>(Area.Right - Area.Left) * 4);
}

// The three boxes of a box size D, from A to B and back, ending in B when
// the pass count is odd: D odd, three centred boxes; D even, two offset
// boxes of D and a centred one of D + 1; 0, a plain copy.
void ThreeBoxes(const TGPBitmapData& A, const TGPBitmapData& B, const TArea& Area, bool Horizontal, std::int64_t D)
{
    // The copy still puts the result in B, so a direction without blur fits in the same sequence
    // of images as one with it.
    if (D == 0) {
        CopyArea(A, B, Area);
        return;
    }
    // For D = 5 each box reaches two pixels either way. The second pass writes into A, so the
    // caller's source serves as scratch space and is lost.
    if (D % 2 != 0) {
        const std::int64_t R = D / 2;
        BoxPass(A, B, Area, Horizontal, R, R);
        BoxPass(B, A, Area, Horizontal, R, R);
        BoxPass(A, B, Area, Horizontal, R, R);
        return;
    }
    // An even box cannot be centred. For D = 4 the first covers -2 to +1 and the second -1 to +2,
    // so their half-pixel shifts cancel, and the third, of size 5, is centred.
    const std::int64_t R = D / 2;
    BoxPass(A, B, Area, Horizontal, R, R - 1);
    BoxPass(B, A, Area, Horizontal, R - 1, R);
    BoxPass(A, B, Area, Horizontal, R, R);
}

} // namespace

// The factor 3 * sqrt(2 * pi) / 4 is about 1.88, the usual box width for imitating a Gaussian with
// three boxes. A deviation of 2 gives floor(3.76 + 0.5) = 4, and 0 gives 0.
std::int64_t TdrawFilterCmdGaussianBlur::BoxSize(std::int64_t Pixels)
{
    return static_cast<std::int64_t>(std::floor(double(Pixels) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
}

void TdrawFilterCmdGaussianBlur::Process(TGPBitmapData& Data)
{
    // A negative deviation, or two zeros, leaves the image unblurred. A single zero passes and
    // blurs in the other direction only.
    if (stdDeviationX < 0 || stdDeviationY < 0 || (stdDeviationX == 0 && stdDeviationY == 0))
        return;
    int PX = 0, PY = 0;
    // Turns the deviations into whole pixels through the filter, which may round a small one to 0;
    // that direction is then only copied.
    fFilter->PixelDeviations(stdDeviationX, stdDeviationY, PX, PY);
    const std::int64_t DX = std::max<std::int64_t>(0, BoxSize(PX));
    const std::int64_t DY = std::max<std::int64_t>(0, BoxSize(PY));
    TdrawBitmap Temp(Data.Width, Data.Height);
    TLocked T;
    const TStatus S = T.Lock(Temp, {0, 0, Data.Width, Data.Height}, ImageLockModeRead | ImageLockModeWrite);
    if (S != TStatus::Ok)
        throw Exception(std::string("FilterCmd ") + ClassName() + " create temp bitmap failed (" + StatusName(S) + ")");
    ClearTarget(T.Data);
    const TArea Area = AreaOf(fRectTR, Data);
    // A Gaussian separates into a horizontal and a vertical pass. The first ends in the temporary
    // image and the second goes back, so the result lands in Data without a further copy.
    ThreeBoxes(Data, T.Data, Area, /*Horizontal=*/true, DX);
    ThreeBoxes(T.Data, Data, Area, /*Horizontal=*/false, DY);
}

// ---------------------------------------------------------------------------
// Offset

void TdrawFilterCmdOffset::Process(TGPBitmapData& Data)
{
    // Moves the whole bitmap, not just the subregion; the places left free become transparent.
    const int W = Data.Width, H = Data.Height;
    if (W <= 0 || H <= 0)
        return;
    int NX = 0, NY = 0;
    fFilter->PixelVector(dx, dy, NX, NY);
    if (NX != 0) {
        for (int Y = 0; Y < H; ++Y) {
            std::uint32_t* Row = PixelRow(Data, Y);
            // A shift by the full width or more leaves nothing of the row. It must be caught here,
            // as W - NX would turn negative and become a huge size below.
            if (NX >= W || NX <= -W) {
                std::fill_n(Row, W, 0u);
                continue;
            }
            // With W = 10 and NX = 3, seven pixels move to columns 3 to 9 and columns 0 to 2 are
            // cleared. The ranges overlap, hence memmove.
            if (NX > 0) {
                std::memmove(Row + NX, Row, static_cast<std::size_t>(W - NX) * 4);
                std::fill_n(Row, NX, 0u);
            } else {
                // NX is negative here, so Row - NX lies to the right: for NX = -3, columns 3 to 9
                // move to 0 to 6, and three pixels from column 7 on are cleared.
                std::memmove(Row, Row - NX, static_cast<std::size_t>(W + NX) * 4);
                std::fill_n(Row + W + NX, -NX, 0u);
            }
        }
    }
    if (NY == 0)
        return;
    const auto Bytes = static_cast<std::size_t>(W) * 4;
    // Handled apart because the loops below would otherwise clear rows outside the bitmap: with NY
    // = H + 1 up to row H, with NY = -H - 1 from row -1.
    if (NY >= H || NY <= -H) {
        for (int Y = 0; Y < H; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
        return;
    }
    if (NY > 0) {
        // Moving down goes from the bottom row up, so that each source row is read before it is
        // overwritten; the top NY rows are cleared only afterwards.
        for (int Y = H - 1; Y >= NY; --Y)
            std::memmove(PixelRow(Data, Y), PixelRow(Data, Y - NY), Bytes);
        for (int Y = 0; Y < NY; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
    } else {
        // Moving up goes the other way for the same reason: with NY = -2, row 0 takes row 2 before
        // row 2 takes row 4.
        for (int Y = 0; Y < H + NY; ++Y)
            std::memmove(PixelRow(Data, Y), PixelRow(Data, Y - NY), Bytes);
        for (int Y = H + NY; Y < H; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
    }
}

// ---------------------------------------------------------------------------
// Image

void TdrawFilterCmdImage::InputSubregions(TdrawSubregionUnion& U) const { U.Region = true; }

// Replaces the usual pass over locked pixels: the handler OnRender draws the picture on the target
// through its transformation, which therefore has to be set before the call.
void TdrawFilterCmdImage::Apply()
{
    // The picture is drawn in sRGB, whatever space the primitive names.
    fTargetLinear = false;
    if (!PrepareTarget())
        return;
    TDrawTransformation T;
    T.setViewRect(MakeRectF(fRectSR.X, fRectSR.Y, fRectSR.Width, fRectSR.Height));
    T.setViewBox(MakeRectF(fRectT.X, fRectT.Y, fRectT.Width, fRectT.Height));
    fTarget->setTransform(T);
    OnRender(this, fTarget.get(), fFilter->MatrixU());
    // Locked only after the drawing, to let ClearOutside work on the finished pixels. If the lock
    // is refused the picture stays as drawn, and no exception is raised.
    TLocked Target;
    if (Target.Lock(*fTarget, fRectT, ImageLockModeRead | ImageLockModeWrite) == TStatus::Ok)
        ClearOutside(Target.Data);
}
