/*
 * Checks how a debug message manager mails its stored messages: the dump it writes and attaches,
 * the text of the mail and the removal of the dump afterwards. A test writes trace settings into
 * the application folder, creates a manager, logs to it and calls SendToMail. A recording back-end
 * receives the mail and keeps what it was given, including the bytes of the attachment at the
 * moment of the send. The settings are in place before the manager that is to use them is created.
 */
#include "uq7dbg.h"

#include "dbgtest.h"
#include "mailtest.h"
#include "uq7glbtest.h"

#include "uq7cst.h"

#include "datetime.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A dump is named after its moment: yyyymmdd_hhnnss.err.
bool IsDumpName(const std::string& Name)
{
    // A 'd' stands for one digit and the other characters for themselves. Comparing the length
    // first, 8 + 1 + 6 + 4 = 19, lets the loop index both texts with the same I.
    constexpr std::string_view Pattern = "dddddddd_dddddd.err";
    if (Name.size() != Pattern.size())
        return false;
    for (std::size_t I = 0; I < Name.size(); ++I) {
        const bool Digit = Name[I] >= '0' && Name[I] <= '9';
        if (Pattern[I] == 'd' ? !Digit : Name[I] != Pattern[I])
            return false;
    }
    return true;
}

std::vector<std::filesystem::path> DumpFiles()
{
    std::vector<std::filesystem::path> Files;
    const std::filesystem::path Logs = GetLogsPath();
    for (const auto& Entry : std::filesystem::directory_iterator(Logs))
        if (Entry.path().extension() == ".err")
            Files.push_back(Entry.path());
    return Files;
}

// CR LF ends a line here rather than separating two: "a\r\n\r\n" gives "a" and "". Text after the
// last CR LF is not returned but fails the expectation, because Start then stops short of the
// size.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Result;
    std::size_t Start = 0;
    for (std::size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
        Result.push_back(Text.substr(Start, End - Start));
    EXPECT_EQ(Start, Text.size()) << "the text does not end with CR LF";
    return Result;
}

class DebugMail : public SessionTest
{
protected:
    // An idle limit above zero makes a manager store messages without a listener; otherwise there
    // would be nothing to mail. Keys continue the [trace] section and bring their own line ends.
    void UseConf(std::string_view Keys)
    {
        WriteBytes(Folder.Path() / "traceconf.ini", "[trace]\r\nMaxIddleMsg=10\r\n" + std::string(Keys));
    }

    TAppFolderScope Folder;
    MailTestSupport Supports;
};

TEST_F(DebugMail, TheDumpIsMailedSilentlyAndDeleted)
{
    UseConf("MailTo=ops@example.org\r\nMailSubject=Trace of %s\r\n");
    TGlbUserContext* User = GlbUserContexts->Add(91);
    User->SetGlbUserName("Ann");
    User->SetGlbSocName("Acme");
    User->SetGlbAppName("Sales");
    User->SetGlbUserPwd("s3cret-pass");
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "Src", 0x80, "first");
    Manager.dbgMsg(nullptr, "Src", 0x80, "second");
    // The same manager writes the same two messages here as into the dump. The .txt extension
    // keeps this file out of DumpFiles.
    const std::string Reference = (Folder.Path() / "reference.txt").string();
    Manager.SaveToFile(Reference);

    // The second may change during the send, so the time in the mail may match the text taken
    // before it or the one taken after.
    const std::string Before = FormatDateTime("c", Now());
    Manager.SendToMail("now", "details");
    const std::string After = FormatDateTime("c", Now());

    ASSERT_EQ(Support->Sends.size(), 1u);
    const TMailSend& Send = Support->Sends[0];
    EXPECT_EQ(Send.To, "ops@example.org");
    EXPECT_EQ(Send.CC, "");
    EXPECT_EQ(Send.From, "");
    EXPECT_EQ(Send.Subject, "Trace of now");
    // Silent, and external as the manager marks the address's part.
    EXPECT_TRUE(Send.Options == (TMailSupportFeatures{msfSilent, msfExternal}));

    ASSERT_EQ(Send.FileNames.size(), 1u);
    const std::filesystem::path Dump = Send.FileNames[0];
    EXPECT_EQ(Dump.parent_path().string() + "/", GetLogsPath());
    EXPECT_TRUE(IsDumpName(Dump.filename().string())) << Dump.filename();
    ASSERT_EQ(Send.FileContents.size(), 1u) << "the dump did not exist during the send";
    EXPECT_EQ(Send.FileContents[0], ReadBytes(Reference));
    EXPECT_FALSE(std::filesystem::exists(Dump));
    EXPECT_TRUE(DumpFiles().empty());

    const std::vector<std::string> Body = Lines(Send.Body);
    ASSERT_EQ(Body.size(), 7u);
    const std::string Stars(62, '*');
    EXPECT_EQ(Body[0], Stars);
    EXPECT_TRUE(Body[1] == "Time : " + Before || Body[1] == "Time : " + After) << Body[1];
    EXPECT_EQ(Body[2], "User : Ann");
    EXPECT_EQ(Body[3], "Society : Acme");
    EXPECT_EQ(Body[4], "Application : Sales");
    EXPECT_EQ(Body[5], Stars);
    EXPECT_EQ(Body[6], "details");
    // The user context holds this password, so a body that listed all its fields would show it.
    EXPECT_EQ(Send.Body.find("s3cret-pass"), std::string::npos);
}

TEST_F(DebugMail, AFolderWithACommaGivesOneWholeAttachment)
{
    // If attachments travelled as one comma separated text, this path would be cut into two names,
    // the first ending in "/a".
    const std::filesystem::path Comma = Folder.Path() / "a,b";
    std::filesystem::create_directories(Comma);
    WriteBytes(Comma / "traceconf.ini", "[trace]\r\nMaxIddleMsg=10\r\nMailTo=ops@example.org\r\n");
    SetApplicationFolder(Comma.string());
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    {
        // The inner scope ends the manager while the folder with the comma is still the
        // application folder; the fixture's folder is set again after that.
        TdbgMsgManager Manager;
        Manager.dbgMsg(nullptr, "Src", 0x80, "first");
        Manager.SendToMail("now", "details");
    }
    SetApplicationFolder(Folder.Path().string());
    ASSERT_EQ(Support->Sends.size(), 1u);
    ASSERT_EQ(Support->Sends[0].FileNames.size(), 1u);
    const std::filesystem::path Dump = Support->Sends[0].FileNames[0];
    EXPECT_EQ(Dump.parent_path(), Comma / "logs");
    EXPECT_TRUE(IsDumpName(Dump.filename().string())) << Dump;
    ASSERT_EQ(Support->Sends[0].FileContents.size(), 1u) << "the dump did not exist during the send";
    EXPECT_NE(Support->Sends[0].FileContents[0].find("first"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Dump));
}

// A back-end that, on its first send, has the manager mail again: a second
// mail within the same second, while the first one's dump is attached.
class TReentrantMailSupport : public TRecordingMailSupport
{
public:
    TReentrantMailSupport() : TRecordingMailSupport({msfSilent, msfSmtp}) {}
    bool SendMailTo(std::string_view To, std::string_view CC, std::string_view From, std::string_view Subject,
                    std::string_view Body, std::string_view References, std::string& oMsg,
                    TMailSupportFeatures iOptions, TMailAttachementList* lsFilesAttach) override
    {
        // Mailing again before recording reverses the order. With Again at 4, "now" enters at
        // Depth 0 and four "again" mails nest inside it; the call that finds Depth 4 records
        // first, "now" last. Depth is not lowered on the way out, which bounds the nesting.
        if (Depth < Again && Manager) {
            ++Depth;
            Manager->SendToMail("again", "");
        }
        return TRecordingMailSupport::SendMailTo(To, CC, From, Subject, Body, References, oMsg, iOptions,
                                                 lsFilesAttach);
    }
    TdbgMsgManager* Manager = nullptr;
    int Again = 0;
    int Depth = 0;
};

TEST_F(DebugMail, MailsInOneSecondEachAttachTheirOwnDump)
{
    UseConf("MailTo=ops@example.org\r\n");
    auto* Support = new TReentrantMailSupport;
    GlbMailManager->RegisterMailSupport(Support);
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "Src", 0x80, "first");
    Support->Manager = &Manager;
    Support->Again = 4;
    Manager.SendToMail("now", "details");
    // The innermost mail is sent first; each found its dump whole.
    ASSERT_EQ(Support->Sends.size(), 5u);
    std::set<std::string> Names;
    for (const TMailSend& Send : Support->Sends) {
        SCOPED_TRACE(Send.Subject);
        ASSERT_EQ(Send.FileNames.size(), 1u);
        Names.insert(Send.FileNames[0]);
        ASSERT_EQ(Send.FileContents.size(), 1u) << Send.FileNames[0] << " did not exist during its send";
        EXPECT_NE(Send.FileContents[0].find("first"), std::string::npos);
    }
    // A set drops equal names, so five entries for 1 + 4 mails mean that no dump took the name of
    // another one still attached.
    EXPECT_EQ(Names.size(), 5u);
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(DebugMail, NothingIsSentWithoutMessagesOrRecipients)
{
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    {
        UseConf("MailTo=ops@example.org\r\n");
        TdbgMsgManager Manager;
        Manager.SendToMail("now", "details");
    }
    {
        // The file is rewritten for a second manager, now with a message but no recipient. The
        // count below proves that the message was stored, so the empty MailTo alone stops the
        // mail.
        UseConf("MailTo=\r\n");
        TdbgMsgManager Manager;
        Manager.dbgMsg(nullptr, "Src", 0x80, "first");
        ASSERT_EQ(Manager.Count(), 1);
        Manager.SendToMail("now", "details");
    }
    EXPECT_TRUE(Support->Sends.empty());
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(DebugMail, AFailingBackEndLeavesNoDump)
{
    UseConf("MailTo=ops@example.org\r\n");
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    // The back-end notes the send before it raises, hence one entry in Sends. The manager has to
    // absorb the exception and still delete its dump.
    Support->Raise = true;
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "Src", 0x80, "first");
    EXPECT_NO_THROW(Manager.SendToMail("now", "details"));
    ASSERT_EQ(Support->Sends.size(), 1u);
    EXPECT_EQ(Support->Sends[0].Subject, "(Vexa) Messages now");
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(DebugMail, ABadSubjectPatternRaisesAndLeavesNoDump)
{
    // The pattern is filled with the text "now", which %d cannot take. Unlike the error of a
    // back-end, this one reaches the caller, and before anything is sent.
    UseConf("MailTo=ops@example.org\r\nMailSubject=Trace %d of %s\r\n");
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "Src", 0x80, "first");
    EXPECT_THROW(Manager.SendToMail("now", "details"), EConvertError);
    EXPECT_TRUE(Support->Sends.empty());
    EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(DebugMail, WithoutUserTheUserLinesAreEmpty)
{
    UseConf("MailTo=ops@example.org\r\n");
    TRecordingMailSupport* Support = Supports.Add({msfSilent, msfSmtp});
    TdbgMsgManager Manager;
    Manager.dbgMsg(nullptr, "Src", 0x80, "first");
    Manager.SendToMail("now", "");
    ASSERT_EQ(Support->Sends.size(), 1u);
    const std::vector<std::string> Body = Lines(Support->Sends[0].Body);
    // The labels stay without a user, and empty details still make a line ended by CR LF, so the
    // count is seven here too.
    ASSERT_EQ(Body.size(), 7u);
    EXPECT_EQ(Body[2], "User : ");
    EXPECT_EQ(Body[3], "Society : ");
    EXPECT_EQ(Body[4], "Application : ");
    EXPECT_EQ(Body[6], "");
}

} // namespace
