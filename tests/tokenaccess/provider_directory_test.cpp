/*
 * Tests GetProviderDirectory, which looks up the provider's key under the cryptography provider
 * defaults and reads its Image Path value. It writes the directory part of that value, up to and
 * including the last backslash, and returns 1 in every case shown. An empty string comes back when
 * there is no key, no value, no backslash, or a value too long to fit.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>

#include "provider_directory.h"
#include "test_support.h"

namespace {

using testsupport::ScopedRegistryKey;

// The trailing backslash lets a provider name be appended directly; an empty name therefore names
// this key itself.
const char kProviderKey[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";

std::string DirectoryOf(const char* providerName)
{
    char directory[MAX_PATH];
    // Filling with 'X' means the empty results prove a terminator was written rather than a zero
    // found by chance.
    memset(directory, 'X', sizeof directory);
    EXPECT_EQ(1, GetProviderDirectory(providerName, directory));
    return directory;
}

TEST(ProviderDirectory, ImagePathValues)
{
    struct Case {
        const char* imagePath;
        const char* directory;
    };
    // The expected directory is everything through the last backslash. A bare file name gives an
    // empty directory, a value ending in a backslash is kept whole, and environment variables are
    // left unexpanded.
    const Case cases[] = {
        {"C:\\Windows\\system32\\csp.dll", "C:\\Windows\\system32\\"},
        {"csp.dll", ""},
        {"C:\\Program Files\\Maker\\", "C:\\Program Files\\Maker\\"},
        {"%SystemRoot%\\system32\\csp.dll", "%SystemRoot%\\system32\\"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imagePath);
        // The key is created and destroyed inside the loop, so every case starts from a fresh key.
        ScopedRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kProviderKey) + "Test CSP Values");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key.SetString("Image Path", c.imagePath));
        EXPECT_EQ(c.directory, DirectoryOf("Test CSP Values"));
    }
}

TEST(ProviderDirectory, MissingKeyOrValueGivesEmptyDirectory)
{
    EXPECT_EQ("", DirectoryOf("No Such Provider 8f2e"));
    ScopedRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kProviderKey) + "Test CSP No Value");
    ASSERT_TRUE(key.SetString("Type", "1"));
    EXPECT_EQ("", DirectoryOf("Test CSP No Value"));
}

TEST(ProviderDirectory, EmptyNameLooksAtTheProviderKeyItself)
{
    // The key holds the system's own providers: only our value is added and removed.
    HKEY providers;
    // The key itself is opened rather than wrapped in ScopedRegistryKey, whose destructor would
    // delete the whole key and everything below it.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProviderKey, 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &providers, nullptr));
    const char value[] = "D:\\tokens\\csp.dll";
    // sizeof value includes the terminator, so this is an ordinary terminated string.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(providers, "Image Path", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(value), sizeof value));
    EXPECT_EQ("D:\\tokens\\", DirectoryOf(""));
    RegDeleteValueA(providers, "Image Path");
    RegCloseKey(providers);
    EXPECT_EQ("", DirectoryOf(""));
}

TEST(ProviderDirectory, ValueStoredWithoutTerminatorIsTerminated)
{
    ScopedRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kProviderKey) + "Test CSP Raw");
    // These ten bytes carry no terminator, yet the result is a terminated "C:\a\".
    const char text[] = {'C', ':', '\\', 'a', '\\', 'b', '.', 'd', 'l', 'l'};
    ASSERT_TRUE(key.SetRaw("Image Path", REG_SZ, text, sizeof text));
    EXPECT_EQ("C:\\a\\", DirectoryOf("Test CSP Raw"));
}

TEST(ProviderDirectory, ValueThatDoesNotFitGivesEmptyDirectory)
{
    ScopedRegistryKey key(HKEY_LOCAL_MACHINE, std::string(kProviderKey) + "Test CSP Long");
    // This path is 3 + 300 + 8 = 311 characters, more than the MAX_PATH buffer of 260 can hold.
    const std::string longPath = "C:\\" + std::string(300, 'd') + "\\csp.dll";
    ASSERT_TRUE(key.SetString("Image Path", longPath));
    EXPECT_EQ("", DirectoryOf("Test CSP Long"));
    // Exactly 260 bytes without a terminator cannot take one either.
    const std::string exact = "C:\\" + std::string(257, 'e');
    ASSERT_TRUE(key.SetRaw("Image Path", REG_BINARY, exact.data(), 260));
    EXPECT_EQ("", DirectoryOf("Test CSP Long"));
}

}  // namespace
