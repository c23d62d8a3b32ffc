// One Dalmere run shared by the scenarios of a test suite: the daemon takes
// seconds to start, so the scenarios of one mode follow each other in one run.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "dalmere_install.h"
#include "test_support.h"
#include "token_world.h"

namespace daemontest {

// Start-up holds a 5 s pause on 64-bit systems; the deadlines leave ample room.
const DWORD kStartDeadlineMs = 60000;
const DWORD kEndDeadlineMs = 30000;
// Reports come from worker threads; the pre-2000 storage wait alone may take 30 s.
const DWORD kReportDeadlineMs = 45000;

standins::TokenWorld WorldWith(const std::vector<std::string>& paths);

class MonitorRun {
public:
    // Starts Dalmere under the Windows version ("nt40", "winxp", "win7") with
    // the world; ok() tells whether its dialog came up.
    MonitorRun(const std::string& windowsVersion, const standins::TokenWorld& world,
               const InstallOptions& options = InstallOptions());
    bool ok() const { return dialog_ != nullptr; }
    HWND dialog() const { return dialog_; }
    DalmereProcess& process() { return process_; }
    standins::ScopedTokenWorld& world() { return world_; }

    // The paths the function was called with so far, in journal order.
    std::vector<std::string> Reported(const std::string& function) const;
    // Waits until the function was called count times; returns the paths.
    std::vector<std::string> WaitForReports(const std::string& function, size_t count) const;
    // Number of journal entries of the function.
    size_t Count(const std::string& function) const;

private:
    testsupport::ScopedWindowsVersion version_;
    standins::ScopedTokenWorld world_;
    ScopedMakerTools tools_;
    DalmereInstall install_;
    DalmereProcess process_;
    HWND dialog_ = nullptr;
};

}  // namespace daemontest
