// Fuzzes the relay's request framing as the service meets it: whatever one read
// returns is framed, answered and read back by the client side. A framing that
// points outside the read or a response that does not parse back aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "relay_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The service reads at most one request buffer; an exactly sized copy lets
    // AddressSanitizer see any read past what was read.
    const size_t bytesRead = size < RELAY_REQUEST_MAX ? size : RELAY_REQUEST_MAX;
    std::vector<uint8_t> request(data, data + bytesRead);

    RelayRequestView view;
    if (!ParseRelayRequest(request.data(), request.size(), &view)) {
        return 0;
    }
    if (view.type != RELAY_TYPE_HANDLE_QUERY && view.type != RELAY_TYPE_COMMAND) {
        abort();
    }

    uint8_t response[RELAY_RESPONSE_MAX];
    size_t responseSize = 0;
    if (view.type == RELAY_TYPE_HANDLE_QUERY) {
        responseSize = BuildHandleResponse(response, sizeof response, request.data(), 0x5e7d);
    } else {
        if (view.commandLength > RELAY_COMMAND_MAX ||
            view.command + view.commandLength > request.data() + request.size()) {
            abort();
        }
        // The command read back as the reply: the largest reply a command can give.
        responseSize = BuildCommandResponse(response, sizeof response, request.data(), view.command,
                                            view.commandLength, 0x9000);
    }
    if (responseSize == 0) {
        abort();
    }

    uint32_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t payloadLength = 0;
    if (!ParseRelayResponse(response, responseSize, &type, &payload, &payloadLength) ||
        type != view.type) {
        abort();
    }
    if (view.type == RELAY_TYPE_COMMAND &&
        (payloadLength != view.commandLength + 2 ||
         memcmp(payload, view.command, view.commandLength) != 0)) {
        abort();
    }

    // The client side builds the same request again.
    uint8_t rebuilt[RELAY_REQUEST_MAX];
    const size_t rebuiltSize =
        BuildRelayRequest(rebuilt, sizeof rebuilt, view.type, view.command, view.commandLength);
    RelayRequestView again;
    if (rebuiltSize == 0 || !ParseRelayRequest(rebuilt, rebuiltSize, &again) ||
        again.commandLength != view.commandLength) {
        abort();
    }
    return 0;
}
