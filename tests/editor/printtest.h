#pragma once

// Helpers of the printing tests: a fake print service printing into a
// temporary folder, and the PDF readers of poppler-utils.

#include "guitest.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// What a command printed on its standard output.
inline std::string CommandOutput(const std::string& Command)
{
    std::string Output;
    FILE* Pipe = popen(Command.c_str(), "r");
    if (!Pipe)
        throw std::runtime_error("cannot run " + Command);
    std::array<char, 4096> Buffer{};
    for (std::size_t N; (N = std::fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0;)
        Output.append(Buffer.data(), N);
    pclose(Pipe);
    return Output;
}

// The value of a "Key:" line of pdfinfo.
inline std::string PdfInfo(const std::string& FileName, std::string_view Key)
{
    const std::string Info = CommandOutput("pdfinfo '" + FileName + "' 2>/dev/null");
    const std::string Prefix = std::string(Key) + ":";
    const std::size_t At = Info.find(Prefix);
    if (At == std::string::npos)
        return {};
    std::size_t Start = Info.find_first_not_of(' ', At + Prefix.size());
    const std::size_t End = Info.find('\n', Start);
    return Info.substr(Start, End - Start);
}

inline std::string PdfText(const std::string& FileName)
{
    return CommandOutput("pdftotext -layout '" + FileName + "' - 2>/dev/null");
}

// A word as pdftotext -bbox places it, in points from the page's top left
// corner, with the size of its page.
struct TPdfWord
{
    int Page = 0; // from 1
    double PageWidth = 0, PageHeight = 0;
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::string Text;
};

// The value of the attribute Name in the element that starts at From.
inline double PdfBoxValue(const std::string& Html, std::size_t From, std::string_view Name)
{
    const std::size_t At = Html.find(std::string(Name) + "=\"", From);
    if (At == std::string::npos)
        return 0;
    return std::strtod(Html.c_str() + At + Name.size() + 2, nullptr);
}

// Every word of the PDF, page by page in the order pdftotext reads them.
inline std::vector<TPdfWord> PdfWords(const std::string& FileName)
{
    const std::string Html = CommandOutput("pdftotext -bbox '" + FileName + "' - 2>/dev/null");
    std::vector<TPdfWord> Words;
    TPdfWord Page;
    for (std::size_t At = 0; (At = Html.find('<', At)) != std::string::npos; ++At) {
        if (Html.compare(At, 6, "<page ") == 0) {
            ++Page.Page;
            Page.PageWidth = PdfBoxValue(Html, At, "width");
            Page.PageHeight = PdfBoxValue(Html, At, "height");
        } else if (Html.compare(At, 6, "<word ") == 0) {
            TPdfWord W = Page;
            W.XMin = PdfBoxValue(Html, At, "xMin");
            W.YMin = PdfBoxValue(Html, At, "yMin");
            W.XMax = PdfBoxValue(Html, At, "xMax");
            W.YMax = PdfBoxValue(Html, At, "yMax");
            const std::size_t Start = Html.find('>', At) + 1;
            W.Text = Html.substr(Start, Html.find('<', Start) - Start);
            Words.push_back(W);
        }
    }
    return Words;
}

// Which band a printed word belongs to: the header's words begin with "H",
// the footer's with "B", the text's are small letters and digits.
enum TBand { bdHeader, bdText, bdFooter };

inline TBand BandOf(const std::string& Word) { return Word[0] == 'H' ? bdHeader : Word[0] == 'B' ? bdFooter : bdText; }

// What is wrong with a printed document whose text was Source, as
// pdftotext reads it back: every word of the source once and in order, every
// word on its paper, and on each page the header's words above the text's
// and the text's above the footer's. Empty when all holds.
inline std::string PrintedPageFaults(std::vector<TPdfWord> Words, const std::vector<std::string>& Source)
{
    std::ostringstream Faults;
    if (Words.empty())
        return "nothing printed";
    // Line by line, from the top of each page, each line from the left.
    std::stable_sort(Words.begin(), Words.end(), [](const TPdfWord& A, const TPdfWord& B) {
        if (A.Page != B.Page)
            return A.Page < B.Page;
        if (std::fabs(A.YMin - B.YMin) > 1e-3)
            return A.YMin < B.YMin;
        return A.XMin < B.XMin;
    });
    std::vector<std::string> Text;
    struct TExtent
    {
        double Top = HUGE_VAL, Bottom = -HUGE_VAL;
    };
    std::vector<std::array<TExtent, 3>> Bands;
    for (const TPdfWord& W : Words) {
        if (W.XMin < 0 || W.YMin < 0 || W.XMax > W.PageWidth || W.YMax > W.PageHeight)
            Faults << "page " << W.Page << ": \"" << W.Text << "\" at " << W.XMin << "," << W.YMin << "-" << W.XMax
                   << "," << W.YMax << " off a paper of " << W.PageWidth << " by " << W.PageHeight << "\n";
        const TBand Band = BandOf(W.Text);
        if (Band == bdText)
            Text.push_back(W.Text);
        Bands.resize(std::max<std::size_t>(Bands.size(), static_cast<std::size_t>(W.Page)));
        TExtent& E = Bands[static_cast<std::size_t>(W.Page - 1)][Band];
        E.Top = std::min(E.Top, W.YMin);
        E.Bottom = std::max(E.Bottom, W.YMax);
    }
    static const char* const Names[] = {"header", "text", "footer"};
    for (std::size_t Page = 0; Page < Bands.size(); ++Page)
        for (int Upper = bdHeader; Upper < bdFooter; ++Upper)
            for (int Lower = Upper + 1; Lower <= bdFooter; ++Lower) {
                const TExtent& U = Bands[Page][Upper];
                const TExtent& L = Bands[Page][Lower];
                if (U.Bottom > L.Top)
                    Faults << "page " << Page + 1 << ": the " << Names[Upper] << " reaches " << U.Bottom << ", the "
                           << Names[Lower] << " begins at " << L.Top << "\n";
            }
    if (Text != Source) {
        std::size_t First = 0;
        while (First < Text.size() && First < Source.size() && Text[First] == Source[First])
            ++First;
        Faults << "the text read back has " << Text.size() << " words for " << Source.size() << ", first difference at "
               << First << ": \"" << (First < Text.size() ? Text[First] : "") << "\" for \""
               << (First < Source.size() ? Source[First] : "") << "\"\n";
    }
    return Faults.str();
}

inline std::vector<std::string> WordsOf(const std::vector<std::string>& Lines)
{
    std::vector<std::string> Words;
    for (const std::string& Line : Lines) {
        std::istringstream In(Line);
        for (std::string W; In >> W;)
            Words.push_back(W);
    }
    return Words;
}

// A printing test: a fake print service over a temporary folder.
class PrintTest : public testing::Test
{
protected:
    TTempFolder Dir;
    TFakePrintService Fake{Dir.Path()};
};
