/*
 * Makes and frees process-wide objects through three start-up units, each pairing an initialise
 * with a finalise function. The image lists and the string list are null before their unit starts
 * and again after it stops, so code that may run outside that time must test them.
 */
#include "startlists.h"

#include "forms.h"
#include "resources.h"
#include "rscmngr.h"

#include <utility>

TResourceImageList* GlbCodeImages = nullptr;
TResourceImageList* GlbCodeDisabledImages = nullptr;
TResourceImageList* GlbCodeLineImages = nullptr;
TStringList* GlbSharedStrings = nullptr;

namespace {

// The list is made without an owner, so whoever receives it must delete it; here the finaliser
// does.
TResourceImageList* MakeCodeList(std::string_view ResourceName)
{
    auto* List = new TResourceImageList(nullptr);
    List->SetWidth(16);
    List->SetHeight(16);
    List->SetShareImages(true);
    // Last: naming the resource loads its images at once.
    List->Resource()->SetResourceName(ResourceName);
    return List;
}

void InitializeCodeImages()
{
    GlbCodeImages = MakeCodeList("syscode");
    GlbCodeDisabledImages = MakeCodeList("syscodedisabled");
    GlbCodeLineImages = MakeCodeList("syscodeline");
}

void FinalizeCodeImages()
{
    // The exchange clears the global before the destructor runs, so code reached from that
    // destructor sees null and not a half-destroyed list.
    delete std::exchange(GlbCodeLineImages, nullptr);
    delete std::exchange(GlbCodeImages, nullptr);
    delete std::exchange(GlbCodeDisabledImages, nullptr);
}

void InitializeWinCursors()
{
    Screen->SetCursorResource(crWinMover, "CURWINMOVER");
    Screen->SetCursorResource(crWinStretcher, "CURWINSTRETCHER");
}

void FinalizeWinCursors() {}

void InitializeSharedStrings()
{
    GlbSharedStrings = new TStringList;
}

void FinalizeSharedStrings()
{
    delete std::exchange(GlbSharedStrings, nullptr);
}

} // namespace

// The lists find their pictures through the resource manager and register
// with it; the cursors are read from the program's own resources.
const TUnit UnitCodeImages = {"codeimages", &InitializeCodeImages, &FinalizeCodeImages, {&UnitRscMngr}};
const TUnit UnitWinCursors = {"wincursors", &InitializeWinCursors, &FinalizeWinCursors, {&UnitForms, &UnitResources}};
const TUnit UnitSharedStrings = {"sharedstrings", &InitializeSharedStrings, &FinalizeSharedStrings};
