#!/usr/bin/env python3
"""Checks what our Windows modules import and export, from `objdump -p`.

A module passes when it is a 64-bit PE DLL, imports only DLLs that every
Windows installation has in its system folder (so a user needs nothing beside
the .clap or .vst3), and exports its format's entry points only (a .clap may
also export the framework's DllMain).

  check_pe.py --objdump OBJDUMP MODULE...
  check_pe.py --objdump OBJDUMP --reject-import FIXTURE --reject-export FIXTURE

With --reject-import/--reject-export the given files must fail the check for
that reason and no other: this shows the check catches both faults.
"""
import argparse
import os
import re
import subprocess
import sys
import unittest

ARGS = None

# What the modules link against, all part of Windows itself:
#   kernel32  processes, memory, files, threads, DLL loading
#   user32    windows and their messages (the editor)
#   gdi32     device contexts and pixel formats (the editor's OpenGL context)
#   opengl32  OpenGL (the editor draws with NanoVG on OpenGL)
#   comdlg32  the file dialog the framework's editor code links in
#   msvcrt    the system C runtime MinGW-w64 targets (not a redistributable)
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "opengl32.dll", "comdlg32.dll", "msvcrt.dll"}
# What each kind of module must export (by its file's extension), and what
# else it may: a CLAP module its entry (and the framework's DllMain), a VST3
# module the three VST3 entry points and nothing else.
EXPORTS = {
    ".clap": ({"clap_entry"}, {"DllMain"}),
    ".vst3": ({"GetPluginFactory", "InitDll", "ExitDll"}, set()),
}


def read_pe(objdump, path):
    """(format, is_dll, imports, exports) of one file."""
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True, text=True).stdout
    fmt = re.search(r"file format (\S+)", out)
    chars = re.search(r"^Characteristics\s+0x[0-9a-f]+\n((?:\t.*\n)*)", out, re.M)
    is_dll = bool(chars and re.search(r"^\s*DLL\s*$", chars.group(1), re.M))
    imports = re.findall(r"^\s*DLL Name: (\S+)", out, re.M)
    exports = []
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\]\s+\S+\n)*)", out)
    if table:
        exports = re.findall(r"\]\s+(\S+)", table.group(1))
    return (fmt.group(1) if fmt else "?"), is_dll, imports, exports


def faults(objdump, path):
    """{kind: [messages]} of everything wrong with one file; kinds: format, import, export."""
    fmt, is_dll, imports, exports = read_pe(objdump, path)
    found = {}
    if fmt != "pei-x86-64" or not is_dll:
        found.setdefault("format", []).append(f"not a 64-bit Windows DLL ({fmt}, DLL flag {is_dll})")
    for dll in imports:
        if dll.lower() not in SYSTEM_DLLS:
            found.setdefault("import", []).append(f"imports {dll}, which is not a Windows system DLL")
    if not imports:
        found.setdefault("import", []).append("no import table found")
    required, optional = EXPORTS[os.path.splitext(path)[1]]
    for name in exports:
        if name not in required | optional:
            found.setdefault("export", []).append(f"exports {name}")
    for name in sorted(required - set(exports)):
        found.setdefault("export", []).append(f"does not export {name}")
    print(f"{path}:\n  imports: {', '.join(imports) or '-'}\n  exports: {', '.join(exports) or '-'}")
    return found


class PortableModules(unittest.TestCase):
    def test_modules_import_only_system_dlls_and_export_their_entry_points(self):
        if not ARGS.modules:
            self.skipTest("no modules given")
        for path in ARGS.modules:
            with self.subTest(module=path):
                self.assertEqual(faults(ARGS.objdump, path), {})

    def test_fixtures_are_rejected_for_their_fault_only(self):
        cases = [("import", p) for p in ARGS.reject_import] + [("export", p) for p in ARGS.reject_export]
        if not cases:
            self.skipTest("no fixtures given")
        for kind, path in cases:
            with self.subTest(kind=kind, fixture=path):
                found = faults(ARGS.objdump, path)
                self.assertEqual(set(found), {kind}, f"expected a rejection for its {kind}s only: {found}")
                print(f"  rejected as expected: {'; '.join(found[kind])}")


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--reject-import", action="append", default=[])
    ap.add_argument("--reject-export", action="append", default=[])
    ap.add_argument("modules", nargs="*")
    ARGS, rest = ap.parse_known_args()
    if not (ARGS.modules or ARGS.reject_import or ARGS.reject_export):
        ap.error("nothing to check")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
