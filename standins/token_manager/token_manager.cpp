// Stand-in for the maker's token manager TokenMgr.dll: slots, device paths and
// providers come from the token world, every call goes to the journal.
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "handle_table.h"
#include "standin_runtime.h"

namespace {

const char kSection[] = "TokenManager";
// Serves as both the compatible list when the world names none and the provider of any slot
// without a Provider key.
const char kDefaultProvider[] = "KALDRON CSP V1.0";
// Slot identifiers are opaque to callers; an offset catches callers that pass indexes.
const uint32_t kSlotIdBase = 0x100;
// Upper bound for copied provider names, and the most bytes an unterminated path fill writes.
const uint32_t kPathBufferSize = 260;

// This DLL has its own table, so its handles are separate from the device library's handles.
HandleTable g_devices;

std::string SlotSection(long long index)
{
    // Index 2 gives "Slot2". Index -1 gives "Slot-1", a section that ToIni never writes.
    return "Slot" + std::to_string(index);
}

long long SlotCount(const WorldIni& world)
{
    const long long count = world.Number(kSection, "Slots", 0);
    // An absent or negative count means no slots.
    return count < 0 ? 0 : count;
}

// Index of the slot that holds the path, or -1.
long long FindSlotByPath(const WorldIni& world, const char* path)
{
    const long long count = SlotCount(world);
    for (long long i = 0; i < count; ++i) {
        // Values keep their case, so the path must match exactly and case-sensitively, unlike
        // section and key names.
        if (world.Text(SlotSection(i), "Path") == path)
            return i;
    }
    return -1;
}

bool IsCompatible(const WorldIni& world, const std::string& provider)
{
    // When the key is absent, the default provider is the only compatible one. When the key is
    // present but empty, only an empty name matches.
    const std::string list = world.Text(kSection, "CompatibleProviders", kDefaultProvider);
    size_t start = 0;
    for (;;) {
        const size_t bar = list.find('|', start);
        // For example, with list "A|B" and provider "B", the first item "A" fails, then the
        // remainder after the bar, "B", matches. Matching is exact and case-sensitive.
        if (list.compare(start, bar == std::string::npos ? std::string::npos : bar - start,
                         provider) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

uint32_t NewPinCacheValue()
{
    static volatile LONG sequence = 0;
    // The counter is shared by all threads in the process and incremented atomically. The first
    // value is 0x5C000001, the next 0x5C000002.
    return 0x5C000000u | static_cast<uint32_t>(InterlockedIncrement(&sequence));
}

}  // namespace

extern "C" {

int WINAPI NDEstablishContextEx(void)
{
    // Both entry points answer from the same EstablishResult key, whose default is 0.
    const int result = static_cast<int>(LoadWorld().Number(kSection, "EstablishResult", 0));
    JournalCall("NDEstablishContextEx", NumberText(result), {});
    return result;
}

int WINAPI NDEstablishContext(void)
{
    const int result = static_cast<int>(LoadWorld().Number(kSection, "EstablishResult", 0));
    JournalCall("NDEstablishContext", NumberText(result), {});
    return result;
}

int WINAPI NDReleaseContext(void)
{
    JournalCall("NDReleaseContext", "0", {});
    return 0;
}

int WINAPI NDGetSlotList(uint32_t* slots, uint32_t* count)
{
    const WorldIni world = LoadWorld();
    const uint32_t room = count != nullptr ? *count : 0;
    // Zero means success for this call. A null pointer forces 1, whatever the world says.
    int result = static_cast<int>(world.Number(kSection, "SlotListResult", 0));
    if (slots == nullptr || count == nullptr)
        result = 1;
    if (result == 0) {
        const long long slotCount = SlotCount(world);
        // With room 3 and Slots=5, the identifiers 0x100 to 0x102 are written and *count becomes
        // 3, unless ReportedSlots gives another value.
        const uint32_t written = slotCount < room ? static_cast<uint32_t>(slotCount) : room;
        for (uint32_t i = 0; i < written; ++i)
            slots[i] = kSlotIdBase + i;
        // A world may make the manager report more slots than it wrote.
        *count = static_cast<uint32_t>(world.Number(kSection, "ReportedSlots", written));
    }
    JournalCall("NDGetSlotList", NumberText(result),
                {NumberText(room), NumberText(count != nullptr ? *count : 0)});
    return result;
}

int WINAPI NDGetTokenDevPath(uint32_t slot, char* path, uint32_t* length)
{
    const WorldIni world = LoadWorld();
    // Turns an identifier back into an index: 0x102 gives 2. A raw index such as 5 gives -251 and
    // fails the range check.
    const long long index = static_cast<long long>(slot) - kSlotIdBase;
    const uint32_t room = length != nullptr ? *length : 0;
    const std::string section = SlotSection(index);
    const std::string devicePath = world.Text(section, "Path");
    // Unlike the slot list, this call uses 1 for success and 0 for failure.
    int result = 0;
    if (path != nullptr && length != nullptr && index >= 0 && index < SlotCount(world) &&
        world.Number(section, "PathReadable", 1) != 0) {
        if (world.Number(section, "PathUnterminated", 0) != 0) {
            // A faulty manager: success, but no terminator anywhere in the buffer.
            memset(path, 'X', room < kPathBufferSize ? room : kPathBufferSize);
            result = 1;
        } else if (devicePath.size() < room) {
            memcpy(path, devicePath.c_str(), devicePath.size() + 1);
            *length = static_cast<uint32_t>(devicePath.size() + 1);
            result = 1;
        }
    }
    JournalCall("NDGetTokenDevPath", NumberText(result),
                {HexText(slot), NumberText(room), result == 1 ? devicePath : ""});
    return result;
}

int WINAPI NDOpenDeviceByDevPath(uint32_t* device, const char* path)
{
    const WorldIni world = LoadWorld();
    // 0 means success for this call. A failed open journals handle 0.
    int result = 1;
    int32_t handle = 0;
    if (device != nullptr && path != nullptr) {
        const long long index = FindSlotByPath(world, path);
        // Opens defaults to 1, so only an explicit 0 refuses a path that a slot holds.
        if (index >= 0 && world.Number(SlotSection(index), "Opens", 1) != 0) {
            handle = g_devices.Open(path);
            *device = static_cast<uint32_t>(handle);
            result = 0;
        }
    }
    JournalCall("NDOpenDeviceByDevPath", NumberText(result),
                {TextArgument(path), HexText(static_cast<uint32_t>(handle))});
    return result;
}

int WINAPI HMSCardGetProvName(uint32_t device, char* name)
{
    const WorldIni world = LoadWorld();
    OpenDevice open;
    std::string provider;
    int result = 0;
    // The handle is looked up by value, and its slot is found again from the path it was opened
    // with.
    if (name != nullptr && g_devices.Find(static_cast<int32_t>(device), &open)) {
        const long long index = FindSlotByPath(world, open.path.c_str());
        const std::string section = SlotSection(index);
        provider = world.Text(section, "Provider", kDefaultProvider);
        // Names of 260 characters or more are refused. Shorter names are copied together with
        // their terminator.
        if (index >= 0 && world.Number(section, "ProviderReadable", 1) != 0 &&
            provider.size() < kPathBufferSize) {
            memcpy(name, provider.c_str(), provider.size() + 1);
            result = 1;
        }
    }
    JournalCall("HMSCardGetProvName", NumberText(result),
                {HexText(device), result == 1 ? provider : ""});
    return result;
}

int WINAPI NDCloseDevice(uint32_t device)
{
    std::string path;
    // Returns 0 on success and 1 for an unknown handle, whose path journals as empty.
    const int result = g_devices.Close(static_cast<int32_t>(device), &path) ? 0 : 1;
    JournalCall("NDCloseDevice", NumberText(result), {HexText(device), path});
    return result;
}

int WINAPI HMCryptIsCompatible(const char* providerName)
{
    // A null name counts as incompatible without the world being read.
    const int result = providerName != nullptr && IsCompatible(LoadWorld(), providerName) ? 1 : 0;
    JournalCall("HMCryptIsCompatible", NumberText(result), {TextArgument(providerName)});
    return result;
}

int WINAPI PC_CreatePinCache(uint32_t* first, uint32_t* second)
{
    // Both values are drawn even when a pointer is null, so every call advances the shared counter
    // by two.
    uint32_t a = NewPinCacheValue();
    uint32_t b = NewPinCacheValue();
    if (first != nullptr)
        *first = a;
    if (second != nullptr)
        *second = b;
    JournalCall("PC_CreatePinCache", "0", {HexText(a), HexText(b)});
    return 0;
}

int WINAPI PC_CreatePinCache_Ex(const char* name, uint32_t* first, uint32_t* second)
{
    uint32_t a = NewPinCacheValue();
    uint32_t b = NewPinCacheValue();
    if (first != nullptr)
        *first = a;
    if (second != nullptr)
        *second = b;
    JournalCall("PC_CreatePinCache_Ex", "0", {TextArgument(name), HexText(a), HexText(b)});
    return 0;
}

int WINAPI PC_ReleasePinCache(uint32_t first, uint32_t second)
{
    JournalCall("PC_ReleasePinCache", "0", {HexText(first), HexText(second)});
    return 0;
}

}  // extern "C"
