/*
 * Reads the "Image Path" value of the named provider's key under HKLM and copies the directory
 * part of that path, or the empty text, into directory.
 */
#include "provider_directory.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

int GetProviderDirectory(const char* providerName, char* directory)
{
    // Starts empty, so every failing step ends with the empty text being copied.
    char result[MAX_PATH] = "";
    char keyPath[256];
    HKEY key = nullptr;

    // snprintf returns the untruncated length, so a result of 256 or more means the key path was
    // cut.
    const int keyLength =
        snprintf(keyPath, sizeof keyPath,
                 "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\%s", providerName);
    // A name too long for the key path names no provider we could have meant.
    if (keyLength > 0 && static_cast<size_t>(keyLength) < sizeof keyPath &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char imagePath[MAX_PATH] = "";
        DWORD size = sizeof imagePath;
        if (RegQueryValueExA(key, "Image Path", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(imagePath), &size) == ERROR_SUCCESS) {
            // The stored text may lack its terminator; it must fit with one.
            bool fits = true;
            // For example, size 20 with byte 19 not NUL gets a terminator at byte 20. Size 260
            // with no NUL has no room left for one and is dropped.
            if (size == 0 || imagePath[size - 1] != '\0') {
                if (size < sizeof imagePath)
                    imagePath[size] = '\0';
                else
                    fits = false;
            }
            if (fits) {
                char* lastBackslash = strrchr(imagePath, '\\');
                if (lastBackslash != nullptr) {
                    // Cutting after the backslash keeps it: "C:\a\b.dll" becomes "C:\a\". A path
                    // with no backslash leaves the result empty.
                    lastBackslash[1] = '\0';
                    strcpy(result, imagePath);
                }
            }
        }
        RegCloseKey(key);
    }

    // The result is at most MAX_PATH-1 characters, so it fits the caller's MAX_PATH buffer.
    strcpy(directory, result);
    return 1;
}
