// Dalmere's main dialog: never seen; it follows the token devices and serves
// the clipboard insert request.
#pragma once

#include "appframe.h"

// The device-interface classes whose arrivals and removals reach the dialog.
#define INTERFACE_CLASS_COUNT 5

class CKeyDaemonDlg : public CDialog {
public:
    explicit CKeyDaemonDlg(CWnd* parent = nullptr);
    ~CKeyDaemonDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
    void OnIgnoredCommand();
    LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
    LRESULT OnClipboardInsertRequest(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    // One per class, in the order of registration: CD-ROM, HID, disk, class
    // 1181f4a0, smart-card reader.
    HDEVNOTIFY m_deviceNotifications[INTERFACE_CLASS_COUNT];
    HICON m_hIcon;

private:
    void RegisterInterfaceNotifications();
};
