// The executable's instance handle, stored by WinMain before anything else; the
// relay window loads its resources through it.
#pragma once

#include <windows.h>

extern HINSTANCE g_instance;
