// Messages a test sends to Dalmere's main dialog from outside, as other
// processes on the desktop do: device-interface broadcasts and the clipboard
// insert request.
#pragma once

#include <windows.h>

#include <string>

namespace daemontest {

// Sends WM_DEVICECHANGE with a device-interface broadcast that carries the path
// (terminator included in its size) and waits for the handler's result.
LRESULT SendInterfaceBroadcast(HWND dialog, UINT eventType, const std::string& path);
// Sends WM_DEVICECHANGE with an event type and no broadcast.
LRESULT SendDeviceEvent(HWND dialog, UINT eventType);
// Sends WM_DEVICECHANGE with the given broadcast bytes, for malformed broadcasts.
LRESULT SendRawBroadcast(HWND dialog, UINT eventType, const std::string& broadcast);
// A device-interface broadcast's bytes: header with the size given, the name after it.
std::string InterfaceBroadcastBytes(const std::string& name, DWORD size);

// Puts CF_TEXT on the clipboard (nothing at all when text is null).
bool SetClipboardText(const char* text);
bool ClipboardHasText();
// Sends "WM_HM_KEY_SETPIN_SHOW" and returns the dialog's answer.
LRESULT SendClipboardRequest(HWND dialog);
// Sends any message with the same deadline.
LRESULT SendWithDeadline(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace daemontest
