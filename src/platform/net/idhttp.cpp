// The client's verbs, redirects and failures; the transfer itself is in
// httptransfer.cpp, cookies in httpcookies.cpp.

#include "idhttp.h"

#include <utility>

#include "encoding.h"
#include "format.h"
#include "httpaddress_p.h"
#include "httpfailure_p.h"
#include "httpreplybody_p.h"
#include "iduri.h"
#include "netutil_p.h"
#include "streams.h"
#include "strlists.h"
#include "ustring.h"

namespace {

constexpr int MaxRedirects = 15;

} // namespace

// ------------------------------------------------------------- exceptions
EIdSocketError::EIdSocketError(int ALastError, std::string_view AMessage)
    : EIdException(AMessage), FLastError(ALastError)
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

std::string TIdHTTPResponse::Header(std::string_view Name) const
{
    for (const auto& [N, V] : RawHeaders)
        if (SameText(N, Name))
            return V;
    return {};
}

namespace {

// How a reply body reads as text.
enum TBodyText { btMarked, btUtf8, btLatin1, btAnsi, btUtf16Le, btUtf16Be, btGuessed };

// A byte-order mark decides whatever the content type names, as XML's own
// rule has it (Marked then holds its encoding); else the charset the
// content type names; else the bytes themselves.
TBodyText BodyTextOf(std::string_view Bytes, std::string_view ContentType, const TEncoding*& Marked)
{
    std::size_t MarkLength = 0;
    Marked = TEncoding::GetBufferEncoding(Bytes, MarkLength);
    if (Marked)
        return btMarked;
    // Names in any case of ASCII letters.
    constexpr std::string_view Key = "charset=";
    std::size_t At = 0;
    while (At + Key.size() <= ContentType.size() &&
           !((ContentType[At] | 0x20) == 'c' && StartsSameText(Key, ContentType.substr(At))))
        ++At;
    if (At + Key.size() > ContentType.size())
        return btGuessed;
    std::string_view Charset = TrimBlanks(ContentType.substr(At + Key.size()));
    Charset = Charset.substr(0, Charset.find(';'));
    if (Charset.size() >= 2 && Charset.front() == '"')
        Charset = Charset.substr(1, Charset.size() - 2);
    const auto Is = [Charset](std::string_view Name) { return SameText(Charset, Name); };
    if (Is("utf-8") || Is("utf8"))
        return btUtf8;
    if (Is("iso-8859-1") || Is("latin1") || Is("iso8859-1"))
        return btLatin1;
    if (Is("windows-1252") || Is("cp1252"))
        return btAnsi;
    // Without a byte-order mark a first character below U+0100 (as XML's
    // "<") tells which end comes first.
    if (Is("utf-16le"))
        return btUtf16Le;
    if (Is("utf-16be") || (Is("utf-16") && !(Bytes.size() >= 2 && Bytes[0] != '\0' && Bytes[1] == '\0')))
        return btUtf16Be;
    if (Is("utf-16"))
        return btUtf16Le;
    return btGuessed;
}

} // namespace

std::string TIdCustomHTTP::DecodeBody(std::string_view Bytes, std::string_view ContentType)
{
    const TEncoding* Marked = nullptr;
    switch (BodyTextOf(Bytes, ContentType, Marked)) {
    // The mark stays, as the character U+FEFF, for the reader of the text
    // to see.
    case btMarked: return Marked->GetString(Bytes);
    case btUtf8: return TEncoding::UTF8().GetString(Bytes);
    case btLatin1: return TEncoding::Latin1().GetString(Bytes);
    case btAnsi: return AnsiToUtf8(Bytes);
    case btUtf16Le: return TEncoding::Unicode().GetString(Bytes);
    case btUtf16Be: return TEncoding::BigEndianUnicode().GetString(Bytes);
    case btGuessed: break;
    }
    if (IsValidUtf8(Bytes))
        return std::string(Bytes);
    return AnsiToUtf8(Bytes);
}

std::string TIdCustomHTTP::DecodeReply(std::string&& Bytes, std::string_view ContentType)
{
    // Text that is UTF-8 already, as its mark, its charset or its bytes
    // say, is the body itself: held once, not copied.
    const TEncoding* Marked = nullptr;
    const TBodyText Text = BodyTextOf(Bytes, ContentType, Marked);
    const bool Utf8 = Text == btUtf8 || Text == btGuessed || (Text == btMarked && Marked == &TEncoding::UTF8());
    if (Utf8 && IsValidUtf8(Bytes))
        return std::move(Bytes);
    return DecodeBody(Bytes, ContentType);
}

namespace {

std::string ReadRest(TStream* S)
{
    if (!S)
        return {};
    return ReadToEnd(*S);
}

// A reply's body written to the caller's stream, where there is one.
void WriteOut(TStream* S, TReplyBody& Reply)
{
    if (S)
        Reply.WriteTo(*S);
    else
        Reply.Clear();
}

} // namespace

void TIdCustomHTTP::Get(std::string_view URL, TStream* AResponseContent, std::initializer_list<int> Ignore)
{
    TReplyBody Reply;
    DoRequest("GET", URL, {}, false, Reply, Ignore, /*Whole=*/false);
    WriteOut(AResponseContent, Reply);
}

std::string TIdCustomHTTP::Get(std::string_view URL, std::initializer_list<int> Ignore)
{
    TReplyBody Reply;
    DoRequest("GET", URL, {}, false, Reply, Ignore, /*Whole=*/true);
    return DecodeReply(Reply.Take(), FResponse.ContentType);
}

void TIdCustomHTTP::Head(std::string_view URL)
{
    TReplyBody Reply;
    DoRequest("HEAD", URL, {}, false, Reply, {}, /*Whole=*/false);
}

void TIdCustomHTTP::Post(std::string_view URL, TStream* ASource, TStream* AResponseContent)
{
    TReplyBody Reply;
    DoRequest("POST", URL, ReadRest(ASource), true, Reply, {}, /*Whole=*/false);
    WriteOut(AResponseContent, Reply);
}

std::string TIdCustomHTTP::Post(std::string_view URL, TStream* ASource)
{
    TReplyBody Reply;
    DoRequest("POST", URL, ReadRest(ASource), true, Reply, {}, /*Whole=*/true);
    return DecodeReply(Reply.Take(), FResponse.ContentType);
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
    TReplyBody Reply;
    try {
        DoRequest("POST", URL, Body, true, Reply, {}, /*Whole=*/true);
    } catch (...) {
        FRequest.ContentType = Saved;
        throw;
    }
    FRequest.ContentType = Saved;
    return DecodeReply(Reply.Take(), FResponse.ContentType);
}

void TIdCustomHTTP::Put(std::string_view URL, TStream* ASource, TStream* AResponseContent)
{
    TReplyBody Reply;
    DoRequest("PUT", URL, ReadRest(ASource), true, Reply, {}, /*Whole=*/false);
    WriteOut(AResponseContent, Reply);
}

void TIdCustomHTTP::Trace(std::string_view URL, TStream* AResponseContent)
{
    TReplyBody Reply;
    DoRequest("TRACE", URL, {}, false, Reply, {}, /*Whole=*/false);
    WriteOut(AResponseContent, Reply);
}

void TIdCustomHTTP::Options(std::string_view URL)
{
    TReplyBody Reply;
    DoRequest("OPTIONS", URL, {}, false, Reply, {}, /*Whole=*/false);
}

void TIdCustomHTTP::Perform(std::string_view Method, std::string_view URL, TStream* ASource,
                            TStream* AResponseContent, std::initializer_list<int> Ignore)
{
    TReplyBody Reply;
    DoRequest(Method, URL, ReadRest(ASource), ASource != nullptr, Reply, Ignore, /*Whole=*/false);
    WriteOut(AResponseContent, Reply);
}

void TIdCustomHTTP::DoRequest(std::string_view Method, std::string_view URL, std::string_view Body, bool HasBody,
                              TReplyBody& Reply, std::initializer_list<int> Ignore, bool Whole)
{
    // libcurl cuts a user name or password at a zero byte ("%00" in an
    // address, which it refuses there): refused here too, not sent cut.
    for (const auto& [Refusal, Text] :
         {std::pair<std::string_view, const std::string&>{"Le nom d'utilisateur donné pour %s contient un octet nul "
                                                          "(%%00), qu'aucune requête ne peut porter : la requête est "
                                                          "refusée.",
                                                          FRequest.Username},
          {"Le mot de passe donné pour %s contient un octet nul (%%00), qu'aucune requête ne peut porter : la requête "
           "est refusée.",
           FRequest.Password}})
        if (Text.find('\0') != std::string::npos)
            throw EIdException(Format(NetText(Refusal), {TIdURI(std::string(URL)).Host()}));
    std::string CurrentURL(URL);
    std::string CurrentMethod(Method);
    std::string_view CurrentBody = Body;
    // Credentials and the caller's own Authorization and Cookie headers go
    // only to the origin they were given for, wherever redirects lead, and
    // again each time a redirect comes back to it (libcurl's rule without
    // CURLOPT_UNRESTRICTED_AUTH); the cookie manager keeps its own rules by
    // domain. Known once a redirect is met.
    std::string FirstOrigin;
    bool AtOrigin = true;
    for (int Hop = 0;; ++Hop) {
        Reply.Clear();
        // A Digest answer of this client's refused: again from the server's
        // new challenge, then with this client's answer to it where
        // libcurl's cannot be right; never more.
        for (int Again = 0;
             RunOnce(CurrentMethod, CurrentURL, CurrentBody, HasBody, Hop > 0, Reply, AtOrigin, Whole) && Again < 2;
             ++Again)
            Reply.Clear();
        const int Code = FResponse.ResponseCode;
        bool Redirect = Code == 301 || Code == 302 || Code == 303 || Code == 307 || Code == 308;
        if (Redirect && FHandleRedirects && !FResponse.Location.empty()) {
            const std::string From = TIdURI(CurrentURL).Host();
            if (Hop >= MaxRedirects)
                throw EIdHTTPProtocolException(Code,
                                               Format(NetText("Les redirections depuis %s tournent en rond : plus "
                                                              "de %d."),
                                                      {TIdURI(std::string(URL)).Host(), MaxRedirects}),
                                               DecodeReply(Reply.Take(), FResponse.ContentType));
            // Only http:// and https:// are followed; another scheme is
            // refused by its name, read before the address is resolved.
            std::string NextScheme = SchemeOf(FResponse.Location);
            TRedirectTarget Next;
            if (NextScheme.empty() || NextScheme == "http" || NextScheme == "https") {
                Next = RedirectTarget(CurrentURL, FResponse.Location);
                if (Next.URL.empty())
                    throw EIdHTTPProtocolException(
                        Code, Format(NetText("La redirection depuis %s mène à une adresse illisible."), {From}),
                        DecodeReply(Reply.Take(), FResponse.ContentType));
                NextScheme = Next.Scheme;
            }
            if (NextScheme != "http" && NextScheme != "https")
                throw EIdHTTPProtocolException(
                    Code,
                    Format(NetText("La redirection depuis %s vers une adresse %s: est refusée : seules les adresses "
                                   "http:// et https:// sont suivies."),
                           {From, NextScheme}),
                    DecodeReply(Reply.Take(), FResponse.ContentType));
            const std::string& NextURL = Next.URL;
            if (FirstOrigin.empty())
                FirstOrigin = OriginOf(std::string(URL));
            AtOrigin = !FirstOrigin.empty() && OriginOf(NextURL) == FirstOrigin;
            CurrentURL = NextURL;
            if (Code == 303 || ((Code == 301 || Code == 302) && CurrentMethod == "POST")) {
                CurrentMethod = "GET";
                CurrentBody = {};
                HasBody = false;
            }
            continue;
        }
        bool Accepted = Code >= 200 && Code < 300;
        for (int I : Ignore)
            Accepted = Accepted || I == Code;
        if (Accepted)
            return;
        std::string Page = DecodeReply(Reply.Take(), FResponse.ContentType);
        std::string Refusal =
            RefusalText(FResponse, Page, TIdURI(CurrentURL).Host(), CurrentMethod, FProxyParams, FProxyAnswered);
        throw EIdHTTPProtocolException(Code, Refusal, std::move(Page));
    }
}
