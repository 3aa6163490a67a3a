#pragma once

// Image lists: a row of same-sized images drawn by index, with masks,
// overlays and change links, stored with the form that holds them.

#include "graphics.h"

#include "classes.h"
#include "methods.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <memory>
#include <vector>

class QImage;
class TCustomImageList;

// The kinds of picture the instance loader reads. Scoped: the image
// resources have a type of their own with the same member names.
enum class TResType : std::uint8_t { rtBitmap, rtCursor, rtIcon };
enum TLoadResource : std::uint8_t { lrDefaultColor, lrDefaultSize, lrFromFile, lrMap3DColors, lrTransparent, lrMonoChrome };
using TLoadResources = TSet<TLoadResource, 6>;

enum TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum TImageType { itImage, itMask };
// An overlay number, 0 to 15.
using TOverlay = int;
constexpr int OverlayCount = 16;

// Told of every change of the image list it is registered with (a control
// showing the list's images repaints).
class TChangeLink : public TObject
{
public:
    TChangeLink();
    // Unregisters itself from its list.
    ~TChangeLink() override;
    TChangeLink(const TChangeLink&) = delete;
    TChangeLink& operator=(const TChangeLink&) = delete;

    TCustomImageList* Sender() const { return FSender; }
    void SetSender(TCustomImageList* Value) { FSender = Value; }

    // Calls OnChange with the list as Sender.
    virtual void Change();

    TNotifyEvent OnChange;

private:
    TCustomImageList* FSender = nullptr;
};

class TCustomImageList : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomImageList(TComponent* AOwner);
    TCustomImageList(TComponent* AOwner, int AWidth, int AHeight);
    ~TCustomImageList() override;

    // Copies another list's images, overlays and settings.
    void Assign(const TPersistent* Source) override;
    // The images go with the form as the binary property "Bitmap", only
    // when there are images.
    void DefineProperties(TFiler& Filer) override;

    int Width() const { return FWidth; }
    // A new size empties the list.
    void SetWidth(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    int AllocBy() const { return FAllocBy; }
    void SetAllocBy(int Value) { FAllocBy = Value; }
    // The colour under masked pixels when drawing dsNormal; clNone draws
    // them transparent.
    TColor BkColor() const { return FBkColor; }
    void SetBkColor(TColor Value);
    // The colour images are blended with in dsFocus (25%) and dsSelected
    // (50%); clDefault is the highlight colour, clNone blends nothing.
    TColor BlendColor() const { return FBlendColor; }
    void SetBlendColor(TColor Value);
    TDrawingStyle DrawingStyle() const { return FDrawingStyle; }
    void SetDrawingStyle(TDrawingStyle Value);
    TImageType ImageType() const { return FImageType; }
    void SetImageType(TImageType Value);
    // Without a mask images are drawn whole, masked pixels included.
    bool Masked() const { return FMasked; }
    void SetMasked(bool Value);
    bool ShareImages() const { return FShareImages; }
    void SetShareImages(bool Value) { FShareImages = Value; }

    int Count() const;

    // Appends the images of Image: one per Width pixels of it (a narrower
    // picture makes one image). Mask's white pixels are transparent (none
    // without a mask). Returns the index of the first image added, -1 for
    // no image.
    int Add(TBitmap* Image, TBitmap* Mask);
    // As Add, the pixels of MaskColor being transparent (clDefault: the
    // colour of the bottom-left pixel; clNone: none).
    int AddMasked(TBitmap* Image, TColor MaskColor);
    // Appends an icon, scaled to the list's size.
    int AddIcon(TIcon* Image);
    void Delete(int Index);
    void Clear();
    // Gives overlay number Overlay (0 to 15) the image ImageIndex; false when
    // either is out of range.
    bool Overlay(int ImageIndex, TOverlay Overlay);
    // Appends the images of one picture: with lrFromFile, Name is a file of
    // that kind (a cursor file is read as an image file); without it, the
    // program's bitmap or icon of that name (no cursors). Width must be the
    // list's. Whether an image was added.
    bool GetInstRes(TResType ResType, std::string_view Name, int AWidth, TLoadResources Flags, TColor MaskColor);
    // Copies image Index onto Image (resized to the list's size, masked
    // pixels in BkColor, or black).
    bool GetBitmap(int Index, TBitmap* Image);

    void Draw(TCanvas& Canvas, int X, int Y, int Index, bool Enabled = true);
    void Draw(TCanvas& Canvas, int X, int Y, int Index, TDrawingStyle ADrawingStyle, TImageType AImageType,
              bool Enabled = true);
    // Draws image ImageIndex, then the image of overlay number Overlay over it.
    void DrawOverlay(TCanvas& Canvas, int X, int Y, int ImageIndex, TOverlay Overlay, bool Enabled = true);
    void DrawOverlay(TCanvas& Canvas, int X, int Y, int ImageIndex, TOverlay Overlay, TDrawingStyle ADrawingStyle,
                     TImageType AImageType, bool Enabled = true);

    // Image Index as a one-colour shape: its shown pixels in Color.
    void DrawSilhouette(TCanvas& Canvas, int X, int Y, int Index, TColor Color);

    void RegisterChanges(TChangeLink* Value);
    void UnRegisterChanges(TChangeLink* Value);

    TNotifyEvent OnChange;

protected:
    // Tells every change link, then OnChange.
    virtual void Change();
    virtual void DoDraw(int Index, TCanvas& Canvas, int X, int Y, TDrawingStyle ADrawingStyle, TImageType AImageType,
                        bool Enabled);

private:
    int AddImage(const QImage& Strip);
    void ReadData(TStream& Stream);
    void WriteData(TStream& Stream);

    int FWidth = 16;
    int FHeight = 16;
    int FAllocBy = 4;
    TColor FBkColor = clNone;
    TColor FBlendColor = clNone;
    TDrawingStyle FDrawingStyle = dsNormal;
    TImageType FImageType = itImage;
    bool FMasked = true;
    bool FShareImages = false;
    std::vector<QImage> FImages; // Width x Height, the mask in the alpha channel
    std::array<int, OverlayCount> FOverlays;
    std::vector<TChangeLink*> FLinks;
};

// The image list a stored form declares: the custom list under its usual
// class name.
class TImageList : public TCustomImageList
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    using TCustomImageList::TCustomImageList;
};

// Registers both image list classes for stored forms; starts after the
// classes unit.
extern const TUnit UnitImgList;
