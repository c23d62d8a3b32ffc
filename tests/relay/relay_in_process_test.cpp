// The relay in this process over the stand-ins: the start-up scan, broadcasts
// to the window, connectors and workers, the limits of every buffer, and the
// stop. The relay lives once per process (its table only grows, its scan runs
// once), so these tests share one relay and run in the order written; the stop
// comes last.
#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_change.h"
#include "device_table.h"
#include "osr_service.h"
#include "pipe_relay.h"
#include "relay_client_pipe.h"
#include "relay_lifecycle.h"
#include "relay_protocol.h"
#include "relay_window.h"
#include "service_token_library.h"
#include "sorvent_installation.h"
#include "sorvent_instance.h"
#include "sorvent_resources.h"
#include "test_support.h"
#include "token_world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Time a client waits for the relay's connector to offer the pipe.
const DWORD kConnectMs = 10000;
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
const Bytes kSelectUnknown = {0x00, 0xA4, 0x04, 0x00, 0x03, 0x11, 0x22, 0x33};

// Token paths for the start-up world: one listed twice, a CCID path in capitals, one in lower
// case, one with a ".." component, and one whose device fails to open.
const std::string kListed = DiskTokenPath("INP1");
const std::string kCcidListed = "\\\\?\\USB#VID_1234&PID_CCID#INP2#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kLowerCcidListed =
    "\\\\?\\usbstor#disk&ven_helmark&prod_ccid#inp3#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kUnsafeListed =
    "\\\\?\\usbstor#disk&ven_helmark\\..\\inp4#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kFailingListed = DiskTokenPath("FAIL1");

// The empty path is given as unreadable, so its slot has no path to list at all; the failing path
// is still listed but refuses to open.
standins::TokenWorld StartWorld()
{
    standins::TokenWorld world;
    for (const std::string& path :
         {kListed, kListed, kCcidListed, std::string(), kLowerCcidListed, kUnsafeListed,
          kFailingListed}) {
        standins::Token token;
        token.path = path;
        token.pathReadable = !path.empty();
        world.tokens.push_back(token);
    }
    world.failingDevices.push_back(kFailingListed);
    return world;
}

// What the relay reads: a settings file beside this program (its own mutex
// name, the provider name of each test), the stand-ins found in the current
// directory, the world through the environment.
struct RelayWorld {
    // Held by pointer so WriteSettings can replace the file while the relay runs.
    std::unique_ptr<testsupport::ScopedSettingsFile> settings;
    std::unique_ptr<standins::ScopedTokenWorld> world;
    std::string mutexName;

    // The previous file object is destroyed before the new one is built, so two ScopedSettingsFile
    // objects never exist at once.
    void WriteSettings(const std::string& providerName)
    {
        settings.reset();
        settings.reset(new testsupport::ScopedSettingsFile(
            "[Corvane3.2]\r\ng_oneMonitor=" + mutexName + "\r\nProviderName=" + providerName +
            "\r\n"));
    }
};

// Created by RelayEnvironment before any test and deleted after all of them; tests reach the
// shared settings and world through it.
RelayWorld* g_relay;

class RelayEnvironment : public ::testing::Environment {
public:
    // Order matters: the module handle and current directory must be set, and the settings and
    // token world in place, before the start-up thread runs and reads them.
    void SetUp() override
    {
        g_instance = GetModuleHandleA(nullptr);
        SetCurrentDirectoryA(standins::StandinDirectory().c_str());
        g_relay = new RelayWorld;
        g_relay->mutexName = "SorventInProcessRelay_" + std::to_string(GetCurrentProcessId());
        g_relay->WriteSettings("");
        g_relay->world.reset(new standins::ScopedTokenWorld(StartWorld()));
        // The start-up runs on its own thread and is waited on for up to 30 seconds; its wait
        // result is not checked, only that the relay's window then appears within 10 seconds.
        HANDLE startup = CreateThread(nullptr, 0, RelayStartupThread, nullptr, 0, nullptr);
        ASSERT_NE(nullptr, startup);
        WaitForSingleObject(startup, 30000);
        CloseHandle(startup);
        ASSERT_TRUE(testsupport::WaitUntil([] { return g_relayWindow.load() != nullptr; }, 10000));
    }
    void TearDown() override
    {
        // Deleting the world also ends the settings file and the scoped token world it owns.
        delete g_relay;
        g_relay = nullptr;
    }
};

// Registering at static initialisation makes the test framework run this environment's SetUp
// before the first test and TearDown after the last.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RelayEnvironment);

// Copies the first count entries of the relay's table, in table order.
std::vector<std::string> TableEntries()
{
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < g_deviceTable.count; ++i) {
        entries.push_back(g_deviceTable.entries[i]);
    }
    return entries;
}

// Lower-cases only the ASCII capitals A to Z; every other byte is left as it is.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Frames a raw request: an 8-byte header holding type then length as host-order 32-bit integers,
// followed by the data. The length is whatever the caller gives, so requests with a wrong length
// can be built on purpose.
Bytes Request(uint32_t type, uint32_t length, const Bytes& data = Bytes())
{
    Bytes request(8 + data.size());
    memcpy(&request[0], &type, 4);
    memcpy(&request[4], &length, 4);
    std::copy(data.begin(), data.end(), request.begin() + 8);
    return request;
}

// A client connected through the relay's connector for the path.
std::unique_ptr<RelayClientPipe> Connect(const std::string& path, const std::string& provider = "",
                                         DWORD instances = 1)
{
    // EXPECT rather than ASSERT, so a failed connection is reported and the client is still
    // returned to the test.
    std::unique_ptr<RelayClientPipe> client(new RelayClientPipe);
    EXPECT_TRUE(client->Create(path, provider, instances)) << client->LastError();
    EXPECT_TRUE(client->WaitForConnection(kConnectMs)) << path;
    return client;
}

// Sends one raw request and reads whatever the one response holds.
Bytes RoundTrip(RelayClientPipe* client, const Bytes& request)
{
    Bytes response;
    EXPECT_TRUE(client->SendRaw(request.data(), request.size())) << client->LastError();
    // Reads at most RELAY_RESPONSE_MAX bytes, one response per call.
    EXPECT_TRUE(client->ReadRaw(&response, RELAY_RESPONSE_MAX)) << client->LastError();
    return response;
}

// A path counts as served when a full exchange gets the 8-byte reply and status word 0x9000.
void ExpectServed(const std::string& path, const std::string& provider = "")
{
    std::unique_ptr<RelayClientPipe> client = Connect(path, provider);
    Bytes reply;
    uint16_t statusWord = 0;
    EXPECT_TRUE(client->Exchange(kGetChallenge, &reply, &statusWord)) << client->LastError();
    EXPECT_EQ(8u, reply.size());
    EXPECT_EQ(0x9000, statusWord);
}

// Sends the broadcast to whatever window the relay currently publishes; the result tells only that
// the message was delivered, not that a path was taken.
bool Broadcast(WPARAM event, const GUID& interfaceClass, const std::string& path)
{
    return SendInterfaceBroadcast(g_relayWindow.load(), event, interfaceClass, path);
}

// Takes the place of SetServiceStatus so status reports succeed without a service control manager.
BOOL WINAPI AcceptReport(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS)
{
    return TRUE;
}

class InProcessRelay : public ::testing::Test {
protected:
    // Fails each test at once if the shared relay never started or its window is gone.
    void SetUp() override
    {
        ASSERT_NE(nullptr, g_relay);
        ASSERT_NE(nullptr, g_relayWindow.load());
    }
    standins::ScopedTokenWorld& world() { return *g_relay->world; }
};

TEST_F(InProcessRelay, StartupScanTakesEachListedPathOnceAsListed)
{
    // "CCID" in exact case is skipped, a duplicate taken once, an empty slot and
    // a path with a ".." component get no entry.
    EXPECT_EQ(std::vector<std::string>({kListed, kLowerCcidListed, kFailingListed}),
              TableEntries());
    // The start-up scan has finished: no scan is still pending and both libraries are bound.
    EXPECT_EQ(0, g_scanPending);
    EXPECT_NE(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_NE(nullptr, g_tokenLibrary.deviceLibrary);
    // Every slot past count is still empty.
    for (uint32_t i = g_deviceTable.count; i < DEVICE_TABLE_ENTRIES; ++i) {
        EXPECT_EQ('\0', g_deviceTable.entries[i][0]);
    }
}

TEST_F(InProcessRelay, HandleQueryAnswersTwelveBytesWithTheSameHandleEveryTime)
{
    world().ClearJournal();
    std::unique_ptr<RelayClientPipe> client = Connect(kListed);
    // The length field and any data of a handle query are ignored.
    const Bytes first = RoundTrip(client.get(), Request(1, 0xFFFFFFFF, {1, 2, 3}));
    // A 12-byte response: header of type 1 and length 4, then the 4-byte device handle.
    const Bytes second = RoundTrip(client.get(), Request(1, 0));
    ASSERT_EQ(12u, first.size());
    EXPECT_EQ(Bytes({1, 0, 0, 0, 4, 0, 0, 0}), Bytes(first.begin(), first.begin() + 8));
    // Both queries on one connection return the same handle; the device is opened once per
    // connection.
    EXPECT_EQ(first, second);

    // The pipe name is lower-cased; the device is opened with the path as listed.
    EXPECT_EQ(Lower("\\\\.\\Pipe\\" + kListed + "KALDRON CSP V1.0"), client->PipeName());
    // Exactly one open for this connection, with the path in its listed case even though the pipe
    // name is lower-cased.
    const auto opens = world().Calls("OpenHmDev");
    ASSERT_EQ(1u, opens.size());
    EXPECT_EQ(kListed, opens[0].arguments.at(0));
    int32_t handle = 0;
    memcpy(&handle, &first[8], 4);
    EXPECT_EQ(std::to_string(handle), opens[0].result);
}

TEST_F(InProcessRelay, CommandExchangeAnswersReplyThenStatusWord)
{
    std::unique_ptr<RelayClientPipe> client = Connect(kListed);
    // 18 bytes: the 8-byte header with length 10, then 8 bytes of reply and the 2-byte status
    // word.
    Bytes response = RoundTrip(client.get(), Request(3, 5, kGetChallenge));
    ASSERT_EQ(18u, response.size());
    EXPECT_EQ(Bytes({3, 0, 0, 0, 10, 0, 0, 0}), Bytes(response.begin(), response.begin() + 8));
    EXPECT_EQ(Bytes({0x90, 0x00}), Bytes(response.end() - 2, response.end()));

    // With no reply data the response is just the header with length 2 and the status word.
    response = RoundTrip(client.get(), Request(3, 8, kSelectUnknown));
    EXPECT_EQ(Bytes({3, 0, 0, 0, 2, 0, 0, 0, 0x6A, 0x82}), response);
}

TEST_F(InProcessRelay, RequestsThatDoNotFrameCloseTheConnectionWithoutAnAnswer)
{
    struct Case {
        const char* what;
        Bytes request;
    } cases[] = {
        {"one byte", {1}},
        {"seven bytes", {1, 0, 0, 0, 4, 0, 0}},
        {"type 0", Request(0, 0)},
        {"type 2", Request(2, 0)},
        {"type 4", Request(4, 5, kGetChallenge)},
        {"type 0xFFFFFFFF", Request(0xFFFFFFFF, 0)},
        {"length beyond the bytes read", Request(3, 6, kGetChallenge)},
        {"length far beyond the buffer", Request(3, 0x80000000u, kGetChallenge)},
        {"length 4089 in a full request", Request(3, 4089, Bytes(4088, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new connection for each case, since the relay closes the one that got the bad request.
        std::unique_ptr<RelayClientPipe> client = Connect(kListed);
        ASSERT_TRUE(client->SendRaw(c.request.data(), c.request.size()));
        EXPECT_TRUE(client->WaitForServiceClose(5000)) << client->LastError();
    }
    // The largest command that fits is still taken.
    std::unique_ptr<RelayClientPipe> client = Connect(kListed);
    // 4088 data bytes, the most a 4096-byte request holds, are accepted; the 10-byte answer is the
    // header plus the status word alone.
    const Bytes response = RoundTrip(client.get(), Request(3, 4088, Bytes(4088, 0)));
    EXPECT_EQ(10u, response.size());
}

TEST_F(InProcessRelay, FailedExchangeAndOverlongReplyCloseTheConnection)
{
    struct Case {
        const char* what;
        bool fail;
        uint32_t replyLength;
        // Responses are at most 8192 bytes: an 8182-byte reply plus the 8-byte header and 2-byte
        // status word fills them exactly, one more byte does not fit.
        size_t expectedResponse;  // 0: closed without an answer
    } cases[] = {
        {"exchange fails", true, 0, 0},
        {"reply of 8182 bytes fits", false, 8182, 8192},
        {"reply of 8183 bytes does not", false, 8183, 0},
        {"reply claimed beyond the capacity", false, 9000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case installs a fresh start-up world with the card changed, so settings from an
        // earlier case do not carry over.
        standins::TokenWorld faulty = StartWorld();
        faulty.card.fail = c.fail;
        faulty.card.replyLength = c.replyLength;
        ASSERT_TRUE(world().Update(faulty));
        std::unique_ptr<RelayClientPipe> client = Connect(kListed);
        const Bytes request = Request(3, 5, kGetChallenge);
        ASSERT_TRUE(client->SendRaw(request.data(), request.size()));
        if (c.expectedResponse == 0) {
            EXPECT_TRUE(client->WaitForServiceClose(5000)) << client->LastError();
        } else {
            uint32_t type = 0;
            Bytes payload;
            ASSERT_TRUE(client->ReadResponse(&type, &payload)) << client->LastError();
            EXPECT_EQ(c.expectedResponse, 8 + payload.size());
        }
    }
    // Puts the normal card back for the tests that follow.
    ASSERT_TRUE(world().Update(StartWorld()));
}

TEST_F(InProcessRelay, DeviceThatWillNotOpenClosesEachConnectionAtOnce)
{
    // Two rounds show that the connector for a failing device is still offering its pipe after the
    // first failure.
    for (int connection = 0; connection < 2; ++connection) {
        std::unique_ptr<RelayClientPipe> client = Connect(kFailingListed);
        EXPECT_TRUE(client->WaitForServiceClose(5000)) << client->LastError();
    }
}

TEST_F(InProcessRelay, TwoPipeInstancesGetTwoWorkersWithTwoDeviceHandles)
{
    world().ClearJournal();
    // Two pipe instances let both clients connect under the same name at once.
    std::unique_ptr<RelayClientPipe> first = Connect(kLowerCcidListed, "", 2);
    std::unique_ptr<RelayClientPipe> second = Connect(kLowerCcidListed, "", 2);
    int32_t firstHandle = 0;
    int32_t secondHandle = 0;
    ASSERT_TRUE(first->QueryHandle(&firstHandle));
    ASSERT_TRUE(second->QueryHandle(&secondHandle));
    EXPECT_NE(firstHandle, secondHandle);
    // Each worker opens the device for itself, giving two opens and two different handles.
    EXPECT_EQ(2u, world().Calls("OpenHmDev").size());
}

TEST_F(InProcessRelay, ArrivalsAddDiskAndCdromHelmarkPathsOnceInLowerCase)
{
    const std::string disk = DiskTokenPath("ARR1");
    const std::string cdrom =
        "\\\\?\\USBSTOR#CdRom&Ven_HelMark&Prod_Token#ARR2#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
    // The table only grows, so positions are counted from its size before this test.
    const uint32_t before = g_deviceTable.count;
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, disk));
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kCdromInterface, cdrom));
    // The repeated arrival and the one already in lower case match the stored entry and add
    // nothing, leaving two new entries.
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, disk));
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, Lower(disk)));
    ASSERT_EQ(before + 2, g_deviceTable.count);
    EXPECT_EQ(Lower(disk), g_deviceTable.entries[before]);
    EXPECT_EQ(Lower(cdrom), g_deviceTable.entries[before + 1]);
    // Being served proves that a connector was started for each arrived path.
    ExpectServed(disk);
    ExpectServed(cdrom);

    // A listed path with capitals is not equal to its lower-cased arrival.
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, kListed));
    // Entries are compared case-sensitively: the listed path with capitals and its lower-cased
    // arrival are different strings, so a third entry is added.
    ASSERT_EQ(before + 3, g_deviceTable.count);
    EXPECT_EQ(Lower(kListed), g_deviceTable.entries[before + 2]);
}

TEST_F(InProcessRelay, OtherBroadcastsAddNothing)
{
    const uint32_t before = g_deviceTable.count;
    const std::string helmarkDisk = DiskTokenPath("OTH1");
    struct Case {
        const char* what;
        WPARAM event;
        GUID interfaceClass;
        std::string path;
    } cases[] = {
        {"HID arrival", DBT_DEVICEARRIVAL, kHidInterface,
         "\\\\?\\hid#vid_1234&pid_helmark#oth2#{4d1e55b2-f16f-11cf-88cb-001111000030}"},
        {"disk without helmark", DBT_DEVICEARRIVAL, kDiskInterface,
         "\\\\?\\usbstor#disk&ven_other#oth3#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
        {"removal", DBT_DEVICEREMOVECOMPLETE, kDiskInterface, helmarkDisk},
        {"query remove", DBT_DEVICEQUERYREMOVE, kDiskInterface, helmarkDisk},
        {"slash in the path", DBT_DEVICEARRIVAL, kDiskInterface,
         "\\\\?\\usbstor#disk&ven_helmark/oth4#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
        {"dot-dot component", DBT_DEVICEARRIVAL, kDiskInterface,
         "\\\\?\\usbstor#disk&ven_helmark\\..\\..\\oth5#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
        {"path of 256 characters", DBT_DEVICEARRIVAL, kDiskInterface,
         helmarkDisk + std::string(256 - helmarkDisk.size(), 'x')},
    };
    // Each case arrives at the window, and none of them changes the table's size.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Broadcast(c.event, c.interfaceClass, c.path));
        EXPECT_EQ(before, g_deviceTable.count);
    }

    // A volume header: its data is not read as an interface path.
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    // A volume broadcast of another device type is not taken as a device interface.
    volume.dbcv_unitmask = 0x10;
    SendMessageA(g_relayWindow.load(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                 reinterpret_cast<LPARAM>(&volume));
    // An interface name that runs past the size the header gives.
    std::vector<char> cut(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + 300, 'h');
    DEV_BROADCAST_DEVICEINTERFACE_A* header =
        reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(cut.data());
    header->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + 40);
    header->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header->dbcc_classguid = kDiskInterface;
    const std::string name = Lower(helmarkDisk);
    memcpy(header->dbcc_name, name.c_str(), name.size());
    SendMessageA(g_relayWindow.load(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                 reinterpret_cast<LPARAM>(cut.data()));
    // No broadcast data at all.
    SendMessageA(g_relayWindow.load(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    // None of the three malformed broadcasts added an entry.
    EXPECT_EQ(before, g_deviceTable.count);
}

TEST_F(InProcessRelay, ConnectorNamesItsPipeAfterTheProviderOfItsStart)
{
    // The provider name is set before the arrival, since the connector reads it when it starts.
    g_relay->WriteSettings("Other Provider CSP");
    const std::string path = DiskTokenPath("PRV1");
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, path));
    // The new connector reads the setting once, when it starts.
    std::unique_ptr<RelayClientPipe> client = Connect(path, "Other Provider CSP");
    // Setting the name back after connecting does not change the connector already running.
    g_relay->WriteSettings("");
    int32_t handle = 0;
    EXPECT_TRUE(client->QueryHandle(&handle));
    EXPECT_EQ(Lower("\\\\.\\Pipe\\" + path + "Other Provider CSP"), client->PipeName());
}

TEST_F(InProcessRelay, PipesAreOpenedForIdentificationOnly)
{
    // Wine does not enforce impersonation levels, so the flags are what can be checked.
    EXPECT_EQ(static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION),
              RELAY_PIPE_OPEN_FLAGS & (SECURITY_SQOS_PRESENT | SECURITY_VALID_SQOS_FLAGS));
    // The connection keeps the pipe in a field of the same size as a HANDLE.
    EXPECT_EQ(sizeof(HANDLE), sizeof(RelayConnection::pipe));
}

TEST_F(InProcessRelay, WindowCarriesSorventsResources)
{
    HWND window = g_relayWindow.load();
    char text[100] = "";
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ("TarselKeyMonitor", text);
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ("TarselKEYMONITOR", text);
    EXPECT_FALSE(IsWindowVisible(window));
    // g_instance is the module handle set by the environment, so the string comes from this
    // program's resources.
    LoadStringA(g_instance, IDS_HELLO, text, sizeof text);
    EXPECT_STREQ("Hello World!", text);

    HMENU menu = GetMenu(window);
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2, GetMenuItemCount(menu));
    GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("&File", text);
    EXPECT_EQ(static_cast<UINT>(IDM_EXIT), GetMenuItemID(GetSubMenu(menu, 0), 0));
    GetMenuStringA(GetSubMenu(menu, 0), 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("E&xit", text);
    GetMenuStringA(menu, 1, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("&Help", text);
    EXPECT_EQ(static_cast<UINT>(IDM_ABOUT), GetMenuItemID(GetSubMenu(menu, 1), 0));
    GetMenuStringA(GetSubMenu(menu, 1), 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ("&About ...", text);

    HACCEL accelerators = LoadAcceleratorsA(g_instance, MAKEINTRESOURCEA(IDC_SORVENT));
    // Room for four entries; the slots left unused stay zeroed and are skipped by their zero
    // command.
    ACCEL entries[4] = {};
    ASSERT_EQ(2, CopyAcceleratorTableA(accelerators, entries, 4));
    for (const ACCEL& entry : entries) {
        if (entry.cmd == 0) {
            continue;
        }
        EXPECT_EQ(IDM_ABOUT, entry.cmd);
        // Both accelerators use ALT with a character key, not a virtual key.
        EXPECT_EQ(FALT, entry.fVirt & (FALT | FVIRTKEY));
        EXPECT_TRUE(entry.key == '?' || entry.key == '/') << entry.key;
    }
}

TEST_F(InProcessRelay, AboutCommandShowsTheAboutBoxUntilOk)
{
    HWND window = g_relayWindow.load();
    // Posting returns at once, so the test can look for the box while the window's thread shows
    // it.
    PostMessageA(window, WM_COMMAND, IDM_ABOUT, 0);
    HWND about = nullptr;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            about = FindWindowA(nullptr, "About");
            return about != nullptr && GetParent(about) == window;
        },
        10000));
    char text[100] = "";
    EXPECT_NE(nullptr, FindWindowExA(about, nullptr, "Static", "TarselKeyMonitor Version 1.0"));
    HWND ok = GetDlgItem(about, IDOK);
    ASSERT_NE(nullptr, ok);
    GetWindowTextA(ok, text, sizeof text);
    EXPECT_STREQ("OK", text);
    // Closing is posted too, then the test waits for the box to be destroyed.
    PostMessageA(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(about); }, 10000));
    // The window goes on handling broadcasts once the box is closed.
    const uint32_t before = g_deviceTable.count;
    // One new arrival is taken after the box is gone, so the window's message handling carries on.
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, DiskTokenPath("ABT1")));
    EXPECT_EQ(before + 1, g_deviceTable.count);
}

TEST_F(InProcessRelay, EndSessionOtherThanOneAndShutdownLeaveTheRelayRunning)
{
    // No SCM runs this process: the shutdown sequence's reports go nowhere.
    osr_report_status = AcceptReport;
    // The shutdown control is sent while reports go to AcceptReport, and SetServiceStatus is put
    // back right after so later code reports normally.
    osr_service_handler(SERVICE_CONTROL_SHUTDOWN);
    osr_report_status = SetServiceStatus;
    // WM_ENDSESSION is sent with three lParam values, none of them 1; the relay must stay up after
    // all of them.
    for (LPARAM lParam : {LPARAM(0), LPARAM(2), LPARAM(0x80000000u)}) {
        SendMessageA(g_relayWindow.load(), WM_ENDSESSION, TRUE, lParam);
    }
    EXPECT_EQ(1, g_serviceRunning.load());
    EXPECT_NE(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_TRUE(IsWindow(g_relayWindow.load()));
    ExpectServed(kListed);
}

TEST_F(InProcessRelay, SecondRelayInstanceBindsAndListsNothing)
{
    world().ClearJournal();
    const std::vector<std::string> before = TableEntries();
    // A second initialisation while the first relay runs returns false, binds no library and lists
    // no path.
    EXPECT_FALSE(RelayInitialize());
    EXPECT_TRUE(world().Calls("NDEstablishContextEx").empty());
    EXPECT_EQ(before, TableEntries());
}

TEST_F(InProcessRelay, FullTableTakesNoFurtherPath)
{
    // Fills the table with new arrivals until it is full; ASSERT_LT stops the loop if arrivals
    // stop being taken.
    for (int serial = 0; g_deviceTable.count < DEVICE_TABLE_ENTRIES; ++serial) {
        ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface,
                              DiskTokenPath("FULL" + std::to_string(serial))));
        ASSERT_LT(serial, DEVICE_TABLE_ENTRIES);
    }
    // A full table takes no further path, yet a path it already holds is still served.
    ASSERT_TRUE(Broadcast(DBT_DEVICEARRIVAL, kDiskInterface, DiskTokenPath("OVERFLOW")));
    EXPECT_EQ(static_cast<uint32_t>(DEVICE_TABLE_ENTRIES), g_deviceTable.count);
    ExpectServed(DiskTokenPath("FULL0"));
}

TEST_F(InProcessRelay, StopDuringAnExchangeLeavesTheDeviceLibraryToTheWorkers)
{
    // A 1500 ms card delay keeps the exchange running while the stop happens.
    standins::TokenWorld slow = StartWorld();
    slow.card.delayMs = 1500;
    ASSERT_TRUE(world().Update(slow));
    std::unique_ptr<RelayClientPipe> client = Connect(kListed);
    Bytes reply;
    uint16_t statusWord = 0;
    bool exchanged = false;
    std::thread exchange([&] { exchanged = client->Exchange(kGetChallenge, &reply, &statusWord); });
    // Gives the exchange time to reach the card before the stop is called.
    Sleep(300);
    // Saved before the stop, since the relay's published window is not relied on afterwards.
    HWND window = g_relayWindow.load();

    // The stop unbinds the token manager and its functions at once but keeps the device library
    // for workers that are still exchanging.
    EXPECT_EQ(0, osr_hook_stop(0));
    exchange.join();
    EXPECT_TRUE(exchanged) << client->LastError();
    EXPECT_EQ(0x9000, statusWord);
    EXPECT_EQ(0, g_serviceRunning.load());
    EXPECT_EQ(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDGetSlotList);
    EXPECT_NE(nullptr, g_tokenLibrary.deviceLibrary);
    // The window's thread has ended; connectors and workers go on.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(window); }, 10000));
    // Puts the normal card back, then a new connection shows that connectors and workers still
    // serve after the stop.
    ASSERT_TRUE(world().Update(StartWorld()));
    client.reset();
    ExpectServed(kListed);
}

}  // namespace
