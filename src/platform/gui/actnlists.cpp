/*
 * Keeps the chosen index of a list action inside its list, asks event handlers for the contents of
 * a virtual list, and drives a Qt window as a popup's shadow. SetItemIndex measures the list
 * through the virtual Count, so each subclass sets its own limit. One process-wide flag decides
 * whether Show does anything; Hide ignores it.
 */
#include "actnlists.h"

#include "forms.h"

#include <QWidget>

#include <algorithm>

namespace {

bool Shadows = true;

// Black at this opacity: the shadow darkens what lies under it.
constexpr double ShadowOpacity = 0.3;

} // namespace

constinit const TClassInfo TCustomListAction::ClassInfo =
    MakeClassInfo<TCustomListAction>("TCustomListAction", &TCustomAction::ClassInfo);
constinit const TClassInfo TStaticListAction::ClassInfo =
    MakeClassInfo<TStaticListAction>("TStaticListAction", &TCustomListAction::ClassInfo);
constinit const TClassInfo TVirtualListAction::ClassInfo =
    MakeClassInfo<TVirtualListAction>("TVirtualListAction", &TCustomListAction::ClassInfo);

TCustomListAction::TCustomListAction(TComponent* AOwner) : TCustomAction(AOwner) {}

TCustomListAction::~TCustomListAction() = default;

void TCustomListAction::SetItemIndex(int Value)
{
    // With 3 items a Value of 7 becomes 2 and -5 becomes -1; an empty list leaves only -1.
    const int Clamped = std::clamp(Value, -1, Count() - 1);
    if (Clamped == FItemIndex)
        return;
    FItemIndex = Clamped;
    if (OnItemIndexChange)
        OnItemIndexChange(this);
}

TStaticListAction::TStaticListAction(TComponent* AOwner)
    : TCustomListAction(AOwner), FItems(std::make_unique<TStringList>())
{
}

TStaticListAction::~TStaticListAction() = default;

int TVirtualListAction::Count() const
{
    int Result = 0;
    if (OnGetItemCount)
        OnGetItemCount(const_cast<TVirtualListAction*>(this), Result);
    // std::clamp in SetItemIndex needs an upper bound of at least -1, so a negative answer counts
    // as an empty list.
    return std::max(Result, 0);
}

std::string TVirtualListAction::Text(int Index) const
{
    std::string Value;
    // Count fires its own event here, so one request for a text can run both handlers.
    if (OnGetItem && Index >= 0 && Index < Count())
        OnGetItem(const_cast<TVirtualListAction*>(this), Index, Value);
    return Value;
}

bool ShadowsEnabled()
{
    return Shadows;
}

void SetShadowsEnabled(bool Value)
{
    Shadows = Value;
}

TShadowWindow::TShadowWindow() : FWidget(std::make_unique<QWidget>())
{
    // The window lets input through and takes no focus, so the popup beside it keeps both.
    FWidget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    FWidget->setAttribute(Qt::WA_ShowWithoutActivating);
    FWidget->setAutoFillBackground(true);
    QPalette Palette = FWidget->palette();
    Palette.setColor(QPalette::Window, Qt::black);
    FWidget->setPalette(Palette);
    FWidget->setWindowOpacity(ShadowOpacity);
}

TShadowWindow::~TShadowWindow() = default;

void TShadowWindow::Show(const TRect& R)
{
    if (!Shadows || R.IsEmpty())
        return;
    FWidget->setGeometry(R.Left, R.Top, R.Width(), R.Height());
    FWidget->show();
}

void TShadowWindow::Hide()
{
    FWidget->hide();
}

bool TShadowWindow::Visible() const
{
    return FWidget->isVisible();
}

TRect TShadowWindow::BoundsRect() const
{
    const QRect G = FWidget->geometry();
    return Bounds(G.x(), G.y(), G.width(), G.height());
}
