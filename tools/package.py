#!/usr/bin/env python3
"""Makes the release packages from the built trees, into dist/:

  Quolvan-<version>-Setup.exe              Windows installer (makensis)
  Quolvan-<version>-windows-x64.zip        the same files, to copy by hand
  Quolvan-<version>-linux-x86_64.tar.gz    the Linux modules, to copy by hand
  quolvan-plugins_<version>_amd64.deb      the Linux modules into /usr/lib/{clap,vst3,lv2}
  SHA256SUMS                               of the four

Every package carries our licence, the notices of what the modules link
statically, an install note and the manual (docs/manual.md as HTML, with its
pictures). The archives are made the same way each time (sorted entries, fixed
times and owners), so the same modules give the same archives.

  package.py --version X.Y.Z --linux TREE --windows TREE --out DIR
"""
import argparse
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PLUGINS = ("Radeda", "Zivaz")
PACKAGE = "quolvan-plugins"
MAINTAINER = "Quolvan Contributors <maintainers@quolvan.org>"
FIXED_TIME = 315532800  # 1980-01-01, the earliest time a zip file can hold

INSTALL_WINDOWS = """Quolvan {version} for 64-bit Windows: Radeda (beat repeat) and Zivaz (sample rate reduction)

The installer (Quolvan-{version}-Setup.exe) puts the plug-ins where hosts look for them. To copy
them by hand instead:

  clap\\*.clap      into  C:\\Program Files\\Common Files\\CLAP
  vst3\\*.vst3      into  C:\\Program Files\\Common Files\\VST3   (each .vst3 is a folder: copy it whole)

then let your host rescan its plug-ins. The manual is manual\\index.html.
"""

INSTALL_LINUX = """Quolvan {version} for Linux (x86-64): Radeda (beat repeat) and Zivaz (sample rate reduction)

Copy the plug-ins into the folders your host scans (for you alone; for all users use /usr/lib/...):

  clap/*.clap   into  ~/.clap      (/usr/lib/clap)
  vst3/*.vst3   into  ~/.vst3      (/usr/lib/vst3; each .vst3 is a folder: copy it whole)
  lv2/*.lv2     into  ~/.lv2       (/usr/lib/lv2; each .lv2 is a folder: copy it whole)

then let your host rescan its plug-ins. On Debian and Ubuntu the package
quolvan-plugins_{version}_amd64.deb does this for all users. The modules need OpenGL and X11
(libgl1, libx11-6, libxext6: every desktop has them). The manual is manual/index.html.
"""


def manual_html(out_dir):
    """docs/manual.md as manual/index.html with the pictures it shows."""
    import markdown

    source = ROOT / "docs" / "manual.md"
    text = source.read_text()
    out_dir.mkdir(parents=True, exist_ok=True)
    for picture in sorted(set(re.findall(r"\]\(([^)]+\.png)\)", text))):
        target = out_dir / picture
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source.parent / picture, target)
    body = markdown.markdown(text, extensions=["tables"])
    (out_dir / "index.html").write_text(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Quolvan Radeda and Zivaz: manual</title>"
        "<style>body{font-family:sans-serif;max-width:52em;margin:2em auto;padding:0 1em;line-height:1.45}"
        "img{max-width:100%}table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:.2em .5em}"
        "code{background:#f2f2f2}</style></head><body>\n" + body + "\n</body></html>\n")


def copy_bundles(tree, fmt, to):
    for name in PLUGINS:
        source = Path(tree) / fmt / f"{name}.{fmt}"
        if source.is_dir():
            shutil.copytree(source, to / f"{name}.{fmt}")
        else:
            to.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(source, to / f"{name}.{fmt}")


def stage(tree, folder, formats, install_note, version, licence_name):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for fmt in formats:
        copy_bundles(tree, fmt, folder / fmt)
    shutil.copyfile(ROOT / "LICENSE", folder / licence_name)
    shutil.copyfile(Path(tree) / "THIRD-PARTY-NOTICES.txt", folder / "THIRD-PARTY-NOTICES.txt")
    (folder / "INSTALL.txt").write_text(install_note.format(version=version))
    manual_html(folder / "manual")


def files_below(folder):
    return sorted(p for p in folder.rglob("*") if p.is_file())


def make_zip(folder, out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for path in files_below(folder):
            info = zipfile.ZipInfo(f"{folder.name}/{path.relative_to(folder).as_posix()}", (1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, path.read_bytes())


def make_tarball(folder, out):
    def fixed(info):
        info.mtime = FIXED_TIME
        info.uid = info.gid = 0
        info.uname = info.gname = "root"
        info.mode = 0o755 if info.isdir() or (info.mode & 0o100) else 0o644
        return info

    with open(out, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=FIXED_TIME, filename="") as gz, \
            tarfile.open(fileobj=gz, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for path in [folder, *sorted(folder.rglob("*"))]:
            tar.add(path, arcname=f"{folder.name}/{path.relative_to(folder).as_posix()}".rstrip("/."),
                    recursive=False, filter=fixed)


def make_installer(folder, version, out):
    subprocess.run(["makensis", "-V2", f"-DVERSION={version}", f"-DSOURCE={folder}", f"-DOUTFILE={out}",
                    str(ROOT / "packaging" / "windows" / "installer.nsi")], check=True)


def shlib_depends(binaries, work):
    """The Depends of the shared libraries the binaries load, as dpkg-shlibdeps finds them."""
    (work / "debian").mkdir(parents=True, exist_ok=True)
    (work / "debian" / "control").write_text(f"Source: {PACKAGE}\n\nPackage: {PACKAGE}\nArchitecture: amd64\n")
    out = subprocess.run(["dpkg-shlibdeps", "-O", *map(str, binaries)], cwd=work, check=True,
                         capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1]


def make_deb(tree, version, out, work):
    root = work / "root"
    if root.exists():
        shutil.rmtree(root)
    lib = root / "usr" / "lib"
    for fmt in ("clap", "vst3", "lv2"):
        copy_bundles(tree, fmt, lib / fmt)
    binaries = sorted(p for p in lib.rglob("*") if p.suffix in (".so", ".clap") and p.is_file())
    for b in binaries:
        subprocess.run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note", str(b)],
                       check=True)
        b.chmod(0o644)
    doc = root / "usr" / "share" / "doc" / PACKAGE
    doc.mkdir(parents=True)
    licence = (ROOT / "LICENSE").read_text()
    (doc / "copyright").write_text(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: Quolvan\n\n"
        "Files: *\nCopyright: Quolvan Contributors\nLicense: ISC\n"
        + "".join(f" {line}\n" if line.strip() else " .\n" for line in licence.strip().splitlines())
        + "\nComment: The modules link the DPF framework, NanoVG, stb_image and pugl statically;\n"
          " their notices are in THIRD-PARTY-NOTICES.txt.\n")
    shutil.copyfile(Path(tree) / "THIRD-PARTY-NOTICES.txt", doc / "THIRD-PARTY-NOTICES.txt")
    changelog = (f"{PACKAGE} ({version}) stable; urgency=medium\n\n  * Release {version}.\n\n"
                 f" -- {MAINTAINER}  Sun, 13 Dec 2026 00:00:00 +0000\n")
    with open(doc / "changelog.gz", "wb") as f, gzip.GzipFile(fileobj=f, mode="wb", mtime=0, filename="",
                                                             compresslevel=9) as gz:
        gz.write(changelog.encode())
    manual_html(doc / "manual")
    for p in root.rglob("*"):
        p.chmod(0o755 if p.is_dir() else 0o644)

    control = root / "DEBIAN"
    control.mkdir()
    size_kib = sum(p.stat().st_size for p in files_below(root)) // 1024 + 1
    (control / "control").write_text(
        f"Package: {PACKAGE}\n"
        f"Version: {version}\n"
        "Architecture: amd64\n"
        f"Maintainer: {MAINTAINER}\n"
        f"Installed-Size: {size_kib}\n"
        f"Depends: {shlib_depends(binaries, work)}\n"
        "Section: sound\n"
        "Priority: optional\n"
        "Homepage: https://quolvan.org/\n"
        "Description: Radeda beat repeater and Zivaz sample rate reducer (CLAP, VST3, LV2)\n"
        " Two real-time audio effects for music production, as CLAP, VST3 and LV2\n"
        " plug-ins with editors:\n"
        "  - Radeda, a tempo-synchronised beat repeater with envelope, retrigger\n"
        "    and varispeed;\n"
        "  - Zivaz, sample-and-hold rate reduction with distortion,\n"
        "    signal-dependent noise and a soft clipper.\n")
    sums = "".join(f"{hashlib.md5(p.read_bytes()).hexdigest()}  {p.relative_to(root).as_posix()}\n"
                   for p in files_below(root) if "DEBIAN" not in p.parts)
    (control / "md5sums").write_text(sums)
    for p in control.iterdir():
        p.chmod(0o644)
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(FIXED_TIME))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", str(root), str(out)], check=True,
                   env=env, capture_output=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--linux", required=True, help="the Linux build tree")
    ap.add_argument("--windows", required=True, help="the Windows build tree")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = Path(args.out).resolve()
    out.mkdir(parents=True, exist_ok=True)
    v = args.version
    with tempfile.TemporaryDirectory() as tmp:
        work = Path(tmp)
        win = work / f"Quolvan-{v}-windows-x64"
        stage(args.windows, win, ("clap", "vst3"), INSTALL_WINDOWS, v, "LICENSE.txt")
        names = {
            "zip": f"Quolvan-{v}-windows-x64.zip",
            "exe": f"Quolvan-{v}-Setup.exe",
            "tar": f"Quolvan-{v}-linux-x86_64.tar.gz",
            "deb": f"{PACKAGE}_{v}_amd64.deb",
        }
        make_zip(win, out / names["zip"])
        make_installer(win, v, out / names["exe"])
        linux = work / f"Quolvan-{v}-linux-x86_64"
        stage(args.linux, linux, ("clap", "vst3", "lv2"), INSTALL_LINUX, v, "LICENSE")
        make_tarball(linux, out / names["tar"])
        make_deb(args.linux, v, out / names["deb"], work / "deb")
    sums = "".join(f"{hashlib.sha256((out / n).read_bytes()).hexdigest()}  {n}\n" for n in sorted(names.values()))
    (out / "SHA256SUMS").write_text(sums)
    for n in sorted(names.values()):
        print(out / n)
    return 0


if __name__ == "__main__":
    sys.exit(main())
