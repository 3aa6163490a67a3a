#pragma once

// Renderings of SVG pictures compared with another renderer's: the
// comparison of two bitmaps, the folder where a test leaves its pictures,
// and rsvg-convert run on a file beside ours.

#include "gdipdraw.h"

#include <filesystem>
#include <memory>
#include <string>

// How far a rendering may stray from its reference, on premultiplied
// channels: a pixel differs when a channel is off by more than
// MaxChannelDelta; at most MaxDifferentShare of the pixels may differ and the
// mean channel difference must stay under MaxMeanDelta.
constexpr int MaxChannelDelta = 40;
constexpr double MaxDifferentShare = 0.01;
constexpr double MaxMeanDelta = 2.0;

struct TComparison
{
    double DifferentShare = 0;
    double MeanDelta = 0;
    bool Matches() const { return DifferentShare <= MaxDifferentShare && MeanDelta < MaxMeanDelta; }
};

// The comparison of two bitmaps of one size, and the picture of where they
// differ; a rendering that is empty or of another size cannot match.
TComparison Compare(TdrawBitmap& Rendering, TdrawBitmap& Reference, TdrawBitmap& Difference);

// The share of the pixels of Rendering and Reference whose channels do not
// lie (within MaxChannelDelta) between those of the other's pixels within
// Reach pixels: renderers that round edges, regions and moves to pixels
// their own ways still match, a picture moved, cut or missing does not.
// Difference shows where they differ.
double ShareDifferentBeyond(int Reach, TdrawBitmap& Rendering, TdrawBitmap& Reference, TdrawBitmap& Difference);

// The folder for the current test's pictures: each test of its own, as the
// tests run side by side in processes of their own.
std::filesystem::path ArtefactsFolder();

// rsvg-convert's rendering of File at W by H pixels into Png; false (and
// the test failed) when it could not run or wrote nothing.
bool RenderWithPeer(const std::string& File, int W, int H, const std::string& Png);

// Our rendering and rsvg-convert's of File at W by H pixels; the two are
// also left as PNG files beside it (".ours.png", ".peer.png"). False (and
// the test failed) when either could not be made.
struct TPeerRenderings
{
    std::unique_ptr<TdrawBitmap> Ours, Peer;
};
bool RenderBesidePeer(const std::string& File, int W, int H, TPeerRenderings& Out);
