#!/usr/bin/env bash
# Builds and runs every test: native, with sanitizers, with the portable scanner, the Windows
# program cross-built with MinGW-w64 and run under Wine, and an aarch64 build under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# What a fresh machine lacks is installed here (as root, from Debian's packages).
bash scripts/install_deps.sh

# Every build is one of CMakePresets.json's, in build-test-PRESET; the tests are required there.
configure_and_build() {  # preset
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs" >/dev/null
}
# A test skipped for want of something this command installs fails instead: a missing install step.
export ZANPIKU_NO_SKIPS=1
passed=0 skipped=0
run_ctest() {  # preset, then ctest options; adds the tests that ran and passed, and the skipped ones
    local dir="build-test-$1" preset=$1; shift
    ctest --preset "$preset" "$@" 2>&1 | tee "$dir/ctest.log"
    local n s
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -1)
    # CTest counts a skipped test among the passed ones; it lists each as "(Skipped)".
    s=$(sed -n '/The following tests did not run:/,$p' "$dir/ctest.log" | grep -c '(Skipped)$' || true)
    passed=$((passed + ${n:-0} - s))
    skipped=$((skipped + s))
    # Under Wine and qemu the unit tests run as one CTest test: the tests GoogleTest skipped there
    # are counted from its own summary.
    if [ "$preset" = win ] || [ "$preset" = arm ]; then
        local g
        g=$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:.*/\1/p' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }' || true)
        skipped=$((skipped + ${g:-0}))
    fi
}
run_suite() {  # preset
    echo "=== build-test-$1"
    configure_and_build "$1"
    run_ctest "$1" -j "$jobs"
}

# Windows: one Wine prefix for the whole run, created once, with its server kept running.
win_dir="$PWD/build-test-win"
configure_and_build win
export WINEPREFIX="$win_dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The server is kept running for the whole run (without it every run of the program waits for a
# server to start). It needs the prefix's folder to exist, and must start before wineboot starts
# a server of its own.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's services must be running before any test: started by a test's program, they would keep
# CTest's output pipe open, and CTest would wait for it for ever. wineboot starts them, with
# nothing of ours open; once it returned at once without doing so, so it is tried until they run.
services_up() {
  local p
  for p in $(pgrep -f 'services\.exe'); do
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" 2>/dev/null && return 0
  done
  return 1
}
for _ in 1 2 3 4 5; do
  wineboot -i </dev/null >/dev/null 2>&1 || true
  services_up && break
  sleep 2
done
services_up || { echo "Wine's services did not start in $WINEPREFIX"; exit 1; }
echo "=== $win_dir (unit tests under Wine)"
# A test that still hangs fails after half an hour (the preset's time-out) rather than holding up
# the whole run.
run_ctest win

# 64-bit ARM: cross-built, the unit tests (kernels, scanner, differential) and the fuzz
# replayers run under qemu-aarch64. Emulated speed means nothing; correctness there does.
echo "=== build-test-arm (unit tests under qemu-aarch64)"
configure_and_build arm
run_ctest arm -j "$jobs"

# The release build tests the Windows program built above under Wine too.
run_suite release
run_suite sanitize
run_suite portable
# ThreadSanitizer over large files scanned in pieces on several threads: the piece tests, the
# fault and end-to-end tests of the whole program, and the fuzz replays. (The scanner's
# exhaustive tests run on one thread and take hours under it.)
echo "=== build-test-tsan"
configure_and_build tsan
run_ctest tsan -j "$jobs"

# The fuzzers, built with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# each for a bounded time from its seed corpus.
fuzz_dir=build-test-fuzz
fuzz_seconds=${FUZZ_SECONDS:-20}
echo "=== $fuzz_dir (each fuzzer ${fuzz_seconds}s)"
configure_and_build fuzz
# The documents the end-to-end tests make, and their XML parts, join the seed corpora.
made="$fuzz_dir/made"
rm -rf "$made"
ZANPIKU_CORPUS_DIR="$PWD/$made" build-test-release/tests/zanpiku_e2e_tests \
    --gtest_filter=Program.DocumentFixturesAreWhatZipToolsRead >"$fuzz_dir/made.log" 2>&1 || { cat "$fuzz_dir/made.log"; exit 1; }
for target in scanner pieces paths command_line terminal_keys shown_name gzip zip xml; do
    mkdir -p "$fuzz_dir/found/$target"
    log="$fuzz_dir/fuzz_$target.log"
    if ! "$fuzz_dir/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            "$fuzz_dir/found/$target" "fuzz/corpus/$target" $(test -d "$made/$target" && echo "$made/$target") >"$log" 2>&1; then
        tail -40 "$log"
        echo "fuzz_$target: FAILED"
        exit 1
    fi
    echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs' "$log"), no failure"
    passed=$((passed + 1))
done
echo "total: $passed passed, 0 failed, $skipped skipped"
