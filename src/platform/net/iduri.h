#pragma once

// URL parsing and percent-encoding, as the HTTP library's URL class offers
// them: a URL splits into protocol, user, password, host, port, path (with
// its leading and trailing "/"), document, parameters and bookmark, and is
// rebuilt from them. The scheme and the authority are where libcurl finds
// them ("http:/h/x" and "http:///h/x" name the host h, FindURLAuthority),
// the credentials ending at the authority's first "@", as libcurl ends
// them. The user name and password stand as written (their "%XX" escapes
// not decoded). The encoders leave what is already encoded alone, so an
// address encoded by its caller is never encoded twice.

#include <string>
#include <string_view>

class TIdURI
{
public:
    TIdURI() = default;
    explicit TIdURI(std::string_view AURI) { SetURI(AURI); }

    void SetURI(std::string_view AURI);

    const std::string& Protocol() const { return FProtocol; }
    void SetProtocol(std::string_view V) { FProtocol = V; }
    const std::string& Username() const { return FUsername; }
    void SetUsername(std::string_view V) { FUsername = V; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(std::string_view V) { FPassword = V; }
    const std::string& Host() const { return FHost; }
    void SetHost(std::string_view V) { FHost = V; }
    // The port as written; empty when the URL names none.
    const std::string& Port() const { return FPort; }
    void SetPort(std::string_view V) { FPort = V; }
    const std::string& Path() const { return FPath; }
    void SetPath(std::string_view V) { FPath = V; }
    const std::string& Document() const { return FDocument; }
    void SetDocument(std::string_view V) { FDocument = V; }
    // The query without its "?".
    const std::string& Params() const { return FParams; }
    void SetParams(std::string_view V) { FParams = V; }
    const std::string& Bookmark() const { return FBookmark; }
    void SetBookmark(std::string_view V) { FBookmark = V; }

    // The URL rebuilt; without credentials and bookmark unless asked.
    std::string GetFullURI(bool WithCredentials = false, bool WithBookmark = false) const;

    // Percent-encodes blanks, control characters, bytes above 0x7F and the
    // characters a request line cannot carry; separators, "+" and existing
    // "%XX" escapes stay.
    // Not the other URL encoders: a request line's URL may already be encoded, so "%XX" and separators are kept.
    static std::string PathEncode(std::string_view S);
    // As PathEncode, with "?" kept too: the query holds it as data.
    static std::string ParamsEncode(std::string_view S);
    // The URL with its path, document and query encoded as above, and its
    // fragment (kept when empty) with "#", "[" and "]" encoded as well.
    static std::string URLEncode(std::string_view S);
    // Decodes "%XX" escapes; a "%" not followed by two hex digits stays.
    static std::string URLDecode(std::string_view S);

private:
    std::string FProtocol, FUsername, FPassword, FHost, FPort, FPath, FDocument, FParams, FBookmark;
};

