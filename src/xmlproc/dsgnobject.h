#pragma once

// The base of design objects: model objects that a design tool edits and
// that announce their changes to listeners, through the same notification
// interface as XML nodes, so a view observes either alike.

#include "xmlnode.h"

#include "classes.h"

#include <memory>
#include <string>
#include <string_view>

class TDsgnObject : public TComponent, public IxmlNotifier
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TDsgnObject(TComponent* AOwner);
    // Frees the notify list, then the component.
    ~TDsgnObject() override;

    // Counting is the component's: the owner frees the object, never an
    // interface reference.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    // The name, through the two virtual operations below.
    std::string Name() const { return GetDisplayName(); }
    void SetName(std::string_view Value) override { SetDisplayName(Value); }
    // Made on first read.
    TxmlEventHandlerList* NotifyList() { return GetNotifyList(); }
    int ImageIndex() const { return GetImageIndex(); }
    int OverlayIndex() const { return GetOverlayIndex(); }
    int UpdateCount() const { return fUpdateCount; }

    TObject* GetNotifierObject() override { return this; }
    // The empty name here; model objects keep their own.
    std::string GetDisplayName() const override;
    void SetDisplayName(std::string_view Value) override;
    TxmlEventHandlerList* GetNotifyList() override;
    int GetImageIndex() const override;
    int GetOverlayIndex() const override;
    // Delivers (self, iEvent, iAction, iObject) to the notify list, only on
    // the main thread, outside an update, and when the list exists.
    void Notify(int iEvent, int iAction, TObject* iObject) override;
    void NotifyBeginUpdate() override;
    // Ending an update sends nothing by itself; never below 0.
    void NotifyEndUpdate() override;

private:
    std::unique_ptr<TxmlEventHandlerList> FDsgnNotify;
    int fUpdateCount = 0;
};
