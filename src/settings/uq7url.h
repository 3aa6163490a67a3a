#pragma once

// Internal URLs: code opens forms and runs commands by URL. A handler says
// which URLs it serves; the manager gives a URL to the first that accepts it.
// "frm" URLs whose form part is a number run user messages instead, and
// "ToMenu" URLs run the user message they name.

#include "interfaces.h"
#include "methods.h"
#include "object.h"
#include "sets.h"
#include "units.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IParameter;
class IStreamList;

// The text before the first ":"; empty without one.
std::string URLScheme(std::string_view URL);
// The text from the third character after the first ":" (the two after the
// colon are skipped whatever they are); empty without ":".
std::string URLPath(std::string_view URL);
// URLPath cut before its first "/", as an integer; -1 when it is none.
std::int32_t FormURLActionIndex(std::string_view URL);

enum TQ7FormOption : std::uint8_t {
    seoDisableDesign, seoReadOnly, seoDesign, seoInsert, seoUpdate, seoModal, seoNoNavigate, seoNoModify,
    seoOKCancel, seoSetContext, seoKeepContext, seoHistoryLess, seoFavoryLess, seoNoVisualInterface,
    seoAllocContext, seoRootForm, seoNoRegistrySave, seoNotDocked
};
// One bit per ordinal in a 32-bit word.
using TQ7FormOptions = TSet<TQ7FormOption, 32>;

enum TFormModalMode : std::uint8_t { fmmNone, fmmModalInSameContext, fmmModalInSeparateContext };

using TOnTerminateEvent = TMethod<void(TObject* Sender, std::string_view Value)>;

// The parameters of one URL execution. Counted: the creator holds the first
// reference and releases it; a handler that keeps the record takes its own.
class TExecURLParams : public TObject
{
public:
    TExecURLParams();
    // A copy of p (Assign), or an empty record without p.
    explicit TExecURLParams(const TExecURLParams* p);
    TExecURLParams(const TExecURLParams&) = delete;
    TExecURLParams& operator=(const TExecURLParams&) = delete;

    std::int32_t _AddRef() { return ++FRefCount; }
    // Frees the record at 0.
    std::int32_t _Release();
    std::int32_t RefCount() const { return FRefCount.load(); }

    // Copies every field but epOriginalUrl and epOutStreamList, with new
    // references on the interfaces; nothing without p.
    virtual void Assign(const TExecURLParams* p);
    // Adds the options of a modal mode; raises Exception "Unsupported form
    // modal mode" for a value outside the enumeration.
    void setModalMode(TFormModalMode Value);

    std::string epURLToExec;
    TObject* epTranContext = nullptr;
    TObject* epCaller = nullptr;
    std::string epDataBaseURL;
    std::string epObjectURL;
    TQ7FormOptions epFormOptions;
    std::string epFormTitle;
    TOnTerminateEvent epOnTerminate;
    TObject* epData = nullptr;
    std::string epOriginalUrl;
    std::string epFormParams;
    std::int32_t epModalResult = 0;
    TIntfPtr<IParameter> epInParameters;
    TIntfPtr<IParameter> epOutParameters;
    TIntfPtr<IStreamList> epOutStreamList;

protected:
    ~TExecURLParams() override;

private:
    std::atomic<std::int32_t> FRefCount{1};
};

// Serves URLs. Registers with GlbURLManager when made and unregisters when
// destroyed; the manager never owns it.
class TURLHandler : public TObject
{
public:
    TURLHandler();
    ~TURLHandler() override;
    TURLHandler(const TURLHandler&) = delete;
    TURLHandler& operator=(const TURLHandler&) = delete;

    virtual bool isSupportedURL(std::string_view iURL) = 0;
    virtual std::intptr_t Execute(std::string_view iURL, TExecURLParams* iParams) = 0;
};

// May change the URL and the parameters before they run; a callback that
// replaces ep releases the record it drops.
using TBeforeExecuteCallBack = TMethod<void(std::string& aUrl, TExecURLParams*& ep)>;

// Opens a form on an object; answers false exactly when the execution
// returned 1.
using TExecFormHandler = bool (*)(TObject* Sender, std::string_view iClassName, std::string_view iFormName,
                                  std::string_view iOID, std::string_view iFilter, std::string_view iDatabaseURL,
                                  std::string_view iArguments, IParameter* iInIParameters, bool iForceInsert,
                                  const TBeforeExecuteCallBack& cbBeforeExecuteUrl, TQ7FormOptions setFormOptions);

class TURLManager : public TObject
{
public:
    TURLManager();
    ~TURLManager() override;
    TURLManager(const TURLManager&) = delete;
    TURLManager& operator=(const TURLManager&) = delete;

    // Appends unless already listed.
    void RegisterHandler(TURLHandler* iHandler);
    // Removes the first occurrence.
    void UnRegisterHandler(TURLHandler* iHandler);
    TURLHandler* FindHandler(std::string_view iURL) const;
    int HandlerCount() const { return static_cast<int>(FHandlers.size()); }

    // A "frm" URL with a numbered form runs user message 2124 + number;
    // any other URL goes to its handler. -1 when nothing handles it.
    std::intptr_t Execute(std::string_view iURL, TExecURLParams* iParams);

    TExecFormHandler ExecuteForm = nullptr;

private:
    std::vector<TURLHandler*> FHandlers;  // not owned
};

// Serves "ToMenu" URLs: the number after the scheme is the user message.
class TMenuURLHandler : public TURLHandler
{
public:
    bool isSupportedURL(std::string_view iURL) override;
    std::intptr_t Execute(std::string_view iURL, TExecURLParams* iParams) override;
};

// "frm://" + form + "/" + OID + "/", or "//?seoInsert=Yes" for a forced
// insert, or "//"; then "object=" + class and "filter=" + the quoted filter,
// each after "?" when first, "&" after.
std::string BuildFormURL(std::string_view iClassName, std::string_view iFormName, std::string_view iOID,
                         std::string_view iFilter, bool iForceInsert);

bool DefaultExecuteForm(TObject* Sender, std::string_view iClassName, std::string_view iFormName,
                        std::string_view iOID, std::string_view iFilter, std::string_view iDatabaseURL,
                        std::string_view iArguments, IParameter* iInIParameters, bool iForceInsert,
                        const TBeforeExecuteCallBack& cbBeforeExecuteUrl, TQ7FormOptions setFormOptions);

extern TURLManager* GlbURLManager;
extern TMenuURLHandler* GlbMenuURLHandler;

// Makes the manager with DefaultExecuteForm installed, and the "ToMenu"
// handler. Starts after uq7umess.
extern const TUnit UnitUq7Url;
