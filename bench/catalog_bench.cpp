// Message catalogs and translation. Loading a catalog whose messages come in
// any order against loading the same catalog already in order, in the text
// notation (".DUT") and the line format (".DUK"), at 4,000 and 40,000
// messages; and TranslateString on 4 threads at once against one thread
// doing the same work alone, and against 4 threads each looking its texts up
// in a catalog of its own (nothing shared). Prints the best time of each
// side and the ratio ours over the peer's, and one "result" line per case
// for bench/run.
//
// Usage: catalog_bench [rounds] [lookups per thread]   (default 3, 1000000)

#include "benchcount.h"

#include "utranslate.h"
#include "uq7cst.h"
#include "uq7msg.h"
#include "winregistry.h"

#include "appfolder.h"
#include "classes.h"
#include "sysutils.h"
#include "units.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Begin)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Begin).count();
}

std::string Native(int I) { return "Message " + std::to_string(I * 7919 % 1000003); }

// The messages 0 to Count - 1, in order of their French texts or shuffled.
std::vector<int> Messages(int Count, bool Shuffled)
{
    std::vector<int> Order(static_cast<std::size_t>(Count));
    for (int I = 0; I < Count; ++I)
        Order[static_cast<std::size_t>(I)] = I;
    if (Shuffled)
        std::shuffle(Order.begin(), Order.end(), std::mt19937(157));
    else
        std::sort(Order.begin(), Order.end(), [](int A, int B) { return Native(A) < Native(B); });
    return Order;
}

void WriteCatalog(const std::string& FileName, const std::vector<int>& Order)
{
    const bool Lines = FileName.ends_with(".DUK");
    std::ofstream File(FileName, std::ios::binary | std::ios::trunc);
    if (!Lines)
        File << "object TQ7Msgs\r\n  LangID = 1033\r\n";
    for (const int I : Order) {
        if (Lines)
            File << "MSGID  :" << Native(I) << "\r\nMSGSTR :T" << I << "\r\nCOMMENT:\r\n----\r\n";
        else
            File << "  object TQ7Msg\r\n    Native = '" << Native(I) << "'\r\n    Translate = 'T" << I
                 << "'\r\n    Attributes = [maDone]\r\n  end\r\n";
    }
    if (!Lines)
        File << "end\r\n";
}

// Its instructions counted for Side of the current case.
double LoadMs(const std::string& FileName, int Rounds, const char* Side)
{
    double Best = 1e300;
    for (int R = 0; R < Rounds; ++R) {
        TQ7Msgs Msgs(nullptr);
        const auto Begin = TClock::now();
        bool Loaded = false;
        benchcount::Count(benchcount::CurrentCase(), Side, [&] { Loaded = Msgs.LoadFromFile(FileName); });
        if (!Loaded)
            std::fprintf(stderr, "%s did not load\n", FileName.c_str());
        Best = std::min(Best, MsSince(Begin));
    }
    return Best;
}

void Result(const std::string& Case, double Ours, double Peer, const std::string& PeerName)
{
    std::printf("%s: ours %.1f ms, %s %.1f ms, ratio %.2f\n", Case.c_str(), Ours, PeerName.c_str(), Peer, Ours / Peer);
    std::printf("result\t%s\t%.3f\t%.3f\t%s\n", Case.c_str(), Ours, Peer, PeerName.c_str());
}

// The time for Threads threads, started together, to run Work each.
template <class F>
double ThreadsMs(int Threads, F Work)
{
    std::vector<std::thread> Workers;
    const auto Begin = TClock::now();
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&Work, T] { Work(T); });
    for (auto& W : Workers)
        W.join();
    return MsSince(Begin);
}

} // namespace

int main(int argc, char** argv)
{
    const int Rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int Lookups = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("catalog_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(Folder / "registry");
    ::setenv("MONITEUR_REGISTRY_DIR", (Folder / "registry").c_str(), 1);
    SetApplicationFolder(Folder.string() + "/");

    StartUnits({&UnitSysUtils, &UnitClasses, &UnitUq7cst});
    RegisterCatalogClasses();
    for (const char* Ext : {".DUT", ".DUK"}) {
        for (const int Count : {4000, 40000}) {
            const std::string Sorted = (Folder / ("sorted" + std::to_string(Count) + Ext)).string();
            const std::string Shuffled = (Folder / ("shuffled" + std::to_string(Count) + Ext)).string();
            WriteCatalog(Sorted, Messages(Count, false));
            WriteCatalog(Shuffled, Messages(Count, true));
            const std::string Case =
                "catalog load " + std::string(Ext) + ", " + std::to_string(Count) + " shuffled messages";
            const char* PeerName = "the same messages in order";
            benchcount::CurrentCase() = Case;
            const double Ours = LoadMs(Shuffled, Rounds, "ours");
            Result(Case, Ours, LoadMs(Sorted, Rounds, PeerName), PeerName);
        }
    }
    UnRegisterCatalogClasses();

    // The source dictionary of English, 4,000 messages; each thread looks up
    // texts spread over it.
    constexpr int DictionarySize = 4000;
    WriteCatalog((Folder / "Dic_src.ENU.DUT").string(), Messages(DictionarySize, false));
    TwinSystemRegistry().WriteValue(TranslateRegistryKey, "Language", "ENU");
    StartUnits({&UnitUTranslate});
    std::vector<std::string> Texts;
    for (int I = 0; I < 1024; ++I)
        Texts.push_back(Native(I * 3 % DictionarySize));
    if (TranslateString(Texts[1]) != "T3")
        std::fprintf(stderr, "the dictionary does not translate\n");
    const auto Translate = [&](int) {
        std::size_t Sum = 0;
        for (int I = 0; I < Lookups; ++I)
            Sum += TranslateString(Texts[static_cast<std::size_t>(I) % Texts.size()]).size();
        if (Sum == 0)
            std::fprintf(stderr, "nothing translated\n");
    };
    std::vector<std::unique_ptr<TQ7Msgs>> Own;
    for (int T = 0; T < 4; ++T) {
        Own.push_back(std::make_unique<TQ7Msgs>(nullptr));
        Own.back()->LoadFromFile((Folder / "Dic_src.ENU.DUT").string());
    }
    const auto TranslateOwn = [&](int T) {
        std::size_t Sum = 0;
        for (int I = 0; I < Lookups; ++I) {
            std::string S = Texts[static_cast<std::size_t>(I) % Texts.size()];
            Own[static_cast<std::size_t>(T)]->Translate(S);
            Sum += S.size();
        }
        if (Sum == 0)
            std::fprintf(stderr, "nothing translated\n");
    };
    // Instructions only against the four threads on catalogs of their own:
    // one thread alone does a quarter of the work, and the case measures
    // the threads' waits, which instructions do not show.
    const std::string Each = std::to_string(Lookups) + " lookups each";
    const std::string Apart4 = "TranslateString, 4 threads, " + Each + ", vs nothing shared";
    double One = 1e300, Four = 1e300, Apart = 1e300;
    for (int R = 0; R < Rounds; ++R) {
        One = std::min(One, ThreadsMs(1, Translate));
        benchcount::Count(Apart4, "ours", [&] { Four = std::min(Four, ThreadsMs(4, Translate)); });
        benchcount::Count(Apart4, "4 threads on catalogs of their own",
                          [&] { Apart = std::min(Apart, ThreadsMs(4, TranslateOwn)); });
    }
    Result("TranslateString, 4 threads, " + Each, Four, One, "one thread doing the same alone");
    Result(Apart4, Four, Apart, "4 threads on catalogs of their own");
    Own.clear();
    StopUnits();
    std::filesystem::remove_all(Folder);
    return 0;
}
