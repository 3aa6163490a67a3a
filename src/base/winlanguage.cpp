/*
 * Answers language questions from the system's locale data: the constructor settles the default
 * locale and loads its formats, and the lookups work on the locale the caller names.
 */
#include "winlanguage.h"

#include "oslocale.h"

namespace {

constexpr int FrenchLCID = 1036;

int SystemDefaultLCID()
{
    const int Id = LocaleIdOfEnvironment();
    return Id != 0 && TabsSystemLanguage::IndexOf(Id) >= 0 ? Id : FrenchLCID;
}

} // namespace

TwinSystemLanguage::TwinSystemLanguage()
{
    sysLCID = SystemDefaultLCID();
    GetLocaleFormatSettings(sysLCID, sysFormatSettings);
}

TwinSystemLanguage::~TwinSystemLanguage() = default;

void TwinSystemLanguage::GetLocaleFormatSettings(int LCID, TFormatSettings& Settings) const
{
    LocaleFormatSettings(LCID, Settings);
}

bool TwinSystemLanguage::IsAvailableSpellChecker(int /*LCID*/) const
{
    return false;
}

bool TwinSystemLanguage::LanguageId2RTL(int LCID) const
{
    return LocaleRightToLeft(LCID);
}

bool TwinSystemLanguage::NeedDigitSubstitution(int LCID, TLanguageDigits& Digits) const
{
    TLocaleDigits Native;
    // Native digits that start with the Latin 0 need no substitution.
    if (!LocaleNativeDigits(LCID, Native) || Native[0] == U'0')
        return false;
    // Modes 0 and 2 go on to fill Digits; with another it stays untouched.
    const int Substitution = LocaleDigitSubstitution(LCID);
    if (Substitution != 0 && Substitution != 2)
        return false;
    Digits = Native;
    return true;
}
