#pragma once

// Web utilities shared with the server side: URL and form decoding, URL
// encoding, the HTML error page of "html" replies, and session values of
// the form id "-" token, where the token is the hexadecimal text of a
// block-ciphered record naming the default server.

#include <cstdint>
#include <string>
#include <string_view>

struct TKeyFileSetting;
struct TUnit;

// The 32-byte key of session tokens; kind 0 tokens use its first 8 bytes as
// the DES key and the next 8 as the initial vector.
extern const TKeyFileSetting SessionEncoderKeySetting;

class TSessionEncoder
{
public:
    // The token of S (at most its first 256 bytes in the 8-bit code page).
    // Two calls never give the same token.
    static std::string Obfuscate(std::string_view S);
    // Raises Exception "Unexpected character in hex string" for a text that
    // is not hexadecimal, and "Invalid session token" for a record whose
    // length field is too large or whose cipher text is cut short.
    static std::string UnObfuscate(std::string_view S);

    static std::string InternalCreateSessionToken(std::uint32_t iSessionID);
    static bool CheckToken(std::string_view iObsufactedToken, std::uint32_t iSessionID);
    static std::uint32_t CheckSession(std::string_view iValue, bool isFormated);
    static std::uint32_t DecodeSession(std::string_view iValue, bool isFormated);
    // Empty when the value holds no "-" or its token cannot be read.
    static std::string ExtractToken(std::string_view iValue);
    static bool DecodeToken(std::string_view iToken, std::string& iServiceName, std::string& iComputerName,
                            std::string& iNodeID, std::int32_t& iPort);
    static std::string DecodeServiceName(std::string_view iValue);

    static std::string GetThisHostName();
    static std::int32_t GetThisHostPort();
};

class THtmlUtility
{
public:
    static std::string HTTPDecode(std::string_view AStr);
    // "+" is a blank, "%%" a "%", "%XX" a byte; the bytes are read as UTF-8.
    // Raises EConvertError "Decode URL %XX Pos N" for two characters after
    // "%" that are not hexadecimal.
    static std::string HTTPFormDecode(std::string_view AStr);
    // Letters, digits and ! $ ' ( ) * - . @ _ stay; every other byte of the
    // text in the 8-bit code page becomes "%XX".
    // Not the other URL encoders: the servers' form decoder reads the 8-bit code page, not UTF-8.
    static std::string HTTPEncode(std::string_view AStr);
    // Replaces variable plainly before the first "?" and encoded after it.
    static std::string ReplaceVarUrl(std::string_view url, std::string_view variable, std::string_view value);
    static std::string NativeStringToUtf8(std::string_view Value) { return std::string(Value); }
};

// The HTML page of an error reply; the texts are escaped.
void BuildHtmlErrorPage(std::string& Result, std::string_view ErrorMessage, std::int32_t ErrorCode);

extern const TUnit UnitWcst;
