#include "nettexts.h"

#include "format.h"

#include "idhttp.h"
#include "platformtexts.h"

std::string NetText(std::string_view French) { return PlatformText(French); }

std::string ReplyTooLargeText()
{
    return Format(NetText("La réponse dépasse %d Mio."), {static_cast<int>(MaxReplyBytes / (1024 * 1024))});
}

std::string IncompleteReplyText(std::string_view Host, std::int64_t Received, std::int64_t Announced)
{
    if (Announced < 0)
        return Format(NetText("La réponse de %s est incomplète : %d octets reçus avant la fermeture."),
                      {Host, Received});
    return Format(NetText("La réponse de %s est incomplète : %d octets reçus sur %d."), {Host, Received, Announced});
}

std::string EndedUnansweredText(std::string_view Host)
{
    return Format(NetText("La connexion à %s s'est terminée avant toute réponse."), {Host});
}

std::string MayHaveRunNote() { return NetText("le serveur a pu exécuter la requête, qui n'est pas renvoyée"); }

std::string MayHaveRunText(std::string_view Host)
{
    return Format(NetText("La connexion à %s s'est terminée avant toute réponse : %s."), {Host, MayHaveRunNote()});
}

std::string InvalidAddressText()
{
    return NetText("L'adresse du serveur n'est pas valide : une adresse http:// ou https:// est attendue.");
}

std::string ProxyName(std::string_view Host, int Port) { return Format(NetText("le proxy %s:%d"), {Host, Port}); }
