// The service framework's trace line, formatted without any Win32 call so that
// it can be tested byte for byte and built natively for sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Broken-down local time of a trace line.
struct osr_trace_time {
    int day;     // 1 to 31
    int month;   // 1 to 12
    int year;    // four digits
    int hour;    // 0 to 23
    int minute;
    int second;
};

// Size of the buffer a trace line is formatted into.
#define OSR_TRACE_LINE_SIZE 1024

// Text of a code: its table entry, or "ERROR CODE NOT DEFINED" when the code is
// outside the table or its entry has no text.
const char* osr_error_text(int32_t code);

// Formats one trace line into buffer (size bytes, at least 2). A line that does
// not fit is cut and still ends with a line feed and a terminator.
void osr_format_trace_line(char* buffer, size_t size, const osr_trace_time* time,
                           int32_t state, int32_t code, const char* message,
                           const char* sourceFile, int line, int systemError);
