/*
 * Turns RTF into plain text in one forward pass. ExtractRtfText hands a TRtfReader the input from
 * "{\rtf" on; the loop in Extract gives each character to Text, which sends escapes to Escape and
 * from there to ControlWord, HexEscape or Entity. They all advance the shared position FPos, and
 * output reaches FResult only while FHiddenLevel is 1. A reader serves a single Extract, which
 * moves the result out.
 */
#include "rtftext.h"

#include "uq7tools.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"

#include <cstdint>

namespace {

// The escapes \'xx that the RTF writers of the product use for French letters.
constexpr std::string_view RtfLetterEscapes[] = {"e0", "e2", "e4", "e7", "e8", "e9", "ea", "eb",
                                                 "ee", "ef", "f4", "f6", "f9", "fb", "fc"};

class TRtfReader
{
public:
    explicit TRtfReader(std::string_view Text) : FText(Text) {}

    std::string Extract();

private:
    // Lies above the last Unicode code point, 0x10FFFF, so it cannot be mistaken for a character.
    static constexpr char32_t None = 0xFFFFFFFF;

    bool AtEnd() const { return FPos >= FText.size(); }
    // The next character as is; None at the end.
    char32_t Next() { return AtEnd() ? None : NextCodePoint(FText, FPos); }
    // The next character that is not CR, LF or NUL; None at the end.
    char32_t NextText();
    // The same, without consuming it.
    char32_t PeekText();

    void Append(char32_t C)
    {
        if (FHiddenLevel == 1)
            AppendCodePoint(FResult, C);
    }
    // Each returns the character that ended a control word, to be read as
    // text next (None when there is none): a run of control words is read
    // one after the other, never nested, whatever its length.
    char32_t Text(char32_t C);
    char32_t Escape(char32_t C);
    char32_t ControlWord(char32_t First);
    void HexEscape();
    int Entity();

    std::string_view FText;
    std::size_t FPos = 0;
    std::string FResult;
    int FHiddenLevel = 0;
    int FPlainLevel = 0;
};

char32_t TRtfReader::NextText()
{
    for (;;) {
        const char32_t C = Next();
        if (C != '\r' && C != '\n' && C != 0)
            return C;
    }
}

char32_t TRtfReader::PeekText()
{
    const std::size_t Saved = FPos;
    const char32_t C = NextText();
    FPos = Saved;
    return C;
}

std::string TRtfReader::Extract()
{
    if (NextText() != '{')
        return std::string(FText);
    // The opening brace just consumed never reaches Text, so its level is counted here.
    FHiddenLevel = 1;
    for (char32_t C = NextText(); C != None;) {
        const char32_t Pending = Text(C);
        C = Pending != None ? Pending : NextText();
    }
    return std::move(FResult);
}

char32_t TRtfReader::Text(char32_t C)
{
    switch (C) {
    case '\\':
        if (const char32_t N = NextText(); N != None)
            return Escape(N);
        return None;
    case '{':
        // With "{\fonttbl{\f0 Arial;}}" the hidden level goes 1, 2, 3, 2, 1, so the font name is
        // dropped and the text after it kept.
        if (PeekText() == '\\')
            ++FHiddenLevel;
        else
            ++FPlainLevel;
        return None;
    case '}':
        if (FPlainLevel > 0)
            --FPlainLevel;
        else
            --FHiddenLevel;
        return None;
    case '&': Append(static_cast<char32_t>(Entity())); return None;
    default:
        if (C >= ' ')
            Append(C);
        return None;
    }
}

char32_t TRtfReader::Escape(char32_t N)
{
    switch (N) {
    case '\\':
    case '{':
    case '}': Append(N); return None;
    case '\'': HexEscape(); return None;
    case '&':
        // The apostrophe may itself be written as an entity: "\&#39;e9" gives code 39, then reads
        // e9 just as "\'e9" does.
        if (const int Code = Entity(); Code == '\'')
            HexEscape();
        else
            Append(static_cast<char32_t>(Code));
        return None;
    default: return ControlWord(N);
    }
}

char32_t TRtfReader::ControlWord(char32_t First)
{
    std::string Word;
    AppendCodePoint(Word, First);
    char32_t T = Next();
    // Digits join the word, so "\par0" does not match "par" and adds no line break.
    for (; (T >= 'A' && T <= 'Z') || (T >= 'a' && T <= 'z') || (T >= '0' && T <= '9'); T = Next())
        Word += static_cast<char>(T);
    if (FHiddenLevel == 1) {
        if (Word == "par") {
            FResult += "\r\n";
        } else if (Word == "rquote") {
            FResult += '\'';
        } else if (Word == "fi") {
            // The loop above stops at a minus sign: in "\fi-360" the "-360" left over would
            // otherwise show up as text.
            while (T != None && IsSignOrDigit(T))
                T = Next();
        }
    }
    // A blank only ends the control word; another ending character, such as the second backslash
    // in "\par\b", goes back through Extract to Text.
    return T == ' ' ? None : T;
}

void TRtfReader::HexEscape()
{
    const char32_t High = Next();
    if (High == None)
        return;
    const char32_t Low = Next();
    for (std::string_view Pair : RtfLetterEscapes) {
        if (High == static_cast<unsigned char>(Pair[0]) && Low == static_cast<unsigned char>(Pair[1])) {
            // For "e9", 14 << 4 | 9 is 233, the code point of é.
            Append(static_cast<char32_t>(HexDigitValue(High) << 4 | HexDigitValue(Low)));
            return;
        }
    }
    Append(High);
}

int TRtfReader::Entity()
{
    Next(); // the "#" after "&"
    std::string Digits;
    // The loop also consumes the character that ends the digits, normally the semicolon.
    for (char32_t C = Next(); C >= '0' && C <= '9'; C = Next())
        Digits += static_cast<char>(C);
    if (Digits.empty())
        return 0;
    const int Value = StrToInt(Digits);
    return Value % 256;
}

} // namespace

std::string ExtractRtfText(std::string_view S)
{
    // Whatever stands before the marker is left out of the result.
    const std::size_t Start = S.find("{\\rtf");
    if (Start == std::string_view::npos)
        return std::string(S);
    return TRtfReader(S.substr(Start)).Extract();
}
