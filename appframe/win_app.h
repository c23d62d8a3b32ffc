// The application object and the framework's global functions. A program
// defines exactly one object of a class derived from CWinApp, at namespace
// scope; the entry point calls its InitInstance and then its ExitInstance,
// whose result becomes the exit code. The application does its whole work in
// InitInstance (typically a modal dialog): this framework has no message loop
// of the application's own, so InitInstance's result only tells the
// application's intent and ExitInstance always follows.
#pragma once

#include <windows.h>

#include <string>

#include "message_map.h"

class CWnd;

// Command id of the help command.
#define ID_HELP 0xE146

class CWinApp : public CCmdTarget {
public:
    // Without a name the application is named after the executable's base name.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    // The result becomes the process exit code.
    virtual int ExitInstance();

    // Dialogs are drawn three-dimensional by the system itself: nothing to enable.
    BOOL Enable3dControls();

    const char* m_pszAppName;
    const char* m_pszExeName;
    HINSTANCE m_hInstance;
    // Set by the application; reset by the framework when its window is destroyed.
    CWnd* m_pMainWnd = nullptr;

protected:
    // No help files come with programs of this framework: the command is taken
    // and ignored so that it never reaches a window's default processing.
    void OnHelp();

    DECLARE_MESSAGE_MAP()

private:
    std::string m_appName;
    std::string m_exeName;
};

CWinApp* AfxGetApp();
const char* AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The module that holds the resource: resources live in the executable only.
HINSTANCE AfxFindResourceHandle(const char* name, const char* type);

// A message box owned by the main window, captioned with the application's
// name. Help ids are accepted for the callers' sake; there are no help files.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);

// This framework hosts no ActiveX controls, so there is no container to enable.
void AfxEnableControlContainer(void* occManager = nullptr);

// The work of the entry point: InitInstance, then ExitInstance's result.
int AfxWinMain(HINSTANCE instance);
