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

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Starts the units around the whole run; test discovery sets up no
// environment, so listing the tests starts nothing.
class TRpcEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "moniteur-rpc-reg-XXXXXX").string();
        if (mkdtemp(Template.data()))
            FRegistryDir = Template;
        ::setenv("MONITEUR_REGISTRY_DIR", FRegistryDir.c_str(), 1);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitSysThread, &UnitUq7Tools, &UnitULanguage,
                    &UnitUq7cst, &UnitUTranslate, &UnitXmlDocMapper, &UnitUq7Glb, &UnitNet, &UnitProxyConf,
                    &UnitHttpTools, &UnitIpcCst, &UnitIpcClient, &UnitFwTcpClientPool, &UnitWebConfig, &UnitMime, &UnitWcst, &UnitIpcRequest});
    }
    void TearDown() override
    {
        StopUnits();
        ::unsetenv("MONITEUR_REGISTRY_DIR");
        std::error_code Ec;
        if (!FRegistryDir.empty())
            std::filesystem::remove_all(FRegistryDir, Ec);
    }

private:
    std::string FRegistryDir;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TRpcEnvironment);
    return RUN_ALL_TESTS();
}
