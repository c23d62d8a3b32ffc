// Turns one debugger output text into the lines tracecap prints: every line of
// the text prefixed with the writer's process id. Win32-free.
#pragma once

#include <stdint.h>

#include <string>

// "[pid] line\n" for each line of text; a text without a final line feed still
// ends with one, and an empty text gives one empty line.
std::string FormatTraceLines(uint32_t processId, const std::string& text);
