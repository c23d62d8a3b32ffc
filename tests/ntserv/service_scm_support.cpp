/*
 * Helpers behind the SCM-level tests. TestService copies a service program into a new temp folder
 * with its settings file, runs it with a command tail and, on destruction, removes the installed
 * service, the settings file, the copy and the folder. ScmService holds manager and service
 * handles for status queries, controls and deletion, and WaitForState polls its status.
 * RemoveServiceByForce stops a running or paused service, ends the process of any that do not
 * stop, and deletes the service. CommandOutput captures a command's output through a temp file.
 */
#include "service_scm_support.h"

#include <stdio.h>

namespace {

// Deadline in milliseconds for a stop requested by RemoveServiceByForce, and again for an ended
// process to exit.
const DWORD kStopWaitMs = 15000;

}  // namespace

std::string ServiceSettings(const std::string& name, const std::string& more)
{
    // The section header line, then "ServiceName=" with the name and CRLF, then more as further
    // lines of the section, so more must end each of its lines with CRLF itself.
    return "[Corvane3.2]\r\nServiceName=" + name + "\r\n" + more;
}

std::string UniqueServiceName(const char* tag)
{
    // The process id separates runs in different processes; within one process each test must pass
    // its own tag.
    return std::string("osrtest_") + tag + "_" + std::to_string(GetCurrentProcessId());
}

std::string TestService::TestServiceProgram()
{
    return testsupport::BuildDirectory() + "tests\\ntserv\\ntserv_test_service.exe";
}

TestService::TestService(const std::string& name, const std::string& settings,
                         const std::string& program)
    : name_(name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The folder is named from the process id and tick count; two TestServices built in the same
    // tick of one process would share it.
    directory_ = std::string(temp) + "osr_" + std::to_string(GetCurrentProcessId()) + "_" +
                 std::to_string(GetTickCount()) + "\\";
    CreateDirectoryA(directory_.c_str(), nullptr);
    // Keeps the file name after the last backslash; a program path with none is taken whole, since
    // npos plus one wraps to 0.
    executable_ = directory_ + program.substr(program.find_last_of('\\') + 1);
    CopyFileA(program.c_str(), executable_.c_str(), FALSE);
    if (!settings.empty()) {
        settings_.reset(new testsupport::ScopedSettingsFile(directory_, settings));
    }
}

TestService::~TestService()
{
    // An empty name means nothing was installed under a name, so the SCM is left alone.
    if (!name_.empty()) {
        RemoveServiceByForce(name_);
    }
    settings_.reset();
    // The service's process may take a moment to let go of its image.
    testsupport::WaitUntil([this] { return DeleteFileA(executable_.c_str()) != FALSE; }, 10000);
    RemoveDirectoryA(directory_.c_str());
}

long TestService::Run(const std::string& tail, DWORD timeoutMs) const
{
    DWORD exitCode = 0;
    // The tail follows one blank after the quoted path; -1 whenever RunProcess reports failure.
    if (!testsupport::RunProcess("\"" + executable_ + "\" " + tail, timeoutMs, &exitCode)) {
        return -1;
    }
    return static_cast<long>(exitCode);
}

ScmService::ScmService(const std::string& name)
{
    // Full access, since tests start, control and delete through these handles.
    manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager_ != nullptr) {
        service_ = OpenServiceA(manager_, name.c_str(), SERVICE_ALL_ACCESS);
    }
    // openError_ holds the error of whichever open failed, manager or service.
    if (service_ == nullptr) {
        openError_ = GetLastError();
    }
}

ScmService::~ScmService()
{
    if (service_ != nullptr) {
        CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) {
        CloseServiceHandle(manager_);
    }
}

SERVICE_STATUS_PROCESS ScmService::Status() const
{
    // Zeroed, so a missing handle or failed query gives state 0 and process id 0; state 0 matches
    // no service state, so WaitForState then just runs out.
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (service_ != nullptr) {
        QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof status, &needed);
    }
    return status;
}

bool ScmService::WaitForState(DWORD state, DWORD timeoutMs) const
{
    return testsupport::WaitUntil([&] { return Status().dwCurrentState == state; }, timeoutMs);
}

void RemoveServiceByForce(const std::string& name)
{
    ScmService service(name);
    if (!service.exists()) {
        return;
    }
    SERVICE_STATUS_PROCESS status = service.Status();
    // A stopped service is deleted straight away.
    if (status.dwCurrentState != SERVICE_STOPPED) {
        // A service in a pending state (still starting, or stuck stopping) or one
        // that does not stop is ended.
        const bool settled = status.dwCurrentState == SERVICE_RUNNING ||
                             status.dwCurrentState == SERVICE_PAUSED;
        SERVICE_STATUS ignored;
        if (!settled || !ControlService(service.handle(), SERVICE_CONTROL_STOP, &ignored) ||
            !service.WaitForState(SERVICE_STOPPED, kStopWaitMs)) {
            // The process id is read again after the stop attempt.
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                         service.Status().dwProcessId);
            if (process != nullptr) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, kStopWaitMs);
                CloseHandle(process);
            }
            // Wine's SCM keeps the last reported state of a service whose
            // process was ended, so there is nothing more to wait for.
        }
    }
    // Deleted whatever the stop did; a failed deletion is ignored.
    DeleteService(service.handle());
}

std::string CommandOutput(const std::string& commandLine, DWORD timeoutMs)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string outputPath =
        std::string(temp) + "osr_out_" + std::to_string(GetCurrentProcessId()) + ".txt";
    DWORD exitCode = 0;
    // Output and errors both go to a file whose name is fixed per process, so two calls from one
    // process at once would share it; the exit code is ignored.
    testsupport::RunProcess("cmd.exe /c " + commandLine + " > \"" + outputPath + "\" 2>&1",
                            timeoutMs, &exitCode);
    const std::string output = testsupport::ReadFileText(outputPath);
    DeleteFileA(outputPath.c_str());
    return output;
}
