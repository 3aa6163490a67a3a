/*
 * Moves documents between memory and their stored forms (files, streams, strings, Base64 text and
 * length-prefixed blocks) and loads documents that others refer to. Saving writes the text, then
 * compresses, then enciphers as the document's settings ask; loading undoes these layers in
 * reverse and records them on the document, so the next save uses the same form. Both parse
 * routines announce an update, clear the document, call BeforeLoad, parse, and call AfterLoad only
 * on success. A reference is translated to a file name or URL, fetched into memory, matched to a
 * class and then loaded.
 */
#include "xmldocstore.h"

#include "xmldocument.h"
#include "xmlescape.h"
#include "xmlprs.h"
#include "xmlsecure.h"

#include "ustrhlp.h"
#include "utranslate.h"
#include "uzlib.h"

#include "encoding.h"
#include "fileutil.h"
#include "format.h"
#include "replybudget.h"
#include "sysutils.h"
#include "typinfo.h"
#include "ustring.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

// Fetches a remote document into a stream. While it is null, FetchReferencedDocument raises for
// every remote reference.
TxmlDocumentURLLoader glbXMLDocumentURLLoader = nullptr;

namespace {

// Gives the decoding steps a stream of their own, which they can replace layer by layer while the
// caller keeps its stream.
std::unique_ptr<TMemoryStream> CopyWhole(TStream& Source)
{
    auto Result = std::make_unique<TMemoryStream>();
    Result->LoadFromStream(Source);
    return Result;
}

// Replaces Stream by its plain content when it is in the secure form.
void Decipher(std::unique_ptr<TMemoryStream>& Stream, bool CanLoadSecure, bool& WasSecure)
{
    if (!IsSecureStream(*Stream))
        return;
    // A caller that does not accept secure data gets the same error as for invalid XML, before
    // anything is deciphered.
    if (!CanLoadSecure)
        throw Exception(TranslateString("La stream ne contient pas un xml valide"));
    auto Plain = std::make_unique<TMemoryStream>();
    SecureDecodeStream(*Stream, *Plain);
    Plain->SetPosition(0);
    Stream = std::move(Plain);
    // Only ever set to true, so the caller must start it at false.
    WasSecure = true;
}

// Does not test the data; the caller has already decided that it is compressed.
void Decompress(std::unique_ptr<TMemoryStream>& Stream)
{
    auto Plain = std::make_unique<TMemoryStream>();
    DecompressStream(*Stream, *Plain);
    Plain->SetPosition(0);
    Stream = std::move(Plain);
}

// Callers append a name directly to the result, so they count on it ending in its separator.
std::string FolderPart(std::string_view FileName)
{
    return ExtractFilePath(FileName);
}

// Only the forward slash counts, so a name with backslashes is treated as a bare name.
bool HasFolderPart(std::string_view href)
{
    return href.find('/') != std::string_view::npos;
}

// Sets a document's format options for a scope, restoring them also when the
// scope is left by an exception.
class TTemporaryOptions
{
public:
    // FSaved is filled in the initializer list, before the body overwrites the document's options.
    TTemporaryOptions(TxmlDocument& Document, TxmlFormatOptions Options)
        : FDocument(Document), FSaved(Document.FormatOptions())
    {
        Document.SetFormatOptions(Options);
    }
    ~TTemporaryOptions() { FDocument.SetFormatOptions(FSaved); }
    TTemporaryOptions(const TTemporaryOptions&) = delete;
    TTemporaryOptions& operator=(const TTemporaryOptions&) = delete;

private:
    TxmlDocument& FDocument;
    TxmlFormatOptions FSaved;
};

// Pairs NotifyBeginUpdate with NotifyEndUpdate on every way out of a scope, exceptions included,
// so a failed parse does not leave the document in its updating state.
class TUpdating
{
public:
    explicit TUpdating(TxmlDocument& Document) : FDocument(Document) { Document.NotifyBeginUpdate(); }
    ~TUpdating() { FDocument.NotifyEndUpdate(); }
    TUpdating(const TUpdating&) = delete;
    TUpdating& operator=(const TUpdating&) = delete;

private:
    TxmlDocument& FDocument;
};

// The first bytes of a stream that would not parse, as 8-bit text up to the
// first zero byte.
std::string FirstBytes(TStream& Stream)
{
    char Head[100];
    Stream.SetPosition(0);
    const std::size_t N = Stream.Read(Head, sizeof Head);
    std::string_view Bytes(Head, N);
    // UTF-16 text is cut short here: in little-endian order "<" is the bytes 3C 00, so without a
    // byte order mark only "<" remains. When there is no zero byte, find returns npos and substr
    // keeps the whole view.
    Bytes = Bytes.substr(0, Bytes.find('\0'));
    return TEncoding::ANSI().GetString(Bytes);
}

// The document as a string is what its UTF-16 form reads back as. The
// writer makes every choice for UTF-16 (the declaration it writes, what it
// escapes, the sections it keeps) while this keeps its text as it is: the
// round trip through UTF-16 bytes gives the same text, each written piece
// with its malformed sequences replaced.
class TUtf16TextEncoding final : public TEncoding
{
public:
    constexpr TUtf16TextEncoding() = default;

    std::string GetString(std::string_view Bytes) const override { return SanitizeUtf8(Bytes); }
    std::string GetBytes(std::string_view Text) const override { return SanitizeUtf8(Text); }
    std::string_view GetPreamble() const override { return {}; }
    int CodePage() const override { return TEncoding::Unicode().CodePage(); }
    const char* EncodingName() const override { return TEncoding::Unicode().EncodingName(); }
    bool KeepsUtf8() const override { return true; }
};

// Being constant-initialized, it can be used even by code that runs during static start-up in
// other units.
constinit const TUtf16TextEncoding Utf16TextEncoding;

// Hands the text back rewound, ready for the next layer to read.
std::unique_ptr<TMemoryStream> WrittenDocument(TxmlDocument& Document, const TEncoding* Encoding, bool NoPreamble)
{
    auto Written = std::make_unique<TMemoryStream>();
    Document.WriteDocument(*Written, Encoding, NoPreamble);
    Written->SetPosition(0);
    return Written;
}

} // namespace

// Builds the stored form from written text. The compression has to come before the cipher, because
// enciphered bytes hardly shrink and DecodeStoredStream expects the cipher outermost.
std::unique_ptr<TMemoryStream> EncodeStoredStream(TStream& Written, const TxmlStoredForm& Form)
{
    Written.SetPosition(0);
    auto Result = CopyWhole(Written);
    if (Form.isCompressed) {
        auto Compressed = std::make_unique<TMemoryStream>();
        // Without the marker, IsCompressedStream cannot recognize the data; only a reader that
        // already has cpxZlibnosig set will unpack it.
        CompressStream(*Result, *Compressed, /*WithMarker=*/Form.Compression != cpxZlibnosig);
        Result = std::move(Compressed);
    }
    if (Form.isSecure) {
        auto Secure = std::make_unique<TMemoryStream>();
        // The compressed stream stands at its end after being written, so it must go back to the
        // start before it is enciphered.
        Result->SetPosition(0);
        SecureEncodeStream(*Result, *Secure);
        Result = std::move(Secure);
    }
    Result->SetPosition(0);
    return Result;
}

// Form works both ways: it brings in what the document expects and takes out what was found. Its
// flags are raised but never lowered, so a document marked secure stays so after reading a plain
// stream.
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

// There is no document to consult, so only marked compression is undone; zlib data without the
// marker is returned still packed.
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
    // Fits key material of any length: surplus bytes are ignored, and missing ones keep the zero
    // they got from the initializer.
    std::copy_n(Bytes.begin(), std::min(Bytes.size(), Key.size()), Key.begin());
    return Key;
}

// Writes a four-byte count, lowest byte first, followed by the data. 300 bytes are 0x12C, so the
// count is stored as 2C 01 00 00.
void WriteXmlDataBytes(TStream& Dest, TStream& Stored)
{
    const std::int64_t Size = Stored.Size();
    // The reader takes the count as a signed 32-bit number, so a larger size could not be read
    // back. The test precedes the first write, which leaves Dest untouched on failure.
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

// Reads one block written by WriteXmlDataBytes and leaves Source just behind it, so that further
// data can follow.
std::unique_ptr<TMemoryStream> ReadXmlDataBytes(TStream& Source)
{
    std::array<std::uint8_t, 4> Bytes{};
    if (Source.Read(Bytes.data(), Bytes.size()) != Bytes.size())
        throw EReadError("Stream read error");
    // The bytes are widened to unsigned before shifting, so that the top one does not shift into a
    // sign bit. 2C 01 00 00 gives 44 + 256 = 300; FF FF FF FF gives -1, which is refused below.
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
    return StartsSameText("http://", Ref) || StartsSameText("https://", Ref);
}

// The text must open with the declaration itself: a byte order mark, leading blanks or a document
// without a declaration all give false.
bool isDocumentString(std::string_view Text)
{
    return Text.starts_with("<?xml");
}

// Turns a reference into a file name or a URL by the first rule that applies: the handler, a
// leading period, a leading slash, a base that is a URL, and last a search on disk. When the
// search finds nothing the reference comes back unchanged, so a result is no proof that the file
// exists.
std::string TranslateLocalURI(const TxmlReferrer& Referrer, std::string_view href)
{
    if (href.empty())
        return {};
    // The handler comes before all the other rules, even for absolute paths, and declines by
    // leaving FileName empty.
    if (Referrer.OnTranslateLocalURI) {
        std::string FileName;
        Referrer.OnTranslateLocalURI(Referrer.Sender, href, FileName);
        if (!FileName.empty())
            return FileName;
    }
    // Resolved against the referring document's folder rather than the working folder. A bare name
    // that happens to start with a period takes this path as well.
    if (href.front() == '.')
        return ResolveRelativePath(FolderPart(Referrer.DocumentURL), href);
    if (href.front() == '/')
        return std::string(href);

    const std::string& Url = Referrer.DocumentURL;
    if (isURLReference(Url)) {
        const std::size_t Slash = Url.rfind('/');
        if (Slash == std::string::npos)
            return std::string(href);
        return Url.substr(0, Slash + 1) + std::string(href);
    }
    if (HasFolderPart(href)) {
        // "sub/x.xml" lies beside the referring document, as every XML tool
        // reads it; from the working folder only where nothing is found
        // there, as callers of old relied on.
        const std::string Beside = ResolveRelativePath(FolderPart(Url), href);
        return FileExists(Beside) ? Beside : std::string(href);
    }
    // A bare name is looked for beside the document, then in its library folder, and is otherwise
    // left to the working folder. For "t.xsd" in "/d/a.xml" with library "lib" the candidates are
    // "/d/t.xsd", "/d/lib/t.xsd" and "t.xsd".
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

// Maps remote references to local names as well and never calls the loader, whereas
// FetchReferencedDocument passes a URL to the loader unchanged.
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
        // A local reference can turn out to be remote, when the referring document itself came
        // from a URL or the handler answered with one. Remote is then left as it was, and the
        // loader below takes over.
        if (!isURLReference(Result.Location)) {
            Result.Remote = false;
            if (!FileExists(Result.Location))
                throw Exception(Format("ResolveDocument : Local document %s not found", {href}));
            LoadFromFileRetry(*Result.Stream, Result.Location);
            // An empty file is reported just like a missing one, instead of failing later in the
            // parser.
            if (Result.Stream->Size() == 0)
                throw Exception(Format("ResolveDocument : Local document %s not found", {href}));
        }
    }
    if (Result.Remote) {
        if (!glbXMLDocumentURLLoader)
            throw Exception(Format("glbXMLDocumentURLLoader not assigned , unable to load \"%s\"", {href}));
        glbXMLDocumentURLLoader(Result.Location, *Result.Stream);
    }
    // Loading leaves the position wherever it ended; the next reader expects the start.
    Result.Stream->SetPosition(0);
    return Result;
}

// ---- documents

TxmlStoredForm StoredFormOf(const TxmlDocument& Document)
{
    return {Document.isSecure(), Document.isCompressed(), Document.Compression()};
}

// Takes the location and library folder as they are now, so it has to be called after the
// document's location is set. Sender points at the document, which must outlive any use of the
// handler.
TxmlReferrer ReferrerOf(TxmlDocument& Document, const TxmlTranslateLocalURIEvent& OnTranslateLocalURI)
{
    TxmlReferrer Referrer;
    Referrer.Sender = &Document;
    Referrer.DocumentURL = Document.DocumentURL();
    Referrer.LibraryFolder = Document.GetLibraryFolder();
    Referrer.OnTranslateLocalURI = OnTranslateLocalURI;
    return Referrer;
}

// Parses plain text into the document, replacing its content. If the parse fails, the partly built
// tree is left in place, which is what lets UnclosedElement name the element still open.
void ParseDocumentStream(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding)
{
    // Declared before the parser, so the update ends only after the parser has been destroyed.
    TUpdating Updating(Document);
    TxmlParser Parser(&Document);
    Document.Clear();
    Document.BeforeLoad();
    try {
        Parser.ParseStream(Stream, Encoding);
    } catch (const Exception& E) {
        // The parser's own description is preferred; the exception's message serves only when the
        // parser recorded none.
        const std::string Error = Parser.ErrInfos().empty() ? E.Message() : Parser.ErrInfos();
        Document.SetErrInfos(Error);
        // FirstBytes rewinds the stream, so it must allow seeking, and its position is lost.
        throw Exception(Format("%s : first 100 bytes of stream : \"%s\"", {Error, FirstBytes(Stream)}));
    }
    Document.SetFormatOptions({});
    // Comes after the parse, so that building the tree does not count as a change by the user.
    Document.SetModified(false);
    Document.AfterLoad();
}

void LoadStoredStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure, const TEncoding* Encoding)
{
    TxmlStoredForm Form = StoredFormOf(Document);
    // Decoding finishes before the document is touched, so a stream that is refused or cannot be
    // unpacked leaves the old content and settings as they were.
    auto Plain = DecodeStoredStream(Stream, CanLoadSecure, Form);
    // Set before the parse: a document that does not parse is still known to
    // be stored that way.
    Document.SetisSecure(Form.isSecure);
    Document.SetisCompressed(Form.isCompressed);
    ParseDocumentStream(Document, *Plain, Encoding);
}

void LoadfromStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure)
{
    LoadStoredStream(Document, Stream, CanLoadSecure, nullptr);
}

// The given encoding applies to the text inside; the cipher and the compression are still undone
// first.
void LoadfromUnicodeStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure)
{
    LoadStoredStream(Document, Stream, CanLoadSecure, &TEncoding::Unicode());
}

void LoadfromFile(TxmlDocument& Document, std::string_view FileName, bool CanLoadSecure)
{
    // Set before reading, so the document keeps the new name even when the load fails.
    Document.SetFileName(FileName);
    TMemoryStream Stream;
    // Outside the try block on purpose of the result: a file that cannot be read raises its own
    // error and is not reported as invalid XML.
    LoadFromFileRetry(Stream, FileName);
    try {
        LoadfromStream(Document, Stream, CanLoadSecure);
    } catch (const Exception& E) {
        // Replaces the shorter text that ParseDocumentStream stored with the caught message, which
        // also carries the excerpt of the stream.
        Document.SetErrInfos(E.Message());
        throw Exception(
            Format(TranslateString("le fichier %s ne contient pas un xml valide\r%s"), {FileName, E.Message()}));
    }
}

namespace {

// Shared by the loads with and without a memory budget; a null Budget means none was given. Unlike
// ParseDocumentStream it leaves the modified flag alone.
void LoadStringWithin(TxmlDocument& Document, std::string_view Text, TReplyBudget* Budget)
{
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    std::string_view Body = Text;
    if (Body.starts_with(ByteOrderMark)) {
        Document.SetEncoding("utf-16");
        // Only the view passed to the parser loses the three-byte mark. Text keeps it, so the
        // excerpt in an error message still includes it.
        Body.remove_prefix(ByteOrderMark.size());
    }
    TUpdating Updating(Document);
    TxmlParser Parser(&Document);
    Parser.SetMemoryBudget(Budget);
    Document.Clear();
    Document.BeforeLoad();
    try {
        Parser.ParseString(Body);
    } catch (const EReplyOverBudget&) {
        // What was built goes at once: it is as large as the budget.
        Document.Clear();
        // Passed on unchanged and with no error text set, so callers can tell an exceeded budget
        // from text that does not parse.
        throw;
    } catch (const Exception& E) {
        const std::string Error = Parser.ErrInfos().empty() ? E.Message() : Parser.ErrInfos();
        Document.SetErrInfos(Error);
        throw Exception(Format("%s : first 100 chars of string : \"%s\"", {Error, Utf16Copy(Text, 0, 100)}));
    }
    Document.SetFormatOptions({});
    Document.AfterLoad();
}

} // namespace

void LoadfromString(TxmlDocument& Document, std::string_view Text)
{
    LoadStringWithin(Document, Text, nullptr);
}

void LoadReplyFromString(TxmlDocument& Document, std::string_view Text)
{
    // The budget belongs to this one load and outlives the parser, which is given only its
    // address.
    TReplyBudget Budget;
    LoadStringWithin(Document, Text, &Budget);
}

void LoadfromBase64(TxmlDocument& Document, std::string_view Text, Tb64Compression Mode)
{
    TMemoryStream Stream;
    Base64ToStream(Text, Stream, Mode);
    // Decoding leaves the position at the end. Mode concerns the Base64 step alone; LoadfromStream
    // then undoes whatever stored form the bytes have.
    Stream.SetPosition(0);
    LoadfromStream(Document, Stream, /*CanLoadSecure=*/true);
}

// Names the innermost element left open by a failed parse. After "<a><b/><c>" it goes from a to
// its last child c and returns c; if c had been closed, it would return a. Null means that nothing
// is open. The document keeps ownership of the result.
const TxmlItem* UnclosedElement(const TxmlDocument& Document)
{
    // An element the parser left open is still in its updating state, and
    // is the last of its parent's.
    if (Document.Count() == 0)
        return nullptr;
    const TxmlItem* Open = Document.Items(Document.Count() - 1);
    if (!Open->HasState(csUpdating))
        return nullptr;
    while (Open->Count() > 0 && Open->Items(Open->Count() - 1)->HasState(csUpdating))
        Open = Open->Items(Open->Count() - 1);
    return Open;
}

void SaveToStream(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding)
{
    if (!Encoding)
        Encoding = &EncodingFromName(Document.Encoding());
    const TxmlStoredForm Form = StoredFormOf(Document);
    // With no layer to add, the text goes straight to the target without a copy in memory. A
    // failure halfway can therefore leave part of it in Stream.
    if (!Form.isCompressed && !Form.isSecure) {
        Document.WriteDocument(Stream, Encoding, /*NoPreamble=*/false);
        return;
    }
    // The layers work on a complete stream, so the text is gathered in memory first and reaches
    // Stream only when every layer has succeeded.
    auto Written = WrittenDocument(Document, Encoding, /*NoPreamble=*/false);
    auto Stored = EncodeStoredStream(*Written, Form);
    Stream.CopyFrom(*Stored, Stored->Size());
}

std::unique_ptr<TMemoryStream> SaveToStream(TxmlDocument& Document)
{
    auto Stream = std::make_unique<TMemoryStream>();
    SaveToStream(Document, *Stream, nullptr);
    Stream->SetPosition(0);
    return Stream;
}

void SaveToFile(TxmlDocument& Document, std::string_view FileName)
{
    // The whole document is built in memory first, so an error while writing it is raised before
    // the file is touched.
    auto Stream = SaveToStream(Document);
    SaveToFileRetry(*Stream, FileName);
}

void SaveToFile(TxmlDocument& Document, std::string_view FileName, TxmlFormatOptions Options)
{
    TTemporaryOptions Temporary(Document, Options);
    SaveToFile(Document, FileName);
}

namespace {

// Gathers what is written in blocks of 64 KB, which come from the heap and
// go back to it: a program that writes one document after another reuses
// them, where one buffer grown by doubling soon passes the size the
// allocator maps afresh, and faults in again, for each document. Written
// only from its end: a seek leaves the position there.
class TBlockStream : public TStream
{
public:
    // The stream only collects; reading yields nothing, and Text returns the content.
    std::size_t Read(void*, std::size_t) override { return 0; }

    std::size_t Write(const void* Buffer, std::size_t Count) override
    {
        const char* From = static_cast<const char*>(Buffer);
        for (std::size_t Left = Count; Left > 0;) {
            // A new block is added only when there is none or the last is full. Writing 100000
            // bytes fills one block of 65536 and puts 34464 into the next.
            if (FBlocks.empty() || FLastUsed == BlockBytes) {
                // The overwrite form skips zeroing 64 KB that is about to be filled.
                FBlocks.push_back(std::make_unique_for_overwrite<char[]>(BlockBytes));
                FLastUsed = 0;
            }
            const std::size_t Part = std::min(Left, BlockBytes - FLastUsed);
            std::memcpy(FBlocks.back().get() + FLastUsed, From, Part);
            FLastUsed += Part;
            From += Part;
            Left -= Part;
        }
        FSize += Count;
        return Count;
    }

    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FSize); }
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }

    // The bytes written, in one string of their size.
    std::string Text() const
    {
        std::string Result;
        Result.resize(FSize);
        for (std::size_t I = 0; I < FBlocks.size(); ++I)
            std::memcpy(Result.data() + I * BlockBytes, FBlocks[I].get(),
                        I + 1 < FBlocks.size() ? BlockBytes : FLastUsed);
        return Result;
    }

private:
    static constexpr std::size_t BlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    // Bytes used in the last block. Once a block exists, FSize equals (number of blocks - 1) *
    // BlockBytes + FLastUsed, and Text depends on that.
    std::size_t FLastUsed = 0;
    std::size_t FSize = 0;
};

} // namespace

// Returns the plain text whatever the document's secure and compressed settings say, without a
// preamble.
std::string SaveToString(TxmlDocument& Document)
{
    TBlockStream Written;
    Document.WriteDocument(Written, &Utf16TextEncoding, /*NoPreamble=*/true);
    return Written.Text();
}

std::string SaveToString(TxmlDocument& Document, TxmlFormatOptions Options)
{
    // Lives until the string has been built, then puts the document's own options back.
    TTemporaryOptions Temporary(Document, Options);
    return SaveToString(Document);
}

// Writes plain UTF-16 and ignores the stored form, unlike the overload below that returns a
// stream.
void SaveToUnicodeStream(TxmlDocument& Document, TStream& Stream)
{
    Document.WriteDocument(Stream, &TEncoding::Unicode(), /*NoPreamble=*/false);
}

void SaveToUnicodeStreamNoPreamble(TxmlDocument& Document, TStream& Stream)
{
    Document.WriteDocument(Stream, &TEncoding::Unicode(), /*NoPreamble=*/true);
}

std::unique_ptr<TMemoryStream> SaveToUnicodeStream(TxmlDocument& Document)
{
    auto Written = WrittenDocument(Document, &TEncoding::Unicode(), /*NoPreamble=*/false);
    // Applies the document's compression and cipher, so the result has to be read through a load
    // that undoes them.
    return EncodeStoredStream(*Written, StoredFormOf(Document));
}

std::string SaveToBase64(TxmlDocument& Document)
{
    auto Stream = SaveToStream(Document);
    // No compression is asked for here, because SaveToStream has already applied what the
    // document's settings call for.
    return EncodeStreamToBase64(*Stream, 64, /*Compress=*/false);
}

// Mode adds to the Base64 step and is independent of the document's own compression;
// LoadfromBase64 needs the same Mode to read the result.
std::string AsBase64Binary(TxmlDocument& Document, Tb64Compression Mode)
{
    auto Stream = SaveToStream(Document);
    return StreamToBase64(*Stream, 64, Mode);
}

std::string HashValue(TxmlDocument& Document)
{
    THashStream Hash(DocumentHashKey());
    // Clears the format options while hashing, so the value does not depend on how the document
    // happens to be set for output.
    TTemporaryOptions Temporary(Document, {});
    // The text runs directly into the hash without the stored layers, so toggling compression or
    // the cipher does not route different bytes through it.
    Document.WriteDocument(Hash, /*Encoding=*/nullptr, /*NoPreamble=*/false);
    return Hash.AsString();
}

void WriteXmlData(TxmlDocument& Document, TStream& Stream)
{
    // The block starts with its length, so the document has to be saved to memory before anything
    // goes to Stream.
    auto Stored = SaveToStream(Document);
    WriteXmlDataBytes(Stream, *Stored);
}

void ReadXmlData(TxmlDocument& Document, TStream& Stream)
{
    auto Stored = ReadXmlDataBytes(Stream);
    LoadfromStream(Document, *Stored, /*CanLoadSecure=*/true);
}

// Fetches a reference and returns a new, loaded document together with the referrer for its own
// references. A null aClass asks for the class to be found from the content, which needs the
// mapper to exist.
TxmlResolvedDocument ResolveDocument(const TxmlReferrer& Referrer, TComponent* Owner, TxmlDocumentClass aClass,
                                     std::string_view href)
{
    TxmlFetchedDocument Fetched = FetchReferencedDocument(Referrer, href);
    TxmlDocumentClass Class = aClass;
    if (!Class && glbXMLDocumentMapper)
        Class = glbXMLDocumentMapper->DocumentStreamToClass(*Fetched.Stream);
    // Only a document class can be made here; anything else would be cast
    // blindly below.
    if (!Class || !Class->InheritsFrom(&TxmlDocument::ClassInfo) || !Class->NewComponent)
        throw Exception("ResolveDocument : Document class not found");
    // Finding the class has read from the stream, so it is rewound before the load.
    Fetched.Stream->SetPosition(0);

    TxmlResolvedDocument Result;
    Result.Document = static_cast<TxmlDocument*>(Class->NewComponent(Owner));
    try {
        // The location is set before ReferrerOf and the load, because references inside the new
        // document are resolved from it.
        if (Fetched.Remote)
            Result.Document->SetDocumentURL(Fetched.Location);
        else
            Result.Document->SetFileName(Fetched.Location);
        // Passing the handler on lets nested references be translated by the same rules.
        Result.Referrer = ReferrerOf(*Result.Document, Referrer.OnTranslateLocalURI);
        LoadfromStream(*Result.Document, *Fetched.Stream, /*CanLoadSecure=*/true);
    } catch (...) {
        // Frees the new document on any failure, so that no half-loaded one stays behind with
        // Owner.
        Result.Document->Free();
        throw;
    }
    return Result;
}

void ConvertDocument(std::string_view InputFile, std::string_view OutputFile, TxmlConvertOptions Options)
{
    TxmlPtr<TxmlDocument> Document(new TxmlDocument(nullptr));
    LoadfromFile(*Document, InputFile, /*CanLoadSecure=*/true);
    // Compression and cipher are switched together, so a converted file has both or neither.
    auto SetStored = [&Document](bool Stored) {
        Document->SetisCompressed(Stored);
        Document->SetisSecure(Stored);
    };
    // The first option that applies wins: toggle, then compressed, then uncompressed. Toggle looks
    // only at the compression, so a document that was secure but not compressed ends up with both.
    // With none of them, the form found by the load is kept.
    if (Options.Contains(cvtToggleCompression))
        SetStored(!Document->isCompressed());
    else if (Options.Contains(cvtCompressed))
        SetStored(true);
    else if (Options.Contains(cvtUnCompressed))
        SetStored(false);
    // Set after the load, since SaveToStream picks the output encoding by this name.
    if (Options.Contains(cvtUTF8Encoding))
        Document->SetEncoding("utf-8");
    SaveToFile(*Document, OutputFile);
}
