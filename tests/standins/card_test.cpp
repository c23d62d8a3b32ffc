/*
 * Drives the card emulation of the exported device library through its open, exchange and close
 * entry points. The fixture loads the library and opens one handle per test. Its Exchange helper
 * parses hex commands and trims each reply to the returned length. The tests check status words
 * and data against ISO 7816 behaviour. They also check that each handle keeps its own selection,
 * that GET CHALLENGE gives fresh bytes, and that faults written into the world reach the very next
 * call.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "iso7816_card.h"
#include "maker_library_contract.h"
#include "standin_library.h"
#include "token_world.h"

namespace {

const char kDevice[] = "\\\\?\\usbstor#disk&ven_helmark&prod_token#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// A parse failure counts as a test failure, but the bytes parsed so far are still returned, so one
// bad literal does not stop the case loop.
std::vector<uint8_t> Bytes(const char* hex)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ParseHexBytes(hex, &bytes)) << hex;
    return bytes;
}

class CardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world_.ok());
        ASSERT_TRUE(library_.ok());
        open_ = library_.Get<OpenHmDevFn>("OpenHmDev");
        exchange_ = library_.Get<Icc_tsi_apiHmDevFn>("Icc_tsi_apiHmDev");
        close_ = library_.Get<CloseHmDevFn>("CloseHmDev");
        ASSERT_TRUE(open_ && exchange_ && close_);
        // Every test starts with one open handle, which TearDown closes.
        device_ = open_(kDevice);
        ASSERT_NE(HMDEV_INVALID_HANDLE, device_);
    }

    void TearDown() override { close_(device_); }

    uint16_t Exchange(const char* commandHex, std::vector<uint8_t>* reply, int32_t device = 0)
    {
        const std::vector<uint8_t> command = Bytes(commandHex);
        // Filling with 0xEE shows any byte the library did not write.
        reply->assign(HMDEV_REPLY_CAPACITY, 0xEE);
        uint32_t length = HMDEV_REPLY_CAPACITY;
        // A device of 0 means the fixture's own handle; only tests that open another handle pass
        // one.
        const uint16_t status =
            exchange_(device != 0 ? device : device_, static_cast<uint32_t>(command.size()),
                      command.data(), &length, reply->data());
        // On a failed exchange the returned length is not used, and the reply keeps its full
        // filled size.
        if (status != HMDEV_EXCHANGE_FAILED)
            reply->resize(length);
        return status;
    }

    standins::ScopedTokenWorld world_;
    StandinLibrary library_{"hmkmgr.dll"};
    OpenHmDevFn open_ = nullptr;
    Icc_tsi_apiHmDevFn exchange_ = nullptr;
    CloseHmDevFn close_ = nullptr;
    int32_t device_ = HMDEV_INVALID_HANDLE;
};

const char kSelect[] = "00 A4 04 00 08 F0 43 4F 52 56 41 4E 45";

TEST_F(CardTest, AnswersLikeASmallIso7816Card)
{
    struct Case {
        const char* name;
        bool selectFirst;
        const char* command;
        uint16_t status;
        const char* reply;
    };
    // Status words follow ISO 7816-4: 0x6A82 for an unknown AID, 0x6700 for a wrong length, 0x6986
    // for a read with nothing selected. The read cases imply a 12-byte file: offset 0x0A with Le 5
    // yields the last two bytes and 0x6282, while offset 0x20 lies past the end and gives 0x6B00.
    const Case cases[] = {
        {"select the application", false, kSelect, 0x9000, ""},
        {"select another AID", false, "00 A4 04 00 03 A0 00 01", 0x6A82, ""},
        {"select without AID", false, "00 A4 04 00", 0x6700, ""},
        {"read before select", false, "00 B0 00 00 04", 0x6986, ""},
        {"read the file", true, "00 B0 00 00 0C", 0x9000, "30 0A 80 08 43 4F 52 56 41 4E 45 31"},
        {"read at an offset", true, "00 B0 00 0A 02", 0x9000, "45 31"},
        {"read past the end", true, "00 B0 00 0A 05", 0x6282, "45 31"},
        {"offset beyond the file", true, "00 B0 00 20 01", 0x6B00, ""},
        {"serial number", false, "00 CA 01 01 08", 0x9000, "48 4D 00 00 12 34 56 78"},
        {"unknown data object", false, "00 CA 00 5A 08", 0x6A88, ""},
        {"unknown instruction", false, "00 12 00 00 00", 0x6D00, ""},
        {"proprietary class", false, "80 84 00 00 08", 0x6E00, ""},
        {"too short", false, "00 84 00", 0x6700, ""},
        {"Lc longer than the data", false, "00 A4 04 00 09 F0 43", 0x6700, ""},
        {"challenge of another length", false, "00 84 00 00 10", 0x6700, ""},
    };
    std::vector<uint8_t> reply;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exchange("00 A4 04 00 01 00", &reply);  // deselects
        // Cases that read need a selection, which the deselect above has just cleared.
        if (c.selectFirst) {
            ASSERT_EQ(0x9000, Exchange(kSelect, &reply));
        }
        EXPECT_EQ(c.status, Exchange(c.command, &reply));
        EXPECT_EQ(Bytes(c.reply), reply);
    }
}

TEST_F(CardTest, ChallengesAreEightFreshBytes)
{
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    ASSERT_EQ(0x9000, Exchange("00 84 00 00 08", &first));
    ASSERT_EQ(0x9000, Exchange("00 84 00 00 08", &second));
    EXPECT_EQ(8u, first.size());
    EXPECT_EQ(8u, second.size());
    // Equal replies would mean the challenge is not generated anew for each call.
    EXPECT_NE(first, second);
}

TEST_F(CardTest, SelectionBelongsToItsHandle)
{
    // A second handle on the same path must get a value of its own.
    const int32_t other = open_(kDevice);
    ASSERT_NE(HMDEV_INVALID_HANDLE, other);
    EXPECT_NE(device_, other);
    std::vector<uint8_t> reply;
    ASSERT_EQ(0x9000, Exchange(kSelect, &reply));
    // The SELECT made through device_ is not visible through other.
    EXPECT_EQ(0x6986, Exchange("00 B0 00 00 01", &reply, other));
    EXPECT_EQ(0x9000, Exchange("00 B0 00 00 01", &reply));
    close_(other);
    // Once closed, the handle is dead, so the exchange fails outright instead of returning a
    // status word.
    EXPECT_EQ(HMDEV_EXCHANGE_FAILED, Exchange("00 B0 00 00 01", &reply, other));
}

TEST_F(CardTest, WorldFaultsReachTheNextExchange)
{
    std::vector<uint8_t> reply;
    standins::TokenWorld world;
    // Update rewrites the world the library reads, and the next call picks it up without reopening
    // the handle.
    world.card.fail = true;
    ASSERT_TRUE(world_.Update(world));
    EXPECT_EQ(HMDEV_EXCHANGE_FAILED, Exchange(kSelect, &reply));

    // A reply claimed longer than the room: the length says so, the buffer is not overrun.
    world.card = standins::CardFaults{};
    world.card.replyLength = HMDEV_REPLY_CAPACITY + 100;
    ASSERT_TRUE(world_.Update(world));
    // Sixteen guard bytes past the capacity show whether the library writes beyond the room it was
    // given.
    std::vector<uint8_t> guarded(HMDEV_REPLY_CAPACITY + 16, 0xEE);
    uint32_t length = HMDEV_REPLY_CAPACITY;
    const std::vector<uint8_t> command = Bytes(kSelect);
    EXPECT_EQ(0x9000, exchange_(device_, static_cast<uint32_t>(command.size()), command.data(),
                                &length, guarded.data()));
    EXPECT_EQ(HMDEV_REPLY_CAPACITY + 100u, length);
    // The last byte of the room was written, while the first byte past it still holds the fill.
    EXPECT_EQ(0xA5, guarded[HMDEV_REPLY_CAPACITY - 1]);
    EXPECT_EQ(0xEE, guarded[HMDEV_REPLY_CAPACITY]);

    world.card = standins::CardFaults{};
    // With another AID configured, the default SELECT fails with 0x6A82 and only the new AID is
    // accepted.
    world.cardAid = "A0 00 00 00 01";
    // This path is written in upper case while kDevice is lower case, so the failing-device match
    // has to ignore case.
    world.failingDevices = {"\\\\?\\USBSTOR#DISK&VEN_HELMARK&PROD_TOKEN#1#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"};
    ASSERT_TRUE(world_.Update(world));
    EXPECT_EQ(0x6A82, Exchange(kSelect, &reply));
    EXPECT_EQ(0x9000, Exchange("00 A4 04 00 05 A0 00 00 00 01", &reply));
    EXPECT_EQ(HMDEV_INVALID_HANDLE, open_(kDevice));

    const std::vector<standins::JournalEntry> opens = world_.Calls("OpenHmDev");
    ASSERT_FALSE(opens.empty());
    // The journal keeps the path exactly as the caller passed it, and records the result as -1.
    EXPECT_EQ(kDevice, opens.back().arguments[0]);
    EXPECT_EQ("-1", opens.back().result);
}

}  // namespace
