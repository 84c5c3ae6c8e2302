#!/usr/bin/env python3
"""The modules must never use fused multiply-add: every vector path rounds each
product and each sum on its own, as the plain arithmetic does, or the outputs
would differ between processors. With --expect-wide, the modules must also
carry the AVX2 and AVX-512 code (ymm and zmm registers in use), so that the
wider paths are really built in. --reject checks that a file with fused
multiply-add is caught.

Usage: check_instructions.py --objdump OBJDUMP [--expect-wide] [--reject] FILE...
"""
import argparse
import re
import subprocess
import sys

FUSED = re.compile(r"\bv?f(n)?m(add|sub)(sub|add)?(132|213|231)?[sp][sd]\b")


def disassembly(objdump, path):
    return subprocess.run([objdump, "-d", "--no-show-raw-insn", path], check=True, capture_output=True,
                          text=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--expect-wide", action="store_true")
    ap.add_argument("--reject", action="store_true", help="the files must contain fused multiply-add")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    failed = False
    for path in args.files:
        text = disassembly(args.objdump, path)
        fused = [line.strip() for line in text.splitlines() if FUSED.search(line)]
        if args.reject:
            if not fused:
                print(f"{path}: no fused multiply-add found, but the file has some")
                failed = True
            continue
        if fused:
            print(f"{path}: {len(fused)} fused multiply-add instructions, e.g. {fused[0]}")
            failed = True
        if args.expect_wide:
            for reg in ("ymm", "zmm"):
                if f"%{reg}" not in text:
                    print(f"{path}: no {reg} register in use: the wider vector path is missing")
                    failed = True
        if not failed:
            print(f"{path}: no fused multiply-add" + (", wide paths present" if args.expect_wide else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
