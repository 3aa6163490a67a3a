/*
 * Reads back the colours of three colour maps after construction, counts their change events and
 * copies one map into another. TColorEvents is the counter; it is connected after construction, so
 * the colours set up there do not count.
 */
#include "actncolormaps.h"

#include "graphutil.h"

#include <gtest/gtest.h>

namespace {

class TColorEvents : public TObject
{
public:
    void Changed(TObject*) { ++Count; }
    int Count = 0;
};

TEST(ActionBarColorMap, UpdateColorsFromSystemColours)
{
    TCustomActionBarColorMap Base(nullptr);
    EXPECT_EQ(Base.Color(), clBtnFace);
    EXPECT_EQ(Base.MenuColor(), clMenu);
    EXPECT_EQ(Base.SelectedColor(), clHighlight);
    EXPECT_EQ(Base.DisabledFontColor(), clGrayText);

    TXPColorMap XP(nullptr);
    EXPECT_EQ(XP.MenuColor(), clWindow);
    EXPECT_EQ(XP.SelectedColor(), 0x00EFD3C6);
    EXPECT_EQ(XP.UnusedColor(), GetHighLightColor(clBtnFace, 15));
    EXPECT_EQ(XP.FrameTopLeftOuter(), 0x7A868A);
    EXPECT_EQ(XP.DisabledFontShadow(), clDefault);

    TStandardColorMap Standard(nullptr);
    EXPECT_EQ(Standard.MenuColor(), clMenu);
    EXPECT_EQ(Standard.SelectedFontColor(), clHighlightText);
}

TEST(ActionBarColorMap, ColourChangeOncePerUpdateAndPerChangedWrite)
{
    TXPColorMap Map(nullptr);
    TColorEvents Events;
    Map.OnColorChange = TNotifyEvent(&Events, &TColorEvents::Changed);
    // The update raises one event for the whole set. Writing the value a property already has adds
    // none, and the two real changes bring the count to 3.
    Map.UpdateColors();
    EXPECT_EQ(Events.Count, 1);
    Map.SetMenuColor(Map.MenuColor());
    EXPECT_EQ(Events.Count, 1);
    Map.SetMenuColor(clRed);
    Map.SetFrameBottomRightOuter(clBlue);
    EXPECT_EQ(Events.Count, 3);
}

TEST(ActionBarColorMap, AssignCopiesTheColours)
{
    TXPColorMap Source(nullptr);
    Source.SetHotFontColor(clRed);
    TStandardColorMap Target(nullptr);
    TColorEvents Events;
    Target.OnColorChange = TNotifyEvent(&Events, &TColorEvents::Changed);
    // MenuColor tells the maps apart, being clMenu in a standard map and clWindow in an XP one, so
    // it shows that more came over than the colour set above.
    Target.Assign(&Source);
    EXPECT_EQ(Target.HotFontColor(), clRed);
    EXPECT_EQ(Target.MenuColor(), clWindow);
    EXPECT_EQ(Target.UnusedColor(), Source.UnusedColor());
    EXPECT_EQ(Target.FrameBottomRightOuter(), Source.FrameBottomRightOuter());
    EXPECT_GT(Events.Count, 0);
    TFont Font;
    EXPECT_THROW(Target.Assign(&Font), EConvertError);
}

} // namespace
