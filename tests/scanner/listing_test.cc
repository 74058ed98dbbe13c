/*
 * Checks how rom zips, sample zips and disk images are collected from configured directories, and
 * what happens to damaged or special files on the way. A test lays out directories under the
 * fixture's root_, writes a configuration naming them, captures standard error and calls the
 * loader; then it compares the paths kept, the exact warnings and the files left on disk. The
 * fixture's good_zip and good_chd can skip or fail a test but return only from themselves, so a
 * test asks HasFatalFailure and IsSkipped before it goes on. The read_dir tests need no
 * configuration and cover the listing of one directory.
 */
#include "listing.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conf.h"
#include "error.h"
#include "test_support.h"
#include "ziprom.h"

namespace {

namespace fs = std::filesystem;

typedef std::vector<std::string> paths;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const std::string &bytes)
{
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

paths as_paths(const filepath_container &list)
{
    paths out;
    for (const filepath &f : list)
        out.push_back(f.path());
    return out;
}

// The names of dir in the order the platform lists them, kept when wanted.
paths listed_in_platform_order(const std::string &dir, const std::set<std::string> &wanted)
{
    paths out;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (wanted.count(name))
            out.push_back(dir + "/" + name);
    }
    return out;
}

// Captures the standard error stream for its lifetime, so a test that fails
// half-way does not leave it captured.
class stderr_capture {
public:
    stderr_capture() { testing::internal::CaptureStderr(); }
    ~stderr_capture()
    {
        if (!taken_)
            testing::internal::GetCapturedStderr();
    }
    // Ends the capture, so it may be called once per object; taken_ then keeps the destructor from
    // ending it again.
    std::string take()
    {
        taken_ = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};


// A collection laid out at test time: good zips from Python's zipfile,
// damaged ones as plain bytes, good disk images from chdman.
class Listing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.made()) << "cannot create a scratch directory"; }

    // Creates missing parents too and accepts a directory that exists, so nested names can be
    // given in one call.
    std::string dir(const std::string &name)
    {
        fs::create_directories(root_ + "/" + name);
        return root_ + "/" + name;
    }

    void good_zip(const std::string &path)
    {
        if (!test_support::have_python())
            GTEST_SKIP() << "python3 is needed to write the fixture zips";
        // root_ receives the member sources. Tests configure directories below it, never root_
        // itself, so these sources are not listed.
        test_support::member_zip_write(path, root_, {{"rom.bin", "some rom bytes"}});
    }

    void good_chd(const std::string &path)
    {
        // The shell answers 127 for a command it cannot find. Any other status, even the failure
        // of chdman called without arguments, means that it is there.
        if (std::system("chdman >/dev/null 2>&1; test $? -ne 127") != 0)
            GTEST_SKIP() << "chdman is needed to write the fixture disk images";
        const std::string raw = root_ + "/raw.bin";
        // 8192 bytes make two hunks of 4096, each of eight units of 512, so the raw file divides
        // evenly.
        write_file(raw, std::string(8192, '\x5a'));
        const std::string command =
            "chdman createraw -i '" + raw + "' -o '" + path + "' -hs 4096 -us 512 -f >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Writes the lines to the one test.rc, replacing those of an earlier call. The three flags
    // name the kinds of directory a test is about.
    config configure(const std::string &lines, bool rom, bool sample, bool disk)
    {
        const std::string rc = root_ + "/test.rc";
        write_file(rc, lines);
        return config(rc, rom, sample, disk, false);
    }

    test_support::scratch_dir scratch_;
    // Refers into scratch_, which must therefore be declared first.
    const std::string &root_ = scratch_.path();
};

// Has no end of central directory record, so opening it as a zip fails with the text of
// no_end_record.
const std::string not_a_zip = "this is no zip archive at all, just some text\n";
const std::string no_end_record = "warning: Failed read end of central directory\n";

// Types are appended to the vector given, in step with the paths returned; a caller that wants
// just the paths leaves the argument out.
paths held(ziparchive &archive, std::vector<zip_type> *types = nullptr)
{
    paths out;
    for (const ziprom &z : archive) {
        out.push_back(z.path_get());
        if (types)
            types->push_back(z.type());
    }
    return out;
}

TEST_F(Listing, ReadDirFindsTheExtensionWithoutRegardToCaseAndNeverDescends)
{
    // Only the last extension counts and it must match whole: x.zip.txt, a.zipx and the bare name
    // zip are left out, while .zip, which is nothing but the extension, is listed. Contents do not
    // matter to read_dir, so one byte is enough.
    const std::string d = dir("roms");
    for (const char *name : {"a.zip", "PACMAN.ZIP", "pacman.Zip", ".zip", "c.txt", "noext", "zip", "x.zip.txt",
                             "disk.CHD", "a.zipx"})
        write_file(d + "/" + name, "x");
    // A directory with a matching name is neither listed nor entered.
    dir("roms/old.zip");
    write_file(d + "/old.zip/inner.zip", "x");

    filepath_container zips, chds;
    read_dir(d, zips, ".zip");
    read_dir(d, chds, ".chd");
    EXPECT_EQ(as_paths(zips), listed_in_platform_order(d, {"a.zip", "PACMAN.ZIP", "pacman.Zip", ".zip"}));
    EXPECT_EQ(as_paths(chds), (paths{d + "/disk.CHD"}));

    // The list is appended to, not cleared, so several directories can be gathered in one
    // container.
    filepath_container appended{filepath("first")};
    read_dir(d, appended, ".chd");
    EXPECT_EQ(as_paths(appended), (paths{"first", d + "/disk.CHD"}));
}

// A link counts as what it leads to: one to a zip is listed, one to a
// directory is not.
TEST_F(Listing, ReadDirTakesALinkAsWhatItLeadsTo)
{
    const std::string d = dir("roms");
    const std::string elsewhere = dir("elsewhere");
    write_file(elsewhere + "/real.zip", "x");
    dir("elsewhere/folder.zip");
    ASSERT_EQ(symlink((elsewhere + "/real.zip").c_str(), (d + "/linked.zip").c_str()), 0);
    ASSERT_EQ(symlink((elsewhere + "/folder.zip").c_str(), (d + "/folder.zip").c_str()), 0);
    write_file(d + "/plain.zip", "x");

    filepath_container zips;
    read_dir(d, zips, ".zip");
    EXPECT_EQ(as_paths(zips), listed_in_platform_order(d, {"linked.zip", "plain.zip"}));
}

TEST_F(Listing, ReadDirFailsOnAMissingDirectoryAndOnAnEntryWithoutStatus)
{
    const std::string missing = root_ + "/gone";
    filepath_container list;
    try {
        read_dir(missing, list, ".zip");
        FAIL() << "no error";
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed open on dir " + missing + " (No such file or directory)");
        EXPECT_EQ(e.function(), fn_read_dir);
        EXPECT_EQ(e.file(), "scan");
        EXPECT_GT(e.line(), 0u);
    }

    // Any entry is queried, whatever its name.
    const std::string d = dir("roms");
    write_file(d + "/a.zip", "x");
    // A link to itself, which no stat can resolve. Its name does not end in .zip, so the error
    // shows that the status is asked for before the extension decides.
    ASSERT_EQ(symlink("loop.txt", (d + "/loop.txt").c_str()), 0);
    try {
        read_dir(d, list, ".zip");
        FAIL() << "no error";
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed stat on file " + d + "/loop.txt (Too many levels of symbolic links)");
        EXPECT_EQ(e.function(), fn_read_dir);
        EXPECT_EQ(e.file(), "scan");
        EXPECT_GT(e.line(), 0u);
    }
}

// A damaged zip in a rom directory is renamed to .bad, one in the import directory is left alone.
// The import directory is read with its subdirectories, as sub/s.zip shows, while a directory in
// roms is not entered.
TEST_F(Listing, RomZipsLoadFixOrdersDirectoriesAndAppliesTheDamagePolicies)
{
    const std::string roms = dir("roms"), unknown = dir("unknown"), import = dir("import"), sub = dir("import/sub");
    good_zip(roms + "/a.zip");
    write_file(roms + "/b.ZIP", not_a_zip);
    write_file(roms + "/c.txt", not_a_zip);
    dir("roms/old.zip");
    good_zip(roms + "/old.zip/inner.zip");
    good_zip(unknown + "/u.zip");
    write_file(import + "/j.zip", not_a_zip);
    good_zip(sub + "/s.zip");
    // A skip or fatal failure inside good_zip ends only that helper; without this the test would
    // go on with fixtures missing.
    if (HasFatalFailure() || IsSkipped())
        return;
    const config conf = configure("rom " + roms + "\nrom_unknown " + unknown + "\nrom_import " + import + "\n", true,
                                  false, false);

    // The second run works on what the first left on disk, with the same configuration and a new
    // archive.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ziparchive archive;
        stderr_capture capture;
        rom_zips_load_fix(archive, conf);
        const std::string warnings = capture.take();

        std::vector<zip_type> types;
        // Rom directories come first, then the unknown one, then import; each zip's type tells
        // which of them it came from.
        EXPECT_EQ(held(archive, &types), (paths{roms + "/a.zip", unknown + "/u.zip", sub + "/s.zip"}));
        EXPECT_EQ(types, (std::vector<zip_type>{zip_type::set, zip_type::unknown, zip_type::import}));
        // The new name replaces the extension, whatever its case: b.ZIP becomes b.bad. The file
        // c.txt has the same contents but is not looked at, so it causes no warning.
        const std::string renamed = "warning: damaged zip " + roms + "/b.ZIP\n" + no_end_record +
                                    "warning: renaming it to " + roms + "/b.bad and resuming\n";
        const std::string ignored =
            "warning: damaged zip " + import + "/j.zip\n" + no_end_record + "warning: ignoring it and resuming\n";
        // The renamed zip is gone from later listings; the ignored one comes back.
        EXPECT_EQ(warnings, run == 0 ? renamed + ignored : ignored);
        EXPECT_FALSE(fs::exists(roms + "/b.ZIP"));
        EXPECT_EQ(read_file(roms + "/b.bad"), not_a_zip);
        EXPECT_EQ(read_file(import + "/j.zip"), not_a_zip);
    }
}

TEST_F(Listing, RomZipsLoadReadsTheRomDirectoriesAlone)
{
    const std::string roms = dir("roms"), roms2 = dir("roms2"), unknown = dir("unknown"), import = dir("import");
    good_zip(roms + "/a.zip");
    good_zip(roms2 + "/b.zip");
    write_file(roms2 + "/c.zip", not_a_zip);
    good_zip(unknown + "/u.zip");
    good_zip(import + "/i.zip");
    if (HasFatalFailure() || IsSkipped())
        return;
    // One line can name several directories, parted by semicolons; they are read in that order.
    // The unknown and import directories hold good zips, so reading them would add to the archive.
    const config conf = configure("rom " + roms + ";" + roms2 + "\nrom_unknown " + unknown + "\nrom_import " +
                                      import + "\n",
                                  true, false, false);
    ziparchive archive;
    stderr_capture capture;
    rom_zips_load(archive, conf);
    const std::string warnings = capture.take();

    std::vector<zip_type> types;
    EXPECT_EQ(held(archive, &types), (paths{roms + "/a.zip", roms2 + "/b.zip"}));
    EXPECT_EQ(types, (std::vector<zip_type>{zip_type::set, zip_type::set}));
    EXPECT_EQ(warnings, "warning: damaged zip " + roms2 + "/c.zip\n" + no_end_record + "warning: renaming it to " +
                            roms2 + "/c.bad and resuming\n");
}

// An unset directory is an empty path, which cannot be opened. Listing it would raise the error of
// a missing directory and end the loading.
TEST_F(Listing, UnsetRomUnknownListsNothing)
{
    const std::string roms = dir("roms");
    good_zip(roms + "/a.zip");
    if (HasFatalFailure() || IsSkipped())
        return;
    const config conf = configure("rom " + roms + "\n", true, false, false);
    ASSERT_TRUE(conf.rom_unknown().empty());
    ziparchive archive;
    stderr_capture capture;
    EXPECT_NO_THROW(rom_zips_load_fix(archive, conf));
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(held(archive), (paths{roms + "/a.zip"}));
}

// The taken name is a file, a directory and a link in turn, one for each loader. A plain rename
// would replace the file or the link without notice, so the loaders must look first. The damaged
// files then keep their names but are still left out of the results.
TEST_F(Listing, TakenBadNameIsNeverReplaced)
{
    const std::string roms = dir("roms"), samples = dir("samples"), disks = dir("disks");
    write_file(roms + "/b.zip", not_a_zip);
    write_file(roms + "/b.bad", "precious");
    write_file(samples + "/s.zip", not_a_zip);
    dir("samples/s.bad");
    write_file(disks + "/d.chd", std::string(200, 'q'));
    write_file(root_ + "/elsewhere", "kept");
    // The name counts as taken by the link itself: the link must stay, and so must the contents of
    // the file it leads to.
    ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), (disks + "/d.bad").c_str()), 0);
    const config conf = configure("rom " + roms + "\nsample " + samples + "\ndisk " + disks + "\n", true, true, true);

    ziparchive archive;
    filepath_container sample_zips, disk_files;
    stderr_capture capture;
    rom_zips_load_fix(archive, conf);
    sample_zips_list(sample_zips, conf);
    disk_files_list(disk_files, conf);
    const std::string warnings = capture.take();

    // Warnings come in the order of the three calls above. The chd has a reason of its own, as 200
    // bytes of 'q' lack the tag an image starts with.
    EXPECT_EQ(warnings, "warning: damaged zip " + roms + "/b.zip\n" + no_end_record + "warning: not renaming it, " +
                            roms + "/b.bad exists, and resuming\n" + "warning: damaged zip " + samples + "/s.zip\n" +
                            no_end_record + "warning: not renaming it, " + samples +
                            "/s.bad exists, and resuming\n" + "warning: damaged chd " + disks + "/d.chd\n" +
                            "warning: Invalid CHD file, missing head tag MComprHD\n" + "warning: not renaming it, " +
                            disks + "/d.bad exists, and resuming\n");
    EXPECT_EQ(read_file(roms + "/b.bad"), "precious");
    EXPECT_EQ(read_file(roms + "/b.zip"), not_a_zip);
    EXPECT_TRUE(fs::is_directory(samples + "/s.bad"));
    EXPECT_EQ(read_file(samples + "/s.zip"), not_a_zip);
    EXPECT_TRUE(fs::is_symlink(disks + "/d.bad"));
    EXPECT_EQ(read_file(root_ + "/elsewhere"), "kept");
    EXPECT_TRUE(fs::exists(disks + "/d.chd"));
    EXPECT_EQ(archive.size(), 0u);
    EXPECT_TRUE(sample_zips.empty());
    EXPECT_TRUE(disk_files.empty());
}

TEST_F(Listing, SampleZipsListKeepsTheReadableAndRenamesTheDamaged)
{
    const std::string samples = dir("samples"), samples2 = dir("samples2");
    good_zip(samples + "/one.zip");
    write_file(samples + "/two.Zip", not_a_zip);
    write_file(samples + "/notes.txt", not_a_zip);
    good_zip(samples2 + "/three.ZIP");
    if (HasFatalFailure() || IsSkipped())
        return;
    const config conf = configure("sample " + samples + ";" + samples2 + "\n", false, true, false);

    // The entry put in beforehand must stay in front: the listing appends to the container.
    filepath_container list{filepath("before")};
    stderr_capture capture;
    sample_zips_list(list, conf);
    const std::string warnings = capture.take();

    EXPECT_EQ(as_paths(list), (paths{"before", samples + "/one.zip", samples2 + "/three.ZIP"}));
    EXPECT_EQ(warnings, "warning: damaged zip " + samples + "/two.Zip\n" + no_end_record +
                            "warning: renaming it to " + samples + "/two.bad and resuming\n");
    EXPECT_EQ(read_file(samples + "/two.bad"), not_a_zip);
    EXPECT_FALSE(fs::exists(samples + "/two.Zip"));
}

TEST_F(Listing, DiskFilesListRenamesShortImagesAndMalformedHeadersOnly)
{
    std::string short_length(200, '\0');
    short_length.replace(0, 8, "MComprHD");
    // The length is stored with its highest byte first, so setting the last of its four bytes, at
    // offset 11, to 100 gives 100. The version bytes after it stay zero.
    short_length[11] = 100; // header length 100, version 0: read as version 3, which needs 120
    // The tag is compared with regard to case, unlike the extension: tag.CHD is taken for an
    // image, but mcomprhd is no valid tag.
    const struct {
        const char *name;
        std::string bytes;
        const char *description; // "" for the text of a file shorter than its header
    } damaged[] = {
        {"short.chd", "MComprHD", ""},
        {"empty.chd", "", ""},
        {"tag.CHD", std::string(200, 'q'), "Invalid CHD file, missing head tag MComprHD"},
        {"mcomprhd.chd", "mcomprhd" + std::string(192, '\0'), "Invalid CHD file, missing head tag MComprHD"},
        {"length.chd", short_length, "Invalid CHD header size"},
    };
    for (const auto &c : damaged) {
        SCOPED_TRACE(c.name);
        // Each case has a directory of its own, so files renamed in one do not show up in the
        // next. The good image beside the damaged one must stay listed.
        const std::string disks = dir(std::string("disks-") + c.name);
        good_chd(disks + "/good.chd");
        if (HasFatalFailure() || IsSkipped())
            return;
        write_file(disks + "/" + c.name, c.bytes);
        const config conf = configure("disk " + disks + "\n", false, false, true);

        filepath_container list;
        stderr_capture capture;
        disk_files_list(list, conf);
        const std::string warnings = capture.take();

        // stem() drops the last extension in any case, so tag.CHD is expected as tag.bad.
        const std::string bad = disks + "/" + fs::path(c.name).stem().string() + ".bad";
        EXPECT_EQ(as_paths(list), (paths{disks + "/good.chd"}));
        const std::string path = disks + "/" + c.name;
        // An empty description stands for a message that holds the path, which is not known when
        // the table is written.
        const std::string description = *c.description ? std::string(c.description) : "Failed read file " + path;
        EXPECT_EQ(warnings, "warning: damaged chd " + path + "\nwarning: " + description +
                                "\nwarning: renaming it to " + bad + " and resuming\n");
        EXPECT_EQ(read_file(bad), c.bytes);
    }
}

// The emulator keeps a game's images in a folder of the game's name: each
// folder of a disk directory is read too, one level down and no deeper; a
// folder that is itself a configured directory is read as that, if at all.
TEST_F(Listing, DiskFilesListReadsTheFoldersOfADiskDirectoryOneLevelDown)
{
    const std::string disks = dir("disks"), extra = dir("disks/extra"), unknown = dir("disks/unknown");
    dir("disks/game/deeper");
    dir("disks/empty");
    good_chd(disks + "/top.chd");
    if (HasFatalFailure() || IsSkipped())
        return;
    // Copies of a good image, so one that is missing from the list was left out for its place and
    // not for damage.
    for (const char *image : {"/game/Hard1.CHD", "/game/deeper/b.chd", "/extra/c.chd", "/unknown/d.chd"})
        fs::copy_file(disks + "/top.chd", disks + image);
    write_file(disks + "/game/notes.txt", "not an image\n");
    write_file(disks + "/game/bad.chd", std::string(200, 'q'));
    // The disk key may be repeated, each line adding a directory. The folder unknown is configured
    // under disk_unknown, which this listing does not read, so its image must not come in as part
    // of disks either.
    const config conf = configure("disk " + disks + "\ndisk " + extra + "\ndisk_unknown " + unknown + "\n", false,
                                  false, true);

    filepath_container list;
    stderr_capture capture;
    disk_files_list(list, conf);
    const std::string warnings = capture.take();

    // The images of a folder follow those of its directory and precede the next configured one.
    // The image in extra appears once although extra is also a folder of disks.
    EXPECT_EQ(as_paths(list), (paths{disks + "/top.chd", disks + "/game/Hard1.CHD", extra + "/c.chd"}));
    // A damaged image in a folder is renamed where it stands.
    EXPECT_EQ(warnings, "warning: damaged chd " + disks + "/game/bad.chd\nwarning: Invalid CHD file, missing head tag "
                        "MComprHD\nwarning: renaming it to " + disks + "/game/bad.bad and resuming\n");
}

// Ends the test process if a call blocks (opening a FIFO waits for a
// writer), so that a regression fails instead of hanging.
class hang_guard {
public:
    explicit hang_guard(unsigned seconds) { alarm(seconds); }
    ~hang_guard() { alarm(0); }
};

TEST_F(Listing, FileThatIsNoRegularFileIsPassedOverAndKeepsItsName)
{
    // A FIFO would block the open, a socket or device cannot hold a zip:
    // none is opened, each is named in one warning, and the listing goes on.
    const struct {
        const char *key;
        const char *ext;
        std::function<size_t(const config &)> load; // answers how many files were kept
    } kinds[] = {
        {"rom", ".zip", [](const config &c) { ziparchive a; rom_zips_load_fix(a, c); return a.size(); }},
        {"sample", ".zip", [](const config &c) { filepath_container l; sample_zips_list(l, c); return l.size(); }},
        {"disk", ".chd", [](const config &c) { filepath_container l; disk_files_list(l, c); return l.size(); }},
    };
    const struct {
        const char *what;
        std::function<bool(const std::string &)> make;
        std::function<bool(const std::string &)> still;
    } specials[] = {
        {"fifo", [](const std::string &p) { return mkfifo(p.c_str(), 0644) == 0; },
         [](const std::string &p) { return fs::is_fifo(p); }},
        {"socket",
         [](const std::string &p) {
             // The path must fit into sun_path with its closing zero byte, hence the >= below. A
             // path too long makes the case fail as "cannot make" instead of being cut.
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (p.size() >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const int bound = bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
             // Closing the descriptor does not remove the bound name: the socket file stays in the
             // directory for the loader to meet.
             close(fd);
             return bound == 0;
         },
         [](const std::string &p) { return fs::is_socket(p); }},
        {"link to a device", [](const std::string &p) { return symlink("/dev/null", p.c_str()) == 0; },
         [](const std::string &p) { return fs::is_symlink(p); }},
    };
    for (const auto &k : kinds) {
        for (const auto &special : specials) {
            SCOPED_TRACE(std::string(k.key) + ", " + special.what);
            // Each pair of kind and special file gets its own directory, so exactly one warning is
            // expected.
            const std::string key = k.key, d = dir(key + "-" + special.what), path = d + "/s" + k.ext;
            // Goes on with the next pair instead of ending the test, so one kind of file that
            // cannot be made does not hide the others.
            if (!special.make(path)) {
                ADD_FAILURE() << "cannot make " << path;
                continue;
            }
            const config conf = configure(key + " " + d + "\n", key == "rom", key == "sample", key == "disk");
            stderr_capture capture;
            // Starts at 1 so that a loader that throws, and so never assigns it, also fails the
            // check for 0 below.
            size_t kept = 1;
            {
                hang_guard guard(20);
                EXPECT_NO_THROW(kept = k.load(conf));
            }
            EXPECT_EQ(capture.take(), "warning: " + path + " is not a regular file, ignoring it\n");
            EXPECT_EQ(kept, 0u);
            EXPECT_TRUE(special.still(path));
            EXPECT_FALSE(fs::exists(d + "/s.bad"));
        }
    }
}

TEST_F(Listing, VanishedRomDirectoryEndsTheLoading)
{
    const std::string roms = dir("roms");
    // Made while the directory exists, so the error further down comes from the loading and not
    // from the configuration.
    const config conf = configure("rom " + roms + "\n", true, false, false);
    ziparchive archive;
    EXPECT_NO_THROW(rom_zips_load(archive, conf)) << "an empty directory loads nothing";
    EXPECT_EQ(archive.size(), 0u);
    // remove() takes an empty directory only, which roms still is.
    fs::remove(roms);
    try {
        // Unlike a damaged zip, a directory that cannot be opened is no matter for a warning: the
        // error of read_dir reaches the caller.
        rom_zips_load(archive, conf);
        FAIL() << "no error";
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed open on dir " + roms + " (No such file or directory)");
    }
}

} // namespace
