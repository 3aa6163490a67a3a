/*
 * Carries out drag and drop between controls: one heap-allocated driver, held in GlbDrag, filters
 * the application's events from BeginDrag until Done. Each pointer move is turned into CM_DRAG
 * messages for the control under it, whose DragMsg calls the drag handlers and answers through the
 * message's Result. TDragImageList shows the picture that follows the pointer in a window of its
 * own. Handlers may end the drag or destroy controls while a message is being sent, so the driver
 * compares GlbDrag with itself after such calls, and ControlGone clears pointers to a control that
 * goes.
 */
#include "dragdrop.h"

#include "controls_p.h"
#include "forms.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>

#include <cstdlib>
#include <utility>

namespace {

// The last pointer position a mouse event reported, in screen coordinates.
TPoint LastMousePos;
bool MousePosKnown = false;

} // namespace

void NoteMousePos(TPoint ScreenPos)
{
    LastMousePos = ScreenPos;
    MousePosKnown = true;
}

// Prefers the position taken from events, so that code run by an event sees that event's point.
// The cursor is asked only until the first NoteMousePos.
TPoint MouseCursorPos()
{
    return MousePosKnown ? LastMousePos : GetCursorPos();
}

// ---------------------------------------------------------------- TDragImageList

constinit const TClassInfo TDragImageList::ClassInfo =
    MakeClassInfo<TDragImageList>("TDragImageList", &TCustomImageList::ClassInfo);

TDragImageList::TDragImageList(TComponent* AOwner) : TCustomImageList(AOwner) {}

TDragImageList::TDragImageList(TComponent* AOwner, int AWidth, int AHeight)
    : TCustomImageList(AOwner, AWidth, AHeight)
{
}

TDragImageList::~TDragImageList() = default;

bool TDragImageList::SetDragImage(int Index, int HotSpotX, int HotSpotY)
{
    // A refused index leaves the image and hot spot chosen before as they were.
    if (Index < 0 || Index >= Count())
        return false;
    FDragIndex = Index;
    FHotSpot = {HotSpotX, HotSpotY};
    return true;
}

bool TDragImageList::BeginDrag(int X, int Y)
{
    // Checked again here because the list may have lost images since SetDragImage.
    if (FDragIndex < 0 || FDragIndex >= Count())
        return false;
    QImage Image(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, whatever the drawn image leaves open
    // would show noise.
    Image.fill(Qt::transparent);
    {
        // The block ends the canvas before the pixmap is made, while Image still exists.
        TCanvas Canvas(&Image);
        Draw(Canvas, 0, 0, FDragIndex);
        Canvas.SetDevice(nullptr);
    }
    // The window is made at the first drag and kept for later ones; only its pixmap and size
    // change.
    if (!FWindow) {
        // A window of its own that never takes the mouse, so that the
        // control under the pointer stays the one found.
        auto* Label = new QLabel;
        Label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        Label->setAttribute(Qt::WA_TransparentForMouseEvents);
        Label->setAttribute(Qt::WA_ShowWithoutActivating);
        FWindow.reset(Label);
    }
    auto* Label = static_cast<QLabel*>(FWindow.get());
    Label->setPixmap(QPixmap::fromImage(Image));
    Label->resize(Image.size());
    FDragging = true;
    // A hide left over from an earlier drag must not keep the new one invisible.
    FHidden = false;
    FPos = {X, Y};
    Place();
    return true;
}

bool TDragImageList::DragMove(int X, int Y)
{
    if (!FDragging)
        return false;
    FPos = {X, Y};
    Place();
    return true;
}

void TDragImageList::ShowDragImage()
{
    // Outside a drag this shows nothing, as Place also requires FDragging.
    FHidden = false;
    Place();
}

void TDragImageList::HideDragImage()
{
    FHidden = true;
    Place();
}

void TDragImageList::EndDrag()
{
    FDragging = false;
    Place();
}

bool TDragImageList::DragImageVisible() const
{
    return FWindow && FWindow->isVisible();
}

TPoint TDragImageList::DragImagePos() const
{
    // The window's top left corner, so that the hot spot lies under the pointer: with the pointer
    // at (100, 80) and a hot spot of (8, 4) it is (92, 76).
    return {FPos.X - FHotSpot.X, FPos.Y - FHotSpot.Y};
}

// The one place that shows, moves or hides the window; the other methods set FDragging, FHidden or
// FPos and then call it. It does nothing before the first successful BeginDrag.
void TDragImageList::Place()
{
    if (!FWindow)
        return;
    if (!FDragging || FHidden) {
        FWindow->hide();
        return;
    }
    const TPoint P = DragImagePos();
    FWindow->move(P.X, P.Y);
    FWindow->show();
}

// ---------------------------------------------------------------- drag objects

int TDragObject::GetDragCursor(bool Accepted, int, int)
{
    return Accepted ? crDrag : crNoDrop;
}

void TDragObject::HideDragImage()
{
    if (TDragImageList* Images = GetDragImages())
        Images->HideDragImage();
}

void TDragObject::ShowDragImage()
{
    if (TDragImageList* Images = GetDragImages())
        Images->ShowDragImage();
}

void TDragObject::Finished(TObject*, int, int, bool) {}

TDragImageList* TDragControlObject::GetDragImages()
{
    return FControl ? FControl->GetDragImages() : nullptr;
}

int TDragControlObject::GetDragCursor(bool Accepted, int, int)
{
    // Without a control, which ControlGone clears when it is destroyed, the answer is crNoDrop
    // even over a target that accepts.
    return Accepted && FControl ? FControl->DragCursor() : crNoDrop;
}

void TDragControlObject::Finished(TObject* Target, int X, int Y, bool)
{
    if (FControl)
        FControl->DoEndDrag(Target, X, Y);
}

// ---------------------------------------------------------------- the drag going on

// Sees every mouse and key event of the program while a drag goes on.
struct TDragDriver final : public QObject
{
    TControl* Source = nullptr;
    // Not owned through this pointer: it is either OwnObject or the object a start handler
    // supplied, which the driver does not delete.
    TDragObject* Object = nullptr;
    std::unique_ptr<TDragObject> OwnObject;  // the platform's own control object
    // False while the press may still turn out to be a click, true once the threshold is passed or
    // the drag began as immediate.
    bool Active = false;
    // Set at the start of Done; from then on events pass through unfiltered and a second Done
    // returns at once.
    bool Ending = false;
    TPoint Start;
    int Threshold = DragThreshold;
    // The answer to the latest dmDragMove, which decides the cursor and whether a release drops.
    bool Accepted = false;
    TDragImageList* Images = nullptr;
    bool CursorSet = false;
    int Cursor = crDefault;

    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void Begin(bool Immediate);
    void MoveTo(QWidget* Receiver, TPoint Pos);
    void Activate();
    // Sends the drag message to Target; answers whether it accepts.
    bool Send(TControl* Target, TDragMessage Msg);
    void Done(bool Drop);
    void ShowCursor();
    void ControlGone(TControl* Control);
};

namespace {

TDragDriver* GlbDrag = nullptr;

// The control at the screen point: the receiving widget's when the point
// is inside it (a test sends its events to the widget it names), else the
// widget the platform finds there.
TControl* ControlAt(QWidget* Receiver, TPoint Pos)
{
    const QPoint Global(Pos.X, Pos.Y);
    QWidget* W = nullptr;
    if (Receiver && Receiver->isVisible() && Receiver->rect().contains(Receiver->mapFromGlobal(Global))) {
        W = Receiver;
        if (QWidget* Child = Receiver->childAt(Receiver->mapFromGlobal(Global)))
            W = Child;
    } else {
        W = QApplication::widgetAt(Global);
    }
    return W ? FindControlOf(W) : nullptr;
}

} // namespace

bool TDragDriver::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Ending)
        return false;
    switch (Event->type()) {
    case QEvent::MouseMove: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint G = M->globalPosition().toPoint();
        NoteMousePos({G.x(), G.y()});
        RunHandler([&] { MoveTo(qobject_cast<QWidget*>(Watched), {G.x(), G.y()}); });
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* M = static_cast<QMouseEvent*>(Event);
        const QPoint G = M->globalPosition().toPoint();
        NoteMousePos({G.x(), G.y()});
        if (!Active) {
            // A press that never became a drag is a plain click.
            RunHandler([&] { Done(false); });
            return false;
        }
        RunHandler([&] {
            MoveTo(qobject_cast<QWidget*>(Watched), {G.x(), G.y()});
            // The handlers called by MoveTo may already have ended the drag, which frees this
            // driver; the comparison reads no member.
            if (GlbDrag == this)
                Done(true);
        });
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // Another button cancels. The left press seen here is the one that
        // began the drag, passed on to the parents of the pressed widget.
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
            return false;
        RunHandler([&] { Done(false); });
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(Event)->key() != Qt::Key_Escape)
            return false;
        RunHandler([&] { Done(false); });
        return true;
    default:
        return false;
    }
}

void TDragDriver::Begin(bool Immediate)
{
    // The threshold is measured from here. The position comes from the last noted mouse event,
    // normally the press.
    Start = MouseCursorPos();
    Object->FDragPos = Start;
    Images = Object->GetDragImages();
    qApp->installEventFilter(this);
    if (!Immediate)
        return;
    // Activating first lets MoveTo skip the threshold test, so the control under the pointer is
    // entered without any movement.
    Activate();
    MoveTo(nullptr, Start);
}

void TDragDriver::Activate()
{
    Active = true;
    if (Images)
        Images->BeginDrag(Object->FDragPos.X, Object->FDragPos.Y);
}

void TDragDriver::MoveTo(QWidget* Receiver, TPoint Pos)
{
    Object->FDragPos = Pos;
    if (!Active) {
        // Movement must exceed the threshold on at least one axis: with a threshold of 5 and a
        // start at (100, 100), (105, 95) is still a click and (106, 100) begins the drag.
        if (std::abs(Pos.X - Start.X) <= Threshold && std::abs(Pos.Y - Start.Y) <= Threshold)
            return;
        Activate();
    }
    if (Images)
        Images->DragMove(Pos.X, Pos.Y);
    TControl* Target = ControlAt(Receiver, Pos);
    // On a change of target the old one hears dmDragLeave before the new one hears dmDragEnter.
    // The answer to the enter is not used; the dmDragMove that follows at the same position
    // settles acceptance.
    if (Target != Object->FDragTarget) {
        if (TControl* Old = Object->FDragTarget)
            Send(Old, dmDragLeave);
        if (GlbDrag != this)
            return;
        Object->FDragTarget = Target;
        Accepted = false;
        if (Target)
            Send(Target, dmDragEnter);
        if (GlbDrag != this)
            return;
    }
    // Reads the target from the object again, since the enter handler may have destroyed the
    // control and ControlGone then cleared it.
    Accepted = Object->FDragTarget && Send(Object->FDragTarget, dmDragMove);
    if (GlbDrag == this)
        ShowCursor();
}

bool TDragDriver::Send(TControl* Target, TDragMessage Msg)
{
    // The record lives on the stack, so a receiver may use it only during the call.
    TDragRec Rec{Object->FDragPos, Object, Target};
    TMessage Message{CM_DRAG, Msg, reinterpret_cast<LPARAM>(&Rec), 0};
    // A windowed control gets the message through its WindowProc, like its other messages; a
    // control without one handles it directly in DragMsg.
    if (auto* W = dynamic_cast<TWinControl*>(Target))
        W->WindowProc(Message);
    else
        Target->DragMsg(Message);
    return Message.Result != 0;
}

void TDragDriver::ShowCursor()
{
    const TPoint P = Object->FDragTarget ? Object->FDragTarget->ScreenToClient(Object->FDragPos) : TPoint{};
    Cursor = Object->GetDragCursor(Accepted, P.X, P.Y);
    // Qt stacks override cursors. Pushing once and changing it afterwards lets the single restore
    // in Done bring back the earlier cursor.
    if (CursorSet) {
        QGuiApplication::changeOverrideCursor(QtCursorOf(Cursor));
        return;
    }
    QGuiApplication::setOverrideCursor(QtCursorOf(Cursor));
    CursorSet = true;
}

void TDragDriver::Done(bool Drop)
{
    if (Ending)
        return;
    Ending = true;
    // Filter, image and cursor are taken away before any handler runs, so a window opened by a
    // drop handler gets its events and a normal pointer.
    qApp->removeEventFilter(this);
    if (Images)
        Images->EndDrag();
    if (CursorSet)
        QGuiApplication::restoreOverrideCursor();
    TControl* Target = Object->FDragTarget;
    const bool Dropped = Drop && Active && Target && Accepted;
    Object->FDropped = Dropped;
    TPoint P;
    if (Target) {
        // Worked out before the message is sent, because the drop handler may destroy the target.
        if (Dropped)
            P = Target->ScreenToClient(Object->FDragPos);
        // A target that did not accept, or a cancelled drag, gets a leave, so it can undo what it
        // showed on entering.
        Send(Target, Dropped ? dmDragDrop : dmDragLeave);
    }
    // The drag is over before the source hears of it, so that its handler
    // may begin another.
    std::unique_ptr<TDragDriver> Self(std::exchange(GlbDrag, nullptr));
    // Passes FDragTarget rather than Target: if the drop handler destroyed the control,
    // ControlGone has set it to null. Self frees the driver, and OwnObject with it, when this
    // returns.
    Object->Finished(Dropped ? Object->FDragTarget : nullptr, P.X, P.Y, Dropped);
}

void TDragDriver::ControlGone(TControl* Control)
{
    // Cleared first, so that the Done below sends no leave to a control being destroyed.
    if (Object->FDragTarget == Control)
        Object->FDragTarget = nullptr;
    if (Source != Control)
        return;
    Source = nullptr;
    // With FControl null, Finished calls no end handler on the vanished source.
    if (auto* Own = dynamic_cast<TDragControlObject*>(Object); Own && Own->FControl == Control)
        Own->FControl = nullptr;
    Images = nullptr;
    // When Done is already running, clearing the pointers is enough; it finishes by itself.
    if (!Ending)
        Done(false);
}

void DragControlGone(TControl* Control)
{
    if (GlbDrag)
        GlbDrag->ControlGone(Control);
}

TDragObject* CurrentDragObject()
{
    // Null as soon as the drag is ending, although the object lives on until Finished returns.
    return GlbDrag && !GlbDrag->Ending ? GlbDrag->Object : nullptr;
}

bool DragActive()
{
    // Unlike Dragging, which is true from BeginDrag on, this waits until the drag has really
    // begun.
    return GlbDrag && GlbDrag->Active && !GlbDrag->Ending;
}

int CurrentDragCursor()
{
    return GlbDrag && GlbDrag->CursorSet ? GlbDrag->Cursor : crDefault;
}

// ---------------------------------------------------------------- TControl's part

void TControl::BeginDrag(bool Immediate, int Threshold)
{
    // Only one drag exists at a time; a second request is ignored.
    if (GlbDrag)
        return;
    auto Driver = std::make_unique<TDragDriver>();
    Driver->Source = this;
    // A negative threshold stands for the default; 0 starts the drag at the first pixel of
    // movement.
    Driver->Threshold = Threshold < 0 ? DragThreshold : Threshold;
    TDragDriver* D = Driver.get();
    GlbDrag = Driver.release();
    TDragObject* Object = nullptr;
    try {
        DoStartDrag(Object);
    } catch (...) {
        // If a start handler throws, the driver must go, or GlbDrag would stay set and block later
        // drags.
        if (GlbDrag == D)
            delete std::exchange(GlbDrag, nullptr);
        throw;
    }
    if (GlbDrag != D)
        return;
    // No object from the handler means a plain drag of this control, with an object the driver
    // owns.
    if (!Object) {
        D->OwnObject = std::make_unique<TDragControlObject>(this);
        Object = D->OwnObject.get();
    }
    D->Object = Object;
    D->Begin(Immediate);
}

void TControl::EndDrag(bool Drop)
{
    if (Dragging())
        GlbDrag->Done(Drop);
}

bool TControl::Dragging() const
{
    return GlbDrag && !GlbDrag->Ending && GlbDrag->Source == this;
}

void TControl::DoStartDrag(TDragObject*& DragObject)
{
    if (OnStartDrag)
        OnStartDrag(this, DragObject);
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept)
{
    // With a handler Accept starts as true, so one that leaves it alone accepts; without a handler
    // the control refuses.
    Accept = static_cast<bool>(OnDragOver);
    if (Accept)
        OnDragOver(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(TObject* Source, int X, int Y)
{
    if (OnDragDrop)
        OnDragDrop(this, Source, X, Y);
}

void TControl::DoEndDrag(TObject* Target, int X, int Y)
{
    if (OnEndDrag)
        OnEndDrag(this, Target, X, Y);
}

TDragImageList* TControl::GetDragImages()
{
    return nullptr;
}

void TControl::DragMsg(TMessage& Message)
{
    const auto* Rec = reinterpret_cast<const TDragRec*>(Message.LParam);
    if (!Rec || !Rec->Source)
        return;
    // Handlers get the dragged control as the source when the object has one, else the drag object
    // itself.
    TObject* Source = Rec->Source->Control() ? static_cast<TObject*>(Rec->Source->Control()) : Rec->Source;
    const TPoint P = ScreenToClient(Rec->Pos);
    switch (static_cast<TDragMessage>(Message.WParam)) {
    case dmDragEnter:
    case dmDragLeave:
    case dmDragMove: {
        const TDragState State = Message.WParam == dmDragEnter   ? dsDragEnter
                                 : Message.WParam == dmDragLeave ? dsDragLeave
                                                                 : dsDragMove;
        bool Accept = false;
        DragOver(Source, P.X, P.Y, State, Accept);
        Message.Result = Accept ? 1 : 0;
        return;
    }
    case dmDragDrop:
        DragDrop(Source, P.X, P.Y);
        return;
    }
}
