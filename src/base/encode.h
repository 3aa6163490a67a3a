#pragma once

// Base64 (RFC 4648 alphabet, "=" padding) of 8-bit strings and streams, with
// optional zlib compression, and TSIDEncode, the triple-DES cipher of the
// session ids that the server hands out.

#include "uzlib.h"

#include "streams.h"
#include "sysutils.h"

#include <string>
#include <string_view>

// A character outside the base64 alphabet in a text being decoded.
RTL_DECLARE_EXCEPTION(Ebase64, Exception);

// The compression choice of base64 stream conversion. Encoding: b64Auto and
// b64ZlibSig compress with the marker, b64ZlibNoSig without it, b64None does
// not compress. Decoding: b64ZlibSig and b64ZlibNoSig always decompress (with
// or without marker), b64None never does, b64Auto only when the decoded bytes
// begin with the marker.
enum Tb64Compression { b64Auto, b64ZlibSig, b64ZlibNoSig, b64None };

// Base64 text of the stream: with a compressing mode, of the compressed form
// of the whole stream; with b64None, of the bytes from its position to its
// end. LineLength above 0 puts "\r\n" after every LineLength characters.
std::string StreamToBase64(TStream& Stream, int LineLength, Tb64Compression Mode);
// StreamToBase64 with b64Auto when Compress is true, else b64None.
std::string EncodeStreamToBase64(TStream& Stream, int LineLength, bool Compress);

// Decodes Text and writes the bytes, decompressed as Mode says, at the
// stream's position. Characters up to code 32 and "=" are skipped wherever
// they stand; any other character outside the alphabet raises Ebase64. A
// decompression past InflateBound raises EZDecompressionError "Les données
// décompressées dépassent %d Mo" (a memory stream written at its end is then
// left as it was).
void Base64ToStream(std::string_view Text, TStream& Stream, Tb64Compression Mode);
// Base64ToStream with b64Auto.
void DecodeBase64ToStream(std::string_view Text, TStream& Stream);

// Base64 of Bytes, with "=" padding and no line breaks.
std::string Base64EncodeString(std::string_view Bytes);

// The session-id cipher. Cipher text: base64 of a random 8-byte initial
// vector (12 characters), then base64 of the triple-DES-CBC cipher text of
// the UTF-8 id followed by one to eight zero bytes up to whole blocks.
class TSIDEncode
{
public:
    // Key: at least 24 bytes, of which the first 24 serve; a shorter key
    // raises Exception "Invalid 3 des key".
    static std::string EncryptSID(std::string_view Text, std::string_view Key);
    // The inverse of EncryptSID, trailing zero bytes removed. A wrong key
    // gives meaningless text; malformed cipher text raises Exception.
    static std::string DecryptSID(std::string_view Text, std::string_view Key);
};

// The 24-byte session-id key shared with the server. It is a setting, read
// from the file named by the environment variable MONITEUR_SID_KEY_FILE, else
// "$XDG_CONFIG_HOME/moniteur/sid.key" ($HOME/.config when XDG_CONFIG_HOME is
// not set): 48 hexadecimal digits, blanks allowed around them, in a regular
// file that only its user may read or write. A missing, malformed or open
// file raises Exception; the key never appears in a message.
std::string LoadSIDKey();
