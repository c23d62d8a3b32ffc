// Free of windows.h: also built natively with sanitizers.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "token_path_rules.h"

namespace {

// Each class suffix starts with '#' so it can be appended directly to a device path.
const std::string kCdRom = "#{53F56308-B6BF-11D0-94F2-00A0C91EFB8B}";
const std::string kHid = "#{4D1E55B2-F16F-11CF-88CB-001111000030}";
const std::string kDisk = "#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
const std::string k1181 = "#{1181F4A0-F284-11D2-9068-00609797EA5A}";
const std::string kReader = "#{50DD5230-BA8A-11D1-BF5D-0000F805F530}";

// kReaderToken means the path is a token and the reader flag is also set.
enum Expect { kNone, kToken, kReaderToken };

struct RuleCase {
    std::string path;
    Expect since2000;      // Windows 2000 and later
    Expect before2000;     // before Windows 2000
    // Expected result of IsStorageClassPath.
    bool storage;
    // Expected result of IsHidClassPath in the since-2000 mode.
    bool hidSince2000;
};

// Three tests share this table. The second row is a token only before 2000, and the empty path
// matches nothing in either mode.
const RuleCase kRuleCases[] = {
    {"\\\\?\\HID#VID_5E7D&PID_0001#7&1&0&0000" + kHid, kToken, kToken, false, true},
    {"\\\\?\\HID#VID_1234&PID_0001#7&1&0&0000" + kHid, kNone, kToken, false, false},
    {"\\\\?\\USBSTOR#Disk&Ven_HelMark&Prod_Key#0001&0" + kDisk, kToken, kToken, true, false},
    {"\\\\?\\USBSTOR#Disk&Ven_Other&Prod_Key#0001&0" + kDisk, kNone, kNone, false, false},
    {"\\\\?\\USBSTOR#CdRom&Ven_HELMARK&Prod_Key#0001&0" + kCdRom, kToken, kToken, true, false},
    {"\\\\?\\USBSTOR#CdRom&Ven_Other#0001&0" + kCdRom, kNone, kNone, false, false},
    {"\\\\?\\USB#VID_0000&PID_0000#1" + k1181, kToken, kToken, true, false},
    {"\\\\?\\USB#VID_5E7D&PID_0002#1&2" + kReader, kReaderToken, kReaderToken, false, false},
    {"\\\\?\\USB#VID_1234&PID_0002#1&2" + kReader, kNone, kNone, false, false},
    {"\\\\?\\USBSTOR#Disk&Ven_HelMark#VID_5E7D", kNone, kNone, false, false},
    // An earlier rule decides before the reader rule can set the flag.
    {"\\\\?\\USB#VID_5E7D&HELMARK" + kDisk + kReader, kToken, kToken, true, false},
    {"", kNone, kNone, false, false},
};

// Lowers ASCII letters only, the same in-place change the rules make to their input. Expectations
// therefore compare against Lower of the original path.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

TEST(TokenPathRules, TokenInterfaceRulesInBothModes)
{
    for (const RuleCase& c : kRuleCases) {
        for (bool preWindows2000 : {false, true}) {
            SCOPED_TRACE(c.path + (preWindows2000 ? " before 2000" : " since 2000"));
            const Expect expected = preWindows2000 ? c.before2000 : c.since2000;
            std::string path = c.path;
            bool reader = false;
            // &path[0] hands the function a writable, null-terminated copy to change in place;
            // c.path stays untouched as the reference.
            EXPECT_EQ(expected != kNone, IsTokenInterfacePath(&path[0], &reader, preWindows2000));
            EXPECT_EQ(expected == kReaderToken, reader);
            // The path is lowered whether or not it matches, including the empty path.
            EXPECT_EQ(Lower(c.path), path);
        }
    }
}

TEST(TokenPathRules, ReaderFlagIsLeftAsItWasUnlessRuleSixDecides)
{
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        // The flag starts true to show that the function never clears it for any row, matching or
        // not.
        bool reader = true;
        IsTokenInterfacePath(&path[0], &reader, false);
        EXPECT_TRUE(reader);
    }
    std::string reader = "\\\\?\\usb#vid_5e7d" + kReader;
    // A null flag pointer is accepted, and the reader-class path still counts as a token.
    EXPECT_TRUE(IsTokenInterfacePath(&reader[0], nullptr, false));
}

TEST(TokenPathRules, StorageAndHidClassesLowerCaseInPlace)
{
    for (const RuleCase& c : kRuleCases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        EXPECT_EQ(c.storage, IsStorageClassPath(&path[0]));
        EXPECT_EQ(Lower(c.path), path);

        path = c.path;
        EXPECT_EQ(c.hidSince2000, IsHidClassPath(&path[0], false));
        EXPECT_EQ(Lower(c.path), path);

        path = c.path;
        // Before 2000 the HID check depends only on whether the path carries the HID class suffix,
        // whatever the vendor id. The lowered buffer is not compared in this case.
        EXPECT_EQ(c.path.find(kHid) != std::string::npos, IsHidClassPath(&path[0], true));
    }
}

TEST(TokenPathRules, RemovalSuffixByClassBefore2000)
{
    struct Case {
        std::string path;
        const char* suffix;  // null: not reported
    } cases[] = {
        {"\\\\?\\USBSTOR#Disk&Ven_HelMark#1" + kDisk, "corvane_usbstor"},
        {"\\\\?\\USBSTOR#CdRom&Ven_HelMark#1" + kCdRom, "corvane_usbstor"},
        {"\\\\?\\USB#1" + k1181, "corvane_usbstor"},
        {"\\\\?\\HID#VID_1234#1" + kHid, "hid_corvane"},
        {"\\\\?\\HID#VID_5E7D#1" + kHid, "hid_corvane"},
        {"\\\\?\\USB#VID_5E7D#1" + kReader, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char report[260] = {};
        strcpy(report, c.path.c_str());
        EXPECT_EQ(c.suffix != nullptr, AppendRemovalSuffix(report, sizeof report));
        // The suffix follows the lowered path directly, with no separator. For the reader path the
        // buffer holds only the lowered path.
        EXPECT_EQ(Lower(c.path) + (c.suffix ? c.suffix : ""), report);
    }
}

TEST(TokenPathRules, RemovalSuffixThatDoesNotFitIsRefusedUntouched)
{
    // A crafted broadcast may carry a path up to the report buffer's end.
    std::string path = "\\\\?\\hid#vid_5e7d" + Lower(kHid);
    // strlen("hid_corvane") is 11, so longestFitting is 248. Path plus suffix is then 259
    // characters, leaving the last of the 260 bytes for the terminator.
    const size_t longestFitting = 259 - strlen("hid_corvane");
    path.append(longestFitting - path.size(), 'x');

    // The eight extra bytes are filled with 'z' as a guard: report[260] stays 'z' only if nothing
    // is written at or beyond the given size.
    char report[260 + 8];
    memset(report, 'z', sizeof report);
    strcpy(report, path.c_str());
    ASSERT_TRUE(AppendRemovalSuffix(report, 260));
    EXPECT_EQ(259u, strlen(report));
    EXPECT_EQ('z', report[260]);

    path.push_back('x');
    memset(report, 'z', sizeof report);
    strcpy(report, path.c_str());
    // At 249 characters the suffix would need 261 bytes, so the call is refused. The already
    // lowercase path remains byte for byte, and the byte after its terminator still holds the
    // guard value.
    EXPECT_FALSE(AppendRemovalSuffix(report, 260));
    EXPECT_EQ(path, report);
    EXPECT_EQ('z', report[path.size() + 1]);
}

TEST(TokenPathRules, MarkerNameIsFolderAndPathAfterItsPrefix)
{
    struct Case {
        const char* folder;
        std::string path;
        std::string expected;
    } cases[] = {
        {"C:\\Users\\Public\\Documents\\TEMP", "\\\\?\\usbstor#disk&ven_helmark#1" + Lower(kDisk),
         "C:\\Users\\Public\\Documents\\TEMP\\usbstor#disk&ven_helmark#1" + Lower(kDisk)},
        {"c:\\TEMP", "\\\\?\\x", "c:\\TEMP\\x"},
        {"c:\\TEMP", "\\\\?\\", "c:\\TEMP\\"},
        {"c:\\TEMP", "ab", "c:\\TEMP\\"},
        {"c:\\TEMP", "\\\\?\\..x", "c:\\TEMP\\..x"},
    };
    // The marker name is the folder, a backslash and whatever follows the four-character "\\\\?\\"
    // prefix. A path without the prefix, such as "ab", leaves only the folder and the backslash,
    // and "..x" passes because only a whole ".." component is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        char name[260];
        // Filling with 'q' shows that the terminator is really written.
        memset(name, 'q', sizeof name);
        ASSERT_TRUE(BuildMarkerName(name, sizeof name, c.folder, c.path.c_str()));
        EXPECT_EQ(c.expected, name);
    }
}

TEST(TokenPathRules, MarkerNameNeverLeavesTheMarkerFolder)
{
    // Each of these has a ".." component, a backslash, a slash or a colon after the prefix.
    // Refusal leaves an empty string, never a partial name.
    const char* crafted[] = {
        "\\\\?\\..\\..\\windows\\system32\\x",
        "\\\\?\\..",
        "\\\\?\\usbstor\\x",
        "\\\\?\\usbstor/x",
        "\\\\?\\c:x",
        "\\\\?\\x:stream",
        "////../x",
    };
    for (const char* path : crafted) {
        SCOPED_TRACE(path);
        char name[260];
        memset(name, 'q', sizeof name);
        EXPECT_FALSE(BuildMarkerName(name, sizeof name, "c:\\TEMP", path));
        EXPECT_STREQ("", name);
    }
}

TEST(TokenPathRules, MarkerNameOfAtMost259CharactersFitsLongerIsRefused)
{
    const std::string folder = "c:\\TEMP";
    // The path holds 259 - 7 - 1 = 251 letters after the prefix. The folder's 7 characters, a
    // backslash and 251 letters make 259, the most a 260-byte buffer holds.
    std::string path = "\\\\?\\" + std::string(259 - folder.size() - 1, 'a');
    char name[260 + 8];
    memset(name, 'q', sizeof name);
    ASSERT_TRUE(BuildMarkerName(name, 260, folder.c_str(), path.c_str()));
    EXPECT_EQ(259u, strlen(name));
    EXPECT_EQ('q', name[260]);

    path.push_back('a');
    EXPECT_FALSE(BuildMarkerName(name, 260, folder.c_str(), path.c_str()));
    EXPECT_STREQ("", name);
    // A zero buffer size is refused outright.
    EXPECT_FALSE(BuildMarkerName(name, 0, folder.c_str(), "\\\\?\\a"));
}

}  // namespace
