// Parses a generated JSON-RPC reply of 20 MB or more (an envelope holding
// records with escaped and accented texts, integers, doubles with exponents,
// booleans, nulls, nested arrays and objects, and a few objects of 10,000
// members) with TJsonParser into a TRpcResult, with RapidJSON's DOM
// (Document::Parse, default flags) and with nlohmann-json, each in a fresh
// child process; each time is the processor time of the parse and of freeing
// the tree. Prints each time and
// peak memory, the ratios to TJsonParser, a "result" line per peer for
// bench/run, and checks that the three count the same values.
//
// Usage: json_parse_bench [megabytes [ours|rapidjson]]   (default 24; "ours"
// or "rapidjson" runs that parser alone, in this process, for a profiler)

#include "benchdocs.h"

#include "rpcstruct.h"

#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>

namespace {

std::string Generate(std::size_t Bytes)
{
    std::mt19937 R(7);
    std::string S = "{\"version\":\"1.1\",\"result\":[";
    int Record = 0;
    while (S.size() < Bytes) {
        if (Record)
            S += ',';
        if (Record % 2000 == 1999) {  // now and then a wide object
            S += '{';
            for (int I = 0; I < 10000; ++I)
                S += (I ? ",\"k" : "\"k") + std::to_string(I) + "\":" + std::to_string(R() % 100000);
            S += '}';
        } else {
            S += "{\"id\":" + std::to_string(Record) + ",\"name\":\"Soci\\u00e9t\\u00e9 \\\"" + std::to_string(R()) +
                 "\\\" \xC3\xA0 Paris\\n\",\"amount\":" + std::to_string(R() % 1000000) + "." +
                 std::to_string(R() % 100) + "e-" + std::to_string(R() % 5) +
                 ",\"active\":" + (R() % 2 ? "true" : "false") + ",\"note\":null,\"path\":\"C:\\\\data\\\\" +
                 std::to_string(R() % 1000) + "\",\"tags\":[\"a\",\"b\",{\"x\":[1,2,3]}],\"sub\":{\"q\":" +
                 std::to_string(static_cast<int>(R() % 200000) - 100000) + ",\"r\":-1.5E+3}}";
        }
        ++Record;
    }
    S += "]}";
    return S;
}

// Walks the tree with its own class test, as its callers do: a dynamic_cast
// through the interface bases would time the cast more than the tree.
std::size_t CountOurs(TRpcBase* N)
{
    std::size_t C = 1;
    if (N->IsA(&TRpcStruct::RpcClass)) {
        auto* S = static_cast<TRpcStruct*>(N);
        for (int I = 0; I < S->Count(); ++I)
            C += CountOurs(S->GetValueIndex(I));
    } else if (N->IsA(&TRpcBaseArray::RpcClass)) {
        auto* A = static_cast<TRpcBaseArray*>(N);
        for (int I = 0; I < A->ValueCount(); ++I)
            C += CountOurs(A->GetValue(I));
    }
    return C;
}

std::size_t CountRapid(const rapidjson::Value& V)
{
    std::size_t C = 1;
    if (V.IsObject())
        for (auto It = V.MemberBegin(); It != V.MemberEnd(); ++It)
            C += CountRapid(It->value);
    else if (V.IsArray())
        for (auto& E : V.GetArray())
            C += CountRapid(E);
    return C;
}

std::size_t CountNlohmann(const nlohmann::json& V)
{
    std::size_t C = 1;
    if (V.is_structured())
        for (const auto& E : V)
            C += CountNlohmann(E);
    return C;
}

// The processor time of this process (user and system, page faults
// included): steadier than the wall clock on a shared machine.
double CpuSeconds()
{
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) / 1e9;
}

struct TRun
{
    double Seconds = 0;
    long PeakKb = 0;
    std::size_t Values = 0;
};

template <class F>
TRun InChild(F&& Parse)
{
    return benchdocs::InChildProcess<TRun>(
        [&] {
            double Start = CpuSeconds();
            std::size_t Values = Parse();
            TRun R;
            R.Seconds = CpuSeconds() - Start;
            R.Values = Values;
            R.PeakKb = benchdocs::PeakKilobytes();
            return R;
        },
        "a parse");
}

// One parser alone, in this process, for a profiler: the times of the
// parse, of counting the values and of freeing the tree.
template <class TParse, class TCount>
int RunAlone(TParse Parse, TCount Count)
{
    double Start = CpuSeconds();
    auto Tree = Parse();
    double Parsed = CpuSeconds();
    std::size_t Values = Count(*Tree);
    double Counted = CpuSeconds();
    Tree.reset();
    double Freed = CpuSeconds();
    std::printf("parse %.3f s, count %.3f s (%zu values), free %.3f s (processor time)\n", Parsed - Start,
                Counted - Parsed, Values, Freed - Counted);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t Mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
    TUnitsScope Units({&UnitSysUtils, &UnitVariants});
    const std::string Text = Generate(Mb * 1024 * 1024);
    rusage Base{};
    getrusage(RUSAGE_SELF, &Base);
    if (argc > 2 && std::string(argv[2]) == "ours")
        return RunAlone([&] {
            auto Doc = std::make_unique<TRpcResult>();
            Doc->LoadFromString(Text);
            return Doc;
        }, [](TRpcResult& Doc) { return CountOurs(Doc.Params()->GetValue(0)); });
    if (argc > 2 && std::string(argv[2]) == "rapidjson")
        return RunAlone([&] {
            auto D = std::make_unique<rapidjson::Document>();
            D->Parse(Text.c_str(), Text.size());
            return D;
        }, [](rapidjson::Document& D) { return CountRapid(D); });

    TRun Ours = InChild([&] {
        TRpcResult Doc;
        Doc.LoadFromString(Text);
        return CountOurs(Doc.Params()->GetValue(0));
    });
    TRun Rapid = InChild([&] {
        rapidjson::Document D;
        D.Parse(Text.c_str(), Text.size());
        return D.HasParseError() ? std::size_t(0) : CountRapid(D);
    });
    TRun Nl = InChild([&] {
        nlohmann::json J = nlohmann::json::parse(Text);
        return CountNlohmann(J);
    });

    std::printf("document: %.1f MB; the parent process before parsing: %ld MB\n", Text.size() / 1048576.0,
                Base.ru_maxrss / 1024);
    std::printf("  %-12s %8s %12s %12s\n", "parser", "seconds", "peak MB", "values");
    std::printf("  %-12s %8.3f %12ld %12zu\n", "TJsonParser", Ours.Seconds, Ours.PeakKb / 1024, Ours.Values);
    std::printf("  %-12s %8.3f %12ld %12zu\n", "RapidJSON", Rapid.Seconds, Rapid.PeakKb / 1024, Rapid.Values);
    std::printf("  %-12s %8.3f %12ld %12zu\n", "nlohmann", Nl.Seconds, Nl.PeakKb / 1024, Nl.Values);
    std::printf("  time ratio TJsonParser/RapidJSON %.2f, TJsonParser/nlohmann %.2f\n", Ours.Seconds / Rapid.Seconds,
                Ours.Seconds / Nl.Seconds);
    std::printf("  peak memory ratio TJsonParser/nlohmann %.2f (the process before parsing included)\n",
                static_cast<double>(Ours.PeakKb) / static_cast<double>(Nl.PeakKb));
    bool Same = Ours.Values == Rapid.Values && Ours.Values == Nl.Values;
    std::printf("  value counts %s\n", Same ? "agree" : "DIFFER");
    // For bench/run's table.
    std::printf("result\tJSON reply %zu MB into a tree, freed\t%.1f\t%.1f\tRapidJSON DOM\n", Mb, Ours.Seconds * 1000,
                Rapid.Seconds * 1000);
    std::printf("result\tJSON reply %zu MB into a tree, freed\t%.1f\t%.1f\tnlohmann-json\n", Mb, Ours.Seconds * 1000,
                Nl.Seconds * 1000);
    return Same ? 0 : 1;
}
