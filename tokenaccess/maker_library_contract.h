// Entry points of the maker's libraries as this system calls them: TokenMgr.dll,
// hmkmgr.dll and HMEvent.dll. All are __stdcall and exported undecorated.
// Counts, lengths and handles are 32-bit; slot identifiers, device handles and
// PIN-cache values are opaque values that callers only hand back.
#pragma once

#include <windows.h>

#include <stdint.h>

// TokenMgr.dll
typedef int(WINAPI* NDEstablishContextExFn)(void);  // 0: context established
typedef int(WINAPI* NDEstablishContextFn)(void);    // 0: context established
// slots: room for 64 identifiers; count: 64 on entry. 0: count identifiers written.
typedef int(WINAPI* NDGetSlotListFn)(uint32_t* slots, uint32_t* count);
// path: 260-byte buffer; length: 260 on entry. 1: path holds the token's device path.
typedef int(WINAPI* NDGetTokenDevPathFn)(uint32_t slot, char* path, uint32_t* length);
// 0: device open, handle written.
typedef int(WINAPI* NDOpenDeviceByDevPathFn)(uint32_t* device, const char* path);
// name: 260-byte buffer. 1: name holds the token's cryptographic provider name.
typedef int(WINAPI* HMSCardGetProvNameFn)(uint32_t device, char* name);
typedef int(WINAPI* NDCloseDeviceFn)(uint32_t device);
typedef int(WINAPI* HMCryptIsCompatibleFn)(const char* providerName);  // 1: compatible
typedef int(WINAPI* NDReleaseContextFn)(void);
typedef int(WINAPI* PC_CreatePinCacheFn)(uint32_t* first, uint32_t* second);
typedef int(WINAPI* PC_CreatePinCache_ExFn)(const char* name, uint32_t* first, uint32_t* second);
typedef int(WINAPI* PC_ReleasePinCacheFn)(uint32_t first, uint32_t second);

// hmkmgr.dll
#define HMDEV_INVALID_HANDLE (-1)
#define HMDEV_EXCHANGE_FAILED 0xFFFF
#define HMDEV_REPLY_CAPACITY 8192
#define HMDEV_ENUM_BUFFER_SIZE 4096
// A device handle, or HMDEV_INVALID_HANDLE when the device cannot be opened.
typedef int32_t(WINAPI* OpenHmDevFn)(const char* devicePath);
// replyLength: capacity of reply on entry, bytes written on return. Result: the
// 16-bit status word, HMDEV_EXCHANGE_FAILED on failure.
typedef uint16_t(WINAPI* Icc_tsi_apiHmDevFn)(int32_t device, uint32_t commandLength,
                                              const uint8_t* command, uint32_t* replyLength,
                                              uint8_t* reply);
typedef int(WINAPI* CloseHmDevFn)(int32_t device);
// count: 32 before the first call; buffer: HMDEV_ENUM_BUFFER_SIZE bytes. Nonzero: the token is seen.
typedef int(WINAPI* EnumHmDevPathFn)(uint32_t* count, char* buffer);

// HMEvent.dll
typedef int(WINAPI* InsertDeviceEventFn)(const char* devicePath);
typedef int(WINAPI* RemoveDeviceEventFn)(const char* devicePath);
