/*
 * Checks TMemIniFile, which holds ini text in memory and answers lookups by section and key. The
 * content comes either from a fixture file named to the constructor or from a string list given to
 * SetStrings, and must be in place before the reads. Section and key names match in any case, and
 * typed reads go through the stored text and fall back on the caller's default. Tests on
 * mixedcase.ini depend on its exact content and order.
 */
#include "inifiles.h"

#include "encoding.h"
#include "strlists.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ends with a backslash, so a server's section name is made by appending the server to it.
const char* const IpcKey = "\\SOFTWARE\\Tarvel\\Brontel\\Administration\\IPC\\";

// Copies the list into a vector, so one comparison covers count, order and text, and a failure
// prints all the items.
std::vector<std::string> Items(const TStrings& L)
{
    std::vector<std::string> Result;
    for (int I = 0; I < L.Count(); ++I)
        Result.push_back(L.Strings(I));
    return Result;
}

} // namespace

TEST(MemIniFile, FindsSectionsAndKeysInAnyCase)
{
    const TMemIniFile Ini(FixturePath("mixedcase.ini"));
    const std::string Server = std::string(IpcKey) + "srv.app";
    EXPECT_EQ(Ini.ReadString(IpcKey, "servername", "none"), "Vexa");
    EXPECT_EQ(Ini.ReadString(Server, "tcpaddress", "localhost"), "Srv01");
    EXPECT_EQ(Ini.ReadString(Server, "IPCMODE", ""), "ipcTCP");
    EXPECT_EQ(Ini.ReadString(Server, "commentaire", ""), "déjà vu") << "read in the 8-bit code page";
    EXPECT_EQ(Ini.ReadString("PROXY", "Alias2", ""), "http://b") << "trimmed around the separator";
    EXPECT_EQ(Ini.ReadString(Server, "missing", "dflt"), "dflt");
    // The default replaces a missing key only; a key with nothing after its separator reads as the
    // empty text.
    EXPECT_EQ(Ini.ReadString(Server, "tcpPoolSize", "dflt"), "") << "present but empty";
    EXPECT_EQ(Ini.ReadString("nowhere", "stray", "dflt"), "dflt");
    EXPECT_TRUE(Ini.SectionExists("empty"));
    EXPECT_FALSE(Ini.SectionExists("absent"));
    EXPECT_TRUE(Ini.ValueExists(Server, "TCPPORT"));
    EXPECT_FALSE(Ini.ValueExists(Server, "stray"));
    EXPECT_FALSE(Ini.ValueExists("absent", "tcpPort"));
}

TEST(MemIniFile, TypedReadsFallBackToTheDefault)
{
    const TMemIniFile Ini(FixturePath("mixedcase.ini"));
    const std::string Server = std::string(IpcKey) + "SRV.APP";
    // Where Expected differs from Default the stored text was parsed; where they are equal it was
    // missing or no integer.
    const struct
    {
        const char* Key;
        int Default;
        int Expected;
    } Cases[] = {
        {"tcpPort", 8090, 8090},      // "80x0" is not an integer
        {"tcpTimeOut", 0, 31},        // "$1F"
        {"tcpSecure", 0, 16},         // "0x10"
        {"tcpPoolSize", 50, 50},      // empty
        {"missing", -7, -7},
        {"ipcMode", 3, 3},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(Ini.ReadInteger(Server, C.Key, C.Default), C.Expected);
    }
    // The stored 0x10 is 16, and a value other than zero counts as true.
    EXPECT_TRUE(Ini.ReadBool(Server, "tcpSecure", false));
    EXPECT_FALSE(Ini.ReadBool(Server, "missing", false));
    // The text "ipcTCP" is no number, so the default decides.
    EXPECT_TRUE(Ini.ReadBool(Server, "ipcMode", true));
}

TEST(MemIniFile, IntegersFollowTheRuntimesRules)
{
    // 99 is the default passed below and no valid row yields it, so it marks the refused texts.
    const struct
    {
        const char* Text;
        int Expected;
    } Cases[] = {
        {"-2147483648", -2147483648}, {"2147483647", 2147483647}, {"2147483648", 99}, {"+12", 12},
        {"$FFFFFFFF", -1},            {"x7f", 127},               {"-$10", 99},       {"1 2", 99},
        {"12abc", 99},                {"$", 99},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // List and ini file are made afresh for each row, so no earlier value of k can answer.
        TStringList Lines;
        Lines.Add("[s]");
        Lines.Add(std::string("k=") + C.Text);
        TMemIniFile Ini;
        Ini.SetStrings(Lines);
        EXPECT_EQ(Ini.ReadInteger("s", "k", 99), C.Expected);
    }
}

TEST(MemIniFile, ListsSectionsKeysAndValuesInFileOrder)
{
    const TMemIniFile Ini(FixturePath("mixedcase.ini"));
    TStringList L;
    // Must be gone after the read: the list is replaced, not added to.
    L.Add("replaced");
    Ini.ReadSections(L);
    // A section is listed once, in the spelling and at the place of its first header.
    EXPECT_EQ(Items(L), (std::vector<std::string>{IpcKey, "\\software\\tarvel\\brontel\\administration\\ipc\\SRV.APP",
                                                  "Proxy", "Empty"}));
    // "[ proxy ]" continues the earlier "[Proxy]".
    Ini.ReadSectionValues("proxy", L);
    EXPECT_EQ(Items(L), (std::vector<std::string>{"Alias1=http://a", "alias2=http://b", "alias3=http://c"}));
    Ini.ReadSection("Proxy", L);
    EXPECT_EQ(Items(L), (std::vector<std::string>{"Alias1", "alias2", "alias3"}));
    // L still holds three keys here, so the zero count shows that an empty section clears the list
    // too.
    Ini.ReadSection("empty", L);
    EXPECT_EQ(L.Count(), 0);
}

TEST(MemIniFile, ReadsFromAStringListOrAMissingFile)
{
    TStringList Lines;
    // Covers spaces around the separator, a comment line between sections and a trailing space,
    // which is trimmed from the value.
    Lines.SetText("[A]\r\nx = 1\r\n; note\r\n[b]\r\ny=two words \r\n");
    TMemIniFile Ini;
    Ini.SetStrings(Lines);
    EXPECT_EQ(Ini.ReadInteger("a", "X", 0), 1);
    EXPECT_EQ(Ini.ReadString("B", "Y", ""), "two words");

    // A file that does not exist gives an empty ini file, not an error.
    const TMemIniFile Missing(FixturePath("no-such.ini"));
    TStringList Sections;
    Missing.ReadSections(Sections);
    EXPECT_EQ(Sections.Count(), 0);
    EXPECT_EQ(Missing.ReadString("a", "b", "d"), "d");
}
