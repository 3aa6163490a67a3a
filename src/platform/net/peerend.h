#pragma once

// How the peer of a TCP connection ended it, and what becomes of a request
// whose connection ended before any byte of its answer: one look at a
// connection's end and one verdict, for the HTTP engine and the TCP client
// alike, so that a server is judged the same way whichever road reaches it.

#include <chrono>
#include <cstddef>

// What a connection's end shows of the bytes written on it: peOpen, not
// ended; peTookAll, ended in order once the peer's system had taken every
// byte written (its program may have read them); peLeftUnread, ended, in
// order or by a reset, before the last bytes written reached the peer's
// system, or judged left unread after this side's close alert
// (EndAfterAnswer): its program cannot have read them all; peReset, reset
// once the peer's system had taken every byte written: a system resets a
// connection its program closed with bytes unread in it, and a program
// that read them may end its connection so too (an abortive close).
enum TPeerEnd { peOpen, peTookAll, peLeftUnread, peReset };

// One look at a connection's end, without waiting, to be taken as a read
// meets the end and before anything more is written.
TPeerEnd LookAtEnd(int Socket);

// What each of Count sockets shows now, in one look (one poll): nothing,
// bytes waiting to be read, or its end (the peer's close or reset).
enum TShown { shQuiet, shBytes, shEnded };
void LookAtSockets(const int* Sockets, std::size_t Count, TShown* Shown);

// The peer's TLS close alert, read while an answer was awaited, is the end
// of the connection, not a byte of an answer. Whether the peer can have
// read what was written is judged in up to three steps, the later ones
// taken only while the judgement is open and only where it decides what
// becomes of the request (EndDecides):
// 1. EndAtAlert, as the alert is read: bytes written that the alert left
//    unacknowledged had not all reached the peer's system when it was
//    sent: left unread. Otherwise the TCP end, if it came with the alert.
// 2. AwaitEndAfterAlert, before this side writes anything: the TCP end
//    that follows, for twice the round trip within 0.5 to 2 s. A server
//    writes its alert and closes at once, resetting a connection with the
//    request unread in it; nothing written here can have caused either.
// 3. EndAfterAnswer, once this side answered with its own alert, for a
//    peer that awaits it before it closes: up to 1 s. A reset then says
//    the peer threw away the request unread, unless it answered this
//    side's alert after the peer had closed in order (the system reports
//    that as a broken pipe); an end in order, or none, took everything.
// Steps 1 and 2 answer peOpen while the judgement stays open; step 3
// always decides.
TPeerEnd EndAtAlert(int Socket);
TPeerEnd AwaitEndAfterAlert(int Socket);
TPeerEnd EndAfterAnswer(int Socket);

// A kept connection that its server ended within this time of its last
// reply shows a server that ends its connections after its replies (or soon
// after), not one that closes idle connections after a keep-alive time: a
// request sent on one may meet the close, and a server that read it before
// it closed cannot be told from one that never did by every such close.
inline constexpr std::chrono::milliseconds QuickClose{2000};

// A request whose connection ended before any byte of its answer.
struct TUnanswered
{
    // It went on a connection that carried an earlier exchange, the one
    // kind of connection a server ends under a request unasked.
    bool Kept = false;
    // Bytes of it went on that connection.
    bool Written = false;
    // Its method may go twice (RFC 9110 section 9.2.2); otherwise only a
    // request the server cannot have read goes again.
    bool MayGoTwice = false;
    // It went once more already.
    bool SentAgain = false;
    // A byte of an answer came before the end.
    bool ReplyByte = false;
    TPeerEnd End = peOpen;
};

enum TUnansweredVerdict {
    // Once more on a new connection: the server cannot have read it (none
    // of it written, or left unread), or it may go twice and has not yet.
    // A kept connection reset under a request is taken as one its server
    // closed with the request unread in it, as libcurl takes it.
    uvSendAgain,
    // It fails saying that the server may have carried it out.
    uvMayHaveRun,
    // It fails as the end left it.
    uvEnded
};
TUnansweredVerdict JudgeUnanswered(const TUnanswered& U);

// Whether the verdict on sending the request again turns on how the peer
// ended the connection (a request written on a kept connection that may not
// simply go again). Only then is the end awaited.
bool EndDecides(const TUnanswered& U);
