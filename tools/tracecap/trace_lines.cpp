#include "trace_lines.h"

std::string FormatTraceLines(uint32_t processId, const std::string& text)
{
    const std::string prefix = "[" + std::to_string(processId) + "] ";
    std::string lines;
    size_t start = 0;
    do {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        size_t lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r') {
            --lineEnd;
        }
        lines += prefix;
        lines.append(text, start, lineEnd - start);
        lines += '\n';
        start = end + 1;
    } while (start < text.size());
    return lines;
}
