#pragma once

// Format strings and number conversions of the runtime. Format strings may
// come from files and translations, so Format checks every directive against
// its argument and raises EConvertError instead of reading a wrong or missing
// argument.

#include "currency.h"
#include "fmtsettings.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// One argument of Format, tagged with its kind. A TVarRec only refers to the
// text it was made from: build the list in the call, as Format({...}) does.
class TVarRec
{
public:
    enum TKind { vtInteger, vtInt64, vtUInt64, vtExtended, vtCurrency, vtString, vtPointer, vtBoolean };

    TVarRec(int V) : FKind(vtInteger), FInt(V) {}
    TVarRec(unsigned V) : FKind(vtInt64), FInt(V) {}
    TVarRec(long V) : FKind(vtInt64), FInt(V) {}
    TVarRec(long long V) : FKind(vtInt64), FInt(V) {}
    TVarRec(unsigned long V) : FKind(vtUInt64), FUInt(V) {}
    TVarRec(unsigned long long V) : FKind(vtUInt64), FUInt(V) {}
    TVarRec(double V) : FKind(vtExtended), FDouble(V) {}
    TVarRec(Currency V) : FKind(vtCurrency), FInt(V.Value) {}
    TVarRec(bool V) : FKind(vtBoolean), FInt(V) {}
    TVarRec(char V) : FKind(vtString), FChar(V), FIsChar(true) {}
    TVarRec(const char* V) : FKind(vtString), FText(V ? V : "") {}
    TVarRec(std::string_view V) : FKind(vtString), FText(V) {}
    TVarRec(const std::string& V) : FKind(vtString), FText(V) {}
    TVarRec(const void* V) : FKind(vtPointer), FPointer(V) {}
    TVarRec(std::nullptr_t) : FKind(vtPointer) {}

    TKind Kind() const { return FKind; }
    std::int64_t AsInt64() const { return FInt; }
    std::uint64_t AsUInt64() const { return FUInt; }
    double AsDouble() const { return FDouble; }
    Currency AsCurrency() const { return Currency{FInt}; }
    std::string_view AsString() const { return FIsChar ? std::string_view(&FChar, 1) : FText; }
    const void* AsPointer() const { return FPointer; }

private:
    TKind FKind;
    union {
        std::int64_t FInt = 0;
        std::uint64_t FUInt;
        double FDouble;
        const void* FPointer;
    };
    char FChar = 0;
    bool FIsChar = false;
    std::string_view FText;
};

// Directives: "%" ["index:"] ["-"] [width] ["." precision] letter, with
// index, width and precision as digits or "*" (taken from the next argument),
// the letter in either case:
//   d  integer, precision = minimum digits      u  integer as unsigned
//   x  integer in upper-case hexadecimal        p  pointer in hexadecimal
//   s  text, precision = maximum characters     e f g n m  floating point or currency
// and "%%" for a percent sign. f, n and m write Settings' separators.
// A wrong argument kind or a bad directive raises EConvertError "Format '%s'
// invalid or incompatible with argument"; a missing argument raises
// EConvertError "No argument for format '%s'".
std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args);
std::string Format(std::string_view Fmt, std::initializer_list<TVarRec> Args, const TFormatSettings& Settings);
std::string Format(std::string_view Fmt, std::span<const TVarRec> Args);
std::string Format(std::string_view Fmt, std::span<const TVarRec> Args, const TFormatSettings& Settings);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General form with 15 significant digits: plain digits from 0.0001 up to 15
// integer digits, else the exponent form "1E-5", "1,5E20".
std::string FloatToStr(double Value);
std::string FloatToStr(double Value, const TFormatSettings& Settings);
// Precision = significant digits; Digits = minimum exponent digits (general,
// exponent) or decimals (fixed, number, currency).
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits);
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits, const TFormatSettings& Settings);

// Picture formatting: "0" digit always shown, "#" digit when significant,
// "." decimal point, "," thousand separators, "E+"/"E-"/"e+"/"e-" exponent,
// 'text' and "text" literals, any other character literal; up to three
// sections separated by ";" for positive, negative and zero values.
std::string FormatFloat(std::string_view Format, double Value);
std::string FormatFloat(std::string_view Format, double Value, const TFormatSettings& Settings);
std::string FormatCurr(std::string_view Format, Currency Value);
std::string FormatCurr(std::string_view Format, Currency Value, const TFormatSettings& Settings);

// General form of a currency amount: exact, without trailing zeros.
std::string CurrToStr(Currency Value);
std::string CurrToStr(Currency Value, const TFormatSettings& Settings);
// Rounds half to even; raises EConvertError out of range.
Currency FloatToCurr(double Value);
bool TryFloatToCurr(double Value, Currency& Result);

// Upper-case hexadecimal of the value's bits (32 bits for types up to 32
// bits wide, else 64), at least Digits digits.
std::string IntToHex(std::uint64_t Bits, int Digits, int Width);
// Two hexadecimal digits a byte, in order; upper case unless LowerDigits.
std::string BinToHex(std::string_view Bytes, bool LowerDigits = false);
template <std::integral T>
std::string IntToHex(T Value, int Digits)
{
    if constexpr (sizeof(T) <= 4)
        return IntToHex(static_cast<std::uint32_t>(Value), Digits, 32);
    else
        return IntToHex(static_cast<std::uint64_t>(Value), Digits, 64);
}

// Integer texts: leading spaces, then an optional sign and decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X" (no sign then; the
// digits give the value's bits). Nothing may follow. StrToInt raises
// EConvertError "'%s' is not a valid integer value".
int StrToInt(std::string_view S);
bool TryStrToInt(std::string_view S, int& Value);
int StrToIntDef(std::string_view S, int Default);
std::int64_t StrToInt64(std::string_view S);
bool TryStrToInt64(std::string_view S, std::int64_t& Value);
std::int64_t StrToInt64Def(std::string_view S, std::int64_t Default);

// Decimal texts with Settings' decimal separator and no thousand separator:
// spaces around, an optional sign, digits, an optional exponent. Values
// beyond the double range (about +-1.7E308) are refused; the largest double
// itself reads back, so every number this system writes can be read. StrToFloat raises EConvertError
// "'%s' is not a valid floating point value".
double StrToFloat(std::string_view S);
double StrToFloat(std::string_view S, const TFormatSettings& Settings);
bool TryStrToFloat(std::string_view S, double& Value);
bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings);
double StrToFloatDef(std::string_view S, double Default);
double StrToFloatDef(std::string_view S, double Default, const TFormatSettings& Settings);

// Currency texts, read exactly (digits beyond the fourth decimal round half
// to even). StrToCurr raises EConvertError "'%s' is not a valid floating point value".
Currency StrToCurr(std::string_view S);
Currency StrToCurr(std::string_view S, const TFormatSettings& Settings);
bool TryStrToCurr(std::string_view S, Currency& Value);
bool TryStrToCurr(std::string_view S, Currency& Value, const TFormatSettings& Settings);
