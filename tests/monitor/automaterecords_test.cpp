/*
 * Checks how automation messages and tasks pass through a binary parameter stream, and when lists
 * of them are refused. Fixture bytes are loaded into a TParamStream, the records' constructors
 * read it, and Write sends them back out to be read again. Other tests build streams by hand to
 * reach cut records, an oversized string count, the memory budget and wrong record counts. Writing
 * and reading move the same position, so a stream goes back to 0 between the two.
 */
#include "automaterecords.h"

#include "ipc_streamutils.h"

#include "datetime.h"
#include "format.h"
#include "lists.h"
#include "replybudget.h"
#include "sysutils.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The bytes of a fixture written by the stand-in's own stream writer.
void Load(TParamStream& S, std::string_view Bytes)
{
    S.Clear();
    if (!Bytes.empty())
        S.Write(Bytes.data(), Bytes.size());
    S.SetPosition(0);
}

// A date-time is a number of days, so the tolerance of 1e-9 used with it is under a tenth of a
// millisecond (1e-9 x 86400 s = 0.0864 ms).
const TDateTime FixtureWhen = EncodeDate(2026, 3, 14) + EncodeTime(8, 30, 15, 0);

// Used for the task read from the fixture and for the one read back after Write, so a field lost
// or swapped in either direction shows.
void ExpectFixtureTask(const TautoExecuteParameters& T)
{
    EXPECT_EQ("Relance clients", T.TaskCaption());
    EXPECT_EQ("relance", T.TaskName());
    EXPECT_EQ("Société Nord", T.SocietyName());
    EXPECT_EQ("jdupont", T.User());
    EXPECT_NEAR(FixtureWhen, T.LastExecution(), 1e-9);
    EXPECT_EQ("mode=complet", T.Params());
    EXPECT_EQ("vexa://base/nord", T.DatabaseUrl());
    EXPECT_EQ("OID-LINE-1", T.AutomateLineOID());
    EXPECT_EQ("Partage Sud", T.ShareSocietyName());
    EXPECT_EQ("LDAP-Paris", T.AuthDirectory());
    EXPECT_EQ("Comptables", T.GroupName());
    EXPECT_EQ("OID-GROUP-7", T.oiddbmGroupOfObjects());
    EXPECT_EQ("/publication/relance", T.PublishingPath());
    EXPECT_EQ(3, T.ShareMode());
    EXPECT_EQ("Organisation Été", T.OrganizationName());
}

} // namespace

TEST(AutomationRecords, MessageFromTheServersBytes)
{
    TParamStream S(false);
    Load(S, ReadFixture("automation-message.bin"));
    TautoMessage M(S);
    EXPECT_NEAR(FixtureWhen, M.aDateTime(), 1e-9);
    EXPECT_EQ(2, M.aLevel());
    EXPECT_EQ("Warning", M.sLevel());
    EXPECT_EQ("Planificateur", M.aSender());
    EXPECT_EQ("Tâche « Relance » différée", M.aMessage());
    EXPECT_EQ(S.Size(), S.Position());
}

TEST(AutomationRecords, TaskFromTheServersBytesAndBackEqualButItsMessage)
{
    TParamStream S(false);
    const std::string Bytes = ReadFixture("automation-task.bin");
    Load(S, Bytes);
    TautoExecuteParameters T(S);
    EXPECT_EQ(S.Size(), S.Position());
    ExpectFixtureTask(T);

    // Set so that a Write that sent the message would show twice: in a size above the fixture's
    // and in Back.aMessage().
    T.SetaMessage("kept locally");
    TParamStream Out(false);
    T.Write(Out);
    ASSERT_EQ(static_cast<std::int64_t>(Bytes.size()), Out.Size());
    Out.SetPosition(0);
    TautoExecuteParameters Back(Out);
    ExpectFixtureTask(Back);
    EXPECT_EQ("", Back.aMessage());
}

TEST(AutomationRecords, LevelTexts)
{
    // 0 to 3 have names and the other levels here come out as decimal text; 4 is the first value
    // past the names, and -1003 shows that the sign is kept.
    const std::pair<std::int32_t, const char*> Cases[] = {
        {0, "Normal"}, {1, "Error"}, {2, "Warning"}, {3, "Debug"}, {7, "7"}, {-1003, "-1003"}, {4, "4"}};
    for (const auto& [Level, Text] : Cases) {
        TautoMessage M(nullptr, Level, "x");
        EXPECT_EQ(Text, M.sLevel()) << Level;
    }
}

TEST(AutomationRecords, MessageWrittenAndReadBackWithAnEmptySender)
{
    TautoMessage Local(nullptr, -1003, "arrêté");
    EXPECT_EQ("", Local.aSender());
    TParamStream S(false);
    Local.Write(S);
    S.SetPosition(0);
    TautoMessage Back(S);
    EXPECT_EQ("", Back.aSender());
    EXPECT_EQ(-1003, Back.aLevel());
    EXPECT_EQ("arrêté", Back.aMessage());
    EXPECT_DOUBLE_EQ(Local.aDateTime(), Back.aDateTime());
}

TEST(AutomationRecords, LocalMessageNamesItsSenderAndTime)
{
    TautoMessage Sender(nullptr, 0, "");
    TDateTime Before = Now();
    TautoMessage M(&Sender, -1, "panne");
    char Address[32];
    // Sixteen upper-case digits padded with zeros, so an address of 0x7FFC12345678 reads
    // 00007FFC12345678; the 32-byte buffer holds them and the ending zero.
    std::snprintf(Address, sizeof Address, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(&Sender));
    EXPECT_EQ(std::string("TautoMessage.") + Address, M.aSender()) << "the address in hexadecimal";
    EXPECT_GE(M.aDateTime(), Before - 1.0 / SecsPerDay);
    EXPECT_EQ(-1, M.aLevel());
}

TEST(AutomationRecords, ACutStreamRaisesTheReadError)
{
    // The date-time takes bytes 0 to 7, the level 8 to 11, the sender's count 12 to 15, and its
    // text starts at 16, so the cuts 5, 10, 14 and 20 each end within a different field, and 0
    // gives an empty stream.
    const std::string Message = ReadFixture("automation-message.bin");
    // Inside the date-time, inside the level, inside the sender's count and
    // inside the sender's bytes.
    for (std::size_t Cut : {std::size_t{0}, std::size_t{5}, std::size_t{10}, std::size_t{14}, std::size_t{20}}) {
        TParamStream S(false);
        Load(S, std::string_view(Message).substr(0, Cut));
        EXPECT_THROW(TautoMessage M(S), EReadError) << Cut;
    }
    const std::string Task = ReadFixture("automation-task.bin");
    for (std::size_t Cut = 0; Cut < Task.size(); Cut += 7) {
        TParamStream S(false);
        Load(S, std::string_view(Task).substr(0, Cut));
        EXPECT_THROW(TautoExecuteParameters T(S), EReadError) << Cut;
    }
}

TEST(AutomationRecords, AStringCountAboveTheLimitIsRefused)
{
    TParamStream S(false);
    S.WriteDateTime(0);
    S.WriteInteger(0);
    // One above 200 x 1024 x 1024 = 209715200. No sender bytes follow, so the expected text also
    // shows that the count is refused before its bytes are asked for.
    S.WriteInteger(209715201);
    S.SetPosition(0);
    try {
        TautoMessage M(S);
        FAIL() << "read a 200 MiB sender";
    } catch (const Exception& E) {
        EXPECT_EQ("String Size excced", E.Message());
    }
}

// A list whose records would take more than the reply budget is refused as
// soon as it passes it: 20-byte messages become objects several times that.
TEST(AutomationRecords, AListPastTheReplyBudgetIsRefused)
{
    SetReplyMemoryBudget(std::int64_t(1) * 1024 * 1024);
    const auto Messages = [](std::uint32_t Count, std::string_view Text) {
        auto S = std::make_unique<TParamStream>(false);
        S->WriteCardinal(Count);
        for (std::uint32_t I = 0; I < Count; ++I)
            TautoMessage(nullptr, 1, Text).Write(*S);
        S->SetPosition(0);
        return S;
    };
    // An empty message takes 20 bytes on the stream, so 20,000 of them are about 400,000 bytes,
    // below the budget of 1,048,576: only the size of the objects can refuse them. The long ones
    // already pass it on the stream, at 5,000 x 220 = 1,100,000 bytes, while 500 x 220 = 110,000
    // leaves room.
    const struct { const char* Name; std::uint32_t Count; std::string Text; bool Passes; } Cases[] = {
        {"empty messages", 20'000, "", false},
        {"long messages", 5'000, std::string(200, 'm'), false},
        {"within", 500, std::string(200, 'm'), true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto S = Messages(C.Count, C.Text);
        TObjectList List;
        if (C.Passes) {
            ReadAutoMessages(*S, List);
            EXPECT_EQ(List.Count(), static_cast<int>(C.Count));
            continue;
        }
        try {
            ReadAutoMessages(*S, List);
            // Unlike FAIL, this does not return, so the remaining cases run and the budget is
            // still set back after the loop.
            ADD_FAILURE() << "read the whole list";
        } catch (const EReplyOverBudget& E) {
            EXPECT_EQ(E.Message(), "Les valeurs de la réponse dépassent 1 Mio de mémoire.");
        }
    }
    SetReplyMemoryBudget(0);
}

// The list ends the reply: records its count leaves out are refused, not
// dropped unseen; a count above the records is the read error of a cut reply.
TEST(AutomationRecords, ACountThatDisagreesWithTheRecordsSentIsRefused)
{
    const auto List = [](std::uint32_t Count, int Sent, bool Tasks) {
        auto S = std::make_unique<TParamStream>(false);
        S->WriteCardinal(Count);
        for (int I = 0; I < Sent; ++I) {
            if (Tasks)
                TautoExecuteParameters().Write(*S);
            else
                TautoMessage(nullptr, I, "m").Write(*S);
        }
        S->SetPosition(0);
        return S;
    };
    const struct { std::uint32_t Count; int Sent; std::string Failure;
    } Cases[] = {
        {2, 2, ""},
        {0, 0, ""},
        {1, 2, "La réponse contient %d octets après ses 1 enregistrements."},
        {0, 3, "La réponse contient %d octets après ses 0 enregistrements."},
        {3, 2, "Stream read error"},
    };
    for (const bool Tasks : {false, true}) {
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::to_string(C.Count) + " of " + std::to_string(C.Sent) + (Tasks ? " tasks" : " messages"));
            auto S = List(C.Count, C.Sent, Tasks);
            // The bytes past the counted records, found by taking away the size of a reply that
            // holds just those. With one message counted and two sent, 21 bytes remain: one
            // message with the text "m". Where the count is the larger the result is negative and
            // goes unused, as that failure text has no %d.
            const std::int64_t Past = S->Size() - List(C.Count, static_cast<int>(C.Count), Tasks)->Size();
            TObjectList Read;
            try {
                Tasks ? ReadAutoTasks(*S, Read) : ReadAutoMessages(*S, Read);
                EXPECT_EQ(C.Failure, "");
                EXPECT_EQ(Read.Count(), C.Sent);
            } catch (const Exception& E) {
                EXPECT_EQ(E.Message(), C.Failure.find("%d") == std::string::npos
                                           ? C.Failure
                                           : Format(C.Failure, {Past}));
            }
        }
    }
}
