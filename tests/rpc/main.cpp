/*
 * Runs the RPC tests with the units they need started once around the whole run. main hands
 * googletest an environment object: before the first test its SetUp makes a temporary registry
 * folder, exports the path and starts the units, and after the last test TearDown undoes these
 * steps in reverse order.
 */
#include "fwtcpclientpool.h"
#include "httptools.h"
#include "ipc_client.h"
#include "ipc_cst.h"
#include "ipc_request.h"
#include "mime.h"
#include "proxyconf.h"
#include "wcst.h"
#include "webconfig.h"

#include "uq7glb.h"

#include "xmldocmapper.h"

#include "systhread.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "uq7tools.h"
#include "utranslate.h"

#include "classes.h"
#include "fmtsettings.h"
#include "idhttp.h"
#include "units.h"
#include "variants.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Starts the units around the whole run; test discovery sets up no
// environment, so listing the tests starts nothing.
class TRpcEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        // The folder and the variable come first, so both are in place while the units start.
        FRegistryDir = std::make_unique<TTempFolder>();
        ::setenv("MONITEUR_REGISTRY_DIR", FRegistryDir->Path().c_str(), 1);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitSysThread, &UnitUq7Tools, &UnitULanguage,
                    &UnitUq7cst, &UnitUTranslate, &UnitXmlDocMapper, &UnitUq7Glb, &UnitNet, &UnitProxyConf,
                    &UnitHttpTools, &UnitIpcCst, &UnitIpcClient, &UnitFwTcpClientPool, &UnitWebConfig, &UnitMime, &UnitWcst, &UnitIpcRequest});
    }
    void TearDown() override
    {
        // The units stop while the folder and the variable still exist.
        StopUnits();
        ::unsetenv("MONITEUR_REGISTRY_DIR");
        FRegistryDir.reset();
    }

private:
    std::unique_ptr<TTempFolder> FRegistryDir;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // googletest takes ownership of the environment and deletes it, so main must not.
    testing::AddGlobalTestEnvironment(new TRpcEnvironment);
    return RUN_ALL_TESTS();
}
