// The test service run by Wine's SCM: start, the controls, the end of the
// process, removal of a running service, and Wine's own sc.exe as a client.
#include <gtest/gtest.h>

#include <string>

#include "service_scm_support.h"
#include "test_support.h"

namespace {

// Deadline in milliseconds for every WaitForState call here, covering a start, a control or a stop
// carried out by the service's own process.
const DWORD kStateWaitMs = 20000;

// Fixture that captures the framework's trace lines for the whole test; SetUp aborts the test when
// the capture did not start, so no later trace check runs against an empty capture.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(capture_.started()); }

    // Opens the service's process for waiting on its end.
    static HANDLE OpenServiceProcess(const ScmService& service)
    {
        // The process id comes from the SCM's status, so the service must already have a process;
        // a service without one reports id 0, for which OpenProcess fails and returns null, which
        // the callers assert against.
        return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           service.Status().dwProcessId);
    }

    testsupport::TraceCapture capture_;
};

TEST_F(ServiceControl, FromAConsoleWithoutTheScmTheRunGivesUp)
{
    // With an empty name the destructor skips the SCM clean-up, and with no settings file none is
    // written; the run starts from the test's console, not from the SCM.
    TestService service("", "");
    // Wine's dispatcher fails after about 10 s instead of at once (still within
    // the 12.5 s registration wait).
    EXPECT_EQ(0, service.Run("", 60000));
    // The 60 s Run deadline leaves the roughly 10 s failure uncut; the trace is then searched for
    // up to 5 s by its site marker.
    const std::string line = capture_.WaitForLine("line 677]", 5000);
    EXPECT_NE(std::string::npos,
              line.find("Error 9[OSR_SYSTEM_ERROR] at state 4:  [NTServ\\osr_service.cpp line 677]"))
        << line;
}

TEST_F(ServiceControl, ControlsGiveTheirStatesAndStopEndsTheProcess)
{
    // A name unique to this process keeps separate runs of the suite from colliding in the shared
    // SCM database.
    const std::string name = UniqueServiceName("controls");
    TestService installed(name, ServiceSettings(name));
    // Exit code 0 alone does not prove installation, since failing runs also exit 0, hence the
    // exists check that follows.
    ASSERT_EQ(0, installed.Run("-i"));
    ScmService service(name);
    ASSERT_TRUE(service.exists());

    ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr)) << GetLastError();
    ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, kStateWaitMs));
    SERVICE_STATUS_PROCESS status = service.Status();
    // The settled running report carries the same accepted-controls mask the in-process sequence
    // tests expect, with no checkpoint and no wait hint.
    EXPECT_EQ(7u, status.dwControlsAccepted);
    EXPECT_EQ(0u, status.dwCheckPoint);
    EXPECT_EQ(0u, status.dwWaitHint);

    // Each step pairs a control with the state the service must settle in; an interrogation must
    // leave the previous state unchanged.
    struct Step {
        DWORD control;
        DWORD settled;
    } steps[] = {
        {SERVICE_CONTROL_PAUSE, SERVICE_PAUSED},
        {SERVICE_CONTROL_INTERROGATE, SERVICE_PAUSED},
        {SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING},
        {SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING},
    };
    for (const Step& step : steps) {
        // Failures inside the loop are tagged with the numeric control code.
        SCOPED_TRACE(step.control);
        SERVICE_STATUS reported = {};
        EXPECT_TRUE(ControlService(service.handle(), step.control, &reported)) << GetLastError();
        // ControlService hands back the status at the moment of the call, which may still be
        // pending, so the test waits for the settled state rather than checking reported.
        ASSERT_TRUE(service.WaitForState(step.settled, kStateWaitMs));
        status = service.Status();
        EXPECT_EQ(7u, status.dwControlsAccepted);
        EXPECT_EQ(0u, status.dwCheckPoint);
    }

    // Opened before the stop, while the SCM still reports the service's process id.
    HANDLE process = OpenServiceProcess(service);
    ASSERT_NE(nullptr, process);
    SERVICE_STATUS reported = {};
    EXPECT_TRUE(ControlService(service.handle(), SERVICE_CONTROL_STOP, &reported));
    EXPECT_TRUE(service.WaitForState(SERVICE_STOPPED, kStateWaitMs));
    EXPECT_EQ(7u, service.Status().dwControlsAccepted);
    // The main thread notices the stop within its one-second poll.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    // Starts at 1 so that a failed GetExitCodeProcess cannot pass the zero check by chance.
    DWORD exitCode = 1;
    EXPECT_TRUE(GetExitCodeProcess(process, &exitCode));
    EXPECT_EQ(0u, exitCode);
    CloseHandle(process);
    // No trace line naming the service's source file means no error site was hit during the whole
    // run.
    for (const std::string& line : capture_.Lines()) {
        EXPECT_EQ(std::string::npos, line.find("osr_service.cpp")) << line;
    }
}

TEST_F(ServiceControl, RemovalStopsARunningServiceFirst)
{
    const std::string name = UniqueServiceName("remove");
    TestService installed(name, ServiceSettings(name));
    ASSERT_EQ(0, installed.Run("-i"));
    // Declared outside the block so it outlives the ScmService, whose handles are closed at the
    // block's end before the removal runs.
    HANDLE process = nullptr;
    {
        ScmService service(name);
        ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr));
        ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, kStateWaitMs));
        process = OpenServiceProcess(service);
        ASSERT_NE(nullptr, process);
    }

    // Removal of a running service must stop it first: its process has to end and the service must
    // then be gone from the SCM.
    EXPECT_EQ(0, installed.Run("-u"));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 10000));
    CloseHandle(process);
    EXPECT_FALSE(ScmService(name).exists());
    // An empty result after a 500 ms wait means the removal site traced no error.
    EXPECT_EQ("", capture_.WaitForLine("line 284]", 500));
}

TEST_F(ServiceControl, RemovalOfAServiceStillStartingFailsAtTheStopStep)
{
    const std::string name = UniqueServiceName("starting");
    // The extra settings line keeps the service reporting start pending long enough for the
    // removal below to catch it there.
    TestService installed(name, ServiceSettings(name, "TestStartPendingRounds=15\r\n"));
    ASSERT_EQ(0, installed.Run("-i"));
    ScmService service(name);
    ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr));
    ASSERT_TRUE(service.WaitForState(SERVICE_START_PENDING, kStateWaitMs));
    // Pending start reports advance the checkpoint.
    const DWORD first = service.Status().dwCheckPoint;
    // Polls for up to 5 s until a later report carries a higher checkpoint than the first one
    // read.
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return service.Status().dwCheckPoint > first; }, 5000));

    // The removal run still exits 0; its failure shows only in the trace, and the service stays
    // installed.
    EXPECT_EQ(0, installed.Run("-u"));
    const std::string line = capture_.WaitForLine("line 284]", 5000);
    EXPECT_NE(std::string::npos,
              line.find("Error 9[OSR_SYSTEM_ERROR] at state 5:  [NTServ\\osr_service.cpp line 284]"))
        << line;
    EXPECT_TRUE(ScmService(name).exists());
}

TEST_F(ServiceControl, RemovalGivesUpOnAServiceThatNeverFinishesStopping)
{
    const std::string name = UniqueServiceName("stuck");
    // The stop is kept pending for so many rounds that it does not finish within the removal's own
    // wait.
    TestService installed(name, ServiceSettings(name, "TestStopPendingRounds=100000\r\n"));
    ASSERT_EQ(0, installed.Run("-i"));
    {
        ScmService service(name);
        ASSERT_TRUE(StartServiceA(service.handle(), 0, nullptr));
        ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, kStateWaitMs));
    }

    // A 120 s deadline leaves room for the removal's wait on the stop to run out before the trace
    // is checked.
    EXPECT_EQ(0, installed.Run("-u", 120000));
    const std::string line = capture_.WaitForLine("line 284]", 5000);
    EXPECT_NE(std::string::npos,
              line.find("Error 9[OSR_SYSTEM_ERROR] at state 5:  [NTServ\\osr_service.cpp line 284]"))
        << line;
    // The service is left in stop pending; the destructor's RemoveServiceByForce then ends its
    // process and deletes it.
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), ScmService(name).Status().dwCurrentState);
}

// Wine's sc.exe: a real client that nobody here wrote.
TEST_F(ServiceControl, WineScQueriesStartsAndStopsTheService)
{
    const std::string name = UniqueServiceName("sc");
    TestService installed(name, ServiceSettings(name));
    ASSERT_EQ(0, installed.Run("-i"));

    // Only the state word in sc's text output is matched.
    std::string output = CommandOutput("sc query " + name);
    EXPECT_NE(std::string::npos, output.find("STOPPED")) << output;

    // sc start's output is kept so that it is shown if the service never reaches running.
    output = CommandOutput("sc start " + name);
    ScmService service(name);
    ASSERT_TRUE(service.WaitForState(SERVICE_RUNNING, kStateWaitMs)) << output;
    output = CommandOutput("sc query " + name);
    EXPECT_NE(std::string::npos, output.find("RUNNING")) << output;

    output = CommandOutput("sc stop " + name);
    EXPECT_TRUE(service.WaitForState(SERVICE_STOPPED, kStateWaitMs)) << output;
    output = CommandOutput("sc query " + name);
    EXPECT_NE(std::string::npos, output.find("STOPPED")) << output;
}

}  // namespace
