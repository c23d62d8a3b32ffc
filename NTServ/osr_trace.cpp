/*
 * Formats a failed operation's trace line, stamped with the local time, and sends it to the
 * debugger. The shared message buffer is emptied after every report, whether or not a line was
 * printed.
 */
#include "osr_trace.h"

#include <windows.h>

#include <string.h>
#include <time.h>

#include "osr_trace_format.h"

char osr_message[OSR_MESSAGE_SIZE];

void osr_set_message(const char* text)
{
    // Copies at most 1023 characters; the explicit terminator covers a text that long, which
    // strncpy leaves unterminated.
    strncpy(osr_message, text, OSR_MESSAGE_SIZE - 1);
    osr_message[OSR_MESSAGE_SIZE - 1] = '\0';
}

void osr_trace(int32_t state, int32_t code, const char* message, const char* sourceFile,
               int line, int systemError)
{
    if (code > 0) {
        osr_trace_time when = {};
        const time_t now = time(nullptr);
        // msvcrt keeps localtime's result per thread, so concurrent reports do not share it.
        const struct tm* local = localtime(&now);
        // If localtime fails, the line shows zeros for the date and time.
        if (local != nullptr) {
            when.day = local->tm_mday;
            when.month = local->tm_mon + 1;
            when.year = local->tm_year + 1900;
            when.hour = local->tm_hour;
            when.minute = local->tm_min;
            when.second = local->tm_sec;
        }
        char line_text[OSR_TRACE_LINE_SIZE];
        osr_format_trace_line(line_text, sizeof line_text, &when, state, code, message,
                              sourceFile, line, systemError);
        OutputDebugStringA(line_text);
    }
    osr_message[0] = '\0';
}
