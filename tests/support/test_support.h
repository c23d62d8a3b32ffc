// What many tests under Wine need: captured debugger output, settings files
// beside executables, registry keys, child processes with deadlines.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dbwin_monitor.h"

namespace testsupport {

// Full path of the running test executable, and its directory with the final backslash.
std::string ExecutablePath();
std::string ExecutableDirectory();

// Directory of this test binary's build tree (where the other built programs lie).
std::string BuildDirectory();

// Reads a whole file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
bool WriteFileText(const std::string& path, const std::string& text);

// Collects the debugger output of every process while it lives.
class TraceCapture {
public:
    TraceCapture();
    bool started() const { return started_; }

    std::vector<std::string> Lines() const;
    // Lines written by one process.
    std::vector<std::string> LinesOf(DWORD processId) const;
    // Waits until a line holding the text has arrived; returns it, or "" after the timeout.
    std::string WaitForLine(const std::string& text, DWORD timeoutMs) const;
    void Clear();

private:
    struct Entry {
        DWORD processId;
        std::string text;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Entry> entries_;
    DbwinMonitor monitor_;
    bool started_ = false;
};

// Writes Corvane.ini with the given content into a directory (with final
// backslash) and removes it again when it goes out of scope.
class ScopedSettingsFile {
public:
    ScopedSettingsFile(const std::string& directory, const std::string& content);
    explicit ScopedSettingsFile(const std::string& content)
        : ScopedSettingsFile(ExecutableDirectory(), content) {}
    ~ScopedSettingsFile();
    ScopedSettingsFile(const ScopedSettingsFile&) = delete;
    ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Creates a registry key (and its parents) and deletes it with everything below
// it when it goes out of scope.
class ScopedRegistryKey {
public:
    ScopedRegistryKey(HKEY root, const std::string& subKey);
    ~ScopedRegistryKey();
    ScopedRegistryKey(const ScopedRegistryKey&) = delete;
    ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;
    bool ok() const { return key_ != nullptr; }
    bool SetString(const std::string& name, const std::string& value);
    // Stores raw bytes with the given type (for values stored without terminator).
    bool SetRaw(const std::string& name, DWORD type, const void* data, DWORD size);

private:
    HKEY root_;
    std::string subKey_;
    HKEY key_ = nullptr;
};

// Makes Wine report a Windows version ("nt40", "win2k", "winxp", "win7",
// "win10") to one executable by its file name, until it goes out of scope.
class ScopedWindowsVersion {
public:
    ScopedWindowsVersion(const std::string& exeName, const std::string& version);

private:
    ScopedRegistryKey key_;
};

// A started child process; killed by the destructor if still running.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::string& commandLine, const std::string& currentDirectory = "");
    // Waits for the end; false when the deadline passed first.
    bool Wait(DWORD timeoutMs);
    bool Running() const;
    DWORD ExitCode() const;
    DWORD ProcessId() const { return info_.dwProcessId; }
    HANDLE Handle() const { return info_.hProcess; }
    void Kill();

private:
    PROCESS_INFORMATION info_ = {};
};

// Runs a command to its end with a deadline. Returns false when it could not be
// started or did not end in time (it is then killed); exitCode receives its code.
bool RunProcess(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode,
                const std::string& currentDirectory = "");

// Polls a condition every 20 ms until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

}  // namespace testsupport
