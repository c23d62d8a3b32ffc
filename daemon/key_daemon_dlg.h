// Dalmere's main dialog: never seen; it follows the token devices and serves
// the clipboard insert request.
#pragma once

#include "appframe.h"

class CKeyDaemonDlg : public CDialog {
public:
    explicit CKeyDaemonDlg(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnIgnoredCommand();
    LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

    HICON m_hIcon;
};
