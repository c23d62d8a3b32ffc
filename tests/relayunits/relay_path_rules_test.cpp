// Free of windows.h: also built natively with sanitizers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "relay_path_rules.h"

namespace {

const std::string kDisk = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kCdRom = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string kHid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

TEST(RelayPathRules, LowerCasesOnlyAsciiCapitals)
{
    // Only 'A' to 'Z' change. The bytes above 0x7F and the characters just outside the letter
    // ranges ('@', '[', '`' and '{') stay as they are, so a range check that is off by one would
    // show here.
    char text[] = "\\\\?\\USBSTOR#Disk&Ven_HelMark#\xC4\xE4@[`{Z";
    LowerCaseAscii(text);
    EXPECT_STREQ("\\\\?\\usbstor#disk&ven_helmark#\xC4\xE4@[`{z", text);
}

// True only with the disk or CD-ROM class GUID, in any letter case, together with the whole vendor
// fragment of the true cases. The HID class, another vendor, a cut-off vendor, the two GUIDs
// without the fragment and an empty path all fail.
TEST(RelayPathRules, TokenStoragePathNeedsDiskOrCdRomClassAndTheFragment)
{
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {"\\\\?\\usbstor#disk&ven_helmark&prod_key#0001#" + kDisk, true},
        {"\\\\?\\USBSTOR#CDROM&VEN_HELMARK&PROD_KEY#0001#" + kCdRom, true},
        {"\\\\?\\usbstor#disk&ven_HeLmArK#1#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", true},
        {"\\\\?\\hid#vid_1234&pid_5678#helmark#" + kHid, false},
        {"\\\\?\\usbstor#disk&ven_other&prod_key#0001#" + kDisk, false},
        {"\\\\?\\usbstor#disk&ven_helmar#" + kDisk, false},
        {"helmark", false},
        {kDisk + kCdRom, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, IsTokenStoragePath(c.path.c_str()));
    }
}

TEST(RelayPathRules, TokenStoragePathDoesNotChangeItsArgument)
{
    // The match ignores case without lower-casing the caller's buffer in place.
    const std::string original = "\\\\?\\USBSTOR#DISK&VEN_HELMARK#1#" + kDisk;
    std::string path = original;
    EXPECT_TRUE(IsTokenStoragePath(path.c_str()));
    EXPECT_EQ(original, path);
}

// Per these cases, a path is refused when it is empty, holds any '/', or has a backslash-separated
// part that is exactly '..'. Dots inside a longer part such as '..x', 'a..' or '...' pass.
TEST(RelayPathRules, PathsThatCouldSteerTheServiceOpenAreUnsafe)
{
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
        {"\\\\?\\usbstor#disk&ven_helmark&prod_key#0001#" + kDisk, true},
        {"\\\\?\\usbstor#disk&ven_helmark#..x#" + kDisk, true},
        {"\\\\?\\usbstor#disk&ven_helmark#a..#" + kDisk, true},
        {"\\\\?\\helmark\\...\\" + kDisk, true},
        {"x", true},
        {"", false},
        {"\\\\?\\helmark\\..\\..\\other" + kDisk, false},
        {"..\\helmark" + kDisk, false},
        {"\\\\?\\helmark" + kDisk + "\\..", false},
        {"..", false},
        {"\\\\?\\usbstor#disk&ven_helmark/0001#" + kDisk, false},
        {"/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.expected, IsSafeDevicePath(c.path.c_str()));
    }
}

// The name is the 9-character pipe prefix, then the path and the provider joined without a
// separator, all lower-cased. An empty or null provider gives the default provider, and an empty
// path leaves only the prefix and the provider.
TEST(RelayPipeName, PrefixPathAndProviderAllLowerCased)
{
    struct Case {
        std::string path;
        const char* provider;
        std::string expected;
    } cases[] = {
        {"\\\\?\\USBSTOR#Disk&Ven_Helmark#1#" + kDisk, "Helmark CSP",
         "\\\\.\\pipe\\\\\\?\\usbstor#disk&ven_helmark#1#" + kDisk + "helmark csp"},
        {"\\\\?\\usbstor#disk#1", "", "\\\\.\\pipe\\\\\\?\\usbstor#disk#1kaldron csp v1.0"},
        {"\\\\?\\usbstor#disk#1", nullptr, "\\\\.\\pipe\\\\\\?\\usbstor#disk#1kaldron csp v1.0"},
        {"", "P", "\\\\.\\pipe\\p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char name[260];
        // Filled with 'x' first so that a missing terminator would show.
        memset(name, 'x', sizeof name);
        ASSERT_TRUE(BuildRelayPipeName(name, sizeof name, c.path.c_str(), c.provider));
        EXPECT_EQ(c.expected, name);
    }
}

TEST(RelayPipeName, NameOfAtMost259CharactersFitsLongerIsRefused)
{
    // 9 prefix characters + path + 16 default provider characters.
    const std::string fits(259 - 9 - 16, 'A');
    // fits is 234 characters, so 9 + 234 + 16 = 259 characters plus the terminator fill exactly
    // the 260 bytes passed. The 8 spare bytes reveal any write past that size.
    char name[260 + 8];
    memset(name, 'x', sizeof name);
    ASSERT_TRUE(BuildRelayPipeName(name, 260, fits.c_str(), ""));
    EXPECT_EQ(259u, strlen(name));
    EXPECT_EQ('x', name[260]);

    const std::string tooLong = fits + "A";
    memset(name, 'x', sizeof name);
    EXPECT_FALSE(BuildRelayPipeName(name, 260, tooLong.c_str(), ""));
    // A refused name leaves an empty string, and only its first byte is written.
    EXPECT_STREQ("", name);
    EXPECT_EQ('x', name[1]);

    // A 250-character provider fits with an empty path (9 + 250 = 259) but not with a
    // one-character path. A zero-size buffer is refused.
    const std::string longProvider(259 - 9, 'P');
    EXPECT_TRUE(BuildRelayPipeName(name, 260, "", longProvider.c_str()));
    EXPECT_FALSE(BuildRelayPipeName(name, 260, "d", longProvider.c_str()));
    EXPECT_FALSE(BuildRelayPipeName(name, 0, "d", "p"));
}

}  // namespace
