// Writes the simulated token world that the stand-ins read, points them at it,
// and reads back their journal. For tests, tools and the demo.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace standins {

#define STANDIN_DEFAULT_PROVIDER "KALDRON CSP V1.0"

// The token in one slot of the token manager.
struct Token {
    std::string path;                             // device path the manager returns
    std::string provider = STANDIN_DEFAULT_PROVIDER;  // HMSCardGetProvName
    bool compatible = true;         // HMCryptIsCompatible(provider) gives 1
    bool pathReadable = true;       // false: NDGetTokenDevPath gives 0
    bool pathUnterminated = false;  // true: NDGetTokenDevPath gives 1 with no NUL in the buffer
    bool opens = true;              // false: NDOpenDeviceByDevPath fails
    bool providerReadable = true;   // false: HMSCardGetProvName gives 0
};

// Faults of every exchange through Icc_tsi_apiHmDev.
struct CardFaults {
    bool fail = false;         // status 0xFFFF
    uint32_t delayMs = 0;      // sleep before answering
    uint32_t replyLength = 0;  // above 0: every reply claims this length (writes at most the room)
};

struct TokenWorld {
    std::vector<Token> tokens;  // slot i holds tokens[i]; any number (the manager writes at most 64)
    int establishResult = 0;    // NDEstablishContext(Ex); nonzero fails
    int slotListResult = 0;     // NDGetSlotList; nonzero fails
    int64_t reportedSlots = -1;  // slot count NDGetSlotList reports; -1: the number it wrote
    std::vector<std::string> compatibleProviders;  // besides those of compatible tokens
    std::vector<std::string> failingDevices;       // OpenHmDev gives -1 (ASCII case ignored)
    bool storageVisible = true;                    // EnumHmDevPath gives 1
    CardFaults card;
    std::string cardAid;     // hex; empty: the card's default application
    std::string cardFile;    // hex content of the file READ BINARY reads; empty: default
    std::string cardSerial;  // hex, GET DATA tag 0101; empty: default
    int insertResult = 1;    // InsertDeviceEvent
    int removeResult = 1;    // RemoveDeviceEvent

    std::string ToIni() const;
};

// One call a stand-in made, as its journal line holds it.
struct JournalEntry {
    std::string time;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    std::string function;
    std::string result;
    std::vector<std::string> arguments;
};

// Replaces the world file in one step: a stand-in reads the old or the new world, never a mix.
bool WriteWorld(const std::string& path, const TokenWorld& world);
// The journal lies beside its world: the world's path followed by ".journal".
std::string JournalPathFor(const std::string& worldPath);
std::vector<JournalEntry> ReadJournal(const std::string& journalPath);
bool ClearJournal(const std::string& journalPath);
std::vector<JournalEntry> CallsOf(const std::vector<JournalEntry>& journal,
                                  const std::string& function);

// Points the stand-ins of every process (a service too) at a world through
// HKLM\SOFTWARE\CorvaneStandins value World; the environment variable still wins.
bool SetRegistryWorld(const std::string& worldPath);
bool ClearRegistryWorld();
// Points this process and the children it starts from now on at a world.
bool SetEnvironmentWorld(const std::string& worldPath);

// The build tree's folder of stand-ins, with final backslash (the host path
// through Wine's Z: drive, fixed at build time).
std::string StandinDirectory();
// Copies a built stand-in, e.g. "TokenMgrNoContext.dll", into directory as asName.
bool InstallStandin(const std::string& builtName, const std::string& directory,
                    const std::string& asName);

// A world in a fresh temporary folder, reached through the environment, the
// registry or both, with an empty journal. Undoes it all when it goes out of scope.
class ScopedTokenWorld {
public:
    enum Reach { kEnvironment = 1, kRegistry = 2, kBoth = 3 };
    explicit ScopedTokenWorld(const TokenWorld& world = TokenWorld(), int reach = kEnvironment);
    ~ScopedTokenWorld();
    ScopedTokenWorld(const ScopedTokenWorld&) = delete;
    ScopedTokenWorld& operator=(const ScopedTokenWorld&) = delete;

    bool ok() const { return ok_; }
    // Changes the world; running programs see it at their next call.
    bool Update(const TokenWorld& world);
    const std::string& directory() const { return directory_; }
    const std::string& path() const { return path_; }
    std::string journalPath() const { return JournalPathFor(path_); }
    std::vector<JournalEntry> Journal() const { return ReadJournal(journalPath()); }
    std::vector<JournalEntry> Calls(const std::string& function) const;
    void ClearJournal() { standins::ClearJournal(journalPath()); }

private:
    int reach_;
    bool ok_ = false;
    std::string directory_;
    std::string path_;
    bool hadEnvironment_ = false;
    std::string previousEnvironment_;
    bool hadRegistry_ = false;
    std::string previousRegistry_;
};

// Registers a cryptographic provider whose Image Path lies in directory, so that
// the token library tables load directory + "TokenMgr.dll". Removed again when
// it goes out of scope.
class ScopedProvider {
public:
    ScopedProvider(const std::string& name, const std::string& directory);
    ~ScopedProvider();
    ScopedProvider(const ScopedProvider&) = delete;
    ScopedProvider& operator=(const ScopedProvider&) = delete;
    bool ok() const { return ok_; }

private:
    std::string keyPath_;
    bool ok_ = false;
};

}  // namespace standins
