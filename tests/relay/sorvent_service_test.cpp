// Sorvent installed and run by Wine's SCM, over the stand-ins: what a client of
// the relay and the SCM see from outside.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "relay_client_pipe.h"
#include "sorvent_installation.h"
#include "test_support.h"
#include "token_world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Generous, because the service's connector must find and connect to the pipe that the client
// creates.
const DWORD kConnectMs = 20000;
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
const Bytes kSelectUnknown = {0x00, 0xA4, 0x04, 0x00, 0x03, 0x11, 0x22, 0x33};

// Lists one token per path and leaves every other field of the token and of the world at its
// default.
standins::TokenWorld WorldWith(const std::vector<std::string>& paths)
{
    standins::TokenWorld world;
    for (const std::string& path : paths) {
        standins::Token token;
        token.path = path;
        world.tokens.push_back(token);
    }
    return world;
}

// One connection served: a handle query and a command with reply data.
void ExpectServed(const std::string& path, const std::string& provider)
{
    // An ASSERT failure here returns only from this helper, so the calling test goes on. The
    // handle must differ from -1, and the command must come back with 8 bytes of reply and status
    // 0x9000.
    RelayClientPipe client;
    ASSERT_TRUE(client.Create(path, provider)) << client.LastError();
    ASSERT_TRUE(client.WaitForConnection(kConnectMs)) << path;
    int32_t handle = -1;
    ASSERT_TRUE(client.QueryHandle(&handle)) << client.LastError();
    EXPECT_NE(-1, handle);
    Bytes reply;
    uint16_t statusWord = 0;
    ASSERT_TRUE(client.Exchange(kGetChallenge, &reply, &statusWord)) << client.LastError();
    EXPECT_EQ(8u, reply.size());
    EXPECT_EQ(0x9000, statusWord);
}

// One installation is driven through every state: a token present at start, a token announced by
// broadcast, a pause and a continue, then a stop that must also end the process.
TEST(SorventService, ServesTheTokensOfTheStartAndOfArrivalsWhileRunningOrPaused)
{
    const std::string present = DiskTokenPath("SVC1");
    SorventInstallation sorvent("relay", WorldWith({present}));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());

    {
        RelayClientPipe client;
        ASSERT_TRUE(client.Create(present, sorvent.provider()));
        ASSERT_TRUE(client.WaitForConnection(kConnectMs));
        int32_t first = -1;
        int32_t second = -2;
        ASSERT_TRUE(client.QueryHandle(&first));
        // Two queries on one connection give the same handle, so the device is not reopened for
        // each query.
        ASSERT_TRUE(client.QueryHandle(&second));
        EXPECT_EQ(first, second);
        Bytes reply;
        uint16_t statusWord = 0;
        ASSERT_TRUE(client.Exchange(kSelectUnknown, &reply, &statusWord));
        EXPECT_TRUE(reply.empty());
        EXPECT_EQ(0x6A82, statusWord);
    }
    // The device is opened with the path in the case the token manager gave it.
    const auto opens = sorvent.world().Calls("OpenHmDev");
    ASSERT_FALSE(opens.empty());
    EXPECT_EQ(present, opens.front().arguments.at(0));

    HWND window = FindRelayWindow();
    ASSERT_NE(nullptr, window) << "the relay window of the service is not visible";
    const std::string arrived = DiskTokenPath("SVC2");
    // 0x8000 is the value of DBT_DEVICEARRIVAL, written as a number because dbt.h is not included
    // here. SVC2 is not in the world's token list, so its connection is owed to the broadcast
    // alone.
    ASSERT_TRUE(SendInterfaceBroadcast(window, 0x8000, kDiskInterface, arrived));
    ExpectServed(arrived, sorvent.provider());

    // Pause and continue go through the SCM. While the service is paused, the token present at
    // start is still served.
    ScmService service(sorvent.name());
    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_PAUSE, &status));
    ASSERT_TRUE(service.WaitForState(SERVICE_PAUSED, 10000));
    ExpectServed(present, sorvent.provider());
    ASSERT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_CONTINUE, &status));
    ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, 10000));

    // The process handle is opened before the stop so that its end can be awaited after the
    // service has gone. SYNCHRONIZE is the only access that a wait needs.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, sorvent.ProcessId());
    ASSERT_NE(nullptr, process);
    ASSERT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_STOP, &status));
    EXPECT_TRUE(service.WaitForState(SERVICE_STOPPED, 10000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);
}

TEST(SorventService, EndSessionWithLParamOneStopsTheRelayAndEndsTheProcess)
{
    const std::string present = DiskTokenPath("END1");
    SorventInstallation sorvent("endsession", WorldWith({present}));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    HWND window = FindRelayWindow();
    ASSERT_NE(nullptr, window);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, sorvent.ProcessId());
    ASSERT_NE(nullptr, process);

    DWORD_PTR result = 0;
    // With lParam 0 the relay keeps serving and the process stays alive. The zero timeout below
    // checks this without waiting. The results of the sends are not examined.
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 10000, &result);
    ExpectServed(present, sorvent.provider());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(process, 0));

    // With lParam 1 the process must end within 10 s.
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, 1, SMTO_NORMAL, 10000, &result);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);
}

TEST(SorventService, ExitCommandEndsOnlyTheWindow)
{
    const std::string present = DiskTokenPath("EXIT1");
    SorventInstallation sorvent("exit", WorldWith({present}));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    HWND window = FindRelayWindow();
    ASSERT_NE(nullptr, window);

    DWORD_PTR result = 0;
    // 105 is the command identifier this test sends as the exit command. Afterwards the window
    // must be destroyed while the service itself keeps running.
    SendMessageTimeoutA(window, WM_COMMAND, 105, 0, SMTO_NORMAL, 10000, &result);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindow(window); }, 10000));
    // The service runs on and the connector of the start goes on serving.
    ExpectServed(present, sorvent.provider());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING),
              ScmService(sorvent.name()).Status().dwCurrentState);
}

TEST(SorventService, RemovalStopsTheRunningRelayFirst)
{
    SorventInstallation sorvent("removal", WorldWith({DiskTokenPath("RM1")}));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, sorvent.ProcessId());
    ASSERT_NE(nullptr, process);

    // Running the installed program with -u must return 0. The running service process must then
    // have ended, and its SCM entry must be gone.
    EXPECT_EQ(0, sorvent.service().Run("-u"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);
    EXPECT_FALSE(ScmService(sorvent.name()).exists());
}

}  // namespace
