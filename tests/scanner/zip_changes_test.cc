/*
 * Checks how zip_changes settles, from the operation and the zip's read-only flag, whether a
 * wanted change is made, only planned or left alone. A caller asks through act, acts or plans,
 * writes planned changes through plan_line, and calls end last. That call closes a block that was
 * begun, or warns on standard error that a read-only zip was left alone. The tests compare the
 * report stream and the warning separately, on archives created without a file.
 */
#include "zip_changes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "output.h"
#include "ziprom.h"

namespace {

// The directory is missing too, so opening this path for writing fails instead of leaving a file
// behind.
const char zip_path[] = "/nonexistent-dir-for-the-test/g.zip";

operation planning()
{
    operation op;
    op.active = false;
    op.print_only = true;
    return op;
}

// No file at the path: a new empty archive, nothing is read or written.
ziprom empty_zip(bool readonly)
{
    ziprom z(zip_path, zip_type::set, readonly);
    z.create();
    return z;
}

// What the end of a repair of a read-only zip says, once ask has asked for
// its changes. It writes no report line.
template <class Ask>
std::string said_after(Ask ask)
{
    std::ostringstream os;
    output out(os);
    const ziprom z = empty_zip(true);
    const operation repair;
    zip_changes changes(repair, out, "rom_zip", z);
    ask(changes);
    // The capture begins after ask has run, so the text returned is what end writes; a warning
    // written by act itself would not be in it.
    testing::internal::CaptureStderr();
    changes.end("not repairing " + z.path_get());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(os.str(), "");
    return said;
}

} // namespace

TEST(ZipChanges, ActsWhenActiveOnAWritableZipOnly)
{
    std::ostringstream os;
    output out(os);
    const ziprom writable = empty_zip(false);
    const ziprom locked = empty_zip(true);
    // An operation left at its defaults acts and does not plan, as the first three checks show.
    const operation repair;

    zip_changes on_writable(repair, out, "rom_zip", writable);
    EXPECT_TRUE(on_writable.act(true));
    EXPECT_FALSE(on_writable.act(false));
    EXPECT_FALSE(on_writable.plans(true));
    zip_changes on_locked(repair, out, "rom_zip", locked);
    EXPECT_FALSE(on_locked.act(true));
    EXPECT_FALSE(on_locked.acts(true));
    zip_changes planned(planning(), out, "rom_zip", writable);
    EXPECT_FALSE(planned.act(true));
    EXPECT_TRUE(planned.plans(true));
    EXPECT_FALSE(planned.plans(false));
    // A read-only zip's changes are planned all the same.
    zip_changes planned_locked(planning(), out, "rom_zip", locked);
    EXPECT_TRUE(planned_locked.plans(true));
    EXPECT_EQ(os.str(), "");
}

TEST(ZipChanges, ABlockHasOneTitleAndEndsWithAnEmptyLine)
{
    std::ostringstream os;
    os << std::left;
    output out(os);
    const ziprom z = empty_zip(false);
    zip_changes changes(planning(), out, "sample_zip", z);
    changes.plan_line().op_sample("binary", "remove", "a.wav") << "\n";
    changes.plan_line().op_sample("text", "remove", "b.txt") << "\n";
    changes.end("not repairing " + z.path_get());

    // The expected text goes through a second output with the same left adjustment, so the test
    // fixes the order of title and lines but not the column widths. The line end added in the
    // comparison is the empty line from end.
    std::ostringstream want_os;
    want_os << std::left;
    output want(want_os);
    want.line("sample_zip", zip_path);
    want.op_sample("binary", "remove", "a.wav") << "\n";
    want.op_sample("text", "remove", "b.txt") << "\n";
    EXPECT_EQ(os.str(), want_os.str() + "\n");
}

TEST(ZipChanges, NothingPlannedWritesNothing)
{
    std::ostringstream os;
    output out(os);
    const ziprom z = empty_zip(false);
    zip_changes changes(planning(), out, "rom_zip", z);
    changes.end("not repairing " + z.path_get());
    EXPECT_EQ(os.str(), "");
}

TEST(ZipChanges, AReadOnlyZipLeftAloneIsSaidOnce)
{
    EXPECT_EQ(said_after([](zip_changes &changes) {
                  EXPECT_FALSE(changes.act(true));
                  EXPECT_FALSE(changes.act(true));
              }),
              "warning: not repairing " + std::string(zip_path) + ", it is read-only\n");
    // Nothing was left alone when no change was wanted, nor when one was
    // only asked about.
    EXPECT_EQ(said_after([](zip_changes &changes) { EXPECT_FALSE(changes.act(false)); }), "");
    EXPECT_EQ(said_after([](zip_changes &changes) { EXPECT_FALSE(changes.acts(true)); }), "");
}

TEST(ZipChanges, APlanUnderAHoldDroppedShowsNothing)
{
    std::ostringstream os;
    output out(os);
    const ziprom z = empty_zip(false);
    // The hold must come before the first plan line, so that the title, the line with its appended
    // name and the closing empty line all fall under it and drop discards them together.
    out.hold();
    zip_changes changes(planning(), out, "rom_zip", z);
    changes.plan_line().op_item("rom_good", "add", "a.rom", 4, 0x1234) << " b.rom\n";
    changes.end("not repairing " + z.path_get());
    out.drop();
    EXPECT_EQ(os.str(), "");
}
