// Compressed stored documents against the decompression bound: a bomb is
// refused on every road a stored document takes (the store, its file,
// base64 and component forms, the secure form, the class registry's
// sniffing) within twice the bound, while a large document that Python's
// zlib compressed, well under the bound, loads whole.

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"
#include "xmlitem.h"
#include "xmlsecure.h"

#include "encode.h"
#include "uzlib.h"

#include "streams.h"
#include "sysutils.h"
#include "typinfo.h"

#include "peer.h"
#include "testfiles.h"
#include "zlibbomb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace {

// Changes the global decompression bound for the length of a block. The destructor passes 0, so a
// low bound set by one test does not reach the next, where InflateBound() must equal
// DefaultInflateBound. Copying is deleted because a copy's destructor would reset the bound while
// the first scope still needs it.
class TInflateBoundScope
{
public:
    explicit TInflateBoundScope(std::int64_t Bytes) { SetInflateBound(Bytes); }
    ~TInflateBoundScope() { SetInflateBound(0); }
    TInflateBoundScope(const TInflateBoundScope&) = delete;
    TInflateBoundScope& operator=(const TInflateBoundScope&) = delete;
};

std::string Marker()
{
    return std::string(reinterpret_cast<const char*>(CompressedStreamMarker.data()), CompressedStreamMarker.size());
}

// Rewinds after writing, because WriteBuffer leaves the position at the end and a reader would
// start there.
std::unique_ptr<TMemoryStream> StreamOf(std::string_view Bytes)
{
    auto Stream = std::make_unique<TMemoryStream>();
    Stream->WriteBuffer(Bytes.data(), Bytes.size());
    Stream->SetPosition(0);
    return Stream;
}

// A document with a single known root, so that a refused load can be seen to have left the earlier
// content alone.
TxmlPtr<TxmlDocument> Kept()
{
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    LoadfromString(*Doc, "<kept/>");
    return Doc;
}

// Differs from TxmlDocument in its class information alone, which is enough for a test to tell
// which class the mapper chose.
class TDrawing : public TxmlDocument
{
public:
    static const TClassInfo ClassInfo;
    TClass ClassType() const override { return &ClassInfo; }
    explicit TDrawing(TComponent* AOwner) : TxmlDocument(AOwner) {}
};
constinit const TClassInfo TDrawing::ClassInfo = MakeClassInfo<TDrawing>("TDrawing", &TxmlDocument::ClassInfo);

constexpr const char* DrawingNs = "http://www.w3.org/2000/svg";

// The secure form's key in a folder of the test's own.
class CompressedDocuments : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string Key = Folder.Write("document.key", "0123456789ABCDEFfedcba9876543210\n");
        chmod(Key.c_str(), 0600);
        setenv("MONITEUR_DOCUMENT_KEY_FILE", Key.c_str(), 1);
        // The plain document takes the empty namespace and the drawing the SVG one, so a stream
        // whose class cannot be read and a real drawing give different answers.
        Mapper.RegisterDocumentClass(&TxmlDocument::ClassInfo, "", "Document XML", ".xml", "<data/>");
        Mapper.RegisterDocumentClass(&TDrawing::ClassInfo, DrawingNs, "svg", "Dessin", ".svg", "<svg/>");
    }
    void TearDown() override { unsetenv("MONITEUR_DOCUMENT_KEY_FILE"); }
    TTempFolder Folder;
    TxmlDocumentMapper Mapper;
};

TEST_F(CompressedDocuments, ABombIsRefusedOnEveryRoadWithinTwiceTheBound)
{
    // 32 << 20 is 33,554,432 bytes, the amount the refusal message gives as 32 Mo.
    const std::int64_t Bound = std::int64_t(32) << 20;
    TInflateBoundScope Scope(Bound);
    // The marker goes in front of the zlib data, as in the store's marked form, so no document has
    // to be told that the data is compressed.
    const std::string Bomb = Marker() + ZlibZeroBomb(512);
    TMemoryStream Secure;
    // Wraps the marked bomb, so this road has to undo the secure form before it meets the
    // compressed data.
    SecureEncodeStream(*StreamOf(Bomb), Secure);
    const std::string Refused = "Les donn\u00E9es d\u00E9compress\u00E9es d\u00E9passent 32 Mo";
    const std::string File = Folder.Write("bomb.xml", Bomb);
    // Each road pairs a loader with its full message. The file road puts the file's name and a
    // carriage return before the common text; the others give that text alone.
    const struct { std::string_view Name; std::function<void(TxmlDocument&)> Load; std::string Message; } Roads[] = {
        {"stream", [&](TxmlDocument& Doc) { LoadfromStream(Doc, *StreamOf(Bomb), true); }, Refused},
        {"file", [&](TxmlDocument& Doc) { LoadfromFile(Doc, File, true); },
         "le fichier " + File + " ne contient pas un xml valide\r" + Refused},
        {"secure", [&](TxmlDocument& Doc) { LoadfromStream(Doc, Secure, true); }, Refused},
        {"base64", [&](TxmlDocument& Doc) { LoadfromBase64(Doc, Base64EncodeString(Bomb), b64None); }, Refused},
        {"base64 binary", [&](TxmlDocument& Doc) { LoadfromBase64(Doc, Base64EncodeString(Bomb), b64Auto); }, Refused},
        {"component data",
         [&](TxmlDocument& Doc) {
             // The writer puts a byte count before the stored bytes and leaves the position at the
             // end, so the stream is rewound before ReadXmlData reads the count.
             TMemoryStream Data;
             WriteXmlDataBytes(Data, *StreamOf(Bomb));
             Data.SetPosition(0);
             ReadXmlData(Doc, Data);
         },
         Refused},
        {"text", [&](TxmlDocument&) { StreamToString(*StreamOf(Bomb), true); }, Refused},
    };
    for (const auto& Road : Roads) {
        SCOPED_TRACE(Road.Name);
        auto Doc = Kept();
        // The peak is reset before the baseline is taken, so that memory used by an earlier road
        // does not count against this one.
        ResetPeakMemory();
        const std::int64_t Before = ResidentKiB();
        try {
            Road.Load(*Doc);
            // ADD_FAILURE does not leave the test, so the memory and content checks below still
            // run for this road.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Road.Message);
        }
        // Figures are in KiB. With a bound of 32,768 KiB the growth must lie above 16,384, showing
        // that decompression really ran up to the limit, and below 65,536.
        const std::int64_t Peak = PeakResidentKiB() - Before;
        EXPECT_GT(Peak, Bound / 1024 / 2) << "the bound was not reached";
        EXPECT_LT(Peak, 2 * Bound / 1024);
        // The document is left as it was.
        ASSERT_EQ(Doc->Count(), 1);
        EXPECT_EQ(Doc->Items(0)->GetQName(), "kept");
    }

    // The registry takes what it cannot read for a plain document.
    const auto Plain = StreamOf(Bomb);
    // Here the refusal must not escape: the mapper answers with the plain class instead of
    // throwing. Just the upper memory limit is checked.
    for (TMemoryStream* Stored : {Plain.get(), &Secure}) {
        ResetPeakMemory();
        const std::int64_t Before = ResidentKiB();
        EXPECT_EQ(Mapper.DocumentStreamToClass(*Stored), &TxmlDocument::ClassInfo);
        EXPECT_LT(PeakResidentKiB() - Before, 2 * Bound / 1024);
    }
}

// A drawing of 200,000 shapes (about 22 MB of text, 4 MB once compressed) as
// Python writes and compresses it, with the marker in front.
TEST_F(CompressedDocuments, ALargeDocumentWellUnderTheBoundLoadsAsPythonWroteIt)
{
    constexpr int Shapes = 200000;
    const std::string Plain = Folder.File("plain.svg");
    const std::string Packed = Folder.File("packed.svg");
    // Python gets the two file names and the shape count as arguments. It checks its own
    // compressed data before writing, so a bad round trip there shows as a non-zero exit code and
    // not as a loader failure.
    const TPeerResult Python = RunPeer(
        "python3",
        {"-c",
         "import sys, zlib\n"
         "n = int(sys.argv[3])\n"
         "rows = ['<?xml version=\"1.0\" encoding=\"utf-8\"?>\\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"4000\">\\n']\n"
         "for i in range(n):\n"
         "    rows.append(f'  <rect id=\"r{i}\" x=\"{i % 3989}\" y=\"{i * 7 % 3967}\" width=\"{3 + i % 17}\" '\n"
         "                f'height=\"{2 + i % 11}\" fill=\"#{i * 2654435761 & 0xFFFFFF:06x}\">'\n"
         "                f'<title>\\u00e9l\\u00e9ment {i}</title></rect>\\n')\n"
         "rows.append('</svg>\\n')\n"
         "plain = ''.join(rows).encode('utf-8')\n"
         "packed = bytes([0xD0, 0xDF, 0xFD, 0x0D]) + zlib.compress(plain)\n"
         "assert zlib.decompress(packed[4:]) == plain\n"
         "open(sys.argv[1], 'wb').write(plain)\n"
         "open(sys.argv[2], 'wb').write(packed)\n"
         "print(len(plain), len(packed))\n",
         Plain, Packed, std::to_string(Shapes)},
        "python3");
    ASSERT_EQ(Python.ExitCode, 0) << Python.Output;
    const std::string Text = ReadFileBytes(Plain);
    // These limits keep the test meaningful: the text must exceed 20,971,520 bytes to count as
    // large, yet stay below an eighth of the default bound.
    ASSERT_GT(Text.size(), std::size_t(20) << 20);
    ASSERT_LT(static_cast<std::int64_t>(Text.size()), DefaultInflateBound / 8);
    ASSERT_EQ(InflateBound(), DefaultInflateBound);

    // Byte for byte what Python compressed, read from its file in pieces.
    {
        TFileStream File(Packed, fmOpenRead);
        TMemoryStream Unpacked;
        DecompressStream(File, Unpacked);
        // The size is asserted first because the comparison below reads Text.size() bytes from the
        // unpacked memory.
        ASSERT_EQ(Unpacked.Size(), static_cast<std::int64_t>(Text.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of some 22 MB.
        EXPECT_TRUE(std::string_view(Unpacked.Memory(), Text.size()) == Text);
    }

    auto Stored = StreamOf(ReadFileBytes(Packed));
    EXPECT_EQ(Mapper.DocumentStreamToClass(*Stored), &TDrawing::ClassInfo);
    TxmlPtr<TxmlDocument> Doc(new TxmlDocument(nullptr));
    // Secure streams are not allowed here, which shows that marked compression alone needs no such
    // permission.
    LoadfromFile(*Doc, Packed, false);
    EXPECT_TRUE(Doc->isCompressed());
    const TxmlItem* Root = Doc->DocumentElement();
    ASSERT_NE(Root, nullptr);
    // Line breaks and indentation separate the shapes in the file, so an exact count also shows
    // that this white space adds no children to the root.
    ASSERT_EQ(Root->Count(), Shapes);
    // Python numbers the shapes from 0, so the last one is r199999 and its title ends in 199999.
    const TxmlItem* Last = Root->Items(Shapes - 1);
    EXPECT_EQ(Last->AttributeValue("id"), "r" + std::to_string(Shapes - 1));
    ASSERT_EQ(Last->Count(), 1);
    EXPECT_EQ(Last->Items(0)->Text(), "\u00E9l\u00E9ment " + std::to_string(Shapes - 1));
}

} // namespace
