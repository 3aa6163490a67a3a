// The "trace.instances" reply the explorer shows as a tree: grouped by
// session, each instance's node text. The profiler's replies have their own
// target.

#include "fuzzutil.h"

#include "proxyinstances.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"

#include "classes.h"
#include "fmtsettings.h"
#include "variants.h"

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitClasses, &UnitVariants, &UnitXmlDocMapper});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Input = FuzzText(Data, Size);
    TxmlPtr<TxmlInstances> Reply(new TxmlInstances(nullptr));
    FuzzRun([&] { LoadfromString(*Reply, Input); });
    for (const TInstanceSession& Session : GroupInstancesBySession(*Reply))
        for (const TxmlInstance* Instance : Session.Instances)
            FuzzRun([&] { InstanceNodeText(*Instance); });
    return 0;
}
