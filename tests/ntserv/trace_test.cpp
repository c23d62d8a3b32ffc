/*
 * Runs osr_trace end to end through OutputDebugStringA and reads its lines back with a
 * TraceCapture. The fixture makes sure the capture has started and empties the shared osr_message
 * before each test. The tests check the line's layout and local-time stamp, that codes of zero or
 * below print nothing, and that every trace call empties osr_message. osr_set_message is checked
 * on its own for cutting long text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "osr_status.h"
#include "osr_trace.h"
#include "test_support.h"

namespace {

// osr_trace through the real debugger output: what a user of the trace tool sees.
class TraceOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only one reader of debugger output can be active at a time, so a test cannot run while
        // another reader holds it.
        ASSERT_TRUE(capture_.started()) << "another debugger-output reader is running";
        // osr_message is a global shared by every test, so leftovers from an earlier test are
        // cleared first.
        osr_message[0] = '\0';
    }

    std::vector<std::string> OwnLines() const
    {
        // Keeps only the lines sent by this process, so output from other programs does not count.
        return capture_.LinesOf(GetCurrentProcessId());
    }

    testsupport::TraceCapture capture_;
};

TEST_F(TraceOutput, ErrorCodeReachesTheDebuggerAsOneLine)
{
    osr_set_message("Handle without delete access");
    osr_trace(6, OSR_UNINITIALIZED_HANDLE, osr_message, OSR_SOURCE_PATH, 284, 5);

    // Waits up to five seconds for the line; an empty result means it never arrived.
    const std::string line = capture_.WaitForLine("line 284", 5000);
    ASSERT_FALSE(line.empty());
    EXPECT_NE(std::string::npos,
              line.find(" Error 22[OSR_UNINITIALIZED_HANDLE] at state 6: Handle without delete "
                        "access [NTServ\\osr_service.cpp line 284] (winerror 5)\n"))
        << line;
    // Day/month/year hour:minute:second of the local time, blank padded.
    SYSTEMTIME now;
    GetLocalTime(&now);
    char year[8];
    snprintf(year, sizeof year, "/%4d ", now.wYear);
    // The year part starts at index 5: day (2 characters), '/', month (2 characters), then the
    // second '/', as in " 5/ 3/2016 ".
    EXPECT_EQ(line.find(year), 5u) << line;
    // Tracing empties the message buffer once the line is sent.
    EXPECT_STREQ("", osr_message);
}

TEST_F(TraceOutput, SuccessAndNegativeCodesPrintNothingButEmptyTheMessage)
{
    for (int32_t code : {0, -1, -25}) {
        osr_set_message("left over");
        osr_trace(1, code, osr_message, OSR_SOURCE_PATH, 151, 0);
        EXPECT_STREQ("", osr_message) << code;
    }
    // A marker line proves the reader was listening while the silent reports were made.
    OutputDebugStringA("marker after silent reports\n");
    ASSERT_FALSE(capture_.WaitForLine("marker after silent reports", 5000).empty());
    // The marker is the only line of this process, so none of the three silent reports produced
    // output.
    EXPECT_EQ(1u, OwnLines().size());
}

TEST(TraceMessage, LongTextIsCutToTheBuffer)
{
    const std::string text(5000, 't');
    osr_set_message(text.c_str());
    // The text is cut to OSR_MESSAGE_SIZE - 1 characters, leaving room for the terminating zero.
    EXPECT_EQ(OSR_MESSAGE_SIZE - 1, strlen(osr_message));
    // Not a fixture test, so it clears the shared buffer itself for the tests that follow.
    osr_message[0] = '\0';
}

}  // namespace
