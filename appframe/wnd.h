// CWnd: a C++ object attached to a window. Once attached, every message of the
// window goes through the object's message map; a message without an entry,
// and every handler that calls Default, gets the window's own processing.
#pragma once

#include <windows.h>

#include "message_map.h"

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    BOOL ShowWindow(int command);
    // Centres the window on alternateOwner, or on its owner, or on the work area.
    void CenterWindow(HWND alternateOwner = nullptr);
    HMENU GetSystemMenu(BOOL revert) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Without a caption the box carries the application's name.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    BOOL DestroyWindow();

    // The object attached to a window; null when none is.
    static CWnd* FromHandlePermanent(HWND window);

    HWND m_hWnd = nullptr;

protected:
    // The window's own processing of the message being handled now.
    LRESULT Default();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window is gone; the object may be deleted from here.
    virtual void PostNcDestroy();

    // Routes the window's messages through this object from now on.
    void SubclassWindow(HWND window);

    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    static LRESULT CALLBACK FrameworkWindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam);
    void Detach();

    WNDPROC m_superWndProc = nullptr;
};
