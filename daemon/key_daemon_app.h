// Dalmere's application: single instance, start-up work, the hidden main
// dialog, and the release of the PIN caches and the token manager at exit.
#pragma once

#include <stdint.h>

#include "appframe.h"
#include "device_path.h"

// 1 when the single-instance mutex already existed at start: nothing was
// started, so nothing is released.
extern int g_duplicateInstance;
// Name of the second PIN cache (setting P11CachePin); handed to the token
// manager, so it lives as long as the process.
extern char g_p11CacheName[DEVICE_PATH_SIZE];
// Id of the registered message "WM_HM_KEY_SETPIN_SHOW"; 0 until registered.
extern UINT g_setPinShowMsg;

class CKeyDaemonApp : public CWinApp {
public:
    // Values that identify the two PIN caches, kept from creation to release.
    uint32_t m_defaultCacheSecond;
    uint32_t m_defaultCacheFirst;
    uint32_t m_p11CacheSecond;
    uint32_t m_p11CacheFirst;

    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKeyDaemonApp theApp;
