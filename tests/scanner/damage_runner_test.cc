#include "damage_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "error.h"
#include "file.h"
#include "test_support.h"

namespace {

class DamageRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.made());
        std::ofstream(dir / "other.zip") << "the bytes of a zip found damaged";
        work.create();
        plans << std::left;
    }

    zip_damage damage_of(const std::string &path)
    {
        return zip_damage(error_invalid() << "Invalid crc on local header", path);
    }

    test_support::scratch_dir dir;
    set_aside_zips set_aside{nullptr};
    ziprom work{dir / "work.zip", zip_type::set, false};
    std::ostringstream plans;
    output out{plans};
};

// Another zip's damage sets that zip aside and runs the step again: only the
// plan of the last try is shown.
TEST_F(DamageRunnerTest, AnotherZipDamagedIsSetAsideAndTheStepRunsAgain)
{
    int tries = 0;
    step_end end = step_run(set_aside, out, work, [&] {
        out.stream() << "try " << ++tries << "\n";
        if (tries == 1)
            throw damage_of(dir / "other.zip");
    });
    EXPECT_EQ(end, step_end::done);
    EXPECT_EQ(plans.str(), "try 2\n");
    EXPECT_TRUE(set_aside.holds(dir / "other.zip"));
    EXPECT_FALSE(set_aside.stands(dir / "other.zip"));
    EXPECT_FALSE(file_exists(dir / "other.zip"));
    EXPECT_TRUE(file_exists(dir / "other.bad"));
}

// The zip worked on is set aside, and the caller learns it; its plan goes.
TEST_F(DamageRunnerTest, TheWorkDamagedEndsTheStep)
{
    std::ofstream(dir / "work.zip") << "the work's bytes";
    step_end end = step_run(set_aside, out, work, [&] {
        out.stream() << "planned\n";
        throw damage_of(dir / "work.zip");
    });
    EXPECT_EQ(end, step_end::work_set_aside);
    EXPECT_EQ(plans.str(), "");
    EXPECT_TRUE(file_exists(dir / "work.bad"));
}

// A zip whose ".bad" name is taken stays where it is, out of the run all the
// same: nothing may be made at its path.
TEST_F(DamageRunnerTest, ADamagedZipThatCannotBeRenamedStands)
{
    std::ofstream(dir / "other.bad") << "taken";
    int tries = 0;
    EXPECT_EQ(step_run(set_aside, out, work, [&] {
                  if (++tries == 1)
                      throw damage_of(dir / "other.zip");
              }),
              step_end::done);
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(set_aside.stands(dir / "other.zip"));
    EXPECT_TRUE(file_exists(dir / "other.zip"));
}

// The log lines of a try given up are never written; those of the last try
// are.
TEST_F(DamageRunnerTest, TheLogOfATryGivenUpIsDropped)
{
    int tries = 0;
    testing::internal::CaptureStderr();
    step_end end = step_run(set_aside, out, work, [&] {
        work.insert_uncompressed("x.bin", "x", 1, crc_compute(reinterpret_cast<const unsigned char *>("x"), 1), 0,
                                 false);
        work.remove(++tries == 1 ? "x.bin" : "y.bin");
        if (tries == 1)
            throw damage_of(dir / "other.zip");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(end, step_end::done);
    EXPECT_EQ(err.find("log: remove"), std::string::npos) << err;
    EXPECT_NE(err.find("warning: damaged zip " + (dir / "other.zip")), std::string::npos) << err;
}

// A zip set aside is out of the run: one met damaged again is a fault of the
// caller, which ends the run rather than trying for ever.
TEST_F(DamageRunnerTest, AZipMetDamagedTwiceEndsTheRun)
{
    try {
        step_end end = step_run(set_aside, out, work, [&] { throw damage_of(dir / "other.zip"); });
        FAIL() << "no error, the step ended " << (end == step_end::done ? "done" : "with its work set aside");
    } catch (const zip_damage &) {
        FAIL() << "damage passed through";
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed internal check on damaged zip " + (dir / "other.zip"));
    }
}

} // namespace
