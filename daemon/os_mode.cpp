/*
 * Derives the system mode from the major version reported by GetVersionExA; the two flags are
 * stored here but set by their caller.
 */
#include "os_mode.h"

#include <windows.h>

bool g_preWindows2000 = false;
bool g_vistaOrLater = false;

namespace {

DWORD MajorVersion()
{
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    // A failed query counts as version 0, which IsPreWindows2000 reads as pre-2000.
    if (!GetVersionExA(&version))
        return 0;
    return version.dwMajorVersion;
}

}  // namespace

bool IsPreWindows2000(void)
{
    return MajorVersion() < 5;
}

bool IsVistaOrLater(void)
{
    return MajorVersion() > 5;
}

bool IsMarkerMode(void)
{
    return !g_preWindows2000 && !g_vistaOrLater;
}
