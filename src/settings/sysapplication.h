#pragma once

// The process-wide list of exception listeners: objects that want to hear of
// the exceptions the application reports. The list neither owns nor counts
// its listeners, so a listener unregisters before it is destroyed.

#include "interfaces.h"
#include "units.h"

#include <vector>

class Exception;

class IExceptionHandler : public virtual IInterface
{
public:
    // Answers whether the listener handled E.
    virtual bool HandleException(const Exception& E) = 0;
};

class TExceptionHandlerList : public TObject
{
public:
    TExceptionHandlerList() = default;
    ~TExceptionHandlerList() override;
    TExceptionHandlerList(const TExceptionHandlerList&) = delete;
    TExceptionHandlerList& operator=(const TExceptionHandlerList&) = delete;

    // Appends iHandler; a listener registered twice is listed twice.
    void RegisterExceptionHandler(IExceptionHandler* iHandler);
    // Removes the first occurrence of iHandler; nothing when it is absent.
    void UnRegisterExceptionHandler(IExceptionHandler* iHandler);

    int Count() const { return static_cast<int>(FHandlers.size()); }
    // The entry at Index as a counted reference; raises EListError for a bad
    // index.
    TIntfPtr<IExceptionHandler> getHandler(int Index) const;

private:
    // Registration happens while units start and stop, on the main thread:
    // no lock.
    std::vector<IExceptionHandler*> FHandlers;
};

// The one list of the process, between the unit's start and stop.
extern TExceptionHandlerList* GlbExceptionHandlers;

// The same on GlbExceptionHandlers; nothing while the unit is not started.
void RegisterExceptionHandler(IExceptionHandler* iHandler);
void UnRegisterExceptionHandler(IExceptionHandler* iHandler);

extern const TUnit UnitSysApplication;
