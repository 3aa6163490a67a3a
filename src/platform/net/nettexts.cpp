#include "nettexts.h"

#include "format.h"

#include "idhttp.h"

TNetTranslateHook GlbNetTranslateHook = nullptr;

std::string NetText(std::string_view French)
{
    return GlbNetTranslateHook ? GlbNetTranslateHook(French) : std::string(French);
}

std::string ReplyTooLargeText()
{
    return Format("the reply exceeds %d MiB", {static_cast<int>(MaxReplyBytes / (1024 * 1024))});
}

std::string IncompleteReplyText(std::string_view Host, std::int64_t Received, std::int64_t Announced)
{
    if (Announced < 0)
        return Format("the reply of %s is incomplete: %d bytes received before the close", {Host, Received});
    return Format("the reply of %s is incomplete: %d of %d bytes received", {Host, Received, Announced});
}

std::string EndedUnansweredText(std::string_view) { return "Connection Closed Gracefully."; }

std::string MayHaveRunNote() { return "the server may have carried out the request, which is not sent again"; }

std::string MayHaveRunText(std::string_view Host)
{
    return Format("the connection to %s ended before a reply came: %s", {Host, MayHaveRunNote()});
}

std::string InvalidAddressText()
{
    return NetText("L'adresse du serveur n'est pas valide : une adresse http:// ou https:// est attendue.");
}

std::string ProxyName(std::string_view Host, int Port) { return Format("the proxy %s:%d", {Host, Port}); }
