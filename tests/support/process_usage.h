// What a running process uses, read from outside through the process APIs: its
// handle count, private bytes, working set and CPU time. For leak checks and
// the benchmarks.
#pragma once

#include <windows.h>

#include <stdint.h>

namespace testsupport {

struct ProcessUsage {
    DWORD handles = 0;
    uint64_t privateBytes = 0;  // PrivateUsage; where Wine leaves it 0, PagefileUsage
    uint64_t workingSet = 0;
    uint64_t cpuTime100ns = 0;  // kernel + user time
};

// false when the process cannot be opened or read.
bool ReadProcessUsage(DWORD processId, ProcessUsage* usage);

}  // namespace testsupport
