/*
 * Keeps a drawing bitmap together with its graphics, brush, pen, path, clips and opacities, and
 * paints paths and other bitmaps on it. A path is begun, filled in by the caller and ended; ending
 * it sets the clips, maps the path by the matrix and paints it, either directly or through filters
 * that ask the bitmap for painted copies of the path. Device clips form a stack in bitmap pixels,
 * and a filter layer sets pixels and clips aside until the layer with the same owner is popped. A
 * region bitmap collects the areas of its paths instead of painting them, and the renderer lays a
 * bitmap on a canvas or image at a chosen quality.
 */
#include "gdipdraw.h"
#include "gdipdraw_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using gdipdraw_detail::PixelRow;
using gdipdraw_detail::TLocked;

// ---------------------------------------------------------------------------
// Bitmap lists

TdrawBitmapList::TdrawBitmapList() = default;

TdrawBitmapList::~TdrawBitmapList() = default;

TdrawBitmap* TdrawBitmapList::getItem(int Index) const
{
    // An index out of range gives null, and the list stays the owner of what it returns.
    return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)].get() : nullptr;
}

void TdrawBitmapList::Clear()
{
    FItems.clear();
}

void TdrawBitmapList::Push(std::unique_ptr<TdrawBitmap> Bmp)
{
    FItems.push_back(std::move(Bmp));
}

std::unique_ptr<TdrawBitmap> TdrawBitmapList::Pop()
{
    if (FItems.empty())
        return nullptr;
    // The bitmap is moved out before its slot is removed: pop_back destroys the slot, which by
    // then holds null, so the caller receives a live bitmap.
    auto Last = std::move(FItems.back());
    FItems.pop_back();
    return Last;
}

TdrawBitmap* TdrawBitmapList::Top() const
{
    return FItems.empty() ? nullptr : FItems.back().get();
}

// ---------------------------------------------------------------------------
// Bitmaps

TdrawBitmap::TdrawBitmap(int iWidth, int iHeight) : TGPBitmap(iWidth, iHeight)
{
    // While this constructor runs, an Initialize of a derived class can't be reached, so derived
    // classes have to set up their own fields in their own constructors.
    TdrawBitmap::Initialize();
}

TdrawBitmap::TdrawBitmap(std::string_view iFileName) : TGPBitmap(iFileName)
{
    TdrawBitmap::Initialize();
}

TdrawBitmap::TdrawBitmap(TStream& aStream) : TGPBitmap(aStream)
{
    TdrawBitmap::Initialize();
}

TdrawBitmap::~TdrawBitmap()
{
    // The graphics paints on these pixels: it goes first.
    ReleaseHDC();
    // ReleaseHDC needs the graphics that lent the canvas and does nothing once fGraphics is null,
    // so the canvas has to go back before this reset.
    fGraphics.reset();
}

std::unique_ptr<TdrawBitmap> TdrawBitmap::CreateLike(const TdrawBitmap& Bmp)
{
    // Size and transform are taken over, while pixels, brush, pen and clips are not: the result is
    // a fresh surface on which the same path lands at the same place.
    auto Copy = std::make_unique<TdrawBitmap>(Bmp.Width(), Bmp.Height());
    TMatrix M;
    Bmp.getTransform(M);
    Copy->setTransform(M);
    return Copy;
}

void TdrawBitmap::Initialize()
{
    // The size is read back from the platform bitmap, because the constructors taking a file or a
    // stream don't know it beforehand.
    fWidth = GetWidth();
    fHeight = GetHeight();
    fGraphics = std::make_unique<TGPGraphics>(*this);
    fGraphics->SetSmoothingMode(SmoothingModeAntiAlias);
    fGraphics->SetPixelOffsetMode(PixelOffsetModeHighQuality);
    fClipRect = {};
    fGlobalOpacity = 1;
    fFilterLayers.clear();
}

void TdrawBitmap::Setbrush(std::unique_ptr<TdrawBrush> Value)
{
    fBrush = std::move(Value);
}

TdrawSolidPen& TdrawBitmap::pen()
{
    // The pen is made on first use, so a reference can be returned at all times. That reference
    // dies when Setpen puts another pen in its place.
    if (!fPen)
        fPen = std::make_unique<TdrawSolidPen>();
    return *fPen;
}

void TdrawBitmap::Setpen(std::unique_ptr<TdrawSolidPen> Value)
{
    fPen = std::move(Value);
}

TdrawPath& TdrawBitmap::clip()
{
    // Asking for the clip path creates it, and EndPath intersects with it as soon as it exists,
    // even when nothing was added. BeginDraw drops it again.
    if (!fClip)
        fClip = std::make_unique<TdrawPath>();
    return *fClip;
}

void TdrawBitmap::Setclip(std::unique_ptr<TdrawPath> Value)
{
    fClip = std::move(Value);
}

TdrawPath& TdrawBitmap::Path()
{
    // Without a path one is begun with winding fill, so the dereference below has an object to
    // work on.
    if (!fPath)
        BeginPath({});
    return *fPath;
}

void TdrawBitmap::SetglobalOpacity(double Value)
{
    fGlobalOpacity = std::clamp(Value, 0.0, 1.0);
}

void TdrawBitmap::SetgroupOpacity(double Value)
{
    // The value is multiplied in, not assigned, so nested groups add up: 0.5 followed by 0.5
    // leaves 0.25. Only BeginDraw brings it back to 1, whereas the global opacity is simply
    // replaced.
    fGroupOpacity *= std::clamp(Value, 0.0, 1.0);
}

ARGB TdrawBitmap::getAPixel(int X, int Y) const
{
    // The colour starts as transparent black, so that is the answer if GetPixel writes nothing.
    ARGB C = 0;
    GetPixel(X, Y, C);
    return C;
}

void TdrawBitmap::setAPixel(int X, int Y, ARGB Color)
{
    SetPixel(X, Y, Color);
}

void TdrawBitmap::setTransform(const TMatrix& M)
{
    fGraphics->SetTransform(M);
}

void TdrawBitmap::getTransform(TMatrix& M) const
{
    TGPMatrix Platform;
    fGraphics->GetTransform(Platform);
    float E[6];
    Platform.GetElements(E);
    M.SetCoefs({E[0], E[1], E[2], E[3], E[4], E[5]});
}

void TdrawBitmap::ResetTransform()
{
    fGraphics->ResetTransform();
}

TCanvas* TdrawBitmap::getHDC()
{
    // The canvas is borrowed once and handed to later callers until ReleaseHDC. BeginPath gives it
    // back, so a new path doesn't start while it is still out.
    if (!fdc)
        fdc = fGraphics->GetHDC();
    return fdc;
}

void TdrawBitmap::ReleaseHDC()
{
    // Nothing borrowed means nothing to do, and the pointer is cleared below, so BeginPath and the
    // destructor can call this without asking first.
    if (!fdc || !fGraphics)
        return;
    fGraphics->ReleaseHDC(fdc);
    fdc = nullptr;
}

bool TdrawBitmap::SaveToPng(std::string_view iFileName)
{
    return Save(iFileName, "image/png") == TStatus::Ok;
}

namespace {

// Clip, in the graphics' pixels whatever its transform.
void SetPixelClip(TGPGraphics& Graphics, const TGPRegion& Clip, TGPCombineMode Mode)
{
    // The graphics reads a clip through its current transform. The region is in pixels already, so
    // the transform is taken off and put back afterwards: under a scale of 2, a region from 10 to
    // 20 would otherwise clip from 20 to 40.
    TGPMatrix Transform;
    Graphics.GetTransform(Transform);
    Graphics.ResetTransform();
    Graphics.SetClip(Clip, Mode);
    Graphics.SetTransform(Transform);
}

} // namespace

void TdrawBitmap::drawBitmap(const TdrawBitmap& Bmp)
{
    // One nonzero side is enough for the clip rectangle to count as set; otherwise the image goes
    // over the whole bitmap.
    const TGPRectF Dest = fClipRect.Width != 0 || fClipRect.Height != 0
                              ? fClipRect
                              : MakeRectF(0, 0, fWidth, fHeight);
    // The clip an earlier path left on the graphics is not this image's:
    // the viewports holding the image are.
    fGraphics->ResetClip();
    if (const TGPRegion* Device = DeviceClip())
        SetPixelClip(*fGraphics, *Device, CombineModeReplace);
    // The whole source is stretched to the destination, so a 100 by 50 image in a 200 by 100
    // rectangle doubles in size. The graphics' transform applies on top.
    fGraphics->DrawImage(Bmp, Dest, MakeRectF(0, 0, Bmp.Width(), Bmp.Height()));
}

void TdrawBitmap::PushDeviceClip(const TGPGraphicsPath& Area)
{
    // Each region is cut by the current device clip before it is stored, so it needs no look at
    // the outer ones later, and popping it brings the outer clip back as it was. Pushing 50 to 150
    // inside 0 to 100 stores 50 to 100.
    auto Clip = std::make_unique<TGPRegion>(Area);
    if (const TGPRegion* Outer = DeviceClip())
        Clip->Intersect(*Outer);
    fDeviceClips.push_back(std::move(Clip));
}

std::unique_ptr<TGPRegion> TdrawBitmap::PopDeviceClip()
{
    // The region goes to the caller, who can suspend a clip for a while and restore it with
    // PutDeviceClip. An empty stack gives null.
    if (fDeviceClips.empty())
        return nullptr;
    std::unique_ptr<TGPRegion> Clip = std::move(fDeviceClips.back());
    fDeviceClips.pop_back();
    return Clip;
}

void TdrawBitmap::PutDeviceClip(std::unique_ptr<TGPRegion> Clip)
{
    // The region is put back as it was popped, without a new intersection. Null is skipped, so a
    // pop from an empty stack can be followed by this call.
    if (Clip)
        fDeviceClips.push_back(std::move(Clip));
}

// Brings pen, brush, clip path and group opacity back to their starting state. The device clips,
// clip rectangle, global opacity and transform are kept, so whoever set them has to undo them.
void TdrawBitmap::BeginDraw()
{
    pen().Reset();
    fBrush.reset();
    fClip.reset();
    fGroupOpacity = 1;
    fGraphics->ResetClip();
}

void TdrawBitmap::BeginPath(TPathModes iMode)
{
    ReleaseHDC();
    // Without epmFillEvenOdd the winding rule holds, under which an inner figure drawn in the same
    // direction as the outer one leaves no hole.
    const TGPFillMode Fill = iMode.Contains(epmFillEvenOdd) ? FillModeAlternate : FillModeWinding;
    if (fPath) {
        fPath->Reset();
        fPath->SetFillMode(Fill);
        return;
    }
    fPath = std::make_unique<TdrawPath>(Fill);
    // A new path continues at the text position that FinishPath saved. TRegionBitmap needs this,
    // since it drops its path after each EndPath.
    fPath->SetTextPos(fTextPos);
}

void TdrawBitmap::ClearPath()
{
    BeginPath({});
}

void TdrawBitmap::RenderPath(TPathModes iMode)
{
    TGPRectF Ignored;
    EndPath(iMode, nullptr, Ignored);
}

void TdrawBitmap::EndPath(TPathModes iMode, const TMatrix* Matrix)
{
    TGPRectF Ignored;
    EndPath(iMode, Matrix, Ignored);
}

void TdrawBitmap::RenderPathTo(TGPGraphics& aGraphics, TPathModes Mode)
{
    // This relies on the bounds and matrix that EndPath stored just before. The mode is an
    // argument of its own so that SourceFill and SourceStroke can paint just one half of the path.
    if (Mode.Contains(empUnVisibled) || !fPath)
        return;
    if (Mode.Contains(epmFill) && fBrush)
        fBrush->FillPath(aGraphics, *fPath, fPathbounds, fPathMatrix);
    // The stroke comes after the fill, so the inner half of the line lies on top of the filled
    // area.
    if (Mode.Contains(epmStroke) && fPen)
        fPen->DrawPath(aGraphics, *fPath, fPathbounds, fPathMatrix, fStrokeMemo);
}

void TdrawBitmap::EndPath(TPathModes iMode, const TMatrix* Matrix, TGPRectF& Bounds)
{
    if (!fPath)
        return;
    // Clips are built from nothing for each path: first the device clip or, without one, the clip
    // rectangle, then the clip path narrows the result.
    fGraphics->ResetClip();
    // The device clip holds the clip rectangle's viewport already.
    if (const TGPRegion* Device = DeviceClip())
        SetPixelClip(*fGraphics, *Device, CombineModeReplace);
    else if (fClipRect.Width != 0 || fClipRect.Height != 0)
        fGraphics->SetClip(fClipRect, CombineModeReplace);
    if (fClip) {
        // The clip path is in the path's units: the matrix takes both.
        if (Matrix && !Matrix->IsIdentity()) {
            // A copy is mapped, so fClip keeps its own units and can serve the next path, which
            // may come with another matrix.
            const std::unique_ptr<TGPGraphicsPath> Mapped = fClip->Clone();
            Mapped->Transform(*Matrix);
            fGraphics->SetClip(TGPRegion(*Mapped), CombineModeIntersect);
        } else {
            fGraphics->SetClip(TGPRegion(*fClip), CombineModeIntersect);
        }
    }
    // Both opacities act together, so 0.5 and 0.8 paint at 0.4. At exactly 1 neither pen nor brush
    // is touched.
    const double F = fGlobalOpacity * fGroupOpacity;
    if (F != 1) {
        pen().SetGroupOpacity(F);
        if (fBrush)
            fBrush->SetGroupOpacity(F);
    }
    if (iMode.Contains(epmCloseFigure))
        fPath->ClosePathFigure();
    // Bounds are taken after closing but before the matrix, so brush, pen and filters get them in
    // the element's own units, along with the matrix. A path 10 wide under a scale of 2 reports 10
    // here and 20 in FinishPath.
    fPath->GetBounds(Bounds);
    if (Matrix && !Matrix->IsIdentity())
        fPath->Transform(*Matrix);
    fPathMode = iMode;
    // Only the pointer is stored: the matrix belongs to the caller and has to outlive each use of
    // RenderPathTo for this path.
    fPathMatrix = Matrix;
    fPathbounds = Bounds;
    if (fFilters) {
        // While this is set, Source and its relatives paint the path on separate copies instead of
        // returning this bitmap with everything already on it.
        fFilterOnPath = true;
        // Filters serve this path only, also when they fail.
        struct TDropFilters
        {
            TdrawBitmap* Self;
            ~TDropFilters()
            {
                Self->fFilterOnPath = false;
                Self->fFilters.reset();
                Self->fSource.reset();
                Self->fSourceFill.reset();
                Self->fSourceStroke.reset();
            }
        } Drop{this};
        // With filters the path itself is not painted here: only what they merge reaches the
        // bitmap.
        fFilters->Apply(*this, Bounds, Matrix, fmMerge);
    } else {
        RenderPathTo(*fGraphics, iMode);
    }
    if (!iMode.Contains(empUnVisibled) && fBackGrounds)
        for (int I = fBackGrounds->Count() - 1; I >= 0; --I)
            RenderPathTo(fBackGrounds->getItem(I)->Graphics(), fPathMode);
    FinishPath(Bounds);
}

void TdrawBitmap::FinishPath(TGPRectF& Bounds)
{
    // The path has been mapped by now, so the caller ends up with the bounds after the matrix, in
    // place of those the brush and filters were given.
    fPath->GetBounds(Bounds);
    fPath->AdjustTextPos();
    fTextPos = fPath->TextPos();
}

void TdrawBitmap::EnableBackground()
{
    if (!fBackGrounds)
        fBackGrounds = std::make_unique<TdrawBitmapList>();
    // Each call stacks a further empty bitmap. EndPath paints visible paths on all stacked ones,
    // while BackGround returns just the newest.
    fBackGrounds->Push(CreateLike(*this));
}

void TdrawBitmap::DisableBackground()
{
    if (fBackGrounds)
        fBackGrounds->Pop();
}

TdrawBitmap* TdrawBitmap::BackGround() const
{
    return fBackGrounds ? fBackGrounds->Top() : nullptr;
}

TdrawBitmap* TdrawBitmap::SourceCopy(std::unique_ptr<TdrawBitmap>& Copy, TPathModes Mode)
{
    // Outside a filtered path the bitmap itself is the source, with whatever it holds.
    if (!fFilterOnPath || !fPath)
        return this;
    // The copy is painted on first request and reused, so several primitives reading the same
    // source cost one painting. EndPath drops it with the filters, since the next path looks
    // different.
    if (!Copy) {
        Copy = CreateLike(*this);
        RenderPathTo(Copy->Graphics(), Mode);
    }
    return Copy.get();
}

TdrawBitmap* TdrawBitmap::Source()
{
    return SourceCopy(fSource, fPathMode);
}

TdrawBitmap* TdrawBitmap::SourceFill()
{
    // The mode is changed in a local copy, because fPathMode is still needed for the other copies
    // and for the backgrounds.
    TPathModes Mode = fPathMode;
    return SourceCopy(fSourceFill, Mode.Exclude(epmStroke));
}

TdrawBitmap* TdrawBitmap::SourceStroke()
{
    TPathModes Mode = fPathMode;
    return SourceCopy(fSourceStroke, Mode.Exclude(epmFill));
}

void TdrawBitmap::AddFilter(std::unique_ptr<TdrawFilter> F)
{
    // EndPath discards the list after applying it, so filters have to be added again for each
    // path.
    if (!fFilters)
        fFilters = std::make_unique<TdrawFilterList>();
    fFilters->Add(std::move(F));
}

namespace {

// Each channel of the premultiplied mix of A (weight W of 255) and B,
// back to straight ARGB.
std::uint32_t Mixed(std::uint32_t A, std::uint32_t B, unsigned W)
{
    // Half of an opaque red over nothing shows the effect: 0xFFFF0000 mixed with 0 at W 128 gives
    // alpha 128 and red 255, so 0x80FF0000. The colour stays and only the alpha falls.
    const unsigned AlphaA = A >> 24, AlphaB = B >> 24;
    const unsigned Alpha = (AlphaA * W + AlphaB * (255 - W) + 127) / 255;
    // Such a pixel has no colour to recover, and the division by Alpha below would be by zero.
    if (Alpha == 0)
        return 0;
    std::uint32_t Out = Alpha << 24;
    for (int Shift : {16, 8, 0}) {
        const unsigned Premultiplied =
            (((A >> Shift) & 0xFF) * AlphaA * W + ((B >> Shift) & 0xFF) * AlphaB * (255 - W)) / 255;
        // Alpha may have been rounded down, so the quotient can pass 255: a channel of 255 with
        // alpha 2 at W 190, over nothing, gives 380 over an alpha of 1. Without the limit it would
        // spill into the next channel.
        Out |= std::min(255u, (Premultiplied + Alpha / 2) / Alpha) << Shift;
    }
    return Out;
}

} // namespace

void TdrawBitmap::KeepOutsideDeviceClip(TdrawBitmap& Former)
{
    const TGPRegion* Clip = DeviceClip();
    // Without a device clip nothing has to be kept out, and rows of another size could not be
    // compared pixel by pixel.
    if (!Clip || Former.Width() != fWidth || Former.Height() != fHeight)
        return;
    TdrawBitmap Mask(fWidth, fHeight);
    // The clip is painted opaque on an empty mask, so the mask's alpha tells how much of each
    // pixel the clip covers.
    Mask.Graphics().FillRegion(TGPSolidBrush(0xFF000000u), *Clip);
    const TGPRect All{0, 0, fWidth, fHeight};
    TLocked Covered, Before, Locked;
    if (Covered.Lock(Mask, All, ImageLockModeRead) != TStatus::Ok ||
        Before.Lock(Former, All, ImageLockModeRead) != TStatus::Ok ||
        Locked.Lock(*this, All, ImageLockModeRead | ImageLockModeWrite) != TStatus::Ok)
        return;
    for (int Row = 0; Row < fHeight; ++Row) {
        std::uint32_t* Pixels = PixelRow(Locked.Data, Row);
        const std::uint32_t* Coverage = PixelRow(Covered.Data, Row);
        const std::uint32_t* Kept = PixelRow(Before.Data, Row);
        for (int X = 0; X < fWidth; ++X) {
            const unsigned W = Coverage[X] >> 24;
            // Full coverage keeps the new pixel, and equal pixels are skipped so that rounding
            // can't change them. A coverage of 0 brings the former pixel back, and values between
            // mix the two.
            if (W != 255 && Pixels[X] != Kept[X])
                Pixels[X] = Mixed(Pixels[X], Kept[X], W);
        }
    }
}

void TdrawBitmap::ApplyFilter(TdrawFilter& F, const TGPRectF& Bounds, const TMatrix* Matrix)
{
    // The filter now works on what the bitmap holds, so Source has to return the bitmap itself
    // rather than paint the last path.
    fFilterOnPath = false;
    if (!DeviceClip()) {
        F.Apply(*this, Bounds, Matrix, fmReplace);
        return;
    }
    // The result replaces the pixels of the filter's region: it shows only
    // inside the viewports and clip paths around the element.
    TdrawBitmap Former(fWidth, fHeight);
    {
        // The locks live in this inner block so that they are released before the filter runs,
        // which locks the same bitmap for itself.
        const TGPRect All{0, 0, fWidth, fHeight};
        TLocked From, To;
        if (From.Lock(*this, All, ImageLockModeRead) == TStatus::Ok &&
            To.Lock(Former, All, ImageLockModeWrite) == TStatus::Ok)
            for (int Row = 0; Row < fHeight; ++Row)
                std::memcpy(PixelRow(To.Data, Row), PixelRow(From.Data, Row), static_cast<std::size_t>(fWidth) * 4);
    }
    F.Apply(*this, Bounds, Matrix, fmReplace);
    KeepOutsideDeviceClip(Former);
}

void TdrawBitmap::PushFilterLayer(const void* Owner)
{
    using gdipdraw_detail::PixelRow;
    // The pixels so far move to this bitmap and the own ones are cleared, so the element is
    // painted alone and its filter sees nothing of what lies beneath.
    auto Under = std::make_unique<TdrawBitmap>(fWidth, fHeight);
    gdipdraw_detail::TLocked Own, Aside;
    const TGPRect All{0, 0, fWidth, fHeight};
    if (Own.Lock(*this, All, ImageLockModeRead | ImageLockModeWrite) != TStatus::Ok ||
        Aside.Lock(*Under, All, ImageLockModeWrite) != TStatus::Ok) {
        // The layer is recorded even on failure, with pixels and clips left in place, so the
        // matching PopFilterLayer still finds its entry. The null bitmap tells it to filter in
        // place.
        fFilterLayers.push_back({Owner, nullptr, {}});
        return;
    }
    const auto Bytes = static_cast<std::size_t>(fWidth) * 4;
    for (int Row = 0; Row < fHeight; ++Row) {
        std::memcpy(PixelRow(Aside.Data, Row), PixelRow(Own.Data, Row), Bytes);
        std::memset(PixelRow(Own.Data, Row), 0, Bytes);
    }
    fFilterLayers.push_back({Owner, std::move(Under), std::move(fDeviceClips)});
    // A vector that was moved from has no guaranteed content, so it is emptied explicitly before
    // the new clip goes in.
    fDeviceClips.clear();
    // The whole bitmap stands for the clips set aside: the clip rectangle
    // of a viewport around the element would cut the painting as well.
    if (!fFilterLayers.back().Clips.empty()) {
        TGPGraphicsPath Whole(FillModeWinding);
        Whole.AddLine(0, 0, float(fWidth), 0);
        Whole.AddLine(float(fWidth), 0, float(fWidth), float(fHeight));
        Whole.AddLine(float(fWidth), float(fHeight), 0, float(fHeight));
        Whole.CloseFigure();
        fDeviceClips.push_back(std::make_unique<TGPRegion>(Whole));
    }
}

void TdrawBitmap::PopFilterLayer(const void* Owner, TdrawFilter* F, const TGPRectF& Bounds, const TMatrix* Matrix)
{
    using gdipdraw_detail::OverPixel;
    using gdipdraw_detail::PixelRow;
    // No layer on top belongs to this owner, so the filter works on the bitmap as it stands and
    // the stack is left alone.
    if (fFilterLayers.empty() || fFilterLayers.back().Owner != Owner) {
        if (F)
            ApplyFilter(*F, Bounds, Matrix);
        return;
    }
    const std::unique_ptr<TdrawBitmap> Under = std::move(fFilterLayers.back().Under);
    // Only a layer that set pixels aside also took the clips. For a failed one the list is empty,
    // and moving it back would lose the clips still in force.
    if (Under)
        fDeviceClips = std::move(fFilterLayers.back().Clips);
    fFilterLayers.pop_back();
    if (!Under) {
        if (F)
            ApplyFilter(*F, Bounds, Matrix);
        return;
    }
    fFilterOnPath = false;
    // Once the locks below are released: what the filter made shows only
    // inside the viewports and clip paths around the element.
    struct TKeepOutside
    {
        TdrawBitmap& Bitmap;
        TdrawBitmap& Under;
        // Locals are destroyed in reverse order, so this runs after the locks declared below it
        // are gone and while Under still exists. It also needs the device clips restored above.
        ~TKeepOutside() { Bitmap.KeepOutsideDeviceClip(Under); }
    } KeepOutside{*this, *Under};
    // With fmNone the result stays in the last command's target, because it has to be combined
    // here with the pixels set aside.
    const bool Filtered = F && F->Apply(*this, Bounds, Matrix, fmNone);
    gdipdraw_detail::TLocked Own, Aside;
    const TGPRect All{0, 0, fWidth, fHeight};
    if (Own.Lock(*this, All, ImageLockModeRead | ImageLockModeWrite) != TStatus::Ok ||
        Aside.Lock(*Under, All, ImageLockModeRead) != TStatus::Ok)
        return;
    // Without a result the element goes unfiltered over what was beneath it.
    if (!Filtered) {
        for (int Row = 0; Row < fHeight; ++Row) {
            std::uint32_t* To = PixelRow(Own.Data, Row);
            const std::uint32_t* From = PixelRow(Aside.Data, Row);
            for (int X = 0; X < fWidth; ++X)
                To[X] = OverPixel(To[X], From[X]);
        }
        return;
    }
    // The pixels set aside, with the result over them in the filter region
    // (which lies in the bitmap).
    TdrawBitmap& Result = *F->getItem(F->Count() - 1)->Target();
    gdipdraw_detail::TLocked Laid;
    const TGPRect& ST = F->RectST();
    const bool Laying = Laid.Lock(Result, F->RectT(), ImageLockModeRead) == TStatus::Ok;
    // Columns from Left up to Right take the result, and the rest just the pixels set aside. With
    // a width of 100 and a region at 20 that is 30 wide, that is 20 to 49.
    const int Left = std::clamp(ST.X, 0, fWidth), Right = std::clamp(ST.X + ST.Width, Left, fWidth);
    for (int Row = 0; Row < fHeight; ++Row) {
        std::uint32_t* To = PixelRow(Own.Data, Row);
        const std::uint32_t* Below = PixelRow(Aside.Data, Row);
        const int InResult = Row - ST.Y;
        // Rows beyond the result, or a result that can't be locked, show what was set aside. The
        // element's own painting there is dropped.
        if (!Laying || InResult < 0 || InResult >= Laid.Data.Height) {
            std::memcpy(To, Below, static_cast<std::size_t>(fWidth) * 4);
            continue;
        }
        // The pointer is shifted so that bitmap columns index the result directly: with the region
        // at 20, From[20] is the result's first pixel. It may only be read from column ST.X on.
        const std::uint32_t* From = PixelRow(Laid.Data, InResult) - ST.X;
        std::memcpy(To, Below, static_cast<std::size_t>(Left) * 4);
        for (int X = Left; X < Right; ++X)
            To[X] = OverPixel(From[X], Below[X]);
        std::memcpy(To + Right, Below + Right, static_cast<std::size_t>(fWidth - Right) * 4);
    }
}

// ---------------------------------------------------------------------------
// Region bitmaps

TRegionBitmap::TRegionBitmap(int iWidth, int iHeight) : TdrawBitmap(iWidth, iHeight)
{
    // The base constructor ran only the base Initialize, so the region has to be made here as
    // well.
    fRegion = std::make_unique<TGPRegion>();
}

TRegionBitmap::~TRegionBitmap() = default;

void TRegionBitmap::Initialize()
{
    TdrawBitmap::Initialize();
    fRegion = std::make_unique<TGPRegion>();
}

void TRegionBitmap::EndPath(TPathModes iMode, const TMatrix* Matrix, TGPRectF& Bounds)
{
    if (!fPath || iMode.Contains(empUnVisibled))
        return;
    // Instead of being painted, the path becomes an area that is added to fRegion.
    TGPRegion R(*fPath);
    if (fClipRect.Width != 0 || fClipRect.Height != 0)
        fGraphics->SetClip(fClipRect, CombineModeReplace);
    if (iMode.Contains(epmCloseFigure))
        fPath->ClosePathFigure();
    fPath->GetBounds(Bounds);
    if (Matrix && !Matrix->IsIdentity())
        fPath->Transform(*Matrix);
    // The clip path's area is cut out of the region (an empty clip path
    // removes nothing).
    if (fClip)
        R.Exclude(*fClip);
    fRegion->Union(R);
    FinishPath(Bounds);
    // The path goes last, since FinishPath still reads its bounds and text position. The next one
    // has to be begun anew.
    fPath.reset();
}

// ---------------------------------------------------------------------------
// The renderer

TdrawRender::TdrawRender(TCanvas& aCanvas) : TGPGraphics(aCanvas)
{
    SetQuality(drawQualityHigh);
}

TdrawRender::TdrawRender(TGPBitmap& Image) : TGPGraphics(Image)
{
    SetQuality(drawQualityHigh);
}

TdrawRender::~TdrawRender() = default;

void TdrawRender::SetQuality(TdrawQuality Value)
{
    // High and very high differ only in interpolation, which matters for scaled images and not for
    // paths or text.
    fQuality = Value;
    switch (Value) {
    case drawQualityLow:
        SetSmoothingMode(SmoothingModeNone);
        SetPixelOffsetMode(PixelOffsetModeNone);
        SetInterpolationMode(InterpolationModeLowQuality);
        SetTextRenderingHint(TextRenderingHintSingleBitPerPixel);
        break;
    case drawQualityHigh:
        SetSmoothingMode(SmoothingModeAntiAlias);
        SetPixelOffsetMode(PixelOffsetModeHighQuality);
        SetInterpolationMode(InterpolationModeHighQuality);
        SetTextRenderingHint(TextRenderingHintAntiAlias);
        break;
    case drawQualityVeryHigh:
        SetSmoothingMode(SmoothingModeAntiAlias);
        SetPixelOffsetMode(PixelOffsetModeHighQuality);
        SetInterpolationMode(InterpolationModeHighQualityBicubic);
        SetTextRenderingHint(TextRenderingHintAntiAlias);
        break;
    }
}

void TdrawRender::drawBitmap(const TdrawBitmap& ABitmap, double X, double Y, double iOpacity)
{
    // At full opacity a plain draw does, without a colour matrix.
    if (iOpacity == 1) {
        DrawImage(ABitmap, static_cast<float>(X), static_cast<float>(Y));
        return;
    }
    TGPColorMatrix M{};
    for (int I = 0; I < 5; ++I)
        M.m[I][I] = 1;
    // In an otherwise unchanged identity matrix this entry scales alpha only, so a pixel of alpha
    // 200 at opacity 0.5 is drawn with 100. The value is used as given, without a limit to 0 to 1.
    M.m[3][3] = static_cast<float>(iOpacity);
    TGPImageAttributes Attributes;
    Attributes.SetColorMatrix(M);
    DrawImage(ABitmap, MakeRectF(X, Y, ABitmap.Width(), ABitmap.Height()),
              MakeRectF(0, 0, ABitmap.Width(), ABitmap.Height()), &Attributes);
}
