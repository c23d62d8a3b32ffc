// The small ISO 7816-4 card behind the device-access stand-in: one application
// selected by AID, GET CHALLENGE, READ BINARY of one file, GET DATA of a serial
// number. No Win32: the caller supplies randomness and keeps the card state.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

struct CardProfile {
    std::vector<uint8_t> aid;
    std::vector<uint8_t> file;    // transparent file that READ BINARY reads
    std::vector<uint8_t> serial;  // GET DATA, tag 0x0101
};

struct CardState {
    bool applicationSelected = false;
};

#define SW_OK 0x9000
#define SW_END_OF_FILE 0x6282
#define SW_WRONG_LENGTH 0x6700
#define SW_NO_CURRENT_EF 0x6986
#define SW_FILE_NOT_FOUND 0x6A82
#define SW_DATA_NOT_FOUND 0x6A88
#define SW_WRONG_OFFSET 0x6B00
#define SW_INS_NOT_SUPPORTED 0x6D00
#define SW_CLA_NOT_SUPPORTED 0x6E00

#define CARD_SERIAL_TAG 0x0101

// Answers one command APDU: reply data goes to reply, the status word is the result.
uint16_t AnswerCommand(const CardProfile& profile, CardState* state, const uint8_t* command,
                       uint32_t commandLength, std::vector<uint8_t>* reply,
                       const std::function<void(uint8_t*, size_t)>& randomBytes);

// Parses hexadecimal text ("A0 00 01", "a00001"); false on any other character or an odd digit count.
bool ParseHexBytes(const char* text, std::vector<uint8_t>* bytes);
