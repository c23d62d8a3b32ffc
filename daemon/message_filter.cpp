/*
 * Lets one window message through the message filter by calling ChangeWindowMessageFilter through
 * a run-time lookup, so the binary still loads where that function does not exist.
 */
#include "message_filter.h"

#include "token_manager_loader.h"

typedef BOOL(WINAPI* ChangeWindowMessageFilterFn)(UINT message, DWORD flag);

BOOL AllowMessage(UINT message)
{
    // Looked up at run time: systems before Vista lack the function.
    HMODULE user32 = LoadLibraryA("user32.dll");
    if (user32 == nullptr)
        return FALSE;
    BOOL result = FALSE;
    ChangeWindowMessageFilterFn changeFilter =
        FindEntryPoint<ChangeWindowMessageFilterFn>(user32, "ChangeWindowMessageFilter");
    if (changeFilter != nullptr)
        result = changeFilter(message, MSGFLT_ADD);
    FreeLibrary(user32);
    return result;
}
