#include "gdiplus.h"
#include "gdiplus_p.h"

#include "graphics.h"

#include "streams.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QIODevice>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QThreadPool>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Reads an rtl stream from its position on, for the image readers; the
// stream stays its owner's.
class TStreamDevice : public QIODevice
{
public:
    explicit TStreamDevice(TStream& Stream) : FStream(Stream)
    {
        try {
            FStart = Stream.Position();
            FSize = std::max<std::int64_t>(0, Stream.Size() - FStart);
        } catch (const std::exception&) {
            FSize = 0;
        }
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }
    bool seek(qint64 Pos) override
    {
        if (Pos < 0 || Pos > FSize || !QIODevice::seek(Pos))
            return false;
        try {
            FStream.SetPosition(FStart + Pos);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

protected:
    // No exception may cross Qt: a failing stream reads as an error.
    qint64 readData(char* Data, qint64 MaxSize) override
    {
        try {
            return static_cast<qint64>(FStream.Read(Data, static_cast<std::size_t>(std::max<qint64>(0, MaxSize))));
        } catch (const std::exception&) {
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TStream& FStream;
    std::int64_t FStart = 0;
    std::int64_t FSize = 0;
};

// Decodes with the reader, refusing images beyond the size limits before
// their pixels are allocated.
TStatus Decode(QImageReader& Reader, bool ColorManaged, QImage& Result)
{
    Reader.setAllocationLimit(static_cast<int>(MaxBitmapPixels * 4 / (1024 * 1024)) + 1);
    Reader.setAutoTransform(false);
    const QSize Size = Reader.size();
    if (Size.isValid() && !BitmapSizeAllowed(Size.width(), Size.height()))
        return TStatus::InvalidParameter;
    QImage Image;
    if (!Reader.read(&Image) || Image.isNull())
        return Reader.error() == QImageReader::FileNotFoundError ? TStatus::FileNotFound
                                                                 : TStatus::UnknownImageFormat;
    if (!BitmapSizeAllowed(Image.width(), Image.height()))
        return TStatus::InvalidParameter;
    if (ColorManaged && Image.colorSpace().isValid() && Image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        Image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    Image.setColorSpace(QColorSpace());
    Image.convertTo(QImage::Format_ARGB32);
    if (Image.isNull())
        return TStatus::OutOfMemory;
    Result = std::move(Image);
    return TStatus::Ok;
}

// Qt 6.4's raster engine cuts each blended fill (translucent, gradient or
// textured) of more than 95 spans (a shape a few dozen pixels high) into
// pieces, hands them to QThreadPool::globalInstance() and waits for them all. A piece is a few microseconds of work while each
// hand-off is a trip through the scheduler: on a busy machine a 256-pixel
// disc took ten times as long as painting it on the calling thread. Without a
// pool Qt paints the same pieces in one go, giving the same pixels; while the
// graphics paints, its thread sees none.
thread_local int SerialFills = 0;

struct TSerialFills
{
    TSerialFills() { ++SerialFills; }
    ~TSerialFills() { --SerialFills; }
    TSerialFills(const TSerialFills&) = delete;
    TSerialFills& operator=(const TSerialFills&) = delete;
};

} // namespace

#if defined(DRAW_FILLS_ON_PAINTING_THREAD)

// The build defines DRAW_FILLS_ON_PAINTING_THREAD only where this holds (see
// the library's CMakeLists.txt): Qt 6.4, linked dynamically, libQt6Gui
// importing QThreadPool::globalInstance(). A later Qt fills through a pool of
// its own, on which this would be silently useless; with a static Qt the
// function would be defined twice.
#if QT_VERSION < QT_VERSION_CHECK(6, 4, 0) || QT_VERSION >= QT_VERSION_CHECK(6, 5, 0) || defined(QT_STATIC)
#error "QThreadPool::globalInstance() is replaced for Qt 6.4 linked dynamically only"
#endif

const bool GdiFillsOnPaintingThread = true;

// The executable's definition comes before Qt Core's for the shared
// libraries, so Qt's painting asks this one, which hands out Qt's own pool
// except while the graphics paints on this thread.
QThreadPool* QThreadPool::globalInstance()
{
    using TGlobalInstance = QThreadPool* (*)();
    static const auto QtGlobalInstance =
        reinterpret_cast<TGlobalInstance>(dlsym(RTLD_NEXT, "_ZN11QThreadPool14globalInstanceEv"));
    return SerialFills > 0 || !QtGlobalInstance ? nullptr : QtGlobalInstance();
}

#else

const bool GdiFillsOnPaintingThread = false;

#endif

// ---------------------------------------------------------------------------
// Bitmaps

TGPBitmap::TGPBitmap(int Width, int Height, int Format) : FImage(std::make_unique<QImage>())
{
    if (Format != PixelFormat32bppARGB || !BitmapSizeAllowed(Width, Height)) {
        SetStatus(TStatus::InvalidParameter);
        return;
    }
    // Premultiplied: Qt paints on it directly, where straight ARGB costs a
    // conversion of every span both ways.
    QImage Image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    if (Image.isNull()) {
        SetStatus(TStatus::OutOfMemory);
        return;
    }
    Image.fill(0);
    *FImage = std::move(Image);
}

TGPBitmap::TGPBitmap(std::string_view FileName) : FImage(std::make_unique<QImage>())
{
    const QString Name = QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()));
    if (!QFileInfo(Name).isFile()) {
        SetStatus(TStatus::FileNotFound);
        return;
    }
    QImageReader Reader(Name);
    SetStatus(Decode(Reader, /*ColorManaged=*/true, *FImage));
}

TGPBitmap::TGPBitmap(TStream& Stream) : FImage(std::make_unique<QImage>())
{
    TStreamDevice Device(Stream);
    QImageReader Reader(&Device);
    SetStatus(Decode(Reader, /*ColorManaged=*/false, *FImage));
}

TGPBitmap::~TGPBitmap()
{
    if (FPainter && FPainter->isActive())
        FPainter->end();
}

QPainter* TGPBitmap::Painter()
{
    if (FPainter && FPainter->isActive())
        return FPainter.get();
    FPainter.reset();
    // Another painter (a canvas from GetHDC) holds the pixels.
    if (FImage->paintingActive())
        return nullptr;
    // Converting a straight image and back gives the drawn pixels unchanged:
    // premultiplying what Qt's own unpremultiply gave is exact.
    if (FImage->format() != QImage::Format_ARGB32_Premultiplied)
        FImage->convertTo(QImage::Format_ARGB32_Premultiplied);
    auto P = std::make_unique<QPainter>();
    if (FImage->isNull() || !P->begin(FImage.get()))
        return nullptr;
    FPainter = std::move(P);
    return FPainter.get();
}

void TGPBitmap::EndPainting() const
{
    if (FPainter) {
        if (FPainter->isActive())
            FPainter->end();
        FPainter.reset();
    }
}

void TGPBitmap::Straighten() const
{
    EndPainting();
    // Qt's conversion is the one its painter uses on straight images, so the
    // pixels read are those that painting on straight ARGB32 would leave.
    if (FImage->format() != QImage::Format_ARGB32 && !FImage->isNull())
        FImage->convertTo(QImage::Format_ARGB32);
}

void TGPBitmap::Premultiply()
{
    // Ended as for a straight lock: the lock may detach the pixels from
    // under a painter.
    EndPainting();
    if (FImage->format() != QImage::Format_ARGB32_Premultiplied && !FImage->isNull())
        FImage->convertTo(QImage::Format_ARGB32_Premultiplied);
}

QImage& TGPBitmap::QtImage()
{
    Straighten();
    return *FImage;
}

const QImage& TGPBitmap::QtImage() const
{
    Straighten();
    return *FImage;
}

bool TGPBitmap::IsValid() const
{
    return !FImage->isNull();
}

int TGPBitmap::GetWidth() const
{
    return FImage->width();
}

int TGPBitmap::GetHeight() const
{
    return FImage->height();
}

TStatus TGPBitmap::GetPixel(int X, int Y, ARGB& Color) const
{
    if (!IsValid() || !FImage->valid(X, Y))
        return SetStatus(TStatus::InvalidParameter);
    Straighten();
    Color = reinterpret_cast<const QRgb*>(FImage->constScanLine(Y))[X];
    return SetStatus(TStatus::Ok);
}

TStatus TGPBitmap::SetPixel(int X, int Y, ARGB Color)
{
    if (!IsValid() || !FImage->valid(X, Y))
        return SetStatus(TStatus::InvalidParameter);
    Straighten();
    reinterpret_cast<QRgb*>(FImage->scanLine(Y))[X] = Color;
    return SetStatus(TStatus::Ok);
}

TStatus TGPBitmap::LockBits(const TGPRect& Rect, unsigned Flags, int Format, TGPBitmapData& Data)
{
    if (!IsValid())
        return SetStatus(TStatus::InvalidParameter);
    if (FLocked)
        return SetStatus(TStatus::WrongState);
    if ((Format != PixelFormat32bppARGB && Format != PixelFormat32bppPARGB) ||
        (Flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return SetStatus(TStatus::InvalidParameter);
    if (Rect.Width <= 0 || Rect.Height <= 0 || Rect.X < 0 || Rect.Y < 0 ||
        std::int64_t(Rect.X) + Rect.Width > FImage->width() || std::int64_t(Rect.Y) + Rect.Height > FImage->height())
        return SetStatus(TStatus::InvalidParameter);
    // In either form the lock hands out the pixels themselves.
    if (Format == PixelFormat32bppPARGB)
        Premultiply();
    else
        Straighten();
    Data.Width = Rect.Width;
    Data.Height = Rect.Height;
    Data.Stride = static_cast<int>(FImage->bytesPerLine());
    Data.PixelFormat = Format;
    Data.Scan0 = FImage->scanLine(Rect.Y) + std::size_t(Rect.X) * 4;
    FLocked = true;
    return SetStatus(TStatus::Ok);
}

TStatus TGPBitmap::UnlockBits(TGPBitmapData& Data)
{
    if (!FLocked)
        return SetStatus(TStatus::WrongState);
    FLocked = false;
    Data.Scan0 = nullptr;
    return SetStatus(TStatus::Ok);
}

TStatus TGPBitmap::Save(std::string_view FileName, std::string_view MimeType)
{
    if (!IsValid())
        return SetStatus(TStatus::InvalidParameter);
    if (MimeType != "image/png")
        return SetStatus(TStatus::UnknownImageFormat);
    const QString Name = QString::fromUtf8(FileName.data(), static_cast<qsizetype>(FileName.size()));
    QImageWriter Writer(Name, "png");
    if (Writer.write(QtImage()))
        return SetStatus(TStatus::Ok);
    const QFileInfo Folder(QFileInfo(Name).absolutePath());
    if (!Folder.isDir())
        return SetStatus(TStatus::FileNotFound);
    if (!Folder.isWritable())
        return SetStatus(TStatus::AccessDenied);
    return SetStatus(TStatus::Win32Error);
}

// ---------------------------------------------------------------------------
// Graphics

TGPGraphics::TGPGraphics(TGPBitmap& Bitmap) : FBitmap(&Bitmap)
{
    if (!Bitmap.IsValid())
        FLastStatus = TStatus::InvalidParameter;
}

TGPGraphics::TGPGraphics(TCanvas& Canvas) : FCanvas(&Canvas) {}

TGPGraphics::~TGPGraphics()
{
    if (FHDC)
        FHDC->Release();
}

TStatus TGPGraphics::SetSmoothingMode(TGPSmoothingMode Mode)
{
    if (Mode != SmoothingModeNone && Mode != SmoothingModeAntiAlias)
        return SetStatus(TStatus::InvalidParameter);
    FSmoothing = Mode;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::SetPixelOffsetMode(TGPPixelOffsetMode Mode)
{
    if (Mode != PixelOffsetModeNone && Mode != PixelOffsetModeHighQuality)
        return SetStatus(TStatus::InvalidParameter);
    FPixelOffset = Mode;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::SetInterpolationMode(TGPInterpolationMode Mode)
{
    if (Mode != InterpolationModeLowQuality && Mode != InterpolationModeHighQuality &&
        Mode != InterpolationModeHighQualityBicubic)
        return SetStatus(TStatus::InvalidParameter);
    FInterpolation = Mode;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::SetTextRenderingHint(TGPTextRenderingHint Hint)
{
    if (Hint != TextRenderingHintSingleBitPerPixel && Hint != TextRenderingHintAntiAlias)
        return SetStatus(TStatus::InvalidParameter);
    FTextHint = Hint;
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::SetTransform(const TGPMatrix& Matrix)
{
    float M[6];
    Matrix.GetElements(M);
    if (!std::all_of(M, M + 6, [](float V) { return std::isfinite(V); }))
        return SetStatus(TStatus::InvalidParameter);
    std::copy(M, M + 6, FWorld);
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::GetTransform(TGPMatrix& Matrix) const
{
    Matrix.SetElements(FWorld[0], FWorld[1], FWorld[2], FWorld[3], FWorld[4], FWorld[5]);
    return TStatus::Ok;
}

TStatus TGPGraphics::ResetTransform()
{
    const float Identity[6] = {1, 0, 0, 1, 0, 0};
    std::copy(Identity, Identity + 6, FWorld);
    return SetStatus(TStatus::Ok);
}

static void CombineClip(std::unique_ptr<QPainterPath>& Clip, QPainterPath&& Area, TGPCombineMode Mode)
{
    if (Mode == CombineModeIntersect && Clip)
        Area = Clip->intersected(Area);
    Clip = std::make_unique<QPainterPath>(std::move(Area));
}

TStatus TGPGraphics::SetClip(const TGPRectF& Rect, TGPCombineMode Mode)
{
    if (Mode != CombineModeReplace && Mode != CombineModeIntersect)
        return SetStatus(TStatus::InvalidParameter);
    QPainterPath Area;
    Area.addRect(QRectF(Rect.X, Rect.Y, Rect.Width, Rect.Height).normalized());
    CombineClip(FClip, QtTransformOf(FWorld).map(Area), Mode);
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::SetClip(const TGPRegion& Region, TGPCombineMode Mode)
{
    if (Mode != CombineModeReplace && Mode != CombineModeIntersect)
        return SetStatus(TStatus::InvalidParameter);
    CombineClip(FClip, QtTransformOf(FWorld).map(Region.QtPath()), Mode);
    return SetStatus(TStatus::Ok);
}

TStatus TGPGraphics::ResetClip()
{
    FClip.reset();
    return SetStatus(TStatus::Ok);
}

QPainter* TGPGraphics::BeginDraw(bool Geometry)
{
    if (FHDCHeld) {
        SetStatus(TStatus::ObjectBusy);
        return nullptr;
    }
    QPainter* P = nullptr;
    if (FBitmap) {
        if (!FBitmap->IsValid()) {
            SetStatus(TStatus::InvalidParameter);
            return nullptr;
        }
        P = FBitmap->Painter();
        if (!P) {
            SetStatus(TStatus::GenericError);
            return nullptr;
        }
    } else {
        try {
            P = &FCanvas->Painter();
        } catch (const std::exception&) {
            SetStatus(TStatus::WrongState);
            return nullptr;
        }
    }
    // Whatever the painter held before (a canvas's own transform and clip)
    // is the device this graphics draws on; EndDraw puts it back.
    P->save();
    const QTransform Device = P->worldTransform();
    const QTransform Offset =
        FPixelOffset == PixelOffsetModeNone ? QTransform::fromTranslate(0.5, 0.5) : QTransform();
    if (FClip) {
        P->setWorldTransform(Offset * Device);
        P->setClipPath(*FClip, Qt::IntersectClip);
    }
    P->setWorldTransform(QtTransformOf(FWorld) * (Geometry ? Offset : QTransform()) * Device);
    P->setRenderHint(QPainter::Antialiasing, FSmoothing == SmoothingModeAntiAlias);
    P->setRenderHint(QPainter::SmoothPixmapTransform, true);
    P->setCompositionMode(QPainter::CompositionMode_SourceOver);
    P->setOpacity(1);
    P->setPen(Qt::NoPen);
    P->setBrush(Qt::NoBrush);
    SetStatus(TStatus::Ok);
    return P;
}

void TGPGraphics::EndDraw(QPainter* Painter)
{
    Painter->restore();
}

namespace {

// A curve needing more lines than this, and reaching past the device box, is
// halved first, so that the halves wholly outside cost one line each.
constexpr double SplitAbove = 16;

// Halvings of one curve at most: past 2^40 pieces a curve is far beyond any
// device, and the stack of pending halves stays this deep.
constexpr int MaxHalvings = 40;

// Beyond where a fill may show, in device pixels: the antialiased edge.
constexpr double BoxMargin = 2;

thread_local std::uint64_t LinesMade = 0;

struct TCubic
{
    QPointF P0, P1, P2, P3;
};

double LinesNeeded(const TCubic& C)
{
    return CurveLinesNeeded(C.P0, C.P1, C.P2, C.P3);
}

// The curve lies within its control points' bounds.
QRectF HullOf(const TCubic& C)
{
    const double Left = std::min({C.P0.x(), C.P1.x(), C.P2.x(), C.P3.x()});
    const double Right = std::max({C.P0.x(), C.P1.x(), C.P2.x(), C.P3.x()});
    const double Top = std::min({C.P0.y(), C.P1.y(), C.P2.y(), C.P3.y()});
    const double Bottom = std::max({C.P0.y(), C.P1.y(), C.P2.y(), C.P3.y()});
    return QRectF(QPointF(Left, Top), QPointF(Right, Bottom));
}

// Touching counts, so a hull of no width or height is still tested.
bool Meets(const QRectF& A, const QRectF& B)
{
    return A.left() <= B.right() && B.left() <= A.right() && A.top() <= B.bottom() && B.top() <= A.bottom();
}

bool Within(const QRectF& Inner, const QRectF& Outer)
{
    return Inner.left() >= Outer.left() && Inner.right() <= Outer.right() && Inner.top() >= Outer.top() &&
           Inner.bottom() <= Outer.bottom();
}

void SplitHalves(const TCubic& C, TCubic& First, TCubic& Second)
{
    const QPointF A = (C.P0 + C.P1) / 2, B = (C.P1 + C.P2) / 2, D = (C.P2 + C.P3) / 2;
    const QPointF AB = (A + B) / 2, BD = (B + D) / 2, Mid = (AB + BD) / 2;
    First = {C.P0, A, AB, Mid};
    Second = {Mid, BD, D, C.P3};
}

void AddLines(QPainterPath& Out, const TCubic& C, double Needed)
{
    const int Lines = std::isfinite(Needed) ? std::clamp(static_cast<int>(std::ceil(Needed)), 1, 512) : 1;
    for (int K = 1; K < Lines; ++K) {
        const double U = double(K) / Lines, V = 1 - U;
        const double A = V * V * V, B = 3 * V * V * U, E = 3 * V * U * U, D = U * U * U;
        Out.lineTo(A * C.P0.x() + B * C.P1.x() + E * C.P2.x() + D * C.P3.x(),
                   A * C.P0.y() + B * C.P1.y() + E * C.P2.y() + D * C.P3.y());
    }
    Out.lineTo(C.P3);
    LinesMade += static_cast<std::uint64_t>(Lines);
}

// A piece of the curve wholly outside Box becomes its chord: the area
// between the two lies within the piece's hull, so the fill inside Box is
// the same. A piece within Box, or one needing few lines, is cut within
// CurveTolerance. False when the piece is to be halved.
bool AddPiece(QPainterPath& Out, const TCubic& C, const QRectF& Box, int Halvings)
{
    const QRectF Hull = HullOf(C);
    const double Needed = LinesNeeded(C);
    if (!std::isfinite(Needed) || !Meets(Hull, Box)) {
        Out.lineTo(C.P3);
        ++LinesMade;
        return true;
    }
    if (Needed <= SplitAbove || Halvings == MaxHalvings || Within(Hull, Box)) {
        AddLines(Out, C, Needed);
        return true;
    }
    return false;
}

// The curve cut into lines where it may show in Box, halving what reaches
// past it: a curve of any size costs lines by what of it meets the box, not
// by its length on the device.
void AddCurve(QPainterPath& Out, const TCubic& Curve, const QRectF& Box)
{
    // Most curves are taken whole, before any halving is set up.
    if (AddPiece(Out, Curve, Box, 0))
        return;
    struct TPending
    {
        TCubic Piece;
        int Halvings;
    };
    TPending Stack[MaxHalvings + 1];
    int Top = 0;
    Stack[Top++] = {Curve, 0};
    while (Top > 0) {
        const TPending Item = Stack[--Top];
        if (Item.Halvings > 0 && AddPiece(Out, Item.Piece, Box, Item.Halvings))
            continue;
        // The first half is drawn first, so it goes on top.
        TCubic First, Second;
        SplitHalves(Item.Piece, First, Second);
        Stack[Top++] = {Second, Item.Halvings + 1};
        Stack[Top++] = {First, Item.Halvings + 1};
    }
}

// Path mapped by T, its curves cut into lines within CurveTolerance where
// they may show in Box. Qt cuts curves where the path is, before the
// transform: where a user unit is a fraction of a pixel (a 16-unit icon
// drawn at 256 pixels) it takes pieces far shorter than a pixel, up to 512 a
// curve, and the rasteriser's time goes with their count; and it cuts the
// whole of each curve, so that text magnified far past the device took
// hundreds of megabytes of lines nobody sees.
QPainterPath DeviceLines(const QPainterPath& Path, const QTransform& T, const QRectF& Box)
{
    QPainterPath Out;
    Out.setFillRule(Path.fillRule());
    const int N = Path.elementCount();
    Out.reserve(N);
    QPointF Current;
    for (int I = 0; I < N; ++I) {
        const QPainterPath::Element& E = Path.elementAt(I);
        if (E.type == QPainterPath::MoveToElement) {
            Current = T.map(QPointF(E.x, E.y));
            Out.moveTo(Current);
            continue;
        }
        if (E.type != QPainterPath::CurveToElement || I + 2 >= N) {
            Current = T.map(QPointF(E.x, E.y));
            Out.lineTo(Current);
            continue;
        }
        const TCubic C{Current, T.map(QPointF(E.x, E.y)),
                       T.map(QPointF(Path.elementAt(I + 1).x, Path.elementAt(I + 1).y)),
                       T.map(QPointF(Path.elementAt(I + 2).x, Path.elementAt(I + 2).y))};
        I += 2;
        AddCurve(Out, C, Box);
        Current = C.P3;
    }
    return Out;
}

// Where a fill on P can show, in device pixels: the device's bounds and the
// clip's, widened by the antialiased edge. A device without bounds of its
// own (a picture being recorded) has the clip's alone, or everywhere.
QRectF DeviceBox(const QPainter& P)
{
    constexpr double Everywhere = std::numeric_limits<double>::max() / 4;
    QRectF Box(QPointF(-Everywhere, -Everywhere), QPointF(Everywhere, Everywhere));
    const QPaintDevice* Device = P.device();
    const int Type = Device ? Device->devType() : QInternal::UnknownDevice;
    // Widths are device pixels, at least the painter's units whatever the
    // device's pixel ratio.
    if (Type == QInternal::Image || Type == QInternal::Pixmap || Type == QInternal::Widget ||
        Type == QInternal::Printer)
        Box = QRectF(0, 0, Device->width(), Device->height());
    // Qt answers the clip's bounds in the painter's logical units.
    if (P.hasClipping())
        Box = Box.intersected(P.combinedTransform().mapRect(P.clipBoundingRect()));
    return Box.adjusted(-BoxMargin, -BoxMargin, BoxMargin, BoxMargin);
}

// Fills Path with a magnifying transform of the painter applied here, the
// brush and the brush's area following it; so too a path reaching past the
// device, whose curves Qt would cut whole wherever they lie.
void FillOnDevice(QPainter& P, const QPainterPath& Path, QBrush Brush, const QPainterPath* Area)
{
    const QTransform T = P.worldTransform();
    // Unmagnified, Qt's own cutting is already of pieces near a pixel long.
    const double Scale = std::max(std::hypot(T.m11(), T.m12()), std::hypot(T.m21(), T.m22()));
    if (!T.isAffine() || (!(Scale > 1) && Within(T.mapRect(Path.controlPointRect()), DeviceBox(P)))) {
        if (Area)
            P.setClipPath(*Area, Qt::IntersectClip);
        P.fillPath(Path, Brush);
        return;
    }
    P.setWorldTransform(QTransform());
    if (Area)
        P.setClipPath(T.map(*Area), Qt::IntersectClip);
    if (Brush.style() != Qt::SolidPattern && Brush.style() != Qt::NoBrush)
        Brush.setTransform(Brush.transform() * T);
    P.fillPath(DeviceLines(Path, T, DeviceBox(P)), Brush);
}

TGPStrokeView StrokeViewOf(const QPainter& P)
{
    const QTransform T = P.worldTransform();
    const QRectF Box = DeviceBox(P);
    TGPStrokeView View;
    const double Device[6] = {T.m11(), T.m12(), T.m21(), T.m22(), T.dx(), T.dy()};
    std::copy(Device, Device + 6, View.Device);
    View.Box[0] = Box.left();
    View.Box[1] = Box.top();
    View.Box[2] = Box.right();
    View.Box[3] = Box.bottom();
    return View;
}

} // namespace

TStatus TGPGraphics::GetStrokeView(TGPStrokeView& View)
{
    QPainter* P = BeginDraw();
    if (!P)
        return FLastStatus;
    View = StrokeViewOf(*P);
    EndDraw(P);
    return FLastStatus;
}

std::uint64_t DeviceLinesMade()
{
    return LinesMade;
}

TStatus TGPGraphics::DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path, TGPStrokeMemo* Memo)
{
    const TSerialFills Serial;
    QPainter* P = BeginDraw();
    if (!P)
        return FLastStatus;
    float Coverage = 1;
    const TGPStrokeView View = StrokeViewOf(*P);
    const QPainterPath Outline = Pen.StrokeOutline(Path.QtPath(), Memo, &Coverage, &View);
    if (!Outline.isEmpty()) {
        QColor Color = QtColorOf(Pen.GetColor());
        if (Coverage < 1)
            Color.setAlphaF(Color.alphaF() * Coverage);
        FillOnDevice(*P, Outline, Color, nullptr);
    }
    EndDraw(P);
    return FLastStatus;
}

TStatus TGPGraphics::FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path)
{
    const TSerialFills Serial;
    QPainter* P = BeginDraw();
    if (!P)
        return FLastStatus;
    TGPBrushPaint Paint;
    if (Brush.Paint(Paint))
        FillOnDevice(*P, Path.QtPath(), Paint.Brush, Paint.HasArea ? &Paint.Area : nullptr);
    EndDraw(P);
    return FLastStatus;
}

TStatus TGPGraphics::FillRegion(const TGPBrush& Brush, const TGPRegion& Region)
{
    const TSerialFills Serial;
    QPainter* P = BeginDraw();
    if (!P)
        return FLastStatus;
    TGPBrushPaint Paint;
    if (Brush.Paint(Paint)) {
        P->setRenderHint(QPainter::Antialiasing, false);
        FillOnDevice(*P, Region.QtPath(), Paint.Brush, Paint.HasArea ? &Paint.Area : nullptr);
    }
    EndDraw(P);
    return FLastStatus;
}

TStatus TGPGraphics::DrawImage(const TGPBitmap& Image, float X, float Y)
{
    if (!Image.IsValid())
        return SetStatus(TStatus::InvalidParameter);
    const float W = static_cast<float>(Image.GetWidth()), H = static_cast<float>(Image.GetHeight());
    return DrawImage(Image, TGPRectF{X, Y, W, H}, TGPRectF{0, 0, W, H}, nullptr);
}

// [r g b a 1] times the matrix, on non-premultiplied colours.
static QImage ApplyColorMatrix(const QImage& Source, const TGPColorMatrix& M)
{
    QImage Result = Source.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < Result.height(); ++Y) {
        auto* Row = reinterpret_cast<QRgb*>(Result.scanLine(Y));
        for (int X = 0; X < Result.width(); ++X) {
            const double In[4] = {qRed(Row[X]) / 255.0, qGreen(Row[X]) / 255.0, qBlue(Row[X]) / 255.0,
                                  qAlpha(Row[X]) / 255.0};
            int Out[4];
            for (int C = 0; C < 4; ++C) {
                double V = M.m[4][C];
                for (int I = 0; I < 4; ++I)
                    V += In[I] * M.m[I][C];
                Out[C] = static_cast<int>(std::nearbyint(std::clamp(V, 0.0, 1.0) * 255));
            }
            Row[X] = qRgba(Out[0], Out[1], Out[2], Out[3]);
        }
    }
    return Result;
}

// A scale of the alpha alone, which the painter's opacity gives.
static bool AlphaScaleOnly(const TGPColorMatrix& M)
{
    for (int R = 0; R < 5; ++R)
        for (int C = 0; C < 5; ++C) {
            if (R == 3 && C == 3)
                continue;
            if (M.m[R][C] != (R == C ? 1.0f : 0.0f))
                return false;
        }
    return M.m[3][3] >= 0 && M.m[3][3] <= 1;
}

TStatus TGPGraphics::DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, const TGPRectF& Source,
                               const TGPImageAttributes* Attributes)
{
    if (!Image.IsValid())
        return SetStatus(TStatus::InvalidParameter);
    if (!std::isfinite(Dest.X) || !std::isfinite(Dest.Y) || !std::isfinite(Dest.Width) ||
        !std::isfinite(Dest.Height) || !std::isfinite(Source.X) || !std::isfinite(Source.Y) ||
        !std::isfinite(Source.Width) || !std::isfinite(Source.Height))
        return SetStatus(TStatus::InvalidParameter);
    const QRectF From = QRectF(Source.X, Source.Y, Source.Width, Source.Height)
                            .intersected(QRectF(0, 0, Image.GetWidth(), Image.GetHeight()));
    if (From.isEmpty() || Dest.Width == 0 || Dest.Height == 0)
        return SetStatus(TStatus::Ok);
    const TSerialFills Serial;
    // Images cover whole pixels: the half-pixel offset of pixel-offset mode
    // none is for geometry only.
    QPainter* P = BeginDraw(/*Geometry=*/false);
    if (!P)
        return FLastStatus;
    // The whole image is shared, not copied, unless it is this graphics' own
    // bitmap, whose pixels change under the painter.
    const QRect Aligned = From.toAlignedRect();
    QImage Piece = &Image != FBitmap && Aligned == Image.Pixels().rect() ? Image.Pixels()
                                                                        : Image.Pixels().copy(Aligned);
    QRectF PieceRect(From.x() - Aligned.x(), From.y() - Aligned.y(), From.width(), From.height());
    if (Attributes && Attributes->HasColorMatrix()) {
        if (AlphaScaleOnly(Attributes->ColorMatrix()))
            P->setOpacity(Attributes->ColorMatrix().m[3][3]);
        else
            Piece = ApplyColorMatrix(Piece, Attributes->ColorMatrix());
    }
    const QRectF To(Dest.X, Dest.Y, Dest.Width, Dest.Height);
    const QTransform& T = P->worldTransform();
    if (FInterpolation != InterpolationModeLowQuality && T.m12() == 0 && T.m21() == 0) {
        // Averaging downscale: sampling would drop pixels.
        const QRectF OnDevice = T.mapRect(To);
        const int W = static_cast<int>(std::lround(OnDevice.width()));
        const int H = static_cast<int>(std::lround(OnDevice.height()));
        if (W > 0 && H > 0 && (W < PieceRect.width() || H < PieceRect.height())) {
            Piece = Piece.copy(PieceRect.toAlignedRect())
                        .scaled(std::min<int>(W, int(PieceRect.width())), std::min<int>(H, int(PieceRect.height())),
                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            PieceRect = QRectF(0, 0, Piece.width(), Piece.height());
        }
    }
    P->drawImage(To, Piece, PieceRect);
    EndDraw(P);
    return FLastStatus;
}

TCanvas* TGPGraphics::GetHDC()
{
    if (FHDCHeld) {
        SetStatus(TStatus::ObjectBusy);
        return nullptr;
    }
    if (FBitmap) {
        if (!FBitmap->IsValid()) {
            SetStatus(TStatus::InvalidParameter);
            return nullptr;
        }
        // One painter at a time on a device: the canvas gets the image, in
        // the straight ARGB that canvases read their pixels in.
        FHDC = std::make_unique<TCanvas>(&FBitmap->QtImage());
        FHDCHeld = true;
        SetStatus(TStatus::Ok);
        return FHDC.get();
    }
    FHDCHeld = true;
    SetStatus(TStatus::Ok);
    return FCanvas;
}

TStatus TGPGraphics::ReleaseHDC(TCanvas* Canvas)
{
    if (!FHDCHeld || !Canvas || (FHDC ? Canvas != FHDC.get() : Canvas != FCanvas))
        return SetStatus(TStatus::InvalidParameter);
    if (FHDC) {
        FHDC->Release();
        FHDC.reset();
    }
    FHDCHeld = false;
    return SetStatus(TStatus::Ok);
}
