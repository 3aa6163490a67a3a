// Renders the icons of bench/data/icons at 32 and 256 pixels with the SVG
// document (a fresh rendering of the loaded tree each time) and with librsvg
// on a cairo image surface of the same size, in one run; PNG encoding is
// left out on both sides. Prints per icon and size both mean times and their
// ratio, then the geometric mean of the ratios.
//
// Usage: svg_render_bench [icon folder] [runs]   (defaults: the checked-in
// icons, 50)

#include "xmlcss.h"
#include "xmlsvg.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"

#include "classes.h"
#include "fmtsettings.h"
#include "graphics.h"
#include "units.h"

#include <QGuiApplication>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

template <class F>
double MeanMs(int Runs, F&& Work)
{
    Work();  // warm-up: fonts, caches, first allocations
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Runs; ++I)
        Work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count() / Runs;
}

double RenderMoniteur(const std::string& File, int Size, int Runs)
{
    TsvgDocument Doc(nullptr);
    LoadfromFile(Doc, File, false);
    return MeanMs(Runs, [&] {
        Doc.Invalidate(nullptr);
        Doc.RenderBitmap(Size, Size);
    });
}

double RenderRsvg(const std::string& File, int Size, int Runs)
{
    GError* Error = nullptr;
    RsvgHandle* Handle = rsvg_handle_new_from_file(File.c_str(), &Error);
    if (!Handle) {
        std::fprintf(stderr, "librsvg: %s\n", Error ? Error->message : "cannot load");
        return NAN;
    }
    const RsvgRectangle Viewport{0, 0, double(Size), double(Size)};
    const double Ms = MeanMs(Runs, [&] {
        cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
        cairo_t* Cr = cairo_create(Surface);
        rsvg_handle_render_document(Handle, Cr, &Viewport, nullptr);
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    });
    g_object_unref(Handle);
    return Ms;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string Folder = argc > 1 ? argv[1] : std::string(ICONS_DIR);
    const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication App(argc, argv);
    const std::size_t Mark =
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitXmlCss, &UnitXmlSvg});

    std::vector<std::string> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        if (Entry.path().extension() == ".svg")
            Files.push_back(Entry.path().string());
    std::sort(Files.begin(), Files.end());

    std::printf("%-14s %5s %12s %12s %8s\n", "icon", "px", "moniteur ms", "librsvg ms", "ratio");
    double LogSum = 0;
    int Count = 0;
    for (const std::string& File : Files)
        for (const int Size : {32, 256}) {
            const double Ours = RenderMoniteur(File, Size, Runs);
            const double Peer = RenderRsvg(File, Size, Runs);
            const double Ratio = Ours / Peer;
            std::printf("%-14s %5d %12.4f %12.4f %8.2f\n",
                        std::filesystem::path(File).stem().string().c_str(), Size, Ours, Peer, Ratio);
            if (std::isfinite(Ratio) && Ratio > 0) {
                LogSum += std::log(Ratio);
                ++Count;
            }
        }
    if (Count > 0)
        std::printf("geometric mean of the ratios: %.2f (%d renderings)\n", std::exp(LogSum / Count), Count);
    StopUnits(Mark);
    return 0;
}
