#pragma once

// The action bars' list actions and shadow windows.
//
// A list action offers a list of texts and the index of the chosen one (a
// combo control shows it); the static one keeps its texts, the virtual one
// asks for them. A shadow window is a translucent frameless window that a
// popup shows beside itself and hides with itself.

#include "menus.h"

#include "strlists.h"

#include <memory>
#include <string>

class QWidget;

class TCustomListAction : public TCustomAction
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TCustomListAction(TComponent* AOwner);
    ~TCustomListAction() override;

    // -1 when none is chosen; kept within the list.
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value);
    virtual int Count() const = 0;
    virtual std::string Text(int Index) const = 0;

    TNotifyEvent OnItemIndexChange;

private:
    int FItemIndex = -1;
};

class TStaticListAction : public TCustomListAction
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TStaticListAction(TComponent* AOwner);
    ~TStaticListAction() override;

    TStrings& Items() { return *FItems; }
    int Count() const override { return FItems->Count(); }
    std::string Text(int Index) const override { return FItems->Strings(Index); }

private:
    std::unique_ptr<TStringList> FItems;
};

// The count and the text of an item, asked when needed.
using TGetItemCountEvent = TMethod<void(TObject* Sender, int& Count)>;
using TGetVirtualItemEvent = TMethod<void(TObject* Sender, int Index, std::string& Value)>;

class TVirtualListAction : public TCustomListAction
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    using TCustomListAction::TCustomListAction;

    int Count() const override;
    std::string Text(int Index) const override;

    TGetItemCountEvent OnGetItemCount;
    TGetVirtualItemEvent OnGetItem;
};

// Whether popups show shadows; on by default.
bool ShadowsEnabled();
void SetShadowsEnabled(bool Value);

// A translucent frameless window: a shadow strip beside a popup.
class TShadowWindow
{
public:
    TShadowWindow();
    ~TShadowWindow();
    TShadowWindow(const TShadowWindow&) = delete;
    TShadowWindow& operator=(const TShadowWindow&) = delete;

    // Shows the shadow over the screen rectangle R, when shadows are on.
    void Show(const TRect& R);
    void Hide();
    bool Visible() const;
    TRect BoundsRect() const;
    QWidget* Widget() const { return FWidget.get(); }

private:
    std::unique_ptr<QWidget> FWidget;
};
