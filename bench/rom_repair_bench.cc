// Times the rom pass on generated collections of two sizes, to show that a
// repair grows with the collection and not with its square: every game has
// 20 roms, a quarter of them missing from its zip and waiting in the zips of
// a rom_import directory, so every zip is repaired by members found through
// the archive's search by crc and size. Prints, for both sizes, the time of
// the repairing pass (-r -b) on a fresh copy, and the time of a check-only
// pass (-r -n -b) beside a bare loop that only reads every zip's central
// directory. The pass runs in-process as run() calls it, log and plan lines
// going to a sink.
//
// Then two figures of the check-only pass (-r -p), each beside its floor:
// over CHECK zips under a list four and a half times as long (most games of
// a full list have no zip), against the bare central-directory loop; and
// over one zip of 4 x MEMBERS members against one of MEMBERS, to show that
// no step of a zip's check grows with the square of its member count. Over
// the same two zips the whole program is timed too, found beside the bench
// directory: `trovask -r -p -c RC < LIST`, which also reads the list and
// writes the report. The same two zips are repaired too (-r -b -u), which
// moves most of their members one by one.
//
// Last, a repair whose purge deletes PURGED members, each proved by
// inflating the rom zip's copy, beside a bare read of every zip involved.
//
// Usage: rom_repair_bench [SMALL [LARGE [CHECK [MEMBERS [PURGED]]]]]
//        (default 2000 8000 10000 zips, 15000 members, 1000 purged)
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <zlib.h>

#include "analyze.h"
#include "conf.h"
#include "error.h"
#include "file.h"
#include "game.h"
#include "listing.h"
#include "output.h"
#include "pass_rom.h"
#include "operation.h"
#include "program_run.h"
#include "zip.h"
#include "ziprom.h"

namespace fs = std::filesystem;

namespace {

const unsigned roms_per_game = 20;
const unsigned rom_size = 96;

class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

// Distinct contents per game and rom, so every crc and size is unique.
std::vector<unsigned char> content(unsigned game_number, unsigned rom_number)
{
    std::vector<unsigned char> bytes(rom_size);
    uint64_t x = (uint64_t(game_number) << 32 | rom_number) * 0x9E3779B97F4A7C15ull + 1;
    for (unsigned char &b : bytes) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<unsigned char>(x);
    }
    return bytes;
}

std::string game_name(unsigned n)
{
    char name[16];
    std::snprintf(name, sizeof name, "g%05u", n);
    return name;
}

std::string rom_name(unsigned r)
{
    return "r" + std::to_string(r) + ".rom";
}

void write_zip(const std::string &path, const std::vector<std::pair<std::string, std::vector<unsigned char>>> &members)
{
    zip z(path);
    z.create();
    for (const auto &m : members)
        z.insert_uncompressed(m.first, m.second.data(), uint32_t(m.second.size()),
                              crc_compute(m.second.data(), m.second.size()), 0, false);
    z.save();
}

// The collection of count games under dir; the game list is filled alike.
// The configuration of a collection under dir: its rom, rom_unknown and
// rom_new directories, and its import directory when it has one.
void rc_write(const fs::path &dir, bool with_import)
{
    std::ofstream rc(dir / "trovask.rc");
    rc << "rom " << (dir / "roms").string() << "\nrom_unknown " << (dir / "unknown").string() << "\nrom_new "
       << (dir / "new").string() << "\n";
    if (with_import)
        rc << "rom_import " << (dir / "import").string() << "\n";
}

// A fresh copy of the collection at dir, configured as its own.
void fresh_copy(const fs::path &dir, const fs::path &copy)
{
    fs::remove_all(copy);
    fs::copy(dir, copy, fs::copy_options::recursive);
    rc_write(copy, false);
}

void generate(const fs::path &dir, unsigned count, gamearchive &games)
{
    for (const char *sub : {"roms", "unknown", "new", "import"})
        fs::create_directories(dir / sub);
    std::vector<std::pair<std::string, std::vector<unsigned char>>> spare;
    unsigned spare_zips = 0;
    for (unsigned g = 0; g < count; ++g) {
        game entry(game_name(g));
        std::vector<std::pair<std::string, std::vector<unsigned char>>> present;
        for (unsigned r = 0; r < roms_per_game; ++r) {
            std::vector<unsigned char> bytes = content(g, r);
            entry.rom_insert(rom(rom_name(r), rom_size, crc_compute(bytes.data(), bytes.size()), false));
            if (r % 4 == 0)
                spare.emplace_back("s" + std::to_string(g) + "_" + std::to_string(r) + ".bin", bytes);
            else
                present.emplace_back(rom_name(r), bytes);
        }
        write_zip((dir / "roms" / (game_name(g) + ".zip")).string(), present);
        if (spare.size() >= roms_per_game) {
            write_zip((dir / "import" / ("spare" + std::to_string(spare_zips++) + ".zip")).string(), spare);
            spare.clear();
        }
        games.insert(entry);
    }
    if (!spare.empty())
        write_zip((dir / "import" / ("spare" + std::to_string(spare_zips) + ".zip")).string(), spare);
    rc_write(dir, true);
}

double seconds(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The rom pass with operations, as run() drives it.
void rom_pass(const fs::path &dir, gamearchive &games, const operation &op)
{
    gamerom_by_crc_multiset all;
    if (op.add_zip)
        for (const game &g : games)
            for (const rom &r : g.roms())
                all.insert(gamerom(g.name(), r));
    config conf((dir / "trovask.rc").string(), true, false, false, op.active);
    analyze known(games);
    null_buffer sink;
    std::ostream plans(&sink);
    output out(plans);
    ziparchive archive(op.any() ? ziparchive::searches::asked : ziparchive::searches::never);
    if (!op.any()) {
        rom_zips_load(archive, conf);
        all_rom_check(op, archive, games, conf, out, known);
        return;
    }
    rom_zips_load_fix(archive, conf);
    all_rom_scan(op, archive, games, all, conf, out, known);
}

// The floor, what any check must do at least: plain system calls that list
// the directories the pass reads and read each zip's end record and central
// directory, sharing no code with the scanner.
// The best of three repairs of the collection at dir, each on a fresh copy;
// after_each looks at what a round left.
double repair_best_of_three(const fs::path &dir, const fs::path &copy, const gamearchive &games, const operation &op,
                            const std::function<void()> &after_each)
{
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        fresh_copy(dir, copy);
        gamearchive list = games;
        best = std::min(best, seconds([&] { rom_pass(copy, list, op); }));
        after_each();
    }
    return best;
}

void bare_directory_loop(const fs::path &dir, std::initializer_list<const char *> subdirectories)
{
    std::vector<unsigned char> buffer;
    for (const char *sub : subdirectories) {
        std::string directory = (dir / sub).string();
        DIR *d = opendir(directory.c_str());
        if (!d)
            continue;
        while (struct dirent *entry = readdir(d)) {
            std::string name = entry->d_name;
            if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".zip") != 0)
                continue;
            int fd = ::open((directory + "/" + name).c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            struct stat st;
            fstat(fd, &st);
            size_t tail = std::min<size_t>(st.st_size, 65557);
            buffer.resize(tail);
            if (pread(fd, buffer.data(), tail, st.st_size - tail) == ssize_t(tail)) {
                for (size_t i = tail >= 22 ? tail - 22 : 0; i + 22 <= tail; --i) {
                    const unsigned char *e = buffer.data() + i;
                    if (e[0] == 'P' && e[1] == 'K' && e[2] == 5 && e[3] == 6) {
                        uint32_t size = e[12] | e[13] << 8 | e[14] << 16 | uint32_t(e[15]) << 24;
                        uint32_t offset = e[16] | e[17] << 8 | e[18] << 16 | uint32_t(e[19]) << 24;
                        std::vector<unsigned char> central(size);
                        if (pread(fd, central.data(), size, offset) != ssize_t(size))
                            std::cerr << "short read of " << name << "\n";
                        break;
                    }
                    if (i == 0)
                        break;
                }
            }
            ::close(fd);
        }
        closedir(d);
    }
}

struct figures {
    double repair;
    double check;
    double bare;
};

figures measure(const fs::path &base, unsigned count)
{
    fs::path dir = base / ("c" + std::to_string(count));
    fs::remove_all(dir);
    fs::remove_all(base / ("r" + std::to_string(count)));
    gamearchive games;
    generate(dir, count, games);
    fs::path copy = base / ("r" + std::to_string(count));
    fs::copy(dir, copy, fs::copy_options::recursive);
    rc_write(copy, true);

    operation check;
    check.active = false;
    check.print_only = true;
    check.add_file = true;
    operation repair;
    repair.add_file = true;

    figures f;
    // The pass with -b reads the import zips too.
    bare_directory_loop(dir, {"roms", "import"});  // the same cache state for both that follow
    f.bare = seconds([&] { bare_directory_loop(dir, {"roms", "import"}); });
    {
        gamearchive list = games;
        f.check = seconds([&] { rom_pass(dir, list, check); });
    }
    {
        gamearchive list = games;
        f.repair = seconds([&] { rom_pass(copy, list, repair); });
    }
    return f;
}

// The check-only pass over count zips, the list holding as many games again
// three and a half times over that have no zip, beside the bare loop.
std::pair<double, double> measure_check(const fs::path &base, unsigned count)
{
    fs::path dir = base / ("k" + std::to_string(count));
    fs::remove_all(dir);
    gamearchive games;
    generate(dir, count, games);
    for (unsigned g = count; g < count * 9 / 2; ++g) {
        game absent(game_name(g));
        absent.description_set("game number " + std::to_string(g));
        absent.manufacturer_set("maker");
        absent.year_set("1985");
        absent.rom_insert(rom(rom_name(0), rom_size, g, false));
        games.insert(absent);
    }
    // A check reads the rom directory only, not the import zips. Each is
    // run once before it is timed, so both meet the file system's caches
    // as they stand in a run over a collection read before (the pass also
    // looks up a reject zip per game), and each figure is the best of
    // three: a run this short is at the mercy of the machine.
    operation check;
    auto best_of_three = [](const std::function<void()> &work) {
        work();
        double best = seconds(work);
        for (int round = 0; round < 2; ++round)
            best = std::min(best, seconds(work));
        return best;
    };
    double bare = best_of_three([&] { bare_directory_loop(dir, {"roms"}); });
    double pass = best_of_three([&] { rom_pass(dir, games, check); });
    fs::remove_all(dir);
    return {pass, bare};
}

// One game and its one zip of count members: a quarter the game's roms, a
// few of its roms missing, and the rest members it does not list, binary
// and text alike, some named like another apart from case. Timed are the
// check-only run, the program's check-only run (`-r -p`) with the game in
// a list file, and a repair (-b -u) of a fresh copy, which moves every
// member the game does not list, one by one, into the rom_unknown zip.
struct member_figures {
    double pass;
    double program;
    double repair;
};

member_figures measure_members(const fs::path &base, unsigned count, const std::string &programs)
{
    fs::path dir = base / ("m" + std::to_string(count));
    fs::remove_all(dir);
    for (const char *sub : {"roms", "unknown", "new"})
        fs::create_directories(dir / sub);
    gamearchive games;
    game entry("big");
    std::vector<std::pair<std::string, std::vector<unsigned char>>> members;
    for (unsigned m = 0; m < count; ++m) {
        std::vector<unsigned char> bytes = content(count, m);
        if (m % 4 == 0) {
            entry.rom_insert(rom(rom_name(m), rom_size, crc_compute(bytes.data(), bytes.size()), false));
            members.emplace_back(rom_name(m), bytes);
        } else if (m % 4 == 1) {
            members.emplace_back("u" + std::to_string(m) + ".bin", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 64));
        } else if (m % 4 == 2) {
            members.emplace_back("notes" + std::to_string(m) + ".txt", bytes);
        } else {
            members.emplace_back(m % 64 == 3 ? "U" + std::to_string(m - 2) + ".BIN" : "d" + std::to_string(m) + ".dat",
                                 bytes);
        }
    }
    for (unsigned r = 0; r < 8; ++r)
        entry.rom_insert(rom("missing" + std::to_string(r) + ".rom", rom_size, r, false));
    {
        std::ofstream list(dir / "list.xml");
        list << "<?xml version=\"1.0\"?>\n<mame>\n\t<machine name=\"big\">\n";
        for (const rom &r : entry.roms()) {
            char crc[9];
            std::snprintf(crc, sizeof crc, "%08x", r.crc());
            list << "\t\t<rom name=\"" << r.name() << "\" size=\"" << r.size() << "\" crc=\"" << crc << "\"/>\n";
        }
        list << "\t</machine>\n</mame>\n";
    }
    games.insert(entry);
    write_zip((dir / "roms" / "big.zip").string(), members);
    rc_write(dir, false);
    // The best of five: a run this short is at the mercy of the machine.
    operation check;
    double pass = seconds([&] { rom_pass(dir, games, check); });
    for (int round = 0; round < 4; ++round)
        pass = std::min(pass, seconds([&] { rom_pass(dir, games, check); }));
    program_run program;
    for (int round = 0; round < 5; ++round)
        keep_best(program, run_program({programs + "trovask", "-r", "-p", "-c", (dir / "trovask.rc").string()},
                                       (dir / "list.xml").c_str()));
    operation repair;
    repair.add_file = true;
    repair.delete_file = true;
    fs::path copy = base / ("m" + std::to_string(count) + "r");
    double repaired = repair_best_of_three(dir, copy, games, repair, [] {});
    fs::remove_all(copy);
    fs::remove_all(dir);
    return {pass, program.seconds, repaired};
}

// A repair whose purge deletes purged members of one rom_unknown zip, each
// of which a rom zip holds deflated while the unknown zip holds it stored:
// the bytes differ, so the purge inflates every holder once before it
// deletes. Beside it the floor of any such proof: plain system calls that
// read every zip of the two directories whole and compute the CRC of all
// their bytes. The best of three, each on a fresh copy.
std::pair<double, double> measure_purge(const fs::path &base, unsigned purged)
{
    const unsigned size = 4096;
    fs::path dir = base / ("p" + std::to_string(purged));
    fs::remove_all(dir);
    for (const char *sub : {"roms", "unknown", "new"})
        fs::create_directories(dir / sub);
    gamearchive games;
    zip unknown((dir / "unknown" / "old.zip").string());
    unknown.create();
    for (unsigned g = 0; g * roms_per_game < purged; ++g) {
        game entry(game_name(g));
        zip held((dir / "roms" / (game_name(g) + ".zip")).string());
        held.create();
        for (unsigned r = 0; r < roms_per_game && g * roms_per_game + r < purged; ++r) {
            // A pattern of 96 bytes repeated: it deflates, as roms often do.
            std::vector<unsigned char> pattern = content(g, r), bytes;
            while (bytes.size() < size)
                bytes.insert(bytes.end(), pattern.begin(), pattern.end());
            bytes.resize(size);
            const uint32_t crc = crc_compute(bytes.data(), bytes.size());
            entry.rom_insert(rom(rom_name(r), size, crc, false));
            std::vector<unsigned char> packed(compressBound(size));
            z_stream stream{};
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            stream.next_in = bytes.data();
            stream.avail_in = size;
            stream.next_out = packed.data();
            stream.avail_out = uInt(packed.size());
            deflate(&stream, Z_FINISH);
            packed.resize(stream.total_out);
            deflateEnd(&stream);
            zip_entry deflated(held);
            deflated.set(17, rom_name(r), packed.data(), uint32_t(packed.size()), size, crc, 0, 0, false);
            held.insert(deflated, rom_name(r));
            unknown.insert_uncompressed("p" + std::to_string(g) + "_" + std::to_string(r) + ".bin", bytes.data(),
                                        size, crc, 0, false);
        }
        held.save();
        games.insert(entry);
    }
    unknown.save();
    operation repair;
    repair.add_file = true;
    fs::path copy = base / ("p" + std::to_string(purged) + "r");
    double pass = repair_best_of_three(dir, copy, games, repair, [&] {
        if (fs::exists(copy / "unknown" / "old.zip"))
            throw error("", "bench", __LINE__) << "The purge kept members it should have deleted";
    });
    double bare = 1e30;
    for (int round = 0; round < 3; ++round)
        bare = std::min(bare, seconds([&] {
            std::vector<unsigned char> buffer;
            for (const char *sub : {"roms", "unknown"}) {
                for (const fs::directory_entry &file : fs::directory_iterator(dir / sub)) {
                    int fd = ::open(file.path().c_str(), O_RDONLY);
                    struct stat st;
                    fstat(fd, &st);
                    buffer.resize(size_t(st.st_size));
                    if (pread(fd, buffer.data(), buffer.size(), 0) != ssize_t(buffer.size()))
                        std::cerr << "short read of " << file.path() << "\n";
                    crc_compute(buffer.data(), buffer.size());
                    ::close(fd);
                }
            }
        }));
    fs::remove_all(copy);
    fs::remove_all(dir);
    return {pass, bare};
}

} // namespace

int main(int argc, char **argv)
{
    unsigned small = argc > 1 ? unsigned(std::atoi(argv[1])) : 2000;
    unsigned large = argc > 2 ? unsigned(std::atoi(argv[2])) : 8000;
    unsigned checked = argc > 3 ? unsigned(std::atoi(argv[3])) : 10000;
    unsigned members = argc > 4 ? unsigned(std::atoi(argv[4])) : 15000;
    unsigned purged = argc > 5 ? unsigned(std::atoi(argv[5])) : 1000;
    fs::path base = fs::temp_directory_path() / ("rom_repair_bench." + std::to_string(getpid()));
    fs::create_directories(base);
    null_buffer sink;
    std::streambuf *kept = std::cerr.rdbuf(&sink);
    int status = 0;
    try {
        figures a = measure(base, small);
        figures b = measure(base, large);
        std::pair<double, double> c = measure_check(base, checked);
        member_figures one = measure_members(base, members, program_dir(argv[0]));
        member_figures four = measure_members(base, 4 * members, program_dir(argv[0]));
        std::pair<double, double> purge = measure_purge(base, purged);
        std::cerr.rdbuf(kept);
        std::cout << "zips  repair(s)  check(s)  bare(s)  check/bare\n";
        for (auto [count, f] : {std::make_pair(small, a), std::make_pair(large, b)})
            std::cout << count << "  " << f.repair << "  " << f.check << "  " << f.bare << "  " << f.check / f.bare
                      << "\n";
        std::cout << "repair " << large << "/" << small << ": " << b.repair / a.repair << " (goal at most 5 for 8000/2000)\n";
        std::cout << "check-only pass over " << checked << " zips: " << c.first << " s, bare " << c.second
                  << " s, pass/bare " << c.first / c.second << " (goal at most 3)\n";
        std::cout << "check-only run over one zip of " << 4 * members << " members: " << four.pass << " s, of "
                  << members << ": " << one.pass << " s, ratio " << four.pass / one.pass << " (goal at most 4)\n";
        std::cout << "  the whole program (trovask -r -p < list): " << four.program << " s, of " << members << ": "
                  << one.program << " s, ratio " << four.program / one.program << "\n";
        std::cout << "repair (-b -u) of one zip of " << 4 * members << " members: " << four.repair << " s, of "
                  << members << ": " << one.repair << " s, ratio " << four.repair / one.repair
                  << " (4 grows as the members, 16 as their square)\n";
        std::cout << "repair whose purge deletes " << purged << " members, each holder inflated once: "
                  << purge.first << " s, bare read and crc of every zip " << purge.second << " s, pass/bare "
                  << purge.first / purge.second << "\n";
    } catch (error &e) {
        std::cerr.rdbuf(kept);
        std::cerr << e.printed() << "\n";
        status = 1;
    }
    std::cerr.rdbuf(kept);
    fs::remove_all(base);
    return status;
}
