#!/usr/bin/env python3
"""Writes a game list in the emulator's XML form of realistic size and shape.

The defaults give the emulator's full list in size, 45,294 machines and
about 330,000 roms in roughly 269 MB:
bios sets, devices (runnable="no"), parents that boot from a bios, and
clones that share most of their parent's roms, with a few nodump roms,
disks and samples. The DTD and the bulk of each machine (chips, display,
inputs, dip switches, driver) are taken from the real list sample in
tests/fixtures, so the element mix is that of real output.

Usage: make_gamelist.py OUTPUT [--machines N] [--seed S]
"""

import argparse
import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "tests", "fixtures", "listxml-sample.xml")

ROM_RE = re.compile(r"^\s*<(rom|disk|sample|description|year|manufacturer)\b")
REGIONS = ["maincpu", "audiocpu", "gfx1", "gfx2", "proms", "sprites", "samples", "user1"]


def load_sample():
    with open(SAMPLE, encoding="utf-8") as f:
        text = f.read()
    head = text[: text.index("<mame ")]
    start_tag = re.search(r"<mame [^>]*>", text).group(0)
    bodies = []
    for body in re.findall(r"<machine [^>]*>\n(.*?)\t?</machine>", text, re.S):
        # Keep everything but what the generator writes itself.
        lines = [l for l in body.splitlines(True) if not ROM_RE.match(l)]
        bodies.append("".join(lines))
    return head, start_tag, bodies


class Generator:
    def __init__(self, out, rng, bodies):
        self.out = out
        self.rng = rng
        self.bodies = bodies
        self.roms = 0

    def rom_line(self, name, size, crc, status=None):
        r = self.rng
        if status == "nodump":
            return '\t\t<rom name="%s" size="%d" status="nodump" region="plds" offset="0"/>\n' % (name, size)
        return '\t\t<rom name="%s" size="%d" crc="%08x" sha1="%040x" region="%s" offset="%x"/>\n' % (
            name, size, crc, r.getrandbits(160), r.choice(REGIONS), r.randrange(0, 1 << 20, 0x800))

    def new_roms(self, prefix, count):
        r = self.rng
        roms = []
        for i in range(count):
            size = r.choice([256, 512, 2048, 4096, 8192, 32768, 65536, 131072, 524288, 2097152])
            name = "%s_%s.%d%c" % (prefix, r.choice(["ic", "u", "rom", "prg", "snd"]), i, "abcdefgh"[i % 8])
            status = "nodump" if r.random() < 0.01 else None
            roms.append((name, size, r.getrandbits(32), status))
        return roms

    def machine(self, name, attrs, roms, extra=""):
        r = self.rng
        self.roms += len(roms)
        w = self.out.write
        w('\t<machine name="%s" sourcefile="gen/%s.cpp"%s>\n' % (name, name[:6], attrs))
        w("\t\t<description>%s (set %d)</description>\n" % (name.capitalize(), r.randrange(1, 9)))
        w("\t\t<year>19%02d</year>\n" % r.randrange(75, 100))
        w("\t\t<manufacturer>Maker %d &amp; Co</manufacturer>\n" % r.randrange(1, 400))
        for rom in roms:
            w(self.rom_line(*rom))
        w(extra)
        body = r.choice(self.bodies)
        # Real machines vary more in size than the sample's, and are larger
        # on average: most get the largest of three bodies.
        if r.random() < 0.9:
            body = max(body, r.choice(self.bodies), r.choice(self.bodies), key=len)
        w(body)
        w("\t</machine>\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("output")
    ap.add_argument("--machines", type=int, default=45294)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    head, start_tag, bodies = load_sample()
    n = args.machines
    n_bios = max(1, n // 750)
    n_device = n // 20
    n_family = n - n_bios - n_device

    with open(args.output, "w", encoding="utf-8", newline="\n") as out:
        out.write(head)
        out.write(start_tag + "\n")
        g = Generator(out, rng, bodies)

        bios_names = []
        for b in range(n_bios):
            name = "bios%03d" % b
            bios_names.append(name)
            g.machine(name, ' isbios="yes"', g.new_roms(name, rng.randrange(15, 35)))

        for d in range(n_device):
            name = "dev%05d" % d
            g.machine(name, ' isdevice="yes" runnable="no"', g.new_roms(name, rng.choice([0, 0, 0, 1, 2])))

        made = 0
        family = 0
        while made < n_family:
            parent = "game%05d" % family
            family += 1
            bios = rng.choice(bios_names) if rng.random() < 0.12 else None
            parent_roms = g.new_roms(parent, max(1, int(rng.expovariate(1 / 7.0)) + 1))
            extra = ""
            if rng.random() < 0.01:
                extra += '\t\t<disk name="%s" sha1="%040x" region="ata:0:hdd:image" index="0" writable="yes"/>\n' % (
                    parent, rng.getrandbits(160))
            samples = rng.random() < 0.03
            if samples:
                extra += "".join('\t\t<sample name="%d"/>\n' % i for i in range(1, rng.randrange(3, 12)))
            g.machine(parent, ' romof="%s"' % bios if bios else "", parent_roms, extra)
            made += 1
            for c in range(min(int(rng.expovariate(1 / 2.5)), n_family - made)):
                clone = "%sc%d" % (parent, c)
                # A clone lists its parent's roms that it shares plus its own.
                shared = [rm for rm in parent_roms if rng.random() < 0.7]
                own = g.new_roms(clone, rng.randrange(1, 5))
                attrs = ' cloneof="%s" romof="%s"' % (parent, parent)
                if samples:
                    attrs += ' sampleof="%s"' % parent
                g.machine(clone, attrs, shared + own)
                made += 1
        out.write("</mame>\n")

    print("%s: %d machines, %d roms, %d bytes" % (args.output, n, g.roms, os.path.getsize(args.output)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
