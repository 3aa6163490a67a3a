#pragma once

// Relative dates: a date field may hold, instead of a fixed date, an
// expression such as "3 jours", "-2 mois" or "1 semaines, fm" (a count of
// units from today, tied to a reference point), written with French words or
// their translations in the active language. Each expression is encoded as a
// negative date value carrying its count, unit and reference point; what the
// value means on a calendar is worked out elsewhere.

#include "utransconsts.h"

#include "datetime.h"
#include "units.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TRelativeDateBase : std::uint8_t { rdbNone, rdbDays, rdbWeeks, rdbMonths, rdbYears };

struct TRelativeDate
{
    bool IsAbsolute = false;  // the text held no relative expression
    TRelativeDateBase Base = rdbNone;
    TDateTime Date = 0;       // today at midnight once parsed
    std::int32_t Count = 0;
    std::uint8_t Reference = 0;  // index of the reference point, 0 to 13
};

// Reads relative expressions the French words and the active language do
// not cover. No part of the system installs one.
class IRelativeDateParser
{
public:
    virtual ~IRelativeDateParser() = default;
    // True when it read Text into R (which is then taken as it stands).
    virtual bool Parse(TRelativeDate& R, std::string_view Text) = 0;
};

// Not owned; cleared when the unit starts.
extern IRelativeDateParser* RelativeDateParserHook;

// Reads Text into R. A text that is no relative expression leaves R
// absolute; nothing raises.
void ParseRelativeDate(TRelativeDate& R, std::string_view Text);
// R.Date when R is absolute, else -(100000 + Reference + 16 * Base +
// 80 * (Count + 366)).
TDateTime RelativeDateValue(const TRelativeDate& R);
// The encoded value of a relative expression; 0 when Text holds none.
TDateTime RelativeDateTextToDateTime(std::string_view Text);
// "~" and a relative expression; else ISO 8601 when the text has no "/";
// else a date, or a date and time when it has a ":", in the process's
// format settings. Errors of the date readers reach the caller.
TDateTime StrToDateTimeEx(std::string_view Text);

// The French word of a unit; raises Exception "TRelativeDateBase not
// supported" for a value above rdbYears.
std::string RelativeDateBaseWord(TRelativeDateBase Base);

// The names in the active language (French while the unit is not started):
// of a reference point (empty for indexes 11 to 13, which have none), of a
// unit, and of "date du jour".
std::string RelativeDateReferenceName(int Index);
std::string RelativeDateBaseName(TRelativeDateBase Base);
std::string RelativeDateTodayText();

// The translated name tables, one instance each while the unit runs:
// reference names at positions 0 to 10, unit words at 1 to 4 (0 empty),
// "date du jour" at 0.
class TTsReferenceNames : public TTranslatedConsts
{
protected:
    void LoadValues() override;
};

class TTsBaseNames : public TTranslatedConsts
{
protected:
    void LoadValues() override;
};

class TTURelDateMsgs : public TTranslatedConsts
{
protected:
    void LoadValues() override;
};

// Makes the name tables, which follow the language through the translation
// manager: start it after the utranslate unit.
extern const TUnit UnitURelDate;
