#pragma once

// The writers' output: text converted to the encoding as StreamWriteText
// converts it, gathered into large blocks before it reaches the stream. A
// memory stream written at its end takes the bytes in its own block, in
// place, instead of a copy of each block gathered.
//
// The encodings are stateless and convert each character on its own, and a
// malformed UTF-8 sequence never takes in the ASCII byte that ends it; so
// text converted in pieces that meet at an ASCII byte gives the bytes that
// the whole would give. The writers rely on that: a name, a value or a text
// is converted on its own, between the ASCII of the markup.

#include "xmlleaf.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TEncoding;
class TMemoryStream;
class TStream;

class TxmlOutput
{
public:
    // Encoding as the writers take it: none is the 8-bit code page, and
    // ISO-8859-1 changes what is escaped, not the bytes (StreamWriteText).
    TxmlOutput(TStream& Stream, const TEncoding* Encoding);
    TxmlOutput(const TxmlOutput&) = delete;
    TxmlOutput& operator=(const TxmlOutput&) = delete;
    // What was not flushed is dropped: flushing may raise.
    ~TxmlOutput();

    TStream& Stream() const { return FStream; }
    const TEncoding* Encoding() const { return FEncoding; }
    // Escaping and bytes from here on follow Value.
    void SetEncoding(const TEncoding* Value);
    // The HTML output's content-type line that the first head element below
    // the top takes as its first child, empty once taken (or when none is
    // due).
    void SetHtmlMeta(std::string Line) { FHtmlMeta = std::move(Line); }
    std::string TakeHtmlMeta() { return std::exchange(FHtmlMeta, {}); }
    bool HtmlMetaDue() const { return !FHtmlMeta.empty(); }
    // Whether the encoding is narrowed to 8 bits (XmlIsNarrowEncoding).
    bool Narrow() const { return FNarrow; }
    // Whether text written as it stands (a name, a comment, an instruction,
    // raw text) held a character that the 8-bit form lacks: it went out as
    // "?", or under ISO-8859-1 as a byte of the code page's 0x80-0x9F row.
    bool Lost() const { return FLost; }

    // Text, as StreamWriteText writes it, with each character that no XML
    // document may carry (HoldsNonXmlChar) replaced by U+FFFD unless the
    // output is JSON (SetXmlChars).
    // Inlined into the writers' loops, whatever their size: a call per
    // piece would cost more than the piece.
    [[gnu::always_inline]] void Write(std::string_view Text)
    {
        // Names and the like: short printable ASCII, copied and checked at
        // once.
        if (FMode <= TMode::Narrow && Text.size() <= 16 && Text.size() <= FRoom - FLength &&
            CopyShort(FBuffer + FLength, Text.data(), Text.size())) {
            FLength += Text.size();
            return;
        }
        WriteOther(Text);
    }
    // Write, and in a narrow encoding each character it lacks as a character
    // reference: HTML's raw text and attribute values, where a reference
    // reads as its character.
    void Referenced(std::string_view Text);
    // Whether characters that XML refuses are replaced: not in JSON, which
    // escapes its controls itself and carries U+FFFE as it is.
    void SetXmlChars(bool Value) { FXmlChars = Value; }
    // Text of ASCII characters only.
    [[gnu::always_inline]] void Ascii(std::string_view Text)
    {
        if (FMode <= TMode::Narrow)
            Append(Text);
        else
            ConvertAscii(Text);
    }
    void Blanks(int Count)
    {
        if (Count > 0)
            WriteBlanks(Count);
    }
    [[gnu::always_inline]] void LineEnd(TxmlFormatOptions Options)
    {
        if (Options.Contains(xfoCRLF))
            Ascii("\r\n");
    }
    // Bytes that bypass the encoding (a byte-order mark).
    void Raw(std::string_view Bytes);
    // Text escaped as XmlEncodeText (Attribute: XmlEncodeAttribute), with
    // what a narrow encoding lacks as references (XmlEncodeUnmappable), and
    // a carriage return as one also in a text, where a raw one would read
    // as a line feed.
    void Escaped(std::string_view Text, bool Attribute);

    // Passes what was gathered to the stream.
    void Flush();

    // Whether every element written so far was clean and of a class that
    // keeps TxmlItem's ItemSaved, and no element was passed over: the hooks
    // after a write of the document then have nothing to do.
    bool Settled() const { return FSettled; }
    void Unsettle() { FSettled = false; }

    // Whether a walk whose frame is at Frame may be near the end of the
    // stack: then XmlCheckWalkDepth decides. Asked once per element, this
    // costs a comparison where the check reads the thread's stack bounds.
    bool StackMayBeLow(const void* Frame) const { return reinterpret_cast<std::uintptr_t>(Frame) < FStackFloor; }

private:
    // Utf8 and Narrow take ASCII as it is.
    enum class TMode { Utf8, Narrow, Utf16LE, Utf16BE, Other };
    // Bytes after those gathered.
    [[gnu::always_inline]] void Append(std::string_view Bytes)
    {
        if (Bytes.size() > FRoom - FLength) {
            AppendLarge(Bytes);
            return;
        }
        char* Out = FBuffer + FLength;
        FLength += Bytes.size();
        // Most pieces are a few bytes: a call to memcpy would cost more.
        if (Bytes.size() <= 16)
            CopyShort(Out, Bytes.data(), Bytes.size());
        else
            std::memcpy(Out, Bytes.data(), Bytes.size());
    }
    // Whether a word holds a byte below a blank or from 0x80 on.
    template <class TWord>
    [[gnu::always_inline]] static bool Unprintable(TWord W)
    {
        constexpr TWord Ones = static_cast<TWord>(~TWord(0)) / 0xFF;
        constexpr TWord High = Ones * 0x80;
        return ((W | ((W - Ones * 0x20) & ~W)) & High) != 0;
    }
    // Copies N bytes (at most 16) in overlapping words rather than one by
    // one; answers whether all of them are printable ASCII (no control
    // character, nothing from 0x80 on).
    [[gnu::always_inline]] static bool CopyShort(char* To, const char* From, std::size_t N)
    {
        if (N >= 8) {
            std::uint64_t Head, Tail;
            std::memcpy(&Head, From, 8);
            std::memcpy(&Tail, From + N - 8, 8);
            std::memcpy(To, &Head, 8);
            std::memcpy(To + N - 8, &Tail, 8);
            return !Unprintable(Head) && !Unprintable(Tail);
        }
        if (N >= 4) {
            std::uint32_t Head, Tail;
            std::memcpy(&Head, From, 4);
            std::memcpy(&Tail, From + N - 4, 4);
            std::memcpy(To, &Head, 4);
            std::memcpy(To + N - 4, &Tail, 4);
            return !Unprintable(Head) && !Unprintable(Tail);
        }
        if (N == 0)
            return true;
        const auto First = static_cast<unsigned char>(From[0]), Middle = static_cast<unsigned char>(From[N / 2]),
                   Last = static_cast<unsigned char>(From[N - 1]);
        To[0] = static_cast<char>(First);
        To[N / 2] = static_cast<char>(Middle);
        To[N - 1] = static_cast<char>(Last);
        return (First | Middle | Last) < 0x80 && First >= 0x20 && Middle >= 0x20 && Last >= 0x20;
    }
    void WriteOther(std::string_view Text);
    // WriteOther of a text without characters to replace.
    void WriteConverted(std::string_view Text);
    void AppendLarge(std::string_view Bytes);
    // Room for the next bytes after a flush: in the memory stream's block
    // when it is written at its end, else in a block of this output's own.
    void Open();
    void ConvertAscii(std::string_view Text);
    void WriteBlanks(int Count);
    // Text that is valid UTF-8 without characters to reference, or ASCII.
    void WritePlain(std::string_view Text);
    // A run of bytes from 0x80 on, with no ASCII byte in it, escaped.
    void EscapedHighRun(std::string_view Run);

    static constexpr std::size_t BlockSize = 64 * 1024;
    TStream& FStream;
    const TEncoding* FEncoding = nullptr;
    const TEncoding* FTarget = nullptr;  // what makes the bytes
    TMode FMode = TMode::Narrow;
    bool FNarrow = true;
    bool FLatin1 = false;
    bool FSettled = true;
    bool FLost = false;
    bool FXmlChars = true;
    std::string FHtmlMeta;
    // The stream when it is a memory stream of a class known not to
    // override its writing (the bytes bypass Write).
    TMemoryStream* FMemory = nullptr;
    // Where the bytes gathered go in FMemory's block; negative while they
    // gather in FOwn.
    std::int64_t FWindowAt = -1;
    // Grows to BlockSize: a short text leaves a small stream small.
    std::size_t FWindowSize = 4096;
    std::unique_ptr<char[]> FOwn;
    char* FBuffer = nullptr;
    std::size_t FRoom = 0;  // bytes that FBuffer holds
    std::size_t FLength = 0;
    std::uintptr_t FStackFloor = 0;
};

// Writes a text node as its class writes it (see TxmlText::WriteText).
// AsWritten: the texts of an element that keeps its blanks (xml:space
// "preserve"), written untrimmed. With xfoHtml, raw text takes references
// for what a narrow encoding lacks; with xfoHtmlSCElt (script and style)
// plain text is written unescaped, as HTML reads those elements.
void XmlWriteText(const TxmlText& Node, TxmlOutput& Out, TxmlFormatOptions Options, std::string_view Indent,
                  bool AsWritten = false);
