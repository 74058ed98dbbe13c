/*
 * Checks how a configuration file is read, checked and stored, by writing small files into a
 * scratch directory and comparing either the exact error or the stored lists. Table rows hold text
 * with placeholders, which are expanded to real paths just before use, because the scratch path is
 * known only at run time. The text is then written to one configuration file, a `config` is built
 * from it, and the outcome comes back as a string, empty when the file is accepted. Order matters
 * throughout: directories must exist before the `config` is built, and rows that break two rules
 * at once fix which check comes first. The last tests call the directory walk directly, on links
 * that loop or lead nowhere.
 */
#include "conf.h"

#include "error.h"
#include "test_support.h"
#include "conf_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The origin a failure prints, its line number written N.
const std::string config_suffix = std::string(" [at ") + fn_config + ":conf:N]";
// For errors raised while the import directories are walked: they carry the walk's function name
// instead of the constructor's, so a row expecting one must override its default suffix.
const std::string expand_suffix = std::string(" [at ") + fn_expand_tree + ":conf:N]";

// Bits, so that a row can ask for several modes at once: R | C is a rom run that changes things.
// Zero asks for none, which leaves the errors of the lines themselves to be tested without any
// directory having to exist.
enum mode : unsigned { R = 1, S = 2, K = 4, C = 8 };

// Replaces each occurrence of `from`, left to right. `from` must not be empty: an empty string is
// found at every position, so the loop would never end.
std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again and the loop ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Turns a list into plain strings that can be compared with a literal vector and printed on a
// mismatch. Order and duplicates are kept, since the tests check both.
std::vector<std::string> paths(const filepath_container &list)
{
    std::vector<std::string> out;
    for (const filepath &p : list)
        out.push_back(p.path());
    return out;
}

class ConfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes below a
        // root that was never made.
        ASSERT_TRUE(scratch.made()) << "cannot create a scratch directory";
        config_file = root + "/test.rc";
    }

    // $T is the test's directory, $F the configuration file, $RO a directory
    // that may not be written.
    std::string expand(const std::string &text) const
    {
        // `$RO` goes first, then `$T`, then `$F`, each over the result of the one before. With a
        // root of /tmp/x, "rom $T/r" becomes "rom /tmp/x/r". `read_only` is empty unless a test
        // sets it, and `$RO` would then simply vanish from the text.
        return replace_all(replace_all(replace_all(text, "$RO", read_only), "$T", root), "$F", config_file);
    }

    void write_config(const std::string &content) const
    {
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before a `config` opens the file. Earlier content is replaced. Binary mode and the
        // string's own length let carriage returns and NUL bytes through unchanged.
        std::ofstream(config_file, std::ios::binary) << content;
    }

    // Entries are directories below $T; "file:" makes a plain file instead.
    void make(const std::vector<const char *> &entries) const
    {
        // Entries are made in the order given. Missing parents are created for a directory but not
        // for a file, so a "file:" entry must follow one that makes its parent: "imp/a/a1" comes
        // before "file:imp/a/g".
        for (std::string entry : entries) {
            if (entry.rfind("file:", 0) == 0)
                std::ofstream(root + "/" + entry.substr(5)) << "x";
            else
                fs::create_directories(root + "/" + entry);
        }
    }

    // The printed form of the failure with the source line replaced by N;
    // "" when the configuration is accepted.
    static std::string failure(const std::string &file, unsigned modes)
    {
        // Building the object is the whole test, as the constructor reads and checks the file; the
        // object is dropped at once. Only `error` is caught, so an exception of another type still
        // fails the test.
        try {
            config c(file, modes & R, modes & S, modes & K, modes & C);
        } catch (error &e) {
            // The pattern is tied to the end of the text and changes the line number alone, so
            // ":conf:123]" becomes ":conf:N]". Expected texts thus survive edits that move the
            // throwing line, while the function name and message are still compared exactly.
            return std::regex_replace(e.printed(), std::regex(":conf:[0-9]+\\]$"), ":conf:N]");
        }
        return "";
    }

    // Must stay declared before `root`: members are initialized in order of declaration, and
    // `root` refers to the path that this object supplies.
    test_support::scratch_dir scratch;
    const std::string &root = scratch.path();
    std::string config_file;
    // Set only by the write permission test, before it expands any text with `$RO`.
    std::string read_only;
};

// One row: the text to write, the entries to make first, the modes to run with and the error to
// expect. It stays an aggregate, so rows can be written as brace lists and leave out the suffix.
struct conf_case {
    const char *what;
    // A std::string and not a char pointer, because one row contains a NUL byte. That row passes
    // its length, 14, explicitly; without it the text would end at the NUL, after "rom b".
    std::string text;
    std::vector<const char *> entries;
    unsigned modes;
    const char *want; // description, or "" when accepted
    std::string suffix = config_suffix;
};

} // namespace

// Follows one position through a line to show that reading a token and skipping separators are
// separate steps, and that the caller has to do both.
TEST(TokenTest, Helpers)
{
    // Only the two ends are stripped; the blank between a and b stays.
    EXPECT_EQ(strip_space(" \t\v\f\r a b \r\n"), "a b");
    EXPECT_EQ(strip_space(" \t "), "");

    std::string::size_type position = 0;
    std::string line = "key \t value; more";
    EXPECT_EQ(token_get(line, position, " \t"), "key");
    // The position stops on the separator, not behind it. "key" fills 0 to 2, so it is 3, and
    // skipping the blank, tab and blank at 3 to 5 brings it to 6, where "value" starts.
    EXPECT_EQ(position, 3u);
    token_skip(line, position, " \t");
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(token_get(line, position, ';'), "value");
    EXPECT_EQ(position, 11u);
    // With no separators to stop at, the token is the rest of the line, including the semicolon at
    // 11 on which the previous call stopped.
    EXPECT_EQ(token_get(line, position, std::string()), "; more");
    EXPECT_EQ(position, line.size());
    // Reading at the end of the line gives an empty token and no error, so a caller cannot tell it
    // from an empty item by the result alone.
    EXPECT_EQ(token_get(line, position, ';'), "");
}

TEST_F(ConfTest, ChecksInTheirOrder)
{
    // Several rows break two rules and name the one reported. In "disk_unknown a" followed by a
    // bare "disk_unknown", the second line is both a repeat and empty, and the repeat is reported.
    // For "rom_unknown ;" the separator counts before the emptiness, so the error is a multiple
    // definition. A value of "/" leaves the option unset, which is why a later line may still set
    // it.
    const conf_case cases[] = {
        // Line errors, in file order, before any directory check.
        {"keys are case-sensitive", "ROM $T/r\n", {"r"}, R, "Unknown option `ROM' in file $F"},
        {"only blanks and tabs end a key", "rom=$T/r\n", {"r"}, R, "Unknown option `rom=$T/r' in file $F"},
        {"line error before directory checks", "rom $T/missing\nbogus x\n", {}, R, "Unknown option `bogus' in file $F"},
        {"double rom_new, same directory", "rom_new $T/n\nrom_new $T/n\n", {"n"}, 0,
         "Double definition of option `rom_new' in file $F"},
        {"double rom_unknown", "rom_unknown a\nrom_unknown b\n", {}, 0,
         "Double definition of option `rom_unknown' in file $F"},
        {"double sample_unknown", "sample_unknown a\nsample_unknown b\n", {}, 0,
         "Double definition of option `sample_unknown' in file $F"},
        {"double disk_unknown", "disk_unknown a\ndisk_unknown b\n", {}, 0,
         "Double definition of option `disk_unknown' in file $F"},
        {"two paths for rom_new", "rom_new a;b\n", {}, 0, "Multiple path definition in option `rom_new' in file $F"},
        {"no path for rom_new", "rom_new\n", {}, 0, "Empty definition of option `rom_new' in file $F"},
        {"no path for sample_unknown", "sample_unknown   \n", {}, 0,
         "Empty definition of option `sample_unknown' in file $F"},
        {"double before empty", "disk_unknown a\ndisk_unknown\n", {}, 0,
         "Double definition of option `disk_unknown' in file $F"},
        {"empty before multiple", "rom_unknown ;\n", {}, 0, "Multiple path definition in option `rom_unknown' in file $F"},

        // The rom checks.
        {"no rom key", "# nothing\n\n", {}, R, "Missing option `rom' in file $F"},
        {"rom key without value", "rom\n", {}, R, "Missing option `rom' in file $F"},
        {"missing rom directory", "rom $T/r;$T/gone\n", {"r"}, R, "Not existing dir $T/gone on `rom' option in file $F"},
        {"empty item between two ;", "rom $T/r;;$T/r\n", {"r"}, R, "Not existing dir  on `rom' option in file $F"},
        {"no rom_new when changing", "rom $T/r\nrom_unknown $T/u\n", {"r", "u"}, R | C, "Missing `rom_new' option in file $F"},
        {"missing rom_new", "rom $T/r\nrom_new $T/n\n", {"r"}, R | C, "Not existing dir $T/n on `rom_new' option in file $F"},
        {"no rom_unknown", "rom $T/r\nrom_new $T/n\n", {"r", "n"}, R | C, "Missing `rom_unknown' option in file $F"},
        {"rom_unknown / counts as unset", "rom $T/r\nrom_new $T/n\nrom_unknown /\n", {"r", "n"}, R | C,
         "Missing `rom_unknown' option in file $F"},
        {"missing rom_unknown", "rom $T/r\nrom_new $T/n\nrom_unknown $T/u\n", {"r", "n"}, R | C,
         "Not existing dir $T/u on `rom_unknown' option in file $F"},
        {"rom_unknown set after an empty one", "rom $T/r\nrom_new $T/n\nrom_unknown /\nrom_unknown $T/u\n",
         {"r", "n", "u"}, R | C, ""},
        {"a plain file passes as rom directory", "rom $T/f\n", {"file:f"}, R, ""},
        {"nothing else needed without changes", "rom $T/r\nrom_new $T/gone\n", {"r"}, R, ""},
        {"rom before sample", "sample $T/gone\n", {}, R | S, "Missing option `rom' in file $F"},

        // Unknown directories against the directories they receive from, by
        // what they name (the spellings are in UnknownDirectoryAliases).
        {"names that differ in case are two directories", "rom $T/r;$T/U\nrom_new $T/n\nrom_unknown $T/u\n",
         {"r", "U", "u", "n"}, R | C, ""},
        {"rom_unknown is a rom directory", "rom $T/r\nrom_new $T/n\nrom_unknown $T/r\n", {"r", "n"}, R | C,
         "Same dir $T/r on `rom_unknown' option and $T/r on `rom' option in file $F"},
        {"the rom directory before rom_new", "rom $T/r\nrom_new $T/r\nrom_unknown $T/r\n", {"r"}, R | C,
         "Same dir $T/r on `rom_unknown' option and $T/r on `rom' option in file $F"},
        {"after the checks of the directories", "rom $T/r\nrom_unknown $T/r\n", {"r"}, R | C,
         "Missing `rom_new' option in file $F"},
        {"not asked without rom mode", "rom $T/r\nrom_unknown $T/r\nsample $T/s\n", {"r", "s"}, S, ""},
        {"rom_new may be a rom directory", "rom $T/r\nrom_new $T/r\nrom_unknown $T/u\n", {"r", "u"}, R | C, ""},

        // The sample and disk checks.
        {"sample run skips the rom checks", "rom $T/gone\nsample $T/s\n", {"s"}, S, ""},
        {"no sample key", "rom $T/r\n", {"r"}, S, "Missing `sample' option in file $F"},
        {"missing sample directory", "sample $T/gone\n", {}, S, "Not existing dir $T/gone on `sample' option in file $F"},
        {"no sample_unknown", "sample $T/s\n", {"s"}, S | C, "Missing `sample_unknown' option in file $F"},
        {"missing sample_unknown", "sample $T/s\nsample_unknown $T/su\n", {"s"}, S | C,
         "Not existing dir $T/su on `sample_unknown' option in file $F"},
        {"sample before disk", "disk $T/d\n", {"d"}, S | K, "Missing `sample' option in file $F"},
        {"no disk key", "", {}, K, "Missing `disk' option in file $F"},
        {"missing disk directory", "disk $T/d;$T/gone\n", {"d"}, K, "Not existing dir $T/gone on `disk' option in file $F"},
        {"no disk_unknown", "disk $T/d\n", {"d"}, K | C, "Missing `disk_unknown' option in file $F"},
        {"missing disk_unknown", "disk $T/d\ndisk_unknown $T/du\n", {"d"}, K | C,
         "Not existing dir $T/du on `disk_unknown' option in file $F"},
        {"disk with its unknown directory", "disk $T/d\ndisk_unknown $T/du\n", {"d", "du"}, K | C, ""},
        {"all modes complete",
         "rom $T/r\nrom_new $T/n\nrom_unknown $T/u\nsample $T/s\nsample_unknown $T/su\ndisk $T/d\ndisk_unknown "
         "$T/du\n",
         {"r", "n", "u", "s", "su", "d", "du"}, R | S | K | C, ""},

        // The import directories, expanded last in every run with a mode.
        {"import directory that cannot be listed", "sample $T/s\nrom_import $T/gone\n", {"s"}, S,
         "Failed open directory '$T/gone' (No such file or directory)", expand_suffix},
        {"checks before the expansion", "rom_import $T/gone\n", {}, R, "Missing option `rom' in file $F"},

        // Input that is no configuration text.
        {"NUL byte", std::string("rom a\nrom b\0c\n", 14), {}, 0,
         "Invalid NUL character at line 2 in file $F"},
    };
    for (const conf_case &c : cases) {
        // Each row starts from an empty root. A directory left by an earlier row would otherwise
        // satisfy a row that expects it to be missing. This also removes the configuration file,
        // so it has to be written after the root is made again.
        fs::remove_all(root);
        fs::create_directory(root);
        make(c.entries);
        write_config(expand(c.text));
        // An accepted row must compare with a bare empty string, so the suffix is added only when
        // an error is expected.
        std::string want = *c.want ? expand(c.want) + c.suffix : "";
        EXPECT_EQ(failure(config_file, c.modes), want) << c.what;
    }
}

// Runs every pair of options with every spelling twice, once with changes allowed and once
// without, since the same clash is an error in the first run and is resolved quietly in the
// second.
TEST_F(ConfTest, UnknownDirectoryAliases)
{
    // Each spelling of the directory X; "link" is a symbolic link to X.
    const std::vector<std::string> spellings = {"$T/X", "$T/X/", "$T/./X", "$T/X/../X", "$T/link"};
    // `text` and `message` carry the extra placeholder `$A`, which `expand` does not know; the
    // loop fills it in afterwards. The function picks the stored value to look at, so one loop
    // serves all three unknown options.
    const struct {
        const char *pair;
        const char *text;  // $A is the unknown directory's spelling of X
        unsigned modes;
        const char *other; // the directory it must not be, as stored
        const char *message;
        std::function<std::string(const config &)> unknown;
        bool kept_without_change; // the unknown directory stays in a run that changes nothing
    } pairs[] = {
        {"rom_unknown and rom", "rom $T/o;$T/X\nrom_new $T/n\nrom_unknown $A\n", R, "$T/X",
         "Same dir $A on `rom_unknown' option and $T/X on `rom' option in file $F",
         [](const config &c) { return c.rom_unknown(); }, false},
        {"rom_unknown and rom_new", "rom $T/o\nrom_new $T/X\nrom_unknown $A\n", R, "$T/X",
         "Same dir $A on `rom_unknown' option and $T/X on `rom_new' option in file $F",
         [](const config &c) { return c.rom_unknown(); }, true},
        {"sample_unknown and sample", "sample $T/X\nsample_unknown $A\n", S, "$T/X",
         "Same dir $A on `sample_unknown' option and $T/X on `sample' option in file $F",
         [](const config &c) { return c.sample_unknown(); }, false},
        {"disk_unknown and disk", "disk $T/o;$T/X\ndisk_unknown $A\n", K, "$T/X",
         "Same dir $A on `disk_unknown' option and $T/X on `disk' option in file $F",
         [](const config &c) { return c.disk_unknown(); }, false},
    };
    make({"X", "o", "n"});
    fs::create_directory_symlink(root + "/X", root + "/link");
    for (const auto &p : pairs) {
        for (const std::string &spelling : spellings) {
            SCOPED_TRACE(std::string(p.pair) + " as " + spelling);
            // The error prints the path as stored, not as typed. For "$T/X/" the closing slash is
            // gone from the message, whereas a link keeps its own name.
            const std::string stored = expand(file_normalize(spelling));
            write_config(replace_all(expand(p.text), "$A", expand(spelling)));
            // The C bit is added here and not in the table, because the second run needs the same
            // modes without it.
            EXPECT_EQ(failure(config_file, p.modes | C),
                      replace_all(expand(p.message), "$A", stored) + config_suffix);
            // A run that changes nothing is not refused; it reads the
            // collection without an unknown directory that is one of its own.
            config c(config_file, p.modes & R, p.modes & S, p.modes & K, false);
            // Only the clash with `rom_new` leaves the unknown directory in place. When it is one
            // of the directories of the collection itself, the stored value becomes empty.
            EXPECT_EQ(p.unknown(c), p.kept_without_change ? stored : "");
        }
    }

    // A directory that does not exist is no other one, however spelled.
    write_config(expand("rom $T/gone\nrom_unknown $T/gone/\nsample $T/o\nsample_unknown $T/./gone\n"));
    // Only the sample mode is on, so the missing rom directory raises nothing, and without changes
    // a missing unknown directory is accepted and kept as spelled.
    config c(config_file, false, true, false, false);
    EXPECT_EQ(c.sample_unknown(), expand("$T/./gone"));
}

// Duplicates are found by what a path names on disk, so the links and directories must exist
// before the file is read. Each list is judged by itself: the same directory may stand in both the
// rom and the sample list.
TEST_F(ConfTest, ListsKeepEachDirectoryOnce)
{
    make({"a", "b"});
    fs::create_directory_symlink(root + "/a", root + "/link");
    write_config(expand("rom $T/a;$T/b;$T/a/;$T/link;$T/./b;$T/gone;$T/gone\n"
                        "rom $T/b/../a\n"
                        "sample $T/link;$T/a\n"
                        "disk $T/b;$T/b\n"));
    config c(config_file, false, false, false, false);
    // Of the eight rom items, the third, fourth and eighth name a and the fifth names b, so they
    // are dropped, even across two lines. The missing directory stays twice, as there is nothing
    // on disk to compare.
    EXPECT_EQ(paths(c.rom_list()), (std::vector<std::string>{expand("$T/a"), expand("$T/b"), expand("$T/gone"),
                                                             expand("$T/gone")}));
    // The first spelling met is the one kept: the link comes before its target here, so the target
    // is dropped.
    EXPECT_EQ(paths(c.sample_list()), (std::vector<std::string>{expand("$T/link")}));
    EXPECT_EQ(paths(c.disk_list()), (std::vector<std::string>{expand("$T/b")}));
}

TEST_F(ConfTest, DefaultFileName)
{
    std::string previous = fs::current_path();
    // An empty file name selects a default name relative to the working directory, so the test has
    // to move into the scratch directory to control whether that file exists.
    fs::current_path(root);
    std::string missing = failure("", R);
    std::ofstream("trovask.rc") << "rom " << root << "\n";
    std::string found = failure("", R);
    // Restored before the results are compared, so that a failed comparison cannot leave later
    // tests in the scratch directory.
    fs::current_path(previous);
    EXPECT_EQ(missing, std::string("Failed open of the configuration file trovask.rc (No such file or directory)") +
                           config_suffix);
    EXPECT_EQ(found, "");
}

TEST_F(ConfTest, UnreadableInput)
{
    // A directory opens for reading on POSIX but every read fails.
    fs::create_directory(root + "/dir.rc");
    EXPECT_EQ(failure(root + "/dir.rc", 0),
              "Failed read of the configuration file " + root + "/dir.rc (Is a directory)" + config_suffix);

    // The long text is on the second line, which shows that the limit is per line and that the
    // error gives the line's number.
    write_config("rom a\n" + std::string(70000, 'x') + "\n");
    EXPECT_EQ(failure(config_file, 0), "Line 2 longer than 65536 characters in file " + config_file + config_suffix);

    // Exactly at the limit: "rom " is 4 characters and 65532 more make 65536, which is still
    // accepted. There is no line end, so the last line need not have one.
    write_config("rom " + std::string(65532, 'x'));
    EXPECT_EQ(failure(config_file, 0), "");

    // Root reads any file: the open runs as nobody.
    write_config("rom a\n");
    ASSERT_EQ(chmod(config_file.c_str(), 0), 0);
    // The directory has to be open to other users; otherwise the unprivileged open would already
    // fail on the way to the file, and the file's own mode would not be tested.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    EXPECT_EQ(test_support::unprivileged_answer([&] { return failure(config_file, 0); }),
              "Failed open of the configuration file " + config_file + " (Permission denied)" + config_suffix);
}

TEST_F(ConfTest, WritePermission)
{
    // Permission bits do not stop root from writing, so a directory of mode 0555 serves only an
    // ordinary user. Root needs a place where the system itself refuses the write, and `access`
    // confirms that before it is used.
    if (geteuid() != 0) {
        read_only = root + "/ro";
        fs::create_directory(read_only);
        chmod(read_only.c_str(), 0555);
    } else if (access("/proc/sys", F_OK) == 0 && access("/proc/sys", W_OK) != 0) {
        read_only = "/proc/sys"; // root may write anywhere else
    } else {
        GTEST_SKIP() << "no directory here that root may not write";
    }
    // The second row lists an unwritable directory before a missing one and expects the missing
    // one, so existence is checked for the whole list before writing is tested. The last row gives
    // unwritable directories everywhere and passes, because nothing is to be changed.
    const conf_case cases[] = {
        {"rom directory", "rom $T;$RO\n", {}, R | C, "Access denied on dir $RO on `rom' option in file $F"},
        {"existence of all before writing", "rom $RO;$T/gone\n", {}, R | C,
         "Not existing dir $T/gone on `rom' option in file $F"},
        {"rom_new", "rom $T\nrom_new $RO\n", {}, R | C, "Access denied on dir $RO on `rom_new' option in file $F"},
        {"rom_unknown", "rom $T\nrom_new $T\nrom_unknown $RO\n", {}, R | C,
         "Access denied on dir $RO on `rom_unknown' option in file $F"},
        {"sample directory", "sample $RO\n", {}, S | C, "Access denied on dir $RO on `sample' option in file $F"},
        {"sample_unknown", "sample $T\nsample_unknown $RO\n", {}, S | C,
         "Access denied on dir $RO on `sample_unknown' option in file $F"},
        {"disk directory", "disk $RO\n", {}, K | C, "Access denied on dir $RO on `disk' option in file $F"},
        {"disk_unknown", "disk $T\ndisk_unknown $RO\n", {}, K | C,
         "Access denied on dir $RO on `disk_unknown' option in file $F"},
        {"not tested without changes", "rom $RO\nsample $RO\ndisk $RO\nrom_unknown $RO/x\n", {}, R | S | K, ""},
    };
    // The root is not emptied between rows, unlike in the table of checks: it holds the read-only
    // directory, and the rows use the root itself as their writable directory.
    for (const conf_case &c : cases) {
        write_config(expand(c.text));
        std::string want = *c.want ? expand(c.want) + c.suffix : "";
        EXPECT_EQ(failure(config_file, c.modes), want) << c.what;
    }
    // Only the directory made by this test gets its write permission back; the one used when
    // running as root was never changed.
    if (geteuid() != 0)
        chmod(read_only.c_str(), 0755);
}

TEST_F(ConfTest, StoredDirectories)
{
    // No mode is set and none of these paths need exist, so the lists show the plain result of
    // reading: backslashes become slashes, one closing slash is removed, and a # starts a comment
    // only at the beginning of a line, blanks aside.
    write_config("# comment\n"
                 "   # indented comment\n"
                 "\n"
                 "rom c:\\roms\\\n"
                 "\trom \t d1;;d2\r\n"
                 "rom d3;\n"
                 "rom\n"
                 "rom ;a ; b\n"
                 "rom c:\\my#roms\n"
                 "sample s1;s2\n"
                 "disk d\\\\\n"
                 "rom_unknown /\n"
                 "rom_unknown u\\x/\n"
                 "sample_unknown su\n"
                 "disk_unknown du\n"
                 "rom_new n//");
    config c(config_file, false, false, false, false);
    // A bare "rom" adds nothing, and "d1;;d2" gives an empty item in the middle. Blanks next to a
    // semicolon belong to the path, hence "a " and " b"; only the ends of the line are stripped,
    // including the carriage return after d2.
    EXPECT_EQ(paths(c.rom_list()),
              (std::vector<std::string>{"c:/roms", "d1", "", "d2", "d3", "", "a ", " b", "c:/my#roms"}));
    EXPECT_EQ(paths(c.sample_list()), (std::vector<std::string>{"s1", "s2"}));
    // Just one closing slash is taken off: two backslashes after d leave "d/", as two slashes
    // after n leave "n/" for `rom_new`.
    EXPECT_EQ(paths(c.disk_list()), (std::vector<std::string>{"d/"}));
    EXPECT_EQ(c.rom_unknown(), "u/x");
    EXPECT_EQ(c.sample_unknown(), "su");
    EXPECT_EQ(c.disk_unknown(), "du");
    EXPECT_EQ(c.rom_new(), "n/");
    EXPECT_TRUE(c.rom_import_list().empty());
}

TEST_F(ConfTest, ImportDirectoriesExpanded)
{
    // One subdirectory per level keeps the listing order fixed.
    make({"imp/a/a1", "file:imp/f", "file:imp/a/g"});
    // The rows share one tree, since reading a configuration changes nothing on disk. The plain
    // files f and g are there to show that only directories are listed.
    const struct {
        const char *text;
        std::vector<std::string> want;
    } cases[] = {
        {"rom_import $T/imp/\n", {"$T/imp", "$T/imp/a", "$T/imp/a/a1"}},
        // A directory already entered is not entered again.
        {"rom_import $T/imp;$T/imp/a\n", {"$T/imp", "$T/imp/a", "$T/imp/a/a1"}},
        {"rom_import $T/imp/a/a1\nrom_import $T/imp/a\n", {"$T/imp/a/a1", "$T/imp/a"}},
        {"rom_import $T/imp;$T/./imp/\n", {"$T/imp", "$T/imp/a", "$T/imp/a/a1"}},
        // The rom, rom_unknown and rom_new directories are dropped, by what
        // they name, at any depth; their subdirectories stay.
        {"rom $T/imp/a/\nrom_import $T/imp\n", {"$T/imp", "$T/imp/a/a1"}},
        {"rom $T/imp/./a/a1\nrom_import $T/imp\n", {"$T/imp", "$T/imp/a"}},
        {"rom_unknown $T/imp/a/../a\nrom_import $T/imp\n", {"$T/imp", "$T/imp/a/a1"}},
        {"rom_new $T/imp/a/a1/\nrom_import $T/imp\n", {"$T/imp", "$T/imp/a"}},
        {"rom $T/imp\nrom_import $T/imp/\n", {"$T/imp/a", "$T/imp/a/a1"}},
        // Names that differ only in case are other directories.
        {"rom $T/IMP/A\nrom_import $T/imp\n", {"$T/imp", "$T/imp/a", "$T/imp/a/a1"}},
    };
    // Each row builds a new `config`, so directories entered for one row do not count as entered
    // for the next.
    for (const auto &c : cases) {
        write_config(expand(c.text));
        config conf(config_file, false, false, false, false);
        std::vector<std::string> want;
        for (const std::string &p : c.want)
            want.push_back(expand(p));
        EXPECT_EQ(paths(conf.rom_import_list()), want) << c.text;
    }
}

TEST_F(ConfTest, ExpandTreeEntersEachDirectoryOnce)
{
    // Links back up the tree and to itself: the walk must end, listing each
    // directory once.
    make({"tree/sub"});
    // Link targets are relative to the directory holding the link: ".." in tree/sub leads back to
    // tree, and "." in the next link leads to tree/sub itself.
    fs::create_directory_symlink("..", root + "/tree/sub/up");
    fs::create_directory_symlink(".", root + "/tree/sub/self");
    filepath_container list;
    expand_tree(root + "/tree", list);
    EXPECT_EQ(paths(list), (std::vector<std::string>{root + "/tree", root + "/tree/sub"}));

    // Directories already in the list count as entered.
    expand_tree(root + "/tree/sub", list);
    // The list is both result and memory of the walk. The second call finds its start already
    // listed and adds nothing, so a caller who wants a fresh walk must pass an empty list.
    EXPECT_EQ(paths(list), (std::vector<std::string>{root + "/tree", root + "/tree/sub"}));
}

// A link whose file is gone is no folder and passed over; one that cannot be
// followed for another reason ends the walk.
TEST_F(ConfTest, ExpandTreePassesOverDanglingLinksAndReportsUnreadableEntries)
{
    make({"imp/sub"});
    fs::create_symlink(root + "/nowhere", root + "/imp/dangling");
    filepath_container list;
    expand_tree(root + "/imp", list);
    EXPECT_EQ(paths(list), (std::vector<std::string>{root + "/imp", root + "/imp/sub"}));

    // A link to itself exists as an entry but can never be resolved, which is a different failure
    // from the missing target of the dangling link.
    fs::create_symlink("loop", root + "/imp/loop");
    // Without this the start directory would still count as entered from the first walk, and the
    // new link might never be looked at.
    list.clear();
    try {
        expand_tree(root + "/imp", list);
        FAIL() << "a link loop was listed";
    } catch (error &e) {
        // The description names the entry that failed, not the directory the walk started from,
        // and comes without the bracketed origin; the function is therefore compared separately.
        EXPECT_EQ(e.description(), "Failed stat file " + root + "/imp/loop (Too many levels of symbolic links)");
        EXPECT_EQ(e.function(), fn_expand_tree);
    }
}
