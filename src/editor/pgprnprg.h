#pragma once

// The small modeless window the page printer shows while it prints: the
// job's title as caption, a status text, the page being printed, a
// progress bar and a cancel button.

#include "forms.h"

class TBevel;
class TButton;
class TLabel;
class TProgressBar;

class TPPPrnPrgDlg : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPPPrnPrgDlg(TComponent* AOwner);

    // For a job that cannot be cancelled: the button is disabled and hidden
    // and the window ends under the progress bar.
    void HideCancelButton();

    TBevel* Bevel1 = nullptr;
    TLabel* lblStatus = nullptr;
    TLabel* lblPageNumber = nullptr;
    TProgressBar* ProgBar = nullptr;
    TButton* btnCancel = nullptr;
};
