#pragma once

#include <windows.h>

// Admits the message from processes of lower integrity level. The result of
// ChangeWindowMessageFilter; FALSE on systems without it.
BOOL AllowMessage(UINT message);
