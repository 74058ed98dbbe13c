#include "ziprom.h"

#include <gtest/gtest.h>

#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "error.h"
#include "file.h"
#include "fixtures/zip/zip_helpers.h"
#include "test_support.h"

using namespace zip_helpers;
using test_support::have_python;
using test_support::scratch_dir;

namespace {

// A deflated archive written by Python's zipfile: name, content, name, ...
void python_zip(const std::string &path, const std::vector<std::string> &pairs)
{
    std::vector<test_support::member> members;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        members.push_back({pairs[i], pairs[i + 1]});
    scratch_dir work;
    test_support::member_zip_write(path, work.path(), members);
}

std::vector<std::string> names_of(const zip &z)
{
    std::vector<std::string> names;
    for (const zip_entry &e : z)
        names.push_back(e.name_get());
    return names;
}

template <class F>
std::string logged(F f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class ZipromTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!have_python() || !have_tool("unzip"))
            GTEST_SKIP() << "python3 and unzip are needed";
    }
    scratch_dir dir;
};

} // namespace

// Each operation announces itself, before it acts, with the exact line; the
// members arrive with their compressed bytes, CRC, sizes, method and date.
TEST_F(ZipromTest, OperationsLogTheirLinesAndMoveMembersFaithfully)
{
    const std::string A = dir / "game.zip", U = dir / "unknown.zip", S = dir / "source.zip";
    python_zip(A, {"rom1", "one one one", "ROM2.BIN", "two", "rom3", "three three"});
    python_zip(U, {"rom3", "old three", "x", "xx"});
    python_zip(S, {"s1", "from the source"});
    archive_info a0 = python_members(A), u0 = python_members(U), s0 = python_members(S);
    ASSERT_EQ(a0.members.size(), 3u);

    ziprom a(A, zip_type::set, false), u(U, zip_type::unknown, false), s(S, zip_type::set, true);
    a.open();
    u.open();
    s.open();
    {
        ziprom fresh(A, zip_type::set, false);
        fresh.open();
        EXPECT_EQ(logged([&] { fresh.remove("nothing"); }), "log: load " + A + "\n");
    }
    EXPECT_EQ(logged([&] {
                  a.load();
                  a.load();
              }),
              "log: load " + A + "\n");
    // Found without regard to case, logged as the caller names it.
    EXPECT_EQ(logged([&] { a.remove("rom2.bin"); }), "log: remove " + A + "/rom2.bin\n");
    EXPECT_EQ(names_of(a), (std::vector<std::string>{"rom1", "rom3"}));

    EXPECT_EQ(logged([&] { a.add(s.find("s1"), "rom3", u); }),
              "log: load " + U + "\n" + "log: remove " + U + "/rom3\n" + "log: move " + A + "/rom3 to " + U +
                  "/rom3\n" + "log: add " + S + "/s1 to " + A + "/rom3\n");
    EXPECT_EQ(names_of(a), (std::vector<std::string>{"rom1", "rom3"}));
    EXPECT_EQ(names_of(u), (std::vector<std::string>{"x", "rom3"}));

    // A rename to the same name in other case first moves the member away.
    std::string failure;
    std::string lines = logged([&] {
        try {
            a.rename("rom1", "ROM1", u);
        } catch (const error &e) {
            failure = e.printed();
        }
    });
    EXPECT_EQ(lines, "log: move " + A + "/ROM1 to " + U + "/ROM1\n" + "log: rename " + A + "/rom1 to ROM1\n");
    EXPECT_TRUE(std::regex_match(
        failure, std::regex("File rom1 not found in zip " + A +
                            " \\[at void ziprom::rename\\(const string &, const string &, ziprom &\\):ziprom:\\d+\\]")))
        << failure;

    EXPECT_EQ(logged([&] { a.swap("x", u, u.find("x")); }), "log: move " + U + "/x to " + A + "/x\n");
    EXPECT_EQ(logged([&] { a.swap("rom3", u, u.find("rom3")); }),
              "log: swap " + U + "/rom3 and " + A + "/rom3\n");
    EXPECT_EQ(names_of(a), (std::vector<std::string>{"x", "rom3"}));
    EXPECT_EQ(names_of(u), (std::vector<std::string>{"ROM1", "rom3"}));

    failure.clear();
    lines = logged([&] {
        try {
            a.move("ghost", u, "spirit");
        } catch (const error &e) {
            failure = e.description();
        }
    });
    EXPECT_EQ(lines, "log: move " + A + "/ghost to " + U + "/spirit\n");
    EXPECT_EQ(failure, "Failed move of ghost in zip " + A);

    EXPECT_EQ(logged([&] { s.save(); }), "") << "an unchanged zip is not written";
    EXPECT_EQ(logged([&] {
                  a.save();
                  u.save();
              }),
              "log: save " + A + "\n" + "log: save " + U + "\n");
    a.unload();
    u.unload();

    // Every member stands where the operations put it, as it was at its
    // source; both peers accept both archives.
    EXPECT_TRUE(peers_accept(A));
    EXPECT_TRUE(peers_accept(U));
    archive_info a1 = python_members(A), u1 = python_members(U);
    ASSERT_EQ(a1.members.size(), 2u);
    ASSERT_EQ(u1.members.size(), 2u);
    EXPECT_EQ(a1.members[0].content(), member_named(u0, "x")->content());
    EXPECT_EQ(a1.members[1].content(), member_named(a0, "rom3")->content());
    EXPECT_EQ(u1.members[0].name, "ROM1");
    EXPECT_EQ(u1.members[0].content(), member_named(a0, "rom1")->content());
    EXPECT_EQ(u1.members[1].content(), member_named(s0, "s1")->content());

    // Without a member of non-zero size left, the zip is deleted.
    EXPECT_EQ(logged([&] {
                  u.remove("rom1");
                  u.remove("ROM3");
                  u.save();
              }),
              "log: load " + U + "\n" + "log: remove " + U + "/rom1\n" + "log: remove " + U + "/ROM3\n" +
                  "log: delete " + U + "\n");
    EXPECT_FALSE(exists(U));
}

TEST_F(ZipromTest, AddByNameCopiesWithinTheZip)
{
    const std::string P = dir / "samples.zip";
    python_zip(P, {"sub/boom.wav", "boom", "bang.wav", "old bang"});
    archive_info before = python_members(P);
    ziprom z(P, zip_type::set, false);
    z.open();
    EXPECT_EQ(logged([&] { z.add("SUB/BOOM.WAV", "bang.wav"); }),
              "log: load " + P + "\n" + "log: remove " + P + "/bang.wav\n" + "log: add " + P + "/sub/boom.wav to " +
                  P + "/bang.wav\n");
    std::string failure;
    logged([&] {
        try {
            z.add("missing.wav", "m.wav");
        } catch (const error &e) {
            failure = e.printed();
        }
    });
    EXPECT_TRUE(std::regex_match(failure, std::regex("File missing.wav not found in zip " + P +
                                                     " \\[at void ziprom::add\\(const string &, const string "
                                                     "&\\):ziprom:\\d+\\]")))
        << failure;
    logged([&] { z.save(); });
    EXPECT_TRUE(peers_accept(P));
    archive_info after = python_members(P);
    ASSERT_EQ(after.members.size(), 2u);
    EXPECT_EQ(after.members[1].name, "bang.wav");
    EXPECT_EQ(after.members[1].content(), before.members[0].content());
}

// Failures of load and save reach the caller as plain errors naming the zip;
// the damage of an archive met while it opens reaches it unchanged.
TEST_F(ZipromTest, FailuresCarryTheirContext)
{
    ASSERT_TRUE(build_archives(dir.path()));
    const std::string damaged = dir / "local_method.zip";
    ziprom z(damaged, zip_type::set, false);
    z.open();
    std::string kind, text;
    logged([&] {
        try {
            z.load();
        } catch (const zip_damage &e) {
            kind = "damage of " + e.path() + ": " + e.reason();
            text = e.printed();
        } catch (const error &e) {
            kind = "error";
        }
    });
    // The damaged zip is named apart from the context, for the warning.
    EXPECT_EQ(kind, "damage of " + damaged + ": Invalid method on local header");
    EXPECT_EQ(text, "Invalid method on local header loading " + damaged);

    ziprom broken(dir / "empty_name.zip", zip_type::set, false);
    kind.clear();
    try {
        broken.open();
    } catch (const error_invalid &e) {
        kind = "invalid: " + e.printed();
    }
    EXPECT_EQ(kind, "invalid: Empty filename in central directory");
    EXPECT_TRUE(broken.readonly());

    // The temporary file cannot be made: the zip's directory is gone.
    std::filesystem::create_directory(dir / "sub");
    const std::string P = dir / "sub/sound.zip";
    python_zip(P, {"a.bin", "aaa", "b.bin", "bbb"});
    ziprom s(P, zip_type::set, false);
    s.open();
    text.clear();
    logged([&] {
        s.remove("a.bin");
        std::filesystem::rename(dir / "sub", dir / "gone");
        try {
            s.save();
        } catch (const error &e) {
            text = e.printed();
        }
    });
    EXPECT_TRUE(std::regex_match(text, std::regex("Failed open for writing of " + dir.path() +
                                                  "/sub/\\.trovask-[a-z0-9]{8}\\.tmp \\(No such file or "
                                                  "directory\\) saving " + P +
                                                  " \\[at void zip::save\\(\\):zip:\\d+\\]")))
        << text;
}

TEST_F(ZipromTest, ReadonlyFollowsTheFile)
{
    ziprom missing(dir / "missing.zip", zip_type::set, true);
    missing.open();
    EXPECT_FALSE(missing.readonly());

    const std::string P = dir / "plain.zip";
    python_zip(P, {"a", "aaa"});
    ziprom plain(P, zip_type::set, true);
    plain.open();
    EXPECT_FALSE(plain.readonly());

    // Root may write any file: the read-only one is opened by nobody, whom
    // the permission bits bind.
    ASSERT_EQ(chmod(P.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(test_support::unprivileged_answer([&]() -> std::string {
                  ziprom locked(P, zip_type::set, false);
                  locked.open();
                  return locked.readonly() ? "read-only" : "writable";
              }),
              "read-only");

    if (!have_tool("zip"))
        GTEST_SKIP() << "Info-ZIP zip is needed for the encrypted and zip64 archives";
    write_bytes(dir / "a.txt", "text to protect\n");
    ASSERT_EQ(run("cd " + quoted(dir.path()) + " && zip -q -P secret secret.zip a.txt && zip -q -fz big.zip a.txt"), 0);
    for (const char *name : {"secret.zip", "big.zip"}) {
        ziprom z(dir / name, zip_type::set, false);
        z.open();
        EXPECT_TRUE(z.readonly()) << name;
    }
}

// ---------------------------------------------------------------------------
// ziparchive

namespace {

class ZiparchiveTest : public ZipromTest {
protected:
    // A zip with one member per (name, content) pair, opened into the
    // archive as type.
    ziparchive::iterator add_zip(const std::string &name, zip_type type, const std::vector<std::string> &pairs)
    {
        python_zip(dir / name, pairs);
        return archive.open(ziprom(dir / name, type, false));
    }
    const zip_entry *found(ziparchive::iterator z, const zip::const_iterator &m)
    {
        return z == archive.end() ? nullptr : &*m;
    }
    ziparchive archive;
};

uint32_t crc_of(const std::string &s)
{
    return uint32_t(crc_compute(s.data(), s.size()));
}

} // namespace

TEST_F(ZiparchiveTest, SearchesGiveTheFirstZipInListOrder)
{
    auto one = add_zip("one.zip", zip_type::set, {"a", "shared", "b", "only in one"});
    auto two = add_zip("two.zip", zip_type::unknown, {"c", "shared", "d", "only in two"});
    const uint32_t shared = crc_of("shared");
    zip::const_iterator m;

    EXPECT_EQ(archive.scan_entry(6, shared, m), one);
    EXPECT_EQ(m->name_get(), "a");
    EXPECT_EQ(archive.find_entry(6, shared, m), one);
    EXPECT_EQ(archive.find_entry_other(*one, 6, shared, m), two);
    EXPECT_EQ(m->name_get(), "c");
    EXPECT_EQ(archive.find_entry_type(6, shared, zip_type::unknown, m), two);
    EXPECT_EQ(archive.find_entry_type(11, crc_of("only in one"), zip_type::unknown, m), archive.end());
    EXPECT_EQ(archive.find_entry(7, shared, m), archive.end()) << "the size is part of the key";
    EXPECT_EQ(archive.find_zip(dir / "two.zip"), two);
    EXPECT_EQ(archive.find_zip(dir / "three.zip"), archive.end());

    // A zip that is no element skips nothing, its own copy included.
    ziprom outside(dir / "one.zip", zip_type::set, false);
    outside.open();
    EXPECT_EQ(archive.scan_entry_other(outside, 6, shared, m), one);

    // Refreshed, the first zip moves to the end of the list.
    archive.refresh(outside);
    auto moved = archive.scan_entry(6, shared, m);
    EXPECT_EQ(moved, two);
    EXPECT_EQ(archive.size(), 2u);
    EXPECT_EQ(std::prev(archive.end())->path_get(), dir / "one.zip");

    // Its member removed and the zip refreshed, the key stays in the index
    // but the search decides.
    logged([&] {
        outside.remove("b");
        outside.save();
        outside.unload();
    });
    archive.refresh(outside);
    EXPECT_EQ(archive.find_entry_other(*archive.begin(), 11, crc_of("only in one"), m), archive.end());
}

TEST_F(ZiparchiveTest, ZipsWithoutContentAreIndexedButDroppedOnRefresh)
{
    auto empty = add_zip("empty.zip", zip_type::set, {"zero", ""});
    zip::const_iterator m;
    EXPECT_EQ(archive.find_entry(0, 0, m), empty);
    ziprom again(dir / "empty.zip", zip_type::set, false);
    again.open();
    archive.refresh(again);
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_EQ(archive.find_entry(0, 0, m), archive.end());

    // A zip the archive does not hold yet is appended by a refresh.
    python_zip(dir / "new.zip", {"n", "new"});
    ziprom fresh(dir / "new.zip", zip_type::unknown, false);
    fresh.open();
    archive.refresh(fresh);
    EXPECT_EQ(archive.find_entry(3, crc_of("new"), m), archive.begin());
}

TEST_F(ZiparchiveTest, DamagedZipLeavesNoTrace)
{
    ASSERT_TRUE(build_archives(dir.path()));
    add_zip("good.zip", zip_type::set, {"g", "good"});
    EXPECT_THROW(archive.open(ziprom(dir / "fake_end_in_comment.zip", zip_type::set, false)), error_invalid);
    EXPECT_EQ(archive.size(), 1u);
    // Nothing of the damaged zip's members was indexed.
    std::string alpha;
    for (int i = 0; i < 20; ++i)
        alpha += "alpha";
    zip::const_iterator m;
    EXPECT_EQ(archive.scan_entry(100, crc_of(alpha), m), archive.end());
}

// Members added in place to a held zip are found by the searches that walk
// the zips, though the index does not hold their key until a refresh.
TEST_F(ZiparchiveTest, MembersEditedInPlaceAreFoundByTheWalk)
{
    auto one = add_zip("one.zip", zip_type::set, {"a", "kept"});
    auto two = add_zip("two.zip", zip_type::set, {"b", "moving"});
    python_zip(dir / "source.zip", {"c", "brand new"});
    ziprom source(dir / "source.zip", zip_type::unknown, false);
    source.open();
    zip::const_iterator m;
    logged([&] {
        one->add(source.find("c"), "c");
        // The only holder of "moving" gives it to the first zip.
        two->move("b", *one, "b");
    });
    EXPECT_EQ(archive.find_entry(9, crc_of("brand new"), m), archive.end()) << "not indexed yet";
    EXPECT_EQ(archive.scan_entry(9, crc_of("brand new"), m), one);
    EXPECT_EQ(m->name_get(), "c");
    EXPECT_EQ(archive.find_entry(6, crc_of("moving"), m), one);
    EXPECT_EQ(m->name_get(), "b");
    EXPECT_EQ(archive.find_entry_other(*one, 6, crc_of("moving"), m), archive.end());
}

TEST_F(ZiparchiveTest, OpeningAnOpenZipStopsTheProgram)
{
    ziprom open_zip(dir / "x.zip", zip_type::set, false);
    open_zip.open();
    EXPECT_DEATH(archive.open(open_zip), "!A.is_open\\(\\)");
}

// A zip of many members is searched through its index of members, a small
// one by a walk: both give the first member of the content in list order,
// and go on doing so as members leave and are renamed.
TEST_F(ZiparchiveTest, SmallAndLargeZipsGiveTheFirstMemberOfTheContent)
{
    for (unsigned count : {zip::indexed_from / 2, zip::indexed_from * 2}) {
        SCOPED_TRACE(count);
        std::vector<std::string> pairs;
        for (unsigned i = 0; i < count; ++i) {
            pairs.push_back("m" + std::to_string(i));
            pairs.push_back(std::to_string(count) + " content " + std::to_string(i % 10));
        }
        auto z = add_zip("z" + std::to_string(count) + ".zip", zip_type::import, pairs);
        const std::string three = std::to_string(count) + " content 3";
        zip::const_iterator m;
        ASSERT_EQ(archive.find_entry(uint32_t(three.size()), crc_of(three), m), z);
        EXPECT_EQ(m->name_get(), "m3");
        z->remove("m3");
        z->rename("m13", "renamed", *z);
        ASSERT_EQ(archive.scan_entry(uint32_t(three.size()), crc_of(three), m), z);
        EXPECT_EQ(m->name_get(), "renamed");
        z->remove("renamed");
        ASSERT_EQ(archive.scan_entry(uint32_t(three.size()), crc_of(three), m), z);
        EXPECT_EQ(m->name_get(), "m23");
    }
}

// An archive of a check keeps no index: it still lists, refreshes and finds
// its zips by path, and a search by content is a fault of the caller.
TEST_F(ZiparchiveTest, ArchiveNeverSearchedKeepsItsZipsAndStopsASearch)
{
    python_zip(dir / "one.zip", {"a", "shared"});
    python_zip(dir / "two.zip", {"b", "shared"});
    ziparchive unsearched(ziparchive::searches::never);
    auto one = unsearched.open(ziprom(dir / "one.zip", zip_type::set, false));
    unsearched.open(ziprom(dir / "two.zip", zip_type::unknown, false));
    EXPECT_EQ(unsearched.size(), 2u);
    EXPECT_EQ(unsearched.find_zip(dir / "one.zip"), one);

    ziprom again(dir / "one.zip", zip_type::set, false);
    again.open();
    unsearched.refresh(again);
    EXPECT_EQ(std::prev(unsearched.end())->path_get(), dir / "one.zip");
    EXPECT_EQ(unsearched.find_zip(dir / "two.zip"), unsearched.begin());

    zip::const_iterator m;
    const uint32_t shared = crc_of("shared");
    EXPECT_DEATH(unsearched.find_entry(6, shared, m), "indexed_");
    EXPECT_DEATH(unsearched.find_entry_other(again, 6, shared, m), "indexed_");
    EXPECT_DEATH(unsearched.scan_entry_type(6, shared, zip_type::set, m), "indexed_");
}

// Enough keys to make the index grow several times while zips are opened:
// every key stays found in its first holder, and absent keys stay absent.
TEST_F(ZiparchiveTest, EveryKeyIsFoundAfterTheIndexGrew)
{
    std::vector<std::string> first, second;
    for (int i = 0; i < 700; ++i) {
        std::string content = "member " + std::to_string(i) + std::string(i % 7, '+');
        first.push_back("f" + std::to_string(i));
        first.push_back(content);
        second.push_back("s" + std::to_string(i));
        second.push_back("other " + content);
    }
    auto one = add_zip("one.zip", zip_type::set, first);
    auto two = add_zip("two.zip", zip_type::import, second);
    auto three = add_zip("three.zip", zip_type::unknown, first);
    ASSERT_EQ(one->size(), 700u);
    zip::const_iterator m;
    for (int i = 0; i < 700; ++i) {
        const std::string &content = first[2 * i + 1];
        const uint32_t size = uint32_t(content.size()), crc = crc_of(content);
        ASSERT_EQ(archive.find_entry(size, crc, m), one) << i;
        EXPECT_EQ(m->name_get(), first[2 * i]);
        ASSERT_EQ(archive.find_entry_other(*one, size, crc, m), three) << i;
        EXPECT_EQ(m->name_get(), first[2 * i]);
        EXPECT_EQ(archive.find_entry_type(size, crc, zip_type::import, m), archive.end()) << i;
        const std::string &other = second[2 * i + 1];
        ASSERT_EQ(archive.find_entry_type(uint32_t(other.size()), crc_of(other), zip_type::import, m), two) << i;
        EXPECT_EQ(m->name_get(), second[2 * i]);
        EXPECT_EQ(archive.find_entry(size + 1, crc, m), archive.end()) << i;
        EXPECT_EQ(archive.find_entry(size, crc ^ 0x80000000u, m), archive.end()) << i;
    }
}

// The zips that may hold a key are kept in list order whatever happens to
// them: a zip that left the list is passed over, one opened later comes
// after the others, and a member added in place to an earlier zip makes
// that zip the first holder.
TEST_F(ZiparchiveTest, HoldersOfAKeyKeepTheListOrder)
{
    auto a = add_zip("a.zip", zip_type::set, {"k", "key", "n", "next"});
    add_zip("b.zip", zip_type::import, {"k", "key", "x", "other"});
    const uint32_t key = crc_of("key");
    zip::const_iterator m;

    ziprom b(dir / "b.zip", zip_type::import, false);
    b.open();
    logged([&] {
        b.remove("k");
        b.save();
        b.unload();
    });
    archive.refresh(b);
    EXPECT_EQ(archive.scan_entry_other(*a, 3, key, m), archive.end());
    auto c = add_zip("c.zip", zip_type::set, {"kc", "key"});
    EXPECT_EQ(archive.scan_entry_other(*a, 3, key, m), c);
    EXPECT_EQ(m->name_get(), "kc");
    EXPECT_EQ(archive.scan_entry(3, key, m), a);

    auto d = add_zip("d.zip", zip_type::unknown, {"late", "late member"});
    const uint32_t late = crc_of("late member");
    EXPECT_EQ(archive.scan_entry(11, late, m), d);
    logged([&] { a->add(d->find("late"), "late"); });
    EXPECT_EQ(archive.scan_entry(11, late, m), a);
    EXPECT_EQ(m->name_get(), "late");
    EXPECT_EQ(archive.scan_entry_other(*a, 11, late, m), d);
    EXPECT_EQ(archive.find_entry(11, late, m), a) << "d indexed the key when opened";

    // Refreshed, a moves behind every other holder of both keys.
    ziprom again(dir / "a.zip", zip_type::set, false);
    again.open();
    archive.refresh(again);
    EXPECT_EQ(archive.scan_entry(3, key, m), c);
    EXPECT_EQ(archive.scan_entry(4, crc_of("next"), m), std::prev(archive.end()));
    EXPECT_EQ(archive.scan_entry(11, late, m), d) << "the member added in place was never saved";
}

// Several zips of one path: find_zip and refresh take the first in list
// order, and an element given another zip's value is found by its new path.
TEST_F(ZiparchiveTest, FindZipTakesTheFirstZipOfThePath)
{
    const std::string same = dir / "same.zip";
    python_zip(same, {"s", "same"});
    auto first = archive.open(ziprom(same, zip_type::set, false));
    auto other = add_zip("other.zip", zip_type::set, {"o", "other"});
    auto second = archive.open(ziprom(same, zip_type::import, false));
    EXPECT_EQ(archive.find_zip(same), first);

    ziprom again(same, zip_type::unknown, false);
    again.open();
    archive.refresh(again);
    EXPECT_EQ(archive.find_zip(same), second);
    EXPECT_EQ(std::prev(archive.end())->type(), zip_type::unknown);
    archive.refresh(again);
    EXPECT_EQ(archive.size(), 3u);
    EXPECT_EQ(archive.find_zip(same), std::next(archive.begin())) << "the copy of the first refresh";

    *other = again;
    EXPECT_EQ(archive.find_zip(same), other);
    EXPECT_EQ(archive.find_zip(dir / "other.zip"), archive.end());
    zip::const_iterator m;
    EXPECT_EQ(archive.scan_entry(4, crc_of("same"), m), other);
    archive.refresh(again);
    EXPECT_EQ(archive.size(), 3u);
    EXPECT_EQ(archive.find_zip(same), archive.begin());
    EXPECT_EQ(archive.begin()->type(), zip_type::unknown);
}

// An erased zip (one set aside as damaged) leaves the list, the searches
// and the look-up by path; the next holder of its content comes first.
TEST_F(ZiparchiveTest, ErasedZipIsFoundByNoSearch)
{
    auto first = add_zip("first.zip", zip_type::set, {"a", "shared"});
    auto second = add_zip("second.zip", zip_type::import, {"b", "shared"});
    zip::const_iterator m;
    ASSERT_EQ(archive.find_entry_other(*second, 6, crc_of("shared"), m), first);
    EXPECT_EQ(archive.erase(first), second);
    EXPECT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive.find_zip(dir / "first.zip"), archive.end());
    EXPECT_EQ(archive.find_entry(6, crc_of("shared"), m), second);
    EXPECT_EQ(m->name_get(), "b");
    EXPECT_EQ(archive.find_entry_type(6, crc_of("shared"), zip_type::set, m), archive.end());
}

// The copy searches and the purge's search pass over members that cannot be
// copied (a zip64 archive, an encrypted member) to the next zip holding the
// content; the other searches, which copy nothing, still see them.
TEST_F(ZiparchiveTest, CopySearchesPassOverMembersThatCannotBeCopied)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "Info-ZIP zip is needed";
    const std::string content = "content that only some members can give\n";
    write_bytes(dir / "c.bin", content);
    ASSERT_EQ(run("cd " + quoted(dir.path()) + " && zip -q -P secret secret.zip c.bin && zip -q -fz big.zip c.bin"),
              0);
    auto secret = archive.open(ziprom(dir / "secret.zip", zip_type::import, false));
    auto big = archive.open(ziprom(dir / "big.zip", zip_type::import, false));
    EXPECT_FALSE(member_copyable(*secret->begin()));
    EXPECT_FALSE(member_copyable(*big->begin()));
    ziprom target(dir / "target.zip", zip_type::set, false);
    target.open();
    const uint32_t size = uint32_t(content.size()), crc = crc_of(content);
    zip::const_iterator m;

    EXPECT_EQ(archive.find_entry_other(target, size, crc, m), archive.end());
    EXPECT_EQ(archive.scan_entry(size, crc, m), secret);
    EXPECT_EQ(archive.scan_entry_type(size, crc, zip_type::import, m), secret);
    EXPECT_EQ(archive.find_entry_type(size, crc, zip_type::import, m), archive.end());

    auto plain = add_zip("plain.zip", zip_type::import, {"p.bin", content});
    EXPECT_TRUE(member_copyable(*plain->begin()));
    EXPECT_EQ(archive.find_entry_other(target, size, crc, m), plain);
    EXPECT_EQ(archive.find_entry_type(size, crc, zip_type::import, m), plain);
    EXPECT_EQ(m->name_get(), "p.bin");
}

// An empty member is written as it is: its source's file, which this run
// may have deleted, is never read for it.
TEST_F(ZipromTest, EmptyMemberIsAddedWithoutReadingItsSource)
{
    python_zip(dir / "gone.zip", {"empty.txt", "", "full.bin", "not empty"});
    ziprom source(dir / "gone.zip", zip_type::set, false);
    source.open();
    ASSERT_EQ(::unlink((dir / "gone.zip").c_str()), 0);
    ziprom target(dir / "target.zip", zip_type::set, false);
    target.open();
    bool refused = false;
    logged([&] {
        target.add(source.begin(), "z.rom");
        try {
            target.add(std::next(source.begin()), "f.rom");
        } catch (const error &) {
            refused = true;
        }
        target.insert_uncompressed("kept.bin", "kept", 4, crc_compute("kept", 4), 0, false);
        target.save();
    });
    EXPECT_TRUE(refused) << "a member of non-zero size needs its source's file";
    EXPECT_EQ(names_of(target), (std::vector<std::string>{"z.rom", "kept.bin"}));
    EXPECT_EQ(run("unzip -tqq " + quoted(dir / "target.zip")), 0);
}
