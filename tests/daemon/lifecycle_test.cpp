// Dalmere's start and exit, through the real program under Wine and the
// stand-ins' journal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dalmere_install.h"
#include "test_cert_stores.h"
#include "test_support.h"
#include "token_world.h"

namespace {

using daemontest::DalmereInstall;
using daemontest::DalmereProcess;
using daemontest::EntriesOf;
using daemontest::FunctionsOf;
using daemontest::InstallOptions;
using daemontest::JournalTimeMs;
using daemontest::ScopedMakerTools;
using standins::CallsOf;
using standins::JournalEntry;

// Start-up holds a 5 s pause on 64-bit systems; the deadlines leave ample room.
const DWORD kStartDeadlineMs = 60000;
const DWORD kEndDeadlineMs = 30000;

bool IsNative64BitSystem()
{
    SYSTEM_INFO info = {};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

std::vector<JournalEntry> PinCacheCalls(const std::vector<JournalEntry>& entries)
{
    std::vector<JournalEntry> calls;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(calls),
                 [](const JournalEntry& entry) { return entry.function.rfind("PC_", 0) == 0; });
    return calls;
}

size_t IndexOf(const std::vector<JournalEntry>& journal, const std::string& function)
{
    for (size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].function == function)
            return i;
    }
    return journal.size();
}

class DalmereLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Wine shows a 32-bit Dalmere in a 64-bit prefix a 64-bit system.
        if (!IsNative64BitSystem())
            GTEST_SKIP() << "these runs expect a 64-bit system (a 64-bit Wine prefix)";
        ASSERT_TRUE(world_.ok());
        ASSERT_TRUE(tools_.ok());
    }

    standins::ScopedTokenWorld world_;
    ScopedMakerTools tools_;
};

TEST_F(DalmereLifecycle, StartsOnceRunsHiddenAndReleasesBothCachesAtExit)
{
    DalmereInstall install;
    ASSERT_TRUE(install.ok());
    DalmereProcess first;
    ASSERT_TRUE(first.Start(install));
    HWND dialog = first.WaitForDialog(kStartDeadlineMs);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !IsWindowVisible(dialog); }, 10000));

    // A second copy with the same mutex name ends at once and starts nothing.
    DalmereProcess second;
    ASSERT_TRUE(second.Start(install));
    ASSERT_TRUE(second.child().Wait(kEndDeadlineMs));
    EXPECT_EQ(0u, second.child().ExitCode());
    EXPECT_EQ(nullptr, daemontest::FindProcessWindow(second.id(), "#32770", "HMKeyDaemon"));

    ASSERT_TRUE(first.Close(kEndDeadlineMs));
    EXPECT_EQ(0u, first.child().ExitCode());

    const std::vector<JournalEntry> journal = world_.Journal();
    EXPECT_TRUE(EntriesOf(journal, second.id()).empty());
    // The initial scan found no token and reported nothing.
    EXPECT_EQ(1u, CallsOf(EntriesOf(journal, first.id()), "NDEstablishContext").size());
    EXPECT_TRUE(CallsOf(journal, "InsertDeviceEvent").empty());

    // Both tools, once each (the duplicate started none), hidden, from the maker's
    // folder under "Program Files (x86)", the 64-bit one about 5 s after the other.
    const auto tool32 = CallsOf(journal, "KALDRONPKCSUtil");
    const auto tool64 = CallsOf(journal, "KALDRONPKCSUtil64");
    ASSERT_EQ(1u, tool32.size());
    ASSERT_EQ(1u, tool64.size());
    EXPECT_EQ("-install", tool32[0].arguments.at(0));
    EXPECT_EQ("-install", tool64[0].arguments.at(0));
    EXPECT_NE(std::string::npos,
              tool32[0].arguments.at(1).find(tools_.folder() + "KALDRONPKCSUtil.exe"));
    EXPECT_NE(std::string::npos,
              tool64[0].arguments.at(1).find(tools_.folder() + "KALDRONPKCSUtil64.exe"));
    // Process start-up under Wine blurs the distance by a few hundred ms.
    EXPECT_GE(JournalTimeMs(tool64[0]) - JournalTimeMs(tool32[0]), 4000);

    // The caches come after the tools and go, with the values their creation
    // gave, before the token manager is unloaded at exit.
    const auto caches = PinCacheCalls(EntriesOf(journal, first.id()));
    ASSERT_EQ((std::vector<std::string>{"PC_CreatePinCache", "PC_CreatePinCache_Ex",
                                        "PC_ReleasePinCache", "PC_ReleasePinCache"}),
              FunctionsOf(caches));
    EXPECT_LT(IndexOf(journal, "KALDRONPKCSUtil"), IndexOf(journal, "PC_CreatePinCache"));
    EXPECT_GE(JournalTimeMs(caches[0]) - JournalTimeMs(tool32[0]), 4000);
    EXPECT_EQ(install.cacheName(), caches[1].arguments.at(0));
    EXPECT_EQ(caches[0].arguments, caches[2].arguments);
    EXPECT_EQ(std::vector<std::string>(caches[1].arguments.begin() + 1, caches[1].arguments.end()),
              caches[3].arguments);
}

TEST_F(DalmereLifecycle, MissingTokenManagerShowsItsBoxAfterToolsAndImportAndEndsWithoutDialog)
{
    testsupport::RemoveTestCertificates();
    ASSERT_TRUE(tools_.PlaceBundle(testsupport::BuildDirectory() +
                                   "tests\\trustchain\\fixtures\\chain.p7b"));
    InstallOptions options;
    options.tokenManager.clear();
    DalmereInstall install(options);
    ASSERT_TRUE(install.ok());
    DalmereProcess process;
    ASSERT_TRUE(process.Start(install));

    HWND box = process.WaitForMessageBox(kStartDeadlineMs);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("LoadLibary(Tokenmgr.dll) error!", daemontest::MessageBoxText(box));
    EXPECT_EQ(nullptr, daemontest::FindProcessWindow(process.id(), "#32770", "HMKeyDaemon"));
    EXPECT_EQ(1u, world_.Calls("KALDRONPKCSUtil").size());
    // The bundle from the maker's folder was imported before the binding failed.
    EXPECT_EQ(1, testsupport::CountCertificates(L"root", "Corvane Test Root"));
    EXPECT_EQ(1, testsupport::CountCertificates(L"ca", "Corvane Test Intermediate B"));
    testsupport::RemoveTestCertificates();
    daemontest::PressOk(box);
    ASSERT_TRUE(process.child().Wait(kEndDeadlineMs));
    EXPECT_EQ(0u, process.child().ExitCode());
    EXPECT_TRUE(EntriesOf(world_.Journal(), process.id()).empty());
}

TEST_F(DalmereLifecycle, TokenManagerWithoutPinCachesRunsAndEndsWithoutThem)
{
    InstallOptions options;
    options.tokenManager = "TokenMgrNoPinCache.dll";
    DalmereInstall install(options);
    ASSERT_TRUE(install.ok());
    DalmereProcess process;
    ASSERT_TRUE(process.Start(install));
    ASSERT_NE(nullptr, process.WaitForDialog(kStartDeadlineMs));
    ASSERT_TRUE(process.Close(kEndDeadlineMs));
    EXPECT_EQ(0u, process.child().ExitCode());
    EXPECT_TRUE(PinCacheCalls(EntriesOf(world_.Journal(), process.id())).empty());
}

}  // namespace
