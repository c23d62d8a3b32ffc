// Marker files: in 2000/XP mode a device path is only reported once it has a
// marker, one empty file per path in the TEMP folder under the common
// documents folder. Markers are only ever added; they outlive the process.
#pragma once

// Fills folder (MAX_PATH bytes) with the marker folder and creates it if
// needed: "<common documents>\TEMP", or "c:\TEMP" when the system cannot name
// the common documents folder. False when the folder's path does not fit.
bool GetMarkerFolder(char* folder);

// Creates the path's marker (or empties an existing one). False when it cannot
// be created, also when the path gives no marker name that stays in the folder.
bool CreateMarkerFile(const char* devicePath);

// True when the path's marker exists and can be opened for reading.
bool MarkerFileExists(const char* devicePath);
