#pragma once

// A device interface path as the token manager returns it or a device-interface
// broadcast carries it: ANSI, at most 259 characters and a terminator.
#define DEVICE_PATH_SIZE 260
typedef char DevicePath[DEVICE_PATH_SIZE];

// Capacity of every path list the system passes to an enumeration.
#define TOKEN_LIST_CAPACITY 32
