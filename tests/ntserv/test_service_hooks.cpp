// Hooks of the framework's test service (Sorvent's entry point with these hooks
// in place of the relay). Its settings file can hold the start or the stop hook
// in its pending state for a number of one-second rounds, so that tests can
// catch the service while it starts or stops.
#include <windows.h>

#include <stdlib.h>

#include "osr_service.h"
#include "settings.h"

namespace {

const DWORD kRoundMs = 1000;

int32_t HoldPending(const char* key, int32_t attempt)
{
    char value[SETTING_READ_SIZE] = {};
    ReadSetting(key, value);
    if (attempt < atoi(value)) {
        Sleep(kRoundMs);
        return 1;
    }
    return 0;
}

}  // namespace

int32_t osr_hook_start(int32_t attempt)
{
    return HoldPending("TestStartPendingRounds", attempt);
}

int32_t osr_hook_stop(int32_t attempt)
{
    const int32_t result = HoldPending("TestStopPendingRounds", attempt);
    if (result == 0) {
        g_serviceRunning = 0;
    }
    return result;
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
