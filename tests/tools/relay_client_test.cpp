/*
 * Tests RelayClientPipe and the relayclient tool against FakeRelayWorker, which plays the
 * service's side on a thread. RelayClientPipe creates the named pipe and waits for a connection.
 * Each worker keeps opening that name as a client until it succeeds, then reads requests, parses
 * them with ParseRelayRequest and answers with the relay protocol builders. The replies are
 * predictable: the given handle for handle queries, and the command reversed plus status 0x9000
 * for commands. That lets the tests check the pipe name, the framing limits, the close on bad
 * input and the pairing of one worker with one pipe instance.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "relay_client_pipe.h"
#include "relay_protocol.h"
#include "test_support.h"
#include "tool_process.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The expected pipe name below is "\\.\pipe\", then this path in lower case, then a fixed suffix.
const char kDevicePath[] = "\\\\?\\USBSTOR#Disk&Ven_HelMark#Tool1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
const char kPipeName[] =
    "\\\\.\\pipe\\\\\\?\\usbstor#disk&ven_helmark#tool1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"
    "kaldron csp v1.0";

// Plays the service's side of one connection: opens the pipe as client and
// answers handle queries with its handle and commands with the command reversed
// and status 0x9000; closes the connection on anything that does not frame.
class FakeRelayWorker {
public:
    // The thread starts at once and keeps retrying the open, so the worker can be created before
    // the pipe exists.
    explicit FakeRelayWorker(int32_t handle) : handle_(handle)
    {
        thread_ = std::thread([this] { Run(); });
    }
    // Declare the worker before the pipe objects: it ends once the client's end
    // of its connection is gone.
    ~FakeRelayWorker()
    {
        // stop_ only cuts short the wait for the pipe to appear; a connected worker leaves its
        // loop only when a read or write fails, which is why the client's end must close first.
        stop_ = true;
        thread_.join();
    }
    bool connected() const { return connected_; }

private:
    void Run()
    {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        // Retries for up to 20 seconds. The lambda also returns true once stop_ is set, so the
        // destructor never waits out the full time.
        testsupport::WaitUntil(
            [&] {
                pipe = CreateFileA(kPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
                return pipe != INVALID_HANDLE_VALUE || stop_;
            },
            20000);
        // The wait ended by stop_ or by timeout without a connection, so connected() stays false.
        if (pipe == INVALID_HANDLE_VALUE) {
            return;
        }
        connected_ = true;
        // Both buffers are sized to the protocol maxima, so the largest request and reply each fit
        // in one read or write.
        std::vector<uint8_t> request(RELAY_REQUEST_MAX);
        std::vector<uint8_t> response(RELAY_RESPONSE_MAX);
        DWORD read = 0;
        while (ReadFile(pipe, request.data(), RELAY_REQUEST_MAX, &read, nullptr)) {
            RelayRequestView view;
            // Any request that does not parse ends the loop and closes the pipe; the
            // malformed-request tests rely on this.
            if (!ParseRelayRequest(request.data(), read, &view)) {
                break;
            }
            size_t size = 0;
            if (view.type == RELAY_TYPE_HANDLE_QUERY) {
                size = BuildHandleResponse(response.data(), response.size(), request.data(), handle_);
            } else {
                Bytes reply(view.command, view.command + view.commandLength);
                // Reversing makes each reply depend on its command in a way the tests can predict,
                // for example 00 84 00 00 08 becomes 08 00 00 84 00.
                std::reverse(reply.begin(), reply.end());
                size = BuildCommandResponse(response.data(), response.size(), request.data(),
                                            reply.data(), static_cast<uint32_t>(reply.size()), 0x9000);
            }
            DWORD written = 0;
            if (!WriteFile(pipe, response.data(), static_cast<DWORD>(size), &written, nullptr)) {
                break;
            }
        }
        CloseHandle(pipe);
    }

    int32_t handle_;
    // Atomic because the test thread and the worker thread both touch these flags.
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::thread thread_;
};

TEST(RelayClientPipe, NamesThePipeLikeTheServiceAndExchangesThroughIt)
{
    FakeRelayWorker worker(0x1234);
    RelayClientPipe pipe;
    // Creates one pipe instance; its name must match what the service side opens.
    ASSERT_TRUE(pipe.Create(kDevicePath, "", 1)) << pipe.LastError();
    EXPECT_EQ(kPipeName, pipe.PipeName());
    ASSERT_TRUE(pipe.WaitForConnection(20000)) << pipe.LastError();

    int32_t handle = 0;
    ASSERT_TRUE(pipe.QueryHandle(&handle)) << pipe.LastError();
    EXPECT_EQ(0x1234, handle);

    Bytes reply;
    uint16_t statusWord = 0;
    ASSERT_TRUE(pipe.Exchange({0x00, 0x84, 0x00, 0x00, 0x08}, &reply, &statusWord)) << pipe.LastError();
    EXPECT_EQ((Bytes{0x08, 0x00, 0x00, 0x84, 0x00}), reply);
    EXPECT_EQ(0x9000, statusWord);

    // An empty command is still a valid exchange and comes back as an empty reply.
    ASSERT_TRUE(pipe.Exchange({}, &reply, &statusWord));
    EXPECT_TRUE(reply.empty());

    // The largest command and the largest reply the records allow.
    const Bytes longest(RELAY_COMMAND_MAX, 0x5a);
    ASSERT_TRUE(pipe.Exchange(longest, &reply, &statusWord)) << pipe.LastError();
    // A run of equal bytes reversed is itself, so the largest reply equals the command.
    EXPECT_EQ(longest, reply);
    // One byte past the maximum is refused by the client.
    EXPECT_FALSE(pipe.Exchange(Bytes(RELAY_COMMAND_MAX + 1), &reply, &statusWord));
}

TEST(RelayClientPipe, ConnectionWaitEndsAtItsDeadlineWithoutAService)
{
    RelayClientPipe pipe;
    ASSERT_TRUE(pipe.Create(kDevicePath, "", 1));
    // No worker exists, so the 200 ms wait ends with ERROR_TIMEOUT.
    EXPECT_FALSE(pipe.WaitForConnection(200));
    EXPECT_EQ(static_cast<DWORD>(ERROR_TIMEOUT), pipe.LastError());
}

TEST(RelayClientPipe, MalformedRequestIsSeenAsTheServiceClosingThePipe)
{
    FakeRelayWorker worker(7);
    RelayClientPipe pipe;
    ASSERT_TRUE(pipe.Create(kDevicePath, "", 1));
    ASSERT_TRUE(pipe.WaitForConnection(20000));

    const uint8_t unknownType[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    // The worker's parser refuses these bytes and closes its end; the client has to notice that
    // close, after which a query fails.
    ASSERT_TRUE(pipe.SendRaw(unknownType, sizeof unknownType));
    EXPECT_TRUE(pipe.WaitForServiceClose(10000)) << pipe.LastError();

    int32_t handle = 0;
    EXPECT_FALSE(pipe.QueryHandle(&handle));
}

// Two instances under one name and two workers. Which worker connects to which instance is not
// fixed, so the test only checks that the handles differ and are the two given.
TEST(RelayClientPipe, EachInstanceGetsItsOwnConnection)
{
    FakeRelayWorker workerA(100);
    FakeRelayWorker workerB(200);
    RelayClientPipe first;
    RelayClientPipe second;
    ASSERT_TRUE(first.Create(kDevicePath, "", 2));
    ASSERT_TRUE(second.Create(kDevicePath, "", 2));
    ASSERT_TRUE(first.WaitForConnection(20000));
    ASSERT_TRUE(second.WaitForConnection(20000));

    int32_t handleFirst = 0;
    int32_t handleSecond = 0;
    ASSERT_TRUE(first.QueryHandle(&handleFirst));
    ASSERT_TRUE(second.QueryHandle(&handleSecond));
    EXPECT_NE(handleFirst, handleSecond);
    EXPECT_TRUE((handleFirst == 100 && handleSecond == 200) || (handleFirst == 200 && handleSecond == 100));
}

TEST(RelayClientTool, PrintsEachResponseWithStatusWordAndTime)
{
    FakeRelayWorker worker(0x1234);
    std::string output;
    DWORD exitCode = 1;
    ASSERT_TRUE(tooltest::RunCapturing(
        "\"" + tooltest::ToolPath("relayclient.exe") + "\" --path \"" + kDevicePath +
            "\" --timeout 20 handle apdu 0084000008 raw 0300000002000000A1B2",
        60000, &exitCode, &output));
    EXPECT_EQ(0u, exitCode) << output;
    EXPECT_NE(std::string::npos, output.find(std::string("pipe ") + kPipeName)) << output;
    // 0x1234 is 4660 in decimal. The trailing space in each expected line is where the timing
    // follows.
    EXPECT_NE(std::string::npos, output.find("handle: 4660 (0x00001234) ")) << output;
    EXPECT_NE(std::string::npos, output.find("apdu 0084000008 -> 0800008400 sw 9000 ")) << output;
    // The worker reverses the raw record's two command bytes A1 B2 into B2 A1, and the status 90
    // 00 follows them in the printed payload.
    EXPECT_NE(std::string::npos, output.find("raw 0300000002000000A1B2 -> type 3 payload B2A19000 "))
        << output;
}

TEST(RelayClientTool, FailsWhenTheServiceClosesTheConnection)
{
    FakeRelayWorker worker(1);
    std::string output;
    DWORD exitCode = 0;
    ASSERT_TRUE(tooltest::RunCapturing("\"" + tooltest::ToolPath("relayclient.exe") + "\" --path \"" +
                                           kDevicePath + "\" --timeout 20 raw 0500000000000000 handle",
                                       60000, &exitCode, &output));
    // The worker closes on this record, so the tool prints "no response" and exits with 1.
    EXPECT_EQ(1u, exitCode) << output;
    EXPECT_NE(std::string::npos, output.find("raw 0500000000000000: no response")) << output;
}

}  // namespace
