#include "relay_protocol.h"

#include <string.h>

namespace {

uint32_t ReadLittleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLittleEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

bool ParseRelayRequest(const uint8_t* data, size_t bytesRead, RelayRequestView* request)
{
    if (data == nullptr || bytesRead < RELAY_HEADER_SIZE) {
        return false;
    }
    const uint32_t type = ReadLittleEndian32(data);
    if (type == RELAY_TYPE_HANDLE_QUERY) {
        request->type = type;
        request->commandLength = 0;
        request->command = nullptr;
        return true;
    }
    if (type != RELAY_TYPE_COMMAND) {
        return false;
    }
    // The length field comes from the client: the command must lie within what
    // was read and within the request buffer.
    const uint32_t length = ReadLittleEndian32(data + 4);
    if (length > bytesRead - RELAY_HEADER_SIZE || length > RELAY_COMMAND_MAX) {
        return false;
    }
    request->type = type;
    request->commandLength = length;
    request->command = data + RELAY_HEADER_SIZE;
    return true;
}

size_t BuildHandleResponse(uint8_t* response, size_t capacity, const uint8_t typeField[4],
                           int32_t deviceHandle)
{
    const size_t size = RELAY_HEADER_SIZE + 4;
    if (capacity < size) {
        return 0;
    }
    memcpy(response, typeField, 4);
    WriteLittleEndian32(response + 4, 4);
    WriteLittleEndian32(response + 8, static_cast<uint32_t>(deviceHandle));
    return size;
}

size_t BuildCommandResponse(uint8_t* response, size_t capacity, const uint8_t typeField[4],
                            const uint8_t* reply, uint32_t replyLength, uint16_t statusWord)
{
    if (replyLength > RELAY_REPLY_MAX) {
        return 0;
    }
    const size_t size = RELAY_HEADER_SIZE + static_cast<size_t>(replyLength) + 2;
    if (capacity < size) {
        return 0;
    }
    memcpy(response, typeField, 4);
    WriteLittleEndian32(response + 4, replyLength + 2);
    if (replyLength > 0) {
        memmove(response + RELAY_HEADER_SIZE, reply, replyLength);
    }
    response[RELAY_HEADER_SIZE + replyLength] = static_cast<uint8_t>(statusWord >> 8);
    response[RELAY_HEADER_SIZE + replyLength + 1] = static_cast<uint8_t>(statusWord);
    return size;
}

size_t BuildRelayRequest(uint8_t* request, size_t capacity, uint32_t type, const uint8_t* command,
                         uint32_t commandLength)
{
    if (commandLength > RELAY_COMMAND_MAX) {
        return 0;
    }
    const size_t size = RELAY_HEADER_SIZE + static_cast<size_t>(commandLength);
    if (capacity < size) {
        return 0;
    }
    WriteLittleEndian32(request, type);
    WriteLittleEndian32(request + 4, commandLength);
    if (commandLength > 0) {
        memmove(request + RELAY_HEADER_SIZE, command, commandLength);
    }
    return size;
}

bool ParseRelayResponseHeader(const uint8_t header[RELAY_HEADER_SIZE], uint32_t* type,
                              uint32_t* payloadLength)
{
    const uint32_t length = ReadLittleEndian32(header + 4);
    if (length > RELAY_RESPONSE_MAX - RELAY_HEADER_SIZE) {
        return false;
    }
    *type = ReadLittleEndian32(header);
    *payloadLength = length;
    return true;
}

bool ParseRelayResponse(const uint8_t* data, size_t size, uint32_t* type, const uint8_t** payload,
                        uint32_t* payloadLength)
{
    if (data == nullptr || size < RELAY_HEADER_SIZE || size > RELAY_RESPONSE_MAX) {
        return false;
    }
    uint32_t headerType = 0;
    uint32_t length = 0;
    if (!ParseRelayResponseHeader(data, &headerType, &length) ||
        size != RELAY_HEADER_SIZE + static_cast<size_t>(length)) {
        return false;
    }
    *type = headerType;
    *payload = data + RELAY_HEADER_SIZE;
    *payloadLength = length;
    return true;
}
