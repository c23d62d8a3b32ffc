#include "key_daemon_dlg.h"

#include "resource.h"

// System-menu item of the About box.
#define IDM_ABOUTBOX 0x0010

BEGIN_MESSAGE_MAP(CKeyDaemonDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_COMMAND(IDM_ABOUTBOX, OnIgnoredCommand)
    ON_MESSAGE(WM_ENDSESSION, OnEndSession)
END_MESSAGE_MAP()

CKeyDaemonDlg::CKeyDaemonDlg(CWnd* parent)
    : CDialog(IDD_KEYDAEMON_DIALOG, parent)
{
    const char* icon = MAKEINTRESOURCEA(IDR_MAINFRAME);
    m_hIcon = LoadIconA(AfxFindResourceHandle(icon, RT_GROUP_ICON), icon);
}

void CKeyDaemonDlg::DoDataExchange(CDataExchange*)
{
}

BOOL CKeyDaemonDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow(GetDesktopWindow());

    HMENU systemMenu = GetSystemMenu(FALSE);
    if (systemMenu != nullptr) {
        char aboutText[MAX_PATH] = "";
        LoadStringA(AfxGetResourceHandle(), IDS_ABOUTBOX, aboutText, sizeof aboutText);
        if (aboutText[0] != '\0') {
            AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    ShowWindow(SW_HIDE);
    return TRUE;
}
