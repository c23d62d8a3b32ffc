/*
 * Reads named values from the settings file's section through GetPrivateProfileStringA, each key
 * with its own default. When no settings path can be formed, the default is copied directly. Every
 * buffer must hold SETTING_READ_SIZE bytes.
 */
#include "settings.h"

#include <string.h>

namespace {

const char kSettingsFileName[] = "Corvane.ini";
const char kSection[] = "Corvane3.2";

DWORD ReadValue(const char* key, const char* defaultValue, char* buffer)
{
    char path[MAX_PATH];
    GetSettingsFilePath(path);
    // An empty path means the file's location is unknown, so the default is used without reading
    // any file.
    if (path[0] == '\0') {
        strcpy(buffer, defaultValue);
        return static_cast<DWORD>(strlen(buffer));
    }
    // Truncates to 127 characters plus a terminator and returns the length without the terminator.
    return GetPrivateProfileStringA(kSection, key, defaultValue, buffer, SETTING_READ_SIZE,
                                    path);
}

}  // namespace

void GetSettingsFilePath(char* path)
{
    // Zero-filling keeps the text terminated whatever GetModuleFileNameA leaves behind.
    memset(path, 0, MAX_PATH);
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that filled the buffer was cut by the system: do not read beside a cut path.
    if (length == 0 || length >= MAX_PATH) {
        path[0] = '\0';
        return;
    }
    char* lastBackslash = strrchr(path, '\\');
    // For example, with the backslash at index 249 the directory length is 250; adding the 12
    // bytes of the file name, terminator included, gives 262, which is over MAX_PATH, so the path
    // is emptied.
    const size_t directoryLength =
        lastBackslash != nullptr ? static_cast<size_t>(lastBackslash - path) + 1 : 0;
    if (directoryLength + sizeof kSettingsFileName > MAX_PATH) {
        path[0] = '\0';
        return;
    }
    // The file name overwrites the executable's name after the directory.
    strcpy(path + directoryLength, kSettingsFileName);
}

int ReadProviderName(char* buffer)
{
    ReadValue("ProviderName", "", buffer);
    // The result comes from the buffer, not from ReadValue's count.
    return buffer[0] != '\0' ? 1 : 0;
}

void ReadServiceNames(char* serviceName, char* displayName, char* description)
{
    ReadValue("ServiceName", "HMMonitor", serviceName);
    ReadValue("ServiceNameDisplay", "Helmark V3.3", displayName);
    ReadValue("ServiceDescription", "Helmark System Co., Ltd.", description);
}

void ReadMonitorMutexName(char* buffer)
{
    ReadValue("g_oneMonitor", "!@#$%^&*()", buffer);
}

DWORD ReadSetting(const char* key, char* buffer)
{
    return ReadValue(key, "", buffer);
}
