/*
 * Checks the device broadcast tool by running it as a separate process and watching what arrives
 * at a hidden window in this one. TargetWindow puts that window on its own thread with a message
 * loop, and TargetProc copies each WM_DEVICECHANGE into g_received under g_lock. The test thread
 * reads that list through ReceivedSoFar once the tool has exited. The tool finds the window by
 * class name, by title or by sending to all top-level windows, and it reports bad arguments and a
 * missing window through distinct exit codes.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tool_process.h"

namespace {

// The tests spell this class name and this title out literally in their command lines, so changing
// one here means changing them there too.
const char kWindowClass[] = "CorvaneBroadcastTarget";
const char kWindowTitle[] = "Corvane broadcast target";

// What one WM_DEVICECHANGE brought, read in the receiving process.
struct Received {
    // The DBT_ event code exactly as it came in wParam.
    WPARAM event;
    // False when lParam was zero, as it is for a bare event code with no structure behind it.
    bool hasData;
    // Stays 0 when there is no header.
    DWORD deviceType;
    // Filled only for device interface broadcasts; volume and bare events leave it empty.
    std::string name;
    GUID classGuid;
    // Filled only for volume broadcasts.
    DWORD unitMask;
};

// Guards g_received, which TargetProc writes on the window thread and ReceivedSoFar reads on the
// test thread.
std::mutex g_lock;
std::vector<Received> g_received;

// Reads the structure behind lParam while the message is being handled and keeps only copies, so
// nothing points into the sender's data afterwards.
LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE) {
        // Fields the broadcast type does not carry keep these defaults: type 0, empty name, zero
        // GUID, mask 0.
        Received entry = {wParam, lParam != 0, 0, "", {}, 0};
        if (lParam != 0) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            entry.deviceType = header->dbch_devicetype;
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                // The ANSI form is read, so the name is taken as a narrow string ending at its
                // first zero byte.
                const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
                entry.name = broadcast->dbcc_name;
                entry.classGuid = broadcast->dbcc_classguid;
            } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
                entry.unitMask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
            }
        }
        std::lock_guard<std::mutex> lock(g_lock);
        g_received.push_back(entry);
        // Every device event is answered with TRUE; all other messages go to the default
        // procedure.
        return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden top-level window on a thread of its own, as the programs have.
class TargetWindow {
public:
    // Clears the shared list first, so each test sees only the messages sent while its own window
    // exists.
    TargetWindow()
    {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            g_received.clear();
        }
        // Manual reset and unsignaled; the thread sets it once the window exists, or once creation
        // has failed.
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = TargetProc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = kWindowClass;
            RegisterClassA(&windowClass);
            // No parent and no WS_VISIBLE, so the window is top-level and hidden, which is what
            // the tool's class, title and --all lookups need.
            window_ = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
            // Recorded before the event is set, so the destructor has a thread to post WM_QUIT to.
            threadId_ = GetCurrentThreadId();
            SetEvent(ready);
            MSG message;
            // GetMessageA returns 0 on WM_QUIT and -1 on error, and either one ends the loop.
            while (GetMessageA(&message, nullptr, 0, 0) > 0) {
                DispatchMessageA(&message);
            }
            if (window_ != nullptr) {
                // Destroyed here rather than in the destructor, because only the thread that
                // created a window may destroy it.
                DestroyWindow(window_);
            }
            // Unregistering lets the next test's TargetWindow register the same class name again.
            UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
        });
        // Waits at most 10 seconds; if creation failed, created() reports it.
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
    }
    ~TargetWindow()
    {
        // The loop reads thread messages as well as window messages, so WM_QUIT posted to the
        // thread ends it and join can return.
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool created() const { return window_ != nullptr; }

private:
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
    std::thread thread_;
};

std::vector<Received> ReceivedSoFar()
{
    std::lock_guard<std::mutex> lock(g_lock);
    // Returns a copy taken under the lock, so the caller can inspect it without racing the window
    // thread.
    return g_received;
}

DWORD RunTool(const std::string& arguments, std::string* output)
{
    // Left at 99 when the tool cannot be started, because RunCapturing only writes the exit code
    // after CreateProcessA succeeds; any assertion expecting 0, 1 or 2 then fails.
    DWORD exitCode = 99;
    // EXPECT rather than ASSERT, because an ASSERT cannot return a value from a helper; a tool
    // that fails to start is still recorded as a test failure.
    EXPECT_TRUE(tooltest::RunCapturing("\"" + tooltest::ToolPath("devbroadcast.exe") + "\" " + arguments,
                                       60000, &exitCode, output));
    return exitCode;
}

TEST(DevBroadcast, InterfaceArrivalReachesAnotherProcessWithPathAndClassIntact)
{
    TargetWindow target;
    ASSERT_TRUE(target.created());
    // Longer than any buffer the programs keep, so a cut on the way would show.
    const std::string path = "\\\\?\\USBSTOR#Disk&Ven_HelMark#" + std::string(400, 'x') +
                             "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    std::string output;
    ASSERT_EQ(0u, RunTool("arrival --class CorvaneBroadcastTarget --path \"" + path +
                              "\" --guid {53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                          &output))
        << output;
    ASSERT_EQ(0u, RunTool("removal --title \"Corvane broadcast target\" --path \\\\?\\hid#x", &output))
        << output;

    // Read straight after both tools exit with no wait, so the test counts on each broadcast
    // having been handled before its tool ended.
    const std::vector<Received> received = ReceivedSoFar();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(static_cast<WPARAM>(DBT_DEVICEARRIVAL), received[0].event);
    EXPECT_EQ(static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE), received[0].deviceType);
    // The full name arriving unchanged shows that nothing was cut on the way.
    EXPECT_EQ(path, received[0].name);
    const GUID disk = {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
    EXPECT_TRUE(IsEqualGUID(disk, received[0].classGuid));

    EXPECT_EQ(static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE), received[1].event);
    // The removal is sent by window title rather than class, and only its name is checked.
    EXPECT_EQ("\\\\?\\hid#x", received[1].name);
}

TEST(DevBroadcast, VolumeBroadcastAndBareEventCode)
{
    TargetWindow target;
    ASSERT_TRUE(target.created());
    std::string output;
    // The mask is given in hex on the command line and must arrive as the same bit value.
    ASSERT_EQ(0u, RunTool("volume --class CorvaneBroadcastTarget --mask 0x10", &output)) << output;
    ASSERT_EQ(0u, RunTool("event --class CorvaneBroadcastTarget --event 0x0007", &output)) << output;

    const std::vector<Received> received = ReceivedSoFar();
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(static_cast<WPARAM>(DBT_DEVICEARRIVAL), received[0].event);
    EXPECT_EQ(static_cast<DWORD>(DBT_DEVTYP_VOLUME), received[0].deviceType);
    EXPECT_EQ(0x10u, received[0].unitMask);
    // 0x0007 on the command line is DBT_DEVNODES_CHANGED, sent with no structure, so hasData is
    // false.
    EXPECT_EQ(static_cast<WPARAM>(DBT_DEVNODES_CHANGED), received[1].event);
    EXPECT_FALSE(received[1].hasData);
}

TEST(DevBroadcast, AllTopLevelWindowsIncludeTheTarget)
{
    TargetWindow target;
    ASSERT_TRUE(target.created());
    std::string output;
    // --all sends to every top-level window; exactly one entry shows the target received the
    // message once.
    ASSERT_EQ(0u, RunTool("arrival --all --path \\\\?\\usbstor#all --wait-ms 5000", &output)) << output;
    const std::vector<Received> received = ReceivedSoFar();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ("\\\\?\\usbstor#all", received[0].name);
}

// No target window exists here. Exit code 1 means no window matched. Exit code 2 means an argument
// error: a missing --path, a missing target, an unparsable GUID, or an event with no --event
// value.
TEST(DevBroadcast, MissingWindowOrBadArgumentsFail)
{
    std::string output;
    EXPECT_EQ(1u, RunTool("arrival --class NoSuchWindowClassHere --path x", &output)) << output;
    EXPECT_EQ(2u, RunTool("arrival --class X", &output)) << output;
    EXPECT_EQ(2u, RunTool("arrival --path x", &output)) << output;
    EXPECT_EQ(2u, RunTool("arrival --class X --path x --guid {nonsense}", &output)) << output;
    EXPECT_EQ(2u, RunTool("event --class X", &output)) << output;
}

}  // namespace
