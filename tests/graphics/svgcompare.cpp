/*
 * Draws one SVG file with rsvg-convert and with TsvgDocument, and measures how far two such
 * bitmaps lie apart. RenderBesidePeer produces the pair as PNG files and reads them back; Compare
 * and ShareDifferentBeyond then judge pixels on premultiplied channels and paint the places that
 * differ into a bitmap the caller supplies. Wrong sizes are recorded as test failures and also
 * answered with the worst result, so a caller that carries on cannot take them for a match.
 */
#include "svgcompare.h"

#include "peer.h"

#include "xmldocstore.h"
#include "xmlsvg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two fully transparent pixels compare equal whatever colour they carry, because each colour is
// scaled by alpha. The division cuts off: 0x80FF0000 has alpha 128 and gives {128, 128, 0, 0}.
std::array<int, 4> Premultiplied(ARGB C)
{
    const int A = static_cast<int>(C >> 24);
    // The mask has to come before the product, since C >> 16 still holds the alpha bits above the
    // red ones.
    const auto Channel = [A](ARGB V) { return static_cast<int>((V & 0xFF) * A / 255); };
    return {A, Channel(C >> 16), Channel(C >> 8), Channel(C)};
}

} // namespace

TComparison Compare(TdrawBitmap& Rendering, TdrawBitmap& Reference, TdrawBitmap& Difference)
{
    const int W = Reference.Width();
    const int H = Reference.Height();
    EXPECT_GT(W, 0);
    EXPECT_GT(H, 0);
    EXPECT_EQ(Rendering.Width(), W);
    EXPECT_EQ(Rendering.Height(), H);
    // EXPECT only records a failure and goes on, so this return keeps the loop from reading
    // outside a smaller picture and the divisions from a zero pixel count.
    if (W <= 0 || H <= 0 || Rendering.Width() != W || Rendering.Height() != H)
        return {1, 255};
    std::int64_t Different = 0;
    double Sum = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            const auto A = Premultiplied(Rendering.getAPixel(X, Y));
            const auto B = Premultiplied(Reference.getAPixel(X, Y));
            int Worst = 0;
            for (std::size_t I = 0; I < 4; ++I) {
                const int D = std::abs(A[I] - B[I]);
                Sum += D;
                Worst = std::max(Worst, D);
            }
            // A pixel counts once, by its worst channel, while Sum takes all four: differences of
            // 0, 41, 10 and 0 make one differing pixel and add 51.
            if (Worst > MaxChannelDelta)
                ++Different;
            // Differing pixels turn magenta, the others a grey as bright as their worst
            // difference. That is at most 40 here, so the product repeats it in three bytes
            // without a carry: 10 gives 0xFF0A0A0A.
            Difference.setAPixel(X, Y, Worst > MaxChannelDelta ? 0xFFFF00FF : 0xFF000000 | (Worst * 0x010101u));
        }
    const double Pixels = static_cast<double>(W) * H;
    return {static_cast<double>(Different) / Pixels, Sum / (Pixels * 4)};
}

double ShareDifferentBeyond(int Reach, TdrawBitmap& Rendering, TdrawBitmap& Reference, TdrawBitmap& Difference)
{
    const int W = Reference.Width();
    const int H = Reference.Height();
    EXPECT_EQ(Rendering.Width(), W);
    EXPECT_EQ(Rendering.Height(), H);
    if (W <= 0 || H <= 0 || Rendering.Width() != W || Rendering.Height() != H)
        return 1;
    // Premultiplying both pictures once, row by row, spares the window search below from
    // converting each pixel again for every neighbour.
    std::vector<std::array<int, 4>> A(static_cast<std::size_t>(W) * H), B(A.size());
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            A[static_cast<std::size_t>(Y) * W + X] = Premultiplied(Rendering.getAPixel(X, Y));
            B[static_cast<std::size_t>(Y) * W + X] = Premultiplied(Reference.getAPixel(X, Y));
        }
    // P is explained by the other picture when each of its channels lies
    // between the least and the greatest of that channel around the same
    // place there: a pixel an edge covers partly on one side is matched by
    // the covered and the bare pixels beside it on the other.
    const auto Near = [&](const std::vector<std::array<int, 4>>& From, const std::vector<std::array<int, 4>>& To, int X,
                          int Y) {
        const std::array<int, 4>& P = From[static_cast<std::size_t>(Y) * W + X];
        // The bounds start crossed, so the first neighbour read sets both. The window is clipped
        // at the picture's borders.
        std::array<int, 4> Low{255, 255, 255, 255}, High{0, 0, 0, 0};
        for (int V = std::max(Y - Reach, 0); V <= std::min(Y + Reach, H - 1); ++V)
            for (int U = std::max(X - Reach, 0); U <= std::min(X + Reach, W - 1); ++U)
                for (std::size_t I = 0; I < 4; ++I) {
                    Low[I] = std::min(Low[I], To[static_cast<std::size_t>(V) * W + U][I]);
                    High[I] = std::max(High[I], To[static_cast<std::size_t>(V) * W + U][I]);
                }
        // With neighbours from 100 to 200 a channel may lie anywhere from 60 to 240.
        for (std::size_t I = 0; I < 4; ++I)
            if (P[I] < Low[I] - MaxChannelDelta || P[I] > High[I] + MaxChannelDelta)
                return false;
        return true;
    };
    std::int64_t Different = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X) {
            // Both directions are needed. If only Reference has a thin black line on white, each
            // white pixel of Rendering still fits between black and white there; only the line's
            // own pixels, looked up in Rendering, find no match.
            const bool Differs = !Near(A, B, X, Y) || !Near(B, A, X, Y);
            Different += Differs;
            Difference.setAPixel(X, Y, Differs ? 0xFFFF00FF : 0xFF000000);
        }
    return static_cast<double>(Different) / (static_cast<double>(W) * H);
}

// Call it only while a test is running, as GoogleTest has no current test info outside one.
fs::path ArtefactsFolder()
{
    const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path Out = fs::path(SVG_ARTEFACTS_DIR) / Test->name();
    fs::create_directories(Out);
    return Out;
}

bool RenderWithPeer(const std::string& File, int W, int H, const std::string& Png)
{
    // An older picture must go first, or the check for the file at the end could accept the result
    // of an earlier run.
    fs::remove(Png);
    const TPeerResult Peer =
        RunPeer("rsvg-convert",
                {"--width", std::to_string(W), "--height", std::to_string(H), "--format", "png", "--output", Png, File},
                "librsvg2-bin");
    if (!Peer.Ran)
        return false;
    EXPECT_EQ(Peer.ExitCode, 0) << File;
    return Peer.ExitCode == 0 && fs::exists(Png);
}

bool RenderBesidePeer(const std::string& File, int W, int H, TPeerRenderings& Out)
{
    // Four characters are cut, so File must end in a dot and three letters: "a.svg" leaves
    // "a.peer.png" and "a.ours.png".
    const std::string Base = File.substr(0, File.size() - 4);
    if (!RenderWithPeer(File, W, H, Base + ".peer.png"))
        return false;
    Out.Peer = std::make_unique<TdrawBitmap>(Base + ".peer.png");
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, File, false);
    const bool Drawn = Doc.ExportToPng(Base + ".ours.png", W, H) && Doc.Bitmap();
    EXPECT_TRUE(Drawn) << File;
    if (!Drawn)
        return false;
    // Our picture is read back from its PNG file too, so both bitmaps come about in the same way.
    Out.Ours = std::make_unique<TdrawBitmap>(Base + ".ours.png");
    // Only widths are checked here; the comparison functions check the heights as well.
    return Out.Ours->Width() == W && Out.Peer->Width() == W;
}
