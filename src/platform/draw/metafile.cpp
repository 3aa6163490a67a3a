/*
 * Records drawing into a QPicture and replays it on another canvas, stretched over a rectangle or
 * one to one. A TMetafileCanvas paints into the metafile's picture and must be destroyed before
 * the page is played or saved, because its destructor completes the recording. Play and Draw both
 * go through PlayTransformed, which does the scaling; the metafile's width and height are the
 * extent that Draw stretches.
 */
#include "metafile.h"
#include "platformtexts.h"

#include "streams.h"

#include <QBuffer>
#include <QPainter>
#include <QPicture>

#include <cmath>

constinit const TClassInfo TMetafile::ClassInfo = MakeClassInfo<TMetafile>("TMetafile", &TGraphic::ClassInfo);

TMetafile::TMetafile() : FPicture(std::make_unique<QPicture>()) {}

TMetafile::~TMetafile() = default;

void TMetafile::Assign(const TPersistent* Source)
{
    const auto* Other = dynamic_cast<const TMetafile*>(Source);
    if (!Other) {
        TGraphic::Assign(Source);
        return;
    }
    *FPicture = *Other->FPicture;
    FWidth = Other->FWidth;
    FHeight = Other->FHeight;
    Changed(this);
}

bool TMetafile::Empty() const
{
    return FPicture->isNull();
}

void TMetafile::SetWidth(int Value)
{
    FWidth = Value;
}

void TMetafile::SetHeight(int Value)
{
    FHeight = Value;
}

void TMetafile::PlayTransformed(TCanvas& Canvas, double X, double Y, double ScaleX, double ScaleY)
{
    if (FPicture->isNull())
        return;
    QPainter& P = Canvas.Painter();
    P.save();
    P.translate(X, Y);
    // A picture replays scaled by the target's resolution against the one
    // it was recorded at (the screen's); undoing that keeps recorded pixels
    // as device pixels, text included.
    QPaintDevice* Target = P.device();
    // Recorded at 96 and replayed at 600 dots per inch, the factor is 96 / 600 = 0.16, which
    // cancels the enlargement of 6.25 that the replay applies. The max avoids a division by zero.
    const double DpiX = double(FPicture->logicalDpiX()) / std::max(1, Target->logicalDpiX());
    const double DpiY = double(FPicture->logicalDpiY()) / std::max(1, Target->logicalDpiY());
    P.scale(ScaleX * DpiX, ScaleY * DpiY);
    P.drawPicture(0, 0, *FPicture);
    P.restore();
}

void TMetafile::Play(TCanvas& Canvas, int X, int Y)
{
    PlayTransformed(Canvas, X, Y, 1, 1);
}

void TMetafile::Draw(TCanvas& ACanvas, const TRect& R)
{
    // The extent is a divisor below, and it is 0 until someone sets it; such a page draws nothing.
    if (FWidth <= 0 || FHeight <= 0)
        return;
    PlayTransformed(ACanvas, R.Left, R.Top, double(R.Width()) / FWidth, double(R.Height()) / FHeight);
}

void TMetafile::LoadFromStream(TStream&)
{
    // Pages are recorded and saved, never read back.
    throw EInvalidGraphicOperation(PlatformText("Les pages enregistrées ne peuvent pas être chargées."));
}

void TMetafile::SaveToStream(TStream& Stream)
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    if (!FPicture->save(&Buffer))
        throw EInvalidGraphicOperation(PlatformText("La page enregistrée n'a pas pu être sauvegardée."));
    Stream.WriteBuffer(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

// TMetafileCanvas

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, int ReferencePixelsPerInch)
    : TCanvas(AMetafile->FPicture.get()), FMetafile(AMetafile), FReference(ReferencePixelsPerInch)
{
    AMetafile->FPicture->setBoundingRect(QRect(0, 0, AMetafile->Width(), AMetafile->Height()));
    Font().SetPixelsPerInch(ReferencePixelsPerInch);
    Painter();
}

TMetafileCanvas::~TMetafileCanvas()
{
    // The recording ends first; then the bounding rectangle is set again, as the extent may have
    // changed since the constructor. The metafile must still exist here.
    Release();
    FMetafile->FPicture->setBoundingRect(QRect(0, 0, FMetafile->Width(), FMetafile->Height()));
}

void TMetafileCanvas::SetMapping(int WindowWidth, int WindowHeight, int ViewportWidth, int ViewportHeight)
{
    if (WindowWidth <= 0 || WindowHeight <= 0)
        return;
    QPainter& P = Painter();
    // Starting from the identity makes a second call replace the mapping, not multiply it. A
    // window of 1000 on a viewport of 2000 puts logical 50 at device 100.
    P.resetTransform();
    P.scale(double(ViewportWidth) / WindowWidth, double(ViewportHeight) / WindowHeight);
}
