/*
 * Attaches C++ objects to existing windows by subclassing. SubclassWindow stores the object in a
 * window property and installs FrameworkWindowProc, which finds the object on each message,
 * records the message in a thread-local slot and calls the virtual WindowProc. WindowProc
 * dispatches through the object's message map, hands unhandled WM_COMMAND to the application's
 * map, and otherwise calls Default, which passes the recorded message to the saved original
 * procedure. On WM_NCDESTROY the object is detached, and PostNcDestroy runs last because it may
 * delete the object.
 */
#include "wnd.h"

#include "win_app.h"

namespace {

// Window property that links a window to its CWnd.
const char kWndProperty[] = "appframe.CWnd";

// The message each thread is handling, for Default. Handlers may send messages
// that are dispatched re-entrantly, so every dispatch saves and restores it.
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local CurrentMessage t_currentMessage = {};

}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CWnd::~CWnd()
{
    // Destroying the window here makes WM_NCDESTROY arrive while the object still exists, so
    // Detach restores the window procedure and clears the main-window pointer.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}

void CWnd::CenterWindow(HWND alternateOwner)
{
    // An explicit reference window wins; otherwise the owner is used, and the work area is used
    // when neither gives a rectangle.
    HWND reference = alternateOwner != nullptr ? alternateOwner : GetWindow(m_hWnd, GW_OWNER);
    RECT area;
    if (reference == nullptr || !GetWindowRect(reference, &area))
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    RECT own;
    if (!GetWindowRect(m_hWnd, &own))
        return;
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Example: a work area from 0 to 1920 and a width of 400 give left = 0 + (1920 - 400) / 2 =
    // 760.
    const int left = area.left + ((area.right - area.left) - width) / 2;
    const int top = area.top + ((area.bottom - area.top) - height) / 2;
    SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HMENU CWnd::GetSystemMenu(BOOL revert) const
{
    return ::GetSystemMenu(m_hWnd, revert);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    return ::MessageBoxA(m_hWnd, text, caption != nullptr ? caption : AfxGetAppName(), type);
}

BOOL CWnd::DestroyWindow()
{
    return ::DestroyWindow(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    return static_cast<CWnd*>(GetPropA(window, kWndProperty));
}

LRESULT CWnd::Default()
{
    // The arguments come from the thread-local record, not from the handler, so a handler can call
    // Default without passing the message on.
    return CallWindowProcA(m_superWndProc, m_hWnd, t_currentMessage.message,
                           t_currentMessage.wParam, t_currentMessage.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    CCmdTarget* target = this;
    const MessageMapEntry* entry = FindMessageEntry(message, wParam);
    // Commands that the window does not handle go on to the application.
    CWinApp* app = AfxGetApp();
    if (entry == nullptr && message == WM_COMMAND && app != nullptr) {
        entry = app->FindMessageEntry(message, wParam);
        target = app;
    }
    if (entry != nullptr)
        return entry->call(target, wParam, lParam);
    return Default();
}

void CWnd::PostNcDestroy()
{
}

void CWnd::SubclassWindow(HWND window)
{
    m_hWnd = window;
    SetPropA(window, kWndProperty, this);
    // The previous procedure is kept for Default and for Detach to restore.
    m_superWndProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWindowProc)));
}

void CWnd::Detach()
{
    // The original procedure goes back first, so no later message reaches the framework after the
    // property is removed.
    SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superWndProc));
    RemovePropA(m_hWnd, kWndProperty);
    m_hWnd = nullptr;
    m_superWndProc = nullptr;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == this)
        app->m_pMainWnd = nullptr;
}

void CWnd::OnDestroy()
{
    Default();
}

LRESULT CALLBACK CWnd::FrameworkWindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam)
{
    CWnd* wnd = FromHandlePermanent(window);
    // A handler that sends a message re-enters here, and restoring afterwards lets the outer
    // handler's Default still see its own message.
    const CurrentMessage saved = t_currentMessage;
    t_currentMessage = {message, wParam, lParam};
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_currentMessage = saved;
    // Detaching after WindowProc lets handlers of WM_NCDESTROY still reach the original procedure;
    // wnd is not touched after PostNcDestroy, which may delete it.
    if (message == WM_NCDESTROY) {
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}
