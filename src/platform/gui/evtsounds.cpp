#include "evtsounds.h"

#include <canberra.h>

#include <cstdint>
#include <string>

namespace {

// The id of every sound this program plays: a new one stops the last.
constexpr std::uint32_t SoundId = 1;

class TSilentSounds final : public IEventSounds
{
public:
    void Stop() override {}
    void Play(std::string_view) override {}
};

class TDesktopSounds final : public IEventSounds
{
public:
    TDesktopSounds() = default;
    ~TDesktopSounds()
    {
        if (FContext)
            ca_context_destroy(FContext);
    }
    TDesktopSounds(const TDesktopSounds&) = delete;
    TDesktopSounds& operator=(const TDesktopSounds&) = delete;

    void Stop() override
    {
        if (ca_context* C = Context())
            ca_context_cancel(C, SoundId);
    }
    void Play(std::string_view Name) override
    {
        ca_context* C = Context();
        if (!C)
            return;
        const std::string Event(Name);
        // Failures (no server, no such sound) leave the program silent.
        ca_context_play(C, SoundId, CA_PROP_EVENT_ID, Event.c_str(), nullptr);
    }

private:
    // Made on first use: a program that never opens a menu never contacts
    // the sound server.
    ca_context* Context()
    {
        if (!FContext && !FFailed) {
            if (ca_context_create(&FContext) != CA_SUCCESS) {
                FContext = nullptr;
                FFailed = true;
            }
        }
        return FContext;
    }

    ca_context* FContext = nullptr;
    bool FFailed = false;
};

constinit TSilentSounds Silent;
IEventSounds* Installed = nullptr;
TDesktopSounds* Desktop = nullptr;

void InitializeEventSounds() { Desktop = new TDesktopSounds; }

void FinalizeEventSounds()
{
    delete Desktop;
    Desktop = nullptr;
}

} // namespace

IEventSounds& EventSounds()
{
    if (Installed)
        return *Installed;
    if (Desktop)
        return *Desktop;
    return Silent;
}

IEventSounds* SetEventSounds(IEventSounds* Sounds)
{
    IEventSounds* Previous = Installed;
    Installed = Sounds;
    return Previous;
}

void PlayMenuPopupSound()
{
    IEventSounds& Sounds = EventSounds();
    Sounds.Stop();
    Sounds.Play("menu-popup");
}

const TUnit UnitEventSounds = {"evtsounds", &InitializeEventSounds, &FinalizeEventSounds};
