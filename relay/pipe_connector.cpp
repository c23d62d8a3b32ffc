#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "device_path.h"
#include "pipe_relay.h"
#include "relay_path_rules.h"
#include "settings.h"

void StartConnector(const char* entry)
{
    HANDLE thread = CreateThread(nullptr, 0, PipeConnectorThread, const_cast<char*>(entry), 0,
                                 nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
    }
}

DWORD WINAPI PipeConnectorThread(void* entry)
{
    char providerName[DEVICE_PATH_SIZE] = {};
    char devicePath[DEVICE_PATH_SIZE] = {};
    char pipeName[DEVICE_PATH_SIZE] = {};

    ReadProviderName(providerName);
    memcpy(devicePath, entry, DEVICE_TABLE_PATH_SIZE);
    // A name that would not fit is not cut: a cut name could reach another
    // client's pipe.
    if (!BuildRelayPipeName(pipeName, sizeof pipeName, devicePath, providerName)) {
        return 0;
    }

    for (;;) {
        HANDLE pipe = CreateFileA(pipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, RELAY_PIPE_OPEN_FLAGS, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            Sleep(RELAY_PIPE_RETRY_MS);
            continue;
        }
        RelayConnection* connection =
            static_cast<RelayConnection*>(calloc(1, sizeof(RelayConnection)));
        HANDLE worker = nullptr;
        if (connection != nullptr) {
            memcpy(connection->devicePath, devicePath, DEVICE_TABLE_PATH_SIZE);
            connection->pipe = pipe;
            worker = CreateThread(nullptr, 0, PipeWorkerThread, connection, 0, nullptr);
        }
        if (worker != nullptr) {
            CloseHandle(worker);
        } else {
            // No worker can serve this connection: the client sees it closed,
            // and the connector does not spin while memory or threads are short.
            free(connection);
            CloseHandle(pipe);
            Sleep(RELAY_PIPE_RETRY_MS);
        }
    }
}
