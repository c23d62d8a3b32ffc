// Which device interface paths belong to a token, the suffixes of removal
// reports on systems before Windows 2000 and the names of the marker files.
// No Win32 call, so that the rules are tested on their own and fuzzed natively.
//
// The three tests lower-case the ASCII letters of the path in place (the caller
// goes on with the lower-cased text) and then search substrings:
//   1 HID class, before Windows 2000 only       -> token interface
//   2 HID class and "vid_5e7d"                  -> token interface
//   3 disk class and "helmark"                  -> token interface
//   4 CD-ROM class and "helmark"                -> token interface
//   5 class 1181f4a0                            -> token interface
//   6 smart-card reader class and "vid_5e7d"    -> token interface, reader
#pragma once

#include <stddef.h>

// Rules 1 to 6, the first that holds decides. readerFlag (may be null) is set
// when rule 6 decided and left as it was otherwise.
bool IsTokenInterfacePath(char* path, bool* readerFlag, bool preWindows2000);

// Rules 3, 4 or 5.
bool IsStorageClassPath(char* path);

// Rules 1 or 2.
bool IsHidClassPath(char* path, bool preWindows2000);

// Before Windows 2000 a removal report carries a suffix after the path:
// "corvane_usbstor" for a storage-class path, else "hid_corvane" for a HID path
// (every HID path counts there). false, with reportPath left as it was apart from
// lower-casing, when the path is of neither class (nothing is reported) or the
// text with its suffix would not fit `size` bytes.
bool AppendRemovalSuffix(char* reportPath, size_t size);

// Marker file name "<folder>\<device path from its fifth character>" (nothing of
// a path of four characters or fewer). false, with an empty name, when it does not
// fit `size` bytes or when the part taken from the device path holds '\', '/',
// ':' or is "..": any process on the desktop can send a device-change message,
// and a marker must never land outside the marker folder. Real device interface
// paths hold none of these after their first four characters.
bool BuildMarkerName(char* name, size_t size, const char* folder, const char* devicePath);
