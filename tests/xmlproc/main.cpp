#include "xmlschemas.h"
#include "xpathnodes.h"
#include "xslt.h"

#include "xmldocmapper.h"

#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <gtest/gtest.h>

namespace {

// Starts the units the tests need around the whole run; test discovery sets
// up no environment, so listing the tests starts nothing.
class TXmlProcEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        StartUnits({&UnitSysUtils, &UnitVariants, &UnitXmlDocMapper, &UnitXPath, &UnitXslt, &UnitXmlSchemas});
    }
    void TearDown() override { StopUnits(); }
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new TXmlProcEnvironment);
    return RUN_ALL_TESTS();
}
