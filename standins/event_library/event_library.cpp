// Stand-in for the maker's event library HMEvent.dll: its journal is the record
// of every insertion and removal report.
#include <windows.h>

#include "standin_runtime.h"

extern "C" {

int WINAPI InsertDeviceEvent(const char* devicePath)
{
    const int result = static_cast<int>(LoadWorld().Number("Events", "InsertResult", 1));
    JournalCall("InsertDeviceEvent", NumberText(result), {TextArgument(devicePath)});
    return result;
}

int WINAPI RemoveDeviceEvent(const char* devicePath)
{
    const int result = static_cast<int>(LoadWorld().Number("Events", "RemoveResult", 1));
    JournalCall("RemoveDeviceEvent", NumberText(result), {TextArgument(devicePath)});
    return result;
}

}  // extern "C"
