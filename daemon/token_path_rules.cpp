/*
 * Classifies device interface paths by plain substring search after lower-casing them. It also
 * builds two strings from a path: removal reports that carry a class suffix, and marker file names
 * that stay in one folder. HidRule and StorageRule are shared by the public tests, so every test
 * agrees on what counts as HID or storage. Each public test changes its argument.
 */
#include "token_path_rules.h"

#include <string.h>

namespace {

// The constants are lower case because every search runs on lower-cased text; an upper-case
// constant would never match.
const char kCdRomClass[] = "53f56308-b6bf-11d0-94f2-00a0c91efb8b";
const char kHidClass[] = "4d1e55b2-f16f-11cf-88cb-001111000030";
const char kDiskClass[] = "53f56307-b6bf-11d0-94f2-00a0c91efb8b";
const char kClass1181f4a0[] = "1181f4a0-f284-11d2-9068-00609797ea5a";
const char kReaderClass[] = "50dd5230-ba8a-11d1-bf5d-0000f805f530";
const char kMakerVendorId[] = "vid_5e7d";
const char kMakerFragment[] = "helmark";
const char kStorageSuffix[] = "corvane_usbstor";
const char kHidSuffix[] = "hid_corvane";

// Length of the device interface path prefix ("\\?\") that marker names leave out.
const size_t kInterfacePrefixLength = 4;

void LowerCaseInPlace(char* text)
{
    // Only ASCII A to Z change; every other byte, including those above 127, passes as it is.
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text - 'A' + 'a');
        }
    }
}

bool Has(const char* text, const char* needle)
{
    return strstr(text, needle) != nullptr;
}

bool HidRule(const char* path, bool preWindows2000)
{
    return Has(path, kHidClass) && (preWindows2000 || Has(path, kMakerVendorId));
}

bool StorageRule(const char* path)
{
    return (Has(path, kDiskClass) && Has(path, kMakerFragment)) ||
           (Has(path, kCdRomClass) && Has(path, kMakerFragment)) || Has(path, kClass1181f4a0);
}

}  // namespace

bool IsTokenInterfacePath(char* path, bool* readerFlag, bool preWindows2000)
{
    LowerCaseInPlace(path);
    if (HidRule(path, preWindows2000) || StorageRule(path)) {
        return true;
    }
    // This rule is tested after the HID and storage rules, so a path that also matches one of
    // those returns without setting readerFlag.
    if (Has(path, kReaderClass) && Has(path, kMakerVendorId)) {
        if (readerFlag != nullptr) {
            *readerFlag = true;
        }
        return true;
    }
    return false;
}

bool IsStorageClassPath(char* path)
{
    LowerCaseInPlace(path);
    return StorageRule(path);
}

bool IsHidClassPath(char* path, bool preWindows2000)
{
    LowerCaseInPlace(path);
    return HidRule(path, preWindows2000);
}

bool AppendRemovalSuffix(char* reportPath, size_t size)
{
    const char* suffix = nullptr;
    // Storage is tested first, so a path that matches both classes gets kStorageSuffix.
    if (IsStorageClassPath(reportPath)) {
        suffix = kStorageSuffix;
    } else if (IsHidClassPath(reportPath, true)) {
        suffix = kHidSuffix;
    } else {
        return false;
    }
    const size_t pathLength = strlen(reportPath);
    const size_t suffixLength = strlen(suffix);
    // The suffix and the terminator must both fit. For example, with size 100 and a path of 84
    // characters, "corvane_usbstor" (15 characters) gives 99, which is below 100 and fits; a path
    // of 85 characters is refused.
    if (pathLength + suffixLength >= size) {
        return false;
    }
    memcpy(reportPath + pathLength, suffix, suffixLength + 1);
    return true;
}

bool BuildMarkerName(char* name, size_t size, const char* folder, const char* devicePath)
{
    if (size == 0) {
        return false;
    }
    name[0] = '\0';
    const size_t pathLength = strlen(devicePath);
    const char* part = pathLength > kInterfacePrefixLength ? devicePath + kInterfacePrefixLength : "";
    if (strpbrk(part, "\\/:") != nullptr || strcmp(part, "..") == 0) {
        return false;
    }
    const size_t folderLength = strlen(folder);
    const size_t partLength = strlen(part);
    // The 1 is the separator, and >= keeps one byte for the terminator.
    if (folderLength + 1 + partLength >= size) {
        return false;
    }
    memcpy(name, folder, folderLength);
    name[folderLength] = '\\';
    memcpy(name + folderLength + 1, part, partLength + 1);
    return true;
}
