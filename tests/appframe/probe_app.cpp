// A whole program on the framework, for the entry-point test. Its exit code
// tells what the framework did: 7 when InitInstance ran before ExitInstance,
// once each, and the application was named after the executable.
#include <string.h>

#include "appframe.h"

class CProbeApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        ++m_initCalls;
        return FALSE;
    }

    int ExitInstance() override
    {
        if (m_initCalls != 1)
            return 1;
        if (strcmp(m_pszAppName, "appframe_probe_app") != 0)
            return 2;
        return CWinApp::ExitInstance() + 7;
    }

private:
    int m_initCalls = 0;
};

CProbeApp theApp;
