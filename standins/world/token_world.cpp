/*
 * Builds the INI text for a described token world, writes it through a temporary file and a
 * rename, and points the libraries at it. The pointer can be the TOKEN_WORLD variable, the
 * registry value, or both. ScopedTokenWorld ties these steps together. Its constructor creates a
 * unique temporary directory, writes the world there and only then redirects, after saving the
 * earlier settings. Update rewrites the file in place, and the destructor restores the settings
 * and deletes the journal, the world and the directory. Journals are read back with the shared
 * reader, filtered by function, and emptied under the same named mutex that the writers use.
 */
#include "token_world.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "journal_format.h"
#include "standin_runtime.h"

namespace standins {

namespace {

const char kProviderKey[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
// These names must match the STANDIN_ macros that the libraries read, or the two sides look in
// different places.
const char kWorldVariable[] = "TOKEN_WORLD";
const char kRegistryKey[] = "SOFTWARE\\CorvaneStandins";
const char kRegistryValue[] = "World";

std::string Join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : "|") + item;
    return text;
}

// Named mutexes hand a journal to one writer at a time; clearing joins in.
class JournalLock {
public:
    JournalLock()
        : mutex_(CreateMutexA(nullptr, FALSE, JOURNAL_MUTEX_NAME)),
          locked_(mutex_ != nullptr && WaitForSingleObject(mutex_, 10000) != WAIT_TIMEOUT)
    {
    }
    ~JournalLock()
    {
        if (locked_)
            ReleaseMutex(mutex_);
        if (mutex_ != nullptr)
            CloseHandle(mutex_);
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

private:
    HANDLE mutex_;
    bool locked_;
};

bool ReadEnvironment(const char* name, std::string* value)
{
    char buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // A value too long for the buffer returns the size it needs, so it counts as absent, the same
    // as an unset variable.
    if (length == 0 || length >= sizeof buffer)
        return false;
    value->assign(buffer, length);
    return true;
}

bool ReadRegistryWorld(std::string* value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    char buffer[MAX_PATH] = "";
    // One byte is held back so the buffer stays terminated when it is assigned as a C string.
    DWORD size = sizeof buffer - 1;
    const bool found = RegQueryValueExA(key, kRegistryValue, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (found)
        *value = buffer;
    return found;
}

}  // namespace

std::string TokenWorld::ToIni() const
{
    // Providers of tokens flagged compatible are added to the explicit list, so a compatible token
    // needs no separate entry.
    std::vector<std::string> compatible = compatibleProviders;
    for (const Token& token : tokens) {
        if (token.compatible)
            compatible.push_back(token.provider);
    }
    std::ostringstream ini;
    ini << "[TokenManager]\n"
        << "EstablishResult=" << establishResult << "\n"
        << "SlotListResult=" << slotListResult << "\n"
        << "Slots=" << tokens.size() << "\n";
    // A negative value leaves the key out, so the manager then reports the number of identifiers
    // it wrote.
    if (reportedSlots >= 0)
        ini << "ReportedSlots=" << reportedSlots << "\n";
    ini << "CompatibleProviders=" << Join(compatible) << "\n";
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        ini << "\n[Slot" << i << "]\n"
            << "Path=" << token.path << "\n"
            << "PathReadable=" << token.pathReadable << "\n"
            << "PathUnterminated=" << token.pathUnterminated << "\n"
            << "Opens=" << token.opens << "\n"
            << "Provider=" << token.provider << "\n"
            << "ProviderReadable=" << token.providerReadable << "\n";
    }
    ini << "\n[HmDevices]\n"
        << "FailOpen=" << Join(failingDevices) << "\n"
        << "StorageVisible=" << storageVisible << "\n"
        << "\n[Card]\n"
        << "Fail=" << card.fail << "\n"
        << "DelayMs=" << card.delayMs << "\n"
        << "ReplyLength=" << card.replyLength << "\n";
    // Empty card settings are left out so the device library falls back to its built-in bytes.
    if (!cardAid.empty())
        ini << "Aid=" << cardAid << "\n";
    if (!cardFile.empty())
        ini << "File=" << cardFile << "\n";
    if (!cardSerial.empty())
        ini << "Serial=" << cardSerial << "\n";
    ini << "\n[Events]\n"
        << "InsertResult=" << insertResult << "\n"
        << "RemoveResult=" << removeResult << "\n";
    return ini.str();
}

bool WriteWorld(const std::string& path, const TokenWorld& world)
{
    // The temporary name includes the process id, so two processes writing the same world never
    // share one temporary file.
    const std::string temporary = path + ".new" + std::to_string(GetCurrentProcessId());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << world.ToIni();
        // The inner scope closes the stream before the rename. A failed write or flush leaves the
        // old world in place.
        if (!out.flush())
            return false;
    }
    // Wine refuses to rename over a file that any process holds open, and the
    // stand-ins hold the world open for the moment of each read: try again.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        // Only access and sharing errors are retried, 500 times at 10 ms each, about 5 seconds in
        // all. Any other error gives up at once.
        if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION)
            break;
        Sleep(10);
    }
    // Removes the temporary file when the rename never succeeded.
    DeleteFileA(temporary.c_str());
    return false;
}

std::string JournalPathFor(const std::string& worldPath)
{
    // Must agree with STANDIN_JOURNAL_SUFFIX, which JournalCall appends to the world path.
    return worldPath + ".journal";
}

std::vector<JournalEntry> ReadJournal(const std::string& journalPath)
{
    std::vector<JournalEntry> entries;
    std::istringstream lines(ReadSharedFile(journalPath));
    std::string line;
    while (std::getline(lines, line)) {
        JournalRecord record;
        // Lines that the journal format cannot parse are skipped, and the order of the file is
        // kept.
        if (ParseJournalLine(line, &record)) {
            entries.push_back(JournalEntry{record.time, record.processId, record.threadId,
                                           record.function, record.result, record.arguments});
        }
    }
    return entries;
}

bool ClearJournal(const std::string& journalPath)
{
    // Holding the writers' mutex keeps any JournalCall from appending while the file is being cut.
    JournalLock lock;
    HANDLE file = CreateFileA(journalPath.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The fresh handle sits at offset 0, so ending the file there empties it. OPEN_ALWAYS turns a
    // missing journal into an empty one.
    const bool cleared = SetEndOfFile(file) != FALSE;
    CloseHandle(file);
    return cleared;
}

std::vector<JournalEntry> CallsOf(const std::vector<JournalEntry>& journal,
                                  const std::string& function)
{
    std::vector<JournalEntry> calls;
    for (const JournalEntry& entry : journal) {
        if (entry.function == function)
            calls.push_back(entry);
    }
    return calls;
}

bool SetRegistryWorld(const std::string& worldPath)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, 0,
                        KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminator. The 64-bit view matches the view the libraries read.
    const bool set = RegSetValueExA(key, kRegistryValue, 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(worldPath.c_str()),
                                    static_cast<DWORD>(worldPath.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

bool ClearRegistryWorld()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return true;
    const LONG status = RegDeleteValueA(key, kRegistryValue);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool SetEnvironmentWorld(const std::string& worldPath)
{
    return SetEnvironmentVariableA(kWorldVariable, worldPath.c_str()) != FALSE;
}

std::string StandinDirectory()
{
    // The build tree's path as Wine's Z: drive shows the host's root.
    std::string directory = STANDIN_BUILD_DIRECTORY;
    // Turns a host path into its Z: drive form: "/home/b/out" gives "Z:\home\b\out\". Other paths
    // only have their slashes turned and a backslash added.
    if (!directory.empty() && directory[0] == '/')
        directory = "Z:" + directory;
    for (char& c : directory) {
        if (c == '/')
            c = '\\';
    }
    return directory + "\\";
}

bool InstallStandin(const std::string& builtName, const std::string& directory,
                    const std::string& asName)
{
    // Overwrites any existing file. The directory is joined as given, so it must end with a
    // backslash.
    return CopyFileA((StandinDirectory() + builtName).c_str(), (directory + asName).c_str(),
                     FALSE) != FALSE;
}

ScopedTokenWorld::ScopedTokenWorld(const TokenWorld& world, int reach) : reach_(reach)
{
    static volatile LONG sequence = 0;
    char temp[MAX_PATH] = "";
    const DWORD length = GetTempPathA(sizeof temp, temp);
    if (length == 0 || length >= sizeof temp)
        return;
    // The process id and a process-wide counter make each instance's name unique, for example
    // "standin-world-1234-1\".
    directory_ = std::string(temp) + "standin-world-" + std::to_string(GetCurrentProcessId()) +
                 "-" + std::to_string(InterlockedIncrement(&sequence)) + "\\";
    path_ = directory_ + "token-world.ini";
    // An existing directory is reused. If any step up to writing the world fails, ok_ stays false
    // and neither the variable nor the registry is touched.
    if (!CreateDirectoryA(directory_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return;
    if (!WriteWorld(path_, world))
        return;
    ok_ = true;
    if (reach_ & kEnvironment) {
        // The earlier setting is saved before it is replaced, so the destructor can restore it, or
        // remove the setting if there was none.
        hadEnvironment_ = ReadEnvironment(kWorldVariable, &previousEnvironment_);
        // ok_ stays true only if every requested redirection succeeded.
        ok_ = SetEnvironmentWorld(path_) && ok_;
    }
    if (reach_ & kRegistry) {
        hadRegistry_ = ReadRegistryWorld(&previousRegistry_);
        ok_ = SetRegistryWorld(path_) && ok_;
    }
}

ScopedTokenWorld::~ScopedTokenWorld()
{
    if (reach_ & kEnvironment)
        SetEnvironmentVariableA(kWorldVariable,
                                hadEnvironment_ ? previousEnvironment_.c_str() : nullptr);
    if (reach_ & kRegistry) {
        if (hadRegistry_)
            SetRegistryWorld(previousRegistry_);
        else
            ClearRegistryWorld();
    }
    if (!directory_.empty()) {
        DeleteFileA(journalPath().c_str());
        DeleteFileA(path_.c_str());
        // RemoveDirectoryA succeeds only on an empty directory, which is why both files are
        // deleted first.
        RemoveDirectoryA(directory_.c_str());
    }
}

bool ScopedTokenWorld::Update(const TokenWorld& world)
{
    // Rewrites the same path, so processes already pointed at it see the new world on their next
    // call.
    return ok_ && WriteWorld(path_, world);
}

std::vector<JournalEntry> ScopedTokenWorld::Calls(const std::string& function) const
{
    return CallsOf(Journal(), function);
}

ScopedProvider::ScopedProvider(const std::string& name, const std::string& directory)
    : keyPath_(kProviderKey + name)
{
    HKEY key = nullptr;
    // Without KEY_WOW64_64KEY, this key lands in the registry view that matches the calling
    // process's bitness.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Only the directory of the image path matters to the token library tables.
    const std::string imagePath = directory + "csp.dll";
    ok_ = RegSetValueExA(key, "Image Path", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(imagePath.c_str()),
                         static_cast<DWORD>(imagePath.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
}

ScopedProvider::~ScopedProvider()
{
    // Runs whether or not the constructor managed to create the key.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str());
}

}  // namespace standins
