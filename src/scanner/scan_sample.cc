#include "scan_sample.h"

#include <iostream>

#include "analyze.h"
#include "error.h"
#include "game.h"
#include "output.h"
#include "repair.h"
#include "ziprom.h"

static const char sample_scan_signature[] = "void sample_scan(const operation &, ziprom &, ziprom &, const game &, output &, const analyze &)";

// A zip handed over unopened is a fault of the caller, in every build type.
static void open_check(const ziprom &z, unsigned line)
{
    if (!z.is_open())
        zip_assert_failed("flag.open", "scan", line);
}

void sample_zip_classify(const ziprom &z, const game &g, sample_zip_result &result, const analyze &identifier)
{
    open_check(z, __LINE__);
    result.sound_miss = g.samples();
    for (const zip_entry &member : z) {
        sample named(member.name_get());
        auto missing = result.sound_miss.find(named);
        if (missing != result.sound_miss.end()) {
            result.sound_good.insert(*missing);
            result.sound_miss.erase(missing);
            continue;
        }
        switch (identifier.classify(named.name(), member.uncompressed_size, member.crc)) {
        case analyze::unknown_text: result.text.insert(named); break;
        case analyze::binary: result.binary.insert(named); break;
        default: result.garbage.insert(named); break;
        }
    }
}

// Moves (or plans to move) every member of one class into the reject zip;
// garbage is deleted instead.
static void sample_members_remove(const operation &op, bool wanted, const char *tag, bool into_reject,
                                  const sample_by_name_set &members, ziprom &z, ziprom &reject, output &out,
                                  bool &titled)
{
    for (const sample &member : members) {
        // A member named like another apart from case is left: by name, the
        // move would reach the first of them (a good sample, perhaps).
        if (z.count_named(member.name()) != 1)
            continue;
        if (wanted && into_reject && !can_move_out(z, member.name(), reject))
            continue;
        if (op.active && wanted && !z.readonly()) {
            if (into_reject)
                move_out(z, member.name(), reject);
            else
                z.remove(member.name());
        }
        if (op.print_only && wanted) {
            out.title("sample_zip", titled, z.path_get());
            out.op_sample(tag, "remove", member.name()) << "\n";
        }
    }
}

void sample_scan(const operation &op, ziprom &z, ziprom &reject, const game &g, output &out,
                 const analyze &identifier)
{
    // The pass makes it a new empty zip when there is no directory to look in.
    if (!reject.is_open())
        reject.open();
    sample_zip_result result;
    sample_zip_classify(z, g, result, identifier);
    bool titled = false;

    for (auto s = result.sound_miss.begin(); s != result.sound_miss.end();) {
        bool copied = false;
        for (const sample &member : result.binary) {
            // The copy by name must reach this member and no other.
            if (file_compare(file_name(member.name()), s->name()) != 0 || z.count_named(member.name()) != 1 ||
                !member_copyable(*z.find(member.name())))
                continue;
            if (op.active && op.add_file && !z.readonly()) {
                z.add(member.name(), s->name());
                result.sound_good.insert(*s);
                copied = true;
            }
            if (op.print_only && op.add_file) {
                out.title("sample_zip", titled, z.path_get());
                out.op_sample("sound", "add", s->name()) << " " << member.name() << "\n";
            }
            break;
        }
        s = copied ? result.sound_miss.erase(s) : std::next(s);
    }

    sample_members_remove(op, op.delete_file, "binary", true, result.binary, z, reject, out, titled);
    sample_members_remove(op, op.delete_text, "text", true, result.text, z, reject, out, titled);
    sample_members_remove(op, op.delete_garbage, "garbage", false, result.garbage, z, reject, out, titled);
    if (titled)
        out.stream() << "\n";

    // The reject zip is written first: an interruption between the two saves
    // leaves a member twice at worst, never lost.
    save_receiver_first(reject, z);

    if (z.size_not_zero())
        g.sample_zip_add(fileinfo(z.path_get(), result.sound_miss.empty(),
                                  zip_file_size(z.path_get(), sample_scan_signature), z.readonly()));
}

void sample_zip_unknown_move(const operation &op, ziprom &z, ziprom &reject, output &out)
{
    if (!reject.is_open())
        reject.open();
    open_check(z, __LINE__);
    if (op.delete_zip && !z.is_rewritable()) {
        std::cerr << "warning: not moving " << z.path_get() << " to " << reject.path_get()
                  << ", an archive that cannot be rewritten" << std::endl;
        return;
    }
    bool titled = false;
    for (const rom &member : members_of(z)) {
        if (op.delete_zip && !can_move_out(z, member.name(), reject))
            continue;
        if (op.active && op.delete_zip && !z.readonly())
            move_out(z, member.name(), reject);
        if (op.print_only && op.delete_zip) {
            out.title("sample_zip", titled, z.path_get());
            out.op_rom("binary", "remove", member) << "\n";
        }
    }
    if (titled)
        out.stream() << "\n";
    save_receiver_first(reject, z);
}

const game *sample_zip_game(const gamearchive &games, const std::string &path)
{
    auto g = games.find(file_basename(path));
    if (g == games.end() || g->samples().empty())
        return nullptr;
    return &*g;
}
