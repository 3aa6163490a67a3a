#pragma once

// The texts the platform layer builds for people to read, past the
// original's own texts (those of the class library, which stay as they
// are: "List index out of bounds (%d)"; the system's words follow the
// network library's own sentences as their detail). They are French, as
// the framework's are, and go
// through the translation the base library installs in
// GlbPlatformTranslateHook when its translation unit starts
// (TranslateString); until then, and for French, they stay as written.

#include <string>
#include <string_view>

using TPlatformTranslateHook = std::string (*)(std::string_view French);
extern TPlatformTranslateHook GlbPlatformTranslateHook;

// A French text of the platform layer, translated.
std::string PlatformText(std::string_view French);
