#!/usr/bin/env python3
"""The release packages as a user meets them, made by tools/package.py from
the built trees:

- the Windows installer, silent, in a fresh Wine prefix: exactly the chosen
  files in the system's plug-in folders, the uninstall entry with version and
  publisher, the installed CLAP module loads in our host, and the uninstaller
  removes the files and its entry;
- the .deb: its control data, exactly the listed files under /usr, lintian
  without errors or warnings, and the unpacked modules load (our host for
  CLAP, lilv's lv2info for LV2);
- the .zip and .tar.gz hold exactly the listed files; SHA256SUMS matches.

  package_test.py --linux TREE --windows TREE --host QUOLVA_HOST --probe CLAP_PROBE.exe
                  --wine WINE64 --work DIR --version X.Y.Z
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ARGS = None
PLUGINS = ("Radeda", "Zivaz")


def built_files(tree, fmt):
    """Paths below <tree>/<fmt> of the plug-ins' modules and bundles, relative to it."""
    base = Path(tree) / fmt
    out = []
    for name in PLUGINS:
        item = base / f"{name}.{fmt}"
        out += [p.relative_to(base).as_posix() for p in item.rglob("*") if p.is_file()] if item.is_dir() \
            else [item.relative_to(base).as_posix()]
    return sorted(out)


def manual_files():
    text = (ROOT / "docs" / "manual.md").read_text()
    import re
    return sorted({"index.html", *re.findall(r"\]\(([^)]+\.png)\)", text)})


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dist = Path(ARGS.work) / "dist"
        shutil.rmtree(ARGS.work, ignore_errors=True)
        subprocess.run([sys.executable, str(ROOT / "tools" / "package.py"), "--version", ARGS.version,
                        "--linux", ARGS.linux, "--windows", ARGS.windows, "--out", str(cls.dist)],
                       check=True, capture_output=True)
        v = ARGS.version
        cls.exe = cls.dist / f"Quolvan-{v}-Setup.exe"
        cls.zip = cls.dist / f"Quolvan-{v}-windows-x64.zip"
        cls.tar = cls.dist / f"Quolvan-{v}-linux-x86_64.tar.gz"
        cls.deb = cls.dist / f"quolvan-plugins_{v}_amd64.deb"

    def expected(self, tree, formats, licence):
        files = [f"{fmt}/{p}" for fmt in formats for p in built_files(tree, fmt)]
        files += [licence, "THIRD-PARTY-NOTICES.txt", "INSTALL.txt"] + [f"manual/{m}" for m in manual_files()]
        return sorted(files)

    def test_sha256sums(self):
        lines = (self.dist / "SHA256SUMS").read_text().splitlines()
        self.assertEqual(len(lines), 4)
        for line in lines:
            digest, name = line.split("  ")
            self.assertEqual(hashlib.sha256((self.dist / name).read_bytes()).hexdigest(), digest, name)

    def test_zip_and_tarball_hold_exactly_the_listed_files(self):
        top = f"Quolvan-{ARGS.version}-windows-x64/"
        with zipfile.ZipFile(self.zip) as z:
            names = sorted(n[len(top):] for n in z.namelist() if not n.endswith("/"))
            self.assertTrue(all(n.startswith(top) for n in z.namelist()))
        self.assertEqual(names, self.expected(ARGS.windows, ("clap", "vst3"), "LICENSE.txt"))
        top = f"Quolvan-{ARGS.version}-linux-x86_64/"
        with tarfile.open(self.tar) as t:
            members = t.getmembers()
            names = sorted(m.name[len(top):] for m in members if m.isfile())
            self.assertTrue(all(m.name.startswith(top.rstrip("/")) for m in members))
            self.assertTrue(all(m.uid == 0 and m.gid == 0 for m in members))
        self.assertEqual(names, self.expected(ARGS.linux, ("clap", "vst3", "lv2"), "LICENSE"))

    def test_deb_installs_the_modules_and_passes_lintian(self):
        field = lambda name: subprocess.run(["dpkg-deb", "-f", str(self.deb), name], check=True,
                                            capture_output=True, text=True).stdout.strip()
        self.assertEqual(field("Package"), "quolvan-plugins")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Architecture"), "amd64")
        depends = field("Depends")
        for lib in ("libc6", "libstdc++6", "libgl1", "libx11-6"):
            self.assertIn(lib, depends)

        root = Path(ARGS.work) / "deb-root"
        subprocess.run(["dpkg-deb", "-x", str(self.deb), str(root)], check=True)
        files = sorted(p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file())
        wanted = [f"usr/lib/{fmt}/{p}" for fmt in ("clap", "vst3", "lv2") for p in built_files(ARGS.linux, fmt)]
        doc = "usr/share/doc/quolvan-plugins"
        wanted += [f"{doc}/{n}" for n in ("copyright", "changelog.gz", "THIRD-PARTY-NOTICES.txt")]
        wanted += [f"{doc}/manual/{m}" for m in manual_files()]
        self.assertEqual(files, sorted(wanted))

        lint = subprocess.run(["lintian", "--no-tag-display-limit", str(self.deb)], capture_output=True, text=True)
        problems = [l for l in lint.stdout.splitlines() if l[:2] in ("E:", "W:")]
        self.assertEqual(problems, [], lint.stdout)

        info = subprocess.run([ARGS.host, "info", str(root / "usr/lib/clap/Radeda.clap")], capture_output=True,
                              text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("Quolvan Radeda", info.stdout)
        lv2 = subprocess.run(["lv2info", "urn:quolvan:crush"], capture_output=True, text=True,
                             env=dict(os.environ, LV2_PATH=f"{root}/usr/lib/lv2:/usr/lib/lv2"))
        self.assertIn("Quolvan Zivaz", lv2.stdout)

    def test_windows_installer_in_a_fresh_prefix(self):
        prefix = Path(ARGS.work) / "wineprefix"
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        wine = lambda *a, **kw: subprocess.run([ARGS.wine, *map(str, a)], env=env, capture_output=True, text=True,
                                               timeout=300, **kw)
        drive = prefix / "drive_c"
        common = drive / "Program Files" / "Common Files"
        installed = drive / "Program Files" / "Quolvan"
        key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quolvan"

        def present():
            out = {}
            for fmt, folder in (("clap", common / "CLAP"), ("vst3", common / "VST3")):
                out[fmt] = sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()) \
                    if folder.is_dir() else []
            return out

        def reg(value):
            r = wine("reg", "query", key, "/v", value)
            return r.stdout if r.returncode == 0 else None

        def uninstall():
            r = wine(installed / "Uninstall.exe", "/S", f"_?=C:\\Program Files\\Quolvan")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(present(), {"clap": [], "vst3": []})
            self.assertIsNone(reg("DisplayVersion"), "the uninstall entry is still there")
            self.assertFalse((installed / "LICENSE.txt").exists())

        # Everything, silently.
        r = wine(self.exe, "/S")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(present(), {"clap": built_files(ARGS.windows, "clap"),
                                     "vst3": built_files(ARGS.windows, "vst3")})
        for n in ("LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "manual/index.html", "Uninstall.exe"):
            self.assertTrue((installed / n).is_file(), n)
        self.assertIn(ARGS.version, reg("DisplayVersion") or "")
        self.assertIn("Quolvan Contributors", reg("Publisher") or "")
        self.assertIn("Uninstall.exe", reg("UninstallString") or "")
        out = Path(ARGS.work) / "probe"
        out.mkdir(parents=True, exist_ok=True)
        r = wine(ARGS.probe, "C:\\Program Files\\Common Files\\CLAP\\Radeda.clap", f"Z:{out}".replace("/", "\\"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Quolvan Radeda", (out / "info.json").read_text())
        uninstall()

        # CLAP only.
        r = wine(self.exe, "/S", "/VST3=0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(present(), {"clap": built_files(ARGS.windows, "clap"), "vst3": []})
        uninstall()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("--linux", "--windows", "--host", "--probe", "--wine", "--work", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
