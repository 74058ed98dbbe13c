// Shared by the unit tests: a scratch directory and the program's temporary
// files in it, the one way to build a game, a stream source that breaks down, a child without root's rights, the text an output writes, and zips written by Python's
// zipfile (never by the code under test) with the crc zlib gives their
// members.
#ifndef TROVASK_TEST_SUPPORT_H
#define TROVASK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "disk.h"
#include "game.h"
#include "output.h"
#include "rom.h"

namespace test_support {

// A private directory under base, removed with everything in it at the end,
// even where a test took away the owner's rights on the directory itself.
class scratch_dir {
public:
    explicit scratch_dir(const std::string &base = ::testing::TempDir())
    {
        std::string pattern = (std::filesystem::path(base) / "trovask_test.XXXXXX").string();
        if (::mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~scratch_dir()
    {
        if (path_.empty())
            return;
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    bool made() const { return !path_.empty(); }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A game built field by field, as a list would give it: make_game("g")
// .romof("bios").roms({...}). What a test leaves out stays as a fresh game
// has it.
class make_game {
public:
    explicit make_game(const std::string &name) : game_(name) {}

    make_game &description(const std::string &text) { return set(&game::description_set, text); }
    make_game &manufacturer(const std::string &text) { return set(&game::manufacturer_set, text); }
    make_game &year(const std::string &text) { return set(&game::year_set, text); }
    make_game &cloneof(const std::string &name) { return set(&game::cloneof_set, name); }
    make_game &romof(const std::string &name) { return set(&game::romof_set, name); }
    make_game &sampleof(const std::string &name) { return set(&game::sampleof_set, name); }
    make_game &working(bool on) { return set(&game::working_set, on); }
    make_game &working_tree(bool on) { return set(&game::working_tree_set, on); }
    make_game &resource(bool on) { return set(&game::resource_set, on); }
    make_game &roms(const std::vector<rom> &roms)
    {
        for (const rom &r : roms)
            game_.rom_insert(r);
        return *this;
    }
    make_game &samples(const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
            game_.sample_insert(sample(name));
        return *this;
    }
    make_game &disks(const std::vector<disk> &disks)
    {
        for (const disk &d : disks)
            game_.disk_insert(d);
        return *this;
    }

    operator game() const { return game_; }

private:
    template <class Value, class Given>
    make_game &set(void (game::*setter)(Value), const Given &value)
    {
        (game_.*setter)(value);
        return *this;
    }

    game game_;
};

// A disk of the list with the digest given in 40 hexadecimal digits.
inline disk make_disk(const std::string &name, const std::string &digest)
{
    disk d(name);
    d.sha1_set(sha1(digest));
    return d;
}

// The names in dir of the form that the program's temporary files take
// (".trovask-", eight lowercase letters or digits, ".tmp"), whatever their kind.
inline std::vector<std::string> temporaries_in(const std::string &dir)
{
    static const std::regex form(R"(\.trovask-[a-z0-9]{8}\.tmp)");
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, form))
            found.push_back(name);
    }
    return found;
}

// The archive of games, inserted in their order and not resolved.
inline gamearchive archive_of(const std::vector<game> &games)
{
    gamearchive archive;
    for (const game &g : games)
        archive.insert(g);
    return archive;
}

// A source that delivers some bytes and then fails as a broken device would,
// errno saying why.
class failing_buf : public std::streambuf {
public:
    explicit failing_buf(const std::string &head) : head_(head) { setg(&head_[0], &head_[0], &head_[0] + head_.size()); }

protected:
    int_type underflow() override
    {
        errno = EIO;
        throw std::ios_base::failure("device gone");
    }

private:
    std::string head_;
};

// What body answers when run in a child process that, where the tests run
// as root, has given root up for the user nobody (65534), so that permission
// bits bind it; "cannot give up root" when that fails. The directories down
// to the files that body reads must let others through.
template <class Body>
std::string unprivileged_answer(Body body)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe to the child";
    pid_t child = ::fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        ::close(ends[0]);
        std::string answer = "cannot give up root";
        if (::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0))
            answer = body();
        bool written = ::write(ends[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string answer;
    char block[4096];
    for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;)
        answer.append(block, static_cast<size_t>(got));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

struct member {
    std::string name;
    std::string content;
};

inline uint32_t zlib_crc(const std::string &bytes)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()));
}

// Python 3 with its zipfile module, which the independent zips come from.
inline bool have_python()
{
    return std::system("python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
}

// Writes the zip at path holding members, in their order; their contents
// pass through files in work.
inline void member_zip_write(const std::string &path, const std::string &work, const std::vector<member> &members)
{
    std::string command = "python3 " TEST_SOURCE_DIR "/fixtures/member_zips/make_zip.py '" + path + "'";
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string source = work + "/member" + std::to_string(i);
        std::ofstream(source, std::ios::binary) << members[i].content;
        command += " '" + members[i].name + "' '" + source + "'";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// What write puts through an output on a stream as the scanner hands it
// over: left adjustment, otherwise fresh.
template <class Write>
std::string written(Write write)
{
    std::ostringstream os;
    os << std::left;
    output out(os);
    write(out);
    return os.str();
}

}  // namespace test_support

#endif
