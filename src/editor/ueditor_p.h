#pragma once

// Shared by the sources of the code editor only.

#include "ustring.h"

// A character of an identifier: an ASCII letter or digit, or "_"; what the
// word search and the word moves stop at.
inline bool IsIdentChar(char32_t C)
{
    return IsAsciiLetter(C) || IsAsciiDigit(C) || C == '_';
}

// How the undo group of the folds Select All opens ends: no caret state,
// which ends every other group, reads so.
inline constexpr std::string_view SelectionOpening = "SelectAll";
