// The raw baseline of the relay benchmark: opens a pipe that the benchmark
// created, the way the relay's connector does (synchronous, byte mode), and
// answers every read with one write of a fixed size until the pipe closes.
//   pipe_echo PIPE_NAME RESPONSE_BYTES
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    const DWORD responseSize = strtoul(argv[2], nullptr, 10);
    static uint8_t request[4096];
    static uint8_t response[8192];
    if (responseSize < 4 || responseSize > sizeof response) {
        return 2;
    }
    HANDLE pipe = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD bytesRead = 0;
    DWORD written = 0;
    // The response starts with the request's first 4 bytes, as the relay's does.
    while (ReadFile(pipe, request, sizeof request, &bytesRead, nullptr) && bytesRead >= 4) {
        memcpy(response, request, 4);
        if (!WriteFile(pipe, response, responseSize, &written, nullptr)) {
            break;
        }
    }
    CloseHandle(pipe);
    return 0;
}
