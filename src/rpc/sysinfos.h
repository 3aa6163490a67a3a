#pragma once

// Questions about the machine the program runs on.

#include <string>

class TSystemInformations
{
public:
    // The user running the process; empty when it cannot be told.
    static std::string UserName();
    // The machine's short name; empty when it cannot be told.
    static std::string ComputerName();
    // The fully qualified DNS name when iDnsFullyQualified, else the short
    // host name; empty when it cannot be told.
    static std::string SystemName(bool iDnsFullyQualified);
    // "USERDNSDOMAIN" in ASCII lower case; empty when unset.
    static std::string DomainName();
    // Every system this runs on is at least of that generation.
    static bool isMicrosoftVista() { return true; }
};
