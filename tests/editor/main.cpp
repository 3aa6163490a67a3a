#include "pageprnt.h"
#include "sysmail.h"
#include "sysprinters.h"
#include "ueditor.h"
#include "uexporter.h"
#include "uparsers.h"

#include "clipbrd.h"
#include "forms.h"
#include "graphics.h"
#include "guiunits.h"
#include "messages.h"
#include "prnspool.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

int QtArgc = 1;
char QtName[] = "editor_tests";
char* QtArgv[] = {QtName, nullptr};

// The application and the units around the whole run (the delay threads'
// unit is started by its tests); discovery sets up no environment, so
// listing the tests needs no display.
class TEditorEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QApplication(QtArgc, QtArgv);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitGraphics, &UnitMessages, &UnitForms, &UnitPrnSpool, &UnitUParsers,
                    &UnitSysPrinters, &UnitClipbrd, &UnitControls, &UnitUEditor, &UnitUq7Url, &UnitSysMail, &UnitUExporter, &UnitPagePrnt});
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
    testing::AddGlobalTestEnvironment(new TEditorEnvironment);
    return RUN_ALL_TESTS();
}
