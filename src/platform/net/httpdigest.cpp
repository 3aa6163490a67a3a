/*
 * Answers Digest challenges from nonces kept by origin. Before a request goes, Prepare looks for a
 * session with the same origin and credentials and computes its Authorization header; once the
 * reply came, AnswerAgain reads the header that was sent back into a session, keeps or forgets it,
 * and tells whether the request goes again. DigestSessionOf admits just what NextDigestAnswer can
 * compute, so the latter checks nothing again. Each computed answer changes the session it is
 * given, whose count must go on from the last one used.
 */
#include "httpdigest_p.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <utility>

#include <curl/curl.h>
#include <openssl/evp.h>

#include "httpaddress_p.h"
#include "netutil_p.h"
#include "ustring.h"

namespace {

// The parameters of a Digest header ("name=value" or "name=\"value\"",
// separated by commas), names in lower case, quoted values unescaped;
// none when a value's quote does not end.
std::optional<std::vector<std::pair<std::string, std::string>>> DigestParams(std::string_view Text)
{
    std::vector<std::pair<std::string, std::string>> Params;
    std::size_t I = 0;
    while (I < Text.size()) {
        while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t' || Text[I] == ','))
            ++I;
        if (I == Text.size())
            break;
        const std::size_t Eq = Text.find('=', I);
        // With no "=" left, the whole header counts as unreadable, not just its last parameter.
        if (Eq == std::string_view::npos)
            return std::nullopt;
        std::string Name = LowerCase(TrimBlanks(Text.substr(I, Eq - I)));
        I = Eq + 1;
        while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t'))
            ++I;
        std::string Value;
        if (I < Text.size() && Text[I] == '"') {
            ++I;
            for (;; ++I) {
                if (I >= Text.size())
                    return std::nullopt;
                if (Text[I] == '"')
                    break;
                // The byte after a backslash is taken as it stands, so an escaped quote joins the
                // value instead of ending it.
                if (Text[I] == '\\' && I + 1 < Text.size())
                    ++I;
                Value += Text[I];
            }
            ++I;
        } else {
            const std::size_t Comma = Text.find(',', I);
            Value = TrimBlanks(Text.substr(I, Comma == std::string_view::npos ? std::string_view::npos : Comma - I));
            // The comma itself is left for the blank-skipping loop at the top.
            I = Comma == std::string_view::npos ? Text.size() : Comma;
        }
        Params.emplace_back(std::move(Name), std::move(Value));
    }
    return Params;
}

// The first parameter of that name wins. An absent one and an empty one both give an empty string,
// so callers cannot tell them apart.
std::string ParamOf(const std::vector<std::pair<std::string, std::string>>& Params, std::string_view Name)
{
    for (const auto& [N, V] : Params)
        if (N == Name)
            return V;
    return {};
}

// The hash a Digest algorithm names (its "-sess" form alike); none for one
// this client does not know.
const EVP_MD* DigestHash(std::string_view Algorithm)
{
    std::string A = LowerCase(Algorithm);
    if (A.ends_with("-sess"))
        A.resize(A.size() - 5);
    // A header without an algorithm means MD5, the default of the Digest scheme.
    if (A.empty() || A == "md5")
        return EVP_md5();
    if (A == "sha-256")
        return EVP_sha256();
    if (A == "sha-512-256")
        return EVP_sha512_256();
    return nullptr;
}

// The hash in lower-case hex, two digits a byte (0xAF gives "af"). NextDigestAnswer feeds this
// text into further hashes, so its letter case is part of the result.
std::string HexHash(const EVP_MD* Md, std::string_view Text)
{
    unsigned char Out[EVP_MAX_MD_SIZE];
    unsigned Length = 0;
    if (EVP_Digest(Text.data(), Text.size(), Out, &Length, Md, nullptr) != 1)
        throw std::bad_alloc();
    static constexpr char Digits[] = "0123456789abcdef";
    std::string Hex;
    for (unsigned I = 0; I < Length; ++I) {
        Hex += Digits[Out[I] >> 4];
        Hex += Digits[Out[I] & 15];
    }
    return Hex;
}

// A quoted-string of RFC 9110.
std::string Quoted(std::string_view Text)
{
    std::string Result = "\"";
    for (const char C : Text) {
        // DigestParams takes these backslashes out again, so a value read from one header can be
        // written to the next unchanged.
        if (C == '"' || C == '\\')
            Result += '\\';
        Result += C;
    }
    return Result + "\"";
}

} // namespace

std::optional<TDigestSession> DigestSessionOf(std::string_view Header, const std::string& Origin,
                                              const std::string& User, const std::string& Password)
{
    if (Header.size() < 7 || !SameText(Header.substr(0, 7), "Digest "))
        return std::nullopt;
    const auto Params = DigestParams(Header.substr(7));
    if (!Params)
        return std::nullopt;
    TDigestSession S;
    S.Origin = Origin;
    S.User = User;
    S.Password = Password;
    S.UserField = ParamOf(*Params, "username");
    S.Realm = ParamOf(*Params, "realm");
    S.Nonce = ParamOf(*Params, "nonce");
    S.Opaque = ParamOf(*Params, "opaque");
    S.Algorithm = ParamOf(*Params, "algorithm");
    S.Qop = ParamOf(*Params, "qop");
    S.CNonce = ParamOf(*Params, "cnonce");
    S.UserHash = SameText(ParamOf(*Params, "userhash"), "true");
    const std::string Count = ParamOf(*Params, "nc");
    // A nonce and a known hash are required, and a qop can only be "auth". With a qop, the cnonce
    // and count are needed as well, because the next answer repeats the one and continues the
    // other.
    if (S.Nonce.empty() || !DigestHash(S.Algorithm) || (!S.Qop.empty() && !SameText(S.Qop, "auth")) ||
        (!S.Qop.empty() && (S.CNonce.empty() || Count.empty())))
        return std::nullopt;
    // The count is hexadecimal: "0000000a" is read as 10, and the next answer sends "0000000b".
    // One too large for 32 bits gives no session.
    if (!Count.empty() && std::from_chars(Count.data(), Count.data() + Count.size(), S.Count, 16).ec != std::errc())
        return std::nullopt;
    return S;
}

std::string NextDigestAnswer(TDigestSession& S, std::string_view Method, std::string_view Uri)
{
    // Not null for a session from DigestSessionOf, which refuses algorithms DigestHash does not
    // know.
    const EVP_MD* Md = DigestHash(S.Algorithm);
    std::string HA1 = HexHash(Md, S.User + ":" + S.Realm + ":" + S.Password);
    // The "-sess" forms bind the credentials' hash to the nonce and cnonce. The session keeps the
    // cnonce of its first answer, so this value stays the same from one answer to the next.
    if (LowerCase(S.Algorithm).ends_with("-sess"))
        HA1 = HexHash(Md, HA1 + ":" + S.Nonce + ":" + S.CNonce);
    const std::string HA2 = HexHash(Md, std::string(Method) + ":" + std::string(Uri));
    // RFC 7616 section 3.4.4, in the algorithm's own hash.
    if (S.UserHash)
        S.UserField = HexHash(Md, S.User + ":" + S.Realm);
    std::string Header = "Digest username=" + Quoted(S.UserField) + ", realm=" + Quoted(S.Realm) +
                         ", nonce=" + Quoted(S.Nonce) + ", uri=" + Quoted(Uri);
    if (S.Qop.empty()) {
        // Without a qop the response covers neither count nor cnonce, so neither is sent and
        // S.Count stays as it is.
        Header += ", response=" + Quoted(HexHash(Md, HA1 + ":" + S.Nonce + ":" + HA2));
    } else {
        // S.Count holds the last count used, so it grows first: 1 becomes "00000002". The same
        // eight digits must stand in the header and in the hash, or the server computes another
        // response.
        ++S.Count;
        char Count[9];
        std::snprintf(Count, sizeof Count, "%08x", S.Count);
        Header += ", cnonce=" + Quoted(S.CNonce) + ", nc=" + Count + ", qop=" + S.Qop + ", response=" +
                  Quoted(HexHash(Md, HA1 + ":" + S.Nonce + ":" + Count + ":" + S.CNonce + ":" + S.Qop + ":" + HA2));
    }
    if (!S.Opaque.empty())
        Header += ", opaque=" + Quoted(S.Opaque);
    // Algorithm goes unquoted, as nc and qop do, and only if the first answer carried one.
    if (!S.Algorithm.empty())
        Header += ", algorithm=" + S.Algorithm;
    if (S.UserHash)
        Header += ", userhash=true";
    return Header;
}

bool LibcurlMisanswers(std::string_view Algorithm)
{
    // The prefix covers the "-sess" form too. The version tested, 8.8.0, is that of the libcurl
    // headers this was built with.
    return LowerCase(Algorithm).starts_with("sha-512-256") && LIBCURL_VERSION_NUM < 0x080800;
}

// The pointer leads into FSessions, so it must not be used after Keep or Forget. Other credentials
// for the same origin find nothing.
TDigestSession* TDigestSessions::Find(const std::string& Origin, const std::string& User, const std::string& Password)
{
    for (TDigestSession& S : FSessions)
        if (S.Origin == Origin && S.User == User && S.Password == Password)
            return &S;
    return nullptr;
}

void TDigestSessions::Forget(const std::string& Origin)
{
    std::erase_if(FSessions, [&](const TDigestSession& S) { return S.Origin == Origin; });
}

void TDigestSessions::Keep(TDigestSession Session)
{
    // Forgetting first keeps one session an origin, and makes room: with 16 held, replacing a
    // known origin's session pushes out no other. For a new origin the oldest, at the front, goes.
    Forget(Session.Origin);
    if (FSessions.size() >= MaxSessions)
        FSessions.erase(FSessions.begin());
    FSessions.push_back(std::move(Session));
}

TRequestAuth TDigestSessions::Prepare(const TIdHTTPRequest& Request, unsigned HTTPOptions, std::string_view Method,
                                      const std::string& URL, bool AtOrigin)
{
    TRequestAuth Auth;
    Auth.InProcess = AtOrigin && (HTTPOptions & hoInProcessAuth) && !Request.Username.empty() &&
                     std::none_of(Request.CustomHeaders.begin(), Request.CustomHeaders.end(),
                                  [](const auto& Header) { return SameText(Header.first, "Authorization"); });
    // Origin and Unasked stay empty here, and AnswerAgain then leaves the sessions alone.
    if (!Auth.InProcess)
        return Auth;
    Auth.Origin = OriginOf(URL);
    if (TDigestSession* Session = Auth.Origin.empty() ? nullptr : Find(Auth.Origin, Request.Username, Request.Password))
        Auth.Unasked = NextDigestAnswer(*Session, Method, RequestTarget(URL));
    return Auth;
}

bool TDigestSessions::AnswerAgain(const TIdHTTPRequest& Request, int ResponseCode, const TRequestAuth& Auth)
{
    if (!Auth.InProcess || Auth.Origin.empty())
        return false;
    // The answer libcurl gave the server's challenge, the last request sent.
    auto Answered = [&]() -> std::optional<TDigestSession> {
        for (const auto& [N, V] : Request.RawHeaders)
            if (SameText(N, "Authorization"))
                return DigestSessionOf(V, Auth.Origin, Request.Username, Request.Password);
        return std::nullopt;
    };
    if (ResponseCode == 401) {
        // The refused nonce goes before the request is tried again; otherwise Prepare would find
        // it and send it once more.
        Forget(Auth.Origin);
        if (!Auth.Unasked.empty())
            return true;
        if (std::optional<TDigestSession> Session = Answered(); Session && LibcurlMisanswers(Session->Algorithm)) {
            // Kept although refused: the nonce is the server's own, and only the hash was wrong.
            // Prepare finds it for the next try and computes the answer here.
            Keep(std::move(*Session));
            return true;
        }
        return false;
    }
    // After an unasked answer the session is already kept with its count raised, so only an answer
    // libcurl gave opens a new one.
    if (Auth.Unasked.empty())
        if (std::optional<TDigestSession> Session = Answered())
            Keep(std::move(*Session));
    return false;
}
