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

// A printing test: a fake print service over a temporary folder.
class PrintTest : public testing::Test
{
protected:
    TTempFolder Dir;
    TFakePrintService Fake{Dir.Path()};
};
