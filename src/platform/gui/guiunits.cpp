/*
 * Registers the control, menu, action, form and dialog classes and sets up the action-bar styles
 * when the unit starts; frees the popup-menu window and the styles when it ends.
 */
#include "guiunits.h"

#include "actnman.h"
#include "comctrls.h"
#include "dialogs.h"
#include "extctrls.h"
#include "grids.h"
#include "forms.h"
#include "menus.h"
#include "scrollbox.h"
#include "stdctrls.h"

#include "classes.h"

namespace {

void InitializeControls()
{
    RegisterStdControls();
    RegisterExtControls();
    RegisterComControls();
    RegisterGrids();
    RegisterClass(&TScrollBox::ClassInfo);
    RegisterClasses({&TMainMenu::ClassInfo, &TPopupMenu::ClassInfo, &TMenuItem::ClassInfo, &TAction::ClassInfo,
                     &TForm::ClassInfo, &TOpenDialog::ClassInfo, &TSaveDialog::ClassInfo});
    InitializeActnBarStyles();
}

void FinalizeControls()
{
    // Does nothing when no popup-list window was ever asked for.
    FreePopupList();
    FinalizeActnBarStyles();
}

} // namespace

const TUnit UnitControls = {"controls", &InitializeControls, &FinalizeControls, {&UnitClasses}};
