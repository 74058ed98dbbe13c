#include "scan_rom.h"

#include <algorithm>
#include <vector>

#include "analyze.h"
#include "classify.h"
#include "error.h"
#include "file.h"
#include "game.h"
#include "member_proof.h"
#include "output.h"
#include "repair.h"
#include "zip_changes.h"
#include "ziprom.h"

namespace {

const char fn_rom_scan[] =
    "void rom_scan(const operation &, ziprom &, ziprom &, const game &, const ziparchive &, output &, const analyze &)";
const char fn_rom_scan_add[] =
    "bool rom_scan_add(const operation &, const char *, const char *, ziprom &, ziprom &, bool &, zip_changes &, "
    "string, unsigned int, unsigned int, rom_by_name_multiset &, ziparchive &)";

const char block_tag[] = "rom_zip";

// The plan line of an add, up to its source.
std::ostream &plan_add(zip_changes &changes, const char *tag, const char *action, const std::string &name,
                       uint32_t size, uint32_t crc)
{
    return changes.plan_line().op_item(tag, action, name, size, crc) << " ";
}

// The names by which each member that bears the name apart from case is
// reached: the name itself for one member, which then moves under it; each
// member's own spelling for twins.
std::vector<std::string> names_borne(const ziprom &z, const std::string &name)
{
    std::vector<std::string> found;
    if (z.count_named(name) <= 1) {
        if (z.find(name) != z.end())
            found.push_back(name);
        return found;
    }
    for (const zip_entry &member : z)
        if (file_compare(member.name_get(), name) == 0)
            found.push_back(member.name_get());
    return found;
}

// The stranger of that very name (of names equal but for case, each member
// is one of its own), or end().
rom_by_name_multiset::iterator stranger_named(rom_by_name_multiset &strangers, const std::string &name)
{
    auto [at, end] = strangers.equal_range(rom(name, 0, 0, false));
    while (at != end && at->name() != name)
        ++at;
    return at == end ? strangers.end() : at;
}

// The unknown member of that name, size and crc is still in z: a fetched
// rom may have displaced it, and its name then reaches another member.
bool still_held(const ziprom &z, const rom &member)
{
    zip::const_iterator held = z.find(member.name());
    return held != z.end() && held->name_get() == member.name() && held->uncompressed_size == member.size() &&
           held->crc == member.crc();
}

// Moves (or plans the move of) each unknown member into reject.
void unknown_members_move(bool wanted, const char *tag, const rom_by_name_multiset &found, ziprom &z,
                          ziprom &reject, zip_changes &changes)
{
    for (const rom &member : found) {
        if (!reaches_only(z, member.name()) || !still_held(z, member))
            continue;
        if (wanted && !can_move_out(z, member.name(), reject))
            continue;
        if (changes.act(wanted))
            move_out(z, member.name(), reject);
        if (changes.plans(wanted))
            changes.plan_line().op_rom(tag, "remove", member) << "\n";
    }
}

} // namespace

bool rom_scan_add(const operation &op, const char *tag, const char *action, ziprom &z, ziprom &reject, bool &found,
                  zip_changes &changes, std::string name, uint32_t size, uint32_t crc, rom_by_name_multiset &binary,
                  ziparchive &archive)
{
    if (found)
        return false;
    // Every member that bears the rom's name apart from case (the bad one
    // and its twins, each reached by its own spelling) goes to the reject
    // zip first, so that the new member is the only one of the name; when
    // one cannot go there, all stay, and so the rom is left as it is. Two
    // members of one name byte for byte cannot be told apart by it: that
    // zip is left as it is.
    auto named_once = [&]() { return z.count_named(name) <= 1; };
    const std::vector<std::string> bearers = names_borne(z, name);
    const bool reached = reaches_only(z, name);
    bool act = false;
    bool plan = false;
    // A source is found: the gate sets act and plan, both cleared when a
    // member bearing the name cannot make way. Answers act.
    auto source_taken = [&]() {
        found = true;
        act = changes.act(op.add_file) && reached;
        plan = changes.plans(op.add_file) && reached;
        for (const std::string &bearer : bearers)
            if ((act || plan) && !can_move_out(z, bearer, reject))
                act = plan = false;
        return act;
    };
    auto displace = [&]() {
        for (const std::string &bearer : bearers)
            move_out(z, bearer, reject);
    };

    // The first binary member in name order of the rom's content. The
    // rename by name must reach this member and no other; one that it would
    // not is still found below, copied by its position. Looked for among
    // the members of the content, not in the whole of binary.
    rom_by_name_multiset::iterator stranger = binary.end();
    for (zip::const_iterator m : z.members_of_content(size, crc)) {
        if (!reaches_only(z, m->name_get()))
            continue;
        rom_by_name_multiset::iterator i = stranger_named(binary, m->name_get());
        if (i == binary.end() || i->size() != size || i->crc() != crc)
            continue;
        if (stranger == binary.end() || by_name_nocase()(*i, *stranger))
            stranger = i;
    }
    if (stranger != binary.end()) {
        rom_by_name_multiset::iterator i = stranger;
        std::string member = i->name();
        if (source_taken()) {
            displace();
            z.rename(member, name, reject);
            binary.erase(i);
        }
        if (plan)
            plan_add(changes, tag, action, name, size, crc) << member << "\n";
        return act;
    }

    // Each loop below returns at its first member: a change of a zip ends it.
    // A source in another zip that is copied or planned has its local header
    // read first, so that the plan meets the damage that the copy would; a
    // damaged zip throws, and the step's runner sets it aside and tries the
    // step again. (A source in z is read
    // by the load of z, and by its plan's title.) A read-only zip receives no
    // copy: its plan reads nothing, as its act.
    const bool source_read = (changes.acts(op.add_file) || changes.plans(op.add_file)) && reached && !z.readonly();
    for (zip::const_iterator i : z.members_of_content(size, crc)) {
        if (!member_copyable(*i))
            continue;
        std::string member = i->name_get();
        // A member of the rom's very name with its content would have made
        // the rom good. Beside a second member of that name byte for byte
        // (whose zip is then left as it is) it is only found below.
        if (member == name && named_once())
            throw error(fn_rom_scan_add, "scan", __LINE__) << "Failed internal check";
        if (source_taken()) {
            displace();
            z.add(i, name, reject);
        }
        if (plan)
            plan_add(changes, tag, action, name, size, crc) << member << "\n";
        return act;
    }
    for (zip::const_iterator i : reject.members_of_content(size, crc)) {
        if (!member_copyable(*i))
            continue;
        if (source_read)
            reject.member_check(i);
        std::string member = i->name_get();
        if (source_taken()) {
            // A copy, never an exchange: the reject zip keeps the member
            // until the purge after the pass finds it in z, so a failed
            // save of z cannot lose it. The displaced member goes to a free
            // name, so it replaces neither that member nor a source named
            // like the rom apart from case.
            displace();
            z.add(i, name, reject);
        }
        if (plan)
            plan_add(changes, tag, action, name, size, crc) << reject.path_get() << "/" << member << "\n";
        return act;
    }

    // A source that is neither copied nor planned is only found.
    zip::const_iterator member;
    ziparchive::iterator source = source_read ? checked_source(archive, z, size, crc, member)
                                              : archive.find_entry_other(z, size, crc, member);
    if (source == archive.end())
        return false;
    source_taken();
    if (plan)
        plan_add(changes, tag, action, name, size, crc) << source->path_get() << "/" << member->name_get() << "\n";
    if (act) {
        displace();
        z.add(member, name, reject);
    }
    return act;
}

void rom_scan(const operation &op, ziprom &z, ziprom &reject, const game &g, ziparchive &archive, output &out,
              const analyze &known)
{
    // The members that bear no rom's name matter to -b, which renames a
    // binary one into a rom, and to the moves of unknown members; a check
    // that does neither passes over them. No step reads the good roms.
    classify_parts parts{false, op.add_file || op.delete_file || op.delete_text || op.delete_garbage};
    rom_zip_result result;
    rom_zip_classify(z, g.roms(), result, known, parts);
    zip_changes changes(op, out, block_tag, z);

    // A bad rom is fetched by its listed size and crc, as a missing one.
    // Without -b a fetch neither changes nor plans anything: a zip of many
    // missing or bad roms costs no walk over its members for each.
    auto fetched = [&](const rom &r) {
        if (!op.add_file)
            return false;
        bool found = false;
        return rom_scan_add(op, "rom_good", "add", z, reject, found, changes, r.name(), r.size(), r.crc(),
                            result.binary, archive);
    };
    rom_by_name_set still_missing;
    for (const rom &r : result.rom_miss)
        if (!fetched(r))
            still_missing.insert(r);
    result.rom_miss.swap(still_missing);
    badrom_container still_bad;
    for (const badrom &r : result.rom_bad)
        if (!fetched(r))
            still_bad.push_back(r);
    result.rom_bad.swap(still_bad);

    unknown_members_move(op.delete_file, "binary", result.binary, z, reject, changes);
    unknown_members_move(op.delete_text, "text", result.text, z, reject, changes);
    for (const rom &member : result.garbage) {
        if (!reaches_only(z, member.name()) || !still_held(z, member))
            continue;
        if (changes.act(op.delete_garbage))
            z.remove(member.name());
        if (changes.plans(op.delete_garbage))
            changes.plan_line().op_rom("garbage", "remove", member) << "\n";
    }
    changes.end("not repairing " + z.path_get());

    // A zip left unchanged still has the size its open found.
    const bool rewritten = unsaved(z);
    save_receiver_first(reject, z);

    if (z.size_not_zero() != 0) {
        bool good = result.rom_miss.empty() && result.rom_bad.empty();
        uint32_t size = rewritten ? zip_file_size(z.path_get(), fn_rom_scan) : uint32_t(z.opened_size());
        g.rom_zip_add(fileinfo(z.path_get(), good, size, z.readonly()));
    }
}

void rom_zip_unknown_move(const operation &op, ziprom &z, ziprom &dest, output &out)
{
    unknown_zip_move(op, block_tag, z, dest, out);
}

namespace {

// Reads u's member's compressed bytes into bytes; its local record was read by
// u.members_check(), so one read without a walk of u's members suffices.
// Malformed data throws zip_damage naming u.
void own_bytes(const ziprom &u, zip::const_iterator own, data_block &bytes)
{
    bytes = data_block(own->compressed_size);
    try {
        own->compressed_read(bytes.get());
    } catch (const error_invalid &why) {
        throw zip_damage(why, u.path_get());
    }
}

// Whether the holder's member is a sound copy of u's member own: byte for
// byte the same compressed data, or data that decompresses to the CRC and
// size its records give (a method not decompressed here proves nothing).
// A holder whose member fails throws zip_damage naming it. u's local
// headers are read once, all together, the first time its bytes are
// compared (u_checked).
bool holder_trusted(const ziprom &u, zip::const_iterator own, const ziprom &holder, zip::const_iterator held,
                    bool &u_checked)
{
    data_block bytes(held->compressed_size);
    holder.member_bytes(held, bytes.get());
    if (own->method == held->method && own->compressed_size == held->compressed_size) {
        if (!u_checked)
            u.members_check();
        u_checked = true;
        data_block own_data;
        own_bytes(u, own, own_data);
        if (std::equal(bytes.get(), bytes.get() + held->compressed_size, own_data.get()))
            return true;
    }
    const member_proof proof = member_data_proof(*held, bytes.get());
    if (proof != member_proof::unsound)
        return proof == member_proof::sound;
    // Rare: the check gives the damage its text and kind.
    try {
        member_data_check(*held, bytes.get());
    } catch (const error_invalid &why) {
        throw zip_damage(why, holder.path_get());
    }
    return false;
}

} // namespace

std::vector<purge_proof> purge_proofs(const ziprom &u, ziparchive &archive)
{
    std::vector<purge_proof> proofs;
    bool u_checked = false;
    for (const rom &member : members_of(u)) {
        // A removal by name takes the member the name reaches: that one's
        // content decides, whichever of the names equal but for case it is.
        zip::const_iterator own = u.find(member.name());
        zip::const_iterator held;
        ziparchive::iterator holder =
            archive.find_entry_type(own->uncompressed_size, own->crc, zip_type::set, held);
        if (holder == archive.end())
            continue;
        // A read-only zip keeps every member; that is said once.
        if (u.readonly()) {
            left_alone_warn("not purging " + u.path_get(), u);
            return {};
        }
        if (holder_trusted(u, own, *holder, held, u_checked))
            proofs.push_back(purge_proof{member.name(), holder->path_get()});
    }
    return proofs;
}

void unknown_zip_purge(ziprom &u, const std::vector<purge_proof> &proofs)
{
    for (const purge_proof &proof : proofs)
        u.remove(proof.member);
    u.save();
    u.unload();
}
