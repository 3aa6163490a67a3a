#pragma once

// The language table: every language the framework knows, by Windows locale
// id (LCID), by three-letter code and by French display name, with its ISO
// names and writing direction. TabsSystemLanguage offers the table and the
// operating system's language services; TwinSystemLanguage (winlanguage.h)
// answers the services from the system's locale data.

#include "fmtsettings.h"
#include "object.h"

#include <array>
#include <string>
#include <string_view>

class TStrings;

struct TLanguage
{
    std::string_view Name;     // French: language, then region or script in parentheses
    std::string_view ext;      // three-letter code, upper case
    int lcid;
    std::string_view iso639;
    std::string_view iso3166;  // "029" for the Caribbean
    bool rtl;
};

// The characters that stand for the digits 0 to 9.
using TLanguageDigits = std::array<char32_t, 10>;

inline constexpr int LanguageCount = 211;

// The rows, sorted by name in UTF-16 code-unit order.
const std::array<TLanguage, LanguageCount>& Languages();

class TabsSystemLanguage : public TObject
{
public:
    TabsSystemLanguage() = default;
    ~TabsSystemLanguage() override;

    int sysLCID = 0;                     // the system's default locale
    TFormatSettings sysFormatSettings;   // that locale's formats

    // Fills Settings for a locale; the table alone knows no formats.
    virtual void GetLocaleFormatSettings(int LCID, TFormatSettings& Settings) const;
    virtual bool IsAvailableSpellChecker(int LCID) const;
    // The table's answer: rtl of the first row with the id.
    virtual bool LanguageId2RTL(int LCID) const;
    // The table's answer: Arabic-Indic digits for the rows whose ISO 639
    // name is "ar"; Digits untouched otherwise.
    virtual bool NeedDigitSubstitution(int LCID, TLanguageDigits& Digits) const;

    // Searches in table order, exact comparison; the first match wins.
    // Not found: -1, empty text or 0.
    static int IndexOf(int LCID);
    static std::string LanguageName2Ext(std::string_view Name);
    static int LanguageName2Id(std::string_view Name);
    static std::string LanguageExt2Name(std::string_view Ext);
    static int LanguageExt2Id(std::string_view Ext);
    static std::string LanguageId2Name(int LCID);
    static std::string LanguageId2Ext(int LCID);
    static std::string LanguageId2ISO639LangName(int LCID);
    static std::string LanguageId2ISO639CtryName(int LCID);

    int Count() const { return LanguageCount; }
    // Index 0 to Count() - 1; EListError beyond.
    std::string getName(int Index) const;
    std::string getExt(int Index) const;
    int getLocaleID(int Index) const;
    // Appends one line per row in table order: name (code in lower case,lcid).
    void FillLanguages(TStrings& List) const;
};
