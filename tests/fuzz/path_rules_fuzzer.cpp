// Fuzzes the path rules of both programs with device paths as a broadcast
// could carry them: any bytes up to a terminator. Buffers are exactly sized so
// that AddressSanitizer sees every access past them; a pipe or marker name that
// breaks its rules aborts.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "relay_path_rules.h"
#include "token_path_rules.h"

namespace {

std::vector<char> Terminated(const std::string& text)
{
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

bool HasDotDotComponent(const char* text)
{
    const char* component = text;
    for (;;) {
        const char* end = strpbrk(component, "\\/");
        const size_t length = end != nullptr ? static_cast<size_t>(end - component) : strlen(component);
        if (length == 2 && component[0] == '.' && component[1] == '.') {
            return true;
        }
        if (end == nullptr) {
            return false;
        }
        component = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the mode and a buffer slack; the rest is the path.
    if (size == 0) {
        return 0;
    }
    const bool preWindows2000 = (data[0] & 1) != 0;
    const size_t slack = data[0] >> 1;
    const std::string path(reinterpret_cast<const char*>(data + 1),
                           strnlen(reinterpret_cast<const char*>(data + 1), size - 1));

    std::vector<char> text = Terminated(path);
    IsTokenStoragePath(text.data());
    if (IsSafeDevicePath(text.data()) && (strchr(text.data(), '/') != nullptr || HasDotDotComponent(text.data()))) {
        abort();
    }
    LowerCaseAscii(text.data());

    std::vector<char> pipeName(260);
    if (BuildRelayPipeName(pipeName.data(), pipeName.size(), path.c_str(), "") &&
        strlen(pipeName.data()) > 259) {
        abort();
    }

    text = Terminated(path);
    bool reader = false;
    IsTokenInterfacePath(text.data(), &reader, preWindows2000);
    text = Terminated(path);
    IsStorageClassPath(text.data());
    text = Terminated(path);
    IsHidClassPath(text.data(), preWindows2000);

    std::vector<char> report(path.size() + 1 + slack);
    memcpy(report.data(), path.c_str(), path.size() + 1);
    if (AppendRemovalSuffix(report.data(), report.size()) &&
        strlen(report.data()) >= report.size()) {
        abort();
    }

    const char folder[] = "c:\\users\\public\\documents\\TEMP";
    std::vector<char> marker(260);
    if (BuildMarkerName(marker.data(), marker.size(), folder, path.c_str())) {
        const char* part = marker.data() + strlen(folder) + 1;
        if (strpbrk(part, "\\/:") != nullptr || strcmp(part, "..") == 0) {
            abort();
        }
    }
    return 0;
}
