/*
 * Registers both styled popup menu classes with the streaming system and lets TActnPopupMenu stand
 * in for the stored name TPopupMenu; shutdown unregisters both classes.
 */
#include "popupmenu.h"

#include "actnpopupext.h"
#include "uq7reader.h"

#include "classes.h"

namespace {

void InitializePopupMenu()
{
    RegisterClasses({&TActnPopupMenu::ClassInfo, &TBasePopupMenu::ClassInfo});
    AddReplacementClass("TPopupMenu", &TActnPopupMenu::ClassInfo);
}

void FinalizePopupMenu()
{
    UnRegisterClass(&TBasePopupMenu::ClassInfo);
    UnRegisterClass(&TActnPopupMenu::ClassInfo);
}

} // namespace

const TUnit UnitPopupMenu = {"popupmenu", &InitializePopupMenu, &FinalizePopupMenu, {&UnitClasses, &UnitUq7Reader}};
