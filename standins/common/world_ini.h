// The token world's INI text, parsed without Win32: the stand-ins read the file
// afresh on every call and must not depend on a profile cache.
#pragma once

#include <map>
#include <string>

class WorldIni {
public:
    // Sections "[name]", lines "key=value"; ';' and '#' start comment lines.
    // Section and key names compare without regard to ASCII case; values keep
    // their text, trimmed of surrounding blanks.
    static WorldIni Parse(const std::string& text);

    bool Has(const std::string& section, const std::string& key) const;
    std::string Text(const std::string& section, const std::string& key,
                     const std::string& fallback = "") const;
    // Decimal, or hexadecimal with 0x; the fallback when absent or not a number.
    long long Number(const std::string& section, const std::string& key, long long fallback) const;

private:
    std::map<std::string, std::string> values_;  // "section\nkey" lower-cased -> value
};

// ASCII-only lower-casing, as device paths are compared.
std::string LowerAscii(const std::string& text);
