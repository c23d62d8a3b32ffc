// The main dialog's device handling: arrivals and removals of token
// interfaces become insert and remove reports.
#include <windows.h>

#include <dbt.h>
#include <stddef.h>
#include <string.h>

#include "device_path.h"
#include "key_daemon_dlg.h"
#include "known_tokens.h"
#include "marker_files.h"
#include "os_mode.h"
#include "token_event_thread.h"
#include "token_path_rules.h"

// The token manager needs a moment after an arrival before it lists the token.
#define ARRIVAL_SCAN_DELAY_MS 3000
// Lets a reader-class removal settle before it is reported.
#define READER_REMOVAL_DELAY_MS 2000

namespace {

// Set until the first call of the handler, which then does the initial scan.
bool g_initialScanPending = true;

// The name of a device-interface broadcast. Any process on the desktop can
// send one, so the name is read only within the size the broadcast gives and
// must fit a device path with its terminator. False for other broadcasts.
bool ReadInterfacePath(DWORD_PTR data, char* path)
{
    const DEV_BROADCAST_HDR* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (header == nullptr || header->dbch_size < sizeof(DEV_BROADCAST_HDR) ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
        return false;
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    if (header->dbch_size <= nameOffset)
        return false;
    const char* name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header)->dbcc_name;
    const size_t room = header->dbch_size - nameOffset;
    const size_t length = strnlen(name, room);
    if (length == room || length >= DEVICE_PATH_SIZE)
        return false;
    memcpy(path, name, length);
    path[length] = '\0';
    return true;
}

}  // namespace

BOOL CKeyDaemonDlg::OnDeviceChange(UINT eventType, DWORD_PTR data)
{
    bool readerFlag = false;
    char path[DEVICE_PATH_SIZE] = "";
    char reportPath[DEVICE_PATH_SIZE] = "";

    if (g_initialScanPending) {
        ScanAndReportTokens();
        g_initialScanPending = false;
        return TRUE;
    }
    if (eventType != DBT_DEVICEARRIVAL && eventType != DBT_DEVICEREMOVECOMPLETE)
        return FALSE;
    if (!ReadInterfacePath(data, path))
        return FALSE;
    // Lower-cases the path: it is used and reported that way from here on.
    if (!IsTokenInterfacePath(path, &readerFlag, g_preWindows2000))
        return FALSE;

    if (eventType == DBT_DEVICEARRIVAL) {
        ClearKnownTokens();
        if (IsMarkerMode() && !MarkerFileExists(path))
            return FALSE;
        Sleep(ARRIVAL_SCAN_DELAY_MS);
        ScanAndReportTokens();
        return FALSE;
    }

    if (IsMarkerMode() && !MarkerFileExists(path)) {
        CreateMarkerFile(path);
        return FALSE;
    }
    memcpy(reportPath, path, sizeof reportPath);
    // Neither storage nor HID class (a reader), or no room left for the suffix
    // in a device path: nothing is reported.
    if (g_preWindows2000 && !AppendRemovalSuffix(reportPath, sizeof reportPath))
        return FALSE;
    if (readerFlag) {
        FindRemovedToken(reportPath);
        Sleep(READER_REMOVAL_DELAY_MS);
    }
    StartTokenEventThread(TOKEN_EVENT_REMOVE, reportPath);
    return FALSE;
}
