/*
 * Removes the service named in the record: opens the SCM and the service, stops the service
 * through StopService, then deletes it. As in installation, the steps run in order until the first
 * failure, the outcome is traced once with the step reached, and both handles are closed
 * afterwards.
 */
#include "osr_service.h"

namespace {

const int kUninstallTraceLine = 284;
const DWORD kStopPollMs = 1000;

// Sends one stop request unless the service is already stopped, then waits while
// it reports a pending stop. The wait is bounded: a service that never finishes
// stopping counts as not stopped instead of holding the removal forever.
bool StopService(SC_HANDLE service)
{
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(service, &status)) {
        return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        return true;
    }
    // The status that ControlService writes back decides whether the loop polls; a state other
    // than a pending stop skips polling and decides the result at once.
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    Sleep(kStopPollMs);
    // One second after the request, then up to 30 further one-second polls: about 31 seconds at
    // most before a stop that is still pending counts as a failure.
    for (int waited = 0;
         status.dwCurrentState == SERVICE_STOP_PENDING && waited < OSR_STOP_WAIT_SECONDS;
         ++waited) {
        if (!QueryServiceStatus(service, &status)) {
            break;
        }
        Sleep(kStopPollMs);
    }
    return status.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace

int32_t osr_service_uninstall(osr_service_record* record)
{
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    int32_t result = OSR_SUCCESS;
    int32_t step = 0;
    bool done = false;

    while (result == OSR_SUCCESS && !done) {
        switch (step++) {
        case 0:
            result = osr_check_record(record, false);
            break;
        case 1:
            break;
        case 2:
            manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
            if (manager == nullptr) {
                result = OSR_INVALID_HANDLE;
            }
            break;
        case 3:
            service = OpenServiceA(manager, record->service_name, SERVICE_ALL_ACCESS);
            if (service == nullptr) {
                result = OSR_INVALID_HANDLE;
            }
            break;
        case 4:
            // A service that is not stopped is never deleted; the removal then fails with
            // OSR_SYSTEM_ERROR.
            if (!StopService(service)) {
                result = OSR_SYSTEM_ERROR;
            }
            break;
        case 5:
            if (!DeleteService(service)) {
                // Each error maps to its own code. A service that is already marked gives
                // OSR_ACCEPTABLE_ERROR, which is nonzero and so is traced and returned like a
                // failure.
                switch (GetLastError()) {
                case ERROR_ACCESS_DENIED:
                    result = OSR_UNINITIALIZED_HANDLE;
                    // Set before the trace, which prints this message and then empties it.
                    osr_set_message("Handle without delete access");
                    break;
                case ERROR_INVALID_HANDLE:
                    result = OSR_INVALID_HANDLE;
                    break;
                case ERROR_SERVICE_MARKED_FOR_DELETE:
                    result = OSR_ACCEPTABLE_ERROR;
                    osr_set_message("The specified service has already been marked for deletion.");
                    break;
                default:
                    result = OSR_SYSTEM_ERROR;
                    break;
                }
            }
            break;
        default:
            done = true;
            break;
        }
    }

    osr_trace(step, result, osr_message, OSR_SOURCE_PATH, kUninstallTraceLine,
              static_cast<int>(GetLastError()));
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    return result;
}
