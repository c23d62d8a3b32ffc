// A stop that comes while the relay still waits out its start-up delay: the
// start-up must then bind nothing, since the stop has already unbound and
// nothing would unbind again. In a process of its own, since the relay starts
// once per process.
#include <gtest/gtest.h>

#include <windows.h>

#include "device_table.h"
#include "osr_service.h"
#include "relay_lifecycle.h"
#include "relay_window.h"
#include "service_token_library.h"
#include "sorvent_installation.h"
#include "sorvent_instance.h"
#include "test_support.h"
#include "token_world.h"

namespace {

TEST(RelayEarlyStop, StartUpAfterTheStopBindsListsAndShowsNothing)
{
    g_instance = GetModuleHandleA(nullptr);
    SetCurrentDirectoryA(standins::StandinDirectory().c_str());
    testsupport::ScopedSettingsFile settings(
        "[Corvane3.2]\r\ng_oneMonitor=SorventEarlyStop_" + std::to_string(GetCurrentProcessId()) +
        "\r\n");
    standins::TokenWorld world;
    world.tokens.resize(1);
    world.tokens[0].path = DiskTokenPath("EARLY1");
    standins::ScopedTokenWorld scoped(world);
    ASSERT_TRUE(scoped.ok());

    HANDLE startup = CreateThread(nullptr, 0, RelayStartupThread, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, startup);
    EXPECT_EQ(1, RelayStop());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(startup, 30000));
    CloseHandle(startup);

    EXPECT_EQ(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_EQ(0u, g_deviceTable.count);
    EXPECT_TRUE(scoped.Calls("NDEstablishContextEx").empty());
    Sleep(500);
    EXPECT_EQ(nullptr, g_relayWindow.load());
}

}  // namespace
