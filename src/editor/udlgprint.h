#pragma once

// The print preview window: a page printer under a strip with the print
// button, the zoom list, the page indicator and the page buttons. A
// descendant writes its document into the page printer while the window is
// built. The window refuses to exist without a printer.

#include "forms.h"

#include <string>
#include <string_view>

class TButton;
class TComboBox;
class TLabel;
class TPagePrinter;
class TPanel;
class TTimer;

class TDlgCustomPrint : public TForm
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Raises Exception "Définissez une imprimante par défaut avant
    // d'exécuter cette fonction." (translated) before anything is built when
    // no printer is selected. The window itself is built by BuildWindow.
    TDlgCustomPrint(TComponent* AOwner, std::string_view ATitle);

    // Writes the document into Prn.
    virtual void FillPrinter() = 0;

    void FormShow(TObject* Sender);
    void btnNextPageClick(TObject* Sender);
    void btnPrevPageClick(TObject* Sender);
    void ZoomListClick(TObject* Sender);
    void ZoomListKeyPress(TObject* Sender, char32_t& Key);
    void ZoomTimerTimer(TObject* Sender);
    void btnPrintClick(TObject* Sender);
    void FormKeyUp(TObject* Sender, std::uint16_t& Key, TShiftState Shift);

    TPagePrinter* Prn = nullptr;
    TPanel* Panel1 = nullptr;
    TButton* btnPrint = nullptr;
    TComboBox* ZoomList = nullptr;
    TLabel* lblPage = nullptr;
    TButton* btnPrevPage = nullptr;
    TButton* btnNextPage = nullptr;
    TTimer* ZoomTimer = nullptr;

protected:
    // Builds the window, gives the page printer the title, fills it and
    // asks to open maximised. A constructor cannot reach the descendant's
    // FillPrinter, so the descendant's constructor calls this last.
    void BuildWindow();

private:
    std::string FTitle;
};
