/*
 * Registers the running executable as an own-process service, using the normalised record. Its
 * steps run in order inside a loop that ends at the first failure, so step holds one past the
 * failing step when the outcome is traced. Every handle that was opened is closed after the trace,
 * whatever the outcome.
 */
#include "osr_service.h"

#include <stdio.h>

namespace {

const int kInstallTraceLine = 151;
const DWORD kServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
const int kPathSize = 1024;

}  // namespace

int32_t osr_service_install(osr_service_record* record)
{
    char path[kPathSize] = "";
    // Two bytes larger than path: a path of at most 1023 characters, plus two quotes and the
    // terminator, needs 1026 bytes, so the quoted copy is never cut.
    char quotedPath[kPathSize + 2] = "";
    const char* account = nullptr;
    const char* password = nullptr;
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    int32_t result = OSR_SUCCESS;
    int32_t step = 0;
    bool done = false;

    while (result == OSR_SUCCESS && !done) {
        switch (step++) {
        case 0:
            result = osr_check_record(record, true);
            // An empty account leaves both pointers null, which CreateServiceA takes as the local
            // system account; no password is then passed.
            if (result == OSR_SUCCESS && record->account[0] != '\0') {
                account = record->account;
                password = record->password;
            }
            break;
        case 1: {
            // A path that filled the whole buffer was cut: registering it would
            // name another file.
            const DWORD length = GetModuleFileNameA(nullptr, path, kPathSize);
            if (length == 0 || length >= static_cast<DWORD>(kPathSize)) {
                result = OSR_SYSTEM_ERROR;
            } else {
                snprintf(quotedPath, sizeof quotedPath, "\"%s\"", path);
            }
            break;
        }
        case 2:
            manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
            if (manager == nullptr) {
                result = OSR_INVALID_HANDLE;
            }
            break;
        case 3:
            service = CreateServiceA(manager, record->service_name, record->display_name,
                                     record->desired_access, kServiceType, record->start_type,
                                     SERVICE_ERROR_NORMAL, quotedPath, nullptr, nullptr,
                                     record->dependencies, account, password);
            if (service == nullptr) {
                result = OSR_INVALID_HANDLE;
            } else {
                SERVICE_DESCRIPTIONA description = {record->description};
                // The description is set in a separate call after the service is created; its
                // result does not change the outcome.
                ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &description);
            }
            break;
        default:
            done = true;
            break;
        }
    }

    // Example: if OpenSCManagerA fails in step 2, step is already 3 and result is
    // OSR_INVALID_HANDLE. On success step ends at 5 with code 0, which prints nothing.
    osr_trace(step, result, osr_message, OSR_SOURCE_PATH, kInstallTraceLine,
              static_cast<int>(GetLastError()));
    if (service != nullptr) {
        CloseServiceHandle(service);
    }
    if (manager != nullptr) {
        CloseServiceHandle(manager);
    }
    return result;
}
