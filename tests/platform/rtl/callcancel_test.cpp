#include "callcancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(CallCancel, ACancelEndsTheHookedStepsAndEveryLaterOneAtItsStart)
{
    TCallCancel Cancel;
    std::vector<std::string> Ended;
    std::atomic<bool> Hooked{false};
    std::atomic<bool> Cancelled{false};
    std::thread Worker([&] {
        const TCallCancel::TBinding Bound(Cancel);
        EXPECT_FALSE(CallCancelled());
        {
            const TCancelHook Transfer([&] { Ended.push_back("first"); });
            Hooked = true;
            while (!Cancelled)
                std::this_thread::yield();
        }
        EXPECT_TRUE(CallCancelled());
        // A retry after the cancel ends at its start, on this thread.
        const TCancelHook Retry([&] { Ended.push_back("retry"); });
    });
    while (!Hooked)
        std::this_thread::yield();
    Cancel.Cancel();
    Cancel.Cancel();  // a second cancel changes nothing
    Cancelled = true;
    Worker.join();
    EXPECT_EQ(Ended, (std::vector<std::string>{"first", "retry"}));
    EXPECT_TRUE(Cancel.Cancelled());
}

TEST(CallCancel, OnlyTheBoundThreadsStepsEndAndTheBindingComesBack)
{
    TCallCancel Outer, Inner;
    int OuterEnded = 0, InnerEnded = 0, Unbound = 0;
    Outer.Cancel();
    {
        // Nothing is bound on this thread: a hook does nothing.
        const TCancelHook Free([&] { ++Unbound; });
        EXPECT_FALSE(CallCancelled());
    }
    {
        const TCallCancel::TBinding A(Inner);
        {
            const TCallCancel::TBinding B(Outer);
            const TCancelHook Step([&] { ++OuterEnded; });  // Outer was cancelled: ends at once
            EXPECT_TRUE(CallCancelled());
        }
        EXPECT_FALSE(CallCancelled());
        const TCancelHook Step([&] { ++InnerEnded; });
    }
    Inner.Cancel();  // its hook went with its scope
    EXPECT_EQ(OuterEnded, 1);
    EXPECT_EQ(InnerEnded, 0);
    EXPECT_EQ(Unbound, 0);
    EXPECT_FALSE(CallCancelled());
}

} // namespace
