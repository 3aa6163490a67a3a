/*
 * Fills a buffer from OpenSSL's random generator, in pieces of at most INT_MAX because RAND_bytes
 * takes an int length; a zero Count does nothing.
 */
#include "random.h"
#include "platformtexts.h"

#include "sysutils.h"

#include <openssl/rand.h>

#include <climits>

void RandomBytes(void* Buffer, std::size_t Count)
{
    auto* Bytes = static_cast<unsigned char*>(Buffer);
    while (Count > 0) {
        const int Piece = Count > INT_MAX ? INT_MAX : static_cast<int>(Count);
        if (RAND_bytes(Bytes, Piece) != 1)
            throw Exception(PlatformText("La source de hasard a échoué."));
        Bytes += Piece;
        Count -= static_cast<std::size_t>(Piece);
    }
}
