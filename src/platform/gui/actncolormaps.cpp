/*
 * Holds the colours action bars are painted with and announces changes to them. They arrive by two
 * routes: UpdateColors hands a full table to SetAll, which stores it silently, and then raises
 * OnColorChange once, while a single setter goes through Write, which raises the event only if the
 * value differs. The two derived maps add no colours of their own and replace just the table. Each
 * constructor runs its own class's UpdateColors, so a derived map is filled twice and ends with
 * its own colours.
 */
#include "actncolormaps.h"

#include "graphutil.h"

namespace {

constexpr TTypeInfo TypeInfoColor = MakeOrdinalType(tkInteger, "TColor", INT32_MIN, INT32_MAX);

using M = TCustomActionBarColorMap;
// Binds each property name to a getter and setter pair, so a write through the bound setter takes
// the same path as a direct call and raises the event on a change. The derived maps below pass no
// table of their own.
constexpr TPropInfo ColorMapProps[] = {
    Property<&M::Color, &M::SetColor>("Color", TypeInfoColor),
    Property<&M::FontColor, &M::SetFontColor>("FontColor", TypeInfoColor),
    Property<&M::HotFontColor, &M::SetHotFontColor>("HotFontColor", TypeInfoColor),
    Property<&M::MenuColor, &M::SetMenuColor>("MenuColor", TypeInfoColor),
    Property<&M::SelectedColor, &M::SetSelectedColor>("SelectedColor", TypeInfoColor),
    Property<&M::SelectedFontColor, &M::SetSelectedFontColor>("SelectedFontColor", TypeInfoColor),
    Property<&M::BtnFrameColor, &M::SetBtnFrameColor>("BtnFrameColor", TypeInfoColor),
    Property<&M::BtnSelectedColor, &M::SetBtnSelectedColor>("BtnSelectedColor", TypeInfoColor),
    Property<&M::BtnSelectedFont, &M::SetBtnSelectedFont>("BtnSelectedFont", TypeInfoColor),
    Property<&M::UnusedColor, &M::SetUnusedColor>("UnusedColor", TypeInfoColor),
    Property<&M::ShadowColor, &M::SetShadowColor>("ShadowColor", TypeInfoColor),
    Property<&M::DisabledColor, &M::SetDisabledColor>("DisabledColor", TypeInfoColor),
    Property<&M::DisabledFontColor, &M::SetDisabledFontColor>("DisabledFontColor", TypeInfoColor),
    Property<&M::DisabledFontShadow, &M::SetDisabledFontShadow>("DisabledFontShadow", TypeInfoColor),
    Property<&M::FrameTopLeftInner, &M::SetFrameTopLeftInner>("FrameTopLeftInner", TypeInfoColor),
    Property<&M::FrameTopLeftOuter, &M::SetFrameTopLeftOuter>("FrameTopLeftOuter", TypeInfoColor),
    Property<&M::FrameBottomRightInner, &M::SetFrameBottomRightInner>("FrameBottomRightInner", TypeInfoColor),
    Property<&M::FrameBottomRightOuter, &M::SetFrameBottomRightOuter>("FrameBottomRightOuter", TypeInfoColor),
};

} // namespace

constinit const TClassInfo TCustomActionBarColorMap::ClassInfo =
    MakeClassInfo<TCustomActionBarColorMap>("TCustomActionBarColorMap", &TComponent::ClassInfo, ColorMapProps);
constinit const TClassInfo TXPColorMap::ClassInfo =
    MakeClassInfo<TXPColorMap>("TXPColorMap", &TCustomActionBarColorMap::ClassInfo);
constinit const TClassInfo TStandardColorMap::ClassInfo =
    MakeClassInfo<TStandardColorMap>("TStandardColorMap", &TCustomActionBarColorMap::ClassInfo);

TCustomActionBarColorMap::TCustomActionBarColorMap(TComponent* AOwner) : TComponent(AOwner)
{
    // A virtual call made here could not reach a derived override anyway, as that part of the
    // object does not exist yet. The event raised inside finds no handler, since nobody has had
    // the chance to attach one.
    TCustomActionBarColorMap::UpdateColors();
}

TCustomActionBarColorMap::~TCustomActionBarColorMap() = default;

void TCustomActionBarColorMap::Assign(const TPersistent* Source)
{
    const auto* Map = dynamic_cast<const TCustomActionBarColorMap*>(Source);
    // A null Source fails the cast as well, so it too goes to the base class.
    if (!Map) {
        TComponent::Assign(Source);
        return;
    }
    // Going through the setters means one event per colour that differs, so a handler may run
    // while the copy is half done: maps differing in three colours raise three events, equal maps
    // none. OnColorChange itself is not copied here.
    SetColor(Map->FColor);
    SetFontColor(Map->FFontColor);
    SetHotFontColor(Map->FHotFontColor);
    SetMenuColor(Map->FMenuColor);
    SetSelectedColor(Map->FSelectedColor);
    SetSelectedFontColor(Map->FSelectedFontColor);
    SetBtnFrameColor(Map->FBtnFrameColor);
    SetBtnSelectedColor(Map->FBtnSelectedColor);
    SetBtnSelectedFont(Map->FBtnSelectedFont);
    SetUnusedColor(Map->FUnusedColor);
    SetShadowColor(Map->FShadowColor);
    SetDisabledColor(Map->FDisabledColor);
    SetDisabledFontColor(Map->FDisabledFontColor);
    SetDisabledFontShadow(Map->FDisabledFontShadow);
    SetFrameTopLeftInner(Map->FFrameTopLeftInner);
    SetFrameTopLeftOuter(Map->FFrameTopLeftOuter);
    SetFrameBottomRightInner(Map->FFrameBottomRightInner);
    SetFrameBottomRightOuter(Map->FFrameBottomRightOuter);
}

void TCustomActionBarColorMap::UpdateColors()
{
    // The values are matched to TColors by position alone, and as they share one type the compiler
    // cannot notice two swapped entries. The fifth, clHighlight, lands in SelectedColor and the
    // thirteenth, clGrayText, in DisabledFontColor.
    SetAll({clBtnFace, clBtnText, clBtnText, clMenu, clHighlight, clHighlightText, clBtnShadow, clBtnFace,
            clBtnText, clBtnFace, clBtnShadow, clBtnFace, clGrayText, clBtnHighlight, clBtnHighlight, clBtnFace,
            clBtnShadow, cl3DDkShadow});
    ColorChange();
}

// Bypasses Write, so no event is raised; the caller has to follow with ColorChange once the whole
// set is in place.
void TCustomActionBarColorMap::SetAll(const TColors& C)
{
    FColor = C.Color;
    FFontColor = C.FontColor;
    FHotFontColor = C.HotFontColor;
    FMenuColor = C.MenuColor;
    FSelectedColor = C.SelectedColor;
    FSelectedFontColor = C.SelectedFontColor;
    FBtnFrameColor = C.BtnFrameColor;
    FBtnSelectedColor = C.BtnSelectedColor;
    FBtnSelectedFont = C.BtnSelectedFont;
    FUnusedColor = C.UnusedColor;
    FShadowColor = C.ShadowColor;
    FDisabledColor = C.DisabledColor;
    FDisabledFontColor = C.DisabledFontColor;
    FDisabledFontShadow = C.DisabledFontShadow;
    FFrameTopLeftInner = C.FrameTopLeftInner;
    FFrameTopLeftOuter = C.FrameTopLeftOuter;
    FFrameBottomRightInner = C.FrameBottomRightInner;
    FFrameBottomRightOuter = C.FrameBottomRightOuter;
}

void TCustomActionBarColorMap::ColorChange()
{
    if (OnColorChange)
        OnColorChange(this);
}

void TCustomActionBarColorMap::Write(TColor& Field, TColor Value)
{
    // Values are compared as stored: a system colour constant and a literal that happens to look
    // the same on screen still count as a change.
    if (Field == Value)
        return;
    Field = Value;
    ColorChange();
}

void TCustomActionBarColorMap::SetColor(TColor Value) { Write(FColor, Value); }
void TCustomActionBarColorMap::SetFontColor(TColor Value) { Write(FFontColor, Value); }
void TCustomActionBarColorMap::SetHotFontColor(TColor Value) { Write(FHotFontColor, Value); }
void TCustomActionBarColorMap::SetMenuColor(TColor Value) { Write(FMenuColor, Value); }
void TCustomActionBarColorMap::SetSelectedColor(TColor Value) { Write(FSelectedColor, Value); }
void TCustomActionBarColorMap::SetSelectedFontColor(TColor Value) { Write(FSelectedFontColor, Value); }
void TCustomActionBarColorMap::SetBtnFrameColor(TColor Value) { Write(FBtnFrameColor, Value); }
void TCustomActionBarColorMap::SetBtnSelectedColor(TColor Value) { Write(FBtnSelectedColor, Value); }
void TCustomActionBarColorMap::SetBtnSelectedFont(TColor Value) { Write(FBtnSelectedFont, Value); }
void TCustomActionBarColorMap::SetUnusedColor(TColor Value) { Write(FUnusedColor, Value); }
void TCustomActionBarColorMap::SetShadowColor(TColor Value) { Write(FShadowColor, Value); }
void TCustomActionBarColorMap::SetDisabledColor(TColor Value) { Write(FDisabledColor, Value); }
void TCustomActionBarColorMap::SetDisabledFontColor(TColor Value) { Write(FDisabledFontColor, Value); }
void TCustomActionBarColorMap::SetDisabledFontShadow(TColor Value) { Write(FDisabledFontShadow, Value); }
void TCustomActionBarColorMap::SetFrameTopLeftInner(TColor Value) { Write(FFrameTopLeftInner, Value); }
void TCustomActionBarColorMap::SetFrameTopLeftOuter(TColor Value) { Write(FFrameTopLeftOuter, Value); }
void TCustomActionBarColorMap::SetFrameBottomRightInner(TColor Value) { Write(FFrameBottomRightInner, Value); }
void TCustomActionBarColorMap::SetFrameBottomRightOuter(TColor Value) { Write(FFrameBottomRightOuter, Value); }

TXPColorMap::TXPColorMap(TComponent* AOwner) : TCustomActionBarColorMap(AOwner)
{
    TXPColorMap::UpdateColors();
}

void TXPColorMap::UpdateColors()
{
    // The literals are laid out as 0x00BBGGRR, so 0x00EFD3C6 is blue EF, green D3, red C6. The
    // lightened UnusedColor is computed when this runs and then stored, so working it out afresh
    // takes another UpdateColors call.
    SetAll({clBtnFace, clMenuText, clMenuText, clWindow, 0x00EFD3C6, clMenuText, 0x00C56A31, 0x00E2B598,
            clWindowText, GetHighLightColor(clBtnFace, 15), cl3DDkShadow, clWindow, clGrayText, clDefault, 0xFFFFFF,
            0x7A868A, 0xFFFFFF, 0x7A868A});
    ColorChange();
}

TStandardColorMap::TStandardColorMap(TComponent* AOwner) : TCustomActionBarColorMap(AOwner)
{
    TStandardColorMap::UpdateColors();
}

void TStandardColorMap::UpdateColors()
{
    // Differs from the base table in four places: FontColor, HotFontColor and BtnSelectedFont take
    // clMenuText instead of clBtnText, and DisabledColor takes clMenu instead of clBtnFace.
    SetAll({clBtnFace, clMenuText, clMenuText, clMenu, clHighlight, clHighlightText, clBtnShadow, clBtnFace,
            clMenuText, clBtnFace, clBtnShadow, clMenu, clGrayText, clBtnHighlight, clBtnHighlight, clBtnFace,
            clBtnShadow, cl3DDkShadow});
    ColorChange();
}
