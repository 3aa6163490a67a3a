/*
 * Attaches OpenSSL callbacks to the TLS contexts libcurl makes, to record how a handshake and the
 * records read go and to pass status and certificates to a listener. InitializeHttpTls has to
 * reserve the index first; OnSslCtx then stores the THttpTls under it, where the callbacks find it
 * again through TlsOf. Begin supplies the objects they fill and End withdraws them; outside that
 * span the callbacks record nothing. Verification is observed here, and its verdict is passed on
 * unchanged.
 */
#include "httptls_p.h"

#include <ctime>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "format.h"

#include "httpconnections_p.h"

namespace {

// The index of the THttpTls in the data of each TLS context libcurl makes.
int GlbSslCtxIndex = -1;

THttpTls* TlsOf(const SSL* Ssl)
{
    // The index is negative until InitializeHttpTls has reserved one, and OpenSSL must not be
    // asked with it.
    if (!Ssl || GlbSslCtxIndex < 0)
        return nullptr;
    return static_cast<THttpTls*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(Ssl), GlbSslCtxIndex));
}

} // namespace

// Keeps pointers, not copies: all three objects must live until End. They are set and cleared
// together, so a callback that finds one set may use the others.
void THttpTls::Begin(TTlsFacts& Facts, TRequestWatch& Watch, TTlsListener& Listener)
{
    FFacts = &Facts;
    FWatch = &Watch;
    FListener = &Listener;
}

void THttpTls::End()
{
    FFacts = nullptr;
    FWatch = nullptr;
    FListener = nullptr;
}

// OpenSSL's callbacks, with the THttpTls they report to.
struct TTlsCallbacks
{
    static void OnInfo(const SSL* Ssl, int Where, int);
    static void OnMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl, void*);
    static int OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx);
};

void TTlsCallbacks::OnInfo(const SSL* Ssl, int Where, int)
{
    THttpTls* Tls = TlsOf(Ssl);
    if (!Tls || !Tls->FFacts)
        return;
    // Where is a set of bits. A state step counts as a start as well as the start event itself.
    if (Where & (SSL_CB_HANDSHAKE_START | SSL_CB_LOOP))
        Tls->FFacts->HandshakeStarted = true;
    if (Where & SSL_CB_HANDSHAKE_DONE)
        Tls->FFacts->HandshakeDone = true;
    // The facts above are noted whether or not anyone listens; the text is built only for a
    // listener that wants it.
    if (!(Where & (SSL_CB_LOOP | SSL_CB_ALERT | SSL_CB_HANDSHAKE_DONE)) || !Tls->FListener->HearsStatus())
        return;
    try {
        Tls->FListener->TlsStatus(Format("SSL status: \"%s\"", {SSL_state_string_long(Ssl)}));
    } catch (...) {
        // a listener's failure must not unwind through OpenSSL
    }
}

// Each TLS record read, its type, and the alerts it carries.
void TTlsCallbacks::OnMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl, void*)
{
    THttpTls* Tls = TlsOf(Ssl);
    // Records this side writes are skipped, and an empty buffer has no first byte to look at.
    if (Written || !Tls || !Tls->FWatch || !Len)
        return;
    TRequestWatch& W = *Tls->FWatch;
    const auto* Bytes = static_cast<const unsigned char*>(Buf);
    switch (ContentType) {
    case SSL3_RT_HEADER:
        // The first byte of a record header is the record's type.
        W.TlsRecordIsData = Bytes[0] == SSL3_RT_APPLICATION_DATA;
        W.TlsDataRecords += W.TlsRecordIsData;
        break;
    case SSL3_RT_INNER_CONTENT_TYPE:
        // TLS 1.3 writes every record as application data outside.
        if (W.TlsRecordIsData && Bytes[0] != SSL3_RT_APPLICATION_DATA) {
            // Takes back what the header counted. A TLS 1.3 alert raises the count from 0 to 1 by
            // its outer type, and its inner type brings it to 0 again. Clearing the flag prevents
            // a second subtraction for the same record.
            W.TlsRecordIsData = false;
            --W.TlsDataRecords;
        }
        break;
    case SSL3_RT_ALERT:
        // An alert is two bytes, its level and then its description.
        if (Len >= 2 && Bytes[1] == SSL_AD_CLOSE_NOTIFY)
            Tls->FConnections.AtCloseAlert(W);
        break;
    default: break;
    }
}

namespace {

std::string NameLine(X509_NAME* Name)
{
    if (!Name)
        return {};
    // Given no buffer, OpenSSL allocates the text, so it has to be released with OPENSSL_free,
    // which accepts null.
    char* Text = X509_NAME_oneline(Name, nullptr, 0);
    std::string R = Text ? Text : "";
    OPENSSL_free(Text);
    return R;
}

// One line of certificate information as the verification event reports it.
std::string CertificateLine(X509* Cert, int Depth, bool Ok)
{
    struct
    {
        std::string NotAfter, Subject, Issuer, Signature, FingerPrint;
    } X;
    // An expiry that cannot be converted leaves the field empty; the line is still made. The time
    // is in GMT.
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
    // The SHA-1 digest becomes hex pairs with a colon before each but the first: bytes 10 and 255
    // give "0A:FF".
    if (X509_digest(Cert, EVP_sha1(), Md, &MdLen) == 1)
        for (unsigned I = 0; I < MdLen; ++I)
            X.FingerPrint += Format(I ? ":%.2X" : "%.2X", {static_cast<int>(Md[I])});
    return Format("(%d) Valid:%s Expire:%s Subject:%s Issuer:%s Sig:%s FingerPrint:%s ",
                  {Depth, Ok ? "true" : "false", X.NotAfter, X.Subject, X.Issuer, X.Signature, X.FingerPrint});
}

} // namespace

int TTlsCallbacks::OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx)
{
    // OpenSSL keeps the connection being verified in the store context's extra data, under this
    // index.
    auto* Ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(Ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    THttpTls* Tls = TlsOf(Ssl);
    if (!Tls || !Tls->FFacts)
        return PreverifyOk;
    // One handshake can bring several failures; the first is kept as the reason.
    if (!PreverifyOk && Tls->FFacts->VerifyError.empty())
        Tls->FFacts->VerifyError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(Ctx));
    if (!Tls->FListener->HearsCertificates())
        return PreverifyOk;
    try {
        X509* Cert = X509_STORE_CTX_get_current_cert(Ctx);
        const int Depth = X509_STORE_CTX_get_error_depth(Ctx);
        // Without a current certificate the listener still hears the result and depth, with an
        // empty line.
        Tls->FListener->TlsCertificate(Cert ? CertificateLine(Cert, Depth, PreverifyOk != 0) : std::string(),
                                       PreverifyOk != 0, Depth);
    } catch (...) {
    }
    return PreverifyOk; // a refused certificate stays refused whatever the listener says
}

// User has to be the THttpTls itself, since TlsOf casts the stored pointer straight back to that
// type.
CURLcode THttpTls::OnSslCtx(CURL*, void* SslCtx, void* User)
{
    auto* Ctx = static_cast<SSL_CTX*>(SslCtx);
    SSL_CTX_set_ex_data(Ctx, GlbSslCtxIndex, User);
    SSL_CTX_set_info_callback(Ctx, &TTlsCallbacks::OnInfo);
    SSL_CTX_set_msg_callback(Ctx, &TTlsCallbacks::OnMessage);
    // Setting the callback also sets the mode, so the context's present mode is read and handed
    // back; another value here would change whether peers are verified.
    SSL_CTX_set_verify(Ctx, SSL_CTX_get_verify_mode(Ctx), &TTlsCallbacks::OnVerify);
    return CURLE_OK;
}

// Has to run before the first OnSslCtx. Further calls keep the index, as a new one would hide the
// pointers stored under the old.
void InitializeHttpTls()
{
    if (GlbSslCtxIndex < 0)
        GlbSslCtxIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}
