/*
 * Checks the list of exception handlers, first as a local object and then as the global list that
 * two units share while they run. The first tests register stub handlers, take them out again and
 * read back what remains by index. The last one starts both units, finds the debug message manager
 * in the global list, then stops them together and one at a time to see the entry go before the
 * list does.
 */
#include "sysapplication.h"

#include "dbgtest.h"
#include "uq7dbg.h"

#include "sysutils.h"
#include "units.h"

#include <gtest/gtest.h>

namespace {

class TRecordingHandler : public TObject, public IExceptionHandler
{
public:
    // Constant counts mean that no release can destroy the handler, which the tests keep on the
    // stack.
    int _AddRef() override { return 1; }
    int _Release() override { return 1; }
    bool HandleException(const Exception&) override { return true; }
};

} // namespace

TEST(ExceptionHandlerList, RegisteringTwiceAndUnregisteringOnceLeavesOneEntry)
{
    TExceptionHandlerList List;
    TRecordingHandler Handler;
    List.RegisterExceptionHandler(&Handler);
    List.RegisterExceptionHandler(&Handler);
    // Duplicates are kept and one call removes a single entry, so 2 - 1 leaves 1.
    List.UnRegisterExceptionHandler(&Handler);
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.getHandler(0).Get(), &Handler);
}

TEST(ExceptionHandlerList, UnregisteringAnUnknownListenerChangesNothing)
{
    TExceptionHandlerList List;
    TRecordingHandler Known, Unknown;
    List.RegisterExceptionHandler(&Known);
    List.UnRegisterExceptionHandler(&Unknown);
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(List.getHandler(0).Get(), &Known);
}

TEST(ExceptionHandlerList, BadIndexRaises)
{
    TExceptionHandlerList List;
    try {
        List.getHandler(0);
        FAIL() << "no exception";
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (0)");
    }
}

TEST(ExceptionHandlerList, TheManagerIsListedWhileItsUnitRuns)
{
    TAppFolderScope Folder;
    const std::size_t Mark = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    ASSERT_NE(GlbExceptionHandlers, nullptr);
    ASSERT_NE(GlbDbgMsgManager, nullptr);
    ASSERT_EQ(GlbExceptionHandlers->Count(), 1);
    EXPECT_EQ(GlbExceptionHandlers->getHandler(0).Get(), static_cast<IExceptionHandler*>(GlbDbgMsgManager));

    StopUnits(Mark);
    EXPECT_EQ(GlbDbgMsgManager, nullptr);
    EXPECT_EQ(GlbExceptionHandlers, nullptr);

    // With sysapplication alone, the manager's unit stopped: the list is empty.
    const std::size_t Again = StartUnits({&UnitSysApplication, &UnitUq7Dbg});
    // Stopping down to Again + 1 keeps the first unit of the pair running, so the list outlives
    // the manager that was entered in it.
    StopUnits(Again + 1);
    ASSERT_NE(GlbExceptionHandlers, nullptr);
    EXPECT_EQ(GlbExceptionHandlers->Count(), 0);
    StopUnits(Again);
}
