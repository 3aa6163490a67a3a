/*
 * Drives the global mail manager with recording back-ends and checks where a message goes, which
 * options it carries and what the report says. A send splits its recipients between an internal
 * and an external back-end, picks a registered back-end by its features and adds one report line
 * per send. The URL tests enter through the mailto parser or the URL manager and end in the same
 * recorded sends. The last tests cover the attachment list, mainly who holds a reference to a
 * stream and when an attachment counts as valid. Back-ends are registered through a local support
 * object, and one test needs the manager to be empty when it starts.
 */
#include "sysmail.h"

#include "mailtest.h"
#include "settingstest.h"
#include "uq7glbtest.h"

#include "ustrhlp.h"

#include "streams.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// These sets say what a back-end offers; the manager compares them with what a send asks for.
const TMailSupportFeatures InternalBox = {msfInternal};
const TMailSupportFeatures SilentSmtp = {msfSilent, msfSmtp};
const TMailSupportFeatures DialogMapi = {msfDialog, msfMapi};
const TMailSupportFeatures DialogSmtp = {msfDialog, msfSmtp};

constexpr std::string_view NoSupport = "Aucun support de messagerie compatible n'est installé";

// Gives back the message of a raised Exception, or a marker text when nothing was raised, so that
// a missing exception shows up as a plain text mismatch.
std::string RaisedText(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return "<nothing raised>";
}

TEST(MailManager, InternalAndExternalRecipientsGoToTheirBackEnds)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Internal = Supports.Add(InternalBox);
    TRecordingMailSupport* External = Supports.Add(SilentSmtp);
    std::string Report;
    // The address with an @ goes to the external back-end and the bare name to the internal one,
    // so one call makes two sends.
    EXPECT_TRUE(GlbMailManager->SendMail("bob;ann@example.com", "", "me", "S", "B", "R", Report, {}, nullptr));
    ASSERT_EQ(Internal->Sends.size(), 1u);
    ASSERT_EQ(External->Sends.size(), 1u);
    EXPECT_EQ(Internal->Sends[0].To, "bob");
    EXPECT_TRUE(Internal->Sends[0].Options == TMailSupportFeatures{msfInternal});
    EXPECT_EQ(External->Sends[0].To, "ann@example.com");
    EXPECT_TRUE(External->Sends[0].Options == TMailSupportFeatures{msfExternal});
    EXPECT_EQ(External->Sends[0].From, "me");
    EXPECT_EQ(External->Sends[0].References, "R");
    // A successful send with no message of its own is reported as OK. The two spaces before the
    // colon surround the empty CC list; with a CC the text stands between them.
    EXPECT_EQ(Report, "Envoi interne sur bob  : OK\r\nEnvoi externe sur ann@example.com  : OK\r\n");
}

TEST(MailManager, ExternalOptionMergesEveryRecipientIntoTheExternalSend)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Internal = Supports.Add(InternalBox);
    TRecordingMailSupport* External = Supports.Add(SilentSmtp);
    External->Message = "sent";
    std::string Report;
    EXPECT_TRUE(GlbMailManager->SendMail("bob;ann@example.com", "cc1;cc@example.com", "", "S", "B", Report,
                                         {msfExternal}, nullptr));
    EXPECT_TRUE(Internal->Sends.empty());
    ASSERT_EQ(External->Sends.size(), 1u);
    EXPECT_EQ(External->Sends[0].To, "ann@example.com;bob");
    EXPECT_EQ(External->Sends[0].CC, "cc@example.com;cc1");
    EXPECT_EQ(Report, "Envoi externe sur ann@example.com;bob cc@example.com;cc1 : sent\r\n");
}

TEST(MailManager, NoRecipientSendsOnceThroughADialog)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Dialog = Supports.Add(DialogMapi);
    std::string Report;
    EXPECT_TRUE(GlbMailManager->SendMail("", "", "", "S", "B", "R", Report, {}, nullptr));
    ASSERT_EQ(Dialog->Sends.size(), 1u);
    // No option was passed in: the empty recipient list alone makes the manager ask for a dialog.
    EXPECT_TRUE(Dialog->Sends[0].Options == (TMailSupportFeatures{msfDialog, msfExternal}));
    // The "R" given as references does not reach the back-end on this path, unlike in a send with
    // recipients.
    EXPECT_EQ(Dialog->Sends[0].References, "");
    EXPECT_EQ(Report, "Envoi avec dialogue : OK\r\n");
}

TEST(MailManager, SilentSendsPickASilentSmtpBackEnd)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Dialog = Supports.Add(DialogMapi);
    TRecordingMailSupport* Silent = Supports.Add(SilentSmtp);
    std::string Report;
    EXPECT_TRUE(GlbMailManager->SendMail("a@example.com", "", "", "S", "B", Report, {msfSilent}, nullptr));
    // The dialog back-end was registered first, so this shows that features decide and not the
    // order of registration.
    EXPECT_TRUE(Dialog->Sends.empty());
    ASSERT_EQ(Silent->Sends.size(), 1u);
    // The result is the index in order of registration, here 1 for the second back-end, and -1
    // when none offers the feature.
    EXPECT_EQ(GlbMailManager->FindMatchOptions(SilentSmtp), 1);
    EXPECT_EQ(GlbMailManager->FindMatchOptions({msfCalendar}), -1);
}

TEST_F(SessionTest, DialogSendsFollowTheUsersSmtpChoice)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Mapi = Supports.Add(DialogMapi);
    TRecordingMailSupport* Smtp = Supports.Add(DialogSmtp);
    std::string Report;
    // No user context has been added by this test yet, and the send goes to the MAPI back-end.
    EXPECT_TRUE(GlbMailManager->SendMail("a@example.com", "", "", "S", "B", Report, {msfDialog}, nullptr));
    EXPECT_EQ(Mapi->Sends.size(), 1u);
    TGlbUserContext* User = GlbUserContexts->Add(71);
    User->SetUseSmtp(true);
    EXPECT_TRUE(GlbMailManager->SendMail("a@example.com", "", "", "S", "B", Report, {msfDialog}, nullptr));
    // The recorded sends add up over both calls, so a MAPI count still at 1 proves that the second
    // send went elsewhere.
    EXPECT_EQ(Mapi->Sends.size(), 1u);
    EXPECT_EQ(Smtp->Sends.size(), 1u);
}

TEST(MailManager, FailuresAreReported)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Internal = Supports.Add(InternalBox);
    TRecordingMailSupport* External = Supports.Add(SilentSmtp);
    Internal->Result = false;
    External->Raise = true;
    std::string Report;
    EXPECT_FALSE(GlbMailManager->SendMail("bob;a@example.com", "", "", "S", "B", Report, {}, nullptr));
    // A false result without a message is reported with a default text, and an exception is caught
    // and reported by its message. The failed internal send does not prevent the external one.
    EXPECT_EQ(Report, "Envoi interne sur bob  : TRecordingMailSupport.SendMailTo FAILED\r\n"
                      "Envoi externe sur a@example.com  : Exception back-end down\r\n");

    // A message from the back-end replaces the default failure text. The report is also started
    // afresh by the call, so the two lines of the previous send are gone.
    Internal->Message = "mailbox full";
    EXPECT_FALSE(GlbMailManager->SendMail("bob", "", "", "S", "B", Report, {}, nullptr));
    EXPECT_EQ(Report, "Envoi interne sur bob  : mailbox full\r\n");
}

TEST(MailManager, WithoutBackEndEverySendFails)
{
    // Holds only if earlier tests in the process have left no back-end registered.
    ASSERT_EQ(GlbMailManager->Count(), 0);
    std::string Report;
    EXPECT_FALSE(GlbMailManager->SendMail("a@example.com", "", "", "S", "B", Report, {msfSilent}, nullptr));
    EXPECT_EQ(Report, "Envoi externe sur a@example.com  : Exception " + std::string(NoSupport) + "\r\n");
    // SendMail turns the missing back-end into a false result and a report line, while the URL
    // entry points let the exception through to the caller.
    EXPECT_EQ(RaisedText([] { GlbMailManager->SendMailURL("mailto:a@example.com", false); }), NoSupport);
    EXPECT_EQ(RaisedText([] { GlbURLManager->Execute("mailto:a@example.com", nullptr); }), NoSupport);

    // A back-end that covers nothing asked for is no better.
    MailTestSupport Supports;
    Supports.Add({msfCalendar});
    EXPECT_FALSE(GlbMailManager->SendMail("bob", "", "", "S", "B", Report, {}, nullptr));
    EXPECT_EQ(Report, "Envoi interne sur bob  : Exception " + std::string(NoSupport) + "\r\n");
}

TEST(MailManager, MailtoURLs)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Support = Supports.Add({msfDialog, msfSilent, msfSmtp, msfMapi});
    const std::string URL = "mailto:bob@example.com?subject=Hi&attach=x.txt,y.txt&body=%22Yo%22";
    // The third case has no recipient, so a dialog is expected although ShowDialog is false; with
    // a recipient the flag decides.
    const struct { std::string URL; bool ShowDialog; bool Dialog; std::string To; } Cases[] = {
        {URL, true, true, "bob@example.com"},
        {URL, false, false, "bob@example.com"},
        {"mailto:?subject=Hi&attach=x.txt,y.txt&body=%22Yo%22", false, true, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.URL + (C.ShowDialog ? " with dialog" : ""));
        // The back-end is shared by the cases, so its record must be emptied or the count of 1
        // fails from the second case on.
        Support->Sends.clear();
        EXPECT_TRUE(GlbMailManager->SendMailURL(C.URL, C.ShowDialog));
        ASSERT_EQ(Support->Sends.size(), 1u);
        const TMailSend& Send = Support->Sends[0];
        EXPECT_EQ(Send.To, C.To);
        EXPECT_EQ(Send.Subject, "Hi");
        // Percent escapes reach the back-end undecoded.
        EXPECT_EQ(Send.Body, "%22Yo%22");
        EXPECT_EQ(Send.FileNames, (std::vector<std::string>{"x.txt", "y.txt"}));
        EXPECT_EQ(Send.Options.Contains(msfDialog), C.Dialog);
    }
}

TEST(MailManager, MailtoParameters)
{
    // The key is found whatever its case, quotes around the value are dropped, and the parameter
    // is cut out of the query together with an & that has more text behind it. For
    // "subject=Hi&amp;body=B" this leaves "amp;body=B", in which "body=" is still found, as the
    // fourth row shows. Of two equal keys the first is taken, and a missing key gives an empty
    // value and an unchanged query.
    const struct { std::string_view Query, Key, Value, Rest; } Cases[] = {
        {"subject=Hi&body=B", "subject=", "Hi", "body=B"},
        {"body=B&SUBJECT=\"Hi there\"", "subject=", "Hi there", "body=B&"},
        {"subject=Hi&amp;body=B", "subject=", "Hi", "amp;body=B"},
        {"amp;body=B", "body=", "B", "amp;"},
        {"subject=Hi&", "subject=", "Hi", "&"},
        {"a=1", "subject=", "", "a=1"},
        {"attach=a.txt&attach=b.txt", "attach=", "a.txt", "attach=b.txt"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Query);
        // Needs a string of its own because the extraction shortens the query in place.
        std::string Query(C.Query);
        EXPECT_EQ(ExtractMailtoParam(C.Key, Query), C.Value);
        EXPECT_EQ(Query, C.Rest);
    }
}

TEST(MailManager, MailURLsBecomeMailto)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Support = Supports.Add({msfDialog, msfMapi});
    // The &amp; between the parameters leaves "amp;" in front of "body=", which must not hide the
    // body.
    EXPECT_EQ(GlbURLManager->Execute("mail://bob@example.com?subject=S&amp;body=B", nullptr), 0);
    EXPECT_EQ(GlbURLManager->Execute("MAILTO:ann@example.com", nullptr), 0);
    ASSERT_EQ(Support->Sends.size(), 2u);
    EXPECT_EQ(Support->Sends[0].To, "bob@example.com");
    EXPECT_EQ(Support->Sends[0].Subject, "S");
    EXPECT_EQ(Support->Sends[0].Body, "B");
    EXPECT_EQ(Support->Sends[1].To, "ann@example.com");
    // Asked directly, the handler answers -2 for a scheme that is not its own, against 0 for a URL
    // it has handled.
    EXPECT_EQ(GlbMailURLHandler->Execute("http://x", nullptr), -2);
}

TEST(MailManager, AFailedDialogSendRaisesItsReport)
{
    MailTestSupport Supports;
    TRecordingMailSupport* Support = Supports.Add({msfDialog, msfMapi});
    Support->Result = false;
    // SendMailURL has no report parameter, so a failed dialog send hands the report text to the
    // caller as the exception message.
    EXPECT_EQ(RaisedText([] { GlbMailManager->SendMailURL("mailto:a@example.com", true); }),
              "Envoi externe sur a@example.com  : TRecordingMailSupport.SendMailTo FAILED\r\n");
}

TEST(MailAttachements, AddSplitsAtTheSeparator)
{
    TMailAttachementList List;
    // An empty text adds no entry and returns null, yet empty parts inside a longer text do count:
    // ",a,,b," has four separators and so gives five entries, of which the last is returned.
    EXPECT_EQ(List.Add("", ','), nullptr);
    EXPECT_EQ(List.Count(), 0);
    TMailAttachement* Last = List.Add(",a,,b,", ',');
    ASSERT_EQ(List.Count(), 5);
    EXPECT_EQ(Last, List.getItem(4));
    const std::vector<std::string> Expected = {"", "a", "", "b", ""};
    for (int I = 0; I < List.Count(); ++I)
        EXPECT_EQ(List.getItem(I)->FileName(), Expected[static_cast<std::size_t>(I)]) << I;
    EXPECT_THROW(List.getItem(5), EListError);
    EXPECT_THROW(List.getItem(-1), EListError);
}

TEST(MailAttachements, StreamsAreSharedOrCopied)
{
    TRefCountStream* Shared = TRefCountStream::CreateFromString("abc");
    TMemoryStream Plain;
    Plain.WriteBuffer("hello", 5);
    {
        TMailAttachementList List;
        TMailAttachement* A = List.Add("a", "text/plain", Shared);
        EXPECT_EQ(A->Stream(), Shared);
        // One reference belongs to this test and one to the attachment.
        EXPECT_EQ(Shared->RefCount(), 2);
        EXPECT_EQ(A->ContentType(), "text/plain");
        EXPECT_TRUE(A->isValid());

        TMailAttachement* B = List.Add("b", "", &Plain);
        ASSERT_NE(B->Stream(), nullptr);
        // A stream without a reference count cannot be shared, so its bytes are copied and Plain
        // stays the property of the test.
        EXPECT_NE(static_cast<TStream*>(B->Stream()), static_cast<TStream*>(&Plain));
        EXPECT_EQ(std::string(B->Stream()->Memory(), 5), "hello");

        TMailAttachementList Copy;
        Copy.Assign(List);
        EXPECT_EQ(Copy.getItem(0)->Stream(), Shared);
        EXPECT_EQ(Copy.getItem(0)->Name(), "");
        // Assign shares the counted stream instead of copying its bytes, which takes the count
        // from 2 to 3.
        EXPECT_EQ(Shared->RefCount(), 3);

        A->SetStream(nullptr);
        EXPECT_EQ(Shared->RefCount(), 2);
        EXPECT_FALSE(A->isValid());
    }
    // A gave up its reference above and the copy's went with its list, so 2 falls back to 1.
    EXPECT_EQ(Shared->RefCount(), 1);
    // Releases the reference held since the creation of the stream; the lists must be gone by
    // then.
    Shared->_Release();
}

TEST(MailAttachements, Validity)
{
    TTempFolder Dir;
    // The temporary stream is closed at the end of the statement, so the file is on disk before it
    // is looked for.
    std::ofstream(Dir.File("present.txt")) << "x";
    TMailAttachement A;
    EXPECT_FALSE(A.isValid());
    A.SetFileName(Dir.File("present.txt"));
    EXPECT_TRUE(A.isValid());
    A.SetFileName(Dir.File("missing.txt"));
    EXPECT_FALSE(A.isValid());
    TMemoryStream Empty;
    // The file name set before still points to a missing file, and a stream of zero bytes does not
    // make up for it.
    A.SetStream(&Empty);
    EXPECT_FALSE(A.isValid());
}

} // namespace
