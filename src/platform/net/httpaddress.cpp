#include "httpaddress_p.h"

#include <cctype>
#include <new>

#include <curl/curl.h>

#include "ustring.h"

std::string OriginOf(const std::string& URL)
{
    CURLU* U = curl_url();
    if (!U)
        return {};
    std::string Origin;
    char* Scheme = nullptr;
    char* Host = nullptr;
    char* Port = nullptr;
    if (curl_url_set(U, CURLUPART_URL, URL.c_str(), 0) == CURLUE_OK &&
        curl_url_get(U, CURLUPART_SCHEME, &Scheme, 0) == CURLUE_OK &&
        curl_url_get(U, CURLUPART_HOST, &Host, 0) == CURLUE_OK &&
        curl_url_get(U, CURLUPART_PORT, &Port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        Origin = LowerCase(Scheme) + "://" + LowerCase(Host) + ":" + Port;
    curl_free(Scheme);
    curl_free(Host);
    curl_free(Port);
    curl_url_cleanup(U);
    return Origin;
}

std::string SchemeOf(std::string_view Address)
{
    constexpr std::size_t MaxSchemeBytes = 40;
    const std::size_t Colon = Address.find(':');
    if (Colon == std::string_view::npos || Colon == 0 || Colon > MaxSchemeBytes ||
        !std::isalpha(static_cast<unsigned char>(Address[0])))
        return {};
    for (const char C : Address.substr(0, Colon))
        if (!std::isalnum(static_cast<unsigned char>(C)) && C != '+' && C != '-' && C != '.')
            return {};
    return LowerCase(Address.substr(0, Colon));
}

std::string RequestTarget(const std::string& URL)
{
    CURLU* U = curl_url();
    if (!U)
        throw std::bad_alloc();
    std::string Target;
    char* Path = nullptr;
    char* Query = nullptr;
    if (curl_url_set(U, CURLUPART_URL, URL.c_str(), 0) == CURLUE_OK) {
        curl_url_get(U, CURLUPART_PATH, &Path, 0);
        curl_url_get(U, CURLUPART_QUERY, &Query, 0);
    }
    Target = Path ? Path : "/";
    if (Query)
        Target += std::string("?") + Query;
    curl_free(Path);
    curl_free(Query);
    curl_url_cleanup(U);
    return Target;
}

std::string ProxyHost(const std::string& Host)
{
    if (Host.find(':') != std::string::npos && !Host.starts_with('['))
        return "[" + Host + "]";
    return Host;
}
