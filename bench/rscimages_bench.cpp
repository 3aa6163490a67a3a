// Fills resource image lists from a name list of 300 icons (16 x 16 BMP
// strips and PNG files) and fetches 300 SVG files at 16 x 16 through the
// resource manager's picture cache with fresh PNG copies beside them, each
// against QImageReader decoding the same files (the BMP and PNG icons, the
// PNG copies) in the same run. Prints times and the ratios ours over
// QImageReader's (aims: 1.5 for BMP and PNG, 2 for SVG), and a "result" line
// a case for bench/run.
//
// Usage: rscimages_bench [rounds]   (default 5)

#include "benchcount.h"

#include "rscctrls.h"
#include "rscmngr.h"

#include "xmlcss.h"
#include "xmlsvg.h"

#include "graphics.h"
#include "imglist.h"
#include "resources.h"

#include "xmldocmapper.h"

#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Begin)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

constexpr int IconCount = 300;

QImage Pattern(int I)
{
    QImage Image(16, 16, QImage::Format_RGB32);
    Image.fill(QColor::fromHsv((I * 37) % 360, 200, 220));
    for (int K = 0; K < 16; ++K)
        Image.setPixel(K, (K + I) % 16, qRgb(0, 0, 0));
    return Image;
}

} // namespace

int main(int argc, char** argv)
{
    // Image lists need no display; a run from a console without one still works.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication App(argc, argv);
    StartUnits({&UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitResources, &UnitImgList,
                &UnitXmlCss, &UnitXmlSvg, &UnitRscMngr});

    std::string Pattern_ = (fs::temp_directory_path() / "rscbench-XXXXXX").string();
    const fs::path Root = mkdtemp(Pattern_.data());
    std::vector<std::string> Files, Svgs;
    std::ofstream List(Root / "icons.txt", std::ios::binary);
    List << "#\r\n# Imagelist icons\r\n#\r\n";
    for (int I = 0; I < IconCount; ++I) {
        const std::string Name = "icon" + std::to_string(I) + (I % 2 ? ".png" : ".bmp");
        Pattern(I).save(QString::fromStdString((Root / Name).string()), I % 2 ? "PNG" : "BMP");
        List << Name << "\r\n";
        Files.push_back((Root / Name).string());
    }
    List.close();
    const fs::path IconsDir(ICONS_DIR);
    std::vector<fs::path> Sources;
    for (const auto& Entry : fs::directory_iterator(IconsDir))
        if (Entry.path().extension() == ".svg")
            Sources.push_back(Entry.path());
    for (int I = 0; I < IconCount && !Sources.empty(); ++I) {
        const fs::path Copy = Root / ("vector" + std::to_string(I) + ".svg");
        fs::copy_file(Sources[static_cast<std::size_t>(I) % Sources.size()], Copy);
        Svgs.push_back(Copy.string());
    }
    GlbResourceManager->SetDirectory(Root.string());

    // Image lists from the name list.
    const std::string ListCase = "image lists, " + std::to_string(IconCount) + " BMP and PNG icons";
    double Ours = 1e300, Peer = 1e300;
    for (int R = 0; R < Rounds; ++R) {
        GlbResourceManager->Clear();
        auto Begin = TClock::now();
        benchcount::TSide Counted(ListCase, "ours");
        TResourceImageList Images(nullptr);
        Images.Resource()->SetName("icons");
        Images.Resource()->SetResourceName("reload");
        Counted.End();
        Ours = std::min(Ours, MsSince(Begin));
        if (Images.Count() != IconCount)
            std::fprintf(stderr, "unexpected image count %d\n", Images.Count());
        Begin = TClock::now();
        int Decoded = 0;
        benchcount::Count(ListCase, "QImageReader", [&] {
            for (const std::string& F : Files)
                Decoded += !QImageReader(QString::fromStdString(F)).read().isNull();
        });
        Peer = std::min(Peer, MsSince(Begin));
        if (Decoded != IconCount)
            std::fprintf(stderr, "unexpected decode count %d\n", Decoded);
    }
    std::printf("image lists, %d BMP and PNG icons: ours %.2f ms, QImageReader %.2f ms, ratio %.2f\n", IconCount, Ours,
                Peer, Ours / Peer);
    std::printf("result\t%s\t%.3f\t%.3f\tQImageReader\n", ListCase.c_str(), Ours, Peer);

    // SVG through the cache, with fresh PNG copies beside the files.
    for (const std::string& S : Svgs)
        GlbResourceManager->FindGraphic(S, 16, 16, true, true);
    const std::string SvgCase = "FindGraphic, " + std::to_string(Svgs.size()) + " SVG at 16 x 16";
    Ours = Peer = 1e300;
    for (int R = 0; R < Rounds; ++R) {
        GlbResourceManager->Clear();
        auto Begin = TClock::now();
        benchcount::Count(SvgCase, "ours", [&] {
            for (const std::string& S : Svgs)
                GlbResourceManager->FindGraphic(S, 16, 16, true, true);
        });
        Ours = std::min(Ours, MsSince(Begin));
        Begin = TClock::now();
        benchcount::Count(SvgCase, "QImageReader on their PNG copies", [&] {
            for (const std::string& S : Svgs)
                QImageReader(QString::fromStdString(S + ".png")).read();
        });
        Peer = std::min(Peer, MsSince(Begin));
    }
    std::printf("FindGraphic, %zu SVG at 16 x 16: ours %.2f ms, QImageReader on the copies %.2f ms, ratio %.2f\n",
                Svgs.size(), Ours, Peer, Ours / Peer);
    std::printf("result\t%s\t%.3f\t%.3f\tQImageReader on their PNG copies\n", SvgCase.c_str(), Ours, Peer);

    GlbResourceManager->SetDirectory("");
    StopUnits();
    fs::remove_all(Root);
    return 0;
}
