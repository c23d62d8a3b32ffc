/*
 * Checks FormatTraceLines against a table: every line, including the empty ones and ones ending in
 * CR LF, comes out prefixed with "[42] " and ending in exactly one line feed.
 */
#include <gtest/gtest.h>

#include "trace_lines.h"

namespace {

TEST(TraceLines, EveryLineGetsTheProcessIdAndEndsWithOneLineFeed)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {" 5/ 3/2016  9: 7: 2 Error 25[OSR_INVALID_HANDLE] at state 3\n",
         "[42]  5/ 3/2016  9: 7: 2 Error 25[OSR_INVALID_HANDLE] at state 3\n"},
        {"no line feed", "[42] no line feed\n"},
        {"first\r\nsecond\n", "[42] first\n[42] second\n"},
        {"a\n\nb", "[42] a\n[42] \n[42] b\n"},
        {"", "[42] \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, FormatTraceLines(42, c.text));
    }
}

}  // namespace
