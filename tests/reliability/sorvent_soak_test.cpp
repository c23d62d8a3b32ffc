// Soak: several clients on several tokens exchange through the running service,
// each connection a few dozen exchanges long, for CORVANE_SOAK_SECONDS (20 s in
// the test command; scripts/soak runs it for minutes). Between a warm-up and
// the end, Sorvent's handles and private bytes must level off instead of
// growing with the exchanges, and no exchange may be lost or answered with
// another's reply.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "sorvent_installation.h"
#include "sorvent_observation.h"
#include "tagged_session.h"
#include "test_support.h"

namespace {

// Six client threads in total; client i uses paths[i % 3], so each token has two clients at once.
const int kTokens = 3;
const int kClientsPerToken = 2;
const DWORD kConnectMs = 20000;
const int kDefaultSeconds = 20;
const int kMinimumWarmUpSeconds = 5;
const DWORD kSampleMs = 1000;

int SoakSeconds()
{
    char text[32] = "";
    // GetEnvironmentVariableA returns the size it needs when the buffer is too small, so the
    // length check rejects values that do not fit. An unset, non-numeric or non-positive value
    // gives 20.
    const DWORD length = GetEnvironmentVariableA("CORVANE_SOAK_SECONDS", text, sizeof text);
    const int seconds = length > 0 && length < sizeof text ? atoi(text) : 0;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

// Shared by every client thread: the counters are atomic, and faults are kept under the mutex, at
// most 20 of them.
struct SoakTotals {
    std::atomic<long> exchanges{0};
    std::atomic<long> connections{0};
    std::mutex mutex;
    std::vector<std::string> faults;

    void Fault(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faults.size() < 20) {
            faults.push_back(text);
        }
    }
};

// One client: connection after connection, each a run of tagged exchanges,
// until the phase ends. Tags never repeat within the soak.
void SoakClient(const std::string& path, const std::string& provider, int client,
                DWORD endTick, uint32_t* nextTag, SoakTotals* totals)
{
    // A fixed seed per client makes the connection lengths repeat from run to run.
    std::mt19937 random(0x50A4u + client);
    // The signed difference keeps the comparison right when the tick count wraps. A connection
    // begun before the end still runs its full count, so a phase can overrun.
    while (static_cast<LONG>(endTick - GetTickCount()) > 0) {
        reliability::TaggedSession session;
        std::string fault;
        if (!session.Open(path, provider, kConnectMs, &fault)) {
            totals->Fault(fault);
            // A failed open is recorded and retried at once until the phase ends.
            continue;
        }
        totals->connections++;
        // Each connection makes between 10 and 99 exchanges.
        const int count = 10 + static_cast<int>(random() % 90);
        for (int i = 0; i < count; ++i) {
            // nextTag is this client's own slot in the tags vector, so no other thread touches it.
            if (!session.Exchange((*nextTag)++, &fault)) {
                totals->Fault(fault);
                break;
            }
            totals->exchanges++;
        }
    }
}

void RunPhase(const std::vector<std::string>& paths, const std::string& provider, DWORD phaseMs,
              std::vector<uint32_t>* tags, SoakTotals* totals)
{
    const DWORD endTick = GetTickCount() + phaseMs;
    std::vector<std::thread> clients;
    for (int client = 0; client < kTokens * kClientsPerToken; ++client) {
        clients.emplace_back(SoakClient, paths[client % kTokens], provider, client, endTick,
                             &(*tags)[client], totals);
    }
    // The phase ends only when every client has finished its last connection.
    for (std::thread& thread : clients) {
        thread.join();
    }
}

void PrintUsage(const char* when, const testsupport::ProcessUsage& usage)
{
    printf("soak: %-9s handles %4lu, private %6llu KiB, working set %6llu KiB\n", when,
           static_cast<unsigned long>(usage.handles),
           static_cast<unsigned long long>(usage.privateBytes >> 10),
           static_cast<unsigned long long>(usage.workingSet >> 10));
}

TEST(SorventSoak, HandlesAndMemoryLevelOffAndNoExchangeIsLostOrAnsweredOutOfTurn)
{
    std::vector<std::string> paths;
    for (int token = 0; token < kTokens; ++token) {
        paths.push_back(DiskTokenPath("SOAK" + std::to_string(token)));
    }
    SorventInstallation sorvent("soak", reliability::TaggedWorld(paths));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    const DWORD processId = sorvent.ProcessId();
    ServiceProcess process(processId);
    ASSERT_TRUE(process.ok());

    const int seconds = SoakSeconds();
    // 20 s gives max(5, 5) = 5 s of warm-up; 60 s gives 15 s.
    const int warmUpSeconds = std::max(kMinimumWarmUpSeconds, seconds / 4);
    printf("soak: %d s (%d s warm-up), %d clients on %d tokens\n", seconds, warmUpSeconds,
           kTokens * kClientsPerToken, kTokens);
    SoakTotals totals;
    std::vector<uint32_t> tags;
    for (int client = 0; client < kTokens * kClientsPerToken; ++client) {
        // Each client starts at client << 24, so it has 2^24 tags before it reaches the next
        // client's range. The vector carries the values from the warm-up into the second phase, so
        // tags never repeat.
        tags.push_back(static_cast<uint32_t>(client) << 24);
    }

    RunPhase(paths, sorvent.provider(), warmUpSeconds * 1000, &tags, &totals);
    ASSERT_TRUE(WaitForDevicesClosed(sorvent.world()));
    testsupport::ProcessUsage warm;
    // The baseline is read only after the warm-up connections have ended and their devices are
    // closed.
    ASSERT_TRUE(ReadSettledUsage(processId, &warm));
    PrintUsage("warm", warm);
    // Snapshots of the totals, so the later report can count only the measured phase.
    const long warmExchanges = totals.exchanges;
    const long warmConnections = totals.connections;

    // Samples while the clients run, to show the course between the two points.
    std::atomic<bool> running{true};
    // The peak starts at the baseline, so it never reads lower. Only the sampler writes it, and it
    // is read only after the join.
    testsupport::ProcessUsage highest = warm;
    std::thread sampler([&] {
        while (running) {
            Sleep(kSampleMs);
            testsupport::ProcessUsage now;
            if (testsupport::ReadProcessUsage(processId, &now)) {
                highest.handles = std::max(highest.handles, now.handles);
                highest.privateBytes = std::max(highest.privateBytes, now.privateBytes);
                highest.workingSet = std::max(highest.workingSet, now.workingSet);
            }
        }
    });
    RunPhase(paths, sorvent.provider(), (seconds - warmUpSeconds) * 1000, &tags, &totals);
    // The sampler may sleep up to one more interval before it sees the flag.
    running = false;
    sampler.join();
    PrintUsage("highest", highest);
    // Devices must be closed again before usage is compared, so that what is held open is not
    // counted as a leak.
    ASSERT_TRUE(WaitForDevicesClosed(sorvent.world()));

    printf("soak: %ld exchanges on %ld connections after the warm-up (%ld before)\n",
           totals.exchanges - warmExchanges, totals.connections - warmConnections,
           warmExchanges);
    EXPECT_TRUE(totals.faults.empty()) << testing::PrintToString(totals.faults);
    EXPECT_TRUE(process.Running()) << "Sorvent ended with code " << process.ExitCode();
    // At least one exchange after the warm-up ensures the comparison covers real load.
    EXPECT_GT(totals.exchanges - warmExchanges, 0);
    ExpectUsageLevels(processId, warm);
}

}  // namespace
