"""Builds small collections for the end-to-end tests of the scanner.

Zips are written by independent writers (Python's zipfile, Info-ZIP zip), game
lists in the info text form or the XML form, and the configuration file beside
them; the readers here (zipfile, unzip -t) never share code with the scanner.
"""
import collections
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib
from xml.sax.saxutils import quoteattr

TROVASK = os.path.abspath(os.environ.get("TROVASK", "build/trovask"))

# The exit status that CTest reads as a skipped test (SKIP_RETURN_CODE).
SKIP_RETURN_CODE = 77


def main():
    """Runs the script's tests as unittest.main does; a run without failures
    that skipped any test (for want of a tool, most often) exits with
    SKIP_RETURN_CODE, so that CTest shows it as skipped rather than passed."""
    result = unittest.main(module="__main__", exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    for test, reason in result.skipped:
        print("skipped %s: %s" % (test.id(), reason), file=sys.stderr)
    sys.exit(SKIP_RETURN_CODE if result.skipped else 0)

# The CRC-32 of zip: reflected polynomial 0xEDB88320.
_POLY = 0xEDB88320
_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ _POLY if _c & 1 else _c >> 1
    _TABLE.append(_c)
_INDEX_OF_TOP = {_TABLE[i] >> 24: i for i in range(256)}


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def forge(prefix, wanted_crc):
    """prefix followed by 4 bytes chosen so that the CRC-32 of the whole is
    wanted_crc: lets a test make a member that a known-text table names by
    size and crc only."""
    # Each of the 4 appended bytes selects one table entry; the top byte of
    # an entry names it, so walking back from the wanted register gives the
    # entries, and walking forward from the prefix's register the bytes.
    reg = wanted_crc ^ 0xFFFFFFFF
    indexes = []
    for _ in range(4):
        i = _INDEX_OF_TOP[reg >> 24]
        indexes.append(i)
        reg = ((reg ^ _TABLE[i]) << 8) & 0xFFFFFFFF
    indexes.reverse()
    state = crc(prefix) ^ 0xFFFFFFFF
    tail = bytearray()
    for i in indexes:
        b = (state ^ i) & 0xFF
        tail.append(b)
        state = (state >> 8) ^ _TABLE[(state ^ b) & 0xFF]
    out = prefix + bytes(tail)
    assert crc(out) == wanted_crc, "crc forge failed"
    return out


def blob(seed, size):
    """Deterministic bytes that do not compress: member contents that are
    told apart by their crc."""
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(("%s/%d" % (seed, counter)).encode()).digest()
        counter += 1
    return bytes(out[:size])


class Rom:
    def __init__(self, name, data=None, size=None, crc_value=None, nodump=False):
        self.name = name
        self.data = data
        self.size = len(data) if data is not None else size
        self.crc = crc(data) if data is not None else crc_value
        self.nodump = nodump


class Game:
    def __init__(self, name, roms=(), description="", manufacturer="", year="",
                 samples=(), disks=(), romof="", cloneof="", sampleof=""):
        self.name = name
        self.roms = list(roms)
        self.description = description
        self.manufacturer = manufacturer
        self.year = year
        self.samples = list(samples)
        self.disks = list(disks)  # (name, sha1 hex, or None for a disk of no good dump)
        self.romof = romof
        self.cloneof = cloneof
        self.sampleof = sampleof


def info_list(games):
    """The info text form (disks cannot be written in it)."""
    lines = []
    for g in games:
        lines.append("game (")
        lines.append("\tname %s" % g.name)
        if g.description:
            lines.append('\tdescription "%s"' % g.description)
        if g.year:
            lines.append("\tyear %s" % g.year)
        if g.manufacturer:
            lines.append('\tmanufacturer "%s"' % g.manufacturer)
        for key in ("romof", "cloneof", "sampleof"):
            if getattr(g, key):
                lines.append("\t%s %s" % (key, getattr(g, key)))
        for r in g.roms:
            flags = " flags nodump" if r.nodump else ""
            lines.append("\trom ( name %s size %d crc %08x%s )" % (r.name, r.size, r.crc, flags))
        for s in g.samples:
            lines.append("\tsample %s" % s)
        lines.append(")")
        lines.append("")
    return ("\n".join(lines) + "\n").encode()


def xml_list(games, root="mame"):
    out = ['<?xml version="1.0"?>', "<%s>" % root]
    for g in games:
        attrs = "name=%s" % quoteattr(g.name)
        for key in ("romof", "cloneof", "sampleof"):
            if getattr(g, key):
                attrs += " %s=%s" % (key, quoteattr(getattr(g, key)))
        out.append("\t<game %s>" % attrs)
        if g.description:
            out.append("\t\t<description>%s</description>" % g.description)
        if g.year:
            out.append("\t\t<year>%s</year>" % g.year)
        if g.manufacturer:
            out.append("\t\t<manufacturer>%s</manufacturer>" % g.manufacturer)
        for r in g.roms:
            status = ' status="nodump"' if r.nodump else ""
            out.append('\t\t<rom name=%s size="%d" crc="%08x"%s/>' % (quoteattr(r.name), r.size, r.crc, status))
        for name, digest in g.disks:
            value = 'status="nodump"' if digest is None else 'sha1="%s"' % digest
            out.append('\t\t<disk name=%s %s/>' % (quoteattr(name), value))
        for s in g.samples:
            out.append("\t\t<sample name=%s/>" % quoteattr(s))
        out.append("\t</game>")
    out.append("</%s>" % root)
    return ("\n".join(out) + "\n").encode()


def write_zip(path, members, writer="python", compress=True):
    """members: list of (name, bytes). writer "python" uses zipfile, "infozip"
    the zip program (names must then be plain file names)."""
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    if os.path.exists(path):
        os.remove(path)
    if writer == "python":
        method = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
        with zipfile.ZipFile(path, "w", method) as z:
            for name, data in members:
                z.writestr(name, data)
    elif writer == "infozip":
        with tempfile.TemporaryDirectory() as stage:
            names = []
            for name, data in members:
                with open(os.path.join(stage, name), "wb") as f:
                    f.write(data)
                names.append(name)
            level = "-9" if compress else "-0"
            subprocess.run(["zip", "-q", "-X", level, os.path.abspath(path)] + names,
                           cwd=stage, check=True)
    else:
        raise ValueError(writer)


def members(path):
    """[(name, crc, size)] in central directory order, read with zipfile."""
    with zipfile.ZipFile(path) as z:
        return [(i.filename, i.CRC, i.file_size) for i in z.infolist()]


def member_set(path):
    return sorted(members(path))


def zip_is_sound(path):
    """Both readers accept the archive and every member's data checks out."""
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            return False
    if shutil.which("unzip") is None:
        raise unittest.SkipTest("unzip is not installed (scripts/install-deps.sh)")
    p = subprocess.run(["unzip", "-tqq", path], capture_output=True)
    return p.returncode == 0


def zips_under(root):
    found = []
    for dirpath, _, files in os.walk(root):
        for f in files:
            if f.lower().endswith(".zip"):
                found.append(os.path.join(dirpath, f))
    return sorted(found)


def contents(root, dirs):
    """Counter of (crc, size) over every member of every zip of the dirs."""
    count = collections.Counter()
    for d in dirs:
        for path in zips_under(os.path.join(root, d)):
            for _, c, s in members(path):
                count[(c, s)] += 1
    return count


# The name of a temporary file of the scanner's own: its saves and moves
# write under such a name beside their target, and a run that changes the
# collection removes what an interrupted one left.
TEMPORARY = re.compile(r"\.trovask-[a-z0-9]{8}\.tmp")
# The same as it stands in a path of a directory (as in the scanner's
# messages), for a regular expression.
TEMPORARY_IN = r"/\.trovask-[a-z0-9]{8}\.tmp"


def temporaries(root):
    """The paths under root, relative to it and sorted, of every entry whose
    name has the form of the scanner's temporary files."""
    return sorted(os.path.relpath(os.path.join(dirpath, name), root)
                  for dirpath, dirs, files in os.walk(root) for name in dirs + files
                  if TEMPORARY.fullmatch(name))


def traced_env():
    """The environment of a program run under strace: a sanitizer build's
    leak check cannot work under ptrace, and would end every run with a
    fatal error of its own."""
    return dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


def strace_count(root, args, games, syscall, needle, injected=()):
    """The number of the first call of syscall whose arguments name needle,
    counted over every call of syscall that a run on a copy of root makes,
    with the injections given already in force: strace counts the same way,
    so a fault can be injected into a call on a file whose name the run
    makes (a temporary file)."""
    probe = root + ".probe"
    shutil.copytree(root, probe, symlinks=True)
    log = root + ".probe.txt"
    # A call is injected into only when it is traced.
    traced = [syscall] + [re.match(r"inject=(\w+)", i).group(1) for i in injected]
    options = [o for i in injected for o in ("-e", i)]
    try:
        subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=" + ",".join(traced), "-o", log] + options +
                       [TROVASK] + args, input=games, cwd=probe, capture_output=True, timeout=120, env=traced_env())
    finally:
        shutil.rmtree(probe)
    with open(log) as f:
        calls = [line for line in f if re.match(r"^(\d+\s+)?%s\(" % syscall, line)]
    os.remove(log)
    for number, line in enumerate(calls, 1):
        if needle in line:
            return number
    raise AssertionError("no %s call names %s" % (syscall, needle))


def tree_digest(root):
    """{relative path: sha256} of every file under root; a link that leads
    nowhere by what it names, anything else that is no regular file by that."""
    out = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            path = os.path.join(dirpath, f)
            if os.path.islink(path) and not os.path.exists(path):
                out[os.path.relpath(path, root)] = "link to " + os.readlink(path)
                continue
            # Opening a FIFO would wait for a writer.
            if not os.path.isfile(path):
                out[os.path.relpath(path, root)] = "not a regular file"
                continue
            with open(path, "rb") as fh:
                out[os.path.relpath(path, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def make_immutable(path):
    """A zip the scanner must find read-only; root passes permission bits, so
    the immutable attribute is the only sure way. Answers None when done, or
    why it cannot be done here."""
    os.chmod(path, 0o444)
    if os.geteuid() != 0:
        return None
    if shutil.which("chattr") is None:
        return "chattr (Debian package e2fsprogs) is not installed"
    p = subprocess.run(["chattr", "+i", path], capture_output=True)
    if p.returncode != 0:
        # Some file systems (tmpfs, overlay) have no immutable attribute.
        return "chattr +i fails on the temporary directory's file system: " + p.stderr.decode(errors="replace").strip()
    return None


def release_immutable(path):
    if os.geteuid() == 0 and shutil.which("chattr"):
        subprocess.run(["chattr", "-i", path], capture_output=True)
    os.chmod(path, 0o644)


class Collection:
    """A collection in a temporary directory: rom, rom_unknown, rom_new and
    rom_import directories plus the configuration file that names them.
    Paths given to the scanner are relative to the directory, so the log
    lines name them as the configuration does."""

    DIRS = {"rom": "roms", "rom_unknown": "unknown", "rom_new": "new", "rom_import": "import",
            "sample": "samples", "sample_unknown": "sunknown", "disk": "disks",
            "disk_unknown": "dunknown"}

    def __init__(self, keys=("rom", "rom_unknown", "rom_new", "rom_import"), extra_lines=()):
        self._tmp = tempfile.TemporaryDirectory(prefix="trovask-")
        self.root = self._tmp.name
        self.keys = list(keys)
        for key in self.keys:
            os.makedirs(self.path(self.DIRS[key]), exist_ok=True)
        with open(self.path("trovask.rc"), "w") as f:
            for key in self.keys:
                f.write("%s %s\n" % (key, self.DIRS[key]))
            for line in extra_lines:
                f.write(line + "\n")

    def cleanup(self):
        for dirpath, dirs, files in os.walk(self.root):
            for name in dirs + files:
                try:
                    os.chmod(os.path.join(dirpath, name), 0o755)
                except OSError:
                    pass
        self._tmp.cleanup()

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def zip(self, key, name, members_, writer="python", compress=True):
        """Writes DIR/name.zip; answers its path relative to the root."""
        rel = "%s/%s.zip" % (self.DIRS[key], name)
        write_zip(self.path(rel), members_, writer, compress)
        return rel

    def members(self, rel):
        return member_set(self.path(rel))

    def exists(self, rel):
        return os.path.exists(self.path(rel))

    def all_zips(self):
        return [os.path.relpath(p, self.root) for p in zips_under(self.root)]

    def contents(self, keys=None):
        keys = keys or [k for k in self.keys if k.startswith("rom")]
        return contents(self.root, [self.DIRS[k] for k in keys])

    def digest(self):
        return tree_digest(self.root)

    def run(self, args, game_list, timeout=120):
        p = subprocess.run([TROVASK] + list(args), input=game_list, cwd=self.root,
                           capture_output=True, timeout=timeout)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def plan_line(action, tag, size, crc_value, name, source=None):
    """A plan line of -n as the report writer lays it out."""
    line = "%-12s %-12s %8d %08x %-12s" % ("[" + action + "]", tag, size, crc_value, name)
    if source is not None:
        line += " " + source
    return line
