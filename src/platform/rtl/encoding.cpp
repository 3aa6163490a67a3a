/*
 * Converts text between the UTF-8 held in memory and five byte forms: Windows-1252, Latin-1, UTF-8
 * and UTF-16 in either byte order. Each form is an immutable constant behind the TEncoding
 * interface, and the static accessors return references to these, Default and ANSI to the same
 * one. The two 8-bit classes share one routine for encoding and differ in the mapping they pass to
 * it. DecodeText chooses an encoding, by the byte-order mark if the caller names none, and removes
 * the mark before GetString sees the bytes.
 */
#include "encoding.h"

#include "ustring.h"

#include <cstdint>

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 controls of the same value, both ways, as Windows
// converts them.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Gives the byte 0 to 255 for a code point, or -1 when the code page has none. U+20AC is found at
// index 0 and gives 0x80, while U+0080 is neither in the direct ranges nor in the table and gives
// -1.
int Cp1252Byte(char32_t C)
{
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF))
        return static_cast<int>(C);
    for (int I = 0; I < 32; ++I)
        if (Cp1252High[I] == C)
            return 0x80 + I;
    return -1;
}

// Map must return 0 to 255, or a negative number for a character it cannot hold.
template <class ToByte>
std::string Narrow(std::string_view Text, ToByte Map)
{
    std::string Result;
    Result.reserve(Text.size());
    // No increment here: NextCodePoint moves P past what it read. Each character yields one byte,
    // so the result never outgrows the reserved size.
    for (std::size_t P = 0; P < Text.size();) {
        const int B = Map(NextCodePoint(Text, P));
        Result += B < 0 ? '?' : static_cast<char>(B);
    }
    return Result;
}

class TWindows1252Encoding final : public TEncoding
{
public:
    constexpr TWindows1252Encoding() = default;

    std::string GetString(std::string_view Bytes) const override
    {
        std::string Result;
        Result.reserve(Bytes.size() + Bytes.size() / 4);
        for (char Ch : Bytes) {
            // Plain char may be signed; without the cast, bytes from 0x80 up could compare as
            // negative and be taken for ASCII.
            const auto B = static_cast<std::uint8_t>(Ch);
            if (B < 0x80)
                Result += Ch;
            else
                AppendCodePoint(Result, B < 0xA0 ? Cp1252High[B - 0x80] : B);
        }
        return Result;
    }
    std::string GetBytes(std::string_view Text) const override { return Narrow(Text, Cp1252Byte); }
    std::string_view GetPreamble() const override { return {}; }
    int CodePage() const override { return SystemCodePage; }
    const char* EncodingName() const override { return "Western European (Windows)"; }
};

class TLatin1Encoding final : public TEncoding
{
public:
    constexpr TLatin1Encoding() = default;

    std::string GetString(std::string_view Bytes) const override
    {
        std::string Result;
        Result.reserve(Bytes.size() + Bytes.size() / 4);
        // Latin-1 byte values are the code points themselves, so no table is needed: 0x80 becomes
        // U+0080 here, not the euro sign.
        for (char Ch : Bytes)
            AppendCodePoint(Result, static_cast<std::uint8_t>(Ch));
        return Result;
    }
    std::string GetBytes(std::string_view Text) const override
    {
        return Narrow(Text, [](char32_t C) { return C <= 0xFF ? static_cast<int>(C) : -1; });
    }
    std::string_view GetPreamble() const override { return {}; }
    int CodePage() const override { return 28591; }
    const char* EncodingName() const override { return "Western European (ISO)"; }
};

class TUtf8Encoding final : public TEncoding
{
public:
    constexpr TUtf8Encoding() = default;

    std::string GetString(std::string_view Bytes) const override { return SanitizeUtf8(Bytes); }
    std::string GetBytes(std::string_view Text) const override { return SanitizeUtf8(Text); }
    std::string_view GetPreamble() const override { return "\xEF\xBB\xBF"; }
    int CodePage() const override { return 65001; }
    const char* EncodingName() const override { return "Unicode (UTF-8)"; }
    // Holds for valid text only; malformed input still has to go through GetBytes to be repaired.
    bool KeepsUtf8() const override { return true; }
};

class TUtf16Encoding final : public TEncoding
{
public:
    explicit constexpr TUtf16Encoding(bool BigEndian) : FBigEndian(BigEndian) {}

    // Straight between the bytes and UTF-8, code unit by code unit, as
    // Utf16ToUtf8 and Utf8ToUtf16 would through a string of units.
    std::string GetString(std::string_view Bytes) const override
    {
        const std::size_t Count = Bytes.size() / 2;
        // Reads code unit I, which must be below Count. The bytes 41 00 give 0x0041 in
        // little-endian order and 0x4100 in big-endian.
        const auto Unit = [&](std::size_t I) -> char32_t {
            const auto B0 = static_cast<std::uint8_t>(Bytes[2 * I]);
            const auto B1 = static_cast<std::uint8_t>(Bytes[2 * I + 1]);
            return FBigEndian ? (B0 << 8) | B1 : (B1 << 8) | B0;
        };
        std::string Result;
        Result.reserve(Count + Count / 2 + 3);
        for (std::size_t I = 0; I < Count; ++I) {
            const char32_t U = Unit(I);
            if (U < 0x80) {
                Result += static_cast<char>(U);
                continue;
            }
            // The check on I + 1 keeps a high surrogate at the very end from reading past the
            // buffer.
            if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Count) {
                const char32_t Low = Unit(I + 1);
                if (Low >= 0xDC00 && Low <= 0xDFFF) {
                    // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                    // U+1F600.
                    AppendCodePoint(Result, 0x10000 + ((U - 0xD800) << 10) + (Low - 0xDC00));
                    // Skips the low surrogate just used. When the pair does not match, only the
                    // first unit is replaced and the next is read afresh.
                    ++I;
                    continue;
                }
            }
            AppendCodePoint(Result, U);  // a lone surrogate becomes U+FFFD there
        }
        if (Bytes.size() % 2 != 0)
            AppendCodePoint(Result, ReplacementChar);  // half a code unit
        return Result;
    }
    std::string GetBytes(std::string_view Text) const override
    {
        // At most two bytes per byte of UTF-8: four for the four of a
        // supplementary character, two for a malformed byte's U+FFFD.
        std::string Result(Text.size() * 2, '\0');
        char* Out = Result.data();
        // Writes without a bounds check, relying on the size given to Result above.
        const auto Put = [&](char32_t U) {
            const auto Hi = static_cast<char>(U >> 8);
            const auto Lo = static_cast<char>(U & 0xFF);
            *Out++ = FBigEndian ? Hi : Lo;
            *Out++ = FBigEndian ? Lo : Hi;
        };
        for (std::size_t P = 0; P < Text.size();) {
            const auto B = static_cast<std::uint8_t>(Text[P]);
            if (B < 0x80) {
                Put(B);
                ++P;
                continue;
            }
            const char32_t C = NextCodePoint(Text, P);
            if (C < 0x10000) {
                Put(C);
                continue;
            }
            // The reverse of the pairing in GetString: U+1F600 less 0x10000 is 0xF600, whose top
            // bits 0x3D give D83D and low ten bits 0x200 give DE00.
            Put(0xD800 + ((C - 0x10000) >> 10));
            Put(0xDC00 + ((C - 0x10000) & 0x3FF));
        }
        // Cuts the unused tail: a three-byte character, for instance, fills only two of its six
        // reserved bytes.
        Result.resize(static_cast<std::size_t>(Out - Result.data()));
        return Result;
    }
    std::string_view GetPreamble() const override { return FBigEndian ? "\xFE\xFF" : "\xFF\xFE"; }
    int CodePage() const override { return FBigEndian ? 1201 : 1200; }
    const char* EncodingName() const override { return FBigEndian ? "Unicode (Big-Endian)" : "Unicode"; }

private:
    bool FBigEndian;
};

// Constant-initialised with trivial destructors: nothing runs before main()
// or after it.
constinit const TWindows1252Encoding Windows1252Encoding;
constinit const TLatin1Encoding Latin1Encoding;
constinit const TUtf8Encoding Utf8Encoding;
constinit const TUtf16Encoding Utf16LEEncoding(/*BigEndian=*/false);
constinit const TUtf16Encoding Utf16BEEncoding(/*BigEndian=*/true);

} // namespace

const TEncoding& TEncoding::Default()
{
    return Windows1252Encoding;
}

const TEncoding& TEncoding::ANSI()
{
    return Windows1252Encoding;
}

const TEncoding& TEncoding::UTF8()
{
    return Utf8Encoding;
}

const TEncoding& TEncoding::Unicode()
{
    return Utf16LEEncoding;
}

const TEncoding& TEncoding::BigEndianUnicode()
{
    return Utf16BEEncoding;
}

const TEncoding& TEncoding::Latin1()
{
    return Latin1Encoding;
}

const TEncoding* TEncoding::GetBufferEncoding(std::string_view Buffer, std::size_t& PreambleLength)
{
    // No mark is the start of another, so the order of the three does not affect the result.
    for (const TEncoding* E : {&UTF8(), &Unicode(), &BigEndianUnicode()}) {
        const std::string_view Mark = E->GetPreamble();
        // substr clamps to the buffer's end, so a buffer shorter than the mark simply compares
        // unequal.
        if (Buffer.substr(0, Mark.size()) == Mark) {
            PreambleLength = Mark.size();
            return E;
        }
    }
    PreambleLength = 0;
    return nullptr;
}

bool TEncoding::IsUnicodeLE(const TEncoding* E)
{
    return E != nullptr && E->CodePage() == 1200;
}

std::string DecodeText(std::string_view Bytes, const TEncoding* Encoding)
{
    if (Encoding == nullptr) {
        std::size_t MarkLength = 0;
        Encoding = TEncoding::GetBufferEncoding(Bytes, MarkLength);
        // UTF-8 without a mark is therefore read as Windows-1252: the bytes C3 A9 come out as two
        // characters, not one.
        if (Encoding == nullptr)
            return TEncoding::Default().GetString(Bytes);
        return Encoding->GetString(Bytes.substr(MarkLength));
    }
    const std::string_view Mark = Encoding->GetPreamble();
    // Only the named encoding's own mark is removed; a different mark does not change the choice
    // and is decoded as text.
    if (!Mark.empty() && Bytes.substr(0, Mark.size()) == Mark)
        Bytes.remove_prefix(Mark.size());
    return Encoding->GetString(Bytes);
}

std::string AnsiToUtf8(std::string_view Bytes)
{
    return TEncoding::ANSI().GetString(Bytes);
}

// Undoes AnsiToUtf8 exactly, since all 256 byte values map to distinct characters and back.
std::string Utf8ToAnsi(std::string_view Text)
{
    return TEncoding::ANSI().GetBytes(Text);
}
