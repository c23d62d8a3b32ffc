// The framework on its own: message-map dispatch through the class chain and
// the base maps, modal dialogs, Default, the main-window pointer and the entry point.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "appframe.h"
#include "test_resources.h"
#include "test_support.h"

namespace {

// The id that ProbeDialog's registered-message entry matches.
// RegisteredEntryReadsItsIdWhenDispatching changes it while a dialog is up and sets it back to 0
// afterwards.
UINT g_probeRegistered = 0;

// The application object. Its map catches ID_HELP, so a test can see that a command no dialog
// handles reaches the application.
class TestApp : public CWinApp {
public:
    int helpCommands = 0;

protected:
    void OnHelpProbe() { ++helpCommands; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelpProbe)
END_MESSAGE_MAP()

TestApp theApp;

// Returned by OnQueryDragIcon and compared with the LRESULT the message gives; it is never used as
// a cursor.
const HCURSOR kDragIcon = reinterpret_cast<HCURSOR>(static_cast<INT_PTR>(0x1234));

// Records every handler it reaches; OnInitDialog runs the test's script while
// the dialog is up and then ends it.
class ProbeDialog : public CDialog {
public:
    explicit ProbeDialog(UINT templateId = IDD_PROBE) : CDialog(templateId) {}

    std::vector<std::string> calls;
    std::function<void(ProbeDialog&)> script;
    // When false, OnSetText swallows WM_SETTEXT, so the window keeps its earlier title.
    bool passSetTextOn = true;
    int exchanges = 0;

    using CDialog::SendMessage;

protected:
    BOOL OnInitDialog() override
    {
        // The base initialisation runs first, so the "exchange:load" entry comes before anything
        // the script records.
        CDialog::OnInitDialog();
        if (script)
            script(*this);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        ++exchanges;
        calls.push_back(pDX->m_bSaveAndValidate ? "exchange:save" : "exchange:load");
    }
    // Only SC_CLOSE gets the window's own processing, which ends the dialog with IDCANCEL; other
    // ids, e.g. 0x15, are only recorded and give 0.
    void OnSysCommand(UINT id, LPARAM)
    {
        calls.push_back("syscommand:" + std::to_string(id));
        if (id == SC_CLOSE)
            Default();
    }
    void OnPaint()
    {
        calls.push_back("paint");
        Default();
    }
    HCURSOR OnQueryDragIcon() { return kDragIcon; }
    // Both parameters come through: wParam 0x8000 and lParam 1234 give "devicechange:32768:1234",
    // and the TRUE return becomes the message result.
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data)
    {
        calls.push_back("devicechange:" + std::to_string(eventType) + ":" + std::to_string(data));
        return TRUE;
    }
    // Reached for notification codes 0 and 1; the table expects an EN_CHANGE notification with the
    // same id not to reach it.
    void OnCommand10() { calls.push_back("command10"); }
    LRESULT OnApp1(WPARAM, LPARAM) { calls.push_back("app1:base"); return 1; }
    // The sum shows that both parameters reach the handler and that its return becomes the result:
    // 5 + 6 gives 11.
    LRESULT OnApp2(WPARAM wParam, LPARAM lParam)
    {
        calls.push_back("app2");
        return static_cast<LRESULT>(wParam + lParam);
    }
    LRESULT OnRegistered(WPARAM, LPARAM) { calls.push_back("registered"); return 99; }
    LRESULT OnSetText(WPARAM, LPARAM)
    {
        calls.push_back("settext");
        return passSetTextOn ? Default() : TRUE;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ProbeDialog, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_WM_DEVICECHANGE()
    ON_COMMAND(0x10, OnCommand10)
    ON_MESSAGE(WM_APP + 1, OnApp1)
    ON_MESSAGE(WM_APP + 2, OnApp2)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_REGISTERED_MESSAGE(g_probeRegistered, OnRegistered)
END_MESSAGE_MAP()

// A derived class's entry comes before its base's entry for the same message.
class DerivedProbeDialog : public ProbeDialog {
protected:
    // Returns 2 where the base handler returns 1, so the result alone shows which one ran.
    LRESULT OnApp1Derived(WPARAM, LPARAM) { calls.push_back("app1:derived"); return 2; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedProbeDialog, ProbeDialog)
    ON_MESSAGE(WM_APP + 1, OnApp1Derived)
END_MESSAGE_MAP()

TEST(MessageMap, DispatchesEveryEntryKindThroughTheClassChain)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* handler;  // "" when no handler of the probe may be reached
        LRESULT result;
    };
    // 0x15 is 21 in decimal, hence "syscommand:21". WM_QUERYDRAGICON records nothing and answers
    // with kDragIcon.
    const Case cases[] = {
        {WM_SYSCOMMAND, 0x15, 0, "syscommand:21", 0},
        {WM_QUERYDRAGICON, 0, 0, "", reinterpret_cast<LRESULT>(kDragIcon)},
        {WM_DEVICECHANGE, 0x8000, 1234, "devicechange:32768:1234", TRUE},
        {WM_COMMAND, MAKEWPARAM(0x10, 0), 0, "command10", 0},
        {WM_COMMAND, MAKEWPARAM(0x10, 1), 0, "command10", 0},
        // Control notifications other than clicks are no commands.
        {WM_COMMAND, MAKEWPARAM(0x10, EN_CHANGE), 0, "", 0},
        {WM_APP + 1, 0, 0, "app1:derived", 2},
        {WM_APP + 2, 5, 6, "app2", 11},
    };

    DerivedProbeDialog dialog;
    // Runs every case inside OnInitDialog, while the window exists. calls is cleared per case, so
    // the earlier load exchange does not count.
    dialog.script = [&](ProbeDialog& self) {
        for (const Case& c : cases) {
            self.calls.clear();
            SCOPED_TRACE("message " + std::to_string(c.message) + " wParam " +
                         std::to_string(c.wParam));
            EXPECT_EQ(c.result, self.SendMessage(c.message, c.wParam, c.lParam));
            if (*c.handler != '\0') {
                EXPECT_EQ(std::vector<std::string>{c.handler}, self.calls);
            } else {
                EXPECT_TRUE(self.calls.empty());
            }
        }
        // DoModal returns the value given to EndDialog.
        self.EndDialog(5);
    };
    EXPECT_EQ(5, dialog.DoModal());
}

TEST(MessageMap, RegisteredEntryReadsItsIdWhenDispatching)
{
    const UINT id = RegisterWindowMessageA("appframe.test.registered");
    ASSERT_NE(0u, id);
    // Zero here means that no id is set yet.
    g_probeRegistered = 0;

    ProbeDialog dialog;
    dialog.script = [&](ProbeDialog& self) {
        // Not registered yet: the entry must catch neither the id nor WM_NULL.
        EXPECT_EQ(0, self.SendMessage(id));
        EXPECT_EQ(0, self.SendMessage(WM_NULL));
        // calls may hold earlier entries, e.g. the load exchange, so only its last entry is
        // checked.
        EXPECT_TRUE(self.calls.empty() || self.calls.back() != "registered");
        // Set while the dialog is up. The next send of the same id reaching the handler shows that
        // the entry reads the global at each dispatch.
        g_probeRegistered = id;
        EXPECT_EQ(99, self.SendMessage(id));
        EXPECT_EQ("registered", self.calls.back());
        self.EndDialog(IDOK);
    };
    dialog.DoModal();
    g_probeRegistered = 0;
}

TEST(MessageMap, UnhandledCommandsGoOnToTheApplication)
{
    // theApp is shared by all tests, so its count starts again here.
    theApp.helpCommands = 0;
    ProbeDialog dialog;
    dialog.script = [&](ProbeDialog& self) {
        // ProbeDialog's map has no ID_HELP entry, so a count of 1 shows the command went on to
        // theApp's map.
        self.SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0));
        self.EndDialog(IDOK);
    };
    dialog.DoModal();
    EXPECT_EQ(1, theApp.helpCommands);
}

TEST(Default, GivesTheWindowItsOwnProcessing)
{
    for (bool passOn : {true, false}) {
        SCOPED_TRACE(passOn ? "handler calls Default" : "handler swallows the message");
        ProbeDialog dialog;
        dialog.passSetTextOn = passOn;
        std::string title;
        dialog.script = [&](ProbeDialog& self) {
            // SetWindowTextA sends WM_SETTEXT, which goes through OnSetText.
            SetWindowTextA(self.m_hWnd, "changed");
            char text[32] = "";
            GetWindowTextA(self.m_hWnd, text, sizeof text);
            title = text;
            self.EndDialog(IDOK);
        };
        dialog.DoModal();
        EXPECT_EQ(passOn ? "changed" : "Probe", title);
        // back(), because calls also holds the load exchange.
        EXPECT_EQ("settext", dialog.calls.back());
    }
}

TEST(DoModal, ReturnsTheResultOfEndDialogAndRunsDataExchangeOnce)
{
    ProbeDialog dialog;
    dialog.script = [](ProbeDialog& self) { self.EndDialog(42); };
    EXPECT_EQ(42, dialog.DoModal());
    // EndDialog does not save the data, so only the load exchange ran.
    EXPECT_EQ(1, dialog.exchanges);
    EXPECT_EQ("exchange:load", dialog.calls.front());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST(DoModal, OkAndCancelEndTheDialogThroughTheBaseMap)
{
    struct Case {
        WPARAM command;
        INT_PTR result;
        int exchanges;  // OK saves the data first
    };
    for (const Case& c : {Case{IDOK, IDOK, 2}, Case{IDCANCEL, IDCANCEL, 1}}) {
        ProbeDialog dialog;
        // The script does not call EndDialog. The dialog ends through the base map's handling of
        // IDOK or IDCANCEL, and OK also runs a save exchange.
        dialog.script = [&](ProbeDialog& self) { self.SendMessage(WM_COMMAND, c.command); };
        EXPECT_EQ(c.result, dialog.DoModal());
        EXPECT_EQ(c.exchanges, dialog.exchanges);
    }
}

TEST(DoModal, SystemCloseWithDefaultProcessingEndsTheDialog)
{
    ProbeDialog dialog;
    dialog.script = [](ProbeDialog& self) { self.SendMessage(WM_SYSCOMMAND, SC_CLOSE); };
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // calls[0] holds the load exchange.
    EXPECT_EQ("syscommand:" + std::to_string(SC_CLOSE), dialog.calls[1]);
}

TEST(DoModal, MissingTemplateFailsWithMinusOne)
{
    ProbeDialog dialog(IDD_MISSING);
    EXPECT_EQ(-1, dialog.DoModal());
    // No handler runs when the template is missing, not even the load exchange.
    EXPECT_TRUE(dialog.calls.empty());
}

TEST(MainWindow, IsResetWhenItsWindowIsDestroyed)
{
    ProbeDialog dialog;
    theApp.m_pMainWnd = &dialog;
    CWnd* seenDuringDialog = nullptr;
    HWND window = nullptr;
    dialog.script = [&](ProbeDialog& self) {
        seenDuringDialog = theApp.m_pMainWnd;
        window = self.m_hWnd;
        self.EndDialog(IDOK);
    };
    dialog.DoModal();
    EXPECT_EQ(&dialog, seenDuringDialog);
    // Destroying the main window's handle resets the application's pointer.
    EXPECT_EQ(nullptr, theApp.m_pMainWnd);
    EXPECT_FALSE(IsWindow(window));

    // Another dialog's end leaves the main window alone.
    ProbeDialog main;
    // main never gets a window. other's end must not clear the pointer to main.
    theApp.m_pMainWnd = &main;
    ProbeDialog other;
    other.script = [](ProbeDialog& self) { self.EndDialog(IDOK); };
    other.DoModal();
    EXPECT_EQ(&main, theApp.m_pMainWnd);
    // Reset so that later tests start without a main window.
    theApp.m_pMainWnd = nullptr;
}

// Waits for a message box with the caption, reads its text and presses OK.
std::string AnswerMessageBox(const char* caption)
{
    HWND box = nullptr;
    // Message boxes use the dialog class "#32770"; the wait gives up after 10 seconds.
    testsupport::WaitUntil([&] { return (box = FindWindowA("#32770", caption)) != nullptr; },
                           10000);
    // A marker text makes the comparison fail instead of hanging.
    if (box == nullptr)
        return "<no box>";
    char text[256] = "";
    // Static children without text are skipped until one with text is found.
    HWND label = FindWindowExA(box, nullptr, "Static", nullptr);
    while (label != nullptr && GetWindowTextA(label, text, sizeof text) == 0)
        label = FindWindowExA(box, label, "Static", nullptr);
    // Posted, so this thread does not block on the box. The box then ends with IDOK, which the
    // caller's message box call returns.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return text;
}

TEST(MessageBoxes, CarryTheApplicationNameAsCaption)
{
    // The name comes from the executable, as probe_app checks for its own.
    EXPECT_STREQ("appframe_tests", AfxGetAppName());

    std::string seen;
    // The answering thread starts before the box, because AfxMessageBox blocks this thread until
    // the box is answered.
    std::thread answer([&] { seen = AnswerMessageBox("appframe_tests"); });
    EXPECT_EQ(IDOK, AfxMessageBox("framework box", MB_OK));
    answer.join();
    EXPECT_EQ("framework box", seen);

    ProbeDialog dialog;
    dialog.script = [&](ProbeDialog& self) {
        // A second thread again, because the window's MessageBox blocks the dialog's thread inside
        // the script.
        std::thread answerOwned([&] { seen = AnswerMessageBox("appframe_tests"); });
        EXPECT_EQ(IDOK, self.MessageBox("window box"));
        answerOwned.join();
        self.EndDialog(IDOK);
    };
    dialog.DoModal();
    EXPECT_EQ("window box", seen);
}

TEST(EntryPoint, CallsInitInstanceThenExitInstanceWhoseResultIsTheExitCode)
{
    DWORD exitCode = 0;
    // probe_app's InitInstance returns FALSE. The exit code is 7 only when the base ExitInstance
    // gives 0 and probe_app's own checks pass; they give 1 or 2 otherwise.
    ASSERT_TRUE(testsupport::RunProcess(
        "\"" + testsupport::ExecutableDirectory() + "appframe_probe_app.exe\"", 30000, &exitCode));
    EXPECT_EQ(7u, exitCode);
}

TEST(ResourceHandles, AreTheExecutable)
{
    EXPECT_EQ(GetModuleHandleA(nullptr), AfxGetInstanceHandle());
    EXPECT_EQ(GetModuleHandleA(nullptr),
              AfxFindResourceHandle(MAKEINTRESOURCEA(IDD_PROBE), RT_DIALOG));
    EXPECT_TRUE(theApp.Enable3dControls());
}

}  // namespace
