#include "xmldocstore.h"

#include "xmlescape.h"
#include "xmlsecure.h"

#include "ustrhlp.h"
#include "utranslate.h"
#include "uzlib.h"

#include "fileutil.h"
#include "format.h"
#include "sysutils.h"

#include <algorithm>
#include <array>
#include <cstdint>

TxmlDocumentURLLoader glbXMLDocumentURLLoader = nullptr;

namespace {

std::unique_ptr<TMemoryStream> CopyWhole(TStream& Source)
{
    auto Result = std::make_unique<TMemoryStream>();
    Result->LoadFromStream(Source);
    return Result;
}

bool StartsWithNoCase(std::string_view S, std::string_view Prefix)
{
    if (S.size() < Prefix.size())
        return false;
    return std::equal(Prefix.begin(), Prefix.end(), S.begin(), [](char A, char B) {
        auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; };
        return Lower(A) == Lower(B);
    });
}

// Replaces Stream by its plain content when it is in the secure form.
void Decipher(std::unique_ptr<TMemoryStream>& Stream, bool CanLoadSecure, bool& WasSecure)
{
    if (!IsSecureStream(*Stream))
        return;
    if (!CanLoadSecure)
        throw Exception(TranslateString("La stream ne contient pas un xml valide"));
    auto Plain = std::make_unique<TMemoryStream>();
    SecureDecodeStream(*Stream, *Plain);
    Plain->SetPosition(0);
    Stream = std::move(Plain);
    WasSecure = true;
}

void Decompress(std::unique_ptr<TMemoryStream>& Stream)
{
    auto Plain = std::make_unique<TMemoryStream>();
    DecompressStream(*Stream, *Plain);
    Plain->SetPosition(0);
    Stream = std::move(Plain);
}

std::string FolderPart(std::string_view FileName)
{
    return ExtractFilePath(FileName);
}

bool HasFolderPart(std::string_view href)
{
    return href.find('/') != std::string_view::npos;
}

} // namespace

std::unique_ptr<TMemoryStream> EncodeStoredStream(TStream& Written, const TxmlStoredForm& Form)
{
    Written.SetPosition(0);
    auto Result = CopyWhole(Written);
    if (Form.isCompressed) {
        auto Compressed = std::make_unique<TMemoryStream>();
        CompressStream(*Result, *Compressed, /*WithMarker=*/Form.Compression != cpxZlibnosig);
        Result = std::move(Compressed);
    }
    if (Form.isSecure) {
        auto Secure = std::make_unique<TMemoryStream>();
        Result->SetPosition(0);
        SecureEncodeStream(*Result, *Secure);
        Result = std::move(Secure);
    }
    Result->SetPosition(0);
    return Result;
}

std::unique_ptr<TMemoryStream> DecodeStoredStream(TStream& Stored, bool CanLoadSecure, TxmlStoredForm& Form)
{
    auto Stream = CopyWhole(Stored);
    bool WasSecure = false;
    Decipher(Stream, CanLoadSecure, WasSecure);
    if (WasSecure)
        Form.isSecure = true;
    // Without the marker, only the document's own setting can tell zlib data
    // from text.
    if (IsCompressedStream(*Stream) || (Form.isCompressed && Form.Compression == cpxZlibnosig)) {
        Form.isCompressed = true;
        Decompress(Stream);
    }
    Stream->SetPosition(0);
    return Stream;
}

std::string StreamToString(TStream& Stored, bool CanLoadSecure)
{
    auto Stream = CopyWhole(Stored);
    bool WasSecure = false;
    Decipher(Stream, CanLoadSecure, WasSecure);
    if (IsCompressedStream(*Stream))
        Decompress(Stream);
    Stream->SetPosition(0);
    return ReadStringFromStream(*Stream, -1);
}

TQ7DesKey DocumentHashKey()
{
    const std::string Bytes = LoadKeyFile(DocumentHashKeySetting);
    TQ7DesKey Key{};
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Key.size()), Key.begin());
    return Key;
}

void WriteXmlDataBytes(TStream& Dest, TStream& Stored)
{
    const std::int64_t Size = Stored.Size();
    if (Size > INT32_MAX)
        throw EWriteError("Stream write error");
    const auto Count = static_cast<std::uint32_t>(Size);
    const std::array<std::uint8_t, 4> Bytes = {static_cast<std::uint8_t>(Count), static_cast<std::uint8_t>(Count >> 8),
                                               static_cast<std::uint8_t>(Count >> 16),
                                               static_cast<std::uint8_t>(Count >> 24)};
    Dest.WriteBuffer(Bytes.data(), Bytes.size());
    Stored.SetPosition(0);
    Dest.CopyFrom(Stored, Size);
}

std::unique_ptr<TMemoryStream> ReadXmlDataBytes(TStream& Source)
{
    std::array<std::uint8_t, 4> Bytes{};
    if (Source.Read(Bytes.data(), Bytes.size()) != Bytes.size())
        throw EReadError("Stream read error");
    const auto Count = static_cast<std::int32_t>(static_cast<std::uint32_t>(Bytes[0]) |
                                                 static_cast<std::uint32_t>(Bytes[1]) << 8 |
                                                 static_cast<std::uint32_t>(Bytes[2]) << 16 |
                                                 static_cast<std::uint32_t>(Bytes[3]) << 24);
    // The count comes from stored data: trust it only as far as the data goes.
    if (Count < 0 || Count > Source.Size() - Source.Position())
        throw EReadError("Stream read error");
    auto Result = std::make_unique<TMemoryStream>();
    Result->CopyFrom(Source, Count);
    Result->SetPosition(0);
    return Result;
}

bool isURLReference(std::string_view Ref)
{
    return StartsWithNoCase(Ref, "http://") || StartsWithNoCase(Ref, "https://");
}

bool isDocumentString(std::string_view Text)
{
    return Text.starts_with("<?xml");
}

std::string TranslateLocalURI(const TxmlReferrer& Referrer, std::string_view href)
{
    if (href.empty())
        return {};
    if (Referrer.OnTranslateLocalURI) {
        std::string FileName;
        Referrer.OnTranslateLocalURI(Referrer.Sender, href, FileName);
        if (!FileName.empty())
            return FileName;
    }
    if (href.front() == '.')
        return ResolveRelativePath(FolderPart(Referrer.DocumentURL), href);
    if (HasFolderPart(href))
        return std::string(href);

    const std::string& Url = Referrer.DocumentURL;
    if (isURLReference(Url)) {
        const std::size_t Slash = Url.rfind('/');
        if (Slash == std::string::npos)
            return std::string(href);
        return Url.substr(0, Slash + 1) + std::string(href);
    }
    const std::string Beside = FolderPart(Url) + std::string(href);
    if (FileExists(Beside))
        return Beside;
    if (!Referrer.LibraryFolder.empty()) {
        const std::string InLibrary = FolderPart(Url) + Referrer.LibraryFolder + "/" + std::string(href);
        if (FileExists(InLibrary))
            return InLibrary;
    }
    return std::string(href);
}

std::string TranslateRemoteURI(const TxmlReferrer& Referrer, std::string_view href)
{
    const std::size_t Slash = href.rfind('/');
    if (Slash == std::string_view::npos)
        throw Exception(Format("Can't resolve %s", {href}));
    return TranslateLocalURI(Referrer, href.substr(Slash + 1));
}

std::string TranslateURI(const TxmlReferrer& Referrer, std::string_view href)
{
    return isURLReference(href) ? TranslateRemoteURI(Referrer, href) : TranslateLocalURI(Referrer, href);
}

TxmlFetchedDocument FetchReferencedDocument(const TxmlReferrer& Referrer, std::string_view href)
{
    TxmlFetchedDocument Result;
    Result.Stream = std::make_unique<TMemoryStream>();
    Result.Location = href;
    if (!isURLReference(href)) {
        Result.Location = TranslateLocalURI(Referrer, href);
        if (!isURLReference(Result.Location)) {
            Result.Remote = false;
            if (!FileExists(Result.Location))
                throw Exception(Format("ResolveDocument : Local document %s not found", {href}));
            LoadFromFileRetry(*Result.Stream, Result.Location);
            if (Result.Stream->Size() == 0)
                throw Exception(Format("ResolveDocument : Local document %s not found", {href}));
        }
    }
    if (Result.Remote) {
        if (!glbXMLDocumentURLLoader)
            throw Exception(Format("glbXMLDocumentURLLoader not assigned , unable to load \"%s\"", {href}));
        glbXMLDocumentURLLoader(Result.Location, *Result.Stream);
    }
    Result.Stream->SetPosition(0);
    return Result;
}
