/*
 * Turns a loaded SVG tree into a bitmap, paints it on a canvas and carries mouse input back to the
 * elements. Loading picks a class for each tag, and the first svg element to be inserted becomes
 * the root that nearly everything else works through. Drawing goes from Draw to RenderBitmap,
 * which reuses the cached bitmap until the size changes or Invalidate asks for a new one. Draw
 * also leaves behind the canvas transform that hit tests, mouse events and element rectangles rely
 * on. The lock is taken again by nested calls on the same thread, so it has to be re-entrant.
 */
#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "cputimer.h"

#include "fileutil.h"
#include "ustring.h"

#include "graphics.h"

#include "xmldocstore.h"

#include <QRegion>

#include <cmath>

constinit const TClassInfo TsvgDocument::ClassInfo = MakeClassInfo<TsvgDocument>("TsvgDocument", &TxmlDocument::ClassInfo);

namespace {

// Pairs a tag name, written without any namespace prefix, with the class to build for it.
// GetItemClass strips the root's prefix before it looks here.
struct TTagClass
{
    std::string_view Tag;
    TClass Class;  // null: a tag whose class is not built, kept as a plain item
};

// The tags in the order they are tried; the first match decides.
constexpr TTagClass TagClasses[] = {
    {"g", &TsvgGElement::ClassInfo},
    {"desc", &TsvgDescElement::ClassInfo},
    {"style", &TsvgStyleElement::ClassInfo},
    {"text", &TsvgTextElement::ClassInfo},
    {"tspan", &TsvgTSpanElement::ClassInfo},
    {"path", &TsvgPathElement::ClassInfo},
    {"rect", &TdrawRectElement::ClassInfo},
    {"line", &TsvgLineElement::ClassInfo},
    {"circle", &TsvgCircleElement::ClassInfo},
    {"ellipse", &TsvgEllipseElement::ClassInfo},
    {"polyline", &TsvgPolylineElement::ClassInfo},
    {"polygon", &TsvgPolygonElement::ClassInfo},
    {"a", &TsvgLinkElement::ClassInfo},
    {"linearGradient", &TsvglinearGradientElement::ClassInfo},
    {"radialGradient", &TsvgRadialGradientElement::ClassInfo},
    {"stop", &TsvgLinearGradientStopElement::ClassInfo},
    {"symbol", &TsvgSymbolElement::ClassInfo},
    {"pattern", &TsvgPatternElement::ClassInfo},
    {"defs", &TsvgDefElement::ClassInfo},
    {"use", &TsvgUseElement::ClassInfo},
    {"switch", &TsvgSwitchElement::ClassInfo},
    {"animate", &TsvgAnimateElement::ClassInfo},
    {"animateTransform", &TsvgAnimateTransformElement::ClassInfo},
    {"set", &TsvgSetElement::ClassInfo},
    {"clipPath", &TsvgClipPathElement::ClassInfo},
    {"svg", &TsvgSVGElement::ClassInfo},
    {"image", &TsvgImageElement::ClassInfo},
    {"filter", &TsvgFilterElement::ClassInfo},
    {"feBlend", &TsvgFilterCmd_feBlend::ClassInfo},
    {"feColorMatrix", &TsvgFilterCmd_feColorMatrix::ClassInfo},
    {"feComponentTransfer", &TsvgFilterCmd_feComponentTransfer::ClassInfo},
    {"feComposite", &TsvgFilterCmd_feComposite::ClassInfo},
    {"feConvolveMatrix", &TsvgFilterCmd_feConvolveMatrix::ClassInfo},
    {"feDiffuseLighting", &TsvgFilterCmd_feDiffuseLighting::ClassInfo},
    {"feDisplacementMap", &TsvgFilterCmd_feDisplacementMap::ClassInfo},
    {"feFlood", &TsvgFilterCmd_feFlood::ClassInfo},
    {"feGaussianBlur", &TsvgFilterCmd_feGaussianBlur::ClassInfo},
    {"feImage", &TsvgFilterCmd_feImage::ClassInfo},
    {"feMerge", &TsvgFilterCmd_feMerge::ClassInfo},
    {"feMorphology", &TsvgFilterCmd_feMorphology::ClassInfo},
    {"feOffset", &TsvgFilterCmd_feOffset::ClassInfo},
    {"feSpecularLighting", &TsvgFilterCmd_feSpecularLighting::ClassInfo},
    {"feTile", &TsvgFilterCmd_feTile::ClassInfo},
    {"feTurbulence", &TsvgFilterCmd_feTurbulence::ClassInfo},
    {"feFuncR", &TsvgfeFuncR::ClassInfo},
    {"feFuncG", &TsvgfeFuncG::ClassInfo},
    {"feFuncB", &TsvgfeFuncB::ClassInfo},
    {"feFuncA", &TsvgfeFuncA::ClassInfo},
    {"feTestPattern", &TsvgFilterCmd_feTestPattern::ClassInfo},
};

// File dates cut to even seconds, as the packed two-second form keeps them;
// -1 for a missing file.
std::int64_t PackedFileAge(std::string_view FileName)
{
    // The halved seconds make two times in the same two-second step equal: half a day is 43200
    // seconds and gives 21600, and so does one second later. The 0.5 rounds to the nearest second
    // first, so that a fraction lost in the day count does not drop a time into the step before.
    // The result -1 sorts below the age of an existing file dated after the epoch.
    TDateTime Age;
    if (!FileAge(FileName, Age))
        return -1;
    const double Seconds = std::floor(static_cast<double>(Age) * 86400.0 + 0.5);
    return static_cast<std::int64_t>(Seconds) / 2;
}

// Takes a point from the target side of the transformation back to its source side, for example
// from canvas coordinates to bitmap pixels. It works on a matrix of its own and leaves T
// untouched.
TGPPointF InvertThrough(const TDrawTransformation& T, TGPPointF Pt)
{
    TMatrix M;
    M.Assign(T);
    return M.ApplyInvert(Pt);
}

} // namespace

TsvgDocument::TsvgDocument(TComponent* AOwner) : TxmlDocument(AOwner), fIdIndex(std::make_unique<TsvgIdIndex>())
{
    InitCriticalSection(this, fLock);
}

TsvgIdIndex& TsvgDocument::IdIndex() const
{
    return *fIdIndex;
}

TsvgDocument::~TsvgDocument()
{
    // The step threads go first: one waiting for the lock would otherwise
    // wait for this destruction.
    StopAnimations();
    {
        // This block ends before DoneCriticalSection, so the guard gives the lock back while it
        // still exists.
        TCriticalSectionLock Guard(fLock);
        fstyles.reset();
        fBitmap.reset();
        // The elements go while the lock is held, so that no drawing or
        // invalidation overlaps their destruction.
        DestroyComponents();
        fsvg = nullptr;
    }
    DoneCriticalSection(this, fLock);
}

void TsvgDocument::Notification(TComponent* AComponent, TOperation Operation)
{
    TxmlDocument::Notification(AComponent, Operation);
    if (Operation == opInsert) {
        // Only the first svg element becomes the root. One nested deeper arrives when fsvg is
        // already set and changes nothing.
        if (!fsvg)
            if (auto* Root = dynamic_cast<TsvgSVGElement*>(AComponent)) {
                fsvg = Root;
                fsvg->FreeNotification(this);
            }
        return;
    }
    // Removal keeps the root; only its destruction drops it. The base drops
    // the free notification on any removal: ask for it again.
    if (AComponent != fsvg)
        return;
    if (AComponent->HasState(csDestroying))
        fsvg = nullptr;
    else
        fsvg->FreeNotification(this);
}

// Decides the class of a new item from its qualified name, in two stages. With no root yet, only
// an svg tag gets a special class, whatever its prefix, since the document's prefix is not known
// until the root exists. After that a name has to carry the root's prefix: with prefix "svg",
// "svg:rect" is looked up as "rect", while a bare "rect" becomes a plain TxmlItem. With an empty
// prefix the whole name is looked up, so a name with a foreign prefix finds no entry and also
// stays plain.
TClass TsvgDocument::GetItemClass(std::string_view Name) const
{
    if (!fsvg) {
        const std::size_t Colon = Name.find(':');
        const std::string_view Local = Colon == std::string_view::npos ? Name : Name.substr(Colon + 1);
        return SameText(Local, "svg") ? &TsvgSVGElement::ClassInfo : &TxmlItem::ClassInfo;
    }
    std::string Prefix = fsvg->NameSpaceID();
    if (!Prefix.empty())
        Prefix += ':';
    if (Name.size() < Prefix.size() || !SameText(Name.substr(0, Prefix.size()), Prefix))
        return &TxmlItem::ClassInfo;
    const std::string_view Tag = Name.substr(Prefix.size());
    for (const TTagClass& Entry : TagClasses)
        if (SameText(Entry.Tag, Tag))
            return Entry.Class ? Entry.Class : &TxmlItem::ClassInfo;
    return &TxmlItem::ClassInfo;
}

// Forgets what belongs to the previous content. The root has to be null before parsing starts,
// because GetItemClass and Notification both take a null root as the sign that the next svg
// element is the root.
void TsvgDocument::BeforeLoad()
{
    fsvg = nullptr;
    fBitmap.reset();
    fFailure = nullptr;
}

// Loads the style sheets named by xml-stylesheet prologue entries, in document order. A missing
// type counts as text/css, another type is skipped, and a sheet whose file does not exist is
// passed over without an error.
void TsvgDocument::AfterLoad()
{
    for (int I = 0; I < PrologueCount(); ++I) {
        TxmlPrologue* P = Prologues(I);
        if (P->LocalName() != "xml-stylesheet")
            continue;
        const std::string Href = P->GetAttribute("href", "");
        const std::string Type = P->GetAttribute("type", "text/css");
        if (!SameText(Type, "text/css"))
            continue;
        const std::string FileName = TranslateURI(Href);
        if (FileExists(FileName))
            Styles().LoadFromFile(FileName);
    }
}

void TsvgDocument::Clear()
{
    // The base clears the items first; the root pointer, bitmap and stored failure are dropped
    // afterwards.
    TxmlDocument::Clear();
    BeforeLoad();
}

// Creates the style document on first use. PopulateStyles tests fstyles directly instead, so a
// document without styles never creates one just by being drawn.
TcssDocument& TsvgDocument::Styles()
{
    if (!fstyles)
        fstyles = std::make_unique<TsvgStyleDocument>();
    return *fstyles;
}

void TsvgDocument::SetOpacity(double Value)
{
    // Values are clamped to 0..1, so 1.5 becomes 1 and -0.2 becomes 0. No redraw of the bitmap is
    // needed, since Draw applies the opacity only while copying the finished bitmap to the canvas.
    Value = Value > 1 ? 1 : Value < 0 ? 0 : Value;
    if (Value != fOpacity)
        fOpacity = Value;
}

int TsvgDocument::Width() const
{
    return fsvg ? fsvg->Width() : 0;
}

int TsvgDocument::Height() const
{
    return fsvg ? fsvg->Height() : 0;
}

std::string TsvgDocument::TranslateURI(std::string_view href)
{
    // The leading :: is needed: without it the name would find this member, which hides the free
    // function.
    return ::TranslateURI(ReferrerOf(*this, OnTranslateLocalURI), href);
}

// Tells whether the file is this document or one of those it is nested in, following fOuter
// outwards. Both names are expanded before comparing, so a relative and a full path to the same
// file match. Documents without a file name are skipped.
bool TsvgDocument::FileOnChain(std::string_view FileName) const
{
    const std::string Wanted = ExpandFileName(FileName);
    for (const TsvgDocument* D = this; D; D = D->fOuter)
        if (!D->FileName().empty() && ExpandFileName(D->FileName()) == Wanted)
            return true;
    return false;
}

// Follows fOuter to the outermost document; one that is not nested returns itself.
TsvgDocument* TsvgDocument::RenderingDocument()
{
    TsvgDocument* D = this;
    while (D->fOuter)
        D = D->fOuter;
    return D;
}

namespace {

void CollectAnimations(TxmlItem* Item, std::vector<TsvgAnimatedElement*>& Animations)
{
    if (auto* A = dynamic_cast<TsvgAnimatedElement*>(Item))
        Animations.push_back(A);
    for (int I = 0; I < Item->Count(); ++I)
        CollectAnimations(Item->Items(I), Animations);
}

} // namespace

void TsvgDocument::StopAnimations()
{
    // The tree is walked completely before any thread is stopped, so the walk does not depend on
    // what StopThreads does.
    std::vector<TsvgAnimatedElement*> Animations;
    for (int I = 0; I < Count(); ++I)
        CollectAnimations(Items(I), Animations);
    for (TsvgAnimatedElement* A : Animations)
        A->StopThreads();
}

// ---------------------------------------------------------------- rendering

void TsvgDocument::RenderBitmap(int iWidth, int iHeight)
{
    // Brings fBitmap to the requested size, or leaves it null when there is no valid size to draw.
    // After a failure at 300 by 200, the same request throws the stored exception again without
    // drawing, while 301 by 200 makes a fresh attempt.
    if (!fsvg)
        return;
    TCriticalSectionLock Guard(fLock);
    if (!fMustRedraw) {
        if (fBitmap && fBitmap->Width() == iWidth && fBitmap->Height() == iHeight)
            return;
        // A failed rendering fails alike until the size changes or an
        // invalidation comes, and leaves no partial bitmap to show.
        if (fFailure && fFailedWidth == iWidth && fFailedHeight == iHeight)
            std::rethrow_exception(fFailure);
    }
    const std::int64_t Start = ReadCpuTicks();
    // Cleared before drawing, not after, so that an Invalidate made on this thread while elements
    // draw survives and leads to another rendering. Other threads wait in Invalidate for the lock.
    fMustRedraw = false;
    fBitmap.reset();
    fFailure = nullptr;
    // A size no bitmap can have renders nothing.
    if (!BitmapSizeAllowed(iWidth, iHeight))
        return;
    try {
        // The world transform has to be updated for this size first: the bitmap's transform and
        // the root's bounds below are both taken from it.
        fsvg->UpdateWorldTransform(MakeRectF(0, 0, iWidth, iHeight));
        fBitmap = std::make_unique<TdrawBitmap>(iWidth, iHeight);
        fBitmap->setTransform(*fsvg->WorldTransform());
        // The root's bounds: its view box as fitted, in its own units.
        fsvg->SetBounds(fsvg->WorldTransform()->ApplyInvert(fsvg->WorldTransform()->ViewRect()));
        TcssPropertyList Inherited;
        const TsvgReferenceBudget Budget;
        if (!fStyleCache)
            fStyleCache = std::make_unique<TsvgStyleCache>();
        // The cache outlives a single rendering, so it is validated before the scope makes it
        // available to the elements being drawn.
        fStyleCache->Validate();
        const TsvgStyleCacheScope Styles(*fStyleCache);
        if (!fsvg->ViewBoxRefused())
            fsvg->Draw(*fBitmap, Inherited, nullptr);
    } catch (...) {
        // Dropping the half-drawn bitmap and noting the size is what lets the test at the top
        // recognise a repeat of the same request.
        fBitmap.reset();
        fFailure = std::current_exception();
        fFailedWidth = iWidth;
        fFailedHeight = iHeight;
        throw;
    }
    fBTime = ReadCpuTicks() - Start;
    OnStatisticsChange(this);
}

void TsvgDocument::Draw(TCanvas* aCanvas, const TRect& iRect)
{
    // Renders at the document's own size times the interpolation factor, then scales the result
    // into iRect. A document of 100 by 50 with factor 2 gives a bitmap of 200 by 100. The size of
    // iRect does not affect the bitmap, so painting into another rectangle reuses it. A null
    // canvas only brings the bitmap up to date.
    if (!fsvg)
        return;
    TCriticalSectionLock Guard(fLock);
    // In a wider type: a size far out of range must not wrap into one that
    // a bitmap can have.
    const std::int64_t W = std::int64_t(Width()) * fInterpolationFactor;
    const std::int64_t H = std::int64_t(Height()) * fInterpolationFactor;
    if (!BitmapSizeAllowed(W, H)) {
        fBitmap.reset();
        return;
    }
    RenderBitmap(static_cast<int>(W), static_cast<int>(H));
    if (!aCanvas || !fBitmap)
        return;
    const std::int64_t Start = ReadCpuTicks();
    TdrawRender Render(*aCanvas);
    if (fInterpolationFactor > 1)
        Render.SetQuality(drawQualityVeryHigh);
    // Kept after painting, because it is the link between canvas and bitmap coordinates. If that
    // 200 by 100 bitmap is painted into the rectangle from (10,10) to (110,60), canvas point
    // (60,35) goes back to bitmap point (100,50).
    fCanvasTransform = std::make_unique<TDrawTransformation>();
    fCanvasTransform->setViewRect(RectFromTRect(iRect));
    fCanvasTransform->setViewBox(MakeRectF(0, 0, fBitmap->Width(), fBitmap->Height()));
    Render.SetTransform(*fCanvasTransform);
    Render.drawBitmap(*fBitmap, 0, 0, fOpacity);
    fDTime = ReadCpuTicks() - Start;
    OnStatisticsChange(this);
}

void TsvgDocument::Preload(std::string_view iSourceName)
{
    TCriticalSectionLock Guard(fLock);
    // The cache lies beside the source, with ".png" added to the full name. The name stays empty
    // when the source is not an existing file, which turns off both reading and writing of the
    // cache.
    const std::string CacheName = FileExists(iSourceName) ? std::string(iSourceName) + ".png" : std::string();
    const std::int64_t SourceAge = PackedFileAge(iSourceName);
    // The cache must be strictly newer. On equal ages the source may have changed after the cache
    // was written within the same two-second step, so the document is drawn again.
    const bool UseCache =
        !CacheName.empty() && FileExists(CacheName) && SourceAge < PackedFileAge(CacheName);
    if (UseCache) {
        // Marks the loaded picture as current, so RenderBitmap keeps it as long as the requested
        // size equals the size of the PNG.
        fMustRedraw = false;
        fFailure = nullptr;
        fBitmap.reset();
        fBitmap = std::make_unique<TdrawBitmap>(CacheName);
    } else {
        Draw(nullptr, TRect(0, 0, Width(), Height()));
    }
    if (!fBitmap || CacheName.empty())
        return;
    // The same age test as above, reversed: a missing or outdated cache is written, and one that
    // was just loaded is left alone.
    if (!FileExists(CacheName) || SourceAge >= PackedFileAge(CacheName))
        fBitmap->SaveToPng(CacheName);
}

bool TsvgDocument::ExportToPng(std::string_view iFileName, int aWidth, int aHeight)
{
    if (!fsvg)
        return false;
    // The export leaves fBitmap at the exported size, so a later Draw at another size renders
    // again. A rendering error passes to the caller as an exception; false means no root, no
    // bitmap or a failed save.
    TCriticalSectionLock Guard(fLock);
    RenderBitmap(aWidth, aHeight);
    return fBitmap && fBitmap->SaveToPng(iFileName);
}

void TsvgDocument::ExportToGraphic(unsigned aWidth, unsigned aHeight, TGraphic& aGraphic)
{
    // Goes through Draw, so the picture is rendered at the document's size and scaled to the
    // requested one, unlike ExportToPng, which renders at the target size directly.
    TBitmap Bitmap;
    Bitmap.SetSize(static_cast<int>(aWidth), static_cast<int>(aHeight));
    Draw(&Bitmap.Canvas(), TRect(0, 0, static_cast<int>(aWidth), static_cast<int>(aHeight)));
    aGraphic.Assign(&Bitmap);
}

// ---------------------------------------------------------------- edits

namespace {

void CollectImages(TxmlItem* Item, std::vector<TsvgImageElement*>& Images)
{
    if (auto* Image = dynamic_cast<TsvgImageElement*>(Item))
        Images.push_back(Image);
    for (int I = 0; I < Item->Count(); ++I)
        CollectImages(Item->Items(I), Images);
}

} // namespace

void TsvgDocument::EmbedAllImages()
{
    // Images are gathered before the first Embed, so that changes made by embedding cannot disturb
    // the walk through the items.
    std::vector<TsvgImageElement*> Images;
    for (int I = 0; I < Count(); ++I)
        CollectImages(Items(I), Images);
    for (TsvgImageElement* Image : Images)
        if (Image->Embed())
            SetModified(true);
    if (Modified())
        Invalidate(nullptr);
}

namespace {

// Unused gradients, not descending into one already taken (freeing it frees
// what it holds).
void CollectUnusedGradients(TxmlItem* Item, std::vector<TsvgGradientElement*>& Unused)
{
    if (auto* G = dynamic_cast<TsvgGradientElement*>(Item); G && G->Hit() == 0) {
        Unused.push_back(G);
        return;
    }
    for (int I = 0; I < Item->Count(); ++I)
        CollectUnusedGradients(Item->Items(I), Unused);
}

} // namespace

void TsvgDocument::CleanUp()
{
    std::vector<TsvgGradientElement*> Unused;
    for (int I = 0; I < Count(); ++I)
        CollectUnusedGradients(Items(I), Unused);
    if (Unused.empty())
        return;
    // Deleting in a plain loop works because the list holds only outermost gradients: no entry can
    // be freed as the child of an earlier one.
    for (TsvgGradientElement* G : Unused)
        delete G;
    SetModified(true);
    Invalidate(nullptr);
}

void TsvgDocument::Resize(int iWidth, int iHeight, int iAspectRatio)
{
    if (!fsvg)
        return;
    // The view box is read and stored before width and height change.
    fsvg->SetViewBox(fsvg->ViewBox());
    fsvg->SetWidth(iWidth);
    fsvg->SetHeight(iHeight);
    fsvg->SetAspectMode(static_cast<TsvgAspectRatioMode>(iAspectRatio));
    SetModified(true);
    Invalidate(nullptr);
}

// ---------------------------------------------------------------- geometry and input

TsvgElement* TsvgDocument::getElementById(std::string_view Id) const
{
    return fsvg ? fsvg->getElementById(Id) : nullptr;
}

TRect TsvgDocument::getElementRect(TsvgElement* Elt) const
{
    // Maps the bounds outwards in steps: from the element through its container's world transform
    // to bitmap pixels, then through the canvas transform if something has been painted. A missing
    // transform skips its step. An unknown element gives an empty rectangle.
    if (!fsvg || !Elt)
        return TRect();
    TGPRectF R = Elt->GetBounds();
    if (const TsvgContainerElement* C = Elt->Container(); C && C->WorldTransform())
        R = MappedBounds(*C->WorldTransform(), R);
    if (fCanvasTransform)
        R = fCanvasTransform->Apply(R);
    // The right and bottom edges are rounded as positions, not as sizes. With X 10.4 and width
    // 10.4 the edges are 10 and 21; rounding the width alone would end at 20 and cut off part of
    // the element.
    return TRect(RoundIntClamped(R.X), RoundIntClamped(R.Y), RoundIntClamped(double(R.X) + R.Width),
                 RoundIntClamped(double(R.Y) + R.Height));
}

TRect TsvgDocument::getElementRect(std::string_view Id) const
{
    return getElementRect(getElementById(Id));
}

std::unique_ptr<QRegion> TsvgDocument::getElementRegion(std::string_view Id, TCanvas& aCanvas, const TRect& iRect)
{
    // A null result here also covers a missing root, which is why fsvg can be used below without a
    // test.
    TsvgElement* Elt = getElementById(Id);
    if (!Elt)
        return nullptr;
    if (auto* C = dynamic_cast<TsvgContainerElement*>(Elt))
        return C->getAsRegion(aCanvas, iRect);
    // Without a canvas this paints nothing; it runs the rendering if one is due, before the paths
    // are built.
    Draw(nullptr, iRect);
    const int W = iRect.Width();
    const int H = iRect.Height();
    TDrawTransformation Fit;
    fsvg->FitViewBox(Fit, MakeRectF(0, 0, W, H));
    TdrawPath Path(FillModeAlternate);
    {
        // The budget lives only while the paths are built, as it does for one rendering in
        // RenderBitmap.
        const TsvgReferenceBudget Budget;
        Elt->BuildPaths(Path, nullptr);
    }
    Path.Transform(Fit);
    TdrawRegion Region(Path);
    TdrawRender Render(aCanvas);
    TDrawTransformation Mapping;
    // The path was fitted to a box of W by H at the origin; this mapping moves it to the place of
    // iRect on the canvas.
    Mapping.setViewRect(RectFromTRect(iRect));
    Mapping.setViewBox(MakeRectF(0, 0, W, H));
    Render.SetTransform(Mapping);
    return Region.GetHRGN(Render);
}

TsvgElement* TsvgDocument::getElementAtXY(int X, int Y) const
{
    // Needs an earlier Draw onto a canvas, since only that sets the transform; before it, no
    // element is found.
    if (!fsvg || !fCanvasTransform)
        return nullptr;
    return fsvg->ElementAtPoint(InvertThrough(*fCanvasTransform, MakePointF(X, Y)));
}

void TsvgDocument::MouseDown(TShiftState Shift, int X, int Y)
{
    DispatchCanvasMouse(svgMousePress, Shift, X, Y);
}

void TsvgDocument::MouseMove(TShiftState Shift, int X, int Y)
{
    DispatchCanvasMouse(svgMouseMove, Shift, X, Y);
}

void TsvgDocument::MouseUp(TShiftState Shift, int X, int Y)
{
    DispatchCanvasMouse(svgMouseRelease, Shift, X, Y);
}

void TsvgDocument::DispatchCanvasMouse(int Action, TShiftState Shift, int X, int Y)
{
    // The untransformed canvas position is kept for DoEvent, which reports it with each event,
    // while the elements receive the point converted to bitmap pixels. Before the first painting
    // the point is passed on as it is.
    fMouseX = X;
    fMouseY = Y;
    TGPPointF Pt = MakePointF(X, Y);
    if (fCanvasTransform)
        Pt = InvertThrough(*fCanvasTransform, Pt);
    DispatchMouse(Action, Shift, Pt);
}

void TsvgDocument::DispatchMouse(int Action, TShiftState Shift, TGPPointF Pt)
{
    // A root without a world transform has no placement to test a point against, so the input is
    // ignored.
    if (!fsvg || !fsvg->WorldTransform())
        return;
    try {
        fsvg->MouseEvent(Action, Pt, Shift);
    } catch (...) {
        // Input handling never fails the caller's event loop.
    }
}

void TsvgDocument::Invalidate(TsvgElement* Sender)
{
    // Only marks the bitmap as outdated; the next RenderBitmap replaces it. The handler runs with
    // the lock held and gets the sender's canvas rectangle, or an empty one when no single element
    // is named.
    TCriticalSectionLock Guard(fLock);
    fMustRedraw = true;
    OnInvalidate(this, Sender ? getElementRect(Sender) : TRect());
}

void TsvgDocument::DoEvent(TsvgElement* Sender, TsvgEvent Event)
{
    OnEvent(Sender, Event, fMouseX, fMouseY);
}

void TsvgDocument::PopulateStyles(TcssPropertyList& List, const TxmlItem* Item)
{
    if (fstyles)
        fstyles->PopulateProperties(Item, List, cssmReplace);
}

TDrawTransformation* TsvgDocument::GetWorldTransform() const
{
    return fsvg ? fsvg->WorldTransform() : nullptr;
}
