#pragma once

// Variant and text conversions: display texts and values of variants, a
// locale-independent serialised form, number texts with "." and set texts.

#include "currency.h"
#include "fmtsettings.h"
#include "typinfo.h"
#include "variants.h"

#include <cstdint>
#include <string>
#include <string_view>

// Where data is exchanged (serialised variants, RPC values) numbers use "."
// as decimal separator and dates ISO 8601 whatever the locale; display texts
// follow fixed conventions ("O"/"N" for Booleans) or the process settings.

// Fills Settings with the calling thread's format settings (its user's, when
// it has one). Empty until a higher layer installs it.
using TFormatSettingsHook = void (*)(TFormatSettings& Settings);
extern TFormatSettingsHook GlbFormatSettingsHook;

bool VarIsInt64(const Variant& V);
// Any integer kind, and Boolean unless ExcludeBoolean.
bool VarIsOrdinalNotBoolean(const Variant& V, bool ExcludeBoolean);
bool VarIsCurrency(const Variant& V);
bool VarIsDate(const Variant& V);
bool VarIsBoolean(const Variant& V);
// varOleStr, varString and varUString.
bool IsStringVarType(TVarType Code);

// Display text: integers in decimal, currency and floats with ".", dates in
// the process's short date (and long time when there is a time part),
// Booleans "True"/"False" with BoolAsWords, else "O"/"N", a custom kind the
// upper-case hexadecimal of its reference's low 32 bits; empty otherwise.
std::string VariantToString(const Variant& V, bool BoolAsWords);
// Integers (the low 32 bits of 64-bit ones), currency and floats rounded
// half to even, dates truncated, integer texts (0 for other texts),
// Booleans 1/0, a custom kind its reference's low 32 bits; 0 otherwise.
// Raises EInvalidOp for a float beyond the 64-bit range.
std::int32_t VariantToInteger(const Variant& V);
// Numbers and dates as they are; a text by the process settings when
// IsFloatText accepts it (EConvertError when those settings cannot read it),
// else as a date (StrToDateTimeEx), 0 when that fails; 0 otherwise.
double VariantToFloat(const Variant& V);
// Numbers not 0; a text starting "O" or "Y", "TRUE" in any case, or "1".
bool VariantToBoolean(const Variant& V);

// The locale-independent text of a value and its inverse for a type code.
std::string SerializeVariant(const Variant& V);
// Integer codes raise EConvertError "'%s' is not a valid integer value" for
// other text, float and currency codes "'%s' is not a valid floating point
// value" for a text that is neither empty (0) nor a number in range; an
// unknown code gives an unsigned 8-bit 0.
Variant UnserializeVariant(TVarType VarType, std::string_view Text);

std::string FloatToStrDot(double Value);
std::string CurrToStrDot(Currency Value);
// 0 when S is no number.
double StrToFloatDot(std::string_view S);
// Read exactly; 0 when S is no amount.
Currency StrToCurrDot(std::string_view S);
// An optional sign and decimal digits only, within 32 bits.
bool IsIntegerText(std::string_view S);
// The same read into Value, the digits' value at most 2147483647 whatever
// the sign; Value is kept when S is no such text.
bool TryDecimal(std::string_view S, int& Value);
// Digits with separators of either kind and blanks, an optional sign and
// exponent, in the calling thread's format settings.
bool IsFloatText(std::string_view S);
std::int32_t StrToIntDefault(std::string_view S, std::int32_t Default);

// The names of the members of a set value, joined by ","; empty without
// type information. Raises Exception for a type that is not a set.
std::string SetToText(const TTypeInfo* SetTypeInfo, std::uint64_t SetData, bool Brackets);
// The set value of member names separated by blanks, "," or "]", with an
// optional "["; names of no member are ignored. Raises Exception without
// type information or for a type that is not a set.
void TextToSet(const TTypeInfo* SetTypeInfo, std::string_view Text, std::uint64_t& SetData);
