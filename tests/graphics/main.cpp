#include "graphics.h"
#include "xmlcss.h"
#include "xmlsvg.h"

#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Starts the application object and the units the drawing layer needs
// around the whole run; test discovery sets up no environment, so listing
// needs no display.
class TGraphicsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv);
        FMark = StartUnits({&UnitSysUtils, &UnitClasses, &UnitXmlDocMapper, &UnitGraphics, &UnitXmlCss, &UnitXmlSvg});
    }
    void TearDown() override
    {
        StopUnits(FMark);
        FApplication.reset();
    }

private:
    int FArgc = 1;
    char FName[15] = "graphics_tests";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
    std::size_t FMark = 0;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TGraphicsEnvironment);
    return RUN_ALL_TESTS();
}
