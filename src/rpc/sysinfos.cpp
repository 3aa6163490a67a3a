/*
 * Answers each question about the machine through one operating-system helper or environment
 * variable, holding no state here.
 */
#include "sysinfos.h"

#include "osnames.h"

#include "ustring.h"

#include <cstdlib>

std::string TSystemInformations::UserName() { return OsUserName(); }

std::string TSystemInformations::ComputerName() { return OsShortHostName(); }

std::string TSystemInformations::SystemName(bool iDnsFullyQualified)
{
    return iDnsFullyQualified ? OsFullyQualifiedHostName() : OsShortHostName();
}

std::string TSystemInformations::DomainName()
{
    // getenv gives null for an unset variable, which becomes the empty string.
    const char* Value = std::getenv("USERDNSDOMAIN");
    return Value ? LowerCase(Value) : std::string();
}
