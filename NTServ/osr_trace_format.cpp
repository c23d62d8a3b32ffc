/*
 * Turns a status code into its text and writes a trace line into the caller's buffer with
 * snprintf, keeping a trailing line feed when the line is cut.
 */
#include "osr_trace_format.h"

#include <stdio.h>

#include "osr_status.h"

const char* osr_error_text(int32_t code)
{
    // The range check comes first, so codes outside 0 to 1499 never index the table.
    if (code >= 0 && code < OSR_ERROR_NAME_COUNT && osr_error_names[code][0] != '\0')
        return osr_error_names[code];
    return "ERROR CODE NOT DEFINED";
}

void osr_format_trace_line(char* buffer, size_t size, const osr_trace_time* time,
                           int32_t state, int32_t code, const char* message,
                           const char* sourceFile, int line, int systemError)
{
    if (buffer == nullptr || size < 2)
        return;
    const int written = snprintf(
        buffer, size,
        "%2d/%2d/%4d %2d:%2d:%2d Error %d[%2s] at state %d: %s [%s line %d] (winerror %d)\n",
        time->day, time->month, time->year, time->hour, time->minute, time->second,
        static_cast<int>(code), osr_error_text(code), static_cast<int>(state),
        message != nullptr ? message : "", sourceFile != nullptr ? sourceFile : "", line,
        systemError);
    // A cut line keeps its line feed so that the debugger shows it as a line.
    if (written < 0) {
        buffer[0] = '\0';
    } else if (static_cast<size_t>(written) >= size) {
        // snprintf returns the full length even when the output is cut; the last visible character
        // is then replaced. Example: with 1024 bytes the line keeps 1022 characters, a line feed
        // at index 1022 and the terminator at 1023.
        buffer[size - 2] = '\n';
        buffer[size - 1] = '\0';
    }
}
