#include "token_manager_loader.h"

#include "provider_directory.h"
#include "settings.h"
#include "token_manager_path.h"

HMODULE LoadTokenManager(void)
{
    char providerName[SETTING_READ_SIZE] = "";
    char directory[MAX_PATH] = "";
    char path[MAX_PATH] = "";
    HMODULE module = nullptr;

    // The binding has no default name: an empty one is looked up as it is.
    ReadProviderName(providerName);
    GetProviderDirectory(providerName, directory);
    if (FormTokenManagerPath(directory, path))
        module = LoadLibraryA(path);
    return module;
}
