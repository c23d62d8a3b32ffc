#include "event_libraries.h"

#include <string.h>

#include "token_manager_loader.h"

EventLibraries g_eventLibraries = {};

namespace {

// Loads the library from the executable's folder; by its bare name when the
// executable's path cannot be had, has no backslash or leaves no room for the name.
HMODULE LoadBesideExecutable(const char* fileName)
{
    char path[MAX_PATH] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* lastBackslash = length > 0 && length < MAX_PATH ? strrchr(path, '\\') : nullptr;
    if (lastBackslash == nullptr)
        return LoadLibraryA(fileName);
    const size_t directoryLength = static_cast<size_t>(lastBackslash + 1 - path);
    if (directoryLength + strlen(fileName) >= MAX_PATH)
        return LoadLibraryA(fileName);
    strcpy(lastBackslash + 1, fileName);
    return LoadLibraryA(path);
}

}  // namespace

bool BindEventLibrary(void)
{
    HMODULE library = LoadBesideExecutable("HMEvent.dll");
    if (library == nullptr)
        return false;
    g_eventLibraries.eventLibrary = library;
    g_eventLibraries.InsertDeviceEvent =
        FindEntryPoint<InsertDeviceEventFn>(library, "InsertDeviceEvent");
    g_eventLibraries.RemoveDeviceEvent =
        FindEntryPoint<RemoveDeviceEventFn>(library, "RemoveDeviceEvent");
    return true;
}

bool BindDeviceLibrary(void)
{
    HMODULE library = LoadBesideExecutable("hmkmgr.dll");
    if (library == nullptr)
        return false;
    g_eventLibraries.deviceLibrary = library;
    g_eventLibraries.EnumHmDevPath = FindEntryPoint<EnumHmDevPathFn>(library, "EnumHmDevPath");
    return true;
}
