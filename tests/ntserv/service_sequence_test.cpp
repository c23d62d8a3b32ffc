// The sequences, the handler and osr_set_status in-process: every report is
// caught on its way to the SCM, so the exact report sequence can be checked,
// also for the shutdown control that Wine's SCM refuses to send.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "osr_service.h"
#include "test_support.h"

namespace {

// One call of a scripted hook: which hook, and the attempt number it was given.
struct HookCall {
    std::string hook;
    int32_t attempt;
};

// Every status report the code under test sent, in order.
std::vector<SERVICE_STATUS> g_reports;
std::vector<BOOL> g_reportResults;  // consumed in order; TRUE once empty
std::vector<HookCall> g_hookCalls;
// Looking up a hook with no script creates an empty queue, so it returns 0.
std::map<std::string, std::deque<int32_t>> g_hookResults;  // 0 once empty

// Stands in for the SCM report call: records the status, returns the next scripted result, and
// sets last error so a traced failure carries ERROR_INVALID_DATA.
BOOL WINAPI RecordReport(SERVICE_STATUS_HANDLE, LPSERVICE_STATUS status)
{
    g_reports.push_back(*status);
    BOOL result = TRUE;
    if (!g_reportResults.empty()) {
        result = g_reportResults.front();
        g_reportResults.erase(g_reportResults.begin());
    }
    SetLastError(result ? ERROR_SUCCESS : ERROR_INVALID_DATA);
    return result;
}

// Logs the call and pops the next scripted result for that hook, or returns 0 when none is left.
int32_t ScriptedHook(const char* name, int32_t attempt)
{
    g_hookCalls.push_back({name, attempt});
    std::deque<int32_t>& results = g_hookResults[name];
    if (results.empty()) {
        return 0;
    }
    const int32_t result = results.front();
    results.pop_front();
    return result;
}

}  // namespace

// These definitions give the framework's hooks their test behaviour: each logs its call and
// returns its scripted result.
int32_t osr_hook_start(int32_t attempt) { return ScriptedHook("start", attempt); }
int32_t osr_hook_stop(int32_t attempt) { return ScriptedHook("stop", attempt); }
int32_t osr_hook_pause(int32_t attempt) { return ScriptedHook("pause", attempt); }
int32_t osr_hook_continue(int32_t attempt) { return ScriptedHook("continue", attempt); }
int32_t osr_hook_shutdown(int32_t attempt) { return ScriptedHook("shutdown", attempt); }

namespace {

class Sequences : public ::testing::Test {
protected:
    // Also called by hand inside loops; it clears the records and scripts, sets the
    // accepted-controls mask the settled checks expect, and routes reports to RecordReport.
    void SetUp() override
    {
        g_reports.clear();
        g_reportResults.clear();
        g_hookCalls.clear();
        g_hookResults.clear();
        osr_controls_accepted = 7;
        osr_report_status = RecordReport;
    }
    // Restores the real report call so later tests in this process report to the SCM.
    void TearDown() override { osr_report_status = SetServiceStatus; }

    // The checkpoint of a pending report is whatever the process counter holds:
    // it counts over the whole life of the process and is never reset.
    static void ExpectPending(const SERVICE_STATUS& report, DWORD state, DWORD checkpoint)
    {
        EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), report.dwServiceType);
        EXPECT_EQ(state, report.dwCurrentState);
        // A pending report accepts no controls and asks for 1000 ms before the next one.
        EXPECT_EQ(0u, report.dwControlsAccepted);
        EXPECT_EQ(checkpoint, report.dwCheckPoint);
        EXPECT_EQ(1000u, report.dwWaitHint);
        EXPECT_EQ(0u, report.dwWin32ExitCode);
        EXPECT_EQ(0u, report.dwServiceSpecificExitCode);
    }
    static void ExpectSettled(const SERVICE_STATUS& report, DWORD state)
    {
        EXPECT_EQ(static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS), report.dwServiceType);
        EXPECT_EQ(state, report.dwCurrentState);
        // A settled report carries the mask that SetUp set.
        EXPECT_EQ(7u, report.dwControlsAccepted);
        EXPECT_EQ(0u, report.dwCheckPoint);
        EXPECT_EQ(0u, report.dwWaitHint);
        EXPECT_EQ(0u, report.dwWin32ExitCode);
        EXPECT_EQ(0u, report.dwServiceSpecificExitCode);
    }
};

TEST_F(Sequences, EachControlReportsItsPendingThenItsSettledState)
{
    struct Case {
        DWORD control;
        const char* hook;
        DWORD pending;
        DWORD settled;
    } cases[] = {
        {SERVICE_CONTROL_STOP, "stop", SERVICE_STOP_PENDING, SERVICE_STOPPED},
        {SERVICE_CONTROL_PAUSE, "pause", SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
        {SERVICE_CONTROL_CONTINUE, "continue", SERVICE_CONTINUE_PENDING, SERVICE_RUNNING},
        {SERVICE_CONTROL_SHUTDOWN, "shutdown", SERVICE_STOP_PENDING, SERVICE_STOPPED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hook);
        // Resets the records for each case; the checkpoint counter carries over from earlier cases
        // and tests.
        SetUp();
        const DWORD checkpoint = static_cast<DWORD>(osr_checkpoint);
        // E.g. with the counter at 5, the pending report carries 5, the settled one 0, and the
        // counter is 6 afterwards.
        osr_service_handler(c.control);
        ASSERT_EQ(2u, g_reports.size());
        ExpectPending(g_reports[0], c.pending, checkpoint);
        ExpectSettled(g_reports[1], c.settled);
        ASSERT_EQ(1u, g_hookCalls.size());
        EXPECT_EQ(c.hook, g_hookCalls[0].hook);
        EXPECT_EQ(0, g_hookCalls[0].attempt);
        EXPECT_EQ(static_cast<int32_t>(checkpoint + 1), osr_checkpoint);
    }
}

TEST_F(Sequences, StartSequenceReportsRunningAndReturnsTheReportsCode)
{
    const DWORD checkpoint = static_cast<DWORD>(osr_checkpoint);
    EXPECT_EQ(OSR_SUCCESS, osr_start_sequence());
    ASSERT_EQ(2u, g_reports.size());
    ExpectPending(g_reports[0], SERVICE_START_PENDING, checkpoint);
    ExpectSettled(g_reports[1], SERVICE_RUNNING);

    SetUp();
    // The first report succeeds and the second (running) fails: the sequence returns a system
    // error after those two reports.
    g_reportResults = {TRUE, FALSE};
    EXPECT_EQ(OSR_SYSTEM_ERROR, osr_start_sequence());
    EXPECT_EQ(2u, g_reports.size());
}

TEST_F(Sequences, UnfinishedHookIsCalledAgainAfterANewPendingReport)
{
    // Hook results 1, 1, 0: each 1 (unfinished) brings a new pending report with the next
    // checkpoint and another call with the next attempt, and 0 finishes, so three pending reports,
    // one settled and attempts 0 to 2.
    g_hookResults["pause"] = {1, 1, 0};
    const DWORD checkpoint = static_cast<DWORD>(osr_checkpoint);
    EXPECT_EQ(OSR_SUCCESS, osr_pause_sequence());
    ASSERT_EQ(4u, g_reports.size());
    ExpectPending(g_reports[0], SERVICE_PAUSE_PENDING, checkpoint);
    ExpectPending(g_reports[1], SERVICE_PAUSE_PENDING, checkpoint + 1);
    ExpectPending(g_reports[2], SERVICE_PAUSE_PENDING, checkpoint + 2);
    ExpectSettled(g_reports[3], SERVICE_PAUSED);
    ASSERT_EQ(3u, g_hookCalls.size());
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(attempt, g_hookCalls[attempt].attempt);
    }
}

TEST_F(Sequences, FailingHookLeavesTheServicePending)
{
    // A result of 2 is neither finished nor unfinished: the sequence ends with an overrun, no
    // settled report follows, and the state stays start pending.
    g_hookResults["start"] = {2};
    EXPECT_EQ(OSR_STATEMENT_OVERRUN, osr_start_sequence());
    ASSERT_EQ(1u, g_reports.size());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), g_reports[0].dwCurrentState);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_START_PENDING), osr_current_state());
}

TEST_F(Sequences, FailedPendingReportEndsAnUnfinishedHookAndIsTraced)
{
    testsupport::TraceCapture capture;
    ASSERT_TRUE(capture.started());
    // The first pending report fails while the stop hook says unfinished: the hook is not called
    // again, the sequence returns an overrun, and the trace carries RecordReport's last error.
    g_reportResults = {FALSE};
    g_hookResults["stop"] = {1};

    EXPECT_EQ(OSR_STATEMENT_OVERRUN, osr_stop_sequence());
    EXPECT_EQ(1u, g_reports.size());
    EXPECT_EQ(1u, g_hookCalls.size());

    const std::string line = capture.WaitForLine("line 386", 5000);
    EXPECT_NE(std::string::npos,
              line.find("Error 9[OSR_SYSTEM_ERROR] at state 0:  [NTServ\\osr_service.cpp line "
                        "386] (winerror 13)"))
        << line;
}

TEST_F(Sequences, FailedPendingReportWithAFinishedHookStillReportsTheSettledState)
{
    // The pending report fails, but the continue hook finishes with its default 0, so running is
    // still reported and the sequence succeeds.
    g_reportResults = {FALSE};
    EXPECT_EQ(OSR_SUCCESS, osr_continue_sequence());
    ASSERT_EQ(2u, g_reports.size());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), g_reports[1].dwCurrentState);
}

TEST_F(Sequences, InterrogationRepeatsTheLastState)
{
    // osr_set_status sends a report itself, hence two reports after the interrogation; repeating a
    // settled state does not move the counter.
    osr_set_status(SERVICE_RUNNING);
    const int32_t checkpoint = osr_checkpoint;
    osr_service_handler(SERVICE_CONTROL_INTERROGATE);
    ASSERT_EQ(2u, g_reports.size());
    ExpectSettled(g_reports[1], SERVICE_RUNNING);
    EXPECT_EQ(checkpoint, osr_checkpoint);

    // A pending state is reported again with the next checkpoint.
    osr_set_status(SERVICE_STOP_PENDING);
    osr_service_handler(SERVICE_CONTROL_INTERROGATE);
    ASSERT_EQ(4u, g_reports.size());
    // The repeated pending report takes the checkpoint after the one osr_set_status sent.
    ExpectPending(g_reports[3], SERVICE_STOP_PENDING, g_reports[2].dwCheckPoint + 1);
}

TEST_F(Sequences, OtherControlCodesDoNothing)
{
    // None of these codes produces a report or a hook call.
    for (DWORD control : {0u, 6u, 7u, 16u, 128u, 255u}) {
        osr_service_handler(control);
    }
    EXPECT_TRUE(g_reports.empty());
    EXPECT_TRUE(g_hookCalls.empty());
}

}  // namespace
