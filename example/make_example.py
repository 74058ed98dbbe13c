#!/usr/bin/env python3
"""Builds the small example collection in the directory given (default: example-work).

Every rom is generated from its name, so the collection is the same on every machine:
- gamelist.dat: the game list, in the info text form;
- roms/: the rom zips: 'alpha' is complete, 'bravo' lacks one rom whose content sits in
  'alpha', 'charlie' holds one bad member, and 'stray.zip' names no game;
- unknown/ and new/: the rom_unknown and rom_new directories, empty;
- trovask.rc: the configuration naming them.
"""
import hashlib
import os
import sys
import zipfile
import zlib


def content(name, size):
    out = b""
    seed = name.encode()
    while len(out) < size:
        seed = hashlib.sha256(seed).digest()
        out += seed
    return out[:size]


GAMES = [
    ("alpha", "Alpha Squadron", "1981", [("alpha.1a", 2048), ("alpha.2a", 4096), ("shared.snd", 1024)]),
    ("bravo", "Bravo Racer", "1983", [("bravo.1b", 4096), ("shared.snd", 1024)]),
    ("charlie", "Charlie's Maze", "1984", [("charlie.1c", 2048), ("charlie.2c", 2048)]),
    ("delta", "Delta Force One", "1985", [("delta.1d", 1024)]),
]


def rom_data(game, rom, size):
    # The shared rom has one content in every game that lists it.
    return content(rom if rom == "shared.snd" else game + "/" + rom, size)


def write_list(path):
    with open(path, "w") as f:
        f.write('emulator (\n\tname "example"\n)\n\n')
        for game, description, year, roms in GAMES:
            f.write("game (\n\tname %s\n\tdescription \"%s\"\n\tyear %s\n\tmanufacturer \"Example\"\n" % (game, description, year))
            for rom, size in roms:
                crc = zlib.crc32(rom_data(game, rom, size)) & 0xFFFFFFFF
                f.write("\trom ( name %s size %d crc %08x )\n" % (rom, size, crc))
            f.write(")\n\n")


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "example-work"
    for d in ("roms", "unknown", "new"):
        os.makedirs(os.path.join(top, d), exist_ok=True)
    write_list(os.path.join(top, "gamelist.dat"))
    roms = {game: {rom: rom_data(game, rom, size) for rom, size in r} for game, _, _, r in GAMES}
    write_zip(os.path.join(top, "roms", "alpha.zip"), sorted(roms["alpha"].items()))
    # bravo lacks shared.snd, which alpha.zip holds.
    write_zip(os.path.join(top, "roms", "bravo.zip"), [("bravo.1b", roms["bravo"]["bravo.1b"])])
    # charlie.2c is a bad dump: same name, other content.
    write_zip(os.path.join(top, "roms", "charlie.zip"),
              [("charlie.1c", roms["charlie"]["charlie.1c"]), ("charlie.2c", content("bad dump", 2048))])
    write_zip(os.path.join(top, "roms", "stray.zip"), [("stray.bin", content("stray", 512))])
    with open(os.path.join(top, "trovask.rc"), "w") as f:
        f.write("# The example collection\nrom roms\nrom_unknown unknown\nrom_new new\n")


if __name__ == "__main__":
    main()
