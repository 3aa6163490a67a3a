// Filters drawn by rsvg-convert and by us, side by side: compositing,
// blurring and the other primitives on premultiplied colour in either
// colour space, the source graphic transparent around the element's own
// painting, subregions and regions; chosen pictures probed pixel by pixel,
// and seeded random chains of primitives compared whole.

#include "xmlsvg.h"

#include "drawtest.h"
#include "svgcompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string WritePicture(const fs::path& Folder, const std::string& Name, int W, int H, const std::string& Body)
{
    const std::string File = (Folder / (Name + ".svg")).string();
    std::ofstream(File, std::ios::binary) << "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\""
                                          << W << "\" height=\"" << H << "\">" << Body << "</svg>";
    return File;
}

std::array<int, 4> PremultipliedChannels(ARGB C)
{
    const int A = AlphaOf(C);
    return {A, RedOf(C) * A / 255, GreenOf(C) * A / 255, BlueOf(C) * A / 255};
}

std::string Hex(ARGB C)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "%08X", C);
    return Text;
}

// Pictures a primitive or a chain of them draws, each with the pixels where
// the faults showed: ours must be the peer's there within Tolerance, on
// premultiplied channels.
struct TProbedPicture
{
    const char* Name;
    const char* Body;
    std::vector<std::pair<int, int>> Probes;
    int Tolerance = 3;
};

const TProbedPicture ProbedPictures[] = {
    // Porter-Duff operators on premultiplied colour: a gold flood at 0.6
    // atop a dark grey square (not #FFEC16), in sRGB and in linear RGB.
    {"atop-srgb",
     R"~(<filter id="f" color-interpolation-filters="sRGB"><feFlood flood-color="gold" flood-opacity="0.6"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="atop"/></filter>)~"
     R"~(<rect x="10" y="10" width="40" height="30" fill="#373737" filter="url(#f)"/>)~",
     {{30, 25}, {11, 11}, {5, 5}}},
    {"atop-linear",
     R"~(<filter id="f"><feFlood flood-color="gold" flood-opacity="0.6"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="atop"/></filter>)~"
     R"~(<rect x="10" y="10" width="40" height="30" fill="#373737" filter="url(#f)"/>)~",
     {{30, 25}}},
    // "in" a half-transparent source takes its alpha once (80FFD700).
    {"in-translucent",
     R"~(<filter id="f" color-interpolation-filters="sRGB"><feFlood flood-color="gold"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="in"/></filter>)~"
     R"~(<rect x="10" y="10" width="40" height="30" fill="navy" fill-opacity="0.5" filter="url(#f)"/>)~",
     {{30, 25}}},
    {"out-xor-over",
     R"~(<filter id="o" x="0" y="0" width="1" height="1"><feFlood flood-color="#c03060" flood-opacity="0.7"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="out"/></filter>)~"
     R"~(<filter id="x" x="0" y="0" width="1" height="1"><feFlood flood-color="#30c060" flood-opacity="0.4"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="xor"/></filter>)~"
     R"~(<filter id="v" x="0" y="0" width="1" height="1"><feFlood flood-color="#3060c0" flood-opacity="0.5"/>)~"
     R"~(<feComposite in="SourceGraphic" operator="over"/></filter>)~"
     R"~(<circle cx="12" cy="15" r="10" fill="orange" fill-opacity="0.6" filter="url(#o)"/>)~"
     R"~(<circle cx="32" cy="15" r="10" fill="orange" fill-opacity="0.6" filter="url(#x)"/>)~"
     R"~(<circle cx="52" cy="15" r="10" fill="orange" fill-opacity="0.6" filter="url(#v)"/>)~",
     {{12, 15}, {3, 6}, {32, 15}, {23, 6}, {52, 15}, {43, 6}},
     // A dark flood taken to linear RGB and back: a byte of linear red is
     // several of sRGB there.
     5},
    {"arithmetic",
     R"~(<filter id="f" x="0" y="0" width="1" height="1"><feFlood flood-color="#2080ff" flood-opacity="0.5"/>)~"
     R"~(<feComposite in2="SourceGraphic" operator="arithmetic" k1="0.5" k2="0.6" k3="0.4" k4="0.05"/></filter>)~"
     R"~(<circle cx="30" cy="25" r="18" fill="#ff4000" fill-opacity="0.7" filter="url(#f)"/>)~",
     {{30, 25}, {14, 9}}},
    // A blur of premultiplied colour: the blue circle's fringe stays blue.
    {"blur-fringe",
     R"~(<filter id="f" color-interpolation-filters="sRGB"><feGaussianBlur stdDeviation="3"/></filter>)~"
     R"~(<circle cx="30" cy="25" r="12" fill="blue" filter="url(#f)"/>)~",
     {{30, 25}, {30, 10}, {30, 11}, {30, 12}, {30, 13}, {30, 14}, {44, 25}, {46, 25}}},
    {"blur-linear-mix",
     R"~(<filter id="f"><feGaussianBlur stdDeviation="4"/></filter>)~"
     R"~(<g filter="url(#f)"><rect x="5" y="5" width="25" height="40" fill="red"/>)~"
     R"~(<rect x="30" y="5" width="25" height="40" fill="lime"/></g>)~",
     {{30, 25}, {27, 25}, {33, 25}, {30, 4}}},
    // A flood "in" or "atop" the source's alpha: nothing outside the
    // element's painting, however large the region (no teal frame).
    {"flood-in-alpha",
     R"~(<filter id="f" x="-0.3" y="-0.3" width="1.6" height="1.6"><feFlood flood-color="teal"/>)~"
     R"~(<feComposite in2="SourceAlpha" operator="in"/></filter>)~"
     R"~(<circle cx="30" cy="25" r="12" fill="orange" filter="url(#f)"/>)~",
     {{30, 25}, {20, 15}, {14, 9}, {45, 25}, {30, 39}}},
    {"flood-atop-alpha-group",
     R"~(<filter id="f" x="-0.3" y="-0.3" width="1.6" height="1.6"><feFlood flood-color="teal" flood-opacity="0.8"/>)~"
     R"~(<feComposite in2="SourceAlpha" operator="atop"/></filter>)~"
     R"~(<rect width="60" height="50" fill="#dddddd"/>)~"
     R"~(<g filter="url(#f)"><circle cx="24" cy="25" r="9" fill="orange"/><rect x="30" y="18" width="10" height="14" fill="purple"/></g>)~",
     {{24, 25}, {35, 25}, {12, 12}, {45, 40}, {27, 20}}},
    // An image's filter sees the picture alone, and a stroke's outer half is
    // part of the source graphic.
    {"stroke-source",
     R"~(<filter id="f" x="-0.4" y="-0.4" width="1.8" height="1.8"><feOffset dx="4" dy="3"/></filter>)~"
     R"~(<rect x="15" y="12" width="25" height="20" fill="yellow" stroke="black" stroke-width="6" filter="url(#f)"/>)~",
     {{17, 13}, {16, 30}, {44, 36}, {46, 25}}},
    // Results are transparent outside their subregion, which clips their
    // input too; a subregion not given is that of the inputs.
    {"subregions",
     R"~(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="60" height="50">)~"
     R"~(<feFlood flood-color="crimson" x="5" y="5" width="25" height="20" result="a"/>)~"
     R"~(<feGaussianBlur in="a" stdDeviation="3" result="b"/>)~"
     R"~(<feOffset in="SourceGraphic" dx="8" x="30" y="0" width="30" height="50" result="c"/>)~"
     R"~(<feMerge><feMergeNode in="b"/><feMergeNode in="c"/></feMerge></filter>)~"
     R"~(<rect x="10" y="30" width="35" height="15" fill="green" filter="url(#f)"/>)~",
     {{6, 6}, {17, 15}, {4, 15}, {31, 15}, {29, 14}, {20, 38}, {35, 38}, {50, 38}, {54, 38}}},
    // The region spreads 10 % beyond the element when the filter says nothing.
    {"default-region",
     R"~(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>)~"
     R"~(<rect x="10" y="10" width="40" height="30" fill="#804000" filter="url(#f)"/>)~",
     {{10, 25}, {8, 25}, {30, 8}, {30, 7}, {30, 25}, {50, 25}, {52, 25}}},
    // Colour matrices and transfer functions on the colour, not multiplied
    // by its alpha; in linear RGB unless told otherwise.
    {"matrix-transfer",
     R"~(<filter id="m" x="0" y="0" width="1" height="1"><feColorMatrix type="matrix" )~"
     R"~(values="0.5 0.2 0 0 0.1  0 1 0 0 0  0.3 0 0.6 0 0  0 0 0 0.8 0.1"/></filter>)~"
     R"~(<filter id="s" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">)~"
     R"~(<feComponentTransfer><feFuncR type="gamma" amplitude="1.2" exponent="0.6"/>)~"
     R"~(<feFuncG type="table" tableValues="0 0.9 0.3"/><feFuncA type="linear" slope="0.7" intercept="0.1"/>)~"
     R"~(</feComponentTransfer></filter>)~"
     R"~(<filter id="l" x="0" y="0" width="1" height="1"><feComponentTransfer>)~"
     R"~(<feFuncB type="discrete" tableValues="0.2 0.8"/><feFuncR type="linear" slope="0.5"/>)~"
     R"~(</feComponentTransfer></filter>)~"
     R"~(<rect x="2" y="5" width="17" height="40" fill="#40a0e0" fill-opacity="0.6" filter="url(#m)"/>)~"
     R"~(<rect x="21" y="5" width="17" height="40" fill="#c08040" fill-opacity="0.5" filter="url(#s)"/>)~"
     R"~(<rect x="40" y="5" width="17" height="40" fill="#c08040" fill-opacity="0.7" filter="url(#l)"/>)~",
     {{10, 25}, {29, 25}, {48, 25}}},
    // Blend modes and merges of translucent inputs.
    {"blend-merge",
     R"~(<filter id="b" x="0" y="0" width="1" height="1"><feFlood flood-color="#20c0a0" flood-opacity="0.5"/>)~"
     R"~(<feBlend in2="SourceGraphic" mode="multiply"/></filter>)~"
     R"~(<filter id="d" x="0" y="0" width="1" height="1"><feFlood flood-color="#2040a0" flood-opacity="0.6"/>)~"
     R"~(<feBlend in2="SourceGraphic" mode="screen"/></filter>)~"
     R"~(<filter id="g" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">)~"
     R"~(<feFlood flood-color="#ff0000" flood-opacity="0.4" result="r"/><feMerge><feMergeNode in="SourceGraphic"/>)~"
     R"~(<feMergeNode in="r"/></feMerge></filter>)~"
     R"~(<rect x="2" y="5" width="17" height="40" fill="#e0a040" fill-opacity="0.8" filter="url(#b)"/>)~"
     R"~(<rect x="21" y="5" width="17" height="40" fill="#e0a040" fill-opacity="0.5" filter="url(#d)"/>)~"
     R"~(<rect x="40" y="5" width="17" height="40" fill="#0000ff" fill-opacity="0.5" filter="url(#g)"/>)~",
     {{10, 25}, {29, 25}, {48, 25}}},
    // Convolution on premultiplied colour, the bias in proportion to the
    // alpha, with and without the alpha kept.
    {"convolution",
     R"~(<filter id="c" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">)~"
     R"~(<feConvolveMatrix order="3" kernelMatrix="0 1 0 1 1 1 0 1 0" bias="0.1"/></filter>)~"
     R"~(<filter id="p" x="0" y="0" width="1" height="1" color-interpolation-filters="sRGB">)~"
     R"~(<feConvolveMatrix order="3" kernelMatrix="1 0 0 0 2 0 0 0 -1" preserveAlpha="true" bias="0.2"/></filter>)~"
     R"~(<g filter="url(#c)"><rect x="5" y="5" width="22" height="40" fill="#4080c0" fill-opacity="0.5"/>)~"
     R"~(<rect x="12" y="15" width="8" height="10" fill="#ff0000"/></g>)~"
     R"~(<g filter="url(#p)"><rect x="33" y="5" width="22" height="40" fill="#4080c0" fill-opacity="0.5"/>)~"
     R"~(<rect x="40" y="15" width="8" height="10" fill="#ff0000" fill-opacity="0.8"/></g>)~",
     {{16, 30}, {12, 15}, {6, 6}, {44, 30}, {40, 15}, {34, 6}},
     4},
};

} // namespace

// Each picture drawn as rsvg-convert draws it, pixel for pixel where the
// faults showed, and as a whole beyond the edges' anti-aliasing.
TEST(SvgFilterPeer, PrimitivesOnPremultipliedColourMatchThePeer)
{
    const fs::path Folder = ArtefactsFolder();
    constexpr int W = 60, H = 50;
    for (const TProbedPicture& P : ProbedPictures) {
        SCOPED_TRACE(P.Name);
        const std::string File = WritePicture(Folder, P.Name, W, H, P.Body);
        TPeerRenderings Both;
        ASSERT_TRUE(RenderBesidePeer(File, W, H, Both));
        for (const auto& [X, Y] : P.Probes) {
            const ARGB Ours = Both.Ours->getAPixel(X, Y), Peer = Both.Peer->getAPixel(X, Y);
            const auto A = PremultipliedChannels(Ours), B = PremultipliedChannels(Peer);
            int Worst = 0;
            for (std::size_t I = 0; I < 4; ++I)
                Worst = std::max(Worst, std::abs(A[I] - B[I]));
            EXPECT_LE(Worst, P.Tolerance)
                << "at " << X << ", " << Y << ": ours " << Hex(Ours) << ", the peer's " << Hex(Peer);
        }
        TdrawBitmap Difference(W, H);
        const double Share = ShareDifferentBeyond(1, *Both.Ours, *Both.Peer, Difference);
        EXPECT_LE(Share, 0.01) << "pictures in " << Folder.string();
        if (Share > 0.01)
            Difference.SaveToPng((Folder / (std::string(P.Name) + ".diff.png")).string());
    }
}

// ---------------------------------------------------------------- generated chains

namespace {

// Pictures of one filtered element (a shape or a group of two, over a
// backdrop or none) whose filter chains one to four primitives of every
// kind that is drawn, each taking the source, its alpha or an earlier
// result, with translucent colours and floods, in either colour space.
class TFilterChainGenerator
{
public:
    explicit TFilterChainGenerator(unsigned Seed) : FRandom(Seed) {}

    std::string Picture()
    {
        FResults.clear();
        std::string Filter = "<filter id=\"f\"" + Region() + Space() + ">";
        const int Count = 1 + Pick(4);
        for (int I = 0; I < Count; ++I)
            Filter += Primitive(I);
        Filter += "</filter>";
        std::string Body = Filter;
        if (Pick(2))
            Body += "<rect width=\"64\" height=\"48\" fill=\"" + Colour() + "\"/>";
        if (Pick(2))
            Body += "<g filter=\"url(#f)\">" + Shape() + Shape() + "</g>";
        else
            Body += Replaced(Shape(), "/>", " filter=\"url(#f)\"/>");
        return Body;
    }

private:
    int Pick(int N) { return static_cast<int>(FRandom() % static_cast<unsigned>(N)); }
    template <class T, std::size_t N>
    const T& OneOf(const T (&Items)[N])
    {
        return Items[Pick(static_cast<int>(N))];
    }
    static std::string Replaced(std::string Text, const std::string& Mark, const std::string& By)
    {
        const std::size_t At = Text.rfind(Mark);
        return At == std::string::npos ? Text : Text.replace(At, Mark.size(), By);
    }

    std::string Colour()
    {
        static const char* const Colours[] = {"#e6194b", "#3cb44b", "#ffe119", "#4363d8", "#f58231", "#911eb4",
                                              "#46f0f0", "#000000", "#ffffff", "#808080", "#008080", "#9a6324"};
        return OneOf(Colours);
    }
    std::string Opacity()
    {
        static const char* const Opacities[] = {"1", "1", "0.8", "0.6", "0.35"};
        return OneOf(Opacities);
    }
    std::string Space()
    {
        static const char* const Spaces[] = {"", " color-interpolation-filters=\"sRGB\"",
                                             " color-interpolation-filters=\"linearRGB\""};
        return OneOf(Spaces);
    }
    std::string Region()
    {
        switch (Pick(4)) {
        case 0: return ""; // 10 % around the element
        case 1: return " x=\"-0.25\" y=\"-0.3\" width=\"1.5\" height=\"1.6\"";
        case 2: return " filterUnits=\"userSpaceOnUse\" x=\"2\" y=\"3\" width=\"58\" height=\"42\"";
        default: return " x=\"0\" y=\"0\" width=\"1\" height=\"1\"";
        }
    }
    std::string Shape()
    {
        const std::string Paint = "fill=\"" + Colour() + "\" fill-opacity=\"" + Opacity() + "\"";
        switch (Pick(3)) {
        case 0:
            return "<rect x=\"" + std::to_string(10 + Pick(12)) + "\" y=\"" + std::to_string(8 + Pick(10)) +
                   "\" width=\"" + std::to_string(14 + Pick(16)) + "\" height=\"" + std::to_string(10 + Pick(14)) +
                   "\" " + Paint + "/>";
        case 1:
            return "<circle cx=\"" + std::to_string(22 + Pick(20)) + "\" cy=\"" + std::to_string(18 + Pick(12)) +
                   "\" r=\"" + std::to_string(6 + Pick(8)) + "\" " + Paint + "/>";
        default:
            return "<path d=\"M14 12 L44 16 L36 38 Z\" " + Paint + " stroke=\"" + Colour() + "\" stroke-width=\"3\"/>";
        }
    }
    // The input of a primitive: the previous result, the source, its alpha
    // or an earlier named result.
    std::string Input(const char* Attribute)
    {
        const int Kind = Pick(FResults.empty() ? 3 : 4);
        std::string Name;
        if (Kind == 1)
            Name = "SourceGraphic";
        else if (Kind == 2)
            Name = "SourceAlpha";
        else if (Kind == 3)
            Name = FResults[static_cast<std::size_t>(Pick(static_cast<int>(FResults.size())))];
        return Name.empty() ? "" : std::string(" ") + Attribute + "=\"" + Name + "\"";
    }
    std::string Primitive(int Index)
    {
        const std::string Result = "r" + std::to_string(Index);
        std::string Common = " result=\"" + Result + "\"";
        if (Pick(6) == 0)
            Common += Space();
        std::string Text;
        switch (Pick(9)) {
        case 0:
            Text = "<feFlood flood-color=\"" + Colour() + "\" flood-opacity=\"" + Opacity() + "\"" +
                   (Pick(3) == 0 ? " x=\"8\" y=\"6\" width=\"30\" height=\"24\"" : "") + Common + "/>";
            break;
        case 1:
            Text = "<feOffset" + Input("in") + " dx=\"" + std::to_string(Pick(13) - 6) + "\" dy=\"" +
                   std::to_string(Pick(13) - 6) + "\"" + Common + "/>";
            break;
        case 2:
            Text = "<feGaussianBlur" + Input("in") + " stdDeviation=\"" + std::to_string(2 + Pick(3)) + "\"" + Common +
                   "/>";
            break;
        case 3: {
            static const char* const Operators[] = {"over", "in", "out", "atop", "xor", "arithmetic"};
            const std::string Op = OneOf(Operators);
            Text = "<feComposite" + Input("in") + Input("in2") + " operator=\"" + Op + "\"" +
                   (Op == "arithmetic" ? " k1=\"0.4\" k2=\"0.5\" k3=\"0.6\" k4=\"0.02\"" : "") + Common + "/>";
            break;
        }
        case 4: {
            static const char* const Modes[] = {"normal", "multiply", "screen", "darken", "lighten"};
            Text = "<feBlend" + Input("in") + Input("in2") + " mode=\"" + OneOf(Modes) + "\"" + Common + "/>";
            break;
        }
        case 5:
            Text = "<feMerge" + Common + "><feMergeNode" + Input("in") + "/><feMergeNode" + Input("in") + "/>" +
                   (Pick(2) ? "<feMergeNode" + Input("in") + "/>" : "") + "</feMerge>";
            break;
        case 6: {
            static const char* const Matrices[] = {
                R"~(type="saturate" values="0.3")~", R"~(type="hueRotate" values="90")~",
                R"~(type="luminanceToAlpha")~",
                R"~(type="matrix" values="0.6 0.3 0 0 0.1  0.1 0.7 0.2 0 0  0 0.4 0.5 0 0.05  0 0 0 0.9 0")~"};
            Text = "<feColorMatrix" + Input("in") + " " + OneOf(Matrices) + Common + "/>";
            break;
        }
        case 7: {
            static const char* const Functions[] = {
                R"~(<feFuncR type="table" tableValues="0 0.8 0.4 1"/><feFuncB type="linear" slope="0.6" intercept="0.2"/>)~",
                R"~(<feFuncG type="gamma" amplitude="1.1" exponent="0.7" offset="0.05"/>)~",
                R"~(<feFuncA type="linear" slope="0.6"/><feFuncR type="discrete" tableValues="0.1 0.9"/>)~"};
            Text = "<feComponentTransfer" + Input("in") + Common + ">" + OneOf(Functions) + "</feComponentTransfer>";
            break;
        }
        default: {
            static const char* const Kernels[] = {R"~(kernelMatrix="0 1 0 1 2 1 0 1 0")~",
                                                  R"~(kernelMatrix="1 0 0 0 1 0 0 0 1" bias="0.1")~",
                                                  R"~(kernelMatrix="0 -1 0 -1 5 -1 0 -1 0" preserveAlpha="true")~"};
            Text = "<feConvolveMatrix" + Input("in") + " order=\"3\" " + OneOf(Kernels) + Common + "/>";
            break;
        }
        }
        FResults.push_back(Result);
        return Text;
    }

    std::mt19937 FRandom;
    std::vector<std::string> FResults;
};

} // namespace

// Seeded random chains of primitives drawn as rsvg-convert draws them: the
// share of pixels that differ beyond the anti-aliasing of the edges, over
// all the pictures, stays under 5 %. The share is reported; the pictures
// that differ most are left in the artefacts with their difference.
TEST(SvgFilterPeer, GeneratedChainsOfPrimitivesMatchThePeer)
{
    const fs::path Folder = ArtefactsFolder();
    constexpr int W = 64, H = 48, Pictures = 80;
    constexpr double MaxShare = 0.05;
    double Differing = 0;
    std::vector<std::pair<double, std::string>> Worst;
    for (unsigned Seed = 1; Seed <= Pictures; ++Seed) {
        TFilterChainGenerator Generator(Seed);
        const std::string Name = "chain-" + std::to_string(Seed);
        const std::string File = WritePicture(Folder, Name, W, H, Generator.Picture());
        TPeerRenderings Both;
        ASSERT_TRUE(RenderBesidePeer(File, W, H, Both)) << Name;
        TdrawBitmap Difference(W, H);
        const double Share = ShareDifferentBeyond(1, *Both.Ours, *Both.Peer, Difference);
        Differing += Share;
        if (Share > 0.02) {
            Difference.SaveToPng((Folder / (Name + ".diff.png")).string());
            Worst.emplace_back(Share, Name);
        } else {
            fs::remove(File);
            fs::remove(Folder / (Name + ".ours.png"));
            fs::remove(Folder / (Name + ".peer.png"));
        }
    }
    const double Share = Differing / Pictures;
    std::sort(Worst.rbegin(), Worst.rend());
    std::string Listed;
    for (const auto& [S, Name] : Worst)
        Listed += "  " + Name + ": " + std::to_string(S * 100) + " %\n";
    RecordProperty("DifferingShare", std::to_string(Share));
    std::printf("Generated filter chains: %.2f %% of the pixels differ from rsvg-convert's\n", Share * 100);
    EXPECT_LT(Share, MaxShare) << "pictures in " << Folder.string() << ", those differing most:\n" << Listed;
}
