#include "scan_sample.h"

#include "analyze.h"
#include "error.h"
#include "game.h"
#include "output.h"
#include "repair.h"
#include "zip_changes.h"
#include "ziprom.h"

namespace {

// The label the sample scan's failures have always carried.
const char fn_sample_scan[] =
    "void sample_scan(const operation &, ziprom &, ziprom &, const game &, output &, const analyze &)";

} // namespace

// The formats the emulator loads a sample in when the list names it without
// an extension, in the order it tries them.
static const char *const sample_formats[] = {".wav", ".flac"};

static bool has_extension(const sample &s)
{
    return !file_ext(s.name()).empty();
}

// The sample of the set that a member of that name is, or end(): a listed
// name with an extension is the whole member name; one without is the
// member name less one of the formats.
static sample_by_name_set::const_iterator sample_find(const sample_by_name_set &samples, const std::string &member)
{
    auto whole = samples.find(sample(member));
    if (whole != samples.end() && has_extension(*whole))
        return whole;
    const std::string ext = file_ext(member);
    for (const char *format : sample_formats) {
        if (file_compare(ext, format) != 0)
            continue;
        auto bare = samples.find(sample(member.substr(0, member.size() - ext.size())));
        if (bare != samples.end() && !has_extension(*bare))
            return bare;
    }
    return samples.end();
}

// The member name under which a copy of source is s, or "" when source, by
// its file name, is not s: a listed name without an extension takes the
// source's format.
static std::string sample_copy_name(const sample &s, const std::string &source)
{
    const std::string name = file_name(source);
    if (has_extension(s))
        return file_compare(name, s.name()) == 0 ? s.name() : std::string();
    for (const char *format : sample_formats)
        if (file_compare(name, s.name() + format) == 0)
            return s.name() + format;
    return std::string();
}

void sample_zip_classify(const ziprom &z, const game &g, const sample_by_name_set &held_elsewhere,
                         sample_zip_result &result, const analyze &identifier)
{
    // Handed over unopened, the zip stops the program with its own
    // assertion ("flag.open") before anything is looked at.
    (void)z.size();
    result.sound_miss = g.samples();
    for (const zip_entry &member : z) {
        sample named(member.name_get());
        auto missing = sample_find(result.sound_miss, named.name());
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
    for (const sample &s : held_elsewhere)
        result.sound_miss.erase(s);
}

// Moves (or plans to move) every member of one class into the reject zip;
// garbage is deleted instead.
static void sample_members_remove(bool wanted, const char *tag, bool into_reject,
                                  const sample_by_name_multiset &members, ziprom &z, ziprom &reject,
                                  zip_changes &changes)
{
    for (const sample &member : members) {
        if (!reaches_only(z, member.name()))
            continue;
        if (wanted && into_reject && !can_move_out(z, member.name(), reject))
            continue;
        if (changes.act(wanted)) {
            if (into_reject)
                move_out(z, member.name(), reject);
            else
                z.remove(member.name());
        }
        if (changes.plans(wanted))
            changes.plan_line().op_sample(tag, "remove", member.name()) << "\n";
    }
}

void sample_scan(const operation &op, ziprom &z, ziprom &reject, const game &g,
                 const sample_by_name_set &held_elsewhere, output &out, const analyze &identifier)
{
    // The pass makes it a new empty zip when there is no directory to look in.
    if (!reject.is_open())
        reject.open();
    sample_zip_result result;
    sample_zip_classify(z, g, held_elsewhere, result, identifier);
    zip_changes changes(op, out, "sample_zip", z);

    for (auto s = result.sound_miss.begin(); s != result.sound_miss.end();) {
        bool copied = false;
        for (const sample &member : result.binary) {
            const std::string copy = sample_copy_name(*s, member.name());
            // The copy by name must reach this member and no other.
            if (copy.empty() || !reaches_only(z, member.name()) || !member_copyable(*z.find(member.name())))
                continue;
            if (changes.act(op.add_file)) {
                z.add(member.name(), copy);
                result.sound_good.insert(*s);
                copied = true;
            }
            if (changes.plans(op.add_file))
                changes.plan_line().op_sample("sound", "add", s->name()) << " " << member.name() << "\n";
            break;
        }
        s = copied ? result.sound_miss.erase(s) : std::next(s);
    }

    sample_members_remove(op.delete_file, "binary", true, result.binary, z, reject, changes);
    sample_members_remove(op.delete_text, "text", true, result.text, z, reject, changes);
    sample_members_remove(op.delete_garbage, "garbage", false, result.garbage, z, reject, changes);
    changes.end("not repairing " + z.path_get());

    // The reject zip is written first: an interruption between the two saves
    // leaves a member twice at worst, never lost.
    save_receiver_first(reject, z);

    if (z.size_not_zero())
        g.sample_zip_add(fileinfo(z.path_get(), result.sound_miss.empty(),
                                  zip_file_size(z.path_get(), fn_sample_scan), z.readonly()));
}

void sample_zip_unknown_move(const operation &op, ziprom &z, ziprom &reject, output &out)
{
    // Handed over unopened, the zip stops the program with its own
    // assertion ("flag.open") before anything is looked at.
    (void)z.size();
    unknown_zip_move(op, "sample_zip", z, reject, out);
}

// The game of that name, when it has samples.
static const game *sample_game(const gamearchive &games, const std::string &name)
{
    auto g = games.find(name);
    if (g == games.end() || g->samples().empty())
        return nullptr;
    return &*g;
}

const game *sample_zip_game(const gamearchive &games, const std::string &path)
{
    return sample_game(games, file_basename(path));
}

sample_sets::sample_sets(const gamearchive &games)
{
    for (const game &g : games) {
        const std::string &name = g.sampleof();
        if (g.samples().empty() || name.empty() || sample_game(games, name))
            continue;
        game &set = sets_.emplace(name, game(name)).first->second;
        for (const sample &s : g.samples())
            set.sample_insert(s);
    }
}

const game *sample_sets::find(const std::string &name) const
{
    auto set = sets_.find(name);
    return set == sets_.end() ? nullptr : &set->second;
}

void sample_sets::held_read(const filepath_container &paths, const analyze &identifier)
{
    for (const filepath &path : paths) {
        const game *set = find(file_basename(path.path()));
        if (!set)
            continue;
        // A zip the scan emptied and deleted opens as an empty archive.
        ziprom z(path.path(), zip_type::set, true);
        z.open();
        sample_zip_result result;
        sample_zip_classify(z, *set, none_, result, identifier);
        z.close();
        held_[set->name()].insert(result.sound_good.begin(), result.sound_good.end());
    }
}

const sample_by_name_set &sample_sets::held(const game &g) const
{
    auto held = held_.find(g.sampleof());
    return held == held_.end() ? none_ : held->second;
}

void sample_sets::zips_record(const gamearchive &games) const
{
    for (const game &g : games) {
        const game *set = g.samples().empty() || !g.sample_zips().empty() ? nullptr : find(g.sampleof());
        if (!set)
            continue;
        const sample_by_name_set &found = held(g);
        bool complete = true;
        for (const sample &s : g.samples())
            complete = complete && found.count(s) != 0;
        for (const fileinfo &zip : set->sample_zips())
            g.sample_zip_add(fileinfo(zip.path(), complete, zip.size(), zip.readonly()));
    }
}
