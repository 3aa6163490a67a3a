#include "xmlsecure.h"

#include "streams.h"
#include "sysutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t PieceSize = 8192;
constexpr std::size_t KeyDigits = 2 * sizeof(TQ7DesKey);

std::string KeyFileName()
{
    if (const char* Name = std::getenv("MONITEUR_DOCUMENT_KEY_FILE"); Name && *Name)
        return Name;
    if (const char* Config = std::getenv("XDG_CONFIG_HOME"); Config && *Config)
        return std::string(Config) + "/moniteur/document.key";
    if (const char* Home = std::getenv("HOME"); Home && *Home)
        return std::string(Home) + "/.config/moniteur/document.key";
    passwd Entry;
    passwd* Found = nullptr;
    char Buffer[4096];
    if (getpwuid_r(getuid(), &Entry, Buffer, sizeof Buffer, &Found) == 0 && Found && Found->pw_dir[0])
        return std::string(Found->pw_dir) + "/.config/moniteur/document.key";
    throw Exception("No secure-document key file: set MONITEUR_DOCUMENT_KEY_FILE");
}

[[noreturn]] void CannotReadKeyFile(const std::string& FileName, int Error)
{
    char Buffer[256];
    throw Exception("Cannot read the secure-document key file \"" + FileName + "\": " +
                    strerror_r(Error, Buffer, sizeof Buffer));
}

int HexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

bool IsBlank(char C)
{
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\f' || C == '\v';
}

// Closes the key file and wipes what was read from it, however the read ends.
struct TKeyFile
{
    int Handle;
    char Content[256];
    ~TKeyFile()
    {
        explicit_bzero(Content, sizeof Content);
        if (Handle >= 0)
            close(Handle);
    }
};

// Reads up to Count bytes, fewer only at the end of the stream.
std::size_t ReadFull(TStream& Stream, void* Buffer, std::size_t Count)
{
    std::size_t Done = 0;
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
    TQ7DesKey& Key;
    ~TKeyWipe() { explicit_bzero(Key.data(), Key.size()); }
};

[[noreturn]] void Truncated()
{
    throw EReadError("The secure document stream is truncated");
}

} // namespace

TQ7DesKey SecureDocumentKey()
{
    const std::string FileName = KeyFileName();
    TKeyFile File{open(FileName.c_str(), O_RDONLY | O_CLOEXEC), {}};
    if (File.Handle < 0)
        CannotReadKeyFile(FileName, errno);
    struct stat Info;
    if (fstat(File.Handle, &Info) != 0)
        CannotReadKeyFile(FileName, errno);
    if (!S_ISREG(Info.st_mode))
        throw Exception("The secure-document key file \"" + FileName + "\" is not a regular file");
    // Whoever can read the key can read every secure document.
    if ((Info.st_mode & 077) != 0)
        throw Exception("The secure-document key file \"" + FileName +
                        "\" is open to other users; make it readable by its user only (chmod 600)");
    std::size_t Size = 0;
    while (Size < sizeof File.Content) {
        const ssize_t Count = read(File.Handle, File.Content + Size, sizeof File.Content - Size);
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            CannotReadKeyFile(FileName, errno);
        if (Count == 0)
            break;
        Size += static_cast<std::size_t>(Count);
    }

    std::string_view Text(File.Content, Size);
    while (!Text.empty() && IsBlank(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back()))
        Text.remove_suffix(1);
    TQ7DesKey Key{};
    bool Valid = Text.size() == KeyDigits && Size < sizeof File.Content;
    for (std::size_t I = 0; Valid && I < Key.size(); ++I) {
        const int High = HexDigitValue(Text[2 * I]);
        const int Low = HexDigitValue(Text[2 * I + 1]);
        Valid = High >= 0 && Low >= 0;
        Key[I] = static_cast<std::uint8_t>(High << 4 | Low);
    }
    if (Valid)
        return Key;
    explicit_bzero(Key.data(), Key.size());
    throw Exception("The secure-document key file \"" + FileName + "\" must hold 32 hexadecimal digits");
}

bool IsSecureStream(TStream& Stream)
{
    Stream.SetPosition(0);
    std::uint8_t Head[4];
    const bool Secure = ReadFull(Stream, Head, sizeof Head) == sizeof Head && IsMagic(Head);
    Stream.SetPosition(0);
    return Secure;
}

void SecureEncodeStream(TStream& Source, TStream& Dest)
{
    const std::int64_t Size = Source.Size();
    if (Size > INT32_MAX)
        throw EWriteError("A secure document holds at most 2147483647 bytes");
    TQ7DesKey Key = SecureDocumentKey();
    const TKeyWipe Wipe{Key};
    std::uint8_t Head[8];
    std::copy(SecureDocumentMagic.begin(), SecureDocumentMagic.end(), Head);
    for (int I = 0; I < 4; ++I)
        Head[4 + I] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(Size) >> (8 * I));
    Dest.WriteBuffer(Head, sizeof Head);

    Source.SetPosition(0);
    std::uint8_t Buffer[PieceSize];
    for (;;) {
        const std::size_t Count = ReadFull(Source, Buffer, PieceSize);
        if (Count == 0)
            break;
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
        throw EReadError("The secure document stream has an invalid length");

    // Every piece but the last is whole; the last one is padded to whole
    // blocks, so the cipher text's size follows from the length alone.
    auto Remaining = static_cast<std::size_t>(Length);
    std::uint8_t Buffer[PieceSize];
    while (Remaining > 0) {
        const std::size_t Expected = std::min(PieceSize, (Remaining + 7) & ~std::size_t(7));
        if (ReadFull(Source, Buffer, Expected) != Expected)
            Truncated();
        DesDecryptBuffer(Expected, Buffer, Key);
        const std::size_t Plain = std::min(Remaining, Expected);
        Dest.WriteBuffer(Buffer, Plain);
        Remaining -= Plain;
    }
    return true;
}
