// Insert and remove reports to the event library, each made on a short worker
// thread of its own so that the dialog's thread never waits for the library.
#pragma once

#include <stdint.h>

#include <windows.h>

#define TOKEN_EVENT_INSERT 1
#define TOKEN_EVENT_REMOVE 2

// One report; allocated by the starting thread, owned and freed by the worker.
struct TokenEventRecord {
    int32_t type;
    char path[520];
};

// Starts a worker that reports the path. When no record or thread can be had,
// the report is dropped: the next scan reports every token present again.
void StartTokenEventThread(int type, const char* path);

// The worker: in pre-2000 mode an insert of a storage-class path first waits
// (3 to 30 s) until the device library sees the token. Exit code 0.
DWORD WINAPI TokenEventThread(LPVOID record);
