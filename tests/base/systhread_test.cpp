/*
 * Checks TsysThreadList, which maps thread ids to objects and gets a thread's name from its object
 * through INamedThread. The main thread is a special case whose name does not depend on the list.
 * Entries are kept in order of their ids, and an id can be entered only once.
 */
#include "systhread.h"

#include "osthread.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

namespace {

class TWorker : public TObject, public INamedThread
{
public:
    explicit TWorker(std::string AName) : FName(std::move(AName)) {}
    std::string ThreadName() const override { return FName; }

private:
    std::string FName;
};

} // namespace

TEST(SysThread, MainThreadIsNamedMainEvenUnregistered)
{
    ASSERT_NE(GlbThreadList, nullptr);
    // The global list is empty, so the name found next cannot come from a registration.
    EXPECT_EQ(GlbThreadList->Count(), 0);
    EXPECT_EQ(GlbThreadList->FindThreadName(GetMainThreadId()), "main");

    TsysThreadList L;
    TWorker Worker("worker");
    // Even an entry under the main thread's id does not override its fixed name.
    L.Add(TsysThreadList::ThreadKey(GetMainThreadId()), &Worker);
    EXPECT_EQ(L.FindThreadName(GetMainThreadId()), "main");
}

TEST(SysThread, RegisteredThreadsAreFoundByTheirIds)
{
    TsysThreadList L;
    TWorker Loader("loader");
    TObject Nameless;
    std::uint32_t LoaderId = 0;
    std::string SeenFromLoader;
    std::thread Thread([&] {
        LoaderId = CurrentThreadId();
        L.Add(TsysThreadList::ThreadKey(LoaderId), &Loader);
        SeenFromLoader = L.FindThreadName(CurrentThreadId());
    });
    // LoaderId and SeenFromLoader are written by the thread and may be read only after this.
    Thread.join();
    // A TObject without INamedThread can be registered, but its name is empty, just as for an
    // unknown id.
    L.Add(TsysThreadList::ThreadKey(0x80000001u), &Nameless);

    EXPECT_EQ(SeenFromLoader, "loader");
    EXPECT_EQ(L.FindThreadName(LoaderId), "loader");
    EXPECT_EQ(L.FindThreadName(0x80000001u), "");
    EXPECT_EQ(L.FindThreadName(LoaderId + 1), "");

    L.Remove(TsysThreadList::ThreadKey(LoaderId));
    EXPECT_EQ(L.FindThreadName(LoaderId), "");
}

TEST(SysThread, IdsOrderAsUnsignedNumbersAndRegisterOnce)
{
    TsysThreadList L;
    TWorker A("a"), B("b"), C("c");
    // Added out of order on purpose. Compared as signed numbers, 0x80000000 and 0xFFFFFFFF would
    // be negative and come before 7.
    L.Add(TsysThreadList::ThreadKey(0x80000000u), &A);
    L.Add(TsysThreadList::ThreadKey(7), &B);
    L.Add(TsysThreadList::ThreadKey(0xFFFFFFFFu), &C);
    EXPECT_EQ(L.FindItem(TsysThreadList::ThreadKey(7)), 0);
    EXPECT_EQ(L.FindItem(TsysThreadList::ThreadKey(0x80000000u)), 1);
    EXPECT_EQ(L.FindItem(TsysThreadList::ThreadKey(0xFFFFFFFFu)), 2);

    try {
        L.Add(TsysThreadList::ThreadKey(7), &C);
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Duplicate Object");
    }
    // The refused Add must leave the first entry, B, in place.
    EXPECT_EQ(L.FindThreadName(7), "b");
}
