/*
 * Builds the sentences that tell the user why an exchange failed. Each template goes through
 * NetText and is filled by Format with the peer and, where there is one, a reason: SystemReason
 * words an error number, while Printable tidies text that comes from elsewhere. The sentences
 * about an unreachable machine share CannotReach, and those about a missing reply share
 * UnansweredText. Most templates put their own full stop after the reason, so a reason has to come
 * without one.
 */
#include "nettexts.h"

#include <cerrno>
#include <cstring>

#include "encoding.h"
#include "format.h"
#include "ustring.h"

#include "idhttp.h"
#include "platformtexts.h"

std::string NetText(std::string_view French) { return PlatformText(French); }

namespace {

// The bytes a control character takes at the start of Text (C0, DEL, C1,
// and the line and paragraph separators, which break a line as a line
// feed does); 0 for any other character. Text is UTF-8.
std::size_t ControlAt(std::string_view Text)
{
    // Text must not be empty, as its first byte is read untested. The cast matters where char is
    // signed: bytes above 0x7F would compare as negative.
    const auto B = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    if (B(0) < 0x20 || B(0) == 0x7F)
        return 1;
    // U+0085 is C2 85 and gives 2; the no-break space, C2 A0, lies outside the range and is kept.
    if (B(0) == 0xC2 && Text.size() > 1 && B(1) >= 0x80 && B(1) <= 0x9F)
        return 2;
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. An ellipsis, E2 80 A6, differs only in its last
    // byte and is kept.
    if (B(0) == 0xE2 && Text.size() > 2 && B(1) == 0x80 && (B(2) == 0xA8 || B(2) == 0xA9))
        return 3;
    return 0;
}

} // namespace

// Makes one line of any text: each run of blanks and controls becomes a single blank, and none is
// left at either end. "bad\r\n gateway." gives "bad gateway". A result above MaxBytes is cut
// between characters and marked with an ellipsis, which comes on top of the bound.
std::string Printable(std::string_view Text, std::size_t MaxBytes)
{
    std::string Decoded;
    // Everything below relies on UTF-8, so other bytes are converted first. Decoded lives outside
    // this block because Text goes on pointing into it.
    if (!IsValidUtf8(Text)) {
        Decoded = AnsiToUtf8(Text);
        Text = Decoded;
    }
    // Folded up to one byte past the bound: enough to know it is cut.
    std::string Result;
    Result.reserve(std::min(Text.size(), MaxBytes + 1));
    bool Blank = false;
    for (std::size_t I = 0; I < Text.size() && Result.size() <= MaxBytes;) {
        const std::size_t Control = Text[I] == ' ' ? 1 : ControlAt(Text.substr(I));
        if (Control) {
            // The blank is only noted here and written before the next character kept. A leading
            // run finds Result empty and notes nothing; a trailing one is never written.
            Blank = !Result.empty();
            I += Control;
            continue;
        }
        if (Blank)
            Result += ' ';
        Blank = false;
        Result += Text[I++];
    }
    if (Result.size() <= MaxBytes) {
        // The sentence around it brings its own full stop; an ending of two or more dots is left
        // whole.
        if (Result.ends_with('.') && !Result.ends_with(".."))
            Result.pop_back();
        return Result;
    }
    // Result is longer than MaxBytes here, so Result[Cut] exists. Continuation bytes are stepped
    // over backwards: with MaxBytes 4, "abcé" has the second byte of "é" at index 4, so Cut falls
    // to 3 and "abc…" comes out.
    std::size_t Cut = MaxBytes;
    while (Cut > 0 && (static_cast<unsigned char>(Result[Cut]) & 0xC0) == 0x80)
        --Cut;
    Result.resize(Cut);
    while (!Result.empty() && Result.back() == ' ')
        Result.pop_back();
    return Result + "…";
}

std::string ServerName(std::string_view Authority) { return Format(NetText("le serveur %s"), {Authority}); }

std::string ProxyName(std::string_view Authority) { return Format(NetText("le proxy %s"), {Authority}); }

// Errno is the system's own number, not the Windows one the exceptions carry. EAGAIN shares the
// time-out's wording because that is how an expired socket time-out shows.
std::string SystemReason(long Errno)
{
    switch (Errno) {
    case ECONNREFUSED: return NetText("la connexion a été refusée");
    case ECONNRESET: return NetText("la connexion a été réinitialisée");
    case ETIMEDOUT:
    case EAGAIN: return NetText("délai dépassé");
    case ECONNABORTED: return NetText("la connexion a été abandonnée");
    case EPIPE: return NetText("la connexion a été fermée");
    case ENETUNREACH: return NetText("le réseau est inaccessible");
    case EHOSTUNREACH: return NetText("aucune route ne mène à cette machine");
    case ENETDOWN: return NetText("le réseau est hors service");
    case EHOSTDOWN: return NetText("la machine est hors service");
    case ENETRESET: return NetText("la connexion a été coupée par le réseau");
    case ENOTCONN: return NetText("la connexion n'est pas établie");
    case EADDRNOTAVAIL: return NetText("aucune adresse locale n'est disponible");
    // The C library's text may be in the locale's encoding, which Printable converts.
    default: return Printable(std::strerror(static_cast<int>(Errno)));
    }
}

namespace {

// Who is a whole noun phrase, as ServerName or ProxyName makes it: "Impossible de joindre le
// serveur h:80 : la connexion a été refusée."
std::string CannotReach(std::string_view Who, const std::string& Reason)
{
    return Format(NetText("Impossible de joindre %s : %s."), {Who, Reason});
}

} // namespace

std::string ConnectFailureText(std::string_view Who, long Errno) { return CannotReach(Who, SystemReason(Errno)); }

std::string NameNotFoundText(std::string_view Who)
{
    return CannotReach(Who, NetText("son nom ne correspond à aucune adresse"));
}

std::string ConnectTimeoutText(std::string_view Who) { return CannotReach(Who, NetText("délai de connexion dépassé")); }

std::string SendFailureText(std::string_view Peer, long Errno)
{
    return Format(NetText("L'envoi de la requête à %s a échoué : %s."), {Peer, SystemReason(Errno)});
}

std::string ReadFailureText(std::string_view Peer, long Errno)
{
    return Format(NetText("La lecture de la réponse de %s a échoué : %s."), {Peer, SystemReason(Errno)});
}

std::string NotConnectedText(std::string_view Peer)
{
    return Format(NetText("La connexion à %s n'est pas ouverte."), {Peer});
}

std::string CancelledText(std::string_view Peer)
{
    return Format(NetText("La requête vers %s a été annulée."), {Peer});
}

std::string MayHaveRunNote() { return NetText("le serveur a pu exécuter la requête, qui n'est pas renvoyée"); }

// How picks the sentence, and the verdict of JudgeUnanswered decides whether it ends with the note
// that the server may have run the request. Errno counts only for ueBroken, the one case that
// words a system reason.
std::string UnansweredText(std::string_view Peer, const TUnanswered& U, TUnansweredEnd How, long Errno)
{
    if (JudgeUnanswered(U) != uvMayHaveRun) {
        switch (How) {
        case ueClosed: return Format(NetText("La connexion à %s s'est terminée avant toute réponse."), {Peer});
        case ueReset: return Format(NetText("La connexion à %s a été réinitialisée avant toute réponse."), {Peer});
        case ueSilent: return Format(NetText("Aucune réponse de %s dans le délai imparti."), {Peer});
        case ueBroken:
            return Format(NetText("La connexion à %s a été rompue avant toute réponse (%s)."),
                          {Peer, SystemReason(Errno)});
        }
    }
    const std::string Note = MayHaveRunNote();
    switch (How) {
    case ueClosed: return Format(NetText("La connexion à %s s'est terminée avant toute réponse : %s."), {Peer, Note});
    case ueReset:
        return Format(NetText("La connexion à %s a été réinitialisée avant toute réponse : %s."), {Peer, Note});
    case ueSilent: return Format(NetText("Aucune réponse de %s dans le délai imparti : %s."), {Peer, Note});
    // Left to the return after the switch, so that the function ends on a value whatever How
    // holds.
    case ueBroken: break;
    }
    return Format(NetText("La connexion à %s a été rompue avant toute réponse (%s) : %s."),
                  {Peer, SystemReason(Errno), Note});
}

namespace {

// A request written on a new connection that ended in order: the verdict
// as its method has it.
TUnanswered WrittenOnNew(bool MayGoTwice)
{
    TUnanswered U;
    U.Written = true;
    U.MayGoTwice = MayGoTwice;
    U.End = peTookAll;
    return U;
}

} // namespace

// Errno is not passed here or in EndedUnansweredText, as the sentences for ueClosed do not use it.
std::string MayHaveRunText(std::string_view Peer) { return UnansweredText(Peer, WrittenOnNew(false), ueClosed); }

std::string EndedUnansweredText(std::string_view Peer) { return UnansweredText(Peer, WrittenOnNew(true), ueClosed); }

std::string IncompleteReplyText(std::string_view Peer, std::int64_t Received, std::int64_t Announced)
{
    // A negative Announced means that no total is known, so only the bytes received are given; 0
    // is a total like any other.
    if (Announced < 0)
        return Format(NetText("La réponse de %s est incomplète : %d octets reçus avant la fermeture."),
                      {Peer, Received});
    return Format(NetText("La réponse de %s est incomplète : %d octets reçus sur %d."), {Peer, Received, Announced});
}

std::string BrokenReplyText(std::string_view Peer, long Errno, std::int64_t Received)
{
    // A reset has a sentence of its own; other errors put the system's reason in brackets.
    if (Errno == ECONNRESET)
        return Format(NetText("La réponse de %s est incomplète : %d octets reçus, puis la connexion a été "
                              "réinitialisée."),
                      {Peer, Received});
    return Format(NetText("La réponse de %s est incomplète : %d octets reçus, puis la connexion a été rompue (%s)."),
                  {Peer, Received, SystemReason(Errno)});
}

std::string SilentReplyText(std::string_view Peer, std::int64_t Received)
{
    return Format(NetText("La réponse de %s est incomplète : %d octets reçus, puis plus rien dans le délai imparti."),
                  {Peer, Received});
}

std::string ReplyTooLargeText(std::string_view Peer)
{
    // Whole division: a bound of 10485760 bytes would show as 10, and a fraction is dropped.
    return Format(NetText("La réponse de %s dépasse %d Mio."), {Peer, static_cast<int>(MaxReplyBytes / (1024 * 1024))});
}

std::string MalformedReplyText(std::string_view Peer, std::string_view Detail)
{
    // Detail may hold line breaks or end with a full stop; Printable removes both before it joins
    // the sentence.
    return Format(NetText("La réponse de %s est mal formée : %s."), {Peer, Printable(Detail)});
}

std::string TlsFailureText(std::string_view Peer, std::string_view Detail)
{
    return Format(NetText("La connexion TLS à %s a échoué : %s."), {Peer, Printable(Detail)});
}

std::string TlsTimeoutText(std::string_view Peer)
{
    return Format(NetText("Délai dépassé pendant la négociation TLS avec %s."), {Peer});
}

std::string CertificateRefusedText(std::string_view Peer, std::string_view Detail)
{
    return Format(NetText("Le certificat de %s est refusé : %s."), {Peer, Printable(Detail)});
}

std::string ExchangeFailureText(std::string_view Who, std::string_view Detail)
{
    return Format(NetText("L'échange avec %s a échoué : %s."), {Who, Printable(Detail)});
}

std::string InvalidAddressText()
{
    return NetText("L'adresse du serveur n'est pas valide : une adresse http:// ou https:// est attendue.");
}
