"""What a new user copies from the README, and the example it runs, work as
shown: the configuration file of README.md itself, and example/run.sh."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import collection as col  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(TOP, "README.md")
RC_HEADING = "## Writing trovask.rc"


def readme_rc_block():
    """The first indented block after the heading that shows trovask.rc,
    without its four blanks of indentation."""
    with open(README, encoding="utf-8") as f:
        lines = f.read().split("\n")
    at = lines.index(RC_HEADING)
    block = []
    for line in lines[at + 1:]:
        if line.startswith("#"):
            break
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
    if not block:
        raise AssertionError("no indented block after %r in README.md" % RC_HEADING)
    return "\n".join(block) + "\n"


def intended_directories(rc_text):
    """The directories a reader of the README takes each line to name: the
    words of the value split at ';', with anything after a '#' taken as a
    remark. Made as such, a remark the scanner reads as part of the value
    leaves the scanner's directory missing."""
    dirs = []
    for line in rc_text.split("\n"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        value = re.split(r"[ \t]+", line, maxsplit=1)[1]
        dirs += [d.strip() for d in value.split("#")[0].split(";") if d.strip()]
    return dirs


class ReadmeConfiguration(unittest.TestCase):
    def setUp(self):
        self.rc = readme_rc_block()
        self.tmp = tempfile.TemporaryDirectory(prefix="trovask-readme-")
        self.addCleanup(self.tmp.cleanup)
        self.root = self.tmp.name
        with open(os.path.join(self.root, "trovask.rc"), "w") as f:
            f.write(self.rc)
        self.dirs = intended_directories(self.rc)
        for d in self.dirs:
            os.makedirs(os.path.join(self.root, d), exist_ok=True)

    def run_scanner(self, args, game_list):
        p = subprocess.run([col.TROVASK] + args, input=game_list, cwd=self.root,
                           capture_output=True, timeout=120)
        return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")

    def test_block_names_every_directory_key(self):
        keys = {line.split()[0] for line in self.rc.split("\n") if line.strip() and not line.startswith("#")}
        self.assertEqual(keys, {"rom", "rom_import", "sample", "disk", "rom_unknown", "sample_unknown",
                                "disk_unknown", "rom_new"})

    def test_check_and_plan_of_the_copied_configuration(self):
        # One game whose second rom waits in the import directory.
        first, second = col.blob("readme/1", 300), col.blob("readme/2", 200)
        game_list = col.info_list([col.Game("g", [col.Rom("g.1", first), col.Rom("g.2", second)])])
        col.write_zip(os.path.join(self.root, "roms", "g.zip"), [("g.1", first)])
        col.write_zip(os.path.join(self.root, "incoming", "pack.zip"), [("x.bin", second)])
        before = col.tree_digest(self.root)

        status, out, err = self.run_scanner(["-r", "-p"], game_list)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("rom_zip roms/g.zip\n", out)
        self.assertIn("g.2", out)

        status, out, err = self.run_scanner(["-R", "-n"], game_list)
        self.assertEqual((status, err), (0, ""))
        self.assertIn(col.plan_line("add", "rom_good", 200, col.crc(second), "g.2", "incoming/pack.zip/x.bin"), out)
        self.assertEqual(col.tree_digest(self.root), before)

        for mode in (["-s", "-p"], ["-k", "-p"]):
            with self.subTest(mode=mode):
                status, _, err = self.run_scanner(mode, game_list)
                self.assertEqual((status, err), (0, ""))


class Example(unittest.TestCase):
    def test_run_sh_shows_the_check_and_the_plan(self):
        with tempfile.TemporaryDirectory(prefix="trovask-example-") as tmp:
            work = os.path.join(tmp, "example")
            env = dict(os.environ, TROVASK=col.TROVASK, EXAMPLE_DIR=work)
            p = subprocess.run(["bash", os.path.join(TOP, "example", "run.sh")], env=env,
                               capture_output=True, timeout=120)
            out = p.stdout.decode()
            self.assertEqual((p.returncode, p.stderr.decode()), (0, ""))
            check, plan = out.split("== trovask -R -n")
            # One bad member, one missing rom, one missing game: the check says so.
            self.assertRegex(check, r"rom_bad +2048 \w{8} charlie\.2c")
            self.assertRegex(check, r"rom_miss +1024 \w{8} shared\.snd")
            self.assertIn("game_rom_miss delta", check)
            # The plan takes the missing rom from the zip that holds it and
            # moves the unknown zip's member away; the plan changes nothing.
            self.assertRegex(plan, r"\[add\] +rom_good +1024 \w{8} shared\.snd +roms/alpha\.zip/shared\.snd")
            self.assertRegex(plan, r"\[remove\] +binary +512 \w{8} stray\.bin")
            self.assertTrue(os.path.exists(os.path.join(work, "roms", "stray.zip")))


class ManPages(unittest.TestCase):
    def test_built_pages_carry_the_programs_version(self):
        programs = {"trovask.1": col.TROVASK,
                    "kelvour.1": os.path.abspath(os.environ.get("KELVOUR", "build/kelvour"))}
        built = os.environ.get("BUILT_MAN", os.path.join(TOP, "build", "man"))
        for page, program in programs.items():
            with self.subTest(page=page):
                banner = subprocess.run([program, "-V"], capture_output=True, check=True).stdout.decode()
                version = banner.split()[-1]
                with open(os.path.join(TOP, "man", page), encoding="utf-8") as f:
                    source = f.read().split("\n", 1)
                with open(os.path.join(built, page), encoding="utf-8") as f:
                    made = f.read().split("\n", 1)
                self.assertRegex(made[0], r'^\.TH [A-Z]+ 1 "\d+" "trovask %s" ' % re.escape(version))
                self.assertEqual(made[0], source[0].replace('"trovask"', '"trovask %s"' % version))
                self.assertEqual(made[1], source[1])


if __name__ == "__main__":
    col.main()
