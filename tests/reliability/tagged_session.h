// Relay sessions whose every exchange carries a tag of its own: a READ BINARY
// at an offset and length drawn from the tag, over a card file whose bytes
// differ from window to window. A reply lost, cut, or meant for another request
// shows as a mismatch.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "relay_client_pipe.h"
#include "token_world.h"

namespace reliability {

using Bytes = std::vector<uint8_t>;

// A world whose card file suits the tags, one token per path.
standins::TokenWorld TaggedWorld(const std::vector<std::string>& paths);

// The READ BINARY of a tag and the reply it must get (status 0x9000).
Bytes TaggedCommand(uint32_t tag);
Bytes TaggedReply(uint32_t tag);

class TaggedSession {
public:
    // Creates one more instance of the device's pipe (any number may exist),
    // waits for the service and selects the card's application.
    bool Open(const std::string& devicePath, const std::string& provider, DWORD connectMs,
              std::string* error);
    // One tagged exchange; false with the reason when it was lost, failed or
    // answered with anything but the tag's reply.
    bool Exchange(uint32_t tag, std::string* error);
    RelayClientPipe& pipe() { return pipe_; }
    void Close() { pipe_.Close(); }

private:
    RelayClientPipe pipe_;
};

// Runs `sessions` concurrent sessions of `exchanges` tagged exchanges on each
// path, for instance to bring the service's heap and thread caches to the level
// they keep before measuring it. false with the first fault.
bool RunTaggedSessions(const std::vector<std::string>& paths, const std::string& provider,
                       int sessions, int exchanges, std::string* error);

}  // namespace reliability
