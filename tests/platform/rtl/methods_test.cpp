/*
 * Checks TMethod, which pairs an object with one of its member functions, and TMethodList, which
 * keeps such pairs and calls them in turn. The listeners append their name to a log passed by
 * reference, so the log shows who was called and how often.
 */
#include "methods.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TListener
{
public:
    explicit TListener(std::string Name) : FName(std::move(Name)) {}
    // The different end marks tell which of the two handlers ran.
    void OnEvent(std::string& Log) { Log += FName + ";"; }
    void OnOther(std::string& Log) { Log += FName + "!"; }

private:
    std::string FName;
};

using TLogEvent = TMethod<void(std::string& Log)>;

TEST(MethodPointer, EqualByObjectAndMemberFunction)
{
    TListener A("a"), B("b");
    const TLogEvent AEvent(&A, &TListener::OnEvent);
    const struct { TLogEvent Other; bool Equal; } Cases[] = {
        {TLogEvent(&A, &TListener::OnEvent), true},
        {TLogEvent(&B, &TListener::OnEvent), false},  // same function, other object
        {TLogEvent(&A, &TListener::OnOther), false},  // same object, other function
        {TLogEvent(), false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Equal);
        EXPECT_EQ(AEvent == C.Other, C.Equal);
    }
    // SameCode compares the function alone and ignores the object.
    EXPECT_TRUE(AEvent.SameCode(TLogEvent(&B, &TListener::OnEvent)));
}

TEST(MethodPointer, UnsetIsEmptyAndCallsNothing)
{
    TLogEvent Unset;
    EXPECT_FALSE(Unset);
    std::string Log;
    // Calling an unset method does nothing and raises nothing.
    Unset(Log);
    EXPECT_EQ(Log, "");
    TListener A("a");
    TLogEvent Set = MakeMethod(&A, &TListener::OnEvent);
    ASSERT_TRUE(Set);
    Set(Log);
    EXPECT_EQ(Log, "a;");
    // The untyped form travels and comes back callable.
    TMethodBase Untyped = Set;
    TLogEvent::FromBase(Untyped)(Log);
    EXPECT_EQ(Log, "a;a;");
}

TEST(MethodList, FindsHandlersAndRemovesThoseOfAnObject)
{
    TListener A("a"), B("b");
    TMethodList<void(std::string&)> List;
    EXPECT_EQ(List.Add(TLogEvent(&A, &TListener::OnEvent)), 0);
    EXPECT_EQ(List.Add(TLogEvent(&B, &TListener::OnEvent)), 1);
    EXPECT_EQ(List.Add(TLogEvent(&A, &TListener::OnOther)), 2);
    // Adding a pair already held answers its existing index, and the unset one on the next line is
    // refused with -1.
    EXPECT_EQ(List.Add(TLogEvent(&A, &TListener::OnEvent)), 0);  // no duplicate
    EXPECT_EQ(List.Add(TLogEvent()), -1);
    EXPECT_EQ(List.IndexOf(TLogEvent(&A, &TListener::OnOther)), 2);

    // Both handlers of A go at once, and B's moves from index 1 to 0.
    EXPECT_EQ(List.RemoveHandlersOf(&A), 2u);
    ASSERT_EQ(List.Count(), 1u);
    EXPECT_EQ(List.IndexOf(TLogEvent(&B, &TListener::OnEvent)), 0);
    std::string Log;
    List.CallAll(Log);
    EXPECT_EQ(Log, "b;");
    EXPECT_TRUE(List.Remove(TLogEvent(&B, &TListener::OnEvent)));
    // A second removal finds nothing and says so.
    EXPECT_FALSE(List.Remove(TLogEvent(&B, &TListener::OnEvent)));
}

} // namespace
