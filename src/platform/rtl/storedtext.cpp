// The text notation of stored forms, converted to and from the binary one.

#include "storedforms.h"

#include "encoding.h"
#include "streams.h"
#include "ustring.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace storedforms_detail {
// Fills Out with the ten bytes that PutFloat appends after a vaExtended tag.
void DoubleToExtended(double D, unsigned char Out[10]);
} // namespace storedforms_detail

namespace {

using storedforms_detail::DoubleToExtended;

// Limit on FDepth in both converters. An object and a value each take one level while they are
// open, so an object whose property is a list of integers reaches 3. The recursion is bounded by
// this, and deeper input raises an error rather than exhausting the stack.
constexpr int MaxDepth = 200;
// Long strings are cut into pieces of about this many characters, joined by " +".
constexpr std::size_t LineLength = 64;
// Written on all platforms; the text reader treats both characters as blanks and counts lines by
// the "\n" alone.
constexpr std::string_view LineBreak = "\r\n";

// Used for faults in binary input, where there is no line to report; faults in the text go through
// TTextToBinary::Fail, which adds the line number.
[[noreturn]] void InvalidImage()
{
    throw EReadError("Invalid stream format");
}

// Shortest text that reads back as the same double, always with a decimal
// point or an exponent so that it stays a float.
std::string FloatText(double D)
{
    // Infinity and NaN have no spelling that ReadNumberToken accepts ("inf" would come back as an
    // identifier), so they are written as zero and their value is lost.
    if (!std::isfinite(D))
        return "0.0";
    char Buf[64];
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof(Buf), D);
    std::string S(Buf, End);
    // to_chars gives "3" for 3.0, which would read back as an integer, so it becomes "3.0". A
    // result such as "1e+20" already has its exponent and is left alone.
    if (S.find_first_of(".e") == std::string::npos)
        S += ".0";
    return S;
}

// ---------------------------------------------------------------- binary to text

class TBinaryToText
{
public:
    explicit TBinaryToText(std::string_view Input) : FIn(Input) {}

    // Call once per converter: the result is moved out of FOut, and FIn is left just behind the
    // converted object.
    std::string Run()
    {
        // The length is tested first so that Take is not asked for four bytes that are not there.
        if (FIn.Remaining() < 4 || std::string_view(FIn.Take(4), 4) != "TPF0")
            InvalidImage();
        ConvertObject(0);
        return std::move(FOut);
    }
    // Meaningful after Run, when it tells the stream overload how many bytes the form took up.
    std::size_t Consumed() const { return FIn.Position(); }

private:
    std::string Str() { return std::string(FIn.ShortString()); }
    void Indent(int Level) { FOut.append(static_cast<std::size_t>(Level) * 2, ' '); }
    void NewLine(int Level)
    {
        FOut += LineBreak;
        Indent(Level);
    }

    // Reads one object: an optional flags prefix, class name, name, properties closed by vaNull,
    // then child objects closed by another vaNull. The binary form has the class before the name,
    // while the text puts the name first, so both are read before either is written.
    void ConvertObject(int Level)
    {
        if (++FDepth > MaxDepth)
            InvalidImage();
        std::uint8_t Flags = 0;
        std::string ChildPos;
        // The byte is only peeked at, because without the 1111 pattern in its upper half it is the
        // length byte of the class name and must stay unread. With the pattern, the lower half
        // holds the flags, and a child position follows if ffChildPos is set.
        if ((FIn.Peek() & 0xF0) == 0xF0) {
            Flags = FIn.Byte() & 0x0F;
            if (Flags & ffChildPos)
                ChildPos = IntegerText(static_cast<TValueType>(FIn.Byte()));
        }
        std::string ClassName = Str();
        std::string Name = Str();
        Indent(Level);
        FOut += (Flags & ffInherited) ? "inherited " : (Flags & ffInline) ? "inline " : "object ";
        // An unnamed object is written as its class alone. The text reader tells the two forms
        // apart by the colon.
        if (!Name.empty())
            FOut += Name + ": ";
        FOut += ClassName;
        if (Flags & ffChildPos)
            FOut += " [" + ChildPos + "]";
        FOut += LineBreak;
        // The vaNull stands where the length byte of the next property name would be, so it has to
        // be peeked at before ConvertProperty reads a name. The same byte then closes the list of
        // children below.
        while (FIn.Peek() != vaNull)
            ConvertProperty(Level + 1);
        FIn.Byte();
        while (FIn.Peek() != vaNull)
            ConvertObject(Level + 1);
        FIn.Byte();
        Indent(Level);
        FOut += "end";
        FOut += LineBreak;
        --FDepth;
    }

    void ConvertProperty(int Level)
    {
        Indent(Level);
        FOut += Str();
        FOut += " = ";
        ConvertValue(Level);
        FOut += LineBreak;
    }

    // Expects the tag to have been consumed already and reads just the number behind it. A tag
    // that FIn.Integer refuses makes the whole image invalid.
    std::string IntegerText(TValueType Tag)
    {
        std::int64_t Value = 0;
        if (!FIn.Integer(Tag, Value))
            InvalidImage();
        return std::to_string(Value);
    }

    // Writes one value at the current end of the line. Level is the indentation of the line that
    // the value starts on; items of lists and collections go one level deeper. The tag is consumed
    // here, so the helpers below are handed it or start directly at the data.
    void ConvertValue(int Level)
    {
        if (++FDepth > MaxDepth)
            InvalidImage();
        auto Tag = static_cast<TValueType>(FIn.Byte());
        switch (Tag) {
        case vaNull:
            FOut += "Null";
            break;
        // Items are separated by line breaks alone, since the text reader expects no comma between
        // list values.
        case vaList:
            FOut += "(";
            while (FIn.Peek() != vaNull) {
                NewLine(Level + 1);
                ConvertValue(Level + 1);
            }
            FIn.Byte();
            FOut += ")";
            break;
        case vaInt8:
        case vaInt16:
        case vaInt32:
        case vaInt64:
            FOut += IntegerText(Tag);
            break;
        case vaExtended:
            FOut += FloatText(FIn.Extended());
            break;
        // No suffix marks a vaDouble, so converting the text back yields a vaExtended with the
        // same number.
        case vaDouble:
            FOut += FloatText(FIn.Raw<double>());
            break;
        // The float is widened first and the digits are those of the double: 0.1f becomes
        // 0.10000000149011612s. The suffix makes PutFloat store a vaSingle again.
        case vaSingle:
            FOut += FloatText(FIn.Raw<float>()) + "s";
            break;
        case vaCurrency:
            FOut += Currency{FIn.Raw<std::int64_t>()}.ToText() + "c";
            break;
        case vaDate:
            FOut += FloatText(FIn.Raw<double>()) + "d";
            break;
        // All three kinds are decoded as UTF-8 and share one notation, so the tag is not kept:
        // PutString chooses a new one from the length and the characters.
        case vaString:
        case vaLString:
        case vaUTF8String: {
            std::string Text;
            FIn.Text(Tag, Text);
            WriteQuoted(Utf8ToUtf16(Text), Level);
            break;
        }
        case vaWString:
            // The code units as they stand: a lone surrogate is written as its #n.
            WriteQuoted(FIn.WideString(), Level);
            break;
        case vaIdent:
            FOut += Str();
            break;
        case vaFalse:
            FOut += "False";
            break;
        case vaTrue:
            FOut += "True";
            break;
        case vaNil:
            FOut += "nil";
            break;
        case vaBinary:
            WriteBinary(Level);
            break;
        // The names follow one another as short strings, and an empty one ends the set. An empty
        // set is therefore a single empty name and gives "[]".
        case vaSet: {
            FOut += "[";
            bool First = true;
            for (std::string Name = Str(); !Name.empty(); Name = Str()) {
                if (!First)
                    FOut += ", ";
                FOut += Name;
                First = false;
            }
            FOut += "]";
            break;
        }
        case vaCollection:
            FOut += "<";
            while (FIn.Peek() != vaNull) {
                NewLine(Level + 1);
                FOut += "item";
                // An item may carry an integer before its vaList tag. Anything other than vaList
                // here is taken as the tag of that integer, and IntegerText rejects it if it is
                // not one.
                if (FIn.Peek() != vaList)
                    FOut += " [" + IntegerText(static_cast<TValueType>(FIn.Byte())) + "]";
                if (FIn.Byte() != vaList)
                    InvalidImage();
                FOut += LineBreak;
                while (FIn.Peek() != vaNull)
                    ConvertProperty(Level + 2);
                FIn.Byte();
                Indent(Level + 1);
                FOut += "end";
            }
            FIn.Byte();
            FOut += ">";
            break;
        default:
            InvalidImage();
        }
        --FDepth;
    }

    // Printable ASCII goes between quotes; every other code unit (control
    // characters, the quote itself, anything above 127, each half of a
    // surrogate pair) is written as #n outside them.
    void WriteQuoted(std::u16string_view S, int Level)
    {
        // The loop below opens a quote only when it meets a character, so an empty string needs
        // its quotes written here.
        if (S.empty()) {
            FOut += "''";
            return;
        }
        bool InQuote = false;
        std::size_t Piece = 0;
        for (std::size_t I = 0; I < S.size(); ++I) {
            // Checked before a character is written, so a string of exactly 64 units gets no
            // dangling " +", while one of 65 is split into 64 and 1. Piece counts code units, not
            // the characters of output, so a line full of #n codes grows longer than 64.
            if (Piece >= LineLength) {
                if (InQuote)
                    FOut += "'";
                InQuote = false;
                FOut += " +";
                NewLine(Level + 1);
                Piece = 0;
            }
            char16_t C = S[I];
            // For it's, the letters i and t open a quote, the apostrophe closes it and is written
            // as its code, and s opens a new one: 'it'#39's'. The parts touch without a blank,
            // which makes ReadStringToken read them as one token.
            if (C >= u' ' && C != u'\'' && C < 127) {
                if (!InQuote)
                    FOut += "'";
                InQuote = true;
                FOut += static_cast<char>(C);
            }
            else {
                if (InQuote)
                    FOut += "'";
                InQuote = false;
                FOut += "#" + std::to_string(static_cast<unsigned>(C));
            }
            ++Piece;
        }
        if (InQuote)
            FOut += "'";
    }

    void WriteBinary(int Level)
    {
        static constexpr char Hex[] = "0123456789ABCDEF";
        const std::string_view Bytes = FIn.LongString();
        FOut += "{";
        for (std::size_t I = 0; I < Bytes.size(); ++I) {
            // Two digits per byte, so a new line starts at every 32nd byte and holds up to 64
            // digits. Empty data never gets here and gives "{}".
            if (I % (LineLength / 2) == 0)
                NewLine(Level + 1);
            auto B = static_cast<unsigned char>(Bytes[I]);
            FOut += Hex[B >> 4];
            FOut += Hex[B & 15];
        }
        FOut += "}";
    }

    TFormValueReader FIn;
    int FDepth = 0;
    std::string FOut;
};

// ---------------------------------------------------------------- text to binary

class TTextToBinary
{
public:
    // The converter keeps a view, so the text must outlive it. A UTF-8 byte order mark is skipped,
    // as it would otherwise become the first token.
    explicit TTextToBinary(std::string_view Input) : FIn(Input)
    {
        if (FIn.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
    }

    // Call once per converter, as FOut is moved out. The Convert methods share a contract: on
    // entry the current token is the first one of their construct, and on return it is the one
    // after it. The first NextToken sets this up.
    std::string Run()
    {
        FOut = "TPF0";
        NextToken();
        ConvertObject();
        return std::move(FOut);
    }

private:
    enum TToken { tkEof, tkSymbol, tkString, tkInteger, tkFloat, tkChar };

    [[noreturn]] void Fail(std::string_view What)
    {
        // Uses the line where the current token starts, not FLine, which may already be further
        // on.
        throw EParserError(std::string(What) + " on line " + std::to_string(FTokenLine));
    }
    [[noreturn]] void Expected(std::string_view What) { Fail(std::string(What) + " expected"); }

    static bool IsIdentStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
    static bool IsIdentChar(char C) { return IsIdentStart(C) || (C >= '0' && C <= '9'); }
    static bool IsDigit(char C) { return C >= '0' && C <= '9'; }
    // Gives '\0' past the end, which lets the scanning loops look one or two characters ahead
    // without a bounds check of their own.
    char At(std::size_t I) const { return I < FIn.size() ? FIn[I] : '\0'; }

    void SkipBlanks()
    {
        while (FPos < FIn.size()) {
            char C = FIn[FPos];
            if (C == '\n')
                ++FLine;
            else if (C != ' ' && C != '\t' && C != '\r' && C != '\f')
                return;
            ++FPos;
        }
    }

    // Reads one token into FToken and the field belonging to its kind: FText, FString, FInt,
    // FFloat or FChar. FText is cleared each time, so a caller that still needs the old text must
    // copy it first.
    void NextToken()
    {
        SkipBlanks();
        FTokenStart = FPos;
        FTokenLine = FLine;
        FText.clear();
        if (FPos >= FIn.size()) {
            FToken = tkEof;
            return;
        }
        char C = FIn[FPos];
        if (IsIdentStart(C)) {
            std::size_t Start = FPos;
            while (IsIdentChar(At(FPos)))
                ++FPos;
            FText = FIn.substr(Start, FPos - Start);
            FToken = tkSymbol;
            return;
        }
        if (C == '\'' || C == '#') {
            ReadStringToken();
            return;
        }
        if (C == '$') {
            ++FPos;
            std::size_t Start = FPos;
            while (HexNibble(At(FPos)) >= 0)
                ++FPos;
            // Parsed as unsigned so that all 64 bits can be given: $FFFFFFFFFFFFFFFF becomes -1 by
            // the cast. A lone "$" or a number beyond 64 bits is an error.
            std::uint64_t U = 0;
            auto [End, Ec] = std::from_chars(FIn.data() + Start, FIn.data() + FPos, U, 16);
            if (FPos == Start || Ec != std::errc())
                Fail("Invalid integer");
            FInt = static_cast<std::int64_t>(U);
            FToken = tkInteger;
            return;
        }
        // A sign belongs to the number only if a digit follows directly. Otherwise "+" becomes a
        // tkChar, which ConvertValue needs for joining strings.
        if (IsDigit(C) || ((C == '-' || C == '+') && IsDigit(At(FPos + 1)))) {
            ReadNumberToken();
            return;
        }
        FToken = tkChar;
        FChar = C;
        ++FPos;
    }

    // Collects adjacent quoted parts and # codes into one token, so 'a'#13'b' gives three code
    // units. It ends at the first character that is neither a quote nor "#"; joining across blanks
    // or lines with "+" is left to ConvertValue.
    void ReadStringToken()
    {
        FString.clear();
        for (;;) {
            char C = At(FPos);
            if (C == '\'') {
                ++FPos;
                for (;;) {
                    // A quoted part has to end on its own line, which also means that FLine needs
                    // no counting in here.
                    if (FPos >= FIn.size() || FIn[FPos] == '\n' || FIn[FPos] == '\r')
                        Fail("Unterminated string");
                    if (FIn[FPos] == '\'') {
                        // Two quotes in a row stand for one: for '''' the second and third give a
                        // single quote character and the fourth ends the part.
                        if (At(FPos + 1) != '\'')
                            break;
                        ++FPos;
                    }
                    std::size_t Start = FPos++;
                    while (FPos < FIn.size() && (static_cast<unsigned char>(FIn[FPos]) & 0xC0) == 0x80)
                        ++FPos;  // the rest of one UTF-8 character
                    FString += Utf8ToUtf16(FIn.substr(Start, FPos - Start));
                }
                ++FPos;
            }
            else if (C == '#') {
                ++FPos;
                std::size_t Start = FPos;
                unsigned Code = 0;
                int Base = 10;
                if (At(FPos) == '$') {
                    Base = 16;
                    Start = ++FPos;
                    while (HexNibble(At(FPos)) >= 0)
                        ++FPos;
                }
                else
                    while (IsDigit(At(FPos)))
                        ++FPos;
                auto [End, Ec] = std::from_chars(FIn.data() + Start, FIn.data() + FPos, Code, Base);
                // Each code is one UTF-16 unit, hence the limit of 0xFFFF. A character above that
                // is written as two codes, for example #55357#56832 for U+1F600.
                if (FPos == Start || Ec != std::errc() || Code > 0xFFFF)
                    Fail("Invalid character code");
                FString.push_back(static_cast<char16_t>(Code));
            }
            else
                break;
        }
        FToken = tkString;
    }

    void ReadNumberToken()
    {
        std::size_t Start = FPos;
        if (At(FPos) == '-' || At(FPos) == '+')
            ++FPos;
        while (IsDigit(At(FPos)))
            ++FPos;
        bool IsFloat = false;
        // The point counts only with a digit behind it; in "1." the number is 1 and the point is
        // left for the next token.
        if (At(FPos) == '.' && IsDigit(At(FPos + 1))) {
            IsFloat = true;
            ++FPos;
            while (IsDigit(At(FPos)))
                ++FPos;
        }
        // Without a digit after the "e" or its sign, the letter is not part of the number. The
        // step of 2 below passes the "e" and the sign or first digit.
        if ((At(FPos) == 'e' || At(FPos) == 'E') &&
            (IsDigit(At(FPos + 1)) || ((At(FPos + 1) == '-' || At(FPos + 1) == '+') && IsDigit(At(FPos + 2))))) {
            IsFloat = true;
            FPos += 2;
            while (IsDigit(At(FPos)))
                ++FPos;
        }
        std::string_view Number = FIn.substr(Start, FPos - Start);
        // std::from_chars accepts a leading minus but not a plus.
        if (!Number.empty() && Number[0] == '+')
            Number.remove_prefix(1);
        FFloatType = 0;
        char Suffix = At(FPos);
        if (Suffix == 's' || Suffix == 'S' || Suffix == 'c' || Suffix == 'C' || Suffix == 'd' || Suffix == 'D') {
            // Setting bit 0x20 turns the ASCII letter into lower case, the form PutFloat compares
            // with. A suffix makes a float even of plain digits, so 12c is a currency.
            FFloatType = static_cast<char>(Suffix | 0x20);
            IsFloat = true;
            ++FPos;
        }
        // Kept without sign "+" and suffix, because PutFloat converts a currency from these digits
        // instead of from the double.
        FText = Number;
        if (!IsFloat) {
            // Digits that do not fit into 64 bits fail here and fall through to be read as a
            // float, as 9223372036854775808 does.
            auto [End, Ec] = std::from_chars(Number.data(), Number.data() + Number.size(), FInt);
            if (Ec == std::errc() && End == Number.data() + Number.size()) {
                FToken = tkInteger;
                return;
            }
        }
        auto [End, Ec] = std::from_chars(Number.data(), Number.data() + Number.size(), FFloat);
        if (Ec != std::errc() || End != Number.data() + Number.size())
            Fail("Invalid number");
        FToken = tkFloat;
    }

    bool IsChar(char C) const { return FToken == tkChar && FChar == C; }
    bool IsSymbol(std::string_view S) const { return FToken == tkSymbol && SameText(FText, S); }
    void CheckChar(char C)
    {
        if (!IsChar(C))
            Expected(std::string("'") + C + "'");
    }
    std::string CheckSymbol()
    {
        if (FToken != tkSymbol)
            Expected("Identifier");
        // Copied before NextToken, which clears FText.
        std::string S = FText;
        NextToken();
        return S;
    }

    void Put(TValueType V) { FOut.push_back(static_cast<char>(V)); }
    void PutStr(std::string_view S)
    {
        // The length is stored in a single byte.
        if (S.size() > 255)
            Fail("Identifier too long");
        FOut.push_back(static_cast<char>(S.size()));
        FOut.append(S);
    }
    template <class T>
    void PutRaw(T V)
    {
        char Bytes[sizeof(T)];
        std::memcpy(Bytes, &V, sizeof(T));
        FOut.append(Bytes, sizeof(T));
    }
    // Picks the smallest signed size that holds the value: 127 takes vaInt8, 128 takes vaInt16,
    // and $FFFFFFFF, being 4294967295, takes vaInt64.
    void PutInteger(std::int64_t V)
    {
        if (V >= INT8_MIN && V <= INT8_MAX) {
            Put(vaInt8);
            PutRaw(static_cast<std::int8_t>(V));
        }
        else if (V >= INT16_MIN && V <= INT16_MAX) {
            Put(vaInt16);
            PutRaw(static_cast<std::int16_t>(V));
        }
        else if (V >= INT32_MIN && V <= INT32_MAX) {
            Put(vaInt32);
            PutRaw(static_cast<std::int32_t>(V));
        }
        else {
            Put(vaInt64);
            PutRaw(V);
        }
    }

    void Enter()
    {
        if (++FDepth > MaxDepth)
            Fail("Nesting too deep");
    }

    // Reads "object Name: Class [pos]", the properties, the child objects and "end". The name and
    // class are held back until the header is complete, because the flags and position come first
    // in the binary form and the class precedes the name.
    void ConvertObject()
    {
        Enter();
        std::uint8_t Flags = 0;
        if (IsSymbol("inherited"))
            Flags = ffInherited;
        else if (IsSymbol("inline"))
            Flags = ffInline;
        else if (!IsSymbol("object"))
            Expected("'object'");
        NextToken();
        std::string Name;
        std::string ClassName = CheckSymbol();
        // The first identifier is taken as the class until a colon shows that it was the name.
        if (IsChar(':')) {
            NextToken();
            Name = std::move(ClassName);
            ClassName = CheckSymbol();
        }
        std::int64_t ChildPos = 0;
        if (IsChar('[')) {
            NextToken();
            if (FToken != tkInteger)
                Expected("Integer");
            ChildPos = FInt;
            NextToken();
            CheckChar(']');
            NextToken();
            Flags |= ffChildPos;
        }
        if (Flags) {
            FOut.push_back(static_cast<char>(0xF0 | Flags));
            if (Flags & ffChildPos)
                PutInteger(ChildPos);
        }
        PutStr(ClassName);
        PutStr(Name);
        // Properties must all come before the first child object. Once a child has been read, only
        // another object or "end" is accepted.
        while (!IsSymbol("end") && !IsSymbol("object") && !IsSymbol("inherited") && !IsSymbol("inline")) {
            if (FToken == tkEof)
                Expected("'end'");
            ConvertProperty();
        }
        Put(vaNull);
        while (IsSymbol("object") || IsSymbol("inherited") || IsSymbol("inline"))
            ConvertObject();
        Put(vaNull);
        if (!IsSymbol("end"))
            Expected("'end'");
        NextToken();
        --FDepth;
    }

    void ConvertProperty()
    {
        std::string Name = CheckSymbol();
        // The tokenizer stops an identifier at a point, so Font.Size arrives as three tokens and
        // is put together again into one stored name.
        while (IsChar('.')) {
            NextToken();
            Name += "." + CheckSymbol();
        }
        PutStr(Name);
        CheckChar('=');
        NextToken();
        ConvertValue();
    }

    void PutString(const std::u16string& S)
    {
        bool Ascii = true;
        for (char16_t C : S)
            if (C > 127)
                Ascii = false;
        // ASCII text takes one byte per character, with vaString for up to 255 and vaLString
        // beyond that. A single unit above 127 switches the whole string to vaWString, whose
        // length counts code units rather than bytes.
        if (Ascii) {
            std::string Bytes(S.begin(), S.end());
            if (Bytes.size() <= 255) {
                Put(vaString);
                PutStr(Bytes);
            }
            else {
                Put(vaLString);
                PutRaw(static_cast<std::uint32_t>(Bytes.size()));
                FOut += Bytes;
            }
            return;
        }
        Put(vaWString);
        PutRaw(static_cast<std::uint32_t>(S.size()));
        for (char16_t C : S) {
            // Low byte first, whatever the byte order of the host.
            FOut.push_back(static_cast<char>(C & 0xFF));
            FOut.push_back(static_cast<char>(C >> 8));
        }
    }

    void ConvertValue()
    {
        Enter();
        switch (FToken) {
        case tkInteger:
            PutInteger(FInt);
            NextToken();
            break;
        case tkFloat:
            PutFloat();
            NextToken();
            break;
        case tkString: {
            // Copied because the next string token after a "+" overwrites FString.
            std::u16string S = FString;
            NextToken();
            while (IsChar('+')) {
                NextToken();
                if (FToken != tkString)
                    Expected("String");
                S += FString;
                NextToken();
            }
            PutString(S);
            break;
        }
        case tkSymbol: {
            // CheckSymbol has already moved on, so these branches must not call NextToken for the
            // word itself.
            std::string Ident = CheckSymbol();
            if (SameText(Ident, "False"))
                Put(vaFalse);
            else if (SameText(Ident, "True"))
                Put(vaTrue);
            else if (SameText(Ident, "nil"))
                Put(vaNil);
            else if (SameText(Ident, "Null"))
                Put(vaNull);
            else {
                // A dotted reference to a component of another root.
                while (IsChar('.')) {
                    NextToken();
                    Ident += "." + CheckSymbol();
                }
                Put(vaIdent);
                PutStr(Ident);
            }
            break;
        }
        case tkChar:
            ConvertCompound();
            break;
        case tkEof:
            Expected("Value");
        }
        --FDepth;
    }

    void PutFloat()
    {
        switch (FFloatType) {
        case 's':
            Put(vaSingle);
            PutRaw(static_cast<float>(FFloat));
            return;
        case 'd':
            Put(vaDate);
            PutRaw(FFloat);
            return;
        case 'c': {
            Currency C;
            // Starts from the decimal text, so the amount does not pass through the rounding of a
            // double.
            if (!Currency::TryFromText(FText, C))
                Fail("Invalid currency value");
            Put(vaCurrency);
            PutRaw(C.Value);
            return;
        }
        default: {
            Put(vaExtended);
            unsigned char Bytes[10];
            DoubleToExtended(FFloat, Bytes);
            FOut.append(reinterpret_cast<const char*>(Bytes), 10);
            return;
        }
        }
    }

    void ConvertCompound()
    {
        // Saved because NextToken overwrites FChar when another punctuation character follows, as
        // in "[]".
        char C = FChar;
        if (C != '[' && C != '(' && C != '<' && C != '{')
            Fail("Invalid property value");
        NextToken();
        switch (C) {
        case '[':
            Put(vaSet);
            while (!IsChar(']')) {
                PutStr(CheckSymbol());
                // A comma directly before the closing bracket is accepted, since the loop then
                // ends at "]". If the text runs out, CheckSymbol reports it.
                if (IsChar(','))
                    NextToken();
                else if (!IsChar(']'))
                    Expected("']'");
            }
            PutStr({});
            NextToken();
            return;
        case '(':
            Put(vaList);
            // At the end of the text ConvertValue fails with "Value expected", so an unclosed list
            // cannot loop forever.
            while (!IsChar(')'))
                ConvertValue();
            Put(vaNull);
            NextToken();
            return;
        case '<':
            Put(vaCollection);
            while (!IsChar('>')) {
                if (!IsSymbol("item"))
                    Expected("'item'");
                NextToken();
                if (IsChar('[')) {
                    NextToken();
                    if (FToken != tkInteger)
                        Expected("Integer");
                    PutInteger(FInt);
                    NextToken();
                    CheckChar(']');
                    NextToken();
                }
                // Written for each item, with or without a position before it, since the binary
                // reader relies on this tag to find the properties.
                Put(vaList);
                while (!IsSymbol("end")) {
                    if (FToken == tkEof)
                        Expected("'end'");
                    ConvertProperty();
                }
                Put(vaNull);
                NextToken();
            }
            Put(vaNull);
            NextToken();
            return;
        default:
            ConvertBinary();
            return;
        }
    }

    // The hex digits up to "}", read straight from the text (the tokenizer
    // has already looked one token ahead, so start again from there).
    void ConvertBinary()
    {
        // Line breaks before this token were already counted by SkipBlanks, and the token itself
        // contains none, so FLine is still right for the new start.
        FPos = FTokenStart;
        std::string Bytes;
        int High = -1;
        for (;;) {
            char C = At(FPos);
            // Keeps the line in error messages at the digit being read, as no tokens are made in
            // this loop.
            FTokenLine = FLine;
            if (FPos >= FIn.size())
                Expected("'}'");
            ++FPos;
            if (C == '}')
                break;
            if (C == '\n')
                ++FLine;
            if (C == ' ' || C == '\t' || C == '\r' || C == '\n')
                continue;
            int V = HexNibble(C);
            if (V < 0)
                Fail("Invalid binary value");
            // High holds the first digit of a pair, or -1 between pairs. For "4A" it becomes 4,
            // and the second digit gives 4 << 4 | 10, or 0x4A. Blanks may fall between the two
            // digits, but a digit left over at the end is an error.
            if (High < 0)
                High = V;
            else {
                Bytes.push_back(static_cast<char>(High << 4 | V));
                High = -1;
            }
        }
        if (High >= 0)
            Fail("Invalid binary value");
        Put(vaBinary);
        PutRaw(static_cast<std::uint32_t>(Bytes.size()));
        FOut += Bytes;
        NextToken();
    }

    std::string_view FIn;
    std::size_t FPos = 0;
    std::size_t FTokenStart = 0;
    int FLine = 1;
    int FTokenLine = 1;  // where the current token starts
    int FDepth = 0;
    TToken FToken = tkEof;
    std::string FText;
    std::u16string FString;
    std::int64_t FInt = 0;
    double FFloat = 0;
    char FFloatType = 0;
    char FChar = 0;
    std::string FOut;
};

} // namespace

std::string ObjectBinaryToText(std::string_view Binary)
{
    return TBinaryToText(Binary).Run();
}

std::string ObjectTextToBinary(std::string_view Text)
{
    return TTextToBinary(Text).Run();
}

void ObjectBinaryToText(TStream& Input, TStream& Output)
{
    std::int64_t Start = Input.Position();
    // Reading to the end takes in whatever follows the form too, so the position is set back below
    // to just behind the form: with Start at 100 and 40 bytes consumed it becomes 140.
    std::string Data = ReadToEnd(Input);
    TBinaryToText Converter(Data);
    std::string Text = Converter.Run();
    Input.SetPosition(Start + static_cast<std::int64_t>(Converter.Consumed()));
    // Written only after the whole conversion has succeeded, so a bad image leaves Output
    // untouched.
    Output.WriteBuffer(Text.data(), Text.size());
}

void ObjectTextToBinary(TStream& Input, TStream& Output)
{
    // Unlike the binary direction, this takes the rest of Input as the text and does not move the
    // position back.
    std::string Binary = ObjectTextToBinary(ReadToEnd(Input));
    Output.WriteBuffer(Binary.data(), Binary.size());
}
