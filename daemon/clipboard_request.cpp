// The clipboard insert request: another process puts a text on the clipboard
// and sends "WM_HM_KEY_SETPIN_SHOW"; a text naming a token is reported as an
// insertion at once.
#include <string.h>

#include <string>

#include "event_libraries.h"
#include "key_daemon_dlg.h"

namespace {

// Compared case-sensitively, in this order.
const char* const kRequestFragments[] = {"usbstor", "Helmark USB CCID Key",
                                         "Helmark HMIND USB CCID Key 0"};

// The clipboard's CF_TEXT, read within the size of its memory block.
bool ReadClipboardText(std::string* text)
{
    HANDLE data = GetClipboardData(CF_TEXT);
    if (data == nullptr)
        return false;
    const char* locked = static_cast<const char*>(GlobalLock(data));
    if (locked == nullptr)
        return false;
    text->assign(locked, strnlen(locked, GlobalSize(data)));
    GlobalUnlock(data);
    return true;
}

}  // namespace

LRESULT CKeyDaemonDlg::OnClipboardInsertRequest(WPARAM, LPARAM)
{
    if (!OpenClipboard(m_hWnd))
        return 0;
    std::string text;
    const bool hasText = ReadClipboardText(&text);
    EmptyClipboard();
    CloseClipboard();
    if (!hasText)
        return 0;

    for (const char* fragment : kRequestFragments) {
        if (text.find(fragment) != std::string::npos) {
            if (g_eventLibraries.InsertDeviceEvent == nullptr)
                return 0;
            return g_eventLibraries.InsertDeviceEvent(text.c_str());
        }
    }
    return 0;
}
