/*
 * Draws lines, shapes, text and images on a Qt paint device with the canvas's own pen, brush and
 * font. A drawing method calls BeginDraw, which makes sure of a device and announces the change,
 * then Painter, which opens a QPainter when first needed and keeps it until Release; it draws and
 * ends with Changed. The clip rectangle is kept in the canvas so that it outlives the painter. The
 * measuring methods go through FontMetrics and need no device.
 */
#include "graphics.h"
#include "graphics_p.h"

#include "sysutils.h"
#include "typinfo.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QPaintDevice>

#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString ToQt(std::string_view Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

Qt::PenStyle QtPenStyle(TPenStyle Style)
{
    switch (Style) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    case psSolid:
    case psInsideFrame: break;
    }
    return Qt::SolidLine;
}

Qt::BrushStyle QtBrushStyle(TBrushStyle Style)
{
    switch (Style) {
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    // The diagonal names cross over between the two sets; pairing them by letter would flip the
    // slant of the hatching.
    case bsFDiagonal: return Qt::BDiagPattern;
    case bsBDiagonal: return Qt::FDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    case bsSolid: break;
    }
    return Qt::SolidPattern;
}

// Runs of pixels on and off of a thin styled pen; empty for a solid one.
std::vector<int> PenPattern(TPenStyle Style)
{
    switch (Style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
    }
}

// Even entries of Pattern are runs drawn, odd ones are gaps. With {9, 6, 3, 6} and a Period of 24,
// step 40 gives offset 16, less 9 and 6 leaves 1, which falls in the third run: on. An empty
// pattern returns before the modulo, as its Period is 0.
bool PatternOn(const std::vector<int>& Pattern, int Period, int Step)
{
    if (Pattern.empty())
        return true;
    int Offset = Step % Period;
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        if (Offset < Pattern[I])
            return I % 2 == 0;
        Offset -= Pattern[I];
    }
    return true;
}

// The device type is tested first because the static_cast is valid for a QImage alone; other
// devices and null give null.
const QImage* ImageOf(QPaintDevice* Device)
{
    if (!Device || Device->devType() != QInternal::Image)
        return nullptr;
    return static_cast<const QImage*>(Device);
}

} // namespace

constinit const TClassInfo TCanvas::ClassInfo = MakeClassInfo<TCanvas>("TCanvas", &TPersistent::ClassInfo);

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>())
{
}

TCanvas::TCanvas(QPaintDevice* Device) : TCanvas()
{
    FDevice = Device;
}

TCanvas::~TCanvas()
{
    Release();
}

// Setting the same device again keeps the painter and the clip. For another one, the painter must
// be ended on the old device before the pointer changes, and the clip is dropped with it.
void TCanvas::SetDevice(QPaintDevice* Value)
{
    if (Value == FDevice)
        return;
    Release();
    FDevice = Value;
    FClipping = false;
}

// Opens the painter at the first call and returns the same one until Release. It reaches FPainter
// after begin has succeeded, so a failure leaves no half-open painter behind and the next call
// tries again.
QPainter& TCanvas::Painter()
{
    if (FPainter)
        return *FPainter;
    if (!RequireDevice())
        throw EInvalidOperation("Canvas does not allow drawing");
    auto P = std::make_unique<QPainter>();
    if (!P->begin(FDevice))
        throw EInvalidOperation("Canvas does not allow drawing");
    // Pixel-exact drawing as the platform's: no smoothing of edges; text
    // keeps Qt's own smoothing.
    P->setRenderHint(QPainter::Antialiasing, false);
    P->setRenderHint(QPainter::TextAntialiasing, true);
    // A clip set while no painter was open, or kept from a released one, takes effect here.
    if (FClipping)
        P->setClipRect(ToQt(FClip));
    FPainter = std::move(P);
    return *FPainter;
}

// Pen, brush and font set on the painter are lost here, so the drawing methods set what they need
// again at each call.
void TCanvas::Release()
{
    if (!FPainter)
        return;
    FPainter->end();
    FPainter.reset();
}

// This body leaves FDevice as it is; if it is still null afterwards, RequireDevice returns null
// and BeginDraw raises.
void TCanvas::CreateHandle()
{
}

QPaintDevice* TCanvas::RequireDevice()
{
    if (!FDevice)
        CreateHandle();
    return FDevice;
}

QFontMetrics TCanvas::FontMetrics()
{
    const QFont& F = FFont->QtFont();
    QPaintDevice* Device = RequireDevice();
    // Without a device the text is measured with the font alone, so measuring works where drawing
    // would raise.
    return Device ? QFontMetrics(F, Device) : QFontMetrics(F);
}

// Raises without a device, returns false when there is nothing to draw on, and otherwise fires
// OnChanging and returns true. A caller that gets true finishes with Changed, so the two events
// come in pairs.
bool TCanvas::BeginDraw()
{
    if (!RequireDevice())
        throw EInvalidOperation("Canvas does not allow drawing");
    // An image without pixels (an empty bitmap) takes nothing, silently; a
    // recorded page has no size until something is drawn on it.
    const QImage* Image = ImageOf(FDevice);
    if (Image && (Image->width() <= 0 || Image->height() <= 0))
        return false;
    Changing();
    return true;
}

void TCanvas::DrawImage(const TRect& Dest, const QImage& Image)
{
    // The image is tested before BeginDraw, so that a null one does not fire OnChanging without
    // the OnChange that should follow.
    if (Image.isNull() || !BeginDraw())
        return;
    Painter().drawImage(ToQt(Dest), Image);
    Changed();
}

void TCanvas::Changing()
{
    OnChanging(this);
}

void TCanvas::Changed()
{
    OnChange(this);
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic)
{
    if (!Graphic || Graphic->Empty())
        return;
    StretchDraw(Bounds(X, Y, Graphic->Width(), Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic)
{
    if (!Graphic || Graphic->Empty() || !BeginDraw())
        return;
    Graphic->Draw(*this, R);
    Changed();
}

void TCanvas::PreparePen()
{
    QPainter& P = Painter();
    if (FPen->Style() == psClear) {
        P.setPen(Qt::NoPen);
        return;
    }
    QPen Pen(QtColor(FPen->Color()));
    Pen.setStyle(QtPenStyle(FPen->Style()));
    // A width of 0 or less counts as 1.
    if (FPen->Width() <= 1) {
        // Thin lines are stepped pixel by pixel (DrawLine), the pattern there.
        Pen.setWidth(1);
        Pen.setStyle(Qt::SolidLine);
    } else {
        Pen.setWidth(FPen->Width());
        Pen.setCapStyle(Qt::RoundCap);
        Pen.setJoinStyle(Qt::RoundJoin);
    }
    P.setPen(Pen);
}

void TCanvas::PrepareBrush()
{
    QPainter& P = Painter();
    P.setBrush(QBrush(QtColor(FBrush->Color()), QtBrushStyle(FBrush->Style())));
}

void TCanvas::PrepareFont()
{
    Painter().setFont(FFont->QtFont());
}

// Draws from From up to, for thin pens, but not including To. The caller must have called
// BeginDraw and PreparePen, since the painter's current pen gives the colour and width.
void TCanvas::DrawLine(TPoint From, TPoint To)
{
    if (FPen->Style() == psClear || From == To)
        return;
    QPainter& P = Painter();
    if (FPen->Width() > 1) {
        // A wide line is centred on the pixel centres of its ends.
        P.drawLine(QPointF(From.X + 0.5, From.Y + 0.5), QPointF(To.X + 0.5, To.Y + 0.5));
        return;
    }
    const bool Solid = FPen->Style() == psSolid || FPen->Style() == psInsideFrame;
    if (Solid && (From.X == To.X || From.Y == To.Y) && P.transform().type() == QTransform::TxNone &&
        !P.testRenderHint(QPainter::Antialiasing)) {
        // The same pixels as the stepped line below, end point left out.
        const int Left = From.X < To.X ? From.X : From.X > To.X ? To.X + 1 : From.X;
        const int Top = From.Y < To.Y ? From.Y : From.Y > To.Y ? To.Y + 1 : From.Y;
        const int Width = From.X == To.X ? 1 : std::abs(To.X - From.X);
        const int Height = From.Y == To.Y ? 1 : std::abs(To.Y - From.Y);
        P.fillRect(QRect(Left, Top, Width, Height), P.pen().color());
        return;
    }
    // A thin line is stepped pixel by pixel, so that the end point is left
    // out whatever the direction; styled pens skip pixels by their pattern.
    const std::vector<int> Pattern = PenPattern(FPen->Style());
    const int Period = std::accumulate(Pattern.begin(), Pattern.end(), 0);
    QPolygon Points;
    // Bresenham's line, with DY held negative so that one Error serves both axes. From (0,0) to
    // (3,1), DX is 3, DY -1 and Error starts at 2; the points are (0,0), (1,0) and (2,1), and the
    // loop stops on reaching (3,1).
    const int DX = std::abs(To.X - From.X), DY = -std::abs(To.Y - From.Y);
    const int SX = From.X < To.X ? 1 : -1, SY = From.Y < To.Y ? 1 : -1;
    int Error = DX + DY;
    int X = From.X, Y = From.Y;
    // Step counts pixels from 0 for this line, so the pattern starts afresh on the next segment of
    // a polyline or rectangle.
    for (int Step = 0; X != To.X || Y != To.Y; ++Step) {
        if (PatternOn(Pattern, Period, Step))
            Points << QPoint(X, Y);
        const int E2 = 2 * Error;
        if (E2 >= DY) {
            Error += DY;
            X += SX;
        }
        if (E2 <= DX) {
            Error += DX;
            Y += SY;
        }
    }
    P.drawPoints(Points);
}

void TCanvas::LineTo(int X, int Y)
{
    if (!BeginDraw())
        return;
    PreparePen();
    DrawLine(FPenPos, {X, Y});
    // The position moves even when a clear pen drew nothing, but not when BeginDraw returned
    // false.
    FPenPos = {X, Y};
    Changed();
}

void TCanvas::Polyline(const TPoint* Points, int Count)
{
    if (Count < 2)
        return;
    if (!BeginDraw())
        return;
    PreparePen();
    // With a thin pen, the joint a segment leaves out is painted as the start of the next; the
    // last point of an open line stays unpainted. FPenPos is not used or moved.
    for (int I = 1; I < Count; ++I)
        DrawLine(Points[I - 1], Points[I]);
    Changed();
}

void TCanvas::FillRect(const TRect& R)
{
    if (FBrush->Style() == bsClear || R.IsEmpty())
        return;
    if (!BeginDraw())
        return;
    Painter().fillRect(ToQt(R), QBrush(QtColor(FBrush->Color()), QtBrushStyle(FBrush->Style())));
    Changed();
}

// Draws a one-pixel border inside R in the brush colour, whatever the brush style; the pen plays
// no part. Right and Bottom are exclusive: a rectangle from 0 to 10 has its last column at 9.
void TCanvas::FrameRect(const TRect& R)
{
    if (R.IsEmpty())
        return;
    if (!BeginDraw())
        return;
    QPainter& P = Painter();
    const QColor C = QtColor(FBrush->Color());
    P.fillRect(QRect(R.Left, R.Top, R.Width(), 1), C);
    P.fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), C);
    P.fillRect(QRect(R.Left, R.Top, 1, R.Height()), C);
    P.fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), C);
    Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2)
{
    // The corners may come in either order; (10, 8) and (2, 3) become left 2, top 3, right 10,
    // bottom 8.
    const TRect R(std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2));
    if (R.IsEmpty())
        return;
    if (!BeginDraw())
        return;
    QPainter& P = Painter();
    if (FBrush->Style() != bsClear)
        P.fillRect(ToQt(R), QBrush(QtColor(FBrush->Color()), QtBrushStyle(FBrush->Style())));
    if (FPen->Style() != psClear) {
        PreparePen();
        P.setBrush(Qt::NoBrush);
        // A one-pixel square would have its corners all equal, and DrawLine draws nothing between
        // equal points, so thin shapes are filled instead.
        if (FPen->Width() <= 1 && (R.Width() == 1 || R.Height() == 1)) {
            P.fillRect(ToQt(R), QtColor(FPen->Color()));
        } else if (FPen->Width() <= 1) {
            // Around the last column and row, each edge leaving out its end,
            // which the next edge paints: the pen's pattern applies too.
            const TPoint Corners[] = {{R.Left, R.Top}, {R.Right - 1, R.Top}, {R.Right - 1, R.Bottom - 1},
                                      {R.Left, R.Bottom - 1}, {R.Left, R.Top}};
            for (int I = 1; I < 5; ++I)
                DrawLine(Corners[I - 1], Corners[I]);
        } else {
            // PreparePen gives wide pens round joins; the mitre join makes the rectangle's corners
            // square.
            QPen Pen = P.pen();
            Pen.setJoinStyle(Qt::MiterJoin);
            P.setPen(Pen);
            // The half pixel puts the outline on the centres of the border pixels: from 0 to 10 it
            // runs from 0.5 to 9.5.
            P.drawRect(QRectF(R.Left + 0.5, R.Top + 0.5, R.Width() - 1, R.Height() - 1));
        }
    }
    Changed();
}

// Reads without BeginDraw, so no event is fired. A device that is not an image, no device, or a
// point outside gives -1.
TColor TCanvas::Pixels(int X, int Y)
{
    const QImage* Image = ImageOf(FDevice);
    if (!Image || !Image->valid(X, Y))
        return -1;
    return ColorFromQt(Image->pixel(X, Y));
}

void TCanvas::SetPixels(int X, int Y, TColor Color)
{
    if (!BeginDraw())
        return;
    Painter().fillRect(QRect(X, Y, 1, 1), QtColor(Color));
    Changed();
}

void TCanvas::TextOut(int X, int Y, std::string_view Text)
{
    if (!BeginDraw())
        return;
    PrepareFont();
    QPainter& P = Painter();
    const QString S = ToQt(Text);
    const QFontMetrics Metrics = P.fontMetrics();
    const int Width = Metrics.horizontalAdvance(S);
    if (FBrush->Style() != bsClear)
        P.fillRect(QRect(X, Y, Width, Metrics.height()), QtColor(FBrush->Color()));
    P.setPen(QtColor(FFont->Color()));
    // Y is the top of the text, while Qt places text by its baseline, hence the ascent.
    P.drawText(X, Y + Metrics.ascent(), S);
    // The position moves to the end of the text, where a following TextOut or LineTo can go on.
    FPenPos = {X + Width, Y};
    Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, std::string_view Text)
{
    if (!BeginDraw())
        return;
    PrepareFont();
    QPainter& P = Painter();
    if (FBrush->Style() != bsClear)
        P.fillRect(ToQt(R), QtColor(FBrush->Color()));
    P.save();
    // Intersecting keeps the canvas's own clip in force inside R; the save and restore around it
    // bring the former clip back.
    P.setClipRect(ToQt(R), FClipping ? Qt::IntersectClip : Qt::ReplaceClip);
    P.setPen(QtColor(FFont->Color()));
    P.drawText(X, Y + P.fontMetrics().ascent(), ToQt(Text));
    P.restore();
    Changed();
}

TTextMetric TCanvas::TextMetrics()
{
    const QFont& F = FFont->QtFont();
    const QFontMetrics Metrics = FontMetrics();
    TTextMetric M;
    M.Ascent = Metrics.ascent();
    M.Descent = Metrics.descent();
    M.Height = M.Ascent + M.Descent;
    // An ascent of 12 and a descent of 3 with a 13-pixel font give 15 - 13 = 2; a font size above
    // the height gives 0.
    M.InternalLeading = std::max(0, M.Height - F.pixelSize());
    M.ExternalLeading = Metrics.leading();
    M.AveCharWidth = Metrics.averageCharWidth();
    M.MaxCharWidth = Metrics.maxWidth();
    return M;
}

TSize TCanvas::TextExtent(std::string_view Text)
{
    const QFontMetrics Metrics = FontMetrics();
    // The height comes from the font alone, so an empty text has width 0 and a full line's height.
    return {Metrics.horizontalAdvance(ToQt(Text)), Metrics.ascent() + Metrics.descent()};
}

int TCanvas::TextWidth(std::string_view Text)
{
    return TextExtent(Text).cx;
}

int TCanvas::TextHeight(std::string_view Text)
{
    return TextExtent(Text).cy;
}

// Translates the DT_ flags to Qt's, measures the text in R, then either stores the size in R
// (DT_CALCRECT) or draws. Measuring comes first because the background and the result both depend
// on the text's bounds.
int TCanvas::DrawText(std::string_view Text, TRect& R, unsigned Format)
{
    const QFontMetrics Metrics = FontMetrics();
    const bool SingleLine = Format & DT_SINGLELINE;
    int Flags = 0;
    if (Format & DT_CENTER)
        Flags |= Qt::AlignHCenter;
    else if (Format & DT_RIGHT)
        Flags |= Qt::AlignRight;
    else
        Flags |= Qt::AlignLeft;
    // Vertical placement applies to single lines only, as on the platform.
    if (SingleLine && (Format & DT_VCENTER))
        Flags |= Qt::AlignVCenter;
    else if (SingleLine && (Format & DT_BOTTOM))
        Flags |= Qt::AlignBottom;
    else
        Flags |= Qt::AlignTop;
    if (SingleLine)
        Flags |= Qt::TextSingleLine;
    else if (Format & DT_WORDBREAK)
        Flags |= Qt::TextWordWrap;
    if (Format & DT_EXPANDTABS)
        Flags |= Qt::TextExpandTabs;
    if (!(Format & DT_NOPREFIX))
        Flags |= (Format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
    if (Format & DT_NOCLIP)
        Flags |= Qt::TextDontClip;

    QString S = ToQt(Text);
    // Shortening to R's width would spoil the measure that DT_CALCRECT asks for, so the full text
    // is kept there.
    if ((Format & DT_END_ELLIPSIS) && !(Format & DT_CALCRECT))
        S = Metrics.elidedText(S, Qt::ElideRight, R.Width(), Flags & Qt::TextShowMnemonic);
    const QRect Box = ToQt(R);
    const QRect Bounds = Metrics.boundingRect(Box, Flags, S);
    // Left and Top stay as given, nothing is drawn and no event is fired.
    if (Format & DT_CALCRECT) {
        R.Right = R.Left + Bounds.width();
        R.Bottom = R.Top + Bounds.height();
        return Bounds.height();
    }
    if (!BeginDraw())
        return Bounds.height();
    PrepareFont();
    QPainter& P = Painter();
    // The background covers the text's own bounds, cut to R, and not the whole of R.
    if (FBrush->Style() != bsClear)
        P.fillRect(Bounds.intersected(Box), QtColor(FBrush->Color()));
    P.save();
    if (Format & DT_RTLREADING)
        P.setLayoutDirection(Qt::RightToLeft);
    P.setPen(QtColor(FFont->Color()));
    P.drawText(Box, Flags, S);
    P.restore();
    Changed();
    // For centred or bottom text the result runs from R.Top to the end of the text: with R.Top 10
    // and an inclusive bottom of 29 it is 20.
    if (Flags & (Qt::AlignVCenter | Qt::AlignBottom))
        return Bounds.bottom() + 1 - R.Top;
    return Bounds.height();
}

void TCanvas::CopyRect(const TRect& DestRect, TCanvas& Source, const TRect& SourceRect)
{
    // The source must be an image, as its pixels are read directly; the test comes before
    // BeginDraw so that a refusal fires no event.
    const QImage* Image = ImageOf(Source.Device());
    if (!Image)
        throw EInvalidOperation("Canvas does not allow drawing");
    if (!BeginDraw())
        return;
    QPainter& P = Painter();
    // A copy within one image must read the pixels before they change.
    if (&Source == this)
        P.drawImage(ToQt(DestRect), Image->copy(ToQt(SourceRect)));
    else
        P.drawImage(ToQt(DestRect), *Image, ToQt(SourceRect));
    Changed();
}

TRect TCanvas::DeviceRect() const
{
    if (!FDevice)
        return {};
    return {0, 0, FDevice->width(), FDevice->height()};
}

TRect TCanvas::ClipRect() const
{
    if (!FClipping)
        return DeviceRect();
    // The clip is stored as given and may reach past the device, so it is cut to it here.
    return IntersectRect(FClip, DeviceRect());
}

void TCanvas::SetClipRect(const TRect& R)
{
    // The rectangle is stored for painters opened later and applied at once to one already open.
    FClipping = true;
    FClip = R;
    if (FPainter)
        FPainter->setClipRect(ToQt(R));
}

void TCanvas::ResetClipRect()
{
    FClipping = false;
    if (FPainter)
        FPainter->setClipping(false);
}

TDeviceMetrics TCanvas::Metrics() const
{
    TDeviceMetrics M;
    if (!FDevice)
        return M;
    M.HorzRes = FDevice->width();
    M.VertRes = FDevice->height();
    // Images keep the screen's logical resolution whatever their files said.
    const bool Image = FDevice->devType() == QInternal::Image;
    M.LogPixelsX = !Image && FDevice->logicalDpiX() > 0 ? FDevice->logicalDpiX() : DefaultPixelsPerInch;
    M.LogPixelsY = !Image && FDevice->logicalDpiY() > 0 ? FDevice->logicalDpiY() : DefaultPixelsPerInch;
    // Pixels to millimetres, rounded to the nearest: 800 pixels at 96 per inch are 211.67, which
    // gives 212.
    M.HorzSize = static_cast<int>(M.HorzRes * 25.4 / M.LogPixelsX + 0.5);
    M.VertSize = static_cast<int>(M.VertRes * 25.4 / M.LogPixelsY + 0.5);
    // A size in millimetres reported by the device itself replaces the computed one, except for
    // images.
    if (!Image && FDevice->widthMM() > 0)
        M.HorzSize = FDevice->widthMM();
    if (!Image && FDevice->heightMM() > 0)
        M.VertSize = FDevice->heightMM();
    return M;
}
