/*
 * Keeps a list of same-sized ARGB images in memory, where an alpha of 0 marks a masked pixel, and
 * draws, edits and streams them. Pictures come in through Add, AddMasked, AddIcon or GetInstRes
 * and are cut or scaled to the list's size before they are stored. Drawing goes from the public
 * Draw and DrawOverlay, which check the index, to DoDraw, which picks mask, disabled, background
 * or blended output. Overlays are indexes into the images, so whatever removes images must also
 * adjust them. Edits to the images end in Change, which tells the registered links and then
 * OnChange.
 */
#include "imglist.h"
#include "graphics_p.h"

#include "storedforms.h"
#include "streams.h"
#include "typinfo.h"
#include "classes.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <vector>
#include <cstring>

namespace {

// ------------------------------------------------------------ property table

constexpr const char* DrawingStyleNames[] = {"dsFocus", "dsSelected", "dsNormal", "dsTransparent"};
constexpr const char* ImageTypeNames[] = {"itImage", "itMask"};
constexpr TTypeInfo TypeInfoDrawingStyle = MakeEnumType("TDrawingStyle", DrawingStyleNames);
constexpr TTypeInfo TypeInfoImageType = MakeEnumType("TImageType", ImageTypeNames);
constexpr TTypeInfo TypeInfoColor = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);

// Built by hand because OnChange is a public field, with no getter and setter pair for the
// Property template to take.
constexpr TPropInfo MakeOnChangeProp()
{
    TPropInfo P;
    P.Name = "OnChange";
    P.PropType = &TypeInfoNotifyEvent;
    P.GetMethod = [](const TObject* O) -> TMethodBase { return static_cast<const TCustomImageList*>(O)->OnChange; };
    P.SetMethod = [](TObject* O, const TMethodBase& V) {
        static_cast<TCustomImageList*>(O)->OnChange = TNotifyEvent::FromBase(V);
    };
    return P;
}

using L = TCustomImageList;
// Each default given here equals the initialiser of its field in the class; change the two
// together, or a new list and the table disagree.
constexpr TPropInfo ImageListProps[] = {
    Property<&L::BlendColor, &L::SetBlendColor>("BlendColor", TypeInfoColor).WithDefault(clNone),
    Property<&L::BkColor, &L::SetBkColor>("BkColor", TypeInfoColor).WithDefault(clNone),
    Property<&L::AllocBy, &L::SetAllocBy>("AllocBy", TypeInfoInteger).WithDefault(4),
    Property<&L::DrawingStyle, &L::SetDrawingStyle>("DrawingStyle", TypeInfoDrawingStyle).WithDefault(dsNormal),
    Property<&L::Height, &L::SetHeight>("Height", TypeInfoInteger).WithDefault(16),
    Property<&L::ImageType, &L::SetImageType>("ImageType", TypeInfoImageType).WithDefault(itImage),
    Property<&L::Masked, &L::SetMasked>("Masked", TypeInfoBoolean).WithDefault(true),
    MakeOnChangeProp(),
    Property<&L::ShareImages, &L::SetShareImages>("ShareImages", TypeInfoBoolean).WithDefault(false),
    Property<&L::Width, &L::SetWidth>("Width", TypeInfoInteger).WithDefault(16),
};

// ------------------------------------------------------------ pixels

// One image of the list: Width x Height, transparent where the mask says.
QImage NewImage(int Width, int Height)
{
    QImage Image(Width, Height, QImage::Format_ARGB32);
    Image.fill(Qt::transparent);
    return Image;
}

// The pixels of a bitmap with the mask applied: alpha 0 where Transparent
// says so.
template <class F>
QImage MaskedPixels(const QImage& Source, F Transparent)
{
    QImage Image = Source.convertToFormat(QImage::Format_ARGB32);
    for (int Y = 0; Y < Image.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Image.scanLine(Y));
        for (int X = 0; X < Image.width(); ++X)
            if (Transparent(X, Y, Line[X]))
                Line[X] &= 0x00FFFFFF;
    }
    return Image;
}

// A copy of Image with every pixel that shows (alpha above 0) in Color.
QImage Silhouette(const QImage& Image, const QColor& Color)
{
    QImage Result = Image.copy();
    // rgb() carries an alpha of 255, so partly transparent pixels become fully opaque in the
    // shape: an alpha of 40 counts the same as 255.
    const QRgb Paint = Color.rgb();
    for (int Y = 0; Y < Result.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Result.scanLine(Y));
        for (int X = 0; X < Result.width(); ++X)
            Line[X] = qAlpha(Line[X]) ? Paint : 0;
    }
    return Result;
}

QImage Blended(const QImage& Image, const QColor& Color, int Percent)
{
    QImage Result = Image.copy();
    for (int Y = 0; Y < Result.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Result.scanLine(Y));
        for (int X = 0; X < Result.width(); ++X) {
            const QRgb P = Line[X];
            // Adding 50 rounds to the nearest whole number for these non-negative values: A 10, B
            // 13 and 50 percent give (500 + 650 + 50) / 100 = 12, where the exact result is 11.5.
            auto Mix = [Percent](int A, int B) { return (A * (100 - Percent) + B * Percent + 50) / 100; };
            Line[X] = qRgba(Mix(qRed(P), Color.red()), Mix(qGreen(P), Color.green()), Mix(qBlue(P), Color.blue()),
                            qAlpha(P));
        }
    }
    return Result;
}

QImage Opaque(const QImage& Image)
{
    QImage Result = Image.copy();
    for (int Y = 0; Y < Result.height(); ++Y) {
        auto* Line = reinterpret_cast<QRgb*>(Result.scanLine(Y));
        for (int X = 0; X < Result.width(); ++X)
            Line[X] |= 0xFF000000;
    }
    return Result;
}

// ------------------------------------------------------------ stored form

// The images in a stored form: "MIL1", the count, width and height, the 16
// overlay images (-1 for none), each a 32-bit little-endian number, then
// the images side by side as one PNG with an alpha channel.
constexpr char DataSignature[4] = {'M', 'I', 'L', '1'};
// 4 signature bytes plus 19 numbers of 4 bytes make 80; the PNG starts at that offset.
constexpr std::size_t DataHeaderSize = 4 + 4 * (3 + OverlayCount);

// The shifts work on the unsigned value, so negative numbers keep their bit pattern: 16 gives the
// bytes 10 00 00 00 and -1 gives FF FF FF FF, whatever the machine's byte order.
void PutLE32(std::string& Out, std::int32_t V)
{
    const auto U = static_cast<std::uint32_t>(V);
    for (int I = 0; I < 4; ++I)
        Out += static_cast<char>((U >> (8 * I)) & 0xFF);
}

// Takes the highest byte first and shifts it up, undoing PutLE32. There is no bounds check: the
// caller must know that four bytes exist from At on, as ReadData does once it has tested for the
// full header.
std::int32_t GetLE32(const std::string& In, std::size_t At)
{
    std::uint32_t V = 0;
    for (int I = 3; I >= 0; --I)
        V = (V << 8) | static_cast<unsigned char>(In[At + static_cast<std::size_t>(I)]);
    return static_cast<std::int32_t>(V);
}

void InitializeImgList()
{
    RegisterClasses({&TCustomImageList::ClassInfo, &TImageList::ClassInfo});
}

void FinalizeImgList()
{
    UnRegisterClass(&TImageList::ClassInfo);
    UnRegisterClass(&TCustomImageList::ClassInfo);
}

} // namespace

const TUnit UnitImgList = {"imglist", &InitializeImgList, &FinalizeImgList, {&UnitClasses}};

// ------------------------------------------------------------ TChangeLink

TChangeLink::TChangeLink() = default;

TChangeLink::~TChangeLink()
{
    // The list holds a plain pointer to this link, so it must be dropped here or the next Change
    // would call a destroyed object.
    if (FSender)
        FSender->UnRegisterChanges(this);
}

void TChangeLink::Change()
{
    if (FSender)
        OnChange(FSender);
}

// ------------------------------------------------------------ TCustomImageList

constinit const TClassInfo TCustomImageList::ClassInfo =
    MakeClassInfo<TCustomImageList>("TCustomImageList", &TComponent::ClassInfo, ImageListProps);
constinit const TClassInfo TImageList::ClassInfo =
    MakeClassInfo<TImageList>("TImageList", &TCustomImageList::ClassInfo);

TCustomImageList::TCustomImageList(TComponent* AOwner) : TComponent(AOwner)
{
    // The array has no initialiser in the class, and 0 would mean the first image; -1 stands for
    // no overlay.
    FOverlays.fill(-1);
}

TCustomImageList::TCustomImageList(TComponent* AOwner, int AWidth, int AHeight) : TCustomImageList(AOwner)
{
    // At least one pixel each way: AddImage divides by FWidth.
    FWidth = std::max(AWidth, 1);
    FHeight = std::max(AHeight, 1);
}

TCustomImageList::~TCustomImageList()
{
    // Links may outlive the list. Without this their destructors would call UnRegisterChanges on a
    // list that is gone.
    for (TChangeLink* Link : FLinks)
        Link->SetSender(nullptr);
}

int TCustomImageList::Count() const
{
    return static_cast<int>(FImages.size());
}

void TCustomImageList::Assign(const TPersistent* Source)
{
    if (Source && Source->InheritsFrom(&TCustomImageList::ClassInfo)) {
        const auto* S = static_cast<const TCustomImageList*>(Source);
        if (S == this)
            return;
        FWidth = S->FWidth;
        FHeight = S->FHeight;
        FAllocBy = S->FAllocBy;
        FBkColor = S->FBkColor;
        FBlendColor = S->FBlendColor;
        FDrawingStyle = S->FDrawingStyle;
        FImageType = S->FImageType;
        FMasked = S->FMasked;
        FShareImages = S->FShareImages;
        // QImage shares its pixels until one side writes, so copying the vector is cheap and later
        // edits of one list do not show in the other. Links and OnChange stay those of the target.
        FImages = S->FImages;
        FOverlays = S->FOverlays;
        Change();
        return;
    }
    TComponent::Assign(Source);
}

void TCustomImageList::SetWidth(int Value)
{
    Value = std::max(Value, 1);
    if (Value == FWidth)
        return;
    FWidth = Value;
    // Stored images must measure FWidth x FHeight, so the old ones cannot stay, and overlays would
    // point past the end of the empty list.
    FImages.clear();
    FOverlays.fill(-1);
    Change();
}

void TCustomImageList::SetHeight(int Value)
{
    Value = std::max(Value, 1);
    if (Value == FHeight)
        return;
    FHeight = Value;
    FImages.clear();
    FOverlays.fill(-1);
    Change();
}

void TCustomImageList::SetBkColor(TColor Value)
{
    if (Value == FBkColor)
        return;
    FBkColor = Value;
    Change();
}

void TCustomImageList::SetBlendColor(TColor Value)
{
    if (Value == FBlendColor)
        return;
    FBlendColor = Value;
    Change();
}

void TCustomImageList::SetDrawingStyle(TDrawingStyle Value)
{
    if (Value == FDrawingStyle)
        return;
    FDrawingStyle = Value;
    Change();
}

void TCustomImageList::SetImageType(TImageType Value)
{
    if (Value == FImageType)
        return;
    FImageType = Value;
    Change();
}

void TCustomImageList::SetMasked(bool Value)
{
    // The mask remains in the images' alpha; the flag decides at drawing time whether it is
    // applied, so it can be switched back without loading the images again.
    if (Value == FMasked)
        return;
    FMasked = Value;
    Change();
}

int TCustomImageList::AddImage(const QImage& Strip)
{
    if (Strip.isNull())
        return -1;
    const int First = Count();
    // Whole pieces only: with FWidth 16 a strip 40 wide gives 2 images and drops the last 8
    // columns, while one 10 wide gives 0, raised to 1, and is padded with transparent pixels.
    const int Pieces = std::max(1, Strip.width() / FWidth);
    for (int I = 0; I < Pieces; ++I) {
        QImage Image = NewImage(FWidth, FHeight);
        QPainter P(&Image);
        // Source mode writes the strip's pixels with their alpha in place of blending them onto
        // the new image.
        P.setCompositionMode(QPainter::CompositionMode_Source);
        P.drawImage(0, 0, Strip, I * FWidth, 0, FWidth, FHeight);
        P.end();
        FImages.push_back(std::move(Image));
    }
    Change();
    return First;
}

int TCustomImageList::Add(TBitmap* Image, TBitmap* Mask)
{
    if (!Image || Image->Empty())
        return -1;
    if (!Mask || Mask->Empty())
        return AddImage(Image->Image().convertToFormat(QImage::Format_ARGB32));
    const QImage& MaskImage = Mask->Image();
    // Pixels that the mask does not cover stay visible, since valid() is false there. The 0xFFFFFF
    // drops the alpha byte so that just the colour is compared.
    return AddImage(MaskedPixels(Image->Image(), [&](int X, int Y, QRgb) {
        // A mask's white pixels are the transparent ones.
        return MaskImage.valid(X, Y) && (MaskImage.pixel(X, Y) & 0xFFFFFF) == 0xFFFFFF;
    }));
}

int TCustomImageList::AddMasked(TBitmap* Image, TColor MaskColor)
{
    if (!Image || Image->Empty())
        return -1;
    if (MaskColor == clNone)
        return AddImage(Image->Image().convertToFormat(QImage::Format_ARGB32));
    const TColor Key = MaskColor == clDefault ? ColorFromQt(Image->Image().pixel(0, Image->Height() - 1))
                                              : ColorToRGB(MaskColor);
    const QRgb KeyRgb = QtColor(Key).rgb() & 0xFFFFFF;
    return AddImage(MaskedPixels(Image->Image(), [KeyRgb](int, int, QRgb P) { return (P & 0xFFFFFF) == KeyRgb; }));
}

bool TCustomImageList::GetInstRes(TResType ResType, std::string_view Name, int AWidth, TLoadResources Flags,
                                  TColor MaskColor)
{
    if (AWidth != FWidth)
        return false;
    const bool FromFile = Flags.Contains(lrFromFile);
    try {
        switch (ResType) {
        case TResType::rtBitmap: {
            TBitmap Bitmap;
            if (FromFile)
                Bitmap.LoadFromFile(Name);
            else
                Bitmap.LoadFromResourceName(Name);
            // A bitmap wider than the list's width can add several images; an index from 0 up
            // counts as success.
            return AddMasked(&Bitmap, MaskColor) >= 0;
        }
        case TResType::rtIcon: {
            TIcon Icon;
            if (FromFile)
                Icon.LoadFromFile(Name);
            else
                Icon.LoadFromResourceName(Name);
            return AddIcon(&Icon) >= 0;
        }
        case TResType::rtCursor: {
            if (!FromFile)
                return false;
            QImage Image(QString::fromUtf8(Name.data(), static_cast<qsizetype>(Name.size())));
            if (Image.isNull())
                return false;
            TIcon Icon;
            Icon.SetImage(Image);
            return AddIcon(&Icon) >= 0;
        }
        }
    } catch (const Exception&) {
        // A missing or unreadable picture adds nothing, as the platform's
        // loader answered.
    }
    return false;
}

int TCustomImageList::AddIcon(TIcon* Image)
{
    if (!Image || Image->Empty())
        return -1;
    QImage Scaled = Image->Image().convertToFormat(QImage::Format_ARGB32);
    // The icon is stretched to fit without keeping its proportions: for a 16 x 16 list, 32 x 32 is
    // halved both ways and 32 x 16 is squeezed in width only.
    if (Scaled.width() != FWidth || Scaled.height() != FHeight)
        Scaled = Scaled.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int Index = Count();
    FImages.push_back(std::move(Scaled));
    Change();
    return Index;
}

void TCustomImageList::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    FImages.erase(FImages.begin() + Index);
    // Overlays keep pointing at the same pictures.
    for (int& O : FOverlays) {
        // Deleting image 2 turns overlays 2, 5 and 1 into -1, 4 and 1. Unset entries hold -1 and
        // match neither test, as Index is at least 0.
        if (O == Index)
            O = -1;
        else if (O > Index)
            --O;
    }
    Change();
}

void TCustomImageList::Clear()
{
    FImages.clear();
    FOverlays.fill(-1);
    Change();
}

bool TCustomImageList::Overlay(int ImageIndex, TOverlay Overlay)
{
    // An ImageIndex of -1 is let through: it takes the image away from that overlay number.
    if (Overlay < 0 || Overlay >= OverlayCount || ImageIndex < -1 || ImageIndex >= Count())
        return false;
    FOverlays[static_cast<std::size_t>(Overlay)] = ImageIndex;
    Change();
    return true;
}

bool TCustomImageList::GetBitmap(int Index, TBitmap* Image)
{
    if (!Image || Index < 0 || Index >= Count())
        return false;
    QImage Result(FWidth, FHeight, QImage::Format_RGB32);
    Result.fill(FBkColor == clNone || FBkColor == clDefault ? QColor(Qt::black) : QtColor(FBkColor));
    QPainter P(&Result);
    P.drawImage(0, 0, FImages[static_cast<std::size_t>(Index)]);
    P.end();
    Image->SetImage(Result);
    return true;
}

void TCustomImageList::Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled)
{
    Draw(Canvas, X, Y, Index, FDrawingStyle, FImageType, Enabled);
}

void TCustomImageList::Draw(TCanvas& Canvas, int X, int Y, int Index, TDrawingStyle ADrawingStyle,
                            TImageType AImageType, bool Enabled)
{
    // DoDraw indexes the vector unchecked, so this test guards it. DrawOverlay also relies on it:
    // an overlay without an image passes -1 and nothing is drawn.
    if (Index < 0 || Index >= Count())
        return;
    DoDraw(Index, Canvas, X, Y, ADrawingStyle, AImageType, Enabled);
}

void TCustomImageList::DrawOverlay(TCanvas& Canvas, int X, int Y, int ImageIndex, TOverlay Overlay, bool Enabled)
{
    DrawOverlay(Canvas, X, Y, ImageIndex, Overlay, FDrawingStyle, FImageType, Enabled);
}

void TCustomImageList::DrawOverlay(TCanvas& Canvas, int X, int Y, int ImageIndex, TOverlay Overlay,
                                   TDrawingStyle ADrawingStyle, TImageType AImageType, bool Enabled)
{
    Draw(Canvas, X, Y, ImageIndex, ADrawingStyle, AImageType, Enabled);
    if (Overlay < 0 || Overlay >= OverlayCount)
        return;
    const int OverlayImage = FOverlays[static_cast<std::size_t>(Overlay)];
    // The overlay always lets the image under it show through its mask.
    Draw(Canvas, X, Y, OverlayImage, dsTransparent, AImageType, Enabled);
}

void TCustomImageList::DrawSilhouette(TCanvas& Canvas, int X, int Y, int Index, TColor Color)
{
    if (Index < 0 || Index >= Count())
        return;
    const QImage& Image = FImages[static_cast<std::size_t>(Index)];
    // Without masking every pixel counts as shown, so the result is a filled rectangle in Color.
    Canvas.DrawImage(Bounds(X, Y, FWidth, FHeight), Silhouette(FMasked ? Image : Opaque(Image), QtColor(Color)));
}

// The cases are tested in order and the first that applies wins: the mask, then the disabled look,
// then the normal picture with its optional background and blend. Index must be in range.
void TCustomImageList::DoDraw(int Index, TCanvas& Canvas, int X, int Y, TDrawingStyle ADrawingStyle,
                              TImageType AImageType, bool Enabled)
{
    const QImage& Image = FImages[static_cast<std::size_t>(Index)];
    const TRect Target = Bounds(X, Y, FWidth, FHeight);
    if (AImageType == itMask) {
        // The mask itself: black where the image shows, white elsewhere.
        QImage Mask = Silhouette(Image, Qt::black);
        for (int Row = 0; Row < Mask.height(); ++Row) {
            auto* Line = reinterpret_cast<QRgb*>(Mask.scanLine(Row));
            for (int Col = 0; Col < Mask.width(); ++Col)
                Line[Col] = qAlpha(Line[Col]) ? 0xFF000000 : 0xFFFFFFFF;
        }
        Canvas.DrawImage(Target, Mask);
        return;
    }
    const QImage Shown = FMasked ? Image : Opaque(Image);
    // The highlight goes first, one pixel down and to the right, so that the shadow drawn over it
    // leaves just a light edge. Style, background and blend play no part here.
    if (!Enabled) {
        // Greyed: the shape embossed in the button colours.
        Canvas.DrawImage(Bounds(X + 1, Y + 1, FWidth, FHeight), Silhouette(Shown, QtColor(clBtnHighlight)));
        Canvas.DrawImage(Target, Silhouette(Shown, QtColor(clBtnShadow)));
        return;
    }
    // An opaque image covers the whole cell, so a background under it would not be seen.
    // dsTransparent skips the fill to keep what is already on the canvas, which is how overlays
    // are drawn.
    if (ADrawingStyle != dsTransparent && FMasked && FBkColor != clNone && FBkColor != clDefault) {
        QImage Background(FWidth, FHeight, QImage::Format_RGB32);
        Background.fill(QtColor(FBkColor));
        Canvas.DrawImage(Target, Background);
    }
    const int Blend = ADrawingStyle == dsFocus ? 25 : ADrawingStyle == dsSelected ? 50 : 0;
    if (Blend && FBlendColor != clNone) {
        const TColor BlendWith = FBlendColor == clDefault ? clHighlight : FBlendColor;
        Canvas.DrawImage(Target, Blended(Shown, QtColor(BlendWith), Blend));
        return;
    }
    Canvas.DrawImage(Target, Shown);
}

void TCustomImageList::RegisterChanges(TChangeLink* Value)
{
    if (!Value)
        return;
    if (std::find(FLinks.begin(), FLinks.end(), Value) == FLinks.end())
        FLinks.push_back(Value);
    Value->SetSender(this);
}

void TCustomImageList::UnRegisterChanges(TChangeLink* Value)
{
    auto It = std::find(FLinks.begin(), FLinks.end(), Value);
    if (It == FLinks.end())
        return;
    FLinks.erase(It);
    Value->SetSender(nullptr);
}

void TCustomImageList::Change()
{
    // A link's handler may unregister links: walk a copy.
    const std::vector<TChangeLink*> Links = FLinks;
    // A link dropped by an earlier handler may already be destroyed, so each pointer is looked up
    // in the live list before it is used. Links added meanwhile wait for the next change.
    for (TChangeLink* Link : Links)
        if (std::find(FLinks.begin(), FLinks.end(), Link) != FLinks.end())
            Link->Change();
    OnChange(this);
}

void TCustomImageList::DefineProperties(TFiler& Filer)
{
    TComponent::DefineProperties(Filer);
    // The last argument says whether there is anything to write; for an empty list WriteData would
    // have to encode an image of width 0.
    Filer.DefineBinaryProperty(
        "Bitmap", [this](TStream& Stream) { ReadData(Stream); }, [this](TStream& Stream) { WriteData(Stream); },
        Count() > 0);
}

void TCustomImageList::WriteData(TStream& Stream)
{
    std::string Out(DataSignature, sizeof(DataSignature));
    PutLE32(Out, Count());
    PutLE32(Out, FWidth);
    PutLE32(Out, FHeight);
    for (int O : FOverlays)
        PutLE32(Out, O);
    QImage Strip(FWidth * Count(), FHeight, QImage::Format_ARGB32);
    Strip.fill(Qt::transparent);
    QPainter P(&Strip);
    P.setCompositionMode(QPainter::CompositionMode_Source);
    for (int I = 0; I < Count(); ++I)
        P.drawImage(I * FWidth, 0, FImages[static_cast<std::size_t>(I)]);
    P.end();
    QByteArray Png;
    QBuffer Buffer(&Png);
    Buffer.open(QIODevice::WriteOnly);
    if (!QImageWriter(&Buffer, "PNG").write(Strip))
        throw EWriteError("Failed to write ImageList data");
    Out.append(Png.constData(), static_cast<std::size_t>(Png.size()));
    Stream.WriteBuffer(Out.data(), Out.size());
}

// Every check comes before the first field is set, so data that is refused leaves the list as it
// was.
void TCustomImageList::ReadData(TStream& Stream)
{
    const std::string In = ReadToEnd(Stream);
    if (In.size() < DataHeaderSize || std::memcmp(In.data(), DataSignature, sizeof(DataSignature)) != 0)
        throw EReadError("Failed to read ImageList data");
    const int Images = GetLE32(In, 4), Width = GetLE32(In, 8), Height = GetLE32(In, 12);
    if (Images < 0 || Width <= 0 || Height <= 0)
        throw EReadError("Failed to read ImageList data");
    // A failed decode leaves Strip null, which the test below catches. Three images of width 16
    // need at least 48 columns; the product is taken in 64 bits so that large header values cannot
    // wrap around.
    QImage Strip;
    Strip.loadFromData(reinterpret_cast<const uchar*>(In.data() + DataHeaderSize),
                       static_cast<int>(In.size() - DataHeaderSize), "PNG");
    // The strip must hold every image it announces, and at least one image's
    // size, so that a damaged header cannot ask for huge images.
    if (Strip.isNull() || Strip.width() < static_cast<qint64>(std::max(Images, 1)) * Width || Strip.height() < Height)
        throw EReadError("Failed to read ImageList data");
    Strip = Strip.convertToFormat(QImage::Format_ARGB32);
    // The fields are set directly: SetWidth and SetHeight would each announce a change with the
    // list half read.
    FWidth = Width;
    FHeight = Height;
    FImages.clear();
    for (int I = 0; I < Images; ++I)
        FImages.push_back(Strip.copy(I * Width, 0, Width, Height));
    for (int O = 0; O < OverlayCount; ++O) {
        // The overlays follow the three numbers: entry 0 is at offset 16 and entry 15 at 76,
        // ending where the PNG starts.
        const int Image = GetLE32(In, 16 + 4 * static_cast<std::size_t>(O));
        FOverlays[static_cast<std::size_t>(O)] = Image >= 0 && Image < Images ? Image : -1;
    }
    Change();
}
