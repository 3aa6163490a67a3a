/*
 * Pins down how the memory, string and file streams behave, using googletest cases that build
 * their own streams or temporary files. Small helpers write text at the current position and take
 * a stream's or file's whole content as a string, zero bytes included, so expectations can compare
 * exact bytes. The memory tests follow size and position through writes, seeks and resizes. The
 * file tests open, close and reopen the same name, so they depend on scopes: a handle holds its
 * share until its block ends, and later checks rely on it being gone.
 */
#include "streams.h"

#include "encoding.h"
#include "fileutil.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes the bytes from memory by size, so the result doesn't depend on the position, leaves it
// alone and keeps embedded zeros.
std::string ContentOf(TMemoryStream& S)
{
    return std::string(S.Memory(), static_cast<std::size_t>(S.Size()));
}

void WriteText(TStream& S, std::string_view Text)
{
    S.WriteBuffer(Text.data(), Text.size());
}

// The stream is local, so its handle is closed on return and can't clash with the handles a test
// opens next. An existing file of that name is replaced.
void MakeFile(const std::string& Name, std::string_view Content)
{
    TFileStream F(Name, fmCreate);
    WriteText(F, Content);
}

std::string ReadFile(const std::string& Name)
{
    TMemoryStream M;
    M.LoadFromFile(Name);
    return ContentOf(M);
}

} // namespace

TEST(MemoryStream, WritesReadsAndSeeksFromEachOrigin)
{
    TMemoryStream S;
    WriteText(S, "hello world");
    EXPECT_EQ(S.Size(), 11);
    EXPECT_EQ(S.Position(), 11);
    // 11 - 5 = 6, and the next seek adds 1, which leaves four bytes for a read that asks for
    // eight. The zeroed buffer terminates the short result.
    EXPECT_EQ(S.Seek(-5, soFromEnd), 6);
    EXPECT_EQ(S.Seek(1, soFromCurrent), 7);
    char Buffer[8] = {};
    EXPECT_EQ(S.Read(Buffer, sizeof Buffer), 4u);
    EXPECT_STREQ(Buffer, "orld");
    S.SetPosition(0);
    WriteText(S, "J");
    EXPECT_EQ(ContentOf(S), "Jello world");
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndShrinksThePosition)
{
    TMemoryStream S;
    WriteText(S, "abcdef");
    // The position was 6 and is pulled back to the new end, 3. Growing to 5 afterwards must not
    // move it again.
    S.SetSize(3);
    EXPECT_EQ(S.Size(), 3);
    EXPECT_EQ(S.Position(), 3);
    EXPECT_EQ(ContentOf(S), "abc");
    S.SetSize(5);
    EXPECT_EQ(ContentOf(S), std::string("abc\0\0", 5));
    EXPECT_EQ(S.Position(), 3);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros)
{
    TMemoryStream S;
    // Seeking beyond the end is allowed; the write then puts "x" at offset 3 and makes the size 4.
    // The position ends up at the new end, so a further read gives nothing.
    S.Seek(3, soFromBeginning);
    WriteText(S, "x");
    EXPECT_EQ(ContentOf(S), std::string("\0\0\0x", 4));
    char C;
    EXPECT_EQ(S.Read(&C, 1), 0u);
}

// Room kept from before a shrink never shows through.
TEST(MemoryStream, BytesGivenBackAndTakenAgainAreZeros)
{
    TMemoryStream S;
    WriteText(S, "abcdef");
    S.SetSize(2);
    // Offsets 2 and 3 held "cd" before the shrink. The write at 4 brings them back into the
    // content, where they must read as zeros.
    S.Seek(4, soFromBeginning);
    WriteText(S, "x");
    EXPECT_EQ(ContentOf(S), std::string("ab\0\0x", 5));
    S.SetSize(1);
    S.SetSize(3);
    EXPECT_EQ(ContentOf(S), std::string("a\0\0", 3));
}

TEST(MemoryStream, ExtendGivesRoomToFillInPlace)
{
    TMemoryStream S;
    WriteText(S, "ab");
    S.SetPosition(1);
    // The room is added at the end, not at the position: size goes from 2 to 5 while the position
    // stays at 1, and the caller fills the returned bytes.
    char* Room = S.Extend(3);
    std::memcpy(Room, "cde", 3);
    EXPECT_EQ(S.Size(), 5);
    EXPECT_EQ(S.Position(), 1);
    EXPECT_EQ(ContentOf(S), "abcde");
    // Much more than is there: the bytes before stay.
    Room = S.Extend(1 << 20);
    std::memset(Room, 'z', 1 << 20);
    // Cuts back to the five earlier bytes plus the first 'z', which shows that the large growth
    // preserved the old content and returned a pointer just after it.
    S.SetSize(6);
    EXPECT_EQ(ContentOf(S), "abcdez");
}

TEST(MemoryStream, ReadPastTheEndRaisesAReadError)
{
    TMemoryStream S;
    WriteText(S, "abc");
    S.SetPosition(1);
    char Buffer[4];
    try {
        // Only two bytes remain from position 1, so asking for three must throw rather than give a
        // short result as Read does.
        S.ReadBuffer(Buffer, 3);
        FAIL() << "no error";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.Message(), "Stream read error");
        EXPECT_STREQ(E.ClassName(), "EReadError");
    }
    S.SetPosition(0);
    EXPECT_NO_THROW(S.ReadBuffer(Buffer, 3));
}

TEST(MemoryStream, CopyFromCopiesACountOrTheWholeSource)
{
    TMemoryStream Source;
    WriteText(Source, "0123456789");

    TMemoryStream Part;
    Source.SetPosition(2);
    EXPECT_EQ(Part.CopyFrom(Source, 4), 4);
    EXPECT_EQ(ContentOf(Part), "2345");
    EXPECT_EQ(Source.Position(), 6);

    // Zero means everything, from the source's start whatever its position.
    TMemoryStream Whole;
    WriteText(Whole, ">");
    EXPECT_EQ(Whole.CopyFrom(Source, 0), 10);
    EXPECT_EQ(ContentOf(Whole), ">0123456789");

    // Two bytes are left at position 8, so an explicit count of 5 can't be met and throws instead
    // of copying less.
    Source.SetPosition(8);
    TMemoryStream Short;
    EXPECT_THROW(Short.CopyFrom(Source, 5), EReadError);
}

TEST(Streams, ReadToEndTakesTheRestFromThePosition)
{
    struct TCase
    {
        std::int64_t Position;
        const char* Rest;
    };
    // The literals are split after \0 because "\05" would be read as a single octal escape.
    // Position 15 lies beyond the ten bytes: the result is empty and the position stays at 15.
    const TCase Cases[] = {{0, "0123\0" "56789"}, {4, "\0" "56789"}, {9, "9"}, {10, ""}, {15, ""}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Position);
        TMemoryStream S;
        WriteText(S, std::string_view("0123\0" "56789", 10));
        S.SetPosition(C.Position);
        // The length is given explicitly because the text holds a zero byte. The clamp matters for
        // position 15, where 10 - 15 would turn into a huge unsigned length.
        const std::string Expected(C.Rest, static_cast<std::size_t>(std::max<std::int64_t>(10 - C.Position, 0)));
        EXPECT_EQ(ReadToEnd(S), Expected);
        EXPECT_EQ(S.Position(), std::max<std::int64_t>(C.Position, 10));
    }
}

// A stream that claims more than it gives: the bytes given are the answer.
TEST(Streams, ReadToEndKeepsAShortRead)
{
    class TShortStream : public TMemoryStream
    {
    public:
        std::size_t Read(void* Buffer, std::size_t Count) override
        {
            return TMemoryStream::Read(Buffer, std::min<std::size_t>(Count, 3));
        }
    };
    TShortStream S;
    WriteText(S, "abcdef");
    S.SetPosition(1);
    // Five bytes remain from position 1, but a Read yields at most three. The result is cut to
    // those three, with no padding and no second read for "ef".
    EXPECT_EQ(ReadToEnd(S), "bcd");
}

TEST(MemoryStream, LoadsAndSavesOtherStreamsWhole)
{
    TMemoryStream A;
    WriteText(A, "content");
    TMemoryStream B;
    WriteText(B, "old text that is longer");
    // A's position is at its end after the write, yet all of it is loaded. The longer old text
    // leaves no tail behind.
    B.LoadFromStream(A);
    EXPECT_EQ(ContentOf(B), "content");
    EXPECT_EQ(B.Position(), 0);

    TMemoryStream C;
    WriteText(C, "<");
    B.SaveToStream(C);
    EXPECT_EQ(ContentOf(C), "<content");
    B.Clear();
    EXPECT_EQ(B.Size(), 0);
}

TEST(StringStream, HoldsTextInItsEncoding)
{
    TStringStream Ansi("é€");
    // One byte per character, as in Windows-1252, although the literal itself is multi-byte. The
    // initial text leaves the position at 0, ready for reading.
    EXPECT_EQ(ContentOf(Ansi), "\xE9\x80");
    EXPECT_EQ(Ansi.Position(), 0);
    EXPECT_EQ(Ansi.DataString(), "é€");

    TStringStream Wide("", &TEncoding::Unicode());
    Wide.WriteString("aé");
    EXPECT_EQ(ContentOf(Wide), std::string("a\0\xE9\0", 4));
    Wide.SetPosition(2);
    // A count of -1 reads to the end. Counts are in bytes, not characters: below, ReadString(2)
    // gives just "a" in UTF-16 and moves the position by 2.
    EXPECT_EQ(Wide.ReadString(-1), "é");
    EXPECT_EQ(Wide.ReadString(10), "");
    Wide.SetPosition(0);
    EXPECT_EQ(Wide.ReadString(2), "a");
    EXPECT_EQ(Wide.Position(), 2);
    EXPECT_EQ(&Wide.Encoding(), &TEncoding::Unicode());
}

TEST(FileStream, CreatesWritesAndReadsBack)
{
    TTempFolder Dir;
    const std::string Name = Dir.File("data.bin");
    {
        TFileStream F(Name, fmCreate);
        WriteText(F, "0123456789");
        EXPECT_EQ(F.Size(), 10);
        F.SetSize(4);
        EXPECT_EQ(F.Position(), 4);
        EXPECT_EQ(F.FileName(), Name);
    }
    EXPECT_EQ(ReadFile(Name), "0123");
    {
        TFileStream F(Name, fmOpenReadWrite);
        F.Seek(0, soFromEnd);
        WriteText(F, "!");
    }
    EXPECT_EQ(ReadFile(Name), "0123!");
    // Creating again empties the file.
    { TFileStream F(Name, fmCreate); }
    EXPECT_EQ(ReadFile(Name), "");

    TMemoryStream M;
    WriteText(M, "saved");
    M.SaveToFile(Name);
    EXPECT_EQ(ReadFile(Name), "saved");
}

TEST(FileStream, AMissingFileReportsItsErrnoAndFullName)
{
    TTempFolder Dir;
    const std::string Name = Dir.File("missing.txt");
    try {
        TFileStream F(Name, fmOpenRead | fmShareDenyWrite);
        FAIL() << "opened";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.ErrorCode(), ENOENT);
        EXPECT_EQ(E.Message(), "Cannot open file \"" + Name + "\". No such file or directory");
    }
    try {
        TFileStream F(Dir.File("no/such/folder.txt"), fmCreate);
        FAIL() << "created";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.ErrorCode(), ENOENT);
        EXPECT_EQ(E.Message(), "Cannot create file \"" + Dir.File("no/such/folder.txt")
                                   + "\". No such file or directory");
    }
}

TEST(FileStream, AFolderCannotBeOpened)
{
    TTempFolder Dir;
    try {
        // An empty name is meant to give the folder itself. POSIX lets a folder be opened for
        // reading, so the refusal with EISDIR has to be checked explicitly.
        TFileStream F(Dir.File(""), fmOpenRead);
        FAIL() << "opened";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.ErrorCode(), EISDIR);
    }
}

TEST(FileStream, ShareModesAllowOrDenyASecondHandle)
{
    // Second is opened while First is still held. Sharing is checked both ways: Second's access
    // against what First denies, and Second's denials against the access First already has. So a
    // reader that denies writes is refused while a writer is open. A plain fmCreate is refused
    // over a reader, but adding fmShareDenyWrite lets it through.
    const struct
    {
        const char* Case;
        unsigned First, Second;
        bool Allowed;
    } Cases[] = {
        {"two readers denying writes", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
        {"a writer after a reader denying writes", fmOpenRead | fmShareDenyWrite,
         fmOpenReadWrite | fmShareDenyNone, false},
        {"a writer after a reader sharing all", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone,
         true},
        {"denying writes while another writes", fmOpenReadWrite | fmShareDenyNone,
         fmOpenRead | fmShareDenyWrite, false},
        {"denying writes while another only reads", fmOpenRead | fmShareDenyNone,
         fmOpenReadWrite | fmShareDenyWrite, true},
        {"a reader after an exclusive handle", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
        {"a reader after a compatibility handle", fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
        {"a writer after a handle denying reads", fmOpenRead | fmShareDenyRead, fmOpenWrite | fmShareDenyNone,
         true},
        {"a reader after a handle denying reads", fmOpenWrite | fmShareDenyRead, fmOpenRead | fmShareDenyNone,
         false},
        {"creating over a reader", fmOpenRead | fmShareDenyNone, fmCreate, false},
        {"creating with deny-write over a reader", fmOpenRead | fmShareDenyNone, fmCreate | fmShareDenyWrite, true},
        {"a reader after a creator denying writes", fmCreate | fmShareDenyWrite, fmOpenRead | fmShareDenyNone,
         true},
    };
    TTempFolder Dir;
    const std::string Name = Dir.File("shared.txt");
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        // Rebuilt for every case, since an allowed create empties the file.
        MakeFile(Name, "kept");
        TFileStream First(Name, C.First);
        if (C.Allowed) {
            EXPECT_NO_THROW(TFileStream(Name, C.Second));
            continue;
        }
        try {
            TFileStream Second(Name, C.Second);
            ADD_FAILURE() << "second handle allowed";
        } catch (const EFileStreamError& E) {
            EXPECT_EQ(E.ErrorCode(), ErrorSharingViolation);
            // The mask drops the low byte, so fmCreate combined with a share flag still counts as
            // creating.
            const bool Creating = (C.Second & 0xFF00) == fmCreate;
            EXPECT_STREQ(E.ClassName(), Creating ? "EFCreateError" : "EFOpenError");
            EXPECT_EQ(E.Message(), std::string(Creating ? "Cannot create file \"" : "Cannot open file \"") + Name
                                       + "\". The process cannot access the file because it is being used by "
                                         "another process");
        }
        // A refused create leaves the content alone.
        if ((C.First & 0xFF00) != fmCreate) {
            // "kept" is four bytes long; a size of 0 would mean the file was truncated before the
            // share was checked.
            EXPECT_EQ(First.Size(), 4);
        }
    }
}

TEST(FileStream, ClosingAHandleReleasesItsShare)
{
    TTempFolder Dir;
    const std::string Name = Dir.File("released.txt");
    MakeFile(Name, "x");
    {
        TFileStream Exclusive(Name, fmOpenReadWrite | fmShareExclusive);
        // Both handles belong to one process, so shares must conflict within a process as well as
        // between processes.
        EXPECT_THROW(TFileStream(Name, fmOpenRead | fmShareDenyNone), EFOpenError);
    }
    EXPECT_NO_THROW(TFileStream(Name, fmOpenRead | fmShareDenyNone));
}

TEST(FileStream, AnotherProcessHandleDeniesTheShareUntilItCloses)
{
    TTempFolder Dir;
    const std::string Name = Dir.File("process.txt");
    MakeFile(Name, "x");
    // Ready tells the parent that the child has tried to open the file; Release tells the child to
    // let go. This fixes the order without sleeps.
    int Ready[2], Release[2];
    ASSERT_EQ(pipe(Ready), 0);
    ASSERT_EQ(pipe(Release), 0);
    const pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        // Zero reports a failed open. The catch branch must send it, because the parent keeps its
        // own write end of Ready open and its read would otherwise block forever.
        char C = 0;
        try {
            TFileStream Held(Name, fmOpenReadWrite | fmShareExclusive);
            C = 'y';
            (void)!write(Ready[1], &C, 1);
            (void)!read(Release[0], &C, 1);
        } catch (...) {
            (void)!write(Ready[1], &C, 1);
        }
        // Leaves at once, so the forked copy doesn't return into the test runner or run its exit
        // handlers.
        _exit(0);
    }
    char C = 0;
    ASSERT_EQ(read(Ready[0], &C, 1), 1);
    ASSERT_EQ(C, 'y');
    try {
        TFileStream Second(Name, fmOpenRead | fmShareDenyNone);
        ADD_FAILURE() << "opened while the other process holds it";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.ErrorCode(), ErrorSharingViolation);
    }
    ASSERT_EQ(write(Release[1], &C, 1), 1);
    int Status = 0;
    // The child closes its handle before it exits, so waiting for the exit ensures that the share
    // is released before the file is opened again.
    waitpid(Child, &Status, 0);
    EXPECT_NO_THROW(TFileStream(Name, fmOpenRead | fmShareDenyNone));
    for (const int Fd : {Ready[0], Ready[1], Release[0], Release[1]})
        close(Fd);
}

TEST(FileStream, AFailedCreateForSharingKeepsTheContent)
{
    TTempFolder Dir;
    const std::string Name = Dir.File("kept.txt");
    MakeFile(Name, "precious");
    {
        TFileStream Reader(Name, fmOpenRead | fmShareDenyWrite);
        // Creating normally empties a file, so the refusal has to come before any truncation. The
        // content is read back only after Reader has closed.
        EXPECT_THROW(TFileStream(Name, fmCreate), EFCreateError);
    }
    EXPECT_EQ(ReadFile(Name), "precious");
}
