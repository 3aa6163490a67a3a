#pragma once

// The desktop's event sounds, asked for by name ("menu-popup") and played
// without waiting. Everything goes through IEventSounds, so a test records
// what was asked instead. Without a sound server nothing is heard and
// nothing fails.

#include "units.h"

#include <string_view>

class IEventSounds
{
public:
    // Stops the sound this program started last, when it still plays.
    virtual void Stop() = 0;
    // Starts the event sound Name and returns at once.
    virtual void Play(std::string_view Name) = 0;

protected:
    ~IEventSounds() = default;
};

// The sounds in use: the one installed, else the desktop's while
// UnitEventSounds runs, else silence.
IEventSounds& EventSounds();
// Installs Sounds (not owned; nullptr restores the default) and answers the
// one it replaces, so a test can put it back.
IEventSounds* SetEventSounds(IEventSounds* Sounds);

// The sound of a menu that opens, after the one playing has been stopped.
void PlayMenuPopupSound();

// The desktop's sounds, through libcanberra.
extern const TUnit UnitEventSounds;
