#include "handle_table.h"

int32_t HandleTable::Open(const std::string& path)
{
    AcquireSRWLockExclusive(&lock_);
    const int32_t handle = next_++;
    devices_[handle] = OpenDevice{path, CardState{}};
    ReleaseSRWLockExclusive(&lock_);
    return handle;
}

bool HandleTable::Find(int32_t handle, OpenDevice* device)
{
    AcquireSRWLockShared(&lock_);
    const auto found = devices_.find(handle);
    const bool known = found != devices_.end();
    if (known)
        *device = found->second;
    ReleaseSRWLockShared(&lock_);
    return known;
}

bool HandleTable::Store(int32_t handle, const CardState& card)
{
    AcquireSRWLockExclusive(&lock_);
    const auto found = devices_.find(handle);
    const bool known = found != devices_.end();
    if (known)
        found->second.card = card;
    ReleaseSRWLockExclusive(&lock_);
    return known;
}

bool HandleTable::Close(int32_t handle, std::string* path)
{
    AcquireSRWLockExclusive(&lock_);
    const auto found = devices_.find(handle);
    const bool known = found != devices_.end();
    if (known) {
        *path = found->second.path;
        devices_.erase(found);
    }
    ReleaseSRWLockExclusive(&lock_);
    return known;
}
