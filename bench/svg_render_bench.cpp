// Renders SVG icons at 48 and 256 pixels with the SVG document (a fresh
// rendering of the loaded tree each time) and with librsvg on a cairo image
// surface of the same size, in one run; PNG encoding is left out on both
// sides. Each folder is one icon set, walked with its sub-folders (a file
// reached through several links counts once). Prints per icon and size both
// mean times and their ratio, then per set and size the geometric means of
// both times over the icons that both rendered (their ratio is the geometric
// mean of the ratios), as "result" lines for bench/run. An icon that fails to
// load or render on either side is counted and left out.
//
// Usage: svg_render_bench [--runs N] [--size PX] [--ours] [folder ...]
//   default: the checked-in icons, then the Adwaita theme when installed;
//   without --runs each icon is repeated for about 20 ms per side; --size
//   renders at that size only; --ours leaves librsvg out (for profiling,
//   no ratios).

#include "benchcount.h"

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
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int DefaultSizes[] = {48, 256};
constexpr double TargetMs = 20;
constexpr int MaxRuns = 200;
const char* const AdwaitaFolder = "/usr/share/icons/Adwaita";

// The timed runs are counted for Side of the current case.
template <class F>
double MeanMs(int Runs, const char* Side, F&& Work)
{
    using TClock = std::chrono::steady_clock;
    // Warm-up (fonts, caches, first allocations), which also sizes the runs.
    auto Start = TClock::now();
    Work();
    const double First = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
    if (Runs <= 0)
        Runs = std::clamp(static_cast<int>(TargetMs / std::max(First, 1e-3)), 3, MaxRuns);
    Start = TClock::now();
    benchcount::Count(benchcount::CurrentCase(), Side, [&] {
        for (int I = 0; I < Runs; ++I)
            Work();
    });
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count() / Runs;
}

// Empty when the icon fails to load or render.
std::optional<double> RenderMoniteur(const std::string& File, int Size, int Runs)
{
    try {
        TsvgDocument Doc(nullptr);
        LoadfromFile(Doc, File, false);
        return MeanMs(Runs, "ours", [&] {
            Doc.Invalidate(nullptr);
            Doc.RenderBitmap(Size, Size);
        });
    } catch (const std::exception& E) {
        std::fprintf(stderr, "moniteur: %s: %s\n", File.c_str(), E.what());
    }
    return std::nullopt;
}

std::optional<double> RenderRsvg(const std::string& File, int Size, int Runs)
{
    GError* Error = nullptr;
    RsvgHandle* Handle = rsvg_handle_new_from_file(File.c_str(), &Error);
    if (!Handle) {
        std::fprintf(stderr, "librsvg: %s: %s\n", File.c_str(), Error ? Error->message : "cannot load");
        if (Error)
            g_error_free(Error);
        return std::nullopt;
    }
    const RsvgRectangle Viewport{0, 0, double(Size), double(Size)};
    bool Failed = false;
    const double Ms = MeanMs(Runs, "librsvg", [&] {
        cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Size, Size);
        cairo_t* Cr = cairo_create(Surface);
        GError* RenderError = nullptr;
        if (!rsvg_handle_render_document(Handle, Cr, &Viewport, &RenderError)) {
            Failed = true;
            if (RenderError)
                g_error_free(RenderError);
        }
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    });
    g_object_unref(Handle);
    if (Failed) {
        std::fprintf(stderr, "librsvg: %s: cannot render\n", File.c_str());
        return std::nullopt;
    }
    return Ms;
}

std::vector<std::string> IconsOf(const std::string& Folder)
{
    std::set<std::string> Files;
    std::error_code Error;
    for (auto It = fs::recursive_directory_iterator(Folder, fs::directory_options::skip_permission_denied, Error);
         It != fs::recursive_directory_iterator(); It.increment(Error)) {
        if (Error)
            break;
        if (It->path().extension() != ".svg" || !It->is_regular_file(Error))
            continue;
        const fs::path Real = fs::canonical(It->path(), Error);
        if (!Error)
            Files.insert(Real.string());
    }
    return {Files.begin(), Files.end()};
}

std::string SetName(const std::string& Folder)
{
    std::error_code Error;
    if (fs::equivalent(Folder, ICONS_DIR, Error))
        return "bench";
    const fs::path P = fs::path(Folder).lexically_normal();
    const std::string Name = (P.has_filename() ? P.filename() : P.parent_path().filename()).string();
    return Name.empty() ? Folder : Name;
}

struct TOptions
{
    int Runs = 0;
    std::vector<int> Sizes{std::begin(DefaultSizes), std::end(DefaultSizes)};
    bool OursOnly = false;
};

void RunSet(const std::string& Folder, const TOptions& Options)
{
    const int Runs = Options.Runs;
    const std::vector<std::string> Files = IconsOf(Folder);
    const std::string Name = SetName(Folder);
    std::printf("%s: %zu icons in %s\n", Name.c_str(), Files.size(), Folder.c_str());
    std::printf("%-40s %5s %12s %12s %8s\n", "icon", "px", "moniteur ms", "librsvg ms", "ratio");
    for (const int Size : Options.Sizes) {
        double OurLogs = 0, PeerLogs = 0;
        int Count = 0, OurFailures = 0, PeerFailures = 0;
        // Instructions: the mean over the icons each side rendered.
        benchcount::CurrentCase() = "svg " + Name + " " + std::to_string(Size) + " px, mean of the icons";
        for (const std::string& File : Files) {
            const std::optional<double> Ours = RenderMoniteur(File, Size, Runs);
            const std::optional<double> Peer =
                Options.OursOnly ? std::optional<double>(1.0) : RenderRsvg(File, Size, Runs);
            OurFailures += !Ours;
            PeerFailures += !Peer;
            const std::string Icon = fs::path(File).stem().string();
            if (!Ours || !Peer || !(*Ours > 0) || !(*Peer > 0)) {
                std::printf("%-40s %5d %12s %12s %8s\n", Icon.c_str(), Size, Ours ? "" : "failed",
                            Peer ? "" : "failed", "");
                continue;
            }
            std::printf("%-40s %5d %12.4f %12.4f %8.2f\n", Icon.c_str(), Size, *Ours, *Peer, *Ours / *Peer);
            OurLogs += std::log(*Ours);
            PeerLogs += std::log(*Peer);
            ++Count;
        }
        if (Count == 0)
            continue;
        const double Ours = std::exp(OurLogs / Count), Peer = std::exp(PeerLogs / Count);
        if (Options.OursOnly) {
            std::printf("%s at %d px: %d icons, geometric mean %.4f ms; failed: %d\n", Name.c_str(), Size, Count,
                        Ours, OurFailures);
            continue;
        }
        std::printf("%s at %d px: %d icons, geometric means %.4f ms and librsvg %.4f ms, ratio %.2f; "
                    "failed: %d here, %d in librsvg\n",
                    Name.c_str(), Size, Count, Ours, Peer, Ours / Peer, OurFailures, PeerFailures);
        std::printf("result\tsvg %s %d px, %d icons (%d failed)\t%.4f\t%.4f\tlibrsvg\n", Name.c_str(), Size,
                    Count, OurFailures, Ours, Peer);
    }
}

} // namespace

int main(int argc, char** argv)
{
    TOptions Options;
    std::vector<std::string> Folders;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--runs") == 0 && I + 1 < argc)
            Options.Runs = std::max(1, std::atoi(argv[++I]));
        else if (std::strcmp(argv[I], "--size") == 0 && I + 1 < argc)
            Options.Sizes = {std::clamp(std::atoi(argv[++I]), 1, 4096)};
        else if (std::strcmp(argv[I], "--ours") == 0)
            Options.OursOnly = true;
        else
            Folders.emplace_back(argv[I]);
    }
    if (Folders.empty()) {
        Folders.emplace_back(ICONS_DIR);
        if (fs::is_directory(AdwaitaFolder))
            Folders.emplace_back(AdwaitaFolder);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication App(argc, argv);
    const std::size_t Mark =
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitXmlCss, &UnitXmlSvg});
    for (const std::string& Folder : Folders)
        RunSet(Folder, Options);
    StopUnits(Mark);
    return 0;
}
