#pragma once

// The language services answered by the operating system's locale data.

#include "syslanguage.h"

class TwinSystemLanguage : public TabsSystemLanguage
{
public:
    // The system's default locale (LANG's when the table lists it, else
    // French, 1036) and its formats.
    TwinSystemLanguage();
    ~TwinSystemLanguage() override;

    // Leaves Settings alone for a locale the system does not know.
    void GetLocaleFormatSettings(int LCID, TFormatSettings& Settings) const override;
    // No spelling checker is installed here.
    bool IsAvailableSpellChecker(int LCID) const override;
    // Whether the locale's script runs right to left.
    bool LanguageId2RTL(int LCID) const override;
    // True, with the locale's native digits, when the locale writes them
    // instead of Latin digits; Digits untouched otherwise.
    bool NeedDigitSubstitution(int LCID, TLanguageDigits& Digits) const override;
};
