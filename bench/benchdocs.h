/*
 * Builds XML test documents in memory by appending numbered records until a byte count is reached,
 * and runs measurements in forked children. Every varying value comes from a loop counter, with no
 * random source or clock, so the same size gives the same bytes and both sides of a comparison can
 * read equal input. InChildProcess sends a result back as raw bytes through a pipe and waits for
 * the child. PeakKilobytes reads a mark kept for a whole process, so it is meant to be called
 * inside such a child.
 */
#pragma once

// The generated documents the benchmarks share: a trace reply and an
// XMark-style auction site of about the given size; the peak memory of the
// running process, and measurements run in a child process of their own.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace benchdocs {

// The size is tested before each message, so the reply passes Bytes by at most one message and the
// closing tags. Even with Bytes at 0 it is a complete document without messages.
inline std::string TraceReply(std::size_t Bytes)
{
    static const char* const Levels[] = {"info", "warning", "error", "debug"};
    std::string S = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<reply status=\"ok\" id=\"42\">\n<trace count=\"0\">\n";
    for (unsigned I = 0; S.size() < Bytes; ++I) {
        // Adding 10 keeps minutes in 10 to 59 and seconds in 10 to 58, so neither needs zero
        // padding: message 52 gets 12 and 13.
        S += "  <msg time=\"2026-12-14T10:" + std::to_string(10 + I % 50) + ":" + std::to_string(10 + I % 49) +
             "." + std::to_string(I % 1000) + "\" level=\"" + Levels[I % 4] + "\" thread=\"" +
             std::to_string(I % 17) + "\" seq=\"" + std::to_string(I) + "\">";
        // CDATA may hold a bare "<", while the other messages must write it as an entity, so a
        // parser meets both forms. The literal is split after \xA9 because the "e" would otherwise
        // be read as part of the hex escape.
        if (I % 10 == 0)
            S += "<![CDATA[SELECT * FROM t WHERE a < " + std::to_string(I) + "]]>";
        else
            S += "Requ\xC3\xAAte trait\xC3\xA9" "e pour l'objet &lt;" + std::to_string(I * 7) +
                 "&gt; en " + std::to_string(I % 300) + " ms";
        S += "</msg>\n";
    }
    S += "</trace>\n</reply>\n";
    return S;
}

inline std::string XMarkSite(std::size_t Bytes)
{
    static const char* const Words[] = {"gold", "scarf", "piano", "lamp", "ancient", "rare", "mint", "boxed",
                                        "signed", "vintage", "blue", "oak"};
    // Joins N words with single spaces. The step 7 has no common factor with 12, so up to 12 words
    // in a row differ: Seed 0 with N 3 takes words 0, 7 and 2, "gold boxed piano".
    auto Text = [](unsigned Seed, int N) {
        std::string T;
        for (int K = 0; K < N; ++K) {
            if (K)
                T += ' ';
            T += Words[(Seed + static_cast<unsigned>(K) * 7) % 12];
        }
        return T;
    };
    std::string S = "<?xml version=\"1.0\"?>\n<site>\n<regions>\n<europe>\n";
    // Declared outside the loop because the auctions below need the number of items written.
    unsigned I = 0;
    for (; S.size() < Bytes * 6 / 10; ++I) {
        S += "<item id=\"item" + std::to_string(I) + "\" featured=\"" + (I % 3 ? "no" : "yes") +
             "\">\n<location>France</location>\n<quantity>" + std::to_string(1 + I % 4) +
             "</quantity>\n<name>" + Text(I, 3) + "</name>\n<payment>Creditcard, Cash</payment>\n"
             "<description><parlist><listitem><text>" + Text(I + 1, 12) + " <bold>" + Text(I + 2, 2) +
             "</bold> " + Text(I + 3, 8) + " <emph>" + Text(I + 4, 1) + "</emph></text></listitem>"
             "<listitem><text>" + Text(I + 5, 10) + "</text></listitem></parlist></description>\n"
             "<shipping>Will ship internationally</shipping>\n<incategory category=\"category" +
             std::to_string(I % 100) + "\"/>\n<mailbox><mail><from>a" + std::to_string(I) +
             "@x.fr</from><to>b@y.fr</to><date>12/14/2026</date><text>" + Text(I + 6, 9) +
             "</text></mail></mailbox>\n</item>\n";
    }
    S += "</europe>\n</regions>\n<people>\n";
    for (unsigned P = 0; S.size() < Bytes * 8 / 10; ++P)
        S += "<person id=\"person" + std::to_string(P) + "\"><name>" + Text(P, 2) + "</name><emailaddress>p" +
             std::to_string(P) + "@mail.fr</emailaddress><address><street>" + std::to_string(P % 99) +
             " Rue " + Text(P, 1) + "</street><city>Lyon</city><country>France</country><zipcode>" +
             std::to_string(69000 + P % 9) + "</zipcode></address><profile income=\"" +
             std::to_string(20000 + P * 3 % 50000) + ".00\"><interest category=\"category" +
             std::to_string(P % 100) + "\"/><business>Yes</business></profile></person>\n";
    S += "</people>\n<open_auctions>\n";
    // Item references wrap at the item count, so they name existing items. The divisor falls back
    // to 1 when Bytes left no room for an item.
    for (unsigned A = 0; S.size() < Bytes; ++A)
        S += "<open_auction id=\"open_auction" + std::to_string(A) + "\"><initial>" + std::to_string(A % 200) +
             ".50</initial><bidder><date>01/02/2026</date><time>10:1" + std::to_string(A % 10) +
             ":00</time><personref person=\"person" + std::to_string(A % 1000) + "\"/><increase>" +
             std::to_string(1 + A % 30) + ".00</increase></bidder><current>" + std::to_string(A % 500) +
             ".00</current><itemref item=\"item" + std::to_string(A % (I ? I : 1)) + "\"/><seller person=\"person" +
             std::to_string(A % 777) + "\"/><type>Regular</type></open_auction>\n";
    S += "</open_auctions>\n</site>\n";
    return S;
}

inline long PeakKilobytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

// Runs Measure in a child process, so that each measurement starts from a
// fresh heap and its peak memory is its own, and answers its result; a child
// that fails ends the benchmark with "<What> failed".
template <class TResult, class TMeasure>
TResult InChildProcess(TMeasure Measure, const char* What)
{
    // The result crosses the process boundary as plain bytes, which would be meaningless for a
    // type owning heap memory.
    static_assert(std::is_trivially_copyable_v<TResult>);
    int Pipe[2];
    if (pipe(Pipe) != 0)
        std::exit(1);
    const pid_t Child = fork();
    if (Child == 0) {
        close(Pipe[0]);
        const TResult R = Measure();
        if (write(Pipe[1], &R, sizeof R) != static_cast<ssize_t>(sizeof R))
            std::_Exit(3);
        std::_Exit(0);
    }
    // Without this close, read would never see the end of the pipe if the child died before
    // writing.
    close(Pipe[1]);
    TResult R;
    const bool Got = read(Pipe[0], &R, sizeof R) == static_cast<ssize_t>(sizeof R);
    close(Pipe[0]);
    int Status = 0;
    waitpid(Child, &Status, 0);
    if (!Got || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
        std::fprintf(stderr, "%s failed\n", What);
        std::exit(1);
    }
    return R;
}

} // namespace benchdocs
