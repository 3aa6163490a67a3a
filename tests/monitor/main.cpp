#include "clipbrd.h"
#include "dialogs.h"
#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"
#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

int QtArgc = 1;
char QtName[] = "monitor_tests";
char* QtArgv[] = {QtName, nullptr};

// The platform's application, the window units and the XML units around the
// whole run; discovery sets up no environment, so listing the tests needs
// no display.
class TMonitorEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QApplication(QtArgc, QtArgv);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitDialogs,
                    &UnitClipbrd, &UnitControls, &UnitXmlDocMapper});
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

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TMonitorEnvironment);
    return RUN_ALL_TESTS();
}
