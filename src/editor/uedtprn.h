#pragma once

// The print preview of an editor's text: one printed line per line.

#include "udlgprint.h"

class TStrings;

class TDlgEditorPrint : public TDlgCustomPrint
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // ALines stays the caller's and is only read, while the window is built.
    TDlgEditorPrint(TComponent* AOwner, std::string_view ATitle, const TStrings* ALines);

    void FillPrinter() override;

private:
    const TStrings* FLines;
};
