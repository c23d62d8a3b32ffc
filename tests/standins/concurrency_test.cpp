/*
 * Stresses the exported device library from several threads at once while separate tool processes
 * write to the same journal. Six threads each open, select, read and close a handle 40 times,
 * counting non-0x9000 results and keeping every handle. Five child processes alternate between the
 * two tool executables, each run with -install. Afterwards the test checks that all handles were
 * distinct, that the journal holds exactly one intact line per call, and that each child left its
 * own entry.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "maker_library_contract.h"
#include "standin_library.h"
#include "test_support.h"
#include "token_world.h"

namespace {

const char kDevice[] = "\\\\?\\hid#vid_1234&pid_5678#helmark#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Counts raw newlines. Comparing this with the parsed entry count shows whether any line was split
// or two writes were merged.
size_t LineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// Pipe workers open the same device many times at once while other processes
// journal too: no call may be lost, mixed into another line or share a handle.
TEST(StandinConcurrency, ManyThreadsAndProcessesJournalEveryCallIntact)
{
    standins::ScopedTokenWorld world;
    ASSERT_TRUE(world.ok());
    StandinLibrary library("hmkmgr.dll");
    ASSERT_TRUE(library.ok());
    const auto open = library.Get<OpenHmDevFn>("OpenHmDev");
    const auto exchange = library.Get<Icc_tsi_apiHmDevFn>("Icc_tsi_apiHmDev");
    const auto close = library.Get<CloseHmDevFn>("CloseHmDev");
    ASSERT_TRUE(open && exchange && close);

    const int kThreads = 6;
    const int kRounds = 40;
    const int kProcesses = 5;
    // Each thread gets its own vector, so no two threads write the same container and no lock is
    // needed.
    std::vector<std::vector<int32_t>> handles(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const uint8_t select[] = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x43,
                                      0x4F, 0x52, 0x56, 0x41, 0x4E, 0x45};
            const uint8_t read[] = {0x00, 0xB0, 0x00, 0x00, 0x04};
            for (int r = 0; r < kRounds; ++r) {
                const int32_t device = open(kDevice);
                // Recorded even when open fails, so an invalid handle shows up in the checks after
                // the joins.
                handles[t].push_back(device);
                uint8_t reply[HMDEV_REPLY_CAPACITY];
                // length is in-out and is reset before each exchange, because the previous call
                // shrinks it.
                uint32_t length = sizeof reply;
                if (exchange(device, sizeof select, select, &length, reply) != 0x9000)
                    ++failures[t];
                length = sizeof reply;
                // The read asks for 4 bytes, so a shorter reply counts as a failure even with
                // status 0x9000.
                if (exchange(device, sizeof read, read, &length, reply) != 0x9000 || length != 4)
                    ++failures[t];
                close(device);
            }
        });
    }
    std::vector<std::unique_ptr<testsupport::ChildProcess>> tools;
    // The children start while the threads are running, so both kinds of writer overlap in the
    // journal.
    for (int p = 0; p < kProcesses; ++p) {
        tools.push_back(std::make_unique<testsupport::ChildProcess>());
        // Odd p runs the executable whose name ends in 64; even p runs the other.
        const char* tool = p % 2 ? "KALDRONPKCSUtil64.exe" : "KALDRONPKCSUtil.exe";
        ASSERT_TRUE(tools.back()->Start("\"" + standins::StandinDirectory() + tool + "\" -install"));
    }
    for (std::thread& thread : threads)
        thread.join();
    for (auto& tool : tools) {
        ASSERT_TRUE(tool->Wait(60000));
        EXPECT_EQ(0u, tool->ExitCode());
    }

    std::set<int32_t> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(0, failures[t]);
        distinct.insert(handles[t].begin(), handles[t].end());
    }
    // 240 distinct values across all rounds means no handle was handed out twice, not even after
    // being closed.
    EXPECT_EQ(static_cast<size_t>(kThreads * kRounds), distinct.size());
    EXPECT_EQ(0u, distinct.count(HMDEV_INVALID_HANDLE));

    // Each round adds four lines (open, two exchanges, close), plus one line per child: 6 × 40 × 4
    // + 5 = 965.
    const size_t expectedLines = kThreads * kRounds * 4 + kProcesses;
    EXPECT_EQ(expectedLines, LineCount(testsupport::ReadFileText(world.journalPath())));
    const std::vector<standins::JournalEntry> journal = world.Journal();
    EXPECT_EQ(expectedLines, journal.size());
    std::set<uint32_t> toolProcesses;
    for (const standins::JournalEntry& entry : journal) {
        if (entry.function == "KALDRONPKCSUtil" || entry.function == "KALDRONPKCSUtil64") {
            ASSERT_EQ(2u, entry.arguments.size());
            EXPECT_EQ("-install", entry.arguments[0]);
            // Five distinct process ids means every child journalled under its own process.
            toolProcesses.insert(entry.processId);
        }
    }
    EXPECT_EQ(static_cast<size_t>(kProcesses), toolProcesses.size());
    EXPECT_EQ(static_cast<size_t>(kThreads * kRounds), world.Calls("CloseHmDev").size());
}

}  // namespace
