#pragma once

// The one style manager of the process: the action-bar style that every
// styled menu, popup menu and toolbar follows, one CSS theme per style, and
// the listeners told when the style, its colours or the enabled state
// change. Client action managers follow its style; styled controls repaint.
//
// GlbStyleManager exists only while its unit runs; outside that time it is
// nullptr and clients neither register nor unregister.

#include "xpactnctrls.h"

#include "actnman.h"

#include "interfaces.h"
#include "lists.h"
#include "units.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IImageList;
class TCustomActionTheme;
class TStyleManager;

// An action manager that follows the style manager's style.
class IClientActionManager : public virtual IInterface
{
public:
    virtual void StyleChanged(TStyleManager* Manager) = 0;
    virtual void ColorMapChanged(TStyleManager* Manager) = 0;
    virtual void EnabledChanged(TStyleManager* Manager) = 0;
};

// A styled control that repaints when the style or its colours change.
class IControlStyleNotify : public virtual IInterface
{
public:
    virtual void ControlStyleChanged(TStyleManager* Manager) = 0;
};

// A style and its theme. The list owns the pairs, not the themes.
class TColorMapItem : public TObject
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TActionBarStyleEx* aStyle = nullptr;
    TCustomActionTheme* aColorMap = nullptr;
};

class TColorMapList : public TList
{
public:
    TColorMapList() = default;
    ~TColorMapList() override;

    TColorMapItem* Add();
    // ItemClass must inherit from TColorMapItem.
    TColorMapItem* Add(TClass ItemClass);
    TColorMapItem* Add(TActionBarStyleEx* AStyle, TCustomActionTheme* AColorMap);
    // The theme of the first pair holding that very style; nullptr when none.
    TCustomActionTheme* Find(const TActionBarStyleEx* AStyle) const;
    void Clear() override;
    TColorMapItem* getItem(int Index) const;
};

class TStyleManager : public TActionManager
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    // Takes the Office style.
    explicit TStyleManager(TComponent* AOwner);
    ~TStyleManager() override;

    // Adds the client, then tells it the enabled state and the style.
    void RegisterClient(IClientActionManager* Client);
    // An unknown client is ignored.
    void UnregisterClient(IClientActionManager* Client);
    // Adds the control, then tells it the style.
    void RegisterControl(IControlStyleNotify* Control);
    void UnRegisterControl(IControlStyleNotify* Control);

    // The base name (no folder, no extension) of the last sheet loaded
    // through LoadCss.
    const std::string& CurrentStyle() const { return fCurrentStyle; }
    bool Enabled() const { return fEnabled; }
    // A change tells every client, then every control.
    void SetEnabled(bool Value);
    // The theme of the current style, made on first use and kept for the
    // manager's life. A style without a theme class of its own raises
    // EInvalidCast "Invalid class typecast".
    TCustomActionTheme* ColorMap();

    // The theme reads FileName (when it differs from its own); every client
    // and control is told of the style.
    void LoadCss(std::string_view FileName);
    // The theme reads its sheet again; then as LoadCss.
    void Refresh();

    // The style saved for the current user, when it names a registered
    // style's class (letter case counts); anything else leaves the style.
    void LoadFromRegistry();
    // Saves the current style's class name; a key that cannot be opened is
    // skipped.
    void SaveToRegistry();
    // "\Software\<program file name>\Style" of the current user.
    virtual std::string GetRegistryKey();

protected:
    // The manager's own style-change event: the theme is looked up again.
    virtual void DoStyleChanged(TObject* Sender);

private:
    enum TNotifyKind { nkStyle, nkColorMap, nkEnabled };
    // A round of notifications under way over one list: the listeners below
    // Bound are those still to tell (clients, last first) or those told
    // (controls, first first). Rounds nest when a listener starts another.
    struct TNotifyRound
    {
        bool Clients;
        std::size_t Bound;
    };
    void Notify(TNotifyKind Kind);
    // A listener taken out at Index while rounds are under way: the rounds
    // go on with the others, each told once.
    void ListenerRemoved(bool Clients, std::size_t Index);
    void ColorMapChange(TObject* Sender);

    std::unique_ptr<std::vector<IControlStyleNotify*>> fControls;         // made on first registration
    std::unique_ptr<std::vector<IClientActionManager*>> fClientManagers;  // made on first registration
    std::vector<TNotifyRound*> fRounds;
    std::unique_ptr<TColorMapList> fColorMaps;
    TCustomActionTheme* fColorMap = nullptr;
    std::string fCurrentStyle;
    bool fEnabled = true;
};

// An action manager of the styled menus: takes the style manager's style
// and hands out its own image list to the styled controls.
class TClientActionManager : public TActionManager, public IClientActionManager, public IClientActionManagerExt
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TClientActionManager(TComponent* AOwner);
    ~TClientActionManager() override;

    // Components are freed by their owner: the count is not used.
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }

    IImageList* ImageList() const { return fImageList; }
    void SetImageList(IImageList* Value) { fImageList = Value; }
    // The style manager's theme; nullptr without a style manager.
    TCustomActionTheme* ColorMap() const;

    void StyleChanged(TStyleManager* Manager) override;
    void EnabledChanged(TStyleManager*) override {}
    void ColorMapChanged(TStyleManager*) override {}
    IImageList* GetImageList() override { return fImageList; }

private:
    IImageList* fImageList = nullptr;
};

// Nullptr outside the style manager unit's life.
extern TStyleManager* GlbStyleManager;

// The style manager's theme; nullptr without a style manager.
TCustomActionTheme* CurrentColorMap();

// Creates GlbStyleManager without owner; starts after UnitOfficeStyle.
extern const TUnit UnitStyleManager;
