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
// the document's folder; another relative name ("sub/x.xml") is found beside
// the document, else in the working folder; a URL goes through the loader
// hook, which the server connection fills with its HTTP fetcher.

#include "xmldocmapper.h"
#include "xmldocument.h"
#include "xmlleaf.h"

#include "encode.h"
#include "keyfile.h"
#include "uq7cryp.h"

#include "methods.h"
#include "object.h"
#include "sets.h"
#include "streams.h"

#include <memory>
#include <string>
#include <string_view>

class TComponent;
class TEncoding;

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

// ---- documents
//
// A load clears the document first and leaves its FormatOptions empty, so a
// loaded document is written back without line breaks unless options are set
// again. Loads set the document's isSecure and isCompressed when they meet
// those forms and never clear them; saves write the form they describe.

// Parses Stream from position 0 into Document (no encoding: detected from the
// first bytes). A syntax error keeps the parser's text in ErrInfos and raises
// Exception "<error> : first 100 bytes of stream : "<bytes>"".
void ParseDocumentStream(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding);
// Deciphers and decompresses as DecodeStoredStream, then parses.
void LoadStoredStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure, const TEncoding* Encoding);
void LoadfromStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure);
void LoadfromUnicodeStream(TxmlDocument& Document, TStream& Stream, bool CanLoadSecure);
// Sets FileName; a failure raises the translated Exception
// "le fichier <name> ne contient pas un xml valide\r<message>".
void LoadfromFile(TxmlDocument& Document, std::string_view FileName, bool CanLoadSecure);
// A leading U+FEFF sets Encoding to "utf-16" and is skipped. A syntax error
// raises Exception "<error> : first 100 chars of string : "<text>"".
void LoadfromString(TxmlDocument& Document, std::string_view Text);
inline void LoadfromXML(TxmlDocument& Document, std::string_view Text) { LoadfromString(Document, Text); }
// LoadfromString for a server's reply: a reply whose nodes would take more
// memory than the reply budget (replybudget.h) raises EReplyOverBudget
// ReplyOverBudgetText() as soon as the parse passes it, and leaves the
// document empty.
void LoadReplyFromString(TxmlDocument& Document, std::string_view Text);
void LoadfromBase64(TxmlDocument& Document, std::string_view Text, Tb64Compression Mode);

// The innermost element that the last load left open, nullptr when every
// element was closed. The parser takes the end of its input inside open
// elements as the end of the document, so a file cut short by a crash or a
// full disk loads without error: a caller that must hold the whole document
// asks here (and whether there is a root element at all).
const TxmlItem* UnclosedElement(const TxmlDocument& Document);

// No Encoding: the document's own Encoding.
void SaveToStream(TxmlDocument& Document, TStream& Stream, const TEncoding* Encoding);
std::unique_ptr<TMemoryStream> SaveToStream(TxmlDocument& Document);
void SaveToFile(TxmlDocument& Document, std::string_view FileName);
// With Options in force for the duration.
void SaveToFile(TxmlDocument& Document, std::string_view FileName, TxmlFormatOptions Options);
// The text written as UTF-16; never compressed or enciphered.
std::string SaveToString(TxmlDocument& Document);
std::string SaveToString(TxmlDocument& Document, TxmlFormatOptions Options);
void SaveToUnicodeStream(TxmlDocument& Document, TStream& Stream);
void SaveToUnicodeStreamNoPreamble(TxmlDocument& Document, TStream& Stream);
// UTF-16 with its mark, in the stored form.
std::unique_ptr<TMemoryStream> SaveToUnicodeStream(TxmlDocument& Document);
// Base64 of the stored form, "\r\n" after every 64 characters.
std::string SaveToBase64(TxmlDocument& Document);
std::string AsBase64Binary(TxmlDocument& Document, Tb64Compression Mode);

// The check value of the document written without format options in the
// 8-bit code page, under DocumentHashKey(): 16 upper-case hexadecimal digits.
std::string HashValue(TxmlDocument& Document);

// The "xmldata" property of Document: its stored form with the count first.
void WriteXmlData(TxmlDocument& Document, TStream& Stream);
void ReadXmlData(TxmlDocument& Document, TStream& Stream);

// The stored form a document is set to.
TxmlStoredForm StoredFormOf(const TxmlDocument& Document);
// What Document contributes to resolving its references (its DocumentURL and
// library folder), with OnTranslateLocalURI to ask first.
TxmlReferrer ReferrerOf(TxmlDocument& Document, const TxmlTranslateLocalURIEvent& OnTranslateLocalURI = {});

// A referenced document and what it needs to resolve its own references.
struct TxmlResolvedDocument
{
    TxmlDocument* Document = nullptr;  // owned by the given owner; the caller's without one
    TxmlReferrer Referrer;
};

// Fetches href (FetchReferencedDocument) and loads it into a new document of
// aClass, or, without one, of the class the registry reads from the content.
// A local document gets its file name, a remote one its DocumentURL; both
// get the referrer's OnTranslateLocalURI.
TxmlResolvedDocument ResolveDocument(const TxmlReferrer& Referrer, TComponent* Owner, TxmlDocumentClass aClass,
                                     std::string_view href);

enum TxmlConvertOption { cvtToggleCompression, cvtCompressed, cvtUnCompressed, cvtUTF8Encoding };
using TxmlConvertOptions = TSet<TxmlConvertOption, 4>;

// Loads InputFile (secure allowed) and saves it to OutputFile in the form
// Options choose: toggled, compressed and secure, or plain; in UTF-8 with
// cvtUTF8Encoding.
void ConvertDocument(std::string_view InputFile, std::string_view OutputFile, TxmlConvertOptions Options);
