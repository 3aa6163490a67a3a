// The automation service's list replies as the monitor reads them: the first
// byte chooses messages or tasks, the rest is the reply after its result
// code. A reply must end as records or as the stream's read error, with the
// records read before it kept and freed with the list, or as a list past
// the reply budget, lowered here to a few hundred records.

#include "fuzzutil.h"

#include "automaterecords.h"
#include "ipc_streamutils.h"

#include "lists.h"
#include "replybudget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartUnits({&UnitSysUtils});
    SetReplyMemoryBudget(64 * 1024);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    std::string_view Rest = FuzzText(Data, Size);
    const int Kind = FuzzChoice(Rest, 2);
    TParamStream Reply(false);
    FuzzFill(Reply, Rest);
    TObjectList Records;
    FuzzRun([&] {
        if (Kind == 0)
            ReadAutoMessages(Reply, Records);
        else
            ReadAutoTasks(Reply, Records);
    });
    return 0;
}
