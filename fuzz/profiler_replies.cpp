// The code profiler's readers of server replies over a reply's bytes: the
// first byte chooses the names of a tree level, the result rows (formatted,
// then ordered by every column in both directions) or the source line of
// "profiler.find" and the check of the unit name it gives.

#include "fuzzutil.h"

#include "profresults.h"
#include "udoffile.h"

#include "xmldocmapper.h"
#include "xmldocstore.h"
#include "xmldocument.h"

#include "fmtsettings.h"

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils, &UnitXmlDocMapper});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Rest = FuzzText(Data, Size);
    const int Kind = FuzzChoice(Rest, 3);
    TxmlDocument Doc(nullptr);
    FuzzRun([&] {
        LoadfromString(Doc, Rest);
        const TxmlItem* Root = Doc.DocumentElement();
        if (Kind == 0) {
            ProfilerReplyNames(Root);
            return;
        }
        if (Kind == 1) {
            std::vector<TProfiledRow> Rows = MakeProfiledRows(Root);
            for (int C = 0; C < pcColumnCount; ++C)
                for (int Turn = 0; Turn < 2; ++Turn) {
                    ProfilerColumnClicked(static_cast<TProfilerColumn>(C));
                    std::stable_sort(Rows.begin(), Rows.end(), [](const TProfiledRow& A, const TProfiledRow& B) {
                        return CompareProfiledRows(A, B) < 0;
                    });
                }
            ResetProfilerSort();
            return;
        }
        std::string Unit;
        int Line = 0;
        if (ReadSourceLine(Root, Unit, Line))
            TdofFile::IsBareUnitName(Unit);
    });
    return 0;
}
