/*
 * Holds one Dalmere run for a test suite: members are built in declaration order (Windows version,
 * token world, maker tools, install, process), and the process starts only when every earlier
 * setup reported ok. The constructor waits for the dialog and then for its message loop. Reported,
 * WaitForReports and Count all read the journal of the shared token world.
 */
#include "monitor_run.h"

#include "dialog_messages.h"

namespace daemontest {

standins::TokenWorld WorldWith(const std::vector<std::string>& paths)
{
    // Each token gets only its path; every other field keeps its default.
    standins::TokenWorld world;
    for (const std::string& path : paths) {
        standins::Token token;
        token.path = path;
        world.tokens.push_back(token);
    }
    return world;
}

MonitorRun::MonitorRun(const std::string& windowsVersion, const standins::TokenWorld& world,
                       const InstallOptions& options)
    : version_("Dalmere.exe", windowsVersion), world_(world), install_(options)
{
    // Short-circuits: if any setup failed, nothing starts and dialog_ stays null, so ok() is
    // false.
    if (world_.ok() && tools_.ok() && install_.ok() && process_.Start(install_))
        dialog_ = process_.WaitForDialog(kStartDeadlineMs);
    // The window exists before its initialisation ends; a sent message is taken
    // only once the dialog waits for messages, after the initial scan.
    if (dialog_ != nullptr)
        SendWithDeadline(dialog_, WM_NULL, 0, 0);
}

std::vector<std::string> MonitorRun::Reported(const std::string& function) const
{
    std::vector<std::string> paths;
    for (const standins::JournalEntry& entry : world_.Calls(function))
        paths.push_back(entry.arguments.empty() ? std::string() : entry.arguments[0]);
    return paths;
}

std::vector<std::string> MonitorRun::WaitForReports(const std::string& function,
                                                    size_t count) const
{
    // A timeout is not reported; the caller gets whatever arrived and compares it itself.
    testsupport::WaitUntil([&] { return Count(function) >= count; }, kReportDeadlineMs);
    return Reported(function);
}

size_t MonitorRun::Count(const std::string& function) const
{
    return world_.Calls(function).size();
}

}  // namespace daemontest
