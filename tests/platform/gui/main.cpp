#include "clipbrd.h"
#include "dialogs.h"
#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"
#include "shellapi.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

int QtArgc = 1;
char QtName[] = "gui_tests";
char* QtArgv[] = {QtName, nullptr};

// The platform's application and the window units around the whole run;
// discovery sets up no environment, so listing the tests needs no display.
class TGuiEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QApplication(QtArgc, QtArgv);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitDialogs,
                    &UnitClipbrd, &UnitShellApi, &UnitControls});
        Application->Initialize();
    }
    void TearDown() override
    {
        StopUnits();
        delete FApp;
    }

private:
    QApplication* FApp = nullptr;
};

// Between two tests the event loop takes a turn, as it does between two
// actions of a user: what a test's last call posted for that turn (the end of
// a cancel, which refuses the rest of the cancelled action's calls until
// then) does not reach the next test.
class TLoopTurnBetweenTests : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo&) override { QCoreApplication::sendPostedEvents(qApp); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TLoopTurnBetweenTests);
    testing::AddGlobalTestEnvironment(new TGuiEnvironment);
    return RUN_ALL_TESTS();
}
