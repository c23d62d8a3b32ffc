// The service framework: installation, removal and the service runtime of an
// own-process Windows service. The application plugs its work in through the
// five osr_hook_* functions, which it defines.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <atomic>

#include "osr_status.h"
#include "osr_trace.h"

#define OSR_NAME_SIZE 33           // 32 characters and a terminator
#define OSR_DEPENDENCIES_SIZE 65   // names, each terminated, ended by an empty name
#define OSR_DESCRIPTION_SIZE 257   // 256 characters and a terminator

// What the framework needs to install, remove and run one service.
struct osr_service_record {
    char service_name[OSR_NAME_SIZE];
    char display_name[OSR_NAME_SIZE];
    char dependencies[OSR_DEPENDENCIES_SIZE];
    char description[OSR_DESCRIPTION_SIZE];
    uint32_t desired_access;
    uint32_t start_type;
    char account[OSR_NAME_SIZE];      // empty: the local system account
    char password[OSR_NAME_SIZE];
    uint32_t controls_accepted;       // reported in the settled states
};

// Terminates every text field in its last byte(s); the description only when
// asked, since only installation uses it.
void osr_normalise_record(osr_service_record* record, bool withDescription);

// Normalises the record and checks that service name and display name are set:
// OSR_SUCCESS or OSR_INVALID_PARAMETER.
int32_t osr_check_record(osr_service_record* record, bool withDescription);

// Registers the service with the SCM (auto start, own process, interactive,
// the running executable quoted); does not start it. Trace line 151.
int32_t osr_service_install(osr_service_record* record);

// Stops the service if needed (waiting at most OSR_STOP_WAIT_SECONDS while it
// reports a pending stop) and deletes it. Trace line 284.
int32_t osr_service_uninstall(osr_service_record* record);
#define OSR_STOP_WAIT_SECONDS 30

// Runs the process as the service: starts the dispatcher thread, waits for the
// handler registration and runs the start sequence on the calling thread.
// 0 once the service has been reported running. Trace line 677.
int32_t osr_service_run(osr_service_record* record);

// Called by the application once its work has ended, before the process ends.
// When a stop sequence has begun, waits (at most OSR_FINISH_WAIT_MS) for the
// dispatcher thread to return, which it does once the SCM has taken the
// SERVICE_STOPPED report; ending the process earlier could lose that report.
// Releases the dispatcher thread's handle.
void osr_service_finish(void);
#define OSR_FINISH_WAIT_MS 5000

// Thread routine that hands the service table to the SCM.
DWORD WINAPI osr_dispatcher_thread(void* unused);

// The service's ServiceMain: registers the control handler.
void WINAPI osr_service_main(DWORD argc, char** argv);

// The control handler: stop, pause, continue, interrogate and shutdown.
void WINAPI osr_service_handler(DWORD control);

// Reports a state to the SCM under the status lock; OSR_SUCCESS or OSR_SYSTEM_ERROR.
// Trace line 386.
int32_t osr_set_status(DWORD state);

// State held by the last report (what an interrogation reports again).
DWORD osr_current_state(void);

// The five sequences: a pending report, the hook (again while it answers 1),
// the settled report.
int32_t osr_start_sequence(void);
int32_t osr_stop_sequence(void);
int32_t osr_pause_sequence(void);
int32_t osr_continue_sequence(void);
int32_t osr_shutdown_sequence(void);

// Defined by the application. Given the attempt number (0, 1, ...), each
// returns 0 when finished, 1 when not finished yet, anything else on failure.
int32_t osr_hook_start(int32_t attempt);
int32_t osr_hook_stop(int32_t attempt);
int32_t osr_hook_pause(int32_t attempt);
int32_t osr_hook_continue(int32_t attempt);
int32_t osr_hook_shutdown(int32_t attempt);

// Framework state shared by its threads.
extern char osr_service_name[OSR_NAME_SIZE];
extern uint32_t osr_controls_accepted;
// 1 while the main thread waits for the handler registration, 0 once
// registered, 2 when the dispatcher or the registration failed.
extern std::atomic<int32_t> osr_registration_state;
#define OSR_REGISTRATION_DONE 0
#define OSR_REGISTRATION_WAITING 1
#define OSR_REGISTRATION_FAILED 2
// Checkpoint of the next pending report; never reset. Guarded by the status lock.
extern int32_t osr_checkpoint;
// Target of every status report, from the handler registration.
extern SERVICE_STATUS_HANDLE osr_status_handle;
// 1 while the application's work goes on; the application's main thread polls it.
extern std::atomic<int32_t> g_serviceRunning;

// Where status reports go: SetServiceStatus, unless a test watches the reports.
typedef BOOL(WINAPI* osr_status_reporter)(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
extern osr_status_reporter osr_report_status;
