/*
 * Exercises the path of a document between memory and its stored forms: bytes are optionally
 * compressed, then optionally made secure, and may travel further as base64, as a component
 * property or as a file. The first tests work on bare streams, the next on how a reference is
 * turned into a file name or URL and fetched, and the last on whole documents that combine both.
 * The fixtures build on each other and set environment variables for the key files, which must be
 * in place before a secure stream or a hash is made. The URL loader, the text it last saw and the
 * document mapper are globals shared between tests, so the fixtures clear the loader after each
 * test that uses it.
 */
#include "xmldocstore.h"

#include "xmldocmapper.h"
#include "xmldocument.h"
#include "xmlsecure.h"

#include "uzlib.h"

#include "classes.h"
#include "encoding.h"
#include "fileutil.h"
#include "storedforms.h"
#include "streams.h"
#include "sysutils.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the whole content from memory, whatever the stream's position, and does not move it.
std::string Bytes(const TMemoryStream& S)
{
    return std::string(S.Memory(), static_cast<std::size_t>(S.Size()));
}

// Nothing is written for an empty string. The position goes back to 0 so that a reader starts at
// the first byte.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& Bytes)
{
    auto S = std::make_unique<TMemoryStream>();
    if (!Bytes.empty())
        S->WriteBuffer(Bytes.data(), Bytes.size());
    S->SetPosition(0);
    return S;
}

// Creates the parent folders first, since opening an output file does not. The unnamed ofstream is
// destroyed at the end of its statement, so the text is flushed and the file closed before the
// mode is set and before a test reads it.
void WriteFile(const std::string& FileName, const std::string& Text, mode_t Mode = 0600)
{
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path());
    std::ofstream(FileName, std::ios::binary) << Text;
    chmod(FileName.c_str(), Mode);
}

// A temporary folder with the secure document key set.
class StoredForms : public testing::Test
{
protected:
    void SetUp() override
    {
        // This key ends with a newline, while the mapper's test writes the same one without; both
        // must be accepted.
        WriteFile(Folder + "/document.key", "0123456789ABCDEFfedcba9876543210\n");
        setenv("MONITEUR_DOCUMENT_KEY_FILE", (Folder + "/document.key").c_str(), 1);
    }
    void TearDown() override { unsetenv("MONITEUR_DOCUMENT_KEY_FILE"); }
    // Must stay declared before Folder, whose initialiser calls Temp.Path(): members are
    // initialised in the order of declaration.
    TTempFolder Temp;
    std::string Folder = Temp.Path();
};

const std::string Text = "<?xml version=\"1.0\"?>\r\n<data><a>texte r\xC3\xA9p\xC3\xA9t\xC3\xA9</a>"
                         "<a>texte r\xC3\xA9p\xC3\xA9t\xC3\xA9</a><a>texte r\xC3\xA9p\xC3\xA9t\xC3\xA9</a></data>";

TEST_F(StoredForms, EveryFormComesBackWithItsFlags)
{
    const std::string Marker(reinterpret_cast<const char*>(CompressedStreamMarker.data()), 4);
    const std::string Magic(reinterpret_cast<const char*>(SecureDocumentMagic.data()), 4);
    // Start is what the stored bytes must begin with. When a document is both compressed and
    // secure, the secure form is the outer one, so its magic comes first and the compression
    // marker is hidden inside.
    const struct { const char* Name; TxmlStoredForm Form; std::string Start; } Cases[] = {
        {"plain", {false, false, cpxAuto}, "<?xm"},
        {"zlib auto", {false, true, cpxAuto}, Marker},
        {"zlib with marker", {false, true, cpxZlibsig}, Marker},
        {"zlib without marker", {false, true, cpxZlibnosig}, "\x78\x9C"},
        {"secure", {true, false, cpxAuto}, Magic},
        {"compressed and secure", {true, true, cpxZlibsig}, Magic},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Written = StreamOf(Text);
        auto Stored = EncodeStoredStream(*Written, C.Form);
        EXPECT_EQ(Stored->Position(), 0);
        EXPECT_EQ(Bytes(*Stored).substr(0, C.Start.size()), C.Start);
        // The stored bytes equal the text in the plain case and must differ in the five others.
        EXPECT_EQ(Bytes(*Stored) == Text, !C.Form.isSecure && !C.Form.isCompressed);

        // Only the marker-less form needs telling in advance.
        TxmlStoredForm Found;
        Found.Compression = C.Form.Compression;
        // True in one of the six cases, the marker-less one. In the others the flag starts false,
        // so finding it set afterwards shows that the decoder recognised the marker itself.
        Found.isCompressed = C.Form.Compression == cpxZlibnosig && C.Form.isCompressed;
        auto Plain = DecodeStoredStream(*Stored, /*CanLoadSecure=*/true, Found);
        EXPECT_EQ(Plain->Position(), 0);
        EXPECT_EQ(Bytes(*Plain), Text);
        EXPECT_EQ(Found.isSecure, C.Form.isSecure);
        EXPECT_EQ(Found.isCompressed, C.Form.isCompressed);
    }
}

TEST_F(StoredForms, MarkerlessZlibIsKnownOnlyWhenToldInAdvance)
{
    auto Written = StreamOf(Text);
    auto Stored = EncodeStoredStream(*Written, {false, true, cpxZlibnosig});

    TxmlStoredForm Untold;
    // Without advance notice the zlib bytes pass through unchanged and no error is raised. A
    // caller that skips the flag therefore receives compressed data as if it were the text.
    auto AsIs = DecodeStoredStream(*Stored, true, Untold);
    EXPECT_EQ(Bytes(*AsIs), Bytes(*Stored));
    EXPECT_FALSE(Untold.isCompressed);

    // Told with the marker setting, the marker-less data is not recognised
    // either; told with cpxZlibnosig, a marked stream still decompresses.
    TxmlStoredForm WithMarker{false, true, cpxZlibsig};
    EXPECT_EQ(Bytes(*DecodeStoredStream(*Stored, true, WithMarker)), Bytes(*Stored));
    auto Marked = EncodeStoredStream(*Written, {false, true, cpxZlibsig});
    // The same form object serves the next two calls. It can, because decoding leaves its
    // compressed flag set.
    TxmlStoredForm Told{false, true, cpxZlibnosig};
    EXPECT_EQ(Bytes(*DecodeStoredStream(*Marked, true, Told)), Text);

    // Plain text read by a document told to expect marker-less zlib is no
    // zlib data.
    auto PlainText = StreamOf(Text);
    // The low four bits of a zlib stream's first byte must be 8, as in 0x78. The text starts with
    // "<", which is 0x3C and gives 12, so it is refused at once.
    EXPECT_THROW(DecodeStoredStream(*PlainText, true, Told), EZDecompressionError);
}

TEST_F(StoredForms, SecureStreamRefusedUnlessAllowed)
{
    auto Written = StreamOf(Text);
    auto Stored = EncodeStoredStream(*Written, {true, true, cpxAuto});
    TxmlStoredForm Form;
    try {
        DecodeStoredStream(*Stored, /*CanLoadSecure=*/false, Form);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // Compares the exact class name, since the catch clause would also accept a derived
        // exception.
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "La stream ne contient pas un xml valide");
    }
    // The refusal comes before the form is updated, so the caller's flags still describe what it
    // had before the call.
    EXPECT_FALSE(Form.isSecure);
    EXPECT_FALSE(Form.isCompressed);
    EXPECT_THROW(StreamToString(*Stored, false), Exception);
}

TEST_F(StoredForms, DecodingNeverClearsTheFlags)
{
    auto Written = StreamOf(Text);
    // With cpxAuto a compressed flag set beforehand does not force decompression: the plain text
    // has no marker and comes back untouched. Under cpxZlibnosig the same flag makes plain text an
    // error. The flags are only ever raised, so a caller who wants to know what a stream was must
    // start with them false.
    TxmlStoredForm Form{true, true, cpxAuto};
    EXPECT_EQ(Bytes(*DecodeStoredStream(*Written, true, Form)), Text);
    EXPECT_TRUE(Form.isSecure);
    EXPECT_TRUE(Form.isCompressed);
}

TEST_F(StoredForms, StreamToStringReadsThroughSecureAndMarkedForms)
{
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. It is 18: two for the byte order mark and two for each of eight characters.
    const std::string Utf16 = std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18);
    // A lone 0xE9 is not valid UTF-8, so the first text has to be read as 8-bit. The three cases
    // give the same UTF-8 result, without a byte order mark.
    const struct { const char* Name; std::string Written; TxmlStoredForm Form; std::string Expected; } Cases[] = {
        {"8-bit plain", "<a>\xE9</a>", {}, "<a>\xC3\xA9</a>"},
        {"utf-16 with its mark", Utf16, {}, "<a>\xC3\xA9</a>"},
        {"utf-8 secure and compressed", "\xEF\xBB\xBF<a>\xC3\xA9</a>", {true, true, cpxAuto}, "<a>\xC3\xA9</a>"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Written = StreamOf(C.Written);
        auto Stored = EncodeStoredStream(*Written, C.Form);
        EXPECT_EQ(StreamToString(*Stored, true), C.Expected);
    }
}

TEST(XmlDataProperty, CountThenStoredBytes)
{
    // 4 marker bytes and 12 of text make 16, so the count written in front is 0x10, as four bytes
    // with the lowest first.
    const std::string Stored = std::string("\xD0\xDF\xFD\x0D", 4) + "stored bytes";
    auto Source = StreamOf(Stored);
    TMemoryStream Property;
    WriteXmlDataBytes(Property, *Source);
    EXPECT_EQ(Bytes(Property), std::string("\x10\0\0\0", 4) + Stored);

    // Bytes after the document's own are not part of it.
    Property.WriteBuffer("tail", 4);
    // Now 24 bytes: the count, the document's 16 and the tail.
    Property.SetPosition(0);
    auto Back = ReadXmlDataBytes(Property);
    EXPECT_EQ(Bytes(*Back), Stored);
    EXPECT_EQ(Back->Position(), 0);
    // 4 count bytes plus 16 data bytes. The tail stays unread for whoever reads the stream next.
    EXPECT_EQ(Property.Position(), 20);
}

TEST(XmlDataProperty, RefusesACountBeyondItsData)
{
    // The count is a signed 32-bit number. The rows hold 5 with four bytes behind it,
    // 2,147,483,647, -1, a count of just two bytes, and no data. The split before "abcd" is needed
    // because these letters are hex digits and would be taken into the \x7F or \xFF escape.
    const struct { const char* Name; std::string Data; } Cases[] = {
        {"one byte short", std::string("\x05\0\0\0abcd", 8)},
        {"huge count", std::string("\xFF\xFF\xFF\x7F" "abcd", 8)},
        {"negative count", std::string("\xFF\xFF\xFF\xFF" "abcd", 8)},
        {"count cut short", std::string("\x05\0", 2)},
        {"nothing", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Source = StreamOf(C.Data);
        // Just EReadError is caught, so a failed allocation for the huge count would end the test
        // as an error and not pass for a refusal.
        try {
            ReadXmlDataBytes(*Source);
            ADD_FAILURE() << "no exception";
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message(), "Stream read error");
        }
    }
}

// A component that keeps a stored document in its "xmldata" property.
class TXmlHolder : public TComponent
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TXmlHolder(TComponent* AOwner) : TComponent(AOwner) {}

    // Holds the stored bytes as they are, without the count, which is added when writing and
    // removed when reading.
    std::string Stored;

protected:
    void DefineProperties(TFiler& Filer) override
    {
        TComponent::DefineProperties(Filer);
        // The last argument says whether there is anything to write, so a holder with no bytes
        // leaves the property out of its stored form. The reader assigns Stored after
        // ReadXmlDataBytes has returned, so a refused count leaves it as it was.
        Filer.DefineBinaryProperty(
            "xmldata", [this](TStream& S) { Stored = Bytes(*ReadXmlDataBytes(S)); },
            [this](TStream& S) { WriteXmlDataBytes(S, *StreamOf(Stored)); }, !Stored.empty());
    }
};
constinit const TClassInfo TXmlHolder::ClassInfo = MakeClassInfo<TXmlHolder>("TXmlHolder", &TComponent::ClassInfo);

TEST(XmlDataProperty, TravelsThroughTheStoredFormOfItsComponent)
{
    TXmlHolder Source(nullptr);
    Source.Stored = Text;
    TMemoryStream Form;
    WriteComponent(Form, &Source);
    EXPECT_NE(ObjectBinaryToText(Bytes(Form)).find("xmldata = {"), std::string::npos);

    TXmlHolder Target(nullptr);
    // Writing left the stream at its end, and ReadComponent reads from the current position.
    Form.SetPosition(0);
    ReadComponent(Form, &Target);
    EXPECT_EQ(Target.Stored, Text);

    // The same form with the count inside the property raised past its data.
    std::string Text2 = ObjectBinaryToText(Bytes(Form));
    // "xmldata = {" has 11 characters, so At lies just behind the brace. The first hex digit from
    // there on begins the count.
    const std::size_t At = Text2.find("xmldata = {") + 11;
    const std::size_t Hex = Text2.find_first_of("0123456789ABCDEF", At);
    // Eight hex digits are the four count bytes. FF000000 reads as 255, lowest byte first, while
    // Text is 102 bytes long. The surrounding property keeps its own true length, so the error
    // must come from the check on the inner count.
    Text2.replace(Hex, 8, "FF000000");
    auto Tampered = StreamOf(ObjectTextToBinary(Text2));
    TXmlHolder Victim(nullptr);
    EXPECT_THROW(ReadComponent(*Tampered, &Victim), EReadError);
    EXPECT_EQ(Victim.Stored, "");
}

// ---- references

class References : public testing::Test
{
protected:
    // Lays out files so that each place is distinguishable by content: both.xml exists beside the
    // document and in its library with different roots. The referring main.xml is never created,
    // because resolution needs just its folder.
    void SetUp() override
    {
        ASSERT_TRUE(ForceDirectories(Folder + "/docs/library"));
        WriteFile(Folder + "/docs/beside.xml", "<beside/>");
        WriteFile(Folder + "/docs/library/shared.xml", "<shared/>");
        WriteFile(Folder + "/docs/both.xml", "<both/>");
        WriteFile(Folder + "/docs/library/both.xml", "<libboth/>");
        WriteFile(Folder + "/docs/empty.xml", "");
        WriteFile(Folder + "/up.xml", "<up/>");
        WriteFile(Folder + "/docs/sub/inner.xml", "<inner/>");
        Referrer.DocumentURL = Folder + "/docs/main.xml";
    }
    // The loader is a global; clearing it keeps one test's loader from answering for the next.
    void TearDown() override { glbXMLDocumentURLLoader = nullptr; }
    TTempFolder Temp;
    std::string Folder = Temp.Path();
    TxmlReferrer Referrer;
};

TEST_F(References, LocalNamesResolveBesideTheDocumentThenInItsLibrary)
{
    const std::string Docs = Folder + "/docs/";
    // A bare name is looked for beside the document and then in the library, so both.xml comes
    // from the first. Names that match no file come back unchanged, not as an error. A leading
    // "./" or "../" is folded into the folder, giving up.xml one level higher, whereas a ".."
    // further inside stays in the result.
    const struct { const char* Href; std::string Expected; } Cases[] = {
        {"beside.xml", Docs + "beside.xml"},
        {"shared.xml", Docs + "library/shared.xml"},
        {"both.xml", Docs + "both.xml"},
        {"missing.xml", "missing.xml"},
        {"./beside.xml", Docs + "beside.xml"},
        {"../up.xml", Folder + "/up.xml"},
        {"other/x.xml", "other/x.xml"},
        {"sub/inner.xml", Docs + "sub/inner.xml"},
        {"sub/../beside.xml", Docs + "sub/../beside.xml"},
        {"/abs/x.xml", "/abs/x.xml"},
        {"", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Href);
        EXPECT_EQ(TranslateLocalURI(Referrer, C.Href), C.Expected);
        // For references that are not URLs, TranslateURI must agree with TranslateLocalURI.
        EXPECT_EQ(TranslateURI(Referrer, C.Href), C.Expected);
    }

    // An empty library folder turns the second search off, so a name found in the library a moment
    // ago now comes back unchanged.
    Referrer.LibraryFolder = "";
    EXPECT_EQ(TranslateLocalURI(Referrer, "shared.xml"), "shared.xml");
}

TEST_F(References, NamesBesideARemoteDocumentAreURLs)
{
    // No such server is asked: beside a remote document the name is joined to the URL's folder
    // without a check that anything exists there.
    Referrer.DocumentURL = "https://host/app/docs/main.xml";
    EXPECT_EQ(TranslateLocalURI(Referrer, "other.xml"), "https://host/app/docs/other.xml");
    EXPECT_EQ(TranslateLocalURI(Referrer, "sub/other.xml"), "https://host/app/docs/sub/other.xml");
}

// A name with a folder part is found beside the document wherever the
// program was started; the working folder serves only where nothing is
// found beside it.
TEST_F(References, FolderNamesResolveBesideTheDocumentBeforeTheWorkingFolder)
{
    const TCurrentTempFolder Working;
    WriteFile(Working.File("sub/inner.xml"), "<working/>");
    WriteFile(Working.File("sub/only-here.xml"), "<working/>");
    EXPECT_EQ(TranslateLocalURI(Referrer, "sub/inner.xml"), Folder + "/docs/sub/inner.xml");
    // Returned as given, so the file is then opened relative to the working folder.
    EXPECT_EQ(TranslateLocalURI(Referrer, "sub/only-here.xml"), "sub/only-here.xml");
    EXPECT_EQ(ReadFileBytes(FetchReferencedDocument(Referrer, "sub/inner.xml").Location), "<inner/>");
    // A referrer without a location has no folder to search, which leaves the name as written.
    Referrer.DocumentURL = "";
    EXPECT_EQ(TranslateLocalURI(Referrer, "sub/inner.xml"), "sub/inner.xml");
}

TEST_F(References, RemoteNamesMapToTheLocalFileOfTheSameName)
{
    // What follows the last slash is kept and resolved like a bare name, and the upper-case scheme
    // still counts as a URL.
    EXPECT_EQ(TranslateURI(Referrer, "HTTP://elsewhere/x/beside.xml"), Folder + "/docs/beside.xml");
    // With no local file of that name the result is the bare name, not the URL, so the server part
    // is lost.
    EXPECT_EQ(TranslateRemoteURI(Referrer, "http://elsewhere/x/nowhere.xml"), "nowhere.xml");
    try {
        // Without a slash there is no last part to take, which this method reports as an error
        // instead of returning the name.
        TranslateRemoteURI(Referrer, "noslash");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "Can't resolve noslash");
    }
}

// Stands in for a component that handles the translation event. It gives a fixed answer and
// records the sender, so a test can check both what came back and whom the event named.
class TNameHandler : public TObject
{
public:
    std::string Answer;
    TObject* SeenSender = nullptr;
    void Translate(TObject* Sender, std::string_view, std::string& aFileName)
    {
        SeenSender = Sender;
        aFileName = Answer;
    }
};

TEST_F(References, TheHandlerAnswersFirst)
{
    TNameHandler Handler;
    TObject Sender;
    Referrer.Sender = &Sender;
    Referrer.OnTranslateLocalURI = MakeMethod(&Handler, &TNameHandler::Translate);
    Handler.Answer = "/from/handler.xml";
    // The handler's file does not exist, so its answer is taken without looking for the file. It
    // also wins over beside.xml, which does exist.
    EXPECT_EQ(TranslateLocalURI(Referrer, "beside.xml"), "/from/handler.xml");
    EXPECT_EQ(Handler.SeenSender, &Sender);
    // An empty answer means the handler declines, and the ordinary search goes on.
    Handler.Answer = "";
    EXPECT_EQ(TranslateLocalURI(Referrer, "beside.xml"), Folder + "/docs/beside.xml");
}

// Written by both loaders here, so a test can check the exact URL requested.
std::string GLoaderSaw;
// Leaves Output positioned after its 9 bytes. FetchReferencedDocument hands the stream on rewound,
// which the caller checks.
void FakeLoader(std::string_view URL, TStream& Output)
{
    GLoaderSaw = URL;
    Output.WriteBuffer("<remote/>", 9);
}

TEST_F(References, FetchesURLsThroughTheLoaderAndFilesFromDisk)
{
    glbXMLDocumentURLLoader = &FakeLoader;
    TxmlFetchedDocument Remote = FetchReferencedDocument(Referrer, "http://server/docs/a.xml");
    EXPECT_TRUE(Remote.Remote);
    EXPECT_EQ(GLoaderSaw, "http://server/docs/a.xml");
    EXPECT_EQ(Remote.Location, "http://server/docs/a.xml");
    EXPECT_EQ(Bytes(*Remote.Stream), "<remote/>");
    EXPECT_EQ(Remote.Stream->Position(), 0);

    // A bare name beside a remote document is fetched beside it.
    Referrer.DocumentURL = "http://server/docs/main.xml";
    EXPECT_EQ(FetchReferencedDocument(Referrer, "b.xml").Location, "http://server/docs/b.xml");
    EXPECT_EQ(GLoaderSaw, "http://server/docs/b.xml");

    // The loader is still set, but a local referrer with a bare name must go to the disk.
    Referrer.DocumentURL = Folder + "/docs/main.xml";
    TxmlFetchedDocument Local = FetchReferencedDocument(Referrer, "shared.xml");
    EXPECT_FALSE(Local.Remote);
    EXPECT_EQ(Local.Location, Folder + "/docs/library/shared.xml");
    EXPECT_EQ(Bytes(*Local.Stream), "<shared/>");
}

TEST_F(References, FetchFailuresNameTheReference)
{
    // A file of zero length is reported as not found, just like a missing one. The messages quote
    // the reference as written, not the path tried, and a URL without a loader has its own text.
    const struct { const char* Href; bool WithLoader; const char* Message; } Cases[] = {
        {"missing.xml", true, "ResolveDocument : Local document missing.xml not found"},
        {"empty.xml", true, "ResolveDocument : Local document empty.xml not found"},
        {"http://server/a.xml", false, "glbXMLDocumentURLLoader not assigned , unable to load \"http://server/a.xml\""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Href);
        glbXMLDocumentURLLoader = C.WithLoader ? &FakeLoader : nullptr;
        try {
            FetchReferencedDocument(Referrer, C.Href);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_STREQ(E.ClassName(), "Exception");
            EXPECT_EQ(E.Message(), C.Message);
        }
    }
}

TEST(ReferenceKinds, URLsAndDocumentTexts)
{
    // The scheme is matched without regard to case and needs both slashes, though nothing has to
    // follow them. A document text must begin with "<?xml" at its first character, in lower case.
    const struct { const char* Text; bool Url, Doc; } Cases[] = {
        {"http://a/b", true, false}, {"HTTPS://a/b", true, false}, {"HtTp://", true, false},
        {"http:/a", false, false},   {"ftp://a", false, false},    {"<?xml version=\"1.0\"?>", false, true},
        {"<?XML", false, false},     {" <?xml", false, false},     {"", false, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(isURLReference(C.Text), C.Url);
        EXPECT_EQ(isDocumentString(C.Text), C.Doc);
    }
}

} // namespace

// ---- documents

// Keys for both the secure form and the hash value.
class StoredDocuments : public StoredForms
{
protected:
    void SetUp() override
    {
        // The base class comes first because it writes into the same folder and sets the secure
        // key, on which the stored forms depend.
        StoredForms::SetUp();
        WriteFile(Folder + "/hash.key", "00112233445566778899AABBCCDDEEFF");
        setenv("MONITEUR_DOCUMENT_HASH_KEY_FILE", (Folder + "/hash.key").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("MONITEUR_DOCUMENT_HASH_KEY_FILE");
        StoredForms::TearDown();
    }
    // Sets how the next save stores the document; the nodes are not touched.
    static void SetForm(TxmlDocument& Doc, const TxmlStoredForm& Form)
    {
        Doc.SetisSecure(Form.isSecure);
        Doc.SetisCompressed(Form.isCompressed);
        Doc.SetCompression(Form.Compression);
    }
    // A new document told in advance only of the marker-less form.
    static TxmlPtr<TxmlDocument> Prepared(const TxmlStoredForm& Form)
    {
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        Doc->SetCompression(Form.Compression);
        // Stays false for a marked form even when Form asks for compression, so that a test
        // finding the flag set afterwards knows the load did it.
        Doc->SetisCompressed(Form.isCompressed && Form.Compression == cpxZlibnosig);
        return Doc;
    }
    static TxmlPtr<TxmlDocument> Parsed(std::string_view Xml)
    {
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        LoadfromString(*Doc, Xml);
        return Doc;
    }
};

const char* const Sample = "<?xml version=\"1.0\" encoding=\"utf-8\"?><data><a x=\"1\">t\xC3\xA9xte</a><b/></data>";

TEST_F(StoredDocuments, ADocumentInAStoredFormKeepsItsContentAsXmlData)
{
    auto Source = Parsed(Sample);
    SetForm(*Source, {false, true, cpxZlibsig});
    TMemoryStream Form;
    WriteComponent(Form, Source.get());
    const std::string FormText = ObjectBinaryToText(Bytes(Form));
    // The braces show that the content went out as binary data.
    EXPECT_NE(FormText.find("xmldata = {"), std::string::npos);
    // While stored as binary data, the nodes are not child components too.
    EXPECT_EQ(FormText.find("object"), FormText.rfind("object"));

    // Compression is set but the compressed flag is false here, leaving the marker to announce the
    // form.
    auto Target = Prepared({false, true, cpxZlibsig});
    Form.SetPosition(0);
    ReadComponent(Form, Target.get());
    EXPECT_EQ(SaveToString(*Target), SaveToString(*Source));
}

TEST_F(StoredDocuments, EveryStoredFormRoundTrips)
{
    auto Source = Parsed(Sample);
    // Taken once, before a form is set: SaveToString gives the text itself, so the same string
    // serves for all six forms.
    const std::string Expected = SaveToString(*Source);
    // Makes sure the accented text survived parsing and saving; otherwise both sides could agree
    // on a damaged text.
    ASSERT_NE(Expected.find("t\xC3\xA9xte"), std::string::npos);
    const struct { const char* Name; TxmlStoredForm Form; } Cases[] = {
        {"plain", {false, false, cpxAuto}},       {"zlib with marker", {false, true, cpxZlibsig}},
        {"zlib auto", {false, true, cpxAuto}},    {"zlib without marker", {false, true, cpxZlibnosig}},
        {"secure", {true, false, cpxAuto}},       {"compressed and secure", {true, true, cpxAuto}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        SetForm(*Source, C.Form);
        auto Stored = SaveToStream(*Source);
        auto Target = Prepared(C.Form);
        LoadfromStream(*Target, *Stored, /*CanLoadSecure=*/true);
        EXPECT_EQ(SaveToString(*Target), Expected);
        EXPECT_EQ(Target->isSecure(), C.Form.isSecure);
        EXPECT_EQ(Target->isCompressed(), C.Form.isCompressed);

        // The same stored form carried as base64 text.
        auto FromText = Prepared(C.Form);
        // The base64 loaders take no permission for secure streams, and the secure cases must
        // still load through them.
        LoadfromBase64(*FromText, SaveToBase64(*Source), b64None);
        EXPECT_EQ(SaveToString(*FromText), Expected);

        auto FromBinary = Prepared(C.Form);
        LoadfromBase64(*FromBinary, AsBase64Binary(*Source, b64Auto), b64Auto);
        EXPECT_EQ(SaveToString(*FromBinary), Expected);
    }
}

TEST_F(StoredDocuments, Base64TextBreaksLinesEvery64Characters)
{
    auto Source = Parsed(Sample);
    const std::string Text = SaveToBase64(*Source);
    // The first line is 64 characters plus two for the line break, so a text of 66 or fewer could
    // not show a break between lines.
    ASSERT_GT(Text.size(), 66u);
    EXPECT_EQ(Text.substr(64, 2), "\r\n");
}

TEST_F(StoredDocuments, MarkerlessZlibLoadsOnlyIntoADocumentToldSo)
{
    auto Source = Parsed(Sample);
    SetForm(*Source, {false, true, cpxZlibnosig});
    auto Stored = SaveToStream(*Source);

    TxmlPtr<TxmlDocument> Untold(new TxmlDocument(nullptr));
    try {
        // The zlib bytes pass the decoder as they are and reach the parser, so the failure is a
        // parse error that quotes the stream, not a decompression error.
        LoadfromStream(*Untold, *Stored, true);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_NE(E.Message().find(" : first 100 bytes of stream : \""), std::string::npos) << E.Message();
        EXPECT_FALSE(Untold->ErrInfos().empty());
        // Searching backwards from position 0 can match just at the start, so this checks that the
        // message begins with the text kept in ErrInfos.
        EXPECT_EQ(E.Message().rfind(Untold->ErrInfos(), 0), 0u);
    }

    auto Told = Prepared({false, true, cpxZlibnosig});
    LoadfromStream(*Told, *Stored, true);
    EXPECT_EQ(SaveToString(*Told), SaveToString(*Source));
}

TEST_F(StoredDocuments, SecureStreamRefusedLeavesTheDocumentAsItWas)
{
    auto Source = Parsed(Sample);
    SetForm(*Source, {true, false, cpxAuto});
    auto Stored = SaveToStream(*Source);
    // Holds other content beforehand, so that a load which cleared the document before the refusal
    // would show.
    auto Target = Parsed("<kept/>");
    try {
        LoadfromStream(*Target, *Stored, /*CanLoadSecure=*/false);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "Exception");
        EXPECT_EQ(E.Message(), "La stream ne contient pas un xml valide");
    }
    ASSERT_EQ(Target->Count(), 1);
    EXPECT_EQ(Target->Items(0)->GetQName(), "kept");
    EXPECT_FALSE(Target->isSecure());
}

TEST_F(StoredDocuments, StringsWithAMarkAreUtf16AndErrorsQuoteTheText)
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, "\xEF\xBB\xBF<a/>");
    // The mark in the input is the UTF-8 one, yet the document reports utf-16, since a string is
    // treated as Unicode text whatever its bytes were.
    EXPECT_EQ(Doc->Encoding(), "utf-16");
    EXPECT_EQ(Doc->Count(), 1);
    EXPECT_TRUE(Doc->FormatOptions().Empty());

    // The stray "<" makes the text malformed. It is 208 characters long, 8 of markup and 200 of
    // filler, so the message must stop after 92 of the x's.
    const std::string Bad = "<a><</a>" + std::string(200, 'x');
    try {
        LoadfromString(*Doc, Bad);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), Doc->ErrInfos() + " : first 100 chars of string : \"" + Bad.substr(0, 100) + "\"");
    }
}

// A string holds what the UTF-16 form reads back as: each malformed
// sequence as U+FFFD. Its declaration keeps an encoding name the system
// writes, where the UTF-16 bytes declare what they are.
TEST(DocumentStrings, AStringIsTheUtf16FormReadBack)
{
    // After two valid texts come a stray byte, a lead byte without its continuation, an encoded
    // surrogate, a cut sequence and a code point above U+10FFFF. The last two add the endings of
    // CDATA and comments, "]]>" and "--". "a\xFF" is split from "b" because b would be read as a
    // hex digit.
    const char* const Pieces[] = {"plain", "caf\xC3\xA9 \xF0\x9F\x98\x80", "a\xFF" "b", "\xC3(", "\xED\xA0\x80", "\xE2\x82",
                                  "\xF4\x90\x80\x80", "]]>\xFE", "x--\x80-"};
    for (const char* Encoding : {"", "utf-8", "koi8-r"}) {
        TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
        LoadfromString(*Doc, "<r a=\"1\"><c/></r>");
        Doc->SetEncoding(Encoding);
        TxmlItem* Root = Doc->Items(0);
        for (const char* P : Pieces) {
            // The count keeps the names unique: the root starts with one attribute, so the pieces
            // become b1 to b9.
            Root->AddAttribute(std::string("b") + std::to_string(Root->AttributesCount()), P);
            Root->AddText(P);
            Root->AddCData(P);
            Root->AddComment(P);
            (new TxmlItem(Root, std::string("n") + P))->SetText(P);
        }
        TMemoryStream Utf16;
        SaveToUnicodeStream(*Doc, Utf16);
        SCOPED_TRACE(Encoding);
        // Brings the UTF-16 bytes back to UTF-8, which is what SaveToString returns, so the two
        // can be compared directly.
        std::string Read = DecodeText(Bytes(Utf16), nullptr);
        // Just for utf-8 do the two declarations differ, so the one read back is changed to match.
        // With no encoding or with koi8-r the texts must agree as they are.
        if (std::string_view(Encoding) == "utf-8") {
            const std::string Declared = "encoding=\"UTF-16\"";
            // Asserted because replace would throw if the search gave npos.
            ASSERT_NE(Read.find(Declared), std::string::npos);
            Read.replace(Read.find(Declared), Declared.size(), "encoding=\"" + std::string(Encoding) + "\"");
        }
        EXPECT_EQ(SaveToString(*Doc), Read);
    }
}

TEST_F(StoredDocuments, FilesRoundTripAndNameThemselvesInErrors)
{
    auto Source = Parsed(Sample);
    const std::string FileName = Folder + "/doc.xml";
    SetForm(*Source, {true, true, cpxAuto});
    // The options apply to this one save. The document's own stay empty, as the next line checks.
    SaveToFile(*Source, FileName, TxmlFormatOptions{xfoCRLF});
    EXPECT_TRUE(Source->FormatOptions().Empty());

    // Told nothing in advance: the secure magic and the marker inside it are enough to set both
    // flags.
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    LoadfromFile(*Target, FileName, true);
    EXPECT_EQ(Target->FileName(), FileName);
    EXPECT_TRUE(Target->isSecure() && Target->isCompressed());
    EXPECT_EQ(SaveToString(*Target), SaveToString(*Source));

    try {
        LoadfromFile(*Target, FileName, /*CanLoadSecure=*/false);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        // The file loader wraps the stream's message in one that names the file, while ErrInfos
        // keeps the inner message alone.
        EXPECT_EQ(E.Message(), "le fichier " + FileName +
                                   " ne contient pas un xml valide\rLa stream ne contient pas un xml valide");
        EXPECT_EQ(Target->ErrInfos(), "La stream ne contient pas un xml valide");
    }
}

TEST_F(StoredDocuments, HashValueFollowsTheTextNotTheLayout)
{
    auto Doc = Parsed(Sample);
    const std::string Hash = HashValue(*Doc);
    // Sixteen upper-case hex digits, that is 64 bits.
    EXPECT_EQ(Hash.size(), 16u);
    EXPECT_EQ(Hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    Doc->SetFormatOptions(TxmlFormatOptions{xfoCRLF});
    // CRLF formatting would change the saved text, so an equal hash shows that the layout is left
    // out of it. The next line checks that the document still has its option afterwards.
    EXPECT_EQ(HashValue(*Doc), Hash);
    EXPECT_TRUE(Doc->FormatOptions().Contains(xfoCRLF));
    // Differs from Sample in one character, the attribute value 2 instead of 1.
    EXPECT_NE(HashValue(*Parsed("<?xml version=\"1.0\" encoding=\"utf-8\"?><data><a x=\"2\">t\xC3\xA9xte</a><b/></data>")),
              Hash);

    // Another key, another value.
    WriteFile(Folder + "/hash.key", "FFEEDDCCBBAA99887766554433221100");
    // The key file was overwritten under the same name, so a new value means the key is read again
    // and not kept from the first call.
    EXPECT_NE(HashValue(*Doc), Hash);
    unsetenv("MONITEUR_DOCUMENT_HASH_KEY_FILE");
    // Points the user's configuration folder at a place that does not exist, so that a key kept
    // there on the machine running the test cannot be used instead and hide the error.
    setenv("XDG_CONFIG_HOME", (Folder + "/none").c_str(), 1);
    EXPECT_THROW(HashValue(*Doc), Exception);
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(StoredDocuments, XmlDataKeepsTheStoredForm)
{
    auto Source = Parsed(Sample);
    TMemoryStream Property;
    SetForm(*Source, {false, true, cpxAuto});
    WriteXmlData(*Source, Property);
    // The first 4 bytes are the count, so the marker is expected right behind them.
    EXPECT_EQ(std::string(Property.Memory() + 4, 4),
              std::string(reinterpret_cast<const char*>(CompressedStreamMarker.data()), 4));
    Property.SetPosition(0);
    TxmlPtr<TxmlDocument> Target(new TxmlDocument(nullptr));
    ReadXmlData(*Target, Property);
    EXPECT_TRUE(Target->isCompressed());
    EXPECT_EQ(SaveToString(*Target), SaveToString(*Source));
}

TEST_F(StoredDocuments, ConvertTogglesBetweenPlainAndStored)
{
    const std::string Plain = Folder + "/plain.xml", Stored = Folder + "/stored.xml", Back = Folder + "/back.xml";
    WriteFile(Plain, Sample);
    // One option drives both directions: a plain source becomes a stored file, and the stored file
    // becomes plain again. The stored result is secure, although the option's name speaks of
    // compression.
    ConvertDocument(Plain, Stored, TxmlConvertOptions{cvtToggleCompression});
    TMemoryStream Bytes1;
    Bytes1.LoadFromFile(Stored);
    EXPECT_TRUE(IsSecureStream(Bytes1));

    ConvertDocument(Stored, Back, TxmlConvertOptions{cvtToggleCompression});
    TMemoryStream Bytes2;
    Bytes2.LoadFromFile(Back);
    // Secure streams are not allowed in this call, so it would throw if the file had stayed in the
    // secure form.
    EXPECT_EQ(StreamToString(Bytes2, false).rfind("<?xml", 0), 0u);
}

// A document class the registry finds by its namespace.
class TReportDocument : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TReportDocument(TComponent* AOwner) : TxmlDocument(AOwner) {}
};
constinit const TClassInfo TReportDocument::ClassInfo =
    MakeClassInfo<TReportDocument>("TReportDocument", &TxmlDocument::ClassInfo);

// Serves a root in the namespace registered for TReportDocument, whatever the URL, so the class is
// chosen from the content.
void ReportLoader(std::string_view URL, TStream& Output)
{
    GLoaderSaw = URL;
    const std::string Body = "<report xmlns=\"urn:test:resolve-report\"><line/></report>";
    Output.WriteBuffer(Body.data(), Body.size());
}

// Inherits the folder, the referrer and the clearing of the loader, and gives the tests a suite
// name of their own.
class ResolvedDocuments : public References
{
};

TEST_F(ResolvedDocuments, RemoteThroughTheLoaderLocalThroughTheFileSystem)
{
    // The mapper is global and outlives the test, so a repeated run in one process must not
    // register the class twice.
    if (!glbXMLDocumentMapper->FindByURI("urn:test:resolve-report"))
        glbXMLDocumentMapper->RegisterDocumentClass(&TReportDocument::ClassInfo, "urn:test:resolve-report", "Rapport",
                                                    ".rpt", "");
    glbXMLDocumentURLLoader = &ReportLoader;
    TComponent Owner(nullptr);
    TxmlResolvedDocument Remote = ResolveDocument(Referrer, &Owner, nullptr, "https://server/r/report.xml");
    ASSERT_NE(Remote.Document, nullptr);
    EXPECT_EQ(Remote.Document->ClassType(), &TReportDocument::ClassInfo);
    EXPECT_EQ(Remote.Document->Owner(), &Owner);
    EXPECT_EQ(Remote.Document->DocumentURL(), "https://server/r/report.xml");
    // The result carries a referrer of its own that points at the fetched document, so nested
    // references resolve from there and not from the first document.
    EXPECT_EQ(Remote.Referrer.DocumentURL, "https://server/r/report.xml");
    EXPECT_EQ(Remote.Referrer.Sender, Remote.Document);
    // A remote document has a URL but no file name, while the local one below has the same path
    // for both.
    EXPECT_EQ(Remote.Document->FileName(), "");
    EXPECT_EQ(Remote.Document->Count(), 1);
    // Its own bare references are looked for beside it, on the server.
    EXPECT_EQ(TranslateLocalURI(Remote.Referrer, "next.xml"), "https://server/r/next.xml");

    TxmlResolvedDocument Local = ResolveDocument(Referrer, nullptr, nullptr, "./library/shared.xml");
    // This document was created without an owner, so the pointer has to free it; the remote one
    // belongs to Owner.
    TxmlPtr<TxmlDocument> Keep(Local.Document);
    EXPECT_EQ(Local.Document->ClassType(), &TxmlDocument::ClassInfo);
    EXPECT_EQ(Local.Document->FileName(), Folder + "/docs/library/shared.xml");
    EXPECT_EQ(Local.Document->DocumentURL(), Folder + "/docs/library/shared.xml");
    EXPECT_EQ(Local.Document->Items(0)->GetQName(), "shared");

    // A class given by the caller is used as it is. The file has no namespace, so the mapper would
    // have chosen the plain class.
    TxmlResolvedDocument Chosen = ResolveDocument(Referrer, &Owner, &TReportDocument::ClassInfo, "beside.xml");
    EXPECT_EQ(Chosen.Document->ClassType(), &TReportDocument::ClassInfo);
    try {
        // TComponent is a valid class but no document, so it is refused instead of being created.
        ResolveDocument(Referrer, &Owner, &TComponent::ClassInfo, "beside.xml");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "ResolveDocument : Document class not found");
    }
}

TEST_F(ResolvedDocuments, AFailedLoadLeavesNothingBehind)
{
    WriteFile(Folder + "/docs/broken.xml", "<a><</a>");
    TComponent Owner(nullptr);
    EXPECT_THROW(ResolveDocument(Referrer, &Owner, nullptr, "broken.xml"), Exception);
    // The document was to belong to Owner. A count of 0 after the parse error shows that the
    // half-loaded one was destroyed and removed from its owner.
    EXPECT_EQ(Owner.ComponentCount(), 0);
}
