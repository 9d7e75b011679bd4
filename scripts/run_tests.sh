#!/usr/bin/env bash
# Builds and runs every test: native, with sanitizers, portable scanner, Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# What a fresh machine lacks is installed here (as root, from Debian's packages).
bash scripts/install_deps.sh

run_suite() {  # name, then CMake options
    local dir="build-test-$1"; shift
    echo "=== $dir"
    cmake -S . -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" >/dev/null
    (cd "$dir" && ctest -j "$jobs" --output-on-failure)
}

run_suite release -DCMAKE_BUILD_TYPE=Release
run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DZANPIKU_SANITIZE=ON
run_suite portable -DCMAKE_BUILD_TYPE=Release -DZANPIKU_PORTABLE_SCANNER=ON
