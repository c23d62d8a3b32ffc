/*
 * Keeps a fixed, append-only table of token paths and starts one connector per new entry, handing
 * the connector a pointer into the table itself.
 */
#include "device_table.h"

#include <string.h>

#include "pipe_relay.h"
#include "relay_path_rules.h"

DeviceTable g_deviceTable;

void ClearDeviceTable(void)
{
    memset(g_deviceTable.entries, 0, sizeof g_deviceTable.entries);
}

int AddDevicePath(const char* path)
{
    const size_t length = strnlen(path, DEVICE_TABLE_PATH_SIZE);
    if (length >= DEVICE_TABLE_PATH_SIZE || !IsSafeDevicePath(path)) {
        return 0;
    }
    for (uint32_t i = 0; i < g_deviceTable.count; ++i) {
        if (strcmp(g_deviceTable.entries[i], path) == 0) {
            return 0;
        }
    }
    if (g_deviceTable.count >= DEVICE_TABLE_ENTRIES) {
        return 0;
    }
    char* entry = g_deviceTable.entries[g_deviceTable.count];
    memcpy(entry, path, length + 1);
    // The entry is fully written before its connector starts, since the connector reads it through
    // this pointer.
    StartConnector(entry);
    ++g_deviceTable.count;
    return 1;
}
