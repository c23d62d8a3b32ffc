/*
 * Runs the process as a service using two threads. osr_service_run stores the name and the
 * accepted controls, then starts the dispatcher thread, whose dispatcher calls osr_service_main to
 * register the control handler. It polls osr_registration_state until that registration has ended,
 * and only then runs the start sequence, whose reports need the status handle. osr_service_finish
 * comes last, after the application's work, to wait for and release the dispatcher thread.
 */
#include "osr_service.h"

#include <stdlib.h>
#include <string.h>

namespace {

const int kRunTraceLine = 677;
const int kRegistrationTraceLine = 573;
const int kRegistrationPolls = 25;
const DWORD kRegistrationPollMs = 500;

// The dispatcher thread, kept from a successful start until osr_service_finish.
HANDLE g_dispatcherThread;

}  // namespace

char osr_service_name[OSR_NAME_SIZE];
uint32_t osr_controls_accepted;
// Starts as DONE; osr_service_run sets WAITING before the dispatcher thread can change it.
std::atomic<int32_t> osr_registration_state{0};
std::atomic<int32_t> g_serviceRunning{1};

DWORD WINAPI osr_dispatcher_thread(void*)
{
    // The second, zeroed entry ends the table. StartServiceCtrlDispatcherA does not return while
    // the service runs, so it needs its own thread.
    SERVICE_TABLE_ENTRYA table[2] = {};
    table[0].lpServiceName = osr_service_name;
    table[0].lpServiceProc = osr_service_main;
    if (!StartServiceCtrlDispatcherA(table)) {
        osr_registration_state = OSR_REGISTRATION_FAILED;
    }
    return 0;
}

void WINAPI osr_service_main(DWORD, char**)
{
    int32_t result = OSR_SUCCESS;
    osr_status_handle = RegisterServiceCtrlHandlerA(osr_service_name, osr_service_handler);
    if (osr_status_handle != nullptr) {
        osr_registration_state = OSR_REGISTRATION_DONE;
    } else {
        osr_registration_state = OSR_REGISTRATION_FAILED;
        result = OSR_SYSTEM_ERROR;
    }
    osr_trace(0, result, osr_message, OSR_SOURCE_PATH, kRegistrationTraceLine,
              static_cast<int>(GetLastError()));
    // Without a registered handler no status can be reported, so the process ends with code 9
    // (OSR_SYSTEM_ERROR).
    if (result != OSR_SUCCESS) {
        exit(OSR_SYSTEM_ERROR);
    }
}

int32_t osr_service_run(osr_service_record* record)
{
    HANDLE dispatcher = nullptr;
    int32_t result = OSR_SUCCESS;
    int32_t step = 0;
    bool done = false;

    while (result == OSR_SUCCESS && !done) {
        switch (step++) {
        case 0:
            result = osr_check_record(record, false);
            break;
        case 1:
            memcpy(osr_service_name, record->service_name, OSR_NAME_SIZE);
            // Set before the dispatcher thread exists, so that a quick
            // registration is never overwritten.
            osr_registration_state = OSR_REGISTRATION_WAITING;
            osr_controls_accepted = record->controls_accepted;
            break;
        case 2:
            dispatcher = CreateThread(nullptr, 0, osr_dispatcher_thread, nullptr, 0, nullptr);
            if (dispatcher == nullptr) {
                result = OSR_SYSTEM_ERROR;
            }
            break;
        case 3: {
            int32_t state = OSR_REGISTRATION_WAITING;
            // At most 25 polls of 500 ms: the main thread waits up to 12.5 seconds for the
            // registration before giving up with OSR_TIMEOUT.
            for (int poll = 0; poll < kRegistrationPolls && state == OSR_REGISTRATION_WAITING;
                 ++poll) {
                Sleep(kRegistrationPollMs);
                state = osr_registration_state;
            }
            if (state == OSR_REGISTRATION_WAITING) {
                result = OSR_TIMEOUT;
            } else if (state == OSR_REGISTRATION_FAILED) {
                result = OSR_SYSTEM_ERROR;
            }
            break;
        }
        case 4:
            result = osr_start_sequence();
            break;
        default:
            done = true;
            break;
        }
    }

    osr_trace(step, result, osr_message, OSR_SOURCE_PATH, kRunTraceLine,
              static_cast<int>(GetLastError()));
    // The handle is kept for osr_service_finish only once the service has been reported running;
    // after any earlier failure it is closed here.
    if (dispatcher != nullptr) {
        if (result == OSR_SUCCESS) {
            g_dispatcherThread = dispatcher;
        } else {
            CloseHandle(dispatcher);
        }
    }
    return result;
}

void osr_service_finish(void)
{
    // Null when osr_service_run did not succeed or finish has already run, so a second call
    // returns at once.
    if (g_dispatcherThread == nullptr) {
        return;
    }
    // Only a stop or shutdown sequence makes the SCM release the dispatcher; a
    // stop that bypassed the SCM (the application's own) must not be delayed.
    const DWORD state = osr_current_state();
    if (state == SERVICE_STOP_PENDING || state == SERVICE_STOPPED) {
        WaitForSingleObject(g_dispatcherThread, OSR_FINISH_WAIT_MS);
    }
    CloseHandle(g_dispatcherThread);
    g_dispatcherThread = nullptr;
}
