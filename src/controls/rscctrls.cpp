/*
 * Turns named resources, either picture files or bitmaps built into the program, into an image
 * list and into a bitmap component holding a grid of glyphs. Both own a managed resource whose
 * change event triggers a reload, so setting the resource is enough to refresh the pictures. The
 * image list also caches file-type icons by extension and remembers its overlays, so they survive
 * a rebuild. The bitmap cuts one rectangle out of its source and builds two things from it on
 * first use: an image list for transparent drawing and a screen-long strip for tiling.
 */
#include "rscctrls.h"
#include "utranslate.h"

#include "resources.h"
#include "shellapi.h"

#include "storedforms.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"
#include "classes.h"

#include <algorithm>
#include <cstdint>

namespace {

// The most pixels a picture file is drawn with: a vector picture states its
// size in a few bytes, and it is drawn at that size before it is cut.
constexpr std::int64_t MaxPicturePixels = std::int64_t(4096) * 4096;
// An image list holds icons, and its picture is a strip of them: 256 images
// of 64 by 64 pixels, or 4096 of 16 by 16, fill it.
constexpr std::int64_t MaxImageListPixels = std::int64_t(1024) * 1024;

// The product is taken in 64 bits, since 65536 by 65536 would overflow an int. A side of 0 counts
// as 1, and a picture of exactly the limit still passes.
bool TooLarge(const TPicture& Picture, std::int64_t MaxPixels = MaxPicturePixels)
{
    return std::int64_t(std::max(Picture.Width(), 1)) * std::max(Picture.Height(), 1) > MaxPixels;
}

constexpr TTypeInfo TypeInfoManagedResource = MakeClassType("TManagedResource", &TManagedResource::ClassInfo);

constexpr TPropInfo ImageListProps[] = {
    Property<&TResourceImageList::Resource, &TResourceImageList::SetResource>("Resource", TypeInfoManagedResource),
};

// Each name stands at the ordinal of its enum value, and stored forms hold these names, so neither
// order nor spelling may change.
constexpr const char* GlyphOrientationNames[] = {"goHorizontal", "goVertical"};
constexpr TTypeInfo TypeInfoGlyphOrientation = MakeEnumType("TGlyphOrientation", GlyphOrientationNames);
constexpr const char* TextureOrientationNames[] = {"toHorizontal", "toVertical"};
constexpr TTypeInfo TypeInfoTextureOrientation = MakeEnumType("TTextureOrientation", TextureOrientationNames);

using B = TResourceBitmap;
// A property at its default is left out of a stored form, so each default here must equal the
// value a new component starts with.
constexpr TPropInfo BitmapProps[] = {
    Property<&B::Resource, &B::SetResource>("Resource", TypeInfoManagedResource),
    Property<&B::OffsetX, &B::SetOffsetX>("OffsetX", TypeInfoInteger).WithDefault(0),
    Property<&B::OffsetY, &B::SetOffsetY>("OffsetY", TypeInfoInteger).WithDefault(0),
    Property<&B::Width, &B::SetWidth>("Width", TypeInfoInteger).WithDefault(32),
    Property<&B::Height, &B::SetHeight>("Height", TypeInfoInteger).WithDefault(32),
    Property<&B::NumGlyphs, &B::SetNumGlyphs>("NumGlyphs", TypeInfoInteger).WithDefault(1),
    Property<&B::NumGlyphHorz, &B::SetNumGlyphHorz>("NumGlyphHorz", TypeInfoInteger).WithDefault(1),
    Property<&B::NumGlyphVert, &B::SetNumGlyphVert>("NumGlyphVert", TypeInfoInteger).WithDefault(1),
    Property<&B::GlyphOrientation, &B::SetGlyphOrientation>("GlyphOrientation", TypeInfoGlyphOrientation)
        .WithDefault(goHorizontal),
    Property<&B::Transparent, &B::SetTransparent>("Transparent", TypeInfoBoolean).WithDefault(1),
    Property<&B::TextureOrientation, &B::SetTextureOrientation>("TextureOrientation", TypeInfoTextureOrientation)
        .WithDefault(toHorizontal),
};

// The extension of a file name: from the last "." after the last folder
// separator, dot included; empty when none.
std::string FileExtension(std::string_view FileName)
{
    // In "C:\a.b\file" the last dot lies before the last separator, so there is no extension;
    // "x.tar.gz" gives ".gz".
    const std::size_t Folder = FileName.find_last_of("/\\:");
    const std::size_t Dot = FileName.rfind('.');
    if (Dot == std::string_view::npos || (Folder != std::string_view::npos && Dot < Folder))
        return {};
    return std::string(FileName.substr(Dot));
}

// Cuts at each semicolon and keeps empty parts: "a;;b" gives three. An empty text gives one empty
// part, so the result is never empty and its first element can be taken without a check.
std::vector<std::string> SplitNames(std::string_view Text)
{
    std::vector<std::string> Parts;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t At = Text.find(';', Start);
        Parts.emplace_back(Text.substr(Start, At == std::string_view::npos ? std::string_view::npos : At - Start));
        if (At == std::string_view::npos)
            return Parts;
        Start = At + 1;
    }
}

} // namespace

constinit const TClassInfo TResourceImageList::ClassInfo =
    MakeClassInfo<TResourceImageList>("TResourceImageList", &TCustomImageList::ClassInfo, ImageListProps);
constinit const TClassInfo TResourceBitmap::ClassInfo =
    MakeClassInfo<TResourceBitmap>("TResourceBitmap", &TComponent::ClassInfo, BitmapProps);

// ---------------------------------------------------------------------------

TResourceImageList::TResourceImageList(TComponent* AOwner)
    : TCustomImageList(AOwner), fResource(std::make_unique<TManagedResource>(this))
{
    fResource->SetOnChange(TNotifyEvent(this, &TResourceImageList::ResourceChanged));
}

TResourceImageList::~TResourceImageList() = default;

void TResourceImageList::SetResource(TManagedResource* Value)
{
    // Copies the settings into the list's own resource object; the pointer passed in is not kept.
    fResource->Assign(Value);
}

void TResourceImageList::ResourceChanged(TObject*)
{
    // Emptied first, or the reload would append to the old images. The overlays follow the images
    // because they refer to them by index, and listeners are told last, when the list is complete
    // again.
    Clear();
    LoadImages();
    ApplyOverlays();
    Change();
}

void TResourceImageList::LoadImages()
{
    const TColor Mask = fResource->MaskColor();
    // Image indexes follow the order of the resource items. A program bitmap that cannot be loaded
    // adds nothing, so the images after it move down, while a file that fails to load raises and
    // ends the loop.
    for (int I = 0; I < fResource->Count(); ++I) {
        TResourceItem* Item = fResource->getItem(I);
        if (!Item->isFile()) {
            // A program bitmap: named as given, since no folder resolved it.
            LoadFromResource(TResType::rtBitmap, Item->ResName(), Mask);
            continue;
        }
        // A pattern or a composed name resolves to several files.
        for (const std::string& File : SplitNames(Item->Name()))
            if (!File.empty())
                LoadFromFile(TResType::rtBitmap, File, Mask);
    }
}

void TResourceImageList::ApplyOverlays()
{
    // Calls the base version on purpose: the override would append to fOverlays while this loop is
    // walking it.
    for (const TResourceOverlay& O : fOverlays)
        TCustomImageList::Overlay(O.Index1(), O.Index2());
}

void TResourceImageList::DefineProperties(TFiler& Filer)
{
    // Only writing needs the detour below; a reader goes straight to the base.
    if (!dynamic_cast<TWriter*>(&Filer)) {
        TCustomImageList::DefineProperties(Filer);
        return;
    }
    // Emptied, the base stores no image data; the images and the overlays
    // (which emptying drops) come back at once.
    Clear();
    TCustomImageList::DefineProperties(Filer);
    LoadImages();
    ApplyOverlays();
}

void TResourceImageList::Overlay(int iIndex1, int iIndex2)
{
    // Recorded as well as applied, because emptying the list drops its overlays and ApplyOverlays
    // must be able to repeat them.
    fOverlays.emplace_back(iIndex1, iIndex2);
    TCustomImageList::Overlay(iIndex1, iIndex2);
}

bool TResourceImageList::LoadFromResource(TResType ResType, std::string_view iFileName, TColor MaskColor)
{
    // Other resource types are left to GetInstRes, at the list's present width.
    if (ResType != TResType::rtBitmap)
        return GetInstRes(ResType, iFileName, Width(), {}, MaskColor);
    // A missing bitmap and an unreadable one both end in false here, without an exception reaching
    // the caller.
    if (!ProgramResourceExists(iFileName, rkBitmap))
        return false;
    TBitmap Bitmap;
    try {
        Bitmap.LoadFromResourceName(iFileName);
    } catch (const Exception&) {
        return false;
    }
    // A strip of square glyphs: one image per glyph. A new size empties the
    // list, so the bitmaps of one resource share one height.
    SetHeight(Bitmap.Height());
    // A 64 by 16 bitmap thus makes a 16 by 16 list and adds four images.
    SetWidth(Bitmap.Height());
    return AddMasked(&Bitmap, MaskColor) >= 0;
}

// Unlike LoadFromResource, this keeps the list's image size, so the file has to fit it. A file
// that cannot be read raises instead of returning false.
bool TResourceImageList::LoadFromFile(TResType ResType, std::string_view iFileName, TColor MaskColor)
{
    if (ResType != TResType::rtBitmap)
        return GetInstRes(ResType, iFileName, Width(), TLoadResources{lrFromFile}, MaskColor);
    TPicture Picture;
    Picture.LoadFromFile(iFileName);
    // Checked before the bitmap below is created, so an oversized picture costs no drawing
    // surface.
    if (TooLarge(Picture, MaxImageListPixels))
        throw EInvalidGraphic(TranslateString("L'image est trop grande pour une liste d'images."));
    TBitmap Bitmap(std::max(Picture.Width(), 1), std::max(Picture.Height(), 1));
    // Painted in the mask colour first, so that places the picture leaves transparent come out
    // transparent in the list too.
    Bitmap.Canvas().Brush().SetColor(MaskColor);
    Bitmap.Canvas().FillRect(TRect(0, 0, Bitmap.Width(), Bitmap.Height()));
    Bitmap.Canvas().Draw(0, 0, Picture.Graphic());
    return AddMasked(&Bitmap, MaskColor) >= 0;
}

int TResourceImageList::AddExtensionIcon(const std::string& Key, TIcon& Icon)
{
    // Cached only when the icon was really added; after a failure the next request tries again.
    const int Index = AddIcon(&Icon);
    if (Index >= 0)
        fFileExts[Key] = Index;
    return Index;
}

int TResourceImageList::ExtensionImageIndex(std::string_view iExt)
{
    // Keys are lower case here and in FileNameImageIndex, so both share one cache entry per
    // extension, whatever the case of the name.
    const std::string Key = LowerCase(iExt);
    if (auto It = fFileExts.find(Key); It != fFileExts.end())
        return It->second;
    const std::string Upper = UpperCase(iExt);
    // Programs and icon files carry their own pictures, so their extension alone cannot name one.
    if (Upper == ".EXE" || Upper == ".ICO")
        return -1;
    TIcon Icon;
    if (!GetExtensionSmallIcon(iExt, Icon))
        return -1;
    return AddExtensionIcon(Key, Icon);
}

int TResourceImageList::FileNameImageIndex(std::string_view iFilename)
{
    const std::string Key = LowerCase(FileExtension(iFilename));
    if (auto It = fFileExts.find(Key); It != fFileExts.end())
        return It->second;
    TIcon Icon;
    if (!GetFileSmallIcon(iFilename, Icon))
        return -1;
    return AddExtensionIcon(Key, Icon);
}

TRect TResourceImageList::getElementRect(int Index, int, std::string_view)
{
    // The list's width is divided among the glyphs: at width 64 with 4 glyphs, index 2 covers 32
    // to 48. A glyph count below 1 is taken as 1.
    const int G = Width() / std::max(fResource->NumGlyphs(), 1);
    return {Index * G, 0, (Index + 1) * G, Height()};
}

// ---------------------------------------------------------------------------

TResourceBitmap::TResourceBitmap(TComponent* AOwner)
    : TComponent(AOwner), fResource(std::make_unique<TManagedResource>(this)),
      fBitmap(std::make_unique<TBitmap>(FWidth, FHeight))
{
    fResource->SetOnChange(TNotifyEvent(this, &TResourceBitmap::ResourceChanged));
}

TResourceBitmap::~TResourceBitmap() = default;

void TResourceBitmap::Assign(const TPersistent* Source)
{
    const auto* Other = dynamic_cast<const TResourceBitmap*>(Source);
    if (!Other) {
        TComponent::Assign(Source);
        return;
    }
    FOffsetX = Other->FOffsetX;
    FOffsetY = Other->FOffsetY;
    FWidth = Other->FWidth;
    FHeight = Other->FHeight;
    FNumGlyphs = Other->FNumGlyphs;
    fGlyphOrientation = Other->fGlyphOrientation;
    fTransparent = Other->fTransparent;
    fImageList.reset();
}

void TResourceBitmap::SetResource(TManagedResource* Value)
{
    fResource->Assign(Value);
}

void TResourceBitmap::ResourceChanged(TObject*)
{
    // The new picture is in place before the change is announced.
    Load();
    Changed();
}

// Takes the first resource item, and of a name that resolves to several files the first file. Each
// early return leaves fBitmap and fLoaded as they were.
void TResourceBitmap::Load()
{
    if (fResource->Count() == 0)
        return;
    // The source is drawn here first, so a failed load cannot leave fBitmap half painted.
    TBitmap Scratch;
    TResourceItem* Item = fResource->getItem(0);
    try {
        if (Item->isFile()) {
            TPicture Picture;
            Picture.LoadFromFile(SplitNames(Item->Name()).front());
            if (TooLarge(Picture))
                return; // a blank picture stays
            Scratch.SetSize(Picture.Width(), Picture.Height());
            Scratch.Canvas().Draw(0, 0, Picture.Graphic());
        } else {
            Scratch.LoadFromResourceName(Item->ResName());
        }
    } catch (const Exception&) {
        return; // a blank picture stays
    }
    if (Scratch.Empty())
        return;
    // An offset beyond the picture falls back to 0, and the cut is shortened at the picture's
    // edge. From a picture 100 wide, offset 90 and width 32 take the last 10 columns; offset 120
    // starts again at 0.
    const int OX = Scratch.Width() < FOffsetX ? 0 : FOffsetX;
    const int W = Scratch.Width() < OX + FWidth ? Scratch.Width() - OX : FWidth;
    const int OY = Scratch.Height() < FOffsetY ? 0 : FOffsetY;
    const int H = Scratch.Height() < OY + FHeight ? Scratch.Height() - OY : FHeight;
    // An offset exactly equal to the picture's size leaves nothing to cut, which ends here.
    if (FWidth <= 0 || FHeight <= 0 || W <= 0 || H <= 0)
        return;
    fBitmap->SetSize(FWidth, FHeight);
    // The target is always the full size, so a shortened cut is stretched to fill it.
    fBitmap->Canvas().CopyRect(TRect(0, 0, FWidth, FHeight), Scratch.Canvas(), TRect(OX, OY, OX + W, OY + H));
    // Set nowhere else in the loading path: until one load succeeds, DrawBitmap draws nothing and
    // getPixel answers clDefault.
    fLoaded = true;
}

// Gives the cell of a glyph in picture coordinates, without clipping it to the picture.
// GlyphCount() is a divisor here, so it must not be 0.
TRect TResourceBitmap::GlyphCell(int Index) const
{
    const int N = GlyphCount();
    if (fGlyphOrientation == goHorizontal) {
        const int GW = FWidth / N;
        // With FWidth 64, 4 glyphs and 4 to a row, a glyph is 16 wide and index 2 spans 32 to 48.
        // A further row starts a whole FHeight lower.
        const int C = fNumGlyphHorz > 0 ? fNumGlyphHorz : N;
        const int Column = Index % C, Row = Index / C;
        return {Column * GW, Row * FHeight, (Column + 1) * GW, (Row + 1) * FHeight};
    }
    const int GH = FHeight / N;
    // The vertical case runs down a column first and starts the next column a whole FWidth further
    // right.
    const int R = fNumGlyphVert > 0 ? fNumGlyphVert : N;
    const int Row = Index % R, Column = Index / R;
    return {Column * FWidth, Row * GH, (Column + 1) * FWidth, (Row + 1) * GH};
}

TCustomImageList* TResourceBitmap::ImageList()
{
    // Built on first use and then kept, so a change to the picture or its layout shows only after
    // fImageList has been reset.
    if (fImageList)
        return fImageList.get();
    const TRect First = GlyphCell(0);
    // An image list needs sides of at least 1, even when the division leaves a glyph without width
    // or height.
    const int W = std::max(First.Width(), 1), H = std::max(First.Height(), 1);
    fImageList = std::make_unique<TCustomImageList>(nullptr, W, H);
    TColor Mask = clNone;
    if (fTransparent) {
        fImageList->SetMasked(true);
        fImageList->SetBkColor(clNone);
        fImageList->SetDrawingStyle(dsTransparent);
        // The bottom left pixel of the picture names the transparent colour, for all glyphs alike.
        Mask = fBitmap->Canvas().Pixels(0, FHeight - 1);
    } else {
        fImageList->SetDrawingStyle(dsNormal);
    }
    const TRect Whole(0, 0, FWidth, FHeight);
    for (int I = 0; I < GlyphCount(); ++I) {
        TBitmap Scratch(W, H);
        // Filled beforehand, so the parts of a cell that lie outside the picture become
        // transparent, or black in an opaque list.
        Scratch.Canvas().Brush().SetColor(Mask == clNone ? clBlack : Mask);
        Scratch.Canvas().FillRect(TRect(0, 0, W, H));
        const TRect Cell = GlyphCell(I);
        // Only the part of the cell inside the stored picture has pixels.
        const TRect Inside = IntersectRect(Cell, Whole);
        if (!Inside.IsEmpty()) {
            TRect Dest = Inside;
            // Moves the piece from picture coordinates to cell coordinates: a cell starting at 32
            // is copied to 0.
            Dest.Offset(-Cell.Left, -Cell.Top);
            Scratch.Canvas().CopyRect(Dest, fBitmap->Canvas(), Inside);
        }
        // Added even when the cell held no pixels, so that list index and glyph index stay equal.
        fImageList->AddMasked(&Scratch, Mask);
    }
    return fImageList.get();
}

void TResourceBitmap::DrawBitmap(TCanvas& Canvas, int X, int Y, int iIndex)
{
    if (!fLoaded || FWidth <= 0 || FHeight <= 0)
        return;
    // An index out of range draws the nearest glyph: of 4 glyphs, 7 draws the last and -1 the
    // first. This needs a glyph count of at least 1.
    const int Index = std::clamp(iIndex, 0, GlyphCount() - 1);
    if (fTransparent) {
        ImageList()->Draw(Canvas, X, Y, Index, true);
        return;
    }
    // Opaque glyphs skip the image list and are copied unscaled, cut at the edge of the stored
    // picture.
    const TRect Cell = IntersectRect(GlyphCell(Index), TRect(0, 0, FWidth, FHeight));
    if (Cell.IsEmpty())
        return;
    Canvas.CopyRect(TRect(X, Y, X + Cell.Width(), Y + Cell.Height()), fBitmap->Canvas(), Cell);
}

TColor TResourceBitmap::getPixel(int X, int Y) const
{
    // The bounds are those of the cut picture, not of its source, so X and Y count from its own
    // top left corner.
    if (!fLoaded || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        return clDefault;
    return fBitmap->Canvas().Pixels(X, Y);
}

void TResourceBitmap::DrawTiles(TCanvas& aCanvas, int iHorzScrollPos, int iVertScrollPos, const TRect& crc)
{
    if (FWidth <= 0 || FHeight <= 0 || crc.IsEmpty())
        return;
    // The strip repeats the picture along one axis to at least the screen's length, so painting
    // needs one copy per band rather than one per tile. It is kept until fTileBitmap is reset.
    if (!fTileBitmap) {
        const TDeviceMetrics Screen = ScreenMetrics();
        const bool Horizontal = fTextureOrientation == toHorizontal;
        const int StripW = Horizontal ? std::max(Screen.HorzRes, FWidth) : FWidth;
        const int StripH = Horizontal ? FHeight : std::max(Screen.VertRes, FHeight);
        fTileBitmap = std::make_unique<TBitmap>(StripW, StripH);
        const int Step = Horizontal ? FWidth : FHeight;
        const int Length = Horizontal ? StripW : StripH;
        for (int At = 0; At < Length; At += Step) {
            // In a strip 1000 long with a step of 32, 31 copies reach 992 and the last gets 8.
            const int Size = std::min(Step, Length - At); // the last copy is squeezed in
            const TRect Dest = Horizontal ? TRect(At, 0, At + Size, FHeight) : TRect(0, At, FWidth, At + Size);
            fTileBitmap->Canvas().CopyRect(Dest, fBitmap->Canvas(), TRect(0, 0, FWidth, FHeight));
        }
    }
    const int StripW = fTileBitmap->Width(), StripH = fTileBitmap->Height();
    // The % operator keeps the sign of its left side, so a scroll position of -5 with a tile of 32
    // has to be lifted to 27 to be a valid start.
    auto Mod = [](int A, int M) { return ((A % M) + M) % M; };
    int SX = Mod(iHorzScrollPos + crc.Left, FWidth);
    int SY = Mod(iVertScrollPos + crc.Top, FHeight);
    if (fTextureOrientation == toHorizontal) {
        const int W = std::min(crc.Width(), StripW - SX);
        // Only the first band starts inside the tile; the loop header then resets SY to 0 and the
        // band to full height. With a tile 32 high, SY 10 and an area 60 high, the bands are 22,
        // 32 and 6.
        for (int Y = crc.Top, Band = StripH - SY; Y < crc.Bottom; Band = StripH, SY = 0) {
            const int H = std::min(Band, crc.Bottom - Y);
            aCanvas.CopyRect(TRect(crc.Left, Y, crc.Left + W, Y + H), fTileBitmap->Canvas(), TRect(SX, SY, SX + W, SY + H));
            Y += H;
        }
        return;
    }
    const int H = std::min(crc.Height(), StripH - SY);
    // The same walk with the axes exchanged: the strip runs down the screen and is repeated from
    // left to right.
    for (int X = crc.Left, Column = StripW - SX; X < crc.Right; Column = StripW, SX = 0) {
        const int W = std::min(Column, crc.Right - X);
        aCanvas.CopyRect(TRect(X, crc.Top, X + W, crc.Top + H), fTileBitmap->Canvas(), TRect(SX, SY, SX + W, SY + H));
        X += W;
    }
}

void TResourceBitmap::SetOffsetX(int Value)
{
    FOffsetX = Value;
    Changed();
}

void TResourceBitmap::SetOffsetY(int Value)
{
    FOffsetY = Value;
    Changed();
}

void TResourceBitmap::SetWidth(int Value)
{
    if (FWidth == Value)
        return;
    FWidth = Value;
    // A negative width stays in the field while the bitmap gets 0; Load, DrawBitmap and DrawTiles
    // return early for such a size.
    fBitmap->SetSize(std::max(FWidth, 0), std::max(FHeight, 0));
    Changed();
}

void TResourceBitmap::SetHeight(int Value)
{
    if (FHeight == Value)
        return;
    FHeight = Value;
    fBitmap->SetSize(std::max(FWidth, 0), std::max(FHeight, 0));
    Changed();
}

void TResourceBitmap::SetNumGlyphs(int Value)
{
    if (FNumGlyphs == Value)
        return;
    FNumGlyphs = Value;
    Changed();
}

void TResourceBitmap::SetNumGlyphHorz(int Value)
{
    if (fNumGlyphHorz == Value)
        return;
    // At 0 or below, GlyphCell puts all glyphs in a single row.
    fNumGlyphHorz = Value;
    Changed();
}

void TResourceBitmap::SetNumGlyphVert(int Value)
{
    if (fNumGlyphVert == Value)
        return;
    // At 0 or below, GlyphCell puts all glyphs in a single column.
    fNumGlyphVert = Value;
    Changed();
}

void TResourceBitmap::SetGlyphOrientation(TGlyphOrientation Value)
{
    fGlyphOrientation = Value;
    Changed();
}

void TResourceBitmap::SetTransparent(bool Value)
{
    // Also decides how DrawBitmap works: through the masked image list when set, else by direct
    // copy.
    fTransparent = Value;
    Changed();
}

namespace {

void InitializeRscCtrls()
{
    // Stored forms name their components by class, so both must be registered before a form using
    // them is read.
    RegisterClasses({&TResourceImageList::ClassInfo, &TResourceBitmap::ClassInfo});
}

void FinalizeRscCtrls() {}

} // namespace

// Depends on UnitClasses, whose class registry the start-up function fills.
const TUnit UnitRscCtrls = {"rscctrls", &InitializeRscCtrls, &FinalizeRscCtrls, {&UnitClasses}};
