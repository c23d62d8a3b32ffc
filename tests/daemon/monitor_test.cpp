// The token presence monitor and the dialog's other handlers, through the
// running Dalmere: broadcasts and requests are sent to its hidden dialog the
// way other processes on the desktop send them; the stand-ins' journal shows
// what it reported. The scenarios of one suite share one run, in order.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>
#include <shlobj.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialog_messages.h"
#include "monitor_paths.h"
#include "monitor_run.h"

namespace {

using namespace daemontest;

const char kInsert[] = "InsertDeviceEvent";
const char kRemove[] = "RemoveDeviceEvent";
const char kEnumerate[] = "NDEstablishContext";

std::vector<std::string> Sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Marker files of the 2000/XP mode, in the TEMP folder under the common documents.
std::string MarkerFolder()
{
    char documents[MAX_PATH] = "";
    SHGetFolderPathA(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, SHGFP_TYPE_DEFAULT, documents);
    return std::string(documents) + "\\TEMP\\";
}

std::string MarkerOf(const std::string& path)
{
    return MarkerFolder() + path.substr(4);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---------------------------------------------------------------------------
// Vista-or-later mode: no markers, no suffixes, no storage wait.

class VistaModeMonitor : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Slot 1 holds a token the enumeration leaves out: an empty slot.
        standins::TokenWorld world = WorldWith({kTokenA, kForeignToken, kTokenB});
        world.tokens[1].provider = "Other CSP";
        world.tokens[1].compatible = false;
        for (const std::string& path : {kTokenA, kTokenB})
            DeleteFileA(MarkerOf(path).c_str());
        run_ = new MonitorRun("win7", world);
    }
    static void TearDownTestSuite()
    {
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(run_->ok()) << "Dalmere ended with " << run_->process().child().ExitCode(); }

    // A removal that is always reported: once its report is in, a report that
    // an earlier message wrongly started would be in as well.
    void Fence()
    {
        const size_t before = run_->Count(kRemove);
        ASSERT_FALSE(SendInterfaceBroadcast(run_->dialog(), DBT_DEVICEREMOVECOMPLETE, kHidToken));
        ASSERT_EQ(Lower(kHidToken), run_->WaitForReports(kRemove, before + 1).back());
    }

    static MonitorRun* run_;
};

MonitorRun* VistaModeMonitor::run_ = nullptr;

TEST_F(VistaModeMonitor, InitialScanReportsEveryTokenWithItsCaseAndSkipsEmptySlots)
{
    EXPECT_EQ(Sorted({kTokenA, kTokenB}), Sorted(run_->WaitForReports(kInsert, 2)));
    // No markers outside 2000/XP mode.
    EXPECT_FALSE(Exists(MarkerOf(kTokenA)));
}

TEST_F(VistaModeMonitor, ChangesThatPassNoRuleChangeNothing)
{
    run_->world().ClearJournal();
    const HWND dialog = run_->dialog();
    for (UINT event : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
        for (const std::string& path : {kForeignHid, kForeignDisk}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, event, path));
        }
    }
    // Other event types and other broadcasts are not read.
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEQUERYREMOVE, kHidToken));
    EXPECT_EQ(FALSE, SendDeviceEvent(dialog, DBT_DEVNODES_CHANGED));
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1 << 4;
    EXPECT_EQ(FALSE, SendRawBroadcast(dialog, DBT_DEVICEARRIVAL,
                                      std::string(reinterpret_cast<const char*>(&volume),
                                                  sizeof volume)));
    // Broadcasts from other processes are read within their size only: a name
    // without terminator inside the broadcast, and one too long for a device
    // path, are no paths.
    const std::string unterminated = kHidToken.substr(0, 40);
    EXPECT_EQ(FALSE, SendRawBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE,
                                      InterfaceBroadcastBytes(unterminated, 28 + 40) + "#" +
                                          std::string(1, '\0')));
    const std::string overlong = kHidToken + std::string(300, 'x');
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, overlong));

    Fence();
    EXPECT_EQ(0u, run_->Count(kEnumerate));
    EXPECT_EQ(0u, run_->Count(kInsert));
    EXPECT_EQ(1u, run_->Count(kRemove));
}

TEST_F(VistaModeMonitor, NonReaderRemovalsAreReportedAtOnceInLowerCase)
{
    for (const std::string& path : {kHidToken, kDiskToken, kCdromToken, kClass1181Token}) {
        SCOPED_TRACE(path);
        run_->world().ClearJournal();
        EXPECT_EQ(FALSE, SendInterfaceBroadcast(run_->dialog(), DBT_DEVICEREMOVECOMPLETE, path));
        EXPECT_EQ(std::vector<std::string>{Lower(path)}, run_->WaitForReports(kRemove, 1));
        EXPECT_EQ(0u, run_->Count(kEnumerate));
    }
}

// The known list still holds the two tokens of the initial scan (and the empty
// slot between them): nothing since then passed the rules as an arrival.
TEST_F(VistaModeMonitor, ReaderRemovalsReportTheKnownTokenThatIsGone)
{
    struct Case {
        const char* name;
        std::vector<std::string> present;  // tokens present at the removal
        bool rescanFirst;                  // an arrival refills the known list first
        std::string reported;
    };
    const Case cases[] = {
        {"none gone", {kTokenA, kTokenB}, false, Lower(kReaderToken)},
        {"slot 0 gone", {kTokenB}, false, kTokenA},
        {"both gone", {}, true, kTokenB},
        // Both were reported gone already: the list now holds what is present.
        {"gone before", {}, false, Lower(kReaderToken)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rescanFirst) {
            ASSERT_TRUE(run_->world().Update(WorldWith({kTokenA, kTokenB})));
            run_->world().ClearJournal();
            const DWORD start = GetTickCount();
            EXPECT_EQ(FALSE,
                      SendInterfaceBroadcast(run_->dialog(), DBT_DEVICEARRIVAL, kReaderToken));
            // The scan waits 3 s for the token manager, then reports every token
            // present again, also those reported before.
            EXPECT_GE(GetTickCount() - start, 2900u);
            EXPECT_EQ(Sorted({kTokenA, kTokenB}), Sorted(run_->WaitForReports(kInsert, 2)));
        }
        ASSERT_TRUE(run_->world().Update(WorldWith(c.present)));
        run_->world().ClearJournal();
        const DWORD start = GetTickCount();
        EXPECT_EQ(FALSE,
                  SendInterfaceBroadcast(run_->dialog(), DBT_DEVICEREMOVECOMPLETE, kReaderToken));
        EXPECT_GE(GetTickCount() - start, 1900u);
        EXPECT_EQ(1u, run_->Count(kEnumerate));
        EXPECT_EQ(std::vector<std::string>{c.reported}, run_->WaitForReports(kRemove, 1));
    }
}

TEST_F(VistaModeMonitor, ClipboardRequestReportsTheWholeTextNamingAToken)
{
    standins::TokenWorld world = WorldWith({});
    world.insertResult = 7;
    ASSERT_TRUE(run_->world().Update(world));
    run_->world().ClearJournal();

    struct Case {
        const char* text;
        bool reported;
    };
    const Case cases[] = {
        {"  USB\\VID_5E7D&PID_0001\r\nusbstor#disk&ven_helmark  \r\n", true},
        {"USBSTOR#DISK&VEN_HELMARK", false},
        {"Helmark USB CCID Key", true},
        {"Helmark USB CCID Key 3 and more", true},
        {"Helmark HMIND USB CCID Key 0", true},
        {"Helmark HMIND USB CCID Key 1", false},
        {"helmark usb ccid key", false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SetClipboardText(c.text));
        EXPECT_EQ(c.reported ? 7 : 0, SendClipboardRequest(run_->dialog()));
        EXPECT_FALSE(ClipboardHasText());
        if (c.reported)
            expected.push_back(c.text);
    }
    ASSERT_TRUE(SetClipboardText(nullptr));
    EXPECT_EQ(0, SendClipboardRequest(run_->dialog()));

    // While another process holds the clipboard open it is left as it is.
    ASSERT_TRUE(SetClipboardText("usbstor held"));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(0, SendClipboardRequest(run_->dialog()));
    CloseClipboard();
    EXPECT_TRUE(ClipboardHasText());
    SetClipboardText(nullptr);

    // Served on the dialog's thread: every report is in when the answer comes.
    EXPECT_EQ(expected, run_->Reported(kInsert));
    EXPECT_EQ(0u, run_->Count(kEnumerate));
}

TEST_F(VistaModeMonitor, DialogStaysHiddenAndIgnoresTheEndOfTheSession)
{
    const HWND dialog = run_->dialog();
    EXPECT_NE(0, SendWithDeadline(dialog, WM_QUERYDRAGICON, 0, 0));
    for (LPARAM reason : {LPARAM(0), LPARAM(ENDSESSION_LOGOFF)}) {
        EXPECT_EQ(0, SendWithDeadline(dialog, WM_ENDSESSION, TRUE, reason));
        EXPECT_TRUE(IsWindow(dialog));
    }
    ShowWindow(dialog, SW_SHOWNA);
    UpdateWindow(dialog);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindowVisible(dialog); }, 10000));
}

// The About box's window: the dialog of the process that is not the main one.
HWND FindAboutBox(DWORD processId, HWND mainDialog)
{
    HWND about = nullptr;
    testsupport::WaitUntil(
        [&] {
            for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w != nullptr;
                 w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
                DWORD owner = 0;
                GetWindowThreadProcessId(w, &owner);
                if (owner == processId && w != mainDialog)
                    about = w;
            }
            return about != nullptr;
        },
        10000);
    return about;
}

TEST_F(VistaModeMonitor, SystemCommand0x15ShowsTheAboutBoxWhileRequestsGoOn)
{
    const HWND dialog = run_->dialog();
    // The low four bits of the command are ignored.
    PostMessageA(dialog, WM_SYSCOMMAND, 0x0015, 0);
    HWND about = FindAboutBox(run_->process().id(), dialog);
    ASSERT_NE(nullptr, about);
    // The framework creates its dialogs through the ANSI functions, so the
    // Chinese part of the caption survives only under a Chinese code page.
    char caption[64] = "";
    GetWindowTextA(about, caption, sizeof caption);
    EXPECT_NE(nullptr, strstr(caption, " HMKeyDaemon"));
    EXPECT_FALSE(IsWindowEnabled(dialog));

    // The main dialog's messages are still served through the About box's loop.
    run_->world().ClearJournal();
    ASSERT_TRUE(SetClipboardText("usbstor"));
    EXPECT_EQ(7, SendClipboardRequest(dialog));
    EXPECT_EQ(std::vector<std::string>{"usbstor"}, run_->Reported(kInsert));

    PostMessageA(about, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(about); }, 10000));
    EXPECT_TRUE(IsWindowEnabled(dialog));
}

TEST_F(VistaModeMonitor, SystemCloseEndsTheDaemon)
{
    run_->world().ClearJournal();
    ASSERT_TRUE(run_->process().Close(kEndDeadlineMs));
    EXPECT_EQ(0u, run_->process().child().ExitCode());
    EXPECT_EQ(2u, run_->Count("PC_ReleasePinCache"));
}

// ---------------------------------------------------------------------------
// A library that cannot be loaded: the box, then the dialog runs on and the
// first device change of any kind does the initial scan.

TEST(MonitorWithoutLibrary, ShowsItsBoxAndScansAtTheFirstDeviceChange)
{
    struct Case {
        const char* box;
        bool eventLibrary;
    };
    for (const Case& c : {Case{"LoadLibary(HMEvent.dll) error!", false},
                          Case{"LoadLibary(hmkmgr.dll) error!", true}}) {
        SCOPED_TRACE(c.box);
        InstallOptions options;
        if (c.eventLibrary)
            options.deviceLibrary.clear();
        else
            options.eventLibrary.clear();
        MonitorRun run("win7", WorldWith({kTokenA}), options);
        ASSERT_TRUE(run.ok()) << "Dalmere ended with " << run.process().child().ExitCode();
        HWND box = run.process().WaitForMessageBox(kStartDeadlineMs);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(c.box, MessageBoxText(box));
        PressOk(box);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(box); }, 10000));
        EXPECT_EQ(0u, run.Count(kEnumerate));

        EXPECT_EQ(TRUE, SendDeviceEvent(run.dialog(), DBT_DEVNODES_CHANGED));
        EXPECT_EQ(1u, run.Count(kEnumerate));
        EXPECT_EQ(FALSE, SendDeviceEvent(run.dialog(), DBT_DEVNODES_CHANGED));
        if (c.eventLibrary) {
            EXPECT_EQ(std::vector<std::string>{kTokenA}, run.WaitForReports(kInsert, 1));
        } else {
            // Without the event library the request empties the clipboard and reports nothing.
            ASSERT_TRUE(SetClipboardText("usbstor"));
            EXPECT_EQ(0, SendClipboardRequest(run.dialog()));
            EXPECT_FALSE(ClipboardHasText());
        }
        ASSERT_TRUE(run.process().Close(kEndDeadlineMs));
        EXPECT_EQ(0u, run.Count(kInsert) - (c.eventLibrary ? 1u : 0u));
    }
}

// ---------------------------------------------------------------------------
// 2000/XP mode: reports of a path wait for its marker file.

TEST(XpModeMonitor, MarkersHoldReportsBackUntilTheFirstRemoval)
{
    // Markers outlive every run: start from none.
    for (const std::string& path : {kTokenA, kCdromToken})
        DeleteFileA(MarkerOf(path).c_str());

    MonitorRun run("winxp", WorldWith({kTokenA}));
    ASSERT_TRUE(run.ok()) << "Dalmere ended with " << run.process().child().ExitCode();
    const HWND dialog = run.dialog();

    // A path a scan finds gets its marker at once.
    EXPECT_EQ(std::vector<std::string>{kTokenA}, run.WaitForReports(kInsert, 1));
    EXPECT_TRUE(Exists(MarkerOf(kTokenA)));

    // Unmarked: the arrival is ignored, the first removal only marks the path.
    run.world().ClearJournal();
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEARRIVAL, kCdromToken));
    EXPECT_EQ(0u, run.Count(kEnumerate));
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, kCdromToken));
    EXPECT_TRUE(Exists(MarkerOf(Lower(kCdromToken))));

    // Marked: handled as usual.
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, kCdromToken));
    EXPECT_EQ(std::vector<std::string>{Lower(kCdromToken)}, run.WaitForReports(kRemove, 1));
    EXPECT_EQ(0u, run.Count(kInsert));
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEARRIVAL, kCdromToken));
    EXPECT_EQ(std::vector<std::string>{kTokenA}, run.WaitForReports(kInsert, 1));

    // Any process can send a broadcast: a path whose marker name would leave the
    // marker folder gets no marker and so is never reported.
    const std::string hid = "#vid_5e7d#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::string crafted[] = {
        "\\\\?\\..\\..\\CorvaneEscape" + hid,
        "\\\\?\\c:\\CorvaneEscape" + hid,
        "\\\\?\\sub/../../CorvaneEscape" + hid,
    };
    run.world().ClearJournal();
    for (const std::string& path : crafted) {
        SCOPED_TRACE(path);
        for (int attempt = 0; attempt < 2; ++attempt)
            EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, path));
    }
    EXPECT_FALSE(Exists(MarkerFolder() + "..\\..\\corvaneescape" + hid));
    EXPECT_FALSE(Exists("c:\\corvaneescape" + hid));
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, kCdromToken));
    EXPECT_EQ(std::vector<std::string>{Lower(kCdromToken)}, run.WaitForReports(kRemove, 1));

    ASSERT_TRUE(run.process().Close(kEndDeadlineMs));
    for (const std::string& path : {kTokenA, kCdromToken})
        DeleteFileA(MarkerOf(Lower(path)).c_str());
}

// ---------------------------------------------------------------------------
// Pre-2000 mode: every HID interface counts, removals carry a suffix, and a
// storage token's insert waits until the device library sees it.

TEST(Pre2000ModeMonitor, SuffixesAndTheStorageWait)
{
    MonitorRun run("nt40", WorldWith({kTokenA, kTokenB}));
    ASSERT_TRUE(run.ok()) << "Dalmere ended with " << run.process().child().ExitCode();
    const HWND dialog = run.dialog();

    // Inserts carry lower-cased paths; the storage token's comes after the
    // device library saw it, at least one 3 s step after the scan.
    EXPECT_EQ(Sorted({Lower(kTokenA), Lower(kTokenB)}), Sorted(run.WaitForReports(kInsert, 2)));
    const auto journal = run.world().Journal();
    const auto released = standins::CallsOf(journal, "NDReleaseContext");
    const auto seen = standins::CallsOf(journal, "EnumHmDevPath");
    const auto inserts = standins::CallsOf(journal, kInsert);
    ASSERT_FALSE(released.empty());
    ASSERT_EQ(1u, seen.size());
    const auto storageInsert = std::find_if(inserts.begin(), inserts.end(), [](const auto& e) {
        return e.arguments.at(0) == Lower(kTokenA);
    });
    ASSERT_NE(inserts.end(), storageInsert);
    EXPECT_GE(JournalTimeMs(*storageInsert) - JournalTimeMs(released[0]), 2900);
    EXPECT_GE(JournalTimeMs(*storageInsert), JournalTimeMs(seen[0]));

    struct Case {
        std::string path;
        std::string reported;  // "" when nothing may be reported
    };
    const Case removals[] = {
        {kDiskToken, Lower(kDiskToken) + "corvane_usbstor"},
        {kClass1181Token, Lower(kClass1181Token) + "corvane_usbstor"},
        {kForeignHid, Lower(kForeignHid) + "hid_corvane"},
        {kHidToken, Lower(kHidToken) + "hid_corvane"},
        {kReaderToken, ""},
        // No room for the suffix in a device path: refused, not cut.
        {kDiskToken + std::string(250 - kDiskToken.size(), 'x'), ""},
    };
    for (const Case& c : removals) {
        SCOPED_TRACE(c.path);
        run.world().ClearJournal();
        EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, c.path));
        if (!c.reported.empty()) {
            EXPECT_EQ(std::vector<std::string>{c.reported}, run.WaitForReports(kRemove, 1));
        }
    }
    // The last two reported nothing: a later report is the only one.
    run.world().ClearJournal();
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, kForeignHid));
    EXPECT_EQ(std::vector<std::string>{Lower(kForeignHid) + "hid_corvane"},
              run.WaitForReports(kRemove, 1));

    // Any HID arrival starts a scan.
    ASSERT_TRUE(run.world().Update(WorldWith({kTokenB})));
    run.world().ClearJournal();
    EXPECT_EQ(FALSE, SendInterfaceBroadcast(dialog, DBT_DEVICEARRIVAL, kForeignHid));
    EXPECT_EQ(std::vector<std::string>{Lower(kTokenB)}, run.WaitForReports(kInsert, 1));

    ASSERT_TRUE(run.process().Close(kEndDeadlineMs));
}

}  // namespace
