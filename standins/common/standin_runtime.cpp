/*
 * Finds the token world file and reads all of it with full sharing, so the file can be replaced by
 * rename while another process reads it. It also appends one formatted line per call to a journal
 * kept beside that file. The path is looked up again on every call: first the environment, then
 * the registry, then the module's own directory. A change to either setting therefore takes effect
 * on the next call. Appends from every process take turns on one named mutex, opened per call, and
 * the caller's last-error value is saved before the append and restored after it.
 */
#include "standin_runtime.h"

#include <sddl.h>

#include <stdio.h>

#include "journal_format.h"

namespace {

// Passing this function's own address resolves the module that contains this code, which is the
// DLL and not the host executable. The unchanged-refcount flag means no handle has to be freed.
// For "C:\lib\x.dll" the result is "C:\lib\". A failed or truncated name gives "", and so does a
// name with no backslash, because npos + 1 wraps to 0.
std::string ModuleDirectory()
{
    HMODULE self = nullptr;
    char path[MAX_PATH] = "";
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModuleDirectory), &self);
    const DWORD length = GetModuleFileNameA(self, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "";
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1);
}

std::string RegistryWorldPath()
{
    HKEY key = nullptr;
    std::string path;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, STANDIN_REGISTRY_KEY, 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return path;
    char value[MAX_PATH] = "";
    // One byte is held back so the buffer stays terminated even when the stored data fills the
    // rest. strnlen then drops the stored terminator. Data of any type other than REG_SZ is
    // ignored and gives "".
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, STANDIN_REGISTRY_VALUE, nullptr, &type,
                         reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        path.assign(value, strnlen(value, size));
    RegCloseKey(key);
    return path;
}

// One lock for all journals of all processes: calls are rare enough.
HANDLE OpenJournalMutex()
{
    // LocalSystem (a service) and the user's test processes share the lock.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    // The SDDL grants generic all to Everyone, so a service and user processes can share the
    // mutex. If the conversion fails, the mutex gets default security.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                             &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    HANDLE mutex = CreateMutexA(&attributes, FALSE, JOURNAL_MUTEX_NAME);
    if (mutex == nullptr)
        mutex = OpenMutexA(SYNCHRONIZE, FALSE, JOURNAL_MUTEX_NAME);
    if (descriptor != nullptr)
        LocalFree(descriptor);
    return mutex;
}

std::string TimeText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
             now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

}  // namespace

std::string ReadSharedFile(const std::string& path)
{
    std::string text;
    // The world is replaced by renaming over it while others read.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    CloseHandle(file);
    return text;
}

std::string FindWorldPath()
{
    char variable[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA(STANDIN_WORLD_VARIABLE, variable, sizeof variable);
    // A return of 0 means the variable is unset or empty. A value too long for the buffer returns
    // the size it needs, and that case falls through to the registry just like an unset variable.
    if (length > 0 && length < sizeof variable)
        return variable;
    const std::string registered = RegistryWorldPath();
    if (!registered.empty())
        return registered;
    return ModuleDirectory() + STANDIN_DEFAULT_WORLD_NAME;
}

WorldIni LoadWorld()
{
    return WorldIni::Parse(ReadSharedFile(FindWorldPath()));
}

void JournalCall(const char* function, const std::string& result,
                 const std::vector<std::string>& arguments)
{
    // Taken before any other API call here can overwrite it.
    const DWORD lastError = GetLastError();
    JournalRecord record;
    record.time = TimeText();
    record.processId = GetCurrentProcessId();
    record.threadId = GetCurrentThreadId();
    record.function = function;
    record.result = result;
    record.arguments = arguments;
    const std::string line = FormatJournalLine(record);
    const std::string path = FindWorldPath() + STANDIN_JOURNAL_SUFFIX;

    HANDLE mutex = OpenJournalMutex();
    // Waits at most 10 seconds. The line is appended whether or not the wait succeeded, and only a
    // mutex that was actually acquired is released.
    const DWORD waited = mutex != nullptr ? WaitForSingleObject(mutex, 10000) : WAIT_FAILED;
    // A holder that died leaves the mutex abandoned, which still hands it over.
    const bool locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    // FILE_APPEND_DATA without general write access puts each write at the current end of file.
    // OPEN_ALWAYS creates the journal on first use.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
    if (locked)
        ReleaseMutex(mutex);
    if (mutex != nullptr)
        CloseHandle(mutex);
    // The callers' error state is theirs: a journal must not change it.
    SetLastError(lastError);
}

std::string NumberText(long long value)
{
    return std::to_string(value);
}

std::string HexText(unsigned long long value)
{
    char text[24];
    // Uses upper-case digits with a 0x prefix, so 255 gives "0xFF". The largest value needs 18
    // characters plus the terminator, which fits in the 24-byte buffer.
    snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

std::string TextArgument(const char* text)
{
    return text == nullptr ? "(null)" : text;
}
