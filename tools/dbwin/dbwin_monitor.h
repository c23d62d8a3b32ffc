// Reader of debugger output (OutputDebugStringA) of every process on the
// desktop, through the DBWIN_BUFFER shared-memory protocol. Only one reader can
// run at a time on a machine (per name prefix).
#pragma once

#include <windows.h>

#include <functional>
#include <string>

class DbwinMonitor {
public:
    using Sink = std::function<void(DWORD processId, const std::string& text)>;

    DbwinMonitor() = default;
    ~DbwinMonitor();
    DbwinMonitor(const DbwinMonitor&) = delete;
    DbwinMonitor& operator=(const DbwinMonitor&) = delete;

    // Starts reading on a thread of its own; each text goes to sink on that thread.
    // namePrefix is "" for the objects of this session or "Global\\" for the
    // machine-wide ones that services write to on Windows. Returns false, with
    // the last error set, when another reader owns the objects or they cannot be made.
    bool Start(Sink sink, const char* namePrefix = "");

    // Stops the reader and releases the objects; also done by the destructor.
    void Stop();

private:
    static DWORD WINAPI ReaderThread(void* self);
    void Read();

    Sink sink_;
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
    HANDLE bufferReady_ = nullptr;
    HANDLE dataReady_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};
