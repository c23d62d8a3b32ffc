// Sorvent installed as a service the way an installation lays it out: the
// program and Corvane.ini in a folder of their own, the token manager found
// through the provider's registry entry, hmkmgr.dll in the service's current
// directory (the Windows directory), the simulated token world reached through
// the registry. Everything is removed again at the end.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "service_scm_support.h"
#include "token_world.h"

// Which built stand-ins are installed under the names Sorvent loads; an empty
// name leaves that library out.
struct SorventLibraries {
    std::string tokenManager = "TokenMgr.dll";
    std::string deviceLibrary = "hmkmgr.dll";
};

class SorventInstallation {
public:
    explicit SorventInstallation(const char* tag, const standins::TokenWorld& world,
                                 const std::string& moreSettings = "",
                                 const SorventLibraries& libraries = SorventLibraries());
    ~SorventInstallation();
    SorventInstallation(const SorventInstallation&) = delete;
    SorventInstallation& operator=(const SorventInstallation&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    std::string settingsPath() const { return service_->directory() + "Corvane.ini"; }
    const std::string& provider() const { return provider_; }
    const std::string& mutexName() const { return mutexName_; }
    standins::ScopedTokenWorld& world() { return *world_; }
    TestService& service() { return *service_; }

    // Installs and starts the service and waits until it reports running.
    bool InstallAndStart();
    // Process id of the running service, 0 when none.
    DWORD ProcessId() const;

private:
    std::string name_;
    std::string provider_;
    std::string mutexName_;
    std::string deviceLibrary_;
    bool ok_ = false;
    std::unique_ptr<standins::ScopedTokenWorld> world_;
    std::unique_ptr<TestService> service_;
    std::unique_ptr<standins::ScopedProvider> registeredProvider_;
};

// The relay's hidden window, once the relay has started it; null after the deadline.
HWND FindRelayWindow(DWORD timeoutMs = 10000);

// The Sorvent program as built.
std::string SorventProgram();

// The interface path of a token on the disk interface class.
std::string DiskTokenPath(const std::string& serial);

// Sends a device-interface arrival (or another event) with the path to a window,
// as the system announces a device to every window of another process.
bool SendInterfaceBroadcast(HWND window, WPARAM event, const GUID& interfaceClass,
                            const std::string& path);

extern const GUID kDiskInterface;
extern const GUID kCdromInterface;
extern const GUID kHidInterface;
