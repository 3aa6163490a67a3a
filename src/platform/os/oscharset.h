#pragma once

// The system's converter of named character sets (ICU's): text in a set
// other than the runtime's own encodings, read into UTF-8.

#include <string>
#include <string_view>

// Bytes in the character set Name (ISO-8859-15, KOI8-R, Windows-1250,
// Shift_JIS..., as the converter names them, letter case ignored) to UTF-8
// in Text; a byte sequence the set does not define gives U+FFFD. False, Text
// untouched, when the converter does not know the name or it names a
// Unicode form or US-ASCII, whose bytes the runtime reads itself.
bool DecodeCharset(std::string_view Bytes, std::string_view Name, std::string& Text);
