// The program's entry point. Kept out of the library and linked into each
// program as an object, so that the C runtime's start-up finds it.
#include "win_app.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return AfxWinMain(instance);
}
