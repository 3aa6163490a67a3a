#include "sysregistry.h"

#include <gtest/gtest.h>

TEST(SysRegistry, PrefixNamesTheHiveWhereverItStands)
{
    const struct { const char* Path; HKEY Root; const char* Key; } Cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", HKEY_LOCAL_MACHINE, "SOFTWARE\\X"},
        {"HKEY_CURRENT_USER\\SOFTWARE\\X", HKEY_CURRENT_USER, "SOFTWARE\\X"},
        {"HKEY_CLASSES_ROOT\\.xml", HKEY_CLASSES_ROOT, ".xml"},
        {"\\SOFTWARE\\X", HKEY_CURRENT_USER, "\\SOFTWARE\\X"},
        // Case-sensitive: a lower-case prefix is part of the path.
        {"hkey_local_machine\\SOFTWARE\\X", HKEY_CURRENT_USER, "hkey_local_machine\\SOFTWARE\\X"},
        {"HKEY_LOCAL_MACHINE", HKEY_CURRENT_USER, "HKEY_LOCAL_MACHINE"},
        // Anywhere in the path, the text before it dropped.
        {"\\Backup\\HKEY_LOCAL_MACHINE\\SOFTWARE\\X", HKEY_LOCAL_MACHINE, "SOFTWARE\\X"},
        // Local machine before current user before classes root, whatever their places.
        {"HKEY_CURRENT_USER\\HKEY_LOCAL_MACHINE\\X", HKEY_LOCAL_MACHINE, "X"},
        {"HKEY_CLASSES_ROOT\\HKEY_CURRENT_USER\\X", HKEY_CURRENT_USER, "X"},
        // The first occurrence of the prefix.
        {"HKEY_LOCAL_MACHINE\\A\\HKEY_LOCAL_MACHINE\\B", HKEY_LOCAL_MACHINE, "A\\HKEY_LOCAL_MACHINE\\B"},
        {"", HKEY_CURRENT_USER, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Path);
        EXPECT_EQ(TabsSystemRegistry::RootKeyOfPath(C.Path), C.Root);
        EXPECT_EQ(TabsSystemRegistry::StripRootKey(C.Path), C.Key);
    }
}
