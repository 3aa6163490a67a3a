/*
 * Exercises string splitting, reading and writing text through streams, file streams that wait for
 * a locked file, and a reference-counted memory stream. Text is UTF-8 in memory, while the bytes
 * in a stream follow a given encoding, a byte order mark or, failing both, the code page. Most
 * cases fill a memory stream at a chosen position, call one helper, then compare the text, the
 * bytes or the position left behind. The file tests work in temporary folders, and two tests use
 * threads to bring about contention.
 */
#include "ustrhlp.h"

#include "encoding.h"
#include "strlists.h"
#include "sysutils.h"

#include "testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Copies the list into a vector so that a whole list can be compared, and printed on failure, in
// one check.
std::vector<std::string> Items(TStrings& Strings)
{
    std::vector<std::string> Result;
    for (int I = 0; I < Strings.Count(); ++I)
        Result.push_back(Strings.Strings(I));
    return Result;
}

TEST(SplitString, AppendsThePartsBetweenSeparators)
{
    using TParts = std::vector<std::string>;
    // A separator ends a part rather than standing between two: "a," gives one part and "," gives
    // one empty part, while an empty text gives none. The last case uses a separator that takes
    // two bytes in UTF-8, so it has to be matched as a character.
    const struct { std::string_view S; char32_t Sep; TParts Parts; } Cases[] = {
        {"a,,b", U',', {"a", "", "b"}},
        {"a,", U',', {"a"}},
        {",a", U',', {"", "a"}},
        {",", U',', {""}},
        {"", U',', {}},
        {"abc", U',', {"abc"}},
        {"x\xC2\xB7y\xC2\xB7", U'\u00B7', {"x", "y"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.S);
        TStringList Strings;
        EXPECT_EQ(SplitString(C.S, C.Sep, Strings), static_cast<int>(C.Parts.size()));
        EXPECT_EQ(Items(Strings), C.Parts);
    }
}

TEST(SplitString, KeepsWhatTheListHeld)
{
    TStringList Strings;
    Strings.Add("first");
    // The result is the list's count after the call, 1 + 2 = 3, not the number of parts added.
    EXPECT_EQ(SplitString("a;b", U';', Strings), 3);
    EXPECT_EQ(Items(Strings), (std::vector<std::string>{"first", "a", "b"}));
}

TEST(ReadStringFromStream, DetectsMarksOrUsesTheGivenEncoding)
{
    // A null encoding asks for detection by mark. The UTF-16 rows pass an explicit length because
    // their bytes include a zero, which would otherwise cut the literal short.
    const struct { std::string_view Name, Bytes; const TEncoding* Encoding; std::string_view Text; } Cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF\xC3\xA9", nullptr, "\xC3\xA9"},
        {"UTF-16LE mark", std::string_view("\xFF\xFE\xE9\x00", 4), nullptr, "\xC3\xA9"},
        {"UTF-16BE mark", std::string_view("\xFE\xFF\x00\xE9", 4), nullptr, "\xC3\xA9"},
        {"no mark: code page", "\xE9\x80", nullptr, "\xC3\xA9\xE2\x82\xAC"},
        {"given UTF-8, its mark skipped", "\xEF\xBB\xBF" "ab", &TEncoding::UTF8(), "ab"},
        {"given UTF-8, no mark", "\xC3\xA9", &TEncoding::UTF8(), "\xC3\xA9"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        Fill(Stream, C.Bytes);
        EXPECT_EQ(ReadStringFromStream(Stream, -1, C.Encoding), C.Text);
    }
}

TEST(ReadStringFromStream, ReadsOnlyWhatTheStreamHolds)
{
    TMemoryStream Stream;
    Fill(Stream, "abcdef", 2);
    // The whole size asked from position 2: the four bytes there, no zero tail.
    EXPECT_EQ(ReadStringFromStream(Stream, -1), "cdef");

    // Ten bytes are asked for and two remain; the text is cut to those two and no error is raised.
    Stream.SetPosition(4);
    EXPECT_EQ(ReadStringFromStream(Stream, 10), "ef");

    Stream.SetPosition(1);
    EXPECT_EQ(StreamReadString(Stream, 3), "bcd");
    // Reading advances the stream by the bytes taken, 1 + 3 = 4, so consecutive reads can follow
    // one another.
    EXPECT_EQ(Stream.Position(), 4);
}

TEST(ReadStringFromStream, SizeZeroOrBelowReadsNothing)
{
    TMemoryStream Stream;
    Fill(Stream, "abc", 1);
    EXPECT_EQ(ReadStringFromStream(Stream, 0), "");
    // Of the negative sizes, -1 asks for the whole stream, whereas -5 counts as nothing to read
    // and leaves the position alone.
    EXPECT_EQ(ReadStringFromStream(Stream, -5), "");
    EXPECT_EQ(Stream.Position(), 1);
    TMemoryStream Empty;
    EXPECT_EQ(ReadStringFromStream(Empty, -1), "");
}

// A stream reporting a size of 2^31 - 1 bytes without holding them.
class TOversizedStream : public TStream
{
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t Count) override { return Count; }
    // The size is reported through a seek from the end; the offset is ignored and other origins
    // answer 0.
    std::int64_t Seek(std::int64_t, TSeekOrigin Origin) override { return Origin == soFromEnd ? 0x7FFFFFFF : 0; }
};

TEST(ReadStringFromStream, WholeSizeOf2GiBIsNotSupported)
{
    TOversizedStream Stream;
    try {
        // The size must come from the stream, hence -1: an explicit size would not bring the
        // reported 0x7FFFFFFF into play.
        ReadStringFromStream(Stream, -1);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.ClassName(), "EAssertionFailed");
        EXPECT_EQ(E.Message(), "stream size not supported");
    }
}

TEST(WriteStringToStream, WritesWithoutMark)
{
    const struct { std::string_view Name, Text; const TEncoding* Encoding; std::string_view Bytes; } Cases[] = {
        {"code page", "\xC3\xA9\xE2\x82\xAC", nullptr, "\xE9\x80"},
        {"code page, unmappable", "\xE2\x86\x92", nullptr, "?"},
        {"UTF-8", "\xC3\xA9", &TEncoding::UTF8(), "\xC3\xA9"},
        {"UTF-16LE: two bytes a character", "a\xC3\xA9", &TEncoding::Unicode(), std::string_view("a\0\xE9\0", 4)},
        {"empty", "", &TEncoding::Unicode(), ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        // One byte is already there and the position is just after it, so each case also shows
        // that writing starts at the current position and keeps what precedes it.
        Fill(Stream, "<", 1);
        WriteStringToStream(Stream, C.Text, C.Encoding);
        EXPECT_EQ(Contents(Stream), "<" + std::string(C.Bytes));
    }
    TMemoryStream Stream;
    StreamWriteString(Stream, "ab", &TEncoding::Unicode());
    EXPECT_EQ(Stream.Size(), 4);
}

TEST(FileStreamRetry, WaitsWhileAnotherHolderKeepsTheFile)
{
    TTempFolder Dir;
    const std::string FileName = Dir.File("held.txt");
    WriteFile(FileName, "content");
    auto Holder = std::make_unique<TFileStream>(FileName, fmOpenReadWrite | fmShareExclusive);

    // A plain open is refused while the holder keeps the file...
    try {
        // Proves that the lock really is in force. Without this check the retrying open below
        // could succeed at once and the test would pass without any waiting.
        TFileStream Plain(FileName, fmOpenRead | fmShareDenyWrite);
        FAIL() << "the holder did not keep the file";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.ErrorCode(), ErrorSharingViolation);
    }

    // ...and the retrying open gets it once the holder lets go.
    std::thread Release([&Holder] {
        // The delay leaves time for the retrying open to meet the lock before the holder goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Holder.reset();
    });
    std::unique_ptr<TFileStreamRetry> Stream;
    // A failure here must not leave the test early: destroying a thread that has not been joined
    // ends the program. The check that stops the test therefore comes after the join.
    EXPECT_NO_THROW(Stream = std::make_unique<TFileStreamRetry>(FileName, fmOpenRead | fmShareDenyWrite));
    Release.join();
    ASSERT_TRUE(Stream);
    EXPECT_EQ(ReadStringFromStream(*Stream, -1), "content");
}

// Only a sharing conflict is worth waiting for. A missing file or folder is reported straight
// away, with a class that tells opening from creating and a message carrying the system's error
// text.
TEST(FileStreamRetry, OtherFailuresRaiseAtOnce)
{
    TTempFolder Dir;
    const std::string Missing = Dir.File("missing.txt");
    try {
        TFileStreamRetry Stream(Missing, fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& E) {
        EXPECT_STREQ(E.ClassName(), "EFOpenError");
        EXPECT_EQ(E.Message(), "Open file " + Missing + " error No such file or directory");
    }
    const std::string NoFolder = Dir.File("none/new.txt");
    try {
        TFileStreamRetry Stream(NoFolder, fmCreate);
        FAIL() << "no exception";
    } catch (const EFCreateError& E) {
        EXPECT_STREQ(E.ClassName(), "EFCreateError");
        EXPECT_EQ(E.Message(), "Create file " + NoFolder + " error No such file or directory");
    }
}

TEST(FileStreamRetry, LoadAndSaveWholeFiles)
{
    TTempFolder Dir;
    const std::string FileName = Dir.File("data.bin");
    TMemoryStream Out;
    // The position is left at 3 on purpose: all seven bytes must reach the file, not just those
    // after the position. The zero byte inside shows that the data is not treated as a terminated
    // string.
    Fill(Out, std::string_view("one\0two", 7), 3);
    SaveToFileRetry(Out, FileName);
    SaveToFileRetry(Out, FileName);  // created afresh, not appended
    TMemoryStream In;
    LoadFromFileRetry(In, FileName);
    EXPECT_EQ(Contents(In), std::string_view("one\0two", 7));
}

TEST(RefCountStream, LastReleaseFreesTheStream)
{
    auto* Stream = new TRefCountStream;
    // A new stream already counts its creator as one holder, so it takes one more release than
    // there were calls to _AddRef.
    EXPECT_EQ(Stream->RefCount(), 1);
    EXPECT_EQ(Stream->_AddRef(), 2);
    EXPECT_EQ(Stream->_Release(), 1);
    EXPECT_EQ(Stream->_Release(), 0);  // freed; ASan builds see a leak or a double free otherwise
}

TEST(RefCountStream, CountsAcrossThreads)
{
    auto* Stream = new TRefCountStream;
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
        Threads.emplace_back([Stream] {
            // The creator's own reference keeps the count at 1 or more, so no thread can free the
            // stream under another. After 40000 pairs the count must be back at 1; an update lost
            // between threads would show here.
            for (int I = 0; I < 10000; ++I) {
                Stream->_AddRef();
                Stream->_Release();
            }
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Stream->RefCount(), 1);
    Stream->_Release();
}

TEST(RefCountStream, FromStringHoldsCodePageBytesPositionedAtTheEnd)
{
    auto* Stream = TRefCountStream::CreateFromString("caf\xC3\xA9");
    // The text is five bytes in UTF-8 but four in the code page, where the accented letter takes
    // one.
    EXPECT_EQ(Stream->Size(), 4);
    // A reader must move back to the start first, since reading from here would find nothing.
    EXPECT_EQ(Stream->Position(), 4);
    EXPECT_EQ(Contents(*Stream), "caf\xE9");
    Stream->_Release();
}

} // namespace
