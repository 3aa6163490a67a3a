/*
 * Parses ini text into a list of sections and answers lookups from it. SetStrings does the
 * parsing, and the file constructor goes through it too; each section name in FSections carries
 * its own list of normalized "name=value" lines. Lookups reach those lines through FindSection,
 * and the typed reads are layered: ReadBool calls ReadInteger, which parses the text that
 * ReadString returns. Pointers to section lists stay good only until the next SetStrings, which
 * clears FSections.
 */
#include "inifiles.h"

#include "fileutil.h"
#include "ustring.h"

#include <cstdint>

namespace {

// The runtime's integer reading: leading blanks, then a signed decimal
// number, or a hexadecimal one after "$", "x" or "0x" (no sign; its digits
// give the 32 bits); nothing may follow.
bool TryReadInteger(std::string_view S, int& Value)
{
    std::size_t P = 0;
    // The cast keeps bytes above 127 from counting as blanks where char is signed.
    while (P < S.size() && static_cast<unsigned char>(S[P]) <= ' ')
        ++P;
    S.remove_prefix(P);
    if (S.empty())
        return false;
    unsigned Base = 10;
    bool Negative = false;
    if (S[0] == '$' || S[0] == 'x' || S[0] == 'X') {
        Base = 16;
        S.remove_prefix(1);
    } else if (S.size() > 1 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
        // A lone "0" fails the length test above and is read as decimal.
        Base = 16;
        S.remove_prefix(2);
    } else if (S[0] == '-' || S[0] == '+') {
        Negative = S[0] == '-';
        S.remove_prefix(1);
    }
    // A bare "$", "0x" or "-" ends here, as no digits follow it.
    if (S.empty())
        return false;
    std::uint64_t Magnitude = 0;
    for (const char C : S) {
        unsigned Digit;
        if (C >= '0' && C <= '9')
            Digit = static_cast<unsigned>(C - '0');
        else if (Base == 16 && C >= 'a' && C <= 'f')
            Digit = static_cast<unsigned>(C - 'a' + 10);
        else if (Base == 16 && C >= 'A' && C <= 'F')
            Digit = static_cast<unsigned>(C - 'A' + 10);
        else
            return false;
        // Checked after each digit, so Magnitude is at most 0xFFFFFFFF before the multiplication
        // and the 64-bit sum cannot overflow. Leading zeros do no harm.
        Magnitude = Magnitude * Base + Digit;
        if (Magnitude > 0xFFFFFFFFu)
            return false;
    }
    if (Base == 16) {
        // The bits are taken as they are: "$FFFFFFFF" gives -1.
        Value = static_cast<int>(static_cast<std::uint32_t>(Magnitude));
        return true;
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (Magnitude > (Negative ? 0x80000000u : 0x7FFFFFFFu))
        return false;
    // Negated in 64 bits, because 2147483648 does not fit an int before its sign is applied.
    const auto Signed = static_cast<std::int64_t>(Magnitude);
    Value = static_cast<int>(Negative ? -Signed : Signed);
    return true;
}

} // namespace

TMemIniFile::TMemIniFile() = default;

TMemIniFile::TMemIniFile(std::string_view FileName, const TEncoding* Encoding) : FFileName(FileName)
{
    // FFileName is kept even when there is nothing to load.
    if (FFileName.empty() || !FileExists(FFileName))
        return;
    TStringList Lines;
    Lines.LoadFromFile(FFileName, Encoding);
    SetStrings(Lines);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::SetStrings(const TStrings& List)
{
    FSections.Clear();
    // The section being filled; FSections owns it, so it is not freed here.
    TStringList* Current = nullptr;
    const int N = List.Count();
    for (int I = 0; I < N; ++I) {
        const std::string S = Trim(List.Strings(I));
        if (S.empty() || S.front() == ';')
            continue;
        // A lone "[" fails the second test, so S has at least two characters and the length below
        // cannot wrap. "[a] ; note" does not end in "]" and is handled as an ordinary line of the
        // current section.
        if (S.front() == '[' && S.back() == ']') {
            const std::string Name = Trim(std::string_view(S).substr(1, S.size() - 2));
            const int Index = FSections.IndexOf(Name);
            if (Index >= 0) {
                Current = static_cast<TStringList*>(FSections.Objects(Index));
                continue;
            }
            Current = new TStringList;
            FSections.AddObject(Name, Current);
            continue;
        }
        if (Current == nullptr)
            continue;
        // Only the first "=" splits: "a = b=c" is stored as "a=b=c". Trimming both sides lets
        // IndexOfName match a key written with blanks around it.
        const std::size_t Eq = S.find('=');
        if (Eq == std::string::npos) {
            // A line without "=" is kept whole, so ReadSectionValues still returns it.
            Current->Add(S);
            continue;
        }
        const std::string_view Line(S);
        Current->Add(Trim(Line.substr(0, Eq)) + "=" + Trim(Line.substr(Eq + 1)));
    }
}

const TStringList* TMemIniFile::FindSection(std::string_view Section) const
{
    const int Index = FSections.IndexOf(Section);
    return Index < 0 ? nullptr : static_cast<const TStringList*>(FSections.Objects(Index));
}

std::string TMemIniFile::ReadString(std::string_view Section, std::string_view Ident,
                                    std::string_view Default) const
{
    const TStringList* Lines = FindSection(Section);
    const int Index = Lines == nullptr ? -1 : Lines->IndexOfName(Ident);
    if (Index < 0)
        return std::string(Default);
    return Lines->ValueFromIndex(Index);
}

int TMemIniFile::ReadInteger(std::string_view Section, std::string_view Ident, int Default) const
{
    // The empty default is no integer, so an absent key, an empty value and a malformed one such
    // as "12 ; note" all end in Default.
    const std::string Value = ReadString(Section, Ident, "");
    int Result = 0;
    return TryReadInteger(Value, Result) ? Result : Default;
}

bool TMemIniFile::ReadBool(std::string_view Section, std::string_view Ident, bool Default) const
{
    // Words are not understood: "true" is no integer and gives Default, while "-1" gives true.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TMemIniFile::ReadSection(std::string_view Section, TStrings& Strings) const
{
    // EndUpdate has to match BeginUpdate on the throwing path too, hence the catch and rethrow. An
    // unknown section leaves Strings empty.
    Strings.BeginUpdate();
    try {
        Strings.Clear();
        if (const TStringList* Lines = FindSection(Section)) {
            const int N = Lines->Count();
            for (int I = 0; I < N; ++I) {
                const std::string Name = Lines->Names(I);
                if (!Name.empty())
                    Strings.Add(Name);
            }
        }
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    Strings.EndUpdate();
}

void TMemIniFile::ReadSections(TStrings& Strings) const
{
    Strings.BeginUpdate();
    try {
        Strings.Clear();
        const int N = FSections.Count();
        for (int I = 0; I < N; ++I)
            Strings.Add(FSections.Strings(I));
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    Strings.EndUpdate();
}

void TMemIniFile::ReadSectionValues(std::string_view Section, TStrings& Strings) const
{
    Strings.BeginUpdate();
    try {
        Strings.Clear();
        if (const TStringList* Lines = FindSection(Section))
            Strings.AddStrings(*Lines);
    } catch (...) {
        Strings.EndUpdate();
        throw;
    }
    Strings.EndUpdate();
}

bool TMemIniFile::SectionExists(std::string_view Section) const
{
    return FindSection(Section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view Section, std::string_view Ident) const
{
    const TStringList* Lines = FindSection(Section);
    return Lines != nullptr && Lines->IndexOfName(Ident) >= 0;
}
