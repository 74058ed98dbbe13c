// The small rules the rom repair rests on: which game names may become file
// names, the name a moved member takes in the zip that receives it, and the
// holding back of termination signals across several saves.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "file.h"
#include "safe_name.h"
#include "scan_rom.h"
#include "sig.h"
#include "signal_hold.h"
#include "ziprom.h"

TEST(SafeName, OnlyPlainFileNamesPass)
{
    struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"pacman", true},       {"...", true},           {".hidden", true},     {"a..b", true},
        {"", false},            {".", false},            {"..", false},         {"../pacman", false},
        {"roms/pacman", false}, {"pacman/", false},      {"/pacman", false},    {"c:\\pacman", false},
        {"back\\", false},      {std::string("pac\0man", 7), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe_file_name(c.name), c.safe) << safe_name_quoted(c.name);
}

TEST(SafeName, QuotedFormCannotBreakTheLine)
{
    EXPECT_EQ(safe_name_quoted("../evil"), "\"../evil\"");
    EXPECT_EQ(safe_name_quoted(std::string("a\nb\0c\x7f", 6)), "\"a\\x0ab\\x00c\\x7f\"");
}

TEST(ReceivingName, OtherContentUnderTheNameGetsAFreeNumber)
{
    ziprom receiver("/nonexistent-dir-for-the-test/reject.zip", 2, false);
    receiver.open();  // no file: a new empty archive, nothing is written
    const unsigned char one[] = "first content", two[] = "second content";
    uint32_t crc_one = crc_compute(one, sizeof one), crc_two = crc_compute(two, sizeof two);

    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof one), "a.rom");
    receiver.insert_uncompressed("A.ROM", one, sizeof one, crc_one, 0, false);
    // The same content may take the place of its copy.
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof one), "a.rom");
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_two, sizeof two), "a.rom.1");
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof two), "a.rom.1");
    // Numbers already held, in any case, are passed over.
    receiver.insert_uncompressed("A.ROM.1", two, sizeof two, crc_two, 0, false);
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_two, sizeof two), "a.rom.2");
}

namespace {

volatile sig_atomic_t delivered = 0;

void count_delivery(int)
{
    delivered = delivered + 1;
}

class SignalHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        delivered = 0;
        kept_ = std::signal(SIGINT, count_delivery);
    }
    void TearDown() override { std::signal(SIGINT, kept_); }

private:
    void (*kept_)(int) = nullptr;
};

} // namespace

TEST_F(SignalHold, SignalWaitsForTheOutermostHolder)
{
    {
        signal_hold outer;
        {
            signal_hold inner;
            raise(SIGINT);
            EXPECT_EQ(delivered, 0);
        }
        EXPECT_EQ(delivered, 0);
        raise(SIGINT);
    }
    // Pending signals of one number merge into one delivery.
    EXPECT_EQ(delivered, 1);
}

TEST_F(SignalHold, SaveGuardInsideKeepsTheSignalForTheHolder)
{
    {
        signal_hold hold;
        // What each zip save does around its temporary file.
        signal_defer();
        raise(SIGINT);
        signal_restore();
        EXPECT_EQ(delivered, 0);
        signal_defer();
        signal_restore();
        EXPECT_EQ(delivered, 0);
    }
    EXPECT_EQ(delivered, 1);
}
