#pragma once

// Drag and drop between the program's controls, driven by the mouse. A drag
// begins at once or once the pressed mouse has moved beyond a threshold;
// from then on the control under the pointer hears that the drag entered,
// moved over and left it (CM_DRAG) and answers whether it accepts; a
// release drops on a control that accepts, Escape or another button
// cancels, and the dragged control hears of the end with the target (none
// for a cancelled drag). While a drag goes on no control sees the mouse. A
// drag image may follow the pointer, with its hot spot under it.

#include "controls.h"

#include "imglist.h"

#include <memory>

class QWidget;

// How far a pressed mouse moves before a drag begins.
constexpr int DragThreshold = 5;

// The drag message: WParam a TDragMessage, LParam a TDragRec*; the answer
// to enter, move and leave is nonzero when the control accepts the drag.
constexpr unsigned CM_DRAG = CM_BASE + 54;
enum TDragMessage : std::uint8_t { dmDragEnter, dmDragLeave, dmDragMove, dmDragDrop };

struct TDragRec
{
    TPoint Pos;  // the pointer, in screen coordinates
    TDragObject* Source = nullptr;
    TControl* Target = nullptr;
};

// A list of images of which one follows the pointer while dragging.
class TDragImageList : public TCustomImageList
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TDragImageList(TComponent* AOwner);
    TDragImageList(TComponent* AOwner, int AWidth, int AHeight);
    ~TDragImageList() override;

    // The image shown while dragging, and its point that stays under the
    // pointer; false for an index out of range.
    bool SetDragImage(int Index, int HotSpotX, int HotSpotY);
    int DragIndex() const { return FDragIndex; }
    TPoint DragHotspot() const { return FHotSpot; }

    // Shows the drag image with its hot spot at the screen point (X, Y);
    // false when the list has no such image.
    bool BeginDrag(int X, int Y);
    bool DragMove(int X, int Y);
    void ShowDragImage();
    void HideDragImage();
    void EndDrag();
    bool Dragging() const { return FDragging; }
    // Whether the image shows, and where its top-left corner is on screen.
    bool DragImageVisible() const;
    TPoint DragImagePos() const;

private:
    void Place();

    int FDragIndex = 0;
    TPoint FHotSpot;
    TPoint FPos;
    bool FDragging = false;
    bool FHidden = false;
    std::unique_ptr<QWidget> FWindow;
};

// What is dragged. The platform makes a control object when the source's
// OnStartDrag supplies none; handlers then see the control as Source.
class TDragObject : public TObject
{
public:
    TDragObject() = default;
    ~TDragObject() override = default;
    TDragObject(const TDragObject&) = delete;
    TDragObject& operator=(const TDragObject&) = delete;

    // The dragged control, or nullptr for an object of the caller's own.
    virtual TControl* Control() const { return nullptr; }
    virtual TDragImageList* GetDragImages() { return nullptr; }
    // The cursor shown where the drag is accepted or not.
    virtual int GetDragCursor(bool Accepted, int X, int Y);
    // The drag image, hidden and shown again around a target's repainting.
    void HideDragImage();
    void ShowDragImage();

    // The pointer's screen position, the control under it, and whether the
    // drag ended with a drop.
    TPoint DragPos() const { return FDragPos; }
    TControl* DragTarget() const { return FDragTarget; }
    bool Dropped() const { return FDropped; }

    // The drag ended: Target is the control dropped on (nullptr when
    // cancelled), X and Y in its client coordinates.
    virtual void Finished(TObject* Target, int X, int Y, bool Accepted);

private:
    friend struct TDragDriver;
    TPoint FDragPos;
    TControl* FDragTarget = nullptr;
    bool FDropped = false;
};

class TDragControlObject : public TDragObject
{
public:
    explicit TDragControlObject(TControl* AControl) : FControl(AControl) {}
    TControl* Control() const override { return FControl; }
    TDragImageList* GetDragImages() override;
    int GetDragCursor(bool Accepted, int X, int Y) override;
    // Tells the control (DoEndDrag).
    void Finished(TObject* Target, int X, int Y, bool Accepted) override;

private:
    friend struct TDragDriver;
    TControl* FControl;
};

// The drag going on, or nullptr.
TDragObject* CurrentDragObject();
// Whether the drag going on has passed its threshold.
bool DragActive();
// The cursor the drag shows now; crDefault without a drag.
int CurrentDragCursor();
// The pointer's screen position as the last mouse event gave it (the
// platform's cursor position before any).
TPoint MouseCursorPos();
