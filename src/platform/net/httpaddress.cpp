/*
 * Takes addresses apart for HTTP exchanges in two ways. Origins, request targets and redirects go
 * through a libcurl URL handle that lives for one call, while ReadExchangeAddress takes its parts
 * from TIdURI and SchemeOf scans the text itself. An address libcurl cannot read gives an empty
 * result, or "/" as the request target, so a caller has to test for emptiness. No state is kept
 * between calls.
 */
#include "httpaddress_p.h"

#include <cctype>
#include <charconv>
#include <new>
#include <optional>

#include <curl/curl.h>

#include "iduri.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// An address as libcurl reads it, its parts asked one by one.
class TUrl
{
public:
    TUrl() : FUrl(curl_url())
    {
        if (!FUrl)
            throw std::bad_alloc();
    }
    ~TUrl() { curl_url_cleanup(FUrl); }
    TUrl(const TUrl&) = delete;
    TUrl& operator=(const TUrl&) = delete;

    // Reads Address, relative to the address read before when there is one.
    bool Set(const std::string& Address) { return curl_url_set(FUrl, CURLUPART_URL, Address.c_str(), 0) == CURLUE_OK; }
    // A part; none when the address has none.
    std::optional<std::string> Part(CURLUPart What, unsigned Flags = 0) const
    {
        char* Text = nullptr;
        if (curl_url_get(FUrl, What, &Text, Flags) != CURLUE_OK || !Text)
            return std::nullopt;
        // libcurl allocated Text for the caller: it is copied first, then given back with
        // curl_free.
        std::string Result = Text;
        curl_free(Text);
        return Result;
    }

private:
    CURLU* FUrl;
};

} // namespace

std::string OriginOf(const std::string& URL)
{
    TUrl U;
    if (!U.Set(URL))
        return {};
    const std::optional<std::string> Scheme = U.Part(CURLUPART_SCHEME);
    const std::optional<std::string> Host = U.Part(CURLUPART_HOST);
    const std::optional<std::string> Port = U.Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!Scheme || !Host || !Port)
        return {};
    return LowerCase(*Scheme) + "://" + LowerCase(*Host) + ":" + *Port;
}

std::string SchemeOf(std::string_view Address)
{
    constexpr std::size_t MaxSchemeBytes = 40;
    const std::size_t Colon = Address.find(':');
    if (Colon == std::string_view::npos || Colon == 0 || Colon > MaxSchemeBytes ||
        !std::isalpha(static_cast<unsigned char>(Address[0])))
        return {};
    // A colon further down a path ends no scheme: "a/b:c" fails at the slash and counts as
    // relative.
    for (const char C : Address.substr(0, Colon))
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '+' && C != '-' && C != '.')
            return {};
    return LowerCase(Address.substr(0, Colon));
}

std::string RequestTarget(const std::string& URL)
{
    TUrl U;
    if (!U.Set(URL))
        return "/";
    std::string Target = U.Part(CURLUPART_PATH).value_or("/");
    if (const std::optional<std::string> Query = U.Part(CURLUPART_QUERY))
        Target += "?" + *Query;
    return Target;
}

TRedirectTarget RedirectTarget(const std::string& From, const std::string& Location)
{
    TUrl U;
    // The result is not needed: if From cannot be read the handle stays empty, and an absolute
    // Location still works while a relative one fails below.
    U.Set(From);
    if (!U.Set(Location))
        return {};
    const std::optional<std::string> URL = U.Part(CURLUPART_URL);
    const std::optional<std::string> Scheme = U.Part(CURLUPART_SCHEME);
    if (!URL || !Scheme || URL->empty() || Scheme->empty())
        return {};
    return {*URL, LowerCase(*Scheme)};
}

namespace {

std::string AuthorityOf(const std::string& Host, const std::string& Port, bool Secure)
{
    if (Port.empty())
        return BracketedHost(Host) + (Secure ? ":443" : ":80");
    // The port must be digits to its last character: "0443" becomes 443, while "80x" or "70000"
    // leaves the host alone.
    unsigned Number = 0;
    const auto [End, Error] = std::from_chars(Port.data(), Port.data() + Port.size(), Number);
    if (Error != std::errc() || End != Port.data() + Port.size() || Number > 65535)
        return BracketedHost(Host);
    return BracketedHost(Host) + ":" + std::to_string(Number);
}

} // namespace

TExchangeAddress ReadExchangeAddress(const std::string& URL)
{
    const TIdURI Parsed(URL);
    TExchangeAddress A;
    A.URL = URL;
    A.Host = Parsed.Host();
    A.Secure = SameText(Parsed.Protocol(), "https");
    A.SecureOrigin =
        A.Secure || SameText(A.Host, "localhost") || A.Host == "127.0.0.1" || A.Host == "::1" || A.Host == "[::1]";
    // HostLine and Server are both made from Authority, so it is set before them, and after Host
    // and Secure, which it needs.
    A.Authority = AuthorityOf(A.Host, Parsed.Port(), A.Secure);
    // The colon in the comparison keeps port 8443 from passing for 443; https on port 80 keeps its
    // port in the Host line.
    const bool DefaultPort = A.Authority.ends_with(A.Secure ? ":443" : ":80");
    A.HostLine = A.Authority.substr(0, DefaultPort ? A.Authority.rfind(':') : A.Authority.size());
    A.CookiePath = Parsed.Path() + Parsed.Document();
    if (A.CookiePath.empty())
        A.CookiePath = "/";
    A.Server = LowerCase(Parsed.Protocol()) + "://" + LowerCase(A.Authority);
    return A;
}
