// Shared by the unit tests: a scratch directory, a stream source that
// breaks down, the text an output writes, and zips written by Python's
// zipfile (never by the code under test) with the crc zlib gives their
// members.
#ifndef TROVASK_TEST_SUPPORT_H
#define TROVASK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ios>
#include <sstream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "output.h"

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

// A source that delivers some bytes and then fails as a broken device would.
class failing_buf : public std::streambuf {
public:
    explicit failing_buf(const std::string &head) : head_(head) { setg(&head_[0], &head_[0], &head_[0] + head_.size()); }

protected:
    int_type underflow() override { throw std::ios_base::failure("device gone"); }

private:
    std::string head_;
};

struct member {
    std::string name;
    std::string content;
};

inline uint32_t zlib_crc(const std::string &bytes)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()));
}

inline bool have_python()
{
    return std::system("python3 -c '' 2>/dev/null") == 0;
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
