#pragma once

// Small helpers shared by the tests of this library.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// The bytes of a fixture file in data/.
inline std::string Fixture(std::string_view Name)
{
    std::ifstream File(std::string(TEST_DATA_DIR) + "/" + std::string(Name), std::ios::binary);
    if (!File)
        throw std::runtime_error("missing fixture " + std::string(Name));
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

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
