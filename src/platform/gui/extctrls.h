/*
 * Declares controls that each wrap one Qt object and keep their published state in plain fields,
 * from which private update methods set up the Qt side. Panel, bevel and splitter are visual
 * controls, while the timer is a bare component that owns its QTimer. Values may be set before or
 * after loading, since the timer looks at its state again in Loaded.
 */
#pragma once

// Panels, bevels, splitters and the timer.

#include "controls.h"
#include "stdctrls.h"

#include "classes.h"
#include "methods.h"

#include <memory>

// A declaration is enough for the unique_ptr member, provided that the constructor and destructor
// of TTimer stay in the source file.
class QTimer;
class QObject;

enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TPanel(TComponent* AOwner);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    // Where the caption sits across the panel, always centred vertically.
    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment Value);

protected:
    void CaptionChanged() override;
    void ColorChanged() override;
    void Resize() override;

private:
    void UpdateFrame();
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    TAlignment FAlignment = taCenter;
    QWidget* FCaptionLabel = nullptr;  // a child of the panel's widget
};

// The order has to match the name table in the source file, which finds the names by position.
enum TBevelShape : std::uint8_t { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle : std::uint8_t { bsLowered, bsRaised };

class TBevel : public TControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TBevel(TComponent* AOwner);
    TBevelShape Shape() const { return FShape; }
    void SetShape(TBevelShape Value);
    TBevelStyle Style() const { return FStyle; }
    void SetStyle(TBevelStyle Value);

private:
    void UpdateFrame();
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
};

// Resizes the control aligned before it (to the same side) as the user
// drags it.
class TSplitter : public TControl
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TSplitter(TComponent* AOwner);
    int MinSize() const { return FMinSize; }
    void SetMinSize(int Value) { FMinSize = Value; }

    TNotifyEvent OnMoved;

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    // Releasing the mouse ends a drag here and is not to count as a click.
    bool ClicksOnRelease() const override { return false; }

private:
    // Returns nullptr when no visible control with the same alignment touches the splitter; no
    // drag begins then.
    TControl* FindTarget() const;
    int FMinSize = 30;
    bool FDragging = false;
    // The press in screen coordinates, which stay put while the splitter moves.
    TPoint FDownPos;
    // The target's width for alLeft and alRight, otherwise its height, as it was at the press.
    int FStartSize = 0;
    // Looked up at each left press and not owned.
    TControl* FTarget = nullptr;
};

class TTimer : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    unsigned Interval() const { return FInterval; }
    // Returns at once if Value == Interval: no restart.
    void SetInterval(unsigned Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    TNotifyEvent OnTimer;

    void Loaded() override;

private:
    // Stops the timer and starts it again if its state allows, so a call also begins a new period.
    void UpdateTimer();

    // In milliseconds; 0 keeps the timer stopped even while it is enabled.
    unsigned FInterval = 1000;
    bool FEnabled = true;
    std::unique_ptr<QTimer> FTimer;
};

void RegisterExtControls();
