// Stand-in for the maker's PKCS#11 registration tools: journals the command line
// under the program's own name and ends with 0.
#include <windows.h>

#include <string>

#include "standin_runtime.h"

namespace {

std::string ProgramName()
{
    char path[MAX_PATH] = "";
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name(path, length < sizeof path ? length : 0);
    name = name.substr(name.find_last_of('\\') + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The command line after the program's own name, quoted or not.
std::string CommandTail(const char* commandLine)
{
    const char* p = commandLine;
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const char* commandLine = GetCommandLineA();
    JournalCall(ProgramName().c_str(), "0", {CommandTail(commandLine), commandLine});
    return 0;
}
