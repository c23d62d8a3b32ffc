#include "key_daemon_app.h"

#include "daemon_token_library.h"
#include "key_daemon_dlg.h"
#include "maker_tool_paths.h"
#include "message_filter.h"
#include "registration_tool.h"
#include "settings.h"
#include "trust_chain.h"

int g_duplicateInstance = 0;
char g_p11CacheName[DEVICE_PATH_SIZE] = "";
UINT g_setPinShowMsg = 0;

CKeyDaemonApp theApp;

BEGIN_MESSAGE_MAP(CKeyDaemonApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

BOOL CKeyDaemonApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();

    char mutexName[MAX_PATH] = "";
    ReadSetting("g_oneHMCertM_Kaldron", mutexName);
    // The handle stays open until the process ends: the mutex marks the running instance.
    CreateMutexA(nullptr, FALSE, mutexName);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        g_duplicateInstance = 1;
        return FALSE;
    }

    RunRegistrationTool();

    char bundlePath[MAX_PATH] = "";
    BuildMakerToolPath(bundlePath, "trust_chain.p7b");
    ImportTrustChainFile(bundlePath);

    if (BindTokenManager() != 1) {
        AfxMessageBox("LoadLibary(Tokenmgr.dll) error!", MB_OK, 0);
        return FALSE;
    }

    // A token manager without the PIN-cache entry points gets no caches; the
    // daemon runs on without them.
    m_defaultCacheFirst = 0;
    m_defaultCacheSecond = 0;
    if (g_tokenLibrary.PC_CreatePinCache != nullptr)
        g_tokenLibrary.PC_CreatePinCache(&m_defaultCacheFirst, &m_defaultCacheSecond);
    ReadSetting("P11CachePin", g_p11CacheName);
    if (g_tokenLibrary.PC_CreatePinCache_Ex != nullptr)
        g_tokenLibrary.PC_CreatePinCache_Ex(g_p11CacheName, &m_p11CacheFirst, &m_p11CacheSecond);

    g_setPinShowMsg = RegisterWindowMessageA("WM_HM_KEY_SETPIN_SHOW");
    AllowMessage(g_setPinShowMsg);

    CKeyDaemonDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    return FALSE;
}

int CKeyDaemonApp::ExitInstance()
{
    // The caches go before the token manager that holds them is unloaded. A
    // cache whose creation entry point was missing was never made and is not released.
    if (g_duplicateInstance == 0 && g_tokenLibrary.tokenManager != nullptr &&
        g_tokenLibrary.PC_ReleasePinCache != nullptr) {
        if (g_tokenLibrary.PC_CreatePinCache != nullptr)
            g_tokenLibrary.PC_ReleasePinCache(m_defaultCacheFirst, m_defaultCacheSecond);
        if (g_tokenLibrary.PC_CreatePinCache_Ex != nullptr)
            g_tokenLibrary.PC_ReleasePinCache(m_p11CacheFirst, m_p11CacheSecond);
    }
    UnbindTokenManager();
    return CWinApp::ExitInstance();
}
