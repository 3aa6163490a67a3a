#pragma once

// The Office look of the action bars, handed out by the "Style Office"
// style: the XP controls, with menu items that paint their captions in the
// theme's menu styles and may carry a hint line or, on a separator, a
// section header whose box toggles the section. Hints and sections come from
// client items implementing IActionClientItemExt; without it an item paints
// as one without a hint. The popup hides redundant separators before it
// shows.

#include "xpactnctrls.h"

#include "actnthemes.h"
#include "gstyles.h"

#include <cstdint>
#include <string>
#include <vector>

// What a client item may add to its menu entry. The item, already an
// interface root, implements it beside its own reference counting.
class IActionClientItemExt
{
public:
    virtual ~IActionClientItemExt() = default;
    virtual int GetExtState() = 0;
    virtual void SetExtState(std::uint8_t Value) = 0;
    virtual std::string GetExtHint() = 0;
    // Not called by the menus.
    virtual void ExtChanged() = 0;
    // A right-button release on the entry, at the screen point.
    virtual void ExtContextPopup(int X, int Y) = 0;
    // The entries a section header stands for.
    virtual void GetExtItems(std::vector<TActionClientItem*>& Items) = 0;
};

// The empty text, 0 or nothing when Item is nullptr or lacks the interface.
std::string GetItemHint(TActionClientItem* Item);
int GetItemExtState(TActionClientItem* Item);
void SetItemExtState(TActionClientItem* Item, std::uint8_t Value);
void GetItemExtItems(TActionClientItem* Item, std::vector<TActionClientItem*>& Items);
void ItemExtContextPopup(int X, int Y, TActionClientItem* Item);

// Bit 0: hint lines; bit 1: section headers.
inline constexpr std::uint8_t MenuExtOptions = 3;

// Told the hint of each item whose selection is painted; unassigned unless
// a program sets it.
using TMenuItemHintProc = void (*)(const std::string& Hint);
extern TMenuItemHintProc OnMenuItemHint;
void NotifyItemHint(TActionClientItem* Item);

class TOfficeStylePopupMenu : public TXPStylePopupMenu
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStylePopupMenu::TXPStylePopupMenu;

    // Around a change of a section's state: the shadow, or the whole popup,
    // is taken away and brought back.
    void SuspendShadow();
    void ResumeShadow();
    void SuspendPopup();
    void ResumePopup();

protected:
    void VisibleChanging() override;

private:
    void HideRedundantSeparators();
};

class TOfficeStyleMenuItem : public TXPStyleMenuItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TOfficeStyleMenuItem(TComponent* AOwner);
    ~TOfficeStyleMenuItem() override;

    void CalcBounds() override;
    void CalcLayout() override;

    TRect HintRect() const { return fHintRect; }
    TRect PopRect() const { return fPopRect; }
    TDrawState PopState() const { return fPopState; }

protected:
    void SelectionPainted() override;
    void DrawBackground(TRect& PaintRect) override;
    void DrawText(TRect& Rect, unsigned& Flags, std::string_view Text) override;
    void DrawShadowedText(TRect& Rect, unsigned Flags, std::string_view Text, TColor TextColor,
                          TColor ShadowColor) override;
    void DrawSeparator() override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseLeave() override;

private:
    bool HasHintLine() const;
    bool HasSectionHeader() const;
    void SetPopState(TDrawState Value);
    void DrawCaption(TRect& Rect, unsigned Flags, std::string_view Text, TMenuStyle Style);
    void ToggleSection();
    // The widest of the header's own hint and its entries' captions and hints.
    int SectionWidth(TCanvas& Canvas) const;

    TRect fHintRect{};
    TRect fPopRect{};
    TDrawState fPopState = dsNone;
};

class TOfficeStyleMenuButton : public TXPStyleMenuButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleMenuButton::TXPStyleMenuButton;

    void CalcBounds() override;
};

class TOfficeStyleButton : public TXPStyleButton
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleButton::TXPStyleButton;
};

class TOfficeStyleDropDownBtn : public TXPStyleDropDownBtn
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleDropDownBtn::TXPStyleDropDownBtn;
};

class TOfficeStyleCustomizePopup : public TXPStyleCustomizePopup
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleCustomizePopup::TXPStyleCustomizePopup;
};

class TOfficeStyleToolScrollBtn : public TXPStyleToolScrollBtn
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleToolScrollBtn::TXPStyleToolScrollBtn;
};

class TOfficeStyleAddRemoveItem : public TXPStyleAddRemoveItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    using TXPStyleAddRemoveItem::TXPStyleAddRemoveItem;
};
