#!/usr/bin/env python3
"""Mends the .ttl files the framework's description writer (version 1.6)
puts into an LV2 bundle, in place:

- the options and URID map features are optional, not required: our layer
  gives the plug-in both where a host has none (plain hosts such as lv2apply);
- the brand and label properties of a vocabulary no installed schema defines
  are left out (lv2_validate rejects them; doap:name names the plug-in);
- the version: LV2 numbers a plug-in minor.micro (even minors are releases,
  the major number belongs to the URI), so the project's MAJOR.MINOR.PATCH
  becomes lv2:minorVersion 2*MINOR and lv2:microVersion PATCH, and the whole
  version is kept as the DOAP release revision (the writer wrote a minor of
  2 and lost the major number).

Fails when the writer's output does not look as expected, so that a newer
framework is noticed rather than mended wrongly.

  lv2_ttl.py BUNDLE --version X.Y.Z --name NAME
"""
import argparse
import re
import sys
from pathlib import Path


def mend(text, version):
    major, minor, patch = (int(x) for x in version.split("."))
    steps = [
        (r"    lv2:requiredFeature opts:options ,\n\s+<http://lv2plug.in/ns/ext/urid#map> ;\n",
         "    lv2:optionalFeature opts:options ,\n"
         "                        <http://lv2plug.in/ns/ext/urid#map> ;\n"),
        (r"@prefix mod:   <http://moddevices.com/ns/mod#> .\n", ""),
        (r"    mod:brand \"[^\"]*\" ;\n    mod:label \"[^\"]*\" ;\n\n", ""),
        (r"    lv2:microVersion \d+ ;\n    lv2:minorVersion \d+ .\n",
         f"    doap:release [\n        doap:revision \"{major}.{minor}.{patch}\" ;\n    ] ;\n\n"
         f"    lv2:microVersion {patch} ;\n    lv2:minorVersion {2 * minor} .\n"),
    ]
    for pattern, replacement in steps:
        text, n = re.subn(pattern, replacement, text)
        if n != 1:
            raise SystemExit(f"lv2_ttl.py: expected one match of {pattern!r}, found {n}")
    return text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bundle")
    ap.add_argument("--version", required=True)
    ap.add_argument("--name", required=True)
    args = ap.parse_args()
    path = Path(args.bundle) / f"{args.name}_dsp.ttl"
    path.write_text(mend(path.read_text(), args.version))
    return 0


if __name__ == "__main__":
    sys.exit(main())
