/*
 * Resolves the marker folder and opens one marker file per device path inside it, either creating
 * the file or probing it for reading. Each open calls GetMarkerFolder again, so a folder removed
 * in the meantime is made anew. BuildMarkerName then turns the device path into a file name that
 * stays in that folder, and OpenMarker closes the file straight after opening it.
 */
#include "marker_files.h"

#include <windows.h>

#include <shlobj.h>
#include <stdio.h>

#include "token_manager_loader.h"
#include "token_path_rules.h"

typedef HRESULT(WINAPI* SHGetFolderPathAFn)(HWND owner, int folder, HANDLE token, DWORD flags,
                                            LPSTR path);

#define FALLBACK_MARKER_FOLDER "c:\\TEMP"

bool GetMarkerFolder(char* folder)
{
    bool formed = false;
    // shell32 is loaded only for the lookup: the folder is resolved afresh each time.
    HMODULE shell32 = LoadLibraryA("shell32.dll");
    SHGetFolderPathAFn getFolderPath =
        FindEntryPoint<SHGetFolderPathAFn>(shell32, "SHGetFolderPathA");
    char documents[MAX_PATH] = "";
    // When SHGetFolderPathA is absent or returns a negative HRESULT, the fixed fallback folder is
    // used instead.
    if (getFolderPath != nullptr && getFolderPath(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr,
                                                  SHGFP_TYPE_DEFAULT, documents) >= 0) {
        // snprintf returns the length it wanted to write, so a result of MAX_PATH or more means
        // the name was cut, and it is refused.
        formed = snprintf(folder, MAX_PATH, "%s\\TEMP", documents) < MAX_PATH;
    } else {
        formed = snprintf(folder, MAX_PATH, "%s", FALLBACK_MARKER_FOLDER) < MAX_PATH;
    }
    // The result is ignored, so an existing folder is fine; a folder that could not be made shows
    // up later as a failed fopen.
    if (formed)
        CreateDirectoryA(folder, nullptr);
    if (shell32 != nullptr)
        FreeLibrary(shell32);
    return formed;
}

// Opens the path's marker with the C runtime mode and closes it at once.
static bool OpenMarker(const char* devicePath, const char* mode)
{
    char folder[MAX_PATH] = "";
    char name[MAX_PATH] = "";
    if (!GetMarkerFolder(folder) || !BuildMarkerName(name, sizeof name, folder, devicePath))
        return false;
    FILE* marker = fopen(name, mode);
    if (marker == nullptr)
        return false;
    fclose(marker);
    return true;
}

bool CreateMarkerFile(const char* devicePath)
{
    return OpenMarker(devicePath, "w+");
}

bool MarkerFileExists(const char* devicePath)
{
    return OpenMarker(devicePath, "r");
}
