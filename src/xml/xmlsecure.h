#pragma once

// The enciphered ("secure") stored form of documents: the magic E0 EF FE 0E,
// the plain length (32-bit signed, little endian), then the content in pieces
// of 8192 bytes, each padded with zeros to whole 8-byte blocks and enciphered
// by itself with DES-CBC under SecureDocumentKey().

#include "uq7cryp.h"

#include <array>
#include <cstdint>

class TStream;

inline constexpr std::array<std::uint8_t, 4> SecureDocumentMagic = {0xE0, 0xEF, 0xFE, 0x0E};

// The key record of secure documents (DES key, then CBC initial vector). It
// is a setting: 32 hexadecimal digits, blanks allowed around them, in a
// regular file only its user may read or write, named by the environment
// variable MONITEUR_DOCUMENT_KEY_FILE, else
// "$XDG_CONFIG_HOME/moniteur/document.key" ($HOME/.config without
// XDG_CONFIG_HOME). A missing, malformed or open file raises Exception; the
// key never appears in a message. Read anew on every call.
TQ7DesKey SecureDocumentKey();

// Whether the stream starts with the magic; its position is 0 afterwards.
bool IsSecureStream(TStream& Stream);
// Writes the secure form of the whole of Source at Dest's position.
void SecureEncodeStream(TStream& Source, TStream& Dest);
// False when Source does not start with the magic (Source is then left after
// its first 4 bytes); otherwise writes the plain content at Dest's position
// and answers true. A stream cut short, or with a negative length, raises
// EReadError: no partial document passes for a whole one.
bool SecureDecodeStream(TStream& Source, TStream& Dest);
