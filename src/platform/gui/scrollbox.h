#pragma once

// A windowed control whose client area scrolls: two scroll bars with a
// range (the extent of what can be shown), a position, a step and whether
// the view follows the thumb while it is dragged. Scrolling moves the
// child controls.

#include "controls.h"

class TScrollBox;

enum TScrollBarKind : std::uint8_t { sbHorizontal, sbVertical };

class TControlScrollBar : public TPersistent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TControlScrollBar(TScrollBox* AControl, TScrollBarKind AKind);

    TScrollBarKind Kind() const { return FKind; }
    // The extent of the scrolled area; the bar shows when it exceeds the
    // client area.
    int Range() const { return FRange; }
    void SetRange(int Value);
    // 0 to Range minus the client extent.
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Increment() const { return FIncrement; }
    void SetIncrement(int Value) { FIncrement = Value < 1 ? 1 : Value; }
    // Whether the view moves while the thumb is dragged.
    bool Tracking() const { return FTracking; }
    void SetTracking(bool Value) { FTracking = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    // Whether the bar shows now.
    bool IsScrollBarVisible() const;
    // The largest position.
    int MaxPosition() const;

private:
    friend class TScrollBox;
    int ClientExtent() const;
    void Update();

    TScrollBox* FControl;
    TScrollBarKind FKind;
    int FRange = 0;
    int FPosition = 0;
    int FIncrement = 8;
    bool FTracking = false;
    bool FVisible = true;
    bool FUpdating = false;
};

class TScrollBox : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TScrollBox(TComponent* AOwner);
    ~TScrollBox() override;

    TControlScrollBar* HorzScrollBar() const { return FHorzScrollBar.get(); }
    TControlScrollBar* VertScrollBar() const { return FVertScrollBar.get(); }

    QWidget* ClientWidget() const override;
    // Moves the child controls by DeltaX, DeltaY.
    void ScrollBy(int DeltaX, int DeltaY);

protected:
    void WndProc(TMessage& Message) override;
    void Resize() override;
    // Runs after a bar's position changed and the children moved.
    virtual void ScrollPositionChanged();

private:
    friend class TControlScrollBar;
    void UpdateScrollBars();
    void ScrollMessage(TControlScrollBar& Bar, unsigned Code, int ThumbPos);

    std::unique_ptr<TControlScrollBar> FHorzScrollBar;
    std::unique_ptr<TControlScrollBar> FVertScrollBar;
    QWidget* FViewport = nullptr;  // a child of the control's widget
};
