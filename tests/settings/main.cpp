#include "securitycontext.h"
#include "sysmail.h"
#include "systhread.h"
#include "ulanguage.h"
#include "uq7cst.h"
#include "uq7glb.h"
#include "uq7tools.h"
#include "uq7umess.h"
#include "uq7url.h"
#include "utranslate.h"
#include "xmldocmapper.h"

#include "classes.h"
#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Starts the units the tested code needs around the whole run, with the
// registry in a temporary folder; test discovery sets up no environment,
// so listing the tests starts nothing.
class TSettingsEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FRegistryDir = std::make_unique<TTempFolder>();
        ::setenv("MONITEUR_REGISTRY_DIR", FRegistryDir->Path().c_str(), 1);
        StartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitSysThread, &UnitUq7Tools, &UnitULanguage, &UnitUq7cst,
                    &UnitUTranslate, &UnitXmlDocMapper, &UnitSecurityContext, &UnitUq7Glb, &UnitUq7UMess,
                    &UnitUq7Url, &UnitSysMail});
    }
    void TearDown() override
    {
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
    testing::AddGlobalTestEnvironment(new TSettingsEnvironment);
    return RUN_ALL_TESTS();
}
