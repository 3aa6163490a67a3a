#pragma once

// Components whose pictures never go with a form: an image list and a
// bitmap that name their pictures through a managed resource and fetch them
// from the image resource manager (or the program's bitmaps) whenever the
// resource changes.

#include "rscmngr.h"

#include "imglist.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TResourceOverlay : public TObject
{
public:
    TResourceOverlay(int iIndex1, int iIndex2) : fIndex1(iIndex1), fIndex2(iIndex2) {}
    int Index1() const { return fIndex1; }
    int Index2() const { return fIndex2; }

private:
    int fIndex1;
    int fIndex2;
};

class TResourceImageList : public TCustomImageList, public IImageList
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TResourceImageList(TComponent* AOwner);
    ~TResourceImageList() override;

    // Writing stores no image data: the images come back from the resource.
    void DefineProperties(TFiler& Filer) override;

    TManagedResource* Resource() const { return fResource.get(); }
    // Copies Value into the owned resource; the object stays.
    void SetResource(TManagedResource* Value);

    // Remembered across reloads and applied at once.
    void Overlay(int iIndex1, int iIndex2);
    // The images of one program bitmap (the list takes its height as width
    // and height) or, for other kinds, of the instance loader.
    bool LoadFromResource(TResType ResType, std::string_view iFileName, TColor MaskColor);
    // The images of one picture file of any registered format; the loader's
    // errors pass.
    bool LoadFromFile(TResType ResType, std::string_view iFileName, TColor MaskColor);
    // The icon of an extension or a file, added on first request; -1 when
    // none (".exe" and ".ico" never have one).
    int ExtensionImageIndex(std::string_view iExt);
    int FileNameImageIndex(std::string_view iFilename);

    // IImageList
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    int GetImageCount() override { return Count(); }
    int GetNumGlyphs() override { return fResource->NumGlyphs(); }
    int GetImageHeight() override { return Height(); }
    int GetImageWidth() override { return Width(); }
    TManagedResource* GetResource() override { return fResource.get(); }
    void RegisterChanges(TChangeLink* Value) override { TCustomImageList::RegisterChanges(Value); }
    void UnRegisterChanges(TChangeLink* Value) override { TCustomImageList::UnRegisterChanges(Value); }
    using TCustomImageList::Draw;
    void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled) override
    {
        TCustomImageList::Draw(Canvas, X, Y, Index, Enabled);
    }
    TsvgElement* getElementById(int, int, std::string_view) override { return nullptr; }
    // Glyph Index of Width div NumGlyphs pixels (a NumGlyphs below 1 counts
    // as 1), the whole height.
    TRect getElementRect(int Index, int iPart, std::string_view id) override;

private:
    void ResourceChanged(TObject* Sender);
    void LoadImages();
    void ApplyOverlays();
    int AddExtensionIcon(const std::string& Key, TIcon& Icon);

    std::unique_ptr<TManagedResource> fResource;
    std::map<std::string, int> fFileExts;
    std::vector<TResourceOverlay> fOverlays;
};

enum TGlyphOrientation : std::uint8_t { goHorizontal, goVertical };
enum TTextureOrientation : std::uint8_t { toHorizontal, toVertical };

// A Width x Height picture cut at the offset out of the resource's first
// image, offered as glyphs and as a texture. Every step after loading works
// on that stored picture: glyph i is the cell at column i mod c and row
// i div c (Width div NumGlyphs wide), or the vertical twin.
class TResourceBitmap : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TResourceBitmap(TComponent* AOwner);
    ~TResourceBitmap() override;

    // From another resource bitmap: offsets, size, glyph count, orientation
    // and transparency (the picture is not reloaded); the image list is
    // built again on next use.
    void Assign(const TPersistent* Source) override;

    void DrawBitmap(TCanvas& Canvas, int X, int Y, int iIndex);
    void DrawTiles(TCanvas& aCanvas, int iHorzScrollPos, int iVertScrollPos, const TRect& crc);
    // The stored picture's pixel; clDefault outside it.
    TColor getPixel(int X, int Y) const;
    TCustomImageList* ImageList();
    const TBitmap& Picture() const { return *fBitmap; }

    TManagedResource* Resource() const { return fResource.get(); }
    void SetResource(TManagedResource* Value);
    int OffsetX() const { return FOffsetX; }
    void SetOffsetX(int Value);
    int OffsetY() const { return FOffsetY; }
    void SetOffsetY(int Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int Value);
    int NumGlyphHorz() const { return fNumGlyphHorz; }
    void SetNumGlyphHorz(int Value);
    int NumGlyphVert() const { return fNumGlyphVert; }
    void SetNumGlyphVert(int Value);
    TGlyphOrientation GlyphOrientation() const { return fGlyphOrientation; }
    void SetGlyphOrientation(TGlyphOrientation Value);
    bool Transparent() const { return fTransparent; }
    void SetTransparent(bool Value);
    TTextureOrientation TextureOrientation() const { return fTextureOrientation; }
    void SetTextureOrientation(TTextureOrientation Value) { fTextureOrientation = Value; }

protected:
    // Run by every setter and every reload, for descendants.
    virtual void Changed() {}

private:
    void ResourceChanged(TObject* Sender);
    void Load();
    // Glyph Index's cell of the stored picture (may reach outside it).
    TRect GlyphCell(int Index) const;
    int GlyphCount() const { return FNumGlyphs < 1 ? 1 : FNumGlyphs; }

    // The sizes come before the bitmap, whose initialiser reads them.
    int FOffsetX = 0;
    int FOffsetY = 0;
    int FWidth = 32;
    int FHeight = 32;
    int FNumGlyphs = 1;
    int fNumGlyphHorz = 1;
    int fNumGlyphVert = 1;
    TGlyphOrientation fGlyphOrientation = goHorizontal;
    bool fTransparent = true;
    bool fLoaded = false;
    std::unique_ptr<TManagedResource> fResource;
    std::unique_ptr<TBitmap> fBitmap;
    std::unique_ptr<TCustomImageList> fImageList;
    std::unique_ptr<TBitmap> fTileBitmap;
    TTextureOrientation fTextureOrientation = toHorizontal;
};

// Registers both classes for stored forms.
extern const TUnit UnitRscCtrls;
