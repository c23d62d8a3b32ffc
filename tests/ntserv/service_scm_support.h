// A copy of a service program (the framework's test service unless given) in a
// folder of its own, with its own settings file, so that each test installs a
// service of its own name. The service is stopped (or its process ended) and
// deleted at the end, and the folder removed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "test_support.h"

class TestService {
public:
    // name: the name the service is installed under (removed at the end);
    // settings: the whole settings file, or "" for none.
    TestService(const std::string& name, const std::string& settings,
                const std::string& program = TestServiceProgram());
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    const std::string& name() const { return name_; }
    const std::string& executable() const { return executable_; }
    const std::string& directory() const { return directory_; }
    // The framework's test service as built.
    static std::string TestServiceProgram();
    // Runs the executable with this command tail (appended after one blank);
    // returns its exit code, or -1 when it did not end within the deadline.
    long Run(const std::string& tail, DWORD timeoutMs = 60000) const;

private:
    std::string name_;
    std::string directory_;
    std::string executable_;
    std::unique_ptr<testsupport::ScopedSettingsFile> settings_;
};

// A settings file that names the service, with further lines of the section.
std::string ServiceSettings(const std::string& name, const std::string& more = "");

// A test service name unique to this process and tag.
std::string UniqueServiceName(const char* tag);

// SCM access for the checks; every handle is closed by the destructor.
class ScmService {
public:
    explicit ScmService(const std::string& name);
    ~ScmService();
    ScmService(const ScmService&) = delete;
    ScmService& operator=(const ScmService&) = delete;
    bool exists() const { return service_ != nullptr; }
    SC_HANDLE handle() const { return service_; }
    DWORD openError() const { return openError_; }
    SERVICE_STATUS_PROCESS Status() const;
    // Waits until the service reports the state; false after the deadline.
    bool WaitForState(DWORD state, DWORD timeoutMs) const;

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    DWORD openError_ = 0;
};

// Stops and deletes a service by name if it exists; ends its process when it
// does not stop. Used by the clean-up and by tests that installed by hand.
void RemoveServiceByForce(const std::string& name);

// Runs a command through cmd.exe and returns what it wrote to its output.
std::string CommandOutput(const std::string& commandLine, DWORD timeoutMs = 30000);
