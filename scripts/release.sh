#!/usr/bin/env bash
# Builds every file a user downloads, from the last commit, into dist/ (or the folder given):
# the .deb for amd64 and arm64, the Linux .tar.gz, the Windows zip and installer, and SHA256SUMS.
# The same commit gives the same bytes wherever it is built: time stamps are the release's date
# (SOURCE_DATE_EPOCH), no build folder goes into a program, archives are in a fixed order.
#
# Signing, only where the environment gives a key (otherwise the files are unsigned, as always):
#   ZANPIKU_SIGN_PKCS12, ZANPIKU_SIGN_PASSWORD_FILE  a code-signing certificate and key, and a
#       file holding its password: zanpiku.exe (before it goes into the zip and the installer)
#       and the installer get an Authenticode signature (SHA-256), signed at the release's date,
#       so the same key gives the same bytes
#   ZANPIKU_PROJECT_URL      the address named in those signatures
#   ZANPIKU_TIMESTAMP_URL    an RFC 3161 time-stamp server (the signatures then differ each time)
#   ZANPIKU_GPG_KEY          an OpenPGP key (as gpg names it): SHA256SUMS.asc, a detached signature
# ZANPIKU_RELEASE_URL is the folder where the files will be published, for the winget manifest
# (dist/winget/manifests/...), which is written with every release.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-dist}" && cd "${1:-dist}" && pwd)
jobs=$(nproc)
# Every file of the release is stamped with the release's date, from its one place: the newest
# entry of doc/changelog (as Debian takes it), which the manual pages and readme.txt carry too.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l doc/changelog -S Timestamp)
export TZ=UTC LC_ALL=C.UTF-8
# The release files are for everyone to read, and their bytes must not depend on the builder's
# umask (a folder's mode goes into the archives).
umask 022
# Nor on the builder's own compilers and flags, which CMake would take from the environment: the
# release is built with the project's flags and the compilers the toolchain files name.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR
version=$(sed -n 's/^project(zanpiku VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
  echo "note: uncommitted changes are not in the release; it is built from $(git rev-parse --short HEAD)" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources exactly as committed, in a folder of their own.
mkdir "$work/src"
# Line ends as committed, whatever the builder's git does with them in its own checkouts.
git -c core.autocrlf=false -c core.eol=lf archive --format=tar HEAD | tar -x -C "$work/src"

build() {  # folder, then CMake options
  local dir="$work/$1"; shift
  cmake -S "$work/src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZANPIKU_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}
# The archives are made under fakeroot: CPack's .tar.gz and zip otherwise record the building
# user's owner in every entry (the zip in its Unix extra fields), so a release built by any user
# but root would differ from one built by root, and its entries would unpack owned by a stranger.
package() {  # folder, generators, then more cpack options
  local dir="$work/$1" generators=$2; shift 2
  (cd "$dir" && fakeroot cpack -G "$generators" "$@" -B "$dir/packages" >/dev/null)
}
echo "building zanpiku $version for Linux (amd64)"
build linux
package linux "DEB;TGZ"
echo "building zanpiku $version for Linux (arm64)"
# Linked against the system's libraries, as Debian's packages are (the tests link it statically).
build arm64 -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/aarch64-linux-gnu.cmake" -DCMAKE_EXE_LINKER_FLAGS="" \
    -DZLIB_USE_STATIC_LIBS=OFF
package arm64 DEB
# An Authenticode signature, when a key is given; the signing time is the release's date.
signing=${ZANPIKU_SIGN_PKCS12:+yes}
sign() {  # file
  local args=(-pkcs12 "$ZANPIKU_SIGN_PKCS12" -readpass "${ZANPIKU_SIGN_PASSWORD_FILE:?set with ZANPIKU_SIGN_PKCS12}"
              -h sha256 -n Zanpiku -time "$SOURCE_DATE_EPOCH")
  [ -n "${ZANPIKU_PROJECT_URL:-}" ] && args+=(-i "$ZANPIKU_PROJECT_URL")
  [ -n "${ZANPIKU_TIMESTAMP_URL:-}" ] && args+=(-ts "$ZANPIKU_TIMESTAMP_URL")
  osslsigncode sign "${args[@]}" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
echo "building zanpiku $version for Windows (x64)"
# The program first, stripped (and signed, when a key is given) before the installer and the zip
# take it in: both hold the very same program. Stripping after signing would break the signature.
cmake -S "$work/src" -B "$work/win" -DCMAKE_BUILD_TYPE=Release -DZANPIKU_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$work/win" -j "$jobs" --target zanpiku >/dev/null
x86_64-w64-mingw32-strip "$work/win/zanpiku.exe"
if [ -n "$signing" ]; then
  sign "$work/win/zanpiku.exe"
  echo "zanpiku.exe signed"
fi
build win -DCMAKE_TOOLCHAIN_FILE="$work/src/cmake/mingw-w64-x86_64.cmake"
package win ZIP -D CPACK_STRIP_FILES=OFF
if [ -n "$signing" ]; then
  sign "$work/win/zanpiku-${version}-win64.msi"
  echo "the installer signed"
fi

files=("zanpiku_${version}_amd64.deb" "zanpiku_${version}_arm64.deb" "zanpiku-${version}-Linux.tar.gz"
       "zanpiku-${version}-win64.zip" "zanpiku-${version}-win64.msi")
cp "$work/linux/packages/${files[0]}" "$work/arm64/packages/${files[1]}" "$work/linux/packages/${files[2]}" \
   "$work/win/packages/${files[3]}" "$work/win/${files[4]}" "$out/"
(cd "$out" && sha256sum "${files[@]}" > SHA256SUMS)
rm -f "$out/SHA256SUMS.asc"
if [ -n "${ZANPIKU_GPG_KEY:-}" ]; then
  # Made at the release's date, so the same key gives the same signature (a key newer than the
  # release cannot sign it: gpg says so, and the release stops).
  gpg --batch --yes --quiet --local-user "$ZANPIKU_GPG_KEY" --faked-system-time "${SOURCE_DATE_EPOCH}!" \
    --armor --detach-sign --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS"
  echo "SHA256SUMS signed"
fi
rm -rf "$out/winget"
bash "$work/src/scripts/winget_manifest.sh" "$version" "$out/${files[4]}" "$out/winget" "${ZANPIKU_RELEASE_URL:-}"
echo "release files in $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS ${ZANPIKU_GPG_KEY:+SHA256SUMS.asc})
