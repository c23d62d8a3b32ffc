/*
 * Builds and sends every status report of the service under one lock, so that reports from the
 * start sequence on the main thread and from controls on the dispatcher thread never interleave.
 * The last report's state stays readable through osr_current_state.
 */
#include "osr_service.h"

namespace {

const int kStatusTraceLine = 386;
const DWORD kPendingWaitHintMs = 1000;

// The status structure and the checkpoint are shared by the main thread (start
// sequence) and the dispatcher thread (controls): one report at a time.
SRWLOCK g_statusLock = SRWLOCK_INIT;
SERVICE_STATUS g_status;

bool IsPendingState(DWORD state)
{
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

}  // namespace

SERVICE_STATUS_HANDLE osr_status_handle;
int32_t osr_checkpoint = 1;
osr_status_reporter osr_report_status = SetServiceStatus;

int32_t osr_set_status(DWORD state)
{
    AcquireSRWLockExclusive(&g_statusLock);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    // Pending reports accept no controls and carry the next checkpoint and a 1000 ms wait hint;
    // settled reports accept the record's controls and carry checkpoint 0. Example: a start that
    // finishes at once followed by a stop reports checkpoints 1, 0, 2, 0, since the counter is
    // never reset.
    if (IsPendingState(state)) {
        g_status.dwControlsAccepted = 0;
        g_status.dwCheckPoint = static_cast<DWORD>(osr_checkpoint++);
        g_status.dwWaitHint = kPendingWaitHintMs;
    } else {
        g_status.dwControlsAccepted = osr_controls_accepted;
        g_status.dwCheckPoint = 0;
        g_status.dwWaitHint = 0;
    }
    g_status.dwWin32ExitCode = 0;
    g_status.dwServiceSpecificExitCode = 0;
    const int32_t result =
        osr_report_status(osr_status_handle, &g_status) ? OSR_SUCCESS : OSR_SYSTEM_ERROR;
    // Read before the lock is released and the trace runs, so the value belongs to the report.
    const int systemError = static_cast<int>(GetLastError());
    ReleaseSRWLockExclusive(&g_statusLock);

    osr_trace(0, result, osr_message, OSR_SOURCE_PATH, kStatusTraceLine, systemError);
    return result;
}

DWORD osr_current_state(void)
{
    AcquireSRWLockShared(&g_statusLock);
    // Before the first report the structure is zero, so 0 is returned, which is neither a pending
    // nor a stopped state.
    const DWORD state = g_status.dwCurrentState;
    ReleaseSRWLockShared(&g_statusLock);
    return state;
}
