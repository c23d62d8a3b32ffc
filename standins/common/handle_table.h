// The stand-ins' per-process table of open device handles: thread-safe, any
// number of handles per device, each with its own card state.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <string>

#include "iso7816_card.h"

struct OpenDevice {
    std::string path;
    CardState card;
};

class HandleTable {
public:
    // A new handle, never 0 or -1, not reused within the process.
    int32_t Open(const std::string& path);
    bool Find(int32_t handle, OpenDevice* device);
    bool Store(int32_t handle, const CardState& card);
    bool Close(int32_t handle, std::string* path);

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::map<int32_t, OpenDevice> devices_;
    int32_t next_ = 0x1000;
};
