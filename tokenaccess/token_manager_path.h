// Path rules of the token-manager binding; no Win32 needed.
#pragma once

#include <stddef.h>

#define TOKEN_MANAGER_FILE_NAME "TokenMgr.dll"

// Forms directory + "TokenMgr.dll" in path (MAX_PATH bytes). Returns 0 and leaves
// path empty when the whole does not fit: a cut path could name another file.
int FormTokenManagerPath(const char* directory, char* path);

// 1 when buffer holds a NUL within its size bytes, so it can be read as a text.
int HoldsTerminatedText(const char* buffer, size_t size);
