// Parses a generated JSON-RPC reply of 24 MB or more (an envelope holding
// records with escaped and accented texts, integers, doubles with exponents,
// booleans, nulls, nested arrays and objects, and a few objects of 10,000
// members) with TJsonParser into a TRpcResult, with RapidJSON's DOM
// (Document::Parse, default flags) and with nlohmann-json, each in a fresh
// child process, then writes a tree of each back to compact text
// (SaveAsJson, RapidJSON's Writer into a StringBuffer, nlohmann's dump).
// The parse row's time is the processor time of a parse and of freeing its
// tree; the write row's, of the write. Prints the times, peak memory and
// ratios to TJsonParser, "result" lines for bench/run, and checks that the
// three count the same values. Under `bench/run --instructions` each side's
// parse and free, and its write, are counted apart.
//
// Usage: json_parse_bench [megabytes [ours|rapidjson]]   (default 24; "ours"
// or "rapidjson" runs that parser alone, in this process, for a profiler)

#include "benchcount.h"
#include "benchdocs.h"

#include "rpcstruct.h"

#include "fmtsettings.h"
#include "units.h"
#include "variants.h"

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <utility>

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
    double ParseSeconds = 0, WriteSeconds = 0;
    long PeakKb = 0;
    std::size_t Values = 0, WrittenBytes = 0;
};

// One library: the parse of the text into a tree, the count of its values,
// the write of the tree to text and the free of the tree.
template <class TTree>
struct TLibrary
{
    const char* Side; // as the result lines name it
    std::unique_ptr<TTree> (*Parse)(const std::string& Text);
    std::size_t (*Count)(TTree& Tree);
    std::size_t (*Write)(TTree& Tree);
};

std::string ParseCase(std::size_t Mb) { return "JSON reply " + std::to_string(Mb) + " MB into a tree, freed"; }
std::string WriteCase(std::size_t Mb) { return "JSON reply " + std::to_string(Mb) + " MB tree written to text"; }

// In a child process of its own: a parse and the free of its tree, timed
// together; then a second tree, its values counted outside the clock, and
// its write.
template <class TTree>
TRun Measure(const TLibrary<TTree>& L, const std::string& Text, std::size_t Mb)
{
    return benchdocs::InChildProcess<TRun>(
        [&] {
            TRun R;
            double Start = CpuSeconds();
            benchcount::Count(ParseCase(Mb), L.Side, [&] { L.Parse(Text).reset(); });
            R.ParseSeconds = CpuSeconds() - Start;
            std::unique_ptr<TTree> Tree = L.Parse(Text);
            R.Values = L.Count(*Tree);
            Start = CpuSeconds();
            benchcount::Count(WriteCase(Mb), L.Side, [&] { R.WrittenBytes = L.Write(*Tree); });
            R.WriteSeconds = CpuSeconds() - Start;
            R.PeakKb = benchdocs::PeakKilobytes();
            return R;
        },
        L.Side);
}

const TLibrary<TRpcResult> Ours = {
    "ours",
    [](const std::string& Text) {
        auto Doc = std::make_unique<TRpcResult>();
        Doc->LoadFromString(Text);
        return Doc;
    },
    [](TRpcResult& Doc) { return CountOurs(Doc.Params()->GetValue(0)); },
    [](TRpcResult& Doc) { return Doc.SaveAsJson(true).size(); },
};

const TLibrary<rapidjson::Document> Rapid = {
    "RapidJSON DOM",
    [](const std::string& Text) {
        auto D = std::make_unique<rapidjson::Document>();
        D->Parse(Text.c_str(), Text.size());
        return D;
    },
    [](rapidjson::Document& D) { return D.HasParseError() ? std::size_t(0) : CountRapid(D); },
    [](rapidjson::Document& D) {
        rapidjson::StringBuffer Buffer;
        rapidjson::Writer<rapidjson::StringBuffer> Writer(Buffer);
        D.Accept(Writer);
        return Buffer.GetSize();
    },
};

const TLibrary<nlohmann::json> Nlohmann = {
    "nlohmann-json",
    [](const std::string& Text) { return std::make_unique<nlohmann::json>(nlohmann::json::parse(Text)); },
    [](nlohmann::json& J) { return CountNlohmann(J); },
    [](nlohmann::json& J) { return J.dump().size(); },
};

// One parser alone, in this process, for a profiler: the times of the
// parse, of counting the values, of the write and of freeing the tree.
template <class TTree>
int RunAlone(const TLibrary<TTree>& L, const std::string& Text)
{
    double Start = CpuSeconds();
    auto Tree = L.Parse(Text);
    double Parsed = CpuSeconds();
    std::size_t Values = L.Count(*Tree);
    double Counted = CpuSeconds();
    std::size_t Bytes = L.Write(*Tree);
    double Written = CpuSeconds();
    Tree.reset();
    double Freed = CpuSeconds();
    std::printf("parse %.3f s, count %.3f s (%zu values), write %.3f s (%zu bytes), free %.3f s (processor time)\n",
                Parsed - Start, Counted - Parsed, Values, Written - Counted, Bytes, Freed - Written);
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
        return RunAlone(Ours, Text);
    if (argc > 2 && std::string(argv[2]) == "rapidjson")
        return RunAlone(Rapid, Text);

    const TRun Own = Measure(Ours, Text, Mb);
    const TRun Rj = Measure(Rapid, Text, Mb);
    const TRun Nl = Measure(Nlohmann, Text, Mb);

    std::printf("document: %.1f MB; the parent process before parsing: %ld MB\n", Text.size() / 1048576.0,
                Base.ru_maxrss / 1024);
    std::printf("  %-12s %8s %8s %12s %12s %12s\n", "library", "parse s", "write s", "peak MB", "values", "written MB");
    for (const auto& [Name, R] :
         {std::pair<const char*, const TRun&>{"TJsonParser", Own}, {"RapidJSON", Rj}, {"nlohmann", Nl}})
        std::printf("  %-12s %8.3f %8.3f %12ld %12zu %12.1f\n", Name, R.ParseSeconds, R.WriteSeconds, R.PeakKb / 1024,
                    R.Values, static_cast<double>(R.WrittenBytes) / 1048576.0);
    std::printf("  parse (and free) time ratio: ours/RapidJSON %.2f, ours/nlohmann %.2f\n",
                Own.ParseSeconds / Rj.ParseSeconds, Own.ParseSeconds / Nl.ParseSeconds);
    std::printf("  write time ratio: ours/RapidJSON %.2f, ours/nlohmann %.2f\n", Own.WriteSeconds / Rj.WriteSeconds,
                Own.WriteSeconds / Nl.WriteSeconds);
    std::printf("  peak memory ratio ours/nlohmann %.2f (the process before parsing included)\n",
                static_cast<double>(Own.PeakKb) / static_cast<double>(Nl.PeakKb));
    bool Same = Own.Values == Rj.Values && Own.Values == Nl.Values;
    std::printf("  value counts %s\n", Same ? "agree" : "DIFFER");
    // For bench/run's table.
    for (const auto& [Peer, R] : {std::pair<const char*, const TRun&>{Rapid.Side, Rj}, {Nlohmann.Side, Nl}}) {
        std::printf("result\t%s\t%.1f\t%.1f\t%s\n", ParseCase(Mb).c_str(), Own.ParseSeconds * 1000,
                    R.ParseSeconds * 1000, Peer);
        std::printf("result\t%s\t%.1f\t%.1f\t%s\n", WriteCase(Mb).c_str(), Own.WriteSeconds * 1000,
                    R.WriteSeconds * 1000, Peer);
    }
    return Same ? 0 : 1;
}
