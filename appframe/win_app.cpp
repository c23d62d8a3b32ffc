/*
 * Keeps the one application object in a file-level pointer: the CWinApp constructor registers
 * itself there, and the destructor clears it only while it is still the registered object. The Afx
 * functions read that pointer and fall back to the module handle or an empty name when no
 * application exists. AfxWinMain stores the entry point's instance, runs InitInstance, ignores its
 * result and returns ExitInstance's result.
 */
#include "win_app.h"

#include "wnd.h"

namespace {

CWinApp* g_app = nullptr;

std::string ExecutableBaseName()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is
    // kept.
    name = name.substr(name.find_last_of("\\/") + 1);
    // A name without a dot is kept whole, since substr(0, npos) takes everything;
    // "C:\dir\tool.exe" becomes "tool".
    return name.substr(0, name.find_last_of('.'));
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName)
    : m_exeName(ExecutableBaseName())
{
    m_appName = appName != nullptr ? appName : m_exeName;
    // The pointers point into the two string members, which live exactly as long as the object.
    m_pszAppName = m_appName.c_str();
    m_pszExeName = m_exeName.c_str();
    m_hInstance = GetModuleHandleA(nullptr);
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

BOOL CWinApp::Enable3dControls()
{
    return TRUE;
}

void CWinApp::OnHelp()
{
}

CWinApp* AfxGetApp()
{
    return g_app;
}

const char* AfxGetAppName()
{
    return g_app != nullptr ? g_app->m_pszAppName : "";
}

HINSTANCE AfxGetInstanceHandle()
{
    return g_app != nullptr ? g_app->m_hInstance : GetModuleHandleA(nullptr);
}

HINSTANCE AfxGetResourceHandle()
{
    return AfxGetInstanceHandle();
}

HINSTANCE AfxFindResourceHandle(const char*, const char*)
{
    return AfxGetResourceHandle();
}

int AfxMessageBox(const char* text, UINT type, UINT)
{
    // With no application or no main window the box has no owner.
    HWND owner = g_app != nullptr && g_app->m_pMainWnd != nullptr ? g_app->m_pMainWnd->m_hWnd
                                                                  : nullptr;
    return MessageBoxA(owner, text, AfxGetAppName(), type);
}

void AfxEnableControlContainer(void*)
{
}

int AfxWinMain(HINSTANCE instance)
{
    if (g_app == nullptr)
        return -1;
    g_app->m_hInstance = instance;
    g_app->InitInstance();
    return g_app->ExitInstance();
}
