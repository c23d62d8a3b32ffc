// The service framework's hooks for Sorvent: start and stop bring the relay up
// and down; pausing changes only the reported state (clients are still served);
// on shutdown the relay stays, its libraries bound, until the system ends the process.
#include <windows.h>

#include "osr_service.h"
#include "relay_lifecycle.h"

int32_t osr_hook_start(int32_t)
{
    HANDLE thread = CreateThread(nullptr, 0, RelayStartupThread, nullptr, 0, nullptr);
    if (thread == nullptr) {
        return 2;
    }
    CloseHandle(thread);
    return 0;
}

int32_t osr_hook_stop(int32_t)
{
    RelayStop();
    return 0;
}

int32_t osr_hook_pause(int32_t)
{
    return 0;
}

int32_t osr_hook_continue(int32_t)
{
    return 0;
}

int32_t osr_hook_shutdown(int32_t)
{
    return 0;
}
