/*
 * Checks the exact text that osr_format_trace_line builds from a fixed time, a state, a status
 * code, a message, a source path, a line number and a system error, as well as the code-name table
 * behind osr_error_text and osr_error_names. Most tests go through Format, which always passes
 * "PATH" as the source file. The last test checks that an overlong line is cut, keeps its line
 * feed and writes nothing past the size it is given.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "osr_status.h"
#include "osr_trace_format.h"

namespace {

// Fields run day, month, year, hour, minute, second: {5, 3, 2016, 9, 7, 2} prints as " 5/ 3/2016
// 9: 7: 2".
const osr_trace_time kMarch5th2016 = {5, 3, 2016, 9, 7, 2};

std::string Format(int32_t state, int32_t code, const char* message, int line, int systemError)
{
    // Sized to OSR_TRACE_LINE_SIZE, so the returned string never needs more room than the
    // formatter is told it has.
    char buffer[OSR_TRACE_LINE_SIZE];
    osr_format_trace_line(buffer, sizeof buffer, &kMarch5th2016, state, code, message, "PATH",
                          line, systemError);
    return buffer;
}

TEST(TraceFormat, DocumentedExampleLineByteForByte)
{
    // An empty message still leaves both spaces, so the text reads ":  [" with two spaces between
    // the colon and the bracket.
    EXPECT_EQ(" 5/ 3/2016  9: 7: 2 Error 25[OSR_INVALID_HANDLE] at state 3:  [PATH line 151] "
              "(winerror 5)\n",
              Format(3, OSR_INVALID_HANDLE, "", 151, 5));
}

TEST(TraceFormat, MessageStandsBetweenColonAndBracket)
{
    EXPECT_EQ(" 5/ 3/2016  9: 7: 2 Error 22[OSR_UNINITIALIZED_HANDLE] at state 6: Handle without "
              "delete access [PATH line 284] (winerror 5)\n",
              Format(6, OSR_UNINITIALIZED_HANDLE, "Handle without delete access", 284, 5));
}

TEST(TraceFormat, TwoDigitFieldsAreBlankPaddedNotZeroPadded)
{
    const osr_trace_time late = {31, 12, 2026, 23, 59, 58};
    char buffer[OSR_TRACE_LINE_SIZE];
    osr_format_trace_line(buffer, sizeof buffer, &late, 4, OSR_SYSTEM_ERROR, "", "P", 677, 1063);
    EXPECT_STREQ("31/12/2026 23:59:58 Error 9[OSR_SYSTEM_ERROR] at state 4:  [P line 677] "
                 "(winerror 1063)\n",
                 buffer);
}

TEST(TraceFormat, CodesWithoutTextAreNotDefined)
{
    // Codes just outside the defined ones (30, 99, 110) and far beyond them must all map to the
    // same fallback text.
    for (int32_t code : {30, 99, 110, 1499, 1500, 1501, 100000}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ("ERROR CODE NOT DEFINED", osr_error_text(code));
        // The fallback text is also what appears in brackets after the number in a formatted line.
        EXPECT_NE(std::string::npos, Format(1, code, "", 1, 0).find("[ERROR CODE NOT DEFINED]"));
    }
}

TEST(TraceFormat, EveryDefinedCodeHasItsOwnName)
{
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "OSR_SUCCESS =0"}, {1, "OSR_PROBLEM"}, {4, "OSR_NOT_SUPORTED"},
        {7, "OSR_CANNOT_ACCESS_RESSOURCE"}, {26, "OSR_CORRUPTED_DATAS"},
        {27, "OSR_SUCCESS_WITH_INFORMATIONS"}, {28, "OSR_ACCEPTABLE_ERROR"},
        {29, "OSR_UNKNOWN_ERROR"}, {100, "OSR_COMM_ERROR"}, {102, "OSR_COMM_UNSUPORTED_MODE"},
        {109, "OSR_COMM_ACCEPT_ERROR"},
    };
    // The names are kept as written, with their spellings and the " =0" of code 0.
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, osr_error_text(c.code)) << c.code;

    int withText = 0;
    // Counts the table entries whose text is not empty.
    for (const char* name : osr_error_names)
        withText += name[0] != '\0';
    // Exactly 40 codes have a name; with the undefined codes probed above, this fits the ranges 0
    // to 29 and 100 to 109.
    EXPECT_EQ(30 + 10, withText);
}

TEST(TraceFormat, OverlongLineIsCutAndKeepsItsLineFeed)
{
    const std::string message(3000, 'm');
    // The 16 spare bytes, prefilled with 'X', show any write beyond the size passed to the
    // formatter.
    char buffer[OSR_TRACE_LINE_SIZE + 16];
    memset(buffer, 'X', sizeof buffer);
    osr_format_trace_line(buffer, OSR_TRACE_LINE_SIZE, &kMarch5th2016, 1, OSR_SYSTEM_ERROR,
                          message.c_str(), "PATH", 1, 0);
    // A cut line fills the whole size: OSR_TRACE_LINE_SIZE - 2 bytes of text ending in '\n', then
    // the terminating zero.
    EXPECT_EQ(OSR_TRACE_LINE_SIZE - 1, strlen(buffer));
    EXPECT_EQ('\n', buffer[OSR_TRACE_LINE_SIZE - 2]);
    for (size_t i = OSR_TRACE_LINE_SIZE; i < sizeof buffer; ++i)
        ASSERT_EQ('X', buffer[i]) << "written past the buffer at " << i;
}

}  // namespace
