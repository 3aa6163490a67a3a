/*
 * Runs the control tests under one shared GoogleTest environment, which creates the QApplication,
 * starts the listed units, registers the bitmap resource and initializes Application before the
 * first test. After the last test it stops the units and deletes the application, so the tests
 * share this global state and none sets it up alone.
 */
#include "actntoolbar.h"
#include "forms.h"
#include "guiunits.h"
#include "graphics.h"
#include "imglist.h"
#include "resources.h"
#include "messages.h"
#include "richcoolbar.h"
#include "rscctrls.h"
#include "rscmngr.h"
#include "startlists.h"
#include "officestyle.h"
#include "popupmenu.h"
#include "stylemanager.h"
#include "uq7reader.h"
#include "xmlcss.h"
#include "xmlsvg.h"

#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"

#include <QApplication>
#include <QResource>

#include <gtest/gtest.h>

namespace {

// QApplication keeps references to the argument count and array, so both must outlive it; static
// storage does that.
int QtArgc = 1;
char QtName[] = "controls_tests";
char* QtArgv[] = {QtName, nullptr};

// The application and the units around the whole run; discovery sets up no
// environment, so listing the tests needs no display.
class TControlsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApp = new QApplication(QtArgc, QtArgv);
        FMark = StartUnits({&UnitUq7Reader, &UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitResources,
                            &UnitImgList, &UnitXmlCss, &UnitXmlSvg, &UnitMessages, &UnitForms, &UnitControls, &UnitRscMngr, &UnitRscCtrls,
                            &UnitCodeImages, &UnitWinCursors, &UnitSharedStrings, &UnitRichCoolBar, &UnitOfficeStyle,
                            &UnitStyleManager, &UnitPopupMenu, &UnitActnToolBar});
        QResource::registerResource(QString::fromUtf8(TEST_BITMAPS_RCC));
        Application->Initialize();
    }
    void TearDown() override
    {
        // The units stop first, while the QApplication still exists.
        StopUnits(FMark);
        delete FApp;
    }

private:
    QApplication* FApp = nullptr;
    std::size_t FMark = 0;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest takes ownership of the environment and deletes it itself.
    testing::AddGlobalTestEnvironment(new TControlsEnvironment);
    return RUN_ALL_TESTS();
}
