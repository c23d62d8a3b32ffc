// What the reliability tests watch of a running Sorvent from outside: its
// process, the devices its workers hold open (from the stand-ins' journal)
// and whether its handles and memory come back down.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "process_usage.h"
#include "token_world.h"

// The service's process, held open so that its end and exit code can be seen.
class ServiceProcess {
public:
    explicit ServiceProcess(DWORD processId);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;
    bool ok() const { return process_ != nullptr; }
    bool Running() const;
    // Waits for the end; false when it is still running after the deadline.
    bool WaitForEnd(DWORD timeoutMs) const;
    DWORD ExitCode() const;

private:
    HANDLE process_ = nullptr;
};

// Device handles that OpenHmDev gave out and CloseHmDev has not taken back.
std::vector<std::string> OpenDevices(const standins::ScopedTokenWorld& world);
// Waits until every device opened has been closed again.
bool WaitForDevicesClosed(const standins::ScopedTokenWorld& world, DWORD timeoutMs = 15000);

// The usage of a Sorvent whose relay is up (its window thread has started) and
// whose threads have come to rest: two readings a moment apart agree.
bool ReadSettledUsage(DWORD processId, testsupport::ProcessUsage* usage);

// Handles and private bytes may rise and fall while threads come and go; what
// ends must give back what it took. Waits for the handle count to come back
// within a small slack of `before`, then checks both.
void ExpectUsageLevels(DWORD processId, const testsupport::ProcessUsage& before);
