/*
 * Splits INI text into lines and stores each key line in one map. The map key is the lower-cased
 * section and key joined by a newline. Has, Text and Number build that same key to look values up,
 * and Number reads its value through Text.
 */
#include "world_ini.h"

#include <stdlib.h>

namespace {

std::string Trim(const std::string& text)
{
    // Blanks are space, tab and carriage return, so CRLF lines lose their '\r'. For example, "  a
    // b \r" gives "a b", and an all-blank line gives "".
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string KeyOf(const std::string& section, const std::string& key)
{
    // A parsed line can never contain a newline, so "Slot0","Path" becomes "slot0\npath" and
    // cannot clash with any other section and key pair.
    return LowerAscii(section) + '\n' + LowerAscii(key);
}

}  // namespace

std::string LowerAscii(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

WorldIni WorldIni::Parse(const std::string& text)
{
    WorldIni ini;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Device paths may appear in section names: the name ends at the last bracket.
            const size_t close = line.rfind(']');
            // With no closing bracket the rest of the line becomes the name, so "[Card" gives
            // "Card". Key lines that come before any section go under the empty section.
            section = Trim(line.substr(1, (close == std::string::npos ? line.size() : close) - 1));
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        // Only the first '=' splits the line, so values may themselves contain '='. A repeated key
        // keeps its last value.
        ini.values_[KeyOf(section, Trim(line.substr(0, equals)))] = Trim(line.substr(equals + 1));
    }
    return ini;
}

bool WorldIni::Has(const std::string& section, const std::string& key) const
{
    return values_.count(KeyOf(section, key)) != 0;
}

std::string WorldIni::Text(const std::string& section, const std::string& key,
                           const std::string& fallback) const
{
    const auto found = values_.find(KeyOf(section, key));
    return found == values_.end() ? fallback : found->second;
}

long long WorldIni::Number(const std::string& section, const std::string& key,
                           long long fallback) const
{
    const std::string text = Text(section, key);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    // Base 0 reads a leading 0 as octal, so "010" gives 8 and "0x1F" gives 31. Any trailing text,
    // as in "12ms", makes the result the fallback.
    const long long value = strtoll(text.c_str(), &end, 0);
    return *end == '\0' ? value : fallback;
}
