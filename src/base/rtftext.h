#pragma once

// The plain text of RTF texts.

#include <string>
#include <string_view>

// The plain text of an RTF text; S unchanged when it holds no "{\rtf".
// Groups opened by a control word (font and colour tables, but also a
// formatted run such as "{\b ...}") are left out; \par gives CR LF. Raises
// EConvertError for a numeric entity beyond a 32-bit integer.
std::string ExtractRtfText(std::string_view S);
