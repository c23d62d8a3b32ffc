// What every stand-in shares: finding and reading the token world, and
// appending its calls to the journal beside the world.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "world_ini.h"

#define STANDIN_WORLD_VARIABLE "TOKEN_WORLD"
#define STANDIN_REGISTRY_KEY "SOFTWARE\\CorvaneStandins"
#define STANDIN_REGISTRY_VALUE "World"
#define STANDIN_DEFAULT_WORLD_NAME "token-world.ini"
#define STANDIN_JOURNAL_SUFFIX ".journal"

// The world file, first that applies: the environment variable TOKEN_WORLD;
// HKLM\SOFTWARE\CorvaneStandins value World (64-bit view, so that both
// architectures and a service see one value); token-world.ini beside the
// module that contains this code.
std::string FindWorldPath();

// A whole file, read while others may write, delete or rename over it; empty
// when it cannot be read.
std::string ReadSharedFile(const std::string& path);

// The world as it is now; empty (every default) when the file cannot be read.
WorldIni LoadWorld();

// Appends one line for a call to the journal (world path + ".journal"). Safe
// from many threads and processes at once.
void JournalCall(const char* function, const std::string& result,
                 const std::vector<std::string>& arguments);

std::string NumberText(long long value);
std::string HexText(unsigned long long value);
// A text argument as the journal shows it; "(null)" for a null pointer.
std::string TextArgument(const char* text);
