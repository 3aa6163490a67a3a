#pragma once

// The XP look of the action bars: popup menu items with an icon bar, the
// popup's framed border and the expand button at its foot. Colours come
// from the bar's colour map, a theme, and its menu styles.

#include "actnmenus.h"

#include "actnlists.h"

#include <memory>

class IImageList;
class TogStyle;

// A manager that hands out its own image list (a resource image list).
class IClientActionManagerExt : public virtual IInterface
{
public:
    // nullptr when it has none.
    virtual IImageList* GetImageList() = 0;
};

// The client image list of Control's manager; nullptr when none.
IImageList* ClientImageList(const TCustomActionControl* Control);

class TXPStyleMenuItem : public TCustomMenuItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPStyleMenuItem(TComponent* AOwner);
    ~TXPStyleMenuItem() override;

    void CalcBounds() override;
    void CalcLayout() override;
    TPoint GetImageSize() override;
    bool HasGlyph() const override;

    // The width of the icon bar.
    static constexpr int IconBarWidth = 25;

protected:
    // After the highlight of a selected item is painted.
    virtual void SelectionPainted() {}
    // Highlighted: selected and enabled, or selected by the keyboard.
    bool Highlighted() const;

    void DrawBackground(TRect& PaintRect) override;
    void DrawGlyph(const TPoint& Location) override;
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override;
    void DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                          TColor ShadowColor) override;
    void DrawSeparator() override;
    void DrawSubMenuGlyph() override;
    void DrawUnusedEdges() override {}
    void DrawFrame(const TRect&, bool) override {}
};

class TXPStylePopupMenu : public TCustomActionPopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPStylePopupMenu(TComponent* AOwner);
    ~TXPStylePopupMenu() override;

    // The second shadow, along the menu button the popup opened from.
    TShadowWindow& ButtonShadow() { return *FButtonShadow; }

protected:
    void NCPaint(TCanvas& Canvas, const TRect& WindowRect) override;
    TClass GetExpandBtnClass() override;
    void PositionPopup(TCustomActionBar* AParent, TCustomActionControl* ParentItem) override;
    void ShowShadow() override;
    void HideShadow() override;
    void VisibleChanging() override;

private:
    // The menu button the popup opened from; nullptr otherwise.
    TCustomActionControl* MenuButton() const;
    std::unique_ptr<TShadowWindow> FButtonShadow;
};

class TXPStyleExpandBtn : public TCustomMenuExpandBtn
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomMenuExpandBtn::TCustomMenuExpandBtn;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawFrame(const TRect& ARect, bool Down) override;
};

// Whether the left or the right mouse button is down now.
bool IsMouseButtonDown();

// A main-menu bar's button painted with the theme's button-bar styles.
class TXPStyleMenuButton : public TCustomMenuButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPStyleMenuButton(TComponent* AOwner);
    ~TXPStyleMenuButton() override;

    // msButtonBar, msButtonBarSelected in the menu loop or msButtonBarHot
    // under the mouse.
    TogStyle* CurrentStyle() const;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override;
    void DrawFrame(const TRect&, bool) override {}
};

class TXPStyleButton : public TCustomActionButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomActionButton::TCustomActionButton;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawGlyph(const TPoint& Location) override;
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override;
    void DrawFrame(const TRect& ARect, bool Down) override;
};

class TXPStyleDropDownBtn : public TCustomDropDownButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomDropDownButton::TCustomDropDownButton;
    TClass GetPopupClass() override;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawGlyph(const TPoint& Location) override;
    void DrawFrame(const TRect& ARect, bool Down) override;
};

class TXPStyleToolScrollBtn : public TCustomToolScrollBtn
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomToolScrollBtn::TCustomToolScrollBtn;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawFrame(const TRect& ARect, bool Down) override;
};

// The customize popup of an XP toolbar.
class TXPStyleCustomizePopup : public TCustomizeActionBar
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TXPStyleCustomizePopup(TComponent* AOwner);
    ~TXPStyleCustomizePopup() override;

    TClass GetColorMapClass() override;
    TClass GetAddRemoveItemClass() override;

protected:
    void NCPaint(TCanvas& Canvas, const TRect& WindowRect) override;
};

class TXPStyleAddRemoveItem : public TCustomAddRemoveItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TCustomAddRemoveItem::TCustomAddRemoveItem;

    void CalcBounds() override;
    // The box of a shown toolbar button is drawn in the glyph step.
    bool HasGlyph() const override;

    static constexpr int IconBarWidth = 44;

protected:
    void DrawBackground(TRect& PaintRect) override;
    void DrawGlyph(const TPoint& Location) override;
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override;
    void DrawSeparator() override;
    void DrawUnusedEdges() override {}
    void DrawFrame(const TRect&, bool) override {}
};
