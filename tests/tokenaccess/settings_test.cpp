/*
 * Tests the settings reader, which takes values from the [Corvane3.2] section of Corvane.ini
 * beside the executable. Absent values fall back to built-in defaults. A file without the section,
 * or with only other sections, gives the defaults. A key that is present but empty gives an empty
 * value instead. Provider names are cut to fit a 128-byte buffer.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "settings.h"
#include "test_support.h"

namespace {

using testsupport::ScopedSettingsFile;

// The three buffers are zeroed before reading so that a field the reader leaves alone shows as
// empty.
struct ServiceNames {
    char service[260];
    char display[260];
    char description[260];
};

ServiceNames ReadNames()
{
    ServiceNames names;
    memset(&names, 0, sizeof names);
    ReadServiceNames(names.service, names.display, names.description);
    return names;
}

TEST(SettingsFile, LiesBesideTheExecutable)
{
    char path[MAX_PATH];
    // The 'X' fill means the path only matches if the reader wrote its terminator.
    memset(path, 'X', sizeof path);
    GetSettingsFilePath(path);
    EXPECT_EQ(testsupport::ExecutableDirectory() + "Corvane.ini", path);
}

TEST(SettingsFile, DefaultsApplyWithoutFile)
{
    // The file is deleted so that every reader falls back to its default.
    DeleteFileA((testsupport::ExecutableDirectory() + "Corvane.ini").c_str());
    const ServiceNames names = ReadNames();
    EXPECT_STREQ("HMMonitor", names.service);
    EXPECT_STREQ("Helmark V3.3", names.display);
    EXPECT_STREQ("Helmark System Co., Ltd.", names.description);

    char mutexName[260] = "";
    ReadMonitorMutexName(mutexName);
    EXPECT_STREQ("!@#$%^&*()", mutexName);

    char provider[128];
    memset(provider, 'X', sizeof provider);
    // A missing provider name returns 0 and still writes an empty string over the 'X' fill.
    EXPECT_EQ(0, ReadProviderName(provider));
    EXPECT_STREQ("", provider);

    char value[260];
    memset(value, 'X', sizeof value);
    // ReadSetting returns the length read, so a missing key with no default gives 0 and an empty
    // string.
    EXPECT_EQ(0u, ReadSetting("g_oneHMCertM_Kaldron", value));
    EXPECT_STREQ("", value);
}

TEST(SettingsFile, DefaultsApplyWhenOnlyOtherSectionsExist)
{
    // Both the section and the key are matched, so ServiceName under [Other] is ignored and the
    // default applies.
    ScopedSettingsFile file("[Other]\r\nServiceName=Elsewhere\r\n");
    EXPECT_STREQ("HMMonitor", ReadNames().service);
}

TEST(SettingsFile, PresentButEmptyKeysGiveEmptyValuesNotDefaults)
{
    ScopedSettingsFile file(
        "[Corvane3.2]\r\nServiceName=\r\nServiceNameDisplay=\r\nServiceDescription=\r\n"
        "g_oneMonitor=\r\nProviderName=\r\n");
    const ServiceNames names = ReadNames();
    EXPECT_STREQ("", names.service);
    EXPECT_STREQ("", names.display);
    EXPECT_STREQ("", names.description);
    // The buffer starts as "x" so the result proves the empty value was written rather than left
    // alone.
    char mutexName[260] = "x";
    ReadMonitorMutexName(mutexName);
    EXPECT_STREQ("", mutexName);
}

TEST(SettingsFile, EveryKeyIsReadFromItsSection)
{
    ScopedSettingsFile file(
        "[Corvane3.2]\r\n"
        "ProviderName=Test Provider\r\n"
        "g_oneMonitor=MonitorMutex\r\n"
        "ServiceName=Svc\r\n"
        "ServiceNameDisplay=Display Name\r\n"
        "ServiceDescription=Some description\r\n"
        "g_oneHMCertM_Kaldron=DaemonMutex\r\n"
        "P11CachePin=CacheName\r\n");
    const ServiceNames names = ReadNames();
    EXPECT_STREQ("Svc", names.service);
    EXPECT_STREQ("Display Name", names.display);
    EXPECT_STREQ("Some description", names.description);

    // The one buffer is reused by every reader, and each call overwrites it whole.
    char buffer[260] = "";
    ReadMonitorMutexName(buffer);
    EXPECT_STREQ("MonitorMutex", buffer);
    EXPECT_EQ(1, ReadProviderName(buffer));
    EXPECT_STREQ("Test Provider", buffer);
    // The returned lengths match the values: "DaemonMutex" is 11 characters and "CacheName" is 9.
    EXPECT_EQ(11u, ReadSetting("g_oneHMCertM_Kaldron", buffer));
    EXPECT_STREQ("DaemonMutex", buffer);
    EXPECT_EQ(9u, ReadSetting("P11CachePin", buffer));
    EXPECT_STREQ("CacheName", buffer);
}

TEST(SettingsFile, LongValueIsCutTo127Characters)
{
    const std::string longName(200, 'p');
    // The value is 200 characters, longer than the 128-byte buffer can hold.
    ScopedSettingsFile file("[Corvane3.2]\r\nProviderName=" + longName + "\r\n");
    // The binding reads the provider name into 128 bytes: nothing beyond may be touched.
    char buffer[128 + 8];
    memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(1, ReadProviderName(buffer));
    // 127 characters plus the terminator fill exactly 128 bytes, and the extra 8 bytes after them
    // must keep their 'X'.
    EXPECT_EQ(longName.substr(0, 127), buffer);
    for (size_t i = 128; i < sizeof buffer; ++i)
        ASSERT_EQ('X', buffer[i]);
}

}  // namespace
