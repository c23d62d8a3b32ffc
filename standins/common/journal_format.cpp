#include "journal_format.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

std::string Escape(const std::string& field)
{
    std::string escaped;
    for (unsigned char c : field) {
        if (c < 0x20 || c == 0x7F || c == '%') {
            char code[4];
            snprintf(code, sizeof code, "%%%02X", c);
            escaped += code;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Unescape(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 &&
            HexDigit(field[i + 2]) >= 0) {
            text += static_cast<char>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
            i += 2;
        } else {
            text += field[i];
        }
    }
    return text;
}

bool ParseNumber(const std::string& text, uint32_t* value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long number = strtoul(text.c_str(), &end, 10);
    *value = static_cast<uint32_t>(number);
    return *end == '\0';
}

}  // namespace

std::string FormatJournalLine(const JournalRecord& record)
{
    std::string line = Escape(record.time) + '\t' + std::to_string(record.processId) + '\t' +
                       std::to_string(record.threadId) + '\t' + Escape(record.function) + '\t' +
                       Escape(record.result);
    for (const std::string& argument : record.arguments)
        line += '\t' + Escape(argument);
    return line + '\n';
}

bool ParseJournalLine(const std::string& line, JournalRecord* record)
{
    std::vector<std::string> fields;
    size_t start = 0;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (;;) {
        const size_t tab = text.find('\t', start);
        fields.push_back(Unescape(text.substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    if (fields.size() < 5)
        return false;
    JournalRecord parsed;
    parsed.time = fields[0];
    if (!ParseNumber(fields[1], &parsed.processId) || !ParseNumber(fields[2], &parsed.threadId))
        return false;
    parsed.function = fields[3];
    parsed.result = fields[4];
    parsed.arguments.assign(fields.begin() + 5, fields.end());
    *record = parsed;
    return true;
}
