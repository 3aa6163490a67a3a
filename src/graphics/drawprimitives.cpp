#include "gdipdraw.h"
#include "utranslate.h"
#include "gdipdraw_p.h"

#include "strlists.h"
#include "sysutils.h"
#include "typinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

using gdipdraw_detail::PixelRow;
using gdipdraw_detail::TLocked;

namespace {

struct TPixel
{
    double A, R, G, B; // fractions
};

TPixel Unpack(std::uint32_t P)
{
    return {(P >> 24) / 255.0, ((P >> 16) & 0xFF) / 255.0, ((P >> 8) & 0xFF) / 255.0, (P & 0xFF) / 255.0};
}

std::uint32_t Pack(std::uint8_t A, std::uint8_t R, std::uint8_t G, std::uint8_t B)
{
    return (std::uint32_t(A) << 24) | (std::uint32_t(R) << 16) | (std::uint32_t(G) << 8) | B;
}

std::uint8_t ByteOf(std::uint32_t P, int Shift)
{
    return static_cast<std::uint8_t>((P >> Shift) & 0xFF);
}

// The subregion of the primitive, within the locked data.
struct TArea
{
    int Left, Top, Right, Bottom;
};

TArea AreaOf(const TRect& R, const TGPBitmapData& Data)
{
    return {std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Data.Width), std::min(R.Bottom, Data.Height)};
}

template <class F>
void ForEachPixel(const TArea& A, const TGPBitmapData& Data, F&& Change)
{
    for (int Y = A.Top; Y < A.Bottom; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = A.Left; X < A.Right; ++X)
            Row[X] = Change(Row[X], X, Y);
    }
}

bool IsAlphaKind(TdrawFilterSource Kind)
{
    return Kind == fsSourceAlpha || Kind == fsBackgroundAlpha;
}

} // namespace

// ---------------------------------------------------------------------------
// Pixel helpers

std::uint8_t ClampByte(double V)
{
    if (!(V > 0))
        return 0;
    if (V >= 255)
        return 255;
    return static_cast<std::uint8_t>(std::nearbyint(V));
}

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

void PremultiplyAlpha(TGPBitmapData& Data)
{
    for (int Y = 0; Y < Data.Height; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < Data.Width; ++X) {
            const std::uint32_t P = Row[X];
            const unsigned A = P >> 24;
            const auto Mul = [A](std::uint8_t C) { return static_cast<std::uint8_t>(std::nearbyint(C * A / 255.0)); };
            Row[X] = Pack(static_cast<std::uint8_t>(A), Mul(ByteOf(P, 16)), Mul(ByteOf(P, 8)), Mul(ByteOf(P, 0)));
        }
    }
}

void UnpremultiplyAlpha(TGPBitmapData& Data)
{
    for (int Y = 0; Y < Data.Height; ++Y) {
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < Data.Width; ++X) {
            const std::uint32_t P = Row[X];
            const unsigned A = P >> 24;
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
// Flood

void TdrawFilterCmdFlood::ClearTarget(TGPBitmapData&) {}

void TdrawFilterCmdFlood::Process(TGPBitmapData& Data)
{
    const double Opacity = std::clamp(floodOpacity, 0.0, 1.0);
    const ARGB Color = ColorWithAlpha(floodColor, ClampByte((floodColor >> 24) * Opacity));
    ForEachPixel(AreaOf(fRectTR, Data), Data, [Color](std::uint32_t, int, int) { return Color; });
}

// ---------------------------------------------------------------------------
// Colour matrix

void TdrawFilterCmdColor::SetValuesCount(int Value)
{
    fValues.resize(static_cast<std::size_t>(std::clamp(Value, 0, 4096)), 0.0);
}

double TdrawFilterCmdColor::getValues(int Index) const
{
    return Index >= 0 && Index < ValuesCount() ? fValues[static_cast<std::size_t>(Index)] : 0;
}

void TdrawFilterCmdColor::setValues(int Index, double Value)
{
    if (Index < 0 || Index >= 4096)
        return;
    if (Index >= ValuesCount())
        fValues.resize(static_cast<std::size_t>(Index) + 1, 0.0);
    fValues[static_cast<std::size_t>(Index)] = Value;
}

void TdrawFilterCmdColor::Process(TGPBitmapData& Data)
{
    // Rows R, G, B, A; columns R, G, B, A and a constant.
    double M[4][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}};
    switch (aType) {
    case fctmatrix:
        if (fValues.size() == 20)
            for (int I = 0; I < 20; ++I)
                M[I / 5][I % 5] = fValues[static_cast<std::size_t>(I)];
        break;
    case fctsaturate: {
        const double S = fValues.empty() ? 1 : fValues[0];
        const double Saturate[3][3] = {{0.213 + 0.787 * S, 0.715 - 0.715 * S, 0.072 - 0.072 * S},
                                       {0.213 - 0.213 * S, 0.715 + 0.285 * S, 0.072 - 0.072 * S},
                                       {0.213 - 0.213 * S, 0.715 - 0.715 * S, 0.072 + 0.928 * S}};
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 3; ++C)
                M[R][C] = Saturate[R][C];
        break;
    }
    case fcthueRotate: {
        const double A = (fValues.empty() ? 0 : fValues[0]) * 0.017453292519943295;
        const double Co = std::cos(A), Si = std::sin(A);
        const double Hue[3][3] = {
            {0.213 + Co * 0.787 - Si * 0.213, 0.715 - Co * 0.715 - Si * 0.715, 0.072 - Co * 0.072 + Si * 0.928},
            {0.213 - Co * 0.213 + Si * 0.143, 0.715 + Co * 0.285 + Si * 0.140, 0.072 - Co * 0.072 - Si * 0.283},
            {0.213 - Co * 0.213 - Si * 0.787, 0.715 - Co * 0.715 + Si * 0.715, 0.072 + Co * 0.928 + Si * 0.072}};
        for (int R = 0; R < 3; ++R)
            for (int C = 0; C < 3; ++C)
                M[R][C] = Hue[R][C];
        break;
    }
    case fctluminanceToAlpha: {
        const double L[4][5] = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0.2125, 0.7154, 0.0721, 0, 0}};
        std::memcpy(M, L, sizeof M);
        break;
    }
    }
    ForEachPixel(AreaOf(fRectTR, Data), Data, [&M](std::uint32_t P, int, int) {
        const TPixel In = Unpack(P);
        const double V[4] = {In.R, In.G, In.B, In.A};
        std::uint8_t Out[4];
        for (int R = 0; R < 4; ++R)
            Out[R] = UnitToByte(M[R][0] * V[0] + M[R][1] * V[1] + M[R][2] * V[2] + M[R][3] * V[3] + M[R][4]);
        return Pack(Out[3], Out[0], Out[1], Out[2]);
    });
}

// ---------------------------------------------------------------------------
// Component transfer

void TdrawFilterComponentTransferFunc::SetTableValuesArrayCount(int Value)
{
    fTableValuesArray.resize(static_cast<std::size_t>(std::clamp(Value, 0, 65536)), 0.0);
}

double TdrawFilterComponentTransferFunc::getTableValuesArray(int Index) const
{
    return Index >= 0 && Index < TableValuesArrayCount() ? fTableValuesArray[static_cast<std::size_t>(Index)] : 0;
}

void TdrawFilterComponentTransferFunc::setTableValuesArray(int Index, double Value)
{
    if (Index < 0 || Index >= 65536)
        return;
    if (Index >= TableValuesArrayCount())
        fTableValuesArray.resize(static_cast<std::size_t>(Index) + 1, 0.0);
    fTableValuesArray[static_cast<std::size_t>(Index)] = Value;
}

std::uint8_t TdrawFilterComponentTransferFunc::Apply(std::uint8_t Channel) const
{
    const double U = Channel / 255.0;
    const auto& T = fTableValuesArray;
    const auto N = static_cast<std::int64_t>(T.size());
    switch (aType) {
    case fcttable: {
        if (N < 2)
            return Channel;
        const std::int64_t M = N - 1;
        if (U >= 1)
            return UnitToByte(T[static_cast<std::size_t>(M)]);
        const auto K = static_cast<std::int64_t>(std::floor(U * M));
        const double TK = T[static_cast<std::size_t>(K)], TK1 = T[static_cast<std::size_t>(K + 1)];
        return UnitToByte(TK + (U - double(K) / M) * M * (TK1 - TK));
    }
    case fctdiscrete: {
        if (N == 0)
            return Channel;
        const auto K = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(U * N)), N - 1);
        return UnitToByte(T[static_cast<std::size_t>(K)]);
    }
    case fctlinear: return UnitToByte(slope * U + intercept);
    case fctgamma: return UnitToByte(amplitude * std::pow(U, exponent) + offset);
    default: return Channel;
    }
}

TdrawFilterCmdComponentTransfer::TdrawFilterCmdComponentTransfer(TdrawFilter* aFilter) : TdrawFilterCmd(aFilter)
{
    TdrawFilterCmdComponentTransfer::Initialize();
}

TdrawFilterCmdComponentTransfer::~TdrawFilterCmdComponentTransfer() = default;

void TdrawFilterCmdComponentTransfer::Initialize()
{
    fFuncR = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncG = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncB = std::make_unique<TdrawFilterComponentTransferFunc>();
    fFuncA = std::make_unique<TdrawFilterComponentTransferFunc>();
}

void TdrawFilterCmdComponentTransfer::Process(TGPBitmapData& Data)
{
    ForEachPixel(AreaOf(fRectTR, Data), Data, [this](std::uint32_t P, int, int) {
        return Pack(fFuncA->Apply(ByteOf(P, 24)), fFuncR->Apply(ByteOf(P, 16)), fFuncG->Apply(ByteOf(P, 8)),
                    fFuncB->Apply(ByteOf(P, 0)));
    });
}

// ---------------------------------------------------------------------------
// Composite and blend: the second input laid on the target at its margins

namespace {

template <class F>
void EachSecondPixel(const TGPBitmapData& Target, const TGPBitmapData& Second, int Left, int Top, bool AlphaOnly,
                     F&& Combine)
{
    for (int Row = 0; Row < Second.Height; ++Row) {
        const int Y = Top + Row;
        if (Y < 0 || Y >= Target.Height)
            continue;
        const std::uint32_t* From = PixelRow(Second, Row);
        std::uint32_t* To = PixelRow(Target, Y);
        for (int Col = 0; Col < Second.Width; ++Col) {
            const int X = Left + Col;
            if (X < 0 || X >= Target.Width)
                continue;
            const std::uint32_t B = AlphaOnly ? From[Col] & 0xFF000000u : From[Col];
            To[X] = Combine(To[X], B);
        }
    }
}

} // namespace

void TdrawFilterCmdComposite::Process(TGPBitmapData& Data)
{
    TGPRect Rect;
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    TdrawBitmap* Second = fFilter->GetInput(this, aIn2, aIn2Id, Rect, Left, Right, Top, Bottom);
    if (!Second)
        return;
    TLocked B;
    const TStatus S = B.Lock(*Second, Rect, ImageLockModeRead);
    if (S != TStatus::Ok)
        RaiseLockFailed(S);
    EachSecondPixel(Data, B.Data, Left, Top, IsAlphaKind(aIn2), [this](std::uint32_t A, std::uint32_t Bp) {
        const double AlphaA = (A >> 24) / 255.0, AlphaB = (Bp >> 24) / 255.0;
        std::uint8_t Out[4];
        if (aOperator == foArithmetic) {
            for (int I = 0; I < 4; ++I) {
                const double CA = ByteOf(A, 24 - 8 * I) / 255.0, CB = ByteOf(Bp, 24 - 8 * I) / 255.0;
                Out[I] = UnitToByte(k1 * CA * CB + k2 * CA + k3 * CB + k4);
            }
            return Pack(Out[0], Out[1], Out[2], Out[3]);
        }
        double Fa = 1, Fb = 0;
        switch (aOperator) {
        case foOver: Fa = 1; Fb = 1 - AlphaA; break;
        case foIn: Fa = AlphaB; Fb = 0; break;
        case foOut: Fa = 1 - AlphaB; Fb = 0; break;
        case foAtop: Fa = AlphaB; Fb = 1 - AlphaA; break;
        case foXor: Fa = 1 - AlphaB; Fb = 1 - AlphaA; break;
        default: break;
        }
        for (int I = 0; I < 4; ++I)
            Out[I] = ClampByte(ByteOf(A, 24 - 8 * I) * Fa + ByteOf(Bp, 24 - 8 * I) * Fb);
        return Pack(Out[0], Out[1], Out[2], Out[3]);
    });
}

void TdrawFilterCmdBlend::Process(TGPBitmapData& Data)
{
    TGPRect Rect;
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    TdrawBitmap* Second = fFilter->GetInput(this, aIn2, aIn2Id, Rect, Left, Right, Top, Bottom);
    if (!Second)
        return;
    TLocked B;
    const TStatus S = B.Lock(*Second, Rect, ImageLockModeRead);
    if (S != TStatus::Ok)
        RaiseLockFailed(S);
    PremultiplyAlpha(Data);
    EachSecondPixel(Data, B.Data, Left, Top, IsAlphaKind(aIn2), [this](std::uint32_t A, std::uint32_t Bp) {
        const unsigned AB = Bp >> 24;
        const auto Premultiplied = [AB](std::uint8_t C) { return std::nearbyint(C * AB / 255.0) / 255.0; };
        const double QA = (A >> 24) / 255.0, QB = AB / 255.0;
        std::uint8_t Out[3];
        for (int I = 0; I < 3; ++I) {
            const double CA = ByteOf(A, 16 - 8 * I) / 255.0;
            const double CB = Premultiplied(ByteOf(Bp, 16 - 8 * I));
            double V = 0;
            switch (aMode) {
            case fbmultiply: V = (1 - QA) * CB + (1 - QB) * CA + CA * CB; break;
            case fbscreen: V = CB + CA - CA * CB; break;
            case fbdarken: V = std::min((1 - QA) * CB + CA, (1 - QB) * CA + CB); break;
            case fblighten: V = std::max((1 - QA) * CB + CA, (1 - QB) * CA + CB); break;
            default: V = (1 - QA) * CB + CA; break;
            }
            Out[I] = static_cast<std::uint8_t>(std::nearbyint(std::clamp(V, 0.0, 1.0) * 255));
        }
        return Pack(ClampByte((1 - (1 - QA) * (1 - QB)) * 255), Out[0], Out[1], Out[2]);
    });
    UnpremultiplyAlpha(Data);
}

// ---------------------------------------------------------------------------
// Merge

void TdrawFilterCmdMerge::ClearTarget(TGPBitmapData&) {}

template <class F>
void TdrawFilterCmdMerge::EachInputPixel(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id, F&& Put)
{
    TGPRect Rect;
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    TdrawBitmap* Input = fFilter->GetInput(this, Kind, Id, Rect, Left, Right, Top, Bottom);
    if (!Input)
        return;
    TLocked In;
    const TStatus S = In.Lock(*Input, Rect, ImageLockModeRead);
    if (S != TStatus::Ok)
        RaiseLockFailed(S);
    EachSecondPixel(Data, In.Data, Left, Top, IsAlphaKind(Kind), Put);
}

void TdrawFilterCmdMerge::CopyInput(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id)
{
    EachInputPixel(Data, Kind, Id, [](std::uint32_t, std::uint32_t S) { return S; });
}

void TdrawFilterCmdMerge::MergeOver(TGPBitmapData& Data, TdrawFilterSource Kind, std::string_view Id)
{
    EachInputPixel(Data, Kind, Id, [](std::uint32_t D, std::uint32_t S) -> std::uint32_t {
        const double AS = S >> 24, AD = D >> 24;
        const double AO = AS + AD * (1 - AS / 255);
        if (AO == 0)
            return 0;
        std::uint8_t Out[3];
        for (int I = 0; I < 3; ++I) {
            const double CS = ByteOf(S, 16 - 8 * I), CD = ByteOf(D, 16 - 8 * I);
            Out[I] = UnitToByte((CS * AS + CD * AD * (1 - AS / 255)) / 65025 / (AO / 255));
        }
        return Pack(ClampByte(AO), Out[0], Out[1], Out[2]);
    });
}

void TdrawFilterCmdMerge::Process(TGPBitmapData& Data)
{
    // The result is the nodes alone: the previous result that the framework
    // copied in would show where the first node has no pixels (outside the
    // element's bounds for the source graphic).
    TdrawFilterCmd::ClearTarget(Data);
    // Every "," ends a name, so empty names (the previous result) keep their
    // place wherever they stand, first, between two others or last.
    std::string_view Rest = aInS;
    for (bool First = true;; First = false) {
        const std::size_t Comma = Rest.find(',');
        const std::string_view Name = Rest.substr(0, Comma);
        if (First)
            CopyInput(Data, StrToFilterSource(Name), Name);
        else
            MergeOver(Data, StrToFilterSource(Name), Name);
        if (Comma == std::string_view::npos)
            break;
        Rest.remove_prefix(Comma + 1);
    }
}

// ---------------------------------------------------------------------------
// Test pattern

void TdrawFilterCmdTestPattern::ClearTarget(TGPBitmapData&) {}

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

std::uint8_t TdrawFilterCmdTestPattern::getPixels(int X, int Y) const
{
    if (fPixels.empty() || X < 0 || Y < 0 || X >= fPatternWidth || Y >= fPatternHeight)
        return 0;
    return fPixels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fPatternWidth)];
}

void TdrawFilterCmdTestPattern::setPixels(int X, int Y, std::uint8_t V)
{
    if (fPixels.empty() || X < 0 || Y < 0 || X >= fPatternWidth || Y >= fPatternHeight)
        return;
    fPixels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fPatternWidth)] = V;
}

void TdrawFilterCmdTestPattern::Process(TGPBitmapData& Data)
{
    // A pattern without pixels cannot be repeated: the primitive fails.
    if (fPixels.empty())
        throw Exception(TranslateString("Le motif de test n'a aucun pixel."));
    ForEachPixel(AreaOf(fRectTR, Data), Data, [this](std::uint32_t, int X, int Y) {
        const std::uint8_t V = getPixels(X % fPatternWidth, Y % fPatternHeight);
        return Pack(255, V, V, V);
    });
}

// ---------------------------------------------------------------------------
// Convolution

void TdrawFilterCmdConvolveMatrix::Resize()
{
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

void TdrawFilterCmdConvolveMatrix::setKernel(int X, int Y, double V)
{
    if (fKernels.empty() || X < 0 || Y < 0 || X >= fOrderX || Y >= fOrderY)
        return;
    fKernels[static_cast<std::size_t>(X) + static_cast<std::size_t>(Y) * static_cast<std::size_t>(fOrderX)] = V;
}

void TdrawFilterCmdConvolveMatrix::Process(TGPBitmapData& Data)
{
    if (fOrderX % 2 == 0 || fOrderY % 2 == 0 || fKernels.empty() || Data.Width <= 0 || Data.Height <= 0)
        return;
    const std::int64_t TX = TargetX == 0 ? fOrderX / 2 : TargetX;
    const std::int64_t TY = TargetY == 0 ? fOrderY / 2 : TargetY;
    double Divide = fDivisor;
    if (Divide == 0) {
        for (double K : fKernels)
            Divide += K;
        if (Divide == 0)
            Divide = 1;
    }
    // Every result comes from the pixels as they were before the pass.
    const int W = Data.Width, H = Data.Height;
    std::vector<std::uint32_t> Before(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    for (int Y = 0; Y < H; ++Y)
        std::memcpy(&Before[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W)], PixelRow(Data, Y),
                    static_cast<std::size_t>(W) * 4);
    const auto SourceAt = [&](std::int64_t X, std::int64_t Y) -> std::uint32_t {
        if (X < 0 || X >= W || Y < 0 || Y >= H) {
            switch (edgeMode) {
            case emduplicate:
                X = std::clamp<std::int64_t>(X, 0, W - 1);
                Y = std::clamp<std::int64_t>(Y, 0, H - 1);
                break;
            case emwrap:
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
        std::uint32_t* Row = PixelRow(Data, Y);
        for (int X = 0; X < W; ++X) {
            double SA = 0, SR = 0, SG = 0, SB = 0;
            for (std::int64_t I = 0; I < fOrderY; ++I)
                for (std::int64_t J = 0; J < fOrderX; ++J) {
                    const double K = fKernels[static_cast<std::size_t>(Last - (I * fOrderX + J))];
                    if (K == 0)
                        continue;
                    const TPixel P = Unpack(SourceAt(X - TX + J, Y - TY + I));
                    SA += K * P.A;
                    SR += K * P.R * P.A;
                    SG += K * P.G * P.A;
                    SB += K * P.B * P.A;
                }
            std::uint8_t A = 0;
            double Factor = 0;
            if (preserveAlpha) {
                A = ByteOf(Before[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(X)], 24);
                Factor = A == 0 ? 0 : 1 / (A / 255.0);
            } else {
                A = UnitToByte(SA / Divide + Bias);
                Factor = SA == 0 ? 0 : Divide / SA;
            }
            Row[X] = Pack(A, UnitToByte(SR * Factor / Divide + Bias), UnitToByte(SG * Factor / Divide + Bias),
                          UnitToByte(SB * Factor / Divide + Bias));
        }
    }
}

// ---------------------------------------------------------------------------
// Gaussian blur

namespace {

// Division by the window size of a sum of channel values (at most 255 per
// pixel): for windows up to 2048 a multiplication by the rounded-up inverse
// and a shift, exact there, plain division beyond.
class TDivider
{
public:
    explicit TDivider(std::int64_t Size) : FSize(Size)
    {
        constexpr std::int64_t ExactLimit = 2048;
        if (Size > 0 && Size <= ExactLimit)
            FInverse = (std::uint64_t(1) << 32) / std::uint64_t(Size) + 1;
    }
    std::uint8_t operator()(std::int64_t Sum) const
    {
        if (FInverse != 0)
            return static_cast<std::uint8_t>((std::uint64_t(Sum) * FInverse) >> 32);
        return static_cast<std::uint8_t>(Sum / FSize);
    }

private:
    std::int64_t FSize;
    std::uint64_t FInverse = 0;
};

// The first window [-Before, After] of a line of N pixels: Below and Beyond
// count its positions off either end (which repeat the edge values), From to
// To those on the line.
struct TFirstWindow
{
    std::int64_t Below, Beyond, From, To;
};

TFirstWindow FirstWindow(std::int64_t N, std::int64_t Before, std::int64_t After)
{
    const std::int64_t Lo = -Before, Hi = After;
    return {Lo < 0 ? std::min<std::int64_t>(Hi, -1) - Lo + 1 : 0, Hi >= N ? Hi - std::max<std::int64_t>(Lo, N) + 1 : 0,
            std::max<std::int64_t>(Lo, 0), std::min<std::int64_t>(Hi, N - 1)};
}

// One box pass over a line of N pixels, each channel apart:
// each value becomes the floor of the mean over [i - Before, i + After],
// positions limited to the line (edge values repeat). The window's sum
// slides along the line; the first window counts its repeated edge values
// at once, so a wide box costs what a narrow one does.
void BoxLine(const std::uint32_t* In, std::uint32_t* Out, std::int64_t N, std::int64_t Before, std::int64_t After,
             const TDivider& Divide)
{
    const auto Channel = [](std::uint32_t P, int C) { return std::int64_t(ByteOf(P, 8 * C)); };
    std::int64_t Sum[4];
    {
        const TFirstWindow W = FirstWindow(N, Before, After);
        for (int C = 0; C < 4; ++C) {
            Sum[C] = W.Below * Channel(In[0], C) + W.Beyond * Channel(In[N - 1], C);
            for (std::int64_t J = W.From; J <= W.To; ++J)
                Sum[C] += Channel(In[J], C);
        }
    }
    const auto Put = [&](std::int64_t I) {
        Out[I] = std::uint32_t(Divide(Sum[0])) | std::uint32_t(Divide(Sum[1])) << 8 |
                 std::uint32_t(Divide(Sum[2])) << 16 | std::uint32_t(Divide(Sum[3])) << 24;
    };
    const auto Slide = [&](std::uint32_t Enter, std::uint32_t Leave) {
        for (int C = 0; C < 4; ++C)
            Sum[C] += Channel(Enter, C) - Channel(Leave, C);
    };
    const auto Clamped = [N](std::int64_t I) { return I < 0 ? 0 : I >= N ? N - 1 : I; };
    // Between First and Last both ends of the window lie on the line.
    const std::int64_t First = std::min(N - 1, std::max<std::int64_t>(0, Before));
    const std::int64_t Last = std::max(First, std::min(N - 1, N - 2 - After));
    std::int64_t I = 0;
    for (; I < First; ++I) {
        Put(I);
        Slide(In[Clamped(I + 1 + After)], In[Clamped(I - Before)]);
    }
    for (; I < Last; ++I) {
        Put(I);
        Slide(In[I + 1 + After], In[I - Before]);
    }
    for (;; ++I) {
        Put(I);
        if (I + 1 >= N)
            break;
        Slide(In[Clamped(I + 1 + After)], In[Clamped(I - Before)]);
    }
}

// BoxLine down the columns of Area, a row at a time: each column keeps its
// window's sums, which the rows entering and leaving update.
void BoxColumns(const TGPBitmapData& From, const TGPBitmapData& To, const TArea& Area, std::int64_t Before,
                std::int64_t After, const TDivider& Divide)
{
    const int W = Area.Right - Area.Left;
    const std::int64_t N = Area.Bottom - Area.Top;
    const auto Row = [&](const TGPBitmapData& D, std::int64_t I) {
        return PixelRow(D, static_cast<int>(Area.Top + I)) + Area.Left;
    };
    const auto Clamped = [N](std::int64_t I) { return I < 0 ? 0 : I >= N ? N - 1 : I; };
    std::vector<std::int64_t> Sums(static_cast<std::size_t>(W) * 4);
    {
        const TFirstWindow First = FirstWindow(N, Before, After);
        const std::uint32_t* Top = Row(From, 0);
        const std::uint32_t* Bottom = Row(From, N - 1);
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Sums[std::size_t(X) * 4 + C] =
                    First.Below * ByteOf(Top[X], 8 * C) + First.Beyond * ByteOf(Bottom[X], 8 * C);
        for (std::int64_t J = First.From; J <= First.To; ++J) {
            const std::uint32_t* In = Row(From, J);
            for (int X = 0; X < W; ++X)
                for (int C = 0; C < 4; ++C)
                    Sums[std::size_t(X) * 4 + C] += ByteOf(In[X], 8 * C);
        }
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
        const std::uint32_t* Enter = Row(From, Clamped(I + 1 + After));
        const std::uint32_t* Leave = Row(From, Clamped(I - Before));
        for (int X = 0; X < W; ++X)
            for (int C = 0; C < 4; ++C)
                Sums[std::size_t(X) * 4 + C] +=
                    std::int64_t(ByteOf(Enter[X], 8 * C)) - std::int64_t(ByteOf(Leave[X], 8 * C));
    }
}

// A box pass from one locked image to another inside Area, along rows
// (Horizontal) or columns.
void BoxPass(const TGPBitmapData& From, const TGPBitmapData& To, const TArea& Area, bool Horizontal,
             std::int64_t Before, std::int64_t After)
{
    const TDivider Divide(Before + After + 1);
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
    if (D == 0) {
        CopyArea(A, B, Area);
        return;
    }
    if (D % 2 != 0) {
        const std::int64_t R = D / 2;
        BoxPass(A, B, Area, Horizontal, R, R);
        BoxPass(B, A, Area, Horizontal, R, R);
        BoxPass(A, B, Area, Horizontal, R, R);
        return;
    }
    const std::int64_t R = D / 2;
    BoxPass(A, B, Area, Horizontal, R, R - 1);
    BoxPass(B, A, Area, Horizontal, R - 1, R);
    BoxPass(A, B, Area, Horizontal, R, R);
}

} // namespace

std::int64_t TdrawFilterCmdGaussianBlur::BoxSize(std::int64_t Pixels)
{
    return static_cast<std::int64_t>(std::floor(double(Pixels) * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
}

void TdrawFilterCmdGaussianBlur::Process(TGPBitmapData& Data)
{
    if (stdDeviationX < 0 || stdDeviationY < 0 || (stdDeviationX == 0 && stdDeviationY == 0))
        return;
    int PX = 0, PY = 0;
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
    ThreeBoxes(Data, T.Data, Area, /*Horizontal=*/true, DX);
    ThreeBoxes(T.Data, Data, Area, /*Horizontal=*/false, DY);
}

// ---------------------------------------------------------------------------
// Offset

void TdrawFilterCmdOffset::Process(TGPBitmapData& Data)
{
    const int W = Data.Width, H = Data.Height;
    if (W <= 0 || H <= 0)
        return;
    int NX = 0, NY = 0;
    fFilter->PixelVector(dx, dy, NX, NY);
    if (NX != 0) {
        for (int Y = 0; Y < H; ++Y) {
            std::uint32_t* Row = PixelRow(Data, Y);
            if (NX >= W || NX <= -W) {
                std::fill_n(Row, W, 0u);
                continue;
            }
            if (NX > 0) {
                std::memmove(Row + NX, Row, static_cast<std::size_t>(W - NX) * 4);
                std::fill_n(Row, NX, 0u);
            } else {
                std::memmove(Row, Row - NX, static_cast<std::size_t>(W + NX) * 4);
                std::fill_n(Row + W + NX, -NX, 0u);
            }
        }
    }
    if (NY == 0)
        return;
    const auto Bytes = static_cast<std::size_t>(W) * 4;
    if (NY >= H || NY <= -H) {
        for (int Y = 0; Y < H; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
        return;
    }
    if (NY > 0) {
        for (int Y = H - 1; Y >= NY; --Y)
            std::memmove(PixelRow(Data, Y), PixelRow(Data, Y - NY), Bytes);
        for (int Y = 0; Y < NY; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
    } else {
        for (int Y = 0; Y < H + NY; ++Y)
            std::memmove(PixelRow(Data, Y), PixelRow(Data, Y - NY), Bytes);
        for (int Y = H + NY; Y < H; ++Y)
            std::fill_n(PixelRow(Data, Y), W, 0u);
    }
}

// ---------------------------------------------------------------------------
// Image

void TdrawFilterCmdImage::Apply()
{
    if (!PrepareTarget())
        return;
    TDrawTransformation T;
    T.setViewRect(MakeRectF(fRectSR.X, fRectSR.Y, fRectSR.Width, fRectSR.Height));
    T.setViewBox(MakeRectF(fRectT.X, fRectT.Y, fRectT.Width, fRectT.Height));
    fTarget->setTransform(T);
    OnRender(this, fTarget.get(), fFilter->MatrixU());
}
