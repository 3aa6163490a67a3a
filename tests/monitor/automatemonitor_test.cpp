#include "automatemonitor.h"

#include "automaterecords.h"

#include "fwtcpclientpool.h"
#include "ipc_client.h"
#include "ipc_streamutils.h"
#include "tcp_cli_register.h"

#include "lists.h"
#include "strlists.h"
#include "sysutils.h"

#include "apptest.h"
#include "standin.h"

#include <gtest/gtest.h>

namespace {

// The client configuration, knowing the stand-in's inter-process port as
// the TCP service of every host.
class TStandInConfig : public TdummyInterfacedObject, public IClientConfiguration
{
public:
    // The name is ignored, so the server name set by the fixture leads to TCP like any other.
    TIPCMode ServerNameToProtocol(std::string_view, bool) override { return ipcTCP; }
    std::unique_ptr<TStringList> ReadServerConfig(std::string_view, std::string_view) override
    {
        auto List = std::make_unique<TStringList>();
        List->SetValues("tcpAddress", "127.0.0.1");
        List->SetValues("tcpPort", std::to_string(StandIn().IpcPort()));
        return List;
    }
    bool CheckServerConfig(std::string_view, std::string_view, bool) override { return true; }
    bool GetClusterConfig(std::string_view, std::string_view, TStrings&) override { return false; }
};

// A reply of result 0, the count, then the records' bytes.
std::string ListReply(std::uint32_t Count, std::string_view Records)
{
    // Count is written as given and not checked against Records, which lets a test announce 3
    // records and supply one.
    TParamStream S(false);
    S.WriteInteger(0);
    S.WriteCardinal(Count);
    std::string Bytes(static_cast<std::size_t>(S.Size()), '\0');
    // Writing left the position at the end; without going back to 0 the read would yield none of
    // the header.
    S.SetPosition(0);
    S.Read(Bytes.data(), Bytes.size());
    return Bytes + std::string(Records);
}

// Config and Monitor are built afresh for each test, so LastError and both lists start empty.
class AutomateClient : public testing::Test
{
protected:
    void SetUp() override
    {
        // Drops the log and the injections of earlier tests; the count of logged commands below
        // relies on it.
        StandIn().Reset();
        RegisterTCPClient();
        SetClientConfiguration(&Config);
        Monitor.SetServerName("127.0.0.1.auto");
    }
    void TearDown() override
    {
        // The registration outlasts the fixture while Config is its member, so it is withdrawn
        // before Config is destroyed.
        SetClientConfiguration(nullptr);
        StandIn().Reset();
    }
    void Reply(int Command, std::string_view Payload)
    {
        // The payload is raw bytes, which JSON text cannot carry as they are, hence the base64.
        StandIn().Inject({{"kind", "ipc-reply"}, {"command", Command}, {"payload", StandInBase64(Payload)}});
    }

    TStandInConfig Config;
    TAutomateMonitor Monitor;
};

} // namespace

TEST_F(AutomateClient, CommandsKeepTheLastErrorText)
{
    EXPECT_EQ("", Monitor.LastError());
    EXPECT_TRUE(Monitor.Start());
    // A second Start is refused because the first one left the service running; this gives the
    // error text that the later successes must leave in place.
    EXPECT_FALSE(Monitor.Start());
    const std::string StartError = Monitor.LastError();
    EXPECT_EQ("Le serveur d'automate est déjà démarré.", StartError);
    EXPECT_TRUE(Monitor.Notify());
    EXPECT_TRUE(Monitor.Stop());
    EXPECT_EQ(StartError, Monitor.LastError()) << "a success never clears it";
    EXPECT_FALSE(Monitor.Notify());
    EXPECT_EQ("Le serveur d'automate est arrêté : notification refusée.", Monitor.LastError());

    // Each command alone, to service 11, session 0, thread 0.
    nlohmann::json Sent = nlohmann::json::array();
    for (const auto& E : StandIn().Log())
        if (E["transport"] == "ipc-tcp")
            Sent.push_back({E["service"], E["session"], E["thread"], E["command"], E["body"]});
    // An assertion that ends the test, since the loop below indexes five entries. Refused commands
    // count too: they reached the service and were answered there.
    ASSERT_EQ(5u, Sent.size());
    // In call order: Start 0, Start 0, Notify 2, Stop 1, Notify 2.
    const int Commands[] = {0, 0, 2, 1, 2};
    for (std::size_t I = 0; I < 5; ++I) {
        EXPECT_EQ(11, Sent[I][0]);
        EXPECT_EQ(0, Sent[I][1]);
        EXPECT_EQ(0, Sent[I][2]);
        EXPECT_EQ(Commands[I], Sent[I][3]);
    }
    EXPECT_EQ("AAAAAA==", Sent[0][4]) << "the command code alone";
}

TEST_F(AutomateClient, ListsFromTheService)
{
    ASSERT_TRUE(Monitor.Start());
    ASSERT_TRUE(Monitor.Notify());
    Monitor.RefreshMessages();
    ASSERT_GE(Monitor.MessageCount(), 3);
    // Flags gathered over the whole list, so the test does not depend on the order of the messages
    // or on extra ones.
    bool Started = false, Debug = false;
    for (int I = 0; I < Monitor.MessageCount(); ++I) {
        const TautoMessage& M = *Monitor.getMessage(I);
        Started = Started || (M.aSender() == "TAutomateServer" && M.aMessage() == "Serveur d'automate démarré");
        Debug = Debug || (M.sLevel() == "Debug" && M.aSender() == "TScheduler");
    }
    EXPECT_TRUE(Started);
    EXPECT_TRUE(Debug);
    Monitor.RefreshTasks();
    ASSERT_EQ(3, Monitor.TaskCount());
    EXPECT_EQ("Relances & impayés", Monitor.getTask(0)->TaskCaption());
    EXPECT_EQ("dupont", Monitor.getTask(0)->User());
    // With three tasks the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_THROW(Monitor.getTask(3), EListError);
    EXPECT_THROW(Monitor.getMessage(-1), EListError);
}

TEST_F(AutomateClient, AFailedMessageRefreshIsOneLocalMessage)
{
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 4}, {"result", -1003},
                      {"message", "Le serveur Brontel est arrêté."}});
    EXPECT_NO_THROW(Monitor.RefreshMessages());
    ASSERT_EQ(1, Monitor.MessageCount());
    const TautoMessage& M = *Monitor.getMessage(0);
    // The service's result code becomes the row's level, and sLevel gives it in decimal instead of
    // a level name such as "Debug".
    EXPECT_EQ(-1003, M.aLevel());
    EXPECT_EQ("-1003", M.sLevel());
    EXPECT_EQ("Le serveur Brontel est arrêté.", M.aMessage());
    // rfind with position 0 can match at the start alone, so a result of 0 means "begins with";
    // what follows the dot is left open.
    EXPECT_EQ(0u, M.aSender().rfind("TAutomateMonitor.", 0)) << M.aSender();
}

TEST_F(AutomateClient, AFailedTaskRefreshRaisesWithTheListEmpty)
{
    // The list is filled first, so the final count of 0 shows that the failed refresh removed the
    // old tasks.
    Monitor.RefreshTasks();
    ASSERT_EQ(3, Monitor.TaskCount());
    StandIn().Inject({{"kind", "ipc-negative-result"}, {"command", 3}, {"result", -1003},
                      {"message", "Le serveur Brontel est arrêté."}});
    // Caught by hand because the text is checked as well as the raise.
    try {
        Monitor.RefreshTasks();
        FAIL() << "no raise";
    } catch (const Exception& E) {
        EXPECT_EQ("Le serveur Brontel est arrêté.", E.Message());
    }
    EXPECT_EQ(0, Monitor.TaskCount());
}

TEST_F(AutomateClient, RepliesEndingEarlyKeepTheRecordsReadBefore)
{
    const std::string Task = ReadFixture("automation-task.bin");
    const std::string Message = ReadFixture("automation-message.bin");

    Reply(3, ListReply(0, ""));
    Monitor.RefreshTasks();
    EXPECT_EQ(0, Monitor.TaskCount());

    // Three records announced, one present: the first is read and kept, and the second hits the
    // end of the data.
    Reply(3, ListReply(3, Task));
    EXPECT_THROW(Monitor.RefreshTasks(), EReadError);
    ASSERT_EQ(1, Monitor.TaskCount());
    EXPECT_EQ("Relance clients", Monitor.getTask(0)->TaskCaption());

    // A count far beyond the bytes sizes nothing in advance.
    Reply(3, ListReply(0xFFFFFFFFu, Task));
    EXPECT_THROW(Monitor.RefreshTasks(), EReadError);
    EXPECT_EQ(1, Monitor.TaskCount());

    // Half the reply, then the connection closes: the transport's failure.
    ASSERT_TRUE(Monitor.Start());
    StandIn().Inject({{"kind", "ipc-short"}, {"command", 4}});
    Monitor.RefreshMessages();
    ASSERT_EQ(1, Monitor.MessageCount());
    // The row's level is -1, while the transport's own code, -3, stands at the head of the text.
    EXPECT_EQ(-1, Monitor.getMessage(0)->aLevel());
    const std::string Cut = Monitor.getMessage(0)->aMessage();
    EXPECT_EQ(
        0u, Cut.rfind("(-3), La réponse de 127.0.0.1:" + std::to_string(StandIn().IpcPort()) + " est incomplète : ", 0))
        << Cut;
    EXPECT_NE(Cut.find(" octets reçus sur "), std::string::npos) << Cut;
}

TEST_F(AutomateClient, AnUnreadableMessageReplyIsOneRowOfTheReadError)
{
    const std::string Message = ReadFixture("automation-message.bin");
    // The sender's byte count (after the date-time and the level) beyond the data, then beyond any text.
    const auto WithSenderCount = [&](std::string_view Count) {
        // The count fills bytes 12 to 15, after 8 bytes of date-time and 4 of level; the rest of
        // the record stays unchanged.
        return Message.substr(0, 12) + std::string(Count) + Message.substr(16);
    };
    // Unlike the task list, no record read before the error survives: the first case holds two
    // whole messages and still ends as one error row. The count with zero bytes is built with an
    // explicit length of 4, as a plain literal would stop at the first zero. Cutting the header to
    // 4 bytes leaves the result without the count.
    const struct { const char* Name; std::string Payload; const char* Error; } Cases[] = {
        {"a count beyond the records", ListReply(3, Message + Message), "Stream read error"},
        {"a count far beyond the bytes", ListReply(0xFFFFFFFFu, Message), "Stream read error"},
        {"a text length beyond the data", ListReply(1, WithSenderCount(std::string("\xe8\x03\0\0", 4))),
         "Stream read error"},
        {"a text length beyond any text", ListReply(1, WithSenderCount("\xff\xff\xff\x7f")), "String Size excced"},
        {"no count", ListReply(0, "").substr(0, 4), "Stream read error"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Reply(4, C.Payload);
        EXPECT_NO_THROW(Monitor.RefreshMessages());
        // Still 1 on every pass, so the row of the previous case is replaced and not added to.
        ASSERT_EQ(1, Monitor.MessageCount());
        const TautoMessage& M = *Monitor.getMessage(0);
        EXPECT_EQ(-5, M.aLevel());
        EXPECT_EQ("-5", M.sLevel());
        EXPECT_EQ(C.Error, M.aMessage());
        EXPECT_EQ(0u, M.aSender().rfind("TAutomateMonitor.", 0)) << M.aSender();
    }
    // The next readable reply lists the service's messages again.
    Reply(4, ListReply(2, Message + Message));
    // Two identical records give two rows; duplicates are not merged.
    Monitor.RefreshMessages();
    EXPECT_EQ(2, Monitor.MessageCount());
}

TEST_F(AutomateClient, ARefusedConnectionIsACodeAndATextNeverARaise)
{
    // Injected once, yet the three commands and the refresh below are all expected to fail.
    StandIn().Inject({{"kind", "ipc-refuse"}});
    // Connections kept from the earlier tests are dropped by the listener.
    for (auto Command : {&TAutomateMonitor::Start, &TAutomateMonitor::Stop, &TAutomateMonitor::Notify}) {
        // Starts as true so that a call which raised, and so assigned nothing, also fails the
        // check after it.
        bool Ok = true;
        EXPECT_NO_THROW(Ok = (Monitor.*Command)());
        EXPECT_FALSE(Ok);
        EXPECT_NE("", Monitor.LastError());
    }
    EXPECT_NO_THROW(Monitor.RefreshMessages());
    ASSERT_EQ(1, Monitor.MessageCount());
    EXPECT_LT(Monitor.getMessage(0)->aLevel(), 0);
}

TEST_F(AutomateClient, WithoutAClientConfiguration)
{
    // Undoes the fixture's registration: Start then fails with code -4 at the head of LastError
    // instead of raising.
    SetClientConfiguration(nullptr);
    EXPECT_FALSE(Monitor.Start());
    EXPECT_EQ(0u, Monitor.LastError().rfind("(-4), ", 0)) << Monitor.LastError();
}
