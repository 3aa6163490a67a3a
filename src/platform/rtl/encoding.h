#pragma once

// Encodings: the byte forms that text takes in files, streams and messages.
// Text in memory is UTF-8; an encoding turns bytes into it and back. The
// encoding objects are process-wide constants, never created or deleted by
// their users, so they can be compared by address.

#include <cstddef>
#include <string>
#include <string_view>

// The system's 8-bit code page: Windows-1252 (Western European).
inline constexpr int SystemCodePage = 1252;

class TEncoding
{
public:
    // Bytes in this encoding to UTF-8; an invalid byte sequence gives U+FFFD.
    virtual std::string GetString(std::string_view Bytes) const = 0;
    // UTF-8 text to bytes in this encoding; a character the encoding cannot
    // hold becomes "?".
    virtual std::string GetBytes(std::string_view Text) const = 0;
    // The byte-order mark ("" for 8-bit code pages).
    virtual std::string_view GetPreamble() const = 0;
    virtual int CodePage() const = 0;
    virtual const char* EncodingName() const = 0;
    // Whether the bytes of valid UTF-8 text are that text itself (GetBytes
    // then only copies it): a writer may take such text as it stands.
    virtual bool KeepsUtf8() const { return false; }

    // The 8-bit code page (SystemCodePage).
    static const TEncoding& Default();
    static const TEncoding& ANSI();
    static const TEncoding& UTF8();
    // UTF-16LE.
    static const TEncoding& Unicode();
    // UTF-16BE.
    static const TEncoding& BigEndianUnicode();
    // ISO-8859-1.
    static const TEncoding& Latin1();

    // The encoding whose byte-order mark starts Buffer, with the mark's
    // length in PreambleLength; nullptr and 0 when there is none.
    static const TEncoding* GetBufferEncoding(std::string_view Buffer, std::size_t& PreambleLength);
    static bool IsUnicodeLE(const TEncoding* E);

protected:
    constexpr TEncoding() = default;
    // The constants live for the whole process and are never deleted through
    // this class, so the destructor stays trivial (no static destructor).
    ~TEncoding() = default;
};

// Decodes Bytes with Encoding, skipping its mark when present. With no
// encoding (nullptr), a detected mark chooses the encoding, else the 8-bit
// code page.
std::string DecodeText(std::string_view Bytes, const TEncoding* Encoding);

// From and to the 8-bit code page; an unmappable character becomes "?".
std::string AnsiToUtf8(std::string_view Bytes);
std::string Utf8ToAnsi(std::string_view Text);
