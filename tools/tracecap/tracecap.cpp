// tracecap: prints the debugger output of every process as it happens, each line
// prefixed with the writer's process id.
//   tracecap.exe [--global] [--pid N] [--seconds N] [--out FILE]
// --global reads the Global\ objects that services write to on Windows.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "dbwin_monitor.h"
#include "trace_lines.h"

namespace {

HANDLE g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD)
{
    SetEvent(g_stopEvent);
    return TRUE;
}

int Usage()
{
    fprintf(stderr, "usage: tracecap.exe [--global] [--pid N] [--seconds N] [--out FILE]\n");
    return 2;
}

bool ParseNumber(const char* text, unsigned long* value)
{
    char* end = nullptr;
    *value = strtoul(text, &end, 0);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    bool global = false;
    bool filter = false;
    unsigned long pid = 0;
    unsigned long seconds = 0;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--global") == 0) {
            global = true;
        } else if (strcmp(argv[i], "--pid") == 0 && hasValue) {
            if (!ParseNumber(argv[++i], &pid)) {
                return Usage();
            }
            filter = true;
        } else if (strcmp(argv[i], "--seconds") == 0 && hasValue) {
            if (!ParseNumber(argv[++i], &seconds)) {
                return Usage();
            }
        } else if (strcmp(argv[i], "--out") == 0 && hasValue) {
            outPath = argv[++i];
        } else {
            return Usage();
        }
    }

    FILE* out = stdout;
    if (outPath != nullptr) {
        out = fopen(outPath, "w");
        if (out == nullptr) {
            fprintf(stderr, "tracecap: cannot write %s\n", outPath);
            return 1;
        }
    }

    g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    std::mutex outputLock;
    DbwinMonitor monitor;
    const bool started = monitor.Start(
        [&](DWORD processId, const std::string& text) {
            if (filter && processId != pid) {
                return;
            }
            const std::string lines = FormatTraceLines(processId, text);
            std::lock_guard<std::mutex> lock(outputLock);
            fputs(lines.c_str(), out);
            fflush(out);
        },
        global ? "Global\\" : "");
    int status = 0;
    if (!started) {
        const DWORD error = GetLastError();
        fprintf(stderr, "tracecap: cannot read debugger output (error %lu%s)\n", error,
                error == ERROR_ALREADY_EXISTS ? ": another reader runs" : "");
        status = 1;
    } else {
        const DWORD timeout = (seconds > 0 && seconds < INFINITE / 1000) ? seconds * 1000 : INFINITE;
        WaitForSingleObject(g_stopEvent, timeout);
        monitor.Stop();
    }

    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    CloseHandle(g_stopEvent);
    if (out != stdout) {
        fclose(out);
    }
    return status;
}
