/*
 * Forms the library's path only when it fits whole, and tests buffers for a terminator before they
 * are read as text.
 */
#include "token_manager_path.h"

#include <string.h>

#include "device_path.h"

int FormTokenManagerPath(const char* directory, char* path)
{
    const size_t directoryLength = strlen(directory);
    const size_t nameLength = sizeof TOKEN_MANAGER_FILE_NAME - 1;
    path[0] = '\0';
    // With a 248-character directory, 248 + 12 = 260 leaves no byte for the terminator, so it is
    // rejected.
    if (directoryLength + nameLength >= DEVICE_PATH_SIZE)
        return 0;
    memcpy(path, directory, directoryLength);
    memcpy(path + directoryLength, TOKEN_MANAGER_FILE_NAME, nameLength + 1);
    return 1;
}

int HoldsTerminatedText(const char* buffer, size_t size)
{
    return memchr(buffer, '\0', size) != nullptr ? 1 : 0;
}
