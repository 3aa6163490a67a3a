// Measures dbgMsg against spdlog on 1 and 8 threads, in one run:
// - idle: no listener and "MaxIddleMsg" 0, against a logger whose level is off;
// - storing: "MaxIddleMsg" 10000, against spdlog's ring-buffer sink of 10000
//   messages with the pattern "%v".
// Prints nanoseconds per call (wall time over all calls of all threads) and
// the ratios dbgMsg over spdlog (below 1 means dbgMsg is faster), and a
// "result" line a case for bench/run.
//
// Usage: dbgmsg_bench [calls per thread]   (default 2,000,000 idle; a tenth storing)

#include "benchcount.h"

#include "sysapplication.h"
#include "uq7dbg.h"

#include "appfolder.h"
#include "fmtsettings.h"
#include "units.h"
#include "uq7tools.h"
#include "variants.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view Source = "HttpClient";
constexpr std::string_view Text = "POST URL:http://localhost:8080/moniteur/trace?session=42";

// Runs Call Calls times on each of Threads threads; answers ns per call.
template <class F>
double Measure(int Threads, long Calls, F Call)
{
    const auto Begin = std::chrono::steady_clock::now();
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&] {
            for (long I = 0; I < Calls; ++I)
                Call();
        });
    for (auto& W : Workers)
        W.join();
    const std::chrono::duration<double, std::nano> Elapsed = std::chrono::steady_clock::now() - Begin;
    return Elapsed.count() / (static_cast<double>(Calls) * Threads);
}

// Points the application folder at a fresh one holding "traceconf.ini".
std::filesystem::path TraceConfFolder(int MaxIddleMsg)
{
    std::string Template = (std::filesystem::temp_directory_path() / "moniteur-bench-XXXXXX").string();
    if (!mkdtemp(Template.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::ofstream(std::filesystem::path(Template) / "traceconf.ini")
        << "[trace]\r\nMaxIddleMsg=" << MaxIddleMsg << "\r\n";
    SetApplicationFolder(Template);
    return Template;
}

std::string CaseName(const char* Case, int Threads, long Calls)
{
    return std::string("dbgMsg ") + Case + ", " + std::to_string(Threads) +
           (Threads == 1 ? " thread, " : " threads, ") + std::to_string(Calls) + " calls each";
}

// Measure, its instructions counted for Side of the case.
template <class F>
double Counted(const char* Case, const char* Side, int Threads, long Calls, F Call)
{
    double Ns = 0;
    benchcount::Count(CaseName(Case, Threads, Calls), Side, [&] { Ns = Measure(Threads, Calls, Call); });
    return Ns;
}

// Ours and Peer in ns per call; bench/run's line gives the wall time of all
// calls in ms.
void Report(const char* Case, int Threads, long Calls, double Ours, double Peer)
{
    std::printf("  %-8s %2d thread%s  dbgMsg %8.2f ns   spdlog %8.2f ns   ratio %5.2f\n", Case, Threads,
                Threads == 1 ? " " : "s", Ours, Peer, Ours / Peer);
    const double ToMs = static_cast<double>(Calls) * Threads / 1e6;
    std::printf("result\t%s\t%.3f\t%.3f\tspdlog\n", CaseName(Case, Threads, Calls).c_str(), Ours * ToMs, Peer * ToMs);
}

} // namespace

int main(int argc, char** argv)
{
    const long IdleCalls = argc > 1 ? std::atol(argv[1]) : 2000000;
    const long StoreCalls = IdleCalls / 10;
    TUnitsScope Units({&UnitSysUtils, &UnitVariants, &UnitUq7Tools, &UnitSysApplication});

    auto Off = std::make_shared<spdlog::logger>("off", std::make_shared<spdlog::sinks::null_sink_mt>());
    Off->set_level(spdlog::level::off);
    auto RingSink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10000);
    auto Ring = std::make_shared<spdlog::logger>("ring", RingSink);
    Ring->set_pattern("%v");
    Ring->set_level(spdlog::level::info);

    std::printf("dbgMsg against spdlog, ns per call (wall time / all calls)\n");
    const auto IdleFolder = TraceConfFolder(0);
    {
        TUnitsScope Dbg({&UnitUq7Dbg});
        for (int Threads : {1, 8}) {
            const double Ours = Counted("idle", "ours", Threads, IdleCalls, [] { dbgMsg(nullptr, Source, 128, Text); });
            const double Peer =
                Counted("idle", "spdlog", Threads, IdleCalls, [&] { Off->info("{}\t{}", Source, Text); });
            Report("idle", Threads, IdleCalls, Ours, Peer);
        }
    }
    const auto StoreFolder = TraceConfFolder(10000);
    {
        TdbgMsgManager Manager;
        for (int Threads : {1, 8}) {
            const double Ours =
                Counted("storing", "ours", Threads, StoreCalls, [&] { Manager.dbgMsg(nullptr, Source, 128, Text); });
            const double Peer =
                Counted("storing", "spdlog", Threads, StoreCalls, [&] { Ring->info("{}\t{}", Source, Text); });
            Report("storing", Threads, StoreCalls, Ours, Peer);
        }
        if (Manager.Count() != 10001)
            std::printf("  unexpected: %d messages stored\n", Manager.Count());
    }
    SetApplicationFolder("");
    std::filesystem::remove_all(IdleFolder);
    std::filesystem::remove_all(StoreFolder);
    std::printf("  (aim: idle within 1.5, storing at most 1.0)\n");
    return 0;
}
