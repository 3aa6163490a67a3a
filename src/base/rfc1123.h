#pragma once

// Date texts of internet headers: the RFC 1123 form ("Sun, 06 Nov 1994
// 08:49:37 GMT"), the RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") and the
// asctime form ("Sun Nov  6 08:49:37 1994"). Reading is lenient; writing
// always gives the RFC 1123 form, in English and in GMT.

#include "datetime.h"

#include <string>
#include <string_view>

class TRFC1123
{
public:
    TRFC1123() = delete;

    // The date-time written in S, less the zone offset written after it
    // ("+0100", "-0130"; names such as "GMT" count as 0). 0 when S cannot be
    // read, less any offset found in what was left of it. Never raises.
    static TDateTime ToGMTDatetime(std::string_view S);
    // ToGMTDatetime in the local time zone; a text that cannot be read
    // gives what ToGMTDatetime gives, unconverted.
    static TDateTime ToLocalDatetime(std::string_view S);
    // The RFC 1123 text of a local date-time. Raises EConvertError for a
    // local time that the clocks skip.
    static std::string FromLocalDatetime(TDateTime V);
};
