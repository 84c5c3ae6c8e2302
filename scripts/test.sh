#!/usr/bin/env bash
# Builds everything and runs every test: the Windows cross-build, the release
# build with all tests (those of the Windows modules under Wine included), then
# the engine, host, module, conformance and editor tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# fuzz targets (clang's libFuzzer, QUOLVA_FUZZ_SECONDS each) and the race test
# of host, modules and editors under ThreadSanitizer.
source "$(dirname "$0")/deps.sh"
quolva_install_packages

quolva_build_windows

release="$QUOLVA_ROOT/build/test-release"
cmake -S "$QUOLVA_ROOT" -B "$release" -DCMAKE_BUILD_TYPE=Release -DQUOLVA_WINDOWS_BUILD="$QUOLVA_ROOT/build/windows" >/dev/null
cmake --build "$release" -j "$QUOLVA_JOBS"
(cd "$release" && ctest --output-on-failure -j "$QUOLVA_JOBS")

# The gui command's test is left out there: the leak checker finds Mesa's GL
# driver's own allocations left at exit in that separate process.
sanitize="$QUOLVA_ROOT/build/test-sanitize"
cmake -S "$QUOLVA_ROOT" -B "$sanitize" -DCMAKE_BUILD_TYPE=Debug -DQUOLVA_SANITIZE=ON -DQUOLVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$sanitize" -j "$QUOLVA_JOBS"
(cd "$sanitize" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$QUOLVA_JOBS" -L 'unit|host|module|conformance|editor' -E 'editor.cli')

fuzz="$QUOLVA_ROOT/build/fuzz"
CC=clang CXX=clang++ cmake -S "$QUOLVA_ROOT" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLVA_FUZZ=ON \
  -DQUOLVA_BUILD_TESTS=OFF -DQUOLVA_BUILD_BENCH=OFF -DQUOLVA_FUZZ_SECONDS="${QUOLVA_FUZZ_SECONDS:-30}" \
  -DQUOLVA_FUZZ_RUNS="${QUOLVA_FUZZ_RUNS:-100000}" >/dev/null
cmake --build "$fuzz" -j "$QUOLVA_JOBS" --target quolva-fuzz
(cd "$fuzz" && ctest --output-on-failure -j "$QUOLVA_JOBS" -L fuzz)

tsan="$QUOLVA_ROOT/build/tsan"
cmake -S "$QUOLVA_ROOT" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOLVA_TSAN=ON \
  -DQUOLVA_BUILD_TESTS=OFF -DQUOLVA_BUILD_BENCH=OFF >/dev/null
cmake --build "$tsan" -j "$QUOLVA_JOBS" --target quolva-race-test
(cd "$tsan" && ctest --output-on-failure -L tsan)
