#pragma once

// Small helpers shared by the tests of this library.

#include "streams.h"

#include "testfiles.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

// Hexadecimal digits to bytes.
inline std::string FromHex(std::string_view Hex)
{
    std::string Bytes;
    for (std::size_t I = 0; I + 1 < Hex.size(); I += 2)
        Bytes += static_cast<char>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16));
    return Bytes;
}

template <class TArray>
TArray ArrayFromHex(std::string_view Hex)
{
    TArray Result{};
    const std::string Bytes = FromHex(Hex);
    for (std::size_t I = 0; I < Result.size() && I < Bytes.size(); ++I)
        Result[I] = static_cast<std::uint8_t>(Bytes[I]);
    return Result;
}

// The whole content of a memory stream.
inline std::string Contents(TMemoryStream& Stream)
{
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

// A memory stream holding Bytes, positioned at Position.
inline void Fill(TMemoryStream& Stream, std::string_view Bytes, std::int64_t Position = 0)
{
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(Position);
}

// Writes Bytes to a file, making its folders.
inline void WriteFile(const std::filesystem::path& FileName, std::string_view Bytes)
{
    std::filesystem::create_directories(FileName.parent_path());
    std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}
