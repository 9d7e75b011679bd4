#!/usr/bin/env bash
# The install tree, the desktop launcher, the manual page, and the packages: the .deb and the
# .tar.gz, and the Windows zip, whose zanpiku.exe is run under Wine on the sample.
# Usage: packaging_test.sh SOURCE_DIR BUILD_DIR [WINDOWS_BUILD_DIR WINE]
set -u
src=$(readlink -f "$1")
build=$(readlink -f "$2")
win=${3:-}
wine=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {  # name, then a command that must succeed
  local name=$1; shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    sed 's/^/  | /' "$work/check.out"
  fi
}
# Runs a program on a copy of the sample and compares the list file with the expected bytes.
converts_sample() {  # folder for the copy, then the command
  local folder=$1; shift
  mkdir -p "$folder" && cp "$src/examples/sample.html" "$folder/" || return 1
  "$@" || return 1
  cmp "$src/examples/sample.expected.lst" "$folder/sample.lst"
}

prefix="$work/prefix"
check "cmake --install" cmake --install "$build" --prefix "$prefix"
for f in bin/zanpiku share/man/man1/zanpiku.1 share/applications/zanpiku.desktop share/doc/zanpiku/README.md; do
  check "installed $f" test -f "$prefix/$f"
done
check "installed program is executable" test -x "$prefix/bin/zanpiku"
check "installed program converts the sample" converts_sample "$work/run" "$prefix/bin/zanpiku" "$work/run/sample.html"

launcher="$prefix/share/applications/zanpiku.desktop"
if command -v desktop-file-validate >/dev/null; then
  validate() { out=$(desktop-file-validate "$launcher" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }; }
  check "launcher passes desktop-file-validate" validate
else
  echo "desktop-file-validate is not installed: launcher validation skipped"
fi
check "launcher runs zanpiku on the dropped files" grep -qx 'Exec=zanpiku %F' "$launcher"
check "launcher opens a terminal" grep -qx 'Terminal=true' "$launcher"

manual() {
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/zanpiku.1" >"$work/man.txt" 2>"$work/man.err"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; return 1; }
  for heading in NAME SYNOPSIS DESCRIPTION "LIST FILES" ADDRESSES MESSAGES "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading" "$work/man.txt" || { echo "no section $heading"; return 1; }
  done
}
check "manual page renders without warnings" manual

check "cpack makes the .deb and the .tar.gz" cpack -B "$work/pkg" --config "$build/CPackConfig.cmake"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -1)
tgz=$(ls "$work"/pkg/*.tar.gz 2>/dev/null | head -1)
deb_holds() {
  dpkg-deb -c "$deb" >"$work/deb.list" || return 1
  for f in ./usr/bin/zanpiku ./usr/share/man/man1/zanpiku.1 ./usr/share/applications/zanpiku.desktop; do
    grep -q " $f\$" "$work/deb.list" || { echo "missing $f"; return 1; }
  done
  dpkg-deb -x "$deb" "$work/debroot"
}
check ".deb holds the program, the manual and the launcher" deb_holds
check "program from the .deb converts the sample" converts_sample "$work/run-deb" "$work/debroot/usr/bin/zanpiku" "$work/run-deb/sample.html"
tgz_holds() {
  mkdir -p "$work/tgz" && tar xzf "$tgz" -C "$work/tgz" || return 1
  ls "$work"/tgz/*/bin/zanpiku "$work"/tgz/*/share/man/man1/zanpiku.1 "$work"/tgz/*/share/applications/zanpiku.desktop
}
check ".tar.gz holds the installed tree" tgz_holds

if [ -n "$win" ]; then
  check "cpack makes the Windows zip" cpack -B "$work/winpkg" --config "$win/CPackConfig.cmake"
  zip=$(ls "$work"/winpkg/*.zip 2>/dev/null | head -1)
  zip_holds() {
    mkdir -p "$work/zip" && unzip -q "$zip" -d "$work/zip" || return 1
    ls "$work"/zip/*/zanpiku.exe "$work"/zip/*/README.md
  }
  check "zip holds zanpiku.exe and the README" zip_holds
  run_exe() {
    local exe
    exe=$(ls "$work"/zip/*/zanpiku.exe)
    LC_ALL=ja_JP.UTF-8 WINEDEBUG=-all setsid "$wine" "$exe" "Z:${work//\//\\}\\run-win\\sample.html" </dev/null >/dev/null
  }
  check "zanpiku.exe from the zip converts the sample under Wine" converts_sample "$work/run-win" run_exe
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
