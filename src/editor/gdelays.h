#pragma once

// One-shot delay threads: wait a given time, then post one message to a
// window, so that a control can react a little later without a timer.

#include "messages.h"
#include "units.h"

#include <cstdint>

class TDelayThread
{
public:
    // Starts a thread at once that waits iDelay milliseconds, posts iMsg with
    // the two values to iWnd (dropped when the window is gone) and frees what
    // it holds. The creator keeps no reference and cannot cancel it; the
    // unit's finalisation wakes the threads still waiting, which then post
    // nothing, and joins them.
    static void Create(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam);

    TDelayThread(const TDelayThread&) = delete;
    TDelayThread& operator=(const TDelayThread&) = delete;

private:
    TDelayThread(std::uint32_t iDelay, HWND iWnd, unsigned iMsg, WPARAM iwParam, LPARAM iLParam)
        : FDelay(iDelay), FHwnd(iWnd), FMsg(iMsg), FwParam(iwParam), FlParam(iLParam)
    {
    }
    // The body; Owner is the unit's registry of threads.
    void Execute(void* Owner);

    std::uint32_t FDelay;
    HWND FHwnd;
    unsigned FMsg;
    WPARAM FwParam;
    LPARAM FlParam;
};

// The registry of waiting threads; finalised before the message queue.
extern const TUnit UnitGDelays;
