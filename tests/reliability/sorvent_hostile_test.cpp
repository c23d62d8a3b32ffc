// Hostile input through the running service: clients that send random,
// truncated and oversized requests on many connections, and vanish in the
// middle, while a well-behaved client beside them keeps exchanging. The
// service must neither crash nor stop serving, and must close every device it
// opened.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "relay_client_pipe.h"
#include "relay_protocol.h"
#include "sorvent_installation.h"
#include "sorvent_observation.h"
#include "tagged_session.h"
#include "test_support.h"

namespace {

using reliability::Bytes;

const int kHostileClients = 8;
// The run is bounded in count; the deadline only guards against a service that
// stops answering, and is far beyond what a loaded machine needs.
const int kHostileRequests = 1500;
const int kGoodExchanges = 100;
const DWORD kHostileDeadlineMs = 180000;
const DWORD kConnectMs = 20000;
const DWORD kAnswerMs = 10000;
const uint32_t kSeed = 0x5EED0001;

void PutLittleEndian32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes RandomBytes(std::mt19937& random, size_t size)
{
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

// One hostile request: random bytes, requests whose length field lies, unknown
// types, short reads, and as often well-formed ones, so that connections last
// for several requests.
Bytes HostileRequest(std::mt19937& random)
{
    const uint32_t lengths[] = {0xFFFFFFFFu, 0x80000000u, RELAY_COMMAND_MAX + 1, 4096, 9};
    const uint32_t types[] = {0, 2, 4, 0xFFFFFFFFu, 0x00000103u};
    Bytes request;
    const unsigned kind = random() % 16;
    if (kind < 6) {  // handle query with trailing bytes
        request = RandomBytes(random, RELAY_HEADER_SIZE + random() % 32);
        PutLittleEndian32(request.data(), RELAY_TYPE_HANDLE_QUERY);
    } else if (kind < 9) {  // well formed, a random command
        request = RandomBytes(random, RELAY_HEADER_SIZE + random() % 300);
        PutLittleEndian32(request.data(), RELAY_TYPE_COMMAND);
        PutLittleEndian32(request.data() + 4, static_cast<uint32_t>(request.size() - 8));
    } else if (kind == 9) {
        request = RandomBytes(random, random() % 64);
    } else if (kind == 10) {
        request = RandomBytes(random, 1 + random() % RELAY_REQUEST_MAX);
    } else if (kind == 11) {  // cut short: the length field claims more than was sent
        request = RandomBytes(random, RELAY_HEADER_SIZE + random() % 200);
        PutLittleEndian32(request.data(), RELAY_TYPE_COMMAND);
        PutLittleEndian32(request.data() + 4,
                          static_cast<uint32_t>(request.size() - 8 + 1 + random() % 100));
    } else if (kind == 12) {  // length fields at and past the limits
        request = RandomBytes(random, RELAY_HEADER_SIZE + random() % 64);
        PutLittleEndian32(request.data(), RELAY_TYPE_COMMAND);
        PutLittleEndian32(request.data() + 4, lengths[random() % 5]);
    } else if (kind == 13) {
        request = RandomBytes(random, RELAY_HEADER_SIZE + random() % 64);
        PutLittleEndian32(request.data(), types[random() % 5]);
    } else {  // shorter than a header
        request = RandomBytes(random, 1 + random() % (RELAY_HEADER_SIZE - 1));
    }
    return request;
}

struct HostileTotals {
    std::atomic<int> requests{0};
    std::atomic<int> connections{0};
    std::atomic<bool> enough{false};
    std::mutex mutex;
    std::vector<std::string> faults;

    void Fault(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (faults.size() < 20) {
            faults.push_back(text);
        }
    }
};

// One connection of a hostile client: requests until the service closes it,
// the client vanishes, or a few requests have gone through. Whether the service
// must answer or close follows from the framing rules (a request is whatever
// one read returns).
void HostileConnection(RelayClientPipe& client, std::mt19937& random, HostileTotals* totals)
{
    if (!client.WaitForConnection(kConnectMs)) {
        totals->Fault("no connection: error " + std::to_string(client.LastError()));
        return;
    }
    totals->connections++;
    client.SetTimeout(kAnswerMs);
    const int count = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) {
        const Bytes request = HostileRequest(random);
        totals->requests++;
        if (random() % 32 == 0) {
            // Vanishes in the middle: half a request, or a request whose answer nobody reads.
            client.SendRaw(request.data(), request.size() / 2 + random() % 2 * request.size() / 2);
            return;
        }
        if (request.empty()) {
            continue;
        }
        if (!client.SendRaw(request.data(), request.size())) {
            totals->Fault("request not taken: error " + std::to_string(client.LastError()));
            return;
        }
        RelayRequestView view;
        if (!ParseRelayRequest(request.data(), request.size(), &view)) {
            if (!client.WaitForServiceClose(kAnswerMs)) {
                totals->Fault("a request that does not frame was not refused: error " +
                              std::to_string(client.LastError()));
            }
            return;
        }
        uint32_t type = 0;
        Bytes payload;
        if (!client.ReadResponse(&type, &payload)) {
            totals->Fault("a framed request got no answer: error " +
                          std::to_string(client.LastError()));
            return;
        }
        if (type != view.type || (view.type == RELAY_TYPE_HANDLE_QUERY && payload.size() != 4) ||
            (view.type == RELAY_TYPE_COMMAND && payload.size() < 2)) {
            totals->Fault("answer of the wrong form");
            return;
        }
    }
}

// A hostile client keeps its next pipe instance waiting while it uses the
// current one, so that the service's connector rarely has to wait for one.
void HostileClient(const std::string& path, const std::string& provider, uint32_t seed,
                   DWORD start, HostileTotals* totals)
{
    std::mt19937 random(seed);
    std::unique_ptr<RelayClientPipe> next(new RelayClientPipe);
    bool nextCreated = next->Create(path, provider, PIPE_UNLIMITED_INSTANCES);
    while (!totals->enough && GetTickCount() - start < kHostileDeadlineMs) {
        if (!nextCreated) {
            totals->Fault("pipe not created: error " + std::to_string(next->LastError()));
            return;
        }
        std::unique_ptr<RelayClientPipe> current = std::move(next);
        next.reset(new RelayClientPipe);
        nextCreated = next->Create(path, provider, PIPE_UNLIMITED_INSTANCES);
        HostileConnection(*current, random, totals);
    }
}

TEST(SorventHostileInput, RandomAndTruncatedRequestsNeitherCrashNorStopTheService)
{
    const std::string good = DiskTokenPath("GOOD1");
    const std::string target = DiskTokenPath("TARGET1");
    SorventInstallation sorvent("hostile", reliability::TaggedWorld({good, target}));
    ASSERT_TRUE(sorvent.ok());
    ASSERT_TRUE(sorvent.InstallAndStart());
    const DWORD processId = sorvent.ProcessId();
    ServiceProcess process(processId);
    ASSERT_TRUE(process.ok());

    std::string error;
    ASSERT_TRUE(reliability::RunTaggedSessions({good, target}, sorvent.provider(),
                                               kHostileClients / 2 + 1, 20, &error))
        << error;
    ASSERT_TRUE(WaitForDevicesClosed(sorvent.world()));
    testsupport::ProcessUsage before;
    ASSERT_TRUE(ReadSettledUsage(processId, &before));

    HostileTotals totals;
    std::atomic<bool> hostileDone{false};
    const DWORD start = GetTickCount();
    std::vector<std::thread> hostile;
    for (int client = 0; client < kHostileClients; ++client) {
        // Half of them share the good client's token, so the well-behaved
        // connections have hostile neighbours on the same pipe name.
        hostile.emplace_back(HostileClient, client % 2 == 0 ? target : good, sorvent.provider(),
                             kSeed + client, start, &totals);
    }

    std::atomic<int> goodExchanges{0};
    std::vector<std::string> goodFaults;
    std::thread wellBehaved([&] {
        uint32_t tag = 1;
        while (!hostileDone) {
            reliability::TaggedSession session;
            std::string fault;
            if (!session.Open(good, sorvent.provider(), kConnectMs, &fault)) {
                goodFaults.push_back(fault);
                continue;
            }
            for (int i = 0; i < 40 && !hostileDone; ++i, ++tag) {
                if (!session.Exchange(tag, &fault)) {
                    goodFaults.push_back(fault);
                    break;
                }
                ++goodExchanges;
            }
        }
    });

    testsupport::WaitUntil(
        [&] { return totals.requests >= kHostileRequests && goodExchanges >= kGoodExchanges; },
        kHostileDeadlineMs);
    totals.enough = true;
    for (std::thread& thread : hostile) {
        thread.join();
    }
    hostileDone = true;
    wellBehaved.join();

    std::printf("hostile: %d requests on %d connections (seed %#x); well-behaved: %d exchanges\n",
                totals.requests.load(), totals.connections.load(), kSeed, goodExchanges.load());
    EXPECT_TRUE(totals.faults.empty()) << testing::PrintToString(totals.faults);
    EXPECT_TRUE(goodFaults.empty()) << testing::PrintToString(goodFaults);
    EXPECT_GE(totals.requests.load(), kHostileRequests) << "the service stopped answering";
    EXPECT_GE(goodExchanges.load(), kGoodExchanges) << "the service stopped serving";

    EXPECT_TRUE(process.Running()) << "Sorvent ended with code " << process.ExitCode();
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING),
              ScmService(sorvent.name()).Status().dwCurrentState);
    reliability::TaggedSession last;
    ASSERT_TRUE(last.Open(target, sorvent.provider(), kConnectMs, &error)) << error;
    EXPECT_TRUE(last.Exchange(7, &error)) << error;
    last.Close();

    // Every connection has ended: every device opened is closed again, and
    // the connections left nothing behind.
    EXPECT_TRUE(WaitForDevicesClosed(sorvent.world()));
    ExpectUsageLevels(processId, before);
}

}  // namespace
