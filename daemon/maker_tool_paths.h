// The maker's tool folder on the system drive, and the system's word size on
// which its location depends.
#pragma once

// 1 on a 64-bit system (AMD64 or IA64), else 0; also 0 when the system cannot tell.
int Is64BitSystem(void);

// Fills path (MAX_PATH bytes) with the path of fileName in the maker's tool
// folder: "<drive>:\Program Files (x86)\KALDRON\KALDRON tool\" on a 64-bit
// system, "<drive>:\Program Files\KALDRON\KALDRON tool\" otherwise, where the
// drive is that of the system directory. Empty when the system directory
// cannot be read.
void BuildMakerToolPath(char* path, const char* fileName);
