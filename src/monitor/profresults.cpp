/*
 * Turns profiler replies into display rows, orders those rows, and checks unit names against
 * patterns and profile names against XML naming. MakeProfiledRows formats the numbers as padded
 * text, and the comparison functions later work on that same text, so formats, padding and parsing
 * must change together. The sort column and the direction flags are shared by the whole process:
 * ProfilerColumnClicked changes them and CompareProfiledRows reads them, so rows already sorted
 * need sorting again after a click.
 */
#include "profresults.h"

#include "xmlitem.h"

#include "cputimer.h"

#include "fmtsettings.h"
#include "format.h"
#include "ustring.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

// Plain data: no constructor runs before main().
TProfilerColumn SortColumn = pcName;
std::array<bool, pcColumnCount> SortDescending{};

std::int32_t IntAttribute(const TxmlItem& Item, std::string_view Name)
{
    int Value = 0;
    if (!TryStrToInt(Item.AttributeValue(Name), Value))
        return 0;
    return Value;
}

// The truncated difference of two numbers, 0 when either is not one.
int CompareNumbers(std::string_view A, std::string_view B)
{
    // Trim drops the blanks PadLeft put in front. Parsing uses the same FormatSettings() as the
    // formatting, so the decimal separators agree.
    double X = 0, Y = 0;
    if (!TryStrToFloat(Trim(A), X, FormatSettings()) || !TryStrToFloat(Trim(B), Y, FormatSettings()))
        return 0;
    // 15.0 against 12.5 gives 2, while 12.9 against 12.1 gives 0 and counts as equal.
    double Diff = std::trunc(X - Y);
    if (Diff > 0)
        return Diff > 2147483647.0 ? 2147483647 : static_cast<int>(Diff);
    // Both limits keep the cast within int. The lower one is -2147483647, not the smallest int,
    // because CompareProfiledRows negates the result and the smallest int has no positive
    // counterpart.
    return Diff < -2147483647.0 ? -2147483647 : static_cast<int>(Diff);
}

// Cuts the blank and percent sign that MakeProfiledRows ends a percentage with, so "25.00 %"
// becomes "25.00". A text shorter than two characters becomes empty.
std::string_view WithoutLastTwo(std::string_view S)
{
    return S.substr(0, S.size() < 2 ? 0 : S.size() - 2);
}

// XML 1.0 name characters, the colon left out, and U+FFFD, which stands for
// malformed UTF-8 once decoded.
bool IsNameStartChar(char32_t C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 0xC0 && C <= 0xD6) ||
           (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
           (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
           (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
           (C >= 0xFDF0 && C <= 0xFFFC) || (C >= 0x10000 && C <= 0xEFFFF);
}

// Digits, "-" and "." are accepted here but not by IsNameStartChar, so "Unit-1" is a valid profile
// name and "1Unit" is not.
bool IsNameChar(char32_t C)
{
    return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
           (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

} // namespace

bool IsValidProfileName(std::string_view Name)
{
    if (Name.empty())
        return false;
    std::size_t At = 0;
    bool First = true;
    while (At < Name.size()) {
        // NextCodePoint moves At past the character it decodes, which is what brings the loop to
        // its end.
        char32_t C = NextCodePoint(Name, At);
        if (First ? !IsNameStartChar(C) : !IsNameChar(C))
            return false;
        First = false;
    }
    return true;
}

std::string PadLeft(std::string_view Text, int Width)
{
    int Length = static_cast<int>(Text.size());
    if (Length > Width)
        return std::string(Text);
    // The extra blank makes a padded text Width + 1 bytes long, even when the text fills Width
    // exactly: "12.5000" in width 10 gets 4 blanks and ends up 11 long.
    return std::string(static_cast<std::size_t>(Width - Length + 1), ' ') + std::string(Text);
}

std::vector<TProfiledRow> MakeProfiledRows(const TxmlItem* Root)
{
    std::vector<TProfiledRow> Rows;
    if (!Root)
        return Rows;
    // The sum is 64 bits wide because many 32-bit tick counts together can pass the 32-bit range.
    // It needs a pass of its own, since each percentage depends on the complete total.
    std::int64_t Total = 0;
    for (int I = 0; I < Root->Count(); ++I)
        Total += IntAttribute(*Root->Items(I), "selftickcount");
    Rows.reserve(static_cast<std::size_t>(Root->Count()));
    for (int I = 0; I < Root->Count(); ++I) {
        const TxmlItem& Item = *Root->Items(I);
        std::int32_t Self = IntAttribute(Item, "selftickcount");
        TProfiledRow Row;
        Row.Caption = Item.AttributeValue("function");
        // A self time of 50 in a total of 200 gives "25.00 %", then 3 blanks in front. A zero
        // total skips the division, and its "0 %" still ends in the two characters WithoutLastTwo
        // removes.
        Row.Percent = PadLeft(Total != 0 ? FormatFloat("0.00 %", static_cast<double>(Self) / static_cast<double>(Total) * 100,
                                                       FormatSettings())
                                         : std::string("0 %"),
                              9);
        Row.SelfMs = PadLeft(FormatFloat("0.0000", CpuTicksToMs(Self), FormatSettings()), 10);
        // A 32-bit count has at most 10 digits, so it fits the width and CompareProfiledTexts can
        // order counts as text.
        Row.Count = PadLeft(IntToStr(IntAttribute(Item, "callcount")), 10);
        Row.Ms = PadLeft(FormatFloat("0.0000", CpuTicksToMs(IntAttribute(Item, "tickcount")), FormatSettings()), 10);
        Row.Address = Item.GetAttribute("address", "0");
        Rows.push_back(std::move(Row));
    }
    return Rows;
}

std::vector<std::string> ProfilerReplyNames(const TxmlItem* Root)
{
    std::vector<std::string> Names;
    if (!Root)
        return Names;
    Names.reserve(static_cast<std::size_t>(Root->Count()));
    for (int I = 0; I < Root->Count(); ++I)
        Names.push_back(Root->Items(I)->AttributeValue("name"));
    return Names;
}

bool ReadSourceLine(const TxmlItem* Root, std::string& Unit, int& Line)
{
    Unit.clear();
    Line = 0;
    if (!Root)
        return false;
    if (const TxmlItem* U = Root->FindItem("unit"))
        Unit = U->Text();
    // A failed parse also resets Line, so nothing it may have left there counts. Unit keeps its
    // text even when the answer is false for want of a line.
    if (const TxmlItem* L = Root->FindItem("line"); !L || !TryStrToInt(L->Text(), Line))
        Line = 0;
    return !Unit.empty() && Line > 0;
}

const std::string& ProfiledRowText(const TProfiledRow& Row, TProfilerColumn Column)
{
    switch (Column) {
    case pcPercent: return Row.Percent;
    case pcSelfMs: return Row.SelfMs;
    case pcCount: return Row.Count;
    case pcMs: return Row.Ms;
    case pcAddress: return Row.Address;
    default: return Row.Caption;
    }
}

TProfilerColumn ProfilerSortColumn()
{
    return SortColumn;
}

bool ProfilerSortDescending(TProfilerColumn Column)
{
    // pcColumnCount is a value of the enum but not an index of the array, so it answers false like
    // any other value out of range.
    return Column >= 0 && Column < pcColumnCount && SortDescending[static_cast<std::size_t>(Column)];
}

void ProfilerColumnClicked(TProfilerColumn Column)
{
    if (Column < 0 || Column >= pcColumnCount)
        return;
    SortColumn = Column;
    // The other columns keep their flags. Clicking Count, then Ms, then Count again sorts Count
    // descending first and ascending the second time.
    SortDescending[static_cast<std::size_t>(Column)] = !SortDescending[static_cast<std::size_t>(Column)];
}

void ResetProfilerSort()
{
    SortColumn = pcName;
    SortDescending.fill(false);
}

int CompareProfiledTexts(TProfilerColumn Column, std::string_view A, std::string_view B)
{
    switch (Column) {
    case pcName:
    case pcCount: return CompareText(A, B);
    case pcPercent: return CompareNumbers(WithoutLastTwo(A), WithoutLastTwo(B));
    case pcSelfMs:
    case pcMs: return CompareNumbers(A, B);
    default: return 0;
    }
}

int CompareProfiledRows(const TProfiledRow& A, const TProfiledRow& B)
{
    int Result = CompareProfiledTexts(SortColumn, ProfiledRowText(A, SortColumn), ProfiledRowText(B, SortColumn));
    return ProfilerSortDescending(SortColumn) ? -Result : Result;
}

// Past one character of UTF-8 text from At: "_" takes a character, not a byte.
std::size_t NextChar(std::string_view Text, std::size_t At)
{
    ++At;
    // UTF-8 continuation bytes have 10 as their top two bits, so a two-byte "é" is passed in one
    // step.
    while (At < Text.size() && (static_cast<unsigned char>(Text[At]) & 0xC0) == 0x80)
        ++At;
    return At;
}

bool MatchesLike(std::string_view Text, std::string_view Pattern)
{
    // As SQL's LIKE, letter case significant: "%" any run of characters,
    // "_" exactly one. On a mismatch the last "%" takes one more character
    // and the rest is tried again, which is all the backtracking LIKE needs.
    std::size_t T = 0, P = 0;
    // StarP is the pattern position just after the last "%", npos while none was met; StarT is
    // where the text after that "%" run is currently assumed to start.
    std::size_t StarP = std::string_view::npos, StarT = 0;
    while (T < Text.size()) {
        // "%" is tested before the literal comparison, so a "%" in the text cannot use up the
        // wildcard as an ordinary character.
        if (P < Pattern.size() && Pattern[P] == '%') {
            StarP = ++P;
            StarT = T;
            continue;
        }
        if (P < Pattern.size() && (Pattern[P] == '_' || Pattern[P] == Text[T])) {
            const std::size_t Next = Pattern[P] == '_' ? NextChar(Text, T) : T + 1;
            T = Next;
            ++P;
            continue;
        }
        if (StarP == std::string_view::npos)
            return false;
        // With "aab" and "%ab", the first try matches "a" and fails on the second "a"; the run
        // then takes one character, and "ab" matches from position 1.
        StarT = NextChar(Text, StarT);
        T = StarT;
        P = StarP;
    }
    // A "%" left over matches an empty run, so an empty text matches "%" but not "_".
    while (P < Pattern.size() && Pattern[P] == '%')
        ++P;
    return P == Pattern.size();
}
