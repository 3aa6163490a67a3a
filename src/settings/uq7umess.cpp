/*
 * Routes numbered user messages to the handlers that can carry them out, after checking whether
 * the current user may issue them. A handler adds itself to the global manager when built; Execute
 * picks the first one that supports the number, looks the number up in the restriction table, and
 * then hands over a counted parameter record. The manager also keeps the groups of menu actions,
 * filled once at unit start. GlbUMessManager is set between the unit's start and stop and null
 * otherwise, so the code using it tests it first.
 */
#include "uq7umess.h"

#include "uq7glb.h"

#include "utranslate.h"

#include "sysutils.h"
#include "typinfo.h"

#include <algorithm>
#include <array>
#include <utility>

TUMessManager* GlbUMessManager = nullptr;

// ---------------------------------------------------------------- parameters

TExecUMessParams::~TExecUMessParams() = default;

// Works on the value the atomic decrement returns, not on a second reading of the counter, so just
// one of several concurrent releases sees 0 and deletes.
std::int32_t TExecUMessParams::_Release()
{
    const std::int32_t Count = --FRefCount;
    if (Count == 0)
        delete this;
    return Count;
}

// ---------------------------------------------------------------- handlers

TUMESSHandler::TUMESSHandler()
{
    // Runs while the derived part of the handler is not yet built, so the manager may store the
    // pointer here but must not call its virtual methods. A handler made while there is no manager
    // stays unregistered, as nothing adds it later.
    if (GlbUMessManager)
        GlbUMessManager->RegisterHandler(this);
}

TUMESSHandler::~TUMESSHandler()
{
    // Handlers are not owned and can outlive the manager, in which case there is no list left to
    // leave.
    if (GlbUMessManager)
        GlbUMessManager->UnRegisterHandler(this);
}

// ---------------------------------------------------------------- groups

constinit const TClassInfo TGroupActions::ClassInfo =
    MakeClassInfo<TGroupActions>("TGroupActions", &TCollectionItem::ClassInfo);
constinit const TClassInfo TGroupActionss::ClassInfo =
    MakeClassInfo<TGroupActionss>("TGroupActionss", &TCollection::ClassInfo);

TGroupActions::TGroupActions(TCollection* Collection) : TCollectionItem(Collection) {}

// The item class given here is what makes the casts in Add and Items valid: the collection has to
// hold TGroupActions objects.
TGroupActionss::TGroupActionss() : TCollection(&TGroupActions::ClassInfo) {}

bool TGroupActionss::ClearChildren()
{
    Clear();
    return Count() == 0;
}

// ---------------------------------------------------------------- rights

namespace {

struct TUMessRestriction
{
    std::int32_t UMess;
    // A forbidding role: a user who holds it is refused the command.
    std::intptr_t Role;
    std::string_view Refusal;
};

constexpr std::string_view NewRequests =
    "La création de nouvelles requêtes vous est interdite. Veuillez contacter votre administrateur.";
constexpr std::string_view RequestDialog =
    "Le dialogue de sélection des requêtes vous est interdit. Veuillez contacter votre administrateur.";

// The numbers are 2124 plus the ordinal of a menu command: maNewScreen has ordinal 10, hence 2134.
// Commands of one kind share a role, as 2138 and 2211 do. Keep the array size equal to the number
// of rows: a larger size would compile and add blank rows that match message 0. Numbers must stay
// unique, since the search stops at the first match.
constexpr std::array<TUMessRestriction, 13> Restrictions = {{
    {2134, 0x8020001, "La création de nouveaux écrans vous est interdite. Veuillez contacter votre administrateur."},
    {2181, 0x8020001,
     "La création de nouveaux formulaires vous est interdite. Veuillez contacter votre administrateur."},
    {2210, 0x8020001,
     "La création de nouveaux modules de données vous est interdite. Veuillez contacter votre administrateur."},
    {2138, 0x8020002, NewRequests},
    {2211, 0x8020002, NewRequests},
    {2182, 0x8020004, "La modification des formulaires vous est interdite. Veuillez contacter votre administrateur."},
    {2326, 0x8020004, "La modification des écrans vous est interdite. Veuillez contacter votre administrateur."},
    {2179, 0x8020010,
     "La personnalisation de la barre d'outils vous est interdite. Veuillez contacter votre administrateur."},
    {2135, 0x8020020,
     "Le dialogue de sélection des écrans vous est interdit. Veuillez contacter votre administrateur."},
    {2183, 0x8020020,
     "Le dialogue de sélection des formulaires vous est interdit. Veuillez contacter votre administrateur."},
    {2139, 0x8020040, RequestDialog},
    {2149, 0x8020040, RequestDialog},
    {2212, 0x8020040, RequestDialog},
}};

// The result points into the constant table, so it stays valid for the whole run; null means the
// number is unrestricted.
const TUMessRestriction* FindRestriction(std::int32_t iUMess)
{
    for (const TUMessRestriction& R : Restrictions)
        if (R.UMess == iUMess)
            return &R;
    return nullptr;
}

} // namespace

// The table holds the source texts, and translation happens at each call, not when the table is
// built.
std::string UMessRightMessage(std::int32_t iUMess)
{
    if (const TUMessRestriction* R = FindRestriction(iUMess))
        return TranslateString(R->Refusal);
    return TranslateString("Vous n'avez pas les droits suffisants pour réaliser cette opération.");
}

// ---------------------------------------------------------------- the manager

TUMessManager::TUMessManager() = default;

// The groups go with FGroups; the handlers are left alone, as the list holds plain pointers to
// them.
TUMessManager::~TUMessManager() = default;

void TUMessManager::RegisterHandler(TUMESSHandler* iHandler)
{
    // A repeated registration is ignored, so a single UnRegisterHandler is enough to remove the
    // handler.
    if (std::find(FHandlers.begin(), FHandlers.end(), iHandler) == FHandlers.end())
        FHandlers.push_back(iHandler);
}

void TUMessManager::UnRegisterHandler(TUMESSHandler* iHandler)
{
    auto It = std::find(FHandlers.begin(), FHandlers.end(), iHandler);
    if (It != FHandlers.end())
        FHandlers.erase(It);
}

TUMESSHandler* TUMessManager::FindHandler(std::int32_t iUMess) const
{
    // Registration order decides between handlers that support the same number: the one registered
    // earlier gets it.
    for (TUMESSHandler* Handler : FHandlers)
        if (Handler->isSupportedUMess(iUMess))
            return Handler;
    return nullptr;
}

bool TUMessManager::HasRight(std::int32_t iUMess) const
{
    const TUMessRestriction* R = FindRestriction(iUMess);
    if (!R)
        return true;
    // Without a context registry there is no user either, and both cases end in the refusal below.
    TGlbUserContext* User = GlbUserContexts ? GlbUserContexts->CurrentUser() : nullptr;
    // The null test has to come first, as it keeps the role question from being put to a missing
    // user. For 2134, a user holding role 0x8020001 gets the exception and one without it passes.
    if (!User || User->HasInRoles(R->Role))
        throw Exception(UMessRightMessage(iUMess));
    return true;
}

// The handler is looked up before the right is checked, so a restricted number that nobody
// supports gives -1 and raises nothing.
std::intptr_t TUMessManager::Execute(std::int32_t iUMess, TExecUMessParams* iParams)
{
    TUMESSHandler* Handler = FindHandler(iUMess);
    if (!Handler)
        return -1;
    // The result can be ignored: a refusal arrives as an exception, which leaves before the
    // handler runs.
    HasRight(iUMess);
    return Handler->Execute(iUMess, iParams);
}

namespace {

// Holds the creator's reference until the scope ends, on every exit path.
class TUMessParamsRef
{
public:
    TUMessParamsRef() : FParams(new TExecUMessParams) {}
    // Gives back the reference the record was created with. The record is freed here unless a
    // handler took a reference of its own, in which case it lives until that one is released.
    ~TUMessParamsRef() { FParams->_Release(); }
    // A copy would release the same single reference a second time.
    TUMessParamsRef(const TUMessParamsRef&) = delete;
    TUMessParamsRef& operator=(const TUMessParamsRef&) = delete;
    TExecUMessParams* operator->() const { return FParams; }
    TExecUMessParams* Get() const { return FParams; }

private:
    TExecUMessParams* FParams;
};

} // namespace

// Static, so callers need no manager at hand. The pointer argument in the last line selects the
// member overload, which brings in the handler search and the right check.
std::intptr_t TUMessManager::Execute(std::int32_t iDsgnId, std::int32_t iAction)
{
    TUMessParamsRef Params;
    Params->epAction = iAction;
    if (!GlbUMessManager)
        return -1;
    return GlbUMessManager->Execute(iDsgnId, Params.Get());
}

// Runs on this manager, not on the global one, and names it as the caller. The result is dropped,
// so a missing handler goes unreported, while a refusal still raises. The object is passed as a
// plain pointer and is not freed with the record by anything done here.
void TUMessManager::ExecuteAction(std::int32_t iHandler, std::int32_t iAction, TObject* iObject)
{
    TUMessParamsRef Params;
    Params->epCaller = this;
    Params->epData = iObject;
    Params->epAction = iAction;
    Execute(iHandler, Params.Get());
}

void TUMessManager::ExecuteAction(std::int32_t iHandler, std::int32_t iAction, std::string_view iParam)
{
    TUMessParamsRef Params;
    Params->epCaller = this;
    // The text is copied into the record's own string, so a handler that keeps the record does not
    // depend on the caller's buffer.
    Params->epObjectURL = iParam;
    Params->epAction = iAction;
    Execute(iHandler, Params.Get());
}

// Appends without looking for an existing name. InitActionGroups adds three groups called
// gaDialogsEditing, so a name alone does not identify a group; its caption or index tells them
// apart.
TGroupActions* TUMessManager::AddGroup(std::string_view iName, std::string_view iCaption,
                                       const TMenuItemActions& iActions, bool iEditing)
{
    TGroupActions* Group = FGroups.Add();
    Group->gaName = iName;
    Group->gaCaption = iCaption;
    Group->gaActions = iActions;
    Group->gaEditing = iEditing;
    return Group;
}

// Appends to whatever the manager already holds, so a second call would double the groups. The
// order of the calls fixes the indexes that Groups takes.
void InitActionGroups(TUMessManager& Manager)
{
    // Listing an action grants nothing: maCustomizeToolBar is message 2179, which is in the
    // restriction table, and the right is checked only on execution.
    Manager.AddGroup("gaToolBar", "Actions de la barre d'outils",
                     {maInspector, maBtnDesignor, maMoneyFactor, maInversor, maAddFavory, maHelpRef, maHelp,
                      maPdfFile, maShowOutBar, maBtnListMenus, maBtnListLangues, maCustomizeToolBar,
                      maChooseDatabase, maShowMessageBox, maNewMessage, maMsgBoxAdmin},
                     false);
    Manager.AddGroup("gaServerNotEditing", "Actions serveur automate non éditables", {maOpenServer, maCloseServer},
                     false);
    Manager.AddGroup("gaServerEditing", "Actions serveur automate",
                     {maLocalServers, maServers, maAutomates, maStartLocalServer}, true);
    Manager.AddGroup("gaDialogsEditing", "Actions dialogues application",
                     {maOpenApplication, maCloseApplication, maQuit, maAbout, maConfPanel, maUserPreferences,
                      maPortal},
                     true);
    Manager.AddGroup("gaDialogsNotEditing", "Actions dialogues application non éditables",
                     {maOpenPackageBusiness, maOpenPackageObject, maListPackage, maExecuteScript, maListObjects,
                      maListDbmObjects, maChat},
                     false);
    Manager.AddGroup("gaDialogsEditing", "Actions dialogues système",
                     {maOpenTrace, maModeleSQL, maScriptDebuger, maTraceRules, maInitializeCumul, maImport,
                      maDocEditor, maSQLEditor, maCheckObjects, maViewLocks, maViewEventTrace, maExplorer,
                      maDlgTraceEvents, maAnalyseTables, maTagDesigner, maExport, maCheckMenu, maUpdateReports,
                      mawzTextIndex, maBusinessProcess, maCompareDatamart, maGenerateReqTraitement, maDUnit},
                     true);
    Manager.AddGroup("gaDialogsEditing", "Actions import/export", {maImport, maDescImport, mawzXML, maExport}, true);
    Manager.AddGroup("gaDialogsServerEditing", "Actions dialogues système serveur",
                     {maRSSdesigner, maETLdesigner, maNewDataModule, maSvgWorkDesigner, maETLSDATAdesigner}, true);
    Manager.AddGroup("gaDocumentsEditing", "Actions documents système", {mawzWordDoc, maDocuments}, true);
    // An action may belong to several groups: maImport is here and in two of the gaDialogsEditing
    // groups, where the editing flag is true.
    Manager.AddGroup("gaDialogsNotEditing", "Actions dialogues système non éditables",
                     {maImport, maXMLModifications, maRunTimeInfos}, false);
    Manager.AddGroup("gaObjectsInterface", "Actions objets d'interface",
                     {maNewScreen, maOpenScreen, maNewPattern, maOpenPattern, maNewRequest, maRequest,
                      maPrintingEditor, maViewQuery, maNewSchema, maOpenSchema, maExecuteSchema, maModelRek,
                      mawzReket, mawzCube, maOldNewRequest, maOldRequest},
                     true);
    Manager.AddGroup("gaObjectsInterfaceNotEditing", "Actions objets d'interface non éditables",
                     {maScreenFromModel, maModelFromScreen, maOpenDFM, maExecQuery}, false);
    Manager.AddGroup("gaHTMLNotEditing", "Actions HTML non éditables", {maFormToHtml, maDesignHtml, maNewHtml},
                     false);
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUq7UMess()
{
    // The global is set before the groups are filled. Handlers must be built after this point if
    // they are to register.
    GlbUMessManager = new TUMessManager;
    InitActionGroups(*GlbUMessManager);
}

void FinalizeUq7UMess()
{
    // The global becomes null before the manager is deleted, so a handler destroyed during or
    // after the deletion finds no manager and skips unregistering.
    delete std::exchange(GlbUMessManager, nullptr);
}

} // namespace

const TUnit UnitUq7UMess = {"uq7umess", InitializeUq7UMess, FinalizeUq7UMess};
