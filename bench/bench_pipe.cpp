/*
 * Wraps the server end of one named-pipe instance for the benchmark client. Create makes the
 * instance, Connect waits with a deadline for another process to open it, RoundTrip writes one
 * request and reads exactly the expected number of response bytes, and Close disconnects and
 * releases the handle. Connect needs a successful Create first. Create and the destructor both
 * call Close, so one object can be reused for a new instance. Now turns the performance counter
 * into seconds.
 */
#include "bench_pipe.h"


BenchPipe::~BenchPipe()
{
    Close();
}

bool BenchPipe::Create(const std::string& name)
{
    Close();
    name_ = name;
    pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                             PIPE_UNLIMITED_INSTANCES, 8192, 4096, 0, nullptr);
    return pipe_ != INVALID_HANDLE_VALUE;
}

namespace {

struct ConnectWait {
    HANDLE pipe;
    bool connected;
};

DWORD WINAPI WaitForClient(void* parameter)
{
    ConnectWait* wait = static_cast<ConnectWait*>(parameter);
    // ERROR_PIPE_CONNECTED means the client opened the instance before ConnectNamedPipe was
    // called, which also counts as connected.
    wait->connected =
        ConnectNamedPipe(wait->pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
    return 0;
}

}  // namespace

bool BenchPipe::Connect(DWORD timeoutMs)
{
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return false;
    }
    ConnectWait wait = {pipe_, false};
    // ConnectNamedPipe blocks on this synchronous handle with no timeout of its own, so it runs in
    // a thread that can be waited on with a deadline.
    HANDLE thread = CreateThread(nullptr, 0, WaitForClient, &wait, 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    if (WaitForSingleObject(thread, timeoutMs) != WAIT_OBJECT_0) {
        // Nobody came: open the instance ourselves to end the wait, and drop it.
        HANDLE self = CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        // The wait record lives on this stack, so the thread must finish before the function
        // returns; the self-open above is what ends its blocking call.
        WaitForSingleObject(thread, INFINITE);
        if (self != INVALID_HANDLE_VALUE) {
            CloseHandle(self);
        }
        // The thread may have counted the self-open as a connection, so the result is forced to
        // false and the instance is closed.
        wait.connected = false;
        Close();
    }
    CloseHandle(thread);
    return wait.connected;
}

bool BenchPipe::RoundTrip(const uint8_t* request, size_t size, uint8_t* response,
                          size_t responseSize)
{
    DWORD done = 0;
    if (!WriteFile(pipe_, request, static_cast<DWORD>(size), &done, nullptr) || done != size) {
        return false;
    }
    size_t received = 0;
    // A byte-mode pipe may deliver the response in several pieces, so reads repeat until
    // responseSize bytes are in; a zero-byte read counts as failure so the loop cannot spin.
    while (received < responseSize) {
        DWORD read = 0;
        if (!ReadFile(pipe_, response + received, static_cast<DWORD>(responseSize - received),
                      &read, nullptr) ||
            read == 0) {
            return false;
        }
        received += read;
    }
    return true;
}

void BenchPipe::Close()
{
    if (pipe_ != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
}

double Now()
{
    // The counter frequency is fixed, so it is queried once on the first call.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
