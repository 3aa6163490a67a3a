#pragma once

// The texts this library builds for people to read. They are French, as
// the framework's are, and go through the platform layer's translation
// (platformtexts.h). The texts of the protocols and of the system ("Socket
// Error # 10054", "Connection reset by peer.") stay as they are.

#include <cstdint>
#include <string>
#include <string_view>

// A French text of this library, translated.
std::string NetText(std::string_view French);

// A reply refused for its size ("La réponse dépasse 256 Mio.").
std::string ReplyTooLargeText();
// A reply its server cut: how much of it came, of how much when the
// length was announced (Announced below 0: not announced).
std::string IncompleteReplyText(std::string_view Host, std::int64_t Received, std::int64_t Announced);
// A request whose connection ended before any reply, that is not sent
// again as it may not go twice: the server may have carried it out.
std::string MayHaveRunText(std::string_view Host);
// A request whose connection ended before any reply, without more to say.
std::string EndedUnansweredText(std::string_view Host);
// That the server may have carried out a request that is not sent again,
// to follow another text ("le serveur a pu exécuter la requête, qui n'est
// pas renvoyée").
std::string MayHaveRunNote();
// An address that cannot be asked: not one libcurl can read, or not
// http:// or https://.
std::string InvalidAddressText();
// A proxy as messages name it ("le proxy 127.0.0.1:3128").
std::string ProxyName(std::string_view Host, int Port);
