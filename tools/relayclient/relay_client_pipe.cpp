#include "relay_client_pipe.h"

#include <stdio.h>
#include <string.h>

#include "relay_path_rules.h"
#include "relay_protocol.h"

RelayClientPipe::~RelayClientPipe()
{
    Close();
}

bool RelayClientPipe::Fail(DWORD error)
{
    lastError_ = error;
    return false;
}

bool RelayClientPipe::Create(const std::string& devicePath, const std::string& providerName,
                             DWORD maxInstances)
{
    Close();
    char name[260];
    if (!BuildRelayPipeName(name, sizeof name, devicePath.c_str(), providerName.c_str())) {
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    }
    pipeName_ = name;
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (event_ == nullptr) {
        return Fail(GetLastError());
    }
    pipe_ = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, maxInstances,
                             RELAY_RESPONSE_MAX, RELAY_REQUEST_MAX, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        Close();
        return Fail(error);
    }
    return true;
}

bool RelayClientPipe::Finish(BOOL started, DWORD timeoutMs, DWORD* transferred)
{
    if (!started) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return Fail(error);
        }
        if (WaitForSingleObject(event_, timeoutMs) != WAIT_OBJECT_0) {
            // The operation must be over before its buffer and OVERLAPPED go away.
            CancelIo(pipe_);
            GetOverlappedResult(pipe_, &overlapped_, transferred, TRUE);
            return Fail(ERROR_TIMEOUT);
        }
    }
    if (!GetOverlappedResult(pipe_, &overlapped_, transferred, FALSE)) {
        return Fail(GetLastError());
    }
    return true;
}

bool RelayClientPipe::WaitForConnection(DWORD timeoutMs)
{
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    overlapped_ = {};
    overlapped_.hEvent = event_;
    ResetEvent(event_);
    if (ConnectNamedPipe(pipe_, &overlapped_)) {
        return true;
    }
    // The service may have opened the instance between creation and this call.
    if (GetLastError() == ERROR_PIPE_CONNECTED) {
        return true;
    }
    DWORD unused = 0;
    return Finish(FALSE, timeoutMs, &unused);
}

bool RelayClientPipe::SendRaw(const void* data, size_t size)
{
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    overlapped_ = {};
    overlapped_.hEvent = event_;
    ResetEvent(event_);
    DWORD written = 0;
    const BOOL started = WriteFile(pipe_, data, static_cast<DWORD>(size), nullptr, &overlapped_);
    if (!Finish(started, timeoutMs_, &written)) {
        return false;
    }
    return written == size || Fail(ERROR_WRITE_FAULT);
}

bool RelayClientPipe::ReadRaw(std::vector<uint8_t>* data, size_t capacity)
{
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    data->assign(capacity, 0);
    overlapped_ = {};
    overlapped_.hEvent = event_;
    ResetEvent(event_);
    DWORD read = 0;
    const BOOL started =
        ReadFile(pipe_, data->data(), static_cast<DWORD>(capacity), nullptr, &overlapped_);
    if (!Finish(started, timeoutMs_, &read)) {
        data->clear();
        return false;
    }
    data->resize(read);
    return true;
}

bool RelayClientPipe::ReadExactly(uint8_t* buffer, size_t size)
{
    // A byte-mode read may deliver a response in parts.
    std::vector<uint8_t> part;
    size_t done = 0;
    while (done < size) {
        if (!ReadRaw(&part, size - done)) {
            return false;
        }
        if (part.empty()) {
            return Fail(ERROR_BROKEN_PIPE);
        }
        memcpy(buffer + done, part.data(), part.size());
        done += part.size();
    }
    return true;
}

bool RelayClientPipe::ReadResponse(uint32_t* type, std::vector<uint8_t>* payload)
{
    uint8_t header[RELAY_HEADER_SIZE];
    uint32_t length = 0;
    if (!ReadExactly(header, sizeof header)) {
        return false;
    }
    if (!ParseRelayResponseHeader(header, type, &length)) {
        return Fail(ERROR_INVALID_DATA);
    }
    payload->assign(length, 0);
    return length == 0 || ReadExactly(payload->data(), length);
}

bool RelayClientPipe::QueryHandle(int32_t* deviceHandle)
{
    uint8_t request[RELAY_HEADER_SIZE];
    const size_t size = BuildRelayRequest(request, sizeof request, RELAY_TYPE_HANDLE_QUERY, nullptr, 0);
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    if (!SendRaw(request, size) || !ReadResponse(&type, &payload)) {
        return false;
    }
    if (type != RELAY_TYPE_HANDLE_QUERY || payload.size() != 4) {
        return Fail(ERROR_INVALID_DATA);
    }
    *deviceHandle = static_cast<int32_t>(static_cast<uint32_t>(payload[0]) |
                                         static_cast<uint32_t>(payload[1]) << 8 |
                                         static_cast<uint32_t>(payload[2]) << 16 |
                                         static_cast<uint32_t>(payload[3]) << 24);
    return true;
}

bool RelayClientPipe::Exchange(const std::vector<uint8_t>& apdu, std::vector<uint8_t>* reply,
                               uint16_t* statusWord)
{
    std::vector<uint8_t> request(RELAY_REQUEST_MAX);
    const size_t size = BuildRelayRequest(request.data(), request.size(), RELAY_TYPE_COMMAND,
                                          apdu.data(), static_cast<uint32_t>(apdu.size()));
    if (size == 0) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    uint32_t type = 0;
    std::vector<uint8_t> payload;
    if (!SendRaw(request.data(), size) || !ReadResponse(&type, &payload)) {
        return false;
    }
    if (type != RELAY_TYPE_COMMAND || payload.size() < 2) {
        return Fail(ERROR_INVALID_DATA);
    }
    *statusWord = static_cast<uint16_t>(payload[payload.size() - 2] << 8 | payload[payload.size() - 1]);
    reply->assign(payload.begin(), payload.end() - 2);
    return true;
}

bool RelayClientPipe::WaitForServiceClose(DWORD timeoutMs)
{
    const DWORD saved = timeoutMs_;
    timeoutMs_ = timeoutMs;
    std::vector<uint8_t> data;
    const bool read = ReadRaw(&data, 1);
    timeoutMs_ = saved;
    if (read) {
        return Fail(ERROR_MORE_DATA);
    }
    return lastError_ == ERROR_BROKEN_PIPE || lastError_ == ERROR_PIPE_NOT_CONNECTED;
}

void RelayClientPipe::Close()
{
    if (pipe_ != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    if (event_ != nullptr) {
        CloseHandle(event_);
        event_ = nullptr;
    }
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes)
{
    bytes->clear();
    int high = -1;
    for (char c : text) {
        int value = -1;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else if (c == ' ' || c == ':') {
            continue;
        } else {
            return false;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes->push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    return high < 0;
}

std::string FormatHexBytes(const uint8_t* bytes, size_t size)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < size; ++i) {
        snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}
