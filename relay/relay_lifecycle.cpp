#include "relay_lifecycle.h"

#include "device_change.h"
#include "device_table.h"
#include "osr_service.h"
#include "relay_window.h"
#include "service_token_library.h"
#include "settings.h"

namespace {

// Keeps the stop's unbinding of TokenMgr.dll out of the start-up's binding and
// scan, which run on another thread: a stop that arrives during the scan must
// not free the library under it.
SRWLOCK g_tokenManagerLock = SRWLOCK_INIT;

}  // namespace

HANDLE g_relayMutex;

bool RelayInitialize(void)
{
    char mutexName[MAX_PATH] = {};
    bool initialized = false;

    Sleep(RELAY_STARTUP_DELAY_MS);
    ReadMonitorMutexName(mutexName);
    g_relayMutex = CreateMutexA(nullptr, FALSE, mutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;
    }

    AcquireSRWLockExclusive(&g_tokenManagerLock);
    // A stop that came during the delay has already unbound: binding now would
    // leave the libraries bound after the stop.
    if (g_serviceRunning != 0 && BindTokenManager()) {
        ClearDeviceTable();
        HandleDeviceChange(0, 0);
        initialized = true;
    }
    ReleaseSRWLockExclusive(&g_tokenManagerLock);
    return initialized;
}

DWORD WINAPI RelayStartupThread(void*)
{
    if (RelayInitialize()) {
        HANDLE windowThread = CreateThread(nullptr, 0, RelayWindowThread, nullptr, 0, nullptr);
        if (windowThread != nullptr) {
            CloseHandle(windowThread);
        }
    }
    return 0;
}

int RelayStop(void)
{
    g_serviceRunning = 0;
    AcquireSRWLockExclusive(&g_tokenManagerLock);
    UnbindTokenManager();
    ReleaseSRWLockExclusive(&g_tokenManagerLock);
    const HWND window = g_relayWindow;
    if (window != nullptr) {
        PostMessageA(window, WM_QUIT, 0, 0);
    }
    return 1;
}
