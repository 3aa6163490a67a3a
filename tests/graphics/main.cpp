#include "xmlcss.h"

#include "xmldocmapper.h"

#include "fmtsettings.h"
#include "units.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

int QtArgc = 1;
char QtName[] = "graphics_tests";
char* QtArgv[] = {QtName, nullptr};

// The GUI application and the units the tests need around the whole run;
// discovery sets up no environment, so listing the tests needs no display.
class TGraphicsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QGuiApplication(QtArgc, QtArgv);
        StartUnits({&UnitSysUtils, &UnitXmlDocMapper, &UnitXmlCss});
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
    testing::AddGlobalTestEnvironment(new TGraphicsEnvironment);
    return RUN_ALL_TESTS();
}
