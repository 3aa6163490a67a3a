#pragma once

// What the fuzz targets share: starting the units once per process, the
// input as text or as a stream, a temporary file for readers that only take
// a file name, and the rule that a documented exception is a normal outcome.

#include "sysutils.h"
#include "units.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class TMemoryStream;

// Starts Units for the rest of the process (libFuzzer never returns from its
// loop, so there is no place to stop them), and holds every decompression to
// FuzzInflateBound bytes.
inline constexpr std::int64_t FuzzInflateBound = std::int64_t(16) << 20;
void FuzzStartUnits(std::initializer_list<const TUnit*> Units);

inline std::string_view FuzzText(const std::uint8_t* Data, std::size_t Size)
{
    return {reinterpret_cast<const char*>(Data), Size};
}

// The input's first byte chooses among Count variants of a reader; Rest is
// what follows it. Count must be above 0; an empty input chooses variant 0.
int FuzzChoice(std::string_view& Rest, int Count);

// Fills Stream with Bytes and sets its position back to 0.
void FuzzFill(TMemoryStream& Stream, std::string_view Bytes);

// A file in a folder of this process's own under the temporary folder,
// holding Bytes; the name ends with Extension. The same name is reused from
// one input to the next.
std::string FuzzFile(std::string_view Bytes, std::string_view Extension);

// A key file of this process's own (mode 0600) holding Text, for readers
// whose key is a setting; returns its name.
std::string FuzzKeyFile(std::string_view Name, std::string_view Text);

// A loopback listener served by a thread of its own for the rest of the
// process, for the targets that read a server's answer: each connection's
// request is read until Whole says it has all come (or two seconds pass),
// answered with the text last given to FuzzSetAnswer, and closed. Returns
// the listener's port.
int FuzzServeAnswers(bool (*Whole)(std::string_view Request));
void FuzzSetAnswer(std::string_view Answer);

// Runs Read; the house's exceptions (rtl's Exception and its heirs) are what
// a reader documents for bad input and end the input quietly. Anything else
// (a standard exception, a crash, a sanitizer report) escapes and is a finding.
template <class F>
void FuzzRun(F&& Read)
{
    try {
        Read();
    } catch (const Exception&) {
    }
}
