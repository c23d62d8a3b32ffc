// Benchmarks of Sorvent's relay and of both programs' footprint, under the
// same Wine in one run, printed side by side with their baselines and goals:
// relay round trip versus a raw pipe ping-pong between two processes,
// throughput at 1/2/4/8 clients on one token, the CPU cost of 64 idle
// connectors, the idle working sets, and Sorvent's start-up to first connector.
//   relay_bench [--idle-seconds N] [--seconds N] [--round-trips N]
#include <windows.h>

#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_pipe.h"
#include "device_table.h"
#include "monitor_paths.h"
#include "monitor_run.h"
#include "process_usage.h"
#include "relay_path_rules.h"
#include "relay_protocol.h"
#include "service_scm_support.h"
#include "sorvent_installation.h"
#include "test_support.h"
#include "token_world.h"

namespace {

using Bytes = std::vector<uint8_t>;

// main overrides these defaults only with positive values, and with round-trip counts above 10
// only.
struct Options {
    int idleSeconds = 60;
    int throughputSeconds = 3;
    int roundTrips = 2000;
};

// Deadline for every Connect wait, whether a relay connector or pipe_echo is expected on the other
// end.
const DWORD kConnectMs = 30000;
// Subtracted from the median start-up time to show the start-up cost without the pause.
const DWORD kStartupDelayMs = 1000;  // the relay's deliberate pause before it starts
// Sent once on each new relay connection and to the device library before anything is timed.
const Bytes kSelect = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x43,
                       0x4F, 0x52, 0x56, 0x41, 0x4E, 0x45};

// The two command sizes: a 5-byte READ BINARY with 8 bytes of reply, and a
// 261-byte command (255 data bytes and Le) that the card refuses with 6D00.
Bytes ShortApdu()
{
    return {0x00, 0xB0, 0x00, 0x00, 0x08};
}

Bytes LongApdu()
{
    // The 255 data bytes are simply 0 through 254, followed by the zero Le byte.
    Bytes apdu = {0x00, 0xD6, 0x00, 0x00, 0xFF};
    for (int i = 0; i < 255; ++i) {
        apdu.push_back(static_cast<uint8_t>(i));
    }
    apdu.push_back(0x00);
    return apdu;
}

Bytes Request(const Bytes& apdu)
{
    // Room for the relay header followed by the APDU, filled in as a command request.
    Bytes request(RELAY_HEADER_SIZE + apdu.size());
    BuildRelayRequest(request.data(), request.size(), RELAY_TYPE_COMMAND, apdu.data(),
                      static_cast<uint32_t>(apdu.size()));
    return request;
}

// Response sizes the relay gives for the two commands.
size_t ResponseSize(const Bytes& apdu)
{
    // The reply size follows from comparing with ShortApdu: 8 data bytes plus two status bytes
    // after the header, and only the two status bytes for any other APDU.
    return RELAY_HEADER_SIZE + (apdu == ShortApdu() ? 8 : 0) + 2;
}

std::string RelayPipeName(const std::string& path, const std::string& provider)
{
    char name[260];
    BuildRelayPipeName(name, sizeof name, path.c_str(), provider.c_str());
    return name;
}

struct Timing {
    double medianUs = 0;
    double meanUs = 0;
    bool ok = false;
};

// Round trips run one after another on one connection, and each is timed from the write until the
// whole response has been read.
Timing TimeRoundTrips(BenchPipe& pipe, const Bytes& request, size_t responseSize, int count)
{
    Timing timing;
    std::vector<double> samples;
    Bytes response(responseSize);
    // An extra tenth runs untimed first: count 2000 gives 200 warm-up trips, 2200 in all and 2000
    // samples.
    const int warmUp = count / 10;
    for (int i = 0; i < warmUp + count; ++i) {
        const double start = Now();
        if (!pipe.RoundTrip(request.data(), request.size(), response.data(), responseSize)) {
            // A failed round trip returns the timing with ok still false.
            return timing;
        }
        if (i >= warmUp) {
            samples.push_back((Now() - start) * 1e6);
        }
    }
    double sum = 0;
    for (double sample : samples) {
        sum += sample;
    }
    std::sort(samples.begin(), samples.end());
    // The median is the element at size / 2, the upper of the two middle values for an even count,
    // so 2000 samples give index 1000.
    timing.medianUs = samples[samples.size() / 2];
    timing.meanUs = sum / samples.size();
    timing.ok = true;
    return timing;
}

// A raw ping-pong partner in a process of its own.
class EchoPartner {
public:
    bool Start(BenchPipe& pipe, const std::string& name, size_t responseSize)
    {
        // The counter is shared by all callers, so names stay distinct when partners start in turn
        // within one run, and the process id keeps them apart from other runs.
        static std::atomic<int> sequence{0};
        const std::string pipeName = name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(sequence++);
        // The order matters: pipe_echo opens the pipe with OPEN_EXISTING, so the instance must
        // exist before the child starts, and Connect then waits for that open.
        return pipe.Create(pipeName) &&
               child_.Start("\"" + testsupport::ExecutableDirectory() + "pipe_echo.exe\" " +
                            pipeName + " " + std::to_string(responseSize)) &&
               pipe.Connect(kConnectMs);
    }
    DWORD ProcessId() const { return child_.ProcessId(); }
    void Stop() { child_.Wait(5000); }

private:
    testsupport::ChildProcess child_;
};

// The device library's own cost per exchange, called in this process: the
// stand-in reads the world file and appends to its journal on every call.
Timing TokenCallAlone(const std::string& path, const Bytes& apdu, int count)
{
    typedef int32_t(WINAPI * OpenFn)(const char*);
    typedef uint16_t(WINAPI * ExchangeFn)(int32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t*);
    typedef int(WINAPI * CloseFn)(int32_t);
    Timing timing;
    // The library is loaded straight into this process, so no pipe or relay is involved in these
    // timings.
    HMODULE library = LoadLibraryA((standins::StandinDirectory() + "hmkmgr.dll").c_str());
    if (library == nullptr) {
        return timing;
    }
    OpenFn open = reinterpret_cast<OpenFn>(reinterpret_cast<void*>(GetProcAddress(library, "OpenHmDev")));
    ExchangeFn exchange = reinterpret_cast<ExchangeFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "Icc_tsi_apiHmDev")));
    CloseFn close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(library, "CloseHmDev")));
    // -1 stands for no device, both for a failed open and for a missing export.
    const int32_t device = open != nullptr ? open(path.c_str()) : -1;
    if (device != -1 && exchange != nullptr) {
        static uint8_t reply[8192];
        uint32_t length = sizeof reply;
        // The kSelect exchange comes before the timed loop, as it does on every relay connection.
        exchange(device, static_cast<uint32_t>(kSelect.size()), kSelect.data(), &length, reply);
        std::vector<double> samples;
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            // length's address goes to the call, which may change it, so it is reset to the buffer
            // size before each exchange.
            length = sizeof reply;
            const double start = Now();
            exchange(device, static_cast<uint32_t>(apdu.size()), apdu.data(), &length, reply);
            samples.push_back((Now() - start) * 1e6);
            sum += samples.back();
        }
        std::sort(samples.begin(), samples.end());
        timing.medianUs = samples[samples.size() / 2];
        timing.meanUs = sum / count;
        timing.ok = true;
    }
    // The device is closed only when it was opened, and the library is freed in every case after a
    // successful load.
    if (device != -1 && close != nullptr) {
        close(device);
    }
    FreeLibrary(library);
    return timing;
}

// Exchanges per second of `clients` concurrent connections; each client runs
// its own pipe instance, connected by `connect`.
template <typename ConnectFn>
double Throughput(int clients, int seconds, const Bytes& request, size_t responseSize,
                  ConnectFn connect)
{
    // Each pipe sits behind a unique_ptr so its address stays fixed while threads use it. A failed
    // connect returns -1 at once, and the pipes made so far are closed by their destructors.
    std::vector<std::unique_ptr<BenchPipe>> pipes;
    for (int i = 0; i < clients; ++i) {
        pipes.emplace_back(new BenchPipe);
        if (!connect(*pipes.back(), i)) {
            return -1;
        }
    }
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<long> total{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            Bytes response(responseSize);
            // Every thread spins until go is set, so all clients start together and none runs
            // during the set-up of the others.
            while (!go) {
                Sleep(0);
            }
            long count = 0;
            while (!stop) {
                if (!pipes[i]->RoundTrip(request.data(), request.size(), response.data(),
                                         responseSize)) {
                    // One failed round trip ends that client's loop and turns the whole result
                    // into -1.
                    ++failures;
                    break;
                }
                ++count;
            }
            total += count;
        });
    }
    // The clock starts just before go, and the stop flag is set after the given seconds; elapsed
    // also covers the time each thread needs to finish its last round trip.
    const double start = Now();
    go = true;
    Sleep(static_cast<DWORD>(seconds) * 1000);
    stop = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double elapsed = Now() - start;
    // Example: 30000 round trips in 3.0 s give 10000 per second.
    return failures > 0 ? -1 : total / elapsed;
}

DWORD ThreadCount(DWORD processId)
{
    DWORD count = 0;
    // The snapshot holds every thread in the system, so threads are counted by owner process id; 0
    // means the snapshot failed.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == processId) {
            ++count;
        }
    }
    CloseHandle(snapshot);
    return count;
}

// User and system CPU seconds of a Linux process, from Z:\proc\<id>\stat; -1
// when it cannot be read.
double LinuxCpuSeconds(const std::string& linuxProcessId)
{
    const std::string stat =
        testsupport::ReadFileText("Z:\\proc\\" + linuxProcessId + "\\stat");
    // After the command name in brackets: state is field 3; utime and stime are
    // fields 14 and 15, in clock ticks of 1/100 s.
    const size_t close = stat.rfind(')');
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (close == std::string::npos ||
        sscanf(stat.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
               &user, &system) != 2) {
        return -1;
    }
    // Example: utime 250 and stime 50 give (250 + 50) / 100 = 3.0 seconds.
    return (user + system) / 100.0;
}

// Under Wine, GetProcessTimes of another process stays near zero whatever it
// does; the Linux process that runs the program has the real figure. It is
// found by its command line, which starts with the program's Windows path.
std::string LinuxProcessOf(const std::string& windowsExecutable)
{
    WIN32_FIND_DATAA entry;
    // Only entries whose names start with a digit are taken, since those are the process
    // directories.
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    std::string found;
    if (search == INVALID_HANDLE_VALUE) {
        return found;
    }
    do {
        if (entry.cFileName[0] < '0' || entry.cFileName[0] > '9') {
            continue;
        }
        const std::string commandLine = testsupport::ReadFileText(
            std::string("Z:\\proc\\") + entry.cFileName + "\\cmdline");
        // _stricmp stops at the first NUL of the file text, so only the text before the first NUL
        // is compared, ignoring case.
        if (_stricmp(commandLine.c_str(), windowsExecutable.c_str()) == 0) {
            found = entry.cFileName;
        }
    } while (found.empty() && FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// CPU seconds the Wine server of this prefix has used so far, or -1. Under Wine
// a failed pipe open is served by that server, outside Sorvent's own process;
// scripts/bench names its Linux process id in CORVANE_WINESERVER_PID.
double WineServerSeconds()
{
    char id[32] = "";
    const DWORD length = GetEnvironmentVariableA("CORVANE_WINESERVER_PID", id, sizeof id);
    // GetEnvironmentVariableA returns 0 when the variable is missing and the needed size when the
    // buffer is too small; in both cases nothing is read.
    return length > 0 && length < sizeof id ? LinuxCpuSeconds(id) : -1;
}

bool UnderWine()
{
    // wine_get_version is exported by Wine's ntdll only, so its presence tells Wine from Windows.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

struct CpuShares {
    double process = -1;  // of one core
    double wineServer = -1;
};

// CPU time of a program (and of the Wine server) over a window, as a share of one core.
CpuShares CpuShare(DWORD processId, const std::string& executable, int seconds)
{
    CpuShares shares;
    // The Linux process is looked up once; outside Wine, or when it is not found, the reading
    // falls back to ReadProcessUsage.
    const std::string linuxProcess = UnderWine() ? LinuxProcessOf(executable) : "";
    auto programSeconds = [&]() -> double {
        if (!linuxProcess.empty()) {
            return LinuxCpuSeconds(linuxProcess);
        }
        testsupport::ProcessUsage usage;
        // cpuTime100ns is in 100-nanosecond units, so dividing by 1e7 gives seconds.
        return testsupport::ReadProcessUsage(processId, &usage) ? usage.cpuTime100ns / 1e7 : -1;
    };
    const double programBefore = programSeconds();
    const double serverBefore = WineServerSeconds();
    const double start = Now();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    const double elapsed = Now() - start;
    const double programAfter = programSeconds();
    const double serverAfter = WineServerSeconds();
    if (programBefore >= 0 && programAfter >= 0) {
        // Example: 0.03 CPU seconds over a 15 s window give 0.002 of a core, printed as 0.200 %.
        shares.process = (programAfter - programBefore) / elapsed;
    }
    if (serverBefore >= 0 && serverAfter >= 0) {
        shares.wineServer = (serverAfter - serverBefore) / elapsed;
    }
    return shares;
}

// Declared ahead of its definition because ShareText uses it.
std::string Format(const char* format, double value);

std::string ShareText(double share)
{
    // Any negative share stands for a reading that failed on either side of the window.
    return share < 0 ? "not measured" : Format("%.3f %% of a core", share * 100);
}

double MiB(uint64_t bytes)
{
    return bytes / 1048576.0;
}

// ---- the report ----------------------------------------------------------

void Heading(const char* text)
{
    printf("\n%s\n", text);
}

void Row(const char* measure, const std::string& value, const std::string& against = "",
         const std::string& goal = "")
{
    printf("  %-44s %-22s %-26s %s\n", measure, value.c_str(), against.c_str(), goal.c_str());
    // Flushed on every row so that progress shows during the long sleeps between measurements.
    fflush(stdout);
}

std::string Format(const char* format, double value)
{
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}

std::string Verdict(bool met)
{
    return met ? "met" : "MISSED";
}

Timing RawRoundTrips(const Bytes& request, size_t responseSize, int count)
{
    BenchPipe pipe;
    EchoPartner echo;
    // No timing is taken when pipe_echo cannot be started or never opens the pipe.
    if (!echo.Start(pipe, "\\\\.\\pipe\\corvane-bench-raw", responseSize)) {
        return Timing();
    }
    Timing timing = TimeRoundTrips(pipe, request, responseSize, count);
    // The pipe is closed first so that pipe_echo's ReadFile fails, its loop ends and it exits
    // while Stop waits.
    pipe.Close();
    echo.Stop();
    return timing;
}

void BenchRoundTrips(const std::string& path, const std::string& provider, const Options& options)
{
    Heading("Round trip (median of synchronous round trips; mean in brackets)");
    Row("measure", "value", "against raw ping-pong", "goal");
    BenchPipe relay;
    Bytes response(64);
    const Bytes select = Request(kSelect);
    // One relay connection is made and given the kSelect exchange before any timing; every shape
    // below then reuses it.
    if (!relay.Create(RelayPipeName(path, provider)) || !relay.Connect(kConnectMs) ||
        !relay.RoundTrip(select.data(), select.size(), response.data(), RELAY_HEADER_SIZE + 2)) {
        Row("relay", "no connection");
        return;
    }
    Bytes handleQuery(RELAY_HEADER_SIZE);
    BuildRelayRequest(handleQuery.data(), handleQuery.size(), RELAY_TYPE_HANDLE_QUERY, nullptr, 0);
    const struct {
        const char* name;
        Bytes request;
        size_t responseSize;
        // Its APDU is also sent straight to the device library, so the relay's figure can be set
        // against the library call alone.
        Bytes apdu;  // empty: the device library is not called
    } shapes[] = {
        {"5-byte APDU", Request(ShortApdu()), ResponseSize(ShortApdu()), ShortApdu()},
        {"261-byte APDU", Request(LongApdu()), ResponseSize(LongApdu()), LongApdu()},
        {"handle query (the relay alone, no token call)", handleQuery, RELAY_HEADER_SIZE + 4,
         Bytes()},
    };
    for (const auto& shape : shapes) {
        // Each shape gets a fresh pipe_echo process, while the relay connection is shared by all
        // shapes.
        const Timing raw = RawRoundTrips(shape.request, shape.responseSize, options.roundTrips);
        const Timing through =
            TimeRoundTrips(relay, shape.request, shape.responseSize, options.roundTrips);
        if (!raw.ok || !through.ok) {
            Row(shape.name, "failed");
            continue;
        }
        printf("  %s: request %u B, response %u B\n", shape.name,
               static_cast<unsigned>(shape.request.size()),
               static_cast<unsigned>(shape.responseSize));
        Row("  raw pipe ping-pong between two processes",
            Format("%.1f us", raw.medianUs) + Format(" (%.1f)", raw.meanUs));
        // The goal is met when the relay's median is at most 1.10 times the raw median; 50 us raw
        // allows up to 55 us.
        Row("  through the relay",
            Format("%.1f us", through.medianUs) + Format(" (%.1f)", through.meanUs),
            Format("%.2f x raw", through.medianUs / raw.medianUs),
            "<= 1.10 x raw: " + Verdict(through.medianUs <= 1.10 * raw.medianUs));
        if (shape.apdu.empty()) {
            continue;
        }
        const Timing token = TokenCallAlone(path, shape.apdu, options.roundTrips);
        if (token.ok) {
            Row("  the stand-in token call alone, in-process",
                Format("%.1f us", token.medianUs) + Format(" (%.1f)", token.meanUs));
        }
    }
}

void BenchThroughput(const std::string& path, const std::string& provider, const Options& options)
{
    Heading("Throughput, concurrent clients on one token (round trips per second)");
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    printf("  %lu processors\n", static_cast<unsigned long>(system.dwNumberOfProcessors));
    Row("clients", "relay, 5-byte APDU", "relay, handle query", "raw ping-pong pairs (13 B/18 B)");
    Bytes handleQuery(RELAY_HEADER_SIZE);
    BuildRelayRequest(handleQuery.data(), handleQuery.size(), RELAY_TYPE_HANDLE_QUERY, nullptr, 0);
    // Each client makes its own instance under the relay's pipe name, waits for a relay connector
    // to open it, and does the kSelect exchange with a 10-byte reply before timing.
    auto relayClient = [&](BenchPipe& pipe, int) {
        Bytes response(16);
        const Bytes select = Request(kSelect);
        return pipe.Create(RelayPipeName(path, provider)) && pipe.Connect(kConnectMs) &&
               pipe.RoundTrip(select.data(), select.size(), response.data(), 10);
    };
    double firstApdu = 0;
    double firstQuery = 0;
    double firstRaw = 0;
    for (int clients : {1, 2, 4, 8}) {
        const double apdu = Throughput(clients, options.throughputSeconds, Request(ShortApdu()),
                                       ResponseSize(ShortApdu()), relayClient);
        const double query = Throughput(clients, options.throughputSeconds, handleQuery,
                                        RELAY_HEADER_SIZE + 4, relayClient);
        // The partners stay alive until the throughput run ends, one pipe_echo process per client.
        std::vector<std::unique_ptr<EchoPartner>> partners;
        const double raw = Throughput(clients, options.throughputSeconds, Request(ShortApdu()),
                                      ResponseSize(ShortApdu()), [&](BenchPipe& pipe, int) {
                                          partners.emplace_back(new EchoPartner);
                                          return partners.back()->Start(
                                              pipe, "\\\\.\\pipe\\corvane-bench-load",
                                              ResponseSize(ShortApdu()));
                                      });
        // The ratios are taken against the one-client figures: 12000 per second at 4 clients
        // against 4000 at 1 prints as 3.00 x.
        if (clients == 1) {
            firstApdu = apdu;
            firstQuery = query;
            firstRaw = raw;
        }
        Row(std::to_string(clients).c_str(),
            Format("%.0f /s", apdu) + Format(" (%.2f x)", apdu / firstApdu),
            Format("%.0f /s", query) + Format(" (%.2f x)", query / firstQuery),
            Format("%.0f /s", raw) + Format(" (%.2f x)", raw / firstRaw));
    }
    printf("  goal: throughput grows with clients up to the cores (x: against 1 client)\n");
}

void BenchIdle(SorventInstallation& sorvent, const Options& options)
{
    Heading("Idle cost of connectors (Sorvent's CPU time, pipes nobody created)");
    const DWORD processId = sorvent.ProcessId();
    // The one-connector window is a quarter of the idle window but at least 5 s: 60 s gives 15 s,
    // and 12 s gives 5 s.
    const int baselineSeconds = std::max(5, options.idleSeconds / 4);
    const DWORD threadsBefore = ThreadCount(processId);
    const std::string executable = sorvent.service().executable();
    const CpuShares one = CpuShare(processId, executable, baselineSeconds);
    HWND window = FindRelayWindow();
    int added = 0;
    // Paths IDLE1 up to IDLE(DEVICE_TABLE_ENTRIES - 1) are announced one after another; nothing is
    // announced when the relay window cannot be found.
    for (int i = 1; window != nullptr && i < DEVICE_TABLE_ENTRIES; ++i) {
        added += SendInterfaceBroadcast(window, 0x8000, kDiskInterface,
                                        DiskTokenPath("IDLE" + std::to_string(i)))
                     ? 1
                     : 0;
    }
    // The new connectors get time to start before threads are counted and CPU time is measured.
    Sleep(2000);
    const DWORD threadsAfter = ThreadCount(processId);
    const CpuShares sixtyFour = CpuShare(processId, executable, options.idleSeconds);
    Row("connectors (threads of Sorvent)",
        std::to_string(1 + added) + " (" + std::to_string(threadsBefore) + " -> " +
            std::to_string(threadsAfter) + ")");
    Row("", "Sorvent", "Wine server (whole prefix)", "goal");
    Row(("1 idle connector, over " + std::to_string(baselineSeconds) + " s").c_str(),
        ShareText(one.process), ShareText(one.wineServer));
    Row(("64 idle connectors, over " + std::to_string(options.idleSeconds) + " s").c_str(),
        ShareText(sixtyFour.process), ShareText(sixtyFour.wineServer),
        "< 1 % of one core: " +
            Verdict(sixtyFour.process >= 0 && sixtyFour.process < 0.01));
}

bool StopService(const std::string& name)
{
    ScmService service(name);
    SERVICE_STATUS status;
    const DWORD processId = service.Status().dwProcessId;
    // The process handle is opened before the stop request so that its exit can still be awaited
    // after the service reports stopped.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    const bool stopped = ControlService(service.handle(), SERVICE_CONTROL_STOP, &status) &&
                         service.WaitForState(SERVICE_STOPPED, 20000);
    if (process != nullptr) {
        WaitForSingleObject(process, 20000);
        CloseHandle(process);
    }
    // The result reflects the stop request and the service state only; the process wait just adds
    // up to 20 s of delay.
    return stopped;
}

// From StartService to the moment the first connector opens a pipe that a
// client created beforehand. The relay pauses 1000 ms on purpose first.
bool BenchStartup(SorventInstallation& sorvent, const std::string& path)
{
    Heading("Sorvent's start-up (StartService to the first connector's open; 3 starts)");
    // The service is installed with the -i argument, and any nonzero exit code counts as failure.
    if (sorvent.service().Run("-i") != 0) {
        Row("install", "failed");
        return false;
    }
    std::vector<double> starts;
    for (int run = 0; run < 3; ++run) {
        // Every run after the first stops the service that the run before it started.
        if (run > 0 && !StopService(sorvent.name())) {
            Row("stop", "failed");
            return false;
        }
        BenchPipe pipe;
        ScmService service(sorvent.name());
        // The pipe is created before the service starts, so its first connector can open it at
        // once.
        if (!pipe.Create(RelayPipeName(path, sorvent.provider()))) {
            return false;
        }
        const double start = Now();
        if (!StartServiceA(service.handle(), 0, nullptr) || !pipe.Connect(kConnectMs)) {
            Row("start", "failed");
            return false;
        }
        // Milliseconds from the StartServiceA call until Connect sees the connector's open.
        starts.push_back((Now() - start) * 1000);
    }
    std::sort(starts.begin(), starts.end());
    // After sorting, starts[1] is the median of the three runs; a median of 1240 ms prints 240 ms
    // without the pause.
    Row("start-up to first connector (median)", Format("%.0f ms", starts[1]),
        Format("of which %.0f ms", kStartupDelayMs) + " deliberate pause");
    Row("  without the pause", Format("%.0f ms", starts[1] - kStartupDelayMs),
        Format("range %.0f", starts.front()) + Format("..%.0f ms", starts.back()));
    // The service is left running, because the later benchmarks depend on it.
    return ScmService(sorvent.name()).WaitForState(SERVICE_RUNNING, 20000);
}

// Working set and private bytes of a process at rest.
void FootprintRow(const char* who, DWORD processId, bool withGoal)
{
    Sleep(3000);
    testsupport::ProcessUsage usage;
    if (!testsupport::ReadProcessUsage(processId, &usage)) {
        Row(who, "not readable");
        return;
    }
    Row(who, Format("%.1f MiB working set", MiB(usage.workingSet)),
        Format("%.1f MiB private", MiB(usage.privateBytes)),
        withGoal ? "< 4 MiB: " + Verdict(usage.workingSet < (4u << 20)) : "");
}

int RunAll(const Options& options)
{
    const std::string path = DiskTokenPath("BENCH0");
    standins::TokenWorld world;
    standins::Token token;
    token.path = path;
    world.tokens.push_back(token);
    // One token path in the world is enough, since every benchmark uses this same path.
    SorventInstallation sorvent("bench", world);
    if (!sorvent.ok() || !BenchStartup(sorvent, path)) {
        printf("Sorvent could not be installed and started\n");
        return 1;
    }

    Heading("Idle footprint (after 3 s at rest)");
    Row("process", "working set", "private bytes", "goal");
    FootprintRow("Sorvent, one idle connector", sorvent.ProcessId(), true);
    {
        // The monitor lives only in this block, so it has ended before the timing benchmarks
        // start.
        daemontest::MonitorRun dalmere("win7", daemontest::WorldWith({daemontest::kTokenA}));
        if (dalmere.ok() && !dalmere.WaitForReports("InsertDeviceEvent", 1).empty()) {
            FootprintRow("Dalmere, after its initial scan", dalmere.process().id(), true);
            dalmere.process().Close(daemontest::kEndDeadlineMs);
        } else {
            Row("Dalmere", "did not start");
        }
    }
    {
        BenchPipe pipe;
        EchoPartner echo;
        if (echo.Start(pipe, "\\\\.\\pipe\\corvane-bench-floor", 16)) {
            FootprintRow("for scale: pipe_echo (a bare Win32 program)", echo.ProcessId(), false);
        }
        pipe.Close();
        echo.Stop();
    }

    // The idle benchmark runs last because it adds connectors, and the earlier measurements then
    // see only the first token's connector.
    BenchRoundTrips(path, sorvent.provider(), options);
    BenchThroughput(path, sorvent.provider(), options);
    BenchIdle(sorvent, options);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // Arguments are read in name-value pairs; an unknown name or an out-of-range value ends the
    // program with exit code 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--idle-seconds") == 0 && value > 0) {
            options.idleSeconds = value;
        } else if (strcmp(argv[i], "--seconds") == 0 && value > 0) {
            options.throughputSeconds = value;
        } else if (strcmp(argv[i], "--round-trips") == 0 && value > 10) {
            options.roundTrips = value;
        } else {
            fprintf(stderr, "usage: relay_bench [--idle-seconds N] [--seconds N] [--round-trips N]\n");
            return 2;
        }
    }
    // The bitness comes from the size of a pointer: 8 bytes print 64-bit.
    printf("Sorvent and Dalmere benchmarks, %d-bit, under %s\n", static_cast<int>(sizeof(void*) * 8),
           UnderWine() ? "Wine" : "Windows");
    return RunAll(options);
}
