/*
 * Tests the service-side token library, which binds TokenMgr.dll and also the device library
 * hmkmgr.dll into g_tokenLibrary. It lists the path of every token in slot order, without a
 * compatibility test and without opening devices. The fixture scripts a token world and reads back
 * a journal of manager calls. Unbinding frees the token manager but keeps the device library and
 * its entry points. For that reason, this fixture's ReleaseTable frees the device library itself.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include "service_token_library.h"
#include "token_library_fixture.h"

namespace {

using standins::JournalEntry;
using standins::TokenWorld;
using tokentest::kUntouched;
using tokentest::MarkedList;
using tokentest::TokenPath;
using tokentest::WorldWithTokens;

class ServiceTokenLibraryTest : public tokentest::TokenLibraryTest {
protected:
    void SetUp() override
    {
        TokenLibraryTest::SetUp();
        Install("TokenMgr.dll", "TokenMgr.dll");
        // Both DLLs are installed under their loaded names; tests swap in reduced variants or
        // delete one before binding.
        Install("hmkmgr.dll", "hmkmgr.dll");
    }

    // hmkmgr.dll outlives an unbind by design; each test starts from an empty table.
    void ReleaseTable() override
    {
        UnbindTokenManager();
        // Only a non-null handle is freed, so a test that has already freed the device library
        // must null the field first.
        if (g_tokenLibrary.deviceLibrary != nullptr)
            FreeLibrary(g_tokenLibrary.deviceLibrary);
        // The value reset also nulls the device entry points that the unbind leaves in place.
        g_tokenLibrary = ServiceTokenLibrary{};
    }

    // As with the daemon library, the count enters as capacity and returns as the number of slots
    // read.
    int List(std::vector<DevicePath>& list, uint32_t capacity, uint32_t* count)
    {
        *count = capacity;
        return ListTokenPaths(list.data(), count);
    }
};

// Token 1 is incompatible but is still listed, and entry 3 stays marked because only three slots
// exist.
TEST_F(ServiceTokenLibraryTest, BindsBothLibrariesAndListsEveryTokenInSlotOrder)
{
    TokenWorld world = WorldWithTokens(3);
    world.tokens[1].compatible = false;  // Sorvent lists tokens of any provider
    SetWorld(world);

    ASSERT_EQ(1, BindTokenManager());
    EXPECT_TRUE(g_tokenLibrary.NDEstablishContextEx && g_tokenLibrary.NDGetSlotList &&
                g_tokenLibrary.NDGetTokenDevPath && g_tokenLibrary.NDReleaseContext);
    EXPECT_TRUE(g_tokenLibrary.OpenHmDev && g_tokenLibrary.Icc_tsi_apiHmDev &&
                g_tokenLibrary.CloseHmDev);
    EXPECT_EQ(0, _stricmp((directory_ + "TokenMgr.dll").c_str(),
                          tokentest::ModulePath(g_tokenLibrary.tokenManager).c_str()));
    EXPECT_EQ(0, _stricmp((directory_ + "hmkmgr.dll").c_str(),
                          tokentest::ModulePath(g_tokenLibrary.deviceLibrary).c_str()));

    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(3u, count);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TokenPath(i), list[i]);
    EXPECT_STREQ(kUntouched, list[3]);

    // No device opens or closes appear in the journal: this library lists paths straight from the
    // manager.
    const std::vector<std::string> expected = {"NDEstablishContextEx", "NDGetSlotList",
                                               "NDGetTokenDevPath",    "NDGetTokenDevPath",
                                               "NDGetTokenDevPath",    "NDReleaseContext"};
    EXPECT_EQ(expected, Functions());
    // The slot list's identifiers go back to the manager, not the indexes.
    const std::vector<JournalEntry> paths = world_->Calls("NDGetTokenDevPath");
    ASSERT_EQ(3u, paths.size());
    EXPECT_EQ("0x100", paths[0].arguments[0]);
    EXPECT_EQ("0x102", paths[2].arguments[0]);
    // The buffer size passed for each path read is 260.
    EXPECT_EQ("260", paths[0].arguments[1]);
}

TEST_F(ServiceTokenLibraryTest, FailedEnumerationsReleaseOnlyAnEstablishedContext)
{
    struct Case {
        const char* name;
        int tokens;
        int establishResult;
        int slotListResult;
        bool released;
    };
    // Here the failing results are 5 and 7, so any nonzero result counts as failure.
    const Case cases[] = {
        {"no token", 0, 0, 0, true},
        {"context fails", 2, 5, 0, false},
        {"slot list fails", 2, 0, 7, true},
    };
    ASSERT_EQ(1, BindTokenManager());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenWorld world = WorldWithTokens(c.tokens);
        world.establishResult = c.establishResult;
        world.slotListResult = c.slotListResult;
        SetWorld(world);
        world_->ClearJournal();

        std::vector<DevicePath> list = MarkedList(32);
        uint32_t count = 0;
        EXPECT_EQ(0, List(list, 32, &count));
        EXPECT_EQ(0u, count);
        // On failure not even the first entry of the buffer is written.
        EXPECT_STREQ(kUntouched, list[0]);
        EXPECT_EQ(c.released ? 1u : 0u, world_->Calls("NDReleaseContext").size());
        EXPECT_TRUE(world_->Calls("NDGetTokenDevPath").empty());
    }
}

TEST_F(ServiceTokenLibraryTest, CountIsBoundedByCapacityAndBySlotListSize)
{
    struct Case {
        int tokens;
        int64_t reportedSlots;
        uint32_t capacity;
        uint32_t expectedCount;
    };
    // Case three pairs a reported count of 100 with a 64-entry list, so reading stops at 64
    // although the capacity is 100.
    const Case cases[] = {
        {40, -1, 32, 32},
        {5, -1, 3, 3},
        // A manager that reports more slots than its list holds is read only up to the list.
        {64, 100, 100, 64},
    };
    ASSERT_EQ(1, BindTokenManager());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        TokenWorld world = WorldWithTokens(c.tokens);
        world.reportedSlots = c.reportedSlots;
        SetWorld(world);
        world_->ClearJournal();

        std::vector<DevicePath> list = MarkedList(c.capacity);
        uint32_t count = 0;
        EXPECT_EQ(1, List(list, c.capacity, &count));
        EXPECT_EQ(c.expectedCount, count);
        for (uint32_t i = 0; i < c.expectedCount; ++i)
            EXPECT_EQ(TokenPath(static_cast<int>(i)), list[i]);
        // Entries past the count must stay marked, which shows nothing is written beyond the slots
        // read.
        for (uint32_t i = c.expectedCount; i < c.capacity; ++i)
            EXPECT_STREQ(kUntouched, list[i]);
        const std::vector<JournalEntry> paths = world_->Calls("NDGetTokenDevPath");
        ASSERT_EQ(c.expectedCount, paths.size());
        // In every case the slot list is requested with a size of 64, whatever the capacity. That
        // is why 64 bounds the count in the third case.
        EXPECT_EQ(standins::CallsOf(world_->Journal(), "NDGetSlotList")[0].arguments[0], "64");
    }
}

// Unlike a failed path on the daemon side, which is also skipped, these slots are still counted.
// The count of 4 covers two entries that stay marked.
TEST_F(ServiceTokenLibraryTest, UnreadableOrUnterminatedPathKeepsItsEntryAndStillCounts)
{
    TokenWorld world = WorldWithTokens(4);
    world.tokens[1].pathReadable = false;
    world.tokens[2].pathUnterminated = true;
    SetWorld(world);
    ASSERT_EQ(1, BindTokenManager());

    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(4u, count);
    EXPECT_EQ(TokenPath(0), list[0]);
    EXPECT_STREQ(kUntouched, list[1]);
    EXPECT_STREQ(kUntouched, list[2]);
    EXPECT_EQ(TokenPath(3), list[3]);
}

TEST_F(ServiceTokenLibraryTest, EmptyProviderNameLoadsTheBareName)
{
    // Here the key is present with an empty value, which also selects the bare DLL name.
    settings_ = std::make_unique<testsupport::ScopedSettingsFile>("[Corvane3.2]\nProviderName=\n");
    SetWorld(WorldWithTokens(1));

    // The bare name is found in the current directory, this test's folder.
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(0, _stricmp((directory_ + "TokenMgr.dll").c_str(),
                          tokentest::ModulePath(g_tokenLibrary.tokenManager).c_str()));
}

TEST_F(ServiceTokenLibraryTest, TokenManagerThatCannotBeLoadedLeavesTheTableEmpty)
{
    struct Case {
        const char* name;
        std::string providerDirectory;
    };
    // The current directory holds TokenMgr.dll: neither case may fall back to it.
    const Case cases[] = {
        {"missing from the provider's folder", "C:\\no-such-folder-7f3a\\"},
        {"provider folder too long for the path", "C:\\" + std::string(246, 'd') + "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For this iteration the provider named by kProviderName points at the case's directory.
        standins::ScopedProvider provider(tokentest::kProviderName, c.providerDirectory);
        ASSERT_TRUE(provider.ok());
        EXPECT_EQ(0, BindTokenManager());
        EXPECT_EQ(nullptr, g_tokenLibrary.tokenManager);
        EXPECT_EQ(nullptr, g_tokenLibrary.NDEstablishContextEx);
        // The device library stays unloaded when the token manager fails, so a failed bind leaves
        // nothing to free.
        EXPECT_EQ(nullptr, g_tokenLibrary.deviceLibrary);

        std::vector<DevicePath> list = MarkedList(32);
        uint32_t count = 0;
        EXPECT_EQ(0, List(list, 32, &count));
        EXPECT_EQ(0u, count);
    }
    // Neither the failed binds nor the listings reached any manager function.
    EXPECT_TRUE(world_->Journal().empty());
}

TEST_F(ServiceTokenLibraryTest, MissingDeviceLibraryDoesNotFailTheBind)
{
    // The device library is removed before the bind, so the bind finds only the token manager.
    DeleteFileA((directory_ + "hmkmgr.dll").c_str());
    EXPECT_EQ(1, BindTokenManager());
    EXPECT_NE(nullptr, g_tokenLibrary.NDEstablishContextEx);
    EXPECT_EQ(nullptr, g_tokenLibrary.deviceLibrary);
    EXPECT_EQ(nullptr, g_tokenLibrary.OpenHmDev);
    EXPECT_EQ(nullptr, g_tokenLibrary.Icc_tsi_apiHmDev);
    EXPECT_EQ(nullptr, g_tokenLibrary.CloseHmDev);
}

TEST_F(ServiceTokenLibraryTest, UnbindFreesTheTokenManagerButKeepsTheDeviceLibrary)
{
    SetWorld(WorldWithTokens(1));
    ASSERT_EQ(1, BindTokenManager());
    const HMODULE deviceLibrary = g_tokenLibrary.deviceLibrary;

    EXPECT_EQ(1, UnbindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDEstablishContextEx);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDGetSlotList);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDGetTokenDevPath);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDReleaseContext);
    EXPECT_EQ(nullptr, GetModuleHandleA((directory_ + "TokenMgr.dll").c_str()));

    // A pipe worker still inside hmkmgr.dll when the service stops goes on working.
    EXPECT_EQ(deviceLibrary, g_tokenLibrary.deviceLibrary);
    ASSERT_NE(nullptr, g_tokenLibrary.OpenHmDev);
    // The device entry points still work after the unbind; -1 is the failure value checked against
    // here.
    const int32_t device = g_tokenLibrary.OpenHmDev(TokenPath(0).c_str());
    EXPECT_NE(-1, device);
    g_tokenLibrary.CloseHmDev(device);

    // A second unbind changes nothing; the enumeration then calls nothing.
    EXPECT_EQ(1, UnbindTokenManager());
    EXPECT_EQ(deviceLibrary, g_tokenLibrary.deviceLibrary);
    world_->ClearJournal();
    std::vector<DevicePath> list = MarkedList(32);
    // The count starts at 7 rather than capacity to show that the unbound path still writes 0.
    uint32_t count = 7;
    EXPECT_EQ(0, List(list, 32, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(world_->Journal().empty());
}

TEST_F(ServiceTokenLibraryTest, MissingEntryPointsCountAsFailedCalls)
{
    SetWorld(WorldWithTokens(2));
    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;

    // Without the context calls nothing else is called.
    Install("TokenMgrNoContext.dll", "TokenMgr.dll");
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.NDEstablishContextEx);
    EXPECT_EQ(0, List(list, 32, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(world_->Journal().empty());
    UnbindTokenManager();

    // Without path reading and release the slots still count and nothing is called through null.
    FreeLibrary(g_tokenLibrary.deviceLibrary);
    g_tokenLibrary.deviceLibrary = nullptr;
    Install("TokenMgrSlotsOnly.dll", "TokenMgr.dll");
    Install("hmkmgrOpenOnly.dll", "hmkmgr.dll");
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.NDGetTokenDevPath);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDReleaseContext);
    EXPECT_NE(nullptr, g_tokenLibrary.OpenHmDev);
    EXPECT_EQ(nullptr, g_tokenLibrary.Icc_tsi_apiHmDev);
    EXPECT_EQ(nullptr, g_tokenLibrary.CloseHmDev);
    // With no path reader both slots are counted but none is copied, and with no release export
    // the journal ends at NDGetSlotList.
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ(kUntouched, list[0]);
    const std::vector<std::string> expected = {"NDEstablishContextEx", "NDGetSlotList"};
    EXPECT_EQ(expected, Functions());
}

}  // namespace
