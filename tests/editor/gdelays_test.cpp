/*
 * Checks that messages posted by delay threads reach a window once each, independently of one
 * another, and not after the window or the unit has gone. A recorder window stores each message
 * with its arrival time, while the test thread pumps the message loop, since a posted message is
 * delivered only when that loop runs. The fixture starts the delay unit before each test and stops
 * it afterwards, so a test that stops the unit itself has to start it again.
 */
#include "gdelays.h"

#include "forms.h"
#include "messages.h"

#include "units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class TRecorder final : public IWindowTarget
{
public:
    TRecorder() : Handle(AllocateHWnd(this)) {}
    ~TRecorder() { DeallocateHWnd(Handle); }
    // A copy would hold the same handle and deallocate it a second time.
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    void WindowProc(TMessage& Message) override
    {
        Received.push_back(Message);
        Times.push_back(Clock::now());
    }

    HWND Handle;
    std::vector<TMessage> Received;
    std::vector<Clock::time_point> Times;
};

// Runs the message loop until Count messages came or a generous bound passed.
void PumpUntil(const TRecorder& Window, std::size_t Count)
{
    // Reaching the limit raises nothing; the caller's own check of the count reports the
    // shortfall.
    const auto Limit = Clock::now() + std::chrono::seconds(10);
    while (Window.Received.size() < Count && Clock::now() < Limit) {
        Application->ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class DelayThread : public testing::Test
{
protected:
    void SetUp() override { FMark = StartUnits({&UnitGDelays}); }
    void TearDown() override { StopUnits(FMark); }

    std::size_t FMark = 0;
};

TEST_F(DelayThread, PostsOneMessageAfterTheDelay)
{
    TRecorder Window;
    const auto Start = Clock::now();
    TDelayThread::Create(60, Window.Handle, 0x0401, 12, 34);
    PumpUntil(Window, 1);
    ASSERT_EQ(Window.Received.size(), 1u);
    EXPECT_EQ(Window.Received[0].Msg, 0x0401u);
    EXPECT_EQ(Window.Received[0].WParam, 12u);
    EXPECT_EQ(Window.Received[0].LParam, 34);
    EXPECT_GE(Window.Times[0] - Start, std::chrono::milliseconds(60));
    // Exactly one: nothing more arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Application->ProcessMessages();
    EXPECT_EQ(Window.Received.size(), 1u);
}

TEST_F(DelayThread, SeveralThreadsPostIndependently)
{
    TRecorder Window;
    for (unsigned I = 1; I <= 4; ++I)
        TDelayThread::Create(20 * I, Window.Handle, 0x0401, I, -static_cast<LPARAM>(I));
    PumpUntil(Window, 4);
    ASSERT_EQ(Window.Received.size(), 4u);
    std::vector<WPARAM> Values;
    for (const TMessage& M : Window.Received) {
        // The two parameters are opposites, so a message mixing the values of two threads would
        // show here.
        EXPECT_EQ(M.LParam, -static_cast<LPARAM>(M.WParam));
        Values.push_back(M.WParam);
    }
    // Sorted because the order of arrival is not part of what is checked.
    std::sort(Values.begin(), Values.end());
    EXPECT_EQ(Values, (std::vector<WPARAM>{1, 2, 3, 4}));
}

TEST_F(DelayThread, AWindowFreedBeforeTheDelayReceivesNothing)
{
    auto Window = std::make_unique<TRecorder>();
    const HWND Gone = Window->Handle;
    TDelayThread::Create(30, Gone, 0x0401, 1, 2);
    Window.reset();
    TRecorder Other;
    TDelayThread::Create(80, Other.Handle, 0x0402, 0, 0);  // a later marker
    PumpUntil(Other, 1);
    ASSERT_EQ(Other.Received.size(), 1u);
    EXPECT_EQ(Other.Received[0].Msg, 0x0402u);
    EXPECT_FALSE(IsWindow(Gone));
}

TEST_F(DelayThread, FinalisingTheUnitWakesWaitingThreads)
{
    TRecorder Window;
    TDelayThread::Create(60000, Window.Handle, 0x0401, 1, 2);
    TDelayThread::Create(60000, Window.Handle, 0x0401, 3, 4);
    // Half the 60 second delay: if stopping the unit waited the delays out, the bound below would
    // be passed.
    const auto Start = Clock::now();
    StopUnits(FMark);
    EXPECT_LT(Clock::now() - Start, std::chrono::seconds(30));
    Application->ProcessMessages();
    EXPECT_TRUE(Window.Received.empty());
    EXPECT_THROW(TDelayThread::Create(1, Window.Handle, 0x0401, 0, 0), Exception);
    // TearDown stops the units from FMark, so the unit must run again under a fresh mark.
    FMark = StartUnits({&UnitGDelays});
}

} // namespace
