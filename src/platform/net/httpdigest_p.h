#pragma once

// Digest sessions (RFC 7616): a server's nonce as this client answered it,
// kept for its origin so that the next requests there answer it at once;
// and how a request answers a server's challenge.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idhttp.h"

// A server's Digest nonce as this client answered it, kept so that the next
// requests to the same origin answer it at once with the count going on
// (RFC 7616 section 3.4), as libcurl does on a handle used again: one
// request a call instead of two, and a server that checks the count sees
// it grow.
struct TDigestSession
{
    std::string Origin, User, Password;
    // The fields as the first answer gave them, unquoted.
    std::string UserField, Realm, Nonce, Opaque, Algorithm, Qop, CNonce;
    bool UserHash = false;
    std::uint32_t Count = 0;
};

// The session a Digest Authorization header sent for Origin opens, with
// the credentials it was computed from; none for a header it cannot read
// or an algorithm this client does not know.
std::optional<TDigestSession> DigestSessionOf(std::string_view Header, const std::string& Origin,
                                              const std::string& User, const std::string& Password);

// The next Authorization header of a session, for Method on Uri (the
// request target); counts one more use of the nonce.
std::string NextDigestAnswer(TDigestSession& S, std::string_view Method, std::string_view Uri);

// Whether libcurl's answer in that algorithm cannot be right: libcurl 7.88
// hashes SHA-512-256 with SHA-256.
bool LibcurlMisanswers(std::string_view Algorithm);

// How a request answers a server's challenge: in process, for the origin
// (empty for a request that answers none), with a kept Digest nonce before
// any challenge (the Authorization then sent unasked).
struct TRequestAuth
{
    bool InProcess = false;
    std::string Origin;
    std::string Unasked;
};

// The Digest nonces a client keeps, one for each origin, the latest last.
class TDigestSessions
{
public:
    TDigestSession* Find(const std::string& Origin, const std::string& User, const std::string& Password);
    void Forget(const std::string& Origin);
    void Keep(TDigestSession Session);

    // How a request with Method to URL, at the origin its credentials were
    // given for (AtOrigin), answers a challenge: in process when the client
    // answers them (hoInProcessAuth) with a user name and no Authorization
    // of the caller's own; from the nonce kept for the origin, at once.
    TRequestAuth Prepare(const TIdHTTPRequest& Request, unsigned HTTPOptions, std::string_view Method,
                         const std::string& URL, bool AtOrigin);
    // Once the exchange ended with ResponseCode, the request's headers as
    // sent: keeps the nonce libcurl's answer opened, forgets a refused one.
    // True when the request goes again for its answer: one sent unasked was
    // refused (401), or libcurl's answer was refused in an algorithm it does
    // not hash rightly (the nonce is kept for this client's answer).
    bool AnswerAgain(const TIdHTTPRequest& Request, int ResponseCode, const TRequestAuth& Auth);

private:
    static constexpr std::size_t MaxSessions = 16;
    std::vector<TDigestSession> FSessions;
};
