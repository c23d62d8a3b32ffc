// Sorvent's token library table: TokenMgr.dll for the start-up scan and
// hmkmgr.dll for the pipe workers.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "device_path.h"
#include "maker_library_contract.h"

// An entry point is null when its library is not bound or lacks it; a caller
// counts a null entry point as that call's failure and does not call it.
struct ServiceTokenLibrary {
    HMODULE tokenManager;  // TokenMgr.dll; null while unbound
    NDEstablishContextExFn NDEstablishContextEx;
    NDGetSlotListFn NDGetSlotList;
    NDGetTokenDevPathFn NDGetTokenDevPath;
    NDReleaseContextFn NDReleaseContext;
    HMODULE deviceLibrary;  // hmkmgr.dll, loaded from "./hmkmgr.dll"
    OpenHmDevFn OpenHmDev;
    Icc_tsi_apiHmDevFn Icc_tsi_apiHmDev;
    CloseHmDevFn CloseHmDev;
};

extern ServiceTokenLibrary g_tokenLibrary;

// Loads TokenMgr.dll from the provider's directory and hmkmgr.dll from the
// current directory. 1 when TokenMgr.dll is loaded; hmkmgr.dll failing to load
// leaves its entry points null and does not change the result.
int BindTokenManager(void);

// Frees TokenMgr.dll and empties its entry points. hmkmgr.dll stays bound until
// the process ends: pipe workers may still be inside it when the service stops.
// A second call does nothing. Always 1.
int UnbindTokenManager(void);

// Fills list with the device path of each of the token manager's slots, entry i
// for slot i; an entry whose path cannot be read keeps its content. count holds
// the list's capacity on entry and the number of slots looked at on return.
// 1 when that number is above 0.
int ListTokenPaths(DevicePath* list, uint32_t* count);
