// Tokens a session hands out: the CSRF token, access tokens and the
// documentation site's signed token.

#include "uq7glb.h"
#include "utranslate.h"
#include "uq7glb_p.h"

#include "xmlescape.h"

#include "encode.h"
#include "fwaccesstoken.h"
#include "iso8601.h"
#include "keyfile.h"
#include "uq7cryp.h"

#include "encoding.h"
#include "format.h"
#include "random.h"
#include "sysutils.h"

#include <algorithm>

using uq7glb_detail::GlbTexts;

// ---------------------------------------------------------------- tokens

std::string& GlbDocumentationSiteMarker()
{
    Assert(GlbTexts != nullptr, "uq7glb unit not started");
    return GlbTexts->DocumentationSiteMarker;
}

std::string DocumentationTokenKey()
{
    std::string Key = LoadKeyFile(DocumentationTokenKeySetting);
    for (const char C : Key) {
        if (C >= 0x20 && C <= 0x7E)
            continue;
        std::fill(Key.begin(), Key.end(), '\0');
        throw Exception(Format(TranslateString("La clé des jetons de documentation dans %s contient un caractère qui "
                                               "n'est pas de l'ASCII imprimable."),
                               {KeyFileName(DocumentationTokenKeySetting)}));
    }
    return Key;
}

std::string TGlbUserContext::CSRFToken()
{
    TCriticalSectionLock Guard(fLock);
    if (fCSRFToken.empty()) {
        // Drawn from the system's random source: a token that could be
        // guessed, or shared by two sessions, would protect nothing.
        std::uint64_t Bits = 0;
        RandomBytes(&Bits, sizeof(Bits));
        fCSRFToken = std::to_string(Bits & 0x7FFFFFFFFFFFFFFFull);
    }
    return fCSRFToken;
}

std::string TGlbUserContext::GetAccessToken(std::uint32_t iExpireInSeconds)
{
    constexpr std::uint32_t Week = 604800;
    const std::uint32_t Seconds = iExpireInSeconds == 0 ? Week : std::min(iExpireInSeconds, Week);
    TAccessTokenRecord Token;
    InitAccessToken(Token, 0);
    SetAccessTokenExpiry(Token, Now() + static_cast<double>(Seconds) / 86400.0);
    Token.SetShortString(TAccessTokenRecord::ofsSociety, FSociety);
    Token.SetShortString(TAccessTokenRecord::ofsAppSociety, FAppSoc);
    Token.SetShortString(TAccessTokenRecord::ofsEntity, FAppSocEnt);
    Token.SetShortString(TAccessTokenRecord::ofsUser, FUser);
    if (IDatabaseContext* Database = fCurrentDatabaseContext) {
        Token.SetShortString(TAccessTokenRecord::ofsDatabase, Database->GetDatabaseName());
        TGlbShareContextList* List = fShareInfos.load();
        TGlbShareContext* Default = List ? List->Find(Database) : nullptr;
        if (Database->ShareEnabled() && Default)
            Token.SetShortString(TAccessTokenRecord::ofsPerimeter, Default->GetShareString(1));
    }
    return BuildAccessToken(Token);
}

std::string TGlbUserContext::GetDocumentationToken()
{
    const std::string Customer = ::GlbCustomerID();
    const std::string Date = DateTimeToISO8601(Now(), false);
    const std::string Once = NewGuidString(false);
    std::string Key = DocumentationTokenKey();
    std::string Signed = Customer + "/" + Date + "/" + Once + "/" + Key;
    const std::string Signature = MD5Hex(Signed);
    // The signing constant does not outlive its use.
    std::fill(Key.begin(), Key.end(), '\0');
    std::fill(Signed.begin(), Signed.end(), '\0');
    // Escaped, so that a user name holding a quote stays one member.
    const std::string Json = "{\"serial\":\"" + JsonEscapeString(Customer) + "\",\"user\":\"" +
                             JsonEscapeString(fUserInformations.Name) + "\",\"date\":\"" + JsonEscapeString(Date) +
                             "\",\"once\":\"" + JsonEscapeString(Once) + "\",\"signature\":\"" +
                             JsonEscapeString(Signature) + "\"}";
    return std::string(DocumentationTokenPrefix) + Base64EncodeString(TEncoding::ANSI().GetBytes(Json));
}

std::string TGlbUserContext::GetDocumentationURL(std::string_view iDocumentName)
{
    if (fDocumentationUrl.empty())
        return {};
    const std::int32_t LCID = GlbUserLanguageLCID();
    const std::string Marker = GlbTexts ? GlbTexts->DocumentationSiteMarker : std::string();
    if (Marker.empty() || fDocumentationUrl.find(Marker) == std::string::npos)
        return Format(fDocumentationUrl, {LCID, iDocumentName});
    return Format(fDocumentationUrl, {LCID, StripNumericSuffixes(iDocumentName, true)}) + "?_auth=" +
           GetDocumentationToken();
}
