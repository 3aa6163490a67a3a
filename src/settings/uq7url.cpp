/*
 * Splits internal URLs into scheme and path, and sends each one either to a numbered user message
 * or to the first listed handler that accepts it. Handlers list themselves with the global manager
 * as they are constructed, so the manager has to exist before them. DefaultExecuteForm, installed
 * as the manager's form opener, builds a "frm" URL and a counted parameter record, lets a callback
 * change both, and passes them to the manager. The record travels by pointer through the handlers,
 * while user messages get their own record filled from it.
 */
#include "uq7url.h"

#include "uq7umess.h"

#include "ucontnrs.h"
#include "uq7cst.h"
#include "uq7tools.h"

#include "format.h"
#include "sysutils.h"
#include "ustring.h"
#include "variants.h"

#include <algorithm>
#include <utility>

// Both globals are null outside the time between InitializeUq7Url and FinalizeUq7Url, which is why
// the users below test them first.
TURLManager* GlbURLManager = nullptr;
TMenuURLHandler* GlbMenuURLHandler = nullptr;

// ---------------------------------------------------------------- URL pieces

std::string URLScheme(std::string_view URL)
{
    const std::size_t Colon = URL.find(':');
    if (Colon == std::string_view::npos)
        return {};
    return std::string(URL.substr(0, Colon));
}

std::string URLPath(std::string_view URL)
{
    const std::size_t Colon = URL.find(':');
    if (Colon == std::string_view::npos)
        return {};
    const std::size_t Start = Colon + 3;
    // Without this test a short URL such as "frm:" would make substr raise out_of_range.
    if (Start >= URL.size())
        return {};
    return std::string(URL.substr(Start));
}

std::int32_t FormURLActionIndex(std::string_view URL)
{
    std::string Path = URLPath(URL);
    const std::size_t Slash = Path.find('/');
    if (Slash != std::string::npos)
        Path.resize(Slash);
    return StrToIntDefault(Path, -1);
}

// ---------------------------------------------------------------- parameters

TExecURLParams::TExecURLParams() = default;

TExecURLParams::TExecURLParams(const TExecURLParams* p)
{
    Assign(p);
}

TExecURLParams::~TExecURLParams() = default;

std::int32_t TExecURLParams::_Release()
{
    // The decremented value is kept in a local: another holder may change the counter right after,
    // and once the record is deleted the member can't be read.
    const std::int32_t Count = --FRefCount;
    if (Count == 0)
        delete this;
    return Count;
}

// The object pointers are copied as they are, so both records then refer to the same objects.
// FRefCount is left alone, because the references held on this record don't change with its
// contents.
void TExecURLParams::Assign(const TExecURLParams* p)
{
    if (!p)
        return;
    epURLToExec = p->epURLToExec;
    epTranContext = p->epTranContext;
    epCaller = p->epCaller;
    epDataBaseURL = p->epDataBaseURL;
    epObjectURL = p->epObjectURL;
    epFormOptions = p->epFormOptions;
    epFormTitle = p->epFormTitle;
    epOnTerminate = p->epOnTerminate;
    epData = p->epData;
    epFormParams = p->epFormParams;
    epModalResult = p->epModalResult;
    epInParameters = p->epInParameters;
    epOutParameters = p->epOutParameters;
}

// Options are only added here. Calling this with fmmNone after a modal mode leaves seoModal set.
void TExecURLParams::setModalMode(TFormModalMode Value)
{
    switch (Value) {
    case fmmNone:
        return;
    case fmmModalInSameContext:
        epFormOptions.Include(seoModal).Include(seoKeepContext);
        return;
    case fmmModalInSeparateContext:
        epFormOptions.Include(seoModal);
        return;
    }
    throw Exception("Unsupported form modal mode");
}

// ---------------------------------------------------------------- handlers

TURLHandler::TURLHandler()
{
    // A handler made while there is no manager stays unlisted. The pointer is stored before the
    // derived part is constructed, so no URL may be looked up until the constructor has finished.
    if (GlbURLManager)
        GlbURLManager->RegisterHandler(this);
}

TURLHandler::~TURLHandler()
{
    if (GlbURLManager)
        GlbURLManager->UnRegisterHandler(this);
}

bool TMenuURLHandler::isSupportedURL(std::string_view iURL)
{
    return SameText(URLScheme(iURL), "ToMenu");
}

std::intptr_t TMenuURLHandler::Execute(std::string_view iURL, TExecURLParams*)
{
    if (!GlbUMessManager)
        return -1;
    return GlbUMessManager->Execute(FormURLActionIndex(iURL), nullptr);
}

// ---------------------------------------------------------------- the manager

TURLManager::TURLManager() = default;

TURLManager::~TURLManager() = default;

void TURLManager::RegisterHandler(TURLHandler* iHandler)
{
    // Listing a handler once at most means the single erase in UnRegisterHandler removes it
    // completely.
    if (std::find(FHandlers.begin(), FHandlers.end(), iHandler) == FHandlers.end())
        FHandlers.push_back(iHandler);
}

void TURLManager::UnRegisterHandler(TURLHandler* iHandler)
{
    auto It = std::find(FHandlers.begin(), FHandlers.end(), iHandler);
    if (It != FHandlers.end())
        FHandlers.erase(It);
}

TURLHandler* TURLManager::FindHandler(std::string_view iURL) const
{
    // Registration order is the precedence: when two handlers accept a URL, the one registered
    // earlier gets it.
    for (TURLHandler* Handler : FHandlers)
        if (Handler->isSupportedURL(iURL))
            return Handler;
    return nullptr;
}

namespace {

// The user-message parameters of a numbered "frm" URL: the form parameters,
// then each input parameter as name=value, joined by "&".
void FillUMessParams(const TExecURLParams& Source, TExecUMessParams& Target)
{
    if (!Source.epFormParams.empty())
        Target.epParameters = Source.epFormParams;
    IParameter* In = Source.epInParameters.Get();
    if (!In)
        return;
    int Index = -1;
    // epFileName is copied to its own field, yet it also stays among the name=value pairs that the
    // loop appends.
    if (In->Find("epFileName", Index))
        Target.epFileName = VarToStr(In->Values(Index));
    const int Count = In->Count();
    for (int I = 0; I < Count; ++I) {
        // The separator depends on the text so far, not on I, so form parameters "a=1" and an
        // input x=2 give "a=1&x=2", while no form parameters give "x=2".
        if (!Target.epParameters.empty())
            Target.epParameters += '&';
        Target.epParameters += In->Names(I);
        Target.epParameters += '=';
        Target.epParameters += VarToStr(In->Values(I));
    }
}

// The creator's reference on user-message parameters, released on every exit.
class TUMessParamsHolder
{
public:
    ~TUMessParamsHolder()
    {
        if (Params)
            Params->_Release();
    }
    TExecUMessParams* Params = nullptr;
};

} // namespace

std::intptr_t TURLManager::Execute(std::string_view iURL, TExecURLParams* iParams)
{
    const std::int32_t FormIndex = SameText(URLScheme(iURL), "frm") ? FormURLActionIndex(iURL) : -1;
    if (FormIndex == -1) {
        TURLHandler* Handler = FindHandler(iURL);
        return Handler ? Handler->Execute(iURL, iParams) : -1;
    }
    // A number whose message would lie beyond 32 bits names no command.
    if (FormIndex > INT32_MAX - UMessMenuActionBase)
        return -1;
    // Declared before the record is made, so the early return without a message manager releases
    // it too. Without iParams it stays null and the message receives null.
    TUMessParamsHolder Holder;
    if (iParams) {
        Holder.Params = new TExecUMessParams;
        FillUMessParams(*iParams, *Holder.Params);
    }
    if (!GlbUMessManager)
        return -1;
    return GlbUMessManager->Execute(FormIndex + UMessMenuActionBase, Holder.Params);
}

// ---------------------------------------------------------------- forms

std::string BuildFormURL(std::string_view iClassName, std::string_view iFormName, std::string_view iOID,
                         std::string_view iFilter, bool iForceInsert)
{
    std::string Url = "frm://";
    Url += iFormName;
    bool HasParameter = false;
    // An OID takes precedence over iForceInsert: with both, the URL carries the OID and no
    // seoInsert.
    if (!iOID.empty()) {
        Url += '/';
        Url += iOID;
        Url += '/';
    } else if (iForceInsert) {
        Url += "//?seoInsert=Yes";
        HasParameter = true;
    } else {
        Url += "//";
    }
    auto Separator = [&] { return std::exchange(HasParameter, true) ? '&' : '?'; };
    if (!iClassName.empty()) {
        Url += Separator();
        Url += "object=";
        Url += iClassName;
    }
    if (!iFilter.empty()) {
        Url += Separator();
        Url += "filter=\"";
        Url += iFilter;
        Url += '"';
    }
    return Url;
}

bool DefaultExecuteForm(TObject* Sender, std::string_view iClassName, std::string_view iFormName,
                        std::string_view iOID, std::string_view iFilter, std::string_view iDatabaseURL,
                        std::string_view iArguments, IParameter* iInIParameters, bool iForceInsert,
                        const TBeforeExecuteCallBack& cbBeforeExecuteUrl, TQ7FormOptions setFormOptions)
{
    std::string Url = BuildFormURL(iClassName, iFormName, iOID, iFilter, iForceInsert);
    TExecURLParams* Params = new TExecURLParams;
    // Whatever record the callback leaves in Params is the one released.
    struct TRelease
    {
        TExecURLParams*& P;
        ~TRelease()
        {
            if (P)
                P->_Release();
        }
    } Release{Params};

    // This is a copy taken before the callback runs, so a callback that rewrites Url must also set
    // epURLToExec if the two are to agree.
    Params->epURLToExec = Url;
    Params->epCaller = Sender;
    Params->epFormOptions = setFormOptions;
    if (iForceInsert)
        Params->epFormOptions.Include(seoInsert);
    Params->epInParameters = iInIParameters;
    Params->epFormParams = iArguments;
    Params->epDataBaseURL = iDatabaseURL;
    if (!iOID.empty() || !iFilter.empty()) {
        Params->epObjectURL = Format("obj://%s/%s", {iClassName, iOID});
        if (!iFilter.empty()) {
            Params->epObjectURL += "?filter=\"";
            Params->epObjectURL += iFilter;
            Params->epObjectURL += '"';
        }
    }
    if (cbBeforeExecuteUrl)
        cbBeforeExecuteUrl(Url, Params);
    if (!GlbURLManager)
        return true;
    // Only a result of 1 answers false; the -1 for a URL that nothing handles answers true, as
    // does having no manager.
    return GlbURLManager->Execute(Url, Params) != 1;
}

// ---------------------------------------------------------------- unit

namespace {

void InitializeUq7Url()
{
    // The manager comes first because the handler's constructor registers through GlbURLManager.
    GlbURLManager = new TURLManager;
    GlbURLManager->ExecuteForm = &DefaultExecuteForm;
    GlbMenuURLHandler = new TMenuURLHandler;
}

void FinalizeUq7Url()
{
    // The reverse order lets the handler unregister from a live manager. Each global is null
    // before its object is destroyed, so a handler that outlives the manager skips unregistering.
    delete std::exchange(GlbMenuURLHandler, nullptr);
    delete std::exchange(GlbURLManager, nullptr);
}

} // namespace

const TUnit UnitUq7Url = {"uq7url", InitializeUq7Url, FinalizeUq7Url};
