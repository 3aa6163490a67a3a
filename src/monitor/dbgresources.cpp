#include "dbgresources.h"

#include "rscmngr.h"

#include <utility>

TClassImageList* GlbSysModelImages = nullptr;

constinit const TClassInfo TClassImageList::ClassInfo =
    MakeClassInfo<TClassImageList>("TClassImageList", &TResourceImageList::ClassInfo);

namespace {

constexpr char SysModel[] = "sysmodel";
// The overlays 0 to 3 show the pictures of the same indexes.
constexpr int OverlayImages = 4;

void InitializeDbgResources()
{
    auto* List = new TClassImageList(nullptr);
    List->SetWidth(16);
    List->SetHeight(16);
    List->SetShareImages(true);
    for (int I = 0; I < OverlayImages; ++I)
        List->Overlay(I, I);
    // The name list "sysmodel.txt" of the image folders gives the pictures
    // by index; naming the resource loads them at once.
    List->Resource()->SetName(SysModel);
    List->Resource()->SetResourceName(SysModel);
    GlbSysModelImages = List;
}

void FinalizeDbgResources()
{
    delete std::exchange(GlbSysModelImages, nullptr);
}

} // namespace

// The name list and the pictures come through the resource manager.
const TUnit UnitDbgResources = {"dbgresources", &InitializeDbgResources, &FinalizeDbgResources, {&UnitRscMngr}};
