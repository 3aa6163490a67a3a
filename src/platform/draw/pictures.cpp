/*
 * Loads, converts, draws and saves bitmaps, PNG images and icons, leaving decoding and painting to
 * Qt. A picture owns one graphic, whose class a file extension selects through a registry that
 * lives from InitializePictureFormats to FinalizePictureFormats. Each graphic keeps its pixels in
 * a QImage. The loaders read the whole stream, check and decode it, and only then replace that
 * image, so a failed load leaves the old content in place. Changes travel upwards through Changed:
 * from a bitmap's canvas to the bitmap, and from a graphic to the picture that owns it.
 */
#include "graphics.h"
#include "platformtexts.h"
#include "graphics_p.h"
#include "resources.h"

#include "fileutil.h"
#include "streams.h"
#include "ustring.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// ------------------------------------------------------------ file data

void WriteBytes(TStream& Stream, const QByteArray& Bytes)
{
    Stream.WriteBuffer(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

// Folds the bytes in from the highest down, so 28 00 00 00 gives 0x28, which is 40. The cast to
// unsigned char keeps a byte of 0x80 or more from spreading its sign into the higher bits. The
// caller must make sure that four bytes exist from At on.
std::uint32_t ReadLE32(const std::string& Data, std::size_t At)
{
    std::uint32_t V = 0;
    for (int I = 3; I >= 0; --I)
        V = (V << 8) | static_cast<unsigned char>(Data[At + static_cast<std::size_t>(I)]);
    return V;
}

std::uint16_t ReadLE16(const std::string& Data, std::size_t At)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(Data[At]) |
                                      (static_cast<unsigned char>(Data[At + 1]) << 8));
}

// Overwrites four bytes in place and never grows the string, which must already reach At + 4.
void WriteLE32(std::string& Data, std::size_t At, std::uint32_t V)
{
    for (int I = 0; I < 4; ++I)
        Data[At + static_cast<std::size_t>(I)] = static_cast<char>((V >> (8 * I)) & 0xFF);
}

constexpr std::size_t BitmapFileHeaderSize = 14;

// A bitmap file built in memory around a bitmap resource has "BM" and
// nothing else in its file header: the offset of the pixels and the file
// size are worked out from the info header that follows.
void CompleteBitmapFileHeader(std::string& Data)
{
    // An offset that is already set is kept. The 30 bytes asked for here cover the reads at 10, 14
    // and 24 below; the longer header has its own size test.
    if (Data.size() < BitmapFileHeaderSize + 16 || ReadLE32(Data, 10) != 0)
        return;
    const std::uint32_t InfoSize = ReadLE32(Data, 14);
    std::uint64_t Colours = 0, EntrySize = 4, Masks = 0;
    if (InfoSize == 12) { // the old core header: three-byte colour entries
        const unsigned BitCount = ReadLE16(Data, 24);
        EntrySize = 3;
        Colours = BitCount <= 8 ? 1u << BitCount : 0;
    } else if (InfoSize >= 40 && Data.size() >= BitmapFileHeaderSize + 40) {
        const unsigned BitCount = ReadLE16(Data, 28);
        const std::uint32_t Compression = ReadLE32(Data, 30);
        const std::uint32_t ClrUsed = ReadLE32(Data, 46);
        // A colour count of zero stands for the full table of the depth: 8 bits give 1 << 8 = 256
        // entries. Above 8 bits there is a table only if the header states a count.
        Colours = ClrUsed ? ClrUsed : (BitCount <= 8 ? 1u << BitCount : 0);
        // Colour masks follow a 40-byte header for bit-field pixels.
        if (InfoSize == 40 && Compression == 3)
            Masks = 12;
        else if (InfoSize == 40 && Compression == 6)
            Masks = 16;
    } else {
        return;
    }
    // Summed in 64 bits, so that a huge colour count cannot wrap round to a small offset. An 8-bit
    // bitmap with a 40-byte header and no stated count gives 14 + 40 + 0 + 256 * 4 = 1078; with
    // the 12-byte header it is 14 + 12 + 256 * 3 = 794.
    const std::uint64_t Offset = BitmapFileHeaderSize + InfoSize + Masks + Colours * EntrySize;
    if (Offset >= Data.size())
        return; // a header that promises more than there is: the reader refuses it
    WriteLE32(Data, 10, static_cast<std::uint32_t>(Offset));
    WriteLE32(Data, 2, static_cast<std::uint32_t>(Data.size()));
}

// Whether the rows of an uncompressed bitmap are all in the file: the
// platform's reader makes the whole image a header promises and fills what
// is missing, so a few bytes could otherwise claim millions of pixels.
// Compressed pixels cannot be measured before decoding and are left to it.
bool BitmapPixelsPresent(const std::string& Data)
{
    // True also means "cannot tell": data too short to measure, or with a header of another size,
    // goes on to the decoder, which decides.
    if (Data.size() < BitmapFileHeaderSize + 16)
        return true;
    const std::uint32_t InfoSize = ReadLE32(Data, 14);
    std::uint64_t Width = 0, Height = 0, BitCount = 0;
    if (InfoSize == 12) {
        Width = ReadLE16(Data, 18);
        Height = ReadLE16(Data, 20);
        BitCount = ReadLE16(Data, 24);
    } else if (InfoSize >= 40 && Data.size() >= BitmapFileHeaderSize + 40) {
        const std::uint32_t Compression = ReadLE32(Data, 30);
        if (Compression != 0 && Compression != 3 && Compression != 6)
            return true;
        const auto SignedWidth = static_cast<std::int32_t>(ReadLE32(Data, 18));
        const auto SignedHeight = static_cast<std::int32_t>(ReadLE32(Data, 22));  // negative: rows top down
        // Widened to 64 bits before the sign is turned, because -2147483648 has no positive
        // counterpart in 32 bits.
        Width = static_cast<std::uint64_t>(SignedWidth < 0 ? -static_cast<std::int64_t>(SignedWidth) : SignedWidth);
        Height = static_cast<std::uint64_t>(SignedHeight < 0 ? -static_cast<std::int64_t>(SignedHeight) : SignedHeight);
        BitCount = ReadLE16(Data, 28);
    } else {
        return true;
    }
    const std::uint64_t Offset = ReadLE32(Data, 10);
    // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, and (240 +
    // 31) / 32 * 4 = 32 bytes.
    const std::uint64_t RowBytes = (Width * BitCount + 31) / 32 * 4;
    if (Offset > Data.size())
        return false;
    // Divides the bytes that are left instead of multiplying height by row size, a product that
    // could overflow even 64 bits. The test for zero keeps a width or depth of 0 out of the
    // division.
    return RowBytes == 0 || Height <= (Data.size() - Offset) / RowBytes;
}

// The depth has to come from the file's own header, since decoded pixels are normalized to 32 bits
// and no longer show it. A depth without a matching format gives pfDevice.
TPixelFormat PixelFormatOfBitmapFile(const std::string& Data)
{
    if (Data.size() < BitmapFileHeaderSize + 16)
        return pfDevice;
    const std::uint32_t InfoSize = ReadLE32(Data, 14);
    const unsigned BitCount = InfoSize == 12 ? ReadLE16(Data, 24) : ReadLE16(Data, 28);
    switch (BitCount) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfDevice;
    }
}

// Images are kept in two 32-bit formats: opaque, or with premultiplied
// alpha, which QPainter draws fastest; their resolution is the screen's.
QImage Normalized(const QImage& Source)
{
    QImage Image = Source.convertToFormat(Source.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
    Image.setDotsPerMeterX(3780);
    Image.setDotsPerMeterY(3780);
    return Image;
}

// A decoding failure comes back as a null image, not as an exception; callers must test for it.
QImage ReadImage(const std::string& Data, const char* Format)
{
    QImage Image;
    Image.loadFromData(reinterpret_cast<const uchar*>(Data.data()), static_cast<int>(Data.size()), Format);
    return Image;
}

// Encodes into a byte array first, so that an encoding error is raised before anything of the
// image reaches the target stream.
QByteArray WriteImage(const QImage& Image, const char* Format)
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    if (!Writer.write(Image))
        throw EInvalidGraphicOperation(PlatformText("Impossible d'enregistrer l'image : ") +
                                       Writer.errorString().toStdString());
    return Bytes;
}

// ------------------------------------------------------------ format registry

struct TFileFormat
{
    std::string Extension; // lower case, without its dot
    std::string Description;
    TGraphicClass Class;
};

// Null before InitializePictureFormats and after FinalizePictureFormats, so each user of the list
// tests it first. The order matters: a lookup takes the first match.
std::vector<TFileFormat>* FileFormats = nullptr;

// Gives registrations and lookups the same key: ".PNG" and "png" both become "png". Only one
// leading dot is removed.
std::string NormalizedExtension(std::string_view Extension)
{
    if (!Extension.empty() && Extension.front() == '.')
        Extension.remove_prefix(1);
    return LowerCase(Extension);
}

// The caller owns the result. The cast is unchecked and relies on Class descending from TGraphic,
// which RegisterFileFormat enforces for the classes it adds.
TGraphic* NewGraphicOf(TGraphicClass Class)
{
    TObject* Object = Class ? Class->CreateInstance() : nullptr;
    if (!Object)
        throw EInvalidGraphicOperation("Cannot create a picture of an abstract class");
    return static_cast<TGraphic*>(Object);
}

} // namespace

// Has to run before the first RegisterFileFormat, which raises an exception while there is no
// list.
void InitializePictureFormats()
{
    FileFormats = new std::vector<TFileFormat>{
        {"bmp", "Bitmaps", &TBitmap::ClassInfo},
        {"png", "Portable Network Graphics", &TPngImage::ClassInfo},
        {"ico", "Icons", &TIcon::ClassInfo},
    };
}

// Leaves the pointer null, so a class unregistered or an extension looked up afterwards meets "no
// list" and not freed memory.
void FinalizePictureFormats()
{
    delete std::exchange(FileFormats, nullptr);
}

// ------------------------------------------------------------ TGraphic

constinit const TClassInfo TGraphic::ClassInfo = MakeClassInfo<TGraphic>("TGraphic", &TPersistent::ClassInfo);

TGraphic::TGraphic() = default;
TGraphic::~TGraphic() = default;

// An unchanged value raises no notification, which spares listeners a needless redraw.
void TGraphic::SetTransparent(bool Value)
{
    if (Value == FTransparent)
        return;
    FTransparent = Value;
    Changed(this);
}

// Not symmetric: true goes through Changed and so notifies listeners even if the flag was already
// set, while false clears the flag silently.
void TGraphic::SetModified(bool Value)
{
    if (Value) {
        Changed(this);
        return;
    }
    FModified = false;
}

// Other programs may read the file during the load but not write to it. The format is up to the
// LoadFromStream of the actual class.
void TGraphic::LoadFromFile(std::string_view FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

// The file is created before the graphic writes to it, so an empty graphic, whose SaveToStream
// writes nothing, leaves an empty file.
void TGraphic::SaveToFile(std::string_view FileName)
{
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

// Creates an empty object of the run-time class, not of the static one; TPicture::SetGraphic
// relies on this to copy a graphic it knows only as a TGraphic.
std::unique_ptr<TGraphic> TGraphic::NewInstance() const
{
    return std::unique_ptr<TGraphic>(NewGraphicOf(ClassType()));
}

// The flag is set before the event, so a handler already sees the graphic as modified.
void TGraphic::Changed(TObject*)
{
    FModified = true;
    OnChange(this);
}

void TGraphic::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                        const TRect& R, const std::string& Msg)
{
    OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}

// ------------------------------------------------------------ TBitmap

constinit const TClassInfo TBitmap::ClassInfo = MakeClassInfo<TBitmap>("TBitmap", &TGraphic::ClassInfo);

TBitmap::TBitmap() : FImage(std::make_unique<QImage>())
{
}

// The delegated constructor makes FImage first; SetSize reads the current width and height from
// it.
TBitmap::TBitmap(int AWidth, int AHeight) : TBitmap()
{
    SetSize(AWidth, AHeight);
}

TBitmap::~TBitmap()
{
    // The canvas paints on the image: it goes first.
    FCanvas.reset();
}

// Makes the canvas let go of the image before its pixels are replaced or handed out. The canvas
// object itself stays, so a reference obtained from Canvas() holds until the bitmap is destroyed.
void TBitmap::ReleaseCanvas()
{
    if (FCanvas)
        FCanvas->Release();
}

// A null source clears the pixels but keeps the pixel format and the transparency settings.
// Another bitmap passes on all of these, and assigning a bitmap to itself does nothing, not even
// notify. Other sources are left to the base class.
void TBitmap::Assign(const TPersistent* Source)
{
    if (!Source) {
        ReleaseCanvas();
        *FImage = QImage();
        Changed(this);
        return;
    }
    if (Source->InheritsFrom(&TBitmap::ClassInfo)) {
        const auto* B = static_cast<const TBitmap*>(Source);
        if (B == this)
            return;
        ReleaseCanvas();
        *FImage = *B->FImage;
        FPixelFormat = B->FPixelFormat;
        FTransparentMode = B->FTransparentMode;
        FTransparentColor = B->FTransparentColor;
        if (Transparent() != B->Transparent())
            TGraphic::SetTransparent(B->Transparent());
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

bool TBitmap::Empty() const
{
    return FImage->width() == 0 || FImage->height() == 0;
}

int TBitmap::Width() const
{
    return FImage->width();
}

int TBitmap::Height() const
{
    return FImage->height();
}

void TBitmap::SetWidth(int Value)
{
    SetSize(Value, Height());
}

void TBitmap::SetHeight(int Value)
{
    SetSize(Width(), Value);
}

// Negative sizes count as 0, and a zero side leaves a null image. Otherwise the old pixels stay at
// the top left: going from 10 to 20 columns keeps columns 0 to 9 and fills 10 to 19, transparent
// for an image with alpha and black for an opaque one.
void TBitmap::SetSize(int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (AWidth == Width() && AHeight == Height())
        return;
    ReleaseCanvas();
    QImage Resized;
    if (AWidth > 0 && AHeight > 0) {
        const bool Alpha = FImage->hasAlphaChannel() || FPixelFormat == pf32bit;
        Resized = QImage(AWidth, AHeight, Alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        Resized.setDotsPerMeterX(3780);
        Resized.setDotsPerMeterY(3780);
        Resized.fill(Alpha ? Qt::transparent : Qt::black);
        if (!FImage->isNull()) {
            // The inner block ends the painter before Resized is stored in FImage.
            QPainter P(&Resized);
            // Source mode copies the old pixels with their alpha as they are, where the default
            // mode would blend them with the fill.
            P.setCompositionMode(QPainter::CompositionMode_Source);
            P.drawImage(0, 0, *FImage);
        }
    }
    *FImage = Resized;
    Changed(this);
}

// Created on first use. The canvas holds the address of the QImage, which is why the other methods
// assign to *FImage and never replace the pointer. Its OnChange leads back to Changed, so drawing
// marks the bitmap as modified.
TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>(FImage.get());
        FCanvas->OnChange = MakeMethod(this, &TBitmap::CanvasChanged);
    }
    return *FCanvas;
}

void TBitmap::CanvasChanged(TObject*)
{
    Changed(this);
}

// Releases the canvas because the caller may now write to the pixels directly. Such writes notify
// nobody; the caller has to see to that.
QImage& TBitmap::Image()
{
    ReleaseCanvas();
    return *FImage;
}

const QImage& TBitmap::Image() const
{
    return *FImage;
}

// Keeps the pixel format in step with the pixels: an alpha channel makes it pf32bit, and an opaque
// or null image turns pf32bit into pf24bit. Any other format stays as it was.
void TBitmap::SetImage(const QImage& Value)
{
    ReleaseCanvas();
    *FImage = Value.isNull() ? QImage() : Normalized(Value);
    if (FImage->hasAlphaChannel())
        FPixelFormat = pf32bit;
    else if (FPixelFormat == pf32bit)
        FPixelFormat = pf24bit;
    Changed(this);
}

// The stored pixels change only on entering or leaving pf32bit, and leaving it drops the alpha
// channel for good. A change from pf8bit to pf4bit, say, is merely recorded and reduces no
// colours.
void TBitmap::SetPixelFormat(TPixelFormat Value)
{
    if (Value == FPixelFormat)
        return;
    FPixelFormat = Value;
    ReleaseCanvas();
    if (!FImage->isNull()) {
        if (Value == pf32bit)
            *FImage = FImage->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        else if (FImage->hasAlphaChannel())
            *FImage = FImage->convertToFormat(QImage::Format_RGB32);
    }
    Changed(this);
}

// In automatic mode the colour is that of the bottom left pixel, (0, 15) in a 16 by 16 bitmap,
// read anew at each call, so drawing there changes it. An empty bitmap has no such pixel and gives
// clDefault.
TColor TBitmap::TransparentColor() const
{
    if (FTransparentMode == tmFixed)
        return FTransparentColor;
    if (Empty())
        return clDefault;
    return ColorFromQt(FImage->pixel(0, FImage->height() - 1));
}

// The colour decides the mode as well: clDefault returns to automatic, any other colour fixes it.
// Both must already match for the call to be skipped.
void TBitmap::SetTransparentColor(TColor Value)
{
    if (Value == FTransparentColor && FTransparentMode == (Value == clDefault ? tmAuto : tmFixed))
        return;
    FTransparentColor = Value;
    FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode Value)
{
    if (Value == FTransparentMode)
        return;
    if (Value == tmAuto)
        FTransparentColor = clDefault;
    else
        FTransparentColor = TransparentColor();
    // Set last, because TransparentColor() above still has to see the old mode: going from
    // automatic to fixed thereby freezes the corner pixel's present colour.
    FTransparentMode = Value;
    Changed(this);
}

// The conversion to RGB32 makes every pixel opaque, so the comparison with the equally opaque key
// depends on the colour alone. An empty bitmap gives a null mask.
QImage TBitmap::CreateMask(TColor Color) const
{
    if (Empty())
        return QImage();
    const QImage Opaque = FImage->convertToFormat(QImage::Format_RGB32);
    return Opaque.createMaskFromColor(QtColor(Color).rgb(), Qt::MaskInColor);
}

void TBitmap::LoadFromStream(TStream& Stream)
{
    std::string Data = ReadToEnd(Stream);
    if (Data.size() < BitmapFileHeaderSize || Data[0] != 'B' || Data[1] != 'M')
        throw EInvalidGraphic("Bitmap image is not valid");
    // Must come before the check of the pixels, which reads the offset that this call may fill in.
    CompleteBitmapFileHeader(Data);
    if (!BitmapPixelsPresent(Data))
        throw EInvalidGraphic("Bitmap image is not valid");
    const QImage Image = ReadImage(Data, "BMP");
    if (Image.isNull())
        throw EInvalidGraphic("Bitmap image is not valid");
    ReleaseCanvas();
    *FImage = Normalized(Image);
    FPixelFormat = PixelFormatOfBitmapFile(Data);
    Changed(this);
}

// An empty bitmap writes nothing at all, not even a header. Alpha is saved only for pf32bit, and
// unpremultiplied; other formats are written as opaque pixels.
void TBitmap::SaveToStream(TStream& Stream)
{
    if (Empty())
        return;
    ReleaseCanvas();
    const QImage Image = FPixelFormat == pf32bit ? FImage->convertToFormat(QImage::Format_ARGB32)
                                                 : FImage->convertToFormat(QImage::Format_RGB32);
    WriteBytes(Stream, WriteImage(Image, "BMP"));
}

// The resource lacks the file header, so 14 bytes with "BM" and zeros go in front of it. The zero
// offset is what makes LoadFromStream work out the real one.
void TBitmap::LoadFromResourceName(std::string_view Name)
{
    const std::string Resource = LoadProgramResource(Name, rkBitmap);
    std::string File(BitmapFileHeaderSize, '\0');
    File[0] = 'B';
    File[1] = 'M';
    File += Resource;
    TMemoryStream Stream;
    Stream.WriteBuffer(File.data(), File.size());
    // Writing left the position at the end; without the rewind there would be nothing to read.
    Stream.SetPosition(0);
    LoadFromStream(Stream);
}

// The image is scaled to fill R. A transparent bitmap is keyed on a fresh copy at each call, so
// the stored pixels keep their key colour and a later change of that colour takes effect.
void TBitmap::Draw(TCanvas& ACanvas, const TRect& R)
{
    if (Empty())
        return;
    QPainter& P = ACanvas.Painter();
    if (Transparent()) {
        // Unpremultiplied, so that the colour parts can be compared as they are: premultiplied
        // ones are scaled by alpha and would miss the key.
        QImage Keyed = FImage->convertToFormat(QImage::Format_ARGB32);
        // The mask drops the alpha byte here and in the loop, so a pixel matches by colour
        // whatever its alpha.
        const QRgb Key = QtColor(TransparentColor()).rgb() & 0xFFFFFF;
        for (int Y = 0; Y < Keyed.height(); ++Y) {
            auto* Line = reinterpret_cast<QRgb*>(Keyed.scanLine(Y));
            for (int X = 0; X < Keyed.width(); ++X)
                if ((Line[X] & 0xFFFFFF) == Key)
                    Line[X] = 0;
        }
        P.drawImage(ToQt(R), Keyed);
        return;
    }
    // Alpha counts only in a pf32bit bitmap; under any other format the pixels are drawn opaque.
    if (FImage->hasAlphaChannel() && FPixelFormat != pf32bit) {
        P.drawImage(ToQt(R), FImage->convertToFormat(QImage::Format_RGB32));
        return;
    }
    P.drawImage(ToQt(R), *FImage);
}

// ------------------------------------------------------------ TPngImage

constinit const TClassInfo TPngImage::ClassInfo = MakeClassInfo<TPngImage>("TPngImage", &TGraphic::ClassInfo);

TPngImage::TPngImage() : FImage(std::make_unique<QImage>())
{
}

TPngImage::~TPngImage() = default;

// A bitmap source is read through the const Image(), which leaves its canvas alone. Assigning an
// image to itself raises no notification.
void TPngImage::Assign(const TPersistent* Source)
{
    if (!Source) {
        SetImage(QImage());
        return;
    }
    if (Source->InheritsFrom(&TPngImage::ClassInfo)) {
        if (Source != this)
            SetImage(*static_cast<const TPngImage*>(Source)->FImage);
        return;
    }
    if (Source->InheritsFrom(&TBitmap::ClassInfo)) {
        SetImage(static_cast<const TBitmap*>(Source)->Image());
        return;
    }
    TGraphic::Assign(Source);
}

// SetImage also moves the bitmap to pf32bit when these pixels have alpha.
void TPngImage::AssignTo(TPersistent* Dest) const
{
    if (Dest->InheritsFrom(&TBitmap::ClassInfo)) {
        static_cast<TBitmap*>(Dest)->SetImage(*FImage);
        return;
    }
    TGraphic::AssignTo(Dest);
}

bool TPngImage::Empty() const
{
    return FImage->isNull();
}

int TPngImage::Width() const
{
    return FImage->width();
}

int TPngImage::Height() const
{
    return FImage->height();
}

// Adds transparent columns at the right or cuts some off; nothing is scaled. The result has an
// alpha channel even if the image was opaque before, so Transparent() is true afterwards unless
// the image ends up empty.
void TPngImage::SetWidth(int Value)
{
    QImage Resized(std::max(Value, 0), Height(), QImage::Format_ARGB32_Premultiplied);
    Resized.fill(Qt::transparent);
    QPainter(&Resized).drawImage(0, 0, *FImage);
    SetImage(Resized);
}

void TPngImage::SetHeight(int Value)
{
    QImage Resized(Width(), std::max(Value, 0), QImage::Format_ARGB32_Premultiplied);
    Resized.fill(Qt::transparent);
    // The temporary painter ends with this statement, before SetImage reads the pixels.
    QPainter(&Resized).drawImage(0, 0, *FImage);
    SetImage(Resized);
}

// Answers from the pixels themselves: the flag that TGraphic::SetTransparent stores plays no part.
bool TPngImage::Transparent() const
{
    return FImage->hasAlphaChannel();
}

// An image with a zero side is stored as a null one, so Empty() can simply ask for null.
void TPngImage::SetImage(const QImage& Value)
{
    *FImage = Value.isNull() || Value.width() == 0 || Value.height() == 0 ? QImage() : Normalized(Value);
    Changed(this);
}

// Data without the PNG signature never reaches the decoder; it takes the same path as a failed
// decoding and raises the same exception.
void TPngImage::LoadFromStream(TStream& Stream)
{
    const std::string Data = ReadToEnd(Stream);
    constexpr std::string_view Signature("\x89PNG\r\n\x1a\n", 8);
    const QImage Image = Data.starts_with(Signature) ? ReadImage(Data, "PNG") : QImage();
    if (Image.isNull())
        throw EInvalidGraphic("PNG image is not valid");
    SetImage(Image);
}

void TPngImage::SaveToStream(TStream& Stream)
{
    if (Empty())
        return;
    WriteBytes(Stream, WriteImage(*FImage, "PNG"));
}

void TPngImage::Draw(TCanvas& ACanvas, const TRect& R)
{
    if (Empty())
        return;
    ACanvas.Painter().drawImage(ToQt(R), *FImage);
}

// ------------------------------------------------------------ TIcon

constinit const TClassInfo TIcon::ClassInfo = MakeClassInfo<TIcon>("TIcon", &TGraphic::ClassInfo);

TIcon::TIcon() : FImage(std::make_unique<QImage>())
{
}

TIcon::~TIcon() = default;

// The pixels and the original file bytes are copied together, since SaveToStream prefers the bytes
// and would otherwise write a different icon from the one shown.
void TIcon::Assign(const TPersistent* Source)
{
    if (!Source) {
        SetImage(QImage());
        return;
    }
    if (Source->InheritsFrom(&TIcon::ClassInfo)) {
        const auto* I = static_cast<const TIcon*>(Source);
        if (I == this)
            return;
        *FImage = *I->FImage;
        FData = I->FData;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TIcon::AssignTo(TPersistent* Dest) const
{
    if (Dest->InheritsFrom(&TBitmap::ClassInfo)) {
        static_cast<TBitmap*>(Dest)->SetImage(*FImage);
        return;
    }
    TGraphic::AssignTo(Dest);
}

bool TIcon::Empty() const
{
    return FImage->isNull();
}

int TIcon::Width() const
{
    return FImage->width();
}

int TIcon::Height() const
{
    return FImage->height();
}

// Setting the present width again is accepted, so code that copies sizes around does not fail.
void TIcon::SetWidth(int Value)
{
    if (Value != Width())
        throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::SetHeight(int Value)
{
    if (Value != Height())
        throw EInvalidGraphicOperation("Cannot change the size of an icon");
}

void TIcon::SetTransparent(bool)
{
    // Icons are always drawn through their mask.
}

// Converting to ARGB32 first gives even an opaque image an alpha channel. The file bytes are
// dropped because they describe the previous image; SaveToStream then encodes the pixels.
void TIcon::SetImage(const QImage& Value)
{
    *FImage = Value.isNull() ? QImage() : Normalized(Value.convertToFormat(QImage::Format_ARGB32));
    FData.clear();
    Changed(this);
}

namespace {

// An icon (or cursor) file: a directory of 6 bytes (reserved 0, type 1 or 2,
// the image count), one entry of 16 bytes an image (its size in bytes at 8,
// its offset in the file at 12), then the images.
constexpr std::size_t IconHeaderSize = 6;
constexpr std::size_t IconEntrySize = 16;
// An image that an icon stores as PNG states its own size; past this many
// pixels (four times the largest size an icon entry can state) it is no
// icon image and is not decoded.
constexpr std::int64_t MaxIconPixels = 512 * 512;

// The number of images the directory lists; 0 when it is no icon
// directory, or when its entries would not fit in the file.
int IconImageCount(const std::string& Data)
{
    if (Data.size() < IconHeaderSize || ReadLE16(Data, 0) != 0 || (ReadLE16(Data, 2) != 1 && ReadLE16(Data, 2) != 2))
        return 0;
    const std::size_t Count = ReadLE16(Data, 4);
    // A file of 22 bytes has 16 after the header: one entry fits, while a count of 2 needs 32 and
    // gives 0.
    return Count * IconEntrySize <= Data.size() - IconHeaderSize ? static_cast<int>(Count) : 0;
}

// Whether the Index-th image's bytes lie in the file and, for a PNG image,
// whether its size is an icon's.
bool IconImageReadable(const std::string& Data, int Index)
{
    // Entry 1 starts at 6 + 16 = 22, with its size at 30 and its offset at 34. Index must be below
    // the count from IconImageCount, as the entry's own position is not checked here.
    const std::size_t Entry = IconHeaderSize + static_cast<std::size_t>(Index) * IconEntrySize;
    const std::size_t Size = ReadLE32(Data, Entry + 8);
    const std::size_t Offset = ReadLE32(Data, Entry + 12);
    // The offset is tested first so that the subtraction cannot go below zero, and subtracting
    // avoids a sum that might overflow.
    if (Offset > Data.size() || Size > Data.size() - Offset)
        return false;
    // The length is spelled out because the literal contains zero bytes, where a view built from
    // the pointer alone would end. An image that does not start this way is accepted without a
    // look at its size.
    constexpr std::string_view PngStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (Size < PngStart.size() + 8 || std::string_view(Data).substr(Offset, PngStart.size()) != PngStart)
        return true;
    // PNG stores its numbers with the highest byte first, the reverse of the icon directory: 00 00
    // 01 00 is 256.
    auto BigEndian32 = [&](std::size_t At) {
        std::uint32_t V = 0;
        for (std::size_t I = 0; I < 4; ++I)
            V = (V << 8) | static_cast<unsigned char>(Data[At + I]);
        return V;
    };
    const std::int64_t Width = BigEndian32(Offset + 16);
    const std::int64_t Height = BigEndian32(Offset + 20);
    return Width * Height <= MaxIconPixels;
}

} // namespace

// Picks one image to show: the first of 32 by 32 pixels, otherwise the one with the largest area.
// From 16, 48 and 32 it takes 32; from 16 and 48 it takes 48. Images that are out of bounds or do
// not decode are passed over, and if none is left the icon keeps its old content and an exception
// is raised.
void TIcon::LoadFromData(const std::string& Data)
{
    // The directory is checked against the file before anything is read:
    // a few bytes can claim 65,535 images.
    const int Count = IconImageCount(Data);
    QByteArray Bytes(Data.data(), static_cast<qsizetype>(Data.size()));
    // The buffer works on Bytes and the reader on the buffer, so they are declared in this order
    // and destroyed in reverse.
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, "ICO");
    QImage Best;
    for (int I = 0; I < Count && I < Reader.imageCount(); ++I) {
        if (!IconImageReadable(Data, I))
            continue;
        if (!Reader.jumpToImage(I))
            break;
        const QImage Image = Reader.read();
        if (Image.isNull())
            continue;
        const bool Standard = Image.width() == 32 && Image.height() == 32;
        if (Standard) {
            Best = Image;
            break;
        }
        // Strictly larger, so of two images with equal area the earlier one stays.
        if (Best.isNull() || Image.width() * Image.height() > Best.width() * Best.height())
            Best = Image;
    }
    if (Best.isNull())
        throw EInvalidGraphic("Icon image is not valid");
    *FImage = Normalized(Best.convertToFormat(QImage::Format_ARGB32));
    // The whole file is kept, not just the chosen image, so that saving loses none of the other
    // sizes.
    FData = Data;
    Changed(this);
}

void TIcon::LoadFromStream(TStream& Stream)
{
    LoadFromData(ReadToEnd(Stream));
}

// A loaded icon is written back byte for byte. Only one that was set from pixels has no file bytes
// and is encoded, as a single image.
void TIcon::SaveToStream(TStream& Stream)
{
    if (!FData.empty()) {
        Stream.WriteBuffer(FData.data(), FData.size());
        return;
    }
    if (Empty())
        return;
    WriteBytes(Stream, WriteImage(FImage->convertToFormat(QImage::Format_ARGB32), "ICO"));
}

// Unlike a bitmap, an icon resource is a complete file and needs no header put in front.
void TIcon::LoadFromResourceName(std::string_view Name)
{
    LoadFromData(LoadProgramResource(Name, rkIcon));
}

void TIcon::Draw(TCanvas& ACanvas, const TRect& R)
{
    if (Empty())
        return;
    ACanvas.Painter().drawImage(ToQt(R), *FImage);
}

// ------------------------------------------------------------ TPicture

constinit const TClassInfo TPicture::ClassInfo = MakeClassInfo<TPicture>("TPicture", &TPersistent::ClassInfo);

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

// A picture or a graphic is copied, never shared. A source picture without a graphic empties this
// one, just as a null source does.
void TPicture::Assign(const TPersistent* Source)
{
    if (!Source) {
        SetGraphic(nullptr);
        return;
    }
    if (Source->InheritsFrom(&TPicture::ClassInfo)) {
        if (Source != this)
            SetGraphic(static_cast<const TPicture*>(Source)->Graphic());
        return;
    }
    if (Source->InheritsFrom(&TGraphic::ClassInfo)) {
        SetGraphic(static_cast<const TGraphic*>(Source));
        return;
    }
    TPersistent::Assign(Source);
}

// The destination's own Assign does the conversion. An empty picture falls through to the base
// class.
void TPicture::AssignTo(TPersistent* Dest) const
{
    if (FGraphic && Dest->InheritsFrom(&TGraphic::ClassInfo)) {
        Dest->Assign(FGraphic.get());
        return;
    }
    TPersistent::AssignTo(Dest);
}

// Takes ownership and destroys the previous graphic, so pointers obtained earlier from Bitmap(),
// Icon() or PngImage() become invalid. It does not notify; each caller raises Changed itself.
void TPicture::SetOwnedGraphic(std::unique_ptr<TGraphic> Value)
{
    FGraphic = std::move(Value);
    if (FGraphic) {
        FGraphic->OnChange = MakeMethod(this, &TPicture::Changed);
        FGraphic->OnProgress = MakeMethod(this, &TPicture::Progress);
    }
}

// The copy is finished before the old graphic goes, so an exception while copying leaves the
// picture as it was. The copy's events are not connected until then, and listeners hear of one
// change only.
void TPicture::SetGraphic(const TGraphic* Value)
{
    // Assigning the graphic already held must not replace it. Null is let through, so clearing an
    // empty picture still notifies.
    if (Value == FGraphic.get() && Value)
        return;
    std::unique_ptr<TGraphic> Copy;
    if (Value) {
        Copy = Value->NewInstance();
        Copy->Assign(Value);
    }
    SetOwnedGraphic(std::move(Copy));
    Changed(this);
}

// Asking for a class the picture does not hold replaces the graphic: Bitmap() on a picture with a
// PNG image discards that image and returns an empty bitmap. The pointer remains owned by the
// picture.
template <class T>
T* TPicture::ForceGraphic()
{
    if (!FGraphic || !FGraphic->InheritsFrom(&T::ClassInfo)) {
        SetOwnedGraphic(std::make_unique<T>());
        Changed(this);
    }
    return static_cast<T*>(FGraphic.get());
}

TBitmap* TPicture::Bitmap()
{
    return ForceGraphic<TBitmap>();
}

TIcon* TPicture::Icon()
{
    return ForceGraphic<TIcon>();
}

TPngImage* TPicture::PngImage()
{
    return ForceGraphic<TPngImage>();
}

int TPicture::Width() const
{
    return FGraphic ? FGraphic->Width() : 0;
}

int TPicture::Height() const
{
    return FGraphic ? FGraphic->Height() : 0;
}

// The extension alone selects the class: "Logo.PNG" gives "png" and so TPngImage, whatever the
// file contains. The new graphic replaces the old one only after it has loaded.
void TPicture::LoadFromFile(std::string_view FileName)
{
    const std::string Extension = NormalizedExtension(ExtractFileExt(FileName));
    const TGraphicClass Class = GraphicClassOfExtension(Extension);
    if (!Class)
        throw EInvalidGraphic("Unknown picture file extension (." + Extension + ")");
    std::unique_ptr<TGraphic> NewGraphic(NewGraphicOf(Class));
    // Connected before loading so that progress is reported during it. OnChange is left for
    // SetOwnedGraphic, which keeps the load's own change from being passed on as well.
    NewGraphic->OnProgress = MakeMethod(this, &TPicture::Progress);
    NewGraphic->LoadFromFile(FileName);
    SetOwnedGraphic(std::move(NewGraphic));
    Changed(this);
}

// The format is that of the graphic held; the extension of FileName converts nothing. An empty
// picture creates no file.
void TPicture::SaveToFile(std::string_view FileName)
{
    if (FGraphic)
        FGraphic->SaveToFile(FileName);
}

// The class test makes the cast in NewGraphicOf valid. Registering a known extension again hides
// the older entry without removing it.
void TPicture::RegisterFileFormat(std::string_view Extension, std::string_view Description, TGraphicClass Class)
{
    if (!FileFormats)
        throw EInvalidOperation("Picture formats are registered after the graphics unit has started");
    if (!Class || !Class->InheritsFrom(&TGraphic::ClassInfo))
        throw EInvalidGraphicOperation("Only picture classes can be registered as picture formats");
    // The latest registration of an extension is found first.
    FileFormats->insert(FileFormats->begin(),
                        TFileFormat{NormalizedExtension(Extension), std::string(Description), Class});
}

// Removes every extension of exactly this class, not of its descendants. An older registration
// that was hidden is then found again.
void TPicture::UnregisterGraphicClass(TGraphicClass Class)
{
    if (!FileFormats)
        return;
    std::erase_if(*FileFormats, [Class](const TFileFormat& F) { return F.Class == Class; });
}

// Accepts the extension with or without its dot and in either case. Null means that no class is
// registered for it, or that there is no list.
TGraphicClass TPicture::GraphicClassOfExtension(std::string_view Extension)
{
    if (!FileFormats)
        return nullptr;
    const std::string Key = NormalizedExtension(Extension);
    for (const TFileFormat& F : *FileFormats)
        if (F.Extension == Key)
            return F.Class;
    return nullptr;
}

// Listeners get the picture as the sender, not the graphic that changed.
void TPicture::Changed(TObject*)
{
    OnChange(this);
}

// Here the original sender is passed on, unlike in Changed.
void TPicture::Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                        const std::string& Msg)
{
    OnProgress(Sender, Stage, PercentDone, RedrawNow, R, Msg);
}
