#pragma once

// The system's own action-bar style, "Style Office": the Office controls
// for every kind of bar and an XP theme ("xp.css") as colour map. Its unit
// registers it and makes it the style new action managers take.

#include "actnman.h"
#include "actnthemes.h"

#include "units.h"

// An XP theme under the Office style's own class name.
class TOfficeColorMap : public TXPTheme
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPTheme::TXPTheme;
};

class TOfficeStyleActionBars : public TPlatformXPActionBarStyle
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TOfficeStyleActionBars() = default;
    ~TOfficeStyleActionBars() override;

    TClass GetControlClass(TCustomActionBar* ActionBar, TActionClientItem* AnItem) const override;
    TClass GetColorMapClass(TCustomActionBar* ActionBar) const override;
    std::string GetStyleName() const override;
    TClass GetPopupClass(TCustomActionBar* ActionBar) const override;
    TClass GetAddRemoveItemClass(TCustomActionBar* ActionBar) const override;
    TClass GetScrollBtnClass() const override;
};

// The one Office style; nullptr outside its unit's life.
extern TOfficeStyleActionBars* OfficeStyle;

// Registers OfficeStyle under "Style Office" and makes it the default style.
extern const TUnit UnitOfficeStyle;
