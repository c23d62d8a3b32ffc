/*
 * Adds token device paths to the device table from two sources: a one-time scan of the tokens
 * already present, made on the first call, and later device-interface arrival broadcasts.
 * g_scanPending decides which source a call uses, so the first call is spent on the scan whatever
 * its event is. Paths from broadcasts are lower-cased; paths from the scan are added as listed.
 */
#include "device_change.h"

#include <dbt.h>
#include <stddef.h>
#include <string.h>

#include "device_path.h"
#include "device_table.h"
#include "relay_path_rules.h"
#include "service_token_library.h"

int g_scanPending = 1;

namespace {

void ScanTokens(void)
{
    // The list is zeroed first, so slots the library leaves unfilled read as empty and are
    // skipped.
    DevicePath list[TOKEN_LIST_CAPACITY];
    uint32_t count = TOKEN_LIST_CAPACITY;
    memset(list, 0, sizeof list);
    if (ListTokenPaths(list, &count)) {
        for (uint32_t i = 0; i < count; ++i) {
            // An empty entry is a slot whose path could not be read, not a device.
            if (list[i][0] == '\0' || strstr(list[i], "CCID") != nullptr) {
                continue;
            }
            AddDevicePath(list[i]);
        }
    }
}

// The interface path of an arrival, lower-cased, bounded by the size the
// broadcast gives; false when it holds no terminated path.
bool ReadArrivalPath(const DEV_BROADCAST_HDR* header, char* path)
{
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    // A broadcast no longer than the fields before the name carries no name at all.
    if (header->dbch_size <= nameOffset) {
        return false;
    }
    const DEV_BROADCAST_DEVICEINTERFACE_A* broadcast =
        reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    // For example, dbch_size 300 with the name at offset 28 leaves 272 bytes, which are then
    // capped at DEVICE_PATH_SIZE. A name with no terminator inside that span is refused rather
    // than read past.
    size_t available = header->dbch_size - nameOffset;
    if (available > DEVICE_PATH_SIZE) {
        available = DEVICE_PATH_SIZE;
    }
    const size_t length = strnlen(broadcast->dbcc_name, available);
    if (length == available) {
        return false;
    }
    memcpy(path, broadcast->dbcc_name, length + 1);
    LowerCaseAscii(path);
    return true;
}

}  // namespace

int HandleDeviceChange(WPARAM event, LPARAM broadcast)
{
    if (g_scanPending) {
        // The event that triggers the scan is not examined, so an arrival arriving first is
        // covered only by the scan's own listing.
        ScanTokens();
        g_scanPending = 0;
        return 1;
    }
    // Removals and all other events are ignored, so the table only grows.
    if (event != DBT_DEVICEARRIVAL || broadcast == 0) {
        return 1;
    }
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
    char path[DEVICE_PATH_SIZE] = {};
    if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE && ReadArrivalPath(header, path) &&
        IsTokenStoragePath(path)) {
        AddDevicePath(path);
    }
    return 1;
}
