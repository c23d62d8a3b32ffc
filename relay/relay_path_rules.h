// Which device paths the relay serves and the pipe name it polls for each, without
// any Win32 call so that the rules are tested on their own and fuzzed natively.
#pragma once

#include <stddef.h>

// Provider part of a pipe name when the ProviderName setting is empty.
#define RELAY_DEFAULT_PROVIDER "KALDRON CSP V1.0"

// Lower-cases the ASCII letters A to Z in place; every other byte stays.
void LowerCaseAscii(char* text);

// True when the path, compared in lower case, holds the disk or the CD-ROM
// interface class together with "helmark".
bool IsTokenStoragePath(const char* path);

// False for an empty path and for one that holds '/' or a ".." component:
// Win32 collapses ".." in "\\.\" names, so such a path could steer the
// service's pipe open to another object. Real device interface paths hold
// neither.
bool IsSafeDevicePath(const char* path);

// "\\.\Pipe\" + device path + provider name (RELAY_DEFAULT_PROVIDER when empty),
// all lower-cased, into name (size bytes, 260 in the relay). false, with an empty
// name, when it does not fit.
bool BuildRelayPipeName(char* name, size_t size, const char* devicePath, const char* providerName);
