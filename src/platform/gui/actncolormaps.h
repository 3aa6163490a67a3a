#pragma once

// The colour maps of the action bars (menus, toolbars and popup menus built
// from an action manager): one colour per painted part, filled from the
// system colours by UpdateColors, with an event on every change. The XP and
// standard maps differ only in the colours UpdateColors gives.

#include "classes.h"
#include "graphics.h"
#include "methods.h"

class TCustomActionBarColorMap : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Runs this class's UpdateColors: a derived map that fills its colours
    // otherwise runs its own UpdateColors at the end of its constructor.
    explicit TCustomActionBarColorMap(TComponent* AOwner);
    ~TCustomActionBarColorMap() override;

    // Another colour map's colours, each written through its setter; other
    // sources go to the base class.
    void Assign(const TPersistent* Source) override;

    // Fills every colour from the system colours (as this class's table
    // below says) and tells OnColorChange once.
    virtual void UpdateColors();

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor Value);
    TColor HotFontColor() const { return FHotFontColor; }
    void SetHotFontColor(TColor Value);
    TColor MenuColor() const { return FMenuColor; }
    void SetMenuColor(TColor Value);
    TColor SelectedColor() const { return FSelectedColor; }
    void SetSelectedColor(TColor Value);
    TColor SelectedFontColor() const { return FSelectedFontColor; }
    void SetSelectedFontColor(TColor Value);
    TColor BtnFrameColor() const { return FBtnFrameColor; }
    void SetBtnFrameColor(TColor Value);
    TColor BtnSelectedColor() const { return FBtnSelectedColor; }
    void SetBtnSelectedColor(TColor Value);
    TColor BtnSelectedFont() const { return FBtnSelectedFont; }
    void SetBtnSelectedFont(TColor Value);
    TColor UnusedColor() const { return FUnusedColor; }
    void SetUnusedColor(TColor Value);
    TColor ShadowColor() const { return FShadowColor; }
    void SetShadowColor(TColor Value);
    TColor DisabledColor() const { return FDisabledColor; }
    void SetDisabledColor(TColor Value);
    TColor DisabledFontColor() const { return FDisabledFontColor; }
    void SetDisabledFontColor(TColor Value);
    TColor DisabledFontShadow() const { return FDisabledFontShadow; }
    void SetDisabledFontShadow(TColor Value);
    TColor FrameTopLeftInner() const { return FFrameTopLeftInner; }
    void SetFrameTopLeftInner(TColor Value);
    TColor FrameTopLeftOuter() const { return FFrameTopLeftOuter; }
    void SetFrameTopLeftOuter(TColor Value);
    TColor FrameBottomRightInner() const { return FFrameBottomRightInner; }
    void SetFrameBottomRightInner(TColor Value);
    TColor FrameBottomRightOuter() const { return FFrameBottomRightOuter; }
    void SetFrameBottomRightOuter(TColor Value);

    // Once per UpdateColors and once per colour write that changes a value.
    TNotifyEvent OnColorChange;

protected:
    void ColorChange();
    // Every colour at once, without events (UpdateColors' own step).
    struct TColors
    {
        TColor Color, FontColor, HotFontColor, MenuColor, SelectedColor, SelectedFontColor, BtnFrameColor,
            BtnSelectedColor, BtnSelectedFont, UnusedColor, ShadowColor, DisabledColor, DisabledFontColor,
            DisabledFontShadow, FrameTopLeftInner, FrameTopLeftOuter, FrameBottomRightInner, FrameBottomRightOuter;
    };
    void SetAll(const TColors& Colors);

private:
    void Write(TColor& Field, TColor Value);

    TColor FColor = clBtnFace;
    TColor FFontColor = clBtnText;
    TColor FHotFontColor = clBtnText;
    TColor FMenuColor = clMenu;
    TColor FSelectedColor = clHighlight;
    TColor FSelectedFontColor = clHighlightText;
    TColor FBtnFrameColor = clBtnShadow;
    TColor FBtnSelectedColor = clBtnFace;
    TColor FBtnSelectedFont = clBtnText;
    TColor FUnusedColor = clBtnFace;
    TColor FShadowColor = clBtnShadow;
    TColor FDisabledColor = clBtnFace;
    TColor FDisabledFontColor = clGrayText;
    TColor FDisabledFontShadow = clBtnHighlight;
    TColor FFrameTopLeftInner = clBtnHighlight;
    TColor FFrameTopLeftOuter = clBtnFace;
    TColor FFrameBottomRightInner = clBtnShadow;
    TColor FFrameBottomRightOuter = cl3DDkShadow;
};

// The base map's UpdateColors gives the system colours of the field
// initialisers above: Color and the button colours button face, fonts button
// text, MenuColor the menu colour, SelectedColor and SelectedFontColor the
// highlight pair, frames light/face outside and shadow/dark shadow inside
// out, DisabledFontColor grey text over the button highlight.

// The XP look: the menu on the window colour, a light blue selection
// (0x00EFD3C6) framed in 0x00C56A31, UnusedColor the button face lightened
// by 15 (GetHighLightColor), ShadowColor the 3D dark shadow, frames in grey
// 0x7A868A outside and white inside, DisabledFontShadow clDefault.
class TXPColorMap : public TCustomActionBarColorMap
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPColorMap(TComponent* AOwner);
    void UpdateColors() override;
};

// The classic look: the menu colour throughout, the highlight pair for the
// selection, raised frames in button highlight and shadow.
class TStandardColorMap : public TCustomActionBarColorMap
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStandardColorMap(TComponent* AOwner);
    void UpdateColors() override;
};
