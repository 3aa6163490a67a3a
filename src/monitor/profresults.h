#pragma once

// The code profiler's results: the rows made from a "profiler.hookedfunctions"
// reply, their ordering by column, the unit-name pattern of "Check units",
// and the names its saved selections may take.

#include <string>
#include <string_view>
#include <vector>

class TxmlItem;

// The result list's columns, in display order.
enum TProfilerColumn { pcName, pcPercent, pcSelfMs, pcCount, pcMs, pcAddress, pcColumnCount };

struct TProfiledRow {
    std::string Caption;  // the function
    std::string Percent;  // of the total self time, padded to 9
    std::string SelfMs;   // padded to 10
    std::string Count;    // padded to 10, so that text order is numeric order
    std::string Ms;       // padded to 10
    std::string Address;  // as the server sent it, "0" when absent
};

// width - length + 1 blanks before Text when Text is not longer than Width;
// a longer text unchanged.
std::string PadLeft(std::string_view Text, int Width);

// One row per child element of Root, in reply order; none without a root.
// Numbers are 32-bit integers, a missing or non-integer one counting 0; the
// decimal separator is the default number format's.
std::vector<TProfiledRow> MakeProfiledRows(const TxmlItem* Root);

// The "name" attributes of the reply's items ("profiler.units", ".classes",
// ".functions"), in reply order; none without a root.
std::vector<std::string> ProfilerReplyNames(const TxmlItem* Root);

// The unit file and line of a "profiler.find" reply: the texts of the
// root's "unit" and "line" elements, the line 0 when absent or not an
// integer. Whether the reply places the address (a unit and a line above 0).
bool ReadSourceLine(const TxmlItem* Root, std::string& Unit, int& Line);

// The text of Row in Column.
const std::string& ProfiledRowText(const TProfiledRow& Row, TProfilerColumn Column);

// The process-wide sort state of the result list: the column of the last
// click and one direction flag per column (set: descending).
TProfilerColumn ProfilerSortColumn();
bool ProfilerSortDescending(TProfilerColumn Column);
// A click on Column: makes it the sort column and flips its own direction,
// so the first click on a column sorts descending.
void ProfilerColumnClicked(TProfilerColumn Column);
// Back to the start state (column "Name", every column ascending).
void ResetProfilerSort();

// Negative, zero or positive as A sorts before, with or after B in the sort
// column and its direction. Numbers compare by their difference truncated
// toward zero, so values less than one apart are equal; "Address" never
// orders.
int CompareProfiledRows(const TProfiledRow& A, const TProfiledRow& B);
int CompareProfiledTexts(TProfilerColumn Column, std::string_view A, std::string_view B);

// Text against a pattern, letter case significant: "_" one character, "%"
// any run bound to the first occurrence of the pattern character after it
// (no backtracking), anything else itself.
bool MatchesLike(std::string_view Text, std::string_view Pattern);

// A profile name becomes an element name of the settings file and a part of
// its key path: it must be an XML element name without a namespace prefix
// (so no ":") and hold no "\", or the settings file would no longer load.
bool IsValidProfileName(std::string_view Name);
