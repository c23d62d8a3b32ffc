// The pipe relay: one connector per table entry keeps opening the pipe that a
// client creates for that device; one worker per connection serves it.
#pragma once

#include <windows.h>

#include "device_table.h"

// Flags of every pipe open. The service runs as LocalSystem and opens pipes that
// any process can create: identification level only, so that the pipe's
// creator cannot impersonate the service.
#define RELAY_PIPE_OPEN_FLAGS (FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION)

#define RELAY_PIPE_RETRY_MS 500

// Handed from a connector to a new worker, which owns and frees it.
struct RelayConnection {
    char devicePath[DEVICE_TABLE_PATH_SIZE];
    HANDLE pipe;
};

// Starts the connector of a table entry (the entry never changes afterwards).
void StartConnector(const char* entry);

// Connector: the pipe name from the path and the provider name, then opens
// without end. Ends at once only when the pipe name does not fit.
DWORD WINAPI PipeConnectorThread(void* entry);

// Worker: opens the device, answers handle queries and command exchanges until
// the connection ends, closes device and pipe.
DWORD WINAPI PipeWorkerThread(void* connection);
