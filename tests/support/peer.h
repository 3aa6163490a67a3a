#pragma once

// Runs a peer command (xmllint, xsltproc) for comparison tables: the program
// and its arguments go to posix_spawnp as a vector, never through a shell.

#include <string>
#include <string_view>
#include <vector>

struct TPeerResult
{
    bool Ran = false;      // false when the program could not be started
    std::string Output;    // what it wrote to its standard output
    int ExitCode = -1;
};

// Runs Program with Args and waits for it. A missing program fails the
// current test with a message naming the Debian Package that provides it.
// With MergeErrors, what it writes to its standard error joins Output (where
// xmllint says which file validates).
TPeerResult RunPeer(const std::string& Program, const std::vector<std::string>& Args, std::string_view Package,
                    bool MergeErrors = false);

// Runs the Python program Script with Args as sys.argv[1:] and returns the
// lines it printed; a program that fails fails the current test.
std::vector<std::string> PythonLines(const std::string& Script, const std::vector<std::string>& Args);

// Runs xmllint --noout --schema Schema over Instances at once and returns,
// for each, whether it validates; an instance it says nothing of fails the
// current test.
std::vector<bool> XmllintVerdicts(const std::string& Schema, const std::vector<std::string>& Instances);
