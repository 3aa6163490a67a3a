#pragma once

// Helpers of the printing tests: a fake print service printing into a
// temporary folder, and the PDF readers of poppler-utils.

#include "guitest.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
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

// A printing test: a fake print service over a temporary folder.
class PrintTest : public testing::Test
{
protected:
    TTempFolder Dir;
    TFakePrintService Fake{Dir.Path()};
};
