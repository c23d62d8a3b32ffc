// Dalmere laid out as installed, for tests that run the real program: the
// executable beside Corvane.ini, HMEvent.dll and hmkmgr.dll; TokenMgr.dll in
// a provider folder that the registry names; the registration tools in the
// maker's tool folder. The stand-ins read the world of a ScopedTokenWorld.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"
#include "token_world.h"

namespace daemontest {

// Which built stand-ins are installed under the names Dalmere loads; an empty
// name leaves that library out.
struct InstallOptions {
    std::string tokenManager = "TokenMgr.dll";
    std::string eventLibrary = "HMEvent.dll";
    std::string deviceLibrary = "hmkmgr.dll";
};

// The maker's tool folder under "Program Files (x86)" with the stand-ins of
// both registration tools; what the test put there is removed at the end.
class ScopedMakerTools {
public:
    ScopedMakerTools();
    ~ScopedMakerTools();
    ScopedMakerTools(const ScopedMakerTools&) = delete;
    ScopedMakerTools& operator=(const ScopedMakerTools&) = delete;
    bool ok() const { return ok_; }
    const std::string& folder() const { return folder_; }
    // Puts a copy of the bundle into the folder as trust_chain.p7b.
    bool PlaceBundle(const std::string& bundlePath);

private:
    std::string programFolder_;
    std::string folder_;
    bool ok_ = false;
};

class DalmereInstall {
public:
    explicit DalmereInstall(const InstallOptions& options = InstallOptions());
    ~DalmereInstall();
    DalmereInstall(const DalmereInstall&) = delete;
    DalmereInstall& operator=(const DalmereInstall&) = delete;

    bool ok() const { return ok_; }
    const std::string& directory() const { return directory_; }
    std::string executable() const { return directory_ + "Dalmere.exe"; }
    const std::string& mutexName() const { return mutexName_; }
    const std::string& cacheName() const { return cacheName_; }

private:
    std::string directory_;
    std::string providerDirectory_;
    std::string mutexName_;
    std::string cacheName_;
    std::vector<std::string> files_;
    std::unique_ptr<standins::ScopedProvider> provider_;
    bool ok_ = false;
};

// One running Dalmere.
class DalmereProcess {
public:
    bool Start(const DalmereInstall& install);
    // Its main dialog, found by the caption "HMKeyDaemon"; null after the deadline.
    HWND WaitForDialog(DWORD timeoutMs);
    // A message box it shows (caption "Dalmere"); null after the deadline.
    HWND WaitForMessageBox(DWORD timeoutMs);
    // Ends it the way a user's close does: SC_CLOSE to the dialog. True when it
    // ended within the deadline.
    bool Close(DWORD timeoutMs);
    testsupport::ChildProcess& child() { return child_; }
    DWORD id() const { return child_.ProcessId(); }

private:
    testsupport::ChildProcess child_;
    HWND dialog_ = nullptr;
};

// A top-level window of the process with this class and caption; null when none.
HWND FindProcessWindow(DWORD processId, const char* className, const char* caption);
// The text of a message box's label.
std::string MessageBoxText(HWND box);
// Presses the OK button of a message box.
void PressOk(HWND box);

// The time stamp of a journal entry in milliseconds, for distances between entries.
int64_t JournalTimeMs(const standins::JournalEntry& entry);
// The entries one process made.
std::vector<standins::JournalEntry> EntriesOf(const std::vector<standins::JournalEntry>& journal,
                                              DWORD processId);
// The functions of the entries, in journal order.
std::vector<std::string> FunctionsOf(const std::vector<standins::JournalEntry>& entries);

}  // namespace daemontest
