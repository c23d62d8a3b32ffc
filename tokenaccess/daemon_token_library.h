// Dalmere's token library table: TokenMgr.dll for the enumerations and the PIN caches.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "device_path.h"
#include "maker_library_contract.h"

// An entry point is null when the library is not bound or lacks it; a caller
// counts a null entry point as that call's failure and does not call it.
struct DaemonTokenLibrary {
    HMODULE tokenManager;  // TokenMgr.dll; null while unbound
    NDEstablishContextFn NDEstablishContext;
    NDGetSlotListFn NDGetSlotList;
    NDGetTokenDevPathFn NDGetTokenDevPath;
    NDOpenDeviceByDevPathFn NDOpenDeviceByDevPath;
    HMSCardGetProvNameFn HMSCardGetProvName;
    NDCloseDeviceFn NDCloseDevice;
    HMCryptIsCompatibleFn HMCryptIsCompatible;
    NDReleaseContextFn NDReleaseContext;
    PC_CreatePinCacheFn PC_CreatePinCache;
    PC_CreatePinCache_ExFn PC_CreatePinCache_Ex;
    PC_ReleasePinCacheFn PC_ReleasePinCache;
};

extern DaemonTokenLibrary g_tokenLibrary;

// Loads TokenMgr.dll from the provider's directory. 1 when it is loaded.
int BindTokenManager(void);

// Frees TokenMgr.dll and empties every entry point. A second call does nothing. Always 1.
int UnbindTokenManager(void);

// Like Sorvent's ListTokenPaths, but writes entry i only when the token's
// provider is compatible. Each device opened to read its provider name is
// closed again before the call returns. Callers hold "GAKeyRWCard".
int ListCompatibleTokenPaths(DevicePath* list, uint32_t* count);
