#include "dalmere_install.h"

#include <stdio.h>
#include <string.h>

namespace daemontest {

namespace {

// The process id keeps runs in different processes apart, and the interlocked counter keeps
// installs within one process apart: e.g. "4120-1", then "4120-2".
std::string UniqueSuffix()
{
    static volatile LONG sequence = 0;
    return std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(InterlockedIncrement(&sequence));
}

// A folder that is already there counts as success, so a leftover from an earlier run does not
// fail the setup.
bool EnsureDirectory(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

ScopedMakerTools::ScopedMakerTools()
{
    char systemDirectory[MAX_PATH] = "";
    GetSystemDirectoryA(systemDirectory, MAX_PATH);
    // Takes only the drive letter of the system directory, e.g. "C:\Windows\system32" gives
    // "C:\Program Files (x86)\KALDRON\".
    programFolder_ = std::string(1, systemDirectory[0]) + ":\\Program Files (x86)\\KALDRON\\";
    folder_ = programFolder_ + "KALDRON tool\\";
    // The && chain stops at the first failing step, leaving ok_ false.
    ok_ = EnsureDirectory(programFolder_) && EnsureDirectory(folder_) &&
          standins::InstallStandin("KALDRONPKCSUtil.exe", folder_, "KALDRONPKCSUtil.exe") &&
          standins::InstallStandin("KALDRONPKCSUtil64.exe", folder_, "KALDRONPKCSUtil64.exe");
}

bool ScopedMakerTools::PlaceBundle(const std::string& bundlePath)
{
    return CopyFileA(bundlePath.c_str(), (folder_ + "trust_chain.p7b").c_str(), FALSE) != FALSE;
}

// Files go before folders because RemoveDirectoryA fails on a folder that is not empty; a folder
// that still holds other files is left in place.
ScopedMakerTools::~ScopedMakerTools()
{
    DeleteFileA((folder_ + "trust_chain.p7b").c_str());
    DeleteFileA((folder_ + "KALDRONPKCSUtil.exe").c_str());
    DeleteFileA((folder_ + "KALDRONPKCSUtil64.exe").c_str());
    RemoveDirectoryA(folder_.c_str());
    RemoveDirectoryA(programFolder_.c_str());
}

DalmereInstall::DalmereInstall(const InstallOptions& options)
{
    char temp[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, temp);
    const std::string suffix = UniqueSuffix();
    // The trailing backslash lets file names be appended directly.
    directory_ = std::string(temp) + "dalmere-" + suffix + "\\";
    providerDirectory_ = directory_ + "provider\\";
    // Unique mutex and cache names keep concurrent daemons from sharing them.
    mutexName_ = "DalmereTest-" + suffix;
    cacheName_ = "P11Cache-" + suffix;
    const std::string providerName = "Dalmere Test CSP " + suffix;
    if (!EnsureDirectory(directory_) || !EnsureDirectory(providerDirectory_))
        return;

    // Every later step ANDs into ok_, so one failure sticks while the remaining steps still run.
    ok_ = CopyFileA((testsupport::BuildDirectory() + "daemon\\Dalmere.exe").c_str(),
                    executable().c_str(), FALSE) != FALSE;
    // Recorded even when the copy failed, so the destructor still tries to delete it.
    files_.push_back(executable());
    // The references bind to the caller's options and members, which outlive this loop.
    const struct {
        const std::string& builtName;
        const std::string& directory;
        const char* asName;
    } libraries[] = {
        {options.tokenManager, providerDirectory_, "TokenMgr.dll"},
        {options.eventLibrary, directory_, "HMEvent.dll"},
        {options.deviceLibrary, directory_, "hmkmgr.dll"},
    };
    for (const auto& library : libraries) {
        // An empty name installs no library of that kind.
        if (library.builtName.empty())
            continue;
        // InstallStandin comes first in the && so it runs even after an earlier failure.
        ok_ = standins::InstallStandin(library.builtName, library.directory, library.asName) && ok_;
        files_.push_back(library.directory + library.asName);
    }

    const std::string settings = "[Corvane3.2]\r\nProviderName=" + providerName +
                                 "\r\ng_oneHMCertM_Kaldron=" + mutexName_ +
                                 "\r\nP11CachePin=" + cacheName_ + "\r\n";
    ok_ = testsupport::WriteFileText(directory_ + "Corvane.ini", settings) && ok_;
    files_.push_back(directory_ + "Corvane.ini");

    // The provider points at the provider subfolder, where TokenMgr.dll was placed.
    provider_ = std::make_unique<standins::ScopedProvider>(providerName, providerDirectory_);
    ok_ = provider_->ok() && ok_;
}

DalmereInstall::~DalmereInstall()
{
    // The provider registration is removed before the files it names.
    provider_.reset();
    // Wine lets go of an ended program's image a moment after the end: the
    // folder may still be in use for a while.
    testsupport::WaitUntil(
        [&] {
            for (const std::string& file : files_)
                DeleteFileA(file.c_str());
            RemoveDirectoryA(providerDirectory_.c_str());
            // Done once the folder is removed or already gone; any other error retries the whole
            // deletion until the 10 second limit.
            return RemoveDirectoryA(directory_.c_str()) ||
                   GetLastError() == ERROR_FILE_NOT_FOUND ||
                   GetLastError() == ERROR_PATH_NOT_FOUND;
        },
        10000);
}

bool DalmereProcess::Start(const DalmereInstall& install)
{
    // The install folder becomes the working directory, so Corvane.ini and the libraries beside
    // the executable are found there.
    return child_.Start("\"" + install.executable() + "\"", install.directory());
}

namespace {

struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Longer class names or captions are truncated, and a truncated one never equals the searched
    // string.
    char className[64] = "";
    char caption[128] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, caption, sizeof caption);
    if (owner == search->processId && strcmp(className, search->className) == 0 &&
        strcmp(caption, search->caption) == 0) {
        search->found = window;
        // FALSE ends EnumWindows at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const char* className, const char* caption)
{
    WindowSearch search = {processId, className, caption, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND DalmereProcess::WaitForDialog(DWORD timeoutMs)
{
    testsupport::WaitUntil(
        [&] {
            // Kept in dialog_ so that Close can reuse it.
            dialog_ = FindProcessWindow(id(), "#32770", "HMKeyDaemon");
            // Stops waiting early when the process has ended, returning null.
            return dialog_ != nullptr || !child_.Running();
        },
        timeoutMs);
    return dialog_;
}

HWND DalmereProcess::WaitForMessageBox(DWORD timeoutMs)
{
    HWND box = nullptr;
    testsupport::WaitUntil(
        [&] {
            box = FindProcessWindow(id(), "#32770", "Dalmere");
            return box != nullptr || !child_.Running();
        },
        timeoutMs);
    return box;
}

bool DalmereProcess::Close(DWORD timeoutMs)
{
    // Waits for the dialog only when none has been found yet.
    if (dialog_ == nullptr && WaitForDialog(timeoutMs) == nullptr)
        return false;
    PostMessageA(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    // True only when the process ends within the timeout.
    return child_.Wait(timeoutMs);
}

std::string MessageBoxText(HWND box)
{
    char text[256] = "";
    // Takes the first Static child that has text, or "" when there is none.
    for (HWND label = FindWindowExA(box, nullptr, "Static", nullptr); label != nullptr;
         label = FindWindowExA(box, label, "Static", nullptr)) {
        if (GetWindowTextA(label, text, sizeof text) > 0)
            break;
    }
    return text;
}

void PressOk(HWND box)
{
    // Posted, so this call does not wait for the box's thread.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

int64_t JournalTimeMs(const standins::JournalEntry& entry)
{
    SYSTEMTIME time = {};
    unsigned year, month, day, hour, minute, second, millisecond;
    // Expects all seven fields, as in "2024-01-02 03:04:05.678"; any other shape gives -1.
    if (sscanf(entry.time.c_str(), "%u-%u-%u %u:%u:%u.%u", &year, &month, &day, &hour, &minute,
               &second, &millisecond) != 7)
        return -1;
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    time.wMilliseconds = static_cast<WORD>(millisecond);
    FILETIME fileTime;
    // Out-of-range field values make the conversion fail, which also gives -1.
    if (!SystemTimeToFileTime(&time, &fileTime))
        return -1;
    ULARGE_INTEGER ticks;
    ticks.LowPart = fileTime.dwLowDateTime;
    ticks.HighPart = fileTime.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks, so dividing by 10000 gives milliseconds: 1 second =
    // 10,000,000 ticks → 1000.
    return static_cast<int64_t>(ticks.QuadPart / 10000);
}

std::vector<standins::JournalEntry> EntriesOf(const std::vector<standins::JournalEntry>& journal,
                                              DWORD processId)
{
    // Keeps the journal's order.
    std::vector<standins::JournalEntry> entries;
    for (const auto& entry : journal) {
        if (entry.processId == processId)
            entries.push_back(entry);
    }
    return entries;
}

std::vector<std::string> FunctionsOf(const std::vector<standins::JournalEntry>& entries)
{
    std::vector<std::string> functions;
    for (const auto& entry : entries)
        functions.push_back(entry.function);
    return functions;
}

}  // namespace daemontest
