// Faults around the running service: clients that vanish, a token that fails,
// stalls, or is pulled and plugged back, libraries or settings that are
// missing or broken, a stop while workers are busy. For each: what a client
// sees, that the service neither crashes nor hangs, and that it gives back
// what it took.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "relay_client_pipe.h"
#include "relay_protocol.h"
#include "service_scm_support.h"
#include "sorvent_installation.h"
#include "sorvent_observation.h"
#include "tagged_session.h"
#include "test_support.h"

namespace {

using reliability::Bytes;
using reliability::TaggedSession;

const DWORD kConnectMs = 20000;
// How long a client waits for a connector that is not expected to come: the
// connectors poll every 500 ms once the relay is up, about a second after start.
const DWORD kNoConnectionMs = 5000;
const DWORD kStopMs = 20000;

bool SendCommand(RelayClientPipe& client, const Bytes& apdu)
{
    uint8_t request[RELAY_REQUEST_MAX];
    const size_t size = BuildRelayRequest(request, sizeof request, RELAY_TYPE_COMMAND,
                                          apdu.data(), static_cast<uint32_t>(apdu.size()));
    return client.SendRaw(request, size);
}

// A tagged exchange that must end with the connection closed and nothing
// written: the read of the response fails on the closed pipe, not on time.
void ExpectClosedWithoutAnswer(TaggedSession& session, uint32_t tag)
{
    std::string error;
    EXPECT_FALSE(session.Exchange(tag, &error));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), session.pipe().LastError()) << error;
}

bool StopService(const std::string& name)
{
    ScmService service(name);
    SERVICE_STATUS status;
    return service.exists() && ControlService(service.handle(), SERVICE_CONTROL_STOP, &status) &&
           service.WaitForState(SERVICE_STOPPED, kStopMs);
}

// A stopped Sorvent ends its process itself, with exit code 0; a crash leaves
// the exception code.
void ExpectStopsAndEndsCleanly(SorventInstallation& sorvent, const ServiceProcess& process)
{
    EXPECT_TRUE(StopService(sorvent.name()));
    ASSERT_TRUE(process.WaitForEnd(kStopMs));
    EXPECT_EQ(0u, process.ExitCode());
}

TEST(SorventFaults, ClientsVanishingMidRequestLeaveNothingBehind)
{
    const std::string path = DiskTokenPath("VANISH1");
    standins::TokenWorld world = reliability::TaggedWorld({path});
    SorventInstallation sorvent("vanish", world);
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    const DWORD processId = sorvent.ProcessId();
    ServiceProcess process(processId);
    std::string error;
    ASSERT_TRUE(reliability::RunTaggedSessions({path}, sorvent.provider(), 4, 20, &error)) << error;
    ASSERT_TRUE(WaitForDevicesClosed(sorvent.world()));
    testsupport::ProcessUsage before;
    ASSERT_TRUE(ReadSettledUsage(processId, &before));

    const struct {
        const char* what;
        void (*vanish)(RelayClientPipe&);
    } cases[] = {
        {"closes right after the service connected", [](RelayClientPipe&) {}},
        {"half a header", [](RelayClientPipe& c) { c.SendRaw("\x03\x00\x00", 3); }},
        {"a command shorter than its length field",
         [](RelayClientPipe& c) { c.SendRaw("\x03\x00\x00\x00\x0D\x00\x00\x00\x00\xB0", 10); }},
        {"a request whose answer nobody reads",
         [](RelayClientPipe& c) { SendCommand(c, reliability::TaggedCommand(1)); }},
    };
    for (int round = 0; round < 5; ++round) {
        for (const auto& vanishing : cases) {
            SCOPED_TRACE(vanishing.what);
            RelayClientPipe client;
            ASSERT_TRUE(client.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
            ASSERT_TRUE(client.WaitForConnection(kConnectMs));
            vanishing.vanish(client);
        }
    }
    // While the token takes its time, the client is gone before the answer.
    world.card.delayMs = 500;
    ASSERT_TRUE(sorvent.world().Update(world));
    for (int round = 0; round < 4; ++round) {
        RelayClientPipe client;
        ASSERT_TRUE(client.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
        ASSERT_TRUE(client.WaitForConnection(kConnectMs));
        ASSERT_TRUE(SendCommand(client, reliability::TaggedCommand(2)));
    }
    world.card.delayMs = 0;
    ASSERT_TRUE(sorvent.world().Update(world));

    EXPECT_TRUE(reliability::RunTaggedSessions({path}, sorvent.provider(), 2, 10, &error)) << error;
    EXPECT_TRUE(WaitForDevicesClosed(sorvent.world()))
        << testing::PrintToString(OpenDevices(sorvent.world()));
    ExpectUsageLevels(processId, before);
    EXPECT_TRUE(process.Running());
}

TEST(SorventFaults, ATokenThatFailsOrStallsMidExchangeHoldsUpOnlyItsOwnExchanges)
{
    const std::string path = DiskTokenPath("FAULT1");
    standins::TokenWorld world = reliability::TaggedWorld({path});
    SorventInstallation sorvent("tokenfault", world);
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    std::string error;
    TaggedSession failing;
    TaggedSession neighbour;
    ASSERT_TRUE(failing.Open(path, sorvent.provider(), kConnectMs, &error)) << error;
    ASSERT_TRUE(neighbour.Open(path, sorvent.provider(), kConnectMs, &error)) << error;
    ASSERT_TRUE(failing.Exchange(10, &error)) << error;

    // The token fails (status 0xFFFF): the exchange gets no answer and its
    // connection is closed; the other connection stays and is served again
    // once the token answers.
    world.card.fail = true;
    ASSERT_TRUE(sorvent.world().Update(world));
    ExpectClosedWithoutAnswer(failing, 11);
    int32_t handle = -1;
    EXPECT_TRUE(neighbour.pipe().QueryHandle(&handle)) << neighbour.pipe().LastError();
    world.card.fail = false;
    ASSERT_TRUE(sorvent.world().Update(world));
    EXPECT_TRUE(neighbour.Exchange(12, &error)) << error;

    // The token stalls: its exchanges wait and then get their own answers;
    // meanwhile a new connection is made and answered, and a client that gives
    // up during the stall costs nothing.
    world.card.delayMs = 4000;
    ASSERT_TRUE(sorvent.world().Update(world));
    std::atomic<bool> stalledDone{false};
    std::string stalledError;
    bool stalledServed = false;
    std::thread stalled([&] {
        stalledServed = neighbour.Exchange(13, &stalledError);
        stalledDone = true;
    });
    {
        RelayClientPipe quitter;
        ASSERT_TRUE(quitter.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
        ASSERT_TRUE(quitter.WaitForConnection(kConnectMs));
        ASSERT_TRUE(SendCommand(quitter, reliability::TaggedCommand(14)));
    }
    RelayClientPipe newcomer;
    ASSERT_TRUE(newcomer.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
    ASSERT_TRUE(newcomer.WaitForConnection(kConnectMs));
    EXPECT_TRUE(newcomer.QueryHandle(&handle)) << newcomer.LastError();
    EXPECT_FALSE(stalledDone) << "the stall ended before the newcomer was answered";
    stalled.join();
    EXPECT_TRUE(stalledServed) << stalledError;
    world.card.delayMs = 0;
    ASSERT_TRUE(sorvent.world().Update(world));
    EXPECT_TRUE(neighbour.Exchange(15, &error)) << error;

    neighbour.Close();
    newcomer.Close();
    EXPECT_TRUE(WaitForDevicesClosed(sorvent.world()))
        << testing::PrintToString(OpenDevices(sorvent.world()));
}

TEST(SorventFaults, ATokenPulledAndPluggedBackIsServedAgainWithoutARestart)
{
    const std::string path = DiskTokenPath("PLUG1");
    standins::TokenWorld present = reliability::TaggedWorld({path});
    SorventInstallation sorvent("replug", present);
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    std::string error;
    TaggedSession session;
    ASSERT_TRUE(session.Open(path, sorvent.provider(), kConnectMs, &error)) << error;
    ASSERT_TRUE(session.Exchange(20, &error)) << error;
    const HWND window = FindRelayWindow();
    ASSERT_NE(nullptr, window);

    // Pulled: the manager lists no token, the device neither opens nor answers.
    standins::TokenWorld pulled = present;
    pulled.tokens.clear();
    pulled.failingDevices.push_back(path);
    pulled.card.fail = true;
    ASSERT_TRUE(sorvent.world().Update(pulled));
    ASSERT_TRUE(SendInterfaceBroadcast(window, DBT_DEVICEREMOVECOMPLETE, kDiskInterface, path));
    ExpectClosedWithoutAnswer(session, 21);
    {
        // The connector goes on; the connection is closed at once, nothing written.
        RelayClientPipe client;
        ASSERT_TRUE(client.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
        ASSERT_TRUE(client.WaitForConnection(kConnectMs));
        EXPECT_TRUE(client.WaitForServiceClose(kConnectMs)) << client.LastError();
    }

    ASSERT_TRUE(sorvent.world().Update(present));
    ASSERT_TRUE(SendInterfaceBroadcast(window, DBT_DEVICEARRIVAL, kDiskInterface, path));
    for (int connection = 0; connection < 3; ++connection) {
        TaggedSession again;
        ASSERT_TRUE(again.Open(path, sorvent.provider(), kConnectMs, &error)) << error;
        EXPECT_TRUE(again.Exchange(22 + connection, &error)) << error;
    }
    EXPECT_TRUE(WaitForDevicesClosed(sorvent.world()));
}

TEST(SorventFaults, MissingLibrariesLeaveTheServiceRunningAndStoppable)
{
    const struct {
        const char* what;
        SorventLibraries libraries;
        bool connects;       // a connector runs
        bool answersHandle;  // the device opens
    } cases[] = {
        {"no token manager: the relay stays idle", {"", "hmkmgr.dll"}, false, false},
        {"no device library: connections close at once", {"TokenMgr.dll", ""}, true, false},
        {"a device library that can only open: handle queries only",
         {"TokenMgr.dll", "hmkmgrOpenOnly.dll"}, true, true},
    };
    for (const auto& missing : cases) {
        SCOPED_TRACE(missing.what);
        const std::string path = DiskTokenPath("LIB1");
        SorventInstallation sorvent("libraries", reliability::TaggedWorld({path}), "",
                                    missing.libraries);
        ASSERT_TRUE(sorvent.ok());
        ASSERT_TRUE(sorvent.InstallAndStart());
        ServiceProcess process(sorvent.ProcessId());

        RelayClientPipe client;
        ASSERT_TRUE(client.Create(path, sorvent.provider(), PIPE_UNLIMITED_INSTANCES));
        const bool connected =
            client.WaitForConnection(missing.connects ? kConnectMs : kNoConnectionMs);
        EXPECT_EQ(missing.connects, connected);
        if (connected && missing.answersHandle) {
            int32_t handle = -1;
            EXPECT_TRUE(client.QueryHandle(&handle)) << client.LastError();
            Bytes reply;
            uint16_t statusWord = 0;
            EXPECT_FALSE(client.Exchange(reliability::TaggedCommand(1), &reply, &statusWord));
            EXPECT_EQ(static_cast<DWORD>(ERROR_BROKEN_PIPE), client.LastError());
        } else if (connected) {
            EXPECT_TRUE(client.WaitForServiceClose(kConnectMs)) << client.LastError();
        }
        client.Close();
        // The relay's window follows its start-up scan, or never comes.
        EXPECT_EQ(missing.connects, FindRelayWindow(missing.connects ? 10000 : 0) != nullptr);
        ExpectStopsAndEndsCleanly(sorvent, process);
    }
}

TEST(SorventFaults, AnUnreadableOrGarbageSettingsFileFallsBackToTheDefaults)
{
    std::string garbage;
    for (int i = 0; i < 5000; ++i) {
        garbage += static_cast<char>((i * 7919) & 0xFF);
    }
    const std::string cutProvider(127, 'p');
    const struct {
        const char* what;
        std::string content;  // empty: the file is held open exclusively
        std::string servedProvider;
    } cases[] = {
        {"binary garbage", garbage, ""},
        {"values longer than the limit",
         "[Corvane3.2]\r\nServiceName=" + std::string(3000, 's') + "\r\nProviderName=" +
             cutProvider + std::string(3000, 'q') + "\r\ng_oneMonitor=" + std::string(3000, 'm') +
             "\r\n",
         cutProvider},
        {"held open by another process", "", ""},
    };
    for (const auto& settings : cases) {
        SCOPED_TRACE(settings.what);
        const std::string path = DiskTokenPath("INI1");
        SorventInstallation sorvent("settings", reliability::TaggedWorld({path}));
        ASSERT_TRUE(sorvent.ok());
        // Installed from sound settings; the service then starts with these.
        ASSERT_EQ(0, sorvent.service().Run("-i"));
        HANDLE lock = INVALID_HANDLE_VALUE;
        if (settings.content.empty()) {
            lock = CreateFileA(sorvent.settingsPath().c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        } else {
            ASSERT_TRUE(testsupport::WriteFileText(sorvent.settingsPath(), settings.content));
        }
        ScmService service(sorvent.name());
        ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr));
        ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, kConnectMs));
        ServiceProcess process(sorvent.ProcessId());

        // The relay polls the pipe of the provider the file gave, or of the
        // default provider; the token manager is then found beside the program.
        std::string error;
        TaggedSession session;
        EXPECT_TRUE(session.Open(path, settings.servedProvider, kConnectMs, &error)) << error;
        EXPECT_TRUE(session.Exchange(30, &error)) << error;
        session.Close();
        ExpectStopsAndEndsCleanly(sorvent, process);
        if (lock != INVALID_HANDLE_VALUE) {
            CloseHandle(lock);
        }
    }
}

TEST(SorventFaults, AStopWhileWorkersAreBusyEndsTheProcessCleanly)
{
    std::vector<std::string> paths = {DiskTokenPath("BUSY1"), DiskTokenPath("BUSY2")};
    standins::TokenWorld world = reliability::TaggedWorld(paths);
    SorventInstallation sorvent("busystop", world);
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    ServiceProcess process(sorvent.ProcessId());
    std::string error;
    ASSERT_TRUE(reliability::RunTaggedSessions(paths, sorvent.provider(), 1, 1, &error)) << error;

    // Every worker is inside the device library, in the middle of an exchange,
    // when the stop comes.
    world.card.delayMs = 3000;
    ASSERT_TRUE(sorvent.world().Update(world));
    const int kClients = 6;
    std::atomic<int> answered{0};
    std::atomic<int> cut{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.emplace_back([&, client] {
            RelayClientPipe pipe;
            if (!pipe.Create(paths[client % 2], sorvent.provider(), PIPE_UNLIMITED_INSTANCES) ||
                !pipe.WaitForConnection(kConnectMs)) {
                ++wrong;
                return;
            }
            pipe.SetTimeout(30000);
            for (;;) {
                Bytes reply;
                uint16_t statusWord = 0;
                if (!pipe.Exchange({0x00, 0xB0, 0x00, 0x00, 0x01}, &reply, &statusWord)) {
                    // The end of the service closes the pipe: no hang until the deadline.
                    if (pipe.LastError() == ERROR_BROKEN_PIPE) {
                        ++cut;
                    } else {
                        ++wrong;
                    }
                    return;
                }
                ++answered;
            }
        });
    }
    Sleep(1500);
    ExpectStopsAndEndsCleanly(sorvent, process);
    for (std::thread& thread : clients) {
        thread.join();
    }
    EXPECT_EQ(kClients, cut.load());
    EXPECT_EQ(0, wrong.load());
}

}  // namespace
