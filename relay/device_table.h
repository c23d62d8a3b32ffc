// The token device paths the relay has seen: filled from index 0 upwards, never
// changed or removed; each entry's address is handed to its connector.
#pragma once

#include <stdint.h>

#define DEVICE_TABLE_ENTRIES 64
#define DEVICE_TABLE_PATH_SIZE 256  // at most 255 characters and a terminator

struct DeviceTable {
    char entries[DEVICE_TABLE_ENTRIES][DEVICE_TABLE_PATH_SIZE];
    uint32_t count;
};

// Written by the start-up thread until it has started the window thread, then
// only by the window thread; connectors read only their own complete entry.
extern DeviceTable g_deviceTable;

// Clears all entries (the count stays).
void ClearDeviceTable(void);

// Adds a path that is not in the table yet and starts its connector. A path
// that is empty, longer than 255 characters, holds '/' or a ".." component, or
// finds the table full gets no entry. 1 when an entry was added.
int AddDevicePath(const char* path);
