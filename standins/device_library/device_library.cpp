// Stand-in for the maker's device-access library hmkmgr.dll: each handle talks
// to a small ISO 7816-4 card; faults and storage visibility come from the token world.
// rand_s is declared only on request.
#define _CRT_RAND_S
#include <stdlib.h>

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "handle_table.h"
#include "iso7816_card.h"
#include "standin_runtime.h"

namespace {

const char kDevicesSection[] = "HmDevices";
const char kCardSection[] = "Card";
const int32_t kInvalidHandle = -1;
// Returned as the status of any exchange that did not run: a failing world, null reply pointers or
// an unknown handle.
const uint16_t kExchangeFailed = 0xFFFF;

// A process-wide table of open devices. Each handle's path and card state stay here between calls.
HandleTable g_devices;

// Paths named in HmDevices FailOpen=path|path, compared without regard to ASCII case.
bool OpenFails(const WorldIni& world, const char* path)
{
    const std::string list = LowerAscii(world.Text(kDevicesSection, "FailOpen"));
    const std::string wanted = LowerAscii(path);
    size_t start = 0;
    // Each item must equal the whole path. With "a|b", "a" matches but "ab" does not. Empty items,
    // as in "a||b", are skipped, and an empty list matches nothing.
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        if (bar == std::string::npos)
            bar = list.size();
        if (bar > start && list.compare(start, bar - start, wanted) == 0)
            return true;
        start = bar + 1;
    }
    return false;
}

std::vector<uint8_t> HexSetting(const WorldIni& world, const char* key, const char* fallback)
{
    std::vector<uint8_t> bytes;
    // A world value that does not parse as hex falls back to the built-in bytes.
    if (!ParseHexBytes(world.Text(kCardSection, key, fallback).c_str(), &bytes))
        ParseHexBytes(fallback, &bytes);
    return bytes;
}

CardProfile ProfileOf(const WorldIni& world)
{
    CardProfile profile;
    profile.aid = HexSetting(world, "Aid", "F0 43 4F 52 56 41 4E 45");
    profile.file = HexSetting(world, "File", "30 0A 80 08 43 4F 52 56 41 4E 45 31");
    profile.serial = HexSetting(world, "Serial", "48 4D 00 00 12 34 56 78");
    return profile;
}

void RandomBytes(uint8_t* bytes, size_t count)
{
    // The challenge only has to differ between calls; rand_s draws from the system.
    for (size_t i = 0; i < count; ++i) {
        unsigned int value = 0;
        // Only the low byte of each drawn value is kept, and the return code of rand_s is not
        // checked.
        rand_s(&value);
        bytes[i] = static_cast<uint8_t>(value);
    }
}

std::string HexBytes(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // The high nibble comes first, so {0x0A, 0xF3} gives "0AF3".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

extern "C" {

int32_t WINAPI OpenHmDev(const char* devicePath)
{
    const WorldIni world = LoadWorld();
    int32_t handle = kInvalidHandle;
    if (devicePath != nullptr && !OpenFails(world, devicePath))
        handle = g_devices.Open(devicePath);
    JournalCall("OpenHmDev", NumberText(handle), {TextArgument(devicePath)});
    return handle;
}

uint16_t WINAPI Icc_tsi_apiHmDev(int32_t device, uint32_t commandLength, const uint8_t* command,
                                 uint32_t* replyLength, uint8_t* reply)
{
    const WorldIni world = LoadWorld();
    const uint32_t capacity = replyLength != nullptr ? *replyLength : 0;
    uint16_t status = kExchangeFailed;
    OpenDevice open;

    // The delay comes before any check, so failing exchanges are delayed too.
    const long long delay = world.Number(kCardSection, "DelayMs", 0);
    if (delay > 0)
        Sleep(static_cast<DWORD>(delay));

    // A zero-length command may come with a null pointer. Every other case needs a command, both
    // reply pointers and a handle known to the table.
    if (world.Number(kCardSection, "Fail", 0) == 0 && replyLength != nullptr && reply != nullptr &&
        (command != nullptr || commandLength == 0) && g_devices.Find(device, &open)) {
        std::vector<uint8_t> answer;
        const long long oversize = world.Number(kCardSection, "ReplyLength", 0);
        if (oversize > 0) {
            // A faulty library: claims a reply of that length; writes no more than the room.
            answer.assign(static_cast<size_t>(oversize), 0xA5);
            status = 0x9000;
        } else {
            status = AnswerCommand(ProfileOf(world), &open.card, command, commandLength, &answer,
                                   RandomBytes);
            // Find filled a local copy, so any card state that AnswerCommand changed lasts only
            // once it is stored back here.
            g_devices.Store(device, open.card);
        }
        const size_t written = answer.size() < capacity ? answer.size() : capacity;
        memcpy(reply, answer.data(), written);
        *replyLength = static_cast<uint32_t>(answer.size());
    }
    JournalCall("Icc_tsi_apiHmDev", HexText(status),
                {NumberText(device), command != nullptr ? HexBytes(command, commandLength) : "",
                 NumberText(capacity),
                 NumberText(status != kExchangeFailed && replyLength != nullptr ? *replyLength : 0)});
    return status;
}

int WINAPI CloseHmDev(int32_t device)
{
    std::string path;
    const int result = g_devices.Close(device, &path) ? 0 : -1;
    JournalCall("CloseHmDev", NumberText(result), {NumberText(device), path});
    return result;
}

int WINAPI EnumHmDevPath(uint32_t* count, char* buffer)
{
    // Reports only whether storage is visible, with a default of 1. No paths are listed: the
    // buffer is just emptied, and *count is read only for the journal.
    const int result = LoadWorld().Number(kDevicesSection, "StorageVisible", 1) != 0 ? 1 : 0;
    if (buffer != nullptr)
        buffer[0] = '\0';
    JournalCall("EnumHmDevPath", NumberText(result),
                {NumberText(count != nullptr ? *count : 0)});
    return result;
}

}  // extern "C"
