#include "card_mutex.h"

#include <windows.h>

namespace {

// Touched by the UI thread only.
HANDLE g_cardMutex = INVALID_HANDLE_VALUE;

}  // namespace

bool AcquireCardMutex(void)
{
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "GAKeyRWCard");
    if (mutex != nullptr && WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) {
        g_cardMutex = mutex;
        return true;
    }
    if (mutex != nullptr) {
        // An abandoned mutex was handed over all the same: give it back.
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    g_cardMutex = INVALID_HANDLE_VALUE;
    return false;
}

void ReleaseCardMutex(void)
{
    if (g_cardMutex == INVALID_HANDLE_VALUE)
        return;
    ReleaseMutex(g_cardMutex);
    CloseHandle(g_cardMutex);
    g_cardMutex = INVALID_HANDLE_VALUE;
}
