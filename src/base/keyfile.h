#pragma once

// Keys that the program shares with a server or uses to protect stored data
// are settings, never part of the program: each lives in a file of its own,
// readable by its user only, holding the key as hexadecimal digits (blanks
// around them allowed). The file is named by an environment variable, else
// found in the user's configuration folder under "moniteur/".

#include <cstddef>
#include <string>

struct TKeyFileSetting
{
    const char* Description;          // "session-id", words of the error messages
    const char* EnvironmentVariable;  // names the file when set
    const char* DefaultFileName;      // in $XDG_CONFIG_HOME/moniteur/ (~/.config/moniteur/)
    std::size_t KeySize;              // in bytes
};

// The path the setting points at.
std::string KeyFileName(const TKeyFileSetting& Setting);

// Reads the key: exactly KeySize bytes. A missing or unreadable file, one that
// other users may read, or one that does not hold 2 * KeySize hexadecimal
// digits raises Exception with a message naming the file, never the key.
// Buffers that held key material are wiped.
std::string LoadKeyFile(const TKeyFileSetting& Setting);
