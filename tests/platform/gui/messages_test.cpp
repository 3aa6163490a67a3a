/*
 * Checks how messages reach a window that is nothing but a handler object. Posted messages wait in
 * a queue until Application->ProcessMessages runs, while sent ones call the handler at once and
 * hand back its result. The tests read the shared recorder's list to see when a delivery happened,
 * what it carried and what became of messages whose window is gone.
 */
#include "messages.h"

#include "forms.h"
#include "guitest.h"

#include "sysutils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A window that records what reaches it.
class TRecorder final : public IWindowTarget
{
public:
    TRecorder() : Handle(AllocateHWnd(this)) {}
    ~TRecorder() { DeallocateHWnd(Handle); }
    // A copy would hold the same handle and release it a second time in its destructor.
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    void WindowProc(TMessage& Message) override
    {
        // Stored before the throw below, so a message whose handler fails still counts.
        Received.push_back(Message);
        if (Message.Msg == WM_USER + 9)
            throw EConvertError("bad value");
        // Twice WParam, so that a sender can tell the result is its own: 21 gives 42.
        Message.Result = static_cast<LRESULT>(Message.WParam) * 2;
    }

    HWND Handle;
    std::vector<TMessage> Received;
};

TEST(Messages, PostedMessagesArriveInOrderOnlyFromTheLoop)
{
    TRecorder Window;
    ASSERT_TRUE(PostMessage(Window.Handle, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostMessage(Window.Handle, WM_NULL, 0, 0));
    // WM_USER is 0x0400, so this is WM_USER + 1 again; the mouse message number travels as plain
    // data in LParam.
    ASSERT_TRUE(PostMessage(Window.Handle, 0x0401, 0, WM_RBUTTONDOWN));
    EXPECT_TRUE(Window.Received.empty());

    Application->ProcessMessages();

    ASSERT_EQ(Window.Received.size(), 3u);
    EXPECT_EQ(Window.Received[0].Msg, WM_USER + 1);
    EXPECT_EQ(Window.Received[0].WParam, 10u);
    EXPECT_EQ(Window.Received[0].LParam, 20);
    EXPECT_EQ(Window.Received[1].Msg, WM_NULL);
    EXPECT_EQ(Window.Received[2].LParam, WM_RBUTTONDOWN);
}

TEST(Messages, SentMessageIsHandledAtOnceWithItsResult)
{
    TRecorder Window;
    EXPECT_EQ(SendMessage(Window.Handle, WM_USER + 2, 21, 0), 42);
    EXPECT_EQ(Window.Received.size(), 1u);
}

TEST(Messages, MessagePostedFromAWorkerThreadIsDeliveredOnTheMainThread)
{
    TRecorder Window;
    bool Posted = false;
    std::thread Worker([&] { Posted = PostMessage(Window.Handle, 1424, 7, 0); });
    // After the join, Posted can be read without a race.
    Worker.join();
    ASSERT_TRUE(Posted);
    EXPECT_TRUE(Window.Received.empty());

    Application->ProcessMessages();

    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Msg, 1424u);
}

TEST(Messages, MessagesToAWindowThatIsGoneAreDropped)
{
    HWND Gone = 0;
    {
        TRecorder Window;
        Gone = Window.Handle;
        ASSERT_TRUE(PostMessage(Gone, WM_USER + 1, 0, 0));  // queued, then its window goes
    }
    EXPECT_FALSE(IsWindow(Gone));
    EXPECT_FALSE(PostMessage(Gone, WM_USER + 1, 0, 0));
    // A live recorder would answer 2 here, so 0 shows that no handler ran.
    EXPECT_EQ(SendMessage(Gone, WM_USER + 1, 1, 0), 0);
    TRecorder Next;
    EXPECT_NE(Next.Handle, Gone);  // handles are never reused
    Application->ProcessMessages();
    EXPECT_TRUE(Next.Received.empty());
}

TEST(Messages, AnExceptionInAPostedMessageHandlerReachesTheErrorBox)
{
    TScriptedDialogs Dialogs;
    TRecorder Window;
    PostMessage(Window.Handle, WM_USER + 9, 0, 0);
    PostMessage(Window.Handle, WM_USER + 1, 0, 0);

    Application->ProcessMessages();

    EXPECT_EQ(Dialogs.Errors(), std::vector<std::string>{"bad value"});
    EXPECT_EQ(Window.Received.size(), 2u);  // the loop goes on after the error
}

} // namespace
