/*
 * Helpers shared by the tests. They locate the running executable and the build tree, read and
 * write whole files, and provide scoped objects that undo what they set up. TraceCapture collects
 * text lines from a monitor callback under a mutex and wakes waiters on each arrival. ChildProcess
 * wraps one created process and kills it on destruction if it is still running. RunProcess and
 * WaitUntil build bounded waits on top of these.
 */
#include "test_support.h"

#include <fstream>
#include <sstream>

namespace testsupport {

std::string ExecutablePath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ExecutableDirectory()
{
    const std::string path = ExecutablePath();
    // Keeps the trailing backslash. A path with no backslash gives an empty string, since npos + 1
    // wraps to 0.
    return path.substr(0, path.find_last_of('\\') + 1);
}

std::string BuildDirectory()
{
    // Test executables lie in tests/<group>/ of the build tree.
    std::string directory = ExecutableDirectory();
    for (int up = 0; up < 2; ++up) {
        directory.pop_back();
        directory = directory.substr(0, directory.find_last_of('\\') + 1);
    }
    return directory;
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string.
    text << in.rdbuf();
    return text.str();
}

bool WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Returns false when the file could not be opened or the write failed.
    return static_cast<bool>(out);
}

TraceCapture::TraceCapture()
{
    // The callback appends under mutex_, the same lock every reader takes, and wakes any
    // WaitForLine. started_ records whether the monitor started.
    started_ = monitor_.Start([this](DWORD processId, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({processId, text});
        arrived_.notify_all();
    });
}

std::vector<std::string> TraceCapture::Lines() const
{
    // Returns copies, so callers never hold references into the vector while the callback appends
    // to it.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& entry : entries_)
        lines.push_back(entry.text);
    return lines;
}

std::vector<std::string> TraceCapture::LinesOf(DWORD processId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& entry : entries_) {
        if (entry.processId == processId)
            lines.push_back(entry.text);
    }
    return lines;
}

std::string TraceCapture::WaitForLine(const std::string& text, DWORD timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::string found;
    // The predicate scans every entry, including those that arrived before the call, so an earlier
    // line is found at once. On timeout, found stays empty.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& entry : entries_) {
            if (entry.text.find(text) != std::string::npos) {
                // The first match in arrival order is the one returned.
                found = entry.text;
                return true;
            }
        }
        return false;
    });
    return found;
}

void TraceCapture::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

ScopedSettingsFile::ScopedSettingsFile(const std::string& directory, const std::string& content)
    : path_(directory + "Corvane.ini")
{
    // The write's result is not checked; the destructor removes the file either way.
    WriteFileText(path_, content);
}

ScopedSettingsFile::~ScopedSettingsFile()
{
    DeleteFileA(path_.c_str());
}

ScopedRegistryKey::ScopedRegistryKey(HKEY root, const std::string& subKey)
    : root_(root), subKey_(subKey)
{
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
        key_ = nullptr;
}

ScopedRegistryKey::~ScopedRegistryKey()
{
    if (key_ != nullptr) {
        RegCloseKey(key_);
        // Deletes the whole subtree, including any values or subkeys written through this object.
        RegDeleteTreeA(root_, subKey_.c_str());
    }
}

bool ScopedRegistryKey::SetString(const std::string& name, const std::string& value)
{
    // The size counts the terminating NUL, which REG_SZ data must include.
    return SetRaw(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

bool ScopedRegistryKey::SetRaw(const std::string& name, DWORD type, const void* data, DWORD size)
{
    return key_ != nullptr &&
           RegSetValueExA(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
               ERROR_SUCCESS;
}

ScopedWindowsVersion::ScopedWindowsVersion(const std::string& exeName, const std::string& version)
    : key_(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\" + exeName)
{
    // Wine reads per-executable settings under AppDefaults; the key and its Version value are
    // deleted when key_ is destroyed.
    key_.SetString("Version", version);
}

ChildProcess::~ChildProcess()
{
    if (info_.hProcess != nullptr) {
        // A child that is still running is terminated before its handles are closed.
        if (Running())
            Kill();
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
}

bool ChildProcess::Start(const std::string& commandLine, const std::string& currentDirectory)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // CreateProcessA may write into the command line, so it gets a private, writable copy.
    std::string mutableLine = commandLine;
    // An empty directory is passed as null, so the child inherits the caller's current directory.
    return CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                          currentDirectory.empty() ? nullptr : currentDirectory.c_str(),
                          &startup, &info_) != FALSE;
}

bool ChildProcess::Wait(DWORD timeoutMs)
{
    return info_.hProcess != nullptr &&
           WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool ChildProcess::Running() const
{
    return info_.hProcess != nullptr && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

DWORD ChildProcess::ExitCode() const
{
    // Stays STILL_ACTIVE when no process was started.
    DWORD code = STILL_ACTIVE;
    if (info_.hProcess != nullptr)
        GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

void ChildProcess::Kill()
{
    if (info_.hProcess != nullptr) {
        TerminateProcess(info_.hProcess, 1);
        // Waits up to five seconds for the termination to take effect.
        WaitForSingleObject(info_.hProcess, 5000);
    }
}

bool RunProcess(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode,
                const std::string& currentDirectory)
{
    ChildProcess child;
    if (!child.Start(commandLine, currentDirectory))
        return false;
    if (!child.Wait(timeoutMs)) {
        // A child that outlives the timeout is killed and reported as a failure, so no process is
        // left behind.
        child.Kill();
        return false;
    }
    if (exitCode != nullptr)
        *exitCode = child.ExitCode();
    return true;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // The condition is checked before the deadline, so even a zero timeout checks it once.
        if (condition())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        // Polls every 20 ms.
        Sleep(20);
    }
}

}  // namespace testsupport
