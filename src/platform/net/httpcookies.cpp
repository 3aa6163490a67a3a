// The cookie manager: Set-Cookie lines read and the Cookie header made by
// RFC 6265's rules, with libpsl's public suffix list.

#include "idhttp.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <arpa/inet.h>
#include <libpsl.h>
#include <netinet/in.h>

#include "httpdate_p.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// Whether a host is an IP address, in any form the resolver reads as one
// ("127.1" too): such a host matches no other but itself.
bool IpHost(const std::string& Host)
{
    in_addr V4;
    return IsIpAddress(Host) || inet_aton(Host.c_str(), &V4) != 0;
}

// Domain matching (RFC 6265 section 5.1.3): the host itself, or a host name
// that ends with the domain at a dot.
bool DomainMatches(std::string_view Host, const TIdCookie& C)
{
    std::string H = LowerCase(Host);
    if (C.HostOnly || H == C.Domain)
        return H == C.Domain;
    return !C.Domain.empty() && !IpHost(H) && H.size() > C.Domain.size() && H.ends_with(C.Domain) &&
           H[H.size() - C.Domain.size() - 1] == '.';
}

// What a cookie's Domain attribute (lower case, its leading dot gone) makes
// of a cookie set by Host (RFC 6265 section 5.3, steps 5 and 6, with the
// public suffix list as libcurl reads it).
enum TCookieDomain { cdRefused, cdHostOnly, cdDomain };

TCookieDomain CookieDomainOf(std::string_view Host, const std::string& Domain)
{
    // No host name is longer; libpsl is not handed more.
    constexpr std::size_t MaxDomainBytes = 253;
    const std::string H = LowerCase(Host);
    if (Domain.size() > MaxDomainBytes || H.size() > MaxDomainBytes)
        return Domain == H ? cdHostOnly : cdRefused;
    // An address names one host: at most a cookie of its own (an IPv6
    // address with or without its brackets).
    if (IpHost(H)) {
        const auto Bare = [](std::string_view A) {
            return A.size() >= 2 && A.front() == '[' && A.back() == ']' ? A.substr(1, A.size() - 2) : A;
        };
        return Bare(Domain) == Bare(H) ? cdHostOnly : cdRefused;
    }
    // Without the compiled-in list every domain counts as a public suffix.
    const psl_ctx_t* List = psl_builtin();
    if (Domain == H)
        return !List || psl_is_public_suffix(List, Domain.c_str()) ? cdHostOnly : cdDomain;
    if (H.size() <= Domain.size() || !H.ends_with(Domain) || H[H.size() - Domain.size() - 1] != '.')
        return cdRefused; // a server may not set cookies for another domain
    return List && psl_is_cookie_domain_acceptable(List, H.c_str(), Domain.c_str()) ? cdDomain : cdRefused;
}

bool PathMatches(std::string_view Path, std::string_view CookiePath)
{
    if (!Path.starts_with(CookiePath))
        return false;
    return Path.size() == CookiePath.size() || CookiePath.ends_with('/') || Path[CookiePath.size()] == '/';
}

std::int64_t UnixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace

bool TIdCookieManager::AddServerCookie(std::string_view SetCookie, std::string_view Host, std::string_view RequestPath,
                                       bool SecureOrigin)
{
    if (SetCookie.size() > MaxCookieLineBytes)
        return false;
    TIdCookie C;
    std::size_t Semi = SetCookie.find(';');
    std::string_view Pair = TrimBlanks(SetCookie.substr(0, Semi));
    std::size_t Eq = Pair.find('=');
    if (Eq == std::string_view::npos || TrimBlanks(Pair.substr(0, Eq)).empty())
        return false;
    C.CookieName = TrimBlanks(Pair.substr(0, Eq));
    C.Value = TrimBlanks(Pair.substr(Eq + 1));
    if (C.CookieName.size() + C.Value.size() > MaxCookieBytes)
        return false;
    C.Domain = LowerCase(Host);
    std::size_t LastSlash = RequestPath.rfind('/');
    C.Path = LastSlash == 0 || LastSlash == std::string_view::npos ? std::string("/")
                                                                   : std::string(RequestPath.substr(0, LastSlash));
    bool HasMaxAge = false;
    // The last Domain attribute decides (RFC 6265 section 5.3).
    std::optional<std::string> Domain;
    while (Semi != std::string_view::npos) {
        std::size_t Next = SetCookie.find(';', Semi + 1);
        std::string_view Attr = TrimBlanks(
            SetCookie.substr(Semi + 1, Next == std::string_view::npos ? std::string_view::npos : Next - Semi - 1));
        Semi = Next;
        std::size_t AEq = Attr.find('=');
        std::string_view Name = TrimBlanks(Attr.substr(0, AEq));
        std::string_view Value = AEq == std::string_view::npos ? std::string_view() : TrimBlanks(Attr.substr(AEq + 1));
        if (SameText(Name, "secure")) {
            C.Secure = true;
        } else if (SameText(Name, "path") && Value.starts_with('/')) {
            C.Path = Value;
        } else if (SameText(Name, "domain") && !Value.empty()) {
            Domain = LowerCase(Value.starts_with('.') ? Value.substr(1) : Value);
        } else if (SameText(Name, "max-age")) {
            char* End = nullptr;
            std::string V(Value);
            long long Age = std::strtoll(V.c_str(), &End, 10);
            if (!V.empty() && End && *End == '\0') {
                HasMaxAge = true;
                // A lifetime past the clock's range lasts as long as it can.
                const std::int64_t Now = UnixNow();
                C.Expires = Age <= 0 ? 1 : Age > INT64_MAX - Now ? INT64_MAX : Now + Age;
            }
        } else if (SameText(Name, "expires") && !HasMaxAge) {
            // A date of 1970 or before is in the past as well: 0 would mean
            // a cookie of the session.
            if (const std::optional<std::int64_t> T = ParseHttpDate(Value))
                C.Expires = std::max<std::int64_t>(*T, 1);
        }
    }
    if (Domain && !Domain->empty()) {
        switch (CookieDomainOf(Host, *Domain)) {
        case cdRefused: return false;
        case cdHostOnly: break;
        case cdDomain:
            C.Domain = *Domain;
            C.HostOnly = false;
            break;
        }
    }
    if (!SecureOrigin && (C.Secure || ShadowsSecureCookie(C)))
        return false;
    bool Accept = true;
    if (OnNewCookie)
        OnNewCookie(this, C, Accept);
    if (!Accept)
        return false;
    AddCookie(C);
    return true;
}

// Whether a cookie from plain http would set, replace or delete one of the
// same name that a Secure cookie holds for a matching domain and path
// (RFC 6265bis section 5.7, step 16).
bool TIdCookieManager::ShadowsSecureCookie(const TIdCookie& C) const
{
    for (const TIdCookie& Old : FCookies)
        if (Old.Secure && Old.CookieName == C.CookieName &&
            (DomainMatches(C.Domain, Old) || DomainMatches(Old.Domain, C)) && PathMatches(C.Path, Old.Path))
            return true;
    return false;
}

void TIdCookieManager::AddReplyCookies(const std::vector<std::pair<std::string, std::string>>& Headers,
                                       std::string_view Host, std::string_view RequestPath, bool SecureOrigin)
{
    int Taken = 0;
    for (const auto& [Name, Value] : Headers)
        if (SameText(Name, "Set-Cookie") && AddServerCookie(Value, Host, RequestPath, SecureOrigin) &&
            ++Taken >= MaxCookiesPerReply)
            return;
}

void TIdCookieManager::AddCookie(const TIdCookie& Cookie)
{
    std::string Key = Cookie.CookieName;
    Key.append(1, '\0').append(Cookie.Domain).append(1, '\0').append(Cookie.Path);
    if (const auto Old = FIndex.find(Key); Old != FIndex.end()) {
        FCookies.erase(Old->second);
        FIndex.erase(Old);
    }
    if (Cookie.Expires != 0 && Cookie.Expires <= UnixNow())
        return; // an expiry in the past deletes the cookie
    FCookies.push_back(Cookie);
    FIndex.emplace(std::move(Key), std::prev(FCookies.end()));
}

std::string TIdCookieManager::CookieHeader(std::string_view Host, std::string_view Path, bool Secure) const
{
    std::vector<const TIdCookie*> Matching;
    std::int64_t Now = UnixNow();
    for (const TIdCookie& C : FCookies) {
        if (C.Expires != 0 && C.Expires <= Now)
            continue;
        if ((C.Secure && !Secure) || !DomainMatches(Host, C) || !PathMatches(Path, C.Path))
            continue;
        Matching.push_back(&C);
    }
    // The most specific paths first (RFC 6265 section 5.4), so that what the
    // bounds leave out is what applies most widely.
    std::stable_sort(Matching.begin(), Matching.end(),
                     [](const TIdCookie* A, const TIdCookie* B) { return A->Path.size() > B->Path.size(); });
    std::string Result;
    int Count = 0;
    for (const TIdCookie* C : Matching) {
        const std::size_t Add = (Result.empty() ? 0 : 2) + C->CookieName.size() + 1 + C->Value.size();
        if (Count == MaxCookiesPerRequest || Result.size() + Add >= MaxCookieHeaderBytes)
            break;
        if (!Result.empty())
            Result += "; ";
        Result += C->CookieName + "=" + C->Value;
        ++Count;
    }
    return Result;
}
