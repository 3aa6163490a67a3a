#pragma once

// Sets LANG (or unsets it, for nullptr) for a scope and puts it back after.

#include <cstdlib>
#include <optional>
#include <string>

class TLangScope
{
public:
    explicit TLangScope(const char* Lang)
    {
        if (const char* Old = std::getenv("LANG"))
            FSaved = Old;
        Set(Lang);
    }
    ~TLangScope() { Set(FSaved ? FSaved->c_str() : nullptr); }
    TLangScope(const TLangScope&) = delete;
    TLangScope& operator=(const TLangScope&) = delete;

private:
    static void Set(const char* Lang)
    {
        if (Lang)
            setenv("LANG", Lang, 1);
        else
            unsetenv("LANG");
    }

    std::optional<std::string> FSaved;
};
