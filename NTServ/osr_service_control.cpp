/*
 * Runs the service's state changes as report, hook, report sequences and routes the SCM's controls
 * to them. The start sequence runs on the thread that called osr_service_run, while the other four
 * run from the control handler on the dispatcher thread, with osr_set_status keeping their reports
 * one at a time.
 */
#include "osr_service.h"

namespace {

const DWORD kAfterControlPauseMs = 1;

typedef int32_t (*osr_hook)(int32_t attempt);

// One sequence: the pending report, the hook until it is finished, the settled
// report. A hook that fails leaves the service in its pending state.
int32_t RunSequence(DWORD pendingState, osr_hook hook, DWORD settledState)
{
    // Example: a start hook that answers 1 and then 0 gives START_PENDING with checkpoint n,
    // START_PENDING with n+1, then RUNNING.
    int32_t attempt = 0;
    for (;;) {
        const int32_t reported = osr_set_status(pendingState);
        const int32_t hookResult = hook(attempt++);
        if (hookResult == 0) {
            return osr_set_status(settledState);
        }
        // Retries stop with OSR_STATEMENT_OVERRUN when the hook answers anything other than 0 or
        // 1, or when the pending report just made did not reach the SCM. A failed settled report
        // instead returns osr_set_status's own code.
        if (hookResult != 1 || reported != OSR_SUCCESS) {
            return OSR_STATEMENT_OVERRUN;
        }
    }
}

}  // namespace

int32_t osr_start_sequence(void)
{
    return RunSequence(SERVICE_START_PENDING, osr_hook_start, SERVICE_RUNNING);
}

int32_t osr_stop_sequence(void)
{
    return RunSequence(SERVICE_STOP_PENDING, osr_hook_stop, SERVICE_STOPPED);
}

int32_t osr_pause_sequence(void)
{
    return RunSequence(SERVICE_PAUSE_PENDING, osr_hook_pause, SERVICE_PAUSED);
}

int32_t osr_continue_sequence(void)
{
    return RunSequence(SERVICE_CONTINUE_PENDING, osr_hook_continue, SERVICE_RUNNING);
}

int32_t osr_shutdown_sequence(void)
{
    return RunSequence(SERVICE_STOP_PENDING, osr_hook_shutdown, SERVICE_STOPPED);
}

void WINAPI osr_service_handler(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
        osr_stop_sequence();
        break;
    case SERVICE_CONTROL_PAUSE:
        osr_pause_sequence();
        break;
    case SERVICE_CONTROL_CONTINUE:
        osr_continue_sequence();
        break;
    case SERVICE_CONTROL_INTERROGATE:
        // Repeats the last reported state; for a pending state this also advances the checkpoint.
        osr_set_status(osr_current_state());
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        osr_shutdown_sequence();
        break;
    default:
        break;
    }
    Sleep(kAfterControlPauseMs);
}
