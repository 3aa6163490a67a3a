/*
 * Exercises TwinSystemRegistry's typed reads and writes against a store in a temporary folder,
 * which the MONITEUR_REGISTRY_DIR environment variable points to for the length of each test.
 * Values written through the fixture's FRegistry are read back through it, and in places also
 * through a separate TRegistry, which shows the hive, key and data type really used. Errors are
 * checked by class name and message. The last test repeats the reads in a child process without
 * write access, whose exit code carries the result back.
 */
#include "winregistry.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <grp.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* Translate = "\\SOFTWARE\\Tarvel\\Brontel\\Preferences\\Translate";

// Each test gets its own registry folder.
class WinRegistry : public testing::Test
{
protected:
    void SetUp() override { ::setenv("MONITEUR_REGISTRY_DIR", FFolder.c_str(), 1); }
    void TearDown() override { ::unsetenv("MONITEUR_REGISTRY_DIR"); }

    // The value as the store holds it, or "(none)".
    static std::string Stored(HKEY Root, std::string_view Key, std::string_view Value)
    {
        // Read-only opening keeps the check from creating the key it looks for. A missing key and
        // a missing value both give "(none)".
        TRegistry Reg;
        Reg.SetRootKey(Root);
        if (!Reg.OpenKeyReadOnly(Key) || !Reg.ValueExists(Value))
            return "(none)";
        return Reg.ReadString(Value);
    }

    TTempFolder FTemp;
    // Must stay below FTemp, because members are initialised in the order of declaration and this
    // one calls FTemp.File. It is only a path: after reads alone the folder does not exist, as
    // NoStoreGivesDefaults checks.
    std::string FFolder = FTemp.File("store");
    TwinSystemRegistry FRegistry;
};

// Catches E and whatever derives from it, so the class name is compared too, to pin the exact
// class. An exception of an unrelated type passes through and fails the test in the test
// framework.
template <class E>
void ExpectRaises(const std::function<void()>& Action, const char* ClassName, const std::string& Message)
{
    try {
        Action();
        ADD_FAILURE() << "no exception";
    } catch (const E& Error) {
        EXPECT_STREQ(Error.ClassName(), ClassName);
        EXPECT_EQ(Error.Message(), Message);
    }
}

} // namespace

TEST_F(WinRegistry, PathReachesItsHiveAndKey)
{
    // The hive name is matched with its case: the lower-case path is not taken as a hive and lands
    // whole under HKEY_CURRENT_USER. In the last case the hive name is found behind "\Backup\",
    // and what stands before it is dropped. Each path is also the value written, so a mix-up of
    // keys would show.
    const struct { const char* Path; HKEY Root; const char* Key; } Cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", HKEY_LOCAL_MACHINE, "SOFTWARE\\X"},
        {"\\SOFTWARE\\Y", HKEY_CURRENT_USER, "SOFTWARE\\Y"},
        {"hkey_local_machine\\SOFTWARE\\Z", HKEY_CURRENT_USER, "hkey_local_machine\\SOFTWARE\\Z"},
        {"\\Backup\\HKEY_CLASSES_ROOT\\W", HKEY_CLASSES_ROOT, "W"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        FRegistry.WriteValue(C.Path, "Where", C.Path);
        EXPECT_EQ(Stored(C.Root, C.Key, "Where"), C.Path);
        EXPECT_EQ(FRegistry.ReadValue(C.Path, "Where", "default"), C.Path);
    }
    EXPECT_EQ(Stored(HKEY_LOCAL_MACHINE, "hkey_local_machine\\SOFTWARE\\Z", "Where"), "(none)");
    // The same key was written under HKEY_CURRENT_USER by the second case, so the default here
    // proves that the hives are kept apart.
    EXPECT_EQ(FRegistry.ReadValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Y", "Where", "default"), "default");
}

TEST_F(WinRegistry, IntegersAreDecimalText)
{
    FRegistry.WriteInteger(Translate, "Seven", 7);
    EXPECT_EQ(FRegistry.ReadValue(Translate, "Seven", ""), "7");
    FRegistry.WriteValue(Translate, "Twelve", "12");
    FRegistry.WriteValue(Translate, "Negative", "-3");
    FRegistry.WriteValue(Translate, "Empty", "");

    // An empty text counts as no value and gives the default 99, just like a missing one.
    const struct { const char* Value; std::int32_t Expected; } Cases[] = {
        {"Seven", 7}, {"Twelve", 12}, {"Negative", -3}, {"Empty", 99}, {"Missing", 99}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(FRegistry.ReadInteger(Translate, C.Value, 99), C.Expected);
    }
    EXPECT_EQ(FRegistry.ReadInteger("\\SOFTWARE\\Missing", "Seven", 99), 99);

    // Text that is neither empty nor a number raises an error instead of falling back to the
    // default.
    FRegistry.WriteValue(Translate, "Word", "12x");
    ExpectRaises<EConvertError>([&] { FRegistry.ReadInteger(Translate, "Word", 0); }, "EConvertError",
                                "'12x' is not a valid integer value");
}

TEST_F(WinRegistry, BooleansAreIntegersAndAnyNonZeroIsTrue)
{
    FRegistry.WriteBoolean(Translate, "On", true);
    FRegistry.WriteBoolean(Translate, "Off", false);
    {
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey(Translate, false));
        // Unlike WriteInteger of FRegistry, which stores the text "7" for 7, WriteBoolean stores a
        // real integer value.
        EXPECT_EQ(Reg.GetDataType("On"), rdInteger);
        EXPECT_EQ(Reg.ReadInteger("On"), 1);
        EXPECT_EQ(Reg.ReadInteger("Off"), 0);
        Reg.WriteInteger("Two", 2);
    }
    // The defaults for "On" and "Off" are the opposite of the expected results, so a read that
    // wrongly fell back would fail. "Missing" is tried with both defaults to show that the default
    // itself comes back.
    const struct { const char* Value; bool Default, Expected; } Cases[] = {
        {"On", false, true}, {"Off", true, false}, {"Two", false, true},
        {"Missing", true, true}, {"Missing", false, false}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Value);
        EXPECT_EQ(FRegistry.ReadBoolean(Translate, C.Value, C.Default), C.Expected);
    }
    EXPECT_TRUE(FRegistry.ReadBoolean("\\SOFTWARE\\Missing", "On", true));
}

TEST_F(WinRegistry, DoublesAreTheirEightBytes)
{
    FRegistry.WriteDouble(Translate, "Ratio", 1.5);
    EXPECT_EQ(FRegistry.ReadDouble(Translate, "Ratio", 0), 1.5);
    TRegistry Reg;
    ASSERT_TRUE(Reg.OpenKeyReadOnly(Translate));
    // 1.5 is 0x3FF8000000000000 as an IEEE 754 double, so in little-endian order six zero bytes
    // come first, then F8 and 3F. The length 8 is needed because the literal would otherwise end
    // at its first zero byte.
    EXPECT_EQ(Reg.ReadBinaryData("Ratio"), std::string("\0\0\0\0\0\0\xF8\x3F", 8));
    EXPECT_EQ(FRegistry.ReadDouble(Translate, "Missing", -2.25), -2.25);
    EXPECT_EQ(FRegistry.ReadDouble("\\SOFTWARE\\Missing", "Ratio", -2.25), -2.25);
}

TEST_F(WinRegistry, ValueOfAnotherTypeIsAnError)
{
    FRegistry.WriteBoolean(Translate, "Flag", true);
    FRegistry.WriteValue(Translate, "Text", "1");
    {
        TRegistry Reg;
        ASSERT_TRUE(Reg.OpenKey(Translate, false));
        // Binary data is the right type for a double, but four bytes are too few, so this reaches
        // the size check rather than the type check.
        Reg.WriteBinaryData("Short", std::string_view("\0\0\0\0", 4));
    }
    // "Flag" was written by WriteBoolean and is a stored integer, so even ReadInteger refuses it:
    // that method reads decimal text.
    const struct { const char* Trace; std::function<void()> Read; const char* Message; } Cases[] = {
        {"text of an integer", [&] { FRegistry.ReadValue(Translate, "Flag", ""); }, "Invalid data type for 'Flag'"},
        {"integer of an integer", [&] { FRegistry.ReadInteger(Translate, "Flag", 0); }, "Invalid data type for 'Flag'"},
        {"double of a text", [&] { FRegistry.ReadDouble(Translate, "Text", 0); }, "Invalid data type for 'Text'"},
        {"double of four bytes", [&] { FRegistry.ReadDouble(Translate, "Short", 0); }, "Invalid data type for 'Short'"},
        {"Boolean of a text", [&] { FRegistry.ReadBoolean(Translate, "Text", false); }, "Invalid data type for 'Text'"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Trace);
        ExpectRaises<ERegistryException>(C.Read, "ERegistryException", C.Message);
    }
}

TEST_F(WinRegistry, NoStoreGivesDefaults)
{
    EXPECT_EQ(FRegistry.ReadValue(Translate, "Language", "FRA"), "FRA");
    EXPECT_EQ(FRegistry.ReadInteger(Translate, "Language", 3), 3);
    EXPECT_EQ(FRegistry.ReadDouble(Translate, "Language", 0.5), 0.5);
    EXPECT_TRUE(FRegistry.ReadBoolean(Translate, "Language", true));
    // Reading must not create the store as a side effect.
    EXPECT_FALSE(fs::exists(FFolder));
}

namespace {

// Runs in a child process as a user who may read the store but not write
// it; root gives its rights up first, since root may write anything.
[[noreturn]] void CheckReadOnlyStore()
{
    // The order matters: groups and group id go first, because after setuid the process no longer
    // has the right to change them. Code 3 fails the parent's expectation of 0.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(3);
    TwinSystemRegistry Registry;
    int Failures = 0;
    // The comparison binds tighter than +=, so each wrong answer adds one. The defaults differ
    // from the stored values, so a read that falls back is counted as well.
    Failures += Registry.ReadValue(Translate, "Language", "") != "ENG";
    Failures += Registry.ReadInteger(Translate, "Count", 0) != 4;
    Failures += Registry.ReadBoolean(Translate, "DebugMark", false) != true;
    Failures += Registry.ReadDouble(Translate, "Ratio", 0) != 2.5;
    Registry.WriteValue(Translate, "Language", "DEU");  // refused silently
    Registry.WriteBoolean(Translate, "DebugMark", false);
    // Read again to show that the two refused writes changed nothing.
    Failures += Registry.ReadValue(Translate, "Language", "") != "ENG";
    Failures += Registry.ReadBoolean(Translate, "DebugMark", false) != true;
    std::_Exit(Failures);
}

} // namespace

TEST_F(WinRegistry, StoreTheUserCannotWriteStillReadsEveryType)
{
    FRegistry.WriteValue(Translate, "Language", "ENG");
    FRegistry.WriteInteger(Translate, "Count", 4);
    FRegistry.WriteBoolean(Translate, "DebugMark", true);
    FRegistry.WriteDouble(Translate, "Ratio", 2.5);
    // The child may run as neither owner nor group member, so everyone gets read access, and
    // execute access to pass through the folders.
    const fs::perms ReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(fs::path(FFolder).parent_path(), ReadOnlyFolder);
    fs::permissions(FFolder, ReadOnlyFolder);
    // Translate names no hive, so its values are in the file of HKEY_CURRENT_USER. The values had
    // to be written before this point.
    fs::permissions(HiveFileName(HKEY_CURRENT_USER), fs::perms::owner_read | fs::perms::group_read |
                                                         fs::perms::others_read);

    // The check runs in a child process, so the rights it gives up are not lost to the test
    // process.
    EXPECT_EXIT(CheckReadOnlyStore(), testing::ExitedWithCode(0), "");

    // Deleting entries needs write access to the folder holding them, so both folders get it back
    // before the fixture is destroyed. EXPECT_EXIT does not leave the test on failure, so this is
    // reached either way.
    fs::permissions(FFolder, fs::perms::owner_all);
    fs::permissions(FTemp.Path(), fs::perms::owner_all);
}
