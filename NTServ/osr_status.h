// Status codes of the service framework: signed 32-bit, 0 is success.
#pragma once

#include <stdint.h>

#include <array>

enum osr_status : int32_t {
    OSR_SUCCESS = 0,
    OSR_PROBLEM = 1,
    OSR_INVALID_PARAMETER = 2,
    OSR_INVALID_ACCESS = 3,
    OSR_NOT_SUPORTED = 4,
    OSR_INVALID_STATE = 5,
    OSR_NO_MEMORY = 6,
    OSR_CANNOT_ACCESS_RESSOURCE = 7,
    OSR_SECURITY_VIOLATION = 8,
    OSR_SYSTEM_ERROR = 9,
    OSR_FAILURE = 10,
    OSR_TIMEOUT = 11,
    OSR_BAD_HANDLE = 12,
    OSR_BAD_VERSION = 13,
    OSR_NO_INTERFACE = 14,
    OSR_OUT_OF_RANGE = 15,
    OSR_PARAMETER_MISSING = 16,
    OSR_BUFFER_TOO_SHORT = 17,
    OSR_UNINITIALIZED = 18,
    OSR_NO_SUCH_ENTRY = 19,
    OSR_OS_ERROR = 20,
    OSR_NULL_POINTER_ERROR = 21,
    OSR_UNINITIALIZED_HANDLE = 22,
    OSR_STATEMENT_OVERRUN = 23,
    OSR_EOF = 24,
    OSR_INVALID_HANDLE = 25,
    OSR_CORRUPTED_DATAS = 26,
    OSR_SUCCESS_WITH_INFORMATIONS = 27,
    OSR_ACCEPTABLE_ERROR = 28,
    OSR_UNKNOWN_ERROR = 29,
    OSR_COMM_ERROR = 100,
    OSR_COMM_UNINITIALIZED = 101,
    OSR_COMM_UNSUPORTED_MODE = 102,
    OSR_COMM_UNKNOWN_PROTOCOL = 103,
    OSR_COMM_INVALID_HANDLE = 104,
    OSR_COMM_BIND_ERROR = 105,
    OSR_COMM_CONNECT_ERROR = 106,
    OSR_COMM_IOCTL_ERROR = 107,
    OSR_COMM_INVALID_STATE = 108,
    OSR_COMM_ACCEPT_ERROR = 109,
};

// Number of entries of the code table; codes at or above it have no text.
#define OSR_ERROR_NAME_COUNT 1500

// Text of each code, indexed by code; an empty text means the code has none.
extern const std::array<const char*, OSR_ERROR_NAME_COUNT> osr_error_names;
