// Dalmere under a burst of device broadcasts from several processes, and with
// the card mutex "GAKeyRWCard" held by another process: every report arrives,
// nothing is left behind, and a held mutex delays the scan instead of losing it.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dialog_messages.h"
#include "monitor_paths.h"
#include "monitor_run.h"
#include "process_usage.h"

namespace {

using namespace daemontest;

// Names counted in the run's journal: the insert and remove reports and the call this suite treats
// as the start of an enumeration.
const char kInsert[] = "InsertDeviceEvent";
const char kRemove[] = "RemoveDeviceEvent";
const char kEnumerate[] = "NDEstablishContext";
// Growth allowed across the burst: 12 handles and 2u << 20 = 2 MiB of private bytes.
const DWORD kHandleSlack = 12;
const uint64_t kPrivateBytesSlack = 2u << 20;

// Senders run on several threads, so report order is not fixed and lists are compared sorted.
std::vector<std::string> Sorted(std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A path unique to each sender and message, so every removal report can be told apart. For
// example, sender 1 with message 2 gives ...#S1M2#{...}.
std::string DiskTokenOf(int sender, int message)
{
    return "\\\\?\\USBSTOR#Disk&Ven_Helmark&Prod_Burst#S" + std::to_string(sender) + "M" +
           std::to_string(message) + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

std::string HidTokenOf(int sender, int message)
{
    return "\\\\?\\HID#VID_5E7D&PID_0A0B#S" + std::to_string(sender) + "M" +
           std::to_string(message) + "#{4D1E55B2-F16F-11CF-88CB-001111000030}";
}

// Dalmere's usage once its event workers have ended.
bool ReadSettledUsage(DWORD processId, testsupport::ProcessUsage* usage)
{
    testsupport::ProcessUsage previous;
    if (!testsupport::ReadProcessUsage(processId, &previous)) {
        return false;
    }
    return testsupport::WaitUntil(
        [&] {
            Sleep(250);
            testsupport::ProcessUsage now;
            const bool read = testsupport::ReadProcessUsage(processId, &now);
            const bool settled = read && now.handles == previous.handles;
            previous = now;
            *usage = now;
            return settled;
        },
        10000);
}

// Takes "GAKeyRWCard" on a thread of its own, the way another process holds
// it, and gives it back, or ends without giving it back (an abandoned mutex).
class CardMutexHolder {
public:
    // Manual-reset events: taken_ tells Take that the thread holds the mutex, and letGo_ lets the
    // thread go on.
    CardMutexHolder()
    {
        taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        letGo_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~CardMutexHolder()
    {
        // Ends a thread that still holds the mutex, releasing it, before the events are closed.
        LetGo(true);
        CloseHandle(taken_);
        CloseHandle(letGo_);
    }
    CardMutexHolder(const CardMutexHolder&) = delete;
    CardMutexHolder& operator=(const CardMutexHolder&) = delete;

    bool Take()
    {
        // A mutex belongs to the thread that took it, so it is taken, held and let go on one
        // thread of its own.
        thread_ = std::thread([this] {
            HANDLE mutex = CreateMutexA(nullptr, TRUE, "GAKeyRWCard");
            SetEvent(taken_);
            WaitForSingleObject(letGo_, INFINITE);
            // Without ReleaseMutex the thread ends still owning the mutex, and the next waiter
            // gets it as abandoned.
            if (release_) {
                ReleaseMutex(mutex);
            }
            CloseHandle(mutex);
        });
        return WaitForSingleObject(taken_, 10000) == WAIT_OBJECT_0;
    }
    // release false: the holding thread ends with the mutex still owned.
    void LetGo(bool release)
    {
        if (thread_.joinable()) {
            // Set before the event, so the thread reads it only after its wait has returned.
            release_ = release;
            SetEvent(letGo_);
            thread_.join();
        }
    }

private:
    HANDLE taken_;
    HANDLE letGo_;
    std::atomic<bool> release_{true};
    std::thread thread_;
};

class DalmereUnderLoad : public ::testing::Test {
protected:
    // One Dalmere run serves every test of the suite, started with a world that lists kTokenA.
    static void SetUpTestSuite() { run_ = new MonitorRun("win7", WorldWith({kTokenA})); }
    static void TearDownTestSuite()
    {
        if (run_->ok()) {
            EXPECT_TRUE(run_->process().Close(kEndDeadlineMs));
        }
        delete run_;
        run_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(run_->ok());
        // The initial scan's report first, so that each scenario starts at rest.
        ASSERT_FALSE(run_->WaitForReports(kInsert, 1).empty());
        // Cleared so that each scenario's counts start from zero.
        run_->world().ClearJournal();
    }

    static MonitorRun* run_;
};

MonitorRun* DalmereUnderLoad::run_ = nullptr;

TEST_F(DalmereUnderLoad, ABurstOfArrivalsAndRemovalsIsReportedInFullAndLeavesNothingBehind)
{
    const DWORD processId = run_->process().id();
    testsupport::ProcessUsage before;
    ASSERT_TRUE(ReadSettledUsage(processId, &before));
    // Cleared again so that only the burst's own reports are counted.
    run_->world().ClearJournal();

    // 4 senders send 60 messages each, and message % 6 picks the kind. Cases 2 and 3 each occur 10
    // times per sender, which makes 80 removal reports in all.
    const int kSenders = 4;
    const int kMessages = 60;
    const HWND dialog = run_->dialog();
    std::vector<std::thread> senders;
    std::vector<std::vector<std::string>> removed(kSenders);
    std::atomic<int> unanswered{0};
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.emplace_back([&, sender] {
            const std::string volume = InterfaceBroadcastBytes("", 12);
            for (int message = 0; message < kMessages; ++message) {
                LRESULT result = FALSE;
                switch (message % 6) {
                // A foreign HID arrival and a foreign disk removal are sent but must not appear
                // among the expected reports.
                case 0:
                    result = SendInterfaceBroadcast(dialog, DBT_DEVICEARRIVAL, kForeignHid);
                    break;
                case 1:
                    result = SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE, kForeignDisk);
                    break;
                case 2:
                    removed[sender].push_back(Lower(DiskTokenOf(sender, message)));
                    result = SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE,
                                                    DiskTokenOf(sender, message));
                    break;
                case 3:
                    removed[sender].push_back(Lower(HidTokenOf(sender, message)));
                    result = SendInterfaceBroadcast(dialog, DBT_DEVICEREMOVECOMPLETE,
                                                    HidTokenOf(sender, message));
                    break;
                case 4:
                    result = SendDeviceEvent(dialog, DBT_DEVNODES_CHANGED);
                    break;
                default:
                    // A token arrival in the middle of the burst of two senders:
                    // each holds the dialog for its scan.
                    if (sender < 2 && message == kMessages / 2 + 5) {
                        // kMessages / 2 + 5 is 35, and 35 % 6 is 5, so senders 0 and 1 each reach
                        // this branch once. That gives two token arrivals and the two insert
                        // reports of kTokenA expected below.
                        result = SendInterfaceBroadcast(dialog, DBT_DEVICEARRIVAL, kDiskToken);
                    } else {
                        result = SendRawBroadcast(dialog, DBT_DEVICEARRIVAL, volume);
                    }
                    break;
                }
                // Every handler must answer FALSE, and a send that timed out counts as unanswered
                // too.
                if (result != FALSE) {
                    ++unanswered;
                }
            }
        });
    }
    for (std::thread& thread : senders) {
        thread.join();
    }
    EXPECT_EQ(0, unanswered.load()) << "a handler answered TRUE or the send timed out";

    std::vector<std::string> expected;
    for (const auto& paths : removed) {
        expected.insert(expected.end(), paths.begin(), paths.end());
    }
    // Removal reports carry the lower-cased path, hence Lower on the expected side.
    EXPECT_EQ(Sorted(expected), Sorted(run_->WaitForReports(kRemove, expected.size())));
    EXPECT_EQ(std::vector<std::string>(2, kTokenA), run_->WaitForReports(kInsert, 2));

    testsupport::ProcessUsage after;
    ASSERT_TRUE(ReadSettledUsage(processId, &after));
    printf("Dalmere: handles %lu -> %lu, private bytes %llu KiB -> %llu KiB\n",
           static_cast<unsigned long>(before.handles), static_cast<unsigned long>(after.handles),
           static_cast<unsigned long long>(before.privateBytes >> 10),
           static_cast<unsigned long long>(after.privateBytes >> 10));
    // After the workers have settled, handles and private bytes may exceed their earlier levels
    // only by the slack.
    EXPECT_LE(after.handles, before.handles + kHandleSlack);
    EXPECT_LE(after.privateBytes, before.privateBytes + kPrivateBytesSlack);
    // One more event must still get FALSE, showing that the dialog still answers.
    EXPECT_EQ(FALSE, SendDeviceEvent(dialog, DBT_DEVNODES_CHANGED)) << "the dialog stopped answering";
}

TEST_F(DalmereUnderLoad, ACardMutexHeldElsewhereHoldsTheScanBackUntilItIsFree)
{
    // The mutex is either released or left abandoned. In both cases the scan must run once the
    // mutex is free.
    const struct {
        const char* what;
        bool release;
    } cases[] = {
        {"the holder gives it back", true},
        {"the holder ends without giving it back", false},
    };
    for (const auto& holding : cases) {
        SCOPED_TRACE(holding.what);
        run_->world().ClearJournal();
        CardMutexHolder holder;
        ASSERT_TRUE(holder.Take());

        std::atomic<bool> handled{false};
        // The send blocks until the dialog has handled it, so it runs on its own thread while the
        // test watches.
        std::thread arrival([&] {
            SendInterfaceBroadcast(run_->dialog(), DBT_DEVICEARRIVAL, kDiskToken);
            handled = true;
        });
        // The arrival's 3 s pause, then the wait for the mutex: no enumeration,
        // no report, and the dialog answers nothing else meanwhile.
        Sleep(5000);
        EXPECT_EQ(0u, run_->Count(kEnumerate));
        EXPECT_EQ(0u, run_->Count(kInsert));
        EXPECT_FALSE(handled);

        // Freeing the mutex must let the scan report kTokenA and let the blocked send return.
        holder.LetGo(holding.release);
        EXPECT_EQ(std::vector<std::string>{kTokenA}, run_->WaitForReports(kInsert, 1));
        arrival.join();
        EXPECT_TRUE(handled);
    }
}

}  // namespace
