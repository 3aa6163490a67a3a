#pragma once

// The texts this library builds for people to read. They are French, as
// the framework's are, and go through the platform layer's translation
// (platformtexts.h). Each failure leads with a sentence of its own naming
// the peer by host and port ("127.0.0.1:8080"); the system's, OpenSSL's or
// libcurl's words may follow it as the detail, never alone. Windows socket
// numbers stay in the exceptions (EIdSocketError::LastError) for the
// callers' logic, out of the words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "peerend.h"

// A French text of this library, translated.
std::string NetText(std::string_view French);

// Outside words (a server's, the system's, libcurl's) as a message carries
// them: valid UTF-8, each control character a blank, blanks folded to one
// and trimmed, a final full stop left out (the message puts its own), cut
// to MaxBytes on a character's boundary ("…" then follows).
std::string Printable(std::string_view Text, std::size_t MaxBytes = 200);

// The two peers a connection is made with, as messages name them, by host
// and port: "le serveur 127.0.0.1:8080", "le proxy 127.0.0.1:3128".
std::string ServerName(std::string_view Authority);
std::string ProxyName(std::string_view Authority);

// A system error in a few French words where it is one a connection meets
// ("la connexion a été refusée"), else in the system's own words.
std::string SystemReason(long Errno);

// A connection that could not be made with Who (ServerName or ProxyName):
// the system error it met, a name that matches no address, the connect
// time-out.
std::string ConnectFailureText(std::string_view Who, long Errno);
std::string NameNotFoundText(std::string_view Who);
std::string ConnectTimeoutText(std::string_view Who);
// A request that could not be written whole, a reply that could not be
// read, on a connection with Peer (host and port).
std::string SendFailureText(std::string_view Peer, long Errno);
std::string ReadFailureText(std::string_view Peer, long Errno);
// A read or write on a connection that is not open.
std::string NotConnectedText(std::string_view Peer);
// A request the caller cancelled.
std::string CancelledText(std::string_view Peer);

// A request that got no byte of an answer, and how: its connection ended
// in order, was reset, stayed silent past the read time-out, or broke on
// another system error (Errno). The verdict on it (peerend.h) says whether
// the server may have carried it out; one it sends again is no failure.
enum TUnansweredEnd { ueClosed, ueReset, ueSilent, ueBroken };
std::string UnansweredText(std::string_view Peer, const TUnanswered& U, TUnansweredEnd How, long Errno = 0);
// The two texts of a connection that ended in order before any reply: the
// server may have carried the request out, or nothing more to say.
std::string MayHaveRunText(std::string_view Peer);
std::string EndedUnansweredText(std::string_view Peer);
// That the server may have carried out a request that is not sent again,
// to follow another text ("le serveur a pu exécuter la requête, qui n'est
// pas renvoyée").
std::string MayHaveRunNote();

// A reply its server cut: how much of it came, of how much when the
// length was announced (Announced below 0: not announced).
std::string IncompleteReplyText(std::string_view Peer, std::int64_t Received, std::int64_t Announced);
// A reply whose connection broke on a system error, or stayed silent past
// the read time-out, after Received bytes of it.
std::string BrokenReplyText(std::string_view Peer, long Errno, std::int64_t Received);
std::string SilentReplyText(std::string_view Peer, std::int64_t Received);
// A reply refused for its size, over HTTP or the inter-process protocol.
std::string ReplyTooLargeText(std::string_view Peer);
// A reply its reader refused, with the reader's words.
std::string MalformedReplyText(std::string_view Peer, std::string_view Detail);

// TLS: a handshake that failed (OpenSSL's or libcurl's words), that ran
// past the connect time-out, a certificate refused (the verification's
// words).
std::string TlsFailureText(std::string_view Peer, std::string_view Detail);
std::string TlsTimeoutText(std::string_view Peer);
std::string CertificateRefusedText(std::string_view Peer, std::string_view Detail);

// An exchange with Who (ServerName or ProxyName) that failed for a reason
// without a text of its own (libcurl's words).
std::string ExchangeFailureText(std::string_view Who, std::string_view Detail);
// An address that cannot be asked: not one libcurl can read, or not
// http:// or https://.
std::string InvalidAddressText();
