/*
 * Tests the daemon-side token library, which binds TokenMgr.dll into the global g_tokenLibrary
 * table and lists the device paths of compatible tokens. The fixture installs a TokenMgr.dll into
 * the test directory and sets a scripted token world through SetWorld. That world records each
 * call the library makes into a journal. Each test binds, lists into a buffer pre-marked with
 * kUntouched, then checks the buffer, the count and the journal. Entries the library never writes
 * keep the mark, which is how skipped tokens show.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <map>

#include "daemon_token_library.h"
#include "token_library_fixture.h"

namespace {

using standins::JournalEntry;
using standins::TokenWorld;
using tokentest::kUntouched;
using tokentest::MarkedList;
using tokentest::TokenPath;
using tokentest::WorldWithTokens;

class DaemonTokenLibraryTest : public tokentest::TokenLibraryTest {
protected:
    void SetUp() override
    {
        TokenLibraryTest::SetUp();
        // Every test starts with the full TokenMgr.dll under its loaded name; tests that need a
        // reduced variant install it over the same name.
        Install("TokenMgr.dll", "TokenMgr.dll");
    }

    // Only the token manager is held by this table, so unbinding it is enough to leave the next
    // test an empty table.
    void ReleaseTable() override { UnbindTokenManager(); }

    // The count is in and out: it enters as the buffer's capacity and comes back as the number of
    // slots looked at. For example, capacity 32 with 40 slots comes back as 32.
    int List(std::vector<DevicePath>& list, uint32_t capacity, uint32_t* count)
    {
        *count = capacity;
        return ListCompatibleTokenPaths(list.data(), count);
    }

    // True only when all eleven entry points resolved; the reduced DLL variants make some of these
    // null.
    bool AllEntryPointsBound() const
    {
        const DaemonTokenLibrary& t = g_tokenLibrary;
        return t.NDEstablishContext && t.NDGetSlotList && t.NDGetTokenDevPath &&
               t.NDOpenDeviceByDevPath && t.HMSCardGetProvName && t.NDCloseDevice &&
               t.HMCryptIsCompatible && t.NDReleaseContext && t.PC_CreatePinCache &&
               t.PC_CreatePinCache_Ex && t.PC_ReleasePinCache;
    }
};

// Token 1 is incompatible, token 2 fails to open, token 3's provider name is unreadable and token
// 4's path is unreadable. Only tokens 0 and 5 are copied, yet the count is 6. This shows that the
// count counts slots, and that each list index stays the slot index rather than being packed.
TEST_F(DaemonTokenLibraryTest, ListsOnlyCompatibleTokensAndClosesEveryOpenedDeviceOnce)
{
    TokenWorld world = WorldWithTokens(6);
    world.tokens[1].provider = "Other Maker CSP";
    world.tokens[1].compatible = false;
    world.tokens[2].opens = false;
    world.tokens[3].providerReadable = false;
    world.tokens[4].pathReadable = false;
    SetWorld(world);
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_TRUE(AllEntryPointsBound());

    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(6u, count);
    EXPECT_EQ(TokenPath(0), list[0]);
    for (int i = 1; i <= 4; ++i)
        EXPECT_STREQ(kUntouched, list[i]) << i;
    EXPECT_EQ(TokenPath(5), list[5]);

    // Every readable path is opened once; every device that opened is closed once,
    // by its own handle, before the context is released; the others are not closed.
    const std::vector<JournalEntry> journal = world_->Journal();
    // The open entry carries the path first and the handle second, while the close entry carries
    // the handle first and the path second. The handle of a successful open is kept per path so
    // each close can be checked against it.
    std::map<std::string, int> opened;
    std::map<std::string, int> closed;
    std::map<std::string, std::string> handleOfPath;
    for (const JournalEntry& entry : journal) {
        if (entry.function == "NDOpenDeviceByDevPath") {
            ++opened[entry.arguments[0]];
            if (entry.result == "0")
                handleOfPath[entry.arguments[0]] = entry.arguments[1];
        } else if (entry.function == "NDCloseDevice") {
            ++closed[entry.arguments[1]];
            EXPECT_EQ("0", entry.result) << "closed a handle that was not open";
            EXPECT_EQ(handleOfPath[entry.arguments[1]], entry.arguments[0]);
        }
    }
    // Token 4 has no readable path and so is never opened. Tokens 1 and 3 are opened although they
    // are not listed.
    for (int i : {0, 1, 2, 3, 5})
        EXPECT_EQ(1, opened[TokenPath(i)]) << i;
    EXPECT_EQ(0, opened[TokenPath(4)]);
    // Token 2's open failed, so closing it would be closing a handle that never existed.
    for (int i : {0, 1, 3, 5})
        EXPECT_EQ(1, closed[TokenPath(i)]) << i;
    EXPECT_EQ(0, closed[TokenPath(2)]);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ("NDReleaseContext", journal.back().function);

    // Only names that were read are tested for compatibility.
    const std::vector<JournalEntry> tested = world_->Calls("HMCryptIsCompatible");
    // Three names reach the compatibility test: tokens 0, 1 and 5 in slot order, so index 1 is
    // token 1's provider. Token 2 never opened, token 3's name was unreadable and token 4 had no
    // path.
    ASSERT_EQ(3u, tested.size());
    EXPECT_EQ("Other Maker CSP", tested[1].arguments[0]);
}

TEST_F(DaemonTokenLibraryTest, FailedEnumerationsReleaseOnlyAnEstablishedContext)
{
    struct Case {
        const char* name;
        int tokens;
        int establishResult;
        int slotListResult;
        bool released;
    };
    // Any nonzero result counts as failure here. With no token the context was still established,
    // so it must still be released.
    const Case cases[] = {
        {"no token", 0, 0, 0, true},
        {"context fails", 2, -1, 0, false},
        {"slot list fails", 2, 0, 1, true},
    };
    // The bind happens once for all cases; each case swaps in a new world and clears the journal
    // so only its own calls are counted.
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
        // Every failure, including an empty slot list, returns 0 and sets the count to 0.
        EXPECT_EQ(0, List(list, 32, &count));
        EXPECT_EQ(0u, count);
        EXPECT_EQ(c.released ? 1u : 0u, world_->Calls("NDReleaseContext").size());
        EXPECT_TRUE(world_->Calls("NDOpenDeviceByDevPath").empty());
    }
}

// With 40 slots and capacity 32, the count, the path reads, the opens and the closes all stop at
// 32, and slot 31 is the last one touched.
TEST_F(DaemonTokenLibraryTest, FortySlotsWithCapacity32LookAtTheFirst32Only)
{
    SetWorld(WorldWithTokens(40));
    ASSERT_EQ(1, BindTokenManager());

    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(32u, count);
    EXPECT_EQ(TokenPath(31), list[31]);
    EXPECT_EQ(32u, world_->Calls("NDGetTokenDevPath").size());
    const std::vector<JournalEntry> opened = world_->Calls("NDOpenDeviceByDevPath");
    ASSERT_EQ(32u, opened.size());
    EXPECT_EQ(TokenPath(31), opened.back().arguments[0]);
    EXPECT_EQ(32u, world_->Calls("NDCloseDevice").size());
}

// A path that comes back without a terminator is skipped before opening, but its slot still
// counts, so the count is 2 with only one open.
TEST_F(DaemonTokenLibraryTest, UnterminatedPathIsNeitherOpenedNorCopied)
{
    TokenWorld world = WorldWithTokens(2);
    world.tokens[0].pathUnterminated = true;
    SetWorld(world);
    ASSERT_EQ(1, BindTokenManager());

    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ(kUntouched, list[0]);
    EXPECT_EQ(TokenPath(1), list[1]);
    EXPECT_EQ(1u, world_->Calls("NDOpenDeviceByDevPath").size());
}

TEST_F(DaemonTokenLibraryTest, EmptyProviderNameLoadsTheBareName)
{
    // The section has no ProviderName key, so the provider name reads as empty and the bare DLL
    // name is loaded. That name resolves to the copy in directory_, compared without regard to
    // case.
    settings_ = std::make_unique<testsupport::ScopedSettingsFile>("[Corvane3.2]\n");
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(0, _stricmp((directory_ + "TokenMgr.dll").c_str(),
                          tokentest::ModulePath(g_tokenLibrary.tokenManager).c_str()));
    EXPECT_TRUE(AllEntryPointsBound());
}

// Unbinding nulls the table and unloads the module, so GetModuleHandleA finds nothing. A second
// unbind still returns 1.
TEST_F(DaemonTokenLibraryTest, UnbindEmptiesTheTableAndASecondUnbindDoesNothing)
{
    SetWorld(WorldWithTokens(1));
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(1, UnbindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.tokenManager);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDEstablishContext);
    EXPECT_EQ(nullptr, g_tokenLibrary.PC_ReleasePinCache);
    EXPECT_EQ(nullptr, GetModuleHandleA((directory_ + "TokenMgr.dll").c_str()));
    EXPECT_EQ(1, UnbindTokenManager());

    std::vector<DevicePath> list = MarkedList(32);
    // After unbind the capacity of 32 still comes back as 0, and the empty journal proves no
    // manager function was called through the nulled table.
    uint32_t count = 32;
    EXPECT_EQ(0, ListCompatibleTokenPaths(list.data(), &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(world_->Journal().empty());
}

// Missing exports do not fail the bind. The listing treats each absent function as a call that
// failed.
TEST_F(DaemonTokenLibraryTest, MissingEntryPointsCountAsFailedCalls)
{
    SetWorld(WorldWithTokens(2));

    Install("TokenMgrNoPinCache.dll", "TokenMgr.dll");
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.PC_CreatePinCache);
    EXPECT_EQ(nullptr, g_tokenLibrary.PC_CreatePinCache_Ex);
    EXPECT_EQ(nullptr, g_tokenLibrary.PC_ReleasePinCache);
    EXPECT_NE(nullptr, g_tokenLibrary.NDEstablishContext);
    // Unbinding first unloads the current module, since loading a path already loaded would hand
    // back the old module instead of the newly installed file.
    UnbindTokenManager();

    // Paths unreadable, no provider test, no release: slots still count, nothing is copied.
    Install("TokenMgrSlotsOnly.dll", "TokenMgr.dll");
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(nullptr, g_tokenLibrary.NDGetTokenDevPath);
    EXPECT_EQ(nullptr, g_tokenLibrary.NDCloseDevice);
    std::vector<DevicePath> list = MarkedList(32);
    uint32_t count = 0;
    EXPECT_EQ(1, List(list, 32, &count));
    EXPECT_EQ(2u, count);
    EXPECT_STREQ(kUntouched, list[0]);
    // The journal shows no NDReleaseContext, so this variant lacks the release export as well as
    // the path and close exports.
    const std::vector<std::string> expected = {"NDEstablishContext", "NDGetSlotList"};
    EXPECT_EQ(expected, Functions());
    UnbindTokenManager();

    Install("TokenMgrNoContext.dll", "TokenMgr.dll");
    // The journal is cleared before the bind so that the empty check at the end covers only this
    // variant's listing.
    world_->ClearJournal();
    ASSERT_EQ(1, BindTokenManager());
    EXPECT_EQ(0, List(list, 32, &count));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(world_->Journal().empty());
}

}  // namespace
