#include "apptest.h"

#include "dbtreeview.h"
#include "exttreeview.h"

#include "rscmngr.h"
#include "xmlcss.h"
#include "xmlsvg.h"

#include "httptools.h"
#include "fwtcpclientpool.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_request.h"
#include "proxyconf.h"
#include "webconfig.h"

#include "uq7dbg.h"
#include "uq7glb.h"
#include "sysapplication.h"
#include "securitycontext.h"

#include "systhread.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "uq7tools.h"
#include "utranslate.h"

#include "idhttp.h"
#include "shellapi.h"

#include "clipbrd.h"
#include "dialogs.h"
#include "forms.h"
#include "graphics.h"
#include "imglist.h"
#include "guiunits.h"
#include "resources.h"
#include "messages.h"
#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TStandIn* GlbStandIn = nullptr;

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
        FRegistry = std::make_unique<TTempFolder>();
        ::setenv("MONITEUR_REGISTRY_DIR", FRegistry->Path().c_str(), 1);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitGraphics, &UnitImgList, &UnitResources,
                    &UnitMessages, &UnitForms, &UnitDialogs, &UnitClipbrd, &UnitControls, &UnitShellApi, &UnitNet, &UnitSysThread,
                    &UnitUq7Tools, &UnitULanguage, &UnitUq7cst, &UnitUTranslate, &UnitXmlDocMapper,
                    &UnitSecurityContext, &UnitUq7Glb, &UnitSysApplication, &UnitUq7Dbg, &UnitProxyConf,
                    &UnitHttpTools, &UnitIpcCst, &UnitIpcClient, &UnitFwTcpClientPool, &UnitWebConfig, &UnitIpcRequest,
                    &UnitXmlCss, &UnitXmlSvg, &UnitRscMngr, &UnitDbTreeView, &UnitExtTreeView});
        Application->Initialize();
    }
    void TearDown() override
    {
        delete std::exchange(GlbStandIn, nullptr);
        StopUnits();
        ::unsetenv("MONITEUR_REGISTRY_DIR");
        FRegistry.reset();
        delete FApp;
    }

private:
    QApplication* FApp = nullptr;
    std::unique_ptr<TTempFolder> FRegistry;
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

TStandIn& StandIn()
{
    if (!GlbStandIn)
        GlbStandIn = new TStandIn;
    return *GlbStandIn;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]).starts_with(UnitAloneOption))
        return StartUnitAlone(std::string_view(argv[1]).substr(UnitAloneOption.size()));
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TLoopTurnBetweenTests);
    testing::AddGlobalTestEnvironment(new TMonitorEnvironment);
    return RUN_ALL_TESTS();
}
