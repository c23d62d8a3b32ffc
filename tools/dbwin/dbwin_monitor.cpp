/*
 * Acts as the reader of the debug-output protocol. It creates the named shared buffer and two
 * auto-reset events, each name preceded by an optional prefix. A reader thread then repeatedly
 * signals buffer-ready, waits for data-ready and passes the writer's process id and text to the
 * sink. Start ends any earlier session first, and a failed Start undoes its partial setup through
 * Stop while keeping the first error code. Stop signals a private stop event, joins the thread and
 * closes every handle, so a repeat call does nothing.
 */
#include "dbwin_monitor.h"

#include <string.h>

namespace {

// Layout of the shared buffer: the writer's process id, then its text.
struct DbwinBuffer {
    DWORD processId;
    // The struct fills exactly 4096 bytes, which is the size of the mapping.
    char text[4096 - sizeof(DWORD)];
};

}  // namespace

DbwinMonitor::~DbwinMonitor()
{
    Stop();
}

bool DbwinMonitor::Start(Sink sink, const char* namePrefix)
{
    // A restart first tears down the running reader and its objects.
    Stop();
    sink_ = std::move(sink);

    // A null DACL lets writers of every account (a LocalSystem service too) reach the objects.
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};

    const std::string prefix = namePrefix != nullptr ? namePrefix : "";
    DWORD error = ERROR_SUCCESS;
    bool started = false;

    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                  sizeof(DbwinBuffer), (prefix + "DBWIN_BUFFER").c_str());
    // ERROR_ALREADY_EXISTS means another reader already owns the buffer. The handle is non-null
    // then, and Stop closes it.
    if (mapping_ == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        error = mapping_ == nullptr ? GetLastError() : ERROR_ALREADY_EXISTS;
        goto done;
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    // Auto-reset, so each signal lets exactly one writer through.
    bufferReady_ =
        CreateEventA(&attributes, FALSE, FALSE, (prefix + "DBWIN_BUFFER_READY").c_str());
    dataReady_ = CreateEventA(&attributes, FALSE, FALSE, (prefix + "DBWIN_DATA_READY").c_str());
    // Manual-reset and unnamed, so once set it stays signaled until closed.
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (view_ == nullptr || bufferReady_ == nullptr || dataReady_ == nullptr || stop_ == nullptr) {
        error = GetLastError();
        goto done;
    }
    thread_ = CreateThread(nullptr, 0, ReaderThread, this, 0, nullptr);
    if (thread_ == nullptr) {
        error = GetLastError();
        goto done;
    }
    started = true;

done:
    if (!started) {
        Stop();
        // Stop's own calls may change the last error, so the saved one is restored afterwards.
        SetLastError(error);
    }
    return started;
}

void DbwinMonitor::Stop()
{
    if (thread_ != nullptr) {
        // Setting the stop event first wakes the reader; without it the wait below would never
        // end.
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
        view_ = nullptr;
    }
    for (HANDLE* handle : {&mapping_, &bufferReady_, &dataReady_, &stop_}) {
        if (*handle != nullptr) {
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

DWORD WINAPI DbwinMonitor::ReaderThread(void* self)
{
    static_cast<DbwinMonitor*>(self)->Read();
    return 0;
}

void DbwinMonitor::Read()
{
    const auto* buffer = static_cast<const DbwinBuffer*>(view_);
    // The order matters: only WAIT_OBJECT_0 (data ready) continues. The stop event or a failed
    // wait ends the loop.
    HANDLE waits[2] = {dataReady_, stop_};
    for (;;) {
        // Each pass hands the buffer to the next writer only after the previous text was passed
        // on.
        SetEvent(bufferReady_);
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
            break;
        // The writer may leave its text unterminated at the end of the buffer.
        const size_t length = strnlen(buffer->text, sizeof buffer->text);
        // The sink runs on the reader thread. No writer gets the buffer until the next pass, so a
        // slow sink holds up every writer.
        sink_(buffer->processId, std::string(buffer->text, length));
    }
}
