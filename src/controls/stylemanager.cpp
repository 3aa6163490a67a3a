/*
 * Keeps one action-bar style for the process, finds or makes the theme that goes with it, and
 * tells registered clients and controls about changes. A style change drops the remembered theme
 * first and then starts a round of notifications, so a listener asking for the colour map gets the
 * one of the new style. Listeners are held as plain pointers and must unregister before they die.
 * They may register or unregister during a round, because rounds under way are tracked and
 * adjusted.
 */
#include "stylemanager.h"

#include "actnthemes.h"
#include "officestyle.h"

#include "actncolormaps.h"

#include "registry.h"

#include "appfolder.h"

#include "fileutil.h"
#include "sysutils.h"
#include "xmlcss.h"

#include <algorithm>
#include <utility>

TStyleManager* GlbStyleManager = nullptr;

constinit const TClassInfo TColorMapItem::ClassInfo =
    MakeClassInfo<TColorMapItem>("TColorMapItem", &TObject::ClassInfo);
constinit const TClassInfo TStyleManager::ClassInfo =
    MakeClassInfo<TStyleManager>("TStyleManager", &TActionManager::ClassInfo);
constinit const TClassInfo TClientActionManager::ClassInfo =
    MakeClassInfo<TClientActionManager>("TClientActionManager", &TActionManager::ClassInfo);

// Colour-map list

TColorMapList::~TColorMapList() { Clear(); }

TColorMapItem* TColorMapList::Add() { return Add(&TColorMapItem::ClassInfo); }

// The check comes before the instance is made because getItem casts every stored pointer to
// TColorMapItem without testing it. A null class raises the same error.
TColorMapItem* TColorMapList::Add(TClass ItemClass)
{
    if (!ItemClass || !ItemClass->InheritsFrom(&TColorMapItem::ClassInfo))
        throw EInvalidCast("Invalid class typecast");
    auto* Item = static_cast<TColorMapItem*>(ItemClass->CreateInstance());
    TList::Add(Item);
    return Item;
}

TColorMapItem* TColorMapList::Add(TActionBarStyleEx* AStyle, TCustomActionTheme* AColorMap)
{
    TColorMapItem* Item = Add();
    Item->aStyle = AStyle;
    Item->aColorMap = AColorMap;
    return Item;
}

// Compares pointers, so two styles of the same class count as different. A null style can match
// too: ColorMap stores its theme under null when no style is set.
TCustomActionTheme* TColorMapList::Find(const TActionBarStyleEx* AStyle) const
{
    for (int I = 0; I < Count(); ++I)
        if (getItem(I)->aStyle == AStyle)
            return getItem(I)->aColorMap;
    return nullptr;
}

void TColorMapList::Clear()
{
    // The pairs are deleted while the base list still holds their pointers; the themes they point
    // to are left alone.
    for (int I = 0; I < Count(); ++I)
        delete getItem(I);
    TList::Clear();
}

TColorMapItem* TColorMapList::getItem(int Index) const { return static_cast<TColorMapItem*>(Items(Index)); }

// Style manager

TStyleManager::TStyleManager(TComponent* AOwner)
    : TActionManager(AOwner), fColorMaps(std::make_unique<TColorMapList>())
{
    // Attached before the first SetStyle, so the handler is already in place for the initial
    // style.
    OnStyleChanged = TNotifyEvent(this, &TStyleManager::DoStyleChanged);
    SetStyle(OfficeStyle);
}

TStyleManager::~TStyleManager()
{
    // The themes go with the components this manager owns, after this body:
    // none may reach back into a half-destroyed manager.
    for (int I = 0; I < fColorMaps->Count(); ++I)
        fColorMaps->getItem(I)->aColorMap->OnColorChange = nullptr;
}

// Duplicates are not filtered: a client registered twice is told twice, and each unregistering
// removes one entry. The client is called back before this returns, so it must be ready to answer
// by then.
void TStyleManager::RegisterClient(IClientActionManager* Client)
{
    if (!Client)
        return;
    if (!fClientManagers)
        fClientManagers = std::make_unique<std::vector<IClientActionManager*>>();
    fClientManagers->push_back(Client);
    Client->EnabledChanged(this);
    Client->StyleChanged(this);
}

void TStyleManager::UnregisterClient(IClientActionManager* Client)
{
    if (!fClientManagers)
        return;
    const auto At = std::ranges::find(*fClientManagers, Client);
    if (At == fClientManagers->end())
        return;
    ListenerRemoved(true, static_cast<std::size_t>(At - fClientManagers->begin()));
    fClientManagers->erase(At);
}

void TStyleManager::RegisterControl(IControlStyleNotify* Control)
{
    if (!Control)
        return;
    if (!fControls)
        fControls = std::make_unique<std::vector<IControlStyleNotify*>>();
    fControls->push_back(Control);
    Control->ControlStyleChanged(GlbStyleManager);
}

void TStyleManager::UnRegisterControl(IControlStyleNotify* Control)
{
    if (!fControls)
        return;
    const auto At = std::ranges::find(*fControls, Control);
    if (At == fControls->end())
        return;
    ListenerRemoved(false, static_cast<std::size_t>(At - fControls->begin()));
    fControls->erase(At);
}

void TStyleManager::SetEnabled(bool Value)
{
    if (fEnabled == Value)
        return;
    // Stored before the round, so listeners that read Enabled see the new value.
    fEnabled = Value;
    Notify(nkEnabled);
}

// Keeps Bound on the same listener once the list closes up. With clients A, B, C, a round tells C
// and has Bound 2; if C then removes A, index 0 is below 2, Bound becomes 1, and the next client
// told is B, now at index 0.
void TStyleManager::ListenerRemoved(bool Clients, std::size_t Index)
{
    for (TNotifyRound* Round : fRounds)
        if (Round->Clients == Clients && Index < Round->Bound)
            --Round->Bound;
}

// Clients are told from the last to the first, controls from the first to the last. A client added
// midway lands above Bound and is skipped, having been told on registration; a control added
// midway is still reached by the round.
void TStyleManager::Notify(TNotifyKind Kind)
{
    // A listener told may unregister itself or another, or register one:
    // the round follows the list as it is now.
    struct TRoundGuard
    {
        std::vector<TNotifyRound*>& Rounds;
        TNotifyRound Round;
        TRoundGuard(std::vector<TNotifyRound*>& R, bool Clients, std::size_t Bound) : Rounds(R), Round{Clients, Bound}
        {
            Rounds.push_back(&Round);
        }
        // Takes the round off the list even when a listener throws, so no pointer to a dead stack
        // object remains.
        ~TRoundGuard() { std::erase(Rounds, &Round); }
        TRoundGuard(const TRoundGuard&) = delete;
        TRoundGuard& operator=(const TRoundGuard&) = delete;
    };
    if (fClientManagers) {
        TRoundGuard Guard(fRounds, true, fClientManagers->size());
        TNotifyRound& Round = Guard.Round;
        while (Round.Bound > 0 && Round.Bound <= fClientManagers->size()) {
            // Bound drops before the call, so a client that unregisters itself has an index equal
            // to Bound and the round needs no adjusting.
            IClientActionManager* Client = (*fClientManagers)[--Round.Bound];
            switch (Kind) {
            case nkStyle: Client->StyleChanged(this); break;
            case nkColorMap: Client->ColorMapChanged(this); break;
            case nkEnabled: Client->EnabledChanged(this); break;
            }
        }
    }
    if (fControls) {
        TRoundGuard Guard(fRounds, false, 0);
        TNotifyRound& Round = Guard.Round;
        while (Round.Bound < fControls->size())
            (*fControls)[Round.Bound++]->ControlStyleChanged(this);
    }
}

void TStyleManager::DoStyleChanged(TObject*)
{
    fColorMap = nullptr;
    Notify(nkStyle);
}

void TStyleManager::ColorMapChange(TObject*) { Notify(nkColorMap); }

// Tries the remembered theme, then the list of themes already made, and only then creates one,
// owned by this manager.
TCustomActionTheme* TStyleManager::ColorMap()
{
    if (fColorMap)
        return fColorMap;
    if (TCustomActionTheme* Found = fColorMaps->Find(Style())) {
        fColorMap = Found;
        return fColorMap;
    }
    TActionBarStyleEx* Current = Style();
    // Without a style the Office colour map is used.
    TClass MapClass = Current ? Current->GetColorMapClass(nullptr) : &TOfficeColorMap::ClassInfo;
    auto* Made = static_cast<TCustomActionBarColorMap*>(MapClass->CreateInstance(this));
    TCustomActionTheme* Theme = nullptr;
    if (Current && (Current == XPStyle || Current == StandardStyle)) {
        // The platform's own styles have plain colour maps: a theme of their
        // look takes the colours over.
        if (Current == XPStyle)
            Theme = new TXPTheme(this);
        else
            Theme = new TStandardTheme(this);
        Theme->Assign(Made);
        delete Made;
    } else {
        Theme = dynamic_cast<TCustomActionTheme*>(Made);
        if (!Theme)
            throw EInvalidCast("Invalid class typecast");
    }
    // Attached only after the colours have been copied, so filling a new theme starts no round of
    // notifications.
    Theme->OnColorChange = TNotifyEvent(this, &TStyleManager::ColorMapChange);
    fColorMaps->Add(Current, Theme);
    fColorMap = Theme;
    return fColorMap;
}

void TStyleManager::LoadCss(std::string_view FileName)
{
    // Set before the round so that listeners read the new name; "themes/Dark.css" gives "Dark".
    fCurrentStyle = ChangeFileExt(ExtractFileName(FileName), "");
    ColorMap()->SetCssFileName(FileName);
    // Notifies directly and not through DoStyleChanged: the style is the same, so the remembered
    // theme stays valid.
    Notify(nkStyle);
}

void TStyleManager::Refresh()
{
    ColorMap()->Refresh();
    Notify(nkStyle);
}

std::string TStyleManager::GetRegistryKey()
{
    // The file name keeps its extension: for "app.exe" the key is "\Software\app.exe\Style".
    return "\\Software\\" + ExtractFileName(ModuleFileName()) + "\\Style";
}

void TStyleManager::SaveToRegistry()
{
    if (!Style())
        return;
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    if (!Reg.OpenKey(GetRegistryKey(), /*CanCreate=*/true))
        return;
    Reg.WriteString("Name", Style()->ClassName());
}

void TStyleManager::LoadFromRegistry()
{
    TRegistry Reg;
    Reg.SetRootKey(HKEY_CURRENT_USER);
    if (!Reg.OpenKeyReadOnly(GetRegistryKey()))
        return;
    const std::string Name = Reg.ReadString("Name");
    if (Name.empty())
        return;
    // Looks for the class name that SaveToRegistry wrote; the first registered style of that class
    // wins.
    for (int I = 0; I < ActnBarStyleCount(); ++I) {
        TActionBarStyleEx* Candidate = ActnBarStyles(I);
        if (Name == Candidate->ClassName()) {
            SetStyle(Candidate);
            return;
        }
    }
}

// Client action manager

TClientActionManager::TClientActionManager(TComponent* AOwner) : TActionManager(AOwner)
{
    if (!GlbStyleManager)
        return;
    // Registering already calls StyleChanged on this object. As the constructor is still running,
    // that call reaches this class's version and not an override in a derived class.
    GlbStyleManager->RegisterClient(this);
    SetStyle(GlbStyleManager->Style());
}

TClientActionManager::~TClientActionManager()
{
    // The style manager may be gone first at shutdown; while it lives, its list must not keep a
    // pointer to this object.
    if (GlbStyleManager)
        GlbStyleManager->UnregisterClient(this);
}

TCustomActionTheme* TClientActionManager::ColorMap() const { return CurrentColorMap(); }

void TClientActionManager::StyleChanged(TStyleManager* Manager)
{
    SetStyle(Manager->Style());
    // The handler receives the style manager as sender, not this action manager.
    if (OnStyleChanged)
        OnStyleChanged(Manager);
}

TCustomActionTheme* CurrentColorMap() { return GlbStyleManager ? GlbStyleManager->ColorMap() : nullptr; }

namespace {

// The global is set only after the constructor returns, so code run during construction still
// finds it null.
void InitializeStyleManager() { GlbStyleManager = new TStyleManager(nullptr); }

// Clients freed while the manager goes find it gone already.
void FinalizeStyleManager() { delete std::exchange(GlbStyleManager, nullptr); }

} // namespace

// The Office style unit must run first because the manager's constructor takes OfficeStyle.
const TUnit UnitStyleManager = {"stylemanager", &InitializeStyleManager, &FinalizeStyleManager,
                                 {&UnitXmlCss, &UnitOfficeStyle}};
