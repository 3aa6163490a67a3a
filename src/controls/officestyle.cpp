/*
 * Chooses the control classes that an action bar of each kind is built from, and keeps the one
 * style object registered for the life of its unit. The lookups create nothing: they test the
 * bar's class, and for the controls of some bars the item too, then hand back a class description.
 * A bar of no known kind gets the plain Office button, so a control class is returned in every
 * case.
 */
#include "officestyle.h"

#include "officectrls.h"

#include "actnctrls.h"
#include "actnlists.h"
#include "actnmenus.h"
#include "guiunits.h"

TOfficeStyleActionBars* OfficeStyle = nullptr;

constinit const TClassInfo TOfficeColorMap::ClassInfo =
    MakeClassInfo<TOfficeColorMap>("TOfficeColorMap", &TXPTheme::ClassInfo);
constinit const TClassInfo TOfficeStyleActionBars::ClassInfo =
    MakeClassInfo<TOfficeStyleActionBars>("TOfficeStyleActionBars", &TPlatformXPActionBarStyle::ClassInfo);

namespace {

// Descendants match as well, and a null object gives false, so an item without an action can be
// tested directly.
bool Is(const TObject* Obj, TClass Class) { return Obj && Obj->InheritsFrom(Class); }

bool IsListAction(const TCustomAction* Action)
{
    return Is(Action, &TStaticListAction::ClassInfo) || Is(Action, &TVirtualListAction::ClassInfo);
}

} // namespace

TOfficeStyleActionBars::~TOfficeStyleActionBars() = default;

TClass TOfficeStyleActionBars::GetControlClass(TCustomActionBar* ActionBar, TActionClientItem* AnItem) const
{
    // The order matters on a tool bar: an item with subitems becomes a drop-down button even when
    // its action is a list action, which alone would give a combo box.
    if (Is(ActionBar, &TCustomActionToolBar::ClassInfo)) {
        if (AnItem && AnItem->HasItems())
            return &TOfficeStyleDropDownBtn::ClassInfo;
        if (AnItem && IsListAction(AnItem->Action()))
            return &TCustomComboControl::ClassInfo;
        return &TOfficeStyleButton::ClassInfo;
    }
    if (Is(ActionBar, &TCustomActionMainMenuBar::ClassInfo))
        return &TOfficeStyleMenuButton::ClassInfo;
    // A customize bar is a popup menu too: asked first.
    if (Is(ActionBar, &TCustomizeActionBar::ClassInfo)) {
        auto* Bar = static_cast<TCustomizeActionBar*>(ActionBar);
        // Only direct children of the bar's additional items get the add/remove look; deeper
        // entries, and a bar without a root menu, fall through to plain menu items.
        if (AnItem && Bar->RootMenu() && Bar->AdditionalItems() && AnItem->ParentItem() == Bar->AdditionalItems())
            return &TOfficeStyleAddRemoveItem::ClassInfo;
        return &TOfficeStyleMenuItem::ClassInfo;
    }
    if (Is(ActionBar, &TCustomActionPopupMenu::ClassInfo))
        return &TOfficeStyleMenuItem::ClassInfo;
    return &TOfficeStyleButton::ClassInfo;
}

TClass TOfficeStyleActionBars::GetColorMapClass(TCustomActionBar*) const { return &TOfficeColorMap::ClassInfo; }

std::string TOfficeStyleActionBars::GetStyleName() const { return "Style Office"; }

TClass TOfficeStyleActionBars::GetPopupClass(TCustomActionBar* ActionBar) const
{
    if (Is(ActionBar, &TCustomActionToolBar::ClassInfo))
        return &TOfficeStyleCustomizePopup::ClassInfo;
    return &TOfficeStylePopupMenu::ClassInfo;
}

TClass TOfficeStyleActionBars::GetAddRemoveItemClass(TCustomActionBar*) const
{
    return &TOfficeStyleAddRemoveItem::ClassInfo;
}

TClass TOfficeStyleActionBars::GetScrollBtnClass() const { return &TOfficeStyleToolScrollBtn::ClassInfo; }

namespace {

void InitializeOfficeStyle()
{
    OfficeStyle = new TOfficeStyleActionBars;
    // Registered before it is made the default, because the default is chosen by name rather than
    // by pointer.
    RegisterActnBarStyle(OfficeStyle);
    SetDefaultActnBarStyle(OfficeStyle->GetStyleName());
}

void FinalizeOfficeStyle()
{
    // Taken out of the registry before the delete, so the registry never holds a pointer to a
    // destroyed style.
    UnRegisterActnBarStyle(OfficeStyle);
    delete OfficeStyle;
    OfficeStyle = nullptr;
}

} // namespace

const TUnit UnitOfficeStyle = {"officestyle", &InitializeOfficeStyle, &FinalizeOfficeStyle, {&UnitControls}};
