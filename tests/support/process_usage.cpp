/*
 * Reads a process's handle count, commit charge, working set and CPU time from outside, through
 * the process APIs. ReadProcessUsage opens the process and requires all three queries to succeed.
 * When the handle count comes back as zero, it counts the process's entries in the system-wide
 * handle list from NtQuerySystemInformation instead. If the count is still zero, the read counts
 * as failed.
 */
#include "process_usage.h"

#include <psapi.h>
#include <winternl.h>

#include <vector>

namespace testsupport {

namespace {

// The information class for the system-wide handle list.
const ULONG kSystemHandleInformation = 16;
// The status returned while the buffer is too small to hold the list.
const NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

// The layout of one entry in that list; only ownerPid is read.
struct SystemHandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ULONG access;
};

struct SystemHandles {
    ULONG count;
    // A one-element array marking the start of count entries laid out back to back in the buffer.
    SystemHandleEntry entries[1];
};

uint64_t Ticks(const FILETIME& time)
{
    // Joins the two 32-bit halves into one count of 100 ns units.
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Wine 8 answers GetProcessHandleCount with 0 for every process; its list of
// all handles of the system, which Windows also offers, has the owners.
DWORD CountHandlesInSystemList(DWORD processId)
{
    typedef NTSTATUS(WINAPI * QueryFn)(ULONG, PVOID, ULONG, PULONG);
    const QueryFn query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) {
        return 0;
    }
    std::vector<char> buffer(1 << 16);
    ULONG length = 0;
    NTSTATUS status;
    // Starts at 64 KiB and doubles while the list does not fit, stopping once the buffer reaches
    // 64 MiB. A list still too big leaves a non-zero status, and the function returns 0.
    while ((status = query(kSystemHandleInformation, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &length)) == kInfoLengthMismatch &&
           buffer.size() < (64u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) {
        return 0;
    }
    const SystemHandles* handles = reinterpret_cast<const SystemHandles*>(buffer.data());
    DWORD count = 0;
    for (ULONG i = 0; i < handles->count; ++i) {
        if (handles->entries[i].ownerPid == processId) {
            ++count;
        }
    }
    return count;
}

}  // namespace

bool ReadProcessUsage(DWORD processId, ProcessUsage* usage)
{
    // Both access rights are requested; a process that denies them, or has already exited, yields
    // false.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (process == nullptr) {
        return false;
    }
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    FILETIME created;
    FILETIME exited;
    FILETIME kernel;
    FILETIME user;
    DWORD handles = 0;
    const bool read =
        GetProcessHandleCount(process, &handles) &&
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory) &&
        GetProcessTimes(process, &created, &exited, &kernel, &user);
    if (read) {
        usage->handles = handles != 0 ? handles : CountHandlesInSystemList(processId);
        // Wine 8 leaves PrivateUsage at 0 and fills PagefileUsage, which on
        // Windows is the same commit charge, from the anonymous memory in use.
        usage->privateBytes = memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage;
        usage->workingSet = memory.WorkingSetSize;
        usage->cpuTime100ns = Ticks(kernel) + Ticks(user);
    }
    CloseHandle(process);
    // A handle count that is zero after both sources makes the read count as failed.
    return read && usage->handles != 0;
}

}  // namespace testsupport
