#include "uparsers.h"

#include "graphics.h"

#include "fmtsettings.h"
#include "units.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

int QtArgc = 1;
char QtName[] = "editor_tests";
char* QtArgv[] = {QtName, nullptr};

// The application and the units around the whole run; discovery sets up no
// environment, so listing the tests needs no display.
class TEditorEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QGuiApplication(QtArgc, QtArgv);
        StartUnits({&UnitSysUtils, &UnitGraphics, &UnitUParsers});
    }
    void TearDown() override
    {
        StopUnits();
        delete FApp;
    }

private:
    QGuiApplication* FApp = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TEditorEnvironment);
    return RUN_ALL_TESTS();
}
