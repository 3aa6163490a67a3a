#include "clientedge.h"

#include "controls.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// The widget lies this far inside the control's bounds.
constexpr const char* WidthProperty = "clientEdgeWidth";
constexpr const char* EdgeProperty = "clientEdge";

// The edge, drawn beside the control's widget, under it, in the same parent.
class TEdgeFrame final : public QWidget
{
public:
    explicit TEdgeFrame(TClientEdge Edge) : FEdge(Edge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter P(this);
        QRect R = rect();
        if (FEdge == ceSingle || FEdge == ceSingleSunken) {
            qDrawPlainRect(&P, R, palette().color(QPalette::WindowText), 1);
            R.adjust(1, 1, -1, -1);
        }
        // Dark lines above and left, light ones below and right, as a
        // sunken well is lit.
        if (FEdge == ceSunken || FEdge == ceSingleSunken)
            qDrawWinPanel(&P, R, palette(), true);
    }

private:
    TClientEdge FEdge;
};

// Keeps the frame around the widget: its parent, place, visibility and
// stacking follow the widget's; it goes with the widget.
class TEdgeKeeper final : public QObject
{
public:
    TEdgeKeeper(QWidget* Owner, TClientEdge Edge) : QObject(Owner), FOwner(Owner), FFrame(new TEdgeFrame(Edge))
    {
        setObjectName(QStringLiteral("clientEdgeKeeper"));
        Owner->installEventFilter(this);
        Follow();
    }
    ~TEdgeKeeper() override { delete FFrame.data(); }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Watched != FOwner)
            return false;
        switch (Event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            Follow();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Follow()
    {
        if (!FFrame)
            return;
        QWidget* Parent = FOwner->parentWidget();
        if (FFrame->parentWidget() != Parent) {
            FFrame->hide();
            FFrame->setParent(Parent);
        }
        if (!Parent) {
            FFrame->hide();
            return;
        }
        const int E = ClientEdgeWidthOf(FOwner);
        FFrame->setGeometry(FOwner->geometry().adjusted(-E, -E, E, E));
        FFrame->setVisible(!FOwner->isHidden());
        FFrame->stackUnder(FOwner);
    }

    QWidget* FOwner;
    QPointer<TEdgeFrame> FFrame;
};

} // namespace

int ClientEdgeWidth(TClientEdge Edge)
{
    switch (Edge) {
    case ceSingle: return 1;
    case ceSunken: return 2;
    case ceSingleSunken: return 3;
    default: return 0;
    }
}

void SetClientEdge(TWinControl& Control, TClientEdge Edge)
{
    QWidget* Owner = Control.Widget();
    if (!Owner || ClientEdge(Control) == Edge)
        return;
    delete Owner->findChild<TEdgeKeeper*>(QStringLiteral("clientEdgeKeeper"), Qt::FindDirectChildrenOnly);
    Owner->setProperty(EdgeProperty, static_cast<int>(Edge));
    Owner->setProperty(WidthProperty, ClientEdgeWidth(Edge));
    // The bounds stay; the client area inside them grows or shrinks.
    const int E = ClientEdgeWidth(Edge);
    Owner->setGeometry(Control.Left() + E, Control.Top() + E, std::max(Control.Width() - 2 * E, 0),
                       std::max(Control.Height() - 2 * E, 0));
    if (Edge != ceNone)
        new TEdgeKeeper(Owner, Edge);
}

int ClientEdgeWidthOf(const QWidget* Widget)
{
    return Widget ? Widget->property(WidthProperty).toInt() : 0;
}

TClientEdge ClientEdge(const TWinControl& Control)
{
    const QWidget* Owner = Control.Widget();
    return Owner ? static_cast<TClientEdge>(Owner->property(EdgeProperty).toInt()) : ceNone;
}
