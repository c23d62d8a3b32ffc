// The main dialog's window handlers: it stays hidden, offers its About box
// and ignores the end of the session.
#include "about_dlg.h"
#include "key_daemon_dlg.h"

void CKeyDaemonDlg::OnSysCommand(UINT id, LPARAM)
{
    // The low four bits of a system command are the system's own.
    if ((id & 0xFFF0) == 0x0010) {
        CAboutDlg about;
        about.DoModal();
    } else {
        Default();
    }
}

void CKeyDaemonDlg::OnPaint()
{
    ShowWindow(SW_HIDE);
}

HCURSOR CKeyDaemonDlg::OnQueryDragIcon()
{
    return reinterpret_cast<HCURSOR>(m_hIcon);
}

void CKeyDaemonDlg::OnIgnoredCommand()
{
}

LRESULT CKeyDaemonDlg::OnEndSession(WPARAM, LPARAM lParam)
{
    if (lParam == ENDSESSION_CLOSEAPP)
        return Default();
    return 0;
}
