// One journal line per call: time, process id, thread id, function, result and
// arguments, separated by tabs. Control characters, tabs and '%' inside a field
// are written as %XX so that every call stays on one line.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Every writer of any journal and the helper that clears one hold this named mutex.
#define JOURNAL_MUTEX_NAME "Global\\CorvaneStandinsJournal"

struct JournalRecord {
    std::string time;
    uint32_t processId = 0;
    uint32_t threadId = 0;
    std::string function;
    std::string result;
    std::vector<std::string> arguments;
};

// The line with its final newline.
std::string FormatJournalLine(const JournalRecord& record);
// False when the line is not a journal line.
bool ParseJournalLine(const std::string& line, JournalRecord* record);
