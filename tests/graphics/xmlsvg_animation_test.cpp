/*
 * Runs SVG animations from an event to their end and checks what they leave in the element's
 * attributes. Each test loads a small document from a string and fires an event at an element,
 * which starts the animations listening for it; steps then write the animated attribute, and the
 * end restores or freezes it. The SvgAnimation tests swap in a fake clock and call Step
 * themselves, so the numbers are exact. The SvgAnimationThreads tests keep the real clock and step
 * threads, wait with a time limit, and take the document's lock where they read or change what a
 * step writes.
 */
#include "xmlsvg.h"

#include "xmldocstore.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// The fake time in milliseconds, shared by the whole fixture. StepAt leaves it advanced, so a test
// that starts a second animation sets it back to 1000 before the click.
double FakeNow = 0;
double FakeClock()
{
    return FakeNow;
}

// Replaces the animation clock for a test; the step threads sleep so long
// that the test runs each step itself.
class SvgAnimation : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeNow = 1000;
        SvgAnimationClock = &FakeClock;
    }
    // The clock is a global pointer, so it outlives the fixture. Left on FakeClock, it would stand
    // still for the thread tests and their animations would not reach their end.
    void TearDown() override { SvgAnimationClock = &SvgMonotonicMilliseconds; }

    std::unique_ptr<TsvgDocument> Load(std::string_view Body)
    {
        auto Doc = std::make_unique<TsvgDocument>(nullptr);
        LoadfromString(*Doc, "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>" + std::string(Body) +
                                 "</svg>");
        return Doc;
    }
    // Returns null if the id is missing or names something other than an animation. For an
    // animation that will run, call it before the event that starts it: the long resolution,
    // 1000000 ms or nearly 17 minutes, must be in place before its thread first sleeps, or the
    // thread could step alongside the test.
    static TsvgAnimatedElement* Anim(TsvgDocument& Doc, std::string_view Id)
    {
        auto* A = dynamic_cast<TsvgAnimatedElement*>(Doc.getElementById(Id));
        if (A)
            A->SetResolutionMS(1000000);
        return A;
    }
    // Ms is the time since 1000, so it equals the animation's elapsed time just when the animation
    // began with FakeNow at 1000. StepAt(A, 250) sets the clock to 1250.
    static void StepAt(TsvgAnimatedElement* A, double Ms)
    {
        FakeNow = 1000 + Ms;
        A->Step();
    }
};

// Receives the document's callbacks. The counts are atomic because the thread tests read them
// while step threads raise the events.
class TCounter : public TObject
{
public:
    void Invalidated(TObject*, const TRect&) { ++Calls; }
    void Event(TsvgElement*, TsvgEvent E, int, int)
    {
        if (E == svgonAnimateEnd)
            ++Ends;
    }
    std::atomic<int> Calls{0};
    std::atomic<int> Ends{0};
};

} // namespace

TEST_F(SvgAnimation, ClickStartedAnimateWritesAndRestores)
{
    auto Doc = Load("<rect id='r' x='7' width='10' height='10'><animate id='a' attributeName='x' from='0' to='100' "
                    "dur='1s' begin='onclick'/></rect>");
    TsvgAnimatedElement* A = Anim(*Doc, "a");
    TsvgElement* R = Doc->getElementById("r");
    // A mouse press alone must not start an animation that begins on a click.
    R->FireEvent(svgonMouseDown);
    EXPECT_EQ(A->State(), tsIdle);
    R->FireEvent(svgonClick);
    ASSERT_EQ(A->State(), tsRun);
    EXPECT_DOUBLE_EQ(A->DurationMS(), 1000);
    StepAt(A, 250);
    // A quarter of the 1000 ms has passed, so x is a quarter of the way from 0 to 100.
    EXPECT_EQ(R->AttributeValue("x"), "25");
    StepAt(A, 1000);
    EXPECT_EQ(A->State(), tsIdle);
    // Without fill='freeze' the end puts back the value x had before the animation, not the last
    // one written.
    EXPECT_EQ(R->AttributeValue("x"), "7");
}

TEST_F(SvgAnimation, FreezeDurationsAndRefusedAttributes)
{
    auto Doc = Load("<rect id='r' width='10' height='10'>"
                    "<animate id='f' attributeName='x' from='0' to='100' dur='500' fill='freeze' begin='onclick'/>"
                    "<animate id='t' attributeName='transform' from='0' to='1' dur='1s' begin='onclick'/>"
                    "<animate id='u' attributeName='nothing' from='0' to='1' dur='1s' begin='onclick'/></rect>");
    TsvgAnimatedElement* F = Anim(*Doc, "f");
    // One click reaches all three animations. The first runs; the other two are refused, for
    // transform and for an attribute called nothing, and stay idle.
    Doc->getElementById("r")->FireEvent(svgonClick);
    EXPECT_DOUBLE_EQ(F->DurationMS(), 500);  // no unit: milliseconds
    EXPECT_FALSE(Anim(*Doc, "t")->CanBegin());
    EXPECT_EQ(Anim(*Doc, "t")->State(), tsIdle);
    EXPECT_FALSE(Anim(*Doc, "u")->CanBegin());
    StepAt(F, 500);
    EXPECT_EQ(F->State(), tsIdle);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("x"), "100");
}

TEST_F(SvgAnimation, ValueListsDiscreteKeyTimesAndEvenSpacing)
{
    auto Doc = Load("<rect id='r' width='10' height='10'>"
                    "<animate id='d' attributeName='x' values='1;2;3' calcMode='discrete' dur='300' begin='onclick'/>"
                    "</rect><rect id='k' width='10' height='10'>"
                    "<animate id='kt' attributeName='x' values='0;10;30' keyTimes='0;0.5;1' dur='1000' "
                    "begin='onclick'/></rect><rect id='e' width='10' height='10'>"
                    "<animate id='ev' attributeName='x' values='0;10;30' dur='1000' begin='onclick'/></rect>");
    TCounter Counter;
    // Attached before the click, so the count covers every write from the start.
    Doc->OnInvalidate = TsvgInvalidateEvent(&Counter, &TCounter::Invalidated);
    TsvgAnimatedElement* D = Anim(*Doc, "d");
    Doc->getElementById("r")->FireEvent(svgonClick);
    // Three discrete values share 300 ms, 100 ms each: 10 and 20 fall in the first slot, 110 in
    // the second, 210 in the third. The step at 20 finds the value unchanged and must not write it
    // again, hence three calls for four steps.
    StepAt(D, 10);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("x"), "1");
    StepAt(D, 20);
    StepAt(D, 110);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("x"), "2");
    StepAt(D, 210);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("x"), "3");
    EXPECT_EQ(Counter.Calls, 3);  // each value written once

    TsvgAnimatedElement* K = Anim(*Doc, "kt");
    // The clock stands at 1210 after the last step; the next animation has to begin at 1000 for
    // StepAt to count from its start.
    FakeNow = 1000;
    Doc->getElementById("k")->FireEvent(svgonClick);
    // 250 of 1000 ms is 0.25, halfway to the key time 0.5, so x is halfway from 0 to 10.
    StepAt(K, 250);
    EXPECT_EQ(Doc->getElementById("k")->AttributeValue("x"), "5");
    TsvgAnimatedElement* E = Anim(*Doc, "ev");
    FakeNow = 1000;
    Doc->getElementById("e")->FireEvent(svgonClick);
    // Without keyTimes the three values lie at 0, 0.5 and 1. 0.75 is halfway through the second
    // stretch, from 10 to 30, which gives 20.
    StepAt(E, 750);
    EXPECT_EQ(Doc->getElementById("e")->AttributeValue("x"), "20");
}

TEST_F(SvgAnimation, SetWithAndWithoutFreeze)
{
    auto Doc = Load("<rect id='a' fill='red' width='10' height='10'><set attributeName='fill' to='blue' "
                    "fill='freeze' begin='onclick'/></rect><rect id='b' fill='red' width='10' height='10'>"
                    "<set attributeName='fill' to='blue' begin='onclick'/></rect>"
                    "<rect id='c' width='10' height='10'><set id='s' attributeName='fill' to='blue' dur='100' "
                    "begin='onclick'/></rect>");
    Doc->getElementById("a")->FireEvent(svgonClick);
    EXPECT_EQ(Doc->getElementById("a")->AttributeValue("fill"), "blue");
    // A set without dur is over by the time FireEvent returns: the frozen one leaves blue behind,
    // this one is already back to red.
    Doc->getElementById("b")->FireEvent(svgonClick);
    EXPECT_EQ(Doc->getElementById("b")->AttributeValue("fill"), "red");
    TsvgAnimatedElement* S = Anim(*Doc, "s");
    Doc->getElementById("c")->FireEvent(svgonClick);
    // The value is there as soon as the click returns, before any step.
    EXPECT_EQ(Doc->getElementById("c")->AttributeValue("fill"), "blue");
    StepAt(S, 100);
    // The attribute must be removed again, not left behind empty.
    EXPECT_FALSE(Doc->getElementById("c")->HasAttribute("fill"));  // it had none
}

TEST_F(SvgAnimation, TransformsScaleSumAndRotationCentre)
{
    auto Doc = Load("<g id='s'><animateTransform id='sc' attributeName='transform' type='scale' from='1' to='3' "
                    "dur='100' begin='onclick'/></g>"
                    "<g id='t' transform='translate(10,0)'><animateTransform id='su' attributeName='transform' "
                    "type='scale' from='2' to='2' additive='sum' dur='100' begin='onclick'/></g>"
                    "<g id='r'><animateTransform id='ro' attributeName='transform' type='rotate' from='0 5 5' "
                    "to='90 5 5' dur='100' begin='onclick'/></g>");
    TsvgAnimatedElement* Sc = Anim(*Doc, "sc");
    Doc->getElementById("s")->FireEvent(svgonClick);
    StepAt(Sc, 50);
    // Halfway from 1 to 3 is 2, and the single number given for the scale is written out for both
    // axes.
    EXPECT_EQ(Doc->getElementById("s")->AttributeValue("transform"), "scale(2,2)");
    TsvgAnimatedElement* Su = Anim(*Doc, "su");
    FakeNow = 1000;
    Doc->getElementById("t")->FireEvent(svgonClick);
    StepAt(Su, 50);
    TMatrix M;
    // The sum is checked by its effect on a point, so the test does not depend on how the combined
    // transform is spelled.
    M.SetAsText(Doc->getElementById("t")->AttributeValue("transform"));
    // The point (1,1) scaled by 2 is (2,2), then moved by 10 it is (12,2). The opposite order
    // would give (22,2).
    const TGPPointF P = M.Apply(MakePointF(1, 1));
    EXPECT_FLOAT_EQ(P.X, 12);  // scaled first, then the initial translation
    EXPECT_FLOAT_EQ(P.Y, 2);
    TsvgAnimatedElement* Ro = Anim(*Doc, "ro");
    FakeNow = 1000;
    Doc->getElementById("r")->FireEvent(svgonClick);
    StepAt(Ro, 50);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("transform"), "rotate(45,5,5)");
}

TEST_F(SvgAnimation, NotifyChainsAndZeroDurationRings)
{
    auto Doc = Load("<rect id='r' width='10' height='10'>"
                    "<animate id='a1' attributeName='x' from='0' to='1' begin='onclick' notify='onanimateend'/>"
                    "<animate id='a2' attributeName='y' from='0' to='5' dur='100' fill='freeze' "
                    "begin='onanimateend'/></rect>"
                    "<rect id='q' width='10' height='10'>"
                    "<animate attributeName='x' from='0' to='1' begin='onclick;onanimateend' notify='onanimateend'/>"
                    "<animate attributeName='y' from='0' to='1' begin='onanimateend' notify='onanimateend'/></rect>");
    TsvgAnimatedElement* A2 = Anim(*Doc, "a2");
    Doc->getElementById("r")->FireEvent(svgonClick);
    // a1 has no duration and ends during the click; its notify raises onanimateend, which starts
    // a2 without any step from the test.
    EXPECT_EQ(A2->State(), tsRun);
    StepAt(A2, 100);
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("y"), "5");
    // Two animations of no duration starting each other end.
    Doc->getElementById("q")->FireEvent(svgonClick);
    // Getting here is the check: FireEvent has returned instead of going round the ring for ever.
    SUCCEED();
}

TEST_F(SvgAnimation, HoverColoursOfTexts)
{
    auto Doc = Load("<text id='t'>a</text>");
    auto* T = dynamic_cast<TsvgTextElement*>(Doc->getElementById("t"));
    EXPECT_EQ(T->OverColor(), 0x20000000u);
    EXPECT_EQ(T->OutColor(), 0x20000000u);
    // The setter adds an animate child holding the colour, with the alpha byte left out of its
    // text. Setting a second colour below must reuse that child, so the count stays at 1.
    T->SetOverColor(static_cast<std::int32_t>(0xFF102030u));
    ASSERT_EQ(T->Count(), 1);
    auto* A = dynamic_cast<TsvgAnimateElement*>(T->Items(0));
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->AttributeValue("begin"), "mouseover");
    EXPECT_EQ(A->AttributeValue("attributeName"), "fill");
    EXPECT_EQ(A->AttributeValue("values"), "#102030");
    EXPECT_EQ(T->OverColor(), 0xFF102030u);
    T->SetOverColor(static_cast<std::int32_t>(0xFF405060u));
    EXPECT_EQ(T->Count(), 1);
    // "mouseover" is no event name: the pointer starts nothing.
    T->FireEvent(svgonMouseOver);
    EXPECT_EQ(A->State(), tsIdle);
}

// ---------------------------------------------------------------- real threads

namespace {

// Polls Done on the calling thread every 5 ms and returns false once the limit has passed. The
// limit is generous for slow machines and costs nothing when the condition comes true early.
template <class F>
bool WaitFor(F&& Done, int Seconds = 20)
{
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Like the fixture's Load, but for tests that leave the clock and the step resolution alone.
std::unique_ptr<TsvgDocument> LoadReal(std::string_view Body)
{
    auto Doc = std::make_unique<TsvgDocument>(nullptr);
    LoadfromString(*Doc, "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='50'>" + std::string(Body) +
                             "</svg>");
    return Doc;
}

} // namespace

TEST(SvgAnimationThreads, ClickStartsARealAnimationThatEnds)
{
    auto Doc = LoadReal("<rect id='r' x='3' width='10' height='10'><animate attributeName='x' from='0' to='40' "
                        "dur='200ms' begin='onclick' notify='onanimateend'/></rect>");
    TCounter Counter;
    Doc->OnInvalidate = TsvgInvalidateEvent(&Counter, &TCounter::Invalidated);
    Doc->OnEvent = TsvgEventNotify(&Counter, &TCounter::Event);
    Doc->getElementById("r")->FireEvent(svgonClick);
    ASSERT_TRUE(WaitFor([&] { return Counter.Ends.load() > 0; }));
    EXPECT_GT(Counter.Calls.load(), 0);
    // Keeps a step from writing while x is read. The animation has no freeze, so x is back at 3.
    Doc->Lock();
    EXPECT_EQ(Doc->getElementById("r")->AttributeValue("x"), "3");
    Doc->Unlock();
}

TEST(SvgAnimationThreads, FailingStepEndsTheAnimation)
{
    // The second value is no number, so a step cannot work out a value between the two.
    auto Doc = LoadReal("<rect id='r' x='3' width='10' height='10'><animate id='a' attributeName='x' "
                        "values='0;zz' dur='10s' begin='onclick'/></rect>");
    auto* A = dynamic_cast<TsvgAnimatedElement*>(Doc->getElementById("a"));
    Doc->getElementById("r")->FireEvent(svgonClick);
    // The state is read under the lock because the step thread changes it, and the lock is
    // released between polls so that the thread can go on.
    ASSERT_TRUE(WaitFor([&] {
        Doc->Lock();
        const bool Idle = A->State() == tsIdle;
        Doc->Unlock();
        return Idle;
    }));
}

// A step thread still touching the freed document shows only under the
// AddressSanitizer and ThreadSanitizer builds; without them the test checks
// that the destructor returns.
TEST(SvgAnimationThreads, DestroyingTheDocumentStopsRunningAnimations)
{
    auto Doc = LoadReal("<rect id='r' width='10' height='10'><animate attributeName='x' from='0' to='40' dur='60s' "
                        "begin='onclick'/><animate attributeName='y' from='0' to='40' dur='60s' begin='onclick'/>"
                        "</rect>");
    Doc->getElementById("r")->FireEvent(svgonClick);
    // Gives both threads time to start; with 60 s to run, both animations are still under way when
    // the document is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Doc.reset();
    SUCCEED();
}

TEST(SvgAnimationThreads, RenderingWhileTwoAnimationsStep)
{
    auto Doc = LoadReal("<rect id='r' width='10' height='10' fill='red'><animate attributeName='x' from='0' "
                        "to='40' dur='400ms' begin='onclick' notify='onanimateend'/><animate attributeName='width' "
                        "from='10' to='30' dur='400ms' begin='onclick' notify='onanimateend'/></rect>");
    TCounter Counter;
    Doc->OnEvent = TsvgEventNotify(&Counter, &TCounter::Event);
    Doc->getElementById("r")->FireEvent(svgonClick);
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Drawing goes on while both threads change the same rectangle, with no Lock taken here. The
    // time limit turns a missing end event into a failed count instead of a hang.
    while (Counter.Ends.load() < 2 && std::chrono::steady_clock::now() < Limit)
        Doc->Draw(nullptr, TRect(0, 0, 50, 50));
    EXPECT_EQ(Counter.Ends.load(), 2);
}

namespace {

// Records how often progress was reported and whether the last report came on the application's
// thread. Plain members are enough as long as the handler runs inside processEvents on the test's
// own thread. A QCoreApplication must already exist.
class TProgressThread : public TObject
{
public:
    void OnProgress(TObject*, TProgressStage, std::uint8_t, bool, const TRect&, const std::string&)
    {
        OnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++Calls;
    }
    int Calls = 0;
    bool OnMain = false;
};

} // namespace

TEST(SvgAnimationThreads, PictureProgressArrivesOnTheMainThread)
{
    TsvgGraphic G;
    TProgressThread Log;
    G.OnProgress = TProgressEvent(&Log, &TProgressThread::OnProgress);
    LoadfromString(G.Document(), "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect id='r' "
                                 "width='10' height='10'><animate attributeName='x' from='0' to='10' dur='150ms' "
                                 "begin='onclick'/></rect></svg>");
    G.Document().getElementById("r")->FireEvent(svgonClick);
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Log.Calls == 0 && std::chrono::steady_clock::now() < Limit) {
        // Progress reaches the main thread through its event loop, so this wait has to process
        // events; sleeping alone, as WaitFor does, would leave Calls at 0.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(Log.Calls, 0);
    EXPECT_TRUE(Log.OnMain);
}

TEST(SvgAnimationThreads, FreeingARunningAnimationStopsItsThread)
{
    auto Doc = LoadReal("<rect id='r' width='10' height='10'><animate id='a' attributeName='x' from='0' to='40' "
                        "dur='60s' begin='onclick'/></rect>");
    Doc->getElementById("r")->FireEvent(svgonClick);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Under the lock, as the steps write the tree: the destruction stops the
    // thread, which notices the stop while it waits for the lock.
    Doc->Lock();
    delete Doc->getElementById("a");
    Doc->Unlock();
    // The deleted element must also be gone from the document's lookup by id, which would
    // otherwise return a dangling pointer.
    EXPECT_EQ(Doc->getElementById("a"), nullptr);
}
