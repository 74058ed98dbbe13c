#include "zip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "damage_text.h"
#include "error.h"
#include "fixtures/zip/zip_helpers.h"
#include "ziprom.h"
#include "test_support.h"

using namespace zip_helpers;
using test_support::have_python;
using test_support::scratch_dir;
using test_support::temporaries_in;

namespace {

// The failure of f, as "invalid: text" for malformed data or "error: text".
template <class F>
std::string failure_of(F f)
{
    return outcome_of(f, [](const error_invalid &e) { return "invalid: " + e.printed(); });
}

std::string num(uint32_t n)
{
    return error::number_form(n);
}

uint32_t crc_of(const std::string &bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const unsigned char *>(bytes.data()), uInt(bytes.size())));
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Source files for the writers: text, incompressible bytes, a subdirectory.
void make_sources(const scratch_dir &dir)
{
    write_bytes(dir / "a.txt", "hello archive\n");
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245 + 12345;
        noise += char(x >> 24);
    }
    write_bytes(dir / "b.bin", noise);
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    write_bytes(dir / "c.txt", lines);
    std::filesystem::create_directory(dir / "sub");
    write_bytes(dir / "sub/d.txt", "inner\n");
}

// The open archive's records are the members Python reads, in its order,
// each with its name, crc and sizes.
testing::AssertionResult records_match(const zip &archive, const archive_info &peers)
{
    if (archive.size() != peers.members.size())
        return testing::AssertionFailure() << archive.size() << " records, " << peers.members.size() << " members";
    size_t k = 0;
    for (const zip_entry &e : archive) {
        const member_info &m = peers.members[k++];
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", e.crc);
        if (e.name_get() != m.name || crc != m.crc || std::to_string(e.uncompressed_size) != m.size ||
            std::to_string(e.compressed_size) != m.compressed)
            return testing::AssertionFailure()
                   << "record " << e.name_get() << " " << crc << " " << e.uncompressed_size << " "
                   << e.compressed_size << ", member " << m.name << " " << m.crc << " " << m.size << " "
                   << m.compressed;
    }
    return testing::AssertionSuccess();
}

struct writer_case {
    const char *label;
    const char *tool;
    const char *command; // run in the source directory, writes out.zip
};

const char python_rich[] =
    "python3 -c 'import zipfile\n"
    "z = zipfile.ZipFile(\"out.zip\", \"w\")\n"
    "z.comment = b\"archive comment\"\n"
    "i = zipfile.ZipInfo(\"stored.txt\", (2011, 7, 1, 10, 20, 30))\n"
    "i.comment = b\"member comment\"\n"
    "i.extra = b\"\\xfe\\xca\\x04\\x00abcd\"\n"
    "z.writestr(i, open(\"a.txt\", \"rb\").read())\n"
    "i = zipfile.ZipInfo(\"deflated/c.txt\", (1999, 12, 31, 23, 59, 58))\n"
    "i.compress_type = zipfile.ZIP_DEFLATED\n"
    "z.writestr(i, open(\"c.txt\", \"rb\").read())\n"
    "z.write(\"b.bin\", \"b.bin\", zipfile.ZIP_STORED)\n"
    "z.write(\"sub/d.txt\", \"sub/d.txt\", zipfile.ZIP_BZIP2)\n"
    "z.close()'";

const char python_streamed[] =
    "python3 -c 'import sys, zipfile\n"
    "z = zipfile.ZipFile(sys.stdout.buffer, \"w\", zipfile.ZIP_DEFLATED)\n"
    "z.write(\"c.txt\")\n"
    "z.write(\"b.bin\", compress_type=zipfile.ZIP_STORED)\n"
    "z.close()' | cat > out.zip";

const writer_case writer_cases[] = {
    {"Info-ZIP, deflated and stored, with comment", "zip",
     "zip -q -X out.zip a.txt c.txt sub/d.txt && zip -q -0 -X out.zip b.bin && "
     "echo 'the archive comment' | zip -q -z out.zip"},
    {"Info-ZIP streamed through a pipe (data descriptors)", "zip", "cat c.txt | zip -q - - | cat > out.zip"},
    {"Info-ZIP streamed, descriptors without zip64", "zip", "cat b.bin | zip -q -fz- - - | cat > out.zip"},
    {"Python zipfile, comments and extra fields", "python3", python_rich},
    {"Python zipfile to an unseekable stream", "python3", python_streamed},
    {"7z", "7z", "7z a -tzip -bd out.zip a.txt b.bin c.txt sub >/dev/null"},
    {"7z bzip2", "7z", "7z a -tzip -mm=BZip2 -bd out.zip c.txt >/dev/null"},
};

} // namespace

// Archives of independent writers open, load and are written back with every
// member as it was; their members also copy into a new archive unchanged.
TEST(ZipPeersTest, ArchivesOfOtherWritersRewriteAndCopyFaithfully)
{
    if (!have_python() || !have_tool("unzip"))
        GTEST_SKIP() << "python3 and unzip are needed to check archives";
    std::string not_run;
    for (const writer_case &c : writer_cases) {
        SCOPED_TRACE(c.label);
        if (!have_tool(c.tool)) {
            not_run += std::string(" ") + c.label + " (" + c.tool + " is not installed);";
            continue;
        }
        scratch_dir dir;
        make_sources(dir);
        ASSERT_EQ(run("cd " + quoted(dir.path()) + " && " + c.command), 0);
        std::string path = dir / "out.zip";
        archive_info before = python_members(path);
        ASSERT_TRUE(before.read);
        ASSERT_FALSE(before.members.empty());

        zip archive(path);
        archive.open();
        EXPECT_TRUE(archive.is_rewritable());
        ASSERT_TRUE(records_match(archive, before));

        // Copies read their bytes from the file of an archive not loaded.
        std::string copy_path = dir / "copy.zip";
        zip copy(copy_path);
        copy.open();
        for (const zip_entry &e : archive)
            copy.insert(e, "copy/" + e.name_get());
        copy.save();
        EXPECT_TRUE(peers_accept(copy_path));
        archive_info copied = python_members(copy_path);
        ASSERT_EQ(copied.members.size(), before.members.size());
        for (size_t i = 0; i < copied.members.size(); ++i) {
            EXPECT_EQ(copied.members[i].name, "copy/" + before.members[i].name);
            EXPECT_EQ(copied.members[i].content(), before.members[i].content());
        }

        archive.load();
        const std::string added = "added after the writer";
        archive.insert_uncompressed("added.txt", added.data(), uint32_t(added.size()), crc_of(added), 1100000000,
                                    true);
        archive.save();
        EXPECT_TRUE(peers_accept(path));
        archive_info after = python_members(path);
        EXPECT_EQ(after.comment, before.comment);
        ASSERT_EQ(after.members.size(), before.members.size() + 1);
        for (size_t i = 0; i < before.members.size(); ++i) {
            EXPECT_EQ(after.members[i].rewritten(), before.members[i].rewritten());
            EXPECT_EQ(std::stoi(after.members[i].flag) & 8, 0) << "no data descriptor is written";
        }
        EXPECT_EQ(after.members.back().name, "added.txt");
        EXPECT_EQ(after.members.back().size, std::to_string(added.size()));
        EXPECT_TRUE(temporaries_in(dir.path()).empty());

        // The records in memory describe the file just written: its members
        // copy from it and it loads again, without a new open.
        for (const zip_entry &e : archive)
            EXPECT_EQ(e.general_flag & 8, 0u) << e.name_get();
        archive.unload();
        std::string again_path = dir / "again.zip";
        zip again(again_path);
        again.open();
        for (const zip_entry &e : archive)
            EXPECT_EQ(failure_of([&] { again.insert(e, e.name_get()); }), "none") << e.name_get();
        again.save();
        EXPECT_TRUE(peers_accept(again_path));
        archive_info copied_again = python_members(again_path);
        ASSERT_EQ(copied_again.members.size(), after.members.size());
        for (size_t i = 0; i < after.members.size(); ++i)
            EXPECT_EQ(copied_again.members[i].content(), after.members[i].content());
        EXPECT_EQ(failure_of([&] { archive.load(); }), "none");
        EXPECT_TRUE(archive.is_load());
    }
    if (!not_run.empty())
        GTEST_SKIP() << "not run:" << not_run;
}

namespace {

struct damage_case {
    const char *archive;
    const char *stage; // where it fails: "open" or "load"
    std::string failure;
};

} // namespace

// Malformed archives fail with their exact texts, as malformed data, at the
// step that reads the damaged record.
TEST(ZipDamageTest, MalformedArchivesFailWithTheirTexts)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    const uint32_t alpha_crc = crc_of(repeat("alpha", 20));
    const damage_case cases[] = {
        {"empty_file", "open", "malformed: Failed read end of central directory"},
        {"short_file", "open", "malformed: Failed read end of central directory"},
        {"no_end_record", "open", "malformed: Failed read end of central directory"},
        {"truncated", "open", "malformed: Failed read end of central directory"},
        {"end_offset_past_end", "open", "malformed: Failed read end of central directory"},
        {"comment_40000", "open", "malformed: Failed read end of central directory"},
        {"end_offset_at_local", "open",
         "misplaced: Invalid central directory offset 0(0h) in the end record, no central record there, the "
         "directory begins 181(b5h) bytes later"},
        {"prepended", "open",
         "misplaced: Invalid central directory offset 181(b5h) in the end record, no central record there, the "
         "directory begins 29(1dh) bytes later"},
        {"fake_end_in_comment", "open", "malformed: Invalid end of central directory start address"},
        {"empty_name", "open", "malformed: Empty filename in central directory"},
        {"central_overflow", "open", "malformed: Overflow of central directory record"},
        {"comment_overflow", "open", "malformed: Overflow of end of central directory comment"},
        {"end_record_in_comment", "open", "malformed: Ambiguous end of central directory"},
        {"end_record_in_long_comment", "open", "malformed: Ambiguous end of central directory"},
        {"same_offset", "load", "malformed: Invalid central directory, expected 2(2h) local headers, got 1(1h)"},
        {"listed_at_zero", "load", "malformed: Invalid central directory, expected 1(1h) local headers, got 0(0h)"},
        {"local_past_central", "load", "misplaced: Overflow in central directory"},
        {"local_header_too_close", "load", "misplaced: Invalid local header size at offset 0(0h)"},
        {"local_signature", "load", "malformed: Invalid signature in local header"},
        {"local_flag", "load", "malformed: Invalid local purpose bit flag 8(8h)/0(0h)"},
        {"local_method", "load", "malformed: Invalid method on local header"},
        {"local_crc", "load", "malformed: Invalid crc on local header " + num(alpha_crc) + "/" + num(0x1234)},
        {"local_csize", "load", "malformed: Invalid compressed size in local header 100(64h)/99(63h)"},
        {"local_usize", "load", "malformed: Invalid uncompressed size in local header 100(64h)/101(65h)"},
        {"local_name_length", "load", "malformed: Invalid filename in local header"},
        {"descriptor_local_crc", "load", "malformed: Not zero crc on local header 7(7h)"},
        {"descriptor_bad_crc", "load",
         "malformed: Invalid crc on data descriptor " + num(crc_of(repeat("delta", 9))) + "/" + num(0xDEADBEEF)},
        {"descriptor_missing", "load", "misplaced: Overflow of data descriptor"},
        {"data_overflow", "load", "misplaced: Overflow of compressed data"},
        {"name_overflow", "load",
         "misplaced: Overflow of local extra field of a.bin, 65535(ffffh) bytes from offset 35(23h) run past the "
         "next local header at 135(87h)"},
        {"name_past_next_header", "load", "misplaced: Overflow of filename"},
        {"local_extra_short", "load", "malformed: Invalid extra field in local header"},
        {"local_extra_long", "load", "malformed: Invalid extra field in local header"},
    };
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.archive);
        zip archive(dir / (std::string(c.archive) + ".zip"));
        std::string at_open = damage_of([&] { archive.open(); });
        if (std::string(c.stage) == "open") {
            EXPECT_EQ(at_open, c.failure);
            EXPECT_FALSE(archive.is_open());
            continue;
        }
        ASSERT_EQ(at_open, "none");
        EXPECT_EQ(damage_of([&] { archive.load(); }), c.failure);
        EXPECT_FALSE(archive.is_load());
    }
}

// A copy source that is not loaded is checked with one small read of its
// local header, and its bytes when they are copied: a member that the load
// would refuse, or whose stored bytes lost their CRC, is refused by the copy
// before the receiving zip changes.
TEST(ZipDamageTest, CopySourcesAreCheckedWithoutLoadingTheirZip)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    const uint32_t alpha_crc = crc_of(repeat("alpha", 20));
    struct source_case {
        const char *archive;
        std::string check;  // of the member check of a.bin
        std::string copy;   // how the failure of the copy of a.bin begins
    };
    const std::string stored_crc = "invalid: Invalid crc of stored member a.bin " + num(alpha_crc) + "/";
    const std::string bad_crc = "invalid: Invalid crc on local header " + num(alpha_crc) + "/" + num(0x1234);
    const std::string extra = "invalid: Invalid extra field in local header";
    const source_case cases[] = {
        {"sound", "none", "none"},
        {"local_crc", bad_crc, bad_crc},
        {"local_method", "invalid: Invalid method on local header", "invalid: Invalid method on local header"},
        {"local_csize", "invalid: Invalid compressed size in local header 100(64h)/99(63h)",
         "invalid: Invalid compressed size in local header 100(64h)/99(63h)"},
        {"local_extra_short", extra, extra},
        {"local_extra_long", extra, extra},
        {"same_offset", "invalid: Invalid central directory, two records for the local header at offset 0(0h)",
         "none"},
        // The copy reads into the next header, which its CRC tells.
        {"data_overflow", "invalid: Overflow of compressed data", stored_crc},
        {"stored_rotted", "none", stored_crc + num(crc_of("alphX" + repeat("alpha", 19)))},
    };
    for (const source_case &c : cases) {
        SCOPED_TRACE(c.archive);
        zip source(dir / (std::string(c.archive) + ".zip"));
        source.open();
        zip::const_iterator a = source.find("a.bin");
        ASSERT_NE(a, source.end());
        EXPECT_EQ(failure_of([&] { source.member_check(a); }), c.check);
        // The check of every member at once meets the same.
        EXPECT_EQ(failure_of([&] { source.members_check(); }), c.check);
        zip receiver(dir / (std::string(c.archive) + ".copy.zip"));
        receiver.open();
        const std::string copy = failure_of([&] { receiver.insert(*a, "a.bin"); });
        EXPECT_EQ(copy.substr(0, c.copy.size()), c.copy);
        EXPECT_TRUE(c.copy != "none" || copy == "none") << copy;
        EXPECT_EQ(receiver.size(), c.copy == "none" ? 1u : 0u);
    }
}

// Every read of a member's local record meets its damage with the same text
// and kind: the load, the check of one member or of all, the checked read
// of its bytes, and the copy. The copy knows no other member, so the end of
// the file bounds it; it inflates a deflated member once, and a method not
// decompressed here passes as it is. The load checks a stored member's CRC
// (its bytes pass through for the rewrite) but inflates nothing.
TEST(ZipDamageTest, EveryReadOfAMemberMeetsItsDamageWithItsKind)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    const uint32_t alpha_crc = crc_of(repeat("alpha", 20));
    const uint32_t bravo_crc = crc_of(repeat("bravo\n", 7));
    const std::string stored_crc =
        "crc: Invalid crc of stored member a.bin " + num(alpha_crc) + "/" + num(crc_of("alphX" + repeat("alpha", 19)));
    const std::string extra_past = "misplaced: Overflow of local extra field of b.txt, 61440(f000h) bytes from offset "
                                   "170(aah) run past ";
    const std::string local_crc = "malformed: Invalid crc on local header " + num(alpha_crc) + "/" + num(0x1234);
    struct read_case {
        const char *archive;
        const char *member;
        std::string load, check, copy;  // check: member_check, members_check and member_bytes alike
    };
    const read_case cases[] = {
        {"sound", "b.txt", "none", "none", "none"},
        {"extra_past_file", "b.txt", extra_past + "the central directory at 181(b5h)",
         extra_past + "the central directory at 181(b5h)", extra_past + "the end of the file at 305(131h)"},
        {"name_past_next_header", "a.bin", "misplaced: Overflow of filename", "misplaced: Overflow of filename",
         "none"},
        {"data_overflow", "a.bin", "misplaced: Overflow of compressed data", "misplaced: Overflow of compressed data",
         "crc: Invalid crc of stored member a.bin " + num(alpha_crc) + "/"},
        {"local_crc", "a.bin", local_crc, local_crc, local_crc},
        {"stored_rotted", "a.bin", stored_crc, "none", stored_crc},
        {"deflated_rotted", "b.txt", "none", "none",
         "crc: Invalid data of deflated member b.txt, it does not inflate to its crc " + num(bravo_crc) +
             " and size 42(2ah)"},
        {"bzip2_rotted", "b.txt", "none", "none", "none"},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string path = dir / (std::string(c.archive) + ".zip");
        zip loaded(path);
        loaded.open();
        EXPECT_EQ(damage_of([&] { loaded.load(); }), c.load);

        zip source(path);
        source.open();
        zip::const_iterator member = source.find(c.member);
        ASSERT_NE(member, source.end());
        EXPECT_EQ(damage_of([&] { source.member_check(member); }), c.check);
        EXPECT_EQ(damage_of([&] { source.members_check(); }), c.check);
        std::vector<unsigned char> bytes(member->compressed_size);
        EXPECT_EQ(damage_of([&] { source.member_bytes(member, bytes.data()); }), c.check);
        if (c.check == "none") {
            std::string file = file_bytes(path);
            const std::string expected = file.substr(member->local_offset + 30 + member->name_length,
                                                     member->compressed_size);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        }

        zip receiver(dir / (std::string(c.archive) + ".receiver.zip"));
        receiver.open();
        const std::string copy = damage_of([&] { receiver.insert(*member, "copy"); });
        EXPECT_EQ(copy.substr(0, c.copy.size()), c.copy);
        EXPECT_TRUE(c.copy != "none" || copy == "none") << copy;
        EXPECT_EQ(receiver.size(), c.copy == "none" ? 1u : 0u);

        // The collection zip names the zip the damage is in, and keeps the kind.
        ziprom held(path, zip_type::set, false);
        held.open();
        try {
            held.member_bytes(held.find(c.member), bytes.data());
            EXPECT_EQ(c.check, "none");
        } catch (const zip_damage &damage) {
            EXPECT_EQ(damage.path(), path);
            EXPECT_EQ(std::string(kind_name(damage.kind())) + ": " + damage.reason(), c.check);
        }
        ziprom receiving(dir / (std::string(c.archive) + ".receiving.zip"), zip_type::set, false);
        receiving.open();
        try {
            receiving.insert(*member, "copy");
            EXPECT_EQ(c.copy, "none");
        } catch (const zip_damage &damage) {
            EXPECT_EQ(damage.path(), path);
            EXPECT_EQ((std::string(kind_name(damage.kind())) + ": " + damage.reason()).substr(0, c.copy.size()),
                      c.copy);
        }
    }
}

// Unusual but sound layouts load, and the rewrite is the plain layout: the
// same bytes as the rewrite of the plain archive.
TEST(ZipLayoutTest, SoundVariantsRewriteToThePlainLayout)
{
    if (!have_python() || !have_tool("unzip"))
        GTEST_SKIP() << "python3 and unzip are needed";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    auto rewrite = [&](const std::string &name) {
        zip archive(dir / (name + ".zip"));
        archive.open();
        archive.load();
        archive.save();
        EXPECT_TRUE(peers_accept(dir / (name + ".zip"))) << name;
        return file_bytes(dir / (name + ".zip"));
    };
    std::string plain = rewrite("sound");
    for (const char *variant : {"reordered", "stray", "local_name_differs", "disk_start"}) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(rewrite(variant), plain);
    }
    // Bytes like an end record before the real one, whose comment could not
    // fit the file, leave one reading.
    EXPECT_EQ(python_members(dir / "end_like_bytes_before.zip").members.size(), 2u);
    rewrite("end_like_bytes_before");
    // Members with data descriptors come out with the values in the header.
    std::string zeros = rewrite("descriptor_zeros");
    EXPECT_EQ(rewrite("descriptor_repeats"), zeros);
    EXPECT_EQ(rewrite("descriptor_signed"), zeros);
    EXPECT_EQ(python_members(dir / "descriptor_zeros.zip").members[0].flag, "0");

    // A comment of 30000 bytes stays; the bytes after the comment go.
    archive_info long_comment = python_members(dir / "comment_30000.zip");
    rewrite("comment_30000");
    EXPECT_EQ(python_members(dir / "comment_30000.zip").comment, long_comment.comment);
    std::string trailing = rewrite("trailing_after_comment");
    EXPECT_EQ(trailing.substr(trailing.size() - 11), "the comment");
}

// An archive without a member of non-zero size is deleted, not written.
TEST(ZipSaveTest, ArchiveWithOnlyEmptyMembersIsDeleted)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    zip archive(dir / "only_empty.zip");
    archive.open();
    EXPECT_EQ(archive.size(), 2u);
    EXPECT_EQ(archive.size_not_zero(), 0u);
    archive.load();
    archive.save();
    EXPECT_FALSE(exists(dir / "only_empty.zip"));
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(ZipSaveTest, MissingFileIsNewEmptyArchiveAndEmptySaveWritesNothing)
{
    scratch_dir dir;
    zip archive(dir / "new.zip");
    archive.open();
    EXPECT_TRUE(archive.is_open());
    EXPECT_TRUE(archive.is_load());
    EXPECT_EQ(archive.size(), 0u);
    archive.save();
    EXPECT_FALSE(exists(dir / "new.zip"));
}

// The temporary file is a new file of its own beside the archive: a file of
// the archive's name with ".tmp" for its extension (the user's notes, say)
// stays as it was, and no temporary is left after the save.
TEST(ZipSaveTest, TemporaryFileIsANewFileOfItsOwn)
{
    if (!have_tool("unzip") || !have_python())
        GTEST_SKIP() << "python3 and unzip are needed";
    scratch_dir dir;
    std::filesystem::create_directory(dir / "roms");
    write_bytes(dir / "roms/pacman.tmp", "notes");
    zip archive(dir / "roms/pacman.zip");
    archive.open();
    const std::string bytes = "pac";
    archive.insert_uncompressed("pacman.6e", bytes.data(), 3, crc_of(bytes), 1100000000, false);
    archive.save();
    EXPECT_EQ(file_bytes(dir / "roms/pacman.tmp"), "notes");
    EXPECT_TRUE(temporaries_in(dir / "roms").empty());
    EXPECT_TRUE(peers_accept(dir / "roms/pacman.zip"));
    archive_info info = python_members(dir / "roms/pacman.zip");
    ASSERT_EQ(info.members.size(), 1u);
    EXPECT_EQ(info.members[0].name, "pacman.6e");
    EXPECT_EQ(info.members[0].method, "0");
}

namespace {

// An archive at path holding one stored member named name.
void one_member_zip(const std::string &path, const std::string &name, const std::string &bytes)
{
    zip archive(path);
    archive.open();
    if (!archive.is_load())
        archive.load();
    archive.insert_uncompressed(name, bytes.data(), uint32_t(bytes.size()), crc_of(bytes), 1100000000, false);
    archive.save();
}

// Runs f in a child process stopped by SIGALRM after seconds; true when it
// ended by itself with status 0.
template <class F>
bool in_child_within(unsigned seconds, F f)
{
    pid_t child = fork();
    if (child == 0) {
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
        f();
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct stale_case {
    const char *label;
    // Puts something at the name given in dir.
    void (*make)(const std::string &dir, const std::string &name);
};

} // namespace

// Whatever stands at the name that temporary files once took (the archive's
// name with ".tmp"), or at a name of the temporary form, the save neither
// removes it, writes through it nor waits on it: the archive comes out a
// complete file of its own, and a file that a link pointed to is left as it
// was.
TEST(ZipSaveTest, FileAtATemporaryNameIsLeftAlone)
{
    if (!have_tool("unzip") || !have_python())
        GTEST_SKIP() << "python3 and unzip are needed";
    const stale_case cases[] = {
        {"symlink to the archive",
         [](const std::string &dir, const std::string &name) { symlink("game.zip", (dir + "/" + name).c_str()); }},
        {"symlink to a file outside",
         [](const std::string &dir, const std::string &name) {
             symlink((dir + "/outside/keep.txt").c_str(), (dir + "/" + name).c_str());
         }},
        {"dangling symlink",
         [](const std::string &dir, const std::string &name) {
             symlink((dir + "/outside/none.txt").c_str(), (dir + "/" + name).c_str());
         }},
        {"FIFO", [](const std::string &dir, const std::string &name) { mkfifo((dir + "/" + name).c_str(), 0644); }},
        {"notes", [](const std::string &dir, const std::string &name) { write_bytes(dir + "/" + name, "notes"); }},
    };
    const std::string taken[] = {"game.tmp", ".trovask-0000abcd.tmp"};
    for (const stale_case &c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        std::filesystem::create_directory(dir / "outside");
        write_bytes(dir / "outside/keep.txt", "years of work");
        const std::string path = dir / "game.zip";
        one_member_zip(path, "first.bin", "first");
        struct stat status;
        std::vector<struct stat> before;
        for (const std::string &name : taken) {
            c.make(dir.path(), name);
            ASSERT_EQ(lstat((dir / name).c_str(), &status), 0);
            before.push_back(status);
        }

        EXPECT_TRUE(in_child_within(20, [&] { one_member_zip(path, "second.bin", "second"); }))
            << "the save ended by itself";
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_TRUE(peers_accept(path));
        std::vector<std::string> names;
        for (const member_info &m : python_members(path).members)
            names.push_back(m.name);
        EXPECT_EQ(names, (std::vector<std::string>{"first.bin", "second.bin"}));
        for (size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(taken[i]);
            ASSERT_EQ(lstat((dir / taken[i]).c_str(), &status), 0);
            EXPECT_EQ(status.st_ino, before[i].st_ino);
            EXPECT_EQ(status.st_mode, before[i].st_mode);
            EXPECT_EQ(status.st_size, before[i].st_size);
        }
        EXPECT_EQ(temporaries_in(dir.path()), (std::vector<std::string>{taken[1]}));
        EXPECT_EQ(file_bytes(dir / "outside/keep.txt"), "years of work");
        EXPECT_FALSE(exists(dir / "outside/none.txt"));
    }
}

// A rewritten archive keeps the mode of the file it replaces and, where the
// process may set them, its owner and group; a new one gets the usual mode.
TEST(ZipSaveTest, RewriteKeepsModeOwnerAndGroup)
{
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        scratch_dir dir;
        const std::string path = dir / "game.zip";
        one_member_zip(path, "first.bin", "first");
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
        }
        one_member_zip(path, "second.bin", "second");
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(status.st_uid, 4321u);
            EXPECT_EQ(status.st_gid, 4322u);
        }
        zip check(path);
        check.open();
        EXPECT_EQ(check.size(), 2u);
    }
    scratch_dir dir;
    const mode_t kept_mask = umask(027);
    one_member_zip(dir / "new.zip", "first.bin", "first");
    umask(kept_mask);
    struct stat status;
    ASSERT_EQ(stat((dir / "new.zip").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0640));
}

// Members copied between archives keep method, option bits, CRC, sizes, date,
// time and text flag, whether the source is loaded or read from its file;
// after a save the copies read from the new file without a new open.
TEST(ZipInsertTest, CopyKeepsContentFromMemoryAndFromFile)
{
    if (!have_python() || !have_tool("unzip") || !have_tool("zip"))
        GTEST_SKIP() << "python3, zip and unzip are needed";
    scratch_dir dir;
    make_sources(dir);
    ASSERT_EQ(run("cd " + quoted(dir.path()) + " && " + python_rich + " && mv out.zip python.zip"), 0);
    ASSERT_EQ(run("cd " + quoted(dir.path()) + " && zip -q -X infozip.zip a.txt c.txt && zip -q -0 infozip.zip b.bin"),
              0);
    std::vector<member_info> sources;
    for (const char *name : {"python.zip", "infozip.zip"})
        for (const member_info &m : python_members(dir / name).members)
            sources.push_back(m);
    ASSERT_EQ(sources.size(), 7u);
    EXPECT_EQ(sources[4].text, "1") << "Info-ZIP marks its text members";

    zip target(dir / "target.zip");
    target.open();
    for (const char *name : {"python.zip", "infozip.zip"}) {
        zip loaded(dir / name);
        loaded.open();
        loaded.load();
        // Loaded members no longer need their file.
        ASSERT_EQ(std::remove((dir / name).c_str()), 0);
        for (const zip_entry &e : loaded)
            target.insert(e, std::string(name) + "/" + e.name_get());
    }
    target.save();
    target.unload();
    zip again(dir / "again.zip");
    again.open();
    for (const zip_entry &e : target)
        again.insert(e, e.name_get());
    again.save();

    for (const char *path : {"target.zip", "again.zip"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(peers_accept(dir / path));
        archive_info copied = python_members(dir / path);
        ASSERT_EQ(copied.members.size(), sources.size());
        for (size_t i = 0; i < sources.size(); ++i)
            EXPECT_EQ(copied.members[i].content(), sources[i].content()) << copied.members[i].name;
    }
}

namespace {

struct unsafe_case {
    const char *label;
    const char *command;
    const char *reason;
};

} // namespace

// Archives that could not be written back faithfully open and list their
// members, but are never rewritten and never give members to other archives.
TEST(ZipUnsafeTest, Zip64AndEncryptedArchivesAreReadOnly)
{
    if (!have_python() || !have_tool("zip"))
        GTEST_SKIP() << "python3 and zip are needed";
    const unsafe_case cases[] = {
        {"zip -fz", "zip -q -fz out.zip a.txt c.txt", "zip64 archive"},
        {"streamed to a file (zip64 end record)", "cat c.txt | zip -q - - > out.zip", "zip64 archive"},
        {"zip -P", "zip -q -P secret out.zip a.txt c.txt", "encrypted member a.txt"},
    };
    for (const unsafe_case &c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        make_sources(dir);
        ASSERT_EQ(run("cd " + quoted(dir.path()) + " && " + c.command), 0);
        std::string path = dir / "out.zip";
        std::string original = file_bytes(path);
        archive_info peers = python_members(path);

        zip archive(path);
        archive.open();
        EXPECT_FALSE(archive.is_rewritable());
        ASSERT_TRUE(records_match(archive, peers));
        archive.load();

        zip target(dir / "target.zip");
        target.open();
        std::string copy = failure_of([&] { target.insert(*archive.begin(), "x"); });
        EXPECT_NE(copy.find("error: Refused copy of "), std::string::npos) << copy;
        EXPECT_EQ(target.size(), 0u);

        archive.erase(archive.begin());
        EXPECT_EQ(failure_of([&] { archive.save(); }),
                  "error: Refused rewrite of " + path + " (" + c.reason + ")");
        EXPECT_FALSE(archive.is_modify());
        EXPECT_EQ(file_bytes(path), original);
        EXPECT_TRUE(temporaries_in(dir.path()).empty());
    }
}

// The end record is found by a search backwards from the end of the file. A
// file whose central directory leads to an end record with a comment that
// holds an end record signature opens, but written back that comment would
// be taken for the end record: the archive is never rewritten.
TEST(ZipUnsafeTest, CommentHoldingAnEndRecordSignatureIsNeverRewritten)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed";
    scratch_dir dir;
    const std::string path = dir / "out.zip";
    // Python's zipfile writes the archive with the comment; a copy of the end
    // record without comment after it is the one the search finds.
    ASSERT_EQ(run("python3 -c 'import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                  "    z.writestr(\"a.txt\", b\"alpha\")\n"
                  "    z.writestr(\"b.txt\", b\"bravo\")\n"
                  "    z.comment = b\"PK\\x05\\x06\" + bytes(18)\n"
                  "d = open(sys.argv[1], \"rb\").read()\n"
                  "open(sys.argv[1], \"ab\").write(d[-44:-24] + bytes(2))\n' " +
                  quoted(path)),
              0);
    std::string original = file_bytes(path);

    zip archive(path);
    archive.open();
    EXPECT_FALSE(archive.is_rewritable());
    ASSERT_EQ(archive.size(), 2u);
    archive.load();
    archive.erase(archive.begin());
    EXPECT_EQ(failure_of([&] { archive.save(); }),
              "error: Refused rewrite of " + path + " (end record signature in the archive comment)");
    EXPECT_EQ(file_bytes(path), original);
}

// Python's zipfile writes a member again under its name when it is appended
// once more. Such an archive is never rewritten: by name, every change would
// reach only the first of the two. Names alike but for case are no twins.
TEST(ZipUnsafeTest, TwoMembersOfOneNameAreNeverRewritten)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed";
    const struct {
        const char *names;
        const char *twin;
    } cases[] = {{"\"a.txt\", \"b.txt\", \"a.txt\"", "a.txt"},
                 {"\"a.txt\", \"A.txt\"", ""},
                 // Names of whole words and beyond, alike but for their end.
                 {"\"12345678\", \"1234567812345678\", \"1234567812345679\", \"12345678\"", "12345678"},
                 {"\"sound/track07.bin\", \"sound/track08.bin\", \"sound/track08.bin\"", "sound/track08.bin"},
                 {"\"sound/track07.bin\", \"sound/track08.bin\", \"sound/track08.bim\"", ""},
                 // More members than a small table holds.
                 {"*[\"m%03d.bin\" % i for i in range(100)], \"m042.bin\"", "m042.bin"},
                 {"*[\"m%03d.bin\" % i for i in range(100)]", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names);
        scratch_dir dir;
        const std::string path = dir / "out.zip";
        ASSERT_EQ(run(std::string("python3 -W ignore -c 'import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                                  "    for i, n in enumerate([") +
                          c.names +
                          "]): z.writestr(n, b\"member %d\" % i)\n' " + quoted(path)),
                  0);
        const std::string original = file_bytes(path);
        zip archive(path);
        archive.open();
        EXPECT_EQ(archive.twin_name(), c.twin);
        EXPECT_EQ(archive.is_rewritable(), *c.twin == 0);
        if (*c.twin == 0)
            continue;
        archive.load();
        archive.erase(archive.begin());
        EXPECT_EQ(failure_of([&] { archive.save(); }),
                  "error: Refused rewrite of " + path + " (two members named " + c.twin + ")");
        EXPECT_EQ(file_bytes(path), original);
    }
}

// A name the 16-bit length field cannot hold, or an empty one, is refused
// before anything changes.
TEST(ZipNameTest, NamesThatCannotBeWrittenAreRefused)
{
    scratch_dir dir;
    zip archive(dir / "names.zip");
    archive.open();
    const std::string bytes = "data";
    archive.insert_uncompressed(std::string(65535, 'n'), bytes.data(), 4, crc_of(bytes), 1100000000, false);
    for (const std::string &name : {std::string(65536, 'n'), std::string()}) {
        SCOPED_TRACE(name.size());
        std::string failure = failure_of(
            [&] { archive.insert_uncompressed(name, bytes.data(), 4, crc_of(bytes), 1100000000, false); });
        EXPECT_EQ(failure, "error: Invalid zip member name length " + num(uint32_t(name.size())));
        EXPECT_EQ(archive.size(), 1u);
        EXPECT_NE(failure_of([&] { archive.rename(archive.begin(), name); }), "none");
        EXPECT_EQ(archive.begin()->name_length, 65535u);
    }
}

namespace {

// The bytes of the archive at path and whether anything else stands beside
// it in its directory.
struct snapshot {
    std::string bytes;
    std::set<std::string> names;

    bool operator==(const snapshot &other) const { return bytes == other.bytes && names == other.names; }
};

snapshot take_snapshot(const std::string &dir, const std::string &path)
{
    snapshot s{file_bytes(path), {}};
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        s.names.insert(entry.path().filename().string());
    return s;
}

std::string incompressible(size_t n, uint32_t seed)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        out += char(seed >> 24);
    }
    return out;
}

// A small file system of its own, mounted for the test; only root may.
class mounted_tmpfs {
public:
    explicit mounted_tmpfs(const std::string &dir, const char *size) : dir_(dir)
    {
        mounted_ = geteuid() == 0 &&
                   mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~mounted_tmpfs()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    bool read_only()
    {
        return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

} // namespace

// A save that fails leaves the old archive byte for byte and no temporary
// file: for lack of space, on a read-only file system, and when the new
// archive cannot take the old one's name.
TEST(ZipSaveFailureTest, FailedSaveLeavesTheOldArchive)
{
    scratch_dir outer;
    std::string dir = outer / "fs";
    std::filesystem::create_directory(dir);
    mounted_tmpfs fs(dir, "256k");
    if (!fs.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs (running as uid " << geteuid() << ")";
    std::string path = dir + "/game.zip";
    const std::string old_member = incompressible(100000, 1);
    {
        zip first(path);
        first.open();
        const std::string lead = "lead";
        first.insert_uncompressed("lead.bin", lead.data(), 4, crc_of(lead), 1100000000, false);
        first.insert_uncompressed("old.bin", old_member.data(), uint32_t(old_member.size()), crc_of(old_member),
                                  1100000000, false);
        first.save();
    }
    const std::string big = incompressible(150000, 2);
    // The edit the refused saves below try: the first member out, a small one in.
    const auto replace_first = [](zip &archive) {
        archive.open();
        archive.load();
        archive.erase(archive.begin());
        const std::string small = "small";
        archive.insert_uncompressed("small.bin", small.data(), 5, crc_of(small), 1100000000, false);
    };

    {
        SCOPED_TRACE("no space left");
        snapshot before = take_snapshot(dir, path);
        zip archive(path);
        archive.open();
        archive.load();
        archive.insert_uncompressed("big.bin", big.data(), uint32_t(big.size()), crc_of(big), 1100000000, false);
        std::string failure = failure_of([&] { archive.save(); });
        EXPECT_NE(failure.find("Failed write (No space left on device)"), std::string::npos) << failure;
        EXPECT_TRUE(take_snapshot(dir, path) == before);
    }
    {
        SCOPED_TRACE("rename refused: the archive is a mount point");
        snapshot before = take_snapshot(dir, path);
        ASSERT_EQ(mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr), 0);
        zip archive(path);
        replace_first(archive);
        const std::string failure = failure_of([&] { archive.save(); });
        umount2(path.c_str(), MNT_DETACH);
        EXPECT_TRUE(file_bytes(path) == before.bytes);
        // The complete new archive stays in the temporary file.
        const std::vector<std::string> temporaries = temporaries_in(dir);
        ASSERT_EQ(temporaries.size(), 1u);
        const std::string temporary = dir + "/" + temporaries[0];
        EXPECT_EQ(failure, "error: Failed rename of " + temporary + " to " + path + " (Device or resource busy)");
        zip left(temporary);
        left.open();
        ASSERT_EQ(left.size(), 2u);
        EXPECT_EQ(std::next(left.begin())->name_get(), "small.bin");
        std::remove(temporary.c_str());
        // The records still place the kept member where the archive file
        // holds it, not where the temporary file did.
        archive.unload();
        zip copy(dir + "/copy.zip");
        copy.open();
        EXPECT_EQ(failure_of([&] { copy.insert(*archive.begin(), "old.bin"); }), "none");
    }
    {
        SCOPED_TRACE("read-only file system");
        snapshot before = take_snapshot(dir, path);
        zip archive(path);
        replace_first(archive);
        ASSERT_TRUE(fs.read_only());
        const std::string failure = failure_of([&] { archive.save(); });
        EXPECT_TRUE(std::regex_match(failure, std::regex("error: Failed open for writing of " + dir +
                                                         R"(/\.trovask-[a-z0-9]{8}\.tmp \(Read-only file system\))")))
            << failure;
        EXPECT_TRUE(take_snapshot(dir, path) == before);
        // Emptied, the archive is to be deleted: refused here too, it stays.
        while (archive.size() != 0)
            archive.erase(archive.begin());
        EXPECT_EQ(failure_of([&] { archive.save(); }), "error: Failed delete of " + path + " (Read-only file system)");
        EXPECT_TRUE(take_snapshot(dir, path) == before);
    }
}

namespace {

// Whether signal s stands pending for process pid, not yet taken by a handler
// (the pending masks of /proc/PID/status, in hexadecimal).
bool signal_is_pending(pid_t pid, int s)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if ((std::stoull(line.substr(7), nullptr, 16) >> (s - 1)) & 1)
                return true;
    return false;
}

} // namespace

// Signals that come in while a real process saves are held back until the
// new archive stands in place; then the process dies of the first one
// received, even when a later one has a lower number.
TEST(ZipSignalTest, InterruptDuringSaveWaitsForTheNewArchive)
{
    if (!have_tool("unzip"))
        GTEST_SKIP() << "unzip is needed to check the archive";
    const struct {
        std::vector<int> sent;
        int raised;
    } cases[] = {
        {{SIGINT}, SIGINT},
        {{SIGTERM, SIGINT}, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raised);
        scratch_dir dir;
        std::string path = dir / "big.zip";
        // The save's temporary file stands in the directory.
        auto saving = [&] { return !temporaries_in(dir.path()).empty(); };
        const std::string old_member = "old";
        {
            zip first(path);
            first.open();
            first.insert_uncompressed("old.bin", old_member.data(), 3, crc_of(old_member), 1100000000, false);
            first.save();
        }
        bool interrupted_in_time = false;
        for (size_t megabytes = 64; megabytes <= 512 && !interrupted_in_time; megabytes *= 2) {
            std::string payload(megabytes << 20, 'x');
            uint32_t crc = crc_of(payload);
            pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                for (int s : c.sent)
                    signal(s, SIG_DFL);
                zip archive(path);
                archive.open();
                archive.load();
                archive.insert_uncompressed("big.bin", payload.data(), uint32_t(payload.size()), crc, 1100000000,
                                            false);
                archive.save();
                _exit(0);
            }
            while (!saving()) {
                int status;
                if (waitpid(child, &status, WNOHANG) == child)
                    FAIL() << "the child ended before its save began";
            }
            // Signals pending together reach a process lowest number first,
            // whatever order they were sent in: each is sent only once the
            // one before has reached the child's handler, however loaded the
            // machine is.
            // Each sent while the temporary file still stood: the save was
            // running. A signal that comes during a long write waits for it.
            bool sent_in_time = true;
            for (int s : c.sent) {
                kill(child, s);
                sent_in_time = sent_in_time && saving();
                for (int waited = 0; waited < 5000 && signal_is_pending(child, s); ++waited)
                    usleep(1000);
            }
            interrupted_in_time = sent_in_time;
            int status;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the held-back signal is raised after the save";
            EXPECT_EQ(WTERMSIG(status), c.raised);
            EXPECT_FALSE(saving());
            zip result(path);
            result.open();
            ASSERT_EQ(result.size(), 2u);
            EXPECT_EQ(std::next(result.begin())->uncompressed_size, payload.size());
            EXPECT_TRUE(unzip_check(path));
            // Start again from the small archive.
            zip reset(path);
            reset.open();
            reset.load();
            reset.erase(std::next(reset.begin()));
            reset.save();
        }
        EXPECT_TRUE(interrupted_in_time) << "every save ended before the signal could be sent";
    }
}

// Every zip_method code sets its method and option bits and reads back as
// the first code of its group; the codes outside the table are refused.
TEST(ZipMethodTest, CodesSetMethodAndBitsAndReadBack)
{
    scratch_dir dir;
    zip owner(dir / "m.zip");
    struct {
        zip_method code;
        uint32_t method, bits, version;
        zip_method read_back;
    } cases[] = {
        {1, 0, 0, 10, 1},   {2, 1, 0, 20, 2},   {6, 5, 0, 20, 6},   {7, 6, 0, 20, 7},   {8, 6, 2, 20, 8},
        {9, 6, 4, 20, 9},   {10, 6, 6, 20, 10}, {12, 8, 6, 20, 12}, {13, 8, 6, 20, 12}, {14, 8, 4, 20, 14},
        {16, 8, 4, 20, 14}, {17, 8, 0, 20, 17}, {19, 8, 0, 20, 17}, {20, 8, 2, 20, 20}, {21, 12, 0, 20, 21},
        {22, 15, 0, 20, 22},
    };
    const unsigned char bytes[4] = {1, 2, 3, 4};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        zip_entry e(owner);
        e.set(c.code, "m", bytes, 4, 4, 7, 1, 2, false);
        EXPECT_EQ(e.method, c.method);
        EXPECT_EQ(e.general_flag, c.bits);
        EXPECT_EQ(e.version_needed, c.version);
        EXPECT_EQ(e.method_get(), c.read_back);
    }
    for (zip_method code : {0u, 11u, 23u}) {
        zip_entry e(owner);
        EXPECT_EQ(failure_of([&] { e.set(code, "m", bytes, 4, 4, 7, 1, 2, false); }),
                  "invalid: Compression method not supported");
    }
    zip_entry stored(owner);
    EXPECT_EQ(failure_of([&] { stored.set(1, "m", bytes, 10, 12, 7, 1, 2, false); }),
              "invalid: Zip entry size mismatch");
    // Methods outside the table cannot be copied.
    for (uint32_t method : {7u, 9u, 14u, 99u}) {
        zip_entry e(owner);
        e.set(1, "m", bytes, 4, 4, 7, 1, 2, false);
        e.method = method;
        EXPECT_EQ(e.method_get(), 0u);
    }
}

TEST(ZipReopenTest, ReopenDiscardsChanges)
{
    scratch_dir dir;
    zip archive(dir / "r.zip");
    archive.open();
    const std::string bytes = "keep";
    archive.insert_uncompressed("keep.bin", bytes.data(), 4, crc_of(bytes), 1100000000, false);
    archive.save();
    archive.erase(archive.begin());
    EXPECT_TRUE(archive.is_modify());
    archive.reopen();
    EXPECT_TRUE(archive.is_open());
    EXPECT_FALSE(archive.is_load());
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive.begin()->name_get(), "keep.bin");
}

// The count of members of non-zero size is kept, not walked: it must agree
// with the members after every change of the list.
TEST(ZipCountTest, MembersOfNonZeroSizeAreCountedThroughEveryChange)
{
    scratch_dir dir;
    auto walked = [](const zip &z) {
        unsigned n = 0;
        for (const zip_entry &e : z)
            n += e.uncompressed_size != 0;
        return n;
    };
    auto add = [](zip &z, const std::string &name, const std::string &bytes) {
        z.insert_uncompressed(name, bytes.data(), uint32_t(bytes.size()), crc_of(bytes), 1100000000, false);
    };
    zip archive(dir / "c.zip");
    archive.open();
    EXPECT_EQ(archive.size_not_zero(), 0u);
    add(archive, "empty1", "");
    add(archive, "a", "a");
    add(archive, "empty2", "");
    add(archive, "bb", "bb");
    EXPECT_EQ(archive.size_not_zero(), 2u);
    archive.save();

    zip opened(dir / "c.zip");
    opened.open();
    EXPECT_EQ(opened.size_not_zero(), 2u);
    opened.load();
    opened.insert(*opened.begin(), "empty3");
    opened.insert(*std::next(opened.begin()), "a2");
    EXPECT_EQ(opened.size_not_zero(), 3u);
    opened.erase(std::next(opened.begin()));
    opened.rename(opened.begin(), "renamed");
    EXPECT_EQ(opened.size_not_zero(), walked(opened));
    EXPECT_EQ(opened.size_not_zero(), 2u);

    zip copied(opened);
    EXPECT_EQ(copied.size_not_zero(), 2u);
    zip assigned(dir / "other.zip");
    assigned.open();
    assigned = opened;
    EXPECT_EQ(assigned.size_not_zero(), 2u);
    opened.reopen();
    EXPECT_EQ(opened.size_not_zero(), 2u);
    opened.close();
    opened.create();
    EXPECT_EQ(opened.size_not_zero(), 0u);
    for (const zip *z : {&copied, &assigned})
        EXPECT_EQ(z->size_not_zero(), walked(*z));
}

// skip_local passes over a whole local record by its own header's values,
// data descriptor included.
TEST(ZipLayoutTest, SkipLocalStopsAtTheNextRecord)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    scratch_dir dir;
    ASSERT_TRUE(build_archives(dir.path()));
    for (const char *name : {"sound", "descriptor_repeats"}) {
        SCOPED_TRACE(name);
        std::string path = dir / (std::string(name) + ".zip");
        zip archive(path);
        archive.open();
        FILE *in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        unsigned char header[30];
        ASSERT_EQ(std::fread(header, 1, 30, in), 30u);
        archive.begin()->skip_local(header, in);
        EXPECT_EQ(uint32_t(std::ftell(in)), std::next(archive.begin())->local_offset);
        std::fclose(in);
    }
}

// open() tells what stands at the path apart: nothing, something without a
// status, something unreadable, or no archive; and keeps the size it found,
// which a copy shares and a save leaves alone.
TEST(ZipOpenTest, WhatStandsAtThePathAndTheSizeFound)
{
    scratch_dir dir;
    write_bytes(dir / "plain.txt", "no archive");
    ASSERT_EQ(mkdir((dir / "folder.zip").c_str(), 0755), 0);
    zip under_file(dir / "plain.txt/inner.zip");
    EXPECT_EQ(failure_of([&] { under_file.open(); }),
              "error: Failed stat of " + dir.path() + "/plain.txt/inner.zip (Not a directory)");
    zip folder(dir / "folder.zip");
    EXPECT_EQ(failure_of([&] { folder.open(); }), "invalid: Failed read end of central directory");
    // Root may read any file: the unreadable one is opened by nobody.
    write_bytes(dir / "locked.zip", "PK");
    ASSERT_EQ(chmod((dir / "locked.zip").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(test_support::unprivileged_answer([&] {
                  zip locked(dir / "locked.zip");
                  return failure_of([&] { locked.open(); });
              }),
              "error: Failed open for reading of " + dir.path() + "/locked.zip (Permission denied)");

    zip missing(dir / "missing.zip");
    missing.open();
    EXPECT_EQ(missing.opened_size(), 0u);

    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    const std::string path = dir / "sized.zip";
    ASSERT_EQ(run("python3 -c " +
                  quoted("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    z.writestr('a.bin', b'alpha' * 50)\n") +
                  " " + quoted(path)),
              0);
    const uint64_t size = file_bytes(path).size();
    zip archive(path);
    archive.open();
    EXPECT_EQ(archive.opened_size(), size);
    zip copy(archive);
    EXPECT_EQ(copy.opened_size(), size);
    archive.load();
    const std::string bytes = "beta";
    archive.insert_uncompressed("b.bin", bytes.data(), 4, crc_of(bytes), 1100000000, false);
    archive.save();
    EXPECT_NE(file_bytes(path).size(), size);
    EXPECT_EQ(archive.opened_size(), size);
    archive.reopen();
    EXPECT_EQ(archive.opened_size(), file_bytes(path).size());
}

namespace {

std::string hex_of(const unsigned char *bytes, uint32_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace

// A central directory that begins before the last chunk of the end search is
// read from where it begins, every record of it, as Python reads it: a short
// one, one of many records, and one of records near the largest a record
// can be.
TEST(ZipOpenTest, CentralDirectoryLongerThanTheEndChunks)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is needed to build the archives";
    struct layout {
        const char *label;
        unsigned members;
        unsigned name_length;
        unsigned big_every;  // every so many members, one of a 60000-byte extra field and comment; 0 for none
    };
    const layout layouts[] = {
        {"short", 600, 32, 0},
        {"many records", 5000, 41, 0},
        {"large records", 40, 20, 7},
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.label);
        scratch_dir dir;
        const std::string path = dir / "many.zip";
        ASSERT_EQ(run("python3 -c " +
                      quoted("import sys, zipfile\n"
                             "n, length, big = map(int, sys.argv[2:5])\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    for i in range(n):\n"
                             "        info = zipfile.ZipInfo(('m%04d' % i).ljust(length, 'x') + '.bin')\n"
                             "        if big and i % big == 3:\n"
                             "            info.extra = b'\\x99\\x99' + (59996).to_bytes(2, 'little') + bytes(59996)\n"
                             "            info.comment = b'c' * 61000\n"
                             "        z.writestr(info, b'%d' % i)\n") +
                      " " + quoted(path) + " " + std::to_string(l.members) + " " + std::to_string(l.name_length) +
                      " " + std::to_string(l.big_every)),
                  0);
        const archive_info peer = python_members(path);
        ASSERT_EQ(peer.members.size(), l.members);
        zip archive(path);
        archive.open();
        ASSERT_EQ(archive.size(), l.members);
        size_t i = 0;
        for (const zip_entry &e : archive) {
            const member_info &m = peer.members[i++];
            ASSERT_EQ(e.name_get(), m.name);
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", e.crc);
            EXPECT_EQ(crc, m.crc);
            EXPECT_EQ(std::to_string(e.uncompressed_size), m.size);
            EXPECT_EQ(hex_of(e.comment.get(), e.comment_length), m.comment);
            EXPECT_EQ(hex_of(e.central_extra.get(), e.central_extra_length), m.extra);
        }
        EXPECT_EQ(std::prev(archive.end())->parent_path.str(), path);
        archive.load();
        EXPECT_EQ(std::prev(archive.end())->uncompressed_size, std::to_string(l.members - 1).size());
    }
}
