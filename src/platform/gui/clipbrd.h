#pragma once

// The clipboard's text.

#include "units.h"

#include <string>
#include <string_view>

class TClipboard
{
public:
    // The clipboard's text; empty when it holds none.
    std::string AsText() const;
    void SetAsText(std::string_view Value);
    bool HasText() const;
    void Clear();
};

// The process's clipboard; made by the unit.
TClipboard* Clipboard();

extern const TUnit UnitClipbrd;
