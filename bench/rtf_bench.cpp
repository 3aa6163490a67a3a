// Rich text read the whole way through the rich editor to plain text
// (RtfToPlainText), on documents of 4,000 and 100,000 short paragraphs,
// against Qt's own rich text reader loading the same paragraphs as HTML into
// a QTextDocument and giving its plain text, in the same run. Prints the
// best time of each side and the ratio ours over Qt's, and one "result"
// line per case for bench/run.
//
// Usage: rtf_bench [rounds]   (default 3)

#include "benchcount.h"

#include "richcoolbar.h"

#include "forms.h"
#include "guiunits.h"
#include "messages.h"

#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <QApplication>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Begin)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

std::string Words(int I)
{
    return "line " + std::to_string(I) + " of the note";
}

} // namespace

int main(int argc, char** argv)
{
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // No window is shown: the program runs without a display, as bench/run may.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    StartUnits({&UnitSysUtils, &UnitClasses, &UnitMessages, &UnitForms, &UnitControls});

    for (const int Paragraphs : {4000, 100000}) {
        std::string Rtf = "{\\rtf1\\ansi ";
        QString Html;
        for (int I = 0; I < Paragraphs; ++I) {
            Rtf += (I ? "\\par " : "") + Words(I);
            Html += QString::fromStdString("<p>" + Words(I) + "</p>");
        }
        Rtf += "}";
        const std::string Case = "RtfToPlainText, " + std::to_string(Paragraphs) + " paragraphs";
        // The peer reads HTML: Qt has no RTF reader.
        const char* PeerName = "QTextDocument::setHtml, the same paragraphs as HTML";
        double Ours = 1e300, Peer = 1e300;
        std::size_t OurSize = 0, PeerSize = 0;
        for (int R = 0; R < Rounds; ++R) {
            auto Begin = TClock::now();
            benchcount::Count(Case, "ours", [&] { OurSize = RtfToPlainText(Rtf).size(); });
            Ours = std::min(Ours, MsSince(Begin));
            Begin = TClock::now();
            benchcount::Count(Case, PeerName, [&] {
                QTextDocument Doc;
                Doc.setHtml(Html);
                PeerSize = static_cast<std::size_t>(Doc.toPlainText().size());
            });
            Peer = std::min(Peer, MsSince(Begin));
        }
        if (OurSize == 0 || PeerSize == 0)
            std::fprintf(stderr, "unexpected empty text\n");
        std::printf("%s: ours %.1f ms, QTextDocument::setHtml on the same paragraphs as HTML %.1f ms, ratio %.2f\n",
                    Case.c_str(), Ours, Peer, Ours / Peer);
        std::printf("result\t%s\t%.3f\t%.3f\t%s\n", Case.c_str(), Ours, Peer, PeerName);
    }
    StopUnits();
    return 0;
}
