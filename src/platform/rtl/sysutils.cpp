/*
 * Builds and raises the runtime's exceptions and converts doubles to 64-bit integers, rounding or
 * truncating first and checking the range of the result.
 */
#include "sysutils.h"

#include <cmath>

Exception::Exception(std::string_view Message) : FMessage(Message) {}

Exception::~Exception() = default;

void Assert(bool Condition, std::string_view Message)
{
    if (Condition)
        return;
    throw EAssertionFailed(Message.empty() ? std::string_view("Echec de l'assertion") : Message);
}

void Abort()
{
    throw EAbort("Operation aborted");
}

namespace {

// The negated test also rejects NaN, which fails both comparisons.
std::int64_t ToInt64(double Whole)
{
    // 2^63 is exact in a double; the range is [-2^63, 2^63).
    if (!(Whole >= -9223372036854775808.0 && Whole < 9223372036854775808.0))
        throw EInvalidOp("Invalid floating point operation");
    return static_cast<std::int64_t>(Whole);
}

} // namespace

std::int64_t Round(double Value)
{
    // In the default rounding mode 2.5 gives 2.
    return ToInt64(std::nearbyint(Value));
}

std::int64_t Trunc(double Value)
{
    return ToInt64(std::trunc(Value));
}
