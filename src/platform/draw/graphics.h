#pragma once

// The class library's graphics: colours, fonts, pens and brushes, the canvas
// that draws on any paint device with the platform's pixel rules, and the
// pictures (bitmaps, PNG images, icons) with the picture holder that loads
// them by file extension.

#include "types.h"

#include "classes.h"
#include "methods.h"
#include "sysutils.h"
#include "units.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QFont;
class QFontMetrics;
class QImage;
class QPaintDevice;
class QPainter;
class TStream;

// ---------------------------------------------------------------------------
// Colours

// A colour: 0x00BBGGRR for an RGB colour; 0xFF0000nn for system colour nn,
// resolved through the system colour table; clNone and clDefault as markers.
using TColor = std::int32_t;

constexpr TColor RGB(int R, int G, int B)
{
    return static_cast<TColor>((R & 0xFF) | ((G & 0xFF) << 8) | ((B & 0xFF) << 16));
}
constexpr int GetRValue(TColor C) { return C & 0xFF; }
constexpr int GetGValue(TColor C) { return (C >> 8) & 0xFF; }
constexpr int GetBValue(TColor C) { return (C >> 16) & 0xFF; }

constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor SystemColor(int Index) { return clSystemColor | Index; }

constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clLtGray = clSilver;
constexpr TColor clDkGray = clGray;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// Number of entries of the system colour table.
constexpr int SysColorCount = 31;

// The RGB value of system colour Index (0 to 30); 0 outside the table.
TColor GetSysColor(int Index);
// Overrides system colour Index with an RGB value (the program's theme);
// an index outside the table is ignored.
void SetSysColor(int Index, TColor Value);
// Puts every system colour back to its default.
void ResetSysColors();

// An RGB value: system colours resolved, other values unchanged (clNone and
// clDefault included, as the platform does).
TColor ColorToRGB(TColor Color);

// ---------------------------------------------------------------------------
// Pens, brushes and fonts

class TGraphicsObject : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TGraphicsObject() = default;
    ~TGraphicsObject() override;
    TGraphicsObject(const TGraphicsObject&) = delete;
    TGraphicsObject& operator=(const TGraphicsObject&) = delete;

    // Runs after every change of a property that alters the drawing.
    TNotifyEvent OnChange;

protected:
    virtual void Changed();
};

enum TFontStyle : std::uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle, 4>;

// The platform's typical screen resolution: the logical resolution of every
// device that reports none.
constexpr int DefaultPixelsPerInch = 96;

class TFont : public TGraphicsObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TFont();
    ~TFont() override;

    void Assign(const TPersistent* Source) override;

    // The family as the program names it; families missing here are drawn
    // with the family that fontconfig maps them to (see MapFontFamily).
    const std::string& Name() const { return FName; }
    void SetName(std::string_view Value);
    // The height in points at PixelsPerInch.
    int Size() const;
    void SetSize(int Value);
    // The height in pixels: negative for the character height (the size),
    // positive for the cell height (character plus internal leading).
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // The resolution that converts between Size and Height. Changing it
    // keeps Height, so Size follows.
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int Value);

    // The font as Qt draws it.
    const QFont& QtFont() const;

protected:
    void Changed() override;

private:
    std::string FName = "MS Sans Serif";
    int FHeight = -11;
    TFontStyles FStyle;
    TColor FColor = clWindowText;
    int FPixelsPerInch = DefaultPixelsPerInch;
    mutable std::unique_ptr<QFont> FQtFont;
};

// The installed family that draws text of the family Name: Name itself when
// it is installed, else the family that fontconfig substitutes for it (the
// metric-compatible one where the system's configuration has one).
std::string MapFontFamily(std::string_view Name);

enum TPenStyle : std::uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

class TPen : public TGraphicsObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    void Assign(const TPersistent* Source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle Value);

private:
    TColor FColor = clBlack;
    int FWidth = 1;
    TPenStyle FStyle = psSolid;
};

enum TBrushStyle : std::uint8_t {
    bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross
};

class TBrush : public TGraphicsObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    void Assign(const TPersistent* Source) override;

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value);

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

// ---------------------------------------------------------------------------
// Canvas

// The size of a device in pixels and millimetres and its logical
// resolution in pixels per inch (never 0).
struct TDeviceMetrics
{
    int HorzRes = 0;
    int VertRes = 0;
    int HorzSize = 0;
    int VertSize = 0;
    int LogPixelsX = DefaultPixelsPerInch;
    int LogPixelsY = DefaultPixelsPerInch;
    // A printer's paper in device pixels, and where its printable page
    // starts on it; 0 on devices without paper.
    int PhysicalWidth = 0;
    int PhysicalHeight = 0;
    int PhysicalOffsetX = 0;
    int PhysicalOffsetY = 0;
};

// The metrics of the primary screen (a 1024 x 768 screen at 96 pixels per
// inch when there is none).
TDeviceMetrics ScreenMetrics();

// Text metrics of the canvas's font on its device, in pixels.
struct TTextMetric
{
    int Height = 0;          // ascent plus descent
    int Ascent = 0;
    int Descent = 0;
    int InternalLeading = 0; // the part of Height above the character height
    int ExternalLeading = 0; // the gap the font asks for between rows
    int AveCharWidth = 0;
    int MaxCharWidth = 0;
};

// Flags of TCanvas::DrawText.
enum : unsigned {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,      // with DT_SINGLELINE only
    DT_BOTTOM = 0x8,       // with DT_SINGLELINE only
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
    DT_RTLREADING = 0x20000,
    DT_HIDEPREFIX = 0x100000,
};

class TGraphic;

// Draws on a paint device (an image whose pixels can be read back, a
// window's back buffer, a printer, a recorded page) with the platform's
// rules: a rectangle covers Left to Right - 1 and Top to Bottom - 1;
// LineTo does not paint its end point and leaves the pen position there;
// pens wider than one pixel have round ends. The canvas does not own the
// device.
class TCanvas : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TCanvas();
    explicit TCanvas(QPaintDevice* Device);
    ~TCanvas() override;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    QPaintDevice* Device() const { return FDevice; }
    // Binds the canvas to another device (or none); painting on the old one
    // ends, the clip rectangle is dropped.
    void SetDevice(QPaintDevice* Value);
    // The painter on the device, begun on first use; the vector drawing layer
    // draws through it. Raises EInvalidOperation "Canvas does not allow
    // drawing" when there is no device, even after CreateHandle.
    QPainter& Painter();
    // Ends painting, so that the device may be resized, saved or read by
    // another painter; the next drawing begins again.
    void Release();
    bool HandleAllocated() const { return FPainter != nullptr; }

    TFont& Font() { return *FFont; }
    void SetFont(const TFont& Value) { FFont->Assign(&Value); }
    TPen& Pen() { return *FPen; }
    void SetPen(const TPen& Value) { FPen->Assign(&Value); }
    TBrush& Brush() { return *FBrush; }
    void SetBrush(const TBrush& Value) { FBrush->Assign(&Value); }

    TPoint PenPos() const { return FPenPos; }
    void SetPenPos(TPoint Value) { FPenPos = Value; }
    void MoveTo(int X, int Y) { FPenPos = {X, Y}; }
    // A line from the pen position to (X, Y), without that end point, which
    // becomes the pen position.
    void LineTo(int X, int Y);
    // Lines through Points in turn; the last point is not painted and the pen
    // position does not move.
    void Polyline(const TPoint* Points, int Count);

    // Fills the rectangle with the brush (nothing with a clear brush).
    void FillRect(const TRect& R);
    // A one-pixel frame just inside the rectangle, in the brush's colour.
    void FrameRect(const TRect& R);
    // Outlines with the pen and fills with the brush the rectangle
    // (X1, Y1) to (X2 - 1, Y2 - 1).
    void Rectangle(int X1, int Y1, int X2, int Y2);
    void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }

    // The pixel at (X, Y); -1 outside the device or on a device whose pixels
    // cannot be read.
    TColor Pixels(int X, int Y);
    void SetPixels(int X, int Y, TColor Color);

    // Text with its top-left corner at (X, Y), over a background in the
    // brush's colour unless the brush is clear; the pen position moves to
    // the text's end.
    void TextOut(int X, int Y, std::string_view Text);
    // Text at (X, Y) clipped to R; R is filled with the brush first unless
    // the brush is clear.
    void TextRect(const TRect& R, int X, int Y, std::string_view Text);
    int TextWidth(std::string_view Text);
    int TextHeight(std::string_view Text);
    TSize TextExtent(std::string_view Text);
    TTextMetric TextMetrics();
    // Formatted text in R with DT_ flags; with DT_CALCRECT nothing is drawn
    // and R's right and bottom become those of the text. Returns the height
    // of the text.
    int DrawText(std::string_view Text, TRect& R, unsigned Format);

    // Copies Source's pixels in SourceRect onto DestRect of this canvas,
    // stretched to fit. Only canvases on images can be copied from.
    void CopyRect(const TRect& DestRect, TCanvas& Source, const TRect& SourceRect);
    // Draws Image into Dest, stretched, blending by its alpha channel.
    void DrawImage(const TRect& Dest, const QImage& Image);
    void Draw(int X, int Y, TGraphic* Graphic);
    void StretchDraw(const TRect& R, TGraphic* Graphic);

    // The part of the device that drawing can reach.
    TRect ClipRect() const;
    // Restricts drawing to R (replacing an earlier restriction).
    void SetClipRect(const TRect& R);
    // Lifts the restriction.
    void ResetClipRect();

    TDeviceMetrics Metrics() const;

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

protected:
    // Run before and after every drawing operation.
    virtual void Changing();
    virtual void Changed();
    // Asked for a device when the canvas has none and one is needed (to draw
    // or to measure text): a canvas that opens its device on demand, as a
    // printer's does, sets it here with SetDevice.
    virtual void CreateHandle();

private:
    // Raises without a device; false when the device has no pixels.
    bool BeginDraw();
    void PreparePen();
    void PrepareBrush();
    void PrepareFont();
    void DrawLine(TPoint From, TPoint To);
    TRect DeviceRect() const;
    // The device, asking CreateHandle for one first when there is none.
    QPaintDevice* RequireDevice();
    // The metrics of the font on the device (on the screen without one).
    QFontMetrics FontMetrics();

    QPaintDevice* FDevice = nullptr;
    std::unique_ptr<QPainter> FPainter;
    std::unique_ptr<TFont> FFont;
    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TBrush> FBrush;
    TPoint FPenPos;
    bool FClipping = false;
    TRect FClip;
};

// ---------------------------------------------------------------------------
// Pictures

enum TProgressStage { psStarting, psRunning, psEnding };

// Progress of a picture's loading or drawing: its stage, how far it is, and
// whether the part R should be repainted now.
using TProgressEvent = TMethod<void(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow,
                                    const TRect& R, const std::string& Msg)>;

// A picture of some file format: a size, a way to draw itself into a
// rectangle of a canvas, and its file form.
class TGraphic : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TGraphic();
    ~TGraphic() override;

    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual void SetWidth(int Value) = 0;
    virtual int Height() const = 0;
    virtual void SetHeight(int Value) = 0;
    // Whether the picture leaves parts of its rectangle untouched.
    virtual bool Transparent() const { return FTransparent; }
    virtual void SetTransparent(bool Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value);

    // Reads the picture from the stream's position to its end.
    virtual void LoadFromStream(TStream& Stream) = 0;
    // Writes the picture's file form at the stream's position.
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromFile(std::string_view FileName);
    virtual void SaveToFile(std::string_view FileName);

    // A new empty picture of this picture's own class.
    std::unique_ptr<TGraphic> NewInstance() const;

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    friend class TCanvas;
    friend class TPicture;

    // Draws the picture into R, stretched to fill it.
    virtual void Draw(TCanvas& ACanvas, const TRect& R) = 0;
    // Marks the picture modified and tells OnChange.
    virtual void Changed(TObject* Sender);
    void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                  const std::string& Msg);

private:
    bool FTransparent = false;
    bool FModified = false;
};

// The picture classes that the picture holder can make, by class object.
using TGraphicClass = TClass;

RTL_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
RTL_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

// A bitmap picture: pixels that its own canvas draws on, kept as a 32-bit
// image; PixelFormat says what a file of it holds (24 bits: no alpha).
class TBitmap : public TGraphic
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TBitmap();
    TBitmap(int AWidth, int AHeight);
    ~TBitmap() override;

    void Assign(const TPersistent* Source) override;

    bool Empty() const override;
    int Width() const override;
    void SetWidth(int Value) override;
    int Height() const override;
    void SetHeight(int Value) override;
    // Resizes keeping the pixels that stay inside; new pixels are black.
    void SetSize(int AWidth, int AHeight);

    TCanvas& Canvas();
    // The pixels. Taking them for change ends the canvas's painting, which
    // begins again at the next drawing, so that the canvas never paints
    // into a copy.
    QImage& Image();
    const QImage& Image() const;
    // Replaces the pixels (converted to the bitmap's 32-bit format).
    void SetImage(const QImage& Value);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // pf24bit and below drop the alpha channel; pf32bit keeps it.
    void SetPixelFormat(TPixelFormat Value);

    // tmAuto: the bottom-left pixel; tmFixed: the colour set.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor Value);
    TTransparentMode TransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode Value);
    // A one-bit mask of the pixels of Color (1) and the others (0).
    QImage CreateMask(TColor Color) const;

    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Loads the program's bitmap resource of that name (raises EResNotFound).
    void LoadFromResourceName(std::string_view Name);

protected:
    void Draw(TCanvas& ACanvas, const TRect& R) override;

private:
    void CanvasChanged(TObject* Sender);
    void ReleaseCanvas();

    std::unique_ptr<QImage> FImage;
    std::unique_ptr<TCanvas> FCanvas;
    TPixelFormat FPixelFormat = pfDevice;
    TTransparentMode FTransparentMode = tmAuto;
    TColor FTransparentColor = clDefault;
};

// An image read from and written as PNG, alpha channel included.
class TPngImage : public TGraphic
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TPngImage();
    ~TPngImage() override;

    void Assign(const TPersistent* Source) override;

    bool Empty() const override;
    int Width() const override;
    void SetWidth(int Value) override;
    int Height() const override;
    void SetHeight(int Value) override;
    bool Transparent() const override;

    const QImage& Image() const { return *FImage; }
    void SetImage(const QImage& Value);

    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    void Draw(TCanvas& ACanvas, const TRect& R) override;
    void AssignTo(TPersistent* Dest) const override;

private:
    std::unique_ptr<QImage> FImage;
};

// An icon: the image of an icon file at the standard icon size (32 x 32,
// else the largest it holds), always transparent. Its size cannot be set.
class TIcon : public TGraphic
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TIcon();
    ~TIcon() override;

    void Assign(const TPersistent* Source) override;

    bool Empty() const override;
    int Width() const override;
    void SetWidth(int Value) override;
    int Height() const override;
    void SetHeight(int Value) override;
    bool Transparent() const override { return true; }
    void SetTransparent(bool Value) override;

    const QImage& Image() const { return *FImage; }
    // Makes the icon from an image (its alpha channel is the icon's mask).
    void SetImage(const QImage& Value);

    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // Loads the program's icon resource of that name (raises EResNotFound).
    void LoadFromResourceName(std::string_view Name);

protected:
    void Draw(TCanvas& ACanvas, const TRect& R) override;
    void AssignTo(TPersistent* Dest) const override;

private:
    void LoadFromData(const std::string& Data);

    std::unique_ptr<QImage> FImage;
    std::string FData; // the file as loaded, written back unchanged
};

// Holds one picture of any registered format and loads files by their
// extension.
class TPicture : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TPicture();
    ~TPicture() override;

    void Assign(const TPersistent* Source) override;

    // The picture held; nullptr when none.
    TGraphic* Graphic() const { return FGraphic.get(); }
    // Holds a copy of Value (a new picture of its class); nullptr empties.
    void SetGraphic(const TGraphic* Value);
    // The picture as a bitmap, replacing any other kind by an empty bitmap.
    TBitmap* Bitmap();
    TIcon* Icon();
    TPngImage* PngImage();
    int Width() const;
    int Height() const;

    // Loads a file with the class registered for its extension (letter case
    // ignored); an unknown extension raises EInvalidGraphic
    // "Unknown picture file extension (.ext)".
    void LoadFromFile(std::string_view FileName);
    void SaveToFile(std::string_view FileName);

    // Registers Class for files of Extension (with or without its dot); a
    // later registration of an extension wins. A class that is no picture
    // class raises EInvalidGraphicOperation.
    static void RegisterFileFormat(std::string_view Extension, std::string_view Description, TGraphicClass Class);
    // Removes every extension registered for Class.
    static void UnregisterGraphicClass(TGraphicClass Class);
    // The class registered for an extension; nullptr when none.
    static TGraphicClass GraphicClassOfExtension(std::string_view Extension);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    virtual void Changed(TObject* Sender);
    void AssignTo(TPersistent* Dest) const override;

private:
    template <class T>
    T* ForceGraphic();
    void SetOwnedGraphic(std::unique_ptr<TGraphic> Value);
    void Progress(TObject* Sender, TProgressStage Stage, std::uint8_t PercentDone, bool RedrawNow, const TRect& R,
                  const std::string& Msg);

    std::unique_ptr<TGraphic> FGraphic;
};

// Starts the graphics: the font family map and the picture formats.
extern const TUnit UnitGraphics;
