/*
 * Binds the token manager's enumeration entry points and, once per process, the device library's
 * entry points into g_tokenLibrary. It lists one device path per token manager slot. Unbinding
 * clears only the token manager part of the table, so the device entry points stay usable across a
 * stop and a later bind.
 */
#include "service_token_library.h"

#include <string.h>

#include "token_manager_loader.h"
#include "token_manager_path.h"

// Matches the slot list contract of 64 identifiers.
#define SLOT_LIST_SIZE 64

ServiceTokenLibrary g_tokenLibrary = {};

int BindTokenManager(void)
{
    HMODULE tokenManager = LoadTokenManager();
    if (tokenManager == nullptr)
        return 0;

    // Each lookup may yield null on its own, and the bind still succeeds.
    g_tokenLibrary.tokenManager = tokenManager;
    g_tokenLibrary.NDEstablishContextEx =
        FindEntryPoint<NDEstablishContextExFn>(tokenManager, "NDEstablishContextEx");
    g_tokenLibrary.NDGetSlotList = FindEntryPoint<NDGetSlotListFn>(tokenManager, "NDGetSlotList");
    g_tokenLibrary.NDGetTokenDevPath =
        FindEntryPoint<NDGetTokenDevPathFn>(tokenManager, "NDGetTokenDevPath");
    g_tokenLibrary.NDReleaseContext =
        FindEntryPoint<NDReleaseContextFn>(tokenManager, "NDReleaseContext");

    // hmkmgr.dll survives an unbind, so a later bind finds it still loaded.
    if (g_tokenLibrary.deviceLibrary == nullptr) {
        // The relative path is resolved against the current directory. On failure deviceLibrary
        // stays null, every device entry point is null, and the next bind tries to load it again.
        HMODULE deviceLibrary = LoadLibraryA("./hmkmgr.dll");
        g_tokenLibrary.deviceLibrary = deviceLibrary;
        g_tokenLibrary.OpenHmDev = FindEntryPoint<OpenHmDevFn>(deviceLibrary, "OpenHmDev");
        g_tokenLibrary.Icc_tsi_apiHmDev =
            FindEntryPoint<Icc_tsi_apiHmDevFn>(deviceLibrary, "Icc_tsi_apiHmDev");
        g_tokenLibrary.CloseHmDev = FindEntryPoint<CloseHmDevFn>(deviceLibrary, "CloseHmDev");
    }
    // The result depends only on the token manager having loaded.
    return 1;
}

int UnbindTokenManager(void)
{
    // The device library fields are left untouched here.
    if (g_tokenLibrary.tokenManager != nullptr) {
        FreeLibrary(g_tokenLibrary.tokenManager);
        g_tokenLibrary.tokenManager = nullptr;
        g_tokenLibrary.NDEstablishContextEx = nullptr;
        g_tokenLibrary.NDGetSlotList = nullptr;
        g_tokenLibrary.NDGetTokenDevPath = nullptr;
        g_tokenLibrary.NDReleaseContext = nullptr;
    }
    return 1;
}

int ListTokenPaths(DevicePath* list, uint32_t* count)
{
    // The capacity is saved because *count becomes the output.
    const uint32_t capacity = *count;
    uint32_t slots[SLOT_LIST_SIZE];
    uint32_t slotCount = SLOT_LIST_SIZE;
    int result = 0;

    *count = 0;
    // No context means nothing to release; *count is already 0.
    if (g_tokenLibrary.NDEstablishContextEx == nullptr ||
        g_tokenLibrary.NDEstablishContextEx() != 0)
        return 0;

    if (g_tokenLibrary.NDGetSlotList != nullptr &&
        g_tokenLibrary.NDGetSlotList(slots, &slotCount) == 0 && slotCount != 0) {
        // A count above the slot list's size cannot be trusted past the list.
        uint32_t n = slotCount < SLOT_LIST_SIZE ? slotCount : SLOT_LIST_SIZE;
        // For example, 40 slots and a capacity of 32 leave slots 32 to 39 unvisited.
        if (capacity < n)
            n = capacity;
        *count = n;
        // Entries whose path fails to read keep their old content but are counted.
        for (uint32_t i = 0; i < n; ++i) {
            char path[DEVICE_PATH_SIZE] = "";
            uint32_t length = DEVICE_PATH_SIZE;
            // A path without terminator in the buffer cannot be read and counts as unreadable.
            if (g_tokenLibrary.NDGetTokenDevPath != nullptr &&
                g_tokenLibrary.NDGetTokenDevPath(slots[i], path, &length) == 1 &&
                HoldsTerminatedText(path, sizeof path))
                strcpy(list[i], path);
        }
        result = n > 0 ? 1 : 0;
    }

    // The release runs whether or not the slot list was read.
    if (g_tokenLibrary.NDReleaseContext != nullptr)
        g_tokenLibrary.NDReleaseContext();
    return result;
}
