#include "uq7tools.h"

#include "ustrhlp.h"

#include "fileutil.h"
#include "fmtsettings.h"
#include "format.h"
#include "ustring.h"

#include <sys/stat.h>

// ---------------------------------------------------------------- TSafeList

TSafeList::TSafeList(unsigned iSpinCount)
{
    InitCriticalSection(FLock, iSpinCount);
}

TSafeList::~TSafeList()
{
    {
        TCriticalSectionLock Lock(FLock);
        FreeItems();
        FList.Clear();
    }
    DoneCriticalSection(FLock);
}

void TSafeList::FreeItems()
{
}

void TSafeList::FreeItem(void*)
{
}

TList* TSafeList::LockList()
{
    LockCriticalSection(FLock);
    return &FList;
}

void TSafeList::UnlockList()
{
    UnlockCriticalSection(FLock);
}

int TSafeList::Add(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    return FList.Add(Item);
}

void TSafeList::Delete(int idx)
{
    TCriticalSectionLock Lock(FLock);
    if (idx < 0 || idx >= FList.Count())
        return;
    FreeItem(FList.Items(idx));
    // The hook runs under the re-entrant lock and may have changed the list.
    if (idx < FList.Count())
        FList.Delete(idx);
}

void TSafeList::Remove(void* Item)
{
    TCriticalSectionLock Lock(FLock);
    if (FList.IndexOf(Item) < 0)
        return;
    FreeItem(Item);
    FList.Remove(Item);
}

void TSafeList::Clear()
{
    TCriticalSectionLock Lock(FLock);
    FreeItems();
    FList.Clear();
}

int TSafeList::IndexOf(void* p)
{
    TCriticalSectionLock Lock(FLock);
    return FList.IndexOf(p);
}

void* TSafeList::getItem(int Index)
{
    TCriticalSectionLock Lock(FLock);
    return getNotSafeItem(Index);
}

void TSafeList::setItem(int Index, void* Item)
{
    TCriticalSectionLock Lock(FLock);
    setNotSafeItem(Index, Item);
}

void* TSafeList::getNotSafeItem(int Index) const
{
    if (Index < 0 || Index >= FList.Count())
        return nullptr;
    return FList.Items(Index);
}

void TSafeList::setNotSafeItem(int Index, void* Item)
{
    if (Index < 0 || Index >= FList.Count())
        return;
    FList.SetItems(Index, Item);
}

void TSafeList::SetCapacity(int Value)
{
    TCriticalSectionLock Lock(FLock);
    FList.SetCapacity(Value);
}

// ---------------------------------------------------------------- Text and file helpers

std::string TextBeforeChar(std::string_view S, char32_t Ch)
{
    const std::size_t At = S.find(CodePointToUtf8(Ch));
    if (At == std::string_view::npos)
        return {};
    return std::string(S.substr(0, At));
}

std::size_t LastCharPos(char32_t Ch, std::string_view S)
{
    const std::size_t At = S.rfind(CodePointToUtf8(Ch));
    return At == std::string_view::npos ? 0 : At + 1;
}

int SplitToList(std::string_view S, char32_t Sep, TStrings& Strings)
{
    return SplitString(S, Sep, Strings);
}

int HexDigitValue(char32_t Ch)
{
    if (Ch >= '0' && Ch <= '9')
        return static_cast<int>(Ch - '0');
    if (Ch >= 'A' && Ch <= 'F')
        return static_cast<int>(Ch - 'A' + 10);
    if (Ch >= 'a' && Ch <= 'f')
        return static_cast<int>(Ch - 'a' + 10);
    return 0;
}

std::string HexToBytes(std::string_view HexText)
{
    std::string Bytes;
    Bytes.reserve((HexText.size() + 1) / 2);
    for (std::size_t I = 0; I < HexText.size(); I += 2) {
        const int High = HexDigitValue(static_cast<unsigned char>(HexText[I]));
        const int Low = I + 1 < HexText.size() ? HexDigitValue(static_cast<unsigned char>(HexText[I + 1])) : 0;
        Bytes += static_cast<char>(High << 4 | Low);
    }
    return Bytes;
}

std::string BytesToHex(std::size_t Count, const void* Data)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    const auto* Bytes = static_cast<const unsigned char*>(Data);
    std::string Hex;
    Hex.reserve(Count * 2);
    for (std::size_t I = 0; I < Count; ++I) {
        Hex += Digits[Bytes[I] >> 4];
        Hex += Digits[Bytes[I] & 15];
    }
    return Hex;
}

std::int64_t GetFileSizeByName(std::string_view FileName)
{
    struct stat Info;
    if (stat(std::string(FileName).c_str(), &Info) != 0)
        return -1;
    return Info.st_size;
}

namespace {

// An optional sign followed by at least one decimal digit; ten characters or
// more must also fit a 32-bit integer.
bool IsIntegerSuffix(std::string_view S, int& Value)
{
    std::size_t Start = !S.empty() && (S[0] == '+' || S[0] == '-') ? 1 : 0;
    if (Start == S.size())
        return false;
    for (std::size_t I = Start; I < S.size(); ++I)
        if (S[I] < '0' || S[I] > '9')
            return false;
    return TryStrToInt(S, Value);
}

} // namespace

std::string StripNumericSuffixes(std::string_view Name, int& Count, std::int64_t& Total, bool KeepExt)
{
    Count = 0;
    Total = 0;
    std::string_view Stem = Name;
    std::string Extension;
    if (const std::size_t Dot = Name.find('.'); Dot != std::string_view::npos) {
        Stem = Name.substr(0, Dot);
        if (KeepExt)
            Extension = ExtractFileExt(Name);
    }
    for (std::size_t Underscore = Stem.rfind('_'); Underscore != std::string_view::npos;
         Underscore = Stem.rfind('_')) {
        ++Count;
        int Value = 0;
        if (!IsIntegerSuffix(Stem.substr(Underscore + 1), Value))
            break;
        Total += Value;
        Stem = Stem.substr(0, Underscore);
    }
    return std::string(Stem) + Extension;
}

std::string StripNumericSuffixes(std::string_view Name, std::int64_t& Total, bool KeepExt)
{
    int Count = 0;
    return StripNumericSuffixes(Name, Count, Total, KeepExt);
}

std::string StripNumericSuffixes(std::string_view Name, bool KeepExt)
{
    int Count = 0;
    std::int64_t Total = 0;
    return StripNumericSuffixes(Name, Count, Total, KeepExt);
}

char32_t FirstDateSeparator(std::string_view S)
{
    bool HasBlank = false;
    for (std::size_t I = 0; I < S.size();) {
        const char32_t C = NextCodePoint(S, I);
        if (C >= '0' && C <= '9')
            continue;
        if (C > ' ')
            return C;
        HasBlank = true;
    }
    return HasBlank ? U' ' : U'/';
}

TDateTime StrToDateFmt(std::string_view ShortDateFormat, std::string_view S)
{
    TFormatSettings Settings;
    Settings.ShortDateFormat = ShortDateFormat;
    Settings.DateSeparator = FirstDateSeparator(S);
    TDateTime Value = 0;
    if (TryStrToDate(S, Value, Settings))
        return Value;
    Settings.DateSeparator = FormatSettings().DateSeparator;
    return StrToDate(S, Settings);
}

bool IsSignOrDigit(char32_t Ch)
{
    return Ch == '+' || Ch == '-' || (Ch >= '0' && Ch <= '9');
}

// ---------------------------------------------------------------- ExtractRtfText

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
    void Text(char32_t C);
    void Escape(char32_t C);
    void ControlWord(char32_t First);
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
    FHiddenLevel = 1;
    for (char32_t C = NextText(); C != None; C = NextText())
        Text(C);
    return std::move(FResult);
}

void TRtfReader::Text(char32_t C)
{
    switch (C) {
    case '\\':
        if (const char32_t N = NextText(); N != None)
            Escape(N);
        return;
    case '{':
        if (PeekText() == '\\')
            ++FHiddenLevel;
        else
            ++FPlainLevel;
        return;
    case '}':
        if (FPlainLevel > 0)
            --FPlainLevel;
        else
            --FHiddenLevel;
        return;
    case '&':
        Append(static_cast<char32_t>(Entity()));
        return;
    default:
        if (C >= ' ')
            Append(C);
    }
}

void TRtfReader::Escape(char32_t N)
{
    switch (N) {
    case '\\':
    case '{':
    case '}':
        Append(N);
        return;
    case '\'':
        HexEscape();
        return;
    case '&':
        if (const int Code = Entity(); Code == '\'')
            HexEscape();
        else
            Append(static_cast<char32_t>(Code));
        return;
    default:
        ControlWord(N);
    }
}

void TRtfReader::ControlWord(char32_t First)
{
    std::string Word;
    AppendCodePoint(Word, First);
    char32_t T = Next();
    for (; (T >= 'A' && T <= 'Z') || (T >= 'a' && T <= 'z') || (T >= '0' && T <= '9'); T = Next())
        Word += static_cast<char>(T);
    if (FHiddenLevel == 1) {
        if (Word == "par") {
            FResult += "\r\n";
        } else if (Word == "rquote") {
            FResult += '\'';
        } else if (Word == "fi") {
            while (T != None && IsSignOrDigit(T))
                T = Next();
        }
    }
    if (T != None && T != ' ')
        Text(T);
}

void TRtfReader::HexEscape()
{
    const char32_t High = Next();
    if (High == None)
        return;
    const char32_t Low = Next();
    for (std::string_view Pair : RtfLetterEscapes) {
        if (High == static_cast<unsigned char>(Pair[0]) && Low == static_cast<unsigned char>(Pair[1])) {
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
    const std::size_t Start = S.find("{\\rtf");
    if (Start == std::string_view::npos)
        return std::string(S);
    return TRtfReader(S.substr(Start)).Extract();
}
