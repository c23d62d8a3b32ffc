/*
 * Keeps the list of tokens the token manager last enumerated, which the device handler shares, and
 * reports from it. Each enumeration runs under the card mutex and clamps its count to the list's
 * capacity. A scan refills the list and reports every token in it. A removal check enumerates
 * afresh, compares the result with the list, then replaces the list.
 */
#include "known_tokens.h"

#include <string.h>

#include "card_mutex.h"
#include "daemon_token_library.h"
#include "marker_files.h"
#include "os_mode.h"
#include "token_event_thread.h"

DevicePath g_knownTokens[TOKEN_LIST_CAPACITY];
uint32_t g_knownTokenCount = 0;

void ClearKnownTokens(void)
{
    memset(g_knownTokens, 0, sizeof g_knownTokens);
}

// One enumeration under the card mutex; the result of ListCompatibleTokenPaths.
static int EnumerateTokens(DevicePath* list, uint32_t* count)
{
    *count = TOKEN_LIST_CAPACITY;
    AcquireCardMutex();
    const int result = ListCompatibleTokenPaths(list, count);
    ReleaseCardMutex();
    // The enumerator may report more slots than the list holds; loops over the count must stay
    // inside it.
    if (*count > TOKEN_LIST_CAPACITY)
        *count = TOKEN_LIST_CAPACITY;
    return result;
}

void ScanAndReportTokens(void)
{
    if (EnumerateTokens(g_knownTokens, &g_knownTokenCount) != 1)
        return;
    for (uint32_t slot = 0; slot < g_knownTokenCount; ++slot) {
        const char* path = g_knownTokens[slot];
        if (path[0] == '\0')
            continue;
        if (IsMarkerMode() && !MarkerFileExists(path))
            CreateMarkerFile(path);
        StartTokenEventThread(TOKEN_EVENT_INSERT, path);
    }
}

static bool IsInList(const char* path, const DevicePath* list)
{
    for (uint32_t slot = 0; slot < TOKEN_LIST_CAPACITY; ++slot) {
        if (strcmp(list[slot], path) == 0)
            return true;
    }
    return false;
}

bool FindRemovedToken(char* gone)
{
    DevicePath fresh[TOKEN_LIST_CAPACITY];
    // Slots the enumeration leaves untouched stay empty and so hold no token.
    memset(fresh, 0, sizeof fresh);
    uint32_t freshCount = 0;
    EnumerateTokens(fresh, &freshCount);

    bool found = false;
    for (uint32_t slot = 0; slot < g_knownTokenCount; ++slot) {
        const char* known = g_knownTokens[slot];
        if (known[0] != '\0' && !IsInList(known, fresh)) {
            // Later slots overwrite earlier ones, so the highest gone slot wins.
            memcpy(gone, known, DEVICE_PATH_SIZE);
            found = true;
        }
    }
    memcpy(g_knownTokens, fresh, sizeof fresh);
    g_knownTokenCount = freshCount;
    return found;
}
