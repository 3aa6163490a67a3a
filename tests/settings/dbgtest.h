#pragma once

// Helpers of the debug-message tests: a temporary application folder with an
// optional "traceconf.ini", and a check of the collector's chain.

#include "uq7dbg.h"

#include "appfolder.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

inline std::string ReadBytes(const std::filesystem::path& FileName)
{
    std::ifstream File(FileName, std::ios::binary);
    if (!File)
        throw std::runtime_error("cannot read " + FileName.string());
    return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& FileName, std::string_view Bytes)
{
    std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// A fresh application folder for the scope, removed with its content; the
// executable's own folder comes back afterwards.
class TAppFolderScope
{
public:
    TAppFolderScope() { SetApplicationFolder(FFolder.Path()); }
    ~TAppFolderScope() { SetApplicationFolder(""); }
    TAppFolderScope(const TAppFolderScope&) = delete;
    TAppFolderScope& operator=(const TAppFolderScope&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // Copies the fixture Name of data/ into the folder as "traceconf.ini".
    void UseTraceConf(std::string_view Name) const
    {
        std::filesystem::copy_file(std::filesystem::path(TEST_DATA_DIR) / Name, FPath / "traceconf.ini");
    }
    void WriteTraceConf(int MaxIddleMsg) const
    {
        WriteBytes(FPath / "traceconf.ini", "[trace]\r\nMaxIddleMsg=" + std::to_string(MaxIddleMsg) + "\r\n");
    }

private:
    TTempFolder FFolder;
    std::filesystem::path FPath = FFolder.Path();
};

// The texts of the stored messages, oldest first.
inline std::vector<std::string> StoredTexts(TdbgMsgManager& Manager)
{
    std::vector<std::string> Texts;
    Manager.Lock();
    for (TdbgItem* Item = Manager.First(); Item; Item = Item->Next())
        Texts.push_back(Item->Msg());
    Manager.Unlock();
    return Texts;
}

// The stored message with text Msg; nullptr when none.
inline TdbgItem* FindStored(TdbgMsgManager& Manager, std::string_view Msg)
{
    for (TdbgItem* Item = Manager.First(); Item; Item = Item->Next())
        if (Item->Msg() == Msg)
            return Item;
    return nullptr;
}

// Count equals the walk, block ends and starts point at each other, and
// every Parent is a start message stored earlier.
inline void ExpectConsistentChain(TdbgMsgManager& Manager)
{
    Manager.Lock();
    std::set<const TdbgItem*> Seen;
    int Walked = 0;
    for (TdbgItem* Item = Manager.First(); Item; Item = Item->Next()) {
        ++Walked;
        if (TdbgItem* End = Item->EndOfThis()) {
            EXPECT_TRUE(Item->isStart());
            EXPECT_EQ(End->StartOfThis(), Item);
        }
        if (TdbgItem* Start = Item->StartOfThis()) {
            EXPECT_TRUE(Item->isEnd());
            EXPECT_EQ(Start->EndOfThis(), Item);
            EXPECT_TRUE(Seen.count(Start)) << "the start of a block is not stored before its end";
        }
        if (TdbgItem* Parent = Item->Parent()) {
            EXPECT_TRUE(Seen.count(Parent)) << "a parent is not stored before its child";
            EXPECT_TRUE(Parent->isStart());
        }
        Seen.insert(Item);
    }
    EXPECT_EQ(Manager.Count(), Walked);
    Manager.Unlock();
}
