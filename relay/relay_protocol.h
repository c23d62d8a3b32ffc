// Framing of the relay's pipe records, without any Win32 call so that it can be
// tested on its own and built natively for sanitizers and fuzzing.
//
// Request (client to service), at most 4096 bytes:
//   0: type (32-bit little-endian): 1 = handle query, 3 = command exchange
//   4: command length (32-bit little-endian), used by type 3 only
//   8: command data
// Response (service to client), at most 8192 bytes:
//   0: the request's first 4 bytes, unchanged
//   4: payload length (32-bit little-endian)
//   8: payload: type 1 the device handle (32-bit little-endian); type 3 the
//      reply data, then the status word's high byte, then its low byte
#pragma once

#include <stddef.h>
#include <stdint.h>

#define RELAY_HEADER_SIZE 8
#define RELAY_REQUEST_MAX 4096
#define RELAY_RESPONSE_MAX 8192
#define RELAY_COMMAND_MAX 4088  // RELAY_REQUEST_MAX - header
#define RELAY_REPLY_MAX 8182    // RELAY_RESPONSE_MAX - header - 2 status bytes
#define RELAY_TYPE_HANDLE_QUERY 1
#define RELAY_TYPE_COMMAND 3

struct RelayRequestView {
    uint32_t type;
    uint32_t commandLength;  // 0 for a handle query
    const uint8_t* command;  // inside the parsed data; null for a handle query
};

// Frames one request as one ReadFile returned it. false -> the request gets no
// answer and the connection is closed: fewer than 8 bytes read, a type other
// than 1 or 3, a type-3 length field larger than bytesRead - 8 or than 4088.
// Type 1 ignores the length field and any data.
bool ParseRelayRequest(const uint8_t* data, size_t bytesRead, RelayRequestView* request);

// Build responses; return the number of bytes to write, 0 when the response
// does not fit `capacity` (or a reply is longer than 8182 bytes). The type
// field is the request's first 4 bytes, copied unchanged.
size_t BuildHandleResponse(uint8_t* response, size_t capacity, const uint8_t typeField[4],
                           int32_t deviceHandle);
size_t BuildCommandResponse(uint8_t* response, size_t capacity, const uint8_t typeField[4],
                            const uint8_t* reply, uint32_t replyLength, uint16_t statusWord);

// Client side. Builds a request (8 + commandLength bytes); 0 when the command is
// longer than 4088 bytes or the request does not fit `capacity`.
size_t BuildRelayRequest(uint8_t* request, size_t capacity, uint32_t type, const uint8_t* command,
                         uint32_t commandLength);
// Reads a response header: its type and the payload length that follows it.
// false when the length could not belong to a response of at most 8192 bytes.
bool ParseRelayResponseHeader(const uint8_t header[RELAY_HEADER_SIZE], uint32_t* type,
                              uint32_t* payloadLength);
// Parses one whole response; false unless size is exactly 8 + the payload length
// field and at most 8192. payload points into data.
bool ParseRelayResponse(const uint8_t* data, size_t size, uint32_t* type, const uint8_t** payload,
                        uint32_t* payloadLength);
