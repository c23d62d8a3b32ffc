/*
 * Binds the token manager's entry points into the process-wide table g_tokenLibrary and uses them
 * to list the device paths of tokens whose cryptographic provider the token manager reports
 * compatible. BindTokenManager has to succeed before listing gives anything. Each entry point may
 * be null on its own, and every caller treats a null one as that step failing. Listing opens a
 * token manager context, reads the slot list, and for each slot it looks at fetches the path,
 * opens the device to read its provider name and checks that name. It releases the context before
 * returning.
 */
#include "daemon_token_library.h"

#include <string.h>

#include "token_manager_loader.h"
#include "token_manager_path.h"

// Matches the slot list contract: room for 64 identifiers, and 64 passed in as the count.
#define SLOT_LIST_SIZE 64

// Value-initialized, so every entry point is null until a bind succeeds.
DaemonTokenLibrary g_tokenLibrary = {};

int BindTokenManager(void)
{
    // When the library cannot be loaded, the table is left as it was and the result is 0.
    HMODULE tokenManager = LoadTokenManager();
    if (tokenManager == nullptr)
        return 0;

    // Each export is looked up on its own. A missing one leaves only its field null and does not
    // change the result.
    g_tokenLibrary.tokenManager = tokenManager;
    g_tokenLibrary.NDEstablishContext =
        FindEntryPoint<NDEstablishContextFn>(tokenManager, "NDEstablishContext");
    g_tokenLibrary.NDGetSlotList = FindEntryPoint<NDGetSlotListFn>(tokenManager, "NDGetSlotList");
    g_tokenLibrary.NDGetTokenDevPath =
        FindEntryPoint<NDGetTokenDevPathFn>(tokenManager, "NDGetTokenDevPath");
    g_tokenLibrary.NDOpenDeviceByDevPath =
        FindEntryPoint<NDOpenDeviceByDevPathFn>(tokenManager, "NDOpenDeviceByDevPath");
    g_tokenLibrary.HMSCardGetProvName =
        FindEntryPoint<HMSCardGetProvNameFn>(tokenManager, "HMSCardGetProvName");
    g_tokenLibrary.NDCloseDevice = FindEntryPoint<NDCloseDeviceFn>(tokenManager, "NDCloseDevice");
    g_tokenLibrary.HMCryptIsCompatible =
        FindEntryPoint<HMCryptIsCompatibleFn>(tokenManager, "HMCryptIsCompatible");
    g_tokenLibrary.NDReleaseContext =
        FindEntryPoint<NDReleaseContextFn>(tokenManager, "NDReleaseContext");
    g_tokenLibrary.PC_CreatePinCache =
        FindEntryPoint<PC_CreatePinCacheFn>(tokenManager, "PC_CreatePinCache");
    g_tokenLibrary.PC_CreatePinCache_Ex =
        FindEntryPoint<PC_CreatePinCache_ExFn>(tokenManager, "PC_CreatePinCache_Ex");
    g_tokenLibrary.PC_ReleasePinCache =
        FindEntryPoint<PC_ReleasePinCacheFn>(tokenManager, "PC_ReleasePinCache");
    // Returns 1 once the library is loaded, even if every lookup failed.
    return 1;
}

int UnbindTokenManager(void)
{
    if (g_tokenLibrary.tokenManager != nullptr) {
        FreeLibrary(g_tokenLibrary.tokenManager);
        // Resetting the whole struct also nulls the module handle, so a second call skips the
        // free.
        g_tokenLibrary = DaemonTokenLibrary{};
    }
    return 1;
}

// 1 when the token behind path can be opened, names its provider and the token
// manager reports that provider compatible. The device is closed after opening.
static int IsCompatibleToken(const char* path)
{
    uint32_t device = 0;
    char providerName[DEVICE_PATH_SIZE] = "";
    int nameRead = 0;

    // When the open fails no device handle exists, so nothing is closed.
    if (g_tokenLibrary.NDOpenDeviceByDevPath == nullptr ||
        g_tokenLibrary.NDOpenDeviceByDevPath(&device, path) != 0)
        return 0;
    if (g_tokenLibrary.HMSCardGetProvName != nullptr)
        nameRead = g_tokenLibrary.HMSCardGetProvName(device, providerName) == 1;
    // The device is closed before the compatibility check, so no device stays open whatever that
    // check returns.
    if (g_tokenLibrary.NDCloseDevice != nullptr)
        g_tokenLibrary.NDCloseDevice(device);

    // A name without terminator in its buffer cannot be read and counts as unreadable.
    return nameRead && HoldsTerminatedText(providerName, sizeof providerName) &&
           g_tokenLibrary.HMCryptIsCompatible != nullptr &&
           g_tokenLibrary.HMCryptIsCompatible(providerName) == 1;
}

int ListCompatibleTokenPaths(DevicePath* list, uint32_t* count)
{
    // The capacity is saved because *count is reused as the output.
    const uint32_t capacity = *count;
    uint32_t slots[SLOT_LIST_SIZE];
    uint32_t slotCount = SLOT_LIST_SIZE;
    int result = 0;

    *count = 0;
    // On a failed context *count is already 0. No release is made because no context exists.
    if (g_tokenLibrary.NDEstablishContext == nullptr || g_tokenLibrary.NDEstablishContext() != 0)
        return 0;

    if (g_tokenLibrary.NDGetSlotList != nullptr &&
        g_tokenLibrary.NDGetSlotList(slots, &slotCount) == 0 && slotCount != 0) {
        // A count above the slot list's size cannot be trusted past the list.
        uint32_t n = slotCount < SLOT_LIST_SIZE ? slotCount : SLOT_LIST_SIZE;
        // For example, 40 slots and a capacity of 32 give n = 32, and slots 32 to 39 are not
        // looked at.
        if (capacity < n)
            n = capacity;
        *count = n;
        // An entry whose token is unreadable or incompatible keeps its previous content but is
        // still counted in *count.
        for (uint32_t i = 0; i < n; ++i) {
            char path[DEVICE_PATH_SIZE] = "";
            uint32_t length = DEVICE_PATH_SIZE;
            // A path without terminator in the buffer cannot be read and counts as unreadable.
            if (g_tokenLibrary.NDGetTokenDevPath != nullptr &&
                g_tokenLibrary.NDGetTokenDevPath(slots[i], path, &length) == 1 &&
                HoldsTerminatedText(path, sizeof path) && IsCompatibleToken(path))
                strcpy(list[i], path);
        }
        // n is 0 here only when the capacity was 0.
        result = n > 0 ? 1 : 0;
    }

    // The release runs whether or not the slot list was read.
    if (g_tokenLibrary.NDReleaseContext != nullptr)
        g_tokenLibrary.NDReleaseContext();
    return result;
}
