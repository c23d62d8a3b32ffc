// A token world with the stand-ins installed in its own folder, which is also
// the current directory (for "./hmkmgr.dll"), and a provider whose image path
// lies there. Shared by the tests of both token library tables.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "device_path.h"
#include "test_support.h"
#include "token_world.h"

namespace tokentest {

const char kProviderName[] = "Corvane Test Binding CSP";
const char kUntouched[] = "untouched";

class TokenLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world_ = std::make_unique<standins::ScopedTokenWorld>();
        ASSERT_TRUE(world_->ok());
        directory_ = world_->directory();
        provider_ = std::make_unique<standins::ScopedProvider>(kProviderName, directory_);
        ASSERT_TRUE(provider_->ok());
        settings_ = std::make_unique<testsupport::ScopedSettingsFile>(
            std::string("[Corvane3.2]\nProviderName=") + kProviderName + "\n");
        char current[MAX_PATH] = "";
        GetCurrentDirectoryA(sizeof current, current);
        previousDirectory_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA(directory_.c_str()));
    }

    void TearDown() override
    {
        ReleaseTable();
        SetCurrentDirectoryA(previousDirectory_.c_str());
        for (const std::string& name : installed_)
            DeleteFileA((directory_ + name).c_str());
        settings_.reset();
        provider_.reset();
        world_.reset();
    }

    // Frees whatever the table under test still holds; each table's test defines it.
    virtual void ReleaseTable() = 0;

    void Install(const std::string& builtName, const std::string& asName)
    {
        ASSERT_TRUE(standins::InstallStandin(builtName, directory_, asName)) << builtName;
        installed_.push_back(asName);
    }

    void SetWorld(const standins::TokenWorld& world) { ASSERT_TRUE(world_->Update(world)); }

    std::vector<std::string> Functions() const
    {
        std::vector<std::string> names;
        for (const standins::JournalEntry& entry : world_->Journal())
            names.push_back(entry.function);
        return names;
    }

    std::unique_ptr<standins::ScopedTokenWorld> world_;
    std::unique_ptr<standins::ScopedProvider> provider_;
    std::unique_ptr<testsupport::ScopedSettingsFile> settings_;
    std::string directory_;
    std::string previousDirectory_;
    std::vector<std::string> installed_;
};

inline std::string TokenPath(int index)
{
    return "\\\\?\\usbstor#cdrom&ven_helmark&prod_token#" + std::to_string(1000 + index) +
           "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
}

inline standins::TokenWorld WorldWithTokens(int count)
{
    standins::TokenWorld world;
    for (int i = 0; i < count; ++i) {
        standins::Token token;
        token.path = TokenPath(i);
        world.tokens.push_back(token);
    }
    return world;
}

// A list as the callers give it, but with a marker text to show untouched entries.
inline std::vector<DevicePath> MarkedList(size_t entries)
{
    std::vector<DevicePath> list(entries);
    for (DevicePath& entry : list)
        strcpy(entry, kUntouched);
    return list;
}

inline std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    return path;
}

}  // namespace tokentest
