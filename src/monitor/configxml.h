#pragma once

// The per-user settings file "monitor.xml": nested elements form keys
// written like registry paths ("login\urls"), a key's value is its
// element's text. Read at start-up; written only by Save, which writes this
// object's own changes over the file as it then is, so that two programs
// running at once keep each other's settings (a list's entries included).

#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TStrings;
class TxmlDocument;
class TxmlItem;

// The user's temporary folder, "Tarvel" and a separator; made with its
// missing parents. A folder that cannot be made raises EFCreateError naming
// it and the reason of the step that failed.
std::string GetMonitorSettingsFolder();

// A settings file that does not hold a whole document: the parser reads a
// file cut short (by a crash or a full disk) up to where it ends, and what it
// gives is only part of the user's settings.
class ESettingsFileDamaged : public Exception
{
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ESettingsFileDamaged"; }
    bool InheritsFrom(std::string_view N) const override
    {
        return N == "ESettingsFileDamaged" || Exception::InheritsFrom(N);
    }
};

class TXmlConfig : public TObject
{
public:
    // Loads the file when it exists; a file that cannot be read is ignored.
    TXmlConfig();
    ~TXmlConfig() override;
    TXmlConfig(const TXmlConfig&) = delete;
    TXmlConfig& operator=(const TXmlConfig&) = delete;

    const std::string& FileName() const { return FFileName; }
    const std::string& ActiveKey() const { return FActiveKey; }
    void SetActiveKey(std::string_view Key);
    TxmlDocument& Document() const { return *FDocument; }
    // Why the file is kept as it stands: it was damaged or cut short (it
    // ends inside an element) when last read. Empty when it was whole or
    // missing. Keys then read what the file held up to the damage.
    const std::string& Damage() const { return FDamage; }

    // Reading a key that does not exist makes its empty elements in memory
    // only: they are no change, and never reach the file.
    std::string LoadString(std::string_view key);
    void LoadStrings(std::string_view key, TStrings& iValues);
    void SaveString(std::string_view key, std::string_view iValue);
    // A list's lines: when another program saved the key meanwhile, Save
    // keeps the entries each program added (this one's first) and drops
    // those this program removed from the list as LoadStrings gave it,
    // holding at most MaxLines when not 0. Latest, when it heads iValues,
    // is the entry this program used last (a history's newest), and heads
    // the merged list too, above what the other program added before it.
    void SaveStrings(std::string_view key, const TStrings& iValues, int MaxLines = 0, std::string_view Latest = {});
    // Removes the key's element with everything below it; the root stays.
    void DeleteKey(std::string_view key);
    // Adds the names of the key's child elements; the list is not cleared.
    void ReadSections(std::string_view iKey, TStrings& oList);
    // Writes the keys set or removed since the file was read (or last saved)
    // over the file as it is now, read again under the file's lock: what
    // another program saved meanwhile stays. The new file replaces the old
    // one in one rename, so a failed save leaves the previous file whole. A
    // file the program makes is written in UTF-8, and so is one whose
    // declared encoding cannot hold every name and value. Afterwards the
    // object holds the file as written. A file that is damaged or cut short
    // is never written over: Save raises ESettingsFileDamaged with Damage()
    // and the file stays as it is.
    void Save();

private:
    // A key set or removed, as the names of its elements below the root.
    struct TChange
    {
        std::vector<std::string> Path;
        bool Removed = false;
        std::string Value;
        // A list's lines (SaveStrings), merged line by line with the file's.
        bool List = false;
        int MaxLines = 0;
        // The list's first line when it is the entry used last.
        std::string Latest;
        // The list as this object held it before its first change.
        bool HasBase = false;
        std::string Base;
    };

    void CheckRoot();
    void Changed(bool Removed, std::string Value);
    // The active element's names below the root.
    std::vector<std::string> ActivePath() const;
    // The document to write: the file as it is now (this object's own
    // document when the file is damaged), with this object's changes.
    std::unique_ptr<TxmlDocument> MergedDocument();
    // A list change's lines merged with the file's lines at its key.
    static std::string MergedLines(const TChange& Change, const std::string& Theirs);
    // Makes Document the one held; the active key starts again at the root.
    void Adopt(std::unique_ptr<TxmlDocument> Document);

    std::unique_ptr<TxmlDocument> FDocument;
    TxmlItem* FRoot = nullptr;
    std::string FFileName;
    std::string FActiveKey;
    std::string FDamage;
    TxmlItem* FActiveKeyRoot = nullptr;
    std::vector<TChange> FChanges;
    // The lists handed out by LoadStrings, as they were read.
    struct TListRead
    {
        std::vector<std::string> Path;
        std::string Text;
    };
    std::vector<TListRead> FListsRead;
};

extern TXmlConfig* GlbXmlConfig;

extern const TUnit UnitConfigXml;
