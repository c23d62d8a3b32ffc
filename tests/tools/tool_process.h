// Runs a tool of the build tree with its standard output captured.
#pragma once

#include <windows.h>

#include <string>

namespace tooltest {

// Full path of a tool executable in the build tree's tools folder.
std::string ToolPath(const char* exeName);

// Runs the command line to its end (killed after timeoutMs); false when it could
// not be started or did not end in time.
bool RunCapturing(const std::string& commandLine, DWORD timeoutMs, DWORD* exitCode,
                  std::string* output);

}  // namespace tooltest
