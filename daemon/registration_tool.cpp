#include "registration_tool.h"

#include <windows.h>

#include <shellapi.h>

#include "maker_tool_paths.h"

// The 64-bit tool registers the module for 64-bit programs once the 32-bit
// tool has done its part.
#define SECOND_TOOL_DELAY_MS 5000

int RunRegistrationTool(void)
{
    char tool32[MAX_PATH] = "";
    char tool64[MAX_PATH] = "";
    BuildMakerToolPath(tool32, "KALDRONPKCSUtil.exe");
    BuildMakerToolPath(tool64, "KALDRONPKCSUtil64.exe");

    ShellExecuteA(nullptr, nullptr, tool32, "-install", nullptr, SW_HIDE);
    if (Is64BitSystem() == 1) {
        Sleep(SECOND_TOOL_DELAY_MS);
        ShellExecuteA(nullptr, nullptr, tool64, "-install", nullptr, SW_HIDE);
    }
    return 1;
}
