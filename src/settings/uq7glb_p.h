#pragma once

// What the sources of the uq7glb unit share.

#include <string>

namespace uq7glb_detail {

struct TGlbTexts
{
    std::string DefaultServerOverride;
    std::string DefaultServerNameOverride;
    std::string DocumentationSiteMarker;
};

// Made and freed by the unit.
extern TGlbTexts* GlbTexts;

// The caption the share services give an OID; empty without them.
std::string CaptionOfOID(const std::string& OID);

} // namespace uq7glb_detail
