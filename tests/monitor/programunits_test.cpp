// Every unit of the program starts and stops with only what it declares it
// needs (and what those need) started before it, each in a process of its
// own: a unit whose start uses another unit's object names that unit, so
// that no list can start it without it.

#include "apptest.h"

#include "programunits.h"

#include "testfiles.h"
#include "units.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The unit after what it needs, each once, needs first; false on a circle.
bool AddWithNeeds(const TUnit* Unit, std::vector<const TUnit*>& List, std::vector<const TUnit*>& Open)
{
    if (std::find(List.begin(), List.end(), Unit) != List.end())
        return true;
    if (std::find(Open.begin(), Open.end(), Unit) != Open.end())
        return false;
    Open.push_back(Unit);
    for (const TUnit* Need : Unit->Needs)
        if (!AddWithNeeds(Need, List, Open))
            return false;
    Open.pop_back();
    List.push_back(Unit);
    return true;
}

std::vector<const TUnit*> WithNeeds(const TUnit* Unit)
{
    std::vector<const TUnit*> List;
    std::vector<const TUnit*> Open;
    if (!AddWithNeeds(Unit, List, Open))
        return {};
    return List;
}

const TUnit* ProgramUnit(std::string_view Name)
{
    for (const TUnit* Unit : ProgramUnits())
        if (Name == Unit->Name)
            return Unit;
    return nullptr;
}

int QtArgc = 1;
char QtName[] = "monitor_tests";
char* QtArgv[] = {QtName, nullptr};

} // namespace

int StartUnitAlone(std::string_view Name)
{
    const TUnit* Unit = ProgramUnit(Name);
    if (!Unit) {
        std::fprintf(stderr, "no unit %.*s in the program\n", static_cast<int>(Name.size()), Name.data());
        return 2;
    }
    const std::vector<const TUnit*> List = WithNeeds(Unit);
    if (List.empty()) {
        std::fprintf(stderr, "the needs of %s go round\n", Unit->Name);
        return 2;
    }
    // As the program has it: the platform's application before any unit.
    QApplication App(QtArgc, QtArgv);
    TTempFolder Registry;
    ::setenv("MONITEUR_REGISTRY_DIR", Registry.Path().c_str(), 1);
    try {
        // One at a time, so that each finds only what came before it.
        const std::size_t Mark = StartUnits({List.front()});
        for (std::size_t I = 1; I < List.size(); ++I)
            StartUnits({List[I]});
        StopUnits(Mark);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "%s: %s\n", Unit->Name, E.what());
        return 3;
    }
    return 0;
}

namespace {

TEST(ProgramUnits, EveryNeedIsAProgramUnitListedBeforeIt)
{
    const auto Units = ProgramUnits();
    for (auto It = Units.begin(); It != Units.end(); ++It) {
        SCOPED_TRACE((*It)->Name);
        EXPECT_EQ(std::count(Units.begin(), Units.end(), *It), 1);
        EXPECT_FALSE(WithNeeds(*It).empty());
        for (const TUnit* Need : (*It)->Needs)
            EXPECT_NE(std::find(Units.begin(), It, Need), It) << Need->Name;
    }
}

// Runs this binary once per unit, a few at a time; a crash, a refusal or a
// raise in a start or a stop fails that unit, with what it wrote.
TEST(ProgramUnits, EachStartsAndStopsAfterItsDeclaredNeedsAlone)
{
    TTempFolder Logs;
    const auto Units = ProgramUnits();
    std::map<pid_t, const TUnit*> Running;
    std::map<const TUnit*, int> Statuses;
    const unsigned Width = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::size_t Next = 0;
    while (Next < Units.size() || !Running.empty()) {
        while (Next < Units.size() && Running.size() < Width) {
            const TUnit* Unit = Units.begin()[Next++];
            const std::string Option = std::string(UnitAloneOption) + Unit->Name;
            const std::string Log = Logs.File(std::string(Unit->Name) + ".log");
            posix_spawn_file_actions_t Actions;
            posix_spawn_file_actions_init(&Actions);
            posix_spawn_file_actions_addopen(&Actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&Actions, 1, 2);
            char Self[] = "/proc/self/exe";
            char* Argv[] = {Self, const_cast<char*>(Option.c_str()), nullptr};
            pid_t Child = 0;
            const int Error = posix_spawn(&Child, Self, &Actions, nullptr, Argv, environ);
            posix_spawn_file_actions_destroy(&Actions);
            ASSERT_EQ(Error, 0) << Unit->Name;
            Running[Child] = Unit;
        }
        int Status = 0;
        const pid_t Done = ::waitpid(-1, &Status, WNOHANG);
        if (Done > 0 && Running.count(Done)) {
            Statuses[Running[Done]] = Status;
            Running.erase(Done);
            continue;
        }
        if (std::chrono::steady_clock::now() > Limit) {
            for (const auto& [Pid, Unit] : Running) {
                ::kill(Pid, SIGKILL);
                ::waitpid(Pid, nullptr, 0);
                ADD_FAILURE() << Unit->Name << " did not end";
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const TUnit* Unit : Units) {
        const auto Found = Statuses.find(Unit);
        if (Found == Statuses.end())
            continue;
        const int Status = Found->second;
        std::ifstream In(Logs.File(std::string(Unit->Name) + ".log"));
        const std::string Said{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0)
            << Unit->Name << (WIFSIGNALED(Status) ? " died of signal " + std::to_string(WTERMSIG(Status))
                                                  : " ended with " + std::to_string(WEXITSTATUS(Status)))
            << ":\n" << Said;
    }
}

} // namespace
