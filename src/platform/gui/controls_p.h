#pragma once

// Qt glue shared by the control units.

#include "controls.h"

#include <QColor>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

inline QString ToQString(std::string_view S)
{
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}

inline std::string FromQString(const QString& S)
{
    return S.toUtf8().toStdString();
}

QColor QtColorOf(TColor Color);

class TCustomImageList;
class QIcon;
// The image at Index of List as a Qt icon; a null icon without list or image.
QIcon QtIconOf(TCustomImageList* List, int Index);

// Forwards a control's widget events to the control, inside the catcher.
class TControlEvents final : public QObject
{
public:
    explicit TControlEvents(TControl* Control) : FControl(Control) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void Detach() { FDetached = true; }

private:
    bool Dispatch(QObject* Watched, QEvent* Event);
    TControl* FControl;
    bool FDetached = false;
};

// The widget of a control that paints itself.
class TPaintWidget final : public QWidget
{
public:
    explicit TPaintWidget(TCustomControl* Control) : FControl(Control) {}
    // The control is going: Qt's last calls (focus moving away while the
    // widget is deleted) no longer reach it.
    void Detach() { FControl = nullptr; }

protected:
    void paintEvent(QPaintEvent* Event) override;
    bool focusNextPrevChild(bool Next) override;

private:
    TCustomControl* FControl;
};

// The widget of a graphic control: painted by it, never focused.
class TGraphicWidget final : public QWidget
{
public:
    explicit TGraphicWidget(TGraphicControl* Control) : FControl(Control) {}
    void Detach() { FControl = nullptr; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TGraphicControl* FControl;
};

// The pointer's screen position of the last mouse event, for the drags.
void NoteMousePos(TPoint ScreenPos);
// A control is going: a drag of it ends, a drag over it loses its target.
void DragControlGone(TControl* Control);

// The key handling shared by every control: form shortcuts, the form's
// key preview, the control's own keys, the default and cancel buttons.
// Answers whether the key was consumed.
bool DispatchKeyPress(TWinControl* Control, QKeyEvent* Event);
bool DispatchKeyRelease(TWinControl* Control, QKeyEvent* Event);
// Hands a key to a control and its form once: false when a child had it
// already or nothing took it; a key whose handling raised counts as taken.
bool DeliverKey(TWinControl* Control, QKeyEvent* Event) noexcept;

// The title bar of a window of fixed size, of kind Kind (Qt::Window,
// Qt::Dialog): its title and close button, no maximise button, which would
// do nothing, and a minimise button only when asked.
inline Qt::WindowFlags FixedWindowFlags(Qt::WindowFlags Kind, bool Minimize = false)
{
    Qt::WindowFlags Flags = Kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (Minimize)
        Flags |= Qt::WindowMinimizeButtonHint;
    return Flags;
}

// The small window that stands for the notification icon where the desktop
// shows none is marked so: no box belongs to it, as none belongs to an icon.
inline constexpr char IconStandInProperty[] = "moniteurIconStandIn";
inline bool IsIconStandIn(const QWidget* Window)
{
    return Window && Window->property(IconStandInProperty).toBool();
}

// The width a window needs for its title bar to show Title whole. The
// window manager's title font is not known: a bold form of the program's,
// somewhat wider, with room for the window's icon and buttons.
int WindowTitleWidth(std::string_view Title);
