#!/usr/bin/env bash
# The release command as a user meets its files: run in two clones in different folders (the
# second as another builder would run it), it gives the same bytes; the checksums verify; each
# package holds what it should, its entries owned by root, lintian finds no error in the .debs,
# and the programs in them convert the sample (the arm64 one under qemu-aarch64).
# Usage: release_test.sh SOURCE_DIR
set -u
src=$(readlink -f "$1")
git -C "$src" rev-parse HEAD >/dev/null 2>&1 ||
  { echo "not a git checkout: skipped"; [ -n "${ZANPIKU_NO_SKIPS:-}" ] && exit 1; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/checks.sh"
version=$(sed -n 's/^project(zanpiku VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
files=("zanpiku_${version}_amd64.deb" "zanpiku_${version}_arm64.deb" "zanpiku-${version}-Linux.tar.gz"
       "zanpiku-${version}-win64.zip" "zanpiku-${version}-win64.msi" SHA256SUMS)

release_in() {  # folder for the clone
  git clone -q "$src" "$1" && (cd "$1" && bash scripts/release.sh)
}
# The second clone is built as another builder's machine may have it: umask 077, compiler flags
# of its own in the environment, git set to write CR LF line ends, and, when the test runs as
# root, another user (nobody). Whatever of the builder reaches the files (a folder's mode, an
# archive's owners, the flags, the line ends) shows as a difference.
release_as_another() {  # folder for the clone
  git clone -q "$src" "$1" || return 1
  local builder=(env CFLAGS=-O0 CXXFLAGS=-O0 LDFLAGS=-Wl,--no-relax
                 GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=core.autocrlf GIT_CONFIG_VALUE_0=true)
  if [ "$(id -u)" -eq 0 ]; then
    chmod 711 "$work" && chown -R 65534:65534 "$work/b" || return 1
    builder=(setpriv --reuid=65534 --regid=65534 --clear-groups "${builder[@]}" HOME="$work/b")
  fi
  "${builder[@]}" bash -c 'umask 077 && cd "$1" && bash scripts/release.sh' release "$1"
}
check "the release command runs in a clone" release_in "$work/a/clone"
check "the release command runs in a second clone, elsewhere, as another builder would" \
  release_as_another "$work/b/much/deeper/second"
one="$work/a/clone/dist" two="$work/b/much/deeper/second/dist"
all_there() { for f in "${files[@]}"; do [ -s "$one/$f" ] || { echo "missing $f"; return 1; }; done; }
check "every release file is there" all_there
same_bytes() { for f in "${files[@]}"; do cmp "$one/$f" "$two/$f" || return 1; done; }
check "two clones give the same bytes" same_bytes
check "the checksums verify" sh -c "cd '$one' && sha256sum -c SHA256SUMS"
check "SHA256SUMS names exactly the five files" sh -c "[ \$(wc -l < '$one/SHA256SUMS') -eq 5 ]"

converts() {  # folder, then the command
  local folder=$1; shift
  mkdir -p "$folder" && cp "$src/examples/sample.html" "$folder/" && "$@" "$folder/sample.html" >/dev/null &&
    cmp "$src/examples/sample.expected.lst" "$folder/sample.lst"
}
for arch in amd64 arm64; do
  deb="$one/zanpiku_${version}_$arch.deb"
  check "$arch .deb says $arch" test "$(dpkg-deb -f "$deb" Architecture)" = "$arch"
  lintian_clean() { lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges"; [ "${PIPESTATUS[0]}" -eq 0 ]; }
  check "lintian finds no error in the $arch .deb" lintian_clean
  mkdir -p "$work/$arch" && dpkg-deb -x "$deb" "$work/$arch"
  check "the $arch .deb holds the licence and both manual pages" \
    ls "$work/$arch/usr/share/doc/zanpiku/copyright" "$work/$arch/usr/share/man/man1/zanpiku.1.gz" \
       "$work/$arch/usr/share/man/ja/man1/zanpiku.1.gz"
done
# Hardened as Debian builds its packages (dpkg-buildflags with every feature on). Debian's own
# start files carry no control-flow marks, so no program linked here can show them: that one
# check is left out (the code is built with -fcf-protection all the same).
for arch in amd64 arm64; do
  check "the $arch program is hardened as Debian builds" hardening-check --nocfprotection "$work/$arch/usr/bin/zanpiku"
done
# What can be checked of control-flow protection: the x86-64 program's functions begin with the
# endbr64 instruction that indirect branches must land on. No IBT or SHSTK note marks the program
# (Debian 12's start files carry none), so the kernel does not enforce them.
endbr_at_entries() {
  # The packaged program is stripped: its functions are counted by the instruction itself (the
  # program has some two hundred; without -fcf-protection it has none).
  local n
  n=$(objdump -d --no-show-raw-insn "$work/amd64/usr/bin/zanpiku" | grep -c endbr64)
  [ "$n" -ge 100 ] || { echo "only $n endbr64 instructions"; return 1; }
  ! readelf -n "$work/amd64/usr/bin/zanpiku" | grep -qE "IBT|SHSTK" ||
    { echo "the program now carries an IBT or SHSTK note: say so in the documents"; return 1; }
}
check "the amd64 program's functions begin with endbr64, and no note asks the kernel to enforce it" endbr_at_entries
pe_hardened() {  # the program in the zip: address space randomization (high entropy), no-execute data
  mkdir -p "$work/pe" && unzip -q -o "$one/zanpiku-${version}-win64.zip" -d "$work/pe" || return 1
  x86_64-w64-mingw32-objdump -p "$(find "$work/pe" -name zanpiku.exe | head -1)" > "$work/pe.header" || return 1
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qw "$flag" "$work/pe.header" || { echo "no $flag"; grep -A6 DllCharacteristics "$work/pe.header"; return 1; }
  done
}
check "zanpiku.exe asks for address space randomization and no-execute data" pe_hardened
check "the amd64 program converts the sample" converts "$work/run-amd64" "$work/amd64/usr/bin/zanpiku"
check "the arm64 program is for 64-bit ARM" sh -c "file '$work/arm64/usr/bin/zanpiku' | grep -q 'ARM aarch64'"
if command -v qemu-aarch64 >/dev/null; then
  check "the arm64 program converts the sample under qemu-aarch64" \
    converts "$work/run-arm64" qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/arm64/usr/bin/zanpiku"
fi
tgz_fixed() {  # every entry owned by root, in a fixed order
  tar tvzf "$one/zanpiku-${version}-Linux.tar.gz" > "$work/tgz.list" || return 1
  ! grep -v ' root/root ' "$work/tgz.list" && tar tzf "$one/zanpiku-${version}-Linux.tar.gz" | grep -q '/bin/zanpiku$'
}
check "the .tar.gz holds the tree, owned by root" tgz_fixed
zip_holds() {
  unzip -l "$one/zanpiku-${version}-win64.zip" > "$work/zip.list" || return 1
  for f in zanpiku.exe readme.txt LICENSE.txt; do grep -q "/$f\$" "$work/zip.list" || { echo "no $f"; return 1; }; done
}
check "the zip holds zanpiku.exe, readme.txt and LICENSE.txt" zip_holds
zip_owned_by_root() {  # every entry's Unix owner (the 0x7875 extra field) is uid 0, gid 0
  zipinfo -v "$one/zanpiku-${version}-win64.zip" > "$work/zip.fields" || return 1
  grep -A1 '0x7875' "$work/zip.fields" | grep -v '0x7875\|^--' > "$work/zip.owners"
  [ -s "$work/zip.owners" ] && ! grep -vx ' *01 04 00 00 00 00 04 00 00 00 00\.' "$work/zip.owners"
}
check "the zip's entries are owned by root" zip_owned_by_root
msi_holds() {
  msiinfo export "$one/zanpiku-${version}-win64.msi" Property | grep -q "^ProductVersion	$version" || return 1
  msiinfo export "$one/zanpiku-${version}-win64.msi" File > "$work/msi.files" || return 1
  for f in zanpiku.exe readme.txt LICENSE.txt; do grep -q "	$f	" "$work/msi.files" || { echo "no $f"; return 1; }; done
}
check "the installer is version $version and holds the program, readme.txt and LICENSE.txt" msi_holds
same_program_and_readme() {  # the installer's zanpiku.exe and readme.txt are the zip's, byte for byte
  mkdir -p "$work/msi-files" "$work/zip-files" || return 1
  (cd "$work/msi-files" && msiextract "$one/zanpiku-${version}-win64.msi" >/dev/null) || return 1
  unzip -q -o "$one/zanpiku-${version}-win64.zip" -d "$work/zip-files" || return 1
  local f from_msi from_zip
  for f in zanpiku.exe readme.txt; do
    from_msi=$(find "$work/msi-files" -name "$f" | head -1)
    from_zip=$(find "$work/zip-files" -name "$f" | head -1)
    cmp "$from_msi" "$from_zip" || { echo "$f differs: $(stat -c %s "$from_msi") bytes in the installer, $(stat -c %s "$from_zip") in the zip"; return 1; }
  done
  x86_64-w64-mingw32-objdump -h "$from_zip" | grep -q '\.debug' && { echo "zanpiku.exe is not stripped"; return 1; }
  return 0
}
check "the installer and the zip hold the same stripped zanpiku.exe and the same readme.txt" same_program_and_readme
msi_stamped() {  # created and last saved at the release's date (the changelog's), not when it was built
  local at; at=$(TZ=UTC date -d "@$(dpkg-parsechangelog -l "$src/doc/changelog" -S Timestamp)" '+%a %b %e %H:%M:%S %Y')
  TZ=UTC msiinfo suminfo "$one/zanpiku-${version}-win64.msi" > "$work/suminfo" || return 1
  grep -qx "Created: $at" "$work/suminfo" && grep -qx "Last saved: $at" "$work/suminfo" ||
    { cat "$work/suminfo"; echo "expected $at"; return 1; }
}
check "the installer's time stamps are the release's date" msi_stamped
unsigned() {  # without keys nothing is signed
  [ ! -e "$one/SHA256SUMS.asc" ] || { echo "SHA256SUMS.asc made without a key"; return 1; }
  ! osslsigncode verify -in "$one/zanpiku-${version}-win64.msi" >/dev/null 2>&1 || { echo "the installer is signed"; return 1; }
  mkdir -p "$work/zip" && unzip -q -o "$one/zanpiku-${version}-win64.zip" -d "$work/zip" &&
    ! osslsigncode verify -in "$(find "$work/zip" -name zanpiku.exe | head -1)" >/dev/null 2>&1
}
check "without keys nothing is signed" unsigned
manifest="$one/winget/manifests/z/Zanpiku/Zanpiku/$version"
check "the winget manifest validates and names this installer" /usr/bin/python3 "$src/tests/system/check_winget.py" \
  "$manifest" "$one/zanpiku-${version}-win64.msi" "$src/tests/system/winget-schemas/v1.10.0" "$version"
check "without a release address the manifest says so" grep -q "release-url-not-set" "$manifest/Zanpiku.Zanpiku.installer.yaml"
check "two clones give the same winget manifest" diff -r "$one/winget" "$two/winget"

checks_done
