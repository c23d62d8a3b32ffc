// Loading of the maker's libraries shared by both token library tables.
#pragma once

#include <windows.h>

// Loads TokenMgr.dll from the directory of the provider that the settings name;
// by its bare name when the registry gives no directory. Null when it cannot be
// loaded, also when the directory is too long to form the library's path.
HMODULE LoadTokenManager(void);

// Looks up an entry point by name; null when the module is null or lacks it.
template <typename Fn>
Fn FindEntryPoint(HMODULE module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    // FARPROC and the entry point types differ only in their signatures.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
