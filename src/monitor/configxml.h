#pragma once

// The per-user settings file "monitor.xml": nested elements form keys
// written like registry paths ("login\urls"), a key's value is its
// element's text. Read at start-up; written only by Save.

#include "classes.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>

class TStrings;
class TxmlDocument;
class TxmlItem;

// The user's temporary folder, "Tarvel" and a separator; made when missing.
std::string GetMonitorSettingsFolder();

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

    std::string LoadString(std::string_view key);
    void LoadStrings(std::string_view key, TStrings& iValues);
    void SaveString(std::string_view key, std::string_view iValue);
    void SaveStrings(std::string_view key, const TStrings& iValues);
    // Adds the names of the key's child elements; the list is not cleared.
    void ReadSections(std::string_view iKey, TStrings& oList);
    // Writes the whole document. The new file is written beside the old one
    // and renamed over it, so a failed save leaves the previous file whole.
    void Save();

private:
    void CheckRoot();

    std::unique_ptr<TxmlDocument> FDocument;
    TxmlItem* FRoot = nullptr;
    std::string FFileName;
    std::string FActiveKey;
    TxmlItem* FActiveKeyRoot = nullptr;
};

extern TXmlConfig* GlbXmlConfig;

extern const TUnit UnitConfigXml;
