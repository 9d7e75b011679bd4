#!/usr/bin/env bash
# Builds every file a user downloads, from the last commit, into dist/ (or the folder given):
# the .deb for amd64 and arm64, the Linux .tar.gz, the Windows zip and installer, and SHA256SUMS.
# The same commit gives the same bytes wherever it is built: time stamps come from the commit
# (SOURCE_DATE_EPOCH), no build folder goes into a program, archives are in a fixed order.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
jobs=$(nproc)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export TZ=UTC LC_ALL=C.UTF-8
version=$(sed -n 's/^project(zanpiku VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
  echo "note: uncommitted changes are not in the release; it is built from $(git rev-parse --short HEAD)" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources exactly as committed, in a folder of their own.
mkdir "$work/src"
git archive --format=tar HEAD | tar -x -C "$work/src"

build() {  # folder, then CMake options
  local dir="$work/$1"; shift
  cmake -S "$work/src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZANPIKU_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}
package() {  # folder, generators
  (cd "$work/$1" && cpack -G "$2" -B "$work/$1/packages" >/dev/null)
}
echo "building zanpiku $version for Linux (amd64)"
build linux
package linux "DEB;TGZ"
echo "building zanpiku $version for Linux (arm64)"
# Linked against the system's libraries, as Debian's packages are (the tests link it statically).
build arm64 -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/aarch64-linux-gnu.cmake" -DCMAKE_EXE_LINKER_FLAGS=""
package arm64 DEB
echo "building zanpiku $version for Windows (x64)"
build win -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-w64-x86_64.cmake"
package win ZIP

files=("zanpiku_${version}_amd64.deb" "zanpiku_${version}_arm64.deb" "zanpiku-${version}-Linux.tar.gz"
       "zanpiku-${version}-win64.zip" "zanpiku-${version}-win64.msi")
cp "$work/linux/packages/${files[0]}" "$work/arm64/packages/${files[1]}" "$work/linux/packages/${files[2]}" \
   "$work/win/packages/${files[3]}" "$work/win/${files[4]}" "$out/"
(cd "$out" && sha256sum "${files[@]}" > SHA256SUMS)
echo "release files in $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS)
