#include "idhttp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <curl/curl.h>
#include <libpsl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "callcancel.h"
#include "encoding.h"
#include "format.h"
#include "iduri.h"
#include "netutil_p.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

namespace {

using TClock = std::chrono::steady_clock;

int GlbSslCtxIndex = -1;

// How long a poll waits when no read time-out is running; an abort wakes it.
constexpr int IdlePollMs = 1000;
// The read time-out's clock is looked at this often at least.
constexpr int SilencePollMs = 100;
constexpr int MaxRedirects = 15;
// How long the TCP end that follows a TLS close alert is awaited: twice the
// connection's round trip, within these bounds.
constexpr int MinAlertEndWaitMs = 20;
constexpr int MaxAlertEndWaitMs = 1000;
// The most header bytes one reply may send (status lines of interim replies
// included), below libcurl's own bound so that ours speaks first.
constexpr std::size_t MaxReplyHeaderBytes = 256 * 1024;

// The system error libcurl's text for a failed read names ("Recv failure:
// Connection reset by peer", "OpenSSL SSL_read: Connection reset by peer,
// errno 104"; 0 for none); nothing where the text names none.
std::optional<long> ErrnoNamed(std::string_view Text)
{
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
        Text.remove_suffix(1);
    constexpr std::string_view Mark = ", errno ";
    if (const std::size_t At = Text.rfind(Mark); At != std::string_view::npos) {
        long Errno = 0;
        const char* First = Text.data() + At + Mark.size();
        const char* Last = Text.data() + Text.size();
        const auto [End, Error] = std::from_chars(First, Last, Errno);
        if (Error == std::errc() && End == Last)
            return Errno;
        return std::nullopt;
    }
    for (const int Errno : {ECONNRESET, ETIMEDOUT, ECONNABORTED, ENETUNREACH, EHOSTUNREACH, ENETDOWN})
        if (Text.ends_with(std::strerror(Errno)))
            return Errno;
    return std::nullopt;
}

// A proxy's host as an address names it: an IPv6 address in brackets.
std::string ProxyHost(const std::string& Host)
{
    if (Host.find(':') != std::string::npos && !Host.starts_with('['))
        return "[" + Host + "]";
    return Host;
}

// Whether libcurl's text for a failed read or write without a system error
// tells of the stream's end: none at all, or TLS ended without its alert.
bool EndOfStreamText(std::string_view Text)
{
    return Text.empty() || LowerCase(Text).find("unexpected eof") != std::string::npos;
}

bool HeaderLineTooLong(CURLcode Result)
{
#if LIBCURL_VERSION_NUM >= 0x080600
    if (Result == CURLE_TOO_LARGE)
        return true;
#endif
    return Result == CURLE_OUT_OF_MEMORY;
}

std::string_view TrimBlanks(std::string_view S)
{
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
        S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t' || S.back() == '\r' || S.back() == '\n'))
        S.remove_suffix(1);
    return S;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or with dashes and a
// two-digit year) as a Unix time, 0 or below for 1970 and before; none when
// it cannot be read.
std::optional<std::int64_t> ParseHttpDate(std::string_view S)
{
    static constexpr std::string_view Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    int Day = -1, Month = -1, Year = -1, H = -1, M = -1, Sec = -1;
    std::size_t I = 0;
    while (I < S.size()) {
        while (I < S.size() && (S[I] == ' ' || S[I] == ',' || S[I] == '-'))
            ++I;
        std::size_t Start = I;
        while (I < S.size() && S[I] != ' ' && S[I] != ',' && S[I] != '-')
            ++I;
        std::string_view Tok = S.substr(Start, I - Start);
        if (Tok.empty())
            continue;
        if (Tok.size() == 8 && Tok[2] == ':' && Tok[5] == ':') {
            H = std::atoi(std::string(Tok.substr(0, 2)).c_str());
            M = std::atoi(std::string(Tok.substr(3, 2)).c_str());
            Sec = std::atoi(std::string(Tok.substr(6, 2)).c_str());
            continue;
        }
        if (Tok[0] >= '0' && Tok[0] <= '9') {
            int V = std::atoi(std::string(Tok).c_str());
            if (Day < 0 && Tok.size() <= 2)
                Day = V;
            else if (Year < 0)
                Year = Tok.size() <= 2 ? (V < 70 ? 2000 + V : 1900 + V) : V;
            continue;
        }
        for (int K = 0; K < 12; ++K)
            if (Tok.size() >= 3 && SameText(Tok.substr(0, 3), Months[K]))
                Month = K;
    }
    if (Day < 1 || Month < 0 || Year < 1601 || H < 0)
        return std::nullopt;
    std::tm T{};
    T.tm_year = Year - 1900;
    T.tm_mon = Month;
    T.tm_mday = Day;
    T.tm_hour = H;
    T.tm_min = M;
    T.tm_sec = Sec;
    return static_cast<std::int64_t>(timegm(&T));
}

// A reply body as it arrives, never past MaxReplyBytes. Kept in blocks, so
// that a body near the bound never stands in memory twice, as one buffer
// doubled and copied would; joined once it is whole.
class TReplyBody
{
public:
    // Room for an announced length, so that the body lands in one block;
    // past ExpectBytes (a server may announce what it never sends), or where
    // that much cannot be had, the blocks grow as the bytes come.
    void Expect(std::uint64_t Bytes) noexcept
    {
        if (FSize || Bytes <= BlockBytes || Bytes > ExpectBytes)
            return;
        try {
            FBlocks.clear();
            FBlocks.emplace_back().reserve(static_cast<std::size_t>(Bytes));
        } catch (const std::bad_alloc&) {
            FBlocks.clear();
        }
    }

    // False, keeping none of them, when the bytes would take the body past
    // the bound. Raises std::bad_alloc.
    bool Append(const char* Data, std::size_t Size)
    {
        if (Size > static_cast<std::size_t>(MaxReplyBytes) - FSize)
            return false;
        FSize += Size;
        while (Size) {
            if (FBlocks.empty())
                FBlocks.emplace_back();
            // The first block grows as a string does up to a block's size;
            // the next ones are made whole.
            std::size_t Room = std::max(FBlocks.back().capacity(), BlockBytes) - FBlocks.back().size();
            if (!Room) {
                FBlocks.emplace_back().reserve(BlockBytes);
                Room = FBlocks.back().capacity();
            }
            const std::size_t Part = std::min(Size, Room);
            FBlocks.back().append(Data, Part);
            Data += Part;
            Size -= Part;
        }
        return true;
    }

    // The whole body; the blocks go as they are copied.
    std::string Take()
    {
        std::string Body;
        if (FBlocks.size() == 1) {
            Body = std::move(FBlocks.front());
        } else if (!FBlocks.empty()) {
            Body.reserve(FSize);
            for (std::string& Block : FBlocks)
                Body += std::exchange(Block, std::string());
        }
        FBlocks.clear();
        FSize = 0;
        return Body;
    }

private:
    static constexpr std::size_t BlockBytes = 1024 * 1024;
    static constexpr std::size_t ExpectBytes = 64 * 1024 * 1024;
    std::vector<std::string> FBlocks;
    std::size_t FSize = 0;
};

// The body length a Content-Length value announces, read as libcurl reads
// it: its leading digits, whatever follows them. Past the bound (or past
// what 64 bits hold) it is one byte past the bound; none without digits.
std::optional<std::uint64_t> AnnouncedLength(std::string_view Value)
{
    std::size_t Digits = 0;
    while (Digits < Value.size() && Value[Digits] >= '0' && Value[Digits] <= '9')
        ++Digits;
    if (!Digits)
        return std::nullopt;
    constexpr auto PastTheBound = static_cast<std::uint64_t>(MaxReplyBytes) + 1;
    std::uint64_t Length = 0;
    if (std::from_chars(Value.data(), Value.data() + Digits, Length).ec != std::errc())
        return PastTheBound;
    return std::min(Length, PastTheBound);
}

// Whether every member of a Content-Length list ("42, 42") announces the
// same length as its first; a member without digits is left to the engine.
bool OneLength(std::string_view Value, std::uint64_t First)
{
    for (std::size_t Comma = Value.find(','); Comma != std::string_view::npos; Comma = Value.find(',')) {
        Value = TrimBlanks(Value.substr(Comma + 1));
        const std::optional<std::uint64_t> Next = AnnouncedLength(Value);
        if (Next && *Next != First)
            return false;
    }
    return true;
}

// The origin of an address (RFC 6454): scheme, host and port, the port
// written out when the address leaves it to the scheme; empty when the
// address cannot be read.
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

// The scheme an absolute address names, in lower case ("file" of
// "file:///x", "javascript" of "javascript:x"); empty for a relative one.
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

// What the system has received on a TCP connection since it opened,
// whatever libcurl made of it yet (a header line in part, chunk framing,
// TLS records): its sequence numbers (the bytes, and one for the peer's
// close) and its segments that carried data; none where it does not say.
struct TTcpReceived
{
    std::uint64_t Sequence = 0;
    std::uint32_t DataSegments = 0;
    std::uint32_t SentSegments = 0;
};

std::optional<TTcpReceived> TcpReceived(int Socket)
{
    tcp_info Info{};
    socklen_t Len = sizeof Info;
    if (getsockopt(Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) != 0 ||
        Len < offsetof(tcp_info, tcpi_data_segs_in) + sizeof Info.tcpi_data_segs_in)
        return std::nullopt;
    return TTcpReceived{Info.tcpi_bytes_received, Info.tcpi_data_segs_in, Info.tcpi_data_segs_out};
}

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
        return cdRefused;  // a server may not set cookies for another domain
    return List && psl_is_cookie_domain_acceptable(List, H.c_str(), Domain.c_str()) ? cdDomain : cdRefused;
}

bool PathMatches(std::string_view Path, std::string_view CookiePath)
{
    if (!Path.starts_with(CookiePath))
        return false;
    return Path.size() == CookiePath.size() || CookiePath.ends_with('/') || Path[CookiePath.size()] == '/';
}

std::int64_t UnixNow()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Whether a method may go twice (RFC 9110 section 9.2.2): a request of any
// other may be resent only when the server cannot have received it.
bool Idempotent(std::string_view Method)
{
    for (const std::string_view M : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"})
        if (Method == M)
            return true;
    return false;
}

// The servers (origin and proxy) seen ending a kept connection within
// QuickClose of a reply, for the process's life: a request that may not go
// twice goes to them on a new connection, whichever client sends it, as a
// client made for one call is common. Past a bound, as a server's address
// may come from anywhere, the one least recently seen (marked again or
// sent a request) is forgotten: a server in use stays known however many
// others come and go.
class TQuickClosers
{
public:
    void Add(const std::string& Key)
    {
        std::scoped_lock Guard(FLock);
        if (MoveToEnd(Key))
            return;
        if (FKeys.size() >= MaxKeys)
            FKeys.erase(FKeys.begin());
        FKeys.push_back(Key);
    }
    // Whether the server is known for it; a request about to go to it
    // counts as seeing it.
    bool Seen(const std::string& Key)
    {
        std::scoped_lock Guard(FLock);
        return MoveToEnd(Key);
    }

private:
    bool MoveToEnd(const std::string& Key)
    {
        const auto At = std::find(FKeys.begin(), FKeys.end(), Key);
        if (At == FKeys.end())
            return false;
        std::rotate(At, At + 1, FKeys.end());
        return true;
    }

    static constexpr std::size_t MaxKeys = 64;
    std::mutex FLock;
    std::vector<std::string> FKeys;
};

TQuickClosers& QuickClosers()
{
    static TQuickClosers Closers;
    return Closers;
}

// The most replies asking for credentials (401 and 407) that one exchange
// answers: a proxy's and a server's challenge, each once more with a stale
// nonce, and room to spare. A peer that keeps calling every nonce stale
// would otherwise be answered for ever.
constexpr int MaxAuthReplies = 6;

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
                if (Text[I] == '\\' && I + 1 < Text.size())
                    ++I;
                Value += Text[I];
            }
            ++I;
        } else {
            const std::size_t Comma = Text.find(',', I);
            Value = TrimBlanks(Text.substr(I, Comma == std::string_view::npos ? std::string_view::npos : Comma - I));
            I = Comma == std::string_view::npos ? Text.size() : Comma;
        }
        Params.emplace_back(std::move(Name), std::move(Value));
    }
    return Params;
}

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
    if (A.empty() || A == "md5")
        return EVP_md5();
    if (A == "sha-256")
        return EVP_sha256();
    if (A == "sha-512-256")
        return EVP_sha512_256();
    return nullptr;
}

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
        if (C == '"' || C == '\\')
            Result += '\\';
        Result += C;
    }
    return Result + "\"";
}

// The session a Digest Authorization header sent for Origin opens, with
// the credentials it was computed from; none for a header it cannot read
// or an algorithm this client does not know.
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
    if (S.Nonce.empty() || !DigestHash(S.Algorithm) || (!S.Qop.empty() && !SameText(S.Qop, "auth")) ||
        (!S.Qop.empty() && (S.CNonce.empty() || Count.empty())))
        return std::nullopt;
    if (!Count.empty() &&
        std::from_chars(Count.data(), Count.data() + Count.size(), S.Count, 16).ec != std::errc())
        return std::nullopt;
    return S;
}

// The next Authorization header of a session, for Method on Uri (the
// request target); counts one more use of the nonce.
std::string NextDigestAnswer(TDigestSession& S, std::string_view Method, std::string_view Uri)
{
    const EVP_MD* Md = DigestHash(S.Algorithm);
    std::string HA1 = HexHash(Md, S.User + ":" + S.Realm + ":" + S.Password);
    if (LowerCase(S.Algorithm).ends_with("-sess"))
        HA1 = HexHash(Md, HA1 + ":" + S.Nonce + ":" + S.CNonce);
    const std::string HA2 = HexHash(Md, std::string(Method) + ":" + std::string(Uri));
    // RFC 7616 section 3.4.4, in the algorithm's own hash.
    if (S.UserHash)
        S.UserField = HexHash(Md, S.User + ":" + S.Realm);
    std::string Header = "Digest username=" + Quoted(S.UserField) + ", realm=" + Quoted(S.Realm) +
                         ", nonce=" + Quoted(S.Nonce) + ", uri=" + Quoted(Uri);
    if (S.Qop.empty()) {
        Header += ", response=" + Quoted(HexHash(Md, HA1 + ":" + S.Nonce + ":" + HA2));
    } else {
        ++S.Count;
        char Count[9];
        std::snprintf(Count, sizeof Count, "%08x", S.Count);
        Header += ", cnonce=" + Quoted(S.CNonce) + ", nc=" + Count + ", qop=" + S.Qop + ", response=" +
                  Quoted(HexHash(Md, HA1 + ":" + S.Nonce + ":" + Count + ":" + S.CNonce + ":" + S.Qop + ":" + HA2));
    }
    if (!S.Opaque.empty())
        Header += ", opaque=" + Quoted(S.Opaque);
    if (!S.Algorithm.empty())
        Header += ", algorithm=" + S.Algorithm;
    if (S.UserHash)
        Header += ", userhash=true";
    return Header;
}

// Whether libcurl's answer in that algorithm cannot be right: libcurl 7.88
// hashes SHA-512-256 with SHA-256.
bool LibcurlMisanswers(std::string_view Algorithm)
{
    return LowerCase(Algorithm).starts_with("sha-512-256") && LIBCURL_VERSION_NUM < 0x080800;
}

// The request target of an address as the request line carries it: its
// path and query.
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

} // namespace

// ------------------------------------------------------------- exceptions
EIdSocketError::EIdSocketError(int ALastError, std::string_view AMessage)
    : EIdException(Format("Socket Error # %d\r\n%s", {ALastError, AMessage})), FLastError(ALastError)
{
}

EIdHTTPProtocolException::EIdHTTPProtocolException(int ACode, std::string_view AReason, std::string AErrorMessage)
    : EIdException(AReason), FErrorCode(ACode), FErrorMessage(std::move(AErrorMessage))
{
}

const char* SSLVersionName(TIdSSLVersion V)
{
    switch (V) {
    case sslvSSLv2: return "sslvSSLv2";
    case sslvSSLv23: return "sslvSSLv23";
    case sslvSSLv3: return "sslvSSLv3";
    case sslvTLSv1: return "sslvTLSv1";
    case sslvTLSv1_1: return "sslvTLSv1_1";
    case sslvTLSv1_2: return "sslvTLSv1_2";
    }
    return "";
}

void TIdSSLOptions::Assign(const TPersistent* Source)
{
    auto* S = dynamic_cast<const TIdSSLOptions*>(Source);
    if (!S) {
        TPersistent::Assign(Source);
        return;
    }
    Method = S->Method;
    Mode = S->Mode;
    VerifyDepth = S->VerifyDepth;
    RootCertFile = S->RootCertFile;
    CertFile = S->CertFile;
    KeyFile = S->KeyFile;
}

// ------------------------------------------------------------------ cookies
bool TIdCookieManager::AddServerCookie(std::string_view SetCookie, std::string_view Host,
                                       std::string_view RequestPath, bool SecureOrigin)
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
        std::string_view Attr = TrimBlanks(SetCookie.substr(Semi + 1, Next == std::string_view::npos ? std::string_view::npos
                                                                                           : Next - Semi - 1));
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
        return;  // an expiry in the past deletes the cookie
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

std::string TIdHTTPResponse::Header(std::string_view Name) const
{
    for (const auto& [N, V] : RawHeaders)
        if (SameText(N, Name))
            return V;
    return {};
}

// ------------------------------------------------------------------ engine
struct TIdCustomHTTP::TTransfer
{
    // Why a callback ended the transfer.
    enum TRefusal { rfNone, rfBodyTooLarge, rfHeadersTooLarge, rfNoMemory, rfTwoLengths, rfAuthLoop };

    TTransfer(TIdCustomHTTP* AClient, bool ANoBody) : Client(AClient), NoBody(ANoBody) {}

    TIdCustomHTTP* Client;
    bool NoBody;  // HEAD: a Content-Length announces no bytes to come
    // The last byte received or sent: the read time-out counts silence.
    TClock::time_point LastActivity = TClock::now();
    // What the connections had received when that was seen.
    std::uint64_t ReceivedSeen = 0;
    bool RequestSent = false;
    // A request is going or went and no byte of its answer came yet; the
    // data segments each connection had received and sent before it went.
    bool AwaitingReply = false;
    struct TBefore
    {
        int Socket;
        std::uint32_t Received, Sent;
    };
    std::vector<TBefore> ReceivedAtRequest;
    // The connection the request went on ended before any byte of an
    // answer in a way that shows the server cannot have read it: reset, or
    // ended before the request reached the server's system.
    bool Unread = false;
    // A byte came after the request on a connection that then closed.
    bool ReplyByteSeen = false;
    // The connection the request went on, none before it is known.
    curl_socket_t RequestSocket = CURL_SOCKET_BAD;
    // Over TLS: what the records read since the request went held. Only
    // application data is a byte of an answer; the peer's close alert is
    // the connection's end, as a TCP close is.
    bool Tls = false;
    std::uint32_t TlsDataRecords = 0;
    bool TlsRecordIsData = false;
    bool CloseAlertRead = false;
    bool Resent = false;
    // The method may go twice; otherwise only what was never written may.
    bool MayGoTwice = true;
    // Bytes of the request went on the connection it is waiting on (its
    // first or, after a challenge, a later exchange).
    bool WrittenThisTry = false;
    // The server and proxy, as the quick closers are known by.
    std::string ServerKey;
    // libcurl asked for a new connection to send the request again after
    // the one it went on closed, where that may not be done; refused.
    bool ResendRefused = false;
    // ... because the request had been written and may not go twice: the
    // server may have carried it out.
    bool MayHaveRun = false;
    // The TLS handshake began and ended.
    bool HandshakeStarted = false;
    bool HandshakeDone = false;
    // The body length the reply announced, none before its Content-Length.
    std::optional<std::uint64_t> Announced;
    std::string VerifyError;
    TReplyBody Body;
    std::size_t HeaderBytes = 0;
    TRefusal Refusal = rfNone;
    // The replies that asked for credentials (401, 407), interim ones
    // included.
    int AuthReplies = 0;
    // A status line came, and the blank line that ends its headers.
    bool StatusSeen = false;
    bool HeadEnded = false;
};

struct TIdCustomHTTP::TEngine
{
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;  // holds the live connections between requests
    CURLSH* Share = nullptr;  // holds the TLS sessions between requests
    std::mutex Lock;  // guards Busy and Abort against Abort() from another thread
    bool Busy = false;
    bool AbortAsked = false;
    // The reply bytes of the request in progress, read by another thread.
    std::atomic<std::int64_t> BytesReceived{0};
    TTransfer* Current = nullptr;  // what the callbacks report to; none between requests
    char ErrorBuffer[CURL_ERROR_SIZE] = {};
    // The connections libcurl holds for this client, the kept ones among
    // them; opened and closed through the callbacks below.
    struct TConnection
    {
        curl_socket_t Socket;
        // The server and proxy it was opened for, as the quick closers are
        // known by.
        std::string Server;
        // When it last carried a whole exchange; none before.
        std::optional<TClock::time_point> LastReply;
        // How its peer ended it, as first seen once a request went on it
        // (before libcurl writes anything more, as a TLS close does).
        TPeerEnd End = peOpen;
    };
    std::vector<TConnection> Connections;

    TConnection* ConnectionOf(curl_socket_t S)
    {
        for (TConnection& C : Connections)
            if (C.Socket == S)
                return &C;
        return nullptr;
    }

    // Counts the server a kept connection belongs to among the quick
    // closers when it ended within QuickClose of its last exchange.
    static void NoteEndedConnection(const TConnection& C)
    {
        if (C.LastReply && TClock::now() - *C.LastReply < QuickClose)
            QuickClosers().Add(C.Server);
    }

    // While a request waits for its answer: the first end each connection
    // shows. One look at them all; the system is asked how each one that
    // ended ended.
    void LookAtEnds()
    {
        pollfd Polls[8];
        std::size_t Count = 0;
        for (const TConnection& C : Connections)
            if (C.End == peOpen && Count < std::size(Polls))
                Polls[Count++] = {C.Socket, POLLRDHUP, 0};
        int Ready;
        do
            Ready = poll(Polls, Count, 0);
        while (Ready < 0 && errno == EINTR);
        for (std::size_t I = 0; Ready > 0 && I < Count; ++I)
            if (Polls[I].revents)
                if (TConnection* C = ConnectionOf(Polls[I].fd))
                    C->End = PeerEndOf(C->Socket);
    }

    // The Digest nonces kept, one for each origin, the latest last.
    std::vector<TDigestSession> Digests;
    static constexpr std::size_t MaxDigests = 16;

    TDigestSession* DigestFor(const std::string& Origin, const std::string& User, const std::string& Password)
    {
        for (TDigestSession& S : Digests)
            if (S.Origin == Origin && S.User == User && S.Password == Password)
                return &S;
        return nullptr;
    }
    void ForgetDigest(const std::string& Origin)
    {
        std::erase_if(Digests, [&](const TDigestSession& S) { return S.Origin == Origin; });
    }
    void KeepDigest(TDigestSession Session)
    {
        ForgetDigest(Session.Origin);
        if (Digests.size() >= MaxDigests)
            Digests.erase(Digests.begin());
        Digests.push_back(std::move(Session));
    }

    TEngine()
    {
        Multi = curl_multi_init();
        Share = curl_share_init();
        if (!Multi || !Share) {
            Cleanup();
            throw EIdException("libcurl could not be started");
        }
        curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        Renew();
    }
    ~TEngine()
    {
        Current = nullptr;
        Cleanup();
    }

    // A new handle for each request. A handle used again keeps a pointer
    // into the headers of its last reply, which libcurl frees when the next
    // transfer starts: before 8.1 it follows that pointer when the next
    // reply's first header line is folded, and a server could make it read
    // freed memory. The multi handle keeps the connections, the share the
    // TLS sessions, so nothing is lost.
    void Renew()
    {
        CURL* Fresh = curl_easy_init();
        if (!Fresh)
            throw EIdException("libcurl could not be started");
        if (Easy)
            curl_easy_cleanup(Easy);
        Easy = Fresh;
        curl_easy_setopt(Easy, CURLOPT_SHARE, Share);
    }

    // Whether the peer ended the connection or reset it.
    static bool PeerEnded(curl_socket_t S)
    {
        pollfd Poll{S, POLLIN | POLLRDHUP, 0};
        int Ready;
        do
            Ready = poll(&Poll, 1, 0);
        while (Ready < 0 && errno == EINTR);
        return Ready > 0 && (Poll.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    // Whether every connection kept since the last request can carry the
    // next one: none the server has closed, reset or written to unasked.
    // libcurl's own look at a kept connection takes one that holds unread
    // bytes, or one in error, for a live one; a request sent on it is lost.
    // Each one ended soon after its last exchange marks its own server.
    bool KeptConnectionsSound() const
    {
        std::vector<pollfd> Polls;
        Polls.reserve(Connections.size());
        for (const TConnection& C : Connections)
            Polls.push_back({C.Socket, POLLIN | POLLRDHUP, 0});
        int Ready;
        do
            Ready = poll(Polls.data(), Polls.size(), 0);
        while (Ready < 0 && errno == EINTR);
        for (std::size_t I = 0; Ready > 0 && I < Polls.size(); ++I)
            if (Polls[I].revents)
                NoteEndedConnection(Connections[I]);
        return Ready == 0;
    }

    // What this client's connections have received in all; a connection
    // closed takes its part away, which counts as a change as well.
    std::uint64_t Received() const
    {
        std::uint64_t Sum = 0;
        for (const TConnection& C : Connections)
            if (const std::optional<TTcpReceived> Received = TcpReceived(C.Socket))
                Sum += Received->Sequence;
        return Sum;
    }

    // What a connection received and sent since the request went on it
    // (its close alone is no byte received); none for a connection the
    // request found no count of.
    struct TSinceRequest
    {
        bool Received = false, Sent = false;
    };
    // Over TLS, on the request's connection, only a record of application
    // data counts, or bytes that came and that TLS has not read: the close
    // alert and handshake messages are no part of an answer.
    static TSinceRequest SinceRequest(const TTransfer& T, curl_socket_t S)
    {
        for (const TTransfer::TBefore& Before : T.ReceivedAtRequest)
            if (Before.Socket == S) {
                const std::optional<TTcpReceived> Now = TcpReceived(S);
                if (!Now)
                    return {};
                bool Received = Now->DataSegments != Before.Received;
                if (T.Tls && S == T.RequestSocket) {
                    int Queued = 0;
                    Received = T.TlsDataRecords > 0 || (Received && (ioctl(S, SIOCINQ, &Queued) != 0 || Queued > 0));
                }
                return {Received, Now->SentSegments != Before.Sent};
            }
        return {};
    }

    // The peer's TLS close alert read on the request's connection while an
    // answer is awaited: how it ended is looked at now, before libcurl
    // writes its own alert (which a peer already gone answers with a
    // reset). Request bytes the alert left unacknowledged had not all
    // reached the server's system when it was sent: the server cannot have
    // read the request. Otherwise the TCP end that follows the alert tells,
    // as it does without TLS; a server that keeps the connection open
    // after its alert, awaiting this client's, took every byte.
    void OnCloseAlert(TTransfer& T)
    {
        T.CloseAlertRead = true;
        TConnection* C = ConnectionOf(T.RequestSocket);
        if (!C || !T.AwaitingReply || !T.WrittenThisTry || C->End != peOpen)
            return;
        int Unacknowledged = 0;
        if (ioctl(C->Socket, SIOCOUTQ, &Unacknowledged) == 0 && Unacknowledged > 0) {
            C->End = peLeftUnread;
            return;
        }
        tcp_info Info{};
        socklen_t Len = sizeof Info;
        const int RoundTripMs =
            getsockopt(C->Socket, IPPROTO_TCP, TCP_INFO, &Info, &Len) == 0 ? static_cast<int>(Info.tcpi_rtt / 1000) : 0;
        pollfd Poll{C->Socket, POLLRDHUP, 0};
        int Ready;
        do
            Ready = poll(&Poll, 1, std::clamp(2 * RoundTripMs, MinAlertEndWaitMs, MaxAlertEndWaitMs));
        while (Ready < 0 && errno == EINTR);
        C->End = PeerEndOf(C->Socket);
        if (C->End == peOpen)
            C->End = peTookAll;
    }

    // Closes every kept connection: the next request opens a new one.
    void DropConnections()
    {
        CURLM* Fresh = curl_multi_init();
        if (!Fresh)
            throw EIdException("libcurl could not be started");
        curl_multi_cleanup(Multi);
        Multi = Fresh;
    }

    void Cleanup() noexcept
    {
        if (Multi)
            curl_multi_cleanup(Multi);
        if (Easy)
            curl_easy_cleanup(Easy);
        if (Share)
            curl_share_cleanup(Share);
        Multi = nullptr;
        Easy = nullptr;
        Share = nullptr;
    }

    // Returning less than was given ends the transfer (CURLE_WRITE_ERROR);
    // the refusal says why.
    static size_t OnWrite(char* Data, size_t Size, size_t Count, void* User)
    {
        auto* T = static_cast<TEngine*>(User)->Current;
        if (!T)
            return 0;
        try {
            if (!T->Body.Append(Data, Size * Count)) {
                T->Refusal = TTransfer::rfBodyTooLarge;
                return 0;
            }
        } catch (const std::bad_alloc&) {
            T->Refusal = TTransfer::rfNoMemory;
            return 0;
        }
        static_cast<TEngine*>(User)->BytesReceived += static_cast<std::int64_t>(Size * Count);
        T->LastActivity = TClock::now();
        T->AwaitingReply = false;
        return Size * Count;
    }

    static size_t OnHeader(char* Data, size_t Size, size_t Count, void* User)
    {
        auto* T = static_cast<TEngine*>(User)->Current;
        if (!T)
            return 0;
        T->LastActivity = TClock::now();
        T->AwaitingReply = false;
        T->HeaderBytes += Size * Count;
        if (T->HeaderBytes > MaxReplyHeaderBytes) {
            T->Refusal = TTransfer::rfHeadersTooLarge;
            return 0;
        }
        try {
            return OnHeaderLine(*T, TrimBlanks(std::string_view(Data, Size * Count))) ? Size * Count : 0;
        } catch (const std::bad_alloc&) {
            T->Refusal = TTransfer::rfNoMemory;
            return 0;
        }
    }

    // False when the header refuses the reply.
    static bool OnHeaderLine(TTransfer& T, std::string_view Line)
    {
        TIdHTTPResponse& R = T.Client->FResponse;
        // libcurl takes the status line's "HTTP/" in any case.
        if (StartsSameText("HTTP/", Line)) {
            R.Clear();  // a new status line: 1xx answers and retried exchanges start again
            T.Announced.reset();
            T.StatusSeen = true;
            T.HeadEnded = false;
            R.ResponseText = Line;
            std::size_t Sp = Line.find(' ');
            if (Sp != std::string_view::npos) {
                std::string_view Rest = Line.substr(Sp + 1);
                R.ResponseCode = std::atoi(std::string(Rest.substr(0, 3)).c_str());
                R.ReasonPhrase = Rest.size() > 4 ? TrimBlanks(Rest.substr(4)) : std::string_view();
            }
            if ((R.ResponseCode == 401 || R.ResponseCode == 407) && ++T.AuthReplies > MaxAuthReplies) {
                T.Refusal = TTransfer::rfAuthLoop;
                return false;
            }
            return true;
        }
        if (Line.empty()) {
            T.HeadEnded = T.StatusSeen;
            return true;
        }
        std::size_t Colon = Line.find(':');
        if (Colon == std::string_view::npos)
            return true;
        std::string Name(TrimBlanks(Line.substr(0, Colon)));
        std::string Value(TrimBlanks(Line.substr(Colon + 1)));
        if (SameText(Name, "Location")) {
            R.Location = Value;
        } else if (SameText(Name, "Server")) {
            R.Server = Value;
        } else if (SameText(Name, "Connection")) {
            R.Connection = Value;
        } else if (SameText(Name, "Cache-Control")) {
            R.CacheControl = Value;
        } else if (SameText(Name, "Content-Type")) {
            R.ContentType = Value;
        } else if (SameText(Name, "Content-Length") && CarriesBody(T, R.ResponseCode)) {
            if (const std::optional<std::uint64_t> Length = AnnouncedLength(Value)) {
                // Two lengths leave the body's end unknown (RFC 9112
                // section 6.3): the reply is refused, not read by either.
                if (!OneLength(Value, *Length) || (T.Announced && *T.Announced != *Length)) {
                    T.Refusal = TTransfer::rfTwoLengths;
                    return false;
                }
                T.Announced = *Length;
                // Refused before a byte of the body is read.
                if (*Length > static_cast<std::uint64_t>(MaxReplyBytes)) {
                    T.Refusal = TTransfer::rfBodyTooLarge;
                    return false;
                }
                T.Body.Expect(*Length);
            }
        }
        R.RawHeaders.emplace_back(std::move(Name), std::move(Value));
        return true;
    }

    // Whether the reply's Content-Length counts bytes that will follow:
    // not for HEAD, nor for interim, 204 and 304 replies.
    static bool CarriesBody(const TTransfer& T, int Code)
    {
        return !T.NoBody && Code >= 200 && Code != 204 && Code != 304;
    }

    static int OnDebug(CURL*, curl_infotype Type, char* Data, size_t Size, void* User)
    {
        auto* E = static_cast<TEngine*>(User);
        auto* T = E->Current;
        if (!T)
            return 0;
        // libcurl reports with a line of text a failed read, a connection
        // that died under a request and the close it then makes, before it
        // writes anything more (a TLS close alert): how the peer ended the
        // connection is seen here as it left it.
        if (Type == CURLINFO_TEXT && T->AwaitingReply && T->WrittenThisTry) {
            E->LookAtEnds();
            return 0;
        }
        if (Type == CURLINFO_DATA_OUT || Type == CURLINFO_SSL_DATA_OUT) {
            T->LastActivity = TClock::now();
            return 0;
        }
        if (Type != CURLINFO_HEADER_OUT)
            return 0;
        T->RequestSent = true;
        T->WrittenThisTry = true;
        T->LastActivity = TClock::now();
        THeaderList& Raw = T->Client->FRequest.RawHeaders;
        Raw.clear();
        std::string_view Text(Data, Size);
        bool First = true;
        while (!Text.empty()) {
            std::size_t Eol = Text.find('\n');
            std::string_view Line = TrimBlanks(Text.substr(0, Eol));
            Text = Eol == std::string_view::npos ? std::string_view() : Text.substr(Eol + 1);
            if (First) {  // the request line
                First = false;
                continue;
            }
            std::size_t Colon = Line.find(':');
            if (Colon == std::string_view::npos)
                continue;
            Raw.emplace_back(std::string(TrimBlanks(Line.substr(0, Colon))), std::string(TrimBlanks(Line.substr(Colon + 1))));
        }
        return 0;
    }

    static TEngine* EngineOf(const SSL* Ssl)
    {
        if (!Ssl || GlbSslCtxIndex < 0)
            return nullptr;
        return static_cast<TEngine*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(Ssl), GlbSslCtxIndex));
    }

    static void OnSslInfo(const SSL* Ssl, int Where, int)
    {
        TEngine* E = EngineOf(Ssl);
        if (!E || !E->Current)
            return;
        if (Where & (SSL_CB_HANDSHAKE_START | SSL_CB_LOOP))
            E->Current->HandshakeStarted = true;
        if (Where & SSL_CB_HANDSHAKE_DONE)
            E->Current->HandshakeDone = true;
        if (!(Where & (SSL_CB_LOOP | SSL_CB_ALERT | SSL_CB_HANDSHAKE_DONE)))
            return;
        TIdSSLIOHandlerSocketOpenSSL* H = E->Current->Client->FIOHandler;
        if (!H || !H->OnStatusInfo)
            return;
        try {
            H->OnStatusInfo(Format("SSL status: \"%s\"", {SSL_state_string_long(Ssl)}));
        } catch (...) {
            // a handler's failure must not unwind through OpenSSL
        }
    }

    // Each TLS record read, its type, and the alerts it carries.
    static void OnSslMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl, void*)
    {
        TEngine* E = EngineOf(Ssl);
        if (Written || !E || !E->Current || !Len)
            return;
        TTransfer& T = *E->Current;
        const auto* Bytes = static_cast<const unsigned char*>(Buf);
        switch (ContentType) {
        case SSL3_RT_HEADER:
            T.TlsRecordIsData = Bytes[0] == SSL3_RT_APPLICATION_DATA;
            T.TlsDataRecords += T.TlsRecordIsData;
            break;
        case SSL3_RT_INNER_CONTENT_TYPE:
            // TLS 1.3 writes every record as application data outside.
            if (T.TlsRecordIsData && Bytes[0] != SSL3_RT_APPLICATION_DATA) {
                T.TlsRecordIsData = false;
                --T.TlsDataRecords;
            }
            break;
        case SSL3_RT_ALERT:
            if (Len >= 2 && Bytes[1] == SSL_AD_CLOSE_NOTIFY)
                E->OnCloseAlert(T);
            break;
        default: break;
        }
    }

    static std::string NameLine(X509_NAME* Name)
    {
        if (!Name)
            return {};
        char* Text = X509_NAME_oneline(Name, nullptr, 0);
        std::string R = Text ? Text : "";
        OPENSSL_free(Text);
        return R;
    }

    static int OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx)
    {
        auto* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
        TEngine* E = EngineOf(Ssl);
        if (!E || !E->Current)
            return PreverifyOk;
        TTransfer* T = E->Current;
        if (!PreverifyOk && T->VerifyError.empty())
            T->VerifyError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(Ctx));
        TIdSSLIOHandlerSocketOpenSSL* H = T->Client->FIOHandler;
        if (!H || !H->OnVerifyPeer)
            return PreverifyOk;
        try {
            X509* Cert = X509_STORE_CTX_get_current_cert(Ctx);
            std::string Info;
            if (Cert) {
                TIdX509Info X;
                if (const ASN1_TIME* After = X509_get0_notAfter(Cert)) {
                    std::tm Tm{};
                    if (ASN1_TIME_to_tm(After, &Tm) == 1) {
                        char Buf[32];
                        std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &Tm);
                        X.NotAfter = Buf;
                    }
                }
                X.Subject = NameLine(X509_get_subject_name(Cert));
                X.Issuer = NameLine(X509_get_issuer_name(Cert));
                X.Signature = OBJ_nid2ln(X509_get_signature_nid(Cert));
                unsigned char Md[EVP_MAX_MD_SIZE];
                unsigned MdLen = 0;
                if (X509_digest(Cert, EVP_sha1(), Md, &MdLen) == 1)
                    for (unsigned I = 0; I < MdLen; ++I)
                        X.FingerPrint += Format(I ? ":%.2X" : "%.2X", {static_cast<int>(Md[I])});
                Info = Format("(%d) Valid:%s Expire:%s Subject:%s Issuer:%s Sig:%s FingerPrint:%s ",
                              {X509_STORE_CTX_get_error_depth(Ctx), PreverifyOk ? "true" : "false", X.NotAfter,
                               X.Subject, X.Issuer, X.Signature, X.FingerPrint});
            }
            H->OnVerifyPeer(Info, PreverifyOk != 0, X509_STORE_CTX_get_error_depth(Ctx));
        } catch (...) {
        }
        return PreverifyOk;  // a refused certificate stays refused whatever the handler says
    }

    // Called as a request is about to go, its connection made or taken
    // again: what each connection received so far belongs to earlier
    // exchanges; its answer is still to come.
    static int OnRequestReady(void* User, char*, char*, int, int LocalPort)
    {
        auto* E = static_cast<TEngine*>(User);
        TTransfer* T = E->Current;
        if (!T)
            return CURL_PREREQFUNC_OK;
        T->AwaitingReply = true;
        T->WrittenThisTry = false;
        T->ReplyByteSeen = false;
        T->Unread = false;
        T->TlsDataRecords = 0;
        T->TlsRecordIsData = false;
        T->CloseAlertRead = false;
        T->RequestSocket = CURL_SOCKET_BAD;
        T->ReceivedAtRequest.clear();
        for (TConnection& C : E->Connections) {
            C.End = peOpen;
            if (const std::optional<TTcpReceived> Received = TcpReceived(C.Socket))
                T->ReceivedAtRequest.push_back({C.Socket, Received->DataSegments, Received->SentSegments});
            if (LocalPortOf(C.Socket) == LocalPort)
                T->RequestSocket = C.Socket;
        }
        return CURL_PREREQFUNC_OK;
    }

    static int LocalPortOf(curl_socket_t S)
    {
        sockaddr_storage Address{};
        socklen_t Len = sizeof Address;
        if (getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Len) != 0)
            return -1;
        if (Address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in&>(Address).sin_port);
        if (Address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6&>(Address).sin6_port);
        return -1;
    }

    // libcurl opens a new connection for a request, of any method, when the
    // kept one it went on ended before any byte of an answer, as a server
    // does that closes a kept connection while the request is on its way.
    // The request goes once more when the server cannot have read it: none
    // of it was written, or the connection was reset (a server closing a
    // connection with the request unread in it resets it; so does its
    // system when the request reaches it after the close) or ended before
    // the request reached the server's system; libcurl tries a few times at
    // most. Otherwise it goes once more when it may go twice (RFC 9110
    // section 9.2.2), never a second time. Never once a byte of an answer
    // came (libcurl counts only whole header lines): then the new
    // connection is refused and the request fails as the close left it; a
    // request the server took that may not go twice fails saying the server
    // may have carried it out.
    static curl_socket_t OnOpenSocket(void* User, curlsocktype, curl_sockaddr* Address)
    {
        auto* E = static_cast<TEngine*>(User);
        if (TTransfer* T = E->Current; T && T->AwaitingReply) {
            for (const TConnection& C : E->Connections)
                if (T->RequestSocket == CURL_SOCKET_BAD || C.Socket == T->RequestSocket)
                    T->ReplyByteSeen = T->ReplyByteSeen || SinceRequest(*T, C.Socket).Received;
            const bool Written = T->WrittenThisTry;
            const bool Unread = !T->ReplyByteSeen && (!Written || T->Unread);
            if (!Unread && (T->Resent || T->ReplyByteSeen || (Written && !T->MayGoTwice))) {
                T->ResendRefused = true;
                T->MayHaveRun = Written && !T->MayGoTwice;
                return CURL_SOCKET_BAD;
            }
            T->Resent = true;
        }
        const curl_socket_t S = socket(Address->family, Address->socktype | SOCK_CLOEXEC, Address->protocol);
        if (S == CURL_SOCKET_BAD)
            return S;
        try {
            E->Connections.push_back({S, E->Current ? E->Current->ServerKey : std::string(), std::nullopt, peOpen});
        } catch (const std::bad_alloc&) {
            close(S);
            return CURL_SOCKET_BAD;
        }
        return S;
    }

    static int OnCloseSocket(void* User, curl_socket_t S)
    {
        auto* E = static_cast<TEngine*>(User);
        TConnection* C = E->ConnectionOf(S);
        if (TTransfer* T = E->Current; C && T && T->AwaitingReply) {
            const TSinceRequest Since = SinceRequest(*T, S);
            T->ReplyByteSeen = T->ReplyByteSeen || Since.Received;
            // Not a connection this client closes itself (a cancel): its
            // peer ended it (a TLS close alert is such an end).
            if (!Since.Received && (C->End != peOpen || PeerEnded(S))) {
                NoteEndedConnection(*C);
                if (T->WrittenThisTry && Since.Sent) {
                    if (C->End == peOpen)
                        C->End = PeerEndOf(S);
                    T->Unread = T->Unread || C->End == peLeftUnread;
                }
            }
        } else if (C && T && PeerEnded(S)) {
            // libcurl found a kept connection ended as it was about to take
            // it, after this client's own look: the same sign of a server
            // that ends its connections after its replies.
            NoteEndedConnection(*C);
        }
        std::erase_if(E->Connections, [S](const TConnection& Kept) { return Kept.Socket == S; });
        return close(S);
    }

    static CURLcode OnSslCtx(CURL*, void* SslCtx, void* User)
    {
        auto* Ctx = static_cast<SSL_CTX*>(SslCtx);
        SSL_CTX_set_ex_data(Ctx, GlbSslCtxIndex, User);
        SSL_CTX_set_info_callback(Ctx, &OnSslInfo);
        SSL_CTX_set_msg_callback(Ctx, &OnSslMessage);
        SSL_CTX_set_verify(Ctx, SSL_CTX_get_verify_mode(Ctx), &OnVerify);
        return CURLE_OK;
    }
};

TIdCustomHTTP::TIdCustomHTTP(TComponent* AOwner) : TComponent(AOwner), FEngine(std::make_unique<TEngine>()) {}

TIdCustomHTTP::~TIdCustomHTTP() = default;

void TIdCustomHTTP::Abort()
{
    std::scoped_lock Guard(FEngine->Lock);
    if (!FEngine->Busy)
        return;
    FEngine->AbortAsked = true;
    curl_multi_wakeup(FEngine->Multi);
}

std::int64_t TIdCustomHTTP::BytesReceived() const
{
    return FEngine->BytesReceived.load();
}

std::string TIdCustomHTTP::DecodeBody(std::string_view Bytes, std::string_view ContentType)
{
    // A byte-order mark decides whatever the content type names, as XML's
    // own rule has it; the mark stays, as the character U+FEFF, for the
    // reader of the text to see.
    std::size_t MarkLength = 0;
    if (const TEncoding* Marked = TEncoding::GetBufferEncoding(Bytes, MarkLength))
        return Marked->GetString(Bytes);
    std::string Type = LowerCase(ContentType);
    std::size_t At = Type.find("charset=");
    if (At != std::string::npos) {
        std::string Charset(TrimBlanks(Type.substr(At + 8)));
        Charset = Charset.substr(0, Charset.find(';'));
        if (Charset.size() >= 2 && Charset.front() == '"')
            Charset = Charset.substr(1, Charset.size() - 2);
        if (Charset == "utf-8" || Charset == "utf8")
            return TEncoding::UTF8().GetString(Bytes);
        if (Charset == "iso-8859-1" || Charset == "latin1" || Charset == "iso8859-1")
            return TEncoding::Latin1().GetString(Bytes);
        if (Charset == "windows-1252" || Charset == "cp1252")
            return AnsiToUtf8(Bytes);
        // The byte-order mark says which end comes first and stays, as the
        // character U+FEFF, for the reader of the text to see; without one,
        // a first character below U+0100 (as XML's "<") tells.
        if (Charset == "utf-16" || Charset == "utf-16le" || Charset == "utf-16be") {
            bool Big = Charset == "utf-16be";
            if (Charset == "utf-16") {
                if (Bytes.starts_with("\xFE\xFF") || Bytes.starts_with("\xFF\xFE"))
                    Big = Bytes.front() == '\xFE';
                else
                    Big = !(Bytes.size() >= 2 && Bytes[0] != '\0' && Bytes[1] == '\0');
            }
            return (Big ? TEncoding::BigEndianUnicode() : TEncoding::Unicode()).GetString(Bytes);
        }
    }
    if (IsValidUtf8(Bytes))
        return std::string(Bytes);
    return AnsiToUtf8(Bytes);
}

namespace {

std::string ReadRest(TStream* S)
{
    if (!S)
        return {};
    return ReadToEnd(*S);
}

void WriteAll(TStream* S, std::string_view Data)
{
    if (S && !Data.empty())
        S->Write(Data.data(), Data.size());
}

} // namespace

void TIdCustomHTTP::Get(std::string_view URL, TStream* AResponseContent, std::initializer_list<int> Ignore)
{
    std::string Reply;
    DoRequest("GET", URL, {}, false, Reply, Ignore);
    WriteAll(AResponseContent, Reply);
}

std::string TIdCustomHTTP::Get(std::string_view URL, std::initializer_list<int> Ignore)
{
    std::string Reply;
    DoRequest("GET", URL, {}, false, Reply, Ignore);
    return DecodeBody(Reply, FResponse.ContentType);
}

void TIdCustomHTTP::Head(std::string_view URL)
{
    std::string Reply;
    DoRequest("HEAD", URL, {}, false, Reply, {});
}

void TIdCustomHTTP::Post(std::string_view URL, TStream* ASource, TStream* AResponseContent)
{
    std::string Reply;
    DoRequest("POST", URL, ReadRest(ASource), true, Reply, {});
    WriteAll(AResponseContent, Reply);
}

std::string TIdCustomHTTP::Post(std::string_view URL, TStream* ASource)
{
    std::string Reply;
    DoRequest("POST", URL, ReadRest(ASource), true, Reply, {});
    return DecodeBody(Reply, FResponse.ContentType);
}

std::string TIdCustomHTTP::Post(std::string_view URL, const TStrings& ASource)
{
    std::string Body;
    bool Encode = (FHTTPOptions & hoForceEncodeParams) != 0;
    for (int I = 0; I < ASource.Count(); ++I) {
        std::string Line = ASource.Strings(I);
        if (I)
            Body += '&';
        if (!Encode) {
            Body += Line;
            continue;
        }
        std::size_t Eq = Line.find('=');
        if (Eq == std::string::npos) {
            Body += TIdURI::ParamsEncode(Line);
            continue;
        }
        Body += TIdURI::ParamsEncode(Line.substr(0, Eq)) + "=" + TIdURI::ParamsEncode(Line.substr(Eq + 1));
    }
    // A form goes as a form unless the caller named another type; the
    // request keeps the caller's own setting for its next verbs.
    std::string Saved = FRequest.ContentType;
    if (FRequest.ContentType.empty())
        FRequest.ContentType = "application/x-www-form-urlencoded";
    std::string Reply;
    try {
        DoRequest("POST", URL, Body, true, Reply, {});
    } catch (...) {
        FRequest.ContentType = Saved;
        throw;
    }
    FRequest.ContentType = Saved;
    return DecodeBody(Reply, FResponse.ContentType);
}

void TIdCustomHTTP::Put(std::string_view URL, TStream* ASource, TStream* AResponseContent)
{
    std::string Reply;
    DoRequest("PUT", URL, ReadRest(ASource), true, Reply, {});
    WriteAll(AResponseContent, Reply);
}

void TIdCustomHTTP::Trace(std::string_view URL, TStream* AResponseContent)
{
    std::string Reply;
    DoRequest("TRACE", URL, {}, false, Reply, {});
    WriteAll(AResponseContent, Reply);
}

void TIdCustomHTTP::Options(std::string_view URL)
{
    std::string Reply;
    DoRequest("OPTIONS", URL, {}, false, Reply, {});
}

void TIdCustomHTTP::Perform(std::string_view Method, std::string_view URL, TStream* ASource,
                            TStream* AResponseContent, std::initializer_list<int> Ignore)
{
    std::string Reply;
    DoRequest(Method, URL, ReadRest(ASource), ASource != nullptr, Reply, Ignore);
    WriteAll(AResponseContent, Reply);
}

void TIdCustomHTTP::DoRequest(std::string_view Method, std::string_view URL, std::string_view Body, bool HasBody,
                              std::string& Reply, std::initializer_list<int> Ignore)
{
    // libcurl cuts a user name or password at a zero byte ("%00" in an
    // address, which it refuses there): refused here too, not sent cut.
    for (const auto& [What, Text] : {std::pair<const char*, const std::string&>{"user name", FRequest.Username},
                                     {"password", FRequest.Password}})
        if (Text.find('\0') != std::string::npos)
            throw EIdException(std::string("the ") + What + " given for " + TIdURI(std::string(URL)).Host() +
                               " holds a zero byte (%00), which no request can carry: the request is refused");
    std::string CurrentURL(URL);
    std::string CurrentMethod(Method);
    std::string CurrentBody(Body);
    // Credentials and the caller's own Authorization and Cookie headers go
    // only to the origin they were given for, wherever redirects lead, and
    // again each time a redirect comes back to it (libcurl's rule without
    // CURLOPT_UNRESTRICTED_AUTH); the cookie manager keeps its own rules by
    // domain. Known once a redirect is met.
    std::string FirstOrigin;
    bool AtOrigin = true;
    for (int Hop = 0;; ++Hop) {
        Reply.clear();
        // A Digest answer of this client's refused: again from the server's
        // new challenge, then with this client's answer to it where
        // libcurl's cannot be right; never more.
        for (int Again = 0;
             RunOnce(CurrentMethod, CurrentURL, CurrentBody, HasBody, Hop > 0, Reply, AtOrigin) && Again < 2; ++Again)
            Reply.clear();
        const int Code = FResponse.ResponseCode;
        bool Redirect = Code == 301 || Code == 302 || Code == 303 || Code == 307 || Code == 308;
        if (Redirect && FHandleRedirects && !FResponse.Location.empty()) {
            const std::string From = TIdURI(CurrentURL).Host();
            if (Hop >= MaxRedirects)
                throw EIdHTTPProtocolException(Code,
                                               Format("the redirects from %s looped: more than %d",
                                                      {TIdURI(std::string(URL)).Host(), MaxRedirects}),
                                               DecodeBody(Reply, FResponse.ContentType));
            std::string NextScheme = SchemeOf(FResponse.Location);
            std::string NextURL;
            if (NextScheme.empty() || NextScheme == "http" || NextScheme == "https") {
                CURLU* U = curl_url();
                if (!U)
                    throw std::bad_alloc();
                curl_url_set(U, CURLUPART_URL, CurrentURL.c_str(), 0);
                char* Next = nullptr;
                char* Scheme = nullptr;
                if (curl_url_set(U, CURLUPART_URL, FResponse.Location.c_str(), 0) == CURLUE_OK) {
                    curl_url_get(U, CURLUPART_URL, &Next, 0);
                    curl_url_get(U, CURLUPART_SCHEME, &Scheme, 0);
                }
                NextURL = Next ? Next : "";
                NextScheme = Scheme ? LowerCase(Scheme) : "";
                curl_free(Next);
                curl_free(Scheme);
                curl_url_cleanup(U);
                if (NextURL.empty() || NextScheme.empty())
                    throw EIdHTTPProtocolException(
                        Code, Format("the redirect from %s goes to an address that cannot be read", {From}),
                        DecodeBody(Reply, FResponse.ContentType));
            }
            if (NextScheme != "http" && NextScheme != "https")
                throw EIdHTTPProtocolException(
                    Code,
                    Format("the redirect from %s to a %s: address is refused: only http:// and https:// are followed",
                           {From, NextScheme}),
                    DecodeBody(Reply, FResponse.ContentType));
            if (FirstOrigin.empty())
                FirstOrigin = OriginOf(std::string(URL));
            AtOrigin = !FirstOrigin.empty() && OriginOf(NextURL) == FirstOrigin;
            CurrentURL = NextURL;
            if (Code == 303 || ((Code == 301 || Code == 302) && CurrentMethod == "POST")) {
                CurrentMethod = "GET";
                CurrentBody.clear();
                HasBody = false;
            }
            continue;
        }
        bool Accepted = Code >= 200 && Code < 300;
        for (int I : Ignore)
            Accepted = Accepted || I == Code;
        if (Accepted)
            return;
        throw EIdHTTPProtocolException(Code, FResponse.ReasonPhrase, DecodeBody(Reply, FResponse.ContentType));
    }
}

bool TIdCustomHTTP::RunOnce(std::string_view Method, const std::string& URL, std::string_view Body, bool HasBody,
                            bool FollowUp, std::string& Reply, bool AtOrigin)
{
    TEngine& E = *FEngine;
    E.Renew();
    if (!E.KeptConnectionsSound())
        E.DropConnections();
    CURL* H = E.Easy;
    FResponse.Clear();
    FRequest.RawHeaders.clear();
    FRequest.Method = Method;
    FRequest.URL = URL;

    TIdURI Parsed(URL);
    std::string Host = Parsed.Host();
    bool Secure = SameText(Parsed.Protocol(), "https");

    curl_easy_setopt(H, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(H, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(H, CURLOPT_ERRORBUFFER, E.ErrorBuffer);
    E.ErrorBuffer[0] = '\0';
    curl_easy_setopt(H, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(H, CURLOPT_HTTP_VERSION,
                     FProtocolVersion == pv1_0 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (FConnectTimeout > 0)
        curl_easy_setopt(H, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeout));
    curl_easy_setopt(H, CURLOPT_WRITEFUNCTION, &TEngine::OnWrite);
    curl_easy_setopt(H, CURLOPT_WRITEDATA, &E);
    curl_easy_setopt(H, CURLOPT_HEADERFUNCTION, &TEngine::OnHeader);
    curl_easy_setopt(H, CURLOPT_HEADERDATA, &E);
    curl_easy_setopt(H, CURLOPT_DEBUGFUNCTION, &TEngine::OnDebug);
    curl_easy_setopt(H, CURLOPT_DEBUGDATA, &E);
    curl_easy_setopt(H, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(H, CURLOPT_OPENSOCKETFUNCTION, &TEngine::OnOpenSocket);
    curl_easy_setopt(H, CURLOPT_OPENSOCKETDATA, &E);
    curl_easy_setopt(H, CURLOPT_CLOSESOCKETFUNCTION, &TEngine::OnCloseSocket);
    curl_easy_setopt(H, CURLOPT_CLOSESOCKETDATA, &E);
    curl_easy_setopt(H, CURLOPT_PREREQFUNCTION, &TEngine::OnRequestReady);
    curl_easy_setopt(H, CURLOPT_PREREQDATA, &E);

    // Only the client's own settings choose a proxy: the environment's are ignored.
    curl_easy_setopt(H, CURLOPT_NOPROXY, "");
    if (FProxyParams.ProxyServer.empty()) {
        curl_easy_setopt(H, CURLOPT_PROXY, "");
    } else {
        std::string Proxy = Format("http://%s:%d", {ProxyHost(FProxyParams.ProxyServer), FProxyParams.ProxyPort});
        curl_easy_setopt(H, CURLOPT_PROXY, Proxy.c_str());
        if (!FProxyParams.ProxyUsername.empty()) {
            // Two schemes: libcurl sends nothing until the proxy's 407 says
            // which it takes, then answers Digest where Digest is offered.
            curl_easy_setopt(H, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(H, CURLOPT_PROXYUSERNAME, FProxyParams.ProxyUsername.c_str());
            curl_easy_setopt(H, CURLOPT_PROXYPASSWORD, FProxyParams.ProxyPassword.c_str());
        }
    }

    std::string KeyPassword;
    if (Secure) {
        const TIdSSLOptions* O = FIOHandler ? &FIOHandler->SSLOptions() : nullptr;
        curl_easy_setopt(H, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(H, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(H, CURLOPT_SSL_VERIFYHOST, 2L);
        // OpenSSL's own variables replace the system's store, as they do for OpenSSL itself.
        const char* CertFile = std::getenv("SSL_CERT_FILE");
        const char* CertDir = std::getenv("SSL_CERT_DIR");
        if (CertFile && *CertFile)
            curl_easy_setopt(H, CURLOPT_CAINFO, CertFile);
        if (CertDir && *CertDir)
            curl_easy_setopt(H, CURLOPT_CAPATH, CertDir);
        if (O && !O->RootCertFile.empty()) {
            curl_easy_setopt(H, CURLOPT_CAINFO, O->RootCertFile.c_str());
            if (!(CertDir && *CertDir))
                curl_easy_setopt(H, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (O && !O->CertFile.empty()) {
            curl_easy_setopt(H, CURLOPT_SSLCERT, O->CertFile.c_str());
            curl_easy_setopt(H, CURLOPT_SSLKEY, (O->KeyFile.empty() ? O->CertFile : O->KeyFile).c_str());
            if (FIOHandler->OnGetPassword)
                FIOHandler->OnGetPassword(KeyPassword);
            if (!KeyPassword.empty())
                curl_easy_setopt(H, CURLOPT_KEYPASSWD, KeyPassword.c_str());
        }
        curl_easy_setopt(H, CURLOPT_SSL_CTX_FUNCTION, &TEngine::OnSslCtx);
        curl_easy_setopt(H, CURLOPT_SSL_CTX_DATA, &E);
    }

    if (Method == "GET") {
        curl_easy_setopt(H, CURLOPT_HTTPGET, 1L);
    } else if (Method == "HEAD") {
        curl_easy_setopt(H, CURLOPT_NOBODY, 1L);
    } else {
        if (Method != "POST")
            curl_easy_setopt(H, CURLOPT_CUSTOMREQUEST, std::string(Method).c_str());
        if (HasBody) {
            curl_easy_setopt(H, CURLOPT_POST, 1L);
            curl_easy_setopt(H, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
            curl_easy_setopt(H, CURLOPT_POSTFIELDS, Body.data());
        } else {
            curl_easy_setopt(H, CURLOPT_HTTPGET, 1L);
        }
    }

    std::vector<std::string> Lines;
    auto Add = [&](std::string_view Name, std::string_view Value) {
        // "Name:" with nothing after it removes a header libcurl would add itself.
        Lines.push_back(Value.empty() ? std::string(Name) + ":" : std::string(Name) + ": " + std::string(Value));
    };
    Add("User-Agent", FRequest.UserAgent);
    Add("Accept", FRequest.Accept);
    if (!FRequest.AcceptLanguage.empty())
        Add("Accept-Language", FRequest.AcceptLanguage);
    if (!FRequest.AcceptCharset.empty())
        Add("Accept-Charset", FRequest.AcceptCharset);
    if (!FRequest.Referer.empty())
        Add("Referer", FRequest.Referer);
    Add("Content-Type", HasBody ? FRequest.ContentType : std::string());
    Add("Expect", "");
    // The request goes without credentials; a 401 is answered, by libcurl
    // within the same exchange, with the scheme its challenges offer:
    // Digest (RFC 7616: MD5, SHA-256 and SHA-512-256, their "-sess" forms,
    // userhash, qop "auth" or none) when one offers it, else Basic when one
    // offers that, never Basic to a server that did not ask for it; nothing
    // when none is offered. Once the origin took a Digest answer, its nonce
    // answers the next requests there at once. libcurl before 8.8 answers
    // SHA-512-256 with a SHA-256 hash: its refused answer gives this
    // client what it needs to answer rightly.
    const bool InProcessAuth = AtOrigin && (FHTTPOptions & hoInProcessAuth) && !FRequest.Username.empty() &&
                               std::none_of(FRequest.CustomHeaders.begin(), FRequest.CustomHeaders.end(),
                                            [](const auto& Header) { return SameText(Header.first, "Authorization"); });
    const std::string Origin = InProcessAuth ? OriginOf(URL) : std::string();
    bool DigestUnasked = false;
    if (InProcessAuth) {
        if (TDigestSession* Session = Origin.empty() ? nullptr : E.DigestFor(Origin, FRequest.Username, FRequest.Password)) {
            Add("Authorization", NextDigestAnswer(*Session, Method, RequestTarget(URL)));
            DigestUnasked = true;
        } else {
            curl_easy_setopt(H, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            curl_easy_setopt(H, CURLOPT_USERNAME, FRequest.Username.c_str());
            curl_easy_setopt(H, CURLOPT_PASSWORD, FRequest.Password.c_str());
        }
    }
    // This machine's own addresses count as secure for cookies, as libcurl
    // counts them: no one on the way reads them. Secure cookies set there
    // go back there.
    const bool SecureOrigin =
        Secure || SameText(Host, "localhost") || Host == "127.0.0.1" || Host == "::1" || Host == "[::1]";
    if (FAllowCookies && FCookieManager) {
        std::string Path = Parsed.Path() + Parsed.Document();
        std::string Cookies = FCookieManager->CookieHeader(Host, Path.empty() ? "/" : Path, SecureOrigin);
        if (!Cookies.empty())
            Add("Cookie", Cookies);
    }
    for (const auto& [N, V] : FRequest.CustomHeaders)
        if (AtOrigin || !(SameText(N, "Authorization") || SameText(N, "Cookie")))
            Add(N, V);
    curl_slist* Headers = nullptr;
    for (const std::string& L : Lines)
        Headers = curl_slist_append(Headers, L.c_str());
    curl_easy_setopt(H, CURLOPT_HTTPHEADER, Headers);

    TTransfer T(this, Method == "HEAD");
    T.MayGoTwice = Idempotent(Method);
    T.ServerKey = OriginOf(URL) + " " + FProxyParams.ProxyServer + ":" + std::to_string(FProxyParams.ProxyPort);
    T.Tls = Secure;
    // A server that ends its connections soon after its replies may end a
    // kept one while a request is on its way, unread: a request that may not
    // go twice takes a new connection there. So does a redirect's follow-up
    // that may not go twice: it would go on the connection of the redirect
    // just answered, the one a server is most likely to end after a reply.
    // Through a proxy, how the kept connection to it ends tells nothing of
    // whether the server behind it read the request (the proxy reads it
    // either way, and a tunnel ends as the proxy ends it): a request that
    // may not go twice always takes a new connection, and so never meets
    // the end of a kept one.
    const bool QuickCloser = QuickClosers().Seen(T.ServerKey);
    if (!T.MayGoTwice && (FollowUp || QuickCloser || !FProxyParams.ProxyServer.empty()))
        curl_easy_setopt(H, CURLOPT_FRESH_CONNECT, 1L);
    {
        std::scoped_lock Guard(E.Lock);
        E.Busy = true;
        E.AbortAsked = false;
        E.BytesReceived = 0;
        E.Current = &T;
    }
    // The cancel of the call this thread works for aborts the transfer, and
    // one begun after it before a byte goes.
    const TCancelHook Cancel([this] { Abort(); });
    enum { Done, Aborted, Silent } Outcome = Done;
    curl_multi_add_handle(E.Multi, H);
    for (;;) {
        {
            std::scoped_lock Guard(E.Lock);
            if (E.AbortAsked) {
                Outcome = Aborted;
                break;
            }
        }
        int Running = 0;
        curl_multi_perform(E.Multi, &Running);
        if (!Running)
            break;
        if (FReadTimeout > 0 && T.RequestSent) {
            // Any byte received restarts the wait, whether or not libcurl
            // has made anything of it yet.
            if (const std::uint64_t Received = E.Received(); Received != T.ReceivedSeen) {
                T.ReceivedSeen = Received;
                T.LastActivity = TClock::now();
            }
            if (TClock::now() - T.LastActivity >= std::chrono::milliseconds(FReadTimeout)) {
                Outcome = Silent;
                break;
            }
        }
        curl_multi_poll(E.Multi, nullptr, 0, FReadTimeout > 0 ? SilencePollMs : IdlePollMs, nullptr);
    }
    CURLcode Result = CURLE_OK;
    int Pending = 0;
    while (CURLMsg* Msg = curl_multi_info_read(E.Multi, &Pending))
        if (Msg->msg == CURLMSG_DONE)
            Result = Msg->data.result;
    long OsErrno = 0;
    curl_easy_getinfo(H, CURLINFO_OS_ERRNO, &OsErrno);
    // The connection that carried the exchange, while libcurl keeps it.
    if (curl_socket_t Active = CURL_SOCKET_BAD;
        Result == CURLE_OK && curl_easy_getinfo(H, CURLINFO_ACTIVESOCKET, &Active) == CURLE_OK)
        if (TEngine::TConnection* C = E.ConnectionOf(Active))
            C->LastReply = TClock::now();
    // Removing an unfinished transfer closes its connection: the next request opens a new one.
    curl_multi_remove_handle(E.Multi, H);
    curl_slist_free_all(Headers);
    {
        std::scoped_lock Guard(E.Lock);
        E.Busy = false;
        E.AbortAsked = false;
        E.Current = nullptr;
    }

    if (Outcome == Aborted)
        throw EIdSocketError(10053, SystemText(ECONNABORTED));
    if (Outcome == Silent)
        throw EIdReadTimeout("Read timed out.");
    if (T.MayHaveRun)
        throw EIdConnClosedGracefully(MayHaveRunText(Host));
    if (T.ResendRefused)
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    switch (T.Refusal) {
    case TTransfer::rfBodyTooLarge:
        throw EIdException(ReplyTooLargeText());
    case TTransfer::rfHeadersTooLarge:
        throw EIdException(Format("the reply headers of %s exceed %d KiB",
                                  {Host, static_cast<int>(MaxReplyHeaderBytes / 1024)}));
    case TTransfer::rfNoMemory:
        throw std::bad_alloc();
    case TTransfer::rfTwoLengths:
        throw EIdException(Format("the reply of %s announces two different lengths", {Host}));
    case TTransfer::rfAuthLoop:
        // A 407 is the proxy's: named, not the origin it was asked for.
        throw EIdException(Format("%s asked for credentials %d times in one exchange, each answer refused or its "
                                  "nonce called stale: given up",
                                  {FResponse.ResponseCode == 407 ? Format("the proxy %s:%d", {FProxyParams.ProxyServer,
                                                                                              FProxyParams.ProxyPort})
                                                                 : Host,
                                   MaxAuthReplies + 1}));
    case TTransfer::rfNone:
        break;
    }
    // libcurl's words for these (an "HTTP/0.9" reply, a weird server reply,
    // a folded line with no header to go on) would hide that the server
    // answered something else than HTTP; before the request went they stand
    // for a URL that cannot be asked.
    const bool NotHttp = Result == CURLE_UNSUPPORTED_PROTOCOL || Result == CURLE_WEIRD_SERVER_REPLY ||
                         Result == CURLE_BAD_FUNCTION_ARGUMENT;
    if (NotHttp && T.RequestSent)
        throw EIdException(Format("the reply of %s is not HTTP", {Host}));
    // libcurl holds one header line at most CURL_MAX_HTTP_HEADER long and
    // reports a longer one as memory it could not have, before any of its
    // bytes reach the header callback.
    if (HeaderLineTooLong(Result) && T.RequestSent && E.BytesReceived.load() == 0)
        throw EIdException(Format("the reply headers of %s hold a line over %d KiB",
                                  {Host, static_cast<int>(CURL_MAX_HTTP_HEADER / 1024)}));
    if (NotHttp || Result == CURLE_URL_MALFORMAT)
        throw EIdException(InvalidAddressText());
    if (Result == CURLE_OK && FAllowCookies && FCookieManager) {
        std::string Path = Parsed.Path() + Parsed.Document();
        FCookieManager->AddReplyCookies(FResponse.RawHeaders, Host, Path.empty() ? "/" : Path, SecureOrigin);
    }
    // libcurl takes a reply that ends within its headers for a whole one.
    if (Result == CURLE_OK && T.StatusSeen && !T.HeadEnded)
        throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: the connection closed before the end "
                                             "of its headers (status line \"%s\")",
                                             {Host, FResponse.ResponseText}));
    if (Result == CURLE_OK && InProcessAuth && !Origin.empty()) {
        if (FResponse.ResponseCode == 401) {
            E.ForgetDigest(Origin);
            if (DigestUnasked) {
                Reply = T.Body.Take();
                return true;
            }
            for (const auto& [N, V] : FRequest.RawHeaders)
                if (SameText(N, "Authorization"))
                    if (std::optional<TDigestSession> Session =
                            DigestSessionOf(V, Origin, FRequest.Username, FRequest.Password);
                        Session && LibcurlMisanswers(Session->Algorithm)) {
                        E.KeepDigest(std::move(*Session));
                        Reply = T.Body.Take();
                        return true;
                    }
        } else if (!DigestUnasked) {
            // The answer libcurl gave the server's challenge, the last request sent.
            for (const auto& [N, V] : FRequest.RawHeaders)
                if (SameText(N, "Authorization"))
                    if (std::optional<TDigestSession> Session =
                            DigestSessionOf(V, Origin, FRequest.Username, FRequest.Password))
                        E.KeepDigest(std::move(*Session));
        }
    }
    switch (Result) {
    case CURLE_OK:
        Reply = T.Body.Take();
        return false;
    case CURLE_COULDNT_RESOLVE_HOST:
        throw EIdSocketError(11001, "Host not found" + Named(Host) + ".");
    case CURLE_COULDNT_RESOLVE_PROXY:
        throw EIdSocketError(11001, "Host not found" + Named("the proxy " + FProxyParams.ProxyServer) + ".");
    case CURLE_COULDNT_CONNECT:
        throw EIdSocketError(SocketNumber(OsErrno ? OsErrno : ECONNREFUSED),
                             SystemText(OsErrno ? OsErrno : ECONNREFUSED));
    case CURLE_OPERATION_TIMEDOUT:
        // The connect time-out covers the TLS handshake as well.
        if (T.HandshakeStarted && !T.HandshakeDone)
            throw EIdConnectTimeout("TLS handshake timed out" + Named(Host) + ".");
        throw EIdConnectTimeout("Connect timed out" + Named(Host) + ".");
    case CURLE_PARTIAL_FILE:
        // Still the graceful close the caller knows, in words that say the
        // reply is cut.
        if (T.Announced)
            throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: %d of %d bytes received",
                                                 {Host, E.BytesReceived.load(), *T.Announced}));
        throw EIdConnClosedGracefully(Format("the reply of %s is incomplete: %d bytes received before the close",
                                             {Host, E.BytesReceived.load()}));
    case CURLE_GOT_NOTHING:
        if (T.RequestSent && !T.MayGoTwice)
            throw EIdConnClosedGracefully(MayHaveRunText(Host));
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // Over TLS libcurl writes its close alert after a failed read, and
        // the system's answer to that write (a broken pipe, once the peer
        // reset the connection) replaces the read's own error: the read's
        // is the one its message names.
        if (const std::optional<long> ReadErrno = ErrnoNamed(E.ErrorBuffer); Result == CURLE_RECV_ERROR && ReadErrno)
            OsErrno = *ReadErrno;
        if (OsErrno != 0)
            throw EIdSocketError(SocketNumber(OsErrno), SystemText(OsErrno));
        // Without a system error the connection either ended (a TLS stream
        // cut without its closing alert) or libcurl refused bytes that did
        // arrive, as a chunk size that is no number or chunk data without
        // its line end: the server may still hold the connection open, and
        // libcurl's words say what was wrong.
        if (!EndOfStreamText(E.ErrorBuffer))
            throw EIdException(Format("%s (%s)", {std::string(E.ErrorBuffer), Host}));
        if (T.RequestSent && !T.MayGoTwice && !T.HeaderBytes)
            throw EIdConnClosedGracefully(MayHaveRunText(Host));
        throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    case CURLE_PEER_FAILED_VERIFICATION:
        throw EIdOSSLCertificateRejected(Format("Certificate of %s refused: %s",
                                                {Host, T.VerifyError.empty() ? std::string(E.ErrorBuffer)
                                                                             : T.VerifyError}));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CACERT_BADFILE:
        if (!T.VerifyError.empty())
            throw EIdOSSLCertificateRejected(Format("Certificate of %s refused: %s", {Host, T.VerifyError}));
        throw EIdOSSLConnectError(Format("TLS connection to %s failed: %s", {Host, std::string(E.ErrorBuffer)}));
    default:
        throw EIdException(curl_easy_strerror(Result) + Named(Host));
    }
}

std::string InvalidAddressText()
{
    return "L'adresse du serveur n'est pas valide : une adresse http:// ou https:// est attendue.";
}

std::string MayHaveRunText(std::string_view Host)
{
    return Format("the connection to %s ended before a reply came: the server may have carried out the request, "
                  "which is not sent again",
                  {Host});
}

std::string ReplyTooLargeText()
{
    return Format("the reply exceeds %d MiB", {static_cast<int>(MaxReplyBytes / (1024 * 1024))});
}

// --------------------------------------------------------------------- unit
namespace {

void InitializeNet()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (GlbSslCtxIndex < 0)
        GlbSslCtxIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

void FinalizeNet()
{
    curl_global_cleanup();
}

} // namespace

const TUnit UnitNet = {"net", &InitializeNet, &FinalizeNet};
