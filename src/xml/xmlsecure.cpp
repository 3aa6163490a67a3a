/*
 * Converts a stream to and from the enciphered document form, one 8192-byte piece at a time, so
 * memory use does not grow with the document. Encoding writes an 8-byte head, then the enciphered
 * pieces; decoding checks the magic first and loads the key only once it matches. Both directions
 * must cut pieces at the same size, since each piece is enciphered by itself. Both go back to the
 * start of Source but write at Dest's current position.
 */
#include "xmlsecure.h"
#include "utranslate.h"

#include "keyfile.h"
#include "streams.h"
#include "sysutils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>


namespace {

constexpr std::size_t PieceSize = 8192;
constexpr TKeyFileSetting DocumentKeySetting = {"secure-document", "MONITEUR_DOCUMENT_KEY_FILE", "document.key",
                                                  sizeof(TQ7DesKey)};

// Reads up to Count bytes, fewer only at the end of the stream.
std::size_t ReadFull(TStream& Stream, void* Buffer, std::size_t Count)
{
    std::size_t Done = 0;
    // Read may return fewer bytes than asked before the end, so only a zero ends the loop early;
    // callers can take a short count as the end of the stream.
    while (Done < Count) {
        const std::size_t N = Stream.Read(static_cast<char*>(Buffer) + Done, Count - Done);
        if (N == 0)
            break;
        Done += N;
    }
    return Done;
}

bool IsMagic(const std::uint8_t* Bytes)
{
    return std::equal(SecureDocumentMagic.begin(), SecureDocumentMagic.end(), Bytes);
}

// Wipes a key when it goes out of scope, errors included.
struct TKeyWipe
{
    // A reference, so the caller's own array is wiped; declare the guard after the key, so that it
    // is destroyed first.
    TQ7DesKey& Key;
    ~TKeyWipe() { explicit_bzero(Key.data(), Key.size()); }
};

[[noreturn]] void Truncated() { throw EReadError(TranslateString("Le flux du document sécurisé est tronqué.")); }

} // namespace

TQ7DesKey SecureDocumentKey()
{
    std::string Bytes = LoadKeyFile(DocumentKeySetting);
    TQ7DesKey Key{};
    std::copy(Bytes.begin(), Bytes.end(), Key.begin());
    explicit_bzero(Bytes.data(), Bytes.size());
    return Key;
}

bool IsSecureStream(TStream& Stream)
{
    Stream.SetPosition(0);
    std::uint8_t Head[4];
    // The length test comes first: IsMagic reads four bytes and must not see an unfilled Head.
    const bool Secure = ReadFull(Stream, Head, sizeof Head) == sizeof Head && IsMagic(Head);
    Stream.SetPosition(0);
    return Secure;
}

void SecureEncodeStream(TStream& Source, TStream& Dest)
{
    const std::int64_t Size = Source.Size();
    // The length field is read back as signed, so a larger size would not survive; checked before
    // anything reaches Dest.
    if (Size > INT32_MAX)
        throw EWriteError(TranslateString("Un document sécurisé contient au plus 2147483647 octets."));
    TQ7DesKey Key = SecureDocumentKey();
    const TKeyWipe Wipe{Key};
    std::uint8_t Head[8];
    std::copy(SecureDocumentMagic.begin(), SecureDocumentMagic.end(), Head);
    // Lowest byte first: a size of 300 (0x12C) is stored as 2C 01 00 00.
    for (int I = 0; I < 4; ++I)
        Head[4 + I] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Size) >> (8 * I));
    Dest.WriteBuffer(Head, sizeof Head);

    Source.SetPosition(0);
    std::uint8_t Buffer[PieceSize];
    for (;;) {
        const std::size_t Count = ReadFull(Source, Buffer, PieceSize);
        if (Count == 0)
            break;
        // Rounds up to whole blocks: 13 becomes 16, while 8192 stays 8192, so the padding never
        // overruns Buffer.
        const std::size_t Padded = (Count + 7) & ~std::size_t(7);
        std::fill(Buffer + Count, Buffer + Padded, std::uint8_t(0));
        DesEncryptBuffer(Padded, Buffer, Key);
        Dest.WriteBuffer(Buffer, Padded);
    }
}

bool SecureDecodeStream(TStream& Source, TStream& Dest)
{
    Source.SetPosition(0);
    std::uint8_t Head[4];
    if (ReadFull(Source, Head, sizeof Head) != sizeof Head || !IsMagic(Head))
        return false;
    TQ7DesKey Key = SecureDocumentKey();
    const TKeyWipe Wipe{Key};
    if (ReadFull(Source, Head, sizeof Head) != sizeof Head)
        Truncated();
    const auto Length = static_cast<std::int32_t>(static_cast<std::uint32_t>(Head[0]) |
                                                  static_cast<std::uint32_t>(Head[1]) << 8 |
                                                  static_cast<std::uint32_t>(Head[2]) << 16 |
                                                  static_cast<std::uint32_t>(Head[3]) << 24);
    if (Length < 0)
        throw EReadError(TranslateString("Le flux du document sécurisé annonce une longueur invalide."));

    // Every piece but the last is whole; the last one is padded to whole
    // blocks, so the cipher text's size follows from the length alone.
    auto Remaining = static_cast<std::size_t>(Length);
    std::uint8_t Buffer[PieceSize];
    while (Remaining > 0) {
        // For a length of 8195 this gives 8192, then 8 for the 3 bytes left.
        const std::size_t Expected = std::min(PieceSize, (Remaining + 7) & ~std::size_t(7));
        if (ReadFull(Source, Buffer, Expected) != Expected)
            Truncated();
        DesDecryptBuffer(Expected, Buffer, Key);
        // Leaves the padding out: of those last 8 bytes only 3 are written.
        const std::size_t Plain = std::min(Remaining, Expected);
        Dest.WriteBuffer(Buffer, Plain);
        Remaining -= Plain;
    }
    return true;
}
