#pragma once

// Arithmetic on date-times that stays right before 1899-12-30. There the
// time of day is counted from the day number towards zero (-1.25 is
// 1899-12-29 06:00), so adding a time or an offset to the double directly
// goes the wrong way; these helpers work on a linear count of days instead.

#include "datetime.h"

#include <cmath>

// The date-time as days on a linear scale (1899-12-29 06:00 is -0.75).
inline double DateTimeToLinearDays(TDateTime Value)
{
    const double Day = std::trunc(Value);
    const double Fraction = std::fabs(Value - Day);
    return Day + Fraction;
}

inline TDateTime LinearDaysToDateTime(double Days)
{
    const double Day = std::floor(Days);
    const double Fraction = Days - Day;
    return Day < 0 ? Day - Fraction : Day + Fraction;
}

// Value moved by Days (a fraction of a day for hours, minutes, zone offsets).
inline TDateTime IncDateTimeDays(TDateTime Value, double Days)
{
    return LinearDaysToDateTime(DateTimeToLinearDays(Value) + Days);
}

// A date (whole day number) joined with a time of day.
inline TDateTime CombineDateTime(TDateTime DatePart, TDateTime TimePart)
{
    return IncDateTimeDays(DatePart, TimePart);
}
