// daemonctl talks to a window titled "HMKeyDaemon" as Dalmere's hidden dialog
// would be: these tests put a stand-in window there and check what arrives.
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "test_support.h"
#include "tool_process.h"

namespace {

const char kTitle[] = "HMKeyDaemon";
const char kHostVariable[] = "CONSOLE_TOOLS_WINDOW_HOST";

// What the stand-in dialog saw of a clipboard insert request, and what it answers.
struct RequestLog {
    std::string clipboardText;
    bool clipboardEmptied = false;
    int requests = 0;
    LRESULT answer = 0;
};
RequestLog g_log;
// Stays 0 until CreateStandIn registers the message. The check on 638 keeps message 0 from being
// taken for a request.
UINT g_requestMessage = 0;

LRESULT CALLBACK StandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == g_requestMessage && g_requestMessage != 0) {
        ++g_log.requests;
        // Reads the CF_TEXT text and then empties the clipboard; the test checks both.
        if (OpenClipboard(window)) {
            HANDLE data = GetClipboardData(CF_TEXT);
            const char* text = data != nullptr ? static_cast<const char*>(GlobalLock(data)) : nullptr;
            g_log.clipboardText = text != nullptr ? text : "";
            if (text != nullptr)
                GlobalUnlock(data);
            g_log.clipboardEmptied = EmptyClipboard() != FALSE;
            CloseClipboard();
        }
        // daemonctl prints this value as the result.
        return g_log.answer;
    }
    if (message == WM_DESTROY) {
        // The quit message ends PumpUntilQuit, so the thread or host process can finish.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateStandIn()
{
    // The same name gives the same id in every process, so daemonctl's message matches this one.
    g_requestMessage = RegisterWindowMessageA("WM_HM_KEY_SETPIN_SHOW");
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = StandInProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ConsoleToolsStandInDialog";
    // A second registration of the same class fails, but the class from the first one stays and
    // creation still works.
    RegisterClassA(&windowClass);
    // Hidden, like the daemon's dialog.
    return CreateWindowExA(0, windowClass.lpszClassName, kTitle, WS_POPUP | WS_SYSMENU, 0, 0, 10,
                           10, nullptr, nullptr, windowClass.hInstance, nullptr);
}

void PumpUntilQuit()
{
    MSG message;
    // GetMessageA gives 0 on WM_QUIT and -1 on error; both end the loop.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The stand-in dialog on a thread of this process, for the requests.
class StandInThread {
public:
    StandInThread()
        : thread_([this] {
              // The window is created on the thread that pumps it, because its messages go to the
              // thread that created it.
              window_ = CreateStandIn();
              // Set even when creation failed, so the constructor does not wait the full 10
              // seconds.
              ready_ = true;
              if (window_ != nullptr)
                  PumpUntilQuit();
          })
    {
        testsupport::WaitUntil([this] { return ready_.load(); }, 10000);
    }
    ~StandInThread()
    {
        // WM_CLOSE makes DefWindowProcA destroy the window. WM_DESTROY then posts the quit that
        // ends the pump, so join returns.
        if (window_ != nullptr)
            PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    std::atomic<bool> ready_{false};
    HWND window_ = nullptr;
    // Declared last, so the thread starts only after ready_ and window_ are initialised.
    std::thread thread_;
};

std::string Daemonctl(const std::string& arguments, DWORD* exitCode)
{
    std::string output;
    const std::string command = "\"" + tooltest::ToolPath("daemonctl.exe") + "\" " + arguments;
    EXPECT_TRUE(tooltest::RunCapturing(command, 30000, exitCode, &output)) << command;
    return output;
}

TEST(Daemonctl, RequestPutsTheTextOnTheClipboardAndPrintsTheDialogsAnswer)
{
    struct Case {
        LRESULT answer;
        const char* printed;
    };
    for (const Case& c : {Case{1, "result 1 (the event library's answer"},
                          Case{0, "result 0 (no insert report)"}}) {
        g_log = RequestLog();
        g_log.answer = c.answer;
        StandInThread standIn;
        ASSERT_NE(standIn.window(), nullptr);
        DWORD exitCode = 99;
        // One argument holding spaces and backslashes, escaped once for C++ and once for the
        // command line.
        const std::string output =
            Daemonctl("request \"\\\\?\\usbstor#disk&ven_helmark#1 and more\"", &exitCode);
        EXPECT_EQ(exitCode, 0u) << output;
        EXPECT_NE(output.find(c.printed), std::string::npos) << output;
        EXPECT_EQ(g_log.requests, 1);
        // The whole text as given, untrimmed, reached the dialog through the clipboard.
        EXPECT_EQ(g_log.clipboardText, "\\\\?\\usbstor#disk&ven_helmark#1 and more");
        EXPECT_TRUE(g_log.clipboardEmptied);
    }
}

TEST(Daemonctl, FindReportsTheHiddenDialogAndItsProcess)
{
    StandInThread standIn;
    ASSERT_NE(standIn.window(), nullptr);
    DWORD exitCode = 99;
    const std::string output = Daemonctl("find", &exitCode);
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_NE(output.find("process " + std::to_string(GetCurrentProcessId()) + ", hidden"),
              std::string::npos)
        << output;
}

TEST(Daemonctl, WithoutTheDialogNothingIsSentAndTheExitCodeSaysSo)
{
    ASSERT_EQ(FindWindowA(nullptr, kTitle), nullptr) << "another HMKeyDaemon window is open";
    for (const char* arguments : {"request usbstor", "close 1", "find 1"}) {
        DWORD exitCode = 99;
        const std::string output = Daemonctl(arguments, &exitCode);
        EXPECT_EQ(exitCode, 1u) << arguments;
        EXPECT_NE(output.find("no \"HMKeyDaemon\" dialog found"), std::string::npos) << output;
    }
}

TEST(Daemonctl, UsageErrorsExitWith2)
{
    // Each has the wrong number of arguments for its command, or no command at all.
    for (const char* arguments : {"", "request", "request a b", "open", "close 1 2"}) {
        DWORD exitCode = 99;
        Daemonctl(arguments, &exitCode);
        EXPECT_EQ(exitCode, 2u) << arguments;
    }
}

// Runs only inside the child that CloseEndsTheDialogsProcess starts: a process
// whose only window is the stand-in dialog and which ends when it closes.
TEST(DaemonctlWindowHost, Run)
{
    // With no buffer, GetEnvironmentVariableA gives 0 when the variable is unset.
    if (GetEnvironmentVariableA(kHostVariable, nullptr, 0) == 0)
        GTEST_SKIP() << "only as the child of CloseEndsTheDialogsProcess";
    ASSERT_NE(CreateStandIn(), nullptr);
    PumpUntilQuit();
}

TEST(Daemonctl, CloseEndsTheDialogsProcess)
{
    // Set before Start so that the child inherits it, and cleared right after so that later
    // children do not.
    ASSERT_TRUE(SetEnvironmentVariableA(kHostVariable, "1"));
    testsupport::ChildProcess host;
    const bool started = host.Start("\"" + testsupport::ExecutablePath() +
                                    "\" --gtest_filter=DaemonctlWindowHost.Run");
    SetEnvironmentVariableA(kHostVariable, nullptr);
    ASSERT_TRUE(started);
    // Waits until the host's dialog exists, so that close finds it.
    ASSERT_TRUE(testsupport::WaitUntil([] { return FindWindowA(nullptr, kTitle) != nullptr; },
                                       20000));

    DWORD exitCode = 99;
    const std::string output = Daemonctl("close 20", &exitCode);
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_NE(output.find("posted WM_SYSCOMMAND SC_CLOSE"), std::string::npos) << output;
    // Exit code 0 is the host's gtest run finishing Run successfully after the window closed.
    EXPECT_NE(output.find("process " + std::to_string(host.ProcessId()) + " ended with exit code 0"),
              std::string::npos)
        << output;
    EXPECT_TRUE(host.Wait(5000));
}

}  // namespace
