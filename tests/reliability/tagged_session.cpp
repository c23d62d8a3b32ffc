/*
 * Builds and checks tagged READ BINARY traffic over relay pipes. A fixed card file is generated
 * once from a seeded multiply-add sequence. Each tag maps to an offset and length inside that
 * file, so TaggedCommand and TaggedReply derive both the request and its only acceptable reply
 * from the same tag. TaggedSession opens a pipe, waits for the service and selects the application
 * before any tagged Exchange. RunTaggedSessions runs one session per thread and keeps the first
 * fault under a mutex.
 */
#include "tagged_session.h"

#include <mutex>
#include <thread>

namespace reliability {

namespace {

const size_t kFileSize = 1024;
// The largest offset is 999 and the largest length is 24, so every window ends by byte 1023 and
// stays inside the 1024-byte file.
const uint32_t kMaxOffset = 1000;
const Bytes kSelectApplication = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x43,
                                  0x4F, 0x52, 0x56, 0x41, 0x4E, 0x45};

const Bytes& CardFile()
{
    // A function-local static is built once, on first use, so every caller, every thread and the
    // world text all see the same bytes.
    static const Bytes file = [] {
        Bytes bytes(kFileSize);
        uint32_t state = 0x2545F491;
        for (uint8_t& byte : bytes) {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23 of the state as the byte.
            byte = static_cast<uint8_t>(state >> 16);
        }
        return bytes;
    }();
    return file;
}

uint32_t OffsetOf(uint32_t tag)
{
    // The unsigned multiply wraps modulo 2^32 before the modulo, so any tag gives 0..999; tag 1
    // gives offset 919.
    return (tag * 7919u) % kMaxOffset;
}

uint8_t LengthOf(uint32_t tag)
{
    // Gives 1..24: tag 1 gives 2, tag 23 gives 24, and tag 24 wraps back to 1.
    return static_cast<uint8_t>(1 + tag % 24);
}

std::string Describe(const char* what, uint32_t tag, DWORD error)
{
    return std::string(what) + " (tag " + std::to_string(tag) + ", error " +
           std::to_string(error) + ")";
}

}  // namespace

standins::TokenWorld TaggedWorld(const std::vector<std::string>& paths)
{
    standins::TokenWorld world;
    for (const std::string& path : paths) {
        standins::Token token;
        token.path = path;
        world.tokens.push_back(token);
    }
    world.cardFile = FormatHexBytes(CardFile().data(), CardFile().size());
    return world;
}

Bytes TaggedCommand(uint32_t tag)
{
    const uint32_t offset = OffsetOf(tag);
    // The offset goes big-endian into P1 and P2 and the length into Le; tag 1 gives 00 B0 03 97
    // 02.
    return {0x00, 0xB0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
            LengthOf(tag)};
}

Bytes TaggedReply(uint32_t tag)
{
    const Bytes& file = CardFile();
    const uint32_t offset = OffsetOf(tag);
    // Uses the same offset and length as TaggedCommand, so the two always agree for one tag.
    return Bytes(file.begin() + offset, file.begin() + offset + LengthOf(tag));
}

bool TaggedSession::Open(const std::string& devicePath, const std::string& provider,
                         DWORD connectMs, std::string* error)
{
    Bytes reply;
    uint16_t statusWord = 0;
    // Each failed step leaves its reason in error and falls through to Close. Only a SELECT that
    // returns 0x9000 with no data returns true with the pipe left open.
    if (!pipe_.Create(devicePath, provider, PIPE_UNLIMITED_INSTANCES)) {
        *error = Describe("pipe not created", 0, pipe_.LastError());
    } else if (!pipe_.WaitForConnection(connectMs)) {
        *error = Describe("service did not connect", 0, pipe_.LastError());
    } else if (!pipe_.Exchange(kSelectApplication, &reply, &statusWord)) {
        *error = Describe("SELECT lost", 0, pipe_.LastError());
    } else if (statusWord != 0x9000 || !reply.empty()) {
        *error = "SELECT answered " + std::to_string(statusWord);
    } else {
        return true;
    }
    pipe_.Close();
    return false;
}

bool TaggedSession::Exchange(uint32_t tag, std::string* error)
{
    Bytes reply;
    uint16_t statusWord = 0;
    if (!pipe_.Exchange(TaggedCommand(tag), &reply, &statusWord)) {
        *error = Describe("exchange lost", tag, pipe_.LastError());
        return false;
    }
    // A reply with the right status but another tag's bytes also fails here; the status word goes
    // into Describe's error slot.
    if (statusWord != 0x9000 || reply != TaggedReply(tag)) {
        *error = Describe("answered out of turn", tag, statusWord);
        return false;
    }
    return true;
}

bool RunTaggedSessions(const std::vector<std::string>& paths, const std::string& provider,
                       int sessions, int exchanges, std::string* error)
{
    const DWORD kConnectMs = 20000;
    std::mutex mutex;
    std::vector<std::thread> threads;
    error->clear();
    for (size_t path = 0; path < paths.size(); ++path) {
        for (int session = 0; session < sessions; ++session) {
            // path and session are copied into the lambda. Everything else, including mutex and
            // error, is captured by reference and stays alive because every thread is joined
            // below.
            threads.emplace_back([&, path, session] {
                TaggedSession tagged;
                std::string fault;
                bool served = tagged.Open(paths[path], provider, kConnectMs, &fault);
                // Each session gets its own block of 2^20 tags; with 4 sessions per path, path 1
                // session 2 starts at 6 << 20. Tags stay distinct only while exchanges is below
                // 2^20.
                const uint32_t firstTag = static_cast<uint32_t>(path * sessions + session) << 20;
                for (int i = 0; served && i < exchanges; ++i) {
                    served = tagged.Exchange(firstTag + i, &fault);
                }
                // Only the first failing thread to take the lock writes error; later faults are
                // dropped.
                std::lock_guard<std::mutex> lock(mutex);
                if (!served && error->empty()) {
                    *error = fault;
                }
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // This read comes after every join, so it needs no lock.
    return error->empty();
}

}  // namespace reliability
