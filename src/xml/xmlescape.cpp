/*
 * Turns UTF-8 text into forms that are safe to embed in XML, JSON and link attributes, and decodes
 * XML references back into characters. The XML encoders and their "keeps" counterparts share one
 * search for the next character to replace, so a caller can ask whether a copy is needed and get
 * an answer that matches the encoder. A table built at compile time classifies the ASCII
 * characters, and where SSE2 is available the searches skip unaffected text sixteen bytes at a
 * time before a byte loop finishes the rest. Encoding names, path joining and name checks stand
 * apart from that machinery. The functions keep no mutable state here, so calls do not depend on
 * one another.
 */
#include "xmlescape.h"

#include "encoding.h"
#include "ustring.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// U+2018 and U+20AC in UTF-8: the two characters beyond ASCII that the
// writers always send as references.
constexpr std::string_view LeftQuoteUtf8 = "\xE2\x80\x98";
constexpr std::string_view EuroUtf8 = "\xE2\x82\xAC";

// Bit flags, since one character can belong to several kinds: "<" gets 1 + 2 = 3 and the carriage
// return gets 2 + 4 + 8 = 14.
enum : std::uint8_t { ckXmlText = 1, ckUrl = 2, ckControl = 4, ckReturn = 8 };

constexpr std::array<std::uint8_t, 128> MakeAsciiKinds()
{
    std::array<std::uint8_t, 128> K{};
    for (char C : std::string_view("&<>'\""))
        K[static_cast<unsigned char>(C)] |= ckXmlText;
    // The blank counts for links but is no control character, hence the different bounds of this
    // loop and the next.
    for (unsigned C = 0; C <= 32; ++C)
        K[C] |= ckUrl;
    for (unsigned C = 0; C < 32; ++C)
        K[C] |= ckControl;
    K['\r'] |= ckReturn;
    // DEL is marked for links only, so the XML encoders leave it as it is.
    K[127] |= ckUrl;
    for (char C : std::string_view("<>#%\"{}|\\^[]`"))
        K[static_cast<unsigned char>(C)] |= ckUrl;
    return K;
}

constexpr std::array<std::uint8_t, 128> AsciiKinds = MakeAsciiKinds();

// The range test has to come first: the table has 128 entries, and a byte of a multi-byte
// character would index past its end.
bool IsAsciiKind(unsigned char B, std::uint8_t Kind)
{
    return B < 0x80 && (AsciiKinds[B] & Kind) != 0;
}

void AppendDecimal(std::string& Dest, std::uint32_t Value)
{
    // Ten digits hold the largest 32-bit value, 4294967295.
    char Digits[10];
    int N = 0;
    // Digits come out lowest first and are then copied in reverse: 8364 is stored as 4, 6, 3, 8.
    // The test at the end makes zero yield one digit instead of none.
    do {
        Digits[N++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value != 0);
    while (N > 0)
        Dest += Digits[--N];
}

void AppendCharRef(std::string& Dest, char32_t C)
{
    Dest += "&#";
    AppendDecimal(Dest, C);
    Dest += ';';
}

constexpr char HexDigits[] = "0123456789ABCDEF";

// What XmlEncode replaces besides the characters of XmlEncodeText: every
// control character (an attribute's value), or the carriage return (a
// text's content).
enum class TEncodeMore : std::uint8_t { Nothing = 0, Controls = ckControl, Return = ckReturn };

// The position of the first character from From on that XmlEncode
// replaces; npos when none.
std::size_t NextEncoded(std::string_view Text, std::size_t From, TEncodeMore More)
{
    // The enumerators of TEncodeMore have the values of the table's flags, so they can be merged
    // directly: Controls gives 1 | 4 = 5.
    const auto Kinds = static_cast<std::uint8_t>(ckXmlText | static_cast<std::uint8_t>(More));
#if defined(__SSE2__)
    // Sixteen bytes at a time: most of a text goes in as it stands. The
    // bytes that may start a replacement are looked at one by one.
    const char* P = Text.data();
    const __m128i Amp = _mm_set1_epi8('&'), Lt = _mm_set1_epi8('<'), Gt = _mm_set1_epi8('>'),
                  Apos = _mm_set1_epi8('\''), Quot = _mm_set1_epi8('"'), E2 = _mm_set1_epi8('\xE2'),
                  Cr = _mm_set1_epi8('\r'), Blank = _mm_set1_epi8(' '), MinusOne = _mm_set1_epi8(-1);
    // Runs only while a full block remains, so the load never reads past the end of Text. From is
    // left at the first byte not yet examined, where the byte loop below takes over.
    for (; From + 16 <= Text.size(); From += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + From));
        __m128i Hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(V, Amp), _mm_cmpeq_epi8(V, Lt)),
                                   _mm_or_si128(_mm_cmpeq_epi8(V, Gt), _mm_cmpeq_epi8(V, Apos)));
        // 0xE2 is the lead byte of both characters beyond ASCII, but of many others too, so a hit
        // on it is only a candidate.
        Hit = _mm_or_si128(Hit, _mm_or_si128(_mm_cmpeq_epi8(V, Quot), _mm_cmpeq_epi8(V, E2)));
        // The byte comparisons are signed: bytes from 0x80 up count as negative and would pass
        // "less than blank". Requiring more than -1 as well leaves exactly 0 to 31.
        if (More == TEncodeMore::Return)
            Hit = _mm_or_si128(Hit, _mm_cmpeq_epi8(V, Cr));
        else if (More == TEncodeMore::Controls)
            Hit = _mm_or_si128(Hit, _mm_and_si128(_mm_cmplt_epi8(V, Blank), _mm_cmpgt_epi8(V, MinusOne)));
        // Each set bit is one candidate, lowest position first, and Mask &= Mask - 1 clears the
        // one just examined. With bits 2 and 4 set, the loop looks at From + 2 and then at From +
        // 4.
        for (auto Mask = static_cast<unsigned>(_mm_movemask_epi8(Hit)); Mask != 0; Mask &= Mask - 1) {
            const std::size_t I = From + static_cast<std::size_t>(__builtin_ctz(Mask));
            // An ASCII hit is final; 0xE2 needs its next two bytes compared. U+2019 (E2 80 99) is
            // passed over, for example. The comparison reads from Text, not from the block, so a
            // character that straddles two blocks is still recognized, and substr shortens itself
            // at the end of the text.
            if (P[I] != '\xE2' || Text.substr(I, 3) == LeftQuoteUtf8 || Text.substr(I, 3) == EuroUtf8)
                return I;
        }
    }
#endif
    // Handles the last bytes that do not fill a block, or the whole text without SSE2. It must
    // accept the same characters as the block search, or the result would depend on a character's
    // position.
    for (std::size_t I = From; I < Text.size(); ++I) {
        const auto B = static_cast<unsigned char>(Text[I]);
        if (B >= 0x80) {
            if (B == 0xE2 && (Text.substr(I, 3) == LeftQuoteUtf8 || Text.substr(I, 3) == EuroUtf8))
                return I;
        } else if (IsAsciiKind(B, Kinds)) {
            return I;
        }
    }
    return std::string_view::npos;
}

std::string XmlEncode(std::string_view Text, TEncodeMore More)
{
    std::string Result;
    // Leaves an eighth of headroom for references; a text with more of them makes the string grow.
    Result.reserve(Text.size() + Text.size() / 8);
    // Runs of characters kept as they are go in whole.
    std::size_t Kept = 0;
    // Kept is the start of the text not yet copied. Each round copies the run before the hit,
    // appends its replacement and moves Kept past the hit. For "a<b" that appends "a", then
    // "&lt;", and the final append adds "b".
    for (std::size_t I; (I = NextEncoded(Text, Kept, More)) != std::string_view::npos; Kept = I + 1) {
        Result.append(Text, Kept, I - Kept);
        const auto B = static_cast<unsigned char>(Text[I]);
        if (B == 0xE2) {
            Result += Text.substr(I, 3) == LeftQuoteUtf8 ? "&#8216;" : "&#8364;";
            // Skips two of the three bytes; the loop's own Kept = I + 1 skips the third, also
            // after the continue.
            I += 2;
            continue;
        }
        switch (B) {
        case '&': Result += "&amp;"; break;
        case '<': Result += "&lt;"; break;
        case '>': Result += "&gt;"; break;
        case '\'': Result += "&#39;"; break;
        case '"': Result += "&#34;"; break;
        // Only control characters get here, when More asks for them: a carriage return becomes
        // "&#13;".
        default: AppendCharRef(Result, B); break;
        }
    }
    Result.append(Text, Kept);
    return Result;
}

// A code point an XML document may carry through a character reference.
bool IsReferableChar(std::uint32_t C)
{
    // Zero also covers a reference such as "&#0;", which therefore stays undecoded.
    return C != 0 && !(C >= 0xD800 && C <= 0xDFFF) && C <= 0x10FFFF;
}

// The character reference "#..." after an "&" at Text[Start]: its code and
// the index after its ";", or false when it is none or refers to no
// character.
bool ReadCharRef(std::string_view Text, std::size_t Start, char32_t& C, std::size_t& End)
{
    // C and End are written only on success, so the caller must not read them after false.
    std::size_t I = Start + 1;
    if (I >= Text.size() || Text[I] != '#')
        return false;
    ++I;
    // Only a lower-case "x" marks hexadecimal, as in XML. In "&#X41;" the "X" is no decimal digit,
    // so no digits are found and the reference is refused.
    const bool Hex = I < Text.size() && Text[I] == 'x';
    if (Hex)
        ++I;
    const unsigned Base = Hex ? 16 : 10;
    std::uint32_t Value = 0;
    const std::size_t DigitsStart = I;
    for (; I < Text.size(); ++I) {
        const int D = Hex ? HexNibble(Text[I]) : (Text[I] >= '0' && Text[I] <= '9' ? Text[I] - '0' : -1);
        if (D < 0)
            break;
        // Saturates above the last code point, so long runs of digits cannot wrap.
        if (Value <= 0x10FFFF)
            Value = Value * Base + static_cast<unsigned>(D);
    }
    // Refuses "&#;" for its lack of digits, "&#65" for its missing semicolon, and codes that no
    // character has.
    if (I == DigitsStart || I >= Text.size() || Text[I] != ';' || !IsReferableChar(Value))
        return false;
    C = Value;
    End = I + 1;
    return true;
}

struct TNamedEntity
{
    // With the semicolon included, a plain prefix comparison is enough: "&lt" without one does not
    // match, nor does "&ltx;".
    std::string_view Name;  // after the "&", with its ";"
    char Char;
};

constexpr TNamedEntity NamedEntities[] = {
    {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
};

bool IsMappable(char32_t C, bool Latin1)
{
    return Latin1 ? IsInLatin1(C) : IsInSystemCodePage(C);
}

} // namespace

std::string XmlEncodeText(std::string_view Text) { return XmlEncode(Text, TEncodeMore::Nothing); }

// Runs the encoder's own search and builds no string, so it is the cheap test before calling
// XmlEncodeText.
bool XmlEncodeTextKeeps(std::string_view Text)
{
    return NextEncoded(Text, 0, TEncodeMore::Nothing) == std::string_view::npos;
}

std::string XmlEncodeContent(std::string_view Text) { return XmlEncode(Text, TEncodeMore::Return); }

bool XmlEncodeContentKeeps(std::string_view Text)
{
    return NextEncoded(Text, 0, TEncodeMore::Return) == std::string_view::npos;
}

// Tabs and line feeds have to be references here because an XML parser turns raw ones in an
// attribute value into blanks.
std::string XmlEncodeAttribute(std::string_view Text) { return XmlEncode(Text, TEncodeMore::Controls); }

std::string XmlDecodeEntities(std::string_view Text)
{
    std::size_t Amp = Text.find('&');
    if (Amp == std::string_view::npos)
        return std::string(Text);
    std::string Result(Text.substr(0, Amp));
    // The length of Text suffices, since a reference is longer than the UTF-8 form of its
    // character.
    Result.reserve(Text.size());
    std::size_t I = Amp;
    // Decoded characters go to Result and are not scanned again, so "&amp;lt;" becomes "&lt;" and
    // not "<".
    while (I < Text.size()) {
        if (Text[I] != '&') {
            Amp = Text.find('&', I);
            const std::size_t Stop = Amp == std::string_view::npos ? Text.size() : Amp;
            Result.append(Text.substr(I, Stop - I));
            I = Stop;
            continue;
        }
        const std::string_view Rest = Text.substr(I + 1);
        bool Replaced = false;
        for (const TNamedEntity& E : NamedEntities) {
            if (Rest.substr(0, E.Name.size()) == E.Name) {
                Result += E.Char;
                I += 1 + E.Name.size();
                Replaced = true;
                break;
            }
        }
        if (Replaced)
            continue;
        char32_t C;
        std::size_t End;
        if (ReadCharRef(Text, I, C, End)) {
            AppendCodePoint(Result, C);
            I = End;
            continue;
        }
        // No reference starts here: the "&" is kept and scanning resumes right after it, so in
        // "&&lt;" the second one is still decoded.
        Result += '&';
        ++I;
    }
    return Result;
}

bool IsInSystemCodePage(char32_t C)
{
    // These ranges are answered without a conversion. That also settles "?" itself, so a "?" from
    // the conversion below can only mean that the character is lacking.
    if (C < 0x80 || (C >= 0xA0 && C <= 0xFF))
        return true;
    // The code page's own table decides the rest (its 0x80..0x9F row).
    return TEncoding::Default().GetBytes(CodePointToUtf8(C)) != "?";
}

bool IsInLatin1(char32_t C)
{
    return C < 0x80 || (C >= 0xA0 && C <= 0xFF);
}

// Markup characters pass through untouched, so this belongs after the XML escaping; the other way
// round, the "&" of its references would be escaped again. The result is still UTF-8: U+0416
// becomes "&#1046;", while a mappable character keeps its bytes.
std::string XmlEncodeUnmappable(std::string_view Text, bool Latin1)
{
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        if (static_cast<unsigned char>(Text[I]) < 0x80) {
            Result += Text[I++];
            continue;
        }
        const std::size_t Start = I;
        const char32_t C = NextCodePoint(Text, I);
        if (IsMappable(C, Latin1))
            Result.append(Text.substr(Start, I - Start));
        else
            AppendCharRef(Result, C);
    }
    return Result;
}

bool XmlAllMappable(std::string_view Text, bool Latin1)
{
    for (std::size_t I = 0; I < Text.size();) {
        if (static_cast<unsigned char>(Text[I]) < 0x80) {
            ++I;
            continue;
        }
        if (!IsMappable(NextCodePoint(Text, I), Latin1))
            return false;
    }
    return true;
}

namespace {

// A control character that XML 1.0 refuses: all below a blank but tab,
// line feed and carriage return.
bool IsNonXmlControl(unsigned char B) { return B < 0x20 && B != '\t' && B != '\n' && B != '\r'; }

// The length of the character at Text[I] when XML refuses it, else 0.
std::size_t NonXmlCharAt(std::string_view Text, std::size_t I)
{
    const auto B = static_cast<unsigned char>(Text[I]);
    if (IsNonXmlControl(B))
        return 1;
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (B == 0xEF && I + 2 < Text.size() && Text[I + 1] == '\xBF' && (Text[I + 2] == '\xBE' || Text[I + 2] == '\xBF'))
        return 3;
    return 0;
}

// The first byte from From on that may start such a character: a control
// other than tab, line feed and carriage return, or 0xEF.
std::size_t NonXmlCandidate(std::string_view Text, std::size_t From)
{
    const char* P = Text.data();
    const std::size_t N = Text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: most texts hold neither.
    const __m128i Blank = _mm_set1_epi8(' '), MinusOne = _mm_set1_epi8(-1), Tab = _mm_set1_epi8('\t'),
                  Lf = _mm_set1_epi8('\n'), Cr = _mm_set1_epi8('\r'), Ef = _mm_set1_epi8('\xEF');
    for (; From + 16 <= N; From += 16) {
        const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + From));
        const __m128i Control = _mm_and_si128(_mm_cmplt_epi8(V, Blank), _mm_cmpgt_epi8(V, MinusOne));
        const __m128i Allowed =
            _mm_or_si128(_mm_cmpeq_epi8(V, Tab), _mm_or_si128(_mm_cmpeq_epi8(V, Lf), _mm_cmpeq_epi8(V, Cr)));
        // The andnot removes tab, line feed and carriage return from the control characters; 0xEF
        // is added afterwards.
        const __m128i Hit = _mm_or_si128(_mm_andnot_si128(Allowed, Control), _mm_cmpeq_epi8(V, Ef));
        if (const int Mask = _mm_movemask_epi8(Hit); Mask != 0)
            return From + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(Mask)));
    }
#endif
    for (; From < N; ++From) {
        const auto B = static_cast<unsigned char>(P[From]);
        if (B == 0xEF || IsNonXmlControl(B))
            return From;
    }
    return N;
}

} // namespace

bool HoldsNonXmlChar(std::string_view Text)
{
    // A rejected candidate is a permitted character starting with 0xEF, and the search goes on at
    // its second byte.
    for (std::size_t I = NonXmlCandidate(Text, 0); I < Text.size(); I = NonXmlCandidate(Text, I + 1))
        if (NonXmlCharAt(Text, I) > 0)
            return true;
    return false;
}

std::string ReplaceNonXmlChars(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size() + 2);
    std::size_t From = 0;
    // From marks the start of the text not yet copied and stays put on a false candidate, so that
    // character is copied with the next run.
    for (std::size_t I = NonXmlCandidate(Text, 0); I < Text.size(); I = NonXmlCandidate(Text, I + 1)) {
        const std::size_t Length = NonXmlCharAt(Text, I);
        if (Length == 0)
            continue;
        Result.append(Text.substr(From, I - From)).append("\xEF\xBF\xBD");
        From = I + Length;
        I = From - 1;
    }
    Result.append(Text.substr(From));
    return Result;
}

std::string JsonEscapeString(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size() + 2);
    for (char Ch : Text) {
        const auto B = static_cast<unsigned char>(Ch);
        // Inside this switch, continue moves on to the next character, while break falls through
        // to the range test below.
        switch (B) {
        case '"': Result += "\\\""; continue;
        case '\\': Result += "\\\\"; continue;
        case '\n': Result += "\\n"; continue;
        case '\r': Result += "\\r"; continue;
        case '\t': Result += "\\t"; continue;
        default: break;
        }
        // Bytes of multi-byte characters are above 0x20 and are copied one by one, so UTF-8 passes
        // unchanged.
        if (B >= 0x20) {
            Result += Ch;
            continue;
        }
        Result += "\\u00";
        Result += HexDigits[B >> 4];
        Result += HexDigits[B & 0xF];
    }
    return Result;
}

bool IsJsonNumber(std::string_view Text)
{
    std::string_view Digits = Text;
    if (!Digits.empty() && Digits.front() == '-')
        Digits.remove_prefix(1);
    if (Digits.empty())
        return false;
    for (char C : Digits)
        if (C < '0' || C > '9')
            return false;
    // "0" and "-0" pass, but "007" does not, and JsonQuoteValue then writes it as a string with
    // its zeros intact.
    if (Digits.size() > 1 && Digits.front() == '0')
        return false;
    // Nine characters make at most 999999999, which fits in 32 bits.
    if (Text.size() <= 9)
        return true;
    std::int64_t Value = 0;
    for (char C : Digits) {
        Value = Value * 10 + (C - '0');
        // Stopping here keeps a long run of digits from overflowing Value. The bound itself is let
        // through because "-2147483648" needs it; the last test refuses the same digits without
        // the sign.
        if (Value > std::int64_t(1) << 31)
            return false;
    }
    if (Text.front() == '-')
        Value = -Value;
    return Value >= INT32_MIN && Value <= INT32_MAX;
}

std::string JsonQuoteValue(std::string_view Text)
{
    if (IsJsonNumber(Text))
        return std::string(Text);
    return "\"" + JsonEscapeString(Text) + "\"";
}

std::string UrlEncodeHref(std::string_view Text)
{
    std::string Result;
    Result.reserve(Text.size());
    for (std::size_t I = 0; I < Text.size();) {
        const auto B = static_cast<unsigned char>(Text[I]);
        char32_t C = B;
        const std::size_t Start = I;
        if (B < 0x80)
            ++I;
        else
            C = NextCodePoint(Text, I);
        // Beyond ASCII the code point is tested, not its bytes: U+00E9 becomes "%E9", not one
        // escape for each of its UTF-8 bytes. The limit of 0xFF also keeps C >> 4 within the
        // sixteen hexadecimal digits. Since "%" is itself encoded, a second pass would turn "%20"
        // into "%2520".
        const bool Encode = B < 0x80 ? IsAsciiKind(B, ckUrl) : C <= 0xFF;
        if (!Encode) {
            Result.append(Text.substr(Start, I - Start));
            continue;
        }
        Result += '%';
        Result += HexDigits[C >> 4];
        Result += HexDigits[C & 0xF];
    }
    return Result;
}

const TEncoding& EncodingFromName(std::string_view Name)
{
    if (SameText(Name, "utf-8"))
        return TEncoding::UTF8();
    if (SameText(Name, "utf-16"))
        return TEncoding::Unicode();
    // An unknown name ends up here as well; IsWritableEncodingName tells whether the name really
    // stands for the encoding returned.
    return TEncoding::Default();
}

namespace {

constexpr std::string_view Latin1Names[] = {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "ISO_8859-1:1987",
                                            "latin1",     "latin-1",   "l1",         "cp819",
                                            "IBM819"};
constexpr std::string_view Windows1252Names[] = {"windows-1252", "cp1252", "x-cp1252"};

} // namespace

bool IsLatin1EncodingName(std::string_view Name)
{
    for (std::string_view N : Latin1Names)
        if (SameText(Name, N))
            return true;
    return false;
}

bool IsEightBitEncodingName(std::string_view Name)
{
    if (IsLatin1EncodingName(Name))
        return true;
    for (std::string_view N : Windows1252Names)
        if (SameText(Name, N))
            return true;
    return false;
}

bool IsWritableEncodingName(std::string_view Name)
{
    return SameText(Name, "utf-8") || SameText(Name, "utf-16") || IsEightBitEncodingName(Name);
}

std::string ResolveRelativePath(std::string_view Folder, std::string_view Relative)
{
    std::string Rest(Relative);
    for (char& C : Rest)
        if (C == '\\')
            C = '/';
    std::string Result(Folder);
    // A folder named relatively stays relative: "" is the working folder,
    // and "../" steps above it are kept.
    const bool Absolute = !Result.empty() && Result.front() == '/';
    // Trailing slashes go so that the last step is a name. The root is then emptied too; from
    // there on, only Absolute tells it from the working folder.
    while (Result.size() > 1 && Result.back() == '/')
        Result.pop_back();
    if (Result == "/")
        Result.clear();
    // The view points into Result, so it must be used before Result changes.
    auto LastStep = [&]() -> std::string_view {
        const std::size_t Slash = Result.rfind('/');
        return std::string_view(Result).substr(Slash == std::string::npos ? 0 : Slash + 1);
    };
    std::string_view Steps = Rest;
    // Only leading steps are applied; the loop ends at the first other one. With "/a/b" and
    // "..\c.xsl", the step removes "/b" and the result is "/a/c.xsl".
    for (;;) {
        if (Steps.substr(0, 3) == "../") {
            Steps.remove_prefix(3);
            const std::string_view Last = LastStep();
            if (Result.empty()) {
                if (!Absolute)
                    Result = "..";  // above the working folder; above "/" is "/"
            }
            else if (Last == "..")
                Result += "/..";
            else if (Last == ".")
                Result.replace(Result.size() - 1, 1, "..");
            else {
                // Without a slash the folder is a single relative name, and removing it leaves the
                // working folder, "".
                const std::size_t Slash = Result.rfind('/');
                Result.erase(Slash == std::string::npos ? 0 : Slash);
            }
            continue;
        }
        if (Steps.substr(0, 2) == "./") {
            Steps.remove_prefix(2);
            continue;
        }
        break;
    }
    // An empty Result must not get a joining slash, or a path relative to the working folder would
    // become absolute.
    if (Result.empty())
        return (Absolute ? "/" : "") + std::string(Steps);
    return Result + "/" + std::string(Steps);
}

namespace {

// XML 1.0 (fifth edition) name characters, the colon left out.
constexpr bool IsNCNameStartChar(char32_t C)
{
    // The gaps are deliberate exclusions: 0xD7 and 0xF7, for example, are the multiplication and
    // division signs.
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 0xC0 && C <= 0xD6) ||
           (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
           (C >= 0x37F && C <= 0x1FFF) || C == 0x200C || C == 0x200D || (C >= 0x2070 && C <= 0x218F) ||
           (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
           (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

constexpr bool IsNCNameChar(char32_t C)
{
    return IsNCNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
           (C >= 0x300 && C <= 0x36F) || C == 0x203F || C == 0x2040;
}

} // namespace

bool IsXmlNCName(std::string_view Name)
{
    // Validity is checked first, so NextCodePoint below meets only well-formed sequences.
    if (Name.empty() || !IsValidUtf8(Name))
        return false;
    std::size_t At = 0;
    for (bool First = true; At < Name.size(); First = false) {
        const char32_t C = NextCodePoint(Name, At);
        // The first character has the stricter rule: "a1" is a name, "1a" and "-a" are not.
        if (First ? !IsNCNameStartChar(C) : !IsNCNameChar(C))
            return false;
    }
    return true;
}
