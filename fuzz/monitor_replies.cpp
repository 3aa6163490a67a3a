// Server replies the monitor shows as lists and trees: the first byte
// chooses the profiler's "profiler.hookedfunctions" reply (its rows, their
// texts and orders in every column, the "Check units" pattern) or the
// "trace.instances" reply (grouped by session, each instance's node text).

#include "fuzzutil.h"

#include "profresults.h"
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
    if (FuzzChoice(Input, 2) == 0) {
        TxmlPtr<TxmlDocument> Reply(new TxmlDocument(nullptr));
        FuzzRun([&] { LoadfromString(*Reply, Input); });
        const std::vector<TProfiledRow> Rows = MakeProfiledRows(Reply->DocumentElement());
        for (int C = 0; C <= static_cast<int>(pcAddress); ++C) {
            const auto Column = static_cast<TProfilerColumn>(C);
            ProfilerColumnClicked(Column);
            for (std::size_t I = 0; I + 1 < Rows.size() && I < 64; ++I) {
                ProfiledRowText(Rows[I], Column);
                CompareProfiledRows(Rows[I], Rows[I + 1]);
            }
        }
        ResetProfilerSort();
        for (std::size_t I = 0; I < Rows.size() && I < 64; ++I) {
            MatchesLike(Rows[I].Caption, "U%_t%");
            MatchesLike("Unit1.TForm1.Button1Click", Rows[I].Caption);
        }
    } else {
        TxmlPtr<TxmlInstances> Reply(new TxmlInstances(nullptr));
        FuzzRun([&] { LoadfromString(*Reply, Input); });
        for (const TInstanceSession& Session : GroupInstancesBySession(*Reply))
            for (const TxmlInstance* Instance : Session.Instances)
                FuzzRun([&] { InstanceNodeText(*Instance); });
    }
    return 0;
}
