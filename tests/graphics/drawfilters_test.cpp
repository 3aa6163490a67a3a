#include "gdipdraw.h"

#include "drawtest.h"

#include "sysutils.h"

#include <gtest/gtest.h>

namespace {

constexpr ARGB Red = 0xFFFF0000, Blue = 0xFF0000FF, Green = 0xFF00FF00;

void Fill(TdrawBitmap& B, ARGB C)
{
    for (int Y = 0; Y < B.Height(); ++Y)
        for (int X = 0; X < B.Width(); ++X)
            B.setAPixel(X, Y, C);
}

TdrawFilterCmdFlood& AddFlood(TdrawFilter& F, ARGB Color)
{
    auto& Flood = F.Add<TdrawFilterCmdFlood>();
    Flood.floodColor = Color;
    Flood.floodOpacity = 1;
    return Flood;
}

// An offset by nothing: its target is its input as the framework copied it.
TdrawFilterCmdOffset& AddCopy(TdrawFilter& F, TdrawFilterSource In = fsDefault, std::string_view Id = {})
{
    auto& Copy = F.Add<TdrawFilterCmdOffset>();
    Copy.SetaIn(In);
    Copy.SetaInId(Id);
    return Copy;
}

TEST(DrawFilter, EmptyFilterLeavesTheBitmap)
{
    for (TdrawFilterMode Mode : {fmNone, fmReplace, fmMerge}) {
        TdrawBitmap B(10, 10);
        Fill(B, Red);
        TdrawFilter F;
        F.Apply(B, MakeRectF(0, 0, 10, 10), nullptr, Mode);
        EXPECT_EQ(B.getAPixel(5, 5), Red);
    }
}

TEST(DrawFilter, DefaultRegionIsTheElementsBounds)
{
    TdrawBitmap B(40, 40);
    TdrawFilter F;
    auto& Flood = AddFlood(F, Blue);
    B.ApplyFilter(F, MakeRectF(10, 10, 20, 20));
    EXPECT_EQ(F.RectST().X, 10);
    EXPECT_EQ(F.RectST().Width, 20);
    EXPECT_EQ(Flood.RectT().Width, 20);
    EXPECT_EQ(Flood.RectT().Height, 20);
    EXPECT_EQ(B.getAPixel(10, 10), Blue);
    EXPECT_EQ(B.getAPixel(29, 29), Blue);
    EXPECT_EQ(B.getAPixel(30, 30), 0u);
    EXPECT_EQ(B.getAPixel(9, 15), 0u);
}

TEST(DrawFilter, InputsByNameAndByOrder)
{
    TdrawBitmap B(10, 10);
    Fill(B, Red);
    TdrawFilter F;
    auto& First = AddCopy(F);             // the source graphic
    auto& Second = AddCopy(F);            // the first one's result
    auto& Flood = AddFlood(F, Green);
    Flood.SetaResult("green");
    auto& Unknown = AddCopy(F, fsFilterId, "nosuch");
    auto& Named = AddCopy(F, fsFilterId, "green");
    F.Apply(B, MakeRectF(0, 0, 10, 10), nullptr, fmNone);
    EXPECT_EQ(First.Target()->getAPixel(3, 3), Red);
    EXPECT_EQ(Second.Target()->getAPixel(3, 3), Red);
    EXPECT_EQ(Unknown.Target()->getAPixel(3, 3), 0u); // no such result: a transparent start
    EXPECT_EQ(Named.Target()->getAPixel(3, 3), Green);
    EXPECT_EQ(F.FindResult("green"), &Flood);
    EXPECT_EQ(F.PreviousCommand(&Second), &First);
    EXPECT_EQ(F.PreviousCommand(&First), nullptr);
}

TEST(DrawFilter, ListAppliesTheLastAddedFirst)
{
    TdrawBitmap B(10, 10);
    TdrawFilterList List;
    auto A = std::make_unique<TdrawFilter>();
    AddFlood(*A, Red);
    auto C = std::make_unique<TdrawFilter>();
    AddFlood(*C, Blue);
    List.Add(std::move(A));
    List.Add(std::move(C));
    List.Apply(B, MakeRectF(0, 0, 10, 10), nullptr, fmReplace);
    EXPECT_EQ(B.getAPixel(5, 5), Red); // blue first, then red over it
}

TEST(DrawFilter, SubregionOutsideTheRegionMakesNoTarget)
{
    TdrawBitmap B(20, 20);
    Fill(B, Red);
    TdrawFilter F;
    auto& Outside = AddFlood(F, Blue);
    Outside.Setx(500);
    Outside.Sety(0);
    Outside.SetaResult("far");
    auto& Later = AddCopy(F, fsFilterId, "far");
    F.Apply(B, MakeRectF(0, 0, 20, 20), nullptr, fmNone);
    EXPECT_EQ(Outside.Target(), nullptr);
    ASSERT_NE(Later.Target(), nullptr);
    EXPECT_EQ(Later.Target()->getAPixel(1, 1), 0u);
}

TEST(DrawFilter, UnionOfSubregionsCutsTheRegion)
{
    TdrawBitmap B(40, 40);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.x = 0;
    F.y = 0;
    F.width = 40;
    F.height = 40;
    auto& Flood = AddFlood(F, Blue);
    Flood.Setx(5);
    Flood.Sety(6);
    Flood.Setwidth(10);
    Flood.Setheight(12);
    B.ApplyFilter(F, MakeRectF(0, 0, 40, 40));
    EXPECT_EQ(F.RectST().X, 5);
    EXPECT_EQ(F.RectST().Y, 6);
    EXPECT_EQ(F.RectST().Width, 10);
    EXPECT_EQ(F.RectST().Height, 12);
    EXPECT_EQ(B.getAPixel(5, 6), Blue);
    EXPECT_EQ(B.getAPixel(4, 6), 0u);
    // x and y both missing with a missing size empty the union and end the walk.
    TdrawFilter G;
    G.filterUnits = userSpaceOnUse;
    G.width = 40;
    G.height = 40;
    auto& Small = AddFlood(G, Blue);
    Small.Setwidth(5);
    Small.Setheight(5);
    AddFlood(G, Red);
    G.Apply(B, MakeRectF(0, 0, 40, 40), nullptr, fmNone);
    EXPECT_EQ(G.RectST().Width, 40);
}

// The source is taken over the whole region, not the element's bounds
// alone: what an element paints beyond its bounds (a stroke's outer half)
// reaches its filter.
TEST(DrawFilter, SourceCoversTheWholeRegion)
{
    TdrawBitmap B(40, 40);
    Fill(B, Red);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.width = 40;
    F.height = 40;
    auto& Copy = AddCopy(F, fsSourceGraphic);
    F.Apply(B, MakeRectF(10, 10, 10, 10), nullptr, fmNone);
    const TdrawBitmap& T = *Copy.Target();
    EXPECT_EQ(T.getAPixel(15, 15), Red);
    // The source is the whole region: here the red bitmap all over.
    EXPECT_EQ(T.getAPixel(5, 5), Red);
    EXPECT_EQ(T.getAPixel(25, 15), Red);
    auto& Alpha = AddCopy(F, fsSourceAlpha);
    F.Apply(B, MakeRectF(10, 10, 10, 10), nullptr, fmNone);
    EXPECT_EQ(Alpha.Target()->getAPixel(15, 15), 0xFF000000u);
}

// Records the message of a failing run, which the filter then swallows.
class TRecordingCopy : public TdrawFilterCmdOffset
{
public:
    using TdrawFilterCmdOffset::TdrawFilterCmdOffset;
    void Apply() override
    {
        try {
            TdrawFilterCmdOffset::Apply();
        } catch (const Exception& E) {
            Message = E.Message();
            throw;
        }
    }
    std::string Message;
};

TEST(DrawFilter, LockFailureMessages)
{
    TdrawBitmap B(40, 40);
    Fill(B, Red);
    TdrawFilter F;
    auto& Copy = F.Add<TRecordingCopy>();
    Copy.SetaIn(fsSourceGraphic);
    TGPBitmapData Held;
    ASSERT_EQ(B.LockBits({0, 0, 1, 1}, ImageLockModeRead, PixelFormat32bppARGB, Held), TStatus::Ok);
    EXPECT_NO_THROW(F.Apply(B, MakeRectF(0, 0, 40, 40), nullptr, fmReplace));
    EXPECT_EQ(Copy.Message, "FilterCmd TdrawFilterCmdOffset lock source failed (WrongState)\rSource: X:0 Y:0 W:40 H:40");

    TdrawFilter G;
    AddCopy(G, fsFilterId, "nothing"); // no input to lock: the replace step fails
    try {
        G.Apply(B, MakeRectF(0, 0, 40, 40), nullptr, fmReplace);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Filter TdrawFilter lock source failed (WrongState)");
    }
    B.UnlockBits(Held);
    EXPECT_EQ(B.getAPixel(5, 5), Red);
}

TEST(DrawFilter, ReplaceWithUnequalStrides)
{
    TdrawBitmap B(40, 20);
    Fill(B, Red);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.x = 10;
    F.y = 5;
    F.width = 20;
    F.height = 10;
    AddFlood(F, Blue);
    B.ApplyFilter(F, MakeRectF(0, 0, 40, 20));
    EXPECT_EQ(B.getAPixel(10, 5), Blue);
    EXPECT_EQ(B.getAPixel(29, 14), Blue);
    EXPECT_EQ(B.getAPixel(9, 5), Red);
    EXPECT_EQ(B.getAPixel(30, 5), Red);
    EXPECT_EQ(B.getAPixel(15, 4), Red);
    EXPECT_EQ(B.getAPixel(15, 15), Red);
}

TEST(DrawFilter, MergeDrawsTheResultIntoTheRegion)
{
    TdrawBitmap B(40, 40);
    TdrawFilter F;
    AddFlood(F, 0x800000FF);
    F.Apply(B, MakeRectF(10, 10, 10, 10), nullptr, fmMerge);
    EXPECT_NEAR(AlphaOf(B.getAPixel(15, 15)), 128, 1);
    EXPECT_EQ(B.getAPixel(25, 25), 0u);
}

TEST(DrawFilter, RegionBeyondTheBitmapProducesNothing)
{
    for (const TGPRectF Bounds : {MakeRectF(50, 0, 10, 10), MakeRectF(0, 45, 10, 10), MakeRectF(1e12, 0, 5, 5)}) {
        TdrawBitmap B(40, 40);
        Fill(B, Red);
        TdrawFilter F;
        AddFlood(F, Blue);
        EXPECT_NO_THROW(B.ApplyFilter(F, Bounds));
        EXPECT_EQ(B.getAPixel(39, 5), Red);
        EXPECT_EQ(B.getAPixel(5, 39), Red);
    }
}

TEST(DrawFilter, DistancesFollowTheBitmapsTransform)
{
    TdrawBitmap B(10, 10);
    B.setTransform(TMatrix(2, 0, 0, 2, 0, 0));
    B.setAPixel(0, 0, Red);
    TdrawFilter F;
    auto& Offset = AddCopy(F, fsSourceGraphic);
    Offset.dx = 1;
    F.Apply(B, MakeRectF(0, 0, 5, 5), nullptr, fmNone);
    EXPECT_EQ(F.RectST().Width, 10);
    EXPECT_EQ(Offset.Target()->getAPixel(2, 0), Red); // one user unit is two pixels
    EXPECT_EQ(Offset.Target()->getAPixel(0, 0), 0u);
}

// The element's own matrix maps the filter region, the subregions and the
// distances before the bitmap's transform: a filtered element moved,
// scaled or turned keeps its result where it is drawn.
TEST(DrawFilter, RegionsAndDistancesFollowTheElementsMatrix)
{
    TdrawBitmap B(40, 40);
    B.BeginDraw();
    B.setTransform(TMatrix(2, 0, 0, 2, 0, 0));
    TdrawFilter F;
    AddFlood(F, Blue);
    const TMatrix Moved(1, 0, 0, 1, 10, 5);
    F.Apply(B, MakeRectF(0, 0, 5, 5), &Moved, fmMerge);
    EXPECT_EQ(F.RectST().X, 20);
    EXPECT_EQ(F.RectST().Y, 10);
    EXPECT_EQ(F.RectST().Width, 10);
    EXPECT_EQ(B.getAPixel(25, 15), Blue);
    EXPECT_EQ(B.getAPixel(5, 5), 0u);
    EXPECT_EQ(B.getAPixel(32, 15), 0u);

    // A quarter turn: the region is the turned rectangle's bounds, and an
    // offset along the element's x runs down the bitmap, twice as far.
    TdrawBitmap T(40, 40);
    T.BeginDraw();
    T.setTransform(TMatrix(2, 0, 0, 2, 0, 0));
    T.setAPixel(17, 1, Red);
    TdrawFilter G;
    auto& Offset = AddCopy(G, fsSourceGraphic);
    Offset.dx = 3;
    const TMatrix Turned(0, 1, -1, 0, 10, 0);
    G.Apply(T, MakeRectF(0, 0, 4, 2), &Turned, fmNone);
    EXPECT_EQ(G.RectST().X, 16);
    EXPECT_EQ(G.RectST().Y, 0);
    EXPECT_EQ(G.RectST().Width, 4);
    EXPECT_EQ(G.RectST().Height, 8);
    ASSERT_NE(Offset.Target(), nullptr);
    EXPECT_EQ(Offset.Target()->getAPixel(1, 7), Red);
    EXPECT_EQ(Offset.Target()->getAPixel(1, 1), 0u);
}

// Groups and images: ApplyFilter replaces the region's pixels, the region
// taken in the user units that the element's matrix carries into the
// bitmap's transform.
TEST(DrawFilter, ApplyFilterFollowsTheElementsMatrix)
{
    TdrawBitmap B(40, 40);
    Fill(B, Red);
    B.setTransform(TMatrix(2, 0, 0, 2, 0, 0));
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.x = 1;
    F.y = 1;
    F.width = 4;
    F.height = 3;
    AddFlood(F, Blue);
    const TMatrix Moved(1, 0, 0, 1, 10, 5);
    B.ApplyFilter(F, MakeRectF(0, 0, 2, 2), &Moved);
    // (11, 6) to (15, 9) in the parent's units, twice that in pixels.
    EXPECT_EQ(F.RectST().X, 22);
    EXPECT_EQ(F.RectST().Y, 12);
    EXPECT_EQ(F.RectST().Width, 8);
    EXPECT_EQ(F.RectST().Height, 6);
    EXPECT_EQ(B.getAPixel(22, 12), Blue);
    EXPECT_EQ(B.getAPixel(29, 17), Blue);
    EXPECT_EQ(B.getAPixel(30, 17), Red);
    EXPECT_EQ(B.getAPixel(21, 12), Red);
}

// A merge is its nodes alone: with the source graphic first, what lies
// beside the element's bounds comes from the later nodes only, not also
// from the previous result that the framework copies into every target.
TEST(DrawFilter, MergeOfTheSourceFirstHoldsTheLaterNodesBesideIt)
{
    TdrawBitmap B(40, 10);
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 10; ++X)
            B.setAPixel(X, Y, Red);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.width = 40;
    F.height = 10;
    auto& Half = AddFlood(F, Blue);
    Half.floodOpacity = 0.5;
    Half.SetaResult("half");
    auto& Merge = F.Add<TdrawFilterCmdMerge>();
    Merge.aInS = "SourceGraphic,half";
    F.Apply(B, MakeRectF(0, 0, 10, 10), nullptr, fmReplace);
    ExpectColorNear(B.getAPixel(20, 5), 0x800000FF, 1);
    ExpectColorNear(B.getAPixel(5, 5), 0xFF7F0080, 1);
}

// Subregions as SVG draws them: a result is transparent outside its
// subregion, whose input is cut to it first; a subregion not given is that
// of the inputs (the filter region for the source); a member left out takes
// the default's; a name given again names the later result.
TEST(DrawFilter, SubregionsCutInputsAndResults)
{
    TdrawBitmap B(40, 10);
    for (int X = 0; X < 10; ++X)
        B.setAPixel(X, 5, Red);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.width = 40;
    F.height = 10;
    // The red run at 0..9 moved by 15 within 12..39: only what lay in the
    // subregion (none of it) moves, so nothing shows.
    auto& Moved = AddCopy(F, fsSourceGraphic);
    Moved.dx = 15;
    Moved.Setx(12);
    Moved.SetaResult("m");
    auto& Flood = AddFlood(F, Blue);
    Flood.Setx(20);
    Flood.Setwidth(10); // y and height: the region's
    Flood.SetaResult("f");
    auto& Copy = AddCopy(F, fsFilterId, "f"); // the flood's subregion, taken over
    auto& Renamed = AddFlood(F, Green);
    Renamed.SetaResult("f");
    auto& Latest = AddCopy(F, fsFilterId, "f");
    F.Apply(B, MakeRectF(0, 0, 40, 10), nullptr, fmNone);
    ASSERT_NE(Moved.Target(), nullptr);
    for (int X = 0; X < 40; ++X)
        EXPECT_EQ(Moved.Target()->getAPixel(X, 5), 0u) << X;
    EXPECT_EQ(Flood.Target()->getAPixel(19, 0), 0u);
    EXPECT_EQ(Flood.Target()->getAPixel(20, 0), Blue);
    EXPECT_EQ(Flood.Target()->getAPixel(29, 9), Blue);
    EXPECT_EQ(Flood.Target()->getAPixel(30, 9), 0u);
    EXPECT_EQ(Copy.RectSR().X, 20);
    EXPECT_EQ(Copy.RectSR().Width, 10);
    EXPECT_EQ(Latest.Target()->getAPixel(5, 5), Green);
}

// A region reaching past the bitmap's edge keeps its own far edges, and a
// pixel its edge crosses belongs to it.
TEST(DrawFilter, RegionsTakeThePixelsTheyTouch)
{
    TdrawBitmap B(40, 10);
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.x = -10;
    F.width = 30.5;
    F.height = 10;
    AddFlood(F, Blue);
    B.ApplyFilter(F, MakeRectF(0, 0, 40, 10));
    EXPECT_EQ(F.RectST().X, 0);
    EXPECT_EQ(F.RectST().Width, 21);
    EXPECT_EQ(B.getAPixel(20, 5), Blue);
    EXPECT_EQ(B.getAPixel(21, 5), 0u);
}

// Each primitive computes in its own colour space: inputs are taken into it
// once, and the result drawn is sRGB again.
TEST(DrawFilter, ColourSpaces)
{
    const ARGB Grey = 0xFF808080;
    struct TCase
    {
        bool FloodLinear, ScaleLinear;
        int Expected; // the grey's channel halved in the scale's space
    };
    // 128 is 0.2158 in linear RGB: halved, 0.1079, which is sRGB 92.
    for (const TCase& C :
         {TCase{false, false, 64}, TCase{true, true, 92}, TCase{false, true, 92}, TCase{true, false, 64}}) {
        SCOPED_TRACE(testing::Message() << C.FloodLinear << C.ScaleLinear);
        TdrawBitmap B(4, 4);
        TdrawFilter F;
        F.filterUnits = userSpaceOnUse;
        F.width = 4;
        F.height = 4;
        auto& Flood = AddFlood(F, Grey);
        Flood.SetLinearRGB(C.FloodLinear);
        auto& Scale = F.Add<TdrawFilterCmdComponentTransfer>();
        Scale.SetLinearRGB(C.ScaleLinear);
        for (TdrawFilterComponentTransferFunc* Func : {&Scale.FuncR(), &Scale.FuncG(), &Scale.FuncB()}) {
            Func->aType = fctlinear;
            Func->slope = 0.5;
        }
        B.ApplyFilter(F, MakeRectF(0, 0, 4, 4));
        ExpectColorNear(B.getAPixel(1, 1), 0xFF000000u | ARGB(C.Expected) * 0x010101u, 1);
        EXPECT_FALSE(Scale.TargetLinear());
    }
}

// A filter layer: the filter sees what was painted since the push alone
// (the source's alpha is the painting's, not the backdrop's), and its result
// is laid over the backdrop; without a result the painting is.
TEST(DrawFilter, FilterLayersSeeThePaintingAlone)
{
    const auto Painted = [](TdrawFilter* F) {
        auto B = std::make_unique<TdrawBitmap>(20, 10);
        Fill(*B, Red);
        const int Owner = 0;
        B->PushFilterLayer(&Owner);
        EXPECT_EQ(B->getAPixel(5, 5), 0u);
        for (int Y = 2; Y < 8; ++Y)
            for (int X = 2; X < 8; ++X)
                B->setAPixel(X, Y, 0x800000FF);
        B->PopFilterLayer(&Owner, F, MakeRectF(2, 2, 6, 6));
        return B;
    };
    TdrawFilter F;
    F.filterUnits = userSpaceOnUse;
    F.width = 20;
    F.height = 10;
    AddFlood(F, Green).SetaResult("g");
    auto& In = F.Add<TdrawFilterCmdComposite>();
    In.SetaIn(fsFilterId);
    In.SetaInId("g");
    In.aIn2 = fsSourceAlpha;
    In.aOperator = foIn;
    const auto Filtered = Painted(&F);
    ExpectColorNear(Filtered->getAPixel(5, 5), 0xFF7F8000, 1); // half green over red
    EXPECT_EQ(Filtered->getAPixel(12, 5), Red);
    const auto Plain = Painted(nullptr);
    ExpectColorNear(Plain->getAPixel(5, 5), 0xFF7F0080, 1); // half blue over red
    EXPECT_EQ(Plain->getAPixel(12, 5), Red);
}

} // namespace
