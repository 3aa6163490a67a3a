#pragma once

// Small helpers shared by the tests of this library.

#include "replybudget.h"
#include "streams.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

// Hexadecimal digits to bytes; blanks between pairs are skipped.
inline std::string FromHex(std::string_view Hex)
{
    std::string Bytes;
    for (std::size_t I = 0; I < Hex.size();) {
        if (Hex[I] == ' ') {
            ++I;
            continue;
        }
        Bytes += static_cast<char>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16));
        I += 2;
    }
    return Bytes;
}

inline std::string ToHex(std::string_view Bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string Hex;
    for (unsigned char C : Bytes) {
        if (!Hex.empty())
            Hex += ' ';
        Hex += Digits[C >> 4];
        Hex += Digits[C & 15];
    }
    return Hex;
}

// The whole content of a memory stream.
inline std::string Contents(const TMemoryStream& Stream)
{
    return std::string(Stream.Memory(), static_cast<std::size_t>(Stream.Size()));
}

// Replaces the stream's content by Bytes, positioned at 0.
inline void Fill(TMemoryStream& Stream, std::string_view Bytes)
{
    Stream.Clear();
    Stream.WriteBuffer(Bytes.data(), Bytes.size());
    Stream.SetPosition(0);
}

// Runs Body and expects it to raise an rtl exception of class ClassName with
// exactly Message.
template <class F>
void ExpectRaises(F&& Body, std::string_view ClassName, std::string_view Message)
{
    try {
        Body();
        ADD_FAILURE() << "no exception, expected " << ClassName << " \"" << Message << "\"";
    } catch (const Exception& E) {
        EXPECT_EQ(E.ClassName(), ClassName);
        EXPECT_EQ(E.Message(), Message);
    }
}

// The reply budget lowered to MiB mebibytes for a test's duration.
class TReplyBudgetScope
{
public:
    explicit TReplyBudgetScope(int MiB) { SetReplyMemoryBudget(std::int64_t(MiB) * 1024 * 1024); }
    ~TReplyBudgetScope() { SetReplyMemoryBudget(0); }
    TReplyBudgetScope(const TReplyBudgetScope&) = delete;
    TReplyBudgetScope& operator=(const TReplyBudgetScope&) = delete;
};

inline void ExpectReadError(auto&& Body)
{
    ExpectRaises(Body, "EReadError", "Stream read error");
}
