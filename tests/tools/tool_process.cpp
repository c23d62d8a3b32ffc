/*
 * Helps the tool tests locate executables in the build tree and run one with its standard output
 * and standard error sent to a temporary file. The text of that file is returned after the process
 * ends or is killed.
 */
#include "tool_process.h"

#include "test_support.h"

namespace tooltest {

std::string ToolPath(const char* exeName)
{
    // Only a valid path when BuildDirectory ends with a separator.
    return testsupport::BuildDirectory() + "tools\\" + exeName;
}

bool RunCapturing(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode,
                  std::string* output)
{
    char directory[MAX_PATH];
    char file[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    // A unique number of 0 makes GetTempFileNameA create the file, which is then reopened below.
    GetTempFileNameA(directory, "out", 0, file);

    // Inheritable, and CreateProcessA is passed TRUE for handle inheritance, so the child writes
    // straight into this file.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return false;
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    // Standard error shares the file, so its messages appear in the captured text too.
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into the command line buffer, so it gets a writable copy.
    std::string line = commandLine;
    bool ended = false;
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        if (!ended) {
            // A killed tool gets exit code 1; the short wait lets it actually end before its exit
            // code and file are read.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
        }
        GetExitCodeProcess(process.hProcess, exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // The parent's handle is closed before the file is read, so the child is the only writer left.
    CloseHandle(out);
    *output = testsupport::ReadFileText(file);
    DeleteFileA(file);
    // The output is read even when the start failed or timed out; only the return value tells
    // those cases apart.
    return ended;
}

}  // namespace tooltest
