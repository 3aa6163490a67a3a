#pragma once

// Names of the user and the machine, as the system reports them. Each is
// empty when the system call fails.

#include <string>

// The effective user's login name, from the password database.
std::string OsUserName();
// The host name up to its first ".".
std::string OsShortHostName();
// The fully qualified name from the resolver (its canonical name for the
// host name); the host name itself when the resolver gives none.
std::string OsFullyQualifiedHostName();
