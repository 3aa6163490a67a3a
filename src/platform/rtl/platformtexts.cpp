/*
 * Passes French texts through the installed hook, or copies them unchanged.
 */
#include "platformtexts.h"

TPlatformTranslateHook GlbPlatformTranslateHook = nullptr;

std::string PlatformText(std::string_view French)
{
    return GlbPlatformTranslateHook ? GlbPlatformTranslateHook(French) : std::string(French);
}
