#include "sorvent_observation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sorvent_installation.h"
#include "test_support.h"

namespace {

// Threads of the runtime and of Wine come and go; a leak per connection or per
// exchange exceeds these after the thousands of either that the tests make.
const DWORD kHandleSlack = 12;
// 2u << 20 is 2 MiB, the only allowance for private bytes; handles get kHandleSlack.
const uint64_t kPrivateBytesSlack = 2u << 20;

}  // namespace

ServiceProcess::ServiceProcess(DWORD processId)
{
    if (processId != 0) {
        // A zero id or a failed open leaves process_ null, so ok() and Running() report false.
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    }
}

ServiceProcess::~ServiceProcess()
{
    if (process_ != nullptr) {
        CloseHandle(process_);
    }
}

bool ServiceProcess::Running() const
{
    // A zero timeout only polls: WAIT_TIMEOUT means the process object is not yet signalled, that
    // is, still running.
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool ServiceProcess::WaitForEnd(DWORD timeoutMs) const
{
    if (process_ == nullptr || WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
        return false;
    }
    // Wine signals the process a moment before its exit code is set.
    testsupport::WaitUntil([this] { return ExitCode() != STILL_ACTIVE; }, 5000);
    // Returns true even when the exit code is still STILL_ACTIVE after the 5 s grace, because the
    // result of WaitUntil is not checked.
    return true;
}

DWORD ServiceProcess::ExitCode() const
{
    // Without a handle the result stays STILL_ACTIVE, the same value a running process gives.
    DWORD code = STILL_ACTIVE;
    if (process_ != nullptr) {
        GetExitCodeProcess(process_, &code);
    }
    return code;
}

std::vector<std::string> OpenDevices(const standins::ScopedTokenWorld& world)
{
    std::vector<std::string> open;
    const std::vector<standins::JournalEntry> journal = world.Journal();
    for (const standins::JournalEntry& entry : journal) {
        // Replays the journal in order: each open that did not return "-1" adds its result, and
        // each close removes one matching entry. Opening "5" twice and closing it once leaves
        // ["5"], and a close of a handle never opened changes nothing.
        if (entry.function == "OpenHmDev" && entry.result != "-1") {
            open.push_back(entry.result);
        } else if (entry.function == "CloseHmDev" && !entry.arguments.empty()) {
            auto found = std::find(open.begin(), open.end(), entry.arguments[0]);
            if (found != open.end()) {
                open.erase(found);
            }
        }
    }
    return open;
}

bool WaitForDevicesClosed(const standins::ScopedTokenWorld& world, DWORD timeoutMs)
{
    return testsupport::WaitUntil([&] { return OpenDevices(world).empty(); }, timeoutMs);
}

bool ReadSettledUsage(DWORD processId, testsupport::ProcessUsage* usage)
{
    // 64u << 10 is 64 KiB, the drift in private bytes still counted as settled.
    const uint64_t kSettledBytes = 64u << 10;
    // Without the relay window the function fails at once instead of waiting.
    if (FindRelayWindow() == nullptr) {
        return false;
    }
    testsupport::ProcessUsage previous;
    if (!testsupport::ReadProcessUsage(processId, &previous)) {
        return false;
    }
    return testsupport::WaitUntil(
        [&] {
            // The sleep spaces the readings at least 250 ms apart.
            Sleep(250);
            testsupport::ProcessUsage now;
            if (!testsupport::ReadProcessUsage(processId, &now)) {
                return false;
            }
            // Handle counts must be equal, and private bytes may differ by up to 64 KiB either
            // way: 1000 KiB then 1050 KiB is settled, 1000 KiB then 1100 KiB is not.
            const bool settled = now.handles == previous.handles &&
                                 now.privateBytes <= previous.privateBytes + kSettledBytes &&
                                 previous.privateBytes <= now.privateBytes + kSettledBytes;
            // Each reading becomes the reference for the next one and is written out, so a timeout
            // still leaves the last reading in *usage while returning false.
            previous = now;
            *usage = now;
            return settled;
        },
        10000);
}

void ExpectUsageLevels(DWORD processId, const testsupport::ProcessUsage& before)
{
    testsupport::ProcessUsage after;
    testsupport::WaitUntil(
        [&] {
            // Only the handle count is waited on; private bytes are checked once, at the end.
            return testsupport::ReadProcessUsage(processId, &after) &&
                   after.handles <= before.handles + kHandleSlack;
        },
        15000);
    std::printf("Sorvent: handles %lu -> %lu, private bytes %llu KiB -> %llu KiB\n",
                static_cast<unsigned long>(before.handles),
                static_cast<unsigned long>(after.handles),
                static_cast<unsigned long long>(before.privateBytes >> 10),
                static_cast<unsigned long long>(after.privateBytes >> 10));
    EXPECT_LE(after.handles, before.handles + kHandleSlack);
    // Private bytes have only an upper bound, so a drop below the baseline passes.
    EXPECT_LE(after.privateBytes, before.privateBytes + kPrivateBytesSlack);
}
