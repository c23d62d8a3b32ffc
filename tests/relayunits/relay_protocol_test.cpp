// Free of windows.h: also built natively with sanitizers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include <vector>

#include "relay_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the first part by value so the result is built in that copy.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Repeat(uint8_t value, size_t count)
{
    return Bytes(count, value);
}

// A request is a 4-byte little-endian type, a 4-byte little-endian length, then the command. The
// longest command accepted is 0x0ff8 = 4088 bytes.
TEST(RelayRequestParse, AcceptsHandleQueriesAndCommandsThatLieWithinTheRead)
{
    struct Case {
        const char* name;
        Bytes data;
        uint32_t type;
        uint32_t commandLength;
    } cases[] = {
        {"handle query, length ignored", {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, 1, 0},
        {"handle query with trailing data", {1, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3}, 1, 0},
        {"command of 5 bytes", {3, 0, 0, 0, 5, 0, 0, 0, 0, 0x84, 0, 0, 8}, 3, 5},
        {"command shorter than the read", {3, 0, 0, 0, 2, 0, 0, 0, 0xa, 0xb, 0xc}, 3, 2},
        {"empty command", {3, 0, 0, 0, 0, 0, 0, 0}, 3, 0},
        {"longest command", Concat({3, 0, 0, 0, 0xf8, 0x0f, 0, 0}, Repeat(0x55, 4088)), 3, 4088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each field starts at 99 so the test shows that the parser writes all three, setting
        // command to null for handle queries. A handle query's length is ignored, and a command's
        // length need only lie within the read, not fill it.
        RelayRequestView view = {99, 99, nullptr};
        ASSERT_TRUE(ParseRelayRequest(c.data.data(), c.data.size(), &view));
        EXPECT_EQ(c.type, view.type);
        EXPECT_EQ(c.commandLength, view.commandLength);
        if (c.type == RELAY_TYPE_COMMAND) {
            EXPECT_EQ(c.data.data() + 8, view.command);
        } else {
            EXPECT_EQ(nullptr, view.command);
        }
    }
}

// Besides short reads and lengths past the data, only types 1 and 3 pass, each read as a whole
// little-endian word, so 0x03000000 and 0x103 fail. A command of 4089 bytes is refused even when
// all its bytes are present.
TEST(RelayRequestParse, RefusesRequestsThatWouldReadOutsideTheBuffer)
{
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"nothing read", {}},
        {"7 bytes", {1, 0, 0, 0, 0, 0, 0}},
        {"type 0", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"type 2", {2, 0, 0, 0, 0, 0, 0, 0}},
        {"type 3 in the wrong byte", {0, 0, 0, 3, 0, 0, 0, 0}},
        {"type 0x103", {3, 1, 0, 0, 0, 0, 0, 0}},
        {"length one past the read", {3, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3}},
        {"length with high byte set", {3, 0, 0, 0, 2, 0, 0, 0x80, 1, 2}},
        {"length 0xffffffff", {3, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1}},
        {"length 4089 with the bytes there",
         Concat({3, 0, 0, 0, 0xf9, 0x0f, 0, 0}, Repeat(0x55, 4089))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the return value is checked, so the view just starts zeroed.
        RelayRequestView view = {};
        EXPECT_FALSE(ParseRelayRequest(c.data.data(), c.data.size(), &view));
    }
}

const uint8_t kHandleType[4] = {1, 0, 0, 0};
const uint8_t kCommandType[4] = {3, 0, 0, 0};

TEST(RelayResponseBuild, HandleResponseIsTwelveBytesWithTheHandleLittleEndian)
{
    uint8_t response[RELAY_RESPONSE_MAX];
    // 12 bytes: the type copied from kHandleType, length 4, then the handle. 0x12345678 comes out
    // as 78 56 34 12, and -2 comes out as fe ff ff ff.
    ASSERT_EQ(12u, BuildHandleResponse(response, sizeof response, kHandleType, 0x12345678));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 4, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}), Bytes(response, response + 12));

    ASSERT_EQ(12u, BuildHandleResponse(response, 12, kHandleType, -2));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 4, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}), Bytes(response, response + 12));

    // A buffer one byte short of 12 gives 0.
    EXPECT_EQ(0u, BuildHandleResponse(response, 11, kHandleType, 7));
}

TEST(RelayResponseBuild, CommandResponseCarriesReplyThenStatusHighThenLow)
{
    uint8_t response[RELAY_RESPONSE_MAX];
    const Bytes reply = {0x6f, 0x10, 0x84, 0x08};
    ASSERT_EQ(reply.size() + 10,
              BuildCommandResponse(response, sizeof response, kCommandType, reply.data(),
                                   static_cast<uint32_t>(reply.size()), 0x9000));
    // The length field counts reply plus status, 4 + 2 = 6. The status follows the reply high byte
    // first, so 0x9000 becomes 90 00. The whole response is reply + 10 bytes.
    EXPECT_EQ((Bytes{3, 0, 0, 0, 6, 0, 0, 0, 0x6f, 0x10, 0x84, 0x08, 0x90, 0x00}),
              Bytes(response, response + reply.size() + 10));

    // A null reply of length 0 is allowed; the payload is then the status alone, length 2.
    ASSERT_EQ(10u, BuildCommandResponse(response, sizeof response, kCommandType, nullptr, 0, 0x6a82));
    EXPECT_EQ((Bytes{3, 0, 0, 0, 2, 0, 0, 0, 0x6a, 0x82}), Bytes(response, response + 10));
}

TEST(RelayResponseBuild, ReplyThatDoesNotFitIsRefusedWithoutWriting)
{
    std::vector<uint8_t> reply(RELAY_REPLY_MAX + 1, 0x42);
    std::vector<uint8_t> response(RELAY_RESPONSE_MAX + 64, 0xee);

    // A reply of RELAY_REPLY_MAX fills RELAY_RESPONSE_MAX exactly, so RELAY_RESPONSE_MAX is
    // RELAY_REPLY_MAX + 10.
    EXPECT_EQ(static_cast<size_t>(RELAY_RESPONSE_MAX),
              BuildCommandResponse(response.data(), RELAY_RESPONSE_MAX, kCommandType, reply.data(),
                                   RELAY_REPLY_MAX, 0x9000));

    std::fill(response.begin(), response.end(), 0xee);
    // Three builds are refused: a reply one byte over the limit, a 13-byte buffer for 4 + 10 = 14
    // bytes, and a length so large that adding the 10 framing bytes would overflow 32 bits.
    EXPECT_EQ(0u, BuildCommandResponse(response.data(), response.size(), kCommandType, reply.data(),
                                       RELAY_REPLY_MAX + 1, 0x9000));
    EXPECT_EQ(0u, BuildCommandResponse(response.data(), 13, kCommandType, reply.data(), 4, 0x9000));
    EXPECT_EQ(0u, BuildCommandResponse(response.data(), response.size(), kCommandType, reply.data(),
                                       0xfffffffeu, 0x9000));
    // The refused builds left every byte at 0xee.
    EXPECT_EQ(std::vector<uint8_t>(response.size(), 0xee), response);
}

TEST(RelayClientFraming, RequestRoundTripsThroughTheServiceParser)
{
    const Bytes apdu = {0x00, 0xa4, 0x04, 0x00, 0x0a, 0xa0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0};
    uint8_t request[RELAY_REQUEST_MAX];
    // A request built here parses back to the same 15-byte command, so the client's framing and
    // the service's parser agree.
    const size_t size = BuildRelayRequest(request, sizeof request, RELAY_TYPE_COMMAND, apdu.data(),
                                          static_cast<uint32_t>(apdu.size()));
    ASSERT_EQ(apdu.size() + 8, size);

    RelayRequestView view = {};
    ASSERT_TRUE(ParseRelayRequest(request, size, &view));
    EXPECT_EQ(apdu, Bytes(view.command, view.command + view.commandLength));

    // A handle query is the bare 8-byte header with length 0.
    EXPECT_EQ(8u, BuildRelayRequest(request, sizeof request, RELAY_TYPE_HANDLE_QUERY, nullptr, 0));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 0, 0, 0, 0}), Bytes(request, request + 8));

    Bytes longest(RELAY_COMMAND_MAX, 1);
    // The longest command fills RELAY_REQUEST_MAX exactly, and one byte more is refused. A 12-byte
    // buffer cannot hold 8 + 5 = 13 bytes.
    EXPECT_EQ(static_cast<size_t>(RELAY_REQUEST_MAX),
              BuildRelayRequest(request, sizeof request, 3, longest.data(), RELAY_COMMAND_MAX));
    longest.push_back(1);
    EXPECT_EQ(0u, BuildRelayRequest(request, sizeof request, 3, longest.data(), RELAY_COMMAND_MAX + 1));
    EXPECT_EQ(0u, BuildRelayRequest(request, 12, 3, apdu.data(), 5));
}

TEST(RelayClientFraming, ResponseParserReadsBuiltResponsesAndRefusesOthers)
{
    uint8_t response[RELAY_RESPONSE_MAX];
    const uint8_t reply[] = {0xde, 0xad};
    const size_t size = BuildCommandResponse(response, sizeof response, kCommandType, reply, 2, 0x9000);

    uint32_t type = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
    // The payload returned is the reply followed by the two status bytes.
    ASSERT_TRUE(ParseRelayResponse(response, size, &type, &payload, &length));
    EXPECT_EQ(3u, type);
    EXPECT_EQ((Bytes{0xde, 0xad, 0x90, 0x00}), Bytes(payload, payload + length));

    // The read size must equal the header plus the length field. One byte less or more fails, as
    // does anything shorter than the 8-byte header.
    EXPECT_FALSE(ParseRelayResponse(response, size - 1, &type, &payload, &length));
    EXPECT_FALSE(ParseRelayResponse(response, size + 1, &type, &payload, &length));
    EXPECT_FALSE(ParseRelayResponse(response, 7, &type, &payload, &length));

    const uint8_t hugeLength[8] = {3, 0, 0, 0, 0xf9, 0x1f, 0, 0};  // 8185: header + payload > 8192
    EXPECT_FALSE(ParseRelayResponseHeader(hugeLength, &type, &length));
    const uint8_t largest[8] = {3, 0, 0, 0, 0xf8, 0x1f, 0, 0};
    // 8184 is the largest length the header accepts, which makes 8 + 8184 = 8192 bytes in all.
    EXPECT_TRUE(ParseRelayResponseHeader(largest, &type, &length));
    EXPECT_EQ(8184u, length);
}

}  // namespace
