#include "iso7816_card.h"

namespace {

#define CLA_INTERINDUSTRY 0x00
#define INS_SELECT 0xA4
#define INS_GET_CHALLENGE 0x84
#define INS_READ_BINARY 0xB0
#define INS_GET_DATA 0xCA
#define CHALLENGE_LENGTH 8

// Command forms of ISO 7816-4 short APDUs after the header.
struct Body {
    bool valid = false;
    uint32_t lc = 0;
    const uint8_t* data = nullptr;
    bool hasLe = false;
    uint32_t le = 0;  // 0 in the APDU means 256
};

Body ParseBody(const uint8_t* command, uint32_t length)
{
    Body body;
    if (length == 4) {
        body.valid = true;
    } else if (length == 5) {
        body.hasLe = true;
        body.le = command[4] == 0 ? 256 : command[4];
        body.valid = true;
    } else if (length > 5) {
        body.lc = command[4];
        body.data = command + 5;
        if (body.lc != 0 && length == 5 + body.lc) {
            body.valid = true;
        } else if (body.lc != 0 && length == 6 + body.lc) {
            body.hasLe = true;
            body.le = command[5 + body.lc] == 0 ? 256 : command[5 + body.lc];
            body.valid = true;
        }
    }
    return body;
}

uint16_t Select(const CardProfile& profile, CardState* state, uint8_t p1, const Body& body)
{
    // Only selection by DF name (AID) is known to this card.
    if (p1 != 0x04)
        return SW_FILE_NOT_FOUND;
    if (body.lc == 0)
        return SW_WRONG_LENGTH;
    const std::vector<uint8_t> aid(body.data, body.data + body.lc);
    state->applicationSelected = aid == profile.aid;
    return state->applicationSelected ? SW_OK : SW_FILE_NOT_FOUND;
}

uint16_t ReadBinary(const CardProfile& profile, const CardState& state, uint8_t p1, uint8_t p2,
                    const Body& body, std::vector<uint8_t>* reply)
{
    if (body.lc != 0 || !body.hasLe)
        return SW_WRONG_LENGTH;
    if (!state.applicationSelected)
        return SW_NO_CURRENT_EF;
    // Bit 8 of P1 set would select a file by short identifier; this card has one file.
    if (p1 & 0x80)
        return SW_FILE_NOT_FOUND;
    const size_t offset = (static_cast<size_t>(p1) << 8) | p2;
    if (offset > profile.file.size())
        return SW_WRONG_OFFSET;
    const size_t available = profile.file.size() - offset;
    const size_t count = available < body.le ? available : body.le;
    reply->assign(profile.file.begin() + offset, profile.file.begin() + offset + count);
    return count < body.le ? SW_END_OF_FILE : SW_OK;
}

uint16_t GetData(const CardProfile& profile, uint8_t p1, uint8_t p2, const Body& body,
                 std::vector<uint8_t>* reply)
{
    if (body.lc != 0 || !body.hasLe)
        return SW_WRONG_LENGTH;
    if (((p1 << 8) | p2) != CARD_SERIAL_TAG)
        return SW_DATA_NOT_FOUND;
    const size_t count = profile.serial.size() < body.le ? profile.serial.size() : body.le;
    reply->assign(profile.serial.begin(), profile.serial.begin() + count);
    return SW_OK;
}

}  // namespace

uint16_t AnswerCommand(const CardProfile& profile, CardState* state, const uint8_t* command,
                       uint32_t commandLength, std::vector<uint8_t>* reply,
                       const std::function<void(uint8_t*, size_t)>& randomBytes)
{
    reply->clear();
    if (command == nullptr || commandLength < 4)
        return SW_WRONG_LENGTH;
    const Body body = ParseBody(command, commandLength);
    if (command[0] != CLA_INTERINDUSTRY)
        return SW_CLA_NOT_SUPPORTED;
    switch (command[1]) {
    case INS_SELECT:
    case INS_GET_CHALLENGE:
    case INS_READ_BINARY:
    case INS_GET_DATA:
        break;
    default:
        return SW_INS_NOT_SUPPORTED;
    }
    if (!body.valid)
        return SW_WRONG_LENGTH;

    switch (command[1]) {
    case INS_SELECT:
        return Select(profile, state, command[2], body);
    case INS_GET_CHALLENGE:
        if (body.lc != 0 || !body.hasLe || body.le != CHALLENGE_LENGTH)
            return SW_WRONG_LENGTH;
        reply->resize(CHALLENGE_LENGTH);
        randomBytes(reply->data(), reply->size());
        return SW_OK;
    case INS_READ_BINARY:
        return ReadBinary(profile, *state, command[2], command[3], body, reply);
    default:
        return GetData(profile, command[2], command[3], body, reply);
    }
}

bool ParseHexBytes(const char* text, std::vector<uint8_t>* bytes)
{
    std::vector<uint8_t> parsed;
    int high = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ' ' || c == ':')
            continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = digit;
        } else {
            parsed.push_back(static_cast<uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0)
        return false;
    *bytes = parsed;
    return true;
}
