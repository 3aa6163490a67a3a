/*
 * Defaults for a design object: no name, image or overlay, plus a listener list made on demand and
 * a count of open updates that silences it.
 */
#include "dsgnobject.h"

#include "osthread.h"

#include "typinfo.h"

constinit const TClassInfo TDsgnObject::ClassInfo =
    MakeClassInfo<TDsgnObject>("TDsgnObject", &TComponent::ClassInfo);

TDsgnObject::TDsgnObject(TComponent* AOwner) : TComponent(AOwner) {}

TDsgnObject::~TDsgnObject()
{
    FDsgnNotify.reset();
}

std::string TDsgnObject::GetDisplayName() const
{
    return {};
}

void TDsgnObject::SetDisplayName(std::string_view) {}

TxmlEventHandlerList* TDsgnObject::GetNotifyList()
{
    if (!FDsgnNotify)
        FDsgnNotify = std::make_unique<TxmlEventHandlerList>();
    return FDsgnNotify.get();
}

int TDsgnObject::GetImageIndex() const
{
    return -1;
}

int TDsgnObject::GetOverlayIndex() const
{
    return -1;
}

void TDsgnObject::Notify(int iEvent, int iAction, TObject* iObject)
{
    // A change announced inside an update is dropped, not queued.
    if (!IsMainThread() || fUpdateCount != 0 || !FDsgnNotify)
        return;
    FDsgnNotify->Notify(this, iEvent, iAction, iObject);
}

void TDsgnObject::NotifyBeginUpdate()
{
    ++fUpdateCount;
}

void TDsgnObject::NotifyEndUpdate()
{
    // An unmatched call leaves the count at 0, the one value at which Notify delivers.
    if (fUpdateCount > 0)
        --fUpdateCount;
}
