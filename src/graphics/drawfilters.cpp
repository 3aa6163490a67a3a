/*
 * Runs a chain of image primitives over a region of a bitmap. The filter works out the element's
 * bounds and its own region in user units, maps them to pixels and runs its commands in the order
 * they were added. Each command copies its input from the bitmap or from an earlier command's
 * target, works on that copy and leaves its own target for later ones. The last target is the
 * result, which is merged into the bitmap, put in place of its pixels or left for the caller.
 * Matrix, source and rectangles are shared through the filter and set at the start of each run, so
 * the commands depend on being run from there.
 */
#include "gdipdraw.h"
#include "gdipdraw_p.h"

#include "sysutils.h"
#include "typinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Constant initialisation makes these records ready before constructors of other static objects
// run.
constinit const TClassInfo TdrawFilter::ClassInfo = MakeClassInfo<TdrawFilter>("TdrawFilter", &TObject::ClassInfo);
constinit const TClassInfo TdrawFilterCmd::ClassInfo =
    MakeClassInfo<TdrawFilterCmd>("TdrawFilterCmd", &TObject::ClassInfo);

using gdipdraw_detail::PixelRow;
using gdipdraw_detail::TLocked;

namespace {

std::string RectText(const TGPRect& R)
{
    return "X:" + std::to_string(R.X) + " Y:" + std::to_string(R.Y) + " W:" + std::to_string(R.Width) +
           " H:" + std::to_string(R.Height);
}

// The part of A within B (empty: zero width or height).
TGPRectF Intersection(const TGPRectF& A, const TGPRectF& B)
{
    // Edges are added in double, since a single precision sum could round. Parts that don't meet
    // give no size: 0 to 10 against 20 to 30 has left 20 and right 10, so width 0.
    const double Left = std::max<double>(A.X, B.X), Top = std::max<double>(A.Y, B.Y);
    const double Right = std::min(double(A.X) + A.Width, double(B.X) + B.Width);
    const double Bottom = std::min(double(A.Y) + A.Height, double(B.Y) + B.Height);
    return MakeRectF(Left, Top, std::max(Right - Left, 0.0), std::max(Bottom - Top, 0.0));
}

// The pixels a rectangle of the bitmap touches, within the bitmap: a pixel
// the region's edge crosses belongs to the region. Single precision leaves
// a whole number a little off: that much is not a pixel more.
TGPRect OuterPixels(const TGPRectF& R, int Width, int Height)
{
    // An edge at 9.9999 counts as 10 and one at 15.0005 as 15, while 10.5 to 15.2 still takes
    // pixels 10 to 15.
    constexpr double Slack = 1.0 / 1024;
    const double X = R.X, Y = R.Y, W = R.Width, H = R.Height;
    // NaN and infinity have to be turned away before the conversions to int, which are undefined
    // for them.
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(W) || !std::isfinite(H) || W <= 0 || H <= 0)
        return {};
    const double Left = std::clamp(std::floor(X + Slack), 0.0, double(Width));
    const double Top = std::clamp(std::floor(Y + Slack), 0.0, double(Height));
    // Left is the lower limit for Right, so the width can't turn negative even when the rectangle
    // lies wholly outside the bitmap.
    const double Right = std::clamp(std::ceil(X + W - Slack), Left, double(Width));
    const double Bottom = std::clamp(std::ceil(Y + H - Slack), Top, double(Height));
    return {static_cast<int>(Left), static_cast<int>(Top), static_cast<int>(Right - Left),
            static_cast<int>(Bottom - Top)};
}

} // namespace

// ---------------------------------------------------------------------------
// Filters

TdrawFilter::TdrawFilter() = default;

TdrawFilter::~TdrawFilter() = default;

TdrawFilterCmd* TdrawFilter::Add(TdrawFilterCmdClass iClass)
{
    // The class value is called like a function to make the command for this filter. The list owns
    // it, so the returned pointer is good until Clear or the filter's end.
    FItems.emplace_back(iClass(this));
    return FItems.back().get();
}

TdrawFilterCmd* TdrawFilter::getItem(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TdrawFilter::Clear()
{
    FItems.clear();
}

TGPRectF TdrawFilter::RelativeToElement(const TGPRectF& R) const
{
    // Other units pass through unchanged. For objectBoundingBox the values are fractions of the
    // element's bounds: with bounds at 10 and 200 wide, x 0.1 becomes 30 and width 0.5 becomes
    // 100. fRectUS has to be set before.
    if (primitiveUnits != objectBoundingBox)
        return R;
    const TGPRectF& US = fRectUS;
    return MakeRectF(US.X + double(R.X) * US.Width, US.Y + double(R.Y) * US.Height, double(R.Width) * US.Width,
                     double(R.Height) * US.Height);
}

bool TdrawFilter::Apply(TdrawBitmap& Source, const TGPRectF& Bounds, const TMatrix* aMatrix, TdrawFilterMode iMode)
{
    if (FItems.empty())
        return false;
    fMatrixU = aMatrix;
    // Source and matrix are kept as plain pointers for the commands, so both have to live through
    // the run.
    fSource = &Source;
    fMatrix = std::make_unique<TMatrix>();
    struct TFreeMatrix
    {
        TdrawFilter* Self;
        // The matrix is dropped on each way out, after which the distance helpers fall back to the
        // identity.
        ~TFreeMatrix() { Self->fMatrix.reset(); }
    } FreeMatrix{this};
    Source.getTransform(*fMatrix);
    // The element's own transformation maps its user units first: the
    // region, the subregions and the primitives' distances follow the
    // element into device space.
    if (aMatrix && !aMatrix->IsIdentity())
        fMatrix->Multiply(*aMatrix);
    fRectUS = Bounds;
    // With bounds from 0 to 100, x -0.1 and width 1.2 give a region from -10 to 110.
    if (filterUnits == objectBoundingBox)
        fRectUT = MakeRectF(fRectUS.X + x * fRectUS.Width, fRectUS.Y + y * fRectUS.Height, width * fRectUS.Width,
                            height * fRectUS.Height);
    else if (filterUnits == userSpaceOnUse)
        fRectUT = MakeRectF(x, y, width, height);
    // Nothing is drawn outside the union of the subregions when every
    // primitive gives all of its own: the region shrinks to it. A member
    // left out takes that of the inputs or of the region, known only as the
    // primitives run.
    TGPRectF Union{};
    for (const auto& Cmd : FItems) {
        const TGPRectF R = MakeRectF(Cmd->x(), Cmd->y(), Cmd->width(), Cmd->height());
        // A value of -1 marks a member as not given. One such member ends the search, and the zero
        // size then keeps the region from shrinking.
        if (R.X == -1 || R.Y == -1 || R.Width == -1 || R.Height == -1) {
            Union = {};
            break;
        }
        // A union without size is only the starting value and is replaced, not joined; otherwise
        // the point 0, 0 would be drawn into it.
        Union = Union.Width != 0 && Union.Height != 0 ? UnionRectF(Union, RelativeToElement(R)) : RelativeToElement(R);
    }
    if (Union.Width != 0 && Union.Height != 0)
        fRectUT = Intersection(fRectUT, Union);
    fRectSS = OuterPixels(MappedBounds(*fMatrix, fRectUS), Source.Width(), Source.Height());
    fRectST = OuterPixels(MappedBounds(*fMatrix, fRectUT), Source.Width(), Source.Height());
    // Targets are only as large as the region. fRectST is its place in the bitmap and fRectT the
    // same pixels counted from 0, so a 50 by 20 region at 40, 30 gives 50 by 20 targets.
    fRectT = {0, 0, fRectST.Width, fRectST.Height};
    // A region that covers no pixel of the bitmap (an element beyond its
    // right or bottom edge) produces nothing and leaves the bitmap as drawn.
    if (fRectST.Width <= 0 || fRectST.Height <= 0)
        return false;
    try {
        for (const auto& Cmd : FItems)
            Cmd->Apply();
        // The bitmap takes sRGB pixels, while the last command may have worked in linear colour.
        FItems.back()->TargetToSrgb();
    } catch (const std::exception&) {
        // One failing command drops the whole result, and at this point neither Replace nor Merge
        // has touched the bitmap. Those two run after this block, so their exceptions reach the
        // caller.
        return false;
    }
    if (iMode == fmReplace)
        Replace(Source);
    else if (iMode == fmMerge)
        Merge(Source);
    // The last command has no target when its subregion was cut away to nothing; callers then
    // treat the filter as without result.
    return FItems.back()->Target() != nullptr;
}

void TdrawFilter::Merge(TdrawBitmap& Source)
{
    if (FItems.empty() || !FItems.back()->Target())
        return;
    const TdrawBitmap& Result = *FItems.back()->Target();
    // The result's pixels are the region's pixels in the source: laid back
    // where they were taken, whatever the transformation.
    TGPGraphics& Graphics = Source.Graphics();
    // The destination rectangle below is in pixels, so the transform has to be off while drawing.
    // TRestore puts it back even if drawing throws.
    TGPMatrix Transform;
    Graphics.GetTransform(Transform);
    Graphics.ResetTransform();
    struct TRestore
    {
        TGPGraphics& Graphics;
        TGPMatrix& Transform;
        ~TRestore() { Graphics.SetTransform(Transform); }
    } Restore{Graphics, Transform};
    Graphics.DrawImage(Result, MakeRectF(fRectST.X, fRectST.Y, fRectST.Width, fRectST.Height),
                       MakeRectF(0, 0, Result.Width(), Result.Height()));
}

void TdrawFilter::Replace(TdrawBitmap& Source)
{
    // Unlike Merge, this copies pixels without blending, so transparent parts of the result erase
    // what the bitmap had in the region.
    if (FItems.empty() || !FItems.back()->Target())
        return;
    TdrawBitmap& Result = *FItems.back()->Target();
    TLocked To;
    TStatus S = To.Lock(Source, fRectST, ImageLockModeRead | ImageLockModeWrite);
    if (S != TStatus::Ok)
        throw Exception(std::string("Filter ") + ClassName() + " lock source failed (" + StatusName(S) + ")");
    TLocked From;
    S = From.Lock(Result, fRectT, ImageLockModeRead);
    if (S != TStatus::Ok)
        throw Exception(std::string("Filter ") + ClassName() + " lock result failed (" + StatusName(S) + ")");
    const int Rows = std::min(From.Data.Height, To.Data.Height);
    // Besides saving work, this keeps Rows - 1 below from wrapping to a huge size.
    if (Rows <= 0)
        return;
    const auto RowBytes = static_cast<std::size_t>(std::min(From.Data.Width, To.Data.Width)) * 4;
    if (From.Data.Stride == To.Data.Stride) {
        // One block: every row but the last in full, then the last row's pixels.
        std::memcpy(To.Data.Scan0, From.Data.Scan0,
                    static_cast<std::size_t>(Rows - 1) * static_cast<std::size_t>(To.Data.Stride) + RowBytes);
        return;
    }
    // With different strides the rows start at different distances, so they are copied one by one,
    // limited to the pixels both have.
    const auto Bytes = std::min<std::size_t>(
        {static_cast<std::size_t>(std::min(From.Data.Stride, To.Data.Stride)), RowBytes});
    for (int Row = 0; Row < Rows; ++Row)
        std::memcpy(PixelRow(To.Data, Row), PixelRow(From.Data, Row), Bytes);
}

TdrawFilterCmd* TdrawFilter::FindResult(std::string_view Name) const
{
    // The first command with the name wins here, whereas ProducerOf looks backwards from the
    // asking command.
    for (const auto& Cmd : FItems)
        if (Cmd->aResult() == Name)
            return Cmd.get();
    return nullptr;
}

TdrawFilterCmd* TdrawFilter::PreviousCommand(const TdrawFilterCmd* Cmd) const
{
    // The search starts at the second command, as the first has none before it. Null then leads
    // GetInput to the source graphic.
    for (std::size_t I = 1; I < FItems.size(); ++I)
        if (FItems[I].get() == Cmd)
            return FItems[I - 1].get();
    return nullptr;
}

int TdrawFilter::PixelDistanceX(double D) const
{
    const TMatrix Identity;
    const TMatrix& M = fMatrix ? *fMatrix : Identity;
    // Subtracting the mapped origin removes the translation: with a scale of 2 and an offset of
    // 100, a distance of 3 gives 106 - 100 = 6. Only the horizontal part counts, so a quarter turn
    // gives 0.
    return RoundInt(double(M.Apply(MakePointF(D, 0)).X) - M.Apply(MakePointF(0, 0)).X);
}

int TdrawFilter::PixelDistanceY(double D) const
{
    const TMatrix Identity;
    const TMatrix& M = fMatrix ? *fMatrix : Identity;
    return RoundInt(double(M.Apply(MakePointF(0, D)).Y) - M.Apply(MakePointF(0, 0)).Y);
}

namespace {

// The limit keeps rounded distances within int, however large the scale or the value given.
constexpr double MaxPixelDistance = 1 << 30;

// NaN is handled first because clamp would let it through to the rounding.
int PixelsOf(double V) { return RoundInt(std::isnan(V) ? 0 : std::clamp(V, -MaxPixelDistance, MaxPixelDistance)); }

} // namespace

void TdrawFilter::PixelVector(double DX, double DY, int& NX, int& NY) const
{
    const TMatrix Identity;
    const TMatrixArray& C = (fMatrix ? *fMatrix : Identity).Coefs();
    // Only the linear coefficients are used, since an offset must not move with the translation.
    // Both directions contribute: a quarter turn with coefficients 0, 1, -1, 0 takes (5, 0) to (0,
    // 5).
    NX = PixelsOf(double(C[0]) * DX + double(C[2]) * DY);
    NY = PixelsOf(double(C[1]) * DX + double(C[3]) * DY);
}

void TdrawFilter::PixelDeviations(double SX, double SY, int& PX, int& PY) const
{
    // A blur along the element's axes spreads along the bitmap's by the
    // lengths of its mapped axes' components.
    const TMatrix Identity;
    const TMatrixArray& C = (fMatrix ? *fMatrix : Identity).Coefs();
    // At 45 degrees a deviation of 10 along x alone becomes about 7 in each direction. Being a
    // length, the result is never negative, so a mirrored element blurs like an unmirrored one.
    PX = PixelsOf(std::hypot(double(C[0]) * SX, double(C[2]) * SY));
    PY = PixelsOf(std::hypot(double(C[1]) * SX, double(C[3]) * SY));
}

TGPRect TdrawFilter::SubregionToPixels(const TGPRectF& R) const { return UserRectToPixels(RelativeToElement(R)); }

TGPRect TdrawFilter::UserRectToPixels(const TGPRectF& R) const
{
    const TMatrix Identity;
    const TMatrix& M = fMatrix ? *fMatrix : Identity;
    // Without a source the size is 0 and the rectangle comes out empty.
    const int W = fSource ? fSource->Width() : 0, H = fSource ? fSource->Height() : 0;
    TGPRect P = OuterPixels(MappedBounds(M, R), W, H);
    // Bitmap pixels become target pixels. A subregion that starts before the region gets a
    // negative origin, such as 30 - 40 = -10, which PrepareTarget cuts off.
    P.X -= fRectST.X;
    P.Y -= fRectST.Y;
    return P;
}

TdrawFilterCmd* TdrawFilter::ProducerOf(const TdrawFilterCmd* Cmd, TdrawFilterSource Kind, std::string_view Id) const
{
    if (Kind == fsDefault)
        return PreviousCommand(Cmd);
    // Null stands for an input that no command made: the source, the background, a paint, or a
    // name not found.
    if (Kind != fsFilterId)
        return nullptr;
    // A name given again names the later result from there on.
    std::size_t End = FItems.size();
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I].get() == Cmd)
            End = I;
    // The search runs backwards from just before the asking command, so it can't take its own or a
    // later result. With results a, b, a, a fourth command asking for a gets the third.
    for (std::size_t I = End; I-- > 0;)
        if (FItems[I]->aResult() == Id)
            return FItems[I].get();
    return nullptr;
}

TdrawBitmap* TdrawFilter::GetInput(const TdrawFilterCmd* Cmd, TdrawFilterSource Kind, std::string_view Id,
                                   TGPRect& Rect, int& Left, int& Right, int& Top, int& Bottom,
                                   const TdrawFilterCmd** Producer) const
{
    // The margins are always 0 here, but callers pass them on, so they have to be set before the
    // early return.
    Left = Right = Top = Bottom = 0;
    const TdrawFilterCmd* From = ProducerOf(Cmd, Kind, Id);
    if (Producer)
        *Producer = From;
    TdrawBitmap* Input = nullptr;
    switch (Kind) {
    case fsBackgroundImage:
    case fsBackgroundAlpha: Input = fSource->BackGround(); break;
    case fsFillPaint: Input = fSource->SourceFill(); break;
    case fsStrokePaint: Input = fSource->SourceStroke(); break;
    // The first command reads the source graphic, later ones the target before them. If that
    // earlier command made no target, the input is null and not the source.
    case fsDefault: Input = From ? From->Target() : fSource->Source(); break;
    case fsFilterId: Input = From ? From->Target() : nullptr; break;
    case fsSourceGraphic:
    case fsSourceAlpha: Input = fSource->Source(); break;
    }
    if (!Input)
        return nullptr;
    if (From) {
        // An earlier result already has the region's size and starts at 0, so it is read whole. A
        // bitmap has to be read at fRectST to give the same pixels.
        Rect = From->RectT();
        return Input;
    }
    // The whole region, the margins 0: what the element painted beyond its
    // bounds (the outer half of a stroke) is part of it too.
    Rect = fRectST;
    return Input;
}

// ---------------------------------------------------------------------------
// Filter lists

TdrawFilterList::TdrawFilterList() = default;

TdrawFilterList::~TdrawFilterList() = default;

TdrawFilter* TdrawFilterList::getItem(int Index) const
{
    return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TdrawFilterList::Add(std::unique_ptr<TdrawFilter> F)
{
    FItems.push_back(std::move(F));
}

void TdrawFilterList::Clear()
{
    FItems.clear();
}

void TdrawFilterList::Apply(TdrawBitmap& Source, const TGPRectF& Bounds, const TMatrix* aMatrix,
                            TdrawFilterMode iMode)
{
    // Filters run from the last added to the first. Their return values are not looked at, so one
    // without a result doesn't stop the others.
    for (std::size_t I = FItems.size(); I-- > 0;)
        FItems[I]->Apply(Source, Bounds, aMatrix, iMode);
}

// ---------------------------------------------------------------------------
// Primitives

TdrawFilterCmd::TdrawFilterCmd(TdrawFilter* aFilter) : fFilter(aFilter)
{
    TdrawFilterCmd::Initialize();
}

TdrawFilterCmd::~TdrawFilterCmd() = default;

void TdrawFilterCmd::Initialize() {}

void TdrawFilterCmd::ClearTarget(TGPBitmapData& Data)
{
    // Rows are cleared one at a time, because the stride may be larger than the row's pixels.
    for (int Row = 0; Row < Data.Height; ++Row)
        std::fill_n(PixelRow(Data, Row), Data.Width, 0u);
}

// With nothing done here, the result is the input as Apply copied it, cut to the subregion.
void TdrawFilterCmd::Process(TGPBitmapData&) {}

void TdrawFilterCmd::AddInputSubregion(TdrawSubregionUnion& U, TdrawFilterSource Kind, std::string_view Id) const
{
    const TdrawFilterCmd* From = fFilter->ProducerOf(this, Kind, Id);
    // The source, the background, a paint, or a name no result has: the
    // filter region.
    if (!From) {
        // One input of this kind is enough to make the whole filter region the default, whatever
        // the other inputs add.
        U.Region = true;
        return;
    }
    // A producer without a target adds nothing. If no input adds anything, Any stays false and
    // PrepareTarget also takes the whole region.
    if (!From->Target())
        return;
    U.User = U.Any ? UnionRectF(U.User, From->RectUR()) : From->RectUR();
    const TGPRect& P = From->RectSR();
    // The first rectangle is taken as it is; joined with the empty starting value it would stretch
    // to 0, 0. Later ones extend it, so 0 to 10 and 20 to 30 become 0 to 30.
    if (!U.Any) {
        U.Pixels = P;
    } else {
        const int Left = std::min(U.Pixels.X, P.X), Top = std::min(U.Pixels.Y, P.Y);
        const int Right = std::max(U.Pixels.X + U.Pixels.Width, P.X + P.Width);
        const int Bottom = std::max(U.Pixels.Y + U.Pixels.Height, P.Y + P.Height);
        U.Pixels = {Left, Top, Right - Left, Bottom - Top};
    }
    U.Any = true;
}

void TdrawFilterCmd::InputSubregions(TdrawSubregionUnion& U) const { AddInputSubregion(U, fIn, fInId); }

bool TdrawFilterCmd::PrepareTarget()
{
    fRectT = fFilter->RectT();
    // Not given, the subregion is that of the inputs: a primitive taking
    // a result of a smaller subregion keeps to it.
    TdrawSubregionUnion Inputs;
    InputSubregions(Inputs);
    const bool Whole = Inputs.Region || !Inputs.Any;
    const TGPRectF DefaultUser = Whole ? fFilter->RectUT() : Inputs.User;
    const TGPRectF& R = fFilterRect;
    // One given member is enough to compute the subregion anew; with none the default is taken
    // over below.
    if (R.X != -1 || R.Y != -1 || R.Width != -1 || R.Height != -1) {
        // Each member given replaces that of the default, in user units.
        const TGPRectF Given = fFilter->RelativeToElement(R);
        fRectUR = MakeRectF(R.X == -1 ? DefaultUser.X : Given.X, R.Y == -1 ? DefaultUser.Y : Given.Y,
                            R.Width == -1 ? DefaultUser.Width : Given.Width,
                            R.Height == -1 ? DefaultUser.Height : Given.Height);
        // Within the target: what lies beyond either is cut off, and no more
        // (a subregion starting before the target keeps its own right edge).
        const TGPRect SR = fFilter->UserRectToPixels(fRectUR);
        // Cutting moves the left edge but not the right one: a subregion at -10 that is 30 wide
        // becomes 0 to 20. The sums use 64 bits so that a far edge can't overflow.
        const int Left = std::max(SR.X, fRectT.X), Top = std::max(SR.Y, fRectT.Y);
        const auto Right = std::min<std::int64_t>(std::int64_t(SR.X) + SR.Width, std::int64_t(fRectT.X) + fRectT.Width);
        const auto Bottom =
            std::min<std::int64_t>(std::int64_t(SR.Y) + SR.Height, std::int64_t(fRectT.Y) + fRectT.Height);
        fRectSR = {Left, Top, static_cast<int>(std::max<std::int64_t>(Right - Left, 0)),
                   static_cast<int>(std::max<std::int64_t>(Bottom - Top, 0))};
    } else {
        fRectUR = DefaultUser;
        // The inputs' pixel rectangles are reused directly. Mapping their user rectangle again
        // could round to other pixels.
        fRectSR = Whole ? fRectT : Inputs.Pixels;
    }
    fRectTR = TRect(fRectSR.X, fRectSR.Y, fRectSR.X + fRectSR.Width, fRectSR.Y + fRectSR.Height);
    // A subregion cut away to nothing makes no target.
    if (fRectSR.Width <= 0 || fRectSR.Height <= 0)
        return false;
    // The target spans the whole region even for a small subregion, so targets of one run share
    // the same coordinates.
    fTarget = std::make_unique<TdrawBitmap>(fRectT.Width, fRectT.Height);
    return true;
}

void TdrawFilterCmd::FillMargins(TGPBitmapData& Data, int Left, int Right, int Top, int Bottom, ARGB Color)
{
    const auto Fill = [&](int Row, int From, int To) {
        // The limits allow margins wider than the row or reaching outside it without a write
        // beyond the pixels.
        From = std::max(From, 0);
        To = std::min(To, Data.Width);
        if (Row < 0 || Row >= Data.Height || From >= To)
            return;
        std::fill(PixelRow(Data, Row) + From, PixelRow(Data, Row) + To, Color);
    };
    for (int Row = 0; Row < Data.Height; ++Row) {
        // Rows in the upper or lower margin are filled whole, the others only at their ends: with
        // a width of 10, Left 2 and Right 3 fill columns 0 to 1 and 7 to 9.
        if (Row < Top || Row >= Data.Height - Bottom) {
            Fill(Row, 0, Data.Width);
            continue;
        }
        Fill(Row, 0, Left);
        Fill(Row, Data.Width - Right, Data.Width);
    }
}

void TdrawFilterCmd::CopyPixels(TGPBitmapData& Target, const TGPBitmapData& Input, int X, int Y)
{
    // A start outside the row copies nothing, which also keeps the byte count below positive.
    // Eight input pixels placed at 4 in a row of 10 are cut to 24 bytes, or six pixels.
    if (X < 0 || Y < 0 || X >= Target.Width)
        return;
    // Never past the target row's end, whatever the margins say.
    const auto Bytes = std::min<std::int64_t>({std::int64_t(Input.Width) * 4, Target.Stride,
                                               (std::int64_t(Target.Width) - X) * 4});
    for (int Row = 0; Row < Input.Height && Y + Row < Target.Height; ++Row)
        std::memcpy(PixelRow(Target, Y + Row) + X, PixelRow(Input, Row), static_cast<std::size_t>(Bytes));
}

void TdrawFilterCmd::CopyAlpha(TGPBitmapData& Target, const TGPBitmapData& Input, int X, int Y)
{
    if (X < 0 || Y < 0)
        return;
    for (int Row = 0; Row < Input.Height && Y + Row < Target.Height; ++Row) {
        const std::uint32_t* From = PixelRow(Input, Row);
        std::uint32_t* To = PixelRow(Target, Y + Row);
        // Only the alpha is kept and the colour becomes black: 0x80FF0000 turns into 0x80000000.
        for (int Col = 0; Col < Input.Width && X + Col < Target.Width; ++Col)
            To[X + Col] = From[Col] & 0xFF000000u;
    }
}

void TdrawFilterCmd::ClearOutside(TGPBitmapData& Data) const
{
    // Each far edge is limited to at least the near one, so the fills below can't run backwards,
    // even for a subregion outside the data.
    const int Left = std::clamp(fRectTR.Left, 0, Data.Width), Right = std::clamp(fRectTR.Right, Left, Data.Width);
    const int Top = std::clamp(fRectTR.Top, 0, Data.Height), Bottom = std::clamp(fRectTR.Bottom, Top, Data.Height);
    for (int Row = 0; Row < Data.Height; ++Row) {
        std::uint32_t* Line = PixelRow(Data, Row);
        if (Row < Top || Row >= Bottom) {
            std::fill_n(Line, Data.Width, 0u);
            continue;
        }
        std::fill(Line, Line + Left, 0u);
        std::fill(Line + Right, Line + Data.Width, 0u);
    }
}

void TdrawFilterCmd::TargetToSrgb()
{
    // The flag makes a second call harmless: converting twice would shift the colours again. It is
    // cleared only after a conversion that really took place.
    if (!fTarget || !fTargetLinear)
        return;
    TLocked Result;
    if (Result.Lock(*fTarget, fRectT, ImageLockModeRead | ImageLockModeWrite) != TStatus::Ok)
        return;
    gdipdraw_detail::ConvertPixels(Result.Data, gdipdraw_detail::LinearToSrgbTable());
    fTargetLinear = false;
}

void TdrawFilterCmd::Apply()
{
    // Later commands read this flag to learn which colour space the target is in, and it also
    // tells TargetToSrgb whether to convert.
    fTargetLinear = fLinearRGB;
    if (!PrepareTarget())
        return;
    TLocked Target;
    if (Target.Lock(*fTarget, fRectT, ImageLockModeRead | ImageLockModeWrite) != TStatus::Ok)
        return;
    TGPRect Rect;
    int Left = 0, Right = 0, Top = 0, Bottom = 0;
    const TdrawFilterCmd* Producer = nullptr;
    TdrawBitmap* Input = fFilter->GetInput(this, fIn, fInId, Rect, Left, Right, Top, Bottom, &Producer);
    if (Input) {
        TLocked From;
        const TStatus S = From.Lock(*Input, Rect, ImageLockModeRead);
        // The exception ends the whole chain: TdrawFilter::Apply catches it and reports no result.
        if (S != TStatus::Ok)
            throw Exception(std::string("FilterCmd ") + ClassName() + " lock source failed (" + StatusName(S) +
                            ")\rSource: " + RectText(Rect));
        FillMargins(Target.Data, Left, Right, Top, Bottom, 0);
        if (fIn == fsSourceAlpha || fIn == fsBackgroundAlpha) {
            // The copied pixels are black, which is the same in linear colour and in sRGB, so this
            // branch needs no conversion.
            CopyAlpha(Target.Data, From.Data, Left, Top);
        } else {
            // Pixels that no command produced count as sRGB. The table is null when producer and
            // command use the same space, and the copy then stays as it is.
            CopyPixels(Target.Data, From.Data, Left, Top);
            // Taken into this primitive's colour space once, here.
            if (const std::uint8_t* Change =
                    gdipdraw_detail::SpaceChange(Producer && Producer->TargetLinear(), fLinearRGB))
                gdipdraw_detail::ConvertPixels(Target.Data, Change);
        }
    } else {
        // A missing input counts as transparent, and Process still runs on the empty target.
        ClearTarget(Target.Data);
    }
    // The input outside the subregion takes no part, and the result there
    // is transparent.
    ClearOutside(Target.Data);
    // Process gets the whole target and may write beyond the subregion, which is why the clearing
    // is repeated after it.
    Process(Target.Data);
    ClearOutside(Target.Data);
}
