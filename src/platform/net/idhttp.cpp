// The client's verbs, redirects and failures; the transfer itself is in
// httptransfer.cpp, cookies in httpcookies.cpp.

#include "idhttp.h"

#include <utility>

#include "encoding.h"
#include "format.h"
#include "httpaddress_p.h"
#include "httpfailure_p.h"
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

std::string TIdHTTPResponse::Header(std::string_view Name) const
{
    for (const auto& [N, V] : RawHeaders)
        if (SameText(N, Name))
            return V;
    return {};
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
                                               Format(NetText("Les redirections depuis %s tournent en rond : plus "
                                                              "de %d."),
                                                      {TIdURI(std::string(URL)).Host(), MaxRedirects}),
                                               DecodeBody(Reply, FResponse.ContentType));
            // Only http:// and https:// are followed; another scheme is
            // refused by its name, read before the address is resolved.
            std::string NextScheme = SchemeOf(FResponse.Location);
            TRedirectTarget Next;
            if (NextScheme.empty() || NextScheme == "http" || NextScheme == "https") {
                Next = RedirectTarget(CurrentURL, FResponse.Location);
                if (Next.URL.empty())
                    throw EIdHTTPProtocolException(
                        Code, Format(NetText("La redirection depuis %s mène à une adresse illisible."), {From}),
                        DecodeBody(Reply, FResponse.ContentType));
                NextScheme = Next.Scheme;
            }
            if (NextScheme != "http" && NextScheme != "https")
                throw EIdHTTPProtocolException(
                    Code,
                    Format(NetText("La redirection depuis %s vers une adresse %s: est refusée : seules les adresses "
                                   "http:// et https:// sont suivies."),
                           {From, NextScheme}),
                    DecodeBody(Reply, FResponse.ContentType));
            const std::string& NextURL = Next.URL;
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
        std::string Page = DecodeBody(Reply, FResponse.ContentType);
        std::string Refusal =
            RefusalText(FResponse, Page, TIdURI(CurrentURL).Host(), CurrentMethod, FProxyParams, FProxyAnswered);
        throw EIdHTTPProtocolException(Code, Refusal, std::move(Page));
    }
}
