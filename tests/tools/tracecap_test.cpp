/*
 * Runs tracecap as a child process and checks two things: that debug output this process writes
 * comes back prefixed with this process's id, and that a second reader is refused while a
 * TraceCapture in this process already holds the debug output.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "test_support.h"
#include "tool_process.h"

namespace {

// The tool writes text mode: lines end in CR LF on Windows.
std::string ReadLines(const std::string& path)
{
    std::string text = testsupport::ReadFileText(path);
    // Removing every CR makes the searches below the same whether or not lines end in CR LF.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

TEST(Tracecap, PrintsDebuggerOutputPrefixedWithTheWritersProcessId)
{
    char directory[MAX_PATH];
    GetTempPathA(sizeof directory, directory);
    const std::string outFile = std::string(directory) + "tracecap-test.txt";
    // Deleted first, so text left over from an earlier run cannot satisfy the searches.
    DeleteFileA(outFile.c_str());
    // tracecap is told to follow this process by --pid, so every line it writes should carry this
    // prefix.
    const std::string ownPrefix = "[" + std::to_string(GetCurrentProcessId()) + "] ";

    testsupport::ChildProcess tracecap;
    ASSERT_TRUE(tracecap.Start("\"" + tooltest::ToolPath("tracecap.exe") + "\" --seconds 60 --pid " +
                               std::to_string(GetCurrentProcessId()) + " --out \"" + outFile + "\""));

    // Output written before the reader is up goes nowhere, so keep writing until
    // a line arrives.
    const bool arrived = testsupport::WaitUntil(
        [&] {
            OutputDebugStringA("tracecap probe line\n");
            return ReadLines(outFile).find(ownPrefix + "tracecap probe line\n") !=
                   std::string::npos;
        },
        20000);
    EXPECT_TRUE(arrived) << ReadLines(outFile);

    // Has no trailing line feed, so it must come back as two prefixed lines, each ending in a line
    // feed.
    OutputDebugStringA("two\nlines");
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return ReadLines(outFile).find(ownPrefix + "two\n" + ownPrefix + "lines\n") !=
                   std::string::npos;
        },
        10000))
        << ReadLines(outFile);

    // --seconds 60 would outlive the test, so the child is killed.
    tracecap.Kill();
    DeleteFileA(outFile.c_str());
}

TEST(Tracecap, ASecondReaderIsRefused)
{
    // This process's own capture holds the debug output, so tracecap, limited to one second, has
    // to give up with exit code 1.
    testsupport::TraceCapture capture;
    ASSERT_TRUE(capture.started());
    std::string output;
    DWORD exitCode = 0;
    ASSERT_TRUE(tooltest::RunCapturing("\"" + tooltest::ToolPath("tracecap.exe") + "\" --seconds 1",
                                       20000, &exitCode, &output));
    EXPECT_EQ(1u, exitCode);
    EXPECT_NE(std::string::npos, output.find("another reader runs")) << output;
}

}  // namespace
