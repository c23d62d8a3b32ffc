#include "sorvent_installation.h"

#include <dbt.h>
#include <stddef.h>

#include <vector>

#include "test_support.h"

// Device interface classes used for broadcasts; disk and CD-ROM arrivals are taken by the relay,
// HID ones are not.
const GUID kDiskInterface = {0x53f56307, 0xb6bf, 0x11d0,
                             {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
const GUID kCdromInterface = {0x53f56308, 0xb6bf, 0x11d0,
                              {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
const GUID kHidInterface = {0x4d1e55b2, 0xf16f, 0x11cf,
                            {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

std::string SorventProgram()
{
    return testsupport::BuildDirectory() + "relay\\Sorvent.exe";
}

// Builds a disk interface path with the Helmark vendor and mixed case, with the serial as its only
// varying part.
std::string DiskTokenPath(const std::string& serial)
{
    return "\\\\?\\USBSTOR#Disk&Ven_Helmark&Prod_Token#" + serial +
           "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

SorventInstallation::SorventInstallation(const char* tag, const standins::TokenWorld& world,
                                         const std::string& moreSettings,
                                         const SorventLibraries& libraries)
{
    // Every name is derived from the unique service name, so installations never share a provider,
    // mutex or service.
    name_ = UniqueServiceName(tag);
    provider_ = "Sorvent Test CSP " + name_;
    mutexName_ = "SorventTestRelay_" + name_;
    world_.reset(new standins::ScopedTokenWorld(world, standins::ScopedTokenWorld::kRegistry));
    service_.reset(new TestService(name_,
                                   ServiceSettings(name_, "ProviderName=" + provider_ +
                                                              "\r\ng_oneMonitor=" + mutexName_ +
                                                              "\r\n" + moreSettings),
                                   SorventProgram()));
    const std::string directory = service_->directory();
    registeredProvider_.reset(new standins::ScopedProvider(provider_, directory));
    char windows[MAX_PATH] = "";
    GetWindowsDirectoryA(windows, sizeof windows);
    // The device library goes into the Windows directory, the token manager into the service's own
    // directory.
    deviceLibrary_ = std::string(windows) + "\\hmkmgr.dll";
    // Steps chain with &&, so a failed step skips the rest; an empty library name means that
    // library is not installed.
    ok_ = world_->ok() && registeredProvider_->ok() &&
          (libraries.tokenManager.empty() ||
           standins::InstallStandin(libraries.tokenManager, directory, "TokenMgr.dll")) &&
          (libraries.deviceLibrary.empty() ||
           standins::InstallStandin(libraries.deviceLibrary, std::string(windows) + "\\",
                                    "hmkmgr.dll"));
    // A library left out must not be found from an earlier installation.
    if (libraries.deviceLibrary.empty()) {
        // A missing file counts as success here, so ok_ stays true when there was nothing to
        // delete.
        ok_ = ok_ && (DeleteFileA(deviceLibrary_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND);
    }
}

SorventInstallation::~SorventInstallation()
{
    // The service's process holds both libraries until it has ended.
    RemoveServiceByForce(name_);
    // Each delete is retried for up to 10 seconds while the service's process lets go of the file;
    // the outcome is not checked.
    testsupport::WaitUntil(
        [this] {
            return DeleteFileA(deviceLibrary_.c_str()) != FALSE ||
                   GetLastError() == ERROR_FILE_NOT_FOUND;
        },
        10000);
    const std::string tokenManager = service_->directory() + "TokenMgr.dll";
    testsupport::WaitUntil(
        [&] {
            return DeleteFileA(tokenManager.c_str()) != FALSE ||
                   GetLastError() == ERROR_FILE_NOT_FOUND;
        },
        10000);
}

bool SorventInstallation::InstallAndStart()
{
    // Installation is the program's "-i" run, and any exit code but 0 counts as failure.
    if (!ok_ || service_->Run("-i") != 0) {
        return false;
    }
    ScmService service(name_);
    // Start succeeds only once the service is seen running within 20 seconds.
    return service.exists() && StartServiceA(service.handle(), 0, nullptr) &&
           service.WaitForState(SERVICE_RUNNING, 20000);
}

DWORD SorventInstallation::ProcessId() const
{
    // The process id comes from the service control manager's status of the service.
    return ScmService(name_).Status().dwProcessId;
}

HWND FindRelayWindow(DWORD timeoutMs)
{
    HWND window = nullptr;
    testsupport::WaitUntil(
        [&] {
            // Returns nullptr if no window with this class and title appears before the timeout.
            window = FindWindowA("TarselKEYMONITOR", "TarselKeyMonitor");
            return window != nullptr;
        },
        timeoutMs);
    return window;
}

bool SendInterfaceBroadcast(HWND window, WPARAM event, const GUID& interfaceClass,
                            const std::string& path)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    // Zero-filled and sized for the header, the path and its terminating zero; a path of 70
    // characters gives nameOffset + 71 bytes.
    std::vector<char> buffer(nameOffset + path.size() + 1, '\0');
    DEV_BROADCAST_DEVICEINTERFACE_A* broadcast =
        reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(buffer.data());
    // The declared size covers the whole buffer, terminating zero included.
    broadcast->dbcc_size = static_cast<DWORD>(buffer.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = interfaceClass;
    memcpy(buffer.data() + nameOffset, path.c_str(), path.size() + 1);
    DWORD_PTR result = 0;
    // Returns true only if the window handled the message within 20 seconds; whether a path was
    // taken is not reported.
    return SendMessageTimeoutA(window, WM_DEVICECHANGE, event,
                               reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL, 20000,
                               &result) != 0;
}
