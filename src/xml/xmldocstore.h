#pragma once

// The forms in which documents are stored and exchanged, and references
// between documents.
//
// Stored forms: the written text as it is; zlib data, with the marker
// D0 DF FD 0D in front (cpxAuto, cpxZlibsig) or without it (cpxZlibnosig);
// the secure form; compressed and secure (compressed first, then
// enciphered). Base64 text carries any of them. A document's hash value is a
// DES-CBC check value under the document hash key, a setting of its own.
//
// References: a bare file name is looked for beside the referring document,
// then in its "library" sub-folder; a "./" or "../" name is resolved against
// the document's folder; a URL goes through the loader hook, which the
// server connection fills with its HTTP fetcher.

#include "keyfile.h"
#include "uq7cryp.h"

#include "methods.h"
#include "object.h"
#include "streams.h"

#include <memory>
#include <string>
#include <string_view>

enum TxmlCompression { cpxAuto, cpxZlibsig, cpxZlibnosig };

// How a document is (or was found to be) stored.
struct TxmlStoredForm
{
    bool isSecure = false;
    bool isCompressed = false;
    TxmlCompression Compression = cpxAuto;
};

// The stored form of the whole of Written, from position 0: compressed when
// isCompressed, then enciphered when isSecure. The result is at position 0.
std::unique_ptr<TMemoryStream> EncodeStoredStream(TStream& Written, const TxmlStoredForm& Form);

// The written text behind a stored stream, at position 0. A secure stream
// raises the translated Exception "La stream ne contient pas un xml valide"
// unless CanLoadSecure, before Form changes; otherwise it is deciphered and
// isSecure set. A marked compressed stream, or any stream when Form already
// says isCompressed with cpxZlibnosig, is decompressed and isCompressed set.
// Decoding only ever sets the flags of Form, never clears them.
std::unique_ptr<TMemoryStream> DecodeStoredStream(TStream& Stored, bool CanLoadSecure, TxmlStoredForm& Form);

// The stored stream as text: deciphered (as above), decompressed when it
// carries the marker, then decoded by its byte-order mark, or from the 8-bit
// code page without one. The marker-less compressed form is not recognised.
std::string StreamToString(TStream& Stored, bool CanLoadSecure);

// The document hash key: 32 hexadecimal digits in the file named by
// MONITEUR_DOCUMENT_HASH_KEY_FILE, else "document-hash.key" in the user's
// configuration folder (see keyfile.h).
inline constexpr TKeyFileSetting DocumentHashKeySetting = {"document hash", "MONITEUR_DOCUMENT_HASH_KEY_FILE",
                                                           "document-hash.key", 16};
// Read anew on every call; a missing or malformed setting raises.
TQ7DesKey DocumentHashKey();

// The "xmldata" property of a document kept in a stored form: the 32-bit
// little-endian count of the stored document's bytes, then the bytes.
void WriteXmlDataBytes(TStream& Dest, TStream& Stored);
// The stored document's bytes that follow a count at Source's position, at
// position 0. A count that is negative or larger than the bytes present
// raises EReadError "Stream read error".
std::unique_ptr<TMemoryStream> ReadXmlDataBytes(TStream& Source);

// ---- references

// Whether Ref begins with "http://" or "https://" in any letter case.
bool isURLReference(std::string_view Ref);
// Whether Text begins with "<?xml".
bool isDocumentString(std::string_view Text);

// Asked first for the file name of a local reference; a non-empty answer is
// final.
using TxmlTranslateLocalURIEvent = TMethod<void(TObject* Sender, std::string_view ihref, std::string& aFileName)>;

// What a referring document contributes to resolving its references.
struct TxmlReferrer
{
    TObject* Sender = nullptr;      // handed to OnTranslateLocalURI
    std::string DocumentURL;        // its URL, or its file name
    std::string LibraryFolder = "library";
    TxmlTranslateLocalURIEvent OnTranslateLocalURI;
};

std::string TranslateLocalURI(const TxmlReferrer& Referrer, std::string_view href);
// The local file of the same name beside the referring document; an href
// without "/" raises Exception "Can't resolve %s".
std::string TranslateRemoteURI(const TxmlReferrer& Referrer, std::string_view href);
std::string TranslateURI(const TxmlReferrer& Referrer, std::string_view href);

// Writes the resource at URL into Output.
using TxmlDocumentURLLoader = void (*)(std::string_view URL, TStream& Output);
// Empty until the server connection installs its fetcher.
extern TxmlDocumentURLLoader glbXMLDocumentURLLoader;

// The bytes of a referenced document and where they came from.
struct TxmlFetchedDocument
{
    std::unique_ptr<TMemoryStream> Stream;  // at position 0
    bool Remote = true;
    std::string Location;                   // the URL, or the local file name
};

// A local reference is read from its file (an empty or missing file raises
// Exception "ResolveDocument : Local document %s not found"); a remote one
// through glbXMLDocumentURLLoader (none installed raises Exception
// "glbXMLDocumentURLLoader not assigned , unable to load "%s"").
TxmlFetchedDocument FetchReferencedDocument(const TxmlReferrer& Referrer, std::string_view href);
