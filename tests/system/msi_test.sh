#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix: it installs per user, makes the three
# shortcuts to the program, the installed program converts a file, a newer version replaces an
# older in place, an older one is refused over a newer, and uninstalling leaves nothing of it.
# Usage: msi_test.sh WINDOWS_BUILD_DIR WINE SOURCE_DIR
set -u
build=$(readlink -f "$1")
wine=$2
src=$(readlink -f "$3")
msi=$(ls "$build"/zanpiku-*-win64.msi 2>/dev/null | head -1)
[ -n "$msi" ] || { echo "FAILED: no installer in $build"; exit 1; }
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" HOME="$work/home" WINEDEBUG=-all
# Wine's own menu builder stays off, so that only what the installer made is there to check.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$HOME"
# A file of the user's own on the desktop, which nothing may touch.
echo "mine" > "$HOME/notes.txt"
wineboot -i >/dev/null 2>&1
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/* | grep -v '/Public$' | head -1)
user=$(basename "$user_dir")
program_dir="$user_dir/AppData/Local/Programs/Zanpiku"
program_win="C:\\users\\$user\\AppData\\Local\\Programs\\Zanpiku\\zanpiku.exe"
links=("$user_dir/Desktop/Zanpiku.lnk" "$user_dir/AppData/Roaming/Microsoft/Windows/SendTo/Zanpiku.lnk"
       "$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zanpiku.lnk")
source "$(dirname "$0")/checks.sh"
# msiexec, with what it did shown where it fails: its exit status and the end of a verbose log
# (a log named by the caller is kept for the caller to read).
msiexec() {
  local rc=0 log="$work/msiexec.log"
  # Only this call's own log is shown: one left by an earlier call would mislead.
  rm -f "$log"
  case " $* " in *" /l"*) "$wine" msiexec "$@" </dev/null || rc=$? ;;
    *) "$wine" msiexec "$@" /l\*v "Z:${work//\//\\}\\msiexec.log" </dev/null || rc=$? ;; esac
  if [ "$rc" -ne 0 ]; then
    echo "msiexec $* ended with $rc"
    [ -f "$log" ] && tr -d '\r' < "$log" | tail -n 40
  fi
  return "$rc"
}
# Whether exactly N products named Zanpiku are registered; otherwise what the registry lists is
# shown, so that a failure says how many there were, or that the query itself failed.
registered() {
  local listing count
  listing=$("$wine" reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>&1 | tr -d '\r')
  count=$(printf '%s\n' "$listing" | grep -c 'ProductName.*Zanpiku')
  [ "$count" -eq "$1" ] || { echo "$count products registered, not $1; the registry lists:"; printf '%s\n' "$listing"; return 1; }
}

# An older version of the same installer: 0.9.0, whose readme says so.
old_dir="$work/old"
mkdir -p "$old_dir"
cp "$build/zanpiku.exe" "$build/LICENSE.txt" "$src/win/zanpiku.ico" "$old_dir/"
echo "old readme" > "$old_dir/readme.txt"
sed -e 's/ Version="[0-9.]*"/ Version="0.9.0"/' \
    -e 's/Product Id="[0-9A-F-]*"/Product Id="6D1C2B0E-5A47-5E54-9B0B-0E7A6C9D0900"/' \
    "$build/zanpiku.wxs" > "$old_dir/zanpiku.wxs"
build_older() {
  sh "$src/win/build_msi.sh" wixl msibuild "$work/zanpiku-0.9.0-win64.msi" "$old_dir/zanpiku.wxs" \
     6D1C2B0E-5A47-5E54-9B0B-0E7A6C9D0901 0.9.0 \
     "$old_dir/zanpiku.exe" "$old_dir/readme.txt" "$old_dir/LICENSE.txt" "$old_dir/zanpiku.ico" &&
    [ -s "$work/zanpiku-0.9.0-win64.msi" ]
}

installed_whole() {
  for f in zanpiku.exe readme.txt LICENSE.txt; do [ -f "$program_dir/$f" ] || { echo "missing $f"; return 1; }; done
  cmp "$build/zanpiku.exe" "$program_dir/zanpiku.exe" && cmp "$build/readme.txt" "$program_dir/readme.txt"
}
shortcuts_point_at_program() {
  local link target
  for link in "${links[@]}"; do
    [ -f "$link" ] || { echo "missing $link"; return 1; }
    target=$(python3 "$src/tests/system/read_lnk.py" "$link") || return 1
    [ "${target,,}" = "${program_win,,}" ] || { echo "$link points at $target"; return 1; }
  done
}
installed_program_converts() {
  mkdir -p "$work/run" && cp "$src/examples/sample.html" "$work/run/" || return 1
  local out rc=0
  out=$(LC_ALL=ja_JP.UTF-8 "$wine" "$program_win" "Z:${work//\//\\}\\run\\sample.html" </dev/null 2>&1) || rc=$?
  cmp "$src/examples/sample.expected.lst" "$work/run/sample.lst" ||
    { echo "the program ended with $rc and printed:"; printf '%s\n' "$out"; ls -la "$work/run"; return 1; }
}
nothing_left() {
  [ ! -e "$program_dir" ] || { echo "$program_dir is still there"; ls -A "$program_dir"; return 1; }
  local link
  for link in "${links[@]}"; do [ ! -e "$link" ] || { echo "$link is still there"; return 1; }; done
  registered 0 || { echo "still registered"; return 1; }
  ! "$wine" reg query 'HKCU\Software\Zanpiku' >/dev/null 2>&1 || { echo "HKCU\\Software\\Zanpiku is still there"; return 1; }
  [ "$(cat "$HOME/notes.txt")" = mine ] || { echo "the user's own file was touched"; return 1; }
  cmp "$src/examples/sample.expected.lst" "$work/run/sample.lst" || { echo "the list the user made is gone"; return 1; }
}

check "msiexec /i /qn installs for the user" msiexec /i "$msi" /qn
check "the program, readme.txt and LICENSE.txt are in %LOCALAPPDATA%\\Programs\\Zanpiku" installed_whole
check "the desktop, Send to and Start menu shortcuts point at the program" shortcuts_point_at_program
check "one product is registered" registered 1
check "the installed program converts a file" installed_program_converts
check "msiexec /x /qn uninstalls" msiexec /x "$msi" /qn
check "nothing of it is left, and the user's files stay" nothing_left

check "the older installer is built" build_older
check "the older version installs" msiexec /i "$work/zanpiku-0.9.0-win64.msi" /qn
check "the older version is in place" grep -q "old readme" "$program_dir/readme.txt"
check "the newer version installs over it" msiexec /i "$msi" /qn
upgraded() { installed_whole && registered 1; }
check "after the upgrade: the new program, one product" upgraded
check "after the upgrade: the shortcuts point at the program" shortcuts_point_at_program
# The downgrade is tried: the older installer finds the newer product installed and stops at
# its launch condition, whose message gives the reason (shown when not run quietly); nothing
# changes.
refused() {
  local log="$work/downgrade.log" newer
  ! msiexec /i "$work/zanpiku-0.9.0-win64.msi" /qn /l\* "Z:${work//\//\\}\\downgrade.log" || { echo "the older version installed"; return 1; }
  newer=$(msiinfo export "$msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
  grep -q "WIX_DOWNGRADE_DETECTED = $newer" "$log" || { echo "the log names no newer product $newer"; cat "$log"; return 1; }
  grep -qE "Action ended .*: LaunchConditions\. Return value [^1]" "$log" || { echo "no launch condition stopped it"; cat "$log"; return 1; }
  msiinfo export "$work/zanpiku-0.9.0-win64.msi" LaunchCondition | grep -q "A newer version of Zanpiku is already installed" ||
    { echo "the older installer's refusal does not give the reason"; return 1; }
}
check "the older version is refused over the newer, for its reason" refused
unchanged() { installed_whole && registered 1 && shortcuts_point_at_program; }
check "the newer version stays in place, one product, its shortcuts" unchanged
check "msiexec /x /qn uninstalls the upgraded product" msiexec /x "$msi" /qn
check "nothing of it is left after the upgrade either" nothing_left

checks_done
