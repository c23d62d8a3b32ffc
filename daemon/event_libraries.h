// The maker's libraries the monitor binds itself, from the executable's folder:
// the event library HMEvent.dll and the device library hmkmgr.dll. Bound once
// by the main dialog and kept until the process ends, since event workers may
// still be inside them when the dialog goes.
#pragma once

#include <windows.h>

#include "maker_library_contract.h"

// An entry point is null when its library is not bound or lacks it; its reports
// (or the storage wait) are then not made.
struct EventLibraries {
    HMODULE eventLibrary;
    InsertDeviceEventFn InsertDeviceEvent;
    RemoveDeviceEventFn RemoveDeviceEvent;
    HMODULE deviceLibrary;
    EnumHmDevPathFn EnumHmDevPath;
};

extern EventLibraries g_eventLibraries;

// False when HMEvent.dll cannot be loaded; missing entry points are no failure.
bool BindEventLibrary(void);
// False when hmkmgr.dll cannot be loaded; a missing EnumHmDevPath is no failure.
bool BindDeviceLibrary(void);
