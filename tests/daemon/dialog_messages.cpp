/*
 * Builds and sends the messages a test delivers to Dalmere's dialog from another process, and sets
 * up the clipboard that the insert request reads. Every send goes through SendWithDeadline, so a
 * hung handler ends the wait instead of the test. Interface broadcasts are assembled as raw bytes,
 * a header copied up to dbcc_name followed by the name, which lets callers state a dbcc_size that
 * disagrees with the real length.
 */
#include "dialog_messages.h"

#include <dbt.h>
#include <stddef.h>
#include <string.h>

namespace daemontest {

// Handlers sleep up to a few seconds; the deadline only guards against a hang.
static const UINT kSendDeadlineMs = 60000;

LRESULT SendWithDeadline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Preset so that a failed or timed-out send and the early return give the same value.
    DWORD_PTR result = 0xDEADBEEF;
    if (!SendMessageTimeoutA(dialog, message, wParam, lParam, SMTO_NORMAL, kSendDeadlineMs,
                             &result))
        return static_cast<LRESULT>(0xDEADBEEF);
    return static_cast<LRESULT>(result);
}

LRESULT SendDeviceEvent(HWND dialog, UINT eventType)
{
    return SendWithDeadline(dialog, WM_DEVICECHANGE, eventType, 0);
}

std::string InterfaceBroadcastBytes(const std::string& name, DWORD size)
{
    // The header is cut at dbcc_name, so the name's first byte follows it directly; dbcc_size is
    // taken as given, not measured.
    const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
    std::string bytes(nameOffset, '\0');
    DEV_BROADCAST_DEVICEINTERFACE_A header = {};
    header.dbcc_size = size;
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    memcpy(&bytes[0], &header, nameOffset);
    return bytes + name;
}

LRESULT SendRawBroadcast(HWND dialog, UINT eventType, const std::string& broadcast)
{
    // A writable copy whose address travels as lParam; it lives until the synchronous send
    // returns.
    std::string copy = broadcast;
    return SendWithDeadline(dialog, WM_DEVICECHANGE, eventType,
                            reinterpret_cast<LPARAM>(&copy[0]));
}

LRESULT SendInterfaceBroadcast(HWND dialog, UINT eventType, const std::string& path)
{
    // Header, path and terminator: a 10-character path gives the name offset plus 11, matching the
    // appended '\0'.
    const DWORD size =
        static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1);
    return SendRawBroadcast(dialog, eventType,
                            InterfaceBroadcastBytes(path, size) + std::string(1, '\0'));
}

bool SetClipboardText(const char* text)
{
    if (!OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    // With null text, emptying the clipboard is the whole job and counts as success.
    bool placed = text == nullptr;
    if (text != nullptr) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
        if (memory != nullptr) {
            memcpy(GlobalLock(memory), text, strlen(text) + 1);
            GlobalUnlock(memory);
            // On success the clipboard owns the memory; only a refused handle is freed here.
            placed = SetClipboardData(CF_TEXT, memory) != nullptr;
            if (!placed)
                GlobalFree(memory);
        }
    }
    CloseClipboard();
    return placed;
}

bool ClipboardHasText()
{
    return IsClipboardFormatAvailable(CF_TEXT) != FALSE;
}

LRESULT SendClipboardRequest(HWND dialog)
{
    return SendWithDeadline(dialog, RegisterWindowMessageA("WM_HM_KEY_SETPIN_SHOW"), 0, 0);
}

}  // namespace daemontest
