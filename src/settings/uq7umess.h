#pragma once

// Numbered user messages: the commands of the client's menus and toolbars,
// carried out by whichever handler registers for them. The manager checks
// the current user's restrictions on the commands that can be forbidden and
// keeps the named groups of menu actions that toolbar editors offer.

#include "classes.h"
#include "object.h"
#include "sets.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The menu commands; the user-message number of a command is 2124 + its
// ordinal.
enum TMenuItemAction : std::uint8_t {
    maUnknown, maOpenApplication, maCloseApplication, maOpenPackageBusiness, maOpenPackageObject,
    maOpenTrace, maModeleSQL, maListPackage, maExecuteScript, maQuit, maNewScreen, maOpenScreen,
    maNewPattern, maOpenPattern, maNewRequest, maRequest, maPrintingEditor, maCascade, maTile,
    maReorganize, maReduceAll, maAbout, maScreenFromModel, maModelFromScreen, maOpenDFM, maExecQuery,
    maListObjects, maScriptDebuger, maListDbmObjects, maTraceRules, maChat, maFormToHtml, maConfPanel,
    maInitializeCumul, maImport, maViewQuery, maDescImport, mawzXML, maDocEditor, maSQLEditor,
    maCheckObjects, maOpenServer, maCloseServer, maViewLocks, maInspector, maBtnDesignor,
    maMoneyFactor, maInversor, maAddFavory, maHelpRef, maHelp, maPdfFile, maShowOutBar,
    maBtnListMenus, maBtnListLangues, maCustomizeToolBar, maViewEventTrace, maNewSchema, maOpenSchema,
    maExecuteSchema, maExplorer, maLocalServers, maServers, maAutomates, maStartLocalServer,
    maChooseDatabase, maUserPreferences, maDlgTraceEvents, maAnalyseTables, maTagDesigner, maExport,
    maDesignHtml, maNewHtml, maXMLModifications, maRunTimeInfos, maModelRek, mawzReket, mawzCube,
    mawzWordDoc, maCheckMenu, maDocuments, maUpdateReports, mawzTextIndex, maShowMessageBox,
    maRSSdesigner, maETLdesigner, maNewDataModule, maOldNewRequest, maOldRequest, maBusinessProcess,
    maNewMessage, maMsgBoxAdmin, maPortal, maCompareDatamart, maGenerateReqTraitement, maXmlEditor,
    maSvgWorkDesigner, maBusinessProcessMonitor, maDUnit, maETLSDATAdesigner, maRegEventEditor,
    maExecURL, maHistoriseClasses
};

inline constexpr std::size_t MenuItemActionCount = maHistoriseClasses + 1;
// 103 members: one bit per ordinal, 13 bytes when stored.
using TMenuItemActions = TSet<TMenuItemAction, MenuItemActionCount>;

inline constexpr std::int32_t UMessMenuActionBase = 2124;
inline constexpr std::int32_t UMessOfAction(TMenuItemAction Action)
{
    return UMessMenuActionBase + static_cast<std::int32_t>(Action);
}

// The parameters of one execution. Counted: the creator holds the first
// reference and releases it when done; a handler that keeps the record takes
// one of its own.
class TExecUMessParams : public TObject
{
public:
    TExecUMessParams() = default;
    TExecUMessParams(const TExecUMessParams&) = delete;
    TExecUMessParams& operator=(const TExecUMessParams&) = delete;

    std::int32_t _AddRef() { return ++FRefCount; }
    // Frees the record at 0.
    std::int32_t _Release();
    std::int32_t RefCount() const { return FRefCount.load(); }

    std::int32_t epUMessExec = 0;
    TObject* epTranContext = nullptr;
    TObject* epCaller = nullptr;
    std::string epObjectURL;
    std::string epFileName;
    std::string epParameters;  // name=value pairs joined by "&"
    TObject* epData = nullptr;
    std::int32_t epAction = 0;

protected:
    ~TExecUMessParams() override;

private:
    std::atomic<std::int32_t> FRefCount{1};
};

// Carries out user messages. Registers with GlbUMessManager when made and
// unregisters when destroyed; the manager never owns it.
class TUMESSHandler : public TObject
{
public:
    TUMESSHandler();
    ~TUMESSHandler() override;
    TUMESSHandler(const TUMESSHandler&) = delete;
    TUMESSHandler& operator=(const TUMESSHandler&) = delete;

    virtual bool isSupportedUMess(std::int32_t iUMess) = 0;
    virtual std::intptr_t Execute(std::int32_t iUMess, TExecUMessParams* iParams) = 0;
};

// A named group of menu actions.
class TGroupActions : public TCollectionItem
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    explicit TGroupActions(TCollection* Collection);

    std::string gaName;
    std::string gaCaption;
    TMenuItemActions gaActions;
    bool gaEditing = false;
};

class TGroupActionss : public TCollection
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }

    TGroupActionss();

    TGroupActions* Add() { return static_cast<TGroupActions*>(TCollection::Add()); }
    TGroupActions* Items(int Index) const { return static_cast<TGroupActions*>(TCollection::Items(Index)); }
    // Clears and answers whether the collection is now empty.
    bool ClearChildren();
};

class TUMessManager : public TObject
{
public:
    TUMessManager();
    ~TUMessManager() override;
    TUMessManager(const TUMessManager&) = delete;
    TUMessManager& operator=(const TUMessManager&) = delete;

    // Appends unless already listed.
    void RegisterHandler(TUMESSHandler* iHandler);
    // Removes the first occurrence.
    void UnRegisterHandler(TUMESSHandler* iHandler);
    // The first handler, in registration order, supporting iUMess.
    TUMESSHandler* FindHandler(std::int32_t iUMess) const;
    int HandlerCount() const { return static_cast<int>(FHandlers.size()); }

    // For a restricted number, raises Exception with the refusal text when
    // the calling thread's user holds the forbidding role, or when the
    // thread has no user: the check cannot tell who asks. Other numbers are
    // allowed. True whenever nothing is raised.
    bool HasRight(std::int32_t iUMess) const;
    // -1 without a handler (no right tested); otherwise HasRight, then the
    // handler's result.
    std::intptr_t Execute(std::int32_t iUMess, TExecUMessParams* iParams);
    // Through GlbUMessManager, with parameters carrying only iAction.
    static std::intptr_t Execute(std::int32_t iDsgnId, std::int32_t iAction);
    void ExecuteAction(std::int32_t iHandler, std::int32_t iAction, TObject* iObject);
    void ExecuteAction(std::int32_t iHandler, std::int32_t iAction, std::string_view iParam);

    TGroupActions* AddGroup(std::string_view iName, std::string_view iCaption, const TMenuItemActions& iActions,
                            bool iEditing);
    int GroupCount() const { return FGroups.Count(); }
    TGroupActions* Groups(int Index) const { return FGroups.Items(Index); }
    TGroupActionss& GroupActions() { return FGroups; }

private:
    std::vector<TUMESSHandler*> FHandlers;  // not owned
    TGroupActionss FGroups;
};

// The refusal text of a user-message number, translated; a number outside
// the restriction table gets the general text.
std::string UMessRightMessage(std::int32_t iUMess);
// Adds the default action groups to Manager.
void InitActionGroups(TUMessManager& Manager);

// The one manager, between the unit's start and stop.
extern TUMessManager* GlbUMessManager;

// Starts after uq7glb and sysapplication.
extern const TUnit UnitUq7UMess;
