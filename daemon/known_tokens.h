// The known-token list: the tokens the last scan found, slot by slot as the
// token manager numbers them. Read and written by the dialog's thread only.
#pragma once

#include <stdint.h>

#include "device_path.h"

extern DevicePath g_knownTokens[TOKEN_LIST_CAPACITY];
// Slots the last enumeration into the list looked at.
extern uint32_t g_knownTokenCount;

// Empties every slot; the count stays.
void ClearKnownTokens(void);

// Enumerates the tokens under "GAKeyRWCard" into the list and reports an
// insert for each, also for those reported before. Slots the enumeration left
// empty are no tokens and are not reported. In 2000/XP mode each reported
// path gets its marker.
void ScanAndReportTokens(void);

// Enumerates the tokens present now into a fresh list, under "GAKeyRWCard",
// and finds the known token that is gone: the one at the highest known slot
// whose path none of the fresh slots holds; empty slots are no tokens and never
// count as gone. Copies its path into gone (DEVICE_PATH_SIZE bytes) and returns
// true; false when no known token is gone. The list then holds the fresh
// enumeration, so a token is found gone only once.
bool FindRemovedToken(char* gone);
