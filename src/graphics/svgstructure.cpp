#include "xmlsvg.h"
#include "xmlsvg_p.h"

#include "encode.h"
#include "uzlib.h"

#include "appfolder.h"

#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "streams.h"
#include "sysutils.h"
#include "ustring.h"

#include "graphics.h"

#include "xmldocstore.h"

#include <QRegion>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

constinit const TClassInfo TsvgContainerElement::ClassInfo =
    MakeClassInfo<TsvgContainerElement>("TsvgContainerElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgSVGElement::ClassInfo =
    MakeClassInfo<TsvgSVGElement>("TsvgSVGElement", &TsvgContainerElement::ClassInfo);
constinit const TClassInfo TsvgImageElement::ClassInfo =
    MakeClassInfo<TsvgImageElement>("TsvgImageElement", &TsvgContainerElement::ClassInfo);
constinit const TClassInfo TsvgStyleElement::ClassInfo =
    MakeClassInfo<TsvgStyleElement>("TsvgStyleElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgDescElement::ClassInfo =
    MakeClassInfo<TsvgDescElement>("TsvgDescElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgSwitchElement::ClassInfo =
    MakeClassInfo<TsvgSwitchElement>("TsvgSwitchElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgGElement::ClassInfo =
    MakeClassInfo<TsvgGElement>("TsvgGElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgLinkElement::ClassInfo =
    MakeClassInfo<TsvgLinkElement>("TsvgLinkElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgUseElement::ClassInfo =
    MakeClassInfo<TsvgUseElement>("TsvgUseElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgUnDrawElement::ClassInfo =
    MakeClassInfo<TsvgUnDrawElement>("TsvgUnDrawElement", &TsvgElement::ClassInfo);
constinit const TClassInfo TsvgDefElement::ClassInfo =
    MakeClassInfo<TsvgDefElement>("TsvgDefElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgSymbolElement::ClassInfo =
    MakeClassInfo<TsvgSymbolElement>("TsvgSymbolElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgPatternElement::ClassInfo =
    MakeClassInfo<TsvgPatternElement>("TsvgPatternElement", &TsvgUnDrawElement::ClassInfo);
constinit const TClassInfo TsvgClipPathElement::ClassInfo =
    MakeClassInfo<TsvgClipPathElement>("TsvgClipPathElement", &TsvgUnDrawElement::ClassInfo);

namespace {

constexpr std::string_view XLinkNameSpace = "http://www.w3.org/1999/xlink";

// Sets a flag for a scope, so that a reference followed again on the same
// chain finds nothing.
class TReferenceGuard
{
public:
    explicit TReferenceGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TReferenceGuard() { FFlag = false; }
    TReferenceGuard(const TReferenceGuard&) = delete;
    TReferenceGuard& operator=(const TReferenceGuard&) = delete;

private:
    bool& FFlag;
};

// Counts a reference placing an element for a scope.
class TPlacedByReference
{
public:
    explicit TPlacedByReference(int& Count) : FCount(Count) { ++FCount; }
    ~TPlacedByReference() { --FCount; }
    TPlacedByReference(const TPlacedByReference&) = delete;
    TPlacedByReference& operator=(const TPlacedByReference&) = delete;

private:
    int& FCount;
};

// Puts back the bitmap's transform, clip rectangle and device clip, also on
// failure.
class TViewportRestore
{
public:
    explicit TViewportRestore(TdrawBitmap& Bitmap) : FBitmap(Bitmap), FClip(Bitmap.clipRect())
    {
        Bitmap.getTransform(FPrevious);
    }
    ~TViewportRestore()
    {
        FBitmap.setTransform(FPrevious);
        FBitmap.SetclipRect(FClip);
        for (; FPushed > 0; --FPushed)
            FBitmap.PopDeviceClip();
    }
    TViewportRestore(const TViewportRestore&) = delete;
    TViewportRestore& operator=(const TViewportRestore&) = delete;
    TMatrix& Previous() { return FPrevious; }
    // Area (in pixels) cuts what is drawn until the restore.
    void Clip(const TGPGraphicsPath& Area)
    {
        FBitmap.PushDeviceClip(Area);
        ++FPushed;
    }

private:
    TdrawBitmap& FBitmap;
    TMatrix FPrevious;
    TGPRectF FClip;
    int FPushed = 0;
};

// The area of a viewport Rect (in the units it is given in) in the bitmap's
// pixels, Outer taking those units there.
std::unique_ptr<TdrawPath> ViewportArea(const TGPRectF& Rect, const TMatrix& Outer)
{
    auto Port = std::make_unique<TdrawPath>(FillModeWinding);
    Port->Rectangle(MakePointF(Rect.X, Rect.Y), MakePointF(Rect.X + Rect.Width, Rect.Y),
                    MakePointF(Rect.X + Rect.Width, Rect.Y + Rect.Height), MakePointF(Rect.X, Rect.Y + Rect.Height));
    Port->Transform(Outer);
    return Port;
}

// Pt mapped back through M, M left as it is.
TGPPointF Unmapped(const TMatrix& M, TGPPointF Pt)
{
    TMatrix Inverse;
    Inverse.Assign(M);
    return Inverse.ApplyInvert(Pt);
}

bool IsLettersAndDigits(std::string_view Text)
{
    if (Text.empty())
        return false;
    for (const char C : Text)
        if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')))
            return false;
    return true;
}

// The layer of a filter on a viewport or an image: the viewport's clip is
// set aside while the layer is open, so that it does not cut what the filter
// makes, and put back at the end for the viewport's own end to take away.
struct TViewportFilterLayer
{
    TdrawBitmap& Bitmap;
    const void* Owner;
    std::unique_ptr<TGPRegion> Viewport;
    bool Open = false;
    void Start()
    {
        Viewport = Bitmap.PopDeviceClip();
        Bitmap.PushFilterLayer(Owner);
        Open = true;
    }
    ~TViewportFilterLayer()
    {
        if (Open)
            Bitmap.PopFilterLayer(Owner, nullptr, {});
        Bitmap.PutDeviceClip(std::move(Viewport));
    }
};

} // namespace

std::string FloatToSvgText(double Value)
{
    return FormatFloat("0.0000", Value, EnglishUSFormatSettings());
}

// ---------------------------------------------------------------- containers

TsvgContainerElement::~TsvgContainerElement() = default;

TsvgContainerElement* TsvgContainerElement::Container() const
{
    if (TsvgContainerElement* C = TsvgElement::Container())
        return C;
    return const_cast<TsvgContainerElement*>(this);
}

double TsvgContainerElement::PercentBase(bool Horizontal) const
{
    // The top element without a view box would measure against its own
    // size: the default size stands in, so the size stays stable.
    const TsvgContainerElement* C = Container();
    if (C == this && !getAttByName("viewBox"))
        return 100;
    const TGPRectF VB = C->ViewBox();
    return Horizontal ? VB.Width : VB.Height;
}

double TsvgContainerElement::ViewportLengthX(std::string_view Text) const
{
    TdrawLengthUnit Unit;
    const double V = StrToLength(Text, Unit);
    if (Unit == duUS || Unit == duPX)
        return V;
    if (Unit == duPCT)
        return V / 100 * PercentBase(true);
    return TDeviceCaps().ToHorzPixels(V, Unit);
}

double TsvgContainerElement::ViewportLengthY(std::string_view Text) const
{
    TdrawLengthUnit Unit;
    const double V = StrToLength(Text, Unit);
    if (Unit == duUS || Unit == duPX)
        return V;
    if (Unit == duPCT)
        return V / 100 * PercentBase(false);
    return TDeviceCaps().ToVertPixels(V, Unit);
}

double TsvgContainerElement::X() const
{
    return ViewportLengthX(GetAttribute("x", "0"));
}

double TsvgContainerElement::Y() const
{
    return ViewportLengthY(GetAttribute("y", "0"));
}

// A negative size is taken as none.
int TsvgContainerElement::Width() const
{
    return std::max(RoundIntClamped(ViewportLengthX(GetAttribute("width", "100"))), 0);
}

void TsvgContainerElement::SetWidth(int Value)
{
    SetAttribute("width", std::to_string(Value));
}

int TsvgContainerElement::Height() const
{
    return std::max(RoundIntClamped(ViewportLengthY(GetAttribute("height", "100"))), 0);
}

void TsvgContainerElement::SetHeight(int Value)
{
    SetAttribute("height", std::to_string(Value));
}

TGPRectF TsvgContainerElement::ViewBox() const
{
    const TxmlAttribute* A = getAttByName("viewBox");
    if (!A)
        return MakeRectF(0, 0, Width(), Height());
    const std::string& Text = A->Value();
    std::size_t Pos = 0;
    const double X = ReadNumber(Pos, Text);
    const double Y = ReadNumber(Pos, Text);
    const double W = ReadNumber(Pos, Text);
    const double H = ReadNumber(Pos, Text);
    return MakeRectF(X, Y, W, H);
}

void TsvgContainerElement::SetViewBox(const TGPRectF& Value)
{
    const std::string Text = FloatToSvgText(Value.X) + ' ' + FloatToSvgText(Value.Y) + ' ' +
                             FloatToSvgText(Value.Width) + ' ' + FloatToSvgText(Value.Height);
    // An existing attribute keeps the letter case of its name.
    if (TxmlAttribute* A = getAttByName("viewBox")) {
        A->SetValue(Text);
        return;
    }
    AddAttribute("viewbox", Text);
}

TsvgAspectRatioMode TsvgContainerElement::AspectMode() const
{
    const std::string Text = GetAttribute("preserveAspectRatio", "xMidYMid meet");
    if (Text == "none")
        return armNone;
    if (Text.find("slice") != std::string::npos && Text.find("meet") == std::string::npos)
        return armSlice;
    return armMeet;
}

void TsvgContainerElement::SetAspectMode(TsvgAspectRatioMode Value)
{
    SetAttribute("preserveAspectRatio", Value == armNone    ? "none"
                                        : Value == armSlice ? "xMidYMid slice"
                                                            : "xMidYMid meet");
}

int TsvgContainerElement::AlignX() const
{
    const std::string Text = GetAttribute("preserveAspectRatio", "xMidYMid meet");
    if (Text.find("xMid") != std::string::npos)
        return 2;
    return Text.find("xMax") != std::string::npos ? 1 : 0;
}

int TsvgContainerElement::AlignY() const
{
    const std::string Text = GetAttribute("preserveAspectRatio", "xMidYMid meet");
    if (Text.find("YMid") != std::string::npos)
        return 2;
    return Text.find("YMax") != std::string::npos ? 1 : 0;
}

void TsvgContainerElement::FitViewBox(TDrawTransformation& Transformation, const TGPRectF& Rect) const
{
    if (Rect.Width == 0 || Rect.Height == 0)
        return;
    const TGPRectF VB = ViewBox();
    TGPRectF View = Rect;
    const auto Place = [](float Start, float Room, float Size, int Align) {
        switch (Align) {
        case 1:
            return Start + Room - Size;
        case 2:
            return Start + (Room - Size) / 2;
        default:
            return Start;
        }
    };
    const TsvgAspectRatioMode Mode = AspectMode();
    if (Mode != armNone) {
        const bool WidthRules = VB.Width / Rect.Width <= VB.Height / Rect.Height;
        const bool ByHeight = Mode == armMeet ? WidthRules : !WidthRules;
        if (ByHeight) {
            View.Height = Rect.Height;
            View.Width = VB.Width * Rect.Height / VB.Height;
            View.Y = Rect.Y;
            View.X = Place(Rect.X, Rect.Width, View.Width, AlignX());
        } else {
            View.Width = Rect.Width;
            View.Height = VB.Height * Rect.Width / VB.Width;
            View.X = Rect.X;
            View.Y = Place(Rect.Y, Rect.Height, View.Height, AlignY());
        }
    }
    Transformation.setViewRect(View);
    Transformation.setViewBox(VB);
}

void TsvgContainerElement::UpdateWorldTransform(const TGPRectF& Rect)
{
    fWorldTransform = std::make_unique<TDrawTransformation>();
    FitViewBox(*fWorldTransform, Rect);
}

bool TsvgContainerElement::ViewBoxRefused() const
{
    // A negative size is an error that disables the element.
    const TGPRectF VB = ViewBox();
    return VB.Width < 0 || VB.Height < 0;
}

void TsvgContainerElement::DrawInViewport(TGPRectF Rect, TdrawBitmap& Bitmap, TcssPropertyList& List,
                                          const TMatrix* Matrix)
{
    const std::unique_ptr<TMatrix> M = TransformChain(Matrix);
    TViewportRestore Restore(Bitmap);
    fViewport = Rect;
    fParentTransform.Assign(Restore.Previous());
    // The viewport's units (the parent's, with the transforms between) into
    // the bitmap: every transform reaches the content, turns and slants
    // included.
    TMatrix Outer;
    Outer.Assign(Restore.Previous());
    if (M)
        Outer.Multiply(*M);
    fWorldTransform = std::make_unique<TDrawTransformation>();
    // A viewport or a view box without area shows nothing.
    const TGPRectF VB = ViewBox();
    if (!(Rect.Width > 0 && Rect.Height > 0 && VB.Width > 0 && VB.Height > 0)) {
        fbounds = MakeRectF(Rect.X, Rect.Y, 0, 0);
        fOwnBounds.reset();
        return;
    }
    // The view box is fitted in the units the viewport is given in: a
    // parent that scales one axis more than the other stretches the fitted
    // content, as it stretches any other.
    TDrawTransformation Fitted;
    FitViewBox(Fitted, Rect);
    TMatrix World;
    World.Assign(Outer);
    World.Multiply(Fitted);
    fWorldTransform->setViewRect(MappedBounds(Outer, Fitted.ViewRect()));
    fWorldTransform->setViewBox(Fitted.ViewBox());
    fWorldTransform->SetCoefs(World.Coefs());
    // The clip path the element names, in the units the viewport is given
    // in; then the viewport itself, which under a turn is no longer upright
    // in the bitmap.
    if (std::unique_ptr<TdrawPath> Own = OwnClipPath()) {
        Own->Transform(Outer);
        Restore.Clip(*Own);
    }
    Restore.Clip(*ViewportArea(Rect, Outer));
    // A filter on a viewport (an image has its own) is given what the
    // viewport shows, apart from what lies under it, and works in the units
    // the viewport is given in; the clips around the viewport, its own clip
    // path included, cut what it makes, the viewport does not.
    std::unique_ptr<TdrawFilter> F =
        dynamic_cast<TsvgSVGElement*>(this) ? FilterOfValue(*this, AttributeValue("filter")) : nullptr;
    TViewportFilterLayer Layer{Bitmap, this, nullptr};
    if (F) {
        Layer.Start();
        Bitmap.PushDeviceClip(*ViewportArea(Rect, Outer));
    }
    Bitmap.setTransform(*fWorldTransform);
    TMatrix FittedInverse;
    FittedInverse.Assign(Fitted);
    Bitmap.SetclipRect(FittedInverse.ApplyInvert(Rect));
    fbounds = M ? MappedBounds(*M, Fitted.ViewRect()) : Fitted.ViewRect();
    Draw(Bitmap, List, Matrix);
    // An image covers its viewport; a nested svg's box is that of what it
    // drew, as its view box places it, past the viewport too.
    if (dynamic_cast<TsvgImageElement*>(this))
        fOwnBounds = fViewport;
    else if (fOwnBounds)
        fOwnBounds = MappedBounds(Fitted, *fOwnBounds);
    if (F) {
        Bitmap.PopDeviceClip();
        Bitmap.setTransform(Restore.Previous());
        Layer.Open = false;
        Bitmap.PopFilterLayer(this, F.get(), fOwnBounds.value_or(TGPRectF{}), M.get());
    }
}

void TsvgContainerElement::DrawItem(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    DrawInViewport(MakeRectF(X(), Y(), Width(), Height()), Bitmap, List, Matrix);
}

void TsvgContainerElement::DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix*)
{
    TsvgElement::DrawChildren(Bitmap, List, nullptr);
}

TGPPointF TsvgContainerElement::ToOwnUnits(TGPPointF Pt) const
{
    const TsvgContainerElement* C = Container();
    if (C != this && C->WorldTransform())
        Pt = C->WorldTransform()->Apply(Pt);
    if (fWorldTransform)
        Pt = Unmapped(*fWorldTransform, Pt);
    return Pt;
}

bool TsvgContainerElement::HoldsPoint(TGPPointF Pt) const
{
    // The top element of a document is handed device points, and covers the
    // device area its content is fitted into.
    if (Container() == this)
        return fWorldTransform && PtInRectF(Pt, fWorldTransform->ViewRect());
    return PtInRectF(Pt, GetBounds());
}

void TsvgContainerElement::MouseEvent(int Action, TGPPointF Pt, TShiftState Shift)
{
    const TsvgElementWatch Self(this);
    RunMouseState(HoldsPoint(Pt) ? Action : svgMouseOutside);
    if (Self)
        MouseEventToChildren(Self, Action, ToOwnUnits(Pt), Shift);
}

TsvgElement* TsvgContainerElement::ElementAtPoint(TGPPointF Pt)
{
    // The top element holds every point of the picture: answering it would
    // hide every element, so only its children are asked.
    if (Container() != this && HoldsPoint(Pt))
        return this;
    Pt = ToOwnUnits(Pt);
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            if (TsvgElement* Found = Child->ElementAtPoint(Pt))
                return Found;
    return nullptr;
}

bool TsvgContainerElement::getElementRect(std::string_view Id, TGPRectF& Rect)
{
    TsvgElement* E = getElementById(Id);
    if (!E || !fWorldTransform)
        return false;
    // An element's bounds are in its own container's units, however deep
    // that container stands (in a nested viewport or a nested document):
    // its world transform takes them to the bitmap, as for the document's
    // rectangles and hit tests.
    const TsvgContainerElement* C = E->Container();
    if (!C || !C->WorldTransform())
        return false;
    Rect = MappedBounds(*C->WorldTransform(), E->GetBounds());
    return true;
}

std::unique_ptr<QRegion> TsvgContainerElement::getAsRegion(TCanvas& aCanvas, const TRect& iRect)
{
    const int W = iRect.Width();
    const int H = iRect.Height();
    UpdateWorldTransform(MakeRectF(0, 0, W, H));
    TRegionBitmap Regions(W, H);
    Regions.setTransform(*fWorldTransform);
    TcssPropertyList Styles;
    const TsvgReferenceBudget Budget;
    TsvgStyleCache Cache;
    Cache.Validate();
    const TsvgStyleCacheScope Scope(Cache);
    Draw(Regions, Styles, nullptr);
    TdrawRender Render(aCanvas);
    TDrawTransformation Mapping;
    Mapping.setViewRect(RectFromTRect(iRect));
    Mapping.setViewBox(MakeRectF(0, 0, W, H));
    Render.SetTransform(Mapping);
    return Regions.Region().GetHRGN(Render);
}

// ---------------------------------------------------------------- images

std::string DataUriImageType(std::string_view Uri)
{
    if (Uri.size() <= 11)
        return {};
    const std::string_view Rest = Uri.substr(11);
    std::size_t End = Rest.find(';');
    if (End == std::string_view::npos)
        End = Rest.find(',');
    return std::string(Rest.substr(0, End));
}

void DrawDataUriImage(std::string_view Data, std::string_view ImageType, TdrawBitmap& Bitmap)
{
    // Data that does not decode (a character outside base64, compressed
    // bytes that are broken or would make more than the decompression bound)
    // is an image that cannot be read: as an image file that does not
    // decode, it is not drawn and the rest of the drawing is.
    TMemoryStream Bytes;
    try {
        DecodeBase64ToStream(Data, Bytes);
    } catch (const Ebase64&) {
        return;
    } catch (const EZLibError&) {
        return;
    }
    // A new file that can neither replace nor follow another: the type names
    // the extension only when it is a plain word.
    std::string Name = UserTempFolder() + "~data-XXXXXX";
    int SuffixLength = 0;
    if (IsLettersAndDigits(ImageType)) {
        Name += '.';
        Name += ImageType;
        SuffixLength = static_cast<int>(ImageType.size()) + 1;
    }
    const int Fd = ::mkstemps(Name.data(), SuffixLength);
    if (Fd < 0) {
        const int Error = errno;
        throw EFCreateError("Cannot create file \"" + Name + "\". " + SysErrorMessage(Error), Error);
    }
    struct TRemove
    {
        std::string Name;
        ~TRemove() { ::unlink(Name.c_str()); }
    } Remove{Name};
    const char* P = Bytes.Memory();
    std::size_t Left = static_cast<std::size_t>(Bytes.Size());
    while (Left > 0) {
        const ssize_t N = ::write(Fd, P, Left);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0) {
            const int Error = errno;
            ::close(Fd);
            throw EWriteError("Stream write error. " + SysErrorMessage(Error));
        }
        P += N;
        Left -= static_cast<std::size_t>(N);
    }
    ::close(Fd);
    const TdrawBitmap Image(Name);
    Bitmap.drawBitmap(Image);
}

void DrawImageFile(std::string_view iFileName, TdrawBitmap& Bitmap)
{
    const TdrawBitmap Image(iFileName);
    Bitmap.drawBitmap(Image);
}

std::string FileToBase64(std::string_view FileName)
{
    TPicture Picture;
    try {
        Picture.LoadFromFile(FileName);
    } catch (const EInvalidGraphic&) {
        return {};
    }
    if (!Picture.Graphic())
        return {};
    TMemoryStream Stream;
    Picture.Graphic()->SaveToStream(Stream);
    Stream.SetPosition(0);
    return EncodeStreamToBase64(Stream, 64, false);
}

TsvgImageElement::~TsvgImageElement() = default;

bool TsvgImageElement::isEmbedded() const
{
    return AttributeValue("xlink:href").starts_with("data:image/");
}

void TsvgImageElement::EndDraw(TdrawBitmap& Bitmap, TcssPropertyList&, const TMatrix* Matrix)
{
    const std::string Href = AttributeValue("xlink:href");
    if (Href.starts_with("data:image/")) {
        const std::size_t Data = Href.find("base64,");
        if (Data == std::string::npos)
            return;
        DrawDataUriImage(std::string_view(Href).substr(Data + 7), DataUriImageType(Href), Bitmap);
        return;
    }
    if (Href.empty())
        return;
    TsvgDocument* Doc = SvgDocument();
    const std::string FileName = Doc ? Doc->TranslateURI(Href) : Href;
    if (!FileExists(FileName))
        return;
    // The filter sees the picture alone, not what lies under it, cut by its
    // viewport only. The clips around the image, its own clip path
    // included, cut what the filter makes; the viewport does not.
    std::unique_ptr<TdrawFilter> F = FilterOfValue(*this, AttributeValue("filter"));
    const std::unique_ptr<TMatrix> Chain = F ? TransformChain(Matrix) : nullptr;
    TViewportFilterLayer Layer{Bitmap, this, nullptr};
    if (F) {
        Layer.Start();
        TMatrix Outer;
        Outer.Assign(fParentTransform);
        if (Chain)
            Outer.Multiply(*Chain);
        Bitmap.PushDeviceClip(*ViewportArea(fViewport, Outer));
    }
    if (SameText(ExtractFileExt(FileName), ".svg"))
        DrawNestedSvg(FileName, Bitmap);
    else
        DrawImageFile(FileName, Bitmap);
    // The filter works in the parent's user units, as for any element: the
    // viewport is the image's bounds there, and its transform places them.
    if (F) {
        Bitmap.PopDeviceClip();
        TMatrix Own;
        Bitmap.getTransform(Own);
        struct TRestore
        {
            TdrawBitmap& Bitmap;
            TMatrix& Own;
            ~TRestore() { Bitmap.setTransform(Own); }
        } Restore{Bitmap, Own};
        Bitmap.setTransform(fParentTransform);
        Layer.Open = false;
        Bitmap.PopFilterLayer(this, F.get(), fViewport, Chain.get());
    }
}

void TsvgImageElement::DrawNestedSvg(std::string_view iFileName, TdrawBitmap& Bitmap)
{
    if (!fDocument) {
        TsvgDocument* Outer = SvgDocument();
        // A file already open on the drawing chain would draw itself again.
        if (Outer && Outer->FileOnChain(iFileName))
            return;
        auto Nested = std::make_unique<TsvgDocument>(nullptr);
        Nested->SetOuterDocument(Outer);
        Nested->OnInvalidate = TsvgInvalidateEvent(this, &TsvgImageElement::NestedInvalidate);
        Nested->OnEvent = TsvgEventNotify(this, &TsvgImageElement::NestedEvent);
        Nested->OnTranslateLocalURI = TxmlTranslateLocalURIEvent(this, &TsvgImageElement::NestedTranslateURI);
        Nested->OnFIndEntity = TxmlFindEntityEvent(this, &TsvgImageElement::NestedFindEntity);
        fDocument = std::move(Nested);
        LoadfromFile(*fDocument, iFileName, false);
    }
    if (TsvgSVGElement* Top = fDocument->svg()) {
        TcssPropertyList Styles;
        Top->DrawInViewport(Bitmap.clipRect(), Bitmap, Styles, nullptr);
    }
}

void TsvgImageElement::NestedInvalidate(TObject*, const TRect&)
{
    if (TsvgDocument* Doc = SvgDocument())
        Doc->Invalidate(this);
}

void TsvgImageElement::NestedEvent(TsvgElement* Sender, TsvgEvent Event, int, int)
{
    if (TsvgDocument* Doc = SvgDocument())
        Doc->DoEvent(Sender, Event);
}

void TsvgImageElement::NestedTranslateURI(TObject*, std::string_view ihref, std::string& aFileName)
{
    if (TsvgDocument* Doc = SvgDocument())
        aFileName = Doc->TranslateURI(ihref);
}

void TsvgImageElement::NestedFindEntity(TObject*, std::string_view iName, std::string& aValue)
{
    if (TsvgDocument* Doc = SvgDocument())
        aValue = Doc->FindEntityByName(iName);
}

bool TsvgImageElement::Embed()
{
    const std::string Href = AttributeValue("xlink:href");
    if (isEmbedded() || Href.empty())
        return false;
    TsvgDocument* Doc = SvgDocument();
    const std::string FileName = Doc ? Doc->TranslateURI(Href) : Href;
    const std::string Ext = ExtractFileExt(FileName);
    if (!FileExists(FileName) || SameText(Ext, ".svg"))
        return false;
    const std::string Data = FileToBase64(FileName);
    if (Data.empty())
        return false;
    SetAttribute("xlink:href", "data:image/" + Ext.substr(Ext.empty() ? 0 : 1) + ";base64," + Data);
    return true;
}

void TsvgImageElement::MouseEvent(int Action, TGPPointF Pt, TShiftState Shift)
{
    const TsvgElementWatch Self(this);
    TsvgContainerElement::MouseEvent(Action, Pt, Shift);
    if (!Self || !fDocument)
        return;
    TsvgContainerElement* C = Container();
    if (C && C->WorldTransform())
        Pt = C->WorldTransform()->Apply(Pt);
    fDocument->DispatchMouse(Action, Shift, Pt);
}

TsvgElement* TsvgImageElement::getElementById(std::string_view Id)
{
    if (TsvgElement* E = TsvgElement::getElementById(Id))
        return E;
    return fDocument ? fDocument->getElementById(Id) : nullptr;
}

bool TsvgImageElement::getElementRect(std::string_view Id, TGPRectF& Rect)
{
    if (TsvgContainerElement::getElementRect(Id, Rect))
        return true;
    // The nested document draws into this bitmap: its answer is already in
    // the bitmap's pixels.
    return fDocument && fDocument->svg() && fWorldTransform && fDocument->svg()->getElementRect(Id, Rect);
}

// ---------------------------------------------------------------- style elements

TsvgStyleElement::~TsvgStyleElement() = default;

TcssDocument& TsvgStyleElement::Styles()
{
    if (!fStyles) {
        fStyles = std::make_unique<TsvgStyleDocument>();
        fStyles->LoadFromString(Text());
    }
    return *fStyles;
}

void TsvgStyleElement::PopulateStyles(TcssPropertyList& ls, const TxmlItem* AnItem)
{
    Styles().PopulateProperties(AnItem, ls, cssmReplace);
}

// ---------------------------------------------------------------- switch, groups, links

TsvgElement* TsvgSwitchElement::ChosenChild() const
{
    for (int I = 0; I < Count(); ++I) {
        auto* Child = dynamic_cast<TsvgElement*>(Items(I));
        if (!Child)
            continue;
        if (Child->AttributeValue("requiredFeatures").empty() && Child->AttributeValue("requiredExtensions").empty() &&
            Child->AttributeValue("systemLanguage").empty())
            return Child;
    }
    return nullptr;
}

void TsvgSwitchElement::DrawChildren(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    if (TsvgElement* Child = ChosenChild())
        Child->DrawItem(Bitmap, List, Matrix);
}

TsvgElement* TsvgSwitchElement::ElementAtPoint(TGPPointF Pt)
{
    TsvgElement* Child = ChosenChild();
    return Child ? Child->ElementAtPoint(Pt) : nullptr;
}

std::optional<TGPRectF> TsvgSwitchElement::OwnBounds() const
{
    const TsvgElement* Child = ChosenChild();
    return Child && Displayed() ? Child->BoundsInParent() : std::nullopt;
}

TGPRectF TsvgGElement::GetBounds() const
{
    bool First = true;
    TGPRectF R{};
    for (int I = 0; I < Count(); ++I) {
        const auto* Child = dynamic_cast<const TsvgElement*>(Items(I));
        if (!Child)
            continue;
        R = First ? Child->GetBounds() : UnionRectF(R, Child->GetBounds());
        First = false;
    }
    return R;
}

void TsvgGElement::BeginDraw(TdrawBitmap& Bitmap, TcssPropertyList&, const TMatrix*)
{
    // The accumulate flag has no effect on the drawing layer's background.
    if (!Trim(AttributeValue("enable-background")).empty())
        Bitmap.EnableBackground();
    // The filter sees the children's painting alone, not what lies under it.
    if (HasFilterOfValue(*this, AttributeValue("filter")))
        Bitmap.PushFilterLayer(this);
}

void TsvgGElement::EndDraw(TdrawBitmap& Bitmap, TcssPropertyList&, const TMatrix* Matrix)
{
    if (!Trim(AttributeValue("enable-background")).empty())
        Bitmap.DisableBackground();
    // The children are painted, apart from what lies under them: the filter
    // works on that painting and lays its result over the rest. The region
    // and the subregions are in the group's own units, which its transform
    // and those above it (a use element's position included) carry into the
    // bitmap.
    std::unique_ptr<TdrawFilter> F = FilterOfValue(*this, AttributeValue("filter"));
    const std::unique_ptr<TMatrix> Chain = F ? TransformChain(Matrix) : nullptr;
    Bitmap.PopFilterLayer(this, F.get(), OwnBounds().value_or(TGPRectF{}), Chain.get());
}

std::string TsvgLinkElement::Title() const
{
    return GetAttribute(XLinkNameSpace, "title", "");
}

void TsvgLinkElement::SetTitle(std::string_view Value)
{
    AddAttribute(XLinkNameSpace, "title", Value);
}

std::string TsvgLinkElement::hRef() const
{
    return GetAttribute(XLinkNameSpace, "href", "");
}

void TsvgLinkElement::SethRef(std::string_view Value)
{
    AddAttribute(XLinkNameSpace, "href", Value);
}

// ---------------------------------------------------------------- use

TsvgElement* TsvgUseElement::Referenced()
{
    if (fReferencing)
        return nullptr;
    const std::string Href = AttributeValue("xlink:href");
    if (!Href.starts_with('#'))
        return nullptr;
    return FindReference(std::string_view(Href).substr(1));
}

void TsvgUseElement::BuildPath(TdrawPath& Path, const TMatrix* Matrix)
{
    TsvgElement* Target = Referenced();
    if (!Target)
        return;
    const double X = LengthToPixelsX(GetAttribute("x", "0"));
    const double Y = LengthToPixelsY(GetAttribute("y", "0"));
    TMatrix Place;
    if (auto* C = dynamic_cast<TsvgContainerElement*>(Target))
        Place.ToRects(
            MakeRectF(X, Y, LengthToPixelsX(GetAttribute("width", "0")), LengthToPixelsY(GetAttribute("height", "0"))),
            C->ViewBox());
    else
        Place.ToPoint(X, Y);
    // The position maps the target first, then the use element's own
    // transform and those above it.
    TMatrix M;
    if (const std::unique_ptr<TMatrix> Chain = TransformChain(Matrix))
        M.Assign(*Chain);
    M.Multiply(Place);
    const TReferenceGuard Guard(fReferencing);
    const TPlacedByReference Placed(Target->fPlacedByReference);
    const TsvgFollowedReference Followed;
    Target->BuildPaths(Path, &M);
}

namespace {

// A use element's bounds in its own units: the target's, through the
// target's transform and the use element's position.
std::optional<TGPRectF> PlacedBounds(const TsvgElement& Target, const std::optional<TGPRectF>& Bounds,
                                     const TMatrix* Place)
{
    if (!Bounds)
        return std::nullopt;
    const std::unique_ptr<TMatrix> M = Target.TransformChain(Place);
    return M ? MappedBounds(*M, *Bounds) : *Bounds;
}

} // namespace

void TsvgUseElement::EndDraw(TdrawBitmap& Bitmap, TcssPropertyList& List, const TMatrix* Matrix)
{
    TsvgElement* Target = Referenced();
    if (!Target)
        return;
    const TReferenceGuard Guard(fReferencing);
    const TPlacedByReference Placed(Target->fPlacedByReference);
    const TsvgFollowedReference Followed;
    if (auto* C = dynamic_cast<TsvgContainerElement*>(Target)) {
        // The inputs go into the handed-down list itself, so that siblings
        // drawn after this element with the same list see them too.
        CollectAttributeStyles(this, List, false);
        CollectStyleSheets(this, List, this);
        DropClipPath(List);
        const std::unique_ptr<TMatrix> Chain = TransformChain(Matrix);
        C->DrawItem(Bitmap, List, Chain.get());
        fbounds = C->GetBounds();
        fOwnBounds = PlacedBounds(*C, C->OwnBounds(), nullptr);
        return;
    }
    TcssPropertyList Styles;
    Styles.Merge(&List, cssmKeep);
    CollectAttributeStyles(this, Styles, false);
    CollectStyleSheets(this, Styles, this);
    DropClipPath(Styles);
    TMatrix Place;
    Place.ToPoint(LengthToPixelsX(GetAttribute("x", "0")), LengthToPixelsY(GetAttribute("y", "0")));
    // The position maps the target first, then the use element's own
    // transform and those above it.
    TMatrix M;
    if (const std::unique_ptr<TMatrix> Chain = TransformChain(Matrix))
        M.Assign(*Chain);
    M.Multiply(Place);
    Target->Draw(Bitmap, Styles, &M);
    fbounds = Target->GetBounds();
    // An undrawn target (a symbol) is drawn here for its children alone.
    fOwnBounds = PlacedBounds(
        *Target, dynamic_cast<TsvgUnDrawElement*>(Target) ? Target->ChildrenBounds() : Target->OwnBounds(), &Place);
}

// ---------------------------------------------------------------- clip paths

std::unique_ptr<TdrawPath> TsvgClipPathElement::Clip()
{
    auto Path = std::make_unique<TdrawPath>(FillModeAlternate);
    if (fReferencing)
        return Path;
    const TReferenceGuard Guard(fReferencing);
    for (int I = 0; I < Count(); ++I)
        if (auto* Child = dynamic_cast<TsvgElement*>(Items(I)))
            Child->BuildPath(*Path, nullptr);
    return Path;
}
