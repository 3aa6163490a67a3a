#include "gdipdraw.h"

#include "drawtest.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF, White = 0xFFFFFFFF, Green = 0xFF00FF00;

// A bitmap of the given pixels, row by row, with a filter over all of it.
struct TBench
{
    TBench(int W, int H, const std::vector<ARGB>& Pixels = {}) : Bitmap(W, H)
    {
        for (int I = 0; I < W * H && I < int(Pixels.size()); ++I)
            Bitmap.setAPixel(I % W, I / W, Pixels[static_cast<std::size_t>(I)]);
        Filter.filterUnits = userSpaceOnUse;
        Filter.width = W;
        Filter.height = H;
    }
    void Run() { Bitmap.ApplyFilter(Filter, MakeRectF(0, 0, Bitmap.Width(), Bitmap.Height())); }
    ARGB At(int X, int Y = 0) const { return Bitmap.getAPixel(X, Y); }
    std::vector<ARGB> Row(int Y = 0) const
    {
        std::vector<ARGB> R;
        for (int X = 0; X < Bitmap.Width(); ++X)
            R.push_back(At(X, Y));
        return R;
    }

    TdrawBitmap Bitmap;
    TdrawFilter Filter;
};

TEST(DrawPrimitives, Helpers)
{
    EXPECT_EQ(ClampByte(127.5), 128);
    EXPECT_EQ(ClampByte(126.5), 126);
    EXPECT_EQ(ClampByte(-3), 0);
    EXPECT_EQ(ClampByte(300), 255);
    EXPECT_EQ(UnitToByte(0.5), 128);
    EXPECT_EQ(UnitToByte(2), 255);
    EXPECT_EQ(UnitToByte(-1), 0);
    EXPECT_DOUBLE_EQ(AlphaFraction(0x33000000), 0.2);
    TdrawBitmap B(2, 1);
    B.setAPixel(0, 0, 0x80FF4000);
    B.setAPixel(1, 0, 0x00FFFFFF);
    TGPBitmapData D;
    ASSERT_EQ(B.LockBits({0, 0, 2, 1}, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, D), TStatus::Ok);
    PremultiplyAlpha(D);
    const auto* P = static_cast<const std::uint32_t*>(D.Scan0);
    EXPECT_EQ(P[0], 0x80802000u);
    EXPECT_EQ(P[1], 0x00000000u);
    UnpremultiplyAlpha(D);
    EXPECT_EQ(P[0], 0x80FF4000u);
    B.UnlockBits(D);
}

TEST(DrawPrimitives, Flood)
{
    const struct { double Opacity; ARGB Color, Expected; } Cases[] = {
        {2, 0x80FF0000, 0x80FF0000}, {-1, Red, 0}, {0.5, Red, 0x80FF0000}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Opacity);
        TBench B(3, 2, std::vector<ARGB>(6, Blue));
        auto& F = B.Filter.Add<TdrawFilterCmdFlood>();
        F.floodColor = C.Color;
        F.floodOpacity = C.Opacity;
        B.Run();
        EXPECT_EQ(B.At(2, 1), C.Expected);
    }
}

TEST(DrawPrimitives, ColourMatrix)
{
    const ARGB Pixel = 0xFFFF0000;
    const auto Run = [&](TdrawFilterColorType Type, const std::vector<double>& Values) {
        TBench B(1, 1, {Pixel});
        auto& C = B.Filter.Add<TdrawFilterCmdColor>();
        C.aType = Type;
        for (std::size_t I = 0; I < Values.size(); ++I)
            C.setValues(int(I), Values[I]);
        B.Run();
        return B.At(0);
    };
    EXPECT_EQ(Run(fctmatrix, std::vector<double>(19, 0.5)), Pixel); // 19 values: the identity
    std::vector<double> Swap(20, 0);
    Swap[2] = 1;  // R from B
    Swap[10] = 1; // B from R
    Swap[18] = 1; // A from A
    Swap[9] = 0.5; // G gets a constant half
    EXPECT_EQ(Run(fctmatrix, Swap), 0xFF0080FFu);
    EXPECT_EQ(Run(fctsaturate, {0}), 0xFF363636u); // grey: 0.213 x 255
    EXPECT_EQ(Run(fctsaturate, {}), Pixel);
    EXPECT_EQ(Run(fcthueRotate, {}), Pixel);
    EXPECT_EQ(Run(fcthueRotate, {180}), 0xFF006D6Du); // 0.426 x 255 in green and blue
    EXPECT_EQ(Run(fctluminanceToAlpha, {}), 0x36000000u); // 0.2125 x 255 = 54.2
}

TEST(DrawPrimitives, ComponentTransfer)
{
    TBench B(3, 1, {0xFF404040, 0xFFFFFFFF, 0x7F7F8080});
    auto& T = B.Filter.Add<TdrawFilterCmdComponentTransfer>();
    T.FuncR().aType = fcttable;
    T.FuncR().SetTableValuesArrayCount(3);
    T.FuncR().setTableValuesArray(1, 1);   // 0, 1, 0
    T.FuncG().aType = fctdiscrete;
    T.FuncG().setTableValuesArray(1, 1);   // 0, 1
    T.FuncB().aType = fctlinear;
    T.FuncB().slope = 0.5;
    T.FuncB().intercept = 0.25;
    T.FuncA().aType = fctgamma;
    T.FuncA().amplitude = 1;
    T.FuncA().exponent = 2;
    B.Run();
    // 64: u = 0.251, k = 0, 0.502 -> 128; discrete 64 -> 0; linear 0.3755 -> 96; alpha 1 -> 1.
    EXPECT_EQ(B.At(0), 0xFF800060u);
    // 255: table end 0; discrete 255; linear 0.75 -> 191.
    EXPECT_EQ(B.At(1), 0xFF00FFBFu);
    // Discrete: 127 (u < 0.5) -> 0, 128 -> 255; alpha 127: (0.498)^2 -> 63.
    EXPECT_EQ(B.At(2) & 0x0000FF00u, 0x0000FF00u);
    EXPECT_EQ(B.At(2) >> 24, 63u);
    TdrawFilterComponentTransferFunc Identity;
    EXPECT_EQ(Identity.Apply(77), 77);
    Identity.aType = fcttable;
    Identity.setTableValuesArray(0, 1); // one value: unchanged
    EXPECT_EQ(Identity.Apply(77), 77);
}

// A flood of Color named Result over the whole bench.
void AddNamedFlood(TBench& B, ARGB Color, std::string_view Result)
{
    auto& F = B.Filter.Add<TdrawFilterCmdFlood>();
    F.floodColor = Color;
    F.floodOpacity = 1;
    F.SetaResult(Result);
}

TEST(DrawPrimitives, Merge)
{
    const struct { ARGB First, Second, Expected; } Cases[] = {
        {Blue, Red, Red},               // an opaque pixel over anything
        {Blue, 0x00FF0000, Blue},       // a transparent one leaves it
        {0x800000FF, 0x80FF0000, 0xC0AA0055},
        {0, 0, 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Expected);
        TBench B(2, 1);
        AddNamedFlood(B, C.First, "a");
        AddNamedFlood(B, C.Second, "b");
        auto& M = B.Filter.Add<TdrawFilterCmdMerge>();
        M.aInS = "a,b";
        B.Run();
        ExpectColorNear(B.At(1), C.Expected, 1);
    }
}

// Every "," ends a name: an empty name, first, between two or last, takes
// the result of the primitive before the merge.
TEST(DrawPrimitives, MergeKeepsEmptyNamesInTheirPlace)
{
    const struct { const char* Names; ARGB Expected; } Cases[] = {
        {",a", Red},     // the previous (blue), then a over it
        {"a,", Blue},    // a, then the previous over it
        {"a,,b", Green}, // a, the previous, b
        {"b,", Blue},    // the previous last
        {"a,,", Blue},   // two empty names
        {"", Blue},      // one empty name
        {",,", Blue},    // three
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Names);
        TBench B(2, 1);
        AddNamedFlood(B, Red, "a");
        AddNamedFlood(B, Green, "b");
        AddNamedFlood(B, Blue, "");
        auto& M = B.Filter.Add<TdrawFilterCmdMerge>();
        M.aInS = C.Names;
        B.Run();
        EXPECT_EQ(B.At(1), C.Expected);
    }
}

TEST(DrawPrimitives, Composite)
{
    // On premultiplied colour, as SVG defines them.
    const struct { TdrawFilterOpe Op; ARGB A, Bv; ARGB Expected; } Cases[] = {
        {foIn, Red, 0x00000000, 0x00000000}, // a transparent second input
        // The premultiplied channels averaged: (0.75, 0.25, 0, 0.5), that is
        // red a third and blue two thirds of the colour.
        {foArithmetic, 0xFF0000FF, 0x7FFF0000, 0xBF5500AA},
        {foOver, 0x00FF0000, Blue, Blue}, // a transparent pixel over blue leaves blue
        {foOut, Red, Blue, 0x00000000},
        {foXor, Red, 0x00000000, Red},
        {foIn, 0xFFFFD700, 0x80000000, 0x80FFD700},   // the alpha of the second input, applied once
        {foAtop, 0x99FFD700, 0xFF373737, 0xFFAF9716}, // gold at 0.6 atop a dark grey
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(int(C.Op));
        TBench B(2, 1);
        AddNamedFlood(B, C.Bv, "b");
        AddNamedFlood(B, C.A, "a");
        auto& K = B.Filter.Add<TdrawFilterCmdComposite>();
        K.SetaIn(fsFilterId);
        K.SetaInId("a");
        K.aIn2 = fsFilterId;
        K.aIn2Id = "b";
        K.aOperator = C.Op;
        K.k2 = 0.5;
        K.k3 = 0.5;
        B.Run();
        ExpectColorNear(B.At(0), C.Expected, 1);
    }
}

TEST(DrawPrimitives, BlendScreenOfWhite)
{
    for (ARGB Under : {Red, 0x80123456, 0xFF000000}) {
        TBench B(1, 1);
        AddNamedFlood(B, White, "w");
        AddNamedFlood(B, Under, "u");
        auto& K = B.Filter.Add<TdrawFilterCmdBlend>();
        K.SetaIn(fsFilterId);
        K.SetaInId("u");
        K.aIn2 = fsFilterId;
        K.aIn2Id = "w";
        K.aMode = fbscreen;
        B.Run();
        EXPECT_EQ(B.At(0), White);
    }
    TBench Clear(1, 1);
    AddNamedFlood(Clear, 0, "t");
    AddNamedFlood(Clear, 0x00808080, "u");
    auto& K = Clear.Filter.Add<TdrawFilterCmdBlend>();
    K.SetaIn(fsFilterId);
    K.SetaInId("u");
    K.aIn2 = fsFilterId;
    K.aIn2Id = "t";
    Clear.Run();
    EXPECT_EQ(Clear.At(0) >> 24, 0u);
}

TEST(DrawPrimitives, Convolution)
{
    {
        // An all-zero kernel with divisor 0 divides by 1 and gives the bias.
        TBench B(3, 3, std::vector<ARGB>(9, Red));
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(3);
        K.SetOrderY(3);
        K.Bias = 0.5;
        B.Run();
        ExpectColorNear(B.At(1, 1), 0x80808080u, 1);
    }
    {
        TBench B(3, 3, std::vector<ARGB>(9, Red));
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(3);
        K.SetOrderY(3);
        B.Run();
        EXPECT_EQ(B.At(1, 1), 0u);
    }
    {
        // TargetX 0 anchors at the centre column; the kernel is read backwards,
        // so a 1 at (0, 1) takes the pixel to the right.
        TBench B(4, 1, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040});
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(3);
        K.SetOrderY(1);
        K.setKernel(0, 0, 1);
        B.Run();
        EXPECT_EQ(B.Row(), (std::vector<ARGB>{0xFF000020, 0xFF000030, 0xFF000040, 0xFF000040}));
    }
    {
        TBench B(4, 1, {0xFF000010, 0xFF000020, 0xFF000030, 0xFF000040});
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(3);
        K.SetOrderY(1);
        K.setKernel(0, 0, 1);
        K.edgeMode = emwrap;
        B.Run();
        EXPECT_EQ(B.At(3), 0xFF000010u);
        K.edgeMode = emnone;
        B.Run();
        EXPECT_EQ(B.At(3), 0u);
    }
    {
        TBench B(2, 1, {Red, Blue});
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(2); // even: nothing
        K.SetOrderY(1);
        K.setKernel(0, 0, 1);
        B.Run();
        EXPECT_EQ(B.At(0), Red);
    }
}

TEST(DrawPrimitives, ConvolutionOrdersFromDocumentsAreCapped)
{
    for (auto [X, Y] : {std::pair{1000000, 1000001}, {-3, 3}, {3, -1}, {65537, 65537}}) {
        SCOPED_TRACE(X);
        TBench B(2, 1, {Red, Blue});
        auto& K = B.Filter.Add<TdrawFilterCmdConvolveMatrix>();
        K.SetOrderX(X);
        K.SetOrderY(Y);
        EXPECT_EQ(K.KernelSize(), 0u);
        K.setKernel(0, 0, 1);
        EXPECT_EQ(K.getKernel(0, 0), 0);
        K.Bias = 1;
        B.Run();
        EXPECT_EQ(B.At(0), Red); // an empty kernel does nothing
        EXPECT_EQ(B.At(1), Blue);
    }
}

TEST(DrawPrimitives, BlurBoxSizes)
{
    EXPECT_EQ(TdrawFilterCmdGaussianBlur::BoxSize(2), 4);
    EXPECT_EQ(TdrawFilterCmdGaussianBlur::BoxSize(1), 2);
    EXPECT_EQ(TdrawFilterCmdGaussianBlur::BoxSize(3), 6);
    EXPECT_EQ(TdrawFilterCmdGaussianBlur::BoxSize(4), 8);
    EXPECT_EQ(TdrawFilterCmdGaussianBlur::BoxSize(1000000000), 1879971206);
}

// The blur's passes written plainly: each byte its window's mean rounded,
// transparent beyond the line.
std::vector<int> PlainBox(const std::vector<int>& In, int Before, int After)
{
    const int N = int(In.size());
    std::vector<int> Out(In.size());
    for (int I = 0; I < N; ++I) {
        long long Sum = 0;
        for (int Q = std::max(I - Before, 0); Q <= std::min(I + After, N - 1); ++Q)
            Sum += In[static_cast<std::size_t>(Q)];
        Out[static_cast<std::size_t>(I)] = int((Sum + (Before + After + 1) / 2) / (Before + After + 1));
    }
    return Out;
}

std::vector<int> PlainThreeBoxes(std::vector<int> V, int D)
{
    if (D == 0)
        return V;
    if (D % 2)
        return PlainBox(PlainBox(PlainBox(V, D / 2, D / 2), D / 2, D / 2), D / 2, D / 2);
    return PlainBox(PlainBox(PlainBox(V, D / 2, D / 2 - 1), D / 2 - 1, D / 2), D / 2, D / 2);
}

TEST(DrawPrimitives, BlurMatchesThePlainWindowSums)
{
    const std::vector<int> Alphas = {0, 255, 255, 10, 0, 0, 200, 30, 0, 90};
    for (int Deviation : {1, 2, 3, 20}) {
        SCOPED_TRACE(Deviation);
        std::vector<ARGB> Pixels;
        for (int A : Alphas)
            Pixels.push_back(ARGB(A) << 24);
        TBench B(10, 1, Pixels);
        auto& K = B.Filter.Add<TdrawFilterCmdGaussianBlur>();
        K.stdDeviationX = Deviation;
        B.Run();
        const std::vector<int> Expected = PlainThreeBoxes(Alphas, int(TdrawFilterCmdGaussianBlur::BoxSize(Deviation)));
        for (int X = 0; X < 10; ++X)
            EXPECT_EQ(int(B.At(X) >> 24), Expected[static_cast<std::size_t>(X)]) << X;
    }
}

TEST(DrawPrimitives, BlurProperties)
{
    {
        // On premultiplied colour: a field of one colour keeps it, inside
        // as it was and along its edges, which fade into the transparent
        // surroundings, in their alpha alone.
        const int W = 30, H = 26;
        TBench Uniform(W, H, std::vector<ARGB>(W * H, 0xC0A08060));
        auto& K = Uniform.Filter.Add<TdrawFilterCmdGaussianBlur>();
        K.stdDeviationX = 2;
        K.stdDeviationY = 3;
        Uniform.Run();
        ExpectColorNear(Uniform.At(W / 2, H / 2), 0xC0A08060u, 1);
        EXPECT_LT(AlphaOf(Uniform.At(0, H / 2)), 0xC0);
        EXPECT_LT(AlphaOf(Uniform.At(W / 2, 0)), 0xC0);
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const ARGB P = Uniform.At(X, Y);
                if (AlphaOf(P) < 64)
                    continue; // too faint for its colour to be told to a few units
                SCOPED_TRACE(testing::Message() << X << "," << Y);
                // Each pass rounds the premultiplied bytes down.
                ExpectColorNear(P | 0xFF000000u, 0xFFA08060u, 6);
            }
    }
    {
        // A symmetric square away from the edges stays symmetric (centred
        // boxes: deviation 5 gives a box of 9) and keeps its total alpha
        // within the rounding of its six passes.
        const int N = 61;
        std::vector<ARGB> Pixels(N * N, 0);
        for (int Y = 26; Y < 35; ++Y)
            for (int X = 26; X < 35; ++X)
                Pixels[static_cast<std::size_t>(Y * N + X)] = 0xFF000000;
        TBench B(N, N, Pixels);
        auto& K = B.Filter.Add<TdrawFilterCmdGaussianBlur>();
        K.stdDeviationX = 5;
        K.stdDeviationY = 5;
        B.Run();
        long long Total = 0, Touched = 0;
        for (int Y = 0; Y < N; ++Y)
            for (int X = 0; X < N; ++X) {
                Total += B.At(X, Y) >> 24;
                Touched += (B.At(X, Y) >> 24) != 0;
                ASSERT_EQ(B.At(X, Y), B.At(N - 1 - X, Y));
                ASSERT_EQ(B.At(X, Y), B.At(X, N - 1 - Y));
            }
        EXPECT_EQ(B.At(0, 0), 0u); // the content stays away from the edges
        EXPECT_LE(Total, 81 * 255 + 3 * Touched);
        EXPECT_GE(Total, 81 * 255 - 3 * Touched);
    }
    {
        // Negative or both zero: nothing.
        TBench B(3, 1, {Red, 0, Blue});
        auto& K = B.Filter.Add<TdrawFilterCmdGaussianBlur>();
        K.stdDeviationX = -2;
        K.stdDeviationY = 4;
        B.Run();
        EXPECT_EQ(B.At(1), 0u);
    }
}

TEST(DrawPrimitives, BlurOfABillionCostsWhatANarrowOneDoes)
{
    TBench B(4, 2, {0, 0xFF000000, 0xFF000000, 0xFF000000, 0, 0, 0, 0xFF000000});
    auto& K = B.Filter.Add<TdrawFilterCmdGaussianBlur>();
    K.stdDeviationX = 1000000000;
    K.stdDeviationY = 1000000000;
    B.Run();
    // Spread over about a billion pixels each way, nothing is left.
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 4; ++X)
            EXPECT_EQ(B.At(X, Y), 0u) << X << "," << Y;
}

TEST(DrawPrimitives, Offset)
{
    TBench B(4, 3, {Red, Blue, Red, Blue, Blue, Red, Blue, Red, Red, Red, Red, Red});
    auto& K = B.Filter.Add<TdrawFilterCmdOffset>();
    K.dx = 1;
    K.dy = -1;
    B.Run();
    EXPECT_EQ(B.Row(0), (std::vector<ARGB>{0, Blue, Red, Blue}));
    EXPECT_EQ(B.Row(1), (std::vector<ARGB>{0, Red, Red, Red}));
    EXPECT_EQ(B.Row(2), (std::vector<ARGB>{0, 0, 0, 0}));
    TBench Narrow(2, 1, {Red, Blue});
    Narrow.Filter.Add<TdrawFilterCmdOffset>().dx = 3;
    Narrow.Run();
    EXPECT_EQ(Narrow.Row(), (std::vector<ARGB>{0, 0}));
}

TEST(DrawPrimitives, TestPattern)
{
    TBench B(5, 2);
    auto& P = B.Filter.Add<TdrawFilterCmdTestPattern>();
    P.SetPatternWidth(2);
    P.SetPatternHeight(1);
    P.setPixels(1, 0, 255);
    P.setPixels(2, 0, 9); // outside: ignored
    B.Run();
    EXPECT_EQ(B.Row(0), (std::vector<ARGB>{0xFF000000, White, 0xFF000000, White, 0xFF000000}));
    EXPECT_EQ(B.Row(1), B.Row(0));
}

TEST(DrawPrimitives, TestPatternWithoutPixelsFails)
{
    const std::pair<int, int> Sizes[] = {{0, 4}, {3, 0}, {-2, 5}, {-3, -3}, {100000, 100000}, {65536, 65537}};
    for (auto [W, H] : Sizes) {
        SCOPED_TRACE(W);
        TBench B(3, 1, {Red, Red, Red});
        auto& Flood = B.Filter.Add<TdrawFilterCmdFlood>();
        Flood.floodColor = Blue;
        Flood.floodOpacity = 1;
        auto& P = B.Filter.Add<TdrawFilterCmdTestPattern>();
        P.SetPatternWidth(W);
        P.SetPatternHeight(H);
        EXPECT_EQ(P.getPixels(0, 0), 0);
        EXPECT_NO_THROW(B.Run());
        EXPECT_EQ(B.At(1), Red); // the run failed: no result replaces the pixels
    }
}

TEST(DrawPrimitives, ImageAsksItsOwnerToDraw)
{
    struct TOwner
    {
        int Calls = 0;
        void Render(TdrawFilterCmdImage*, TdrawBitmap* Bmp, const TMatrix*)
        {
            ++Calls;
            Bmp->Graphics().FillPath(TGPSolidBrush(Red), *RectPath(0, 0, 2, 2));
        }
    } Owner;
    TBench B(4, 4);
    auto& Image = B.Filter.Add<TdrawFilterCmdImage>();
    Image.OnRender = TdrawFilterCmdImageRenderEvent(&Owner, &TOwner::Render);
    B.Run();
    EXPECT_EQ(Owner.Calls, 1);
    EXPECT_EQ(B.At(1, 1), Red);
    EXPECT_EQ(B.At(3, 3), 0u);
}

} // namespace
