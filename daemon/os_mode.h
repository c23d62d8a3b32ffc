// The operating-system mode the monitor works in, from the major version:
// pre-2000 (4 or lower), 2000/XP (5) or Vista-or-later (6 or higher).
#pragma once

// Set once by the main dialog before any worker starts; read-only afterwards.
extern bool g_preWindows2000;
extern bool g_vistaOrLater;

bool IsPreWindows2000(void);
bool IsVistaOrLater(void);

// 2000/XP mode: neither flag set. Its reports are held back by marker files.
bool IsMarkerMode(void);
