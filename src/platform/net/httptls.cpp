// The TLS callbacks of the engine: OpenSSL's status, the verification of
// the peer's certificates, and each record read (application data is an
// answer, the peer's close alert the end of the connection).

#include "httpengine_p.h"

#include <ctime>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "format.h"

int GlbSslCtxIndex = -1;

TIdCustomHTTP::TEngine* TIdCustomHTTP::TEngine::EngineOf(const SSL* Ssl)
{
    if (!Ssl || GlbSslCtxIndex < 0)
        return nullptr;
    return static_cast<TEngine*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(Ssl), GlbSslCtxIndex));
}

void TIdCustomHTTP::TEngine::OnSslInfo(const SSL* Ssl, int Where, int)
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

void TIdCustomHTTP::TEngine::OnSslMessage(int Written, int, int ContentType, const void* Buf, size_t Len, SSL* Ssl,
                                          void*)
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

std::string TIdCustomHTTP::TEngine::NameLine(X509_NAME* Name)
{
    if (!Name)
        return {};
    char* Text = X509_NAME_oneline(Name, nullptr, 0);
    std::string R = Text ? Text : "";
    OPENSSL_free(Text);
    return R;
}

int TIdCustomHTTP::TEngine::OnVerify(int PreverifyOk, X509_STORE_CTX* Ctx)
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
                          {X509_STORE_CTX_get_error_depth(Ctx), PreverifyOk ? "true" : "false", X.NotAfter, X.Subject,
                           X.Issuer, X.Signature, X.FingerPrint});
        }
        H->OnVerifyPeer(Info, PreverifyOk != 0, X509_STORE_CTX_get_error_depth(Ctx));
    } catch (...) {
    }
    return PreverifyOk; // a refused certificate stays refused whatever the handler says
}

CURLcode TIdCustomHTTP::TEngine::OnSslCtx(CURL*, void* SslCtx, void* User)
{
    auto* Ctx = static_cast<SSL_CTX*>(SslCtx);
    SSL_CTX_set_ex_data(Ctx, GlbSslCtxIndex, User);
    SSL_CTX_set_info_callback(Ctx, &OnSslInfo);
    SSL_CTX_set_msg_callback(Ctx, &OnSslMessage);
    SSL_CTX_set_verify(Ctx, SSL_CTX_get_verify_mode(Ctx), &OnVerify);
    return CURLE_OK;
}
