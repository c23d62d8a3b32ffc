/*
 * Tests how the exported libraries locate their world and what they journal. StorageSeen loads a
 * named library and returns its storage enumeration result, or -1 when the entry point is missing.
 * The location test layers three worlds: a file beside a copied library, a registry world and an
 * environment world, each one shadowing the one before. The other tests check that variant builds
 * lack entry points, that event reports return and journal the world's results, and that a pin
 * cache release journals the pair its creation returned.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "journal_format.h"
#include "maker_library_contract.h"
#include "standin_library.h"
#include "test_support.h"
#include "token_world.h"

namespace {

int StorageSeen(const char* builtName)
{
    StandinLibrary library(builtName);
    const auto enumerate = library.Get<EnumHmDevPathFn>("EnumHmDevPath");
    if (enumerate == nullptr)
        return -1;
    // The in-out capacity passed to the enumerator. It is journalled as the first argument, which
    // the location test reads back as "32".
    uint32_t count = 32;
    char buffer[HMDEV_ENUM_BUFFER_SIZE];
    // Returns the enumerator's own result, which these tests treat as the number of storage
    // devices seen.
    return enumerate(&count, buffer);
}

standins::TokenWorld StorageWorld(bool visible)
{
    standins::TokenWorld world;
    world.storageVisible = visible;
    return world;
}

// The environment names the world of one process tree, the registry that of a
// service; a stand-in without either reads the world beside itself.
TEST(StandinWorldLocation, EnvironmentBeforeRegistryBeforeModuleFolder)
{
    const std::string folder = testsupport::ExecutableDirectory() + "beside-world\\";
    // The result is not checked, so a folder left by an earlier run is simply reused, and the copy
    // below overwrites it.
    CreateDirectoryA(folder.c_str(), nullptr);
    // The copy has another name and sits in its own folder, so without an environment or registry
    // world the only world it can find is the file beside it.
    ASSERT_TRUE(CopyFileA((standins::StandinDirectory() + "hmkmgr.dll").c_str(),
                          (folder + "hmkmgr-beside.dll").c_str(), FALSE));
    ASSERT_TRUE(standins::WriteWorld(folder + "token-world.ini", StorageWorld(false)));
    {
        StandinLibrary beside(folder + "hmkmgr-beside.dll");
        const auto enumerate = beside.Get<EnumHmDevPathFn>("EnumHmDevPath");
        ASSERT_NE(nullptr, enumerate);
        uint32_t count = 32;
        char buffer[HMDEV_ENUM_BUFFER_SIZE];
        // The world beside the library hides storage, so 0 proves that file was read.
        EXPECT_EQ(0, enumerate(&count, buffer));
        {
            standins::ScopedTokenWorld registry(StorageWorld(true),
                                                standins::ScopedTokenWorld::kRegistry);
            ASSERT_TRUE(registry.ok());
            // The registry world shows storage and now wins over the file.
            EXPECT_EQ(1, enumerate(&count, buffer));
            {
                standins::ScopedTokenWorld environment(StorageWorld(false));
                // The environment world hides storage again and wins over the registry.
                EXPECT_EQ(0, enumerate(&count, buffer));
                // Each scoped world journals only the calls made while it was the world in effect.
                EXPECT_EQ(1u, environment.Calls("EnumHmDevPath").size());
            }
            EXPECT_EQ(1u, registry.Calls("EnumHmDevPath").size());
        }
        // The journal beside the library is the world file's name plus .journal, and holds only
        // the first call.
        const auto beside_journal = standins::ReadJournal(folder + "token-world.ini.journal");
        ASSERT_EQ(1u, beside_journal.size());
        EXPECT_EQ("32", beside_journal[0].arguments[0]);
    }
    // Deletion waits until the library's scope has ended, because a loaded module's file cannot be
    // removed.
    DeleteFileA((folder + "hmkmgr-beside.dll").c_str());
    DeleteFileA((folder + "token-world.ini").c_str());
    DeleteFileA((folder + "token-world.ini.journal").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST(StandinWorldLocation, VariantsLackTheirEntryPoints)
{
    standins::ScopedTokenWorld world(StorageWorld(true));
    EXPECT_EQ(1, StorageSeen("hmkmgr.dll"));
    // The NoEnum build loads but exports no enumerator, which StorageSeen reports as -1.
    EXPECT_EQ(-1, StorageSeen("hmkmgrNoEnum.dll"));
    StandinLibrary insertOnly("HMEventInsertOnly.dll");
    EXPECT_NE(nullptr, insertOnly.Get<InsertDeviceEventFn>("InsertDeviceEvent"));
    EXPECT_EQ(nullptr, insertOnly.Get<RemoveDeviceEventFn>("RemoveDeviceEvent"));
}

TEST(StandinEvents, ReportsAreJournalledWithTheWorldsResults)
{
    standins::TokenWorld world;
    world.insertResult = 42;
    world.removeResult = 0;
    standins::ScopedTokenWorld scoped(world);
    StandinLibrary events("HMEvent.dll");
    const auto insert = events.Get<InsertDeviceEventFn>("InsertDeviceEvent");
    const auto remove = events.Get<RemoveDeviceEventFn>("RemoveDeviceEvent");
    ASSERT_TRUE(insert && remove);
    // A tab, a newline and a percent sign must survive the journal's encoding unchanged, as the
    // checks below confirm.
    EXPECT_EQ(42, insert("usbstor\tpath\n100%"));
    EXPECT_EQ(0, remove("usbstor path"));

    const std::vector<standins::JournalEntry> journal = scoped.Journal();
    ASSERT_EQ(2u, journal.size());
    EXPECT_EQ("InsertDeviceEvent", journal[0].function);
    EXPECT_EQ("42", journal[0].result);
    EXPECT_EQ("usbstor\tpath\n100%", journal[0].arguments[0]);
    // Each entry carries the caller's process and thread ids, here those of the test thread
    // itself.
    EXPECT_EQ(GetCurrentProcessId(), journal[0].processId);
    EXPECT_EQ(GetCurrentThreadId(), journal[0].threadId);
    EXPECT_EQ("RemoveDeviceEvent", journal[1].function);

    scoped.ClearJournal();
    EXPECT_TRUE(scoped.Journal().empty());
}

TEST(StandinPinCache, CreatedValuesAreNonZeroAndReleaseJournalsThePair)
{
    standins::ScopedTokenWorld world;
    StandinLibrary manager("TokenMgr.dll");
    const auto create = manager.Get<PC_CreatePinCacheFn>("PC_CreatePinCache");
    const auto createNamed = manager.Get<PC_CreatePinCache_ExFn>("PC_CreatePinCache_Ex");
    const auto release = manager.Get<PC_ReleasePinCacheFn>("PC_ReleasePinCache");
    ASSERT_TRUE(create && createNamed && release);
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t namedFirst = 0;
    uint32_t namedSecond = 0;
    create(&first, &second);
    // Journalled under its own function name, so the unnamed create above adds nothing to created.
    createNamed("", &namedFirst, &namedSecond);
    EXPECT_TRUE(first && second && namedFirst && namedSecond);
    EXPECT_NE(first, namedFirst);
    release(namedFirst, namedSecond);

    const auto released = world.Calls("PC_ReleasePinCache");
    ASSERT_EQ(1u, released.size());
    const auto created = world.Calls("PC_CreatePinCache_Ex");
    ASSERT_EQ(1u, created.size());
    EXPECT_EQ("", created[0].arguments[0]);
    // The release's two arguments must match the two values creation returned, which the journal
    // holds as that entry's arguments 1 and 2.
    EXPECT_EQ(created[0].arguments[1], released[0].arguments[0]);
    EXPECT_EQ(created[0].arguments[2], released[0].arguments[1]);
}

}  // namespace
