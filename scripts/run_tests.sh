#!/usr/bin/env bash
# Builds and runs every test: native, with sanitizers, with the portable scanner, the Windows
# program cross-built with MinGW-w64 and run under Wine, and an aarch64 build under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# What a fresh machine lacks is installed here (as root, from Debian's packages).
bash scripts/install_deps.sh

configure_and_build() {  # folder, then CMake options; the tests are required here
    local dir="$1"; shift
    cmake -S . -B "$dir" -DZANPIKU_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
}
# A test skipped for want of something this command installs fails instead: a missing install step.
export ZANPIKU_NO_SKIPS=1
passed=0 skipped=0
run_ctest() {  # folder, then ctest options; adds the tests that ran and passed, and the skipped ones
    local dir="$1"; shift
    (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$dir/ctest.log"
    local n s
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$dir/ctest.log" | tail -1)
    # CTest counts a skipped test among the passed ones; it lists each as "(Skipped)".
    s=$(sed -n '/The following tests did not run:/,$p' "$dir/ctest.log" | grep -c '(Skipped)$' || true)
    passed=$((passed + ${n:-0} - s))
    skipped=$((skipped + s))
}
run_suite() {  # name, then CMake options
    local dir="build-test-$1"; shift
    echo "=== $dir"
    configure_and_build "$dir" "$@"
    run_ctest "$dir" -j "$jobs"
}

# Windows: one Wine prefix for the whole run, created once, with its server kept running.
win_dir="$PWD/build-test-win"
configure_and_build "$win_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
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
# A test that still hangs fails after half an hour rather than holding up the whole run.
run_ctest "$win_dir" --timeout 1800

# 64-bit ARM: cross-built, the unit tests (kernels, scanner, differential) and the fuzz
# replayers run under qemu-aarch64. Emulated speed means nothing; correctness there does.
arm_dir=build-test-arm
echo "=== $arm_dir (unit tests under qemu-aarch64)"
configure_and_build "$arm_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
run_ctest "$arm_dir" -j "$jobs"

run_suite release -DCMAKE_BUILD_TYPE=Release -DZANPIKU_BENCH=ON -DZANPIKU_WIN_EXE="$win_dir/zanpiku.exe"
run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DZANPIKU_SANITIZE=ON
run_suite portable -DCMAKE_BUILD_TYPE=Release -DZANPIKU_PORTABLE_SCANNER=ON
# ThreadSanitizer over large files scanned in pieces on several threads: the piece tests, the
# fault and end-to-end tests of the whole program, and the fuzz replays. (The scanner's
# exhaustive tests run on one thread and take hours under it.)
tsan_dir=build-test-tsan
echo "=== $tsan_dir"
configure_and_build "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANPIKU_TSAN=ON
run_ctest "$tsan_dir" -j "$jobs" -R "^(Pieces|Faults|Program|Limits|replay_fuzz)"

# The fuzzers, built with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# each for a bounded time from its seed corpus.
fuzz_dir=build-test-fuzz
fuzz_seconds=${FUZZ_SECONDS:-20}
echo "=== $fuzz_dir (each fuzzer ${fuzz_seconds}s)"
CC=clang CXX=clang++ configure_and_build "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANPIKU_LIBFUZZER=ON
for target in scanner paths command_line terminal_keys; do
    mkdir -p "$fuzz_dir/found/$target"
    log="$fuzz_dir/fuzz_$target.log"
    if ! "$fuzz_dir/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            "$fuzz_dir/found/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -40 "$log"
        echo "fuzz_$target: FAILED"
        exit 1
    fi
    echo "fuzz_$target: $(grep -m1 -o 'Done [0-9]* runs' "$log"), no failure"
    passed=$((passed + 1))
done
echo "total: $passed passed, 0 failed, $skipped skipped"
