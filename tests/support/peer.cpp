/*
 * Starts a child process, drains its output through a pipe, reaps it, and turns the text into
 * lines or verdicts. RunPeer does the process work; PythonLines and XmllintVerdicts build argument
 * lists for it and read meaning into what comes back. A failed pipe or start is recorded as a test
 * failure and yields a result with Ran false, so callers go on with empty output.
 */
#include "peer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TPeerResult RunPeer(const std::string& Program, const std::vector<std::string>& Args, std::string_view Package,
                    bool MergeErrors)
{
    TPeerResult Result;
    int Pipe[2];
    if (pipe(Pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return Result;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The child carries these actions out in the order they are added, so the pipe is copied onto
    // the standard streams before its own descriptors are closed.
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    if (MergeErrors)
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&Actions, Pipe[1]);

    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    // posix_spawnp finds the end of the arguments by this null pointer. The other pointers borrow
    // from Program and Args, which outlive the call.
    Argv.push_back(nullptr);

    pid_t Pid = 0;
    int Error = posix_spawnp(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent's write end has to go before the reading starts: while it is open, read would
    // never report the end of the output.
    close(Pipe[1]);
    if (Error != 0) {
        close(Pipe[0]);
        ADD_FAILURE() << Program << " could not be started (" << std::strerror(Error)
                      << "): install the Debian package " << Package << " (scripts/deps does)";
        return Result;
    }
    char Buffer[4096];
    // Reading to the end before waiting matters: a child that writes more than the pipe holds
    // would block, and a parent already in waitpid would wait forever.
    for (;;) {
        ssize_t N = read(Pipe[0], Buffer, sizeof(Buffer));
        if (N > 0) {
            Result.Output.append(Buffer, static_cast<std::size_t>(N));
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        break;
    }
    close(Pipe[0]);
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    Result.Ran = true;
    // A child ended by a signal has no exit code and gives -1.
    Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return Result;
}

std::vector<std::string> PythonLines(const std::string& Script, const std::vector<std::string>& Args)
{
    std::vector<std::string> Argv{"-c", Script};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    const TPeerResult Python = RunPeer("python3", Argv, "python3");
    EXPECT_EQ(Python.ExitCode, 0) << Python.Output;
    std::vector<std::string> Lines;
    std::istringstream Output(Python.Output);
    for (std::string Line; std::getline(Output, Line);)
        Lines.push_back(Line);
    return Lines;
}

std::vector<bool> XmllintVerdicts(const std::string& Schema, const std::vector<std::string>& Instances)
{
    std::vector<std::string> Args{"--noout", "--schema", Schema};
    Args.insert(Args.end(), Instances.begin(), Instances.end());
    const TPeerResult Peer = RunPeer("xmllint", Args, "libxml2-utils", /*MergeErrors=*/true);
    std::vector<bool> Verdicts;
    for (const std::string& Instance : Instances) {
        // The name must start a line, either after a line feed or at the very start of the output,
        // so that "b.xml" does not match the verdict on "ab.xml".
        const bool Valid = Peer.Output.find("\n" + Instance + " validates\n") != std::string::npos ||
                           Peer.Output.starts_with(Instance + " validates\n");
        const bool Invalid = Peer.Output.find(Instance + " fails to validate") != std::string::npos;
        // Equal flags mean that neither verdict was found, or both. An entry is still added below,
        // so the result keeps one per instance, in their order.
        if (Valid == Invalid)
            ADD_FAILURE() << "xmllint gave no verdict on " << Instance << ":\n" << Peer.Output;
        Verdicts.push_back(Valid);
    }
    return Verdicts;
}
