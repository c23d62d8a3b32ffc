// Device changes: the start-up scan and the device-interface broadcasts.
#pragma once

#include <windows.h>

// 1 at load; the first HandleDeviceChange makes the start-up scan and clears it.
extern int g_scanPending;

// First call: lists the tokens present and adds each path (skipping those that
// hold "CCID", duplicates and empty entries). Later calls: a disk or CD-ROM
// interface arrival whose lower-cased path holds "helmark" adds that path in
// lower case. Nothing is ever removed. Always 1.
int HandleDeviceChange(WPARAM event, LPARAM broadcast);
