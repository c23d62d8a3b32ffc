/*
 * Builds the hidden main dialog and wires its messages: the map sends system commands, painting,
 * device broadcasts, session end and the registered clipboard request to their handlers.
 * OnInitDialog adds the About item, sets the icons and records the OS mode. It then registers for
 * arrivals and removals of five interface classes and binds the maker's libraries. Last, it calls
 * OnDeviceChange once to run the initial scan. The destructor undoes the registrations.
 */
#include "key_daemon_dlg.h"

#include <dbt.h>

#include "event_libraries.h"
#include "key_daemon_app.h"
#include "os_mode.h"
#include "resource.h"

// System-menu item of the About box.
#define IDM_ABOUTBOX 0x0010

// The About item arrives as WM_SYSCOMMAND and is handled by OnSysCommand; a plain WM_COMMAND with
// its id does nothing. ON_REGISTERED_MESSAGE reads g_setPinShowMsg when a message is dispatched,
// and InitInstance registers that message before it makes the dialog.
BEGIN_MESSAGE_MAP(CKeyDaemonDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_WM_DEVICECHANGE()
    ON_COMMAND(IDM_ABOUTBOX, OnIgnoredCommand)
    ON_MESSAGE(WM_ENDSESSION, OnEndSession)
    ON_REGISTERED_MESSAGE(g_setPinShowMsg, OnClipboardInsertRequest)
END_MESSAGE_MAP()

namespace {

// CD-ROM, HID, disk, class 1181f4a0 and smart-card reader interfaces.
const GUID kInterfaceClasses[INTERFACE_CLASS_COUNT] = {
    {0x53f56308, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}},
    {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}},
    {0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}},
    {0x1181f4a0, 0xf284, 0x11d2, {0x90, 0x68, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5a}},
    {0x50dd5230, 0xba8a, 0x11d1, {0xbf, 0x5d, 0x00, 0x00, 0xf8, 0x05, 0xf5, 0x30}},
};

}  // namespace

// m_deviceNotifications() starts every slot null, so the destructor skips any slot that was never
// registered.
CKeyDaemonDlg::CKeyDaemonDlg(CWnd* parent)
    : CDialog(IDD_KEYDAEMON_DIALOG, parent), m_deviceNotifications()
{
    const char* icon = MAKEINTRESOURCEA(IDR_MAINFRAME);
    m_hIcon = LoadIconA(AfxFindResourceHandle(icon, RT_GROUP_ICON), icon);
}

// The registrations end with the dialog. The libraries stay bound: event
// workers may still be inside them.
CKeyDaemonDlg::~CKeyDaemonDlg()
{
    // A null slot is a class whose registration failed or never ran.
    for (HDEVNOTIFY notification : m_deviceNotifications) {
        if (notification != nullptr)
            UnregisterDeviceNotification(notification);
    }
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

    // Set before the registrations and the initial scan, since the device handling reads
    // g_preWindows2000.
    g_preWindows2000 = IsPreWindows2000();
    g_vistaOrLater = IsVistaOrLater();
    RegisterInterfaceNotifications();

    // Without its libraries the dialog runs on: the initial scan then waits
    // for the first device change.
    if (!BindEventLibrary()) {
        MessageBox("LoadLibary(HMEvent.dll) error!", nullptr, MB_OK);
        return FALSE;
    }
    if (!BindDeviceLibrary()) {
        MessageBox("LoadLibary(hmkmgr.dll) error!", nullptr, MB_OK);
        return FALSE;
    }
    // The first call of the handler does the initial scan, whatever its arguments.
    OnDeviceChange(0, 0);
    return TRUE;
}

void CKeyDaemonDlg::RegisterInterfaceNotifications()
{
    for (int i = 0; i < INTERFACE_CLASS_COUNT; ++i) {
        DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kInterfaceClasses[i];
        // A failed registration leaves the slot null, and that class then sends the dialog
        // nothing.
        m_deviceNotifications[i] =
            RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
}
