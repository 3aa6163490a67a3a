/*
 * Keeps raw pointers to exception listeners in registration order and hands them out by index,
 * through one global list that exists between the unit's start and stop; the free functions
 * forward to it and do nothing outside that span.
 */
#include "sysapplication.h"

#include "sysutils.h"

#include <algorithm>
#include <string>
#include <utility>

TExceptionHandlerList* GlbExceptionHandlers = nullptr;

TExceptionHandlerList::~TExceptionHandlerList() = default;

void TExceptionHandlerList::RegisterExceptionHandler(IExceptionHandler* iHandler)
{
    FHandlers.push_back(iHandler);
}

void TExceptionHandlerList::UnRegisterExceptionHandler(IExceptionHandler* iHandler)
{
    // One entry goes per call, so a listener registered twice needs two calls to leave the list.
    auto It = std::find(FHandlers.begin(), FHandlers.end(), iHandler);
    if (It != FHandlers.end())
        FHandlers.erase(It);
}

TIntfPtr<IExceptionHandler> TExceptionHandlerList::getHandler(int Index) const
{
    // Negative indexes must stop here, because the unsigned cast below would turn them into huge
    // positions.
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return TIntfPtr<IExceptionHandler>(FHandlers[static_cast<std::size_t>(Index)]);
}

void RegisterExceptionHandler(IExceptionHandler* iHandler)
{
    if (GlbExceptionHandlers)
        GlbExceptionHandlers->RegisterExceptionHandler(iHandler);
}

void UnRegisterExceptionHandler(IExceptionHandler* iHandler)
{
    if (GlbExceptionHandlers)
        GlbExceptionHandlers->UnRegisterExceptionHandler(iHandler);
}

namespace {

void InitializeSysApplication()
{
    GlbExceptionHandlers = new TExceptionHandlerList;
}

void FinalizeSysApplication()
{
    delete std::exchange(GlbExceptionHandlers, nullptr);
}

} // namespace

const TUnit UnitSysApplication = {"sysapplication", InitializeSysApplication, FinalizeSysApplication};
