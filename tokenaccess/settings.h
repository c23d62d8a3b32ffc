// Readers of the shared settings file Corvane.ini, section Corvane3.2, beside
// the running executable. Nothing is cached: every call reads the file afresh.
#pragma once

#include <windows.h>

// Every value is read with this limit: at most 127 characters reach the caller.
#define SETTING_READ_SIZE 128

// Fills path (MAX_PATH bytes) with the settings file's path: the executable's
// directory followed by Corvane.ini; the bare name when the executable's path
// has no backslash; empty when the path would not fit, so that the readers
// fall back to their defaults instead of reading a cut path.
void GetSettingsFilePath(char* path);

// ProviderName, empty default, into a buffer of at least 128 bytes.
// Returns 1 when the value read is non-empty, 0 when it is empty.
int ReadProviderName(char* buffer);

// ServiceName, ServiceNameDisplay and ServiceDescription, each into a buffer of
// at least 128 bytes, with their defaults.
void ReadServiceNames(char* serviceName, char* displayName, char* description);

// g_oneMonitor, the relay's single-instance mutex name, into a buffer of at least 128 bytes.
void ReadMonitorMutexName(char* buffer);

// Any key with an empty default, into a buffer of at least 128 bytes.
// Returns the number of characters copied.
DWORD ReadSetting(const char* key, char* buffer);
