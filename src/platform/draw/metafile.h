#pragma once

// A recorded page: vector drawing kept for replay, stretched on a screen or
// one to one on a printer, and saved to a file in the recording's own format
// (Qt's picture format). The canvas that records takes the resolution of a
// reference device (a printer) and may scale its logical coordinates.

#include "graphics.h"

#include <memory>
#include <string_view>

class QPicture;

class TMetafile : public TGraphic
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TMetafile();
    ~TMetafile() override;

    void Assign(const TPersistent* Source) override;

    bool Empty() const override;
    // The page's extent in device pixels of the reference device.
    int Width() const override { return FWidth; }
    void SetWidth(int Value) override;
    int Height() const override { return FHeight; }
    void SetHeight(int Value) override;

    const QPicture& Picture() const { return *FPicture; }
    QPicture& Picture() { return *FPicture; }

    // Replays the page with its origin at (X, Y) of Canvas, one recorded
    // pixel to one device pixel.
    void Play(TCanvas& Canvas, int X, int Y);

    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;

protected:
    // Stretches the page's extent over R.
    void Draw(TCanvas& ACanvas, const TRect& R) override;

private:
    friend class TMetafileCanvas;
    void PlayTransformed(TCanvas& Canvas, double X, double Y, double ScaleX, double ScaleY);

    std::unique_ptr<QPicture> FPicture;
    int FWidth = 0;
    int FHeight = 0;
};

// Records into a metafile. Text is measured and fonts are sized at the
// reference resolution; logical coordinates are multiplied by
// ViewportExtent / WindowExtent (the platform's anisotropic mapping).
// Freeing the canvas completes the recording.
class TMetafileCanvas : public TCanvas
{
public:
    TMetafileCanvas(TMetafile* AMetafile, int ReferencePixelsPerInch);
    ~TMetafileCanvas() override;

    // Logical (window) extents against device (viewport) extents.
    void SetMapping(int WindowWidth, int WindowHeight, int ViewportWidth, int ViewportHeight);

    TMetafile* Metafile() const { return FMetafile; }
    int ReferencePixelsPerInch() const { return FReference; }

private:
    TMetafile* FMetafile;
    int FReference;
};
