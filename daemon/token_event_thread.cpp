/*
 * Copies each report into a heap record and hands it to a new high-priority thread. That thread
 * calls the event library's insert or remove entry and then frees the record. The record is the
 * only state the two threads share, and the starter never touches it after the thread is created.
 */
#include "token_event_thread.h"

#include <stdio.h>
#include <stdlib.h>

#include "event_libraries.h"
#include "os_mode.h"
#include "token_path_rules.h"

static_assert(sizeof(TokenEventRecord) == 524, "the record holds a type and 520 bytes of path");

// The storage wait: the device library needs a moment after the scan to see a
// storage token; it is asked every 3 s, at most 10 times.
#define STORAGE_WAIT_STEP_MS 3000
#define STORAGE_WAIT_STEPS 10
#define STORAGE_ENUM_COUNT 32

void StartTokenEventThread(int type, const char* path)
{
    TokenEventRecord* record = static_cast<TokenEventRecord*>(malloc(sizeof(TokenEventRecord)));
    if (record == nullptr)
        return;
    record->type = type;
    // A longer path is cut to 519 characters and stays terminated.
    snprintf(record->path, sizeof record->path, "%s", path);

    // The thread starts suspended so its priority is raised before it runs any of its work.
    HANDLE thread = CreateThread(nullptr, 0, &TokenEventThread, record, CREATE_SUSPENDED, nullptr);
    if (thread == nullptr) {
        free(record);
        return;
    }
    SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
    ResumeThread(thread);
    CloseHandle(thread);
}

// Returns as soon as EnumHmDevPath returns nonzero. When every try returns 0, it gives up after 10
// sleeps (30 s) and the insert is reported anyway.
static void WaitForStorageToken(void)
{
    uint32_t count = STORAGE_ENUM_COUNT;
    char buffer[HMDEV_ENUM_BUFFER_SIZE];
    for (int step = 0; step < STORAGE_WAIT_STEPS; ++step) {
        Sleep(STORAGE_WAIT_STEP_MS);
        if (g_eventLibraries.EnumHmDevPath(&count, buffer) != 0)
            return;
    }
}

DWORD WINAPI TokenEventThread(LPVOID parameter)
{
    TokenEventRecord* record = static_cast<TokenEventRecord*>(parameter);
    if (record->type == TOKEN_EVENT_INSERT && g_eventLibraries.InsertDeviceEvent != nullptr) {
        // IsStorageClassPath lower-cases record->path in place, so in pre-2000 mode the library
        // receives the lower-cased path. For example, a disk-class path holding "helmark" waits at
        // least 3 s, while a HID path is reported at once.
        if (g_preWindows2000 && IsStorageClassPath(record->path) &&
            g_eventLibraries.EnumHmDevPath != nullptr)
            WaitForStorageToken();
        g_eventLibraries.InsertDeviceEvent(record->path);
    } else if (record->type == TOKEN_EVENT_REMOVE &&
               g_eventLibraries.RemoveDeviceEvent != nullptr) {
        g_eventLibraries.RemoveDeviceEvent(record->path);
    }
    free(record);
    return 0;
}
