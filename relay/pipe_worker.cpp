/*
 * Serves one pipe connection per worker thread. The worker takes over the connection record, opens
 * the token device, and then repeats a cycle: it reads one request, answers it and writes the
 * response. A handle query is answered from the device handle alone. Any other request goes to the
 * token library's exchange call, and the reply and status word are framed into the response.
 * Request and response buffers are allocated on the heap for each worker, and the reply buffer is
 * on the worker's stack.
 */
#include <windows.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "device_path.h"
#include "pipe_relay.h"
#include "relay_protocol.h"
#include "service_token_library.h"

namespace {

// Answers requests until the connection ends. Requests that do not frame, an
// unknown type, a failed exchange or a reply too long for the response end it
// without an answer.
void ServeConnection(HANDLE pipe, int32_t device, uint8_t* request, uint8_t* response,
                     uint8_t* reply)
{
    for (;;) {
        DWORD bytesRead = 0;
        // Each ReadFile is taken as one whole request. A failed read, including one on a pipe the
        // client closed, ends the connection.
        if (!ReadFile(pipe, request, RELAY_REQUEST_MAX, &bytesRead, nullptr)) {
            return;
        }
        RelayRequestView view;
        if (!ParseRelayRequest(request, bytesRead, &view)) {
            return;
        }
        size_t responseSize = 0;
        if (view.type == RELAY_TYPE_HANDLE_QUERY) {
            responseSize = BuildHandleResponse(response, RELAY_RESPONSE_MAX, request, device);
        } else {
            const Icc_tsi_apiHmDevFn exchange = g_tokenLibrary.Icc_tsi_apiHmDev;
            if (exchange == nullptr) {
                return;
            }
            // Reset for each request because the exchange reports the reply length through it.
            uint32_t replyLength = HMDEV_REPLY_CAPACITY;
            const uint16_t statusWord =
                exchange(device, view.commandLength, view.command, &replyLength, reply);
            if (statusWord == HMDEV_EXCHANGE_FAILED) {
                return;
            }
            responseSize = BuildCommandResponse(response, RELAY_RESPONSE_MAX, request, reply,
                                                replyLength, statusWord);
        }
        DWORD written = 0;
        // A partial write ends the connection just as a failed one does, since the client would
        // otherwise read a cut response.
        if (responseSize == 0 ||
            !WriteFile(pipe, response, static_cast<DWORD>(responseSize), &written, nullptr) ||
            written != responseSize) {
            return;
        }
    }
}

}  // namespace

DWORD WINAPI PipeWorkerThread(void* parameter)
{
    RelayConnection* connection = static_cast<RelayConnection*>(parameter);
    char devicePath[DEVICE_PATH_SIZE] = {};
    uint8_t reply[HMDEV_REPLY_CAPACITY];
    // The path and handle are copied out so the connection record can be freed at once; the copy
    // is the whole table entry, terminator included.
    memcpy(devicePath, connection->devicePath, DEVICE_TABLE_PATH_SIZE);
    HANDLE pipe = connection->pipe;
    free(connection);

    uint8_t* request = static_cast<uint8_t*>(malloc(RELAY_REQUEST_MAX));
    uint8_t* response = static_cast<uint8_t*>(malloc(RELAY_RESPONSE_MAX));
    // The device stays invalid when a buffer or OpenHmDev is missing, so the pipe is only closed
    // and the client sees the connection end.
    int32_t device = HMDEV_INVALID_HANDLE;
    // hmkmgr.dll stays bound until the process ends, so its entry points stay
    // valid while workers run.
    if (request != nullptr && response != nullptr && g_tokenLibrary.OpenHmDev != nullptr) {
        device = g_tokenLibrary.OpenHmDev(devicePath);
    }
    if (device != HMDEV_INVALID_HANDLE) {
        ServeConnection(pipe, device, request, response, reply);
    }

    free(response);
    free(request);
    // Only a device that was opened is closed. free ignores a null pointer, so the buffers need no
    // check.
    if (device != HMDEV_INVALID_HANDLE && g_tokenLibrary.CloseHmDev != nullptr) {
        g_tokenLibrary.CloseHmDev(device);
    }
    CloseHandle(pipe);
    return 0;
}
