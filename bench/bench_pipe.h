// The client side of the benchmarks: one synchronous byte-mode pipe instance.
// The relay and the raw baseline are timed with exactly this I/O pattern: one
// write per request, reads until the whole response is in.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <string>

class BenchPipe {
public:
    BenchPipe() = default;
    ~BenchPipe();
    BenchPipe(const BenchPipe&) = delete;
    BenchPipe& operator=(const BenchPipe&) = delete;

    // One more instance of the pipe (any number may exist).
    bool Create(const std::string& name);
    // Waits for the other side to open the instance; false after the deadline.
    bool Connect(DWORD timeoutMs);
    // One request out, one response of responseSize bytes back.
    bool RoundTrip(const uint8_t* request, size_t size, uint8_t* response, size_t responseSize);
    void Close();

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::string name_;
};

// Seconds on the performance counter.
double Now();
