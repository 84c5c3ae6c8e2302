#!/usr/bin/env bash
# Sets everything up, builds the plug-ins for Linux and Windows, lays them out
# in dist/ and renders the bundled demo loop through the Linux ones.
source "$(dirname "$0")/deps.sh"
quolva_install_packages

build="$QUOLVA_ROOT/build/release"
cmake -S "$QUOLVA_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUOLVA_BUILD_TESTS=OFF -DQUOLVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$QUOLVA_JOBS"
quolva_build_windows

# One folder per system, with one folder per format whose contents go straight
# into that system's folder for the format.
dist="$QUOLVA_ROOT/dist"
rm -rf "$dist/linux-x86_64" "$dist/windows-x64"
lay_out() {
  local tree="$1" to="$2" format
  for format in clap vst3 lv2; do
    if [ -d "$tree/$format" ]; then
      mkdir -p "$to/$format"
      cp -r "$tree/$format"/*."$format" "$to/$format/"
    fi
  done
  # Our licence and the notices of what the modules link statically.
  cp "$QUOLVA_ROOT/LICENSE" "$tree/THIRD-PARTY-NOTICES.txt" "$to/"
}
lay_out "$build" "$dist/linux-x86_64"
lay_out "$QUOLVA_ROOT/build/windows" "$dist/windows-x64"
echo "Plug-ins, version $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"):"
echo "  $dist/linux-x86_64/clap/   -> ~/.clap"
echo "  $dist/linux-x86_64/vst3/   -> ~/.vst3"
echo "  $dist/linux-x86_64/lv2/    -> ~/.lv2"
echo "  $dist/windows-x64/clap/    -> %COMMONPROGRAMFILES%\\CLAP"
echo "  $dist/windows-x64/vst3/    -> %COMMONPROGRAMFILES%\\VST3"

# The demo loop through the plug-ins, then the manual's plots from renders
# through the built modules (docs/plots) and the release packages (dist/).
out="$QUOLVA_ROOT/out/demo"
host="$build/host/quolva-host"
/usr/bin/python3 "$QUOLVA_ROOT/tools/render_demo.py" --host "$host" --clap-dir "$build/clap" --out "$out"
/usr/bin/python3 "$QUOLVA_ROOT/tools/make_plots.py" --host "$host" --clap-dir "$build/clap" \
  --demo "$out" --out "$QUOLVA_ROOT/docs/plots"
echo "Manual: $QUOLVA_ROOT/docs/manual.md (plots in docs/plots)"
echo "Packages:"
/usr/bin/python3 "$QUOLVA_ROOT/tools/package.py" --version "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" \
  --linux "$build" --windows "$QUOLVA_ROOT/build/windows" --out "$dist"
